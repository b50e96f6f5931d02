package tolquin.velotra;

import java.lang.ref.WeakReference;

public class IMedia_AudioStream extends IMedia_Stream {
    public IMedia_AudioStream() {}

    public IMedia_AudioStream(MediaSession session, String remote) { setup(session, remote); }

    public final WeakReference<IMedia_AudioStream> weak = new WeakReference<>(this);

    public void setup(MediaSession session, String remote) { native_setup(weak, session, remote); }

    public native void native_setup(Object weakThis, MediaSession session, String remote);
}
