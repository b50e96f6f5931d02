// The native parcel behind an android.os.Parcel.
#ifndef ANDROID_RUNTIME_ANDROID_OS_PARCEL_H
#define ANDROID_RUNTIME_ANDROID_OS_PARCEL_H

#include <binder/Parcel.h>
#include <jni.h>

namespace android {

// Null for a null or recycled object.
__attribute__((visibility("default"))) Parcel *parcelForJavaObject(JNIEnv *env, jobject obj);
// A new Parcel.obtain(); null (exception cleared) when the class is missing.
__attribute__((visibility("default"))) jobject createJavaParcelObject(JNIEnv *env);

}  // namespace android

#endif
