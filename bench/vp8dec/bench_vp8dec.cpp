// One 720p VP8 stream (VP8_BENCH_IVF) decoded whole per iteration by
// svp8d (1 and 4 cores), libvpx (1 and 4 threads) and libavcodec.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>
#include <vidcodec/svp8d.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "containers.h"

namespace {

struct Input {
    std::string data;
    coded_stream s;
    bool ok = false;
};

const Input &input()
{
    static Input in = [] {
        Input r;
        const char *p = getenv("VP8_BENCH_IVF");
        if (!p)
            return r;
        std::ifstream f(p, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        r.data = ss.str();
        std::string err;
        r.ok = ivf_split((const uint8_t *)r.data.data(), r.data.size(), &r.s, &err);
        return r;
    }();
    return in;
}

void ours(benchmark::State &state)
{
    const Input &in = input();
    if (!in.ok) {
        state.SkipWithError("VP8_BENCH_IVF not set or unreadable");
        return;
    }
    svp8_init();
    svp8d_set_core_override((int)state.range(0));
    for (auto _ : state) {
        vcodec_cdsc cd;
        memset(&cd, 0, sizeof cd);
        int e;
        svp8d_ctx *h = svp8d_create(&cd, &e);
        for (const auto &u : in.s.units) {
            vcodec_bs bs{};
            bs.addr = const_cast<uint8_t *>(u.data);
            bs.size = bs.bsize = (int32_t)u.size;
            simgp_img img;
            vcodec_stat st;
            svp8d_decode(h, &bs, &img, &st);
            benchmark::DoNotOptimize(img.plane[0]);
        }
        svp8d_delete(h);
    }
    state.counters["fps"] = benchmark::Counter((double)in.s.units.size(), benchmark::Counter::kIsIterationInvariantRate);
}

void libvpx(benchmark::State &state)
{
    const Input &in = input();
    if (!in.ok) {
        state.SkipWithError("VP8_BENCH_IVF not set or unreadable");
        return;
    }
    for (auto _ : state) {
        vpx_codec_ctx_t ctx;
        vpx_codec_dec_cfg_t cfg = {};
        cfg.threads = (unsigned)state.range(0);
        vpx_codec_dec_init(&ctx, vpx_codec_vp8_dx(), &cfg, 0);
        for (const auto &u : in.s.units) {
            vpx_codec_decode(&ctx, u.data, (unsigned)u.size, nullptr, 0);
            vpx_codec_iter_t it = nullptr;
            while (vpx_image_t *img = vpx_codec_get_frame(&ctx, &it))
                benchmark::DoNotOptimize(img->planes[0]);
        }
        vpx_codec_destroy(&ctx);
    }
    state.counters["fps"] = benchmark::Counter((double)in.s.units.size(), benchmark::Counter::kIsIterationInvariantRate);
}

void libavcodec(benchmark::State &state)
{
    const Input &in = input();
    if (!in.ok) {
        state.SkipWithError("VP8_BENCH_IVF not set or unreadable");
        return;
    }
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_VP8);
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    for (auto _ : state) {
        AVCodecContext *ctx = avcodec_alloc_context3(codec);
        ctx->thread_count = 1;
        avcodec_open2(ctx, codec, nullptr);
        for (const auto &u : in.s.units) {
            pkt->data = const_cast<uint8_t *>(u.data);
            pkt->size = (int)u.size;
            avcodec_send_packet(ctx, pkt);
            while (avcodec_receive_frame(ctx, frame) == 0)
                benchmark::DoNotOptimize(frame->data[0]);
        }
        avcodec_free_context(&ctx);
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    state.counters["fps"] = benchmark::Counter((double)in.s.units.size(), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(ours)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(libvpx)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(libavcodec)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
