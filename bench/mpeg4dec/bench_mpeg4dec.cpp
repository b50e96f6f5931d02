// 720p MPEG-4 Advanced Simple decode (two B-VOPs between references,
// quarter-sample motion), ours against libavcodec single-threaded. The
// stream is made once at start-up by libavcodec's mpeg4 encoder from a
// moving synthetic picture (30 pictures, an intra picture every 15), so
// both decoders get identical packets.
#include <string.h>

#include <vector>

#include <benchmark/benchmark.h>

#include "../common/lavc_decode.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/cpu.h>
#include <libavutil/frame.h>
}

#include <vidcodec/smp4v.h>
#include <vidcodec/smp4vd.h>

namespace {

constexpr int kW = 1280, kH = 720, kPictures = 30;

struct Stream {
    std::vector<std::vector<uint8_t>> packets;
    size_t bytes = 0;
};

void draw(AVFrame *f, int t)
{
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++)
            f->data[0][y * f->linesize[0] + x] =
                (uint8_t)(((x + 2 * t) ^ (y + t)) + 40 * ((x / 48 + y / 48 + t / 8) & 1));
    for (int y = 0; y < kH / 2; y++)
        for (int x = 0; x < kW / 2; x++) {
            f->data[1][y * f->linesize[1] + x] = (uint8_t)(128 + ((x - t) & 63) - 32);
            f->data[2][y * f->linesize[2] + x] = (uint8_t)(128 + ((y + t) & 63) - 32);
        }
}

const Stream &stream()
{
    static Stream s = [] {
        Stream out;
        const AVCodec *c = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
        AVCodecContext *e = avcodec_alloc_context3(c);
        e->width = kW;
        e->height = kH;
        e->pix_fmt = AV_PIX_FMT_YUV420P;
        e->time_base = {1, 25};
        e->gop_size = 15;
        e->bit_rate = 4000000;
        e->max_b_frames = 2;
        e->flags |= AV_CODEC_FLAG_QPEL;
        if (avcodec_open2(e, c, nullptr) < 0)
            abort();
        AVFrame *f = av_frame_alloc();
        f->format = AV_PIX_FMT_YUV420P;
        f->width = kW;
        f->height = kH;
        av_frame_get_buffer(f, 32);
        AVPacket *p = av_packet_alloc();
        for (int t = 0; t <= kPictures; t++) {
            if (t < kPictures) {
                av_frame_make_writable(f);
                draw(f, t);
                f->pts = t;
            }
            avcodec_send_frame(e, t < kPictures ? f : nullptr);
            while (avcodec_receive_packet(e, p) == 0) {
                out.packets.emplace_back(p->data, p->data + p->size);
                out.bytes += p->size;
                av_packet_unref(p);
            }
        }
        av_packet_free(&p);
        av_frame_free(&f);
        avcodec_free_context(&e);
        return out;
    }();
    return s;
}

void BM_ours(benchmark::State &state)
{
    const Stream &s = stream();
    smp4v_init();
    vcodec_cdsc cdsc{};
    int err;
    int pictures = 0;
    for (auto _ : state) {
        smp4vd_ctx *h = smp4vd_create(&cdsc, &err);
        simgp_img img;
        vcodec_stat st;
        for (const auto &pk : s.packets) {
            size_t off = 0;
            while (off + 3 < pk.size()) {
                vcodec_bs bs{};
                bs.addr = const_cast<uint8_t *>(pk.data() + off);
                bs.size = (int32_t)(pk.size() - off);
                smp4vd_decode(h, &bs, &img, &st);
                pictures += st.pic_out;
                benchmark::DoNotOptimize(img.plane[0]);
                off += st.consumed > 0 ? (size_t)st.consumed : pk.size();
            }
        }
        vcodec_bs eos{};
        eos.size = VCODEC_BS_SIZE_EOS;
        smp4vd_decode(h, &eos, &img, &st);
        pictures += st.pic_out;
        smp4vd_delete(h);
    }
    state.counters["pictures/s"] = benchmark::Counter(pictures, benchmark::Counter::kIsRate);
}

void BM_libavcodec(benchmark::State &state) { bench::lavc_decode(state, AV_CODEC_ID_MPEG4, stream().packets); }
void BM_libavcodec_c(benchmark::State &state) { bench::lavc_decode_c(state, AV_CODEC_ID_MPEG4, stream().packets); }

BENCHMARK(BM_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_libavcodec)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_libavcodec_c)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
