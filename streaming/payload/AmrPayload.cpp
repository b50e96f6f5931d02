// Packs AMR speech frames into RTP payloads and splits received payloads back into frames, for
// narrowband and wideband. A payload is a codec mode request, a table of contents with one entry
// per frame, then the speech data; the BE classes pack these bit by bit, the OA classes on byte
// boundaries. Outside a payload, a frame is one header byte (type and quality bit) followed by its
// speech bits. The encapsulators take a buffer, fill it through mPayload and let finishPacket
// stamp it. The decapsulators scan the table first, since its length fixes where the data starts,
// then cut out the frames in order.
#define LOG_TAG "txpayload"
#include <log/log.h>
#include <velotra/AmrPayload.h>
#include <velotra/MediaLog.h>
#include <velotra/VLCheck.h>

#include <cstring>

namespace velotra {

// Speech bits and whole bytes of each frame type (FT 15 is NO_DATA).
const uint16_t kAmrNbFrameBits[16] = {95, 103, 118, 134, 148, 159, 204, 244, 39,
                                      FT_Invalid, FT_Invalid, FT_Invalid, FT_Invalid,
                                      FT_Invalid, FT_Invalid, 0};
// Each valid entry is the bit count above rounded up to whole bytes: type 7 has 244 bits, hence 31
// bytes with four padding bits.
const uint8_t kAmrNbFrameBytes[16] = {12, 13, 15, 17, 19, 20, 26, 31, 5,
                                      FTByte_Invalid, FTByte_Invalid, FTByte_Invalid,
                                      FTByte_Invalid, FTByte_Invalid, FTByte_Invalid, 0};
const uint16_t kAmrWbFrameBits[16] = {132, 177, 253, 285, 317, 365, 397, 461, 477, 40,
                                      FT_Invalid, FT_Invalid, FT_Invalid, FT_Invalid,
                                      FT_Invalid, 0};
// Must stay in step with the bit table, as the BE classes use the bit counts and the OA classes
// the byte counts for the same frame type.
const uint8_t kAmrWbFrameBytes[16] = {17, 23, 32, 36, 40, 46, 50, 58, 60, 5,
                                      FTByte_Invalid, FTByte_Invalid, FTByte_Invalid,
                                      FTByte_Invalid, FTByte_Invalid, 0};

// Releases the buffers and empties the vector, so the caller keeps no stale pointers. Null entries
// are skipped.
void releaseBufferVec(MediaBufferVec &v)
{
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] != nullptr)
            v[i]->release();
    v.clear();
}

namespace {

// ORs nbits of src (from its first bit) into dst at bit offset bit.
void putBits(uint8_t *dst, uint32_t bit, const uint8_t *src, uint32_t nbits)
{
    // Example: bit 10 gives shift 2 and starts in dst[1]; a source byte puts its top six bits
    // there and its low two bits at the top of dst[2]. Bits are set but not cleared, so the target
    // must be zeroed beforehand.
    const uint32_t shift = bit & 7;
    uint8_t *d = dst + (bit >> 3);
    for (uint32_t done = 0; done < nbits; done += 8) {
        uint8_t b = *src++;
        const uint32_t left = nbits - done;
        // Keeps the padding of a partial last byte out of dst, where the next field will be ORed
        // in: 4 bits left gives the mask 0xF0.
        if (left < 8)
            b &= uint8_t(0xFF << (8 - left));
        d[0] |= uint8_t(b >> shift);
        // The next byte is touched only when bits spill into it: with shift 2, four remaining bits
        // still fit in d[0].
        if (shift != 0 && left > 8 - shift)
            d[1] |= uint8_t(b << (8 - shift));
        ++d;
    }
}

// Copies nbits from src at bit offset bit into dst, byte aligned; the
// unused low bits of the last byte are zero. src holds the bits.
void getBits(uint8_t *dst, const uint8_t *src, uint32_t bit, uint32_t nbits)
{
    const uint32_t shift = bit & 7;
    const uint8_t *s = src + (bit >> 3);
    const uint32_t bytes = (nbits + 7) / 8;
    // Example: 12 bits from bit 10 give two bytes. The first joins the low six bits of src[1] with
    // the top two of src[2]; the second holds the next four bits and four zeros.
    for (uint32_t i = 0; i < bytes; ++i) {
        uint8_t b = uint8_t(s[i] << shift);
        const uint32_t left = nbits - 8 * i;
        // The following source byte is read only when the wanted bits reach into it, so a field
        // that ends with the payload is not read past its end.
        if (shift != 0 && left > 8 - shift)
            b |= uint8_t(s[i + 1] >> (8 - shift));
        if (left < 8)
            b &= uint8_t(0xFF << (8 - left));
        dst[i] = b;
    }
}

// Reads the six bits at offset bit as a number. They lie in one byte when the offset within it is
// at most 2; beyond that the next byte supplies the rest. At bit 4 the 16-bit value is shifted
// right by 6, which leaves the low nibble of the first byte and the top two bits of the second.
uint32_t get6(const uint8_t *p, uint32_t bit)
{
    const uint32_t v = (uint32_t(p[bit >> 3]) << 8) | ((bit & 7) > 2 ? p[(bit >> 3) + 1] : 0);
    return (v >> (10 - (bit & 7))) & 0x3F;
}

}  // namespace

// A frame lasts 20 ms, which is 160 samples at 8 kHz and 320 at 16 kHz. The largest frame, 31 or
// 60 bytes, is the maximum of the chosen byte table and sizes the packet buffers.
AmrPayloadEncap::AmrPayloadEncap(bool isWb, const MediaBufferPoolRef &pool)
    : PayloadEncap(pool), mIsWb(isWb), mFrameBits(isWb ? kAmrWbFrameBits : kAmrNbFrameBits),
      mFrameBytes(isWb ? kAmrWbFrameBytes : kAmrNbFrameBytes), mSamplesPerFrame(isWb ? 320 : 160),
      mMaxFrameBytes(isWb ? 60 : 31)
{
}

// The request is cut to four bits because enCapFrames shifts it into the top nibble of the
// payload's first byte. It takes effect with the next packet built.
void AmrPayloadEncap::setNewCMR(uint8_t cmr)
{
    mCMR = cmr & 0x0F;
    __media_log_print(ANDROID_LOG_INFO, LOG_TAG, "%s  :%d", __PRETTY_FUNCTION__, mCMR);
}

void AmrPayloadEncap::releaseframes(MediaBufferVec &frames) { releaseBufferVec(frames); }

// Gets a buffer for n frames and points mPayload just past the header room for the caller to fill.
// The size assumes frames of the largest type plus one table byte each, so two narrowband frames
// need 2 * 32 + 13 = 77 bytes. On null, nothing is held and mPayload is unchanged.
MediaBufferWrapper *AmrPayloadEncap::mallocMediaBuffer(uint32_t n, bool zeroAll)
{
    if (n == 0) {
        ALOGE("func: %s , num:%u", __func__, n);
        return nullptr;
    }
    if (mPool == nullptr) {
        ALOGE("func: %s , Pool is NULL", __func__);
        return nullptr;
    }
    const uint32_t need = n * (mMaxFrameBytes + 1) + 13;
    MediaBufferWrapper *b = mPool->acquire_buffer(need);
    if (b == nullptr || b->size() < need) {
        ALOGE("func: %s , acquire_buffer failed, need len %u", __func__, need);
        if (b != nullptr)
            b->release();
        return nullptr;
    }
    // The bit-packed layout needs the whole buffer zero, since putBits ORs into it; the byte
    // layout overwrites its data, so clearing the front part is enough.
    memset(b->data(), 0, zeroAll ? need : n + 13);
    b->set_range(0, kAmrRtpHeaderRoom);
    mPayload = static_cast<uint8_t *>(b->data()) + kAmrRtpHeaderRoom;
    return b;
}

// Stamps the packet from its first frame, decides on the marker and releases the frames. The
// release must stay after the reads of frames[0].
void AmrPayloadEncap::finishPacket(MediaBufferWrapper *packet, MediaBufferVec &frames, uint32_t n,
                                   size_t payloadLen, MediaBufferWrapper **out)
{
    packet->set_range(0, kAmrRtpHeaderRoom + payloadLen);
    MediaInfo &info = packet->info();
    info.timestamp = frames[0]->info().timestamp;
    info.length = uint32_t(kAmrRtpHeaderRoom + payloadLen);
    // Counts the frames packed, not the trailing ones left out, so leaving some out makes the next
    // packet's timestamp jump past this span and earn the marker.
    info.span = n * mSamplesPerFrame;
    info.asSeq = frames[0]->info().asSeq;
    // Example: after a packet at 1000 with span 320, one at 1320 follows on without a marker,
    // while one at 1480 gets it. The subtraction is unsigned, so a timestamp that steps back wraps
    // to a large gap and sets the marker too.
    const uint64_t ts = uint64_t(info.timestamp);
    if (mFirstPacket) {
        mFirstPacket = false;
        info.flag |= kMediaInfoMarker;
    } else if (ts - mLastTimestamp > mLastSpan) {
        // A gap after the previous packet's frames: a talk spurt begins.
        info.flag |= kMediaInfoMarker;
    }
    mLastTimestamp = ts;
    mLastSpan = info.span;
    releaseframes(frames);
    *out = packet;
    __media_log_print(ANDROID_LOG_INFO, LOG_TAG, "send: TS:%lld,LEN:%u,FLAG:0X%X,SPAN:%u",
                      (long long)info.timestamp, info.length, info.flag, info.span);
}

// Builds one packet from the frames less the last trailingNoData ones. Both returns leave the
// frames released, the ones left out included. *out is written on success only, so callers must go
// by the status.
AssemblyStatus AmrBEPayloadEncap::enCapFrames(MediaBufferVec &frames, uint8_t trailingNoData,
                                              MediaBufferWrapper **out)
{
    // A trailingNoData that covers the whole vector gives 0 rather than an unsigned wrap, and so
    // takes the failure path below.
    const uint32_t n = frames.size() > trailingNoData ? uint32_t(frames.size() - trailingNoData) : 0;
    MediaBufferWrapper *packet = (out != nullptr && n > 0) ? mallocMediaBuffer(n, true) : nullptr;
    if (packet == nullptr) {
        releaseframes(frames);
        ALOGE("func: %s, failed frames Num:%u", __func__, n);
        return kAssemblyNoOutput;
    }
    uint8_t *p = mPayload;
    p[0] = uint8_t(mCMR << 4);
    // Table and data advance at separate bit positions in one pass. Two frames of type 7 start
    // their data at bit 16 and end at 16 + 488 = 504, which is 63 bytes.
    uint32_t data = 4 + 6 * n;
    for (uint32_t k = 0; k < n; ++k) {
        MediaBufferWrapper *f = frames[k];
        const uint8_t *fb = static_cast<const uint8_t *>(f->data()) + f->range_offset();
        const uint8_t h = fb[0];
        // Bits 6 to 2 of the header hold frame type and quality, and the top bit says that another
        // entry follows. Type 7 with quality set, 0x3C, becomes 0xBC unless it is the last.
        const uint8_t entry = uint8_t((h & 0x7C) | (k + 1 < n ? 0x80 : 0));
        putBits(p, 4 + 6 * k, &entry, 6);
        const uint32_t dataBits = mFrameBits[(h >> 3) & 0x0F];
        VL_CHECK_NE(dataBits, (uint32_t)FT_Invalid);
        putBits(p, data, fb + 1, dataBits);
        data += dataBits;
    }
    finishPacket(packet, frames, n, (data + 7) / 8, out);
    return kAssemblyOk;
}

// Same ownership rules as the BE version, but the table entries are whole bytes after the mode
// request byte, and the data begins at 1 + n. Two frames of type 7 take 3 + 62 = 65 bytes.
AssemblyStatus AmrOAPayloadEncap::enCapFrames(MediaBufferVec &frames, uint8_t trailingNoData,
                                              MediaBufferWrapper **out)
{
    const uint32_t n = frames.size() > trailingNoData ? uint32_t(frames.size() - trailingNoData) : 0;
    MediaBufferWrapper *packet = (out != nullptr && n > 0) ? mallocMediaBuffer(n, false) : nullptr;
    if (packet == nullptr) {
        releaseframes(frames);
        ALOGE("func: %s, failed frames Num:%u", __func__, n);
        return kAssemblyNoOutput;
    }
    uint8_t *p = mPayload;
    p[0] = uint8_t(mCMR << 4);
    size_t data = 1 + n;
    for (uint32_t k = 0; k < n; ++k) {
        MediaBufferWrapper *f = frames[k];
        const uint8_t *fb = static_cast<const uint8_t *>(f->data()) + f->range_offset();
        const uint8_t h = fb[0];
        p[1 + k] = k + 1 < n ? uint8_t(h | 0x80) : h;
        const size_t len = mFrameBytes[(h >> 3) & 0x0F];
        VL_CHECK_NE(len, (size_t)FTByte_Invalid);
        memcpy(p + data, fb + 1, len);
        data += len;
    }
    finishPacket(packet, frames, n, data, out);
    return kAssemblyOk;
}

AmrPayloadDecap::AmrPayloadDecap(const MediaBufferPoolRef &pool, bool isWb)
    : mPool(pool), mIsWb(isWb), mFrameBits(isWb ? kAmrWbFrameBits : kAmrNbFrameBits),
      mFrameBytes(isWb ? kAmrWbFrameBytes : kAmrNbFrameBytes), mSamplesPerFrame(isWb ? 320 : 160)
{
}

// Makes an output frame that inherits the packet's sequence number and source, so frames from one
// packet differ by timestamp alone in that respect. On null the packet still belongs to the
// caller, which must release it.
MediaBufferWrapper *AmrPayloadDecap::newFrame(MediaBufferWrapper *packet,
                                              const MediaBufferVec &frames, uint32_t size,
                                              int64_t timestamp)
{
    MediaBufferWrapper *f = mPool != nullptr ? mPool->acquire_buffer(size) : nullptr;
    if (f == nullptr || f->size() < size) {
        ALOGE("func: %s , acquire_buffer failed, need len %u", __func__, size);
        if (f != nullptr)
            f->release();
        return nullptr;
    }
    const MediaInfo &pi = packet->info();
    MediaInfo &fi = f->info();
    fi.timestamp = timestamp;
    fi.seq = pi.seq;
    fi.payloadType = pi.payloadType;
    fi.ssrc = pi.ssrc;
    fi.time = pi.time;
    // The marker denotes the start of a talk spurt, so it stays on the first frame in the vector
    // and is removed from later ones.
    fi.flag = frames.isEmpty() ? pi.flag : (pi.flag & ~uint32_t(kMediaInfoMarker));
    fi.length = size;
    fi.span = mSamplesPerFrame;
    f->set_range(0, size);
    return f;
}

// Follows the continuation bit from entry to entry, starting after the four request bits, and sets
// mTocBit and mDataBit for DecapFrame. Three entries put the data at bit 4 + 18 = 22. Returns 0
// when the table runs past the payload or has more than kAmrMaxTocEntries entries.
uint32_t AmrBEPayloadDecap::getAmrTocEntries(const uint8_t *p)
{
    const uint32_t bits = mPayloadLen * 8;
    uint32_t count = 0;
    for (uint32_t bit = 4; bit + 6 <= bits; bit += 6) {
        ++count;
        if ((get6(p, bit) & 0x20) == 0) {
            mTocBit = 4;
            mDataBit = 4 + 6 * count;
            return count;
        }
        if (count >= kAmrMaxTocEntries)
            break;
    }
    return 0;
}

// Releases a non-null packet on success and on failure. After an error midway, the frames already
// appended stay in the vector and remain the caller's.
AssemblyStatus AmrBEPayloadDecap::DecapFrame(MediaBufferWrapper *packet, MediaBufferVec &frames,
                                             uint8_t *cmr)
{
    if (packet == nullptr)
        return kAssemblyError;
    if (cmr == nullptr) {
        packet->release();
        return kAssemblyError;
    }
    mPayload = static_cast<const uint8_t *>(packet->data()) + packet->range_offset();
    mPayloadLen = uint32_t(packet->range_length());
    const uint32_t n = mPayloadLen > 0 ? getAmrTocEntries(mPayload) : 0;
    if (n == 0) {
        ALOGW("func: %s, malformed payload, len:%u", __func__, mPayloadLen);
        packet->release();
        return kAssemblyError;
    }
    *cmr = mPayload[0] >> 4;
    const uint32_t totalBits = mPayloadLen * 8;
    int64_t ts = packet->info().timestamp;
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t entry = get6(mPayload, mTocBit + 6 * k);
        const uint32_t ft = (entry >> 1) & 0x0F;
        const uint32_t nbits = mFrameBits[ft];
        if (nbits == FT_Invalid) {
            ALOGW("func: %s, Invalid payload ft:%d ", __func__, int(ft));
            packet->release();
            return kAssemblyError;
        }
        // The subtraction cannot wrap: the table scan left mDataBit within the payload, and this
        // check keeps it there after each frame.
        if (nbits > totalBits - mDataBit) {
            ALOGW("func: %s, frame %u runs past the payload, len:%u", __func__, k, mPayloadLen);
            packet->release();
            return kAssemblyError;
        }
        // One header byte plus the data. NO_DATA has zero bits, so it yields a one-byte frame that
        // still moves the timestamp on.
        const uint32_t size = 1 + (nbits + 7) / 8;
        MediaBufferWrapper *f = newFrame(packet, frames, size, ts);
        if (f == nullptr) {
            packet->release();
            return kAssemblyError;
        }
        uint8_t *fb = static_cast<uint8_t *>(f->data());
        // Moves the six-bit entry back to the header layout and drops the continuation bit: 0x0F
        // becomes 0x3C, type 7 with quality set.
        fb[0] = uint8_t((entry << 2) & 0x7C);
        if (nbits > 0)
            getBits(fb + 1, mPayload, mDataBit, nbits);
        mDataBit += nbits;
        ts += mSamplesPerFrame;
        frames.push_back(f);
    }
    packet->release();
    return kAssemblyOk;
}

// Entry number count sits at byte count, right after the mode request byte. With two entries, at
// bytes 1 and 2, the data begins at byte 3. Returns 0 for a table that is too long or cut short.
uint32_t AmrOAPayloadDecap::getAmrTocEntries(const uint8_t *p)
{
    uint32_t count = 1;
    while (count < mPayloadLen && (p[count] & 0x80) != 0) {
        if (count >= kAmrMaxTocEntries)
            return 0;
        ++count;
    }
    // The last entry (bit 7 clear) must be inside the payload too.
    if (count >= mPayloadLen)
        return 0;
    mTocPos = 1;
    mDataPos = 1 + count;
    return count;
}

// Several entries are copied into new frames and the packet is released; a single entry is passed
// on without copying. Either way a non-null packet is no longer the caller's to use, except
// through the vector.
AssemblyStatus AmrOAPayloadDecap::DecapFrame(MediaBufferWrapper *packet, MediaBufferVec &frames,
                                             uint8_t *cmr)
{
    if (packet == nullptr)
        return kAssemblyError;
    if (cmr == nullptr) {
        packet->release();
        return kAssemblyError;
    }
    mPayload = static_cast<const uint8_t *>(packet->data()) + packet->range_offset();
    mPayloadLen = uint32_t(packet->range_length());
    const uint32_t n = mPayloadLen > 1 ? getAmrTocEntries(mPayload) : 0;
    if (n == 0) {
        ALOGW("func: %s, malformed payload, len:%u", __func__, mPayloadLen);
        packet->release();
        return kAssemblyError;
    }
    *cmr = mPayload[0] >> 4;
    if (n == 1) {
        // The packet itself becomes the frame, its ToC byte the header;
        // its body must hold what the frame type says.
        const uint32_t ft = (mPayload[1] >> 3) & 0x0F;
        const uint32_t bytes = mFrameBytes[ft];
        if (bytes == FTByte_Invalid || mPayloadLen - 2 < bytes) {
            ALOGW("func: %s, Invalid payload ft:%d len:%u", __func__, int(ft), mPayloadLen);
            packet->release();
            return kAssemblyError;
        }
        // Skips the mode request byte and cuts off whatever follows the frame: a type 7 frame at
        // range offset 12 ends up at offset 13 with length 32.
        packet->set_range(packet->range_offset() + 1, 1 + bytes);
        MediaInfo &info = packet->info();
        info.length = 1 + bytes;
        info.span = mSamplesPerFrame;
        frames.push_back(packet);
        return kAssemblyOk;
    }
    int64_t ts = packet->info().timestamp;
    for (uint32_t k = 0; k < n; ++k) {
        const uint8_t toc = mPayload[mTocPos + k];
        const uint32_t ft = (toc >> 3) & 0x0F;
        const uint32_t bytes = mFrameBytes[ft];
        if (bytes == FTByte_Invalid) {
            ALOGW("func: %s, Invalid payload ft:%d ", __func__, int(ft));
            packet->release();
            return kAssemblyError;
        }
        // mDataPos stays within the payload through the table scan and this check, so the
        // subtraction cannot wrap.
        if (bytes > mPayloadLen - mDataPos) {
            ALOGW("func: %s, frame %u runs past the payload, len:%u", __func__, k, mPayloadLen);
            packet->release();
            return kAssemblyError;
        }
        MediaBufferWrapper *f = newFrame(packet, frames, 1 + bytes, ts);
        if (f == nullptr) {
            packet->release();
            return kAssemblyError;
        }
        uint8_t *fb = static_cast<uint8_t *>(f->data());
        fb[0] = toc & 0x7F;
        memcpy(fb + 1, mPayload + mDataPos, bytes);
        mDataPos += bytes;
        ts += mSamplesPerFrame;
        frames.push_back(f);
    }
    packet->release();
    return kAssemblyOk;
}

}  // namespace velotra
