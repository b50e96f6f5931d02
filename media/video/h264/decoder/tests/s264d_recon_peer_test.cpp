// Decoded pictures of the h264_recon streams (CAVLC x264 streams across
// intra, inter, weighted prediction and deblocking) against ffmpeg's
// per-picture MD5s, which the fixture wrote next to each stream. Built a
// second time with S264D_PEER_SET "h264_cabac" for the CABAC streams.
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "s264d_decode_md5.h"

namespace {

#ifndef S264D_PEER_SET
#define S264D_PEER_SET "h264_recon"
#endif

std::string fixture_dir()
{
    const char *d = getenv("FIXTURE_DIR");
    return std::string(d ? d : ".") + "/" S264D_PEER_SET;
}

std::vector<uint8_t> read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Per-picture MD5s of our decode, in output order; a clean stream has no
// refused NAL unit.
std::vector<std::string> decode(const std::vector<uint8_t> &data, bool damaged = false, int thread_mode = 0)
{
    int refused = 0;
    std::vector<std::string> out = s264d_decode_md5(data, &refused, thread_mode);
    if (!damaged) {
        EXPECT_EQ(0, refused);
    }
    return out;
}

class ReconPeer : public ::testing::TestWithParam<std::string> {};

TEST_P(ReconPeer, PicturesEqualFfmpeg)
{
    const std::string base = fixture_dir() + "/" + GetParam();
    std::vector<std::string> want;
    std::ifstream ref(base + ".md5");
    for (std::string line; std::getline(ref, line);)
        if (!line.empty())
            want.push_back(line);
    ASSERT_FALSE(want.empty()) << base << ".md5";
    const std::vector<std::string> got = decode(read_file(base + ".264"));
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i++)
        EXPECT_EQ(got[i], want[i]) << "picture " << i;
}

// Thread modes 3 and 4 (wavefront workers) give the pictures of one thread
// and of ffmpeg, run after run. S264D_MT_REPEATS sets the run count (3 by
// default; the threads-labelled long form runs 20).
TEST_P(ReconPeer, ThreadModesEqualOneThread)
{
    const std::string base = fixture_dir() + "/" + GetParam();
    std::vector<std::string> want;
    std::ifstream ref(base + ".md5");
    for (std::string line; std::getline(ref, line);)
        if (!line.empty())
            want.push_back(line);
    ASSERT_FALSE(want.empty());
    const std::vector<uint8_t> data = read_file(base + ".264");
    const char *rep = getenv("S264D_MT_REPEATS");
    const int repeats = rep ? atoi(rep) : 3;
    ASSERT_EQ(decode(data), want);
    for (int run = 0; run < repeats; run++)
        for (int mode : {3, 4}) {
            const std::vector<std::string> got = decode(data, false, mode);
            ASSERT_EQ(got, want) << "thread mode " << mode << ", run " << run;
        }
}

// Damaged slice data (flipped bytes, runs of 0xff, cut units) ends each
// slice with an error or a concealed picture: no hang, no stray access.
TEST_P(ReconPeer, DamagedStreamsEndCleanly)
{
    const std::vector<uint8_t> clean = read_file(fixture_dir() + "/" + GetParam() + ".264");
    ASSERT_GT(clean.size(), 64u);
    for (uint32_t seed = 1; seed <= 3; seed++) {
        std::vector<uint8_t> d = clean;
        uint32_t x = seed * 2654435761u;
        for (size_t i = 64; i < d.size(); i += 97 + (x >> 27)) {
            x = x * 1664525u + 1013904223u;
            if (seed == 1)
                d[i] ^= static_cast<uint8_t>(1u << (x >> 29));
            else if (seed == 2)
                memset(&d[i], 0xff, std::min<size_t>(8, d.size() - i));
            else if ((x >> 28) == 0)
                d.erase(d.begin() + static_cast<long>(i), d.begin() + static_cast<long>(std::min(d.size(), i + 40)));
        }
        decode(d, true);
        decode(d, true, 4);
    }
}

std::vector<std::string> stream_names()
{
    std::vector<std::string> names;
    std::ifstream f(fixture_dir() + "/list.txt");
    for (std::string line; std::getline(f, line);)
        if (!line.empty())
            names.push_back(line);
    return names;
}

TEST(ReconPeerFixture, ListsStreams) { EXPECT_GE(stream_names().size(), 10u) << fixture_dir() << "/list.txt"; }

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ReconPeer);
INSTANTIATE_TEST_SUITE_P(Streams, ReconPeer, ::testing::ValuesIn(stream_names()),
                         [](const ::testing::TestParamInfo<std::string> &i) { return i.param; });

}  // namespace
