// Parses compound RTCP data into packet objects, and writes SR, RR, SDES and BYE packets into
// caller buffers. ParseData walks the compound and binds an object to each packet it handles,
// reusing objects kept from earlier calls where it can; GetNextPacket then hands them out in
// order. The report, SDES and BYE classes check their layout when bound and record the outcome in
// mValid, and their accessors lean on that check. A successful ParseData therefore says that the
// framing held, not that each packet is valid. The writers return the byte count, or 0 with
// nothing written.
#define LOG_TAG "RtcpSession"
#include <log/log.h>
#include <velotra/RtcpPacket.h>

#include <cstring>
#include <new>

namespace velotra {

namespace {

inline uint32_t rd32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

inline void wr32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

inline void header(uint8_t *p, uint32_t count, uint32_t pt, uint32_t size)
{
    p[0] = uint8_t(0x80 | (count & 0x1f));
    p[1] = uint8_t(pt);
    // RTCP lengths are in 32-bit words less one: 28 bytes give 6. The size must be a multiple of 4
    // and at least 4, or the subtraction wraps.
    const uint32_t words = size / 4 - 1;
    p[2] = uint8_t(words >> 8);
    p[3] = uint8_t(words);
}

}  // namespace

// Yields the length without padding. The last byte of a padded packet holds the padding size,
// itself included: 32 bytes ending in 4 leave 28. Padding that is not a multiple of 4, or that
// would swallow the whole packet, fails the call, and *len is then left unset.
bool RtcpPacket::unpaddedLength(uint32_t *len) const
{
    uint32_t l = mLength;
    if (mData == nullptr || l < 4)
        return false;
    if (mData[0] & 0x20) {
        const uint32_t pad = mData[l - 1];
        if (pad % 4 != 0 || pad >= l)
            return false;
        l -= pad;
    }
    *len = l;
    return true;
}

// SR and RR

RtcpReportPacket::RtcpReportPacket(uint8_t *data, uint32_t length, uint32_t type, uint32_t blocksAt)
    : RtcpPacket(data, length, type), mBlocksAt(blocksAt)
{
    check();
}

void RtcpReportPacket::check()
{
    uint32_t l;
    // The report blocks must fill the packet exactly. An SR with two blocks has to be 28 + 48 = 76
    // bytes, so bytes after the last block make it invalid as well. Later accesses to any counted
    // block stay in range because of this.
    if (unpaddedLength(&l))
        mValid = count() * 24 + mBlocksAt == l;
}

// Passes a null from GotoReport on as 0, so the getters need no check of their own. A caller
// cannot tell that 0 from a reported 0.
uint32_t RtcpReportPacket::word(const uint8_t *p, uint32_t at) const
{
    return p ? rd32(p + at) : 0;
}

uint32_t RtcpReportPacket::GetSenderSSRC() const
{
    return mValid ? rd32(mData + 4) : 0;
}

const uint8_t *RtcpReportPacket::GotoReport(uint32_t i) const
{
    if (!mValid || i >= count())
        return nullptr;
    // Block 1 of an RR starts at 8 + 24 = 32, and of an SR at 28 + 24 = 52.
    return mData + mBlocksAt + 24 * i;
}

uint32_t RtcpReportPacket::GetSSRC(uint32_t i) const { return word(GotoReport(i), 0); }
uint32_t RtcpReportPacket::GetFractionLost(uint32_t i) const
{
    const uint8_t *b = GotoReport(i);
    return b ? b[4] : 0;
}
int32_t RtcpReportPacket::GetLostPacketCount(uint32_t i) const
{
    const uint32_t v = word(GotoReport(i), 4) & 0xffffff;
    // The count is a signed 24-bit number that shares its word with the fraction lost. Bit 23 is
    // its sign and has to be extended: 0xFFFFFF becomes -1, which can occur when duplicates
    // arrive.
    return (v & 0x800000) ? int32_t(v | 0xff000000u) : int32_t(v);
}
uint32_t RtcpReportPacket::GetExtendedHighestSequenceNumber(uint32_t i) const
{
    return word(GotoReport(i), 8);
}
uint32_t RtcpReportPacket::GetJitter(uint32_t i) const { return word(GotoReport(i), 12); }
uint32_t RtcpReportPacket::GetLSR(uint32_t i) const { return word(GotoReport(i), 16); }
uint32_t RtcpReportPacket::GetDLSR(uint32_t i) const { return word(GotoReport(i), 20); }

RtcpSRPacket::RtcpSRPacket(uint8_t *data, uint32_t length)
    : RtcpReportPacket(data, length, kRtcpSR, 28) {}

std::pair<uint32_t, uint32_t> RtcpSRPacket::GetNTPTimestamp() const
{
    if (!mValid)
        return {0, 0};
    // Seconds come first, then the fraction, both as sent.
    return {rd32(mData + 8), rd32(mData + 12)};
}
uint32_t RtcpSRPacket::GetRTPTimestamp() const { return mValid ? rd32(mData + 16) : 0; }
uint32_t RtcpSRPacket::GetSenderPacketCount() const { return mValid ? rd32(mData + 20) : 0; }
uint32_t RtcpSRPacket::GetSenderOctetCount() const { return mValid ? rd32(mData + 24) : 0; }

RtcpRRPacket::RtcpRRPacket(uint8_t *data, uint32_t length)
    : RtcpReportPacket(data, length, kRtcpRR, 8) {}

// SDES

RtcpSDESPacket::RtcpSDESPacket(uint8_t *data, uint32_t length)
    : RtcpPacket(data, length, kRtcpSDES), mChunk(nullptr), mChunkIndex(0), mItemOffset(4)
{
    reset(data, length);
}

// Walks all chunks and items once, so that the Goto and Get methods can follow the length bytes
// without bounds checks. In the loop, r is the number of bytes left, at the start of the chunk and
// o the offset inside it. Any early return leaves mChunk null.
void RtcpSDESPacket::reset(uint8_t *data, uint32_t length)
{
    rebind(data, length);
    mChunk = nullptr;
    mChunkIndex = 0;
    mItemOffset = 4;
    uint32_t l;
    if (!unpaddedLength(&l))
        return;
    const uint32_t n = count();
    if (n == 0) {
        // With no chunks, only a bare 4-byte header is accepted.
        mValid = l == 4;
        return;
    }
    uint32_t r = l - 4;
    uint32_t at = 4;
    for (uint32_t c = 0; c < n; c++) {
        // The smallest chunk is an SSRC plus one word holding the END byte and its padding.
        if (r < 8)
            return;
        r -= 4;
        uint32_t o = 4;
        while (mData[at + o] != 0) {
            if (r < 3)
                return;
            const uint32_t len = mData[at + o + 1];
            // At least one byte must remain after the text, because the loop goes on to read the
            // next item type or END there. With r = 10, a length of 7 passes and 8 fails.
            if (len >= r - 2)
                return;
            r -= 2 + len;
            o += 2 + len;
        }
        o += 1;
        r -= 1;
        // Each chunk ends on a 4-byte boundary. A single item of 6 bytes puts END at offset 12, so
        // o is 13 and 3 bytes of padding follow.
        if (o % 4 != 0) {
            const uint32_t p = 4 - o % 4;
            if (p > r)
                return;
            r -= p;
            o += p;
        }
        at += o;
    }
    if (r != 0)
        return;
    mValid = true;
    mChunk = mData + 4;
    mChunkIndex = 1;
}

bool RtcpSDESPacket::GotoFirstChunk()
{
    if (!mValid || count() == 0) {
        mChunk = nullptr;
        return false;
    }
    mChunk = mData + 4;
    mChunkIndex = 1;
    mItemOffset = 4;
    return true;
}

// Steps over the items of the current chunk from its start, wherever the item position is. It has
// no bounds checks and relies on the walk in reset(), so the data must not change in between.
// mChunkIndex counts from 1; on the last chunk the call fails and the position stays.
bool RtcpSDESPacket::GotoNextChunk()
{
    if (!mValid || mChunk == nullptr || mChunkIndex >= count())
        return false;
    uint32_t o = 4;
    while (mChunk[o] != 0)
        o += 2 + mChunk[o + 1];
    o += 1;
    o = (o + 3) & ~3u;
    mChunk += o;
    mChunkIndex++;
    mItemOffset = 4;
    return true;
}

uint32_t RtcpSDESPacket::GetChunkSSRC() const
{
    return onItem() ? rd32(mChunk) : 0;
}

bool RtcpSDESPacket::GotoFirstItem()
{
    if (!onItem())
        return false;
    mItemOffset = 4;
    return mChunk[mItemOffset] != 0;
}

bool RtcpSDESPacket::GotoNextItem()
{
    if (!onItem() || mChunk[mItemOffset] == 0)
        return false;
    const uint32_t next = mItemOffset + 2 + mChunk[mItemOffset + 1];
    // Looks ahead before moving, so a failed call leaves the position on the last item rather than
    // on END.
    if (mChunk[next] == 0)
        return false;
    mItemOffset = next;
    return true;
}

uint32_t RtcpSDESPacket::GetItemType() const
{
    if (!onItem())
        return 0;
    const uint32_t t = mChunk[mItemOffset];
    // Item types above 2 are all reported as 15; 0 is END.
    return t <= 2 ? t : 15;
}

uint32_t RtcpSDESPacket::GetItemLength() const
{
    // END is a single byte with no length behind it, and the byte that follows may belong to the
    // next chunk or lie past the packet.
    if (!onItem() || mChunk[mItemOffset] == 0)
        return 0;
    return mChunk[mItemOffset + 1];
}

const uint8_t *RtcpSDESPacket::GetItemData() const
{
    if (!onItem() || mChunk[mItemOffset] == 0)
        return nullptr;
    // The text has no terminating zero; its end comes from GetItemLength().
    return mChunk + mItemOffset + 2;
}

// BYE

RtcpByePacket::RtcpByePacket(uint8_t *data, uint32_t length)
    : RtcpPacket(data, length, kRtcpBYE), mReasonOffset(0)
{
    reset(data, length);
}

void RtcpByePacket::reset(uint8_t *data, uint32_t length)
{
    rebind(data, length);
    mReasonOffset = 0;
    uint32_t l;
    if (!unpaddedLength(&l))
        return;
    // Offset just past the SSRC list. If bytes remain there, the first is the length of the reason
    // text: with one SSRC and 12 bytes, n is 8 and the text may be at most 3 bytes long. Without
    // them mReasonOffset stays 0.
    const uint32_t n = (count() + 1) * 4;
    if (n > l)
        return;
    if (n < l) {
        if (mData[n] > l - n - 1)
            return;
        mReasonOffset = n;
    }
    mValid = true;
}

uint32_t RtcpByePacket::GetSSRC(uint32_t i) const
{
    if (!mValid || i >= count())
        return 0;
    return rd32(mData + 4 + 4 * i);
}

// Compound

RtcpCompoundPacket::RtcpCompoundPacket()
{
    ALOGV("func: %s.", __PRETTY_FUNCTION__);
    mCursor = mPackets.end();
}

RtcpCompoundPacket::~RtcpCompoundPacket()
{
    ALOGV("func: %s.", __PRETTY_FUNCTION__);
}

android::status_t RtcpCompoundPacket::ParseData(MediaBufferWrapper *buffer)
{
    if (buffer == nullptr) {
        mPackets.clear();
        mCursor = mPackets.end();
        return android::UNKNOWN_ERROR;
    }
    return ParseData(static_cast<uint8_t *>(buffer->data()) + buffer->range_offset(),
                     uint32_t(buffer->range_length()));
}

// All or nothing: each break out of the walk ends in the cleanup at the bottom, which drops the
// packets already listed. The old list is cleared first in any case, so a failed call also loses
// the previous result.
android::status_t RtcpCompoundPacket::ParseData(uint8_t *data, uint32_t length)
{
    mPackets.clear();
    mCursor = mPackets.end();
    if (data == nullptr || length < 4 || length > kRtcpMaxCompound) {
        ALOGW("parse error. compoundpacket length:%d.", int(length));
        return android::UNKNOWN_ERROR;
    }
    uint8_t *p = data;
    uint32_t r = length;
    bool first = true;
    uint32_t used[kKeptTypes] = {};
    for (;;) {
        const uint32_t v = p[0] >> 6;
        const uint32_t pt = p[1];
        if (v != 2) {
            ALOGE("func: %s, error, rtcphdr->version:%u", __FUNCTION__, v);
            break;
        }
        // A compound has to open with a sender or receiver report; only the first packet is held
        // to this.
        if (first && pt != kRtcpSR && pt != kRtcpRR) {
            ALOGE("func: %s, rtcphdr->packettype", __FUNCTION__);
            break;
        }
        first = false;
        const uint32_t s = ((uint32_t(p[2]) << 8 | p[3]) + 1) * 4;
        if (s > r)
            break;
        // Only the last packet of a compound may be padded, so a padded one must use up all
        // remaining bytes.
        if ((p[0] & 0x20) && s != r) {
            ALOGE("func: %s, length != dataLen", __FUNCTION__);
            break;
        }
        RtcpPacketRef pkt;
        bool known = true;
        switch (pt) {
        case kRtcpSR: pkt = view<RtcpSRPacket>(mKept[0], &used[0], p, s); break;
        case kRtcpRR: pkt = view<RtcpRRPacket>(mKept[1], &used[1], p, s); break;
        case kRtcpSDES: pkt = view<RtcpSDESPacket>(mKept[2], &used[2], p, s); break;
        case kRtcpBYE: pkt = view<RtcpByePacket>(mKept[3], &used[3], p, s); break;
        case kRtcpRTPFB:
        case kRtcpPSFB: {
            bool oom = false;
            pkt = feedbackView(used, p, s, &oom);
            // Tells the two meanings of null apart: a message that is not handled is skipped,
            // while a failed allocation ends the parse.
            known = oom;
            break;
        }
        default: ALOGW("bad packet"); known = false; break;
        }
        if (known && pkt == nullptr)
            break;  // out of memory
        // A packet type or feedback message we do not handle (APP, XR,
        // PLI, ...) is stepped over, as RFC 3550 and 4585 receivers do;
        // the rest of the compound still counts.
        if (pkt != nullptr && mPackets.push_back(pkt) != android::OK)
            break;
        p += s;
        r -= s;
        if (r == 0) {
            mCursor = mPackets.begin();
            return android::OK;
        }
        // The next round reads a 4-byte header, so fewer bytes than that cannot be a packet.
        if (r < 4)
            break;
    }
    mPackets.clear();
    mCursor = mPackets.end();
    return android::UNKNOWN_ERROR;
}

// Takes the next kept object of this type and rebinds it, which saves an allocation per packet. A
// strong count of 1 means that no caller still holds the object from an earlier parse; otherwise a
// new one replaces it in the slot and the caller's stays as it was. Beyond kKeptPerType packets of
// a type, objects are allocated and not kept. The cast requires that each row of mKept is used
// with one class P only.
template <typename P>
RtcpPacketRef RtcpCompoundPacket::view(RtcpPacketRef *kept, uint32_t *used, uint8_t *data, uint32_t size)
{
    if (*used >= kKeptPerType)
        return new (std::nothrow) P(data, size);
    RtcpPacketRef &slot = kept[(*used)++];
    // Only this slot holds it: the list was cleared before the walk.
    if (slot != nullptr && slot->getStrongCount() == 1) {
        static_cast<P *>(slot.get())->reset(data, size);
        return slot;
    }
    slot = new (std::nothrow) P(data, size);
    return slot;
}

// Gives each handled feedback format its own row of kept objects. Other formats fall through to
// ParseFBPacket, which logs them and returns null; *outOfMemory then stays as the caller set it,
// so the packet is skipped.
RtcpPacketRef RtcpCompoundPacket::feedbackView(uint32_t *used, uint8_t *data, uint32_t size, bool *outOfMemory)
{
    const uint32_t pt = data[1], fmt = data[0] & 0x1f;
    RtcpPacketRef p;
    if (pt == kRtcpRTPFB && fmt == 1)
        p = view<GenericNACKFeedBackPacket>(mKept[4], &used[4], data, size);
    else if (pt == kRtcpRTPFB && fmt == 3)
        p = view<TMMBRFeedBackPacket>(mKept[5], &used[5], data, size);
    else if (pt == kRtcpRTPFB && fmt == 4)
        p = view<TMMBNFeedBackPacket>(mKept[6], &used[6], data, size);
    else if (pt == kRtcpPSFB && fmt == 4)
        p = view<FIRFeedBackPacket>(mKept[7], &used[7], data, size);
    else
        return ParseFBPacket(data, size);
    *outOfMemory = p == nullptr;
    return p;
}

// Returns null once the list is used up, and keeps doing so until ParseData sets the cursor anew.
RtcpPacketRef RtcpCompoundPacket::GetNextPacket()
{
    if (mCursor == mPackets.end())
        return nullptr;
    RtcpPacketRef p = *mCursor;
    ++mCursor;
    return p;
}

// Writers

uint32_t RtcpWriteSR(uint8_t *out, uint32_t cap, const RtcpSenderInfo &info,
                     const RtcpReportBlock *blocks, uint32_t n)
{
    // Blocks beyond the limit are dropped without notice, and a null array counts as none, so the
    // size is worked out only after both adjustments.
    if (n > kRtcpMaxReportBlocks)
        n = kRtcpMaxReportBlocks;
    if (blocks == nullptr)
        n = 0;
    const uint32_t size = 28 + 24 * n;
    if (out == nullptr || size > cap)
        return 0;
    header(out, n, kRtcpSR, size);
    wr32(out + 4, info.ssrc);
    wr32(out + 8, info.ntp.seconds);
    wr32(out + 12, info.ntp.fraction);
    wr32(out + 16, info.rtpTimestamp);
    wr32(out + 20, info.packetCount);
    wr32(out + 24, info.octetCount);
    for (uint32_t i = 0; i < n; i++) {
        uint8_t *b = out + 28 + 24 * i;
        wr32(b, blocks[i].ssrc);
        // The mask keeps a negative loss count out of the fraction byte: -1 is stored as 0xFFFFFF,
        // which GetLostPacketCount turns back into -1.
        wr32(b + 4, (blocks[i].cumulativeLost & 0xffffff) | uint32_t(blocks[i].fractionLost) << 24);
        wr32(b + 8, blocks[i].highestSeq);
        wr32(b + 12, blocks[i].jitter);
        wr32(b + 16, blocks[i].lsr);
        wr32(b + 20, blocks[i].dlsr);
    }
    return size;
}

uint32_t RtcpWriteRR(uint8_t *out, uint32_t cap, uint32_t ssrc,
                     const RtcpReportBlock *blocks, uint32_t n)
{
    if (n > kRtcpMaxReportBlocks)
        n = kRtcpMaxReportBlocks;
    if (blocks == nullptr)
        n = 0;
    // Same blocks as in an SR, but straight after the SSRC: two of them make 56 bytes.
    const uint32_t size = 8 + 24 * n;
    if (out == nullptr || size > cap)
        return 0;
    header(out, n, kRtcpRR, size);
    wr32(out + 4, ssrc);
    for (uint32_t i = 0; i < n; i++) {
        uint8_t *b = out + 8 + 24 * i;
        wr32(b, blocks[i].ssrc);
        wr32(b + 4, (blocks[i].cumulativeLost & 0xffffff) | uint32_t(blocks[i].fractionLost) << 24);
        wr32(b + 8, blocks[i].highestSeq);
        wr32(b + 12, blocks[i].jitter);
        wr32(b + 16, blocks[i].lsr);
        wr32(b + 20, blocks[i].dlsr);
    }
    return size;
}

uint32_t RtcpWriteSDES(uint8_t *out, uint32_t cap, uint32_t ssrc, const char *cname, size_t len)
{
    if (cname == nullptr)
        len = 0;
    // The item length is a single byte, so longer names are cut.
    if (len > 255)
        len = 255;
    // header, SSRC, type, length, text, END, pad to 4
    const uint32_t size = (8 + 2 + uint32_t(len) + 1 + 3) & ~3u;
    if (out == nullptr || size > cap)
        return 0;
    // Supplies the END byte and the padding, which are not written separately. A 5-byte name fills
    // 16 bytes exactly, and a 6-byte one takes 20 with 3 bytes of padding.
    memset(out, 0, size);
    header(out, 1, kRtcpSDES, size);
    wr32(out + 4, ssrc);
    out[8] = 1;
    out[9] = uint8_t(len);
    if (len)
        memcpy(out + 10, cname, len);
    return size;
}

uint32_t RtcpWriteBYE(uint8_t *out, uint32_t cap, uint32_t ssrc)
{
    if (out == nullptr || cap < 8)
        return 0;
    header(out, 1, kRtcpBYE, 8);
    wr32(out + 4, ssrc);
    return 8;
}

uint32_t RtcpDlsr(uint64_t nowMs, uint64_t arrivalMs)
{
    // Keeps the unsigned subtraction below from wrapping when the clock values are equal or
    // reversed.
    if (nowMs <= arrivalMs)
        return 0;
    // The unit is 1/65536 second, so 1500 ms gives 98304. Multiplying first keeps the part below a
    // second.
    return uint32_t((nowMs - arrivalMs) * 65536u / 1000u);
}

}  // namespace velotra
