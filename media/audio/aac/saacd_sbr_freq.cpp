// SBR frequency band tables (master, high/low resolution, noise, limiter,
// patches; ISO/IEC 14496-3 4.6.18.3) in integer arithmetic, and the
// dequantisation of envelope and noise scale factors (4.6.18.3.5).
#include <string.h>

#include "saacd_sbr.h"
#include "saacd_sbr_tables.h"

namespace saacd {

namespace {

// Turns the SBR header and a sample rate index into band tables, then uses such tables to turn
// decoded envelope and noise indices into linear values. saacd_sbr_freq_tables first builds a
// master list of strictly rising borders, from which the high, low, noise, patch and limiter
// tables are all derived. sbr_dequant takes its band counts from the tables of its channel, so
// they must be filled first. Failures return kErr, and as the table struct is written while checks
// are still running, it may be partly updated then.
constexpr int kErr = -5;

void sort_bytes(int n, int8_t *v)
{
    for (int i = 0; i < n; i++)
        for (int j = 0; j + 1 < n - i; j++)
            if (v[j] > v[j + 1]) {
                const int8_t t = v[j];
                v[j] = v[j + 1];
                v[j + 1] = t;
            }
}

// exp((ln i - ln j) / n) in Q24, by its series to the fifth power.
int32_t exp_ratio(int i, int j, int n)
{
    // The unsigned difference needs i >= j. The shift by 4 brings the quotient to the Q24 of the
    // series.
    const int64_t x = int64_t(uint32_t(sbr_ln[i] - sbr_ln[j]) / uint32_t(n)) >> 4;
    const int64_t x2 = (x * x) >> 24, x3 = (x2 * x) >> 24, x4 = (x3 * x) >> 24, x5 = (x4 * x) >> 24;
    // The multipliers are 1/6, 1/24 and 1/120 in Q31.
    return int32_t((int64_t(1) << 24) + x + (x2 >> 1) + ((x3 * 0x15555555) >> 31) + ((x4 * 0x05555555) >> 31) +
                   ((x5 * 0x01111111) >> 31));
}

// Band widths of nb bands from a to b spaced geometrically; false when a
// width is not positive.
bool geometric(int a, int b, int nb, int8_t *w)
{
    const int64_t r = exp_ratio(b, a, nb);
    int64_t p = int64_t(1) << 24;
    int prev = a;
    for (int k = 0; k < nb; k++) {
        p = (p * r) >> 24;
        // Rounding the running product, not adding rounded widths, keeps border errors from piling
        // up. From 10 to 20 in 6 bands the borders are 11, 13, 14, 16, 18, 20, so the widths are
        // 1, 2, 1, 2, 2, 2.
        const int next = int((a * p + 0x800000) >> 24);
        w[k] = int8_t(next - prev);
        if (w[k] <= 0)
            return false;
        prev = next;
    }
    // Rounding can put a wide band before a narrow one; sorting makes the widths non-decreasing
    // and keeps their sum.
    sort_bytes(nb, w);
    return true;
}

int master_table(const sbr_header &h, int k0, int k2, uint8_t *master)
{
    int8_t w[64];
    int n = 0;
    if (h.freq_scale == 0) {
        const int dk = h.alter_scale ? 2 : 1;
        n = h.alter_scale ? 2 * ((k2 - k0 + 2) >> 2) : 2 * ((k2 - k0) >> 1);
        if (n <= 0 || n > 63)
            return kErr;
        for (int k = 0; k < n; k++)
            w[k] = int8_t(dk);
        // Spread the remainder one subband at a time: a shortfall widens bands from the top down,
        // an excess narrows them from the bottom up. For 10 to 25 with dk 2, n is 8 and diff -1,
        // so w[0] becomes 1.
        int diff = k2 - (k0 + n * dk);
        int k = diff < 0 ? 0 : n - 1;
        const int incr = diff < 0 ? 1 : -1;
        while (diff != 0) {
            w[k] = int8_t(w[k] - incr);
            k += incr;
            diff += incr;
        }
    } else {
        static const int kBpo[4] = {0, 12, 10, 8};
        const int bpo = kBpo[h.freq_scale];
        // Above a ratio k2 / k0 of about 2.245 the range is split at one octave, 2 * k0, and each
        // part gets its own band count.
        const bool two = int64_t(k0) * 18390 < int64_t(k2) * 8192;
        const int k1 = two ? 2 * k0 : k2;
        const int64_t d0 = sbr_log2[k1] - sbr_log2[k0];
        const int n0 = 2 * int(((bpo >> 1) * (d0 >> 1) + 0x4000000) >> 27);
        if (n0 <= 0 || n0 > 63 || !geometric(k0, k1, n0, w))
            return kErr;
        n = n0;
        if (two) {
            const int64_t warp = h.alter_scale ? 0x189D89D9 : 0x20000000;
            const int64_t t = ((bpo >> 1) * int64_t(sbr_log2[k2] - sbr_log2[k1])) >> 3;
            // Rounds to an even count; warp is 1 or 1/1.3 in Q29. With bpo 12 and k2 / k1 = 1.5
            // the product is 7.02, giving 8 bands, or 6 when warped.
            const int n1 = int(((((t * warp) >> 32) << 3) + (1 << 24)) >> 24) & ~1;
            if (n1 > 0) {
                if (n0 + n1 > 63)
                    return kErr;
                int8_t *w1 = w + n0;
                if (!geometric(k1, k2, n1, w1))
                    return kErr;
                // Keep widths from shrinking across the split: move subbands from the widest upper
                // band to the narrowest, at most half their difference, so the sum stays the same.
                // With 4 below and 2 to 8 above, the ends become 4 and 6.
                if (w1[0] < w[n0 - 1]) {
                    const int a = (w1[n1 - 1] - w1[0]) >> 1, b = w[n0 - 1] - w1[0];
                    const int change = a < b ? a : b;
                    w1[0] = int8_t(w1[0] + change);
                    w1[n1 - 1] = int8_t(w1[n1 - 1] - change);
                    sort_bytes(n1, w1);
                }
                n += n1;
            }
        }
    }
    master[0] = uint8_t(k0);
    for (int k = 0; k < n; k++) {
        if (w[k] <= 0)
            return kErr;
        const int v = master[k] + w[k];
        if (v > 64)
            return kErr;
        master[k + 1] = uint8_t(v);
    }
    return n;
}

bool in_list(int v, const uint8_t *l, int n)
{
    for (int i = 0; i < n; i++)
        if (l[i] == v)
            return true;
    return false;
}

}  // namespace

int saacd_sbr_freq_tables(int ch, const sbr_header &h, int ri, sbr_tables *t)
{
    (void)ch;
    if (ri < 0 || ri > 11)
        return kErr;
    static const int kGoal[12] = {21, 23, 32, 43, 46, 64, 85, 93, 128, 171, 186, 256};
    static const int kRate[12] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
    const int k0 = saacd_tbl_sbr_k0[16 * ri + h.start_freq];
    int k2 = h.stop_freq < 14 ? saacd_tbl_sbr_k2[14 * ri + h.stop_freq] : h.stop_freq == 14 ? 2 * k0 : 3 * k0;
    if (k2 > 64)
        k2 = 64;
    // k2 == k0 passes here, but master_table then finds no bands and fails.
    if (k0 == 0 || k2 < k0)
        return kErr;
    const int fs = kRate[ri];
    const int max_span = fs <= 32000 ? 48 : fs == 44100 ? 35 : 32;
    if (k2 - k0 > max_span)
        return kErr;
    uint8_t master[65];
    const int n_master = master_table(h, k0, k2, master);
    if (n_master <= 0)
        return kErr;
    if (h.xover_band >= n_master)
        return kErr;
    const int nh = n_master - h.xover_band;
    if (nh > kSbrMaxBands)
        return kErr;
    t->n_high = uint8_t(nh);
    memcpy(t->f_high, master + h.xover_band, size_t(nh + 1));
    const int nl = (nh + 1) >> 1;
    t->n_low = uint8_t(nl);
    t->f_low[0] = t->f_high[0];
    // Takes every second high border, counted from the top. An odd nh leaves the first low band
    // one high band wide: nh = 5 picks borders 0, 1, 3, 5.
    for (int k = 1; k <= nl; k++)
        t->f_low[k] = t->f_high[2 * k - (nh & 1)];
    const int kx = t->f_high[0], M = t->f_high[nh] - kx;
    if (kx > 32 || kx + M > 64 || M <= 0)
        return kErr;
    t->kx = uint8_t(kx);
    t->M = uint8_t(M);
    int nq = int((int64_t(h.noise_bands) * (sbr_log2[k2] - sbr_log2[kx]) + 0x8000000) >> 28);
    nq = nq < 1 ? 1 : nq > kSbrMaxNoise ? kSbrMaxNoise : nq;
    t->n_q = uint8_t(nq);
    int idx = 0;
    t->f_noise[0] = t->f_low[0];
    for (int k = 1; k <= nq; k++) {
        // Shares the remaining low bands among the remaining noise bands, so the last border
        // always lands on nl. For nl = 7 and nq = 3 the indices are 2, 4, 7.
        idx += (nl - idx) / (nq + 1 - k);
        t->f_noise[k] = t->f_low[idx];
    }
    // patches
    int goal = kGoal[ri];
    int k = n_master;
    // Start from the first master border at or above the goal, or from the top if the goal lies
    // beyond the range.
    if (goal < kx + M) {
        k = 0;
        for (int i = 0; i < n_master && master[i] < goal; i++)
            k = i + 1;
    }
    int msb = k0, usb = kx, np = 0, sb = 0;
    for (int guard = 0;; guard++) {
        if (guard > 64)
            return kErr;
        int j = k + 1, odd;
        // Walk down to the highest border the source range can reach. odd is the parity of sb +
        // k0, and it makes the distance from source to target even: k0 = kx = 20 and sb = 37 give
        // odd 1, 17 bands and start 2, a shift of 18.
        do {
            if (--j < 0)
                return kErr;
            sb = master[j];
            odd = (sb - 2 + k0) & 1;
        } while (sb > k0 - 1 + msb - odd);
        const int nsb = sb - usb > 0 ? sb - usb : 0;
        if (np >= kSbrMaxPatch)
            return kErr;
        t->patch_bands[np] = uint8_t(nsb);
        t->patch_start[np] = uint8_t(k0 - odd - nsb);
        if (nsb > 0) {
            usb = msb = sb;
            np++;
        } else {
            // An empty patch does not advance np, so its entry is overwritten; the next search may
            // reach further, from kx.
            msb = kx;
        }
        // Once within 3 subbands of the goal, aim for the top border.
        if (k >= n_master || master[k] - sb < 3)
            k = n_master;
        if (sb == kx + M)
            break;
    }
    // A last patch under 3 subbands is dropped, so the patches may then end below kx + M.
    if (np > 1 && t->patch_bands[np - 1] < 3)
        np--;
    if (np == 0)
        return kErr;
    t->n_patch = uint8_t(np);
    // limiter bands
    if (h.limiter_bands == 0) {
        t->f_lim[0] = t->f_low[0];
        t->f_lim[1] = t->f_low[nl];
        t->n_lim = 1;
        return 0;
    }
    static const int32_t kThr[4] = {0, 109611145, 65766687, 43844458};  // 0.49 / bands-per-octave, Q28
    uint8_t border[kSbrMaxPatch + 1];
    border[0] = uint8_t(kx);
    for (int i = 1; i <= np; i++)
        border[i] = uint8_t(border[i - 1] + t->patch_bands[i - 1]);
    uint8_t lim[kSbrMaxBands + kSbrMaxPatch + 2];
    int n = 0;
    for (int i = 0; i <= nl; i++)
        lim[n++] = t->f_low[i];
    for (int i = 1; i < np; i++)
        lim[n++] = border[i];
    for (int i = 0; i < n; i++)
        for (int j = 0; j + 1 < n - i; j++)
            if (lim[j] > lim[j + 1]) {
                const uint8_t x = lim[j];
                lim[j] = lim[j + 1];
                lim[j + 1] = x;
            }
    // Thin out borders closer than the threshold. Duplicates go first, then borders that are not
    // patch borders; two distinct patch borders both stay. kk is not advanced after a removal, so
    // the new pair is tested too.
    int kk = 1;
    while (kk < n) {
        const int32_t oct = sbr_log2[lim[kk]] - sbr_log2[lim[kk - 1]];
        if (oct >= kThr[h.limiter_bands]) {
            kk++;
            continue;
        }
        int remove;
        if (lim[kk] == lim[kk - 1] || !in_list(lim[kk], border, np + 1))
            remove = kk;
        else if (!in_list(lim[kk - 1], border, np + 1))
            remove = kk - 1;
        else {
            kk++;
            continue;
        }
        memmove(lim + remove, lim + remove + 1, size_t(n - remove - 1));
        n--;
    }
    if (n - 1 > kSbrMaxLim || n < 2)
        return kErr;
    memcpy(t->f_lim, lim, size_t(n));
    t->n_lim = uint8_t(n - 1);
    return 0;
}

void sbr_dequant(int ch, int coupled, saacd_sbr *s, saacd_sbr_frame *f)
{
    const sbr_grid &g = f->grid[ch];
    const sbr_tables &t = s->tbl[ch];
    const bool res30 = g.amp_res != 0;
    for (int l = 0; l < g.n_env; l++) {
        const int n = g.freq_res[l] ? t.n_high : t.n_low;
        const int8_t *E = f->env_val[ch][l];
        int m = 0;
        for (int k = 0; k < n; k++)
            if (E[k] > m)
                m = E[k];
        int32_t *M = f->env_m[ch][l];
        // Mantissas share the exponent of the largest index m, with 2^29 as one. For m = 10 and E
        // = 7 the mantissa is 2^26 and the exponent 16.
        if (res30) {
            for (int k = 0; k < n; k++) {
                const int sh = m - E[k];
                M[k] = 0x20000000 >> (sh > 31 ? 31 : sh);
            }
            f->env_e[ch][l] = m + 6;
        } else {
            // Here an index step is half a power of two, so odd indices start from sqrt(2) in Q29.
            for (int k = 0; k < n; k++) {
                const int sh = (m >> 1) - (E[k] >> 1);
                M[k] = ((E[k] & 1) ? 0x2D413CCC : 0x20000000) >> (sh > 31 ? 31 : sh);
            }
            f->env_e[ch][l] = (m >> 1) + 6;
        }
        if (n == 0)
            f->env_e[ch][l] = 6;
    }
    for (int l = 0; l < g.n_noise; l++)
        for (int k = 0; k < t.n_q; k++) {
            const int q = f->noise_val[ch][l][k];
            // 2^(30 - q), held just below 2^30 for q <= 0 and zero once the shift would run out.
            f->noise_q[ch][l][k] = q > 30 ? 0 : q > 0 ? 1 << (30 - q) : 0x3FFFFFFF;
        }
    // With coupling, ch holds the common level and ch + 1 the balance; the grid and tables of ch
    // serve both.
    if (!coupled || ch + 1 >= kSbrCh)
        return;
    const int c1 = ch + 1;
    for (int l = 0; l < g.n_env; l++) {
        const int n = g.freq_res[l] ? t.n_high : t.n_low;
        f->env_e[c1][l] = f->env_e[ch][l];
        for (int k = 0; k < n; k++) {
            int d = f->env_val[c1][l][k];
            if (res30)
                d <<= 1;
            // The balance is clamped to 0..48, and the other channel takes the mirrored entry. At
            // 24 both get the same factor.
            const int dl = d < 0 ? 0 : d > 48 ? 48 : d, dr = 48 - dl;
            // Read the level before ch is overwritten, as both outputs are scaled from it.
            const int64_t m = f->env_m[ch][l][k];
            f->env_m[ch][l][k] = int32_t(((m * (2 * int64_t(saacd_tbl_sbr_pan[dl]))) >> 32) << 2);
            f->env_m[c1][l][k] = int32_t(((m * (2 * int64_t(saacd_tbl_sbr_pan[dr]))) >> 32) << 2);
        }
    }
    for (int l = 0; l < g.n_noise; l++)
        for (int k = 0; k < t.n_q; k++) {
            // Noise balance is doubled whatever the amplitude resolution, so 12 is the centre.
            const int e = 2 * f->noise_val[c1][l][k];
            const int dl = e < 0 ? 0 : e > 48 ? 48 : e, dr = 48 - dl;
            const int64_t q = f->noise_q[ch][l][k];
            f->noise_q[ch][l][k] = int32_t(((q * (2 * int64_t(saacd_tbl_sbr_pan[dl]))) >> 32) << 2);
            f->noise_q[c1][l][k] = int32_t(((q * (2 * int64_t(saacd_tbl_sbr_pan[dr]))) >> 32) << 2);
        }
}

}  // namespace saacd
