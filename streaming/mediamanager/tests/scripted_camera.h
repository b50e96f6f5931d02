// A camera for the send side's tests: a synthetic camera for its settings
// and a scripted recording proxy through which the test delivers each
// frame itself (time, memory) and sees every frame given back.
#ifndef VELOTRA_TESTS_SCRIPTED_CAMERA_H
#define VELOTRA_TESTS_SCRIPTED_CAMERA_H

#include <binder/MemoryBase.h>
#include <binder/MemoryDealer.h>
#include <camera/Camera.h>
#include <utils/Mutex.h>
#include <velotra/NewVLCameraProxy.h>
#include <velotra/SingletonT.h>

#include <atomic>
#include <cstring>
#include <vector>

namespace velotra_test {

using android::sp;

// Stands in for the camera service's recording side. startRecording() stores the listener,
// deliver() passes it frames on the test's thread, and releaseRecordingFrame() collects what comes
// back. mLock guards all state but mDead.
class ScriptedProxy : public android::BnCameraRecordingProxy {
public:
    android::status_t startRecording(const sp<android::ICameraRecordingProxyListener> &listener) override
    {
        android::Mutex::Autolock l(mLock);
        mListener = listener;
        ++mStarts;
        return android::OK;
    }
    void stopRecording() override
    {
        android::Mutex::Autolock l(mLock);
        mListener.clear();
        ++mStops;
    }
    void releaseRecordingFrame(const sp<android::IMemory> &mem) override
    {
        android::Mutex::Autolock l(mLock);
        // The stored reference keeps the frame's memory allocated, so released frames do not
        // return their space to the dealer while this proxy lives.
        mReleased.push_back(mem);
    }
    bool isBinderAlive() const override { return !mDead.load(); }

    // One frame at timeUs; false when no recording takes it.
    bool deliver(int64_t timeUs, const sp<android::IMemory> &mem)
    {
        // The listener is copied under the lock and called without it. The callback may give the
        // frame back at once through releaseRecordingFrame(), which takes the same lock and would
        // deadlock. The copy also keeps the listener alive if stopRecording() runs in between.
        sp<android::ICameraRecordingProxyListener> listener;
        {
            android::Mutex::Autolock l(mLock);
            listener = mListener;
        }
        if (listener == nullptr)
            return false;
        // The callback takes nanoseconds, so 5 here arrives as 5000.
        listener->dataCallbackTimestamp(timeUs * 1000, android::CAMERA_MSG_VIDEO_FRAME, mem);
        return true;
    }
    std::vector<sp<android::IMemory>> released()
    {
        android::Mutex::Autolock l(mLock);
        return mReleased;
    }
    bool recording()
    {
        android::Mutex::Autolock l(mLock);
        return mListener != nullptr;
    }
    int starts()
    {
        android::Mutex::Autolock l(mLock);
        return mStarts;
    }
    void setDead(bool dead) { mDead = dead; }

protected:
    // The object is reference counted: it goes with its last sp and cannot be put on the stack.
    ~ScriptedProxy() override = default;

private:
    android::Mutex mLock;
    sp<android::ICameraRecordingProxyListener> mListener;
    std::vector<sp<android::IMemory>> mReleased;
    int mStarts = 0, mStops = 0;
    std::atomic<bool> mDead{false};
};

// Registers a synthetic camera under the given id and pairs it with a proxy and a pool of frame
// memory. The destructor clears the global camera state, so that the next test starts without it.
struct ScriptedCamera {
    sp<android::SyntheticCamera> camera;
    sp<ScriptedProxy> proxy;
    sp<android::MemoryDealer> dealer;
    size_t frameSize;

    // An I420 frame has a full luma plane and two quarter-size chroma planes, hence 3/2: 176x144
    // takes 38016 bytes.
    ScriptedCamera(int id, int width, int height, const char *rates, int facing = 0, int orientation = 0)
        : frameSize(size_t(width) * height * 3 / 2)
    {
        android::SyntheticCameraConfig c;
        c.id = id;
        c.facing = facing;
        c.orientation = orientation;
        c.videoSizes = std::to_string(width) + "x" + std::to_string(height);
        c.frameRates = rates;
        c.frameFormat = android::CameraParameters::PIXEL_FORMAT_YUV420P_I420;
        android::SyntheticCamera::add(c);
        camera = android::SyntheticCamera::find(id);
        proxy = new ScriptedProxy();
        // Room for about 16 frames with 4096 spare bytes each. Frames still referenced anywhere,
        // the proxy's released list included, use up this room.
        dealer = new android::MemoryDealer((frameSize + 4096) * 16);
    }
    ~ScriptedCamera()
    {
        // The shared camera proxy lets go of its camera first, before the synthetic cameras are
        // removed.
        velotra::SingletonT<velotra::NewVLCameraProxy>::getInstance()->releaseCamera();
        android::SyntheticCamera::removeAll();
    }
    // A frame whose bytes are all value.
    sp<android::IMemory> frame(uint8_t value)
    {
        // Yields null once the pool is full, and the caller gets that null.
        sp<android::IMemory> m = dealer->allocate(frameSize);
        if (m != nullptr)
            std::memset(m->pointer(), value, m->size());
        return m;
    }
    // A block of length 0 at the start of the dealer's heap; it takes no space from the pool.
    sp<android::IMemory> emptyFrame() { return new android::MemoryBase(dealer->getMemoryHeap(), 0, 0); }
};

}  // namespace velotra_test

#endif
