// Deblocking: boundary strengths while parsing, tile-boundary strengths
// at picture end, and the per-CTB edge filter (H.265 8.7.2).
#include <cstdlib>

#include "dsp.h"
#include "srn_internal.h"

namespace {

// beta' (Q 0..51) and tC' (Q 0..53), H.265 Table 8-12.
constexpr uint8_t kBeta[52] = {0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  6,  7,
                               8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 20, 22, 24, 26, 28, 30, 32,
                               34, 36, 38, 40, 42, 44, 46, 48, 50, 52, 54, 56, 58, 60, 62, 64};
constexpr uint8_t kTc[54] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0,  0,  0,  0,  0,  1,  1,  1,  1,  1,  1,  1,  1, 1,
                             2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 5, 5,  6,  6,  7,  8,  9,  10, 11, 13, 14, 16, 18, 20, 22, 24};
// QpC for qPi 30..43 (H.265 Table 8-10, ChromaArrayType 1).
constexpr uint8_t kQpC[14] = {29, 30, 31, 32, 33, 33, 34, 34, 35, 35, 36, 36, 37, 37};

inline int clip3(int lo, int hi, int v) { return v < lo ? lo : v > hi ? hi : v; }
inline int qpC(int qPi) { return qPi < 30 ? qPi : qPi > 43 ? qPi - 6 : kQpC[qPi - 30]; }

inline uint32_t minCb(const RuxaH265SPS *sps, int x, int y)
{
    return (uint32_t)(y >> sps->minCbLog2SizeY) * sps->picWidthInMinCbsY + (uint32_t)(x >> sps->minCbLog2SizeY);
}
inline uint32_t hIndex(const RuxaH265SPS *sps, int x, int y)
{
    return ((uint32_t)x + (uint32_t)(sps->pic_width_in_luma_samples / 8) * (uint32_t)y) / 4;
}
inline uint32_t vIndex(const RuxaH265SPS *sps, int x, int y)
{
    return (uint32_t)(sps->pic_width_in_luma_samples / 8) * (uint32_t)(y / 4) + (uint32_t)(x / 8);
}

inline uint32_t puIdx(const RuxaH265SPS *sps, int x, int y)
{
    return (uint32_t)(y >> sps->minPuLog2Size) * sps->picWidthInMinPus + (uint32_t)(x >> sps->minPuLog2Size);
}

inline bool isIntra(const RuxaH265MvField *f) { return !f || (!f->predFlag[0] && !f->predFlag[1]); }

// A reference picture as the block sees it: the picture itself, or its POC
// where the picture is missing; out-of-range indices compare unequal.
struct RefKey {
    const void *pic;
    int32_t poc;
    int32_t bad;
    bool operator==(const RefKey &o) const { return !bad && !o.bad && pic == o.pic && (pic || poc == o.poc); }
    bool operator!=(const RefKey &o) const { return !(*this == o); }
};

RefKey refKey(const RuxaH265SliceRefLists *l, int X, int idx)
{
    if (!l || idx < 0 || (uint32_t)idx >= l->list[X].count)
        return RefKey{nullptr, 0, 1};
    return RefKey{l->list[X].pic[idx], l->list[X].poc[idx], 0};
}

// Vectors in quarter samples: 4 or more apart in either component.
inline bool far(const int16_t *a, const int16_t *b)
{
    return abs((int)a[0] - (int)b[0]) >= 4 || abs((int)a[1] - (int)b[1]) >= 4;
}

const RuxaH265SliceRefLists *listsAt(const RuxaH265DecState *st, int x, int y)
{
    const RuxaH265SPS *sps = st->activeSps;
    const int cl = sps->ctbLog2SizeY;
    return st->curPic->ctbRefLists[(uint32_t)(y >> cl) * sps->picWidthInCtbsY + (uint32_t)(x >> cl)];
}

inline bool codedAt(const RuxaH265DecState *st, int x, int y)
{
    const RuxaH265SPS *sps = st->activeSps;
    const int l = sps->minTbLog2SizeY;
    const uint32_t stride = (uint32_t)sps->pic_width_in_luma_samples >> l;
    return st->minTbFlags[(uint32_t)(y >> l) * stride + (uint32_t)(x >> l)] != 0;
}

// Strength of the edge segment between P (xp, yp) and Q (xq, yq) of the
// current picture; qIntra when Q's block is intra and not stored yet.
uint8_t edgeBs(const RuxaH265DecState *st, int xp, int yp, int xq, int yq, bool qIntra, bool transformEdge)
{
    if (qIntra)
        return 2;
    const RuxaH265SPS *sps = st->activeSps;
    const RuxaH265MvField *fp = st->curMvFieldGrid[puIdx(sps, xp, yp)];
    const RuxaH265MvField *fq = st->curMvFieldGrid[puIdx(sps, xq, yq)];
    if (isIntra(fp) || isIntra(fq))
        return 2;
    if (transformEdge && (codedAt(st, xp, yp) || codedAt(st, xq, yq)))
        return 1;
    return srnMotionBs_H265Dec(*fp, listsAt(st, xp, yp), *fq, listsAt(st, xq, yq));
}

} // namespace

// The motion rule of H.265 8.7.2.4 for two inter blocks: 1 or 0.
uint8_t srnMotionBs_H265Dec(const RuxaH265MvField &p, const RuxaH265SliceRefLists *lp, const RuxaH265MvField &q,
                 const RuxaH265SliceRefLists *lq)
{
    const int np = p.predFlag[0] + p.predFlag[1], nq = q.predFlag[0] + q.predFlag[1];
    if (np != nq)
        return 1;
    if (np == 1) {
        const int Xp = p.predFlag[0] ? 0 : 1, Xq = q.predFlag[0] ? 0 : 1;
        if (refKey(lp, Xp, p.refIdx[Xp]) != refKey(lq, Xq, q.refIdx[Xq]))
            return 1;
        return far(p.mv[Xp], q.mv[Xq]) ? 1 : 0;
    }
    const RefKey p0 = refKey(lp, 0, p.refIdx[0]), p1 = refKey(lp, 1, p.refIdx[1]);
    const RefKey q0 = refKey(lq, 0, q.refIdx[0]), q1 = refKey(lq, 1, q.refIdx[1]);
    const bool straight = p0 == q0 && p1 == q1, crossed = p0 == q1 && p1 == q0;
    if (!straight && !crossed)
        return 1;
    if (p0 != p1) {
        if (straight)
            return far(p.mv[0], q.mv[0]) || far(p.mv[1], q.mv[1]) ? 1 : 0;
        return far(p.mv[0], q.mv[1]) || far(p.mv[1], q.mv[0]) ? 1 : 0;
    }
    // All four vectors use one picture: both pairings must differ.
    return (far(p.mv[0], q.mv[0]) || far(p.mv[1], q.mv[1])) && (far(p.mv[0], q.mv[1]) || far(p.mv[1], q.mv[0]))
               ? 1
               : 0;
}

int appiCalcTUDeblockingBS_H265Dec(int x0, int y0, int log2Size, RuxaH265ThreadCtx *thr)
{
    RuxaH265DecState *st = thr->state;
    const RuxaH265SPS *sps = st->activeSps;
    const RuxaH265SliceHeader *hdr = thr->hdr;
    if (hdr->slice_deblocking_filter_disabled_flag)
        return 0;
    const int size = 1 << log2Size;
    const int ctbMask = (1 << sps->ctbLog2SizeY) - 1;
    const int xEnd = x0 + size < sps->pic_width_in_luma_samples ? x0 + size : sps->pic_width_in_luma_samples;
    const int yEnd = y0 + size < sps->pic_height_in_luma_samples ? y0 + size : sps->pic_height_in_luma_samples;
    auto edgeOn = [&](int pos, uint8_t flags) {
        if (pos & ctbMask)
            return true;
        if ((flags & 1) && !hdr->slice_loop_filter_across_slices_enabled_flag)
            return false;
        return !(flags & 2);
    };
    const bool qIntra = !thr->cuInter;
    if (y0 > 0 && !(y0 & 7) && edgeOn(y0, thr->ctbTopEdgeFlags))
        for (int x = x0; x < xEnd; x += 4)
            st->bsHorizontal[hIndex(sps, x, y0)] = edgeBs(st, x, y0 - 1, x, y0, qIntra, true);
    if (x0 > 0 && !(x0 & 7) && edgeOn(x0, thr->ctbLeftEdgeFlags))
        for (int y = y0; y < yEnd; y += 4)
            st->bsVertical[vIndex(sps, x0, y)] = edgeBs(st, x0 - 1, y, x0, y, qIntra, true);
    return 0;
}

void srnCalcPuEdgeBS_H265Dec(int x0, int y0, int log2Cb, int xv, int yh, RuxaH265ThreadCtx *thr)
{
    RuxaH265DecState *st = thr->state;
    const RuxaH265SPS *sps = st->activeSps;
    if (st->dbkOff || thr->hdr->slice_deblocking_filter_disabled_flag)
        return;
    const int size = 1 << log2Cb;
    const int xEnd = x0 + size < sps->pic_width_in_luma_samples ? x0 + size : sps->pic_width_in_luma_samples;
    const int yEnd = y0 + size < sps->pic_height_in_luma_samples ? y0 + size : sps->pic_height_in_luma_samples;
    // A transform edge on the same line already holds its full strength.
    if (yh > 0 && !(yh & 7) && yh < yEnd)
        for (int x = x0; x < xEnd; x += 4) {
            uint8_t &b = st->bsHorizontal[hIndex(sps, x, yh)];
            const uint8_t m = edgeBs(st, x, yh - 1, x, yh, false, false);
            b = m > b ? m : b;
        }
    if (xv > 0 && !(xv & 7) && xv < xEnd)
        for (int y = y0; y < yEnd; y += 4) {
            uint8_t &b = st->bsVertical[vIndex(sps, xv, y)];
            const uint8_t m = edgeBs(st, xv - 1, y, xv, y, false, false);
            b = m > b ? m : b;
        }
}

int appiCalcTileBoundaryBS_H265Dec(RuxaH265DecState *st)
{
    const RuxaH265SPS *sps = st->activeSps;
    const RuxaH265PPS *pps = st->activePps;
    if (!sps || !pps || !pps->tiles_enabled_flag || st->dbkOff)
        return 0;
    const int W = sps->pic_width_in_luma_samples, H = sps->pic_height_in_luma_samples;
    const int ctb = 1 << sps->ctbLog2SizeY;
    const uint32_t wCtb = sps->picWidthInCtbsY, hCtb = sps->picHeightInCtbsY;
    for (uint32_t j = 1; j < pps->numTileRows && pps->tileRowEdgeMarks; j++) {
        const int y = (int)pps->rowBd[j] * ctb;
        for (int x = 0; x < W;) {
            const uint64_t m = (uint64_t)(j - 1) * wCtb + (uint32_t)(x / ctb);
            if (m * 4 >= pps->tileRowEdgeBytes || !pps->tileRowEdgeMarks[m]) {
                x = (x / ctb + 1) * ctb;
                continue;
            }
            st->bsHorizontal[hIndex(sps, x, y)] = edgeBs(st, x, y - 1, x, y, false, true);
            x += 4;
        }
    }
    for (uint32_t i = 1; i < pps->numTileColumns && pps->tileColEdgeMarks; i++) {
        const int x = (int)pps->colBd[i] * ctb;
        for (int y = 0; y < H;) {
            const uint64_t m = (uint64_t)(i - 1) * hCtb + (uint32_t)(y / ctb);
            if (m * 4 >= pps->tileColEdgeBytes || !pps->tileColEdgeMarks[m]) {
                y = (y / ctb + 1) * ctb;
                continue;
            }
            st->bsVertical[vIndex(sps, x, y)] = edgeBs(st, x - 1, y, x, y, false, true);
            y += 4;
        }
    }
    return 0;
}

void appiDeblockingFilterCTB_H265Dec(RuxaH265DecState *st, int x, int y)
{
    const RuxaH265SPS *sps = st->activeSps;
    const RuxaH265PPS *pps = st->activePps;
    RuxaH265PicBuf *pic = st->curPic;
    const int W = sps->pic_width_in_luma_samples, H = sps->pic_height_in_luma_samples;
    const int ctbSize = 1 << sps->ctbLog2SizeY;
    const int xEnd = x + ctbSize < W ? x + ctbSize : W, yEnd = y + ctbSize < H ? y + ctbSize : H;
    const bool bypass = (sps->pcm_enabled_flag && sps->pcm_loop_filter_disabled_flag) ||
                        pps->transquant_bypass_enabled_flag;
    const int slotOff = bypass ? kSlotDbkBypass : 0;
    const auto lumaVer = (SrnDbkLumaFn)st->dsp.slot[kSlotDbkLumaVer + slotOff];
    const auto lumaHor = (SrnDbkLumaFn)st->dsp.slot[kSlotDbkLumaHor + slotOff];
    const auto chromaVer = (SrnDbkChromaFn)st->dsp.slot[kSlotDbkChromaVer + slotOff];
    const auto chromaHor = (SrnDbkChromaFn)st->dsp.slot[kSlotDbkChromaHor + slotOff];
    const int32_t *dbk = reinterpret_cast<const int32_t *>(st->ctbDbkParams);
    const uint32_t rs = (uint32_t)(y >> sps->ctbLog2SizeY) * sps->picWidthInCtbsY + (uint32_t)(x >> sps->ctbLog2SizeY);
    const int betaCur = dbk[2 * rs], tcCur = dbk[2 * rs + 1];
    const int betaLeft = x > 0 ? dbk[2 * (rs - 1)] : 0, tcLeft = x > 0 ? dbk[2 * (rs - 1) + 1] : 0;
    const int8_t *qp = reinterpret_cast<const int8_t *>(st->qpYMap);
    const uint8_t *nf = st->noFilterMap;
    uint8_t *const Y = pic->planes[0];
    const int32_t sY = pic->strides[0];

    // Luma vertical edges.
    for (int y0 = y; y0 < yEnd; y0 += 8)
        for (int xe = x > 0 ? x : 8; xe < xEnd; xe += 8) {
            const uint8_t *bs = &st->bsVertical[vIndex(sps, xe, y0)];
            const uint8_t b[2] = {bs[0], (uint8_t)(y0 + 4 < H ? bs[W / 8] : 0)};
            if (!b[0] && !b[1])
                continue;
            uint8_t beta[2] = {0, 0}, tc[2] = {0, 0}, noP[2] = {0, 0}, noQ[2] = {0, 0};
            for (int s = 0; s < 2; s++) {
                if (!b[s])
                    continue;
                const int row = y0 + 4 * s;
                const int qpl = (qp[minCb(sps, xe, row)] + qp[minCb(sps, xe - 1, row)] + 1) >> 1;
                beta[s] = kBeta[clip3(0, 51, qpl + betaCur)];
                tc[s] = kTc[clip3(0, 53, qpl + 2 * (b[s] - 1) + tcCur)];
                if (bypass) {
                    noP[s] = nf[minCb(sps, xe - 1, row)];
                    noQ[s] = nf[minCb(sps, xe, row)];
                }
            }
            lumaVer(Y + (ptrdiff_t)y0 * sY + xe, sY, beta, tc, noP, noQ);
        }
    // Chroma vertical edges, on the 16-sample luma grid.
    for (int c = 1; c <= 2; c++) {
        const int off = c == 1 ? pps->pps_cb_qp_offset : pps->pps_cr_qp_offset;
        uint8_t *const C = pic->planes[c];
        const int32_t sC = pic->strides[c];
        for (int y0 = y; y0 < yEnd; y0 += 16)
            for (int xe = x > 0 ? x : 16; xe < xEnd; xe += 16) {
                uint8_t tc[2] = {0, 0}, noP[2] = {0, 0}, noQ[2] = {0, 0};
                bool any = false;
                for (int s = 0; s < 2; s++) {
                    const int row = y0 + 8 * s;
                    if (row >= yEnd || st->bsVertical[vIndex(sps, xe, row)] != 2)
                        continue;
                    const int qPi = ((qp[minCb(sps, xe, row)] + qp[minCb(sps, xe - 1, row)] + 1) >> 1) + off;
                    tc[s] = kTc[clip3(0, 53, qpC(qPi) + 2 + tcCur)];
                    if (bypass) {
                        noP[s] = nf[minCb(sps, xe - 1, row)];
                        noQ[s] = nf[minCb(sps, xe, row)];
                    }
                    any = true;
                }
                if (any)
                    chromaVer(C + (ptrdiff_t)(y0 / 2) * sC + xe / 2, sC, tc, noP, noQ);
            }
    }
    // Luma horizontal edges, shifted 8 columns left except at the right edge.
    const int hEnd = xEnd == W ? xEnd : xEnd - 8;
    for (int ye = y > 0 ? y : 8; ye < yEnd; ye += 8)
        for (int xs = x > 0 ? x - 8 : 0; xs < hEnd; xs += 8) {
            const uint8_t *bs = &st->bsHorizontal[hIndex(sps, xs, ye)];
            const uint8_t b[2] = {bs[0], bs[1]};
            if (!b[0] && !b[1])
                continue;
            uint8_t beta[2] = {0, 0}, tc[2] = {0, 0}, noP[2] = {0, 0}, noQ[2] = {0, 0};
            const int bo = xs < x ? betaLeft : betaCur, to = xs < x ? tcLeft : tcCur;
            for (int s = 0; s < 2; s++) {
                if (!b[s])
                    continue;
                const int col = xs + 4 * s;
                const int qpl = (qp[minCb(sps, col, ye)] + qp[minCb(sps, col, ye - 1)] + 1) >> 1;
                beta[s] = kBeta[clip3(0, 51, qpl + bo)];
                tc[s] = kTc[clip3(0, 53, qpl + 2 * (b[s] - 1) + to)];
                if (bypass) {
                    noP[s] = nf[minCb(sps, col, ye - 1)];
                    noQ[s] = nf[minCb(sps, col, ye)];
                }
            }
            lumaHor(Y + (ptrdiff_t)ye * sY + xs, sY, beta, tc, noP, noQ);
        }
    // Chroma horizontal edges: each call covers luma columns xs .. xs + 15.
    for (int c = 1; c <= 2; c++) {
        const int off = c == 1 ? pps->pps_cb_qp_offset : pps->pps_cr_qp_offset;
        uint8_t *const C = pic->planes[c];
        const int32_t sC = pic->strides[c];
        for (int ye = y > 0 ? y : 16; ye < yEnd; ye += 16)
            for (int xs = x - 8; xs < hEnd; xs += 16) {
                uint8_t tc[2] = {0, 0}, noP[2] = {0, 0}, noQ[2] = {0, 0};
                bool any = false;
                for (int s = 0; s < 2; s++) {
                    const int col = xs + 8 * s;
                    if (col < 0 || col >= hEnd || st->bsHorizontal[hIndex(sps, col, ye)] != 2)
                        continue;
                    const int qPi = ((qp[minCb(sps, col, ye)] + qp[minCb(sps, col, ye - 1)] + 1) >> 1) + off;
                    tc[s] = kTc[clip3(0, 53, qpC(qPi) + 2 + (col < x ? tcLeft : tcCur))];
                    if (bypass) {
                        noP[s] = nf[minCb(sps, col, ye - 1)];
                        noQ[s] = nf[minCb(sps, col, ye)];
                    }
                    any = true;
                }
                if (!any)
                    continue;
                // The call starts at chroma column xs / 2; with xs < 0 only its
                // right half lies in the picture: shift it, entry 1 becomes 0.
                if (xs < 0) {
                    const uint8_t t1[2] = {tc[1], 0}, p1[2] = {noP[1], 0}, q1[2] = {noQ[1], 0};
                    chromaHor(C + (ptrdiff_t)(ye / 2) * sC, sC, t1, p1, q1);
                } else {
                    chromaHor(C + (ptrdiff_t)(ye / 2) * sC + xs / 2, sC, tc, noP, noQ);
                }
            }
    }
}
