// HEVC decoding of four x265 streams (BENCH_HEVC_DIR: intra720, ibbp720,
// intra1080, ibbp1080) per iteration: the thumbnail decoder on 1, 2, 4 and
// 8 threads, libde265 without worker threads and libavcodec on one thread,
// every picture received; and each decoder's time to its first picture.
#include "lavc_decode.h"

#include <mediathumb/aracd.h>
#include <mediathumb/sxqk.h>
#include <workers/sxqk_mtal_pthread.h>

#include <benchmark/benchmark.h>
#include <libde265/de265.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> read_stream(const std::string &name)
{
    std::vector<uint8_t> data;
    const char *dir = std::getenv("BENCH_HEVC_DIR");
    FILE *f = dir ? std::fopen((std::string(dir) + "/" + name + ".hevc").c_str(), "rb") : nullptr;
    if (!f)
        return data;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
        data.insert(data.end(), buf, buf + n);
    std::fclose(f);
    return data;
}

std::vector<std::vector<uint8_t>> nal_units(const std::vector<uint8_t> &d)
{
    std::vector<size_t> starts;
    for (size_t i = 0; i + 2 < d.size(); i++)
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1)
            starts.push_back(i);
    std::vector<std::vector<uint8_t>> out;
    for (size_t k = 0; k < starts.size(); k++)
        out.emplace_back(d.begin() + static_cast<ptrdiff_t>(starts[k]),
                         d.begin() + static_cast<ptrdiff_t>(k + 1 < starts.size() ? starts[k + 1] : d.size()));
    return out;
}

// access units for libavcodec, cut by its own parser
std::vector<std::vector<uint8_t>> access_units(const std::vector<uint8_t> &d)
{
    std::vector<std::vector<uint8_t>> out;
    AVCodecParserContext *p = av_parser_init(AV_CODEC_ID_HEVC);
    AVCodecContext *c = avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_HEVC));
    const uint8_t *in = d.data();
    int left = static_cast<int>(d.size());
    for (;;) {
        uint8_t *pkt = nullptr;
        int pkt_size = 0;
        int used = av_parser_parse2(p, c, &pkt, &pkt_size, in, left, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        in += used;
        left -= used;
        if (pkt_size)
            out.emplace_back(pkt, pkt + pkt_size);
        if (left == 0 && !pkt_size)
            break;
    }
    av_parser_close(p);
    avcodec_free_context(&c);
    return out;
}

// one decode of the units; stops after the first picture when first_only
int arac_decode(const std::vector<std::vector<uint8_t>> &units, int threads, bool first_only)
{
    sxqk_mtal table{};
    aracd_cdsc c{1, nullptr};
    if (threads > 1) {
        sxqk_mtal_pthread_table(&table, threads);
        c.mtal = &table;
    }
    int err = 0;
    aracd_ctx *h = aracd_create(&c, &err);
    if (!h)
        return -1;
    int one = 1, four = 4, pictures = 0;
    if (first_only)
        aracd_config(h, ARACD_CFG_FLUSH, &one, &four);
    auto pull = [&]() {
        sxqk_imgb *img = nullptr;
        int r = aracd_pull(h, &img);
        if (r == 0 && img) {
            pictures++;
            img->release(img);
        }
        return r;
    };
    for (const auto &u : units) {
        sxqk_bitb b{};
        b.addr = const_cast<uint8_t *>(u.data());
        b.size = static_cast<int>(u.size());
        aracd_stat st{};
        aracd_decode(h, &b, &st);
        if (st.pic_cnt >= 0)
            pull();
        if (first_only && pictures)
            break;
    }
    aracd_config(h, ARACD_CFG_FLUSH, &one, &four);
    while (!first_only && pull() == 0) {
    }
    aracd_delete(h);
    return pictures;
}

int de265_run(const std::vector<uint8_t> &d, bool first_only)
{
    de265_decoder_context *ctx = de265_new_decoder();
    int pictures = 0;
    const size_t step = first_only ? 4096 : d.size();
    size_t pos = 0;
    bool flushed = false;
    while (!(first_only && pictures)) {
        if (pos < d.size()) {
            size_t n = d.size() - pos < step ? d.size() - pos : step;
            de265_push_data(ctx, d.data() + pos, static_cast<int>(n), 0, nullptr);
            pos += n;
        } else if (!flushed) {
            de265_flush_data(ctx);
            flushed = true;
        }
        int more = 1;
        de265_error e = de265_decode(ctx, &more);
        while (de265_get_next_picture(ctx))
            pictures++;
        if ((flushed && !more) || (e != DE265_OK && e != DE265_ERROR_WAITING_FOR_INPUT_DATA && !more))
            break;
    }
    de265_free_decoder(ctx);
    return pictures;
}

int lavc_first_picture(const std::vector<std::vector<uint8_t>> &aus)
{
    const AVCodec *c = avcodec_find_decoder(AV_CODEC_ID_HEVC);
    AVCodecContext *d = avcodec_alloc_context3(c);
    d->thread_count = 1;
    avcodec_open2(d, c, nullptr);
    AVPacket *p = av_packet_alloc();
    AVFrame *f = av_frame_alloc();
    int pictures = 0;
    for (const auto &pk : aus) {
        p->data = const_cast<uint8_t *>(pk.data());
        p->size = static_cast<int>(pk.size());
        avcodec_send_packet(d, p);
        if (avcodec_receive_frame(d, f) == 0) {
            pictures++;
            break;
        }
    }
    if (!pictures) {
        avcodec_send_packet(d, nullptr);
        if (avcodec_receive_frame(d, f) == 0)
            pictures++;
    }
    av_frame_free(&f);
    av_packet_free(&p);
    avcodec_free_context(&d);
    return pictures;
}

void counters(benchmark::State &state, int pictures)
{
    state.counters["pictures/s"] = benchmark::Counter(pictures, benchmark::Counter::kIsRate);
}

} // namespace

int main(int argc, char **argv)
{
    arac_init();
    static const char *names[] = {"intra720", "ibbp720", "intra1080", "ibbp1080"};
    for (const char *name : names) {
        auto data = std::make_shared<std::vector<uint8_t>>(read_stream(name));
        if (data->empty()) {
            std::fprintf(stderr, "bench_hevc: no %s.hevc in BENCH_HEVC_DIR (run.sh makes them)\n", name);
            return 1;
        }
        auto units = std::make_shared<std::vector<std::vector<uint8_t>>>(nal_units(*data));
        auto aus = std::make_shared<std::vector<std::vector<uint8_t>>>(access_units(*data));
        std::string n = name;
        for (int t : {1, 2, 4, 8})
            benchmark::RegisterBenchmark((n + "/arac/threads:" + std::to_string(t)).c_str(),
                                         [units, t](benchmark::State &s) {
                                             int p = 0;
                                             for (auto _ : s)
                                                 p += arac_decode(*units, t, false);
                                             counters(s, p);
                                         })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        benchmark::RegisterBenchmark((n + "/libde265").c_str(),
                                     [data](benchmark::State &s) {
                                         int p = 0;
                                         for (auto _ : s)
                                             p += de265_run(*data, false);
                                         counters(s, p);
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((n + "/libavcodec").c_str(),
                                     [aus](benchmark::State &s) { bench::lavc_decode(s, AV_CODEC_ID_HEVC, *aus); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((n + "/first_picture/arac").c_str(),
                                     [units](benchmark::State &s) {
                                         for (auto _ : s)
                                             arac_decode(*units, 1, true);
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((n + "/first_picture/libde265").c_str(),
                                     [data](benchmark::State &s) {
                                         for (auto _ : s)
                                             de265_run(*data, true);
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((n + "/first_picture/libavcodec").c_str(),
                                     [aus](benchmark::State &s) {
                                         for (auto _ : s)
                                             lavc_first_picture(*aus);
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
