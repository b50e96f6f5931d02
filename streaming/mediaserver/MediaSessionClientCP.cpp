// CP mode of the media session server object: every call goes to the CP
// forwarder. After release (or when the CP gave no session) each call
// answers as a missing forwarder does.
#define LOG_TAG "MediaSessionClient"
#include <velotra/MediaSessionClient.h>

#include <log/log.h>

#include <climits>

#include "cpbinder/CPVLMedia.h"

namespace velotra {

// What a CP-mode session server object holds of the CP.
struct CPSessionForwarder {
    android::sp<CPVLMediaSession> session;
};

namespace {
constexpr int32_t kGeneralFailure = INT32_MIN;
}

android::sp<CPVLMediaSession> cpSessionOf(CPSessionForwarder *cp) { return cp ? cp->session : nullptr; }

void MediaSessionClient::cpCreate()
{
    mCP = new CPSessionForwarder{new CPVLMediaSession(mIsAudio)};
}

void MediaSessionClient::cpDestroy()
{
    delete mCP;  // the forwarder releases the CP's session
    mCP = nullptr;
}

uint16_t MediaSessionClient::cpGetRtpPort()
{
    if (mCP == nullptr) {
        ALOGE("%s, %s, CP forwarder not created", media(), __func__);
        return 0;
    }
    return mCP->session->getRtpPort();
}

int32_t MediaSessionClient::cpSetMute(bool speaker, bool mute)
{
    if (mCP == nullptr) {
        ALOGE("%s, %s, CP forwarder not created", media(), __func__);
        return kGeneralFailure;
    }
    return mCP->session->setMute(speaker, mute);
}

bool MediaSessionClient::cpGetMute(bool speaker)
{
    if (mCP == nullptr) {
        ALOGE("%s, %s, CP forwarder not created", media(), __func__);
        return true;
    }
    return mCP->session->getMute(speaker);
}

int32_t MediaSessionClient::cpSendDTMF(const Media_DTMFData_t *record)
{
    if (mCP == nullptr) {
        ALOGE("%s, %s, CP forwarder not created", media(), __func__);
        return kGeneralFailure;
    }
    return mCP->session->SendDTMF(record);
}

void MediaSessionClient::cpSetLocalAddr(const Media_TransportAddress_t &address)
{
    if (mCP == nullptr) {
        ALOGE("%s, %s, CP forwarder not created", media(), __func__);
        return;
    }
    mCP->session->setLocalAddr(address);
}

}  // namespace velotra
