// The first-picture decode of the thumbnail engine: one CIF intra picture
// (baseline H.263 at qscale 4, and H.263+ with Annexes I, J and T),
// s263td with its fit into a picture of the same size against
// libavcodec's h263 decoder (one thread, decoder opened per picture as
// the engine creates a decoder per extract).
#include <string.h>

#include <vector>

#include <benchmark/benchmark.h>

#include "../common/lavc_decode.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include <mediathumb/s263td.h>

namespace {

constexpr int kW = 352, kH = 288;

using Packets = std::vector<std::vector<uint8_t>>;

Packets encode(AVCodecID id, bool annexes)
{
    Packets out;
    const AVCodec *c = avcodec_find_encoder(id);
    AVCodecContext *e = avcodec_alloc_context3(c);
    e->width = kW;
    e->height = kH;
    e->pix_fmt = AV_PIX_FMT_YUV420P;
    e->time_base = {1, 25};
    e->gop_size = 1;
    e->flags |= AV_CODEC_FLAG_QSCALE;
    e->global_quality = FF_QP2LAMBDA * 4;
    if (annexes) e->flags |= AV_CODEC_FLAG_AC_PRED | AV_CODEC_FLAG_LOOP_FILTER;
    if (avcodec_open2(e, c, nullptr) < 0) abort();
    AVFrame *f = av_frame_alloc();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = kW;
    f->height = kH;
    av_frame_get_buffer(f, 32);
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++)
            f->data[0][y * f->linesize[0] + x] = uint8_t(((x * 3) ^ (y * 5)) + 40 * ((x / 48 + y / 48) & 1));
    for (int y = 0; y < kH / 2; y++)
        for (int x = 0; x < kW / 2; x++) {
            f->data[1][y * f->linesize[1] + x] = uint8_t(96 + (x & 63));
            f->data[2][y * f->linesize[2] + x] = uint8_t(160 - (y & 63));
        }
    f->pts = 0;
    f->quality = e->global_quality;
    AVPacket *p = av_packet_alloc();
    avcodec_send_frame(e, f);
    avcodec_send_frame(e, nullptr);
    while (avcodec_receive_packet(e, p) == 0) {
        out.emplace_back(p->data, p->data + p->size);
        av_packet_unref(p);
    }
    av_packet_free(&p);
    av_frame_free(&f);
    avcodec_free_context(&e);
    return out;
}

const Packets &baseline()
{
    static const Packets s = encode(AV_CODEC_ID_H263, false);
    return s;
}

const Packets &plus()
{
    static const Packets s = encode(AV_CODEC_ID_H263P, true);
    return s;
}

void ours(benchmark::State &state, const Packets &packets)
{
    std::vector<uint8_t> pix(kW * kH * 3 / 2);
    simgp_img img;
    memset(&img, 0, sizeof img);
    img.fmt = SIMGP_FMT_YUV420;
    for (int p = 0; p < 3; ++p) {
        img.width[p] = p ? kW / 2 : kW;
        img.height[p] = p ? kH / 2 : kH;
        img.stride[p] = img.width[p];
        img.buf_height[p] = img.height[p];
    }
    img.plane[0] = pix.data();
    img.plane[1] = pix.data() + kW * kH;
    img.plane[2] = img.plane[1] + kW * kH / 4;
    int pictures = 0;
    for (auto _ : state) {
        int32_t err;
        void *h = s263td_create(0, &err);
        sthmb_bitb in;
        memset(&in, 0, sizeof in);
        in.addr = const_cast<uint8_t *>(packets[0].data());
        in.data_size = int64_t(packets[0].size());
        sthmbc_opt opt = {0, 0, 0, 0};
        sthmbc_info info;
        if (s263td_decode(h, &in, &opt, &img, &info) == 0) pictures++;
        benchmark::DoNotOptimize(pix.data());
        s263td_delete(h);
    }
    state.counters["pictures/s"] = benchmark::Counter(pictures, benchmark::Counter::kIsRate);
}

void BM_ours_baseline(benchmark::State &state) { ours(state, baseline()); }
void BM_libavcodec_baseline(benchmark::State &state) { bench::lavc_decode(state, AV_CODEC_ID_H263, baseline()); }
void BM_libavcodec_c_baseline(benchmark::State &state) { bench::lavc_decode_c(state, AV_CODEC_ID_H263, baseline()); }
void BM_ours_plus(benchmark::State &state) { ours(state, plus()); }
void BM_libavcodec_plus(benchmark::State &state) { bench::lavc_decode(state, AV_CODEC_ID_H263, plus()); }
void BM_libavcodec_c_plus(benchmark::State &state) { bench::lavc_decode_c(state, AV_CODEC_ID_H263, plus()); }

BENCHMARK(BM_ours_baseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_libavcodec_baseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_libavcodec_c_baseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ours_plus)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_libavcodec_plus)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_libavcodec_c_plus)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
