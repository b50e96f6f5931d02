// CABAC of the H.264 thumbnail decoder (ITU-T H.264 clause 9.3): the
// arithmetic decoding engine, fed a byte at a time from the unit's bit
// reader, the 460 frame-coded contexts of I slices and the CABAC
// macroblock layer.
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

struct s264td_cabac {
    uint32_t cod_offset; // codIOffset (9 bits)
    uint32_t cod_range;  // codIRange (9 bits)
    s264td_cabac_ctx ctx[S264TD_CABAC_CTX];
    uint32_t *nb;        // context-neighbour word per macroblock of the picture
    uint16_t prev_qp_delta; // the previous macroblock of the slice had a non-zero mb_qp_delta
    uint16_t bits_left;  // bits of byte_cache not yet taken
    uint32_t byte_cache; // the bits_left low bits are the next ones, most significant first
    uint8_t broken;      // the slice data began with a codIOffset of 510 or 511
};

extern const uint32_t s264td_tbl_cabac_engine[64][4];
extern const uint8_t s264td_tbl_cabac_renorm[32];
extern const int16_t s264td_tbl_cabac_init_i[S264TD_CABAC_CTX];
extern const int16_t s264td_tbl_cabac_init_pb[3][S264TD_CABAC_CTX];

// Record and n neighbour words, zero-filled; NULL when out of memory.
s264td_cabac *s264td_cabac_alloc(int32_t n);
void s264td_cabac_free(s264td_cabac *c);
// Starts the engine at the reader's next byte boundary.
void s264td_cabac_set(s264td_bs *b, s264td_cabac *c);
void s264td_cabac_state_init(s264td_cabac *c, int slice_type, int slice_qp, int cabac_init_idc);

// The next n (0..8) bits of the slice data.
inline uint32_t s264td_cabac_take(s264td_bs *b, s264td_cabac *c, int n)
{
    if (c->bits_left < n) {
        c->byte_cache = (c->byte_cache << 8) | s264td_bs_u(b, 8);
        c->bits_left = uint16_t(c->bits_left + 8);
    }
    c->bits_left = uint16_t(c->bits_left - n);
    return (c->byte_cache >> c->bits_left) & ((1u << n) - 1);
}

inline int s264td_cabac_decision(s264td_bs *b, s264td_cabac *c, int ctx_idx)
{
    s264td_cabac_ctx *m = &c->ctx[ctx_idx];
    const uint32_t e = s264td_tbl_cabac_engine[m->state][(c->cod_range >> 6) & 3];
    const uint32_t lps = (e >> 16) & 0xFF;
    c->cod_range -= lps;
    if (c->cod_offset < c->cod_range) {
        m->state = uint16_t((e >> 8) & 0xFF);
        if (c->cod_range < 256) {
            c->cod_range <<= 1;
            c->cod_offset = (c->cod_offset << 1) | s264td_cabac_take(b, c, 1);
        }
        return m->mps;
    }
    c->cod_offset -= c->cod_range;
    const int bin = !m->mps;
    if (m->state == 0) m->mps = uint16_t(bin);
    m->state = uint16_t(e & 0xFF);
    const int s = s264td_tbl_cabac_renorm[lps >> 3];
    c->cod_range = lps << s;
    c->cod_offset = (c->cod_offset << s) | s264td_cabac_take(b, c, s);
    return bin;
}

inline int s264td_cabac_bypass(s264td_bs *b, s264td_cabac *c)
{
    c->cod_offset = (c->cod_offset << 1) | s264td_cabac_take(b, c, 1);
    if (c->cod_offset >= c->cod_range) {
        c->cod_offset -= c->cod_range;
        return 1;
    }
    return 0;
}

inline int s264td_cabac_terminate(s264td_bs *b, s264td_cabac *c)
{
    c->cod_range -= 2;
    if (c->cod_offset >= c->cod_range) return 1;
    if (c->cod_range < 256) {
        c->cod_range <<= 1;
        c->cod_offset = (c->cod_offset << 1) | s264td_cabac_take(b, c, 1);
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

// Macroblock layer: 1 more data follows, 0 end of slice, -1 error.
int s264td_cabac_mb(s264td_ctx *h, s264td_mbrec *mb, const s264td_pps *p);

#endif
