// One full 1080 x 1920 frame blended onto the back buffer: chargemode's
// blitter (straight alpha, the renderer's blended copy) and pixman's OVER
// (premultiplied source, as pixman takes it) on the same random picture
// with random alpha. Frames per second are the items per second.
#include "blitter.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

const int kWidth = 1080, kHeight = 1920;

struct Frames {
    std::vector<uint8_t> source, back;
    std::vector<uint32_t> premultiplied;
    Frames() : source(size_t(kWidth) * kHeight * 4), back(source.size()), premultiplied(size_t(kWidth) * kHeight)
    {
        std::mt19937 rng(7);
        for (auto &b : source)
            b = uint8_t(rng());
        for (auto &b : back)
            b = uint8_t(rng());
        for (size_t i = 0; i < premultiplied.size(); ++i) {
            const uint8_t *p = &source[i * 4];
            auto m = [&](unsigned c) { return (c * p[3] + 127) / 255; };
            premultiplied[i] = uint32_t(p[3]) << 24 | m(p[2]) << 16 | m(p[1]) << 8 | m(p[0]);
        }
    }
};

Frames &frames()
{
    static Frames f;
    return f;
}

GGLSurface surface(uint8_t *data, uint8_t format)
{
    GGLSurface s{};
    s.version = sizeof(GGLSurface);
    s.width = kWidth;
    s.height = kHeight;
    s.stride = kWidth;
    s.data = data;
    s.format = format;
    return s;
}

void BM_ChargemodeBlend(benchmark::State &state)
{
    Frames &f = frames();
    const GGLSurface back = surface(f.back.data(), GGL_PIXEL_FORMAT_RGBX_8888);
    const GGLSurface picture = surface(f.source.data(), GGL_PIXEL_FORMAT_RGBA_8888);
    Blitter b;
    b.color_buffer(&back);
    b.texture(&picture);
    b.texturing(true);
    b.blending(true);
    b.alpha_test(true);
    b.texture_offset(0, 0);
    for (auto _ : state) {
        b.recti(0, 0, kWidth, kHeight);
        benchmark::DoNotOptimize(f.back.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ChargemodeBlend)->Unit(benchmark::kMillisecond);

void BM_PixmanOver(benchmark::State &state)
{
    Frames &f = frames();
    pixman_image_t *src = pixman_image_create_bits(PIXMAN_a8b8g8r8, kWidth, kHeight, f.premultiplied.data(), kWidth * 4);
    pixman_image_t *dst = pixman_image_create_bits(PIXMAN_x8b8g8r8, kWidth, kHeight,
                                                   reinterpret_cast<uint32_t *>(f.back.data()), kWidth * 4);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
        benchmark::DoNotOptimize(f.back.data());
    }
    state.SetItemsProcessed(state.iterations());
    pixman_image_unref(src);
    pixman_image_unref(dst);
}
BENCHMARK(BM_PixmanOver)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
