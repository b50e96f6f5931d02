// A whole all-intra HEVC stream (SORNET_INTRA_STREAM) decoded per
// iteration: libsornet on one thread and with wavefront jobs on eight,
// libavcodec with one thread (its parser splitting the stream), with and
// without its assembly.
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "sornet_driver.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/cpu.h>
}

namespace {

const std::vector<uint8_t> &input()
{
    static std::vector<uint8_t> s = [] {
        const char *p = getenv("SORNET_INTRA_STREAM");
        if (!p)
            return std::vector<uint8_t>();
        std::ifstream f(p, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
    }();
    return s;
}

void sornet(benchmark::State &state)
{
    const std::vector<uint8_t> &in = input();
    if (in.empty())
        return state.SkipWithError("SORNET_INTRA_STREAM not set or unreadable");
    SrnRunOptions opt;
    opt.threads = (int)state.range(0);
    int pictures = 0;
    for (auto _ : state) {
        pictures = 0;
        SrnRunResult r = srnRunStream(in, opt, srnDefaultInitPar(false), [&](const RuxaH265PicBuf &) { pictures++; });
        if (r.initStatus != 0 || pictures == 0)
            return state.SkipWithError("decode failed");
    }
    state.counters["pictures"] = pictures;
}

void libavcodec(benchmark::State &state)
{
    // Arg 0: libavcodec's own x86 assembly off (av_force_cpu_flags(0)),
    // the fairer comparison with our portable-on-x86 kernels.
    av_force_cpu_flags(state.range(0) ? -1 : 0);
    const std::vector<uint8_t> &in = input();
    if (in.empty())
        return state.SkipWithError("SORNET_INTRA_STREAM not set or unreadable");
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_HEVC);
    AVPacket *pkt = av_packet_alloc();
    AVFrame *fr = av_frame_alloc();
    int pictures = 0;
    for (auto _ : state) {
        AVCodecContext *c = avcodec_alloc_context3(codec);
        c->thread_count = 1;
        avcodec_open2(c, codec, nullptr);
        AVCodecParserContext *parser = av_parser_init(AV_CODEC_ID_HEVC);
        pictures = 0;
        const uint8_t *p = in.data();
        int left = (int)in.size();
        auto drain = [&] {
            while (avcodec_receive_frame(c, fr) == 0) {
                pictures++;
                av_frame_unref(fr);
            }
        };
        while (left > 0) {
            uint8_t *out = nullptr;
            int outSize = 0;
            const int used = av_parser_parse2(parser, c, &out, &outSize, p, left, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
            p += used;
            left -= used;
            if (outSize) {
                pkt->data = out;
                pkt->size = outSize;
                avcodec_send_packet(c, pkt);
                drain();
            }
        }
        uint8_t *out = nullptr;
        int outSize = 0;
        av_parser_parse2(parser, c, &out, &outSize, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (outSize) {
            pkt->data = out;
            pkt->size = outSize;
            avcodec_send_packet(c, pkt);
        }
        avcodec_send_packet(c, nullptr);
        drain();
        av_parser_close(parser);
        avcodec_free_context(&c);
        if (pictures == 0)
            return state.SkipWithError("libavcodec gave no picture");
    }
    state.counters["pictures"] = pictures;
    av_force_cpu_flags(-1);
    av_frame_free(&fr);
    av_packet_free(&pkt);
}

} // namespace

BENCHMARK(sornet)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(libavcodec)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
