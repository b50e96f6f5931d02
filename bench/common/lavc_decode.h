// libavcodec's decode of a packet list, one thread, as the peer side of
// the video decoder benchmarks: every packet sent, every picture
// received, the decoder drained at the end; pictures/s as a counter.
#pragma once

#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/cpu.h>
#include <libavutil/frame.h>
}

namespace bench {

inline void lavc_decode(benchmark::State &state, AVCodecID id, const std::vector<std::vector<uint8_t>> &packets)
{
    const AVCodec *c = avcodec_find_decoder(id);
    AVPacket *p = av_packet_alloc();
    AVFrame *f = av_frame_alloc();
    int pictures = 0;
    for (auto _ : state) {
        AVCodecContext *d = avcodec_alloc_context3(c);
        d->thread_count = 1;
        avcodec_open2(d, c, nullptr);
        for (const auto &pk : packets) {
            p->data = const_cast<uint8_t *>(pk.data());
            p->size = (int)pk.size();
            avcodec_send_packet(d, p);
            while (avcodec_receive_frame(d, f) == 0)
                pictures++;
        }
        avcodec_send_packet(d, nullptr);
        while (avcodec_receive_frame(d, f) == 0)
            pictures++;
        avcodec_free_context(&d);
    }
    state.counters["pictures/s"] = benchmark::Counter(pictures, benchmark::Counter::kIsRate);
    av_frame_free(&f);
    av_packet_free(&p);
}

// The same with libavcodec's SIMD switched off: its C code, comparable with
// our portable kernels on hosts where NEON is only emulated.
inline void lavc_decode_c(benchmark::State &state, AVCodecID id, const std::vector<std::vector<uint8_t>> &packets)
{
    av_force_cpu_flags(0);
    lavc_decode(state, id, packets);
    av_force_cpu_flags(-1);
}

} // namespace bench
