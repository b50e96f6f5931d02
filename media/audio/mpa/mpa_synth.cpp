// Polyphase synthesis filterbank: 32 subband samples (Q27) in, 32 PCM
// samples (Q31) out per slot, in place in the time-domain area.
//
// Matrixing: X[m] = sum_k S[k] cos(m (2k+1) pi / 64), m = 0..31, by a fast
// DCT-II (even/odd split: the even half is the DCT of x[k] + x[N-1-k], the
// odd half the pairwise sums of the DCT of (x[k] - x[N-1-k]) / 2cos), in
// Q24. The standard's 64-value vector is V[i] = X[16 + i] with X[32] = 0,
// X[m] = -X[64 - m] for m = 33..63 and X[m] = -X[m - 64] for m = 64..79;
// output j takes V[j] of even slots back and V[32 + j] of odd ones.
#include "mpa_internal.h"
#include "mpa_kernels.h"
#include "mpa_tables.h"

namespace mpa {

namespace {

constexpr int32_t kInLimit = (1 << 30) - 1;  // subband samples beyond +-8.0 are clipped
constexpr int32_t kXLimit = 1 << 27;         // matrixing outputs kept within +-8.0 (Q24)

inline int32_t add_s(int32_t a, int32_t b) { return sat32((int64_t)a + b); }
inline int32_t sub_s(int32_t a, int32_t b) { return sat32((int64_t)a - b); }
inline int32_t mul_q27(int32_t a, int32_t c) { return sat32(((int64_t)a * c) >> 27); }

// Sat: saturating arithmetic; without it the caller guarantees that no
// intermediate leaves 32 bits, which gives the same values.
template <int N, bool Sat>
struct dct {
    // x[0..N-1] in, X[0..N-1] out (in place); coef: the factors of this size
    [[gnu::always_inline]] static inline void run(int32_t *x, const int32_t *coef)
    {
        int32_t u[N / 2], w[N / 2 + 1];
#pragma GCC unroll 16
        for (int k = 0; k < N / 2; k++) {
            if (Sat) {
                u[k] = add_s(x[k], x[N - 1 - k]);
                w[k] = mul_q27(sub_s(x[k], x[N - 1 - k]), coef[k]);
            } else {
                u[k] = x[k] + x[N - 1 - k];
                w[k] = (int32_t)(((int64_t)(x[k] - x[N - 1 - k]) * coef[k]) >> 27);
            }
        }
        dct<N / 2, Sat>::run(u, coef + N / 2);
        dct<N / 2, Sat>::run(w, coef + N / 2);
        w[N / 2] = 0;
#pragma GCC unroll 16
        for (int m = 0; m < N / 2; m++) {
            x[2 * m] = u[m];
            x[2 * m + 1] = Sat ? add_s(w[m], w[m + 1]) : w[m] + w[m + 1];
        }
    }
};

template <bool Sat>
struct dct<1, Sat> {
    static void run(int32_t *, const int32_t *) {}
};

// Every intermediate of the 32-point DCT is within 50.71 times the largest
// input magnitude (the sum of its coefficients' magnitudes), so inputs up to
// 2^25 cannot overflow.
constexpr int32_t kNoSatLimit = 1 << 25;

// Four slots at a time where NEON is native (the double-precision ring of
// other hosts takes one slot's values at a time).
#if defined(__ARM_NEON)
constexpr bool kVectorDct = true;
#else
constexpr bool kVectorDct = false;
#endif

#if defined(__SSE2__)
constexpr bool kSse2 = true;
#else
constexpr bool kSse2 = false;
#endif

inline int32_t clip(int32_t v, int32_t lim) { return v > lim ? lim : (v < -lim ? -lim : v); }

}  // namespace

// Matrixing of one slot (subband j at area[18 j]) into X[0..31], Q24.
void smp123d_sf_dct64(const int32_t *area, int32_t x[32])
{
    uint32_t m = 0;
    for (int k = 0; k < 32; k++) {
        x[k] = clip(area[18 * k], kInLimit) >> 3;  // Q24
        m |= (uint32_t)(x[k] < 0 ? -x[k] : x[k]);
    }
    if (m <= (uint32_t)kNoSatLimit)
        dct<32, false>::run(x, smp123d_tbl_sf_dct64_coef);
    else
        dct<32, true>::run(x, smp123d_tbl_sf_dct64_coef);
    for (int m = 0; m < 32; m++)
        x[m] = clip(x[m], kXLimit);
}

namespace {

// Matrixing of a slot whose inputs are all below kNoSatLimit << 3 in
// magnitude: no input clip, no saturation (the same values).
// Clip: the output clip here (else the caller's).
template <bool Clip>
inline void dct64_small(const int32_t *area, int32_t x[32])
{
#pragma GCC unroll 32
    for (int k = 0; k < 32; k++)
        x[k] = area[18 * k] >> 3;
    dct<32, false>::run(x, smp123d_tbl_sf_dct64_coef);
    if (Clip) {
#pragma GCC unroll 32
        for (int m = 0; m < 32; m++)
            x[m] = clip(x[m], kXLimit);
    }
}

// The int32 ring: one slot's matrixing values x[xs m] into it, then its
// windowing into area + slot.
inline void put_window(synth_state *s, int ch, int32_t *area, int slot, int pos, int q, const int32_t *x, int xs)
{
    int32_t(*even)[32] = s->v[ch][q];      // this slot as V[j]
    int32_t(*odd)[32] = s->v[ch][q ^ 1];   // this slot as V[32 + j]
    auto put = [&](int j, int32_t a, int32_t b) {
        even[j][pos] = even[j][pos + 16] = a;
        odd[j][pos] = odd[j][pos + 16] = b;
    };
    for (int j = 0; j < 16; j++)
        put(j, x[xs * (16 + j)], -x[xs * (16 - j)]);
    put(16, 0, -x[0]);
    for (int j = 17; j < 32; j++)
        put(j, -x[xs * (48 - j)], -x[xs * (j - 16)]);

    smp123d_sf_wndowing(even, pos, smp123d_tbl_sf_window, area + slot);
}

template <bool Small>
inline void sf_slot(synth_state *s, int ch, int32_t *area, int slot)
{
    int32_t x[32];
    if (Small)
        dct64_small<!kSynthF64>(area + slot, x);  // the double stores clip
    else
        smp123d_sf_dct64(area + slot, x);

    const int pos = (s->pos[ch] - 1) & 15;
    const int q = s->parity[ch] ^ 1;
    s->pos[ch] = pos;
    s->parity[ch] = q;
    if (kSynthF64) {
        // the ring once, as doubles, rows 0..16 (the rest mirror them)
        double(*even)[16] = s->vd[ch][q];
        smp123d_sf_put_f64(even, s->vd[ch][q ^ 1], pos, x);
        smp123d_sf_wndowing_f64(even, pos, smp123d_tbl_sf_window_f64, area + slot);
        return;
    }
    put_window(s, ch, area, slot, pos, q, x, 1);
}

// Matrixing of four slots at once (the vector form, where NEON is native),
// then each slot's ring stores and windowing.
template <bool Small>
inline void sf_slot4(synth_state *s, int ch, int32_t *area, int slot)
{
#if defined(__SSE2__)
    if (kSynthF64 && Small) {
        int32_t x[4][32];
        smp123d_sf_dct64x4_sse2(area + slot, x);
        for (int i = 0; i < 4; i++) {
            const int pos = (s->pos[ch] - 1) & 15;
            const int q = s->parity[ch] ^ 1;
            s->pos[ch] = pos;
            s->parity[ch] = q;
            double(*even)[16] = s->vd[ch][q];
            smp123d_sf_put_f64(even, s->vd[ch][q ^ 1], pos, x[i]);
            smp123d_sf_wndowing_f64(even, pos, smp123d_tbl_sf_window_f64, area + slot + i);
        }
        return;
    }
#endif
    int32_t X[32][4];
    smp123d_sf_dct64x4_neon(area + slot, X, Small);
    for (int i = 0; i < 4; i++) {
        const int pos = (s->pos[ch] - 1) & 15;
        const int q = s->parity[ch] ^ 1;
        s->pos[ch] = pos;
        s->parity[ch] = q;
        put_window(s, ch, area, slot + i, pos, q, &X[0][i], 4);
    }
}

}  // namespace

void smp123d_sf_slot(synth_state *s, int ch, int32_t *area, int slot)
{
    sf_slot<false>(s, ch, area, slot);
}

void smp123d_sf_run(synth_state *s, int ch, int32_t *area, int slots)
{
    // One look at the magnitudes of all slots (an upper bound) instead of
    // one per slot and value.
    uint32_t m = 0;
    if (slots == 18)
        m = smp123d_mag_bound(area, 576);
    else
        for (int k = 0; k < 32; k++)
            m |= smp123d_mag_bound(area + 18 * k, slots);
    const bool small = m < (uint32_t)kNoSatLimit << 3;
    int i = 0;
    if (kVectorDct || (kSynthF64 && kSse2)) {
        // four slots at a time: on the target always, on x86 within the
        // no-saturation bound (the SSE2 form has no saturating one)
        if (small)
            for (; i + 4 <= slots; i += 4)
                sf_slot4<true>(s, ch, area, i);
        else if (kVectorDct)
            for (; i + 4 <= slots; i += 4)
                sf_slot4<false>(s, ch, area, i);
    }
    if (small) {
        for (; i < slots; i++)
            sf_slot<true>(s, ch, area, i);
    } else {
        for (; i < slots; i++)
            sf_slot<false>(s, ch, area, i);
    }
}

void smp123d_sf(smp123d *h, int parts, int slots)
{
    for (int p = 0; p < parts; p++)
        for (int ch = 0; ch < h->nch; ch++)
            smp123d_sf_run(h->wk->synth, ch, h->wk->area[p][ch], slots);
}

}  // namespace mpa
