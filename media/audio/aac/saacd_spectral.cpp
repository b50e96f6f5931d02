// Spectral tools of the AAC decoder: inverse quantisation, scalefactors,
// noise substitution, M/S and intensity stereo, coupling, LTP and TNS.
#include <string.h>

#include "saacd_internal.h"
#include "saacd_tables.h"

namespace saacd {

namespace {

// Turns the quantised spectrum left by the parser into the final spectrum of each channel. iq
// comes first: it undoes the power-law quantisation, applies the scalefactor gains and puts
// short-window lines into window order, with the coupling channel as one extra stream. sp then
// works on that result in a fixed order: M/S, noise and intensity for a pair, coupling, prediction
// and TNS for each channel, and coupling again. ltp_update stores time samples as the history that
// ltp predicts from in a later frame. The tools edit the work buffers in place, so each one sees
// what the one before it wrote.
const int32_t kSfGain[4] = {268435456, 319225354, 379625062, 451452825};   // 2^(k/4) Q28
const int32_t kIsGain[4] = {268435456, 225726413, 189812531, 159612677};   // 2^(-k/4) Q28
const int32_t kNoiseGain[4] = {16384, 19484, 23170, 27554};                // 2^(k/4) Q14

inline int32_t sat32(int64_t v)
{
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
}

// v * 2^e (an arithmetic shift for e < 0), limited to +-2^lim so that a
// following multiply by a gain below 2^(62 - lim) stays inside 64 bits.
// Limited values saturate after the gain in every use.
inline int64_t shift64(int64_t v, int e, int lim = 33)
{
    if (e < 0)
        return e < -62 ? (v < 0 ? -1 : 0) : v >> -e;
    const int64_t m = int64_t(1) << lim;
    // A nonzero integer shifted by lim or more has reached the bound already. Settling that here
    // also keeps lim - e positive for the threshold below.
    if (e >= lim)
        return v > 0 ? m : v < 0 ? -m : 0;
    // Comparing before shifting avoids overflow: with lim 33 and e 30 the threshold is 8, so v = 9
    // returns 2^33 instead of 9 * 2^30.
    const int64_t t = int64_t(1) << (lim - e);
    if (v >= t)
        return m;
    if (v <= -t)
        return -m;
    return v * (int64_t(1) << e);
}

// |q|^(4/3) (times 2^11 for |q| < 1024), the sign kept; |q| is limited to 8191.
inline int32_t iq_value(int32_t q)
{
    // sg is 0 or -1, so the xor and subtraction negate only negative input; the return line puts
    // the sign back in the same way.
    const int32_t sg = q >> 31;
    int32_t a = (q ^ sg) - sg;
    if (a > 8191)
        a = 8191;
    int32_t v;
    if (a < 1024) {
        v = tbl_iq[a];
    } else {
        // 8^(4/3) is 16, so a large value is looked up at an eighth of its size and scaled by 16,
        // with linear interpolation between entries. For a = 1027, j is 128 and f is 3: three
        // eighths of the way from entry 128 to entry 129. The largest a, 8191, reads entry 1024.
        const int j = a >> 3, f = a & 7;
        v = 16 * tbl_iq[j] + ((f * (16 * tbl_iq[j + 1] - 16 * tbl_iq[j])) >> 3);
    }
    return (v ^ sg) - sg;
}

void iq_range(int32_t *x, int n)
{
    for (int i = 0; i < n; i++)
        if (x[i])
            x[i] = iq_value(x[i]);
}

// Inverse quantisation of the whole spectrum, and the scalefactor gains of
// the coded bands in the same pass.
void iq_apply_sf(const saacd_ics *s, int32_t *x)
{
    int woff = 0;
    for (int g = 0; g < s->num_groups; g++) {
        const int glen = s->group_len[g];
        int32_t *gs = x + 128 * woff;
        for (int k = 0; k < s->max_sfb; k++) {
            // Within a group, band k holds its lines for all glen windows together, so both the
            // offset and the width scale by glen.
            int32_t *p = gs + glen * s->swb[k];
            const int n = glen * (s->swb[k + 1] - s->swb[k]);
            const int cb = s->cb[g * kMaxBands + k];
            // Such bands have no scalefactor gain; for noise and intensity bands sf holds an
            // energy or a position instead. They still go through iq_range because pulses can have
            // put values there.
            if (cb == BOOK_ZERO || cb >= BOOK_RESERVED) {
                iq_range(p, n);
                continue;
            }
            const int sf = s->sf[g * kMaxBands + k];
            // The 36 combines the 2^11 scale of iq_value with a scalefactor offset of 100: sf =
            // 100 gives e = -11, which cancels the 2^11. For sf = 146, e is 0 and the gain index
            // 2, so the table value is multiplied by 2^(2/4).
            const int e = (sf >> 2) - 36;
            const int64_t gain = kSfGain[sf & 3];
            // Magnitudes are below 2^29, so nothing would remain after this shift. Clearing also
            // keeps small negative values from ending up as -1, which an arithmetic shift would
            // give.
            if (e < -32) {
                memset(p, 0, size_t(n) * sizeof *p);
                continue;
            }
            if (e <= 0) {
                // |iq_value| < 2^29 and gain < 2^29: no saturation needed
                for (int i = 0; i < n; i++)
                    p[i] = int32_t(((int64_t(iq_value(p[i])) >> -e) * gain) >> 28);
            } else if (e < 33) {
                // shift64's limit as a clamp before the shift: the same values
                const int64_t t = int64_t(1) << (33 - e);
                for (int i = 0; i < n; i++) {
                    int64_t v = iq_value(p[i]);
                    v = v > t ? t : v < -t ? -t : v;
                    p[i] = sat32((v * (int64_t(1) << e) * gain) >> 28);
                }
            } else {
                for (int i = 0; i < n; i++)
                    p[i] = sat32((shift64(iq_value(p[i]), e) * gain) >> 28);
            }
        }
        const int area = s->num_windows == 1 ? 1024 : 128 * glen;
        const int done = glen * s->swb[s->max_sfb];
        // Lines above max_sfb can hold pulses as well, so the rest of the group is converted too,
        // without a gain.
        iq_range(gs + done, area - done);
        woff += glen;
    }
    // windows past the groups (none in a well-formed unit)
    if (s->num_windows != 1 && woff < 8)
        iq_range(x + 128 * woff, 1024 - 128 * woff);
}

// Grouped, interleaved coded order -> window order.
void deinterleave(const saacd_ics *s, int32_t *x, int32_t *tmp)
{
    int woff = 0;
    for (int g = 0; g < s->num_groups; g++) {
        const int glen = s->group_len[g];
        const int32_t *gs = x + 128 * woff;
        // Runs over num_swb rather than max_sfb: the final copy takes all 1024 lines of tmp, so a
        // band left out here would bring old scratch contents into the spectrum.
        for (int k = 0; k < s->num_swb; k++) {
            const int w = s->swb[k + 1] - s->swb[k];
            const int32_t *src = gs + glen * s->swb[k];
            for (int j = 0; j < glen; j++)
                memcpy(tmp + 128 * (woff + j) + s->swb[k], src + j * w, size_t(w) * sizeof *tmp);
        }
        woff += glen;
    }
    memcpy(x, tmp, 1024 * sizeof *x);
}

// Floor of the square root, found one binary digit at a time from the highest power of four not
// above v. For v = 10 the steps at 4 and 1 both succeed and give 3; v = 0 skips the loop and gives
// 0.
uint64_t isqrt64(uint64_t v)
{
    uint64_t r = 0, bit = uint64_t(1) << 62;
    while (bit > v)
        bit >>= 2;
    while (bit) {
        if (v >= r + bit) {
            v -= r + bit;
            r = (r >> 1) + bit;
        } else {
            r >>= 1;
        }
        bit >>= 2;
    }
    return r;
}

// Fills a band with pseudo-random lines, then scales them so that the root of their summed squares
// is about 2^(nrg/4). The generator state is advanced by n steps and handed back, so the next band
// continues the sequence.
void noise_band(int32_t *p, int n, int nrg, uint32_t *state)
{
    int64_t e = 0;
    uint32_t st = *state;
    for (int i = 0; i < n; i++) {
        st = st * 1664525u + 1013904223u;
        // Keeps the top 14 bits, giving values from -8192 to 8191.
        const int32_t r = int32_t(st) >> 18;
        p[i] = r;
        e += int64_t(r) * r;
    }
    *state = st;
    // The lines are all zero then, and the division below would be by zero.
    if (!e)
        return;
    const int64_t s = int64_t(isqrt64(uint64_t(e)));
    const int64_t c = (int64_t(1) << 30) / s;
    // c is 1/s in Q30. For nrg = 9 the shift is 2 and the gain index 1, which makes 2^2 * 2^(1/4)
    // = 2^(9/4). Negative nrg works too, as >> rounds down: -5 splits into -2 and 3. The limit of
    // 46 leaves room for the 15-bit gain.
    const int64_t m = (shift64(c, nrg >> 2, 46) * kNoiseGain[nrg & 3]) >> 14;
    for (int i = 0; i < n; i++)
        p[i] = sat32((int64_t(p[i]) * m) >> 30);
}

// Noise substitution of one channel; first/seed: pair correlation.
void pns(saacd_ctx *h, const saacd_ics *s, int32_t *x, const saacd_ics *first)
{
    int woff = 0;
    for (int g = 0; g < s->num_groups; g++) {
        const int glen = s->group_len[g];
        for (int k = 0; k < s->max_sfb; k++) {
            const int i = g * kMaxBands + k;
            if (s->cb[i] != BOOK_NOISE)
                continue;
            const int idx = (16 * g + k) % 192;
            uint32_t st;
            uint32_t *state = &h->pns_state;
            // In a noise band the M/S flag asks for correlated noise. Replaying the seed saved for
            // the first channel gives both channels the same sequence, and the local copy keeps
            // the shared state from moving.
            const bool same = first && first->cb[i] == BOOK_NOISE && first->ms[i] && first->ms_present;
            if (same) {
                st = uint32_t(h->pns_seed[idx]);
                state = &st;
            } else if (!first) {
                // Saved before the band is generated, so the second channel can start from the
                // same point. This is why sp must run the first channel through pns before the
                // second.
                h->pns_seed[idx] = int32_t(h->pns_state);
            }
            const int w = s->swb[k + 1] - s->swb[k];
            for (int j = 0; j < glen; j++)
                noise_band(x + 128 * (woff + j) + s->swb[k], w, s->sf[i], state);
        }
        woff += glen;
    }
}

void ms(const saacd_ics *s0, const saacd_ics *s1, int32_t *l, int32_t *r)
{
    if (!s0->ms_present)
        return;
    int woff = 0;
    for (int g = 0; g < s0->num_groups; g++) {
        const int glen = s0->group_len[g];
        for (int k = 0; k < s0->max_sfb; k++) {
            const int i = g * kMaxBands + k;
            // In noise and intensity bands the flag means something else (correlation or sign), so
            // these lines must not be mixed.
            if (!s0->ms[i] || s0->cb[i] >= BOOK_NOISE || s1->cb[i] >= BOOK_NOISE)
                continue;
            for (int j = 0; j < glen; j++) {
                const int o = 128 * (woff + j);
                for (int n = s0->swb[k]; n < s0->swb[k + 1]; n++) {
                    const int32_t a = l[o + n], b = r[o + n];
                    // Unsigned arithmetic makes an overflowing sum wrap instead of being
                    // undefined.
                    l[o + n] = int32_t(uint32_t(a) + uint32_t(b));
                    r[o + n] = int32_t(uint32_t(a) - uint32_t(b));
                }
            }
        }
        woff += glen;
    }
}

void intensity(const saacd_ics *s0, const saacd_ics *s1, const int32_t *l, int32_t *r)
{
    int woff = 0;
    for (int g = 0; g < s1->num_groups; g++) {
        const int glen = s1->group_len[g];
        for (int k = 0; k < s1->max_sfb; k++) {
            const int i = g * kMaxBands + k;
            const int cb = s1->cb[i];
            if (cb != BOOK_INTENSITY && cb != BOOK_INTENSITY2)
                continue;
            const int p = s1->sf[i];
            // The right channel is the left times 2^(-p/4). For p = 5 that is a shift down by 1
            // and a gain of 2^(-1/4); for p = -3, e is -1 and the index 1, so it is a shift up by
            // 1 and the same gain, 2^(3/4) in all.
            const int e = p >> 2;
            const int64_t gain = kIsGain[p & 3];
            int sign = cb == BOOK_INTENSITY ? 1 : -1;
            // Only a per-band mask inverts the sign; ms_present == 2, which sets the flag for all
            // bands, does not.
            if (s0->ms_present == 1 && s0->ms[i])
                sign = -sign;
            for (int j = 0; j < glen; j++) {
                const int o = 128 * (woff + j);
                for (int n = s1->swb[k]; n < s1->swb[k + 1]; n++)
                    r[o + n] = sat32(sign * ((shift64(l[o + n], -e) * gain) >> 28));
            }
        }
        woff += glen;
    }
}

// Builds a prediction from the past output, transforms it with this frame's windows and adds it in
// the bands marked as used. It must run before tns_decode, while x is still in the TNS-filtered
// domain.
void ltp(saacd_ctx *h, int c)
{
    saacd_work *w = h->work;
    saacd_ics *s = &w->ics[c];
    if (s->window_sequence == SEQ_EIGHT_SHORT || !s->ltp.present)
        return;
    const int16_t *hist = h->ltp_hist + 4096 * c;
    const int32_t coef = ltp_coef[s->ltp.coef];
    for (int i = 0; i < 2048; i++) {
        // A lag of 2047 starts at history sample 1; a lag of 0 would reach sample 4095, the last
        // of the channel's 4096.
        const int32_t v = (coef * hist[2048 - s->ltp.lag + i]) >> 14;
        w->ltp_est[i] = int16_t(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
    }
    int32_t *pred = w->ltp_tmp;
    mdct_fwd(w->ltp_est, w->scratch, pred, s->window_sequence, h->prev_shape[c], s->window_shape);
    for (int i = 0; i < 1024; i++)
        pred[i] = sat32(int64_t(pred[i]) * 8);
    // The coded lines still carry the encoder's TNS filtering, so the prediction gets the same
    // filter before the two are added.
    if (s->tns.present)
        tns_encode(s, pred);
    int32_t *x = w->buf[c];
    const int nb = s->max_sfb < 40 ? s->max_sfb : 40;
    for (int k = 0; k < nb; k++) {
        if (!s->ltp.used[k])
            continue;
        for (int n = s->swb[k]; n < s->swb[k + 1]; n++)
            x[n] = sat32(int64_t(x[n]) + pred[n]);
    }
}

// Finds the decoded channel of (pair flag, tag); -1 when not listed.
int find_target(const saacd_ctx *h, int is_cpe, int tag)
{
    for (int i = 0; i < kMaxCh + 2 && h->elems[i].id != kElemEnd; i++) {
        const saacd_elem &e = h->elems[i];
        if (e.id == (is_cpe ? ID_CPE : ID_SCE) && e.tag == tag)
            return e.first;
    }
    return -1;
}

}  // namespace

void iq(int nch, saacd_ctx *h)
{
    saacd_work *w = h->work;
    for (int c = 0; c <= nch; c++) {
        saacd_ics *s;
        int32_t *x;
        if (c == nch) {
            if (!w->cce.present)
                break;
            s = &w->cce_ics;
            x = w->cce_spec;
        } else {
            s = &w->ics[c];
            x = w->buf[c];
        }
        iq_apply_sf(s, x);
        if (s->window_sequence == SEQ_EIGHT_SHORT)
            deinterleave(s, x, w->scratch);
        // The coupling channel gets its TNS here; the output channels get theirs in sp, after the
        // tools that need the unfiltered order.
        if (c == nch && s->tns.present)
            tns_decode(s, x);
    }
}

void sp(int nch, saacd_ctx *h)
{
    saacd_work *w = h->work;
    for (int c = 0; c < nch; c++) {
        saacd_ics *s = &w->ics[c];
        if (s->pair)
            continue;
        const bool is_pair = c + 1 < nch && w->ics[c + 1].pair;
        if (!is_pair) {
            pns(h, s, w->buf[c], nullptr);
            continue;
        }
        saacd_ics *s1 = &w->ics[c + 1];
        ms(s, s1, w->buf[c], w->buf[c + 1]);
        pns(h, s, w->buf[c], nullptr);
        // Runs after the left channel's noise is in place, so an intensity band whose left side is
        // noise copies that noise.
        intensity(s, s1, w->buf[c], w->buf[c + 1]);
        pns(h, s1, w->buf[c + 1], s);
        c++;
    }
    mix_cc(0, 0, h);
    for (int c = 0; c < nch; c++) {
        ltp(h, c);
        if (w->ics[c].tns.present)
            tns_decode(&w->ics[c], w->buf[c]);
    }
    mix_cc(0, 1, h);
}

// Adds the coupling channel to its targets at one of three points: before TNS, after TNS, or in
// the time domain. A call that does not match the element's own point returns 0 and changes
// nothing. An unlisted target gives an error, but the remaining targets are still mixed.
int mix_cc(int time_domain, int after_tns, saacd_ctx *h)
{
    saacd_work *w = h->work;
    cce_data &c = w->cce;
    if (!c.present || (time_domain != 0) != (c.ind_sw != 0))
        return 0;
    if (!time_domain && c.domain != after_tns)
        return 0;
    const saacd_ics *s = &w->cce_ics;
    int li = 0, r = 0;
    for (int t = 0; t <= c.num_coupled; t++) {
        const int ch = find_target(h, c.is_cpe[t], c.target_tag[t]);
        int nlists, targets[2] = {-1, -1}, lists[2] = {0, 0};
        if (!c.is_cpe[t]) {
            nlists = 1;
            targets[0] = ch;
            lists[0] = li;
        } else if (c.lr[t] == 0 || c.lr[t] == 255) {
            // Both channels of the pair share one gain list here; in the branch below, bits 0 and
            // 1 select left and right, and each selected channel uses up a list of its own.
            nlists = 1;
            targets[0] = ch;
            targets[1] = ch < 0 ? -1 : ch + 1;
            lists[0] = lists[1] = li;
        } else {
            nlists = 0;
            if (c.lr[t] & 1) {
                targets[0] = ch;
                lists[0] = li + nlists++;
            }
            if (c.lr[t] & 2) {
                targets[1] = ch < 0 ? -1 : ch + 1;
                lists[1] = li + nlists++;
            }
        }
        // Advanced before the missing-target check so that later targets still find their own
        // lists.
        li += nlists;
        if (ch < 0) {
            r = ACODEC_ERR_INPUT;
            continue;
        }
        for (int q = 0; q < 2; q++) {
            const int tc = targets[q];
            if (tc < 0 || tc >= kMaxCh || li > 6)
                continue;
            const int32_t *gain = c.gain[lists[q]];
            int32_t *y = w->buf[tc];
            if (time_domain) {
                // One gain is enough, because coupling fills an entire list with a single value
                // when ind_sw is set. Gains are Q10, so 1024 is unity.
                const int64_t g = gain[0];
                for (int i = 0; i < 1024; i++)
                    y[i] = sat32(int64_t(y[i]) + ((g * w->cce_spec[i]) >> 10));
                continue;
            }
            int woff = 0;
            for (int g = 0; g < s->num_groups; g++) {
                for (int k = 0; k < s->max_sfb; k++) {
                    const int i = g * kMaxBands + k;
                    if (s->cb[i] == BOOK_ZERO || gain[i] == 0)
                        continue;
                    for (int j = 0; j < s->group_len[g]; j++) {
                        const int o = 128 * (woff + j);
                        for (int n = s->swb[k]; n < s->swb[k + 1]; n++)
                            y[o + n] = sat32(int64_t(y[o + n]) + ((int64_t(gain[i]) * w->cce_spec[o + n]) >> 10));
                    }
                }
                woff += s->group_len[g];
            }
        }
    }
    return r;
}

void ltp_update(int nch, saacd_ctx *h)
{
    if (nch > 2)
        return;
    for (int c = 0; c < nch; c++) {
        int16_t *hist = h->ltp_hist + 4096 * c;
        const int32_t *t = h->work->buf[c];
        const int32_t *ov = h->overlap + 1024 * c;
        memmove(hist, hist + 1024, 1024 * sizeof *hist);
        // Rounds to nearest with halves away from zero: 255 gives 0, 256 gives 1 and -256 gives
        // -1. The magnitude is taken in 64 bits because INT32_MIN has no 32-bit negative.
        auto r16 = [](int32_t v) -> int16_t {
            const int64_t a = v < 0 ? -int64_t(v) : v;
            int64_t r = (a + 256) >> 9;
            if (v < 0)
                r = -r;
            return int16_t(r > 32767 ? 32767 : r < -32768 ? -32768 : r);
        };
        for (int i = 0; i < 1024; i++)
            hist[1024 + i] = r16(t[i]);
        // The overlap half stands in for output that is not complete yet, so that lags shorter
        // than a frame have something to read.
        for (int i = 0; i < 1024; i++)
            hist[2048 + i] = r16(ov[i]);
    }
}

// Converts reflection coefficients to direct-form filter coefficients in Q25, one order at a time.
// tmp is needed because a[i] and a[m - i] must both still be the values of the previous order.
static void tns_lpc(const tns_filter &f, int res, int order, int64_t *a)
{
    const int32_t *tab = tns_coef + 16 * (2 * res + f.compress);
    const int nb = 3 + res - f.compress;
    int64_t tmp[13];
    a[0] = int64_t(1) << 25;
    for (int m = 1; m <= order; m++) {
        // coef holds the raw code bits; the mask cuts them to the coded width, which is 4 for res
        // = 1 without compression.
        const int64_t k = tab[uint8_t(f.coef[m - 1]) & ((1 << nb) - 1)];
        for (int i = 1; i < m; i++)
            tmp[i] = a[i] + ((k * a[m - i]) >> 25);
        for (int i = 1; i < m; i++)
            a[i] = tmp[i];
        a[m] = k;
    }
}

// (a * h) >> 25 (floor) for |a| < 2^36, |h| <= 2^37 without 64-bit overflow.
static inline int64_t mul25(int64_t a, int64_t h)
{
    // h >> 25 rounds down, so the low part is never negative and the two parts add up to h for
    // either sign.
    return a * (h >> 25) + ((a * (h & 0x1FFFFFF)) >> 25);
}

// Filters from the highest band downwards, each filter covering the bands just below the previous
// one. Analysis feeds back nothing and uses past input; synthesis uses its own past output, so it
// undoes the analysis apart from rounding and limiting.
static void tns_run(saacd_ics *s, int32_t *spec, bool analysis)
{
    const tns_data &t = s->tns;
    const int tmax = s->tns_max < s->max_sfb ? s->tns_max : s->max_sfb;
    for (int w = 0; w < s->num_windows; w++) {
        int32_t *x = spec + 128 * w;
        int top = s->num_swb;
        for (int f = 0; f < t.n_filt[w]; f++) {
            const tns_filter &fl = t.filt[w][f];
            int bottom = top - fl.length;
            if (bottom < 0)
                bottom = 0;
            const int order = fl.order > 12 ? 12 : fl.order;
            const int b0 = bottom < tmax ? bottom : tmax, t0 = top < tmax ? top : tmax;
            // Must come before the order check: a filter of order 0 still takes up its bands.
            top = bottom;
            if (!order)
                continue;
            int64_t a[13];
            tns_lpc(fl, t.coef_res[w], order, a);
            const int start = s->swb[b0], end = s->swb[t0];
            if (start >= end)
                continue;
            int64_t hist[12] = {};
            const int step = fl.direction ? -1 : 1;
            int n = fl.direction ? end - 1 : start;
            for (int cnt = end - start; cnt > 0; cnt--, n += step) {
                // Five extra fraction bits are kept through the recursion and removed when the
                // line is stored.
                const int64_t v = int64_t(x[n]) * 32;
                int64_t acc = v;
                for (int k = 0; k < order; k++)
                    acc += analysis ? mul25(a[k + 1], hist[k]) : -mul25(a[k + 1], hist[k]);
                // bounded so that the products above stay inside 64 bits
                const int64_t lim = int64_t(1) << 37;
                acc = acc > lim ? lim : acc < -lim ? -lim : acc;
                for (int k = order - 1; k > 0; k--)
                    hist[k] = hist[k - 1];
                hist[0] = analysis ? v : acc;
                x[n] = sat32(acc >> 5);
            }
        }
    }
}

void tns_decode(saacd_ics *s, int32_t *spec) { tns_run(s, spec, false); }
void tns_encode(saacd_ics *s, int32_t *spec) { tns_run(s, spec, true); }

}  // namespace saacd
