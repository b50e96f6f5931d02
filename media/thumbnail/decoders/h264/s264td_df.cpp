// Deblocking of the finished picture (clause 8.7). Every macroblock is
// intra: bS 4 on macroblock edges, 3 inside. Each macroblock is filtered
// with its own slice's disable_deblocking_filter_idc and offsets; I_PCM
// macroblocks take qP 0.
#include <cstdlib>

#include "s264td_int.h"

namespace {

inline uint8_t clip1(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }
inline int clip3(int lo, int hi, int v) { return v < lo ? lo : v > hi ? hi : v; }

// Chroma edge, 8 lines: step moves along the edge, off across it.
void chroma_edge(uint8_t *p, int step, int off, int alpha, int beta, int tc0, bool strong)
{
    if (!alpha || !beta) return;
    for (int i = 0; i < 8; ++i, p += step) {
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

struct EdgeParams {
    int alpha, beta, tc0;
};

inline EdgeParams params(int qpav, int off_a, int off_b, int bs)
{
    const int ia = qpav + off_a + 14, ib = qpav + off_b + 14;
    return {s264t_tbl_df_alpha_w_clip51[ia], s264t_tbl_df_beta_w_clip51[ib], s264t_tbl_df_tc0_w_clip51[ia][bs]};
}

} // namespace

void s264td_deblock(s264td_ctx *h, const s264td_pps *)
{
    const sthmbc_frmbuf *fb = h->fb;
    const int ls = fb->luma_stride, cs = fb->chroma_stride;
    const s264t_dsp *dsp = h->dsp;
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

        // Luma: vertical edges left to right, then horizontal top to bottom.
        for (int dir = 0; dir < 2; ++dir) {
            const bool mb_edge = dir ? top : left;
            const int nb = dir ? addr - h->mbw : addr - 1;
            for (int e = 0; e < 4; ++e) {
                if (e == 0 && !mb_edge) continue;
                if (e && t8 && (e & 1)) continue;
                const int qpav = e == 0 ? (qp + h->mb_qp[nb] + 1) >> 1 : qp;
                const EdgeParams ep = params(qpav, oa, ob, e == 0 ? 4 : 3);
                if (!ep.alpha || !ep.beta) continue;
                uint8_t *p = dir ? py + 4 * e * ls : py + 4 * e;
                if (e == 0) {
                    (dir ? dsp->df_hor_l4 : dsp->df_ver_l4)(p, ls, ep.alpha, ep.beta);
                } else {
                    const int8_t tc[4] = {int8_t(ep.tc0), int8_t(ep.tc0), int8_t(ep.tc0), int8_t(ep.tc0)};
                    (dir ? dsp->df_hor_l : dsp->df_ver_l)(p, ls, ep.alpha, ep.beta, tc);
                }
            }
        }
        // Chroma: edges 0 and 4 of each component, vertical then horizontal.
        for (int c = 0; c < 2; ++c) {
            const int qpc = h->mb_qpc[2 * addr + c];
            for (int dir = 0; dir < 2; ++dir) {
                const bool mb_edge = dir ? top : left;
                const int nb = dir ? addr - h->mbw : addr - 1;
                for (int e = 0; e < 2; ++e) {
                    if (e == 0 && !mb_edge) continue;
                    const int qpav = e == 0 ? (qpc + h->mb_qpc[2 * nb + c] + 1) >> 1 : qpc;
                    const EdgeParams ep = params(qpav, oa, ob, e == 0 ? 4 : 3);
                    uint8_t *p = dir ? pc[c] + 4 * e * cs : pc[c] + 4 * e;
                    if (dir)
                        chroma_edge(p, 1, cs, ep.alpha, ep.beta, ep.tc0, e == 0);
                    else
                        chroma_edge(p, cs, 1, ep.alpha, ep.beta, ep.tc0, e == 0);
                }
            }
        }
    }
}
