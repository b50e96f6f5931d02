#include <vornscmn/scmn.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

uint32_t fcc(const char *s)
{
    return SCMN_FCC(s[0], s[1], s[2], s[3]);
}

TEST(FourCC, VideoTable)
{
    const struct {
        const char *f;
        int mt;
    } cases[] = {
        {"MP4V", 102}, {"mp4v", 102}, {"DIVX", 102}, {"divx", 102}, {"XVID", 102}, {"xvid", 102},
        {"DX50", 102}, {"dx50", 102}, {"DIV4", 102}, {"div4", 102}, {"FMP4", 102}, {"M4S2", 102},
        {"m4s2", 102}, {"H263", 103}, {"h263", 103}, {"d263", 103}, {"s263", 103}, {"AVC1", 104},
        {"avc1", 104}, {"avcC", 104}, {"H264", 104}, {"h264", 104}, {"X264", 104}, {"x264", 104},
        {"WMV1", 105}, {"wmv1", 105}, {"WMV2", 106}, {"wmv2", 106}, {"WMV3", 107}, {"wmv3", 107},
        {"DIV3", 110}, {"div3", 110}, {"RV10", 113}, {"RV20", 114}, {"RV30", 115}, {"RV40", 116},
        {"MP43", 117}, {"mp43", 117}, {"WVC1", 118}, {"wvc1", 118}, {"vc-1", 118}, {"VP80", 119},
        {"hvc1", 120}, {"hev1", 120}, {"hvcC", 120}, {"smhC", 120}, {"VP90", 121},
        {"fmp4", 299}, {"Avc1", 299}, {"vp80", 299}, {"rv40", 299},
    };
    for (auto c : cases) {
        EXPECT_EQ(scmn_fcc2mt_vid(fcc(c.f)), c.mt) << c.f;
        EXPECT_EQ(scmn_fcc2mt(fcc(c.f)), c.mt == 299 ? 3199 : c.mt) << c.f;
    }
}

TEST(FourCC, AudioTable)
{
    const struct {
        uint32_t f;
        int mt;
    } cases[] = {
        {1, 300},          {6, 301},           {7, 302},           {0x50, 304},
        {0x55, 305},       {0xFF, 306},        {fcc("aac "), 306}, {fcc("mp4a"), 306},
        {0x2000, 307},     {0x2001, 308},      {fcc("samr"), 309}, {fcc("sawb"), 310},
        {fcc("sqcp"), 311}, {fcc("dqcp"), 311}, {0x160, 312},       {0x161, 312},
        {0x162, 313},      {0x163, 314},       {fcc("evrc"), 321}, {0xF1AC, 322},
        {0x2674F, 323},    {fcc("sipr"), 331}, {fcc("cook"), 332}, {fcc("Opus"), 334},
        {2, 499},          {fcc("opus"), 499}, {fcc("MP4A"), 499},
    };
    for (auto c : cases) {
        EXPECT_EQ(scmn_fcc2mt_aud(c.f), c.mt) << std::hex << c.f;
        EXPECT_EQ(scmn_fcc2mt(c.f), c.mt == 499 ? 3199 : c.mt) << std::hex << c.f;
    }
    EXPECT_EQ(scmn_fcc2mt_vid(0x55), 299);
}

TEST(FourCC, DrmSubtitleAndCombined)
{
    EXPECT_EQ(scmn_fcc2mt_drm(fcc("DIVX")), 1100);
    EXPECT_EQ(scmn_fcc2mt_drm(fcc("divx")), 1100);
    EXPECT_EQ(scmn_fcc2mt_drm(fcc("XVID")), 1299);
    EXPECT_EQ(scmn_fcc2mt(fcc("DIVX")), 102); // video answers first

    const struct {
        const char *f;
        int mt;
    } subs[] = {{"SSRT", 3000}, {"tx3g", 3006}, {"TX3G", 3006}, {"sbtl", 3006},
                {"SBTL", 3006}, {"SASS", 3007}, {"SSSA", 3008}, {"ssrt", 3199}};
    for (auto c : subs) {
        EXPECT_EQ(scmn_fcc2mt_sub(fcc(c.f)), c.mt) << c.f;
        EXPECT_EQ(scmn_fcc2mt(fcc(c.f)), c.mt) << c.f;
    }
    EXPECT_EQ(scmn_fcc2mt(0), 3199);
    EXPECT_EQ(scmn_fcc2mt(0x31637661), 104);                     // "avc1"
    EXPECT_EQ(scmn_fcc2mt(('a' << 24) | ('v' << 16) | ('c' << 8) | '1'), 3199);
}

struct KeyCase {
    int mt;
    std::vector<uint8_t> data;
    int key;
};

TEST(KeyFrame, RulesTable)
{
    const KeyCase cases[] = {
        // H.264: AUD and SEI passed over, IDR decides; non-IDR slice
        {104, {0, 0, 0, 1, 9, 0xF0, 0, 0, 1, 6, 5, 1, 0x80, 0, 0, 1, 0x65, 0x88}, 1},
        {104, {0, 0, 1, 0x41, 0x9A}, 0},
        {104, {0, 0, 1, 0x67, 0x42}, 0},
        {104, {0, 0, 1}, 0},
        // HEVC: the first NAL decides
        {120, {0, 0, 1, 0x40, 1, 0x0C, 0, 0, 1, 0x26, 1}, 0},
        {120, {0, 0, 1, 0x26, 1, 0xAF}, 1},
        {120, {0, 0, 1, 0x28, 1, 0xAF}, 1},
        {120, {0, 0, 1, 0x2A, 1, 0xAF}, 1},
        {120, {0, 0, 1, 0x02, 1, 0xD0}, 0},
        // MPEG-4 Visual
        {102, {0, 0, 1, 0xB6, 0x40, 0}, 0},
        {102, {0, 0, 1, 0xB6, 0x00, 0}, 1},
        {102, {0, 0, 1, 0xB0, 1, 0, 0, 1, 0xB5, 9}, 0},
        {102, {0, 0, 1, 0xB6}, 0},
        // MPEG-4 short header: I (type bit 0) and P (type bit 1), CIF
        {102, {0, 0, 0x80, 0x02, 0x10, 0, 0}, 1},
        {102, {0, 0, 0x80, 0x02, 0x12, 0, 0}, 0},
        // H.263 plain, PLUSPTYPE with and without UFEP
        {103, {0, 0, 0x80, 0x02, 0x10, 0, 0, 0}, 1},
        {103, {0, 0, 0x80, 0x02, 0x12, 0, 0, 0}, 0},
        {103, {0, 0, 0x80, 0x02, 0x1C | 0x0, 0x80, 0x00, 0x00, 0}, 1},  // UFEP=001, I
        {103, {0, 0, 0x80, 0x02, 0x1C | 0x0, 0x80, 0x00, 0x04, 0}, 0},  // UFEP=001, P
        {103, {0, 0, 0x80, 0x02, 0x1C, 0x00, 0x00, 0x00}, 1},           // UFEP=000, I
        {103, {0, 0, 0x80, 0x02, 0x1C, 0x10, 0x00, 0x00}, 0},           // UFEP=000, P
        {111, {0, 0, 0x80, 0x02, 0x10, 0, 0, 0}, 1},
        {103, {0, 0, 0x80, 0x03, 0x10, 0, 0, 0}, 0},  // bad PTYPE marker
        // Sorenson: size code 2 (type in byte 4), 0 (byte 6), 1 (byte 8)
        {103, {0, 0, 0x84, 0x00, 0x00, 0, 0x00, 0}, 1},  // size 0, type 0 at byte 6
        {103, {0, 0, 0x84, 0x00, 0x00, 0, 0x40, 0}, 0},  // size 0, type 2 at byte 6
        {103, {0, 0, 0x84, 0x00, 0x80, 0, 0, 0, 0x20, 0}, 0},  // size 1, type 1 at byte 8
        {103, {0, 0, 0x84, 0x00, 0x80, 0, 0, 0, 0x00, 0}, 1},
        {103, {0, 0, 0x84, 0x02, 0x00, 0, 0, 0}, 1},  // size 4: type bits 0 in byte 4
        {103, {0, 0, 0x84, 0x02, 0x20, 0, 0, 0}, 0},  // size 4: type 1
        // VP8
        {119, {0x10, 0x02, 0x00, 0x9D, 0x01, 0x2A}, 1},
        {119, {0x10, 0x02, 0x00, 0x9D, 0x01}, 0},
        {119, {0x11, 0x02, 0x00, 0x00, 0x00, 0x00}, 0},
        // VP9 profile 0 key, inter, show-existing; profile 3 key
        {121, {0x82, 0x49}, 1},
        {121, {0x86, 0x00}, 0},
        {121, {0x88, 0x00}, 0},
        {121, {0xB1, 0x00}, 1},
        {121, {0xB2, 0x00}, 0},
        // WMV1, DIV3, WMV2
        {105, {0x3F}, 1}, {105, {0x40}, 0}, {110, {0x20}, 1}, {110, {0x80}, 0},
        {106, {0x7F}, 1}, {106, {0x80}, 0},
        // kinds without a rule
        {107, {0, 0, 1, 0x65}, 0}, {118, {0, 0, 1, 0x0F}, 0}, {115, {0}, 0}, {9999, {0}, 0},
    };
    int i = 0;
    for (const auto &c : cases) {
        EXPECT_EQ(scmn_is_vkeyfrm(c.mt, c.data.data(), static_cast<int>(c.data.size())), c.key)
            << "case " << i << " mt " << c.mt;
        i++;
    }
}

TEST(KeyFrame, NeverReadsPastTheFrame)
{
    // Each prefix of a frame is tested from a heap block of exactly that
    // size, so ASan reports any read past the end.
    const std::vector<uint8_t> frames[] = {
        {0, 0, 0x84, 0x00, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF},
        {0, 0, 0x84, 0x01, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
        {0, 0, 0x80, 0x02, 0x1C, 0x80, 0, 0, 0},
        {0, 0, 1, 0xB6, 0},
        {0, 0, 0, 1, 0x65},
        {0x10, 0x02, 0x00, 0x9D, 0x01, 0x2A},
    };
    const int kinds[] = {102, 103, 104, 105, 106, 110, 111, 119, 120, 121};
    for (const auto &f : frames)
        for (size_t n = 0; n <= f.size(); n++)
            for (int mt : kinds) {
                std::vector<uint8_t> exact(f.begin(), f.begin() + static_cast<long>(n));
                auto *p = n ? new uint8_t[n] : nullptr;
                if (n)
                    std::memcpy(p, exact.data(), n);
                (void)scmn_is_vkeyfrm(mt, p, static_cast<int>(n));
                delete[] p;
            }
}

}  // namespace
