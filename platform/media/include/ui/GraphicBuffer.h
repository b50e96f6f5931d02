// A buffer of a window's queue, as media code holds it. Only what the
// media framework passes around; windows and allocation come later.
#ifndef UI_GRAPHICBUFFER_H
#define UI_GRAPHICBUFFER_H

#include <utils/RefBase.h>

#include <cstdint>

namespace android {

class GraphicBuffer : public RefBase {
public:
    GraphicBuffer() = default;
    GraphicBuffer(uint32_t width, uint32_t height, int32_t format, uint32_t usage)
        : width_(width), height_(height), stride_(width), format_(format), usage_(usage)
    {
    }
    // Wraps a window's buffer without owning it: keeper (the window's own
    // buffer object) is held so the memory stays while this one lives.
    GraphicBuffer(uint32_t width, uint32_t height, int32_t format, uint32_t usage, uint32_t stride,
                  const void *handle, const sp<RefBase> &keeper)
        : width_(width), height_(height), stride_(stride), format_(format), usage_(usage), handle_(handle),
          keeper_(keeper)
    {
    }
    const void *handle() const { return handle_; }
    // The window's buffer object this one wraps (null when not a wrapper).
    sp<RefBase> nativeBuffer() const { return keeper_; }
    uint32_t getWidth() const { return width_; }
    uint32_t getHeight() const { return height_; }
    uint32_t getStride() const { return stride_; }
    int32_t getPixelFormat() const { return format_; }
    uint32_t getUsage() const { return usage_; }

protected:
    ~GraphicBuffer() override = default;

private:
    uint32_t width_ = 0, height_ = 0, stride_ = 0;
    int32_t format_ = 0;
    uint32_t usage_ = 0;
    const void *handle_ = nullptr;
    sp<RefBase> keeper_;
};

}  // namespace android

#endif
