// The H.264 decoder's kernel table, portable against NEON (SIMDe where
// NEON is not native), entry by entry, on random samples: what decides
// which form s264_dsp_default() runs on a host without native NEON.
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "s264d_dsp.h"

namespace {

struct Tables {
    s264_dsp t[2];
    Tables()
    {
        s264_dsp_init(&t[0], S264_DSP_PORTABLE);
        s264_dsp_init(&t[1], S264_DSP_NEON);
    }
};

const Tables &tables()
{
    static const Tables t;
    return t;
}

std::vector<uint8_t> samples(size_t n, int seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto &x : v)
        x = static_cast<uint8_t>(rng());
    return v;
}

constexpr int kStride = 128;

// args: form (0 portable, 1 NEON), width class, position
void luma(benchmark::State &st)
{
    const s264_dsp &k = tables().t[st.range(0)];
    const int wc = static_cast<int>(st.range(1)), pos = static_cast<int>(st.range(2)), w = 16 >> wc;
    auto src = samples(kStride * 64, 1);
    uint8_t dst[16 * 16];
    int i = 0;
    for (auto _ : st) {
        k.mc_luma[wc][pos](dst, 16, src.data() + 8 * kStride + 8 + (i++ & 15), kStride, w);
        benchmark::DoNotOptimize(dst);
    }
}

void chroma(benchmark::State &st)
{
    const s264_dsp &k = tables().t[st.range(0)];
    const int wc = static_cast<int>(st.range(1)), w = 8 >> wc;
    auto src = samples(kStride * 32, 2);
    uint8_t dst[8 * 8];
    int i = 0;
    for (auto _ : st) {
        const int f = i++ & 63;
        k.mc_chroma[wc](dst, 8, src.data() + 4 * kStride + 4, kStride, w, (f & 7) | 1, (f >> 3) | 1);
        benchmark::DoNotOptimize(dst);
    }
}

void weight(benchmark::State &st)
{
    const s264_dsp &k = tables().t[st.range(0)];
    const int wc = static_cast<int>(st.range(1)), w = 16 >> wc, kind = static_cast<int>(st.range(2));
    auto src = samples(16 * 16, 3), dst = samples(16 * 16, 4);
    for (auto _ : st) {
        if (kind == 0)
            k.avg[wc](dst.data(), 16, src.data(), 16, w);
        else if (kind == 1)
            k.weight_bi[wc](dst.data(), 16, src.data(), 16, w, 5, 40, 24, 0);
        else
            k.weight_uni[wc](dst.data(), 16, w, 6, 70, -3);
        benchmark::DoNotOptimize(dst.data());
    }
}

void deblock(benchmark::State &st)
{
    const s264_dsp &k = tables().t[st.range(0)];
    const int luma = static_cast<int>(st.range(1)), dir = static_cast<int>(st.range(2));
    std::mt19937 rng(5);
    std::vector<uint8_t> area(32 * 32);
    for (size_t i = 0; i < area.size(); i++)
        area[i] = static_cast<uint8_t>(100 + (i % 32 >= 16 ? 8 : 0) + rng() % 5);
    const uint8_t bs[4] = {2, 2, 1, 2}, tc0[4] = {1, 1, 0, 1};
    for (auto _ : st) {
        (luma ? k.df_luma : k.df_chroma)[dir](area.data() + 8 * 32 + 16, 32, bs, 40, 8, tc0);
        benchmark::DoNotOptimize(area.data());
    }
}

// args: form, N (4 or 8), mode 0-8; every neighbour present.
void intra_nxn(benchmark::State &st)
{
    const s264_dsp &k = tables().t[st.range(0)];
    const int n = static_cast<int>(st.range(1)), mode = static_cast<int>(st.range(2));
    auto area = samples(kStride * 24, 6);
    uint8_t *blk = area.data() + 8 * kStride + 8;
    for (auto _ : st) {
        (n == 4 ? k.ipred4 : k.ipred8)(blk, kStride, mode, 1 | 2 | 32 | 64);
        benchmark::DoNotOptimize(area.data());
    }
}

// args: form, direction (1 vertical edges); mixed references and vectors.
void bs_outer(benchmark::State &st)
{
    const s264_dsp &k = tables().t[st.range(0)];
    const int ver = static_cast<int>(st.range(1));
    std::mt19937 rng(7);
    int8_t ref[2][32];
    int16_t mv[2][64];
    int32_t map[32];
    for (int i = 0; i < 32; i++)
        map[i] = i & 15;
    for (auto &r : ref)
        for (auto &v : r)
            v = static_cast<int8_t>(rng() % 3);
    for (auto &m : mv)
        for (auto &v : m)
            v = static_cast<int16_t>(static_cast<int>(rng() % 9) - 4);
    uint8_t bs[16] = {};
    for (auto _ : st) {
        k.bs_outer(ver, 0, mv[0], ref[0], mv[1], ref[1], map, bs);
        benchmark::DoNotOptimize(bs);
    }
}

void LumaArgs(benchmark::internal::Benchmark *b)
{
    for (int f = 0; f < 2; f++)
        for (int wc = 0; wc < 3; wc++)
            for (int pos = 0; pos < 16; pos++)
                b->Args({f, wc, pos});
}

}  // namespace

BENCHMARK(luma)->Apply(LumaArgs);
BENCHMARK(chroma)->ArgsProduct({{0, 1}, {0, 1, 2}});
BENCHMARK(weight)->ArgsProduct({{0, 1}, {0, 1, 2, 3}, {0, 1, 2}});
BENCHMARK(deblock)->ArgsProduct({{0, 1}, {0, 1}, {0, 1}});
BENCHMARK(intra_nxn)->ArgsProduct({{0, 1}, {4, 8}, {0, 1, 2, 3, 4, 5, 6, 7, 8}});
BENCHMARK(bs_outer)->ArgsProduct({{0, 1}, {0, 1}});
BENCHMARK_MAIN();
