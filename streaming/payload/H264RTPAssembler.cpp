#define LOG_TAG "txpayload"
#include <log/log.h>
#include <velotra/H264RTPAssembler.h>
#include <velotra/MediaLog.h>
#include <velotra/MediaManager.h>

#include <cstring>

namespace velotra {

namespace {

const uint8_t *bytesOf(MediaBufferWrapper *b)
{
    return static_cast<const uint8_t *>(b->data()) + b->range_offset();
}

void releaseAll(MediaBufferVec &in, MediaBufferVec &out)
{
    releaseBufferVec(in);
    releaseBufferVec(out);
}

}  // namespace

uint8_t h264NriForType(uint32_t type)
{
    switch (type) {
    case 1:
    case 2:
        return 2;
    case 3:
    case 4:
        return 1;
    case 5:
    case 7:
    case 8:  // a picture parameter set needs a nonzero NRI: the highest, like the SPS
        return 3;
    default:
        return 0;
    }
}

uint8_t rewriteNalHeader(uint8_t header)
{
    const uint32_t type = header & 0x1F;
    // A slice the encoder marked non-reference stays so: a nonzero NRI
    // would make the decoder read reference marking the slice lacks.
    if (type >= 1 && type <= 4 && (header & 0x60) == 0)
        return uint8_t(type);
    return uint8_t(type | (h264NriForType(type) << 5));
}

H264RTPAssembler::H264RTPAssembler(uint32_t payloadId, MediaFormatType type,
                                   const MediaDescriptionRef &desc,
                                   const android::sp<android::AMessage> &notify)
    : RTPAssembler(payloadId, type, desc, notify)
{
}

H264RTPAssembler::~H264RTPAssembler()
{
    if (mSPS != nullptr)
        mSPS->release();
    if (mPPS != nullptr)
        mPPS->release();
}

android::status_t H264RTPAssembler::start()
{
    ALOGI("%s, payload:%u, %s ", media(), mPayloadId, __PRETTY_FUNCTION__);
    if (mStarted)
        return RTPAssembler::start();
    FormatParameterRef fp = mMediaDesc != nullptr
                                ? mMediaDesc->get_format_parameter(false, mPayloadId, mFormatType)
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
    mStapEnabled = mPacketizationMode == 1 &&
                   SingletonT<MediaManager>::getInstance()->GetMediaConfig(kConfigStapA) != 0;
    ALOGI("%s, payload:%u, is enable STAP-A: %d", media(), mPayloadId, mStapEnabled);
    mFuEnabled = mPacketizationMode == 1;
    return RTPAssembler::start();
}

void H264RTPAssembler::reset()
{
    ALOGI("%s, payload:%u, %s ", media(), mPayloadId, __PRETTY_FUNCTION__);
}

MediaBufferWrapper *H264RTPAssembler::mallocMediaBuffer(size_t payloadSize)
{
    const size_t need = payloadSize + kH264RtpHeaderRoom + 1;
    MediaBufferWrapper *b = mPool != nullptr ? mPool->acquire_buffer(need) : nullptr;
    if (b == nullptr || b->size() < need) {
        ALOGE("%s, payload:%u, func: %s , acquire_buffer failed, need len %u", media(), mPayloadId,
              __func__, unsigned(need));
        if (b != nullptr)
            b->release();
        return nullptr;
    }
    auto *d = static_cast<uint8_t *>(b->data());
    memset(d, 0, kH264RtpHeaderRoom + 1);
    b->set_range(0, kH264RtpHeaderRoom);
    b->clearInfo();
    mPayloadStart = d + kH264RtpHeaderRoom;
    mWritePos = mPayloadStart + 1;
    return b;
}

size_t H264RTPAssembler::getFirstNaluSize(const uint8_t *p, size_t len)
{
    if (len <= 7) {
        ALOGE("%s, payload:%u, %s, data len is smaller, data len is %d", media(), mPayloadId,
              __func__, int(len));
        return len;
    }
    for (size_t i = 4; i + 4 <= len; ++i)
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 0 && p[i + 3] == 1)
            return i;
    return len;
}

void H264RTPAssembler::finishPacket(MediaBufferWrapper *b, size_t payloadLen, int64_t ts, uint32_t flag)
{
    b->set_range(0, kH264RtpHeaderRoom + payloadLen);
    MediaInfo &info = b->info();
    info.timestamp = ts;
    info.length = uint32_t(payloadLen);
    info.flag |= flag;
    info.asSeq = mAsSeq;
}

MediaBufferWrapper *H264RTPAssembler::holdParameterSet(const uint8_t *nal, size_t n, uint8_t hdr, int64_t ts)
{
    // The unit without start code: the rewritten header, then its body.
    MediaBufferWrapper *b = mPool->acquire_buffer(n - 4);
    if (b == nullptr || b->size() < n - 4) {
        if (b != nullptr)
            b->release();
        return nullptr;
    }
    auto *d = static_cast<uint8_t *>(b->data());
    d[0] = hdr;
    memcpy(d + 1, nal + 5, n - 5);
    b->set_range(0, n - 4);
    b->clearInfo();
    b->info().timestamp = ts;
    return b;
}

AssemblyStatus H264RTPAssembler::assembleSTAPA(MediaBufferVec &out)
{
    __media_log_print(ANDROID_LOG_VERBOSE, LOG_TAG, "%s, payload:%u, %s", media(), mPayloadId, __func__);
    const size_t sps = mSPS->range_length(), pps = mPPS->range_length();
    MediaBufferWrapper *b = mallocMediaBuffer(sps + pps + 4);
    if (b == nullptr) {
        // Both parameter sets are lost with the packet.
        mSPS->release();
        mPPS->release();
        mSPS = mPPS = nullptr;
        ++mDiscardFrames;
        return kAssemblyNoOutput;
    }
    mPayloadStart[0] = 24;
    uint8_t *w = mWritePos;
    w[0] = uint8_t(sps >> 8);
    w[1] = uint8_t(sps);
    memcpy(w + 2, bytesOf(mSPS), sps);
    w += 2 + sps;
    w[0] = uint8_t(pps >> 8);
    w[1] = uint8_t(pps);
    memcpy(w + 2, bytesOf(mPPS), pps);
    mSPS->release();
    mSPS = nullptr;
    finishPacket(b, sps + pps + 5, mPPS->info().timestamp, kMediaInfoMarker);
    ++mAsSeq;
    ++mSentFrames;
    mPPS->release();
    mPPS = nullptr;
    out.push_back(b);
    return kAssemblyOk;
}

AssemblyStatus H264RTPAssembler::assembleFrames(MediaBufferVec &in, MediaBufferVec &out)
{
    if (!mStarted) {
        ALOGE("%s, payload:%u, %s  is not running ", media(), mPayloadId, __PRETTY_FUNCTION__);
        releaseAll(in, out);
        return kAssemblyNoOutput;
    }
    if (in.empty() || !out.empty()) {
        ALOGE("%s, payload:%u, %s, parameter error.", media(), mPayloadId, __PRETTY_FUNCTION__);
        releaseAll(in, out);
        return kAssemblyError;
    }
    for (size_t f = 0; f < in.size(); ++f) {
        MediaBufferWrapper *frame = in[f];
        in.editItemAt(f) = nullptr;
        if (frame == nullptr) {
            ALOGW("%s, payload:%u, %s, frame is NULL.", media(), mPayloadId, __func__);
            continue;
        }
        const size_t len = frame->range_length();
        if (len == 0) {
            frame->release();
            ALOGW("%s, payload:%u, func: %s, size is 0", media(), mPayloadId, __func__);
            continue;
        }
        if (len <= kH264StartCodeLen) {
            // The encoder broke its contract: drop the frame, keep serving.
            ALOGE("%s, payload:%u, %s, frame of %u bytes has no NAL unit, dropped", media(), mPayloadId,
                  __func__, unsigned(len));
            frame->release();
            ++mDiscardFrames;
            continue;
        }
        const uint8_t *p = bytesOf(frame);
        const int64_t ts = frame->info().timestamp;
        __media_log_print(ANDROID_LOG_VERBOSE, LOG_TAG, "%s, payload:%u, %s Frame Len:%u, Frame Header:0X%X ",
                          media(), mPayloadId, __func__, unsigned(len), p[4]);
        ++mReceivedFrames;
        ++mSentFrames;
        if ((p[4] & 0x1F) == 5)
            ++mIFrameSend;
        size_t remaining = len;
        while (remaining > 0) {
            ++mSendNaluNum;
            size_t n = getFirstNaluSize(p, remaining);
            if (n <= kH264StartCodeLen) {
                // A start code with nothing after it ends the frame.
                break;
            }
            const uint32_t type = p[4] & 0x1F;
            const uint8_t hdr = rewriteNalHeader(p[4]);
            const uint32_t flag = (type == 7 || type == 8) ? uint32_t(kMediaInfoCodecConfig)
                                  : type == 5                ? uint32_t(kMediaInfoKeyFrame)
                                                             : 0u;
            if (mStapEnabled && (type == 7 || type == 8)) {
                __media_log_print(ANDROID_LOG_VERBOSE, LOG_TAG, "use STAP-A to send SPS and PPS.");
                const bool order_ok = type == 7 ? (mSPS == nullptr && mPPS == nullptr)
                                                : (mSPS != nullptr && mPPS == nullptr);
                if (!order_ok) {
                    // A lone PPS or a second SPS: drop the unit, not the service.
                    ALOGE("%s, payload:%u, %s, parameter set type %u out of order, dropped", media(),
                          mPayloadId, __func__, type);
                } else {
                    MediaBufferWrapper *held = holdParameterSet(p, n, hdr, ts);
                    if (held == nullptr) {
                        ALOGE("%s, payload:%u, func: %s, failed, len:%u", media(), mPayloadId, __func__,
                              unsigned(remaining));
                        if (mSPS != nullptr)
                            mSPS->release();
                        mSPS = nullptr;
                        ++mDiscardFrames;
                    } else if (type == 7) {
                        mSPS = held;
                    } else {
                        mPPS = held;
                        assembleSTAPA(out);
                    }
                }
            } else if (mFuEnabled && n > kH264MaxWholeNalu) {
                const uint8_t indicator = uint8_t((hdr & 0xE0) | 28);
                bool first = true;
                for (size_t pos = 5; pos < n;) {
                    size_t chunk = n - pos;
                    bool last = true;
                    if (chunk > kH264FuFragment) {
                        chunk = kH264FuFragment;
                        last = false;
                    }
                    MediaBufferWrapper *b = mallocMediaBuffer(chunk + 1);
                    if (b == nullptr) {
                        ALOGE("%s, payload:%u, func: %s, malloc, size:%u", media(), mPayloadId, __func__,
                              unsigned(chunk));
                        ++mDiscardFrames;
                        frame->release();
                        releaseAll(in, out);
                        return kAssemblyNoOutput;
                    }
                    mPayloadStart[0] = indicator;
                    mPayloadStart[1] = uint8_t((first ? 0x80 : 0) | (last ? 0x40 : 0) | type);
                    if (first)
                        ++mAsSeq;
                    memcpy(mPayloadStart + 2, p + pos, chunk);
                    finishPacket(b, chunk + 2, ts, flag | (last ? uint32_t(kMediaInfoMarker) : 0u));
                    ++mSentFrames;
                    out.push_back(b);
                    pos += chunk;
                    first = false;
                }
            } else {
                MediaBufferWrapper *b = mallocMediaBuffer(n - 4);
                if (b == nullptr) {
                    ALOGE("%s, payload:%u, func: %s, failed, len:%u", media(), mPayloadId, __func__,
                          unsigned(remaining));
                    ++mDiscardFrames;
                    frame->release();
                    releaseAll(in, out);
                    return kAssemblyNoOutput;
                }
                mPayloadStart[0] = hdr;
                memcpy(mWritePos, p + 5, n - 5);
                finishPacket(b, n - 4, ts, flag | kMediaInfoMarker);
                ++mAsSeq;
                out.push_back(b);
            }
            p += n;
            remaining -= n;
        }
        frame->release();
    }
    in.clear();
    return kAssemblyOk;
}

AssemblyStatus H264RTPAssembler::assembleFrame(MediaBufferWrapper **in, MediaBufferWrapper **out)
{
    if (in == nullptr || *in == nullptr || out == nullptr) {
        ALOGE("%s, payload:%u, %s ", media(), mPayloadId, __PRETTY_FUNCTION__);
        return kAssemblyError;
    }
    MediaBufferWrapper *unit = *in;
    *in = nullptr;
    *out = nullptr;
    if (!mStarted) {
        ALOGE("%s, payload:%u, %s  is not running ", media(), mPayloadId, __PRETTY_FUNCTION__);
        unit->release();
        return kAssemblyNoOutput;
    }
    const size_t len = unit->range_length();
    const uint8_t *p = bytesOf(unit);
    __media_log_print(ANDROID_LOG_VERBOSE, LOG_TAG, "%s, payload:%u, %s Frame Len:%u, Frame Header:0X%X ",
                      media(), mPayloadId, __func__, unsigned(len), len ? p[0] : 0);
    ++mReceivedFrames;
    if (len <= 1) {
        unit->release();
        ALOGE("%s, payload:%u, func: %s, failed frag Size:%u", media(), mPayloadId, __func__, 0u);
        ++mDiscardFrames;
        return kAssemblyNoOutput;
    }
    MediaBufferWrapper *b = mallocMediaBuffer(len - 1);
    if (b == nullptr) {
        unit->release();
        ALOGE("%s, payload:%u, func: %s, failed frag Size:%u", media(), mPayloadId, __func__,
              unsigned(len - 1));
        ++mDiscardFrames;
        return kAssemblyNoOutput;
    }
    mPayloadStart[0] = rewriteNalHeader(p[0]);
    memcpy(mWritePos, p + 1, len - 1);
    finishPacket(b, len, unit->info().timestamp, kMediaInfoMarker);
    ++mAsSeq;
    *out = b;
    unit->release();
    ++mSentFrames;
    return kAssemblyOk;
}

}  // namespace velotra
