// The audio device group, microphone input and audio output on the test
// clock: capture and 8 kHz decimation bit-exact, two-stream mixing, mute,
// lost-capture repetition, input time stamps, the output's life cycle and
// the three repaired faults; then, on the real clock, inputs and outputs
// registering and leaving while both device loopers run, and 60 simulated
// seconds that allocate nothing after warm-up.
#include "AudioSim.h"

#include <android/log.h>
#include <media/stagefright/MediaErrors.h>
#include <platform/alloc_counter.h>
#include <platform/audio_sim.h>
#include <platform/clock.h>
#include <platform/log_capture.h>
#include <velotra/AudioGroup.h>
#include <velotra/AudioInput.h>
#include <velotra/AudioOutput.h>
#include <velotra/MediaDescription.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace velotra;
using android::sp;

namespace {

// A pure function of the sample number, so a test can recompute what the microphone gave at any
// position without recording it. mic(0) is -15000; for n = 1 the shifted product is 40503, modulo
// 30000 that is 10503, and with the offset and the odd bit the result is -4496.
int16_t mic(uint64_t n) { return int16_t(int32_t((n * 2654435761u) >> 16) % 30000 - 15000 + (n & 1)); }

// Expected capture of n samples starting at absolute position from. At 16 kHz a 20 ms frame is 320
// samples, so captured frame k is micSamples(320 * k, 320).
std::vector<int16_t> micSamples(uint64_t from, size_t n)
{
    std::vector<int16_t> v(n);
    for (size_t i = 0; i < n; i++)
        v[i] = mic(from + i);
    return v;
}

// Frames handed to a registered capture callback.
struct Collector {
    // Guards frames: the callback appends from the group's side while a test may call size() at
    // the same time.
    android::Mutex lock;
    std::vector<std::vector<int16_t>> frames;
    std::vector<int64_t> counts;  // frames seen at each mark()
    // Copies the samples out and gives the buffer back, so a collected frame stays valid however
    // the pool reuses its buffers. range_length() counts bytes, hence the division by two for
    // 16-bit samples.
    static void cb(int, void *ctx, MediaBufferWrapper *b)
    {
        Collector *c = static_cast<Collector *>(ctx);
        const int16_t *p = reinterpret_cast<const int16_t *>(static_cast<uint8_t *>(b->data()) +
                                                             b->range_offset());
        android::Mutex::Autolock l(c->lock);
        c->frames.emplace_back(p, p + b->range_length() / 2);
        // The release comes after the copy: from here on the pool may hand the same memory to the
        // next frame.
        b->release();
    }
    size_t size()
    {
        android::Mutex::Autolock l(lock);
        return frames.size();
    }
};

// Counts the events of one output: event 1 adds to on, every other value adds to off. The counters
// are atomic, so a test reads them without a lock.
struct Mixes {
    std::atomic<int> on{0}, off{0};
    static void cb(int event, void *ctx, void *)
    {
        Mixes *m = static_cast<Mixes *>(ctx);
        (event == 1 ? m->on : m->off)++;
    }
};

// Queues one frame as if a decoder had delivered it. The buffer is filled before the queue's lock
// is taken, so the lock covers just the push. Each call takes a buffer of its own, which lets one
// frame go into two queues without sharing a reference.
void pushFrame(AudioData &d, const MediaBufferPoolRef &pool, const std::vector<int16_t> &s)
{
    MediaBufferWrapper *b = pool->acquire_buffer(s.size() * 2);
    memcpy(b->data(), s.data(), s.size() * 2);
    b->set_range(0, s.size() * 2);
    android::Mutex::Autolock l(d.lock_);
    d.push(b);
}

// Gives each test a reset device simulation, a test clock, a sink in memory and an audio group.
// Clock and sink are installed before the group is first asked for, so whatever the group starts
// already finds them.
class AudioIoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::log_set_stderr_priority(ANDROID_LOG_WARN);
        platform::audio_sim_reset();
        platform::test_clock_enable(1000000000);
        sink = std::make_shared<platform::MemorySink>();
        platform::audio_sim_set_sink(sink);
        session = new SessionDescription(true);
        desc = session->createMediaDesc();
        pool = desc->mPool;
        group = SingletonT<AudioGroup>::getInstance();
    }
    void TearDown() override
    {
        // Let both loops see that every client left, then end the group.
        drv.stepMs(20);
        drv.stepMs(20);
        // A test that failed half-way may leave the loopers in the devices:
        // the clock keeps moving until the group is gone.
        std::atomic<bool> released{false};
        // release() may have to wait for loopers that themselves wait for the test clock. This
        // thread moves the clock by 5 ms about every 200 microseconds of real time until the
        // release has returned.
        std::thread ticker([&] {
            while (!released) {
                platform::test_clock_advance_ms(5);
                usleep(200);
            }
        });
        SingletonT<AudioGroup>::release();
        released = true;
        // The ticker has to be gone before the test clock is disabled, or it could still advance a
        // clock that is no longer in use.
        ticker.join();
        platform::test_clock_disable();
        platform::audio_sim_reset();
        platform::log_set_stderr_priority(ANDROID_LOG_VERBOSE);
    }
    std::vector<int16_t> played() { return sink->samples(); }

    std::shared_ptr<platform::MemorySink> sink;
    SessionDescriptionRef session;
    MediaDescriptionRef desc;
    MediaBufferPoolRef pool;
    AudioGroup *group = nullptr;
    sim::Driver drv;
    Collector col[2];  // outlive the group's loopers
    Mixes mixes[2];
};

// One microphone feeds two inputs at different rates. A tick of 20 ms gives the 16 kHz input 320
// samples and the 8 kHz input 160, and both must show the same stretch of the source.
TEST_F(AudioIoTest, CaptureWideAndNarrowBitExact)
{
    platform::audio_sim_set_source(std::make_shared<platform::GeneratorSource>(mic));
    Collector &wide = col[0], &narrow = col[1];
    int a, b;
    ASSERT_EQ(android::OK, group->startRecord(pool, 16000, &a, Collector::cb, &wide));
    drv.blockingCall([&] { EXPECT_EQ(android::OK, group->startRecord(pool, 8000, &b, Collector::cb, &narrow)); });
    // Both are registered before the first tick ends: both get frame 0.
    for (Collector *c : {&wide, &narrow}) {
        android::Mutex::Autolock l(c->lock);
        ASSERT_EQ(1u, c->frames.size());
        // Frame 0 is dropped from both collectors, so index k now means captured frame k + 1 and
        // the expected samples start at 320 * (k + 1).
        c->frames.clear();
    }
    for (int i = 0; i < 10; i++)
        drv.stepMs(20);
    ASSERT_EQ(10u, wide.size());
    ASSERT_EQ(10u, narrow.size());
    for (size_t k = 0; k < 10; k++) {
        const std::vector<int16_t> want = micSamples(320 * (k + 1), 320);
        ASSERT_EQ(want, wide.frames[k]) << k;
        ASSERT_EQ(160u, narrow.frames[k].size());
        // The narrow frame takes every second wide sample with no filtering: narrow sample 1 of
        // the first compared frame is source sample 322.
        for (size_t i = 0; i < 160; i++)
            ASSERT_EQ(want[2 * i], narrow.frames[k][i]) << k << " " << i;
    }
    EXPECT_EQ(android::OK, group->stopRecord(&a));
    EXPECT_EQ(android::OK, group->stopRecord(&b));
    // The first stop removed the registration, so a second stop with the same id has nothing to
    // find.
    EXPECT_EQ(android::UNKNOWN_ERROR, group->stopRecord(&a));
}

// Two outputs, one at 16 kHz and one at 8 kHz, each belong to a stream that also records. The
// speaker must get the sum of both, while each recording gets the microphone plus the other stream
// and never its own audio.
TEST_F(AudioIoTest, TwoStreamsMixSaturated)
{
    platform::audio_sim_set_source(std::make_shared<platform::GeneratorSource>(mic));
    int a, b;
    Mixes &ma = mixes[0], &mb = mixes[1];
    OutputInfoRef oa = group->registerOutput(true, 16000, &a, 97, Mixes::cb, &ma);
    OutputInfoRef ob = group->registerOutput(false, 8000, &b, 98, Mixes::cb, &mb);
    ASSERT_NE(nullptr, oa.get());
    ASSERT_NE(nullptr, ob.get());
    drv.awaitTrack();  // the track waits in the device: nothing is mixed until the clock moves
    // Stream a decodes loud wide-band audio, stream b narrow-band.
    std::vector<std::vector<int16_t>> fa, fb;
    // Twelve frames are queued, more than the eight ticks that follow, so neither queue runs dry
    // inside the range that is compared. The amplitudes make the sum clip both ways: in frame 0,
    // sample 0 is 20000 + 18000 and becomes 32767, sample 3 is -20000 - 17950 and becomes -32768,
    // while sample 1 is -2000 and passes unchanged.
    for (int k = 0; k < 12; k++) {
        std::vector<int16_t> x(320), y(160);
        for (int i = 0; i < 320; i++)
            x[i] = int16_t((i & 1 ? -1 : 1) * (20000 + 100 * k));
        for (int i = 0; i < 160; i++)
            y[i] = int16_t((i & 1 ? -1 : 1) * (18000 - 50 * i));
        fa.push_back(x), fb.push_back(y);
        // play_data_ feeds the speaker and mix_data_ feeds the other stream's recording. Both
        // queues need the frame, and each gets its own buffer.
        pushFrame(oa->play_data_, pool, x), pushFrame(oa->mix_data_, pool, x);
        pushFrame(ob->play_data_, pool, y), pushFrame(ob->mix_data_, pool, y);
    }
    Collector &ia = col[0], &ib = col[1];
    ASSERT_EQ(android::OK, group->startRecord(pool, 16000, &a, Collector::cb, &ia));
    drv.blockingCall([&] { EXPECT_EQ(android::OK, group->startRecord(pool, 16000, &b, Collector::cb, &ib)); });
    for (int i = 0; i < 8; i++)
        drv.stepMs(20);
    EXPECT_EQ(1, ma.on.load());
    EXPECT_EQ(1, mb.on.load());
    // Each input: the microphone plus the other stream's decoded audio.
    ASSERT_GE(ia.size(), 6u);
    for (size_t k = 0; k < 6; k++) {
        const std::vector<int16_t> m = micSamples(320 * k, 320);
        for (size_t i = 0; i < 320; i++) {
            // Stream b runs at 8 kHz, so each of its samples stands for two output samples: i / 2
            // gives sample 0 for i = 0 and 1, sample 1 for i = 2 and 3.
            ASSERT_EQ(saturate16(m[i] + fb[k][i / 2]), ia.frames[k][i]) << k << " " << i;
            ASSERT_EQ(saturate16(m[i] + fa[k][i]), ib.frames[k][i]) << k << " " << i;
        }
    }
    // The speaker: the saturated sum of both outputs, frame by frame.
    // The track was filled with silence before the first frame came.
    std::vector<int16_t> s = played();
    // Removes whole silent periods from the front so that s[0] is the first sample of frame 0.
    // Real audio cannot be taken for silence here, as the first mixed sample of a frame is far
    // from zero.
    while (s.size() >= 320 && std::vector<int16_t>(s.begin(), s.begin() + 320) == std::vector<int16_t>(320, 0))
        s.erase(s.begin(), s.begin() + 320);
    ASSERT_GE(s.size(), 320u * 5);
    for (size_t k = 0; k < 5; k++)
        for (size_t i = 0; i < 320; i++)
            ASSERT_EQ(saturate16(fa[k][i] + fb[k][i / 2]), s[320 * k + i]) << k << " " << i;
    group->stopRecord(&a);
    group->stopRecord(&b);
    EXPECT_EQ(android::OK, group->unRegisterOutput(&a, 97));
    // The payload number must match as well as the id. The refused call leaves the registration in
    // place, which is why the next line still succeeds with 98.
    EXPECT_EQ(android::UNKNOWN_ERROR, group->unRegisterOutput(&b, 97));
    EXPECT_EQ(android::OK, group->unRegisterOutput(&b, 98));
}

// The first argument of setMute and getMute selects the side: false is the microphone, true the
// speaker. Microphone mute must replace the recorded samples by zeros, whereas speaker mute is
// remembered but must leave the played samples as they were.
TEST_F(AudioIoTest, MuteMicrophoneZeroesSpeakerMuteChangesNothing)
{
    platform::audio_sim_set_source(std::make_shared<platform::GeneratorSource>(mic));
    EXPECT_EQ(android::UNKNOWN_ERROR, group->setMute(true, true));  // no track yet
    int a;
    Collector &in = col[0];
    OutputInfoRef out = group->registerOutput(true, 16000, &a, 97, Mixes::cb, nullptr);
    drv.awaitTrack();  // waits in the device until the clock moves
    // Each queued frame starts 1000 samples further on, so frames differ from one another and a
    // lost or swapped one shows in the comparison below.
    for (int k = 0; k < 10; k++)
        pushFrame(out->play_data_, pool, micSamples(1000 * k, 320));
    ASSERT_EQ(android::OK, group->startRecord(pool, 16000, &a, Collector::cb, &in));
    drv.settle();
    drv.stepMs(20);
    EXPECT_EQ(android::OK, group->setMute(false, true));
    EXPECT_EQ(android::OK, group->setMute(true, true));
    EXPECT_TRUE(group->getMute(false));
    EXPECT_TRUE(group->getMute(true));
    for (int i = 0; i < 5; i++)
        drv.stepMs(20);
    ASSERT_GE(in.size(), 4u);
    // The first frame was recorded before the mute and the last one well after it. Frames in
    // between are left out, so the test does not depend on the tick at which the mute takes
    // effect.
    EXPECT_NE(std::vector<int16_t>(320, 0), in.frames[0]);
    EXPECT_EQ(std::vector<int16_t>(320, 0), in.frames.back());
    // Playback went on unchanged under speaker mute.
    std::vector<int16_t> s = played();
    while (s.size() >= 320 && std::vector<int16_t>(s.begin(), s.begin() + 320) == std::vector<int16_t>(320, 0))
        s.erase(s.begin(), s.begin() + 320);
    ASSERT_GE(s.size(), 320u * 3);
    for (int k = 0; k < 3; k++)
        EXPECT_EQ(micSamples(1000 * k, 320), std::vector<int16_t>(s.begin() + 320 * k, s.begin() + 320 * (k + 1)));
    group->setMute(false, false);
    group->stopRecord(&a);
    group->unRegisterOutput(&a, 97);
}

// Samples the device reports as lost are made up by repeating the current frame, but in whole
// frames only. A remainder is carried until it fills the 640 bytes of a frame.
TEST_F(AudioIoTest, LostCaptureRepeatsWholeFrames)
{
    platform::audio_sim_set_source(std::make_shared<platform::GeneratorSource>(mic));
    // 960 frames (three 20 ms frames) at 50 ms; then 100 frames at a time.
    platform::audio_sim_add_lost_frames(50000, 960);
    // Seven losses of 200 bytes each, one per tick from tick 6 on. The sum reaches 800 at the
    // fourth, which yields one repeat and leaves 160; three more bring it to 760, which yields
    // another and leaves 120.
    for (int i = 0; i < 7; i++)
        platform::audio_sim_add_lost_frames(110000 + 20000 * i, 100);
    int a;
    Collector &in = col[0];
    ASSERT_EQ(android::OK, group->startRecord(pool, 16000, &a, Collector::cb, &in));
    drv.settle();
    std::vector<size_t> perTick;
    size_t last = 0;
    for (int i = 0; i < 14; i++) {
        drv.stepMs(20);
        perTick.push_back(in.size() - last);
        last = in.size();
    }
    // Tick 3 captures the period after the loss: it and three repeats.
    // 100 frames are 200 bytes: the fourth and the seventh make up a frame.
    const std::vector<size_t> want = {1, 1, 4, 1, 1, 1, 1, 1, 2, 1, 1, 2, 1, 1};
    EXPECT_EQ(want, perTick);
    // The repeats are the frame of that tick; the source skipped 960 frames.
    ASSERT_GE(in.frames.size(), 6u);
    // Two frames, 640 samples, were captured before the loss and 960 samples were skipped, so the
    // third tick reads from source sample 1600. Indices 2 to 5 are that frame and its three
    // repeats.
    const std::vector<int16_t> after = micSamples(640 + 960, 320);
    for (int r = 2; r < 6; r++)
        EXPECT_EQ(after, in.frames[r]);
    group->stopRecord(&a);
}

// Follows the stamps of one input through its first read, steady running, a pause and a restart.
// Stamps are in microseconds and advance by 20000 per frame.
TEST_F(AudioIoTest, InputTimeStamps)
{
    platform::audio_sim_set_source(std::make_shared<platform::GeneratorSource>(mic));
    platform::audio_sim_set_record_latency_ms(95);
    int id;
    sp<AudioInput> in = new AudioInput(97, kMediaFormatAMRWB, desc, nullptr, &id);
    sp<AudioInput> nb = new AudioInput(96, kMediaFormatAMR, desc, nullptr, &id);
    int32_t inpS = 0;
    EXPECT_TRUE(in->getFormat()->findInt32(android::kKeyMaxInputSize, &inpS));
    // One frame of 20 ms in bytes: 320 samples of two bytes at 16 kHz, and 160 samples, thus 320
    // bytes, at 8 kHz.
    EXPECT_EQ(640, inpS);
    EXPECT_TRUE(nb->getFormat()->findInt32(android::kKeyMaxInputSize, &inpS));
    EXPECT_EQ(320, inpS);
    ASSERT_EQ(android::OK, in->start());
    drv.settle();
    drv.stepMs(20);
    drv.stepMs(20);
    // The stamp comes back through a pointer because a fatal assertion needs a function that
    // returns void. Such an assertion leaves just this lambda; the test body goes on after the
    // call.
    auto readTime = [&](int64_t *t) {
        android::MediaBuffer *b = nullptr;
        ASSERT_EQ(android::OK, in->read(&b));
        ASSERT_TRUE(b->meta_data()->findInt64(android::kKeyTime, t));
        EXPECT_EQ(*t, static_cast<MediaBufferWrapper *>(b)->info().timestamp);
        EXPECT_EQ(97u, static_cast<MediaBufferWrapper *>(b)->info().payloadType);
        b->release();
    };
    int64_t t = 0;
    readTime(&t);  // the first read keeps only the newest frame
    // Two frames were waiting, stamped 80000 and 100000. The older one is dropped by the first
    // read.
    EXPECT_EQ(100000, t);
    drv.stepMs(20);
    readTime(&t);
    EXPECT_EQ(120000, t);
    // A pause of one second: the clock skips a multiple of 20 ms.
    ASSERT_EQ(android::OK, in->pause());
    drv.stepMs(1000);
    ASSERT_EQ(android::OK, in->start());
    drv.stepMs(20);
    int64_t t2 = 0;
    readTime(&t2);
    // The gap must be a whole number of frames, so that the stamps stay on the 20 ms grid: 1000,
    // 1020 and 1040 ms all pass.
    EXPECT_EQ(0, (t2 - t) % 20000);
    EXPECT_GE(t2 - t, 1000000);
    EXPECT_LE(t2 - t, 1040000);
    // Stop and start with three frames queued: the newest comes first.
    in->stop();
    drv.blockingCall([&] { EXPECT_EQ(android::OK, in->start()); });
    drv.stepMs(20), drv.stepMs(20), drv.stepMs(20);
    EXPECT_EQ(3u, in->queuedFrames());
    int64_t t3 = 0, t4 = 0;
    readTime(&t3);
    // A single read empties the queue of three: it drops two frames and returns the third. The
    // next frame then follows at the normal distance of 20 ms.
    EXPECT_EQ(0u, in->queuedFrames());
    drv.stepMs(20);
    readTime(&t4);
    EXPECT_EQ(t3 + 20000, t4);
    in->stop();
}

// With a record latency of 95 ms the first frame is stamped 80000, four whole frames of 20 ms. The
// same value is stored under the second key, and the following frame continues at 100000.
TEST_F(AudioIoTest, FirstStampFromLatency)
{
    platform::audio_sim_set_record_latency_ms(95);
    int id;
    sp<AudioInput> in = new AudioInput(97, kMediaFormatAMRWB, desc, nullptr, &id);
    ASSERT_EQ(android::OK, in->start());
    drv.settle();
    drv.stepMs(20);
    android::MediaBuffer *b = nullptr;
    ASSERT_EQ(android::OK, in->read(&b));
    int64_t t = 0, anc = 0;
    EXPECT_TRUE(b->meta_data()->findInt64(android::kKeyTime, &t));
    EXPECT_TRUE(b->meta_data()->findInt64(android::FOURCC('a', 'n', 'c', 'T'), &anc));
    EXPECT_EQ(80000, t);
    EXPECT_EQ(80000, anc);
    b->release();
    drv.stepMs(20);
    ASSERT_EQ(android::OK, in->read(&b));
    EXPECT_TRUE(b->meta_data()->findInt64(android::kKeyTime, &t));
    EXPECT_EQ(100000, t);
    b->release();
    in->stop();
    EXPECT_EQ(android::UNKNOWN_ERROR, in->read(&b));
    // b still holds the pointer of the buffer released above, so a failing read has to overwrite
    // it with null itself.
    EXPECT_EQ(nullptr, b);
}

// A start that cannot find a sample rate must fail before the record device is opened, which
// audio_sim_state(true) shows.
TEST_F(AudioIoTest, InputWithoutSampleRateRefusesToStart)
{
    int id;
    sp<AudioInput> none = new AudioInput(97, kMediaFormatAMRWB, nullptr, nullptr, &id);
    EXPECT_EQ(android::UNKNOWN_ERROR, none->start());
    EXPECT_FALSE(platform::audio_sim_state(true).exists);
    // Telephone events carry no sample rate until one is configured.
    sp<AudioInput> dtmf = new AudioInput(101, kMediaFormatTelephoneEvent, desc, nullptr, &id);
    EXPECT_EQ(android::UNKNOWN_ERROR, dtmf->start());
}

// Rates and channel counts come from the call's payload descriptions:
// what the device cannot make is refused, and the device stays as it was.
TEST_F(AudioIoTest, RatesAndChannelsTheDeviceCannotMakeAreRefused)
{
    int id;
    // A local collector is enough here, unlike in the tests that record: a refused registration
    // must leave nothing behind that could call back later.
    Collector c;
    for (int rate : {44100, 11025, 32000, 0, -8000, 1}) {
        EXPECT_EQ(android::BAD_VALUE, group->startRecord(pool, rate, &id, Collector::cb, &c)) << rate;
        EXPECT_FALSE(platform::audio_sim_state(true).exists) << rate;
    }
    // The description hands out its own parameter object, so the changed rate is what an
    // AudioInput built afterwards from the same description will see. The first argument is false
    // for the input side and true for the output side.
    FormatParameterRef fp = desc->get_format_parameter(false, 97, kMediaFormatAMRWB);
    ASSERT_NE(fp, nullptr);
    fp->sample_rate = 48000;
    sp<AudioInput> in = new AudioInput(97, kMediaFormatAMRWB, desc, nullptr, &id);
    EXPECT_EQ(android::BAD_VALUE, in->start());
    EXPECT_EQ(0u, in->queuedFrames());

    struct {
        uint32_t rate, channels;
    } outs[] = {{16000, 2}, {16000, 0}, {0, 1}, {8000, 6}};
    for (const auto &o : outs) {
        FormatParameterRef op = desc->get_format_parameter(true, 97, kMediaFormatAMRWB);
        ASSERT_NE(op, nullptr);
        op->sample_rate = o.rate;
        op->channel = o.channels;
        sp<AudioOutput> out = new AudioOutput(97, kMediaFormatAMRWB, desc, nullptr, &id);
        EXPECT_EQ(android::BAD_VALUE, out->start(false)) << o.rate << " " << o.channels;
        // A refused start must not leave the output looking started, or the next start would have
        // nothing to do.
        EXPECT_EQ(AudioOutput::kStopped, out->runningState());
        EXPECT_FALSE(platform::audio_sim_state(false).exists);
    }
}

// An output over a paced source; the driver watches the source.
struct Playing {
    sp<sim::PacedSource> src;
    sp<AudioOutput> out;
};

// Builds source and output and connects them, but starts neither. The driver gets a plain pointer
// to the source, so a test calls unwatch before its Playing goes out of scope.
Playing makeOutput(const MediaDescriptionRef &desc, sim::Driver &drv, StreamID id,
                   std::vector<int16_t> samples)
{
    Playing p;
    p.src = new sim::PacedSource(std::move(samples), 16000, desc->mPool, 10000);
    p.out = new AudioOutput(97, kMediaFormatAMRWB, desc, nullptr, id);
    p.out->setSource(p.src);
    drv.watch(p.src.get());
    return p;
}

// Walks one output through repeated and out-of-order calls. Each row names the call, the state
// expected after it and how often the source has been started so far. The source starts again only
// on a start after a stop: a repeated start, a resume, even a resume after a stop leave the count
// alone.
TEST_F(AudioIoTest, OutputLifeCycle)
{
    int id;
    Playing p = makeOutput(desc, drv, &id, micSamples(0, 320 * 400));
    const struct {
        const char *op;
        AudioOutput::RunningState state;
        int starts;
    } table[] = {
        {"start", AudioOutput::kStarted, 1},   {"start", AudioOutput::kStarted, 1},
        {"pause", AudioOutput::kPaused, 1},    {"pause", AudioOutput::kPaused, 1},
        {"resume", AudioOutput::kStarted, 1},  {"stop", AudioOutput::kStopped, 1},
        {"stop", AudioOutput::kStopped, 1},    {"pause", AudioOutput::kStopped, 1},
        {"start", AudioOutput::kStarted, 2},   {"pause", AudioOutput::kPaused, 2},
        {"stop", AudioOutput::kStopped, 2},    {"resume", AudioOutput::kStarted, 2},
        {"stop", AudioOutput::kStopped, 2},
    };
    int64_t real = 0, media = 0;
    for (const auto &row : table) {
        const std::string op = row.op;
        // The driver is told of a source start only if this row adds one. Row two expects one
        // start and one has already happened, so nothing is announced.
        if (op == "start" && row.starts > p.src->starts())
            p.src->expectStart();
        if (op == "resume")
            p.src->expectRead();
        android::status_t err = op == "start"    ? p.out->start(false)
                                : op == "pause"  ? p.out->pause()
                                : op == "resume" ? p.out->resume(true)
                                                 : p.out->stop();
        EXPECT_EQ(android::OK, err) << op;
        drv.settle();
        drv.stepMs(20);
        EXPECT_EQ(row.state, p.out->runningState()) << op;
        EXPECT_EQ(row.starts, p.src->starts()) << op;
        EXPECT_EQ(0, p.out->getMediaTimeUs()) << op;
        // Both variables begin at 0, so the -1 shows that the call writes them although it returns
        // false.
        EXPECT_FALSE(p.out->getMediaTimeMapping(&real, &media));
        EXPECT_EQ(-1, real);
        EXPECT_EQ(-1, media);
    }
    EXPECT_EQ(android::UNKNOWN_ERROR, p.out->setPlaybackRatePermille(1000));
    EXPECT_EQ(android::UNKNOWN_ERROR, p.out->getNumFramesPendingPlayout());
    drv.unwatch(p.src.get());
}

// A muted output must go on reading its source, so that the stream keeps its pace. The source is
// not silent, its first sample being -15000, hence the zeros in the sink come from the mute.
TEST_F(AudioIoTest, MutedOutputKeepsPullingZeros)
{
    int id;
    Playing p = makeOutput(desc, drv, &id, micSamples(0, 320 * 400));
    p.out->mute(true);
    EXPECT_TRUE(p.out->muted());
    p.src->expectStart();
    ASSERT_EQ(android::OK, p.out->start(false));
    drv.awaitTrack();
    for (int i = 0; i < 10; i++)
        drv.stepMs(20);
    EXPECT_GE(p.src->progress(), 9u);
    const std::vector<int16_t> s = played();
    ASSERT_GE(s.size(), 320u * 8);
    EXPECT_EQ(std::vector<int16_t>(s.size(), 0), s);
    EXPECT_EQ(0u, platform::audio_sim_state(false).underruns);  // frames kept coming
    p.out->stop();
    drv.unwatch(p.src.get());
}

// The source holds three frames and six ticks are run, so the output reads past the end. The end
// must then stay visible until stop, after which the status is OK again.
TEST_F(AudioIoTest, ReadErrorReportedUntilStop)
{
    int id;
    Playing p = makeOutput(desc, drv, &id, micSamples(0, 320 * 3));
    // Starts at 1, a value that is neither OK nor the end of the stream, so the checks show that
    // reachedEOS really writes it.
    android::status_t final = 1;
    EXPECT_FALSE(p.out->reachedEOS(&final));
    EXPECT_EQ(android::OK, final);
    p.src->expectStart();
    ASSERT_EQ(android::OK, p.out->start(false));
    drv.awaitTrack();
    for (int i = 0; i < 6; i++)
        drv.stepMs(20);
    // The looper posts the end it read; on a loaded host it may not have
    // handled it yet when the path has settled.
    for (int i = 0; i < 60000 && !p.out->reachedEOS(nullptr); i++)
        usleep(1000);
    EXPECT_TRUE(p.out->reachedEOS(&final));
    EXPECT_EQ(android::ERROR_END_OF_STREAM, final);
    p.out->stop();
    drv.settle();
    for (int i = 0; i < 60000 && p.out->reachedEOS(nullptr); i++)
        usleep(1000);  // the looper clears it when it handles the stop
    EXPECT_FALSE(p.out->reachedEOS(&final));
    EXPECT_EQ(android::OK, final);
    drv.unwatch(p.src.get());
}

TEST_F(AudioIoTest, FailedOutputStartLeavesItStopped)
{
    int id;
    sp<AudioOutput> none = new AudioOutput(97, kMediaFormatAMRWB, nullptr, nullptr, &id);
    EXPECT_EQ(android::UNKNOWN_ERROR, none->start(false));
    EXPECT_EQ(AudioOutput::kStopped, none->runningState());
    // The next start tries again instead of reporting "already started".
    EXPECT_EQ(android::UNKNOWN_ERROR, none->start(false));
    sp<AudioOutput> unknown = new AudioOutput(97, MediaFormatType(42), desc, nullptr, &id);
    EXPECT_EQ(android::UNKNOWN_ERROR, unknown->start(false));
    EXPECT_EQ(AudioOutput::kStopped, unknown->runningState());
}

// One failed request for track space may cost the frame of that tick and no more. Frame k is
// filled with k + 1, so a played value tells which frame it came from, and 0 is left to mean
// silence.
TEST_F(AudioIoTest, FailedTrackObtainSkipsOneTick)
{
    int id;
    std::vector<int16_t> samples(320 * 200);
    for (size_t i = 0; i < samples.size(); i++)
        samples[i] = int16_t(1 + i / 320);  // frame k holds k + 1
    Playing p = makeOutput(desc, drv, &id, samples);
    p.src->expectStart();
    ASSERT_EQ(android::OK, p.out->start(false));
    drv.awaitTrack();
    for (int i = 0; i < 5; i++)
        drv.stepMs(20);
    platform::audio_sim_fail_obtain(false, 1, -EPIPE);
    for (int i = 0; i < 10; i++)
        drv.stepMs(20);
    // Playback went on after the failure: the last periods hold audio.
    const std::vector<int16_t> s = played();
    ASSERT_GE(s.size(), 320u * 12);
    const int16_t lastFrame = s[s.size() - 1];
    EXPECT_GT(lastFrame, 8);
    if (lastFrame <= 8)
        for (size_t k = 0; k < s.size(); k += 320)
            fprintf(stderr, "period %zu: %d\n", k / 320, s[k]);
    // Every played period is one whole frame; exactly one frame is missing.
    std::vector<int16_t> seq;
    for (size_t k = 0; k + 320 <= s.size(); k += 320)
        if (s[k] != 0)
            seq.push_back(s[k]);
    // Adds up what is missing between neighbours: 5 followed by 6 adds nothing, 5 followed by 7
    // adds one. No step may exceed 2, so two frames lost in a row fail at once.
    int gaps = 0;
    for (size_t k = 1; k < seq.size(); k++) {
        EXPECT_LE(seq[k] - seq[k - 1], 2);
        gaps += seq[k] - seq[k - 1] - 1;
    }
    EXPECT_EQ(1, gaps);
    p.out->stop();
    drv.unwatch(p.src.get());
}

// 60 s of a loop (microphone into its own output) on the test clock.
TEST_F(AudioIoTest, SixtySecondsAllocateNothing)
{
    platform::audio_sim_set_source(std::make_shared<platform::GeneratorSource>(mic));
    // Room for 64 seconds of samples is taken beforehand, so the sink does not grow while
    // allocations are being counted.
    sink->reserve(16000 * 64, 3500);
    int id;
    sp<AudioInput> in = new AudioInput(97, kMediaFormatAMRWB, desc, nullptr, &id);
    sp<sim::InputReader> reader = new sim::InputReader(in);
    sp<AudioOutput> out = new AudioOutput(97, kMediaFormatAMRWB, desc, nullptr, &id);
    out->setSource(reader);
    ASSERT_EQ(android::OK, in->start());
    drv.settle();
    drv.stepMs(10);
    ASSERT_EQ(android::OK, out->start(true));
    drv.watch(reader.get());  // read from now on
    drv.awaitTrack();
    drv.settle();
    // Two seconds of warm-up in steps of 10 ms let queues and pools reach their working size. The
    // 5800 steps counted afterwards are the other 58 seconds.
    for (int i = 0; i < 200; i++)
        drv.stepMs(10);
    const uint64_t underrunsAtStart = platform::audio_sim_state(false).underruns;
    const long before = platform::allocation_count();
    for (int i = 0; i < 5800; i++)
        drv.stepMs(10);
    const long after = platform::allocation_count();
    // A negative count switches the comparison off; the rest of the test still applies.
    if (before >= 0) {
        EXPECT_EQ(before, after);
    }
    // The loop played the microphone, whole frames behind, without a gap.
    EXPECT_EQ(underrunsAtStart, platform::audio_sim_state(false).underruns);
    const std::vector<int16_t> s = played();
    ASSERT_GT(s.size(), 16000u * 59);
    size_t start = 0;
    while (start < s.size() && s[start] == 0)
        start += 320;
    ASSERT_LT(start, 320u * 20);
    const std::vector<int16_t> head(s.begin() + long(start), s.begin() + long(start) + 320);
    size_t frame = 0;
    // Finds which captured frame was played first, as the frames queued before the first read may
    // have been dropped. From there on the recording must follow the microphone frame by frame, so
    // one missing or repeated frame makes all later ones count as bad.
    while (frame < 40 && micSamples(320 * frame, 320) != head)
        frame++;
    ASSERT_LT(frame, 40u);
    const size_t n = (s.size() - start) / 320;
    size_t bad = 0;
    for (size_t k = 0; k < n; k++)
        if (micSamples(320 * (frame + k), 320) !=
            std::vector<int16_t>(s.begin() + long(start + 320 * k), s.begin() + long(start + 320 * (k + 1))))
            bad++;
    EXPECT_EQ(0u, bad) << "of " << n << " frames";
    out->stop();
    in->stop();
    drv.unwatch(reader.get());
}

// Real clock: clients come and go from several threads while the two
// device loopers run.
TEST(AudioIoThreads, RegisterAndLeaveWhileLoopersRun)
{
    platform::log_set_stderr_priority(ANDROID_LOG_ERROR);
    platform::audio_sim_reset();
    platform::audio_sim_set_source(std::make_shared<platform::GeneratorSource>(mic));
    SessionDescriptionRef session = new SessionDescription(true);
    AudioGroup *group = SingletonT<AudioGroup>::getInstance();
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; t++) {
        // t is captured by value because the loop changes it while the thread starts. The rest is
        // captured by reference and outlives the threads, which are all joined below.
        threads.emplace_back([&, t] {
            MediaDescriptionRef desc = session->createMediaDesc();
            int id;
            for (int round = 0; round < 6; round++) {
                // One of the three clients records at the narrow-band rate, so inputs of both
                // rates share the device.
                sp<AudioInput> in = new AudioInput(97, t == 1 ? kMediaFormatAMR : kMediaFormatAMRWB,
                                                   desc, nullptr, &id);
                sp<sim::PacedSource> src = new sim::PacedSource(micSamples(0, 320 * 50), 16000,
                                                                desc->mPool, 0);
                sp<AudioOutput> out = new AudioOutput(97, kMediaFormatAMRWB, desc, nullptr, &id);
                out->setSource(src);
                EXPECT_EQ(android::OK, in->start());
                EXPECT_EQ(android::OK, out->start(false));
                android::MediaBuffer *b = nullptr;
                for (int k = 0; k < 2; k++) {
                    if (in->read(&b) == android::OK)
                        b->release();
                }
                out->pause();
                out->resume(true);
                in->stop();
                out->stop();
            }
        });
    }
    threads.emplace_back([&] {
        while (!stop) {
            group->setMute(false, true);
            group->setMute(false, false);
            group->getMute(true);
            usleep(2000);
        }
    });
    for (int t = 0; t < 3; t++)
        threads[t].join();
    // The mute thread ends after the clients are done and is joined before the group is released,
    // because it uses the plain group pointer.
    stop = true;
    threads[3].join();
    SingletonT<AudioGroup>::release();
    platform::audio_sim_reset();
    platform::log_set_stderr_priority(ANDROID_LOG_VERBOSE);
}

}  // namespace
