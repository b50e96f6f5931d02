// CABAC arithmetic decoding engine (H.264 clause 9.3.1.2 and 9.3.3.2):
// the per-handle record, its context models and the three bin decoders.
// The engine takes the slice data a byte at a time from the bit reader,
// so the reader stays byte-aligned while it runs.
#ifndef VIDCODEC_H264_S264D_CABAC_H
#define VIDCODEC_H264_S264D_CABAC_H

#include <stdint.h>

#include <vornscmn/scmn.h>

struct s264d_cabac_model {
    uint16_t state;  // pStateIdx
    uint16_t mps;    // valMPS
};

struct s264d_cabac {
    int32_t cod_offset;
    int32_t cod_range;
    int16_t prev_qp_delta;
    int16_t bits_left;     // unconsumed bits of byte_cache
    uint32_t byte_cache;   // next bit is bit 7
    s264d_cabac_model models[460];
    int32_t *mb_ctx_info;  // per macroblock: cbp, coded DC flags, chroma mode
    uint8_t *blk_direct;   // 16 per macroblock, raster 4x4 order
    int16_t *blk_mvd;      // 64 per macroblock: raster block x (l0 x, l0 y, l1 x, l1 y)
    int32_t overrun;       // bytes fetched past the end of the data
    int32_t err;           // a bin string out of range (corrupt data)
    int32_t ended;         // end_of_slice_flag 1 was decoded
};

extern const uint32_t s264d_tbl_cabac_lps[64][4];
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

inline uint32_t s264d_cabac_fetch(scmn_bsr *r, s264d_cabac *cb)
{
    if (r->bits_left >= 8) {  // the reader's cache holds the byte
        const uint32_t b = r->cache >> 24;
        r->cache <<= 8;
        r->bits_left -= 8;
        return b;
    }
    const int v = scmn_bsr_read(r, 8);
    if (v < 0 || r->bits_left < 0) {
        cb->overrun++;
        return 0xff;
    }
    return static_cast<uint32_t>(v);
}

// The next n (1..7) bits of the code word.
inline uint32_t s264d_cabac_bits(scmn_bsr *r, s264d_cabac *cb, int n)
{
    int have = cb->bits_left;
    uint32_t v = 0;
    if (have < n) {
        v = have ? ((cb->byte_cache & 0xff) >> (8 - have)) : 0;
        n -= have;
        cb->byte_cache = s264d_cabac_fetch(r, cb);
        have = 8;
    }
    v = (v << n) | ((cb->byte_cache & 0xff) >> (8 - n));
    cb->byte_cache <<= n;
    cb->bits_left = static_cast<int16_t>(have - n);
    return v;
}

#if defined(__GNUC__)
#define S264D_CABAC_INLINE inline __attribute__((always_inline))
#else
#define S264D_CABAC_INLINE inline
#endif

S264D_CABAC_INLINE int s264d_cabac_decode_decision(scmn_bsr *r, s264d_cabac *cb, int ctx)
{
    s264d_cabac_model *m = &cb->models[ctx];
    const uint32_t w = s264d_tbl_cabac_lps[m->state][(cb->cod_range >> 6) & 3];
    const int rlps = static_cast<int>(w >> 16);
    int range = cb->cod_range - rlps;
    int bin;
    if (cb->cod_offset < range) {
        bin = m->mps;
        m->state = static_cast<uint16_t>((w >> 8) & 0xff);
        if (range < 256) {
            range <<= 1;
            cb->cod_offset = static_cast<int32_t>((static_cast<uint32_t>(cb->cod_offset) << 1) |
                                                  s264d_cabac_bits(r, cb, 1));
        }
    } else {
        bin = 1 - m->mps;
        cb->cod_offset -= range;
        if (m->state == 0)
            m->mps = static_cast<uint16_t>(1 - m->mps);
        m->state = static_cast<uint16_t>(w & 0xff);
        const int s = s264d_tbl_cabac_renorm[rlps >> 3];
        range = rlps << s;
        cb->cod_offset = static_cast<int32_t>((static_cast<uint32_t>(cb->cod_offset) << s) |
                                              s264d_cabac_bits(r, cb, s));
    }
    cb->cod_range = range;
    return bin;
}

S264D_CABAC_INLINE int s264d_cabac_decode_bypass(scmn_bsr *r, s264d_cabac *cb)
{
    cb->cod_offset = static_cast<int32_t>((static_cast<uint32_t>(cb->cod_offset) << 1) | s264d_cabac_bits(r, cb, 1));
    if (cb->cod_offset >= cb->cod_range) {
        cb->cod_offset -= cb->cod_range;
        return 1;
    }
    return 0;
}

inline int s264d_cabac_decode_terminate(scmn_bsr *r, s264d_cabac *cb)
{
    const int range = cb->cod_range - 2;
    if (cb->cod_offset >= range)
        return 1;
    cb->cod_range = range;
    if (range < 256) {
        cb->cod_range = range << 1;
        cb->cod_offset = static_cast<int32_t>((static_cast<uint32_t>(cb->cod_offset) << 1) | s264d_cabac_bits(r, cb, 1));
    }
    return 0;
}

#endif
