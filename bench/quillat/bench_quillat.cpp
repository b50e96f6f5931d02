// MergeProfiles (one thread) against MergeProfiles_OPT (three workers) on
// the same random profiles. Each iteration merges copies of the inputs.
#include <cstdint>
#include <cstring>
#include <vector>

#include <android/log.h>
#include <benchmark/benchmark.h>
#include <platform/log_capture.h>
#include <quillat/quillat.h>

namespace {

struct Inputs {
    int ref[192], p[3][192];
    int wb[6] = {100, 110, 95, 120, 100, 80};
    Inputs()
    {
        uint32_t s = 15101;
        auto below = [&s](int n) { return static_cast<int>(((s = s * 1664525u + 1013904223u) >> 8) % n); };
        for (int i = 0; i < 192; i++) {
            ref[i] = i < 64 ? below(90) : 90 + below(80);
            for (auto &q : p)
                q[i] = i < 64 ? below(90) : 90 + below(80);
        }
    }
};

template <int (*Merge)(int *, int *, int *, int *, int *, int)>
void run(benchmark::State &state)
{
    platform::log_set_stderr_priority(ANDROID_LOG_ERROR);
    const Inputs in;
    for (auto _ : state) {
        Inputs work = in;
        benchmark::DoNotOptimize(Merge(work.ref, work.p[0], work.p[1], work.p[2], work.wb, 192));
        benchmark::ClobberMemory();
    }
}

void BM_MergeProfiles(benchmark::State &state)
{
    run<MergeProfiles>(state);
}

void BM_MergeProfiles_OPT(benchmark::State &state)
{
    run<MergeProfiles_OPT>(state);
}

}  // namespace

BENCHMARK(BM_MergeProfiles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MergeProfiles_OPT)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
