// The codec operations of the two stream types: receive payloads (one
// receive side each, SSRC 0, until sources arrive), the send payload and
// its side, and the video stream's camera, surfaces and tokens.
#include <velotra/MediaStream.h>

#include <velotra/InputStream.h>
#include <velotra/MediaLog.h>

#include <cstring>

using android::Mutex;
using android::sp;

#define TAG "MediaStreamCPP"
// The ## before __VA_ARGS__ drops the comma when a call passes only a format, as SLOG(6, "Not
// found Recv codec") does.
#define SLOG(prio, fmt, ...) __media_log_print(prio, TAG, fmt, ##__VA_ARGS__)

namespace velotra {

namespace {

// The codec name of a record, bounded by its field.
android::String8 codecName(const Media_PayloadCodecPair_t &pair)
{
    // The scan stops at the end of the field, so a name that fills it without a terminator is
    // still read within bounds. An empty field gives an empty string.
    size_t n = 0;
    while (n < sizeof(pair.codecName) && pair.codecName[n] != '\0')
        n++;
    return android::String8(pair.codecName, n);
}

// The audio device captures and plays mono at 8 or 16 kHz (0 keeps the
// payload's own value): any other audio record is refused up front.
bool audioRecordPlayable(const Media_PayloadCodecPair_t &pair)
{
    // A record of 16000 Hz with 1 channel passes, and so does 0 with 0. A record of 44100 Hz, or
    // one with 2 channels, fails, and the callers answer -22.
    return (pair.sampleRate == 0 || pair.sampleRate == 8000 || pair.sampleRate == 16000) &&
           (pair.numChannels == 0 || pair.numChannels == 1);
}

// Clearing the whole field first matters twice: no bytes of the caller's old name remain, and
// strncpy adds no terminator when the name has 50 characters or more, so the zero behind them has
// to be there already. A null name gives an empty field.
void copyName(Media_PayloadCodecPair_t *pair, const char *name)
{
    // Bound of 50 characters and the terminator.
    std::memset(pair->codecName, 0, sizeof(pair->codecName));
    if (name != nullptr)
        std::strncpy(pair->codecName, name, 50);
}

}  // namespace

// Passes a replaced or removed send side to retireSendSide, normally through a message, so that
// the work runs on the looper and not in the caller. Without mNotify it runs at once on the
// calling thread. The callers in this file release mLock before they come here.
void MediaStream::postRetire(const MediaSendSideRef &side, bool restart)
{
    if (mNotify == nullptr) {
        retireSendSide(side, restart);
        return;
    }
    // The message is a copy, so mNotify stays unchanged as a template for later posts.
    sp<android::AMessage> msg = mNotify->dup();
    msg->setWhat(kStreamMsgReplaceSend);
    // The message holds its own reference, which keeps the side alive until it is handled,
    // although mSendStream no longer points to it.
    msg->setObject("Side", side);
    msg->setInt32("Restart", restart ? 1 : 0);
    msg->post();
}

// Telephone events belong to neither set: a DTMF payload is configured through SetDTMFConfig and
// gets no side of its own.
bool MediaStream::acceptsType(MediaFormatType type) const
{
    if (mIsVideoType)
        return type == kMediaFormatH264 || type == kMediaFormatH263_2000 || type == kMediaFormatH263_1998;
    return type == kMediaFormatAMR || type == kMediaFormatAMRWB;
}

// Adds one receive payload: check the record, fill its format parameter, create a side and enter
// it in mReceiveStreams. An unplayable audio record gives -22, a side that can't be created gives
// sideError(), and the other refusals give -10.
Media_Ret_t MediaStream::addReceiveCodec(Media_PayloadCodecPair_t *pair)
{
    if (!mIsVideoType)
        SLOG(2, "%s, %s in", media(), __FUNCTION__);
    if (pair == nullptr) {
        SLOG(6, "%s, %s, Input Para ERROR", media(), __FUNCTION__);
        return -10;
    }
    const android::String8 name = codecName(*pair);
    const uint32_t payloadId = uint32_t(pair->payloadId);
    if (!mIsVideoType) {
        SLOG(2, "%s, %s ,codec name is %s", media(), __FUNCTION__, name.c_str());
        SLOG(2, "%s, paylaodid %d , sample rate is %d channel is %d", media(), pair->payloadId, pair->sampleRate,
             pair->numChannels);
    }
    if (!mIsVideoType && !audioRecordPlayable(*pair)) {
        SLOG(6, "%s, %s, sample rate %d, %d channels refused", media(), __FUNCTION__, pair->sampleRate,
             pair->numChannels);
        return -22;
    }
    if (mMediaDesc == nullptr) {
        SLOG(6, "%s, %s, mMediaDesc Not create", media(), __FUNCTION__);
        return -10;
    }
    // An early refusal, made before the format parameter is touched, so a repeated add does not
    // overwrite the values of a payload in use. The check that decides comes later, under mLock.
    if (hasReceivePayload(payloadId)) {
        SLOG(6, "%s, %s The payload ID already added", media(), __FUNCTION__);
        return -10;
    }
    const MediaFormatType type = transfromCodecName(name.c_str());
    if (!acceptsType(type)) {
        SLOG(6, "%s, %s, Input codec name is  %s type is %d", media(), __FUNCTION__, name.c_str(), int(type));
        return -10;
    }
    FormatParameterRef para = mMediaDesc->get_format_parameter(true, payloadId, type);
    if (para == nullptr) {
        SLOG(6, "%s, mAMRFormatPara Not create", media());
        return -10;
    }
    {
        Mutex::Autolock l(para->mLock);
        if (mIsVideoType) {
            SLOG(4, "%s, %s, sample_rate is %d", media(), __FUNCTION__,
                 pair->sampleRate != 0 ? pair->sampleRate : int(para->sample_rate));
            // Received video runs on the 90 kHz RTP clock whatever the record says; the record's
            // own rate only reaches the log line above.
            para->sample_rate = 90000;
            // For video, framePeriod carries the frame rate itself: 30 is stored as 30, and 0
            // keeps the parameter's value.
            if (pair->framePeriod != 0)
                para->frame_rate = uint32_t(pair->framePeriod);
        } else {
            if (pair->sampleRate != 0)
                para->sample_rate = uint32_t(pair->sampleRate);
            if (pair->numChannels != 0)
                para->channel = uint32_t(pair->numChannels);
            // For audio, framePeriod is a frame length in milliseconds and becomes frames per
            // second by integer division: 20 gives 50 and 30 gives 33. Zero or a negative period
            // falls back to 50, which also keeps the division away from zero.
            para->frame_rate = pair->framePeriod > 0 ? uint32_t(1000 / pair->framePeriod) : 50;
        }
    }
    // The side is created without mLock held, so another thread may add the same payload in the
    // meantime.
    InputStreamRef side = mSides->createInputStream(this, payloadId, 0, type);
    if (side == nullptr) {
        SLOG(6, "%s, Create send Stream error", media());
        return sideError();
    }
    {
        Mutex::Autolock l(mLock);
        // This second check and the insertion share one hold of mLock, so of two concurrent adds
        // of one payload id just one gets in. The loser's side is dropped with its last reference
        // here.
        if (mReceiveStreams.indexOfKey(payloadId) >= 0) {
            SLOG(6, "%s, %s The payload ID already added", media(), __FUNCTION__);
            return -10;
        }
        mReceiveStreams.add(payloadId, std::vector<InputStreamRef>{side});
    }
    // Only video sides are initialised here, after the entry is in the map and with mLock
    // released.
    if (mIsVideoType)
        side->init();
    return 0;
}

// Takes the payload out of the map first and stops its sides afterwards. A null record or an
// unknown id gives -10, so removing the same payload twice fails the second time.
Media_Ret_t MediaStream::removeRecvCodec(Media_PayloadCodecPair_t *pair)
{
    if (!mIsVideoType)
        SLOG(2, "%s, %s in", media(), __FUNCTION__);
    if (pair == nullptr) {
        SLOG(6, "%s, %s, Input Para ERROR", media(), __FUNCTION__);
        return -10;
    }
    const uint32_t payloadId = uint32_t(pair->payloadId);
    if (!mIsVideoType)
        SLOG(2, "%s, %s in , payload id is %u", media(), __FUNCTION__, payloadId);
    std::vector<InputStreamRef> sides;
    bool stop;
    {
        Mutex::Autolock l(mLock);
        const ssize_t index = mReceiveStreams.indexOfKey(payloadId);
        if (index < 0) {
            SLOG(6, "Not found Recv codec");
            return -10;
        }
        // The copied list holds references, so the sides outlive their map entry until they have
        // been stopped below.
        sides = mReceiveStreams.valueAt(size_t(index));
        mReceiveStreams.removeItemsAt(size_t(index));
        // The direction is read under the same lock as the removal. On an inactive stream the
        // sides are released without a stop call.
        stop = m_direction != MEDIA_DIRECTION_INACTIVE;
    }
    // The sides stop outside the stream lock: their stop waits for their
    // own threads, which may be reporting to this stream.
    for (const InputStreamRef &side : sides) {
        if (side == nullptr) {
            SLOG(6, "%s, %s Not create InputStream", media(), __FUNCTION__);
            continue;
        }
        if (stop)
            side->stop();
    }
    // Only audio drops the receive parameter here, and only after its sides have stopped. For
    // video it stays in the description.
    if (!mIsVideoType && mMediaDesc != nullptr)
        mMediaDesc->remove_format_parameter(true, payloadId);
    return 0;
}

// Sets the one send side of the stream. Unlike addReceiveCodec it has no duplicate check: a second
// call, even with the same payload id, builds a new side and swaps it in. An old side that was
// sending or paused is then retired through postRetire.
Media_Ret_t MediaStream::setSendCodec(Media_PayloadCodecPair_t *pair)
{
    if (!mIsVideoType)
        SLOG(2, "%s, %s in", media(), __FUNCTION__);
    if (pair == nullptr) {
        SLOG(6, "%s, %s, Input Para ERROR", media(), __FUNCTION__);
        return -10;
    }
    const android::String8 name = codecName(*pair);
    const uint32_t payloadId = uint32_t(pair->payloadId);
    if (!mIsVideoType) {
        SLOG(2, "%s, %s ,codec name is %s", media(), __FUNCTION__, name.c_str());
        SLOG(2, "%s, paylaodid %d , sample rate is %d channel is %d", media(), pair->payloadId, pair->sampleRate,
             pair->numChannels);
    }
    if (!mIsVideoType && !audioRecordPlayable(*pair)) {
        SLOG(6, "%s, %s, sample rate %d, %d channels refused", media(), __FUNCTION__, pair->sampleRate,
             pair->numChannels);
        return -22;
    }
    if (mMediaDesc == nullptr) {
        SLOG(6, "%s, %s, mMediaDesc Not create", media(), __FUNCTION__);
        return -10;
    }
    const MediaFormatType type = transfromCodecName(name.c_str());
    if (!acceptsType(type)) {
        SLOG(6, "%s, %s, Input codec name is  %s type is = %d", media(), __FUNCTION__, name.c_str(), int(type));
        return -10;
    }
    // The first argument selects the direction: false is the send parameter, true the receive one.
    // The same payload id can therefore be set up separately for each.
    FormatParameterRef para = mMediaDesc->get_format_parameter(false, payloadId, type);
    if (para == nullptr) {
        SLOG(6, "%s, mAMRFormatPara Not create", media());
        return -10;
    }
    {
        Mutex::Autolock l(para->mLock);
        // Here video takes the record's sample rate too, whereas addReceiveCodec fixes it at
        // 90000. Zero means "keep" for the rate, the channels and the bit rate.
        if (pair->sampleRate != 0)
            para->sample_rate = uint32_t(pair->sampleRate);
        if (mIsVideoType) {
            if (pair->framePeriod != 0)
                para->frame_rate = uint32_t(pair->framePeriod);
            if (pair->avgBw != 0)
                para->bit_rate = uint32_t(pair->avgBw);
        } else {
            if (pair->numChannels != 0)
                para->channel = uint32_t(pair->numChannels);
            // Same conversion as on the receive side: a 40 ms period gives 25 frames per second,
            // and no period gives 50.
            para->frame_rate = pair->framePeriod > 0 ? uint32_t(1000 / pair->framePeriod) : 50;
        }
    }
    MediaSendSideRef side = mSides->createOutputStream(this, payloadId, type);
    MediaSendSideRef old;
    bool wasActive, wasSending;
    {
        Mutex::Autolock l(mLock);
        // The swap and the two flags are read under one lock, so they describe the moment the old
        // side was replaced. A null side is swapped in as well: after a failed creation the stream
        // has no send side.
        old = mSendStream;
        mSendStream = side;
        wasSending = mSending;
        // Paused counts as active, because a paused side must be retired too. Only wasSending asks
        // for a restart, so replacing a paused side does not set sending going again.
        wasActive = mSending || mSendPaused;
    }
    if (side == nullptr) {
        SLOG(6, "%s, Create send Stream error", media());
        // There is no new side to start, so the old one is retired without a restart.
        if (old != nullptr && wasActive)
            postRetire(old, false);
        return sideError();
    }
    if (mIsVideoType) {
        side->init();
        sp<android::IGraphicBufferProducer> preview;
        sp<android::ICamera> camera;
        sp<android::ICameraRecordingProxy> proxy;
        {
            // The references are copied under mLock and handed to the side after it is released,
            // so no call into the side runs with the stream locked.
            Mutex::Autolock l(mLock);
            preview = mPreviewSurface;
            camera = mCamera;
            proxy = mCameraProxy;
        }
        // The camera goes along with the preview surface: without a surface the side gets neither,
        // even if a camera has been set.
        if (preview != nullptr) {
            SLOG(4, "%s, %s, Set preview surface Texture", media(), __FUNCTION__);
            side->setPreviewSurfaceTexture(preview);
            side->setCamera(camera, proxy);
        }
    }
    // The side that was sending stops and gives back what was lent to it;
    // the new one starts in its place (on the looper, after the stop).
    if (old != nullptr && wasActive)
        postRetire(old, wasSending);
    return 0;
}

// Removes the send side, but only if the record names its payload id. With no send side, or with a
// different id, the result is sideError() and nothing changes.
Media_Ret_t MediaStream::removeSendCodec(Media_PayloadCodecPair_t *pair)
{
    if (!mIsVideoType)
        SLOG(2, "%s, %s in", media(), __FUNCTION__);
    if (pair == nullptr) {
        SLOG(6, "%s, %s, Input Para ERROR", media(), __FUNCTION__);
        return -10;
    }
    MediaSendSideRef side;
    bool wasActive;
    {
        Mutex::Autolock l(mLock);
        if (mSendStream == nullptr) {
            SLOG(6, "%s, %s, mSendStream Not create", media(), __FUNCTION__);
            return sideError();
        }
        if (mSendStream->payloadId() != uint32_t(pair->payloadId))
            return sideError();
        side = mSendStream;
        // From here on other callers find no send side. The local reference keeps the removed one
        // alive for its stop.
        mSendStream.clear();
        wasActive = mSending || mSendPaused;
    }
    if (mMediaDesc != nullptr)
        mMediaDesc->remove_format_parameter(false, uint32_t(pair->payloadId));
    // The removed side stops; a video side also gives back the camera and
    // surface it was lent (a camera release waits for them).
    if (!mIsVideoType && !wasActive) {
        // An idle audio side is stopped directly on the calling thread, outside mLock. An active
        // audio side, and a video side in any state, goes through postRetire.
        side->stop();
        return 0;
    }
    postRetire(side, false);
    return 0;
}

// Describes the current send side. mLock is held throughout, so the side can't be swapped between
// reading its id and its type. A null record gives -15 here, where the setters give -10.
Media_Ret_t MediaStream::getSendCodec(Media_PayloadCodecPair_t *pair)
{
    Mutex::Autolock l(mLock);
    if (pair == nullptr) {
        SLOG(6, "%s, Input Para ERROR", media());
        return -15;
    }
    if (mSendStream == nullptr) {
        SLOG(6, "%s, send stream not created", media());
        return sideError();
    }
    const uint32_t payloadId = mSendStream->payloadId();
    const MediaFormatType type = mSendStream->formatType();
    pair->payloadId = int32_t(payloadId);
    // Video reports a MIME type and audio a codec name; getReceiveCodec uses the codec name for
    // both.
    copyName(pair, mIsVideoType ? transformToMimeType(type) : transtoCodecName(type));
    FormatParameterRef para =
        mMediaDesc != nullptr ? mMediaDesc->get_format_parameter(false, payloadId, kMediaFormatNone) : nullptr;
    // Without a format parameter the call still succeeds, with just the payload id and the name
    // filled in. The other fields keep what the caller had in them.
    if (para == nullptr)
        return 0;
    const FormatCommon_ c = para->getCommon();
    pair->framePeriod = int32_t(mIsVideoType ? c.frame_rate : 1000 * c.frame_rate);
    pair->sampleRate = int32_t(c.sample_rate);
    pair->numChannels = int32_t(c.channel);
    if (mIsVideoType)
        pair->avgBw = int32_t(c.bit_rate);
    return 0;
}

// Lists the receive payloads, one record for each id, not for each side. On entry *count is the
// room in pairs, on success the number of records filled.
Media_Ret_t MediaStream::getReceiveCodec(uint32_t *count, Media_PayloadCodecPair_t *pairs)
{
    Mutex::Autolock l(mLock);
    if (count == nullptr || pairs == nullptr) {
        SLOG(6, "%s, %s, Input Para ERROR", media(), __FUNCTION__);
        return -10;
    }
    const uint32_t keys = uint32_t(mReceiveStreams.size());
    if (!mIsVideoType)
        SLOG(4, "%s, %s size is %d, number is %d", media(), __FUNCTION__, int(keys), int(*count));
    if (keys == 0) {
        SLOG(6, "%s, Not recv Stream", media());
        return sideError();
    }
    // No partial list is given: with 3 payloads and room for 2 the result is -15, and both *count
    // and pairs stay as they were.
    if (keys > *count) {
        SLOG(6, "%s, Buffer not enough", media());
        return -15;
    }
    *count = keys;
    for (uint32_t i = 0; i < keys; i++) {
        const uint32_t payloadId = mReceiveStreams.keyAt(i);
        FormatParameterRef para =
            mMediaDesc != nullptr ? mMediaDesc->get_format_parameter(true, payloadId, kMediaFormatNone) : nullptr;
        if (para == nullptr) {
            SLOG(6, "%s, %s, Format ParaMeter error", media(), __FUNCTION__);
            *count = i;
            // A payload without a parameter ends the list early, still with result 0. If the third
            // of three is missing, *count is 2 and the first two records are valid.
            break;
        }
        Media_PayloadCodecPair_t &pair = pairs[i];
        const FormatCommon_ c = para->getCommon();
        pair.payloadId = int32_t(payloadId);
        copyName(&pair, transtoCodecName(para->media_type));
        pair.framePeriod = int32_t(1000 * c.frame_rate);
        pair.sampleRate = int32_t(c.sample_rate);
        // Video records leave numChannels untouched, so the caller's value remains there.
        if (!mIsVideoType) {
            pair.numChannels = int32_t(c.channel);
            SLOG(2, "%s, %s,Receive codec is %s payloadId is%d", media(), __FUNCTION__, pair.codecName,
                 int(payloadId));
        }
    }
    return 0;
}

// ---- audio ---------------------------------------------------------------

MediaAudioStream::MediaAudioStream(const ALooperRef &looper, const MediaDescriptionRef &desc,
                                   MediaStreamSides *sides)
    : MediaStream(MEDIA_STREAM_AUDIO, looper, desc, sides)
{
    SLOG(2, "%s, %s in", media(), __FUNCTION__);
}

MediaAudioStream::~MediaAudioStream()
{
    SLOG(2, "%s, %s in", media(), __FUNCTION__);
}

// The audio calls forward to the shared methods of MediaStream, where mIsVideoType picks the audio
// or the video branch. A change there affects both stream types.
Media_Ret_t MediaAudioStream::AddReceiveCodec(Media_PayloadCodecPair_t *pair)
{
    return addReceiveCodec(pair);
}
Media_Ret_t MediaAudioStream::RemoveRecvCodec(Media_PayloadCodecPair_t *pair)
{
    return removeRecvCodec(pair);
}
Media_Ret_t MediaAudioStream::SetSendCodec(Media_PayloadCodecPair_t *pair)
{
    return setSendCodec(pair);
}
Media_Ret_t MediaAudioStream::RemoveSendCodec(Media_PayloadCodecPair_t *pair)
{
    return removeSendCodec(pair);
}
Media_Ret_t MediaAudioStream::GetReceiveCodec(uint32_t *count, Media_PayloadCodecPair_t *pairs)
{
    return getReceiveCodec(count, pairs);
}
Media_Ret_t MediaAudioStream::GetSendCodec(Media_PayloadCodecPair_t *pair)
{
    return getSendCodec(pair);
}

// ---- video ---------------------------------------------------------------

MediaVideoStream::MediaVideoStream(const ALooperRef &looper, const MediaDescriptionRef &desc,
                                   MediaStreamSides *sides)
    : MediaStream(MEDIA_STREAM_VIDEO, looper, desc, sides)
{
}

MediaVideoStream::~MediaVideoStream() = default;

Media_Ret_t MediaVideoStream::AddReceiveCodec(Media_PayloadCodecPair_t *pair)
{
    return addReceiveCodec(pair);
}
Media_Ret_t MediaVideoStream::RemoveRecvCodec(Media_PayloadCodecPair_t *pair)
{
    return removeRecvCodec(pair);
}
Media_Ret_t MediaVideoStream::SetSendCodec(Media_PayloadCodecPair_t *pair)
{
    // For video the shared method also initialises the new side and lends it the preview surface
    // and camera stored by the setters below.
    return setSendCodec(pair);
}
Media_Ret_t MediaVideoStream::RemoveSendCodec(Media_PayloadCodecPair_t *pair)
{
    return removeSendCodec(pair);
}
Media_Ret_t MediaVideoStream::GetReceiveCodec(uint32_t *count, Media_PayloadCodecPair_t *pairs)
{
    return getReceiveCodec(count, pairs);
}
Media_Ret_t MediaVideoStream::GetSendCodec(Media_PayloadCodecPair_t *pair)
{
    return getSendCodec(pair);
}

// Only the local token is kept. A call for the remote surface is logged and returns 0 without
// storing anything.
Media_Ret_t MediaVideoStream::SetSurface(bool local, int32_t token)
{
    SLOG(2, "%s, %s in, local is %d, token is %d ", media(), __FUNCTION__, local, int(token));
    if (local) {
        Mutex::Autolock l(mLock);
        mSurfaceToken = token;
    }
    return 0;
}

// For the remote surface token is left as the caller passed it, also with result 0, so the caller
// should set it beforehand.
Media_Ret_t MediaVideoStream::GetSurface(bool local, int32_t &token)
{
    if (local) {
        Mutex::Autolock l(mLock);
        token = mSurfaceToken;
    }
    return 0;
}

// Stores the camera and its proxy under one lock, so setSendCodec reads a matching pair. A send
// side that already exists isn't told here; the pair is lent when the next send codec is set.
Media_Ret_t MediaVideoStream::setCamera(const sp<android::ICamera> &camera,
                                        const sp<android::ICameraRecordingProxy> &proxy)
{
    SLOG(2, "%s, %s in ", media(), __FUNCTION__);
    Mutex::Autolock l(mLock);
    mCameraProxy = proxy;
    mCamera = camera;
    return 0;
}

// Keeps just the number, apart from the camera object set by the other overload.
Media_Ret_t MediaVideoStream::setCamera(int32_t token)
{
    SLOG(2, "%s, %s in ", media(), __FUNCTION__);
    Mutex::Autolock l(mLock);
    mCameraToken = token;
    return 0;
}

// Local selects the preview surface, otherwise the remote one. Like the camera, the preview
// reaches a side only in setSendCodec. A null producer clears it, and the next send side then gets
// no camera either.
Media_Ret_t MediaVideoStream::SetSurfaceTexture(bool local, const sp<android::IGraphicBufferProducer> &producer)
{
    SLOG(2, "%s, %s in ", media(), __FUNCTION__);
    Mutex::Autolock l(mLock);
    (local ? mPreviewSurface : mRemoteSurface) = producer;
    return 0;
}

Media_Ret_t MediaVideoStream::GetSurfaceTexture(bool local, sp<android::IGraphicBufferProducer> &producer)
{
    (void)local;
    (void)producer;
    return 0;
}

}  // namespace velotra
