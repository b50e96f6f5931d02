// ER BSAC: the arithmetic decoder and the unit syntax against a writer
// built from the same definitions, the driver's refusals, and decoded PCM
// against a double-precision model of the coded spectra.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <random>
#include <vector>

#include "bsac_writer.h"
#include "saacd_internal.h"

using bsacw::fill;
using bsacw::unit;

namespace {

acodec_cdsc bsac_words(int rate, int nch)
{
    acodec_cdsc c{};
    c.aacd.interleave = 1;
    c.aacd.rate = rate;
    c.aacd.chcfg = nch;
    c.aacd.bsac = 1;
    return c;
}

struct dec {
    saacd_ctx *h = nullptr;
    std::vector<int16_t> buf = std::vector<int16_t>(2048 * 6);
    acodec_pcm pcm{};
    acodec_stat st{};
    explicit dec(const acodec_cdsc &c)
    {
        saac_init();
        int err = 0;
        h = saacd_create(&c, &err);
    }
    ~dec() { saacd_delete(h); }
    int run(const std::vector<uint8_t> &u)
    {
        pcm = acodec_pcm{};
        pcm.buf[0] = buf.data();
        acodec_bs in{};
        in.data = u.data();
        in.len = int(u.size());
        return saacd_decode(h, &in, &pcm, &st);
    }
    // the syntax stage alone, as the driver runs it
    int syntax(const std::vector<uint8_t> &u)
    {
        saacd::saacd_work *w = h->work;
        memset(w, 0, sizeof *w);
        memcpy(w->bsac_in, u.data(), u.size());
        w->bsac_len = int(u.size());
        scmn_bsr_init(&h->bsr, w->bsac_in, int(u.size()) + 4, nullptr);
        return saacd_bsac(h);
    }
};

TEST(Bsac, BinaryDecisionDefinition)
{
    struct c {
        int p;
        uint32_t value, range;
        int bit;
        uint32_t value_out, range_out;
        int shift;
    } cases[] = {
        // a = p * (range >> 14) = 0x2000 * 0xffff = 0x1fffe000
        {0x2000, 0x10000000, 0x3fffffff, 0, 0x10000000, 0x1fffe000, 1},
        {0x2000, 0x20000000, 0x3fffffff, 1, 0x2000, 0x1fffe000, 1},
        // a = 0x3900 * 0x8000 = 0x1c800000; one: 0x20000000 - a = 0x3800000
        {0x3900, 0x1c800000, 0x20000000, 1, 0, 0x3800000, 4},
        {0x3900, 0x1c7fffff, 0x20000000, 0, 0x1c7fffff, 0x1c800000, 1},
        // a = 1 * 0x10000 = 0x10000: a zero narrows the range to 2^16
        {1, 0x100, 0x40000000 - 1, 0, 0x100, 0xffff, 14},
    };
    for (const c &k : cases) {
        uint32_t v = k.value, r = k.range;
        int sh = -1;
        EXPECT_EQ(saacd_decode_symbol2(k.p, &v, &r, &sh), k.bit) << k.p;
        EXPECT_EQ(v, k.value_out) << k.p;
        EXPECT_EQ(r, k.range_out) << k.p;
        EXPECT_EQ(sh, k.shift) << k.p;
    }
}

// Decisions and symbols of every model, random probabilities: what the
// encoder wrote comes back; the tail of the code is trimmed to the zero
// bytes the decoder reads ahead.
TEST(Bsac, ArithmeticRoundTrip)
{
    std::vector<const saacd::bsac_model *> models = {&saacd::bsac_cband0_model, &saacd::bsac_ms_used_model,
                                                     &saacd::bsac_stereo_info_model, &saacd::bsac_noise_flag_model};
    for (auto &m : saacd::bsac_cband_model)
        models.push_back(&m);
    for (int i = 1; i < 8; i++)
        models.push_back(&saacd::bsac_scf_model[i]);
    for (const saacd::bsac_model *m : models) {
        ASSERT_LT(m->cum[0], 0x4000);
        for (int k = 1; k < m->n; k++)
            ASSERT_LT(m->cum[k], m->cum[k - 1]);
        ASSERT_EQ(m->cum[m->n - 1], 0);
    }
    std::mt19937 rng(7);
    for (int trial = 0; trial < 20; trial++) {
        struct op {
            int kind, p, v;  // kind 0: decision with p; else model index + 1
        };
        std::vector<op> ops;
        bsacw::range_enc e;
        const int n = 200 + int(rng() % 3000);
        for (int i = 0; i < n; i++) {
            if (rng() % 3) {
                const int p = trial < 5 ? int(1 + rng() % 0x3fff) : (rng() & 1) ? 0x3f00 : 0x0100;
                const int skew = int(rng() % 100) < (p * 100 >> 14);
                const int bit = (rng() % 8) ? !skew : int(rng() & 1);
                e.bin(p, bit);
                ops.push_back({0, p, bit});
            } else {
                const int mi = int(rng() % models.size());
                const int v = int(rng() % models[size_t(mi)]->n);
                e.sym(*models[size_t(mi)], v);
                ops.push_back({mi + 1, 0, v});
            }
        }
        std::vector<uint8_t> code = e.finish();
        while (!code.empty() && code.back() == 0)
            code.pop_back();
        const size_t len = code.size();
        code.resize(len + 4);
        scmn_bsr b;
        scmn_bsr_init(&b, code.data(), int(code.size()), nullptr);
        saacd::bsac_ac ac;
        saacd::bsac_ac_init(&ac, &b);
        for (size_t i = 0; i < ops.size(); i++) {
            const op &o = ops[i];
            const int got = o.kind ? saacd::bsac_ac_multi(&ac, models[size_t(o.kind - 1)]->cum,
                                                          models[size_t(o.kind - 1)]->n)
                                   : saacd::bsac_ac_bin(&ac, o.p);
            ASSERT_EQ(got, o.v) << "trial " << trial << " op " << i;
        }
        EXPECT_EQ(ac.err, 0);
        EXPECT_GE(b.bits_left, 0);
    }
}

// A range below 2^14 cannot split a cumulative table: -5.
TEST(Bsac, BrokenRangeIsAnError)
{
    std::vector<uint8_t> z(16, 0);
    scmn_bsr b;
    scmn_bsr_init(&b, z.data(), int(z.size()), nullptr);
    saacd::bsac_ac ac;
    saacd::bsac_ac_init(&ac, &b);
    ac.range = 0x3000;
    EXPECT_EQ(saacd::bsac_ac_multi(&ac, saacd::bsac_noise_flag_model.cum, 2), -1);
    EXPECT_EQ(ac.err, ACODEC_ERR_INPUT);
}

// Context positions of Table 4.A.34: all 65 reachable, each in range, and
// the MSB row's 15 positions when no line has higher bits.
TEST(Bsac, ContextPositions)
{
    bool seen[65] = {};
    for (int a = 0; a < 4; a++)
        for (int bits = 0; bits < 8; bits++)
            for (int fl = 0; fl < 16; fl++) {
                const int p = saacd::bsac_context(a, bits >> 2 & 1, bits >> 1 & 1, bits & 1, fl & 1, fl >> 1 & 1,
                                                  fl >> 2 & 1, fl >> 3 & 1);
                ASSERT_GE(p, 0);
                ASSERT_LE(p, 64);
                seen[p] = true;
            }
    for (bool s : seen)
        EXPECT_TRUE(s);
    EXPECT_EQ(saacd::bsac_context(0, 0, 0, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(saacd::bsac_context(1, 0, 0, 1, 0, 0, 0, 0), 2);
    EXPECT_EQ(saacd::bsac_context(2, 0, 1, 1, 0, 0, 0, 0), 6);
    EXPECT_EQ(saacd::bsac_context(3, 1, 1, 1, 0, 0, 0, 0), 14);
    // every probability inside (0, 1) for every band model, plane and history
    for (int z = 1; z <= 22; z++)
        for (int w = 1; w <= saacd::bsac_msb_plane[z]; w++)
            for (int v = 0; v < 40; v++)
                for (int pos : {0, 7, 14, 33, 64}) {
                    if (w == saacd::bsac_msb_plane[z] && (v || pos > 14))
                        continue;
                    const int p = saacd::bsac_bit_p0(z, w, v, pos);
                    ASSERT_GT(p, 0);
                    ASSERT_LT(p, 0x4000);
                }
    // the refinement rule: row by the distance below the MSB, entry by v - 1
    EXPECT_EQ(saacd::bsac_bit_p0(7, 3, 1, 0), 0x2f00);  // table 7, MSB 4, d 1
    EXPECT_EQ(saacd::bsac_bit_p0(7, 1, 6, 0), 0x2600);  // table 7, d 3, v 6
    EXPECT_EQ(saacd::bsac_bit_p0(22, 1, 40, 0), 0x2000);  // table 9's last row, entry 15
}

void expect_unit(dec &d, const unit &u)
{
    bsacw::layout L;
    bsacw::make_layout(u, L);
    const saacd::saacd_work *w = d.h->work;
    ASSERT_EQ(w->nch, u.nch);
    for (int c = 0; c < u.nch; c++) {
        const saacd::saacd_ics &s = w->ics[c];
        EXPECT_EQ(s.window_sequence, u.window_sequence);
        EXPECT_EQ(s.window_shape, u.window_shape);
        EXPECT_EQ(s.max_sfb, u.max_sfb);
        EXPECT_EQ(s.num_groups, L.groups);
        EXPECT_EQ(s.pair, c == 1);
        EXPECT_EQ(s.tns.present, u.ch[c].tns);
        if (u.ch[c].tns) {
            EXPECT_EQ(s.tns.filt[0][0].order, 2);
            EXPECT_EQ(s.tns.filt[0][0].coef[1], 0xe);  // the coded bits; the filter maps them
        }
        for (int i = 0; i < L.nbands; i++) {
            const int idx = L.band_idx[i];
            EXPECT_EQ(s.cb[idx], u.ch[c].cb[idx]) << "ch " << c << " band " << idx;
            if (u.ch[c].cb[idx] != 13 || u.ch[c].scf_model[0]) {
                EXPECT_EQ(s.sf[idx], u.ch[c].sf[idx]) << "ch " << c << " band " << idx;
            }
            if (c == 0 && u.nch == 2 && u.ms_mask) {
                EXPECT_EQ(s.ms[idx], u.ch[0].ms[idx]) << "band " << idx;
            }
        }
        int bad = 0;
        for (int n = 0; n < 1024; n++)
            bad += w->buf[c][n] != u.ch[c].q[n];
        EXPECT_EQ(bad, 0) << "ch " << c;
    }
}

struct syntax_case {
    const char *name;
    int nch, seq, grouping, max_sfb, top_layer, snf, base_band, pns, ms_mask, si_type, scf0, scf1, bits, tns,
        trim;
};

TEST(Bsac, UnitsDecodeToTheirValues)
{
    const syntax_case cases[] = {
        {"mono long", 1, 0, 0, 49, 3, 2, 3, 0, 0, 31, 7, 7, 7, 0, 0},
        {"base layer only", 1, 0, 0, 40, 0, 1, 5, 0, 0, 31, 5, 5, 5, 0, 0},
        {"many layers, snf 4", 1, 0, 0, 49, 40, 4, 0, 0, 0, 31, 7, 6, 9, 1, 0},
        {"small si type and models", 1, 0, 0, 30, 2, 3, 2, 0, 0, 4, 3, 2, 3, 0, 1},
        {"no scalefactor model", 1, 0, 0, 20, 1, 1, 2, 0, 0, 22, 0, 0, 4, 0, 0},
        {"noise bands", 1, 0, 0, 49, 2, 2, 4, 1, 0, 31, 7, 7, 6, 0, 0},
        {"eight short, grouped", 1, 2, 0x5b, 14, 3, 2, 1, 0, 0, 31, 7, 7, 6, 0, 0},
        {"eight short, one group", 1, 2, 0x7f, 12, 1, 2, 1, 1, 0, 26, 6, 6, 5, 0, 1},
        {"stereo L/R", 2, 0, 0, 49, 3, 2, 3, 0, 0, 31, 7, 7, 6, 0, 0},
        {"stereo M/S flags", 2, 0, 0, 45, 2, 2, 3, 0, 1, 31, 7, 7, 6, 1, 0},
        {"stereo all M/S", 2, 1, 0, 49, 2, 3, 3, 1, 2, 31, 7, 7, 6, 0, 1},
        {"stereo intensity", 2, 3, 0, 49, 4, 2, 2, 1, 3, 31, 7, 7, 4, 0, 0},
        {"stereo short intensity", 2, 2, 0x36, 14, 2, 2, 0, 0, 3, 31, 7, 7, 5, 0, 0},
        {"loud, fifteen planes", 1, 0, 0, 8, 1, 2, 1, 0, 0, 31, 7, 7, 15, 0, 0},
    };
    std::mt19937 rng(11);
    for (const syntax_case &k : cases) {
        SCOPED_TRACE(k.name);
        for (int rep = 0; rep < 3; rep++) {
            unit u;
            u.nch = k.nch;
            u.window_sequence = k.seq;
            u.grouping = k.grouping;
            u.max_sfb = k.max_sfb;
            u.top_layer = k.top_layer;
            u.snf = k.snf;
            u.base_band = k.base_band;
            u.pns_present = k.pns;
            u.pns_start = k.pns ? 5 : 0;
            u.ms_mask = k.ms_mask;
            u.trim_zeros = k.trim;
            for (int c = 0; c < k.nch; c++) {
                u.ch[c].si_type = k.si_type;
                u.ch[c].scf_model[0] = k.scf0;
                u.ch[c].scf_model[1] = k.scf1;
                u.ch[c].max_sf = 70 + c;
                u.ch[c].tns = k.tns && c == 0 && k.seq != 2;
            }
            fill(u, rng, k.bits);
            std::vector<uint8_t> bytes = bsacw::writer(u).write(&rng);
            ASSERT_LE(bytes.size(), 2047u);
            dec d(bsac_words(44100, k.nch));
            ASSERT_TRUE(d.h);
            ASSERT_EQ(d.syntax(bytes), 0) << bytes.size() << " bytes";
            expect_unit(d, u);
            // and through the driver
            EXPECT_EQ(d.run(bytes), 0);
            EXPECT_EQ(d.st.u.a.channels, k.nch);
            EXPECT_EQ(d.st.consumed, int(bytes.size()));
        }
    }
}

unit tone_unit(std::mt19937 &rng, int nch, int ms_mask)
{
    unit u;
    u.nch = nch;
    u.max_sfb = 49;
    u.ms_mask = ms_mask;
    for (int c = 0; c < nch; c++) {
        u.ch[c].max_sf = 44;
        u.ch[c].scf_model[0] = u.ch[c].scf_model[1] = 3;
    }
    fill(u, rng, 7);
    return u;
}

TEST(Bsac, DriverRefusals)
{
    std::mt19937 rng(3);
    unit u = tone_unit(rng, 1, 0);
    std::vector<uint8_t> good = bsacw::writer(u).write();
    {
        // the input area holds 4611 bytes
        dec d(bsac_words(44100, 1));
        std::vector<uint8_t> big = good;
        big.resize(4612);
        EXPECT_EQ(d.run(big), ACODEC_ERR_INPUT);
        big.resize(4611);
        EXPECT_EQ(d.run(big), 0);
    }
    {
        dec d(bsac_words(44100, 7));
        EXPECT_EQ(d.run(good), ACODEC_ERR_UNSUPPORTED);
    }
    {
        dec d(bsac_words(44100, 0));
        EXPECT_EQ(d.syntax(good), 0);
        EXPECT_EQ(d.h->work->nch, 0);
    }
    {
        // a unit shorter than its frame length; a header longer than its length field
        dec d(bsac_words(44100, 1));
        std::vector<uint8_t> cut(good.begin(), good.begin() + long(good.size() / 2));
        EXPECT_EQ(d.run(cut), ACODEC_ERR_INPUT);
        unit t = u;
        t.header_length = 0;
        t.ch[0].tns = 1;
        std::vector<uint8_t> lh = bsacw::writer(t).write();
        EXPECT_EQ(d.run(lh), ACODEC_ERR_INPUT);
        // the frame length made to match a cut unit: the decoder runs out of data
        cut = std::vector<uint8_t>(good.begin(), good.begin() + 40);
        cut[0] = uint8_t(40 >> 3);
        cut[1] = uint8_t((cut[1] & 0x1f) | ((40 & 7) << 5));
        EXPECT_EQ(d.run(cut), ACODEC_ERR_OVERRUN);
    }
}

// A unit that fails leaves no output and no trace: the units after it
// decode as if it had never been given.
TEST(Bsac, CorruptUnitsAreDroppedCleanly)
{
    std::mt19937 rng(5);
    std::vector<std::vector<uint8_t>> units;
    for (int i = 0; i < 4; i++) {
        unit u = tone_unit(rng, 2, 1 + i % 3);
        units.push_back(bsacw::writer(u).write());
    }
    dec ref(bsac_words(44100, 2)), d(bsac_words(44100, 2));
    std::vector<std::vector<int16_t>> want;
    for (auto &u : units) {
        ASSERT_EQ(ref.run(u), 0);
        want.emplace_back(ref.buf.begin(), ref.buf.begin() + 2048);
    }
    int errors = 0;
    for (size_t i = 0; i < units.size(); i++) {
        if (i == 2) {
            // corrupt copies of a unit: decoded or refused, never more
            for (int t = 0; t < 200; t++) {
                std::vector<uint8_t> bad = units[1];
                for (int f = 0; f < 4; f++)
                    bad[2 + rng() % (bad.size() - 2)] ^= uint8_t(1 << (rng() % 8));
                dec x(bsac_words(44100, 2));
                const int r = x.run(bad);
                EXPECT_TRUE(r == 0 || r == ACODEC_ERR_INPUT || r == ACODEC_ERR_OVERRUN) << r;
                errors += r != 0;
            }
            std::vector<uint8_t> bad = units[1];
            bad[0] = 0xff;  // frame length past the unit
            EXPECT_EQ(d.run(bad), ACODEC_ERR_INPUT);
        }
        ASSERT_EQ(d.run(units[i]), 0);
        EXPECT_TRUE(std::equal(want[i].begin(), want[i].end(), d.buf.begin())) << "unit " << i;
    }
    EXPECT_GT(errors, 0);
}

// Decoded PCM of generated units against the coded spectra through a
// double-precision inverse MDCT (sine windows, long blocks) and overlap.
TEST(Bsac, PcmMatchesDoubleModel)
{
    for (int mode : {0, 1, 3}) {
        // mono; stereo with M/S flags; stereo with M/S and intensity bands
        const int nch = mode ? 2 : 1;
        std::mt19937 rng(uint32_t(21 + mode));
        dec d(bsac_words(44100, nch));
        std::vector<double> prev(size_t(nch) * 1024, 0.0);
        double err2 = 0, peak_err = 0, peak = 0;
        long count = 0;
        const int N = 2048;
        for (int f = 0; f < 5; f++) {
            unit u = tone_unit(rng, nch, mode);
            // sparse spectra, the output inside 16 bits
            bsacw::layout L;
            bsacw::make_layout(u, L);
            for (int c = 0; c < nch; c++)
                for (int n = 0; n < 1024; n++)
                    if (n % 7 || n > 500)
                        u.ch[c].q[n] = 0;
            std::vector<uint8_t> bytes = bsacw::writer(u).write();
            ASSERT_EQ(d.run(bytes), 0);
            std::vector<std::vector<double>> spec(size_t(nch), std::vector<double>(1024, 0.0));
            for (int c = 0; c < nch; c++)
                for (int i = 0; i < L.nbands; i++) {
                    const int idx = L.band_idx[i];
                    for (int n = L.swb[idx]; n < L.swb[idx + 1]; n++) {
                        const int q = u.ch[c].q[n];
                        spec[size_t(c)][size_t(n)] =
                            (q < 0 ? -1 : 1) * pow(fabs(double(q)), 4.0 / 3) * pow(2.0, u.ch[c].sf[idx] / 4.0);
                    }
                }
            if (nch == 2)
                for (int i = 0; i < L.nbands; i++) {
                    const int idx = L.band_idx[i];
                    if (!u.ch[0].ms[idx])
                        continue;
                    for (int n = L.swb[idx]; n < L.swb[idx + 1]; n++) {
                        const double m = spec[0][size_t(n)], s = spec[1][size_t(n)];
                        spec[0][size_t(n)] = m + s;
                        spec[1][size_t(n)] = m - s;
                    }
                }
            if (nch == 2)
                for (int i = 0; i < L.nbands; i++) {
                    const int idx = L.band_idx[i], cb = u.ch[1].cb[idx];
                    if (cb != 14 && cb != 15)
                        continue;
                    const double g = (cb == 15 ? 1 : -1) * pow(2.0, -u.ch[1].sf[idx] / 4.0);
                    for (int n = L.swb[idx]; n < L.swb[idx + 1]; n++)
                        spec[1][size_t(n)] = g * spec[0][size_t(n)];
                }
            for (int c = 0; c < nch; c++) {
                std::vector<double> y(static_cast<size_t>(N));
                for (int n = 0; n < N; n++) {
                    double acc = 0;
                    for (int k = 0; k < 1024; k++) {
                        const double v = spec[size_t(c)][size_t(k)];
                        if (v == 0)
                            continue;
                        // cos(2 pi / N (n + n0)(k + 1/2)), n0 = (N/2 + 1)/2
                        acc += v * cos(2 * M_PI / N * (n + (N / 2 + 1) / 2.0) * (k + 0.5));
                    }
                    y[size_t(n)] = 2.0 / N * acc * sin(M_PI * (n + 0.5) / N);
                }
                for (int n = 0; n < 1024; n++) {
                    const double out = y[size_t(n)] + prev[size_t(c) * 1024 + size_t(n)];
                    prev[size_t(c) * 1024 + size_t(n)] = y[size_t(n) + 1024];
                    if (f == 0)
                        continue;
                    const double want = std::max(-32768.0, std::min(32767.0, round(out)));
                    const double got = d.buf[size_t(n) * size_t(nch) + size_t(c)];
                    err2 += (got - want) * (got - want);
                    peak_err = std::max(peak_err, fabs(got - want));
                    peak = std::max(peak, fabs(want));
                    count++;
                }
            }
        }
        const double rms = sqrt(err2 / double(count));
        printf("BSAC PCM, %d channel(s), stereo mode %d: rms %.3f, max %.0f LSB, peak %.0f\n", nch, mode, rms, peak_err,
               peak);
        EXPECT_GT(peak, 1000.0);
        EXPECT_LT(rms, 1.0);
        EXPECT_LE(peak_err, 2.0);
    }
}

}  // namespace
