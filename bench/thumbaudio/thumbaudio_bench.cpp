// Open and delete of 60-minute MP3 (CBR, VBR), AMR and QCP files through
// the engine's own parsers (the work of sthmb_open's adapter step).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include <mediathumb/samrfd.h>
#include <mediathumb/smp123fd.h>
#include <mediathumb/sqcpfd.h>
#include <mfal/mfal_testing.h>

namespace {

std::string path(const char *name)
{
    const char *d = std::getenv("THUMBAUDIO_BENCH_DIR");
    return std::string(d ? d : "/tmp/thumbaudio-bench") + "/" + name;
}

void mp3(benchmark::State &st, const char *name)
{
    mfal::PosixFile f(path(name));
    for (auto _ : st) {
        smp123fd_info info;
        int32_t err = 0;
        const int64_t hint = 0;
        smp123fd *h = smp123fd_create(f.table(), &hint, &info, &err);
        if (!h) st.SkipWithError("open failed");
        benchmark::DoNotOptimize(info.duration);
        smp123fd_delete(h);
    }
}

void BM_Mp3Cbr(benchmark::State &st) { mp3(st, "cbr.mp3"); }
void BM_Mp3Vbr(benchmark::State &st) { mp3(st, "vbr.mp3"); }

void BM_Amr(benchmark::State &st)
{
    mfal::PosixFile f(path("long.amr"));
    for (auto _ : st) {
        samrfd_info info;
        int32_t err = 0;
        samrfd *h = samrfd_create(f.table(), nullptr, &info, &err);
        if (!h) st.SkipWithError("open failed");
        benchmark::DoNotOptimize(info.duration);
        samrfd_delete(h);
    }
}

void BM_Qcp(benchmark::State &st)
{
    mfal::PosixFile f(path("long.qcp"));
    for (auto _ : st) {
        sqcpfd_info info;
        int32_t err = 0;
        const int64_t hint = 0;
        sqcpfd *h = sqcpfd_create(f.table(), &hint, &info, &err);
        if (!h) st.SkipWithError("open failed");
        benchmark::DoNotOptimize(info.duration);
        sqcpfd_delete(h);
    }
}

BENCHMARK(BM_Mp3Cbr)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Mp3Vbr)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Amr)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Qcp)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
