// VP8 reconstruction: intra and inter prediction, residual addition and
// the macroblock-row loop that the single- and multi-core paths share.
#include <sched.h>

#include "vp8_dec.h"
#include "vp8_dsp.h"

namespace vp8 {

// ---------------------------------------------------------------- prediction

inline uint8_t clip(int v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); }
inline int avg2(int a, int b) { return (a + b + 1) >> 1; }
inline int avg3(int a, int b, int c) { return (a + 2 * b + c + 2) >> 2; }

// Whole-block intra prediction (16x16 luma or 8x8 chroma) in place; one
// form per size, its row loops unrolled (no loop branch to mispredict).
template <int size>
void pred_intra_block(uint8_t *dst, int stride, int mode, bool up, bool left)
{
    const uint8_t *above = dst - stride;
    switch (mode) {
    case DC_PRED: {
        int sum = 0, shift = size == 16 ? 3 : 2;
        if (up) {
            for (int i = 0; i < size; i++)
                sum += above[i];
            shift++;
        }
        if (left) {
            _Pragma("GCC unroll 16")
            for (int i = 0; i < size; i++)
                sum += dst[i * stride - 1];
            shift++;
        }
        const int v = (up || left) ? (sum + (1 << (shift - 1))) >> shift : 128;
        _Pragma("GCC unroll 16")
        for (int y = 0; y < size; y++)
            memset(dst + y * stride, v, size);
        break;
    }
    case V_PRED:
        _Pragma("GCC unroll 16")
        for (int y = 0; y < size; y++)
            memcpy(dst + y * stride, above, size);
        break;
    case H_PRED:
        _Pragma("GCC unroll 16")
        for (int y = 0; y < size; y++)
            memset(dst + y * stride, dst[y * stride - 1], size);
        break;
    default:
        dsp().pred_tm(dst, stride, size);
    }
}

// One 4x4 subblock: A = 8 pixels above (from A[-1] = top-left), L = 4 left.
void pred_sub(uint8_t *dst, int stride, int mode, const uint8_t *A, const uint8_t *L)
{
    const int P = A[-1];
    uint8_t b[4][4];
    const int pp[9] = {L[3], L[2], L[1], L[0], P, A[0], A[1], A[2], A[3]};
    switch (mode) {
    case B_DC: {
        int s = 4;
        for (int i = 0; i < 4; i++)
            s += A[i] + L[i];
        memset(b, s >> 3, 16);
        break;
    }
    case B_TM:
        for (int r = 0; r < 4; r++)
            for (int x = 0; x < 4; x++)
                b[r][x] = clip(L[r] + A[x] - P);
        break;
    case B_VE:
        for (int x = 0; x < 4; x++) {
            const uint8_t v = (uint8_t)avg3(A[x - 1], A[x], A[x + 1]);
            for (int r = 0; r < 4; r++)
                b[r][x] = v;
        }
        break;
    case B_HE: {
        const int e[6] = {P, L[0], L[1], L[2], L[3], L[3]};
        for (int r = 0; r < 4; r++)
            memset(b[r], avg3(e[r], e[r + 1], e[r + 2]), 4);
        break;
    }
    case B_LD:
        for (int r = 0; r < 4; r++)
            for (int x = 0; x < 4; x++) {
                const int i = r + x;
                b[r][x] = (uint8_t)(i < 6 ? avg3(A[i], A[i + 1], A[i + 2]) : avg3(A[6], A[7], A[7]));
            }
        break;
    case B_RD:
        for (int r = 0; r < 4; r++)
            for (int x = 0; x < 4; x++) {
                const int i = 3 - r + x;
                b[r][x] = (uint8_t)avg3(pp[i], pp[i + 1], pp[i + 2]);
            }
        break;
    case B_VR:
        b[3][0] = (uint8_t)avg3(pp[1], pp[2], pp[3]);
        b[2][0] = (uint8_t)avg3(pp[2], pp[3], pp[4]);
        b[3][1] = b[1][0] = (uint8_t)avg3(pp[3], pp[4], pp[5]);
        b[2][1] = b[0][0] = (uint8_t)avg2(pp[4], pp[5]);
        b[3][2] = b[1][1] = (uint8_t)avg3(pp[4], pp[5], pp[6]);
        b[2][2] = b[0][1] = (uint8_t)avg2(pp[5], pp[6]);
        b[3][3] = b[1][2] = (uint8_t)avg3(pp[5], pp[6], pp[7]);
        b[2][3] = b[0][2] = (uint8_t)avg2(pp[6], pp[7]);
        b[1][3] = (uint8_t)avg3(pp[6], pp[7], pp[8]);
        b[0][3] = (uint8_t)avg2(pp[7], pp[8]);
        break;
    case B_VL:
        b[0][0] = (uint8_t)avg2(A[0], A[1]);
        b[1][0] = (uint8_t)avg3(A[0], A[1], A[2]);
        b[2][0] = b[0][1] = (uint8_t)avg2(A[1], A[2]);
        b[1][1] = b[3][0] = (uint8_t)avg3(A[1], A[2], A[3]);
        b[2][1] = b[0][2] = (uint8_t)avg2(A[2], A[3]);
        b[3][1] = b[1][2] = (uint8_t)avg3(A[2], A[3], A[4]);
        b[2][2] = b[0][3] = (uint8_t)avg2(A[3], A[4]);
        b[3][2] = b[1][3] = (uint8_t)avg3(A[3], A[4], A[5]);
        b[2][3] = (uint8_t)avg3(A[4], A[5], A[6]);
        b[3][3] = (uint8_t)avg3(A[5], A[6], A[7]);
        break;
    case B_HD:
        b[3][0] = (uint8_t)avg2(pp[0], pp[1]);
        b[3][1] = (uint8_t)avg3(pp[0], pp[1], pp[2]);
        b[2][0] = b[3][2] = (uint8_t)avg2(pp[1], pp[2]);
        b[2][1] = b[3][3] = (uint8_t)avg3(pp[1], pp[2], pp[3]);
        b[2][2] = b[1][0] = (uint8_t)avg2(pp[2], pp[3]);
        b[2][3] = b[1][1] = (uint8_t)avg3(pp[2], pp[3], pp[4]);
        b[1][2] = b[0][0] = (uint8_t)avg2(pp[3], pp[4]);
        b[1][3] = b[0][1] = (uint8_t)avg3(pp[3], pp[4], pp[5]);
        b[0][2] = (uint8_t)avg3(pp[4], pp[5], pp[6]);
        b[0][3] = (uint8_t)avg3(pp[5], pp[6], pp[7]);
        break;
    default:  // B_HU
        b[0][0] = (uint8_t)avg2(L[0], L[1]);
        b[0][1] = (uint8_t)avg3(L[0], L[1], L[2]);
        b[0][2] = b[1][0] = (uint8_t)avg2(L[1], L[2]);
        b[0][3] = b[1][1] = (uint8_t)avg3(L[1], L[2], L[3]);
        b[1][2] = b[2][0] = (uint8_t)avg2(L[2], L[3]);
        b[1][3] = b[2][1] = (uint8_t)avg3(L[2], L[3], L[3]);
        b[2][2] = b[2][3] = b[3][0] = b[3][1] = b[3][2] = b[3][3] = (uint8_t)L[3];
        break;
    }
    for (int r = 0; r < 4; r++)
        memcpy(dst + r * stride, b[r], 4);
}

// eob: the index after the block's last token; up to 1 the block has no
// AC coefficient, and the DC-only transform gives the full one's result.
inline void add_residual(const int16_t *coef, int eob, uint8_t *dst, int stride)
{
    if (eob > 1)
        dsp().idct_add(coef, dst, stride);
    else  // a zero DC adds nothing: cheaper than a branch on it
        dsp().idct_dc_add(coef[0], dst, stride);
}

// Leaves the macroblock's coefficients zero for the next one: one fill
// over the blocks from the first to the last that hold any (the second-
// order transform put DCs into all 16 luma blocks), one of all 25 counts
// (fixed size: no dispatch on it). Small fills here and in the readers
// are plain memsets of constant size, which become inline stores.
void clear_coeffs(const MbInfo *m, Mbd *mbd)
{
    // a bit per block that holds any (no branch per block: which blocks
    // have tokens follows no pattern), eight counts at a time: bit 7 of
    // each non-zero byte, gathered into one byte by a multiply
    auto eight = [](const uint8_t *e) {
        uint64_t x;
        memcpy(&x, e, 8);
        x = (((x & 0x7f7f7f7f7f7f7f7full) + 0x7f7f7f7f7f7f7f7full) | x) & 0x8080808080808080ull;
        return (uint32_t)(((x >> 7) * 0x0102040810204080ull) >> 56);
    };
    uint32_t set = (m->has_y2 ? 0xFFFFu : 0) | eight(mbd->eob) | eight(mbd->eob + 8) << 8 |
                   eight(mbd->eob + 16) << 16 | (uint32_t)(mbd->eob[24] != 0) << 24;
    if (!set)
        return;
    const int lo = __builtin_ctz(set), hi = 31 - __builtin_clz(set);
    memset(mbd->coeffs[lo], 0, (size_t)(hi - lo + 1) * sizeof mbd->coeffs[0]);
    memset(mbd->eob, 0, sizeof mbd->eob);
}

// Predicts an n x n block at (x, y) of plane pl of frame ref moved by mv
// (eighth pels) into dst; reads outside the frame see its edges repeated.
// One form per size: the copies are unrolled stores of constant width.
template <int n>
void pred_inter(const Ctx *c, const Frame &ref, int pl, int x, int y, Mv mv, uint8_t *dst, int dstride)
{
    const int w = n, h = n;
    const int sx = x + (mv.col >> 3), sy = y + (mv.row >> 3);
    const int fx = mv.col & 7, fy = mv.row & 7;
    const int b = pl ? kBorderC : kBorderY;
    const int pw = ref.w[pl], ph = ref.h[pl], rs = ref.stride[pl];
    const uint8_t *src;
    int sstride;
    uint8_t tmp[(16 + 5) * (16 + 5)];
    if (sx - 2 >= -b && sx + w + 3 <= pw + b && sy - 2 >= -b && sy + h + 3 <= ph + b) {
        src = ref.plane[pl] + sy * rs + sx;
        sstride = rs;
    } else {
        const int tw = w + 5;
        for (int r = 0; r < h + 5; r++) {
            int yy = sy - 2 + r;
            yy = yy < 0 ? 0 : yy >= ph ? ph - 1 : yy;
            const uint8_t *row = ref.plane[pl] + yy * rs;
            for (int q = 0; q < tw; q++) {
                int xx = sx - 2 + q;
                xx = xx < 0 ? 0 : xx >= pw ? pw - 1 : xx;
                tmp[r * tw + q] = row[xx];
            }
        }
        src = tmp + 2 * tw + 2;
        sstride = tw;
    }
    if (!fx && !fy) {
        _Pragma("GCC unroll 16")
        for (int r = 0; r < n; r++)
            memcpy(dst + r * dstride, src + r * sstride, n);
    } else if (c->bilinear) {
        dsp().bilinear(src, sstride, dst, dstride, w, h, fx, fy);
    } else {
        dsp().sixtap(src, sstride, dst, dstride, w, h, fx, fy);
    }
}

const Frame &ref_frame(const Ctx *c, int ref)
{
    // indexed, not tested: which reference a macroblock uses follows no
    // pattern
    const int role[4] = {c->altref_fb, c->last_fb, c->golden_fb, c->altref_fb};
    return c->fb[role[ref & 3]];
}

void predict_inter_mb(const Ctx *c, const MbInfo *m, int mb_col, int mb_row, uint8_t *dst[3], const int stride[3])
{
    const Frame &ref = ref_frame(c, m->ref);
    const int x = mb_col * 16, y = mb_row * 16;
    const int mask = c->full_pixel ? ~7 : ~0;
    if (m->ymode != SPLITMV) {
        pred_inter<16>(c, ref, 0, x, y, m->mv, dst[0], stride[0]);
        Mv uv = m->mv;
        int r = uv.row, q = uv.col;
        r = (r + (r < 0 ? -1 : 1)) / 2;
        q = (q + (q < 0 ? -1 : 1)) / 2;
        uv.row = (int16_t)(r & mask);
        uv.col = (int16_t)(q & mask);
        pred_inter<8>(c, ref, 1, x / 2, y / 2, uv, dst[1], stride[1]);
        pred_inter<8>(c, ref, 2, x / 2, y / 2, uv, dst[2], stride[2]);
        return;
    }
    // an 8x8 quarter whose four vectors agree is one 8x8 prediction (each
    // pixel depends only on its vector)
    auto same = [](Mv p, Mv q) { return p.row == q.row && p.col == q.col; };
    for (int k = 0; k < 4; k++) {
        const int bx = (k & 1) * 8, by = (k >> 1) * 8;
        const Mv *v = &m->bmv[(k >> 1) * 8 + (k & 1) * 2];
        if (same(v[0], v[1]) && same(v[0], v[4]) && same(v[0], v[5])) {
            pred_inter<8>(c, ref, 0, x + bx, y + by, v[0], dst[0] + by * stride[0] + bx, stride[0]);
            continue;
        }
        for (int j = 0; j < 4; j++) {
            const int ox = bx + (j & 1) * 4, oy = by + (j >> 1) * 4;
            pred_inter<4>(c, ref, 0, x + ox, y + oy, v[(j >> 1) * 4 + (j & 1)], dst[0] + oy * stride[0] + ox,
                       stride[0]);
        }
    }
    Mv cuv[4];
    for (int k = 0; k < 4; k++) {
        const int bx = (k & 1) * 2, by = (k >> 1) * 2;
        const Mv *v = &m->bmv[by * 4 + bx];
        int r = v[0].row + v[1].row + v[4].row + v[5].row;
        int q = v[0].col + v[1].col + v[4].col + v[5].col;
        r = (r + (r < 0 ? -4 : 4)) / 8;
        q = (q + (q < 0 ? -4 : 4)) / 8;
        cuv[k] = Mv{(int16_t)(r & mask), (int16_t)(q & mask)};
    }
    if (same(cuv[0], cuv[1]) && same(cuv[0], cuv[2]) && same(cuv[0], cuv[3])) {
        pred_inter<8>(c, ref, 1, x / 2, y / 2, cuv[0], dst[1], stride[1]);
        pred_inter<8>(c, ref, 2, x / 2, y / 2, cuv[0], dst[2], stride[2]);
        return;
    }
    for (int k = 0; k < 4; k++) {
        const int cx = (k & 1) * 4, cy = (k >> 1) * 4;
        pred_inter<4>(c, ref, 1, x / 2 + cx, y / 2 + cy, cuv[k], dst[1] + cy * stride[1] + cx, stride[1]);
        pred_inter<4>(c, ref, 2, x / 2 + cx, y / 2 + cy, cuv[k], dst[2] + cy * stride[2] + cx, stride[2]);
    }
}

// Reconstructs one macroblock of the frame being decoded.
void recon_mb(Ctx *c, MbInfo *m, Mbd *mbd, int mb_col, int mb_row)
{
    Frame &f = c->fb[c->new_fb];
    uint8_t *dst[3];
    dst[0] = f.plane[0] + mb_row * 16 * f.stride[0] + mb_col * 16;
    dst[1] = f.plane[1] + mb_row * 8 * f.stride[1] + mb_col * 8;
    dst[2] = f.plane[2] + mb_row * 8 * f.stride[2] + mb_col * 8;
    const int ys = f.stride[0];
    int16_t(*co)[16] = mbd->coeffs;
    if (m->has_y2 && m->coded) {
        int16_t dc[16];
        dsp().iwht(co[24], dc);
        for (int i = 0; i < 16; i++)
            co[i][0] = dc[i];
    }
    if (m->ref) {
        predict_inter_mb(c, m, mb_col, mb_row, dst, f.stride);
    } else if (m->ymode == B_PRED) {
        for (int b = 0; b < 16; b++) {
            const int bx = (b & 3) * 4, by = (b >> 2) * 4;
            uint8_t *d = dst[0] + by * ys + bx;
            uint8_t A[9], L[4];
            memcpy(A, d - ys - 1, 5);
            // right column: the above-right of the macroblock
            memcpy(A + 5, bx < 12 ? d - ys + 4 : dst[0] - ys + 16, 4);
            for (int i = 0; i < 4; i++)
                L[i] = d[i * ys - 1];
            pred_sub(d, ys, m->bmodes[b], A + 1, L);
            if (m->coded)
                add_residual(co[b], mbd->eob[b], d, ys);
        }
    } else {
        pred_intra_block<16>(dst[0], ys, m->ymode, mb_row > 0, mb_col > 0);
    }
    if (!m->ref)
        for (int p = 1; p < 3; p++)
            pred_intra_block<8>(dst[p], f.stride[p], m->uvmode, mb_row > 0, mb_col > 0);
    if (!m->coded)
        return;
    if (m->ref || m->ymode != B_PRED)
        dsp().add_y(co, mbd->eob, dst[0], ys);
    dsp().add_uv(co + 16, mbd->eob + 16, dst[1], dst[2], f.stride[1]);
    clear_coeffs(m, mbd);
}

// Edges that intra prediction reads outside the picture: 127 above the
// first row (from one pixel left of it), 129 left of every row.
void setup_intra_edges(Frame *f)
{
    for (int p = 0; p < 3; p++) {
        uint8_t *o = f->plane[p];
        const int s = f->stride[p];
        vp8u_memset(o - s - 1, 127, f->w[p] + 5 + (p ? 0 : 16));
        for (int y = 0; y < f->h[p]; y++)
            o[y * s - 1] = 129;
    }
}

// Decodes the coefficients of and reconstructs macroblock row r.
void decode_row(Ctx *c, Mbd *mbd, int r, std::atomic<int> *wait_row)
{
    BoolDec &bd = c->parts[r % c->nparts];
    vp8u_memset(mbd->left_ctx, 0, sizeof mbd->left_ctx);
    Frame &f = c->fb[c->new_fb];
    for (int col = 0; col < c->mb_cols; col++) {
        if (wait_row) {
            const int need = col + 2 < c->mb_cols ? col + 2 : c->mb_cols;
            int spins = 0;
            while (wait_row->load(std::memory_order_acquire) < need)
                if (++spins > 64)
                    sched_yield();
        }
        MbInfo *m = c->mi + r * c->mi_stride + col;
        uint8_t *above = c->above_ctx + col * 9;
        if (!m->skip) {
            m->coded = read_coeffs(c, bd, m, mbd, above);
        } else {
            m->coded = 0;
            memset(above, 0, 8);
            memset(mbd->left_ctx, 0, 8);
            if (m->has_y2)
                above[8] = mbd->left_ctx[8] = 0;
        }
        recon_mb(c, m, mbd, col, r);
        if (col == c->mb_cols - 1) {
            // pixels right of the row's last macroblock (luma rows 14 and
            // 15, chroma 6 and 7), for the next row's above-right reads
            for (int k = 0; k < 2; k++)
                svp8_expand_mb_row_loop(f.plane[0] + (r * 16 + 14 + k) * f.stride[0] + c->mb_cols * 16,
                                        f.plane[1] + (r * 8 + 6 + k) * f.stride[1] + c->mb_cols * 8,
                                        f.plane[2] + (r * 8 + 6 + k) * f.stride[2] + c->mb_cols * 8);
        }
        c->row_done[r].store(col + 1, std::memory_order_release);
    }
}

}  // namespace vp8
