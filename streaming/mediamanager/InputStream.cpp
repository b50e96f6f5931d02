// Plays one incoming audio or video payload: it takes a track from the RTP adapter, puts a decoder
// on it and brings the result to the speaker or the window. Decoders are built by an event on a
// timed queue, for which prepare waits. After that AudioOutput pulls audio by itself, while video
// runs on an event that reads one picture, renders it and posts itself again. mLock guards flags,
// decoders and window, and methods ending in _l expect it held. The queue is stopped without that
// lock, since its events take it.
#define LOG_TAG "InputStream"

#include <velotra/InputStream.h>

#include <android/log.h>
#include <binder/IPCThreadState.h>
#include <log/log.h>
#include <media/stagefright/MediaDefs.h>
#include <velotra/InputStreamRenderer.h>
#include <velotra/MediaSourceT.h>
#include <velotra/VLCheck.h>
#include <velotra/MediaManager.h>
#include <velotra/RtpSource.h>
#include <velotra/SingletonT.h>
#include <velotra/VelotraCodecFactory.h>
#include <velotra/AudioOutput.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace velotra {

using android::MediaBuffer;
using android::MediaSource;
using android::MetaData;
using android::Mutex;
using android::sp;
using android::status_t;
using android::wp;

namespace {

constexpr status_t kUnknownError = android::UNKNOWN_ERROR;
constexpr status_t kOmxStopped = -32;
// Pause between two pictures, used whenever postVideoEvent_l gets a negative delay.
constexpr int64_t kVideoPollUs = 10000;
// Longer pause after a read error that may pass, so that a failing decoder is not asked again
// every 10 ms.
constexpr int64_t kVideoRetryUs = 200000;
constexpr uint32_t kKeyAVCC = android::FOURCC('a', 'v', 'c', 'c');

// Stands in when the creator passes no host. It has no surface, so preparing a video stream with
// it ends with the stream waiting for one.
class DefaultHost : public InputStreamHost {
public:
    sp<android::ANativeWindow> getRemoteSurface() override { return nullptr; }
    void restoreRemoteSurface() override {}
};

}  // namespace

// Host

sp<MediaSource> InputStreamHost::createFactoryDecoder(uint32_t payloadId, MediaFormatType type,
                                                      const sp<MediaSource> &track, const MediaDescriptionRef &desc,
                                                      const sp<android::AMessage> &notify)
{
#if VELOTRA_DIRECT_AMR
    return VelotraCodecFactory::createCodec(payloadId, type, false, track, desc, notify);
#else
    // Builds without the chip's AMR library have no codec factory.
    (void)payloadId, (void)type, (void)track, (void)desc, (void)notify;
    // With a null decoder, initAudioDecoder and the factory branch of initVideoDecoder report
    // kUnknownError, so preparation fails instead of running without a decoder.
    return nullptr;
#endif
}

// A value other than zero selects the OMX decoder. The constructor asks once and keeps the answer
// in mOmxDecoder.
int32_t InputStreamHost::omxDecoderConfig()
{
    return SingletonT<MediaManager>::getInstance()->GetMediaConfig(kConfigOmxVideoDecoder);
}

InputStreamHost *defaultInputStreamHost()
{
    static DefaultHost host;
    return &host;
}

// Packs both parameter sets into one block: two length bytes, low byte first, then the data, first
// for SPS and then for PPS. An SPS of 300 bytes begins with 0x2c 0x01, and with a PPS of 4 bytes
// the block has 308 bytes. An empty set still gets its two length bytes.
bool makeH264ParameterRecord(const ByteVector &sps, const ByteVector &pps, std::vector<uint8_t> *out)
{
    // A length must fit into 16 bits. The refusal comes before out is touched, so the caller's
    // vector keeps its contents.
    if (sps.size() > 0xffff || pps.size() > 0xffff)
        return false;
    out->clear();
    out->reserve(sps.size() + pps.size() + 4);
    out->push_back(uint8_t(sps.size() & 0xff));
    out->push_back(uint8_t(sps.size() >> 8));
    out->insert(out->end(), sps.begin(), sps.end());
    out->push_back(uint8_t(pps.size() & 0xff));
    out->push_back(uint8_t(pps.size() >> 8));
    out->insert(out->end(), pps.begin(), pps.end());
    return true;
}

// Events

class InputStream::InputStreamEvent : public TimedEventQueue::Event {
public:
    InputStreamEvent(InputStream *stream, void (InputStream::*method)()) : mStream(stream), mMethod(method)
    {
        ALOGI("%s", __PRETTY_FUNCTION__);
    }
    void fire(TimedEventQueue *, int64_t) override { (mStream->*mMethod)(); }

protected:
    ~InputStreamEvent() override { ALOGI("%s", __PRETTY_FUNCTION__); }

private:
    InputStream *mStream;
    void (InputStream::*mMethod)();
};

// Construction

InputStream::InputStream(uint32_t payloadId, uint32_t ssrc, MediaFormatType type, const StreamAdapterRef &adapter,
                         const MediaDescriptionRef &desc, const sp<android::AMessage> &notify, StreamID id,
                         InputStreamHost *host, const sp<MediaSource> &track)
    : mPayloadId(payloadId), mSsrc(ssrc), mFormatType(type),
      mIsAudio(type == kMediaFormatAMR || type == kMediaFormatAMRWB), mAdapter(adapter), mDesc(desc),
      mNotify(notify), mStreamId(id), mHost(host != nullptr ? host : defaultInputStreamHost())
{
    ALOGV("%s, payload:%u, %s  payload_id:%d , ssrc is %d, format_type is %d", __FUNCTION__, mPayloadId, tag(),
          int(payloadId), int(ssrc), int(type));
    VL_CHECK(mClient.connect() == android::OK);
    // Without a description neither event nor track is set up. prepare, start and resume check for
    // this and refuse, and the destructor then skips the reset.
    if (mDesc == nullptr) {
        ALOGE("%s media_desc is NULL", __FUNCTION__);
        return;
    }
    mFormatPara = mDesc->get_format_parameter(true, mPayloadId, mFormatType);
    if (mFormatPara != nullptr) {
        // The typed pointer refers to the same object as mFormatPara. Everything that is neither
        // AMR nor H.264 is treated as H.263.
        if (mIsAudio)
            mAMRFormatPara = static_cast<AudioAMRFormatParameter *>(mFormatPara.get());
        else if (mFormatType == kMediaFormatH264)
            mH264FormatPara = static_cast<VideoH264FormatParameter *>(mFormatPara.get());
        else
            mH263FormatPara = static_cast<VideoH263FormatParameter *>(mFormatPara.get());
    }
    mVideoEvent = new InputStreamEvent(this, &InputStream::onVideoEvent);
    // Brings flags and picture size to their starting values. It runs before the track is stored,
    // so there is no decoder to shut down yet.
    reset();
    sp<MediaSource> input = track;
    // A source from the adapter replaces the track passed in. If there is no adapter, or it has no
    // source for this payload, the passed track stays.
    if (mAdapter != nullptr) {
        RtpSourceRef source = mAdapter->getRtpSource(mPayloadId, mSsrc, mFormatType);
        if (source != nullptr)
            input = source->getMeidaSource();
    }
    if (mIsAudio)
        mAudioTrack = input;
    else
        mVideoTrack = input;
    mOmxDecoder = mHost->omxDecoderConfig() != 0;
}

InputStream::~InputStream()
{
    ALOGV("%s, payload:%u, %s", __FUNCTION__, mPayloadId, tag());
    // Must come first: a pending event would otherwise call into a stream that is being taken
    // apart.
    stopQueue();
    if ((mAudioTrack != nullptr || mVideoTrack != nullptr) && mAdapter != nullptr)
        mAdapter->removeRtpSource(mPayloadId, mSsrc);
    if (mDesc != nullptr)
        reset();
    mClient.disconnect();
}

status_t InputStream::init()
{
    ALOGV("%s, payload:%u, %s", __FUNCTION__, mPayloadId, tag());
    return 0;
}

// SET and CLEAR touch just the bits in value, whereas ASSIGN replaces the whole word; reset_l uses
// it with 0 to forget every state at once.
void InputStream::modifyFlags(uint32_t value, FlagMode mode)
{
    switch (mode) {
    case SET:
        mFlags |= value;
        break;
    case CLEAR:
        mFlags &= ~value;
        break;
    case ASSIGN:
        mFlags = value;
        break;
    default:
        check_failed(LOG_TAG, __FILE__, __LINE__, "Should not be here.");
    }
}

// Derived from which decoders exist at the moment, so a stop has to be reported before the
// decoders are cleared. reset_l keeps to that order.
uint32_t InputStream::batteryMedia() const
{
    return (mAudioDecoder != nullptr ? uint32_t(kBatteryAudioOn) : 0u) | (mVideoDecoder != nullptr ? uint32_t(kBatteryVideoOn) : 0u);
}

void InputStream::startQueue()
{
    if (!mQueueStarted) {
        mQueue.start();
        mQueueStarted = true;
    }
}

// The callers, the destructor, pause and stop, come here without mLock. A handler that is just
// running may need that lock to finish, so stopping the queue with it held could block both sides.
void InputStream::stopQueue()
{
    if (mQueueStarted) {
        mQueue.stop(false);
        mQueueStarted = false;
    }
}

// Parameters

status_t InputStream::configMediaParameters()
{
    if (mIsAudio) {
        if (mAMRFormatPara == nullptr) {
            ALOGE("%s, payload:%u, %s mAMRFormatPara is NULL", __FUNCTION__, mPayloadId, tag());
            return kUnknownError;
        }
        return 0;
    }
    if (mFormatType == kMediaFormatH264) {
        if (mH264FormatPara == nullptr) {
            ALOGE("%s, payload:%u, %s mFormatPara is NULL", __FUNCTION__, mPayloadId, tag());
            return kUnknownError;
        }
        const H264Parameter_ p = mH264FormatPara->getParameter();
        mVideoWidth = int32_t(p.width);
        mVideoHeight = int32_t(p.height);
        ALOGI("%s, payload:%u, %s,264 width is = %d, height is =%d, framerate is =%d", __FUNCTION__, mPayloadId,
              tag(), mVideoWidth, mVideoHeight, int(mH264FormatPara->getCommon().frame_rate));
        return 0;
    }
    if (mH263FormatPara == nullptr) {
        ALOGE("%s, payload:%u, %s mH263FormatPara is NULL", __FUNCTION__, mPayloadId, tag());
        return kUnknownError;
    }
    const H263Parameter_ p = mH263FormatPara->getParameter();
    mVideoWidth = int32_t(p.width);
    mVideoHeight = int32_t(p.height);
    ALOGV("%s, payload:%u, %s, 263 width is = %d, height is =%d, framerate is =%d", __FUNCTION__, mPayloadId,
          tag(), mVideoWidth, mVideoHeight, int(mH263FormatPara->getCommon().frame_rate));
    return 0;
}

// Preparation

status_t InputStream::installRemoteSurface_l(const char *what)
{
    sp<android::ANativeWindow> surface = mHost->getRemoteSurface();
    if (surface == nullptr) {
        mWaitingForSurface = true;
        ALOGE("%s, payload:%u, %s%sRemoteSurface is NULL", what, mPayloadId, tag(), what[0] == 'p' ? "," : " ");
        return kUnknownError;
    }
    mWaitingForSurface = false;
    return setNativeWindow_l(surface);
}

status_t InputStream::prepare()
{
    ALOGI("%s, payload:%u, %s", __FUNCTION__, mPayloadId, tag());
    if (mDesc == nullptr)
        return kUnknownError;
    Mutex::Autolock l(mLock);
    if (!mIsAudio) {
        const status_t err = installRemoteSurface_l("prepare");
        // Only a missing surface ends the call here. surfaceAvailable sees the flag later and
        // starts the preparation again.
        if (mWaitingForSurface)
            return err;
    }
    return prepare_l();
}

// Turns the event-driven preparation into a blocking call. A prepared stream returns at once, and
// a second caller during a running preparation gets an error instead of waiting. It must not run
// on the queue's own thread, which is needed for onPrepareEvent.
status_t InputStream::prepare_l()
{
    if (mFlags & PREPARED)
        return 0;
    if (mFlags & PREPARING)
        return kUnknownError;
    configMediaParameters();
    const status_t err = prepareAsync_l();
    if (err != 0)
        return err;
    // The wait gives up mLock, so onPrepareEvent can take it. The loop tests the flag again
    // because a wait can wake up without cause.
    while (mFlags & PREPARING)
        mPreparedCondition.wait(mLock);
    mPreparedOnce = true;
    return mPrepareResult;
}

status_t InputStream::prepareAsync_l()
{
    if (mFlags & PREPARING)
        return kUnknownError;
    startQueue();
    // Checked before PREPARING is set: on a queue that does not run, nobody would clear the flag
    // and prepare_l would wait for ever.
    if (!mQueue.running())
        return kUnknownError;
    modifyFlags(PREPARING, SET);
    mPrepareEvent = new InputStreamEvent(this, &InputStream::onPrepareEvent);
    mQueue.postEvent(mPrepareEvent);
    return 0;
}

// Runs on the queue with mLock held while it builds the decoders that are still lacking. A video
// error skips the audio decoder. Whatever the outcome, PREPARING is cleared and the condition
// signalled, since prepare_l and reset_l may both be waiting.
void InputStream::onPrepareEvent()
{
    Mutex::Autolock l(mLock);
    status_t err = 0;
    if (mVideoTrack != nullptr && mVideoDecoder == nullptr)
        err = initVideoDecoder(0);
    if (err == 0 && mAudioTrack != nullptr && mAudioDecoder == nullptr)
        err = initAudioDecoder();
    mPrepareResult = err;
    modifyFlags(PREPARING, CLEAR);
    if (err == 0)
        modifyFlags(PREPARED, SET);
    mPrepareEvent.clear();
    mPreparedCondition.broadcast();
}

// Describes the stream in metadata, picks a decoder and starts it. H.264 additionally gets the
// block from makeH264ParameterRecord; if a set is too long for it, the metadata goes out without
// that block.
status_t InputStream::initVideoDecoder(uint32_t flags)
{
    ALOGV("%s, payload:%u, %s, initVideoDecoder flags=0x%x", __FUNCTION__, mPayloadId, tag(), flags);
    sp<MetaData> meta = new MetaData();
    meta->setCString(android::kKeyMIMEType, transformToMimeType(mFormatType));
    meta->setInt32(android::kKeyWidth, mVideoWidth);
    meta->setInt32(android::kKeyHeight, mVideoHeight);
    if (mFormatType == kMediaFormatH264 && mH264FormatPara != nullptr) {
        const H264Parameter_ p = mH264FormatPara->getParameter();
        ALOGI("%s, payload:%u, %s, sps size is =%d", __FUNCTION__, mPayloadId, tag(), int(p.SPS.size()));
        std::vector<uint8_t> record;
        if (makeH264ParameterRecord(p.SPS, p.PPS, &record)) {
            meta->setCString(android::kKeyMIMEType, android::MEDIA_MIMETYPE_VIDEO_AVC);
            meta->setData(kKeyAVCC, kKeyAVCC, record.data(), record.size());
        }
    }
    // The two H.263 formats named here go to the OMX decoder whatever the configuration says.
    // Other video goes there only if mOmxDecoder is set.
    if (mOmxDecoder || mFormatType == kMediaFormatH263_2000 || mFormatType == kMediaFormatH263_1998) {
        // stop() disconnects the client, so a stream that is prepared again needs a new connection
        // first.
        if (!mClient.connected())
            mClient.connect();
        mVideoDecoder = mHost->createOmxDecoder(mClient, meta, mVideoTrack, flags, mNativeWindow);
    } else {
        mVideoDecoder = mHost->createFactoryDecoder(mPayloadId, mFormatType, mVideoTrack, mDesc, mNotify);
        auto *direct = dynamic_cast<MediaSourceT *>(mVideoDecoder.get());
        if (direct != nullptr) {
            sp<MetaData> wind = new MetaData();
            // The metadata holds a plain pointer and no reference; mNativeWindow is what keeps the
            // window alive.
            wind->setPointer(kKeyNativeWindow, mNativeWindow.get());
            // The direct decoders take their window and format through setConfig.
            direct->setConfig(wind.get());
            direct->setConfig(meta.get());
        }
    }
    if (mVideoDecoder == nullptr)
        return kUnknownError;
    const status_t err = mVideoDecoder->start();
    if (err != 0) {
        ALOGE("failed to start video source");
        // A decoder that did not start is dropped, so onPrepareEvent finds null and builds a new
        // one on the next attempt.
        mVideoDecoder.clear();
        return err;
    }
    return 0;
}

// Audio always comes from the host's factory decoder, without the OMX choice. If the start fails
// the pointer is cleared, and play_l builds no output on it.
status_t InputStream::initAudioDecoder()
{
    ALOGV("%s, payload:%u, %s", __FUNCTION__, mPayloadId, tag());
    mAudioDecoder = mHost->createFactoryDecoder(mPayloadId, mFormatType, mAudioTrack, mDesc, mNotify);
    if (mAudioDecoder == nullptr)
        return kUnknownError;
    const status_t err = mAudioDecoder->start();
    if (err != 0) {
        mAudioDecoder.clear();
        return err;
    }
    return 0;
}

// Playing

status_t InputStream::start()
{
    ALOGI("%s, payload:%u, %s", __FUNCTION__, mPayloadId, tag());
    if (mDesc == nullptr)
        return kUnknownError;
    Mutex::Autolock l(mLock);
    return play_l();
}

// Prepares if needed, marks the stream as playing and then starts the side that exists: the audio
// output, or the video event loop. A second call while playing returns 0 and changes nothing.
status_t InputStream::play_l()
{
    if (mFlags & PLAYING)
        return 0;
    if (!(mFlags & PREPARED)) {
        const status_t err = prepare_l();
        if (err != 0)
            return err;
    }
    modifyFlags(PLAYING, SET);
    if (mAudioDecoder != nullptr) {
        // The output is created once and kept over a pause; reset_l drops it.
        if (mAudioOutput == nullptr) {
            mAudioOutput = new AudioOutput(mPayloadId, mFormatType, mDesc, mNotify, mStreamId);
            if (mAudioOutput == nullptr) {
                ALOGE("%s, payload:%u, %s Create AudioPlayer failed", __FUNCTION__, mPayloadId, tag());
                return -22;
            }
            mAudioOutput->setSource(mAudioDecoder);
        }
        // Holds because pause_l clears AUDIO_RUNNING together with PLAYING, and this point is
        // reached only when PLAYING was not set.
        VL_CHECK(!(mFlags & AUDIO_RUNNING));
        if (mVideoDecoder == nullptr) {
            const status_t err = startAudioPlayer_l();
            if (err != 0) {
                // Without this the next start would return 0 at the top and never try the audio
                // output again.
                modifyFlags(PLAYING, CLEAR);
                ALOGE("%s, payload:%u, startAudioPlayer_l failed  %s ", __FUNCTION__, mPayloadId, tag());
                return err;
            }
        }
    }
    if (mVideoDecoder != nullptr)
        postVideoEvent_l(-1);
    mHost->addBatteryData(kBatteryTrackStart | batteryMedia());
    return 0;
}

status_t InputStream::startAudioPlayer_l()
{
    VL_CHECK(!(mFlags & AUDIO_RUNNING));
    if (mAudioDecoder == nullptr || mAudioOutput == nullptr) {
        ALOGE("%s, payload:%u, %s  AudioDecoder or AudioPayer create Failed", __FUNCTION__, mPayloadId, tag());
        return 0;
    }
    if (!(mFlags & AUDIO_OUTPUT_STARTED)) {
        // The argument tells the output that its source is already running: initAudioDecoder has
        // started the decoder. Later calls take the resume branch, as AUDIO_OUTPUT_STARTED stays
        // set until the reset.
        const status_t err = mAudioOutput->start(true);
        if (err != 0) {
            ALOGE("%s, payload:%u, audioplayer start failed  %s err is %d  ", __FUNCTION__, mPayloadId, tag(),
                  int(err));
            return err;
        }
        modifyFlags(AUDIO_OUTPUT_STARTED, SET);
    } else {
        mAudioOutput->resume(false);
    }
    modifyFlags(AUDIO_RUNNING, SET);
    return 0;
}

// Video frame loop

void InputStream::postVideoEvent_l(int64_t delayUs)
{
    if (mVideoEventPending)
        return;
    mVideoEventPending = true;
    mQueue.postEventWithDelay(mVideoEvent, delayUs < 0 ? kVideoPollUs : delayUs);
}

void InputStream::cancelVideoEvent_l()
{
    if (mVideoEvent != nullptr)
        mQueue.cancelEvent(mVideoEvent->eventID());
    // Also stops an event that has already left the queue but not yet taken mLock: onVideoEvent
    // returns when it finds the mark cleared.
    mVideoEventPending = false;
}

// One turn of the frame loop: read a picture, render it, post the next turn. The read runs without
// mLock, because it can block for long and pause or flags must not wait for it. The local
// reference keeps the decoder alive meanwhile, and the state is checked again afterwards.
void InputStream::onVideoEvent()
{
    sp<MediaSource> decoder;
    bool held = false;
    {
        Mutex::Autolock l(mLock);
        if (!mVideoEventPending)
            return;
        mVideoEventPending = false;
        decoder = mVideoDecoder;
        held = mVideoBuffer != nullptr;
    }
    if (decoder == nullptr)
        return;
    if (!held) {
        for (;;) {
            MediaBuffer *buffer = nullptr;
            ALOGI("%s, payload:%u, %s read before", __FUNCTION__, mPayloadId, tag());
            const status_t err = decoder->read(&buffer);
            ALOGI("%s, payload:%u, %s read end", __FUNCTION__, mPayloadId, tag());
            if (err != 0) {
                if (buffer != nullptr)
                    buffer->release();
                Mutex::Autolock l(mLock);
                // These two errors end the loop, as nothing is posted; a resume or a new start
                // sets it going again. Other errors lead to another try after 200 ms, provided the
                // stream is still playing.
                if (err == kOmxStopped) {
                    ALOGE("%s, payload:%u, %s, OMX stopped, leave it %x", __FUNCTION__, mPayloadId, tag(),
                          unsigned(err));
                } else if (err == kUnknownError) {
                    ALOGE("%s, payload:%u, %s, OMX stopped, UNKNOWN_ERROR %x", __FUNCTION__, mPayloadId, tag(),
                          unsigned(err));
                } else {
                    ALOGE("%s, payload:%u, %s, err is = %d , hex value is = 0x%x", __FUNCTION__, mPayloadId, tag(),
                          int(err), unsigned(err));
                    if (mFlags & PLAYING)
                        postVideoEvent_l(kVideoRetryUs);
                }
                return;
            }
            if (buffer == nullptr)
                continue;
            // A picture may lie in a graphic buffer with no bytes in range, so only a buffer with
            // neither counts as empty. It has to go back to the decoder, which could otherwise run
            // out of buffers.
            if (buffer->range_length() == 0 && buffer->graphicBuffer() == nullptr) {
                ALOGE("%s, payload:%u, %s, empty buffers, Note dead lock ", __FUNCTION__, mPayloadId, tag());
                buffer->release();
                continue;
            }
            {
                // Counts every picture the decoder delivered, including one that is dropped just
                // below because the decoder has changed.
                Mutex::Autolock s(mStatsLock);
                ++mDecodedFrames;
            }
            Mutex::Autolock l(mLock);
            if (mVideoDecoder != decoder) {
                // The decoder changed while reading: the picture belongs to the old one.
                buffer->release();
                if (mFlags & PLAYING)
                    postVideoEvent_l(-1);
                return;
            }
            mVideoBuffer = buffer;
            break;
        }
    }
    Mutex::Autolock l(mLock);
    // The lock was given up between storing the picture and this point. A shutdown in that gap has
    // already released the buffer and set the pointer to null.
    if (mVideoBuffer == nullptr)
        return;
    // The renderer is created with the first picture on a window. setNativeWindow_l clears it, so
    // a new window gets a new renderer here. With no window the picture is released undrawn.
    if (mNativeWindow != nullptr && mRenderer == nullptr)
        initRenderer_l();
    if (mRenderer != nullptr)
        mRenderer->render(mVideoBuffer);
    mVideoBuffer->release();
    mVideoBuffer = nullptr;
    if (mFlags & PLAYING)
        postVideoEvent_l(-1);
}

void InputStream::initRenderer_l()
{
    ALOGI("%s, payload:%u, %s", __FUNCTION__, mPayloadId, tag());
    if (mNativeWindow == nullptr)
        return;
    mRenderer.clear();
    // Sends the pending binder commands, so that the old renderer's references are given up before
    // the window is used anew. A scaling mode that cannot be set is merely logged.
    android::IPCThreadState::self()->flushCommands();
    const int err = mNativeWindow->setScalingMode(mScalingMode);
    if (err != 0)
        ALOGW("%s, payload:%u, Failed to set scaling mode: %d", __FUNCTION__, mPayloadId, err);
    mRenderer = new InputStreamNativeWindowRenderer(mNativeWindow);
}

// Pause, resume, stop, reset

status_t InputStream::pause()
{
    ALOGI("%s, payload:%u, %s", __FUNCTION__, mPayloadId, tag());
    if (mVideoTrack != nullptr) {
        ALOGI("%s, payload:%u, %s,Video source pause", __FUNCTION__, mPayloadId, tag());
        mVideoTrack->pause();
    }
    // For video the queue stops before mLock is taken, since onVideoEvent needs that lock to
    // finish. An audio stream leaves its queue running.
    if (!mIsAudio && mQueueStarted) {
        ALOGI("%s, payload:%u, %s, video stop queue ", __FUNCTION__, mPayloadId, tag());
        stopQueue();
    }
    Mutex::Autolock l(mLock);
    ALOGI("%s, payload:%u, %s after lock", __FUNCTION__, mPayloadId, tag());
    return pause_l();
}

status_t InputStream::pause_l()
{
    // A stream that is not playing stays as it is, and neither its surface nor the mPaused mark is
    // touched.
    if (!(mFlags & PLAYING))
        return 0;
    cancelVideoEvent_l();
    if (mAudioOutput != nullptr && (mFlags & AUDIO_RUNNING)) {
        mAudioOutput->pause(false);
        modifyFlags(AUDIO_RUNNING, CLEAR);
    }
    modifyFlags(PLAYING, CLEAR);
    // The decoder is stopped but kept, so resume finds it. The extra pause before it is given only
    // when the OMX decoder is configured.
    if (mVideoDecoder != nullptr) {
        ALOGI("%s, payload:%u, %s,Video decoder pause", __FUNCTION__, mPayloadId, tag());
        if (mOmxDecoder)
            mVideoDecoder->pause();
        mVideoDecoder->stop();
    }
    mHost->addBatteryData(kBatteryTrackStop | batteryMedia());
    if (!mIsAudio)
        mHost->restoreRemoteSurface();
    mWaitingForSurface = false;
    mPaused = true;
    return 0;
}

// A stream that was never prepared goes the whole way through prepare and start. Otherwise the
// queue is started first, because pause stopped it and the video event posted at the end needs it.
status_t InputStream::resume()
{
    ALOGI("%s, payload:%u, %s", __FUNCTION__, mPayloadId, tag());
    if (mDesc == nullptr)
        return kUnknownError;
    if (!preparedOnce()) {
        ALOGI("%s, payload:%u, %s, Input stream not prepare", __FUNCTION__, mPayloadId, tag());
        prepare();
        return start();
    }
    if (!mIsAudio && !mQueueStarted) {
        ALOGI("%s, payload:%u, %s, video start queue ", __FUNCTION__, mPayloadId, tag());
        startQueue();
    }
    Mutex::Autolock l(mLock);
    modifyFlags(PLAYING, SET);
    if (mAudioOutput != nullptr) {
        mAudioOutput->resume(false);
        modifyFlags(AUDIO_RUNNING, SET);
    }
    if (!mIsAudio) {
        // As the decoder still exists, installing the surface builds it anew on that window. With
        // no surface the call ends here with mPaused still set, so surfaceAvailable will call
        // resume again.
        const status_t err = installRemoteSurface_l("resume");
        if (mWaitingForSurface)
            return err;
        (void)err;
    }
    if (mVideoDecoder != nullptr) {
        ALOGI("%s, payload:%u, %s,Video Decoder resume", __FUNCTION__, mPayloadId, tag());
        mVideoDecoder->start();
        postVideoEvent_l(-1);
        ALOGI("%s, payload:%u, %s,driver the video event", __FUNCTION__, mPayloadId, tag());
    }
    mPaused = false;
    return 0;
}

// The order matters: first the queue, so that no event runs any more, then the decoder, then the
// reset that drops all objects. The client is disconnected last, because an OMX decoder was
// created through it.
status_t InputStream::stop()
{
    ALOGI("%s, payload:%u, %s", __FUNCTION__, mPayloadId, tag());
    stopQueue();
    {
        Mutex::Autolock l(mLock);
        if (mVideoDecoder != nullptr)
            mVideoDecoder->stop();
        ALOGI("%s, payload:%u, %s mVideoDecoder stop", __FUNCTION__, mPayloadId, tag());
    }
    reset();
    // The next preparation connects the client again.
    mClient.disconnect();
    ALOGI("%s, payload:%u, %s end", __FUNCTION__, mPayloadId, tag());
    // Taken just now, since reset() locks mLock itself and the mutex is not recursive.
    Mutex::Autolock l(mLock);
    if (!mIsAudio)
        mHost->restoreRemoteSurface();
    mWaitingForSurface = false;
    return 0;
}

status_t InputStream::reset()
{
    ALOGI("%s, payload:%u, %s", __FUNCTION__, mPayloadId, tag());
    Mutex::Autolock l(mLock);
    reset_l();
    return 0;
}

// Brings the stream back to the state before preparation, with mLock held. The flags are wiped
// last, because the steps before still read PLAYING, PREPARING and AUDIO_OUTPUT_STARTED.
void InputStream::reset_l()
{
    mPreparedOnce = false;
    mPaused = false;
    configMediaParameters();
    // Sent while the decoders still exist; batteryMedia() would otherwise name neither audio nor
    // video.
    if (mFlags & PLAYING)
        mHost->addBatteryData(kBatteryTrackStop | batteryMedia());
    // A stopped queue runs no preparation any more.
    while ((mFlags & PREPARING) && mQueue.running())
        mPreparedCondition.wait(mLock);
    cancelVideoEvent_l();
    // Stops the decoder here only if the output was never started on it. In the other case just
    // the references are dropped.
    if (!(mFlags & AUDIO_OUTPUT_STARTED) && mAudioDecoder != nullptr)
        mAudioDecoder->stop();
    mAudioDecoder.clear();
    mAudioOutput.clear();
    mRenderer.clear();
    shutdownVideoDecoder_l();
    mPrepareEvent.clear();
    modifyFlags(0, ASSIGN);
}

// Returns the held picture, stops the decoder and waits until it is really gone. mLock is given up
// during the wait, so callers must not rely on state they read before the call.
void InputStream::shutdownVideoDecoder_l()
{
    if (mVideoBuffer != nullptr) {
        mVideoBuffer->release();
        mVideoBuffer = nullptr;
    }
    if (mVideoDecoder == nullptr)
        return;
    mVideoDecoder->stop();
    // The weak pointer lets the loop see when the last reference has gone without keeping the
    // decoder alive itself: promote() then returns null.
    wp<MediaSource> weak = mVideoDecoder;
    mVideoDecoder.clear();
    // Wait a bounded time for the decoder to go: a reference held
    // elsewhere must not stall the stream for ever.
    // Real time, whatever clock the event queue runs on.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(kShutdownWaitNs);
    while (weak.promote() != nullptr) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ALOGW("%s, payload:%u, %s, video decoder still referenced after 2 s, going on", __FUNCTION__,
                  mPayloadId, tag());
            break;
        }
        // The frame loop may hold the decoder across a read; without the
        // lock it can finish and let go of it.
        mLock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        mLock.lock();
    }
    android::IPCThreadState::self()->flushCommands();
    ALOGV("video decoder shutdown completed");
}

// Surfaces

status_t InputStream::setNativeWindow(const sp<android::ANativeWindow> &window)
{
    Mutex::Autolock l(mLock);
    return setNativeWindow_l(window);
}

// Without a decoder the window is just stored for initVideoDecoder to use. An existing decoder is
// bound to its old window, so it is shut down and built again, even when the new window is null.
// If that fails, mVideoDecoder stays null.
status_t InputStream::setNativeWindow_l(const sp<android::ANativeWindow> &window)
{
    if (window != nullptr)
        ALOGV("%s, payload:%u, %s surface is %p", __FUNCTION__, mPayloadId, tag(), window.get());
    mNativeWindow = window;
    if (mVideoDecoder == nullptr)
        return 0;
    ALOGV("attempting to reconfigure to use new surface");
    mRenderer.clear();
    shutdownVideoDecoder_l();
    const status_t err = initVideoDecoder(0);
    if (err != 0) {
        ALOGE("failed to reinstantiate video decoder after surface change.");
        return err;
    }
    return 0;
}

// Stops and restarts the stream as its surface goes and comes back. A new surface matters only to
// a stream that waits for one: if it was paused it resumes, otherwise it is prepared and started
// from the beginning.
void InputStream::surfaceAvailable(bool available)
{
    ALOGV("%s, payload:%u, %s, bSurfaceAvailabe is %d", __FUNCTION__, mPayloadId, tag(), int(available));
    if (available) {
        if (waitingForSurface()) {
            if (!paused()) {
                prepare();
                start();
            } else {
                resume();
            }
        }
        ALOGV("%s, payload:%u, %s end, bSurfaceAvailabe is %d", __FUNCTION__, mPayloadId, tag(), int(available));
    } else {
        pause();
        // Set after pause(), because pause_l clears the mark when the stream was playing.
        Mutex::Autolock l(mLock);
        mWaitingForSurface = true;
    }
}

// Audio mute, ssrc, state

void InputStream::mute(bool muted)
{
    Mutex::Autolock l(mLock);
    if (mAudioOutput == nullptr) {
        ALOGE("%s, payload:%u, %s, AudioPlayer not create", __FUNCTION__, mPayloadId, tag());
        return;
    }
    mAudioOutput->mute(muted);
}

bool InputStream::muted()
{
    Mutex::Autolock l(mLock);
    if (mAudioOutput == nullptr) {
        ALOGE("%s, payload:%u, %s, AudioPlayer not create", __FUNCTION__, mPayloadId, tag());
        return false;
    }
    return mAudioOutput->muted();
}

// Changes the stored number alone. The RTP source was looked up in the constructor and is not
// looked up again; the destructor passes the current number when it removes the source.
void InputStream::setSsrc(uint32_t ssrc)
{
    ALOGV("%s, payload:%u, %s ssrc %u", __FUNCTION__, mPayloadId, tag(), ssrc);
    Mutex::Autolock l(mLock);
    mSsrc = ssrc;
}

// A snapshot taken under mLock, so code that already holds the lock must read mFlags directly. The
// same goes for the three getters that follow.
uint32_t InputStream::flags()
{
    Mutex::Autolock l(mLock);
    return mFlags;
}

bool InputStream::waitingForSurface()
{
    Mutex::Autolock l(mLock);
    return mWaitingForSurface;
}

bool InputStream::paused()
{
    Mutex::Autolock l(mLock);
    return mPaused;
}

bool InputStream::preparedOnce()
{
    Mutex::Autolock l(mLock);
    return mPreparedOnce;
}

// Uses a lock of its own, so the count can be read while mLock is held for long, for example
// during a preparation.
int64_t InputStream::decodedFrames()
{
    Mutex::Autolock s(mStatsLock);
    return mDecodedFrames;
}

bool InputStream::queueStarted() { return mQueueStarted; }

}  // namespace velotra
