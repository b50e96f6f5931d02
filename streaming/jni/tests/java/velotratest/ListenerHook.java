package velotratest;

// Natives of the test library velotra_jni_testhook.
final class ListenerHook {
    private ListenerHook() {}

    static native void fire(Object stream, Object weak, int mode);
}
