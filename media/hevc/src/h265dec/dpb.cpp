// Decoded picture buffer: picture order count, reference picture set,
// reference lists, the output queue and caller-registered buffers.
#include "srn_internal.h"

int32_t appiCalcPOC_H265Dec(int32_t pocLsb, RuxaH265DecState *st, const RuxaH265SPS *sps, bool msbZero)
{
    const int32_t maxLsb = 1 << sps->log2MaxPicOrderCntLsb;
    if (msbZero)
        return pocLsb;
    // H.265 8.3.1: the previous picture's LSB and MSB, LSB in 0..max-1.
    const int32_t prev = st->prevTid0Poc;
    const int32_t prevLsb = prev & (maxLsb - 1);
    const int64_t prevMsb = (int64_t)prev - prevLsb;
    int64_t msb;
    if (pocLsb < prevLsb && prevLsb - pocLsb >= maxLsb / 2)
        msb = prevMsb + maxLsb;
    else if (pocLsb > prevLsb && pocLsb - prevLsb > maxLsb / 2)
        msb = prevMsb - maxLsb;
    else
        msb = prevMsb;
    // A stream that counts beyond the 32-bit range (H.265 forbids it)
    // stops at its ends instead of overflowing.
    int64_t poc = msb + pocLsb;
    return (int32_t)(poc > INT32_MAX ? INT32_MAX : poc < INT32_MIN ? INT32_MIN : poc);
}

int appiCountRefs_H265Dec(const RuxaH265SliceHeader *hdr)
{
    int n = 0;
    if (const RuxaH265StRps *rps = hdr->curStRps) {
        for (int i = 0; i < rps->NumNegativePics; i++)
            n += rps->UsedByCurrPicS0[i] != 0;
        for (int i = 0; i < rps->NumPositivePics; i++)
            n += rps->UsedByCurrPicS1[i] != 0;
    }
    for (int i = 0; i < hdr->numLongTerm && i < kMaxLtSlice; i++)
        n += hdr->usedByCurrPicLt[i] != 0;
    return n;
}

static bool _appiAddCandidateRef_H265Dec(RuxaH265DecState *st, int subset, int32_t poc, bool lsbOnly, int32_t maxLsb)
{
    RuxaH265PicList *list = &st->rps[subset];
    const bool lt = subset >= kLtCurr;
    for (RuxaH265PicNode *n = st->refList; n; n = n->next) {
        RuxaH265PicBuf *p = n->pic;
        if (p == st->curPic)
            continue;
        bool match = lsbOnly ? (p->poc & (maxLsb - 1)) == poc : p->poc == poc;
        if (!match)
            continue;
        if (list->count < kRpsListSize) {
            list->pic[list->count] = p;
            list->poc[list->count] = p->poc;
            list->isLongTerm[list->count] = lt;
            list->count++;
        }
        p->flags |= lt ? RUXA_H265_PIC_LONG_TERM : RUXA_H265_PIC_SHORT_TERM;
        return true;
    }
    SRN_ERROR(st, "Ref pic poc %d not available!", poc);
    return false;
}

static int32_t pocPlus(int32_t poc, int32_t delta)
{
    int64_t v = (int64_t)poc + delta;
    return (int32_t)(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v);
}

int appiRefPicSetInit_H265Dec(RuxaH265SliceHeader *hdr, RuxaH265DecState *st)
{
    const RuxaH265StRps *rps = hdr->curStRps;
    if (!rps) {
        st->rps[kStCurrBefore].count = 0;
        st->rps[kStCurrAfter].count = 0;
        return RUXA_STATUS_NOERR;
    }
    for (uint32_t i = 0; i < st->totalBuffers; i++)
        if (&st->picTable[i] != st->curPic)
            st->picTable[i].flags &= ~(RUXA_H265_PIC_SHORT_TERM | RUXA_H265_PIC_LONG_TERM);
    for (auto &l : st->rps)
        l.count = 0;
    const int32_t cur = st->picOrderCntVal;
    const int32_t maxLsb = 1 << st->activeSps->log2MaxPicOrderCntLsb;
    bool allFound = true;
    // A missing picture is logged; the entries after it still mark theirs.
    for (int i = 0; i < rps->NumNegativePics; i++)
        allFound &= _appiAddCandidateRef_H265Dec(st, rps->UsedByCurrPicS0[i] ? kStCurrBefore : kStFoll,
                                 pocPlus(cur, rps->DeltaPocS0[i]), false, maxLsb);
    for (int i = 0; i < rps->NumPositivePics; i++)
        allFound &= _appiAddCandidateRef_H265Dec(st, rps->UsedByCurrPicS1[i] ? kStCurrAfter : kStFoll,
                                 pocPlus(cur, rps->DeltaPocS1[i]), false, maxLsb);
    for (int i = 0; i < hdr->numLongTerm; i++)
        allFound &= _appiAddCandidateRef_H265Dec(st, hdr->usedByCurrPicLt[i] ? kLtCurr : kLtFoll, hdr->pocLt[i],
                                 !hdr->deltaPocMsbPresentLt[i], maxLsb);
    return allFound ? RUXA_STATUS_NOERR : RUXA_STATUS_STREAM_ERR;
}

int appiSliceReferenceList_H265Dec(RuxaH265SliceHeader *hdr, RuxaH265DecState *st)
{
    RuxaH265PicBuf *pic = st->curPic;
    RuxaH265PicNode **link = &pic->refListChain;
    for (int i = 0;; i++) {
        if (!*link) {
            RuxaH265PicNode *node = (RuxaH265PicNode *)srnCalloc(st, sizeof(RuxaH265PicNode));
            if (!node) {
                SRN_ERROR0(st);
                return RUXA_STATUS_MEMORY_ERR;
            }
            void *rec = srnCalloc(st, sizeof(RuxaH265SliceRefLists));
            if (!rec) {
                srnFree(st, node);
                SRN_ERROR0(st);
                return RUXA_STATUS_MEMORY_ERR;
            }
            node->pic = (RuxaH265PicBuf *)rec;
            *link = node;
        }
        if (i >= st->sliceIndex)
            break;
        link = &(*link)->next;
    }
    RuxaH265SliceRefLists *lists = (RuxaH265SliceRefLists *)(void *)(*link)->pic;
    pic->curRefLists = lists;

    const RuxaH265PicList *before = &st->rps[kStCurrBefore], *after = &st->rps[kStCurrAfter],
                          *ltCurr = &st->rps[kLtCurr];
    const uint32_t total = before->count + after->count + ltCurr->count;
    if (total == 0) {
        SRN_ERROR0(st);
        return RUXA_STATUS_STREAM_ERR;
    }
    st->colPic = nullptr;
    const int numLists = hdr->slice_type == 0 ? 2 : 1;
    for (int X = 0; X < numLists; X++) {
        const uint32_t active = hdr->numRefIdxActive[X];
        const uint32_t tempLen = active > total ? active : total;
        RuxaH265PicBuf *temp[kRpsListSize];
        uint8_t tempLt[kRpsListSize];
        const RuxaH265PicList *order[3] = {X ? after : before, X ? before : after, ltCurr};
        uint32_t r = 0;
        while (r < tempLen && r < kRpsListSize) {
            for (int s = 0; s < 3; s++)
                for (uint32_t i = 0; i < order[s]->count && r < tempLen && r < kRpsListSize; i++) {
                    temp[r] = order[s]->pic[i];
                    tempLt[r] = s == 2;
                    r++;
                }
        }
        RuxaH265PicList *out = &lists->list[X];
        const uint8_t mod = X ? hdr->ref_pic_list_modification_flag_l1 : hdr->ref_pic_list_modification_flag_l0;
        const uint32_t *entry = X ? hdr->list_entry_l1 : hdr->list_entry_l0;
        for (uint32_t i = 0; i < active && i < kRpsListSize; i++) {
            uint32_t idx = mod ? entry[i] : i;
            if (idx >= r) {
                SRN_ERROR0(st);
                return RUXA_STATUS_STREAM_ERR;
            }
            out->pic[i] = temp[idx];
            out->poc[i] = temp[idx]->poc;
            out->isLongTerm[i] = tempLt[idx];
        }
        out->count = active;
        if (hdr->slice_temporal_mvp_enabled_flag && X == hdr->colList && hdr->collocated_ref_idx < out->count)
            st->colPic = out->pic[hdr->collocated_ref_idx];
    }
    if (numLists == 1)
        lists->list[1].count = 0;
    return RUXA_STATUS_NOERR;
}

RuxaH265SliceRefLists *appiGetRefPicList_H265Dec(RuxaH265DecState *st, RuxaH265SliceRefLists **perCtb,
                                                 int x, int y)
{
    const RuxaH265SPS *sps = st->activeSps;
    uint32_t rs = (uint32_t)(y >> sps->ctbLog2SizeY) * sps->picWidthInCtbsY + (uint32_t)(x >> sps->ctbLog2SizeY);
    return perCtb[st->activePps->ctbAddrRsToTs[rs]];
}

static int reorderLimit(const RuxaH265DecState *st)
{
    const RuxaH265SPS *sps = st->activeSps;
    return sps ? sps->sps_max_num_reorder_pics[sps->spsMaxSubLayers - 1] : 0;
}

void srnMarkDue(RuxaH265DecState *st, int got)
{
    for (RuxaH265PicNode *n = st->outputQueue; n && got > 0; n = n->next, got--)
        n->pic->flags |= kPicDue;
}

int appiCheckFreePicBuffer_H265Dec(RuxaH265Picture *rec, RuxaH265DecState *st, int *got)
{
    int oldPics = 0, current = 0;
    RuxaH265PicNode **link = &st->outputQueue;
    while (*link) {
        RuxaH265PicNode *n = *link;
        RuxaH265PicBuf *p = n->pic;
        if (p->flags & RUXA_H265_PIC_RELEASED) {
            *link = n->next;
            if (p->flags & (RUXA_H265_PIC_SHORT_TERM | RUXA_H265_PIC_LONG_TERM)) {
                srnPushNode(st, n);
            } else {
                p->flags &= ~kPicDue;
                n->next = st->freeList;
                st->freeList = n;
            }
            continue;
        }
        if (p->epoch < st->epoch)
            oldPics++;
        else
            current++;
        link = &n->next;
    }
    if (rec)
        rec->pOutputQueue = st->outputQueue;
    if (st->freeList)
        return RUXA_STATUS_NOERR;
    int excess = current - reorderLimit(st);
    int pending = oldPics + (excess > 0 ? excess : 0);
    if (got)
        *got = pending;
    if (pending > 0)
        return RUXA_STATUS_BUFFER_FULL;
    if (st->allocatedBuffers == 0 || st->allocatedBuffers < st->totalBuffers)
        return RUXA_STATUS_BUFFER_FULL;
    SRN_ERROR0(st);
    return RUXA_STATUS_STATE_ERR;
}

int appiUpdateDPB_H265Dec(RuxaH265DecState *st, int *got)
{
    *got = 0;
    RuxaH265PicNode *node = st->freeList;
    if (!node)
        return RUXA_STATUS_STATE_ERR;
    st->freeList = node->next;
    RuxaH265PicBuf *cur = node->pic;
    if (st->picOutput) {
        RuxaH265PicNode **link = &st->outputQueue;
        while (*link && ((*link)->pic->poc < cur->poc || (*link)->pic->epoch < st->epoch))
            link = &(*link)->next;
        node->next = *link;
        *link = node;
    } else {
        // Not output: the picture stays only as a reference and its buffer
        // returns to the free list once it leaves the reference list.
        cur->flags |= RUXA_H265_PIC_RELEASED;
        srnPushNode(st, node);
    }
    RuxaH265PicNode **link = &st->refList;
    while (*link) {
        RuxaH265PicNode *n = *link;
        RuxaH265PicBuf *p = n->pic;
        if (p->flags & (RUXA_H265_PIC_SHORT_TERM | RUXA_H265_PIC_LONG_TERM)) {
            link = &n->next;
            continue;
        }
        *link = n->next;
        if (p->flags & RUXA_H265_PIC_RELEASED) {
            p->flags &= ~kPicDue;
            n->next = st->freeList;
            st->freeList = n;
        } else {
            srnPushNode(st, n);
        }
    }
    RuxaH265PicNode *ref = srnPopNode(st);
    if (!ref) {
        SRN_ERROR0(st);
        return RUXA_STATUS_STATE_ERR;
    }
    ref->pic = cur;
    ref->next = st->refList;
    st->refList = ref;
    int queued = 0;
    for (RuxaH265PicNode *n = st->outputQueue; n; n = n->next)
        queued++;
    int excess = queued - reorderLimit(st);
    if (excess > 0)
        *got = excess;
    return RUXA_STATUS_NOERR;
}

// Pictures of the output queue that were never handed to the caller are
// dropped (an IRAP picture with no_output_of_prior_pics_flag, C.5.2.2).
void srnDiscardNotDue(RuxaH265DecState *st)
{
    RuxaH265PicNode **link = &st->outputQueue;
    while (*link) {
        RuxaH265PicNode *n = *link;
        RuxaH265PicBuf *p = n->pic;
        if (p->flags & kPicDue) {
            link = &n->next;
            continue;
        }
        *link = n->next;
        if (p->flags & (RUXA_H265_PIC_SHORT_TERM | RUXA_H265_PIC_LONG_TERM)) {
            // Leaves with the reference list.
            p->flags |= RUXA_H265_PIC_RELEASED;
            srnPushNode(st, n);
        } else {
            p->flags &= ~(RUXA_H265_PIC_RELEASED | kPicDue);
            n->next = st->freeList;
            st->freeList = n;
        }
    }
}

int appiFlushDPB_H265Dec(RuxaH265DecState *st, int *got)
{
    RuxaH265PicNode *n = st->refList;
    st->refList = nullptr;
    while (n) {
        RuxaH265PicNode *next = n->next;
        RuxaH265PicBuf *p = n->pic;
        p->flags &= ~(RUXA_H265_PIC_SHORT_TERM | RUXA_H265_PIC_LONG_TERM);
        if (p->flags & RUXA_H265_PIC_RELEASED) {
            p->flags &= ~kPicDue;
            n->next = st->freeList;
            st->freeList = n;
        } else {
            srnPushNode(st, n);
        }
        n = next;
    }
    int queued = 0;
    for (RuxaH265PicNode *q = st->outputQueue; q; q = q->next)
        queued++;
    *got = queued;
    st->epoch++;
    return RUXA_STATUS_NOERR;
}

void appiSwapPicBuffer_H265Dec(RuxaH265PicBuf *a, RuxaH265PicBuf *b)
{
    for (int i = 0; i < 3; i++) {
        uint8_t *p = a->planes[i];
        a->planes[i] = b->planes[i];
        b->planes[i] = p;
        int32_t s = a->strides[i];
        a->strides[i] = b->strides[i];
        b->strides[i] = s;
    }
}

int srnAllocPicArrays(RuxaH265DecState *st, RuxaH265PicBuf *pic)
{
    const RuxaH265SPS *sps = st->activeSps;
    pic->mvFieldPool = (RuxaH265MvField *)srnMalloc(st, (uint64_t)sps->picSizeInMinPus * sizeof(RuxaH265MvField));
    if (!pic->mvFieldPool)
        return RUXA_STATUS_MEMORY_ERR;
    pic->mvFieldGrid = (RuxaH265MvField **)srnMalloc(st, (uint64_t)sps->picSizeInMinPus * sizeof(void *));
    if (!pic->mvFieldGrid)
        return RUXA_STATUS_MEMORY_ERR;
    pic->ctbRefLists = (RuxaH265SliceRefLists **)srnMalloc(st, (uint64_t)sps->picSizeInCtbsY * sizeof(void *));
    if (!pic->ctbRefLists)
        return RUXA_STATUS_MEMORY_ERR;
    return RUXA_STATUS_NOERR;
}

int srnRegisterExternal(RuxaH265DecState *st, RuxaH265DecFrameAddrInfo *info)
{
    const RuxaH265SPS *sps = st->activeSps;
    if (!sps || !st->workingAllocated || !info) {
        SRN_LOG_FN(st, kLogError, "DecoderSendCmd_H265Video", "NULL input param, or SPS not available");
        return RUXA_STATUS_ARG_ERR;
    }
    if (st->externalDpbMode != 1) {
        SRN_LOG_FN(st, kLogError, "DecoderSendCmd_H265Video", "Not in external buffer mode, can't register dpb");
        return RUXA_STATUS_ARG_ERR;
    }
    if (st->allocatedBuffers == 0) {
        if (info->bufWidth < st->bufWidth || info->bufHeight < st->bufHeight || info->bufWidth % 16 ||
            info->bufHeight % 16 || info->bufWidth > 0x10000 || info->bufHeight > 0x10000) {
            SRN_LOG_FN(st, kLogError, "DecoderSendCmd_H265Video", "Illegal buffer size %dx%d", (int)info->bufWidth, (int)info->bufHeight);
            return RUXA_STATUS_ARG_ERR;
        }
        if (info->totalBufferCount > kPicTableSize || info->totalBufferCount < st->neededBuffers) {
            SRN_LOG_FN(st, kLogError, "DecoderSendCmd_H265Video", "Illegal total buffer count %d, must be in [%d, %d]", (int)info->totalBufferCount,
                      (int)st->neededBuffers, kPicTableSize);
            return RUXA_STATUS_ARG_ERR;
        }
        st->bufWidth = info->bufWidth;
        st->bufHeight = info->bufHeight;
        st->totalBuffers = info->totalBufferCount;
    }
    if (st->allocatedBuffers >= st->totalBuffers) {
        SRN_LOG_FN(st, kLogError, "DecoderSendCmd_H265Video", "Already registered %d buffers count", (int)st->totalBuffers);
        return RUXA_STATUS_ARG_ERR;
    }
    if (!info->ppPlanes || !info->ppPlanes[0] || !info->ppPlanes[1] || !info->ppPlanes[2])
        return RUXA_STATUS_ARG_ERR;
    const uint32_t idx = st->allocatedBuffers;
    RuxaH265PicBuf *pic = &st->picTable[idx];
    for (int i = 0; i < 3; i++)
        pic->planes[i] = info->ppPlanes[i];
    pic->width = sps->pic_width_in_luma_samples;
    pic->height = sps->pic_height_in_luma_samples;
    pic->strides[0] = (int32_t)st->bufWidth;
    pic->strides[1] = pic->strides[2] = (int32_t)st->bufWidth / 2;
    pic->planeCount = 3;
    pic->colorFormat = 13;
    pic->cropX = sps->confWinLeft;
    pic->cropY = sps->confWinTop;
    pic->cropWidth = sps->outputWidth;
    pic->cropHeight = sps->outputHeight;
    SRN_INFO(st, "Register pic buf %d: %p, %p, %p", (int)idx, (void *)pic->planes[0], (void *)pic->planes[1],
             (void *)pic->planes[2]);
    if (srnAllocPicArrays(st, pic) != RUXA_STATUS_NOERR) {
        srnFree(st, pic->mvFieldPool);
        srnFree(st, pic->mvFieldGrid);
        srnFree(st, pic->ctbRefLists);
        return RUXA_STATUS_MEMORY_ERR;
    }
    // The entry's node moves from the spare list to the free list.
    RuxaH265PicNode **link = &st->spareList;
    while (*link && (*link)->pic != pic)
        link = &(*link)->next;
    if (*link) {
        RuxaH265PicNode *n = *link;
        *link = n->next;
        n->next = st->freeList;
        st->freeList = n;
    }
    st->allocatedBuffers++;
    return RUXA_STATUS_NOERR;
}
