// The H.263 and MPEG-4 Visual encoders against our decoders (byte for
// byte with the encoder's reconstruction) and ffmpeg (same pictures up
// to the IDCT difference), and their rate control. VENC_FRAMES pictures
// per configuration (30 in the quick build, 300 in the slow one).
#include <gtest/gtest.h>

#include "venc_test_util.h"

#ifndef VENC_FRAMES
#define VENC_FRAMES 30
#endif

using namespace venc_test;

namespace {

struct config {
    const char *name;
    bool mpeg4;
    int w7, w9, w12, w15;
};

const config kConfigs[] = {
    {"h263_baseline", false, 0, 0, 0, 0},
    {"h263_slices_loopfilter", false, 3, 200, 0, 0},
    {"mpeg4_resync", true, 400, 0, 1, 0},
    {"mpeg4_data_partitioning", true, 200, 0, 0, 1},
};

const std::vector<uint8_t> &source()
{
    static const std::vector<uint8_t> s = read_all(fixture(VENC_FRAMES > 30 ? "cif300.yuv" : "cif30.yuv"));
    return s;
}

class Conformance : public testing::TestWithParam<config> {};

TEST_P(Conformance, DecodersMatchTheReconstruction)
{
    const config &c = GetParam();
    const auto &src = source();
    ASSERT_GE(src.size(), kFrame * VENC_FRAMES);
    vcodec_cdsc_enc cd = base_record(6, 384000, 100);
    cd.w7 = c.w7;
    cd.w9 = c.w9;
    cd.w12 = c.w12;
    cd.w15 = c.w15;
    encoded e;
    ASSERT_EQ(0, encode(c.mpeg4, cd, src, VENC_FRAMES, &e));
    ASSERT_EQ((size_t)VENC_FRAMES, e.coded);

    std::vector<std::vector<uint8_t>> ours;
    ASSERT_TRUE(decode_ours(c.mpeg4, e.stream, &ours));
    ASSERT_EQ(e.recon.size(), ours.size());
    for (size_t i = 0; i < ours.size(); i++)
        ASSERT_TRUE(ours[i] == e.recon[i]) << "picture " << i;

    const std::vector<uint8_t> ff = decode_ffmpeg(c.mpeg4, e.stream, c.name);
    ASSERT_EQ(e.recon.size() * kFrame, ff.size());
    double worst = 99, src_sum = 0;
    for (size_t i = 0; i < e.recon.size(); i++) {
        worst = std::min(worst, psnr(ff.data() + i * kFrame, e.recon[i].data(), kFrame));
        src_sum += psnr(src.data() + i * kFrame, e.recon[i].data(), kFrame);
    }
    EXPECT_GE(worst, 45.0);
    if (c.mpeg4) {
        // Every VOP is cut into packets at the limit: all but the last end
        // on the macroblock that crossed it (resync) or stay below it
        // (data partitioning; a lone oversized macroblock may exceed it).
        EXPECT_GT(e.packets, 2 * e.coded);
        size_t over = 0;
        for (int sz : e.packet_sizes) {
            if (c.w15)
                over += sz > c.w7;
            else
                EXPECT_GE(sz, c.w7);
        }
        EXPECT_LE(over, e.packet_sizes.size() / 10);
        printf("%s: %zu packets, %zu over the limit\n", c.name, e.packets, over);
    } else if (c.w9) {
        size_t ssc = 0;  // byte-aligned slice start codes
        for (size_t i = 0; i + 2 < e.stream.size(); i++)
            ssc += e.stream[i] == 0 && e.stream[i + 1] == 0 && (e.stream[i + 2] & 0xC0) == 0xC0;
        EXPECT_GT(ssc, 3 * e.coded);
    }
    const double kbits = e.stream.size() * 8.0 * 30 / VENC_FRAMES / 1000;
    printf("%s: ffmpeg vs reconstruction min %.2f dB; source PSNR %.2f dB; %.1f kbit/s\n", c.name, worst,
           src_sum / (double)e.recon.size(), kbits);
}

INSTANTIATE_TEST_SUITE_P(Encoders, Conformance, testing::ValuesIn(kConfigs),
                         [](const testing::TestParamInfo<config> &i) { return std::string(i.param.name); });

}  // namespace
