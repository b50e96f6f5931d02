// Decoding a 5-minute 44.1 kHz stereo MP3 (lame -b 192, joint stereo) from
// memory into interleaved 16-bit samples: smp123d against libmpg123 (its
// portable "generic" decoder and its default, vectorised one) and
// libavcodec's fixed-point mp3 decoder with CPU features off. Frames are
// fed one at a time to each.
#include <audcodec/mpadec.h>

#include <benchmark/benchmark.h>
#include <mpg123.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/cpu.h>
}

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Stream {
    std::vector<uint8_t> file;
    std::vector<std::pair<size_t, int>> frames;  // offset, length
    size_t samples = 0;                           // per channel
};

int frame_len(const uint8_t *p)
{
    static const int br[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    if (p[0] != 0xFF || (p[1] & 0xFE) != 0xFA)
        return 0;  // MPEG-1 Layer III only
    const int bri = p[2] >> 4, sfi = (p[2] >> 2) & 3;
    if (bri == 0 || bri == 15 || sfi != 0)
        return 0;
    return 144 * br[bri] * 1000 / 44100 + ((p[2] >> 1) & 1);
}

const Stream &stream()
{
    static Stream s = [] {
        Stream st;
        const std::string dir = BENCH_MPA_DATA;
        const std::string path = dir + "/long.mp3";
        FILE *f = std::fopen(path.c_str(), "rb");
        if (!f) {
            const std::string cmd =
                "mkdir -p '" + dir +
                "' && ffmpeg -nostdin -v error -y -bitexact -f lavfi -i "
                "\"aevalsrc=exprs='0.4*sin(2*PI*220*t)*(0.6+0.4*sin(2*PI*0.3*t))"
                "+0.2*sin(2*PI*1375*t+sin(2*PI*3*t))+0.03*(random(0)-0.5)|"
                "0.4*sin(2*PI*330*t)*(0.6+0.4*sin(2*PI*0.2*t))"
                "+0.2*sin(2*PI*990*t)+0.03*(random(1)-0.5)':s=44100:d=300\" "
                "-c:a pcm_s16le '" + dir + "/long.wav' && lame --quiet -t -b 192 -m j '" + dir +
                "/long.wav' '" + path + "' && rm -f '" + dir + "/long.wav'";
            if (std::system(cmd.c_str()) != 0)
                std::abort();
            f = std::fopen(path.c_str(), "rb");
        }
        uint8_t buf[1 << 16];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            st.file.insert(st.file.end(), buf, buf + n);
        std::fclose(f);
        size_t p = 0;
        while (p + 4 <= st.file.size()) {
            const int len = frame_len(&st.file[p]);
            if (len == 0 || p + (size_t)len > st.file.size()) {
                p++;
                continue;
            }
            st.frames.emplace_back(p, len);
            p += (size_t)len;
        }
        st.samples = st.frames.size() * 1152;
        return st;
    }();
    return s;
}

void report(benchmark::State &state, size_t samples)
{
    const double secs = double(stream().samples) / 44100.0;
    state.counters["x_realtime"] =
        benchmark::Counter(secs * double(state.iterations()), benchmark::Counter::kIsRate);
    if (samples != stream().samples)
        state.SkipWithError("sample count differs");
}

void BM_smp123d(benchmark::State &state)
{
    const Stream &s = stream();
    std::vector<int16_t> out(2 * 1152);
    size_t samples = 0;
    for (auto _ : state) {
        smp123_init();
        acodec_cdsc c{};
        c.word[0] = 1;
        smp123d *h = smp123d_create(&c, nullptr);
        samples = 0;
        for (auto [off, len] : s.frames) {
            acodec_bs in{s.file.data() + off, len, len};
            acodec_pcm pcm{};
            pcm.buf[0] = out.data();
            acodec_stat st{};
            if (smp123d_decode(h, &in, &pcm, &st) == 0 && st.frame_out)
                samples += (size_t)pcm.samples[0] / 2;
        }
        benchmark::DoNotOptimize(out.data());
        smp123d_delete(h);
    }
    report(state, samples);
}

void run_mpg123(benchmark::State &state, const char *decoder)
{
    const Stream &s = stream();
    size_t samples = 0;
    for (auto _ : state) {
        int err = 0;
        mpg123_handle *mh = mpg123_new(decoder, &err);
        if (!mh) {
            state.SkipWithError("mpg123_new failed");
            return;
        }
        mpg123_param(mh, MPG123_ADD_FLAGS, (long)MPG123_QUIET | (long)MPG123_IGNORE_INFOFRAME, 0);
        mpg123_param(mh, MPG123_REMOVE_FLAGS, (long)MPG123_GAPLESS, 0);
        mpg123_format_none(mh);
        mpg123_format(mh, 44100, MPG123_STEREO, MPG123_ENC_SIGNED_16);
        mpg123_open_feed(mh);
        samples = 0;
        for (auto [off, len] : s.frames) {
            mpg123_feed(mh, s.file.data() + off, (size_t)len);
            off_t num;
            unsigned char *audio;
            size_t bytes;
            int r;
            while ((r = mpg123_decode_frame(mh, &num, &audio, &bytes)) == MPG123_OK ||
                   r == MPG123_NEW_FORMAT) {
                samples += bytes / 4;
                benchmark::DoNotOptimize(audio);
            }
        }
        mpg123_delete(mh);
    }
    report(state, samples);
}

void BM_mpg123_generic(benchmark::State &state) { run_mpg123(state, "generic"); }
void BM_mpg123_default(benchmark::State &state) { run_mpg123(state, nullptr); }

void BM_ffmpeg_mp3fixed(benchmark::State &state)
{
    const Stream &s = stream();
    av_force_cpu_flags(0);
    const AVCodec *codec = avcodec_find_decoder_by_name("mp3");
    if (!codec) {
        state.SkipWithError("no mp3 (fixed-point) decoder");
        return;
    }
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    size_t samples = 0;
    for (auto _ : state) {
        AVCodecContext *ctx = avcodec_alloc_context3(codec);
        ctx->thread_count = 1;
        avcodec_open2(ctx, codec, nullptr);
        samples = 0;
        for (auto [off, len] : s.frames) {
            pkt->data = const_cast<uint8_t *>(s.file.data() + off);
            pkt->size = len;
            if (avcodec_send_packet(ctx, pkt) < 0)
                continue;
            while (avcodec_receive_frame(ctx, frame) == 0)
                samples += (size_t)frame->nb_samples;
        }
        avcodec_free_context(&ctx);
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    report(state, samples);
}

BENCHMARK(BM_smp123d)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_mpg123_generic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_mpg123_default)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ffmpeg_mp3fixed)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
