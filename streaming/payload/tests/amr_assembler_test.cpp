/*
 * Tests the AMR packetiser and depacketiser through real buffers. On the send side, feed() pushes
 * one frame into the packetiser and unpacks whatever packet comes out, so a test can compare frame
 * ids, timestamp, span and marker. On the receive side, CaptureJitter stands where the jitter
 * buffer would be and records what the depacketiser queues. Ids are written into the first body
 * byte of each frame, which lets a test tell which input frames, new or repeated, a packet
 * carries.
 */
#include "amr_test_util.h"

#include <android/log.h>
#include <platform/log_capture.h>
#include <velotra/AMRRTPAssembler.h>
#include <velotra/JitterBuffer.h>

#include <gtest/gtest.h>

using namespace velotra;
using namespace amrtest;

namespace {

constexpr uint32_t kPt = 97;

// Keeps what the depacketiser queues.
class CaptureJitter : public JitterBuffer {
public:
    explicit CaptureJitter(const MediaDescriptionRef &d) : JitterBuffer(kPt, kMediaFormatAMR, d, nullptr) {}
    android::status_t start(android::MetaData *) override { return android::OK; }
    android::status_t stop() override { return android::OK; }
    android::sp<android::MetaData> getFormat() override { return nullptr; }
    android::status_t read(android::MediaBuffer **, const ReadOptions *) override
    {
        return android::UNKNOWN_ERROR;
    }
    // Takes ownership of the frames: bytes and timestamp are copied out first, then each buffer is
    // released and the vector emptied. got and ts grow together, so the same index means the same
    // frame in both.
    android::status_t queueFrame(MediaBufferVec &frames) override
    {
        for (size_t i = 0; i < frames.size(); ++i) {
            got.push_back(contents(frames[i]));
            ts.push_back(frames[i]->info().timestamp);
            frames[i]->release();
        }
        frames.clear();
        return android::OK;
    }
    uint64_t getRemain() override { return 0; }
    std::vector<Bytes> got;
    std::vector<int64_t> ts;
};

struct AmrAssembler : ::testing::Test {
    void SetUp() override
    {
        // Several tests provoke errors on purpose, so logging is silenced for each test and turned
        // back up in TearDown().
        platform::log_set_stderr_priority(ANDROID_LOG_SILENT);
        session = new SessionDescription(true);
        desc = session->createMediaDesc();
    }
    void TearDown() override { platform::log_set_stderr_priority(ANDROID_LOG_VERBOSE); }

    // rx chooses between the receive and the send parameters, which are separate entries for the
    // same payload type. The tests write to them before building the assembler that uses them.
    AudioAMRFormatParameter *params(bool rx)
    {
        return static_cast<AudioAMRFormatParameter *>(
            desc->get_format_parameter(rx, kPt, kMediaFormatAMR).get());
    }
    // A frame whose first body byte names it (id), of type ft.
    MediaBufferWrapper *frame(unsigned ft, uint8_t id, int64_t ts)
    {
        Bytes f = makeFrame(false, ft, rng);
        // A frame made of its header byte alone has no body to carry an id, so the id is dropped;
        // feed() later reports such a frame as -1.
        if (f.size() > 1)
            f[1] = id;
        MediaBufferWrapper *m = makeBuffer(desc->mPool.get(), f);
        m->info().timestamp = ts;
        return m;
    }
    // Feeds one frame; returns the packet's frames (decoded with an
    // octet-aligned decapsulator) or nothing.
    struct Packet {
        // Stays false for every result other than kAssemblyOk, so a frame that was collected and
        // one that was discarded look alike here. Tests that need the difference read
        // discardFrames().
        bool sent = false;
        std::vector<int> ids;  // body byte 1, -1 for NO_DATA
        int64_t ts = 0;
        uint32_t span = 0, flag = 0;
    };
    Packet feed(AMRRTPAssembler *a, unsigned ft, uint8_t id, int64_t ts)
    {
        MediaBufferWrapper *in = frame(ft, id, ts), *out = nullptr;
        Packet p;
        if (a->assembleFrame(&in, &out) != kAssemblyOk)
            return p;
        // On success the packetiser has taken the frame and cleared the caller's pointer.
        EXPECT_EQ(in, nullptr);
        p.sent = true;
        p.ts = out->info().timestamp;
        p.span = out->info().span;
        p.flag = out->info().flag;
        // The first 12 bytes are room for the RTP header. The decapsulator expects the payload
        // alone, so they are cut off the range before it gets the packet.
        out->set_range(out->range_offset() + 12, out->range_length() - 12);
        // Must agree with packetiser(), which sets octet_align to 1; the false selects narrowband.
        android::sp<AmrPayloadDecap> d = new AmrOAPayloadDecap(desc->mPool, false);
        MediaBufferVec v;
        uint8_t cmr;
        EXPECT_EQ(d->DecapFrame(out, v, &cmr), kAssemblyOk);
        // Ids are read as unsigned bytes, 0 to 255, so -1 cannot be mistaken for one.
        for (size_t i = 0; i < v.size(); ++i)
            p.ids.push_back(v[i]->range_length() > 1 ? static_cast<uint8_t *>(v[i]->data())[v[i]->range_offset() + 1] : -1);
        releaseBufferVec(v);
        return p;
    }
    // Returns a packetiser that is already started. One AMR frame lasts 20 ms, so a ptime of 20
    // gives one frame a packet, 40 two and 100 five.
    AMRRTPAssemblerRef packetiser(uint32_t ptime, bool redundancy = false)
    {
        AudioAMRFormatParameter *p = params(false);
        p->ptime = ptime;
        p->octet_align = 1;
        p->support_redundant = redundancy;
        AMRRTPAssemblerRef a = new AMRRTPAssembler(kPt, kMediaFormatAMR, desc, nullptr);
        EXPECT_EQ(a->start(), android::OK);
        return a;
    }
    // Sets only the keys listed, so a test can change one setting and see what happens to those
    // given earlier.
    void config(AMRRTPAssembler *a, std::initializer_list<std::pair<uint32_t, int32_t>> kv)
    {
        android::sp<android::MetaData> m = new android::MetaData;
        for (auto &e : kv)
            m->setInt32(e.first, e.second);
        EXPECT_EQ(a->setConfig(m.get()), android::OK);
    }
    SessionDescriptionRef session;
    MediaDescriptionRef desc;
    // The fixed seed makes the frame bodies the same on every run.
    std::mt19937 rng{112};
};

constexpr uint32_t kFpp = android::FOURCC('c', 'F', 'P', 'P');
constexpr uint32_t kRedr = android::FOURCC('r', 'e', 'd', 'r');
constexpr uint32_t kRedi = android::FOURCC('r', 'e', 'd', 'i');

TEST_F(AmrAssembler, PtimeGivesFramesPerPacket)
{
    AMRRTPAssemblerRef a = packetiser(40);
    EXPECT_EQ(a->currentFpp(), 2);
    // At 8 kHz a 20 ms frame is 160 ticks. The first frame only fills half the packet; the second,
    // at 1160, completes it. The packet then takes the first frame's time, 1000, and spans 2 x 160
    // = 320.
    EXPECT_FALSE(feed(a.get(), 7, 1, 1000).sent);
    Packet p = feed(a.get(), 7, 2, 1160);
    ASSERT_TRUE(p.sent);
    EXPECT_EQ(p.ids, (std::vector<int>{1, 2}));
    EXPECT_EQ(p.ts, 1000);
    EXPECT_EQ(p.span, 320u);
    EXPECT_TRUE(p.flag & kMediaInfoMarker);
}

TEST_F(AmrAssembler, NoDataDroppedAndTalkSpurtMarked)
{
    AMRRTPAssemblerRef a = packetiser(20);
    ASSERT_TRUE(feed(a.get(), 7, 1, 0).sent);
    EXPECT_FALSE(feed(a.get(), 15, 0, 160).sent);
    EXPECT_FALSE(feed(a.get(), 15, 0, 320).sent);
    EXPECT_EQ(a->discardFrames(), 2u);
    // The last packet sent covered 0 to 160, so a frame at 480 comes after a gap and is marked.
    // The next one, at 640, follows directly and is not.
    Packet p = feed(a.get(), 7, 2, 480);
    ASSERT_TRUE(p.sent);
    EXPECT_TRUE(p.flag & kMediaInfoMarker);
    EXPECT_FALSE(feed(a.get(), 7, 3, 640).flag & kMediaInfoMarker);
    // An encoder frame of an unknown type goes as NO_DATA, so is dropped.
    EXPECT_FALSE(feed(a.get(), 12, 0, 800).sent);
    EXPECT_EQ(a->discardFrames(), 3u);

    AMRRTPAssemblerRef b = packetiser(40);
    EXPECT_FALSE(feed(b.get(), 7, 1, 0).sent);
    // A NO_DATA frame still fills its place in the packet, so the packet is sent now, but it is
    // left out of the payload: one id, and a span of 160 rather than 320.
    Packet q = feed(b.get(), 15, 0, 160);
    ASSERT_TRUE(q.sent);
    EXPECT_EQ(q.ids, (std::vector<int>{1}));
    EXPECT_EQ(q.span, 160u);
    EXPECT_EQ(b->discardFrames(), 1u);
}

// Several frames a packet (ptime 100): a packet that follows the
// previous one's frames is not marked; after a gap (the trailing NO_DATA
// frames left out) the next talk spurt is. RFC 4867 4.1.
TEST_F(AmrAssembler, MarkerOnlyAfterAGapWithSeveralFramesAPacket)
{
    AMRRTPAssemblerRef a = packetiser(100);
    std::vector<uint32_t> flags;
    int64_t ts = 0;
    // ts runs on from call to call, so each packet starts where the last one's inputs ended. Only
    // the result of the final feed() is kept, since that is the one that completes the packet.
    auto packetOf = [&](std::initializer_list<unsigned> fts) {
        Packet p;
        for (unsigned ft : fts) {
            p = feed(a.get(), ft, uint8_t(ts / 160), ts);
            ts += 160;
        }
        EXPECT_TRUE(p.sent);
        return p;
    };
    EXPECT_TRUE(packetOf({7, 7, 7, 7, 7}).flag & kMediaInfoMarker);   // the first
    EXPECT_FALSE(packetOf({7, 7, 7, 7, 7}).flag & kMediaInfoMarker);  // right after it
    EXPECT_FALSE(packetOf({7, 7, 7, 15, 15}).flag & kMediaInfoMarker);
    // The third packet starts at 1600 and its three speech frames end at 2080. This one starts at
    // 2400, which is 320 ticks later, hence the marker.
    Packet p = packetOf({7, 7, 7, 7, 7});  // after 2 frames of silence
    EXPECT_TRUE(p.flag & kMediaInfoMarker);
    EXPECT_FALSE(packetOf({7, 7, 7, 7, 7}).flag & kMediaInfoMarker);
}

// At the end of the stream the frames collected for a packet not yet full
// go out as a shorter packet.
TEST_F(AmrAssembler, FlushSendsThePartialLastPacket)
{
    AMRRTPAssemblerRef a = packetiser(100);
    MediaBufferWrapper *out = nullptr;
    EXPECT_EQ(a->flush(&out), kAssemblyNoOutput);  // nothing collected
    EXPECT_EQ(out, nullptr);
    for (int k = 0; k < 5; ++k)
        feed(a.get(), 7, uint8_t(k), k * 160);
    for (int k = 5; k < 8; ++k)
        EXPECT_FALSE(feed(a.get(), 7, uint8_t(k), k * 160).sent);
    ASSERT_EQ(a->flush(&out), kAssemblyOk);
    ASSERT_NE(out, nullptr);
    // Frames 0 to 4 left as a full packet, so frames 5 to 7 remain: time 800 and span 480. Because
    // 800 is just where the first packet ended, there is no marker.
    EXPECT_EQ(out->info().timestamp, 5 * 160);
    EXPECT_EQ(out->info().span, 3u * 160);
    EXPECT_FALSE(out->info().flag & kMediaInfoMarker);
    out->release();
    EXPECT_EQ(a->flush(&out), kAssemblyNoOutput);
    // The packet boundary starts again.
    EXPECT_FALSE(feed(a.get(), 7, 9, 8 * 160).sent);
}

TEST_F(AmrAssembler, ConfigClamps)
{
    // Each row gives the requested values and what must be stored. The limit is 12 frames a
    // packet, repeats included. With two frames a packet and offset 1, level 5 would need at least
    // 2 x 6 + 1 = 13, so 4 is kept. In the last row even level 1 would need at least 3 x 2 + 9 =
    // 15, so level and offset both fall to 0.
    const struct {
        int32_t fpp, redr, redi;
        bool support;
        int32_t wantFpp, wantLevel, wantOffset;
    } rows[] = {
        {20, 0, 0, true, 12, 0, 0},
        {0, 0, 0, true, 1, 0, 0},
        {-3, 0, 0, true, 1, 0, 0},
        {2, 10, 0, true, 2, 5, 0},   // 2L <= 11 and 2(L+1) <= 12
        {2, 10, 1, true, 2, 4, 1},
        {1, 2, 0, false, 1, 0, 0},   // no redundancy negotiated
        {3, 5, 9, true, 3, 0, 0},    // the offset alone leaves no room
    };
    for (auto &r : rows) {
        AMRRTPAssemblerRef a = packetiser(20, r.support);
        config(a.get(), {{kFpp, r.fpp}, {kRedr, r.redr}, {kRedi, r.redi}});
        EXPECT_EQ(a->newFpp(), r.wantFpp) << r.fpp << " " << r.redr;
        EXPECT_EQ(a->newRedLevel(), r.wantLevel) << r.fpp << " " << r.redr;
        EXPECT_EQ(a->newRedOffset(), r.wantOffset) << r.fpp << " " << r.redr;
    }
    AMRRTPAssemblerRef a = packetiser(20);
    EXPECT_EQ(a->setConfig(nullptr), android::BAD_VALUE);
}

TEST_F(AmrAssembler, RedundancyWindows)
{
    // In the first row each packet repeats the two frames before the new one. In the second the
    // copy lags by two more frames: frame 1 returns with frame 4, and the places between are
    // NO_DATA, shown as -1. In the third, two new frames follow the previous two, and odd inputs
    // send nothing. Early packets are shorter because there is nothing yet to repeat.
    const struct {
        int32_t fpp, redr, redi;
        std::vector<std::vector<int>> packets;  // per input frame 1..6
    } rows[] = {
        {1, 2, 0, {{1}, {1, 2}, {1, 2, 3}, {2, 3, 4}, {3, 4, 5}, {4, 5, 6}}},
        {1, 1, 2, {{1}, {2}, {3}, {1, -1, -1, 4}, {2, -1, -1, 5}, {3, -1, -1, 6}}},
        {2, 1, 0, {{}, {1, 2}, {}, {1, 2, 3, 4}, {}, {3, 4, 5, 6}}},
    };
    for (auto &r : rows) {
        AMRRTPAssemblerRef a = packetiser(20, true);
        config(a.get(), {{kFpp, r.fpp}, {kRedr, r.redr}, {kRedi, r.redi}});
        for (int k = 0; k < 6; ++k) {
            Packet p = feed(a.get(), 7, uint8_t(k + 1), 160 * k);
            EXPECT_EQ(p.ids, r.packets[size_t(k)]) << r.fpp << r.redr << r.redi << " frame " << k + 1;
            if (p.sent) {
                // Frame id n was fed at 160 x (n - 1), so the packet's time must be that of its
                // oldest frame, a repeated one included.
                EXPECT_EQ(p.ts, 160 * int64_t(p.ids[0] > 0 ? p.ids[0] - 1 : 0));
            }
        }
    }
}

TEST_F(AmrAssembler, RedundancyWindowStaysInsideTheRing)
{
    AMRRTPAssemblerRef a = packetiser(20, true);
    config(a.get(), {{kRedr, 2}});
    for (int k = 0; k < 3; ++k)
        feed(a.get(), 7, uint8_t(k + 1), 160 * k);
    // A later frames-per-packet change without 'redr' would make the
    // window 6 x 3 = 18 frames; it is cut to the 12 the ring holds.
    config(a.get(), {{kFpp, 6}});
    std::vector<int> last;
    for (int k = 3; k < 40; ++k) {
        Packet p = feed(a.get(), 7, uint8_t(k + 1), 160 * k);
        if (!p.sent)
            continue;
        EXPECT_LE(p.ids.size(), 12u);
        for (size_t i = 1; i < p.ids.size(); ++i)
            EXPECT_EQ(p.ids[i], p.ids[i - 1] + 1) << "frames consecutive";
        last = p.ids;
    }
    // The loop feeds ids 4 to 40, 37 frames. Six packets of six new frames use 36 of them, so the
    // last packet ends at id 39, reaches back to 28, and id 40 is still waiting.
    EXPECT_EQ(last.size(), 12u);
    EXPECT_EQ(last.back(), 39);
}

TEST_F(AmrAssembler, StopDropsCollectedFramesAndMarksNext)
{
    AMRRTPAssemblerRef a = packetiser(60);
    feed(a.get(), 7, 1, 0);
    feed(a.get(), 7, 2, 160);
    EXPECT_EQ(a->stop(), android::OK);
    EXPECT_FALSE(feed(a.get(), 7, 3, 320).sent);  // not running: released
    ASSERT_EQ(a->start(), android::OK);
    feed(a.get(), 7, 4, 480);
    feed(a.get(), 7, 5, 640);
    Packet p = feed(a.get(), 7, 6, 800);
    // Had frames 1 and 2 survived the stop, frame 4 would already have completed the three-frame
    // packet.
    EXPECT_EQ(p.ids, (std::vector<int>{4, 5, 6}));
    EXPECT_TRUE(p.flag & kMediaInfoMarker);
    EXPECT_EQ(a->start(), android::OK);  // already running
}

TEST_F(AmrAssembler, DepacketiserReadsTheReceiveTable)
{
    // Receive octet-aligned, send bandwidth-efficient.
    params(false)->octet_align = 0;
    params(true)->octet_align = 1;
    android::sp<CaptureJitter> jb = new CaptureJitter(desc);
    AMRRTPDisAssemblerRef d = new AMRRTPDisAssembler(kPt, kMediaFormatAMR, desc, jb, nullptr);
    ASSERT_EQ(d->start(), android::OK);
    EXPECT_TRUE(d->octetAligned());
    // Three types with different body sizes, so a wrong size for one of them would shift the
    // frames after it.
    std::vector<Bytes> in = {makeFrame(false, 7, rng), makeFrame(false, 0, rng), makeFrame(false, 8, rng)};
    MediaBufferWrapper *p = makeBuffer(desc->mPool.get(), rfcPackOA(5, in), 12);
    p->info().payloadType = kPt;
    p->info().timestamp = 8000;
    EXPECT_EQ(d->assembleFrame(&p), kAssemblyOk);
    EXPECT_EQ(jb->got, in);
    // The packet has a single timestamp; the depacketiser gives each further frame 160 ticks more.
    EXPECT_EQ(jb->ts, (std::vector<int64_t>{8000, 8160, 8320}));
    EXPECT_EQ(d->lastCMR(), 5);

    // A foreign payload type never reaches the decapsulator.
    p = makeBuffer(desc->mPool.get(), rfcPackOA(2, in), 12);
    p->info().payloadType = kPt + 1;
    EXPECT_EQ(d->assembleFrame(&p), kAssemblyNoOutput);
    // This packet asked for mode 2, so a value still at 5 shows that its payload was not read.
    EXPECT_EQ(d->lastCMR(), 5);
    // Counts packets that passed the payload type check, not AMR frames: the first packet alone
    // held three.
    EXPECT_EQ(d->receivedFrames(), 1u);

    // A malformed packet delivers none of its frames.
    Bytes cut = rfcPackOA(15, in);
    cut.pop_back();
    p = makeBuffer(desc->mPool.get(), cut, 12);
    p->info().payloadType = kPt;
    EXPECT_EQ(d->assembleFrame(&p), kAssemblyError);
    // Only the last frame lost a byte, yet the two whole ones before it are held back too, so the
    // count stays at the three from the first packet.
    EXPECT_EQ(jb->got.size(), 3u);
    EXPECT_EQ(d->discardFrames(), 1u);
    EXPECT_EQ(d->assembleFrame(nullptr), kAssemblyError);
}

}  // namespace
