#define LOG_TAG "AudioDevice"
#include <log/log.h>
#include <media/AudioRecord.h>
#include <media/AudioTrack.h>
#include <platform/audio_sim.h>
#include <platform/clock.h>

#include <algorithm>
#include <cstring>
#include <deque>

namespace platform {

namespace {

const int64_t kPeriodNs = 20000000;  // one period is 20 ms of audio

struct LostEvent {
    int64_t atUs;
    uint32_t frames;
};

struct Faults {
    uint32_t obtainFailures = 0;
    android::status_t obtainError = android::OK;
    uint32_t startFailures = 0;
    android::status_t startError = android::OK;
    android::status_t initStatus = android::OK;
};

// Settings. Devices read them under their own lock (device lock, then
// g_cfg); the setters take only g_cfg.
std::mutex g_cfg;
std::shared_ptr<AudioSource> g_source;
std::shared_ptr<AudioSink> g_sink;
uint32_t g_recordLatencyMs = 0;
std::deque<LostEvent> g_lost;
Faults g_faults[2];  // [0] track, [1] record
uint32_t g_created[2];

// The live devices, for state queries (g_reg, then the device lock).
std::mutex g_reg;
android::AudioRecord *g_record = nullptr;
android::AudioTrack *g_track = nullptr;

bool takeFailure(bool record, android::status_t *err)
{
    std::lock_guard<std::mutex> l(g_cfg);
    Faults &f = g_faults[record];
    if (f.obtainFailures == 0)
        return false;
    f.obtainFailures--;
    *err = f.obtainError;
    return true;
}

bool takeStartFailure(bool record, android::status_t *err)
{
    std::lock_guard<std::mutex> l(g_cfg);
    Faults &f = g_faults[record];
    if (f.startFailures == 0)
        return false;
    f.startFailures--;
    *err = f.startError;
    return true;
}

// Deadline of a wait of waitCount periods from now (-1: none).
int64_t waitDeadline(int32_t waitCount, int32_t periodMs)
{
    if (waitCount < 0)
        return INT64_MAX;
    return monotonic_now_ns() + int64_t(waitCount) * periodMs * 1000000;
}

}  // namespace

void AudioSource::skip(size_t frames)
{
    int16_t scratch[256];
    while (frames > 0) {
        const size_t n = std::min(frames, sizeof scratch / sizeof scratch[0]);
        read(scratch, n);
        frames -= n;
    }
}

void SampleSource::read(int16_t *dst, size_t frames)
{
    const size_t have = mPos < mSamples.size() ? mSamples.size() - mPos : 0;
    const size_t n = std::min(have, frames);
    if (n)
        memcpy(dst, mSamples.data() + mPos, n * sizeof(int16_t));
    if (frames > n)
        memset(dst + n, 0, (frames - n) * sizeof(int16_t));
    mPos += frames;
}

void SampleSource::skip(size_t frames)
{
    mPos += frames;
}

void GeneratorSource::read(int16_t *dst, size_t frames)
{
    for (size_t i = 0; i < frames; i++)
        dst[i] = mFn(mPos++);
}

void MemorySink::reserve(size_t samples, size_t periods)
{
    std::lock_guard<std::mutex> l(mLock);
    mSamples.reserve(samples);
    mPeriods.reserve(periods);
}

void MemorySink::played(int64_t timeUs, const int16_t *samples, size_t frames)
{
    std::lock_guard<std::mutex> l(mLock);
    mPeriods.push_back(Period{timeUs, mSamples.size(), frames});
    mSamples.insert(mSamples.end(), samples, samples + frames);
}

std::vector<int16_t> MemorySink::samples() const
{
    std::lock_guard<std::mutex> l(mLock);
    return mSamples;
}

std::vector<MemorySink::Period> MemorySink::periods() const
{
    std::lock_guard<std::mutex> l(mLock);
    return mPeriods;
}

size_t MemorySink::frames() const
{
    std::lock_guard<std::mutex> l(mLock);
    return mSamples.size();
}

void audio_sim_reset()
{
    std::lock_guard<std::mutex> l(g_cfg);
    g_source.reset();
    g_sink.reset();
    g_recordLatencyMs = 0;
    g_lost.clear();
    g_faults[0] = Faults();
    g_faults[1] = Faults();
}

void audio_sim_set_source(std::shared_ptr<AudioSource> source)
{
    std::lock_guard<std::mutex> l(g_cfg);
    g_source = std::move(source);
}

void audio_sim_set_sink(std::shared_ptr<AudioSink> sink)
{
    std::lock_guard<std::mutex> l(g_cfg);
    g_sink = std::move(sink);
}

void audio_sim_set_record_latency_ms(uint32_t ms)
{
    std::lock_guard<std::mutex> l(g_cfg);
    g_recordLatencyMs = ms;
}

void audio_sim_add_lost_frames(int64_t atUs, uint32_t frames)
{
    std::lock_guard<std::mutex> l(g_cfg);
    auto it = g_lost.begin();
    while (it != g_lost.end() && it->atUs <= atUs)
        ++it;
    g_lost.insert(it, LostEvent{atUs, frames});
}

void audio_sim_fail_obtain(bool record, uint32_t count, android::status_t err)
{
    std::lock_guard<std::mutex> l(g_cfg);
    g_faults[record].obtainFailures = count;
    g_faults[record].obtainError = err;
}

void audio_sim_set_init_status(bool record, android::status_t err)
{
    std::lock_guard<std::mutex> l(g_cfg);
    g_faults[record].initStatus = err;
}

void audio_sim_fail_start(bool record, uint32_t count, android::status_t err)
{
    std::lock_guard<std::mutex> l(g_cfg);
    g_faults[record].startFailures = count;
    g_faults[record].startError = err;
}

uint32_t audio_sim_created(bool record)
{
    std::lock_guard<std::mutex> l(g_cfg);
    return g_created[record];
}

AudioDeviceState audio_sim_state(bool record)
{
    std::lock_guard<std::mutex> l(g_reg);
    if (record)
        return g_record ? g_record->simState() : AudioDeviceState{};
    return g_track ? g_track->simState() : AudioDeviceState{};
}

}  // namespace platform

namespace android {

using platform::monotonic_now_ns;

// ---- capture ----

status_t AudioRecord::getMinFrameCount(size_t *frameCount, uint32_t sampleRate,
                                       audio_format_t format, audio_channel_mask_t channelMask)
{
    if (!frameCount)
        return BAD_VALUE;
    if (sampleRate < 8000 || sampleRate > 48000 || format != AUDIO_FORMAT_PCM_16_BIT ||
        channelMask != AUDIO_CHANNEL_IN_MONO)
        return BAD_VALUE;
    *frameCount = sampleRate / 50 * 2;  // two periods
    return OK;
}

AudioRecord::AudioRecord()
    : mStatus(NO_INIT), mSampleRate(0), mFrameCount(0), mPeriodFrames(0), mReadPos(0), mFilled(0),
      mHanded(0), mStarted(false), mStartNs(0), mPeriodsCaptured(0), mLost(0), mDeviceUs(0),
      mStats()
{
    std::lock_guard<std::mutex> l(platform::g_reg);
    platform::g_record = this;
    std::lock_guard<std::mutex> c(platform::g_cfg);
    platform::g_created[1]++;
}

AudioRecord::~AudioRecord()
{
    std::lock_guard<std::mutex> l(platform::g_reg);
    if (platform::g_record == this)
        platform::g_record = nullptr;
}

status_t AudioRecord::set(audio_source_t inputSource, uint32_t sampleRate, audio_format_t format,
                          audio_channel_mask_t channelMask, size_t frameCount, callback_t cbf,
                          void *user, uint32_t notificationFrames, bool threadCanCallJava,
                          int sessionId, transfer_type transferType, audio_input_flags_t flags)
{
    (void)inputSource, (void)user, (void)notificationFrames, (void)threadCanCallJava;
    (void)sessionId, (void)flags;
    Mutex::Autolock l(mLock);
    size_t minFrames = 0;
    if (getMinFrameCount(&minFrames, sampleRate, format, channelMask) != OK || cbf != nullptr ||
        transferType != TRANSFER_OBTAIN || frameCount < minFrames || frameCount > 48000) {
        mStatus = BAD_VALUE;
        return mStatus;
    }
    {
        std::lock_guard<std::mutex> c(platform::g_cfg);
        mStatus = platform::g_faults[1].initStatus;
    }
    mSampleRate = sampleRate;
    mFrameCount = frameCount;
    mPeriodFrames = sampleRate / 50;
    mRing.assign(frameCount, 0);
    mPeriod.assign(mPeriodFrames, 0);
    return mStatus;
}

status_t AudioRecord::start()
{
    Mutex::Autolock l(mLock);
    if (mStatus != OK)
        return mStatus;
    status_t err;
    if (platform::takeStartFailure(true, &err))
        return err;
    if (mStarted)
        return OK;
    mStarted = true;
    mStartNs = monotonic_now_ns();
    mPeriodsCaptured = 0;
    mReadPos = mFilled = mHanded = 0;
    return OK;
}

void AudioRecord::stop()
{
    Mutex::Autolock l(mLock);
    if (!mStarted)
        return;
    catchUp_l();
    mStarted = false;
    mCond.broadcast();
}

bool AudioRecord::stopped() const
{
    Mutex::Autolock l(mLock);
    return !mStarted;
}

void AudioRecord::catchUp_l()
{
    if (!mStarted)
        return;
    const uint64_t due = uint64_t((monotonic_now_ns() - mStartNs) / platform::kPeriodNs);
    std::shared_ptr<platform::AudioSource> source;
    {
        std::lock_guard<std::mutex> c(platform::g_cfg);
        source = platform::g_source;
    }
    while (mPeriodsCaptured < due) {
        mPeriodsCaptured++;
        mDeviceUs += platform::kPeriodNs / 1000;
        uint32_t lost = 0;
        {
            std::lock_guard<std::mutex> c(platform::g_cfg);
            while (!platform::g_lost.empty() && platform::g_lost.front().atUs < mDeviceUs) {
                lost += platform::g_lost.front().frames;
                platform::g_lost.pop_front();
            }
        }
        if (lost) {
            if (source)
                source->skip(lost);
            mLost += lost;
        }
        if (source)
            source->read(mPeriod.data(), mPeriodFrames);
        else
            std::fill(mPeriod.begin(), mPeriod.end(), 0);
        // A full buffer drops what does not fit (an overrun).
        const size_t room = mFrameCount - mFilled;
        const size_t n = std::min(room, mPeriodFrames);
        for (size_t i = 0; i < n; i++)
            mRing[(mReadPos + mFilled + i) % mFrameCount] = mPeriod[i];
        mFilled += n;
        if (n < mPeriodFrames) {
            mLost += uint32_t(mPeriodFrames - n);
            mStats.overruns += mPeriodFrames - n;
        }
    }
}

int64_t AudioRecord::nextPeriodNs_l() const
{
    return mStartNs + int64_t(mPeriodsCaptured + 1) * platform::kPeriodNs;
}

status_t AudioRecord::obtainBuffer(Buffer *buffer, int32_t waitCount)
{
    if (!buffer)
        return BAD_VALUE;
    const size_t want = buffer->frameCount;
    buffer->frameCount = 0;
    buffer->size = 0;
    buffer->raw = nullptr;
    Mutex::Autolock l(mLock);
    status_t err;
    if (platform::takeFailure(true, &err))
        return err;
    const int64_t deadline = platform::waitDeadline(waitCount, WAIT_PERIOD_MS);
    for (;;) {
        if (!mStarted)
            return INVALID_OPERATION;
        catchUp_l();
        if (mFilled > mHanded || want == 0)
            break;
        if (waitCount == 0)
            return WOULD_BLOCK;
        const int64_t until = std::min(deadline, nextPeriodNs_l());
        if (monotonic_now_ns() >= deadline)
            return TIMED_OUT;
        mStats.waiting = true;
        mCond.waitUntilMonotonic(mLock, until);
        mStats.waiting = false;
    }
    // One contiguous span of what is readable.
    mHanded = 0;
    const size_t contiguous = std::min(mFilled, mFrameCount - mReadPos);
    const size_t n = std::min(want, contiguous);
    buffer->frameCount = n;
    buffer->size = n * 2;
    buffer->i16 = mRing.data() + mReadPos;
    mHanded = n;
    mStats.obtains++;
    return OK;
}

void AudioRecord::releaseBuffer(Buffer *buffer)
{
    if (!buffer)
        return;
    Mutex::Autolock l(mLock);
    const size_t n = std::min(buffer->frameCount, mHanded);
    mReadPos = (mReadPos + n) % (mFrameCount ? mFrameCount : 1);
    mFilled -= n;
    mHanded = 0;
    mStats.frames += n;
}

uint32_t AudioRecord::getInputFramesLost()
{
    Mutex::Autolock l(mLock);
    catchUp_l();
    const uint32_t n = mLost;
    mLost = 0;
    return n;
}

uint32_t AudioRecord::latency() const
{
    std::lock_guard<std::mutex> c(platform::g_cfg);
    return platform::g_recordLatencyMs;
}

// ---- playback ----

status_t AudioTrack::getMinFrameCount(size_t *frameCount, audio_stream_type_t streamType,
                                      uint32_t sampleRate)
{
    (void)streamType;
    if (!frameCount || sampleRate < 8000 || sampleRate > 48000)
        return BAD_VALUE;
    *frameCount = sampleRate / 50 * 2;
    return OK;
}

AudioTrack::AudioTrack()
    : mStatus(NO_INIT), mSampleRate(0), mFrameCount(0), mPeriodFrames(0), mReadPos(0), mFilled(0),
      mStarted(false), mStartNs(0), mPeriodsPlayed(0), mStats()
{
    std::lock_guard<std::mutex> l(platform::g_reg);
    platform::g_track = this;
    std::lock_guard<std::mutex> c(platform::g_cfg);
    platform::g_created[0]++;
}

AudioTrack::~AudioTrack()
{
    std::lock_guard<std::mutex> l(platform::g_reg);
    if (platform::g_track == this)
        platform::g_track = nullptr;
}

status_t AudioTrack::set(audio_stream_type_t streamType, uint32_t sampleRate,
                         audio_format_t format, audio_channel_mask_t channelMask,
                         size_t frameCount, audio_output_flags_t flags, callback_t cbf,
                         void *user, uint32_t notificationFrames, const sp<IMemory> &sharedBuffer,
                         bool threadCanCallJava, int sessionId, transfer_type transferType,
                         const audio_offload_info_t *offloadInfo, int uid, pid_t pid)
{
    (void)streamType, (void)flags, (void)user, (void)notificationFrames, (void)threadCanCallJava;
    (void)sessionId, (void)offloadInfo, (void)uid, (void)pid;
    Mutex::Autolock l(mLock);
    if (sampleRate < 8000 || sampleRate > 48000 || format != AUDIO_FORMAT_PCM_16_BIT ||
        channelMask != AUDIO_CHANNEL_OUT_MONO || cbf != nullptr || sharedBuffer != nullptr ||
        transferType != TRANSFER_OBTAIN || frameCount < sampleRate / 50 || frameCount > 48000) {
        mStatus = BAD_VALUE;
        return mStatus;
    }
    {
        std::lock_guard<std::mutex> c(platform::g_cfg);
        mStatus = platform::g_faults[0].initStatus;
        mSink = platform::g_sink;
    }
    mSampleRate = sampleRate;
    mFrameCount = frameCount;
    mPeriodFrames = sampleRate / 50;
    mRing.assign(frameCount, 0);
    mPeriod.assign(mPeriodFrames, 0);
    return mStatus;
}

status_t AudioTrack::start()
{
    Mutex::Autolock l(mLock);
    if (mStatus != OK)
        return mStatus;
    status_t err;
    if (platform::takeStartFailure(false, &err))
        return err;
    if (mStarted)
        return OK;
    mStarted = true;
    mStartNs = monotonic_now_ns();
    mPeriodsPlayed = 0;
    mReadPos = mFilled = 0;
    return OK;
}

void AudioTrack::stop()
{
    Mutex::Autolock l(mLock);
    if (!mStarted)
        return;
    catchUp_l();
    mStarted = false;
    mCond.broadcast();
}

bool AudioTrack::stopped() const
{
    Mutex::Autolock l(mLock);
    return !mStarted;
}

// The device takes a period at every 20 ms boundary after start.
void AudioTrack::catchUp_l()
{
    if (!mStarted)
        return;
    const uint64_t due = uint64_t((monotonic_now_ns() - mStartNs) / platform::kPeriodNs);
    while (mPeriodsPlayed < due) {
        mPeriodsPlayed++;
        const size_t n = std::min(mFilled, mPeriodFrames);
        for (size_t i = 0; i < n; i++)
            mPeriod[i] = mRing[(mReadPos + i) % mFrameCount];
        std::fill(mPeriod.begin() + long(n), mPeriod.end(), 0);
        mReadPos = (mReadPos + n) % mFrameCount;
        mFilled -= n;
        if (n < mPeriodFrames)
            mStats.underruns++;
        if (mSink)
            mSink->played((mStartNs + int64_t(mPeriodsPlayed) * platform::kPeriodNs) / 1000, mPeriod.data(),
                          mPeriodFrames);
    }
}

status_t AudioTrack::obtainBuffer(Buffer *buffer, int32_t waitCount, size_t *nonContig)
{
    if (!buffer)
        return BAD_VALUE;
    const size_t want = buffer->frameCount;
    buffer->frameCount = 0;
    buffer->size = 0;
    buffer->raw = nullptr;
    if (nonContig)
        *nonContig = 0;
    Mutex::Autolock l(mLock);
    status_t err;
    if (platform::takeFailure(false, &err))
        return err;
    const int64_t deadline = platform::waitDeadline(waitCount, WAIT_PERIOD_MS);
    for (;;) {
        if (!mStarted)
            return INVALID_OPERATION;
        catchUp_l();
        if (mFilled < mFrameCount || want == 0)
            break;
        if (waitCount == 0)
            return WOULD_BLOCK;
        if (monotonic_now_ns() >= deadline)
            return TIMED_OUT;
        const int64_t next = mStartNs + int64_t(mPeriodsPlayed + 1) * platform::kPeriodNs;
        mStats.waiting = true;
        mCond.waitUntilMonotonic(mLock, std::min(deadline, next));
        mStats.waiting = false;
    }
    const size_t writePos = (mReadPos + mFilled) % mFrameCount;
    const size_t room = mFrameCount - mFilled;
    const size_t contiguous = std::min(room, mFrameCount - writePos);
    const size_t n = std::min(want, contiguous);
    buffer->frameCount = n;
    buffer->size = n * 2;
    buffer->i16 = mRing.data() + writePos;
    if (nonContig)
        *nonContig = room - n;
    mStats.obtains++;
    return OK;
}

void AudioTrack::releaseBuffer(const Buffer *buffer)
{
    if (!buffer)
        return;
    Mutex::Autolock l(mLock);
    const size_t n = std::min(buffer->frameCount, mFrameCount - mFilled);
    mFilled += n;
    mStats.frames += n;
}

uint32_t AudioTrack::latency() const
{
    Mutex::Autolock l(mLock);
    return mSampleRate ? uint32_t(mFrameCount * 1000 / mSampleRate) : 0;
}

}  // namespace android

namespace android {

platform::AudioDeviceState AudioRecord::simState() const
{
    Mutex::Autolock l(mLock);
    platform::AudioDeviceState st = mStats;
    st.exists = true;
    st.started = mStarted;
    st.periods = mPeriodsCaptured;
    return st;
}

platform::AudioDeviceState AudioTrack::simState() const
{
    Mutex::Autolock l(mLock);
    platform::AudioDeviceState st = mStats;
    st.exists = true;
    st.started = mStarted;
    st.periods = mPeriodsPlayed;
    return st;
}

}  // namespace android
