#include <android/log.h>
#include <platform/clock.h>
#include <platform/log_capture.h>
#include <velotra/H264RTPAssembler.h>
#include <velotra/JitterVideo.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

using namespace velotra;

namespace {

constexpr uint32_t kPt = 96;
constexpr uint32_t kPlaytime = 70;

struct JitterV : ::testing::Test {
    void SetUp() override
    {
        platform::log_set_stderr_priority(ANDROID_LOG_SILENT);
        platform::test_clock_enable();
        session = new SessionDescription(false);
        desc = session->createMediaDesc();
        desc->get_format_parameter(true, kPt, kMediaFormatH264);
        jb = new JitterVideo(kPt, kMediaFormatH264, desc, nullptr, kPlaytime);
        ASSERT_EQ(jb->start(), android::OK);
    }
    void TearDown() override
    {
        jb->stop();
        jb.clear();
        platform::test_clock_disable();
        platform::log_set_stderr_priority(ANDROID_LOG_VERBOSE);
    }
    // A byte-stream unit: start code, NAL header of type, marker byte id.
    MediaBufferWrapper *unit(uint32_t seq, uint64_t ts, uint8_t type = 1, uint32_t flag = 0, uint8_t id = 0)
    {
        MediaBufferWrapper *f = desc->mPool->acquire_buffer(8);
        const uint8_t b[8] = {0, 0, 0, 1, uint8_t(0x40 | type), id, 0, 0};
        memcpy(f->data(), b, 8);
        f->set_range(0, 8);
        f->info().seq = seq;
        f->info().timestamp = int64_t(ts);
        f->info().flag = flag;
        return f;
    }
    void queue(std::initializer_list<MediaBufferWrapper *> units)
    {
        MediaBufferVec v;
        for (MediaBufferWrapper *u : units)
            v.push_back(u);
        EXPECT_EQ(jb->queueFrame(v), android::OK);
        EXPECT_TRUE(v.isEmpty());
    }
    struct Got {
        int64_t ts = -1;
        uint32_t seq = 0, span = 0, flag = 0;
        uint8_t id = 0;
    };
    // Moves the clock, then reads (something must be due by then).
    Got readAfter(int64_t ms)
    {
        platform::test_clock_advance_ms(ms);
        android::MediaBuffer *b = nullptr;
        Got g;
        if (jb->read(&b) != android::OK || b == nullptr)
            return g;
        auto *w = static_cast<MediaBufferWrapper *>(b);
        g = Got{w->info().timestamp, w->info().seq, w->info().span, w->info().flag,
                static_cast<const uint8_t *>(w->data())[w->range_offset() + 5]};
        b->release();
        return g;
    }
    SessionDescriptionRef session;
    MediaDescriptionRef desc;
    android::sp<JitterVideo> jb;
};

TEST_F(JitterV, OrderDuplicatesLateAndSpan)
{
    EXPECT_EQ(jb->unitsPerMs(), 90);
    // Ten frames 3000 units apart, out of order, one duplicate with other content.
    for (uint32_t s : {3u, 1u, 2u, 6u, 5u, 4u, 9u, 10u, 8u, 7u})
        queue({unit(s, s * 3000, 1, 0, uint8_t(s))});
    queue({unit(5, 15000, 1, 0, 99)});
    EXPECT_EQ(jb->listed(), 10u);
    EXPECT_EQ(jb->getRemain(), 27000u / 90 + kPlaytime);
    for (uint32_t s = 1; s <= 10; ++s) {
        const Got g = readAfter(s == 1 ? 0 : 34);
        ASSERT_EQ(g.seq, s);
        EXPECT_EQ(g.id, s);
        EXPECT_EQ(g.ts, int64_t(s) * 3000);
        if (s < 10) {
            EXPECT_EQ(g.span, 3000u);
        }
    }
    // seq 11 has not come: the play point moves on by the last frame
    // interval.
    EXPECT_EQ(jb->nextTimeStamp(), 33000u);
    // A buffer at or before the last frame handed out is late and dropped.
    const uint32_t discarded = jb->discardCount();
    queue({unit(11, 29000)});
    queue({unit(12, 30000)});
    EXPECT_EQ(jb->listed(), 0u);
    EXPECT_EQ(jb->discardCount(), discarded + 2);
    // A newer one behind the play point still goes out (the late lists
    // have made the buffer two playtimes deeper: that much later).
    queue({unit(13, 30300, 1, 0, 13)});
    EXPECT_EQ(jb->listed(), 1u);
    EXPECT_EQ(jb->level(), 2u);
    EXPECT_EQ(readAfter(2 * kPlaytime).id, 13);
    EXPECT_EQ(jb->discardCount(), discarded + 2);
}

TEST_F(JitterV, GapWithoutMediaDoesNotStall)
{
    // Whole frames 6000 units (15 a second) apart; seq 11 was never used.
    queue({unit(1, 0, 5, kMediaInfoKeyFrame, 1)});
    for (uint32_t s = 2; s <= 30; ++s)
        queue({unit(s < 11 ? s : s + 1, uint64_t(s - 1) * 6000, 1, 0, uint8_t(s))});
    // Every frame goes out at its time, none is dropped, no reset.
    for (uint32_t k = 1; k <= 30; ++k) {
        const Got g = readAfter(k == 1 ? 0 : 67);
        ASSERT_EQ(g.id, k);
        EXPECT_FALSE(jb->inResetState());
    }
    EXPECT_EQ(jb->discardCount(), 0u);
}

TEST_F(JitterV, ParameterSetsFirstAndTypeErrors)
{
    queue({unit(5, 9000, 5, kMediaInfoKeyFrame, 1)});
    queue({unit(3, 9000, 7, kMediaInfoCodecConfig | kMediaInfoKeyFrame, 2)});
    queue({unit(4, 9000, 8, kMediaInfoCodecConfig | kMediaInfoKeyFrame, 3)});
    queue({unit(6, 12000, 0, 0, 4)});   // NAL type 0: dropped at delivery
    queue({unit(7, 36000, 1, 0, 5)});
    EXPECT_EQ(jb->specialListed(), 2u);
    EXPECT_EQ(readAfter(0).id, 2);  // SPS
    EXPECT_TRUE(jb->inResetState());  // a special frame does not end it
    EXPECT_EQ(readAfter(0).id, 3);  // PPS
    EXPECT_EQ(readAfter(0).id, 1);  // the IDR slice
    EXPECT_FALSE(jb->inResetState());
    EXPECT_EQ(jb->keyFramesSent(), 1u);  // parameter sets are not frames
    const uint32_t discarded = jb->discardCount();
    // The dropped frame also moves the play point on by one playtime.
    EXPECT_EQ(readAfter(400).id, 5);
    EXPECT_EQ(jb->discardCount(), discarded + 1);
}

TEST_F(JitterV, FrameOfSeveralBuffers)
{
    // Without a callback the buffers of one time stamp go out in order,
    // the first paced, the rest at once.
    queue({unit(1, 3000, 1, 0, 1), unit(2, 3000, 1, 0, 2), unit(3, 3000, 1, 0, 3)});
    queue({unit(4, 30000, 1, 0, 4)});
    EXPECT_EQ(readAfter(0).id, 1);
    EXPECT_EQ(readAfter(0).id, 2);
    EXPECT_EQ(readAfter(0).id, 3);
}

TEST_F(JitterV, DepacketiserCallbackJoinsFragments)
{
    android::sp<H264RTPDisAssembler> d = new H264RTPDisAssembler(kPt, kMediaFormatH264, desc, jb, nullptr);
    ASSERT_EQ(d->start(), android::OK);
    auto packet = [&](std::vector<uint8_t> payload, uint32_t seq, int64_t ts) {
        MediaBufferWrapper *m = desc->mPool->acquire_buffer(payload.size() + 12);
        memcpy(static_cast<uint8_t *>(m->data()) + 12, payload.data(), payload.size());
        m->set_range(12, payload.size());
        m->info().seq = seq;
        m->info().timestamp = ts;
        d->assembleFrame(&m);
    };
    packet({0x7C, 0x85, 10, 11}, 1, 9000);
    packet({0x7C, 0x05, 12}, 2, 9000);
    packet({0x7C, 0x45, 13, 14}, 3, 9000);
    packet({0x41, 7}, 4, 40000);
    android::MediaBuffer *b = nullptr;
    ASSERT_EQ(jb->read(&b), android::OK);
    auto *w = static_cast<MediaBufferWrapper *>(b);
    const std::vector<uint8_t> want = {0, 0, 0, 1, 0x65, 10, 11, 12, 13, 14};
    ASSERT_EQ(w->range_length(), want.size());
    EXPECT_EQ(memcmp(static_cast<uint8_t *>(w->data()) + w->range_offset(), want.data(), want.size()), 0);
    EXPECT_TRUE(w->info().flag & kMediaInfoKeyFrame);
    b->release();
    d->stop();
}

TEST_F(JitterV, OldFramesInResetStateAreKept)
{
    // 700 ms listed in reset state: nothing is dropped, the first frame
    // goes first and the others follow.
    queue({unit(1, 0, 1, 0, 1)});
    queue({unit(2, 900, 5, kMediaInfoKeyFrame, 2)});
    for (uint32_t s = 3; s < 30; ++s)
        queue({unit(s, s * 2250, 1, 0, uint8_t(s))});
    EXPECT_GE(jb->getRemain(), 601u);
    EXPECT_EQ(readAfter(0).id, 1);
    const Got g = readAfter(10);
    EXPECT_EQ(g.id, 2);
    EXPECT_TRUE(g.flag & kMediaInfoKeyFrame);
    EXPECT_EQ(jb->discardCount(), 0u);
}

TEST_F(JitterV, DepthGrowsOnLateListsAndShrinksOnEarlyOnes)
{
    const uint64_t base = 900000;
    queue({unit(1, base)});
    for (uint32_t s = 2; s <= 8; ++s)
        queue({unit(s, base + s * 3000)});
    readAfter(0);  // playing; play point 3000 after the first frame
    EXPECT_EQ(jb->level(), 0u);
    // Lists arriving at the play point cost 4 each: the first one crosses 3.
    uint64_t next = jb->nextTimeStamp();
    queue({unit(20, next + 90 * kPlaytime)});  // one playtime ahead: cost 1
    EXPECT_EQ(jb->level(), 0u);
    queue({unit(21, next + 1)});  // at the play point: window 5 >= 3
    EXPECT_EQ(jb->level(), 1u);
    EXPECT_EQ(jb->nextTimeStamp(), next - 90 * kPlaytime);
    // 80 lists arriving 400 ms early: the clock moves on by at least one
    // playtime; the frames stay and fall due that much sooner.
    next = jb->nextTimeStamp();
    const int32_t before = jb->msBeforeDue(next + 90 * 400);
    const uint32_t discarded = jb->discardCount();
    const size_t listed = jb->listed();
    for (uint32_t k = 0; k < 80; ++k)
        queue({unit(100 + k, next + 90 * 400 + k)});
    EXPECT_EQ(jb->level(), 0u);
    EXPECT_EQ(jb->nextTimeStamp(), next);
    EXPECT_LE(jb->msBeforeDue(next + 90 * 400), before - int32_t(kPlaytime));
    EXPECT_EQ(jb->listed(), listed + 80);
    EXPECT_EQ(jb->discardCount(), discarded);
}

TEST_F(JitterV, FifteenEmptyDueTimesReset)
{
    for (uint32_t s = 1; s <= 5; ++s)
        queue({unit(s, (s - 1) * 90 * kPlaytime)});
    for (uint32_t s = 1; s <= 5; ++s)
        readAfter(s == 1 ? 0 : kPlaytime);
    EXPECT_FALSE(jb->inResetState());
    std::atomic<bool> done{false};
    std::thread reader([&] {
        android::MediaBuffer *b = nullptr;
        EXPECT_NE(jb->read(&b), android::OK);  // ends with stop
        done = true;
    });
    for (int i = 0; i < 40 && !jb->inResetState(); ++i) {
        platform::test_clock_await_waiters(1);
        platform::test_clock_advance_ms(kPlaytime);
    }
    EXPECT_TRUE(jb->inResetState());
    jb->stop();
    while (!done) {
        platform::test_clock_advance_ms(kPlaytime);
        std::this_thread::yield();
    }
    reader.join();
}

// A sender's time stamps jump (a new base, sequence numbers going on):
// the buffer does not wait for the far time; after 15 empty due times it
// starts over on the frames listed and delivers them.
TEST_F(JitterV, TimeBaseJumpRestartsOnTheListedFrames)
{
    for (uint32_t s = 1; s <= 5; ++s)
        queue({unit(s, (s - 1) * 90 * kPlaytime, 1, 0, uint8_t(s))});
    for (uint32_t s = 1; s <= 5; ++s)
        EXPECT_EQ(readAfter(s == 1 ? 0 : kPlaytime).id, s);
    const uint64_t far = 90ull * 1000 * 600;  // ten minutes on
    for (uint32_t s = 6; s <= 12; ++s)
        queue({unit(s, far + (s - 6) * 90 * kPlaytime, 1, 0, uint8_t(s))});
    std::atomic<int> got{-1};
    std::thread reader([&] {
        android::MediaBuffer *b = nullptr;
        if (jb->read(&b) == android::OK && b != nullptr) {
            got = static_cast<const uint8_t *>(b->data())[b->range_offset() + 5];
            b->release();
        }
    });
    // The clock moves only while the reader waits on it.
    int steps = 0;
    while (steps < 200 && got < 0) {
        if (platform::test_clock_waiters() > 0) {
            platform::test_clock_advance_ms(kPlaytime);
            ++steps;
        } else {
            std::this_thread::yield();
        }
    }
    reader.join();
    EXPECT_EQ(got.load(), 6);
    EXPECT_LE(steps, 15 + 300 / int(kPlaytime) + 3);
    EXPECT_EQ(jb->discardCount(), 0u);
}

TEST_F(JitterV, RefusedWhenStopped)
{
    jb->stop();
    MediaBufferVec v;
    v.push_back(unit(1, 0));
    EXPECT_EQ(jb->queueFrame(v), android::UNKNOWN_ERROR);
    EXPECT_TRUE(v.isEmpty());
    android::MediaBuffer *b = nullptr;
    EXPECT_EQ(jb->read(&b), android::UNKNOWN_ERROR);
    MediaBufferVec empty;
    EXPECT_EQ(jb->queueFrame(empty), android::UNKNOWN_ERROR);
}

}  // namespace

namespace {

// A parameter set handed out ahead of its frame leaves the play point, so
// a list arriving before the frame is read does not discard it.
TEST_F(JitterV, ParameterSetsDoNotMoveThePlayPoint)
{
    const uint64_t base = 900000;
    queue({unit(1, base, 7, kMediaInfoCodecConfig, 1)});
    queue({unit(2, base, 8, kMediaInfoCodecConfig, 2)});
    queue({unit(3, base, 5, kMediaInfoKeyFrame, 3)});
    for (uint32_t s = 4; s < 10; ++s)
        queue({unit(s, base + (s - 3) * 6000, 1, 0, uint8_t(s))});
    EXPECT_EQ(readAfter(0).id, 1);
    EXPECT_EQ(readAfter(0).id, 2);
    EXPECT_EQ(readAfter(0).id, 3);
    // Playing now: a list 300 ms early runs the shrink test.
    queue({unit(40, jb->nextTimeStamp() + 90 * 300, 1, 0, 40)});
    EXPECT_EQ(readAfter(67).id, 4);
    EXPECT_EQ(jb->discardCount(), 0u);
}

// H.263 pictures carry picture header bits where H.264 has its NAL header.
TEST(JitterVideoH263, AnyByteFour)
{
    platform::log_set_stderr_priority(ANDROID_LOG_SILENT);
    platform::test_clock_enable();
    SessionDescriptionRef session = new SessionDescription(false);
    MediaDescriptionRef desc = session->createMediaDesc();
    desc->get_format_parameter(true, kPt, kMediaFormatH263_1998);
    android::sp<JitterVideo> jb = new JitterVideo(kPt, kMediaFormatH263_1998, desc, nullptr, kPlaytime);
    ASSERT_EQ(jb->start(), android::OK);
    for (uint32_t s = 0; s < 8; ++s) {
        MediaBufferWrapper *f = desc->mPool->acquire_buffer(8);
        const uint8_t b[8] = {0, 0, 0x80, 2, uint8_t(s == 0 ? 0x08 : 0x1F), 0, 0, 0};  // byte 4 & 0x1F: 8, then 31
        memcpy(f->data(), b, 8);
        f->set_range(0, 8);
        f->info().seq = s;
        f->info().timestamp = int64_t(s) * 6000;
        MediaBufferVec v;
        v.push_back(f);
        ASSERT_EQ(jb->queueFrame(v), android::OK);
    }
    for (uint32_t s = 0; s < 3; ++s) {
        platform::test_clock_advance_ms(s == 0 ? 0 : 67);
        android::MediaBuffer *b = nullptr;
        ASSERT_EQ(jb->read(&b), android::OK);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(static_cast<MediaBufferWrapper *>(b)->info().seq, s);
        b->release();
    }
    EXPECT_EQ(jb->discardCount(), 0u);
    jb->stop();
    jb.clear();
    platform::test_clock_disable();
    platform::log_set_stderr_priority(ANDROID_LOG_VERBOSE);
}

}  // namespace
