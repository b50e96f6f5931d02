#define LOG_TAG "InputStream"

#include <velotra/InputStreamRenderer.h>

#include <android/log.h>
#include <cutils/properties.h>
#include <log/log.h>
#include <media/stagefright/MetaData.h>
#include <velotra/MediaBufferWrapper.h>

#include <atomic>
#include <cstring>

namespace velotra {

using android::sp;

namespace {

std::atomic<InputStreamRenderer::TimeOfDayFn> gTimeOfDay{nullptr};

constexpr uint32_t kKeyRendered = android::FOURCC('r', 'e', 'n', 'd');

bool propertyIsOne(const char *key)
{
    char value[PROPERTY_VALUE_MAX];
    property_get(key, value, "0");
    return std::strcmp(value, "1") == 0;
}

}  // namespace

void InputStreamRenderer::setTimeOfDay(TimeOfDayFn fn) { gTimeOfDay.store(fn); }

void InputStreamRenderer::timeOfDay(struct timeval *tv)
{
    TimeOfDayFn fn = gTimeOfDay.load();
    if (fn != nullptr)
        fn(tv);
    else
        gettimeofday(tv, nullptr);
}

int64_t inputStreamRendererRate(int32_t frames, const struct timeval &from, const struct timeval &to,
                                int32_t *durationMs)
{
    // 32-bit arithmetic, wrapping, as the statistics have always printed it.
    const int32_t us = int32_t(to.tv_usec - from.tv_usec) / 1000;
    const uint32_t sec = uint32_t(int64_t(to.tv_sec) - int64_t(from.tv_sec)) * 1000u;
    const int32_t duration = int32_t(uint32_t(us) + sec);
    *durationMs = duration;
    if (duration == 0)
        return 0;
    return int64_t(frames) * 100000 / duration;
}

InputStreamRenderer::InputStreamRenderer()
{
    ALOGD("%s", __PRETTY_FUNCTION__);
    if (propertyIsOne("debug.performance.tunning")) {
        mPerformanceTuning = true;
        timeOfDay(&mCreationTime);
        ALOGI("%s, InputStreamRenderer(%p) created at %ld:%ld", __FUNCTION__, this, long(mCreationTime.tv_sec),
              long(mCreationTime.tv_usec));
    }
    if (propertyIsOne("media.debug.disable_video_disp")) {
        mDisplayDisabled = true;
        ALOGI("%s", __PRETTY_FUNCTION__);
    }
}

InputStreamRenderer::~InputStreamRenderer()
{
    if (!mPerformanceTuning)
        return;
    struct timeval now;
    timeOfDay(&now);
    ALOGI("InputStreamRenderer(%p) [%s] released at %ld:%ld", this, mName.c_str(), long(now.tv_sec),
          long(now.tv_usec));
    ALOGI("InputStream played total %d frames", mRenderedFrames);
    int32_t duration = 0;
    const int64_t rate = inputStreamRendererRate(mRenderedFrames, mCreationTime, now, &duration);
    ALOGI("-------++++++ InputStreamRenderer(%p) playback::frame %d, playback::duration %d msec, "
          "playback::fps %d.%02d",
          this, mRenderedFrames, duration, int(rate / 100), int(rate % 100));
}

InputStreamNativeWindowRenderer::InputStreamNativeWindowRenderer(const sp<android::ANativeWindow> &window)
    : mNativeWindow(window)
{
    mLastRotation = 0;
    mLastFlipped = false;
    // Pictures without CVO information show mirrored.
    applyRotation(0, true);
    mName = "NativeWindowRenderer";
}

InputStreamNativeWindowRenderer::~InputStreamNativeWindowRenderer() = default;

int InputStreamNativeWindowRenderer::transformOf(int32_t degrees, bool flipped)
{
    switch (degrees) {
    case 0:
        return flipped ? 1 : 0;
    case 90:
        return flipped ? 6 : 4;
    case 180:
        return flipped ? 2 : 3;
    case 270:
        return flipped ? 5 : 7;
    default:
        return 0;
    }
}

void InputStreamNativeWindowRenderer::applyRotation(int32_t degrees, bool flipped)
{
    const int transform = transformOf(degrees, flipped);
    ALOGI("%s, IMSVideo, rotation Degrees is %d", __FUNCTION__, transform);
    if (mNativeWindow == nullptr)
        return;
    const int err = mNativeWindow->setBuffersTransform(transform);
    // A window that refuses the transform shows the picture unturned; the
    // stream goes on.
    if (err != 0)
        ALOGE("%s, native window refused transform %d: %d", __FUNCTION__, transform, err);
}

void InputStreamNativeWindowRenderer::render(android::MediaBuffer *buffer)
{
    if (buffer == nullptr || mNativeWindow == nullptr)
        return;
    int64_t timeUs = 0;
    const bool hasTime = buffer->meta_data()->findInt64(android::kKeyTime, &timeUs);
    auto *wrapper = dynamic_cast<MediaBufferWrapper *>(buffer);
    if (wrapper != nullptr && (wrapper->info().flag & kMediaInfoCvoValid) != 0) {
        const MediaInfo &mi = wrapper->info();
        if (mi.videoOrientation != mLastRotation || mi.isVideoFlipped != mLastFlipped) {
            mLastRotation = mi.videoOrientation;
            mLastFlipped = mi.isVideoFlipped;
            ALOGI("%s, rotationDegrees is %d, videoOrient is %d,native window rotation %d,isFlipped is %d",
                  __FUNCTION__, mi.videoOrientation, mi.videoOrientation, 360 - mi.videoOrientation,
                  int(mi.isVideoFlipped));
            applyRotation(mLastRotation, mLastFlipped);
        }
    }
    // A picture without a time goes out without one.
    if (hasTime)
        mNativeWindow->setBuffersTimestamp(timeUs * 1000);
    else
        ALOGW("%s, buffer without time", __FUNCTION__);

    sp<android::ANativeWindowBuffer> nb;
    sp<android::GraphicBuffer> gb = buffer->graphicBuffer();
    if (gb != nullptr) {
        sp<android::RefBase> keeper = gb->nativeBuffer();
        nb = dynamic_cast<android::ANativeWindowBuffer *>(keeper.get());
    }
    if (nb == nullptr) {
        ALOGE("%s, buffer holds no window buffer", __FUNCTION__);
        return;
    }
    if (mDisplayDisabled) {
        const int err = mNativeWindow->cancelBuffer(nb);
        if (err != 0) {
            ALOGE("cancelBuffer failed with error %s (%d)", strerror(-err), -err);
            return;
        }
    } else {
        const int err = mNativeWindow->queueBuffer(nb);
        if (err != 0) {
            ALOGE("queueBuffer failed with error %s (%d)", strerror(-err), -err);
            return;
        }
    }
    ++mRenderedFrames;
    buffer->meta_data()->setInt32(kKeyRendered, 1);
}

}  // namespace velotra
