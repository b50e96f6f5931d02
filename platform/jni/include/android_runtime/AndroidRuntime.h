// The Java runtime of an application process as native libraries see it:
// native registration and the JNI environment of the calling thread.
#ifndef ANDROID_RUNTIME_ANDROIDRUNTIME_H
#define ANDROID_RUNTIME_ANDROIDRUNTIME_H

#include <jni.h>

namespace android {

class __attribute__((visibility("default"))) AndroidRuntime {
public:
    // Registers methods on className; 0 on success, -1 when the class or
    // a method is missing (the pending Java exception is cleared). The
    // first call also starts the runtime (see start).
    static int registerNativeMethods(JNIEnv *env, const char *className, const JNINativeMethod *methods,
                                     int count);
    // The environment of the calling thread; a thread the VM does not
    // know (a binder thread) is attached as a daemon and detached when it
    // ends. Null before the runtime started.
    static JNIEnv *getJNIEnv();
    static JavaVM *getJavaVM();
    // Once per process: keeps the VM, registers the natives of the
    // android.* classes that are loadable and starts the binder pool.
    static void start(JavaVM *vm);
};

}  // namespace android

#endif
