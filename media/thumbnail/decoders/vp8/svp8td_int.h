// Inside the VP8 thumbnail decoder: the handle, the macroblock work
// record, the boolean decoder and the stages' entry points.
#ifndef MEDIATHUMB_SVP8TD_INT_H
#define MEDIATHUMB_SVP8TD_INT_H

#include <stddef.h>
#include <stdint.h>

#include <mediathumb/sthmbc.h>
#include <mediathumb/svp8t.h>
#include <mediathumb/svp8td.h>

#include "svp8t_dsp.h"

#define SVP8TD_TAG 0x50385444u /* "P8TD" */

// Luma and chroma borders of the frame buffer.
#define SVP8TD_BORDER_Y 32
#define SVP8TD_BORDER_C 16

// Largest picture: 65536 macroblocks (4096 x 4096), sides of 14 bits.
#define SVP8TD_MAX_MBS 65536

enum { SVP8_DC_PRED, SVP8_V_PRED, SVP8_H_PRED, SVP8_TM_PRED, SVP8_B_PRED };
enum {
    SVP8_B_DC_PRED, SVP8_B_TM_PRED, SVP8_B_VE_PRED, SVP8_B_HE_PRED, SVP8_B_LD_PRED,
    SVP8_B_RD_PRED, SVP8_B_VR_PRED, SVP8_B_VL_PRED, SVP8_B_HD_PRED, SVP8_B_HU_PRED
};

// Boolean decoder over one partition (RFC 6386 section 7). Bytes past
// end read as zero bits.
struct svp8td_bd {
    const uint8_t *next;
    const uint8_t *end;
    const uint8_t *start;
    uint32_t value; // window, most significant bit first
    int32_t count;  // bits in the window below its top byte
    uint32_t range;
};

struct svp8td_mode {
    uint8_t ymode;
    uint8_t uvmode;
    uint8_t skip;
    uint8_t inner;   // inner edges get the loop filter
    uint8_t segment;
    uint8_t bmodes[16];
};

struct svp8td_mbrec {
    alignas(16) int16_t coef[25][16]; // 16 luma, 4 Cb, 4 Cr, Y2
    uint8_t eob[25];
    int32_t offs_y[16];  // sub-block sample offsets inside the macroblock
    int32_t offs_c[4];
    int32_t index, row, col;
    int32_t has_above, has_left;
    int32_t qindex;
};

struct svp8td_frmstat {
    int32_t picture;
    int32_t width;
    int32_t height;
    int32_t inter;
};

struct svp8td_ctx {
    uint32_t tag;
    svp8td_ctx *self;

    svp8td_bd bd;        // first partition
    svp8td_bd part[8];   // token partitions
    int32_t nparts;

    // frame header
    int32_t inter;       // 1 for an inter frame
    int32_t version;
    int32_t show;
    int32_t width, height;
    int32_t hscale, vscale;
    int32_t color_space, clamping;
    int32_t seg_enabled, seg_map_update, seg_data_update, seg_abs;
    int32_t filter_type, filter_level, sharpness;
    int32_t lf_delta_enabled, lf_delta_update;
    int32_t refresh_entropy;
    int32_t skip_enabled, skip_prob;
    int32_t refresh_golden, refresh_alt, copy_golden, copy_alt, sign_golden, sign_alt, refresh_last;
    int32_t qindex;
    int32_t q_delta[5]; // Y1 DC, Y2 DC, Y2 AC, chroma DC, chroma AC

    // probabilities
    uint8_t coef_probs[4][8][3][11];
    uint8_t coef_saved[4][8][3][11];
    uint8_t kf_ymode_probs[4];
    uint8_t kf_uvmode_probs[3];
    uint8_t seg_probs[3];
    int8_t seg_quant[4];
    int8_t seg_lf[4];
    int8_t ref_lf_delta[4];
    int8_t mode_lf_delta[4];

    // dequantisation factors per index: position 0 the DC factor, 1-15 AC
    alignas(16) int16_t dq_y[128][16];
    alignas(16) int16_t dq_y2[128][16];
    alignas(16) int16_t dq_c[128][16];

    // loop-filter rows per level, each value repeated 16 times
    alignas(16) uint8_t lf_interior[64][16];
    alignas(16) uint8_t lf_sub_edge[64][16];  // 2 x level + interior
    alignas(16) uint8_t lf_mb_edge[64][16];   // 2 x (level + 2) + interior
    alignas(16) uint8_t lf_hev[64][16];

    // geometry of the set-up frame memory
    int32_t mem_width, mem_height;
    int32_t mb_cols, mb_rows, mb_count;

    sthmbc_frmbuf fb;         // bordered; origin at the picture
    svp8td_mode *modes;       // (cols + 1) per row, one border row above
    uint8_t *above_ctx;       // 9 per column
    uint8_t left_ctx[9];
    svp8td_mbrec *mb;

    const svp8t_dsp *dsp;
    int32_t initialised;
    int32_t option;
};

// tables: <mediathumb/svp8t.h>

// boolean decoder
void svp8td_bd_init(svp8td_bd *bd, const uint8_t *data, size_t size);
void svp8td_bool_decoder_fill(svp8td_bd *bd);

static inline int svp8td_decode_bool(svp8td_bd *bd, int prob)
{
    if (bd->count < 0) svp8td_bool_decoder_fill(bd);
    const uint32_t split = 1 + (((bd->range - 1) * uint32_t(prob)) >> 8);
    const uint32_t big = split << 24;
    int bit;
    if (bd->value >= big) {
        bd->range -= split;
        bd->value -= big;
        bit = 1;
    } else {
        bd->range = split;
        bit = 0;
    }
    const int shift = svp8t_bitreader_norm[bd->range]; // range back to 128 or more
    bd->range <<= shift;
    bd->value <<= shift;
    bd->count -= shift;
    return bit;
}

static inline uint32_t svp8td_decode_value(svp8td_bd *bd, int n)
{
    uint32_t v = 0;
    while (n-- > 0) v = (v << 1) | uint32_t(svp8td_decode_bool(bd, 128));
    return v;
}

// Optional signed value: flag, n-bit magnitude, sign; 0 when absent.
static inline int32_t svp8td_decode_opt_signed(svp8td_bd *bd, int n)
{
    if (!svp8td_decode_bool(bd, 128)) return 0;
    const int32_t v = int32_t(svp8td_decode_value(bd, n));
    return svp8td_decode_bool(bd, 128) ? -v : v;
}

int svp8td_treed_read(svp8td_bd *bd, const int8_t *tree, const uint8_t *probs);

// stages
int32_t svp8td_setup_token_decoder(svp8td_ctx *c, const uint8_t *data, size_t size);
void svp8td_kfread_modes(svp8td_ctx *c, svp8td_mode *m, const svp8td_mode *above, const svp8td_mode *left);
int32_t svp8td_dec_frm(svp8td_ctx *c, svp8td_mbrec *r);
void svp8td_set_dequant(svp8td_ctx *c);
void svp8td_init_loop_filt(svp8td_ctx *c);
void svp8td_loop_filt_frame(svp8td_ctx *c, int32_t level);
int32_t svp8td_bs(svp8td_ctx *c, const uint8_t *frame, int32_t size, simgp_img *out, svp8td_frmstat *st);

#endif
