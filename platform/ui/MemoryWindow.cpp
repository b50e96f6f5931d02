#include <ui/MemoryWindow.h>

#include <chip/pcontmem.h>
#include <cstring>

#include "ui_buffer.h"

namespace android {

MemBuffer::~MemBuffer()
{
    gralloc_forget(this);
    if (mem.phyAddr)
        kova6410_os_api_pcontmem_free(&mem);
}

MemoryWindow::~MemoryWindow() { dropBuffers(); }

int MemoryWindow::connect(int api)
{
    Mutex::Autolock l(mLock);
    if (mApi)
        return -22;
    mApi = api;
    return 0;
}

int MemoryWindow::disconnect(int api)
{
    Mutex::Autolock l(mLock);
    if (mApi != api)
        return -22;
    mApi = 0;
    dropBuffers();
    return 0;
}

int MemoryWindow::setScalingMode(int) { return 0; }

int MemoryWindow::setBuffersGeometry(int w, int h, int format)
{
    Mutex::Autolock l(mLock);
    if (w <= 0 || h <= 0 || w > 4096 || h > 4096 || format != HAL_PIXEL_FORMAT_YCbCr_420_P)
        return -22;
    mWidth = w, mHeight = h, mFormat = format;
    dropBuffers();
    return 0;
}

int MemoryWindow::setUsage(uint32_t usage)
{
    Mutex::Autolock l(mLock);
    mUsage = usage;
    return 0;
}

int MemoryWindow::query(int what, int *value)
{
    if (!value)
        return -22;
    if (what == NATIVE_WINDOW_QUEUES_TO_WINDOW_COMPOSER) {
        *value = 1;  // the memory window stands for the display itself
        return 0;
    }
    if (what != NATIVE_WINDOW_MIN_UNDEQUEUED_BUFFERS)
        return -22;
    *value = mMinUndequeued;
    return 0;
}

int MemoryWindow::setBufferCount(int count)
{
    Mutex::Autolock l(mLock);
    if (count < 1 || count > 64)
        return -22;
    mCount = count;
    dropBuffers();
    return 0;
}

int MemoryWindow::setCrop(const android_native_rect_t *crop)
{
    Mutex::Autolock l(mLock);
    if (!crop)
        return -22;
    mCrop = *crop;
    return 0;
}

int MemoryWindow::setBuffersTransform(int transform)
{
    Mutex::Autolock l(mLock);
    mTransform = transform;
    return 0;
}

int MemoryWindow::setBuffersTimestamp(int64_t timestampNs)
{
    Mutex::Autolock l(mLock);
    mTimestamp = timestampNs;
    return 0;
}

void MemoryWindow::dropBuffers()
{
    mFree.clear();
    mBuffers.clear();
}

int MemoryWindow::allocate()
{
    if (!mApi || !mWidth || !mCount)
        return -19;
    const int stride = (mWidth + 15) & ~15, rows = (mHeight + 15) & ~15;
    for (int i = 0; i < mCount; i++) {
        sp<MemBuffer> b = new MemBuffer();
        b->width = mWidth, b->height = mHeight, b->stride = stride, b->format = mFormat, b->usage = mUsage;
        b->mem.size = (uint32_t)(stride * rows * 3 / 2);
        b->mem.align = 8;
        if (kova6410_os_api_pcontmem_alloc(&b->mem) != 0) {
            dropBuffers();
            return -12;
        }
        std::memset(b->mem.virAddr, 0, b->mem.size);
        b->handle = b.get();
        gralloc_remember(b.get());
        mBuffers.push_back(b);
        mFree.push_back(b);
    }
    return 0;
}

int MemoryWindow::dequeueBuffer(sp<ANativeWindowBuffer> *buffer)
{
    Mutex::Autolock l(mLock);
    if (!buffer)
        return -22;
    if (mBuffers.empty()) {
        const int rc = allocate();
        if (rc)
            return rc;
    }
    if (mFree.empty())
        return -16;
    *buffer = mFree.front();
    mFree.pop_front();
    return 0;
}

int MemoryWindow::queueBuffer(const sp<ANativeWindowBuffer> &buffer)
{
    Mutex::Autolock l(mLock);
    bool ours = false;
    for (const auto &b : mBuffers)
        ours |= b.get() == buffer.get();
    if (!ours)
        return -22;
    const MemBuffer *mb = static_cast<const MemBuffer *>(buffer.get());
    const int s = mb->stride, rows = (mb->height + 15) & ~15;
    android_native_rect_t c = mCrop;
    if (c.right <= c.left || c.bottom <= c.top)
        c = {0, 0, mb->width, mb->height};
    c.left &= ~1, c.top &= ~1;
    if (c.left < 0 || c.top < 0 || c.right > mb->width || c.bottom > mb->height)
        return -22;
    Frame f;
    f.crop = c;
    f.transform = mTransform;
    f.timestampNs = mTimestamp;
    const uint8_t *y = (const uint8_t *)mb->mem.virAddr;
    const int w = c.right - c.left, h = c.bottom - c.top, cw = (w + 1) / 2, ch = (h + 1) / 2;
    for (int r = 0; r < h; r++)
        f.yuv.append((const char *)y + (size_t)(c.top + r) * s + c.left, (size_t)w);
    for (int p = 0; p < 2; p++) {
        const uint8_t *pl = y + (size_t)s * rows + (size_t)p * (s / 2) * (rows / 2);
        for (int r = 0; r < ch; r++)
            f.yuv.append((const char *)pl + (size_t)(c.top / 2 + r) * (s / 2) + c.left / 2, (size_t)cw);
    }
    mFrames.push_back(std::move(f));
    mFree.push_back(buffer);
    return 0;
}

int MemoryWindow::cancelBuffer(const sp<ANativeWindowBuffer> &buffer)
{
    Mutex::Autolock l(mLock);
    for (const auto &b : mBuffers)
        if (b.get() == buffer.get()) {
            for (const auto &f : mFree)
                if (f.get() == buffer.get())
                    return -22;
            mFree.push_back(buffer);
            return 0;
        }
    return -22;
}

int MemoryWindow::setDeinterlace(int enable, int mode, int field)
{
    Mutex::Autolock l(mLock);
    mDeinterlaceCalls++;
    mDeinterlace[0] = enable, mDeinterlace[1] = mode, mDeinterlace[2] = field;
    return 0;
}

int MemoryWindow::deinterlaceCalls(int words[3])
{
    Mutex::Autolock l(mLock);
    for (int i = 0; i < 3; i++)
        words[i] = mDeinterlace[i];
    return mDeinterlaceCalls;
}

std::vector<MemoryWindow::Frame> MemoryWindow::frames()
{
    Mutex::Autolock l(mLock);
    return mFrames;
}

std::vector<MemoryWindow::Frame> MemoryWindow::takeFrames()
{
    Mutex::Autolock l(mLock);
    std::vector<Frame> out;
    out.swap(mFrames);
    return out;
}

bool MemoryWindow::connected()
{
    Mutex::Autolock l(mLock);
    return mApi != 0;
}

int MemoryWindow::dequeuedCount()
{
    Mutex::Autolock l(mLock);
    return (int)(mBuffers.size() - mFree.size());
}

}  // namespace android
