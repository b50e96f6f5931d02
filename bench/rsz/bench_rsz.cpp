// 1080p -> 320x240 shrink and 480p -> 1080p enlarge of I420 pictures:
// simgp_rsz against libyuv (box and bilinear) and libswscale (bilinear).
#include <vornscmn/simgp_rsz.h>

#include <benchmark/benchmark.h>
#include <libyuv/scale.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstring>
#include <random>
#include <vector>

namespace {

struct I420 {
    std::vector<uint8_t> buf;
    simgp_img img{};
    I420(int w, int h)
    {
        const size_t ys = size_t(w) * h, cs = size_t(w / 2) * (h / 2);
        buf.resize(ys + 2 * cs);
        std::mt19937 rng(1);
        for (size_t i = 0; i < buf.size(); ++i)
            buf[i] = static_cast<uint8_t>((i * 7 + (rng() & 15)) & 255);
        img.fmt = SIMGP_FMT_YUV420;
        const int pw[3] = {w, w / 2, w / 2}, ph[3] = {h, h / 2, h / 2};
        uint8_t *p = buf.data();
        for (int k = 0; k < 3; ++k) {
            img.width[k] = pw[k];
            img.height[k] = ph[k];
            img.stride[k] = pw[k];
            img.buf_height[k] = ph[k];
            img.plane[k] = p;
            p += size_t(pw[k]) * ph[k];
        }
    }
};

void set_rate(benchmark::State &st, const I420 &d)
{
    st.SetItemsProcessed(st.iterations() * int64_t(d.img.width[0]) * d.img.height[0]);
}

void ours(benchmark::State &st, int sw, int sh, int dw, int dh, int mode)
{
    I420 s(sw, sh), d(dw, dh);
    d.img.rsz_mode = mode;
    for (auto _ : st) {
        simgp_rsz(&s.img, &d.img);
        benchmark::DoNotOptimize(d.buf.data());
    }
    set_rate(st, d);
}

void yuv(benchmark::State &st, int sw, int sh, int dw, int dh, libyuv::FilterMode f)
{
    I420 s(sw, sh), d(dw, dh);
    const simgp_img &a = s.img, &b = d.img;
    for (auto _ : st) {
        libyuv::I420Scale(a.plane[0], a.stride[0], a.plane[1], a.stride[1], a.plane[2], a.stride[2],
                          sw, sh, b.plane[0], b.stride[0], b.plane[1], b.stride[1], b.plane[2],
                          b.stride[2], dw, dh, f);
        benchmark::DoNotOptimize(d.buf.data());
    }
    set_rate(st, d);
}

void sws(benchmark::State &st, int sw, int sh, int dw, int dh, int flags)
{
    I420 s(sw, sh), d(dw, dh);
    SwsContext *c = sws_getContext(sw, sh, AV_PIX_FMT_YUV420P, dw, dh, AV_PIX_FMT_YUV420P, flags,
                                   nullptr, nullptr, nullptr);
    if (!c) {
        st.SkipWithError("sws_getContext failed");
        return;
    }
    const uint8_t *sp[3] = {s.img.plane[0], s.img.plane[1], s.img.plane[2]};
    uint8_t *dp[3] = {d.img.plane[0], d.img.plane[1], d.img.plane[2]};
    const int ss[3] = {s.img.stride[0], s.img.stride[1], s.img.stride[2]};
    const int ds[3] = {d.img.stride[0], d.img.stride[1], d.img.stride[2]};
    for (auto _ : st) {
        sws_scale(c, sp, ss, 0, sh, dp, ds);
        benchmark::DoNotOptimize(d.buf.data());
    }
    sws_freeContext(c);
    set_rate(st, d);
}

// 1080p -> 320x240
BENCHMARK_CAPTURE(ours, shrink_1080p_320x240, 1920, 1080, 320, 240, 0);
BENCHMARK_CAPTURE(yuv, shrink_1080p_320x240_box, 1920, 1080, 320, 240, libyuv::kFilterBox);
BENCHMARK_CAPTURE(yuv, shrink_1080p_320x240_bilinear, 1920, 1080, 320, 240, libyuv::kFilterBilinear);
BENCHMARK_CAPTURE(yuv, shrink_1080p_320x240_none, 1920, 1080, 320, 240, libyuv::kFilterNone);
BENCHMARK_CAPTURE(sws, shrink_1080p_320x240_bilinear, 1920, 1080, 320, 240, SWS_BILINEAR);
BENCHMARK_CAPTURE(sws, shrink_1080p_320x240_fast_bilinear, 1920, 1080, 320, 240, SWS_FAST_BILINEAR);

// 480p (640x480) -> 1080p
BENCHMARK_CAPTURE(ours, enlarge_480p_1080p_mode0, 640, 480, 1920, 1080, 0);
BENCHMARK_CAPTURE(ours, enlarge_480p_1080p_mode1, 640, 480, 1920, 1080, SIMGP_RSZ_MODE1);
BENCHMARK_CAPTURE(yuv, enlarge_480p_1080p_bilinear, 640, 480, 1920, 1080, libyuv::kFilterBilinear);
BENCHMARK_CAPTURE(yuv, enlarge_480p_1080p_none, 640, 480, 1920, 1080, libyuv::kFilterNone);
BENCHMARK_CAPTURE(sws, enlarge_480p_1080p_bilinear, 640, 480, 1920, 1080, SWS_BILINEAR);
BENCHMARK_CAPTURE(sws, enlarge_480p_1080p_fast_bilinear, 640, 480, 1920, 1080, SWS_FAST_BILINEAR);

} // namespace

BENCHMARK_MAIN();
