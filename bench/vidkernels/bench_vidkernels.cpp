// Every entry of libvidcodec's kernel table, portable against NEON, and
// the 8x8 inverse DCT against libavcodec's (its simple IDCT in C, CPU
// flags forced off, and its default, SIMD one), in one run. Each benchmark runs its kernel over a
// fixed set of random blocks.
#include <benchmark/benchmark.h>

#include <string.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avdct.h>
#include <libavutil/cpu.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

#include "kernels/vdsp.h"

namespace {

using namespace vdsp;

constexpr int kBlocks = 64;

struct Data {
    std::vector<uint8_t> plane;  // bordered 176x144 luma-sized plane
    int stride = 176 + 64;
    uint8_t *origin;
    std::vector<int16_t> coef;   // kBlocks macroblock coefficient arrays
    std::vector<int16_t> levels;
    std::vector<uint8_t> pred;
    Data()
    {
        std::mt19937 g(1);
        plane.resize((size_t)stride * (144 + 64));
        for (auto &p : plane)
            p = (uint8_t)g();
        origin = plane.data() + 32 * stride + 32;
        coef.resize((size_t)kBlocks * 384);
        levels.resize(coef.size());
        for (size_t i = 0; i < coef.size(); i++) {
            coef[i] = (int16_t)((int)(g() % 511) - 255);
            levels[i] = g() % 4 ? 0 : (int16_t)((int)(g() % 41) - 20);
        }
        pred.resize((size_t)kBlocks * 384);
        for (auto &p : pred)
            p = (uint8_t)g();
    }
};

Data &data()
{
    static Data d;
    return d;
}

using body = std::function<void(const table &, int i)>;

void run(benchmark::State &st, const table &t, const body &fn)
{
    for (auto _ : st)
        for (int i = 0; i < kBlocks; i++)
            fn(t, i);
    st.SetItemsProcessed(st.iterations() * kBlocks);
}

void add(const std::string &name, body fn)
{
    static table portable, neon;
    static bool init = [] {
        vdsp_init(&portable, VDSP_PORTABLE);
        vdsp_init(&neon, VDSP_NEON);
        return true;
    }();
    (void)init;
    benchmark::RegisterBenchmark((name + "/portable").c_str(), [fn](benchmark::State &s) { run(s, portable, fn); });
    benchmark::RegisterBenchmark((name + "/neon").c_str(), [fn](benchmark::State &s) { run(s, neon, fn); });
}

int16_t *mb(int i) { return &data().coef[(size_t)i * 384]; }

void register_kernels()
{
    Data &d = data();
    static std::vector<int16_t> work(384);
    static std::vector<uint8_t> out(16 * 17 * 2);
    const int S = d.stride;
    add("edge_ver_l", [S](const table &t, int) { t.edge_ver_l(data().origin, data().origin - 32, 144, S); });
    add("edge_hor_l", [S](const table &t, int) {
        t.edge_hor_l(data().origin - 32, data().plane.data(), S, 32);
    });
    add("edge_hor_c", [](const table &t, int) { t.edge_hor_c(data().plane.data(), data().plane.data() + 120, 120, 16); });
    add("recon_cpy16x16_coef", [S](const table &t, int i) { t.recon_cpy16x16_coef(mb(i), S, data().origin); });
    add("recon_add8x8", [S](const table &t, int i) {
        t.recon_add8x8(mb(i), &data().pred[(size_t)i * 384], S, data().origin);
    });
    add("diff16x16", [S](const table &t, int i) {
        t.diff16x16(work.data(), data().origin + i, &data().pred[(size_t)i * 384], S);
    });
    add("copy16x16", [S](const table &t, int i) { t.copy16x16(work.data(), data().origin + i, S); });
    add("dq_mb", [](const table &t, int i) {
        memcpy(work.data(), &data().levels[(size_t)i * 384], 768);
        t.dq_mb(work.data(), 9, i & 1, 0);
    });
    add("idct", [](const table &t, int i) {
        memcpy(work.data(), &data().levels[(size_t)i * 384], 256);
        t.idct(work.data());
    });
    for (int pos = 0; pos < 4; pos++)
        add("hpel16_" + std::to_string(pos >> 1) + std::to_string(pos & 1), [S, pos](const table &t, int i) {
            t.hpel16[pos](data().origin, 2 * (i % 40) + (pos >> 1), 2 * (i % 30) + (pos & 1), i & 1, S, 16, out.data());
        });
    add("hpel8_11", [S](const table &t, int i) { t.hpel8[3](data().origin, 2 * i + 1, 3, 0, S, 16, out.data()); });
    add("qpel16_hor", [S](const table &t, int i) { t.qpel16[QPEL_HOR](out.data(), data().origin + i, 16, S, 17, 0); });
    add("qpel16_ver", [S](const table &t, int i) { t.qpel16[QPEL_VER](out.data(), data().origin + i, 16, S, 16, 0); });
    add("qpel8_hor_avg_l", [S](const table &t, int i) { t.qpel8[QPEL_HOR_AVG_L](out.data(), data().origin + i, 8, S, 9, 1); });
    add("qpel16_pred_22", [S](const table &t, int i) { qpel_pred(t, 16, data().origin, 4 * i + 2, 6, 0, S, 16, out.data()); });
    add("filt_hor", [S](const table &t, int i) { t.filt_hor(data().origin + 16 * (i % 10) + 16 * S, 0x0909, S, 1); });
    add("filt_ver", [S](const table &t, int i) { t.filt_ver(data().origin + 16 * (i % 10) + 16 * S, 0x0909, S, 1); });
    add("fdct", [](const table &t, int i) {
        memcpy(work.data(), mb(i), 256);
        t.fdct(work.data());
    });
    add("q_mb", [](const table &t, int i) {
        uint8_t flags[6];
        memcpy(work.data(), mb(i), 768);
        t.q_mb(work.data(), i & 1, 8, flags);
    });
    add("sad16x16", [S](const table &t, int i) {
        benchmark::DoNotOptimize(t.sad16x16(data().origin + i, data().origin + 3 * S + i + 1, S, S));
    });
    add("sad8x8", [S](const table &t, int i) {
        benchmark::DoNotOptimize(t.sad8x8(data().origin + i, data().origin + 3 * S + i + 1, S, S));
    });
    add("pred_avg", [](const table &t, int i) { t.pred_avg(out.data(), &data().pred[(size_t)i * 384]); });
    (void)d;
}

// The inverse DCT over the same blocks, ours (stride-16 blocks of the
// macroblock array) and libavcodec's (8x8 contiguous): dense -255..255
// blocks, or sparse ones (three in four coefficients zero, small levels).
const int16_t *idct_src(bool sparse, int i)
{
    return sparse ? &data().levels[(size_t)i * 384] : mb(i);
}

void bench_idct_ours(benchmark::State &st, int flags, bool sparse)
{
    table t;
    vdsp_init(&t, flags);
    std::vector<int16_t> blk(384);
    for (auto _ : st)
        for (int i = 0; i < kBlocks; i++) {
            memcpy(blk.data(), idct_src(sparse, i), 256);
            t.idct(blk.data());
            benchmark::DoNotOptimize(blk.data());
        }
    st.SetItemsProcessed(st.iterations() * kBlocks);
}

// libavcodec's IDCT by algorithm name; "c" is its simple IDCT with the
// CPU flags forced to none (its C code).
AVDCT *lavc_dct(const char *algo)
{
    const bool c_only = !strcmp(algo, "c");
    AVDCT *dct = avcodec_dct_alloc();
    if (!dct)
        return nullptr;
    av_opt_set(dct, "idct", c_only ? "simple" : algo, 0);
    if (c_only)
        av_force_cpu_flags(0);
    const int rc = avcodec_dct_init(dct);
    av_force_cpu_flags(-1);
    if (rc < 0 || !dct->idct) {
        av_free(dct);
        return nullptr;
    }
    return dct;
}

void bench_idct_lavc(benchmark::State &st, const char *algo, bool sparse)
{
    AVDCT *dct = lavc_dct(algo);
    if (!dct) {
        st.SkipWithError("avdct init failed");
        av_free(dct);
        return;
    }
    int16_t *blk = (int16_t *)av_malloc(64 * sizeof(int16_t));
    for (auto _ : st)
        for (int i = 0; i < kBlocks; i++) {
            for (int r = 0; r < 8; r++)
                memcpy(blk + 8 * r, idct_src(sparse, i) + 16 * r, 16);
            dct->idct(blk);
            benchmark::DoNotOptimize(blk);
        }
    st.SetItemsProcessed(st.iterations() * kBlocks);
    av_free(blk);
    av_free(dct);
}

// Fixed-work loops for instruction counts under callgrind, which are
// steadier than wall time on a loaded host ("--count": each runs 100
// passes over the 64 blocks; compare the functions' inclusive costs).
__attribute__((noinline)) void count_idct_ours(int flags, bool sparse)
{
    table t;
    vdsp_init(&t, flags);
    std::vector<int16_t> blk(384);
    for (int pass = 0; pass < 100; pass++)
        for (int i = 0; i < kBlocks; i++) {
            memcpy(blk.data(), idct_src(sparse, i), 256);
            t.idct(blk.data());
            benchmark::DoNotOptimize(blk.data());
        }
}

__attribute__((noinline)) void count_idct_lavc(const char *algo, bool sparse)
{
    AVDCT *dct = lavc_dct(algo);
    if (!dct)
        return;
    int16_t *blk = (int16_t *)av_malloc(64 * sizeof(int16_t));
    for (int pass = 0; pass < 100; pass++)
        for (int i = 0; i < kBlocks; i++) {
            for (int r = 0; r < 8; r++)
                memcpy(blk + 8 * r, idct_src(sparse, i) + 16 * r, 16);
            dct->idct(blk);
            benchmark::DoNotOptimize(blk);
        }
    av_free(blk);
    av_free(dct);
}

__attribute__((noinline)) void count_dense_ours() { count_idct_ours(VDSP_PORTABLE, false); }
__attribute__((noinline)) void count_sparse_ours() { count_idct_ours(VDSP_PORTABLE, true); }
__attribute__((noinline)) void count_dense_lavc_c() { count_idct_lavc("c", false); }
__attribute__((noinline)) void count_sparse_lavc_c() { count_idct_lavc("c", true); }
__attribute__((noinline)) void count_dense_lavc_auto() { count_idct_lavc("auto", false); }
__attribute__((noinline)) void count_sparse_lavc_auto() { count_idct_lavc("auto", true); }

}  // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && !strcmp(argv[1], "--count")) {
        count_dense_ours();
        count_sparse_ours();
        count_dense_lavc_c();
        count_sparse_lavc_c();
        count_dense_lavc_auto();
        count_sparse_lavc_auto();
        return 0;
    }
    register_kernels();
    for (bool sparse : {false, true}) {
        const std::string p = sparse ? "idct_sparse/" : "idct_dense/";
        benchmark::RegisterBenchmark((p + "ours_portable").c_str(), bench_idct_ours, VDSP_PORTABLE, sparse);
        benchmark::RegisterBenchmark((p + "ours_neon").c_str(), bench_idct_ours, VDSP_NEON, sparse);
        benchmark::RegisterBenchmark((p + "lavc_c").c_str(), bench_idct_lavc, "c", sparse);
        benchmark::RegisterBenchmark((p + "lavc_auto").c_str(), bench_idct_lavc, "auto", sparse);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
