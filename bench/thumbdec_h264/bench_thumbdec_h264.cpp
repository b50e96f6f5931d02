// One 1080p H.264 intra picture per iteration, as an extract runs it
// (decoder created, one picture, deleted): s264td without fitting, and
// libavcodec's h264 decoder with one thread. H264_INTRA and
// H264_INTRA_CABAC name Annex B files (x264 keyint=1:8x8dct=1 with
// cabac=0 and cabac=1). Run: run.sh BINARY.
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <mediathumb/s264td.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

std::string load(const char *var)
{
    const char *p = getenv(var);
    if (!p) return std::string();
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

const std::string &input(bool cabac)
{
    static const std::string cavlc_in = load("H264_INTRA"), cabac_in = load("H264_INTRA_CABAC");
    return cabac ? cabac_in : cavlc_in;
}

void BM_ours(benchmark::State &state)
{
    const std::string &in = input(state.range(0) != 0);
    if (in.empty()) return state.SkipWithError("H264_INTRA or H264_INTRA_CABAC not set");
    std::vector<uint8_t> buf(in.begin(), in.end());
    for (auto _ : state) {
        int32_t err;
        void *h = s264td_create(0, &err);
        sthmb_bitb b;
        memset(&b, 0, sizeof b);
        b.addr = buf.data();
        b.data_size = int64_t(buf.size());
        sthmbc_opt opt = {0, 0, 2, 0};
        sthmbc_info info;
        if (s264td_decode(h, &b, &opt, nullptr, &info) != 0) state.SkipWithError("decode failed");
        s264td_delete(h);
    }
}

void BM_libavcodec(benchmark::State &state)
{
    const std::string &in = input(state.range(0) != 0);
    if (in.empty()) return state.SkipWithError("H264_INTRA or H264_INTRA_CABAC not set");
    std::vector<uint8_t> buf(in.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    memcpy(buf.data(), in.data(), in.size());
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    for (auto _ : state) {
        const AVCodec *c = avcodec_find_decoder(AV_CODEC_ID_H264);
        AVCodecContext *ctx = avcodec_alloc_context3(c);
        ctx->thread_count = 1;
        avcodec_open2(ctx, c, nullptr);
        pkt->data = buf.data();
        pkt->size = int(in.size());
        avcodec_send_packet(ctx, pkt);
        avcodec_send_packet(ctx, nullptr);
        if (avcodec_receive_frame(ctx, frame) != 0) state.SkipWithError("libavcodec decode failed");
        av_frame_unref(frame);
        avcodec_free_context(&ctx);
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
}

} // namespace

// Argument 0: CAVLC, 1: CABAC.
BENCHMARK(BM_ours)->ArgName("cabac")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_libavcodec)->ArgName("cabac")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
