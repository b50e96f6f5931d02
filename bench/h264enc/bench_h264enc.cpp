// bench_h264enc_run IN.yuv W H FPS KBITS OUT_OURS.264 OUT_OPENH264.264
// Encodes the same 4:2:0 pictures with s264e and with openh264, both at
// KBITS with their rate control, one thread, and prints per encoder the
// pictures per second of the encode calls and the bit rate reached.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <vector>

#include <vidcodec/s264e.h>
#include <wels/codec_api.h>

namespace {

using clock_type = std::chrono::steady_clock;

struct result {
    double seconds = 0;
    size_t bytes = 0;
};

void describe(uint8_t *f, int w, int h, simgp_img *p)
{
    memset(p, 0, sizeof *p);
    p->width[0] = w;
    p->height[0] = h;
    p->width[1] = p->width[2] = w / 2;
    p->height[1] = p->height[2] = h / 2;
    p->stride[0] = w;
    p->stride[1] = p->stride[2] = w / 2;
    p->plane[0] = f;
    p->plane[1] = f + w * h;
    p->plane[2] = p->plane[1] + w * h / 4;
    p->fmt = SIMGP_FMT_YUV420;
}

result ours(std::vector<uint8_t> &yuv, int w, int h, int fps, int kbits, FILE *out)
{
    result r;
    s264_init();
    vcodec_cdsc cd;
    memset(&cd, 0, sizeof cd);
    cd.word[S264E_CFG_WIDTH] = w;
    cd.word[S264E_CFG_HEIGHT] = h;
    cd.word[S264E_CFG_FRAMERATE] = fps;
    cd.word[S264E_CFG_BITRATE] = kbits * 1000;
    cd.word[S264E_CFG_IDR_PERIOD] = 2 * fps;
    cd.word[S264E_CFG_REF_FRAMES] = 1;
    cd.word[S264E_CFG_QP_MIN] = 10;
    cd.word[S264E_CFG_QP_MAX] = 51;
    cd.word[S264E_CFG_ANNEXB] = 1;
    cd.word[S264E_CFG_DEBLOCK] = 1;
    s264e_ctx *e = s264e_create(&cd, nullptr);
    if (!e)
        return r;
    std::vector<uint8_t> buf(4 * (size_t)w * h);
    vcodec_bs bs{buf.data(), (int32_t)buf.size(), (int32_t)buf.size(), 0, 0};
    s264e_stat st;
    s264e_encode_sps(e, &bs, &st);
    fwrite(buf.data(), 1, st.bytes, out);
    r.bytes += st.bytes;
    s264e_encode_pps(e, &bs, &st);
    fwrite(buf.data(), 1, st.bytes, out);
    r.bytes += st.bytes;
    const size_t fs = (size_t)w * h * 3 / 2;
    for (size_t off = 0; off + fs <= yuv.size(); off += fs) {
        simgp_img pic;
        describe(yuv.data() + off, w, h, &pic);
        bs.size = (int32_t)buf.size();
        const auto t0 = clock_type::now();
        if (s264e_encode(e, &pic, nullptr, &bs, &st))
            break;
        r.seconds += std::chrono::duration<double>(clock_type::now() - t0).count();
        fwrite(buf.data(), 1, st.bytes, out);
        r.bytes += st.bytes;
    }
    s264e_delete(e);
    return r;
}

result openh264(std::vector<uint8_t> &yuv, int w, int h, int fps, int kbits, FILE *out)
{
    result r;
    ISVCEncoder *e = nullptr;
    if (WelsCreateSVCEncoder(&e) || !e)
        return r;
    SEncParamBase p;
    memset(&p, 0, sizeof p);
    p.iUsageType = CAMERA_VIDEO_REAL_TIME;
    p.fMaxFrameRate = (float)fps;
    p.iPicWidth = w;
    p.iPicHeight = h;
    p.iTargetBitrate = kbits * 1000;
    p.iRCMode = RC_BITRATE_MODE;
    if (e->Initialize(&p)) {
        WelsDestroySVCEncoder(e);
        return r;
    }
    int idr = 2 * fps;
    e->SetOption(ENCODER_OPTION_IDR_INTERVAL, &idr);
    bool skip = false;  // every picture coded, as the others do
    e->SetOption(ENCODER_OPTION_RC_FRAME_SKIP, &skip);
    const size_t fs = (size_t)w * h * 3 / 2;
    int n = 0;
    for (size_t off = 0; off + fs <= yuv.size(); off += fs, n++) {
        SSourcePicture pic;
        memset(&pic, 0, sizeof pic);
        pic.iPicWidth = w;
        pic.iPicHeight = h;
        pic.iColorFormat = videoFormatI420;
        pic.iStride[0] = w;
        pic.iStride[1] = pic.iStride[2] = w / 2;
        pic.pData[0] = yuv.data() + off;
        pic.pData[1] = pic.pData[0] + w * h;
        pic.pData[2] = pic.pData[1] + w * h / 4;
        pic.uiTimeStamp = (long long)n * 1000 / fps;
        SFrameBSInfo info;
        memset(&info, 0, sizeof info);
        const auto t0 = clock_type::now();
        if (e->EncodeFrame(&pic, &info) != cmResultSuccess)
            break;
        r.seconds += std::chrono::duration<double>(clock_type::now() - t0).count();
        if (info.eFrameType == videoFrameTypeSkip)
            continue;
        for (int l = 0; l < info.iLayerNum; l++) {
            const SLayerBSInfo &li = info.sLayerInfo[l];
            size_t len = 0;
            for (int k = 0; k < li.iNalCount; k++)
                len += li.pNalLengthInByte[k];
            fwrite(li.pBsBuf, 1, len, out);
            r.bytes += len;
        }
    }
    e->Uninitialize();
    WelsDestroySVCEncoder(e);
    return r;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 8) {
        fprintf(stderr, "usage: bench_h264enc_run IN.yuv W H FPS KBITS OUT_OURS OUT_OPENH264\n");
        return 2;
    }
    const int w = atoi(argv[2]), h = atoi(argv[3]), fps = atoi(argv[4]), kbits = atoi(argv[5]);
    FILE *in = fopen(argv[1], "rb");
    if (!in || w <= 0 || h <= 0 || fps <= 0 || kbits <= 0)
        return 1;
    std::vector<uint8_t> yuv;
    uint8_t tmp[65536];
    size_t n;
    while ((n = fread(tmp, 1, sizeof tmp, in)) > 0)
        yuv.insert(yuv.end(), tmp, tmp + n);
    fclose(in);
    const size_t pics = yuv.size() / ((size_t)w * h * 3 / 2);
    FILE *a = fopen(argv[6], "wb"), *b = fopen(argv[7], "wb");
    if (!a || !b)
        return 1;
    const result ro = ours(yuv, w, h, fps, kbits, a), rh = openh264(yuv, w, h, fps, kbits, b);
    fclose(a);
    fclose(b);
    auto line = [&](const char *name, const result &r) {
        printf("%-9s %7.1f pictures/s %8.0f kbit/s\n", name, r.seconds > 0 ? pics / r.seconds : 0.0,
               8.0 * r.bytes * fps / pics / 1000);
    };
    line("s264e", ro);
    line("openh264", rh);
    return 0;
}
