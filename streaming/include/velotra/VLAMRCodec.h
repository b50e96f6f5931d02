// Direct AMR and AMR-WB codecs over the chip maker's speech libraries:
// 20 ms PCM frames to RFC 4867 storage-format frames and back.
#ifndef VELOTRA_VLAMRCODEC_H
#define VELOTRA_VLAMRCODEC_H

#include <chip/amr_codec.h>
#include <media/stagefright/foundation/AMessage.h>
#include <utils/Mutex.h>
#include <velotra/MediaDescription.h>
#include <velotra/MediaSourceT.h>

namespace velotra {

class VLAMREncode : public MediaSourceT {
public:
    VLAMREncode(uint32_t payloadId, MediaFormatType type, const MediaDescriptionRef &desc,
                const android::sp<android::MediaSource> &source,
                const android::sp<android::AMessage> &notify);

    android::status_t start(android::MetaData *params = nullptr) override;
    android::status_t stop() override;
    android::sp<android::MetaData> getFormat() override;
    android::status_t read(android::MediaBuffer **buffer,
                           const ReadOptions *options = nullptr) override;
    android::status_t pause() override;
    android::status_t readBlock(android::MediaBuffer **out, int64_t timeoutUs) override;
    android::status_t setConfig(android::MetaData *meta) override;

    // For tests: the mode in use and whether a configuration waits.
    uint8_t currentMode();
    bool configPending();

protected:
    ~VLAMREncode() override;

private:
    int init();
    int release();
    int configCodec();

    bool mStarted = false;
    bool mIsWB;
    uint32_t mPayloadId;
    MediaBufferPoolRef mPool;
    void *mHandle = nullptr;
    void *mTable = nullptr;
    AMRCodecRecord *mIn = nullptr;
    AMRCodecRecord *mOut = nullptr;
    uint32_t *mParams = nullptr;
    MediaDescriptionRef mDesc;
    android::sp<android::MediaSource> mSource;
    uint32_t mEncodedFrames = 0;
    int32_t mBitRate = 0;
    uint32_t mModeChangePeriod = 0;
    uint32_t mModeChangeNeighbor = 0;
    uint8_t mMode = 0;
    bool mConfigPending = true;
    bool mStopped = false;
    android::Mutex mLock;
};

class VLAMRDecode : public MediaSourceT {
public:
    VLAMRDecode(uint32_t payloadId, MediaFormatType type, const MediaDescriptionRef &desc,
                const android::sp<android::MediaSource> &source,
                const android::sp<android::AMessage> &notify);

    android::status_t start(android::MetaData *params = nullptr) override;
    android::status_t stop() override;
    android::sp<android::MetaData> getFormat() override;
    android::status_t read(android::MediaBuffer **buffer,
                           const ReadOptions *options = nullptr) override;
    android::status_t pause() override;
    android::status_t readBlock(android::MediaBuffer **out, int64_t timeoutUs) override;
    android::status_t setConfig(android::MetaData *meta) override;

    uint32_t decodedFrames() const { return mDecodedFrames; }
    uint32_t errorFrames() const { return mErrorFrames; }

protected:
    ~VLAMRDecode() override;

private:
    int init();
    int release();
    int configCodec();

    bool mStarted = false;
    bool mIsWB;
    uint32_t mPayloadId;
    MediaBufferPoolRef mPool;
    void *mHandle = nullptr;
    AMRCodecRecord *mOut = nullptr;
    AMRCodecRecord *mIn = nullptr;
    void *mTable = nullptr;
    uint32_t *mParams = nullptr;
    MediaDescriptionRef mDesc;
    android::sp<android::MediaSource> mSource;
    uint32_t mDecodedFrames = 0;
    uint32_t mErrorFrames = 0;
    uint32_t mSampleRate;
    uint32_t mFrameSize;
    bool mStopped = false;
    android::Mutex mLock;
};

}  // namespace velotra

#endif
