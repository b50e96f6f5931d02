package tolquin.velotra;

import java.lang.ref.WeakReference;

public class IMedia_VideoStream extends IMedia_Stream {
    public IMedia_VideoStream() {}

    public IMedia_VideoStream(MediaSession session, String remote) { setup(session, remote); }

    public final WeakReference<IMedia_VideoStream> weak = new WeakReference<>(this);

    public void setup(MediaSession session, String remote) { native_setup(weak, session, remote); }

    public native int SetSurface_(boolean local, android.view.Surface surface);
    public native void setSurface(boolean local, int token);
    public native void setCamera(int cameraId);
    public native void setCamera(android.hardware.Camera camera);
    public native void native_setup(Object weakThis, MediaSession session, String remote);
}
