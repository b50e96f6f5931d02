// Gives the RTP packing and unpacking sides their common base: a running flag, a buffer pool
// fetched from the media description, and counters written to the log. start() must succeed before
// a side counts as running, and it fails while no pool can be had. The packing side calls reset()
// whenever it pauses or stops, while the unpacking side keeps its collected frames until the next
// start or its destruction.
#define LOG_TAG "txpayload"
#include <log/log.h>
#include <velotra/JitterBuffer.h>
#include <velotra/RTPAssembler.h>

namespace velotra {

namespace {
// Runs inside both constructors' initialiser lists, so a null description has to be accepted here;
// it counts as not audio.
bool descIsAudio(const MediaDescriptionRef &desc)
{
    if (desc == nullptr)
        return false;
    android::Mutex::Autolock l(desc->mLock);
    return desc->mIsAudio;
}

// The reference is copied while the description's lock is held, and null stands for both no
// description and no pool.
MediaBufferPoolRef descPool(const MediaDescriptionRef &desc)
{
    if (desc == nullptr)
        return nullptr;
    android::Mutex::Autolock l(desc->mLock);
    return desc->mPool;
}
}  // namespace

RTPAssembler::RTPAssembler(uint32_t payloadId, MediaFormatType type,
                           const MediaDescriptionRef &desc,
                           const android::sp<android::AMessage> &notify)
    : mPayloadId(payloadId), mFormatType(type), mMediaDesc(desc), mNotify(notify),
      mIsAudio(descIsAudio(desc))
{
}

RTPAssembler::~RTPAssembler() {}

void RTPAssembler::logStats(const char *func)
{
    ALOGI("%s, payload:%u, %s  received_frames:%u, send_frames:%u, discard_frame:%u,send nalu "
          "num:%u, mIFrameSend:%u.",
          media(), mPayloadId, func, mReceivedFrames, mSentFrames, mDiscardFrames, mSendNaluNum,
          mIFrameSend);
}

android::status_t RTPAssembler::start()
{
    if (mStarted) {
        ALOGW("%s, payload:%u, %s  payload_id:%u, is already running", media(), mPayloadId,
              __PRETTY_FUNCTION__, mPayloadId);
        return android::OK;
    }
    // The pool is looked up once and then kept across stop and start. If the lookup fails,
    // mStarted stays false, so start() can be tried again later.
    if (mPool == nullptr)
        mPool = descPool(mMediaDesc);
    if (mPool == nullptr) {
        ALOGE("%s, payload:%u, %s  payload_id:%u, failed to get media buffer pool", media(),
              mPayloadId, __PRETTY_FUNCTION__, mPayloadId);
        return android::UNKNOWN_ERROR;
    }
    mStarted = true;
    return android::OK;
}

android::status_t RTPAssembler::pause()
{
    if (!mStarted) {
        ALOGW("%s, payload:%u, %s  payload_id:%u, is not running", media(), mPayloadId,
              __PRETTY_FUNCTION__, mPayloadId);
        return android::OK;
    }
    mStarted = false;
    reset();
    logStats(__PRETTY_FUNCTION__);
    return android::OK;
}

android::status_t RTPAssembler::stop()
{
    // Unlike pause(), this does not look at the running flag first, so a stop without a start also
    // resets and logs.
    mStarted = false;
    reset();
    logStats(__PRETTY_FUNCTION__);
    return android::OK;
}

AssemblyStatus RTPAssembler::assembleFrames(MediaBufferVec &in, MediaBufferVec &)
{
    ALOGE("%s, payload:%u, %s  can not be here !!! payload_id:%u, type:%d", media(), mPayloadId,
          __PRETTY_FUNCTION__, mPayloadId, int(mFormatType));
    // The input frames are given back even though nothing is built from them; otherwise the
    // caller's buffers would stay taken.
    releaseBufferVec(in);
    return kAssemblyNoOutput;
}

android::status_t RTPAssembler::setConfig(android::MetaData *)
{
    ALOGE("%s, payload:%u, %s  can not be here !!! payload_id:%u, type:%d", media(), mPayloadId,
          __PRETTY_FUNCTION__, mPayloadId, int(mFormatType));
    return android::UNKNOWN_ERROR;
}

#undef LOG_TAG
// The log macros pick up LOG_TAG where they are used, so everything below logs under the receive
// tag.
#define LOG_TAG "rxpayload"

RTPDisAssembler::RTPDisAssembler(uint32_t payloadId, MediaFormatType type,
                                 const MediaDescriptionRef &desc, const JitterBufferRef &jitter,
                                 const android::sp<android::AMessage> &notify)
    : mPayloadId(payloadId), mFormatType(type), mMediaDesc(desc), mJitterBuffer(jitter),
      mNotify(notify), mIsAudio(descIsAudio(desc))
{
}

RTPDisAssembler::~RTPDisAssembler() { releaseBufferVec(mFrames); }

void RTPDisAssembler::logStats(const char *func)
{
    ALOGI("%s, payload:%u, %s  received_frames:%u, send_frames:%u, discard_frame:%u,recv_nalu_num:%u",
          media(), mPayloadId, func, mReceivedFrames, mSentFrames, mDiscardFrames, mRecvNaluNum);
}

android::status_t RTPDisAssembler::start()
{
    if (mStarted) {
        ALOGW("%s, payload:%u, %s  payload_id:%u, is already running", media(), mPayloadId,
              __PRETTY_FUNCTION__, mPayloadId);
        return android::OK;
    }
    if (mPool == nullptr)
        mPool = descPool(mMediaDesc);
    if (mPool == nullptr) {
        ALOGE("%s, payload:%u, %s  payload_id:%u, failed to get media buffer pool", media(),
              mPayloadId, __PRETTY_FUNCTION__, mPayloadId);
        return android::UNKNOWN_ERROR;
    }
    // Neither pause() nor stop() empties mFrames, so leftovers go here, before new packets could
    // be joined to them. A start() while already running returns earlier and keeps them.
    releaseBufferVec(mFrames);
    mStarted = true;
    return android::OK;
}

android::status_t RTPDisAssembler::pause()
{
    if (!mStarted) {
        ALOGW("%s, payload:%u, %s  payload_id:%u, is not running", media(), mPayloadId,
              __PRETTY_FUNCTION__, mPayloadId);
        return android::OK;
    }
    mStarted = false;
    logStats(__PRETTY_FUNCTION__);
    return android::OK;
}

android::status_t RTPDisAssembler::stop()
{
    mStarted = false;
    logStats(__PRETTY_FUNCTION__);
    return android::OK;
}

}  // namespace velotra
