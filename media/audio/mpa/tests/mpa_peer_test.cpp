// The decoder against mpg123's floating-point decode of streams from lame,
// twolame, ffmpeg's mp2 encoder and a Layer I writer: ISO/IEC 11172-4
// accuracy, frame and sample counts.
#include <math.h>
#include <stdio.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mpa_test_util.h"

using namespace mpatest;

namespace {

std::vector<std::string> stream_list()
{
    std::vector<std::string> v;
    std::ifstream f(fixture_dir() + "streams.txt");
    std::string s;
    while (std::getline(f, s))
        if (!s.empty())
            v.push_back(s);
    return v;
}

std::vector<float> read_f32(const std::string &path)
{
    const std::vector<uint8_t> b = read_file(path);
    std::vector<float> v(b.size() / 4);
    memcpy(v.data(), b.data(), v.size() * 4);
    return v;
}

struct accuracy {
    double rms = 0, max = 0;  // relative to full scale 1.0
};

// ours (16-bit) against the reference from sample frame `from`.
accuracy compare(const std::vector<int16_t> &ours, const std::vector<float> &ref, size_t from,
                 size_t ref_from, size_t count)
{
    accuracy a;
    double sum = 0;
    for (size_t i = 0; i < count; i++) {
        const double d = ours[from + i] / 32768.0 - ref[ref_from + i];
        sum += d * d;
        a.max = fmax(a.max, fabs(d));
    }
    a.rms = count ? sqrt(sum / count) : 0;
    return a;
}

const double kLimitedRms = pow(2.0, -11) / sqrt(12.0);
const double kFullRms = pow(2.0, -15) / sqrt(12.0);
const double kFullMax = pow(2.0, -14);

class MpaPeer : public ::testing::TestWithParam<std::string> {};

TEST_P(MpaPeer, MatchesMpg123)
{
    const std::string name = GetParam();
    const std::vector<uint8_t> data = read_file(fixture_dir() + name);
    ASSERT_FALSE(data.empty()) << name;
    const std::vector<float> ref = read_f32(fixture_dir() + name + ".f32");
    const std::vector<frame_ref> fr = split_frames(data);
    ASSERT_FALSE(fr.empty());
    const decode_result r = decode_frames(data, fr);
    EXPECT_EQ(r.errors, 0) << name;
    EXPECT_EQ(r.frames, (int)fr.size()) << name;
    EXPECT_EQ(r.silent_frames, 0) << name;  // streams start with main_data_begin 0
    ASSERT_GT(r.channels, 0);
    const size_t per_frame = r.pcm.size() / r.pcm_frames;
    // mpg123 decodes the same frames into as many samples
    EXPECT_EQ(r.pcm.size(), ref.size()) << name;
    EXPECT_EQ(ref.size() / per_frame, fr.size()) << name;
    const size_t n = r.pcm.size() < ref.size() ? r.pcm.size() : ref.size();
    const accuracy a = compare(r.pcm, ref, 0, 0, n);
    const bool full = a.rms < kFullRms && a.max <= kFullMax;
    printf("[ mpa ] %-32s frames %5d samples %8zu rms %.3f LSB max %.2f LSB limited %s full %s\n",
           name.c_str(), r.frames, r.pcm.size(), a.rms * 32768, a.max * 32768,
           a.rms < kLimitedRms ? "yes" : "NO", full ? "yes" : "no");
    EXPECT_LT(a.rms, kLimitedRms) << name;
}

INSTANTIATE_TEST_SUITE_P(Streams, MpaPeer, ::testing::ValuesIn(stream_list()),
                         [](const ::testing::TestParamInfo<std::string> &i) {
                             std::string s = i.param;
                             for (char &c : s)
                                 if (!isalnum((unsigned char)c))
                                     c = '_';
                             return s;
                         });

// A stream cut in the middle: its first frames point back into data that
// is not there and give no PCM; frames are still counted, and from the
// first decoded frame on (after the filter memories settle) the output
// follows mpg123's decode of the same cut file.
TEST(MpaPeerReservoir, CutStreamStartsAfterReservoirFrames)
{
    const std::vector<uint8_t> data = read_file(fixture_dir() + "l3_vbr2_joint_44k.mp3");
    ASSERT_FALSE(data.empty());
    std::vector<frame_ref> fr = split_frames(data);
    ASSERT_GT(fr.size(), 40u);
    // cut at the first frame after 20 with main_data_begin > 0
    size_t cut = 20;
    auto mdb = [&](size_t k) {
        const uint8_t *p = &data[fr[k].off] + 4 + ((data[fr[k].off + 1] & 1) ? 0 : 2);
        return (p[0] << 1) | (p[1] >> 7);
    };
    while (cut < fr.size() && mdb(cut) == 0)
        cut++;
    ASSERT_LT(cut, fr.size());
    std::vector<uint8_t> tail(data.begin() + (long)fr[cut].off, data.end());
    char path[] = "/tmp/mpa_cut_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, tail.data(), tail.size()), (ssize_t)tail.size());
    close(fd);
    const std::string cmd = std::string("mpg123 -q --no-gapless -e f32 -s ") + path;
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::vector<float> ref;
    float buf[4096];
    size_t got;
    while ((got = fread(buf, 4, 4096, p)) > 0)
        ref.insert(ref.end(), buf, buf + got);
    pclose(p);
    unlink(path);

    const std::vector<frame_ref> tf = split_frames(tail);
    const decode_result r = decode_frames(tail, tf);
    EXPECT_EQ(r.errors, 0);
    EXPECT_EQ(r.frames, (int)tf.size());
    EXPECT_GE(r.silent_frames, 1);
    const int spf = 1152;
    // mpg123 gives every frame its samples; ours leaves out the silent ones
    EXPECT_EQ(ref.size(), (size_t)(r.frames * spf * 2));
    EXPECT_EQ(r.pcm.size(), (size_t)(r.pcm_frames * spf * 2));
    ASSERT_GT(r.pcm_frames, 4);
    const size_t skip = 2 * spf * 2;  // two frames for the overlap and filter memories
    const size_t ref_from = (size_t)r.silent_frames * spf * 2 + skip;
    const size_t n = r.pcm.size() - skip;
    ASSERT_LE(ref_from + n, ref.size());
    const accuracy a = compare(r.pcm, ref, skip, ref_from, n);
    printf("[ mpa ] cut at frame %zu: %d frames without PCM, rms %.3f LSB\n", cut, r.silent_frames,
           a.rms * 32768);
    EXPECT_LT(a.rms, kLimitedRms);
}

}  // namespace
