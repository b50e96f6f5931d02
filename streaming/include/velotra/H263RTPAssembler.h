// H.263 over RTP (RFC 4629), one whole picture per packet.
#ifndef VELOTRA_H263RTPASSEMBLER_H
#define VELOTRA_H263RTPASSEMBLER_H

#include <velotra/RTPAssembler.h>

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
    uint32_t malformedCount() const { return mMalformed; }

protected:
    ~H263RTPDisAssembler() override;

private:
    FormatParameterRef mFormatParameter;
    H263Parameter_ mH263Params{0, 0, 176, 144, 0};
    uint32_t mMalformed = 0;
};

}  // namespace velotra

#endif
