// Deblocking of the finished picture (clause 8.7). Every macroblock is
// intra: bS 4 on macroblock edges, 3 inside. Each macroblock is filtered
// with its own slice's disable_deblocking_filter_idc and offsets; I_PCM
// macroblocks take qP 0.
#include <cstdlib>
#include <cstring>

#include "s264td_int.h"

namespace {

inline uint8_t clip1(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }
inline int clip3(int lo, int hi, int v) { return v < lo ? lo : v > hi ? hi : v; }

// Chroma lines: step moves along the edge, off across it.
void chroma_lines(uint8_t *p, int step, int off, int n, int alpha, int beta, int tc0, bool strong)
{
    for (int i = 0; i < n; ++i, p += step) {
        const int p1 = p[-2 * off], p0 = p[-off], q0 = p[0], q1 = p[off];
        if (std::abs(p0 - q0) >= alpha || std::abs(p1 - p0) >= beta || std::abs(q1 - q0) >= beta) continue;
        if (strong) {
            p[-off] = uint8_t((2 * p1 + p0 + q1 + 2) >> 2);
            p[0] = uint8_t((2 * q1 + q0 + p1 + 2) >> 2);
        } else {
            const int tc = tc0 + 1;
            const int d = clip3(-tc, tc, (((q0 - p0) << 2) + (p1 - q1) + 4) >> 3);
            p[-off] = clip1(p0 + d);
            p[0] = clip1(q0 - d);
        }
    }
}

void get_bs(uint8_t *bs, int32_t mb_edge, int32_t t8)
{
    std::memset(bs, mb_edge ? 4 : 0, 4);
    for (int e = 1; e < 4; ++e) std::memset(bs + 4 * e, t8 && (e & 1) ? 0 : 3, 4);
}

// One chroma component's two edges: chroma edge 0 takes the bS of luma
// edge 0, edge 1 (4 samples in) that of luma edge 2, 2 lines per segment.
void chroma_edges(uint8_t *c, int stride, bool ver, const uint8_t *bs, const uint8_t *ab, const int8_t *tc0)
{
    for (int e = 0; e < 2; ++e) {
        const uint8_t *b = bs + 8 * e;
        const int alpha = ab[e ? 2 : 0], beta = ab[e ? 3 : 1];
        if (!alpha || !beta) continue;
        uint8_t *p = ver ? c + 4 * e : c + 4 * e * stride;
        if (b[0] == 4) {
            (ver ? s264t_filt_ver_c4 : s264t_filt_hor_c4)(p, stride, alpha, beta);
            continue;
        }
        const int8_t *t = tc0 + 8 * e;
        if (b[0] && b[1] == b[0] && b[2] == b[0] && b[3] == b[0] && t[1] == t[0] && t[2] == t[0] && t[3] == t[0]) {
            // Four like segments: their 2-line filters in one pass.
            chroma_lines(p, ver ? stride : 1, ver ? 1 : stride, 8, alpha, beta, t[0], false);
            continue;
        }
        for (int seg = 0; seg < 4; ++seg) {
            if (!b[seg]) continue;
            uint8_t *q = ver ? p + 2 * seg * stride : p + 2 * seg;
            (ver ? s264t_filt_ver_c : s264t_filt_hor_c)(q, stride, alpha, beta, t[seg]);
        }
    }
}

const s264t_dsp *const kDsp = s264t_dsp_default();

void luma_edges(uint8_t *p0, int stride, bool ver, const uint8_t *bs, const uint8_t *ab, const int8_t *tc0)
{
    const s264t_dsp *dsp = kDsp;
    for (int e = 0; e < 4; ++e) {
        const uint8_t *b = bs + 4 * e;
        if (!(b[0] | b[1] | b[2] | b[3])) continue;
        const int alpha = ab[e ? 2 : 0], beta = ab[e ? 3 : 1];
        if (!alpha || !beta) continue;
        uint8_t *p = ver ? p0 + 4 * e : p0 + 4 * e * stride;
        if (b[0] == 4) {
            (ver ? s264t_filt_ver_l4 : s264t_filt_hor_l4)(p, stride, alpha, beta);
        } else {
            // The four segments' 4-line filters in one 16-line kernel call.
            (ver ? dsp->df_ver_l : dsp->df_hor_l)(p, stride, alpha, beta, tc0 + 4 * e);
        }
    }
}

} // namespace

extern "C" void s264t_filt_ver_c(uint8_t *p, int32_t stride, int32_t alpha, int32_t beta, int32_t tc0)
{
    chroma_lines(p, stride, 1, 2, alpha, beta, tc0, false);
}

extern "C" void s264t_filt_hor_c(uint8_t *p, int32_t stride, int32_t alpha, int32_t beta, int32_t tc0)
{
    chroma_lines(p, 1, stride, 2, alpha, beta, tc0, false);
}

extern "C" void s264t_filt_ver_c4(uint8_t *p, int32_t stride, int32_t alpha, int32_t beta)
{
    chroma_lines(p, stride, 1, 8, alpha, beta, 0, true);
}

extern "C" void s264t_filt_hor_c4(uint8_t *p, int32_t stride, int32_t alpha, int32_t beta)
{
    chroma_lines(p, 1, stride, 8, alpha, beta, 0, true);
}

extern "C" void s264t_filt_ver_l4(uint8_t *p, int32_t stride, int32_t alpha, int32_t beta)
{
    kDsp->df_ver_l4(p, stride, alpha, beta);
}

extern "C" void s264t_filt_hor_l4(uint8_t *p, int32_t stride, int32_t alpha, int32_t beta)
{
    kDsp->df_hor_l4(p, stride, alpha, beta);
}

extern "C" void s264t_df_get_bs_ver(uint8_t bs[16], int32_t mb_edge, int32_t t8) { get_bs(bs, mb_edge, t8); }
extern "C" void s264t_df_get_bs_hor(uint8_t bs[16], int32_t mb_edge, int32_t t8) { get_bs(bs, mb_edge, t8); }

namespace {

// indexA and indexB are clipped by the tables (index + 14 covers -14..65).
// kChroma: only luma edges 0 and 2, the ones chroma edges take.
template <bool kChroma = false>
[[gnu::always_inline]] inline void tc0_alpha_beta(const uint8_t *bs, int32_t qp, int32_t qp_nb, int32_t oa, int32_t ob,
                                                  uint8_t *ab, int8_t *tc0)
{
    const int qpav[2] = {(qp + qp_nb + 1) >> 1, qp};
    for (int k = 0; k < 2; ++k) {
        ab[2 * k] = s264t_tbl_df_alpha_w_clip51[qpav[k] + oa + 14];
        ab[2 * k + 1] = s264t_tbl_df_beta_w_clip51[qpav[k] + ob + 14];
    }
    for (int e = 0; e < 4; e += kChroma ? 2 : 1) {
        const uint8_t *row = s264t_tbl_df_tc0_w_clip51[qpav[e ? 1 : 0] + oa + 14];
        const uint8_t *b = bs + 4 * e;
        int8_t *t = tc0 + 4 * e;
        if (b[0] == b[1] && b[0] == b[2] && b[0] == b[3]) {
            std::memset(t, b[0] ? int8_t(row[b[0]]) : int8_t(-1), 4);
            continue;
        }
        for (int i = 0; i < 4; ++i) t[i] = b[i] ? int8_t(row[b[i]]) : int8_t(-1);
    }
}

} // namespace

extern "C" void s264t_df_get_tc0_alpha_beta(const uint8_t bs[16], int32_t qp, int32_t qp_nb, int32_t oa, int32_t ob,
                                            uint8_t ab[4], int8_t tc0[16])
{
    tc0_alpha_beta(bs, qp, qp_nb, oa, ob, ab, tc0);
}

extern "C" void s264t_df_ver_l(uint8_t *p, int32_t stride, const uint8_t bs[16], const uint8_t ab[4],
                               const int8_t tc0[16])
{
    luma_edges(p, stride, true, bs, ab, tc0);
}

extern "C" void s264t_df_hor_l(uint8_t *p, int32_t stride, const uint8_t bs[16], const uint8_t ab[4],
                               const int8_t tc0[16])
{
    luma_edges(p, stride, false, bs, ab, tc0);
}

extern "C" void s264t_df_ver_c(uint8_t *cb, uint8_t *cr, int32_t stride, const uint8_t bs[16], const uint8_t ab_cb[4],
                               const int8_t tc0_cb[16], const uint8_t ab_cr[4], const int8_t tc0_cr[16])
{
    chroma_edges(cb, stride, true, bs, ab_cb, tc0_cb);
    chroma_edges(cr, stride, true, bs, ab_cr, tc0_cr);
}

extern "C" void s264t_df_hor_c(uint8_t *cb, uint8_t *cr, int32_t stride, const uint8_t bs[16], const uint8_t ab_cb[4],
                               const int8_t tc0_cb[16], const uint8_t ab_cr[4], const int8_t tc0_cr[16])
{
    chroma_edges(cb, stride, false, bs, ab_cb, tc0_cb);
    chroma_edges(cr, stride, false, bs, ab_cr, tc0_cr);
}

void s264td_deblock(s264td_ctx *h, const s264td_pps *)
{
    const sthmbc_frmbuf *fb = h->fb;
    const int ls = fb->luma_stride, cs = fb->chroma_stride;
    for (int32_t addr = 0; addr < h->mbn; ++addr) {
        const int8_t *df = h->mb_df + 3 * addr;
        const int idc = df[0], oa = df[1], ob = df[2];
        if (idc == 1 || !h->mb_slice[addr]) continue;
        const int x = addr % h->mbw, y = addr / h->mbw;
        const bool left = x > 0 && (idc != 2 || h->mb_slice[addr - 1] == h->mb_slice[addr]);
        const bool top = y > 0 && (idc != 2 || h->mb_slice[addr - h->mbw] == h->mb_slice[addr]);
        const int qp = h->mb_qp[addr];
        const bool t8 = h->mb_t8[addr];
        uint8_t *py = fb->origin[0] + size_t(y) * 16 * ls + x * 16;
        uint8_t *pc[2] = {fb->origin[1] + size_t(y) * 8 * cs + x * 8, fb->origin[2] + size_t(y) * 8 * cs + x * 8};

        // Luma vertical edges left to right, horizontal top to bottom, then
        // chroma vertical and horizontal edges.
        uint8_t bs[2][16], ab[2][4], abc[2][2][4];
        int8_t tc0[2][16], tcc[2][2][16];
        for (int dir = 0; dir < 2; ++dir) {
            const int nb = dir ? addr - h->mbw : addr - 1;
            const bool mb_edge = dir ? top : left;
            (dir ? s264t_df_get_bs_hor : s264t_df_get_bs_ver)(bs[dir], mb_edge, t8);
            tc0_alpha_beta(bs[dir], qp, mb_edge ? h->mb_qp[nb] : qp, oa, ob, ab[dir], tc0[dir]);
            for (int c = 0; c < 2; ++c) {
                const int qpc = h->mb_qpc[2 * addr + c], qpn = mb_edge ? h->mb_qpc[2 * nb + c] : qpc;
                if (c && qpc == h->mb_qpc[2 * addr] && qpn == (mb_edge ? h->mb_qpc[2 * nb] : h->mb_qpc[2 * addr])) {
                    // Cr with Cb's QPs: the same parameters.
                    std::memcpy(abc[dir][1], abc[dir][0], sizeof abc[dir][0]);
                    std::memcpy(tcc[dir][1], tcc[dir][0], sizeof tcc[dir][0]);
                    continue;
                }
                // Chroma internal edges are at luma edge 2: tc0 from its segments.
                tc0_alpha_beta<true>(bs[dir], qpc, qpn, oa, ob, abc[dir][c], tcc[dir][c]);
            }
        }
        s264t_df_ver_l(py, ls, bs[0], ab[0], tc0[0]);
        s264t_df_hor_l(py, ls, bs[1], ab[1], tc0[1]);
        s264t_df_ver_c(pc[0], pc[1], cs, bs[0], abc[0][0], tcc[0][0], abc[0][1], tcc[0][1]);
        s264t_df_hor_c(pc[0], pc[1], cs, bs[1], abc[1][0], tcc[1][0], abc[1][1], tcc[1][1]);
    }
}
