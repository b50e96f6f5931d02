// Replayed network traces through the depacketiser into the audio
// buffer, read by a decoder thread on the test clock.
#include <android/log.h>
#include <platform/clock.h>
#include <platform/log_capture.h>
#include <velotra/AMRRTPAssembler.h>
#include <velotra/JitterAudio.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

using namespace velotra;

namespace {

// Feeds synthetic AMR packets through an AMRRTPDisAssembler into a JitterAudio and checks what a
// second thread reads out. The test thread owns time: it delivers the packets due in the current
// millisecond, advances the test clock by one, then waits for the reader to block on that clock
// again. The reader appends to a plain vector that the test thread examines only after joining it.
// Stopping the buffer comes first, and the clock must keep moving until the reader has noticed.
constexpr uint32_t kPt = 97;

struct Delivery {
    int64_t ts;  // -1 for NO_DATA
    int32_t early;
    uint64_t remain;
};

// The parameter is a random seed here and the frames per packet in MultiFrame. The buffers are
// locals of the test bodies, so they are destroyed before TearDown gives the clock back.
struct Replay : ::testing::TestWithParam<unsigned> {
    void SetUp() override
    {
        platform::log_set_stderr_priority(ANDROID_LOG_SILENT);
        platform::test_clock_enable();
    }
    void TearDown() override
    {
        platform::test_clock_disable();
        platform::log_set_stderr_priority(ANDROID_LOG_VERBOSE);
    }
};

TEST_P(Replay, LossReorderAndJitter)
{
    SessionDescriptionRef session = new SessionDescription(true);
    MediaDescriptionRef desc = session->createMediaDesc();
    desc->get_format_parameter(true, kPt, kMediaFormatAMR)->setConfig(kConfigAMROctetAlign, 1, nullptr, 0);
    JitterAudioRef jb = new JitterAudio(kPt, kMediaFormatAMR, desc, nullptr);
    AMRRTPDisAssemblerRef d = new AMRRTPDisAssembler(kPt, kMediaFormatAMR, desc, jb, nullptr);
    ASSERT_EQ(jb->start(), android::OK);
    ASSERT_EQ(d->start(), android::OK);

    // 30 s of one-frame packets: 5% lost, arrival jittered by up to
    // ±40 ms and never more than 3 packets out of order.
    const int kFrames = 1500;
    // Raw mt19937 output is fixed by the C++ standard, so reducing it with % gives the same trace
    // for a seed on every platform; the standard distributions would not.
    std::mt19937 rng(GetParam());
    std::vector<std::pair<int64_t, int>> arrivals;
    std::vector<int64_t> at(kFrames);
    std::vector<bool> lost(kFrames);
    for (int k = 0; k < kFrames; ++k) {
        // Frame k is nominally due at 100 + 20k; the draw of 0 to 80 less 40 puts frame 0 between
        // 60 and 140.
        at[size_t(k)] = 100 + 20 * k + int64_t(rng() % 81) - 40;
        // Jitter spans four frame times, so frame 4 can at worst tie with frame 0: both at 140
        // becomes 140 and 141.
        if (k >= 4)
            at[size_t(k)] = std::max(at[size_t(k)], at[size_t(k - 4)] + 1);
        lost[size_t(k)] = rng() % 100 < 5;
        if (!lost[size_t(k)])
            arrivals.push_back({at[size_t(k)], k});
    }
    // Pairs compare by time, then by frame number, so packets arriving in the same millisecond go
    // in sending order.
    std::stable_sort(arrivals.begin(), arrivals.end());

    std::vector<Delivery> got;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        for (;;) {
            android::MediaBuffer *b = nullptr;
            if (jb->read(&b) != android::OK) {
                done = true;
                return;
            }
            if (b == nullptr)
                continue;
            auto *w = static_cast<MediaBufferWrapper *>(b);
            // A buffer shorter than 2 bytes counts as NO_DATA.
            const bool speech = w->info().length >= 2;
            const uint64_t ts = uint64_t(w->info().timestamp);
            got.push_back({speech ? int64_t(ts) : -1, speech ? -jb->msBeforeDue(ts) : 0,
                           jb->getRemain()});
            b->release();
        }
    });
    // Time must not start before the reader is waiting on it.
    platform::test_clock_await_waiters(1);
    size_t next = 0;
    const int64_t end = 100 + 20 * kFrames + 400;
    for (int64_t t = 0; t < end; ++t) {
        while (next < arrivals.size() && arrivals[next].first <= t) {
            const int k = arrivals[next++].second;
            // The payload sits behind 12 bytes left for the RTP header: one CMR byte, one ToC byte
            // and 31 bytes of speech.
            MediaBufferWrapper *p = desc->mPool->acquire_buffer(12 + 33);
            uint8_t *b = static_cast<uint8_t *>(p->data()) + 12;
            b[0] = 0xF0;
            b[1] = 0x3C;  // FT 7, Q 1
            memset(b + 2, uint8_t(k), 31);
            p->set_range(12, 33);
            p->info().payloadType = kPt;
            // 20 ms at 8 kHz is 160 units, so frame 100 is stamped 16000.
            p->info().timestamp = int64_t(k) * 160;
            d->assembleFrame(&p);
        }
        platform::test_clock_advance_ms(1);
        platform::test_clock_await_waiters(1);
    }
    jb->stop();
    // The reader notices the stop at the end of its timed wait.
    while (!done.load()) {
        platform::test_clock_advance_ms(5);
        std::this_thread::yield();
    }
    reader.join();

    // About one frame per 20 ms read, speech in order and each once.
    EXPECT_NEAR(double(got.size()), double(end - 100) / 20, 25);
    // Starts below zero because the first frame's time stamp may be 0.
    int64_t last = -1;
    size_t speech = 0, empty = 0;
    for (const Delivery &g : got) {
        EXPECT_LE(g.remain, 300u);
        if (g.ts < 0) {
            ++empty;
            continue;
        }
        ++speech;
        EXPECT_GT(g.ts, last) << "in order, once";
        last = g.ts;
        EXPECT_LE(g.early, 5) << "ms early, ts " << g.ts;
    }
    const size_t sent = size_t(std::count(lost.begin(), lost.end(), false));
    // With one frame per packet, each packet sent must show up either as speech read or as a
    // discard.
    EXPECT_EQ(speech + jb->discardCount(), sent);
    EXPECT_EQ(jb->receivedCount(), sent);
    EXPECT_LE(jb->discardCount(), sent / 50) << "late or cut frames stay rare";
    EXPECT_GE(empty, size_t(kFrames) - sent) << "NO_DATA fills the gaps";
}

INSTANTIATE_TEST_SUITE_P(Traces, Replay, ::testing::Values(1u, 2u, 3u));

// Packets of n frames, each sent once its last frame is made (n x 20 ms
// after its first), with up to 10 ms of delay: no frame is late, none is
// cut, each is read once, in order, whatever n (3, 5, 10, and ffmpeg's 35).
struct MultiFrame : Replay {};

TEST_P(MultiFrame, EveryFrameOfEveryPacketIsRead)
{
    const uint32_t n = GetParam();
    SessionDescriptionRef session = new SessionDescription(true);
    MediaDescriptionRef desc = session->createMediaDesc();
    desc->get_format_parameter(true, kPt, kMediaFormatAMR)->setConfig(kConfigAMROctetAlign, 1, nullptr, 0);
    JitterAudioRef jb = new JitterAudio(kPt, kMediaFormatAMR, desc, nullptr);
    AMRRTPDisAssemblerRef d = new AMRRTPDisAssembler(kPt, kMediaFormatAMR, desc, jb, nullptr);
    ASSERT_EQ(jb->start(), android::OK);
    ASSERT_EQ(d->start(), android::OK);
    // The division rounds down: n = 3 gives 466 packets and 1398 frames, hence the later check
    // against kPackets * n.
    const uint32_t kPackets = 1400 / n;  // about 28 s
    std::vector<int64_t> got;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        for (;;) {
            android::MediaBuffer *b = nullptr;
            if (jb->read(&b) != android::OK) {
                done = true;
                return;
            }
            if (b == nullptr)
                continue;
            if (static_cast<MediaBufferWrapper *>(b)->info().length >= 2)
                got.push_back(static_cast<MediaBufferWrapper *>(b)->info().timestamp);
            b->release();
        }
    });
    platform::test_clock_await_waiters(1);
    std::mt19937 rng(n);
    uint32_t next = 0;
    int64_t due = 20 * n + int64_t(rng() % 11);
    // Leaves over a second after the last packet arrives for its frames to be played out.
    const int64_t end = 20 * int64_t(n) * (kPackets + 1) + 1000;
    for (int64_t t = 0; t < end; ++t) {
        while (next < kPackets && due <= t) {
            // An octet-aligned payload: CMR, n ToC entries (FT 7, Q), n bodies.
            MediaBufferWrapper *p = desc->mPool->acquire_buffer(12 + 1 + 32 * n);
            uint8_t *b = static_cast<uint8_t *>(p->data()) + 12;
            b[0] = 0xF0;
            // The top bit says another entry follows, so three frames give BC, BC, 3C.
            for (uint32_t k = 0; k < n; ++k)
                b[1 + k] = uint8_t(0x3C | (k + 1 < n ? 0x80 : 0));
            memset(b + 1 + n, uint8_t(next), 31 * n);
            p->set_range(12, 1 + 32 * n);
            p->info().payloadType = kPt;
            // A packet carries its first frame's time stamp; the depacketiser has to derive the
            // rest. For n = 3, packet 2 is stamped 960 and its frames must come out as 960, 1120
            // and 1280.
            p->info().timestamp = int64_t(next) * n * 160;
            d->assembleFrame(&p);
            ++next;
            // Counted from the packet number, not the previous arrival, so delays do not add up.
            due = 20 * int64_t(n) * (next + 1) + int64_t(rng() % 11);
        }
        platform::test_clock_advance_ms(1);
        platform::test_clock_await_waiters(1);
    }
    jb->stop();
    while (!done.load()) {
        platform::test_clock_advance_ms(5);
        std::this_thread::yield();
    }
    reader.join();
    ASSERT_EQ(got.size(), size_t(kPackets) * n);
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], int64_t(i) * 160);
    EXPECT_EQ(jb->discardCount(), 0u);
    EXPECT_EQ(jb->lateCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Ptimes, MultiFrame, ::testing::Values(3u, 5u, 10u, 35u));

}  // namespace
