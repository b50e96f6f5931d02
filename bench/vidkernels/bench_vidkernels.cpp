// Every entry of libvidcodec's kernel table, portable against NEON, and
// the 8x8 inverse DCT against libavcodec's (its C "simple" IDCT and its
// default, SIMD one), in one run. Each benchmark runs its kernel over a
// fixed set of random blocks.
#include <benchmark/benchmark.h>

#include <string.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avdct.h>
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

// The inverse DCT over the same dense -255..255 blocks, ours (stride-16
// blocks of the macroblock array) and libavcodec's (8x8 contiguous).
void bench_idct_ours(benchmark::State &st, int flags)
{
    table t;
    vdsp_init(&t, flags);
    std::vector<int16_t> blk(384);
    for (auto _ : st)
        for (int i = 0; i < kBlocks; i++) {
            memcpy(blk.data(), mb(i), 256);
            t.idct(blk.data());
            benchmark::DoNotOptimize(blk.data());
        }
    st.SetItemsProcessed(st.iterations() * kBlocks);
}

void bench_idct_lavc(benchmark::State &st, const char *algo)
{
    AVDCT *dct = avcodec_dct_alloc();
    av_opt_set(dct, "idct", algo, 0);
    if (!dct || avcodec_dct_init(dct) < 0 || !dct->idct) {
        st.SkipWithError("avdct init failed");
        av_free(dct);
        return;
    }
    int16_t *blk = (int16_t *)av_malloc(64 * sizeof(int16_t));
    for (auto _ : st)
        for (int i = 0; i < kBlocks; i++) {
            for (int r = 0; r < 8; r++)
                memcpy(blk + 8 * r, mb(i) + 16 * r, 16);
            dct->idct(blk);
            benchmark::DoNotOptimize(blk);
        }
    st.SetItemsProcessed(st.iterations() * kBlocks);
    av_free(blk);
    av_free(dct);
}

}  // namespace

int main(int argc, char **argv)
{
    register_kernels();
    benchmark::RegisterBenchmark("idct_dense/ours_portable", bench_idct_ours, VDSP_PORTABLE);
    benchmark::RegisterBenchmark("idct_dense/ours_neon", bench_idct_ours, VDSP_NEON);
    benchmark::RegisterBenchmark("idct_dense/lavc_simple_c", bench_idct_lavc, "simple");
    benchmark::RegisterBenchmark("idct_dense/lavc_auto", bench_idct_lavc, "auto");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
