// CP mode of the media stream server object: every call goes to the CP
// forwarder, and the CP's events come back through a cpNotify bound to
// this object. After release (or when the CP gave no stream) each call
// answers as a missing forwarder does (logged; the general failure status).
#define LOG_TAG "MediaStreamClient"
#include <velotra/MediaStreamClient.h>

#include <log/log.h>
#include <velotra/MediaSessionClient.h>

#include <climits>
#include <mutex>
#include <vector>

#include "cpbinder/CPVLMedia.h"

namespace velotra {

android::sp<CPVLMediaSession> cpSessionOf(CPSessionForwarder *cp);

// The listener served to the CP: relays its events to the stream server
// object it is bound to, and drops them once unbound. The CP holds it
// until its release; the server object only unbinds it.
class cpNotify : public BnCPVLNotify {
public:
    explicit cpNotify(MediaStreamClient *client) : mClient(client) {}
    void notify(const android::sp<android::AMessage> &msg) override
    {
        std::lock_guard<std::mutex> l(mLock);
        if (mClient != nullptr)
            mClient->doNotify(msg);
    }
    void unbind()
    {
        std::lock_guard<std::mutex> l(mLock);
        mClient = nullptr;
    }

private:
    std::mutex mLock;  // held across a relay, so unbinding waits for it
    MediaStreamClient *mClient;
};

// What a CP-mode stream server object holds of the CP.
struct CPStreamForwarder {
    android::sp<CPVLMediaStream> stream;
    std::vector<android::sp<cpNotify>> listeners;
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
    android::sp<CPVLMediaSession> s = session != nullptr ? cpSessionOf(session->cpForwarder()) : nullptr;
    mCP = new CPStreamForwarder{new CPVLMediaStream(s, remoteAddress), {}};
}

void MediaStreamClient::cpDestroy()
{
    if (mCP == nullptr)
        return;
    for (auto &n : mCP->listeners)
        n->unbind();
    delete mCP;  // the forwarder releases the CP's stream
    mCP = nullptr;
}

int32_t MediaStreamClient::cpSetStreamConfig(Media_StreamConfig_t id, uint32_t value, const void *data, bool flag)
{
    if (mCP == nullptr)
        CP_ABSENT();
    return mCP->stream->SetStreamConfig(id, value, data, flag);
}

int32_t MediaStreamClient::cpGetStreamConfig(Media_StreamConfig_t id, uint32_t *value, android::Parcel *data,
                                             bool flag)
{
    if (mCP == nullptr)
        CP_ABSENT();
    return mCP->stream->GetStreamConfig(id, value, data, flag);
}

int32_t MediaStreamClient::cpSetStreamCodecConfig(Media_StreamCodecConfig_t id, int32_t payloadId,
                                                  Media_Direction direction, uint32_t value, const void *data)
{
    if (mCP == nullptr)
        CP_ABSENT();
    return mCP->stream->SetStreamCodecConfig(id, payloadId, direction, value, data);
}

int32_t MediaStreamClient::cpGetStreamCodecConfig(Media_StreamCodecConfig_t id, int32_t payloadId,
                                                  Media_Direction direction, uint32_t *value, android::Parcel *data)
{
    if (mCP == nullptr)
        CP_ABSENT();
    return mCP->stream->GetStreamCodecConfig(id, payloadId, direction, value, data);
}

int32_t MediaStreamClient::cpSetDirection(Media_Direction direction)
{
    if (mCP == nullptr)
        CP_ABSENT();
    return mCP->stream->SetDirection(direction);
}

int32_t MediaStreamClient::cpGetDirection(Media_Direction *direction)
{
    if (mCP == nullptr)
        CP_ABSENT();
    int32_t d = 0;
    const int32_t r = mCP->stream->GetDirection(direction ? &d : nullptr);
    if (direction && r == 0)
        *direction = Media_Direction(d);
    return r;
}

int32_t MediaStreamClient::cpGetLocalPort(int32_t *port)
{
    if (mCP == nullptr)
        CP_ABSENT();
    return mCP->stream->GetLocalPort(port);
}

int32_t MediaStreamClient::cpSetListener(const android::sp<IVLNotify> &listener)
{
    // The listener is kept for the CP's events (doNotify).
    {
        android::Mutex::Autolock l(mListenerLock);
        mListener = listener;
    }
    if (mCP == nullptr)
        CP_ABSENT();
    if (!mCP->stream->hasStream())
        return mCP->stream->setListener(nullptr);  // logged; nothing for the CP to hold
    android::sp<cpNotify> relay = new cpNotify(this);
    mCP->listeners.push_back(relay);
    ProcessState::self(true)->acquireForPeer(relay.get());  // the CP's reference, given back by its release
    mCP->stream->setListener(relay);
    return 0;
}

void MediaStreamClient::cpRelease()
{
    cpDestroy();
    android::Mutex::Autolock l(mListenerLock);
    mListener.clear();
}

}  // namespace velotra
