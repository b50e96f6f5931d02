// CP mode of the media session server object: every call goes to the CP
// forwarder. Until the forwarder exists, each call answers as a missing
// forwarder does (logged; the general failure status, port 0, muted).
#define LOG_TAG "MediaSessionClient"
#include <velotra/MediaSessionClient.h>

#include <log/log.h>

#include <climits>

namespace velotra {

// What a CP-mode session server object holds of the CP.
struct CPSessionForwarder {
};

namespace {
constexpr int32_t kGeneralFailure = INT32_MIN;
}

void MediaSessionClient::cpCreate()
{
    ALOGE("%s, %s, CP forwarder not created", media(), __func__);
}

void MediaSessionClient::cpDestroy()
{
    delete mCP;
    mCP = nullptr;
}

uint16_t MediaSessionClient::cpGetRtpPort()
{
    ALOGE("%s, %s, CP forwarder not created", media(), __func__);
    return 0;
}

int32_t MediaSessionClient::cpSetMute(bool speaker, bool mute)
{
    (void)speaker;
    (void)mute;
    ALOGE("%s, %s, CP forwarder not created", media(), __func__);
    return kGeneralFailure;
}

bool MediaSessionClient::cpGetMute(bool speaker)
{
    (void)speaker;
    ALOGE("%s, %s, CP forwarder not created", media(), __func__);
    return true;
}

int32_t MediaSessionClient::cpSendDTMF(const Media_DTMFData_t *record)
{
    (void)record;
    ALOGE("%s, %s, CP forwarder not created", media(), __func__);
    return kGeneralFailure;
}

void MediaSessionClient::cpSetLocalAddr(const Media_TransportAddress_t &address)
{
    (void)address;
    ALOGE("%s, %s, CP forwarder not created", media(), __func__);
}

}  // namespace velotra
