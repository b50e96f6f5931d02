// Turns H.263 pictures into RTP payloads with the two-byte header of RFC 4629 and rebuilds
// pictures from received ones. The sender drops the two zero bytes of a start code and sets the P
// bit instead; the receiver turns the header back into those bytes. Outgoing pictures are sent
// whole or cut, at start codes where possible. Incoming packets gather in mParts until a marker,
// another timestamp or a new picture start ends the picture, which then goes to the jitter buffer.
// Both classes need start() first; until then input buffers are released without output.
#define LOG_TAG "txpayload"
#include <log/log.h>
#include <velotra/H263RTPAssembler.h>
#include <velotra/JitterBuffer.h>
#include <velotra/MediaLog.h>

#include <media/stagefright/MetaData.h>

#include <cerrno>
#include <cstring>

namespace velotra {

namespace {

// Space in front of the payload. It is zeroed and counted in the buffer's range, but not in
// info.length.
constexpr size_t kRtpHeaderRoom = 20;
constexpr size_t kPayloadHeader = 2;

// The valid data starts at the range offset, not at data(): the receiver strips a continuation's
// header by moving the range.
uint8_t *bytesOf(MediaBufferWrapper *b)
{
    return static_cast<uint8_t *>(b->data()) + b->range_offset();
}

bool isH263(MediaFormatType t)
{
    return t == kMediaFormatH263_2000 || t == kMediaFormatH263_1998;
}

// Finds the negotiated parameters of a payload type, for receiving when rx is set and for sending
// otherwise. The media type is checked before the cast, which holds for H.263 entries only. *out
// is written only when an entry is found; otherwise it keeps its value and null is returned.
FormatParameterRef h263Parameter(const MediaDescriptionRef &desc, bool rx, uint32_t pt, MediaFormatType t,
                                 H263Parameter_ *out)
{
    FormatParameterRef fp = desc != nullptr && isH263(t) ? desc->get_format_parameter(rx, pt, t) : nullptr;
    // The payload type may be bound to another codec in the description.
    if (fp != nullptr && !isH263(fp->media_type))
        fp = nullptr;
    auto *h263 = static_cast<VideoH263FormatParameter *>(fp.get());
    if (h263 != nullptr)
        *out = h263->getParameter();
    return h263 != nullptr ? fp : nullptr;
}

}  // namespace

H263RTPAssembler::H263RTPAssembler(uint32_t payloadId, MediaFormatType type, const MediaDescriptionRef &desc,
                                   const android::sp<android::AMessage> &notify)
    : RTPAssembler(payloadId, type, desc, notify)
{
}

H263RTPAssembler::~H263RTPAssembler() {}

// Looks up the send side of the description unless already started. Without an H.263 entry there,
// the base class is not started and the call fails.
android::status_t H263RTPAssembler::start()
{
    ALOGI("%s, payload:%u, %s ", media(), mPayloadId, __PRETTY_FUNCTION__);
    if (mStarted)
        return RTPAssembler::start();
    mFormatParameter = h263Parameter(mMediaDesc, false, mPayloadId, mFormatType, &mH263Params);
    if (mFormatParameter == nullptr) {
        ALOGE("%s, payload:%u, %s  payload_id:%u, media_desc is NULL", media(), mPayloadId, __PRETTY_FUNCTION__,
              mPayloadId);
        return android::UNKNOWN_ERROR;
    }
    return RTPAssembler::start();
}

android::status_t H263RTPAssembler::pause()
{
    ALOGI("%s, payload:%u, %s ", media(), mPayloadId, __PRETTY_FUNCTION__);
    return RTPAssembler::pause();
}

android::status_t H263RTPAssembler::stop()
{
    ALOGI("%s, payload:%u, %s ", media(), mPayloadId, __PRETTY_FUNCTION__);
    return RTPAssembler::stop();
}

void H263RTPAssembler::reset()
{
    ALOGI("%s, payload:%u, %s ", media(), mPayloadId, __PRETTY_FUNCTION__);
}

// Gets a buffer for size data bytes and sets mPayloadStart to the two header bytes and mWritePos
// to the data after them. Both point into the newest buffer, so it must be filled before the next
// call. The range covers just the header room until the caller extends it over the payload.
MediaBufferWrapper *H263RTPAssembler::mallocMediaBuffer(size_t size)
{
    const size_t need = size + kRtpHeaderRoom + kPayloadHeader;
    MediaBufferWrapper *b = mPool != nullptr ? mPool->acquire_buffer(need) : nullptr;
    if (b == nullptr || b->size() < need) {
        ALOGE("%s, payload:%u, func: %s , acquire_buffer failed, need len %u", media(), mPayloadId, __func__,
              unsigned(need));
        if (b != nullptr)
            b->release();
        return nullptr;
    }
    auto *d = static_cast<uint8_t *>(b->data());
    memset(d, 0, kRtpHeaderRoom + kPayloadHeader);
    b->set_range(0, kRtpHeaderRoom);
    // Callers OR the marker into the flags, so flags left from an earlier use of the buffer must
    // be gone by then.
    b->clearInfo();
    mPayloadStart = d + kRtpHeaderRoom;
    mWritePos = mPayloadStart + kPayloadHeader;
    return b;
}

// Sends the picture as a single packet whatever its length; assembleFrames does the splitting.
// With valid arguments *in is taken over and nulled even when nothing comes out; after
// kAssemblyError the caller still owns it.
AssemblyStatus H263RTPAssembler::assembleFrame(MediaBufferWrapper **in, MediaBufferWrapper **out)
{
    if (in == nullptr || *in == nullptr || out == nullptr) {
        ALOGE("%s, payload:%u, %s ", media(), mPayloadId, __PRETTY_FUNCTION__);
        return kAssemblyError;
    }
    MediaBufferWrapper *picture = *in;
    *in = nullptr;
    *out = nullptr;
    if (!mStarted) {
        ALOGE("%s, payload:%u, %s  is not running ", media(), mPayloadId, __PRETTY_FUNCTION__);
        picture->release();
        return kAssemblyNoOutput;
    }
    const uint8_t *p = bytesOf(picture);
    size_t len = picture->range_length();
    __media_log_print(ANDROID_LOG_VERBOSE, LOG_TAG, "%s, payload:%u, %s Frame Len:%u, Frame Header:0X%X ", media(),
                      mPayloadId, __func__, unsigned(len), len ? p[0] : 0);
    ++mReceivedFrames;
    bool pbit = false;
    // The P bit stands for the two leading zero bytes, so a picture that starts 00 00 80 goes out
    // as header 04 00 followed by 80.
    if (len >= 2 && p[0] == 0 && p[1] == 0) {
        p += 2;
        len -= 2;
        pbit = true;
    }
    // A picture that is empty, or nothing but the two zero bytes, has no data to send and counts
    // as discarded.
    MediaBufferWrapper *b = len > 0 ? mallocMediaBuffer(len) : nullptr;
    if (b == nullptr) {
        ALOGE("%s, payload:%u, func: %s, failed frag Size:%u", media(), mPayloadId, __func__, unsigned(len));
        picture->release();
        ++mDiscardFrames;
        return kAssemblyNoOutput;
    }
    mPayloadStart[0] = pbit ? 0x04 : 0;
    mPayloadStart[1] = 0;
    memcpy(mWritePos, p, len);
    b->set_range(0, kRtpHeaderRoom + kPayloadHeader + len);
    MediaInfo &info = b->info();
    info.flag |= kMediaInfoMarker;
    info.timestamp = picture->info().timestamp;
    info.length = uint32_t(len + kPayloadHeader);
    info.asSeq = mAsSeq++;
    *out = b;
    picture->release();
    ++mSentFrames;
    return kAssemblyOk;
}

// Accepts a path MTU from 576 to 65535. On -EINVAL the previous mPathMtu stays in force.
android::status_t H263RTPAssembler::setConfig(android::MetaData *params)
{
    int32_t mtu = 0;
    if (params == nullptr || !params->findInt32(kKeyPathMtu, &mtu))
        return -EINVAL;
    // An IPv4 minimum path still carries a picture start and some data.
    if (mtu < 576 || mtu > 65535)
        return -EINVAL;
    mPathMtu = uint32_t(mtu);
    return android::OK;
}

// One packet of the picture: its two header bytes and len data bytes.
MediaBufferWrapper *H263RTPAssembler::packet(const uint8_t *p, size_t len, bool pbit, const MediaInfo &picture)
{
    MediaBufferWrapper *b = mallocMediaBuffer(len);
    if (b == nullptr)
        return nullptr;
    mPayloadStart[0] = pbit ? 0x04 : 0;
    mPayloadStart[1] = 0;
    memcpy(mWritePos, p, len);
    b->set_range(0, kRtpHeaderRoom + kPayloadHeader + len);
    MediaInfo &info = b->info();
    info.timestamp = picture.timestamp;
    info.length = uint32_t(len + kPayloadHeader);
    // Numbers packets rather than pictures, so each piece of a split picture gets its own value.
    info.asSeq = mAsSeq++;
    return b;
}

// Packetizes the pictures in order and leaves in empty on return, its buffers released. out must
// arrive empty; if not, its buffers are released as well and the call fails. A picture that fails
// loses its own packets while the others go ahead, and the result is kAssemblyOk as soon as one
// packet came out.
AssemblyStatus H263RTPAssembler::assembleFrames(MediaBufferVec &in, MediaBufferVec &out)
{
    if (!mStarted || in.isEmpty() || !out.isEmpty()) {
        if (!mStarted)
            ALOGE("%s, payload:%u, %s  is not running ", media(), mPayloadId, __PRETTY_FUNCTION__);
        else
            ALOGE("%s, payload:%u, %s, parameter error.", media(), mPayloadId, __PRETTY_FUNCTION__);
        const bool stopped = !mStarted;
        releaseBufferVec(in);
        releaseBufferVec(out);
        return stopped ? kAssemblyNoOutput : kAssemblyError;
    }
    // Data bytes that fit in one packet once the two header bytes are taken off.
    const size_t room = maxPayload() - kPayloadHeader;
    for (size_t k = 0; k < in.size(); ++k) {
        MediaBufferWrapper *picture = in[k];
        // The picture is released inside this loop, so the vector must not go on holding a pointer
        // to it.
        in.editItemAt(k) = nullptr;
        if (picture == nullptr)
            continue;
        const uint8_t *p = bytesOf(picture);
        size_t len = picture->range_length();
        __media_log_print(ANDROID_LOG_VERBOSE, LOG_TAG, "%s, payload:%u, %s Frame Len:%u, Frame Header:0X%X ",
                          media(), mPayloadId, __func__, unsigned(len), len ? p[0] : 0);
        ++mReceivedFrames;
        MediaInfo info = picture->info();
        bool pbit = false;
        if (len >= 2 && p[0] == 0 && p[1] == 0) {
            p += 2;
            len -= 2;
            pbit = true;
        }
        // Remembers where this picture's packets begin, so that a failure can undo them without
        // touching those of earlier pictures.
        const size_t first = out.size();
        bool failed = len == 0;
        while (len > 0 && !failed) {
            size_t n = len;
            bool nextP = false;
            if (n > room) {
                n = room;
                // The last picture, GOB or slice start code (00 00 1..., byte
                // aligned) within the room starts the next packet (RFC 4629
                // 6.1.1); without one the next packet follows on (P clear).
                for (size_t q = room; q >= 1; --q) {
                    // q stops at 1, so a packet carries at least one byte and the loop makes
                    // progress. Requiring q + 2 < len keeps the three reads inside the picture and
                    // leaves data once the zero bytes are taken off. The 0x80 test asks for the 1
                    // bit that follows the 16 zero bits of a start code.
                    if (q + 2 < len && p[q] == 0 && p[q + 1] == 0 && (p[q + 2] & 0x80)) {
                        n = q;
                        nextP = true;
                        break;
                    }
                }
            }
            MediaBufferWrapper *b = packet(p, n, pbit, info);
            if (b == nullptr) {
                failed = true;
                break;
            }
            out.push_back(b);
            p += n;
            len -= n;
            // Example: with room for 1000 bytes, 2500 left and a start code at 900, 900 bytes go
            // out, the two zero bytes are skipped, and the next packet starts at 902 with P set
            // and 1598 bytes left.
            if (nextP) {
                p += 2;
                len -= 2;
            }
            pbit = nextP;
        }
        if (failed) {
            ALOGE("%s, payload:%u, func: %s, failed frag Size:%u", media(), mPayloadId, __func__,
                  unsigned(picture->range_length()));
            // A picture with a piece missing is of no use to send, so the packets already made for
            // it are withdrawn.
            for (size_t i = first; i < out.size(); ++i)
                out[i]->release();
            out.removeItemsAt(first, out.size() - first);
            ++mDiscardFrames;
        } else {
            // The marker goes on the last packet alone and tells the receiver that the picture is
            // complete.
            out[out.size() - 1]->info().flag |= kMediaInfoMarker;
            // Counts packets, while mReceivedFrames above counts pictures, so the two differ once
            // a picture is split.
            mSentFrames += uint32_t(out.size() - first);
        }
        picture->release();
    }
    in.clear();
    return out.isEmpty() ? kAssemblyNoOutput : kAssemblyOk;
}

H263RTPDisAssembler::H263RTPDisAssembler(uint32_t payloadId, MediaFormatType type, const MediaDescriptionRef &desc,
                                         const JitterBufferRef &jitter, const android::sp<android::AMessage> &notify)
    : RTPDisAssembler(payloadId, type, desc, jitter, notify)
{
}

H263RTPDisAssembler::~H263RTPDisAssembler() { dropPicture(); }

// Works like the sender's start() but takes the parameters from the receive side of the
// description.
android::status_t H263RTPDisAssembler::start()
{
    ALOGI("%s, payload:%u, %s ", media(), mPayloadId, __PRETTY_FUNCTION__);
    if (mStarted)
        return RTPDisAssembler::start();
    mFormatParameter = h263Parameter(mMediaDesc, true, mPayloadId, mFormatType, &mH263Params);
    if (mFormatParameter == nullptr) {
        ALOGE("%s, payload:%u, %s  payload_id:%u, media_desc is NULL", media(), mPayloadId, __PRETTY_FUNCTION__,
              mPayloadId);
        return android::UNKNOWN_ERROR;
    }
    return RTPDisAssembler::start();
}

// Sorts a packet into continuation, start code segment or bad header. Once past the null check *in
// is taken over: the packet either joins mParts, which then owns it, or is released.
AssemblyStatus H263RTPDisAssembler::assembleFrame(MediaBufferWrapper **in)
{
    if (in == nullptr || *in == nullptr) {
        ALOGE("%s, payload:%u, %s  NULL Pointer", media(), mPayloadId, __PRETTY_FUNCTION__);
        return kAssemblyError;
    }
    MediaBufferWrapper *packet = *in;
    *in = nullptr;
    if (!mStarted) {
        ALOGE("%s, payload:%u, %s  is not running ", media(), mPayloadId, __PRETTY_FUNCTION__);
        packet->release();
        return kAssemblyNoOutput;
    }
    ++mReceivedFrames;
    uint8_t *p = bytesOf(packet);
    const size_t len = packet->range_length();
    // A continuation holds its header and data; a start, the picture or
    // GOB header bytes read below too.
    if (len < 3 || (len < 5 && (p[0] & 0x04) != 0)) {
        ALOGE("%s, payload:%u, func: %s, runt of %u bytes dropped", media(), mPayloadId, __func__, unsigned(len));
        ++mMalformed;
        packet->release();
        return kAssemblyNoOutput;
    }
    const uint8_t h = p[0];
    // flushPicture relies on this check, as it uses the jitter buffer without testing it.
    if (mJitterBuffer == nullptr) {
        ALOGE("%s, payload:%u, %s JitterBuffer is NULL", media(), mPayloadId, __func__);
        ++mDiscardFrames;
        packet->release();
        return kAssemblyNoOutput;
    }
    const MediaInfo &info = packet->info();
    // Both are worked out while the packet is still held and before it joins mParts: the timestamp
    // is compared with the first part, the sequence number with the last.
    const bool sameTime = !mParts.empty() && mParts.front()->info().timestamp == info.timestamp;
    const bool inSequence = sameTime && mParts.back()->info().seq + 1 == info.seq;
    // Tests that P, V and the six-bit PLEN are zero; PLEN spans the lowest bit of the first byte
    // and the top five bits of the second.
    if ((h & 0x07) == 0 && (p[1] & 0xf8) == 0) {
        // Without P the packet continues the picture (RFC 4629 5.1): its data
        // follows the two header bytes. It only joins the packet just before.
        if (!inSequence) {
            // A gap lasts: after 10 and 11, with 12 lost, continuation 13 is dropped, and so is
            // 14, because the last part held is still 11. A segment with P set and the same
            // timestamp can join again, since it begins at a start code.
            ALOGW("%s, payload:%u, func: %s, continuation without its start dropped, SEQ:%u", media(),
                  mPayloadId, __func__, info.seq);
            ++mDiscardFrames;
            packet->release();
            return flushIfOther(sameTime);
        }
        // Removes the two header bytes from the range, so that joining the parts gives an unbroken
        // bit stream.
        packet->set_range(packet->range_offset() + 2, len - 2);
        addPart(packet);
    } else if ((h & 0x06) != 0x04) {
        ALOGE("%s, payload:%u, func: %s, Error frames: header:0X%X", media(), mPayloadId, __func__, h);
        packet->release();
        return kAssemblyNoOutput;
    } else {
        // With RR and PLEN zero the header becomes the start code's two zero bytes.
        p[0] = uint8_t(h & ~0x04);
        // A start code is 16 zero bits and a 1; five more zero bits make it a picture start. So
        // 0x80 to 0x83 begin a picture, while 0x84 would be GOB number 1.
        const bool pictureStart = (p[2] & 0xfc) == 0x80;
        // The picture held never got its marker. It is passed on as it stands before the first
        // packet of the next one is added, or the two would be mixed.
        if (!mParts.empty() && (!sameTime || pictureStart))
            flushPicture();
        // Bit 9 of PTYPE is clear for an intra picture. The 22 start code bits, 8 bits of temporal
        // reference and 8 bits of PTYPE come before it, which makes it bit 38: mask 0x02 in byte
        // 4.
        if (pictureStart && (p[4] & 0x02) == 0) {
            __media_log_print(ANDROID_LOG_VERBOSE, LOG_TAG, "%s, payload:%u, func: %s, TS:%lld, SEQ:%u is an I frame value:0X%02X",
                              media(), mPayloadId, __func__, (long long)info.timestamp, info.seq, p[4]);
            packet->info().flag |= kMediaInfoKeyFrame;
        }
        if (mParts.empty() && !pictureStart) {
            // A segment whose picture start was lost.
            ++mDiscardFrames;
            packet->release();
            return kAssemblyNoOutput;
        }
        addPart(packet);
    }
    if ((mParts.back()->info().flag & kMediaInfoMarker) != 0)
        return flushPicture();
    return kAssemblyNoOutput;
}

// The caller has already released its packet, which is why it passes the comparison result and not
// the packet.
AssemblyStatus H263RTPDisAssembler::flushIfOther(bool sameTime)
{
    // A continuation of another picture ends the one being put together.
    if (!mParts.empty() && !sameTime)
        return flushPicture();
    return kAssemblyNoOutput;
}

// Takes ownership of the packet in either case. The limit bounds the memory one picture can tie
// up, since its packets stay held until the flush; beyond it, the parts gathered so far are
// dropped along with the packet.
void H263RTPDisAssembler::addPart(MediaBufferWrapper *packet)
{
    if (mPartsBytes + packet->range_length() > kMaxPictureBytes) {
        ALOGE("%s, payload:%u, func: %s, picture beyond %u bytes dropped", media(), mPayloadId, __func__,
              unsigned(kMaxPictureBytes));
        dropPicture();
        packet->release();
        return;
    }
    mPartsBytes += packet->range_length();
    mParts.push_back(packet);
}

// Releases the waiting parts and counts them as discarded, by packet and not by picture. The byte
// total is reset together with the list because flushPicture sizes its buffer from it.
void H263RTPDisAssembler::dropPicture()
{
    mDiscardFrames += uint32_t(mParts.size());
    for (MediaBufferWrapper *b : mParts)
        b->release();
    mParts.clear();
    mPartsBytes = 0;
}

// Hands the gathered parts to the jitter buffer as one picture, whether or not the marker came,
// and leaves mParts empty. A lone part is moved on without copying; several are joined in a new
// buffer, and if the pool cannot supply one the whole picture is dropped.
AssemblyStatus H263RTPDisAssembler::flushPicture()
{
    if (mParts.empty())
        return kAssemblyNoOutput;
    MediaBufferWrapper *picture = nullptr;
    if (mParts.size() == 1) {
        picture = mParts.front();
        mParts.clear();
        mPartsBytes = 0;
    } else {
        picture = mPool != nullptr ? mPool->acquire_buffer(mPartsBytes) : nullptr;
        if (picture == nullptr || picture->size() < mPartsBytes) {
            ALOGE("%s, payload:%u, func: %s, acquire_buffer failed, need len %u", media(), mPayloadId, __func__,
                  unsigned(mPartsBytes));
            if (picture != nullptr)
                picture->release();
            dropPicture();
            return kAssemblyNoOutput;
        }
        auto *d = static_cast<uint8_t *>(picture->data());
        size_t at = 0;
        // The buffer was sized from mPartsBytes, the sum of these same range lengths, so the
        // copies fill it exactly.
        for (MediaBufferWrapper *b : mParts) {
            memcpy(d + at, bytesOf(b), b->range_length());
            at += b->range_length();
        }
        picture->set_range(0, at);
        // Timestamp and key frame flag come from the first part, where the picture header is; the
        // marker has to be added from the last part, which carries it when the picture is
        // complete.
        picture->info() = mParts.front()->info();
        picture->info().flag |= mParts.back()->info().flag & kMediaInfoMarker;
        // The jitter buffer finds the next picture at the sequence number
        // after this one's.
        picture->info().seq = mParts.back()->info().seq;
        for (MediaBufferWrapper *b : mParts)
            b->release();
        mParts.clear();
        mPartsBytes = 0;
    }
    mFrames.push_back(picture);
    mJitterBuffer->queueFrame(mFrames);
    ++mSentFrames;
    return kAssemblyOk;
}

// An unfinished picture is released, not delivered, before the base class stops.
android::status_t H263RTPDisAssembler::stop()
{
    dropPicture();
    return RTPDisAssembler::stop();
}

}  // namespace velotra
