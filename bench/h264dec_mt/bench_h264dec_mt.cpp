// One H.264 stream (H264_BENCH_STREAM, Annex B; run.sh makes a 1080p CABAC
// one) decoded whole per iteration by s264d on one thread and in thread modes
// 3 and 4, and by libavcodec with 1 and 4 threads (frame threading, its default
// for 4) and with 4 threads and its CPU-specific code off.
#include "../h264dec/h264_bench.h"

namespace {

using h264bench::run_libavcodec;
using h264bench::run_ours;

void ours_1thread(benchmark::State &state) { run_ours(state, 0); }
void ours_3threads(benchmark::State &state) { run_ours(state, 3); }
void ours_4threads(benchmark::State &state) { run_ours(state, 4); }
void libavcodec_1thread(benchmark::State &state) { run_libavcodec(state, false, 1); }
void libavcodec_4threads(benchmark::State &state) { run_libavcodec(state, false, 4); }
void libavcodec_noasm_4threads(benchmark::State &state) { run_libavcodec(state, true, 4); }

}  // namespace

BENCHMARK(ours_1thread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ours_3threads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ours_4threads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(libavcodec_1thread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(libavcodec_4threads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(libavcodec_noasm_4threads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
