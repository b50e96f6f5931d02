// CABAC of the H.264 thumbnail decoder (ITU-T H.264 clause 9.3): the
// arithmetic decoding engine, fed from the unit's bit reader, the 460
// frame-coded contexts and the CABAC macroblock layer of I slices.
#ifndef MEDIATHUMB_S264TD_CABAC_H
#define MEDIATHUMB_S264TD_CABAC_H

#include <stdint.h>

#include "s264td_int.h"

#define S264TD_CABAC_CTX 460

struct s264td_cabac_ctx {
    uint16_t state; // pStateIdx
    uint16_t mps;   // valMPS
};

// Context-neighbour word of a macroblock.
enum {
    S264_NB_CBP_L = 0x0F,        // luma coded_block_pattern
    S264_NB_CBP_C_SHIFT = 4,     // chroma coded_block_pattern in bits 4-5
    S264_NB_DC_Y = 1u << 8,      // coded_block_flag of the Intra 16x16 luma DC block
    S264_NB_DC_CB = 1u << 9,     // of the Cb DC block
    S264_NB_DC_CR = 1u << 10,    // of the Cr DC block
    S264_NB_CHROMA_SHIFT = 30,   // intra_chroma_pred_mode in bits 30-31
    S264_NB_PCM = 47,            // I_PCM: luma pattern 15, chroma pattern 2
};

// The engine keeps codIOffset scaled: cod_offset = codIOffset << bits_left
// with the next bits_left bits of the slice data below it, refilled 16
// bits at a time, so renormalisation only shifts the range.
struct s264td_cabac {
    uint32_t cod_offset; // codIOffset << bits_left | the next bits_left bits
    uint32_t cod_range;  // codIOffset's range (9 bits)
    s264td_cabac_ctx ctx[S264TD_CABAC_CTX];
    uint32_t *nb;        // context-neighbour word per macroblock of the picture
    uint16_t prev_qp_delta; // the previous macroblock of the slice had a non-zero mb_qp_delta
    uint16_t bits_left;  // 0..23
    uint8_t broken;      // the slice data began with a codIOffset of 510 or 511
};

extern const uint32_t s264td_tbl_cabac_engine[64][4];
extern const int16_t s264td_tbl_cabac_init_i[S264TD_CABAC_CTX];
extern const int16_t s264td_tbl_cabac_init_pb[3][S264TD_CABAC_CTX];

// s264td_cabac_alloc (record and n neighbour words, zero-filled), _set
// (starts the engine at the reader's next byte boundary), _state_init and
// the macroblock layer s264td_cabac_mb are in <mediathumb/s264td.h>.
void s264td_cabac_free(s264td_cabac *c);
// n bytes from the byte boundary after the bits the engine has taken
// (I_PCM samples after mb_type; the bits up to the boundary are dropped).
void s264td_cabac_read_bytes(s264td_bs *b, s264td_cabac *c, uint8_t *dst, int n);
// The engine has taken bits past the end of the unit.
inline bool s264td_cabac_overrun(const s264td_bs *b, const s264td_cabac *c)
{
    return b->stop >= 0 && int64_t(s264td_bs_pos(b)) - c->bits_left > int64_t(b->real_end);
}
inline uint32_t s264td_cabac_offset(const s264td_cabac *c) { return c->cod_offset >> c->bits_left; }

// Every bin takes at most 6 bits; reads past the unit give zero bits.
[[gnu::always_inline]] inline void s264td_cabac_refill(s264td_bs *b, s264td_cabac *c)
{
    if (c->bits_left < 8) {
        c->cod_offset = (c->cod_offset << 16) | s264td_bs_u(b, 16);
        c->bits_left = uint16_t(c->bits_left + 16);
    }
}

[[gnu::always_inline]] inline int s264td_cabac_decision(s264td_bs *b, s264td_cabac *c, int ctx_idx)
{
    s264td_cabac_refill(b, c);
    s264td_cabac_ctx *m = &c->ctx[ctx_idx];
    const uint32_t e = s264td_tbl_cabac_engine[m->state][(c->cod_range >> 6) & 3];
    const uint32_t lps = (e >> 16) & 0xFF;
    uint32_t range = c->cod_range - lps;
    const uint32_t scaled = range << c->bits_left;
    int bin = m->mps;
    if (c->cod_offset >= scaled) {
        c->cod_offset -= scaled;
        bin ^= 1;
        if (m->state == 0) m->mps = uint16_t(bin);
        m->state = uint16_t(e & 0xFF);
        range = lps;
    } else {
        m->state = uint16_t((e >> 8) & 0xFF);
    }
    // Shift the range back to 256..510 (codIRange >= 2 here).
    const int s = __builtin_clz(range) - 23;
    c->cod_range = range << s;
    c->bits_left = uint16_t(c->bits_left - s);
    return bin;
}

[[gnu::always_inline]] inline int s264td_cabac_bypass(s264td_bs *b, s264td_cabac *c)
{
    s264td_cabac_refill(b, c);
    c->bits_left = uint16_t(c->bits_left - 1);
    const uint32_t scaled = c->cod_range << c->bits_left;
    if (c->cod_offset >= scaled) {
        c->cod_offset -= scaled;
        return 1;
    }
    return 0;
}

inline int s264td_cabac_terminate(s264td_bs *b, s264td_cabac *c)
{
    s264td_cabac_refill(b, c);
    c->cod_range -= 2;
    if (c->cod_offset >= c->cod_range << c->bits_left) return 1;
    if (c->cod_range < 256) {
        c->cod_range <<= 1;
        c->bits_left = uint16_t(c->bits_left - 1);
    }
    return 0;
}

// Syntax elements (clause 9.3.2 and 9.3.3.1). avail: S264_AV_* of the macroblock.
int s264td_cabac_mb_type_i(s264td_ctx *h, s264td_cabac *c, uint32_t addr, uint8_t avail);
int s264td_cabac_chroma_pred_mode(s264td_bs *b, s264td_cabac *c, uint8_t avail, uint32_t addr, int32_t mbw);
int s264td_cabac_cbp(s264td_bs *b, s264td_cabac *c, uint8_t avail, uint32_t addr, int32_t mbw);
// mb_qp_delta: -26..25, or INT32_MIN for a unary value above 52 or a delta out of range.
int32_t s264td_cabac_qp_delta(s264td_bs *b, s264td_cabac *c);
// One residual block of ctxBlockCat 0-4 (or 5 for an 8x8 block, without
// coded_block_flag): the number of coefficients, with the levels in
// level[] and their scan positions (below max_coeff) in pos[], highest
// position first; -1 on a level whose suffix is too long.
int s264td_cabac_residual(s264td_bs *b, s264td_cabac *c, int max_coeff, int cat, int32_t *level, uint8_t *pos);

// ctxIdxInc (condTermFlagA + 2 condTermFlagB) of coded_block_flag for
// ctxBlockCat 0-4; blk: the raster 4x4 block (cat 1, 2), the component
// (cat 3), component * 4 + block (cat 4).
int s264td_cabac_cbf_ctx(const s264td_ctx *h, const s264td_cabac *c, const s264td_mbrec *mb, int cat, int blk);
// Kind handlers after mb_type (and transform_size_8x8_flag): 0 or -1.
int s264td_cabac_mb_i4x4(s264td_ctx *h, s264td_cabac *c, s264td_mbrec *mb, const s264td_pps *p, int mb_type);
int s264td_cabac_mb_i8x8(s264td_ctx *h, s264td_cabac *c, s264td_mbrec *mb, const s264td_pps *p, int mb_type);
int s264td_cabac_mb_i16x16(s264td_ctx *h, s264td_cabac *c, s264td_mbrec *mb, const s264td_pps *p, int mb_type);
int s264td_cabac_mb_ipcm(s264td_ctx *h, s264td_cabac *c, s264td_mbrec *mb, const s264td_pps *p, int mb_type);



#endif
