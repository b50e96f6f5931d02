// SBR HF adjuster (ISO/IEC 14496-3 4.6.18.7): envelope energies against
// the generated ones, limited and boosted gains, noise floor and added
// sinusoids, smoothed over time and applied to the high band.
//
// Energies are held as a 31-bit mantissa and a binary exponent, in units
// of the standard's subband samples (ours are 32 times those).
#include <string.h>

#include "saacd_sbr.h"
#include "saacd_sbr_hf_kernels.h"
#include "saacd_sbr_tables.h"

namespace saacd {

namespace {

struct fx {
    int64_t m;  // 0 or in [2^30, 2^31)
    int e;      // value = m * 2^e
};

constexpr fx kZero{0, 0};

fx norm(int64_t m, int e)
{
    if (m <= 0)
        return kZero;
    // the top bit to bit 30
    const int k = 33 - __builtin_clzll(uint64_t(m));
    if (k > 0)
        return {m >> k, e + k};
    return {m << -k, e + k};
}

fx mul(fx a, fx b)
{
    if (!a.m || !b.m)
        return kZero;
    return norm((a.m * b.m) >> 30, a.e + b.e + 30);
}

fx div(fx a, fx b)
{
    if (!a.m)
        return kZero;
    if (!b.m)
        return {(int64_t(1) << 31) - 1, 200};
    return norm((a.m << 30) / b.m, a.e - b.e - 30);
}

fx add(fx a, fx b)
{
    if (!a.m)
        return b;
    if (!b.m)
        return a;
    if (a.e < b.e) {
        const fx t = a;
        a = b;
        b = t;
    }
    const int d = a.e - b.e;
    return norm(a.m + (d > 40 ? 0 : b.m >> d), a.e);
}

bool less(fx a, fx b)
{
    if (!a.m)
        return b.m != 0;
    if (!b.m)
        return false;
    return a.e != b.e ? a.e < b.e : a.m < b.m;
}

fx fx_sqrt(fx a)
{
    if (!a.m)
        return kZero;
    int64_t m = a.m;
    int e = a.e;
    if (e & 1) {
        m <<= 1;
        e--;
    }
    // floor(sqrt(v)), v below 2^62: the double's root corrected to the integer one
    const uint64_t v = uint64_t(m) << 30;
    uint64_t r = uint64_t(__builtin_sqrt(double(v)));
    while (r * r > v)
        r--;
    while ((r + 1) * (r + 1) <= v)
        r++;
    return norm(int64_t(r), (e - 30) / 2);
}

// value * 2^frac as int32, saturated.
int32_t to_int(fx a, int frac)
{
    if (!a.m)
        return 0;
    const int s = a.e + frac;
    if (s >= 0)
        return s > 0 ? INT32_MAX : int32_t(a.m > INT32_MAX ? INT32_MAX : a.m);
    if (s <= -62)
        return 0;
    return int32_t(a.m >> -s);
}

fx from_q(int64_t v, int q) { return norm(v, -q); }

// value * 2^22, held below 2^40 (gains up to 2^18; the limiter's ceiling
// is 10^5)
int64_t to_q22(fx a)
{
    if (!a.m)
        return 0;
    const int s = a.e + 22;
    if (s >= 9)
        return int64_t(1) << 40;
    return s >= 0 ? a.m << s : (s <= -62 ? 0 : a.m >> -s);
}

const int32_t kLimGain[4] = {0x20138CA7, 0x40000000, 0x7FB27DCE, 0};  // energy, Q30; 3: no limit
const int32_t kSmooth[5] = {10923, 9880, 7149, 3774, 1043};  // Q15

}  // namespace

void saacd_hf_adj(int ch, saacd_sbr *s, saacd_sbr_frame *f)
{
    const sbr_tables &t = s->tbl[ch];
    const sbr_grid &g = f->grid[ch];
    const sbr_header &h = s->hdr[ch];
    sbr_slot *X = f->X;
    const int kx = t.kx, M = t.M;
    const int l_a = g.l_a;
    // A sinusoid sits in the middle QMF band of its high-resolution band; it
    // starts at the transient envelope unless it was present at the end of the
    // previous frame (bands counted from kx, as the previous frame left them).
    uint8_t active[64] = {};
    const fx max_gain = norm(10000000000LL, 0);
    const fx boost_max = from_q(674279379, 28);
    for (int l = 0; l < g.n_env; l++) {
        const int t0 = g.t_env[l] + 2, t1 = g.t_env[l + 1] + 2;
        const int nslots = t1 - t0;
        const uint8_t *fres = g.freq_res[l] ? t.f_high : t.f_low;
        const int nres = g.freq_res[l] ? t.n_high : t.n_low;
        const int qenv = (g.n_noise == 2 && g.t_env[l] >= g.t_noise[1]) ? 1 : 0;
        const bool trans = l == l_a || l == s->prev_trans[ch];
        fx e_orig[64], e_curr[64], q_m[64], s_m[64], g2[64];
        uint8_t sine_band[64] = {}, sine_res[64] = {};
        memset(active, 0, sizeof active);
        for (int j = 0; g.add_harmonic_flag && j < t.n_high; j++) {
            const int mid = (t.f_high[j] + t.f_high[j + 1]) >> 1;
            if (g.add_harmonic[j] && (l >= l_a || s->harm_prev[ch][mid - kx])) {
                sine_band[mid] = 1;
                active[mid - kx] = 1;
            }
        }
        for (int r = 0; r < nres; r++) {
            uint8_t any = 0;
            for (int m = fres[r]; m < fres[r + 1]; m++)
                any |= sine_band[m];
            for (int m = fres[r]; m < fres[r + 1]; m++)
                sine_res[m] = any;
            const fx eo = norm(f->env_m[ch][l][r], f->env_e[ch][l] - 29);
            for (int m = fres[r]; m < fres[r + 1]; m++)
                e_orig[m] = eo;
        }
        // generated energy, in the standard's units (our samples are 32x its
        // own, so 2^-10 of our squares); the squares are summed exactly unless
        // the envelope's largest sample forces a shift
        uint32_t peak = 0;
        for (int n = t0; n < t1; n++)
            for (int m = kx; m < kx + M; m++)
                for (int c = 0; c < 2; c++) {
                    const int32_t v = X[n].v[m][c];
                    peak |= v < 0 ? 0u - uint32_t(v) : uint32_t(v);
                }
        // up to 64 bands x 2 x 40 slots of squares below 2^(2 bits) each
        const int bits = peak ? 32 - __builtin_clz(peak) : 0;
        const int esh = 2 * bits + 13 > 63 ? 2 * bits + 13 - 63 : 0;
        auto band_energy = [&](int m) {
            uint64_t acc = 0;
            for (int n = t0; n < t1; n++) {
                const int64_t re = X[n].v[m][0], im = X[n].v[m][1];
                acc += uint64_t((re * re) >> esh) + uint64_t((im * im) >> esh);
            }
            return acc;
        };
        if (h.interpol_freq) {
            for (int m = kx; m < kx + M; m++)
                e_curr[m] = nslots ? div(norm(int64_t(band_energy(m)), esh - 10), norm(nslots, 0)) : kZero;
        } else {
            for (int r = 0; r < nres; r++) {
                uint64_t acc = 0;
                for (int m = fres[r]; m < fres[r + 1]; m++)
                    acc += band_energy(m);
                const int nb = fres[r + 1] - fres[r];
                const fx v = nslots && nb ? div(norm(int64_t(acc), esh - 10), norm(int64_t(nslots) * nb, 0)) : kZero;
                for (int m = fres[r]; m < fres[r + 1]; m++)
                    e_curr[m] = v;
            }
        }
        // gains, noise and sinusoid levels
        const fx one = norm(1, 0);
        for (int m = kx; m < kx + M; m++) {
            int nb = 0;
            while (nb + 1 < t.n_q && m >= t.f_noise[nb + 1])
                nb++;
            const fx q = from_q(f->noise_q[ch][qenv][nb], 24);
            const fx q1 = add(one, q);
            q_m[m] = div(mul(e_orig[m], q), q1);
            s_m[m] = sine_band[m] ? div(e_orig[m], q1) : kZero;
            const fx den = add(one, e_curr[m]);
            if (sine_res[m])
                g2[m] = div(q_m[m], den);
            else if (trans)
                g2[m] = div(e_orig[m], den);
            else
                g2[m] = div(e_orig[m], mul(den, q1));
        }
        // limiter and boost per limiter band
        // bands the limiter table leaves out (it may end below kx + M when the
        // last patch was dropped) get no signal rather than stale gains
        int64_t gq[64] = {};
        int32_t qq[64] = {}, sq[64] = {};
        for (int i = 0; i < t.n_lim; i++) {
            const int a = t.f_lim[i], b = t.f_lim[i + 1];
            fx so = kZero, sc = kZero;
            for (int m = a; m < b; m++) {
                so = add(so, e_orig[m]);
                sc = add(sc, e_curr[m]);
            }
            fx gmax = max_gain;
            if (kLimGain[h.limiter_gains & 3]) {
                gmax = mul(div(add(so, one), add(sc, one)), from_q(kLimGain[h.limiter_gains & 3], 30));
                if (less(max_gain, gmax))
                    gmax = max_gain;
            }
            fx acc = kZero;
            for (int m = a; m < b; m++) {
                if (less(gmax, g2[m])) {
                    q_m[m] = mul(q_m[m], div(gmax, g2[m]));
                    g2[m] = gmax;
                }
                acc = add(acc, mul(e_curr[m], g2[m]));
                acc = add(acc, s_m[m]);
                if (!s_m[m].m && !trans)
                    acc = add(acc, q_m[m]);
            }
            fx boost = div(add(so, one), add(acc, one));
            if (less(boost_max, boost))
                boost = boost_max;
            for (int m = a; m < b; m++) {
                gq[m] = to_q22(fx_sqrt(mul(g2[m], boost)));
                qq[m] = to_int(fx_sqrt(mul(q_m[m], boost)), 5);  // ours are 32x the standard's samples
                sq[m] = to_int(fx_sqrt(mul(s_m[m], boost)), 5);
            }
        }
        // smoothing and assembly
        const bool smooth = h.smoothing_mode == 0 && !trans;
        int pos = s->ring_pos[ch];
        if (l == 0 && f->reset[ch]) {
            s->noise_idx[ch] = 0;  // the first slot then takes table entry 1
            for (int j = 0; j < 5 && h.smoothing_mode == 0; j++)
                for (int m = kx; m < kx + M; m++) {
                    s->gain_ring[ch][j][m - kx] = gq[m];
                    s->noise_ring[ch][j][m - kx] = qq[m];
                }
        }
        // the filtered gains depend on the last five rows only: from the sixth
        // slot of the envelope on those are all this envelope's, as in the
        // slot before, so the previous slot's values stand
        int64_t gf[64];
        int32_t qf[64];
        for (int n = t0; n < t1; n++) {
            for (int m = kx; m < kx + M; m++) {
                s->gain_ring[ch][pos][m - kx] = gq[m];
                s->noise_ring[ch][pos][m - kx] = qq[m];
            }
            const bool same = n - t0 >= 5 || (!smooth && n > t0);
            const int64_t *g0 = s->gain_ring[ch][pos], *g1 = s->gain_ring[ch][(pos + 4) % 5];
            const int64_t *g2 = s->gain_ring[ch][(pos + 3) % 5], *g3 = s->gain_ring[ch][(pos + 2) % 5];
            const int64_t *g4 = s->gain_ring[ch][(pos + 1) % 5];
            const int32_t *q0 = s->noise_ring[ch][pos], *q1 = s->noise_ring[ch][(pos + 4) % 5];
            const int32_t *q2 = s->noise_ring[ch][(pos + 3) % 5], *q3 = s->noise_ring[ch][(pos + 2) % 5];
            const int32_t *q4 = s->noise_ring[ch][(pos + 1) % 5];
            for (int m = kx; m < kx + M && !same; m++) {
                if (smooth) {
                    const int j = m - kx;
                    gf[m] = ((g0[j] * kSmooth[0]) >> 15) + ((g1[j] * kSmooth[1]) >> 15) + ((g2[j] * kSmooth[2]) >> 15) +
                            ((g3[j] * kSmooth[3]) >> 15) + ((g4[j] * kSmooth[4]) >> 15);
                    qf[m] = int32_t(((int64_t(q0[j]) * kSmooth[0]) >> 15) + ((int64_t(q1[j]) * kSmooth[1]) >> 15) +
                                    ((int64_t(q2[j]) * kSmooth[2]) >> 15) + ((int64_t(q3[j]) * kSmooth[3]) >> 15) +
                                    ((int64_t(q4[j]) * kSmooth[4]) >> 15));
                } else {
                    gf[m] = gq[m];
                    qf[m] = qq[m];
                }
                if (sq[m] || trans)
                    qf[m] = 0;
            }
            const int si = s->sine_idx[ch];
            const int ni = saacd_gen_qmf_matrix(kx, si, s->noise_idx[ch], M, gf + kx, qf + kx, sq + kx, X[n].v[kx]);
            s->noise_idx[ch] = ni;
            s->sine_idx[ch] = (si + 1) & 3;
            pos = (pos + 1) % 5;
        }
        s->ring_pos[ch] = pos;
    }
    f->reset[ch] = 0;
    if (g.n_env)
        memcpy(s->harm_prev[ch], active, sizeof active);
    s->prev_trans[ch] = int8_t(l_a == g.n_env ? 0 : -1);
}

}  // namespace saacd
