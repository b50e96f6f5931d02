// Coding quadtree, coding unit (intra, PCM), transform tree and unit,
// residual coding and scaling (H.265 7.3.8.4 to 7.3.8.12, 8.4, 8.6).
#include "coding_tree.h"

#include "dsp.h"
#include "inter_pred.h"
#include "srn_internal.h"

namespace {

struct Pos {
    uint8_t x = 0, y = 0;
};

// Scan orders (H.265 6.5.3 to 6.5.5): [scanIdx][log2 block size 0..3].
struct Scans {
    // Index 0 is the up-right diagonal scan, 1 the horizontal scan and 2 the vertical one. A block
    // of side n fills the first n * n entries of its row; the rest stay zero from the s()
    // initialiser.
    Pos s[3][4][64];
    constexpr Scans() : s()
    {
        for (int l = 0; l < 4; l++) {
            const int n = 1 << l;
            int i = 0, x = 0, y = 0;
            while (i < n * n) {
                // Walks one anti-diagonal from its lower left end to the upper right. Positions
                // outside the block are stepped over but not stored, so for n = 2 the order is
                // (0,0), (0,1), (1,0), (1,1).
                while (y >= 0) {
                    if (x < n && y < n)
                        s[0][l][i++] = Pos{(uint8_t)x, (uint8_t)y};
                    y--;
                    x++;
                }
                // The inner loop ends with x one past the diagonal's number, which is the starting
                // y of the next diagonal.
                y = x;
                x = 0;
            }
            i = 0;
            for (int yy = 0; yy < n; yy++)
                for (int xx = 0; xx < n; xx++)
                    s[1][l][i++] = Pos{(uint8_t)xx, (uint8_t)yy};
            i = 0;
            for (int xx = 0; xx < n; xx++)
                for (int yy = 0; yy < n; yy++)
                    s[2][l][i++] = Pos{(uint8_t)xx, (uint8_t)yy};
        }
    }
};
constexpr Scans kScans;

// Position to scan index, [scanIdx][log2 size][y * 8 + x].
struct ScanPos {
    // The row stride is 8 for every block size, so readers must index with y * 8 + x even for a
    // 4x4 or 2x2 grid.
    uint8_t i[3][4][64];
    constexpr ScanPos() : i()
    {
        for (int s = 0; s < 3; s++)
            for (int l = 0; l < 4; l++)
                for (int k = 0; k < (1 << (2 * l)); k++)
                    i[s][l][kScans.s[s][l][k].y * 8 + kScans.s[s][l][k].x] = (uint8_t)k;
    }
};
constexpr ScanPos kScanPos;

// Indexed by yP * 4 + xP. The last entry is not reached while parsing: a 4x4 block has a single
// sub-block, and its last significant position is known without reading a flag.
constexpr uint8_t kCtxIdxMap4[16] = {0, 1, 4, 5, 2, 3, 4, 5, 6, 6, 8, 8, 7, 7, 8, 8};

// sig_coeff_flag context index (H.265 9.3.4.2.5) by position in the
// sub-block scan: [chroma][log2 size - 2][scanIdx][prevCsbf][sub-block is
// not the first][scan position].
struct SigCtx {
    // Built at compile time so that residual() picks one row of 16 per sub-block and needs no
    // context arithmetic per coefficient.
    uint8_t c[2][4][3][4][2][16];
    constexpr SigCtx() : c()
    {
        for (int ch = 0; ch < 2; ch++)
            for (int l = 2; l <= 5; l++)
                for (int sc = 0; sc < 3; sc++)
                    for (int pc = 0; pc < 4; pc++)
                        for (int other = 0; other < 2; other++)
                            for (int p = 0; p < 16; p++) {
                                const int xP = kScans.s[sc][2][p].x, yP = kScans.s[sc][2][p].y;
                                int sig;
                                if (l == 2) {
                                    sig = kCtxIdxMap4[(yP << 2) + xP];
                                } else if (!other && xP + yP == 0) {
                                    // The DC position of the whole block has a context of its own,
                                    // whatever the neighbouring sub-blocks hold.
                                    sig = 0;
                                } else {
                                    // Bit 0 of pc says the right-hand sub-block is coded, bit 1
                                    // the one below. With only the right one coded the upper rows
                                    // get the higher class, with only the lower one the left
                                    // columns, and with both every position gets 2.
                                    if (pc == 0)
                                        sig = (xP + yP == 0) ? 2 : (xP + yP < 3) ? 1 : 0;
                                    else if (pc == 1)
                                        sig = yP == 0 ? 2 : yP == 1 ? 1 : 0;
                                    else if (pc == 2)
                                        sig = xP == 0 ? 2 : xP == 1 ? 1 : 0;
                                    else
                                        sig = 2;
                                    // Example: luma 8x8, diagonal scan, a later sub-block with pc
                                    // = 0, position (0,0) gives 2 + 3 + 9 = 14. Luma stays at 26
                                    // or below, so the chroma contexts can start at 27.
                                    if (ch == 0) {
                                        if (other)
                                            sig += 3;
                                        sig += l == 3 ? (sc == 0 ? 9 : 15) : 21;
                                    } else {
                                        sig += l == 3 ? 9 : 12;
                                    }
                                }
                                // The stored value already includes kCtxSig, so it goes straight
                                // to srnDecodeBin. The sum must fit in a uint8_t.
                                c[ch][l - 2][sc][pc][other][p] = (uint8_t)(kCtxSig + (ch ? 27 : 0) + sig);
                            }
    }
};
constexpr SigCtx kSigCtx;

// Indexed by qp % 6; residual() adds the doubling for every six QP steps as a left shift by qp /
// 6.
constexpr uint8_t kLevelScale[6] = {40, 45, 51, 57, 64, 72};
// QpC as a function of qPi for 4:2:0 (H.265 Table 8-10), qPi 30..43.
constexpr uint8_t kQpC[14] = {29, 30, 31, 32, 33, 33, 34, 34, 35, 35, 36, 36, 37, 37};

inline int clip3(int lo, int hi, int v) { return v < lo ? lo : v > hi ? hi : v; }

// Bundle of borrowed pointers, built on the stack for one coding tree call and passed by reference
// down the recursion. It owns nothing.
struct Ctx {
    RuxaH265ThreadCtx *thr;
    RuxaH265DecState *st;
    const RuxaH265SPS *sps;
    const RuxaH265PPS *pps;
    const RuxaH265SliceHeader *hdr;
    RuxaH265CabacEngine *e;
};

// Records a stream error and returns it. The first failure sets thr->status and is logged; later
// ones on the same tree leave both alone, so the log shows where the trouble began.
inline int fail(Ctx &c, int line)
{
    if (c.thr->status == RUXA_STATUS_NOERR) {
        c.thr->status = RUXA_STATUS_STREAM_ERR;
        SRN_LOG_FN(c.st, kLogError, "appiDecodeCodingTree_H265Dec", "Returns Error (line %d).", line);
    }
    return RUXA_STATUS_STREAM_ERR;
}
#define FAIL(c) fail(c, __LINE__)

// Raster index of the minimum coding block holding luma sample (x, y). It addresses ctDepthMap,
// qpYMap, skipFlagMap and noFilterMap; intraModeMap and curMvFieldGrid use minPuIndex instead.
inline uint32_t minCbIndex(const RuxaH265SPS *sps, int x, int y)
{
    return (uint32_t)(y >> sps->minCbLog2SizeY) * sps->picWidthInMinCbsY + (uint32_t)(x >> sps->minCbLog2SizeY);
}
inline uint32_t minPuIndex(const RuxaH265SPS *sps, int x, int y)
{
    return (uint32_t)(y >> sps->minPuLog2Size) * sps->picWidthInMinPus + (uint32_t)(x >> sps->minPuLog2Size);
}

void setQpY(Ctx &c)
{
    RuxaH265ThreadCtx *t = c.thr;
    const int off = c.sps->qpBdOffsetY;
    // The sum wraps around the QP range. With off = 0, a prediction of 50 and a delta of 5 give
    // 107 % 52 = 3, and 2 with a delta of -5 gives 49. Adding 52 + 2 * off keeps the left operand
    // of % from going negative for deltas that cuQpDelta accepts.
    const int qpY = ((t->qpYPred + t->cuQpDeltaVal + 52 + 2 * off) % (52 + off)) - off;
    t->QpY = qpY;
    auto chroma = [&](int offset) {
        // Example with off = 0: qPi 25 stays 25, 35 maps to kQpC[5] = 33, and 50 becomes 44. The
        // offset is added back on return, so qpCb and qpCr are never negative and can be split
        // with / 6 and % 6.
        const int qPi = clip3(-off, 57, qpY + offset);
        int q;
        if (qPi < 30)
            q = qPi;
        else if (qPi > 43)
            q = qPi - 6;
        else
            q = kQpC[qPi - 30];
        return q + off;
    };
    t->qpCb = chroma(c.pps->pps_cb_qp_offset + c.hdr->slice_cb_qp_offset);
    t->qpCr = chroma(c.pps->pps_cr_qp_offset + c.hdr->slice_cr_qp_offset);
}

// qPY_PRED at the start of a quantisation group (H.265 8.6.1).
void startQg(Ctx &c, int xQg, int yQg)
{
    RuxaH265ThreadCtx *t = c.thr;
    int prev;
    // One-shot flag: the group that finds it set predicts from the slice QP and clears it, so
    // later groups use the previous QP.
    if (t->firstQgFlag) {
        prev = c.hdr->SliceQpY;
        t->firstQgFlag = 0;
    } else {
        // QpY still holds the value of the previous coding unit in decoding order here. startQg
        // must therefore run before setQpY overwrites it.
        prev = t->QpY;
    }
    const int mask = (1 << c.sps->ctbLog2SizeY) - 1;
    // A neighbour counts only when it lies in the same CTB, which the mask tests by checking that
    // the group is not on the CTB edge. Otherwise prev stands in for it.
    const int a = (xQg & mask) ? c.st->qpYMap[minCbIndex(c.sps, xQg - 1, yQg)] : prev;
    const int b = (yQg & mask) ? c.st->qpYMap[minCbIndex(c.sps, xQg, yQg - 1)] : prev;
    // Average rounded up: 30 and 33 give 32.
    t->qpYPred = (a + b + 1) >> 1;
}

// Scaling factor m of H.265 8.6.4.2 for list coordinates.
inline int scaleFactor(const RuxaH265ScalingList *sl, int log2, int matrixId, int x, int y)
{
    switch (log2) {
    case 2:
        return sl->scalingCoef[0][matrixId][y * 4 + x];
    case 3:
        return sl->scalingCoef[1][matrixId][y * 8 + x];
    case 4:
        // For 16x16 and 32x32 the DC factor is stored apart, because the 8x8 list is stretched
        // over the block and its first entry covers several coefficients.
        if (x == 0 && y == 0)
            return sl->scalingDc[0][matrixId];
        // Each list entry serves a 2x2 group here, and a 4x4 group in the 32x32 case below.
        return sl->scalingCoef[2][matrixId][(y >> 1) * 8 + (x >> 1)];
    // 32x32 has one list for intra and one for inter. Blocks of that size are luma, so matrixId is
    // 0 or 3 and is folded to 0 or 1.
    default:
        if (x == 0 && y == 0)
            return sl->scalingDc[1][matrixId ? 1 : 0];
        return sl->scalingCoef[3][matrixId ? 1 : 0][(y >> 2) * 8 + (x >> 2)];
    }
}

// Reads the part of a level that the greater-than flags could not express: a unary prefix followed
// by a suffix whose length depends on rice. On an overlong code it sets bad and returns 0; bad is
// not cleared here, so the caller must initialise it.
uint32_t decodeRemaining(RuxaH265CabacEngine *e, int rice, bool &bad)
{
    const int prefix = srnDecodeBypassOnes(e, 32);
    if (prefix >= 32) {
        bad = true;
        return 0;
    }
    // Short codes are plain Golomb-Rice. With rice = 1, prefixes 0 to 3 cover the values 0 to 7.
    if (prefix <= 3)
        return ((uint32_t)prefix << rice) + srnDecodeBypassBits(e, rice);
    const int nb = prefix - 3 + rice;
    // Bounds both the suffix read and the shift in the return expression, so the result fits in 32
    // bits.
    if (nb > 24) {
        bad = true;
        return 0;
    }
    // Exponential part, continuing where the short codes stop. With rice = 1, prefix 4 covers 8 to
    // 11 and prefix 5 covers 12 to 19, since (4 + 2) << 1 = 12 plus three suffix bits.
    return ((((1u << (prefix - 3)) + 2u) << rice) + srnDecodeBypassBits(e, nb));
}

// residual_coding: reads the levels of one transform block, scales them
// into thr->coeffs and adds the residual to the prediction in dst.
int residual(Ctx &c, uint8_t *dst, int32_t stride, int log2, int cIdx, int predModeIntra)
{
    RuxaH265ThreadCtx *t = c.thr;
    RuxaH265CabacEngine *e = c.e;
    const int n = 1 << log2;
    int16_t *coeffs = t->coeffs;
    // Parsing writes just the non-zero levels, so the n * n block must be cleared first. The
    // factor 2 is the byte size of int16_t.
    c.st->pfnMemset(coeffs, 0, (uint32_t)(n * n * 2));
    const bool bypass = t->cuTransquantBypass;
    int tskip = 0;
    if (c.pps->transform_skip_enabled_flag && !bypass && log2 == 2)
        tskip = srnDecodeBin(e, kCtxTSkip + (cIdx ? 1 : 0));

    const int maxPrefix = (log2 << 1) - 1;
    int off, shift;
    if (cIdx == 0) {
        // Luma context sets start at 0, 3, 6 and 10 for sizes 4 to 32. Chroma shares one set at 15
        // and spreads it over the sizes through the shift.
        off = 3 * (log2 - 2) + ((log2 - 1) >> 2);
        shift = (log2 + 1) >> 2;
    } else {
        off = 15;
        shift = log2 - 2;
    }
    int px = 0, py = 0;
    // Both prefixes come before both suffixes in the stream, so the x position cannot be finished
    // until the y prefix has been read.
    while (px < maxPrefix && srnDecodeBin(e, kCtxLastX + off + (px >> shift)))
        px++;
    while (py < maxPrefix && srnDecodeBin(e, kCtxLastY + off + (py >> shift)))
        py++;
    int lastX = px, lastY = py;
    // Prefixes above 3 name a range and the suffix picks inside it. Prefix 7 gives nb = 2 and 4 *
    // 3 = 12, so the position is 12 to 15. maxPrefix keeps the result below n: for 32x32, prefix 9
    // ends at 31.
    if (px > 3) {
        const int nb = (px >> 1) - 1;
        lastX = (1 << nb) * (2 + (px & 1)) + (int)srnDecodeBypassBits(e, nb);
    }
    if (py > 3) {
        const int nb = (py >> 1) - 1;
        lastY = (1 << nb) * (2 + (py & 1)) + (int)srnDecodeBypassBits(e, nb);
    }
    int scanIdx = 0;
    // Small intra blocks choose the scan from the prediction direction: near-horizontal modes 6 to
    // 14 scan vertically, near-vertical modes 22 to 30 horizontally. Inter blocks pass -1 and keep
    // the diagonal scan.
    if (predModeIntra >= 0 && (log2 == 2 || (log2 == 3 && cIdx == 0))) {
        if (predModeIntra >= 6 && predModeIntra <= 14)
            scanIdx = 2;
        else if (predModeIntra >= 22 && predModeIntra <= 30)
            scanIdx = 1;
    }
    // With the vertical scan the two coordinates are coded swapped. This must be undone before
    // they are used to look up the last sub-block and position.
    if (scanIdx == 2) {
        int tmp = lastX;
        lastX = lastY;
        lastY = tmp;
    }
    const int log2Sb = log2 - 2, sbW = 1 << log2Sb;
    const Pos *sbScan = kScans.s[scanIdx][log2Sb];
    const Pos *cScan = kScans.s[scanIdx][2];
    // Turns the last position into a sub-block number and a place inside it; parsing then runs
    // backwards from there to DC.
    const int lastSb = kScanPos.i[scanIdx][log2Sb][(lastY >> 2) * 8 + (lastX >> 2)];
    const int lastPos = kScanPos.i[scanIdx][2][(lastY & 3) * 8 + (lastX & 3)];

    // Coded flags of the sub-blocks, indexed [x][y]. The right and lower neighbours are read from
    // it, and the reverse scan has visited those already.
    uint8_t csbf[8][8] = {};
    int greater1Ctx = 1;
    bool anyNonDc = false;
    const bool signHidingOn = c.pps->sign_data_hiding_enabled_flag && !bypass;
    // Scaling parameters.
    const int qp = cIdx == 0 ? t->QpY + c.sps->qpBdOffsetY : cIdx == 1 ? t->qpCb : t->qpCr;
    const int bdShift = log2 + 3;
    // With the flat factor 16, a 4x4 block at qp 26 has scale 51 << 4 = 816, so level 1 becomes (1
    // * 16 * 816 + 16) >> 5 = 408.
    const int64_t scale = (int64_t)kLevelScale[qp % 6] << (qp / 6);
    const RuxaH265ScalingList *sl = nullptr;
    if (c.sps->scaling_list_enabled_flag && !(tskip && n > 4))
        sl = c.pps->pps_scaling_list_data_present_flag ? &c.pps->scalingFactors : &c.sps->scalingFactors;
    // Lists 0 to 2 are the intra lists for Y, Cb and Cr, 3 to 5 the inter ones.
    const int matrixId = cIdx + (predModeIntra >= 0 ? 0 : 3);

    for (int i = lastSb; i >= 0; i--) {
        const int xS = sbScan[i].x, yS = sbScan[i].y;
        bool inferSbDc = false;
        // The flag is read just for sub-blocks between the last one and the DC one. Those two are
        // taken as coded, so the DC sub-block may turn out to have no levels.
        if (i < lastSb && i > 0) {
            int ctx = (xS + 1 < sbW ? csbf[xS + 1][yS] : 0) + (yS + 1 < sbW ? csbf[xS][yS + 1] : 0);
            ctx = (ctx > 1 ? 1 : ctx) + (cIdx ? 2 : 0);
            csbf[xS][yS] = (uint8_t)srnDecodeBin(e, kCtxCsbf + ctx);
            inferSbDc = true;
        } else {
            csbf[xS][yS] = 1;
        }
        if (!csbf[xS][yS])
            continue;
        const int prevCsbf = (xS + 1 < sbW ? csbf[xS + 1][yS] : 0) | ((yS + 1 < sbW ? csbf[xS][yS + 1] : 0) << 1);
        int sigPos[16];
        int nSig = 0;
        int startN = 15;
        if (i == lastSb) {
            // The last position is significant by definition and has no flag. If it is position 0,
            // startN becomes -1 and no flags are read for this sub-block.
            startN = lastPos - 1;
            sigPos[nSig++] = lastPos;
        }
        const uint8_t *sigCtx = kSigCtx.c[cIdx ? 1 : 0][log2Sb][scanIdx][prevCsbf][(xS | yS) ? 1 : 0];
        for (int p = startN; p > 0; p--)
            if (srnDecodeBin(e, sigCtx[p]))
                sigPos[nSig++] = p;
        if (startN >= 0) {
            // A sub-block flagged as coded must hold at least one level. If positions 15 to 1 had
            // none, DC must be it and its flag is absent from the stream; reading one here would
            // put the decoder out of step.
            if (inferSbDc && nSig == 0)
                sigPos[nSig++] = 0;  // inferred DC of a coded sub-block
            else if (srnDecodeBin(e, sigCtx[0]))
                sigPos[nSig++] = 0;
        }
        if (nSig == 0)
            continue;
        int ctxSet = (i == 0 || cIdx > 0) ? 0 : 2;
        // Moves to the higher context set when the sub-block parsed before this one had a level
        // above 1. greater1Ctx is carried over for this test and then reset, so the order of these
        // lines matters.
        if (i != lastSb && greater1Ctx == 0)
            ctxSet++;
        greater1Ctx = 1;
        uint8_t g1[16] = {};
        int g2Idx = -1, g2 = 0;
        // At most eight greater-than-1 flags are coded per sub-block; later levels go to the
        // remainder code from 1 upwards.
        const int numG1 = nSig < 8 ? nSig : 8;
        for (int k = 0; k < numG1; k++) {
            // The context climbs from 1 to 3 while flags are zero. The first set flag drops it to
            // 0, where it stays for the rest of the sub-block.
            const int f = srnDecodeBin(e, kCtxGt1 + (cIdx ? 16 : 0) + ctxSet * 4 + greater1Ctx);
            g1[k] = (uint8_t)f;
            if (f) {
                greater1Ctx = 0;
                if (g2Idx < 0)
                    g2Idx = k;
            } else if (greater1Ctx > 0 && greater1Ctx < 3) {
                greater1Ctx++;
            }
        }
        if (g2Idx >= 0)
            g2 = srnDecodeBin(e, kCtxGt2 + (cIdx ? 4 : 0) + ctxSet);
        // sigPos runs from high to low, so first minus last entry is the span of the levels. With
        // a span above 3, the sign of the lowest-frequency level is left out of the stream and
        // follows from the parity of sumAbs.
        const bool signHidden = signHidingOn && sigPos[0] - sigPos[nSig - 1] > 3;
        const int nSigns = signHidden ? nSig - 1 : nSig;
        uint32_t signs = srnDecodeBypassBits(e, nSigns);
        int rice = 0, sumAbs = 0;
        bool bad = false;
        for (int k = 0; k < nSig; k++) {
            // base is what the flags say and thresh the most they could say for this level. A
            // remainder follows only when they are equal: the level with the greater-than-2 flag
            // needs 3, others among the first eight 2, the rest 1.
            const int base = 1 + (k < 8 ? g1[k] : 0) + (k == g2Idx ? g2 : 0);
            const int thresh = k < 8 ? (k == g2Idx ? 3 : 2) : 1;
            int64_t absLevel = base;
            if (base == thresh) {
                const uint32_t rem = decodeRemaining(e, rice, bad);
                if (bad)
                    return FAIL(c);
                absLevel = base + (int64_t)rem;
                // Adapts to the levels seen: with rice = 0 an absolute level of 4 raises it to 1.
                // It stops at 4 and starts from 0 again in the next sub-block.
                if (absLevel > 3 * (1 << rice))
                    rice = rice < 4 ? rice + 1 : 4;
            }
            sumAbs += (int)(absLevel & 0x7fffffff);
            bool neg;
            // The first sign read sits in the highest bit. The hidden sign belongs to the last
            // level handled, when sumAbs already includes every level of the sub-block; an odd sum
            // means negative.
            if (k < nSigns)
                neg = (signs >> (nSigns - 1 - k)) & 1u;
            else
                neg = sumAbs & 1;
            const int p = sigPos[k];
            const int xC = (xS << 2) + cScan[p].x, yC = (yS << 2) + cScan[p].y;
            int64_t level = neg ? -absLevel : absLevel;
            if (level > 32767)
                level = 32767;
            else if (level < -32768)
                level = -32768;
            int v;
            if (bypass) {
                v = (int)level;
            } else {
                const int m = sl ? scaleFactor(sl, log2, matrixId, xC, yC) : 16;
                // Computed in 64 bits, since level, factor and scale together can exceed 32, then
                // rounded and clamped to fit coeffs.
                int64_t d = ((level * m * scale) + ((int64_t)1 << (bdShift - 1))) >> bdShift;
                v = d < -32768 ? -32768 : d > 32767 ? 32767 : (int)d;
            }
            coeffs[yC * n + xC] = (int16_t)v;
            // Tracks whether a level lies outside DC, so that the inverse transform can be told
            // when the block is DC only.
            if (xC + yC != 0)
                anyNonDc = true;
        }
    }
    const RuxaH265DspTable &dsp = c.st->dsp;
    // One of four reconstructions adds to dst: levels as they are, transform skip, the separate
    // 4x4 transform for intra luma, or the regular one for the size. Each expects the prediction
    // to be in dst already.
    if (bypass)
        ((SrnResidualFn)dsp.slot[kSlotResidualAdd + log2])(dst, coeffs, stride);
    else if (tskip)
        ((SrnResidualFn)dsp.slot[kSlotTransSkip])(dst, coeffs, stride);
    else if (cIdx == 0 && log2 == 2 && predModeIntra >= 0)
        ((SrnResidualFn)dsp.slot[kSlotTransAdd4Luma])(dst, coeffs, stride);
    else
        ((SrnTransAddFn)dsp.slot[kSlotTransAdd + log2])(dst, coeffs, stride, anyNonDc ? 0 : 1);
    return RUXA_STATUS_NOERR;
}

// The mode reaches the prediction routine through thr, so it has to be stored before the call.
void predictIntra(Ctx &c, int x, int y, int log2, int cIdx, int mode)
{
    c.thr->intraMode = mode;
    ((SrnIntraBlockFn)c.st->dsp.slot[kSlotIntraBlock])(x, y, log2, cIdx, c.thr);
}

// Takes luma coordinates for every plane and halves them for chroma, as 4:2:0 requires. stride is
// set as a side result.
inline uint8_t *planeAt(Ctx &c, int cIdx, int xL, int yL, int32_t &stride)
{
    RuxaH265PicBuf *pic = c.st->curPic;
    stride = pic->strides[cIdx];
    if (cIdx == 0)
        return pic->planes[0] + (ptrdiff_t)yL * stride + xL;
    return pic->planes[cIdx] + (ptrdiff_t)(yL >> 1) * stride + (xL >> 1);
}

// Reads cu_qp_delta, checks it and recomputes the QPs at once. residual() takes its QP from the
// thread context, so this has to run before the first residual of the quantisation group.
int cuQpDelta(Ctx &c)
{
    RuxaH265CabacEngine *e = c.e;
    int v = 0;
    while (v < 5 && srnDecodeBin(e, kCtxQpDelta + (v ? 1 : 0)))
        v++;
    // Five ones mean that an Exp-Golomb suffix follows. With two more ones and the bits 01, v = 5
    // + 3 + 1 = 9.
    if (v == 5) {
        int k = 0;
        while (k < 32 && srnDecodeBypass(e))
            k++;
        // Rejects overlong codes before the shift and the bit read that depend on k.
        if (k >= 16)
            return FAIL(c);
        v += (int)(((1u << k) - 1u) + srnDecodeBypassBits(e, k));
    }
    if (v && srnDecodeBypass(e))
        v = -v;
    const int half = c.sps->qpBdOffsetY / 2;
    if (v < -(26 + half) || v > 25 + half) {
        SRN_LOG_FN(c.st, kLogError, "appiDecodeCodingTree_H265Dec", "Illegal CuQpDeltaVal %d", v);
        return FAIL(c);
    }
    c.thr->cuQpDeltaVal = v;
    c.thr->isCuQpDeltaCoded = 1;
    setQpY(c);
    return RUXA_STATUS_NOERR;
}

// Describes the coding unit being parsed. The defaults suit an intra unit; interCodingUnit sets
// the other fields on its own copy.
struct CuInfo {
    int x0, y0, log2Cb;
    bool inter = false;
    int partMode = 0;
};

int lumaModeAt(Ctx &c, const CuInfo &cu, int x, int y)
{
    RuxaH265ThreadCtx *t = c.thr;
    if (!t->intraSplit)
        return t->intraModeY[0];
    const int half = 1 << (cu.log2Cb - 1);
    // Quadrants are numbered in raster order, the same order in which codingUnit fills intraModeY.
    const int idx = ((x - cu.x0) >= half ? 1 : 0) + ((y - cu.y0) >= half ? 2 : 0);
    return t->intraModeY[idx];
}

// Reconstructs one transform unit. For intra, prediction and residual alternate block by block,
// because the next block predicts from the finished samples of this one.
int tuDecode(Ctx &c, const CuInfo &cu, int x0, int y0, int xBase, int yBase, int log2, int blkIdx, int cbfLuma,
             int cbfCb, int cbfCr)
{
    RuxaH265ThreadCtx *t = c.thr;
    const bool chroma4 = log2 == 2;  // chroma of 4x4 luma blocks goes with block 3
    if (!c.st->dbkOff && !c.hdr->slice_deblocking_filter_disabled_flag) {
        if (cbfLuma) {
            const RuxaH265SPS *sps = c.sps;
            // Marks every minimum transform block covered by this one, cut off at the picture
            // edge. With 4x4 minimum blocks, a 16x16 transform sets 4 x 4 flags.
            const int l = sps->minTbLog2SizeY, n = 1 << (log2 - l);
            const uint32_t stride = (uint32_t)sps->pic_width_in_luma_samples >> l;
            for (int j = 0; j < n && ((y0 >> l) + j) << l < sps->pic_height_in_luma_samples; j++)
                for (int i = 0; i < n && ((x0 >> l) + i) << l < sps->pic_width_in_luma_samples; i++)
                    c.st->minTbFlags[(uint32_t)((y0 >> l) + j) * stride + (uint32_t)((x0 >> l) + i)] = 1;
        }
        appiCalcTUDeblockingBS_H265Dec(x0, y0, log2, t);
    }
    // The chroma flags count for each of four 4x4 luma blocks, even though chroma itself waits for
    // block 3. The delta may thus be read at block 0 with no luma levels there.
    if ((cbfLuma || cbfCb || cbfCr) && c.pps->cu_qp_delta_enabled_flag && !t->isCuQpDeltaCoded) {
        if (cuQpDelta(c) != RUXA_STATUS_NOERR)
            return RUXA_STATUS_STREAM_ERR;
    }
    const int modeY = cu.inter ? -1 : lumaModeAt(c, cu, x0, y0);
    int32_t stride;
    uint8_t *dst = planeAt(c, 0, x0, y0, stride);
    // Prediction runs whether or not the block has coefficients; without them it is the final
    // picture content.
    if (!cu.inter)
        predictIntra(c, x0, y0, log2, 0, modeY);
    if (cbfLuma && residual(c, dst, stride, log2, 0, modeY) != RUXA_STATUS_NOERR)
        return RUXA_STATUS_STREAM_ERR;
    if (!chroma4 || blkIdx == 3) {
        // Four 4x4 luma blocks share one 4x4 block per chroma plane, placed at the parent's
        // origin. Larger blocks carry chroma of half their own size.
        const int xc = chroma4 ? xBase : x0, yc = chroma4 ? yBase : y0;
        const int log2c = chroma4 ? 2 : log2 - 1;
        const int modeC = cu.inter ? -1 : t->intraModeC;
        for (int cIdx = 1; cIdx <= 2; cIdx++) {
            dst = planeAt(c, cIdx, xc, yc, stride);
            if (!cu.inter)
                predictIntra(c, xc, yc, log2c, cIdx, modeC);
            if ((cIdx == 1 ? cbfCb : cbfCr) && residual(c, dst, stride, log2c, cIdx, modeC) != RUXA_STATUS_NOERR)
                return RUXA_STATUS_STREAM_ERR;
        }
    }
    return RUXA_STATUS_NOERR;
}

int transformTree(Ctx &c, const CuInfo &cu, int x0, int y0, int xBase, int yBase, int log2, int depth, int blkIdx,
                  int parentCbfCb, int parentCbfCr)
{
    RuxaH265ThreadCtx *t = c.thr;
    RuxaH265CabacEngine *e = c.e;
    const RuxaH265SPS *sps = c.sps;
    // An intra unit split into four parts gets one extra level, since its first split is forced
    // rather than signalled.
    const int maxDepth =
        cu.inter ? sps->max_transform_hierarchy_depth_inter : sps->max_transform_hierarchy_depth_intra + t->intraSplit;
    // With a maximum inter depth of 0, a partitioned inter unit is still split once without a
    // flag.
    const bool interSplit =
        cu.inter && sps->max_transform_hierarchy_depth_inter == 0 && cu.partMode != kPart2Nx2N && depth == 0;
    int split;
    // The flag is read only where both answers are possible. Otherwise the split is inferred:
    // above the maximum size or for a forced split it is 1, else 0.
    if (log2 <= sps->maxTbLog2SizeY && log2 > sps->minTbLog2SizeY && depth < maxDepth &&
        !(t->intraSplit && depth == 0) && !interSplit)
        split = srnDecodeBin(e, kCtxSplitTu + 5 - log2);
    else
        split = log2 > sps->maxTbLog2SizeY || (t->intraSplit && depth == 0) || interSplit;
    // Forced splits skip the minimum-size test above, so this stops the recursion from going below
    // 4x4.
    if (split && log2 <= 2)
        return FAIL(c);
    int cbfCb = 0, cbfCr = 0;
    // A child reads its chroma flag only if the parent's was set; a clear parent flag means zero
    // for the whole subtree. At 4x4 the parent's flags are passed on, as chroma is coded once for
    // the four blocks.
    if (log2 > 2) {
        if (depth == 0 || parentCbfCb)
            cbfCb = srnDecodeBin(e, kCtxCbfChroma + depth);
        if (depth == 0 || parentCbfCr)
            cbfCr = srnDecodeBin(e, kCtxCbfChroma + depth);
    } else {
        cbfCb = parentCbfCb;
        cbfCr = parentCbfCr;
    }
    if (split) {
        const int h = 1 << (log2 - 1);
        const int xs[4] = {x0, x0 + h, x0, x0 + h}, ys[4] = {y0, y0, y0 + h, y0 + h};
        for (int k = 0; k < 4; k++)
            if (transformTree(c, cu, xs[k], ys[k], x0, y0, log2 - 1, depth + 1, k, cbfCb, cbfCr) != RUXA_STATUS_NOERR)
                return RUXA_STATUS_STREAM_ERR;
        return RUXA_STATUS_NOERR;
    }
    // For an unsplit inter unit with no chroma levels the luma flag is not sent: the root flag
    // already promised coefficients, so they must be luma.
    const int cbfLuma =
        (!cu.inter || depth != 0 || cbfCb || cbfCr) ? srnDecodeBin(e, kCtxCbfLuma + (depth == 0 ? 1 : 0)) : 1;
    return tuDecode(c, cu, x0, y0, xBase, yBase, log2, blkIdx, cbfLuma, cbfCb, cbfCr);
}

// Availability of the minimum block holding (xN, yN) for the block at
// (xC, yC) in z-scan order (H.265 6.4.1).
inline bool zAvail(Ctx &c, int xC, int yC, int xN, int yN)
{
    return srnAvailableZs(c.st, c.thr, xC, yC, xN, yN);
}

// The left and upper neighbours; inside the current CTB they precede the
// block in z-scan and are always available.
inline bool zAvailLeft(Ctx &c, int x, int y)
{
    return (x & ((1 << c.sps->ctbLog2SizeY) - 1)) != 0 || zAvail(c, x, y, x - 1, y);
}
inline bool zAvailUp(Ctx &c, int x, int y)
{
    return (y & ((1 << c.sps->ctbLog2SizeY) - 1)) != 0 || zAvail(c, x, y, x, y - 1);
}

// Copies raw samples that sit between two arithmetic-coded stretches: finds the byte where they
// start, unpacks Y, Cb and Cr in that order, then restarts the decoder behind them.
int pcmSamples(Ctx &c, int x0, int y0, int log2Cb)
{
    RuxaH265CabacEngine *e = c.e;
    const uint32_t at = srnCabacContinuation(e);
    RuxaH265PcmReader r;
    const uint8_t *end = e->base + e->len;
    // A start beyond the slice data is pulled back to the end, so the reader begins with nothing
    // left to read.
    r.next = at < e->len ? e->base + at : end;
    r.end = end;
    r.cache = 0;
    r.bits = 0;
    const int n = 1 << log2Cb;
    const auto pcm = (SrnPcmFn)c.st->dsp.slot[kSlotPcm];
    int32_t stride;
    uint8_t *dst = planeAt(c, 0, x0, y0, stride);
    pcm(dst, stride, n, &r, c.sps->pcmBitDepthY);
    dst = planeAt(c, 1, x0, y0, stride);
    pcm(dst, stride, n / 2, &r, c.sps->pcmBitDepthC);
    dst = planeAt(c, 2, x0, y0, stride);
    pcm(dst, stride, n / 2, &r, c.sps->pcmBitDepthC);
    // Two chroma planes of n * n / 4 samples make n * n / 2. An 8x8 unit with 8-bit samples takes
    // 512 + 256 bits, or 96 bytes; a partial last byte is rounded up.
    const uint64_t bits = (uint64_t)n * n * c.sps->pcmBitDepthY + (uint64_t)n * n / 2 * c.sps->pcmBitDepthC;
    const uint64_t next = (uint64_t)at + (bits + 7) / 8;
    if (next > e->len)
        return FAIL(c);  // PCM samples run past the slice data
    srnCabacStart(e, e->base, (uint32_t)next, e->len);
    return RUXA_STATUS_NOERR;
}

// Publishes the finished unit in the picture maps that later units read for their contexts, QP
// prediction and intra mode candidates. It must come after the transform tree, since a delta read
// there can still change QpY.
void storeCu(Ctx &c, const CuInfo &cu, int depth, bool pcm, bool skip = false)
{
    const RuxaH265SPS *sps = c.sps;
    RuxaH265DecState *st = c.st;
    RuxaH265ThreadCtx *t = c.thr;
    const int n = 1 << cu.log2Cb;
    const int xEnd = cu.x0 + n > sps->pic_width_in_luma_samples ? sps->pic_width_in_luma_samples : cu.x0 + n;
    const int yEnd = cu.y0 + n > sps->pic_height_in_luma_samples ? sps->pic_height_in_luma_samples : cu.y0 + n;
    const int mcb = 1 << sps->minCbLog2SizeY;
    for (int y = cu.y0; y < yEnd; y += mcb)
        for (int x = cu.x0; x < xEnd; x += mcb) {
            const uint32_t i = minCbIndex(sps, x, y);
            st->ctDepthMap[i] = (uint8_t)depth;
            st->qpYMap[i] = (uint8_t)t->QpY;
            st->skipFlagMap[i] = (uint8_t)skip;
            // Marks samples that in-loop filtering has to leave unchanged: lossless units, and PCM
            // units when the stream asks for it.
            st->noFilterMap[i] = (uint8_t)(t->cuTransquantBypass || (pcm && sps->pcm_loop_filter_disabled_flag));
        }
    const int mpu = 1 << sps->minPuLog2Size;
    for (int y = cu.y0; y < yEnd; y += mpu)
        for (int x = cu.x0; x < xEnd; x += mpu) {
            const uint32_t i = minPuIndex(sps, x, y);
            // PCM and inter units are stored as mode 1 (DC), the value a neighbour must assume for
            // them when it builds its candidates.
            st->intraModeMap[i] = (uint8_t)(pcm || cu.inter ? 1 : lumaModeAt(c, cu, x, y));
            // Intra blocks share one constant zero entry. The const is cast away just to fit the
            // grid's type, so nothing may write through these pointers.
            if (!cu.inter)
                st->curMvFieldGrid[i] = const_cast<RuxaH265MvField *>(&zeroMvField);
        }
}

// An inter or skipped coding unit (H.265 7.3.8.5): part_mode, its
// prediction units, rqt_root_cbf and the transform tree.
int interCodingUnit(Ctx &c, CuInfo cu, int depth, bool skip)
{
    RuxaH265ThreadCtx *t = c.thr;
    RuxaH265CabacEngine *e = c.e;
    const RuxaH265SPS *sps = c.sps;
    const int log2Cb = cu.log2Cb, n = 1 << log2Cb, x0 = cu.x0, y0 = cu.y0;
    cu.inter = true;
    t->cuInter = 1;
    int part = kPart2Nx2N;
    // A first bin of 1 means one undivided partition; a skipped unit has that shape without any
    // bin.
    if (!skip && !srnDecodeBin(e, kCtxPartMode)) {
        // Four square partitions exist only at the minimum unit size and not for 8x8 units, so
        // there the third bin is not sent.
        if (log2Cb == sps->minCbLog2SizeY) {
            if (srnDecodeBin(e, kCtxPartMode + 1))
                part = kPart2NxN;
            else if (log2Cb == 3)
                part = kPartNx2N;
            else
                part = srnDecodeBin(e, kCtxPartMode + 2) ? kPartNx2N : kPartNxN;
        } else if (!sps->amp_enabled_flag) {
            part = srnDecodeBin(e, kCtxPartMode + 1) ? kPart2NxN : kPartNx2N;
        } else if (srnDecodeBin(e, kCtxPartMode + 1)) {
            // Asymmetric shapes: a context-coded bin chooses between the symmetric split and an
            // uneven one, then a bypass bin picks the side of the narrow part. A unit of 32 with
            // kPart2NxnU becomes 32x8 above 32x24.
            part = srnDecodeBin(e, kCtxPartMode + 3) ? kPart2NxN : srnDecodeBypass(e) ? kPart2NxnD : kPart2NxnU;
        } else {
            part = srnDecodeBin(e, kCtxPartMode + 3) ? kPartNx2N : srnDecodeBypass(e) ? kPartnRx2N : kPartnLx2N;
        }
    }
    cu.partMode = part;
    const int h = n / 2, q = n / 4;
    int pb[4][4];  // x, y, w, h
    int count = 0;
    auto add = [&](int x, int y, int w, int hh) {
        pb[count][0] = x;
        pb[count][1] = y;
        pb[count][2] = w;
        pb[count][3] = hh;
        count++;
    };
    switch (part) {
    case kPart2Nx2N: add(x0, y0, n, n); break;
    case kPart2NxN: add(x0, y0, n, h); add(x0, y0 + h, n, h); break;
    case kPartNx2N: add(x0, y0, h, n); add(x0 + h, y0, h, n); break;
    case kPart2NxnU: add(x0, y0, n, q); add(x0, y0 + q, n, n - q); break;
    case kPart2NxnD: add(x0, y0, n, n - q); add(x0, y0 + n - q, n, q); break;
    case kPartnLx2N: add(x0, y0, q, n); add(x0 + q, y0, n - q, n); break;
    case kPartnRx2N: add(x0, y0, n - q, n); add(x0 + n - q, y0, q, n); break;
    default: add(x0, y0, h, h); add(x0 + h, y0, h, h); add(x0, y0 + h, h, h); add(x0 + h, y0 + h, h, h); break;
    }
    // Holds the flag of the last prediction unit parsed. It is used below only for the undivided
    // shape, where there is just one.
    int mergeFlag = 0;
    for (int i = 0; i < count; i++)
        if (srnDecodePredictionUnit(t, c.hdr, x0, y0, n, pb[i][0], pb[i][1], pb[i][2], pb[i][3], i, part, depth, skip,
                                    &mergeFlag) != RUXA_STATUS_NOERR &&
            t->status == RUXA_STATUS_NOERR)
            t->status = RUXA_STATUS_STREAM_ERR;  // parsing goes on; the block keeps its samples
    int rqtRoot = 0;
    // An undivided merged unit without coefficients would have been coded as skipped, so the root
    // flag is not sent for it and is taken as 1.
    if (!skip)
        rqtRoot = (part == kPart2Nx2N && mergeFlag) ? 1 : srnDecodeBin(e, kCtxRqtRoot);
    if (rqtRoot && transformTree(c, cu, x0, y0, x0, y0, log2Cb, 0, 0, 0, 0) != RUXA_STATUS_NOERR)
        return RUXA_STATUS_STREAM_ERR;
    if (!c.st->dbkOff && !c.hdr->slice_deblocking_filter_disabled_flag) {
        // Without a transform tree tuDecode never ran, so the outer edges of the unit are handled
        // here.
        if (!rqtRoot)  // one transform block without coefficients
            appiCalcTUDeblockingBS_H265Dec(x0, y0, log2Cb, t);
        // Passes the inner partition edges, with -1 for a direction that has none. With four
        // partitions the second one gives the vertical edge and the third the horizontal edge.
        if (count > 1)
            srnCalcPuEdgeBS_H265Dec(x0, y0, log2Cb, pb[1][0] != x0 ? pb[1][0] : -1,
                                    pb[1][1] != y0 ? pb[1][1] : (count == 4 ? pb[2][1] : -1), t);
    }
    storeCu(c, cu, depth, false, skip);
    return RUXA_STATUS_NOERR;
}

int codingUnit(Ctx &c, int x0, int y0, int log2Cb, int depth)
{
    RuxaH265ThreadCtx *t = c.thr;
    RuxaH265CabacEngine *e = c.e;
    const RuxaH265SPS *sps = c.sps;
    CuInfo cu{x0, y0, log2Cb};
    t->cuTransquantBypass = 0;
    t->cuInter = 0;
    if (c.pps->transquant_bypass_enabled_flag)
        t->cuTransquantBypass = (uint8_t)srnDecodeBin(e, kCtxTqBypass);
    // The first CU of a quantisation group derives qPY_PRED; QpY before
    // any cu_qp_delta is qPY_PRED.
    if (t->qgPending) {
        const int qgMask = (1 << (sps->ctbLog2SizeY - (c.pps->cu_qp_delta_enabled_flag ? c.pps->diff_cu_qp_delta_depth : 0))) - 1;
        startQg(c, x0 & ~qgMask, y0 & ~qgMask);
        t->qgPending = 0;
    }
    // Once the group's delta has been read, QpY already includes it and stays valid for the
    // remaining units of the group.
    if (!t->isCuQpDeltaCoded)
        setQpY(c);
    t->intraSplit = 0;
    if (c.hdr->slice_type != 2) {
        int ctx = 0;
        if (zAvailLeft(c, x0, y0) && c.st->skipFlagMap[minCbIndex(sps, x0 - 1, y0)])
            ctx++;
        if (zAvailUp(c, x0, y0) && c.st->skipFlagMap[minCbIndex(sps, x0, y0 - 1)])
            ctx++;
        const bool skip = srnDecodeBin(e, kCtxSkip + ctx) != 0;
        if (skip || !srnDecodeBin(e, kCtxPredMode))
            return interCodingUnit(c, cu, depth, skip);
    }
    if (log2Cb == sps->minCbLog2SizeY) {
        t->intraSplit = (uint8_t)(srnDecodeBin(e, kCtxPartMode) == 0);
        // Each quarter needs a transform block of its own, so the quarter must not be smaller than
        // the minimum transform size.
        if (t->intraSplit && log2Cb - 1 < sps->minTbLog2SizeY)
            return FAIL(c);
    }
    bool pcm = false;
    // The PCM flag is coded as a terminating bin, which lets raw bytes follow in the stream.
    if (!t->intraSplit && sps->pcm_enabled_flag && log2Cb >= sps->log2MinPcmCbSizeY &&
        log2Cb <= sps->log2MinPcmCbSizeY + sps->log2_diff_max_min_pcm_luma_coding_block_size)
        pcm = srnDecodeTerminate(e) != 0;
    if (pcm) {
        if (pcmSamples(c, x0, y0, log2Cb) != RUXA_STATUS_NOERR)
            return RUXA_STATUS_STREAM_ERR;
        t->intraModeY[0] = 1;
        storeCu(c, cu, depth, true);
        if (!c.st->dbkOff)
            appiCalcTUDeblockingBS_H265Dec(x0, y0, log2Cb, t);
        return RUXA_STATUS_NOERR;
    }
    const int parts = t->intraSplit ? 4 : 1;
    const int half = 1 << (log2Cb - 1);
    // The flags of every part come first in the stream, ahead of the first mode index or
    // remainder, hence the separate loop.
    int prevFlag[4];
    for (int p = 0; p < parts; p++)
        prevFlag[p] = srnDecodeBin(e, kCtxPrevIntra);
    for (int p = 0; p < parts; p++) {
        const int xPb = x0 + ((p & 1) ? half : 0), yPb = y0 + ((p & 2) ? half : 0);
        // Candidates from the left and above (H.265 8.4.2).
        int candA = 1, candB = 1;
        if (zAvailLeft(c, xPb, yPb)) {
            // Inside the current unit the neighbour's mode is still in intraModeY, as intraModeMap
            // is not written until storeCu.
            if (xPb - 1 >= x0 && p & 1)
                candA = t->intraModeY[p - 1];
            else
                candA = c.st->intraModeMap[minPuIndex(sps, xPb - 1, yPb)];
            if (candA > 34)
                candA = 1;  // a neighbour left half-decoded by a damaged segment
        }
        const int ctbMask = (1 << sps->ctbLog2SizeY) - 1;
        // A neighbour above the CTB is never used and counts as DC, so no row of modes from the
        // CTB above is needed.
        if ((yPb & ctbMask) != 0 && zAvailUp(c, xPb, yPb)) {
            if (yPb - 1 >= y0 && p & 2)
                candB = t->intraModeY[p - 2];
            else
                candB = c.st->intraModeMap[minPuIndex(sps, xPb, yPb - 1)];
            if (candB > 34)
                candB = 1;
        }
        int list[3];
        if (candA == candB) {
            if (candA < 2) {
                list[0] = 0;
                list[1] = 1;
                list[2] = 26;
            } else {
                list[0] = candA;
                // Takes the two neighbouring angles with wrap-around inside 2 to 34: candidate 10
                // adds 9 and 11, candidate 2 adds 33 and 3.
                list[1] = 2 + ((candA + 29) % 32);
                list[2] = 2 + ((candA - 2 + 1) % 32);
            }
        } else {
            list[0] = candA;
            list[1] = candB;
            // Fills the third place with the first of planar, DC and vertical that is not in the
            // list yet: 0 and 26 add 1, while 0 and 1 add 26.
            list[2] = (candA != 0 && candB != 0) ? 0 : (candA != 1 && candB != 1) ? 1 : 26;
        }
        int mode;
        if (prevFlag[p]) {
            int idx = 0;
            while (idx < 2 && srnDecodeBypass(e))
                idx++;
            mode = list[idx];
        } else {
            mode = (int)srnDecodeBypassBits(e, 5);
            // Sorting is required, because the loop below steps over the candidates in ascending
            // order.
            if (list[0] > list[1]) {
                int s = list[0];
                list[0] = list[1];
                list[1] = s;
            }
            if (list[0] > list[2]) {
                int s = list[0];
                list[0] = list[2];
                list[2] = s;
            }
            if (list[1] > list[2]) {
                int s = list[1];
                list[1] = list[2];
                list[2] = s;
            }
            // The five bits number the 32 modes outside the list. With candidates 0, 1 and 26,
            // code 23 becomes mode 25, while code 24 reaches 26 and is moved on to 27.
            for (int i = 0; i < 3; i++)
                if (mode >= list[i])
                    mode++;
        }
        t->intraModeY[p] = mode;
    }
    int chromaCode = 4;
    if (srnDecodeBin(e, kCtxChromaMode))
        chromaCode = (int)srnDecodeBypassBits(e, 2);
    static const int kChromaModes[4] = {0, 26, 10, 1};
    // Code 4 copies the mode of the first luma part. If an explicit choice equals that mode it
    // would be redundant, so it stands for mode 34: luma 26 with code 1 gives 34.
    if (chromaCode == 4)
        t->intraModeC = t->intraModeY[0];
    else
        t->intraModeC = kChromaModes[chromaCode] == t->intraModeY[0] ? 34 : kChromaModes[chromaCode];
    if (transformTree(c, cu, x0, y0, x0, y0, log2Cb, 0, 0, 0, 0) != RUXA_STATUS_NOERR)
        return RUXA_STATUS_STREAM_ERR;
    storeCu(c, cu, depth, false);
    return RUXA_STATUS_NOERR;
}

// Walks the quadtree depth first, in z-order. Neighbour depths come from ctDepthMap, which storeCu
// fills as each unit is completed.
int codingQuadtree(Ctx &c, int x0, int y0, int log2Cb, int depth)
{
    const RuxaH265SPS *sps = c.sps;
    const int n = 1 << log2Cb;
    int split;
    if (x0 + n <= sps->pic_width_in_luma_samples && y0 + n <= sps->pic_height_in_luma_samples &&
        log2Cb > sps->minCbLog2SizeY) {
        int ctx = 0;
        // Each available neighbour that is split deeper than the current level raises the context
        // by one.
        if (zAvailLeft(c, x0, y0) && c.st->ctDepthMap[minCbIndex(sps, x0 - 1, y0)] > depth)
            ctx++;
        if (zAvailUp(c, x0, y0) && c.st->ctDepthMap[minCbIndex(sps, x0, y0 - 1)] > depth)
            ctx++;
        split = srnDecodeBin(c.e, kCtxSplitCu + ctx);
    } else {
        // A block that crosses the picture edge is split without a flag until its parts fit or
        // reach the minimum size.
        split = log2Cb > sps->minCbLog2SizeY;
    }
    // A node at least as large as a quantisation group starts a new one. Nested nodes may do this
    // repeatedly before a unit is decoded, which is harmless since the state is just reset again.
    if (log2Cb >= sps->ctbLog2SizeY - (c.pps->cu_qp_delta_enabled_flag ? c.pps->diff_cu_qp_delta_depth : 0)) {
        c.thr->qgPending = 1;
        c.thr->cuQpDeltaVal = 0;
        c.thr->isCuQpDeltaCoded = 0;
    }
    if (split) {
        const int h = n >> 1;
        const int xs[4] = {x0, x0 + h, x0, x0 + h}, ys[4] = {y0, y0, y0 + h, y0 + h};
        // Quarters that begin outside the picture have no data in the stream and are passed over.
        for (int k = 0; k < 4; k++)
            if (xs[k] < sps->pic_width_in_luma_samples && ys[k] < sps->pic_height_in_luma_samples &&
                codingQuadtree(c, xs[k], ys[k], log2Cb - 1, depth + 1) != RUXA_STATUS_NOERR)
                return RUXA_STATUS_STREAM_ERR;
        return RUXA_STATUS_NOERR;
    }
    return codingUnit(c, x0, y0, log2Cb, depth);
}

} // namespace

bool srnAvailableZs(const RuxaH265DecState *st, const RuxaH265ThreadCtx *thr, int xC, int yC, int xN, int yN)
{
    const RuxaH265SPS *sps = st->activeSps;
    const RuxaH265PPS *pps = st->activePps;
    if (xN < 0 || yN < 0 || xN >= sps->pic_width_in_luma_samples || yN >= sps->pic_height_in_luma_samples)
        return false;
    const int tb = sps->minTbLog2SizeY;
    const uint32_t w = sps->picWidthInMinTbs;
    const uint32_t zN = pps->minTbAddrZs[(uint32_t)(yN >> tb) * w + (uint32_t)(xN >> tb)];
    const uint32_t zC = pps->minTbAddrZs[(uint32_t)(yC >> tb) * w + (uint32_t)(xC >> tb)];
    // A later z-scan address means that the neighbour has not been decoded yet.
    if (zN > zC)
        return false;
    const int cl = sps->ctbLog2SizeY;
    const uint32_t ctbN = (uint32_t)(yN >> cl) * sps->picWidthInCtbsY + (uint32_t)(xN >> cl);
    // A slice consists of whole CTBs, so inside the current CTB decoding order alone decides and
    // the tile and slice tests can be left out.
    if (ctbN == thr->ctbAddrRs)
        return true;
    // Another tile first: its CTBs may be in decoding on another thread.
    if (pps->tileId[pps->ctbAddrRsToTs[ctbN]] != pps->tileId[thr->ctbAddrTs])
        return false;
    uint32_t sliceN;
    // Loads the slice address kept for the neighbour's CTB; a neighbour from another slice is
    // unavailable. The entry has to be in place before later CTBs ask for it. The copy avoids a
    // cast to uint32_t.
    __builtin_memcpy(&sliceN, st->ctbSaoInfo + 4 * ctbN, 4);
    return sliceN == thr->sliceAddrRs;
}

int appiDecodeCodingTree_H265Dec(int xCtb, int yCtb, int log2Ctb, int depth, const RuxaH265SliceHeader *hdr,
                                 RuxaH265ThreadCtx *thr)
{
    Ctx c{thr, thr->state, thr->state->activeSps, thr->state->activePps, hdr, &thr->cabac};
    thr->status = RUXA_STATUS_NOERR;
    thr->hdr = hdr;
    int s = codingQuadtree(c, xCtb, yCtb, log2Ctb, depth);
    // A failed prediction unit lets parsing continue and marks just thr->status, so that status
    // has to be reported even when the tree itself returned no error.
    return s != RUXA_STATUS_NOERR ? s : thr->status;
}
