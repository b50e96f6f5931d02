// The deblocking filter of the decoder (H.264 clause 8.7): boundary
// strengths from macroblock types, coefficients and motion, the edge
// filters, and the picture pass. Every macroblock is filtered with its
// own slice's disable_deblocking_filter_idc and offsets, and motion is
// compared through picture identities, so slices with different lists
// or filter settings filter as the standard says.
#include <stdlib.h>
#include <string.h>

#include "s264d_dsp.h"
#include "s264d_int.h"

namespace {

const uint8_t kAlpha[52] = {0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   0,   0,   0,   0,   0,   4,   4,
                            5,  6,  7,  8,  9,  10, 12, 13, 15, 17, 20,  22,  25,  28,  32,  36,  40,  45,
                            50, 56, 63, 71, 80, 90, 101, 113, 127, 144, 162, 182, 203, 226, 255, 255};
const uint8_t kBeta[52] = {0, 0, 0, 0, 0, 0, 0, 0, 0,  0,  0,  0,  0,  0,  0,  0,  2,  2,  2,  3,  3,  3,  3,  4,  4,  4,
                           6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16, 17, 17, 18, 18};
// tC0 for bS 1, 2, 3 (Table 8-17).
const uint8_t kTc0[52][3] = {
    {0, 0, 0},   {0, 0, 0},   {0, 0, 0},   {0, 0, 0},   {0, 0, 0},    {0, 0, 0},    {0, 0, 0},    {0, 0, 0},
    {0, 0, 0},   {0, 0, 0},   {0, 0, 0},   {0, 0, 0},   {0, 0, 0},    {0, 0, 0},    {0, 0, 0},    {0, 0, 0},
    {0, 0, 0},   {0, 0, 1},   {0, 0, 1},   {0, 0, 1},   {0, 0, 1},    {0, 1, 1},    {0, 1, 1},    {1, 1, 1},
    {1, 1, 1},   {1, 1, 1},   {1, 1, 1},   {1, 1, 2},   {1, 1, 2},    {1, 1, 2},    {1, 1, 2},    {1, 2, 3},
    {1, 2, 3},   {2, 2, 3},   {2, 2, 4},   {2, 3, 4},   {2, 3, 4},    {3, 3, 5},    {3, 4, 6},    {3, 4, 6},
    {4, 5, 7},   {4, 5, 8},   {4, 6, 9},   {5, 7, 10},  {6, 8, 11},   {6, 8, 13},   {7, 10, 14},  {8, 11, 16},
    {9, 12, 18}, {10, 13, 20}, {11, 15, 23}, {13, 17, 25}};

inline int clip3(int lo, int hi, int v) { return v < lo ? lo : v > hi ? hi : v; }
inline uint8_t clip1(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

// One line of samples across a luma edge: q0 at p[0], p0 at p[-step].
void s264_df_luma_line(uint8_t *p, int step, int bs, int alpha, int beta, int tc0)
{
    const int p0 = p[-step], p1 = p[-2 * step], p2 = p[-3 * step];
    const int q0 = p[0], q1 = p[step], q2 = p[2 * step];
    if (abs(p0 - q0) >= alpha || abs(p1 - p0) >= beta || abs(q1 - q0) >= beta)
        return;
    const bool ap = abs(p2 - p0) < beta, aq = abs(q2 - q0) < beta;
    if (bs < 4) {
        const int tc = tc0 + ap + aq;
        const int d = clip3(-tc, tc, (((q0 - p0) * 4) + (p1 - q1) + 4) >> 3);
        p[-step] = clip1(p0 + d);
        p[0] = clip1(q0 - d);
        if (ap)
            p[-2 * step] = static_cast<uint8_t>(p1 + clip3(-tc0, tc0, (p2 + ((p0 + q0 + 1) >> 1) - 2 * p1) >> 1));
        if (aq)
            p[step] = static_cast<uint8_t>(q1 + clip3(-tc0, tc0, (q2 + ((p0 + q0 + 1) >> 1) - 2 * q1) >> 1));
        return;
    }
    const bool strong = abs(p0 - q0) < ((alpha >> 2) + 2);
    if (ap && strong) {
        const int p3 = p[-4 * step];
        p[-step] = static_cast<uint8_t>((p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3);
        p[-2 * step] = static_cast<uint8_t>((p2 + p1 + p0 + q0 + 2) >> 2);
        p[-3 * step] = static_cast<uint8_t>((2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3);
    } else {
        p[-step] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
    }
    if (aq && strong) {
        const int q3 = p[3 * step];
        p[0] = static_cast<uint8_t>((p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3);
        p[step] = static_cast<uint8_t>((p0 + q0 + q1 + q2 + 2) >> 2);
        p[2 * step] = static_cast<uint8_t>((2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3);
    } else {
        p[0] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
    }
}

void s264_df_chroma_line(uint8_t *p, int step, int bs, int alpha, int beta, int tc0)
{
    const int p0 = p[-step], p1 = p[-2 * step];
    const int q0 = p[0], q1 = p[step];
    if (abs(p0 - q0) >= alpha || abs(p1 - p0) >= beta || abs(q1 - q0) >= beta)
        return;
    if (bs < 4) {
        const int tc = tc0 + 1;
        const int d = clip3(-tc, tc, (((q0 - p0) * 4) + (p1 - q1) + 4) >> 3);
        p[-step] = clip1(p0 + d);
        p[0] = clip1(q0 - d);
    } else {
        p[-step] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
        p[0] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
    }
}

namespace {

struct mb_view {
    int addr;
    bool intra;
    bool one_motion;  // every 4x4 block has the same references and vectors
    bool bslice;
    int qp;
    uint16_t nz;  // 4x4 blocks (raster) with coefficients
    const int8_t *refs;
    const int16_t *mvs;
    const int32_t *ids;
};

uint16_t nz_bits(const s264d_ctx *c, int addr)
{
    const uint8_t *n = c->nz_row_y + 24 * addr;
    uint16_t m = 0;
    if (c->mb_t8x8[addr]) {
        for (int k = 0; k < 4; k++)
            if (n[4 * k] | n[4 * k + 1] | n[4 * k + 2] | n[4 * k + 3])
                m |= static_cast<uint16_t>(0x33u << ((k >> 1) * 8 + (k & 1) * 2));
        return m;
    }
    for (int z = 0; z < 16; z++) {
        if (!n[z])
            continue;
        const int x = ((z >> 2) & 1) * 2 + (z & 1), y = ((z >> 3) & 1) * 2 + ((z >> 1) & 1);
        m |= static_cast<uint16_t>(1u << (4 * y + x));
    }
    return m;
}

mb_view view(const s264d_ctx *c, int addr)
{
    const uint32_t info = static_cast<uint32_t>(c->mb_info[addr]);
    mb_view v;
    v.addr = addr;
    v.intra = info & (1u << 15);
    v.bslice = ((info >> 6) & 3) == 1;
    v.qp = ((info >> 9) & 63) == MBT_IPCM ? 0 : (info >> 16) & 63;
    v.nz = nz_bits(c, addr);
    v.refs = c->mb_ref + 32 * addr;
    v.mvs = c->mb_mv + 64 * addr;
    v.ids = c->mb_refid + 8 * addr;
    v.one_motion = !v.intra;
    if (v.one_motion) {
        for (int b = 1; b < 16 && v.one_motion; b++)  // both lists of block b against block 0
            v.one_motion = !memcmp(v.refs + 2 * b, v.refs, 2) && !memcmp(v.mvs + 4 * b, v.mvs, 8);
    }
    return v;
}

inline int32_t id_of(const mb_view &m, int list, int b)
{
    return m.refs[2 * b + list] < 0 ? -1 : m.ids[4 * list + ((b >> 3) << 1) + ((b & 3) >> 1)];
}

inline bool mv_far(const int16_t *a, const int16_t *b) { return abs(a[0] - b[0]) >= 4 || abs(a[1] - b[1]) >= 4; }

int motion_bs(const mb_view &q, int bq, const mb_view &p, int bp)
{
    const int32_t q0 = id_of(q, 0, bq), q1 = id_of(q, 1, bq), p0 = id_of(p, 0, bp), p1 = id_of(p, 1, bp);
    const int16_t *mq0 = q.mvs + 4 * bq, *mq1 = mq0 + 2, *mp0 = p.mvs + 4 * bp, *mp1 = mp0 + 2;
    bool v = q0 != p0;
    if (!v && q0 != -1)
        v = mv_far(mq0, mp0);
    if (q.bslice) {
        if (!v)
            v = q1 != p1 || mv_far(mq1, mp1);
        if (v) {
            if (q0 != p1 || q1 != p0)
                return 1;
            return mv_far(mq0, mp1) || mv_far(mq1, mp0);
        }
    }
    return v;
}

// Strengths of the four 4x4 segments of edge e (in 4x4 units) of q in
// direction dir (0 vertical edges, 1 horizontal); p is the neighbour
// macroblock for e == 0.
void edge_bs(const mb_view &q, const mb_view &p, int dir, int e, int bs[4])
{
    if (q.intra || (e == 0 && p.intra)) {
        bs[0] = bs[1] = bs[2] = bs[3] = e ? 3 : 4;
        return;
    }
    if (e && q.one_motion && !q.nz) {
        bs[0] = bs[1] = bs[2] = bs[3] = 0;
        return;
    }
    for (int i = 0; i < 4; i++) {
        const int bq = dir ? 4 * e + i : 4 * i + e;
        const int bp = e ? (dir ? bq - 4 : bq - 1) : (dir ? 12 + i : 4 * i + 3);
        const mb_view &pm = e ? q : p;
        if (q.intra || pm.intra) {
            bs[i] = e ? 3 : 4;
            continue;
        }
        if (((q.nz >> bq) & 1) || ((pm.nz >> bp) & 1)) {
            bs[i] = 2;
            continue;
        }
        bs[i] = motion_bs(q, bq, pm, bp);
    }
}

struct filter_params {
    int off_a, off_b;
    int cb_off, cr_off;
};

void filter_edge(bool luma, int dir, uint8_t *q0, int stride, const int bs[4], int qp, const filter_params &fp)
{
    if (!(bs[0] | bs[1] | bs[2] | bs[3]))
        return;
    const int ia = clip3(0, 51, qp + fp.off_a), ib = clip3(0, 51, qp + fp.off_b);
    const int alpha = kAlpha[ia], beta = kBeta[ib];
    if (!alpha || !beta)
        return;
    uint8_t b8[4], tc0[4];
    for (int i = 0; i < 4; i++) {
        b8[i] = static_cast<uint8_t>(bs[i]);
        tc0[i] = bs[i] > 0 && bs[i] < 4 ? kTc0[ia][bs[i] - 1] : 0;
    }
    const s264_dsp &k = s264_dsp_default();
    (luma ? k.df_luma : k.df_chroma)[dir](q0, stride, b8, alpha, beta, tc0);
}

inline int qpc(int qp, int off) { return s264_tbl_qp_scale_c_w_clip51[qp + off + 14]; }

void deblock_mb(s264d_ctx *c, int mx, int my)
{
    const int addr = my * c->mb_w + mx;
    const uint32_t dbk = static_cast<uint32_t>(c->mb_dbk[addr]);
    const int idc = dbk & 3;
    if (idc == 1)
        return;
    filter_params fp{static_cast<int8_t>(dbk >> 8), static_cast<int8_t>(dbk >> 16), c->dbk_qpc_off[0],
                     c->dbk_qpc_off[1]};
    auto usable = [&](int n) {
        return (static_cast<uint32_t>(c->mb_info[n]) & (1u << 30)) && (idc == 0 || c->mb_slice[n] == c->mb_slice[addr]);
    };
    const mb_view q = view(c, addr);
    const bool left = mx > 0 && usable(addr - 1), top = my > 0 && usable(addr - c->mb_w);
    const mb_view pl = left ? view(c, addr - 1) : q, pt = top ? view(c, addr - c->mb_w) : q;
    const frmbuf &f = c->cur_pic->fb;
    uint8_t *y = f.y + 16 * my * f.stride_y + 16 * mx;
    const int co = 8 * my * f.stride_c + 8 * mx;
    uint8_t *cb = f.cb + co, *cr = f.cr + co;
    const bool t8 = c->mb_t8x8[addr];
    int bs[2][4][4];
    for (int dir = 0; dir < 2; dir++) {
        const bool have_p = dir ? top : left;
        const mb_view &p = dir ? pt : pl;
        for (int e = 0; e < 4; e++) {
            if ((e == 0 && !have_p) || (t8 && (e & 1))) {
                memset(bs[dir][e], 0, sizeof bs[dir][e]);
                continue;
            }
            edge_bs(q, p, dir, e, bs[dir][e]);
        }
    }
    for (int dir = 0; dir < 2; dir++) {
        const mb_view &p = dir ? pt : pl;
        for (int e = 0; e < 4; e++) {
            const int qp = e ? q.qp : (q.qp + p.qp + 1) >> 1;
            uint8_t *at = dir ? y + 4 * e * f.stride_y : y + 4 * e;
            filter_edge(true, dir, at, f.stride_y, bs[dir][e], qp, fp);
        }
    }
    uint8_t *planes[2] = {cb, cr};
    const int offs[2] = {fp.cb_off, fp.cr_off};
    for (int pl_i = 0; pl_i < 2; pl_i++) {
        for (int dir = 0; dir < 2; dir++) {
            const mb_view &p = dir ? pt : pl;
            for (int e = 0; e < 2; e++) {
                const int qq = qpc(q.qp, offs[pl_i]);
                const int qp = e ? qq : (qq + qpc(p.qp, offs[pl_i]) + 1) >> 1;
                uint8_t *at = dir ? planes[pl_i] + 4 * e * f.stride_c : planes[pl_i] + 4 * e;
                filter_edge(false, dir, at, f.stride_c, bs[dir][2 * e], qp, fp);
            }
        }
    }
}

}  // namespace

void s264_df_luma_portable_ver(uint8_t *q0, int stride, const uint8_t bs[4], int alpha, int beta, const uint8_t tc0[4])
{
    for (int i = 0; i < 16; i++)
        if (bs[i >> 2])
            s264_df_luma_line(q0 + i * stride, 1, bs[i >> 2], alpha, beta, tc0[i >> 2]);
}

void s264_df_luma_portable_hor(uint8_t *q0, int stride, const uint8_t bs[4], int alpha, int beta, const uint8_t tc0[4])
{
    for (int i = 0; i < 16; i++)
        if (bs[i >> 2])
            s264_df_luma_line(q0 + i, stride, bs[i >> 2], alpha, beta, tc0[i >> 2]);
}

void s264_df_chroma_portable_ver(uint8_t *q0, int stride, const uint8_t bs[4], int alpha, int beta, const uint8_t tc0[4])
{
    for (int i = 0; i < 8; i++)
        if (bs[i >> 1])
            s264_df_chroma_line(q0 + i * stride, 1, bs[i >> 1], alpha, beta, tc0[i >> 1]);
}

void s264_df_chroma_portable_hor(uint8_t *q0, int stride, const uint8_t bs[4], int alpha, int beta, const uint8_t tc0[4])
{
    for (int i = 0; i < 8; i++)
        if (bs[i >> 1])
            s264_df_chroma_line(q0 + i, stride, bs[i >> 1], alpha, beta, tc0[i >> 1]);
}

void s264d_deblock_mb(s264d_ctx *c, int mx, int my)
{
    if (static_cast<uint32_t>(c->mb_info[my * c->mb_w + mx]) & (1u << 30))
        deblock_mb(c, mx, my);
}

void s264d_deblock(s264d_ctx *c)
{
    for (int my = 0; my < c->mb_h; my++)
        for (int mx = 0; mx < c->mb_w; mx++)
            if (static_cast<uint32_t>(c->mb_info[my * c->mb_w + mx]) & (1u << 30))
                deblock_mb(c, mx, my);
}
