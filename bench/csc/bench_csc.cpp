// 1080p NV12 to RGBA8888, I420 to RGB565 and YUYV to BGRA8888: ours and
// libyuv on the same pictures (libyuv's "ABGR" is bytes R, G, B, A and
// its "ARGB" bytes B, G, R, A).
#include <benchmark/benchmark.h>
#include <libyuv/convert_argb.h>
#include <libyuv/cpu_id.h>

#include <random>
#include <vector>

#include <vornscmn/simgp_csc.h>

namespace {

constexpr int W = 1920, H = 1080;

struct pictures {
    std::vector<uint8_t> y, u, v, uv, yuyv, out;
    pictures() : y(W * H), u(W * H / 4), v(W * H / 4), uv(W * H / 2), yuyv(W * H * 2), out(W * H * 4)
    {
        std::mt19937 rng(1);
        for (auto *b : {&y, &u, &v, &uv, &yuyv})
            for (auto &c : *b) c = (uint8_t)rng();
    }
};

pictures &pics()
{
    static pictures p;
    return p;
}

simgp_img img(int fmt, uint8_t *p0, int s0, uint8_t *p1 = nullptr, int s1 = 0, uint8_t *p2 = nullptr, int s2 = 0)
{
    simgp_img m{};
    m.fmt = fmt;
    m.width[0] = W;
    m.height[0] = H;
    m.plane[0] = p0;
    m.plane[1] = p1;
    m.plane[2] = p2;
    m.stride[0] = s0;
    m.stride[1] = s1;
    m.stride[2] = s2;
    return m;
}

void done(benchmark::State &st) { st.SetItemsProcessed(st.iterations() * W * H); }

// libyuv limited to its SSSE3 rows (our SIMDe build is 128-bit SSE), or
// at its best (AVX2) when the argument is 0.
struct libyuv_level {
    explicit libyuv_level(int64_t sse_only)
    {
        libyuv::MaskCpuFlags(sse_only ? ~(libyuv::kCpuHasAVX | libyuv::kCpuHasAVX2 | 0x7F000 | 0x8000) : -1);
    }
    ~libyuv_level() { libyuv::MaskCpuFlags(-1); }
};

void BM_ours_nv12_rgba(benchmark::State &st)
{
    auto &p = pics();
    simgp_img s = img(SIMGP_FMT_NV12, p.y.data(), W, p.uv.data(), W);
    simgp_img d = img(SIMGP_FMT_RGBA8888, p.out.data(), 4 * W);
    for (auto _ : st) benchmark::DoNotOptimize(simgp_csc(&s, &d));
    done(st);
}
void BM_libyuv_nv12_rgba(benchmark::State &st)
{
    auto &p = pics();
    const libyuv_level level(st.range(0));
    for (auto _ : st) libyuv::NV12ToABGR(p.y.data(), W, p.uv.data(), W, p.out.data(), 4 * W, W, H);
    done(st);
}
void BM_ours_i420_rgb565(benchmark::State &st)
{
    auto &p = pics();
    simgp_img s = img(SIMGP_FMT_YUV420, p.y.data(), W, p.u.data(), W / 2, p.v.data(), W / 2);
    simgp_img d = img(SIMGP_FMT_RGB565, p.out.data(), 2 * W);
    for (auto _ : st) benchmark::DoNotOptimize(simgp_csc(&s, &d));
    done(st);
}
void BM_libyuv_i420_rgb565(benchmark::State &st)
{
    auto &p = pics();
    const libyuv_level level(st.range(0));
    for (auto _ : st)
        libyuv::I420ToRGB565(p.y.data(), W, p.u.data(), W / 2, p.v.data(), W / 2, p.out.data(), 2 * W, W, H);
    done(st);
}
void BM_ours_yuyv_bgra(benchmark::State &st)
{
    auto &p = pics();
    simgp_img s = img(SIMGP_FMT_YUYV, p.yuyv.data(), 2 * W);
    simgp_img d = img(SIMGP_FMT_BGRA8888, p.out.data(), 4 * W);
    for (auto _ : st) benchmark::DoNotOptimize(simgp_csc(&s, &d));
    done(st);
}
void BM_libyuv_yuyv_bgra(benchmark::State &st)
{
    auto &p = pics();
    const libyuv_level level(st.range(0));
    for (auto _ : st) libyuv::YUY2ToARGB(p.yuyv.data(), 2 * W, p.out.data(), 4 * W, W, H);
    done(st);
}

BENCHMARK(BM_ours_nv12_rgba)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_libyuv_nv12_rgba)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ours_i420_rgb565)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_libyuv_i420_rgb565)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ours_yuyv_bgra)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_libyuv_yuyv_bgra)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
