// DCT-domain resizer against libswscale's area scaler on ffmpeg's
// testsrc2 and mandelbrot pictures.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "nv12_pic.h"
#include "vornscmn/simgp_dct_rsz.h"

using dct_test::Pic;

namespace {

bool grab(const char *src, int w, int h, std::vector<uint8_t> &out)
{
    const std::string cmd = "ffmpeg -nostdin -v error -f lavfi -i " + std::string(src) + "=size=" +
                            std::to_string(w) + "x" + std::to_string(h) +
                            ":rate=1 -frames:v 1 -pix_fmt nv12 -f rawvideo -bitexact -";
    FILE *f = popen(cmd.c_str(), "r");
    if (!f)
        return false;
    out.resize(static_cast<size_t>(w) * h * 3 / 2);
    const size_t n = fread(out.data(), 1, out.size(), f);
    return pclose(f) == 0 && n == out.size();
}

TEST(DctRszPeer, NearAreaScaler)
{
    const int sw = 1280, sh = 720;
    struct Case {
        int dw, dh, mode, dfmt;
    } cases[] = {
        {640, 360, 0, SIMGP_FMT_NV12}, {640, 360, 2, SIMGP_FMT_YUV420}, {426, 240, 0, SIMGP_FMT_NV12},
        {426, 240, 2, SIMGP_FMT_YUV420}, {720, 404, 0, SIMGP_FMT_NV12}, {320, 180, 2, SIMGP_FMT_NV12},
        {320, 180, 4, SIMGP_FMT_YUV420}, {212, 120, 4, SIMGP_FMT_NV12}, {160, 90, 0, SIMGP_FMT_NV12},
    };
    for (const char *pattern : {"testsrc2", "mandelbrot"}) {
        std::vector<uint8_t> raw;
        ASSERT_TRUE(grab(pattern, sw, sh, raw)) << "ffmpeg " << pattern;
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << pattern << " -> " << c.dw << "x" << c.dh << " mode "
                                            << c.mode << " fmt " << c.dfmt);
            Pic src(SIMGP_FMT_NV12, sw, sh, sw, sh);
            memcpy(src.img.plane[0], raw.data(), static_cast<size_t>(sw) * sh);
            memcpy(src.img.plane[1], raw.data() + sw * sh, static_cast<size_t>(sw) * sh / 2);
            const int ds = (c.dw + 15) / 16 * 16;
            Pic dst(c.dfmt, c.dw, c.dh, ds, (c.dh + 15) / 16 * 16);
            simgp_img pair[2] = {src.img, dst.img};
            simgp_rsz_new_ctx ctx;
            int16_t *y = nullptr, *x = nullptr;
            ASSERT_EQ(simgp_rsz_new_init(pair, &ctx, &y, &x, c.mode), 0);
            ASSERT_EQ(simgp_rsz_new(&src.img, &dst.img, &ctx, &y, &x), 0);
            simgp_rsz_new_deinit(pair, &ctx, &y, &x);

            // Peer: NV12 to YUV420P with the area filter.
            SwsContext *sws = sws_getContext(sw, sh, AV_PIX_FMT_NV12, c.dw, c.dh, AV_PIX_FMT_YUV420P,
                                             SWS_AREA, nullptr, nullptr, nullptr);
            ASSERT_NE(sws, nullptr);
            const int cw = c.dw / 2, ch = c.dh / 2;
            std::vector<uint8_t> py(static_cast<size_t>(c.dw) * c.dh), pu(static_cast<size_t>(cw + 1) * (ch + 1)),
                pv(pu.size());
            const uint8_t *in[4] = {raw.data(), raw.data() + sw * sh, nullptr, nullptr};
            const int ins[4] = {sw, sw, 0, 0};
            uint8_t *outp[4] = {py.data(), pu.data(), pv.data(), nullptr};
            const int outs[4] = {c.dw, (c.dw + 1) / 2, (c.dw + 1) / 2, 0};
            sws_scale(sws, in, ins, 0, sh, outp, outs);
            sws_freeContext(sws);

            const double pl = dct_test::psnr(dst.img.plane[0], dst.img.stride[0], py.data(), c.dw, c.dw, c.dh);
            EXPECT_GE(pl, 30.0) << "luma";
            std::vector<uint8_t> u(static_cast<size_t>(cw) * ch), v(u.size());
            for (int yy = 0; yy < ch; ++yy)
                for (int xx = 0; xx < cw; ++xx) {
                    if (c.dfmt == SIMGP_FMT_NV12) {
                        u[yy * cw + xx] = dst.at(1, 2 * xx, yy);
                        v[yy * cw + xx] = dst.at(1, 2 * xx + 1, yy);
                    } else {
                        u[yy * cw + xx] = dst.at(1, xx, yy);
                        v[yy * cw + xx] = dst.at(2, xx, yy);
                    }
                }
            // testsrc2's saturated colour bars have hard chroma edges.
            const double cmin = strcmp(pattern, "testsrc2") == 0 ? 28.0 : 30.0;
            EXPECT_GE(dct_test::psnr(u.data(), cw, pu.data(), outs[1], cw, ch), cmin) << "U";
            EXPECT_GE(dct_test::psnr(v.data(), cw, pv.data(), outs[2], cw, ch), cmin) << "V";
            EXPECT_TRUE(dst.guards());
            printf("%s %dx%d mode %d: luma %.1f dB\n", pattern, c.dw, c.dh, c.mode, pl);
        }
    }
}

} // namespace
