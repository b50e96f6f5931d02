// ER AAC tools: the low-delay transforms against double precision, RVLC
// scalefactor decoding with its error handling, HCR limits; the ELD
// configuration and the four-frame memory of its synthesis window.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <random>
#include <vector>

#include "saacd_er.h"
#include "saacd_internal.h"
#include "saacd_ld.h"
#include "saacd_tables.h"

#include <audcodec/saacd.h>

namespace {

using namespace saacd;

TEST(ErLd, DftMatchesDouble)
{
    std::mt19937 rng(3);
    for (int n : {256, 240}) {
        std::vector<int32_t> x(2 * n);
        for (auto &v : x)
            v = int32_t(rng() % (1 << 21)) - (1 << 20);
        std::vector<int32_t> y = x;
        dft_ld(n, y.data());
        double worst = 0;
        for (int k = 0; k < n; k++) {
            double re = 0, im = 0;
            for (int j = 0; j < n; j++) {
                const double a = -2 * M_PI * double(j) * k / n;
                re += x[2 * j] * cos(a) - x[2 * j + 1] * sin(a);
                im += x[2 * j] * sin(a) + x[2 * j + 1] * cos(a);
            }
            worst = fmax(worst, fmax(fabs(re - y[2 * k]), fabs(im - y[2 * k + 1])));
        }
        EXPECT_LT(worst, 16.0) << n;
    }
}

TEST(ErLd, ImdctMatchesDouble)
{
    std::mt19937 rng(5);
    for (int L : {512, 480}) {
        for (int amp : {1 << 6, 1 << 14, 1 << 22}) {  // outputs within 32 bits
            std::vector<int32_t> X(L), spec(2048), y(2048);
            for (auto &v : X)
                v = int32_t(int64_t(rng() % (2u * uint32_t(amp))) - amp);
            memcpy(spec.data(), X.data(), size_t(L) * 4);
            imdct_ld(L, spec.data(), y.data());
            const int N = 2 * L;
            const double n0 = (N / 2.0 + 1) / 2, g = L == 512 ? 0.5 : 1.0;
            double worst = 0, peak = 0;
            for (int n = 0; n < N; n++) {
                double s = 0;
                for (int k = 0; k < L; k++)
                    s += X[k] * cos(2 * M_PI / N * (n + n0) * (k + 0.5));
                s *= g;
                peak = fmax(peak, fabs(s));
                worst = fmax(worst, fabs(s - y[n]));
            }
            // within truncation, relative to the block's peak (the
            // normalisation keeps 21 bits)
            EXPECT_LT(worst, 2 + peak * 4e-5) << L << " " << amp;
        }
    }
}


// Spectra whose block exceeds 32 bits saturate with the right sign
// (a wrap flips loud samples).
TEST(ErLd, ImdctSaturatesLoudBlocks)
{
    for (int L : {512, 480}) {
        std::vector<int32_t> X(L), spec(2048), y(2048);
        for (int k = 0; k < L; k++)
            X[size_t(k)] = k < 8 ? INT32_MIN + 1 + k : (k & 1) ? (1 << 29) : -(1 << 29);
        memcpy(spec.data(), X.data(), size_t(L) * 4);
        imdct_ld(L, spec.data(), y.data());
        const int N = 2 * L;
        const double n0 = (N / 2.0 + 1) / 2, g = L == 512 ? 0.5 : 1.0;
        int loud = 0;
        for (int n = 0; n < N; n++) {
            double r = 0;
            for (int k = 0; k < L; k++)
                r += X[size_t(k)] * cos(2 * M_PI / N * (n + n0) * (k + 0.5));
            r *= g;
            if (fabs(r) < 4294967296.0)
                continue;
            loud++;
            EXPECT_EQ(y[size_t(n)] > 0, r > 0) << L << " " << n;
            EXPECT_GE(fabs(double(y[size_t(n)])), 1073741824.0) << L << " " << n;
        }
        EXPECT_GT(loud, 0) << L;
    }
}

struct bitw {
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
};

// a long-window channel of nb bands of book `book`, global gain 100
saacd_ics long_ics(int nb, int book)
{
    saacd_ics s{};
    s.num_groups = 1;
    s.group_len[0] = 1;
    s.num_windows = 1;
    s.max_sfb = uint8_t(nb);
    s.global_gain = 100;
    static const uint16_t swb[] = {0, 4, 8, 12, 16, 20, 24, 28, 32};
    s.swb = swb;
    s.num_swb = 8;
    for (int k = 0; k < nb; k++)
        s.cb[k] = uint8_t(book);
    return s;
}

// RVLC codes: 0 -> "0", +1 -> "111", -2 -> "1001", +7 -> "1100011", bad -> "110010"
struct rvlc_case {
    const char *name;
    std::vector<std::pair<uint32_t, int>> codes;  // scalefactor codes
    std::vector<std::pair<uint32_t, int>> esc;    // escape codes
    int len_adjust;                               // added to the coded length
    std::vector<int> sf;                          // expected forward values
    uint32_t status;                              // expected forward status bits
};

TEST(ErRvlc, ForwardPassAndItsErrors)
{
    const rvlc_case cases[] = {
        {"plain", {{7, 3}, {9, 4}, {0, 1}}, {}, 0, {101, 99, 99}, 0},
        // +7 with escape 2 ("110"): +9
        {"escape", {{99, 7}, {0, 1}, {0, 1}}, {{6, 3}}, 0, {109, 109, 109}, 0},
        // a code that is not in the table ends the pass; later bands stay 0
        {"bad code", {{7, 3}, {50, 6}, {0, 1}}, {}, 0, {101, 0, 0}, RVLC_FWD_CODE},
        // an escape symbol with no escape left
        {"escapes run out", {{7, 3}, {99, 7}, {0, 1}}, {}, 0, {101, 0, 0}, RVLC_FWD_ESC},
        // the coded length ends inside the third code
        {"length", {{7, 3}, {9, 4}, {7, 3}}, {}, -2, {101, 99, 0}, RVLC_FWD_LENGTH},
    };
    for (const rvlc_case &c : cases) {
        SCOPED_TRACE(c.name);
        saacd_ics s = long_ics(3, 1);
        bitw w;
        w.put(0x5, 3);  // bits before the RVLC data
        int sf_bits = 0, esc_bits = 0;
        for (auto [v, n] : c.codes) {
            w.put(v, n);
            sf_bits += n;
        }
        for (auto [v, n] : c.esc) {
            w.put(v, n);
            esc_bits += n;
        }
        w.put(0x3, 2);  // what follows
        er_rvlc r{};
        r.length_of_rvlc_sf = uint16_t(sf_bits + c.len_adjust);
        r.sf_escapes_present = esc_bits > 0;
        r.length_of_rvlc_escapes = uint16_t(esc_bits);
        r.rev_global_gain = uint8_t(c.sf.back() ? c.sf.back() : 99);
        const uint32_t end = rvlc_decode(w.d.data(), w.n, 3, &s, &r);
        EXPECT_EQ(end, uint32_t(3 + sf_bits + c.len_adjust + esc_bits));
        EXPECT_EQ(r.status & 0xf, c.status);
        for (int k = 0; k < 3; k++)
            EXPECT_EQ(s.sf[k], c.sf[size_t(k)]) << k;
        if (c.status == 0 && c.esc.empty()) {
            // the backward pass from rev_global_gain finds the same values
            EXPECT_EQ(r.status, 0u);
            for (int k = 0; k < 3; k++)
                EXPECT_EQ(r.bwd[k], c.sf[size_t(k)]) << k;
        }
    }
}

TEST(ErRvlc, LengthsPastTheUnitAreFlagged)
{
    saacd_ics s = long_ics(2, 1);
    bitw w;
    w.put(7, 3);
    w.put(0, 1);
    er_rvlc r{};
    r.length_of_rvlc_sf = 300;  // far past the 8 bits there are
    const uint32_t end = rvlc_decode(w.d.data(), w.n, 0, &s, &r);
    EXPECT_EQ(end, w.n);
    EXPECT_TRUE(r.status & RVLC_DATA);
    EXPECT_EQ(s.sf[0], 101);
}

TEST(ErHcr, EmptyLongestAndNoiseBooks)
{
    std::vector<uint8_t> d(64, 0xff);
    std::vector<int32_t> spec(1024, 77);
    // length 0: an all-zero spectrum
    saacd_ics s = long_ics(2, 1);
    EXPECT_EQ(hcr_decode(d.data(), 512, 0, 0, 11, &s, false, spec.data()), 0u);
    for (int v : spec)
        ASSERT_EQ(v, 0);
    // data with a longest codeword of 0
    spec.assign(1024, 77);
    EXPECT_TRUE(hcr_decode(d.data(), 512, 0, 100, 0, &s, false, spec.data()) & HCR_LONGEST);
    for (int v : spec)
        ASSERT_EQ(v, 0);
    // books 13 to 15 carry no spectral lines
    for (int book : {13, 14, 15}) {
        saacd_ics n = long_ics(4, book);
        spec.assign(1024, 77);
        EXPECT_EQ(hcr_decode(d.data(), 512, 0, 200, 20, &n, false, spec.data()), 0u) << book;
        for (int v : spec)
            ASSERT_EQ(v, 0);
    }
}

TEST(ErHcr, PriorityCodewordsFillTheirSegments)
{
    // book 1 quads: (0,0,0,0) is the one 1-bit code; four bands of four
    // lines give 4 codewords in segments of min(11, longest) = 1 bit each
    const uint32_t zero = hcb_spec[1][0] < 0 ? 0 : 1;
    saacd_ics s = long_ics(4, 1);
    bitw w;
    w.put(zero ? 0xf : 0, 4);
    std::vector<int32_t> spec(1024, 5);
    EXPECT_EQ(hcr_decode(w.d.data(), w.n, 0, 4, 1, &s, false, spec.data()), 0u);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(spec[size_t(i)], 0);
    // too few bits for the codewords: unfinished ones are reported, their lines 0
    std::vector<int32_t> spec2(1024, 5);
    const uint32_t st = hcr_decode(w.d.data(), w.n, 0, 2, 1, &s, false, spec2.data());
    EXPECT_TRUE(st & HCR_BODY);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(spec2[size_t(i)], 0);
}

// ER AAC LD units through the decoder: the channel stream of one band of
// book 1 with HCR, a reordered length as given
struct er_decoder {
    saacd_ctx *h = nullptr;
    explicit er_decoder(const std::vector<uint8_t> &asc)
    {
        saac_init();
        acodec_cdsc c{};
        c.aacd.interleave = 1;
        int err = 0;
        h = saacd_create(&c, &err);
        saacd_decode_asi(h, asc.data(), int(asc.size()));
    }
    ~er_decoder() { saacd_delete(h); }
    int decode(const std::vector<uint8_t> &u)
    {
        static std::vector<int16_t> out(SAACD_MAX_FRAME * SAACD_MAX_CHANNELS);
        acodec_bs bs{u.data(), int32_t(u.size()), int32_t(u.size())};
        acodec_pcm p{};
        p.buf[0] = out.data();
        acodec_stat st{};
        return saacd_decode(h, &bs, &p, &st);
    }
};

// tools: 4 virtual codebooks, 2 RVLC, 1 HCR
std::vector<uint8_t> asc(int aot, int sfi, int ch, int flf, int tools)
{
    bitw a;
    a.put(uint32_t(aot), 5);
    a.put(uint32_t(sfi), 4);
    a.put(uint32_t(ch), 4);
    a.put(uint32_t(flf), 1);
    a.put(0, 1);
    a.put(1, 1);
    a.put(uint32_t(tools), 3);
    a.put(0, 3);
    return a.d;
}

std::vector<uint8_t> hcr_unit(uint32_t length, int extra_bytes)
{
    const uint32_t zero = hcb_spec[1][0] < 0 ? 0 : 0xff;
    bitw w;
    w.put(0, 4);      // tag
    w.put(100, 8);    // global gain
    w.put(0, 4);      // ics_info: long, sine
    w.put(1, 6);      // max_sfb
    w.put(0, 1);
    w.put(1, 4);      // book 1
    w.put(1, 5);      // one band
    w.put(0, 1);      // scalefactor difference 0
    w.put(0, 3);      // no pulse, TNS, gain control
    w.put(length, 14);
    w.put(1, 6);      // longest codeword
    for (int i = 0; i < extra_bytes; i++)
        w.put(zero, 8);
    return w.d;
}

TEST(ErDecoder, ReorderedLengthsAreLimited)
{
    er_decoder d(asc(23, 3, 1, 0, 1));
    // the codewords as given: two 1-bit quads
    EXPECT_EQ(d.decode(hcr_unit(2, 1)), 0);
    EXPECT_EQ(d.h->work->ics[0].hcr_status, 0u);
    // 16383 bits in a single channel: limited to 6144, then to the unit
    EXPECT_EQ(d.decode(hcr_unit(16383, 8)), 0);
    EXPECT_EQ(d.h->work->ics[0].hcr_length, 6144);
    EXPECT_TRUE(d.h->work->ics[0].hcr_status & HCR_LENGTH);
}

TEST(ErDecoder, CorruptReversibleCodesAreConcealed)
{
    const uint32_t zero = hcb_spec[1][0] < 0 ? 0 : 1;
    er_decoder d(asc(23, 3, 1, 0, 2));
    for (const bool bad : {false, true}) {
        SCOPED_TRACE(bad);
        bitw w;
        w.put(0, 4);
        w.put(100, 8);
        w.put(0, 4);
        w.put(2, 6);    // max_sfb
        w.put(0, 1);
        w.put(1, 4);    // book 1 over both bands
        w.put(2, 5);
        w.put(0, 1);    // sf_concealment
        w.put(101, 8);  // rev_global_gain
        w.put(bad ? 6 : 4, 9);
        w.put(0, 1);    // no escapes
        w.put(0, 3);    // no pulse, TNS, gain control
        if (bad)
            w.put(50, 6);  // not an RVLC code
        else
            w.put(0xe, 4);  // +1 ("111"), 0 ("0")
        w.put(zero ? 3 : 0, 2);  // two zero quads
        EXPECT_EQ(d.decode(w.d), 0);
        const saacd_ics &s = d.h->work->ics[0];
        EXPECT_EQ(s.rvlc.status & RVLC_FWD_CODE, bad ? RVLC_FWD_CODE : 0u);
        EXPECT_EQ(s.sf[0], bad ? 0 : 101);
        EXPECT_EQ(s.sf[1], bad ? 0 : 101);
    }
}

TEST(ErDecoder, RefusedForms)
{
    struct form {
        const char *name;
        std::vector<uint8_t> asc;
        int expect;
    };
    const form forms[] = {
        {"ER AAC LTP", asc(19, 3, 1, 0, 0), ACODEC_ERR_UNSUPPORTED},
        {"ER AAC scalable", asc(20, 3, 1, 0, 0), ACODEC_ERR_UNSUPPORTED},
        {"ER AAC LC 960", asc(17, 3, 1, 1, 0), ACODEC_ERR_UNSUPPORTED},
        {"eight channels", asc(23, 3, 7, 0, 0), ACODEC_ERR_UNSUPPORTED},
        // 16 kHz has no low-delay band table: a coded band is out of range
        {"LD at 16 kHz", asc(23, 8, 1, 0, 1), ACODEC_ERR_INPUT},
    };
    for (const form &f : forms) {
        SCOPED_TRACE(f.name);
        er_decoder d(f.asc);
        EXPECT_EQ(d.decode(hcr_unit(2, 1)), f.expect);
    }
    // low-delay frames with eight short windows or long-term prediction
    er_decoder d(asc(23, 3, 1, 0, 0));
    bitw s;
    s.put(0, 4);
    s.put(100, 8);
    s.put(0, 1);
    s.put(2, 2);  // EIGHT_SHORT
    s.put(0, 1 + 4 + 7 + 8);
    EXPECT_EQ(d.decode(s.d), ACODEC_ERR_INPUT);
    bitw l;
    l.put(0, 4);
    l.put(100, 8);
    l.put(0, 4);
    l.put(1, 6);
    l.put(1, 1);  // predictor_data_present: LTP
    l.put(0, 16);
    EXPECT_EQ(d.decode(l.d), ACODEC_ERR_UNSUPPORTED);
}

}  // namespace

namespace {

// codeword of book 1 for the quad (a, b, c, d)
bool quad_code(int node, uint32_t code, int len, const int (&q)[4], uint32_t *out, int *out_len)
{
    const int32_t *t = hcb_spec[1];
    for (int bit = 0; bit < 2; bit++) {
        const int32_t v = t[2 * node + bit];
        const uint32_t c = (code << 1) | uint32_t(bit);
        if (v >= 0) {
            if (quad_code(v, c, len + 1, q, out, out_len))
                return true;
            continue;
        }
        const uint32_t u = uint32_t(v);
        if (int8_t(u) == q[0] && int8_t(u >> 8) == q[1] && int8_t(u >> 16) == q[2] &&
            (int32_t(int8_t(uint8_t((u >> 24) << 1))) >> 1) == q[3]) {
            *out = c;
            *out_len = len + 1;
            return true;
        }
    }
    return false;
}

std::vector<uint8_t> eld_asc(int sfi, int ch, int flf, int tools, int ld_sbr)
{
    bitw a;
    a.put(31, 5);
    a.put(39 - 32, 6);
    a.put(uint32_t(sfi), 4);
    a.put(uint32_t(ch), 4);
    a.put(uint32_t(flf), 1);
    a.put(uint32_t(tools), 3);
    a.put(uint32_t(ld_sbr), 1);
    if (ld_sbr) {
        a.put(0, 2);  // ldSbrSamplingRate, ldSbrCrcFlag
        // ld_sbr_header: 1.5 dB steps, start 5, stop 9, no extras
        a.put(0, 1);
        a.put(5, 4);
        a.put(9, 4);
        a.put(0, 3 + 2 + 1 + 1);
    }
    a.put(0, 4 + 2);  // ELDEXT_TERM, epConfig
    return a.d;
}

// one mono ELD unit: one band of book 1 holding the quad (1, 0, 0, 0) or zeros
std::vector<uint8_t> eld_unit(bool pulse, bool sbr = false)
{
    bitw w;
    w.put(190, 8);  // global gain
    w.put(1, 6);    // max_sfb: no other ics_info field
    w.put(1, 4);    // book 1
    w.put(1, 5);    // one band
    w.put(0, 1);    // scalefactor difference 0
    w.put(0, 1);    // no TNS (no pulse or gain-control flags)
    const int q[4] = {pulse ? 1 : 0, 0, 0, 0};
    uint32_t c = 0;
    int n = 0;
    EXPECT_TRUE(quad_code(0, 0, 0, q, &c, &n));
    w.put(c, n);
    if (sbr)
        w.put(0, 24);  // no header; a single-channel element of zero fields
    return w.d;
}

}  // namespace

TEST(ErEld, Configuration)
{
    struct form {
        int flf, tools, ld_sbr;
        int frame_len, tool_flags;
    };
    const form forms[] = {
        {0, 0, 0, 512, 0x10},
        {1, 0, 0, 480, 0x100010},
        {0, 7, 0, 512, 0x17},
        {1, 5, 0, 480, 0x100015},
        {0, 0, 1, 512, 0x10},
    };
    for (const form &f : forms) {
        SCOPED_TRACE(f.tool_flags);
        saac_init();
        acodec_cdsc c{};
        int err = 0;
        saacd_ctx *h = saacd_create(&c, &err);
        const std::vector<uint8_t> a = eld_asc(3, 1, f.flf, f.tools, f.ld_sbr);
        EXPECT_EQ(saacd_decode_asi(h, a.data(), int(a.size())), f.tool_flags & ~0x50);
        EXPECT_EQ(h->object_type, 39);
        EXPECT_EQ(h->frame_len, f.frame_len);
        EXPECT_EQ(h->tool_flags, f.tool_flags);
        EXPECT_EQ(h->work->ics[1].tool_flags, f.tool_flags);
        saacd_delete(h);
        if (f.tools == 0 && f.flf == 0) {
            er_decoder d(a);
            EXPECT_EQ(d.decode(eld_unit(true, f.ld_sbr)), 0);
        }
    }
    // 16 kHz has no low-delay band table
    er_decoder d(eld_asc(8, 1, 0, 0, 0));
    EXPECT_EQ(d.decode(eld_unit(true)), ACODEC_ERR_INPUT);
    // low-delay SBR carries one header: mono and stereo only
    er_decoder d3(eld_asc(6, 3, 0, 0, 1));
    EXPECT_EQ(d3.decode(eld_unit(true, true)), ACODEC_ERR_UNSUPPORTED);
}

// ELD with low-delay SBR (no peer decodes it): the header of the
// configuration, a unit's payload after the channel stream, frames of 2L
// samples at twice the core rate; a silent core gives only the faint high
// band of the lowest envelope indices, a coded line comes out
TEST(ErEld, LowDelaySbrFrames)
{
    for (const int flf : {0, 1}) {
        SCOPED_TRACE(flf);
        const int L = flf ? 480 : 512;
        er_decoder d(eld_asc(6, 1, flf, 0, 1));
        EXPECT_EQ(d.h->sbr->qmf_slots, flf ? 15 : 16);
        EXPECT_EQ(d.h->sbr->header_count[0] > 0, true);
        {
            const std::vector<uint8_t> u = eld_unit(false, true);
            acodec_bs bs{u.data(), int32_t(u.size()), int32_t(u.size())};
            acodec_info info{};
            ASSERT_EQ(saacd_info(d.h, &bs, &info), 0);
            EXPECT_EQ(info.aac.channels, 1);
            EXPECT_EQ(info.aac.rate, 48000);
            EXPECT_EQ(info.aac.sbr, 1);
        }
        std::vector<int16_t> out(SAACD_MAX_FRAME * SAACD_MAX_CHANNELS);
        int peak = 0;
        for (int f = 0; f < 6; f++) {
            const std::vector<uint8_t> u = eld_unit(f == 3, true);
            acodec_bs bs{u.data(), int32_t(u.size()), int32_t(u.size())};
            acodec_pcm p{};
            p.buf[0] = out.data();
            acodec_stat st{};
            ASSERT_EQ(saacd_decode(d.h, &bs, &p, &st), 0) << f;
            // the payload was read: the high band is regenerated, not bypassed
            EXPECT_TRUE(d.h->sbr->tbl_ok[0] && d.h->work->sbrf.grid_ok[0]);
            EXPECT_EQ(p.samples[0], 2 * L);
            EXPECT_EQ(p.rate, 48000);
            int pk = 0;
            for (int i = 0; i < 2 * L; i++)
                pk = std::max(pk, abs(int(out[size_t(i)])));
            // zero envelope and noise-floor indices: a few LSB of regenerated noise
            if (f < 3) {
                EXPECT_LE(pk, 8) << f;
            }
            peak = std::max(peak, pk);
        }
        EXPECT_GT(peak, 1000);
        // a reset keeps the configuration's SBR header
        saacd_reset(d.h);
        EXPECT_EQ(d.decode(eld_unit(true, true)), 0);
        EXPECT_TRUE(d.h->sbr->tbl_ok[0] && d.h->work->sbrf.grid_ok[0]);
    }
}

// The synthesis window spans four frames: one coded line rings for exactly
// four frames of output; a reset forgets it.
TEST(ErEld, FourFrameMemoryAndReset)
{
    for (const int flf : {0, 1}) {
        SCOPED_TRACE(flf);
        const int L = flf ? 480 : 512;
        er_decoder d(eld_asc(3, 1, flf, 0, 0));
        std::vector<int16_t> out(SAACD_MAX_FRAME * SAACD_MAX_CHANNELS);
        auto run = [&](bool pulse) {
            const std::vector<uint8_t> u = eld_unit(pulse);
            acodec_bs bs{u.data(), int32_t(u.size()), int32_t(u.size())};
            acodec_pcm p{};
            p.buf[0] = out.data();
            acodec_stat st{};
            EXPECT_EQ(saacd_decode(d.h, &bs, &p, &st), 0);
            EXPECT_EQ(p.samples[0], L);
            int peak = 0;
            for (int i = 0; i < L; i++)
                peak = std::max(peak, abs(int(out[size_t(i)])));
            return peak;
        };
        EXPECT_GT(run(true), 0);
        for (int f = 1; f < 4; f++)
            EXPECT_GT(run(false), 0) << f;
        EXPECT_EQ(run(false), 0);
        EXPECT_GT(run(true), 0);
        saacd_reset(d.h);
        EXPECT_EQ(run(false), 0);
    }
}

// ELD codes no element tags: two channel pairs of a 5-channel stream keep
// their own channels once the channel map is made
TEST(ErEld, UntaggedElementsKeepTheirChannels)
{
    auto ics = [](bitw &w, bool pulse, bool info) {
        w.put(190, 8);
        if (info)
            w.put(1, 6);  // max_sfb
        w.put(1, 4);  // book 1, one band
        w.put(1, 5);
        w.put(0, 1);
        w.put(0, 1);  // no TNS
        const int q[4] = {pulse ? 1 : 0, 0, 0, 0};
        uint32_t c = 0;
        int n = 0;
        EXPECT_TRUE(quad_code(0, 0, 0, q, &c, &n));
        w.put(c, n);
    };
    auto unit = [&]() {
        bitw w;
        ics(w, false, true);  // SCE
        for (const bool pulse : {false, true}) {  // two CPEs: the second one coded
            w.put(1, 6);  // shared max_sfb
            w.put(0, 2);  // no M/S
            ics(w, pulse, false);
            ics(w, pulse, false);
        }
        return w.d;
    };
    er_decoder d(eld_asc(3, 5, 0, 0, 0));
    std::vector<int16_t> out(SAACD_MAX_FRAME * SAACD_MAX_CHANNELS);
    std::vector<int> first;
    for (int f = 0; f < 2; f++) {
        const std::vector<uint8_t> u = unit();
        acodec_bs bs{u.data(), int32_t(u.size()), int32_t(u.size())};
        acodec_pcm p{};
        p.buf[0] = out.data();
        acodec_stat st{};
        ASSERT_EQ(saacd_decode(d.h, &bs, &p, &st), 0) << f;
        std::vector<int> live;
        for (int c = 0; c < p.channels; c++) {
            int pk = 0;
            for (int i = 0; i < 512; i++)
                pk = std::max(pk, abs(int(out[size_t(i * p.channels + c)])));
            if (pk > 0)
                live.push_back(c);
        }
        EXPECT_EQ(live.size(), 2u) << f;
        if (f == 0)
            first = live;
        else
            EXPECT_EQ(live, first);
    }
}
