// Loop filters of the thumbnail HEVC decoder over a whole decoded picture:
// deblocking (H.265 8.7.2) from the edge map the slice decoder writes, then
// SAO (8.7.3) per component in place, CTB by CTB, with the rows on both
// sides of every CTB-row boundary saved first and one saved column per
// task. With workers, each stage runs as row tasks (CTB rows i, i + n, ...):
// all vertical edges, then all horizontal edges, then SAO, each stage
// complete before the next; the edges of one direction touch disjoint
// samples, and SAO tasks read only saved lines and their own rows.
#include "arac_ctx.h"
#include "arac_lf_kernels.h"
#include "arac_sd.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <cstring>
#include <utility>

namespace {

constexpr uint8_t kChromaQp[14] = {29, 30, 31, 32, 33, 33, 34, 34, 35, 35, 36, 36, 37, 37}; // qPi 30..43

inline int clip3(int lo, int hi, int v) { return v < lo ? lo : v > hi ? hi : v; }

// QpC of the chroma deblocking: Table 8-10 for 4:2:0, Min(qPi, 51) else
inline int df_chroma_qp(int qpi, int cfi)
{
    if (cfi == 1)
        return qpi < 30 ? qpi : qpi > 43 ? qpi - 6 : kChromaQp[qpi - 30];
    return qpi < 51 ? qpi : 51;
}

// The edge and SAO kernels: the kernel table's when it holds those of
// this sample size (it follows the last sequence header), else the NEON
// forms directly.
template <typename T> struct LfKernels {
    using Edge = void (*)(T *, ptrdiff_t, ptrdiff_t, int, int, int, int, int);
    using Chroma = void (*)(T *, ptrdiff_t, ptrdiff_t, int, int, int, int, int);
    using Eo = void (*)(T *, ptrdiff_t, const T *, ptrdiff_t, int, int, int, const int *, int, int);
    using Bo = void (*)(T *, ptrdiff_t, const T *, ptrdiff_t, int, int, int, const int *, int);
    Edge luma = arac_df_luma_neon<T>;
    Chroma chroma = arac_df_chroma_neon<T>;
    Eo eo[4] = {arac_sao_eo_neon<T>, arac_sao_eo_neon<T>, arac_sao_eo_neon<T>, arac_sao_eo_neon<T>};
    Bo bo = arac_sao_bo_neon<T>;

    explicit LfKernels(const aracd_ctx *h)
    {
        if ((h->bit_depth_luma > 8) != (sizeof(T) == 2))
            return;
        const aracd_ppi &t = h->ppi;
        if (t.df_scu_ver_l)
            luma = reinterpret_cast<Edge>(t.df_scu_ver_l);
        if (t.df_scu_ver_c)
            chroma = reinterpret_cast<Chroma>(t.df_scu_ver_c);
        for (int c = 0; c < 4; c++)
            if (t.sao_eo[c])
                eo[c] = reinterpret_cast<Eo>(t.sao_eo[c]);
        if (t.sao_bo)
            bo = reinterpret_cast<Bo>(t.sao_bo);
    }
};

// the maps describe pic and match its buffer: size, sample size, format
template <typename T> bool filterable(const aracd_ctx *h, const arac_picbuf *pic)
{
    const arac_sd *sd = h->sd;
    if (!sd || sd->lf_pic != pic)
        return false;
    const arac_lf_pic &f = sd->lfp;
    const int sx = f.cfi == 1 || f.cfi == 2, sy = f.cfi == 1;
    return pic->chroma_format_idc == f.cfi && (f.bd_y > 8) == (sizeof(T) == 2) && (f.bd_c > 8) == (f.bd_y > 8) &&
           h->width <= pic->width && h->height <= pic->height && (h->width >> sx) <= pic->width_chroma &&
           (h->height >> sy) <= pic->height_chroma && sd->w4 * 4 >= h->width && sd->h4 * 4 >= h->height;
}

// edges of direction dir (0 vertical, 1 horizontal) in CTB rows first,
// first + step, ..., in the 4-sample columns [xa, xb) and rows [ya, yb)
template <typename T>
int deblock_rows(aracd_ctx *h, arac_picbuf *pic, int dir, int first, int step, int xa, int xb, int ya, int yb)
{
    // without maps of this picture (they were cleared for a later one, or
    // the sequence ended before it was complete) it stays unfiltered
    if (!filterable<T>(h, pic))
        return 0;
    arac_sd *sd = h->sd;
    const arac_lf_pic &lfp = sd->lfp;
    const int W = h->width, H = h->height, w4 = sd->w4, h4 = sd->h4;
    const int cfi = lfp.cfi, sx = cfi == 1 || cfi == 2, sy = cfi == 1;
    const int bdY = lfp.bd_y, bdC = lfp.bd_c, log2ctb = h->log2_ctb, wctb = h->w_ctb;
    const int cb_off = static_cast<int8_t>(pic->flags[2] >> 8), cr_off = static_cast<int8_t>(pic->flags[2]);
    const bool pcm_nf = lfp.pcm_nf != 0;
    T *pl[3];
    ptrdiff_t st[3];
    for (int c = 0; c < 3; c++) {
        pl[c] = static_cast<T *>(pic->origin[c]);
        st[c] = (c ? pic->stride_chroma : pic->stride_luma) / static_cast<int>(sizeof(T));
    }
    const LfKernels<T> k(h);
    auto nf = [&](size_t u) {
        uint8_t f = sd->flags[u];
        return (f & 2) || ((f & 1) && pcm_nf) ? 1 : 0;
    };
    const int rows4 = h->ctb_size / 4;
    {
        int shift = dir ? 2 : 0;
        const int y4end = yb < h4 ? yb : h4;
        for (int y4 = ya > dir ? ya : dir; y4 < y4end; y4++) {
            if ((y4 / rows4 - first) % step)
                continue;
            const int x4end = xb < w4 ? xb : w4;
            for (int x4 = xa > 1 - dir ? xa : 1 - dir; x4 < x4end; x4++) {
                size_t u = static_cast<size_t>(y4) * w4 + x4;
                int bs = sd->bs[u] >> shift & 3;
                if (!bs)
                    continue;
                int x = x4 * 4, y = y4 * 4;
                if (x >= W || y >= H)
                    continue;
                size_t pu = dir ? u - w4 : u - 1;
                const arac_lf_ctb &lf = sd->lf[(y >> log2ctb) * wctb + (x >> log2ctb)];
                int qpl = (sd->qp[u] + sd->qp[pu] + 1) >> 1;
                int beta = arac_tbl_df_beta[clip3(0, 51, qpl + lf.beta_offset)] << (bdY - 8);
                int tc = arac_tbl_df_tc[clip3(0, 53, qpl + 2 * (bs - 1) + lf.tc_offset)] << (bdY - 8);
                ptrdiff_t xs = dir ? st[0] : 1, ls = dir ? 1 : st[0];
                int np = nf(pu), nq = nf(u);
                if (!np || !nq)
                    k.luma(pl[0] + y * st[0] + x, xs, ls, beta, tc, np, nq, bdY);
                if (!cfi || bs != 2)
                    continue;
                // chroma edges lie on the 8-sample chroma grid
                if (dir == 0 ? (x >> sx) & 7 : (y >> sy) & 7)
                    continue;
                int xc = x >> sx, yc = y >> sy;
                int n = dir ? 4 >> sx : 4 >> sy;
                ptrdiff_t cxs = dir ? st[1] : 1, cls = dir ? 1 : st[1];
                for (int c = 1; c <= 2; c++) {
                    int qpi = ((sd->qp[u] + sd->qp[pu] + 1) >> 1) + (c == 1 ? cb_off : cr_off);
                    int qpc = df_chroma_qp(qpi, cfi);
                    int tcc = arac_tbl_df_tc[clip3(0, 53, qpc + 2 + lf.tc_offset)] << (bdC - 8);
                    if (!np || !nq)
                        k.chroma(pl[c] + yc * st[c] + xc, cxs, cls, n, tcc, np, nq, bdC);
                }
            }
        }
    }
    return 0;
}

// SAO may read the CTB (rx + dx, ry + dy) from CTB rs (H.265 8.7.3.2)
bool sao_usable(const aracd_ctx *h, const arac_sd *sd, int rs, int rx, int ry, int dx, int dy)
{
    int nx = rx + dx, ny = ry + dy;
    if (nx < 0 || ny < 0 || nx >= h->w_ctb || ny >= h->h_ctb)
        return false;
    int nrs = ny * h->w_ctb + nx;
    const arac_lf_ctb &a = sd->lf[rs], &b = sd->lf[nrs];
    if (a.slice_addr != b.slice_addr) {
        bool neighbour_first = sd->rs2ts[b.slice_addr] < sd->rs2ts[a.slice_addr];
        if (neighbour_first ? !a.lf_across : !b.lf_across)
            return false;
    }
    if (sd->ctb_tile[rs] != sd->ctb_tile[nrs] && !sd->lfp.across_tiles)
        return false;
    return true;
}

// the rows on both sides of the boundary above CTB row i, samples
// [xa, xb) of wc
template <typename T>
void save_lines(T *lines, T *below_lines, size_t line_len, const T *dst, ptrdiff_t st, int wc, int ch, int i, int xa,
                int xb)
{
    for (int k = 0; k < 2; k++) {
        T *l = (k ? below_lines : lines) + static_cast<size_t>(i) * line_len;
        const T *row = dst + (static_cast<ptrdiff_t>(i) * ch - 1 + k) * st;
        std::memcpy(l + 1 + xa, row + xa, static_cast<size_t>(xb - xa) * sizeof(T));
        if (xa == 0)
            l[0] = row[0];
        if (xb == wc)
            l[wc + 1] = row[wc - 1];
    }
}

struct SaoJob {
    void *lines_above, *lines_below, *scratch;
    size_t line_len, task_len;
};

// saves the lines of every CTB-row boundary; *job tells the row tasks
// where; 1: nothing to filter
template <typename T> int sao_prepare(aracd_ctx *h, arac_picbuf *pic, int comp, int tasks, SaoJob *job)
{
    if (!filterable<T>(h, pic))
        return 1;
    arac_sd *sd = h->sd;
    const arac_lf_pic &lfp = sd->lfp;
    const int cfi = lfp.cfi;
    if (comp && !cfi)
        return 1;
    const int sx = comp && (cfi == 1 || cfi == 2), sy = comp && cfi == 1;
    const int wc = h->width >> sx;
    (void)sy;
    const int ctb = h->ctb_size, cw = ctb >> sx, ch = ctb >> sy;
    T *dst = static_cast<T *>(pic->origin[comp]);
    ptrdiff_t st = (comp ? pic->stride_chroma : pic->stride_luma) / static_cast<int>(sizeof(T));
    bool any = false;
    for (uint32_t rs = 0; rs < h->f_ctb && !any; rs++)
        any = sd->sao[rs].type[comp] != 0;
    if (!any)
        return 1;
    // Filtering is in place. What a CTB reads of its neighbours before SAO
    // changed them: the last row of the CTB row above and the first row of
    // the CTB row below (saved for the whole component first), and the last
    // column of the CTB to the left (saved while that CTB was filtered);
    // the rest of its ring is still unfiltered in the plane. Block and ring
    // go to the task's scratch block, which also keeps the samples that
    // exempt CUs get back.
    const int nrow = h->h_ctb, sst = cw + 2;
    const size_t line_len = static_cast<size_t>(wc) + 2;
    const size_t task_len = static_cast<size_t>(sst) * (ch + 2) + 2 * static_cast<size_t>(ch);
    const size_t need = (2 * static_cast<size_t>(nrow) * line_len + task_len * tasks) * sizeof(T);
    if (need > sd->sao_copy_size) {
        std::free(sd->sao_copy);
        sd->sao_copy = std::malloc(need);
        sd->sao_copy_size = sd->sao_copy ? need : 0;
        if (!sd->sao_copy)
            return ARACD_ERR_OUT_OF_MEMORY;
    }
    T *lines = static_cast<T *>(sd->sao_copy);
    T *below_lines = lines + static_cast<size_t>(nrow) * line_len;
    // line i: row i * ch - 1 above, row i * ch below, from sample -1 to
    // sample wc (the ends repeat the edge samples; availability keeps the
    // kernels off them)
    for (int i = 1; i < nrow; i++)
        save_lines(lines, below_lines, line_len, dst, st, wc, ch, i, 0, wc);
    job->lines_above = lines;
    job->lines_below = below_lines;
    job->scratch = below_lines + static_cast<size_t>(nrow) * line_len;
    job->line_len = line_len;
    job->task_len = task_len;
    return 0;
}

// SAO of CTB rows first, first + step, ..., CTB columns [cx0, cx1), with
// the task's own scratch. lcol, rcol: the columns left of cx0 and at cx1
// as they were before SAO, when another task filters those CTBs.
template <typename T>
void sao_rows(aracd_ctx *h, arac_picbuf *pic, int comp, const SaoJob &job, int first, int step, int slot, int cx0,
              int cx1, const T *lcol, const T *rcol)
{
    arac_sd *sd = h->sd;
    const arac_lf_pic &lfp = sd->lfp;
    const int cfi = lfp.cfi;
    const int sx = comp && (cfi == 1 || cfi == 2), sy = comp && cfi == 1;
    const int wc = h->width >> sx, hc = h->height >> sy;
    const int bd = comp ? lfp.bd_c : lfp.bd_y;
    const int ctb = h->ctb_size, cw = ctb >> sx, ch = ctb >> sy;
    T *dst = static_cast<T *>(pic->origin[comp]);
    ptrdiff_t st = (comp ? pic->stride_chroma : pic->stride_luma) / static_cast<int>(sizeof(T));
    const int sst = cw + 2;
    const size_t line_len = job.line_len;
    const T *lines = static_cast<const T *>(job.lines_above);
    const T *below_lines = static_cast<const T *>(job.lines_below);
    T *scr = static_cast<T *>(job.scratch) + job.task_len * static_cast<size_t>(slot);
    T *col_left = scr + static_cast<size_t>(sst) * (ch + 2), *col_right = col_left + ch;
    const bool exempt = lfp.pcm_nf || lfp.bypass;
    const LfKernels<T> k(h);
    static const int8_t kNb[8][2] = {{-1, 0}, {0, -1}, {1, -1}, {-1, -1}, {-1, 1}, {1, 0}, {0, 1}, {1, 1}};
    for (int ry = first; ry < h->h_ctb; ry += step) {
        if (lcol)
            std::memcpy(col_left, lcol, static_cast<size_t>(ch) * sizeof(T));
        for (int rx = cx0; rx < cx1; rx++) {
            int rs = ry * h->w_ctb + rx;
            const arac_sao_rec &r = sd->sao[rs];
            int x0 = rx * cw, y0 = ry * ch;
            int w = wc - x0 < cw ? wc - x0 : cw, hh = hc - y0 < ch ? hc - y0 : ch;
            T *d = dst + y0 * st + x0;
            // block and ring before SAO, the block at s (stride sst)
            T *s = scr + sst + 1;
            const bool left = rx > 0, right = x0 + w < wc, below = y0 + hh < hc;
            const T *next = rx + 1 == cx1 && rcol ? rcol : nullptr;
            for (int j = 0; j < hh; j++) {
                const T *p = d + j * st;
                T *q = s + j * sst;
                std::memcpy(q, p, static_cast<size_t>(w) * sizeof(T));
                q[-1] = left ? col_left[j] : p[0];
                q[w] = right ? (next ? next[j] : p[w]) : p[w - 1];
                col_right[j] = p[w - 1];
            }
            if (ry > 0)
                std::memcpy(s - sst - 1, lines + static_cast<size_t>(ry) * line_len + x0,
                            static_cast<size_t>(w + 2) * sizeof(T));
            else
                std::memcpy(s - sst - 1, s - 1, static_cast<size_t>(w + 2) * sizeof(T));
            T *bot = s + hh * sst;
            if (below) {
                // the next CTB row's first line as it was before SAO
                const T *p = below_lines + static_cast<size_t>(ry + 1) * line_len + 1 + x0;
                std::memcpy(bot, p, static_cast<size_t>(w) * sizeof(T));
                bot[-1] = left ? p[-1] : p[0];
                bot[w] = right ? p[w] : p[w - 1];
            } else {
                std::memcpy(bot - 1, bot - sst - 1, static_cast<size_t>(w + 2) * sizeof(T));
            }
            std::swap(col_left, col_right);
            if (!r.type[comp])
                continue;
            int off[5] = {0, r.offset[comp][0], r.offset[comp][1], r.offset[comp][2], r.offset[comp][3]};
            if (r.type[comp] == 1) {
                k.bo(d, st, s, sst, w, hh, r.band[comp], off, bd);
            } else {
                int avail = 0;
                for (int k = 0; k < 8; k++)
                    if (sao_usable(h, sd, rs, rx, ry, kNb[k][0], kNb[k][1]))
                        avail |= 1 << k;
                k.eo[r.band[comp] & 3](d, st, s, sst, w, hh, r.band[comp], off, avail, bd);
            }
            if (!exempt)
                continue;
            // PCM samples without loop filtering and bypass CUs keep their values
            const bool pcm_nf = lfp.pcm_nf != 0;
            int bw = 4 >> sx, bh = 4 >> sy;
            for (int yy = 0; yy < hh; yy += bh)
                for (int xx = 0; xx < w; xx += bw) {
                    size_t u = static_cast<size_t>(((y0 + yy) << sy) >> 2) * sd->w4 + (((x0 + xx) << sx) >> 2);
                    uint8_t f = sd->flags[u];
                    if (!((f & 2) || ((f & 1) && pcm_nf)))
                        continue;
                    for (int j = 0; j < bh && yy + j < hh; j++)
                        std::memcpy(d + (yy + j) * st + xx, s + static_cast<size_t>(yy + j) * sst + xx,
                                    static_cast<size_t>(bw < w - xx ? bw : w - xx) * sizeof(T));
                }
        }
    }
}

// ------------------------------------------------------------ row tasks
struct LfTask {
    aracd_ctx *h;
    arac_picbuf *pic;
    int kind; // 0, 1: deblocking direction; 2: SAO of comp
    int comp;
    int first, step;
    const SaoJob *job;
    int result;
};

template <typename T> int lf_task(void *arg)
{
    auto *t = static_cast<LfTask *>(arg);
    if (t->kind < 2)
        t->result = deblock_rows<T>(t->h, t->pic, t->kind, t->first, t->step, 0, t->h->sd->w4, 0, t->h->sd->h4);
    else
        sao_rows<T>(t->h, t->pic, t->comp, *t->job, t->first, t->step, t->first, 0, t->h->w_ctb, nullptr, nullptr);
    return 0;
}

// tasks the picture's filters run as: the thread count when every worker
// is there (the caller is task 0), else 1
int task_count(const aracd_ctx *h)
{
    int n = h->threads;
    if (n < 2 || !h->mtal.run || !h->mtal.wait)
        return 1;
    n = n > 8 ? 8 : n;
    n = n > h->h_ctb ? h->h_ctb : n;
    for (int i = 1; i < n; i++)
        if (!h->worker[i])
            return 1;
    return n < 1 ? 1 : n;
}

// runs tasks 1 .. n - 1 on the workers and task 0 here; every worker is
// back when it returns
template <typename T> int run_tasks(aracd_ctx *h, LfTask *t, int n)
{
    int started = 1;
    for (int i = 1; i < n; i++, started++)
        if (h->mtal.run(h->worker[i], lf_task<T>, &t[i]) != 0)
            break;
    // tasks no worker took run here
    for (int i = started; i < n; i++)
        lf_task<T>(&t[i]);
    lf_task<T>(&t[0]);
    for (int i = 1; i < started; i++) {
        int r = 0;
        h->mtal.wait(h->worker[i], &r);
    }
    int result = 0;
    for (int i = 0; i < n; i++)
        if (t[i].result < 0)
            result = t[i].result;
    return result;
}

template <typename T> int deblock(aracd_ctx *h, arac_picbuf *pic)
{
    if (!filterable<T>(h, pic))
        return 0;
    int n = task_count(h);
    LfTask t[8];
    for (int dir = 0; dir < 2; dir++) {
        for (int i = 0; i < n; i++)
            t[i] = LfTask{h, pic, dir, 0, i, n, nullptr, 0};
        int e = run_tasks<T>(h, t, n);
        if (e < 0)
            return e;
    }
    return 0;
}

template <typename T> int sao(aracd_ctx *h, arac_picbuf *pic, int comp)
{
    int n = task_count(h);
    SaoJob job{};
    int e = sao_prepare<T>(h, pic, comp, n, &job);
    if (e)
        return e < 0 ? e : 0;
    LfTask t[8];
    for (int i = 0; i < n; i++)
        t[i] = LfTask{h, pic, 2, comp, i, n, &job, 0};
    return run_tasks<T>(h, t, n);
}


// ------------------------------------------------------------ in-loop jobs
constexpr int kChainComps = 3;
// The jobs of a row: vertical edges of all but its last four lines (the
// row below predicts from the last line unfiltered), of the last four
// lines, horizontal edges with the saved lines, SAO.
enum { K_VM, K_VB, K_H, K_S, K_KINDS };

// first CTB column of part p (p == parts: the row's end)
inline int part_col(const aracd_ctx *h, int p) { return p * static_cast<int>(h->w_ctb) / h->sd->chain.parts; }

template <typename T> int chain_prepare(aracd_ctx *h, arac_picbuf *pic)
{
    arac_sd *sd = h->sd;
    arac_lf_chain &c = sd->chain;
    if (c.pic == pic)
        return 0;
    c.pic = nullptr;
    if (!h->lcu || !filterable<T>(h, pic))
        return 0;
    const int cfi = sd->lfp.cfi, nrow = h->h_ctb, ctb = h->ctb_size;
    const int parts = static_cast<int>(h->w_ctb) < ARAC_LF_PARTS ? static_cast<int>(h->w_ctb) : ARAC_LF_PARTS;
    size_t need = 0, col_len[kChainComps];
    for (int comp = 0; comp < kChainComps; comp++) {
        const int sx = comp && (cfi == 1 || cfi == 2), sy = comp && cfi == 1;
        const int cw = ctb >> sx, ch = ctb >> sy;
        c.line_len[comp] = static_cast<size_t>(h->width >> sx) + 2;
        c.task_len[comp] = static_cast<size_t>(cw + 2) * (ch + 2) + 2 * static_cast<size_t>(ch);
        col_len[comp] = static_cast<size_t>(nrow) * parts * 2 * ch;
        need += 2 * static_cast<size_t>(nrow) * c.line_len[comp] + ARAC_LF_SLOTS * c.task_len[comp] + col_len[comp];
    }
    need *= sizeof(T);
    if (need > c.buf_size) {
        std::free(c.buf);
        c.buf = std::malloc(need);
        c.buf_size = c.buf ? need : 0;
        if (!c.buf)
            return ARACD_ERR_OUT_OF_MEMORY;
    }
    if (nrow > c.rows) {
        std::free(c.state);
        // state, then part (one per row and kind), then cols
        c.state = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(nrow) * (K_KINDS + 2)));
        c.rows = c.state ? nrow : 0;
        if (!c.state)
            return ARACD_ERR_OUT_OF_MEMORY;
    }
    c.part = c.state + nrow;
    c.cols = c.part + K_KINDS * static_cast<size_t>(nrow);
    std::memset(c.state, 0, static_cast<size_t>(nrow) * (K_KINDS + 2));
    c.parts = parts;
    T *b = static_cast<T *>(c.buf);
    for (int comp = 0; comp < kChainComps; comp++) {
        c.above[comp] = b;
        b += static_cast<size_t>(nrow) * c.line_len[comp];
        c.below[comp] = b;
        b += static_cast<size_t>(nrow) * c.line_len[comp];
        c.scratch[comp] = b;
        b += ARAC_LF_SLOTS * c.task_len[comp];
        c.colbuf[comp] = b;
        b += col_len[comp];
    }
    c.lo = 0;
    c.lock = 0;
    c.running = 0;
    c.pic = pic;
    return 0;
}

// CTBs 0 .. n - 1 of row k are decoded whole (and, with records, replayed)
bool chain_row_done(const aracd_ctx *h, int k, int n)
{
    const arac_rec &r = h->sd->rec;
    if (r.on && (std::atomic_ref<int32_t>(const_cast<int32_t &>(r.row_done[k])).load(std::memory_order_acquire) &
                 ~ARAC_REC_STOP) < n)
        return false;
    const aracd_lcu *l = h->lcu + static_cast<size_t>(k) * h->w_ctb;
    for (int x = 0; x < n; x++)
        if (!l[x].done)
            return false;
    return true;
}

struct ChainLock {
    std::atomic_ref<int32_t> w;
    explicit ChainLock(int32_t &l) : w(l)
    {
        while (w.exchange(1, std::memory_order_acquire))
            while (w.load(std::memory_order_relaxed))
                std::this_thread::yield();
    }
    ~ChainLock() { w.store(0, std::memory_order_release); }
};

// parts p - 1 .. p + 1 of the job kind of row r are done
bool chain_near_done(const arac_lf_chain &c, int kind, int r, int p)
{
    const int lo = p > 0 ? p - 1 : 0, hi = p + 1 < c.parts ? p + 1 : p;
    const unsigned need = ((2u << hi) - (1u << lo)) << 4;
    return (c.part[K_KINDS * r + kind] & need) == need;
}

// part p of job kind of row r may run. VM: row r is reconstructed a CTB
// past the part; VB: rows r and r + 1 are; H: VM of the parts next to it
// in row r and VB in row r - 1 (the lines it filters); S: H of the parts
// next to it in rows r and r + 1 (in the last row VB of row r)
bool chain_ready(const aracd_ctx *h, int kind, int r, int p)
{
    const arac_lf_chain &c = h->sd->chain;
    const int last = h->h_ctb - 1;
    if (kind == K_VM || kind == K_VB) {
        int n = part_col(h, p + 1) + 1;
        n = n < static_cast<int>(h->w_ctb) ? n : static_cast<int>(h->w_ctb);
        return chain_row_done(h, r, n) && (kind == K_VM || r == last || chain_row_done(h, r + 1, n));
    }
    if (kind == K_H)
        return chain_near_done(c, K_VM, r, p) && (r == 0 || chain_near_done(c, K_VB, r - 1, p));
    return chain_near_done(c, K_H, r, p) &&
           (r == last ? chain_near_done(c, K_VB, r, p) : chain_near_done(c, K_H, r + 1, p));
}

// the two columns at the start of part p of row r (p > 0), before SAO
template <typename T> void chain_save_cols(aracd_ctx *h, int r, int p)
{
    arac_sd *sd = h->sd;
    arac_lf_chain &c = sd->chain;
    if (p <= 0 || p >= c.parts || (c.cols[r] >> p & 1))
        return;
    c.cols[r] = static_cast<uint8_t>(c.cols[r] | 1 << p);
    const auto *pic = static_cast<const arac_picbuf *>(c.pic);
    const int cfi = sd->lfp.cfi;
    for (int comp = 0; comp < kChainComps; comp++) {
        if (comp && !cfi)
            break;
        const int sx = comp && (cfi == 1 || cfi == 2), sy = comp && cfi == 1;
        const int cw = h->ctb_size >> sx, ch = h->ctb_size >> sy, hc = h->height >> sy;
        const int y0 = r * ch, hh = hc - y0 < ch ? hc - y0 : ch;
        const ptrdiff_t st = (comp ? pic->stride_chroma : pic->stride_luma) / static_cast<int>(sizeof(T));
        const T *src = static_cast<const T *>(pic->origin[comp]) + y0 * st + part_col(h, p) * cw - 1;
        T *col = static_cast<T *>(c.colbuf[comp]) + (static_cast<size_t>(r) * c.parts + p) * 2 * ch;
        for (int j = 0; j < hh; j++) {
            col[j] = src[j * st];
            col[ch + j] = src[j * st + 1];
        }
    }
}

// a ready job claimed (K_*) of *row, columns of part *part; -1 none
template <typename T> int chain_claim(aracd_ctx *h, int *row, int *part)
{
    arac_lf_chain &c = h->sd->chain;
    const int last = h->h_ctb - 1, all = (1 << c.parts) - 1;
    ChainLock lk(c.lock);
    while (c.lo <= last && (c.state[c.lo] & ARAC_LF_SDONE))
        c.lo++;
    for (int r = c.lo; r <= last; r++) {
        for (int kind = K_S; kind >= K_VM; kind--) {
            uint8_t &pk = c.part[K_KINDS * r + kind];
            if ((pk & all) == all)
                continue;
            for (int p = 0; p < c.parts; p++) {
                if (pk >> p & 1)
                    continue;
                if (!chain_ready(h, kind, r, p)) {
                    // VM: later parts and the rows below are not
                    // reconstructed either
                    if (kind == K_VM)
                        return -1;
                    continue;
                }
                pk = static_cast<uint8_t>(pk | 1 << p);
                if (kind == K_S) {
                    // the neighbouring parts must see these columns unfiltered
                    chain_save_cols<T>(h, r, p);
                    chain_save_cols<T>(h, r, p + 1);
                }
                std::atomic_ref<int32_t>(c.running).fetch_add(1, std::memory_order_relaxed);
                *row = r;
                *part = p;
                return kind;
            }
        }
    }
    return -1;
}

template <typename T> void chain_job(aracd_ctx *h, int kind, int r, int p, int slot)
{
    arac_sd *sd = h->sd;
    arac_lf_chain &c = sd->chain;
    auto *pic = static_cast<arac_picbuf *>(const_cast<void *>(c.pic));
    const int big = h->h_ctb + 1;
    const int cx0 = part_col(h, p), cx1 = part_col(h, p + 1);
    const int ctb4 = h->ctb_size / 4;
    if (kind == K_VM)
        deblock_rows<T>(h, pic, 0, r, big, cx0 * ctb4, cx1 * ctb4, r * ctb4, (r + 1) * ctb4 - 1);
    else if (kind == K_VB)
        deblock_rows<T>(h, pic, 0, r, big, cx0 * ctb4, cx1 * ctb4, (r + 1) * ctb4 - 1, (r + 1) * ctb4);
    else if (kind == K_H)
        deblock_rows<T>(h, pic, 1, r, big, cx0 * ctb4, cx1 * ctb4, r * ctb4, (r + 1) * ctb4);
    const int cfi = sd->lfp.cfi;
    for (int comp = 0; kind >= K_H && comp < kChainComps; comp++) {
        if (comp && !cfi)
            break;
        const int sx = comp && (cfi == 1 || cfi == 2), sy = comp && cfi == 1;
        const int wc = h->width >> sx, cw = h->ctb_size >> sx, ch = h->ctb_size >> sy;
        if (kind == K_H) {
            if (r == 0)
                continue;
            const T *dst = static_cast<const T *>(pic->origin[comp]);
            ptrdiff_t st = (comp ? pic->stride_chroma : pic->stride_luma) / static_cast<int>(sizeof(T));
            const int xb = cx1 * cw < wc ? cx1 * cw : wc;
            save_lines(static_cast<T *>(c.above[comp]), static_cast<T *>(c.below[comp]), c.line_len[comp], dst, st, wc,
                       ch, r, cx0 * cw, xb);
            continue;
        }
        bool any = false;
        for (int x = cx0; x < cx1 && !any; x++)
            any = sd->sao[r * h->w_ctb + x].type[comp] != 0;
        if (!any)
            continue;
        const T *cols = static_cast<const T *>(c.colbuf[comp]) + static_cast<size_t>(r) * c.parts * 2 * ch;
        const T *lcol = p > 0 ? cols + static_cast<size_t>(p) * 2 * ch : nullptr;
        const T *rcol = p + 1 < c.parts ? cols + static_cast<size_t>(p + 1) * 2 * ch + ch : nullptr;
        const SaoJob job{c.above[comp], c.below[comp], c.scratch[comp], c.line_len[comp], c.task_len[comp]};
        sao_rows<T>(h, pic, comp, job, r, big, slot, cx0, cx1, lcol, rcol);
    }
}

// marks part p of job kind of row r done (the lock held)
void chain_mark(arac_lf_chain &c, int kind, int r, int p)
{
    uint8_t &pk = c.part[K_KINDS * r + kind];
    pk = static_cast<uint8_t>(pk | 1 << (4 + p));
    if (kind == K_S && (pk >> 4) == (1 << c.parts) - 1)
        c.state[r] |= ARAC_LF_SDONE;
}

void chain_done(aracd_ctx *h, int kind, int r, int p)
{
    arac_lf_chain &c = h->sd->chain;
    {
        ChainLock lk(c.lock);
        chain_mark(c, kind, r, p);
    }
    std::atomic_ref<int32_t>(c.running).fetch_sub(1, std::memory_order_release);
    arac_rec_bump(&h->sd->rec);
}

template <typename T> int chain_pump(aracd_ctx *h, int slot, int most)
{
    int ran = 0, r = 0, p = 0;
    for (int kind; ran < most && (kind = chain_claim<T>(h, &r, &p)) >= 0; ran++) {
        chain_job<T>(h, kind, r, p, slot);
        chain_done(h, kind, r, p);
    }
    return ran > 0;
}
} // namespace

extern "C" {

int aracd_deblock_scu_dqp(aracd_ctx *h, arac_picbuf *pic)
{
    return pic->bit_depth > 8 ? deblock<uint16_t>(h, pic) : deblock<uint8_t>(h, pic);
}
int aracd_deblock_scu_dqp_16(aracd_ctx *h, arac_picbuf *pic) { return aracd_deblock_scu_dqp(h, pic); }

int aracd_sao(aracd_ctx *h, void *, arac_picbuf *pic, int comp)
{
    return pic->bit_depth > 8 ? sao<uint16_t>(h, pic, comp) : sao<uint8_t>(h, pic, comp);
}
int aracd_sao_16(aracd_ctx *h, void *sao_pic, arac_picbuf *pic, int comp) { return aracd_sao(h, sao_pic, pic, comp); }

int arac_lf_chain_prepare(aracd_ctx *h, arac_picbuf *pic)
{
    if (!h->sd)
        return 0;
    return pic->bit_depth > 8 ? chain_prepare<uint16_t>(h, pic) : chain_prepare<uint8_t>(h, pic);
}

int arac_lf_chain_pump(aracd_ctx *h, int slot)
{
    if (!h->sd || !h->sd->chain.pic)
        return 0;
    if (static_cast<const arac_picbuf *>(h->sd->chain.pic)->bit_depth > 8)
        return chain_pump<uint16_t>(h, slot, INT32_MAX);
    return chain_pump<uint8_t>(h, slot, INT32_MAX);
}

int arac_lf_chain_pump_one(aracd_ctx *h, int slot)
{
    if (!h->sd || !h->sd->chain.pic)
        return 0;
    if (static_cast<const arac_picbuf *>(h->sd->chain.pic)->bit_depth > 8)
        return chain_pump<uint16_t>(h, slot, 1);
    return chain_pump<uint8_t>(h, slot, 1);
}

int arac_lf_chain_running(const aracd_ctx *h)
{
    if (!h->sd || !h->sd->chain.pic)
        return 0;
    return std::atomic_ref<int32_t>(const_cast<int32_t &>(h->sd->chain.running)).load(std::memory_order_acquire);
}

int arac_lf_chain_finish(aracd_ctx *h, arac_picbuf *pic)
{
    if (!h->sd || h->sd->chain.pic != pic)
        return 0;
    arac_lf_chain &c = h->sd->chain;
    // no task runs now: the jobs left, whatever the rows' state; all
    // vertical edges before horizontal ones before SAO
    const bool wide = pic->bit_depth > 8;
    for (int kind = K_VM; kind < K_KINDS; kind++)
        for (int r = c.lo; r < static_cast<int>(h->h_ctb); r++)
            for (int p = 0; p < c.parts; p++) {
                if (c.part[K_KINDS * r + kind] >> (4 + p) & 1)
                    continue;
                if (kind == K_S) {
                    if (wide) {
                        chain_save_cols<uint16_t>(h, r, p);
                        chain_save_cols<uint16_t>(h, r, p + 1);
                    } else {
                        chain_save_cols<uint8_t>(h, r, p);
                        chain_save_cols<uint8_t>(h, r, p + 1);
                    }
                }
                if (wide)
                    chain_job<uint16_t>(h, kind, r, p, 0);
                else
                    chain_job<uint8_t>(h, kind, r, p, 0);
                chain_mark(c, kind, r, p);
            }
    c.pic = nullptr;
    return 1;
}

} // extern "C"
