// AAC-LC decoding, ours against libavcodec (aac_fixed and aac in C, aac with
// its SIMD) and libfaad; HE-AAC v1 (SBR, stereo) and v2 (SBR and parametric
// stereo over a mono core) from the test generator, ours against
// libavcodec's aac in C and with its SIMD.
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

// The access units of an ADTS file and the AudioSpecificConfig of its core.
void split_adts(const std::string &path, stream *s)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) {
        fprintf(stderr, "cannot read %s\n", path.c_str());
        exit(1);
    }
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
        s->units.emplace_back(d.begin() + long(p + hl), d.begin() + long(p + len));
        p += len;
    }
    static const int kRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                   22050, 16000, 12000, 11025, 8000,  7350};
    const int sfi = (d[2] >> 2) & 15, cfg = ((d[2] & 1) << 2) | (d[3] >> 6);
    s->rate = kRates[sfi < 13 ? sfi : 4];
    s->channels = cfg;
    s->asc[0] = uint8_t((((d[2] >> 6) + 1) << 3) | (sfi >> 1));
    s->asc[1] = uint8_t(((sfi & 1) << 7) | (cfg << 3));
}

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
    split_adts(path, &s);
    return s;
}

// 60 seconds of generated HE-AAC at a 24 kHz core: v1 stereo, v2 mono with
// parametric stereo.
const stream &he_data(int version)
{
    static stream s[2];
    stream &x = s[version - 1];
    if (!x.units.empty())
        return x;
    const std::string dir = BENCH_AAC_DATA, path = dir + (version == 1 ? "/he1_60s.aac" : "/he2_60s.aac");
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        const std::string cmd = "mkdir -p '" + dir + "' && '" BENCH_HEAAC_GEN "' --seed " +
                                (version == 1 ? "901 --rate 24000 --channels 2" : "902 --rate 24000 --channels 1 --ps") +
                                " --seconds 60 '" + path + "'";
        if (system(cmd.c_str()) != 0) {
            fprintf(stderr, "cannot make %s\n", path.c_str());
            exit(1);
        }
    }
    split_adts(path, &x);
    return x;
}

void run_ours(benchmark::State &state, const stream &s)
{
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

void run_lavc(benchmark::State &state, const stream &s, const char *name, bool simd)
{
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

void BM_ours(benchmark::State &state) { run_ours(state, data()); }
void BM_lavc_aac_fixed(benchmark::State &state) { run_lavc(state, data(), "aac_fixed", false); }
void BM_lavc_aac_float(benchmark::State &state) { run_lavc(state, data(), "aac", false); }
void BM_lavc_aac_float_simd(benchmark::State &state) { run_lavc(state, data(), "aac", true); }
void BM_he1_ours(benchmark::State &state) { run_ours(state, he_data(1)); }
void BM_he1_lavc_aac(benchmark::State &state) { run_lavc(state, he_data(1), "aac", false); }
void BM_he1_lavc_aac_simd(benchmark::State &state) { run_lavc(state, he_data(1), "aac", true); }
void BM_he2_ours(benchmark::State &state) { run_ours(state, he_data(2)); }
void BM_he2_lavc_aac(benchmark::State &state) { run_lavc(state, he_data(2), "aac", false); }
void BM_he2_lavc_aac_simd(benchmark::State &state) { run_lavc(state, he_data(2), "aac", true); }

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
BENCHMARK(BM_he1_ours)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_he1_lavc_aac)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_he1_lavc_aac_simd)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_he2_ours)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_he2_lavc_aac)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_he2_lavc_aac_simd)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
