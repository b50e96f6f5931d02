// The stream's transport configuration (DTMF payloads, RTP addresses,
// RTCP values, the stream's own values) and the payload parameters
// (AMR options, picture and profile values, H.264 parameter sets, CVO).
#include <velotra/MediaStream.h>

#include <velotra/MediaLog.h>
#include <velotra/SysSocket.h>

#include <arpa/inet.h>

#include <cstring>
#include <optional>

using android::Mutex;
using android::sp;

#define TAG "MediaStreamCPP"
#define SLOG(prio, fmt, ...) __media_log_print(prio, TAG, fmt, ##__VA_ARGS__)

namespace velotra {

namespace {

// The text of a NUL-terminated field of at most size bytes.
android::String8 boundedText(const char *text, size_t size)
{
    // Reads at most size bytes, so an address field filled to its last byte needs no terminator.
    size_t n = 0;
    while (n < size && text[n] != '\0')
        n++;
    return android::String8(text, n);
}

}  // namespace

// Leaves the calling method with -2 when there is no description. It has to stand before the first
// use of mMediaDesc, including its lock. The do/while form makes the macro a single statement that
// takes a semicolon.
#define NEED_DESC()                                                          \
    do {                                                                     \
        if (mMediaDesc == nullptr) {                                         \
            SLOG(6, "%s, %s, mMediaDesc not create", media(), __FUNCTION__); \
            return -2;                                                       \
        }                                                                    \
    } while (0)

// Leaves the calling method with -10 on a null pointer. Where it stands before NEED_DESC, a null
// argument is reported as -10 even if the description is absent as well.
#define NEED_ARG(p)                                                       \
    do {                                                                  \
        if ((p) == nullptr) {                                             \
            SLOG(6, "%s, %s, Input para error", media(), __FUNCTION__);   \
            return -10;                                                   \
        }                                                                 \
    } while (0)

// ---- DTMF ----------------------------------------------------------------

Media_Ret_t MediaStream::SetDTMFConfig(bool isRx, const Media_DtmfInfo_t *info)
{
    // This call has to come before the other DTMF calls of the same direction: it stores the
    // parameter they work on in mRxDTMFPara or mTxDTMFPara, and until then they answer -2.
    SLOG(2, "%s, %s in is_rx is %d", media(), __FUNCTION__, isRx);
    NEED_ARG(info);
    NEED_DESC();
    SLOG(2, "%s, dtmf sampling freq %d, payload id %d", media(), info->samplingFreqc, info->dtmfPayloadId);
    FormatParameterRef para =
        mMediaDesc->get_format_parameter(isRx, uint32_t(info->dtmfPayloadId), kMediaFormatTelephoneEvent);
    sp<DTMFFormatParameter> dtmf;
    // The payload id may already belong to a codec, so the type is checked before the cast. For a
    // parameter of another type dtmf stays null and the call ends with -2.
    if (para != nullptr && para->media_type == kMediaFormatTelephoneEvent)
        dtmf = static_cast<DTMFFormatParameter *>(para.get());
    {
        // The result is stored even when it is null, so a failed call also forgets the direction's
        // earlier DTMF parameter.
        Mutex::Autolock l(mLock);
        (isRx ? mRxDTMFPara : mTxDTMFPara) = dtmf;
    }
    if (dtmf == nullptr) {
        SLOG(6, "%s, %s, dtmf not create", media(), __FUNCTION__);
        return -2;
    }
    {
        // The stream, parameter and description locks are taken one after the other, never nested,
        // so this method sets no lock order between them.
        Mutex::Autolock l(dtmf->mLock);
        dtmf->sample_rate = uint32_t(info->samplingFreqc);
    }
    // The receive payload id is kept as the local one and the send payload id as the remote one;
    // GetDTMFConfig reads them back the same way.
    Mutex::Autolock l(mMediaDesc->mLock);
    (isRx ? mMediaDesc->mLocalDtmfPayloadType : mMediaDesc->mRemoteDtmfPayloadType) =
        uint32_t(info->dtmfPayloadId);
    return 0;
}

// Puts the answer together from two places: the payload id from the description and the sampling
// rate from the DTMF parameter, each under its own lock.
Media_Ret_t MediaStream::GetDTMFConfig(bool isRx, Media_DtmfInfo_t *info)
{
    SLOG(2, "%s, %s", media(), __FUNCTION__);
    NEED_ARG(info);
    NEED_DESC();
    sp<DTMFFormatParameter> dtmf;
    {
        // Copying the reference under mLock keeps the parameter alive even if SetDTMFConfig
        // replaces it a moment later. The other DTMF calls do the same.
        Mutex::Autolock l(mLock);
        dtmf = isRx ? mRxDTMFPara : mTxDTMFPara;
    }
    if (dtmf == nullptr) {
        SLOG(6, "%s, %s, DTMFConfig not create", media(), __FUNCTION__);
        return -2;
    }
    {
        Mutex::Autolock l(mMediaDesc->mLock);
        info->dtmfPayloadId =
            int32_t(isRx ? mMediaDesc->mLocalDtmfPayloadType : mMediaDesc->mRemoteDtmfPayloadType);
    }
    Mutex::Autolock l(dtmf->mLock);
    info->samplingFreqc = int32_t(dtmf->sample_rate);
    return 0;
}

// Replaces the whole event set and does not add to it. A length of 0 is valid even with a null
// block and empties the set.
Media_Ret_t MediaStream::SetDTMFEventSet(bool isRx, const uint8_t *block, uint32_t length)
{
    SLOG(2, "%s, %s", media(), __FUNCTION__);
    if (block == nullptr && length != 0) {
        SLOG(6, "%s, %s, Input para error", media(), __FUNCTION__);
        return -10;
    }
    NEED_DESC();
    sp<DTMFFormatParameter> dtmf;
    {
        Mutex::Autolock l(mLock);
        dtmf = isRx ? mRxDTMFPara : mTxDTMFPara;
    }
    if (dtmf == nullptr) {
        SLOG(6, "%s, %s, dtmf not create", media(), __FUNCTION__);
        return -2;
    }
    // The list is built and logged before the parameter is locked, so the lock covers only the
    // assignment.
    ByteVector events;
    for (uint32_t i = 0; i < length; i++) {
        SLOG(2, "%s, event[%u] = %u", media(), i, block[i]);
        events.push_back(block[i]);
    }
    Mutex::Autolock l(dtmf->mLock);
    dtmf->values = events;
    return 0;
}

// On entry *size is the room in block, on success the number of events copied.
Media_Ret_t MediaStream::GetDTMFEventSet(bool isRx, uint8_t *block, uint32_t *size)
{
    SLOG(2, "%s, %s", media(), __FUNCTION__);
    NEED_ARG(size);
    NEED_DESC();
    sp<DTMFFormatParameter> dtmf;
    {
        Mutex::Autolock l(mLock);
        dtmf = isRx ? mRxDTMFPara : mTxDTMFPara;
    }
    if (dtmf == nullptr) {
        SLOG(6, "%s, %s, dtmf not create", media(), __FUNCTION__);
        return -2;
    }
    Mutex::Autolock l(dtmf->mLock);
    const uint32_t n = uint32_t(dtmf->values.size());
    // With 16 events stored and *size at 10 the result is -2, and *size is not changed. An empty
    // set needs no block: null is accepted and *size becomes 0.
    if (*size < n || (n != 0 && block == nullptr)) {
        SLOG(6, "%s, %s Not enough buffer", media(), __FUNCTION__);
        return -2;
    }
    for (uint32_t i = 0; i < n; i++)
        block[i] = dtmf->values[i];
    *size = n;
    return 0;
}

// The duration is stored as given, without a range check, and GetDTMFPauseDuration returns the
// same number.
Media_Ret_t MediaStream::SetDTMFPauseDuration(bool isRx, uint32_t duration)
{
    SLOG(2, "%s, %s in is_rx is %d , duration is %d", media(), __FUNCTION__, isRx, int(duration));
    NEED_DESC();
    sp<DTMFFormatParameter> dtmf;
    {
        Mutex::Autolock l(mLock);
        dtmf = isRx ? mRxDTMFPara : mTxDTMFPara;
    }
    if (dtmf == nullptr) {
        SLOG(6, "%s, %s, dtmf not create", media(), __FUNCTION__);
        return -2;
    }
    Mutex::Autolock l(dtmf->mLock);
    dtmf->pause_dur = duration;
    return 0;
}

Media_Ret_t MediaStream::GetDTMFPauseDuration(bool isRx, uint32_t *duration)
{
    SLOG(2, "%s, %s", media(), __FUNCTION__);
    NEED_ARG(duration);
    NEED_DESC();
    sp<DTMFFormatParameter> dtmf;
    {
        Mutex::Autolock l(mLock);
        dtmf = isRx ? mRxDTMFPara : mTxDTMFPara;
    }
    if (dtmf == nullptr) {
        SLOG(6, "%s, %s, dtmf not create", media(), __FUNCTION__);
        return -2;
    }
    Mutex::Autolock l(dtmf->mLock);
    *duration = dtmf->pause_dur;
    return 0;
}

// ---- addresses -----------------------------------------------------------

Media_Ret_t MediaStream::SetRTPAddress(bool local, const Media_TransportAddress_t *addr)
{
    // A local address is only recorded in the description. A remote one is also handed to the
    // stream adapter, as the target for RTCP.
    NEED_ARG(addr);
    const android::String8 ip = boundedText(addr->address, sizeof(addr->address));
    SLOG(2, "%s, %s local is %d ip: %s ", media(), __FUNCTION__, local, ip.c_str());
    NEED_DESC();
    AddrInfo_ info;
    {
        Mutex::Autolock l(mMediaDesc->mLock);
        // The local address is reached through a pointer and may be absent, which gives -2; the
        // remote one is a member of the description and is always there.
        AddrInfo_ *target = local ? mMediaDesc->mLocalAddr : &mMediaDesc->mRemoteAddr;
        if (target == nullptr)
            return -2;
        // The local address has a second lock, taken inside the description's lock. GetRTPAddress
        // nests them in the same order, and new code has to keep it, since the reverse could
        // deadlock. The optional holds this lock to the end of the block, past the if that takes
        // it.
        std::optional<MediaDescription::LocalAddrLock> al;
        if (local)
            al.emplace(*mMediaDesc);
        target->ip = ip;
        target->rtpPort = addr->portRTP;
        target->rtcpPort = addr->portRTCP;
        // The copy lets the socket address be built and passed on after the locks are released.
        info = *target;
    }
    if (local)
        return 0;
    // Without an adapter the remote address stays in the description and the call still returns 0.
    StreamAdapterRef adapter = getAdapter();
    if (adapter != nullptr) {
        SOCKADDR_UNION_T sa;
        std::memset(&sa, 0, sizeof(sa));
        // The conversion supplies the family and the IP; the port is then overwritten with the
        // RTCP port in network byte order. With ports 5004 and 5005 the adapter gets 5005. A
        // family other than IPv6 is handled as IPv4.
        SysTranformToSocketAddr(info, sa);
        if (sa.addr.sa.sa_family == AF_INET6)
            sa.addr.in6.sin6_port = htons(info.rtcpPort);
        else
            sa.addr.in4.sin_port = htons(info.rtcpPort);
        adapter->setRtcpRemoteAddr(sa);
    }
    return 0;
}

// The record is cleared before the source is checked, so a missing local address gives an empty
// address with ports 0 and result 0, where SetRTPAddress answers -2.
Media_Ret_t MediaStream::GetRTPAddress(bool local, Media_TransportAddress_t *addr)
{
    SLOG(2, "%s, %s", media(), __FUNCTION__);
    NEED_ARG(addr);
    NEED_DESC();
    Mutex::Autolock l(mMediaDesc->mLock);
    const AddrInfo_ *source = local ? mMediaDesc->mLocalAddr : &mMediaDesc->mRemoteAddr;
    std::optional<MediaDescription::LocalAddrLock> al;
    if (local)
        al.emplace(*mMediaDesc);
    addr->type = 1;
    std::memset(addr->address, 0, sizeof(addr->address));
    addr->portRTP = 0;
    addr->portRTCP = 0;
    if (source == nullptr)
        return 0;
    // One byte of the field is held back. It was zeroed above, so even a shortened address ends
    // with a terminator.
    const size_t n = std::min(source->ip.size(), sizeof(addr->address) - 1);
    std::memcpy(addr->address, source->ip.c_str(), n);
    addr->portRTP = source->rtpPort;
    addr->portRTCP = source->rtcpPort;
    return 0;
}

// ---- RTCP ----------------------------------------------------------------

Media_Ret_t MediaStream::SetRTCPCName(const char *name)
{
    // The check comes before the log line because that line prints the name as a string.
    NEED_ARG(name);
    SLOG(2, "%s, %s in name ,is %s", media(), __FUNCTION__, name);
    NEED_DESC();
    Mutex::Autolock l(mMediaDesc->mLock);
    mMediaDesc->mRtcpCName = android::String8(name);
    return 0;
}

// On entry *size is the room in name, on success the bytes written, terminator included.
Media_Ret_t MediaStream::GetRTCPCName(char *name, uint32_t *size)
{
    SLOG(2, "%s, %s", media(), __FUNCTION__);
    NEED_ARG(name);
    NEED_ARG(size);
    NEED_DESC();
    Mutex::Autolock l(mMediaDesc->mLock);
    const uint32_t len = uint32_t(mMediaDesc->mRtcpCName.size());
    SLOG(2, "%s, RTCP name is %d", media(), int(len));
    // A name of 3 characters needs *size of at least 4; with 3 the result is -10 and nothing is
    // written. An empty name still needs 1 byte.
    if (*size < len + 1) {
        SLOG(6, "%s, %s, Not enough memeory", media(), __FUNCTION__);
        return -10;
    }
    std::memcpy(name, mMediaDesc->mRtcpCName.c_str(), len + 1);
    *size = len + 1;
    SLOG(2, "%s, size is %d , name is %s", media(), int(*size), name);
    return 0;
}

Media_Ret_t MediaStream::SetRTPProfile(uint32_t value, const char *profile)
{
    NEED_ARG(profile);
    SLOG(2, "%s, %s in, intValue %d ptrValue %s", media(), __FUNCTION__, int(value), profile);
    NEED_DESC();
    Mutex::Autolock l(mMediaDesc->mLock);
    // Only the exact text "AVPF" turns the flag on. Other text, "avpf" in lower case included, is
    // accepted and means AVP. The number in value is only logged.
    mMediaDesc->mIsAvpf = std::strcmp(profile, "AVPF") == 0;
    return 0;
}

Media_Ret_t MediaStream::GetRTPProfile(uint32_t *size, char *profile)
{
    SLOG(2, "%s, %s", media(), __FUNCTION__);
    NEED_ARG(size);
    NEED_ARG(profile);
    NEED_DESC();
    bool avpf;
    {
        Mutex::Autolock l(mMediaDesc->mLock);
        avpf = mMediaDesc->mIsAvpf;
    }
    const char *text = avpf ? "AVPF" : "AVP";
    // The sizes count the terminator: "AVPF" takes 5 bytes and "AVP" 4. A buffer of 4 is therefore
    // enough for one profile and gives -2 for the other.
    const uint32_t need = avpf ? 5 : 4;
    SLOG(2, "%s, int Value is %d", media(), int(*size));
    if (*size < need) {
        SLOG(6, "%s, %s Not enough buffer", media(), __FUNCTION__);
        return -2;
    }
    // On success *size becomes the bytes written, so it must be set to the buffer's room again
    // before the next call.
    std::memcpy(profile, text, need);
    *size = need;
    return 0;
}

Media_Ret_t MediaStream::EnableRTCP(bool enable)
{
    (void)enable;
    SLOG(2, "%s, %s in", media(), __FUNCTION__);
    NEED_DESC();
    return 0;
}

Media_Ret_t MediaStream::GetEnableRTCP(bool *enable)
{
    SLOG(2, "%s, %s", media(), __FUNCTION__);
    if (enable == nullptr) {
        SLOG(6, "%s, %s, Input parameter error", media(), __FUNCTION__);
        return -2;
    }
    NEED_DESC();
    return 0;
}

Media_Ret_t MediaStream::SetRTCPAdaptation(uint32_t value)
{
    SLOG(2, "%s, %s", media(), __FUNCTION__);
    NEED_DESC();
    Mutex::Autolock l(mMediaDesc->mLock);
    // Only a flag is kept: 3 turns it on and other values turn it off. The getter returns 3 or 0,
    // so a value of 1 reads back as 0.
    mMediaDesc->mRtcpAdaptation = value == 3;
    return 0;
}

Media_Ret_t MediaStream::GetRTCPAdaptation(uint32_t *value)
{
    SLOG(2, "%s, %s", media(), __FUNCTION__);
    NEED_ARG(value);
    NEED_DESC();
    Mutex::Autolock l(mMediaDesc->mLock);
    *value = mMediaDesc->mRtcpAdaptation ? 3 : 0;
    return 0;
}

Media_Ret_t MediaStream::SetRTCPBandWidth(uint32_t value)
{
    SLOG(2, "%s, %s", media(), __FUNCTION__);
    NEED_DESC();
    Mutex::Autolock l(mMediaDesc->mLock);
    // AS is only stored here. The RTCP session gets it with the next SetRTCPRS or SetRTCPRR, which
    // pass on all three values.
    mMediaDesc->mBandWidth.AS = value;
    return 0;
}

Media_Ret_t MediaStream::GetRTCPBandWidth(uint32_t *value)
{
    SLOG(2, "%s, %s", media(), __FUNCTION__);
    NEED_ARG(value);
    NEED_DESC();
    Mutex::Autolock l(mMediaDesc->mLock);
    *value = mMediaDesc->mBandWidth.AS;
    return 0;
}

// Replaces RS (or RR) and hands the three values to the RTCP session.
static Media_Ret_t setReportBandwidth(MediaStream *stream, const MediaDescriptionRef &desc, bool rs,
                                      uint32_t value)
{
    BandWidthInfo_ bw;
    {
        // The change and the copy share one lock, so the session gets a consistent set even if
        // another thread changes the other value. The adapter is called after the lock is
        // released.
        Mutex::Autolock l(desc->mLock);
        (rs ? desc->mBandWidth.RS : desc->mBandWidth.RR) = value;
        bw = desc->mBandWidth;
    }
    StreamAdapterRef adapter = stream->getAdapter();
    // Without an adapter the new value just stays in the description, and the call succeeds.
    if (adapter != nullptr)
        adapter->setRtcpBandWidth(bw);
    return 0;
}

Media_Ret_t MediaStream::SetRTCPRS(uint32_t value)
{
    SLOG(2, "%s, %s", media(), __FUNCTION__);
    // The helper uses the description without checking it, so this check has to stay in front of
    // the call.
    NEED_DESC();
    return setReportBandwidth(this, mMediaDesc, true, value);
}

Media_Ret_t MediaStream::SetRTCPRR(uint32_t value)
{
    SLOG(2, "%s, %s", media(), __FUNCTION__);
    NEED_DESC();
    return setReportBandwidth(this, mMediaDesc, false, value);
}

Media_Ret_t MediaStream::GetRTCPRS(uint32_t *value)
{
    SLOG(2, "%s, %s", media(), __FUNCTION__);
    NEED_ARG(value);
    NEED_DESC();
    Mutex::Autolock l(mMediaDesc->mLock);
    *value = mMediaDesc->mBandWidth.RS;
    return 0;
}

Media_Ret_t MediaStream::GetRTCPRR(uint32_t *value)
{
    SLOG(2, "%s, %s", media(), __FUNCTION__);
    NEED_ARG(value);
    NEED_DESC();
    Mutex::Autolock l(mMediaDesc->mLock);
    *value = mMediaDesc->mBandWidth.RR;
    return 0;
}

Media_Ret_t MediaStream::SetRTCPInterval(int32_t value)
{
    SLOG(2, "%s, %s", media(), __FUNCTION__);
    NEED_DESC();
    Mutex::Autolock l(mMediaDesc->mLock);
    // The sign is not checked. A negative interval is stored as a large unsigned number and
    // converted back by the getter: -1 is held as 4294967295 and read as -1.
    mMediaDesc->mRtcpInterval = uint32_t(value);
    return 0;
}

Media_Ret_t MediaStream::GetRTCPInterval(int32_t *value)
{
    SLOG(2, "%s, %s", media(), __FUNCTION__);
    // A null pointer gives -2 here and in GetRTCPThreshold, not the -10 of NEED_ARG.
    if (value == nullptr) {
        SLOG(6, "%s, %s, Input parameter error", media(), __FUNCTION__);
        return -2;
    }
    NEED_DESC();
    Mutex::Autolock l(mMediaDesc->mLock);
    *value = int32_t(mMediaDesc->mRtcpInterval);
    return 0;
}

Media_Ret_t MediaStream::SetRTCPThreshold(int32_t value)
{
    SLOG(2, "%s, %s", media(), __FUNCTION__);
    NEED_DESC();
    Mutex::Autolock l(mMediaDesc->mLock);
    // Stored unsigned like the interval, with the same round trip for negative values.
    mMediaDesc->mRtcpThreshold = uint32_t(value);
    return 0;
}

Media_Ret_t MediaStream::GetRTCPThreshold(int32_t *value)
{
    SLOG(2, "%s, %s", media(), __FUNCTION__);
    if (value == nullptr) {
        SLOG(6, "%s, %s, Input parameter error", media(), __FUNCTION__);
        return -2;
    }
    NEED_DESC();
    Mutex::Autolock l(mMediaDesc->mLock);
    *value = int32_t(mMediaDesc->mRtcpThreshold);
    return 0;
}

Media_Ret_t MediaStream::SetNATKeepAliveScheme(uint32_t value)
{
    SLOG(2, "%s, %s", media(), __FUNCTION__);
    NEED_DESC();
    Mutex::Autolock l(mMediaDesc->mLock);
    // The scheme number doubles as the switch: 0 turns keep-alive off and other values turn it on.
    // Both fields change under one lock, so flag and number agree.
    mMediaDesc->mNatKeepAlive = value != 0;
    mMediaDesc->mNatKeepAliveScheme = value;
    return 0;
}

Media_Ret_t MediaStream::GetNATKeepAliveScheme(uint32_t *value)
{
    SLOG(2, "%s, %s", media(), __FUNCTION__);
    NEED_ARG(value);
    NEED_DESC();
    // With the flag off the answer is 0, whatever number is held beside it.
    Mutex::Autolock l(mMediaDesc->mLock);
    *value = mMediaDesc->mNatKeepAlive ? mMediaDesc->mNatKeepAliveScheme : 0;
    return 0;
}

// ---- the stream's own values ---------------------------------------------

Media_Ret_t MediaStream::SetSessionBandWidth(uint32_t value)
{
    SLOG(2, "%s, %s", media(), __FUNCTION__);
    // The session values from here to the device flag live in the stream itself: they are guarded
    // by its mLock, not the description's, and can be set and read without a description.
    Mutex::Autolock l(mLock);
    mSessionBandWidth = value;
    return 0;
}

Media_Ret_t MediaStream::GetSessionBandWidth(uint32_t *value)
{
    SLOG(2, "%s, %s", media(), __FUNCTION__);
    NEED_ARG(value);
    Mutex::Autolock l(mLock);
    *value = mSessionBandWidth;
    return 0;
}

Media_Ret_t MediaStream::SetSessionPacketPeriod(uint32_t value)
{
    SLOG(2, "%s, %s in", media(), __FUNCTION__);
    Mutex::Autolock l(mLock);
    mPacketPeriod = value;
    return 0;
}

Media_Ret_t MediaStream::GetSessionPacketPeriod(uint32_t *value)
{
    SLOG(2, "%s, %s", media(), __FUNCTION__);
    NEED_ARG(value);
    Mutex::Autolock l(mLock);
    *value = mPacketPeriod;
    return 0;
}

Media_Ret_t MediaStream::SetMediaSessionDevicesExclusive(bool value)
{
    SLOG(2, "%s, %s", media(), __FUNCTION__);
    Mutex::Autolock l(mLock);
    // The flag is only recorded here; no side or device is called.
    mDevicesExclusive = value;
    return 0;
}

Media_Ret_t MediaStream::GetMediaSessionDevicesExclusive(bool *value)
{
    SLOG(2, "%s, %s", media(), __FUNCTION__);
    NEED_ARG(value);
    Mutex::Autolock l(mLock);
    *value = mDevicesExclusive;
    return 0;
}

Media_Ret_t MediaStream::GetRTPTos(uint32_t *value)
{
    (void)value;
    SLOG(2, "%s, %s,%d,", media(), __FUNCTION__, __LINE__);
    return 0;
}

Media_Ret_t MediaStream::SetPayloadId(uint32_t value, uint32_t *payloadId)
{
    (void)value;
    SLOG(2, "%s, %s", media(), __FUNCTION__);
    NEED_ARG(payloadId);
    if (mMediaDesc == nullptr) {
        SLOG(6, "%s, %s, mMediaDesc not create", media(), __FUNCTION__);
        return -10;
    }
    return 0;
}

Media_Ret_t MediaStream::GetPayloadId(uint32_t *value, uint32_t *payloadId)
{
    NEED_ARG(value);
    NEED_ARG(payloadId);
    return 0;
}

Media_Ret_t MediaStream::EnableSRTP(bool enable)
{
    (void)enable;
    SLOG(2, "%s, %s in", media(), __FUNCTION__);
    NEED_DESC();
    return 0;
}

Media_Ret_t MediaStream::SetSRTPConfig(bool isRx, Media_SRTPEncryptAlgo algo, int32_t keyLength, void *key)
{
    (void)isRx;
    (void)algo;
    (void)keyLength;
    (void)key;
    SLOG(2, "%s, %s in", media(), __FUNCTION__);
    NEED_DESC();
    return 0;
}

Media_Ret_t MediaStream::GetSRTPConfig(bool isRx, Media_SRTPEncryptAlgo &algo, int32_t &keyLength, void *key)
{
    (void)isRx;
    (void)algo;
    (void)keyLength;
    (void)key;
    SLOG(2, "%s, %s in", media(), __FUNCTION__);
    NEED_DESC();
    return 0;
}

// ---- payload parameters --------------------------------------------------

namespace {

// Tells how value and block are to be read. For these ids block holds the bytes and value is their
// count; for the others value is the setting itself and block is ignored.
bool isBlockId(int32_t id)
{
    return id == MEDIA_AMR_MODE_SET || id == MEDIA_H264_PROFILE_LEVEL_ID || id == MEDIA_H264_SPS ||
           id == MEDIA_H264_PPS;
}

}  // namespace

// Applies one setting to one direction. It returns nothing: an unknown payload or an unsupported
// id is logged, and SetStreamCodecConfig still returns 0. The caller must have checked mMediaDesc.
void MediaStream::applyCodecConfig(bool isRx, int32_t payloadId, int32_t id, uint32_t value, const void *block)
{
    SLOG(4, "%s, %s, config_id is %d", media(), __FUNCTION__, int(id));
    // The CVO values belong to the description, one set for each direction and not for each
    // payload. payloadId is ignored here and no format parameter has to exist.
    if (id == MEDIA_VIDEO_CVO_ENABLE || id == MEDIA_VIDEO_CVO_ID || id == MEDIA_VIDEO_CVO_GRANULARITY) {
        Mutex::Autolock l(mMediaDesc->mLock);
        // Any nonzero value enables CVO. The id and the granularity keep only the low 8 bits, so
        // 260 is stored as 4.
        if (id == MEDIA_VIDEO_CVO_ENABLE)
            (isRx ? mMediaDesc->mRxCvoEnable : mMediaDesc->mTxCvoEnable) = value != 0;
        else if (id == MEDIA_VIDEO_CVO_ID)
            (isRx ? mMediaDesc->mRxCvoId : mMediaDesc->mTxCvoId) = uint8_t(value & 0xFF);
        else
            (isRx ? mMediaDesc->mRxCvoGranularity : mMediaDesc->mTxCvoGranularity) = uint8_t(value & 0xFF);
        return;
    }
    FormatParameterRef para = mMediaDesc->get_format_parameter(isRx, uint32_t(payloadId), kMediaFormatNone);
    if (para == nullptr) {
        SLOG(6, "%s, %s, formatPara failed", media(), __FUNCTION__);
        return;
    }
    MediaFormatType type;
    {
        // The lock covers just the read of the type; it is released again before setConfig is
        // called.
        Mutex::Autolock l(para->mLock);
        type = para->media_type;
    }
    // A telephone-event payload takes none of these ids. The call is dropped without a log line;
    // its values are set through the DTMF calls.
    if (type == kMediaFormatTelephoneEvent)
        return;
    // A block id without a block is dropped, since there would be no bytes to read. Only an H.264
    // payload logs it.
    if (isBlockId(id) && block == nullptr) {
        if (type == kMediaFormatH264)
            SLOG(6, "%s, %s,%d,Input ParaMeter Error", media(), __FUNCTION__, __LINE__);
        return;
    }
    // This chain only writes log lines. The setting itself is applied below for every id that gets
    // here.
    if (id == MEDIA_H264_PACKETIZATION_MODE && type == kMediaFormatH264)
        SLOG(2, "%s, %s H264 packatization mode is %d", media(), __FUNCTION__, int(value));
    else if (id == MEDIA_VIDEO_WIDTH)
        SLOG(2, "%s, %s MEDIA_VIDEO_WIDTH is %d", media(), __FUNCTION__, int(value));
    else if (id == MEDIA_VIDEO_HEIGHT)
        SLOG(2, "%s, %s MEDIA_VIDEO_HEIGHT is %d", media(), __FUNCTION__, int(value));
    else if (id == MEDIA_CAMERA_ID || id == MEDIA_H264_AUX_ID)
        SLOG(2, "%s, %s MEDIA_CAMERA_ID  is %d", media(), __FUNCTION__, int(value));
    const uint8_t *bytes = static_cast<const uint8_t *>(block);
    // An SPS with value 12 passes block and length 12, so the caller's block must hold at least
    // that many bytes. A width of 640 passes 640 as the number, with a null block and length 0.
    const android::status_t r =
        para->setConfig(id, int32_t(value), isBlockId(id) ? bytes : nullptr, isBlockId(id) ? value : 0);
    if (r == kConfigNotSupported)
        SLOG(6, "%s, %s not support config id %d", media(), __FUNCTION__, int(id));
}

Media_Ret_t MediaStream::SetStreamCodecConfig(Media_StreamCodecConfig_t id, int32_t payloadId, Media_Direction dir,
                                              uint32_t value, const void *block)
{
    SLOG(2, "%s, %s,%d,", media(), __FUNCTION__, __LINE__);
    SLOG(2, "%s, Direction is %d , playload id is %d ", media(), int(dir), int(payloadId));
    NEED_DESC();
    // The direction picks the parameter: send, receive or both. A direction outside these three,
    // such as inactive, gives -10 and changes nothing.
    switch (dir) {
    case MEDIA_DIRECTION_SENDONLY:
        applyCodecConfig(false, payloadId, id, value, block);
        break;
    case MEDIA_DIRECTION_RECVONLY:
        applyCodecConfig(true, payloadId, id, value, block);
        break;
    case MEDIA_DIRECTION_SENDRECV:
        // The two directions are applied independently, send first. If the payload is known in
        // only one of them, that one is still updated and the other just logs.
        applyCodecConfig(false, payloadId, id, value, block);
        applyCodecConfig(true, payloadId, id, value, block);
        break;
    default:
        SLOG(6, "%s, %s  %d", media(), __FUNCTION__, int(dir));
        return -10;
    }
    return 0;
}

// Reads one setting of one direction and mirrors applyCodecConfig. Problems are logged and leave
// *value as the caller set it, while GetStreamCodecConfig still returns 0; a caller can preset
// *value to notice that nothing was written.
void MediaStream::readCodecConfig(bool isRx, int32_t payloadId, int32_t id, uint32_t *value, void *block)
{
    // The lambda returns void, so "return noValue();" logs and leaves the method in one statement.
    auto noValue = [&]() {
        SLOG(6, "%s, %s, Input Para failed", media(), __FUNCTION__);
    };
    // As in the setter, these come from the description and need no known payload. The enable flag
    // is returned as 1 or 0, so a 5 that was set reads back as 1.
    if (id == MEDIA_VIDEO_CVO_ENABLE || id == MEDIA_VIDEO_CVO_ID || id == MEDIA_VIDEO_CVO_GRANULARITY) {
        if (value == nullptr)
            return noValue();
        Mutex::Autolock l(mMediaDesc->mLock);
        if (id == MEDIA_VIDEO_CVO_ENABLE)
            *value = (isRx ? mMediaDesc->mRxCvoEnable : mMediaDesc->mTxCvoEnable) ? 1 : 0;
        else if (id == MEDIA_VIDEO_CVO_ID)
            *value = isRx ? mMediaDesc->mRxCvoId : mMediaDesc->mTxCvoId;
        else
            *value = isRx ? mMediaDesc->mRxCvoGranularity : mMediaDesc->mTxCvoGranularity;
        return;
    }
    FormatParameterRef para = mMediaDesc->get_format_parameter(isRx, uint32_t(payloadId), kMediaFormatNone);
    if (para == nullptr) {
        SLOG(6, "%s, %s, formatPara failed", media(), __FUNCTION__);
        return;
    }
    const MediaFormatType type = para->media_type;
    // The media type decides which class the parameter is cast to. A new type needs its own
    // branch, because a static_cast to the wrong class goes unnoticed at run time.
    if (type == kMediaFormatAMR || type == kMediaFormatAMRWB) {
        const AMRParameter_ p = static_cast<AudioAMRFormatParameter *>(para.get())->getParameter();
        switch (id) {
        case MEDIA_AMR_MODE_SET: {
            if (value == nullptr || block == nullptr)
                return noValue();
            // On entry *value is the room in block, on success the number of modes copied. With 8
            // modes stored and room for 4 nothing is copied and *value stays 4.
            const uint32_t n = uint32_t(p.mode_set.size());
            if (*value < n) {
                SLOG(6, "%s, %s Not enough buffer", media(), __FUNCTION__);
                return;
            }
            for (uint32_t i = 0; i < n; i++)
                static_cast<uint8_t *>(block)[i] = p.mode_set[i];
            *value = n;
            return;
        }
        // These ids share one null check and are told apart again below; an id added to the labels
        // also needs its own branch, or it would end in the last one and return max_red.
        case MEDIA_AMR_MODE_CHANGE_PERIOD:
        case MEDIA_AMR_MODE_CHANGE_NEIGHBOR:
        case MEDIA_AMR_FRAMINGMODE:
        case MEDIA_AMR_PTIME:
        case MEDIA_AMR_MAXPTIME:
        case MEDIA_AMR_MAXRED:
            if (value == nullptr)
                return noValue();
            if (id == MEDIA_AMR_MODE_CHANGE_PERIOD)
                *value = p.mode_change_period;
            else if (id == MEDIA_AMR_MODE_CHANGE_NEIGHBOR)
                *value = p.mode_change_neighbor;
            else if (id == MEDIA_AMR_FRAMINGMODE) {
                // Only 0 and 1 are passed on. Another stored number leaves *value untouched and
                // writes no log line.
                if (p.octet_align <= 1)
                    *value = p.octet_align;
            } else if (id == MEDIA_AMR_PTIME)
                *value = p.ptime;
            else if (id == MEDIA_AMR_MAXPTIME)
                *value = p.max_ptime;
            else
                *value = p.max_red;
            return;
        // These ids are accepted for AMR but give no value back: they are logged and *value keeps
        // its content.
        case MEDIA_AMR_SEND_MARKER:
        case MEDIA_AMR_RECEIVED_CMR:
        case MEDIA_AMR_FPP:
        case MEDIA_AMR_REDUNDANCY:
            SLOG(2, "%s, %s config id %d", media(), __FUNCTION__, int(id));
            return;
        default:
            // Handled ids return from within the switch. Only an unknown one breaks out and
            // reaches the "not support" line at the end of the method.
            break;
        }
    } else if (type == kMediaFormatH264) {
        const H264Parameter_ p = static_cast<VideoH264FormatParameter *>(para.get())->getParameter();
        switch (id) {
        case MEDIA_H264_PACKETIZATION_MODE:
            if (value == nullptr)
                return noValue();
            // H.264 over RTP defines the packetization modes 0, 1 and 2. A larger stored number is
            // logged and not returned.
            if (p.packetization_mode < 3)
                *value = p.packetization_mode;
            else
                SLOG(6, "%s, %s PacketizationMode error", media(), __FUNCTION__);
            return;
        case MEDIA_H264_SPS:
        case MEDIA_H264_PPS:
            if (value == nullptr || block == nullptr)
                return noValue();
            SLOG(2, "%s, %s config id %d", media(), __FUNCTION__, int(id));
            return;
        case MEDIA_H264_ANNEXB_FOR_DECODE:
            SLOG(2, "%s, %s config id %d", media(), __FUNCTION__, int(id));
            return;
        case MEDIA_VIDEO_WIDTH:
        case MEDIA_VIDEO_HEIGHT:
        case MEDIA_VIDEO_PROFILE:
        case MEDIA_VIDEO_LEVEL:
        case MEDIA_CAMERA_ID:
        case MEDIA_H264_AUX_ID:
            // One null check serves the whole group, and the conditional below picks the field.
            // Its last branch has no test of its own: it stands for MEDIA_H264_AUX_ID, so a label
            // added above needs a test of its own before it.
            if (value == nullptr)
                return noValue();
            *value = id == MEDIA_VIDEO_WIDTH     ? p.width
                     : id == MEDIA_VIDEO_HEIGHT  ? p.height
                     : id == MEDIA_VIDEO_PROFILE ? p.profile
                     : id == MEDIA_VIDEO_LEVEL   ? p.level
                     : id == MEDIA_CAMERA_ID     ? p.camera_id
                                                 : p.camera_word2;
            return;
        default:
            break;
        }
    } else if (type == kMediaFormatH263_2000 || type == kMediaFormatH263_1998) {
        // H.263 knows a shorter list than H.264: packetization mode, parameter sets and
        // MEDIA_H264_AUX_ID end up as not supported. Here the untested last branch is the camera
        // id.
        const H263Parameter_ p = static_cast<VideoH263FormatParameter *>(para.get())->getParameter();
        switch (id) {
        case MEDIA_VIDEO_WIDTH:
        case MEDIA_VIDEO_HEIGHT:
        case MEDIA_VIDEO_PROFILE:
        case MEDIA_VIDEO_LEVEL:
        case MEDIA_CAMERA_ID:
            if (value == nullptr)
                return noValue();
            *value = id == MEDIA_VIDEO_WIDTH     ? p.width
                     : id == MEDIA_VIDEO_HEIGHT  ? p.height
                     : id == MEDIA_VIDEO_PROFILE ? p.profile
                     : id == MEDIA_VIDEO_LEVEL   ? p.level
                                                 : p.camera_id;
            return;
        default:
            break;
        }
    } else {
        return;  // telephone events take no id
    }
    SLOG(6, "%s, %s not support config id %d", media(), __FUNCTION__, int(id));
}

Media_Ret_t MediaStream::GetStreamCodecConfig(Media_StreamCodecConfig_t id, int32_t payloadId, Media_Direction dir,
                                              uint32_t *value, void *block)
{
    SLOG(2, "%s, %s,%d,", media(), __FUNCTION__, __LINE__);
    SLOG(2, "%s, Direction is %d , payloadId id is %d ", media(), int(dir), int(payloadId));
    NEED_DESC();
    // A read needs exactly one direction. There is a single output for the answer, so send and
    // receive together are refused with -10, although SetStreamCodecConfig accepts the pair.
    switch (dir) {
    case MEDIA_DIRECTION_SENDONLY:
        readCodecConfig(false, payloadId, id, value, block);
        return 0;
    case MEDIA_DIRECTION_RECVONLY:
        readCodecConfig(true, payloadId, id, value, block);
        return 0;
    case MEDIA_DIRECTION_SENDRECV:
        SLOG(6, "Not support");
        return -10;
    default:
        SLOG(6, "%s, %s %d", media(), __FUNCTION__, int(dir));
        return -10;
    }
}

}  // namespace velotra
