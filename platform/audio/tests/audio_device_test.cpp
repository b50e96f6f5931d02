// The device stand-ins on the test clock: capture paced one period per
// 20 ms with injected losses, playback periods with their clock times
// and zeros on underrun, a blocked obtain woken by the clock, and the
// WAV round trip.
#include <media/AudioRecord.h>
#include <media/AudioTrack.h>
#include <platform/audio_sim.h>
#include <platform/clock.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>
#include <unistd.h>

using namespace android;

namespace {

struct AudioDeviceTest : ::testing::Test {
    void SetUp() override
    {
        platform::audio_sim_reset();
        platform::test_clock_enable(1000000000);
    }
    void TearDown() override
    {
        platform::test_clock_disable();
        platform::audio_sim_reset();
    }
};

TEST_F(AudioDeviceTest, CapturePacedWithLosses)
{
    platform::audio_sim_set_source(
        std::make_shared<platform::GeneratorSource>([](uint64_t n) { return int16_t(n); }));
    platform::audio_sim_add_lost_frames(30000, 100);
    sp<AudioRecord> r = new AudioRecord;
    ASSERT_EQ(OK, r->set(AUDIO_SOURCE_VOICE_COMMUNICATION, 16000, AUDIO_FORMAT_PCM_16_BIT,
                         AUDIO_CHANNEL_IN_MONO, 640, nullptr, nullptr, 0, false, 0,
                         AudioRecord::TRANSFER_OBTAIN));
    ASSERT_EQ(OK, r->start());
    AudioRecord::Buffer b;
    b.frameCount = 320;
    EXPECT_EQ(WOULD_BLOCK, r->obtainBuffer(&b, 0));
    platform::test_clock_advance_ms(20);
    b.frameCount = 320;
    ASSERT_EQ(OK, r->obtainBuffer(&b, 0));
    ASSERT_EQ(320u, b.frameCount);
    EXPECT_EQ(0, b.i16[0]);
    EXPECT_EQ(319, b.i16[319]);
    r->releaseBuffer(&b);
    EXPECT_EQ(0u, r->getInputFramesLost());
    platform::test_clock_advance_ms(20);  // the period captured after 30 ms skips 100 frames
    b.frameCount = 320;
    ASSERT_EQ(OK, r->obtainBuffer(&b, 0));
    EXPECT_EQ(420, b.i16[0]);
    r->releaseBuffer(&b);
    EXPECT_EQ(100u, r->getInputFramesLost());
    EXPECT_EQ(0u, r->getInputFramesLost());
    // A full buffer overruns: three periods into a 640-frame buffer.
    platform::test_clock_advance_ms(60);
    EXPECT_EQ(320u, r->getInputFramesLost());
    platform::audio_sim_fail_obtain(true, 1, -EIO);
    b.frameCount = 320;
    EXPECT_EQ(-EIO, r->obtainBuffer(&b, 0));
    r->stop();
}

TEST_F(AudioDeviceTest, BlockedObtainWakesOnTheClock)
{
    sp<AudioRecord> r = new AudioRecord;
    ASSERT_EQ(OK, r->set(AUDIO_SOURCE_VOICE_COMMUNICATION, 16000, AUDIO_FORMAT_PCM_16_BIT,
                         AUDIO_CHANNEL_IN_MONO, 640, nullptr, nullptr, 0, false, 0,
                         AudioRecord::TRANSFER_OBTAIN));
    ASSERT_EQ(OK, r->start());
    status_t got = 1;
    std::thread t([&] {
        AudioRecord::Buffer b;
        b.frameCount = 320;
        got = r->obtainBuffer(&b, 200);
        if (got == OK)
            r->releaseBuffer(&b);
    });
    while (!platform::audio_sim_state(true).waiting)
        usleep(100);
    platform::test_clock_advance_ms(20);
    t.join();
    EXPECT_EQ(OK, got);
    EXPECT_EQ(320u, platform::audio_sim_state(true).frames);
    // Nothing for 200 wait periods: a timeout.
    std::thread t2([&] {
        AudioRecord::Buffer b;
        b.frameCount = 320;
        got = r->obtainBuffer(&b, 1);
    });
    while (!platform::audio_sim_state(true).waiting)
        usleep(100);
    platform::test_clock_advance_ms(10);
    t2.join();
    EXPECT_EQ(TIMED_OUT, got);
    r->stop();
}

TEST_F(AudioDeviceTest, PlaybackPeriodsWithTimes)
{
    auto sink = std::make_shared<platform::MemorySink>();
    platform::audio_sim_set_sink(sink);
    sp<AudioTrack> t = new AudioTrack;
    ASSERT_EQ(OK, t->set(AUDIO_STREAM_VOICE_CALL, 16000, AUDIO_FORMAT_PCM_16_BIT,
                         AUDIO_CHANNEL_OUT_MONO, 640, AUDIO_OUTPUT_FLAG_NONE, nullptr, nullptr, 0,
                         nullptr, false, 0, AudioTrack::TRANSFER_OBTAIN));
    ASSERT_EQ(OK, t->start());
    for (int f = 0; f < 2; f++) {
        AudioTrack::Buffer b;
        b.frameCount = 320;
        ASSERT_EQ(OK, t->obtainBuffer(&b, 0));
        ASSERT_EQ(320u, b.frameCount);
        for (int i = 0; i < 320; i++)
            b.i16[i] = int16_t(f * 1000 + i);
        t->releaseBuffer(&b);
    }
    AudioTrack::Buffer b;
    b.frameCount = 320;
    EXPECT_EQ(WOULD_BLOCK, t->obtainBuffer(&b, 0));
    platform::test_clock_advance_ms(60);  // two periods played, then one underrun
    b.frameCount = 320;
    EXPECT_EQ(OK, t->obtainBuffer(&b, 0));
    auto periods = sink->periods();
    ASSERT_EQ(3u, periods.size());
    EXPECT_EQ(1020000, periods[0].timeUs);
    EXPECT_EQ(1040000, periods[1].timeUs);
    auto s = sink->samples();
    EXPECT_EQ(0, s[0]);
    EXPECT_EQ(1319, s[639]);
    EXPECT_EQ(0, s[640]);
    EXPECT_EQ(1u, platform::audio_sim_state(false).underruns);
    t->stop();
}

TEST(AudioWav, RoundTripAndRefusals)
{
    const std::string path = "/tmp/audio_wav_test_" + std::to_string(getpid()) + ".wav";
    std::vector<int16_t> in = {0, 1, -1, 32767, -32768, 12345};
    ASSERT_TRUE(platform::write_wav(path, in.data(), in.size(), 8000));
    std::vector<int16_t> out;
    uint32_t rate = 0;
    std::string err;
    ASSERT_TRUE(platform::read_wav(path, &out, &rate, &err)) << err;
    EXPECT_EQ(in, out);
    EXPECT_EQ(8000u, rate);
    unlink(path.c_str());
    const uint8_t junk[] = "RIFF\x04\0\0\0WAVEfmt \xff\xff\xff\xff";
    EXPECT_FALSE(platform::parse_wav(junk, sizeof junk - 1, &out, &rate, &err));
}

}  // namespace
