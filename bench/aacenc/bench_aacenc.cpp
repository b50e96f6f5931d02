// AAC-LC encoding at 128 kbit/s, ours against libavcodec's native encoder.
#include <benchmark/benchmark.h>

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <audcodec/saace.h>

namespace {

constexpr int kRate = 44100, kFrames = 20 * kRate / 1024;

// tones, a noise bed and clicks, interleaved stereo
const std::vector<int16_t> &pcm()
{
    static std::vector<int16_t> v;
    if (!v.empty())
        return v;
    v.resize(size_t(2 * 1024 * kFrames));
    uint32_t r = 1;
    for (size_t i = 0; i < v.size() / 2; i++) {
        const double t = double(i) / kRate;
        r = r * 1664525u + 1013904223u;
        const double n = (double(r >> 8) / 16777216.0 - 0.5) * 0.05;
        const double click = fmod(t, 0.37) < 0.002 ? 0.5 * sin(2 * M_PI * 3000 * t) : 0;
        v[2 * i] = int16_t(32767 * (0.3 * sin(2 * M_PI * 220 * t) + 0.1 * sin(2 * M_PI * 1375 * t) + n + click));
        v[2 * i + 1] = int16_t(32767 * (0.3 * sin(2 * M_PI * 330 * t) + 0.1 * sin(2 * M_PI * 2750 * t) + n));
    }
    return v;
}

void BM_Ours(benchmark::State &st)
{
    const auto &in = pcm();
    std::vector<uint8_t> out(2048);
    for (auto _ : st) {
        acodec_cdsc c{};
        c.aace = {128000, kRate, 2};
        saace_ctx *h = saace_create(&c, nullptr);
        acodec_stat s{};
        size_t bytes = 0;
        for (int f = 0; f < kFrames; f++) {
            acodec_pcm p{};
            p.buf[0] = const_cast<int16_t *>(in.data() + 2048 * f);
            acodec_bs bs{out.data(), 2048, 2048};
            saace_encode(h, &p, &bs, &s);
            bytes += size_t(s.consumed);
        }
        saace_delete(h);
        benchmark::DoNotOptimize(bytes);
    }
    st.counters["x_realtime"] = benchmark::Counter(double(kFrames) * 1024 / kRate * double(st.iterations()),
                                                   benchmark::Counter::kIsRate);
}

void BM_Ffmpeg(benchmark::State &st)
{
    const auto &in = pcm();
    const AVCodec *codec = avcodec_find_encoder_by_name("aac");
    if (!codec) {
        st.SkipWithError("no aac encoder");
        return;
    }
    for (auto _ : st) {
        AVCodecContext *c = avcodec_alloc_context3(codec);
        c->bit_rate = 128000;
        c->sample_rate = kRate;
        c->sample_fmt = AV_SAMPLE_FMT_FLTP;
        av_channel_layout_default(&c->ch_layout, 2);
        c->thread_count = 1;
        avcodec_open2(c, codec, nullptr);
        AVFrame *fr = av_frame_alloc();
        fr->nb_samples = 1024;
        fr->format = AV_SAMPLE_FMT_FLTP;
        av_channel_layout_copy(&fr->ch_layout, &c->ch_layout);
        av_frame_get_buffer(fr, 0);
        AVPacket *pk = av_packet_alloc();
        size_t bytes = 0;
        for (int f = 0; f <= kFrames; f++) {
            if (f < kFrames) {
                av_frame_make_writable(fr);
                float *l = reinterpret_cast<float *>(fr->data[0]), *r = reinterpret_cast<float *>(fr->data[1]);
                for (int i = 0; i < 1024; i++) {
                    l[i] = in[size_t(2048 * f + 2 * i)] / 32768.0f;
                    r[i] = in[size_t(2048 * f + 2 * i + 1)] / 32768.0f;
                }
                fr->pts = int64_t(f) * 1024;
                avcodec_send_frame(c, fr);
            } else {
                avcodec_send_frame(c, nullptr);
            }
            while (avcodec_receive_packet(c, pk) == 0) {
                bytes += size_t(pk->size);
                av_packet_unref(pk);
            }
        }
        av_packet_free(&pk);
        av_frame_free(&fr);
        avcodec_free_context(&c);
        benchmark::DoNotOptimize(bytes);
    }
    st.counters["x_realtime"] = benchmark::Counter(double(kFrames) * 1024 / kRate * double(st.iterations()),
                                                   benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ffmpeg)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
