// Decodes BENCH_HEVC (an Annex B stream) per iteration with the thumbnail
// HEVC decoder and with libde265, both on one thread, every picture pulled.
#include <mediathumb/aracd.h>

#include <benchmark/benchmark.h>
#include <libde265/de265.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

std::vector<uint8_t> stream()
{
    static std::vector<uint8_t> data;
    if (data.empty()) {
        const char *p = std::getenv("BENCH_HEVC");
        FILE *f = p ? std::fopen(p, "rb") : nullptr;
        if (!f)
            return data;
        uint8_t buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
            data.insert(data.end(), buf, buf + n);
        std::fclose(f);
    }
    return data;
}

void BM_arac(benchmark::State &state)
{
    std::vector<uint8_t> d = stream();
    if (d.empty()) {
        state.SkipWithError("BENCH_HEVC not set");
        return;
    }
    std::vector<size_t> starts;
    for (size_t i = 0; i + 2 < d.size(); i++)
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1)
            starts.push_back(i);
    arac_init();
    int pictures = 0;
    for (auto _ : state) {
        aracd_cdsc c{1, nullptr};
        int err = 0;
        aracd_ctx *h = aracd_create(&c, &err);
        int one = 1, four = 4;
        aracd_config(h, ARACD_CFG_FLUSH, &one, &four);
        for (size_t k = 0; k < starts.size(); k++) {
            sxqk_bitb b{};
            b.addr = d.data() + starts[k];
            b.size = static_cast<int>((k + 1 < starts.size() ? starts[k + 1] : d.size()) - starts[k]);
            aracd_decode(h, &b, nullptr);
            sxqk_imgb *img = nullptr;
            while (aracd_pull(h, &img) == 0 && img) {
                pictures++;
                img->release(img);
                img = nullptr;
            }
        }
        aracd_delete(h);
    }
    state.counters["pictures"] = benchmark::Counter(pictures, benchmark::Counter::kAvgIterations);
}

void BM_libde265(benchmark::State &state)
{
    std::vector<uint8_t> d = stream();
    if (d.empty()) {
        state.SkipWithError("BENCH_HEVC not set");
        return;
    }
    int pictures = 0;
    for (auto _ : state) {
        de265_decoder_context *ctx = de265_new_decoder();
        de265_push_data(ctx, d.data(), static_cast<int>(d.size()), 0, nullptr);
        de265_flush_data(ctx);
        int more = 1;
        while (more) {
            if (de265_decode(ctx, &more) != DE265_OK && !more)
                break;
            while (de265_get_next_picture(ctx))
                pictures++;
        }
        de265_free_decoder(ctx);
    }
    state.counters["pictures"] = benchmark::Counter(pictures, benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_arac)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_libde265)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
