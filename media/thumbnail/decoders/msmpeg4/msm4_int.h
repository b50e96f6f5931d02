// Inside the MS-MPEG4 family thumbnail decoders (MS-MPEG4 version 3,
// WMV7): the intra macroblock layer they share, its code tables, and the
// handle both decoders use with their own choices filled in. The bit
// reader and the 8x8 sample kernels are the H.263 decoder's.
#ifndef MEDIATHUMB_MSM4_INT_H
#define MEDIATHUMB_MSM4_INT_H

#include <cstdint>

#include <mediathumb/sthmbc.h>
#include <mediathumb/swmv8td.h>

#include "../h263/s263td_int.h"

#define MSM4_API STHMBC_API

constexpr uint32_t SMP43TD_TAG = 0x34335444u; // "43TD"
constexpr uint32_t SWMV7TD_TAG = 0x574D5637u; // "WMV7"
constexpr uint32_t SWMV8TD_TAG = 0x57563844u; // "WV8D"

// Widest picture taken: macroblock counts stay within 8 bits.
constexpr int32_t MSM4_MAX_MB_DIM = 255;

// ---- Code tables ----

// One multi-level lookup: entries indexed by peeked bits. A leaf holds
// (len << 16 | value), a branch (1 << 31 | bits << 24 | offset); 0 is no
// code.
struct msm4_vlc {
    const uint32_t *entry;
    int32_t bits; // of the first level
};

// One coefficient code set: its codes' (last, run, level) by value, the
// escape's value, and the escape offsets derived from the codes.
struct msm4_coef_set {
    msm4_vlc vlc;
    int32_t count; // codes without the escape
    int32_t escape;
    const uint8_t *last;
    const uint8_t *run;
    const uint8_t *level;
    uint8_t max_level[2][64]; // by (last, run)
    uint8_t max_run[2][64];   // by (last, level)
};

// Sets in the order luma 0, luma 1, luma 2, chroma 0, chroma 1, chroma 2.
enum { MSM4_SET_LUMA = 0, MSM4_SET_CHROMA = 3 };
constexpr int32_t MSM4_DC_ESCAPE = 119;

// Built once, on first use; the tables never change afterwards.
struct msm4_tables {
    msm4_vlc pattern;    // value: coded pattern, block 0 in bit 5
    msm4_vlc dc[2][2];   // [set][0 luma, 1 chroma]; value: magnitude, 119 escape
    msm4_coef_set coef[6];
};
MSM4_API const msm4_tables *msm4_tables_get(void);

// The source lists, for the table test: code and length by value (the
// WMV8 decoder exports them under its names).
using msm4_code = swmv8td_code;
MSM4_API int32_t msm4_tbl_coef_codes(int32_t set, const msm4_code **codes); // count with the escape
MSM4_API const msm4_code *msm4_tbl_dc_codes(int32_t set, int32_t chroma);   // 120 codes
MSM4_API const msm4_code *msm4_tbl_pattern_codes(void);                     // 64 codes

// Builds a lookup for n codes (value = index) in pool, capacity entries:
// the entries used, or -1 when they do not fit.
MSM4_API int32_t msm4_vlc_build(uint32_t *pool, int32_t capacity, const msm4_code *codes, int32_t n, msm4_vlc *out);

// Decodes one code of v: the value, or -1 for a bit pattern with no code.
inline int32_t msm4_vlc_read(s263t_bits *b, const msm4_vlc &v)
{
    int32_t bits = v.bits;
    const uint32_t *t = v.entry;
    for (;;) {
        const uint32_t e = t[s263t_peek(b, bits)];
        if (!(e & 0x80000000u)) {
            const int32_t len = int32_t(e >> 16);
            if (!len) return -1;
            s263t_skip(b, len);
            return int32_t(e & 0xFFFF);
        }
        s263t_skip(b, bits);
        bits = int32_t((e >> 24) & 0x1F);
        t = v.entry + (e & 0xFFFFFF);
    }
}

// ---- Per-decoder choices ----

struct msm4_variant {
    uint8_t dc_tie_top;      // equal gradients: 1 predict from the top
    uint8_t slice_defaults;  // 1: neighbours above the slice read as defaults
    uint8_t esc3_lengths;    // 1: form-3 lengths sent once per picture
    uint8_t run_offset_plus; // added to the maximum run in escape form 2
    const uint8_t *scan[3];  // raster positions: no AC prediction, left, top
    const uint8_t *dc_scale[2]; // by quantiser: luma, chroma
};

MSM4_API extern const msm4_variant msm4_variant_mp43;
MSM4_API extern const msm4_variant msm4_variant_wmv7;
MSM4_API extern const msm4_variant msm4_variant_wmv8;

// ---- Handle ----

// Predictors of one 8x8 block, in the level domain.
struct msm4_pred {
    int16_t dc;
    int16_t row[7]; // first row, positions 1..7
    int16_t col[7]; // first column, positions 8, 16, .. 56
    uint8_t set;    // 1 once the block is decoded
    uint8_t pad;
};

struct alignas(32) msm4_mb {
    int16_t coef[24 * S263_COEF_PITCH]; // Y0 Y1 / Y2 Y3, then Cb | Cr
    uint8_t dc_only[6];
    uint16_t mb_index;
    uint8_t mb_col;
    uint8_t mb_row;
    uint8_t row_in_slice;
    uint8_t cbp;     // final pattern, block 0 in bit 5
    uint8_t type;    // 0 intra
    uint8_t ac_pred;
    uint8_t luma_set;   // 0..2 for this macroblock
    uint8_t chroma_set;
    uint8_t esc3_first; // the next form-3 escape carries the lengths
    uint8_t esc3_level_len;
    uint8_t esc3_run_len;
};

struct msm4_pic_hdr {
    uint8_t pic_type;
    uint8_t quant;
    uint8_t slice_code;
    uint8_t chroma_set;
    uint8_t luma_set;
    uint8_t dc_set;
    uint8_t per_mb_sets; // WMV7
    uint8_t rounding;    // WMV7
    uint32_t frame_rate; // WMV7: header; version 3: end-of-picture extension
    uint32_t bit_rate;
    uint8_t intra_code; // WMV8: the 7 bits after the picture type
    uint8_t x8;         // WMV8: the picture is coded in X8 mode
};

// WMV8 sequence header: the 4 configuration bytes in front of the frames.
struct msm4_seq_hdr {
    uint8_t have; // read
    uint8_t frame_rate;
    uint16_t bit_rate;
    uint8_t flag1;
    uint8_t loop_filter;
    uint8_t flag3;
    uint8_t x8_allowed;
    uint8_t flag5;
    uint8_t per_mb_allowed;
    uint8_t slice_count;
};

struct swmv8_x8;

struct msm4_ctx {
    uint32_t tag;
    msm4_ctx *self;
    const msm4_variant *var;
    msm4_mb *mb;
    msm4_pic_hdr hdr;
    msm4_seq_hdr seq; // WMV8
    int32_t width;
    int32_t height;
    s263t_bits bits;
    // Predictor store: one entry per block, with a border row and column
    // (luma (2 mbw + 1) x (2 mbh + 1), each chroma plane (mbw + 1) x (mbh + 1)).
    msm4_pred *pred_y;
    msm4_pred *pred_c[2];
    uint16_t *cbp_map; // (mbw + 1) x (mbh + 1), border row and column
    uint8_t *x8_hist;  // WMV8 X8 block-mode history: 2 bytes per luma block column
    swmv8_x8 *x8;      // WMV8: the X8 picture state with the current block's edge samples
    uint8_t *wmv7_col[2]; // WMV7: two bytes per macroblock column, allocated with the
                          // predictor store and cleared with it; the decoding never reads them
    sthmbc_frmbuf fb;
    uint32_t pic_count;
    uint8_t mb_cols;
    uint8_t mb_rows;
    uint16_t mb_count;
    uint8_t slice_height;
    uint8_t slice_first_row; // macroblock row where the current slice began
    uint8_t dc_scale[2];
    uint8_t rounding_toggle; // version 3 extension
    int32_t option;
};

// Status of one unit.
struct msm4_unit_status {
    int32_t complete;
    int32_t width;
    int32_t height;
    int32_t consumed;
    int32_t pic_count;
    int32_t zero;
    int32_t pic_type;
};

// ---- Shared steps ----

// One AC level dequantised with quantiser q: sign(l) (2 q |l| + (q odd ? q
// : q - 1)) in 16 bits; zero stays zero.
inline int16_t msm4_dequant(int16_t l, int32_t q)
{
    if (!l) return 0;
    const int32_t a = 2 * q * (l < 0 ? -l : l) + ((q & 1) ? q : q - 1);
    return int16_t(l < 0 ? -a : a);
}

// Default DC predictor for a scaler s.
inline int16_t msm4_dc_default(int32_t s) { return int16_t((s / 2 + 1024) / s); }

// DC direction from the left (l), top-left (d) and upper (u) levels:
// true predicts from the top.
MSM4_API bool msm4_dc_pred_top(int32_t l, int32_t d, int32_t u, int32_t tie_top);
// Reads one macroblock of an intra picture (header, DC and AC codes, DC
// and AC prediction) into mb->coef, dequantised, with its DC-only flags:
// 0, or -1 when the macroblock fails.
MSM4_API int32_t msm4_vld_mb(msm4_ctx *h, msm4_mb *mb);
// Dequantises the six blocks' AC levels in mb->coef with quantiser q (the
// macroblock reader does this itself; kept as the decoders' step).
MSM4_API void msm4_dq_mb(msm4_mb *mb, int32_t q);
// Inverse transform and clamping into the frame buffer.
MSM4_API void msm4_recon_mb(msm4_ctx *h, msm4_mb *mb);
// Clears the coded-block map and the predictor store for a new picture.
MSM4_API void msm4_acdc_default_frm(msm4_ctx *h);
// One picture's macroblock loop: 0, or -1 when a macroblock failed.
MSM4_API int32_t msm4_dec_frm(msm4_ctx *h);

// Handle life and the decode call of both decoders; unit() decodes one
// unit into the frame buffer (0, -103 or -105).
using msm4_unit_fn = int32_t (*)(msm4_ctx *h, const uint8_t *unit, int32_t len, msm4_unit_status *st);
MSM4_API void *msm4_create(uint32_t tag, const msm4_variant *var, int32_t option, int32_t *err);
// As msm4_create for a decoder whose input framing is option `want`.
MSM4_API void *msm4_create_opt(uint32_t tag, const msm4_variant *var, int32_t want, int32_t option,
                               int32_t *err);
MSM4_API int32_t msm4_decode(void *handle, uint32_t tag, msm4_unit_fn unit, const sthmb_bitb *in,
                             sthmbc_opt *opt, simgp_img *out, sthmbc_info *info);
// As msm4_decode with cfg_len configuration bytes after width and height
// (WMV8: 4), handed to unit() as the first unit; a failing configuration
// gives -105.
MSM4_API int32_t msm4_decode_cfg(void *handle, uint32_t tag, msm4_unit_fn unit, int32_t cfg_len,
                                 const sthmb_bitb *in, sthmbc_opt *opt, simgp_img *out, sthmbc_info *info);
MSM4_API void msm4_delete(void *handle, uint32_t tag);
MSM4_API msm4_ctx *msm4_handle_of(void *handle, uint32_t tag);

#endif
