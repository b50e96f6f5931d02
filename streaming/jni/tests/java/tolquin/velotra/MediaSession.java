package tolquin.velotra;

import java.lang.ref.WeakReference;

public class MediaSession {
    private int mNativeContext;

    public MediaSession() {}

    public MediaSession(boolean isAudio, boolean isCPMode) {
        native_setup(isAudio, new WeakReference<MediaSession>(this), isCPMode);
    }

    public static native void native_init();
    public native void native_setup(boolean isAudio, Object weakThis, boolean isCPMode);
    public native int destoryMediaStream(IMedia_Stream stream);
    public native int getRtpPort();
    public native int setMute(boolean speaker, boolean mute);
    public native boolean getMute(boolean speaker);
    public native int SendDTMF(MediaManager.Media_DTMFData_t data);
    public native void setLocalAddr(IMedia_Stream.Media_TransportAddress_t address);
}
