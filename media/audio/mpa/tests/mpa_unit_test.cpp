// MPEG audio decoder: entry points, header rules, side-information and
// reservoir errors, dequantisation edge values, packers (vector form
// against its reference) and the fixed-point helpers.
#include <math.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include <audcodec/mpadec.h>

#include "mpa/mpa_internal.h"
#include "mpa/mpa_kernels.h"
#include "mpa/mpa_pack.h"
#include "mpa/mpa_tables.h"

namespace {

// Must run before anything calls smp123_init in this process.
TEST(MpaAaFamily, CreateBeforeInitFailsAndAllocatesNothing)
{
    acodec_cdsc c{};
    int err = 0;
    EXPECT_EQ(smp123d_create(&c, &err), nullptr);
    EXPECT_EQ(err, ACODEC_ERR_NOT_INITED);
}

struct handle {
    smp123d *h = nullptr;
    explicit handle(int32_t w0 = 1, int32_t w1 = 0, int32_t w2 = 0)
    {
        smp123_init();
        acodec_cdsc c{};
        c.word[0] = w0;
        c.word[1] = w1;
        c.word[2] = w2;
        int err = -1;
        h = smp123d_create(&c, &err);
    }
    ~handle() { smp123d_delete(h); }
};

TEST(MpaFamily, CreateRefusesBadWords)
{
    smp123_init();
    struct {
        int32_t w[4];
        int err;
    } cases[] = {
        {{1, 0, 0, 1}, ACODEC_ERR_UNSUPPORTED},  // platform word
        {{1, 3, 0, 0}, ACODEC_ERR_UNSUPPORTED},  // channel count the packers cannot write
        {{1, 0, 3, 0}, ACODEC_ERR_UNSUPPORTED},  // 24-bit would be 8-bit samples reported as 24
        {{1, 0, 4, 0}, ACODEC_ERR_UNSUPPORTED},
        {{1, -1, 0, 0}, ACODEC_ERR_UNSUPPORTED},
    };
    for (auto &t : cases) {
        acodec_cdsc c{};
        memcpy(c.word, t.w, sizeof t.w);
        int err = 0;
        EXPECT_EQ(smp123d_create(&c, &err), nullptr);
        EXPECT_EQ(err, t.err);
    }
    smp123_deinit();
    handle ok;  // creation still works after deinit
    EXPECT_NE(ok.h, nullptr);
}

TEST(MpaFamily, HandleAndInputChecks)
{
    handle d;
    ASSERT_NE(d.h, nullptr);
    uint8_t frame[4] = {0xFF, 0xFB, 0x90, 0x64};
    acodec_bs bs{frame, 4, 4};
    acodec_pcm pcm{};
    acodec_stat st{};
    EXPECT_EQ(smp123d_decode(nullptr, &bs, &pcm, &st), ACODEC_ERR_HANDLE);
    uint32_t foreign[64] = {0x41414344u};
    EXPECT_EQ(smp123d_decode(reinterpret_cast<smp123d *>(foreign), &bs, &pcm, &st),
              ACODEC_ERR_HANDLE);
    EXPECT_EQ(smp123d_reset(nullptr), ACODEC_ERR_HANDLE);
    EXPECT_EQ(smp123d_reset(reinterpret_cast<smp123d *>(foreign)), ACODEC_ERR_HANDLE);
    smp123d_delete(nullptr);
    smp123d_delete(reinterpret_cast<smp123d *>(foreign));
    EXPECT_EQ(foreign[0], 0x41414344u);
    acodec_bs none{nullptr, 0, 10};
    EXPECT_EQ(smp123d_decode(d.h, &none, &pcm, &st), ACODEC_ERR_INPUT);
    acodec_bs empty{frame, 4, 0};
    EXPECT_EQ(smp123d_decode(d.h, &empty, &pcm, &st), ACODEC_ERR_INPUT);
    EXPECT_EQ(smp123d_reset(d.h), 0);
}

// header + zero bytes up to len: a valid frame that decodes to silence
std::vector<uint8_t> zero_frame(uint32_t hdr, int len)
{
    std::vector<uint8_t> f((size_t)len, 0);
    f[0] = (uint8_t)(hdr >> 24);
    f[1] = (uint8_t)(hdr >> 16);
    f[2] = (uint8_t)(hdr >> 8);
    f[3] = (uint8_t)hdr;
    return f;
}

struct decoded {
    int ret;
    acodec_stat st;
    acodec_pcm pcm;
};

decoded decode(smp123d *h, const std::vector<uint8_t> &f, std::vector<int16_t> *out = nullptr)
{
    static std::vector<int16_t> buf(4 * 1152);
    decoded r{};
    r.pcm.buf[0] = buf.data();
    r.pcm.buf[1] = buf.data() + 2304;
    r.pcm.buf[2] = buf.data() + 3456;
    acodec_bs bs{f.data(), (int32_t)f.size(), (int32_t)f.size()};
    r.ret = smp123d_decode(h, &bs, &r.pcm, &r.st);
    if (out && r.ret == 0 && r.st.frame_out)
        out->assign(buf.data(), buf.data() + r.pcm.samples[0]);
    return r;
}

TEST(MpaHeader, FrameLengths)
{
    struct {
        uint32_t hdr;
        int len, samples_per_ch, rate, channels;
    } cases[] = {
        {0xFFFB9064, 417, 1152, 44100, 2},  // MPEG-1 L3 128k 44.1k joint M/S
        {0xFFFB9264, 418, 1152, 44100, 2},  // padding
        {0xFFFF1400, 32, 384, 48000, 2},    // Layer I 32k 48k
        {0xFFFF1600, 36, 384, 48000, 2},    // with padding
        {0xFFF310C0, 26, 576, 22050, 1},    // MPEG-2 L3 8k 22.05k
        {0xFFE318C0, 72, 576, 8000, 1},     // MPEG-2.5 L3 8k 8k
        {0xFFFDA444, 576, 1152, 48000, 2},  // MPEG-1 L2 192k 48k joint
    };
    for (auto &t : cases) {
        handle d;
        decoded r = decode(d.h, zero_frame(t.hdr, t.len));
        EXPECT_EQ(r.ret, 0) << std::hex << t.hdr;
        EXPECT_EQ(r.st.consumed, t.len) << std::hex << t.hdr;
        EXPECT_EQ(r.st.frame_out, 1);
        EXPECT_EQ(r.pcm.samples[0], t.samples_per_ch * t.channels);
        EXPECT_EQ(r.st.u.a.rate, t.rate);
        EXPECT_EQ(r.st.u.a.channels, t.channels);
        // one byte short
        handle e;
        std::vector<uint8_t> f = zero_frame(t.hdr, t.len);
        f.pop_back();
        r = decode(e.h, f);
        EXPECT_EQ(r.ret, ACODEC_ERR_INPUT);
        EXPECT_EQ(r.st.consumed, 0);
    }
}

TEST(MpaHeader, RefusedHeaders)
{
    const uint32_t bad[] = {
        0xFFFBF064,  // bitrate index 15
        0xFFFB9C64,  // sampling-frequency index 3
        0xFFFB0064,  // free format
        0xFFEB9064,  // version code 1
        0xFFF99064,  // layer code 0
        0xFFE59064,  // MPEG-2.5 Layer II
        0x7FFB9064,  // sync
    };
    for (uint32_t h : bad) {
        handle d;
        decoded r = decode(d.h, zero_frame(h, 600));
        EXPECT_EQ(r.ret, ACODEC_ERR_INPUT) << std::hex << h;
        EXPECT_EQ(r.st.consumed, 0);
    }
}

TEST(MpaHeader, VersionAndLayerLock)
{
    handle d;
    EXPECT_EQ(decode(d.h, zero_frame(0xFFFB9064, 417)).ret, 0);
    decoded r = decode(d.h, zero_frame(0xFFF390C0, 300));  // MPEG-2 L3
    EXPECT_EQ(r.ret, ACODEC_ERR_INPUT);
    EXPECT_EQ(r.st.consumed, 417);  // the last accepted frame length
    r = decode(d.h, zero_frame(0xFFFDA444, 576));  // Layer II
    EXPECT_EQ(r.ret, ACODEC_ERR_INPUT);
    EXPECT_EQ(smp123d_reset(d.h), 0);  // reset keeps the lock
    EXPECT_EQ(decode(d.h, zero_frame(0xFFF390C0, 300)).ret, ACODEC_ERR_INPUT);
    handle fresh;
    EXPECT_EQ(decode(fresh.h, zero_frame(0xFFF390C0, 300)).ret, 0);
}

// MPEG-1 Layer III mono frame (0xFFFB90C4: 128k 44.1k) with side
// information bits written from a list of (value, bits).
std::vector<uint8_t> l3_mono_frame(std::initializer_list<std::pair<uint32_t, int>> fields)
{
    std::vector<uint8_t> f = zero_frame(0xFFFB90C4, 417);
    int pos = 32;
    for (auto &fl : fields)
        for (int i = fl.second - 1; i >= 0; i--, pos++)
            if ((fl.first >> i) & 1)
                f[(size_t)pos / 8] |= (uint8_t)(0x80 >> (pos % 8));
    return f;
}

TEST(MpaSideInfo, InvalidSideInformationGivesMinus10)
{
    // main_data_begin, private, scfsi, then granule 0: part2_3_length,
    // big_values, global_gain, scalefac_compress, window_switching
    handle d;
    auto big = l3_mono_frame({{0, 9}, {0, 5}, {0, 4}, {100, 12}, {289, 9}, {150, 8}, {0, 4}, {0, 1}});
    decoded r = decode(d.h, big);
    EXPECT_EQ(r.ret, SMP123_ERR_SIDE_INFO);
    EXPECT_EQ(r.st.consumed, 0);
    // window switching with block_type 0
    auto ws = l3_mono_frame({{0, 9}, {0, 5}, {0, 4}, {100, 12}, {10, 9}, {150, 8}, {0, 4}, {1, 1}, {0, 2}});
    EXPECT_EQ(decode(d.h, ws).ret, SMP123_ERR_SIDE_INFO);
    // the handle goes on decoding
    EXPECT_EQ(decode(d.h, zero_frame(0xFFFB90C4, 417)).ret, 0);
}

TEST(MpaReservoir, FramesReferringBeforeTheStartGiveNoPcm)
{
    handle d;
    // main_data_begin 300 with nothing held
    auto f = l3_mono_frame({{300, 9}, {0, 5}, {0, 4}, {800, 12}});
    decoded r = decode(d.h, f);
    EXPECT_EQ(r.ret, 0);
    EXPECT_EQ(r.st.frame_out, 0);
    EXPECT_EQ(r.st.consumed, 417);
    EXPECT_EQ(r.st.frame_no, 0);
    // main_data_begin 511 (the most) refers into the zero padding: no PCM
    f = l3_mono_frame({{511, 9}, {0, 5}, {0, 4}, {800, 12}});
    r = decode(d.h, f);
    EXPECT_EQ(r.ret, 0);
    EXPECT_EQ(r.st.frame_out, 0);
    EXPECT_EQ(r.st.frame_no, 1);
    // main data longer than all that is held and appended: incomplete
    f = l3_mono_frame({{0, 9}, {0, 5}, {0, 4}, {4095, 12}, {0, 9}, {0, 8}, {0, 4}, {0, 1},
                       {0, 15}, {0, 4}, {0, 3}, {0, 1}, {0, 1}, {0, 1}, {4095, 12}});
    r = decode(d.h, f);
    EXPECT_EQ(r.ret, 0);
    EXPECT_EQ(r.st.frame_out, 0);
    // the first frame with main_data_begin 0 decodes
    r = decode(d.h, zero_frame(0xFFFB90C4, 417));
    EXPECT_EQ(r.ret, 0);
    EXPECT_EQ(r.st.frame_out, 1);
    EXPECT_EQ(r.st.frame_no, 3);
}

TEST(MpaLayer1, DequantisationOfTheSmallestQuantiser)
{
    handle d;
    smp123d *h = d.h;
    ASSERT_EQ(mpa::smp123d_vld_fh(h, zero_frame(0xFFFF14C0, 32).data()), 0);  // Layer I mono
    // allocation 1 for subband 0, scalefactor 0, all 12 codes 0
    uint8_t data[64] = {0x10};
    mpa::bits b{data, 0, 8 * 28};
    ASSERT_EQ(mpa::smp123d_l1_main(h, b), 0);
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(h->wk->area[0][0][i], -178956971);
    EXPECT_EQ(h->wk->area[0][0][18], 0);
}

TEST(MpaLayer2, GroupedCodes)
{
    uint8_t data[8] = {};
    // 3 levels: 26 in 5 bits -> digits 2, 2, 2; 9 levels: 728 in 10 bits
    // 26 in bits 0..4, 728 in bits 5..14
    const uint32_t w = (26u << 27) | (728u << 17);
    data[0] = (uint8_t)(w >> 24);
    data[1] = (uint8_t)(w >> 16);
    mpa::bits b{data, 0, 64};
    int32_t v[3];
    mpa::smp123d_l2_grouped(v, b, 17);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[1], 1);
    EXPECT_EQ(v[2], 1);
    b.pos = 5;
    mpa::smp123d_l2_grouped(v, b, 19);
    EXPECT_EQ(v[0], 4);
    EXPECT_EQ(v[1], 4);
    EXPECT_EQ(v[2], 4);
    EXPECT_EQ(b.pos, 15u);
}

TEST(MpaLayer2, AllocationTablesAreComplete)
{
    for (const mpa::l2_alloc &t : mpa::tbl_l2_alloc)
        for (int sb = 0; sb < t.sblimit; sb++) {
            ASSERT_NE(t.cls[sb], nullptr) << sb;
            ASSERT_GE(t.nbal[sb], 2);
        }
    EXPECT_EQ(mpa::tbl_dq[0], 1431655765);
    EXPECT_EQ(mpa::tbl_dq[3], 613566757);
    EXPECT_EQ(mpa::tbl_dq[45], 1431655765);
    EXPECT_EQ(mpa::tbl_dq[48], 858993459);
    EXPECT_EQ(mpa::tbl_dq[51], 477218588);
}

TEST(MpaLayer3, RequantisationEdgeValues)
{
    // v = 1024: interpolation with k = 128 gives 16 * P43[128] (t = 56: no shift)
    const int32_t f0 = mpa::tbl_requant_frac[0];
    EXPECT_EQ(mpa::smp123d_requant(1024, 56, f0),
              2 * (int32_t)(((int64_t)(16 * mpa::tbl_p43[128]) * f0) >> 32));
    EXPECT_NEAR(16.0 * mpa::tbl_p43[128], mpa::tbl_p43[1024], 16.0);
    // global_gain 210, scalefactor 0, v = 1: 1.0 in Q27 (t = 0), less the
    // two units that the Q31 factor 2^31 - 1 costs
    EXPECT_NEAR(mpa::smp123d_requant(1, 0, mpa::tbl_requant_frac[0]), 1 << 27, 2);
    EXPECT_NEAR(mpa::smp123d_requant1(0, mpa::tbl_requant_frac[0]), 1 << 27, 2);
    // each step of 4 halves it
    for (int t = 4; t <= 40; t += 4) {
        EXPECT_NEAR(mpa::smp123d_requant(1, t, mpa::tbl_requant_frac[0]), (1 << 27) >> (t / 4), 2);
        EXPECT_NEAR(mpa::smp123d_requant1(t, mpa::tbl_requant_frac[0]), (1 << 27) >> (t / 4), 2);
    }
    // the largest escape value does not read past the 4/3-power table
    EXPECT_GT(mpa::smp123d_requant(8206, 400, mpa::tbl_requant_frac[0]), -1);
    EXPECT_EQ(mpa::smp123d_requant(8206, -200, mpa::tbl_requant_frac[0]), INT32_MAX - 1);
}

TEST(MpaLayer3, ShortRequantisationMatchesTheGeneralOne)
{
    for (int t = 40; t < 184; t++) {  // shifts -4..31
        const int sh = (t >> 2) - 14;
        ASSERT_TRUE(sh >= -4 && sh <= 31);
        const int32_t frac = mpa::tbl_requant_frac[t & 3];
        for (int v = 0; v < 1024; v++)
            ASSERT_EQ(mpa::smp123d_requant_small(v, sh < 0 ? -sh : 0, sh > 0 ? sh : 0, frac),
                      v ? mpa::smp123d_requant(v, t, frac) : 0)
                << "v " << v << " t " << t;
    }
}

TEST(MpaSynth, SilenceGivesZeroOnceTheRingIsFlushed)
{
    std::vector<int32_t> area(576);
    mpa::synth_state *s = new mpa::synth_state{};
    std::mt19937 rng(5);
    for (int i = 0; i < 18; i++)
        area[i + 18 * (rng() % 32)] = (int32_t)(rng() % (1 << 27)) - (1 << 26);
    mpa::smp123d_sf_run(s, 0, area.data(), 18);
    std::fill(area.begin(), area.end(), 0);
    mpa::smp123d_sf_run(s, 0, area.data(), 16);
    std::fill(area.begin(), area.end(), 0);
    mpa::smp123d_sf_run(s, 0, area.data(), 2);
    for (int v : area)
        EXPECT_EQ(v, 0);
    delete s;
}

// The per-granule magnitude check (small inputs skip clip and saturation)
// gives the same PCM and state as the per-slot checked path, on either side
// of its bound (2^28).
TEST(MpaSynth, GranuleCheckKeepsTheSlotResults)
{
    std::mt19937 rng(13);
    const int32_t lims[] = {1 << 24, (1 << 28) - 1, 1 << 28, INT32_MAX};
    auto *a = new mpa::synth_state{};
    auto *b = new mpa::synth_state{};
    for (int iter = 0; iter < 40; iter++) {
        const int32_t lim = lims[iter % 4];
        const int slots = iter % 3 == 0 ? 12 : 18;
        std::vector<int32_t> area(576);
        for (auto &v : area) {
            const uint32_t r = rng();
            v = (r & 7) == 0 ? ((r & 8) ? lim : -lim)
                             : (int32_t)((int64_t)(rng() % (2ull * (uint32_t)lim + 1)) - lim);
        }
        std::vector<int32_t> area2 = area;
        mpa::smp123d_sf_run(a, 1, area.data(), slots);
        for (int i = 0; i < slots; i++)
            mpa::smp123d_sf_slot(b, 1, area2.data(), i);
        ASSERT_EQ(area, area2) << "iter " << iter;
        ASSERT_EQ(memcmp(a, b, sizeof *a), 0) << "iter " << iter;
    }
    delete a;
    delete b;
}

// The matrixing against the DCT in double precision around the input level
// where it leaves saturating arithmetic (2.0 in Q27 subband samples); far
// beyond it only that nothing overflows (UBSan).
TEST(MpaSynth, MatrixingMatchesTheDct)
{
    std::mt19937 rng(9);
    const int32_t lims[] = {1 << 20, (1 << 28) - 8, 1 << 28, (1 << 28) + 8, INT32_MAX};
    std::vector<int32_t> area(576);
    for (int iter = 0; iter < 3000; iter++) {
        const int32_t lim = lims[iter % 5];
        for (int k = 0; k < 32; k++) {
            const uint32_t r = rng();
            area[18 * k] = iter % 3 == 0 ? ((r & 1) ? lim : -lim)
                                         : (int32_t)((int64_t)(rng() % (2ull * (uint32_t)lim + 1)) - lim);
        }
        int32_t x[32];
        mpa::smp123d_sf_dct64(area.data(), x);
        for (int m = 0; m < 32; m++) {
            double e = 0;
            for (int k = 0; k < 32; k++) {
                const int32_t v = area[18 * k] > (1 << 30) - 1 ? (1 << 30) - 1
                                  : area[18 * k] < -(1 << 30) + 1 ? -(1 << 30) + 1 : area[18 * k];
                e += (v >> 3) * cos(m * (2 * k + 1) * M_PI / 64);
            }
            // beyond 8.0 outputs are clipped, and far beyond 2.0 intermediates saturate
            if (lim != INT32_MAX && fabs(e) < (1 << 27) - 64) {
                ASSERT_NEAR(x[m], e, 48) << "iter " << iter << " m " << m;
            }
        }
    }
}

TEST(MpaPack, RoundingAndSaturation)
{
    std::vector<int32_t> area(2 * 1152, 0);
    area[0] = INT32_MAX - 32767;  // 2^31 - 2^15
    area[18] = INT32_MIN;
    area[1] = 0x7FFF7FFF;
    int16_t out[2 * 1152] = {};
    void *bufs[8] = {out};
    smp123d_tbl_fn_mux_pck[0](area.data(), 1, 16, bufs);  // MPEG-2 L3 mono
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[1], -32768);
    EXPECT_EQ(out[32], 32767);
    EXPECT_EQ(smp123_round_off(INT32_MAX), INT32_MAX);
    EXPECT_EQ(smp123_round_off(-32768), 0);
}

TEST(MpaPack, VectorStereoPackerMatchesReference)
{
    std::mt19937 rng(11);
    for (int iter = 0; iter < 200; iter++) {
        std::vector<int32_t> area(2 * 1152);
        for (auto &v : area) {
            const uint32_t r = rng();
            v = (r & 7) == 0 ? ((r & 8) ? INT32_MAX : INT32_MIN) : (int32_t)rng();
        }
        const int16_t guard = 0x5A5A;
        std::vector<int16_t> a(2 * 1152 + 16, guard), b(2 * 1152 + 16, guard);
        void *ba[8] = {a.data() + 8};
        void *bb[8] = {b.data() + 8};
        mpa::mux_l3_2ch_pck_ref(area.data(), 2, 16, ba);
        mpa::mux_l3_2ch_pck_neon(area.data(), 2, 16, bb);
        ASSERT_EQ(a, b);
        for (int g = 0; g < 8; g++) {
            ASSERT_EQ(b[g], guard);
            ASSERT_EQ(b[b.size() - 1 - g], guard);
        }
#if defined(__SSE2__)
        std::fill(b.begin(), b.end(), guard);
        mpa::mux_l3_2ch_pck_sse2(area.data(), 2, 16, bb);
        ASSERT_EQ(a, b);
#endif
        // the other output formats take the reference path
        std::vector<int8_t> c(1152 + 16, 0x5A), e(1152 + 16, 0x5A);
        void *bc[8] = {c.data() + 8};
        void *be[8] = {e.data() + 8};
        mpa::mux_l3_2ch_pck_ref(area.data(), 1, 8, bc);
        mpa::mux_l3_2ch_pck_neon(area.data(), 1, 8, be);
        ASSERT_EQ(c, e);
    }
}

TEST(MpaFixed, Helpers)
{
    EXPECT_EQ(smp123_mul(INT32_MIN, INT32_MIN), 0x3FFFFFFF);
    EXPECT_EQ(smp123_mul(1 << 30, 1 << 30), 1 << 28);
    EXPECT_EQ(smp123_muldd_m(1 << 30, 1 << 30), 1 << 29);
    EXPECT_EQ(smp123_mulddsl_m(1 << 30, 1 << 30, 1), 1 << 30);
    EXPECT_EQ(smp123_muldd(1 << 30, -(1 << 30)), -(1 << 29));
    EXPECT_EQ(smp123_mulddsr(1 << 30, 1 << 30, 1), 1 << 28);
    EXPECT_EQ(smp123_mulddsr1(INT32_MIN, INT32_MIN), 0x3FFFFFFF);
    uint32_t lo = 0;
    EXPECT_EQ(smp123_muldd64(3, -1, &lo), -1);
    EXPECT_EQ(lo, 0xFFFFFFFDu);
    lo = 5;
    EXPECT_EQ(smp123_mladd64(0, 1, -1, &lo), 0);
    EXPECT_EQ(lo, 4u);
    EXPECT_EQ(smp123_sadd(INT32_MAX, 1), INT32_MAX);
    EXPECT_EQ(smp123_sadd(INT32_MIN, -1), INT32_MIN);
    EXPECT_EQ(smp123_clz(0), 32);
    EXPECT_EQ(smp123_clz(1), 31);
    EXPECT_EQ(smp123_cls(0), 31);
    EXPECT_EQ(smp123_cls(-1), 31);
    EXPECT_EQ(smp123_cls(1 << 29), 1);
    EXPECT_EQ(smp123_mul_us(0x80000000u, 1 << 20), 1 << 20);
    int8_t e = 0;
    // 1/x = result * 2^exp: 0.375 -> (2/3) * 4; 0.25 -> 1.0 (saturated) * 4
    int32_t r = smp123_div(3 << 28, &e);
    EXPECT_EQ(e, 2);
    EXPECT_NEAR(r, 1431655765, 2);
    r = smp123_div(-(1 << 29), &e);
    EXPECT_EQ(e, 2);
    EXPECT_EQ(r, -INT32_MAX);
    EXPECT_NEAR(smp123_loge(1 << 30), -1488522236, 64);  // ln 0.5 in Q31
    int8_t ex = 1;
    const int32_t l = smp123_log_approx(1 << 30, &ex);  // ln(0.5 * 2) = 0
    EXPECT_NEAR((double)l * (1 << ex), 0.0, 64.0);
}

}  // namespace

namespace {

TEST(MpaKernels, VectorKernelsMatchReferences)
{
    std::mt19937 rng(7);
    auto bounded = [&](int32_t lim) {
        const uint32_t r = rng();
        if ((r & 15) == 0)
            return (r & 16) ? lim : -lim;
        return (int32_t)((int64_t)(rng() % (2ull * (uint32_t)lim + 1)) - lim);
    };
    for (int iter = 0; iter < 300; iter++) {
        // windowing: values within 2^27, taps the real window or random Q30
        std::vector<int32_t> v(32 * 32);
        for (auto &x : v)
            x = bounded(1 << 27);
        std::vector<int32_t> d(512);
        for (int i = 0; i < 512; i++)
            d[i] = iter & 1 ? mpa::smp123d_tbl_sf_window[i] : bounded(INT32_MAX);
        const int pos = iter % 16;
        const int32_t guard = 0x5A5A5A5A;
        std::vector<int32_t> a(18 * 32 + 8, guard), b(18 * 32 + 8, guard);
        auto rows = reinterpret_cast<const int32_t(*)[32]>(v.data());
        mpa::smp123d_sf_wndowing_ref(rows, pos, d.data(), a.data() + 4);
        mpa::smp123d_sf_wndowing_neon(rows, pos, d.data(), b.data() + 4);
        ASSERT_EQ(a, b);
        for (int g = 0; g < 4; g++)
            ASSERT_EQ(b[g], guard);

        // the double-precision form (a ring of 16 stored once, rows 17..31
        // mirroring rows 15..1 with the sign by slot parity): the real
        // window with any 32-bit values (extremes included), or random Q16
        // taps below 2^17 with values within 2^27 (where the reference's
        // sums stay in 64 bits)
        std::vector<double> ring(32 * 16, 1e300);  // rows 17..31 must not be read
        for (int j = 0; j <= 16; j++)
            for (int r = 0; r < 16; r++) {
                int32_t x;
                if (iter & 1)
                    x = (rng() & 7) == 0 ? ((rng() & 1) ? INT32_MAX : INT32_MIN + 1) : (int32_t)(rng() | 1);
                else
                    x = bounded(1 << 27);
                v[32 * j + r] = v[32 * j + r + 16] = x;
                ring[16 * j + r] = x;
                if (j != 0 && j != 16) {
                    const int32_t mx = (r - pos) % 2 == 0 ? -x : x;
                    v[32 * (32 - j) + r] = v[32 * (32 - j) + r + 16] = mx;
                }
            }
        std::vector<double> df(1024);
        for (int j = 0; j < 32; j++)
            for (int n = 0; n < 16; n++) {
                const int32_t t = iter & 1 ? mpa::smp123d_tbl_sf_window[16 * j + n] >> 14 : bounded((1 << 17) - 1);
                d[16 * j + n] = t * (1 << 14);
                for (int k = n; k < 32; k += 16)
                    df[32 * j + k] = j > 16 && k % 2 == 0 ? -t : t;
            }
        if (iter & 1) {
            ASSERT_EQ(df, std::vector<double>(mpa::smp123d_tbl_sf_window_f64, mpa::smp123d_tbl_sf_window_f64 + 1024));
        }
        std::fill(a.begin(), a.end(), guard);
        std::fill(b.begin(), b.end(), guard);
        mpa::smp123d_sf_wndowing_ref(rows, pos, d.data(), a.data() + 4);
        mpa::smp123d_sf_wndowing_f64(reinterpret_cast<const double(*)[16]>(ring.data()), pos, df.data(),
                                     b.data() + 4);
        ASSERT_EQ(a, b);
    }
}

TEST(MpaKernels, RingStoresMatchReference)
{
    std::mt19937 rng(19);
    for (int iter = 0; iter < 200; iter++) {
        int32_t x[32];
        for (auto &v : x) {
            const uint32_t r = rng();
            v = (r & 7) == 0 ? ((r & 8) ? INT32_MAX : INT32_MIN) : (int32_t)rng() >> (iter % 8);
        }
        const int pos = iter % 16;
        std::vector<double> a(2 * 32 * 16, 1e300), b = a;  // all other entries stay
        auto ring = [](std::vector<double> &v, int k) { return reinterpret_cast<double(*)[16]>(v.data() + 512 * k); };
        mpa::smp123d_sf_put_f64_ref(ring(a, 0), ring(a, 1), pos, x);
        mpa::smp123d_sf_put_f64(ring(b, 0), ring(b, 1), pos, x);
        ASSERT_EQ(a, b) << "iter " << iter;
    }
}

TEST(MpaKernels, MagnitudeBoundMatchesReference)
{
    std::mt19937 rng(17);
    std::vector<int32_t> v(600);
    for (int iter = 0; iter < 500; iter++) {
        const int sh = iter % 32;
        for (auto &x : v) {
            const uint32_t r = rng();
            x = (r & 63) == 0 ? INT32_MIN : (int32_t)rng() >> sh;
        }
        const int off = iter % 5, n = (int)(rng() % 590);
        const uint32_t want = mpa::smp123d_mag_bound_ref(v.data() + off, n);
        ASSERT_EQ(mpa::smp123d_mag_bound(v.data() + off, n), want) << "iter " << iter;
        ASSERT_EQ(mpa::smp123d_mag_bound_neon(v.data() + off, n), want) << "iter " << iter;
        uint32_t mx = 0;
        for (int k = 0; k < n; k++)
            mx = std::max(mx, v[off + k] < 0 ? 0u - (uint32_t)v[off + k] : (uint32_t)v[off + k]);
        ASSERT_GE(want, mx);
    }
}

// The fast IMDCT core against the transform in double precision: within a
// few LSB for inputs up to 2^27 (the decoder's range), and no overflow for
// any 32-bit input (inputs beyond 2^27 lose their low bits).
TEST(MpaKernels, FastImdctMatchesTheTransform)
{
    std::mt19937 rng(11);
    const int32_t lims[] = {1 << 12, 1 << 20, (1 << 27) - 1, 1 << 27, INT32_MAX};
    for (int iter = 0; iter < 4000; iter++) {
        const int32_t lim = lims[iter % 5];
        int32_t x[18];
        for (int k = 0; k < 18; k++) {
            const uint32_t r = rng();
            if (iter % 7 == 0)  // extremes with random signs
                x[k] = (r & 1) ? lim : (lim == INT32_MAX ? INT32_MIN : -lim);
            else
                x[k] = (int32_t)((int64_t)(rng() % (2ull * (uint32_t)lim + 1)) - lim);
        }
        int32_t y[18 + 2];
        y[0] = y[19] = 0x5A5A5A5A;
        mpa::smp123d_imdct36_core(x, y + 1);
        ASSERT_EQ(y[0], 0x5A5A5A5A);
        ASSERT_EQ(y[19], 0x5A5A5A5A);
        for (int r = 0; r < 18; r++) {
            const int j = r < 9 ? r : r + 9;
            double e = 0;
            for (int k = 0; k < 18; k++)
                e += x[k] * cos(M_PI / 72 * (2 * j + 19) * (2 * k + 1));
            e = e > INT32_MAX ? INT32_MAX : e < -INT32_MAX ? -INT32_MAX : e;
            const double tol = lim <= (1 << 27) ? 16 : 400;
            ASSERT_NEAR(y[1 + r], e, tol) << "iter " << iter << " row " << r;
        }
    }
}

}  // namespace

namespace {

// The fast 12-point IMDCT gives the reference's values for any input
// (extremes, saturating sums) and the 32-bit form for inputs below 2^27.
TEST(MpaKernels, FastShortImdctMatchesReference)
{
    std::mt19937 rng(23);
    const int32_t lims[] = {1 << 10, (1 << 27) - 1, 1 << 29, INT32_MAX};
    const int32_t guard = 0x5A5A5A5A;
    for (int iter = 0; iter < 20000; iter++) {
        const int32_t lim = lims[iter % 4];
        int32_t x[18];
        for (auto &v : x) {
            const uint32_t r = rng();
            if (iter % 5 == 0)
                v = (r & 1) ? lim : (lim == INT32_MAX ? INT32_MIN : -lim);
            else
                v = (int32_t)((int64_t)(rng() % (2ull * (uint32_t)lim + 1)) - lim);
        }
        int32_t a[38], b[38], c[38];
        for (int i = 0; i < 38; i++)
            a[i] = b[i] = c[i] = guard;
        mpa::smp123d_imdct12_ref(x, a + 1);
        mpa::smp123d_imdct12(x, b + 1);
        ASSERT_TRUE(std::equal(a, a + 38, b)) << "iter " << iter;
        if (lim < (1 << 27)) {
            mpa::smp123d_imdct12_small(x, c + 1);
            ASSERT_TRUE(std::equal(a, a + 38, c)) << "iter " << iter;
        }
    }
}

}  // namespace

namespace {

// The four-slot matrixing (NEON; SIMDe on x86) gives the scalar values
// lane by lane: random values of every size, extremes, the small form for
// inputs below 2^28; nothing outside the 32 x 4 outputs is written.
TEST(MpaKernels, VectorMatrixingMatchesReference)
{
    std::mt19937 rng(29);
    const int32_t lims[] = {1 << 12, (1 << 28) - 1, 1 << 28, (1 << 30) + 5, INT32_MAX};
    const int32_t guard = 0x5A5A5A5A;
    std::vector<int32_t> area(576);
    for (int iter = 0; iter < 600; iter++) {
        const int32_t lim = lims[iter % 5];
        for (auto &v : area) {
            const uint32_t r = rng();
            if (iter % 3 == 0 && (r & 3) == 0)
                v = (r & 4) ? lim : (lim == INT32_MAX ? INT32_MIN : -lim);
            else
                v = (int32_t)((int64_t)(rng() % (2ull * (uint32_t)lim + 1)) - lim);
        }
        const int slot = iter % 15;
        int32_t a[34][4], b[34][4];
        for (int m = 0; m < 34; m++)
            for (int i = 0; i < 4; i++)
                a[m][i] = b[m][i] = guard;
        mpa::smp123d_sf_dct64x4_ref(area.data() + slot, reinterpret_cast<int32_t(*)[4]>(a[1]));
        mpa::smp123d_sf_dct64x4_neon(area.data() + slot, reinterpret_cast<int32_t(*)[4]>(b[1]), false);
        ASSERT_EQ(0, memcmp(a, b, sizeof a)) << "iter " << iter;
        if (lim < (1 << 28)) {
            memset(b[1], 0, 32 * sizeof b[0]);
            mpa::smp123d_sf_dct64x4_neon(area.data() + slot, reinterpret_cast<int32_t(*)[4]>(b[1]), true);
            ASSERT_EQ(0, memcmp(a, b, sizeof a)) << "iter " << iter;
#if defined(__SSE2__)
            int32_t c[6][32];
            for (auto &row : c)
                for (auto &v : row)
                    v = guard;
            mpa::smp123d_sf_dct64x4_sse2(area.data() + slot, c + 1);
            for (int i = 0; i < 32; i++) {
                ASSERT_EQ(c[0][i], guard);
                ASSERT_EQ(c[5][i], guard);
            }
            for (int m = 0; m < 32; m++)
                for (int i = 0; i < 4; i++)
                    ASSERT_EQ(std::clamp(c[1 + i][m], -(1 << 27), 1 << 27), a[1 + m][i]) << "iter " << iter;
#endif
        }
    }
}

// The four-subband IMDCT core (NEON; SIMDe on x86) against the scalar core
// over inputs below 2^27 (the decoder's bound for it), extremes included.
TEST(MpaKernels, VectorImdctCoreMatchesReference)
{
    std::mt19937 rng(31);
    const int32_t lims[] = {1 << 8, 1 << 20, (1 << 27) - 1};
    const int32_t guard = 0x5A5A5A5A;
    for (int iter = 0; iter < 3000; iter++) {
        const int32_t lim = lims[iter % 3];
        int32_t x[72];
        for (auto &v : x) {
            const uint32_t r = rng();
            if (iter % 4 == 0 && (r & 1))
                v = (r & 2) ? lim : -lim;
            else
                v = (int32_t)((int64_t)(rng() % (2ull * (uint32_t)lim + 1)) - lim);
        }
        int32_t a[20][4], b[20][4];
        for (int r = 0; r < 20; r++)
            for (int l = 0; l < 4; l++)
                a[r][l] = b[r][l] = guard;
        mpa::smp123d_imdct36_core_x4_ref(x, reinterpret_cast<int32_t(*)[4]>(a[1]));
        mpa::smp123d_imdct36_core_x4_neon(x, reinterpret_cast<int32_t(*)[4]>(b[1]));
        ASSERT_EQ(0, memcmp(a, b, sizeof a)) << "iter " << iter;
#if defined(__SSE2__)
        memset(b[1], 0, 18 * sizeof b[0]);
        mpa::smp123d_imdct36_core_x4_sse2(x, reinterpret_cast<int32_t(*)[4]>(b[1]));
        ASSERT_EQ(0, memcmp(a, b, sizeof a)) << "iter " << iter;
#endif
    }
}

}  // namespace
