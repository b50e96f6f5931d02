// CP mode of the media stream server object: every call goes to the CP
// forwarder, and the CP's events come back through a cpNotify bound to
// this object. Until the forwarder exists, each call answers as a missing
// forwarder does (logged; the general failure status).
#define LOG_TAG "MediaStreamClient"
#include <velotra/MediaStreamClient.h>

#include <log/log.h>
#include <velotra/MediaSessionClient.h>

#include <climits>

namespace velotra {

// What a CP-mode stream server object holds of the CP.
struct CPStreamForwarder {
};

namespace {
constexpr int32_t kGeneralFailure = INT32_MIN;
}

#define CP_ABSENT()                                                             \
    do {                                                                        \
        ALOGE("%s, %s, CP forwarder not created", media(), __func__);           \
        return kGeneralFailure;                                                 \
    } while (0)

void MediaStreamClient::cpCreate(MediaSessionClient *session, const android::String8 &remoteAddress)
{
    (void)session;
    (void)remoteAddress;
    ALOGE("%s, %s, CP forwarder not created", media(), __func__);
}

void MediaStreamClient::cpDestroy()
{
    delete mCP;
    mCP = nullptr;
}

int32_t MediaStreamClient::cpSetStreamConfig(Media_StreamConfig_t, uint32_t, const void *, bool) { CP_ABSENT(); }

int32_t MediaStreamClient::cpGetStreamConfig(Media_StreamConfig_t, uint32_t *, android::Parcel *, bool)
{
    CP_ABSENT();
}

int32_t MediaStreamClient::cpSetStreamCodecConfig(Media_StreamCodecConfig_t, int32_t, Media_Direction, uint32_t,
                                                  const void *)
{
    CP_ABSENT();
}

int32_t MediaStreamClient::cpGetStreamCodecConfig(Media_StreamCodecConfig_t, int32_t, Media_Direction, uint32_t *,
                                                  android::Parcel *)
{
    CP_ABSENT();
}

int32_t MediaStreamClient::cpSetDirection(Media_Direction) { CP_ABSENT(); }

int32_t MediaStreamClient::cpGetDirection(Media_Direction *) { CP_ABSENT(); }

int32_t MediaStreamClient::cpGetLocalPort(int32_t *) { CP_ABSENT(); }

int32_t MediaStreamClient::cpSetListener(const android::sp<IVLNotify> &listener)
{
    // The listener is kept for the CP's events (doNotify).
    android::Mutex::Autolock l(mListenerLock);
    mListener = listener;
    CP_ABSENT();
}

void MediaStreamClient::cpRelease()
{
    cpDestroy();
    android::Mutex::Autolock l(mListenerLock);
    mListener.clear();
}

}  // namespace velotra
