// Output packers: rounding, 16- or 8-bit conversion, channel mapping and
// interleaved or per-channel stores.
#include "mpa_pack.h"

#include <simd/neon.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int kPartStride = 1152;  // parts lie 1152 values apart
constexpr int kChanStride = 576;

inline int32_t round_off(int32_t x)
{
    const int64_t v = (int64_t)x + 32768;
    return v > INT32_MAX ? INT32_MAX : (int32_t)v;
}

inline int convert(int32_t x, int bits)
{
    const int32_t v = round_off(x);
    return bits == 16 ? (v >> 16) : (v >> 24);
}

inline void store(void *buf, int i, int v, int bits)
{
    if (bits == 16)
        static_cast<int16_t *>(buf)[i] = (int16_t)v;
    else
        static_cast<int8_t *>(buf)[i] = (int8_t)v;
}

template <int NCH, int PARTS, int SLOTS, bool INTERLEAVE>
void pack(const int32_t *area, int out_ch, int bits, void *const *bufs)
{
    if (out_ch != 1 && out_ch != 2)
        return;
    if (NCH == 2 && INTERLEAVE && out_ch == 2 && bits == 16) {  // the usual case, unswitched
        int16_t *o = static_cast<int16_t *>(bufs[0]);
        for (int p = 0; p < PARTS; p++) {
            const int32_t *a0 = area + p * kPartStride, *a1 = a0 + kChanStride;
            for (int i = 0; i < SLOTS; i++, o += 64)
                for (int j = 0; j < 32; j++) {
                    o[2 * j] = (int16_t)(round_off(a0[i + 18 * j]) >> 16);
                    o[2 * j + 1] = (int16_t)(round_off(a1[i + 18 * j]) >> 16);
                }
        }
        return;
    }
    int n = 0;
    for (int p = 0; p < PARTS; p++) {
        const int32_t *a0 = area + p * kPartStride;
        const int32_t *a1 = NCH == 2 ? a0 + kChanStride : a0;
        for (int i = 0; i < SLOTS; i++)
            for (int j = 0; j < 32; j++, n++) {
                const int idx = i + 18 * j;
                const int l = convert(a0[idx], bits);
                int r = NCH == 2 ? convert(a1[idx], bits) : l;
                if (out_ch == 1) {
                    const int m = NCH == 2 ? (l + r) >> 1 : l;
                    store(INTERLEAVE ? bufs[0] : bufs[1], n, m, bits);
                } else if (INTERLEAVE) {
                    store(bufs[0], 2 * n, l, bits);
                    store(bufs[0], 2 * n + 1, r, bits);
                } else {
                    store(bufs[1], n, l, bits);
                    store(bufs[2], n, r, bits);
                }
            }
    }
}

// Named per layer as the decoder's table lists them.
void smp123d_mux_l3_1ch_pck_1(const int32_t *a, int c, int b, void *const *f) { pack<1, 1, 18, true>(a, c, b, f); }
void smp123d_mux_l3_2ch_pck_1(const int32_t *a, int c, int b, void *const *f) { pack<2, 1, 18, true>(a, c, b, f); }
void smp123d_mux_l3_1ch_pck(const int32_t *a, int c, int b, void *const *f) { pack<1, 2, 18, true>(a, c, b, f); }
void smp123d_mux_l2_1ch_pck(const int32_t *a, int c, int b, void *const *f) { pack<1, 3, 12, true>(a, c, b, f); }
void smp123d_mux_l2_2ch_pck(const int32_t *a, int c, int b, void *const *f) { pack<2, 3, 12, true>(a, c, b, f); }
void smp123d_mux_l1_1ch_pck(const int32_t *a, int c, int b, void *const *f) { pack<1, 1, 12, true>(a, c, b, f); }
void smp123d_mux_l1_2ch_pck(const int32_t *a, int c, int b, void *const *f) { pack<2, 1, 12, true>(a, c, b, f); }
void smp123d_mux_l3_1ch_unpck_1(const int32_t *a, int c, int b, void *const *f) { pack<1, 1, 18, false>(a, c, b, f); }
void smp123d_mux_l3_2ch_unpck_1(const int32_t *a, int c, int b, void *const *f) { pack<2, 1, 18, false>(a, c, b, f); }
void smp123d_mux_l3_1ch_unpck(const int32_t *a, int c, int b, void *const *f) { pack<1, 2, 18, false>(a, c, b, f); }
void smp123d_mux_l3_2ch_unpck(const int32_t *a, int c, int b, void *const *f) { pack<2, 2, 18, false>(a, c, b, f); }
void smp123d_mux_l2_1ch_unpck(const int32_t *a, int c, int b, void *const *f) { pack<1, 3, 12, false>(a, c, b, f); }
void smp123d_mux_l2_2ch_unpck(const int32_t *a, int c, int b, void *const *f) { pack<2, 3, 12, false>(a, c, b, f); }
void smp123d_mux_l1_1ch_unpck(const int32_t *a, int c, int b, void *const *f) { pack<1, 1, 12, false>(a, c, b, f); }
void smp123d_mux_l1_2ch_unpck(const int32_t *a, int c, int b, void *const *f) { pack<2, 1, 12, false>(a, c, b, f); }

}  // namespace

namespace mpa {

void mux_l3_2ch_pck_ref(const int32_t *area, int out_ch, int bits, void *const *bufs)
{
    pack<2, 2, 18, true>(area, out_ch, bits, bufs);
}

// Vector form for the common case (16-bit stereo out): each group of four
// subbands of one slot is rounded and narrowed with saturation.
void mux_l3_2ch_pck_neon(const int32_t *area, int out_ch, int bits, void *const *bufs)
{
    if (bits != 16 || out_ch != 2) {
        mux_l3_2ch_pck_ref(area, out_ch, bits, bufs);
        return;
    }
    int16_t *dst = static_cast<int16_t *>(bufs[0]);
    const int32x4_t half = vdupq_n_s32(32768);
    for (int p = 0; p < 2; p++) {
        const int32_t *a0 = area + p * kPartStride;
        const int32_t *a1 = a0 + kChanStride;
        for (int i = 0; i < 18; i++) {
            for (int j = 0; j < 32; j += 4) {
                int32_t l[4], r[4];
                for (int k = 0; k < 4; k++) {
                    l[k] = a0[i + 18 * (j + k)];
                    r[k] = a1[i + 18 * (j + k)];
                }
                const int32x4_t vl = vqaddq_s32(vld1q_s32(l), half);
                const int32x4_t vr = vqaddq_s32(vld1q_s32(r), half);
                int16x4x2_t z;
                z.val[0] = vshrn_n_s32(vl, 16);
                z.val[1] = vshrn_n_s32(vr, 16);
                vst2_s16(dst, z);
                dst += 8;
            }
        }
    }
}

#if defined(__SSE2__)

namespace {

// round_off(x) >> 16 before the narrowing: bit 15 rounds; the one value
// past 32767 (x within 2^15 of INT32_MAX) saturates in the pack.
inline __m128i round16(__m128i x)
{
    return _mm_add_epi32(_mm_srai_epi32(x, 16), _mm_and_si128(_mm_srli_epi32(x, 15), _mm_set1_epi32(1)));
}

inline void transpose4(__m128i &a, __m128i &b, __m128i &c, __m128i &d)
{
    const __m128i t0 = _mm_unpacklo_epi32(a, b), t1 = _mm_unpacklo_epi32(c, d);
    const __m128i t2 = _mm_unpackhi_epi32(a, b), t3 = _mm_unpackhi_epi32(c, d);
    a = _mm_unpacklo_epi64(t0, t1);
    b = _mm_unpackhi_epi64(t0, t1);
    c = _mm_unpacklo_epi64(t2, t3);
    d = _mm_unpackhi_epi64(t2, t3);
}

}  // namespace

// x86 form of the same: four slots by four subbands transposed at a time.
void mux_l3_2ch_pck_sse2(const int32_t *area, int out_ch, int bits, void *const *bufs)
{
    if (bits != 16 || out_ch != 2) {
        mux_l3_2ch_pck_ref(area, out_ch, bits, bufs);
        return;
    }
    int16_t *dst = static_cast<int16_t *>(bufs[0]);
    for (int p = 0; p < 2; p++, dst += 18 * 64) {
        const int32_t *a0 = area + p * kPartStride, *a1 = a0 + kChanStride;
        int i = 0;
        for (; i + 4 <= 18; i += 4) {
            for (int j = 0; j < 32; j += 4) {
                __m128i l[4], r[4];
                for (int k = 0; k < 4; k++) {
                    l[k] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a0 + i + 18 * (j + k)));
                    r[k] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a1 + i + 18 * (j + k)));
                }
                transpose4(l[0], l[1], l[2], l[3]);  // l[s]: slot i + s, subbands j..j+3
                transpose4(r[0], r[1], r[2], r[3]);
                for (int s = 0; s < 4; s++) {
                    const __m128i v = _mm_packs_epi32(round16(l[s]), round16(r[s]));
                    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + 64 * (i + s) + 2 * j),
                                     _mm_unpacklo_epi16(v, _mm_srli_si128(v, 8)));
                }
            }
        }
        for (; i < 18; i++)
            for (int j = 0; j < 32; j++) {
                dst[64 * i + 2 * j] = (int16_t)(round_off(a0[i + 18 * j]) >> 16);
                dst[64 * i + 2 * j + 1] = (int16_t)(round_off(a1[i + 18 * j]) >> 16);
            }
    }
}

#endif

}  // namespace mpa

#if defined(__ARM_NEON)
#define MUX_L3_2CH_PCK mpa::mux_l3_2ch_pck_neon
#elif defined(__SSE2__)
#define MUX_L3_2CH_PCK mpa::mux_l3_2ch_pck_sse2  // NEON is emulated here
#else
#define MUX_L3_2CH_PCK mpa::mux_l3_2ch_pck_ref
#endif

const smp123d_pack_fn smp123d_tbl_fn_mux_pck[8] = {
    smp123d_mux_l3_1ch_pck_1, smp123d_mux_l3_2ch_pck_1, smp123d_mux_l3_1ch_pck,
    MUX_L3_2CH_PCK, smp123d_mux_l2_1ch_pck,   smp123d_mux_l2_2ch_pck,
    smp123d_mux_l1_1ch_pck,   smp123d_mux_l1_2ch_pck,
};

const smp123d_pack_fn smp123d_tbl_fn_mux_unpck[8] = {
    smp123d_mux_l3_1ch_unpck_1, smp123d_mux_l3_2ch_unpck_1, smp123d_mux_l3_1ch_unpck,
    smp123d_mux_l3_2ch_unpck,   smp123d_mux_l2_1ch_unpck,   smp123d_mux_l2_2ch_unpck,
    smp123d_mux_l1_1ch_unpck,   smp123d_mux_l1_2ch_unpck,
};
