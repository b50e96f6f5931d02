/*
 * Checks the audio jitter buffer against a clock that the tests move by hand, so that every read
 * happens at an exact time. The fixture makes a running AMR buffer for each test, with helpers
 * that queue lists of frames and read them back as time stamps. Most of the behaviour is in a
 * table of edge cases, where each row gets a new buffer and follows the play point, the level and
 * the counters through a short sequence. The last test sends packets through the depacketiser into
 * the buffer and counts allocations. Time stamps run at 8000 Hz, so one 20 ms frame is 160.
 */
#include <android/log.h>
#include <platform/alloc_counter.h>
#include <platform/clock.h>
#include <platform/log_capture.h>
#include <velotra/AMRRTPAssembler.h>
#include <velotra/JitterAudio.h>

#include <media/stagefright/MetaData.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace velotra;

namespace {

constexpr uint32_t kPt = 97;

// Shared set-up of the tests. The clock is put under test control before the buffer starts, and
// given back only after the buffer has stopped.
struct Jitter : ::testing::Test {
    void SetUp() override
    {
        platform::log_set_stderr_priority(ANDROID_LOG_SILENT);
        platform::test_clock_enable();
        session = new SessionDescription(true);
        desc = session->createMediaDesc();
        // The receive parameters of kPt are set up before the buffer is made; FormatAndBufferLen
        // shows that a payload type without them gets no format.
        desc->get_format_parameter(true, kPt, kMediaFormatAMR);
        jb = new JitterAudio(kPt, kMediaFormatAMR, desc, nullptr);
        ASSERT_EQ(jb->start(), android::OK);
    }
    void TearDown() override
    {
        jb->stop();
        jb.clear();
        platform::test_clock_disable();
        platform::log_set_stderr_priority(ANDROID_LOG_VERBOSE);
    }
    // Makes one pool buffer with a zeroed body. The first byte depends on the length, since a
    // one-byte frame stands for one without speech, which readAfter reports as -1.
    MediaBufferWrapper *frame(uint64_t ts, uint32_t len = 32)
    {
        MediaBufferWrapper *f = desc->mPool->acquire_buffer(len);
        memset(f->data(), 0, len);
        static_cast<uint8_t *>(f->data())[0] = len > 1 ? 0x3C : 0x7C;
        f->set_range(0, len);
        f->info().timestamp = int64_t(ts);
        f->info().length = len;
        return f;
    }
    // Queues all the time stamps as one list, which matters because the buffer judges timing per
    // list: queue({a, b}) isn't the same as two calls. The buffer must take every frame, leaving
    // the vector empty.
    void queue(std::initializer_list<uint64_t> ts, uint32_t len = 32)
    {
        MediaBufferVec v;
        for (uint64_t t : ts)
            v.push_back(frame(t, len));
        EXPECT_EQ(jb->queueFrame(v), android::OK);
        EXPECT_TRUE(v.isEmpty());
    }
    // Reads after moving the clock by ms; returns the frame's time stamp
    // (-1 for NO_DATA) and checks the frame's length.
    int64_t readAfter(int64_t ms, uint32_t *len = nullptr)
    {
        platform::test_clock_advance_ms(ms);
        android::MediaBuffer *b = nullptr;
        EXPECT_EQ(jb->read(&b), android::OK);
        // -2 tells "no buffer at all" from -1, a buffer without speech.
        if (b == nullptr)
            return -2;
        auto *w = static_cast<MediaBufferWrapper *>(b);
        const int64_t ts = w->info().length < 2 ? -1 : w->info().timestamp;
        if (len)
            *len = w->info().length;
        // Kept for empty frames too, whose time stamp the return value hides. It must be read
        // before the release, which gives the buffer back.
        lastTs = w->info().timestamp;
        b->release();
        return ts;
    }
    // Plays the frame of time stamp 0: the play point is then 160.
    void startPlaying(uint64_t at = 0)
    {
        // Two separate lists, so that one frame is still listed after the first is played. With at
        // = 16000, frame 16000 is played, 16160 stays listed and is also the play point.
        queue({at});
        queue({at + 160});
        ASSERT_EQ(readAfter(0), int64_t(at));
        ASSERT_FALSE(jb->inResetState());
    }
    std::vector<uint64_t> listedTs()
    {
        std::vector<uint64_t> out;
        // Drain a copy through reads would change state; use the remain.
        return out;
    }
    SessionDescriptionRef session;
    MediaDescriptionRef desc;
    JitterAudioRef jb;
    int64_t lastTs = 0;
};

TEST_F(Jitter, FormatAndBufferLen)
{
    android::sp<android::MetaData> f = jb->getFormat();
    ASSERT_NE(f, nullptr);
    int32_t rate = 0, chn = 0, inp = 0;
    int64_t dura = 0;
    const char *mime = nullptr;
    EXPECT_TRUE(f->findInt32(android::kKeySampleRate, &rate));
    EXPECT_TRUE(f->findInt32(android::kKeyChannelCount, &chn));
    EXPECT_TRUE(f->findInt32(android::kKeyMaxInputSize, &inp));
    EXPECT_TRUE(f->findInt64(android::kKeyDuration, &dura));
    EXPECT_TRUE(f->findCString(android::kKeyMIMEType, &mime));
    EXPECT_EQ(rate, 8000);
    EXPECT_EQ(chn, 1);
    EXPECT_EQ(inp, 64);
    EXPECT_EQ(dura, 20000);
    // 40 ms is the length at level 0. The rows below show 20 ms more per level: 60 at level 1 and
    // 40 + 8 * 20 = 200 at level 8.
    EXPECT_EQ(jb->getBufferLen(), 40);

    // No receive parameters for the payload: refused, nothing made.
    JitterAudioRef other = new JitterAudio(kPt + 5, kMediaFormatAMRWB, desc, nullptr);
    EXPECT_EQ(other->getFormat(), nullptr);
    // Asking for the format of an unknown payload type must not add an entry for it as a side
    // effect.
    EXPECT_LT(desc->mRxFormats.indexOfKey(kPt + 5), 0);
    EXPECT_EQ(other->start(), android::OK);
    other->stop();
}

TEST_F(Jitter, RefusesWhenStoppedOrEmpty)
{
    MediaBufferVec v;
    EXPECT_EQ(jb->queueFrame(v), android::UNKNOWN_ERROR);
    jb->stop();
    v.push_back(frame(0));
    EXPECT_EQ(jb->queueFrame(v), android::UNKNOWN_ERROR);
    // Even a refused list is emptied, so the caller has no frames left to release.
    EXPECT_TRUE(v.isEmpty());
    // A non-null start value, never dereferenced, proves that a failing read sets the pointer to
    // null itself.
    android::MediaBuffer *b = reinterpret_cast<android::MediaBuffer *>(1);
    EXPECT_EQ(jb->read(&b), android::UNKNOWN_ERROR);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(jb->read(nullptr), android::UNKNOWN_ERROR);
}

// The edge cases of the audio buffer, one row each; every row starts on
// a fresh running buffer.
TEST_F(Jitter, EdgeCases)
{
    struct Row {
        const char *what;
        // The lambdas capture nothing, so they fit a plain function pointer and reach the row's
        // buffer through the fixture. A failed ASSERT inside one leaves only that row; the loop
        // goes on to the next.
        void (*run)(Jitter &);
    };
    const Row rows[] = {
        {"list 2 frames ahead inserted in order before the next listed frame",
         [](Jitter &t) {
             t.startPlaying();                  // listed: 160; play point 160
             t.queue({1120});
             t.queue({480, 640, 800});          // 2 frames ahead of 160
             EXPECT_EQ(t.jb->listed(), 5u);
             // 320 and 960 were never queued: their slots read as -1 and the play point moves on,
             // so later frames keep their time.
             const int64_t want[] = {160, -1, 480, 640, 800, -1, 1120};
             for (int64_t w : want)
                 EXPECT_EQ(t.readAfter(20), w);
             EXPECT_EQ(t.jb->discardCount(), 0u);
         }},
        {"a longer copy replaces, an equal or shorter one is dropped, no discard",
         [](Jitter &t) {
             t.startPlaying();
             t.queue({320}, 20);
             t.queue({320}, 32);
             t.queue({320}, 32);
             t.queue({320}, 6);
             // 160 and 320: the four copies of 320 take up one place.
             EXPECT_EQ(t.jb->listed(), 2u);
             EXPECT_EQ(t.jb->discardCount(), 0u);
             uint32_t len = 0;
             EXPECT_EQ(t.readAfter(20), 160);
             EXPECT_EQ(t.readAfter(20, &len), 320);
             EXPECT_EQ(len, 32u);
         }},
        {"three lists at the play point grow the buffer at level 0",
         [](Jitter &t) {
             t.startPlaying();
             // A lead of 0, as the time stamp equals the play point. The frame is a duplicate and
             // is dropped, but its list still counts toward growth.
             t.queue({160});
             t.queue({160});
             EXPECT_EQ(t.jb->level(), 0u);  // cost 1 + 1
             EXPECT_EQ(t.jb->nextTimeStamp(), 160u);
             // The third list brings the cost to 3, the limit at level 0. Growing moves the play
             // point back one frame, from 160 to 0, and the length from 40 to 60 ms.
             t.queue({160});                // window 3
             EXPECT_EQ(t.jb->level(), 1u);
             EXPECT_EQ(t.jb->nextTimeStamp(), 0u);
             EXPECT_EQ(t.jb->getBufferLen(), 60);
             // The play point stepped back: frame 0 is gone, so NO_DATA,
             // then 160 one frame later than before.
             EXPECT_EQ(t.readAfter(20), -1);
             EXPECT_EQ(t.readAfter(20), 160);
         }},
        {"a list 2 frames behind costs 7; level stops at 8",
         [](Jitter &t) {
             // Starts high because the play point steps back as the buffer grows. Even a step for
             // each of the 41 lists would leave 16160 - 41 * 160 = 9600, so subtracting 320 can't
             // wrap below zero; from 0 the first subtraction already would.
             t.startPlaying(16000);
             t.queue({t.jb->nextTimeStamp() - 320});
             EXPECT_EQ(t.jb->level(), 1u);  // 7 >= 3 at once
             for (int k = 0; k < 40; ++k)
                 t.queue({t.jb->nextTimeStamp() - 320});
             EXPECT_EQ(t.jb->level(), 8u);
             EXPECT_EQ(t.jb->getBufferLen(), 200);
             EXPECT_GT(t.jb->lateCount(), 0u);
         }},
        {"smallest lead 5 over 200 lists cuts 40 ms, then none for 200 lists",
         [](Jitter &t) {
             t.startPlaying();              // play point 160, listed 160
             // Each list leads by (960 - 160) / 160 = 5 frames. The copies after the first are
             // duplicates, but their lead still counts.
             for (int k = 0; k < 200; ++k)
                 t.queue({160 + 5 * 160});
             EXPECT_EQ(t.jb->nextTimeStamp(), 160u) << "no cut while vectorReceived <= 200";
             t.queue({160 + 5 * 160});      // list 201
             // Two frames are cut: 160 + 2 * 160 = 480. With a smallest lead of 3, the next row
             // expects one frame.
             EXPECT_EQ(t.jb->nextTimeStamp(), 480u);
             EXPECT_EQ(t.jb->discardCount(), 1u);  // 160 fell below the play point
             // Counting starts over after a cut, so one more list with a lead of 5 changes
             // nothing.
             t.queue({480 + 5 * 160});
             EXPECT_EQ(t.jb->nextTimeStamp(), 480u);
             EXPECT_EQ(t.readAfter(20), -1);  // the cadence is kept
         }},
        {"smallest lead of exactly 3 still cuts one frame",
         [](Jitter &t) {
             t.startPlaying();
             for (int k = 0; k < 201; ++k)
                 t.queue({160 + 3 * 160});
             EXPECT_EQ(t.jb->nextTimeStamp(), 320u);
         }},
        {"320 ms ahead are cut back to 300 ms",
         [](Jitter &t) {
             t.startPlaying();              // listed 160 (20 ms)
             // Adds 320 to 2400, which is 14 frames; with 160 that makes 15, or exactly 300 ms,
             // which is still allowed.
             for (uint64_t ts = 320; ts < 160 + 15 * 160; ts += 160)
                 t.queue({ts});
             EXPECT_EQ(t.jb->getRemain(), 300u);
             EXPECT_EQ(t.jb->discardCount(), 0u);
             // The 16th frame makes 320 ms. The oldest, 160, is dropped and the play point moves
             // on to 320.
             t.queue({160 + 15 * 160});
             EXPECT_EQ(t.jb->getRemain(), 300u);
             EXPECT_EQ(t.jb->nextTimeStamp(), 320u);
             EXPECT_EQ(t.jb->discardCount(), 1u);
             EXPECT_EQ(t.readAfter(20), 320);  // in the slot that 160 had
         }},
        {"reset state: from 121 ms (60 ms of start jitter on top) the first goes; far-apart frames stay",
         [](Jitter &t) {
             // Six frames are 120 ms, the most that is kept before playing starts. The seventh
             // would make 140 ms, so frame 0 is dropped and 160 plays first.
             for (uint64_t ts = 0; ts < 6 * 160; ts += 160)
                 t.queue({ts});
             EXPECT_EQ(t.jb->listed(), 6u);
             EXPECT_EQ(t.jb->discardCount(), 0u);
             t.queue({6 * 160});
             EXPECT_EQ(t.jb->listed(), 6u);
             EXPECT_EQ(t.jb->discardCount(), 1u);
             EXPECT_EQ(t.readAfter(0), 160);
             t.jb->stop();
             t.jb->start();
             t.queue({0});
             // 20 seconds later in time stamps, but only two frames: what counts is the speech
             // listed, not the distance between time stamps.
             t.queue({160000});
             EXPECT_EQ(t.jb->listed(), 2u);
         }},
        {"20 reads without a frame reset the buffer; the 20th carries 0",
         [](Jitter &t) {
             t.startPlaying();
             t.queue({160});  // duplicate, dropped
             EXPECT_EQ(t.readAfter(20), 160);
             for (int k = 1; k < 20; ++k) {
                 EXPECT_EQ(t.readAfter(20), -1);
                 // Empty reads go on counting: the first carries 320, the 19th 320 + 18 * 160 =
                 // 3200. Only the 20th, which resets the buffer, carries 0.
                 EXPECT_EQ(t.lastTs, 320 + 160 * (k - 1));
             }
             EXPECT_FALSE(t.jb->inResetState());
             EXPECT_EQ(t.readAfter(20), -1);
             EXPECT_EQ(t.lastTs, 0);
             EXPECT_TRUE(t.jb->inResetState());
         }},
        {"frames listed when the 20th empty read resets the buffer play next (a 400 ms outage)",
         [](Jitter &t) {
             t.startPlaying();
             EXPECT_EQ(t.readAfter(20), 160);
             // These 19 empty reads cover 320 to 3200, so the 20th below stands for 3360, one
             // frame before the first that is queued.
             for (int k = 1; k < 20; ++k)
                 EXPECT_EQ(t.readAfter(20), -1);
             // The first packet after the outage, ten frames, comes early.
             std::initializer_list<uint64_t> after = {3520, 3680, 3840, 4000, 4160,
                                                      4320, 4480, 4640, 4800, 4960};
             t.queue(after);
             EXPECT_EQ(t.readAfter(20), -1);
             EXPECT_TRUE(t.jb->inResetState());
             // The reset must keep what is already listed, all ten frames or 200 ms, although that
             // is more than the 120 ms kept when filling before the start.
             ASSERT_EQ(t.jb->listed(), 10u);  // else the reads below wait for ever
             for (uint64_t ts : after)
                 EXPECT_EQ(t.readAfter(20), int64_t(ts));
             EXPECT_EQ(t.jb->discardCount(), 0u);
         }},
        {"after the outage reset, a frame from before the last one played is late; a later one plays",
         [](Jitter &t) {
             t.startPlaying();  // 0 played, 160 listed
             t.queue({480});
             EXPECT_EQ(t.readAfter(20), 160);
             EXPECT_EQ(t.readAfter(20), -1);  // 320 missing
             EXPECT_EQ(t.readAfter(20), 480);
             for (int k = 0; k < 20; ++k)
                 EXPECT_EQ(t.readAfter(20), -1);
             ASSERT_TRUE(t.jb->inResetState());
             // The path held frames back and lets them through at once:
             // 320 (older than 480, already passed over), then 640, 800.
             t.queue({320});
             t.queue({640});
             t.queue({800});
             // Only 320 is late: the reset forgets the play point but not that 480 was the last
             // frame played.
             EXPECT_EQ(t.jb->lateCount(), 1u);
             EXPECT_EQ(t.readAfter(20), 640);
             EXPECT_EQ(t.readAfter(20), 800);
             // A stop forgets what was played: a stream may start anywhere.
             t.jb->stop();
             t.jb->start();
             t.queue({320});
             t.queue({480});
             // The same time stamp that was late before the stop is now the first to play.
             EXPECT_EQ(t.readAfter(0), 320);
         }},
        {"growth steps back a frame per late list, but never lets a played frame in again",
         [](Jitter &t) {
             t.startPlaying();  // 0 played, 160 listed
             t.queue({320});
             t.queue({480});
             EXPECT_EQ(t.readAfter(20), 160);
             EXPECT_EQ(t.readAfter(20), 320);
             EXPECT_EQ(t.readAfter(20), 480);  // play point 640
             t.queue({160});                    // 3 frames late: grows, play point 480
             EXPECT_EQ(t.jb->level(), 1u);
             t.queue({320});                    // 1 frame late: grows again, play point 320
             EXPECT_EQ(t.jb->level(), 2u);
             EXPECT_EQ(t.jb->nextTimeStamp(), 320u);
             // After the second step back the play point equals this frame's time stamp, so a
             // check against the play point alone would let it in. The last frame played, 480, has
             // to be remembered apart from it.
             EXPECT_EQ(t.jb->lateCount(), 2u);  // 320 was played: not again
             EXPECT_EQ(t.jb->listed(), 0u);
             EXPECT_EQ(t.readAfter(20), -1);
         }},
        {"time stamps closer than a frame cannot grow the list without bound",
         [](Jitter &t) {
             // One time stamp unit apart, far less than the 160 of a frame, and with no reads to
             // drain the list. All 1000 count as received even though at most 128 stay listed.
             for (uint64_t ts = 0; ts < 1000; ++ts)
                 t.queue({ts});
             EXPECT_LE(t.jb->listed(), 128u);
             EXPECT_EQ(t.jb->receivedCount(), 1000u);
         }},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        // The old buffer is stopped before its reference is replaced. A new object, not just a
        // restart, gives each row level 0 and zero counters; the clock runs on from row to row.
        jb->stop();
        jb = new JitterAudio(kPt, kMediaFormatAMR, desc, nullptr);
        ASSERT_EQ(jb->start(), android::OK);
        r.run(*this);
    }
}

// A minute of one packet every 20 ms through the depacketiser and the
// buffer allocates nothing once warmed up.
TEST_F(Jitter, SteadyStateAllocatesNothing)
{
    AMRRTPDisAssemblerRef d = new AMRRTPDisAssembler(kPt, kMediaFormatAMR, desc, jb, nullptr);
    ASSERT_EQ(d->start(), android::OK);
    long before = 0;
    // 3000 packets of 20 ms make the minute. The count is first taken at packet 100, so the pool
    // and the lists can reach their working size before; the 2900 packets from there on must add
    // nothing.
    for (int k = 0; k < 3000; ++k) {
        if (k == 100)
            before = platform::allocation_count();
        // Bandwidth-efficient payload of one FT 7 frame: CMR 15, ToC 0x3C.
        MediaBufferWrapper *p = desc->mPool->acquire_buffer(12 + 32);
        uint8_t *b = static_cast<uint8_t *>(p->data());
        memset(b, 0x55, 12 + 32);
        // The ToC sits four bits into the payload, behind the CMR: 0x3C >> 4 gives 3, so this byte
        // is 0xF3. The next byte takes the ToC's last two used bits, 0xC0, and then speech bits,
        // giving 0xC5.
        b[12] = 0xF0 | (0x3C >> 4 & 0x03);
        b[13] = uint8_t((0x3C << 4) & 0xF0) | 0x05;
        p->set_range(12, 32);
        p->info().payloadType = kPt;
        p->info().timestamp = int64_t(k) * 160;
        ASSERT_EQ(d->assembleFrame(&p), kAssemblyOk);
        // Reading starts at the third packet, so two frames stay in hand. The first read comes
        // without moving the clock, later ones 20 ms apart, one for each packet. Each read also
        // releases its buffer, which lets the pool reuse it.
        if (k >= 2) {
            ASSERT_GE(readAfter(k == 2 ? 0 : 20), 0);
        }
    }
    const long after = platform::allocation_count();
    // A negative count skips the comparison; the other checks still hold.
    if (before >= 0) {
        EXPECT_EQ(after, before);
    }
    EXPECT_EQ(jb->discardCount(), 0u);
}

}  // namespace
