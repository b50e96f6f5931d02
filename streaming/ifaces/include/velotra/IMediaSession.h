// Media session interface: the RTP session of one media type and the
// streams to its remote addresses.
#ifndef VELOTRA_IMEDIASESSION_H
#define VELOTRA_IMEDIASESSION_H

#include <binder/IInterface.h>
#include <binder/Parcel.h>
#include <utils/String8.h>
#include <velotra/Export.h>
#include <velotra/IMediaStream.h>
#include <velotra/MediaManagerTypes.h>
#include <velotra/MediaStreamTypes.h>

namespace velotra {

class VELOTRA_EXPORT IMediaSession : public android::IInterface {
public:
    DECLARE_META_INTERFACE(MediaSession)
    enum {
        GET_MEDIA_STREAM = 1,
        DESTORY_MEDIA_STREAM = 2,
        GET_RTP_PORT = 3,
        SET_MUTE = 4,
        GET_MUTE = 5,
        SEND_DTMF = 6,
        SET_LOCAL_ADDR = 7,
        RELEASE = 8,
    };
    virtual android::sp<IMediaStream> getMediaStream(const android::String8 &remoteAddress) = 0;
    virtual int32_t destoryMediaStream(const android::sp<IMediaStream> &stream) = 0;
    virtual uint16_t getRtpPort() = 0;
    virtual int32_t setMute(bool speaker, bool mute) = 0;
    virtual bool getMute(bool speaker) = 0;
    virtual int32_t SendDTMF(const Media_DTMFData_t *record) = 0;
    virtual void setLocalAddr(const Media_TransportAddress_t &address) = 0;
    virtual void release() = 0;
};

class VELOTRA_EXPORT BpMediaSession : public android::BpInterface<IMediaSession> {
public:
    explicit BpMediaSession(const android::sp<android::IBinder> &impl);
    android::sp<IMediaStream> getMediaStream(const android::String8 &remoteAddress) override;
    int32_t destoryMediaStream(const android::sp<IMediaStream> &stream) override;
    uint16_t getRtpPort() override;
    int32_t setMute(bool speaker, bool mute) override;
    bool getMute(bool speaker) override;
    int32_t SendDTMF(const Media_DTMFData_t *record) override;
    void setLocalAddr(const Media_TransportAddress_t &address) override;
    void release() override;
};

class VELOTRA_EXPORT BnMediaSession : public android::BnInterface<IMediaSession> {
public:
    android::status_t onTransact(uint32_t code, const android::Parcel &data, android::Parcel *reply,
                                 uint32_t flags = 0) override;
};

}  // namespace velotra

#endif
