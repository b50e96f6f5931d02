// The kernel table, and the exported kernel names of every codec module
// over it. An alias is the same function as its canonical kernel.
#include <string.h>

#include <vidcodec/s263.h>
#include <vidcodec/smp4v.h>
#include <vidcodec/vcodec_shared_kernels.h>

#include "vdsp.h"


// Builds the kernel table and routes the exported codec functions through it. One macro expands to
// a full table for the portable or the NEON namespace; default_table() combines these at compile
// time and kDefault holds the result. Exported wrappers forward to a kDefault entry, a few of them
// looping over the six blocks of a macroblock, and names with the same signature and behaviour are
// symbol aliases of one wrapper. vdsp_init fills a table owned by the caller and leaves kDefault
// alone. The initialiser is positional: it must follow the member order of struct table, and
// swapped neighbours of equal type would still compile.
#define VDSP_TABLE_OF(ns)                                                                                  \
    {                                                                                                      \
        ns::edge_ver_l, ns::edge_ver_c, ns::edge_hor_l, ns::edge_hor_c, ns::recon_cpy16x16_coef,           \
            ns::recon_cpy8x8_coef, ns::recon_cpy8x8_pred, ns::recon_add8x8, ns::copy16x16, ns::copy8x8,    \
            ns::diff16x16, ns::diff8x8, ns::dq_mb, ns::idct,                                               \
            {ns::hpel8_00, ns::hpel8_01, ns::hpel8_10, ns::hpel8_11},                                      \
            {ns::hpel16_00, ns::hpel16_01, ns::hpel16_10, ns::hpel16_11},                                  \
            {ns::qpel8_hor, ns::qpel8_hor_avg_l, ns::qpel8_hor_avg_r, ns::qpel8_ver, ns::qpel8_ver_avg_l,  \
             ns::qpel8_ver_avg_r},                                                                         \
            {ns::qpel16_hor, ns::qpel16_hor_avg_l, ns::qpel16_hor_avg_r, ns::qpel16_ver,                   \
             ns::qpel16_ver_avg_l, ns::qpel16_ver_avg_r},                                                  \
            ns::filt_hor, ns::filt_ver, ns::fdct, ns::q_mb, ns::sad16x16, ns::sad8x8, ns::pred_avg         \
    }

namespace vdsp {

namespace {

#if defined(__ARM_NEON) || defined(__ARM_NEON__)
constexpr table default_table() { return VDSP_TABLE_OF(neon); }
#else
// NEON is emulated here: take the emulated kernel where it maps onto the
// host's vector unit and beats the portable code (bench/vidkernels), the
// portable one elsewhere. Both give the same bytes.
constexpr table default_table()
{
    // Start from the complete portable table so that whatever is not overridden below stays
    // portable: the four edge kernels, idct, filt_ver, fdct, q_mb and the two SADs.
    table t = VDSP_TABLE_OF(c);
    t.recon_cpy16x16_coef = neon::recon_cpy16x16_coef;
    t.recon_cpy8x8_coef = neon::recon_cpy8x8_coef;
    t.recon_cpy8x8_pred = neon::recon_cpy8x8_pred;
    t.recon_add8x8 = neon::recon_add8x8;
    t.copy16x16 = neon::copy16x16;
    t.copy8x8 = neon::copy8x8;
    t.diff16x16 = neon::diff16x16;
    t.diff8x8 = neon::diff8x8;
    t.dq_mb = neon::dq_mb;
    // A whole NEON table is built just to copy its arrays by index; this keeps the element order
    // in one place, the macro.
    const table n = VDSP_TABLE_OF(neon);
    for (int i = 0; i < 4; i++)
        t.hpel8[i] = n.hpel8[i], t.hpel16[i] = n.hpel16[i];
    for (int i = 0; i < QPEL_COUNT; i++)
        t.qpel8[i] = n.qpel8[i], t.qpel16[i] = n.qpel16[i];
    t.filt_hor = neon::filt_hor;
    t.pred_avg = neon::pred_avg;
    return t;
}
#endif

// constinit forces the table to be built at compile time, so the exported kernels work even when
// called from another unit's static initialiser, and no call pays for a first-use check.
constinit const table kDefault = default_table();

}  // namespace

void fill_portable(table *t) { *t = VDSP_TABLE_OF(c); }
void fill_neon(table *t) { *t = VDSP_TABLE_OF(neon); }

// The order matters: fill_neon assigns the whole table, so it has to come after the portable fill.
// Flag bits other than VDSP_NEON are ignored.
void vdsp_init(table *t, int flags)
{
    fill_portable(t);
    if (flags & VDSP_NEON)
        fill_neon(t);
}

// The reference is to a constant with static lifetime, so callers may keep it for as long as they
// like.
const table &vdsp_default() { return kDefault; }

// Splits the position into whole samples and a quarter fraction, then runs no filter, one filter
// or two. A source block of n + 1 samples is read in each direction that is filtered, and n in a
// direction that is not.
void qpel_pred(const table &t, int n, const uint8_t *ref, int x, int y, int rc, int ref_stride, int dst_stride,
               uint8_t *dst)
{
    // Maps a fraction of 1 to 3 to a filter: 2 is the plain half-sample filter, 1 averages that
    // with the nearer sample on the left (or above), 3 with the one on the right (or below). Entry
    // 0 is a placeholder that the branches below never index.
    static constexpr int kHor[4] = {-1, QPEL_HOR_AVG_L, QPEL_HOR, QPEL_HOR_AVG_R};
    static constexpr int kVer[4] = {-1, QPEL_VER_AVG_L, QPEL_VER, QPEL_VER_AVG_R};
    const qpel_fn *f = n == 8 ? t.qpel8 : t.qpel16;
    const int dx = x & 3, dy = y & 3;
    // The arithmetic shift rounds down and pairs with & 3, so negative positions work: x = -3
    // gives whole sample -1 and fraction 1, that is -1 + 1/4 = -3/4.
    const uint8_t *s = ref + (x >> 2) + (ptrdiff_t)(y >> 2) * ref_stride;
    if (!dx && !dy) {
        // Whole-sample position: rows are copied unchanged and rc plays no part.
        for (int r = 0; r < n; r++)
            memcpy(dst + (ptrdiff_t)r * dst_stride, s + (ptrdiff_t)r * ref_stride, (size_t)n);
    } else if (!dy) {
        f[kHor[dx]](dst, s, dst_stride, ref_stride, n, rc);
    } else if (!dx) {
        f[kVer[dy]](dst, s, dst_stride, ref_stride, n, rc);
    } else {
        // The vertical pass filters the horizontally filtered rows.
        uint8_t tmp[17 * 16];
        // One extra row is produced because the vertical filter reads n + 1 rows. For n = 16 that
        // is 17 rows of 16 bytes, exactly the size of tmp; for n = 8 it is 9 rows of 8. Rows in
        // tmp are packed n bytes apart.
        f[kHor[dx]](tmp, s, n, ref_stride, n + 1, rc);
        f[kVer[dy]](dst, tmp, dst_stride, n, n, rc);
    }
}

}  // namespace vdsp

using vdsp::kDefault;

// Offsets, in int16 elements, of the six blocks in a macroblock stored 16 elements per row: block
// 2 starts 8 rows down, 8 * 16 = 128. The two chroma blocks sit side by side below the 256 luma
// values, at 256 and 264, so the whole buffer is 384 elements.
const int32_t s263_tbl_blk_off_pel[6] = {0, 8, 128, 136, 256, 264};
const int32_t smp4v_tbl_blk_off_pel[6] = {0, 8, 128, 136, 256, 264};
// Deblocking strength by quantiser, 0 to 31. The NEON filter has its own copy, kStrength, and the
// two must hold the same values.
const uint8_t s263_tbl_df_st[32] = {0, 1, 1, 2, 2, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 7,
                                    7, 8, 8, 8, 9, 9, 9, 10, 10, 10, 11, 11, 11, 12, 12, 12};
// Indexed 0 to 31: equal to the index up to 6, then rising more slowly until it stays at 15 from
// 27 on.
const uint8_t s263_tbl_mq_qp_chroma[32] = {0, 1, 2, 3, 4, 5, 6, 6, 7, 8, 9, 9, 10, 10, 11, 11,
                                           12, 12, 12, 13, 13, 13, 14, 14, 14, 14, 14, 15, 15, 15, 15, 15};
// Default prediction values: the DC entry first, then seven zero AC entries. The table is 16
// bytes, which bounds the copies taken from it in smp4ve_acdc_mb_default.
const int16_t smp4v_tbl_acdc_default[8] = {1024, 0, 0, 0, 0, 0, 0, 0};

// The attribute takes a symbol name as a string, so the canonical function must be defined in this
// same unit and have an unmangled name. An alias shares the code and address of its target, so its
// parameter list must match exactly.
#define ALIAS(canonical) __attribute__((alias(#canonical)))

// ---- border expansion ----

void s263_expand_frm_edge_ver_l(const uint8_t *src, uint8_t *dst, int rows, int stride) { kDefault.edge_ver_l(src, dst, rows, stride); }
void s263_expand_frm_edge_ver_c(const uint8_t *src, uint8_t *dst, int rows, int stride) { kDefault.edge_ver_c(src, dst, rows, stride); }
void s263_expand_frm_edge_hor_l(const uint8_t *src_row, uint8_t *dst, int width, int rows) { kDefault.edge_hor_l(src_row, dst, width, rows); }
void s263_expand_frm_edge_hor_c(const uint8_t *src_row, uint8_t *dst, int width, int rows) { kDefault.edge_hor_c(src_row, dst, width, rows); }
void s264_expand_pic_edge_ver_l(const uint8_t *, uint8_t *, int, int) ALIAS(s263_expand_frm_edge_ver_l);
void s264_expand_pic_edge_ver_c(const uint8_t *, uint8_t *, int, int) ALIAS(s263_expand_frm_edge_ver_c);
void s264_expand_pic_edge_hor_l(const uint8_t *, uint8_t *, int, int) ALIAS(s263_expand_frm_edge_hor_l);
void s264_expand_pic_edge_hor_c(const uint8_t *, uint8_t *, int, int) ALIAS(s263_expand_frm_edge_hor_c);
void svp8_expand_frm_edge_ver_l(const uint8_t *, uint8_t *, int, int) ALIAS(s263_expand_frm_edge_ver_l);
void svp8_expand_frm_edge_ver_c(const uint8_t *, uint8_t *, int, int) ALIAS(s263_expand_frm_edge_ver_c);
void svp8_expand_frm_edge_hor_l(const uint8_t *, uint8_t *, int, int) ALIAS(s263_expand_frm_edge_hor_l);
void svp8_expand_frm_edge_hor_c(const uint8_t *, uint8_t *, int, int) ALIAS(s263_expand_frm_edge_hor_c);
// The two vertical MPEG-4 variants take one more int, which is ignored. The differing signature is
// why they are wrappers and not aliases like the horizontal pair below.
void smp4v_expand_frm_edge_ver_l(const uint8_t *src, uint8_t *dst, int rows, int stride, int) { kDefault.edge_ver_l(src, dst, rows, stride); }
void smp4v_expand_frm_edge_ver_c(const uint8_t *src, uint8_t *dst, int rows, int stride, int) { kDefault.edge_ver_c(src, dst, rows, stride); }
void smp4v_expand_frm_edge_hor_l(const uint8_t *, uint8_t *, int, int) ALIAS(s263_expand_frm_edge_hor_l);
void smp4v_expand_frm_edge_hor_c(const uint8_t *, uint8_t *, int, int) ALIAS(s263_expand_frm_edge_hor_c);

// ---- reconstruction stores and encoder block movers ----

void s263_recon_mb_cpy16x16_coef(const int16_t *coef, int stride, uint8_t *pic) { kDefault.recon_cpy16x16_coef(coef, stride, pic); }
void s263_recon_mb_cpy8x8_coef(const int16_t *blk, int stride, uint8_t *pic) { kDefault.recon_cpy8x8_coef(blk, stride, pic); }
void s263_recon_mb_cpy8x8_pred(const uint8_t *pred, int stride, uint8_t *pic) { kDefault.recon_cpy8x8_pred(pred, stride, pic); }
// The residual and the prediction both use rows of 16 elements; stride applies to pic only.
void s263_recon_mb_add8x8(const int16_t *res, const uint8_t *pred, int stride, uint8_t *pic) { kDefault.recon_add8x8(res, pred, stride, pic); }
void smp4v_recon_mb_cpy16x16_coef(const int16_t *, int, uint8_t *) ALIAS(s263_recon_mb_cpy16x16_coef);
void smp4v_recon_mb_cpy8x8_coef(const int16_t *, int, uint8_t *) ALIAS(s263_recon_mb_cpy8x8_coef);
void smp4v_recon_mb_cpy8x8_pred(const uint8_t *, int, uint8_t *) ALIAS(s263_recon_mb_cpy8x8_pred);
void smp4v_recon_mb_add8x8(const int16_t *, const uint8_t *, int, uint8_t *) ALIAS(s263_recon_mb_add8x8);
void s263e_copy16x16(int16_t *coef, const uint8_t *src, int stride) { kDefault.copy16x16(coef, src, stride); }
void s263e_copy8x8(int16_t *blk, const uint8_t *src, int stride) { kDefault.copy8x8(blk, src, stride); }
void s263e_diff16x16(int16_t *coef, const uint8_t *cur, const uint8_t *pred, int stride) { kDefault.diff16x16(coef, cur, pred, stride); }
void s263e_diff8x8(int16_t *blk, const uint8_t *cur, const uint8_t *pred, int stride) { kDefault.diff8x8(blk, cur, pred, stride); }

// ---- dequantisation and inverse transform ----

// The chroma table of the mode word's bit 0 is used by no caller; the
// mode word is not read.
void s263_dq_mb(int16_t *coef, int qp, const void *, int intra, int) { kDefault.dq_mb(coef, qp, intra, 0); }
// Passes keep_dc = 1, so an intra macroblock gets its six DC values back unchanged, whereas the
// H.263 entry above passes 0 and gets them multiplied by 8.
void smp4v_dq_mb_h263(int16_t *coef, int qp, int intra) { kDefault.dq_mb(coef, qp, intra, 1); }
void s263_idct_blk_in_mb(int16_t *blk) { kDefault.idct(blk); }
void smp4v_idct_blk_in_mb(int16_t *) ALIAS(s263_idct_blk_in_mb);

void s263_idct_mset_blk_in_mb(int16_t *blk, int value)
{
    // Rows are 16 elements apart, so the block beside this one in the macroblock is not touched.
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++)
            blk[r * 16 + c] = (int16_t)value;
}

// Inverse-transforms a macroblock in place, choosing per block between skipping, a flat fill and
// the full transform. dc_only may be null, in which case each block that is not skipped gets the
// full transform.
void s263_idct_mb(int16_t *coef, int intra, int cbp, const uint8_t *dc_only)
{
    for (int b = 0; b < 6; b++) {
        // Block 0 is the highest of the six pattern bits: with cbp = 0x20 an inter macroblock
        // transforms the first luma block alone. This is the bit order s263e_q_mb returns. Intra
        // ignores the pattern, since a block without AC levels still carries a DC.
        if (!intra && !(cbp & (1 << (5 - b))))
            continue;
        int16_t *blk = coef + s263_tbl_blk_off_pel[b];
        // With DC alone the transform is flat, and this formula gives its value directly: DC 100
        // gives (800 + 32) >> 6 = 13, the same as the full transform.
        if (dc_only && dc_only[b])
            s263_idct_mset_blk_in_mb(blk, (blk[0] * 8 + 32) >> 6);
        else
            kDefault.idct(blk);
    }
}

// ---- motion compensation ----

void s263_mc_hpel8x8_00(const uint8_t *r, int x, int y, int rc, int rs, int ds, uint8_t *d) { kDefault.hpel8[0](r, x, y, rc, rs, ds, d); }
// The first digit of the suffix selects a horizontal half-sample step and the second a vertical
// one, so 01 averages with the row below.
void s263_mc_hpel8x8_01(const uint8_t *r, int x, int y, int rc, int rs, int ds, uint8_t *d) { kDefault.hpel8[1](r, x, y, rc, rs, ds, d); }
void s263_mc_hpel8x8_10(const uint8_t *r, int x, int y, int rc, int rs, int ds, uint8_t *d) { kDefault.hpel8[2](r, x, y, rc, rs, ds, d); }
void s263_mc_hpel8x8_11(const uint8_t *r, int x, int y, int rc, int rs, int ds, uint8_t *d) { kDefault.hpel8[3](r, x, y, rc, rs, ds, d); }
void s263_mc_hpel16x16_00(const uint8_t *r, int x, int y, int rc, int rs, int ds, uint8_t *d) { kDefault.hpel16[0](r, x, y, rc, rs, ds, d); }
void s263_mc_hpel16x16_01(const uint8_t *r, int x, int y, int rc, int rs, int ds, uint8_t *d) { kDefault.hpel16[1](r, x, y, rc, rs, ds, d); }
void s263_mc_hpel16x16_10(const uint8_t *r, int x, int y, int rc, int rs, int ds, uint8_t *d) { kDefault.hpel16[2](r, x, y, rc, rs, ds, d); }
void s263_mc_hpel16x16_11(const uint8_t *r, int x, int y, int rc, int rs, int ds, uint8_t *d) { kDefault.hpel16[3](r, x, y, rc, rs, ds, d); }
#define MC_ARGS const uint8_t *, int, int, int, int, int, uint8_t *
void smp4v_mc_hpel8x8_00(MC_ARGS) ALIAS(s263_mc_hpel8x8_00);
void smp4v_mc_hpel8x8_01(MC_ARGS) ALIAS(s263_mc_hpel8x8_01);
void smp4v_mc_hpel8x8_10(MC_ARGS) ALIAS(s263_mc_hpel8x8_10);
void smp4v_mc_hpel8x8_11(MC_ARGS) ALIAS(s263_mc_hpel8x8_11);
void smp4v_mc_hpel16x16_00(MC_ARGS) ALIAS(s263_mc_hpel16x16_00);
void smp4v_mc_hpel16x16_01(MC_ARGS) ALIAS(s263_mc_hpel16x16_01);
void smp4v_mc_hpel16x16_10(MC_ARGS) ALIAS(s263_mc_hpel16x16_10);
void smp4v_mc_hpel16x16_11(MC_ARGS) ALIAS(s263_mc_hpel16x16_11);
// Entry order is 2 * horizontal + vertical, the same as in the hpel arrays of the kernel table.
const s263_mc_fn s263_mc_hpel8x8[4] = {s263_mc_hpel8x8_00, s263_mc_hpel8x8_01, s263_mc_hpel8x8_10, s263_mc_hpel8x8_11};
const s263_mc_fn s263_mc_hpel16x16[4] = {s263_mc_hpel16x16_00, s263_mc_hpel16x16_01, s263_mc_hpel16x16_10,
                                         s263_mc_hpel16x16_11};
const s263_mc_fn smp4v_mc_hpel8x8[4] = {smp4v_mc_hpel8x8_00, smp4v_mc_hpel8x8_01, smp4v_mc_hpel8x8_10,
                                        smp4v_mc_hpel8x8_11};
const s263_mc_fn smp4v_mc_hpel16x16[4] = {smp4v_mc_hpel16x16_00, smp4v_mc_hpel16x16_01, smp4v_mc_hpel16x16_10,
                                          smp4v_mc_hpel16x16_11};

// The parameters are destination first, then source, then the two strides in that same order; n is
// the row count, which the horizontal filters use to produce the extra row for a two-pass
// prediction.
#define QPEL_ARGS uint8_t *d, const uint8_t *s, int ds, int ss, int n, int rc
void smp4v_qpel8x8_hor(QPEL_ARGS) { kDefault.qpel8[vdsp::QPEL_HOR](d, s, ds, ss, n, rc); }
void smp4v_qpel8x8_hor_avg_l(QPEL_ARGS) { kDefault.qpel8[vdsp::QPEL_HOR_AVG_L](d, s, ds, ss, n, rc); }
void smp4v_qpel8x8_hor_avg_r(QPEL_ARGS) { kDefault.qpel8[vdsp::QPEL_HOR_AVG_R](d, s, ds, ss, n, rc); }
void smp4v_qpel8x8_ver(QPEL_ARGS) { kDefault.qpel8[vdsp::QPEL_VER](d, s, ds, ss, n, rc); }
void smp4v_qpel8x8_ver_avg_l(QPEL_ARGS) { kDefault.qpel8[vdsp::QPEL_VER_AVG_L](d, s, ds, ss, n, rc); }
void smp4v_qpel8x8_ver_avg_r(QPEL_ARGS) { kDefault.qpel8[vdsp::QPEL_VER_AVG_R](d, s, ds, ss, n, rc); }
void smp4v_qpel16x16_hor(QPEL_ARGS) { kDefault.qpel16[vdsp::QPEL_HOR](d, s, ds, ss, n, rc); }
void smp4v_qpel16x16_hor_avg_l(QPEL_ARGS) { kDefault.qpel16[vdsp::QPEL_HOR_AVG_L](d, s, ds, ss, n, rc); }
void smp4v_qpel16x16_hor_avg_r(QPEL_ARGS) { kDefault.qpel16[vdsp::QPEL_HOR_AVG_R](d, s, ds, ss, n, rc); }
void smp4v_qpel16x16_ver(QPEL_ARGS) { kDefault.qpel16[vdsp::QPEL_VER](d, s, ds, ss, n, rc); }
void smp4v_qpel16x16_ver_avg_l(QPEL_ARGS) { kDefault.qpel16[vdsp::QPEL_VER_AVG_L](d, s, ds, ss, n, rc); }
void smp4v_qpel16x16_ver_avg_r(QPEL_ARGS) { kDefault.qpel16[vdsp::QPEL_VER_AVG_R](d, s, ds, ss, n, rc); }

// Each predictor works at its own fraction (dx, dy); the integer part
// comes from (x, y).
#define QPEL_PRED(n, nn, dx, dy)                                                                                  \
    void smp4v_mc_qpel##nn##_##dx##dy(const uint8_t *ref, int x, int y, int rc, int rs, int ds, uint8_t *dst)  \
    {                                                                                                            \
        vdsp::qpel_pred(kDefault, n, ref, (x & ~3) | dx, (y & ~3) | dy, rc, rs, ds, dst);                        \
    }
#define QPEL_PRED_ROW(n, nn, dx) QPEL_PRED(n, nn, dx, 0) QPEL_PRED(n, nn, dx, 1) QPEL_PRED(n, nn, dx, 2) QPEL_PRED(n, nn, dx, 3)
#define QPEL_PRED_ALL(n, nn) QPEL_PRED_ROW(n, nn, 0) QPEL_PRED_ROW(n, nn, 1) QPEL_PRED_ROW(n, nn, 2) QPEL_PRED_ROW(n, nn, 3)
// Defines the 16 predictors of each size. The fraction in the name replaces the low bits of the
// caller's position: smp4v_mc_qpel8x8_21 called with x = 7 works at (7 & ~3) | 2 = 6, whole sample
// 1 plus two quarters.
QPEL_PRED_ALL(8, 8x8)
QPEL_PRED_ALL(16, 16x16)

#define QPEL_TABLE(nn)                                                                                      \
    {smp4v_mc_qpel##nn##_00, smp4v_mc_qpel##nn##_01, smp4v_mc_qpel##nn##_02, smp4v_mc_qpel##nn##_03,        \
     smp4v_mc_qpel##nn##_10, smp4v_mc_qpel##nn##_11, smp4v_mc_qpel##nn##_12, smp4v_mc_qpel##nn##_13,        \
     smp4v_mc_qpel##nn##_20, smp4v_mc_qpel##nn##_21, smp4v_mc_qpel##nn##_22, smp4v_mc_qpel##nn##_23,        \
     smp4v_mc_qpel##nn##_30, smp4v_mc_qpel##nn##_31, smp4v_mc_qpel##nn##_32, smp4v_mc_qpel##nn##_33}
const s263_mc_fn smp4v_mc_qpel8x8[16] = QPEL_TABLE(8x8);
// Indexed by 4 * dx + dy, so entry 9 is the predictor with dx = 2 and dy = 1.
const s263_mc_fn smp4v_mc_qpel16x16[16] = QPEL_TABLE(16x16);

void smp4vd_mc_cal_pred_avg(uint8_t *dst, const uint8_t *src) { kDefault.pred_avg(dst, src); }

// ---- deblocking ----

void s263_filt_hor(uint8_t *p, int qp_pair, int stride, int luma) { kDefault.filt_hor(p, qp_pair, stride, luma); }
void s263_filt_ver(uint8_t *p, int qp_pair, int stride, int luma) { kDefault.filt_ver(p, qp_pair, stride, luma); }

// ---- encoder kernels ----

void s263e_dct_blk_in_mb(int16_t *blk) { kDefault.fdct(blk); }
void smp4ve_dct_blk_in_mb(int16_t *) ALIAS(s263e_dct_blk_in_mb);

// Transforms the six blocks in place; each call steps through rows 16 elements apart inside the
// shared buffer.
void s263e_dct_mb(int16_t *coef)
{
    for (int b = 0; b < 6; b++)
        kDefault.fdct(coef + s263_tbl_blk_off_pel[b]);
}
void smp4ve_dct_mb(int16_t *) ALIAS(s263e_dct_mb);

// Returns the coded block pattern and writes six flags to dc_only, both in the form that
// s263_idct_mb reads.
int s263e_q_mb(int16_t *coef, int intra, int qp, uint8_t *dc_only) { return kDefault.q_mb(coef, intra, qp, dc_only); }
int s263e_sad16x16(const uint8_t *a, const uint8_t *b, int sa, int sb) { return kDefault.sad16x16(a, b, sa, sb); }
int s263e_sad8x8(const uint8_t *a, const uint8_t *b, int sa, int sb) { return kDefault.sad8x8(a, b, sa, sb); }
int smp4ve_sad16x16(const uint8_t *, const uint8_t *, int, int) ALIAS(s263e_sad16x16);
int smp4ve_sad8x8(const uint8_t *, const uint8_t *, int, int) ALIAS(s263e_sad8x8);
int s264e_sad16x16(const uint8_t *, const uint8_t *, int, int) ALIAS(s263e_sad16x16);
int s264e_sad8x8(const uint8_t *, const uint8_t *, int, int) ALIAS(s263e_sad8x8);

void smp4ve_acdc_mb_default(smp4ve_acdc *s, int col)
{
    for (int i = 0; i < 4; i++)
        memcpy(s->acdc_left[i], smp4v_tbl_acdc_default, sizeof s->acdc_left[i]);
    // The left quantiser has to be saved into the column slot before the next line clears it.
    s->acdc_above_qp[col] = s->acdc_left_qp;
    s->acdc_left_qp = 0;
    // memmove: column 0 copies entry 0 onto itself.
    memmove(s->acdc_above_y + 16 * col, s->acdc_above_y, 16);
    memmove(s->acdc_above_u + 8 * col, s->acdc_above_u, 16);
    memmove(s->acdc_above_v + 8 * col, s->acdc_above_v, 16);
    // Entry 0 is reset after the moves above; done earlier, the defaults would be copied to column
    // col in place of the values held there.
    memcpy(s->acdc_above_y, smp4v_tbl_acdc_default, 16);
    memcpy(s->acdc_above_u, smp4v_tbl_acdc_default, 16);
    memcpy(s->acdc_above_v, smp4v_tbl_acdc_default, 16);
}
