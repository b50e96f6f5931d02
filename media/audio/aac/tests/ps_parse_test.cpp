// Parametric stereo: ps_data() parsing, parameter decoding and border
// fix-up on hand-made payloads, and the synthesis with neutral parameters.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <random>
#include <vector>

#include "saacd_ps.h"
#include "saacd_ps_tables.h"
#include "saacd_sbr.h"

namespace {

using saacd::saacd_ps_frame;
using saacd::saacd_ps_state;

struct writer {
    std::vector<uint8_t> d;
    uint32_t n = 0;
    void put(uint32_t v, int bits)
    {
        for (int i = bits - 1; i >= 0; i--, n++) {
            if ((n & 7) == 0)
                d.push_back(0);
            if ((v >> i) & 1)
                d.back() |= uint8_t(0x80 >> (n & 7));
        }
    }
    void code(int book, int v)
    {
        const saacd::ps_book &b = saacd::ps_books[book];
        put(b.codes[v + b.offset], b.bits[v + b.offset]);
    }
};

struct ps_fixture : ::testing::Test {
    saacd_ps_state st{};
    saacd_ps_frame f{};
    void SetUp() override { saacd::saacd_ps_reset(&st); }
    int parse(writer &w, int extra_bits = 0)
    {
        for (int i = 0; i < 4; i++)
            w.d.push_back(0);
        saacd::sbr_bits b{w.d.data(), 0, w.n + uint32_t(extra_bits)};
        return saacd::saacd_ps_data(int(w.n) + extra_bits, &b, &st, &f);
    }
};

// header: iid on with mode, icc on with mode (or off), ext
void header(writer &w, int iid, int icc, int ext)
{
    w.put(1, 1);
    w.put(iid >= 0, 1);
    if (iid >= 0)
        w.put(uint32_t(iid), 3);
    w.put(icc >= 0, 1);
    if (icc >= 0)
        w.put(uint32_t(icc), 3);
    w.put(uint32_t(ext), 1);
}

TEST_F(ps_fixture, ReservedModeHoldsThePreviousParameters)
{
    for (int b = 0; b < 34; b++)
        st.last_iid[b] = int8_t(b % 5 - 2);
    st.enable_iid = 1;  // as from an earlier header
    writer w;
    header(w, 7, -1, 0);
    w.put(1, 1);   // frame class 1
    w.put(0, 2);   // one envelope
    w.put(19, 5);  // border 20
    w.put(0x2A5, 10);  // data that must not be read
    EXPECT_EQ(parse(w), 1 + 1 + 3 + 1 + 1 + 1 + 2 + 5);
    EXPECT_EQ(f.valid, 0);
    saacd::saacd_ps_decode(&st, &f);
    EXPECT_EQ(f.num_env, 1);
    EXPECT_EQ(f.border[1], 32);
    for (int b = 0; b < 20; b++)
        EXPECT_EQ(f.iid[0][b], int8_t(b % 5 - 2));
}

TEST_F(ps_fixture, ShortLastBorderAppendsAnEnvelope)
{
    writer w;
    header(w, 1, 1, 0);
    w.put(1, 1);
    w.put(0, 2);
    w.put(19, 5);  // border 20
    w.put(0, 1);   // IID frequency-differential: 3, then 0 deltas
    w.code(2, 3);
    for (int b = 1; b < 20; b++)
        w.code(2, 0);
    w.put(0, 1);
    for (int b = 0; b < 20; b++)
        w.code(4, b == 0 ? 5 : 0);
    EXPECT_EQ(parse(w), int(w.n) - 0);
    ASSERT_EQ(f.valid, 1);
    saacd::saacd_ps_decode(&st, &f);
    ASSERT_EQ(f.num_env, 2);
    EXPECT_EQ(f.border[0], 0);
    EXPECT_EQ(f.border[1], 20);
    EXPECT_EQ(f.border[2], 32);
    for (int b = 0; b < 20; b++) {
        EXPECT_EQ(f.iid[0][b], 3);
        EXPECT_EQ(f.iid[1][b], 3);
        EXPECT_EQ(f.icc[1][b], 5);
    }
    EXPECT_EQ(st.band34, 0);
}

TEST_F(ps_fixture, InnerBordersAreMadeRising)
{
    writer w;
    header(w, -1, -1, 0);
    w.put(1, 1);
    w.put(2, 2);   // three envelopes
    w.put(4, 5);   // 5
    w.put(4, 5);   // 5 again
    w.put(31, 5);  // 32
    parse(w);
    ASSERT_EQ(f.valid, 1);
    saacd::saacd_ps_decode(&st, &f);
    ASSERT_EQ(f.num_env, 3);
    EXPECT_EQ(f.border[1], 5);
    EXPECT_EQ(f.border[2], 6);
    EXPECT_EQ(f.border[3], 32);
}

TEST_F(ps_fixture, TimeDifferentialTenBandsReadsEverySecondValue)
{
    for (int b = 0; b < 20; b++)
        st.last_iid[b] = int8_t(b < 10 ? b % 4 : -(b % 3));
    writer w;
    header(w, 0, -1, 0);
    w.put(0, 1);
    w.put(1, 2);  // one envelope
    w.put(1, 1);  // time-differential
    for (int b = 0; b < 10; b++)
        w.code(3, 1);
    parse(w);
    ASSERT_EQ(f.valid, 1);
    saacd::saacd_ps_decode(&st, &f);
    for (int b = 0; b < 10; b++) {
        const int want = (b < 5 ? (2 * b) % 4 : -((2 * b) % 3)) + 1;
        EXPECT_EQ(f.iid[0][2 * b], want) << b;
        EXPECT_EQ(f.iid[0][2 * b + 1], want) << b;
    }
}

// 10-band IPD/OPD: the five parameters cover stereo bands 0 to 9 in pairs;
// band 10, the last of the eleven with phases, has none and stays 0 (as in
// ffmpeg, whose decodes of generated 10-band streams match ours; with band 10
// taking band 9's phase they differ by about 100 LSB RMS).
TEST_F(ps_fixture, TenBandPhasesLeaveBandTenAtZero)
{
    for (int b = 0; b < 17; b++)
        st.last_ipd[b] = st.last_opd[b] = 5;
    writer w;
    header(w, 3, 3, 1);
    w.put(0, 1);
    w.put(1, 2);  // one envelope
    w.put(0, 1);  // IID, frequency-differential
    for (int b = 0; b < 10; b++)
        w.code(0, 0);
    w.put(0, 1);  // ICC
    for (int b = 0; b < 10; b++)
        w.code(4, 0);
    writer x;
    x.put(0, 2);  // ps_extension_id 0
    x.put(1, 1);  // enable_ipdopd
    x.put(0, 1);  // IPD frequency-differential: 1, 2, 3, 4, 5
    for (int b = 0; b < 5; b++)
        x.code(6, 1);
    x.put(1, 1);  // OPD time-differential on the last values (5): 6, 7, 0, 1, 2
    for (int b = 0; b < 5; b++)
        x.code(9, 1 + b);
    while (x.n & 7)
        x.put(0, 1);
    w.put(x.n / 8, 4);
    for (uint32_t i = 0; i < x.n; i++)
        w.put((x.d[i >> 3] >> (7 - (i & 7))) & 1, 1);
    parse(w);
    ASSERT_EQ(f.valid, 1);
    saacd::saacd_ps_decode(&st, &f);
    const int ipd[5] = {1, 2, 3, 4, 5}, opd[5] = {6, 7, 0, 1, 2};
    for (int b = 0; b < 5; b++) {
        EXPECT_EQ(f.ipd[0][2 * b], ipd[b]) << b;
        EXPECT_EQ(f.ipd[0][2 * b + 1], ipd[b]) << b;
        EXPECT_EQ(f.opd[0][2 * b], opd[b]) << b;
        EXPECT_EQ(f.opd[0][2 * b + 1], opd[b]) << b;
    }
    EXPECT_EQ(f.ipd[0][10], 0);
    EXPECT_EQ(f.opd[0][10], 0);
}

TEST_F(ps_fixture, OtherExtensionsTakeTheirIdBitsOnly)
{
    writer w;
    header(w, -1, -1, 1);
    w.put(0, 1);
    w.put(1, 2);
    w.put(2, 4);   // two bytes of extension
    w.put(3, 2);   // id 3, then fill
    w.put(0, 14);
    w.put(0x3, 2);  // after the extension
    EXPECT_EQ(parse(w), int(w.n) - 2);
    EXPECT_EQ(f.valid, 1);
}

TEST_F(ps_fixture, BandResolutionFollowsTheModes)
{
    struct mode_case {
        int iid, icc, band34;
    } cases[] = {{5, -1, 1}, {1, 1, 0}, {4, 2, 1}, {0, 3, 0}, {-1, 5, 1}};
    for (const auto &c : cases) {
        SetUp();
        writer w;
        header(w, c.iid, c.icc, 0);
        w.put(0, 1);
        w.put(1, 2);
        static const int kNr[6] = {10, 20, 34, 10, 20, 34};
        if (c.iid >= 0) {
            w.put(0, 1);
            for (int b = 0; b < kNr[c.iid]; b++)
                w.code(c.iid > 2 ? 0 : 2, b == 0 ? -3 : b == 1 ? 2 : 0);
        }
        if (c.icc >= 0) {
            w.put(0, 1);
            for (int b = 0; b < kNr[c.icc]; b++)
                w.code(4, 0);
        }
        parse(w);
        ASSERT_EQ(f.valid, 1);
        saacd::saacd_ps_decode(&st, &f);
        EXPECT_EQ(st.band34, c.band34) << c.iid << " " << c.icc;
        if (c.iid == 4) {
            // 20 indices -3, -1, -1, ... mapped to 34: the average rounds down
            EXPECT_EQ(f.iid[0][0], -3);
            EXPECT_EQ(f.iid[0][1], -2);
            EXPECT_EQ(f.iid[0][2], -1);
            EXPECT_EQ(f.iid[0][33], -1);
        }
    }
}

// Neutral parameters (IID 0, full correlation): both channels equal the
// mono input, up to the rounding of the hybrid filters.
TEST(PsSynthesis, NeutralParametersCopyTheMonoSignal)
{
    static saacd_ps_state st;
    static saacd_ps_frame f;
    saacd::saacd_ps_reset(&st);
    std::mt19937 rng(5);
    std::uniform_int_distribution<int32_t> smp(-(1 << 22), 1 << 22);
    std::vector<saacd::sbr_slot> X(40), Y(40), keep(40);
    std::vector<saacd::sbr_slot> carry(8);
    for (int frame = 0; frame < 4; frame++) {
        memcpy(X.data(), carry.data(), sizeof(saacd::sbr_slot) * 8);
        for (int t = 8; t < 40; t++)
            for (int k = 0; k < 64; k++)
                for (int c = 0; c < 2; c++)
                    X[size_t(t)].v[k][c] = k < 40 ? smp(rng) : 0;
        memcpy(carry.data(), X.data() + 32, sizeof(saacd::sbr_slot) * 8);
        keep = X;
        f.valid = 0;
        saacd::saacd_ps(&st, &f, X.data(), Y.data(), 40, 40);
        if (frame == 0)
            continue;
        int worst = 0;
        for (int t = 2; t < 34; t++)
            for (int k = 0; k < 64; k++)
                for (int c = 0; c < 2; c++) {
                    worst = std::max(worst, abs(X[size_t(t)].v[k][c] - keep[size_t(t)].v[k][c]));
                    worst = std::max(worst, abs(Y[size_t(t)].v[k][c] - keep[size_t(t)].v[k][c]));
                }
        EXPECT_LE(worst, 8) << "frame " << frame;
    }
}

}  // namespace

namespace {

// Indices held from a fine-quantised frame under a default-quantised header
// are limited to the default range (+7: 25 dB to the left).
TEST(PsSynthesis, HeldFineIndicesAreLimitedToTheCurrentMode)
{
    static saacd_ps_state st;
    static saacd_ps_frame f;
    saacd::saacd_ps_reset(&st);
    st.header_seen = st.enable_iid = 1;
    st.iid_mode = 1;
    st.nr_iid_par = 20;
    for (auto &v : st.last_iid)
        v = 15;
    std::vector<saacd::sbr_slot> X(40), Y(40), keep;
    for (int frame = 0; frame < 2; frame++) {
        for (int t = 0; t < 40; t++)
            for (int k = 0; k < 64; k++) {
                X[size_t(t)].v[k][0] = 1 << 20;
                X[size_t(t)].v[k][1] = 0;
            }
        keep = X;
        f.valid = 0;
        saacd::saacd_ps(&st, &f, X.data(), Y.data(), 64, 64);
    }
    // c = 10^(25/20): left gain sqrt(2) c / sqrt(1 + c^2), right sqrt(2) / sqrt(1 + c^2)
    const double c = pow(10.0, 25.0 / 20.0), gl = M_SQRT2 * c / sqrt(1 + c * c), gr = M_SQRT2 / sqrt(1 + c * c);
    EXPECT_NEAR(X[20].v[40][0] / double(1 << 20), gl, 0.01);
    EXPECT_NEAR(Y[20].v[40][0] / double(1 << 20), gr, 0.01);
}

}  // namespace

namespace {

// Every code of every PS codebook, followed by random bits, decodes to its
// value and takes exactly its length; a code cut off by the end of the data
// reads a zero past the end, then gives 0 unless that completed a code.
TEST(PsHuffman, EveryCodeDecodesAndCutCodesReadZeros)
{
    std::mt19937 rng(41);
    for (int book = 0; book < 10; book++) {
        const saacd::ps_book &b = saacd::ps_books[book];
        for (int i = 0; i < b.n; i++) {
            uint8_t buf[8] = {};
            const int len = b.bits[i];
            uint64_t word = uint64_t(b.codes[i]) << (64 - len);
            word |= (uint64_t(rng()) << 32 | rng()) >> len;
            for (int k = 0; k < 8; k++)
                buf[k] = uint8_t(word >> (56 - 8 * k));
            saacd::sbr_bits bs{buf, 0, 64};
            int8_t v = 99;
            saacd::saacd_ps_huff_read(1, book, &bs, &v);
            ASSERT_EQ(v, i - b.offset) << "book " << book << " code " << i;
            ASSERT_EQ(bs.pos, uint32_t(len));
            if (len > 1) {
                // one zero read past the end, then the search gives up
                saacd::sbr_bits cut{buf, 0, uint32_t(len - 1)};
                saacd::saacd_ps_huff_read(1, book, &cut, &v);
                const uint32_t z = uint32_t(word >> (64 - len)) & ~1u;
                int expect = 0;
                for (int j = 0; j < b.n; j++)
                    if (b.bits[j] == len && b.codes[j] == z)
                        expect = j - b.offset;
                ASSERT_EQ(v, expect) << "book " << book << " code " << i;
            }
        }
    }
}

}  // namespace
