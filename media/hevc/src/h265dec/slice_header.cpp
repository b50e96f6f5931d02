// Slice segment header, short-term reference picture sets and the
// weighted-prediction table.
#include "srn_internal.h"

// Fills rps from the bitstream in one of two codings: predicted from an earlier set of the same
// SPS, or listed explicitly. A stRpsIdx equal to num_short_term_ref_pic_sets marks a set carried
// in a slice header; smaller values are sets of the SPS itself, whose lower-numbered entries must
// already be parsed because prediction reads them. Either way S0 gets the negative POC deltas and
// S1 the positive ones.
int _appiParseShortTermRPS_H265Dec(RuxaH265BitReader *r, RuxaH265StRps *rps, const RuxaH265SPS *sps,
                                   int stRpsIdx, RuxaH265DecState *st)
{
    const int numSets = sps->num_short_term_ref_pic_sets;
    const int maxBuf = sps->spsMaxDecPicBuffering[sps->spsMaxSubLayers - 1];
    // Set 0 has nothing before it to predict from, so the flag is not in the stream for it. This
    // also covers a slice header set when the SPS has no sets at all.
    uint32_t interPred = stRpsIdx > 0 ? _appiReadBit_H265Dec(r) : 0;
    if (interPred) {
        uint32_t deltaIdx = 1;
        // Inside the SPS the reference is the set just before this one. A slice header may reach
        // further back, and the bound keeps the index below from going negative: with 4 sets, m1 =
        // 3 selects set 0 and m1 = 4 is rejected.
        if (stRpsIdx == numSets) {
            uint32_t m1 = srnReadUe(r);
            if ((uint64_t)m1 + 1 > (uint64_t)numSets) {
                SRN_ERROR(st, "Illegal delta_idx_minus1 in slice header RPS: %d > %d",
                          (int)(m1 > 0x7fffffff ? 0x7fffffff : m1), numSets);
                return RUXA_STATUS_STREAM_ERR;
            }
            deltaIdx = m1 + 1;
        }
        const RuxaH265StRps *ref = &sps->stRps[stRpsIdx - (int)deltaIdx];
        uint32_t sign = _appiReadBit_H265Dec(r);
        uint32_t absM1 = srnReadUe(r);
        // Sign and magnitude are coded apart, the magnitude less one, so zero cannot be expressed.
        // Sign 1 with absM1 = 3 gives -4. The 64-bit arithmetic keeps the +1 from wrapping.
        int32_t deltaRps = (int32_t)((1 - 2 * (int64_t)sign) * ((int64_t)absM1 + 1));
        const int numDelta = ref->NumNegativePics + ref->NumPositivePics;
        // Two lists of up to 16 entries plus one slot for the reference set's own picture make 33.
        // Slots run negatives first, then positives, then the picture itself at index numDelta;
        // the loops below depend on that layout.
        uint8_t usedFlag[33], useDelta[33];
        for (int j = 0; j <= numDelta; j++) {
            usedFlag[j] = (uint8_t)_appiReadBit_H265Dec(r);
            // A picture used by the current one must be in the set, so the second bit is read just
            // for unused entries. There it decides whether the entry is kept for later pictures or
            // dropped.
            useDelta[j] = usedFlag[j] ? 1 : (uint8_t)_appiReadBit_H265Dec(r);
        }
        // H.265 (7-61), (7-62); each list holds at most 16 entries.
        int i = 0;
        // S0 has to come out nearest picture first, hence the three steps: old positives
        // backwards, the reference picture itself, then old negatives forwards. With S1 = {1, 3},
        // S0 = {-2} and deltaRps = -4, and every entry kept, the result is -1, -3, -4, -6. A delta
        // that lands on 0 is the current picture and enters neither list.
        for (int j = ref->NumPositivePics - 1; j >= 0; j--) {
            int16_t dPoc = (int16_t)(ref->DeltaPocS1[j] + deltaRps);
            if (dPoc < 0 && useDelta[ref->NumNegativePics + j]) {
                if (i >= kRpsListSize)
                    goto overflow;
                rps->DeltaPocS0[i] = dPoc;
                rps->UsedByCurrPicS0[i++] = usedFlag[ref->NumNegativePics + j];
            }
        }
        if (deltaRps < 0 && useDelta[numDelta]) {
            if (i >= kRpsListSize)
                goto overflow;
            rps->DeltaPocS0[i] = (int16_t)deltaRps;
            rps->UsedByCurrPicS0[i++] = usedFlag[numDelta];
        }
        for (int j = 0; j < ref->NumNegativePics; j++) {
            int16_t dPoc = (int16_t)(ref->DeltaPocS0[j] + deltaRps);
            if (dPoc < 0 && useDelta[j]) {
                if (i >= kRpsListSize)
                    goto overflow;
                rps->DeltaPocS0[i] = dPoc;
                rps->UsedByCurrPicS0[i++] = usedFlag[j];
            }
        }
        // The count must be stored before i is reused as the write index for S1.
        rps->NumNegativePics = (uint8_t)i;
        i = 0;
        // Mirror image of the S0 pass, again nearest first. With S0 = {-1, -4}, S1 = {3} and
        // deltaRps = 2, and every entry kept, -4 becomes -2 and is skipped, and S1 comes out as 1,
        // 2, 5.
        for (int j = ref->NumNegativePics - 1; j >= 0; j--) {
            int16_t dPoc = (int16_t)(ref->DeltaPocS0[j] + deltaRps);
            if (dPoc > 0 && useDelta[j]) {
                if (i >= kRpsListSize)
                    goto overflow;
                rps->DeltaPocS1[i] = dPoc;
                rps->UsedByCurrPicS1[i++] = usedFlag[j];
            }
        }
        if (deltaRps > 0 && useDelta[numDelta]) {
            if (i >= kRpsListSize)
                goto overflow;
            rps->DeltaPocS1[i] = (int16_t)deltaRps;
            rps->UsedByCurrPicS1[i++] = usedFlag[numDelta];
        }
        for (int j = 0; j < ref->NumPositivePics; j++) {
            int16_t dPoc = (int16_t)(ref->DeltaPocS1[j] + deltaRps);
            if (dPoc > 0 && useDelta[ref->NumNegativePics + j]) {
                if (i >= kRpsListSize)
                    goto overflow;
                rps->DeltaPocS1[i] = dPoc;
                rps->UsedByCurrPicS1[i++] = usedFlag[ref->NumNegativePics + j];
            }
        }
        rps->NumPositivePics = (uint8_t)i;
        if (rps->NumNegativePics + rps->NumPositivePics > maxBuf) {
            SRN_ERROR(st, "Too many short term ref pics: %d+%d > %d", rps->NumNegativePics,
                      rps->NumPositivePics, maxBuf - 1);
            return RUXA_STATUS_STREAM_ERR;
        }
        return RUXA_STATUS_NOERR;
    overflow:
        SRN_ERROR(st, "Short term ref pic set %d holds more than %d pictures in one list", stRpsIdx,
                  kRpsListSize);
        return RUXA_STATUS_STREAM_ERR;
    }
    // Explicit coding: both counts come first, then the S0 entries, then the S1 entries.
    uint32_t neg = srnReadUe(r), pos = srnReadUe(r);
    rps->NumNegativePics = (uint8_t)(neg > 255 ? 255 : neg);
    rps->NumPositivePics = (uint8_t)(pos > 255 ? 255 : pos);
    // The sum is made in 64 bits so that two huge counts cannot wrap to a small one. Both failure
    // paths below zero the stored counts, so the rejected set reads as empty.
    if ((uint64_t)neg + pos >= (uint64_t)maxBuf) {
        SRN_ERROR(st, "Too many short term ref pics: %d+%d > %d", (int)(neg > 0x7fffffff ? 0x7fffffff : neg),
                  (int)(pos > 0x7fffffff ? 0x7fffffff : pos), maxBuf - 1);
        rps->NumNegativePics = rps->NumPositivePics = 0;
        return RUXA_STATUS_STREAM_ERR;
    }
    // Separate from the buffer check above: this one protects the fixed-size lists that the loops
    // below index with neg and pos.
    if (neg > kRpsListSize || pos > kRpsListSize) {
        SRN_ERROR(st, "Short term ref pic set %d holds more than %d pictures in one list", stRpsIdx,
                  kRpsListSize);
        rps->NumNegativePics = rps->NumPositivePics = 0;
        return RUXA_STATUS_STREAM_ERR;
    }
    int32_t poc = 0;
    for (uint32_t i = 0; i < neg; i++) {
        uint32_t d = srnReadUe(r);
        // Deltas are coded as the distance to the previous entry less one, so codes 0 and 1 give
        // -1 and then -3. The clamp bounds a step to 32769, and 16 such steps stay far inside 32
        // bits.
        poc -= (int32_t)((d > 0x8000 ? 0x8000 : d) + 1);
        rps->DeltaPocS0[i] = (int16_t)poc;
        rps->UsedByCurrPicS0[i] = (uint8_t)_appiReadBit_H265Dec(r);
    }
    // The S1 distances start again from the current picture, not from the last S0 entry.
    poc = 0;
    for (uint32_t i = 0; i < pos; i++) {
        uint32_t d = srnReadUe(r);
        poc += (int32_t)((d > 0x8000 ? 0x8000 : d) + 1);
        rps->DeltaPocS1[i] = (int16_t)poc;
        rps->UsedByCurrPicS1[i] = (uint8_t)_appiReadBit_H265Dec(r);
    }
    return RUXA_STATUS_NOERR;
}

// Reads explicit weights and offsets for the active references, for list 0 and, in B slices, list
// 1. numRefIdxActive and slice_type must be set beforehand, since they decide how many entries are
// read. The raw deltas are kept beside the final weights and offsets.
int _appiParsePredWeightTable_H265Dec(RuxaH265BitReader *r, RuxaH265SliceHeader *hdr,
                                      RuxaH265DecState *st)
{
    uint32_t lumaDenom = srnReadUe(r);
    // The chroma denominator is coded as a difference from the luma one. 64 bits hold the sum for
    // any coded pair, so the range check sees the true value; after it, both are valid shift
    // counts from 0 to 7.
    int64_t chromaDenom = (int64_t)lumaDenom + srnReadSe(r);
    if (lumaDenom > 7 || chromaDenom < 0 || chromaDenom > 7) {
        SRN_ERROR(st, "Illegal log2_weight_denom %d, %d", (int)(lumaDenom > 1000 ? 1000 : lumaDenom),
                  (int)(chromaDenom > 1000 ? 1000 : chromaDenom < -1000 ? -1000 : chromaDenom));
        return RUXA_STATUS_STREAM_ERR;
    }
    hdr->luma_log2_weight_denom = (uint8_t)lumaDenom;
    hdr->ChromaLog2WeightDenom = (int16_t)chromaDenom;
    const int lists = hdr->slice_type == 0 ? 2 : 1;
    for (int l = 0; l < lists; l++) {
        int16_t *lw = l ? hdr->LumaWeightL1 : hdr->LumaWeightL0;
        int16_t *lo = l ? hdr->luma_offset_l1 : hdr->luma_offset_l0;
        int16_t(*cw)[2] = l ? hdr->ChromaWeightL1 : hdr->ChromaWeightL0;
        int16_t(*co)[2] = l ? hdr->ChromaOffsetL1 : hdr->ChromaOffsetL0;
        const uint32_t n = hdr->numRefIdxActive[l];
        // The stream groups the flags: all luma flags of the list, then all chroma flags, and then
        // the weights. They have to be stored first because the loop that reads the weights comes
        // later.
        for (uint32_t i = 0; i < n; i++)
            hdr->luma_weight_flag[l][i] = (uint8_t)_appiReadBit_H265Dec(r);
        for (uint32_t i = 0; i < n; i++)
            hdr->chroma_weight_flag[l][i] = (uint8_t)_appiReadBit_H265Dec(r);
        for (uint32_t i = 0; i < n; i++) {
            // Entries without a flag get the neutral weight, 1 << denominator, and offset 0, so
            // prediction can use the table without looking at the flags. With denominator 6 that
            // is 64, and a delta of -3 makes it 61.
            lw[i] = (int16_t)(1 << lumaDenom);
            lo[i] = 0;
            hdr->delta_luma_weight[l][i] = 0;
            if (hdr->luma_weight_flag[l][i]) {
                int32_t dw = srnReadSe(r), off = srnReadSe(r);
                if (dw < -128 || dw > 127 || off < -128 || off > 127) {
                    if (l == 0)
                        SRN_ERROR(st, "Illegal delta_luma_weight_l0 %d or luma_offset_l0 %d [%d]", dw, off, (int)i);
                    else
                        SRN_ERROR(st, "Illegal delta_luma_weight_l1 %d or luma_offset_l1 %d [%d]", dw, off, (int)i);
                    return RUXA_STATUS_STREAM_ERR;
                }
                hdr->delta_luma_weight[l][i] = (int16_t)dw;
                lw[i] = (int16_t)((1 << lumaDenom) + dw);
                lo[i] = (int16_t)off;
            }
            // Same neutral defaults for the two chroma components, written before the flag is
            // tested.
            for (int c = 0; c < 2; c++) {
                cw[i][c] = (int16_t)(1 << chromaDenom);
                co[i][c] = 0;
                hdr->delta_chroma_weight[l][i][c] = 0;
                hdr->delta_chroma_offset[l][i][c] = 0;
            }
            if (hdr->chroma_weight_flag[l][i]) {
                for (int c = 0; c < 2; c++) {
                    int32_t dw = srnReadSe(r), doff = srnReadSe(r);
                    if (dw < -128 || dw > 127 || doff < -512 || doff > 511) {
                        if (l == 0)
                            SRN_ERROR(st, "Illegal delta_chroma_weight_l0 %d or delta_chroma_offset_l0 %d [%d][%d]",
                                      dw, doff, (int)i, c);
                        else
                            SRN_ERROR(st, "Illegal delta_chroma_weight_l1 %d or delta_chroma_offset_l1 %d [%d][%d]",
                                      dw, doff, (int)i, c);
                        return RUXA_STATUS_STREAM_ERR;
                    }
                    hdr->delta_chroma_weight[l][i][c] = (int16_t)dw;
                    hdr->delta_chroma_offset[l][i][c] = (int16_t)doff;
                    int32_t w = (1 << chromaDenom) + dw;
                    // The chroma offset is coded relative to what the weight does to the mid-level
                    // 128. With denominator 6, dw = 2 and doff = 10: w = 66, (128 * 66) >> 6 =
                    // 132, and the offset is 128 + 10 - 132 = 6. The result is clamped to the
                    // signed 8-bit range.
                    int32_t o = 128 + doff - ((128 * w) >> chromaDenom);
                    cw[i][c] = (int16_t)w;
                    co[i][c] = (int16_t)(o < -128 ? -128 : o > 127 ? 127 : o);
                }
            }
        }
    }
    return RUXA_STATUS_NOERR;
}

// Lets unsigned stream values be printed with %d without turning negative.
static inline uint32_t clampU(uint64_t v) { return v > 0x7fffffffu ? 0x7fffffffu : (uint32_t)v; }

// Parses one slice segment header into hdr and leaves the reader byte-aligned at the slice data.
// An independent segment has its fields read in full; a dependent one inherits them from
// st->curSliceHeader and reads just its address and the common tail. The header and
// st->picOrderCntVal may already be changed when an error is returned, but the active parameter
// sets are switched only on success.
int appiParseSliceHeader_H265Dec(RuxaH265BitReader *r, RuxaH265SliceHeader *hdr, RuxaH265DecState *st)
{
    const uint32_t nalType = st->curNalType;
    const bool irap = srnIsIrap(nalType);
    const bool idr = srnIsIdr(nalType);

    uint8_t firstSlice = (uint8_t)_appiReadBit_H265Dec(r);
    // This bit is present in IRAP pictures only, and it sits before the PPS id, so nalType has to
    // be known before parsing starts.
    uint8_t noOutputPrior = irap ? (uint8_t)_appiReadBit_H265Dec(r) : 0;
    uint32_t ppsId = srnReadUe(r);
    if (ppsId > 63 || !st->ppsTable[ppsId]) {
        SRN_ERROR(st, "pps %d not exist.", (int)clampU(ppsId));
        return RUXA_STATUS_STREAM_ERR;
    }
    RuxaH265PPS *pps = st->ppsTable[ppsId];
    RuxaH265SPS *sps = st->spsTable[pps->pps_seq_parameter_set_id];
    if (!sps) {
        SRN_ERROR(st, "pps %d not exist.", (int)ppsId);
        return RUXA_STATUS_STREAM_ERR;
    }
    uint8_t dependent = 0;
    uint32_t address = 0;
    if (!firstSlice) {
        // Within a picture the PPS cannot change; between pictures the
        // road reports the missing first segment.
        if (pps != st->activePps && !(st->roadFlags & kRoadNewPicture)) {
            SRN_ERROR(st, "pps changed (%d -> %d) in one picture.",
                      st->activePps ? st->activePps->pps_pic_parameter_set_id : -1, (int)ppsId);
            return RUXA_STATUS_STREAM_ERR;
        }
        // The dependent flag precedes the address, and its presence depends on the PPS. A first
        // segment has neither: it starts at address 0 and is independent.
        if (pps->dependent_slice_segments_enabled_flag)
            dependent = (uint8_t)_appiReadBit_H265Dec(r);
        // The address takes just enough bits for the picture size. For 510 CTBs that is 9 bits,
        // which can still express 510 and 511, hence the range check. Later code uses the address
        // as an index.
        int bits = appiCeilLog2_H265Dec(sps->picSizeInCtbsY);
        address = srnReadBitsLong(bits, r);
        if (address >= sps->picSizeInCtbsY) {
            SRN_ERROR(st, "Illegal slice_segment_addr_rs %d, should < %d.", (int)address,
                      (int)sps->picSizeInCtbsY);
            return RUXA_STATUS_STREAM_ERR;
        }
    }
    const uint32_t maxPocLsb = 1u << sps->log2MaxPicOrderCntLsb;
    const int topLayer = sps->spsMaxSubLayers - 1;

    if (dependent) {
        RuxaH265SliceHeader *src = st->curSliceHeader;
        // The three entry-point arrays belong to the record they hang on. They are saved around
        // the structure copy so that hdr does not end up sharing the source's buffers, which the
        // growth step further down would free.
        uint32_t cap = hdr->entryCapacity;
        uint32_t *a0 = hdr->entryPointOffset, *a1 = hdr->substreamStart, *a2 = hdr->substreamSize;
        if (src != hdr)
            st->pfnMemcpy(hdr, src, sizeof(RuxaH265SliceHeader));
        hdr->entryCapacity = cap;
        hdr->entryPointOffset = a0;
        hdr->substreamStart = a1;
        hdr->substreamSize = a2;
        // Only what is specific to this segment is overwritten. SliceAddrRs keeps the inherited
        // value, the address of the independent segment that began the slice, while
        // slice_segment_address is this segment's own.
        hdr->first_slice_segment_in_pic_flag = 0;
        hdr->dependent_slice_segment_flag = 1;
        hdr->slice_pic_parameter_set_id = ppsId;
        hdr->no_output_of_prior_pics_flag = noOutputPrior;
        hdr->slice_segment_address = address;
        // The set in use is looked up again in this record or this SPS.
        if (hdr->curStRpsIdx == -2)
            hdr->curStRps = &hdr->sliceStRps;
        else if (hdr->curStRpsIdx >= 0 && hdr->curStRpsIdx < sps->num_short_term_ref_pic_sets)
            hdr->curStRps = &sps->stRps[hdr->curStRpsIdx];
        else {
            hdr->curStRps = nullptr;
            hdr->curStRpsIdx = -1;
        }
    } else {
        hdr->first_slice_segment_in_pic_flag = firstSlice;
        hdr->dependent_slice_segment_flag = 0;
        hdr->slice_pic_parameter_set_id = ppsId;
        hdr->no_output_of_prior_pics_flag = noOutputPrior;
        hdr->slice_segment_address = address;
        hdr->SliceAddrRs = address;
        // The bits are read and dropped to keep the reader in step with the stream.
        for (int i = 0; i < pps->num_extra_slice_header_bits; i++)
            _appiReadBit_H265Dec(r);
        uint32_t type = srnReadUe(r);
        if (type > 2) {
            SRN_ERROR(st, "Illegal slice_type %d.", (int)clampU(type));
            return RUXA_STATUS_STREAM_ERR;
        }
        if (irap && type != 2) {
            SRN_ERROR(st, "Inter slices in an IRAP frame.");
            return RUXA_STATUS_STREAM_ERR;
        }
        hdr->slice_type = type;
        hdr->pic_output_flag = pps->output_flag_present_flag ? (uint8_t)_appiReadBit_H265Dec(r) : 1;
        hdr->colour_plane_id = 0;
        hdr->short_term_ref_pic_set_sps_flag = 0;
        hdr->short_term_ref_pic_set_idx = 0;
        hdr->num_long_term_sps = hdr->num_long_term_pics = 0;
        // An IDR header carries no POC bits, reference sets or temporal MVP flag, so their results
        // are set here: POC 0 and no set (index -1).
        if (idr) {
            hdr->slice_pic_order_cnt_lsb = 0;
            hdr->curStRps = nullptr;
            hdr->curStRpsIdx = -1;
            hdr->numLongTerm = 0;
            st->picOrderCntVal = 0;
            hdr->slice_temporal_mvp_enabled_flag = 0;
        } else {
            hdr->slice_pic_order_cnt_lsb = _appiReadBits_H265Dec(sps->log2MaxPicOrderCntLsb, r);
            // A CRA that starts decoding counts from MSB 0 like a BLA.
            bool msbZero = srnIsBla(nalType) || (irap && st->firstPicPending);
            // The full POC is needed before the long-term entries, which are computed relative to
            // it.
            st->picOrderCntVal = appiCalcPOC_H265Dec((int32_t)hdr->slice_pic_order_cnt_lsb, st, sps, msbZero);
            hdr->short_term_ref_pic_set_sps_flag = (uint8_t)_appiReadBit_H265Dec(r);
            if (!hdr->short_term_ref_pic_set_sps_flag) {
                // Passing the number of SPS sets as the index marks this as a slice header set,
                // which makes the parser read the distance to its reference. Index -2 records that
                // the set lives in the header itself.
                int s = _appiParseShortTermRPS_H265Dec(r, &hdr->sliceStRps, sps,
                                                       sps->num_short_term_ref_pic_sets, st);
                if (s != RUXA_STATUS_NOERR)
                    return s;
                hdr->curStRps = &hdr->sliceStRps;
                hdr->curStRpsIdx = -2;
            } else {
                uint32_t idx = 0;
                int bits = appiCeilLog2_H265Dec(sps->num_short_term_ref_pic_sets);
                // A single set needs no index bits and idx stays 0. If the SPS has no sets, any
                // idx fails the check below.
                if (bits)
                    idx = _appiReadBits_H265Dec(bits, r);
                if (idx >= sps->num_short_term_ref_pic_sets) {
                    SRN_ERROR(st, "Illegal short_term_ref_pic_set_idx %d.", (int)idx);
                    return RUXA_STATUS_STREAM_ERR;
                }
                hdr->short_term_ref_pic_set_idx = (uint8_t)idx;
                hdr->curStRps = &sps->stRps[idx];
                hdr->curStRpsIdx = (int32_t)idx;
            }
            hdr->numLongTerm = 0;
            if (sps->long_term_ref_pics_present_flag) {
                uint32_t nSps = 0;
                if (sps->num_long_term_ref_pics_sps > 0) {
                    nSps = srnReadUe(r);
                    if (nSps > sps->num_long_term_ref_pics_sps) {
                        SRN_ERROR(st, "Illegal num_long_term_sps %d.", (int)clampU(nSps));
                        return RUXA_STATUS_STREAM_ERR;
                    }
                }
                uint32_t nPics = srnReadUe(r);
                uint64_t total = (uint64_t)nSps + nPics;
                const RuxaH265StRps *rps = hdr->curStRps;
                // Short-term and long-term pictures share the decoded picture buffer, so they are
                // checked together against its size for the top sub-layer. The second limit
                // protects the per-slice long-term arrays.
                if (total + rps->NumNegativePics + rps->NumPositivePics >=
                        (uint64_t)sps->spsMaxDecPicBuffering[topLayer] ||
                    total > kMaxLtSlice) {
                    SRN_ERROR(st, "too many long term ref pics %d", (int)clampU(total));
                    return RUXA_STATUS_STREAM_ERR;
                }
                hdr->num_long_term_sps = (uint8_t)nSps;
                hdr->num_long_term_pics = (uint8_t)nPics;
                hdr->numLongTerm = (int32_t)total;
                int64_t msbCycle = 0;
                int ltBits = appiCeilLog2_H265Dec(sps->num_long_term_ref_pics_sps);
                for (int i = 0; i < (int)total; i++) {
                    if (i < (int)nSps) {
                        uint32_t ltIdx = ltBits ? _appiReadBits_H265Dec(ltBits, r) : 0;
                        hdr->pocLt[i] = sps->lt_ref_pic_poc_lsb_sps[ltIdx];
                        hdr->usedByCurrPicLt[i] = sps->used_by_curr_pic_lt_sps_flag[ltIdx];
                    } else {
                        hdr->pocLt[i] = (int32_t)_appiReadBits_H265Dec(sps->log2MaxPicOrderCntLsb, r);
                        hdr->usedByCurrPicLt[i] = (uint8_t)_appiReadBit_H265Dec(r);
                    }
                    hdr->deltaPocMsbPresentLt[i] = (uint8_t)_appiReadBit_H265Dec(r);
                    int64_t cycle = 0;
                    if (hdr->deltaPocMsbPresentLt[i])
                        cycle = srnReadUe(r);
                    // MSB cycles are coded as differences and summed, with one chain for entries
                    // taken from the SPS and a new one for those coded here. With nSps = 2, coded
                    // values 1, 2, 1 give 1, 3, 1.
                    if (i == 0 || i == (int)nSps)
                        msbCycle = cycle;
                    else
                        msbCycle += cycle;
                    // Without the MSB flag pocLt stays a bare LSB value; with it, it becomes a
                    // full POC. For current POC 70, 16 LSB values, LSB 6, entry LSB 4 and cycle 1:
                    // 70 - 16 - (6 - 4) = 52, whose LSB is again 4.
                    if (hdr->deltaPocMsbPresentLt[i])
                        hdr->pocLt[i] = (int32_t)((int64_t)st->picOrderCntVal - msbCycle * maxPocLsb -
                                                  ((int64_t)hdr->slice_pic_order_cnt_lsb - hdr->pocLt[i]));
                }
            }
            hdr->slice_temporal_mvp_enabled_flag =
                sps->sps_temporal_mvp_enabled_flag ? (uint8_t)_appiReadBit_H265Dec(r) : 0;
        }
        // The POC is remembered as the base for later POC derivation only from temporal layer 0.
        // Types 0, 2 and 4 are sub-layer non-reference pictures and 6 to 9 are RADL and RASL
        // pictures, which H.265 excludes for this purpose.
        if (st->curTemporalId == 0 && nalType != 0 && nalType != 2 && nalType != 4 &&
            (nalType < 6 || nalType > 9))
            st->prevTid0Poc = st->picOrderCntVal;
        if (sps->sample_adaptive_offset_enabled_flag) {
            hdr->slice_sao_luma_flag = (uint8_t)_appiReadBit_H265Dec(r);
            hdr->slice_sao_chroma_flag[0] = hdr->slice_sao_chroma_flag[1] = (uint8_t)_appiReadBit_H265Dec(r);
        } else {
            hdr->slice_sao_luma_flag = hdr->slice_sao_chroma_flag[0] = hdr->slice_sao_chroma_flag[1] = 0;
        }
        hdr->num_ref_idx_active_override_flag = 0;
        hdr->ref_pic_list_modification_flag_l0 = hdr->ref_pic_list_modification_flag_l1 = 0;
        hdr->mvd_l1_zero_flag = hdr->cabac_init_flag = 0;
        hdr->colList = 0;
        hdr->collocated_from_l0_flag = 1;
        hdr->collocated_ref_idx = 0;
        hdr->NumPicTotalCurr = 0;
        hdr->numRefIdxActive[0] = hdr->numRefIdxActive[1] = 0;
        hdr->MaxNumMergeCand = 5;
        if (type != 2) {
            hdr->numRefIdxActive[0] = pps->numRefIdxL0DefaultActive;
            hdr->numRefIdxActive[1] = type == 0 ? pps->numRefIdxL1DefaultActive : 0;
            hdr->num_ref_idx_active_override_flag = (uint8_t)_appiReadBit_H265Dec(r);
            if (hdr->num_ref_idx_active_override_flag) {
                // 64 bits keep the +1 from wrapping to 0 for the largest code. In a P slice n1
                // stays 0, so list 1 remains empty.
                uint64_t n0 = (uint64_t)srnReadUe(r) + 1, n1 = 0;
                if (type == 0)
                    n1 = (uint64_t)srnReadUe(r) + 1;
                if (n0 > 15 || n1 > 15) {
                    SRN_ERROR0(st);
                    return RUXA_STATUS_STREAM_ERR;
                }
                hdr->numRefIdxActive[0] = (uint32_t)n0;
                hdr->numRefIdxActive[1] = (uint32_t)n1;
            }
            // Counts from the reference sets stored in hdr, so it has to follow their parsing. An
            // inter slice with no usable picture is rejected here.
            hdr->NumPicTotalCurr = appiCountRefs_H265Dec(hdr);
            // The reference lists are built from at most 16 pictures.
            if (hdr->NumPicTotalCurr == 0 || hdr->NumPicTotalCurr > kRpsListSize) {
                SRN_ERROR0(st);
                return RUXA_STATUS_STREAM_ERR;
            }
            // With a single picture there is nothing to reorder and the flags are absent.
            // Otherwise an entry takes as many bits as the count needs, for example 3 bits for 5
            // pictures.
            if (pps->lists_modification_present_flag && hdr->NumPicTotalCurr != 1) {
                int bits = appiCeilLog2_H265Dec((uint32_t)hdr->NumPicTotalCurr);
                hdr->ref_pic_list_modification_flag_l0 = (uint8_t)_appiReadBit_H265Dec(r);
                if (hdr->ref_pic_list_modification_flag_l0)
                    for (uint32_t i = 0; i < hdr->numRefIdxActive[0]; i++)
                        hdr->list_entry_l0[i] = _appiReadBits_H265Dec(bits, r);
                if (type == 0) {
                    hdr->ref_pic_list_modification_flag_l1 = (uint8_t)_appiReadBit_H265Dec(r);
                    if (hdr->ref_pic_list_modification_flag_l1)
                        for (uint32_t i = 0; i < hdr->numRefIdxActive[1]; i++)
                            hdr->list_entry_l1[i] = _appiReadBits_H265Dec(bits, r);
                }
            }
            if (type == 0)
                hdr->mvd_l1_zero_flag = (uint8_t)_appiReadBit_H265Dec(r);
            if (pps->cabac_init_present_flag)
                hdr->cabac_init_flag = (uint8_t)_appiReadBit_H265Dec(r);
            if (hdr->slice_temporal_mvp_enabled_flag) {
                if (type == 0)
                    hdr->collocated_from_l0_flag = (uint8_t)_appiReadBit_H265Dec(r);
                // The flag says "from list 0", so the list number is its inverse. A P slice stays
                // on list 0.
                hdr->colList = type == 0 ? (uint8_t)(1 - hdr->collocated_from_l0_flag) : 0;
                // The index is coded only if there is a choice; with one active reference it keeps
                // the 0 set above.
                if (hdr->numRefIdxActive[hdr->colList] > 1) {
                    uint32_t idx = srnReadUe(r);
                    if (idx >= hdr->numRefIdxActive[hdr->colList]) {
                        SRN_ERROR0(st);
                        return RUXA_STATUS_STREAM_ERR;
                    }
                    hdr->collocated_ref_idx = idx;
                }
            }
            if ((pps->weighted_pred_flag && type == 1) || (pps->weighted_bipred_flag && type == 0)) {
                int s = _appiParsePredWeightTable_H265Dec(r, hdr, st);
                if (s != RUXA_STATUS_NOERR)
                    return s;
            }
            uint32_t five = srnReadUe(r);
            if (five > 4) {
                SRN_ERROR0(st);
                return RUXA_STATUS_STREAM_ERR;
            }
            // The stream holds the amount below five, so codes 0 to 4 give 5 down to 1 candidates.
            hdr->MaxNumMergeCand = 5 - (int32_t)five;
        }
        hdr->slice_qp_delta = srnReadSe(r);
        hdr->slice_cb_qp_offset = hdr->slice_cr_qp_offset = 0;
        if (pps->pps_slice_chroma_qp_offsets_present_flag) {
            hdr->slice_cb_qp_offset = srnReadSe(r);
            hdr->slice_cr_qp_offset = srnReadSe(r);
        }
        // The PPS values apply unless the slice overrides them. An override that disables the
        // filter carries no offsets, so the PPS ones stay in place.
        hdr->slice_deblocking_filter_disabled_flag = pps->pps_deblocking_filter_disabled_flag;
        hdr->sliceBetaOffset = pps->ppsBetaOffset;
        hdr->sliceTcOffset = pps->ppsTcOffset;
        hdr->deblocking_filter_override_flag = 0;
        if (pps->deblocking_filter_override_enabled_flag)
            hdr->deblocking_filter_override_flag = (uint8_t)_appiReadBit_H265Dec(r);
        if (hdr->deblocking_filter_override_flag) {
            hdr->slice_deblocking_filter_disabled_flag = (uint8_t)_appiReadBit_H265Dec(r);
            if (!hdr->slice_deblocking_filter_disabled_flag) {
                int32_t beta = srnReadSe(r);
                if (beta < -6 || beta > 6) {
                    SRN_ERROR(st, "Illegal slice_beta_offset_div2 %d", beta);
                    return RUXA_STATUS_STREAM_ERR;
                }
                int32_t tc = srnReadSe(r);
                if (tc < -6 || tc > 6) {
                    SRN_ERROR(st, "Illegal slice_tc_offset_div2 %d", tc);
                    return RUXA_STATUS_STREAM_ERR;
                }
                // Offsets are coded halved: the range -6 to 6 becomes -12 to 12.
                hdr->sliceBetaOffset = beta * 2;
                hdr->sliceTcOffset = tc * 2;
            }
        }
        // Restarted by the first segment and ANDed with each later independent one, so it stays
        // set only while all slices seen so far in the picture have deblocking disabled. Dependent
        // segments add nothing, as they inherit the setting.
        if (hdr->first_slice_segment_in_pic_flag)
            st->allSlicesDbkDisabled = hdr->slice_deblocking_filter_disabled_flag;
        else
            st->allSlicesDbkDisabled &= hdr->slice_deblocking_filter_disabled_flag;
        // The bit is present only if SAO or deblocking is active in this slice; otherwise the PPS
        // value is taken over.
        if (pps->pps_loop_filter_across_slices_enabled_flag &&
            (hdr->slice_sao_luma_flag || hdr->slice_sao_chroma_flag[0] ||
             !hdr->slice_deblocking_filter_disabled_flag))
            hdr->slice_loop_filter_across_slices_enabled_flag = (uint8_t)_appiReadBit_H265Dec(r);
        else
            hdr->slice_loop_filter_across_slices_enabled_flag = pps->pps_loop_filter_across_slices_enabled_flag;
    }

    // Entry points, for every segment.
    hdr->num_entry_point_offsets = 0;
    hdr->offset_len_minus1 = 0;
    if (pps->tiles_enabled_flag || pps->entropy_coding_sync_enabled_flag) {
        uint32_t n = srnReadUe(r);
        // No more substreams than the rest of the picture holds.
        uint32_t limit;
        // With wavefronts the limit is the number of CTB rows below the one this segment starts
        // in: address 25 in a picture 10 wide and 8 high is row 2, leaving 5. With tiles it is the
        // number of tiles after the current one.
        if (pps->entropy_coding_sync_enabled_flag)
            limit = sps->picHeightInCtbsY - 1 - address / sps->picWidthInCtbsY;
        else
            limit = pps->numTileColumns * pps->numTileRows - 1 - pps->tileId[pps->ctbAddrRsToTs[address]];
        if (n > limit) {
            SRN_ERROR(st, "Illegal num_entry_point_offsets %d, at most %d", (int)clampU(n), (int)limit);
            return RUXA_STATUS_STREAM_ERR;
        }
        if (n > 0) {
            if (hdr->entryCapacity < n + 1) {
                srnFree(st, hdr->entryPointOffset);
                srnFree(st, hdr->substreamStart);
                srnFree(st, hdr->substreamSize);
                // Cleared before allocating, so if any of the three allocations fails the capacity
                // still reads 0 and the next header with entry points allocates again.
                hdr->entryCapacity = 0;
                hdr->entryPointOffset = (uint32_t *)srnMalloc(st, 4 * (uint64_t)(n + 1));
                hdr->substreamStart = (uint32_t *)srnMalloc(st, 4 * (uint64_t)(n + 1));
                hdr->substreamSize = (uint32_t *)srnMalloc(st, 4 * (uint64_t)(n + 1));
                if (!hdr->entryPointOffset || !hdr->substreamStart || !hdr->substreamSize) {
                    SRN_ERROR0(st);
                    return RUXA_STATUS_MEMORY_ERR;
                }
                hdr->entryCapacity = n + 1;
            }
            uint32_t lenM1 = srnReadUe(r);
            if (lenM1 > 31) {
                SRN_ERROR(st, "Illegal offset_len_minus1 %d.", (int)clampU(lenM1));
                return RUXA_STATUS_STREAM_ERR;
            }
            hdr->offset_len_minus1 = (uint8_t)lenM1;
            hdr->entryPointOffset[0] = 0;
            hdr->substreamStart[0] = 0;
            // n offsets separate n + 1 substreams, hence the extra slot. Slot 0 is fixed at 0 and
            // the coded values, stored less one, fill slots 1 to n.
            for (uint32_t k = 1; k <= n; k++)
                hdr->entryPointOffset[k] = srnReadBitsLong((int)lenM1 + 1, r) + 1;
        }
        // Stored after the offsets are in place, so on an error above the count remains 0.
        hdr->num_entry_point_offsets = n;
    }
    hdr->slice_segment_header_extension_length = 0;
    if (pps->slice_segment_header_extension_present_flag) {
        uint32_t len = srnReadUe(r);
        if (len > 256) {
            SRN_ERROR(st, "Illegal slice_segment_header_extension_length %d", (int)clampU(len));
            return RUXA_STATUS_STREAM_ERR;
        }
        hdr->slice_segment_header_extension_length = len;
        // The extension content is skipped bytewise; its length must be consumed exactly or the
        // slice data would start at the wrong place.
        for (uint32_t i = 0; i < len; i++)
            _appiReadBits_H265Dec(8, r);
    }
    // Byte alignment: one stop bit, then padding up to the next byte boundary. If 45 bits remain
    // after the stop bit, 45 & 7 = 5 are skipped and 40 are left.
    _appiReadBit_H265Dec(r);
    if (r->bitsLeft & 7)
        _appiReadBits_H265Dec(r->bitsLeft & 7, r);

    // slice_qp_delta was stored unchecked, so the sum is made in 64 bits and tested here. The
    // lower bound drops with luma bit depth; init_qp_minus26 = 4 and a delta of -2 give 28. Values
    // that pass fit the int8_t below.
    int64_t qp = 26 + (int64_t)pps->init_qp_minus26 + hdr->slice_qp_delta;
    if (qp > 51 || qp < -sps->qpBdOffsetY) {
        SRN_ERROR(st, "Illegal slice_qp %d, should be in [%d, 51].", (int)(qp > 1000 ? 1000 : qp < -1000 ? -1000 : qp),
                  -sps->qpBdOffsetY);
        return RUXA_STATUS_STREAM_ERR;
    }
    hdr->SliceQpY = (int8_t)qp;
    RuxaH265ThreadCtx *t0 = st->threadCtx[0];
    // A dependent segment continues its slice, so the first-quantization-group mark is set for a
    // new slice only.
    if (!hdr->dependent_slice_segment_flag)
        t0->firstQgFlag = 1;
    // Without per-CU QP deltas the slice QP holds throughout, so it is put into the thread context
    // directly, for dependent segments too.
    if (!pps->cu_qp_delta_enabled_flag)
        t0->QpY = hdr->SliceQpY;
    // Runs for each accepted segment, not once per picture. After a second segment with the same
    // sets, the previous and active pointers are therefore equal.
    st->prevActiveSps = st->activeSps;
    st->prevActivePps = st->activePps;
    st->activeSps = sps;
    st->activePps = pps;
    return RUXA_STATUS_NOERR;
}
