// Decoding a 5-minute 44.1 kHz 16-bit stereo FLAC file (flac -5) from memory
// into interleaved 16-bit samples: sflacd against libFLAC's stream decoder
// and libavcodec's flac decoder, frames fed one at a time to each.
#include <audcodec/flacdec.h>

#include <benchmark/benchmark.h>
#include <FLAC/stream_decoder.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Stream {
    std::vector<uint8_t> file;
    size_t meta = 0;                   // bytes of "fLaC" and metadata
    std::vector<std::pair<size_t, size_t>> frames;  // offset, length
    size_t samples = 0;                // per channel
};

const Stream &stream()
{
    static Stream s = [] {
        Stream st;
        const std::string dir = BENCH_FLAC_DATA;
        const std::string path = dir + "/long.flac";
        FILE *f = std::fopen(path.c_str(), "rb");
        if (!f) {
            std::string cmd = "mkdir -p '" + dir +
                              "' && ffmpeg -nostdin -v error -y -bitexact -f lavfi -i "
                              "\"aevalsrc=exprs='0.4*sin(2*PI*220*t)*(0.6+0.4*sin(2*PI*0.3*t))"
                              "+0.2*sin(2*PI*1375*t+sin(2*PI*3*t))+0.03*(random(0)-0.5)|"
                              "0.4*sin(2*PI*330*t)*(0.6+0.4*sin(2*PI*0.2*t))"
                              "+0.2*sin(2*PI*990*t)+0.03*(random(1)-0.5)':s=44100:d=300\" "
                              "-c:a pcm_s16le '" + dir + "/long.wav' && flac -s -f -5 -o '" +
                              path + "' '" + dir + "/long.wav' && rm -f '" + dir + "/long.wav'";
            if (std::system(cmd.c_str()) != 0)
                std::abort();
            f = std::fopen(path.c_str(), "rb");
        }
        uint8_t buf[1 << 16];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            st.file.insert(st.file.end(), buf, buf + n);
        std::fclose(f);
        // Frame boundaries from our decoder (checked against the others'
        // sample counts below).
        sflac_init();
        acodec_cdsc c{};
        c.flcd = {1, 0, 0, 0};
        sflacd_ctx *h = sflacd_create(&c, nullptr);
        std::vector<int16_t> out(65536 * 2);
        acodec_pcm pcm{};
        pcm.buf[0] = out.data();
        acodec_stat stat{};
        acodec_bs m{st.file.data(), 0, static_cast<int32_t>(st.file.size())};
        sflacd_decode(h, &m, nullptr, &stat);
        st.meta = static_cast<size_t>(stat.consumed);
        size_t p = st.meta;
        while (p < st.file.size()) {
            acodec_bs in{st.file.data() + p, 0, static_cast<int32_t>(st.file.size() - p)};
            if (sflacd_decode(h, &in, &pcm, &stat) != 0 || stat.consumed <= 0)
                std::abort();
            st.frames.emplace_back(p, static_cast<size_t>(stat.consumed));
            st.samples += static_cast<size_t>(pcm.samples[0] / 2);
            p += static_cast<size_t>(stat.consumed);
        }
        sflacd_delete(h);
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

void BM_sflacd(benchmark::State &state)
{
    const Stream &s = stream();
    std::vector<int16_t> out(65536 * 2);
    size_t samples = 0;
    for (auto _ : state) {
        sflac_init();
        acodec_cdsc c{};
        c.flcd = {1, 0, 0, 0};
        sflacd_ctx *h = sflacd_create(&c, nullptr);
        acodec_pcm pcm{};
        pcm.buf[0] = out.data();
        acodec_stat st{};
        acodec_bs m{s.file.data(), 0, static_cast<int32_t>(s.meta)};
        sflacd_decode(h, &m, nullptr, &st);
        samples = 0;
        for (auto [off, len] : s.frames) {
            acodec_bs in{s.file.data() + off, 0, static_cast<int32_t>(len)};
            sflacd_decode(h, &in, &pcm, &st);
            samples += static_cast<size_t>(pcm.samples[0] / 2);
        }
        benchmark::DoNotOptimize(out.data());
        sflacd_delete(h);
    }
    report(state, samples);
}

struct FlacCtx {
    const Stream *s;
    size_t pos;
    std::vector<int16_t> out;
    size_t samples;
};

FLAC__StreamDecoderReadStatus lf_read(const FLAC__StreamDecoder *, FLAC__byte buf[], size_t *n,
                                      void *u)
{
    auto *c = static_cast<FlacCtx *>(u);
    size_t left = c->s->file.size() - c->pos;
    if (left == 0) {
        *n = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    if (*n > left)
        *n = left;
    std::memcpy(buf, c->s->file.data() + c->pos, *n);
    c->pos += *n;
    return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderWriteStatus lf_write(const FLAC__StreamDecoder *, const FLAC__Frame *fr,
                                        const FLAC__int32 *const buf[], void *u)
{
    auto *c = static_cast<FlacCtx *>(u);
    const unsigned n = fr->header.blocksize;
    int16_t *o = c->out.data();
    for (unsigned i = 0; i < n; i++) {
        o[2 * i] = static_cast<int16_t>(buf[0][i]);
        o[2 * i + 1] = static_cast<int16_t>(buf[1][i]);
    }
    c->samples += n;
    benchmark::DoNotOptimize(o);
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void lf_error(const FLAC__StreamDecoder *, FLAC__StreamDecoderErrorStatus, void *)
{
    std::abort();
}

void BM_libflac(benchmark::State &state)
{
    FlacCtx c{&stream(), 0, std::vector<int16_t>(65536 * 2), 0};
    for (auto _ : state) {
        c.pos = 0;
        c.samples = 0;
        FLAC__StreamDecoder *d = FLAC__stream_decoder_new();
        FLAC__stream_decoder_set_md5_checking(d, false);
        FLAC__stream_decoder_init_stream(d, lf_read, nullptr, nullptr, nullptr, nullptr, lf_write,
                                         nullptr, lf_error, &c);
        FLAC__stream_decoder_process_until_end_of_stream(d);
        FLAC__stream_decoder_delete(d);
    }
    report(state, c.samples);
}

void BM_libavcodec(benchmark::State &state)
{
    const Stream &s = stream();
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_FLAC);
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frm = av_frame_alloc();
    std::vector<int16_t> out(65536 * 2);
    size_t samples = 0;
    for (auto _ : state) {
        AVCodecContext *ctx = avcodec_alloc_context3(codec);
        ctx->thread_count = 1;
        ctx->extradata = static_cast<uint8_t *>(av_mallocz(34 + AV_INPUT_BUFFER_PADDING_SIZE));
        std::memcpy(ctx->extradata, s.file.data() + 8, 34);
        ctx->extradata_size = 34;
        avcodec_open2(ctx, codec, nullptr);
        samples = 0;
        for (auto [off, len] : s.frames) {
            pkt->data = const_cast<uint8_t *>(s.file.data() + off);
            pkt->size = static_cast<int>(len);
            avcodec_send_packet(ctx, pkt);
            while (avcodec_receive_frame(ctx, frm) == 0) {
                // s16 interleaved for a 16-bit stream.
                std::memcpy(out.data(), frm->data[0], size_t(frm->nb_samples) * 4);
                samples += static_cast<size_t>(frm->nb_samples);
            }
        }
        benchmark::DoNotOptimize(out.data());
        avcodec_free_context(&ctx);
    }
    av_frame_free(&frm);
    av_packet_free(&pkt);
    report(state, samples);
}

BENCHMARK(BM_sflacd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_libflac)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_libavcodec)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
