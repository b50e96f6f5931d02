// AMR and AMR-WB RTP payloads (RFC 4867, one channel, no interleaving,
// no frame CRCs) in the bandwidth-efficient and octet-aligned modes.
// A frame is the storage-format frame: header byte (FT in bits 6-3, Q in
// bit 2), then the speech bits, most significant first, zero padded.
#ifndef VELOTRA_AMRPAYLOAD_H
#define VELOTRA_AMRPAYLOAD_H

#include <utils/RefBase.h>
#include <velotra/MediaBufferPool.h>
#include <velotra/MediaBufferWrapper.h>
#include <velotra/RTPAssembler.h>

#include <cstdint>

namespace velotra {

enum : uint16_t { FT_Invalid = 0xFFFF };
enum : uint8_t { FTByte_Invalid = 0xFF };

extern const uint16_t kAmrNbFrameBits[16];
extern const uint8_t kAmrNbFrameBytes[16];
extern const uint16_t kAmrWbFrameBits[16];
extern const uint8_t kAmrWbFrameBytes[16];

// Header room the packetiser leaves for the RTP fixed header.
enum : uint32_t { kAmrRtpHeaderRoom = 12 };
// Most ToC entries a received payload may carry (960 ms of speech).
enum : uint32_t { kAmrMaxTocEntries = 48 };

class PayloadEncap : public android::RefBase {
public:
    explicit PayloadEncap(const MediaBufferPoolRef &pool) : mPool(pool) {}
    virtual void reset() { mFirstPacket = true; }

protected:
    ~PayloadEncap() override = default;
    MediaBufferPoolRef mPool;
    bool mFirstPacket = true;
};

class AmrPayloadEncap : public PayloadEncap {
public:
    AmrPayloadEncap(bool isWb, const MediaBufferPoolRef &pool);
    // Packs frames[0 .. size - trailingNoData) into one packet; releases
    // every frame and leaves the vector empty.
    virtual AssemblyStatus enCapFrames(MediaBufferVec &frames, uint8_t trailingNoData,
                                       MediaBufferWrapper **out) = 0;
    void setNewCMR(uint8_t cmr);
    const uint16_t *frameBits() const { return mFrameBits; }
    const uint8_t *frameBytes() const { return mFrameBytes; }

protected:
    ~AmrPayloadEncap() override = default;
    MediaBufferWrapper *mallocMediaBuffer(uint32_t frames, bool zeroAll);
    void finishPacket(MediaBufferWrapper *packet, MediaBufferVec &frames, uint32_t n,
                      size_t payloadLen, MediaBufferWrapper **out);
    static void releaseframes(MediaBufferVec &frames);

    bool mIsWb;
    const uint16_t *mFrameBits;
    const uint8_t *mFrameBytes;
    uint32_t mSamplesPerFrame;
    uint32_t mFrameDuration = 20;
    uint32_t mMaxFrameBytes;
    uint8_t mCMR = 15;
    uint8_t *mPayload = nullptr;
    uint32_t mTocPos = 0;
    uint32_t mDataPos = 0;
    uint64_t mLastTimestamp = 0;
    uint64_t mLastSpan = 0;  // of the previous packet
};
typedef android::sp<AmrPayloadEncap> AmrPayloadEncapRef;

class AmrBEPayloadEncap : public AmrPayloadEncap {
public:
    AmrBEPayloadEncap(bool isWb, const MediaBufferPoolRef &pool) : AmrPayloadEncap(isWb, pool) {}
    AssemblyStatus enCapFrames(MediaBufferVec &frames, uint8_t trailingNoData,
                               MediaBufferWrapper **out) override;
};

class AmrOAPayloadEncap : public AmrPayloadEncap {
public:
    AmrOAPayloadEncap(bool isWb, const MediaBufferPoolRef &pool) : AmrPayloadEncap(isWb, pool) {}
    AssemblyStatus enCapFrames(MediaBufferVec &frames, uint8_t trailingNoData,
                               MediaBufferWrapper **out) override;
};

class AmrPayloadDecap : public android::RefBase {
public:
    AmrPayloadDecap(const MediaBufferPoolRef &pool, bool isWb);
    // Splits one received payload (the packet's range) into frames that
    // are appended to frames; the packet is always taken. On
    // kAssemblyError frames already appended stay in the vector.
    virtual AssemblyStatus DecapFrame(MediaBufferWrapper *packet, MediaBufferVec &frames,
                                      uint8_t *cmr) = 0;

protected:
    ~AmrPayloadDecap() override = default;
    MediaBufferWrapper *newFrame(MediaBufferWrapper *packet, const MediaBufferVec &frames,
                                 uint32_t size, int64_t timestamp);

    MediaBufferPoolRef mPool;
    bool mIsWb;
    const uint16_t *mFrameBits;
    const uint8_t *mFrameBytes;
    uint32_t mSamplesPerFrame;
    const uint8_t *mPayload = nullptr;
    uint32_t mPayloadLen = 0;
    uint32_t mTocPos = 0;
    uint32_t mDataPos = 0;
};
typedef android::sp<AmrPayloadDecap> AmrPayloadDecapRef;

class AmrBEPayloadDecap : public AmrPayloadDecap {
public:
    AmrBEPayloadDecap(const MediaBufferPoolRef &pool, bool isWb) : AmrPayloadDecap(pool, isWb) {}
    AssemblyStatus DecapFrame(MediaBufferWrapper *packet, MediaBufferVec &frames,
                              uint8_t *cmr) override;

private:
    // Number of ToC entries, 0 when the ToC runs past the payload.
    uint32_t getAmrTocEntries(const uint8_t *payload);
    uint32_t mTocBit = 0;
    uint32_t mDataBit = 0;
};

class AmrOAPayloadDecap : public AmrPayloadDecap {
public:
    AmrOAPayloadDecap(const MediaBufferPoolRef &pool, bool isWb) : AmrPayloadDecap(pool, isWb) {}
    AssemblyStatus DecapFrame(MediaBufferWrapper *packet, MediaBufferVec &frames,
                              uint8_t *cmr) override;

private:
    uint32_t getAmrTocEntries(const uint8_t *payload);
};

}  // namespace velotra

#endif
