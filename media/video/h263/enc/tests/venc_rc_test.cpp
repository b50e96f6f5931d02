// Rate control of the H.263 and MPEG-4 Visual encoders over 10 seconds
// of CIF content, and motion estimation against zero-vector coding.
#include <gtest/gtest.h>

#include "h263/enc/venc_int.h"
#include "venc_test_util.h"

using namespace venc_test;

namespace {

struct rc_case {
    bool mpeg4;
    int kbits;
    int fps;
    bool drop;
};

std::string rc_name(const testing::TestParamInfo<rc_case> &i)
{
    return std::string(i.param.mpeg4 ? "mpeg4_" : "h263_") + std::to_string(i.param.kbits) + "k_" +
           std::to_string(i.param.fps) + "fps";
}

class RateControl : public testing::TestWithParam<rc_case> {};

// Pictures at fps taken from the 30/s clip (every 30/fps-th).
std::vector<uint8_t> at_rate(const std::vector<uint8_t> &src, int fps)
{
    std::vector<uint8_t> out;
    const size_t n = src.size() / kFrame, step = (size_t)(30 / fps);
    for (size_t f = 0; f < n; f += step)
        out.insert(out.end(), src.begin() + f * kFrame, src.begin() + (f + 1) * kFrame);
    return out;
}

TEST_P(RateControl, HoldsTheTargetOverTenSeconds)
{
    const rc_case &c = GetParam();
    const std::vector<uint8_t> src = at_rate(read_all(fixture("cif300.yuv")), c.fps);
    ASSERT_EQ((size_t)c.fps * 10, src.size() / kFrame);
    vcodec_cdsc_enc cd = base_record(10, c.kbits * 1000, 10 * c.fps);
    cd.framerate = c.fps;
    // At 64 kbit/s the controller may drop pictures (the drop flag).
    if (c.drop)
        (c.mpeg4 ? cd.w10 : cd.w12) = 1;
    encoded e;
    ASSERT_EQ(0, encode(c.mpeg4, cd, src, src.size() / kFrame, &e, false));
    const double kbits = e.stream.size() * 8.0 / 10 / 1000;
    printf("%s %d kbit/s at %d/s: %.1f kbit/s (%+.1f%%), %zu of %zu pictures coded\n", c.mpeg4 ? "mpeg4" : "h263",
           c.kbits, c.fps, kbits, 100 * (kbits - c.kbits) / c.kbits, e.coded, src.size() / kFrame);
    EXPECT_NEAR(kbits, c.kbits, 0.15 * c.kbits);
}

const rc_case kRcCases[] = {
    {false, 64, 10, true}, {false, 128, 15, false}, {false, 384, 30, false},
    {true, 64, 10, true},  {true, 128, 15, false},  {true, 384, 30, false},
};
INSTANTIATE_TEST_SUITE_P(Encoders, RateControl, testing::ValuesIn(kRcCases), rc_name);

}  // namespace

namespace {

// At a fixed QP the searched vectors never cost more bits than coding
// every inter macroblock with the zero vector.
TEST(MotionEstimation, NeverSpendsMoreThanZeroVectors)
{
    const std::vector<uint8_t> src = read_all(fixture("cif30.yuv"));
    ASSERT_FALSE(src.empty());
    for (bool mpeg4 : {false, true}) {
        for (int qp : {4, 10, 20}) {
            size_t bytes[2];
            for (int zero = 0; zero < 2; zero++) {
                venc::g_zero_vectors_only = zero;
                encoded e;
                ASSERT_EQ(0, encode(mpeg4, base_record(qp, 0, 30), src, 30, &e, false));
                bytes[zero] = e.stream.size();
            }
            venc::g_zero_vectors_only = false;
            printf("%s QP %d: %zu bytes with motion search, %zu with zero vectors\n", mpeg4 ? "mpeg4" : "h263", qp,
                   bytes[0], bytes[1]);
            EXPECT_LE(bytes[0], bytes[1]) << (mpeg4 ? "mpeg4" : "h263") << " QP " << qp;
        }
    }
}

}  // namespace
