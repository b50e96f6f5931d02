// Intra sample prediction of one transform block (H.265 8.4.4.2): neighbour
// availability, substitution, filtering, then the planar, DC or angular
// kernel of the table. Also the kernel table fill.
#include <initializer_list>

#include "coding_tree.h"
#include "dsp.h"
#include "inter_dsp.h"
#include "inter_pred.h"
#include "srn_internal.h"

// Predicts one square intra block from the samples around it, using a kernel looked up in the
// table that the second function fills. The edge samples pass through stages whose order matters:
// availability test, copy, substitution of gaps, smoothing, then dispatch on the mode. Positions x
// and y are in luma samples even for chroma, and the mode is read from thr->intraMode, so both it
// and the kernel table must be set before a block is predicted.
extern "C" void ruxasIntraPredBlock_8_H265Dec(int x, int y, int log2Size, int cIdx, RuxaH265ThreadCtx *thr)
{
    RuxaH265DecState *st = thr->state;
    const RuxaH265SPS *sps = st->activeSps;
    RuxaH265PicBuf *pic = st->curPic;
    const int n = 1 << log2Size;
    const int sh = cIdx ? 1 : 0;  // luma position = plane position << sh
    const int32_t stride = pic->strides[cIdx];
    uint8_t *plane = pic->planes[cIdx];
    const int xp = x >> sh, yp = y >> sh;
    uint8_t *dst = plane + (ptrdiff_t)yp * stride + xp;
    const int mode = thr->intraMode;

    // Samples in order: left from bottom (2n-1) to top (0), corner, top
    // from left (0) to right (2n-1).
    // With constrained intra prediction, samples of inter blocks count as missing.
    const bool cip = st->activePps->constrained_intra_pred_flag;
    // Left of the block's rows, above its columns and the corner precede it
    // in z-scan; inside the current CTB they are available without a test.
    const int cl = sps->ctbLog2SizeY;
    // Neighbour tests work in luma positions, so a 4x4 chroma block spans 8 luma samples each way.
    const int nL = n << sh;  // block size in luma samples
    auto usable = [&](int xN, int yN) {
        // At x = 0 the left neighbour is -1, which shifts to CTB column -1, so near is false and
        // srnAvailableZs decides. Below-left and above-right positions go there too, since they
        // may follow the block in decoding order.
        const bool near = (xN >> cl) == (x >> cl) && (yN >> cl) == (y >> cl) &&
                          ((xN < x && yN < y + nL) || (yN < y && xN < x + nL));
        return (near || srnAvailableZs(st, thr, x, y, xN, yN)) && (!cip || srnIsIntraAt(thr, xN, yN));
    };
    // Samples per minimum transform block: availability is constant
    // within one.
    const int minTb = 1 << sps->minTbLog2SizeY;
    // With 4x4 minimum transform blocks a 32x32 luma block gets 64 / 4 = 16 units per edge, and an
    // 8x8 chroma block 16 / 2 = 8. The cap at 2 * n keeps units at 1 or more.
    const int unit = (minTb >> sh) < 2 * n ? minTb >> sh : 2 * n;
    const int units = 2 * n / unit;
    // Into top/left arrays with the corner at index -1. Substitution
    // (8.4.4.2.2) runs from the bottom of the left column up to the corner
    // and then along the top row to the right.
    uint8_t topBuf[2 * 64 + 1], leftBuf[2 * 64 + 1];
    // The offset by one makes index -1 valid, so the filters can treat the corner as the sample
    // before index 0.
    uint8_t *top = topBuf + 1, *left = leftBuf + 1;
    bool availL[64], availT[64];
    int count = 0;
    for (int u = 0; u < units; u++) {
        // Unit 0 lies beside the block's first row and higher units go down. The shift turns the
        // plane row back into a luma row.
        availL[u] = usable(x - 1, (yp + u * unit) << sh);
        count += availL[u];
    }
    const bool availC = usable(x - 1, y - 1);
    count += availC;
    for (int u = 0; u < units; u++) {
        availT[u] = usable((xp + u * unit) << sh, y - 1);
        count += availT[u];
    }
    const uint8_t *leftCol = plane + (ptrdiff_t)yp * stride + xp - 1;
    const uint8_t *topRow = plane + (ptrdiff_t)(yp - 1) * stride + xp;
    // With no usable neighbour both edges take 128, the middle of the 8-bit range. The length 2 *
    // n + 1 includes the corner.
    if (count == 0) {
        st->pfnMemset(topBuf, 128, (uint32_t)(2 * n + 1));
        st->pfnMemset(leftBuf, 128, (uint32_t)(2 * n + 1));
    } else {
        // The left column has one sample per picture row, so it is gathered with the stride, while
        // the top row can be copied unit by unit. Unavailable units are not read, as they may lie
        // outside the picture.
        for (int u = 0; u < units; u++)
            if (availL[u])
                for (int j = u * unit; j < (u + 1) * unit; j++)
                    left[j] = leftCol[(ptrdiff_t)j * stride];
        if (availC)
            top[-1] = topRow[-1];
        for (int u = 0; u < units; u++)
            if (availT[u])
                st->pfnMemcpy(top + u * unit, topRow + u * unit, (uint32_t)unit);
        if (count != 2 * units + 1) {
            // The sample before the bottom one in scan order.
            int prev;
            // prev must start as the first available sample in scan order, so that a gap at the
            // very bottom of the left column has a value to take.
            if (availL[units - 1]) {
                prev = left[2 * n - 1];
            } else {
                int u = units - 1;
                while (u >= 0 && !availL[u])
                    u--;
                if (u >= 0) {
                    prev = left[(u + 1) * unit - 1];
                } else if (availC) {
                    prev = top[-1];
                } else {
                    u = 0;
                    // This search ends inside the row: count is not 0, and the left column and
                    // corner are already known to be missing.
                    while (!availT[u])
                        u++;
                    prev = top[u * unit];
                }
            }
            // Example with n = 4 and unit = 4: if rows 4 to 7 are missing and left[3] is 90, prev
            // starts at 90 and fills those rows. Unit 0 is then kept, and prev becomes left[0].
            for (int u = units - 1; u >= 0; u--) {
                if (!availL[u])
                    for (int j = (u + 1) * unit - 1; j >= u * unit; j--)
                        left[j] = (uint8_t)prev;
                prev = left[u * unit];
            }
            // The corner comes after the left column because a missing one takes left[0]. Its
            // value then seeds the top row.
            if (!availC)
                top[-1] = (uint8_t)prev;
            prev = top[-1];
            for (int u = 0; u < units; u++) {
                if (!availT[u])
                    for (int j = u * unit; j < (u + 1) * unit; j++)
                        top[j] = (uint8_t)prev;
                prev = top[(u + 1) * unit - 1];
            }
        }
    }
    // The filters and kernels receive both arrays, so each needs its own copy of the corner.
    left[-1] = top[-1];
    // Filtering of neighbouring samples (8.4.4.2.3), luma only in 4:2:0.
    if (cIdx == 0 && n != 4 && mode != 1) {
        // Distance from the nearer of pure vertical (26) and pure horizontal (10). Planar gets 10,
        // which exceeds every threshold below, so it is filtered at all sizes that reach here.
        const int minDist = mode == 0 ? 10 : (mode - 26 < 0 ? 26 - mode : mode - 26) < (mode - 10 < 0 ? 10 - mode : mode - 10)
                                                 ? (mode - 26 < 0 ? 26 - mode : mode - 26)
                                                 : (mode - 10 < 0 ? 10 - mode : mode - 10);
        // For 8x8 only a distance of 8 passes among the angular modes, which means modes 2, 18 and
        // 34. For 32x32 just modes 10 and 26 stay unfiltered.
        const int thres = n == 8 ? 7 : n == 16 ? 1 : 0;
        if (minDist > thres) {
            uint8_t fTop[2 * 64 + 1], fLeft[2 * 64 + 1];
            uint8_t *ft = fTop + 1, *fl = fLeft + 1;
            const int c = top[-1];
            auto absd = [](int v) { return v < 0 ? -v : v; };
            // Strong smoothing needs both edges to be nearly straight lines. With corner 100,
            // middle 110 and end 118 the top gives |100 + 118 - 220| = 2, which passes.
            if (sps->strong_intra_smoothing_enabled_flag && n == 32 && absd(c + top[63] - 2 * top[31]) < 8 &&
                absd(c + left[63] - 2 * left[31]) < 8) {
                ft[-1] = fl[-1] = (uint8_t)c;
                for (int i = 0; i < 63; i++) {
                    // The weights add up to 64. With corner 100 and end 118, i = 31 gives (3200 +
                    // 3776 + 32) >> 6 = 109.
                    ft[i] = (uint8_t)(((63 - i) * c + (i + 1) * top[63] + 32) >> 6);
                    fl[i] = (uint8_t)(((63 - i) * c + (i + 1) * left[63] + 32) >> 6);
                }
                ft[63] = top[63];
                fl[63] = left[63];
            } else {
                ft[-1] = fl[-1] = (uint8_t)((left[0] + 2 * c + top[0] + 2) >> 2);
                // Results go to separate arrays because each step needs the unfiltered value of
                // the previous sample. At i = 0 that sample is the corner.
                for (int i = 0; i < 2 * n - 1; i++) {
                    ft[i] = (uint8_t)((top[i - 1] + 2 * top[i] + top[i + 1] + 2) >> 2);
                    fl[i] = (uint8_t)((left[i - 1] + 2 * left[i] + left[i + 1] + 2) >> 2);
                }
                // The outermost sample has no neighbour beyond it and stays unfiltered.
                ft[2 * n - 1] = top[2 * n - 1];
                fl[2 * n - 1] = left[2 * n - 1];
            }
            st->pfnMemcpy(topBuf, fTop, (uint32_t)(2 * n + 1));
            st->pfnMemcpy(leftBuf, fLeft, (uint32_t)(2 * n + 1));
        }
    }
    const RuxaH265DspTable &dsp = st->dsp;
    // Planar and angular kernels exist per size and are selected by adding log2Size to a base
    // slot, while the single DC kernel takes the size as an argument.
    if (mode == 0)
        ((SrnPlanarFn)dsp.slot[kSlotPlanar + log2Size])(dst, top, left, stride);
    else if (mode == 1)
        ((SrnDcFn)dsp.slot[kSlotDc])(dst, top, left, stride, log2Size, cIdx);
    else
        ((SrnAngularFn)dsp.slot[kSlotAngular + log2Size])(dst, top, left, stride, cIdx, mode);
}

// Rebuilds the whole kernel table; _appiUpdateDecoder_H265Dec calls it after the working buffers
// are allocated.
extern "C" void appiDspInit_H265Dec(RuxaH265DecState *st, int)
{
    // Clearing first leaves null in each slot that is not assigned below.
    for (auto &slot : st->dsp.slot)
        slot = nullptr;
    // Kernels of different signatures share one pointer type here, so a caller must cast a slot
    // back to the function's real type before calling it.
    auto put = [&](int i, auto fn) { st->dsp.slot[i] = reinterpret_cast<RuxaH265Kernel>(fn); };
    put(0, ruxasPcmSamples_8_H265Dec);
    put(1, ruxasIntraPredBlock_8_H265Dec);
    // Sizes 4, 8, 16 and 32 must stay consecutive, since the lookup adds log2Size (2 to 5) to a
    // base. The same holds for the angular group.
    put(2, ruxasIntraPredPlanar4_8_H265Dec_NEON_Intrinsics);
    put(3, ruxasIntraPredPlanar8_8_H265Dec_NEON_Intrinsics);
    put(4, ruxasIntraPredPlanar16_8_H265Dec_NEON_Intrinsics);
    put(5, ruxasIntraPredPlanar32_8_H265Dec_NEON_Intrinsics);
    put(6, ruxasIntraPredDC_8_H265Dec_NEON_Intrinsics);
    put(7, ruxasIntraPredAngular4_8_H265Dec_NEON_Intrinsics);
    put(8, ruxasIntraPredAngular8_8_H265Dec_NEON_Intrinsics);
    put(9, ruxasIntraPredAngular16_8_H265Dec_NEON_Intrinsics);
    put(10, ruxasIntraPredAngular32_8_H265Dec_NEON_Intrinsics);
    for (int i = 0; i < 16; i++)
        put(kSlotLumaInterp + i, kSrnLumaInterp[i]);
    for (int i = 0; i < 4; i++)
        put(kSlotChromaInterp + i, kSrnChromaInterp[i]);
    // Luma and chroma share the same four kernels in the same order, so an offset of 0 to 3 has
    // one meaning for both bases.
    for (int base : {kSlotWeightLuma, kSlotWeightChroma}) {
        put(base, ruxasUnweightedPred_8_H265Dec_NEON_Intrinsics);
        put(base + 1, ruxasWeightedPredAvg_8_H265Dec_NEON_Intrinsics);
        put(base + 2, ruxasWeightedPredUni_8_H265Dec_NEON_Intrinsics);
        put(base + 3, ruxasWeightedPredBi_8_H265Dec_NEON_Intrinsics);
    }
    put(39, ruxasExtendBorder_8_H265Dec);
    put(40, ruxasResidualAdd4_8_H265Dec);
    put(41, ruxasResidualAdd8_8_H265Dec);
    put(42, ruxasResidualAdd16_8_H265Dec);
    put(43, ruxasResidualAdd32_8_H265Dec);
    put(44, ruxasTransSkipAdd4_8_H265Dec);
    put(45, ruxasTransAdd4Luma_8_H265Dec_NEON_Intrinsics);
    put(46, ruxasTransAdd4_8_H265Dec_NEON_Intrinsics);
    put(47, ruxasTransAdd8_8_H265Dec_NEON_Intrinsics);
    put(48, ruxasTransAdd16_8_H265Dec_NEON_Intrinsics);
    put(49, ruxasTransAdd32_8_H265Dec_NEON_Intrinsics);
    // The loop runs twice, with k = 0 and k = kSlotDbkBypass, so both sets of deblocking slots
    // resolve to the same functions.
    for (int k = 0; k <= kSlotDbkBypass; k += kSlotDbkBypass) {
        put(kSlotDbkLumaHor + k, ruxasDbkLumaHor_8_H265Dec_NEON_Intrinsics);
        put(kSlotDbkLumaVer + k, ruxasDbkLumaVer_8_H265Dec_NEON_Intrinsics);
        put(kSlotDbkChromaHor + k, ruxasDbkChromaHor_8_H265Dec_NEON_Intrinsics);
        put(kSlotDbkChromaVer + k, ruxasDbkChromaVer_8_H265Dec_NEON_Intrinsics);
    }
    put(kSlotSaoCopy, ruxasSaoCopy_8_H265Dec_NEON_Intrinsics);
    put(kSlotSaoBand, ruxasSaoBandSimple_8_H265Dec_NEON_Intrinsics);
    put(kSlotSaoEdge, ruxasSaoEdgeSimple_8_H265Dec_NEON_Intrinsics);
    // Band and edge regions use the same offsets: 0 for the CTB, 1 top, 2 left, 3 corner.
    put(kSlotSaoBandRegion + 0, ruxasSaoBandCtb_8_H265Dec);
    put(kSlotSaoBandRegion + 1, ruxasSaoBandTop_8_H265Dec);
    put(kSlotSaoBandRegion + 2, ruxasSaoBandLeft_8_H265Dec);
    put(kSlotSaoBandRegion + 3, ruxasSaoBandCorner_8_H265Dec);
    put(kSlotSaoEdgeRegion + 0, ruxasSaoEdgeCtb_8_H265Dec);
    put(kSlotSaoEdgeRegion + 1, ruxasSaoEdgeTop_8_H265Dec);
    put(kSlotSaoEdgeRegion + 2, ruxasSaoEdgeLeft_8_H265Dec);
    put(kSlotSaoEdgeRegion + 3, ruxasSaoEdgeCorner_8_H265Dec);
}
