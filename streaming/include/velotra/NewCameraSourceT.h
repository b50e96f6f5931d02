// The camera frames of a video call's send side as a media source. Every
// camera operation goes through the process's camera access object
// (NewVLCameraProxy); frames arrive from the camera's recording proxy on
// binder threads, wait in a queue, and only the newest is handed to the
// encoder, stamped on the source's time line (plus an offset, so that a
// new source continues the one it replaces). Each frame goes back to the
// camera when the encoder returns its buffer.
#ifndef VELOTRA_NEWCAMERASOURCET_H
#define VELOTRA_NEWCAMERASOURCET_H

#include <binder/IMemory.h>
#include <camera/Camera.h>
#include <gui/IGraphicBufferProducer.h>
#include <media/stagefright/MediaBuffer.h>
#include <media/stagefright/MediaSource.h>
#include <media/stagefright/MetaData.h>
#include <utils/Condition.h>
#include <utils/Mutex.h>
#include <utils/String16.h>

#include <cstdint>
#include <list>
#include <sys/types.h>

namespace velotra {

class NewVLCameraProxy;

// Status of the source (beyond the platform's): read while stopped or
// paused, or with no frame for kFrameWaitNs; an unsupported operation;
// the camera's recording proxy has died.
enum : android::status_t {
    kCameraSourceStopped = -1000,
    kCameraSourceUnsupported = -1010,
    kCameraSourceEndOfStream = -1011,
};

// Meta data key of the frame's IMemory pointer on a buffer handed out.
constexpr uint32_t kKeyFrameMemory = android::FOURCC('i', 'm', 'e', 'm');

class NewCameraSourceT : public android::MediaSource, public android::MediaBufferObserver {
public:
    class ProxyListener : public android::BnCameraRecordingProxyListener {
    public:
        explicit ProxyListener(const android::sp<NewCameraSourceT> &source);
        // timestamp in nanoseconds.
        void dataCallbackTimestamp(nsecs_t timestamp, int32_t msgType,
                                   const android::sp<android::IMemory> &data) override;

    private:
        android::sp<NewCameraSourceT> mSource;
    };

    // Longest wait of read for a frame, and of stop for each frame out
    // with the encoder.
    static constexpr int64_t kFrameWaitNs = 3000000000LL;

    static NewCameraSourceT *CreateFromCamera(const android::sp<android::ICamera> &camera,
                                              const android::sp<android::ICameraRecordingProxy> &proxy,
                                              int32_t cameraId, const android::String16 &clientName,
                                              uid_t clientUid, android::Size videoSize, int32_t frameRate,
                                              const android::sp<android::IGraphicBufferProducer> &surface,
                                              bool storeMetaDataInVideoBuffers = false);

    android::status_t start(android::MetaData *params = nullptr) override;
    android::status_t stop() override;
    android::sp<android::MetaData> getFormat() override;
    android::status_t read(android::MediaBuffer **buffer, const ReadOptions *options = nullptr) override;
    android::status_t pause() override;
    android::status_t resume() override;
    android::status_t setBuffers(const std::vector<android::MediaBuffer *> &buffers) override;

    virtual android::status_t initCheck() const;
    void signalBufferReturned(android::MediaBuffer *buffer) override;
    // Frame arrival (time in microseconds).
    virtual void dataCallbackTimestamp(int64_t timestampUs, int32_t msgType,
                                       const android::sp<android::IMemory> &data);

    bool isMetaDataStoredInVideoBuffers() const;
    int64_t getLastTS();
    void setTSOffset(int64_t offsetUs);

    // Counters, for tests and statistics.
    struct Counts {
        int32_t received, encoded, dropped, glitches;
        int64_t glitchThresholdUs;
        size_t waiting, beingEncoded;
    };
    Counts counts();

protected:
    NewCameraSourceT(const android::sp<android::ICamera> &camera,
                     const android::sp<android::ICameraRecordingProxy> &proxy, int32_t cameraId,
                     const android::String16 &clientName, uid_t clientUid, android::Size videoSize,
                     int32_t frameRate, const android::sp<android::IGraphicBufferProducer> &surface,
                     bool storeMetaDataInVideoBuffers);
    ~NewCameraSourceT() override;

    virtual bool skipCurrentFrame(int64_t timestampUs);
    virtual void dataCallback(int32_t msgType, const android::sp<android::IMemory> &data);

private:
    android::status_t init(const android::sp<android::ICamera> &camera,
                           const android::sp<android::ICameraRecordingProxy> &proxy, int32_t cameraId,
                           const android::String16 &clientName, uid_t clientUid, android::Size videoSize,
                           int32_t frameRate, bool storeMetaDataInVideoBuffers);
    android::status_t reset();
    void releaseOneRecordingFrame(const android::sp<android::IMemory> &frame);
    void releaseQueuedFrames_l();

    NewVLCameraProxy *mAccess;
    int32_t mNumInputBuffers = 0;
    android::status_t mInitCheck;
    android::sp<android::IGraphicBufferProducer> mSurface;
    int64_t mStartTimeUs = 0;
    int32_t mNumFramesReceived = 0;
    int64_t mLastFrameTimestampUs = 0;
    bool mStarted = false;
    int32_t mNumFramesEncoded = 0;
    bool mPaused = false;
    android::Mutex mLock;
    android::Condition mFrameAvailableCondition;
    android::Condition mFrameCompleteCondition;
    std::list<android::sp<android::IMemory>> mFramesReceived;
    std::list<android::sp<android::IMemory>> mFramesBeingEncoded;
    std::list<int64_t> mFrameTimes;
    bool mHaveFirstFrame = false;
    int64_t mFirstFrameTimeUs = 0;
    int32_t mNumFramesDropped = 0;
    int32_t mNumGlitches = 0;
    int64_t mGlitchDurationThresholdUs = 200000;
    bool mCollectStats = false;
    int64_t mTimeOffsetUs = 0;
    int64_t mLastTimeStampUs = 0;
};

}  // namespace velotra

#endif
