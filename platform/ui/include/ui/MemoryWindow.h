// A window whose buffers live in memory: what a display would show is
// recorded per queued buffer (the cropped picture as yuv420p, crop,
// transform and time stamp). Buffers are physically contiguous, so the
// gralloc module can give their addresses. A queued buffer is shown and
// returned at once; dequeue hands out returned buffers oldest first.
#ifndef UI_MEMORYWINDOW_H
#define UI_MEMORYWINDOW_H

#include <ui/ANativeWindow.h>
#include <utils/Mutex.h>

#include <deque>
#include <string>
#include <vector>

namespace android {

class __attribute__((visibility("default"))) MemoryWindow : public ANativeWindow {
public:
    struct Frame {
        std::string yuv;  // cropped picture, yuv420p
        android_native_rect_t crop;
        int transform;
        int64_t timestampNs;
    };

    explicit MemoryWindow(int minUndequeued = 1) : mMinUndequeued(minUndequeued) {}

    int connect(int api) override;
    int disconnect(int api) override;
    int setScalingMode(int mode) override;
    int setBuffersGeometry(int w, int h, int format) override;
    int setUsage(uint32_t usage) override;
    int query(int what, int *value) override;
    int setBufferCount(int count) override;
    int setCrop(const android_native_rect_t *crop) override;
    int setBuffersTransform(int transform) override;
    int setBuffersTimestamp(int64_t timestampNs) override;
    int dequeueBuffer(sp<ANativeWindowBuffer> *buffer) override;
    int queueBuffer(const sp<ANativeWindowBuffer> &buffer) override;
    int cancelBuffer(const sp<ANativeWindowBuffer> &buffer) override;
    int setDeinterlace(int enable, int mode, int field) override;

    std::vector<Frame> frames();
    // The frames shown since the last call, handed over.
    std::vector<Frame> takeFrames();
    bool connected();
    int dequeuedCount();
    // Calls of the deinterlace operation so far, the last one's words.
    int deinterlaceCalls(int words[3]);

protected:
    ~MemoryWindow() override;

private:
    int allocate();
    void dropBuffers();

    Mutex mLock;
    const int mMinUndequeued;
    int mApi = 0, mWidth = 0, mHeight = 0, mFormat = 0, mCount = 0, mTransform = 0;
    uint32_t mUsage = 0;
    int64_t mTimestamp = 0;
    android_native_rect_t mCrop{0, 0, 0, 0};
    std::vector<sp<ANativeWindowBuffer>> mBuffers;
    std::deque<sp<ANativeWindowBuffer>> mFree;
    std::vector<Frame> mFrames;
    int mDeinterlaceCalls = 0, mDeinterlace[3] = {0, 0, 0};
};

}  // namespace android

#endif
