// Native windows: the producer side of a display surface's buffer queue.
#ifndef UI_ANATIVEWINDOW_H
#define UI_ANATIVEWINDOW_H

#include <utils/RefBase.h>

#include <cstdint>

namespace android {

enum {
    NATIVE_WINDOW_API_CPU = 2,
    NATIVE_WINDOW_API_MEDIA = 3,
    NATIVE_WINDOW_QUEUES_TO_WINDOW_COMPOSER = 4,
    NATIVE_WINDOW_TRANSFORM_ROT_90 = 4,
    NATIVE_WINDOW_TRANSFORM_ROT_180 = 3,
    NATIVE_WINDOW_TRANSFORM_ROT_270 = 7,
    HAL_PIXEL_FORMAT_RGBX_8888 = 2,
    HAL_PIXEL_FORMAT_YCbCr_420_SP = 42,
    HAL_PIXEL_FORMAT_CbYCrY_422_I = 22,
    GRALLOC_USAGE_SW_WRITE_OFTEN = 0x30,
    GRALLOC_USAGE_PROTECTED = 0x4000,
    NATIVE_WINDOW_SCALING_MODE_SCALE_TO_WINDOW = 1,
    NATIVE_WINDOW_MIN_UNDEQUEUED_BUFFERS = 3,
    HAL_PIXEL_FORMAT_YCbCr_420_P = 19,  // planar 4:2:0: Y, then Cb, then Cr
    GRALLOC_USAGE_HW_TEXTURE = 0x100,
    GRALLOC_USAGE_EXTERNAL_DISP = 0x2000,
};

struct android_native_rect_t {
    int32_t left, top, right, bottom;
};

// One buffer of a window, shared by reference between the window and
// whoever holds it dequeued; handle identifies it to gralloc.
class ANativeWindowBuffer : public RefBase {
public:
    int32_t width = 0, height = 0, stride = 0, format = 0;
    uint32_t usage = 0;
    const void *handle = nullptr;

protected:
    ~ANativeWindowBuffer() override = default;
};

class ANativeWindow : public RefBase {
public:
    virtual int connect(int api) = 0;
    virtual int disconnect(int api) = 0;
    virtual int setScalingMode(int mode) = 0;
    virtual int setBuffersGeometry(int w, int h, int format) = 0;
    virtual int setUsage(uint32_t usage) = 0;
    virtual int query(int what, int *value) = 0;
    virtual int setBufferCount(int count) = 0;
    virtual int setCrop(const android_native_rect_t *crop) = 0;
    virtual int setBuffersTransform(int transform) = 0;
    virtual int setBuffersTimestamp(int64_t timestampNs) = 0;
    virtual int dequeueBuffer(sp<ANativeWindowBuffer> *buffer) = 0;
    virtual int queueBuffer(const sp<ANativeWindowBuffer> &buffer) = 0;
    virtual int cancelBuffer(const sp<ANativeWindowBuffer> &buffer) = 0;
    // The chip's deinterlace operation (perform 17); windows without a
    // deinterlacer refuse it.
    virtual int setDeinterlace(int enable, int mode, int field) { return (void)enable, (void)mode, (void)field, -38; }

protected:
    ~ANativeWindow() override = default;
};

}  // namespace android

#endif
