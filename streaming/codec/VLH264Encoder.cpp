#include <log/log.h>
#include <media/stagefright/MetaData.h>
#include <tessik.h>
#include <velotra/MediaManager.h>
#include <velotra/SingletonT.h>
#include <velotra/VLH264Encoder.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

using android::MediaBuffer;
using android::sp;
using android::status_t;

namespace velotra {

namespace {

const char kTag[] = "VLH264Encoder";
constexpr status_t kFail = INT32_MIN;
constexpr uint32_t kSync = android::FOURCC('s', 'y', 'n', 'c');
constexpr uint32_t kColorFormat = android::FOURCC('c', 'o', 'l', 'f');
constexpr uint32_t kMaxOut = 16776192;

int libLog(void *, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    char text[512];
    vsnprintf(text, sizeof(text), fmt, ap);
    va_end(ap);
    __android_log_print(ANDROID_LOG_DEBUG, kTag, "%s", text);
    return 0;
}

}  // namespace

#define ELOG(prio, fmt, ...) __android_log_print(ANDROID_LOG_##prio, kTag, fmt, ##__VA_ARGS__)

VLH264Encoder::VLH264Encoder(uint32_t payloadId, MediaFormatType, const MediaDescriptionRef &desc,
                             const sp<android::MediaSource> &source, const sp<android::AMessage> &)
    : mPayloadId(payloadId), mDesc(desc), mMediaSource(source)
{
    MediaManager *mm = SingletonT<MediaManager>::getInstance();
    const int32_t slice = mm->GetMediaConfig(kConfigSliceSize);
    mSliceSize = slice > 0 ? (uint32_t)slice : 0;
    mSlice = mSliceSize != 0;
#ifdef VELOTRA_H264_DEBUG_DUMP
    mDebug = mm->GetMediaConfig(kConfigEncoderDebug) != 0;
    if (mDebug) {
        mDebugFile = RUXA_Fopen("/data/kova6410_encoder.log", "wb+");
        if (!mDebugFile)
            ELOG(ERROR, "IMSVIDEO, payload:%u,kova6410 decoder open fail %s ", mPayloadId, __PRETTY_FUNCTION__);
    }
#endif
    ELOG(INFO, "MSVIDEO,payload:%u, mSlice is %d, Debug mode is %d, Slice size is %d, %s ", mPayloadId, mSlice,
         mDebug, (int)mSliceSize, __PRETTY_FUNCTION__);
}

VLH264Encoder::~VLH264Encoder()
{
    if (!(mFlags & kStopped) || mHandle)
        stop();
    if (mDebugFile)
        RUXA_Fclose(mDebugFile);
    delete[] mCodecSpecData;
}

sp<android::MetaData> VLH264Encoder::getFormat() { return sp<android::MetaData>(); }

status_t VLH264Encoder::read(MediaBuffer **buffer, const ReadOptions *)
{
    ELOG(VERBOSE, "IMSVIDEO , payload:%u, %s ", mPayloadId, __PRETTY_FUNCTION__);
    return readBlock(buffer, -1);
}

status_t VLH264Encoder::setConfig(android::MetaData *meta)
{
    android::Mutex::Autolock l(mParamLock);
    if (!meta) {
        ELOG(ERROR, "%s meta data is NULL", __PRETTY_FUNCTION__);
        return kFail;
    }
    int32_t v = 0;
    if (meta->findInt32(android::kKeyBitRate, &v) && v > 0)
        mBitRate = (uint32_t)v;
    if (meta->findInt32(android::kKeyFrameRate, &v) && v > 0)
        mFrameRate = (uint32_t)v;
    if (meta->findInt32(android::kKeyWidth, &v) && v > 0)
        mWidth = v;
    if (meta->findInt32(android::kKeyHeight, &v) && v > 0)
        mHeight = v;
    if (meta->findInt32(kColorFormat, &v) && v != 0)
        mColorFormat = v;
    if (meta->findInt32(android::kKeySampleRate, &v) && v > 0)
        mClockRate = (uint32_t)v;
    if (meta->findInt32(kSync, &v) && v != 0)
        mIdrRequest = true;
    if (mClockRate == 0)
        mClockRate = 90000;
    ELOG(INFO, "IMSVIDEO , payload:%u, sample rate is :%u, %s ", mPayloadId, mClockRate, __PRETTY_FUNCTION__);
    return 0;
}

void VLH264Encoder::initEncParSet()
{
    RUXA_Memset(&mPar, 0, sizeof(mPar));
    RUXA_Memset(&mPicture, 0, sizeof(mPicture));
    RUXA_Memset(&mDstBitStream, 0, sizeof(mDstBitStream));
    RUXA_Memset(&mOutMem, 0, sizeof(mOutMem));
    RUXA_Memset(mFrameInfo, 0, sizeof(mFrameInfo));
    RUXA_Memset(&mCallbacks, 0, sizeof(mCallbacks));
    RUXA_Memset(&mInMem, 0, sizeof(mInMem));
    mPar.eOutputStrmFmt = 5;
    mPar.iWidth = mWidth;
    mPar.iHeight = mHeight;
    mPar.bRCEnable = 1;
    mPar.iFrameRateNum = (int32_t)mFrameRate;
    mPar.iFrameRateDen = 1;
    mPar.iGopSize = 30;
    mPar.iInitQP = 25;
    mPar.iRCBitRate = (int32_t)mBitRate;
    mPar.iRCMaxBitRate = (int32_t)(2 * mBitRate);
    mPar.iDelayLimit = 1000;
    mPar.bDynamicClock = 1;
    mPar.iMultiInstanceSync = 1;
    mPar.bDeblocking = 1;
    if (mSlice) {
        mPar.bSliceMode = 1;
        mPar.iSliceSize = (int32_t)(mSliceSize * 8);
        ELOG(INFO, "IMSVIDEO , payload:%u, par.h264Param.h264_sliceSize is %d %s ", mPayloadId, mPar.iSliceSize,
             __PRETTY_FUNCTION__);
    }
    mAppliedBitRate = mBitRate;
    mAppliedFrameRate = mFrameRate;
    if (!mCodecSpecData) {
        mCodecSpecData = new uint8_t[512];
        mCodecSpecDataLen = 512;
    }
    if (mWidth > 15 && mHeight > 15) {
        const uint32_t w16 = ((uint32_t)mWidth + 15) & ~15u, h16 = ((uint32_t)mHeight + 15) & ~15u;
        mInMem.size = w16 * h16 + 2 * (w16 * h16 / 4);
        mInMem.align = 8;
        if (kova6410_os_api_pcontmem_alloc(&mInMem) == 0) {
            RUXA_Memset(mInMem.virAddr, 0, mInMem.size);
            mPicture.phyY = mInMem.phyAddr;
            mPicture.phyU = mInMem.phyAddr + w16 * h16;
            mPicture.phyV = mInMem.phyAddr + w16 * h16 + w16 * h16 / 4;
            mPicture.virY = (uint8_t *)mInMem.virAddr;
            mPicture.virU = mPicture.virY + w16 * h16;
            mPicture.virV = mPicture.virU + w16 * h16 / 4;
            mPicture.width = mWidth;
            mPicture.height = mHeight;
            mPicture.strideY = (int32_t)w16;
            mPicture.strideU = mPicture.strideV = (int32_t)(w16 / 2);
        } else {
            mInMem = PhyContMemForKova6410{};
        }
    }
    ELOG(INFO, "#            Encoding Parameter Setting:                    #\n");
    ELOG(INFO, "iWidth                        %d\niHeight                       %d\niRCBitRate                    %d\n"
               "bSliceMode                    %d\niSliceSize                    %d\n",
         mPar.iWidth, mPar.iHeight, mPar.iRCBitRate, mPar.bSliceMode, mPar.iSliceSize);
}

int VLH264Encoder::resourceReady()
{
    mCallbacks.memMalloc = RUXA_MemMalloc;
    mCallbacks.memFree = RUXA_MemFree;
    if (mDebug)
        mCallbacks.log = libLog;
    const uint64_t area = (uint64_t)(uint32_t)mPar.iWidth * (uint32_t)mPar.iHeight;
    uint64_t size = area > 12000000 ? kMaxOut : (5 * area / 4 + 1023) / 1024 * 1024;
    if (size > kMaxOut)
        size = kMaxOut;
    mOutMem.size = (uint32_t)(size ? size : 1024);
    mOutMem.align = 8;
    if (kova6410_os_api_pcontmem_alloc(&mOutMem) != 0) {
        ELOG(ERROR, "error: no memory, allocate output buffer failed!\n");
        mOutMem = PhyContMemForKova6410{};
        return -1;
    }
    mDstBitStream.pBsBuffer = (uint8_t *)mOutMem.virAddr;
    mDstBitStream.phyAddr = mOutMem.phyAddr;
    mDstBitStream.nBsBufSize = mOutMem.size;
    mDstBitStream.nBsByteLen = 0;
    int res = EncoderInitAlloc_Kova6410(&mPar, &mCallbacks, &mDstBitStream, &mHandle);
    if (res != 0) {
        kova6410_os_api_pcontmem_free(&mOutMem);
        mOutMem = PhyContMemForKova6410{};
        if (mHandle)
            EncoderFree_Kova6410(&mHandle);
        ELOG(ERROR, "IMSVIDEO , payload:%u, EncoderInitAlloc_Kova6410 failed : %d, %s ", mPayloadId, res,
             __PRETTY_FUNCTION__);
        return -1;
    }
    mCodecSpecDataLen = mDstBitStream.nBsByteLen;
    if (mCodecSpecDataLen >= 1 && mCodecSpecDataLen <= 512) {
        memcpy(mCodecSpecData, mDstBitStream.pBsBuffer, mCodecSpecDataLen);
        mDstBitStream.nBsByteLen = 0;
        return 0;
    }
    ELOG(ERROR, "IMSVIDEO , payload:%u Invalid codec specific data len %d, %s ", mPayloadId, (int)mCodecSpecDataLen,
         __PRETTY_FUNCTION__);
    kova6410_os_api_pcontmem_free(&mOutMem);
    mOutMem = PhyContMemForKova6410{};
    EncoderFree_Kova6410(&mHandle);
    return -1;
}

status_t VLH264Encoder::start(android::MetaData *)
{
    android::Mutex::Autolock l(mStateLock);
    if (!mMediaSource.get()) {
        ELOG(ERROR, "IMSVIDEO,payload:%u, mMediaSource is NULL , %s ", mPayloadId, __PRETTY_FUNCTION__);
        return -1;
    }
    // A running encoder is not prepared twice: a second start only logs,
    // and after a pause it resumes the source that pause paused.
    if (mHandle) {
        if (mFlags & kPaused) {
            const status_t err = mMediaSource->resume();
            if (err != 0) {
                ELOG(ERROR, "IMSVIDEO, payload:%u, media source resume fail : %d, %s ", mPayloadId, err,
                     __PRETTY_FUNCTION__);
                return err;
            }
            mFlags &= ~kPaused;
            mIdrRequest = true;
            return 0;
        }
        ELOG(WARN, "IMSVIDEO, payload:%u, H264Encoder already started, %s ", mPayloadId, __PRETTY_FUNCTION__);
        return 0;
    }
    status_t res = mMediaSource->start(nullptr);
    if (res != 0) {
        ELOG(ERROR, "IMSVIDEO, payload:%u, media source start fail : %d, %s ", mPayloadId, res, __PRETTY_FUNCTION__);
        return res;
    }
    {
        android::Mutex::Autolock r(mReadLock);
        if (mInMem.phyAddr)
            kova6410_os_api_pcontmem_free(&mInMem);
        initEncParSet();
        char version[128] = {};
        if (GetLibVersion_Kova6410ENC(version, sizeof(version)) == 0)
            ELOG(INFO, "IMSVIDEO, payload:%u,IMSVIDEO Kova6410ENC version : %s, %s ", mPayloadId, version,
                 __PRETTY_FUNCTION__);
        else
            ELOG(WARN, "IMSVIDEO, payload:%u, IMSVIDEO Get Kova6410ENC version failed : %s, %s ", mPayloadId, version,
                 __PRETTY_FUNCTION__);
        res = resourceReady();
        if (res != 0) {
            ELOG(ERROR, "IMSVIDEO, payload:%u, res:%d init Ruxa decoder lib fail, %s ", mPayloadId, res,
                 __PRETTY_FUNCTION__);
            mInitFailed = true;
            return res;
        }
    }
    mFlags = (mFlags | kStarted) & ~kStopped;
    return 0;
}

status_t VLH264Encoder::pause()
{
    android::Mutex::Autolock l(mStateLock);
    status_t res = mMediaSource.get() ? mMediaSource->pause() : -1;
    if (res != 0) {
        ELOG(ERROR, "IMSVIDEO, payload_id:%u res:%d, media source start fail, %s ", mPayloadId, res,
             __PRETTY_FUNCTION__);
        return res;
    }
    mFlags |= kPaused;
    return 0;
}

void VLH264Encoder::reset()
{
    ELOG(INFO, "IMSVIDEO, payload:%u, %s ", mPayloadId, __PRETTY_FUNCTION__);
    mSendParamSets = true;
    mIdrRequest = false;
    mInitFailed = false;
    if (mHandle)
        EncoderFree_Kova6410(&mHandle);
    if (mOutMem.phyAddr)
        kova6410_os_api_pcontmem_free(&mOutMem);
    mOutMem = PhyContMemForKova6410{};
    mDstBitStream = RuxaKova6410Bitstream{};
    delete[] mCodecSpecData;
    mCodecSpecData = nullptr;
    mCodecSpecDataLen = 0;
    if (mInMem.virAddr)
        kova6410_os_api_pcontmem_free(&mInMem);
    mInMem = PhyContMemForKova6410{};
}

status_t VLH264Encoder::stop()
{
    if (!mMediaSource.get()) {
        ELOG(ERROR, "IMSVIDEO, payload:%u, mMediaSource is NULL , %s ", mPayloadId, __PRETTY_FUNCTION__);
        return -1;
    }
    status_t res = mMediaSource->stop();
    if (res != 0) {
        ELOG(ERROR, "IMSVIDEO,  payload_id:%u res:%d, media source stop fail, %s ", mPayloadId, res,
             __PRETTY_FUNCTION__);
        return res;
    }
    android::Mutex::Autolock l(mStateLock);
    android::Mutex::Autolock r(mReadLock);  // waits for a read in progress
    if ((mFlags & kStopped) && !mHandle && !mInitFailed) {
        ELOG(WARN, "IMSVIDEO, H264Encoder already stopped, payload:%u, %s ", mPayloadId, __PRETTY_FUNCTION__);
        return 0;
    }
    reset();
    mFlags = (mFlags | kStopped) & ~(kStarted | kPaused);
    return 0;
}

status_t VLH264Encoder::readBlock(MediaBuffer **out, int64_t)
{
    android::Mutex::Autolock r(mReadLock);
    if (mInitFailed) {
        ELOG(ERROR, "IMSVIDEO , payload:%u RUXA library Initialize Failed, %s ", mPayloadId, __PRETTY_FUNCTION__);
        return kFail;
    }
    *out = nullptr;
    if (!mMediaSource.get() || !mHandle) {
        ELOG(ERROR, "IMSVIDEO , payload:%u MediaSource is NULL, %s ", mPayloadId, __PRETTY_FUNCTION__);
        return kFail;
    }
    bool paramSetsDue = false;
    {
        android::Mutex::Autolock p(mParamLock);
        if (mIdrRequest) {
            if (EncodeSendCmd_Kova6410(RUXAKOVA6410_REFRESH_INTRAFRAME, nullptr, 0, mHandle) == 0) {
                mIdrRequest = false;
                paramSetsDue = true;
            } else {
                ELOG(WARN, "IMSVideo,payload:%u, Send Kova6410 cmd RUXAKOVA6410_REFRESH_INTRAFRAME failed, %s",
                     mPayloadId, __PRETTY_FUNCTION__);
            }
        }
        bool changed = false;
        if (mBitRate != mAppliedBitRate) {
            mAppliedBitRate = mBitRate;
            mPar.iRCBitRate = (int32_t)mBitRate;
            mPar.iRCMaxBitRate = (int32_t)(2 * mBitRate);
            changed = true;
        }
        if (mFrameRate != mAppliedFrameRate) {
            mAppliedFrameRate = mFrameRate;
            mPar.iFrameRateNum = (int32_t)mFrameRate;
            changed = true;
        }
        if (changed) {
            if (EncodeSendCmd_Kova6410(RUXAKOVA6410_SET_UPDATEENCPARA, &mPar, 0, mHandle) == 0)
                ELOG(WARN, "IMSVideo, payload:%u,Send Kova6410 cmd RUXAKOVA6410_SET_UPDATEENCPARA success,%s",
                     mPayloadId, __PRETTY_FUNCTION__);
            else
                ELOG(ERROR, "IMSVideo, payload:%u,Send Kova6410 cmd RUXAKOVA6410_SET_UPDATEENCPARA failed,%s",
                     mPayloadId, __PRETTY_FUNCTION__);
        }
    }
    if (mSendParamSets || paramSetsDue) {
        auto *b = new MediaBufferWrapper(mCodecSpecData, mCodecSpecDataLen);
        b->info().flag |= kMediaInfoCodecConfig;
        b->add_ref();
        mSendParamSets = false;
        if (mDebug && mDebugFile)
            RUXA_Fwrite(mCodecSpecData, 1, mCodecSpecDataLen, mDebugFile);
        *out = b;
        return 0;
    }
    MediaBuffer *in = nullptr;
    mMediaSource->read(&in, nullptr);
    if (!in) {
        ELOG(ERROR, "%s, IMSVideo inbuffer is NULL", __PRETTY_FUNCTION__);
        return 0;
    }
    if (mPicture.virY) {
        const size_t n = in->range_length() < mInMem.size ? in->range_length() : mInMem.size;
        RUXA_Memcpy(mPicture.virY, (const uint8_t *)in->data() + in->range_offset(), n);
    }
    mDstBitStream.nBsByteLen = 0;
    if (!mPicture.virY || EncodeFrame_Kova6410(&mPicture, &mDstBitStream, mFrameInfo, mHandle) != 0) {
        in->release();
        ELOG(ERROR, "IMSVideo, payload:%u,IMSVideo Encode frame return error,%s", mPayloadId, __PRETTY_FUNCTION__);
        auto *b = new MediaBufferWrapper(mDstBitStream.pBsBuffer, 0);
        b->set_range(0, 0);
        b->add_ref();
        *out = b;
        return 0;
    }
    if (mDebug && mDebugFile)
        RUXA_Fwrite(mDstBitStream.pBsBuffer, 1, mDstBitStream.nBsByteLen, mDebugFile);
    auto *b = new MediaBufferWrapper(mDstBitStream.pBsBuffer, mDstBitStream.nBsByteLen);
    mDstBitStream.nBsByteLen = 0;
    if (mFrameInfo[0] == 0)
        b->info().flag |= kMediaInfoKeyFrame;
    int64_t timeUs = 0;
    in->meta_data()->findInt64(android::kKeyTime, &timeUs);
    b->info().timestamp = (timeUs / 1000) * (int64_t)(mClockRate / 1000);
    in->release();
    b->add_ref();
    *out = b;
    return 0;
}

int32_t VLH264Encoder::getBitrate()
{
    ELOG(VERBOSE, "IMSVIDEO , payload:%u,bitRate is:%d, %s ", mPayloadId, mPar.iRCBitRate, __PRETTY_FUNCTION__);
    return mPar.iRCBitRate;
}

void VLH264Encoder::getBitrateRange(int32_t &min, int32_t &max)
{
    min = 819200;
    max = 31948800;
}

int32_t VLH264Encoder::getIntraMBRefreshNum()
{
    if (mWidth == 640 && mHeight == 480)
        return 40;
    if (mWidth == 1280 && mHeight == 720)
        return 36;
    return 34;
}

}  // namespace velotra
