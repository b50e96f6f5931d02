// Slice segment decoding: the CTB loop on the caller's thread, wavefront
// rows and tiles as thread-pool jobs, CTB neighbours and SAO syntax.
//
// P and B slices whose reference lists could not be built: a stand-in takes
// each such segment's CTBs as decoded (it runs from its address to the
// address of the next segment of the same picture found further in the
// caller's buffer, or to the end of the picture) and fills the per-CTB
// records; the picture keeps its samples there.
#include <atomic>

#include "coding_tree.h"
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
        pic->ctbRefLists[rs] = pic->curRefLists;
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


namespace {



// Byte range of the slice data in the unescaped unit.
struct SliceData {
    const uint8_t *base;
    uint32_t len;
};

SliceData sliceDataOf(const RuxaH265DecState *st, const RuxaH265Bitstream *pos)
{
    const uint8_t *p = pos->pCurrent + (pos->bitOffset ? 1 : 0);
    const uint8_t *end = st->heldNalEnd - (st->emuCount ? *st->emuCount : 0);
    SliceData d{p, 0};
    if (p && end && end > p)
        d.len = (uint32_t)(end - p);
    return d;
}

} // namespace

int appiCheckNeighbours_H265Dec(uint32_t rs, const RuxaH265SliceHeader *hdr, RuxaH265ThreadCtx *thr)
{
    RuxaH265DecState *st = thr->state;
    const RuxaH265SPS *sps = st->activeSps;
    const RuxaH265PPS *pps = st->activePps;
    const uint32_t W = sps->picWidthInCtbsY;
    const uint32_t x = rs % W, y = rs / W, ts = pps->ctbAddrRsToTs[rs];
    const int cl = sps->ctbLog2SizeY;
    uint32_t addr = hdr->SliceAddrRs;
    st->pfnMemcpy(st->ctbSaoInfo + 4 * rs, &addr, 4);
    const int32_t bottom = (int32_t)((y + 1) << cl);
    thr->nbBottomLimitY = bottom < sps->pic_height_in_luma_samples ? bottom : sps->pic_height_in_luma_samples;
    thr->ctbAddrRs = rs;
    thr->ctbAddrTs = ts;
    thr->sliceAddrRs = hdr->SliceAddrRs;
    if (pps->entropy_coding_sync_enabled_flag && x == 0)
        thr->firstQgFlag = 1;
    const bool tiles = pps->tiles_enabled_flag;
    if (tiles && (ts == 0 || pps->tileId[ts] != pps->tileId[ts - 1])) {
        thr->firstQgFlag = 1;
        const int32_t right = (int32_t)((x + pps->colWidth[pps->ctbColToTileCol[x]]) << cl);
        thr->nbRightLimitX = right < sps->pic_width_in_luma_samples ? right : sps->pic_width_in_luma_samples;
    } else if (!tiles) {
        thr->nbRightLimitX = sps->pic_width_in_luma_samples;
    }
    auto sameTile = [&](uint32_t n) { return !tiles || pps->tileId[pps->ctbAddrRsToTs[n]] == pps->tileId[ts]; };
    // A slice is contiguous in tile scan: a CTB decoded before this one is
    // in its slice when it follows the slice's first CTB in tile scan (in
    // raster order only without tiles).
    const uint32_t sliceTs = pps->ctbAddrRsToTs[hdr->SliceAddrRs];
    auto inSlice = [&](uint32_t n) {
        const uint32_t t = pps->ctbAddrRsToTs[n];
        return t >= sliceTs && t < ts;
    };
    // Available for prediction: in the slice and tile, and decoded (a CTB
    // of a failed segment's rest belongs to no slice).
    auto decoded = [&](uint32_t n) {
        uint32_t s;
        st->pfnMemcpy(&s, st->ctbSaoInfo + 4 * n, 4);
        return s == addr;
    };
    const bool leftSlice = x > 0 && inSlice(rs - 1), upSlice = y > 0 && inSlice(rs - W);
    thr->ctbAvailLeft = leftSlice && sameTile(rs - 1) && decoded(rs - 1);
    thr->ctbAvailUp = upSlice && sameTile(rs - W) && decoded(rs - W);
    thr->ctbAvailUpLeft = x > 0 && y > 0 && inSlice(rs - W - 1) && sameTile(rs - W - 1) && decoded(rs - W - 1);
    thr->ctbAvailUpRight =
        y > 0 && x + 1 < W && inSlice(rs - W + 1) && sameTile(rs - W + 1) && decoded(rs - W + 1);
    thr->ctbLeftEdgeFlags = (uint8_t)((leftSlice ? 0 : 1) + (tiles && !(x > 0 && sameTile(rs - 1)) ? 2 : 0));
    thr->ctbTopEdgeFlags = (uint8_t)((upSlice ? 0 : 1) + (tiles && !(y > 0 && sameTile(rs - W)) ? 2 : 0));
    return 0;
}

void appiDecodeSaoParams_H265Dec(int rx, int ry, RuxaH265ThreadCtx *thr)
{
    RuxaH265DecState *st = thr->state;
    const RuxaH265SliceHeader *hdr = st->curSliceHeader;
    const uint32_t W = st->activeSps->picWidthInCtbsY;
    RuxaH265SaoParam *all = reinterpret_cast<RuxaH265SaoParam *>(st->saoParams);
    RuxaH265SaoParam *r = &all[(uint32_t)ry * W + (uint32_t)rx];
    RuxaH265CabacEngine *e = &thr->cabac;
    if (!hdr->slice_sao_luma_flag && !hdr->slice_sao_chroma_flag[0]) {
        r->SaoTypeIdx[0] = r->SaoTypeIdx[1] = r->SaoTypeIdx[2] = 0;
        return;
    }
    if (rx > 0 && thr->ctbAvailLeft && srnDecodeBin(e, kCtxSaoMerge)) {
        st->pfnMemcpy(r, r - 1, sizeof(*r));
        return;
    }
    if (ry > 0 && thr->ctbAvailUp && srnDecodeBin(e, kCtxSaoMerge)) {
        st->pfnMemcpy(r, r - W, sizeof(*r));
        return;
    }
    const int cMax = (1 << ((st->activeSps->bitDepthY < 10 ? st->activeSps->bitDepthY : 10) - 5)) - 1;
    for (int c = 0; c < 3; c++) {
        const bool on = c == 0 ? hdr->slice_sao_luma_flag : hdr->slice_sao_chroma_flag[0];
        if (!on) {
            r->SaoTypeIdx[c] = 0;
            continue;
        }
        if (c < 2) {
            int type = 0;
            if (srnDecodeBin(e, kCtxSaoType))
                type = srnDecodeBypass(e) ? 2 : 1;
            r->SaoTypeIdx[c] = (uint8_t)type;
        } else {
            r->SaoTypeIdx[2] = r->SaoTypeIdx[1];
            r->sao_eo_class[2] = r->sao_eo_class[1];
        }
        if (!r->SaoTypeIdx[c])
            continue;
        int abs[4];
        for (int i = 0; i < 4; i++) {
            int v = 0;
            while (v < cMax && srnDecodeBypass(e))
                v++;
            abs[i] = v;
        }
        r->SaoOffsetVal[c][0] = 0;
        if (r->SaoTypeIdx[c] == 1) {
            for (int i = 0; i < 4; i++)
                if (abs[i] && srnDecodeBypass(e))
                    abs[i] = -abs[i];
            r->sao_band_position[c] = (int32_t)srnDecodeBypassBits(e, 5);
            for (int i = 0; i < 4; i++)
                r->SaoOffsetVal[c][i + 1] = abs[i];
        } else {
            if (c < 2)
                r->sao_eo_class[c] = (int32_t)srnDecodeBypassBits(e, 2);
            r->SaoOffsetVal[c][1] = abs[0];
            r->SaoOffsetVal[c][2] = abs[1];
            r->SaoOffsetVal[c][3] = -abs[2];
            r->SaoOffsetVal[c][4] = -abs[3];
        }
    }
}

// One store per CTB row: the row below starts from it, and rows decoded on
// other threads beyond a failure never change what a later segment finds.
void appiCABAC_SaveState_H265Dec(RuxaH265ThreadCtx *thr)
{
    RuxaH265DecState *st = thr->state;
    const uint32_t row = thr->ctbAddrRs / st->activeSps->picWidthInCtbsY;
    st->pfnMemcpy(st->wppCtxStore + (size_t)row * kWppCtxBytes, thr->cabac.ctxState, kCtxCount);
    st->wppRowStored[row] = 1;
    st->wppCtxValid = 1;
}

void appiCABAC_LoadState_H265Dec(RuxaH265ThreadCtx *thr)
{
    RuxaH265DecState *st = thr->state;
    const uint32_t row = thr->ctbAddrRs / st->activeSps->picWidthInCtbsY;
    if (row > 0)
        st->pfnMemcpy(thr->cabac.ctxState, st->wppCtxStore + (size_t)(row - 1) * kWppCtxBytes, kCtxCount);
}

void srnForgetCtbs(RuxaH265DecState *st, const RuxaH265SliceHeader *hdr, uint32_t fromTs, uint32_t toTs)
{
    const RuxaH265SPS *sps = st->activeSps;
    const RuxaH265PPS *pps = st->activePps;
    const uint32_t W = sps->picWidthInCtbsY, total = sps->picSizeInCtbsY;
    const int cl = sps->ctbLog2SizeY, w = sps->pic_width_in_luma_samples, h = sps->pic_height_in_luma_samples;
    const uint32_t none = 0xffffffffu;
    RuxaH265SaoParam *sao = reinterpret_cast<RuxaH265SaoParam *>(st->saoParams);
    if (toTs > total)
        toTs = total;
    for (uint32_t ts = fromTs; ts < toTs; ts++) {
        const uint32_t rs = pps->ctbAddrTsToRs[ts], cx = rs % W, cy = rs / W;
        st->pfnMemcpy(st->ctbSaoInfo + 4 * rs, &none, 4);
        sao[rs].SaoTypeIdx[0] = sao[rs].SaoTypeIdx[1] = sao[rs].SaoTypeIdx[2] = 0;
        st->ctbSliceFlags[rs] = 0;
        st->curPic->ctbRefLists[rs] = nullptr;
        const int x0 = (int)cx << cl, y0 = (int)cy << cl;
        const int x1 = x0 + (1 << cl) < w ? x0 + (1 << cl) : w, y1 = y0 + (1 << cl) < h ? y0 + (1 << cl) : h;
        const int mcb = 1 << sps->minCbLog2SizeY, mpu = 1 << sps->minPuLog2Size, mtb = 1 << sps->minTbLog2SizeY;
        for (int y = y0; y < y1; y += mcb)
            for (int x = x0; x < x1; x += mcb) {
                const uint32_t i = (uint32_t)(y >> sps->minCbLog2SizeY) * sps->picWidthInMinCbsY +
                                   (uint32_t)(x >> sps->minCbLog2SizeY);
                st->qpYMap[i] = (uint8_t)hdr->SliceQpY;
                st->noFilterMap[i] = 0;
            }
        for (int y = y0; y < y1; y += mpu)
            for (int x = x0; x < x1; x += mpu)
                st->curMvFieldGrid[(uint32_t)(y >> sps->minPuLog2Size) * sps->picWidthInMinPus +
                                   (uint32_t)(x >> sps->minPuLog2Size)] = const_cast<RuxaH265MvField *>(&zeroMvField);
        for (int y = y0; y < y1; y += mtb)
            for (int x = x0; x < x1; x += mtb)
                st->minTbFlags[(uint32_t)(y >> sps->minTbLog2SizeY) * sps->picWidthInMinTbs +
                               (uint32_t)(x >> sps->minTbLog2SizeY)] = 0;
        // Edges whose q side lies here (the left and top edges of its blocks).
        const uint32_t e8 = (uint32_t)(w / 8);
        for (int y = y0 & ~7; y < y1; y += 8)
            for (int x = x0; x < x1; x += 4)
                if (y > 0 && y >= y0)
                    st->bsHorizontal[((uint32_t)x + e8 * (uint32_t)y) / 4] = 0;
        for (int y = y0; y < y1; y += 4)
            for (int x = x0; x < x1; x += 8)
                if (x > 0)
                    st->bsVertical[e8 * (uint32_t)(y / 4) + (uint32_t)(x / 8)] = 0;
        if (pps->tiles_enabled_flag) {
            if (cy > 0 && pps->tileId[pps->ctbAddrRsToTs[rs - W]] != pps->tileId[ts] && pps->tileRowEdgeMarks) {
                const uint64_t i = (uint64_t)(pps->tileId[ts] / pps->numTileColumns - 1) * W + cx;
                if (i * sizeof(uint32_t) < pps->tileRowEdgeBytes)
                    pps->tileRowEdgeMarks[i] = 0;
            }
            if (cx > 0 && pps->tileId[pps->ctbAddrRsToTs[rs - 1]] != pps->tileId[ts] && pps->tileColEdgeMarks) {
                const uint64_t i = (uint64_t)(pps->ctbColToTileCol[cx] - 1) * sps->picHeightInCtbsY + cy;
                if (i * sizeof(uint32_t) < pps->tileColEdgeBytes)
                    pps->tileColEdgeMarks[i] = 0;
            }
        }
    }
}

void srnClearMvGridRows(RuxaH265DecState *st, uint32_t firstRow, uint32_t endRow)
{
    const RuxaH265SPS *sps = st->activeSps;
    const int shift = sps->ctbLog2SizeY - sps->minPuLog2Size;
    const uint32_t h = sps->picHeightInMinPus;
    uint32_t y0 = firstRow << shift, y1 = endRow << shift;
    if (y1 > h)
        y1 = h;
    RuxaH265MvField **grid = st->curMvFieldGrid;
    for (uint32_t i = y0 * sps->picWidthInMinPus, end = y1 * sps->picWidthInMinPus; i < end; i++)
        grid[i] = const_cast<RuxaH265MvField *>(&zeroMvField);
}

void srnClearMvGridPending(RuxaH265DecState *st)
{
    if (!st->mvGridPending)
        return;
    st->mvGridPending = 0;
    if (st->activeSps && st->curMvFieldGrid)
        srnClearMvGridRows(st, 0, st->activeSps->picHeightInCtbsY);
}

void srnFillLostCtbs(RuxaH265DecState *st)
{
    const RuxaH265SPS *sps = st->activeSps;
    RuxaH265PicBuf *pic = st->curPic;
    if (!sps || !pic)
        return;
    srnClearMvGridPending(st);
    const uint32_t W = sps->picWidthInCtbsY;
    const int cl = sps->ctbLog2SizeY, w = sps->pic_width_in_luma_samples, h = sps->pic_height_in_luma_samples;
    for (uint32_t rs = 0; rs < sps->picSizeInCtbsY; rs++) {
        uint32_t slice;
        st->pfnMemcpy(&slice, st->ctbSaoInfo + 4 * rs, 4);
        if (slice != 0xffffffffu)
            continue;
        // No SAO of the picture before it, and its edges count as blocked.
        RuxaH265SaoParam &sao = reinterpret_cast<RuxaH265SaoParam *>(st->saoParams)[rs];
        sao.SaoTypeIdx[0] = sao.SaoTypeIdx[1] = sao.SaoTypeIdx[2] = 0;
        st->ctbSliceFlags[rs] = 0;
        const int x0 = (int)(rs % W) << cl, y0 = (int)(rs / W) << cl;
        const int cw = (x0 + (1 << cl) < w ? 1 << cl : w - x0), ch = (y0 + (1 << cl) < h ? 1 << cl : h - y0);
        for (int c = 0; c < 3; c++) {
            const int s = c ? 1 : 0;
            uint8_t *p = pic->planes[c] + (ptrdiff_t)(y0 >> s) * pic->strides[c] + (x0 >> s);
            for (int y = 0; y < (ch >> s); y++)
                st->pfnMemset(p + (ptrdiff_t)y * pic->strides[c], 128, (uint32_t)(cw >> s));
        }
    }
}

namespace {

void initContexts(RuxaH265ThreadCtx *thr, const RuxaH265SliceHeader *hdr)
{
    srnCabacInitContexts(&thr->cabac, (int)hdr->slice_type, hdr->cabac_init_flag, hdr->SliceQpY);
}

// Context choice at the start of an entropy-coded run (H.265 9.3.1):
// thr's CTB fields are those of the CTB at ts (appiCheckNeighbours).
void startRun(RuxaH265ThreadCtx *thr, const RuxaH265SliceHeader *hdr, uint32_t ts, bool segmentStart)
{
    RuxaH265DecState *st = thr->state;
    const RuxaH265SPS *sps = st->activeSps;
    const RuxaH265PPS *pps = st->activePps;
    const uint32_t W = sps->picWidthInCtbsY;
    const uint32_t rs = pps->ctbAddrTsToRs[ts];
    const bool tileStart = pps->tiles_enabled_flag && (ts == 0 || pps->tileId[ts] != pps->tileId[ts - 1]);
    if (segmentStart && !hdr->dependent_slice_segment_flag) {
        initContexts(thr, hdr);
        return;
    }
    if (tileStart) {
        initContexts(thr, hdr);
        return;
    }
    if (pps->entropy_coding_sync_enabled_flag && rs % W == 0) {
        const int cl = sps->ctbLog2SizeY;
        const int x0 = (int)(rs % W) << cl, y0 = (int)(rs / W) << cl;
        // Nothing stored yet in this picture (the row above was lost or
        // failed before its second CTB): fresh contexts.
        if (st->wppCtxValid && rs >= W && st->wppRowStored[rs / W - 1] &&
            srnAvailableZs(st, thr, x0, y0, x0 + (1 << cl), y0 - (1 << cl)))
            appiCABAC_LoadState_H265Dec(thr);
        else
            initContexts(thr, hdr);
        return;
    }
    if (segmentStart && st->dsCtxValid) {
        st->pfnMemcpy(thr->cabac.ctxState, st->dsCtxStore, kCtxCount);
        return;
    }
    initContexts(thr, hdr);
}

// Records, neighbours, SAO and coding tree of one CTB.
int decodeCtb(RuxaH265ThreadCtx *thr, const RuxaH265SliceHeader *hdr, uint32_t ts)
{
    RuxaH265DecState *st = thr->state;
    const RuxaH265SPS *sps = st->activeSps;
    const RuxaH265PPS *pps = st->activePps;
    const uint32_t W = sps->picWidthInCtbsY;
    const uint32_t rs = pps->ctbAddrTsToRs[ts];
    const int cl = sps->ctbLog2SizeY;
    st->curPic->ctbRefLists[rs] = st->curPic->curRefLists;
    int32_t *dbk = reinterpret_cast<int32_t *>(st->ctbDbkParams);
    dbk[2 * rs] = hdr->sliceBetaOffset;
    dbk[2 * rs + 1] = hdr->sliceTcOffset;
    st->ctbSliceFlags[rs] = hdr->slice_loop_filter_across_slices_enabled_flag;
    appiDecodeSaoParams_H265Dec((int)(rs % W), (int)(rs / W), thr);
    return appiDecodeCodingTree_H265Dec((int)(rs % W) << cl, (int)(rs / W) << cl, cl, 0, hdr, thr);
}

void tileMarks(RuxaH265ThreadCtx *thr, const RuxaH265SliceHeader *hdr, uint32_t ts)
{
    RuxaH265DecState *st = thr->state;
    const RuxaH265SPS *sps = st->activeSps;
    const RuxaH265PPS *pps = st->activePps;
    if (!pps->tiles_enabled_flag || !pps->loop_filter_across_tiles_enabled_flag ||
        hdr->slice_deblocking_filter_disabled_flag)
        return;
    const uint32_t W = sps->picWidthInCtbsY;
    const uint32_t rs = pps->ctbAddrTsToRs[ts], x = rs % W, y = rs / W;
    auto ok = [&](uint8_t f) { return (f & 2) && (hdr->slice_loop_filter_across_slices_enabled_flag || !(f & 1)); };
    if (y > 0 && ok(thr->ctbTopEdgeFlags) && pps->tileRowEdgeMarks) {
        uint64_t i = (uint64_t)(pps->tileId[ts] / pps->numTileColumns - 1) * W + x;
        if (i * sizeof(uint32_t) < pps->tileRowEdgeBytes)
            pps->tileRowEdgeMarks[i] = 1;
    }
    if (x > 0 && ok(thr->ctbLeftEdgeFlags) && pps->tileColEdgeMarks) {
        uint64_t i = (uint64_t)(pps->ctbColToTileCol[x] - 1) * sps->picHeightInCtbsY + y;
        if (i * sizeof(uint32_t) < pps->tileColEdgeBytes)
            pps->tileColEdgeMarks[i] = 1;
    }
}

void saveDs(RuxaH265ThreadCtx *thr)
{
    RuxaH265DecState *st = thr->state;
    if (st->activePps->dependent_slice_segments_enabled_flag) {
        st->pfnMemcpy(st->dsCtxStore, thr->cabac.ctxState, kCtxCount);
        st->dsCtxValid = 1;
    }
}

// Tile-scan address after the segment's last substream (its entry points
// bound it): a segment that fails or ends early forgets what lies between.
uint32_t substreamEnd(const RuxaH265DecState *st, const RuxaH265SliceHeader *hdr, uint32_t afterTs)
{
    const RuxaH265SPS *sps = st->activeSps;
    const RuxaH265PPS *pps = st->activePps;
    const uint32_t total = sps->picSizeInCtbsY, W = sps->picWidthInCtbsY;
    const uint32_t n = hdr->num_entry_point_offsets;
    if (!n)
        return afterTs;
    uint64_t end = total;
    if (pps->entropy_coding_sync_enabled_flag) {
        end = ((uint64_t)hdr->slice_segment_address / W + n + 1) * W;
    } else if (pps->tiles_enabled_flag) {
        const uint32_t t = pps->tileId[pps->ctbAddrRsToTs[hdr->slice_segment_address]] + n + 1;
        if (t < pps->numTileColumns * pps->numTileRows)
            end = pps->ctbAddrRsToTs[pps->tileFirstCtbAddrRs[t]];
    }
    if (end > total)
        end = total;
    return end < afterTs ? afterTs : (uint32_t)end;
}

// A segment stops at tile-scan address stopTs (a CTB that failed, or the
// one after an early end): one thread decodes nothing after it, and a
// following dependent segment starts afresh.
void segmentStopped(RuxaH265DecState *st, const RuxaH265SliceHeader *hdr, uint32_t stopTs, uint32_t touchedEnd)
{
    srnForgetCtbs(st, hdr, stopTs, touchedEnd);
    st->dsCtxValid = 0;
    RuxaH265ThreadCtx *t0 = st->threadCtx[0];
    t0->QpY = hdr->SliceQpY;
    t0->firstQgFlag = 1;
}

bool substreams(RuxaH265SliceHeader *hdr, RuxaH265Bitstream *pos, RuxaH265DecState *st);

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

namespace {

// At a picture's first segment: no CTB belongs to any slice yet, so a CTB
// of a lost segment never passes for a neighbour with the records of an
// earlier picture.
void pictureStart(const RuxaH265SliceHeader *hdr, RuxaH265DecState *st)
{
    if (!hdr->first_slice_segment_in_pic_flag)
        return;
    st->pfnMemset(st->ctbSaoInfo, 0xff, 4 * st->activeSps->picSizeInCtbsY);
    st->pfnMemset(st->wppRowStored, 0, st->activeSps->picHeightInCtbsY);
    st->wppCtxValid = 0;
}

} // namespace

int appiDecodeSliceSegment_H265Dec(RuxaH265SliceHeader *hdr, RuxaH265Bitstream *pos, RuxaH265DecState *st)
{
    pictureStart(hdr, st);
    srnClearMvGridPending(st);
    if (hdr->slice_type != 2 && !st->curPic->curRefLists) {
        StandInRange r = segmentRange(st, hdr);
        recordCtbs(st, hdr, r.startTs, r.endTs);
        st->ctbsDecoded += r.endTs - r.startTs;
        return RUXA_STATUS_NOERR;
    }
    const RuxaH265SPS *sps = st->activeSps;
    const RuxaH265PPS *pps = st->activePps;
    const uint32_t W = sps->picWidthInCtbsY, total = sps->picSizeInCtbsY;
    RuxaH265ThreadCtx *thr = st->threadCtx[0];
    st->pfnMemcpy(&thr->sliceData, pos, sizeof(*pos));
    const SliceData data = sliceDataOf(st, pos);
    uint32_t ts = pps->ctbAddrRsToTs[hdr->slice_segment_address];
    if (!hdr->dependent_slice_segment_flag)
        st->dsCtxValid = 0;
    // With entry points every substream starts where they say and is read
    // within its own bytes, as the threaded path reads it.
    const uint32_t subsets = hdr->num_entry_point_offsets;
    if (subsets && !substreams(hdr, pos, st)) {
        SRN_ERROR(st, "Entry points beyond the slice data.");
        return RUXA_STATUS_STREAM_ERR;
    }
    uint32_t sub = 0;
    appiCheckNeighbours_H265Dec(pps->ctbAddrTsToRs[ts], hdr, thr);
    if (subsets)
        srnCabacStart(&thr->cabac, data.base + hdr->substreamStart[0], 0, hdr->substreamSize[0]);
    else
        srnCabacStart(&thr->cabac, data.base, 0, data.len);
    startRun(thr, hdr, ts, true);
    while (ts < total) {
        const uint32_t rs = pps->ctbAddrTsToRs[ts];
        appiCheckNeighbours_H265Dec(rs, hdr, thr);
        tileMarks(thr, hdr, ts);
        int s = decodeCtb(thr, hdr, ts);
        if (s != RUXA_STATUS_NOERR) {
            segmentStopped(st, hdr, ts, substreamEnd(st, hdr, ts + 1));
            return s;
        }
        const int end = srnDecodeTerminate(&thr->cabac);
        if (pps->entropy_coding_sync_enabled_flag && rs % W == 1)
            appiCABAC_SaveState_H265Dec(thr);
        st->ctbsDecoded++;
        if (end && sub < subsets) {
            // The end before the last substream the entry points name.
            SRN_ERROR(st, "Slice segment ends before its last substream.");
            segmentStopped(st, hdr, ts + 1, substreamEnd(st, hdr, ts + 1));
            return RUXA_STATUS_STREAM_ERR;
        }
        if (end) {
            saveDs(thr);
            return RUXA_STATUS_NOERR;
        }
        ts++;
        if (ts >= total)
            break;
        const bool tileStart = pps->tiles_enabled_flag && pps->tileId[ts] != pps->tileId[ts - 1];
        const bool rowStart = pps->entropy_coding_sync_enabled_flag && pps->ctbAddrTsToRs[ts] % W == 0;
        if (tileStart || rowStart) {
            if (srnDecodeTerminate(&thr->cabac) != 1) {
                SRN_ERROR(st, "end_of_sub_stream_one_bit is not 1!");
                srnCabacSpend(&thr->cabac);
            }
            if (subsets) {
                if (++sub > subsets)
                    return RUXA_STATUS_NOERR;  // the last substream ends the segment
                appiCheckNeighbours_H265Dec(pps->ctbAddrTsToRs[ts], hdr, thr);
                srnCabacStart(&thr->cabac, data.base + hdr->substreamStart[sub], 0, hdr->substreamSize[sub]);
            } else {
                const uint32_t next = srnCabacContinuation(&thr->cabac);
                if (next >= data.len) {
                    SRN_ERROR(st, "Substream beyond the slice data.");
                    return RUXA_STATUS_STREAM_ERR;
                }
                appiCheckNeighbours_H265Dec(pps->ctbAddrTsToRs[ts], hdr, thr);
                srnCabacStart(&thr->cabac, data.base, next, data.len);
            }
            startRun(thr, hdr, ts, false);
        }
    }
    return RUXA_STATUS_NOERR;
}

namespace {

// Run order of a picture whose wavefront jobs filter behind themselves
// (filter mode 7): row r's decoding and row unit u (deblocking of row u
// with SAO of row u - 1) are jobs of their own, unit u right after the
// decoding of row u + d (d twice the threads), so that a thread that
// finishes a row mostly goes on with a row below, which the rest of the
// picture waits on, rather than with filtering, which nothing waits on
// before the picture's end; the SAO of the last row S comes last:
//   D0 .. D(d - 1), D(d) F0, D(d + 1) F1, .. D(H - 1) F(H - 1 - d), F(H - d) .. F(H - 1), S.
// Every job waits only on jobs before it: D(r) on D(r - 1), F(u) on D(u),
// D(u + 1) and F(u - 1) (the last unit on D(u - 1), D(u) and F(u - 1)),
// S on D(H - 1) and F(H - 1). Row
// jobs about to wait also filter columns of units that are ready.
int decodeJobOf(const RuxaH265DecState *st, int r)
{
    if (!st->lfFused)
        return r;
    const int d = (int)st->lfFusedLead;
    return r < d ? r : 2 * r - d;
}

int unitJobOf(const RuxaH265DecState *st, int u)
{
    const int d = (int)st->lfFusedLead, H = (int)st->activeSps->picHeightInCtbsY;
    return u + d <= H - 1 ? 2 * u + d + 1 : H + u;
}

// A job's result in the words stand-in jobs use for their range:
// unused[0] the tile-scan address it failed at, unused[1] 0 (its substream
// ended), 1 (end_of_slice_segment_flag) or the failure's status.
inline std::atomic_ref<int32_t> shared(int32_t *words, int i)
{
    return std::atomic_ref<int32_t>(words[i]);
}

// Row r's decoding progress as its job reports it, for the units' owners.
void rowProgress(RuxaH265DecState *st, int r, int value)
{
    if (st->lfFused)
        shared(st->lfRowCol, r).store(value, std::memory_order_release);
}

void failJob(RuxaH265SliceJob *job, int W, int32_t ts, int status)
{
    job->unused[0] = ts;
    job->unused[1] = status;
    job->nextCtbAddrTs = ts;
    rowProgress(job->pState, job->jobIndex, W + 2);
    RuxaMultiExecReport(job->pState->pMultiThreadCtx, decodeJobOf(job->pState, job->jobIndex), W + 2);
}

// Columns of unit u from its count on, while the unit above and the
// decoding of the row below are far enough ahead (the caller owns unit u);
// stop() ends it early, between columns. Returns true once the unit's end
// is done too.
template <typename Stop>
bool filterUnitColumns(RuxaH265DecState *st, int u, Stop stop)
{
    const int W = (int)st->activeSps->picWidthInCtbsY, H = (int)st->activeSps->picHeightInCtbsY;
    const bool dbk = st->lfFusedDbk, sao = st->lfFusedSao;
    auto col = shared(st->lfUnitCol, u);
    int c = col.load(std::memory_order_relaxed);
    for (; c < W; c++) {
        if (u > 0 && shared(st->lfUnitCol, u - 1).load(std::memory_order_acquire) < (c + 2 < W ? c + 2 : W))
            return false;
        if (u + 1 < H && shared(st->lfRowCol, u + 1).load(std::memory_order_acquire) < c + 2)
            return false;
        srnFilterUnitCtb(st, u, c, dbk, sao);
        col.store(c + 1, std::memory_order_release);
        RuxaMultiExecReport(st->pMultiThreadCtx, unitJobOf(st, u), c + 1);
        if (c + 1 < W && stop())
            return false;
    }
    if (c == W) {
        srnFilterUnitEnd(st, u, sao);
        col.store(W + 1, std::memory_order_release);
    }
    return true;
}

// Row job r is about to wait for row r - 1 to reach value: meanwhile it
// filters columns of row units whose row is decoded whole and that no one
// else holds, until row r - 1 gets there. The last unit is left to its
// own job.
void filterWhileWaiting(RuxaH265DecState *st, int r, int value)
{
    const int W = (int)st->activeSps->picWidthInCtbsY;
    auto above = shared(st->lfRowCol, r - 1);
    auto arrived = [&] { return above.load(std::memory_order_acquire) >= value; };
    if (arrived())
        return;
    for (int u = 0; u + 1 < r; u++) {
        if (shared(st->lfUnitCol, u).load(std::memory_order_acquire) > W)
            continue;
        if (shared(st->lfRowCol, u).load(std::memory_order_acquire) != W + 2 || !st->wppRowClean[u])
            return;
        auto busy = shared(st->lfUnitBusy, u);
        int32_t expect = 0;
        if (!busy.compare_exchange_strong(expect, 1, std::memory_order_acquire, std::memory_order_relaxed))
            continue;
        filterUnitColumns(st, u, arrived);
        busy.store(0, std::memory_order_release);
        busy.notify_all();
        if (arrived())
            return;
    }
}

// Row unit u of a picture whose wavefront jobs filter behind themselves.
// Progress: k after filtering column k - 1, W + 2 at its end.
//
// The unit runs once row u is decoded, and only when rows 0..u decoded
// whole: a segment that fails somewhere forgets everything after it, so
// nothing filtered may lie there (the unit reads and writes rows u - 1
// and u only). Before column c it waits for unit u - 1 to be filtered up
// to column c + 1 and for row u + 1 to be decoded up to column c + 1 (or
// to have ended), so that the intra prediction of row u + 1 has read row
// u unfiltered there.
//
// The last unit of a picture more than one row high follows the decoding
// of its own row instead, once rows 0..u - 1 are whole, and stops where
// that row turns out not to be whole; the loop-filter driver goes on from
// that column.
int jobFilterLastUnit(RuxaH265DecState *st, int u)
{
    const int W = (int)st->activeSps->picWidthInCtbsY, self = unitJobOf(st, u);
    RuxaMultiExecWait(st->pMultiThreadCtx, decodeJobOf(st, u - 1), W + 1, 3, -1);
    if (st->wppRowClean[u - 1]) {
        const bool dbk = st->lfFusedDbk, sao = st->lfFusedSao;
        const int above = unitJobOf(st, u - 1);
        auto row = shared(st->lfRowCol, u);
        auto col = shared(st->lfUnitCol, u);
        int c = 0;
        for (; c < W; c++) {
            RuxaMultiExecWait(st->pMultiThreadCtx, above, c + 2 < W ? c + 2 : W, 3, -1);
            RuxaMultiExecWait(st->pMultiThreadCtx, decodeJobOf(st, u), c + 2, 3, -1);
            if (row.load(std::memory_order_acquire) == W + 2 && !st->wppRowClean[u])
                break;
            srnFilterUnitCtb(st, u, c, dbk, sao);
            col.store(c + 1, std::memory_order_release);
            RuxaMultiExecReport(st->pMultiThreadCtx, self, c + 1);
        }
        if (c == W) {
            srnFilterUnitEnd(st, u, sao);
            col.store(W + 1, std::memory_order_release);
        }
    }
    RuxaMultiExecReport(st->pMultiThreadCtx, self, W + 2);
    return RUXA_STATUS_NOERR;
}

int jobFilterUnit(void *arg, int)
{
    RuxaH265SliceJob *job = static_cast<RuxaH265SliceJob *>(arg);
    RuxaH265DecState *st = job->pState;
    const int W = (int)st->activeSps->picWidthInCtbsY, H = (int)st->activeSps->picHeightInCtbsY;
    const int u = job->jobIndex, self = unitJobOf(st, u);
    if (u == H - 1 && H > 1)
        return jobFilterLastUnit(st, u);
    RuxaMultiExecWait(st->pMultiThreadCtx, decodeJobOf(st, u), W + 1, 3, -1);
    if (st->wppRowClean[u]) {
        // Row jobs may hold the unit for a few columns; the job takes it
        // for good and goes on from where they left it.
        auto busy = shared(st->lfUnitBusy, u);
        for (int32_t expect = 0;
             !busy.compare_exchange_weak(expect, 1, std::memory_order_acquire, std::memory_order_relaxed);
             expect = 0)
            busy.wait(1, std::memory_order_relaxed);
        const int above = u > 0 ? unitJobOf(st, u - 1) : 0;
        for (;;) {
            const int c = shared(st->lfUnitCol, u).load(std::memory_order_relaxed);
            if (u > 0 && c < W)
                RuxaMultiExecWait(st->pMultiThreadCtx, above, c + 2 < W ? c + 2 : W, 3, -1);
            if (u + 1 < H && c < W)
                RuxaMultiExecWait(st->pMultiThreadCtx, decodeJobOf(st, u + 1), c + 2, 3, -1);
            if (filterUnitColumns(st, u, [] { return false; }))
                break;
        }
    }
    RuxaMultiExecReport(st->pMultiThreadCtx, self, W + 2);
    return RUXA_STATUS_NOERR;
}

// SAO of the last row, the run's last job: when every row is whole,
// column c once the last unit has deblocked up to column c + 1.
int jobLastRowSao(void *arg, int)
{
    RuxaH265DecState *st = static_cast<RuxaH265SliceJob *>(arg)->pState;
    const int W = (int)st->activeSps->picWidthInCtbsY, H = (int)st->activeSps->picHeightInCtbsY;
    const int unit = unitJobOf(st, H - 1);
    RuxaMultiExecWait(st->pMultiThreadCtx, decodeJobOf(st, H - 1), W + 1, 3, -1);
    if (!st->wppRowClean[H - 1])
        return RUXA_STATUS_NOERR;
    for (int c = 0; c < W; c++) {
        RuxaMultiExecWait(st->pMultiThreadCtx, unit, c + 2 < W ? c + 2 : W, 3, -1);
        srnFilterLastRowSao(st, c, st->lfFusedSao);
    }
    return RUXA_STATUS_NOERR;
}

// Thread context of a job, its substream engine started.
RuxaH265ThreadCtx *jobContext(RuxaH265SliceJob *job, int threadIndex)
{
    RuxaH265DecState *st = job->pState;
    if (threadIndex < 0 || threadIndex >= (int)st->threadNumber || threadIndex >= kMaxThreads)
        return nullptr;
    RuxaH265ThreadCtx *thr = st->threadCtx[threadIndex];
    const RuxaH265SliceHeader *hdr = st->curSliceHeader;
    const RuxaH265Bitstream *pos = st->sliceDataPos;
    const SliceData data = sliceDataOf(st, pos);
    const uint32_t j = (uint32_t)job->jobIndex;
    thr->sliceData.pBufStart = pos->pBufStart;
    thr->sliceData.bufLength = hdr->substreamSize[j];
    thr->sliceData.pCurrent = const_cast<uint8_t *>(data.base) + hdr->substreamStart[j];
    thr->sliceData.bitOffset = 0;
    srnCabacStart(&thr->cabac, data.base + hdr->substreamStart[j], 0, hdr->substreamSize[j]);
    return thr;
}

int jobWpp(void *arg, int threadIndex)
{
    RuxaH265SliceJob *job = static_cast<RuxaH265SliceJob *>(arg);
    RuxaH265DecState *st = job->pState;
    const RuxaH265SPS *sps = st->activeSps;
    const RuxaH265PPS *pps = st->activePps;
    const RuxaH265SliceHeader *hdr = st->curSliceHeader;
    const int W = (int)sps->picWidthInCtbsY;
    const int j = job->jobIndex;
    if (st->lfFused && st->mvGridPending)
        srnClearMvGridRows(st, (uint32_t)j, (uint32_t)j + 1);
    RuxaH265ThreadCtx *thr = jobContext(job, threadIndex);
    job->ctbCount = 0;
    job->unused[0] = -1;
    job->unused[1] = 0;
    if (!thr) {
        SRN_ERROR0(st);
        failJob(job, W, -1, RUXA_STATUS_ARG_ERR);
        return RUXA_STATUS_ARG_ERR;
    }
    const int self = decodeJobOf(st, j), above = j > 0 ? decodeJobOf(st, j - 1) : 0;
    const uint32_t row = (uint32_t)(job->firstUnit + j);
    uint32_t ts = j == 0 ? pps->ctbAddrRsToTs[hdr->slice_segment_address] : row * (uint32_t)W;
    if (j == 0) {
        // The segment's first job goes on from the caller's context
        // (dependent segments), whichever thread runs it.
        thr->QpY = st->mtFirstQpY;
        thr->firstQgFlag = st->mtFirstQgFlag;
    }
    if (j > 0) {
        if (st->lfFused)
            filterWhileWaiting(st, j, W < 2 ? W : 2);
        RuxaMultiExecWait(st->pMultiThreadCtx, above, W < 2 ? W : 2, 3, -1);
    }
    appiCheckNeighbours_H265Dec(pps->ctbAddrTsToRs[ts], hdr, thr);
    startRun(thr, hdr, ts, j == 0);
    int count = 0;
    const uint32_t total = sps->picSizeInCtbsY;
    while (ts < total) {
        const uint32_t rs = pps->ctbAddrTsToRs[ts];
        const int x = (int)(rs % (uint32_t)W);
        if (j > 0) {
            if (st->lfFused)
                filterWhileWaiting(st, j, x + 2);
            RuxaMultiExecWait(st->pMultiThreadCtx, above, x + 2, 3, -1);
        }
        appiCheckNeighbours_H265Dec(rs, hdr, thr);
        const int s = decodeCtb(thr, hdr, ts);
        if (s != RUXA_STATUS_NOERR) {
            job->ctbCount = count;
            failJob(job, W, (int32_t)ts, s);
            return s;
        }
        const int end = srnDecodeTerminate(&thr->cabac);
        if (x == 1)
            appiCABAC_SaveState_H265Dec(thr);
        rowProgress(st, j, x + 1);
        RuxaMultiExecReport(st->pMultiThreadCtx, self, x + 1);
        count++;
        ts++;
        if (end) {
            job->unused[1] = 1;
            if ((uint32_t)j == hdr->num_entry_point_offsets)
                saveDs(thr);  // only the last substream's end is the segment's
            break;
        }
        if (ts % (uint32_t)W == 0)
            break;
    }
    job->ctbCount = count;
    job->nextCtbAddrTs = (int32_t)ts;
    if (st->lfFused) {
        // Whole: up to its row's end, and an end of the segment only at the
        // picture's end; the row above is whole too (the wait before this
        // row's last CTB saw its end).
        const bool last = (uint32_t)j == hdr->num_entry_point_offsets;
        const bool whole = count > 0 && ts % (uint32_t)W == 0 && (job->unused[1] == 0 || (last && ts == total));
        st->wppRowClean[j] = whole && (j == 0 || st->wppRowClean[j - 1]) ? 1 : 0;
    }
    rowProgress(st, j, W + 2);
    RuxaMultiExecReport(st->pMultiThreadCtx, self, W + 2);
    return RUXA_STATUS_NOERR;
}

int jobTile(void *arg, int threadIndex)
{
    RuxaH265SliceJob *job = static_cast<RuxaH265SliceJob *>(arg);
    RuxaH265DecState *st = job->pState;
    const RuxaH265SPS *sps = st->activeSps;
    const RuxaH265PPS *pps = st->activePps;
    const RuxaH265SliceHeader *hdr = st->curSliceHeader;
    const int W = (int)sps->picWidthInCtbsY;
    const int j = job->jobIndex;
    RuxaH265ThreadCtx *thr = jobContext(job, threadIndex);
    job->ctbCount = 0;
    job->unused[0] = -1;
    job->unused[1] = 0;
    if (!thr) {
        SRN_ERROR0(st);
        failJob(job, W, -1, RUXA_STATUS_ARG_ERR);
        return RUXA_STATUS_ARG_ERR;
    }
    const uint32_t tile = (uint32_t)(job->firstUnit + j);
    uint32_t ts = j == 0 ? pps->ctbAddrRsToTs[hdr->slice_segment_address]
                         : pps->ctbAddrRsToTs[pps->tileFirstCtbAddrRs[tile]];
    if (j == 0) {
        // The segment's first job goes on from the caller's context
        // (dependent segments), whichever thread runs it.
        thr->QpY = st->mtFirstQpY;
        thr->firstQgFlag = st->mtFirstQgFlag;
    }
    appiCheckNeighbours_H265Dec(pps->ctbAddrTsToRs[ts], hdr, thr);
    startRun(thr, hdr, ts, j == 0);
    int count = 0;
    const uint32_t total = sps->picSizeInCtbsY;
    while (ts < total) {
        appiCheckNeighbours_H265Dec(pps->ctbAddrTsToRs[ts], hdr, thr);
        tileMarks(thr, hdr, ts);
        const int s = decodeCtb(thr, hdr, ts);
        if (s != RUXA_STATUS_NOERR) {
            job->ctbCount = count;
            failJob(job, W, (int32_t)ts, s);
            return s;
        }
        ts++;
        const int end = srnDecodeTerminate(&thr->cabac);
        count++;
        if (end) {
            job->unused[1] = 1;
            if ((uint32_t)j == hdr->num_entry_point_offsets)
                saveDs(thr);  // only the last substream's end is the segment's
            break;
        }
        if (ts < total && pps->tileId[ts] != pps->tileId[ts - 1])
            break;
    }
    job->ctbCount = count;
    job->nextCtbAddrTs = (int32_t)ts;
    return RUXA_STATUS_NOERR;
}

// Substream starts and sizes in the unescaped slice data (entry points
// count the emulation-prevention bytes); false when they do not fit.
bool substreams(RuxaH265SliceHeader *hdr, RuxaH265Bitstream *pos, RuxaH265DecState *st)
{
    const SliceData data = sliceDataOf(st, pos);
    const int32_t *emu = st->emuTable[0];
    const int32_t emuN = st->emuCount ? *st->emuCount : 0;
    const int64_t S = data.base - st->heldNalStart;
    int32_t i = 0;
    while (i < emuN && emu[i] <= S)
        i++;
    const int64_t e = i, Se = S + e;
    int64_t P = Se;
    const uint32_t jobs = hdr->num_entry_point_offsets + 1;
    hdr->substreamStart[0] = 0;
    for (uint32_t k = 1; k < jobs; k++) {
        P += hdr->entryPointOffset[k];
        while (i < emuN && (int64_t)emu[i] + i <= P)
            i++;
        const int64_t start = (P - Se) - (i - e);
        if (start <= (int64_t)hdr->substreamStart[k - 1] || start >= (int64_t)data.len)
            return false;
        hdr->substreamStart[k] = (uint32_t)start;
        hdr->substreamSize[k - 1] = hdr->substreamStart[k] - hdr->substreamStart[k - 1];
    }
    hdr->substreamSize[jobs - 1] = data.len - hdr->substreamStart[jobs - 1];
    return true;
}

} // namespace

int appiDecodeSliceSegment_MT_H265Dec(RuxaH265SliceHeader *hdr, RuxaH265Bitstream *pos, RuxaH265DecState *st)
{
    pictureStart(hdr, st);
    const RuxaH265SPS *sps = st->activeSps;
    const RuxaH265PPS *pps = st->activePps;
    const int jobs = (int)hdr->num_entry_point_offsets + 1;
    const uint32_t W = sps->picWidthInCtbsY;
    const bool wpp = pps->entropy_coding_sync_enabled_flag;
    // A picture that is this one segment, a wavefront row per job: in filter
    // mode 7 the jobs run the loop filters behind themselves, and one more
    // job the last row's.
    const bool standIn = hdr->slice_type != 2 && !st->curPic->curRefLists;
    const bool dbkOff = st->dbkOff || hdr->slice_deblocking_filter_disabled_flag;
    const bool saoOff = st->saoOff || !sps->sample_adaptive_offset_enabled_flag || !st->saoSwapped;
    const bool fuse = wpp && !standIn && st->filterMode == 7 && hdr->slice_segment_address == 0 &&
                      !hdr->dependent_slice_segment_flag && (uint32_t)jobs == sps->picHeightInCtbsY &&
                      (st->dbkOff || !hdr->slice_deblocking_filter_disabled_flag) && !(dbkOff && saoOff);
    // Each row job of such a picture sets its own row of the motion grid.
    if (!fuse)
        srnClearMvGridPending(st);
    int s = appiAllocThreadEntry_H265Dec(st, fuse ? 2 * jobs + 1 : jobs);
    if (s != RUXA_STATUS_NOERR) {
        SRN_ERROR0(st);
        srnClearMvGridPending(st);
        return s;
    }
    st->sliceDataPos = pos;
    RuxaH265SliceJob *rec = static_cast<RuxaH265SliceJob *>(st->jobArgs[0]);
    if (standIn) {
        StandInRange r = segmentRange(st, hdr);
        const uint32_t firstTile = pps->tileId[r.startTs];
        const uint32_t firstRow = hdr->slice_segment_address / W;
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
    } else {
        if (!hdr->dependent_slice_segment_flag)
            st->dsCtxValid = 0;
        if (!substreams(hdr, pos, st)) {
            SRN_ERROR(st, "Entry points beyond the slice data.");
            return RUXA_STATUS_STREAM_ERR;
        }
        const uint32_t firstUnit = wpp ? hdr->slice_segment_address / W
                                       : pps->tileId[pps->ctbAddrRsToTs[hdr->slice_segment_address]];
        for (int k = 0; k < jobs; k++) {
            rec[k] = RuxaH265SliceJob{st, k, (int32_t)firstUnit, {0, 0}, 0, -1};
            st->jobArgs[k] = &rec[k];
            st->jobFuncs[k] = wpp ? jobWpp : jobTile;
        }
        RuxaH265ThreadCtx *t0 = st->threadCtx[0];
        st->mtFirstQpY = t0->QpY;
        st->mtFirstQgFlag = t0->firstQgFlag;
        for (uint32_t i = 1; i < st->threadNumber && i < (uint32_t)kMaxThreads; i++) {
            RuxaH265ThreadCtx *t = st->threadCtx[i];
            t->QpY = t0->QpY;
            t->firstQgFlag = 1;
            t->qpYPredCache[0] = t->qpYPredCache[1] = -1;
            t->nbRightLimitX = t0->nbRightLimitX;
        }
    }
    if (fuse) {
        // Records 0..H - 1 stay the rows' (read below), H + u unit u's; the
        // job arrays take them in the run order.
        st->lfFusedLead = 2 * st->threadNumber;
        st->lfFused = 1;
        for (int k = 0; k < jobs; k++) {
            rec[jobs + k] = RuxaH265SliceJob{st, k, 0, {0, 0}, 0, -1};
            st->jobArgs[decodeJobOf(st, k)] = &rec[k];
            st->jobFuncs[decodeJobOf(st, k)] = jobWpp;
            st->jobArgs[unitJobOf(st, k)] = &rec[jobs + k];
            st->jobFuncs[unitJobOf(st, k)] = jobFilterUnit;
        }
        rec[2 * jobs] = RuxaH265SliceJob{st, jobs, 0, {0, 0}, 0, -1};
        st->jobArgs[2 * jobs] = &rec[2 * jobs];
        st->jobFuncs[2 * jobs] = jobLastRowSao;
        st->pfnMemset(st->wppRowClean, 0, sps->picHeightInCtbsY);
        st->pfnMemset(st->lfRowCol, 0, 3 * sizeof(int32_t) * sps->picHeightInCtbsY);
        st->lfFusedDbk = dbkOff ? 0 : 1;
        st->lfFusedSao = saoOff ? 0 : 1;
    }
    const int rc = RuxaMultiExecute2(st->pMultiThreadCtx, st->jobFuncs, st->jobArgs, 0, st->jobWork, fuse ? 2 * jobs + 1 : jobs);
    st->lfFused = 0;
    if (rc != 0)
        srnClearMvGridPending(st);
    st->mvGridPending = 0;
    if (rc != 0) {
        SRN_ERROR0(st);
        return RUXA_STATUS_STATE_ERR;
    }
    if (fuse) {
        // Unit u ran when rows 0..u are clean, the last row's SAO when
        // every row is; the last unit up to where its row stopped when
        // only that row is not.
        int k = 0;
        while (k < jobs && st->wppRowClean[k])
            k++;
        st->lfUnitsDone = k == jobs ? (uint32_t)jobs + 1 : (uint32_t)k;
        st->lfUnitStartCol = 0;
        if (k == jobs - 1 && jobs > 1) {
            const int32_t m = shared(st->lfUnitCol, k).load(std::memory_order_relaxed);
            st->lfUnitStartCol = (uint32_t)(m < (int32_t)W ? m : (int32_t)W);
        }
    }
    if (rec[0].jobIndex == 0 && st->jobFuncs[0] == standInEntry) {
        for (int k = 0; k < jobs; k++)
            st->ctbsDecoded += (uint32_t)(rec[k].ctbCount > 0 ? rec[k].ctbCount : 0);
        return RUXA_STATUS_NOERR;
    }
    // The segment as one thread decodes it, substream after substream: up
    // to the first CTB that failed, or to an end before the last substream;
    // what the later jobs decoded beyond that is forgotten.
    const uint32_t startTs = pps->ctbAddrRsToTs[hdr->slice_segment_address];
    for (int k = 0; k < jobs; k++) {
        const RuxaH265SliceJob &j = rec[k];
        st->ctbsDecoded += (uint32_t)(j.ctbCount > 0 ? j.ctbCount : 0);
        const bool failed = j.unused[1] < 0, early = j.unused[1] == 1 && k + 1 < jobs;
        if (!failed && !early)
            continue;
        const uint32_t stop = failed ? (j.unused[0] >= 0 ? (uint32_t)j.unused[0] : startTs) : (uint32_t)j.nextCtbAddrTs;
        if (early)
            SRN_ERROR(st, "Slice segment ends before its last substream.");
        segmentStopped(st, hdr, stop, substreamEnd(st, hdr, stop + 1));
        return failed ? j.unused[1] : RUXA_STATUS_STREAM_ERR;
    }
    return RUXA_STATUS_NOERR;
}
