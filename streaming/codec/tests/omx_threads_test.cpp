// omxCodecT across threads: observer messages on the service thread
// against a reader and a stopper (the tsan preset runs this), and the
// decoder's 3-second output wait on the test clock.
#include "omx_test_util.h"

#include <platform/clock.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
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

namespace {

// A live source: its units, then a read that waits (as the jitter buffer
// does for its next frame) until more come or it is stopped.
class LiveSource : public QueueSource {
public:
    android::status_t stop() override
    {
        std::lock_guard<std::mutex> l(mWait);
        mStopped = true;
        mCond.notify_all();
        return 0;
    }
    void push(const Unit &u)
    {
        std::lock_guard<std::mutex> l(mWait);
        pending.push_back(u);
        mCond.notify_all();
    }
    android::status_t read(MediaBuffer **out, const ReadOptions *o) override
    {
        {
            std::unique_lock<std::mutex> l(mWait);
            ++mWaiting;
            mCond.wait(l, [&] { return mStopped || !pending.empty(); });
            --mWaiting;
            if (mStopped)
                return -1;
            units.push_back(pending.front());
            pending.pop_front();
        }
        return QueueSource::read(out, o);
    }
    bool waiting()
    {
        std::lock_guard<std::mutex> l(mWait);
        return mWaiting > 0 && pending.empty();
    }
    std::deque<Unit> pending;

private:
    int mWaiting = 0;
    std::mutex mWait;
    std::condition_variable mCond;
    bool mStopped = false;
};

}  // namespace

// While the decoder's drain waits in its source's read for the next
// frame (the jitter buffer does until it is due), pictures already
// decoded go back to the codec at once: the wait holds no lock of the
// codec's (it made a live H.263 stream render fewer than half its pictures).
TEST_F(OmxThreads, PicturesGoBackWhileTheSourceWaitsForItsNextFrame)
{
    auto units = encodeUnits("video/avc", 176, 144, 8);
    ASSERT_EQ(units.size(), 9u);
    sp<platform::FakeOMX> omx = new platform::FakeOMX();
    sp<LiveSource> src = new LiveSource();
    for (size_t i = 0; i < units.size(); i++)
        src->pending.push_back({units[i], int64_t(i) * 3600});
    sp<android::MediaSource> codec = omxCodecT::Create(omx, avcFormat(), false, src, "OMX.google.h264.decoder");
    ASSERT_NE(codec, nullptr);
    ASSERT_EQ(codec->start(), 0);
    std::mutex m;
    std::vector<MediaBuffer *> held;
    std::thread reader([&] {
        for (;;) {
            MediaBuffer *b = nullptr;
            const android::status_t err = codec->read(&b);
            if (err == android::INFO_FORMAT_CHANGED)
                continue;
            if (err != 0)
                break;
            std::lock_guard<std::mutex> l(m);
            held.push_back(b);
        }
    });
    auto heldCount = [&] {
        std::lock_guard<std::mutex> l(m);
        return held.size();
    };
    for (int i = 0; i < 3000 && !(src->waiting() && heldCount() >= 2); i++)
        usleep(1000);
    ASSERT_TRUE(src->waiting());
    ASSERT_GE(heldCount(), 2u);
    std::atomic<bool> back{false};
    std::thread giver([&] {
        std::lock_guard<std::mutex> l(m);
        for (MediaBuffer *b : held)
            b->release();
        held.clear();
        back = true;
    });
    for (int i = 0; i < 3000 && !back; i++)
        usleep(1000);
    EXPECT_TRUE(back) << "a picture's return waited for the source";
    src->stop();  // ends the drain's wait either way
    giver.join();
    EXPECT_EQ(codec->stop(), 0);
    reader.join();
    for (MediaBuffer *b : held)
        b->release();
    codec.clear();
    omx->drain();
    EXPECT_EQ(omx->liveNodes(), 0u);
}
