#define LOG_TAG "rxpayload"
#include <log/log.h>
#include <velotra/H264RTPAssembler.h>
#include <velotra/JitterBuffer.h>
#include <velotra/MediaLog.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace velotra {

namespace {

uint8_t *bytesOf(MediaBufferWrapper *b)
{
    return static_cast<uint8_t *>(b->data()) + b->range_offset();
}

void copyCvo(MediaInfo &to, const MediaInfo &from)
{
    to.isBackFacingCamera = from.isBackFacingCamera;
    to.isVideoFlipped = from.isVideoFlipped;
    to.videoOrientation = from.videoOrientation;
}

}  // namespace

H264RTPDisAssembler::H264RTPDisAssembler(uint32_t payloadId, MediaFormatType type,
                                         const MediaDescriptionRef &desc, const JitterBufferRef &jitter,
                                         const android::sp<android::AMessage> &notify)
    : RTPDisAssembler(payloadId, type, desc, jitter, notify)
{
}

H264RTPDisAssembler::~H264RTPDisAssembler() {}

android::status_t H264RTPDisAssembler::start()
{
    ALOGI("%s, payload:%u, %s ", media(), mPayloadId, __PRETTY_FUNCTION__);
    if (mStarted)
        return RTPDisAssembler::start();
    // What we receive is described by the receive table.
    FormatParameterRef fp = mMediaDesc != nullptr
                                ? mMediaDesc->get_format_parameter(true, mPayloadId, mFormatType)
                                : nullptr;
    if (fp != nullptr && fp->media_type != kMediaFormatH264)
        fp = nullptr;  // the payload type is bound to another codec
    auto *h264 = static_cast<VideoH264FormatParameter *>(fp.get());
    if (h264 == nullptr || mFormatType != kMediaFormatH264) {
        ALOGE("%s, payload:%u, %s  payload_id:%u, media_desc is NULL", media(), mPayloadId,
              __PRETTY_FUNCTION__, mPayloadId);
        return android::UNKNOWN_ERROR;
    }
    mFormatParameter = fp;
    mH264Params = h264->getParameter();
    mPacketizationMode = uint32_t(transformtoH264PacketizationMode(mH264Params));
    if (mJitterBuffer != nullptr)
        mJitterBuffer->registerCallback(H264RTPDisAssemblerCallbackFunction, this);
    return RTPDisAssembler::start();
}

MediaBufferWrapper *H264RTPDisAssembler::mallocMediaBuffer(size_t size)
{
    if (mPool == nullptr) {
        ALOGE("%s, payload:%u, func: %s , mPool is NULL", media(), mPayloadId, __func__);
        return nullptr;
    }
    MediaBufferWrapper *b = mPool->acquire_buffer(size);
    if (b == nullptr || b->size() < size) {
        ALOGE("%s, payload:%u, func: %s , acquire_buffer failed, size %u", media(), mPayloadId, __func__,
              unsigned(size));
        if (b != nullptr)
            b->release();
        return nullptr;
    }
    b->clearInfo();
    auto *d = static_cast<uint8_t *>(b->data());
    d[0] = 0;
    mNalStart = d;
    mWritePos = d + 1;
    return b;
}

void H264RTPDisAssembler::dropMalformed(MediaBufferWrapper *packet, const char *what)
{
    ALOGW("%s, payload:%u, func: %s, TS:%lld, SEQ:%u malformed packet dropped: %s", media(), mPayloadId,
          __func__, (long long)packet->info().timestamp, packet->info().seq, what);
    ++mMalformed;
    ++mDiscardFrames;
    noteDropped(packet->info().seq);
    packet->release();
}

void H264RTPDisAssembler::noteDropped(uint32_t seq)
{
    android::Mutex::Autolock l(mDroppedLock);
    mDropped[mDroppedCount++ % (sizeof mDropped / sizeof mDropped[0])] = seq;
}

bool H264RTPDisAssembler::wasDropped(uint32_t seq)
{
    android::Mutex::Autolock l(mDroppedLock);
    const uint32_t n = std::min<uint32_t>(mDroppedCount, sizeof mDropped / sizeof mDropped[0]);
    for (uint32_t i = 0; i < n; ++i)
        if (mDropped[i] == seq)
            return true;
    return false;
}

uint32_t H264RTPDisAssembler::nextInRun(uint32_t seq)
{
    uint32_t next = seq + 1;
    for (int k = 0; k < 8 && wasDropped(next); ++k)
        ++next;
    return next;
}

AssemblyStatus H264RTPDisAssembler::assembleFrame(MediaBufferWrapper **in)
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
    if (packet->range_length() == 0) {
        dropMalformed(packet, "empty payload");
        return kAssemblyNoOutput;
    }
    if ((bytesOf(packet)[0] & 0x1F) == 24)
        return STAPAProcess(packet);
    if (!prepareUnit(packet))
        return kAssemblyNoOutput;
    mFrames.push_back(packet);
    return queueUnits();
}

bool H264RTPDisAssembler::prepareUnit(MediaBufferWrapper *unit)
{
    const uint8_t *p = bytesOf(unit);
    const size_t len = unit->range_length();
    const uint32_t t = p[0] & 0x1F;
    MediaInfo &info = unit->info();
    switch (t) {
    case 28:
        if (len < 3) {
            dropMalformed(unit, "FU-A without fragment");
            return false;
        }
        if ((p[1] & 0x1F) == 5) {
            __media_log_print(ANDROID_LOG_VERBOSE, LOG_TAG,
                              "%s, payload:%u, func: %s, TS:%lld, SEQ:%u is an FU-A I frame value:0X%02X%02X",
                              media(), mPayloadId, __func__, (long long)info.timestamp, info.seq, p[0], p[1]);
            info.flag |= kMediaInfoKeyFrame;
        }
        break;
    case 0:
    case 24:
    case 25:
    case 26:
    case 27:
    case 29:
    case 30:
    case 31:
        ALOGW("%s, payload:%u, func: %s, TS:%lld, SEQ:%u Unknow frame type:%d", media(), mPayloadId, __func__,
              (long long)info.timestamp, info.seq, int(t));
        ++mDiscardFrames;
        noteDropped(info.seq);
        unit->release();
        return false;
    case 7:
    case 8:
        __media_log_print(ANDROID_LOG_VERBOSE, LOG_TAG,
                          "%s, payload:%u, func: %s, TS:%lld, SEQ:%u is an NAL SPS PPS frame type:0X%02X", media(),
                          mPayloadId, __func__, (long long)info.timestamp, info.seq, p[0]);
        info.flag |= kMediaInfoKeyFrame | kMediaInfoCodecConfig;
        break;
    case 5:
        __media_log_print(ANDROID_LOG_VERBOSE, LOG_TAG,
                          "%s, payload:%u, func: %s, TS:%lld, SEQ:%u is an NALU I frame value:0X%02X", media(),
                          mPayloadId, __func__, (long long)info.timestamp, info.seq, p[0]);
        info.flag |= kMediaInfoKeyFrame;
        break;
    default:
        break;
    }
    if (unit->range_offset() < kH264StartCodeLen) {
        dropMalformed(unit, "no room for the start code");
        return false;
    }
    unit->set_range(unit->range_offset() - kH264StartCodeLen, unit->range_length() + kH264StartCodeLen);
    uint8_t *q = bytesOf(unit);
    q[0] = q[1] = q[2] = 0;
    q[3] = 1;
    if (mWaitFirstIFrame && (info.flag & kMediaInfoKeyFrame)) {
        ALOGI("%s, func:%s, it is first I Frame.", media(), __func__);
        mWaitFirstIFrame = false;
    }
    return true;
}

AssemblyStatus H264RTPDisAssembler::queueUnits()
{
    if (mJitterBuffer == nullptr) {
        ALOGE("%s, payload:%u, %s JitterBuffer is NULL", media(), mPayloadId, __func__);
        mDiscardFrames += uint32_t(mFrames.size());
        releaseBufferVec(mFrames);
        return kAssemblyNoOutput;
    }
    mSentFrames += uint32_t(mFrames.size());
    mJitterBuffer->queueFrame(mFrames);
    return kAssemblyOk;
}

AssemblyStatus H264RTPDisAssembler::STAPAProcess(MediaBufferWrapper *packet)
{
    __media_log_print(ANDROID_LOG_VERBOSE, LOG_TAG, "%s, payload:%u, %s", media(), mPayloadId, __func__);
    const uint8_t *p = bytesOf(packet);
    const size_t len = packet->range_length();
    // Every unit must lie inside the payload; a packet that breaks this is
    // dropped whole.
    std::vector<std::pair<size_t, size_t>> &units = mStapUnits;
    units.clear();
    for (size_t at = 1; at < len;) {
        if (at + 2 > len) {
            dropMalformed(packet, "STAP-A cut in a size");
            return kAssemblyNoOutput;
        }
        const size_t size = size_t(p[at]) << 8 | p[at + 1];
        if (size == 0 || size > len - at - 2) {
            dropMalformed(packet, "STAP-A unit past the payload");
            return kAssemblyNoOutput;
        }
        units.emplace_back(at + 2, size);
        at += 2 + size;
    }
    if (units.empty()) {
        dropMalformed(packet, "STAP-A without units");
        return kAssemblyNoOutput;
    }
    // All units of the packet go to the jitter buffer together: they share
    // its sequence number.
    const MediaInfo info = packet->info();
    for (const auto &[off, size] : units) {
        __media_log_print(ANDROID_LOG_VERBOSE, LOG_TAG, "%s, payload:%u, %s,naul_size:%u", media(), mPayloadId,
                          __func__, unsigned(size));
        MediaBufferWrapper *unit = mPool != nullptr ? mPool->acquire_buffer(size + kH264StartCodeLen) : nullptr;
        if (unit == nullptr || unit->size() < size + kH264StartCodeLen) {
            if (unit != nullptr)
                unit->release();
            ALOGE("%s, payload:%u, %s, acquire_buffer failed, size %u", media(), mPayloadId, __func__,
                  unsigned(size + kH264StartCodeLen));
            ++mDiscardFrames;
            continue;
        }
        memcpy(static_cast<uint8_t *>(unit->data()) + kH264StartCodeLen, p + off, size);
        unit->set_range(kH264StartCodeLen, size);
        unit->info() = info;
        ++mReceivedFrames;
        if (prepareUnit(unit))
            mFrames.push_back(unit);
    }
    packet->release();
    return mFrames.empty() ? kAssemblyNoOutput : queueUnits();
}

AssemblyStatus H264RTPDisAssemblerCallbackFunction(MediaBufferVec &in, MediaBufferVec &out, void *user)
{
    if (user == nullptr) {
        ALOGE("%s error, user is NULL ptr.", __func__);
        return kAssemblyNoOutput;
    }
    return static_cast<H264RTPDisAssembler *>(user)->processFragmentedPayload(in, out);
}

void H264RTPDisAssembler::clearMediaBufferVec(MediaBufferVec &v)
{
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] == nullptr) {
            ALOGW("%s, payload:%u, %s, frame is NULL.", media(), mPayloadId, __func__);
            continue;
        }
        v[i]->release();
        ++mDiscardFrames;
    }
    v.clear();
}

AssemblyStatus H264RTPDisAssembler::processFragmentedPayload(MediaBufferVec &in, MediaBufferVec &out)
{
    if (in.size() < 2) {
        ALOGE("%s, payload:%u, func: %s , in vector has not enough data.", media(), mPayloadId, __func__);
        releaseBufferVec(in);
        return kAssemblyNoOutput;
    }
    if (!out.empty()) {
        ALOGE("%s, payload:%u, %s, output vector not empty", media(), mPayloadId, __func__);
        releaseBufferVec(in);
        return kAssemblyError;
    }
    size_t k = 0;
    while (k < in.size() && in[k] != nullptr && (in[k]->info().flag & kMediaInfoCodecConfig))
        ++k;
    if (k == 0)
        return fragmentProcess(in, out);
    for (size_t i = 0; i < k; ++i)
        out.push_back(in[i]);
    in.removeItemsAt(0, k);
    return in.empty() ? kAssemblyOk : fragmentProcess(in, out);
}

AssemblyStatus H264RTPDisAssembler::fragmentProcess(MediaBufferVec &in, MediaBufferVec &out)
{
    __media_log_print(ANDROID_LOG_VERBOSE, LOG_TAG, "%s, payload:%u, %s", media(), mPayloadId, __func__);
    // Kept across calls so that their storage is reused.
    MediaBufferVec &complete = mComplete, &set = mFuSet;
    complete.clear();
    set.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        MediaBufferWrapper *u = in[i];
        if (u == nullptr)
            continue;
        if (u->range_length() < 5) {
            ALOGW("%s, payload:%u, %s, Ignoring malformed FU buffer (size = %d).", media(), mPayloadId, __func__,
                  int(u->range_length()));
            ++mDiscardFrames;
            u->release();
            continue;
        }
        const uint8_t *p = bytesOf(u);
        const uint32_t t = p[4] & 0x1F;
        if (t >= 1 && t <= 23) {
            __media_log_print(ANDROID_LOG_VERBOSE, LOG_TAG, "%s, payload:%u, %s, package Codec NAL unit is %d",
                              media(), mPayloadId, __func__, int(t));
            complete.push_back(u);
            if (!set.empty())
                clearMediaBufferVec(set);
            continue;
        }
        __media_log_print(ANDROID_LOG_VERBOSE, LOG_TAG, "%s, payload:%u, %s, package FU NAL unit is %d", media(),
                          mPayloadId, __func__, int(t));
        const uint8_t h = u->range_length() > 5 ? p[5] : 0;
        // A fragment that cannot belong to the run being put together (a
        // NAL type outside 1-23, another indicator or type, a start right
        // after a middle fragment) is dropped on its own: one malformed
        // packet does not take the run's NAL unit with it.
        if ((h & 0x1F) < 1 || (h & 0x1F) > 23 || ((h & 0xC0) == 0xC0)) {
            ALOGW("Ignoring malformed FU buffer.");
            ++mMalformed;
            ++mDiscardFrames;
            noteDropped(u->info().seq);
            u->release();
            continue;
        }
        if (!set.empty()) {
            const MediaBufferWrapper *last = set[set.size() - 1];
            const uint8_t *q = bytesOf(const_cast<MediaBufferWrapper *>(last));
            const bool follows = u->info().seq == nextInRun(last->info().seq);
            const bool sameNal = p[4] == q[4] && (h & 0x1F) == (q[5] & 0x1F);
            if (follows && (!sameNal || (h & 0x80))) {
                ALOGW("%s, payload:%u, %s, a fragment of no run in the middle of one, SEQ:%u, dropped", media(),
                      mPayloadId, __func__, u->info().seq);
                ++mMalformed;
                ++mDiscardFrames;
                noteDropped(u->info().seq);
                u->release();
                continue;
            }
        }
        if (!set.empty() && (h & 0x40)) {
            set.push_back(u);
            FUFragmentProcess(set, complete);
        } else if (!set.empty() && (h & 0x80)) {
            ALOGW("%s, payload:%u, another set of FU:%u, discard privious FUs", media(), mPayloadId, u->info().seq);
            clearMediaBufferVec(set);
            set.push_back(u);
        } else if (!set.empty()) {
            set.push_back(u);
        } else if (!(h & 0x80)) {
            ALOGW("%s, payload:%u, Start bit not set on first buffer:%u", media(), mPayloadId, u->info().seq);
            ++mDiscardFrames;
            u->release();
        } else {
            set.push_back(u);
        }
    }
    in.clear();
    if (!set.empty()) {
        ALOGW("%s, payload:%u, the last set of FUs not Completely contained, discard it.", media(), mPayloadId);
        clearMediaBufferVec(set);
    }
    if (complete.empty()) {
        ALOGW("%s, payload:%u, all fragments have been discard.", media(), mPayloadId);
        return kAssemblyNoOutput;
    }
    return codecFragmentProcess(complete, out);
}

AssemblyStatus H264RTPDisAssembler::FUFragmentProcess(MediaBufferVec &set, MediaBufferVec &complete)
{
    __media_log_print(ANDROID_LOG_VERBOSE, LOG_TAG, "%s, payload:%u, %s", media(), mPayloadId, __func__);
    bool key = false, endSeen = false, haveCvo = false;
    MediaInfo cvo{};
    uint8_t indicator = 0, type = 0;
    uint32_t expect = 0, endSeq = 0;
    int64_t ts = 0;
    size_t total = 0, used = 0;
    AssemblyStatus drop = kAssemblyNoOutput;
    bool malformed = false;
    for (size_t i = 0; i < set.size() && !endSeen && !malformed; ++i) {
        MediaBufferWrapper *u = set[i];
        if (u == nullptr) {
            ALOGW("%s, payload:%u, %s, frame is NULL.", media(), mPayloadId, __func__);
            continue;
        }
        const size_t len = u->range_length();
        if (len < 6) {
            ALOGW("%s, payload:%u, %s, Ignoring malformed FU buffer (size = %d).", media(), mPayloadId, __func__,
                  int(len));
            break;
        }
        const uint8_t *p = bytesOf(u);
        const uint8_t h = p[5];
        if (u->info().flag & kMediaInfoKeyFrame)
            key = true;
        if (used == 0) {
            if (!(h & 0x80)) {
                ALOGW("%s, payload:%u, Start bit not set on first buffer:%u", media(), mPayloadId, u->info().seq);
                break;
            }
            if (h & 0x40) {
                ALOGW("Grrr. This isn't fragmented at all.");
                break;
            }
            if ((p[4] & 0x1F) != 28 || (h & 0x1F) < 1 || (h & 0x1F) > 23) {
                ALOGW("Ignoring malformed FU buffer.");
                malformed = true;
                break;
            }
            indicator = p[4];
            type = h & 0x1F;
            expect = nextInRun(u->info().seq);
            ts = u->info().timestamp;
            total = len - 6;
        } else {
            if (u->info().seq != expect) {
                ALOGW("%s, payload:%u, sequence not continuous, expected seqNo %u, got %u", media(), mPayloadId,
                      expect, u->info().seq);
                break;
            }
            if (p[4] != indicator || (h & 0x1F) != type || (h & 0x80)) {
                ALOGW("Ignoring malformed FU buffer.");
                malformed = true;
                break;
            }
            total += len - 6;
            expect = nextInRun(u->info().seq);
            if (h & 0x40) {
                if (u->info().flag & kMediaInfoCvoValid) {
                    haveCvo = true;
                    copyCvo(cvo, u->info());
                }
                endSeq = u->info().seq;
                endSeen = true;
            }
        }
        used = i + 1;
    }
    if (malformed)
        drop = kAssemblyError;
    MediaBufferWrapper *nal = endSeen ? mallocMediaBuffer(total + 5) : nullptr;
    if (endSeen && nal == nullptr)
        ALOGE("%s, payload:%u, func: %s, malloc buffer error, size:%zu", media(), mPayloadId, __func__, total + 5);
    if (nal == nullptr) {
        clearMediaBufferVec(set);
        return drop;
    }
    auto *d = static_cast<uint8_t *>(nal->data());
    d[0] = d[1] = d[2] = 0;
    d[3] = 1;
    d[4] = uint8_t((indicator & 0x60) | type);
    size_t w = 5;
    for (size_t i = 0; i < used; ++i) {
        MediaBufferWrapper *u = set[i];
        if (u == nullptr)
            continue;
        memcpy(d + w, bytesOf(u) + 6, u->range_length() - 6);
        w += u->range_length() - 6;
        u->release();
        set.editItemAt(i) = nullptr;
    }
    // Units after the end fragment (none when the caller cuts at E).
    for (size_t i = used; i < set.size(); ++i)
        if (set[i] != nullptr) {
            set[i]->release();
            ++mDiscardFrames;
        }
    set.clear();
    MediaInfo &info = nal->info();
    if (haveCvo) {
        info.flag |= kMediaInfoCvoValid;
        copyCvo(info, cvo);
    }
    if (key)
        info.flag |= kMediaInfoKeyFrame;
    info.timestamp = ts;
    info.seq = endSeq;
    nal->set_range(0, total + 5);
    complete.push_back(nal);
    return kAssemblyOk;
}

AssemblyStatus H264RTPDisAssembler::codecFragmentProcess(MediaBufferVec &complete, MediaBufferVec &out)
{
    __media_log_print(ANDROID_LOG_VERBOSE, LOG_TAG, "%s, payload:%u, %s", media(), mPayloadId, __func__);
    size_t total = 0;
    bool key = false, haveCvo = false;
    MediaInfo cvo{};
    int64_t ts = 0;
    uint32_t seq = 0;
    for (size_t i = 0; i < complete.size(); ++i) {
        MediaBufferWrapper *u = complete[i];
        total += u->range_length();
        ts = u->info().timestamp;
        seq = u->info().seq;
        if (u->info().flag & kMediaInfoCvoValid) {
            haveCvo = true;
            copyCvo(cvo, u->info());
        }
        ++mRecvNaluNum;
        if (u->info().flag & kMediaInfoKeyFrame)
            key = true;
    }
    MediaBufferWrapper *au = mPool != nullptr ? mPool->acquire_buffer(total) : nullptr;
    if (au == nullptr || au->size() < total) {
        if (au != nullptr)
            au->release();
        ALOGE("%s, payload:%u, func: %s, malloc codec frag buffer error, size:%zu", media(), mPayloadId, __func__,
              total);
        clearMediaBufferVec(complete);
        return kAssemblyNoOutput;
    }
    au->clearInfo();
    auto *d = static_cast<uint8_t *>(au->data());
    size_t w = 0;
    for (size_t i = 0; i < complete.size(); ++i) {
        memcpy(d + w, bytesOf(complete[i]), complete[i]->range_length());
        w += complete[i]->range_length();
        complete[i]->release();
    }
    complete.clear();
    MediaInfo &info = au->info();
    info.seq = seq;
    info.timestamp = ts;
    if (haveCvo) {
        info.flag |= kMediaInfoCvoValid;
        copyCvo(info, cvo);
    }
    if (key)
        info.flag |= kMediaInfoKeyFrame;
    au->set_range(0, total);
    out.push_back(au);
    return kAssemblyOk;
}

}  // namespace velotra
