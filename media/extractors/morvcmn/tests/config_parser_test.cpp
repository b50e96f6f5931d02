#include <morvcmn/morvcmn.h>
#include <morvcmn/svcp_records.h>
#include <vornscmn/scmn.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Writes Exp-Golomb coded parameter sets for the tests.
class RbspWriter {
public:
    void u(uint32_t v, int n)
    {
        for (int i = n - 1; i >= 0; i--)
            bits_.push_back((v >> i) & 1);
    }
    void ue(uint32_t v)
    {
        const uint64_t x = uint64_t(v) + 1;
        int len = 0;
        while ((x >> len) > 1)
            len++;
        u(0, len);
        u(static_cast<uint32_t>(x), len + 1);
    }
    void se(int32_t v) { ue(v <= 0 ? static_cast<uint32_t>(-2 * int64_t(v)) : static_cast<uint32_t>(2 * v - 1)); }
    // NAL unit with start code, trailing bits and emulation prevention.
    std::vector<uint8_t> nal(int type)
    {
        u(1, 1);
        while (bits_.size() % 8)
            bits_.push_back(0);
        std::vector<uint8_t> rbsp;
        for (size_t i = 0; i < bits_.size(); i += 8) {
            uint8_t b = 0;
            for (int k = 0; k < 8; k++)
                b = static_cast<uint8_t>(b << 1 | bits_[i + k]);
            rbsp.push_back(b);
        }
        std::vector<uint8_t> out = {0, 0, 0, 1, static_cast<uint8_t>(0x60 | type)};
        int zeros = 0;
        for (uint8_t b : rbsp) {
            if (zeros >= 2 && b <= 3) {
                out.push_back(3);
                zeros = 0;
            }
            out.push_back(b);
            zeros = b ? 0 : zeros + 1;
        }
        return out;
    }

private:
    std::vector<int> bits_;
};

struct SpsSpec {
    int profile = 77;
    int level = 30;
    int width_mbs = 22, height_mus = 18;
    int frame_mbs_only = 1;
    int crop_bottom = 0; // in crop units
    int sar_idc = -1;    // -1: no VUI
    int sar_w = 0, sar_h = 0;
};

std::vector<uint8_t> make_sps(const SpsSpec &s)
{
    RbspWriter w;
    w.u(static_cast<uint32_t>(s.profile), 8);
    w.u(0, 8);
    w.u(static_cast<uint32_t>(s.level), 8);
    w.ue(0);
    if (s.profile == 100 || s.profile == 110 || s.profile == 122 || s.profile == 144) {
        w.ue(1);    // chroma_format_idc
        w.ue(0);    // bit depths
        w.ue(0);
        w.u(0, 1);  // bypass
        w.u(0, 1);  // no scaling matrix
    }
    w.ue(0);        // log2_max_frame_num_minus4
    w.ue(0);        // poc type 0
    w.ue(0);
    w.ue(1);        // refs
    w.u(0, 1);
    w.ue(static_cast<uint32_t>(s.width_mbs - 1));
    w.ue(static_cast<uint32_t>(s.height_mus - 1));
    w.u(static_cast<uint32_t>(s.frame_mbs_only), 1);
    if (!s.frame_mbs_only)
        w.u(0, 1);
    w.u(1, 1);      // direct_8x8
    w.u(s.crop_bottom ? 1 : 0, 1);
    if (s.crop_bottom) {
        w.ue(0);
        w.ue(0);
        w.ue(0);
        w.ue(static_cast<uint32_t>(s.crop_bottom));
    }
    w.u(s.sar_idc >= 0 ? 1 : 0, 1);
    if (s.sar_idc >= 0) {
        w.u(1, 1);
        w.u(static_cast<uint32_t>(s.sar_idc), 8);
        if (s.sar_idc == 255) {
            w.u(static_cast<uint32_t>(s.sar_w), 16);
            w.u(static_cast<uint32_t>(s.sar_h), 16);
        }
        w.u(0, 1); // overscan
        w.u(0, 1); // video signal
        w.u(0, 1); // chroma loc
        w.u(0, 1); // timing
        w.u(0, 1); // nal hrd
        w.u(0, 1); // vcl hrd
        w.u(0, 1); // pic struct
        w.u(0, 1); // bitstream restriction
    }
    return w.nal(7);
}

std::vector<uint8_t> make_pps(bool high_tail = false)
{
    RbspWriter w;
    w.ue(0);
    w.ue(0);
    w.u(1, 1); // CABAC
    w.u(0, 1);
    w.ue(0);   // one slice group
    w.ue(0);
    w.ue(0);
    w.u(0, 1);
    w.u(0, 2);
    w.se(0);
    w.se(0);
    w.se(-2);
    w.u(1, 1);
    w.u(0, 1);
    w.u(0, 1);
    if (high_tail) {
        w.u(1, 1); // transform_8x8_mode_flag
        w.u(0, 1);
        w.se(3);
    }
    return w.nal(8);
}

std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

int parse_video(const std::vector<uint8_t> &cfg, const char *fcc, SVidConfigParserOut *out)
{
    SVidConfigParserIn in{cfg.data(), static_cast<int32_t>(cfg.size()),
                          SCMN_FCC(fcc[0], fcc[1], fcc[2], fcc[3])};
    const int r = svid_config_parser(&in, out);
    EXPECT_EQ(out->record, nullptr);
    return r;
}

TEST(H264Config, VerdictsTable)
{
    const struct {
        const char *what;
        SpsSpec sps;
        int result;
        uint32_t w, h;
    } cases[] = {
        {"main cif", {}, 0, 352, 288},
        {"1080p by cropping", {.profile = 100, .level = 40, .width_mbs = 120, .height_mus = 68, .crop_bottom = 4}, 0, 1920, 1080},
        {"portrait 1088x1920", {.profile = 66, .width_mbs = 68, .height_mus = 120}, 0, 1088, 1920},
        {"1920x1090", {.profile = 100, .width_mbs = 120, .height_mus = 69, .crop_bottom = 3}, -108, 1920, 1098},
        {"high field coding", {.profile = 100, .height_mus = 9, .frame_mbs_only = 0}, -108, 352, 288},
        {"extended profile", {.profile = 88}, -104, 0, 0},
        {"high 10 parses, chip refuses", {.profile = 110}, -108, 352, 288},
    };
    for (const auto &c : cases) {
        SVidConfigParserOut out;
        const auto cfg = cat({make_sps(c.sps), make_pps()});
        EXPECT_EQ(parse_video(cfg, "avc1", &out), c.result) << c.what;
        if (c.result == 0 || c.result == -108) {
            EXPECT_EQ(out.width, c.w) << c.what;
            EXPECT_EQ(out.height, c.h) << c.what;
        }
    }
}

TEST(H264Config, ScanRules)
{
    SVidConfigParserOut out;
    const auto sps = make_sps({});
    const auto pps = make_pps();
    // avcC form without start codes: nothing found
    std::vector<uint8_t> avcc = {1, 77, 0, 30, 0xFF, 0xE1, 0, 10};
    avcc.insert(avcc.end(), sps.begin() + 4, sps.end());
    EXPECT_EQ(parse_video(avcc, "avc1", &out), 2);
    EXPECT_EQ(parse_video(sps, "avc1", &out), -104);            // SPS without PPS
    SpsSpec broken;
    broken.profile = 88;
    EXPECT_EQ(parse_video(cat({make_sps(broken), sps, pps}), "avc1", &out), 0);
    EXPECT_EQ(parse_video(cat({pps, sps}), "H264", &out), 0);   // order free
    EXPECT_EQ(parse_video(cat({sps, make_pps(true)}), "avc1", &out), 0);
    EXPECT_EQ(parse_video({}, "avc1", &out), 2);
    // a truncated SPS fails, the scan goes on to the end
    auto cut = sps;
    cut.resize(8);
    EXPECT_EQ(parse_video(cat({cut, pps}), "avc1", &out), -104);
}

TEST(H264Config, AspectRatios)
{
    const struct {
        int idc, w, h;
        int32_t sar;
    } cases[] = {{1, 0, 0, 0x10001}, {4, 0, 0, (16 << 16) | 11}, {13, 0, 0, (160 << 16) | 99},
                 {255, 7, 5, (7 << 16) | 5}, {0, 0, 0, 0}};
    for (auto c : cases) {
        SpsSpec s;
        s.sar_idc = c.idc;
        s.sar_w = c.w;
        s.sar_h = c.h;
        SVidConfigParserOut out;
        ASSERT_EQ(parse_video(cat({make_sps(s), make_pps()}), "avc1", &out), 0) << c.idc;
        EXPECT_EQ(out.sar, c.sar) << c.idc;
    }
    SpsSpec bad;
    bad.sar_idc = 17;
    SVidConfigParserOut out;
    EXPECT_EQ(parse_video(cat({make_sps(bad), make_pps()}), "avc1", &out), -104);
}

TEST(H264Config, CroppingCannotRemoveThePicture)
{
    SpsSpec s;
    s.crop_bottom = 200000; // more lines than the picture holds
    SVidConfigParserOut out;
    EXPECT_EQ(parse_video(cat({make_sps(s), make_pps()}), "avc1", &out), -104);
}

TEST(VideoConfig, OtherCodecs)
{
    SVidConfigParserOut out;
    // Any WMV3 or VC-1 configuration ends as -108; an RCV header that is
    // refused by its own rules as -107.
    std::vector<uint8_t> rcv(36, 0);
    rcv[11] = 1;
    rcv[12] = 0xF0;
    rcv[16] = 0x40;
    rcv[17] = 1;
    EXPECT_EQ(parse_video(rcv, "WMV3", &out), -108);
    rcv[8] = 0x50;
    EXPECT_EQ(parse_video(rcv, "WMV3", &out), -107);
    std::vector<uint8_t> adv = {0, 0, 1, 0x0F, 0xC8, 0x00, 0x3B, 0xF2, 0x1B, 0x80, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(parse_video(adv, "WVC1", &out), -108);
    // no parser for the type
    std::vector<uint8_t> any = {1, 2, 3};
    EXPECT_EQ(parse_video(any, "theo", &out), 0);
    // VP8 key frame 640x480; an inter frame is not complete
    std::vector<uint8_t> vp8 = {0x50, 0x42, 0x00, 0x9D, 0x01, 0x2A, 0x80, 0x02, 0xE0, 0x01, 0, 0};
    EXPECT_EQ(parse_video(vp8, "VP80", &out), 0);
    EXPECT_EQ(out.width, 640u);
    EXPECT_EQ(out.height, 480u);
    vp8[0] |= 1;
    EXPECT_EQ(parse_video(vp8, "VP80", &out), 2);
    // MPEG-4 short header, QCIF
    std::vector<uint8_t> sh = {0, 0, 0x80, 0x02, 0x08, 0, 0, 0};
    EXPECT_EQ(parse_video(sh, "mp4v", &out), 0);
    EXPECT_EQ(out.width, 176u);
    EXPECT_EQ(out.height, 144u);
    // caller flag in bit 31 comes back in flag and is cleared in the input
    SVidConfigParserIn in{any.data(), 3, SCMN_FCC('t', 'h', 'e', 'o') | 0x80000000u};
    EXPECT_EQ(svid_config_parser(&in, &out), 0);
    EXPECT_EQ(static_cast<uint32_t>(out.flag), 0x80000000u);
    EXPECT_EQ(in.fourcc, SCMN_FCC('t', 'h', 'e', 'o'));
    // negative size: no data
    SVidConfigParserIn neg{any.data(), -5, SCMN_FCC('a', 'v', 'c', '1')};
    EXPECT_EQ(svid_config_parser(&neg, &out), 2);
}

TEST(MmSpec, Queries)
{
    int v = -1, size = 4;
    EXPECT_EQ(svid_get_mm_spec(100, SCMN_FCC('h', 'e', 'v', '1'), &v, &size), 0);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(svid_get_mm_spec(100, SCMN_FCC('a', 'v', 'c', '1') | 0x80000000u, &v, &size), 0);
    EXPECT_EQ(v, 1);
    size = 8;
    EXPECT_EQ(svid_get_mm_spec(100, SCMN_FCC('h', 'e', 'v', '1'), &v, &size), -112);
    int sizes[4] = {};
    size = 16;
    EXPECT_EQ(svid_get_mm_spec(101, 0, sizes, &size), 0);
    EXPECT_EQ(sizes[0], 1920);
    EXPECT_EQ(sizes[1], 1088);
    EXPECT_EQ(sizes[2], 1088);
    EXPECT_EQ(sizes[3], 1920);
    EXPECT_EQ(svid_get_mm_spec(7, 0, sizes, &size), -100);
}

TEST(AudioConfig, Table)
{
    const struct {
        const char *fcc;
        std::vector<uint8_t> cfg;
        int result, format, rate, channels;
    } cases[] = {
        {"mp4a", {0x12, 0x10}, 0, 2, 0, 0},
        {"mp4a", {0x17, 0x80, 0x03, 0xE8, 0x10}, 0, 2, 2000, 2},
        {"mp4a", {0x17, 0x80, 0x03}, -202, 2, 0, 0},
        {"mp4a", {0x0A, 0x10}, -200, 1, 0, 0},
        {"mp4a", {}, -203, 0, 0, 0}, // no data
        {"\x62\x01\0\0", {0x61, 0x01, 0x02, 0x00, 0x44, 0xAC, 0x00, 0x00}, 0, 0x161, 44100, 2},
        {"\x62\x01\0\0", {0x61, 0x01, 0x02}, -202, 0, 0, 0},
        {"\x62\x01\0\0", {0x63, 0x01, 0x02, 0x00, 0x44, 0xAC, 0x00, 0x00}, -200, 0x163, 0, 0},
        {"cook", {0, 0, 0x44, 0xAC, 0, 0}, 0, 0, 44100, 44100},
        {"vorb", {1, 2, 3}, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SAudConfigParserIn in{c.cfg.data(), static_cast<int32_t>(c.cfg.size()),
                              SCMN_FCC(c.fcc[0], c.fcc[1], c.fcc[2], c.fcc[3])};
        SAudConfigParserOut out;
        std::memset(&out, 0x55, sizeof(out));
        EXPECT_EQ(saud_config_parser(&in, &out), c.result) << c.fcc;
        if (c.result == 0) {
            EXPECT_EQ(out.format, c.format) << c.fcc;
            EXPECT_EQ(out.sample_rate, c.rate) << c.fcc;
            EXPECT_EQ(out.channels, c.channels) << c.fcc;
        }
    }
    SAudConfigParserIn none{nullptr, 4, SCMN_FCC('m', 'p', '4', 'a')};
    SAudConfigParserOut out;
    EXPECT_EQ(saud_config_parser(&none, &out), -203);
}

}  // namespace
