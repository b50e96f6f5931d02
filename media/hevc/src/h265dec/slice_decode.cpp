// Slice segment decoding. Until the coding-tree decoder lands, a stand-in
// takes each segment's CTBs as decoded: a segment runs from its address
// to the address of the next segment of the same picture found further
// in the caller's buffer, or to the end of the picture. The per-CTB
// records that later stages read are filled as the real loop fills them.
#include "srn_internal.h"

namespace {

// Removes emulation-prevention bytes from the first bytes of a unit, for
// a look at its header without touching the caller's buffer.
size_t unescapeHead(const uint8_t *p, const uint8_t *end, uint8_t *out, size_t cap)
{
    size_t n = 0;
    int zeros = 0;
    for (; p < end && n < cap; p++) {
        if (zeros >= 2 && *p == 3) {
            zeros = 0;
            continue;
        }
        zeros = *p == 0 ? zeros + 1 : 0;
        out[n++] = *p;
    }
    return n;
}

const uint8_t *findStartCode(const uint8_t *p, const uint8_t *end)
{
    for (; end - p >= 3; p++)
        if (p[0] == 0 && p[1] == 0 && p[2] == 1)
            return p + 3;
    return nullptr;
}

// Tile-scan address at which the current segment ends.
uint32_t segmentEndTs(const RuxaH265DecState *st)
{
    const RuxaH265SPS *sps = st->activeSps;
    const RuxaH265PPS *pps = st->activePps;
    const uint32_t picEnd = sps->picSizeInCtbsY;
    const uint8_t *p = st->heldNalEnd;
    const uint8_t *end = st->bufEnd;
    if (!p || !end || p >= end)
        return picEnd;
    while ((p = findStartCode(p, end)) != nullptr) {
        uint8_t head[40];
        size_t n = unescapeHead(p, end, head, sizeof(head));
        if (n < 3)
            return picEnd;
        uint32_t type = (head[0] >> 1) & 0x3f;
        if (type == 40 || (type >= 41 && type <= 47) || type >= 48)
            continue;  // suffix SEI, reserved and unspecified units: look on
        if (!(type <= 9 || (type >= 16 && type <= 21)) || type != st->curNalType)
            return picEnd;
        RuxaH265BitReader r;
        srnReaderInit(&r, head + 2, head + n, 0);
        if (_appiReadBit_H265Dec(&r))
            return picEnd;  // first segment of the next picture
        if (srnIsIrap(type))
            _appiReadBit_H265Dec(&r);
        srnReadUe(&r);
        if (pps->dependent_slice_segments_enabled_flag)
            _appiReadBit_H265Dec(&r);
        uint32_t addr = srnReadBitsLong(appiCeilLog2_H265Dec(sps->picSizeInCtbsY), &r);
        if (addr >= picEnd)
            return picEnd;
        return pps->ctbAddrRsToTs[addr];
    }
    return picEnd;
}

void recordCtbs(RuxaH265DecState *st, const RuxaH265SliceHeader *hdr, uint32_t fromTs, uint32_t toTs)
{
    const RuxaH265PPS *pps = st->activePps;
    RuxaH265PicBuf *pic = st->curPic;
    int32_t *dbk = reinterpret_cast<int32_t *>(st->ctbDbkParams);
    for (uint32_t ts = fromTs; ts < toTs; ts++) {
        uint32_t rs = pps->ctbAddrTsToRs[ts];
        pic->ctbRefLists[ts] = pic->curRefLists;
        dbk[2 * rs] = hdr->sliceBetaOffset;
        dbk[2 * rs + 1] = hdr->sliceTcOffset;
        st->ctbSliceFlags[rs] = hdr->slice_loop_filter_across_slices_enabled_flag;
        uint32_t addr = hdr->SliceAddrRs;
        st->pfnMemcpy(st->ctbSaoInfo + 4 * rs, &addr, 4);
    }
}

struct StandInRange {
    uint32_t startTs, endTs;
};

StandInRange segmentRange(const RuxaH265DecState *st, const RuxaH265SliceHeader *hdr)
{
    const RuxaH265SPS *sps = st->activeSps;
    const RuxaH265PPS *pps = st->activePps;
    StandInRange r;
    r.startTs = pps->ctbAddrRsToTs[hdr->slice_segment_address];
    r.endTs = segmentEndTs(st);
    // Substreams bound the segment: it ends in its last wavefront row or
    // tile, so a lost segment in between is not counted as decoded.
    const uint32_t n = hdr->num_entry_point_offsets;
    if (pps->entropy_coding_sync_enabled_flag) {
        uint64_t rowEnd = ((uint64_t)hdr->slice_segment_address / sps->picWidthInCtbsY + n + 1) * sps->picWidthInCtbsY;
        if (rowEnd < r.endTs)
            r.endTs = (uint32_t)rowEnd;
    } else if (pps->tiles_enabled_flag) {
        uint32_t t = pps->tileId[r.startTs] + n + 1;
        if (t < pps->numTileColumns * pps->numTileRows && pps->ctbAddrRsToTs[pps->tileFirstCtbAddrRs[t]] < r.endTs)
            r.endTs = pps->ctbAddrRsToTs[pps->tileFirstCtbAddrRs[t]];
    }
    if (r.endTs < r.startTs)
        r.endTs = r.startTs;
    return r;
}

// The stand-in keeps its substream's tile-scan range in the two words
// that slice jobs leave unused.
int standInEntry(void *arg, int threadIndex)
{
    RuxaH265SliceJob *job = static_cast<RuxaH265SliceJob *>(arg);
    RuxaH265DecState *st = job->pState;
    const int W = (int)st->activeSps->picWidthInCtbsY;
    const bool wpp = st->activePps->entropy_coding_sync_enabled_flag;
    job->ctbCount = 0;
    job->nextCtbAddrTs = -1;
    if (threadIndex < 0 || threadIndex >= (int)st->threadNumber) {
        RuxaMultiExecReport(st->pMultiThreadCtx, job->jobIndex, W + 2);
        return RUXA_STATUS_STATE_ERR;
    }
    int col = 0;
    const uint32_t from = (uint32_t)job->unused[0], to = (uint32_t)job->unused[1];
    for (uint32_t ts = from; ts < to; ts++, col++) {
        if (wpp && job->jobIndex > 0)
            RuxaMultiExecWait(st->pMultiThreadCtx, job->jobIndex - 1, col + 2 < W ? col + 2 : W, 3, -1);
        recordCtbs(st, st->curSliceHeader, ts, ts + 1);
        job->ctbCount++;
        RuxaMultiExecReport(st->pMultiThreadCtx, job->jobIndex, col + 1);
    }
    job->nextCtbAddrTs = (int32_t)to;
    // Rows below never wait on a finished (or failed) row.
    RuxaMultiExecReport(st->pMultiThreadCtx, job->jobIndex, W + 2);
    return RUXA_STATUS_NOERR;
}

} // namespace

int appiSliceInit_H265Dec(RuxaH265SliceHeader *hdr, RuxaH265DecState *st)
{
    st->sliceIndex++;
    if (hdr->slice_type == 2) {
        st->curPic->curRefLists = nullptr;
        return RUXA_STATUS_NOERR;
    }
    return appiSliceReferenceList_H265Dec(hdr, st);
}

int appiDecodeSliceSegment_H265Dec(RuxaH265SliceHeader *hdr, RuxaH265Bitstream *, RuxaH265DecState *st)
{
    StandInRange r = segmentRange(st, hdr);
    recordCtbs(st, hdr, r.startTs, r.endTs);
    st->ctbsDecoded += r.endTs - r.startTs;
    return RUXA_STATUS_NOERR;
}

int appiDecodeSliceSegment_MT_H265Dec(RuxaH265SliceHeader *hdr, RuxaH265Bitstream *pos, RuxaH265DecState *st)
{
    const RuxaH265SPS *sps = st->activeSps;
    const RuxaH265PPS *pps = st->activePps;
    const int jobs = (int)hdr->num_entry_point_offsets + 1;
    int s = appiAllocThreadEntry_H265Dec(st, jobs);
    if (s != RUXA_STATUS_NOERR)
        return s;
    st->sliceDataPos = pos;
    StandInRange r = segmentRange(st, hdr);
    const uint32_t W = sps->picWidthInCtbsY;
    const bool wpp = pps->entropy_coding_sync_enabled_flag;
    const uint32_t firstTile = pps->tileId[r.startTs];
    const uint32_t firstRow = hdr->slice_segment_address / W;
    RuxaH265SliceJob *rec = static_cast<RuxaH265SliceJob *>(st->jobArgs[0]);
    uint32_t prev = r.startTs;
    for (int k = 0; k < jobs; k++) {
        uint32_t next;
        if (k + 1 == jobs)
            next = r.endTs;
        else if (wpp)
            next = (firstRow + k + 1) * W;
        else {
            uint32_t t = firstTile + k + 1;
            next = t < pps->numTileColumns * pps->numTileRows ? pps->ctbAddrRsToTs[pps->tileFirstCtbAddrRs[t]]
                                                               : r.endTs;
        }
        if (next > r.endTs)
            next = r.endTs;
        if (next < prev)
            next = prev;
        rec[k] = RuxaH265SliceJob{st, k, wpp ? (int32_t)(firstRow + k) : (int32_t)(firstTile + k),
                                  {(int32_t)prev, (int32_t)next}, 0, -1};
        st->jobArgs[k] = &rec[k];
        st->jobFuncs[k] = standInEntry;
        prev = next;
    }
    if (RuxaMultiExecute2(st->pMultiThreadCtx, st->jobFuncs, st->jobArgs, 0, st->jobWork, jobs) != 0) {
        SRN_ERROR0(st);
        return RUXA_STATUS_STATE_ERR;
    }
    for (int k = 0; k < jobs; k++)
        st->ctbsDecoded += (uint32_t)(rec[k].ctbCount > 0 ? rec[k].ctbCount : 0);
    return RUXA_STATUS_NOERR;
}

int appiCalcTileBoundaryBS_H265Dec(RuxaH265DecState *) { return RUXA_STATUS_NOERR; }

int appiLoopFilters_H265Dec(RuxaH265DecState *) { return RUXA_STATUS_NOERR; }

int appiDspInit_H265Dec(RuxaH265DecState *st, int)
{
    // The kernels are installed by their own stages; empty until then.
    for (auto &slot : st->dsp.slot)
        slot = nullptr;
    return RUXA_STATUS_NOERR;
}
