// A window that records what the receive side does with it: every
// transform set, and each queued or cancelled buffer with the transform,
// time stamp and scaling mode in force at that moment.
#ifndef VELOTRA_TESTS_SCRIPTED_WINDOW_H
#define VELOTRA_TESTS_SCRIPTED_WINDOW_H

#include <media/stagefright/MediaBuffer.h>
#include <ui/ANativeWindow.h>
#include <ui/GraphicBuffer.h>
#include <utils/Mutex.h>
#include <velotra/MediaBufferWrapper.h>

#include <vector>

namespace velotra_test {

// Setters store the current state, and queueBuffer() and cancelBuffer() both end in record(),
// which snapshots that state into a Shown entry. mLock guards the recorded state, and the getters
// return copies, so a test can inspect them while the window is still in use.
class ScriptedWindow : public android::ANativeWindow {
public:
    struct Shown {
        bool queued;  // false: cancelled
        int transform;
        // In nanoseconds, or -1 when no time was set for this buffer.
        int64_t timestampNs;
        int scalingMode;
        // Tells which buffer it was but does not keep it alive, so compare it and do not
        // dereference it.
        const android::ANativeWindowBuffer *buffer;
    };

    int connect(int) override { return 0; }
    int disconnect(int) override { return 0; }
    int setScalingMode(int mode) override
    {
        android::Mutex::Autolock l(mLock);
        mScalingMode = mode;
        return 0;
    }
    int setBuffersGeometry(int, int, int) override { return 0; }
    int setUsage(uint32_t) override { return 0; }
    int query(int, int *value) override { return *value = 0, 0; }
    int setBufferCount(int) override { return 0; }
    int setCrop(const android::android_native_rect_t *) override { return 0; }
    int setBuffersTransform(int transform) override
    {
        android::Mutex::Autolock l(mLock);
        // Recorded before the refusal, so the list holds attempts while mTransform holds the last
        // accepted value. After a refused 4 the list ends in 4, but buffers still show the older
        // transform.
        transforms.push_back(transform);
        if (refuseTransform)
            return -22;
        mTransform = transform;
        return 0;
    }
    int setBuffersTimestamp(int64_t ns) override
    {
        android::Mutex::Autolock l(mLock);
        mTimestamp = ns;
        return 0;
    }
    // Hands out a new buffer on each call; there is no pool and no limit.
    int dequeueBuffer(android::sp<android::ANativeWindowBuffer> *buffer) override
    {
        *buffer = new android::ANativeWindowBuffer();
        return 0;
    }
    int queueBuffer(const android::sp<android::ANativeWindowBuffer> &b) override { return record(true, b); }
    int cancelBuffer(const android::sp<android::ANativeWindowBuffer> &b) override { return record(false, b); }

    std::vector<Shown> shown()
    {
        android::Mutex::Autolock l(mLock);
        return mShown;
    }
    std::vector<int> transformsSet()
    {
        android::Mutex::Autolock l(mLock);
        return transforms;
    }

    bool refuseTransform = false;
    // While non-zero, this is the answer to both queueBuffer() and cancelBuffer(), and the buffer
    // is not recorded.
    int queueError = 0;

    // A decoded picture in one of this window's buffers.
    static velotra::MediaBufferWrapper *picture(bool withTime, int64_t timeUs, bool cvo = false, int degrees = 0,
                                                bool flipped = false)
    {
        android::sp<android::ANativeWindowBuffer> nb = new android::ANativeWindowBuffer();
        android::sp<android::GraphicBuffer> gb = new android::GraphicBuffer(16, 16, 19, 0, 16, nullptr, nb);
        auto *b = new velotra::MediaBufferWrapper(gb);
        // Without a time the key is left out altogether, which differs from a time of 0.
        if (withTime)
            b->meta_data()->setInt64(android::kKeyTime, timeUs);
        // The orientation fields count only with the valid flag, so all three are set together or
        // not at all.
        if (cvo) {
            b->info().flag |= velotra::kMediaInfoCvoValid;
            b->info().videoOrientation = degrees;
            b->info().isVideoFlipped = flipped;
        }
        // This reference belongs to the caller, who must end with release().
        b->add_ref();
        return b;
    }

protected:
    ~ScriptedWindow() override = default;

private:
    int record(bool queued, const android::sp<android::ANativeWindowBuffer> &b)
    {
        android::Mutex::Autolock l(mLock);
        // Leaves before the time stamp is reset, so a failed buffer's time remains until the next
        // setBuffersTimestamp() or recorded buffer.
        if (queueError != 0)
            return queueError;
        mShown.push_back(Shown{queued, mTransform, mTimestamp, mScalingMode, b.get()});
        // A time stamp applies to one buffer only, while transform and scaling mode stay in force.
        // Without the reset, a picture with no time would show the time of the one before.
        mTimestamp = -1;
        return 0;
    }

    android::Mutex mLock;
    std::vector<int> transforms;
    std::vector<Shown> mShown;
    int mTransform = 0;
    int64_t mTimestamp = -1;
    int mScalingMode = 0;
};

}  // namespace velotra_test

#endif
