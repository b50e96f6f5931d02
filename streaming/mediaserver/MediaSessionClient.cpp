// The media session server object: AP mode over the engine session.
#define LOG_TAG "MediaSessionClient"
#include <velotra/MediaSessionClient.h>

#include <log/log.h>
#include <velotra/MediaManager.h>
#include <velotra/MediaSession.h>
#include <velotra/MediaStreamClient.h>

#include <cerrno>

namespace velotra {

MediaSessionClient::MediaSessionClient(bool isAudio, bool isCPMode) : mBCPMode(isCPMode), mIsAudio(isAudio)
{
    ALOGV("%s, %s in,mBCPMode %d", media(), __func__, int(isCPMode));
    if (mBCPMode) {
        cpCreate();
        return;
    }
    ALOGV("%s, %s, media type is %d", media(), __func__, int(isAudio));
    mMediaSession = SingletonT<MediaManager>::getInstance()->CreateMediaSession(isAudio);
    if (mMediaSession == nullptr)
        ALOGE("%s, %s,mMediaSession is NULL", media(), __func__);
}

MediaSessionClient::~MediaSessionClient()
{
    if (mBCPMode) {
        cpDestroy();
        return;
    }
    ALOGV("%s, %s in", media(), __func__);
    releaseSession();
}

android::sp<MediaSession> MediaSessionClient::mediaSession()
{
    android::Mutex::Autolock l(mSessionLock);
    return mMediaSession;
}

android::sp<IMediaStream> MediaSessionClient::getMediaStream(const android::String8 &remoteAddress)
{
    ALOGI("%s, %s,ip Address %s", media(), __func__, remoteAddress.c_str());
    android::Mutex::Autolock l(mLock);
    return new MediaStreamClient(this, remoteAddress, mBCPMode);
}

int32_t MediaSessionClient::destoryMediaStream(const android::sp<IMediaStream> &stream)
{
    ALOGV("%s, %s in", media(), __func__);
    if (stream == nullptr) {
        ALOGE("%s, %s,mediaStreamClient is NULL", media(), __func__);
        return -EINVAL;
    }
    stream->release();
    return 0;
}

uint16_t MediaSessionClient::getRtpPort()
{
    if (mBCPMode)
        return cpGetRtpPort();
    const android::sp<MediaSession> s = mediaSession();
    if (s == nullptr) {
        ALOGE("%s, %s,mMediaSession is NULL", media(), __func__);
        return 0;
    }
    return s->getRtpPort();
}

int32_t MediaSessionClient::setMute(bool speaker, bool mute)
{
    if (mBCPMode)
        return cpSetMute(speaker, mute);
    const android::sp<MediaSession> s = mediaSession();
    if (s == nullptr) {
        ALOGE("%s, %s,mMediaSession is NULL", media(), __func__);
        return -EINVAL;
    }
    s->setMute(speaker, mute);
    return 0;
}

bool MediaSessionClient::getMute(bool speaker)
{
    if (mBCPMode)
        return cpGetMute(speaker);
    const android::sp<MediaSession> s = mediaSession();
    if (s == nullptr) {
        ALOGE("%s, %s,mMediaSession is NULL", media(), __func__);
        return true;
    }
    return s->getMute(speaker);
}

int32_t MediaSessionClient::SendDTMF(const Media_DTMFData_t *record)
{
    if (mBCPMode)
        return cpSendDTMF(record);
    const android::sp<MediaSession> s = mediaSession();
    if (s == nullptr) {
        ALOGE("%s, %s,mMediaSession is NULL", media(), __func__);
        return -EINVAL;
    }
    if (record == nullptr)
        return -EINVAL;
    return s->SendDTMF(*record);
}

void MediaSessionClient::setLocalAddr(const Media_TransportAddress_t &address)
{
    if (mBCPMode) {
        cpSetLocalAddr(address);
        return;
    }
    const android::sp<MediaSession> s = mediaSession();
    if (s == nullptr) {
        ALOGE("%s, %s,mMediaSession is NULL", media(), __func__);
        return;
    }
    s->setLocalAddr(address);
}

void MediaSessionClient::releaseSession()
{
    android::sp<MediaSession> s;
    {
        android::Mutex::Autolock l(mSessionLock);
        s = mMediaSession;
        mMediaSession.clear();
    }
    if (s == nullptr)
        return;
    if (SingletonT<MediaManager>::getInstance()->DestroyMediaSession(s) != 0)
        ALOGE("%s, %s remove media session failed", media(), __func__);
}

void MediaSessionClient::release()
{
    if (mBCPMode) {
        cpDestroy();
        return;
    }
    releaseSession();
}

}  // namespace velotra
