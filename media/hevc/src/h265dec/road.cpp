// The decoding road: one NAL unit per call, picture boundaries and loss
// handling, sequence starts, picture start and flush.
#include "srn_internal.h"

namespace {

// Takes the current unit off the caller's stream. The position jumps to heldNalEnd, so that field
// must already describe this unit; the failed-extraction path sets it by hand for this reason.
void consume(RuxaH265Bitstream *bs, RuxaH265DecState *st)
{
    bs->pCurrent = st->heldNalEnd;
    bs->bitOffset = 0;
    st->heldNal = 0;
}

struct Entry {
    uint8_t *pCurrent;
    uint32_t bitOffset;
};

// Undoes the movement of the caller's position, so the next call reads the same unit again. Unlike
// consume, it leaves heldNal alone.
void restoreEntry(RuxaH265Bitstream *bs, const Entry &e)
{
    bs->pCurrent = e.pCurrent;
    bs->bitOffset = e.bitOffset;
}

// What a lost-slice restart must put back: the slice header parse wrote
// these before the picture in work was finished.
struct ParseSideEffects {
    RuxaH265SPS *sps[2];
    RuxaH265PPS *pps[2];
    uint32_t allSlicesDbkDisabled;
    int32_t picOrderCntVal, prevTid0Poc;
    void save(const RuxaH265DecState *st)
    {
        sps[0] = st->activeSps;
        sps[1] = st->prevActiveSps;
        pps[0] = st->activePps;
        pps[1] = st->prevActivePps;
        allSlicesDbkDisabled = st->allSlicesDbkDisabled;
        picOrderCntVal = st->picOrderCntVal;
        prevTid0Poc = st->prevTid0Poc;
    }
    void restore(RuxaH265DecState *st) const
    {
        st->activeSps = sps[0];
        st->prevActiveSps = sps[1];
        st->activePps = pps[0];
        st->prevActivePps = pps[1];
        st->allSlicesDbkDisabled = allSlicesDbkDisabled;
        st->picOrderCntVal = picOrderCntVal;
        st->prevTid0Poc = prevTid0Poc;
    }
};

// Compares the active SPS with the values the working buffers were set up for; activeSps must not
// be null. Two buffers are added to the SPS figure: a spsMaxDecPicBuffering of 5 for the top
// sub-layer needs neededBuffers to be 7, and another value counts as a new sequence.
bool sequenceChanged(const RuxaH265DecState *st)
{
    const RuxaH265SPS *sps = st->activeSps;
    const int top = sps->spsMaxSubLayers - 1;
    return !st->workingAllocated || st->seqWidth != (uint32_t)sps->pic_width_in_luma_samples ||
           st->seqHeight != (uint32_t)sps->pic_height_in_luma_samples ||
           st->seqCropWidth != (uint32_t)sps->outputWidth || st->seqCropHeight != (uint32_t)sps->outputHeight ||
           st->seqCtbLog2 != sps->ctbLog2SizeY || st->seqMinCbLog2 != sps->minCbLog2SizeY ||
           st->seqBitDepthY != sps->bitDepthY || st->seqMaxSubLayers != sps->spsMaxSubLayers ||
           st->neededBuffers != sps->spsMaxDecPicBuffering[top] + 2u ||
           // SAO switched on by an SPS of the same size: the SAO picture is missing.
           (sps->sample_adaptive_offset_enabled_flag && !st->saoPic);
}

// Finishes the picture in work once its CTB count is complete, and otherwise returns NOERR.
// PICTURE_READY means that a picture was finished; the number reported for output is in *got.
int completionTest(RuxaH265Picture *pic, RuxaH265DecState *st, int *got)
{
    if (st->ctbsDecoded > 0)
        st->roadFlags &= ~kRoadNewPicture;
    // The test for at least 1 keeps 0 decoded of 0 expected from passing as a complete picture.
    if (st->ctbsPerPicture >= 1 && st->ctbsDecoded >= st->ctbsPerPicture && st->curPic) {
        // Must run ahead of the filters: it paints CTBs that belong to no slice with 128 and
        // clears their SAO types and slice flags, which would otherwise be left from an earlier
        // picture.
        srnFillLostCtbs(st);
        appiCalcTileBoundaryBS_H265Dec(st);
        if (!(st->dbkOff && st->saoOff))
            appiLoopFilters_H265Dec(st);
        // SAO reads curPic's planes and writes saoPic's. Since frame start exchanged the two, this
        // second exchange gives curPic the filtered samples.
        if (st->saoSwapped) {
            appiSwapPicBuffer_H265Dec(st->curPic, st->saoPic);
            st->saoSwapped = 0;
        }
        appiUpdateDPB_H265Dec(st, got);
        st->roadFlags = (st->roadFlags | kRoadNewPicture) & ~kRoadNewSequence;
        // Without this reset the next call here would see a count above 0 and clear the
        // kRoadNewPicture just set.
        st->ctbsDecoded = 0;
        st->curPic = nullptr;
        pic->pOutputQueue = st->outputQueue;
        srnMarkDue(st, *got);
        return RUXA_STATUS_PICTURE_READY;
    }
    return RUXA_STATUS_NOERR;
}

} // namespace

// Prepares the buffer at the head of freeList for a new picture and clears the per-picture maps.
// It reads activeSps, activePps and picOrderCntVal, so the slice header must be parsed first, and
// saoOff must already be decided. The node is not unlinked from freeList here.
int _appiFrameStart_H265Dec(RuxaH265SliceHeader *hdr, RuxaH265DecState *st)
{
    // A swap still standing means the previous picture was neither finished nor flushed; a second
    // swap would mix up the two buffers.
    if (st->saoSwapped) {
        SRN_ERROR(st, "Wrong calling sequence, SAO working buffer is swapped!");
        return RUXA_STATUS_STATE_ERR;
    }
    if (!st->freeList) {
        SRN_ERROR(st, "No free picture buffer");
        return RUXA_STATUS_STATE_ERR;
    }
    const RuxaH265SPS *sps = st->activeSps;
    const RuxaH265PPS *pps = st->activePps;
    RuxaH265PicBuf *cur = st->freeList->pic;
    st->curPic = cur;
    // A plain assignment, so marks such as kPicDue from the buffer's earlier use go away too.
    cur->flags = RUXA_H265_PIC_SHORT_TERM | RUXA_H265_PIC_LONG_TERM;
    cur->poc = st->picOrderCntVal;
    cur->epoch = st->epoch;
    cur->curRefLists = nullptr;
    st->curMvFieldGrid = cur->mvFieldGrid;
    // No block of a lost slice may leave an old record for a later
    // collocated lookup: every entry starts as intra, set before the
    // first segment decodes.
    st->mvGridPending = 1;
    st->pfnMemset(cur->ctbRefLists, 0, st->activeSps->picSizeInCtbsY * (uint32_t)sizeof(void *));
    if (sps->sample_adaptive_offset_enabled_flag && !st->saoOff && st->saoPic) {
        appiSwapPicBuffer_H265Dec(cur, st->saoPic);
        st->saoSwapped = 1;
    }
    const uint32_t W = (uint32_t)sps->pic_width_in_luma_samples, H = (uint32_t)sps->pic_height_in_luma_samples;
    // One byte per 4-sample piece of each edge on the 8 x 8 grid: 1920 x 1080 gives 240 * 2 * 135
    // = 64800 bytes per direction.
    st->pfnMemset(st->bsHorizontal, 0, (W / 8) * 2 * (H / 8));
    st->pfnMemset(st->bsVertical, 0, (W / 8) * 2 * (H / 8));
    // appiSliceInit_H265Dec increments before use, so the first independent segment gets index 0.
    st->sliceIndex = -1;
    st->lfUnitsDone = st->lfUnitStartCol = 0;
    st->pfnMemset(st->minTbFlags, 0, sps->picSizeInMinTbs);
    // The map is cleared from 8 bytes before its start to 8 bytes past one extra row, so its
    // allocation must include these margins.
    st->pfnMemset(st->noFilterMap - 8, 0, sps->picSizeInMinCbsY + sps->picWidthInMinCbsY + 16);
    // The marks live in the PPS and outlast a picture. Decoding sets them to 1 and clears just
    // those of forgotten CTBs, so old marks have to go here.
    if (pps->tiles_enabled_flag) {
        if (pps->tileRowEdgeMarks)
            st->pfnMemset(pps->tileRowEdgeMarks, 0, pps->tileRowEdgeBytes);
        if (pps->tileColEdgeMarks)
            st->pfnMemset(pps->tileColEdgeMarks, 0, pps->tileColEdgeBytes);
    }
    RuxaH265ThreadCtx *t0 = st->threadCtx[0];
    // Drops the cached QP predictions of thread 0. The threaded segment decoder resets those of
    // the other threads when it sets up its jobs.
    t0->qpYPredCache[0] = t0->qpYPredCache[1] = -1;
    t0->nbRightLimitX = (int32_t)W;
    appiRefPicSetInit_H265Dec(hdr, st);
    return RUXA_STATUS_NOERR;
}

// Reads one unit, but may hand it back unread: after PICTURE_READY, BUFFER_FULL or NEW_SEQUENCE
// the position can still be at the same unit, and the caller has to call again from there. gotOut
// may be null.
extern "C" int DecodeFrame_H265Video(RuxaH265Bitstream *bs, RuxaH265Picture *pic, RuxaH265DecState *st,
                                     int *gotOut)
{
    if (!st || !bs || !pic)
        return RUXA_STATUS_ARG_ERR;
    int gotLocal = 0;
    int *got = gotOut ? gotOut : &gotLocal;
    *got = 0;
    const Entry entry = {bs->pCurrent, bs->bitOffset};
    // Parameter sets replaced while active are released once unused.
    srnSweepRetired(st, false);

    if (st->activeSps && st->workingAllocated && (st->roadFlags & kRoadNewPicture)) {
        int s = appiCheckFreePicBuffer_H265Dec(pic, st, got);
        if (s == RUXA_STATUS_BUFFER_FULL) {
            SRN_DEBUG(st, "Picture buffer full.");
            restoreEntry(bs, entry);
            srnMarkDue(st, *got);
            return s;
        }
        if (s != RUXA_STATUS_NOERR)
            return s;
    }
    // A sequence change is pending and pictures are still being reported, so nothing is read yet;
    // the unit that brought the change waits in the stream.
    if ((st->roadFlags & kRoadNewSequence) && *got != 0) {
        srnMarkDue(st, *got);
        return RUXA_STATUS_PICTURE_READY;
    }
    uint8_t *start = nullptr, *end = nullptr;
    int s = appiExtractNAL_H265Dec(bs, &start, &end, st);
    if (s != RUXA_STATUS_NOERR) {
        if (s == RUXA_STATUS_MEMORY_ERR && end) {
            // The unit cannot be described; skip it.
            st->heldNalEnd = end;
            consume(bs, st);
        }
        return s;
    }
    const uint32_t savedRoadFlags = st->roadFlags;
    ParseSideEffects saved;
    // Taken before any header is parsed, since parsing a slice header already overwrites these
    // fields.
    saved.save(st);
    bs->pCurrent = start;
    st->heldNalStart = start;
    st->heldNalEnd = end;
    st->bufEnd = bs->pBufStart + bs->bufLength;
    RuxaH265BitReader r;
    srnReaderInit(&r, start, end, bs->bitOffset);
    RuxaH265NalHeader nal;
    s = appiParseNALHeader_H265Dec(&r, &nal, st);
    if (s != RUXA_STATUS_NOERR) {
        consume(bs, st);
        return s;
    }
    const uint32_t type = nal.nalUnitType;
    switch (type) {
    case 32:
        s = appiParseVPS_H265Dec(&r, st);
        consume(bs, st);
        return s;
    case 33:
        s = appiParseSPS_H265Dec(&r, st);
        consume(bs, st);
        return s;
    case 34:
        s = appiParsePPS_H265Dec(&r, st);
        consume(bs, st);
        return s;
    case 36:
    case 37:
        // After an end of sequence or bitstream the next IRAP picture
        // starts afresh.
        st->firstPicPending = 1;
        consume(bs, st);
        return RUXA_STATUS_NOERR;
    case 35:
    case 38:
        consume(bs, st);
        return RUXA_STATUS_NOERR;
    case 39:
    case 40:
        // The SEI parse result is dropped, so a bad message does not stop decoding.
        appiParseSEI_H265Dec(&r, st);
        consume(bs, st);
        return completionTest(pic, st, got);
    default:
        break;
    }
    // Slice data has types 0 to 9 and 16 to 21. Others that reach this point, such as 10 or 41,
    // are skipped.
    if (!(type <= 9 || (type >= 16 && type <= 21))) {
        consume(bs, st);
        return completionTest(pic, st, got);
    }

    // RASL pictures of an IRAP picture that starts decoding reference
    // pictures that were never decoded: not decoded, not output.
    if (srnIsRasl(type) && st->noRaslOutputFlag && (st->roadFlags & kRoadNewPicture)) {
        consume(bs, st);
        return RUXA_STATUS_NOERR;
    }
    // Closes a picture whose remaining segments did not arrive. With 300 of 510 CTBs decoded the
    // count is raised to 510, so completionTest accepts the picture and fills the gaps. The old
    // parameter sets must be back before that, as the filters work from them. The current unit
    // stays in the stream and starts the new picture on the next call.
    auto lost = [&]() {
        st->ctbsDecoded = st->ctbsPerPicture;
        st->roadFlags = savedRoadFlags;
        saved.restore(st);
        restoreEntry(bs, entry);
        SRN_LOG_FN(st, kLogError, "DecodeFrame_H265Video", "Some slices in previous picture are lost.");
        return completionTest(pic, st, got);
    };
    // The segments of one picture share a NAL type, so a different type means a new picture has
    // begun. At this point curNalType still belongs to the old one.
    if (!(st->roadFlags & kRoadNewPicture) && type != st->curNalType)
        return lost();
    const uint32_t prevNalType = st->curNalType, prevTid = st->curTemporalId;
    st->curNalType = type;
    st->curTemporalId = nal.temporalId;
    // Parsed into the spare header, so that curSliceHeader stays intact for the picture in work if
    // this unit is refused or put back.
    RuxaH265SliceHeader *hdr = st->spareSliceHeader;
    s = appiParseSliceHeader_H265Dec(&r, hdr, st);
    if (s != RUXA_STATUS_NOERR) {
        consume(bs, st);
        return s;
    }
    {
        int64_t pos = srnReaderPos(&r, start);
        int64_t len = end - start;
        // The reader can stand past the end of a short unit; the clamp keeps the position inside
        // it. A position of 43 bits then becomes byte 5, bit 3.
        if (pos > 8 * len)
            pos = 8 * len;
        bs->pCurrent = start + pos / 8;
        bs->bitOffset = (uint32_t)(pos % 8);
    }
    if (!hdr->first_slice_segment_in_pic_flag && (st->roadFlags & kRoadNewPicture)) {
        SRN_ERROR(st, "First slice in this picture is lost.");
        consume(bs, st);
        return RUXA_STATUS_STREAM_ERR;
    }
    // A new picture begins while the old one is incomplete. ParseSideEffects does not cover the
    // NAL type and temporal id, so they are put back separately.
    if (hdr->first_slice_segment_in_pic_flag && !(st->roadFlags & kRoadNewPicture)) {
        st->curNalType = prevNalType;
        st->curTemporalId = prevTid;
        return lost();
    }
    st->spareSliceHeader = st->curSliceHeader;
    st->curSliceHeader = hdr;

    if (sequenceChanged(st))
        st->roadFlags |= kRoadNewSequence;
    const bool firstSlice = hdr->first_slice_segment_in_pic_flag;
    // True for IDR and BLA, and for a CRA picture that comes first after a start, a flush or an
    // end of sequence. A CRA picture in mid-stream gives false, and its RASL pictures are decoded.
    const bool noRasl = srnIsIdr(type) || srnIsBla(type) || (srnIsIrap(type) && st->firstPicPending);
    if (srnIsIdr(type) || srnIsBla(type) || (noRasl && firstSlice) || (st->roadFlags & kRoadNewSequence)) {
        if (noRasl && firstSlice && hdr->no_output_of_prior_pics_flag && st->workingAllocated &&
            !st->firstPicPending)
            srnDiscardNotDue(st);
        if (st->workingAllocated)
            appiFlushDPB_H265Dec(st, got);
        // A sequence change takes several calls on the same unit. While the flush reports
        // pictures, all parse effects are rolled back and kRoadNewSequence stays set. Once nothing
        // is reported, the decoder is updated and NEW_SEQUENCE returned. The call after that reads
        // the slice again and decodes it.
        if (st->roadFlags & kRoadNewSequence) {
            if (*got > 0) {
                st->roadFlags = savedRoadFlags | kRoadNewSequence;
                st->curSliceHeader = st->spareSliceHeader;
                st->spareSliceHeader = hdr;
                saved.restore(st);
                st->curNalType = prevNalType;
                st->curTemporalId = prevTid;
                restoreEntry(bs, entry);
                srnMarkDue(st, *got);
                return RUXA_STATUS_PICTURE_READY;
            }
            s = _appiUpdateDecoder_H265Dec(st);
            if (s != RUXA_STATUS_NOERR) {
                consume(bs, st);
                return s;
            }
            st->roadFlags &= ~kRoadNewSequence;
            restoreEntry(bs, entry);
            return RUXA_STATUS_NEW_SEQUENCE;
        }
    }
    if (firstSlice) {
        const RuxaH265SPS *sps = st->activeSps;
        // Even types up to 14 are sub-layer non-reference pictures. With 3 sub-layers, temporal id
        // 2 and type 0 give true, type 1 gives false.
        const bool topNonRef = nal.temporalId == (uint32_t)sps->spsMaxSubLayers - 1u && type % 2 == 0 && type <= 14;
        st->dbkOff = st->saoOff = 0;
        // Bit 0 applies the skipping to every picture, otherwise it holds for topNonRef pictures;
        // bit 1 turns off deblocking, bit 2 SAO. So 7 skips both filters everywhere, 6 skips both
        // for topNonRef pictures, and 1 skips nothing. This precedes frame start, which reads
        // saoOff for the buffer swap.
        if ((st->skipFlags & 1) || (st->skipFlags > 1 && topNonRef)) {
            st->dbkOff = (st->skipFlags >> 1) & 1;
            st->saoOff = (st->skipFlags >> 2) & 1;
        }
        // Changed at IRAP pictures alone, so the value still holds when the RASL pictures that
        // follow are tested.
        if (srnIsIrap(type)) {
            st->noRaslOutputFlag = noRasl;
            st->firstPicPending = 0;
        }
        st->picOutput = hdr->pic_output_flag;
        s = _appiFrameStart_H265Dec(hdr, st);
        if (s != RUXA_STATUS_NOERR) {
            consume(bs, st);
            return s;
        }
    }
    // The slice functions below use curPic without a check of their own.
    if (!st->curPic) {
        consume(bs, st);
        return RUXA_STATUS_STATE_ERR;
    }
    if (st->headerHook)
        st->headerHook(st->headerHookCtx, (int)type, hdr, st);
    // A dependent segment keeps the slice index and reference lists of the slice it continues.
    if (!hdr->dependent_slice_segment_flag) {
        s = appiSliceInit_H265Dec(hdr, st);
        if (s != RUXA_STATUS_NOERR) {
            consume(bs, st);
            return s;
        }
    }
    // A copy, because consume moves the caller's position. The threaded decoder stores its address
    // in sliceDataPos, which is therefore stale once this call returns.
    RuxaH265Bitstream position = {bs->pBufStart, bs->bufLength, bs->pCurrent, bs->bitOffset};
    // Each entry point adds a substream that can run as its own job; a segment without any is
    // decoded on the calling thread.
    if (st->multiThreadMode == 1 && hdr->num_entry_point_offsets != 0)
        s = appiDecodeSliceSegment_MT_H265Dec(hdr, &position, st);
    else
        s = appiDecodeSliceSegment_H265Dec(hdr, &position, st);
    consume(bs, st);
    if (s != RUXA_STATUS_NOERR) {
        // The picture stays in progress: its next segments continue it.
        st->roadFlags &= ~kRoadNewPicture;
        return s;
    }
    return completionTest(pic, st, got);
}

// Abandons the picture in work and empties the output and reference lists without output, for
// example before a seek. The active parameter sets stay, and the next IRAP picture starts afresh.
extern "C" int DecoderFlush_H265Video(RuxaH265DecState *st)
{
    if (!st)
        return RUXA_STATUS_ARG_ERR;
    SRN_LOG_EMPTY(st, kLogCallstack);
    st->heldNal = 0;
    st->heldNalStart = st->heldNalEnd = nullptr;
    st->roadFlags = kRoadNewPicture;
    st->ctbsDecoded = 0;
    st->firstPicPending = 1;
    // Undoes the swap of an unfinished picture while curPic still names it, so each buffer gets
    // its own planes back.
    if (st->saoSwapped && st->curPic && st->saoPic) {
        appiSwapPicBuffer_H265Dec(st->curPic, st->saoPic);
    }
    st->saoSwapped = 0;
    st->curPic = nullptr;
    if (!st->nodePool)
        return RUXA_STATUS_NOERR;
    RuxaH265PicNode *n = st->outputQueue;
    st->outputQueue = nullptr;
    while (n) {
        // Read before the node is relinked, which overwrites n->next.
        RuxaH265PicNode *next = n->next;
        RuxaH265PicBuf *p = n->pic;
        p->flags &= ~(RUXA_H265_PIC_RELEASED | kPicDue);
        // A picture can wait for output and still be a reference. Such a node goes through
        // srnPushNode and not straight to freeList.
        if (p->flags & (RUXA_H265_PIC_SHORT_TERM | RUXA_H265_PIC_LONG_TERM)) {
            srnPushNode(st, n);
        } else {
            n->next = st->freeList;
            st->freeList = n;
        }
        n = next;
    }
    n = st->refList;
    st->refList = nullptr;
    while (n) {
        RuxaH265PicNode *next = n->next;
        n->pic->flags &= ~(RUXA_H265_PIC_SHORT_TERM | RUXA_H265_PIC_LONG_TERM | RUXA_H265_PIC_RELEASED | kPicDue);
        n->next = st->freeList;
        st->freeList = n;
        n = next;
    }
    return RUXA_STATUS_NOERR;
}
