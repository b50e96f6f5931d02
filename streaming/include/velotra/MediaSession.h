// The engine's media session: the streams of one media type of a call,
// one per remote address, over one session description and one RTP
// session. Streams leave in two steps: destoryMediaStream posts what
// 0x5000 to "media Loop" 200 ms ahead, and the handler unlinks them.
#ifndef VELOTRA_MEDIASESSION_H
#define VELOTRA_MEDIASESSION_H

#include <media/stagefright/foundation/AHandler.h>
#include <media/stagefright/foundation/ALooper.h>
#include <media/stagefright/foundation/AMessage.h>
#include <utils/Mutex.h>
#include <utils/RefBase.h>
#include <utils/String8.h>
#include <velotra/MediaDescription.h>
#include <velotra/MediaManagerTypes.h>
#include <velotra/MediaStreamTypes.h>
#include <velotra/RtpSession.h>

#include <functional>
#include <list>

namespace velotra {

class MediaSession;
class MediaStream;
class MediaStreamSides;
typedef android::sp<MediaStream> MediaSessionStreamRef;

class MediaSessionMsgHander : public android::AHandler {
public:
    explicit MediaSessionMsgHander(MediaSession *session);
    void detach();

protected:
    void onMessageReceived(const android::sp<android::AMessage> &msg) override;

private:
    android::Mutex mLock;
    MediaSession *mSession;  // the session owns the handler
};

class MediaSession : public android::RefBase {
public:
    enum : uint32_t { kWhatDestroyStream = 0x5000 };
    static constexpr int64_t kDestroyStreamDelayUs = 200000;

    // sides: where the session's streams make their media sides (null:
    // the engine's own).
    MediaSession(bool isAudio, const android::sp<android::ALooper> &looper, MediaStreamSides *sides = nullptr);
    ~MediaSession() override;

    bool isAudio() const { return mIsAudio; }
    const char *media() const { return mIsAudio ? "IMSAUDIO" : "IMSVIDEO"; }

    // The stream of this remote address, made on first use.
    MediaSessionStreamRef getMediaStream(const char *remoteAddress);
    // First step of the removal: posts the unlinking 200 ms ahead.
    Media_Ret_t destoryMediaStream(const MediaSessionStreamRef &stream);
    // Second step, on "media Loop".
    Media_Ret_t DoDestroyStream(const MediaSessionStreamRef &stream);
    // 65534 without an RTP session.
    uint16_t getRtpPort();
    void setLocalAddr(const Media_TransportAddress_t &address);
    // Keys 1003..1007 for the session's video streams.
    virtual void setMediaConfig(int32_t key, int32_t value);
    virtual Media_Ret_t SendDTMF(const Media_DTMFData_t &request);
    virtual Media_Ret_t setMute(bool speaker, bool mute);
    virtual bool getMute(bool speaker);

    size_t streamCount();
    android::sp<RtpSession> rtpSession() const { return mRtpSession; }
    SessionDescriptionRef sessionDescription() const { return mSessionDesc; }

private:
    MediaSession(const MediaSession &) = delete;
    MediaSession &operator=(const MediaSession &) = delete;

    android::Mutex mLock;
    const bool mIsAudio;
    android::sp<RtpSession> mRtpSession;
    SessionDescriptionRef mSessionDesc;
    std::list<MediaSessionStreamRef> mStreams;
    android::sp<android::ALooper> mLooper;
    android::sp<android::AMessage> mNotify;
    android::sp<MediaSessionMsgHander> mHandler;
    MediaStreamSides *mSides;
    // A test makes streams of its own kind (the engine's follow the
    // media type).
    friend struct MediaSessionTest;
    std::function<MediaSessionStreamRef(const MediaDescriptionRef &)> mMakeStream;
};

}  // namespace velotra

#endif
