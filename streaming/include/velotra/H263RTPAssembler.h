// H.263 over RTP (RFC 4629): pictures cut at GOB or slice starts into
// packets within the path MTU, follow-on packets where no start is near;
// the receive side puts them together again.
#ifndef VELOTRA_H263RTPASSEMBLER_H
#define VELOTRA_H263RTPASSEMBLER_H

#include <velotra/RTPAssembler.h>

#include <vector>

namespace velotra {

// H263RTPAssembler::setConfig: the path MTU in bytes (int32).
static const uint32_t kKeyPathMtu = 0x706d7475;  // 'pmtu'

class H263RTPAssembler : public RTPAssembler {
public:
    H263RTPAssembler(uint32_t payloadId, MediaFormatType type, const MediaDescriptionRef &desc,
                     const android::sp<android::AMessage> &notify);

    android::status_t start() override;
    android::status_t pause() override;
    android::status_t stop() override;
    // One picture into one packet, whatever its size.
    AssemblyStatus assembleFrame(MediaBufferWrapper **in, MediaBufferWrapper **out) override;
    // One picture (in holds one) into packets within the path MTU.
    AssemblyStatus assembleFrames(MediaBufferVec &in, MediaBufferVec &out) override;
    // MetaData 'pmtu' (int32): the path MTU in bytes, 1500 unless set.
    android::status_t setConfig(android::MetaData *params) override;
    void reset() override;

    static const uint32_t kDefaultPathMtu = 1500;
    // Room a packet leaves in the path MTU: IPv6 (40), UDP (8), the RTP
    // header (12) and the CVO extension (8).
    static const uint32_t kPacketOverhead = 68;
    // Largest payload (RFC 4629 header included) of a packet.
    uint32_t maxPayload() const { return mPathMtu - kPacketOverhead; }

protected:
    ~H263RTPAssembler() override;

private:
    MediaBufferWrapper *mallocMediaBuffer(size_t payloadSize);
    MediaBufferWrapper *packet(const uint8_t *p, size_t len, bool pbit, const MediaInfo &picture);

    uint32_t mPathMtu = kDefaultPathMtu;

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
