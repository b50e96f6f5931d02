// Media stream interface: one media stream of a session (codecs,
// addresses, RTCP settings, direction, camera and surfaces).
#ifndef VELOTRA_IMEDIASTREAM_H
#define VELOTRA_IMEDIASTREAM_H

#include <binder/IInterface.h>
#include <binder/Parcel.h>
#include <camera/ICamera.h>
#include <gui/IGraphicBufferProducer.h>
#include <velotra/Export.h>
#include <velotra/IVLNotify.h>
#include <velotra/MediaStreamTypes.h>

namespace velotra {



class VELOTRA_EXPORT IMediaStream : public android::IInterface {
public:
    DECLARE_META_INTERFACE(MediaStream)
    enum {
        SET_STREAM_CONFIG = 1,
        GET_STREAM_CONFIG = 2,
        SET_STREAM_CODEC_CONFIG = 3,
        GET_STREAM_CODEC_CONFIG = 4,
        SET_DIRECTION = 5,
        GET_DIRECTION = 6,
        GET_LOCAL_PORT = 7,
        RELEASE = 8,
        SET_LISTENER = 9,
        SET_CAMERA = 10,
        SET_CAMERA_ID = 11,
        SET_SURFACE = 12,
    };
    // data: value bytes of a block id, or for ids 111 and 112 the
    // IGraphicBufferProducer* of the surface (null clears it).
    virtual int32_t SetStreamConfig(Media_StreamConfig_t id, uint32_t value, const void *data, bool flag) = 0;
    // value is sent and received; the block, if any, lands in data from
    // position 0.
    virtual int32_t GetStreamConfig(Media_StreamConfig_t id, uint32_t *value, android::Parcel *data,
                                    bool flag) = 0;
    virtual int32_t SetStreamCodecConfig(Media_StreamCodecConfig_t id, int32_t payloadId, Media_Direction direction,
                                         uint32_t size, const void *data) = 0;
    virtual int32_t GetStreamCodecConfig(Media_StreamCodecConfig_t id, int32_t payloadId, Media_Direction direction,
                                         uint32_t *value, android::Parcel *data) = 0;
    virtual int32_t SetDirection(Media_Direction direction) = 0;
    virtual int32_t GetDirection(Media_Direction *direction) = 0;
    virtual int32_t GetLocalPort(int32_t *port) = 0;
    virtual int32_t SetListener(const android::sp<IVLNotify> &listener) = 0;
    virtual void release() = 0;
    virtual int32_t setCamera(const android::sp<android::ICamera> &camera,
                              const android::sp<android::ICameraRecordingProxy> &proxy) = 0;
    virtual int32_t setCamera(int32_t cameraId) = 0;
    virtual int32_t setSurface(bool local, int32_t token) = 0;
};

class VELOTRA_EXPORT BpMediaStream : public android::BpInterface<IMediaStream> {
public:
    explicit BpMediaStream(const android::sp<android::IBinder> &impl);
    int32_t SetStreamConfig(Media_StreamConfig_t id, uint32_t value, const void *data, bool flag) override;
    int32_t GetStreamConfig(Media_StreamConfig_t id, uint32_t *value, android::Parcel *data, bool flag) override;
    int32_t SetStreamCodecConfig(Media_StreamCodecConfig_t id, int32_t payloadId, Media_Direction direction,
                                 uint32_t size, const void *data) override;
    int32_t GetStreamCodecConfig(Media_StreamCodecConfig_t id, int32_t payloadId, Media_Direction direction,
                                 uint32_t *value, android::Parcel *data) override;
    int32_t SetDirection(Media_Direction direction) override;
    int32_t GetDirection(Media_Direction *direction) override;
    int32_t GetLocalPort(int32_t *port) override;
    int32_t SetListener(const android::sp<IVLNotify> &listener) override;
    void release() override;
    int32_t setCamera(const android::sp<android::ICamera> &camera,
                      const android::sp<android::ICameraRecordingProxy> &proxy) override;
    int32_t setCamera(int32_t cameraId) override;
    int32_t setSurface(bool local, int32_t token) override;

private:
    int32_t statusCall(uint32_t code, const android::Parcel &request);
    // Codes 2 and 4: the value word and the block after it.
    void valueAndBlock(uint32_t code, const android::Parcel &request, uint32_t *value, android::Parcel *data);
};

class VELOTRA_EXPORT BnMediaStream : public android::BnInterface<IMediaStream> {
public:
    android::status_t onTransact(uint32_t code, const android::Parcel &data, android::Parcel *reply,
                                 uint32_t flags = 0) override;
};

}  // namespace velotra

#endif
