// RtpSource: sequence and timestamp extension, loss (RFC 3550 A.3),
// interarrival jitter against the RFC 3550 A.8 reference on the test
// clock, and liveness with its source-dead notification.
#include <android/log.h>
#include <media/stagefright/foundation/AHandler.h>
#include <media/stagefright/foundation/ALooper.h>
#include <media/stagefright/foundation/AMessage.h>
#include <platform/clock.h>
#include <platform/log_capture.h>
#include <velotra/MediaDescription.h>
#include <velotra/RtpSource.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <vector>

using namespace velotra;

namespace {

// The format entry, the fed packets and the expected notification share this number; the tests
// need them to agree.
constexpr uint32_t kPt = 101;

// Each test gets a new session and description. The log priority and the test clock are
// process-wide, so SetUp changes them and TearDown must put them back for the tests that follow.
struct Source : ::testing::Test {
    void SetUp() override
    {
        platform::log_set_stderr_priority(ANDROID_LOG_SILENT);
        platform::test_clock_enable();
        session = new SessionDescription(true);
        desc = session->createMediaDesc();
    }
    void TearDown() override
    {
        platform::test_clock_disable();
        platform::log_set_stderr_priority(ANDROID_LOG_VERBOSE);
    }
    // Telephone events never start, so every packet is released at once:
    // only the bookkeeping is exercised.
    RtpSourceRef events()
    {
        // Called for its effect on desc; the returned format is not needed here, because the
        // source is handed desc itself.
        desc->get_format_parameter(true, kPt, kMediaFormatTelephoneEvent);
        return new RtpSource(true, kPt, kMediaFormatTelephoneEvent, desc, nullptr);
    }
    // Feeds one packet; returns its extended (seq, timestamp).
    std::pair<uint32_t, uint64_t> feed(RtpSource *s, uint32_t seq, uint32_t ts = 0)
    {
        MediaBufferWrapper *m = new MediaBufferWrapper(size_t(16));
        m->info().seq = seq;
        m->info().timestamp = int64_t(ts);
        m->info().payloadType = kPt;
        m->add_ref();  // the reference handed over
        m->add_ref();  // ours, to read the extended values back
        s->processRTPPacket(m);
        // processRTPPacket has written the extended values into the buffer's info. They must be
        // copied before the release, which may drop the last reference.
        const std::pair<uint32_t, uint64_t> r(m->info().seq, uint64_t(m->info().timestamp));
        m->release();
        return r;
    }
    SessionDescriptionRef session;
    MediaDescriptionRef desc;
};

TEST_F(Source, SequenceExtension)
{
    // A 16-bit number takes the extension closest to the highest one so far. In the first row
    // 0x0001 would lie 0xFFFD below 0xFFFE but 0x10001 only 3 above, so it becomes 0x10001. In the
    // second row 0xFFFE arrives after 0x10005 and lies 7 below it, so it stays in the first cycle
    // and the maximum does not move.
    struct Case {
        std::vector<uint32_t> in, want;
        uint32_t base, max;
    } cases[] = {
        {{0xFFFE, 0x0001}, {0xFFFE, 0x10001}, 0xFFFE, 0x10001},
        {{0x0001, 0x8000, 0xF000, 0x0005, 0xFFFE}, {1, 0x8000, 0xF000, 0x10005, 0xFFFE}, 1, 0x10005},
        {{0x0004, 0x0002}, {4, 2}, 2, 4},                        // late packet lowers the base
        {{0x8000, 0x0000}, {0x8000, 0x10000}, 0x8000, 0x10000},  // tie goes up
        {{0x0010, 0x0010}, {0x10, 0x10}, 0x10, 0x10},            // duplicate
    };
    for (const Case &c : cases) {
        // Base and maximum belong to one source, so a new one per case keeps the rows independent.
        RtpSourceRef s = events();
        std::vector<uint32_t> got;
        for (uint32_t seq : c.in)
            got.push_back(feed(s.get(), seq).first);
        EXPECT_EQ(got, c.want);
        EXPECT_EQ(s->baseSeq(), c.base);
        EXPECT_EQ(s->maxSeq(), c.max);
        EXPECT_FALSE(s->started());
    }
}

TEST_F(Source, TimestampExtension)
{
    RtpSourceRef s = events();
    EXPECT_EQ(feed(s.get(), 1, 0xFFFFFF00u).second, 0xFFFFFF00u);
    // 0x10 is 0x110 units past 0xFFFFFF00 across the 32-bit wrap, so bit 32 is set in the extended
    // value.
    EXPECT_EQ(feed(s.get(), 2, 0x00000010u).second, 0x100000010ull);
    EXPECT_EQ(feed(s.get(), 3, 0xFFFFFFF0u).second, 0xFFFFFFF0ull);  // late, before the wrap
    EXPECT_EQ(s->maxTimeStamp(), 0x100000010ull);
}

TEST_F(Source, Loss)
{
    // Expected packets are highest minus base plus one, and the fraction is lost * 256 / expected,
    // rounded down. For 100 and 104 that is 5 expected, 2 received, 3 lost and 768 / 5 = 153. In
    // the last row 0x0002 extends to 0x10002: 5 expected, 2 lost and 512 / 5 = 102.
    struct Case {
        std::vector<uint32_t> in;
        uint32_t cumulative, fraction, highest;
    } cases[] = {
        {{1, 2, 4, 5, 6, 7, 8, 9, 10}, 1, 25, 10},  // 1 of 10: 256 / 10
        {{1, 2, 2, 3, 3, 3}, 0, 0, 3},              // duplicates never go below 0
        {{100, 104}, 3, 153, 104},                  // 3 of 5
        {{0xFFFE, 0xFFFF, 0x0002}, 2, 102, 0x10002},
    };
    for (const Case &c : cases) {
        RtpSourceRef s = events();
        s->setSsrc(0x1234);
        for (uint32_t seq : c.in)
            feed(s.get(), seq);
        RtpRecvInfo r = s->getRTPRecv();
        EXPECT_EQ(r.cumulativeLost, c.cumulative);
        EXPECT_EQ(r.fractionLost, c.fraction);
        EXPECT_EQ(r.highestSeq, c.highest);
        EXPECT_EQ(r.ssrc, 0x1234u);
        // nothing since: no new loss
        r = s->getRTPRecv();
        // The fraction covers only the interval since the previous report, which is empty here,
        // while the cumulative count runs over the source's whole life.
        EXPECT_EQ(r.fractionLost, 0);
        EXPECT_EQ(r.cumulativeLost, c.cumulative);
    }
}

TEST_F(Source, JitterMatchesReference)
{
    // AMR-style 8000 Hz clock: 20 ms frames arriving with a fixed pattern
    // of delays, a reordered packet among them.
    desc->get_format_parameter(true, kPt, kMediaFormatTelephoneEvent)->sample_rate = 8000;
    // Built only after the sample rate is set, since jitter is measured in units of that clock.
    RtpSourceRef s = new RtpSource(true, kPt, kMediaFormatTelephoneEvent, desc, nullptr);
    const int delaysMs[] = {0, 3, 1, 7, 0, 12, 4, 2, 9, 0, 5, 5, 1, 30, 2, 0};
    // Packet 4 overtakes packet 3, so the timestamp steps back once and the transit difference
    // needs its absolute value.
    const int order[] = {0, 1, 2, 4, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    double ref = 0, refTransit = 0;
    int64_t lastArrivalMs = 0;
    bool first = true;
    for (int k = 0; k < 16; k++) {
        const int i = order[k];
        int64_t arrivalMs = 20 * i + delaysMs[i];
        // The clock cannot run backwards. Packet 3 is due at 67 ms but follows packet 4, which
        // came at 80 ms, so it arrives at 80 ms too; likewise packet 14 moves from 282 to 290 ms.
        if (arrivalMs < lastArrivalMs)
            arrivalMs = lastArrivalMs;
        platform::test_clock_advance_ms(arrivalMs - lastArrivalMs);
        lastArrivalMs = arrivalMs;
        const uint32_t ts = 1000 + 160 * uint32_t(i);
        feed(s.get(), 7 + uint32_t(i), ts);
        // RFC 3550 A.8, in floating point, arrival in timestamp units
        const double transit = double(arrivalMs) * 8.0 - double(ts);
        if (!first) {
            const double d = std::fabs(transit - refTransit);
            // Packet 1 comes 3 ms late, which is 24 units at 8 per millisecond, so the first
            // estimate is 24 / 16 = 1.5.
            ref += (d - ref) / 16.0;
        }
        refTransit = transit;
        first = false;
        EXPECT_NEAR(s->jitter(), ref, 1e-3) << "packet " << k;
    }
    // Guards the comparison itself: the pattern has to produce real jitter, or two values near
    // zero would agree trivially.
    EXPECT_GT(ref, 10.0);
    // The report carries the estimate cut down to a whole number of timestamp units.
    EXPECT_EQ(s->getRTPRecv().jitter, uint32_t(s->jitter()));
}

// Collects notifications as {what, SSRC, payload type}. onMessageReceived runs on the looper's
// thread while the test waits on its own, so got is filled and counted under the lock.
struct Catch : public android::AHandler {
    void onMessageReceived(const android::sp<android::AMessage> &msg) override
    {
        std::lock_guard<std::mutex> l(lock);
        int32_t ssrc = 0, pt = 0;
        msg->findInt32("SSRC", &ssrc);
        msg->findInt32("PayLoadID", &pt);
        got.push_back({int32_t(msg->what()), ssrc, pt});
        cond.notify_all();
    }
    bool waitFor(size_t n)
    {
        std::unique_lock<std::mutex> l(lock);
        // With a predicate, wait_for returns whether enough messages are there, so a timeout gives
        // false and an early message is not missed.
        return cond.wait_for(l, std::chrono::seconds(20), [&] { return got.size() >= n; });
    }
    std::mutex lock;
    std::condition_variable cond;
    std::vector<std::vector<int32_t>> got;
};

TEST_F(Source, Liveness)
{
    android::sp<android::ALooper> looper = new android::ALooper;
    ASSERT_EQ(looper->start(), android::OK);
    android::sp<Catch> handler = new Catch;
    const android::ALooper::handler_id id = looper->registerHandler(handler);
    desc->get_format_parameter(true, kPt, kMediaFormatTelephoneEvent);
    // The message is a template whose what is 0; the one that arrives carries kWhatSourceDead, the
    // SSRC and the payload type.
    RtpSourceRef s = new RtpSource(true, kPt, kMediaFormatTelephoneEvent, desc,
                                   new android::AMessage(0, id));
    s->setSsrc(77);
    feed(s.get(), 1);
    EXPECT_TRUE(s->checkAlive());
    feed(s.get(), 2);
    EXPECT_TRUE(s->checkAlive());
    // A check reports whether a packet came since the previous check. Packets 1 and 2 each
    // satisfied one, nothing has followed, and so this check fails and sends the notification.
    EXPECT_FALSE(s->checkAlive());
    // Delivery is asynchronous, and got[0] may be read only once a message has arrived.
    ASSERT_TRUE(handler->waitFor(1));
    EXPECT_EQ(handler->got[0], (std::vector<int32_t>{kWhatSourceDead, 77, int32_t(kPt)}));
    looper->unregisterHandler(id);
    looper->stop();
}

}  // namespace
