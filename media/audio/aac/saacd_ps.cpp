// Parametric stereo synthesis: hybrid analysis of the lowest QMF bands,
// transient-attenuated all-pass decorrelation, mixing with coefficients
// interpolated over each envelope, hybrid synthesis.
#include <string.h>

#include "saacd_ps.h"
#include "saacd_ps_kernels.h"
#include "saacd_ps_tables.h"
#include "saacd_sbr.h"

namespace saacd {

namespace {

// Slots of input history kept per band, matching the second dimension of saacd_ps_state::delay and
// the longest plain delay used in decorrelate.
constexpr int kDelayLen = 14;

int32_t sat(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v); }
// Rounds to nearest with halves going up. s must be at least 1, or the rounding term would shift
// by a negative count.
int64_t rnd(int64_t v, int s) { return (v + (int64_t(1) << (s - 1))) >> s; }

// 13-tap complex filter bank (symmetric prototype, centre tap real) over
// in[t .. t + 12] for nb sub-bands, into out[t][col + q].
void hyb_cx(const int32_t (*in)[2], const int32_t (*f)[7][2], int nb, int col, int32_t (*out)[kPsHybrid][2])
{
    for (int t = 0; t < 32; t++) {
        const int32_t(*x)[2] = in + t;
        // the symmetric taps' sums and differences, shared by every band
        int64_t sr[6], si[6], dr[6], di[6];
        // Tap 12 - j is the conjugate of tap j, so a pair needs one complex coefficient: its real
        // part multiplies the sum of the two samples, its imaginary part their difference.
        for (int j = 0; j < 6; j++) {
            sr[j] = int64_t(x[j][0]) + x[12 - j][0], si[j] = int64_t(x[j][1]) + x[12 - j][1];
            dr[j] = int64_t(x[j][0]) - x[12 - j][0], di[j] = int64_t(x[j][1]) - x[12 - j][1];
        }
        for (int q = 0; q < nb; q++) {
            int64_t re = int64_t(f[q][6][0]) * x[6][0], im = int64_t(f[q][6][0]) * x[6][1];
            for (int j = 0; j < 6; j++) {
                re += f[q][j][0] * sr[j] - f[q][j][1] * di[j];
                im += f[q][j][0] * si[j] + f[q][j][1] * dr[j];
            }
            out[t][col + q][0] = sat(rnd(re, 30));
            out[t][col + q][1] = sat(rnd(im, 30));
        }
    }
}

// 2-band real filter; `rev` puts the low-pass output in the second sub-band.
void hyb_re2(const int32_t (*in)[2], const int32_t *g, int col, bool rev, int32_t (*out)[kPsHybrid][2])
{
    for (int t = 0; t < 32; t++) {
        const int32_t(*x)[2] = in + t;
        // The filter is real, so the real and imaginary parts are filtered independently.
        for (int c = 0; c < 2; c++) {
            const int64_t centre = int64_t(g[6]) * x[6][c];
            int64_t op = 0;
            for (int j = 1; j < 6; j += 2)
                op += int64_t(g[j]) * (int64_t(x[j][c]) + x[12 - j][c]);
            // Sum and difference of the centre tap and the odd taps form the two bands; adding
            // them gives twice the centre product, as the odd taps cancel.
            out[t][col + (rev ? 1 : 0)][c] = sat(rnd(centre + op, 30));
            out[t][col + (rev ? 0 : 1)][c] = sat(rnd(centre - op, 30));
        }
    }
}

void hybrid_analysis(saacd_ps_state *st, const sbr_slot *X, bool b34, int32_t (*out)[kPsHybrid][2])
{
    const ps_tables &T = ps_get_tables();
    const int nq = b34 ? 5 : 3;
    // 12 slots of history followed by the 32 new ones, so that the 13-tap filters can run at all
    // 32 positions.
    int32_t in[44][2];
    int32_t tmp[32][kPsHybrid][2];
    for (int b = 0; b < nq; b++) {
        memcpy(in, st->hyb_hist[b], sizeof st->hyb_hist[b]);
        for (int t = 0; t < 32; t++) {
            // Reading starts at slot 8, so the centre tap for output t, in[t + 6], is X[t + 2].
            // Hybrid sample t thus lines up with QMF slot t + 2, the offset used in bands::at and
            // hybrid_synthesis.
            in[12 + t][0] = X[8 + t].v[b][0];
            in[12 + t][1] = X[8 + t].v[b][1];
        }
        // The last 12 inputs, X[28] to X[39], become the history of the next call.
        memcpy(st->hyb_hist[b], in + 32, sizeof st->hyb_hist[b]);
        if (b34) {
            static const int col[5] = {0, 12, 20, 24, 28};
            if (b == 0)
                hyb_cx(in, T.f34_12, 12, 0, out);
            else if (b == 1)
                hyb_cx(in, T.f34_8, 8, 12, out);
            else
                hyb_cx(in, T.f34_4, 4, col[b], out);
        } else if (b == 0) {
            // The eight outputs are folded to six: columns 0 to 3 take outputs 6, 7, 0 and 1,
            // column 4 is 2 + 5 and column 5 is 3 + 4. The total over the columns is kept apart
            // from saturation, which hybrid_synthesis relies on.
            hyb_cx(in, T.f20_8, 8, 0, tmp);
            for (int t = 0; t < 32; t++) {
                static const int8_t kFrom[4] = {6, 7, 0, 1};
                for (int c = 0; c < 2; c++) {
                    for (int i = 0; i < 4; i++)
                        out[t][i][c] = tmp[t][kFrom[i]][c];
                    out[t][4][c] = sat(int64_t(tmp[t][2][c]) + tmp[t][5][c]);
                    out[t][5][c] = sat(int64_t(tmp[t][3][c]) + tmp[t][4][c]);
                }
            }
        } else {
            hyb_re2(in, T.g2, b == 1 ? 6 : 8, b == 1, out);
        }
    }
}

// Sample (t, k) of the unified band index: hybrid sub-band, else QMF band.
struct bands {
    // With 20 bands nh = 10 and off = 7, so k = 10 is QMF band 3; with 34 bands nh = 32 and off =
    // 27, so k = 32 is QMF band 5. These are the first QMF bands not split by the hybrid filters.
    int nh, off;  // hybrid sub-bands; QMF band = k - off for k >= nh
    int32_t (*hyb)[kPsHybrid][2];
    sbr_slot *q;
    int32_t *at(int k, int t) const { return k < nh ? hyb[t][k] : q[t + 2].v[k - off]; }
    // words from one slot of band k to the next
    int stride(int k) const { return k < nh ? 2 * kPsHybrid : 128; }
};

// Transient gain per parameter band and slot, Q16.
void transient_gain(saacd_ps_state *st, const bands &L, bool b34, int kq, int32_t (*gain)[32])
{
    const int npar = b34 ? 34 : 20;
    const int8_t *k2i = b34 ? ps_k_to_i_34 : ps_k_to_i_20;
    int64_t power[kPsBands][32];
    memset(power, 0, sizeof power);
    for (int k = 0; k < kq; k++) {
        int64_t *p = power[k2i[k]];
        const int32_t *x0 = L.at(k, 0);
        const int step = L.stride(k);
        for (int t = 0; t < 32; t++) {
            const int32_t *x = x0 + t * step;
            // Dropping six bits keeps a squared magnitude within 2^51, so the sum over up to 91
            // bands fits in 64 bits.
            const int64_t re = x[0] >> 6, im = x[1] >> 6;
            p[t] += re * re + im * im;
        }
    }
    for (int i = 0; i < npar; i++)
        for (int t = 0; t < 32; t++) {
            const int64_t P = power[i][t];
            // peak decay factor 0.76592833836465 in Q31
            const int64_t pk = st->peak[i];
            // The peak can be far wider than 32 bits, so its high and low 31-bit parts are
            // multiplied separately to stay inside 64 bits.
            const int64_t decayed = (pk >> 31) * 1644818582 + (((pk & 0x7FFFFFFF) * 1644818582) >> 31);
            st->peak[i] = decayed > P ? decayed : P;
            // psm and pdiff are smoothed by a quarter step per slot. From a cleared state, power
            // 1600 then 0 gives a peak of 1225, psm 300 and pdiff 306 in the second slot; 1.5 *
            // 306 = 459 exceeds 300, so the gain is 300/459, about 0.65.
            st->psm[i] += (P - st->psm[i]) >> 2;
            st->pdiff[i] += (st->peak[i] - P - st->pdiff[i]) >> 2;
            int64_t den = st->pdiff[i] + (st->pdiff[i] >> 1);
            int64_t num = st->psm[i];
            if (den > num && den > 0) {
                // num is below den here, so bringing den under 2^46 lets num << 16 fit in 64 bits.
                // Halving both keeps the ratio.
                while (den >= (int64_t(1) << 46)) {
                    den >>= 1;
                    num >>= 1;
                }
                gain[i][t] = den ? int32_t((num << 16) / den) : 65536;
            } else {
                gain[i][t] = 65536;
            }
        }
}

void decorrelate(saacd_ps_state *st, const bands &L, const bands &R, bool b34, int kq, const int32_t (*gain)[32])
{
    const ps_tables &T = ps_get_tables();
    // Bands below nap go through the all-pass links, those up to nshort get a plain delay of 14
    // slots, the rest one slot.
    const int nk = b34 ? 91 : 71, nap = b34 ? 50 : 30, nshort = b34 ? 62 : 42, cutoff = b34 ? 32 : 10;
    const int8_t *k2i = b34 ? ps_k_to_i_34 : ps_k_to_i_20;
    int32_t buf[kDelayLen + 32][2];
    // quiet bands: silent input over cleared lines gives silence
    for (int t = 0; t < 32 && kq < nk; t++)
        memset(R.at(kq, t), 0, sizeof(int32_t) * 2 * size_t(nk - kq));
#if !defined(__ARM_NEON)
    // all-pass bands that need no saturation two at a time in doubles, a
    // refused one by the reference
    int32_t bufs[2][kDelayLen + 32][2];
    ps_decor_band pend[2];
    int np = 0;
    auto flush = [&]() {
        // A set bit means the kernel left that band's output and link lines untouched, so the
        // reference can rerun it from the same state.
        const int bad = ps_decorrelate2_dbl(pend, np);
        for (int j = 0; j < np; j++)
            if (bad & (1 << j)) {
                const ps_decor_band &d = pend[j];
                ps_decorrelate_ref(d.in, d.ap, d.phi, d.qf, d.gain, d.slope, d.out, d.stride);
            }
        np = 0;
    };
#endif
    for (int k = 0; k < kq; k++) {
#if defined(__ARM_NEON)
        int32_t(*const bp)[2] = buf;
#else
        // A queued band keeps pointers into its buffer until flush runs, so two waiting bands must
        // not share one.
        int32_t(*const bp)[2] = k < nap ? bufs[np] : buf;
#endif
        memcpy(bp, st->delay[k], sizeof st->delay[k]);
        const int32_t *x0 = L.at(k, 0);
        const int step = L.stride(k);
        for (int t = 0; t < 32; t++) {
            const int32_t *x = x0 + t * step;
            bp[kDelayLen + t][0] = x[0];
            bp[kDelayLen + t][1] = x[1];
        }
        // The last 14 entries of the joined buffer are the newest inputs and become the history
        // for the next frame.
        memcpy(st->delay[k], bp + 32, sizeof st->delay[k]);
        const int32_t *g = gain[k2i[k]];
        if (k < nap) {
            int32_t slope = 0x7FFFFFFF;
            if (k > cutoff) {
                // 107374182 is 0.05 in Q31: the link gains fall by a twentieth per band above
                // cutoff. With 20 bands, k = 12 gets 0.9 and k = 29 about 0.05.
                const int64_t s = int64_t(0x7FFFFFFF) - int64_t(k - cutoff) * 107374182;
                slope = s < 0 ? 0 : int32_t(s);
            }
#if defined(__ARM_NEON)
            ps_decorrelate(bp + kDelayLen - 2, st->ap[k], T.phi[b34][k], T.qf[b34][k], g, slope, R.at(k, 0),
                           R.stride(k));
#else
            // Starting at kDelayLen - 2 delays the input by two slots. Bands with enough headroom
            // wait for a partner; the others run at once, and their buffer can then be reused.
            if (ps_decorrelator_bounded(bp + kDelayLen - 2, st->ap[k], T.phi[b34][k], T.qf[b34][k])) {
                pend[np++] = {bp + kDelayLen - 2, st->ap[k], T.phi[b34][k], T.qf[b34][k], g, slope, R.at(k, 0),
                              R.stride(k)};
                if (np == 2)
                    flush();
            } else {
                ps_decorrelate(bp + kDelayLen - 2, st->ap[k], T.phi[b34][k], T.qf[b34][k], g, slope, R.at(k, 0),
                               R.stride(k));
            }
#endif
        } else {
            const int d = k < nshort ? 14 : 1;
            int32_t *o0 = R.at(k, 0);
            const int step = R.stride(k);
            for (int t = 0; t < 32; t++) {
                int32_t *o = o0 + t * step;
                // d = 14 starts at the oldest stored slot, buf[0], and d = 1 at buf[13], the slot
                // just before this frame.
                o[0] = sat(rnd(int64_t(buf[kDelayLen - d + t][0]) * g[t], 16));
                o[1] = sat(rnd(int64_t(buf[kDelayLen - d + t][1]) * g[t], 16));
            }
        }
    }
#if !defined(__ARM_NEON)
    // One band may still be waiting for a partner; without this its right output and link lines
    // would not be written.
    if (np)
        flush();
#endif
}

void mix(saacd_ps_state *st, const saacd_ps_frame *f, const bands &L, const bands &R, bool b34, int kq)
{
    const ps_tables &T = ps_get_tables();
    const int npar = b34 ? 34 : 20, nipd = b34 ? 17 : 11;
    const int8_t *k2i = b34 ? ps_k_to_i_34 : ps_k_to_i_20;
    const bool ipd = st->enable_ext && st->enable_ipdopd;
    const int32_t(*lut)[8][4] = f->mixing_b ? T.hb : T.ha;
    // Rows 0 to 14 of the table serve the coarse indices -7 to 7, rows 15 to 45 the fine ones -15
    // to 15. For example, fine index -15 gives -15 + 7 + 23 = 15.
    const int fine = st->iid_mode > 2 ? 23 : 0;
    for (int e = 0; e < f->num_env; e++) {
        int32_t Hn[2][kPsBands][4];
        // Starting from the previous set carries over entries that are not recomputed below, such
        // as the imaginary parts of bands without phase data.
        memcpy(Hn, st->H, sizeof Hn);
        for (int b = 0; b < npar; b++) {
            // held indices may come from a finer mode than the current one
            const int lim = fine ? 15 : 7;
            const int iid = f->iid[e][b] < -lim ? -lim : f->iid[e][b] > lim ? lim : f->iid[e][b];
            const int icc = f->icc[e][b] < 0 ? 0 : f->icc[e][b] > 7 ? 7 : f->icc[e][b];
            const int32_t *h = lut[iid + 7 + fine][icc];
            int32_t h11 = h[0], h12 = h[1], h21 = h[2], h22 = h[3];
            if (ipd && b < nipd) {
                // Nine bits: the two previous indices and the current one. A history of (1, 2) and
                // a new 3 give 83; the low six bits, 19, are kept as (2, 3).
                const int oi = (st->opd_hist[b] << 3) | (f->opd[e][b] & 7);
                const int ii = (st->ipd_hist[b] << 3) | (f->ipd[e][b] & 7);
                st->opd_hist[b] = uint8_t(oi & 0x3F);
                st->ipd_hist[b] = uint8_t(ii & 0x3F);
                const int64_t ore = T.pd_re[oi], oim = T.pd_im[oi], ire = T.pd_re[ii], iim = T.pd_im[ii];
                // This is the opd phasor times the conjugate of the ipd phasor. It turns h12 and
                // h22, which feed the right channel, while h11 and h21 take the opd phasor itself.
                const int64_t are = rnd(ore * ire + oim * iim, 30), aim = rnd(oim * ire - ore * iim, 30);
                // The imaginary parts come first because the lines after them overwrite h11 to h22
                // with the real parts.
                Hn[1][b][0] = int32_t(rnd(h11 * oim, 30));
                Hn[1][b][1] = int32_t(rnd(h12 * aim, 30));
                Hn[1][b][2] = int32_t(rnd(h21 * oim, 30));
                Hn[1][b][3] = int32_t(rnd(h22 * aim, 30));
                h11 = int32_t(rnd(h11 * ore, 30));
                h12 = int32_t(rnd(h12 * are, 30));
                h21 = int32_t(rnd(h21 * ore, 30));
                h22 = int32_t(rnd(h22 * are, 30));
            }
            Hn[0][b][0] = h11;
            Hn[0][b][1] = h12;
            Hn[0][b][2] = h21;
            Hn[0][b][3] = h22;
        }
        const int start = f->border[e], stop = f->border[e + 1], len = stop - start;
        // len is also the divisor of the steps below. An empty envelope mixes nothing but still
        // replaces the stored coefficients.
        if (len > 0)
            for (int k = 0; k < kq; k++) {
                const int b = k2i[k];
                // mirrored hybrid sub-bands take conjugate coefficients
                const bool neg = ipd && ((b34 && k >= 9 && k <= 13) || (!b34 && k <= 1));
                int32_t h[8], dh[8];
                for (int i = 0; i < 4; i++) {
                    h[i] = st->H[0][b][i];
                    // The division truncates, so a ramp may end just short: 0 to 100 over 32 slots
                    // steps by 3 and reaches 96. The next envelope starts from the exact 100 saved
                    // in H, so the error does not build up.
                    dh[i] = int32_t((int64_t(Hn[0][b][i]) - h[i]) / len);
                    if (ipd) {
                        const int32_t o = neg ? -st->H[1][b][i] : st->H[1][b][i];
                        const int32_t n = neg ? -Hn[1][b][i] : Hn[1][b][i];
                        h[4 + i] = o;
                        dh[4 + i] = int32_t((int64_t(n) - o) / len);
                    } else {
                        h[4 + i] = dh[4 + i] = 0;
                    }
                }
                // Mixing is in place: l holds the mono input and r the decorrelated signal, and
                // both are replaced by the output channels.
                int32_t *l = L.at(k, start), *r = R.at(k, start);
                const int stride = k < L.nh ? 2 * kPsHybrid : 128;
                ps_gen_stereo(stride, len, dh, h, l, r);
            }
        // Done after the band loop, since several k can share a parameter band and all need the
        // old values as their starting point.
        memcpy(st->H, Hn, sizeof Hn);
    }
}

void hybrid_synthesis(const int32_t (*hyb)[kPsHybrid][2], bool b34, sbr_slot *Q)
{
    static const int8_t k20[4] = {0, 6, 8, 10}, k34[6] = {0, 12, 20, 24, 28, 32};
    const int8_t *edge = b34 ? k34 : k20;
    const int nq = b34 ? 5 : 3;
    for (int t = 0; t < 32; t++)
        for (int b = 0; b < nq; b++)
            for (int c = 0; c < 2; c++) {
                int64_t s = 0;
                // The sub-bands of a QMF band are simply summed. The edges must match the column
                // layout of hybrid_analysis: 6, 2 and 2 columns, or 12, 8, 4, 4 and 4.
                for (int i = edge[b]; i < edge[b + 1]; i++)
                    s += hyb[t][i][c];
                Q[t + 2].v[b][c] = sat(s);
            }
}

// 34 <-> 20 band remaps of the stored coefficients.
void map_h_20_to_34(int32_t *c)
{
    int32_t o[kPsBands];
    static const int8_t a[34] = {0, 0, 1, 2, 2, 3, 4, 4, 5, 5, 6, 7, 8, 8, 9, 9, 10,
                                 11, 12, 13, 14, 14, 15, 15, 16, 16, 17, 17, 18, 18, 18, 18, 19, 19};
    for (int i = 0; i < 34; i++)
        o[i] = c[a[i]];
    // Bands 1 and 4 straddle two of the coarse bands, so the copied values are replaced by
    // averages.
    o[1] = int32_t((int64_t(c[0]) + c[1]) >> 1);
    o[4] = int32_t((int64_t(c[2]) + c[3]) >> 1);
    memcpy(c, o, sizeof o);
}

void map_h_34_to_20(int32_t *c)
{
    // Weights of about 2/3 and 1/3 in Q15, the larger on the first argument: third(6000, 3000) is
    // 5000.
    auto third = [](int32_t x, int32_t y) { return int32_t((int64_t(x) * 21846 + int64_t(y) * 10923) >> 15); };
    int32_t o[20];
    o[0] = third(c[0], c[1]);
    o[1] = third(c[2], c[1]);
    o[2] = third(c[3], c[4]);
    o[3] = third(c[5], c[4]);
    o[4] = int32_t((int64_t(c[6]) + c[7]) >> 1);
    o[5] = int32_t((int64_t(c[8]) + c[9]) >> 1);
    o[6] = c[10];
    o[7] = c[11];
    o[8] = int32_t((int64_t(c[12]) + c[13]) >> 1);
    o[9] = int32_t((int64_t(c[14]) + c[15]) >> 1);
    o[10] = c[16];
    o[11] = c[17];
    o[12] = c[18];
    o[13] = c[19];
    o[14] = int32_t((int64_t(c[20]) + c[21]) >> 1);
    o[15] = int32_t((int64_t(c[22]) + c[23]) >> 1);
    o[16] = int32_t((int64_t(c[24]) + c[25]) >> 1);
    o[17] = int32_t((int64_t(c[26]) + c[27]) >> 1);
    o[18] = int32_t((int64_t(c[28]) + c[29] + c[30] + c[31]) >> 2);
    o[19] = int32_t((int64_t(c[32]) + c[33]) >> 1);
    memcpy(c, o, sizeof o);
    // Clears the 14 bands that do not exist at the 20-band resolution, so no old values stay
    // behind in H.
    memset(c + 20, 0, sizeof(int32_t) * 14);
}

void remap_h(saacd_ps_state *st, bool to34)
{
    for (int ri = 0; ri < 2; ri++)
        for (int i = 0; i < 4; i++) {
            int32_t c[kPsBands];
            for (int b = 0; b < kPsBands; b++)
                c[b] = st->H[ri][b][i];
            if (to34)
                map_h_20_to_34(c);
            else
                map_h_34_to_20(c);
            for (int b = 0; b < kPsBands; b++)
                st->H[ri][b][i] = c[b];
        }
    // The stored phase indices belong to the old band layout, so the histories restart at zero.
    memset(st->ipd_hist, 0, sizeof st->ipd_hist);
    memset(st->opd_hist, 0, sizeof st->opd_hist);
}

}  // namespace

void saacd_ps(saacd_ps_state *st, saacd_ps_frame *f, sbr_slot *X, sbr_slot *Y, int top, int quiet)
{
    // Must come first: it settles the envelopes and the band resolution that the steps below
    // depend on.
    saacd_ps_decode(st, f);
    const bool b34 = st->band34 != 0;
    hybrid_analysis(st, X, b34, f->hyb_l);
    // Delay lines, link lines and detector state are indexed by the layout of one resolution and
    // are dropped on a switch; the mixing coefficients are converted instead, so the interpolation
    // has a starting point.
    if (st->band34 != st->band34_prev) {
        memset(st->peak, 0, sizeof st->peak);
        memset(st->pdiff, 0, sizeof st->pdiff);
        memset(st->psm, 0, sizeof st->psm);
        memset(st->delay, 0, sizeof st->delay);
        memset(st->ap, 0, sizeof st->ap);
        remap_h(st, b34);
    }
    // bands above the SBR range restart from silence each frame
    const int nk = b34 ? 91 : 71, nap = b34 ? 50 : 30;
    // Converts the clamped QMF limit to the unified index: top = 32 gives 39 with 20 bands and 59
    // with 34.
    const int tk = (top < 0 ? 0 : top > 64 ? 64 : top) + nk - 64;
    if (tk < nk)
        memset(st->delay[tk], 0, sizeof st->delay[0] * size_t(nk - tk));
    if (tk < nap)
        memset(st->ap[tk], 0, sizeof st->ap[0] * size_t(nap - tk));
    const bands L{b34 ? 32 : 10, b34 ? 27 : 7, f->hyb_l, X};
    const bands R{b34 ? 32 : 10, b34 ? 27 : 7, f->hyb_r, Y};
    // first unified band of the quiet QMF bands (never a hybrid one)
    const int qb = quiet < top ? top : quiet > 64 ? 64 : quiet;
    // Kept at nh or above so that the hybrid sub-bands are processed even if the signal ends below
    // them. With 20 bands and quiet = 40, at least top, kq is 47.
    const int kq = qb + nk - 64 < L.nh ? L.nh : qb + nk - 64;
    int32_t gain[kPsBands][32];
    // The order matters: the gains and the decorrelator read the unmixed mono signal in L, which
    // mix then overwrites together with R.
    transient_gain(st, L, b34, kq, gain);
    decorrelate(st, L, R, b34, kq, gain);
    mix(st, f, L, R, b34, kq);
    // Just the split QMF bands need rebuilding; the higher bands of X and Y were mixed in place.
    hybrid_synthesis(f->hyb_l, b34, X);
    hybrid_synthesis(f->hyb_r, b34, Y);
    st->band34_prev = st->band34;
}

}  // namespace saacd
