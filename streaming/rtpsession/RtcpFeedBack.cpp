// Reads and builds RTCP feedback packets: generic NACK, FIR and the TMMBR/TMMBN pair. The getters
// of a received packet decode its entries on demand through mData; the first setter or
// AssembleFBPacket call copies the entries into per-field vectors, which are used from then on
// until reset. mParsed tells which of the two sources counts, and getters and setters both check
// mValid. Packets built from scratch start on the vectors. FeedBackPacket handles the shared
// header, the subclasses differ in entry size and fields, and ParseFBPacket picks the subclass for
// raw bytes.
#define LOG_TAG "RtcpSession"
#include <android/log.h>
#include <log/log.h>
#include <velotra/MediaLog.h>
#include <velotra/RtcpPacket.h>

#include <algorithm>
#include <cstring>

namespace velotra {

namespace {

inline uint32_t rd32(const uint8_t *p)
{
    // Reading byte by byte works at any alignment and on any host byte order. The casts come
    // before the shifts because a byte promotes to signed int, and 0x80 << 24 would run into its
    // sign bit.
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

inline void wr32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

#define FB_INFO(...) __media_log_print(ANDROID_LOG_INFO, LOG_TAG, __VA_ARGS__)

// Getter of one FCI field with the invalid and overflow logs.
template <typename K, typename T>
T fbGet(bool valid, const android::KeyedVector<K, T> &vec, uint32_t i, const char *name,
        const char *fn)
{
    if (!valid) {
        ALOGE("func: %s, can not know this format.", fn);
        return 0;
    }
    if (i >= vec.size()) {
        ALOGE("func: %s. fciIndex is overflow, fciIndex(%u), %s.size(%u).", fn, i, name,
              unsigned(vec.size()));
        return 0;
    }
    // valueAt takes a position in key order, not a key. Position i holds entry i only if entries 0
    // to i-1 were set too: after setting just entry 3, its value sits at position 0.
    return vec.valueAt(i);
}

template <typename K, typename T>
void fbPut(bool valid, android::KeyedVector<K, T> &vec, uint32_t i, T v, const char *fn)
{
    if (!valid) {
        ALOGE("func: %s, can not know this format.", fn);
        return;
    }
    // Adding under an existing key replaces the value, so setting the same entry twice keeps the
    // later one.
    vec.add(i, v);
}

}  // namespace

FeedBackPacket::FeedBackPacket(uint32_t type, uint32_t fmt)
    : RtcpPacket(nullptr, 0, type), mParsed(false), mFmt(fmt), mFciCount(0), mSenderSsrc(0), mMediaSsrc(0)
{
    // There is no input to check here, and without this flag fbPut would refuse every value.
    mValid = true;
}

FeedBackPacket::FeedBackPacket(uint8_t *data, uint32_t size, uint32_t type, uint32_t fmt,
                               uint32_t entrySize)
    : RtcpPacket(nullptr, 0, type), mParsed(true), mFmt(fmt), mFciCount(0), mSenderSsrc(0),
      mMediaSsrc(0)
{
    parseHeader(data, size, entrySize);
}

void FeedBackPacket::parseHeader(uint8_t *data, uint32_t size, uint32_t entrySize)
{
    rebind(data, size & 0xffff);
    mParsed = true;
    // Cleared ahead of the early returns, so that a rejected packet reports no entries and no
    // SSRCs left over from an earlier parse.
    mFciCount = 0;
    mSenderSsrc = 0;
    mMediaSsrc = 0;
    // The format and packet type sit in the first two bytes, so these must exist before they are
    // compared.
    if (data == nullptr || mLength < 2)
        return;
    const uint32_t gotFmt = data[0] & 0x1f;
    const uint32_t gotPt = data[1];
    if (gotFmt != mFmt || gotPt != mPacketType) {
        ALOGE("func: %s, can not regonize this packet, fmt(%d), pt(%d).", __PRETTY_FUNCTION__,
              int(gotFmt), int(gotPt));
        return;
    }
    // A message shorter than its header carries no valid SSRCs.
    if (mLength < kHeaderSize) {
        ALOGE("func: %s, feedback packet too short, size(%u).", __PRETTY_FUNCTION__, mLength);
        return;
    }
    mValid = true;
    mSenderSsrc = rd32(data + 4);
    mMediaSsrc = rd32(data + 8);
    // Division drops a trailing partial entry: 30 bytes with a 12-byte header and 8-byte entries
    // leave 18, which makes 2 entries. entrySize must not be 0; the subclasses pass 4 or 8.
    mFciCount = (mLength - kHeaderSize) / entrySize;
}

const uint8_t *FeedBackPacket::entry(uint32_t i, uint32_t entrySize, const char *fn) const
{
    if (!mValid) {
        ALOGE("func: %s, can not know this format.", fn);
        return nullptr;
    }
    if (i >= mFciCount) {
        ALOGE("func: %s. fciIndex is overflow, fciIndex(%u), fciCount(%u).", fn, i, mFciCount);
        return nullptr;
    }
    // The index check above keeps the whole entry inside the packet, since mFciCount was derived
    // from its length. Callers must test for null.
    return mData + kHeaderSize + entrySize * i;
}

void FeedBackPacket::writeHeader(uint8_t *out, uint32_t size) const
{
    memset(out, 0, kHeaderSize);
    out[0] = uint8_t(0x80 | (mFmt & 0x1f));
    out[1] = uint8_t(mPacketType);
    // The length field counts 32-bit words less one, so size must be a multiple of 4. Two NACK
    // entries behind the 12-byte header make 20 bytes, and the field holds 4.
    const uint32_t words = size / 4 - 1;
    out[2] = uint8_t(words >> 8);
    out[3] = uint8_t(words);
    wr32(out + 4, mSenderSsrc);
    wr32(out + 8, mMediaSsrc);
}

// NACK (RFC 4585 section 6.2.1)

GenericNACKFeedBackPacket::GenericNACKFeedBackPacket() : FeedBackPacket(kRtcpRTPFB, 1) {}

GenericNACKFeedBackPacket::GenericNACKFeedBackPacket(uint8_t *data, uint32_t size)
    : FeedBackPacket(data, size, kRtcpRTPFB, 1, 4)
{
}

void GenericNACKFeedBackPacket::reset(uint8_t *data, uint32_t size)
{
    // The vectors must be emptied even though parsed data is read from mData: materialize() later
    // adds by index, and leftovers from a longer packet would then count as entries of this one.
    mPidVec.clear();
    mBlpVec.clear();
    parseHeader(data, size, 4);
}

// Switches the packet from the received bytes to the vectors. Each setter calls it first, so that
// changing one entry keeps the others. It does its work once per parse, because mParsed is
// cleared; an invalid packet makes the switch with nothing copied.
void GenericNACKFeedBackPacket::materialize()
{
    if (!mParsed)
        return;
    mParsed = false;
    for (uint32_t i = 0; mValid && i < mFciCount; i++) {
        const uint8_t *e = mData + kHeaderSize + 4 * i;
        mPidVec.add(i, uint16_t(e[0] << 8 | e[1]));
        mBlpVec.add(i, uint16_t(e[2] << 8 | e[3]));
    }
}

uint32_t GenericNACKFeedBackPacket::Size() const
{
    if (mParsed)
        return kHeaderSize + 4 * mFciCount;
    // An entry goes out only with both fields present. With three PIDs and two BLPs set, the size
    // is that of two entries.
    return kHeaderSize + 4 * uint32_t(std::min(mPidVec.size(), mBlpVec.size()));
}

uint32_t GenericNACKFeedBackPacket::AssembleFBPacket(uint8_t *out)
{
    // Must run before mData is pointed at out, because it reads the received entries through
    // mData. Once they are copied, overwriting the received buffer no longer matters to the
    // entries. The caller has to provide Size() bytes at out, as no capacity is passed in.
    materialize();
    mData = out;
    mFciCount = uint32_t(std::min(mPidVec.size(), mBlpVec.size()));
    const uint32_t size = Size();
    mLength = size;
    writeHeader(out, size);
    for (uint32_t i = 0; i < mFciCount; i++) {
        uint8_t *e = out + kHeaderSize + 4 * i;
        const uint16_t pid = mPidVec.valueAt(i), blp = mBlpVec.valueAt(i);
        e[0] = uint8_t(pid >> 8);
        e[1] = uint8_t(pid);
        e[2] = uint8_t(blp >> 8);
        e[3] = uint8_t(blp);
    }
    return size;
}

void GenericNACKFeedBackPacket::Dump() const
{
    const uint32_t n = mParsed ? mFciCount : uint32_t(std::min(mPidVec.size(), mBlpVec.size()));
    // mFciCount stays 0 in a packet filled only through setters, so it prints nothing until
    // AssembleFBPacket has set the count. Later additions also wait for the next assembly.
    for (uint32_t i = 0; i < mFciCount && i < n; i++)
        FB_INFO("func: %s. fci_index=(%d), blp=(%d), pid(%d).", __FUNCTION__, int(i), int(GetBLP(i)),
                int(GetPID(i)));
}

void GenericNACKFeedBackPacket::SetPID(uint32_t i, uint16_t v)
{
    materialize();
    fbPut(mValid, mPidVec, i, v, __PRETTY_FUNCTION__);
}

void GenericNACKFeedBackPacket::SetBLP(uint32_t i, uint16_t v)
{
    materialize();
    fbPut(mValid, mBlpVec, i, v, __PRETTY_FUNCTION__);
}

uint16_t GenericNACKFeedBackPacket::GetPID(uint32_t i) const
{
    // A const getter cannot call materialize(), so it serves either source itself. Both paths log
    // and return 0 for an invalid packet or a bad index, which looks the same as a real 0.
    if (!mParsed)
        return fbGet(mValid, mPidVec, i, "mPidVec", __PRETTY_FUNCTION__);
    const uint8_t *e = entry(i, 4, __PRETTY_FUNCTION__);
    return e ? uint16_t(e[0] << 8 | e[1]) : 0;
}

uint16_t GenericNACKFeedBackPacket::GetBLP(uint32_t i) const
{
    if (!mParsed)
        return fbGet(mValid, mBlpVec, i, "mBlpVec", __PRETTY_FUNCTION__);
    const uint8_t *e = entry(i, 4, __PRETTY_FUNCTION__);
    return e ? uint16_t(e[2] << 8 | e[3]) : 0;
}

// FIR (RFC 5104 section 4.3.1)

FIRFeedBackPacket::FIRFeedBackPacket() : FeedBackPacket(kRtcpPSFB, 4) {}

FIRFeedBackPacket::FIRFeedBackPacket(uint8_t *data, uint32_t size)
    : FeedBackPacket(data, size, kRtcpPSFB, 4, 8)
{
}

void FIRFeedBackPacket::reset(uint8_t *data, uint32_t size)
{
    mSsrcVec.clear();
    mSeqVec.clear();
    parseHeader(data, size, 8);
}

void FIRFeedBackPacket::materialize()
{
    if (!mParsed)
        return;
    mParsed = false;
    for (uint32_t i = 0; mValid && i < mFciCount; i++) {
        const uint8_t *e = mData + kHeaderSize + 8 * i;
        mSsrcVec.add(i, rd32(e));
        // The sequence number is the single byte after the SSRC; the three bytes behind it are
        // reserved and not kept.
        mSeqVec.add(i, e[4]);
    }
}

uint32_t FIRFeedBackPacket::Size() const
{
    if (mParsed)
        return kHeaderSize + 8 * mFciCount;
    return kHeaderSize + 8 * uint32_t(std::min(mSsrcVec.size(), mSeqVec.size()));
}

uint32_t FIRFeedBackPacket::AssembleFBPacket(uint8_t *out)
{
    materialize();
    mData = out;
    mFciCount = uint32_t(std::min(mSsrcVec.size(), mSeqVec.size()));
    const uint32_t size = Size();
    mLength = size;
    writeHeader(out, size);
    for (uint32_t i = 0; i < mFciCount; i++) {
        uint8_t *e = out + kHeaderSize + 8 * i;
        wr32(e, mSsrcVec.valueAt(i));
        // Writes the sequence byte and three zero reserved bytes in one go. Only the low 8 bits
        // are sent: 0x105 goes out as 05 00 00 00, while GetSeq still returns 0x105 from the
        // vector.
        wr32(e + 4, uint32_t(mSeqVec.valueAt(i) & 0xff) << 24);
    }
    return size;
}

void FIRFeedBackPacket::Dump() const
{
    const uint32_t n = mParsed ? mFciCount : uint32_t(std::min(mSsrcVec.size(), mSeqVec.size()));
    for (uint32_t i = 0; i < mFciCount && i < n; i++)
        FB_INFO("func: %s. fci_index=(%u), ssrc=(%u), seq(%u).", __FUNCTION__, i, GetSSRC(i), GetSeq(i));
}

void FIRFeedBackPacket::SetSSRC(uint32_t i, uint32_t v)
{
    materialize();
    fbPut(mValid, mSsrcVec, i, v, __PRETTY_FUNCTION__);
}

void FIRFeedBackPacket::SetSeq(uint32_t i, uint32_t v)
{
    materialize();
    fbPut(mValid, mSeqVec, i, v, __PRETTY_FUNCTION__);
}

uint32_t FIRFeedBackPacket::GetSSRC(uint32_t i) const
{
    if (!mParsed)
        return fbGet(mValid, mSsrcVec, i, "mSsrcVec", __PRETTY_FUNCTION__);
    const uint8_t *e = entry(i, 8, __PRETTY_FUNCTION__);
    return e ? rd32(e) : 0;
}

uint32_t FIRFeedBackPacket::GetSeq(uint32_t i) const
{
    if (!mParsed)
        return fbGet(mValid, mSeqVec, i, "mSeqVec", __PRETTY_FUNCTION__);
    const uint8_t *e = entry(i, 8, __PRETTY_FUNCTION__);
    return e ? uint32_t(e[4]) : 0;
}

// TMMBR and TMMBN (RFC 5104 sections 4.2.1 and 4.2.2)

TMMBFeedBackPacket::TMMBFeedBackPacket(uint32_t fmt) : FeedBackPacket(kRtcpRTPFB, fmt) {}

TMMBFeedBackPacket::TMMBFeedBackPacket(uint8_t *data, uint32_t size, uint32_t fmt)
    : FeedBackPacket(data, size, kRtcpRTPFB, fmt, 8)
{
}

void TMMBFeedBackPacket::reset(uint8_t *data, uint32_t size)
{
    mSsrcVec.clear();
    mExpVec.clear();
    mMantissaVec.clear();
    mOverheadVec.clear();
    parseHeader(data, size, 8);
}

void TMMBFeedBackPacket::materialize()
{
    if (!mParsed)
        return;
    mParsed = false;
    for (uint32_t i = 0; mValid && i < mFciCount; i++) {
        const uint8_t *e = mData + kHeaderSize + 8 * i;
        // The second word packs a 6-bit exponent, a 17-bit mantissa and a 9-bit overhead, from the
        // top down. For exponent 2, mantissa 100000 and overhead 40 it is 185417768, and the
        // shifts below give the three values back. The rate meant is mantissa times 2 to the
        // exponent, here 400000 bit/s.
        const uint32_t w = rd32(e + 4);
        mSsrcVec.add(i, rd32(e));
        mExpVec.add(i, w >> 26);
        mMantissaVec.add(i, (w >> 9) & 0x1ffff);
        mOverheadVec.add(i, w & 0x1ff);
    }
}

uint32_t TMMBFeedBackPacket::entries() const
{
    if (mParsed)
        return mFciCount;
    // The four fields are set separately, so the shortest vector decides how many entries are
    // complete.
    return uint32_t(std::min(std::min(mSsrcVec.size(), mExpVec.size()),
                             std::min(mMantissaVec.size(), mOverheadVec.size())));
}

uint32_t TMMBFeedBackPacket::Size() const { return kHeaderSize + 8 * entries(); }

uint32_t TMMBFeedBackPacket::AssembleFBPacket(uint8_t *out)
{
    materialize();
    // As with the NACK packet, the received entries must already be in the vectors before mData
    // moves to out.
    mData = out;
    mFciCount = entries();
    const uint32_t size = Size();
    mLength = size;
    writeHeader(out, size);
    for (uint32_t i = 0; i < mFciCount; i++) {
        uint8_t *e = out + kHeaderSize + 8 * i;
        // Each value is cut to its field width, so that an oversized one cannot spill into its
        // neighbour. An exponent of 65 is sent as 1; the vector keeps 65.
        const uint32_t ex = mExpVec.valueAt(i) % 64, m = mMantissaVec.valueAt(i) % (1u << 17),
                       oh = mOverheadVec.valueAt(i) % (1u << 9);
        wr32(e, mSsrcVec.valueAt(i));
        wr32(e + 4, ex << 26 | m << 9 | oh);
        if (mFmt == 3)
            FB_INFO("func: %s. fci_index=(%u), ssrc=(%u), exp=(%u), mantissa=(%u), overhead=(%u).",
                    __FUNCTION__, i, mSsrcVec.valueAt(i), ex, m, oh);
    }
    return size;
}

void TMMBFeedBackPacket::Dump() const
{
    // entries() is the second bound because the vectors, once in use, may hold fewer complete
    // entries than the last count taken.
    for (uint32_t i = 0; i < mFciCount && i < entries(); i++)
        FB_INFO("func: %s. fci_index=(%u), ssrc=(%u), exp=(%u), mantissa=(%u), overhead=(%u).",
                __FUNCTION__, i, GetSSRC(i), GetExp(i), GetMantissa(i), GetOverhead(i));
}

void TMMBFeedBackPacket::SetSSRC(uint32_t i, uint32_t v)
{
    materialize();
    fbPut(mValid, mSsrcVec, i, v, __PRETTY_FUNCTION__);
}

void TMMBFeedBackPacket::SetExp(uint32_t i, uint32_t v)
{
    materialize();
    fbPut(mValid, mExpVec, i, v, __PRETTY_FUNCTION__);
}

void TMMBFeedBackPacket::SetMantissa(uint32_t i, uint32_t v)
{
    materialize();
    fbPut(mValid, mMantissaVec, i, v, __PRETTY_FUNCTION__);
}

void TMMBFeedBackPacket::SetOverhead(uint32_t i, uint32_t v)
{
    materialize();
    fbPut(mValid, mOverheadVec, i, v, __PRETTY_FUNCTION__);
}

uint32_t TMMBFeedBackPacket::GetSSRC(uint32_t i) const
{
    if (!mParsed)
        return fbGet(mValid, mSsrcVec, i, "mSsrcVec", __PRETTY_FUNCTION__);
    const uint8_t *e = entry(i, 8, __PRETTY_FUNCTION__);
    return e ? rd32(e) : 0;
}

uint32_t TMMBFeedBackPacket::GetExp(uint32_t i) const
{
    if (!mParsed)
        return fbGet(mValid, mExpVec, i, "mExpVec", __PRETTY_FUNCTION__);
    const uint8_t *e = entry(i, 8, __PRETTY_FUNCTION__);
    return e ? rd32(e + 4) >> 26 : 0;
}

uint32_t TMMBFeedBackPacket::GetMantissa(uint32_t i) const
{
    if (!mParsed)
        return fbGet(mValid, mMantissaVec, i, "mMantissaVec", __PRETTY_FUNCTION__);
    const uint8_t *e = entry(i, 8, __PRETTY_FUNCTION__);
    return e ? (rd32(e + 4) >> 9) & 0x1ffff : 0;
}

uint32_t TMMBFeedBackPacket::GetOverhead(uint32_t i) const
{
    if (!mParsed)
        return fbGet(mValid, mOverheadVec, i, "mOverheadVec", __PRETTY_FUNCTION__);
    const uint8_t *e = entry(i, 8, __PRETTY_FUNCTION__);
    return e ? rd32(e + 4) & 0x1ff : 0;
}

// Picks the class from the packet type and the 5-bit format. Format 4 under any type but
// kRtcpRTPFB goes to FIR, whose parseHeader compares the type itself. A non-null result therefore
// only means that a class was chosen; the packet in it may still have failed its header check.
// Null means too little data or a format not handled.
RtcpPacketRef RtcpCompoundPacket::ParseFBPacket(uint8_t *data, uint32_t size)
{
    if (data == nullptr || size < 2)
        return nullptr;
    const uint32_t pt = data[1], fmt = data[0] & 0x1f;
    if (pt == kRtcpRTPFB) {
        if (fmt == 1)
            return new GenericNACKFeedBackPacket(data, size);
        if (fmt == 3)
            return new TMMBRFeedBackPacket(data, size);
        if (fmt == 4)
            return new TMMBNFeedBackPacket(data, size);
    } else if (fmt == 4) {
        return new FIRFeedBackPacket(data, size);
    }
    ALOGW("func: %s, can not regonize the fmt, PT=%d, FMT=%d", __FUNCTION__, int(pt), int(fmt));
    return nullptr;
}

}  // namespace velotra
