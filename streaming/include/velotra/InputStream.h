// The receive side of one media stream for one remote source (one payload
// type from one SSRC): decodes what the RTP source's jitter buffer gives
// and plays it, audio through an AudioOutput, video onto the remote
// surface through InputStreamNativeWindowRenderer. Preparation and the
// video frame loop run on the stream's own TimedEventQueue.
#ifndef VELOTRA_INPUTSTREAM_H
#define VELOTRA_INPUTSTREAM_H

#include <media/stagefright/MediaSource.h>
#include <media/stagefright/MetaData.h>
#include <media/stagefright/foundation/AMessage.h>
#include <ui/ANativeWindow.h>
#include <utils/Mutex.h>
#include <utils/RefBase.h>
#include <velotra/InputStreamHost.h>
#include <velotra/MediaDescription.h>
#include <velotra/MediaFormat.h>
#include <velotra/StreamAdapter.h>
#include <velotra/TimedEventQueue.h>

#include <cstdint>
#include <vector>

namespace velotra {

class InputStreamRenderer;
class AudioOutput;
typedef android::sp<StreamAdapter> StreamAdapterRef;

// Key of the native window pointer in the direct decoders' setConfig.
constexpr uint32_t kKeyNativeWindow = android::FOURCC('w', 'i', 'n', 'd');

// Battery statistics flags.
enum : uint32_t {
    kBatteryAudioOn = 1,
    kBatteryVideoOn = 2,
    kBatteryTrackStop = 8,
    kBatteryTrackStart = 12,
};

// The H.264 parameter-set record given to the decoder under kKeyAVCC:
// SPS length (2 bytes, low first), SPS, PPS length (2 bytes, low first),
// PPS. False when a set is longer than a length word holds.
bool makeH264ParameterRecord(const ByteVector &sps, const ByteVector &pps, std::vector<uint8_t> *out);

class InputStream : public android::RefBase {
public:
    enum : uint32_t {
        PLAYING = 0x1,
        PREPARING = 0x8,
        PREPARED = 0x10,
        AUDIO_RUNNING = 0x2000,
        AUDIO_OUTPUT_STARTED = 0x4000,
    };
    enum FlagMode { SET = 0, CLEAR = 1, ASSIGN = 2 };

    // track: for a stream without an adapter, the depacketised input.
    InputStream(uint32_t payloadId, uint32_t ssrc, MediaFormatType type, const StreamAdapterRef &adapter,
                const MediaDescriptionRef &desc, const android::sp<android::AMessage> &notify, StreamID id,
                InputStreamHost *host = nullptr, const android::sp<android::MediaSource> &track = nullptr);

    android::status_t init();
    android::status_t prepare();
    android::status_t start();
    android::status_t pause();
    android::status_t resume();
    android::status_t stop();
    android::status_t reset();
    android::status_t setNativeWindow(const android::sp<android::ANativeWindow> &window);
    void surfaceAvailable(bool available);
    void mute(bool muted);
    bool muted();
    void setSsrc(uint32_t ssrc);

    // State, for the owning stream and tests.
    uint32_t flags();
    bool waitingForSurface();
    bool paused();
    bool preparedOnce();
    int64_t decodedFrames();
    bool queueStarted();
    const OMXClient &omxClient() const { return mClient; }
    uint32_t payloadId() const { return mPayloadId; }
    MediaFormatType formatType() const { return mFormatType; }
    uint32_t getSsrc()
    {
        android::Mutex::Autolock l(mLock);
        return mSsrc;
    }

    // Longest wait of the decoder shutdown for the decoder object to go.
    static constexpr int64_t kShutdownWaitNs = 2000000000;

protected:
    ~InputStream() override;

private:
    class InputStreamEvent;
    friend class InputStreamEvent;

    void modifyFlags(uint32_t value, FlagMode mode);
    android::status_t configMediaParameters();
    android::status_t prepare_l();
    android::status_t prepareAsync_l();
    void onPrepareEvent();
    void onVideoEvent();
    android::status_t initVideoDecoder(uint32_t flags);
    android::status_t initAudioDecoder();
    android::status_t play_l();
    android::status_t startAudioPlayer_l();
    android::status_t pause_l();
    void reset_l();
    void shutdownVideoDecoder_l();
    void postVideoEvent_l(int64_t delayUs);
    void cancelVideoEvent_l();
    void initRenderer_l();
    android::status_t setNativeWindow_l(const android::sp<android::ANativeWindow> &window);
    android::status_t installRemoteSurface_l(const char *what);
    void startQueue();
    void stopQueue();
    uint32_t batteryMedia() const;

    const char *tag() const { return mIsAudio ? "IMSAUDIO" : "IMSVIDEO"; }

    uint32_t mPayloadId;
    uint32_t mSsrc;
    MediaFormatType mFormatType;
    bool mIsAudio;
    StreamAdapterRef mAdapter;
    MediaDescriptionRef mDesc;
    android::sp<android::AMessage> mNotify;
    StreamID mStreamId;
    InputStreamHost *mHost;
    bool mQueueStarted = false;
    TimedEventQueue mQueue;
    android::sp<AudioOutput> mAudioOutput;
    int32_t mVideoWidth = 0, mVideoHeight = 0;
    int32_t mScalingMode = 1;
    uint32_t mFlags = 0;
    android::MediaBuffer *mVideoBuffer = nullptr;
    android::Mutex mLock;
    android::Mutex mStatsLock;
    OMXClient mClient;
    FormatParameterRef mFormatPara;
    android::sp<AudioAMRFormatParameter> mAMRFormatPara;
    android::sp<VideoH263FormatParameter> mH263FormatPara;
    android::sp<VideoH264FormatParameter> mH264FormatPara;
    android::sp<android::ANativeWindow> mNativeWindow;
    android::sp<TimedEventQueue::Event> mVideoEvent;
    bool mVideoEventPending = false;
    android::sp<TimedEventQueue::Event> mPrepareEvent;
    android::Condition mPreparedCondition;
    android::status_t mPrepareResult = 0;
    int64_t mDecodedFrames = 0;
    android::sp<android::MediaSource> mVideoDecoder;
    android::sp<android::MediaSource> mAudioDecoder;
    android::sp<android::MediaSource> mAudioTrack, mVideoTrack;
    android::sp<InputStreamRenderer> mRenderer;
    bool mWaitingForSurface = false;
    bool mPaused = false;
    bool mPreparedOnce = false;
    bool mOmxDecoder = false;
};

}  // namespace velotra

#endif
