// One H.264 stream (H264_BENCH_STREAM, Annex B: run.sh makes a 720p
// CAVLC one, run_cabac.sh a 1080p CABAC one) decoded whole per iteration
// by s264d and by libavcodec, each on one thread; libavcodec_noasm runs
// libavcodec with its CPU-specific code off (ffmpeg's "-cpuflags 0").
#include "h264_bench.h"

namespace {

using h264bench::run_libavcodec;
using h264bench::run_ours;

void ours(benchmark::State &state) { run_ours(state, 0); }
void libavcodec(benchmark::State &state) { run_libavcodec(state, false, 1); }
void libavcodec_noasm(benchmark::State &state) { run_libavcodec(state, true, 1); }

}  // namespace

BENCHMARK(ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(libavcodec)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(libavcodec_noasm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
