// Internal records and stage entry points of libsornet.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cabac.h"
#include "ruxamultiexec.h"
#include "sornet/h265dec.h"
#include "tessik.h"

// ---------------------------------------------------------------- limits
constexpr int kMaxSps = 16;
constexpr int kMaxPps = 64;
constexpr int kMaxVps = 16;
constexpr int kMaxThreads = 16;
constexpr int kPicTableSize = 32;
constexpr int kNodePoolSize = 65;
constexpr int kMaxStRps = 64;
constexpr int kMaxLtSps = 32;
constexpr int kMaxLtSlice = 32;
constexpr int kRpsListSize = 16;
constexpr int kDspSlots = 69;
constexpr int kWppCtxBytes = 160;
constexpr int kJobArgWords = 7;
// Largest picture the decoder takes: MaxLumaPs of level 6.2 and its
// sqrt(8 * MaxLumaPs) bound on each side (H.265 Table A.8, A.4.1).
constexpr int64_t kMaxLumaPs = 35651584;
constexpr int32_t kMaxPicSide = 16888;
// Largest sps_max_dec_pic_buffering: n = value + 2 buffers fill the table.
constexpr int kMaxDecPicBuffering = kPicTableSize - 2;

// ---------------------------------------------------------------- kernels
typedef void (*RuxaH265Kernel)(void);
struct RuxaH265DspTable {
    RuxaH265Kernel slot[kDspSlots];
};

// ---------------------------------------------------------------- NAL layer
// The reader never loads a byte at or beyond pEnd: past the unit it
// delivers zero bits.
struct RuxaH265BitReader {
    const uint8_t *pNext;
    uint32_t cache;
    int32_t bitsLeft;
    const uint8_t *pEnd;
};

struct RuxaH265NalHeader {
    uint32_t nalUnitType;
    uint32_t nuhLayerId;
    uint32_t temporalId;
};

// ---------------------------------------------------------------- parameter sets
struct RuxaH265PTL {
    uint8_t general_profile_space;
    uint8_t general_tier_flag;
    uint8_t general_profile_idc;
    uint8_t generalLevel;
    uint8_t general_profile_compatibility_flag[32];
    uint8_t general_progressive_source_flag;
    uint8_t general_interlaced_source_flag;
    uint8_t general_non_packed_constraint_flag;
    uint8_t general_frame_only_constraint_flag;
    uint8_t sub_layer_profile_present_flag[6];
    uint8_t sub_layer_level_present_flag[6];
    uint8_t sub_layer_profile_space[6];
    uint8_t sub_layer_tier_flag[6];
    uint8_t sub_layer_profile_idc[6];
    uint8_t sub_layer_level_idc[6];
    uint8_t sub_layer_profile_compatibility_flag[6][32];
    uint8_t general_level_idc;  // as coded, kept for the header dump
};

struct RuxaH265ScalingList {
    uint8_t scalingCoef[4][6][64];
    uint8_t scalingDc[2][6];
};

struct RuxaH265StRps {
    uint8_t NumNegativePics;
    uint8_t NumPositivePics;
    int16_t DeltaPocS0[kRpsListSize];
    uint8_t UsedByCurrPicS0[kRpsListSize];
    int16_t DeltaPocS1[kRpsListSize];
    uint8_t UsedByCurrPicS1[kRpsListSize];
};

struct RuxaH265SPS {
    uint8_t sps_seq_parameter_set_id;
    uint8_t sps_video_parameter_set_id;
    uint8_t spsMaxSubLayers;
    uint8_t sps_temporal_id_nesting_flag;
    RuxaH265PTL ptl;
    uint8_t chroma_format_idc;
    uint8_t bitDepthY, bitDepthC;
    int32_t sampleSizeShift;
    int32_t pic_width_in_luma_samples, pic_height_in_luma_samples;
    int32_t confWinLeft, confWinRight, confWinTop, confWinBottom;
    uint8_t log2MaxPicOrderCntLsb;
    uint8_t sps_sub_layer_ordering_info_present_flag;
    uint8_t spsMaxDecPicBuffering[7];
    uint8_t sps_max_num_reorder_pics[7];
    int32_t spsMaxLatencyIncrease[7];
    uint8_t minCbLog2SizeY, log2_diff_max_min_luma_coding_block_size, ctbLog2SizeY;
    uint8_t minTbLog2SizeY, log2_diff_max_min_luma_transform_block_size, maxTbLog2SizeY;
    uint8_t minPuLog2Size;
    uint8_t max_transform_hierarchy_depth_inter, max_transform_hierarchy_depth_intra;
    uint8_t scaling_list_enabled_flag, amp_enabled_flag, sample_adaptive_offset_enabled_flag,
        pcm_enabled_flag;
    uint8_t pcmBitDepthY, pcmBitDepthC;
    uint8_t log2MinPcmCbSizeY;
    uint8_t log2_diff_max_min_pcm_luma_coding_block_size;
    uint8_t pcm_loop_filter_disabled_flag, sps_temporal_mvp_enabled_flag,
        strong_intra_smoothing_enabled_flag, long_term_ref_pics_present_flag;
    uint8_t num_short_term_ref_pic_sets;
    uint16_t num_long_term_ref_pics_sps;
    RuxaH265StRps stRps[kMaxStRps];
    uint16_t lt_ref_pic_poc_lsb_sps[kMaxLtSps];
    uint8_t used_by_curr_pic_lt_sps_flag[kMaxLtSps];
    RuxaH265ScalingList scalingFactors;
    uint8_t vuiArea[64];
    int32_t qpBdOffsetY;
    int32_t maxDpbSize;
    int32_t outputWidth, outputHeight;
    int32_t PicWidth8, PicHeight8;
    uint32_t picWidthInCtbsY, picHeightInCtbsY, picSizeInCtbsY;
    uint32_t picWidthInMinCbsY, picHeightInMinCbsY, picSizeInMinCbsY;
    uint32_t picWidthInMinPus, picHeightInMinPus, picSizeInMinPus;
    uint32_t picWidthInMinTbs, picHeightInMinTbs, picSizeInMinTbs;
    uint32_t fieldSeqOutput;
    int32_t subWidthShift[3], subHeightShift[3];
    // Kept for the header dump only (read, never used in decoding).
    uint8_t conformance_window_flag;
    uint8_t vui_parameters_present_flag;
    uint8_t sps_scaling_list_data_present_flag;
};

struct RuxaH265PPS {
    uint8_t pps_pic_parameter_set_id, pps_seq_parameter_set_id;
    uint8_t dependent_slice_segments_enabled_flag, output_flag_present_flag;
    uint8_t num_extra_slice_header_bits;
    uint8_t sign_data_hiding_enabled_flag, cabac_init_present_flag;
    uint8_t numRefIdxL0DefaultActive, numRefIdxL1DefaultActive;
    int8_t init_qp_minus26;
    uint8_t constrained_intra_pred_flag, transform_skip_enabled_flag, cu_qp_delta_enabled_flag;
    uint8_t diff_cu_qp_delta_depth;
    int8_t pps_cb_qp_offset, pps_cr_qp_offset;
    uint8_t pps_slice_chroma_qp_offsets_present_flag, weighted_pred_flag, weighted_bipred_flag,
        transquant_bypass_enabled_flag, tiles_enabled_flag, entropy_coding_sync_enabled_flag;
    uint32_t numTileColumns, numTileRows;
    uint8_t uniform_spacing_flag;
    uint32_t *colWidth;
    uint32_t *rowHeight;
    uint32_t *colBd;
    uint32_t *rowBd;
    uint32_t *ctbColToTileCol;
    uint8_t loop_filter_across_tiles_enabled_flag;
    uint8_t pps_loop_filter_across_slices_enabled_flag, deblocking_filter_control_present_flag,
        deblocking_filter_override_enabled_flag, pps_deblocking_filter_disabled_flag;
    int8_t ppsBetaOffset, ppsTcOffset;
    uint8_t pps_scaling_list_data_present_flag;
    RuxaH265ScalingList scalingFactors;
    uint8_t lists_modification_present_flag;
    uint8_t log2ParMrgLevel;
    uint8_t slice_segment_header_extension_present_flag;
    uint32_t *ctbAddrRsToTs;
    uint32_t *ctbAddrTsToRs;
    uint32_t *tileId;
    uint32_t *tileFirstCtbAddrRs;
    uint32_t *minTbAddrZs;
    uint32_t *tileRowEdgeMarks;
    uint32_t *tileColEdgeMarks;
    uint32_t tileRowEdgeBytes, tileColEdgeBytes;  // sizes of the two mark arrays
    // The parameter set's bytes from where its parse began (rawSize 0 when
    // they are too many to keep), and the reader's bits left in the first.
    uint32_t rawSize;
    int32_t rawBitsLeft;
    uint8_t rawBytes[192];
};

struct RuxaH265SliceHeader {
    uint32_t slice_pic_parameter_set_id;
    uint32_t slice_segment_address;
    uint32_t SliceAddrRs;
    uint32_t slice_type;
    uint32_t slice_pic_order_cnt_lsb;
    uint8_t first_slice_segment_in_pic_flag;
    uint8_t dependent_slice_segment_flag;
    uint8_t pic_output_flag;
    uint8_t colour_plane_id;
    RuxaH265StRps sliceStRps;
    const RuxaH265StRps *curStRps;
    int32_t curStRpsIdx;  // -1 none, -2 sliceStRps, else the SPS entry
    int32_t numLongTerm;
    int32_t pocLt[kMaxLtSlice];
    uint8_t usedByCurrPicLt[kMaxLtSlice];
    uint8_t deltaPocMsbPresentLt[kMaxLtSlice];
    int32_t NumPicTotalCurr;
    uint32_t numRefIdxActive[2];
    uint32_t list_entry_l0[16];
    uint32_t list_entry_l1[16];
    uint8_t ref_pic_list_modification_flag_l0;
    uint8_t ref_pic_list_modification_flag_l1;
    uint8_t no_output_of_prior_pics_flag;
    uint8_t slice_temporal_mvp_enabled_flag;
    uint8_t slice_sao_luma_flag;
    uint8_t slice_sao_chroma_flag[2];
    uint8_t mvd_l1_zero_flag;
    uint8_t cabac_init_flag;
    uint8_t slice_deblocking_filter_disabled_flag;
    uint8_t slice_loop_filter_across_slices_enabled_flag;
    uint8_t colList;
    uint32_t collocated_ref_idx;
    int32_t MaxNumMergeCand;
    int32_t slice_qp_delta;
    int32_t slice_cb_qp_offset;
    int32_t slice_cr_qp_offset;
    int32_t sliceBetaOffset;
    int32_t sliceTcOffset;
    uint32_t num_entry_point_offsets;
    uint32_t entryCapacity;
    uint32_t *entryPointOffset;
    uint32_t *substreamStart;
    uint32_t *substreamSize;
    int8_t SliceQpY;
    uint8_t luma_log2_weight_denom;
    int16_t ChromaLog2WeightDenom;
    int16_t LumaWeightL0[16];
    int16_t luma_offset_l0[16];
    int16_t ChromaWeightL0[16][2];
    int16_t ChromaOffsetL0[16][2];
    int16_t LumaWeightL1[16];
    int16_t luma_offset_l1[16];
    int16_t ChromaWeightL1[16][2];
    int16_t ChromaOffsetL1[16][2];
    // Kept for the header dump only.
    uint8_t short_term_ref_pic_set_sps_flag;
    uint8_t short_term_ref_pic_set_idx;
    uint8_t num_ref_idx_active_override_flag;
    uint8_t deblocking_filter_override_flag;
    uint8_t offset_len_minus1;
    uint8_t num_long_term_sps;
    uint8_t num_long_term_pics;
    uint8_t collocated_from_l0_flag;
    uint8_t luma_weight_flag[2][16];
    uint8_t chroma_weight_flag[2][16];
    int16_t delta_luma_weight[2][16];
    int16_t delta_chroma_weight[2][16][2];
    int16_t delta_chroma_offset[2][16][2];
    uint32_t slice_segment_header_extension_length;
};

// ---------------------------------------------------------------- pictures
struct RuxaH265MvField {
    int16_t mv[2][2];
    int8_t refIdx[2];
    uint8_t predFlag[2];
};

struct RuxaH265PicList {
    uint32_t count;
    RuxaH265PicBuf *pic[kRpsListSize];
    int32_t poc[kRpsListSize];
    uint8_t isLongTerm[kRpsListSize];
};

struct RuxaH265SliceRefLists {
    RuxaH265PicList list[2];
};

enum { kStCurrBefore, kStCurrAfter, kStFoll, kLtCurr, kLtFoll, kRpsSubsets };

// Internal flag bit of RuxaH265PicBuf.flags: counted in a *got already.
constexpr uint32_t kPicDue = 8u;

// ---------------------------------------------------------------- threads
struct RuxaH265DecState;

struct RuxaH265ThreadCtx {
    RuxaH265DecState *state;
    RuxaH265Bitstream sliceData;
    uint8_t ctbAvailLeft, ctbAvailUp, ctbAvailUpRight, ctbAvailUpLeft;
    uint8_t ctbLeftEdgeFlags, ctbTopEdgeFlags;
    uint8_t firstQgFlag;
    int32_t QpY;
    int32_t qpYPredCache[3];  // x, y, qp
    int32_t nbRightLimitX;
    int32_t nbBottomLimitY;
    // Coding-tree decoding state of this thread.
    RuxaH265CabacEngine cabac;
    const RuxaH265SliceHeader *hdr;
    uint32_t ctbAddrRs, ctbAddrTs;
    uint32_t sliceAddrRs;
    int32_t status;          // first error of the CTB being decoded
    int32_t qpYPred;         // qPY_PRED of the quantisation group
    int32_t cuQpDeltaVal;
    uint8_t isCuQpDeltaCoded;
    uint8_t qgPending;       // the next CU starts a quantisation group
    uint8_t cuTransquantBypass;
    uint8_t intraSplit;
    uint8_t cuInter;         // the coding unit being decoded is inter
    uint8_t chromaModeCode;  // intra_chroma_pred_mode
    int32_t intraModeY[4];
    int32_t intraModeC;
    int32_t intraMode;       // mode of the block handed to the intra kernel table entry
    int32_t qpCb, qpCr;
    int16_t coeffs[32 * 32];
    // Padded reference block: rows of 144 bytes, 71 rows for a 64 x 64
    // luma block with its interpolation margins.
    uint8_t paddedRef[144 * 72];
};

// The motion record of intra and PCM blocks, and of blocks no slice has
// decoded: prediction flags 0.
extern const RuxaH265MvField zeroMvField;

struct RuxaH265SliceJob {
    RuxaH265DecState *pState;
    int32_t jobIndex;
    int32_t firstUnit;
    int32_t unused[2];
    int32_t ctbCount;
    int32_t nextCtbAddrTs;
};
static_assert(sizeof(void *) != 4 || sizeof(RuxaH265SliceJob) == kJobArgWords * 4);

// Header dump hook for test tools: called after a parameter set or slice
// segment header has been parsed and accepted.
typedef void (*RuxaH265HeaderHook)(void *ctx, int nalUnitType, const void *record,
                                   const RuxaH265DecState *state);

// ---------------------------------------------------------------- state
struct RuxaH265DecState {
    RuxaH265DspTable dsp;

    void *vpsTable[kMaxVps];
    RuxaH265SPS *spsTable[kMaxSps];
    RuxaH265PPS *ppsTable[kMaxPps];

    RuxaH265SPS *activeSps;
    RuxaH265PPS *activePps;
    RuxaH265SPS *prevActiveSps;
    RuxaH265PPS *prevActivePps;

    RuxaH265SliceHeader *curSliceHeader;
    RuxaH265SliceHeader *spareSliceHeader;
    RuxaH265SliceHeader sliceHeaders[2];

    RuxaH265PicBuf *picTable;
    RuxaH265PicBuf *curPic;
    RuxaH265PicBuf *colPic;
    RuxaH265PicBuf *saoPic;
    RuxaH265MvField **curMvFieldGrid;
    uint32_t saoSwapped;
    RuxaH265PicList rps[kRpsSubsets];
    RuxaH265PicNode *outputQueue;
    RuxaH265PicNode *freeList;
    RuxaH265PicNode *refList;
    RuxaH265PicNode *spareList;
    RuxaH265PicNode *nodePool;

    RuxaH265ThreadCtx *threadCtx[kMaxThreads];
    RuxaH265ThreadCtx *threadCtxBlock;
    uint8_t *wppCtxStore;
    uint8_t *wppRowStored;  // per CTB row: its store written in this picture
    // Loop filters run by the wavefront jobs of a picture that is one slice
    // segment (filter mode 7): per CTB row, it and every row above decoded
    // whole in that run; and how many row units of mode 7 (H + 1 in all:
    // deblocking of row u with SAO of row u - 1, then SAO of the last row)
    // were done there, a prefix the loop-filter driver does not run again.
    // The row units run as jobs of their own, unit u after the decoding of
    // row u + lfFusedLead in the run's order (see the wavefront jobs).
    uint8_t *wppRowClean;
    // Shared words of that run, per CTB row (atomic access only): the
    // columns decoded (W + 2 once the row has ended), the columns of row
    // unit u filtered (W + 1 with its end), and unit u's owner flag, so
    // that a row job about to wait on the row above filters a unit that is
    // ready instead.
    int32_t *lfRowCol;
    int32_t *lfUnitCol;
    int32_t *lfUnitBusy;
    uint32_t lfUnitsDone;
    uint32_t lfUnitStartCol;  // columns of unit lfUnitsDone done there too
    // The current picture's motion grid is still to be set to intra (done
    // by the first segment's decoding, row by row in the jobs of a picture
    // whose wavefront jobs filter behind themselves).
    uint8_t mvGridPending;
    uint32_t lfFusedLead;
    uint8_t lfFused, lfFusedDbk, lfFusedSao;

    uint32_t externalDpbMode;
    uint32_t multiThreadMode;
    uint32_t filterMode;
    uint32_t skipFlags;
    uint32_t threadNumber;

    uint32_t jobCapacity;
    void **jobArgs;
    void *jobWork;
    RuxaMultiExecJob *jobFuncs;
    void *pMultiThreadCtx;
    RuxaH265Bitstream *sliceDataPos;

    uint8_t *saoParams;
    uint8_t *ctbDbkParams;
    uint8_t *skipFlagMap;
    uint8_t *ctDepthMap;
    uint8_t *qpYMap;
    uint8_t *minTbFlags;
    uint8_t *intraModeMap;
    uint8_t *noFilterMap;  // block start + 8
    uint8_t *ctbSliceFlags;
    uint8_t *ctbSaoInfo;
    uint8_t *bsHorizontal;
    uint8_t *bsVertical;

    uint32_t seqWidth, seqHeight, seqCropWidth, seqCropHeight;
    uint32_t bufWidth, bufHeight;
    uint32_t seqMinCbLog2, seqCtbLog2, seqBitDepthY;
    uint32_t totalBuffers, neededBuffers, allocatedBuffers;
    uint32_t workingAllocated;
    uint32_t seqMaxSubLayers;

    uint32_t dbkOff, saoOff;
    int32_t picOrderCntVal;
    int32_t prevTid0Poc;
    uint32_t curTemporalId;
    uint32_t curNalType;

    int32_t *emuCount;
    int32_t *emuCapacity;
    int32_t **emuTable;
    uint32_t emuTableEntries;

    uint32_t roadFlags;
    int32_t sliceIndex;
    uint32_t ctbsPerPicture;
    uint32_t ctbsDecoded;
    uint32_t allSlicesDbkDisabled;
    uint32_t epoch;
    uint8_t heldNal;
    uint8_t *heldNalStart;
    uint8_t *heldNalEnd;

    RuxaH265AllocFn pfnMalloc;
    RuxaH265AllocFn pfnCalloc;
    RuxaH265FreeFn pfnFree;
    RuxaH265MemsetFn pfnMemset;
    RuxaH265MemcpyFn pfnMemcpy;
    RuxaH265MemcmpFn pfnMemcmp;
    RuxaH265LogFn pfnLog;
    void *pLogContext;

    // Our additions.
    // Parameter sets replaced while still referenced by the active set;
    // released once nothing refers to them.
    RuxaH265SPS *retiredSps[4];
    RuxaH265PPS *retiredPps[8];
    // H.265 output rules: NoRaslOutputFlag of the last IRAP picture and
    // whether the next IRAP starts afresh (stream start, flush, end of
    // sequence).
    uint8_t noRaslOutputFlag;
    uint8_t firstPicPending;
    uint8_t curIsIrapNoRasl;
    uint8_t picOutput;     // PicOutputFlag of the current picture
    uint8_t curIrapNoOutputPrior;
    // Stand-in slice decoder: end of the NAL unit in work (for looking
    // at the next units) and the caller's buffer end.
    const uint8_t *bufEnd;
    // Context variables at the end of the last slice segment, restored by
    // a dependent slice segment (H.265 9.3.2.4).
    uint8_t dsCtxStore[kCtxCount];
    uint8_t dsCtxValid;
    uint8_t wppCtxValid;  // wppCtxStore written in this picture
    uint8_t mtFirstQgFlag;  // context 0's QP state for a run's first job
    int32_t mtFirstQpY;
    RuxaH265HeaderHook headerHook;
    void *headerHookCtx;
};

// ---------------------------------------------------------------- logging
enum SrnLogLevel { kLogError, kLogWarning, kLogInfo, kLogDebug, kLogCallstack };
void srnLogPrefix(const RuxaH265DecState *st, int level, int line, const char *func);
[[gnu::format(printf, 1, 2)]] inline void srnFormatCheck(const char *, ...) {}

#define SRN_LOG(st, lvl, ...) SRN_LOG_FN(st, lvl, __func__, __VA_ARGS__)
// The same, naming the stage that logs when it is not the C++ function.
#define SRN_LOG_FN(st, lvl, fn, ...)                                                 \
    do {                                                                             \
        if (false)                                                                   \
            srnFormatCheck(__VA_ARGS__);                                             \
        if ((st)->pfnLog) {                                                          \
            srnLogPrefix((st), (lvl), __LINE__, (fn));                               \
            (st)->pfnLog((st)->pLogContext, __VA_ARGS__);                            \
            (st)->pfnLog((st)->pLogContext, "\n");                                   \
        }                                                                            \
    } while (0)
#define SRN_LOG_EMPTY(st, lvl)                                                       \
    do {                                                                             \
        if ((st)->pfnLog) {                                                          \
            static const char kEmpty[1] = {0};                                       \
            srnLogPrefix((st), (lvl), __LINE__, __func__);                           \
            (st)->pfnLog((st)->pLogContext, kEmpty);                                 \
            (st)->pfnLog((st)->pLogContext, "\n");                                   \
        }                                                                            \
    } while (0)
#define SRN_ERROR(st, ...) SRN_LOG(st, kLogError, __VA_ARGS__)
#define SRN_WARN(st, ...) SRN_LOG(st, kLogWarning, __VA_ARGS__)
#define SRN_INFO(st, ...) SRN_LOG(st, kLogInfo, __VA_ARGS__)
#define SRN_DEBUG(st, ...) SRN_LOG(st, kLogDebug, __VA_ARGS__)
#define SRN_ERROR0(st) SRN_LOG_EMPTY(st, kLogError)

// ---------------------------------------------------------------- memory
inline void *srnMalloc(RuxaH265DecState *st, uint64_t size)
{
    void *p = nullptr;
    if (size > 0xffffffffu)
        return nullptr;
    st->pfnMalloc(&p, (uint32_t)size, 4);
    return p;
}
inline void *srnCalloc(RuxaH265DecState *st, uint64_t size)
{
    void *p = nullptr;
    if (size > 0xffffffffu)
        return nullptr;
    st->pfnCalloc(&p, (uint32_t)size, 4);
    return p;
}
template <class T> inline void srnFree(RuxaH265DecState *st, T *&p)
{
    if (p) {
        void *v = (void *)p;
        st->pfnFree(&v);
        p = nullptr;
    }
}

// ---------------------------------------------------------------- bit reader
void srnReaderInit(RuxaH265BitReader *r, const uint8_t *start, const uint8_t *end, uint32_t bitOffset);
uint32_t _appiReadBit_H265Dec(RuxaH265BitReader *r);
uint32_t _appiReadBits_H265Dec(int n, RuxaH265BitReader *r);
int32_t _appiReadExpGolomb_H265Dec(int isSigned, RuxaH265BitReader *r);
// Reads up to 32 bits as a high part and 16 low bits.
uint32_t srnReadBitsLong(int n, RuxaH265BitReader *r);
inline uint32_t srnReadUe(RuxaH265BitReader *r) { return (uint32_t)_appiReadExpGolomb_H265Dec(0, r); }
inline int32_t srnReadSe(RuxaH265BitReader *r) { return _appiReadExpGolomb_H265Dec(1, r); }
// Bits read since the unit's first byte.
inline int64_t srnReaderPos(const RuxaH265BitReader *r, const uint8_t *first)
{
    return 8 * (int64_t)(r->pNext - first) - r->bitsLeft;
}
int appiCeilLog2_H265Dec(uint32_t n);

// ---------------------------------------------------------------- stages
int appiExtractNAL_H265Dec(RuxaH265Bitstream *bs, uint8_t **nalStart, uint8_t **nalEnd,
                           RuxaH265DecState *st);
int appiParseNALHeader_H265Dec(RuxaH265BitReader *r, RuxaH265NalHeader *h, RuxaH265DecState *st);
int appiParseSEI_H265Dec(RuxaH265BitReader *r, RuxaH265DecState *st);

int appiParseVPS_H265Dec(RuxaH265BitReader *r, RuxaH265DecState *st);
int appiParseProfileTierLevel_H265Dec(RuxaH265BitReader *r, RuxaH265PTL *ptl, int maxSubLayers,
                                      RuxaH265DecState *st);
int appiParseSPS_H265Dec(RuxaH265BitReader *r, RuxaH265DecState *st);
void _appiSetDefaultScalingList_H265Dec(RuxaH265ScalingList *list, RuxaH265DecState *st);
int _appiParseScalingList_H265Dec(RuxaH265BitReader *r, RuxaH265ScalingList *list,
                                  RuxaH265DecState *st);
int appiParsePPS_H265Dec(RuxaH265BitReader *r, RuxaH265DecState *st);
void appiFreePPS_H265Dec(RuxaH265PPS **slot, RuxaH265DecState *st);
void srnFreePpsRecord(RuxaH265PPS *&pps, RuxaH265DecState *st);
void srnRetireSps(RuxaH265SPS *sps, RuxaH265DecState *st);
void srnRetirePps(RuxaH265PPS *pps, RuxaH265DecState *st);
void srnSweepRetired(RuxaH265DecState *st, bool all);

int appiParseSliceHeader_H265Dec(RuxaH265BitReader *r, RuxaH265SliceHeader *hdr,
                                 RuxaH265DecState *st);
int _appiParseShortTermRPS_H265Dec(RuxaH265BitReader *r, RuxaH265StRps *rps, const RuxaH265SPS *sps,
                                   int stRpsIdx, RuxaH265DecState *st);
int _appiParsePredWeightTable_H265Dec(RuxaH265BitReader *r, RuxaH265SliceHeader *hdr,
                                      RuxaH265DecState *st);

int32_t appiCalcPOC_H265Dec(int32_t pocLsb, RuxaH265DecState *st, const RuxaH265SPS *sps,
                            bool msbZero);
int appiCountRefs_H265Dec(const RuxaH265SliceHeader *hdr);
int appiRefPicSetInit_H265Dec(RuxaH265SliceHeader *hdr, RuxaH265DecState *st);
int appiSliceReferenceList_H265Dec(RuxaH265SliceHeader *hdr, RuxaH265DecState *st);
RuxaH265SliceRefLists *appiGetRefPicList_H265Dec(RuxaH265DecState *st,
                                                 RuxaH265SliceRefLists **perCtb, int x, int y);
int appiCheckFreePicBuffer_H265Dec(RuxaH265Picture *rec, RuxaH265DecState *st, int *got);
int appiUpdateDPB_H265Dec(RuxaH265DecState *st, int *got);
int appiFlushDPB_H265Dec(RuxaH265DecState *st, int *got);
void appiSwapPicBuffer_H265Dec(RuxaH265PicBuf *a, RuxaH265PicBuf *b);
void srnDiscardNotDue(RuxaH265DecState *st);
int srnRegisterExternal(RuxaH265DecState *st, RuxaH265DecFrameAddrInfo *info);
int srnAllocPicArrays(RuxaH265DecState *st, RuxaH265PicBuf *pic);

int appiAllocThreadEntry_H265Dec(RuxaH265DecState *st, int jobCount);
int _appiUpdateDecoder_H265Dec(RuxaH265DecState *st);
int _appiAllocWorkingBuffer_H265Dec(RuxaH265DecState *st);
int _appiFreeWorkingBuffer_H265Dec(RuxaH265DecState *st);
int _appiFrameStart_H265Dec(RuxaH265SliceHeader *hdr, RuxaH265DecState *st);

int appiSliceInit_H265Dec(RuxaH265SliceHeader *hdr, RuxaH265DecState *st);
int appiDecodeSliceSegment_H265Dec(RuxaH265SliceHeader *hdr, RuxaH265Bitstream *pos,
                                   RuxaH265DecState *st);
int appiDecodeSliceSegment_MT_H265Dec(RuxaH265SliceHeader *hdr, RuxaH265Bitstream *pos,
                                      RuxaH265DecState *st);
int appiCalcTileBoundaryBS_H265Dec(RuxaH265DecState *st);
int appiLoopFilters_H265Dec(RuxaH265DecState *st);
// One CTB of mode 7's row unit u (column c: deblocking of (c, u), then
// simple SAO of (c - 1, u - 1)), the unit's end (SAO of the last CTB of
// row u - 1) and SAO of one CTB of the last row; each filter only when on.
void srnFilterUnitCtb(RuxaH265DecState *st, int u, int c, bool dbk, bool sao);
void srnFilterUnitEnd(RuxaH265DecState *st, int u, bool sao);
void srnFilterLastRowSao(RuxaH265DecState *st, int c, bool sao);
int appiCalcTUDeblockingBS_H265Dec(int x0, int y0, int log2Size, RuxaH265ThreadCtx *thr);
// Strengths of the prediction edges inside an inter coding unit: a vertical
// edge at xv (or -1) and a horizontal one at yh (or -1), both on the 8x8 grid.
void srnCalcPuEdgeBS_H265Dec(int x0, int y0, int log2Cb, int xv, int yh, RuxaH265ThreadCtx *thr);
// Strength of an edge between two inter blocks from their motion: 1 or 0.
uint8_t srnMotionBs_H265Dec(const RuxaH265MvField &p, const RuxaH265SliceRefLists *lp, const RuxaH265MvField &q,
                            const RuxaH265SliceRefLists *lq);
void appiDeblockingFilterCTB_H265Dec(RuxaH265DecState *st, int x, int y);
void appiSaoFilterCTB_H265Dec(RuxaH265DecState *st, int x, int y);
void appiSaoFilterCTBSimple_H265Dec(RuxaH265DecState *st, int x, int y);

// SAO parameters of one CTB, 88 bytes.
struct RuxaH265SaoParam {
    int32_t SaoOffsetVal[3][5];
    int32_t sao_band_position[3];
    int32_t sao_eo_class[3];
    uint8_t SaoTypeIdx[3];
    uint8_t pad;
};
static_assert(sizeof(RuxaH265SaoParam) == 88, "SAO record is 88 bytes");

// Job argument record of the loop-filter jobs (first five words).
struct RuxaH265FilterJob {
    RuxaH265DecState *pState;
    int32_t jobIndex;
    int32_t firstCtb;
    int32_t endCtb;
    int32_t waitLag;
    int32_t unused[2];
};
static_assert(sizeof(RuxaH265FilterJob) <= sizeof(RuxaH265SliceJob));
// Fills the kernel table (exported with the kernels).
extern "C" SORNET_EXPORT void appiDspInit_H265Dec(RuxaH265DecState *st, int bitDepth);

// Road flags.
constexpr uint32_t kRoadNewPicture = 1u;
constexpr uint32_t kRoadNewSequence = 2u;

inline bool srnIsIrap(uint32_t t) { return t >= 16 && t <= 23; }
inline bool srnIsIdr(uint32_t t) { return t == 19 || t == 20; }
inline bool srnIsBla(uint32_t t) { return t >= 16 && t <= 18; }
inline bool srnIsRasl(uint32_t t) { return t == 8 || t == 9; }
void srnMarkDue(RuxaH265DecState *st, int got);
inline RuxaH265PicNode *srnPopNode(RuxaH265DecState *st)
{
    RuxaH265PicNode *n = st->nodePool[0].next;
    if (n) {
        st->nodePool[0].next = n->next;
        n->next = nullptr;
        n->pic = nullptr;
    }
    return n;
}
inline void srnPushNode(RuxaH265DecState *st, RuxaH265PicNode *n)
{
    n->pic = nullptr;
    n->next = st->nodePool[0].next;
    st->nodePool[0].next = n;
}

// ---------------------------------------------------------------- slice data
int appiCheckNeighbours_H265Dec(uint32_t ctbAddrRs, const RuxaH265SliceHeader *hdr, RuxaH265ThreadCtx *thr);
void appiDecodeSaoParams_H265Dec(int rx, int ry, RuxaH265ThreadCtx *thr);
void appiCABAC_SaveState_H265Dec(RuxaH265ThreadCtx *thr);
void appiCABAC_LoadState_H265Dec(RuxaH265ThreadCtx *thr);
// The CTBs from tile-scan address fromTs up to toTs were not decoded (a
// segment failed or ended before them): they belong to no slice, carry no
// motion, SAO, deblocking edges or PCM marks, and hold the slice's QP.
void srnForgetCtbs(RuxaH265DecState *st, const RuxaH265SliceHeader *hdr, uint32_t fromTs, uint32_t toTs);
// Every CTB of the current picture that no slice decoded is set to
// mid-grey, before the loop filters: what shows there depends neither on
// the buffer the picture got nor on the thread count.
void srnFillLostCtbs(RuxaH265DecState *st);
// Sets the motion-grid entries of CTB rows [firstRow, endRow) to intra.
void srnClearMvGridRows(RuxaH265DecState *st, uint32_t firstRow, uint32_t endRow);
// The whole grid, when that is still pending.
void srnClearMvGridPending(RuxaH265DecState *st);
