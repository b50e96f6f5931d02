// Inside the H.263 thumbnail decoder: the handle, the macroblock work
// record, the bit reader and the calls between the stages. The
// macroblock layer takes only the handle and the work record, so the
// RealVideo 1.0/2.0 decoder can drive it with a handle of this shape.
#ifndef MEDIATHUMB_S263TD_INT_H
#define MEDIATHUMB_S263TD_INT_H

#include <cstdint>

#include <mediathumb/s263td.h>

#include "s263t_dsp.h"

#define S263_API STHMBC_API

constexpr uint32_t S263TD_TAG = 0x36335444u; // "63TD"

// Picture flags word.
enum : uint32_t {
    S263_F_MV_OUTSIDE = 0x0001,
    S263_F_MV_EXT = 0x0002,
    S263_F_UMV = 0x0004,
    S263_F_MV4 = 0x0008,
    S263_F_OBMC = 0x0010,
    S263_F_AIC = 0x0020,
    S263_F_DF = 0x0040,
    S263_F_SS = 0x0080,
    S263_F_MQ = 0x0100,
    S263_F_GOB_SEEN = 0x0200,
};

// Macroblock information word.
enum : uint32_t {
    S263_MBI_SEG = 0x000000FFu,
    S263_MBI_INTRA = 1u << 15,
    S263_MBI_QP_SHIFT = 24,
    S263_MBI_QP = 0x1Fu << 24,
    S263_MBI_DECODED = 1u << 30,
};

// Bounded bit reader over one unit, most significant bit first. Reads
// past the end give zero bits; `pos` counts bytes loaded, including the
// zeros given past the end, so the position stays exact.
struct s263t_bits {
    const uint8_t *buf;
    int32_t size;
    int32_t pos;
    uint32_t cache; // next bits from bit 31 down
    int32_t nbits;  // valid bits in cache
};

inline void s263t_bits_init(s263t_bits *b, const uint8_t *buf, int32_t size)
{
    b->buf = buf;
    b->size = size;
    b->pos = 0;
    b->cache = 0;
    b->nbits = 0;
}

// Two bytes at a time keeps at least 17 bits in the cache.
inline void s263t_bits_fill(s263t_bits *b)
{
    while (b->nbits <= 16) {
        uint32_t v = 0;
        if (b->pos + 1 < b->size) {
            v = uint32_t(b->buf[b->pos]) << 8 | b->buf[b->pos + 1];
        } else if (b->pos < b->size) {
            v = uint32_t(b->buf[b->pos]) << 8;
        }
        if (b->pos < INT32_MAX - 2) b->pos += 2;
        b->cache |= v << (16 - b->nbits);
        b->nbits += 16;
    }
}

// n from 1 to 16.
inline uint32_t s263t_peek(s263t_bits *b, int n)
{
    s263t_bits_fill(b);
    return b->cache >> (32 - n);
}

inline void s263t_skip(s263t_bits *b, int n)
{
    while (n > 16) {
        s263t_bits_fill(b);
        b->cache <<= 16;
        b->nbits -= 16;
        n -= 16;
    }
    s263t_bits_fill(b);
    b->cache <<= n;
    b->nbits -= n;
}

inline uint32_t s263t_read(s263t_bits *b, int n)
{
    const uint32_t v = s263t_peek(b, n);
    b->cache <<= n;
    b->nbits -= n;
    return v;
}

// n up to 24.
inline uint32_t s263t_read_long(s263t_bits *b, int n)
{
    if (n <= 16) return s263t_read(b, n);
    const uint32_t hi = s263t_read(b, n - 16);
    return hi << 16 | s263t_read(b, 16);
}

inline int64_t s263t_bit_pos(const s263t_bits *b) { return int64_t(b->pos) * 8 - b->nbits; }
inline int64_t s263t_bits_left(const s263t_bits *b) { return int64_t(b->size) * 8 - s263t_bit_pos(b); }

inline void s263t_align(s263t_bits *b)
{
    const int n = b->nbits & 7;
    b->cache <<= n;
    b->nbits -= n;
}

// 1 when nothing but zero stuffing of less than a byte is left.
inline bool s263t_used_up(const s263t_bits *b)
{
    const int64_t left = s263t_bits_left(b);
    if (left <= 0) return true;
    if (left >= 8) return false;
    return (b->cache >> (32 - left)) == 0;
}

struct s263td_pic_hdr {
    uint8_t mb_cols;
    uint8_t mb_rows;
    uint8_t pic_type;   // 0 intra, 1 inter (Sorenson 0, 1, 2)
    uint8_t src_fmt;
    uint8_t extended;   // 1 when PLUSPTYPE was used
    uint8_t pquant;
    uint8_t rounding;
    uint8_t custom_clock;
    uint8_t temporal_ref;
    uint32_t flags;
    uint16_t width;
    uint16_t height;
};

struct s263td_slice_hdr {
    int32_t mba;
    int32_t gfid;
    int32_t squant;
};

struct s263td_gob_hdr {
    int32_t gfid;
    int32_t gquant;
};

// Status of one unit for s263td_bs's caller.
struct s263td_unit_status {
    int32_t complete;
    int32_t width;
    int32_t height;
    int32_t consumed;
    int32_t zero;
    int32_t start_code; // 31 after an end-of-sequence code, else 0
    int32_t pic_type;
};

// Coefficient area: 16x16 luma (Y0 Y1 / Y2 Y3), then 8 rows holding Cb
// in columns 0-7 and Cr in columns 8-15, row pitch 16.
constexpr int S263_COEF_PITCH = 16;

struct alignas(32) s263td_mb {
    int16_t coef[24 * S263_COEF_PITCH];
    int16_t level[6][64];
    uint8_t scan_idx[6][64];
    int32_t count[6];
    uint8_t dc_only[6];
    uint16_t mb_index;
    uint8_t mb_col;
    uint8_t mb_row;
    uint8_t cbp;
    uint8_t qp;
    uint8_t type; // 0 INTER .. 5 INTER4V+Q, 255 skipped
    uint8_t nbr;       // 1 above, 2 left available
    uint8_t intra_nbr; // 1 above, 2 left available and intra
};

struct s263td_ctx {
    uint32_t tag;
    s263td_ctx *self;
    int32_t option;
    s263td_mb *mb;
    s263t_bits bits;
    s263td_pic_hdr hdr;
    int32_t have_size; // hdr holds a picture size
    s263td_slice_hdr slice;
    s263td_gob_hdr gob;
    int32_t alloc_cols;
    int32_t alloc_rows;
    int32_t mb_count;
    int32_t mb_remaining;
    int32_t qp;
    uint32_t flags;
    int32_t pic_type;
    int32_t scan_mode;
    uint16_t seg_counter;
    int32_t sorenson;
    uint32_t *mb_info;
    int16_t *aic_row;  // 32 values a column
    int16_t *aic_left; // 32 values
    sthmbc_frmbuf fb;
    int32_t mb_index;
    int32_t mb_col;
    int32_t mb_row;
};

extern "C" {

// Tables.
S263_API extern const int16_t s263t_tbl_sfmt_w[8];
S263_API extern const int16_t s263t_tbl_sfmt_h[8];
S263_API extern const int16_t s263t_tbl_max_mba[8];
S263_API extern const int8_t s263t_tbl_dquant[4];
S263_API extern const int8_t s263t_tbl_mq_dquant[2][32];
S263_API extern const uint8_t s263t_tbl_mq_qp_chroma[32];
S263_API extern const uint8_t s263t_tbl_scan_zig[64];
S263_API extern const uint8_t s263t_tbl_scan_hor[64];
S263_API extern const uint8_t s263t_tbl_scan_ver[64];
S263_API extern const uint8_t *const s263td_tbl_iscan[4];
S263_API extern const uint8_t s263t_tbl_df_st[32];
S263_API extern const uint16_t s263t_tbl_blk_off_pel[6];

// Headers and units.
S263_API int32_t s263td_bs(s263td_ctx *h, const uint8_t *unit, int32_t len, s263td_unit_status *st);
S263_API int32_t s263td_vld_head_pic(s263t_bits *b, s263td_pic_hdr *hdr, int32_t *have_size);
S263_API int32_t s263td_vld_head_pic_sorrenson(s263t_bits *b, s263td_pic_hdr *hdr, int32_t *have_size);
S263_API int32_t s263td_vld_head_gob(s263t_bits *b, s263td_gob_hdr *gob);
S263_API int32_t s263td_vld_head_slice(s263t_bits *b, const s263td_pic_hdr *hdr, int32_t first,
                                       s263td_slice_hdr *slice);

// Macroblock layer.
S263_API int32_t s263td_vld_mb(s263td_ctx *h, s263td_mb *mb);
S263_API void s263td_aic_clear(int16_t *row, int16_t *left, int32_t cols);
S263_API void s263td_aic_default(int16_t *row_col, int16_t *left);
S263_API void s263td_aic(int16_t *coef, int16_t *row_col, int16_t *left, int32_t mode, int32_t flags);
S263_API void s263td_aic_pred(int16_t *blk, int16_t *above, int16_t *left, int32_t mode, int32_t flags);
S263_API void s263td_recon(s263td_ctx *h, s263td_mb *mb);
S263_API void s263td_loop_filter(s263td_ctx *h);

// Sample kernels over the work record's coefficient area (pitch 16),
// through the table of s263t_dsp_best.
S263_API void s263t_idct_mb(int16_t *coef, const uint8_t *dc_only);
S263_API void s263t_idct_blk_in_mb(int16_t *blk);
S263_API void s263t_idct_mset_blk_in_mb(int16_t *blk, int16_t value);
S263_API void s263t_recon_mb_cpy16x16_coef(uint8_t *dst, int32_t stride, const int16_t *coef);
S263_API void s263t_recon_mb_cpy8x8_coef(uint8_t *dst, int32_t stride, const int16_t *coef);
// The horizontal (vertical) edges of one macroblock plane at p: its top
// (left) edge with strength s_edge and, for luma, the internal edge with
// s_internal; a strength of 0 leaves that edge alone.
S263_API void s263t_filt_hor(uint8_t *p, int32_t s_edge, int32_t s_internal, int32_t stride, int32_t luma);
S263_API void s263t_filt_ver(uint8_t *p, int32_t s_edge, int32_t s_internal, int32_t stride, int32_t luma);

} // extern "C"

#endif
