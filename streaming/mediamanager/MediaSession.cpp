// The engine's media session: its streams by remote address, the RTP
// session they share and their two-step removal.
#define LOG_TAG "MediaSession"
#include <log/log.h>
#include <velotra/MediaLog.h>
#include <velotra/MediaSession.h>
#include <velotra/MediaStream.h>

#include <cerrno>
#include <cstring>

namespace velotra {

MediaSessionMsgHander::MediaSessionMsgHander(MediaSession *session) : mSession(session)
{
    ALOGV("%s in", __func__);
}

void MediaSessionMsgHander::detach()
{
    android::Mutex::Autolock l(mLock);
    mSession = nullptr;
}

void MediaSessionMsgHander::onMessageReceived(const android::sp<android::AMessage> &msg)
{
    if (msg == nullptr) {
        ALOGE("%s, msg is null", __func__);
        return;
    }
    ALOGV("%s in  msg id is 0x%x", __func__, unsigned(msg->what()));
    if (msg->what() != MediaSession::kWhatDestroyStream) {
        ALOGE("not support id %d", int(msg->what()));
        return;
    }
    ALOGV("%s,Release Stream", __func__);
    android::sp<android::RefBase> obj;
    if (!msg->findObject("SessionObject", &obj) || obj == nullptr)
        return;
    ALOGV("%s,get a Steam poiner", __func__);
    const MediaStreamRef stream = static_cast<MediaStream *>(obj.get());
    // The session stays while its handler runs: its destructor detaches
    // the handler under the same lock.
    android::Mutex::Autolock l(mLock);
    if (mSession != nullptr)
        mSession->DoDestroyStream(stream);
}

MediaSession::MediaSession(bool isAudio, const android::sp<android::ALooper> &looper, MediaStreamSides *sides)
    : mIsAudio(isAudio), mLooper(looper), mSides(sides)
{
    ALOGI("%s, func:%s isAudio is %d", media(), __func__, int(isAudio));
    if (mLooper == nullptr) {
        ALOGE("%s, %s Looper not initialize", media(), __func__);
        return;
    }
    mHandler = new MediaSessionMsgHander(this);
    mLooper->registerHandler(mHandler);
    mNotify = new android::AMessage(0, mHandler->id());
    if (mNotify == nullptr) {
        ALOGE("%s, %s Notify not created", media(), __func__);
        return;
    }
    mSessionDesc = new SessionDescription(isAudio);
    if (mSessionDesc == nullptr) {
        ALOGE("%s, %s session description create failed", media(), __func__);
        return;
    }
    mRtpSession = new RtpSession(isAudio, mSessionDesc, mNotify);
    if (mRtpSession == nullptr)
        ALOGE("%s, %s RtpSession create failed", media(), __func__);
}

MediaSession::~MediaSession()
{
    ALOGI("%s, func:%s. mStreams size = %d", media(), __func__, int(mStreams.size()));
    if (mHandler != nullptr) {
        mHandler->detach();
        if (mLooper != nullptr)
            mLooper->unregisterHandler(mHandler->id());
        mHandler.clear();
    }
    std::list<MediaStreamRef> streams;
    {
        android::Mutex::Autolock l(mLock);
        streams.swap(mStreams);
    }
    streams.clear();
    mRtpSession.clear();
    mSessionDesc.clear();
    mNotify.clear();
    mLooper.clear();
}

MediaStreamRef MediaSession::getMediaStream(const char *remoteAddress)
{
    android::Mutex::Autolock l(mLock);
    const char *address = remoteAddress != nullptr ? remoteAddress : "";
    ALOGV("%s, func:%s. ipAddress is %s", media(), __func__, address);
    for (const MediaStreamRef &s : mStreams) {
        if (s != nullptr && strcmp(s->getRemoteAddr().c_str(), address) == 0) {
            ALOGI("%s, %s, match a mediastream", media(), __func__);
            return s;
        }
    }
    ALOGI("%s, %s,Create a new MediaStream", media(), __func__);
    if (mSessionDesc == nullptr) {
        ALOGE("%s, %s,mSessionDesc not created", media(), __func__);
        return nullptr;
    }
    const MediaDescriptionRef desc = mSessionDesc->createMediaDesc();
    if (desc == nullptr) {
        ALOGE("%s, %s media description create failed", media(), __func__);
        return nullptr;
    }
    MediaStreamRef stream;
    if (mMakeStream)
        stream = mMakeStream(desc);
    else if (mIsAudio)
        stream = new MediaAudioStream(mLooper, desc, mSides);
    else
        stream = new MediaVideoStream(mLooper, desc, mSides);
    stream->setRemoteAddr(android::String8(address));
    mStreams.push_back(stream);
    mSessionDesc->addPair(StreamID(stream.get()), desc);
    if (mRtpSession == nullptr) {
        ALOGE("%s, %s,RtpSession not created", media(), __func__);
        return nullptr;
    }
    stream->setAdapter(mRtpSession->getStreamAdapter(StreamID(stream.get()), desc, stream->getNotify()));
    return stream;
}

Media_Ret_t MediaSession::destoryMediaStream(const MediaStreamRef &stream)
{
    android::Mutex::Autolock l(mLock);
    ALOGV("%s, %s ", media(), __func__);
    for (const MediaStreamRef &s : mStreams) {
        ALOGI("%s, %s,(*iter)->getIPAddr() is %s", media(), __func__,
              s != nullptr ? s->getRemoteAddr().c_str() : "");
        if (s != stream || s == nullptr)
            continue;
        if (mNotify == nullptr) {
            ALOGE("%s, %s,mNotify is NULL", media(), __func__);
            break;
        }
        ALOGV("%s, %s, match a mediastream", media(), __func__);
        const android::sp<android::AMessage> msg = mNotify->dup();
        msg->setWhat(kWhatDestroyStream);
        msg->setObject("SessionObject", stream);
        msg->post(kDestroyStreamDelayUs);
        ALOGI("%s, %s, delete Media Stream success", media(), __func__);
        return 0;
    }
    ALOGE("%s, %s, Not find the stream", media(), __func__);
    return -ENOENT;
}

Media_Ret_t MediaSession::DoDestroyStream(const MediaStreamRef &stream)
{
    ALOGI("%s, %s,in", media(), __func__);
    MediaStreamRef dropped;  // released after the lock
    android::Mutex::Autolock l(mLock);
    if (mSessionDesc == nullptr) {
        ALOGE("%s, %s,Session Desc not created", media(), __func__);
        return -ENOENT;
    }
    if (mRtpSession == nullptr) {
        ALOGE("%s, %s,RtpSession not created", media(), __func__);
        return -ENOENT;
    }
    for (auto it = mStreams.begin(); it != mStreams.end(); ++it) {
        if (*it != stream)
            continue;
        mSessionDesc->removeMediaDesc(StreamID(stream.get()));
        mRtpSession->removeStreamAdapter(StreamID(stream.get()));
        dropped = *it;
        mStreams.erase(it);
        ALOGV("%s, %s, match a mediastream", media(), __func__);
        return 0;
    }
    return -ENOENT;
}

uint16_t MediaSession::getRtpPort()
{
    ALOGV("%s, func:%s.", media(), __func__);
    if (mRtpSession == nullptr) {
        ALOGE("%s, %s,RtpSession not created", media(), __func__);
        return 65534;
    }
    return mRtpSession->getRtpPort();
}

void MediaSession::setLocalAddr(const Media_TransportAddress_t &address)
{
    if (mSessionDesc == nullptr) {
        ALOGE("%s, %s,mSessionDesc not created", media(), __func__);
        return;
    }
    // The text ends at a NUL inside the record.
    const size_t len = strnlen(address.address, sizeof address.address);
    android::Mutex::Autolock l(mSessionDesc->mLock);
    mSessionDesc->mLocalAddr.ip = android::String8(address.address, len);
    mSessionDesc->mLocalAddr.rtpPort = address.portRTP;
    mSessionDesc->mLocalAddr.rtcpPort = address.portRTCP;
}

Media_Ret_t MediaSession::setMute(bool speaker, bool mute)
{
    android::Mutex::Autolock l(mLock);
    for (const MediaStreamRef &s : mStreams) {
        if (s == nullptr) {
            ALOGE("%s, %s, Not exist media stream", media(), __func__);
            return -ENOENT;
        }
        s->setMute(speaker, mute);
    }
    return 0;
}

bool MediaSession::getMute(bool speaker)
{
    android::Mutex::Autolock l(mLock);
    if (mStreams.empty())
        return false;
    const MediaStreamRef s = mStreams.front();
    if (s == nullptr) {
        ALOGE("%s, %s, Not exist media stream", media(), __func__);
        return true;
    }
    return s->getMute(speaker);
}

Media_Ret_t MediaSession::SendDTMF(const Media_DTMFData_t &request)
{
    android::Mutex::Autolock l(mLock);
    for (const MediaStreamRef &s : mStreams) {
        if (s == nullptr) {
            ALOGE("%s, %s, Not exist media stream", media(), __func__);
            return -ENOENT;
        }
        Media_Direction dir = MEDIA_DIRECTION_INACTIVE;
        s->GetDirection(&dir);
        if (dir != MEDIA_DIRECTION_SENDONLY && dir != MEDIA_DIRECTION_SENDRECV)
            continue;
        if (s->SendDTMF(&request) != 0) {
            ALOGE("%s, %s, sendDTMF failed", media(), __func__);
            return -ENOENT;
        }
    }
    return 0;
}

void MediaSession::setMediaConfig(int32_t key, int32_t value)
{
    android::Mutex::Autolock l(mLock);
    for (const MediaStreamRef &s : mStreams) {
        if (s == nullptr) {
            ALOGE("%s, %s, Not exist media stream", media(), __func__);
            return;
        }
        const Media_StreamType type = s->GetType();
        ALOGI("%s, %s. stream type is %d", media(), __func__, int(type));
        if (type != MEDIA_STREAM_VIDEO)
            continue;
        switch (key) {
        case 1003:
            s->cameraStatusChange(false);
            break;
        case 1004:
            s->cameraStatusChange(true);
            break;
        case 1005:
            s->surfaceStatusChange(false);
            break;
        case 1006:
            s->surfaceStatusChange(true);
            break;
        case 1007:
            s->deviceOrientChange(value);
            break;
        default:
            ALOGE("%s, %s, unkown key", media(), __func__);
            break;
        }
    }
}

size_t MediaSession::streamCount()
{
    android::Mutex::Autolock l(mLock);
    return mStreams.size();
}

}  // namespace velotra
