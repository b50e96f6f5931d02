// Configuration parsers against ffprobe on streams from x264, ffmpeg's
// mpeg4 encoder, libxvid, libvpx and ffmpeg's AAC encoder
// (tools/fixtures/morvcmn_configs.sh).
#include <morvcmn/morvcmn.h>
#include <vornscmn/scmn.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string fixture(const std::string &name)
{
    const char *dir = std::getenv("FIXTURE_DIR");
    return std::string(dir ? dir : ".") + "/morvcmn_configs/" + name;
}

std::vector<uint8_t> read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

std::map<std::string, std::string> expectations(const std::string &path)
{
    std::map<std::string, std::string> kv;
    std::ifstream f(path);
    std::string line;
    while (std::getline(f, line)) {
        const auto eq = line.find('=');
        if (eq != std::string::npos)
            kv[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return kv;
}

struct VideoCase {
    const char *file;
    const char *fourcc;
    int verdict;
};

void PrintTo(const VideoCase &c, std::ostream *os)
{
    *os << c.file;
}

class VideoPeer : public ::testing::TestWithParam<VideoCase> {};

TEST_P(VideoPeer, MatchesFfprobe)
{
    const auto &c = GetParam();
    auto data = read_file(fixture(c.file));
    ASSERT_FALSE(data.empty()) << c.file;
    if (std::string(c.file).find(".ivf") != std::string::npos)
        data.erase(data.begin(), data.begin() + 32 + 12); // IVF file and frame headers
    const auto want = expectations(fixture(std::string(c.file) + ".expect"));
    SVidConfigParserIn in{data.data(), static_cast<int32_t>(data.size()),
                          SCMN_FCC(c.fourcc[0], c.fourcc[1], c.fourcc[2], c.fourcc[3])};
    SVidConfigParserOut out;
    EXPECT_EQ(svid_config_parser(&in, &out), c.verdict);
    if (c.verdict != 0 && c.verdict != -108)
        return;
    EXPECT_EQ(std::to_string(out.width), want.at("width"));
    EXPECT_EQ(std::to_string(out.height), want.at("height"));
    if (want.count("profile")) {
        EXPECT_EQ(std::to_string(out.profile), want.at("profile"));
    }
    if (want.count("level") && std::string(c.fourcc) == "avc1") {
        EXPECT_EQ(std::to_string(out.level), want.at("level"));
    }
    const std::string sar = std::to_string(out.sar >> 16) + ":" + std::to_string(out.sar & 0xFFFF);
    if (out.sar == 0) { // no aspect ratio in the stream: ffprobe shows square pixels
        EXPECT_TRUE(want.at("sar") == "1:1" || want.at("sar") == "0:1") << want.at("sar");
    } else if (std::string(c.fourcc) != "VP80") {
        EXPECT_EQ(sar, want.at("sar"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, VideoPeer,
    ::testing::Values(VideoCase{"h264_base.h264", "avc1", 0}, VideoCase{"h264_main.h264", "avc1", 0},
                      VideoCase{"h264_high.h264", "avc1", 0}, VideoCase{"h264_1080.h264", "avc1", 0},
                      VideoCase{"h264_portrait.h264", "avc1", 0},
                      VideoCase{"h264_1090.h264", "avc1", -108},
                      VideoCase{"h264_interlaced.h264", "avc1", -108},
                      VideoCase{"h264_444.h264", "avc1", -104},
                      VideoCase{"h264_high10.h264", "avc1", -108},
                      VideoCase{"mp4v_simple.m4v", "mp4v", 0}, VideoCase{"mp4v_xvid.m4v", "XVID", 0},
                      VideoCase{"mp4v_interlaced.m4v", "mp4v", -108},
                      VideoCase{"mp4v_aspect.m4v", "mp4v", 0}, VideoCase{"mp4v_big.m4v", "mp4v", 0},
                      VideoCase{"mp4v_toobig.m4v", "mp4v", -108}, VideoCase{"vp8.ivf", "VP80", 0},
                      VideoCase{"vp8_big.ivf", "VP80", -108}),
    [](const auto &info) {
        std::string s = info.param.file;
        for (auto &ch : s)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return s;
    });

TEST(AudioPeer, AacConfigurations)
{
    for (const char *name : {"aac_44k.m4a", "aac_8k.m4a"}) {
        const auto want = expectations(fixture(std::string(name) + ".expect"));
        const std::string hex = want.at("cfg");
        std::vector<uint8_t> cfg;
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            cfg.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        SAudConfigParserIn in{cfg.data(), static_cast<int32_t>(cfg.size()), SCMN_FCC('m', 'p', '4', 'a')};
        SAudConfigParserOut out;
        EXPECT_EQ(saud_config_parser(&in, &out), 0) << name;
        EXPECT_EQ(out.format, 2) << name; // LC; explicit rates only carry rate and channels
        EXPECT_EQ(out.sample_rate, 0) << name;
    }
}

}  // namespace
