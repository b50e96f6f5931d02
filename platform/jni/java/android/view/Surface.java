package android.view;

// A surface whose buffers go to a new window of the "test.display" service.
public class Surface {
    private long mNativeObject;

    private Surface(long object) { mNativeObject = object; }

    // Null when the display service gives no producer.
    public static Surface fromDisplay() {
        long object = nativeFromDisplay();
        return object == 0 ? null : new Surface(object);
    }

    public boolean isValid() { return mNativeObject != 0; }

    public void release() {
        if (mNativeObject != 0) {
            nativeRelease(mNativeObject);
            mNativeObject = 0;
        }
    }

    private static native long nativeFromDisplay();
    private static native void nativeRelease(long object);
}
