// Prediction units (H.265 7.3.8.6, 7.3.8.9), their motion (8.5.3.2) and
// motion-compensated prediction (8.5.3.3) through the kernel table.
#include "inter_pred.h"

#include <cstring>
#include <initializer_list>

#include "cabac.h"
#include "coding_tree.h"
#include "inter_dsp.h"
#include "srn_internal.h"

// Reads a prediction unit from the bitstream, works out its motion and writes the predicted
// samples. srnDecodePredictionUnit parses the syntax, gets the motion from merge candidates or
// from a predictor plus a coded difference, records it in the picture's motion grid and then runs
// the interpolation and weighting kernels. Both derivations read the grid entries of earlier
// blocks and of the collocated picture, so units must be handled in decoding order and stored
// before the next one starts. zeroMvField, with both prediction flags clear, is the shared record
// for positions without motion.
const RuxaH265MvField zeroMvField = {};

namespace {

// Wider than the stored 16-bit vectors, so sums and scaling do not wrap before the explicit cast
// on storing.
struct Mv {
    int x, y;
};

inline int clip3(int lo, int hi, int v) { return v < lo ? lo : v > hi ? hi : v; }

// Everything the derivation needs about one prediction unit. Positions and sizes are in luma
// samples; xCb, yCb and nCbS describe the coding block around it. The pointers are borrowed from
// the thread and decoder state.
struct PuCtx {
    RuxaH265ThreadCtx *thr;
    RuxaH265DecState *st;
    const RuxaH265SPS *sps;
    const RuxaH265PPS *pps;
    const RuxaH265SliceHeader *hdr;
    const RuxaH265SliceRefLists *lists;
    int xCb, yCb, nCbS, xPb, yPb, w, h, partIdx, partMode;
};

// Raster index in units of the smallest prediction block. With minPuLog2Size 2 and 480 units per
// row, (20, 8) gives 2 * 480 + 5 = 965. The position must lie inside the picture, as nothing is
// checked here.
inline uint32_t puIndex(const RuxaH265SPS *sps, int x, int y)
{
    return (uint32_t)(y >> sps->minPuLog2Size) * sps->picWidthInMinPus + (uint32_t)(x >> sps->minPuLog2Size);
}

// Never returns null: an empty grid entry reads as zeroMvField, so callers can test predFlag
// straight away.
const RuxaH265MvField *fieldAt(const PuCtx &c, int x, int y)
{
    const RuxaH265MvField *f = c.st->curMvFieldGrid[puIndex(c.sps, x, y)];
    return f ? f : &zeroMvField;
}

// Prediction block availability (H.265 6.4.2) including the intra test.
bool pbAvailable(const PuCtx &c, int xN, int yN)
{
    bool sameCb = c.xCb <= xN && c.yCb <= yN && c.xCb + c.nCbS > xN && c.yCb + c.nCbS > yN;
    bool avail;
    // Inside the same coding block one case must be refused: with four square partitions, number 1
    // (top right) has number 2 (bottom left) as its lower left neighbour, and that is not decoded
    // yet. For nCbS 16 and 8x8 parts this is the neighbour at (xCb + 7, yCb + 8).
    if (!sameCb)
        avail = srnAvailableZs(c.st, c.thr, c.xPb, c.yPb, xN, yN);
    else
        avail = !((c.w << 1) == c.nCbS && (c.h << 1) == c.nCbS && c.partIdx == 1 && c.yCb + c.h <= yN &&
                  c.xCb + c.w > xN);
    if (!avail)
        return false;
    // Read after the order test, since the entry of a block not yet decoded says nothing. Both
    // flags clear means intra, which has no motion to offer.
    const RuxaH265MvField *f = fieldAt(c, xN, yN);
    return f->predFlag[0] || f->predFlag[1];
}

inline bool sameMotion(const RuxaH265MvField &a, const RuxaH265MvField &b)
{
    for (int X = 0; X < 2; X++) {
        if (a.predFlag[X] != b.predFlag[X])
            return false;
        // Vector and index are compared just for lists in use; what an unused list holds must not
        // make two equal motions differ.
        if (a.predFlag[X] && (a.mv[X][0] != b.mv[X][0] || a.mv[X][1] != b.mv[X][1] || a.refIdx[X] != b.refIdx[X]))
            return false;
    }
    return true;
}

// The index is not checked, and it is -1 for an unused list, so test predFlag before calling.
inline int refPoc(const PuCtx &c, int X, int idx) { return c.lists->list[X].poc[idx]; }
inline bool refLt(const PuCtx &c, int X, int idx) { return c.lists->list[X].isLongTerm[idx] != 0; }

// Stretches a vector by tb / td, the ratio of two picture distances, in fixed point. For td 4, tb
// 2 and a component of 10: tx = 16386 / 4 = 4096, f = 8224 >> 6 = 128, and (1280 + 127) >> 8 = 5.
Mv scaleMv(Mv mv, int td, int tb)
{
    td = clip3(-128, 127, td);
    tb = clip3(-128, 127, tb);
    // Guards the division below; a zero distance leaves the vector unscaled.
    if (td == 0)
        return mv;
    const int tx = (16384 + ((td < 0 ? -td : td) >> 1)) / td;
    const int f = clip3(-4096, 4095, (tb * tx + 32) >> 6);
    // Rounds the magnitude and puts the sign back afterwards, so that 10 and -10 scale to 5 and
    // -5. Shifting the negative product directly would round differently.
    auto one = [f](int v) {
        const int p = f * v;
        const int a = p < 0 ? -p : p;
        return clip3(-32768, 32767, (p < 0 ? -1 : 1) * ((a + 127) >> 8));
    };
    return Mv{one(mv.x), one(mv.y)};
}

// Temporal candidate for list X and reference index refIdx (8.5.3.2.8, 8.5.3.2.9).
// The collocated block is found by its raster position in colPic.
bool colMvAt(const PuCtx &c, int x, int y, int X, int refIdx, Mv &out)
{
    // Not checked here: temporalMv has made sure that colPic and its grid exist.
    const RuxaH265PicBuf *col = c.st->colPic;
    // Stored motion is sampled once per 16x16 area, at its top left corner: x = 37 becomes 32.
    x = (x >> 4) << 4;
    y = (y >> 4) << 4;
    const RuxaH265MvField *f = col->mvFieldGrid[puIndex(c.sps, x, y)];
    if (!f || (!f->predFlag[0] && !f->predFlag[1]))
        return false;
    const int cl = c.sps->ctbLog2SizeY;
    // refIdx of the collocated block counts in the lists its own slice used, not in those of the
    // current slice, so the lists are looked up by the coding tree block that holds it.
    const RuxaH265SliceRefLists *colLists = col->ctbRefLists[(uint32_t)(y >> cl) * c.sps->picWidthInCtbsY + (uint32_t)(x >> cl)];
    if (!colLists)
        return false;
    int listCol;
    if (!f->predFlag[0])
        listCol = 1;
    else if (!f->predFlag[1])
        listCol = 0;
    else {
        // Looks for a reference that comes after the current picture in output order, in either
        // list of the current slice.
        bool noBackward = true;
        for (int L = 0; L < 2 && noBackward; L++)
            for (uint32_t i = 0; i < c.lists->list[L].count; i++)
                if (c.lists->list[L].poc[i] > c.st->curPic->poc) {
                    noBackward = false;
                    break;
                }
        // With both lists to choose from: if no reference lies ahead, the list being predicted is
        // used; otherwise collocated_from_l0_flag is the list number itself, so a flag of 1 takes
        // list 1.
        listCol = noBackward ? X : (c.hdr->collocated_from_l0_flag ? 1 : 0);
    }
    // The index comes from another picture's data and is checked before it is used on the lists.
    const int refIdxCol = f->refIdx[listCol];
    if (refIdxCol < 0 || (uint32_t)refIdxCol >= colLists->list[listCol].count)
        return false;
    // A long-term and a short-term reference are not mixed, because their distances cannot be
    // compared.
    const bool colLt = colLists->list[listCol].isLongTerm[refIdxCol] != 0;
    if (colLt != refLt(c, X, refIdx))
        return false;
    const Mv mv{f->mv[listCol][0], f->mv[listCol][1]};
    const int colPocDiff = col->poc - colLists->list[listCol].poc[refIdxCol];
    const int currPocDiff = c.st->curPic->poc - refPoc(c, X, refIdx);
    // Long-term vectors are taken as they are. For short-term ones the distances decide: 8 for the
    // collocated block and 4 here halve the vector.
    if (refLt(c, X, refIdx) || colPocDiff == currPocDiff)
        out = mv;
    else
        out = scaleMv(mv, colPocDiff, currPocDiff);
    return true;
}

// Tries the block diagonally below right first and falls back to the centre, also when the first
// position exists but yields no vector.
bool temporalMv(const PuCtx &c, int X, int refIdx, Mv &out)
{
    if (!c.hdr->slice_temporal_mvp_enabled_flag || !c.st->colPic || !c.st->colPic->mvFieldGrid)
        return false;
    const int xBr = c.xPb + c.w, yBr = c.yPb + c.h;
    const int cl = c.sps->ctbLog2SizeY;
    // The lower right position must stay in the same row of coding tree blocks, though it may
    // cross to the right. With 64x64 blocks, yPb 48 and h 16 give yBr 64, which is the next row,
    // so the centre is used.
    if ((c.yPb >> cl) == (yBr >> cl) && yBr < c.sps->pic_height_in_luma_samples &&
        xBr < c.sps->pic_width_in_luma_samples && colMvAt(c, xBr, yBr, X, refIdx, out))
        return true;
    return colMvAt(c, c.xPb + (c.w >> 1), c.yPb + (c.h >> 1), X, refIdx, out);
}

// Merge mode (8.5.3.2.2 to 8.5.3.2.5): the candidate mergeIdx.
void mergeMotion(PuCtx c, int mergeIdx, RuxaH265MvField &out)
{
    // Kept because the shared-list case below replaces w and h, while the restriction at the end
    // depends on the real size.
    const int origW = c.w, origH = c.h;
    // With a merge level above 4x4, all partitions of an 8x8 coding block share the candidates of
    // the undivided block. Setting partIdx to 0 also switches off the second-partition rules
    // below. c is passed by value, so the caller's context is untouched.
    if (c.pps->log2ParMrgLevel > 2 && c.nCbS == 8) {
        c.xPb = c.xCb;
        c.yPb = c.yCb;
        c.w = c.h = c.nCbS;
        c.partIdx = 0;
    }
    const int pml = c.pps->log2ParMrgLevel;
    const int maxCand = c.hdr->MaxNumMergeCand;
    // Five entries are enough as long as MaxNumMergeCand is at most 5: the spatial steps add at
    // most four, and the later steps stop at maxCand.
    RuxaH265MvField cand[5];
    int n = 0;
    // Neighbours in the same merge region count as unavailable, so units of one region do not
    // depend on each other. At level 4, a unit at (24, 16) may not use (23, 23): both fall in
    // region (1, 1).
    auto avail = [&](int xN, int yN) {
        if ((c.xPb >> pml) == (xN >> pml) && (c.yPb >> pml) == (yN >> pml))
            return false;
        return pbAvailable(c, xN, yN);
    };
    // The second of two halves may not merge with the first, as that would describe the undivided
    // block, which has its own partition mode.
    const bool vert2 = c.partIdx == 1 && (c.partMode == kPartNx2N || c.partMode == kPartnLx2N || c.partMode == kPartnRx2N);
    const bool hor2 = c.partIdx == 1 && (c.partMode == kPart2NxN || c.partMode == kPart2NxnU || c.partMode == kPart2NxnD);
    const int xA = c.xPb - 1, yA1 = c.yPb + c.h - 1, xB1 = c.xPb + c.w - 1, yB = c.yPb - 1;
    // The order A1, B1, B0, A0, B2 is fixed by the standard, since the coded index counts along
    // it.
    const bool aA1 = !vert2 && avail(xA, yA1);
    const RuxaH265MvField *fA1 = aA1 ? fieldAt(c, xA, yA1) : nullptr;
    if (aA1)
        cand[n++] = *fA1;
    bool aB1 = !hor2 && avail(xB1, yB);
    const RuxaH265MvField *fB1 = aB1 ? fieldAt(c, xB1, yB) : nullptr;
    // Drops B1 as a duplicate but leaves fB1 set: B0 and B2 are still compared with its motion,
    // whether or not it entered the list.
    if (aB1 && fA1 && sameMotion(*fA1, *fB1))
        aB1 = false;
    if (aB1)
        cand[n++] = *fB1;
    bool aB0 = avail(c.xPb + c.w, yB);
    const RuxaH265MvField *fB0 = aB0 ? fieldAt(c, c.xPb + c.w, yB) : nullptr;
    if (aB0 && fB1 && sameMotion(*fB1, *fB0))
        aB0 = false;
    if (aB0)
        cand[n++] = *fB0;
    bool aA0 = avail(xA, c.yPb + c.h);
    const RuxaH265MvField *fA0 = aA0 ? fieldAt(c, xA, c.yPb + c.h) : nullptr;
    if (aA0 && fA1 && sameMotion(*fA1, *fA0))
        aA0 = false;
    if (aA0)
        cand[n++] = *fA0;
    // B2 is a substitute, tried when one of the other four is missing or was dropped.
    if (n < 4) {
        bool aB2 = avail(xA, yB);
        const RuxaH265MvField *fB2 = aB2 ? fieldAt(c, xA, yB) : nullptr;
        if (aB2 && ((fA1 && sameMotion(*fA1, *fB2)) || (fB1 && sameMotion(*fB1, *fB2))))
            aB2 = false;
        if (aB2)
            cand[n++] = *fB2;
    }
    // Slice type 0 is B and 1 is P in H.265.
    const bool isB = c.hdr->slice_type == 0;
    {
        if (n < maxCand) {
            RuxaH265MvField t{};
            Mv m0{0, 0}, m1{0, 0};
            // The temporal candidate aims at reference index 0, whatever index the collocated
            // block used. List 1 is tried in B slices alone, and one hit suffices.
            const bool l0 = temporalMv(c, 0, 0, m0);
            const bool l1 = isB && temporalMv(c, 1, 0, m1);
            if (l0 || l1) {
                t.predFlag[0] = l0;
                t.predFlag[1] = l1;
                t.refIdx[0] = l0 ? 0 : -1;
                t.refIdx[1] = l1 ? 0 : -1;
                t.mv[0][0] = (int16_t)m0.x;
                t.mv[0][1] = (int16_t)m0.y;
                t.mv[1][0] = (int16_t)m1.x;
                t.mv[1][1] = (int16_t)m1.y;
                cand[n++] = t;
            }
        }
    }
    // Four spatial candidates can exceed a smaller limit.
    if (n > maxCand)
        n = maxCand;
    // Combines list 0 motion of one candidate with list 1 motion of another. The tables hold the
    // pairs in order, so orig candidates use the first orig * (orig - 1): 3 candidates use 6
    // pairs, none of which refers to index 3. Added candidates are not combined again because orig
    // is fixed beforehand.
    if (isB && n > 1 && n < maxCand) {
        static const int8_t l0Idx[12] = {0, 1, 0, 2, 1, 2, 0, 3, 1, 3, 2, 3};
        static const int8_t l1Idx[12] = {1, 0, 2, 0, 2, 1, 3, 0, 3, 1, 3, 2};
        const int orig = n;
        for (int k = 0; k < orig * (orig - 1) && n < maxCand; k++) {
            const RuxaH265MvField &a = cand[l0Idx[k]], &b = cand[l1Idx[k]];
            // A pair with the same picture and the same vector on both sides is skipped, as
            // averaging a block with itself adds nothing new.
            if (a.predFlag[0] && b.predFlag[1] &&
                (refPoc(c, 0, a.refIdx[0]) != refPoc(c, 1, b.refIdx[1]) || a.mv[0][0] != b.mv[1][0] ||
                 a.mv[0][1] != b.mv[1][1])) {
                RuxaH265MvField t{};
                t.predFlag[0] = t.predFlag[1] = 1;
                t.refIdx[0] = a.refIdx[0];
                t.refIdx[1] = b.refIdx[1];
                t.mv[0][0] = a.mv[0][0];
                t.mv[0][1] = a.mv[0][1];
                t.mv[1][0] = b.mv[1][0];
                t.mv[1][1] = b.mv[1][1];
                cand[n++] = t;
            }
        }
    }
    // A zero candidate in a B slice uses the same index in both lists, so the shorter list sets
    // the limit.
    const int numRef = isB ? (int)(c.lists->list[0].count < c.lists->list[1].count ? c.lists->list[0].count
                                                                                    : c.lists->list[1].count)
                           : (int)c.lists->list[0].count;
    // Fills the list up with zero vectors on rising reference indices, then index 0 again. With
    // one candidate, a limit of 5 and two references the indices are 0, 1, 0, 0.
    for (int zero = 0; n < maxCand; zero++) {
        RuxaH265MvField t{};
        const int r = zero < numRef ? zero : 0;
        t.predFlag[0] = 1;
        t.refIdx[0] = (int8_t)r;
        t.predFlag[1] = isB;
        t.refIdx[1] = (int8_t)(isB ? r : -1);
        cand[n++] = t;
    }
    out = cand[mergeIdx < n ? mergeIdx : n - 1];
    // 8x4 and 4x8 blocks, whose sides add up to 12, may not use two references, so list 1 is
    // dropped.
    if (out.predFlag[0] && out.predFlag[1] && origW + origH == 12) {
        out.predFlag[1] = 0;
        out.refIdx[1] = -1;
    }
}

// AMVP predictor for list X (8.5.3.2.6, 8.5.3.2.7).
Mv amvp(const PuCtx &c, int X, int refIdx, int mvpFlag)
{
    const int Y = 1 - X;
    const int poc = refPoc(c, X, refIdx);
    const bool lt = refLt(c, X, refIdx);
    const int curPoc = c.st->curPic->poc;
    // Accepts a neighbour that refers to the very same picture, through either list. Pictures are
    // matched by POC because the same picture can have different indices in the two lists.
    auto tryNoScale = [&](const RuxaH265MvField *f, Mv &mv) {
        if (f->predFlag[X] && refPoc(c, X, f->refIdx[X]) == poc) {
            mv = Mv{f->mv[X][0], f->mv[X][1]};
            return true;
        }
        if (f->predFlag[Y] && refPoc(c, Y, f->refIdx[Y]) == poc) {
            mv = Mv{f->mv[Y][0], f->mv[Y][1]};
            return true;
        }
        return false;
    };
    // Accepts other pictures too, provided both are long-term or both short-term, and scales the
    // short-term vector by the ratio of the distances.
    auto tryScale = [&](const RuxaH265MvField *f, Mv &mv) {
        for (int L : {X, Y}) {
            if (!f->predFlag[L] || refLt(c, L, f->refIdx[L]) != lt)
                continue;
            mv = Mv{f->mv[L][0], f->mv[L][1]};
            const int nbPoc = refPoc(c, L, f->refIdx[L]);
            if (!lt && !refLt(c, L, f->refIdx[L]) && nbPoc != poc)
                mv = scaleMv(mv, curPoc - nbPoc, curPoc - poc);
            return true;
        }
        return false;
    };
    const int xA = c.xPb - 1;
    // Below left first, then left: the order decides which vector wins.
    const int yA[2] = {c.yPb + c.h, c.yPb + c.h - 1};
    bool availA[2];
    const RuxaH265MvField *fA[2];
    for (int k = 0; k < 2; k++) {
        availA[k] = pbAvailable(c, xA, yA[k]);
        fA[k] = availA[k] ? fieldAt(c, xA, yA[k]) : nullptr;
    }
    // Records that a left neighbour exists, even if it gives no usable vector. It decides below
    // whether the upper neighbours may be scaled, so that at most one side is scaled.
    const bool isScaled = availA[0] || availA[1];
    Mv mvA{0, 0}, mvB{0, 0};
    bool haveA = false, haveB = false;
    for (int k = 0; k < 2 && !haveA; k++)
        if (availA[k])
            haveA = tryNoScale(fA[k], mvA);
    // A separate pass, since an unscaled vector from either neighbour beats a scaled one from the
    // first.
    for (int k = 0; k < 2 && !haveA; k++)
        if (availA[k])
            haveA = tryScale(fA[k], mvA);
    const int xB[3] = {c.xPb + c.w, c.xPb + c.w - 1, c.xPb - 1};
    bool availB[3];
    const RuxaH265MvField *fB[3];
    for (int k = 0; k < 3; k++) {
        availB[k] = pbAvailable(c, xB[k], c.yPb - 1);
        fB[k] = availB[k] ? fieldAt(c, xB[k], c.yPb - 1) : nullptr;
    }
    for (int k = 0; k < 3 && !haveB; k++)
        if (availB[k])
            haveB = tryNoScale(fB[k], mvB);
    // Without left neighbours the vector found above moves into the A place, and the B place is
    // searched afresh with scaling allowed. That search may find the same vector again; the
    // comparison below then drops it.
    if (!isScaled && haveB) {
        mvA = mvB;
        haveA = true;
    }
    if (!isScaled) {
        haveB = false;
        for (int k = 0; k < 3 && !haveB; k++)
            if (availB[k])
                haveB = tryScale(fB[k], mvB);
    }
    Mv list[3];
    int n = 0;
    if (haveA)
        list[n++] = mvA;
    if (haveB && !(haveA && mvA.x == mvB.x && mvA.y == mvB.y))
        list[n++] = mvB;
    // The temporal vector is looked up after duplicates are removed, and just when a place is
    // free.
    if (n < 2) {
        Mv col;
        if (temporalMv(c, X, refIdx, col))
            list[n++] = col;
    }
    // Padding with zero vectors makes both values of mvpFlag valid indices.
    while (n < 2)
        list[n++] = Mv{0, 0};
    return list[mvpFlag];
}

// mvd_coding (7.3.8.9); false for a suffix its decoder rejects.
bool decodeMvd(RuxaH265CabacEngine *e, Mv &mvd)
{
    // The flags of both components come before the rest: two greater-than-0 flags, then the
    // greater-than-1 flags where needed, and then magnitude and sign of x ahead of y. Reading them
    // in another order would put the decoder out of step with the stream.
    int g0[2], g1[2] = {0, 0};
    g0[0] = srnDecodeBin(e, kCtxMvdG0);
    g0[1] = srnDecodeBin(e, kCtxMvdG0);
    for (int i = 0; i < 2; i++)
        if (g0[i])
            g1[i] = srnDecodeBin(e, kCtxMvdG1);
    int v[2] = {0, 0};
    for (int i = 0; i < 2; i++) {
        if (!g0[i])
            continue;
        // Magnitude 1 has no further bits apart from the sign.
        int a = 1;
        if (g1[i]) {
            int k = 1, prefix = 0;
            while (srnDecodeBypass(e)) {
                // Limits a damaged prefix, so neither the loop nor the shift below can run away.
                if (++prefix > 16)
                    return false;
                k++;
            }
            // EG1: prefix ones add 2^k each.
            uint32_t val = 0;
            for (int p = 0; p < prefix; p++)
                val += 1u << (p + 1);
            // For a prefix of two ones val is 2 + 4 = 6 and k is 3; suffix bits 101 add 5, which
            // gives 11 and a magnitude of 13.
            val += srnDecodeBypassBits(e, k);
            if (val > 32768)
                return false;
            a = 2 + (int)val;
        }
        v[i] = srnDecodeBypass(e) ? -a : a;
    }
    mvd = Mv{v[0], v[1]};
    return true;
}

// Truncated unary code: with 4 active references 110 means 2 and 111 means 3, the last without a
// closing zero. The first two bins have their own contexts, the rest are bypass bins. With a
// single reference nothing is read.
int decodeRefIdx(RuxaH265CabacEngine *e, int active)
{
    if (active <= 1)
        return 0;
    int i = 0;
    while (i < active - 1) {
        const int b = i < 2 ? srnDecodeBin(e, kCtxRefIdx + i) : srnDecodeBypass(e);
        if (!b)
            break;
        i++;
    }
    return i;
}

// Motion-compensated prediction of one block into the current picture.
int predictSamples(const PuCtx &c, const RuxaH265MvField &m)
{
    RuxaH265DecState *st = c.st;
    RuxaH265ThreadCtx *t = c.thr;
    const RuxaH265DspTable &dsp = st->dsp;
    const RuxaH265PicBuf *ref[2] = {nullptr, nullptr};
    for (int X = 0; X < 2; X++)
        if (m.predFlag[X]) {
            // References are checked before the first kernel call, so a bad index or missing
            // picture returns with no sample written.
            if (m.refIdx[X] < 0 || (uint32_t)m.refIdx[X] >= c.lists->list[X].count)
                return RUXA_STATUS_STREAM_ERR;
            ref[X] = c.lists->list[X].pic[m.refIdx[X]];
            if (!ref[X] || !ref[X]->planes[0])
                return RUXA_STATUS_STREAM_ERR;
        }
    alignas(16) int16_t pred[2][64 * 64 + 8];
    const bool bi = m.predFlag[0] && m.predFlag[1];
    // P and B slices have separate switches for explicit weights.
    const bool explicitW = (c.hdr->slice_type == 1 && c.pps->weighted_pred_flag) ||
                           (c.hdr->slice_type == 0 && c.pps->weighted_bipred_flag);
    const int picW = c.sps->pic_width_in_luma_samples, picH = c.sps->pic_height_in_luma_samples;
    const auto extend = (void (*)(uint8_t *, const uint8_t *, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                  int32_t, int32_t, RuxaH265DecState *))dsp.slot[kSlotExtendBorder];
    for (int cIdx = 0; cIdx < 3; cIdx++) {
        const int w = cIdx ? c.w >> 1 : c.w, h = cIdx ? c.h >> 1 : c.h;
        const int pw = cIdx ? picW >> 1 : picW, ph = cIdx ? picH >> 1 : picH;
        // Rounded up to a multiple of 8 values: a width of 12 gets a stride of 16, and a chroma
        // width of 2 gets 8.
        const int predStride = (w + 7) & ~7;
        for (int X = 0; X < 2; X++) {
            if (!m.predFlag[X])
                continue;
            const int mvx = m.mv[X][0], mvy = m.mv[X][1];
            const uint8_t *plane = ref[X]->planes[cIdx];
            const int32_t stride = ref[X]->strides[cIdx];
            int xi, yi, fx, fy, preX, preY, totX, totY;
            bool inside;
            if (cIdx == 0) {
                // Mask and arithmetic shift split negative vectors correctly: -5 gives a phase of
                // 3 and a whole part of -2, and -2 + 3/4 is -1.25.
                fx = mvx & 3;
                fy = mvy & 3;
                xi = c.xPb + (mvx >> 2);
                yi = c.yPb + (mvy >> 2);
                preX = tblQPelExtPre[fx];
                preY = tblQPelExtPre[fy];
                totX = tblQPelExtTotal[fx];
                totY = tblQPelExtTotal[fy];
                // Tests the block along with the extra samples its filters read, so an integer
                // vector close to the border can still read the plane directly.
                inside = xi >= preX && yi >= preY && xi + w + tblQPelExtPost[fx] < pw && yi + h + tblQPelExtPost[fy] < ph;
            } else {
                // The same vector counts in eighths of a sample here, since chroma has half the
                // luma size in both directions.
                fx = mvx & 7;
                fy = mvy & 7;
                xi = (c.xPb >> 1) + (mvx >> 3);
                yi = (c.yPb >> 1) + (mvy >> 3);
                // The four-tap filter reads one sample before and two after. The border is added
                // in both directions even if a phase is 0.
                preX = preY = 1;
                totX = totY = 3;
                inside = xi > 0 && yi > 1 && xi < pw - w - 2 && yi < ph - h - 2;
            }
            const uint8_t *src;
            int32_t srcStride;
            if (inside) {
                src = plane + (ptrdiff_t)yi * stride + xi;
                srcStride = stride;
            } else {
                // Far outside, every sample is an edge sample: keep the position near the plane.
                const int x0 = clip3(-(w + 16), pw + 16, xi - preX), y0 = clip3(-(h + 16), ph + 16, yi - preY);
                // The limit keeps the result unchanged. For w 8 and 7 extra columns, the leftmost
                // start is -24 and the last column copied is -10, still left of the plane, where
                // all columns repeat the edge.
                extend(t->paddedRef, plane + (ptrdiff_t)y0 * stride + x0, kPaddedStride, stride, w + totX, h + totY,
                       x0, y0, pw, ph, st);
                // Steps over the leading border so that src points at the block itself, as in the
                // direct case.
                src = t->paddedRef + (ptrdiff_t)preY * kPaddedStride + preX;
                srcStride = kPaddedStride;
            }
            if (cIdx == 0)
                ((SrnLumaInterpFn)dsp.slot[kSlotLumaInterp + fx + 4 * fy])(pred[X], predStride, src, srcStride, w, h);
            else
                ((SrnChromaInterpFn)dsp.slot[kSlotChromaInterp + (fx != 0) + 2 * (fy != 0)])(
                    pred[X], predStride, src, srcStride, w, h, fx, fy);
        }
        uint8_t *dst;
        int32_t dstStride = st->curPic->strides[cIdx];
        if (cIdx == 0)
            dst = st->curPic->planes[0] + (ptrdiff_t)c.yPb * dstStride + c.xPb;
        else
            dst = st->curPic->planes[cIdx] + (ptrdiff_t)(c.yPb >> 1) * dstStride + (c.xPb >> 1);
        const int base = cIdx ? kSlotWeightChroma : kSlotWeightLuma;
        // The one list in use when the block has a single reference.
        const int X0 = m.predFlag[0] ? 0 : 1;
        if (!explicitW) {
            if (bi)
                ((SrnAvgFn)dsp.slot[base + 1])(dst, dstStride, pred[0], pred[1], predStride, w, h);
            else
                ((SrnUnweightedFn)dsp.slot[base])(dst, dstStride, pred[X0], predStride, w, h);
            continue;
        }
        // Weights and offsets are looked up by reference index. For a list not in use they stay
        // unset, so the calls below must read just the lists in use.
        const RuxaH265SliceHeader *hd = c.hdr;
        int wt[2], of[2];
        for (int X = 0; X < 2; X++) {
            if (!m.predFlag[X])
                continue;
            const int r = m.refIdx[X];
            if (cIdx == 0) {
                wt[X] = X ? hd->LumaWeightL1[r] : hd->LumaWeightL0[r];
                of[X] = X ? hd->luma_offset_l1[r] : hd->luma_offset_l0[r];
            } else {
                wt[X] = X ? hd->ChromaWeightL1[r][cIdx - 1] : hd->ChromaWeightL0[r][cIdx - 1];
                of[X] = X ? hd->ChromaOffsetL1[r][cIdx - 1] : hd->ChromaOffsetL0[r][cIdx - 1];
            }
        }
        const int denom = cIdx ? hd->ChromaLog2WeightDenom : hd->luma_log2_weight_denom;
        if (bi)
            ((SrnBiFn)dsp.slot[base + 3])(denom, (int16_t)wt[0], (int16_t)wt[1], (int16_t)of[0], (int16_t)of[1], dst,
                                          dstStride, pred[0], pred[1], predStride, w, h);
        else if (wt[X0] == (1 << denom) && of[X0] == 0)
            ((SrnUnweightedFn)dsp.slot[base])(dst, dstStride, pred[X0], predStride, w, h);
        else
            ((SrnUniFn)dsp.slot[base + 2])(denom, (int16_t)wt[X0], (int16_t)of[X0], dst, dstStride, pred[X0],
                                           predStride, w, h);
    }
    return RUXA_STATUS_NOERR;
}

} // namespace

// An empty grid entry counts as intra too. The position must be inside the picture and already
// decoded, because neither is checked.
bool srnIsIntraAt(const RuxaH265ThreadCtx *thr, int x, int y)
{
    const RuxaH265DecState *st = thr->state;
    const RuxaH265MvField *f = st->curMvFieldGrid[puIndex(st->activeSps, x, y)];
    return !f || (!f->predFlag[0] && !f->predFlag[1]);
}

// Parses one unit completely before deriving its motion. On an error the remaining elements are
// still read, the unit is recorded as having no motion, and the error status is returned without
// predicting samples.
int srnDecodePredictionUnit(RuxaH265ThreadCtx *thr, const RuxaH265SliceHeader *hdr, int xCb, int yCb, int nCbS,
                            int xPb, int yPb, int nPbW, int nPbH, int partIdx, int partMode, int ctDepth, bool skip,
                            int *mergeFlag)
{
    RuxaH265DecState *st = thr->state;
    PuCtx c{thr, st, st->activeSps, st->activePps, hdr, st->curPic->curRefLists,
            xCb, yCb, nCbS, xPb, yPb, nPbW, nPbH, partIdx, partMode};
    RuxaH265CabacEngine *e = &thr->cabac;
    const RuxaH265SPS *sps = c.sps;
    // The unit has one record, kept in the pool at the index of its top left corner; the grid
    // cells it covers all point there.
    RuxaH265MvField *rec = &st->curPic->mvFieldPool[puIndex(sps, xPb, yPb)];
    RuxaH265MvField m{};
    m.refIdx[0] = m.refIdx[1] = -1;
    int status = RUXA_STATUS_NOERR;
    const int merge = skip ? 1 : srnDecodeBin(e, kCtxMergeFlag);
    *mergeFlag = merge;
    // Without a first reference there is nothing to predict from. The status set here keeps
    // mergeMotion and amvp from touching the lists.
    if (!c.lists || c.lists->list[0].count == 0)
        status = RUXA_STATUS_STREAM_ERR;
    if (merge) {
        int idx = 0;
        const int maxCand = hdr->MaxNumMergeCand;
        // The first bin has a context and the rest are bypass bins: with a limit of 5 the bins 1,
        // 1, 0 give index 2. With a limit of 1 nothing is coded.
        if (maxCand > 1) {
            if (srnDecodeBin(e, kCtxMergeIdx)) {
                idx = 1;
                while (idx < maxCand - 1 && srnDecodeBypass(e))
                    idx++;
            }
        }
        if (status == RUXA_STATUS_NOERR)
            mergeMotion(c, idx, m);
    } else {
        int dir = 0;  // 0 L0, 1 L1, 2 bi
        if (hdr->slice_type == 0) {
            // 8x4 and 4x8 units cannot use two references, so the bin that would say so is absent
            // and the list choice is read at once.
            if (nPbW + nPbH != 12 && srnDecodeBin(e, kCtxInterDir + ctDepth))
                dir = 2;
            else
                dir = srnDecodeBin(e, kCtxInterDir + 4);
        }
        Mv mvd[2] = {{0, 0}, {0, 0}};
        int mvp[2] = {0, 0};
        for (int X = 0; X < 2; X++) {
            if (dir != 2 && dir != X)
                continue;
            m.predFlag[X] = 1;
            m.refIdx[X] = (int8_t)decodeRefIdx(e, (int)hdr->numRefIdxActive[X]);
            // Here the list 1 difference is not in the stream and counts as zero; its predictor
            // flag is still read below.
            if (X == 1 && hdr->mvd_l1_zero_flag && dir == 2)
                mvd[1] = Mv{0, 0};
            else if (!decodeMvd(e, mvd[X]))
                status = RUXA_STATUS_STREAM_ERR;
            mvp[X] = srnDecodeBin(e, kCtxMvp);
        }
        // Starts after the syntax of both lists has been read, so a failure here cannot disturb
        // parsing.
        for (int X = 0; X < 2 && status == RUXA_STATUS_NOERR; X++) {
            if (!m.predFlag[X])
                continue;
            if ((uint32_t)m.refIdx[X] >= c.lists->list[X].count) {
                status = RUXA_STATUS_STREAM_ERR;
                break;
            }
            const Mv p = amvp(c, X, m.refIdx[X], mvp[X]);
            // Wrapped to 16 bits (H.265 8.5.3.2.1, equations 8-194 to 8-197).
            m.mv[X][0] = (int16_t)(uint16_t)(p.x + mvd[X].x);
            m.mv[X][1] = (int16_t)(uint16_t)(p.y + mvd[X].y);
        }
    }
    if (status != RUXA_STATUS_NOERR) {
        // The block keeps its samples; later blocks see it as intra.
        *rec = zeroMvField;
    } else {
        *rec = m;
    }
    const int s = sps->minPuLog2Size;
    const int xEnd = xPb + nPbW, yEnd = yPb + nPbH;
    // Cells are steps of the smallest prediction block: a 16x8 unit with s = 2 fills 4 by 2 cells.
    // On failure they point to the shared zero record, so code that goes through the grid must not
    // write to it.
    for (int y = yPb; y < yEnd; y += 1 << s)
        for (int x = xPb; x < xEnd; x += 1 << s)
            st->curMvFieldGrid[puIndex(sps, x, y)] = (status == RUXA_STATUS_NOERR) ? rec : const_cast<RuxaH265MvField *>(&zeroMvField);
    if (status != RUXA_STATUS_NOERR)
        return status;
    // The motion is already in the grid by now, and stays there even if this call reports a
    // missing reference.
    return predictSamples(c, m);
}
