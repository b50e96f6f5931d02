// RTCP packets (RFC 3550 section 6, RFC 4585, RFC 5104): typed views of a
// received compound datagram, read in place, and the writers of the
// packets a stream sends. Packet objects point into the caller's buffer.
#ifndef VELOTRA_RTCPPACKET_H
#define VELOTRA_RTCPPACKET_H

#include <utils/Errors.h>
#include <utils/KeyedVector.h>
#include <utils/RefBase.h>
#include <velotra/ListT.h>
#include <velotra/MediaBufferWrapper.h>
#include <velotra/NTPTime.h>

#include <cstddef>
#include <cstdint>
#include <utility>

namespace velotra {

enum : uint32_t {
    kRtcpSR = 200,
    kRtcpRR = 201,
    kRtcpSDES = 202,
    kRtcpBYE = 203,
    kRtcpAPP = 204,
    kRtcpRTPFB = 205,
    kRtcpPSFB = 206,
};

// Longest compound datagram the parser accepts: an Ethernet MTU, above
// the session's own 1048-byte compounds and what real peers send.
static const uint32_t kRtcpMaxCompound = 1500;
// The report count field holds five bits.
static const uint32_t kRtcpMaxReportBlocks = 31;

class RtcpPacket : public android::RefBase {
public:
    RtcpPacket(uint8_t *data, uint32_t length, uint32_t type)
        : mData(data), mLength(length), mValid(false), mPacketType(type) {}
    virtual void Dump() const {}

    bool IsValid() const { return mValid; }
    uint32_t GetPacketType() const { return mPacketType; }
    uint32_t GetLength() const { return mLength; }
    const uint8_t *GetData() const { return mData; }

protected:
    // Points the view at another packet; the subclass checks it again.
    void rebind(uint8_t *data, uint32_t length)
    {
        mData = data;
        mLength = length;
        mValid = false;
    }
    // Length without the padding of a P packet; false when the padding
    // count is not a multiple of 4 or not below the length.
    bool unpaddedLength(uint32_t *len) const;
    uint32_t count() const { return mData ? mData[0] & 0x1f : 0; }

    uint8_t *mData;
    uint32_t mLength;
    bool mValid;
    uint32_t mPacketType;
};
typedef android::sp<RtcpPacket> RtcpPacketRef;

// Shared by SR and RR: report blocks start at a fixed offset.
class RtcpReportPacket : public RtcpPacket {
public:
    uint32_t GetSenderSSRC() const;
    uint32_t GetReceptionReportCount() const { return mValid ? count() : 0; }
    // Start of block i, null when invalid or i not below the count.
    const uint8_t *GotoReport(uint32_t i) const;
    uint32_t GetSSRC(uint32_t i) const;
    uint32_t GetFractionLost(uint32_t i) const;
    int32_t GetLostPacketCount(uint32_t i) const;
    uint32_t GetExtendedHighestSequenceNumber(uint32_t i) const;
    uint32_t GetJitter(uint32_t i) const;
    uint32_t GetLSR(uint32_t i) const;
    uint32_t GetDLSR(uint32_t i) const;

protected:
    RtcpReportPacket(uint8_t *data, uint32_t length, uint32_t type, uint32_t blocksAt);
    void check();
    uint32_t word(const uint8_t *p, uint32_t at) const;
    uint32_t mBlocksAt;
};

class RtcpSRPacket : public RtcpReportPacket {
public:
    RtcpSRPacket(uint8_t *data, uint32_t length);
    void reset(uint8_t *data, uint32_t length)
    {
        rebind(data, length);
        check();
    }
    std::pair<uint32_t, uint32_t> GetNTPTimestamp() const;
    uint32_t GetRTPTimestamp() const;
    uint32_t GetSenderPacketCount() const;
    uint32_t GetSenderOctetCount() const;
};

class RtcpRRPacket : public RtcpReportPacket {
public:
    RtcpRRPacket(uint8_t *data, uint32_t length);
    void reset(uint8_t *data, uint32_t length)
    {
        rebind(data, length);
        check();
    }
};

class RtcpSDESPacket : public RtcpPacket {
public:
    RtcpSDESPacket(uint8_t *data, uint32_t length);
    void reset(uint8_t *data, uint32_t length);
    uint32_t GetChunkCount() const { return mValid ? count() : 0; }
    bool GotoFirstChunk();
    bool GotoNextChunk();
    uint32_t GetChunkSSRC() const;
    bool GotoFirstItem();
    bool GotoNextItem();
    uint32_t GetItemType() const;  // 0, 1, 2; any other type reads as 15
    uint32_t GetItemLength() const;
    const uint8_t *GetItemData() const;

private:
    bool onItem() const { return mValid && mChunk != nullptr; }
    uint8_t *mChunk;
    uint32_t mChunkIndex;
    uint32_t mItemOffset;
};

class RtcpByePacket : public RtcpPacket {
public:
    RtcpByePacket(uint8_t *data, uint32_t length);
    void reset(uint8_t *data, uint32_t length);
    uint32_t GetSSRC(uint32_t i) const;
    uint32_t GetSourceCount() const { return mValid ? count() : 0; }

private:
    uint32_t mReasonOffset;
};

// Feedback messages: common 12-byte header, then FCI entries.
class FeedBackPacket : public RtcpPacket {
public:
    static const uint32_t kHeaderSize = 12;

    // Writes the message at out; returns its size. Size() tells it first.
    virtual uint32_t AssembleFBPacket(uint8_t *out) = 0;
    virtual uint32_t GetFCINo() const = 0;
    virtual uint32_t Size() const = 0;
    void Dump() const override = 0;

    uint32_t GetFMT() const { return mFmt; }
    uint32_t GetSenderSSRC() const { return mSenderSsrc; }
    uint32_t GetMediaSSRC() const { return mMediaSsrc; }
    void SetSenderSSRC(uint32_t v) { mSenderSsrc = v; }
    void SetMediaSSRC(uint32_t v) { mMediaSsrc = v; }

protected:
    FeedBackPacket(uint32_t type, uint32_t fmt);
    // Parsing form: valid when PT and FMT match and the header fits.
    FeedBackPacket(uint8_t *data, uint32_t size, uint32_t type, uint32_t fmt, uint32_t entrySize);
    void writeHeader(uint8_t *out, uint32_t size) const;
    // Checks a received message; its entries are then read in place.
    void parseHeader(uint8_t *data, uint32_t size, uint32_t entrySize);
    // Entry i of a received message, null (logged) when invalid or past
    // the count.
    const uint8_t *entry(uint32_t i, uint32_t entrySize, const char *fn) const;

    // Entries are read from the received bytes until a setter copies
    // them out to be changed.
    bool mParsed;
    uint32_t mFmt;
    uint32_t mFciCount;
    uint32_t mSenderSsrc;
    uint32_t mMediaSsrc;
};

class GenericNACKFeedBackPacket : public FeedBackPacket {
public:
    GenericNACKFeedBackPacket();
    GenericNACKFeedBackPacket(uint8_t *data, uint32_t size);
    void reset(uint8_t *data, uint32_t size);
    uint32_t AssembleFBPacket(uint8_t *out) override;
    uint32_t GetFCINo() const override { return mFciCount; }
    uint32_t Size() const override;
    void Dump() const override;
    void SetPID(uint32_t i, uint16_t v);
    void SetBLP(uint32_t i, uint16_t v);
    uint16_t GetPID(uint32_t i) const;
    uint16_t GetBLP(uint32_t i) const;

private:
    void materialize();
    android::KeyedVector<uint32_t, uint16_t> mPidVec, mBlpVec;
};

class FIRFeedBackPacket : public FeedBackPacket {
public:
    FIRFeedBackPacket();
    FIRFeedBackPacket(uint8_t *data, uint32_t size);
    void reset(uint8_t *data, uint32_t size);
    uint32_t AssembleFBPacket(uint8_t *out) override;
    uint32_t GetFCINo() const override { return mFciCount; }
    uint32_t Size() const override;
    void Dump() const override;
    void SetSSRC(uint32_t i, uint32_t v);
    void SetSeq(uint32_t i, uint32_t v);
    uint32_t GetSSRC(uint32_t i) const;
    uint32_t GetSeq(uint32_t i) const;

private:
    void materialize();
    android::KeyedVector<uint32_t, uint32_t> mSsrcVec, mSeqVec;
};

// TMMBR and TMMBN share the entry layout (RFC 5104 section 4.2).
class TMMBFeedBackPacket : public FeedBackPacket {
public:
    uint32_t AssembleFBPacket(uint8_t *out) override;
    uint32_t GetFCINo() const override { return mFciCount; }
    uint32_t Size() const override;
    void Dump() const override;
    void SetSSRC(uint32_t i, uint32_t v);
    void SetExp(uint32_t i, uint32_t v);
    void SetMantissa(uint32_t i, uint32_t v);
    void SetOverhead(uint32_t i, uint32_t v);
    uint32_t GetSSRC(uint32_t i) const;
    uint32_t GetExp(uint32_t i) const;
    uint32_t GetMantissa(uint32_t i) const;
    uint32_t GetOverhead(uint32_t i) const;
    void reset(uint8_t *data, uint32_t size);

protected:
    explicit TMMBFeedBackPacket(uint32_t fmt);
    TMMBFeedBackPacket(uint8_t *data, uint32_t size, uint32_t fmt);

private:
    uint32_t entries() const;
    void materialize();
    android::KeyedVector<uint32_t, uint32_t> mSsrcVec, mExpVec, mMantissaVec, mOverheadVec;
};

class TMMBRFeedBackPacket : public TMMBFeedBackPacket {
public:
    TMMBRFeedBackPacket() : TMMBFeedBackPacket(3) {}
    TMMBRFeedBackPacket(uint8_t *data, uint32_t size) : TMMBFeedBackPacket(data, size, 3) {}
};

class TMMBNFeedBackPacket : public TMMBFeedBackPacket {
public:
    TMMBNFeedBackPacket() : TMMBFeedBackPacket(4) {}
    TMMBNFeedBackPacket(uint8_t *data, uint32_t size) : TMMBFeedBackPacket(data, size, 4) {}
};

class RtcpCompoundPacket : public android::RefBase {
public:
    RtcpCompoundPacket();
    ~RtcpCompoundPacket() override;

    // Splits the buffer's data range into packets; 0 or UNKNOWN_ERROR
    // (the list is then empty).
    android::status_t ParseData(MediaBufferWrapper *buffer);
    android::status_t ParseData(uint8_t *data, uint32_t length);
    void GotoFirstPacket() { mCursor = mPackets.begin(); }
    RtcpPacketRef GetNextPacket();
    size_t PacketCount() const { return mPackets.size(); }
    static RtcpPacketRef ParseFBPacket(uint8_t *data, uint32_t size);

private:
    // SR, RR, SDES, BYE, NACK, TMMBR, TMMBN and FIR views are kept from
    // one compound to the next and pointed at the new data when nobody
    // else holds them, so a steady stream of reports and feedback parses
    // without allocating.
    static const uint32_t kKeptPerType = 4;
    static const uint32_t kKeptTypes = 8;
    template <typename P>
    RtcpPacketRef view(RtcpPacketRef *kept, uint32_t *used, uint8_t *data, uint32_t size);
    // ParseFBPacket through the kept views; null for an unhandled FMT.
    RtcpPacketRef feedbackView(uint32_t *used, uint8_t *data, uint32_t size, bool *outOfMemory);

    ListT<RtcpPacketRef> mPackets;
    ListT<RtcpPacketRef>::iterator mCursor;
    RtcpPacketRef mKept[kKeptTypes][kKeptPerType];
};

// Writers of outgoing packets. Each writes one packet at out and returns
// its size, or 0 when it does not fit in cap bytes.
struct RtcpReportBlock {
    uint32_t ssrc;
    uint8_t fractionLost;
    uint32_t cumulativeLost;  // low 24 bits go on the wire
    uint32_t highestSeq;
    uint32_t jitter;
    uint32_t lsr;
    uint32_t dlsr;
};

struct RtcpSenderInfo {
    uint32_t ssrc;
    NTPTime ntp;
    uint32_t rtpTimestamp;
    uint32_t packetCount;  // cumulative since the stream began
    uint32_t octetCount;
};

// At most kRtcpMaxReportBlocks blocks are written.
uint32_t RtcpWriteSR(uint8_t *out, uint32_t cap, const RtcpSenderInfo &info,
                     const RtcpReportBlock *blocks, uint32_t n);
uint32_t RtcpWriteRR(uint8_t *out, uint32_t cap, uint32_t ssrc,
                     const RtcpReportBlock *blocks, uint32_t n);
// One chunk with one CNAME item (at most 255 bytes of it).
uint32_t RtcpWriteSDES(uint8_t *out, uint32_t cap, uint32_t ssrc, const char *cname, size_t len);
uint32_t RtcpWriteBYE(uint8_t *out, uint32_t cap, uint32_t ssrc);
// Delay since an SR arrived, in 1/65536 s, without 32-bit overflow.
uint32_t RtcpDlsr(uint64_t nowMs, uint64_t arrivalMs);

}  // namespace velotra

#endif
