// CABAC arithmetic decoding engine (H.264 clause 9.3.1.2 and 9.3.3.2):
// the per-handle record, its context models and the three bin decoders.
// The engine takes the slice data from the bit reader in whole bytes, so
// the reader stays byte-aligned while it runs. It takes two bytes at a
// time when the reader's cache holds them, else one; the second byte of
// a pair is held ahead until its first bit enters codIOffset, and
// s264d_cabac_hand_back puts it back in the reader's cache, so the reader
// then stands after the last byte the code word reached (where I_PCM
// samples begin and the slice's trailing bits are read).
//
// codIOffset and codIRange are kept scaled by 1 << S264D_CABAC_SCALE, so a
// decision compares and subtracts them as they are: `value` holds codIOffset
// with the next bits of the bytes taken below it (15 at most: -bits - 1 of
// them, from bit S264D_CABAC_SCALE - 1 down), so a renormalisation is a
// shift and bytes come in every eight or sixteen bits. The scale leaves
// value << 1 inside 32 bits for a bypass bin.
#ifndef VIDCODEC_H264_S264D_CABAC_H
#define VIDCODEC_H264_S264D_CABAC_H

#include <stdint.h>

#include <vornscmn/scmn.h>

// pStateIdx and valMPS in one byte, so a decision reads and writes one
// byte and the state transition (valMPS flip included) is one look-up.
struct s264d_cabac_model {
    uint8_t sm;  // pStateIdx << 1 | valMPS
    int state() const { return sm >> 1; }
    int mps() const { return sm & 1; }
};

inline s264d_cabac_model s264d_cabac_model_of(int state, int mps)
{
    return {static_cast<uint8_t>(state << 1 | mps)};
}

constexpr int S264D_CABAC_SCALE = 22;

struct s264d_cabac_state {
    uint32_t value;  // codIOffset << S264D_CABAC_SCALE, the lookahead bits below it
    int32_t bits;    // -16 .. -1: bytes are due when it reaches 0
    uint32_t range;  // codIRange << S264D_CABAC_SCALE
};

struct s264d_cabac {
    s264d_cabac_state e;
    int16_t prev_qp_delta;
    s264d_cabac_model models[460];
    int32_t *mb_ctx_info;  // per macroblock: cbp, coded DC flags, chroma mode
    uint8_t *blk_direct;   // 16 per macroblock, raster 4x4 order
    int16_t *blk_mvd;      // 64 per macroblock: raster block x (l0 x, l0 y, l1 x, l1 y)
    int32_t overrun;       // bytes fetched past the end of the data
    int32_t err;           // a bin string out of range (corrupt data)
    int32_t ended;         // end_of_slice_flag 1 was decoded
};

extern const uint32_t s264d_tbl_cabac_lps[64][4];
// By model byte and codIRange >> 6 (columns q and q + 4 alike, so no mask
// is needed on the index): rLPS << S264D_CABAC_SCALE, the model byte after
// an MPS << 8, the model byte after an LPS.
struct s264d_cabac_sm_table {
    uint32_t w[128][8];
};
extern const s264d_cabac_sm_table s264d_tbl_cabac_sm;
extern const uint8_t s264d_tbl_cabac_renorm[32];
extern const int16_t s264d_tbl_cabac_init_pb[3][460];
extern const int16_t s264d_tbl_cabac_init_i[460];
extern const int16_t s264d_tbl_cabac_blk_ctx[24];
extern const uint8_t s264d_tbl_sig_coeff_flag_cat_5[63];
extern const uint8_t s264d_tbl_last_coeff_flag_cat_5[63];

s264d_cabac *s264d_cabac_alloc();
void s264d_cabac_free(s264d_cabac *cb);
int s264d_cabac_set(scmn_bsr *r, s264d_cabac *cb);
void s264d_cabac_state_init(s264d_cabac *cb, int slice_type, unsigned slice_qp, int cabac_init_idc);

// One byte, or two when the reader's cache holds them, out of line: the
// bytes left-aligned in the low 16 bits, and 1 << 16 when there are two.
uint32_t s264d_cabac_fetch_refill(scmn_bsr *r, s264d_cabac *cb);

// Bytes in below the lookahead bits (bits >= 0: the next byte's first
// bit goes to bit S264D_CABAC_SCALE - 8 + bits of value).
inline void s264d_cabac_refill(s264d_cabac_state &e, scmn_bsr *r, s264d_cabac *cb)
{
    constexpr int at = S264D_CABAC_SCALE - 15;
    if (r->bits_left >= 16) {  // the reader's cache holds both bytes
        e.value |= (r->cache >> 16) << (e.bits + at);
        e.bits -= 16;
        r->cache <<= 16;
        r->bits_left -= 16;
        return;
    }
    const uint32_t x = s264d_cabac_fetch_refill(r, cb);
    e.value |= (x & 0xffff) << (e.bits + at);
    e.bits -= static_cast<int32_t>(8 + ((x >> 16) << 3));
}

// Gives a byte held ahead back to the reader's cache (it came from there),
// so the reader stands where a byte-wise engine would.
void s264d_cabac_hand_back(scmn_bsr *r, s264d_cabac *cb);

#if defined(__GNUC__)
#define S264D_CABAC_INLINE inline __attribute__((always_inline))
#else
#define S264D_CABAC_INLINE inline
#endif

inline uint32_t s264d_cabac_offset(const s264d_cabac *cb) { return cb->e.value >> S264D_CABAC_SCALE; }
inline uint32_t s264d_cabac_range(const s264d_cabac *cb) { return cb->e.range >> S264D_CABAC_SCALE; }

// The engine works on a copy of its state (s264d_cabac_state), so a hot
// loop keeps it in registers; fetch and overrun go to the record.
S264D_CABAC_INLINE int s264d_cabac_bin(s264d_cabac_state &e, scmn_bsr *r, s264d_cabac *cb, s264d_cabac_model *m)
{
    const uint32_t sm = m->sm;
    const uint32_t w = s264d_tbl_cabac_sm.w[sm][e.range >> (S264D_CABAC_SCALE + 6)];
    const uint32_t rlps = w & (0xffu << S264D_CABAC_SCALE);
    uint32_t range = e.range - rlps;
    int bin;
    if (e.value < range) {
        bin = static_cast<int>(sm & 1);
        m->sm = static_cast<uint8_t>(w >> 8);
        // At most one doubling (the range is at least 128 here), without a
        // branch on it.
        const uint32_t d = (range >> (S264D_CABAC_SCALE + 8)) ^ 1;
        range <<= d;
        e.value <<= d;
        e.bits += static_cast<int32_t>(d);
        if (e.bits == 0)
            s264d_cabac_refill(e, r, cb);
    } else {
        bin = static_cast<int>(~sm & 1);
        m->sm = static_cast<uint8_t>(w);
        const int n = s264d_tbl_cabac_renorm[w >> (S264D_CABAC_SCALE + 3)];
        e.value = (e.value - range) << n;
        range = rlps << n;
        e.bits += n;
        if (e.bits >= 0)
            s264d_cabac_refill(e, r, cb);
    }
    e.range = range;
    return bin;
}

S264D_CABAC_INLINE int s264d_cabac_bypass(s264d_cabac_state &e, scmn_bsr *r, s264d_cabac *cb)
{
    e.value <<= 1;
    if (++e.bits == 0)
        s264d_cabac_refill(e, r, cb);
    // Without a branch on the bin: bypass bins (signs above all) are
    // close to random.
    const uint32_t bin = e.value >= e.range;
    e.value -= e.range & (0u - bin);
    return static_cast<int>(bin);
}

S264D_CABAC_INLINE int s264d_cabac_decode_decision(scmn_bsr *r, s264d_cabac *cb, int ctx)
{
    return s264d_cabac_bin(cb->e, r, cb, &cb->models[ctx]);
}

S264D_CABAC_INLINE int s264d_cabac_decode_bypass(scmn_bsr *r, s264d_cabac *cb)
{
    return s264d_cabac_bypass(cb->e, r, cb);
}

// On 1 the range is left as it was (nothing follows but the stop bit or PCM).
inline int s264d_cabac_decode_terminate(scmn_bsr *r, s264d_cabac *cb)
{
    s264d_cabac_state &e = cb->e;
    const uint32_t range = e.range - (2u << S264D_CABAC_SCALE);
    if (e.value >= range)
        return 1;
    e.range = range;
    if (range < (256u << S264D_CABAC_SCALE)) {
        e.range = range << 1;
        e.value <<= 1;
        if (++e.bits == 0)
            s264d_cabac_refill(e, r, cb);
    }
    return 0;
}

#endif
