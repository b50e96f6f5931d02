// Direct H.264 decoder: the KOVA6410 decoder writing straight into the
// remote-video window's buffers. Input: one access unit (or parameter
// set) per source buffer, Annex B.
#ifndef VELOTRA_VLH264DECODER_H
#define VELOTRA_VLH264DECODER_H

#include <chip/videocodec.h>
#include <media/stagefright/foundation/AMessage.h>
#include <stdio.h>
#include <ui/ANativeWindow.h>
#include <utils/Mutex.h>
#include <velotra/MediaDescription.h>
#include <velotra/MediaSourceT.h>

#include <vector>

namespace velotra {

class VLH264Decoder : public MediaSourceT, public android::MediaBufferObserver {
public:
    static constexpr uint32_t kMaxFrameBufs = 32;
    static constexpr uint32_t kStaticBufSize = 524288;

    VLH264Decoder(uint32_t payloadId, MediaFormatType type, const MediaDescriptionRef &desc,
                  const android::sp<android::MediaSource> &source,
                  const android::sp<android::AMessage> &notify);

    android::status_t start(android::MetaData *params = nullptr) override;
    android::status_t stop() override;
    android::sp<android::MetaData> getFormat() override;
    android::status_t read(android::MediaBuffer **buffer, const ReadOptions *options = nullptr) override;
    android::status_t pause() override;
    android::status_t resume() override;
    android::status_t readBlock(android::MediaBuffer **out, int64_t timeoutUs) override;
    android::status_t setConfig(android::MetaData *meta) override;
    void signalBufferReturned(android::MediaBuffer *buffer) override;

    uint32_t successFrames() const { return mSuccessFrames; }
    uint32_t errorFrames() const { return mErrorFrames; }
    uint32_t omittedFrames() const { return mOmittedFrames; }
    uint32_t bufferCount() const { return mBufferCount; }
    bool registered() const { return mRegistered; }

protected:
    ~VLH264Decoder() override;

private:
    enum : uint32_t { kCreated = 8, kRunning = 1, kPaused = 2, kStopped = 4 };

    int initLib();
    int releaseLib();
    int resetLib();
    int fillDataToInputStaticBuf(const uint8_t *data, uint32_t size);
    int parseSeqInfo();
    int registerOutputFrameBuf();
    int freeOutputFrameBuf();
    int configureWindow(int w, int h, int format);
    int decodeFrame(android::MediaBuffer *in, MediaBufferWrapper **pic);
    uint32_t frameType(const uint8_t *p, size_t n);
    void dumpYuv(uint32_t index);

    uint32_t mPayloadId;
    uint32_t mState = kCreated;
    void *mHandle = nullptr;
    android::Mutex mLock;
    android::sp<android::MediaSource> mSource;
    uint32_t mBufferCount = 0;
    _RuxaKova6410DecInitPar *mInitPar = nullptr;
    _RuxaKova6410DecParsedSeqInfo *mSeqInfo = nullptr;
    bool mInUse[kMaxFrameBufs] = {};
    PhyContMemForKova6410 *mFrameMem = nullptr;  // kMaxFrameBufs records
    MediaBufferWrapper *mOutputFrameBuf[kMaxFrameBufs] = {};
    PhyContMemForKova6410 *mStaticMem = nullptr;
    PhyContMemForKova6410 *mSliceMem = nullptr;
    uint32_t mSuccessFrames = 0, mErrorFrames = 0, mOmittedFrames = 0;
    bool mRegistered = false;
    std::vector<uint8_t> mSps, mPps;  // each with a 00 00 00 01 start code
    bool mSpsParsed = false, mPpsFilled = false, mIdrSeen = false;
    int32_t mVideoOrientation = 0;
    bool mVideoFlipped = false;
    uint32_t mClockRate = 90000;
    android::sp<android::ANativeWindow> mWindow;
    android::sp<android::ANativeWindowBuffer> mRemainBuffer;
    std::vector<android::sp<android::ANativeWindowBuffer>> mWindowBufs;
    void *mSourceDump = nullptr, *mYuvDump = nullptr, *mLibLog = nullptr;
    bool mDump = false;
};

}  // namespace velotra

#endif
