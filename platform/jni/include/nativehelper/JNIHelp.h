// Small JNI helpers.
#ifndef NATIVEHELPER_JNIHELP_H
#define NATIVEHELPER_JNIHELP_H

#include <jni.h>

// One entry of a registration table.
#define JNI_NATIVE(name, sig, fn) \
    { const_cast<char *>(name), const_cast<char *>(sig), reinterpret_cast<void *>(fn) }

#ifndef NELEM
#define NELEM(x) (sizeof(x) / sizeof((x)[0]))
#endif

extern "C" {
// Throws a new className(msg); msg may be null. 0, or -1 when the class is
// missing.
__attribute__((visibility("default"))) int jniThrowException(JNIEnv *env, const char *className,
                                                             const char *msg);
// The descriptor behind a java.io.FileDescriptor, -1 for null.
__attribute__((visibility("default"))) int jniGetFDFromFileDescriptor(JNIEnv *env, jobject fileDescriptor);
}

#endif
