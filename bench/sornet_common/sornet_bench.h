// The libsornet and libavcodec sides of the libsornet benchmarks: a whole
// HEVC stream decoded per iteration, pictures of the last one as a counter.
#pragma once

#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "sornet_driver.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace sornet_bench {

inline void sornet(benchmark::State &state, const std::vector<uint8_t> &in, const SrnRunOptions &opt)
{
    int pictures = 0;
    for (auto _ : state) {
        pictures = 0;
        SrnRunResult r = srnRunStream(in, opt, srnDefaultInitPar(false), [&](const RuxaH265PicBuf &) { pictures++; });
        if (r.initStatus != 0 || pictures == 0)
            return state.SkipWithError("decode failed");
    }
    state.counters["pictures"] = pictures;
}

// libavcodec's HEVC decoder on threads threads, its parser splitting the
// stream; every picture taken as soon as it is out, the decoder drained.
inline void libavcodec(benchmark::State &state, const std::vector<uint8_t> &in, int threads)
{
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_HEVC);
    AVPacket *pkt = av_packet_alloc();
    AVFrame *fr = av_frame_alloc();
    int pictures = 0;
    for (auto _ : state) {
        AVCodecContext *c = avcodec_alloc_context3(codec);
        c->thread_count = threads;
        avcodec_open2(c, codec, nullptr);
        AVCodecParserContext *parser = av_parser_init(AV_CODEC_ID_HEVC);
        pictures = 0;
        auto drain = [&] {
            while (avcodec_receive_frame(c, fr) == 0) {
                pictures++;
                av_frame_unref(fr);
            }
        };
        auto send = [&](const uint8_t *data, int size) {
            uint8_t *out = nullptr;
            int outSize = 0;
            const int used = av_parser_parse2(parser, c, &out, &outSize, data, size, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
            if (outSize) {
                pkt->data = out;
                pkt->size = outSize;
                avcodec_send_packet(c, pkt);
                drain();
            }
            return used;
        };
        const uint8_t *p = in.data();
        int left = (int)in.size();
        while (left > 0) {
            const int used = send(p, left);
            p += used;
            left -= used;
        }
        send(nullptr, 0);
        avcodec_send_packet(c, nullptr);
        drain();
        av_parser_close(parser);
        avcodec_free_context(&c);
        if (pictures == 0)
            return state.SkipWithError("libavcodec gave no picture");
    }
    state.counters["pictures"] = pictures;
    av_frame_free(&fr);
    av_packet_free(&pkt);
}

} // namespace sornet_bench
