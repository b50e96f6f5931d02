// H.264 and H.263 packetisers and depacketisers against RFC 6184 / RFC 4629
// layouts written out in the tests.
#include "amr_test_util.h"

#include <android/log.h>
#include <platform/log_capture.h>
#include <velotra/H263RTPAssembler.h>
#include <velotra/H264RTPAssembler.h>
#include <velotra/JitterBuffer.h>
#include <velotra/MediaManager.h>

#include <gtest/gtest.h>

#include <random>

using namespace velotra;
using amrtest::Bytes;
using amrtest::contents;

namespace {

// 96 is the first of the dynamic RTP payload types. The tests bind it to a codec through desc,
// once per direction, and one test uses kPt + 1 for a second binding.
constexpr uint32_t kPt = 96;

// A copy of one packetiser output, so that pack() and pack1() can release the pool buffer before
// the test looks at the bytes.
struct Packet {
    Bytes payload;  // after the RTP header room
    uint32_t flag = 0;
    int64_t ts = 0;
    // Filled by the H.264 pack(); the H.263 pack1() sets it to 0, so it says nothing there.
    uint32_t asSeq = 0;
};

// Keeps what a depacketiser queues, or a buffer's whole frames.
class CaptureJitter : public JitterBuffer {
public:
    CaptureJitter(const MediaDescriptionRef &d, MediaFormatType t) : JitterBuffer(kPt, t, d, nullptr) {}
    // Stubs: the tests read units directly, so nothing has to be decoded, timed or read back.
    android::status_t start(android::MetaData *) override { return android::OK; }
    android::status_t stop() override { return android::OK; }
    android::sp<android::MetaData> getFormat() override { return nullptr; }
    android::status_t read(android::MediaBuffer **, const ReadOptions *) override { return android::UNKNOWN_ERROR; }
    // Takes over the buffers. The pointers go to units and frames is cleared, so the caller is
    // left with nothing to release; assemble() or the destructor deals with them later.
    android::status_t queueFrame(MediaBufferVec &frames) override
    {
        for (size_t i = 0; i < frames.size(); ++i)
            units.push_back(frames[i]);
        frames.clear();
        return android::OK;
    }
    uint64_t getRemain() override { return 0; }
    // The registered callback over the units queued so far.
    MediaBufferVec assemble()
    {
        // units is emptied before the callback runs, so the destructor cannot release buffers that
        // have been handed to it. The caller owns what comes back in out and must release it.
        MediaBufferVec in = units, out;
        units.clear();
        if (mCallBackfunc != nullptr)
            mCallBackfunc(in, out, mCallBackCookie);
        return out;
    }
    MediaBufferVec units;

protected:
    // Protected because the object is reference counted: tests hold it through android::sp. Units
    // that were queued but not assembled are released here.
    ~CaptureJitter() override { releaseBufferVec(units); }
};

// Size must be at least 1, as the header is written without a check. The other bytes lie in
// 2..251, so neither the 0 nor the 1 of a start code can occur among them.
Bytes nal(uint8_t header, size_t size, std::mt19937 &rng)
{
    Bytes n(size);
    n[0] = header;
    for (size_t i = 1; i < size; ++i)
        n[i] = uint8_t(rng() % 250 + 2);  // never a start code inside
    return n;
}

// Puts a four-byte start code before each unit, the first included. The units are copied as they
// are, without emulation prevention, which is why nal() must keep zeros out.
Bytes annexB(const std::vector<Bytes> &nals)
{
    Bytes out;
    for (const Bytes &n : nals) {
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), n.begin(), n.end());
    }
    return out;
}

// Shared fixture. The STAP-A switch sits in a process-wide singleton, so it is cleared before and
// after each test; otherwise a test that turned it on would change the ones that follow.
struct VideoPayload : ::testing::Test {
    void SetUp() override
    {
        platform::log_set_stderr_priority(ANDROID_LOG_SILENT);
        session = new SessionDescription(false);
        desc = session->createMediaDesc();
        SingletonT<MediaManager>::getInstance()->SetMediaConfig(kConfigStapA, 0);
    }
    void TearDown() override
    {
        SingletonT<MediaManager>::getInstance()->SetMediaConfig(kConfigStapA, 0);
        platform::log_set_stderr_priority(ANDROID_LOG_VERBOSE);
    }
    // Writes the mode for one direction, rx true for receiving, under the parameter's own lock.
    // Both users call it before they create and start their assembler, and that order should be
    // kept.
    void setMode(bool rx, uint32_t mode)
    {
        auto *p = static_cast<VideoH264FormatParameter *>(desc->get_format_parameter(rx, kPt, kMediaFormatH264).get());
        android::Mutex::Autolock l(p->mLock);
        p->mParameter.packetization_mode = mode;
    }
    // Writes the STAP-A key on every call, so a packetiser made with stap false also turns the
    // switch off again. EXPECT rather than ASSERT, because gtest's ASSERT macros need a function
    // returning void.
    android::sp<H264RTPAssembler> packetiser(uint32_t mode, bool stap = false)
    {
        setMode(false, mode);
        SingletonT<MediaManager>::getInstance()->SetMediaConfig(kConfigStapA, stap ? 1 : 0);
        android::sp<H264RTPAssembler> a = new H264RTPAssembler(kPt, kMediaFormatH264, desc, nullptr);
        EXPECT_EQ(a->start(), android::OK);
        return a;
    }
    // The buffer comes from the session's own pool. Receive tests pass a headroom of 12, the size
    // of a fixed RTP header, so the payload starts behind it as in a received packet.
    MediaBufferWrapper *buffer(const Bytes &b, int64_t ts = 0, size_t headroom = 0)
    {
        MediaBufferWrapper *m = amrtest::makeBuffer(desc->mPool.get(), b, headroom);
        m->info().timestamp = ts;
        return m;
    }
    // Runs one access unit through assembleFrames and expects kAssemblyOk even where nothing comes
    // out, so a dropped unit shows as an empty result and not as an error. The input buffer passes
    // to the packetiser; the outputs are released here. Each output must hold at least
    // kH264RtpHeaderRoom bytes, or the copy would start past its end.
    std::vector<Packet> pack(H264RTPAssembler *a, const Bytes &frame, int64_t ts = 1234)
    {
        MediaBufferVec in, out;
        in.push_back(buffer(frame, ts));
        EXPECT_EQ(a->assembleFrames(in, out), kAssemblyOk);
        std::vector<Packet> r;
        for (size_t i = 0; i < out.size(); ++i) {
            Bytes all = contents(out[i]);
            r.push_back(Packet{Bytes(all.begin() + kH264RtpHeaderRoom, all.end()), out[i]->info().flag,
                               out[i]->info().timestamp, out[i]->info().asSeq});
            out[i]->release();
        }
        return r;
    }
    android::sp<SessionDescription> session;
    MediaDescriptionRef desc;
    // Fixed seed, and gtest builds a new fixture for each test, so every run sees the same bytes.
    std::mt19937 rng{5};
};

TEST_F(VideoPayload, NriTable)
{
    // Indexed by NAL unit type: 3 for IDR slices (5), SPS (7) and PPS (8), 2 for types 1 and 2, 1
    // for types 3 and 4. The entries after the twelfth are zero by initialisation.
    const uint8_t want[32] = {0, 2, 2, 1, 1, 3, 0, 3, 3, 0, 0, 0};
    for (uint32_t t = 0; t < 32; ++t)
        EXPECT_EQ(h264NriForType(t), want[t]) << t;
    // The encoder's NRI is rewritten: a non-IDR slice sent with NRI 3 goes out with 2.
    android::sp<H264RTPAssembler> a = packetiser(1);
    // 0x61 is NRI 3 with type 1; the table gives type 1 the value 2, so the byte becomes 2 << 5 |
    // 1 = 0x41.
    auto p = pack(a.get(), annexB({nal(0x61, 100, rng)}));
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].payload[0], 0x41);
    // A non-reference slice keeps NRI 0 (B-frames would otherwise parse wrong).
    EXPECT_EQ(rewriteNalHeader(0x01), 0x01);
    // The top bit, forbidden_zero_bit, is cleared as well. The NRI here is 0 and stays 0.
    EXPECT_EQ(rewriteNalHeader(0x81), 0x01);
    EXPECT_EQ(rewriteNalHeader(0x21), 0x41);
    // NRI 0 is kept for the slice of type 1 above but not for an IDR slice: 0x05 is raised to NRI
    // 3, giving 0x65.
    EXPECT_EQ(rewriteNalHeader(0x05), 0x65);
    EXPECT_EQ(rewriteNalHeader(0x48), 0x68);
}

TEST_F(VideoPayload, FuAFragmentSizes)
{
    // The unit's header byte is not sent as such in fragments, so the sizes add up to size - 1.
    // 1324 gives 1323 bytes, one more than a fragment holds, hence 1322 + 1; 3000 gives 2 * 1322 +
    // 355. The last case divides evenly and must not end in an empty fragment.
    struct Case {
        size_t size;  // NAL unit bytes, header included
        uint8_t header;
        std::vector<size_t> fragments;  // FU payload bytes; empty: sent whole
    } cases[] = {
        {1323, 0x41, {}},
        {1324, 0x41, {1322, 1}},
        {3000, 0x65, {1322, 1322, 355}},
        {1322 * 3 + 1, 0x01, {1322, 1322, 1322}},
    };
    for (const Case &c : cases) {
        android::sp<H264RTPAssembler> a = packetiser(1);
        const Bytes unit = nal(c.header, c.size, rng);
        auto p = pack(a.get(), annexB({unit}));
        const uint32_t type = c.header & 0x1F;
        // The expected NRI is taken from rewriteNalHeader, which NriTable checks on its own; this
        // test is about the cutting. The shift leaves just the NRI because the top bit has been
        // cleared.
        const uint8_t nri = uint8_t(rewriteNalHeader(c.header) >> 5);
        if (c.fragments.empty()) {
            ASSERT_EQ(p.size(), 1u) << c.size;
            EXPECT_EQ(p[0].payload[0], uint8_t(type | nri << 5));
            // Compared from the second byte on, since the header may have been rewritten.
            EXPECT_TRUE(std::equal(unit.begin() + 1, unit.end(), p[0].payload.begin() + 1));
            EXPECT_TRUE(p[0].flag & kMediaInfoMarker);
            continue;
        }
        ASSERT_EQ(p.size(), c.fragments.size()) << c.size;
        Bytes joined;
        for (size_t i = 0; i < p.size(); ++i) {
            const bool first = i == 0, last = i + 1 == p.size();
            // Two bytes precede each fragment: the FU indicator (NRI and type 28) and the FU
            // header.
            ASSERT_EQ(p[i].payload.size(), c.fragments[i] + 2);
            EXPECT_EQ(p[i].payload[0], uint8_t(nri << 5 | 28));
            // S is 0x80, E is 0x40, and the low bits carry the unit's real type. The 3000-byte IDR
            // slice gives 0x85, 0x05 and 0x45.
            EXPECT_EQ(p[i].payload[1], uint8_t((first ? 0x80 : 0) | (last ? 0x40 : 0) | type));
            EXPECT_EQ(bool(p[i].flag & kMediaInfoMarker), last);
            // The key frame flag is on every fragment of an IDR slice, while the marker is on the
            // last one alone.
            EXPECT_EQ(bool(p[i].flag & kMediaInfoKeyFrame), type == 5);
            EXPECT_EQ(p[i].ts, 1234);
            joined.insert(joined.end(), p[i].payload.begin() + 2, p[i].payload.end());
        }
        EXPECT_EQ(joined, Bytes(unit.begin() + 1, unit.end()));
        // One packet-sequence step per NAL unit, not per fragment.
        EXPECT_EQ(p.front().asSeq, p.back().asSeq);
    }
    // Mode 0: any size whole.
    android::sp<H264RTPAssembler> a = packetiser(0);
    auto p = pack(a.get(), annexB({nal(0x65, 5000, rng)}));
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].payload.size(), 5000u);
}

TEST_F(VideoPayload, ParameterSetsAndStapA)
{
    // The IDR slice takes three FU-A packets, as in the test above. With STAP-A one packet holds
    // both parameter sets, 1 + 3 = 4; without it each goes by itself, 2 + 3 = 5.
    const Bytes sps = nal(0x67, 20, rng), pps = nal(0x68, 4, rng), idr = nal(0x65, 3000, rng);
    for (bool stap : {false, true}) {
        android::sp<H264RTPAssembler> a = packetiser(1, stap);
        EXPECT_EQ(a->stapEnabled(), stap);
        auto p = pack(a.get(), annexB({sps, pps, idr}));
        if (stap) {
            ASSERT_EQ(p.size(), 4u);
            // STAP-A layout: the type byte 24, then a 16-bit big-endian size before each unit. The
            // SPS header is at index 3 and the PPS header at 3 + 20 + 2 = 25.
            Bytes want = {24, 0, 20};
            want.insert(want.end(), sps.begin(), sps.end());
            want[3] = 0x67;
            want.insert(want.end(), {0, 4});
            want.insert(want.end(), pps.begin(), pps.end());
            want[3 + 20 + 2] = 0x68;
            EXPECT_EQ(p[0].payload, want);
            EXPECT_TRUE(p[0].flag & kMediaInfoMarker);
        } else {
            ASSERT_EQ(p.size(), 5u);
            EXPECT_EQ(p[0].payload[0], 0x67);
            EXPECT_EQ(p[1].payload[0], 0x68);
            for (int i : {0, 1}) {
                EXPECT_TRUE(p[i].flag & kMediaInfoMarker);
                EXPECT_TRUE(p[i].flag & kMediaInfoCodecConfig);
            }
        }
        EXPECT_EQ(p.back().payload[1], 0x45);  // E and type 5
    }
    // Key 11 only counts in packetization mode 1.
    android::sp<H264RTPAssembler> a0 = packetiser(0, true);
    EXPECT_FALSE(a0->stapEnabled());
    // With STAP-A on, a lone PPS and a second SPS are dropped, the service goes on.
    android::sp<H264RTPAssembler> a = packetiser(1, true);
    EXPECT_TRUE(pack(a.get(), annexB({pps})).empty());
    EXPECT_TRUE(pack(a.get(), annexB({sps})).empty());
    EXPECT_TRUE(pack(a.get(), annexB({sps})).empty());
    // The SPS may come in an earlier frame than its PPS: it was held back above, and this PPS
    // completes the aggregate. The slice follows as the second packet.
    auto p = pack(a.get(), annexB({pps, nal(0x41, 10, rng)}));
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].payload[0], 24);
}

TEST_F(VideoPayload, PacketiserRefusals)
{
    android::sp<H264RTPAssembler> a = packetiser(1);
    // Frames of a start code and nothing else, in the four-byte and the three-byte form. They are
    // accepted, yield no packet and are counted as discarded.
    for (const Bytes &frame : {Bytes{0, 0, 0, 1}, Bytes{0, 0, 1}}) {
        MediaBufferVec in, out;
        in.push_back(buffer(frame));
        EXPECT_EQ(a->assembleFrames(in, out), kAssemblyOk);
        EXPECT_TRUE(out.empty());
    }
    EXPECT_EQ(a->discardFrames(), 2u);
    // A frame of 7 bytes or less is one NAL unit.
    auto p = pack(a.get(), Bytes{0, 0, 0, 1, 0x41, 0, 0});
    ASSERT_EQ(p.size(), 1u);
    // Four bytes of start code leave three, and the two trailing zeros stay part of the unit.
    EXPECT_EQ(p[0].payload, (Bytes{0x41, 0, 0}));
    // A non-empty output vector is a parameter error.
    MediaBufferVec in, out;
    in.push_back(buffer(annexB({nal(0x41, 10, rng)})));
    out.push_back(buffer(Bytes{1}));
    EXPECT_EQ(a->assembleFrames(in, out), kAssemblyError);
    // On the error both vectors come back empty, the output's old buffer included, so the test has
    // nothing left to release.
    EXPECT_TRUE(in.empty() && out.empty());
}

// Adds a started depacketiser that queues into the capturing jitter buffer. The receive mode is
// set to 1 before start().
struct Depack : VideoPayload {
    void SetUp() override
    {
        VideoPayload::SetUp();
        setMode(true, 1);
        jb = new CaptureJitter(desc, kMediaFormatH264);
        d = new H264RTPDisAssembler(kPt, kMediaFormatH264, desc, jb, nullptr);
        ASSERT_EQ(d->start(), android::OK);
    }
    // The buffer passes to the depacketiser with the call, so m must not be used afterwards. The
    // default time stamp puts all packets of a test in the same access unit unless it is
    // overridden.
    void receive(const Bytes &payload, uint32_t seq, int64_t ts = 9000)
    {
        MediaBufferWrapper *m = buffer(payload, ts, 12);
        m->info().seq = seq;
        d->assembleFrame(&m);
    }
    android::sp<CaptureJitter> jb;
    android::sp<H264RTPDisAssembler> d;
};

TEST_F(Depack, UnitsQueued)
{
    receive({0x41, 1, 2, 3}, 1);
    receive({24, 0, 20, 0x67, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 0, 4, 0x68, 1, 2, 3}, 2);
    ASSERT_EQ(jb->units.size(), 3u);
    EXPECT_EQ(contents(jb->units[0]), (Bytes{0, 0, 0, 1, 0x41, 1, 2, 3}));
    EXPECT_EQ(jb->units[0]->info().flag, 0u);
    for (int i : {1, 2}) {
        // Compared for equality, not by mask: any further flag bit on a parameter set would fail,
        // just as the slice above must have no flag at all.
        EXPECT_EQ(jb->units[i]->info().flag, 0x12u);
        EXPECT_EQ(jb->units[i]->info().timestamp, 9000);
    }
    // A four-byte start code and the 20 bytes of the SPS.
    EXPECT_EQ(contents(jb->units[1]).size(), 24u);
    EXPECT_EQ(contents(jb->units[2]), (Bytes{0, 0, 0, 1, 0x68, 1, 2, 3}));
    // Malformed and unknown payloads are dropped.
    const Bytes bad[] = {{}, {28}, {28, 0x85}, {24, 0, 30, 0x67}, {24, 0, 1, 0x67, 0}, {24, 0, 1, 0x67, 0, 9, 0x68},
                         {30, 1, 2}, {0, 1}};
    // In turn: an empty payload; FU-A without a header, then without data; STAP-A with a size of
    // 30 over one byte, with half a size field at the end, and with a second size of 9 over one
    // byte. The last two have types 30 and 0, which are dropped but not counted as malformed.
    for (const Bytes &b : bad)
        receive(b, 3);
    // Two of the STAP-A packets begin with a complete unit and still queue nothing: an aggregate
    // is taken whole or not at all.
    EXPECT_EQ(jb->units.size(), 3u);
    EXPECT_EQ(d->malformedCount(), 6u);
    // An STAP-A of slices (as GStreamer aggregates): every unit, in order.
    receive({24, 0, 2, 0x41, 1, 0, 3, 0x41, 2, 2, 0, 2, 0x01, 3}, 4);
    ASSERT_EQ(jb->units.size(), 6u);
    EXPECT_EQ(contents(jb->units[3]), (Bytes{0, 0, 0, 1, 0x41, 1}));
    EXPECT_EQ(contents(jb->units[5]), (Bytes{0, 0, 0, 1, 0x01, 3}));
    // Units from one aggregate share the sequence number of the packet that brought them.
    EXPECT_EQ(jb->units[5]->info().seq, 4u);
}

TEST_F(Depack, FragmentsJoined)
{
    const Bytes body = nal(0x65, 3000, rng);
    android::sp<H264RTPAssembler> a = packetiser(1);
    // Without STAP-A the result is SPS, PPS and three fragments of the slice, at indexes 2, 3 and
    // 4. The later cases reuse these fragments.
    auto frag = pack(a.get(), annexB({nal(0x67, 20, rng), nal(0x68, 4, rng), body}));
    ASSERT_EQ(frag.size(), 5u);
    for (size_t i = 0; i < frag.size(); ++i)
        receive(frag[i].payload, uint32_t(10 + i));
    MediaBufferVec out = jb->assemble();
    ASSERT_EQ(out.size(), 3u);  // SPS, PPS, then the IDR slice
    EXPECT_EQ(out[0]->info().flag & kMediaInfoCodecConfig, uint32_t(kMediaInfoCodecConfig));
    Bytes want = {0, 0, 0, 1};
    want.insert(want.end(), body.begin(), body.end());
    // The slice header is not sent as such; it has to be rebuilt from the NRI in the FU indicator
    // and the type in the FU header.
    want[4] = 0x65;
    EXPECT_EQ(contents(out[2]), want);
    EXPECT_TRUE(out[2]->info().flag & kMediaInfoKeyFrame);
    // The joined slice carries the sequence number of its last fragment, 10 + 4.
    EXPECT_EQ(out[2]->info().seq, 14u);
    releaseBufferVec(out);

    // A missing middle fragment loses the slice, not the other unit of the time stamp.
    const Bytes slice = nal(0x41, 40, rng);
    receive(slice, 20);
    receive(frag[2].payload, 21);
    // Sequence number 22 is absent, and so is the middle fragment, although both the start and the
    // end of the slice arrive.
    receive(frag[4].payload, 23);
    out = jb->assemble();
    ASSERT_EQ(out.size(), 1u);
    Bytes only = {0, 0, 0, 1};
    only.insert(only.end(), slice.begin(), slice.end());
    EXPECT_EQ(contents(out[0]), only);
    releaseBufferVec(out);
    // A set without its end fragment, alone: nothing.
    receive(frag[2].payload, 30);
    receive(frag[3].payload, 31);
    EXPECT_TRUE(jb->assemble().empty());
    // Two single slices: one access unit holding both.
    receive(slice, 40);
    receive(slice, 41);
    out = jb->assemble();
    ASSERT_EQ(out.size(), 1u);
    // Both slices keep their start code: 2 * (4 + 40) = 88 bytes. Parameter sets, by contrast,
    // came out as separate buffers above.
    EXPECT_EQ(contents(out[0]).size(), 2 * only.size());
    releaseBufferVec(out);
}

struct H263 : VideoPayload {
    // Hides the H.264 packetiser() of the base fixture inside the H.263 tests.
    android::sp<H263RTPAssembler> packetiser()
    {
        android::sp<H263RTPAssembler> a = new H263RTPAssembler(kPt, kMediaFormatH263_1998, desc, nullptr);
        EXPECT_EQ(a->start(), android::OK);
        return a;
    }
    // Uses the call for a single picture. On a refusal out stays null and the returned Packet is
    // empty, so callers must look at sent as well.
    Packet pack1(H263RTPAssembler *a, const Bytes &picture, bool *sent)
    {
        MediaBufferWrapper *in = buffer(picture, 77), *out = nullptr;
        *sent = a->assembleFrame(&in, &out) == kAssemblyOk;
        Packet p;
        if (out != nullptr) {
            Bytes all = contents(out);
            // The RTP payload starts 20 bytes into the H.263 packet buffer; the tests below skip
            // the same amount.
            p = Packet{Bytes(all.begin() + 20, all.end()), out->info().flag, out->info().timestamp, 0};
            out->release();
        }
        return p;
    }
};

TEST_F(H263, PayloadTypeOfAnotherCodecRefused)
{
    // The returned parameters are not needed; the call binds the payload type to H.264, for
    // sending and then for receiving, so both H.263 objects must refuse to start. The second half
    // swaps the codecs.
    desc->get_format_parameter(false, kPt, kMediaFormatH264);
    desc->get_format_parameter(true, kPt, kMediaFormatH264);
    android::sp<H263RTPAssembler> a = new H263RTPAssembler(kPt, kMediaFormatH263_1998, desc, nullptr);
    EXPECT_NE(a->start(), android::OK);
    android::sp<H263RTPDisAssembler> d = new H263RTPDisAssembler(kPt, kMediaFormatH263_1998, desc, nullptr, nullptr);
    EXPECT_NE(d->start(), android::OK);
    desc->get_format_parameter(false, kPt + 1, kMediaFormatH263_2000);
    android::sp<H264RTPAssembler> h = new H264RTPAssembler(kPt + 1, kMediaFormatH264, desc, nullptr);
    EXPECT_NE(h->start(), android::OK);
}

TEST_F(H263, PBitBothWays)
{
    android::sp<H263RTPAssembler> a = packetiser();
    bool sent;
    // The picture's two leading zero bytes are left out and the P bit (0x04) stands for them. The
    // two-byte payload header takes their place, so the length stays 6.
    Packet p = pack1(a.get(), {0, 0, 0x80, 2, 0x0A, 9}, &sent);
    EXPECT_TRUE(sent);
    EXPECT_EQ(p.payload, (Bytes{0x04, 0, 0x80, 2, 0x0A, 9}));
    EXPECT_TRUE(p.flag & kMediaInfoMarker);
    // Without two leading zeros P stays clear and the picture is sent whole behind the header: 3 +
    // 2 = 5 bytes.
    p = pack1(a.get(), {0, 1, 7}, &sent);
    EXPECT_EQ(p.payload, (Bytes{0, 0, 0, 1, 7}));
    pack1(a.get(), {0, 0}, &sent);
    EXPECT_FALSE(sent);
    EXPECT_EQ(a->discardFrames(), 1u);

    android::sp<CaptureJitter> jb = new CaptureJitter(desc, kMediaFormatH263_1998);
    android::sp<H263RTPDisAssembler> d = new H263RTPDisAssembler(kPt, kMediaFormatH263_1998, desc, jb, nullptr);
    ASSERT_EQ(d->start(), android::OK);
    // The first two differ in the picture coding type bit of the H.263 header: 0x08 has it clear
    // (intra, a key frame), 0x0A has it set (inter). The refused ones have P clear with no picture
    // to continue, the V bit (0x02) set, and too few bytes for a picture header.
    struct Case {
        Bytes payload;
        bool queued, key;
    } cases[] = {
        {{0x04, 0, 0x80, 2, 0x0A, 1}, true, false},
        {{0x04, 0, 0x80, 2, 0x08, 1}, true, true},
        {{0, 0, 0x80, 2, 0x08}, false, false},
        {{0x06, 0, 0x80, 2, 0x08}, false, false},
        {{0x04, 0, 0x80, 2}, false, false},
    };
    uint32_t seq = 100;
    for (const Case &c : cases) {
        // Each a whole picture: the marker ends it.
        MediaBufferWrapper *m = buffer(c.payload, 5, 12);
        m->info().flag |= kMediaInfoMarker;
        // Steps of 2 leave a gap before each packet, so none can pass for the direct continuation
        // of the one before.
        m->info().seq = seq += 2;
        d->assembleFrame(&m);
        if (!c.queued)
            continue;
        ASSERT_FALSE(jb->units.empty());
        Bytes got = contents(jb->units[jb->units.size() - 1]);
        // The two zero bytes that P stands for are back in front of the queued picture.
        EXPECT_EQ(got[0], 0);
        EXPECT_EQ(got[1], 0);
        EXPECT_EQ(bool(jb->units[jb->units.size() - 1]->info().flag & kMediaInfoKeyFrame), c.key);
    }
    EXPECT_EQ(jb->units.size(), 2u);
    EXPECT_EQ(d->malformedCount(), 1u);
}

// Pictures larger than the path MTU (RFC 4629 6.1): cut at the last GOB
// start code that fits, else a follow-on packet with P clear; every packet
// within the MTU, the marker on the last only, and put back together the
// picture itself.
TEST_F(H263, PicturesCutToThePathMtu)
{
    android::sp<H263RTPAssembler> a = packetiser();
    EXPECT_EQ(a->maxPayload(), 1500u - 68u);
    android::sp<android::MetaData> cfg = new android::MetaData;
    cfg->setInt32(kKeyPathMtu, 600);
    ASSERT_EQ(a->setConfig(cfg.get()), android::OK);
    cfg->setInt32(kKeyPathMtu, 100);
    EXPECT_NE(a->setConfig(cfg.get()), android::OK);
    // The largest payload for an MTU of 600 is 532 bytes, its two-byte header included.
    const size_t room = 600 - 68;
    // A picture: header, then GOB 1 at 300, GOB 2 at 1500 (none in
    // between for more than one packet: follow-ons), then 400 bytes.
    Bytes pic = {0, 0, 0x80, 2, 0x08};
    // Fills up to an offset with bytes from 0x55 to 0x5B. None is zero, so the start codes placed
    // by hand are the only ones in the picture.
    auto fill = [&](size_t to) {
        while (pic.size() < to)
            pic.push_back(uint8_t(0x55 + pic.size() % 7));
    };
    fill(300);
    pic.insert(pic.end(), {0, 0, 0x82, 0x11});
    fill(1500);
    pic.insert(pic.end(), {0, 0, 0x84, 0x22});
    fill(1900);
    MediaBufferVec in, out;
    in.push_back(buffer(pic, 4500));
    ASSERT_EQ(a->assembleFrames(in, out), kAssemblyOk);
    EXPECT_TRUE(in.isEmpty());
    // 1900 bytes at no more than 532 each need at least four packets.
    ASSERT_GE(out.size(), 4u);
    Bytes rebuilt;
    for (size_t i = 0; i < out.size(); ++i) {
        Bytes all = contents(out[i]);
        const Bytes payload(all.begin() + 20, all.end());
        SCOPED_TRACE(i);
        EXPECT_LE(payload.size(), room);
        EXPECT_EQ(bool(out[i]->info().flag & kMediaInfoMarker), i + 1 == out.size());
        EXPECT_EQ(out[i]->info().timestamp, 4500);
        // Before a packet is added, the size of rebuilt is that packet's offset in the picture,
        // which tells whether a GOB starts there. With P set the two omitted zeros go in first, or
        // every later offset would be short by two.
        const bool p = payload[0] & 0x04;
        // P on the picture's first packet and where a GOB starts.
        const size_t at = rebuilt.size();
        EXPECT_EQ(p, i == 0 || at == 300 || at == 1500) << "at " << at;
        EXPECT_EQ(payload[1], 0);
        if (p)
            rebuilt.insert(rebuilt.end(), {0, 0});
        rebuilt.insert(rebuilt.end(), payload.begin() + 2, payload.end());
        out[i]->release();
    }
    EXPECT_EQ(rebuilt, pic);
    // A picture within the MTU stays one packet.
    in.push_back(buffer({0, 0, 0x80, 2, 0x0A, 9}, 4600));
    // The loop released these buffers but left their pointers in the vector, so it must be emptied
    // before it is used as an output again.
    out.clear();
    ASSERT_EQ(a->assembleFrames(in, out), kAssemblyOk);
    ASSERT_EQ(out.size(), 1u);
    // The whole buffer is compared, so the 20 bytes of header room must be zero too.
    Bytes one(20, 0);
    one.insert(one.end(), {0x04, 0, 0x80, 2, 0x0A, 9});
    EXPECT_EQ(contents(out[0]), one);
    releaseBufferVec(out);
}

// A picture in several packets (RFC 4629: P on the picture's and each
// GOB's first packet, none on continuations) reaches the jitter buffer as
// one unit with its first packet's time and its last packet's sequence
// number; a continuation after a lost packet is dropped, and the next
// picture's start ends a picture whose marker was lost.
TEST_F(H263, PictureFromSeveralPackets)
{
    android::sp<CaptureJitter> jb = new CaptureJitter(desc, kMediaFormatH263_1998);
    android::sp<H263RTPDisAssembler> d = new H263RTPDisAssembler(kPt, kMediaFormatH263_1998, desc, jb, nullptr);
    ASSERT_EQ(d->start(), android::OK);
    // unitsAfter is the running total once the packet is in. Sequence number 15 is skipped, so 16
    // is dropped and the picture begun at 14 stays pending; 17 starts a new picture, which queues
    // the pending one, and its own marker queues it too, taking the total from 1 to 3.
    struct Part {
        Bytes payload;
        uint32_t seq;
        int64_t ts;
        bool marker;
        size_t unitsAfter;
    } parts[] = {
        {{0x04, 0, 0x80, 2, 0x08, 1, 2}, 10, 900, false, 0},  // picture start (intra)
        {{0, 0, 3, 4, 5}, 11, 900, false, 0},                 // continuation
        {{0x04, 0, 0x88, 6, 7}, 12, 900, false, 0},           // GOB 2 start
        {{0, 0, 8, 9}, 13, 900, true, 1},                     // continuation, marker
        {{0x04, 0, 0x80, 2, 0x0A, 1}, 14, 3900, false, 1},   // next picture, marker lost
        {{0, 0, 0xAA}, 16, 3900, false, 1},                   // after a loss: dropped
        {{0x04, 0, 0x80, 2, 0x0A, 2}, 17, 6900, true, 3},    // ends the last, and itself
        {{0, 0, 0xBB}, 18, 6900, true, 3},                    // nothing to continue
    };
    for (const Part &p : parts) {
        MediaBufferWrapper *m = buffer(p.payload, p.ts, 12);
        m->info().seq = p.seq;
        if (p.marker)
            m->info().flag |= kMediaInfoMarker;
        d->assembleFrame(&m);
        EXPECT_EQ(jb->units.size(), p.unitsAfter) << "seq " << p.seq;
    }
    ASSERT_EQ(jb->units.size(), 3u);
    // The GOB packet's P bit puts two zeros back in the middle of the picture, before 0x88.
    EXPECT_EQ(contents(jb->units[0]), (Bytes{0, 0, 0x80, 2, 0x08, 1, 2, 3, 4, 5, 0, 0, 0x88, 6, 7, 8, 9}));
    EXPECT_EQ(jb->units[0]->info().timestamp, 900);
    EXPECT_EQ(jb->units[0]->info().seq, 13u);
    EXPECT_TRUE(jb->units[0]->info().flag & kMediaInfoKeyFrame);
    EXPECT_TRUE(jb->units[0]->info().flag & kMediaInfoMarker);
    // The picture cut short by the loss is still delivered, with what arrived before the gap.
    EXPECT_EQ(contents(jb->units[1]), (Bytes{0, 0, 0x80, 2, 0x0A, 1}));
    EXPECT_FALSE(jb->units[1]->info().flag & kMediaInfoKeyFrame);
    EXPECT_EQ(contents(jb->units[2]), (Bytes{0, 0, 0x80, 2, 0x0A, 2}));
    // The continuations 16, after the gap, and 18, after a picture that its marker had already
    // ended.
    EXPECT_EQ(d->discardFrames(), 2u);
}

}  // namespace
