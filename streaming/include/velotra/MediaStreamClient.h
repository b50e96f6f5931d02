// The server object of IMediaStream, one per getMediaStream call. In AP
// mode it drives the engine stream of its remote address, shared by all
// server objects of that address within the session, and turns the
// stream configuration ids into the stream's typed operations. In CP
// mode it drives the CP forwarder (MediaStreamClientCP.cpp) and relays
// the CP's events to the listener.
#ifndef VELOTRA_MEDIASTREAMCLIENT_H
#define VELOTRA_MEDIASTREAMCLIENT_H

#include <media/stagefright/foundation/AMessage.h>
#include <utils/Mutex.h>
#include <utils/RefBase.h>
#include <velotra/IMediaStream.h>
#include <velotra/IVLNotify.h>

namespace velotra {

class MediaSession;
class MediaSessionClient;
class MediaStream;
struct CPStreamForwarder;

class MediaStreamClient : public BnMediaStream {
public:
    // Blocks taken from a caller's value for one get are at most this long.
    static constexpr uint32_t kMaxGetBlock = 65536;

    MediaStreamClient(const android::sp<MediaSessionClient> &session, const android::String8 &remoteAddress,
                      bool isCPMode);
    ~MediaStreamClient() override;

    int32_t SetStreamConfig(Media_StreamConfig_t id, uint32_t value, const void *data, bool flag) override;
    int32_t GetStreamConfig(Media_StreamConfig_t id, uint32_t *value, android::Parcel *data, bool flag) override;
    int32_t SetStreamCodecConfig(Media_StreamCodecConfig_t id, int32_t payloadId, Media_Direction direction,
                                 uint32_t value, const void *data) override;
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

    // A CP event for the listener kept by SetListener (CP mode).
    android::status_t doNotify(const android::sp<android::AMessage> &msg);

    bool isCPMode() const { return mBCPMode; }
    const char *media() const { return mIsAudio ? "IMSAUDIO" : "IMSVIDEO"; }
    // The engine stream (AP mode; null once released).
    android::sp<MediaStream> mediaStream();

private:
    int32_t setConfigLocked(Media_StreamConfig_t id, uint32_t value, const void *data, bool flag);
    int32_t getConfigLocked(Media_StreamConfig_t id, uint32_t *value, android::Parcel *data, bool flag);
    int32_t noStream(const char *func);
    void releaseLocked();
    // CP mode, in MediaStreamClientCP.cpp.
    void cpCreate(MediaSessionClient *session, const android::String8 &remoteAddress);
    void cpDestroy();
    int32_t cpSetStreamConfig(Media_StreamConfig_t id, uint32_t value, const void *data, bool flag);
    int32_t cpGetStreamConfig(Media_StreamConfig_t id, uint32_t *value, android::Parcel *data, bool flag);
    int32_t cpSetStreamCodecConfig(Media_StreamCodecConfig_t id, int32_t payloadId, Media_Direction direction,
                                   uint32_t value, const void *data);
    int32_t cpGetStreamCodecConfig(Media_StreamCodecConfig_t id, int32_t payloadId, Media_Direction direction,
                                   uint32_t *value, android::Parcel *data);
    int32_t cpSetDirection(Media_Direction direction);
    int32_t cpGetDirection(Media_Direction *direction);
    int32_t cpGetLocalPort(int32_t *port);
    int32_t cpSetListener(const android::sp<IVLNotify> &listener);
    void cpRelease();

    android::Mutex mLock;
    android::sp<MediaStream> mMediaStream;
    android::wp<MediaSession> mMediaSession;
    CPStreamForwarder *mCP = nullptr;
    android::Mutex mListenerLock;  // CP events arrive without mLock
    android::sp<IVLNotify> mListener;
    const bool mBCPMode;
    const bool mIsAudio;
};

}  // namespace velotra

#endif
