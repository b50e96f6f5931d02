// The native surface behind an android.view.Surface: a buffer producer.
#ifndef ANDROID_RUNTIME_ANDROID_VIEW_SURFACE_H
#define ANDROID_RUNTIME_ANDROID_VIEW_SURFACE_H

#include <gui/IGraphicBufferProducer.h>
#include <jni.h>
#include <utils/RefBase.h>

namespace android {

class __attribute__((visibility("default"))) Surface : public RefBase {
public:
    explicit Surface(const sp<IGraphicBufferProducer> &producer) : mProducer(producer) {}
    sp<IGraphicBufferProducer> getIGraphicBufferProducer() const { return mProducer; }

private:
    sp<IGraphicBufferProducer> mProducer;
};

// Null for a released Surface.
__attribute__((visibility("default"))) sp<Surface> android_view_Surface_getSurface(JNIEnv *env, jobject surfaceObj);

}  // namespace android

#endif
