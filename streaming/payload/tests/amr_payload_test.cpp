/*
 * Checks the AMR payload encapsulators and decapsulators, both bandwidth-efficient and
 * octet-aligned, against packets built by the separate rfcPackBE() and rfcPackOA() helpers.
 * encap() turns frames into payload bytes and checks the buffer around them, while decap() feeds
 * payload bytes in and leaves the resulting frames in the fixture. Later tests pass in damaged
 * payloads and compare both the status and the number of frames that still came out.
 */
#include "amr_test_util.h"

#include <android/log.h>
#include <platform/log_capture.h>
#include <velotra/AmrPayload.h>

#include <gtest/gtest.h>

using namespace velotra;
using namespace amrtest;

namespace {

struct AmrPayload : ::testing::Test {
    void SetUp() override { platform::log_set_stderr_priority(ANDROID_LOG_SILENT); }
    void TearDown() override
    {
        // The frames from the last decap() still belong to the test and are released here.
        releaseBufferVec(frames);
        platform::log_set_stderr_priority(ANDROID_LOG_VERBOSE);
    }
    // Packs frames (timestamp ts) with the encapsulator; payload bytes out.
    Bytes encap(AmrPayloadEncap *e, const std::vector<Bytes> &in, int64_t ts = 0,
                uint8_t trailing = 0, uint32_t *flag = nullptr, uint32_t *span = nullptr)
    {
        MediaBufferVec v;
        for (const Bytes &f : in) {
            v.push_back(makeBuffer(pool.get(), f));
            // All frames get the same time, so the packet's timestamp can be compared with ts
            // whichever frame it is taken from.
            v.editTop()->info().timestamp = ts;
        }
        MediaBufferWrapper *out = nullptr;
        EXPECT_EQ(e->enCapFrames(v, trailing, &out), kAssemblyOk);
        // The encapsulator takes over the input frames, so none may be left in the vector for the
        // caller to release.
        EXPECT_TRUE(v.isEmpty());
        if (out == nullptr)
            return {};
        Bytes all = contents(out);
        // The length counts the 12 bytes of header room as well as the payload.
        EXPECT_EQ(out->info().length, all.size());
        EXPECT_EQ(out->info().timestamp, ts);
        if (flag)
            *flag = out->info().flag;
        if (span)
            *span = out->info().span;
        out->release();
        EXPECT_GE(all.size(), 12u);
        for (size_t i = 0; i < 12 && i < all.size(); ++i)
            EXPECT_EQ(all[i], 0) << "header room";
        // Callers get the payload alone, which can be compared directly with the output of the
        // reference packers.
        return Bytes(all.begin() + 12, all.end());
    }
    AssemblyStatus decap(AmrPayloadDecap *d, const Bytes &payload, uint8_t *cmr,
                         int64_t ts = 1000, uint32_t flag = kMediaInfoMarker)
    {
        // Frames from an earlier call go first, so that frames.size() afterwards counts this
        // payload only.
        releaseBufferVec(frames);
        MediaBufferWrapper *p = makeBuffer(pool.get(), payload, 12);
        p->info().timestamp = ts;
        p->info().flag = flag;
        p->info().seq = 77;
        p->info().payloadType = 97;
        // The packet is handed over here and not released by the test, whether decapsulation
        // succeeds or fails.
        return d->DecapFrame(p, frames, cmr);
    }
    MediaBufferPoolRef pool = new MediaBufferPool(7, 4);
    MediaBufferVec frames;
    std::mt19937 rng{4867};
};

TEST_F(AmrPayload, BandwidthEfficientSizesAndPadding)
{
    android::sp<AmrPayloadEncap> nb = new AmrBEPayloadEncap(false, pool);
    // The payload is 4 bits of CMR, 6 bits of ToC for each frame and then the speech bits, filled
    // up to a whole byte. For type 7 that is 4 + 6 + 244 = 254 bits, so 32 bytes with 2 padding
    // bits; for type 2 it is 4 + 6 + 118 = 128, exactly 16 bytes.
    const struct {
        unsigned ft;
        size_t bytes;
        unsigned padBits;
    } rows[] = {{7, 32, 2}, {2, 16, 0}, {0, 14, 3}, {8, 7, 7}};
    for (auto &r : rows) {
        Bytes f = makeFrame(false, r.ft, rng);
        Bytes p = encap(nb.get(), {f});
        ASSERT_EQ(p.size(), r.bytes) << r.ft;
        EXPECT_EQ(p, rfcPackBE(false, 15, {f})) << r.ft;
        // The mask covers the lowest padBits bits of the last byte: 2 gives 0x03, and 0 checks
        // nothing.
        EXPECT_EQ(p.back() & ((1u << r.padBits) - 1), 0u) << r.ft;
        EXPECT_EQ(p[0] >> 4, 15) << "CMR: no mode request";
    }
}

TEST_F(AmrPayload, EncapsulatorsMatchTheRfcPacker)
{
    for (bool wb : {false, true}) {
        android::sp<AmrPayloadEncap> be = new AmrBEPayloadEncap(wb, pool);
        android::sp<AmrPayloadEncap> oa = new AmrOAPayloadEncap(wb, pool);
        // The highest type with a body here is the comfort noise frame, 8 in narrowband and 9 in
        // wideband.
        const unsigned maxFt = wb ? 9 : 8;
        for (unsigned n = 1; n <= 12; ++n) {
            std::vector<Bytes> in;
            // Mixes types of different lengths, so that bandwidth-efficient bodies start at
            // varying bit positions. Three narrowband frames, for example, get types 3, 8 and 4.
            for (unsigned k = 0; k < n; ++k)
                in.push_back(makeFrame(wb, (k * 5 + n) % (maxFt + 1), rng));
            ASSERT_EQ(encap(be.get(), in), rfcPackBE(wb, 15, in)) << wb << " " << n;
            ASSERT_EQ(encap(oa.get(), in), rfcPackOA(15, in)) << wb << " " << n;
        }
    }
}

TEST_F(AmrPayload, OctetAlignedToCAndSpan)
{
    android::sp<AmrPayloadEncap> oa = new AmrOAPayloadEncap(false, pool);
    std::vector<Bytes> in = {makeFrame(false, 7, rng), makeFrame(false, 7, rng), makeFrame(false, 2, rng)};
    uint32_t span = 0;
    Bytes p = encap(oa.get(), in, 480, 0, nullptr, &span);
    // One CMR byte, three ToC bytes, then bodies of 31, 31 and 15 bytes.
    ASSERT_EQ(p.size(), 1u + 3 + 31 + 31 + 15);
    // A ToC byte is the type shifted left by 3 plus the quality bit: 7 gives 0x3C and 2 gives
    // 0x14. The top bit says another entry follows, so the last one lacks it.
    EXPECT_EQ(p[1], 0x80 | 0x3C);
    EXPECT_EQ(p[2], 0x80 | 0x3C);
    EXPECT_EQ(p[3], 0x14);
    // All ToC entries come before the first body, which therefore starts at byte 4. The stored
    // frame's own header byte is skipped, as the ToC replaces it.
    EXPECT_EQ(Bytes(p.begin() + 4, p.begin() + 35), Bytes(in[0].begin() + 1, in[0].end()));
    EXPECT_EQ(span, 480u);
}

TEST_F(AmrPayload, TrailingNoDataLeftOut)
{
    android::sp<AmrPayloadEncap> be = new AmrBEPayloadEncap(false, pool);
    Bytes a = makeFrame(false, 7, rng), nd = {0x7C};
    uint32_t span = 0;
    // The caller says how many frames at the end are NO_DATA. With two left out, the result must
    // equal a packet of the first frame alone, including its cleared follow bit.
    EXPECT_EQ(encap(be.get(), {a, nd, nd}, 0, 2, nullptr, &span), rfcPackBE(false, 15, {a}));
    EXPECT_EQ(span, 160u);
    // Only NO_DATA: nothing is sent and the frames are released.
    MediaBufferVec v;
    v.push_back(makeBuffer(pool.get(), nd));
    MediaBufferWrapper *out = nullptr;
    // Called directly because encap() expects kAssemblyOk.
    EXPECT_EQ(be->enCapFrames(v, 1, &out), kAssemblyNoOutput);
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(v.isEmpty());
}

TEST_F(AmrPayload, MarkerRules)
{
    android::sp<AmrPayloadEncap> be = new AmrBEPayloadEncap(false, pool);
    Bytes f = makeFrame(false, 7, rng);
    // A packet is marked when it does not start where the last one ended. After 320 the next start
    // would be 480, so 640 is marked. 960 does follow 800, but the reset makes it count as a first
    // packet.
    const struct {
        int64_t ts;
        bool reset;
        bool marked;
    } rows[] = {{0, false, true}, {160, false, false}, {320, false, false}, {640, false, true},
                {800, false, false}, {960, true, true}, {1120, false, false}};
    for (auto &r : rows) {
        if (r.reset)
            be->reset();
        uint32_t flag = 0;
        encap(be.get(), {f}, r.ts, 0, &flag);
        EXPECT_EQ((flag & kMediaInfoMarker) != 0, r.marked) << r.ts;
    }
}

TEST_F(AmrPayload, DecapsulatorsGiveTheFramesBack)
{
    for (bool wb : {false, true}) {
        android::sp<AmrPayloadDecap> be = new AmrBEPayloadDecap(pool, wb);
        android::sp<AmrPayloadDecap> oa = new AmrOAPayloadDecap(pool, wb);
        // Ticks in 20 ms: 320 at 16 kHz for wideband and 160 at 8 kHz for narrowband.
        const unsigned spf = wb ? 320 : 160;
        for (unsigned n = 1; n <= 12; ++n) {
            std::vector<Bytes> in;
            for (unsigned k = 0; k < n; ++k)
                in.push_back(makeFrame(wb, k == 2 ? 15 : (k * 3 + n) % (wb ? 10 : 9), rng));
            for (int mode = 0; mode < 2; ++mode) {
                // Starts at a value other than the 3 in the packet, so a decapsulator that left it
                // unwritten would be noticed.
                uint8_t cmr = 15;
                Bytes p = mode == 0 ? rfcPackBE(wb, 3, in) : rfcPackOA(3, in);
                ASSERT_EQ(decap(mode == 0 ? be.get() : oa.get(), p, &cmr), kAssemblyOk);
                EXPECT_EQ(cmr, 3);
                ASSERT_EQ(frames.size(), n);
                for (unsigned k = 0; k < n; ++k) {
                    EXPECT_EQ(contents(frames[k]), in[k]) << wb << mode << n << k;
                    // Three narrowband frames get 1000, 1160 and 1320.
                    EXPECT_EQ(frames[k]->info().timestamp, int64_t(1000 + k * spf));
                    EXPECT_EQ(frames[k]->info().length, in[k].size());
                    EXPECT_EQ(frames[k]->info().span, spf);
                    EXPECT_EQ(frames[k]->info().seq, 77u);
                    // The packet's marker is passed on to its first frame only.
                    EXPECT_EQ((frames[k]->info().flag & kMediaInfoMarker) != 0, k == 0);
                }
            }
        }
    }
}

TEST_F(AmrPayload, InvalidFrameTypeKeepsEarlierFrames)
{
    android::sp<AmrPayloadDecap> be = new AmrBEPayloadDecap(pool, false);
    Bytes f = makeFrame(false, 7, rng);
    Bytes bad = makeFrame(false, 7, rng);
    bad[0] = uint8_t((12 << 3) | 4);
    // FT 12 has no bits, so the RFC packer writes only its ToC entry.
    Bytes p = rfcPackBE(false, 15, {f, bad});
    // Forty extra zero bytes make sure the data does not run out, so the error comes from the type
    // and not from a short payload.
    p.resize(p.size() + 40);
    uint8_t cmr = 0;
    EXPECT_EQ(decap(be.get(), p, &cmr), kAssemblyError);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(contents(frames[0]), f);
}

// Every ToC entry and every frame body must lie inside the payload.
TEST_F(AmrPayload, MalformedPayloadsRejected)
{
    std::mt19937 r(1);
    const Bytes f7 = makeFrame(false, 7, r), f2 = makeFrame(false, 2, r);
    Bytes be2 = rfcPackBE(false, 15, {f7, f2});
    Bytes oa2 = rfcPackOA(15, {f7, f2});
    Bytes oa1 = rfcPackOA(15, {f7});
    // After the 4 CMR bits, 12 bits remain: two ToC entries, both announcing another that is not
    // there.
    Bytes beOpen = {0xF0 | 0x0F, 0xFF};  // F bits set to the end
    Bytes oaOpen = {0xF0, 0xBC, 0xBC};    // the last ToC byte still has F set
    Bytes beMany, oaMany{0xF0};
    {
        // NO_DATA entries have no body, so the number of entries is the only thing wrong with
        // these payloads.
        std::vector<Bytes> nd(kAmrMaxTocEntries + 1, Bytes{0x7C});
        beMany = rfcPackBE(false, 15, nd);
        oaMany = rfcPackOA(15, nd);
    }
    const struct {
        const char *what;
        bool oa;
        Bytes payload;
        AssemblyStatus want;
        // Frames that came out before the error. In the short two-frame rows the first frame is
        // whole and is delivered: the bandwidth-efficient one needs 4 + 12 + 244 + 118 = 378 bits,
        // and cutting one of its 48 bytes leaves 376.
        size_t frames;
    } rows[] = {
        {"BE empty", false, {}, kAssemblyError, 0},
        {"OA empty", true, {}, kAssemblyError, 0},
        {"OA CMR only", true, {0xF0}, kAssemblyError, 0},
        {"BE ToC open", false, beOpen, kAssemblyError, 0},
        {"OA ToC open", true, oaOpen, kAssemblyError, 0},
        {"BE body short", false, Bytes(be2.begin(), be2.end() - 1), kAssemblyError, 1},
        {"OA body short", true, Bytes(oa2.begin(), oa2.end() - 1), kAssemblyError, 1},
        {"OA one frame short", true, Bytes(oa1.begin(), oa1.end() - 1), kAssemblyError, 0},
        {"OA one frame ToC only", true, {0xF0, 0x3C}, kAssemblyError, 0},
        {"OA one frame FT 12", true, {0xF0, 0x64, 1, 2, 3}, kAssemblyError, 0},
        {"BE too many entries", false, beMany, kAssemblyError, 0},
        {"OA too many entries", true, oaMany, kAssemblyError, 0},
        {"BE whole", false, be2, kAssemblyOk, 2},
        {"OA whole", true, oa2, kAssemblyOk, 2},
        {"OA one frame", true, oa1, kAssemblyOk, 1},
        {"OA one NO_DATA", true, {0xF0, 0x7C}, kAssemblyOk, 1},
    };
    android::sp<AmrPayloadDecap> be = new AmrBEPayloadDecap(pool, false);
    android::sp<AmrPayloadDecap> oa = new AmrOAPayloadDecap(pool, false);
    for (auto &row : rows) {
        uint8_t cmr = 0;
        EXPECT_EQ(decap(row.oa ? oa.get() : be.get(), row.payload, &cmr), row.want) << row.what;
        EXPECT_EQ(frames.size(), row.frames) << row.what;
    }
    // A single octet-aligned frame with extra bytes is cut to its type's size.
    Bytes padded = oa1;
    padded.push_back(0xAA);
    uint8_t cmr = 0;
    ASSERT_EQ(decap(oa.get(), padded, &cmr), kAssemblyOk);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(contents(frames[0]), f7);
    // 32 bytes, the header byte and a 31-byte body, without the added one.
    EXPECT_EQ(frames[0]->info().length, f7.size());
}

TEST_F(AmrPayload, NullArguments)
{
    android::sp<AmrPayloadDecap> be = new AmrBEPayloadDecap(pool, false);
    // A null packet gives an error status, and there is no buffer to hand back.
    EXPECT_EQ(be->DecapFrame(nullptr, frames, nullptr), kAssemblyError);
    MediaBufferWrapper *p = makeBuffer(pool.get(), {0xF0, 0x3C}, 12);
    EXPECT_EQ(be->DecapFrame(p, frames, nullptr), kAssemblyError);  // packet released
}

}  // namespace
