package android.hardware;

// A camera of the "media.camera" service.
public class Camera {
    private long mNativeContext;

    private Camera() {}

    // Throws RuntimeException when the service has no such camera.
    public static Camera open(int cameraId) {
        Camera c = new Camera();
        c.native_setup(cameraId);
        return c;
    }

    public final void release() { native_release(); }

    private native void native_setup(int cameraId);
    private native void native_release();
}
