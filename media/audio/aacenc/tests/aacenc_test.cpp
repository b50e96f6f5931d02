// AAC-LC encoder: create refusals and figures, block switching, the gain
// search on hard inputs, the bit writer's capacity and the codeword tables.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <random>
#include <vector>

#include "aacenc/saace_internal.h"
#include "aac/saacd_tables.h"

namespace {

// Checks the encoder through its public calls and through its internal state and helpers. The enc
// fixture owns one handle for its lifetime and encodes a frame at a time between guard bytes, so
// state carries from frame to frame inside a test. Some tests compare exact figures such as header
// bits, window sequences and codewords. Others feed hostile signals or tiny buffers and check that
// encoding ends within its limits.
struct enc {
    saace_ctx *h = nullptr;
    int err = 1;
    enc(int bitrate, int rate, int ch)
    {
        acodec_cdsc c{};
        c.aace.bitrate = bitrate;
        c.aace.rate = rate;
        c.aace.channels = ch;
        h = saace_create(&c, &err);
    }
    ~enc() { saace_delete(h); }
    // Encodes one frame into a buffer of cap bytes with guard bytes after it;
    // returns the bytes written, -1 when a guard byte changed.
    int frame(const std::vector<int16_t> &pcm, int cap, acodec_stat *st)
    {
        // The 64 extra bytes hold a known pattern, so a write past cap shows up as a changed byte.
        // The encoder is told about cap bytes and no more.
        std::vector<uint8_t> out(size_t(cap) + 64, 0xA5);
        std::vector<uint8_t> in(pcm.size() * 2 + 1);
        for (size_t i = 0; i < pcm.size(); i++) {  // at an odd address
            // Samples are stored low byte first, starting one byte in, so the encoder cannot rely
            // on 16-bit alignment of its input.
            in[1 + 2 * i] = uint8_t(pcm[i]);
            in[2 + 2 * i] = uint8_t(uint16_t(pcm[i]) >> 8);
        }
        acodec_pcm p{};
        p.buf[0] = in.data() + 1;
        acodec_bs bs{out.data(), cap, cap};
        EXPECT_EQ(saace_encode(h, &p, &bs, st), 0);
        for (int i = cap; i < cap + 64; i++)
            if (out[size_t(i)] != 0xA5)
                return -1;
        return st->consumed;
    }
};

TEST(AacEnc, CreateRefusals)
{
    struct {
        // Most rows sit on a limit: 320000 passes and 320001 fails, and two channels need 2000
        // where 1999 is refused. err starts at 1 in the fixture, so a successful create has to
        // store 0.
        int bitrate, rate, ch, err;
    } cases[] = {
        {320000, 48000, 2, 0}, {320001, 48000, 2, ACODEC_ERR_HANDLE}, {128000, 44100, 3, ACODEC_ERR_HANDLE},
        {128000, 44100, 0, ACODEC_ERR_HANDLE}, {64000, 7350, 1, ACODEC_ERR_HANDLE},
        {64000, 9600, 1, ACODEC_ERR_HANDLE}, {0, 44100, 1, ACODEC_ERR_HANDLE}, {-5, 44100, 1, ACODEC_ERR_HANDLE},
        {1999, 44100, 2, ACODEC_ERR_HANDLE}, {2000, 96000, 2, 0}, {64000, 8000, 1, 0},
    };
    for (auto &c : cases) {
        enc e(c.bitrate, c.rate, c.ch);
        EXPECT_EQ(e.err, c.err) << c.bitrate << " " << c.rate << " " << c.ch;
        EXPECT_EQ(e.h != nullptr, c.err == 0);
    }
    saace_delete(nullptr);
}

TEST(AacEnc, RateAndBandwidthFigures)
{
    struct {
        // mean is bitrate * 1024 / rate, rounded down: 128000 at 44100 gives 2972. The 8000 Hz row
        // would need 8192 bits, so it is held to 6144 and its kbps drops to 48, while its
        // bandwidth still follows the requested 64.
        int bitrate, rate, ch, kbps, mean, bw_q8;
    } cases[] = {
        {320000, 96000, 2, 320, 3413, 256 * 9000 + 22016 * 160},
        {64000, 8000, 1, 48, 6144, 256 * 9000 + 22016 * 64},
        {128000, 44100, 2, 128, 2972, 256 * 14504},
        {31999, 44100, 1, 31, 743, 256 * 2667 + 39936 * 31},
    };
    for (auto &c : cases) {
        enc e(c.bitrate, c.rate, c.ch);
        ASSERT_NE(e.h, nullptr);
        const saace::state *s = e.h->s;
        EXPECT_EQ(s->kbps, c.kbps);
        EXPECT_EQ(s->mean_bits, c.mean);
        EXPECT_EQ(s->bandwidth_q8, c.bw_q8);
        // What a frame may hold at 6144 bits per channel, less the mean. The encoder starts with
        // the level at this full amount; in the 8000 Hz row it is zero.
        const int R = 6144 * c.ch - c.mean;
        EXPECT_EQ(s->level, R);
        EXPECT_EQ(s->level_lo, R / 5);
        EXPECT_EQ(s->level_hi, R / 2);
    }
    // Ties the last row to a round figure: 39936 / 256 is 156, and 2667 + 156 * 31 = 7503 Hz, the
    // cutoff that the low-pass test uses.
    EXPECT_EQ(256 * 2667 + 39936 * 31, 256 * 7503);
}

TEST(AacEnc, LowPassLines)
{
    std::vector<int32_t> x(1024, 1);
    saace::tf_lpf(x.data(), 0, 256 * 7503, 3);  // 48 kHz
    EXPECT_EQ(x[320], 1);
    EXPECT_EQ(x[321], 0);
    std::vector<int32_t> y(128, 1);
    saace::tf_lpf(y.data(), 2, 256 * 7503, 3);
    // A short window has 128 lines, 187.5 Hz apart, and 7503 / 187.5 is just over 40.
    EXPECT_EQ(y[40], 1);
    EXPECT_EQ(y[41], 0);
    std::vector<int32_t> z(1024, 1);
    // A cutoff above half the sampling rate must leave the last line untouched and not index past
    // the array.
    saace::tf_lpf(z.data(), 0, 256 * 30000, 3);
    EXPECT_EQ(z[1023], 1);
}

TEST(AacEnc, SingleAttackWindowSequence)
{
    for (int ch = 1; ch <= 2; ch++) {
        enc e(64000 * ch, 44100, ch);
        ASSERT_NE(e.h, nullptr);
        std::vector<int16_t> pcm(size_t(1024 * ch));
        std::vector<int> seq;
        acodec_stat st{};
        for (int f = 0; f < 8; f++) {
            for (int i = 0; i < 1024; i++) {
                int16_t v = int16_t((i * 37 % 20) - 10);  // quiet ramp noise, below the detector floor
                if (f == 3 && i >= 700 && i < 720)
                    v = int16_t(i & 1 ? 20000 : -20000);  // one click, in channel 0
                pcm[size_t(ch * i)] = v;
                if (ch == 2)
                    pcm[size_t(2 * i + 1)] = int16_t(v / 16 > 100 ? 0 : v / 4);
            }
            ASSERT_GT(e.frame(pcm, 2048, &st), 0);
            seq.push_back(e.h->s->ch_ics[0].window_sequence);
            if (ch == 2) {
                // Both channels must switch windows together.
                EXPECT_EQ(e.h->s->ch_ics[1].window_sequence, seq.back());
            }
        }
        // the click (call 3) enters the look-ahead in call 4; its short block is call 5
        std::vector<int> want = {0, 0, 0, 0, 1, 2, 3, 0};
        EXPECT_EQ(seq, want) << ch;
        EXPECT_EQ(st.frame_no, 8);
    }
}

TEST(AacEnc, SilenceCostsOnlySideInformation)
{
    enc e(64000, 48000, 1);
    std::vector<int16_t> pcm(1024, 0);
    acodec_stat st{};
    // Starts away from zero to show that the encoder advances the caller's counter, 41 + 4 = 45,
    // and does not reset it.
    st.frame_no = 41;
    // The 46 bits are 7 of element header, 19 of gain and window fields, 14 for the section (a
    // 4-bit book and two 5-bit lengths), 3 flags and 3 for the end marker. Padding makes 48 bits,
    // or 6 bytes.
    for (int f = 0; f < 4; f++)
        EXPECT_EQ(e.frame(pcm, 800, &st), 6);  // 46 bits: header, ics_info, one section, flags, END
    EXPECT_EQ(st.frame_no, 45);
    EXPECT_EQ(st.frame_out, 1);
}

// Full-scale noise, square waves and the lowest rates: every search ends and
// no frame passes its capacity.
TEST(AacEnc, HardInputsEndAndFit)
{
    struct {
        int bitrate, rate, ch;
    } cases[] = {{1000, 8000, 1}, {2000, 96000, 2}, {1000, 96000, 1}, {8000, 48000, 2},
                 {320000, 8000, 2}, {320000, 96000, 1}, {32000, 16000, 1}};
    std::mt19937 rng(5);
    for (auto &c : cases) {
        enc e(c.bitrate, c.rate, c.ch);
        ASSERT_NE(e.h, nullptr);
        std::vector<int16_t> pcm(size_t(1024 * c.ch));
        acodec_stat st{};
        const int cap = 6144 / 8 * c.ch + 16;
        for (int f = 0; f < 12; f++) {
            for (size_t i = 0; i < pcm.size(); i++) {
                if (f < 4)
                    pcm[i] = int16_t(rng() & 0xFFFF);  // full-scale noise
                else if (f < 8)
                    pcm[i] = (i / 7) & 1 ? 32767 : -32768;
                else
                    pcm[i] = f == 8 ? int16_t(rng() & 0xFFFF) : 0;
            }
            const int n = e.frame(pcm, cap, &st);
            ASSERT_GE(n, 0) << c.bitrate << " " << c.rate;
            ASSERT_LE(n, cap);
        }
    }
}

// Faint input drives the gain low, where the minimum gain decides whether a
// magnitude still fits the escape code.
TEST(AacEnc, FaintInputStaysWithinTheEscapeRange)
{
    std::mt19937 rng(11);
    for (int amp : {1, 2, 3, 5, 9, 17}) {
        // A new encoder for each amplitude keeps the previous gain of a louder case from steering
        // this one.
        enc e(128000, 44100, 1);
        std::vector<int16_t> pcm(1024);
        acodec_stat st{};
        for (int f = 0; f < 6; f++) {
            for (auto &v : pcm)
                v = int16_t(int(rng() % uint32_t(2 * amp + 1)) - amp);
            ASSERT_GT(e.frame(pcm, 1024, &st), 0);
            for (int i = 0; i < 1024; i++)
                ASSERT_LE(abs(e.h->quant[i]), 8191) << amp << " " << f;
        }
    }
}

// At the minimum gain of a largest value every magnitude fits the escape
// code (at most 8191), and the largest one comes close to it.
TEST(AacEnc, MinimumGainKeepsMagnitudesInRange)
{
    std::vector<int32_t> p(1024, 0), q(1024);
    // Visits every value up to 64, then moves on by about 1.6 percent, which covers the 23-bit
    // range in a short run.
    for (int32_t x = 1; x < (1 << 23); x += 1 + x / 64) {
        p[0] = saace::qpow34(x);
        const int g = saace::min_gain(p[0]);
        saace::qxr_pow(g, p.data(), q.data());
        ASSERT_LE(q[0], 8191) << x << " at gain " << g;
        // One gain lower must already be near the limit, which shows that min_gain returns no more
        // than it needs. The ends are left out because the table search stops there.
        if (g > 1 && g < 138) {
            saace::qxr_pow(g - 1, p.data(), q.data());
            ASSERT_GT(q[0], 6000) << x << " at gain " << g - 1;
        }
    }
}

TEST(AacEnc, SmallOutputBufferIsNeverPassed)
{
    enc e(128000, 44100, 2);
    std::mt19937 rng(9);
    std::vector<int16_t> pcm(2048);
    acodec_stat st{};
    // The same encoder serves all sizes, so frames that were cut short must not upset the ones
    // after them.
    for (int cap : {1, 2, 7, 40, 100}) {
        for (auto &v : pcm)
            v = int16_t(rng() & 0x3FFF);
        const int n = e.frame(pcm, cap, &st);
        EXPECT_GE(n, 0);
        EXPECT_LE(n, cap);
    }
}

TEST(AacEnc, EscapeAndCodewords)
{
    int len = 0;
    EXPECT_EQ(saace::calc_bit_esc(16, &len), 0u);
    EXPECT_EQ(len, 5);
    // 8191 is the largest value: eight ones, a zero and twelve low bits make 21 bits.
    saace::calc_bit_esc(8191, &len);
    EXPECT_EQ(len, 21);
    EXPECT_EQ(saace::calc_bit_esc(8191, &len), (255u << 13) | (8191u - 4096u));
    const saace::codebooks &b = saace::books();
    EXPECT_EQ(b.sf[60].len, 1);  // difference 0
    EXPECT_EQ(b.sf[60].code, 0u);
    // every index of every book has a codeword, and the codes are prefix-free
    const int count[12] = {0, 81, 81, 81, 81, 81, 81, 64, 64, 169, 169, 289};
    for (int k = 1; k < 12; k++) {
        for (int i = 0; i < count[k]; i++) {
            ASSERT_GT(b.spec[k][i].len, 0) << k << " " << i;
            for (int j = 0; j < count[k]; j++) {
                // A shorter partner is skipped here and tested when the two swap roles.
                if (i == j || b.spec[k][j].len < b.spec[k][i].len)
                    continue;
                // Dropping the extra low bits of the longer code leaves its first bits, which must
                // differ from the whole shorter code.
                const int d = b.spec[k][j].len - b.spec[k][i].len;
                ASSERT_NE(b.spec[k][j].code >> d, b.spec[k][i].code) << k << " " << i << " " << j;
            }
        }
    }
}

TEST(AacEnc, QuantiserMatchesItsFormula)
{
    std::mt19937 rng(3);
    std::vector<int32_t> p(1024), q(1024);
    std::vector<int32_t> x(1024);
    // 83 is the first gain with a zero threshold and 210 the last one in the step tables.
    for (int g : {20, 60, 83, 100, 150, 200, 210}) {
        for (int i = 0; i < 1024; i++) {
            x[size_t(i)] = int32_t(rng() % (1u << (4 + i % 19)));
            p[size_t(i)] = saace::qpow34(x[size_t(i)]);
        }
        saace::qxr_pow(g, p.data(), q.data());
        for (int i = 0; i < 1024; i++) {
            // The 112 here and the 84 in the tables agree, because qpow34 already scales by
            // 2^5.25, which is 28 gain steps of 3/16.
            const double want = pow(x[size_t(i)] * pow(2.0, (112 - g) / 4.0), 0.75) + 0.4054;
            if (want > 8191)
                continue;
            // The tolerance leaves room for table interpolation and for the floor falling on the
            // other side of a whole number.
            EXPECT_NEAR(q[size_t(i)], floor(want), want * 6e-3 + 1.01) << g << " " << x[size_t(i)];
        }
    }
}

}  // namespace

namespace {

// The exported normaliser: value shifted to bit 30, then right by 8, with
// the shift less 8; the extremes included.
TEST(AacEnc, FqNormCases)
{
    struct c {
        int32_t a, r, e;
    };
    // r equals a shifted by e, truncated. For 3 the shift to bit 30 is 29, so r is 3 << 21 and e
    // is 21. INT32_MIN is halved first, which gives the one exponent of -9.
    const c cases[] = {
        {0, 0, 0},
        {1, 1 << 22, 30 - 8},
        {-1, -(1 << 22), 30 - 8},
        {0x40000000, 1 << 22, -8},
        {0x7FFFFFFF, 0x7FFFFF, -8},
        {INT32_MIN, -(1 << 22), -9},
        {INT32_MIN + 1, -0x7FFFFF, -8},
        {3, 3 << 21, 29 - 8},
        {-0x12345, -(0x12345 << 14 >> 8), 14 - 8},
    };
    for (const auto &t : cases) {
        // Preset to a value no case expects, so a call that leaves the exponent unset fails, zero
        // input included.
        int32_t e = 99;
        EXPECT_EQ(saace_fq_norm(t.a, &e), t.r) << t.a;
        EXPECT_EQ(e, t.e) << t.a;
    }
}

}  // namespace
