// H.263 over RTP (RFC 4629), one whole picture per packet.
#ifndef VELOTRA_H263RTPASSEMBLER_H
#define VELOTRA_H263RTPASSEMBLER_H

#include <velotra/RTPAssembler.h>

#include <vector>

namespace velotra {

class H263RTPAssembler : public RTPAssembler {
public:
    H263RTPAssembler(uint32_t payloadId, MediaFormatType type, const MediaDescriptionRef &desc,
                     const android::sp<android::AMessage> &notify);

    android::status_t start() override;
    android::status_t pause() override;
    android::status_t stop() override;
    AssemblyStatus assembleFrame(MediaBufferWrapper **in, MediaBufferWrapper **out) override;
    void reset() override;

protected:
    ~H263RTPAssembler() override;

private:
    MediaBufferWrapper *mallocMediaBuffer(size_t payloadSize);

    FormatParameterRef mFormatParameter;
    H263Parameter_ mH263Params{0, 0, 176, 144, 0};
    uint8_t *mPayloadStart = nullptr;
    uint8_t *mWritePos = nullptr;
};

class H263RTPDisAssembler : public RTPDisAssembler {
public:
    H263RTPDisAssembler(uint32_t payloadId, MediaFormatType type, const MediaDescriptionRef &desc,
                        const JitterBufferRef &jitter, const android::sp<android::AMessage> &notify);

    android::status_t start() override;
    AssemblyStatus assembleFrame(MediaBufferWrapper **in) override;
    android::status_t stop() override;
    uint32_t malformedCount() const { return mMalformed; }

    // Longest picture put together from packets.
    static constexpr size_t kMaxPictureBytes = 1 << 20;

protected:
    ~H263RTPDisAssembler() override;

private:
    // The packets of the picture being put together (same time stamp, in
    // sequence), given to the jitter buffer as one buffer.
    void addPart(MediaBufferWrapper *packet);
    AssemblyStatus flushPicture();
    AssemblyStatus flushIfOther(bool sameTime);
    void dropPicture();

    std::vector<MediaBufferWrapper *> mParts;
    size_t mPartsBytes = 0;

    FormatParameterRef mFormatParameter;
    H263Parameter_ mH263Params{0, 0, 176, 144, 0};
    uint32_t mMalformed = 0;
};

}  // namespace velotra

#endif
