// Direct H.264 encoder: camera frames (planar 4:2:0) through the KOVA6410
// encoder; one read gives the SPS and PPS when due, else one picture.
#ifndef VELOTRA_VLH264ENCODER_H
#define VELOTRA_VLH264ENCODER_H

#include <chip/videocodec.h>
#include <media/stagefright/foundation/AMessage.h>
#include <utils/Mutex.h>
#include <velotra/MediaDescription.h>
#include <velotra/MediaSourceT.h>

namespace velotra {

class VLH264Encoder : public MediaSourceT {
public:
    VLH264Encoder(uint32_t payloadId, MediaFormatType type, const MediaDescriptionRef &desc,
                  const android::sp<android::MediaSource> &source, const android::sp<android::AMessage> &notify);

    android::status_t start(android::MetaData *params = nullptr) override;
    android::status_t stop() override;
    android::sp<android::MetaData> getFormat() override;
    android::status_t read(android::MediaBuffer **buffer, const ReadOptions *options = nullptr) override;
    android::status_t pause() override;
    android::status_t readBlock(android::MediaBuffer **out, int64_t timeoutUs) override;
    android::status_t setConfig(android::MetaData *meta) override;
    int32_t getBitrate();
    void getBitrateRange(int32_t &min, int32_t &max);
    int32_t getIntraMBRefreshNum();

    const RuxaKova6410EncParSet &parSet() const { return mPar; }
    uint32_t outputBufferSize() const { return mOutMem.size; }
    bool hasEncoder() const { return mHandle != nullptr; }

protected:
    ~VLH264Encoder() override;

private:
    enum : uint32_t { kStarted = 1, kPaused = 2, kStopped = 4 };
    void initEncParSet();
    int resourceReady();
    void reset();

    uint32_t mPayloadId;
    uint32_t mFlags = 8;
    MediaDescriptionRef mDesc;
    android::sp<android::MediaSource> mMediaSource;
    int32_t mWidth = 0, mHeight = 0, mColorFormat = 0;
    bool mSlice = true;
    uint32_t mBitRate = 0, mAppliedBitRate = 0, mFrameRate = 0, mAppliedFrameRate = 0, mClockRate = 0;
    void *mHandle = nullptr;
    uint8_t *mCodecSpecData = nullptr;
    uint32_t mCodecSpecDataLen = 0;
    bool mSendParamSets = true, mIdrRequest = true;
    android::Mutex mStateLock, mParamLock, mReadLock;
    RuxaKova6410EncParSet mPar{};
    RuxaKova6410Picture mPicture{};
    PhyContMemForKova6410 mInMem{};
    RuxaKova6410Bitstream mDstBitStream{};
    PhyContMemForKova6410 mOutMem{};
    uint32_t mFrameInfo[4] = {};
    RuxaKova6410Callbacks mCallbacks{};
    void *mDebugFile = nullptr;
    bool mDebug = false;
    uint32_t mSliceSize = 0;
    bool mInitFailed = false;
};

}  // namespace velotra

#endif
