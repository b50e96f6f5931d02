#include <log/log.h>
#include <velotra/VLAMRCodec.h>

#include <cstring>

using android::MediaBuffer;
using android::MetaData;
using android::status_t;

namespace velotra {

namespace {

const char kEncTag[] = "AMREncode";
const char kDecTag[] = "AMRDecode";
const size_t kEncOutBytes = 124;

#define ENC_LOG(prio, ...) __android_log_print(ANDROID_LOG_##prio, kEncTag, __VA_ARGS__)
#define DEC_LOG(prio, ...) __android_log_print(ANDROID_LOG_##prio, kDecTag, __VA_ARGS__)

void releaseBuffer(MediaBuffer *&b)
{
    if (b) {
        b->release();
        b = nullptr;
    }
}

// The mode of a bit rate in the band's table, or -1.
int modeOfBitRate(bool wb, int32_t rate)
{
    for (uint8_t m = 0; m < (wb ? 9 : 8); ++m)
        if (transformtoAMRBitRate(wb, m) == rate)
            return m;
    return -1;
}

}  // namespace

// ---- encoder ----

VLAMREncode::VLAMREncode(uint32_t payloadId, MediaFormatType type, const MediaDescriptionRef &desc,
                         const android::sp<android::MediaSource> &source,
                         const android::sp<android::AMessage> &)
    : mIsWB(type != kMediaFormatAMR), mPayloadId(payloadId), mDesc(desc), mSource(source)
{
    if (desc != nullptr) {
        android::Mutex::Autolock l(desc->mLock);
        mPool = desc->mPool;
    }
    ENC_LOG(VERBOSE, "%s  payload_id:%u, iswb=%d", __PRETTY_FUNCTION__, mPayloadId, int(mIsWB));
}

VLAMREncode::~VLAMREncode()
{
    if (!mStopped)
        stop();
}

uint8_t VLAMREncode::currentMode()
{
    android::Mutex::Autolock l(mLock);
    return mMode;
}

bool VLAMREncode::configPending()
{
    android::Mutex::Autolock l(mLock);
    return mConfigPending;
}

int VLAMREncode::init()
{
    if (!mTable && miscInitGeneralCallbackTable(&mTable) != 0) {
        ENC_LOG(ERROR, "%s  payload_id:%u, Init general call back table error", __PRETTY_FUNCTION__,
                mPayloadId);
        mTable = nullptr;
        return android::UNKNOWN_ERROR;
    }
    if (!mIn)
        mIn = new AMRCodecRecord();
    if (!mOut)
        mOut = new AMRCodecRecord();
    if (!mParams)
        mParams = new uint32_t[mIsWB ? 2 : 3]();
    if (!mHandle) {
        int r = mIsWB ? EncoderInitAlloc_AMRWB(&mHandle, 1, mTable)
                      : EncoderInitAlloc_GSMAMR(&mHandle, 1, 1, mTable);
        if (r != 0 || !mHandle) {
            ENC_LOG(ERROR, "%s  payload_id:%u, Cannot initialize encoder, abort.", __PRETTY_FUNCTION__,
                    mPayloadId);
            mHandle = nullptr;
            return android::UNKNOWN_ERROR;
        }
    }
    FormatParameterRef fp;
    if (mDesc != nullptr)
        fp = mDesc->get_format_parameter(false, mPayloadId, mIsWB ? kMediaFormatAMRWB : kMediaFormatAMR);
    auto *amr = static_cast<AudioAMRFormatParameter *>(fp.get());
    AMRParameter_ p;
    if (amr)
        p = amr->getParameter();
    // An empty negotiated set leaves the band's highest mode.
    mMode = p.mode_set.isEmpty() ? uint8_t(mIsWB ? 8 : 7) : p.mode_set[p.mode_set.size() - 1];
    if (modeOfBitRate(mIsWB, transformtoAMRBitRate(mIsWB, mMode)) < 0)
        mMode = uint8_t(mIsWB ? 8 : 7);
    mBitRate = transformtoAMRBitRate(mIsWB, mMode);
    mModeChangePeriod = p.mode_change_period;
    mModeChangeNeighbor = p.mode_change_neighbor;
    ENC_LOG(WARN,
            "%s  payload_id:%u, iswb=%d, mode=%d, bit_rate=%d, mode_change_neighbor=%u, "
            "mode_change_peroid=%u",
            __PRETTY_FUNCTION__, mPayloadId, int(mIsWB), int(mMode), mBitRate, mModeChangeNeighbor,
            mModeChangePeriod);
    return 0;
}

int VLAMREncode::release()
{
    ENC_LOG(VERBOSE, "%s  payload_id:%u", __PRETTY_FUNCTION__, mPayloadId);
    if (mTable && mHandle) {
        if (mIsWB)
            EncoderFree_AMRWB(&mHandle, mTable);
        else
            EncoderFree_GSMAMR(&mHandle, mTable);
    }
    // A start whose codec init failed still holds the callback table.
    if (mTable)
        miscFreeGeneralCallbackTable(&mTable);
    mHandle = nullptr;
    mTable = nullptr;
    delete mIn;
    delete mOut;
    delete[] mParams;
    mIn = mOut = nullptr;
    mParams = nullptr;
    return 0;
}

int VLAMREncode::configCodec()
{
    ENC_LOG(VERBOSE, "%s  payload_id:%u, bit_rate=%d", __PRETTY_FUNCTION__, mPayloadId, mBitRate);
    if (!mConfigPending) {
        ENC_LOG(ERROR, "%s  payload_id:%u, now needn't config", __PRETTY_FUNCTION__, mPayloadId);
        return android::INVALID_OPERATION;
    }
    if (!mParams) {
        ENC_LOG(ERROR, "%s  payload_id:%u, Config is null, it is error", __PRETTY_FUNCTION__, mPayloadId);
        mConfigPending = false;
        return android::NO_INIT;
    }
    if (mModeChangePeriod == 2 && (mEncodedFrames & 1)) {
        ENC_LOG(VERBOSE, "%s  payload_id:%u, new frame will change mode", __PRETTY_FUNCTION__, mPayloadId);
        return 0;
    }
    mParams[0] = 2;
    int mode = modeOfBitRate(mIsWB, mBitRate);
    if (mode < 0) {
        if (mIsWB)
            ENC_LOG(ERROR, "func: %s , AMR-WB have not this value, bitrate = %d", __PRETTY_FUNCTION__, mBitRate);
        else
            ENC_LOG(ERROR, "func: %s , AMR-NB have not this value, bitrate = %d", __PRETTY_FUNCTION__, mBitRate);
        return android::BAD_VALUE;
    }
    int step = mode - int(mMode);
    if (!(mModeChangeNeighbor == 1 && (step > 1 || step < -1))) {
        mMode = uint8_t(mode);
        if (mIsWB)
            mParams[1] = uint32_t(mode) + 11;
        else
            mParams[2] = uint32_t(mode);
    }
    mConfigPending = false;
    return 0;
}

status_t VLAMREncode::start(MetaData *)
{
    ENC_LOG(INFO, "%s  payload_id:%u", __PRETTY_FUNCTION__, mPayloadId);
    android::Mutex::Autolock l(mLock);
    if (mStarted) {
        ENC_LOG(WARN, "%s  payload_id:%u, is already running", __PRETTY_FUNCTION__, mPayloadId);
        return 0;
    }
    status_t r = mSource != nullptr ? mSource->start(nullptr) : status_t(android::NO_INIT);
    if (r != 0) {
        ENC_LOG(ERROR, "%s  payload_id:%u res:%d, media source start fail", __PRETTY_FUNCTION__,
                mPayloadId, int(r));
        return r;
    }
    r = init();
    if (r != 0) {
        ENC_LOG(ERROR, "%s  payload_id:%u res:%d, init fail", __PRETTY_FUNCTION__, mPayloadId, int(r));
        return r;
    }
    mStarted = true;
    mStopped = false;
    mConfigPending = true;
    return 0;
}

status_t VLAMREncode::setConfig(MetaData *meta)
{
    if (!meta) {
        ENC_LOG(ERROR, "func: %s , params is NULL", __PRETTY_FUNCTION__);
        return android::BAD_VALUE;
    }
    android::Mutex::Autolock l(mLock);
    int32_t rate;
    if (meta->findInt32(android::kKeyBitRate, &rate))
        mBitRate = rate;
    mConfigPending = true;
    return 0;
}

status_t VLAMREncode::read(MediaBuffer **buffer, const ReadOptions *)
{
    return readBlock(buffer, -1);
}

android::sp<MetaData> VLAMREncode::getFormat() { return nullptr; }

status_t VLAMREncode::readBlock(MediaBuffer **out, int64_t)
{
    if (!out)
        return android::BAD_VALUE;
    *out = nullptr;
    android::sp<android::MediaSource> source;
    {
        android::Mutex::Autolock l(mLock);
        if (!mStarted) {
            ENC_LOG(ERROR, "%s  payload_id:%u, encoder is not executing", __PRETTY_FUNCTION__, mPayloadId);
            return android::INVALID_OPERATION;
        }
        if (mConfigPending && configCodec() != 0)
            ENC_LOG(ERROR, "%s  payload_id:%u, config has err", __PRETTY_FUNCTION__, mPayloadId);
        source = mSource;
    }
    MediaBuffer *in = nullptr;
    status_t r = source->read(&in, nullptr);
    android::Mutex::Autolock l(mLock);
    if (r != 0) {
        ENC_LOG(ERROR, "%s  payload_id:%u, iswb=%d, err=%d, media source read error ",
                __PRETTY_FUNCTION__, mPayloadId, int(mIsWB), int(r));
        releaseBuffer(in);
        return r;
    }
    if (!mStarted) {
        ENC_LOG(ERROR, "%s  payload_id:%u, encoder is not executing2", __PRETTY_FUNCTION__, mPayloadId);
        releaseBuffer(in);
        return android::INVALID_OPERATION;
    }
    if (!in || in->range_length() == 0) {
        ENC_LOG(ERROR, "%s  payload_id:%u, iswb=%d, inbufer read error", __PRETTY_FUNCTION__,
                mPayloadId, int(mIsWB));
        releaseBuffer(in);
        return 0;
    }
    MediaBufferWrapper *ob = mPool != nullptr ? mPool->acquire_buffer(kEncOutBytes) : nullptr;
    if (!ob || ob->size() <= kEncOutBytes) {
        ENC_LOG(ERROR, "%s  payload_id:%u, iswb=%d, outbuffer init error", __PRETTY_FUNCTION__,
                mPayloadId, int(mIsWB));
        if (ob)
            ob->release();
        releaseBuffer(in);
        return 0;
    }
    mIn->data = static_cast<uint8_t *>(in->data()) + in->range_offset();
    mIn->count = uint32_t(in->range_length());
    mIn->copy = mIn->data;
    uint8_t *dst = static_cast<uint8_t *>(ob->data());
    mOut->data = mIsWB ? dst : dst + 1;
    mOut->count = 0;
    int er = mIsWB ? Encode_AMRWB(mIn, mOut, mParams, mHandle) : Encode_GSMAMR(mIn, mOut, mHandle, mParams);
    if (er != 0) {
        ENC_LOG(ERROR, "%s  payload_id:%u, iswb=%d, err=%d, encode error ", __PRETTY_FUNCTION__,
                mPayloadId, int(mIsWB), er);
        ob->release();
        releaseBuffer(in);
        return er;
    }
    if (!mIsWB) {
        uint32_t ft = mOut->count == 0 ? 15 : mOut->count == 5 ? 8 : mMode;
        dst[0] = uint8_t((ft << 3) | 4);
        ob->set_range(0, mOut->count + 1);
    } else {
        ob->set_range(0, mOut->count);
    }
    int64_t inTs = 0;
    if (auto *w = dynamic_cast<MediaBufferWrapper *>(in))
        inTs = w->info().timestamp;
    ob->clearInfo();
    ob->info().timestamp = inTs * int64_t(mIsWB ? 16000 : 8000) / 1000000;
    in->release();
    ++mEncodedFrames;
    *out = ob;
    return 0;
}

status_t VLAMREncode::pause()
{
    ENC_LOG(INFO, "%s  payload_id:%u", __PRETTY_FUNCTION__, mPayloadId);
    if (mSource != nullptr) {
        status_t r = mSource->pause();
        if (r != 0)
            ENC_LOG(ERROR, "%s  payload_id:%u res:%d, media source pause fail", __PRETTY_FUNCTION__,
                    mPayloadId, int(r));
    }
    android::Mutex::Autolock l(mLock);
    if (mStarted) {
        release();
        mStarted = false;
        mStopped = false;
        ENC_LOG(INFO, "%s  encoded frames:%u", __PRETTY_FUNCTION__, mEncodedFrames);
    } else {
        ENC_LOG(WARN, "%s  payload_id:%u, is not running", __PRETTY_FUNCTION__, mPayloadId);
    }
    return 0;
}

status_t VLAMREncode::stop()
{
    ENC_LOG(INFO, "%s  payload_id:%u, encoded frames:%u", __PRETTY_FUNCTION__, mPayloadId, mEncodedFrames);
    if (mSource != nullptr) {
        status_t r = mSource->stop();
        if (r != 0)
            ENC_LOG(ERROR, "%s  payload_id:%u res:%d, media source stop fail", __PRETTY_FUNCTION__,
                    mPayloadId, int(r));
    }
    android::Mutex::Autolock l(mLock);
    if (mStarted) {
        release();
        mStarted = false;
        mStopped = true;
        ENC_LOG(INFO, "%s  payload_id:%u, stop done", __PRETTY_FUNCTION__, mPayloadId);
    } else {
        release();
        mStopped = true;
        ENC_LOG(INFO, "%s  payload_id:%u, is not running", __PRETTY_FUNCTION__, mPayloadId);
    }
    return 0;
}

// ---- decoder ----

VLAMRDecode::VLAMRDecode(uint32_t payloadId, MediaFormatType type, const MediaDescriptionRef &desc,
                         const android::sp<android::MediaSource> &source,
                         const android::sp<android::AMessage> &)
    : mIsWB(type != kMediaFormatAMR), mPayloadId(payloadId), mDesc(desc), mSource(source),
      mSampleRate(mIsWB ? 16000 : 8000), mFrameSize(mIsWB ? 640 : 320)
{
    if (desc != nullptr) {
        android::Mutex::Autolock l(desc->mLock);
        mPool = desc->mPool;
    }
    DEC_LOG(VERBOSE, "%s  payload_id:%u, iswb=%d", __PRETTY_FUNCTION__, mPayloadId, int(mIsWB));
}

VLAMRDecode::~VLAMRDecode()
{
    if (!mStopped)
        stop();
}

int VLAMRDecode::init()
{
    if (!mTable && miscInitGeneralCallbackTable(&mTable) != 0) {
        DEC_LOG(ERROR, "%s  payload_id:%u, Init general call back table error", __PRETTY_FUNCTION__,
                mPayloadId);
        mTable = nullptr;
        return android::UNKNOWN_ERROR;
    }
    if (!mIn)
        mIn = new AMRCodecRecord();
    if (!mOut)
        mOut = new AMRCodecRecord();
    if (!mParams)
        mParams = new uint32_t[mIsWB ? 2 : 3]();
    if (!mHandle) {
        int r = mIsWB ? DecoderInitAlloc_AMRWB(&mHandle, mTable) : DecoderInitAlloc_GSMAMR(&mHandle, mTable);
        if (r != 0 || !mHandle) {
            DEC_LOG(ERROR, "%s  payload_id:%u, Cannot initialize decoder, abort.", __PRETTY_FUNCTION__,
                    mPayloadId);
            mHandle = nullptr;
            return android::UNKNOWN_ERROR;
        }
    }
    return 0;
}

int VLAMRDecode::release()
{
    DEC_LOG(VERBOSE, "%s  payload_id:%u", __PRETTY_FUNCTION__, mPayloadId);
    if (mTable && mHandle) {
        if (mIsWB)
            DecoderFree_AMRWB(&mHandle, mTable);
        else
            DecoderFree_GSMAMR(&mHandle, mTable);
    }
    // A start whose codec init failed still holds the callback table.
    if (mTable)
        miscFreeGeneralCallbackTable(&mTable);
    mHandle = nullptr;
    mTable = nullptr;
    delete mIn;
    delete mOut;
    delete[] mParams;
    mIn = mOut = nullptr;
    mParams = nullptr;
    return 0;
}

int VLAMRDecode::configCodec()
{
    if (!mParams)
        return android::NO_INIT;
    mParams[0] = 2;
    mParams[1] = 0;
    if (!mIsWB)
        mParams[2] = 0;
    return 0;
}

status_t VLAMRDecode::start(MetaData *)
{
    DEC_LOG(INFO, "%s  payload_id:%u", __PRETTY_FUNCTION__, mPayloadId);
    android::Mutex::Autolock l(mLock);
    if (mStarted) {
        DEC_LOG(WARN, "%s  payload_id:%u, is already running", __PRETTY_FUNCTION__, mPayloadId);
        return 0;
    }
    status_t r = mSource != nullptr ? mSource->start(nullptr) : status_t(android::NO_INIT);
    if (r != 0) {
        DEC_LOG(ERROR, "%s  payload_id:%u res:%d, media source start fail", __PRETTY_FUNCTION__,
                mPayloadId, int(r));
        return r;
    }
    r = init();
    if (r != 0) {
        DEC_LOG(ERROR, "%s  payload_id:%u res:%d, init fail", __PRETTY_FUNCTION__, mPayloadId, int(r));
        return r;
    }
    r = configCodec();
    if (r != 0) {
        DEC_LOG(ERROR, "%s  payload_id:%u res:%d, config codec fail", __PRETTY_FUNCTION__, mPayloadId, int(r));
        return r;
    }
    mStarted = true;
    mStopped = false;
    return 0;
}

status_t VLAMRDecode::setConfig(MetaData *)
{
    android::Mutex::Autolock l(mLock);
    return configCodec();
}

status_t VLAMRDecode::read(MediaBuffer **buffer, const ReadOptions *)
{
    return readBlock(buffer, -1);
}

android::sp<MetaData> VLAMRDecode::getFormat() { return nullptr; }

status_t VLAMRDecode::readBlock(MediaBuffer **out, int64_t)
{
    if (!out)
        return android::BAD_VALUE;
    *out = nullptr;
    android::sp<android::MediaSource> source;
    {
        android::Mutex::Autolock l(mLock);
        if (!mStarted) {
            DEC_LOG(ERROR, "%s  payload_id:%u, decoder is not executing", __PRETTY_FUNCTION__, mPayloadId);
            return android::INVALID_OPERATION;
        }
        source = mSource;
    }
    MediaBuffer *in = nullptr;
    status_t r = source->read(&in, nullptr);
    android::Mutex::Autolock l(mLock);
    if (r != 0) {
        DEC_LOG(ERROR, "%s  payload_id:%u, iswb=%d, err=%d, media source read error ",
                __PRETTY_FUNCTION__, mPayloadId, int(mIsWB), int(r));
        releaseBuffer(in);
        return android::UNKNOWN_ERROR;
    }
    if (!mStarted) {
        DEC_LOG(ERROR, "%s  payload_id:%u, decoder is not executing", __PRETTY_FUNCTION__, mPayloadId);
        releaseBuffer(in);
        return android::UNKNOWN_ERROR;
    }
    if (!in || in->range_length() == 0) {
        DEC_LOG(ERROR, "%s  payload_id:%u, iswb=%d, inbuffer=%p, inbufer is error", __PRETTY_FUNCTION__,
                mPayloadId, int(mIsWB), static_cast<void *>(in));
        releaseBuffer(in);
        return android::UNKNOWN_ERROR;
    }
    MediaBufferWrapper *ob = mPool != nullptr ? mPool->acquire_buffer(mFrameSize) : nullptr;
    if (!ob || ob->size() <= mFrameSize) {
        DEC_LOG(ERROR, "%s  payload_id:%u, iswb=%d, outbuffer init error", __PRETTY_FUNCTION__,
                mPayloadId, int(mIsWB));
        if (ob)
            ob->release();
        releaseBuffer(in);
        return android::UNKNOWN_ERROR;
    }
    uint8_t *src = static_cast<uint8_t *>(in->data()) + in->range_offset();
    mOut->data = ob->data();
    mOut->count = 0;
    if (!mIsWB) {
        mIn->data = src + 1;
        mIn->count = uint32_t(in->range_length() - 1);
        mIn->copy = mIn->data;
        mParams[1] = (src[0] >> 3) & 15;
    } else {
        // The byte count goes to the library too, so it never reads past
        // the frame.
        mIn->data = src;
        mIn->count = uint32_t(in->range_length());
        mIn->copy = src;
    }
    int dr = mIsWB ? Decode_AMRWB(mIn, mOut, mHandle, mParams) : Decode_GSMAMR(mIn, mOut, mHandle, mParams);
    if (dr != 0) {
        DEC_LOG(WARN, "%s  payload_id:%u, iswb=%d, err=%d, decode error ", __PRETTY_FUNCTION__,
                mPayloadId, int(mIsWB), dr);
        std::memset(ob->data(), 0, mFrameSize);
        ++mErrorFrames;
    } else {
        ++mDecodedFrames;
    }
    ob->set_range(0, mFrameSize);
    int64_t inTs = 0;
    if (auto *w = dynamic_cast<MediaBufferWrapper *>(in))
        inTs = w->info().timestamp;
    ob->clearInfo();
    ob->info().timestamp = inTs * 1000000 / int64_t(mSampleRate);
    in->release();
    *out = ob;
    return 0;
}

status_t VLAMRDecode::pause()
{
    DEC_LOG(INFO, "%s  payload_id:%u", __PRETTY_FUNCTION__, mPayloadId);
    if (mSource != nullptr) {
        status_t r = mSource->pause();
        if (r != 0)
            DEC_LOG(ERROR, "%s  payload_id:%u res:%d, media source pause fail", __PRETTY_FUNCTION__,
                    mPayloadId, int(r));
    }
    android::Mutex::Autolock l(mLock);
    if (mStarted) {
        release();
        mStarted = false;
        mStopped = false;
        DEC_LOG(INFO, "%s  decoded sucess frames:%u, decode error frames:%u", __PRETTY_FUNCTION__,
                mDecodedFrames, mErrorFrames);
    } else {
        DEC_LOG(WARN, "%s  payload_id:%u, is not running", __PRETTY_FUNCTION__, mPayloadId);
    }
    return 0;
}

status_t VLAMRDecode::stop()
{
    DEC_LOG(INFO, "%s  payload_id:%u, decoded sucess frames:%u, decode error frames:%u",
            __PRETTY_FUNCTION__, mPayloadId, mDecodedFrames, mErrorFrames);
    if (mSource != nullptr) {
        status_t r = mSource->stop();
        if (r != 0)
            DEC_LOG(ERROR, "%s  payload_id:%u res:%d, media source stop fail", __PRETTY_FUNCTION__,
                    mPayloadId, int(r));
    }
    android::Mutex::Autolock l(mLock);
    if (!mStarted)
        DEC_LOG(INFO, "%s  payload_id:%u, is not running", __PRETTY_FUNCTION__, mPayloadId);
    release();
    mStarted = false;
    mStopped = true;
    return 0;
}

}  // namespace velotra
