// The native camera behind an android.hardware.Camera.
#ifndef ANDROID_RUNTIME_ANDROID_HARDWARE_CAMERA_H
#define ANDROID_RUNTIME_ANDROID_HARDWARE_CAMERA_H

#include <camera/Camera.h>
#include <jni.h>

namespace android {

// What the Java object holds: the camera and the recording proxy that
// the camera service handed over with it.
struct JNICameraContext {
    sp<Camera> camera;
    sp<ICameraRecordingProxy> proxy;
};

// Null (with a RuntimeException thrown) for a released camera.
__attribute__((visibility("default"))) sp<Camera> get_native_camera(JNIEnv *env, jobject thiz,
                                                                     JNICameraContext **context);

}  // namespace android

#endif
