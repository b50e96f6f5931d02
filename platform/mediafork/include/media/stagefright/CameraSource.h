// Camera frames as a media source, stamped from the first frame on. With
// metadata in the video buffers each buffer names the camera's frame
// (media/hardware/MetadataBufferType.h) and the frame goes back to the
// camera when the buffer is released; otherwise frames are copied out and
// given back at once. The time-lapse form keeps one frame per capture
// interval and stamps the kept frames at the video frame rate.
#ifndef STAGEFRIGHT_CAMERASOURCE_H
#define STAGEFRIGHT_CAMERASOURCE_H

#include <camera/Camera.h>
#include <camera/CameraParameters.h>
#include <camera/ICamera.h>
#include <gui/IGraphicBufferProducer.h>
#include <media/stagefright/MediaBuffer.h>
#include <media/stagefright/MediaSource.h>
#include <media/stagefright/MetaData.h>
#include <media/stagefright/OMXCodec.h>
#include <utils/Condition.h>
#include <utils/Mutex.h>
#include <utils/String16.h>

#include <deque>
#include <vector>

#define MEDIAFORK_API __attribute__((visibility("default")))

namespace android {

class MEDIAFORK_API CameraSource : public MediaSource, public EndOfInputSource, public MediaBufferObserver {
public:
    // camera null: the camera of cameraId is connected for clientName.
    static CameraSource *CreateFromCamera(const sp<ICamera> &camera, const sp<ICameraRecordingProxy> &proxy,
                                          int32_t cameraId, const String16 &clientName, uid_t clientUid,
                                          Size videoSize, int32_t frameRate,
                                          const sp<IGraphicBufferProducer> &surface,
                                          bool storeMetaDataInVideoBuffers = false);

    status_t initCheck() const { return mInitCheck; }
    bool isMetaDataStoredInVideoBuffers() const { return mMetaData; }

    status_t start(MetaData *params = nullptr) override;
    status_t stop() override;
    sp<MetaData> getFormat() override { return mMeta; }
    status_t read(MediaBuffer **buffer, const ReadOptions *options = nullptr) override;

    void dataCallbackTimestamp(int64_t timestampUs, int32_t msgType, const sp<IMemory> &data);
    // The camera's later frames are not taken; the ones held are still
    // read, then the end of stream.
    void signalEndOfInput() override;
    void signalBufferReturned(MediaBuffer *buffer) override;
    // Frames handed out and not given back yet (metadata form).
    size_t framesOutstanding();

protected:
    CameraSource(const sp<ICamera> &camera, const sp<ICameraRecordingProxy> &proxy, int32_t cameraId,
                 const String16 &clientName, uid_t clientUid, Size videoSize, int32_t frameRate,
                 bool storeMetaDataInVideoBuffers = false);
    ~CameraSource() override;
    // Whether a frame at timestampUs (from the first frame) is kept, and
    // the time it is given.
    virtual bool keepFrame(int64_t timestampUs, int64_t *outUs);
    status_t waitForFrame_l();

    Mutex mLock;
    Condition mFrameAvailable;
    bool mStarted = false;
    bool mQuickReturns = false;
    bool mInputEnded = false;
    int32_t mVideoFrameRate;

private:
    struct Frame {
        std::vector<uint8_t> data;  // pixel form
        sp<IMemory> memory;         // metadata form: the camera's frame
        int64_t timeUs;
    };
    void releaseFrames_l(std::vector<sp<IMemory>> *back);
    class Listener;

    status_t mInitCheck;
    sp<Camera> mCamera;
    sp<ICameraRecordingProxy> mProxy;
    sp<MetaData> mMeta;
    size_t mFrameBytes = 0;
    int64_t mFirstFrameUs = -1;
    std::deque<Frame> mFrames;
    std::vector<std::pair<MediaBuffer *, sp<IMemory>>> mOut;  // metadata buffers handed out
    sp<ICameraRecordingProxyListener> mListener;
    size_t mDropped = 0;
    const bool mMetaData;
};

class MEDIAFORK_API CameraSourceTimeLapse : public CameraSource {
public:
    static CameraSourceTimeLapse *CreateFromCamera(const sp<ICamera> &camera, const sp<ICameraRecordingProxy> &proxy,
                                                   int32_t cameraId, const String16 &clientName, uid_t clientUid,
                                                   Size videoSize, int32_t videoFrameRate,
                                                   const sp<IGraphicBufferProducer> &surface,
                                                   int64_t timeBetweenFrameCaptureUs);
    // Reads waiting now and later return at once (end of stream).
    void startQuickReadReturns();

protected:
    ~CameraSourceTimeLapse() override = default;
    bool keepFrame(int64_t timestampUs, int64_t *outUs) override;

private:
    CameraSourceTimeLapse(const sp<ICamera> &camera, const sp<ICameraRecordingProxy> &proxy, int32_t cameraId,
                          const String16 &clientName, uid_t clientUid, Size videoSize, int32_t videoFrameRate,
                          int64_t timeBetweenFrameCaptureUs);
    int64_t mTimeBetweenUs;
    int64_t mLastKeptUs = -1;
    int64_t mKept = 0;
};

}  // namespace android

#endif
