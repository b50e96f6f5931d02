// The server object of IMediaSession. In AP mode it drives an engine
// MediaSession made by the media manager; in CP mode the CP forwarder
// (its state and calls live in MediaSessionClientCP.cpp).
#ifndef VELOTRA_MEDIASESSIONCLIENT_H
#define VELOTRA_MEDIASESSIONCLIENT_H

#include <utils/Mutex.h>
#include <velotra/IMediaSession.h>

namespace velotra {

class MediaSession;
struct CPSessionForwarder;

class MediaSessionClient : public BnMediaSession {
public:
    MediaSessionClient(bool isAudio, bool isCPMode);
    ~MediaSessionClient() override;

    android::sp<IMediaStream> getMediaStream(const android::String8 &remoteAddress) override;
    int32_t destoryMediaStream(const android::sp<IMediaStream> &stream) override;
    uint16_t getRtpPort() override;
    int32_t setMute(bool speaker, bool mute) override;
    bool getMute(bool speaker) override;
    int32_t SendDTMF(const Media_DTMFData_t *record) override;
    void setLocalAddr(const Media_TransportAddress_t &address) override;
    void release() override;

    bool isAudio() const { return mIsAudio; }
    bool isCPMode() const { return mBCPMode; }
    const char *media() const { return mIsAudio ? "IMSAUDIO" : "IMSVIDEO"; }
    // The engine session (AP mode; null once released).
    android::sp<MediaSession> mediaSession();
    // The CP forwarder's state (CP mode), for the stream server objects.
    CPSessionForwarder *cpForwarder() { return mCP; }

private:
    void releaseSession();
    // CP mode, in MediaSessionClientCP.cpp.
    void cpCreate();
    void cpDestroy();
    uint16_t cpGetRtpPort();
    int32_t cpSetMute(bool speaker, bool mute);
    bool cpGetMute(bool speaker);
    int32_t cpSendDTMF(const Media_DTMFData_t *record);
    void cpSetLocalAddr(const Media_TransportAddress_t &address);

    android::Mutex mLock;
    android::Mutex mSessionLock;  // guards mMediaSession
    android::sp<MediaSession> mMediaSession;
    CPSessionForwarder *mCP = nullptr;
    const bool mBCPMode;
    const bool mIsAudio;
};

}  // namespace velotra

#endif
