// Packs AMR frames into RTP payloads on the sending side and unpacks them on the receiving side.
// The sender normalises each frame, numbers it and collects a packet's worth, either in mPending
// or, with redundancy on, in a ring of recent frames from which a window of old and new ones is
// sent. setConfig only stages new settings, and they take effect at the next packet boundary. The
// receiver hands each packet to its decapsulator and queues the resulting frames in the jitter
// buffer. Buffers are reference counted, and both assembleFrame methods take over the caller's
// reference. start() must succeed first, as it reads the negotiated parameters and creates the
// packing object.
#define LOG_TAG "txpayload"
#include <log/log.h>
#include <velotra/AMRRTPAssembler.h>
#include <velotra/JitterBuffer.h>
#include <velotra/MediaLog.h>

#include <media/stagefright/MetaData.h>

namespace velotra {

namespace {
constexpr uint32_t kKeyFpp = android::FOURCC('c', 'F', 'P', 'P');
constexpr uint32_t kKeyRedLevel = android::FOURCC('r', 'e', 'd', 'r');
constexpr uint32_t kKeyRedOffset = android::FOURCC('r', 'e', 'd', 'i');
// A packet can't span more frames than the history ring holds, or the oldest would be overwritten
// before being sent.
constexpr int32_t kMaxFpp = int32_t(kAmrHistoryFrames);

const uint8_t *frameBytes(MediaBufferWrapper *f)
{
    return static_cast<const uint8_t *>(f->data()) + f->range_offset();
}
}  // namespace

AMRRTPAssembler::AMRRTPAssembler(uint32_t payloadId, MediaFormatType type,
                                 const MediaDescriptionRef &desc,
                                 const android::sp<android::AMessage> &notify)
    : RTPAssembler(payloadId, type, desc, notify), mIsWb(type == kMediaFormatAMRWB)
{
    // Numbering starts one full ring up, so the window start in assembleRedundant, newest + 1
    // minus at most one ring, can't fall below zero in unsigned arithmetic.
    mAsSeq = kAmrHistoryFrames;
}

AMRRTPAssembler::~AMRRTPAssembler()
{
    if (mStarted)
        stop();
    releaseBufferVec(mPending);
    clearHistory();
}

// Each filled slot owns one reference; setting it to null keeps a later call from releasing it
// twice.
void AMRRTPAssembler::clearHistory()
{
    for (auto &h : mHistory) {
        if (h != nullptr)
            h->release();
        h = nullptr;
    }
}

android::status_t AMRRTPAssembler::start()
{
    ALOGI("%s, payload:%u, %s is wide band:%d", media(), mPayloadId, __PRETTY_FUNCTION__, mIsWb);
    if (mStarted)
        return RTPAssembler::start();
    // False selects the send table; the receiving class passes true.
    FormatParameterRef fp = mMediaDesc != nullptr
                                ? mMediaDesc->get_format_parameter(false, mPayloadId, mFormatType)
                                : nullptr;
    auto *amr = static_cast<AudioAMRFormatParameter *>(fp.get());
    if (amr == nullptr || (mFormatType != kMediaFormatAMR && mFormatType != kMediaFormatAMRWB)) {
        ALOGE("%s, payload:%u, %s  payload_id:%u, media_desc is NULL", media(), mPayloadId,
              __PRETTY_FUNCTION__, mPayloadId);
        return android::UNKNOWN_ERROR;
    }
    mFormatParameter = fp;
    mAmrParams = amr->getParameter();
    mOctetAlign = transformtoAMRPacketizationMode(mAmrParams) != 0;
    if (createAssemblerResource() != android::OK) {
        ALOGE("%s, payload:%u, %s  payload_id:%u, create resource failed", media(), mPayloadId,
              __PRETTY_FUNCTION__, mPayloadId);
        return android::UNKNOWN_ERROR;
    }
    return RTPAssembler::start();
}

// A pool and encapsulator that already exist are kept, so a restart doesn't put the frames per
// packet back to the negotiated ptime.
android::status_t AMRRTPAssembler::createAssemblerResource()
{
    ALOGI("%s, payload:%u, %s is wide band:%d", media(), mPayloadId, __PRETTY_FUNCTION__, mIsWb);
    if (mPool == nullptr && mMediaDesc != nullptr) {
        // The description is shared, so its pool is copied under its lock.
        android::Mutex::Autolock l(mMediaDesc->mLock);
        mPool = mMediaDesc->mPool;
    }
    if (mPool == nullptr) {
        ALOGE("%s, payload:%u, %s  payload_id:%u, failed to get media buffer pool", media(),
              mPayloadId, __PRETTY_FUNCTION__, mPayloadId);
        return android::UNKNOWN_ERROR;
    }
    if (mEncap == nullptr) {
        if (mCurFpp == 1) {
            // A frame lasts 20 ms: a ptime of 60 gives 3 frames per packet, and one below 20 gives
            // 0, which is raised to 1.
            mCurFpp = int32_t(mAmrParams.ptime / 20);
            if (mCurFpp < 1)
                mCurFpp = 1;
            if (mCurFpp > kMaxFpp)
                mCurFpp = kMaxFpp;
            mNewFpp = mCurFpp;
        }
        if (mOctetAlign)
            mEncap = new AmrOAPayloadEncap(mIsWb, mPool);
        else
            mEncap = new AmrBEPayloadEncap(mIsWb, mPool);
    }
    mFramesLeft = mCurFpp;
    ALOGI("%s, payload:%u, %s is curr_fpp: %d", media(), mPayloadId, __PRETTY_FUNCTION__, mCurFpp);
    return android::OK;
}

AssemblyStatus AMRRTPAssembler::assembleFrame(MediaBufferWrapper **in, MediaBufferWrapper **out)
{
    // On this error the input is left untouched, so the caller still owns it. Past this point the
    // frame belongs to this method on each path.
    if (in == nullptr || *in == nullptr || out == nullptr) {
        ALOGE("%s, payload:%u, %s ", media(), mPayloadId, __PRETTY_FUNCTION__);
        return kAssemblyError;
    }
    MediaBufferWrapper *frame = *in;
    *in = nullptr;
    *out = nullptr;
    if (!mStarted) {
        ALOGE("%s, payload:%u, %s  is not running ", media(), mPayloadId, __PRETTY_FUNCTION__);
        frame->release();
        return kAssemblyNoOutput;
    }
    ++mReceivedFrames;
    if (frame->range_length() == 0) {
        // Without room for even a header byte the buffer can't carry NO_DATA, so it is dropped.
        if (frame->size() == 0) {
            frame->release();
            ++mDiscardFrames;
            return kAssemblyNoOutput;
        }
        frame->set_range(0, 1);
        // 0x7C is the NO_DATA header: 0x7C >> 3 is 15. An empty frame thus still takes its place
        // in the timeline.
        static_cast<uint8_t *>(frame->data())[0] = 0x7C;
    }
    const uint8_t header = frameBytes(frame)[0];
    __media_log_print(ANDROID_LOG_INFO, LOG_TAG, "%s, payload:%u, %s Frame Len:%d, Frame Header:0X%X ",
                      media(), mPayloadId, __PRETTY_FUNCTION__, int(frame->range_length()), header);
    // The frame type sits in bits 3 to 6: header 0x3C gives type 7.
    const uint32_t ft = (header >> 3) & 0x0F;
    const uint8_t bytes = mEncap->frameBytes()[ft];
    AmrFormatType kind;
    if (ft == 15) {
        kind = kAmrFrameNoData;
    } else if (bytes != FTByte_Invalid && frame->range_length() >= 1u + bytes) {
        kind = kAmrFrameData;
    } else {
        // An unknown type, or a frame shorter than its type: sent as NO_DATA.
        ALOGW("%s, payload:%u, %s  Invalid amr format type", media(), mPayloadId,
              __PRETTY_FUNCTION__);
        uint8_t *p = static_cast<uint8_t *>(frame->data()) + frame->range_offset();
        p[0] = 0x7C;
        frame->set_range(frame->range_offset(), 1);
        frame->info().length = 1;
        kind = kAmrFrameNoData;
    }
    // NO_DATA is cut to its header because assembleRedundant recognises it by a length of at most
    // 1.
    if (kind == kAmrFrameNoData && frame->range_length() != 1) {
        frame->set_range(frame->range_offset(), 1);
        frame->info().length = 1;
    }
    // NO_DATA frames use up a number too, so the numbers keep following time.
    frame->info().asSeq = mAsSeq++;
    return assembleMore(kind, frame, out);
}

AssemblyStatus AMRRTPAssembler::assembleMore(AmrFormatType kind, MediaBufferWrapper *frame,
                                             MediaBufferWrapper **out)
{
    // Settings change only between packets; in the middle of one, the frames gathered so far were
    // counted against the old size.
    if (mFramesLeft == mCurFpp && mNeedSwitch) {
        mNeedSwitch = false;
        mCurFpp = mFramesLeft = mNewFpp;
        ALOGI("%s, payload:%u, func: %s , curr_fpp:%d", media(), mPayloadId, __func__, mCurFpp);
        ALOGI("%s, payload:%u, func: %s , old redundant%d, to new_red:%d", media(), mPayloadId,
              __func__, mCurRedundant, mNewRedundant);
        if (mCurRedundant && !mNewRedundant)
            clearHistory();
        mCurRedundant = mNewRedundant;
        mCurRedLevel = mNewRedLevel;
        // Adopted as asked, then reduced to fit. With a ring of 12, say, 3 frames per packet,
        // level 4 and offset 0 need 15 slots, so the level drops to 3, which needs exactly 12.
        mCurRedOffset = mNewRedOffset;
        // The window must stay inside the history ring, whatever order
        // the frames per packet and the redundancy were asked in.
        while (mCurRedLevel > 0 &&
               mCurFpp * (mCurRedLevel + 1) + mCurRedOffset > int32_t(kAmrHistoryFrames))
            --mCurRedLevel;
        if (mCurRedLevel <= 0) {
            mCurRedLevel = 0;
            mCurRedOffset = 0;
            if (mCurRedundant)
                clearHistory();
            mCurRedundant = false;
        }
    }
    // In this mode the ring owns the frame, replacing the one stored a full ring earlier. NO_DATA
    // is stored as well, and is sorted out when the window is built.
    if (mCurRedundant) {
        const uint32_t slot = frame->info().asSeq % kAmrHistoryFrames;
        if (mHistory[slot] != nullptr)
            mHistory[slot]->release();
        mHistory[slot] = frame;
        if (--mFramesLeft < 1) {
            mFramesLeft = mCurFpp;
            return assembleRedundant(frame->info().asSeq, out);
        }
        return kAssemblyNoOutput;
    }
    if (kind == kAmrFrameNoData) {
        // A packet never starts with NO_DATA: the frame is dropped and mFramesLeft stays as it
        // was, so the packet simply starts later.
        if (mFramesLeft == mCurFpp) {
            frame->release();
            ++mDiscardFrames;
            return kAssemblyNoOutput;
        }
        // Counts the NO_DATA run at the end of the packet; a data frame sets it back to 0. With 3
        // per packet, data, NO_DATA, NO_DATA gives 2, and data, NO_DATA, data gives 0.
        ++mTrailingNoData;
    } else {
        mTrailingNoData = 0;
    }
    mPending.push_back(frame);
    if (--mFramesLeft > 0)
        return kAssemblyNoOutput;
    // The counters are made ready for the next packet before encapsulation, so a failure there
    // doesn't disturb it.
    mFramesLeft = mCurFpp;
    const uint32_t trailing = mTrailingNoData;
    mTrailingNoData = 0;
    const AssemblyStatus st = mEncap->enCapFrames(mPending, uint8_t(trailing), out);
    if (st == kAssemblyOk) {
        ++mSentFrames;
        // Trailing NO_DATA frames count as discarded even when the packet goes out; on failure the
        // whole packet does.
        mDiscardFrames += trailing;
    } else {
        mDiscardFrames += uint32_t(mCurFpp);
    }
    return st;
}

// Sends what has been gathered without waiting for a full packet. The next frame then starts a new
// one.
AssemblyStatus AMRRTPAssembler::flush(MediaBufferWrapper **out)
{
    if (out != nullptr)
        *out = nullptr;
    // Redundancy sends whole windows only; a partial packet has none.
    if (out == nullptr || !mStarted || mCurRedundant || mPending.isEmpty() || mEncap == nullptr)
        return kAssemblyNoOutput;
    mFramesLeft = mCurFpp;
    const uint32_t trailing = mTrailingNoData;
    mTrailingNoData = 0;
    // Read before the call, since a partial packet holds fewer than mCurFpp frames and the vector
    // is handed over to the encapsulator.
    const uint32_t n = uint32_t(mPending.size());
    const AssemblyStatus st = mEncap->enCapFrames(mPending, uint8_t(trailing), out);
    if (st == kAssemblyOk) {
        ++mSentFrames;
        mDiscardFrames += trailing;
    } else {
        mDiscardFrames += n;
    }
    return st;
}

AssemblyStatus AMRRTPAssembler::assembleRedundant(uint32_t newest, MediaBufferWrapper **out)
{
    const uint32_t f = uint32_t(mCurFpp), r = uint32_t(mCurRedLevel), o = uint32_t(mCurRedOffset);
    // The window is f * r older frames, o placeholders, then f new ones. With f 2, r 1, o 1 and
    // newest 20, it starts at 16: frames 16 and 17, one empty frame in place of 18, then 19 and
    // 20.
    const uint32_t first = newest + 1 - f * (r + 1) - o;
    bool taken = false;
    uint32_t trailing = 0;
    auto takeRange = [&](uint32_t from, uint32_t count) {
        for (uint32_t idx = from; idx < from + count; ++idx) {
            MediaBufferWrapper *h = mHistory[idx % kAmrHistoryFrames];
            // The slot may still hold a frame from an earlier round of the ring, so its number has
            // to match exactly.
            const bool present = h != nullptr && h->info().asSeq == idx;
            // Missing frames are skipped, and so is NO_DATA until the first data frame has been
            // taken.
            if (!present || (!taken && h->range_length() <= 1))
                continue;
            taken = true;
            // The ring keeps its own reference because later packets may send this frame again;
            // the packet needs another.
            h->add_ref();
            mPending.push_back(h);
            trailing = h->range_length() < 2 ? trailing + 1 : 0;
        }
    };
    takeRange(first, f * r);
    // With no older frame taken there is nothing to keep at a distance, and placeholders would put
    // NO_DATA at the front.
    if (taken) {
        for (uint32_t k = 0; k < o; ++k) {
            MediaBufferWrapper *e = getEmptyFrame();
            if (e == nullptr) {
                // No room for the offset frames: this packet is dropped.
                releaseBufferVec(mPending);
                mDiscardFrames += f;
                return kAssemblyNoOutput;
            }
            mPending.push_back(e);
            ++trailing;
        }
    }
    takeRange(newest + 1 - f, f);
    // The whole window was silent or absent, so mPending is still empty and no packet is made.
    if (!taken)
        return kAssemblyNoOutput;
    const AssemblyStatus st = mEncap->enCapFrames(mPending, uint8_t(trailing), out);
    if (st == kAssemblyOk)
        ++mSentFrames;
    else
        mDiscardFrames += f;
    return st;
}

// Returns a one-byte NO_DATA frame whose reference passes to the caller, or null when the pool has
// none to give.
MediaBufferWrapper *AMRRTPAssembler::getEmptyFrame()
{
    MediaBufferWrapper *b = mPool != nullptr ? mPool->acquire_buffer(1) : nullptr;
    if (b == nullptr) {
        ALOGE("%s, payload:%u, func: %s , acquire_buffer failed ", media(), mPayloadId, __func__);
        return nullptr;
    }
    static_cast<uint8_t *>(b->data())[0] = 0x7C;
    b->info().length = 1;
    b->set_range(0, 1);
    return b;
}

// Writes only the staged values and mNeedSwitch; assembleMore makes them current. Keys that are
// absent keep what was staged before.
android::status_t AMRRTPAssembler::setConfig(android::MetaData *params)
{
    if (params == nullptr) {
        ALOGE("%s, payload:%u, func: %s , params is NULL", media(), mPayloadId, __func__);
        return android::BAD_VALUE;
    }
    int32_t v;
    if (params->findInt32(kKeyFpp, &v))
        mNewFpp = v;
    int32_t maxFpp = int32_t(mAmrParams.max_ptime / 20);
    if (maxFpp > kMaxFpp)
        maxFpp = kMaxFpp;
    // The upper limit is applied before the lower one, so a max_ptime below 20, which gives 0,
    // still ends at 1 frame.
    if (mNewFpp > maxFpp)
        mNewFpp = maxFpp;
    if (mNewFpp < 1)
        mNewFpp = 1;
    // Assigned rather than added to, so asking for the current size again cancels a size change
    // not yet applied; differences in redundancy set it again below.
    mNeedSwitch = mNewFpp != mCurFpp;
    ALOGI("%s, payload:%u, func: %s , new_fpp:%d  need_switch:%d", media(), mPayloadId, __func__,
          mNewFpp, mNeedSwitch);
    if (params->findInt32(kKeyRedLevel, &v)) {
        mNewRedLevel = v;
        // The offset is read only with a positive level, as it has no meaning without redundant
        // frames.
        if (v > 0) {
            if (params->findInt32(kKeyRedOffset, &v))
                mNewRedOffset = v;
            clipRedundantParams();
        }
    }
    if (mNewRedLevel < 0)
        mNewRedLevel = 0;
    if (mNewRedOffset < 0)
        mNewRedOffset = 0;
    mNewRedundant = mNewRedLevel > 0;
    if (mCurRedundant != mNewRedundant || mCurRedLevel != mNewRedLevel ||
        mCurRedOffset != mNewRedOffset)
        mNeedSwitch = true;
    ALOGI("%s, payload:%u, func: %s , need_switch:%d, new_red:%d", media(), mPayloadId, __func__,
          mNeedSwitch, mNewRedLevel > 0 ? 1 : 0);
    return android::OK;
}

// Lowers the level until the window fits both negotiated limits, in units of 20 ms frames. With 2
// frames per packet, level 3, offset 0, max_ptime 120 and max_red 80, the limits are 6 and 4:
// level 3 needs 8 and 6, level 2 needs 6 and 4, so 2 remains. The offset itself is never
// shortened, so one that is too long ends redundancy altogether.
void AMRRTPAssembler::clipRedundantParams()
{
    if (!mAmrParams.support_redundant || mAmrParams.max_red == 0) {
        mNewRedLevel = 0;
        mNewRedOffset = 0;
    }
    if (mNewRedOffset < 0)
        mNewRedOffset = 0;
    const int64_t f = mNewFpp;
    const int64_t maxPtime = mAmrParams.max_ptime / 20, maxRed = mAmrParams.max_red / 20;
    while (mNewRedLevel > 0 && (f * (mNewRedLevel + 1) + mNewRedOffset > maxPtime ||
                                f * mNewRedLevel + mNewRedOffset > maxRed))
        --mNewRedLevel;
    if (mNewRedLevel <= 0) {
        mNewRedLevel = 0;
        mNewRedOffset = 0;
    }
}

// Drops the gathered frames but keeps the current packet size, staged settings and mAsSeq, so
// numbering goes on without a restart.
void AMRRTPAssembler::reset()
{
    ALOGI("%s, payload:%u, %s is wide band:%d", media(), mPayloadId, __PRETTY_FUNCTION__, mIsWb);
    if (mEncap != nullptr)
        mEncap->reset();
    mFramesLeft = mCurFpp;
    mTrailingNoData = 0;
    releaseBufferVec(mPending);
    clearHistory();
}

#undef LOG_TAG
// The macro is expanded where it is used, so log lines above keep the sender's tag and those below
// get this one.
#define LOG_TAG "rxpayload"

AMRRTPDisAssembler::AMRRTPDisAssembler(uint32_t payloadId, MediaFormatType type,
                                       const MediaDescriptionRef &desc,
                                       const JitterBufferRef &jitter,
                                       const android::sp<android::AMessage> &notify)
    : RTPDisAssembler(payloadId, type, desc, jitter, notify), mIsWb(type == kMediaFormatAMRWB)
{
}

AMRRTPDisAssembler::~AMRRTPDisAssembler()
{
    if (mStarted)
        stop();
}

android::status_t AMRRTPDisAssembler::start()
{
    ALOGI("%s, payload:%u, %s is wide band:%d", media(), mPayloadId, __PRETTY_FUNCTION__, mIsWb);
    if (mStarted)
        return RTPDisAssembler::start();
    // What the peer sends is described by the receive table.
    FormatParameterRef fp = mMediaDesc != nullptr
                                ? mMediaDesc->get_format_parameter(true, mPayloadId, mFormatType)
                                : nullptr;
    auto *amr = static_cast<AudioAMRFormatParameter *>(fp.get());
    if (amr == nullptr || (mFormatType != kMediaFormatAMR && mFormatType != kMediaFormatAMRWB)) {
        ALOGE("%s, payload:%u, %s  payload_id:%u, media_desc is NULL", media(), mPayloadId,
              __PRETTY_FUNCTION__, mPayloadId);
        return android::UNKNOWN_ERROR;
    }
    mFormatParameter = fp;
    mAmrParams = amr->getParameter();
    mOctetAlign = transformtoAMRPacketizationMode(mAmrParams) != 0;
    if (createAssemblerResource() != android::OK) {
        ALOGE("%s, payload:%u, %s  payload_id:%u, create resource failed", media(), mPayloadId,
              __PRETTY_FUNCTION__, mPayloadId);
        return android::UNKNOWN_ERROR;
    }
    // Reserved once here, so the vector needn't grow while packets of up to that many entries
    // arrive.
    mFrames.setCapacity(kAmrMaxTocEntries);
    return RTPDisAssembler::start();
}

android::status_t AMRRTPDisAssembler::createAssemblerResource()
{
    ALOGI("%s, payload:%u, %s payload_id:%u, is wide band:%d", media(), mPayloadId,
          __PRETTY_FUNCTION__, mPayloadId, mIsWb);
    if (mPool == nullptr && mMediaDesc != nullptr) {
        android::Mutex::Autolock l(mMediaDesc->mLock);
        mPool = mMediaDesc->mPool;
    }
    if (mPool == nullptr) {
        ALOGE("%s, payload:%u, %s  payload_id:%u, failed to get media buffer pool", media(),
              mPayloadId, __PRETTY_FUNCTION__, mPayloadId);
        return android::UNKNOWN_ERROR;
    }
    // The receive side's own octet-align setting picks the parser, which may differ from what the
    // sender of the same call uses.
    if (mDecap == nullptr) {
        if (mOctetAlign)
            mDecap = new AmrOAPayloadDecap(mPool, mIsWb);
        else
            mDecap = new AmrBEPayloadDecap(mPool, mIsWb);
    }
    return android::OK;
}

AssemblyStatus AMRRTPDisAssembler::assembleFrame(MediaBufferWrapper **in)
{
    if (in == nullptr || *in == nullptr) {
        ALOGE("%s, payload:%u, %s payload_id:%u, NULL Pointer ", media(), mPayloadId,
              __PRETTY_FUNCTION__, mPayloadId);
        return kAssemblyError;
    }
    // From here the packet's reference is held here, and each early return releases it.
    MediaBufferWrapper *packet = *in;
    *in = nullptr;
    if (!mStarted) {
        ALOGE("%s, payload:%u, %s payload_id:%u,  is not running ", media(), mPayloadId,
              __PRETTY_FUNCTION__, mPayloadId);
        packet->release();
        return kAssemblyNoOutput;
    }
    // A packet of another payload type is dropped before mReceivedFrames is raised, so it shows in
    // neither counter.
    if (packet->info().payloadType != mPayloadId) {
        ALOGW("%s, payload:%u, %s  Invalid payload type:%u  payload_id:%u", media(), mPayloadId,
              __PRETTY_FUNCTION__, packet->info().payloadType, mPayloadId);
        packet->release();
        return kAssemblyNoOutput;
    }
    ++mReceivedFrames;
    if (mDecap == nullptr) {
        ALOGE("%s, payload:%u, %s  payload_id:%u, De Cap is NULL", media(), mPayloadId,
              __PRETTY_FUNCTION__, mPayloadId);
        packet->release();
        return kAssemblyNoOutput;
    }
    // Starts from the last value, so a packet that leaves cmr unwritten doesn't lose the earlier
    // request.
    uint8_t cmr = mLastCMR;
    // The packet goes to the decapsulator with its reference; no path below releases it.
    AssemblyStatus st = mDecap->DecapFrame(packet, mFrames, &cmr);
    mLastCMR = cmr;
    if (st == kAssemblyOk) {
        if (mJitterBuffer != nullptr) {
            mJitterBuffer->queueFrame(mFrames);
            releaseBufferVec(mFrames);  // the buffer leaves it empty; be safe
            ++mSentFrames;
            return kAssemblyOk;
        }
        ALOGE("%s, payload:%u, %s  payload_id:%u, JitterBuffer is NULL", media(), mPayloadId,
              __PRETTY_FUNCTION__, mPayloadId);
    }
    // Reached when unpacking gave no frames to queue, or when there is no jitter buffer to take
    // them. In the second case st is still kAssemblyOk, so it is turned into an error for the
    // caller.
    ++mDiscardFrames;
    releaseBufferVec(mFrames);
    return st == kAssemblyOk ? kAssemblyError : st;
}

}  // namespace velotra
