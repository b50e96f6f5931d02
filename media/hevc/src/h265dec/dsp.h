// Kernel table slots and signatures.
#pragma once

#include <cstdint>

// Declares the sample kernels of the decoder: function types for calls made through a table of
// kernels, the numbers of the table slots, portable models, and the exported kernels themselves. A
// caller takes a slot number, adds a size, phase or region where the slot name covers a group,
// casts the table entry to the matching type and calls it. The models follow the same sample
// layout but mostly take the block size as an argument, where the kernels have it fixed by their
// slot. Kernels write 8-bit samples straight into a picture plane described by a pointer and a
// stride.
struct RuxaH265ThreadCtx;

// Bit cache of the PCM sample reader (slot 0): reads stop at end.
struct RuxaH265PcmReader {
    const uint8_t *next;
    uint32_t cache;
    int32_t bits;
    const uint8_t *end;
};

// Table entries are cast to these types at the call, so the compiler cannot check them against the
// kernel in the slot. A changed parameter list has to be changed here, in the kernel and at the
// call together.
typedef void (*SrnPcmFn)(uint8_t *dst, int32_t stride, int size, RuxaH265PcmReader *reader, int pcmBitDepth);
typedef void (*SrnIntraBlockFn)(int x, int y, int log2Size, int cIdx, RuxaH265ThreadCtx *thr);
// There is no size argument: the block size is settled by the slot chosen, 4x4 at slot 2 up to
// 32x32 at slot 5.
typedef void (*SrnPlanarFn)(uint8_t *dst, const uint8_t *refTop, const uint8_t *refLeft, int32_t stride);
// Unlike planar and angular, a single kernel serves all block sizes, hence log2Size among the
// arguments.
typedef void (*SrnDcFn)(uint8_t *dst, const uint8_t *refTop, const uint8_t *refLeft, int32_t stride, int log2Size,
                        int cIdx);
// As with planar, the size comes from the slot; the prediction mode is passed on because one
// kernel covers all angles of its size.
typedef void (*SrnAngularFn)(uint8_t *dst, const uint8_t *refTop, const uint8_t *refLeft, int32_t stride, int cIdx,
                             int predModeIntra);
typedef void (*SrnResidualFn)(uint8_t *dst, const int16_t *coeffs, int32_t stride);
// dcOnly tells the kernel that the DC coefficient is the sole one to transform, which lets it skip
// the full inverse transform.
typedef void (*SrnTransAddFn)(uint8_t *dst, const int16_t *coeffs, int32_t stride, int dcOnly);

typedef void (*SrnDbkLumaFn)(uint8_t *pEdge, int32_t stride, const uint8_t *beta, const uint8_t *tc,
                             const uint8_t *noFilterP, const uint8_t *noFilterQ);
// Chroma takes no beta: in H.265 the chroma filter has no activity decision, so tc and the two
// noFilter arrays are all it needs.
typedef void (*SrnDbkChromaFn)(uint8_t *pEdge, int32_t stride, const uint8_t *tc, const uint8_t *noFilterP,
                               const uint8_t *noFilterQ);

struct RuxaH265SaoParam;
typedef void (*SrnSaoCopyFn)(uint8_t *dst, const uint8_t *src, int32_t dstStride, int32_t srcStride, int width,
                             int height);
typedef void (*SrnSaoBandFn)(uint8_t *dst, const uint8_t *src, int32_t dstStride, int32_t srcStride,
                             const int32_t *offsets, int bandPosition, int width, int height);
// Takes ready offsets and a direction class, while the region variants further down take the whole
// parameter struct with cIdx.
typedef void (*SrnSaoEdgeFn)(uint8_t *dst, const uint8_t *src, int32_t dstStride, int32_t srcStride,
                             const int32_t *offsets, int eoClass, int width, int height, const int32_t *blocked);
typedef void (*SrnSaoBandRegionFn)(uint8_t *dst, const uint8_t *src, int32_t dstStride, int32_t srcStride,
                                   const RuxaH265SaoParam *p, const int32_t *pictureEdge, int w, int h, int cIdx);
typedef void (*SrnSaoEdgeRegionFn)(uint8_t *dst, const uint8_t *src, int32_t dstStride, int32_t srcStride,
                                   const RuxaH265SaoParam *p, const int32_t *pictureEdge, int w, int h, int cIdx,
                                   uint8_t blockedA, uint8_t blockedB, uint8_t blockedC);

// The ranges fill slots 0 to 68 together with those of inter_dsp.h and must not overlap. Bases
// with "+ log2Size" start two below their first real slot, since log2Size runs from 2: angular
// uses 7 to 10, right after DC at 6, and residual add uses 40 to 43, right before transform skip
// at 44.
enum : int {
    kSlotSaoCopy = 58,
    kSlotSaoBand = 59,
    kSlotSaoEdge = 60,
    // Four region kinds fit, 61 to 64, before the edge kernels begin at 65; a fifth kind would run
    // into them.
    kSlotSaoBandRegion = 61,  // + regionKind
    kSlotSaoEdgeRegion = 65,  // + regionKind
    kSlotDbkLumaHor = 50,
    kSlotDbkLumaVer = 51,
    kSlotDbkChromaHor = 52,
    kSlotDbkChromaVer = 53,
    // An offset, not a slot: luma horizontal with live noFilter bytes is 50 + 4 = 54, and the four
    // bypass slots end at 57, just below the SAO copy slot.
    kSlotDbkBypass = 4,  // + the slot above: the same kernels, noFilter bytes live
    kSlotPcm = 0,
    kSlotIntraBlock = 1,
    // Shares the value 0 with the PCM slot without a clash, because the smallest sum is 0 + 2 = 2.
    kSlotPlanar = 0,   // + log2Size (2..5)
    kSlotDc = 6,
    kSlotAngular = 5,  // + log2Size
    kSlotResidualAdd = 38,  // + log2Size
    kSlotTransSkip = 44,
    // Sits at 44 + 1, a sum that kSlotTransAdd cannot reach as its smallest log2Size is 2, giving
    // 46.
    kSlotTransAdd4Luma = 45,
    kSlotTransAdd = 44,  // + log2Size
};

// Reference samples: refTop[-1] and refLeft[-1] are the corner sample;
// refTop[0..2N-1] the row above, refLeft[0..2N-1] the column to the left.
// Portable models of the vector kernels (also used by the tests).
void srnPlanarRef(uint8_t *dst, const uint8_t *refTop, const uint8_t *refLeft, int32_t stride, int log2Size);
// cIdx matters because H.265 smooths the first row and column of a DC block for luma and not for
// chroma.
void srnDcRef(uint8_t *dst, const uint8_t *refTop, const uint8_t *refLeft, int32_t stride, int log2Size, int cIdx);
// One model stands for the four sized kernels, so log2Size is an extra argument here and the
// signature differs from SrnAngularFn; it cannot be put in a slot as it is.
void srnAngularRef(uint8_t *dst, const uint8_t *refTop, const uint8_t *refLeft, int32_t stride, int log2Size,
                   int cIdx, int mode);
void srnTransAddRef(uint8_t *dst, const int16_t *coeffs, int32_t stride, int log2Size, int dcOnly);
// Has no dcOnly argument: H.265 codes 4x4 intra luma with a sine transform, whose first basis
// function is not flat, so a lone first coefficient does not give a constant block.
void srnTransAdd4LumaRef(uint8_t *dst, const int16_t *coeffs, int32_t stride);
void srnResidualAddRef(uint8_t *dst, const int16_t *coeffs, int32_t stride, int log2Size);
// Deblocking: pEdge is q0 of the first of eight lines crossing the edge;
// each of beta/tc/noFilterP/noFilterQ holds entry 0 for lines 0-3, 1 for 4-7.
void srnDbkLumaVerRef(uint8_t *pEdge, int32_t stride, const uint8_t *beta, const uint8_t *tc,
                      const uint8_t *noFilterP, const uint8_t *noFilterQ);
// Since pEdge is on the q side, the p samples lie before it, and the luma filter looks at four
// samples on either side. The caller must therefore not pass an edge that lies on the picture
// border.
void srnDbkLumaHorRef(uint8_t *pEdge, int32_t stride, const uint8_t *beta, const uint8_t *tc,
                      const uint8_t *noFilterP, const uint8_t *noFilterQ);
void srnDbkChromaVerRef(uint8_t *pEdge, int32_t stride, const uint8_t *tc, const uint8_t *noFilterP,
                        const uint8_t *noFilterQ);
// Takes the same two-entry arrays as luma, one entry per group of four lines, so a caller can lay
// out both the same way.
void srnDbkChromaHorRef(uint8_t *pEdge, int32_t stride, const uint8_t *tc, const uint8_t *noFilterP,
                        const uint8_t *noFilterQ);

// SAO of a whole block (slots 59 and 60): offsets as the kernels take them
// (&SaoOffsetVal[1] for band, &SaoOffsetVal[0] for edge).
void srnSaoBandSimpleRef(uint8_t *dst, const uint8_t *src, int32_t dstStride, int32_t srcStride,
                         const int32_t *offsets, int bandPosition, int width, int height);
// Edge classification compares a sample with two neighbours, so src must be readable one sample
// around the block wherever that border is not blocked. It must also still hold the samples from
// before SAO, which is why src and dst are separate.
void srnSaoEdgeSimpleRef(uint8_t *dst, const uint8_t *src, int32_t dstStride, int32_t srcStride,
                         const int32_t *offsets, int eoClass, int width, int height, const int32_t *blocked);

extern "C" {
// Keeps the symbol visible outside the shared library even when the build hides symbols by
// default; extern "C" around the declarations keeps the names unmangled, so they can be looked up
// as written.
#define SRN_KEXPORT __attribute__((visibility("default")))
SRN_KEXPORT void ruxasPcmSamples_8_H265Dec(uint8_t *dst, int32_t stride, int size, RuxaH265PcmReader *reader,
                                           int pcmBitDepth);
SRN_KEXPORT void ruxasIntraPredBlock_8_H265Dec(int x, int y, int log2Size, int cIdx, RuxaH265ThreadCtx *thr);
// These four fill the slots 38 + log2Size: 4x4 at 40, 8x8 at 41, 16x16 at 42 and 32x32 at 43.
SRN_KEXPORT void ruxasResidualAdd4_8_H265Dec(uint8_t *dst, const int16_t *coeffs, int32_t stride);
SRN_KEXPORT void ruxasResidualAdd8_8_H265Dec(uint8_t *dst, const int16_t *coeffs, int32_t stride);
SRN_KEXPORT void ruxasResidualAdd16_8_H265Dec(uint8_t *dst, const int16_t *coeffs, int32_t stride);
SRN_KEXPORT void ruxasResidualAdd32_8_H265Dec(uint8_t *dst, const int16_t *coeffs, int32_t stride);
struct RuxaH265DecState;
// The caller passes src already moved to position (x, y), which may be outside the plane. x, y,
// picW and picH are what tells the kernel which of the w by h samples exist and which must be
// taken from the nearest edge. No function type is declared for it, so the caller spells out the
// cast and must be kept in step with this list.
SRN_KEXPORT void ruxasExtendBorder_8_H265Dec(uint8_t *dst, const uint8_t *src, int32_t dstStride, int32_t srcStride,
                                             int32_t w, int32_t h, int32_t x, int32_t y, int32_t picW, int32_t picH,
                                             RuxaH265DecState *st);
// Has the shape of SrnResidualFn, its size being fixed at 4x4.
SRN_KEXPORT void ruxasTransSkipAdd4_8_H265Dec(uint8_t *dst, const int16_t *coeffs, int32_t stride);
SRN_KEXPORT void ruxasIntraPredPlanar4_8_H265Dec_NEON_Intrinsics(uint8_t *, const uint8_t *, const uint8_t *, int32_t);
SRN_KEXPORT void ruxasIntraPredPlanar8_8_H265Dec_NEON_Intrinsics(uint8_t *, const uint8_t *, const uint8_t *, int32_t);
SRN_KEXPORT void ruxasIntraPredPlanar16_8_H265Dec_NEON_Intrinsics(uint8_t *, const uint8_t *, const uint8_t *, int32_t);
SRN_KEXPORT void ruxasIntraPredPlanar32_8_H265Dec_NEON_Intrinsics(uint8_t *, const uint8_t *, const uint8_t *, int32_t);
SRN_KEXPORT void ruxasIntraPredDC_8_H265Dec_NEON_Intrinsics(uint8_t *, const uint8_t *, const uint8_t *, int32_t, int,
                                                            int);
// The last two arguments are cIdx and predModeIntra, in that order; both are int, so swapping them
// would compile without complaint.
SRN_KEXPORT void ruxasIntraPredAngular4_8_H265Dec_NEON_Intrinsics(uint8_t *, const uint8_t *, const uint8_t *, int32_t,
                                                                  int, int);
SRN_KEXPORT void ruxasIntraPredAngular8_8_H265Dec_NEON_Intrinsics(uint8_t *, const uint8_t *, const uint8_t *, int32_t,
                                                                  int, int);
SRN_KEXPORT void ruxasIntraPredAngular16_8_H265Dec_NEON_Intrinsics(uint8_t *, const uint8_t *, const uint8_t *,
                                                                   int32_t, int, int);
SRN_KEXPORT void ruxasIntraPredAngular32_8_H265Dec_NEON_Intrinsics(uint8_t *, const uint8_t *, const uint8_t *,
                                                                   int32_t, int, int);
SRN_KEXPORT void ruxasTransAdd4Luma_8_H265Dec_NEON_Intrinsics(uint8_t *dst, const int16_t *coeffs, int32_t stride);
// The final argument is the dcOnly flag of SrnTransAddFn; the 4x4 luma kernel above lacks it and
// needs the SrnResidualFn type instead.
SRN_KEXPORT void ruxasTransAdd4_8_H265Dec_NEON_Intrinsics(uint8_t *dst, const int16_t *coeffs, int32_t stride, int dc);
SRN_KEXPORT void ruxasTransAdd8_8_H265Dec_NEON_Intrinsics(uint8_t *dst, const int16_t *coeffs, int32_t stride, int dc);
SRN_KEXPORT void ruxasTransAdd16_8_H265Dec_NEON_Intrinsics(uint8_t *dst, const int16_t *coeffs, int32_t stride,
                                                           int dc);
SRN_KEXPORT void ruxasTransAdd32_8_H265Dec_NEON_Intrinsics(uint8_t *dst, const int16_t *coeffs, int32_t stride,
                                                           int dc);
SRN_KEXPORT void ruxasDbkLumaHor_8_H265Dec_NEON_Intrinsics(uint8_t *pEdge, int32_t stride, const uint8_t *beta,
                                                           const uint8_t *tc, const uint8_t *noFilterP,
                                                           const uint8_t *noFilterQ);
SRN_KEXPORT void ruxasDbkLumaVer_8_H265Dec_NEON_Intrinsics(uint8_t *pEdge, int32_t stride, const uint8_t *beta,
                                                           const uint8_t *tc, const uint8_t *noFilterP,
                                                           const uint8_t *noFilterQ);
SRN_KEXPORT void ruxasDbkChromaHor_8_H265Dec_NEON_Intrinsics(uint8_t *pEdge, int32_t stride, const uint8_t *tc,
                                                             const uint8_t *noFilterP, const uint8_t *noFilterQ);
SRN_KEXPORT void ruxasDbkChromaVer_8_H265Dec_NEON_Intrinsics(uint8_t *pEdge, int32_t stride, const uint8_t *tc,
                                                             const uint8_t *noFilterP, const uint8_t *noFilterQ);
SRN_KEXPORT void ruxasSaoCopy_8_H265Dec_NEON_Intrinsics(uint8_t *dst, const uint8_t *src, int32_t dstStride,
                                                        int32_t srcStride, int width, int height);
SRN_KEXPORT void ruxasSaoBandSimple_8_H265Dec_NEON_Intrinsics(uint8_t *dst, const uint8_t *src, int32_t dstStride,
                                                              int32_t srcStride, const int32_t *offsets,
                                                              int bandPosition, int width, int height);
SRN_KEXPORT void ruxasSaoEdgeSimple_8_H265Dec_NEON_Intrinsics(uint8_t *dst, const uint8_t *src, int32_t dstStride,
                                                              int32_t srcStride, const int32_t *offsets, int eoClass,
                                                              int width, int height, const int32_t *blocked);
// Declares a band and an edge kernel for one region by pasting its name in: Ctb gives
// ruxasSaoBandCtb_8_H265Dec and ruxasSaoEdgeCtb_8_H265Dec. The edge kernel has three more
// arguments, the blocked bytes, so the two need different function types.
#define SRN_SAO_REGION_DECL(Name)                                                                                  \
    SRN_KEXPORT void ruxasSaoBand##Name##_8_H265Dec(uint8_t *dst, const uint8_t *src, int32_t dstStride,           \
                                                    int32_t srcStride, const RuxaH265SaoParam *p,                 \
                                                    const int32_t *pictureEdge, int w, int h, int cIdx);          \
    SRN_KEXPORT void ruxasSaoEdge##Name##_8_H265Dec(uint8_t *dst, const uint8_t *src, int32_t dstStride,           \
                                                    int32_t srcStride, const RuxaH265SaoParam *p,                 \
                                                    const int32_t *pictureEdge, int w, int h, int cIdx,           \
                                                    uint8_t blockedA, uint8_t blockedB, uint8_t blockedC);
// Four regions give eight kernels, as many as the slots 61 to 68 hold. The macro is undefined
// afterwards so that it does not leak into the files that include this header.
SRN_SAO_REGION_DECL(Ctb)
SRN_SAO_REGION_DECL(Top)
SRN_SAO_REGION_DECL(Left)
SRN_SAO_REGION_DECL(Corner)
#undef SRN_SAO_REGION_DECL
}
