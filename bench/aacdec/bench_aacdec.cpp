// AAC-LC decoding, ours against libavcodec (aac_fixed and aac in C, aac with
// its SIMD) and libfaad.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include <neaacdec.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/cpu.h>
}

#include <audcodec/saacd.h>

namespace {

struct stream {
    std::vector<std::vector<uint8_t>> units;
    uint8_t asc[2];
    int rate = 44100, channels = 2;
};

const stream &data()
{
    static stream s;
    if (!s.units.empty())
        return s;
    const std::string dir = BENCH_AAC_DATA, path = dir + "/music5min.aac";
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        const std::string cmd = "mkdir -p '" + dir + "' && ffmpeg -nostdin -v error -y -f lavfi -i "
            "\"aevalsrc=exprs='0.3*sin(2*PI*(220+20*sin(2*PI*0.1*t))*t)+0.1*sin(2*PI*1375*t)+0.05*(random(0)-0.5)|"
            "0.3*sin(2*PI*330*t)+0.1*sin(2*PI*2750*t+sin(2*PI*2*t))+0.05*(random(1)-0.5)':s=44100:d=300\" "
            "-c:a aac -b:a 128k -bitexact -f adts '" + path + "'";
        if (system(cmd.c_str()) != 0) {
            fprintf(stderr, "cannot make %s\n", path.c_str());
            exit(1);
        }
    }
    FILE *f = fopen(path.c_str(), "rb");
    std::vector<uint8_t> d;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        d.insert(d.end(), buf, buf + n);
    fclose(f);
    for (size_t p = 0; p + 7 <= d.size();) {
        const size_t len = (size_t(d[p + 3] & 3) << 11) | (size_t(d[p + 4]) << 3) | (d[p + 5] >> 5);
        const size_t hl = (d[p + 1] & 1) ? 7 : 9;
        if (len < hl || p + len > d.size())
            break;
        s.units.emplace_back(d.begin() + long(p + hl), d.begin() + long(p + len));
        p += len;
    }
    // AAC LC, 44.1 kHz, two channels
    s.asc[0] = 0x12;
    s.asc[1] = 0x10;
    return s;
}

void BM_ours(benchmark::State &state)
{
    const stream &s = data();
    saac_init();
    acodec_cdsc c{};
    c.aacd.interleave = 1;
    c.aacd.rate = s.rate;
    c.aacd.chcfg = s.channels;
    std::vector<int16_t> out(SAACD_MAX_FRAME * SAACD_MAX_CHANNELS);
    for (auto _ : state) {
        int err;
        saacd_ctx *h = saacd_create(&c, &err);
        acodec_stat st{};
        for (const auto &u : s.units) {
            acodec_bs bs{u.data(), int32_t(u.size()), int32_t(u.size())};
            acodec_pcm pcm{};
            pcm.buf[0] = out.data();
            saacd_decode(h, &bs, &pcm, &st);
        }
        benchmark::DoNotOptimize(out.data());
        saacd_delete(h);
    }
}

void run_lavc(benchmark::State &state, const char *name, bool simd)
{
    const stream &s = data();
    av_force_cpu_flags(simd ? -1 : 0);  // 0: their C code only; -1: detected SIMD
    const AVCodec *codec = avcodec_find_decoder_by_name(name);
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frm = av_frame_alloc();
    for (auto _ : state) {
        AVCodecContext *ctx = avcodec_alloc_context3(codec);
        ctx->thread_count = 1;
        ctx->extradata = static_cast<uint8_t *>(av_mallocz(2 + AV_INPUT_BUFFER_PADDING_SIZE));
        memcpy(ctx->extradata, s.asc, 2);
        ctx->extradata_size = 2;
        avcodec_open2(ctx, codec, nullptr);
        for (const auto &u : s.units) {
            av_new_packet(pkt, int(u.size()));
            memcpy(pkt->data, u.data(), u.size());
            avcodec_send_packet(ctx, pkt);
            av_packet_unref(pkt);
            while (avcodec_receive_frame(ctx, frm) == 0)
                benchmark::DoNotOptimize(frm->data[0]);
        }
        avcodec_free_context(&ctx);
    }
    av_frame_free(&frm);
    av_packet_free(&pkt);
}

void BM_lavc_aac_fixed(benchmark::State &state) { run_lavc(state, "aac_fixed", false); }
void BM_lavc_aac_float(benchmark::State &state) { run_lavc(state, "aac", false); }
void BM_lavc_aac_float_simd(benchmark::State &state) { run_lavc(state, "aac", true); }

void BM_faad(benchmark::State &state)
{
    const stream &s = data();
    for (auto _ : state) {
        NeAACDecHandle h = NeAACDecOpen();
        NeAACDecConfigurationPtr cfg = NeAACDecGetCurrentConfiguration(h);
        cfg->outputFormat = FAAD_FMT_16BIT;
        cfg->dontUpSampleImplicitSBR = 1;
        NeAACDecSetConfiguration(h, cfg);
        unsigned long rate;
        unsigned char ch;
        NeAACDecInit2(h, const_cast<unsigned char *>(s.asc), 2, &rate, &ch);
        NeAACDecFrameInfo fi;
        for (const auto &u : s.units) {
            void *o = NeAACDecDecode(h, &fi, const_cast<unsigned char *>(u.data()), u.size());
            benchmark::DoNotOptimize(o);
        }
        NeAACDecClose(h);
    }
}

}  // namespace

BENCHMARK(BM_ours)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_lavc_aac_fixed)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_lavc_aac_float)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_lavc_aac_float_simd)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_faad)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
