// Library-internal core shared by the H.263 (s263e) and MPEG-4 Visual
// (smp4ve) encoders: the handle, the bounded bit writer, the macroblock
// work record, motion estimation, rate control and the macroblock
// pipeline. The codec files add their headers, entropy coding and picture
// drivers.
#ifndef VIDCODEC_H263_ENC_VENC_INT_H
#define VIDCODEC_H263_ENC_VENC_INT_H

#include <stdint.h>
#include <string.h>

#include <vidcodec/s263e.h>
#include <vidcodec/smp4ve.h>

#include "common/vcodec_frame.h"

namespace venc {

// MSB-first writer that never stores past its capacity: bytes beyond it
// are counted and flag the overflow, so a caller learns the size it
// would have needed and the buffer stays intact.
struct bitw {
    uint8_t *buf;
    int32_t cap;
    int32_t count;  // completed bytes
    uint32_t cur;   // pending bits, low nbits bits
    int32_t nbits;  // 0..7
    bool over;

    void init(uint8_t *b, int32_t capacity)
    {
        buf = b;
        cap = capacity;
        count = 0;
        cur = 0;
        nbits = 0;
        over = false;
    }
    void put(uint32_t v, int n)
    {
        if (n <= 0)
            return;
        if (n > 24) {
            put(v >> 16, n - 16);
            v &= 0xffff;
            n = 16;
        }
        cur = cur << n | (v & ((1u << n) - 1));
        nbits += n;
        while (nbits >= 8) {
            nbits -= 8;
            if (count < cap)
                buf[count] = (uint8_t)(cur >> nbits);
            else
                over = true;
            count++;
        }
        cur &= (1u << nbits) - 1;
    }
    void put1(int b) { put((uint32_t)b & 1, 1); }
    int32_t bits() const { return count * 8 + nbits; }
    // H.263: zero bits to the byte boundary.
    void align_zero() { put(0, (8 - nbits) & 7); }
    // MPEG-4 stuffing: a 0 then 1s to the boundary (a whole 0x7F when aligned).
    void align_stuff()
    {
        const int n = 8 - nbits;
        put((1u << (n - 1)) - 1, n);
    }
    // Appends everything src holds.
    void append(const bitw &src)
    {
        const int32_t n = src.count < src.cap ? src.count : src.cap;
        for (int32_t i = 0; i < n; i++)
            put(src.buf[i], 8);
        put(src.cur, src.nbits);
        over |= src.over;
    }
};

struct bitw_mark {
    int32_t count;
    uint32_t cur;
    int32_t nbits;
    bool over;
};
inline bitw_mark mark(const bitw &w) { return {w.count, w.cur, w.nbits, w.over}; }
// Takes the writer back to the mark (the bytes before it are untouched).
inline void rewind(bitw &w, const bitw_mark &m)
{
    w.count = m.count;
    w.cur = m.cur;
    w.nbits = m.nbits;
    w.over = m.over;
}

enum codec_id { CODEC_H263 = 0, CODEC_MPEG4 = 1 };

// Macroblock types (the H.263 codes; MPEG-4 maps them when writing).
enum { T_INTER = 0, T_INTER4V = 2, T_INTRA = 3, T_SKIP = 255 };

// Neighbour availability bits.
enum { AV_ABOVE = 1, AV_LEFT = 2, AV_ABOVE_LEFT = 4, AV_ABOVE_RIGHT = 8 };

// mb_info: bits 0-7 slice, bit 15 intra, 16-22 type, bit 23 early skip
// (MPEG-4), bits 24-28 QP (0 not coded).
enum : uint32_t {
    MI_SLICE = 0xff,
    MI_INTRA = 1u << 15,
    MI_TYPE_SHIFT = 16,
    MI_EARLY_SKIP = 1u << 23,
    MI_Q_SHIFT = 24,
    MI_Q_MASK = 0x1fu << 24,
};


struct mbrec {
    alignas(16) int16_t coef[384];
    alignas(16) uint8_t pred[384];
    alignas(16) uint8_t hpel[256];  // half-sample candidate of motion estimation
    int idx, col, row;
    int avail;
    int type;
    int cbp;
    int qp;
    int16_t pmv[4][2];  // half-sample predictors per luma block
    uint8_t dc_only[6];
    int16_t dc_level[6];  // MPEG-4 intra: quantised DC levels
    int16_t dc_diff[6];   // MPEG-4 intra: DC differences written
    int nev[6];
    int16_t lev[6][64];
    uint8_t run[6][64];
    const uint8_t *src_y, *src_cb, *src_cr;
};

struct rc_state;

}  // namespace venc

// Motion-estimation context (its public name, opaque outside).
struct s263e_pinter {
    int32_t cache[33 * 33];
    int px, py;  // integer predictor
    const uint8_t *src;
    int src_stride;
    const uint8_t *ref;  // reference luma origin
    int ref_stride;
    int bx, by;  // block pixel position
    int size;    // 16 or 8
    int qp;
    bool outside;  // vectors may leave the picture
    int width, height;
};

// The zero-vector check of the H.263 search (smp4ve_check_zero_mv is
// the same function).
extern "C" int s263e_check_zero_mv(s263e_pinter *e, int32_t vec[2], int32_t *best_sad, int32_t cost);

namespace venc {

using me_ctx = ::s263e_pinter;

struct ctx {
    uint32_t tag;
    ctx *self;
    int codec;
    vcodec_cdsc_enc cd;
    mbrec *mb;
    me_ctx *me;
    rc_state *rc;
    int fixed_qp;
    int qp;
    int cols, rows, count, width, height, width_c;
    int src_stride_y, src_stride_c;
    frmbuf slot[6];
    frmbuf *recon, *ref, *input;
    uint32_t *mb_info;
    int16_t (*mv)[4][2];
    int32_t *cost;
    bitw bs;
    int pic_num;
    int pic_type;  // 0 I, 1 P
    int code;
    int force_intra;
    int key;
    int rc_verdict;
    // H.263
    int opt;
    int v2;
    int slice_cnt;
    int slice_bits;
    int tr, tr_inc;
    int skipped;
    // MPEG-4
    int rounding;
    int vp_limit;  // bytes, 0: no resync markers
    int dp;
    int hec;
    int mbnum_bits;
    int since_tick;
    int tick;
    int packet_first;
    smp4ve_vp_info *vp;
    int16_t (*dc_store)[6];  // reconstructed intra DCs per macroblock and block
    uint8_t *part_buf[2];
    bitw part[2];
};

// H.263 option flags.
enum { OPT_MV_OUTSIDE = 0x01, OPT_4MV = 0x08, OPT_DF = 0x40, OPT_SS = 0x80 };

int clampi(int v, int lo, int hi);

// ---- rate control (venc_rc.cpp) ----
rc_state *rc_create(const vcodec_cdsc_enc *cd, int codec, int cols, int rows);
void rc_delete(rc_state *rc);
int rc_get_qp(rc_state *rc, int intra, int32_t *cost);
int rc_update(rc_state *rc, int bytes, int coded, int key, int drop);
void rc_set_rate(rc_state *rc, int bitrate, int framerate);

// ---- motion estimation (venc_me.cpp) ----
// Predictor of luma block blk (0 for a one-vector macroblock) of m from
// the vectors stored in the handle; test: the slice (H.263) or packet
// (MPEG-4) rule of the coding pass.
void get_pmv(const ctx *h, const mbrec *m, int blk, bool test, int16_t out[2]);
// Searches the macroblock: sets the vectors, the type (T_INTER or
// T_INTER4V) and, for MPEG-4, an early skip; returns the SAD.
int me_analyze(ctx *h, mbrec *m, bool *early_skip);

// ---- pipeline (venc_mb.cpp) ----
int alloc_common(ctx *h, int width, int height);
void free_common(ctx *h);
void mb_begin(ctx *h, mbrec *m, int idx, bool coding);
void mb_analyze(ctx *h, mbrec *m);
// Prediction, transform, quantisation, scan and reconstruction.
void mb_encode(ctx *h, mbrec *m);
int take_input(ctx *h, const simgp_img *in);
void apply_options(ctx *h, const vcodec_enc_opt *opt);
void fill_status(const ctx *h, vcodec_enc_stat *st, int bytes, int coded);
int get_inbuf(const ctx *h, int index, simgp_img *img);
int out_capacity(const vcodec_bs *out);

// Test hook: with it set, inter macroblocks keep the zero vector.
extern bool g_zero_vectors_only;

}  // namespace venc

#endif
