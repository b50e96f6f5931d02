// omxCodecT across threads: observer messages on the service thread
// against a reader and a stopper (the tsan preset runs this), and the
// decoder's 3-second output wait on the test clock.
#include "omx_test_util.h"

#include <platform/clock.h>

#include <cerrno>
#include <thread>

using namespace omxtest;

namespace {

class OmxThreads : public ::testing::Test {
protected:
    void SetUp() override { makeRoot(); }
    void TearDown() override { android::MediaCodecList::reset(); }
};

sp<MetaData> avcFormat()
{
    sp<MetaData> m = new MetaData();
    m->setCString(android::kKeyMIMEType, "video/avc");
    m->setInt32(android::kKeyWidth, 176);
    m->setInt32(android::kKeyHeight, 144);
    return m;
}

}  // namespace

TEST_F(OmxThreads, StopWhileReadingWakesTheReaderWithEpipe)
{
    sp<platform::FakeOMX> omx = new platform::FakeOMX();
    sp<android::MediaSource> codec =
        omxCodecT::Create(omx, avcFormat(), false, new NoiseSource(), "OMX.google.h264.decoder");
    ASSERT_NE(codec, nullptr);
    ASSERT_EQ(codec->start(), 0);
    android::status_t got = 0;
    std::thread reader([&] {
        MediaBuffer *b = nullptr;
        got = codec->read(&b);
    });
    usleep(20000);
    EXPECT_EQ(codec->stop(), 0);
    reader.join();
    EXPECT_EQ(got, -EPIPE);
}

TEST_F(OmxThreads, DecoderWithoutOutputTimesOutOnTheTestClock)
{
    platform::test_clock_enable();
    sp<platform::FakeOMX> omx = new platform::FakeOMX();
    sp<android::MediaSource> codec =
        omxCodecT::Create(omx, avcFormat(), false, new NoiseSource(), "OMX.google.h264.decoder");
    ASSERT_NE(codec, nullptr);
    ASSERT_EQ(codec->start(), 0);
    android::status_t got = 0;
    std::thread reader([&] {
        MediaBuffer *b = nullptr;
        got = codec->read(&b);
    });
    platform::test_clock_await_waiters(1);
    platform::test_clock_advance_ms(2999);
    EXPECT_EQ(got, 0);  // still waiting
    platform::test_clock_advance_ms(1);
    reader.join();
    EXPECT_EQ(got, -ETIMEDOUT);
    codec->stop();
    platform::test_clock_disable();
}

TEST_F(OmxThreads, ReadsAndStopsAgainstServiceMessages)
{
    auto units = encodeUnits("video/avc", 176, 144, 8);
    ASSERT_EQ(units.size(), 9u);
    for (int round = 0; round < 6; round++) {
        sp<platform::FakeOMX> omx = new platform::FakeOMX(round % 2 == 0);
        sp<QueueSource> src = new QueueSource();
        for (size_t i = 0; i < units.size(); i++)
            src->units.push_back({units[i], int64_t(i) * 3600});
        sp<android::MediaSource> codec = omxCodecT::Create(omx, avcFormat(), false, src,
                                                           round % 3 ? "OMX.google.h264.decoder" : nullptr);
        ASSERT_NE(codec, nullptr);
        ASSERT_EQ(codec->start(), 0);
        std::atomic<int> pictures{0};
        std::thread reader([&] {
            for (;;) {
                MediaBuffer *b = nullptr;
                if (codec->read(&b) != 0)
                    break;
                pictures++;
                b->release();
            }
        });
        // Stop at a different point each round, or after the end.
        if (round < 5)
            usleep(useconds_t(round * 2000));
        else
            while (pictures < 8)
                usleep(1000);
        EXPECT_EQ(codec->stop(), 0);
        reader.join();
        codec.clear();
        omx->drain();
        EXPECT_EQ(omx->liveNodes(), 0u);
    }
}
