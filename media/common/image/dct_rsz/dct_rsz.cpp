// DCT-domain resizer: set-up of geometry, block map and matrices, the
// transform stage, and the per-picture driver with its chroma worker.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <pthread.h>
#include <semaphore.h>

#include "vornscmn/scmn.h"
#include "vornscmn/simgp_csc.h"
#include "vornscmn/simgp_dct_rsz.h"
#include "vornscmn/simgp_rsz.h"

namespace {

const float kT[16] = {0.25f, 0.3162f, 0.25f, 0.3162f, 0.3162f, 0.4f, 0.3162f, 0.4f,
                      0.25f, 0.3162f, 0.25f, 0.3162f, 0.3162f, 0.4f, 0.3162f, 0.4f};
constexpr float kDcWeight = 0.70710677f;
constexpr double kHalfPi = 1.570796;
constexpr float kGain = 1.004f;
constexpr int kMaxSide = 65536;
constexpr int64_t kMaxPlane = int64_t(1) << 28;

// Two-decimal test for a whole number.
bool whole(float v) { return static_cast<int>(v * 100.0f) % 100 == 0; }

void *alloc(int64_t n, bool &ok)
{
    if (!ok)
        return nullptr;
    if (n <= 0 || n > kMaxPlane) {
        ok = false;
        return nullptr;
    }
    void *p = scmn_malloc_align32(static_cast<int>(n));
    if (!p)
        ok = false;
    return p;
}

void release(void *&p)
{
    if (p)
        scmn_mfree_align32(p);
    p = nullptr;
}

template <typename T>
void release_t(T *&p)
{
    void *v = p;
    release(v);
    p = nullptr;
}

void free_all(simgp_rsz_new_ctx *c, int16_t **y, int16_t **x)
{
    release_t(c->blk_type);
    release_t(c->org_x);
    release_t(c->org_y);
    for (int k = 0; k < 2; ++k) {
        release_t(c->acc[k]);
        release_t(c->gather[k]);
    }
    release_t(c->pre_y);
    release_t(c->pre_uv);
    release_t(c->split_cb);
    release_t(c->rsz_cb);
    release_t(c->exact_uv);
    release_t(c->own_y);
    release_t(c->own_x);
    c->split_cr = c->rsz_cr = nullptr; // second halves of the blocks above
    if (y)
        release_t(*y);
    if (x)
        release_t(*x);
    c->ready = 0;
}

// Input, output and block parameters of one plane kind.
void simgp_rsz_new_geometry(simgp_rsz_new_ctx *c, int k, int in_w, int in_h, int out_w, int out_h)
{
    auto extend = [](int &in, int &out) {
        if (out % 4) {
            const float f = static_cast<float>(4 - out % 4) *
                            (static_cast<float>(in) / static_cast<float>(out));
            in += static_cast<int>(f) + (whole(f) ? 0 : 1);
            out += 4 - out % 4;
        }
    };
    extend(in_w, out_w);
    extend(in_h, out_h);
    c->in_w[k] = in_w;
    c->in_h[k] = in_h;
    c->out_w[k] = out_w;
    c->out_h[k] = out_h;
    const float rw = static_cast<float>(in_w) / static_cast<float>(out_w);
    const float rh = static_cast<float>(in_h) / static_cast<float>(out_h);
    c->ratio_w[k] = rw;
    c->ratio_h[k] = rh;
    const int nx = static_cast<int>(4.0f * rw), ny = static_cast<int>(4.0f * rh);
    c->hx[k] = static_cast<int>(rw + 0.999f);
    c->hy[k] = static_cast<int>(rh + 0.999f);
    for (int t = 0; t < 4; ++t) {
        const int w = nx + (t & 1), h = ny + (t >> 1);
        c->blk_w[k][t] = w;
        c->blk_h[k][t] = h;
        c->ex_w[k][t] = 4 * c->hx[k] - w;
        c->ex_h[k][t] = 4 * c->hy[k] - h;
        // Sizes below 4 are refused by init after this; no factors for them.
        const float base = h >= 4 && w >= 4 ? kGain / std::sqrt(static_cast<float>(h * w)) : 0.0f;
        for (int i = 0; i < 16; ++i)
            c->norm[k][t][i] = static_cast<int32_t>(base * kT[i] * 2048.0f * 64.0f);
    }
    auto tiling = [](float r, int n, int in, int out, int32_t &ns, int32_t &nl) {
        ns = nl = 0;
        if (whole(4.0f * r))
            return true;
        // ns N + nl (N + 1) = in with 4 (ns + nl) = out; at most one pair.
        const int b = out / 4;
        const int s = b * (n + 1) - in, l = b - s;
        if (s >= 0 && l >= 0) {
            ns = s;
            nl = l;
        }
        return false;
    };
    const bool wx = tiling(rw, nx, in_w, out_w, c->nsx[k], c->nlx[k]);
    const bool wy = tiling(rh, ny, in_h, out_h, c->nsy[k], c->nly[k]);
    c->ntypes[k] = wx && wy ? 1 : wy ? 2 : wx ? 3 : 4;
    c->nblk[k] = (out_w / 4) * (out_h / 4);
}

// Block sizes along one direction: every p-th of the first p b blocks has
// the less frequent size.
void sizes_1d(int n, int count, int ns, int nl, int32_t *out)
{
    const bool more_n = ns >= nl;
    const int a = more_n ? ns : nl, b = more_n ? nl : ns;
    const int often = more_n ? n : n + 1, rare = more_n ? n + 1 : n;
    const int p = b ? a / b + 1 : 1;
    for (int i = 0; i < count; ++i)
        out[i] = (b && i < p * b && (i + 1) % p == 0) ? rare : often;
}

void simgp_rsz_new_blocks(simgp_rsz_new_ctx *c, int k, int32_t *colsz, int32_t *rowsz)
{
    const int bw = c->out_w[k] / 4, bh = c->out_h[k] / 4;
    const int nx = c->blk_w[k][0], ny = c->blk_h[k][0];
    const bool mixed = c->nlx[k] || c->nly[k];
    sizes_1d(nx, bw, mixed ? c->nsx[k] : bw, mixed ? c->nlx[k] : 0, colsz);
    sizes_1d(ny, bh, mixed ? c->nsy[k] : bh, mixed ? c->nly[k] : 0, rowsz);
    const int base = k ? c->nblk[0] : 0;
    int oy = 0;
    for (int by = 0; by < bh; ++by) {
        int ox = 0;
        for (int bx = 0; bx < bw; ++bx) {
            const int i = base + by * bw + bx;
            c->blk_type[i] = static_cast<uint8_t>((colsz[bx] != nx) | ((rowsz[by] != ny) << 1));
            c->org_x[i] = ox;
            c->org_y[i] = oy;
            ox += colsz[bx];
        }
        oy += rowsz[by];
    }
}

// F(u, v) of an R x K selection matrix.
void simgp_rsz_new_dct_select(const uint8_t *m, int rows, int cols, float f[16])
{
    const float ir = 1.0f / static_cast<float>(rows), ik = 1.0f / static_cast<float>(cols);
    for (int u = 0; u < 4; ++u)
        for (int v = 0; v < 4; ++v) {
            float sum = 0.0f;
            for (int i = 0; i < rows; ++i)
                for (int j = 0; j < cols; ++j)
                    if (m[i * cols + j])
                        sum += static_cast<float>(std::cos((2 * i + 1) * u * kHalfPi * ir) *
                                                  std::cos((2 * j + 1) * v * kHalfPi * ik));
            const float su = u ? 1.0f : kDcWeight, sv = v ? 1.0f : kDcWeight;
            f[4 * u + v] = su * sv * 2048.0f * std::sqrt(ir * ik) * sum;
        }
}

void simgp_rsz_new_matrices(const simgp_rsz_new_ctx *c, int k, int16_t *yset, int16_t *xset)
{
    const int hx = c->hx[k], hy = c->hy[k];
    uint8_t m[(SIMGP_RSZ_NEW_MAX_BLOCK + 1) * 4];
    float f[16];
    for (int t = 0; t < c->ntypes[k]; ++t) {
        const int h = c->blk_h[k][t], w = c->blk_w[k][t];
        for (int i = 0; i < hy; ++i) {
            memset(m, 0, sizeof(m));
            for (int r = 0; r < 4 && 4 * i + r < h; ++r)
                m[(4 * i + r) * 4 + r] = 1;
            simgp_rsz_new_dct_select(m, h, 4, f);
            MatNxN_float_compute(f, yset + (t * hy + i) * 16, 0);
        }
        for (int j = 0; j < hx; ++j) {
            memset(m, 0, sizeof(m));
            for (int r = 0; r < 4 && 4 * j + r < w; ++r)
                m[r * w + 4 * j + r] = 1;
            simgp_rsz_new_dct_select(m, 4, w, f);
            MatNxN_float_compute(f, xset + (t * hx + j) * 16, 1);
        }
    }
}

// The transform stage over every output block of kind k.
void simgp_rsz_new_plane(const simgp_rsz_new_ctx *c, int k, const uint8_t *src, uint8_t *dst,
                         int dst_stride, int dst_buf_h, const int16_t *yset,
                         const int16_t *xset)
{
    const int hx = c->hx[k], hy = c->hy[k], gs = 4 * hx;
    const int bw = c->out_w[k] / 4, bh = c->out_h[k] / 4;
    if (k && c->own_y) {
        yset = c->own_y;
        xset = c->own_x;
    }
    const int base = k ? c->nblk[0] : 0;
    const int pitch = c->src_pitch[k], rows = c->src_rows[k], cols = c->src_cols[k];
    uint8_t *g = c->gather[k];
    int32_t *acc = c->acc[k];
    for (int by = 0; by < bh; ++by)
        for (int bx = 0; bx < bw; ++bx) {
            const int i = base + by * bw + bx;
            const int t = c->blk_type[i], ox = c->org_x[i], oy = c->org_y[i];
            const int w = c->blk_w[k][t], h = c->blk_h[k][t];
            if (w < gs || h < 4 * hy)
                memset(g, 0, static_cast<size_t>(gs) * 4 * hy);
            for (int r = 0; r < h; ++r) {
                const int sr = oy + r < rows ? oy + r : rows - 1;
                const uint8_t *s = src + static_cast<ptrdiff_t>(sr) * pitch;
                uint8_t *d = g + r * gs;
                if (ox + w <= cols) {
                    memcpy(d, s + ox, static_cast<size_t>(w));
                } else {
                    for (int q = 0; q < w; ++q)
                        d[q] = s[ox + q < cols ? ox + q : cols - 1];
                }
            }
            memset(acc, 0, 16 * sizeof(int32_t));
            const int nk = hy - (c->ex_h[k][t] == 4), ni = hx - (c->ex_w[k][t] == 4);
            for (int kk = 0; kk < nk; ++kk)
                for (int ii = 0; ii < ni; ++ii)
                    simgp_fdct_blocknxn_full_compute(g + 4 * kk * gs + 4 * ii, gs,
                                                     yset + (t * hy + kk) * 16,
                                                     xset + (t * hx + ii) * 16, acc);
            const int x0 = 4 * bx, y0 = 4 * by;
            const int32_t *fac = c->norm[k][t];
            if (x0 + 4 <= dst_stride && y0 + 4 <= dst_buf_h) {
                simgp_idct_block4x4(acc, fac, dst + static_cast<ptrdiff_t>(y0) * dst_stride + x0,
                                    dst_stride);
            } else if (x0 < dst_stride && y0 < dst_buf_h) {
                int16_t coef[16];
                for (int q = 0; q < 16; ++q) {
                    const int32_t v = ((acc[q] >> 16) * fac[q]) >> 8;
                    coef[q] = static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
                }
                simgp_idct_blocknxn_float(coef, dst + static_cast<ptrdiff_t>(y0) * dst_stride + x0,
                                          dst_stride, dst_stride - x0, dst_buf_h - y0);
            }
        }
}

struct Job {
    const simgp_rsz_new_ctx *c;
    const simgp_img *src;
    simgp_img *dst;
    const int16_t *y, *x;
    sem_t *start, *done;
};

// Transform stage on the split chroma planes and the destination chroma.
void chroma_out(const simgp_rsz_new_ctx *c, simgp_img *dst, const int16_t *y, const int16_t *x)
{
    if (dst->fmt == SIMGP_FMT_YUV420) {
        simgp_rsz_new_plane(c, 1, c->split_cb, dst->plane[1], dst->stride[1], dst->buf_height[1],
                            y, x);
        simgp_rsz_new_plane(c, 1, c->split_cr, dst->plane[2], dst->stride[2], dst->buf_height[2],
                            y, x);
    } else {
        const int hs = dst->stride[1] / 2;
        simgp_rsz_new_plane(c, 1, c->split_cb, c->rsz_cb, hs, dst->buf_height[1], y, x);
        simgp_rsz_new_plane(c, 1, c->split_cr, c->rsz_cr, hs, dst->buf_height[1], y, x);
        simgp_csc_8b8b_pck(c->rsz_cb, c->rsz_cr, dst->width[1], dst->height[1], hs, hs,
                           dst->stride[1], dst->plane[1]);
    }
}

// Exact box shrink of one source plane into a scratch plane of pitch
// stride / m, over the aligned width then the leftover columns.
void box_plane(const simgp_rsz_new_ctx *c, int p, bool pairs, const uint8_t *src, int stride,
               int buf_h, uint8_t *out)
{
    const int m = c->mode, w = stride / m, rows = buf_h / m;
    if (!c->misaligned[p]) {
        if (m == 2)
            (pairs ? simgp_8b8b_rsz_down_2x2 : simgp_8b_rsz_down_2x2)(src, out, w, rows);
        else
            (pairs ? simgp_8b8b_rsz_down_4x4 : simgp_8b_rsz_down_4x4)(src, out, w, rows);
        return;
    }
    const int aw = c->aligned_w[p] / m;
    if (m == 2) {
        if (aw > 0)
            (pairs ? simgp_8b8b_rsz_down_2x2_non_alignment
                   : simgp_8b_rsz_down_2x2_non_alignment)(src, out, w, rows, aw);
        (pairs ? simgp_8b8b_rsz_down_2x2_non_alignment_remain
               : simgp_8b_rsz_down_2x2_non_alignment_remain)(src, out, w, rows, aw, w);
    } else {
        if (aw > 0)
            (pairs ? simgp_8b8b_rsz_down_4x4_non_alignment
                   : simgp_8b_rsz_down_4x4_non_alignment)(src, out, w, rows, aw);
        (pairs ? simgp_8b8b_rsz_down_4x4_non_alignment_remain
               : simgp_8b_rsz_down_4x4_non_alignment_remain)(src, out, w, rows, aw, w);
    }
}

void chroma_job(const Job *j)
{
    const simgp_rsz_new_ctx *c = j->c;
    const int m = c->mode, s1 = j->src->stride[1];
    box_plane(c, 1, true, j->src->plane[1], s1, j->src->buf_height[1], c->pre_uv);
    simgp_csc_8b8b_unpck(c->pre_uv, s1 / m, j->src->buf_height[1] / m, s1 / m, s1 / (2 * m),
                         s1 / (2 * m), c->split_cb, c->split_cr);
    chroma_out(c, j->dst, j->y, j->x);
}

void *worker(void *arg)
{
    const Job *j = static_cast<const Job *>(arg);
    while (sem_wait(j->start) != 0 && errno == EINTR) {
    }
    chroma_job(j);
    sem_post(j->done);
    return nullptr;
}

bool plane_ok(const simgp_img &im, int p, int bytes_per_elem)
{
    const int64_t w = im.width[p], h = im.height[p], s = im.stride[p], b = im.buf_height[p];
    return w >= 1 && h >= 1 && s >= w * bytes_per_elem && b >= h && s <= kMaxSide &&
           b <= kMaxSide && s * b <= kMaxPlane;
}

bool half_of(int c, int l) { return c == l / 2 || c == (l + 1) / 2; }

void keep_geometry(simgp_rsz_new_ctx *c, const simgp_img pair[2])
{
    for (int i = 0; i < 2; ++i) {
        c->fmt[i] = pair[i].fmt;
        for (int p = 0; p < 3; ++p) {
            const bool used = p < 2 || pair[i].fmt == SIMGP_FMT_YUV420;
            c->geo[i][p][0] = used ? pair[i].width[p] : 0;
            c->geo[i][p][1] = used ? pair[i].height[p] : 0;
            c->geo[i][p][2] = used ? pair[i].stride[p] : 0;
            c->geo[i][p][3] = used ? pair[i].buf_height[p] : 0;
        }
    }
}

bool same_geometry(const simgp_rsz_new_ctx *c, const simgp_img *s, const simgp_img *d)
{
    const simgp_img *im[2] = {s, d};
    for (int i = 0; i < 2; ++i) {
        if (im[i]->fmt != c->fmt[i])
            return false;
        for (int p = 0; p < 3; ++p) {
            if (!c->geo[i][p][0])
                continue;
            if (im[i]->width[p] != c->geo[i][p][0] || im[i]->height[p] != c->geo[i][p][1] ||
                im[i]->stride[p] != c->geo[i][p][2] || im[i]->buf_height[p] != c->geo[i][p][3] ||
                !im[i]->plane[p])
                return false;
        }
    }
    return true;
}

int round_up(int v, int a) { return (v + a - 1) / a * a; }

} // namespace

extern "C" {

SCMN_API int simgp_rsz_new_init(const simgp_img pair[2], simgp_rsz_new_ctx *ctx, int16_t **y,
                                int16_t **x, int mode)
{
    if (!ctx)
        return -1;
    memset(ctx, 0, sizeof(*ctx));
    if (!pair || !y || !x || (mode != 0 && mode != 2 && mode != 4))
        return -1;
    *y = *x = nullptr;
    const simgp_img &s = pair[0], &d = pair[1];
    const bool d420 = d.fmt == SIMGP_FMT_YUV420;
    if (s.fmt != SIMGP_FMT_NV12 || (d.fmt != SIMGP_FMT_NV12 && !d420))
        return -1;
    if (!plane_ok(s, 0, 1) || !plane_ok(s, 1, 2) || !plane_ok(d, 0, 1) ||
        !plane_ok(d, 1, d420 ? 1 : 2) || (d420 && !plane_ok(d, 2, 1)))
        return -1;
    if (!half_of(s.width[1], s.width[0]) || !half_of(s.height[1], s.height[0]) ||
        !half_of(d.width[1], d.width[0]) || !half_of(d.height[1], d.height[0]) ||
        (d420 && (d.width[2] != d.width[1] || d.height[2] != d.height[1])))
        return -1;
    ctx->mode = mode;
    keep_geometry(ctx, pair);
    const int sw = s.width[0], sh = s.height[0];

    if (mode) {
        // Box shrinks step whole elements per output; strides not a
        // multiple of 32 take the non-aligned kernels.
        if (s.stride[0] % (2 * mode) || s.stride[1] % (2 * mode))
            return -1;
        const float rx = static_cast<float>(sw) / static_cast<float>(d.width[0]);
        const float ry = static_cast<float>(sh) / static_cast<float>(d.height[0]);
        ctx->exact = rx == static_cast<float>(mode) && ry == static_cast<float>(mode);
        for (int p = 0; p < 2; ++p) {
            ctx->misaligned[p] = s.stride[p] % 32 != 0;
            ctx->aligned_w[p] = s.stride[p] / 32 * 32;
        }
        if (d.layout == 0)
            ctx->pad_edge = !(sw == s.stride[0] && sh == s.buf_height[0]);
    }

    bool ok = true;
    if (ctx->exact) {
        if (d420)
            ctx->exact_uv = static_cast<uint8_t *>(alloc(
                int64_t(s.stride[1] / mode) * (s.buf_height[1] / mode), ok));
        if (!ok) {
            free_all(ctx, y, x);
            return -1;
        }
        ctx->ready = 1;
        return 0;
    }

    // Transform-stage input sizes and the source planes it reads.
    int iw = sw, ih = sh, ciw = s.width[1], cih = s.height[1];
    if (mode == 2) {
        iw = sw / 2;
        iw -= iw & 1;
        ih = sh / 2;
        ciw = iw / 2;
        cih = sh / 4;
    } else if (mode == 4) {
        iw = sw / 4;
        iw += iw & 1;
        ih = sh / 4;
        ciw = iw / 2;
        cih = sh / 8;
    }
    if (iw < 1 || ih < 1 || ciw < 1 || cih < 1)
        return -1;
    const int m = mode ? mode : 1;
    ctx->src_pitch[0] = s.stride[0] / m;
    ctx->src_rows[0] = sh / m;
    ctx->src_pitch[1] = s.stride[1] / (2 * m);
    ctx->src_rows[1] = s.height[1] / m;
    for (int k = 0; k < 2; ++k)
        ctx->src_cols[k] = ctx->src_pitch[k];
    if (ctx->src_rows[0] < 1 || ctx->src_rows[1] < 1)
        return -1;
    ctx->dst_stride[0] = d.stride[0];
    ctx->dst_buf_h[0] = d.buf_height[0];
    ctx->dst_stride[1] = d420 ? d.stride[1] : d.stride[1] / 2;
    ctx->dst_buf_h[1] = d.buf_height[1];

    simgp_rsz_new_geometry(ctx, 0, iw, ih, d.width[0], d.height[0]);
    simgp_rsz_new_geometry(ctx, 1, ciw, cih, d.width[1], d.height[1]);
    // A shrinking stage whose chroma blocks fit the luma matrices.
    for (int k = 0; k < 2; ++k)
        if (ctx->blk_w[k][0] < 4 || ctx->blk_h[k][0] < 4 ||
            ctx->blk_w[k][0] > SIMGP_RSZ_NEW_MAX_BLOCK || ctx->blk_h[k][0] > SIMGP_RSZ_NEW_MAX_BLOCK)
            return -1;
    for (int k = 0; k < 2; ++k)
        for (int t = 0; t < ctx->ntypes[k]; ++t)
            if (ctx->blk_w[k][t] > 4 * ctx->hx[k] || ctx->blk_h[k][t] > 4 * ctx->hy[k])
                return -1;
    const int hx = ctx->hx[0], hy = ctx->hy[0], nt = ctx->ntypes[0];
    const int64_t nblk = int64_t(ctx->nblk[0]) + ctx->nblk[1];
    for (int k = 0; k < 2; ++k) {
        const int64_t gn = int64_t(ctx->hx[k]) * ctx->hy[k] * 16;
        ctx->gather[k] = static_cast<uint8_t *>(alloc(gn, ok));
        if (ok)
            memset(ctx->gather[k], 0, static_cast<size_t>(gn));
    }
    *y = static_cast<int16_t *>(alloc(int64_t(nt) * hy * 32, ok));
    *x = static_cast<int16_t *>(alloc(int64_t(nt) * hx * 32, ok));
    ctx->blk_type = static_cast<uint8_t *>(alloc(nblk, ok));
    ctx->org_x = static_cast<int32_t *>(alloc(nblk * 4, ok));
    ctx->org_y = static_cast<int32_t *>(alloc(nblk * 4, ok));
    for (int k = 0; k < 2; ++k)
        ctx->acc[k] = static_cast<int32_t *>(alloc(64, ok));
    if (mode) {
        ctx->pre_y = static_cast<uint8_t *>(
            alloc(int64_t(s.stride[0] / m) * (s.buf_height[0] / m), ok));
        ctx->pre_uv = static_cast<uint8_t *>(
            alloc(int64_t(s.stride[1] / m) * (s.buf_height[1] / m), ok));
    }
    const int64_t split_half = int64_t(s.stride[1] / (2 * m)) * (s.buf_height[1] / m);
    ctx->split_cb = static_cast<uint8_t *>(alloc(2 * split_half, ok));
    if (!d420) {
        const int64_t half = int64_t(d.stride[1] / 2) * d.buf_height[1];
        ctx->rsz_cb = static_cast<uint8_t *>(alloc(2 * half, ok));
        if (ok)
            ctx->rsz_cr = ctx->rsz_cb + half;
    }
    if (!ok) {
        free_all(ctx, y, x);
        return -1;
    }
    ctx->split_cr = ctx->split_cb + split_half;
    {
        const int n = ctx->out_w[0] > ctx->out_h[0] ? ctx->out_w[0] : ctx->out_h[0];
        int32_t *sz = static_cast<int32_t *>(alloc(int64_t(n) * 8 / 4 + 8, ok));
        if (!ok) {
            free_all(ctx, y, x);
            return -1;
        }
        for (int k = 0; k < 2; ++k)
            simgp_rsz_new_blocks(ctx, k, sz, sz + n / 4 + 1);
        release_t(sz);
    }
    // Chroma shares the luma matrices when its blocks are the same;
    // otherwise (odd or tiny chroma planes) it gets its own.
    bool shared = ctx->blk_w[1][0] == ctx->blk_w[0][0] && ctx->blk_h[1][0] == ctx->blk_h[0][0] &&
                  ctx->hx[1] == hx && ctx->hy[1] == hy;
    for (int64_t i = ctx->nblk[0]; shared && i < nblk; ++i)
        shared = ctx->blk_type[i] < nt;
    if (!shared) {
        ctx->own_y = static_cast<int16_t *>(alloc(int64_t(ctx->ntypes[1]) * ctx->hy[1] * 32, ok));
        ctx->own_x = static_cast<int16_t *>(alloc(int64_t(ctx->ntypes[1]) * ctx->hx[1] * 32, ok));
        if (!ok) {
            free_all(ctx, y, x);
            return -1;
        }
        simgp_rsz_new_matrices(ctx, 1, ctx->own_y, ctx->own_x);
    }
    simgp_rsz_new_matrices(ctx, 0, *y, *x);
    ctx->ready = 1;
    return 0;
}

SCMN_API int simgp_rsz_new(simgp_img *src, simgp_img *dst, simgp_rsz_new_ctx *ctx, int16_t **y,
                           int16_t **x)
{
    if (!src || !dst || !ctx || !ctx->ready || !same_geometry(ctx, src, dst))
        return -1;
    const int m = ctx->mode;
    if (!ctx->exact && (!y || !x || !*y || !*x))
        return -1;
    if (m && ctx->pad_edge) {
        padding_edge_y(src->plane[0], src->width[0], src->height[0], src->stride[0],
                       src->buf_height[0]);
        padding_edge_uv(src->plane[1], 2 * src->width[1], src->height[1], src->stride[1],
                        src->buf_height[1]);
    }
    if (ctx->exact) {
        // Never past the destination's stride and buffer height.
        auto lim = [](int a, int b) { return a < b ? a : b; };
        simgp_img &d = *dst;
        (m == 4 ? simgp_8b_rsz_down_4x4_non_dct : simgp_8b_rsz_down_2x2_non_dct)(
            src->plane[0], src->stride[0], d.plane[0], d.stride[0],
            lim(src->stride[0] / m, d.stride[0]), lim(src->buf_height[0] / m, d.buf_height[0]));
        auto box_uv = m == 4 ? simgp_8b8b_rsz_down_4x4_non_dct : simgp_8b8b_rsz_down_2x2_non_dct;
        const int cw = src->stride[1] / m, crows = src->buf_height[1] / m;
        if (d.fmt == SIMGP_FMT_NV12) {
            box_uv(src->plane[1], src->stride[1], d.plane[1], d.stride[1], lim(cw, d.stride[1]),
                   lim(crows, d.buf_height[1]));
        } else {
            box_uv(src->plane[1], src->stride[1], ctx->exact_uv, cw, cw, crows);
            const int n = lim(cw, 2 * lim(d.stride[1], d.stride[2])) & ~1;
            simgp_csc_8b8b_unpck(ctx->exact_uv, n, lim(crows, lim(d.buf_height[1], d.buf_height[2])),
                                 cw, d.stride[1], d.stride[2], d.plane[1], d.plane[2]);
        }
        return 0;
    }
    if (!m) {
        simgp_csc_8b8b_unpck(src->plane[1], src->stride[1] & ~1, src->height[1], src->stride[1],
                             src->stride[1] / 2, src->stride[1] / 2, ctx->split_cb,
                             ctx->split_cr);
        simgp_rsz_new_plane(ctx, 0, src->plane[0], dst->plane[0], dst->stride[0],
                            dst->buf_height[0], *y, *x);
        chroma_out(ctx, dst, *y, *x);
        return 0;
    }

    sem_t start, done;
    Job job = {ctx, src, dst, *y, *x, &start, &done};
    bool sems = false, threaded = false;
    pthread_t th;
    if (sem_init(&start, 0, 0) == 0) {
        if (sem_init(&done, 0, 0) == 0)
            sems = true;
        else
            sem_destroy(&start);
    }
    if (sems) {
        if (pthread_create(&th, nullptr, worker, &job) == 0) {
            threaded = true;
            sem_post(&start);
        } else {
            printf(" err \n ");
        }
    }
    box_plane(ctx, 0, false, src->plane[0], src->stride[0], src->buf_height[0], ctx->pre_y);
    simgp_rsz_new_plane(ctx, 0, ctx->pre_y, dst->plane[0], dst->stride[0], dst->buf_height[0],
                        *y, *x);
    if (threaded) {
        while (sem_wait(&done) != 0 && errno == EINTR) {
        }
        pthread_join(th, nullptr);
    } else {
        chroma_job(&job); // no worker: chroma on this thread
    }
    if (sems) {
        sem_destroy(&start);
        sem_destroy(&done);
    }
    return 0;
}

SCMN_API int simgp_rsz_new_deinit(const simgp_img pair[2], simgp_rsz_new_ctx *ctx, int16_t **y,
                                  int16_t **x)
{
    (void)pair;
    if (!ctx)
        return 0;
    free_all(ctx, y, x);
    return 0;
}

SCMN_API int simgp_rsz_new_set_img(simgp_img pair[2])
{
    if (!pair)
        return 0;
    const int layout = pair[1].layout;
    for (int i = 0; i < 2; ++i) {
        simgp_img &im = pair[i];
        const int w = im.width[0], h = im.height[0];
        if (im.fmt == SIMGP_FMT_NV12 && layout == 0) {
            im.stride[0] = im.stride[1] = round_up(w, 128);
            im.buf_height[0] = round_up(h, 32);
            im.width[1] = w / 2;
            im.height[1] = h / 2;
            im.buf_height[1] = round_up(h / 2, 16);
        } else if (im.fmt == SIMGP_FMT_NV12 && layout == 1) {
            if (i == 0) {
                im.stride[0] = im.stride[1] = w;
                im.buf_height[0] = h;
                im.buf_height[1] = h / 2;
            } else {
                im.stride[0] = im.stride[1] = round_up(w, 16);
                im.buf_height[0] = round_up(h, 16);
                im.buf_height[1] = round_up(h / 2, 16);
            }
            im.width[1] = w / 2;
            im.height[1] = h / 2;
        } else if (im.fmt == SIMGP_FMT_YUV420) {
            for (int p = 0; p < 3; ++p) {
                im.stride[p] = round_up(im.width[p], 16);
                im.buf_height[p] = round_up(im.height[p], 16);
            }
        }
    }
    return 0;
}

} // extern "C"
