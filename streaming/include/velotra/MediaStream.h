// One media stream of a media session: one remote address, one media
// type, one RTP flow each way. It owns the send side (OutputStream) and
// the receive sides (InputStream, one per RTP source of each receive
// payload); a handler on the session's looper serialises everything that
// starts, stops or reshapes them. Events leave through the listener.
#ifndef VELOTRA_MEDIASTREAM_H
#define VELOTRA_MEDIASTREAM_H

#include <camera/ICamera.h>
#include <gui/IGraphicBufferProducer.h>
#include <media/stagefright/foundation/AHandler.h>
#include <media/stagefright/foundation/ALooper.h>
#include <media/stagefright/foundation/AMessage.h>
#include <utils/KeyedVector.h>
#include <utils/Mutex.h>
#include <utils/RefBase.h>
#include <utils/String8.h>
#include <velotra/IVLNotify.h>
#include <velotra/MediaDescription.h>
#include <velotra/MediaFormat.h>
#include <velotra/MediaStreamTypes.h>
#include <velotra/StreamAdapter.h>

#include <cstdint>
#include <vector>

namespace velotra {

class InputStream;
class InputStreamHost;
class IMSVideoPhoneClient;
class MediaStream;

typedef android::sp<android::ALooper> ALooperRef;
typedef android::sp<android::AMessage> AMessageRef;
typedef android::sp<MediaStream> MediaStreamRef;
typedef android::sp<InputStream> InputStreamRef;
typedef android::String8 StringT;

// Group operation on the receive sides.
enum StreamOperate : int32_t {
    kStreamStart = 1,
    kStreamStop = 2,
    kStreamPause = 3,
    kStreamResume = 4,
};

// Stream messages (what of copies of the stream's notify message).
enum : uint32_t {
    kStreamMsgSourceFound = 5,
    kStreamMsgSourceDead = 6,
    kStreamMsgDirectionDone = 8,
    kStreamMsgCamera = 10,
    kStreamMsgSurface = 11,
    kStreamMsgOrient = 12,
    kStreamMsgSetDirection = 4096,
    // A send side that is no longer the stream's (replaced or removed
    // while active) stops on the looper; a replacement of a sending side
    // then starts in its place.
    kStreamMsgReplaceSend = 4097,
};

// The send side as the stream drives it: the engine's OutputStream
// behind a thin wrapper (MediaStreamSides::createOutputStream), or a
// test's own.
class MediaSendSide : public android::RefBase {
public:
    MediaSendSide(uint32_t payloadId, MediaFormatType type) : mPayloadId(payloadId), mFormatType(type) {}
    virtual android::status_t init() = 0;
    virtual android::status_t prepare() = 0;
    virtual android::status_t start() = 0;
    virtual android::status_t pause() = 0;
    virtual android::status_t resume() = 0;
    virtual android::status_t stop() = 0;
    virtual android::status_t close() = 0;
    virtual android::status_t setCamera(const android::sp<android::ICamera> &camera,
                                        const android::sp<android::ICameraRecordingProxy> &proxy) = 0;
    virtual android::status_t setPreviewSurfaceTexture(const android::sp<android::IGraphicBufferProducer> &surface) = 0;
    virtual void upDateDeviceOrient(int orientation) = 0;
    uint32_t payloadId() const { return mPayloadId; }
    MediaFormatType formatType() const { return mFormatType; }

protected:
    ~MediaSendSide() override = default;

private:
    const uint32_t mPayloadId;
    const MediaFormatType mFormatType;
};
typedef android::sp<MediaSendSide> MediaSendSideRef;

class OutputStream;
typedef android::sp<OutputStream> OutputStreamRef;
// The engine's OutputStream as a stream's send side (null for null).
MediaSendSideRef wrapOutputStream(uint32_t payloadId, MediaFormatType type, const android::sp<OutputStream> &side);

// Where a stream makes its sides and finds the video-phone object. The
// default makes the engine's sides over the stream's adapter and uses the
// process's video-phone object; tests supply their own.
class MediaStreamSides {
public:
    virtual ~MediaStreamSides() = default;
    virtual InputStreamRef createInputStream(MediaStream *stream, uint32_t payloadId, uint32_t ssrc,
                                             MediaFormatType type);
    virtual MediaSendSideRef createOutputStream(MediaStream *stream, uint32_t payloadId, MediaFormatType type);
    virtual IMSVideoPhoneClient *videoPhone();
    // Media configuration key 6 (DTMF pause duration).
    virtual int32_t dtmfPauseDuration();
};
MediaStreamSides *defaultMediaStreamSides();

class MediaStreamMsgHander : public android::AHandler {
public:
    explicit MediaStreamMsgHander(MediaStream *stream);
    void detach();

protected:
    void onMessageReceived(const android::sp<android::AMessage> &msg) override;

private:
    // The stream owns the handler; a message being handled holds the
    // stream for its run, so the stream cannot go away under it.
    android::Mutex mLock;
    android::wp<MediaStream> mStream;
};

class MediaStream : public android::RefBase {
public:
    MediaStream(Media_StreamType type, const ALooperRef &looper, const MediaDescriptionRef &desc,
                MediaStreamSides *sides = nullptr);

    // Codec operations (MediaAudioStream, MediaVideoStream).
    virtual Media_Ret_t AddReceiveCodec(Media_PayloadCodecPair_t *pair) = 0;
    virtual Media_Ret_t RemoveRecvCodec(Media_PayloadCodecPair_t *pair) = 0;
    virtual Media_Ret_t SetSendCodec(Media_PayloadCodecPair_t *pair) = 0;
    virtual Media_Ret_t RemoveSendCodec(Media_PayloadCodecPair_t *pair) = 0;
    // count: capacity on input, records written on output.
    virtual Media_Ret_t GetReceiveCodec(uint32_t *count, Media_PayloadCodecPair_t *pairs) = 0;
    virtual Media_Ret_t GetSendCodec(Media_PayloadCodecPair_t *pair) = 0;

    // Payload parameters. For the block ids (204, 213, 216, 217) value is
    // the block's length; on get of 204 it is the capacity on input and
    // the number of modes on output.
    virtual Media_Ret_t SetStreamCodecConfig(Media_StreamCodecConfig_t id, int32_t payloadId, Media_Direction dir,
                                             uint32_t value, const void *block);
    virtual Media_Ret_t GetStreamCodecConfig(Media_StreamCodecConfig_t id, int32_t payloadId, Media_Direction dir,
                                             uint32_t *value, void *block);

    // Transport configuration.
    virtual Media_Ret_t SetPayloadId(uint32_t value, uint32_t *payloadId);
    virtual Media_Ret_t GetPayloadId(uint32_t *value, uint32_t *payloadId);
    virtual Media_Ret_t SetDTMFConfig(bool isRx, const Media_DtmfInfo_t *info);
    virtual Media_Ret_t GetDTMFConfig(bool isRx, Media_DtmfInfo_t *info);
    virtual Media_Ret_t SetDTMFEventSet(bool isRx, const uint8_t *block, uint32_t length);
    virtual Media_Ret_t GetDTMFEventSet(bool isRx, uint8_t *block, uint32_t *size);
    virtual Media_Ret_t SetDTMFPauseDuration(bool isRx, uint32_t duration);
    virtual Media_Ret_t GetDTMFPauseDuration(bool isRx, uint32_t *duration);
    virtual Media_Ret_t SetRTPAddress(bool local, const Media_TransportAddress_t *addr);
    virtual Media_Ret_t GetRTPAddress(bool local, Media_TransportAddress_t *addr);
    virtual Media_Ret_t SetSessionBandWidth(uint32_t value);
    virtual Media_Ret_t GetSessionPacketPeriod(uint32_t *value);
    virtual Media_Ret_t SetRTCPCName(const char *name);
    virtual Media_Ret_t SetRTPProfile(uint32_t value, const char *profile);
    virtual Media_Ret_t EnableRTCP(bool enable);
    virtual Media_Ret_t GetEnableRTCP(bool *enable);
    virtual Media_Ret_t SetRTCPAdaptation(uint32_t value);
    virtual Media_Ret_t SetRTCPBandWidth(uint32_t value);
    virtual Media_Ret_t SetRTCPRS(uint32_t value);
    virtual Media_Ret_t SetRTCPRR(uint32_t value);
    virtual Media_Ret_t GetRTCPRS(uint32_t *value);
    virtual Media_Ret_t GetRTCPRR(uint32_t *value);
    virtual Media_Ret_t SetRTCPInterval(int32_t value);
    virtual Media_Ret_t SetRTCPThreshold(int32_t value);
    virtual Media_Ret_t SetMediaSessionDevicesExclusive(bool value);
    virtual Media_Ret_t SetNATKeepAliveScheme(uint32_t value);
    virtual Media_Ret_t SetSessionPacketPeriod(uint32_t value);
    virtual Media_Ret_t GetRTPTos(uint32_t *value);
    virtual Media_Ret_t GetNATKeepAliveScheme(uint32_t *value);
    virtual Media_Ret_t GetMediaSessionDevicesExclusive(bool *value);
    virtual Media_Ret_t GetRTCPThreshold(int32_t *value);
    virtual Media_Ret_t GetRTCPInterval(int32_t *value);
    virtual Media_Ret_t GetRTCPBandWidth(uint32_t *value);
    virtual Media_Ret_t GetRTCPAdaptation(uint32_t *value);
    // size: capacity on input, bytes written (with the terminator) on output.
    virtual Media_Ret_t GetRTPProfile(uint32_t *size, char *profile);
    virtual Media_Ret_t GetRTCPCName(char *name, uint32_t *size);
    virtual Media_Ret_t GetSessionBandWidth(uint32_t *value);

    // Direction: posted to the looper; the outcome comes as event 8.
    virtual Media_Ret_t SetDirection(Media_Direction dir);
    virtual Media_Ret_t GetDirection(Media_Direction *dir);
    virtual Media_StreamType GetType();
    virtual Media_Ret_t SendDTMF(const Media_DTMFData_t *data);
    virtual Media_Ret_t setCallbackParams(void *first, void *second);
    virtual Media_Ret_t setCallbackFunc(void *first, void *second, Media_Stream_Callback_t callback);
    virtual Media_Ret_t EnableSRTP(bool enable);
    virtual Media_Ret_t SetSRTPConfig(bool isRx, Media_SRTPEncryptAlgo algo, int32_t keyLength, void *key);
    virtual Media_Ret_t GetSRTPConfig(bool isRx, Media_SRTPEncryptAlgo &algo, int32_t &keyLength, void *key);
    virtual Media_Ret_t setMute(bool speaker, bool mute);
    virtual bool getMute(bool speaker);
    virtual Media_Ret_t SetListener(const android::sp<IVLNotify> &listener);
    virtual Media_Ret_t setAdapter(const StreamAdapterRef &adapter);

    void setRemoteAddr(const StringT &addr);
    StringT getRemoteAddr();
    AMessageRef getNotify() { return mNotify; }
    MediaDescriptionRef getMediaDesc() { return mMediaDesc; }
    StreamAdapterRef getAdapter();
    void NotifyToClient(const AMessageRef &msg);

    // Posted as stream messages 10, 11 and 12.
    void cameraStatusChange(bool available);
    void surfaceStatusChange(bool available);
    void deviceOrientChange(int orientation);

    // Work of the handler, on the looper.
    Media_Ret_t DoSetDirection(Media_Direction dir);
    Media_Ret_t CreateInputStream(uint32_t payloadId, uint32_t ssrc);
    Media_Ret_t DeleteInputStream(uint32_t payloadId, uint32_t ssrc);
    void cameraAvailable(bool available);
    void surfaceAvailable(bool available);
    void setDeviceOrient(int orientation);

    Media_Ret_t startSend();
    Media_Ret_t stopSend();
    Media_Ret_t pauseSend();
    Media_Ret_t resumeSend();
    Media_Ret_t startReceive();
    Media_Ret_t pauseReceive();
    Media_Ret_t resumeReceive();
    void stopReceive();
    Media_Ret_t operateInputStream(StreamOperate op);

    // State, for the session, the server object and tests.
    bool sending();
    bool sendPaused();
    bool receiving();
    bool receivePaused();
    bool lackOfCamera();
    MediaSendSideRef sendStream();
    // The receive sides of a payload (empty when it has no key).
    std::vector<InputStreamRef> receiveStreams(uint32_t payloadId);
    bool hasReceivePayload(uint32_t payloadId);
    const char *media() const { return mIsAudio ? "IMSAUDIO" : "IMSVIDEO"; }

protected:
    ~MediaStream() override;
    // A snapshot of the receive table in key order, taken under mLock.
    typedef std::vector<std::pair<uint32_t, std::vector<InputStreamRef>>> ReceiveSnapshot;
    ReceiveSnapshot snapshotReceive();
    ReceiveSnapshot snapshotReceive_l();
    bool videoSize(bool isRx, uint32_t payloadId, int32_t *width, int32_t *height, int32_t *frameRate);
    // Gives back the camera and surface lent to the send side.
    void restoreLent();
    // A send side that is no longer the stream's: stopped, closed, its
    // camera and surface given back; then the new one starts when asked.
    void retireSendSide(const MediaSendSideRef &side, bool restart);
    void onReplaceSend(const AMessageRef &msg);
    void postRetire(const MediaSendSideRef &side, bool restart);
    // Runs fn with the stream lock released when the looper holds it.
    template <typename F> auto unlocked(F fn) -> decltype(fn())
    {
        struct Relock {
            android::Mutex &lock;
            bool held;
            ~Relock()
            {
                if (held)
                    lock.lock();
            }
        } relock{mLock, mLockHeldByDirection};
        if (relock.held)
            mLock.unlock();
        return fn();
    }
    // Sends event 8 for dir and status; -2 without mNotify.
    Media_Ret_t notifyDirection(Media_Direction dir, int32_t status);
    void applyCodecConfig(bool isRx, int32_t payloadId, int32_t id, uint32_t value, const void *block);
    void readCodecConfig(bool isRx, int32_t payloadId, int32_t id, uint32_t *value, void *block);
    // Codec operations shared by both stream types; failure codes differ
    // (audio -2, video -16 where a side is missing or cannot be made).
    Media_Ret_t addReceiveCodec(Media_PayloadCodecPair_t *pair);
    Media_Ret_t removeRecvCodec(Media_PayloadCodecPair_t *pair);
    Media_Ret_t setSendCodec(Media_PayloadCodecPair_t *pair);
    Media_Ret_t removeSendCodec(Media_PayloadCodecPair_t *pair);
    Media_Ret_t getReceiveCodec(uint32_t *count, Media_PayloadCodecPair_t *pairs);
    Media_Ret_t getSendCodec(Media_PayloadCodecPair_t *pair);
    bool acceptsType(MediaFormatType type) const;
    Media_Ret_t sideError() const { return mIsVideoType ? -16 : -2; }
    void onNewSource(const AMessageRef &msg);
    void onSourceDead(const AMessageRef &msg);
    friend class MediaStreamMsgHander;

    MediaSendSideRef mSendStream;
    android::KeyedVector<uint32_t, std::vector<InputStreamRef>> mReceiveStreams;
    Media_Direction m_direction = MEDIA_DIRECTION_INACTIVE;
    Media_StreamType mType;
    void *mCallbackParams[2] = {nullptr, nullptr};
    void *mCallbackData[2] = {nullptr, nullptr};
    Media_Stream_Callback_t mCallbackFunc = nullptr;
    MediaDescriptionRef mMediaDesc;
    AMessageRef mNotify;
    android::Mutex mLock;
    ALooperRef mLooper;
    StreamAdapterRef mStreamAdapter;
    android::sp<android::IGraphicBufferProducer> mPreviewSurface;
    android::sp<android::IGraphicBufferProducer> mRemoteSurface;
    android::sp<android::ICamera> mCamera;
    android::sp<android::ICameraRecordingProxy> mCameraProxy;
    int32_t mSurfaceToken = 0;
    int32_t mCameraToken = 0;
    bool mSurfaceTaken = false;
    bool mCameraTaken = false;
    bool mIsAudio = false;
    bool mSending = false;
    bool mSendPaused = false;
    bool mReceiving = false;
    bool mReceivePaused = false;
    uint32_t mSessionBandWidth = 0;
    uint32_t mPacketPeriod = 0;
    bool mDevicesExclusive = false;
    bool bLackofCamera = false;
    int32_t mLastVideoWidth = 0;
    int32_t mLastVideoHeight = 0;
    android::sp<DTMFFormatParameter> mTxDTMFPara;
    android::sp<DTMFFormatParameter> mRxDTMFPara;
    android::sp<MediaStreamMsgHander> mHandler;
    android::sp<IVLNotify> mListener;
    StringT mRemoteAddr;
    MediaStreamSides *mSides;
    bool mIsVideoType = false;
    // Token of the camera item the send side holds (taken as "any free").
    intptr_t mLentCameraToken = 0;
    // The looper's side work (direction, camera, orientation, send side
    // replacement) runs under the stream lock, which it lets go of around
    // receive-side stop and pause and around calls of the video-phone
    // object (whose broadcasts reach the sessions' locks).
    bool mLockHeldByDirection = false;
};

class MediaAudioStream : public MediaStream {
public:
    MediaAudioStream(const ALooperRef &looper, const MediaDescriptionRef &desc, MediaStreamSides *sides = nullptr);
    Media_Ret_t AddReceiveCodec(Media_PayloadCodecPair_t *pair) override;
    Media_Ret_t RemoveRecvCodec(Media_PayloadCodecPair_t *pair) override;
    Media_Ret_t SetSendCodec(Media_PayloadCodecPair_t *pair) override;
    Media_Ret_t RemoveSendCodec(Media_PayloadCodecPair_t *pair) override;
    Media_Ret_t GetReceiveCodec(uint32_t *count, Media_PayloadCodecPair_t *pairs) override;
    Media_Ret_t GetSendCodec(Media_PayloadCodecPair_t *pair) override;

protected:
    ~MediaAudioStream() override;
};

class MediaVideoStream : public MediaStream {
public:
    MediaVideoStream(const ALooperRef &looper, const MediaDescriptionRef &desc, MediaStreamSides *sides = nullptr);
    Media_Ret_t AddReceiveCodec(Media_PayloadCodecPair_t *pair) override;
    Media_Ret_t RemoveRecvCodec(Media_PayloadCodecPair_t *pair) override;
    Media_Ret_t SetSendCodec(Media_PayloadCodecPair_t *pair) override;
    Media_Ret_t RemoveSendCodec(Media_PayloadCodecPair_t *pair) override;
    Media_Ret_t GetReceiveCodec(uint32_t *count, Media_PayloadCodecPair_t *pairs) override;
    Media_Ret_t GetSendCodec(Media_PayloadCodecPair_t *pair) override;

    virtual Media_Ret_t SetSurface(bool local, int32_t token);
    virtual Media_Ret_t GetSurface(bool local, int32_t &token);
    virtual Media_Ret_t SetSurfaceTexture(bool local, const android::sp<android::IGraphicBufferProducer> &producer);
    virtual Media_Ret_t GetSurfaceTexture(bool local, android::sp<android::IGraphicBufferProducer> &producer);
    Media_Ret_t setCamera(const android::sp<android::ICamera> &camera,
                          const android::sp<android::ICameraRecordingProxy> &proxy);
    Media_Ret_t setCamera(int32_t token);

protected:
    ~MediaVideoStream() override;
};

}  // namespace velotra

#endif
