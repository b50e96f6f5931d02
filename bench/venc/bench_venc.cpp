// bench_venc [CLIP.yuv]: 300 CIF pictures (ffmpeg's testsrc2 at 30/s,
// made with ffmpeg when no clip is given) encoded at 384 kbit/s by
// libvidcodec's s263e and smp4ve and by libavcodec's h263 and mpeg4
// encoders (one thread, intra period 300). Counters: pictures per
// second, kbit/s and the mean luma+chroma PSNR of the decoded pictures
// against the source (ours: the encoder's reconstruction, which our
// decoder reproduces byte for byte; libavcodec: its own decoder).
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/cpu.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include <vidcodec/s263e.h>
#include <vidcodec/smp4ve.h>

namespace {

constexpr int kW = 352, kH = 288, kFrames = 300, kRate = 384000;
constexpr size_t kFrame = (size_t)kW * kH * 3 / 2;

std::vector<uint8_t> g_clip;

double psnr(const uint8_t *a, const uint8_t *b, size_t n)
{
    double se = 0;
    for (size_t i = 0; i < n; i++) {
        const int d = a[i] - b[i];
        se += d * d;
    }
    return se == 0 ? 99.0 : 10 * log10(255.0 * 255.0 * (double)n / se);
}

struct result {
    size_t bytes = 0;
    double psnr_sum = 0;
    int pictures = 0;
};

void ours(benchmark::State &state, bool mpeg4)
{
    result r;
    std::vector<uint8_t> buf(kFrame * 2), pic(kFrame);
    for (auto _ : state) {
        r = result();
        vcodec_cdsc_enc cd{};
        cd.width = kW;
        cd.height = kH;
        cd.qp = 8;
        cd.bitrate = kRate;
        cd.framerate = 30;
        cd.intra_period = kFrames;
        int err;
        void *h = mpeg4 ? smp4ve_create(&cd, &err) : s263e_create(&cd, &err);
        vcodec_bs bs{};
        bs.addr = buf.data();
        bs.bsize = (int32_t)buf.size();
        if (mpeg4) {
            int32_t res[2];
            smp4ve_encode_header(h, &bs, res);
            r.bytes += (size_t)res[1];
        }
        for (int f = 0; f < kFrames; f++) {
            const uint8_t *src = g_clip.data() + (size_t)f * kFrame;
            simgp_img img{};
            img.plane[0] = const_cast<uint8_t *>(src);
            img.plane[1] = img.plane[0] + kW * kH;
            img.plane[2] = img.plane[1] + kW * kH / 4;
            img.stride[0] = kW;
            img.stride[1] = img.stride[2] = kW / 2;
            vcodec_enc_stat st{};
            if ((mpeg4 ? smp4ve_encode : s263e_encode)(h, &img, nullptr, &bs, &st)) {
                state.SkipWithError("encode failed");
                break;
            }
            r.bytes += (size_t)st.bytes;
            state.PauseTiming();
            uint8_t *d = pic.data();
            for (int p = 0; p < 3; p++)
                for (int y = 0; y < (p ? kH / 2 : kH); y++, d += p ? kW / 2 : kW)
                    memcpy(d, st.recon.plane[p] + (ptrdiff_t)y * st.recon.stride[p], p ? kW / 2 : kW);
            r.psnr_sum += psnr(pic.data(), src, kFrame);
            r.pictures++;
            state.ResumeTiming();
        }
        (mpeg4 ? smp4ve_delete : s263e_delete)(h);
    }
    state.counters["pictures/s"] = benchmark::Counter((double)kFrames, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["kbit/s"] = (double)r.bytes * 8 * 30 / kFrames / 1000;
    state.counters["PSNR"] = r.pictures ? r.psnr_sum / r.pictures : 0;
}

void peer(benchmark::State &state, const char *name, int bitrate, bool scalar)
{
    av_force_cpu_flags(scalar ? 0 : -1);
    result r;
    std::vector<uint8_t> pic(kFrame);
    for (auto _ : state) {
        r = result();
        const AVCodec *codec = avcodec_find_encoder_by_name(name);
        const AVCodec *dcodec = avcodec_find_decoder_by_name(name);
        AVCodecContext *c = avcodec_alloc_context3(codec), *dc = avcodec_alloc_context3(dcodec);
        c->width = kW;
        c->height = kH;
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        c->time_base = AVRational{1, 30};
        c->framerate = AVRational{30, 1};
        c->bit_rate = bitrate;
        c->gop_size = kFrames;
        c->max_b_frames = 0;
        c->thread_count = 1;
        dc->thread_count = 1;
        if (avcodec_open2(c, codec, nullptr) < 0 || avcodec_open2(dc, dcodec, nullptr) < 0) {
            state.SkipWithError("libavcodec open failed");
            break;
        }
        AVFrame *f = av_frame_alloc(), *out = av_frame_alloc();
        AVPacket *pkt = av_packet_alloc();
        f->format = AV_PIX_FMT_YUV420P;
        f->width = kW;
        f->height = kH;
        av_frame_get_buffer(f, 32);
        int decoded = 0;
        auto drain = [&](bool flush) {
            while (avcodec_receive_packet(c, pkt) == 0) {
                r.bytes += (size_t)pkt->size;
                state.PauseTiming();
                avcodec_send_packet(dc, pkt);
                while (avcodec_receive_frame(dc, out) == 0) {
                    uint8_t *d = pic.data();
                    for (int p = 0; p < 3; p++)
                        for (int y = 0; y < (p ? kH / 2 : kH); y++, d += p ? kW / 2 : kW)
                            memcpy(d, out->data[p] + (ptrdiff_t)y * out->linesize[p], p ? kW / 2 : kW);
                    r.psnr_sum += psnr(pic.data(), g_clip.data() + (size_t)decoded * kFrame, kFrame);
                    decoded++;
                    r.pictures++;
                }
                state.ResumeTiming();
                av_packet_unref(pkt);
            }
            (void)flush;
        };
        for (int i = 0; i < kFrames; i++) {
            av_frame_make_writable(f);
            const uint8_t *src = g_clip.data() + (size_t)i * kFrame;
            for (int p = 0; p < 3; p++) {
                const int w = p ? kW / 2 : kW, h = p ? kH / 2 : kH;
                const uint8_t *s = src + (p == 0 ? 0 : p == 1 ? kW * kH : kW * kH * 5 / 4);
                for (int y = 0; y < h; y++)
                    memcpy(f->data[p] + (ptrdiff_t)y * f->linesize[p], s + (size_t)y * w, (size_t)w);
            }
            f->pts = i;
            avcodec_send_frame(c, f);
            drain(false);
        }
        avcodec_send_frame(c, nullptr);
        drain(true);
        av_packet_free(&pkt);
        av_frame_free(&f);
        av_frame_free(&out);
        avcodec_free_context(&c);
        avcodec_free_context(&dc);
    }
    state.counters["pictures/s"] = benchmark::Counter((double)kFrames, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["kbit/s"] = (double)r.bytes * 8 * 30 / kFrames / 1000;
    state.counters["PSNR"] = r.pictures ? r.psnr_sum / r.pictures : 0;
}

void BM_ours_h263(benchmark::State &s) { ours(s, false); }
// libavcodec's rate control overshoots the 384 kbit/s it is given on this
// clip; the _matched runs ask for less so that it spends what ours does.
void BM_ffmpeg_h263(benchmark::State &s) { peer(s, "h263", kRate, false); }
void BM_ffmpeg_h263_matched(benchmark::State &s) { peer(s, "h263", (int)s.range(0), false); }
void BM_ffmpeg_h263_nosimd(benchmark::State &s) { peer(s, "h263", kRate, true); }
void BM_ours_mpeg4(benchmark::State &s) { ours(s, true); }
void BM_ffmpeg_mpeg4(benchmark::State &s) { peer(s, "mpeg4", kRate, false); }
void BM_ffmpeg_mpeg4_matched(benchmark::State &s) { peer(s, "mpeg4", (int)s.range(0), false); }
void BM_ffmpeg_mpeg4_nosimd(benchmark::State &s) { peer(s, "mpeg4", kRate, true); }
BENCHMARK(BM_ours_h263)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ffmpeg_h263)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ffmpeg_h263_matched)->Arg(310000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ours_mpeg4)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ffmpeg_mpeg4)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ffmpeg_mpeg4_matched)->Arg(340000)->Unit(benchmark::kMillisecond)->Iterations(3);
// Last: av_force_cpu_flags(0) stays in force for the process.
BENCHMARK(BM_ffmpeg_h263_nosimd)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ffmpeg_mpeg4_nosimd)->Unit(benchmark::kMillisecond)->Iterations(3);

bool load_clip(const char *path)
{
    std::string p = path ? path : "/tmp/bench_venc_cif300.yuv";
    if (!path) {
        const std::string cmd = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=352x288:rate=30 "
                                "-frames:v 300 -pix_fmt yuv420p -f rawvideo " + p;
        if (system(cmd.c_str()) != 0)
            return false;
    }
    FILE *f = fopen(p.c_str(), "rb");
    if (!f)
        return false;
    g_clip.resize(kFrame * kFrames);
    const bool ok = fread(g_clip.data(), 1, g_clip.size(), f) == g_clip.size();
    fclose(f);
    if (!path)
        remove(p.c_str());
    return ok;
}

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (!load_clip(argc > 1 ? argv[1] : nullptr)) {
        fprintf(stderr, "bench_venc: no clip\n");
        return 1;
    }
    s263_init();
    smp4v_init();
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
