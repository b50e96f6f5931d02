package android.os;

// A parcel over the platform's native parcel.
public final class Parcel {
    private long mNativePtr;

    private Parcel(long ptr) { mNativePtr = ptr; }

    public static Parcel obtain() { return new Parcel(nativeCreate()); }

    public void recycle() {
        if (mNativePtr != 0) {
            nativeDestroy(mNativePtr);
            mNativePtr = 0;
        }
    }

    public void writeInt(int val) { nativeWriteInt(ptr(), val); }
    public int readInt() { return nativeReadInt(ptr()); }
    public int dataSize() { return nativeDataSize(ptr()); }
    public int dataPosition() { return nativeDataPosition(ptr()); }
    public void setDataPosition(int pos) { nativeSetDataPosition(ptr(), pos); }
    public byte[] marshall() { return nativeMarshall(ptr()); }

    private long ptr() {
        if (mNativePtr == 0)
            throw new IllegalStateException("Parcel recycled");
        return mNativePtr;
    }

    private static native long nativeCreate();
    private static native void nativeDestroy(long ptr);
    private static native void nativeWriteInt(long ptr, int val);
    private static native int nativeReadInt(long ptr);
    private static native int nativeDataSize(long ptr);
    private static native int nativeDataPosition(long ptr);
    private static native void nativeSetDataPosition(long ptr, int pos);
    private static native byte[] nativeMarshall(long ptr);
}
