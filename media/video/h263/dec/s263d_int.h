// Library-internal state of the H.263 decoder: the handle, the
// macroblock work record, the bit reader and the stage functions
// (headers, macroblocks, loop filter and concealment).
#ifndef VIDCODEC_H263_DEC_S263D_INT_H
#define VIDCODEC_H263_DEC_S263D_INT_H

#include <stdint.h>
#include <string.h>

#include <vidcodec/s263.h>
#include <vidcodec/s263d.h>

#include "common/vcodec_frame.h"

// MSB-first reader over one call's data. Reads past the end give zero
// bits and are counted, so a truncated stream ends in a syntax failure
// rather than a read outside the buffer.
struct s263d_bits {
    const uint8_t *buf;
    uint32_t size;  // bytes
    uint32_t pos;   // bits read

    void init(const uint8_t *b, uint32_t n)
    {
        buf = b;
        size = n;
        pos = 0;
    }
    uint32_t left() const { return pos >= size * 8u ? 0 : size * 8u - pos; }
    bool overrun() const { return pos > size * 8u; }
    // The next n (1..25) bits, zeros past the end.
    uint32_t peek(int n) const
    {
        const uint32_t byte = pos >> 3;
        uint32_t w;
        if (byte + 4 <= size) {
            w = (uint32_t)buf[byte] << 24 | (uint32_t)buf[byte + 1] << 16 | (uint32_t)buf[byte + 2] << 8 |
                buf[byte + 3];
        } else {
            w = 0;
            for (uint32_t i = 0; i < 4; i++)
                w = w << 8 | (byte + i < size ? buf[byte + i] : 0);
        }
        return (w << (pos & 7)) >> (32 - n);
    }
    void skip(int n) { pos += n; }
    uint32_t read(int n)
    {
        const uint32_t v = peek(n);
        pos += n;
        return v;
    }
    uint32_t read1() { return read(1); }
    void align() { pos = (pos + 7) & ~7u; }
    uint32_t bits_to_align() const { return (8 - (pos & 7)) & 7; }
};

// Option flags of a picture.
enum {
    S263_OPT_MV_OUTSIDE = 0x001,
    S263_OPT_UMV_RVLC = 0x002,
    S263_OPT_UMV = 0x004,
    S263_OPT_4MV = 0x008,
    S263_OPT_AP = 0x010,
    S263_OPT_AIC = 0x020,
    S263_OPT_DF = 0x040,
    S263_OPT_SS = 0x080,
    S263_OPT_MQ = 0x100,
    S263_OPT_GOB = 0x200,
};

struct s263d_pic_hdr {
    uint8_t mb_cols, mb_rows;
    uint8_t pic_type;  // 0 I, 1 P (Sorenson: 2 disposable P)
    uint8_t src_fmt;
    uint8_t plusptype;
    uint8_t pquant;
    uint8_t rtype;
    uint8_t custom_clock;
    uint8_t tr;
    uint16_t opt;
    uint16_t width, height;
};

struct s263d_gob_hdr {
    uint8_t gn;
    uint16_t gfid;
    uint8_t gquant;
};

struct s263d_slice_hdr {
    uint16_t mba;
    uint16_t gfid;
    uint8_t squant;
};

// Macroblock types.
enum { MB_INTER = 0, MB_INTER_Q = 1, MB_INTER4V = 2, MB_INTRA = 3, MB_INTRA_Q = 4, MB_INTER4V_Q = 5, MB_SKIP = 255 };

// Neighbour availability bits.
enum { NB_ABOVE = 0x01, NB_LEFT = 0x02, NB_ABOVE_LEFT = 0x04, NB_ABOVE_RIGHT = 0x08, NB_LAST_COL = 0x10 };

// Macroblock information word.
enum : uint32_t {
    MBI_SEG_MASK = 0xff,
    MBI_INTRA = 1u << 15,
    MBI_Q_SHIFT = 24,
    MBI_Q_MASK = 0x1fu << 24,
    MBI_DECODED = 1u << 30,
    MBI_CONCEALED = 1u << 31,
};

struct s263d_work {
    alignas(16) int16_t coef[384];
    alignas(16) uint8_t pred[384];
    int16_t mv[6][2];  // Y0..Y3, Cb, Cr in half samples
    uint8_t ncoef[6];
    uint8_t dc_only[6];
    uint16_t mb_idx;
    uint8_t col, row;
    uint8_t cbp, quant, type;
    uint8_t avail, intra_avail;
};

struct s263d_ctx {
    uint32_t tag;
    s263d_work *work;
    s263d_bits bits;
    int32_t conceal, platform;
    s263d_pic_hdr ph;
    s263d_slice_hdr sh;
    s263d_gob_hdr gh;
    s263d_ctx *self;
    uint8_t alloc_cols, alloc_rows;
    uint16_t alloc_count;
    uint16_t mbs_left;
    uint8_t quant;
    uint16_t opt;
    uint8_t pic_type;
    uint8_t intra_mode;
    int16_t *aic_row;       // per column: 4 x 8 predictors (Y left half, Y right half, Cb, Cr)
    int16_t *aic_left;      // 4 x 8: Y upper half, Y lower half, Cb, Cr
    uint32_t *mb_info;
    int16_t (*mv)[4][2];    // per macroblock, four luma vectors
    uint32_t pic_count;
    frmbuf slot[2];
    frmbuf *pair[2];        // current, reference
    const uint8_t *ref_plane[6];
    int32_t ref_stride[6];
    uint16_t segment;
    uint8_t sorenson;
    uint8_t sorenson_version;
    uint8_t refused;        // s263d_refusal of the last VCODEC_ERR_UNSUPPORTED
    uint16_t mb_pos;        // macroblock position reached
    uint8_t mb_col, mb_row;
    s263d_ops ops;
};

// Picture sizes by source format 0..7 (0 where the format has none).
extern const uint16_t s263_tbl_sfmt_w[8];
extern const uint16_t s263_tbl_sfmt_h[8];

// What a picture header names that the decoder does not take (the
// positive results of s263d_vld_head_pic).
enum s263d_refusal {
    S263D_REFUSED_NONE = 0,
    S263D_REFUSED_PTYPE_FORMAT,
    S263D_REFUSED_SAC,
    S263D_REFUSED_PB,
    S263D_REFUSED_RPS,
    S263D_REFUSED_ISD,
    S263D_REFUSED_AIV,
    S263D_REFUSED_PICTURE_TYPE,
    S263D_REFUSED_RPR,
    S263D_REFUSED_RRU,
    S263D_REFUSED_CPM,
    S263D_REFUSED_SSS,
    S263D_REFUSED_SIZE_CHANGE,
    S263D_REFUSED_COUNT
};
int s263d_vld_head_pic(s263d_bits *b, s263d_pic_hdr *ph);
int s263d_vld_head_pic_sorrenson(s263d_bits *b, s263d_pic_hdr *ph, uint8_t *version);
int s263d_vld_head_gob(s263d_bits *b, s263d_gob_hdr *gh);
int s263d_vld_head_slice(s263d_bits *b, const s263d_pic_hdr *ph, int first, s263d_slice_hdr *sh);

// One macroblock at (h->mb_col, h->mb_row): syntax, prediction and
// reconstruction into the current frame; 0, or -1 on a syntax failure.
int s263d_decode_mb(s263d_ctx *h, s263d_work *w);
void s263d_aic_clear(int16_t *row, int16_t *left, int cols);

void s263d_deblock(s263d_ctx *h);
// The Annex J driver over a frame: mb_info bits 24-28 hold each
// macroblock's quantiser, 0 for a macroblock that was not coded (the
// H.263 encoder filters its reconstruction with the same driver).
void s263_deblock_frame(const frmbuf *f, int cols, int rows, const uint32_t *mb_info, bool mq);
void s263d_ec_frm(s263d_ctx *h);

#endif
