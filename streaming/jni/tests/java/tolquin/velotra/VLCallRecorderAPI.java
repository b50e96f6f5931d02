package tolquin.velotra;

import java.io.FileDescriptor;

public class VLCallRecorderAPI {
    private int mNativeContext;

    static {
        System.loadLibrary("velotrarec_jni");
        native_init();
    }

    public VLCallRecorderAPI(boolean isAudio) {
        native_setup(isAudio);
    }

    private static native void native_init();
    private native void native_setup(boolean isAudio);
    public native void addAudio();
    public native int startRecording(FileDescriptor fd);
    public native void stopRecording();
}
