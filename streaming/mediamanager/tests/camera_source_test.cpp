/*
 * Feeds scripted camera frames into a camera source and follows them until they are back with the
 * camera. Frames enter through cam.proxy->deliver, leave through read as buffers on the source's
 * own time line, and show up in released() once given back. The tests compare that list, its order
 * and the source's counts, so a frame that is lost or returned twice shows. Stopping, pausing and
 * the wait for a frame are checked as well. The wait runs on the test clock, the other timing
 * checks on real time.
 */
#include <velotra/NewCameraSourceT.h>

#include <platform/clock.h>

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "scripted_camera.h"

using namespace android;
using velotra::NewCameraSourceT;
using velotra_test::ScriptedCamera;

namespace {

class CameraSource : public ::testing::Test {
protected:
    // gtest builds a new fixture object per test, so released() starts empty in each one. Tests
    // that loop share this camera between their passes.
    ScriptedCamera cam{20, 176, 144, "4,15,30"};

    sp<NewCameraSourceT> make(int32_t fps = 15)
    {
        // The id 20 and the size 176x144 repeat what cam was built with. The two rates the tests
        // use, 15 and 4, are both in its "4,15,30" list.
        return NewCameraSourceT::CreateFromCamera(cam.camera, cam.proxy, 20, String16(u"OutputStream"), 1000,
                                                  Size(176, 144), fps, nullptr, true);
    }
    // Reads one buffer: its time and first byte; the buffer goes back.
    static status_t readOne(const sp<NewCameraSourceT> &s, int64_t *timeUs, uint8_t *first, bool release = true,
                            MediaBuffer **keep = nullptr)
    {
        MediaBuffer *b = nullptr;
        const status_t err = s->read(&b);
        if (err != OK)
            return err;
        // The lookup's result is not checked: a buffer without a time leaves the caller's value,
        // and the -1 most callers start with then fails the comparison.
        b->meta_data()->findInt64(kKeyTime, timeUs);
        *first = static_cast<const uint8_t *>(b->data())[0];
        // With release false the reference passes to the caller through keep, which must not be
        // null then. The caller has to release it, or stop() goes on waiting.
        if (release)
            b->release();
        else
            *keep = b;
        return OK;
    }
};

}  // namespace

TEST_F(CameraSource, OlderOfTwoQueuedFramesGoesBackAndCountsHoldAtStop)
{
    sp<NewCameraSourceT> s = make();
    ASSERT_EQ(s->initCheck(), OK);
    ASSERT_EQ(s->start(), OK);
    const sp<IMemory> a = cam.frame(1), b = cam.frame(2), c = cam.frame(3);
    ASSERT_TRUE(cam.proxy->deliver(1000000, a));
    // The first frame sets the zero point, so this one lies at 1066000 - 1000000 = 66000.
    ASSERT_TRUE(cam.proxy->deliver(1066000, b));
    int64_t t = -1;
    uint8_t first = 0;
    ASSERT_EQ(readOne(s, &t, &first), OK);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(t, 66000);  // its own time on the source's line
    // The older went back at once, the newer when its buffer returned.
    const auto back = cam.proxy->released();
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0], a);
    EXPECT_EQ(back[1], b);
    // One frame still queued at stop counts as dropped.
    ASSERT_TRUE(cam.proxy->deliver(1132000, c));
    ASSERT_EQ(s->stop(), OK);
    const NewCameraSourceT::Counts n = s->counts();
    // Three frames were delivered, but the one that read skipped is in none of the counts. What is
    // left adds up: 2 received = 1 encoded + 1 dropped.
    EXPECT_EQ(n.received, 2);
    EXPECT_EQ(n.encoded, 1);
    EXPECT_EQ(n.dropped, 1);
    EXPECT_EQ(cam.proxy->released().size(), 3u);
    EXPECT_FALSE(cam.proxy->recording());
}

TEST_F(CameraSource, StartTimeDropsEarlyFirstFrameAndSetsTheInitialDelay)
{
    sp<NewCameraSourceT> s = make();
    sp<MetaData> params = new MetaData();
    params->setInt64(kKeyTime, 2000000);
    params->setInt32(FOURCC('n', 'b', 'b', 'f'), 4);
    ASSERT_EQ(s->start(params.get()), OK);
    ASSERT_TRUE(cam.proxy->deliver(1500000, cam.frame(1)));  // before the start time
    EXPECT_EQ(cam.proxy->released().size(), 1u);
    // The first frame at or after the start time sets the time base; its distance from the start,
    // 2500000 - 2000000 = 500000, becomes the initial delay.
    ASSERT_TRUE(cam.proxy->deliver(2500000, cam.frame(2)));
    ASSERT_TRUE(cam.proxy->deliver(2600000, cam.frame(3)));
    int64_t t = -1;
    uint8_t first = 0;
    ASSERT_EQ(readOne(s, &t, &first), OK);
    // (2600000 - 2500000) + the initial delay of 500000.
    EXPECT_EQ(first, 3);
    EXPECT_EQ(t, 600000);
    EXPECT_EQ(s->stop(), OK);
    EXPECT_EQ(s->counts().received, s->counts().encoded + s->counts().dropped);
}

TEST_F(CameraSource, TimeOffsetContinuesAnEarlierLine)
{
    sp<NewCameraSourceT> s = make();
    s->setTSOffset(5000000);
    ASSERT_EQ(s->start(), OK);
    ASSERT_TRUE(cam.proxy->deliver(7000000, cam.frame(1)));
    int64_t t = -1;
    uint8_t first = 0;
    ASSERT_EQ(readOne(s, &t, &first), OK);
    // The first frame lands exactly on the offset, whatever its camera time.
    EXPECT_EQ(t, 5000000);
    EXPECT_EQ(s->getLastTS(), 5000000);
    ASSERT_TRUE(cam.proxy->deliver(7033000, cam.frame(2)));
    // Frame 2 has not been read, so the last time moves on at delivery: 5000000 + 33000.
    EXPECT_EQ(s->getLastTS(), 5033000);
    s->stop();
}

TEST_F(CameraSource, GlitchThresholdIsOneFrameIntervalOrMore)
{
    const struct {
        int32_t fps;
        int64_t threshold;
        int32_t glitches;
    } cases[] = {{15, 200000, 1}, {4, 250000, 0}};
    for (const auto &c : cases) {
        sp<NewCameraSourceT> s = make(c.fps);
        ASSERT_EQ(s->initCheck(), OK) << c.fps;
        ASSERT_EQ(s->start(), OK);
        ASSERT_TRUE(cam.proxy->deliver(1000000, cam.frame(1)));
        ASSERT_TRUE(cam.proxy->deliver(1250000, cam.frame(2)));  // a 250 ms gap
        const NewCameraSourceT::Counts n = s->counts();
        EXPECT_EQ(n.glitchThresholdUs, c.threshold) << c.fps;
        EXPECT_EQ(n.glitches, c.glitches) << c.fps;
        s->stop();
        // The proxy is a singleton that outlives the pass, so the source goes first and the camera
        // is then released before the next pass asks for another rate.
        s.clear();
        velotra::SingletonT<velotra::NewVLCameraProxy>::getInstance()->releaseCamera();
    }
}

TEST_F(CameraSource, SeekReadIsUnsupportedAndLeavesTheQueue)
{
    sp<NewCameraSourceT> s = make();
    ASSERT_EQ(s->start(), OK);
    ASSERT_TRUE(cam.proxy->deliver(1000000, cam.frame(1)));
    MediaSource::ReadOptions seek;
    seek.setSeekTo(0);
    // A non-null start value proves that read clears the output even when it refuses the call.
    MediaBuffer *b = reinterpret_cast<MediaBuffer *>(1);
    EXPECT_EQ(s->read(&b, &seek), velotra::kCameraSourceUnsupported);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(s->counts().waiting, 1u);
    EXPECT_EQ(s->setBuffers({}), velotra::kCameraSourceUnsupported);
    s->stop();
}

TEST_F(CameraSource, PauseKeepsQueuedFramesAndDropsNewOnes)
{
    sp<NewCameraSourceT> s = make();
    ASSERT_EQ(s->start(), OK);
    ASSERT_TRUE(cam.proxy->deliver(1000000, cam.frame(1)));
    ASSERT_EQ(s->pause(), OK);
    ASSERT_TRUE(cam.proxy->deliver(1066000, cam.frame(2)));  // dropped, given back
    EXPECT_EQ(cam.proxy->released().size(), 1u);
    MediaBuffer *b = nullptr;
    // A paused source answers as stopped although a frame is queued, and that frame stays for the
    // read after resume.
    EXPECT_EQ(s->read(&b), velotra::kCameraSourceStopped);
    EXPECT_EQ(s->counts().waiting, 1u);
    ASSERT_EQ(s->resume(), OK);
    int64_t t = -1;
    uint8_t first = 0;
    ASSERT_EQ(readOne(s, &t, &first), OK);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(t, 0);
    s->stop();
    // The frame given back during the pause is not counted as received.
    EXPECT_EQ(s->counts().received, 1);
    EXPECT_EQ(s->counts().encoded, 1);
}

// The camera is another process: a frame whose time does not move on, or
// that carries no data, goes back and counts as dropped; the source runs on.
TEST_F(CameraSource, FramesOutOfOrderOrEmptyAreDroppedNotFatal)
{
    sp<NewCameraSourceT> s = make();
    ASSERT_EQ(s->start(), OK);
    ASSERT_TRUE(cam.proxy->deliver(1000000, cam.emptyFrame()));  // empty first frame sets no time base
    ASSERT_TRUE(cam.proxy->deliver(2000000, cam.frame(1)));
    ASSERT_TRUE(cam.proxy->deliver(2000000, cam.frame(2)));  // same time
    ASSERT_TRUE(cam.proxy->deliver(1900000, cam.frame(3)));  // earlier
    ASSERT_TRUE(cam.proxy->deliver(2100000, cam.emptyFrame()));
    EXPECT_EQ(cam.proxy->released().size(), 4u);
    // This has the same time as the empty frame before it. It is accepted because a dropped frame
    // does not move the last time on.
    ASSERT_TRUE(cam.proxy->deliver(2100000, cam.frame(4)));
    EXPECT_EQ(s->counts().waiting, 2u);
    int64_t t = -1;
    uint8_t first = 0;
    ASSERT_EQ(readOne(s, &t, &first), OK);
    EXPECT_EQ(first, 4);
    // Measured from frame 1: 2100000 - 2000000. Had the empty first frame set the base, this would
    // be 1100000.
    EXPECT_EQ(t, 100000);
    ASSERT_EQ(s->stop(), OK);
    const NewCameraSourceT::Counts n = s->counts();
    EXPECT_EQ(n.dropped, 4);
    EXPECT_EQ(n.encoded, 1);
    EXPECT_EQ(n.received, 5);
}

TEST_F(CameraSource, NoFrameForThreeSecondsStopsOrEndsWithADeadProxy)
{
    platform::test_clock_enable();
    for (const bool dead : {false, true}) {
        sp<NewCameraSourceT> s = make();
        ASSERT_EQ(s->start(), OK);
        cam.proxy->setDead(dead);
        // read blocks until a frame comes or the time is up, so it needs its own thread while this
        // one moves the clock.
        auto reader = std::async(std::launch::async, [&] {
            MediaBuffer *b = nullptr;
            return s->read(&b);
        });
        // The reader must be waiting before the clock moves; otherwise its three seconds would
        // start after the advance and the sums below would not hold.
        platform::test_clock_await_waiters(1);
        platform::test_clock_advance_ms(2999);
        // 2999 ms of test time is one short of the limit; the 50 ms are real time in which a read
        // that ended too early would show.
        EXPECT_EQ(reader.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
        platform::test_clock_advance_ms(1);
        EXPECT_EQ(reader.get(), dead ? velotra::kCameraSourceEndOfStream : velotra::kCameraSourceStopped);
        cam.proxy->setDead(false);
        s->stop();
    }
    platform::test_clock_disable();
}

TEST_F(CameraSource, StopWaitsForFramesWithTheEncoder)
{
    sp<NewCameraSourceT> s = make();
    ASSERT_EQ(s->start(), OK);
    ASSERT_TRUE(cam.proxy->deliver(1000000, cam.frame(1)));
    int64_t t;
    uint8_t first;
    MediaBuffer *held = nullptr;
    ASSERT_EQ(readOne(s, &t, &first, false, &held), OK);
    void *mem = nullptr;
    EXPECT_FALSE(held->meta_data()->findPointer(velotra::kKeyFrameMemory, &mem) && mem == nullptr);
    // stop blocks while the encoder holds a buffer, so it runs on another thread and this one can
    // release the buffer.
    auto stopper = std::async(std::launch::async, [&] { return s->stop(); });
    EXPECT_EQ(stopper.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    held->release();
    EXPECT_EQ(stopper.get(), OK);
    EXPECT_EQ(s->counts().encoded, 1);
    MediaBuffer *b = nullptr;
    EXPECT_EQ(s->read(&b), velotra::kCameraSourceStopped);
}
