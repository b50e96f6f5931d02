// The engine's media session as the manager sees it: the operations its
// walks call. This session holds no streams yet, so each answers as a
// session with an empty stream list does; the streams come with the
// session's own part.
#ifndef VELOTRA_MEDIASESSION_H
#define VELOTRA_MEDIASESSION_H

#include <media/stagefright/foundation/ALooper.h>
#include <utils/RefBase.h>
#include <velotra/MediaManagerTypes.h>

namespace velotra {

class MediaSession : public android::RefBase {
public:
    MediaSession(bool isAudio, const android::sp<android::ALooper> &looper)
        : mIsAudio(isAudio), mLooper(looper)
    {
    }
    ~MediaSession() override = default;

    bool isAudio() const { return mIsAudio; }
    // Keys 1003..1007 for the session's video streams.
    virtual void setMediaConfig(int32_t key, int32_t value)
    {
        (void)key;
        (void)value;
    }
    virtual Media_Ret_t SendDTMF(const Media_DTMFData_t &request)
    {
        (void)request;
        return 0;
    }
    virtual Media_Ret_t setMute(bool speaker, bool mute)
    {
        (void)speaker;
        (void)mute;
        return 0;
    }
    virtual bool getMute(bool speaker)
    {
        (void)speaker;
        return false;
    }

private:
    const bool mIsAudio;
    android::sp<android::ALooper> mLooper;
};

}  // namespace velotra

#endif
