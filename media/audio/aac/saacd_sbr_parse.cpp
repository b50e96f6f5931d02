// SBR bitstream: saacd_sbr_extension_data and what it holds (ISO/IEC 14496-3
// 4.4.2.8 and 4.5.2.8), decoded into absolute scale factors.
#include <string.h>

#include "saacd_sbr.h"
#include "saacd_sbr_tables.h"

namespace saacd {

namespace {

// Reads one SBR payload bit by bit and leaves the grid, inverse filtering modes, scale factors and
// sinusoid flags in the frame, with the values that later frames build on in the saacd_sbr state.
// The two entry points at the end take an optional header first, which may rebuild the frequency
// tables, and go on to read_data only when a header has been accepted. read_data calls the readers
// in bitstream order, and each depends on the ones before: the grid gives the counts of envelopes
// and noise floors, and the tables give the counts of bands. Delta coding in time refers to the
// previous frame, so payloads must be parsed in order.
enum { FIXFIX = 0, FIXVAR = 1, VARFIX = 2, VARVAR = 3 };

// Scale factors are stored in 8 bits; a run of large deltas sticks at the end of the range instead
// of wrapping to the other sign.
inline int8_t clamp8(int v) { return int8_t(v < -128 ? -128 : v > 127 ? 127 : v); }

int huff(sbr_bits &b, int book)
{
    const int8_t *t = saacd_tbl_sbr_huff[book];
    int node = 0;
    // every code is at most 20 bits; a walk past the payload reads zeros and
    // still ends at a leaf
    for (int i = 0; i < 24; i++) {
        // The table is a binary tree with two entries per node, one for each bit. A non-negative
        // entry is the next node, a negative one a leaf holding its value less 64, so -60 decodes
        // to 4.
        const int8_t v = t[2 * node + int(b.get(1))];
        if (v < 0)
            return v + 64;
        node = v;
    }
    return 0;
}

void read_header(sbr_bits &b, sbr_header *h)
{
    h->amp_res = uint8_t(b.get(1));
    h->start_freq = uint8_t(b.get(4));
    h->stop_freq = uint8_t(b.get(4));
    h->xover_band = uint8_t(b.get(3));
    b.get(2);
    // Both flags come before either optional group, so they have to be read together here.
    const bool extra1 = b.get(1), extra2 = b.get(1);
    if (extra1) {
        h->freq_scale = uint8_t(b.get(2));
        h->alter_scale = uint8_t(b.get(1));
        h->noise_bands = uint8_t(b.get(2));
    } else {
        // Without the optional group the fields return to these defaults; values from an earlier
        // header don't carry over.
        h->freq_scale = 2;
        h->alter_scale = 1;
        h->noise_bands = 2;
    }
    if (extra2) {
        h->limiter_bands = uint8_t(b.get(2));
        h->limiter_gains = uint8_t(b.get(2));
        h->interpol_freq = uint8_t(b.get(1));
        h->smoothing_mode = uint8_t(b.get(1));
    } else {
        h->limiter_bands = 2;
        h->limiter_gains = 2;
        h->interpol_freq = 1;
        h->smoothing_mode = 1;
    }
}

// Number of bits needed to tell n values apart: 1 gives 0, 4 gives 2 and 5 gives 3. The grid
// readers use it for the width of the pointer.
int ceil_log2(int n)
{
    int b = 0;
    while ((1 << b) < n)
        b++;
    return b;
}

// Reads sbr_grid; borders go to g in QMF slots. Returns 0, or -8 when the
// grid cannot be used (its borders are not increasing or leave the matrix).
int read_grid(sbr_bits &b, sbr_grid *g, int amp_res)
{
    // Borders are held here in units of two QMF slots, 16 to a frame, and as int, so that a border
    // driven below zero is seen by the checks before anything is narrowed to 8 bits.
    int bord[kSbrMaxEnv + 1];
    const int cls = int(b.get(2));
    g->frame_class = uint8_t(cls);
    g->amp_res = uint8_t(amp_res);
    int n = 1, ptr = 0;
    switch (cls) {
    case FIXFIX: {
        n = 1 << b.get(2);
        // The two bits can ask for 8 envelopes; the count is held at 4.
        if (n > 4)
            n = 4;
        const int fr = int(b.get(1));
        for (int l = 0; l < n; l++) {
            g->freq_res[l] = uint8_t(fr);
            bord[l] = 16 * l / n;
        }
        bord[n] = 16;
        // A single fixed envelope uses amplitude resolution 0 whatever the header said.
        if (n == 1)
            g->amp_res = 0;
        break;
    }
    case FIXVAR: {
        const int var1 = int(b.get(2));
        const int nrel = int(b.get(2));
        n = nrel + 1;
        bord[n] = 16 + var1;
        // Relative borders run back from the end. With var1 = 1 and codes 0 and 1, the end is 17
        // and the borders before it are 17 - 2 = 15 and 15 - 4 = 11.
        for (int i = 0; i < nrel; i++)
            bord[n - 1 - i] = bord[n - i] - (2 * int(b.get(2)) + 2);
        bord[0] = 0;
        ptr = int(b.get(ceil_log2(n + 1)));
        // In this class the resolution flags arrive last envelope first, unlike in the two classes
        // below.
        for (int l = n - 1; l >= 0; l--)
            g->freq_res[l] = uint8_t(b.get(1));
        break;
    }
    case VARFIX: {
        const int var0 = int(b.get(2));
        const int nrel = int(b.get(2));
        n = nrel + 1;
        bord[0] = var0;
        for (int i = 0; i < nrel; i++)
            bord[i + 1] = bord[i] + 2 * int(b.get(2)) + 2;
        bord[n] = 16;
        ptr = int(b.get(ceil_log2(n + 1)));
        for (int l = 0; l < n; l++)
            g->freq_res[l] = uint8_t(b.get(1));
        break;
    }
    default: {
        const int var0 = int(b.get(2)), var1 = int(b.get(2));
        const int nrel0 = int(b.get(2)), nrel1 = int(b.get(2));
        int rel0[3], rel1[3];
        for (int i = 0; i < nrel0; i++)
            rel0[i] = 2 * int(b.get(2)) + 2;
        for (int i = 0; i < nrel1; i++)
            rel1[i] = 2 * int(b.get(2)) + 2;
        n = nrel0 + nrel1 + 1;
        // Two lists of three borders would make 7 envelopes, so the count is tested before bord or
        // freq_res is written.
        if (n > kSbrMaxEnv)
            return -8;
        bord[0] = var0;
        bord[n] = 16 + var1;
        for (int i = 0; i < nrel0; i++)
            bord[i + 1] = bord[i] + rel0[i];
        for (int i = 0; i < nrel1; i++)
            bord[n - 1 - i] = bord[n - i] - rel1[i];
        ptr = int(b.get(ceil_log2(n + 1)));
        for (int l = 0; l < n; l++)
            g->freq_res[l] = uint8_t(b.get(1));
        break;
    }
    }
    // The standard requires increasing borders inside the frame and a pointer
    // of at most n + 1; anything else would address slots outside the matrix.
    for (int l = 0; l < n; l++)
        if (bord[l + 1] <= bord[l])
            return -8;
    if (bord[0] < 0 || bord[n] > 19 || ptr > n + 1)
        return -8;
    g->n_env = uint8_t(n);
    g->pointer = uint8_t(ptr);
    for (int l = 0; l <= n; l++)
        g->t_env[l] = uint8_t(2 * bord[l]);
    g->n_noise = n > 1 ? 2 : 1;
    // mid is the envelope border where the second noise floor starts. A pointer of at most n + 1
    // keeps it within 0 to n. For FIXVAR with n = 3 and ptr = 2 it is 3 + 1 - 2 = 2.
    int mid = 0;
    if (cls == FIXFIX)
        mid = n / 2;
    else if (cls == VARFIX)
        mid = ptr == 0 ? 1 : ptr == 1 ? n - 1 : ptr - 1;
    else
        mid = ptr > 1 ? n + 1 - ptr : n - 1;
    g->t_noise[0] = g->t_env[0];
    g->t_noise[1] = g->n_noise == 2 ? g->t_env[mid] : g->t_env[n];
    g->t_noise[2] = g->t_env[n];
    // The pointer counts from the end of the frame in these classes and from the start in VARFIX;
    // -1 means no envelope is marked. A pointer of 1 here gives n, one past the last envelope.
    if (cls == FIXVAR || cls == VARVAR)
        g->l_a = int8_t(ptr > 0 ? n + 1 - ptr : -1);
    else if (cls == VARFIX)
        g->l_a = int8_t(ptr > 1 ? ptr - 1 : -1);
    else
        g->l_a = -1;
    return 0;
}

// Low-delay transient grids by bs_transient_position: L_E, l_A, inner
// borders in QMF slots.
struct ld_tran_row {
    uint8_t n_env, l_a, bord[2];
};
// Rows with two envelopes use only the first border; the 0 after it is filler. Position 2 in a
// 16-slot frame gives the borders 0, 2, 6, 16.
const ld_tran_row kLdTran[16] = {
    {2, 0, {4, 0}},  {2, 0, {5, 0}},  {3, 1, {2, 6}},   {3, 1, {3, 7}},   {3, 1, {4, 8}},  {3, 1, {5, 9}},
    {3, 1, {6, 10}}, {3, 1, {7, 11}}, {3, 1, {8, 12}},  {3, 1, {9, 13}},  {3, 1, {10, 14}}, {2, 1, {11, 0}},
    {2, 1, {12, 0}}, {2, 1, {13, 0}}, {2, 1, {14, 0}},  {2, 1, {15, 0}},
};

// Reads sbr_ld_grid for a frame of `slots` QMF slots (16 or 15); borders in
// QMF slots. Returns 0, or -8 when the grid has an empty envelope (position
// 15 of a 15-slot frame).
int read_ld_grid(sbr_bits &b, sbr_grid *g, int amp_res, int slots)
{
    // Borders go straight into t_env without the doubling that read_grid needs. The grid is
    // written along the way, so after -8 it is partly overwritten while n_env keeps its old value.
    const int cls = int(b.get(1));
    g->frame_class = uint8_t(cls);
    g->amp_res = uint8_t(amp_res);
    g->pointer = 0;
    int n;
    if (cls == 0) {
        n = 1 << b.get(2);
        if (n > 4)
            n = 4;
        // Here a single envelope brings its own resolution bit, which replaces the header's value.
        if (n == 1)
            g->amp_res = uint8_t(b.get(1));
        const int fr = int(b.get(1));
        for (int l = 0; l < n; l++)
            g->freq_res[l] = uint8_t(fr);
        g->t_env[0] = 0;
        // Inner borders ignore the frame length: four envelopes start at 0, 4, 8 and 12, and in a
        // 15-slot frame the last one is 3 slots long.
        for (int l = 1; l < n; l++)
            g->t_env[l] = uint8_t((n == 2 ? 8 : 4) * l);
        g->t_env[n] = uint8_t(slots);
        g->l_a = -1;
        g->n_noise = n > 1 ? 2 : 1;
        g->t_noise[0] = 0;
        g->t_noise[1] = uint8_t(n > 1 ? 8 : slots);
        g->t_noise[2] = uint8_t(slots);
    } else {
        const int pos = int(b.get(4));
        const ld_tran_row &r = kLdTran[pos];
        n = r.n_env;
        // Position 10 has borders at 10 and 14, which would leave one slot at the end of a 15-slot
        // frame; the last two envelopes become one from 10 to 15.
        if (slots == 15 && pos == 10)
            n = 2;
        g->t_env[0] = 0;
        for (int l = 1; l < n; l++)
            g->t_env[l] = r.bord[l - 1];
        g->t_env[n] = uint8_t(slots);
        g->l_a = int8_t(r.l_a);
        for (int l = 0; l < n; l++)
            g->freq_res[l] = uint8_t(b.get(1));
        g->n_noise = 2;
        g->t_noise[0] = 0;
        g->t_noise[1] = g->t_env[1];
        g->t_noise[2] = uint8_t(slots);
    }
    for (int l = 0; l < n; l++)
        if (g->t_env[l + 1] <= g->t_env[l])
            return -8;
    g->n_env = uint8_t(n);
    return 0;
}

// The grid of the frame: low-delay or normal syntax.
int read_any_grid(sbr_bits &b, sbr_grid *g, int amp_res, const saacd_sbr *s)
{
    if (s->low_delay)
        return read_ld_grid(b, g, amp_res, s->qmf_slots == 15 ? 15 : 16);
    return read_grid(b, g, amp_res);
}

// Must follow the grid, which sets both counts. A flag of 0 means deltas run across frequency, 1
// that they refer to the envelope or noise floor before.
void read_dtdf(sbr_bits &b, sbr_grid *g)
{
    for (int l = 0; l < g->n_env; l++)
        g->df_env[l] = uint8_t(b.get(1));
    for (int l = 0; l < g->n_noise; l++)
        g->df_noise[l] = uint8_t(b.get(1));
}

void read_invf(sbr_bits &b, sbr_grid *g, int nq, uint8_t *prev, uint8_t *cur)
{
    // The old modes have to move before the loop overwrites them, since the HF generator picks its
    // chirp factors from the pair. A second call in the same frame would lose the previous modes.
    memcpy(prev, cur, kSbrMaxNoise);
    for (int i = 0; i < nq; i++)
        cur[i] = g->invf[i] = uint8_t(b.get(2));
}

void read_envelope(sbr_bits &b, int ch, bool bal, saacd_sbr *s, saacd_sbr_frame *f)
{
    const sbr_grid &g = f->grid[ch];
    const sbr_tables &t = s->tbl[ch];
    const bool res30 = g.amp_res != 0;
    int tb, fb, start_bits;
    if (bal) {
        tb = res30 ? HUFF_T_BAL30 : HUFF_T_BAL15;
        fb = res30 ? HUFF_F_BAL30 : HUFF_F_BAL15;
        start_bits = res30 ? 5 : 6;
    } else {
        tb = res30 ? HUFF_T_ENV30 : HUFF_T_ENV15;
        fb = res30 ? HUFF_F_ENV30 : HUFF_F_ENV15;
        start_bits = res30 ? 6 : 7;
    }
    // Balance values are coded at half scale: a start value of 5 becomes 10, and a delta of -1
    // then gives 8.
    const int shift = bal ? 1 : 0;
    const int nb[2] = {t.n_low, t.n_high};
    for (int l = 0; l < g.n_env; l++) {
        const int res = g.freq_res[l];
        const int n = nb[res];
        int8_t *e = f->env_val[ch][l];
        if (!g.df_env[l]) {
            int v = int(b.get(start_bits)) << shift;
            e[0] = clamp8(v);
            for (int k = 1; k < n; k++) {
                // The running sum itself isn't clamped, only the stored copy. A sum of 130 is
                // stored as 127, and a delta of -5 after it gives 125, not 122.
                v += huff(b, fb) << shift;
                e[k] = clamp8(v);
            }
        } else {
            // The first envelope refers to the last one of the previous frame, later ones to their
            // neighbour in this frame. The resolution of the reference is needed too, as its bands
            // may not line up with these.
            const int8_t *ref = l ? f->env_val[ch][l - 1] : s->env_sf[ch];
            const int pres = l ? g.freq_res[l - 1] : s->prev_freq_res[ch];
            for (int k = 0; k < n; k++) {
                int i = k;
                if (res != pres) {
                    // With low borders 10, 14, 18 and high borders 10, 12, 14, 16, 18, the high
                    // band at 12 takes its reference from low band 0, and the low band at 14 from
                    // high band 2.
                    if (res) {  // high from low: the low band holding the start
                        i = 0;
                        while (i + 1 < t.n_low && t.f_low[i + 1] <= t.f_high[k])
                            i++;
                    } else {  // low from high: the high band of the same start
                        i = 0;
                        while (i + 1 < t.n_high && t.f_high[i] < t.f_low[k])
                            i++;
                    }
                }
                e[k] = clamp8(ref[i] + (huff(b, tb) << shift));
            }
        }
    }
    // Saved for time deltas in the next frame, before read_data calls sbr_dequant. With no
    // envelopes the older reference stays.
    if (g.n_env) {
        const int last = g.n_env - 1;
        memcpy(s->env_sf[ch], f->env_val[ch][last], kSbrMaxBands);
        s->prev_freq_res[ch] = g.freq_res[last];
    }
    s->prev_l_e[ch] = g.n_env;
}

void read_noise(sbr_bits &b, int ch, bool bal, saacd_sbr *s, saacd_sbr_frame *f)
{
    const sbr_grid &g = f->grid[ch];
    const int nq = s->tbl[ch].n_q;
    const int shift = bal ? 1 : 0;
    const int tb = bal ? HUFF_T_NOISE_BAL : HUFF_T_NOISE;
    // Frequency deltas of the noise floors share the envelope codebooks of the coarser resolution;
    // only time deltas have books of their own.
    const int fb = bal ? HUFF_F_BAL30 : HUFF_F_ENV30;
    for (int l = 0; l < g.n_noise; l++) {
        int8_t *q = f->noise_val[ch][l];
        if (!g.df_noise[l]) {
            int v = int(b.get(5)) << shift;
            q[0] = clamp8(v);
            for (int k = 1; k < nq; k++) {
                v += huff(b, fb) << shift;
                q[k] = clamp8(v);
            }
        } else {
            const int8_t *ref = l ? f->noise_val[ch][l - 1] : s->noise_sf[ch];
            for (int k = 0; k < nq; k++)
                q[k] = clamp8(ref[k] + (huff(b, tb) << shift));
        }
    }
    // Relies on n_noise being at least 1, which both grid readers ensure.
    memcpy(s->noise_sf[ch], f->noise_val[ch][g.n_noise - 1], kSbrMaxNoise);
    s->prev_n_q_env[ch] = g.n_noise;
}

void read_sinusoidal(sbr_bits &b, int ch, saacd_sbr *s, saacd_sbr_frame *f)
{
    sbr_grid &g = f->grid[ch];
    g.add_harmonic_flag = uint8_t(b.get(1));
    // Clearing comes first so that no flag of an earlier frame survives when the flag bit is 0 or
    // the band count shrinks.
    memset(g.add_harmonic, 0, sizeof g.add_harmonic);
    if (g.add_harmonic_flag)
        for (int k = 0; k < s->tbl[ch].n_high; k++)
            g.add_harmonic[k] = uint8_t(b.get(1));
}

void read_extended(sbr_bits &b, bool sce, saacd_sbr *s, saacd_sbr_frame *f, int8_t *ps)
{
    if (!b.get(1))
        return;
    int cnt = int(b.get(4));
    // The size is in bytes, with 15 as an escape: 15 followed by 20 means 35 bytes, or 280 bits.
    if (cnt == 15)
        cnt += int(b.get(8));
    int bits = 8 * cnt;
    // A size that runs past the payload is cut to what is left.
    if (bits > b.left())
        bits = b.left() > 0 ? b.left() : 0;
    bool ps_done = false;
    while (bits > 7) {
        const int id = int(b.get(2));
        bits -= 2;
        if (id != 2 || ps_done || !sce)
            break;
        // parametric stereo data (once a frame, mono only); other
        // extensions fill the rest
        *ps = 1;
        ps_done = true;
        // The position before the call is kept so that the bits actually consumed can be taken off
        // the budget.
        const uint32_t p0 = b.pos;
        saacd_ps_data(bits, &b, &s->ps, &f->ps);
        bits -= int(b.pos - p0);
        if (!f->ps.valid)
            break;
    }
    // Skips the unread rest so that the reader ends where the stated size says. If the budget went
    // negative the position isn't moved back.
    if (bits > 0)
        b.pos += uint32_t(bits);
}

// sbr_data of the element at ch; returns 0 or -8 (grid unusable).
int read_data(sbr_bits &b, int ch, saacd_sbr *s, saacd_sbr_frame *f, int8_t *ps)
{
    const int kind = s->kind[ch];
    if (kind == 0) {
        // The optional field is only stepped over: 4 bits for a single channel, 8 for a pair.
        if (b.get(1))
            b.get(4);
        sbr_grid &g = f->grid[ch];
        g.coupling = 0;
        if (read_any_grid(b, &g, s->hdr[ch].amp_res, s) != 0)
            return -8;
        read_dtdf(b, &g);
        read_invf(b, &g, s->tbl[ch].n_q, s->invf_prev[ch], s->invf_cur[ch]);
        read_envelope(b, ch, false, s, f);
        read_noise(b, ch, false, s, f);
        sbr_dequant(ch, 0, s, f);
        read_sinusoidal(b, ch, s, f);
        read_extended(b, true, s, f, ps);
        return 0;
    }
    if (kind != 1)
        return 0;
    if (b.get(1))
        b.get(8);
    const int c1 = ch + 1;
    sbr_grid &g0 = f->grid[ch], &g1 = f->grid[c1];
    const int coupling = int(b.get(1));
    if (coupling) {
        if (read_any_grid(b, &g0, s->hdr[ch].amp_res, s) != 0)
            return -8;
        // The copy has to come before read_dtdf, because the channels share the grid but each has
        // its own delta flags.
        g1 = g0;
        g0.coupling = g1.coupling = 1;
        read_dtdf(b, &g0);
        read_dtdf(b, &g1);
        read_invf(b, &g0, s->tbl[ch].n_q, s->invf_prev[ch], s->invf_cur[ch]);
        memcpy(g1.invf, g0.invf, sizeof g1.invf);
        // the second channel takes the first's modes for this frame
        memcpy(s->invf_prev[c1], s->invf_cur[c1], kSbrMaxNoise);
        // Must follow read_invf for the first channel, so that the modes copied are those of this
        // frame.
        memcpy(s->invf_cur[c1], s->invf_cur[ch], kSbrMaxNoise);
        read_envelope(b, ch, false, s, f);
        read_noise(b, ch, false, s, f);
        // The second channel of a coupled pair carries balance values, hence the other codebooks.
        // One sbr_dequant call then handles both channels, once all four sets are in.
        read_envelope(b, c1, true, s, f);
        read_noise(b, c1, true, s, f);
        sbr_dequant(ch, 1, s, f);
    } else {
        g0.coupling = g1.coupling = 0;
        if (read_any_grid(b, &g0, s->hdr[ch].amp_res, s) != 0 || read_any_grid(b, &g1, s->hdr[c1].amp_res, s) != 0)
            return -8;
        read_dtdf(b, &g0);
        read_dtdf(b, &g1);
        read_invf(b, &g0, s->tbl[ch].n_q, s->invf_prev[ch], s->invf_cur[ch]);
        read_invf(b, &g1, s->tbl[c1].n_q, s->invf_prev[c1], s->invf_cur[c1]);
        // Without coupling both envelopes come before both noise floors, whereas a coupled pair
        // finishes one channel first. The order of the calls is the order of the bits.
        read_envelope(b, ch, false, s, f);
        read_envelope(b, c1, false, s, f);
        read_noise(b, ch, false, s, f);
        read_noise(b, c1, false, s, f);
        sbr_dequant(ch, 0, s, f);
        sbr_dequant(c1, 0, s, f);
    }
    read_sinusoidal(b, ch, s, f);
    read_sinusoidal(b, c1, s, f);
    read_extended(b, false, s, f, ps);
    return 0;
}

void copy_pair(int ch, saacd_sbr *s, saacd_sbr_frame *f)
{
    // A pair has one header, read for its first channel. The second needs its own copy because
    // read_data and the readers look up header and tables by channel.
    const int c1 = ch + 1;
    s->hdr[c1] = s->hdr[ch];
    s->header_count[c1] = s->header_count[ch];
    s->tbl[c1] = s->tbl[ch];
    memcpy(s->tbl_vals[c1], s->tbl_vals[ch], 6);
    s->tbl_ok[c1] = s->tbl_ok[ch];
    f->reset[c1] = f->reset[ch];
}

// sbr_header of the element at ch: the channel's header values, header
// count and (on a change of a table value) its tables; a failed table build
// bypasses the channel (and its pair partner) until a valid header.
void take_header(sbr_bits &b, int ch, saacd_sbr *s, saacd_sbr_frame *f)
{
    const bool pair = s->kind[ch] == 1;
    sbr_header &h = f->hdr_read;
    read_header(b, &h);
    const uint8_t vals[6] = {h.start_freq, h.stop_freq, h.xover_band, h.freq_scale, h.alter_scale, h.noise_bands};
    // A failed build counts as a change, so the same header arriving again retries the tables.
    const bool changed = !s->tbl_ok[ch] || memcmp(vals, s->tbl_vals[ch], 6) != 0;
    // Has to be compared before the next line replaces the stored header. A new limiter setting
    // rebuilds the tables but doesn't mark the channel as reset.
    const bool lim_changed = s->hdr[ch].limiter_bands != h.limiter_bands;
    s->hdr[ch] = h;
    s->header_count[ch]++;
    f->reset[ch] = changed;
    if (changed || lim_changed) {
        memcpy(s->tbl_vals[ch], vals, 6);
        s->tbl_ok[ch] = saacd_sbr_freq_tables(ch, h, s->rate_index, &s->tbl[ch]) == 0;
        if (!s->tbl_ok[ch]) {
            // A count of zero makes the entry points skip read_data until another header builds
            // usable tables.
            s->header_count[ch] = 0;
            f->parsed[ch] = 0;
            if (pair) {
                s->header_count[ch + 1] = 0;
                f->parsed[ch + 1] = 0;
            }
        }
    }
    if (pair)
        copy_pair(ch, s, f);
}

}  // namespace

int saacd_sbr_extension_data(int ch, int type, const uint8_t *data, uint32_t pos, uint32_t end, saacd_sbr *s,
                       saacd_sbr_frame *f, int8_t *ps)
{
    // A pair also uses the state at ch + 1, so its first channel can't be the last one.
    if (ch < 0 || ch >= kSbrCh || (s->kind[ch] == 1 && ch + 1 >= kSbrCh))
        return 0;
    sbr_bits b{data, pos, end};
    // Type 14 carries 10 extra bits ahead of the header flag; they are read and not compared with
    // anything.
    if (type == 14)
        b.get(10);
    const bool pair = s->kind[ch] == 1;
    if (b.get(1))
        take_header(b, ch, s, f);
    if (s->header_count[ch] > 0 && s->tbl_ok[ch]) {
        f->parsed[ch] = 1;
        if (pair)
            f->parsed[ch + 1] = 1;
        // A bad grid is reported through grid_ok alone: parsed stays 1 and the function still
        // returns 0.
        f->grid_ok[ch] = read_data(b, ch, s, f, ps) == 0;
        if (pair)
            f->grid_ok[ch + 1] = f->grid_ok[ch];
    }
    return 0;
}

}  // namespace saacd

namespace saacd {

int saac_eld_sbr_parse(int ch, int mode, const uint8_t *data, uint32_t pos, uint32_t end, saacd_sbr *s,
                       saacd_sbr_frame *f, int8_t *ps)
{
    if (ch < 0 || ch >= kSbrCh || (s->kind[ch] == 1 && ch + 1 >= kSbrCh))
        return 0;
    sbr_bits b{data, pos, end};
    const bool pair = s->kind[ch] == 1;
    // Mode 1 is a header by itself, with no flag in front and no data after it.
    if (mode == 1) {
        take_header(b, ch, s, f);
        return 0;
    }
    // Whether the 10 extra bits are present comes from the stream setup in ld_crc here, not from a
    // payload type.
    if (s->ld_crc)
        b.get(10);
    if (b.get(1))
        take_header(b, ch, s, f);
    if (s->header_count[ch] > 0 && s->tbl_ok[ch]) {
        f->parsed[ch] = 1;
        if (pair)
            f->parsed[ch + 1] = 1;
        f->grid_ok[ch] = read_data(b, ch, s, f, ps) == 0;
        if (pair)
            f->grid_ok[ch + 1] = f->grid_ok[ch];
    }
    return 0;
}

}  // namespace saacd
