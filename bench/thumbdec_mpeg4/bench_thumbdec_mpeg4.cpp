// One 720p I-VOP (MPEG4_IVOP, a raw m4v stream) decoded per iteration as
// a thumbnail extract runs it (decoder created, one picture, deleted):
// smp4vtd into a picture of the coded size, and libavcodec (one thread).
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <mediathumb/smp4vtd.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

const std::string &input()
{
    static std::string s = [] {
        const char *p = getenv("MPEG4_IVOP");
        if (!p) return std::string();
        std::ifstream f(p, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }();
    return s;
}

constexpr int kW = 1280, kH = 720;

void mpeg4_ours(benchmark::State &state)
{
    const std::string &in = input();
    if (in.empty()) return state.SkipWithError("MPEG4_IVOP not set or unreadable");
    std::vector<uint8_t> px(size_t(kW) * kH * 3 / 2);
    simgp_img img;
    memset(&img, 0, sizeof img);
    img.fmt = SIMGP_FMT_YUV420;
    for (int p = 0; p < 3; ++p) {
        img.width[p] = img.stride[p] = p ? kW / 2 : kW;
        img.height[p] = img.buf_height[p] = p ? kH / 2 : kH;
    }
    img.plane[0] = px.data();
    img.plane[1] = px.data() + size_t(kW) * kH;
    img.plane[2] = img.plane[1] + size_t(kW / 2) * (kH / 2);
    sthmb_bitb b{};
    b.addr = reinterpret_cast<uint8_t *>(const_cast<char *>(in.data()));
    b.data_size = int64_t(in.size());
    sthmbc_opt opt = {kW, kH, 2, 0};
    for (auto _ : state) {
        int32_t err;
        void *d = smp4vtd_create(0, &err);
        sthmbc_info info;
        if (smp4vtd_decode(d, &b, &opt, &img, &info) != 0) return state.SkipWithError("decode failed");
        smp4vtd_delete(d);
        benchmark::DoNotOptimize(px.data());
    }
}

void mpeg4_libavcodec(benchmark::State &state)
{
    const std::string &in = input();
    if (in.empty()) return state.SkipWithError("MPEG4_IVOP not set or unreadable");
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_MPEG4);
    AVPacket *pkt = av_packet_alloc();
    AVFrame *fr = av_frame_alloc();
    for (auto _ : state) {
        AVCodecContext *c = avcodec_alloc_context3(codec);
        c->thread_count = 1;
        avcodec_open2(c, codec, nullptr);
        pkt->data = reinterpret_cast<uint8_t *>(const_cast<char *>(in.data()));
        pkt->size = int(in.size());
        avcodec_send_packet(c, pkt);
        // The decoder holds its only picture back until the stream ends.
        avcodec_send_packet(c, nullptr);
        if (avcodec_receive_frame(c, fr) != 0) return state.SkipWithError("libavcodec gave no picture");
        benchmark::DoNotOptimize(fr->data[0]);
        av_frame_unref(fr);
        avcodec_free_context(&c);
    }
    av_frame_free(&fr);
    av_packet_free(&pkt);
}

} // namespace

BENCHMARK(mpeg4_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(mpeg4_libavcodec)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
