// The engine over its own audio parsers: each fixture opens with its
// container type and one audio track; covers are listed and refused by
// the decoder front; wav extract is always -8.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <mediathumb/sthmb.h>

namespace {

std::string fx(const std::string &p)
{
    const char *d = std::getenv("FIXTURE_DIR");
    return std::string(d ? d : ".") + "/" + p;
}

struct Case {
    const char *file;
    int32_t type, mt, rate, channels, bit_rate, detail, images;
    int64_t duration; // 0: only checked to be positive
};

const Case kCases[] = {
    {"mp123/cbr.mp3", 305, 305, 44100, 2, 128000, 0, 0, 0},
    {"mp123/vbr.mp3", 305, 305, 44100, 2, -1, 1, 0, 0},
    {"mp123/layer2.mp2", 304, 304, 44100, 2, 192000, 0, 0, 0},
    {"mp123/tags23.mp3", 305, 305, 44100, 2, 128000, 0, 1, 0},
    {"mp123/tags24.mp3", 305, 305, 44100, 2, -1, 1, 1, 0},
    {"mp123/id3v22.mp3", 305, 305, 44100, 2, 128000, 0, 1, 0},
    {"wav/pcm16.wav", 2006, 300, 8000, 1, 128000, 0, 0, 20000000},
    {"wav/alaw.wav", 2006, 301, 8000, 1, 64000, 0, 0, 20000000}, // A-law by its format tag
    {"amr/nb.amr", 2008, 309, 8000, 1, -1, 0, 0, 150 * 200000},
    {"amr/wb.amr", 2008, 310, 16000, 1, -1, 0, 0, 120 * 200000},
    {"qcp/qcelp.qcp", 311, 311, 8000, 1, 14000, 0, 0, 260 * 200000},
    {"qcp/evrc.qcp", 311, 311, 8000, 1, 9600, 0, 0, 210 * 200000},
};

class EngineAudio : public ::testing::TestWithParam<Case> {};

TEST_P(EngineAudio, OpensAndServesCovers)
{
    const Case &c = GetParam();
    sthmb_info info{};
    int32_t err = 1;
    sthmb_ctx *h = sthmb_open(fx(c.file).c_str(), &info, &err);
    ASSERT_NE(h, nullptr) << c.file << " " << err;
    EXPECT_EQ(err, 0);
    EXPECT_EQ(info.container_type, c.type);
    EXPECT_EQ(info.video_count, 0);
    ASSERT_EQ(info.audio_count, 1);
    EXPECT_EQ(info.audio[0].mt, c.mt);
    EXPECT_EQ(info.audio[0].sample_rate, c.rate);
    EXPECT_EQ(info.audio[0].channels, c.channels);
    if (c.bit_rate >= 0) {
        EXPECT_EQ(info.audio[0].bit_rate, c.bit_rate);
    }
    EXPECT_EQ(info.audio[0].detail, c.detail);
    if (c.duration) {
        EXPECT_EQ(info.duration, c.duration);
    }
    EXPECT_GT(info.duration, 0);
    EXPECT_EQ(info.image_count, c.images);
    std::vector<uint8_t> pix(64 * 48 * 3 / 2);
    simgp_img img{};
    img.fmt = SIMGP_FMT_YUV420;
    img.width[0] = 64, img.height[0] = 48, img.stride[0] = 64, img.plane[0] = pix.data();
    for (int p = 1; p < 3; ++p) img.width[p] = 32, img.height[p] = 24, img.stride[p] = 32;
    img.plane[1] = pix.data() + 64 * 48;
    img.plane[2] = img.plane[1] + 32 * 24;
    sthmb_req req{};
    req.time = -1;
    int64_t found = 0;
    // a cover has no image decoder
    const int32_t want = c.type == 2006 ? -8 : c.images ? -3 : -1;
    EXPECT_EQ(sthmb_extract(h, &req, &img, &found), want) << c.file;
    req.track = -1;
    EXPECT_EQ(sthmb_extract(h, &req, &img, &found), c.type == 2006 ? -8 : -1);
    sthmb_close(h);
}

INSTANTIATE_TEST_SUITE_P(Files, EngineAudio, ::testing::ValuesIn(kCases), [](const auto &i) {
    std::string s = i.param.file;
    for (char &ch : s)
        if (!isalnum(uint8_t(ch))) ch = '_';
    return s;
});

} // namespace
