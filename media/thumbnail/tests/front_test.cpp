// Decoder front and fit step: placement, crop, stretch, RGB565 packing,
// untouched letterbox bars, refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include <mediathumb/sthmbc.h>
#include <vornscmn/simgp_csc.h>
#include <vornscmn/simgp_rsz.h>

#include "raw_decoder.h"

namespace {

constexpr uint8_t kBar = 0xAB;

struct Yuv {
    int w, h;
    std::vector<uint8_t> y, u, v;
    simgp_img img{};
    Yuv(int w_, int h_) : w(w_), h(h_), y(size_t(w) * h, kBar), u(size_t(w / 2) * (h / 2), kBar),
                          v(size_t(w / 2) * (h / 2), kBar)
    {
        img.fmt = SIMGP_FMT_YUV420;
        img.width[0] = w;
        img.height[0] = h;
        img.stride[0] = w;
        img.plane[0] = y.data();
        for (int p = 1; p < 3; ++p) {
            img.width[p] = w / 2;
            img.height[p] = h / 2;
            img.stride[p] = w / 2;
        }
        img.plane[1] = u.data();
        img.plane[2] = v.data();
    }
};

std::vector<uint8_t> frame(int w, int h, int seed = 0)
{
    return {uint8_t(w >> 8), uint8_t(w), uint8_t(h >> 8), uint8_t(h), uint8_t(seed)};
}

int32_t decode(int w, int h, int32_t fit, simgp_img *out, sthmbc_info *info, int32_t crop_w = 0,
               int32_t crop_h = 0, int32_t dither = 0)
{
    int32_t err = 1;
    sthmbcd_ctx *f = sthmbcd_create(104, 0, &err);
    EXPECT_NE(f, nullptr);
    EXPECT_EQ(err, 0);
    if (!f) return err;
    std::vector<uint8_t> data = frame(w, h);
    sthmb_bitb in{};
    in.addr = data.data();
    in.data_size = int64_t(data.size());
    sthmbc_opt opt{crop_w, crop_h, fit, dither};
    const int32_t rc = sthmbcd_decode(f, &in, &opt, out, info);
    sthmbcd_delete(f);
    return rc;
}

bool outside_untouched(const Yuv &o, int x, int y, int w, int h)
{
    for (int r = 0; r < o.h; ++r)
        for (int c = 0; c < o.w; ++c)
            if ((c < x || c >= x + w || r < y || r >= y + h) && o.y[size_t(r) * o.w + c] != kBar) return false;
    return true;
}

} // namespace

struct FitCase {
    int sw, sh, dw, dh;
    int32_t fit;
    int x, y, w, h;
};

TEST(Front, FitPlacesThePicture)
{
    RawTable table;
    const FitCase cases[] = {
        {640, 360, 320, 320, 0x4, 0, 70, 320, 180},            // centred
        {640, 360, 320, 320, 0x4 | 0x400, 0, 140, 320, 180},   // bottom
        {640, 360, 320, 320, 0x4 | 0x100 | 0x400, 0, 0, 320, 180}, // top wins
        {360, 640, 320, 320, 0x4, 70, 0, 180, 320},
        {360, 640, 320, 320, 0x4 | 0x2000, 140, 0, 180, 320},  // right
        {360, 640, 320, 320, 0x4 | 0x800 | 0x2000, 0, 0, 180, 320}, // left wins
        {640, 360, 320, 320, 0x4000, 0, 0, 320, 180},          // packed: top, left
    };
    for (const FitCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " fit " << std::hex << c.fit);
        Yuv out(c.dw, c.dh);
        sthmbc_info info{};
        ASSERT_EQ(decode(c.sw, c.sh, c.fit, &out.img, &info), 0);
        EXPECT_EQ(info.out_x, c.x);
        EXPECT_EQ(info.out_y, c.y);
        EXPECT_EQ(info.out_width, c.w);
        EXPECT_EQ(info.out_height, c.h);
        EXPECT_EQ(info.decoded_width, c.sw);
        EXPECT_EQ(info.decoded_height, c.sh);
        EXPECT_EQ(info.picture, 1);
        EXPECT_TRUE(outside_untouched(out, c.x, c.y, c.w, c.h));
        EXPECT_NE(out.y[size_t(c.y + c.h / 2) * out.w + c.x + c.w / 2], kBar);
    }
}

TEST(Front, NativeStretchIsACopyAndCropKeepsTheTopLeft)
{
    RawTable table;
    {
        Yuv out(96, 64);
        sthmbc_info info{};
        ASSERT_EQ(decode(96, 64, 0, &out.img, &info), 0);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 96; ++x) ASSERT_EQ(out.y[size_t(y) * 96 + x], raw_y(x, y, 0));
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 48; ++x) {
                ASSERT_EQ(out.u[size_t(y) * 48 + x], raw_u(x, y, 0));
                ASSERT_EQ(out.v[size_t(y) * 48 + x], raw_v(x, y, 0));
            }
    }
    {
        // crop 176 of 192 columns: the left 176 at native size
        Yuv out(176, 64);
        sthmbc_info info{};
        ASSERT_EQ(decode(192, 64, 0, &out.img, &info, 176, 0), 0);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 176; ++x) ASSERT_EQ(out.y[size_t(y) * 176 + x], raw_y(x, y, 0));
    }
    {
        // a crop of 0 or beyond the picture changes nothing
        Yuv a(64, 64), b(64, 64);
        sthmbc_info info{};
        ASSERT_EQ(decode(96, 64, 0, &a.img, &info, 0, 0), 0);
        ASSERT_EQ(decode(96, 64, 0, &b.img, &info, 200, 100), 0);
        EXPECT_EQ(a.y, b.y);
    }
}

TEST(Front, CropToFillUsesTheMiddleRows)
{
    RawTable table;
    Yuv out(320, 320);
    sthmbc_info info{};
    ASSERT_EQ(decode(360, 640, 6, &out.img, &info), 0);
    // expected: rows 140..499 of the source resized over the whole output
    Yuv src(360, 640);
    for (int y = 0; y < 640; ++y)
        for (int x = 0; x < 360; ++x) src.y[size_t(y) * 360 + x] = raw_y(x, y, 0);
    for (int y = 0; y < 320; ++y)
        for (int x = 0; x < 180; ++x) {
            src.u[size_t(y) * 180 + x] = raw_u(x, y, 0);
            src.v[size_t(y) * 180 + x] = raw_v(x, y, 0);
        }
    simgp_img rect = src.img;
    rect.plane[0] += 140 * 360;
    rect.height[0] = 360;
    for (int p = 1; p < 3; ++p) {
        rect.plane[p] += 70 * 180;
        rect.height[p] = 180;
    }
    Yuv want(320, 320);
    ASSERT_EQ(simgp_rsz(&rect, &want.img), 0);
    EXPECT_EQ(out.y, want.y);
    EXPECT_EQ(out.u, want.u);
    EXPECT_EQ(out.v, want.v);
}

TEST(Front, Rgb565PackedFitLandsAtTheBufferStart)
{
    RawTable table;
    // YUV reference of the fitted rectangle, then its conversion packed
    Yuv ref(320, 320);
    sthmbc_info rinfo{};
    ASSERT_EQ(decode(360, 640, 0x4000, &ref.img, &rinfo), 0);
    ASSERT_EQ(rinfo.out_width, 180);
    ASSERT_EQ(rinfo.out_height, 320);
    simgp_img rect = ref.img;
    rect.width[0] = 180;
    rect.height[0] = 320;
    for (int p = 1; p < 3; ++p) {
        rect.width[p] = 90;
        rect.height[p] = 160;
    }
    std::vector<uint8_t> want(180 * 2 * 320);
    simgp_img wimg{};
    wimg.fmt = SIMGP_FMT_RGB565;
    wimg.width[0] = 180;
    wimg.height[0] = 320;
    wimg.stride[0] = 360;
    wimg.plane[0] = want.data();
    ASSERT_EQ(simgp_csc(&rect, &wimg), 0);

    std::vector<uint8_t> buf(320 * 2 * 320, kBar);
    simgp_img out{};
    out.fmt = SIMGP_FMT_RGB565;
    out.width[0] = 320;
    out.height[0] = 320;
    out.stride[0] = 640;
    out.plane[0] = buf.data();
    sthmbc_info info{};
    ASSERT_EQ(decode(360, 640, 0x4000, &out, &info), 0);
    EXPECT_EQ(info.out_width, 180);
    EXPECT_EQ(info.out_height, 320);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), buf.begin()));
    EXPECT_TRUE(std::all_of(buf.begin() + long(want.size()), buf.end(), [](uint8_t b) { return b == kBar; }));

    // without 0x4000 the rectangle sits at its place in the caller's rows
    std::fill(buf.begin(), buf.end(), kBar);
    ASSERT_EQ(decode(360, 640, 0x4, &out, &info), 0);
    EXPECT_EQ(info.out_x, 70);
    for (int y = 0; y < 320; ++y) {
        EXPECT_EQ(buf[size_t(y) * 640 + 139], kBar);
        EXPECT_TRUE(std::equal(want.begin() + y * 360, want.begin() + (y + 1) * 360, buf.begin() + y * 640 + 140));
        EXPECT_EQ(buf[size_t(y) * 640 + 140 + 360], kBar);
    }
}

TEST(Front, RefusalsAndFailures)
{
    RawTable table;
    int32_t err = 0;
    EXPECT_EQ(sthmbcd_create(500, 0, &err), nullptr); // a JPEG cover
    EXPECT_EQ(err, -103);
    EXPECT_EQ(sthmbcd_decode(nullptr, nullptr, nullptr, nullptr, nullptr), -103);
    sthmbcd_delete(nullptr);
    int junk[16] = {};
    sthmbcd_delete(reinterpret_cast<sthmbcd_ctx *>(junk));

    raw_fail.create = -101;
    EXPECT_EQ(sthmbcd_create(104, 0, &err), nullptr);
    EXPECT_EQ(err, -101);
    raw_fail = RawFail{};

    Yuv out(64, 64);
    sthmbc_info info{};
    raw_fail.decode = -105;
    EXPECT_EQ(decode(64, 64, 0, &out.img, &info), -105);
    raw_fail = RawFail{};

    // a colour pair the converter refuses
    std::vector<uint8_t> buf(64 * 64 * 2);
    simgp_img uyvy{};
    uyvy.fmt = SIMGP_FMT_UYVY;
    uyvy.width[0] = 64;
    uyvy.height[0] = 64;
    uyvy.stride[0] = 128;
    uyvy.plane[0] = buf.data();
    EXPECT_EQ(decode(64, 64, 0, &uyvy, &info), -307);

    // a fitted size of zero on one side: the resizer's refusal is reported
    Yuv thin(64, 2);
    EXPECT_EQ(decode(1000, 8, 0x4, &thin.img, &info), -2000);
}

TEST(Front, Buffers)
{
    simgp_img img;
    EXPECT_EQ(sthmbc_dbuf_alloc_yuv(10, 7, 9, &img), -2000);
    ASSERT_EQ(sthmbc_dbuf_alloc_yuv(11, 7, 1, &img), 0);
    EXPECT_EQ(img.width[1], 6);
    EXPECT_EQ(img.height[1], 4);
    EXPECT_EQ(img.stride[0], 12);
    EXPECT_EQ(img.buf_height[0], 8);
    sthmbc_dbuf_free(&img);
    EXPECT_EQ(img.plane[0], nullptr);
    ASSERT_EQ(sthmbc_dbuf_alloc_rgb(11, 7, 400, &img), 0);
    EXPECT_EQ(img.stride[0], 34);
    sthmbc_dbuf_free(&img);
    EXPECT_EQ(sthmbc_dbuf_alloc_rgb(11, 7, 1, &img), -2000);

    sthmbc_frmbuf fb;
    ASSERT_EQ(sthmbc_frmbuf_alloc(&fb, 33, 17), 0);
    EXPECT_EQ(fb.chroma_width, 16);
    EXPECT_EQ(fb.chroma_height, 8);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(fb.base[0]) % 32, 0u);
    sthmbc_frmbuf_free(&fb);
    EXPECT_EQ(fb.base[0], nullptr);
    sthmbc_frmbuf_free(&fb); // a second free does nothing
    EXPECT_EQ(sthmbc_frmbuf_alloc(&fb, 0, 16), -1);
}
