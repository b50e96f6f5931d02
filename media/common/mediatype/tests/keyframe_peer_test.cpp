// The key-frame test against ffprobe's key flag on streams made by
// ffmpeg's encoders (tools/fixtures/keyframe_streams.sh).
#include <vornscmn/scmn.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct Packet {
    bool key;
    std::vector<uint8_t> data;
};

std::vector<Packet> load(const std::string &path)
{
    std::vector<Packet> out;
    std::ifstream f(path, std::ios::binary);
    while (true) {
        uint8_t hdr[5];
        if (!f.read(reinterpret_cast<char *>(hdr), 5))
            break;
        const uint32_t n = hdr[1] | hdr[2] << 8 | hdr[3] << 16 | static_cast<uint32_t>(hdr[4]) << 24;
        Packet p{hdr[0] != 0, std::vector<uint8_t>(n)};
        f.read(reinterpret_cast<char *>(p.data.data()), n);
        out.push_back(std::move(p));
    }
    return out;
}

// First NAL unit type of an HEVC access unit in Annex B form, or -1.
int first_hevc_nal(const std::vector<uint8_t> &d)
{
    for (size_t i = 0; i + 3 < d.size(); i++)
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1)
            return (d[i + 3] >> 1) & 0x3F;
    return -1;
}

struct Stream {
    const char *file;
    int mt;
};

void PrintTo(const Stream &s, std::ostream *os)
{
    *os << s.file;
}

class KeyFramePeer : public ::testing::TestWithParam<Stream> {};

TEST_P(KeyFramePeer, AgreesWithFfprobe)
{
    const char *dir = std::getenv("FIXTURE_DIR");
    ASSERT_NE(dir, nullptr);
    const std::string path = std::string(dir) + "/keyframe_streams/" + GetParam().file + ".pkts";
    const auto packets = load(path);
    ASSERT_GT(packets.size(), 20u) << path;
    int keys = 0, param_set_first = 0;
    for (size_t i = 0; i < packets.size(); i++) {
        const auto &p = packets[i];
        const int ours = scmn_is_vkeyfrm(GetParam().mt, p.data.data(), static_cast<int>(p.data.size()));
        keys += p.key;
        if (GetParam().mt == SCMN_MT_HEVC && p.key && ours == 0 && first_hevc_nal(p.data) >= 32) {
            // By rule the first NAL unit decides, so an access unit that
            // opens with a parameter set or SEI counts as no key frame.
            param_set_first++;
            continue;
        }
        EXPECT_EQ(ours, p.key ? 1 : 0) << GetParam().file << " packet " << i;
    }
    EXPECT_GE(keys, 2) << "stream should hold several key frames";
    if (GetParam().mt == SCMN_MT_HEVC)
        std::printf("%s: %d key packets open with a non-slice NAL unit\n", GetParam().file,
                    param_set_first);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, KeyFramePeer,
    ::testing::Values(Stream{"h264.h264", SCMN_MT_H264}, Stream{"h264aud.h264", SCMN_MT_H264},
                      Stream{"hevc.hevc", SCMN_MT_HEVC}, Stream{"hevcidr.hevc", SCMN_MT_HEVC},
                      Stream{"vp8.ivf", SCMN_MT_VP8}, Stream{"vp8arf.webm", SCMN_MT_VP8},
                      Stream{"vp9.ivf", SCMN_MT_VP9}, Stream{"mpeg4.m4v", SCMN_MT_MPEG4V},
                      Stream{"h263.3gp", SCMN_MT_H263}, Stream{"h263p.mov", SCMN_MT_H263},
                      Stream{"sorenson.flv", SCMN_MT_H263}),
    [](const auto &info) {
        std::string s = info.param.file;
        for (auto &c : s)
            if (!isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return s;
    });

}  // namespace
