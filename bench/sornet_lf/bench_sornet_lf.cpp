// Whole P/B streams with deblocking and SAO decoded per iteration
// (SORNET_LF_720, SORNET_LF_1080): libsornet on 1 thread and with 2, 4
// and 8 threads in filter modes 5 and 7, libde265 with 0 (the caller's
// thread only) to 8 worker threads, libavcodec with 1 to 8 threads.
// Argument 0 of every benchmark picks the stream: 0 720p, 1 1080p.
#include <stdlib.h>

#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <libde265/de265.h>

#include "../sornet_common/sornet_bench.h"

namespace {

const std::vector<uint8_t> &input(int which)
{
    static std::vector<uint8_t> s[2];
    static bool read[2] = {false, false};
    if (!read[which]) {
        read[which] = true;
        if (const char *p = getenv(which ? "SORNET_LF_1080" : "SORNET_LF_720")) {
            std::ifstream f(p, std::ios::binary);
            s[which].assign(std::istreambuf_iterator<char>(f), {});
        }
    }
    return s[which];
}

// Args: stream, threads, filter mode.
void sornet(benchmark::State &state)
{
    const std::vector<uint8_t> &in = input((int)state.range(0));
    if (in.empty())
        return state.SkipWithError("SORNET_LF_720 / SORNET_LF_1080 not set or unreadable");
    SrnRunOptions opt;
    opt.threads = (int)state.range(1);
    opt.filterMode = (int)state.range(2);
    sornet_bench::sornet(state, in, opt);
}

// Args: stream, worker threads.
void libde265(benchmark::State &state)
{
    const std::vector<uint8_t> &in = input((int)state.range(0));
    if (in.empty())
        return state.SkipWithError("SORNET_LF_720 / SORNET_LF_1080 not set or unreadable");
    int pictures = 0;
    for (auto _ : state) {
        de265_decoder_context *ctx = de265_new_decoder();
        if (state.range(1) > 0)
            de265_start_worker_threads(ctx, (int)state.range(1));
        de265_push_data(ctx, in.data(), (int)in.size(), 0, nullptr);
        de265_flush_data(ctx);
        pictures = 0;
        int more = 1;
        while (more) {
            more = 0;
            const de265_error err = de265_decode(ctx, &more);
            while (de265_get_next_picture(ctx))
                pictures++;
            if (err != DE265_OK && err != DE265_ERROR_WAITING_FOR_INPUT_DATA)
                break;
        }
        de265_free_decoder(ctx);
        if (pictures == 0)
            return state.SkipWithError("libde265 gave no picture");
    }
    state.counters["pictures"] = pictures;
}

// Args: stream, threads (frame and slice threading as libavcodec chooses).
void libavcodec(benchmark::State &state)
{
    const std::vector<uint8_t> &in = input((int)state.range(0));
    if (in.empty())
        return state.SkipWithError("SORNET_LF_720 / SORNET_LF_1080 not set or unreadable");
    sornet_bench::libavcodec(state, in, (int)state.range(1));
}

void sornetArgs(benchmark::internal::Benchmark *b)
{
    for (int s = 0; s < 2; s++) {
        b->Args({s, 1, 0});
        for (int t : {2, 4, 8})
            for (int m : {5, 7})
                b->Args({s, t, m});
    }
}

void peerArgs(benchmark::internal::Benchmark *b, int one)
{
    for (int s = 0; s < 2; s++)
        for (int t : {one, 2, 4, 8})
            b->Args({s, t});
}

} // namespace

BENCHMARK(sornet)->Apply(sornetArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(libde265)->Apply([](benchmark::internal::Benchmark *b) { peerArgs(b, 0); })->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(libavcodec)->Apply([](benchmark::internal::Benchmark *b) { peerArgs(b, 1); })->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_MAIN();
