// A whole all-intra HEVC stream (SORNET_INTRA_STREAM) decoded per
// iteration: libsornet on one thread and with wavefront jobs on eight,
// libavcodec with one thread (its parser splitting the stream), with and
// without its assembly.
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "../sornet_common/sornet_bench.h"

extern "C" {
#include <libavutil/cpu.h>
}

namespace {

const std::vector<uint8_t> &input()
{
    static std::vector<uint8_t> s = [] {
        const char *p = getenv("SORNET_INTRA_STREAM");
        if (!p)
            return std::vector<uint8_t>();
        std::ifstream f(p, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
    }();
    return s;
}

void sornet(benchmark::State &state)
{
    const std::vector<uint8_t> &in = input();
    if (in.empty())
        return state.SkipWithError("SORNET_INTRA_STREAM not set or unreadable");
    SrnRunOptions opt;
    opt.threads = (int)state.range(0);
    sornet_bench::sornet(state, in, opt);
}

void libavcodec(benchmark::State &state)
{
    // Arg 0: libavcodec's own x86 assembly off (av_force_cpu_flags(0)),
    // the fairer comparison with our portable-on-x86 kernels.
    av_force_cpu_flags(state.range(0) ? -1 : 0);
    const std::vector<uint8_t> &in = input();
    if (in.empty())
        return state.SkipWithError("SORNET_INTRA_STREAM not set or unreadable");
    sornet_bench::libavcodec(state, in, 1);
    av_force_cpu_flags(-1);
}

} // namespace

BENCHMARK(sornet)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(libavcodec)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
