// The media stream object: construction and destruction, its handler on
// the session looper, events to the client, and the receive sides.
#include <velotra/MediaStream.h>

#include <velotra/IMSVideoPhoneClient.h>
#include <velotra/InputStream.h>
#include <velotra/MediaLog.h>
#include <velotra/MediaManager.h>
#include <velotra/SingletonT.h>

#include <cstring>

using android::AMessage;
using android::AString;
using android::Mutex;
using android::sp;

#define TAG "MediaStreamCPP"
#define SLOG(prio, fmt, ...) __media_log_print(prio, TAG, fmt, ##__VA_ARGS__)

namespace velotra {

// ---- sides ---------------------------------------------------------------

InputStreamRef MediaStreamSides::createInputStream(MediaStream *stream, uint32_t payloadId, uint32_t ssrc,
                                                   MediaFormatType type)
{
    return new InputStream(payloadId, ssrc, type, stream->getAdapter(), stream->getMediaDesc(),
                           stream->getNotify(), StreamID(stream));
}

IMSVideoPhoneClient *MediaStreamSides::videoPhone()
{
    return IMSVideoPhoneClient::instance();
}

int32_t MediaStreamSides::dtmfPauseDuration()
{
    return SingletonT<MediaManager>::getInstance()->GetMediaConfig(SDPMeida_Config::dtmfPauseDuration);
}

MediaStreamSides *defaultMediaStreamSides()
{
    static MediaStreamSides *sides = new MediaStreamSides();  // never freed
    return sides;
}

// ---- handler -------------------------------------------------------------

MediaStreamMsgHander::MediaStreamMsgHander(MediaStream *stream) : mStream(stream)
{
    SLOG(2, "%s in", __FUNCTION__);
}

void MediaStreamMsgHander::detach()
{
    Mutex::Autolock l(mLock);
    mStream.clear();
}

void MediaStreamMsgHander::onMessageReceived(const sp<AMessage> &msg)
{
    if (msg == nullptr) {
        SLOG(6, "msg is null");
        return;
    }
    SLOG(2, "%s in  msg id is 0x%x", __FUNCTION__, msg->what());
    sp<MediaStream> stream;
    {
        Mutex::Autolock l(mLock);
        stream = mStream.promote();
    }
    if (stream == nullptr) {
        SLOG(6, "Stream not initialize %s", __FUNCTION__);
        return;
    }
    int32_t value = 0;
    switch (msg->what()) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 7:
    case kStreamMsgDirectionDone:
        stream->NotifyToClient(msg);
        break;
    case kStreamMsgSourceFound:
        stream->onNewSource(msg);
        break;
    case kStreamMsgSourceDead:
        stream->onSourceDead(msg);
        break;
    case kStreamMsgCamera:
        if (!msg->findInt32("CameraAvailabe", &value))
            value = 0;
        stream->cameraAvailable(value != 0);
        break;
    case kStreamMsgSurface:
        if (!msg->findInt32("SurfaceAvailabe", &value))
            value = 0;
        stream->surfaceAvailable(value != 0);
        break;
    case kStreamMsgOrient:
        if (!msg->findInt32("DeviceOrient", &value))
            value = 0;
        stream->setDeviceOrient(value);
        break;
    case kStreamMsgSetDirection:
        if (!msg->findInt32("MediaDirection", &value))
            value = 0;
        stream->DoSetDirection(Media_Direction(value));
        break;
    case kStreamMsgReplaceSend:
        stream->onReplaceSend(msg);
        break;
    default:
        SLOG(6, "%s, not support id %d", __FUNCTION__, int(msg->what()));
        break;
    }
    // The last reference may go here, on the looper: the destructor
    // stops the sides and unregisters this handler from its own thread.
    stream.clear();
}

// ---- object --------------------------------------------------------------

MediaStream::MediaStream(Media_StreamType type, const ALooperRef &looper, const MediaDescriptionRef &desc,
                         MediaStreamSides *sides)
    : mType(type), mMediaDesc(desc), mSides(sides ? sides : defaultMediaStreamSides()),
      mIsVideoType(type == MEDIA_STREAM_VIDEO)
{
    mIsAudio = desc != nullptr ? desc->isAudio() : type == MEDIA_STREAM_AUDIO;
    mHandler = new MediaStreamMsgHander(this);
    SLOG(2, "%s, %s in", media(), __FUNCTION__);
    if (looper == nullptr) {
        SLOG(6, "%s, Looper not initialize %s", media(), __FUNCTION__);
        return;
    }
    mLooper = looper;
    mLooper->registerHandler(mHandler);
    mNotify = new AMessage(0, mHandler->id());
}

MediaStream::~MediaStream()
{
    SLOG(2, "%s, %s in", media(), __FUNCTION__);
    if (mStreamAdapter != nullptr && m_direction != MEDIA_DIRECTION_INACTIVE)
        mStreamAdapter->setDirection(0);
    mStreamAdapter.clear();
    if (mSending || mSendPaused)
        stopSend();
    if (mReceiving || mReceivePaused)
        stopReceive();
    SLOG(2, "%s, Release stream listener %s", media(), __FUNCTION__);
    mHandler->detach();
    if (mLooper != nullptr)
        mLooper->unregisterHandler(mHandler->id());
    mHandler.clear();
    mListener.clear();
    mSendStream.clear();
    mReceiveStreams.clear();
}

Media_StreamType MediaStream::GetType()
{
    return mType;
}

Media_Ret_t MediaStream::setAdapter(const StreamAdapterRef &adapter)
{
    SLOG(2, "%s, %s", media(), __FUNCTION__);
    Mutex::Autolock l(mLock);
    mStreamAdapter = adapter;
    return 0;
}

StreamAdapterRef MediaStream::getAdapter()
{
    Mutex::Autolock l(mLock);
    return mStreamAdapter;
}

void MediaStream::setRemoteAddr(const StringT &addr)
{
    SLOG(2, "%s, %s", media(), __FUNCTION__);
    Mutex::Autolock l(mLock);
    mRemoteAddr = addr;
}

StringT MediaStream::getRemoteAddr()
{
    Mutex::Autolock l(mLock);
    return mRemoteAddr;
}

Media_Ret_t MediaStream::SetListener(const sp<IVLNotify> &listener)
{
    Mutex::Autolock l(mLock);
    mListener = listener;
    SLOG(2, "%s, %s in", media(), __FUNCTION__);
    return 0;
}

Media_Ret_t MediaStream::setCallbackParams(void *first, void *second)
{
    mCallbackParams[0] = first;
    mCallbackParams[1] = second;
    return 0;
}

Media_Ret_t MediaStream::setCallbackFunc(void *first, void *second, Media_Stream_Callback_t callback)
{
    mCallbackData[0] = first;
    mCallbackData[1] = second;
    mCallbackFunc = callback;
    return 0;
}

void MediaStream::NotifyToClient(const AMessageRef &msg)
{
    SLOG(2, "%s, %s,%d,", media(), __FUNCTION__, __LINE__);
    Mutex::Autolock l(mLock);
    if (mType == MEDIA_STREAM_VIDEO) {
        if (mListener != nullptr && msg != nullptr)
            mListener->notify(msg);
        else
            SLOG(6, "%s, VLListener is NULL %s", media(), __FUNCTION__);
    } else {
        SLOG(2, "%s, %s  Audio stream notify", media(), __FUNCTION__);
    }
}

void MediaStream::cameraStatusChange(bool available)
{
    SLOG(2, "%s, %s in, Camera is valid %d ", media(), __FUNCTION__, available);
    if (mNotify == nullptr)
        return;
    sp<AMessage> msg = mNotify->dup();
    msg->setWhat(kStreamMsgCamera);
    msg->setInt32("CameraAvailabe", available ? 1 : 0);
    msg->post();
}

void MediaStream::surfaceStatusChange(bool available)
{
    SLOG(2, "%s, %s in, surface is valid %d ", media(), __FUNCTION__, available);
    if (mNotify == nullptr)
        return;
    sp<AMessage> msg = mNotify->dup();
    msg->setWhat(kStreamMsgSurface);
    msg->setInt32("SurfaceAvailabe", available ? 1 : 0);
    msg->post();
}

void MediaStream::deviceOrientChange(int orientation)
{
    SLOG(2, "%s, %s in, orient is %d ", media(), __FUNCTION__, orientation);
    if (mNotify == nullptr)
        return;
    sp<AMessage> msg = mNotify->dup();
    msg->setWhat(kStreamMsgOrient);
    msg->setInt32("DeviceOrient", orientation);
    msg->post();
}

void MediaStream::onNewSource(const AMessageRef &msg)
{
    int32_t addInput = 0, payload = 0, ssrc = 0;
    if (!msg->findInt32("ADDInput", &addInput))
        addInput = 0;
    if (!msg->findInt32("PayLoadID", &payload))
        payload = 0;
    if (!msg->findInt32("SSRC", &ssrc))
        ssrc = 0;
    std::vector<InputStreamRef> list;
    {
        Mutex::Autolock l(mLock);
        const ssize_t index = mReceiveStreams.indexOfKey(uint32_t(payload));
        if (index < 0) {
            SLOG(6, "%s The payload ID not exist , discard it %d", media(), ssrc);
            return;
        }
        list = mReceiveStreams.valueAt(size_t(index));
    }
    SLOG(2, "%s The payload ID already added", media());
    if (addInput != 0) {
        SLOG(2, "%s, new ssrc number, add stream list", media());
        CreateInputStream(uint32_t(payload), uint32_t(ssrc));
    } else {
        for (const InputStreamRef &side : list) {
            if (side == nullptr) {
                SLOG(6, "%s Not create InputStream", media());
                continue;
            }
            side->setSsrc(uint32_t(ssrc));
        }
    }
    NotifyToClient(msg);
}

void MediaStream::onSourceDead(const AMessageRef &msg)
{
    int32_t ssrc = 0, payload = 0;
    if (msg->findInt32("SSRC", &ssrc) && msg->findInt32("PayLoadID", &payload))
        DeleteInputStream(uint32_t(payload), uint32_t(ssrc));
    else
        SLOG(6, "%s ssrc or payload not found.", media());
}

MediaStream::ReceiveSnapshot MediaStream::snapshotReceive()
{
    Mutex::Autolock l(mLock);
    return snapshotReceive_l();
}

MediaStream::ReceiveSnapshot MediaStream::snapshotReceive_l()
{
    ReceiveSnapshot out;
    out.reserve(mReceiveStreams.size());
    for (size_t i = 0; i < mReceiveStreams.size(); i++)
        out.emplace_back(mReceiveStreams.keyAt(i), mReceiveStreams.valueAt(i));
    return out;
}

bool MediaStream::hasReceivePayload(uint32_t payloadId)
{
    Mutex::Autolock l(mLock);
    return mReceiveStreams.indexOfKey(payloadId) >= 0;
}

std::vector<InputStreamRef> MediaStream::receiveStreams(uint32_t payloadId)
{
    Mutex::Autolock l(mLock);
    const ssize_t index = mReceiveStreams.indexOfKey(payloadId);
    return index < 0 ? std::vector<InputStreamRef>() : mReceiveStreams.valueAt(size_t(index));
}

MediaSendSideRef MediaStream::sendStream()
{
    Mutex::Autolock l(mLock);
    return mSendStream;
}

bool MediaStream::sending()
{
    Mutex::Autolock l(mLock);
    return mSending;
}

bool MediaStream::sendPaused()
{
    Mutex::Autolock l(mLock);
    return mSendPaused;
}

bool MediaStream::receiving()
{
    Mutex::Autolock l(mLock);
    return mReceiving;
}

bool MediaStream::receivePaused()
{
    Mutex::Autolock l(mLock);
    return mReceivePaused;
}

bool MediaStream::lackOfCamera()
{
    Mutex::Autolock l(mLock);
    return bLackofCamera;
}

// ---- receive sides -------------------------------------------------------

// The payload's picture size and frame rate; false for a payload that
// is not video or has no parameters.
bool MediaStream::videoSize(bool isRx, uint32_t payloadId, int32_t *width, int32_t *height, int32_t *frameRate)
{
    if (mMediaDesc == nullptr)
        return false;
    FormatParameterRef para = mMediaDesc->get_format_parameter(isRx, payloadId, kMediaFormatNone);
    if (para == nullptr)
        return false;
    const MediaFormatType type = para->media_type;
    if (type == kMediaFormatH264) {
        const H264Parameter_ p = static_cast<VideoH264FormatParameter *>(para.get())->getParameter();
        *width = int32_t(p.width);
        *height = int32_t(p.height);
    } else if (type == kMediaFormatH263_2000 || type == kMediaFormatH263_1998) {
        const H263Parameter_ p = static_cast<VideoH263FormatParameter *>(para.get())->getParameter();
        *width = int32_t(p.width);
        *height = int32_t(p.height);
    } else {
        return false;
    }
    *frameRate = int32_t(para->getCommon().frame_rate);
    return true;
}

Media_Ret_t MediaStream::operateInputStream(StreamOperate op)
{
    SLOG(2, "%s, %s in", media(), __FUNCTION__);
    // Walk a copy: the direction change lets go of the lock around stop
    // and pause, and the codec operations may change the table meanwhile.
    const ReceiveSnapshot table = mLockHeldByDirection ? snapshotReceive_l() : snapshotReceive();
    for (const auto &entry : table) {
        for (const InputStreamRef &side : entry.second) {
            if (side == nullptr) {
                SLOG(6, "%s, %s  InputStream is NULL", media(), __FUNCTION__);
                break;
            }
            android::status_t ret = 0;
            switch (op) {
            case kStreamStart: {
                if (!mIsAudio) {
                    const MediaFormatType type = side->formatType();
                    SLOG(2, "%s, %s videotype is %d", media(), __FUNCTION__, int(type));
                    int32_t w = 0, h = 0, fps = 0;
                    if ((type == kMediaFormatH264 || type == kMediaFormatH263_2000 ||
                         type == kMediaFormatH263_1998) &&
                        videoSize(true, side->payloadId(), &w, &h, &fps)) {
                        SLOG(2, "%s, %s width is =%d, height is %d", media(), __FUNCTION__, w, h);
                        if (w != mLastVideoWidth || h != mLastVideoHeight) {
                            mLastVideoWidth = w;
                            mLastVideoHeight = h;
                            if (IMSVideoPhoneClient *phone = mSides->videoPhone()) {
                                unlocked([&] { return phone->setValue(3, w, h); });
                                unlocked([&] { return phone->setValue(1, fps, 0); });
                            }
                        }
                    }
                }
                ret = side->prepare();
                if (ret == 0)
                    ret = side->start();
                break;
            }
            case kStreamStop:
            case kStreamPause:
                if (mLockHeldByDirection)
                    mLock.unlock();
                ret = op == kStreamStop ? side->stop() : side->pause();
                if (mLockHeldByDirection)
                    mLock.lock();
                break;
            case kStreamResume:
                ret = side->resume();
                break;
            }
            if (ret != 0) {
                SLOG(6, "%s, %s, ret is %d", media(), __FUNCTION__, int(ret));
                return -2;
            }
        }
    }
    return 0;
}

Media_Ret_t MediaStream::startReceive()
{
    SLOG(2, "%s, %s in", media(), __FUNCTION__);
    operateInputStream(kStreamStart);
    mReceiving = true;
    mReceivePaused = false;
    return 0;
}

Media_Ret_t MediaStream::pauseReceive()
{
    SLOG(2, "%s, %s in", media(), __FUNCTION__);
    operateInputStream(kStreamPause);
    mReceiving = false;
    mReceivePaused = true;
    return 0;
}

Media_Ret_t MediaStream::resumeReceive()
{
    SLOG(2, "%s, %s in", media(), __FUNCTION__);
    operateInputStream(kStreamResume);
    mReceiving = true;
    mReceivePaused = false;
    return 0;
}

void MediaStream::stopReceive()
{
    SLOG(2, "%s, %s in", media(), __FUNCTION__);
    operateInputStream(kStreamStop);
    mReceiving = false;
    mReceivePaused = false;
}

Media_Ret_t MediaStream::CreateInputStream(uint32_t payloadId, uint32_t ssrc)
{
    SLOG(2, "%s, %s,%d,", media(), __FUNCTION__, __LINE__);
    FormatParameterRef para =
        mMediaDesc != nullptr ? mMediaDesc->get_format_parameter(true, payloadId, kMediaFormatNone) : nullptr;
    if (para == nullptr) {
        SLOG(6, "%s, Can't get FormatParameter ", media());
        return -2;
    }
    InputStreamRef side = mSides->createInputStream(this, payloadId, ssrc, para->media_type);
    if (side == nullptr) {
        SLOG(6, "%s, Create send Stream error", media());
        return -2;
    }
    Media_Direction dir;
    {
        Mutex::Autolock l(mLock);
        dir = m_direction;
    }
    if (dir == MEDIA_DIRECTION_RECVONLY || dir == MEDIA_DIRECTION_SENDRECV) {
        android::status_t ret = side->prepare();
        if (ret == 0)
            ret = side->start();
        if (ret != 0) {
            SLOG(6, "%s, %s, ret is %d", media(), __FUNCTION__, int(ret));
            side->stop();
            return -2;
        }
    }
    Mutex::Autolock l(mLock);
    const ssize_t index = mReceiveStreams.indexOfKey(payloadId);
    SLOG(2, "%s, %s The payload ID already added", media(), __FUNCTION__);
    if (index < 0) {
        // The payload went while the side was made: it goes too.
        mLock.unlock();
        side->stop();
        mLock.lock();
        return -2;
    }
    mReceiveStreams.editValueAt(size_t(index)).push_back(side);
    return 0;
}

Media_Ret_t MediaStream::DeleteInputStream(uint32_t payloadId, uint32_t ssrc)
{
    SLOG(2, "%s, %s,payload:%u, ssrc:%u,", media(), __FUNCTION__, payloadId, ssrc);
    InputStreamRef found;
    {
        Mutex::Autolock l(mLock);
        const ssize_t index = mReceiveStreams.indexOfKey(payloadId);
        if (index < 0) {
            SLOG(6, "%s, payload:%u is not exist in receive stream map.", media(), payloadId);
            return -2;
        }
        std::vector<InputStreamRef> &list = mReceiveStreams.editValueAt(size_t(index));
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (*it != nullptr && (*it)->getSsrc() == ssrc) {
                found = *it;
                list.erase(it);
                break;
            }
        }
    }
    if (found == nullptr) {
        SLOG(5, "can't found source to delete.");
        return -2;
    }
    found->pause();
    found->stop();
    return 0;
}

void MediaStream::surfaceAvailable(bool available)
{
    Media_Direction dir;
    {
        Mutex::Autolock l(mLock);
        dir = m_direction;
    }
    SLOG(2, "%s, %s in, surface is %d, video type is%d, m_direction is %d", media(), __FUNCTION__, available,
         int(mType), int(dir));
    if (dir != MEDIA_DIRECTION_RECVONLY && dir != MEDIA_DIRECTION_SENDRECV) {
        SLOG(4, "%s, %s, Direction is %d, do nothing", media(), __FUNCTION__, int(dir));
        return;
    }
    for (const auto &entry : snapshotReceive()) {
        for (const InputStreamRef &side : entry.second) {
            if (side == nullptr) {
                SLOG(6, "%s, %s  InputStream is NULL", media(), __FUNCTION__);
                break;
            }
            side->surfaceAvailable(available);
        }
    }
    SLOG(2, "%s, %s end, surface is %d, video type is%d, m_direction is %d", media(), __FUNCTION__, available,
         int(mType), int(dir));
}

Media_Ret_t MediaStream::setMute(bool speaker, bool mute)
{
    (void)speaker;
    SLOG(2, "%s, %s,%d,", media(), __FUNCTION__, __LINE__);
    for (const auto &entry : snapshotReceive()) {
        for (const InputStreamRef &side : entry.second) {
            if (side == nullptr) {
                SLOG(6, "%s, %s  InputStream is NULL", media(), __FUNCTION__);
                continue;
            }
            side->mute(mute);
        }
    }
    return 0;
}

bool MediaStream::getMute(bool speaker)
{
    (void)speaker;
    for (const auto &entry : snapshotReceive()) {
        for (const InputStreamRef &side : entry.second) {
            if (side == nullptr) {
                SLOG(6, "%s, %s  InputStream is NULL", media(), __FUNCTION__);
                continue;
            }
            return side->muted();
        }
    }
    return false;
}

Media_Ret_t MediaStream::SendDTMF(const Media_DTMFData_t *data)
{
    SLOG(2, "%s, %s in ", media(), __FUNCTION__);
    if (data == nullptr) {
        SLOG(6, "%s, %s, Input para error", media(), __FUNCTION__);
        return -10;
    }
    StreamAdapterRef adapter = getAdapter();
    if (adapter == nullptr) {
        SLOG(6, "%s, %s, mStreamAdapter not create", media(), __FUNCTION__);
        return -2;
    }
    const int32_t pause = mSides->dtmfPauseDuration();
    // The adapter's answer is the caller's: an unknown key or a missing
    // writer is a failure.
    return adapter->sendDTMF(uint8_t(data->event & 0xFF), uint32_t(data->duration), uint32_t(pause));
}

}  // namespace velotra
