#include "sornet_driver.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int stdMalloc(void **out, uint32_t size, uint32_t)
{
    *out = malloc(size ? size : 1);
    return 0;
}
int stdCalloc(void **out, uint32_t size, uint32_t)
{
    *out = calloc(1, size ? size : 1);
    return 0;
}
int stdFree(void **p)
{
    free(*p);
    *p = nullptr;
    return 0;
}
void *stdMemset(void *d, int v, uint32_t n) { return memset(d, v, n); }
void *stdMemcpy(void *d, const void *s, uint32_t n) { return memmove(d, s, n); }
int stdMemcmp(const void *a, const void *b, uint32_t n) { return memcmp(a, b, n); }
int stdLog(void *, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int r = vfprintf(stderr, fmt, ap);
    va_end(ap);
    return r;
}

struct ExternalPool {
    std::vector<std::vector<uint8_t>> blocks;
};

void registerBuffers(RuxaH265DecState *dec, ExternalPool &pool, const RuxaH265DecParsedSeqInfo &info, int count)
{
    uint32_t w = (uint32_t)info.bufWidth, h = (uint32_t)info.bufHeight;
    for (int i = 0; i < count; i++) {
        pool.blocks.emplace_back((size_t)w * h * 3 / 2);
        uint8_t *b = pool.blocks.back().data();
        uint8_t *planes[3] = {b, b + (size_t)w * h, b + (size_t)w * h * 5 / 4};
        RuxaH265DecFrameAddrInfo a = {w, h, (uint32_t)count, planes};
        if (DecoderSendCmd_H265Video(RUXA_H265_CMD_REGISTER_BUF, &a, nullptr, dec) != RUXA_STATUS_NOERR)
            break;
    }
}

} // namespace

RuxaH265DecInitPar srnDefaultInitPar(bool verbose)
{
    RuxaH265DecInitPar p{};
    p.pfnMalloc = stdMalloc;
    p.pfnCalloc = stdCalloc;
    p.pfnFree = stdFree;
    p.pfnMemset = stdMemset;
    p.pfnMemcpy = stdMemcpy;
    p.pfnMemcmp = stdMemcmp;
    p.pfnLog = verbose ? stdLog : nullptr;
    return p;
}

SrnRunResult srnRunStream(const std::vector<uint8_t> &stream, const SrnRunOptions &opt, RuxaH265DecInitPar par,
                          const std::function<void(const RuxaH265PicBuf &)> &onPicture)
{
    SrnRunResult res;
    par.multiThreadMode = opt.threads > 1 ? 1 : 0;
    par.threadNumber = (uint32_t)opt.threads;
    par.filterMode = (uint32_t)opt.filterMode;
    par.skipFlags = opt.skipFlags;
    par.externalDpbMode = opt.external ? 1 : 0;
    RuxaH265DecState *dec = nullptr;
    res.initStatus = DecoderInitAlloc_H265Video(&par, &dec);
    if (res.initStatus != RUXA_STATUS_NOERR)
        return res;
    SrnHeaderSink sink;
    sink.headers = opt.collectHeaders ? &res.headers : nullptr;
    sink.decodePoc = &res.decodePoc;
    srnCollectHeaders(dec, &sink);

    std::vector<uint8_t> buf(stream);  // rewritten in place
    ExternalPool pool;
    RuxaH265Bitstream bs = {buf.data(), (uint32_t)buf.size(), buf.data(), 0};
    RuxaH265Picture pic = {nullptr};
    auto output = [&](int n) {
        RuxaH265PicNode *node = pic.pOutputQueue;
        for (int i = 0; i < n && node; i++, node = node->next) {
            if (node->pic->flags & RUXA_H265_PIC_RELEASED)
                continue;
            res.outputPoc.push_back(node->pic->poc);
            res.outputAfter.push_back(res.headers.size());
            if (onPicture)
                onPicture(*node->pic);
            node->pic->flags |= RUXA_H265_PIC_RELEASED;
        }
        DecoderSendCmd_H265Video(RUXA_H265_CMD_RELEASE_PICS, nullptr, &pic, dec);
    };
    int sameSpot = 0;
    for (int call = 0; call < opt.maxCalls; call++) {
        const uint8_t *before = bs.pCurrent;
        int got = 0;
        int s = DecodeFrame_H265Video(&bs, &pic, dec, &got);
        res.statuses.push_back(s);
        if (s == RUXA_STATUS_NO_NAL_ERR)
            break;
        if (s == RUXA_STATUS_NEW_SEQUENCE) {
            DecoderSendCmd_H265Video(RUXA_H265_CMD_GET_SEQ_INFO, nullptr, &res.seqInfo, dec);
            if (opt.external) {
                pool.blocks.clear();
                pool.blocks.reserve(32);
                registerBuffers(dec, pool, res.seqInfo, res.seqInfo.neededBuffers);
            }
        } else if (s == RUXA_STATUS_PICTURE_READY || s == RUXA_STATUS_BUFFER_FULL) {
            output(got);
        }
        // A call that neither consumes nor reports progress twice in a
        // row at the same place means the decoder is stuck.
        if (bs.pCurrent == before && s != RUXA_STATUS_NEW_SEQUENCE && s != RUXA_STATUS_PICTURE_READY &&
            s != RUXA_STATUS_NOERR) {
            if (++sameSpot > 64) {
                res.stuck = true;
                break;
            }
        } else {
            sameSpot = 0;
        }
    }
    // End of stream: the rest of the queue in queue order.
    DecoderSendCmd_H265Video(RUXA_H265_CMD_RELEASE_PICS, nullptr, &pic, dec);
    int rest = 0;
    for (RuxaH265PicNode *n = pic.pOutputQueue; n; n = n->next)
        rest++;
    output(rest);
    DecoderFree_H265Video(&dec);
    return res;
}
