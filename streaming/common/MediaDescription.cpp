/*
 * Holds the transport and format settings of single streams (MediaDescription) and of the session
 * they belong to (SessionDescription). createMediaDesc() gives each stream the session's buffer
 * pool plus pointers to its local address, format table and lock, so the session must outlive its
 * streams. Formats are created on first request, and receive formats are also entered in the
 * session's table. Where both locks are needed, the stream's mLock is taken first and the
 * session's second; the opposite order could deadlock.
 */
#include <log/log.h>
#include <velotra/MediaDescription.h>

#include <cstring>

namespace velotra {

// ---- MediaDescription ----

#undef LOG_TAG
// The ALOG macros read LOG_TAG where they are used, so redefining it partway gives each class its
// own tag.
#define LOG_TAG "MediaDescription"

// Keeps the addresses of localAddr and sessionFormats, not copies, so later changes made by the
// session are seen here. sessionLock may be null, in which case the session's format table is
// updated without locking.
MediaDescription::MediaDescription(bool isAudio, const MediaBufferPoolRef &pool,
                                   AddrInfo_ &localAddr, FormatParaMap &sessionFormats,
                                   android::Mutex *sessionLock)
    : mIsAudio(isAudio), mPool(pool), mLocalAddr(&localAddr), mBandWidth{0, 0, 0}, mIsAvpf(false),
      mLocalDtmfPayloadType(0), mRemoteDtmfPayloadType(0), mSessionFormats(&sessionFormats),
      mSessionLock(sessionLock), mRtcpInterval(0), mRtcpThreshold(0), mRtcpAdaptation(false),
      mNatKeepAlive(false), mNatKeepAliveScheme(6), mMuteKeepAlive(false), mMuteKeepAliveScheme(2),
      mTxCvoEnable(false), mTxCvoId(0), mTxCvoGranularity(0), mRxCvoEnable(false), mRxCvoId(0),
      mRxCvoGranularity(0)
{
    ALOGV("%s  is_audio:%d", __PRETTY_FUNCTION__, int(mIsAudio));
}

MediaDescription::~MediaDescription()
{
    ALOGV("%s  is_audio:%d", __PRETTY_FUNCTION__, int(mIsAudio));
}

bool MediaDescription::isAudio()
{
    android::Mutex::Autolock l(mLock);
    return mIsAudio;
}

// Only builds the object and enters it in no table. Both AMR types share one class, as do both
// H.263 types; an unknown type gives null, which callers have to handle.
FormatParameterRef MediaDescription::create_format_parameter(uint32_t payloadType,
                                                             MediaFormatType type)
{
    ALOGV("%s  payload id:%u, media type:%d", __PRETTY_FUNCTION__, payloadType, int(type));
    FormatParameterRef p;
    switch (type) {
    case kMediaFormatAMR:
    case kMediaFormatAMRWB: p = new AudioAMRFormatParameter(payloadType, type); break;
    case kMediaFormatTelephoneEvent: p = new DTMFFormatParameter(payloadType, type); break;
    case kMediaFormatH264: p = new VideoH264FormatParameter(payloadType, type); break;
    case kMediaFormatH263_2000:
    case kMediaFormatH263_1998: p = new VideoH263FormatParameter(payloadType, type); break;
    default: ALOGE("%s  Invalid Media Type:%d", __PRETTY_FUNCTION__, int(type)); break;
    }
    if (p == nullptr)
        ALOGE("%s  failed:  payload id:%u, media type:%d", __PRETTY_FUNCTION__, payloadType,
              int(type));
    return p;
}

FormatParameterRef MediaDescription::get_format_parameter(bool isRx, uint32_t payloadType,
                                                          MediaFormatType type)
{
    ALOGV("%s  payload id:%u, media type:%d", __PRETTY_FUNCTION__, payloadType, int(type));
    android::Mutex::Autolock l(mLock);
    FormatParaMap &table = isRx ? mRxFormats : mTxFormats;
    const ssize_t i = table.indexOfKey(payloadType);
    if (i >= 0)
        return table.valueAt(size_t(i));
    FormatParameterRef p = create_format_parameter(payloadType, type);
    // A failed creation returns before either table is touched, so no null entry is stored and
    // log() can call each value without a check.
    if (p == nullptr) {
        ALOGE("%s  failed:  payload id:%u, media type:%d", __PRETTY_FUNCTION__, payloadType,
              int(type));
        return p;
    }
    table.add(payloadType, p);
    if (isRx) {
        if (mSessionLock)
            mSessionLock->lock();
        // Both tables refer to the same object, so a parameter changed through one is seen through
        // the other.
        mSessionFormats->add(payloadType, p);
        if (mSessionLock)
            mSessionLock->unlock();
    }
    return p;
}

// Takes the entry out of this stream's own table only; an unknown payload type is logged and
// changes nothing.
void MediaDescription::remove_format_parameter(bool isRx, uint32_t payloadType)
{
    ALOGV("%s  payload id:%u", __PRETTY_FUNCTION__, payloadType);
    android::Mutex::Autolock l(mLock);
    FormatParaMap &table = isRx ? mRxFormats : mTxFormats;
    if (table.removeItem(payloadType) < 0)
        ALOGE("%s Find failed payload id:%u", __PRETTY_FUNCTION__, payloadType);
}

// Copies the address while locked and converts the copy afterwards, so no lock is held during the
// conversion. If that fails, the result is all zero bytes.
SOCKADDR_UNION_T MediaDescription::getSockAddress(bool isLocal)
{
    ALOGV("%s  is_local:%d", __PRETTY_FUNCTION__, int(isLocal));
    AddrInfo_ addr;
    {
        android::Mutex::Autolock l(mLock);
        if (isLocal) {
            // The local address belongs to the session, so mLock alone doesn't cover it.
            LocalAddrLock al(*this);
            addr = *mLocalAddr;
        } else {
            addr = mRemoteAddr;
        }
    }
    SOCKADDR_UNION_T out;
    std::memset(&out, 0, sizeof(out));
    if (SysTranformToSocketAddr(addr, out) != 0) {
        ALOGE("local address transform failed.");
        // Cleared a second time because a failed conversion may have filled in part of the result.
        std::memset(&out, 0, sizeof(out));
    }
    return out;
}

void MediaDescription::log(const char *tag)
{
    android::Mutex::Autolock l(mLock);
    __android_log_print(ANDROID_LOG_INFO, tag, "===========MediaDescription::log start===============");
    __android_log_print(ANDROID_LOG_INFO, tag, "is_audio:%d, protocol is_avpf:%d", int(mIsAudio),
                        int(mIsAvpf));
    // Copying the address keeps LocalAddrLock to a short scope instead of holding it through all
    // the printing below.
    AddrInfo_ local;
    {
        LocalAddrLock al(*this);
        local = *mLocalAddr;
    }
    __android_log_print(ANDROID_LOG_INFO, tag, "local addr: ip:%s, rtp port:%u, rtcp port:%u",
                        local.ip.c_str(), unsigned(local.rtpPort), unsigned(local.rtcpPort));
    __android_log_print(ANDROID_LOG_INFO, tag, "remote addr: ip:%s, rtp port:%u, rtcp port:%u",
                        mRemoteAddr.ip.c_str(), unsigned(mRemoteAddr.rtpPort),
                        unsigned(mRemoteAddr.rtcpPort));
    __android_log_print(ANDROID_LOG_INFO, tag, "bandwidth info AS:%u, RS %u, RR:%u", mBandWidth.AS,
                        mBandWidth.RS, mBandWidth.RR);
    __android_log_print(ANDROID_LOG_INFO, tag, "local dtmf payload type:%u, remote dtmf payload type:%u",
                        mLocalDtmfPayloadType, mRemoteDtmfPayloadType);
    __android_log_print(ANDROID_LOG_INFO, tag, "rtcp c name:%s", mRtcpCName.c_str());
    __android_log_print(ANDROID_LOG_INFO, tag, "rtcp interval:%u,rtcp threshold:%u, adaptation:%d",
                        mRtcpInterval, mRtcpThreshold, int(mRtcpAdaptation));
    __android_log_print(ANDROID_LOG_INFO, tag, "RTP NAT keep alive:%d,  schem:%d", int(mNatKeepAlive),
                        int(mNatKeepAliveScheme));
    __android_log_print(ANDROID_LOG_INFO, tag, "RTP MUTE keep alive:%d,  schem:%d",
                        int(mMuteKeepAlive), int(mMuteKeepAliveScheme));
    __android_log_print(ANDROID_LOG_INFO, tag, "------------RX RTP FORMAT PARAMETER------------");
    // The formats' log() runs with mLock held, so it must not call back into a method of this
    // stream that takes the lock.
    for (size_t i = 0; i < mRxFormats.size(); i++)
        mRxFormats.valueAt(i)->log(tag);
    __android_log_print(ANDROID_LOG_INFO, tag, "------------TX RTP FORMAT PARAMETER------------");
    for (size_t i = 0; i < mTxFormats.size(); i++)
        mTxFormats.valueAt(i)->log(tag);
    __android_log_print(ANDROID_LOG_INFO, tag, "===========MediaDescription::log end===============");
}

// ---- SessionDescription ----

#undef LOG_TAG
#define LOG_TAG "SessionDescription"

// The first pool argument is a power of two for the size step: audio gets 1 << 7 = 128, other
// media 1 << 11 = 2048. Four groups at the start cover buffers of 128 to 512 or 2048 to 8192
// bytes; larger requests add groups later.
SessionDescription::SessionDescription(bool isAudio)
    : mIsAudio(isAudio), mPool(new MediaBufferPool(isAudio ? 7 : 11, 4))
{
    ALOGV("%s  is_audio:%d", __PRETTY_FUNCTION__, int(mIsAudio));
}

SessionDescription::~SessionDescription()
{
    ALOGV("%s  is_audio:%d", __PRETTY_FUNCTION__, int(mIsAudio));
}

// The new stream shares the session's state from the start but is not registered; that takes a
// separate addPair() call.
MediaDescriptionRef SessionDescription::createMediaDesc()
{
    ALOGV("%s", __PRETTY_FUNCTION__);
    return new MediaDescription(mIsAudio, mPool, mLocalAddr, mFormats, &mLock);
}

// Refuses an id already in use and keeps the first description. mMediaDescs is changed here and in
// removeMediaDesc() without mLock, so callers must not run the two at the same time.
android::status_t SessionDescription::addPair(StreamID id, const MediaDescriptionRef &desc)
{
    ALOGV("%s", __PRETTY_FUNCTION__);
    if (mMediaDescs.indexOfKey(id) >= 0) {
        ALOGW("%s, stream is already existed in sessionDescription", __PRETTY_FUNCTION__);
        return android::UNKNOWN_ERROR;
    }
    mMediaDescs.add(id, desc);
    return android::OK;
}

// An unknown id is reported as an error and leaves the map as it was.
android::status_t SessionDescription::removeMediaDesc(StreamID id)
{
    ALOGV("%s", __PRETTY_FUNCTION__);
    if (mMediaDescs.removeItem(id) < 0) {
        ALOGW("%s, stream is not existed in sessionDescription", __PRETTY_FUNCTION__);
        return android::UNKNOWN_ERROR;
    }
    return android::OK;
}

void SessionDescription::log(const char *tag)
{
    android::Mutex::Autolock l(mLock);
    __android_log_print(ANDROID_LOG_INFO, tag, "===========SessionDescription::log start===============");
    __android_log_print(ANDROID_LOG_INFO, tag, "is_audio:%d", int(mIsAudio));
    __android_log_print(ANDROID_LOG_INFO, tag, "local addr: ip:%s, rtp port:%u, rtcp port:%u",
                        mLocalAddr.ip.c_str(), unsigned(mLocalAddr.rtpPort),
                        unsigned(mLocalAddr.rtcpPort));
    __android_log_print(ANDROID_LOG_INFO, tag, "------------RX RTP FORMAT PARAMETER------------");
    // These are the receive formats entered by the session's streams; their transmit formats
    // appear only in each stream's own log().
    for (size_t i = 0; i < mFormats.size(); i++)
        mFormats.valueAt(i)->log(tag);
    __android_log_print(ANDROID_LOG_INFO, tag, "===========SessionDescription::log end===============");
}

}  // namespace velotra
