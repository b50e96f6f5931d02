// AAC-LC encoder: quantisation with one gain per channel and the gain
// search against the bit budget.
#include <math.h>
#include <string.h>

#include "saace_internal.h"

namespace saace {

namespace {

// Quantises a channel's spectrum with a single gain and searches for the gain whose bit count
// lands close to a target. Magnitudes are raised to the power 3/4 in fixed point once per channel,
// so a trial gain costs a multiply and a shift per line, using tables built on first use. fq sets
// the targets, lends bits from the shared level, runs the search and puts the signs back. It has
// to run for channel 0 before channel 1, because the targets, the rest of the loan and the
// previous gain carry over.
struct qtables {
    int32_t pow34[257];
    int32_t scale[4];
    int32_t istep_m[211];
    int32_t istep_e[211];
    int32_t compval0[128];
    int32_t min_gain[139];
};

qtables build()
{
    qtables t{};
    for (int i = 0; i <= 256; i++)
        t.pow34[i] = int32_t(lround(4194304.0 * pow(2.0, -0.25) * pow(1.0 + i / 256.0, 0.75)));
    for (int k = 0; k < 4; k++)
        t.scale[k] = int32_t(lround(4194304.0 * pow(2.0, k / 4.0)));
    for (int g = 0; g <= 210; g++) {
        // The scaling 2^(x - 4) is split into a whole exponent and a mantissa that starts at 2^22.
        // At gain 100, x is 1, so e is 1 and m is 2^22: a division by 8.
        const double x = 4.0 + 3.0 * (84 - g) / 16.0;
        const int e = int(floor(x));
        t.istep_e[g] = e;
        t.istep_m[g] = int32_t(lround(pow(2.0, 22.0 + (x - e))));
        if (t.istep_m[g] >= (1 << 23))
            t.istep_m[g] = (1 << 23) - 1;
    }
    // least P with a non-zero result, lowered by one for safety
    for (int g = 83; g <= 210; g++) {
        const int64_t m = t.istep_m[g];
        const int e = t.istep_e[g];
        // In a 24-bit fraction, 16777216 is one and 6801484 is the rounding offset of about 0.405,
        // so this is what a scaled value needs to reach 1. At gain 100 the division, rounded up,
        // gives 5, and 4 is stored.
        const int64_t need = 16777216 - 6801484;
        int64_t p;
        if (e <= 3)
            p = ((need << (3 - e)) + 2 * m - 1) / (2 * m);
        else
            p = ((need >> (e - 3)) + 2 * m - 1) / (2 * m);
        p -= 1;
        t.compval0[g - 83] = int32_t(p < 1 ? 1 : p);
    }
    // Rounded down: a rounded-up entry lets a low gain quantise past 8191
    // (99 at gain 50 gives 8200), which no escape code can carry.
    for (int i = 0; i < 138; i++)
        t.min_gain[i] = int32_t(floor(8191.0 * pow(2.0, 3.0 * (i - 84) / 16.0)));
    t.min_gain[138] = 8388607;
    return t;
}

const qtables &tabs()
{
    static const qtables t = build();
    return t;
}

int32_t step_k(int g)
{
    // Gain steps per bit as a 31-bit fraction. 8301484 is about 0.0039, so a miss of 1000 bits
    // asks for roughly 4 steps. The factor grows with the gain, so the same miss moves a coarse
    // gain further.
    if (g <= 144)
        return 8301484;
    if (g <= 159)
        return 13979044;
    if (g <= 170)
        return 21225728;
    if (g <= 180)
        return 32116691;
    return 32641751;
}

// Cheapest codebook for a band of magnitudes, from the candidates its
// largest value allows; sets *bits.
int choose_book(state *s, const int32_t *v, int n, int32_t mx, int *bits)
{
    static const int8_t cand[14][3] = {
        {0, 0, 0}, {1, 2, 3}, {3, 4, 5}, {5, 6, 7}, {5, 6, 7}, {7, 8, 9}, {7, 8, 9},
        {7, 8, 9}, {9, 10, 0}, {9, 10, 0}, {9, 10, 0}, {9, 10, 0}, {9, 10, 0}, {11, 0, 0}};
    if (mx == 0) {
        *bits = 0;
        return 0;
    }
    const int8_t *c = cand[mx > 13 ? 13 : mx];
    int best = 0, best_bits = 0;
    for (int i = 0; i < 3 && c[i]; i++) {
        const int b = spec_data(s, c[i], v, n, 0);
        // A tie keeps the earlier candidate. Section headers are not weighed here; gain_search
        // adds their cost afterwards.
        if (!best || b < best_bits) {
            best = c[i];
            best_bits = b;
        }
    }
    *bits = best_bits;
    return best;
}

}  // namespace

int32_t qpow34(int32_t x)
{
    if (x <= 0)
        return 0;
    const qtables &t = tabs();
    // x must be below 2^23 or this shift turns negative. After it the top bit sits at bit 22, the
    // next eight bits select a table entry and the low fourteen interpolate towards the following
    // one, hence the 257th entry.
    const int s = __builtin_clz(uint32_t(x)) - 9;
    const int32_t xs = x << s;
    const int i = (xs >> 14) & 255;
    const int64_t f = int64_t(xs & 16383) << 9;
    const int64_t y = t.pow34[i] + (((int64_t(t.pow34[i + 1]) - t.pow34[i]) * f + (int64_t(1) << 22)) >> 23);
    if (s == 0)
        return int32_t(y);
    // Undoing the shift means dividing by 2^(3s/4), done as a right shift by the rounded-up e and
    // a factor of 2^(k/4). For x = 1, s is 22, e is 17, k is 2 and the result is 38, so outputs
    // carry a scale of about 2^5.25.
    const int e = (3 * s + 3) / 4;
    const int k = 4 * e - 3 * s;
    return int32_t((((y * t.scale[k]) >> e) + (int64_t(1) << 21)) >> 22);
}

void qxr_pow(int g, const int32_t *p, int32_t *q)
{
    if (g >= 211) {
        memset(q, 0, 1024 * sizeof *q);
        return;
    }
    const qtables &t = tabs();
    const int64_t m = t.istep_m[g];
    const int e = t.istep_e[g];
    // Below gain 83 even an input of 1 quantises to a non-zero value, so there is nothing to skip
    // but zeros.
    const int32_t thr = g >= 83 ? t.compval0[g - 83] : 0;
    for (int i = 0; i < 1024; i++) {
        if (p[i] < thr || p[i] == 0) {
            q[i] = 0;
            continue;
        }
        int64_t v = 2 * int64_t(p[i]) * m;
        // The result has 24 fraction bits. An input of 80 at gain 100 is divided by 8 and gives
        // 10.
        v = e <= 3 ? v >> (3 - e) : v << (e - 3);
        const int64_t r = (v + 6801484) >> 24;
        q[i] = int32_t(r > 8191 ? 8191 : r);  // the escape code's largest value
    }
}

int32_t ix_max(const int32_t *first, const int32_t *end)
{
    int32_t m = 0;
    // Reads in pairs, so the range must have an even length.
    for (; first < end; first += 2) {
        m = first[0] > m ? first[0] : m;
        m = first[1] > m ? first[1] : m;
    }
    return m;
}

int min_gain(int32_t pmax)
{
    if (!pmax)
        return 0;
    const qtables &tb = tabs();
    int g = 1;
    // Finds the first gain whose limit covers pmax: 8191 gives 84 and 8192 gives 85.
    while (g < 138 && tb.min_gain[g] < pmax)
        g++;
    return g;
}

int gain_search(state *s, int ch, const int32_t *spec, int32_t *q, int target)
{
    ics &c = s->ch_ics[ch];
    const int n = c.coded_bands;
    int32_t *p = s->pcm_p;
    for (int b = 0; b <= n && b < 128; b++)
        s->book[ch][b] = 0;
    memset(s->sign_mask, 0, sizeof s->sign_mask);
    int32_t pmax = 0;
    for (int i = 0; i < 1024; i++) {
        int32_t x = spec[i];
        if (x < 0) {
            s->sign_mask[i >> 4] |= 1u << (31 - (i & 15));
            x = -x;
        }
        if (x > (1 << 23) - 1)
            x = (1 << 23) - 1;
        p[i] = qpow34(x);
        pmax = p[i] > pmax ? p[i] : pmax;
    }
    const int rc = s->kbps >> (s->channels - 1);
    const int N = rc > 64 ? 4 : rc > 32 ? 5 : rc > 16 ? 6 : rc > 8 ? 7 : 8;
    // The accepted shortfall is about 3/32 of the target: 31 + 62 = 93 bits for a target of 1000.
    const int t = (target >> 5) + (target >> 4);
    const int gmin = min_gain(pmax);
    int g = s->prev_gain > gmin ? s->prev_gain : gmin;
    int iter = 0, last_dir = 0, up_run = 0, down_run = 0, n_fit = 0, n_over = 0;
    // g_fit is the lowest gain seen to fit and g_over the highest seen to overrun. g_ok is a gain
    // whose small overrun the level can cover; zero means none was found.
    int g_fit = 255, g_over = 0, g_ok = 0;
    bool near_fit = false;
    int total = 0;
    for (;;) {
        c.global_gain = uint16_t(g);
        qxr_pow(g, p, q);
        iter++;
        int bits = 0;
        for (int b = 0; b < n; b++) {
            const int32_t *v = q + s->offset[b];
            const int len = s->offset[b + 1] - s->offset[b];
            int bb;
            s->book[ch][b] = choose_book(s, v, len, ix_max(v, v + len), &bb);
            s->sf[ch][b] = g;
            bits += bb;
        }
        bits += section_data(s, ch, 0) + scf_data(s, ch, 0);
        total = bits;
        const int d = bits - target;
        int step;
        bool stop = false;
        if (d <= 0) {
            down_run = last_dir < 0 ? down_run + 1 : 0;
            n_fit++;
            if (g < g_fit) {
                g_fit = g;
                near_fit = d > -4 * t;
            }
            if (d > -t)
                break;
            // Trials are running out. Without a tolerable overrun this fit is taken; otherwise the
            // search returns to g_ok, where the overrun branch stops it.
            if (iter >= N - 1) {
                if (!g_ok)
                    break;
                step = g_ok - g;
            } else {
                int k = step_k(g);
                if (n_over)
                    k -= k >> 3;
                step = int((int64_t(d) * k + (int64_t(1) << 30)) >> 31);
                if (step == 0)
                    step = -1;
                step -= down_run;
                // A step that would reach a gain known to overrun is replaced by half the
                // distance: from 120 with g_over at 116, a step of -6 becomes -2.
                if (g_over - g >= step)
                    step = (g_over - g) >> 1;
            }
            last_dir = -1;
        } else {
            up_run = last_dir > 0 ? up_run + 1 : 0;
            n_over++;
            g_over = g > g_over ? g : g_over;
            // Nothing coarser exists: an all-zero frame that still overruns
            // ends the search here.
            if (g >= 255)
                break;
            if (d < 2 * t && d < s->level) {
                g_ok = g;
                step = 1;
            } else {
                int k = step_k(g);
                if (n_fit)
                    k -= k >> 3;
                step = int((int64_t(d) * (k + 25600) + (int64_t(1) << 30)) >> 31);
                if (step <= 0)
                    step += 1;
                step += up_run;
            }
            if (iter >= N - 1) {
                if (g_ok)
                    stop = true;
                else if (near_fit)
                    step = g_fit - g;
                else
                    step += g < 110 ? 15 : g < 130 ? 5 : 2;
            } else if (g_fit - g <= step) {
                step = (g_fit - g) >> 1;
            }
            if (stop)
                break;
            last_dir = 1;
        }
        // A bound on the trials whatever the steps: each lap past the limit
        // moves the gain or ends the search, and the gain is bounded.
        if (iter >= 64)
            break;
        g += step;
        // Adding iter makes repeated undershoots land on different gains instead of retrying gmin.
        if (g < gmin)
            g = gmin + iter;
        if (g >= 255)
            g = 255;
    }
    // Every break comes before the gain moves, so q, the books and total belong to this g. The
    // next search starts from it, whichever channel it is for.
    s->prev_gain = g;
    for (int b = 0; b < n; b++)
        s->sf[ch][b] = g;
    if (c.window_sequence != 2) {
        // Trailing zero bands are dropped for the long windows, so the writer sends a smaller
        // max_sfb. The returned total is the count taken before this.
        int last = -1;
        for (int b = 0; b < n; b++)
            if (s->book[ch][b])
                last = b;
        if (last >= 0) {
            c.coded_bands = uint8_t(last + 1);
            c.max_sfb = last + 1;
        }
    }
    return total;
}

int fq(state *s, int ch, int32_t *spec, int32_t *q)
{
    if (ch == 0) {
        if (s->channels == 1) {
            s->frame_bits = s->mean_bits - 18;
            s->share = s->frame_bits;
        } else {
            s->frame_bits = s->mean_bits - (s->ch_ics[0].window_sequence == 2 ? 44 : 40);
            s->share = s->frame_bits >> 1;
        }
    }
    const int64_t W0 = (int64_t(s->demand) * 5412005 * 2 + (int64_t(1) << 23)) >> 24;
    const int32_t W = int32_t(W0);
    if (ch == 0) {
        // Nothing is lent below level_lo, and at most level_hi. With A at 2500 and W at 1290,
        // channel 0 borrows 1250, half of A, and leaves 1250 for channel 1.
        int32_t A = s->level < s->level_lo ? 0 : (s->level < s->level_hi ? s->level : s->level_hi);
        if (A < 0)
            A = 0;
        s->target[0] = s->target[1] = s->channels == 2 ? s->frame_bits >> 1 : s->frame_bits;
        const int32_t loan = W < 0 ? 0 : ((A >> 1) < W ? (A >> 1) : W);
        s->target[0] += loan;
        s->loan_left = A - loan;
    } else {
        const int32_t w = W < 0 ? 0 : W;
        s->target[1] += s->loan_left < w ? s->loan_left : w;
    }
    bool silent = true;
    for (int i = 0; i < 1024 && silent; i++)
        silent = spec[i] == 0;
    ics &c = s->ch_ics[ch];
    int used;
    if (silent) {
        c.global_gain = 0;
        memset(q, 0, 1024 * sizeof *q);
        for (int b = 0; b < 128; b++) {
            s->book[ch][b] = 0;
            s->sf[ch][b] = 0;
        }
        used = 0;
    } else {
        used = gain_search(s, ch, spec, q, s->target[ch]);
        for (int i = 0; i < 1024; i++)
            if (s->sign_mask[i >> 4] & (1u << (31 - (i & 15))))
                q[i] = -q[i];
    }
    s->level += s->share - used;
    return s->share - used;
}

}  // namespace saace

// Exported for callers outside the encoder, which does not use it.
extern "C" AUDCODEC_API int32_t saace_fq_norm(int32_t a, int32_t *exp)
{
    if (!a) {
        *exp = 0;
        return 0;
    }
    // Unsigned negation also handles INT32_MIN, whose magnitude does not fit in int32_t.
    uint32_t u = a < 0 ? 0u - uint32_t(a) : uint32_t(a);
    int n = 0;
    if (u & 0x80000000u) {  // |INT32_MIN|: one place to the right
        u >>= 1;
        n = -1;
    }
    while (!(u & 0x40000000u)) {
        u <<= 1;
        n++;
    }
    *exp = n - 8;
    // Shifting the magnitude rather than the signed value truncates towards zero, so a and -a give
    // opposite results.
    const int32_t r = int32_t(u >> 8);
    return a < 0 ? -r : r;
}
