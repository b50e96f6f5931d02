// SBR HF generator (ISO/IEC 14496-3 4.6.18.6): chirp factors, covariance
// of the low band, second-order complex prediction into the high band.
#include <string.h>

#include "saacd_sbr.h"
#include "saacd_sbr_hf_kernels.h"

namespace saacd {

namespace {

// Fills the high bands of a channel by copying low bands upwards, patch by patch, and flattening
// them with a second-order complex predictor where asked. saacd_hf_gen first turns the previous
// and current inverse filtering modes into a smoothed chirp factor for each noise band, then uses
// it to choose between a plain copy and the coefficients from predictor. Those come from integer
// covariances through div_q27 and fall back to zero when the solution is too large. The smoothed
// factors stay in bw_prev, so a channel's frames must pass in order, once each.
const int32_t kNewBw[16] = {0,          0x4CCCCCCD, 0x73333333, 0x7D70A3D7, 0x4CCCCCCD, 0x60000000,
                            0x73333333, 0x7D70A3D7, 0,          0x60000000, 0x73333333, 0x7D70A3D7,
                            0,          0x60000000, 0x73333333, 0x7D70A3D7};

inline int64_t abs64(int64_t v) { return v < 0 ? -v : v; }


// num * 2^27 / den; false when the quotient is 16 or more in magnitude.
bool div_q27(int64_t num, int64_t den, int32_t *out)
{
    if (den == 0) {
        *out = 0;
        return true;
    }
    if ((abs64(num) >> 4) >= abs64(den)) {
        *out = 0;
        return false;
    }
    // Halving both sides keeps the quotient, apart from dropped low bits. With den below 2^31 and
    // num limited to about 16 times that, num * 2^27 stays near 2^62 and fits 64 bits.
    while (abs64(den) >= (int64_t(1) << 31)) {
        den >>= 1;
        num >>= 1;
    }
    if (den == 0) {
        *out = 0;
        return true;
    }
    *out = int32_t((num * (int64_t(1) << 27)) / den);
    return true;
}

struct lpc {
    int32_t a0r, a0i, a1r, a1i;  // Q27
};

// Prediction coefficients of band p over the whole matrix of s slots.
lpc predictor(const sbr_slot *X, int p, int s)
{
    lpc c{0, 0, 0, 0};
    int64_t cov[8];
    if (!saacd_cov_matrix(X, p, s, cov))
        return c;
    int64_t r01 = cov[0], i01 = cov[1], r02 = cov[2], i02 = cov[3], r12 = cov[4], i12 = cov[5], p11 = cov[6],
            p22 = cov[7];
    // common scale to below 2^30 so products of two stay in 64 bits
    int64_t m = abs64(r01) | abs64(i01) | abs64(r02) | abs64(i02) | abs64(r12) | abs64(i12) | p11 | p22;
    int d = 0;
    // One shift serves all eight values, so the ratios below don't change with it. For a largest
    // value of 2^32 the loop ends at d = 3, since 2^32 >> 2 is still 2^30.
    while ((m >> d) >= (int64_t(1) << 30))
        d++;
    r01 >>= d, i01 >>= d, r02 >>= d, i02 >>= d, r12 >>= d, i12 >>= d, p11 >>= d, p22 >>= d;
    // det = phi22 phi11 - |phi12|^2 / (1 + 1e-6)
    const int64_t mag12 = r12 * r12 + i12 * i12;
    const int64_t det = p22 * p11 - (mag12 - mag12 / 1000001);
    bool ok = true;
    int32_t a1r = 0, a1i = 0, a0r = 0, a0i = 0;
    // With a zero determinant alpha1 stays 0 and the step below reduces to the first-order
    // predictor, -phi01 / phi11.
    if (det != 0) {
        const int64_t nr = (r01 * r12 - i01 * i12) - r02 * p11;
        const int64_t ni = (r01 * i12 + i01 * r12) - i02 * p11;
        ok = div_q27(nr, det, &a1r) && div_q27(ni, det, &a1i);
    }
    if (ok && p11 != 0) {
        // phi01 + alpha1 conj(phi12), alpha1 in Q27
        const int64_t sr = r01 + ((int64_t(a1r) * r12 + int64_t(a1i) * i12) >> 27);
        const int64_t si = i01 + ((int64_t(a1i) * r12 - int64_t(a1r) * i12) >> 27);
        ok = div_q27(-sr, p11, &a0r) && div_q27(-si, p11, &a0i);
    }
    if (!ok)
        return c;
    // The limit is a magnitude of 4, squared. Parts of 3 and 3 each pass div_q27 but give 9 + 9 =
    // 18, over 16, and then both coefficients are dropped, not just the large one.
    const int64_t lim = int64_t(16) << 54;  // |alpha|^2 in Q54
    if (int64_t(a0r) * a0r + int64_t(a0i) * a0i >= lim || int64_t(a1r) * a1r + int64_t(a1i) * a1i >= lim)
        return c;
    c.a0r = a0r, c.a0i = a0i, c.a1r = a1r, c.a1i = a1i;
    return c;
}

}  // namespace

void saacd_hf_gen(int ch, saacd_sbr *s, saacd_sbr_frame *f)
{
    const sbr_tables &t = s->tbl[ch];
    const sbr_grid &g = f->grid[ch];
    sbr_slot *X = f->X;
    const sbr_slot *L = f->L;
    int32_t bw[kSbrMaxNoise];
    for (int i = 0; i < t.n_q; i++) {
        // Rows are the previous mode, columns the current one, in Q31: modes 0 then 1 give entry
        // 1, which is 0.6. The masks keep the index within 0 to 15.
        const int32_t nb = kNewBw[4 * (s->invf_prev[ch][i] & 3) + (s->invf_cur[ch][i] & 3)];
        const int32_t pb = s->bw_prev[ch][i];
        int64_t v;
        // Falling factors move faster than rising ones: weights 0.75 and 0.25 against 0.90625 and
        // 0.09375. A target of 0 after 0.75 gives 0.1875; results below 1/64 become 0.
        if (nb < pb)
            v = (((int64_t(nb) * 0x6000) >> 16) << 1) + (((int64_t(pb) * 0x2000) >> 16) << 1);
        else
            v = (((int64_t(nb) * 0x7400) >> 16) << 1) + (((int64_t(pb) * 0x0C00) >> 16) << 1);
        if (v <= 0x1FFFFFF)
            v = 0;
        if (v >= 0x7F800000)
            v = 0x7F800000;
        bw[i] = int32_t(v);
        s->bw_prev[ch][i] = bw[i];
    }
    // The offset of 2 leaves room for the two earlier source slots that the predictor call reaches
    // through L[first - 2].
    const int first = g.t_env[0] + 2, last = g.t_env[g.n_env] + 2;
    // a source band's predictor once per frame (patches may share bands)
    lpc pred[64];
    bool have[64] = {};
    int k = t.kx;
    for (int pi = 0; pi < t.n_patch; pi++) {
        for (int x = 0; x < t.patch_bands[pi]; x++, k++) {
            const int p = t.patch_start[pi] + x;
            if (k >= 64 || p < 0 || p >= 64)
                continue;
            int nb = 0;
            while (nb + 1 < t.n_q && k >= t.f_noise[nb + 1])
                nb++;
            const int32_t b = bw[nb];
            if (b == 0) {
                for (int n = first; n < last; n++) {
                    X[n].v[k][0] = L[n].v[p][0];
                    X[n].v[k][1] = L[n].v[p][1];
                }
                continue;
            }
            if (!have[p]) {
                pred[p] = predictor(L, p, kSbrMatrix);
                have[p] = true;
            }
            const lpc &c = pred[p];
            const int32_t alpha[4] = {c.a0r, c.a0i, c.a1r, c.a1i};
            saacd_apply_lpc(last - first, b, alpha, L[first - 2].v[p], X[first].v[k]);
        }
    }
}

}  // namespace saacd
