// Low-delay SBR: the ELD header and payload reader (sbr_ld_grid), and the
// SBR driver's low-delay path on the low-delay banks.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <memory>
#include <vector>

#include "saacd_sbr.h"
#include "saacd_sbr_tables.h"
#include "saacd_sbrld_qmf.h"

namespace {

using namespace saacd;

struct bit_writer {
    std::vector<uint8_t> d;
    uint32_t n = 0;
    void put(uint32_t v, int bits)
    {
        for (int i = bits - 1; i >= 0; i--) {
            if ((n >> 3) >= d.size())
                d.push_back(0);
            if ((v >> i) & 1)
                d[n >> 3] |= uint8_t(0x80 >> (n & 7));
            n++;
        }
    }
    void code(int book, int diff)
    {
        const int idx = diff + (sbr_code_count[book] - 1) / 2;
        const uint32_t c = sbr_codes[book][idx];
        put(c & 0xFFFFFF, int(c >> 24));
    }
};

struct ld_fixture {
    std::unique_ptr<saacd_sbr> s = std::make_unique<saacd_sbr>();
    std::unique_ptr<saacd_sbr_frame> f = std::make_unique<saacd_sbr_frame>();
    explicit ld_fixture(int slots)
    {
        memset(s.get(), 0, sizeof(*s));
        memset(f.get(), 0, sizeof(*f));
        saacd_sbr_reset(s.get());
        s->low_delay = 1;
        s->qmf_slots = slots;
        s->rate_index = 3;   // 48 kHz SBR rate over a 24 kHz core
        s->kind[0] = 0;
    }
    // ld_sbr_header: 1.5 dB, start 5, stop 9, no extras
    void header(bit_writer &w)
    {
        w.put(0, 1);
        w.put(5, 4);
        w.put(9, 4);
        w.put(0, 3);
        w.put(0, 2);
        w.put(0, 1);
        w.put(0, 1);
    }
    bool configure(bool valid = true)
    {
        bit_writer w;
        if (valid)
            header(w);
        else
            header_bad(w);
        saac_eld_sbr_parse(0, 1, w.d.data(), 0, w.n, s.get(), f.get(), &ps);
        return s->header_count[0] > 0;
    }
    // start frequency 15 over stop 0 at 48 kHz: k2 below k0, no tables
    void header_bad(bit_writer &w)
    {
        w.put(0, 1);
        w.put(15, 4);
        w.put(0, 4);
        w.put(0, 3);
        w.put(0, 2);
        w.put(0, 2);
    }
    // the rest of sbr_data after the grid, all frequency-coded at level 10
    void rest(bit_writer &w, const sbr_grid &g)
    {
        const sbr_tables &t = s->tbl[0];
        for (int l = 0; l < g.n_env + g.n_noise; l++)
            w.put(0, 1);   // dtdf
        for (int i = 0; i < t.n_q; i++)
            w.put(1, 2);   // invf
        for (int l = 0; l < g.n_env; l++) {
            const int nb = g.freq_res[l] ? t.n_high : t.n_low;
            w.put(20, g.amp_res ? 6 : 7);
            for (int k = 1; k < nb; k++)
                w.code(g.amp_res ? HUFF_F_ENV30 : HUFF_F_ENV15, k & 1 ? -1 : 1);
        }
        for (int l = 0; l < g.n_noise; l++) {
            w.put(8, 5);
            for (int k = 1; k < t.n_q; k++)
                w.code(HUFF_F_ENV30, 0);
        }
        w.put(0, 1);   // add_harmonic flag
        w.put(0, 1);   // no extended data
    }
    int8_t ps = 0;
};

struct grid_case {
    const char *name;
    int slots;
    uint32_t bits;   // frame class and what follows, MSB first
    int nbits;
    int n_env;
    int t_env[6];
    int l_a;
    int n_noise, t_noise1;
    int amp_res;
    bool ok;
};

// Grids as the payload reader leaves them (borders in QMF slots).
const grid_case kGrids[] = {
    // FIXFIX: tmp, [amp_res with one envelope], freq_res
    {"fixfix1", 16, 0b0'00'1'1, 5, 1, {0, 16}, -1, 1, 16, 1, true},
    {"fixfix2", 16, 0b0'01'1, 4, 2, {0, 8, 16}, -1, 2, 8, 0, true},
    {"fixfix4", 16, 0b0'10'0, 4, 4, {0, 4, 8, 12, 16}, -1, 2, 8, 0, true},
    {"fixfix_tmp3_is_4", 16, 0b0'11'0, 4, 4, {0, 4, 8, 12, 16}, -1, 2, 8, 0, true},
    {"fixfix4_480", 15, 0b0'10'1, 4, 4, {0, 4, 8, 12, 15}, -1, 2, 8, 0, true},
    // LD_TRAN: position, one freq_res bit per envelope
    {"tran0", 16, 0b1'0000'1'0, 7, 2, {0, 4, 16}, 0, 2, 4, 0, true},
    {"tran5", 16, 0b1'0101'1'0'1, 8, 3, {0, 5, 9, 16}, 1, 2, 5, 0, true},
    {"tran10", 16, 0b1'1010'0'0'0, 8, 3, {0, 10, 14, 16}, 1, 2, 10, 0, true},
    {"tran10_480", 15, 0b1'1010'0'0, 7, 2, {0, 10, 15}, 1, 2, 10, 0, true},
    {"tran15", 16, 0b1'1111'0'0, 7, 2, {0, 15, 16}, 1, 2, 15, 0, true},
    {"tran15_480_empty", 15, 0b1'1111'0'0, 7, 0, {0}, 0, 0, 0, 0, false},
};

TEST(SbrLdParse, GridsOfTheLowDelaySyntax)
{
    for (const grid_case &c : kGrids) {
        SCOPED_TRACE(c.name);
        ld_fixture x(c.slots);
        ASSERT_TRUE(x.configure());
        bit_writer w;
        w.put(0, 1);   // no header
        w.put(0, 1);   // bs_data_extra
        w.put(c.bits, c.nbits);
        sbr_grid g{};
        if (c.ok) {
            g.n_env = uint8_t(c.n_env);
            g.n_noise = uint8_t(c.n_noise);
            g.amp_res = uint8_t(c.amp_res);
            for (int l = 0; l < c.n_env; l++)
                g.freq_res[l] = uint8_t((c.bits >> (c.name[0] == 'f' ? 0 : c.n_env - 1 - l)) & 1);
            x.rest(w, g);
        }
        saac_eld_sbr_parse(0, 0, w.d.data(), 0, w.n, x.s.get(), x.f.get(), &x.ps);
        EXPECT_EQ(x.f->parsed[0], 1);
        EXPECT_EQ(x.f->grid_ok[0], c.ok ? 1 : 0);
        if (!c.ok)
            continue;
        const sbr_grid &r = x.f->grid[0];
        EXPECT_EQ(r.n_env, c.n_env);
        for (int l = 0; l <= c.n_env; l++)
            EXPECT_EQ(r.t_env[l], c.t_env[l]) << "border " << l;
        EXPECT_EQ(r.l_a, c.l_a);
        EXPECT_EQ(r.n_noise, c.n_noise);
        EXPECT_EQ(r.t_noise[1], c.t_noise1);
        EXPECT_EQ(r.t_noise[2], c.slots);
        EXPECT_EQ(r.amp_res, c.amp_res);
        // the payload was read to its end: the last envelope's values
        const int nb = r.freq_res[c.n_env - 1] ? x.s->tbl[0].n_high : x.s->tbl[0].n_low;
        EXPECT_EQ(x.f->env_val[0][c.n_env - 1][0], 20);
        EXPECT_EQ(x.f->env_val[0][c.n_env - 1][nb - 1], (nb - 1) & 1 ? 19 : 20);
    }
}

// Low-delay frames through the driver: a bypassed channel gives the tone back
// at twice the rate (four times the input's scale); with a header the
// channel gets a regenerated high band and the low band stays. mode 0: no
// SBR header, 1: valid header and payloads, 2: invalid header and payloads.
void run_ld(int slots, int mode, std::vector<int32_t> *out)
{
    ld_fixture x(slots);
    const bool with_sbr = mode != 0;
    if (mode == 1) {
        ASSERT_TRUE(x.configure());
    } else if (mode == 2) {
        ASSERT_FALSE(x.configure(false));
    }
    auto time = std::make_unique<int32_t[][2048]>(1);
    const int n_in = 32 * slots;
    for (int fr = 0; fr < 8; fr++) {
        if (with_sbr) {
            bit_writer w;
            w.put(0, 1);
            w.put(0, 1);
            w.put(0b0'01'1, 4);   // FIXFIX, two envelopes, high resolution
            sbr_grid g{};
            g.n_env = 2;
            g.n_noise = 2;
            g.freq_res[0] = g.freq_res[1] = 1;
            x.rest(w, g);
            saac_eld_sbr_parse(0, 0, w.d.data(), 0, w.n, x.s.get(), x.f.get(), &x.ps);
            ASSERT_EQ(x.f->parsed[0], mode == 1 ? 1 : 0);
        }
        for (int i = 0; i < n_in; i++)
            time[0][i] = int32_t(lrint(8000 * sin(2 * M_PI * 0.03 * (fr * n_in + i))));
        for (int i = n_in; i < 2048; i++)
            time[0][i] = 0x5A5A5A5A;
        saacd_sbr_process(1, time.get(), x.s.get(), x.f.get());
        for (int i = 2 * n_in; i < 2048; i++)
            ASSERT_EQ(time[0][i], 0x5A5A5A5A);
        out->insert(out->end(), time[0], time[0] + 2 * n_in);
    }
}

TEST(SbrLdDriver, BypassAndRegeneratedHighBand)
{
    for (int slots : {16, 15}) {
        SCOPED_TRACE(slots);
        std::vector<int32_t> plain, sbr, bad;
        run_ld(slots, 0, &plain);
        run_ld(slots, 1, &sbr);
        run_ld(slots, 2, &bad);
        // an invalid header: an empty high band, the same output as no SBR
        EXPECT_EQ(bad, plain);
        ASSERT_EQ(plain.size(), size_t(8 * 64 * slots));
        ASSERT_EQ(sbr.size(), plain.size());
        // bypass: the tone at half the normalised frequency, gain 4
        double e_tone = 0, e_res = 0, e_hi = 0;
        const size_t from = size_t(2 * 64 * slots);
        double sss = 0, scc = 0, ssc = 0, sys = 0, syc = 0;
        for (size_t i = from; i < plain.size(); i++) {
            const double sn = sin(M_PI * 0.03 * double(i)), cs = cos(M_PI * 0.03 * double(i));
            sss += sn * sn;
            scc += cs * cs;
            ssc += sn * cs;
            sys += plain[i] * sn;
            syc += plain[i] * cs;
        }
        const double det = sss * scc - ssc * ssc;
        const double p = (sys * scc - syc * ssc) / det, q = (syc * sss - sys * ssc) / det;
        for (size_t i = from; i < plain.size(); i++) {
            const double fit = p * sin(M_PI * 0.03 * double(i)) + q * cos(M_PI * 0.03 * double(i));
            e_tone += fit * fit;
            e_res += (plain[i] - fit) * (plain[i] - fit);
            e_hi += double(sbr[i] - plain[i]) * double(sbr[i] - plain[i]);
        }
        EXPECT_NEAR(hypot(p, q), 32000.0, 400.0);
        EXPECT_GT(10 * log10(e_tone / e_res), 60.0);
        // the SBR run adds a high band of its own (measured: 3e-6 of the tone's
        // energy, all of it between the crossover and the stop band)
        EXPECT_GT(e_hi, e_tone * 1e-6);
    }
}

}  // namespace
