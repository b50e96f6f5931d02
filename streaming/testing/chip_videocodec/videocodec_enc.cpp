// KOVA6410 H.264 encoder over libvidcodec's s264e: Annex B output with
// 4-byte start codes, slices cut by bytes when slice mode is on.
#include <chip/videocodec.h>

#include <stdio.h>
#include <string.h>

#include <new>

#include <vidcodec/s264e.h>

namespace {

// Encodes 4:2:0 pictures from the chip's contiguous memory and appends the stream to the caller's
// bitstream record, whose nBsByteLen is the write position for headers and frames alike. Creation
// maps the chip's parameters to s264e settings and writes the SPS and PPS at once. Commands do not
// reach s264e directly: they are stored in the handle, and the next EncodeFrame_Kova6410 passes
// them on, then clears them if it succeeds. A stored rate of 0 means that no change is waiting.
struct Kova6410Enc {
    s264e_ctx *enc = nullptr;
    int32_t width = 0, height = 0;
    bool idr = false;
    int32_t bitrate = 0, framerate = 0;
};

// Room left in bs, or -1 when the record is inconsistent.
int64_t room(const RuxaKova6410Bitstream *bs)
{
    // A full buffer gives 0, not -1: creation lets it through to the header calls, while
    // EncodeFrame_Kova6410 refuses it.
    if (!bs || !bs->pBsBuffer || bs->nBsByteLen > bs->nBsBufSize)
        return -1;
    return (int64_t)bs->nBsBufSize - bs->nBsByteLen;
}

}  // namespace

extern "C" int GetLibVersion_Kova6410ENC(char *text, int size)
{
    if (!text || size < 1)
        return -1;
    snprintf(text, (size_t)size, "KOVA6410ENC over s264e 1.0");
    return 0;
}

extern "C" int EncoderInitAlloc_Kova6410(const RuxaKova6410EncParSet *par, const RuxaKova6410Callbacks *,
                                         RuxaKova6410Bitstream *bs, void **handle)
{
    if (!par || !handle || par->eOutputStrmFmt != 5 || par->iWidth <= 15 || par->iHeight <= 15 ||
        par->iWidth > VCODEC_MAX_SIDE || par->iHeight > VCODEC_MAX_SIDE || (par->iWidth & 1) ||
        (par->iHeight & 1) || room(bs) < 0)
        return -1;
    s264_init();
    vcodec_cdsc c{};
    c.word[S264E_CFG_WIDTH] = par->iWidth;
    c.word[S264E_CFG_HEIGHT] = par->iHeight;
    // iFrameRateDen is not read, so iFrameRateNum has to be in whole frames per second. Values out
    // of range become 15.
    const int32_t fps = par->iFrameRateNum > 0 && par->iFrameRateNum <= S264E_MAX_FRAMERATE ? par->iFrameRateNum : 15;
    c.word[S264E_CFG_FRAMERATE] = fps;
    // Rate control needs both the flag and a positive bit rate; otherwise a fixed QP is used. An
    // iInitQP of 0 counts as unset and gives 25.
    if (par->bRCEnable && par->iRCBitRate > 0)
        c.word[S264E_CFG_BITRATE] = par->iRCBitRate < S264E_MAX_BITRATE ? par->iRCBitRate : S264E_MAX_BITRATE;
    else
        c.word[S264E_CFG_QP] = par->iInitQP > 0 && par->iInitQP <= 51 ? par->iInitQP : 25;
    c.word[S264E_CFG_IDR_PERIOD] = par->iGopSize >= 2 ? par->iGopSize : 30;
    c.word[S264E_CFG_REF_FRAMES] = 1;
    // Limits below 512 bits, or 64 bytes, leave slice mode off.
    if (par->bSliceMode && par->iSliceSize >= 8 * 64) {
        // s264e closes a slice after the macroblock that reaches its
        // size; the headroom keeps that last macroblock within the limit.
        const int32_t limit = par->iSliceSize / 8, headroom = limit / 2 < 384 ? limit / 2 : 384;
        c.word[S264E_CFG_SLICE_MODE] = 2;
        // 8000 bits make a limit of 1000 bytes, and 1000 - 384 = 616 is passed on. For 4096 bits
        // the limit is 512 and half of it is kept back, leaving 256.
        c.word[S264E_CFG_SLICE_ARG] = limit - headroom;
    }
    c.word[S264E_CFG_QP_MIN] = 10;
    c.word[S264E_CFG_QP_MAX] = 51;
    c.word[S264E_CFG_ANNEXB] = 1;
    c.word[S264E_CFG_DEBLOCK] = par->bDeblocking ? 1 : 0;
    int err = 0;
    s264e_ctx *enc = s264e_create(&c, &err);
    if (!enc)
        return err ? err : -1;
    // The SPS goes first because the PPS refers to it. Room and address are worked out again each
    // time, so the second header lands behind the first.
    for (int k = 0; k < 2; k++) {
        vcodec_bs out{};
        out.addr = bs->pBsBuffer + bs->nBsByteLen;
        out.bsize = out.size = (int32_t)room(bs);
        s264e_stat st{};
        const int rc = k == 0 ? s264e_encode_sps(enc, &out, &st) : s264e_encode_pps(enc, &out, &st);
        if (rc != 0) {
            s264e_delete(enc);
            return rc;
        }
        bs->nBsByteLen += (uint32_t)st.bytes;
    }
    Kova6410Enc *e = new (std::nothrow) Kova6410Enc();
    if (!e) {
        s264e_delete(enc);
        return -1;
    }
    e->enc = enc;
    e->width = par->iWidth;
    e->height = par->iHeight;
    *handle = e;
    return 0;
}

extern "C" int EncodeFrame_Kova6410(const RuxaKova6410Picture *pic, RuxaKova6410Bitstream *bs, uint32_t *info,
                                    void *handle)
{
    Kova6410Enc *e = (Kova6410Enc *)handle;
    // The size is fixed at creation, so another size needs a new encoder. Strides may exceed the
    // width but not fall below it.
    if (!e || !pic || !info || room(bs) <= 0 || pic->width != e->width || pic->height != e->height ||
        pic->strideY < pic->width || pic->strideU < (pic->width + 1) / 2 || pic->strideV < (pic->width + 1) / 2)
        return -1;
    // The lookups cover whole planes, row padding included: 640 x 480 without padding needs 307200
    // bytes of luma and 76800 for each chroma plane.
    const uint32_t ly = (uint32_t)pic->strideY * (uint32_t)pic->height;
    const uint32_t lc = (uint32_t)pic->strideU * (uint32_t)((pic->height + 1) / 2);
    uint8_t *y = (uint8_t *)kova6410_os_api_pcontmem_lookup(pic->phyY, ly);
    uint8_t *u = (uint8_t *)kova6410_os_api_pcontmem_lookup(pic->phyU, lc);
    uint8_t *v = (uint8_t *)kova6410_os_api_pcontmem_lookup(pic->phyV, lc);
    if (!y || !u || !v)
        return -1;
    simgp_img img{};
    img.width[0] = pic->width;
    img.height[0] = pic->height;
    img.width[1] = img.width[2] = (pic->width + 1) / 2;
    img.height[1] = img.height[2] = (pic->height + 1) / 2;
    img.stride[0] = pic->strideY;
    img.stride[1] = pic->strideU;
    img.stride[2] = pic->strideV;
    img.buf_height[0] = pic->height;
    img.buf_height[1] = img.buf_height[2] = (pic->height + 1) / 2;
    img.plane[0] = y, img.plane[1] = u, img.plane[2] = v;
    img.fmt = SIMGP_FMT_YUV420;
    int32_t opt[4] = {e->idr ? 1 : 0, 0, e->bitrate, e->framerate};
    vcodec_bs out{};
    out.addr = bs->pBsBuffer + bs->nBsByteLen;
    out.bsize = out.size = (int32_t)room(bs);
    s264e_stat st{};
    const int rc = s264e_encode(e->enc, &img, opt, &out, &st);
    if (rc != 0)
        return rc;
    // Reached only on success, so after a failed encode the key frame and rate requests stay for
    // the next picture.
    e->idr = false;
    e->bitrate = e->framerate = 0;
    bs->nBsByteLen += (uint32_t)st.bytes;
    // NAL type 5 is an IDR slice.
    info[0] = st.nal_type == 5 ? 0 : 1;
    return 0;
}

// Repeated updates before a frame overwrite each other, and the last one counts. A bit rate above
// the maximum is lowered to it, but a frame rate out of range is ignored and the call still
// returns 0.
extern "C" int EncodeSendCmd_Kova6410(int cmd, const RuxaKova6410EncParSet *par, int, void *handle)
{
    Kova6410Enc *e = (Kova6410Enc *)handle;
    if (!e)
        return -1;
    if (cmd == RUXAKOVA6410_REFRESH_INTRAFRAME) {
        e->idr = true;
        return 0;
    }
    if (cmd == RUXAKOVA6410_SET_UPDATEENCPARA && par) {
        if (par->iRCBitRate > 0)
            e->bitrate = par->iRCBitRate < S264E_MAX_BITRATE ? par->iRCBitRate : S264E_MAX_BITRATE;
        if (par->iFrameRateNum > 0 && par->iFrameRateNum <= S264E_MAX_FRAMERATE)
            e->framerate = par->iFrameRateNum;
        return 0;
    }
    // Also reached by a parameter update without a parameter set.
    return -1;
}

extern "C" int EncoderFree_Kova6410(void **handle)
{
    // The handle is cleared below, so freeing twice through the same variable returns -1.
    if (!handle || !*handle)
        return -1;
    Kova6410Enc *e = (Kova6410Enc *)*handle;
    s264e_delete(e->enc);
    delete e;
    *handle = nullptr;
    return 0;
}
