// Inter-prediction kernels: interpolation into 16-bit intermediate blocks
// (64 x the 8-bit scale) and weighted prediction back to 8-bit samples.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dsp.h"

// Declares the kernels that turn reference samples into predicted samples in two stages. An
// interpolation kernel, picked by the fractional part of the motion vector, writes a 16-bit block;
// a weighting kernel then rounds one or two such blocks back to 8 bits in the picture. Keeping the
// extra precision until the second stage means that a block predicted from two references is
// rounded once at the end. Slot numbers continue those of dsp.h and share its table.
typedef void (*SrnLumaInterpFn)(int16_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int32_t width,
                                int32_t height);
// Takes the fractions as arguments, unlike luma: there are four chroma kernels for 64 combinations
// of phases, so the slot says merely which directions are filtered.
typedef void (*SrnChromaInterpFn)(int16_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride,
                                  int32_t width, int32_t height, int32_t fracX, int32_t fracY);
typedef void (*SrnUnweightedFn)(uint8_t *dst, int32_t dstStride, const int16_t *src, int32_t srcStride, int32_t width,
                                int32_t height);
// Both sources share one srcStride, so the two intermediate blocks must be laid out alike.
typedef void (*SrnAvgFn)(uint8_t *dst, int32_t dstStride, const int16_t *src0, const int16_t *src1, int32_t srcStride,
                         int32_t width, int32_t height);
typedef void (*SrnUniFn)(int32_t denom, int16_t w, int16_t o, uint8_t *dst, int32_t dstStride, const int16_t *src,
                         int32_t srcStride, int32_t width, int32_t height);
// denom is the log2 of the weight scale: with denom 6 a weight of 64 stands for 1.0.
typedef void (*SrnBiFn)(int32_t denom, int16_t w0, int16_t w1, int16_t o0, int16_t o1, uint8_t *dst,
                        int32_t dstStride, const int16_t *src0, const int16_t *src1, int32_t srcStride,
                        int32_t width, int32_t height);

enum : int {
    // Sixteen slots, 11 to 26. For xFrac 2 and yFrac 3 the slot is 11 + 2 + 12 = 25.
    kSlotLumaInterp = 11,    // + xFrac + 4 * yFrac
    // Slots 27 to 30. With fracX 0 and fracY 5 the slot is 27 + 0 + 2 = 29, the vertical kernel.
    kSlotChromaInterp = 27,  // + (fracX != 0) + 2 * (fracY != 0)
    kSlotWeightLuma = 31,    // + 0 unweighted, 1 avg, 2 uni, 3 bi
    // Takes the same four additions as luma and so ends at 38, directly before the border slot.
    kSlotWeightChroma = 35,
    kSlotExtendBorder = 39,
    // Not a slot but the row distance of the bordered copy of a reference block. The widest block,
    // 64 luma samples, needs 7 more for the eight-tap filter, and 71 fits.
    kPaddedStride = 144,
};

// The 2-D luma value above 32767 (h2v2 only) is stored as 32767.
constexpr int kLuma2dMax = 32767;

// Portable models written from the arithmetic of H.265 8.5.3.3.3/8.5.3.3.4.
void srnLumaInterpRef(int16_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int width, int height,
                      int xFrac, int yFrac);
// Fractions here are eighths of a chroma sample, 0 to 7, against quarters for luma.
void srnChromaInterpRef(int16_t *dst, int32_t dstStride, const uint8_t *src, int32_t srcStride, int width, int height,
                        int fracX, int fracY);
// kind 0 unweighted, 1 avg, 2 uni (w0, o0), 3 bi.
void srnWeightRef(int kind, int denom, int w0, int w1, int o0, int o1, uint8_t *dst, int32_t dstStride,
                  const int16_t *src0, const int16_t *src1, int32_t srcStride, int width, int height);

extern "C" {
// The three tables are indexed by the quarter-sample phase of one direction and say how many extra
// samples its filter reads before the block, after it, and in total. The border test and the size
// of the bordered copy both depend on them, so they must agree with the taps of the kernels.
SRN_KEXPORT extern const uint8_t tblQPelExtPre[4];
SRN_KEXPORT extern const uint8_t tblQPelExtPost[4];
SRN_KEXPORT extern const uint8_t tblQPelExtTotal[4];
// Seven rows for eight phases: phase 0 is a whole-sample position and needs no filter.
SRN_KEXPORT extern const int8_t tblChromaFilter[7][16];

// X and Y are the horizontal and vertical phase, as in the slot formula.
#define SRN_LUMA_DECL(X, Y)                                                                                           \
    SRN_KEXPORT void ruxasLumaInterp_h##X##v##Y##_8_H265Dec_NEON_Intrinsics(int16_t *, int32_t, const uint8_t *,     \
                                                                             int32_t, int32_t, int32_t);
// Listed with the horizontal phase running fastest, the order of the slots: h1v2 is entry 1 + 4 *
// 2 = 9, slot 20.
SRN_LUMA_DECL(0, 0) SRN_LUMA_DECL(1, 0) SRN_LUMA_DECL(2, 0) SRN_LUMA_DECL(3, 0)
SRN_LUMA_DECL(0, 1) SRN_LUMA_DECL(1, 1) SRN_LUMA_DECL(2, 1) SRN_LUMA_DECL(3, 1)
SRN_LUMA_DECL(0, 2) SRN_LUMA_DECL(1, 2) SRN_LUMA_DECL(2, 2) SRN_LUMA_DECL(3, 2)
SRN_LUMA_DECL(0, 3) SRN_LUMA_DECL(1, 3) SRN_LUMA_DECL(2, 3) SRN_LUMA_DECL(3, 3)
#undef SRN_LUMA_DECL

SRN_KEXPORT void ruxasChromaInterp_h0v0_8_H265Dec_NEON_Intrinsics(int16_t *, int32_t, const uint8_t *, int32_t,
                                                                  int32_t, int32_t, int32_t, int32_t);
// The h, v and hv kernels belong to slots 28, 29 and 30. All share one signature, including the
// fraction of a direction they do not filter.
SRN_KEXPORT void ruxasChromaInterp_h_8_H265Dec_NEON_Intrinsics(int16_t *, int32_t, const uint8_t *, int32_t, int32_t,
                                                               int32_t, int32_t, int32_t);
SRN_KEXPORT void ruxasChromaInterp_v_8_H265Dec_NEON_Intrinsics(int16_t *, int32_t, const uint8_t *, int32_t, int32_t,
                                                               int32_t, int32_t, int32_t);
SRN_KEXPORT void ruxasChromaInterp_hv_8_H265Dec_NEON_Intrinsics(int16_t *, int32_t, const uint8_t *, int32_t, int32_t,
                                                                int32_t, int32_t, int32_t);

SRN_KEXPORT void ruxasUnweightedPred_8_H265Dec_NEON_Intrinsics(uint8_t *dst, int32_t dstStride, const int16_t *src,
                                                               int32_t srcStride, int32_t width, int32_t height);
SRN_KEXPORT void ruxasWeightedPredAvg_8_H265Dec_NEON_Intrinsics(uint8_t *dst, int32_t dstStride, const int16_t *src0,
                                                                const int16_t *src1, int32_t srcStride, int32_t width,
                                                                int32_t height);
SRN_KEXPORT void ruxasWeightedPredUni_8_H265Dec_NEON_Intrinsics(int32_t denom, int16_t w, int16_t o, uint8_t *dst,
                                                                int32_t dstStride, const int16_t *src,
                                                                int32_t srcStride, int32_t width, int32_t height);
SRN_KEXPORT void ruxasWeightedPredBi_8_H265Dec_NEON_Intrinsics(int32_t denom, int16_t w0, int16_t w1, int16_t o0,
                                                               int16_t o1, uint8_t *dst, int32_t dstStride,
                                                               const int16_t *src0, const int16_t *src1,
                                                               int32_t srcStride, int32_t width, int32_t height);
}

// Vertical pass of the 2-D luma kernels of one vertical phase: 4 columns of
// height rounded down to a multiple of 4 rows from the row buffer (rows 64
// values apart, buf at the row lined up with output row 0).
void ruxasLumaVerFilterCol4_16s_v1_8_H265Dec(int16_t *dst, int32_t dstStride, const int16_t *buf, int32_t height);
// The taps reach up to three rows above and four below the current one, so the row buffer must
// already hold filtered rows before buf and past the last output row.
void ruxasLumaVerFilterCol4_16s_v2_8_H265Dec(int16_t *dst, int32_t dstStride, const int16_t *buf, int32_t height);
void ruxasLumaVerFilterCol4_16s_v3_8_H265Dec(int16_t *dst, int32_t dstStride, const int16_t *buf, int32_t height);

// Kernel tables in slot order, for the table fill and the tests.
extern const SrnLumaInterpFn kSrnLumaInterp[16];
// Declared extern because a const object at namespace scope would otherwise be private to the file
// that defines it. Entry i belongs to slot kSlotChromaInterp + i.
extern const SrnChromaInterpFn kSrnChromaInterp[4];
