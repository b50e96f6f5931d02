// Loop-filter driver: deblocking and SAO over a decoded picture, on the
// calling thread or as jobs on the thread pool, as the filter mode says.
#include "ruxamultiexec.h"
#include "srn_internal.h"

namespace {

// Turns a raster CTB address into the luma position of its top-left sample. With 10 CTBs per row
// and 64-sample CTBs, address 23 is column 3 of row 2, giving x = 192 and y = 128.
inline void ctbPos(const RuxaH265DecState *st, int i, int &x, int &y)
{
    const RuxaH265SPS *sps = st->activeSps;
    x = (int)((uint32_t)i % sps->picWidthInCtbsY) << sps->ctbLog2SizeY;
    y = (int)((uint32_t)i / sps->picWidthInCtbsY) << sps->ctbLog2SizeY;
}

inline void deblock(RuxaH265DecState *st, int i)
{
    if (st->dbkOff)
        return;
    int x, y;
    ctbPos(st, i, x, y);
    appiDeblockingFilterCTB_H265Dec(st, x, y);
}

inline void saoSimple(RuxaH265DecState *st, int i)
{
    if (st->saoOff)
        return;
    int x, y;
    ctbPos(st, i, x, y);
    appiSaoFilterCTBSimple_H265Dec(st, x, y);
}

inline void saoFull(RuxaH265DecState *st, int i)
{
    if (st->saoOff)
        return;
    int x, y;
    ctbPos(st, i, x, y);
    appiSaoFilterCTB_H265Dec(st, x, y);
}

// Deblocks one CTB range and publishes a running count after each CTB. A job with a nonzero index
// first waits on the count of the job before it: with lag 2, column c needs c + 2 there, so
// columns 0 to c + 1 above are done.
int deblockingEntry(void *arg, int)
{
    const auto *j = static_cast<const RuxaH265FilterJob *>(arg);
    RuxaH265DecState *st = j->pState;
    int done = 0;
    for (int i = j->firstCtb; i < j->endCtb; i++) {
        if (j->jobIndex > 0)
            RuxaMultiExecWait(st->pMultiThreadCtx, j->jobIndex - 1, i - j->firstCtb + j->waitLag, 3, -1);
        deblock(st, i);
        RuxaMultiExecReport(st->pMultiThreadCtx, j->jobIndex, ++done);
    }
    // The last CTBs wait for counts beyond the length of the range, such as W + 1 in a row of W
    // with lag 2. Adding the lag to the final count lets those waits end.
    RuxaMultiExecReport(st->pMultiThreadCtx, j->jobIndex, done + j->waitLag);
    return 0;
}

int saoEntry(void *arg, int)
{
    const auto *j = static_cast<const RuxaH265FilterJob *>(arg);
    RuxaH265DecState *st = j->pState;
    for (int i = j->firstCtb; i < j->endCtb; i++) {
        // Unlike the other entries this waits on the absolute address, which equals the relative
        // one because its only use starts at CTB 0.
        if (j->jobIndex > 0)
            RuxaMultiExecWait(st->pMultiThreadCtx, j->jobIndex - 1, i + j->waitLag, 3, -1);
        saoFull(st, i);
    }
    return 0;
}

int saoSimpleEntry(void *arg, int)
{
    const auto *j = static_cast<const RuxaH265FilterJob *>(arg);
    RuxaH265DecState *st = j->pState;
    for (int i = j->firstCtb; i < j->endCtb; i++) {
        if (j->jobIndex > 0)
            RuxaMultiExecWait(st->pMultiThreadCtx, j->jobIndex - 1, i - j->firstCtb + j->waitLag, 3, -1);
        saoSimple(st, i);
    }
    return 0;
}

// Handles one CTB row in the wavefront: deblocks a CTB, reports it, then applies SAO to the CTB
// one row up and one column left, whose right and lower neighbours have been deblocked by then.
// The bottom row gets no SAO here; that is left to the extra job of mode 7.
int loopFilterRowEntry(void *arg, int)
{
    const auto *j = static_cast<const RuxaH265FilterJob *>(arg);
    RuxaH265DecState *st = j->pState;
    const int W = (int)st->activeSps->picWidthInCtbsY;
    int done = 0;
    for (int i = j->firstCtb; i < j->endCtb; i++) {
        if (j->jobIndex > 0)
            RuxaMultiExecWait(st->pMultiThreadCtx, j->jobIndex - 1, i - j->firstCtb + j->waitLag, 3, -1);
        deblock(st, i);
        RuxaMultiExecReport(st->pMultiThreadCtx, j->jobIndex, ++done);
        if (j->jobIndex != 0 && i % W != 0)
            saoSimple(st, i - W - 1);
    }
    RuxaMultiExecReport(st->pMultiThreadCtx, j->jobIndex, done + j->waitLag);
    // The last CTB of the row above has no column to its right to trigger it, so it is finished
    // after the loop.
    if (j->jobIndex != 0 && j->endCtb > j->firstCtb)
        saoSimple(st, j->endCtb - 1 - W);
    return 0;
}

// Fills job slot k. jobArgs[0] doubles as the base of the record array, and writing slot 0 stores
// that same address back, so later calls still find it. The arrays must have been allocated for
// more than k jobs first.
void setJob(RuxaH265DecState *st, int k, RuxaMultiExecJob fn, int index, int first, int end, int lag)
{
    auto *rec = static_cast<RuxaH265FilterJob *>(st->jobArgs[0]);
    rec[k] = RuxaH265FilterJob{st, index, first, end, lag, {0, 0}};
    st->jobArgs[k] = &rec[k];
    st->jobFuncs[k] = fn;
}

bool run(RuxaH265DecState *st, int jobs)
{
    return RuxaMultiExecute2(st->pMultiThreadCtx, st->jobFuncs, st->jobArgs, 0, st->jobWork, jobs) == 0;
}

} // namespace

// Mode 8 step for column c of row u. SAO trails by one row and one column, so row 0 and column 0
// only deblock; srnFilterUnitEnd and srnFilterLastRowSao cover the CTBs this never reaches.
void srnFilterUnitCtb(RuxaH265DecState *st, int u, int c, bool dbk, bool sao)
{
    const int cl = st->activeSps->ctbLog2SizeY;
    if (dbk)
        appiDeblockingFilterCTB_H265Dec(st, c << cl, u << cl);
    if (sao && u > 0 && c > 0)
        appiSaoFilterCTBSimple_H265Dec(st, (c - 1) << cl, (u - 1) << cl);
}

// Call after the last column of row u: it applies SAO to the last CTB of row u - 1, which has no
// later column to trail behind.
void srnFilterUnitEnd(RuxaH265DecState *st, int u, bool sao)
{
    const RuxaH265SPS *sps = st->activeSps;
    const int W = (int)sps->picWidthInCtbsY, cl = sps->ctbLog2SizeY;
    if (sao && u > 0)
        appiSaoFilterCTBSimple_H265Dec(st, (W - 1) << cl, (u - 1) << cl);
}

// Row H - 1 has no row below to trigger its SAO, so it is done column by column once that whole
// row is deblocked.
void srnFilterLastRowSao(RuxaH265DecState *st, int c, bool sao)
{
    const RuxaH265SPS *sps = st->activeSps;
    if (sao)
        appiSaoFilterCTBSimple_H265Dec(st, c << sps->ctbLog2SizeY, ((int)sps->picHeightInCtbsY - 1) << sps->ctbLog2SizeY);
}

int appiLoopFilters_H265Dec(RuxaH265DecState *st)
{
    const RuxaH265SPS *sps = st->activeSps;
    const RuxaH265PPS *pps = st->activePps;
    // The wavefront jobs ran the first units of mode 7 (all of them in a
    // picture decoded whole); the rest runs here in the same order.
    const uint32_t units = st->lfUnitsDone, startCol = st->lfUnitStartCol;
    st->lfUnitsDone = st->lfUnitStartCol = 0;
    st->dbkOff |= st->allSlicesDbkDisabled ? 1u : 0u;
    st->saoOff |= sps->sample_adaptive_offset_enabled_flag && st->saoSwapped ? 0u : 1u;
    if (st->dbkOff && st->saoOff)
        return RUXA_STATUS_NOERR;
    const int W = (int)sps->picWidthInCtbsY, H = (int)sps->picHeightInCtbsY;
    const int n = (int)st->ctbsPerPicture;
    const int T = st->threadNumber > 0 ? (int)st->threadNumber : 1;
    uint32_t mode = st->filterMode;
    // Without a thread pool each odd, threaded mode drops to the even one below it: 1 to 0, 3 to
    // 2, 5 to 4 and 7 to 6.
    if (!st->pMultiThreadCtx)
        mode &= ~1u;
    // Work already begun must be continued from the unit and column where it stopped, so the
    // configured mode no longer counts.
    if (units > 0)
        mode = 8;
    // With one filter off there is nothing to overlap. The two-job modes become their serial
    // forms, and mode 7 becomes mode 5, which skips the stage that is off.
    if (st->dbkOff || st->saoOff) {
        if (mode == 1 || mode == 3)
            mode--;
        else if (mode == 7)
            mode = 5;
    }
    switch (mode) {
    case 0:
        for (int i = 0; i < n; i++) {
            deblock(st, i);
            saoFull(st, i);
        }
        break;
    case 1:
    case 3: {
        int s = appiAllocThreadEntry_H265Dec(st, 2);
        if (s != RUXA_STATUS_NOERR) {
            SRN_ERROR0(st);
            return s;
        }
        // The lag counts deblocked CTBs. Mode 1 needs just the CTB itself; mode 3 needs everything
        // up to the lower right neighbour. With W = 10, CTB 0 waits for 12 reports, that is CTBs 0
        // to 11.
        const int lag = mode == 1 ? 1 : W + 2;
        setJob(st, 0, deblockingEntry, 0, 0, n, lag);
        setJob(st, 1, mode == 1 ? saoEntry : saoSimpleEntry, 1, 0, n, lag);
        if (!run(st, 2)) {
            SRN_ERROR0(st);
            return RUXA_STATUS_STATE_ERR;
        }
        break;
    }
    case 2:
    case 6:
        for (int i = 0; i < n; i++) {
            deblock(st, i);
            if (i >= W + 1)
                saoSimple(st, i - W - 1);
        }
        // Picks up the W + 1 CTBs the trailing SAO has not reached. With W = 4 and n = 12 the loop
        // above covered 0 to 6 and this covers 7 to 11; the start is held at 0 for a one-row
        // picture.
        for (int i = n - W - 1 > 0 ? n - W - 1 : 0; i < n; i++)
            saoSimple(st, i);
        break;
    case 4:
        for (int i = 0; i < n; i++)
            deblock(st, i);
        for (int i = 0; i < n; i++)
            saoSimple(st, i);
        break;
    case 5: {
        // Both batches below reuse the same job slots, so there must be room for the larger one.
        int s = appiAllocThreadEntry_H265Dec(st, H > T ? H : T);
        if (s != RUXA_STATUS_NOERR) {
            SRN_ERROR0(st);
            return s;
        }
        if (!st->dbkOff) {
            for (int r = 0; r < H; r++)
                setJob(st, r, deblockingEntry, r, W * r, W * (r + 1), 2);
            if (!run(st, H)) {
                SRN_ERROR0(st);
                return RUXA_STATUS_STATE_ERR;
            }
        }
        // These jobs have index 0 and therefore wait for nothing. They rely on the deblocking
        // batch having finished, as does the reuse of its job records.
        if (!st->saoOff) {
            for (int k = 0; k < T; k++)
                setJob(st, k, saoSimpleEntry, 0, (int)((int64_t)k * n / T), (int)((int64_t)(k + 1) * n / T), 0);
            if (!run(st, T)) {
                SRN_ERROR0(st);
                return RUXA_STATUS_STATE_ERR;
            }
        }
        break;
    }
    case 8: {
        const bool dbk = !st->dbkOff, sao = !st->saoOff;
        for (int u = (int)units; u < H; u++) {
            for (int c = u == (int)units ? (int)startCol : 0; c < W; c++)
                srnFilterUnitCtb(st, u, c, dbk, sao);
            srnFilterUnitEnd(st, u, sao);
        }
        // SAO of the bottom row counts as unit H, matching job H of mode 7. A unit count above H
        // means it has already run.
        if ((int)units <= H)
            for (int c = 0; c < W; c++)
                srnFilterLastRowSao(st, c, sao);
        break;
    }
    default: {  // 7
        int s = appiAllocThreadEntry_H265Dec(st, H + 1);
        if (s != RUXA_STATUS_NOERR) {
            SRN_ERROR0(st);
            return s;
        }
        for (int r = 0; r < H; r++)
            setJob(st, r, loopFilterRowEntry, r, W * r, W * (r + 1), 2);
        // Job H follows the bottom row's job, staying two reports behind it as the rows do with
        // each other.
        setJob(st, H, saoSimpleEntry, H, W * (H - 1), W * H, 2);
        if (!run(st, H + 1)) {
            SRN_ERROR0(st);
            return RUXA_STATUS_STATE_ERR;
        }
        break;
    }
    }
    // Bypass and loop-filter-disabled PCM blocks leave the filters unchanged.
    if (!st->saoOff && (pps->transquant_bypass_enabled_flag ||
                        (sps->pcm_enabled_flag && sps->pcm_loop_filter_disabled_flag))) {
        // SAO writes to saoPic and leaves its input in curPic, so each flagged minimum coding
        // block is restored by copying it back over the SAO result. This has to come after all SAO
        // work.
        const int m = 1 << sps->minCbLog2SizeY;
        for (uint32_t by = 0; by < sps->picHeightInMinCbsY; by++)
            for (uint32_t bx = 0; bx < sps->picWidthInMinCbsY; bx++) {
                if (!st->noFilterMap[by * sps->picWidthInMinCbsY + bx])
                    continue;
                for (int c = 0; c < 3; c++) {
                    // Chroma planes have half the luma size in both directions: an 8 x 8 luma
                    // block goes with 4 x 4 chroma blocks.
                    const int bs = c ? m / 2 : m;
                    const int32_t sd = st->saoPic->strides[c], ss = st->curPic->strides[c];
                    for (int r = 0; r < bs; r++)
                        st->pfnMemcpy(st->saoPic->planes[c] + (ptrdiff_t)(by * bs + r) * sd + bx * bs,
                                      st->curPic->planes[c] + (ptrdiff_t)(by * bs + r) * ss + bx * bs, (size_t)bs);
                }
            }
    }
    return RUXA_STATUS_NOERR;
}
