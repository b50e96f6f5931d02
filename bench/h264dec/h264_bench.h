// Shared by bench_h264dec and bench_h264dec_mt: the stream in
// H264_BENCH_STREAM (Annex B) cut into NAL units for s264d and into access
// units by libavcodec's parser, and one whole decode of it per iteration by
// each decoder, counted in pictures ("fps").
#pragma once

#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <vidcodec/s264d.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/cpu.h>
}

namespace h264bench {

struct Input {
    std::string data;
    std::vector<std::pair<size_t, size_t>> nals;  // offset, size (start code included)
    std::vector<std::string> access_units;       // for libavcodec, cut by its parser
    bool ok = false;
};

inline const Input &input()
{
    static Input in = [] {
        Input r;
        const char *p = getenv("H264_BENCH_STREAM");
        if (!p)
            return r;
        std::ifstream f(p, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        r.data = ss.str();
        const auto *d = reinterpret_cast<const uint8_t *>(r.data.data());
        std::vector<size_t> starts;
        for (size_t i = 0; i + 3 <= r.data.size(); i++)
            if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1)
                starts.push_back(i);
        for (size_t k = 0; k < starts.size(); k++)
            r.nals.push_back({starts[k], (k + 1 < starts.size() ? starts[k + 1] : r.data.size()) - starts[k]});
        const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        AVCodecParserContext *parser = av_parser_init(AV_CODEC_ID_H264);
        AVCodecContext *ctx = avcodec_alloc_context3(codec);
        const uint8_t *cur = d;
        int left = static_cast<int>(r.data.size());
        for (;;) {
            uint8_t *out = nullptr;
            int out_size = 0;
            const int used = av_parser_parse2(parser, ctx, &out, &out_size, cur, left, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
            cur += used;
            left -= used;
            if (out_size)
                r.access_units.emplace_back(reinterpret_cast<const char *>(out), out_size);
            if (left == 0 && out_size == 0)
                break;
        }
        av_parser_close(parser);
        avcodec_free_context(&ctx);
        r.ok = !r.nals.empty();
        return r;
    }();
    return in;
}

inline void run_ours(benchmark::State &state, int mode)
{
    const Input &in = input();
    if (!in.ok) {
        state.SkipWithError("H264_BENCH_STREAM not set or unreadable");
        return;
    }
    s264_init();
    int pictures = 0;
    for (auto _ : state) {
        vcodec_cdsc cd;
        memset(&cd, 0, sizeof cd);
        cd.h264d.annexb = 1;
        cd.h264d.thread_mode = mode;
        int e;
        s264d_ctx *h = s264d_create(&cd, &e);
        pictures = 0;
        for (const auto &n : in.nals) {
            vcodec_bs bs{};
            bs.addr = reinterpret_cast<uint8_t *>(const_cast<char *>(in.data.data() + n.first));
            bs.size = bs.bsize = static_cast<int32_t>(n.second);
            simgp_img img;
            vcodec_stat st;
            if (s264d_decode(h, &bs, &img, &st) >= 0 && st.pic_out)
                pictures++;
            benchmark::DoNotOptimize(img.plane[0]);
        }
        simgp_img img;
        vcodec_stat st;
        while (s264d_dpb_flush(h, &img, &st) == 0)
            pictures++;
        s264d_delete(h);
    }
    state.counters["fps"] = benchmark::Counter(pictures, benchmark::Counter::kIsIterationInvariantRate);
}

inline void run_libavcodec(benchmark::State &state, bool noasm, int threads)
{
    const Input &in = input();
    if (!in.ok) {
        state.SkipWithError("H264_BENCH_STREAM not set or unreadable");
        return;
    }
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    int pictures = 0;
    for (auto _ : state) {
        AVCodecContext *ctx = avcodec_alloc_context3(codec);
        ctx->thread_count = threads;
        if (noasm)
            av_force_cpu_flags(0);
        avcodec_open2(ctx, codec, nullptr);
        pictures = 0;
        for (const auto &au : in.access_units) {
            pkt->data = reinterpret_cast<uint8_t *>(const_cast<char *>(au.data()));
            pkt->size = static_cast<int>(au.size());
            avcodec_send_packet(ctx, pkt);
            while (avcodec_receive_frame(ctx, frame) == 0)
                pictures++;
        }
        avcodec_send_packet(ctx, nullptr);
        while (avcodec_receive_frame(ctx, frame) == 0)
            pictures++;
        avcodec_free_context(&ctx);
        if (noasm)  // kept off for the whole decode: the DSP tables are chosen at the first SPS
            av_force_cpu_flags(-1);
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    state.counters["fps"] = benchmark::Counter(pictures, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace h264bench
