// One 720p intra picture per codec (MP43_FRAME, WMV7_FRAME: the frame as
// the container holds it) decoded per iteration as a thumbnail extract
// runs it (decoder created, one picture into a 1280x720 image, deleted),
// and by libavcodec (one thread, the size given as the container would).
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <mediathumb/smp43td.h>
#include <mediathumb/swmv7td.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

constexpr int kW = 1280, kH = 720;

std::string load(const char *env)
{
    const char *p = getenv(env);
    if (!p) return std::string();
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The frame in input framing 3.
std::vector<uint8_t> framed(const std::string &frame)
{
    const uint32_t n = uint32_t(frame.size());
    std::vector<uint8_t> b(8 + frame.size());
    const uint32_t head[2] = {uint32_t(kW) << 16 | uint32_t(kH), n};
    for (int i = 0; i < 8; ++i) b[size_t(i)] = uint8_t(head[i / 4] >> (24 - 8 * (i % 4)));
    memcpy(b.data() + 8, frame.data(), frame.size());
    return b;
}

template <void *(*Create)(int32_t, int32_t *), int32_t (*Decode)(void *, const sthmb_bitb *, sthmbc_opt *,
                                                                  simgp_img *, sthmbc_info *),
          void (*Delete)(void *)>
void ours(benchmark::State &state, const char *env)
{
    const std::string frame = load(env);
    if (frame.empty()) return state.SkipWithError("frame file not set or unreadable");
    const std::vector<uint8_t> in = framed(frame);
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
    b.addr = const_cast<uint8_t *>(in.data());
    b.data_size = int64_t(in.size());
    sthmbc_opt opt = {kW, kH, 2, 0};
    for (auto _ : state) {
        int32_t err;
        void *d = Create(3, &err);
        sthmbc_info info;
        if (Decode(d, &b, &opt, &img, &info) != 0) return state.SkipWithError("decode failed");
        Delete(d);
        benchmark::DoNotOptimize(px.data());
    }
}

void libavcodec(benchmark::State &state, AVCodecID id, const char *env)
{
    const std::string in = load(env);
    if (in.empty()) return state.SkipWithError("frame file not set or unreadable");
    const AVCodec *codec = avcodec_find_decoder(id);
    AVPacket *pkt = av_packet_alloc();
    AVFrame *fr = av_frame_alloc();
    for (auto _ : state) {
        AVCodecContext *c = avcodec_alloc_context3(codec);
        c->thread_count = 1;
        c->width = kW;
        c->height = kH;
        avcodec_open2(c, codec, nullptr);
        pkt->data = reinterpret_cast<uint8_t *>(const_cast<char *>(in.data()));
        pkt->size = int(in.size());
        avcodec_send_packet(c, pkt);
        avcodec_send_packet(c, nullptr);
        if (avcodec_receive_frame(c, fr) != 0) return state.SkipWithError("libavcodec gave no picture");
        benchmark::DoNotOptimize(fr->data[0]);
        av_frame_unref(fr);
        avcodec_free_context(&c);
    }
    av_frame_free(&fr);
    av_packet_free(&pkt);
}

void mp43_ours(benchmark::State &s) { ours<smp43td_create, smp43td_decode, smp43td_delete>(s, "MP43_FRAME"); }
void wmv7_ours(benchmark::State &s) { ours<swmv7td_create, swmv7td_decode, swmv7td_delete>(s, "WMV7_FRAME"); }
void mp43_libavcodec(benchmark::State &s) { libavcodec(s, AV_CODEC_ID_MSMPEG4V3, "MP43_FRAME"); }
void wmv7_libavcodec(benchmark::State &s) { libavcodec(s, AV_CODEC_ID_WMV1, "WMV7_FRAME"); }

} // namespace

BENCHMARK(mp43_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(mp43_libavcodec)->Unit(benchmark::kMillisecond);
BENCHMARK(wmv7_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(wmv7_libavcodec)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
