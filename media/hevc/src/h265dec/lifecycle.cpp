// Decoder creation, per-sequence working memory, job arrays and release.
#include "srn_internal.h"

namespace {

// Builds the decoder state through the caller's allocation callbacks, sizes the per-sequence
// buffers from the active SPS, and releases it all again. Creation and the public free call share
// one teardown routine, which therefore has to cope with a half-built state. On a sequence change
// the update function drops the old working buffers, allocates new ones, records the new
// dimensions and refills the kernel table. Job arrays are managed apart from these buffers and are
// replaced when more jobs are requested than they can hold.
void freeJobArrays(RuxaH265DecState *st)
{
    // Entry 0 points to the one block that holds the job records, so it must be freed before the
    // array that stores the pointer.
    if (st->jobArgs)
        srnFree(st, st->jobArgs[0]);
    srnFree(st, st->jobArgs);
    srnFree(st, st->jobFuncs);
    srnFree(st, st->jobWork);
    // Zero capacity makes the next appiAllocThreadEntry_H265Dec call with threading on allocate
    // again instead of returning early.
    st->jobCapacity = 0;
}

// Frees everything the state holds, then the state.
void destroy(RuxaH265DecState **pState)
{
    RuxaH265DecState *st = *pState;
    freeJobArrays(st);
    if (st->pMultiThreadCtx)
        RuxaMultiExecContextFree2(&st->pMultiThreadCtx);
    _appiFreeWorkingBuffer_H265Dec(st);
    srnFree(st, st->emuCount);
    srnFree(st, st->emuCapacity);
    // The outer table may be null when creation failed early, so it is tested before its entries
    // are visited.
    if (st->emuTable) {
        for (uint32_t i = 0; i < st->emuTableEntries; i++)
            srnFree(st, st->emuTable[i]);
        srnFree(st, st->emuTable);
    }
    // The active pointers are dropped before the parameter set tables are freed, so none of them
    // outlives its set.
    st->activeSps = st->prevActiveSps = nullptr;
    st->activePps = st->prevActivePps = nullptr;
    for (auto &v : st->vpsTable)
        srnFree(st, v);
    for (auto &p : st->ppsTable)
        srnFreePpsRecord(p, st);
    for (auto &s : st->spsTable)
        srnFree(st, s);
    srnSweepRetired(st, true);
    // The slice headers are part of the state itself, so just the arrays they hold are freed.
    for (auto &h : st->sliceHeaders) {
        srnFree(st, h.entryPointOffset);
        srnFree(st, h.substreamStart);
        srnFree(st, h.substreamSize);
    }
    srnFree(st, st->threadCtxBlock);
    // The callback is copied out first because the state that stores it is the memory being
    // released. It takes the address of a pointer, hence v.
    RuxaH265FreeFn freeFn = st->pfnFree;
    void *v = st;
    freeFn(&v);
    *pState = nullptr;
}

} // namespace

// Creates a decoder and writes *out on success alone; on failure the caller's pointer is left
// untouched. The state depends on pfnCalloc returning zeroed memory, because destroy tests
// pointers that may not have been set yet.
extern "C" int DecoderInitAlloc_H265Video(RuxaH265DecInitPar *par, RuxaH265DecState **out)
{
    if (!par || !out || !par->pfnMalloc || !par->pfnCalloc || !par->pfnFree || !par->pfnMemset ||
        !par->pfnMemcpy || !par->pfnMemcmp)
        return RUXA_STATUS_ARG_ERR;
    // Success of the callback is judged by mem alone, so it has to start as null.
    void *mem = nullptr;
    par->pfnCalloc(&mem, sizeof(RuxaH265DecState), 4);
    if (!mem)
        return RUXA_STATUS_MEMORY_ERR;
    RuxaH265DecState *st = static_cast<RuxaH265DecState *>(mem);
    // The callbacks go in before the first jump to fail, since destroy releases memory through
    // them.
    st->pfnMalloc = par->pfnMalloc;
    st->pfnCalloc = par->pfnCalloc;
    st->pfnFree = par->pfnFree;
    st->pfnMemset = par->pfnMemset;
    st->pfnMemcpy = par->pfnMemcpy;
    st->pfnMemcmp = par->pfnMemcmp;
    st->pfnLog = par->pfnLog;
    st->pLogContext = par->pLogContext;

    // A failure from here on releases what was allocated so far.
    int status = RUXA_STATUS_NOERR;
    // status and threads are declared ahead of the first goto because C++ does not allow a jump
    // past an initialised variable into its scope.
    uint32_t threads = par->threadNumber;
    if (par->multiThreadMode > 1 || threads > kMaxThreads) {
        SRN_ERROR0(st);
        status = RUXA_STATUS_ARG_ERR;
        goto fail;
    }
    if (par->filterMode > 7) {
        SRN_ERROR0(st);
        status = RUXA_STATUS_ARG_ERR;
        goto fail;
    }
    if (par->externalDpbMode > 1) {
        SRN_ERROR0(st);
        status = RUXA_STATUS_ARG_ERR;
        goto fail;
    }
    st->externalDpbMode = par->externalDpbMode;
    st->skipFlags = par->skipFlags;

    st->emuTableEntries = 1;
    st->emuCount = (int32_t *)srnMalloc(st, 4);
    st->emuCapacity = (int32_t *)srnMalloc(st, 4);
    st->emuTable = (int32_t **)srnMalloc(st, sizeof(int32_t *));
    // srnMalloc memory is not cleared, and destroy frees emuTableEntries entries of this table.
    // Entry 0 must be null before any failure exit can be taken.
    if (st->emuTable)
        st->emuTable[0] = nullptr;
    if (!st->emuCount || !st->emuCapacity || !st->emuTable) {
        SRN_ERROR0(st);
        status = RUXA_STATUS_MEMORY_ERR;
        goto fail;
    }
    *st->emuCount = 0;
    *st->emuCapacity = 128;
    // The 128 elements of 4 bytes match the capacity stored just above.
    st->emuTable[0] = (int32_t *)srnMalloc(st, 128 * 4);
    if (!st->emuTable[0]) {
        SRN_ERROR0(st);
        status = RUXA_STATUS_MEMORY_ERR;
        goto fail;
    }

    st->multiThreadMode = (uint32_t)par->multiThreadMode;
    st->filterMode = par->filterMode;
    // A thread count of 0, or a mode of 0 or less, means single-threaded: mode 0 with 4 threads
    // gives 1, mode 1 with 4 threads keeps 4.
    if (threads == 0 || par->multiThreadMode <= 0)
        threads = 1;
    // The mode and count are stored before appiAllocThreadEntry_H265Dec runs, because that
    // function returns without allocating when the stored mode is 0.
    st->threadNumber = threads;
    if (threads == 1) {
        st->multiThreadMode = 0;
        // A single thread also clears the lowest filter mode bit, so 7 becomes 6.
        st->filterMode &= ~1u;
    } else if ((status = appiAllocThreadEntry_H265Dec(st, (int)threads)) != RUXA_STATUS_NOERR) {
        SRN_ERROR0(st);
        goto fail;
    }
    SRN_DEBUG(st, "multi-thread mode %d, thread number %d, filter mode %d", (int)st->multiThreadMode,
              (int)st->threadNumber, (int)st->filterMode);

    // All contexts share one block and threadCtx[i] points into it, so destroy frees the block and
    // not the individual entries.
    st->threadCtxBlock = (RuxaH265ThreadCtx *)srnCalloc(st, (uint64_t)threads * sizeof(RuxaH265ThreadCtx));
    if (!st->threadCtxBlock) {
        SRN_ERROR0(st);
        status = RUXA_STATUS_MEMORY_ERR;
        goto fail;
    }
    for (uint32_t i = 0; i < threads; i++) {
        st->threadCtx[i] = &st->threadCtxBlock[i];
        // The back pointer lets functions that receive a thread context, such as the intra
        // predictor, reach the shared state.
        st->threadCtx[i]->state = st;
    }
    if (threads > 1) {
        int r = RuxaMultiExecContexInit2(&st->pMultiThreadCtx, (int)threads);
        SRN_DEBUG(st, "pMultiThreadCtx %p", st->pMultiThreadCtx);
        if (r != 0) {
            SRN_ERROR0(st);
            // Resetting the pointer keeps destroy from releasing a pool that failed to initialise.
            st->pMultiThreadCtx = nullptr;
            status = RUXA_STATUS_MEMORY_ERR;
            goto fail;
        }
    }
    // Current and spare start on different entries, so the two never begin as the same header.
    st->curSliceHeader = &st->sliceHeaders[0];
    st->spareSliceHeader = &st->sliceHeaders[1];
    st->roadFlags = kRoadNewPicture | kRoadNewSequence;
    st->firstPicPending = 1;
    st->picOutput = 1;
    *out = st;
    return RUXA_STATUS_NOERR;
fail:
    destroy(&st);
    return status;
}

// Makes room for at least jobCount jobs. With capacity 4 a request for 3 returns at once, while a
// request for 8 frees the old arrays and allocates new ones, so earlier job contents are lost.
int appiAllocThreadEntry_H265Dec(RuxaH265DecState *st, int jobCount)
{
    if (st->multiThreadMode == 0 || st->jobCapacity >= (uint32_t)jobCount)
        return RUXA_STATUS_NOERR;
    freeJobArrays(st);
    st->jobArgs = (void **)srnMalloc(st, (uint64_t)jobCount * sizeof(void *));
    // This check cannot wait for the combined one below, because the next statement writes through
    // jobArgs.
    if (!st->jobArgs) {
        SRN_ERROR0(st);
        return RUXA_STATUS_MEMORY_ERR;
    }
    st->jobArgs[0] = srnMalloc(st, (uint64_t)jobCount * sizeof(RuxaH265SliceJob));
    st->jobFuncs = (RuxaMultiExecJob *)srnMalloc(st, (uint64_t)jobCount * sizeof(RuxaMultiExecJob));
    st->jobWork = srnMalloc(st, (uint64_t)jobCount * RUXA_MULTIEXEC_WORK_BYTES);
    if (!st->jobArgs[0] || !st->jobFuncs || !st->jobWork) {
        SRN_ERROR0(st);
        freeJobArrays(st);
        return RUXA_STATUS_MEMORY_ERR;
    }
    // Capacity is recorded once every array exists, so a failed attempt cannot be mistaken for
    // usable space.
    st->jobCapacity = (uint32_t)jobCount;
    return RUXA_STATUS_NOERR;
}

// Rebuilds everything that depends on the sequence. activeSps must already point to the new SPS,
// and pictures from the old working buffers are gone afterwards.
int _appiUpdateDecoder_H265Dec(RuxaH265DecState *st)
{
    // The old buffers go first, since the allocator overwrites their pointers without freeing
    // them.
    if (st->workingAllocated)
        _appiFreeWorkingBuffer_H265Dec(st);
    int status = _appiAllocWorkingBuffer_H265Dec(st);
    if (status != RUXA_STATUS_NOERR) {
        SRN_ERROR0(st);
        return status;
    }
    const RuxaH265SPS *sps = st->activeSps;
    st->workingAllocated = 1;
    // These copies are taken after a successful allocation, so they describe the sequence the
    // buffers were built for.
    st->seqWidth = (uint32_t)sps->pic_width_in_luma_samples;
    st->seqHeight = (uint32_t)sps->pic_height_in_luma_samples;
    st->seqCropWidth = (uint32_t)sps->outputWidth;
    st->seqCropHeight = (uint32_t)sps->outputHeight;
    st->seqCtbLog2 = sps->ctbLog2SizeY;
    st->seqMinCbLog2 = sps->minCbLog2SizeY;
    st->ctbsPerPicture = sps->picSizeInCtbsY;
    st->seqBitDepthY = sps->bitDepthY;
    st->seqMaxSubLayers = sps->spsMaxSubLayers;
    appiDspInit_H265Dec(st, sps->bitDepthY);
    return RUXA_STATUS_NOERR;
}

// Allocates all working buffers or none: any failure passes through FAIL, which releases what
// exists and returns the memory error.
int _appiAllocWorkingBuffer_H265Dec(RuxaH265DecState *st)
{
    const RuxaH265SPS *sps = st->activeSps;
    const uint32_t W = (uint32_t)sps->pic_width_in_luma_samples, H = (uint32_t)sps->pic_height_in_luma_samples;
// The do-while wrapper makes the macro a single statement, so it can serve as the body of an if
// without braces.
#define FAIL()                                                                               \
    do {                                                                                     \
        SRN_ERROR0(st);                                                                      \
        _appiFreeWorkingBuffer_H265Dec(st);                                                  \
        return RUXA_STATUS_MEMORY_ERR;                                                       \
    } while (0)
    // Cleared entries matter because the release function walks the whole table, including
    // pictures that were never set up.
    st->picTable = (RuxaH265PicBuf *)srnCalloc(st, kPicTableSize * sizeof(RuxaH265PicBuf));
    if (!st->picTable)
        FAIL();
    // Takes the buffering limit of the highest sub-layer plus two more pictures, so a limit of 4
    // gives 6 buffers.
    const uint32_t n = sps->spsMaxDecPicBuffering[sps->spsMaxSubLayers - 1] + 2u;
    st->neededBuffers = n;
    // Rounds up to a multiple of 16: a height of 1080 becomes 1088, while a width of 1920 stays.
    st->bufWidth = (W + 15) & ~15u;
    st->bufHeight = (H + 15) & ~15u;
    const uint32_t bufW = st->bufWidth, bufH = st->bufHeight;
    // Widening before the multiplication keeps the product from wrapping at 32 bits.
    const uint64_t lumaSize = (uint64_t)bufW * bufH;
    if (!st->externalDpbMode) {
        st->totalBuffers = st->allocatedBuffers = n;
        for (uint32_t i = 0; i < n; i++) {
            RuxaH265PicBuf *pic = &st->picTable[i];
            pic->width = (int32_t)W;
            pic->height = (int32_t)H;
            pic->planeCount = 3;
            pic->colorFormat = 13;
            pic->strides[0] = (int32_t)bufW;
            pic->strides[1] = pic->strides[2] = (int32_t)bufW / 2;
            // One block holds all three planes. For 1920x1088 luma takes 2088960 bytes, so plane 1
            // starts there, plane 2 starts at 2611200, and the total is 3133440.
            uint8_t *block = (uint8_t *)srnCalloc(st, lumaSize * 3 / 2);
            if (!block)
                FAIL();
            pic->planes[0] = block;
            pic->planes[1] = block + lumaSize;
            pic->planes[2] = block + lumaSize + lumaSize / 4;
            pic->cropX = sps->confWinLeft;
            pic->cropY = sps->confWinTop;
            pic->cropWidth = sps->outputWidth;
            pic->cropHeight = sps->outputHeight;
            if (srnAllocPicArrays(st, pic) != RUXA_STATUS_NOERR)
                FAIL();
        }
    }
    if (sps->sample_adaptive_offset_enabled_flag) {
        st->saoPic = (RuxaH265PicBuf *)srnMalloc(st, sizeof(RuxaH265PicBuf));
        if (!st->saoPic)
            FAIL();
        st->pfnMemset(st->saoPic, 0, sizeof(RuxaH265PicBuf));
        // Copies the fields declared ahead of mvFieldPool, so the motion arrays stay owned by the
        // first picture alone. Moving a field across that point in the struct changes what is
        // shared.
        st->pfnMemcpy(st->saoPic, &st->picTable[0], offsetof(RuxaH265PicBuf, mvFieldPool));
        // The copy brought in the first picture's plane pointers. They must be cleared before the
        // next allocation, or a failure there would make the release function compute a block
        // address from memory that belongs to picture 0.
        st->saoPic->planes[0] = st->saoPic->planes[1] = st->saoPic->planes[2] = nullptr;
        // Adds a border of 8 luma samples on each side, which is 4 in chroma.
        const uint32_t sw = bufW + 16, sh = bufH + 16;
        const uint64_t sLuma = (uint64_t)sw * sh;
        uint8_t *block = (uint8_t *)srnMalloc(st, sLuma * 3 / 2);
        if (!block)
            FAIL();
        st->saoPic->strides[0] = (int32_t)sw;
        st->saoPic->strides[1] = st->saoPic->strides[2] = (int32_t)sw / 2;
        // Skips 8 rows and 8 samples: with bufW = 1920 the stride is 1936 and the offset 8 * 1936
        // + 8 = 15496. The release function subtracts the same amount, so both must change
        // together.
        st->saoPic->planes[0] = block + 8 * sw + 8;
        st->saoPic->planes[1] = block + sLuma + 4 * (sw / 2) + 4;
        st->saoPic->planes[2] = block + sLuma + sLuma / 4 + 4 * (sw / 2) + 4;
    }
    st->nodePool = (RuxaH265PicNode *)srnCalloc(st, kNodePoolSize * sizeof(RuxaH265PicNode));
    if (!st->nodePool)
        FAIL();
    // Links nodes 0 to 32 into one chain; node 32 ends it with the null left by srnCalloc.
    for (int i = 0; i < 32; i++)
        st->nodePool[i].next = &st->nodePool[i + 1];
    for (int i = 0; i < kPicTableSize; i++) {
        // From node 33 on, each node is tied to one picture table entry for good, and the last one
        // ends the spare list.
        RuxaH265PicNode *node = &st->nodePool[33 + i];
        node->pic = &st->picTable[i];
        node->next = i + 1 < kPicTableSize ? &st->nodePool[34 + i] : nullptr;
    }
    st->spareList = &st->nodePool[33];
    st->outputQueue = st->freeList = st->refList = nullptr;
    if (!st->externalDpbMode) {
        // Moves the first n nodes from the spare list to the free list, and the tail pointer keeps
        // them in table order. With n = 6, pictures 0 to 5 become free and the spare list starts
        // at picture 6. With an external DPB all nodes stay spare.
        RuxaH265PicNode **tail = &st->freeList;
        for (uint32_t i = 0; i < n; i++) {
            RuxaH265PicNode *node = st->spareList;
            st->spareList = node->next;
            node->next = nullptr;
            *tail = node;
            tail = &node->next;
        }
    }
    // The contexts after each CTB row's second CTB, row by row, then two
    // flags per row: that row's store was written in this picture, and the
    // row's clean mark of the wavefront run that filters behind itself.
    static_assert(kWppCtxBytes % sizeof(int32_t) == 0);
    // One block serves five arrays. The 32-bit arrays sit between the contexts and the byte flags,
    // and the assertion above keeps them aligned for any number of rows.
    st->wppCtxStore = (uint8_t *)srnMalloc(st, (uint64_t)(kWppCtxBytes + 3 * sizeof(int32_t) + 2) * sps->picHeightInCtbsY);
    if (!st->wppCtxStore)
        FAIL();
    st->lfRowCol = reinterpret_cast<int32_t *>(st->wppCtxStore + (size_t)kWppCtxBytes * sps->picHeightInCtbsY);
    st->lfUnitCol = st->lfRowCol + sps->picHeightInCtbsY;
    st->lfUnitBusy = st->lfUnitCol + sps->picHeightInCtbsY;
    st->wppRowStored = reinterpret_cast<uint8_t *>(st->lfUnitBusy + sps->picHeightInCtbsY);
    // Just the two flag arrays are cleared; the contexts and column counters hold no defined
    // values yet.
    st->pfnMemset(st->wppRowStored, 0, 2 * (size_t)sps->picHeightInCtbsY);
    st->wppRowClean = st->wppRowStored + sps->picHeightInCtbsY;
    const uint64_t ctbs = sps->picSizeInCtbsY, minCbs = sps->picSizeInMinCbsY;
    // For 1920x1080 this gives (135 + 1) * 2 * 240 = 65280 bytes, used for each of the two
    // directions.
    const uint64_t bsBytes = (uint64_t)(H / 8 + 1) * 2 * (W / 8);
    // The per-CTB and per-block maps start cleared: the CTBs of a picture
    // that no slice decodes (lost segments) read as no SAO, no filter
    // flags and QP 0 in the first picture too, not as whatever the heap
    // held.
    st->saoParams = (uint8_t *)srnCalloc(st, 88 * ctbs);
    st->ctbDbkParams = (uint8_t *)srnCalloc(st, 8 * ctbs);
    st->skipFlagMap = (uint8_t *)srnCalloc(st, minCbs);
    st->ctDepthMap = (uint8_t *)srnCalloc(st, minCbs);
    st->qpYMap = (uint8_t *)srnCalloc(st, minCbs);
    st->minTbFlags = (uint8_t *)srnMalloc(st, sps->picSizeInMinTbs);
    st->intraModeMap = (uint8_t *)srnCalloc(st, sps->picSizeInMinPus);
    // Leaves 8 bytes before the map, and one extra row plus 8 bytes after it.
    uint8_t *nf = (uint8_t *)srnMalloc(st, minCbs + sps->picWidthInMinCbsY + 16);
    // The offset is applied to a non-null block alone; otherwise a failed allocation would slip
    // past the null check below.
    st->noFilterMap = nf ? nf + 8 : nullptr;
    st->ctbSliceFlags = (uint8_t *)srnCalloc(st, ctbs);
    st->ctbSaoInfo = (uint8_t *)srnMalloc(st, 4 * ctbs);
    st->bsHorizontal = (uint8_t *)srnMalloc(st, bsBytes);
    st->bsVertical = (uint8_t *)srnMalloc(st, bsBytes);
    if (!st->saoParams || !st->ctbDbkParams || !st->skipFlagMap || !st->ctDepthMap || !st->qpYMap ||
        !st->minTbFlags || !st->intraModeMap || !st->noFilterMap || !st->ctbSliceFlags || !st->ctbSaoInfo ||
        !st->bsHorizontal || !st->bsVertical)
        FAIL();
#undef FAIL
    return RUXA_STATUS_NOERR;
}

// Releases the working buffers and clears the pointers into them. It also runs after a partial
// allocation, so each block that is dereferenced here is tested first.
int _appiFreeWorkingBuffer_H265Dec(RuxaH265DecState *st)
{
    // A pending swap is undone while both pictures still exist. The frees below expect planes[0]
    // of a table picture to be its block start, and that of saoPic to lie 8 rows and 8 samples
    // inside its block.
    if (st->saoSwapped && st->curPic && st->saoPic) {
        appiSwapPicBuffer_H265Dec(st->curPic, st->saoPic);
        st->saoSwapped = 0;
    }
    st->saoSwapped = 0;
    if (st->picTable) {
        for (uint32_t i = 0; i < kPicTableSize; i++) {
            RuxaH265PicBuf *pic = &st->picTable[i];
            // With an external DPB the planes were not allocated by this code, so the pointer is
            // merely dropped.
            if (!st->externalDpbMode)
                srnFree(st, pic->planes[0]);
            pic->planes[0] = nullptr;
            srnFree(st, pic->mvFieldPool);
            srnFree(st, pic->mvFieldGrid);
            srnFree(st, pic->ctbRefLists);
            // Each chain node owns a picture record as well as itself, and next is read before the
            // node is freed.
            RuxaH265PicNode *n = pic->refListChain;
            while (n) {
                RuxaH265PicNode *next = n->next;
                srnFree(st, n->pic);
                srnFree(st, n);
                n = next;
            }
            pic->refListChain = nullptr;
        }
        srnFree(st, st->picTable);
    }
    st->totalBuffers = st->allocatedBuffers = 0;
    if (st->saoPic) {
        // Null planes mean the sample block was never allocated, and then there is just the struct
        // to free.
        if (st->saoPic->planes[0]) {
            uint8_t *block = st->saoPic->planes[0] - 8 * st->saoPic->strides[0] - 8;
            srnFree(st, block);
        }
        srnFree(st, st->saoPic);
    }
    srnFree(st, st->wppCtxStore);
    // These pointers lead into the block freed above, so they are reset and not freed.
    st->wppRowStored = nullptr;
    st->wppRowClean = nullptr;
    st->lfRowCol = st->lfUnitCol = st->lfUnitBusy = nullptr;
    srnFree(st, st->nodePool);
    // All lists are threaded through the node pool, so every head is stale once the pool is gone.
    st->outputQueue = st->freeList = st->refList = st->spareList = nullptr;
    st->curPic = st->colPic = nullptr;
    st->curMvFieldGrid = nullptr;
    srnFree(st, st->saoParams);
    srnFree(st, st->ctbDbkParams);
    srnFree(st, st->skipFlagMap);
    srnFree(st, st->ctDepthMap);
    srnFree(st, st->qpYMap);
    srnFree(st, st->minTbFlags);
    srnFree(st, st->intraModeMap);
    if (st->noFilterMap) {
        // Steps back over the 8 leading bytes to the address that was allocated.
        uint8_t *block = st->noFilterMap - 8;
        srnFree(st, block);
        st->noFilterMap = nullptr;
    }
    srnFree(st, st->ctbSliceFlags);
    srnFree(st, st->ctbSaoInfo);
    srnFree(st, st->bsHorizontal);
    srnFree(st, st->bsVertical);
    return 0;
}

// Frees a decoder and sets the caller's pointer to null, so a second call with the same variable
// finds nothing to do and returns success.
extern "C" int DecoderFree_H265Video(RuxaH265DecState **pState)
{
    if (!pState)
        return RUXA_STATUS_ARG_ERR;
    if (!*pState)
        return RUXA_STATUS_NOERR;
    // The teardown releases the state through this callback, so without it nothing is started.
    if (!(*pState)->pfnFree)
        return RUXA_STATUS_ARG_ERR;
    destroy(pState);
    return RUXA_STATUS_NOERR;
}
