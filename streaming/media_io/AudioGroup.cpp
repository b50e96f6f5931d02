#define LOG_TAG "AudioGroup"
#include <log/log.h>
#include <platform/clock.h>
#include <velotra/AudioGroup.h>
#include <velotra/MediaLog.h>
#include <velotra/VLCheck.h>

#include <cstring>

namespace velotra {

namespace {

const int32_t kLooperPriority = -19;
const int32_t kRecordWaitCount = 200;  // wait periods of a capture obtain
const uint32_t kStep16K = 320;          // frames of a 20 ms period at 16 kHz
const uint32_t kStep8K = 160;
const int64_t kFrameUs = 20000;

int64_t nowUs() { return platform::monotonic_now_ns() / 1000; }

}  // namespace

AudioGroupHander::AudioGroupHander(AudioGroup *group) : mGroup(group)
{
    ALOGV("%s in", __PRETTY_FUNCTION__);
}

AudioGroupHander::~AudioGroupHander()
{
    ALOGV("%s in", __PRETTY_FUNCTION__);
}

void AudioGroupHander::onMessageReceived(const android::sp<android::AMessage> &msg)
{
    mGroup->onMessageReceived(msg);
}

AudioGroup::AudioGroup()
    : mReconfig(false), mRecording(false), mTracking(false), mSampleRate(16000), mLostBytes(0),
      mFrameSize(640), mSpeakerMute(false), mMicMute(false), mMicMuteApplied(false),
      mDegrade(false), mMix(false), mCapturedSamples(0), mRecordBuffer(), mStartDone(false),
      mStartStatus(android::UNKNOWN_ERROR), mHasTrack(false), mRecordGeneration(0),
      mTrackGeneration(0), mTrackFailures(0)
{
    ALOGV("%s", __PRETTY_FUNCTION__);
    mDegradeFrame = new (std::nothrow) android::ABuffer(k8KBufferSize);
    if (mDegradeFrame == nullptr)
        ALOGE("%s failed to create degrade buffer", __PRETTY_FUNCTION__);
    else
        memset(mDegradeFrame->data(), 0, k8KBufferSize);
    mRecordFrame = new (std::nothrow) android::ABuffer(mFrameSize);
    mTrackFrame = new (std::nothrow) android::ABuffer(mFrameSize);
    if (mRecordFrame == nullptr || mTrackFrame == nullptr) {
        ALOGE("%s failed to create buffer", __PRETTY_FUNCTION__);
    } else {
        memset(mRecordFrame->data(), 0, mFrameSize);
        memset(mTrackFrame->data(), 0, mFrameSize);
    }
    mRecordLooper = new android::ALooper;
    mRecordLooper->setName("AudioGroupRecord");
    mRecordHandler = new AudioGroupHander(this);
    mRecordLooper->registerHandler(mRecordHandler);
    mRecordLooper->start(false, false, kLooperPriority);
    mTrackLooper = new android::ALooper;
    mTrackLooper->setName("AudioGroupTrack");
    mTrackHandler = new AudioGroupHander(this);
    mTrackLooper->registerHandler(mTrackHandler);
    mTrackLooper->start(false, false, kLooperPriority);
}

AudioGroup::~AudioGroup()
{
    ALOGV("%s", __PRETTY_FUNCTION__);
    reset();
    // Each looper finishes the message in hand (a device tick ends within
    // one period) and the reset, then stops.
    mRecordLooper->stop();
    // A track looper blocked in the device returns once the track stops.
    if (mHasTrack)
        mTrack->stop();
    mTrackLooper->stop();
    mRecordLooper->unregisterHandler(mRecordHandler->id());
    mTrackLooper->unregisterHandler(mTrackHandler->id());
    mRecord.clear();
    mTrack.clear();
    mRecordLooper.clear();
    mTrackLooper.clear();
    mRecordHandler.clear();
    mTrackHandler.clear();
    mRecordFrame.clear();
    mTrackFrame.clear();
    mDegradeFrame.clear();
    mOutputs.clear();
    mStartInputs.clear();
}

android::status_t AudioGroup::startRecord(const MediaBufferPoolRef &pool, int samplerate,
                                          StreamID id, InputCallBack cb, void *context)
{
    ALOGV("%s, strem id:%p", __PRETTY_FUNCTION__, id);
    // The device captures at the group's rate; an input takes it whole or
    // every second sample of it.
    if (samplerate != int(mSampleRate) && samplerate != int(k8KSampleRate)) {
        ALOGE("%s, strem id:%p, sample rate %d refused (%u or %u Hz)", __PRETTY_FUNCTION__, id, samplerate,
              unsigned(mSampleRate), unsigned(k8KSampleRate));
        return android::BAD_VALUE;
    }
    {
        android::Mutex::Autolock l(mInputLock);
        android::sp<InputInfo> info = new (std::nothrow) InputInfo(pool, samplerate, id, cb, context);
        if (info == nullptr || mStartInputs.push_back(info) != android::OK) {
            ALOGE("%s, failed to create InputInfo", __PRETTY_FUNCTION__);
            return android::UNKNOWN_ERROR;
        }
        mReconfig = true;
    }
    android::Mutex::Autolock l(mStartLock);
    mStartStatus = android::UNKNOWN_ERROR;
    mStartDone = false;
    android::sp<android::AMessage> msg = new android::AMessage(kWhatStartRecord, mRecordHandler->id());
    if (msg->post() != android::OK)
        return android::UNKNOWN_ERROR;
    // The record looper answers after the capture tick in hand. The wait
    // is on the platform clock so a test clock sees this caller waiting.
    while (!mStartDone)
        mStartCond.waitRelative(mStartLock, 1000000000);
    return mStartStatus;
}

android::status_t AudioGroup::stopRecord(StreamID id)
{
    ALOGV("%s, strem id:%p", __PRETTY_FUNCTION__, id);
    {
        android::Mutex::Autolock l(mInputLock);
        auto it = mStartInputs.begin();
        while (it != mStartInputs.end() && (*it)->stream_id_ != id)
            ++it;
        if (it == mStartInputs.end()) {
            ALOGE("%s, strem id:%p find failed", __PRETTY_FUNCTION__, id);
            return android::UNKNOWN_ERROR;
        }
        mStartInputs.erase(it);
        mReconfig = true;
    }
    (new android::AMessage(kWhatStopRecord, mRecordHandler->id()))->post();
    return android::OK;
}

OutputInfoRef AudioGroup::registerOutput(bool isWb, int samplerate, StreamID id, uint32_t payload,
                                         OutputCallBack cb, void *context)
{
    ALOGV("%s, strem id:%p", __PRETTY_FUNCTION__, id);
    OutputInfoRef info = new (std::nothrow) OutputInfo(isWb, samplerate, id, payload, cb, context);
    {
        android::Mutex::Autolock l(mOutputLock);
        if (info == nullptr || mOutputs.push_back(info) != android::OK) {
            ALOGE("%s, failed to create OutputInfo", __PRETTY_FUNCTION__);
            return nullptr;
        }
        mReconfig = true;
    }
    (new android::AMessage(kWhatRegisterOutput, mTrackHandler->id()))->post();
    return info;
}

android::status_t AudioGroup::unRegisterOutput(StreamID id, uint32_t payload)
{
    OutputInfoRef gone;  // released after the lock
    {
        android::Mutex::Autolock l(mOutputLock);
        auto it = mOutputs.begin();
        while (it != mOutputs.end() && ((*it)->stream_id_ != id || (*it)->payload_ != payload))
            ++it;
        if (it == mOutputs.end()) {
            ALOGE("%s, strem id:%p find failed", __PRETTY_FUNCTION__, id);
            return android::UNKNOWN_ERROR;
        }
        gone = *it;
        mOutputs.erase(it);
        mReconfig = true;
    }
    android::sp<android::AMessage> msg = new android::AMessage(kWhatUnregisterOutput, mTrackHandler->id());
    msg->setPointer("StreamID", id);
    msg->setInt32("payload", int32_t(payload));
    msg->post();
    return android::OK;
}

android::status_t AudioGroup::setMute(bool speaker, bool mute)
{
    ALOGV("%s, speaker:%d, mute:%d", __PRETTY_FUNCTION__, speaker, mute);
    android::sp<android::AMessage> msg;
    if (!speaker) {
        mMicMute = mute;
        msg = new android::AMessage(kWhatSetMute, mRecordHandler->id());
    } else {
        if (!mHasTrack) {
            ALOGE("%s, mTrack is NULL", __PRETTY_FUNCTION__);
            return android::UNKNOWN_ERROR;
        }
        mSpeakerMute = mute;
        msg = new android::AMessage(kWhatSetMute, mTrackHandler->id());
    }
    msg->setInt32("speaker", speaker);
    msg->setInt32("mute", mute);
    msg->post();
    return android::OK;
}

bool AudioGroup::getMute(bool speaker)
{
    ALOGV("%s, speaker:%d", __PRETTY_FUNCTION__, speaker);
    if (speaker) {
        if (!mHasTrack)
            ALOGE("%s, mTrack is NULL", __PRETTY_FUNCTION__);
        return mSpeakerMute;
    }
    return mMicMute;
}

// Called on the record looper (from the inputs' capture callbacks).
uint32_t AudioGroup::latency()
{
    return mRecord != nullptr ? mRecord->latency() : 0;
}

android::status_t AudioGroup::reset()
{
    ALOGV("%s", __PRETTY_FUNCTION__);
    (new android::AMessage(kWhatReset, mRecordHandler->id()))->post();
    return android::OK;
}

void AudioGroup::postTick(uint32_t what, int32_t generation, int64_t delayUs)
{
    android::sp<android::AMessage> msg =
        new android::AMessage(what, what == kWhatRecord ? mRecordHandler->id() : mTrackHandler->id());
    msg->setInt32("gen", generation);
    msg->post(delayUs);
}

void AudioGroup::onMessageReceived(const android::sp<android::AMessage> &msg)
{
    switch (msg->what()) {
    case kWhatStartRecord:
    case kWhatStopRecord:
    case kWhatRecord:
    case kWhatReset:
        onRecordMessage(msg);
        break;
    case kWhatRegisterOutput:
    case kWhatUnregisterOutput:
    case kWhatTrack:
        onTrackMessage(msg);
        break;
    case kWhatSetMute:
        onSetMute(msg);
        break;
    default:
        ALOGE("func:%s message type error.", __PRETTY_FUNCTION__);
        break;
    }
}

void AudioGroup::onRecordMessage(const android::sp<android::AMessage> &msg)
{
    switch (msg->what()) {
    case kWhatStartRecord: {
        ALOGV("msg: kWhatStartRecord");
        android::Mutex::Autolock l(mStartLock);
        if (!mRecording) {
            android::status_t err = android::OK;
            if (mRecord == nullptr) {
                err = createAudioRecorder();
                if (err != android::OK)
                    ALOGE("%s, create record failed", __PRETTY_FUNCTION__);
            }
            if (mRecord != nullptr) {
                ALOGV("%s, start record...", __PRETTY_FUNCTION__);
                if (mRecord->start() == android::OK) {
                    mRecording = true;
                    ALOGI("%s, the record started", __PRETTY_FUNCTION__);
                    postTick(kWhatRecord, ++mRecordGeneration, 0);
                    mStartStatus = android::OK;
                } else {
                    ALOGV("%s, start record error, delete it...", __PRETTY_FUNCTION__);
                    mRecord.clear();
                    ALOGV("%s, record deleted.", __PRETTY_FUNCTION__);
                }
            }
        } else {
            mStartStatus = android::OK;
        }
        mStartDone = true;
        mStartCond.signal();
        break;
    }
    case kWhatStopRecord: {
        ALOGV("msg: kWhatStopRecord");
        size_t inputs;
        {
            android::Mutex::Autolock l(mInputLock);
            inputs = mStartInputs.size();
        }
        ALOGV("%s, mStartInputs:%zu", __PRETTY_FUNCTION__, inputs);
        if (mRecording && inputs == 0 && mRecord != nullptr) {
            ALOGI("%s, need stop the recorder", __PRETTY_FUNCTION__);
            mRecording = false;
            mRecord->stop();
            ALOGV("%s, the recorder stopped", __PRETTY_FUNCTION__);
        }
        break;
    }
    case kWhatRecord: {
        int32_t gen = 0;
        if (mRecording && msg->findInt32("gen", &gen) && gen == mRecordGeneration)
            onRecord(msg);
        else
            ALOGV("the record stopped, ignore this message.");
        break;
    }
    case kWhatReset:
        ALOGV("msg: kWhatReset");
        if (mRecording) {
            ALOGV("%s, stop record...", __PRETTY_FUNCTION__);
            mRecord->stop();
            ALOGV("%s, record stopped.", __PRETTY_FUNCTION__);
            mRecording = false;
        }
        if (mRecord != nullptr) {
            ALOGV("%s, delete record...", __PRETTY_FUNCTION__);
            mRecord.clear();
            ALOGV("%s, record deleted.", __PRETTY_FUNCTION__);
        }
        break;
    }
}

void AudioGroup::onTrackMessage(const android::sp<android::AMessage> &msg)
{
    switch (msg->what()) {
    case kWhatRegisterOutput:
        ALOGV("msg: kWhatRegisterOutput");
        if (mTracking)
            break;
        if (mTrack == nullptr && createAudioTracker() != android::OK) {
            ALOGE("%s, create track failed", __PRETTY_FUNCTION__);
            break;
        }
        ALOGV("%s, start track...", __PRETTY_FUNCTION__);
        mTrack->start();
        ALOGV("%s, the track started", __PRETTY_FUNCTION__);
        postTick(kWhatTrack, ++mTrackGeneration, 0);
        mTracking = true;
        break;
    case kWhatUnregisterOutput: {
        ALOGV("msg: kWhatUnregisterOutput");
        {
            android::Mutex::Autolock l(mOutputLock);
            if (!mOutputs.empty())
                break;
        }
        if (!mTracking)
            break;
        mTracking = false;
        ALOGV("%s, stop track...", __PRETTY_FUNCTION__);
        mTrack->stop();
        ALOGV("%s, the track stopped.", __PRETTY_FUNCTION__);
        break;
    }
    case kWhatTrack: {
        int32_t gen = 0;
        if (mTracking && msg->findInt32("gen", &gen) && gen == mTrackGeneration)
            onTrack(msg);
        else
            ALOGV("the track stopped, ignore this message.");
        break;
    }
    }
}

void AudioGroup::onSetMute(const android::sp<android::AMessage> &msg)
{
    ALOGV("msg: kWhatSetMute");
    int32_t speaker = 0, mute = 0;
    if (!msg->findInt32("speaker", &speaker)) {
        ALOGE("speaker not found in message.");
        return;
    }
    if (!msg->findInt32("mute", &mute)) {
        ALOGE("mute not found in message.");
        return;
    }
    // Speaker mute is only reported: playback goes on unchanged.
    if (!speaker)
        mMicMuteApplied = mute != 0;
}

android::status_t AudioGroup::createAudioRecorder()
{
    ALOGV("%s,SampleRate:%d", __PRETTY_FUNCTION__, int(mSampleRate));
    size_t minFrames = 0;
    android::status_t err = android::AudioRecord::getMinFrameCount(
        &minFrames, mSampleRate, AUDIO_FORMAT_PCM_16_BIT, AUDIO_CHANNEL_IN_MONO);
    if (err != android::OK)
        return err;
    const size_t step = mSampleRate == 16000 ? kStep16K : kStep8K;
    size_t frames = 2 * step;
    while (frames < minFrames)
        frames += step;
    mRecord = new (std::nothrow) android::AudioRecord;
    if (mRecord == nullptr) {
        ALOGE("%s, create record failed", __PRETTY_FUNCTION__);
        return android::UNKNOWN_ERROR;
    }
    mRecord->set(AUDIO_SOURCE_VOICE_COMMUNICATION, mSampleRate, AUDIO_FORMAT_PCM_16_BIT,
                 AUDIO_CHANNEL_IN_MONO, frames, nullptr, nullptr, 0, false, 0,
                 android::AudioRecord::TRANSFER_OBTAIN, AUDIO_INPUT_FLAG_NONE);
    err = mRecord->initCheck();
    if (err != android::OK)
        mRecord.clear();
    ALOGV("%s,init check:%d", __PRETTY_FUNCTION__, int(err));
    return err;
}

android::status_t AudioGroup::createAudioTracker()
{
    ALOGV("%s,SampleRate:%d", __PRETTY_FUNCTION__, int(mSampleRate));
    size_t minFrames = 0;
    android::AudioTrack::getMinFrameCount(&minFrames, AUDIO_STREAM_VOICE_CALL, mSampleRate);
    ALOGI("%s  samplerate:%d, minframecount:%d", __PRETTY_FUNCTION__, int(mSampleRate),
          int(minFrames));
    android::sp<android::AudioTrack> track = new (std::nothrow) android::AudioTrack;
    if (track == nullptr) {
        ALOGE("%s  failed create audio track", __PRETTY_FUNCTION__);
        return android::UNKNOWN_ERROR;
    }
    android::status_t err = track->set(AUDIO_STREAM_VOICE_CALL, mSampleRate, AUDIO_FORMAT_PCM_16_BIT,
                                       AUDIO_CHANNEL_OUT_MONO, mFrameSize, AUDIO_OUTPUT_FLAG_NONE,
                                       nullptr, nullptr, 0, nullptr, false, 0,
                                       android::AudioTrack::TRANSFER_OBTAIN, nullptr, -1);
    if (err == android::OK)
        err = track->initCheck();
    if (err != android::OK)
        return err;
    mTrack = track;
    mHasTrack = true;
    return android::OK;
}

void AudioGroup::onRecord(const android::sp<android::AMessage> &msg)
{
    uint8_t *frame = mRecordFrame->data();
    // 1. One frame from the device.
    size_t got = 0;
    while (got < mFrameSize) {
        mRecordBuffer.frameCount = (mFrameSize - got) / 2;
        const android::status_t err = mRecord->obtainBuffer(&mRecordBuffer, kRecordWaitCount);
        if (err != android::OK) {
            ALOGE("%s, mRecord out of buffers. err:%u", __PRETTY_FUNCTION__, unsigned(err));
            memset(frame, 0, mFrameSize);
            break;
        }
        size_t n = mRecordBuffer.size;
        if (n > mFrameSize - got)
            n = mFrameSize - got;
        memcpy(frame + got, mRecordBuffer.raw, n);
        got += n;
        mRecord->releaseBuffer(&mRecordBuffer);
    }
    // 2. Microphone mute.
    if (mMicMuteApplied)
        memset(frame, 0, mFrameSize);
    // 3.
    android::Mutex::Autolock lo(mOutputLock);
    android::Mutex::Autolock li(mInputLock);
    // 4. Who needs what after a change of inputs or outputs.
    if (mReconfig.exchange(false)) {
        mDegrade = false;
        for (auto it = mStartInputs.begin(); it != mStartInputs.end(); ++it)
            if (uint32_t((*it)->samplerate_) != mSampleRate)
                mDegrade = true;
        mMix = false;
        for (auto o = mOutputs.begin(); o != mOutputs.end() && !mMix; ++o)
            for (auto i = mStartInputs.begin(); i != mStartInputs.end(); ++i)
                if ((*o)->stream_id_ != (*i)->stream_id_) {
                    mMix = true;
                    break;
                }
        ALOGI("%s degrade:%d, mix:%d", __PRETTY_FUNCTION__, mDegrade, mMix);
        for (auto oiter = mOutputs.begin(); oiter != mOutputs.end(); ++oiter) {
            if ((*oiter)->mix_ == mMix)
                continue;
            (*oiter)->mix_ = mMix;
            VL_CHECK((*oiter)->call_back_!=NULL);
            (*oiter)->call_back_(mMix ? 1 : 0, (*oiter)->context_, nullptr);
        }
    }
    // 5. Lost capture is made up by repeating the frame.
    if (mCapturedSamples > 0) {
        const uint32_t numLostBytes = mRecord->getInputFramesLost() * uint32_t(mRecord->frameSize());
        VL_CHECK_EQ( numLostBytes & 1,0u);
        mLostBytes += numLostBytes;
        if (numLostBytes != 0)
            __media_log_print(ANDROID_LOG_WARN, LOG_TAG, "Lost audio record data: %d bytes, total:%zu",
                              int(numLostBytes), size_t(mLostBytes));
        while (mLostBytes >= mFrameSize) {
            mLostBytes -= mFrameSize;
            processRecordData(frame, mFrameSize, nowUs());
        }
    }
    // 6.
    processRecordData(frame, mFrameSize, nowUs());
    msg->post();
}

void AudioGroup::processRecordData(uint8_t *data, size_t size, int64_t timeUs)
{
    (void)timeUs;
    VL_CHECK(size == mFrameSize);
    const int16_t *wide = reinterpret_cast<const int16_t *>(data);
    if (mDegrade) {
        int16_t *narrow = reinterpret_cast<int16_t *>(mDegradeFrame->data());
        for (size_t i = 0; i < size / 4; i++)
            narrow[i] = wide[2 * i];
    }
    if (mMix)
        for (auto o = mOutputs.begin(); o != mOutputs.end(); ++o)
            (*o)->mix_data_.lock_.lock();
    for (auto it = mStartInputs.begin(); it != mStartInputs.end(); ++it) {
        InputInfo *input = it->get();
        const uint8_t *src = data;
        size_t len = size;
        if (uint32_t(input->samplerate_) != mSampleRate) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
            VL_CHECK(input->samplerate_ < mSampleRate);  // an int32 rate below the group's
#pragma GCC diagnostic pop
            VL_CHECK(input->samplerate_ == k8KSampleRate);
            VL_CHECK(mDegrade);
            src = mDegradeFrame->data();
            len = size / 2;
        }
        MediaBufferWrapper *buffer =
            input->pool_ != nullptr ? input->pool_->acquire_buffer(len) : nullptr;
        if (buffer == nullptr || buffer->size() < len) {
            ALOGE("%s, faile to get buffer:  stream id %p", __PRETTY_FUNCTION__, input->stream_id_);
            if (buffer)
                buffer->release();
            continue;
        }
        memcpy(buffer->data(), src, len);
        buffer->set_range(0, len);
        if (mMix) {
            int16_t *dst = static_cast<int16_t *>(buffer->data());
            for (auto o = mOutputs.begin(); o != mOutputs.end(); ++o) {
                if ((*o)->stream_id_ == input->stream_id_)
                    continue;
                const int framesize = int(len);
                if (len == size) {
                    VL_CHECK((size_t)framesize == k16KBufferSize);
                    (*o)->mix_data_.mixInto16K(dst, len);
                } else {
                    VL_CHECK((size_t)framesize == k8KBufferSize);
                    (*o)->mix_data_.mixInto8K(dst, len);
                }
            }
        }
        input->call_back_(0, input->context_, buffer);
    }
    if (mMix) {
        for (auto o = mOutputs.begin(); o != mOutputs.end(); ++o) {
            AudioData &d = (*o)->mix_data_;
            if (d.is_wb_ && d.size_ >= k16KBufferSize)
                d.consume(k16KBufferSize);
            else if (d.size_ >= k8KBufferSize)
                d.consume(k8KBufferSize);
            d.lock_.unlock();
        }
    }
    mCapturedSamples += int64_t(size / 2);
}

void AudioGroup::onTrack(const android::sp<android::AMessage> &msg)
{
    const int64_t tickUs = nowUs();
    uint8_t *frame = mTrackFrame->data();
    int16_t *samples = reinterpret_cast<int16_t *>(frame);
    memset(frame, 0, mFrameSize);
    {
        android::Mutex::Autolock l(mOutputLock);
        bool first = true;
        for (auto o = mOutputs.begin(); o != mOutputs.end(); ++o) {
            AudioData &d = (*o)->play_data_;
            android::Mutex::Autolock q(d.lock_);
            const size_t need = d.is_wb_ ? k16KBufferSize : k8KBufferSize;
            if (d.size_ < need)
                continue;
            if (first && d.is_wb_) {
                d.read(frame, mFrameSize);
            } else {
                d.mixInto16K(samples, mFrameSize);
                d.consume(need);
            }
            first = false;
        }
    }
    size_t written = 0;
    while (written < mFrameSize) {
        android::AudioTrack::Buffer b;
        b.frameCount = (mFrameSize - written) / 2;
        const android::status_t err = mTrack->obtainBuffer(&b, -1);
        if (err != android::OK) {
            // The frame is dropped and playback goes on with the next
            // tick; a device that keeps failing is retried once a frame.
            ALOGE("%s,out of buffers,err:%d", __PRETTY_FUNCTION__, int(err));
            const int64_t delayUs = mTrackFailures++ == 0 ? 0 : tickUs + kFrameUs - nowUs();
            msg->post(delayUs > 0 ? delayUs : 0);
            return;
        }
        size_t n = b.size;
        if (n > mFrameSize - written)
            n = mFrameSize - written;
        memcpy(b.raw, frame + written, n);
        b.frameCount = n / 2;
        mTrack->releaseBuffer(&b);
        written += n;
    }
    mTrackFailures = 0;
    msg->post();
}

}  // namespace velotra
