// The decoder against mpg123's floating-point decode of streams from lame,
// twolame, ffmpeg's mp2 encoder and a Layer I writer: ISO/IEC 11172-4
// accuracy, frame and sample counts.
#include <math.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>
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
    double off = 0;           // share of samples other than the rounded reference
    int max_off = 0;          // largest distance from it, in LSB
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
        const double rv = fmin(32767.0, fmax(-32768.0, floor(ref[ref_from + i] * 32768.0 + 0.5)));
        const int dist = abs(ours[from + i] - (int)rv);
        a.off += dist != 0;
        a.max_off = dist > a.max_off ? dist : a.max_off;
    }
    a.off = count ? a.off / count : 0;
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
    // With 16-bit output the rounding alone is 1/sqrt(12) LSB rms, the
    // full-accuracy bound: "off" shows how often a sample is not the
    // correctly rounded reference value.
    printf("[ mpa ] %-28s frames %4d samples %7zu rms %.3f LSB max %.2f LSB limited %s full %s"
           " (off rounded ref %.2f%%, max %d LSB)\n",
           name.c_str(), r.frames, r.pcm.size(), a.rms * 32768, a.max * 32768,
           a.rms < kLimitedRms ? "yes" : "NO", full ? "yes" : "no", 100 * a.off, a.max_off);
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

namespace {

// Output options on real streams: stereo Layer II to one channel gives the
// halved sum of the rounded channels; a mono stream to two per-channel
// buffers duplicates it; 8-bit samples are the top bytes of the 16-bit ones.
TEST(MpaPeerOutput, ChannelMappingAndWidths)
{
    const std::vector<uint8_t> st = read_file(fixture_dir() + "l2_twolame_joint_44k.mp2");
    ASSERT_FALSE(st.empty());
    const std::vector<frame_ref> fs = split_frames(st);
    const decode_result two = decode_frames(st, fs);
    const decode_result one = decode_frames(st, fs, 0, 1, 1);
    ASSERT_EQ(one.channels, 1);
    ASSERT_EQ(one.pcm.size() * 2, two.pcm.size());
    for (size_t i = 0; i < one.pcm.size(); i++)
        ASSERT_EQ(one.pcm[i], (two.pcm[2 * i] + two.pcm[2 * i + 1]) >> 1) << i;

    const std::vector<uint8_t> mono = read_file(fixture_dir() + "l3_cbr64_mono_44k.mp3");
    const std::vector<frame_ref> fm = split_frames(mono);
    const decode_result ref = decode_frames(mono, fm);
    acodec_cdsc c{};
    c.word[1] = 2;  // per-channel buffers, two outputs
    int err = 0;
    smp123d *h = smp123d_create(&c, &err);
    ASSERT_NE(h, nullptr);
    std::vector<int16_t> l(1152), r(1152);
    size_t at = 0;
    for (const frame_ref &f : fm) {
        acodec_bs bs{&mono[f.off], f.len, f.len};
        acodec_pcm pcm{};
        pcm.buf[1] = l.data();
        pcm.buf[2] = r.data();
        acodec_stat s{};
        ASSERT_EQ(smp123d_decode(h, &bs, &pcm, &s), 0);
        EXPECT_EQ(pcm.samples[1], 1152);
        EXPECT_EQ(pcm.samples[2], 1152);
        EXPECT_EQ(pcm.bytes[1], 2304);
        EXPECT_EQ(pcm.bytes[2], 2304);
        EXPECT_EQ(pcm.interleaved, 0);
        EXPECT_EQ(pcm.channels, 2);
        ASSERT_EQ(l, r);
        ASSERT_TRUE(std::equal(l.begin(), l.end(), ref.pcm.begin() + (long)at));
        at += 1152;
    }
    smp123d_delete(h);

    c = acodec_cdsc{};
    c.word[0] = 1;
    c.word[2] = 1;  // 8-bit
    h = smp123d_create(&c, &err);
    ASSERT_NE(h, nullptr);
    std::vector<int8_t> b8(1152);
    at = 0;
    for (const frame_ref &f : fm) {
        acodec_bs bs{&mono[f.off], f.len, f.len};
        acodec_pcm pcm{};
        pcm.buf[0] = b8.data();
        acodec_stat s{};
        ASSERT_EQ(smp123d_decode(h, &bs, &pcm, &s), 0);
        EXPECT_EQ(pcm.bits, 8);
        EXPECT_EQ(pcm.bytes[0], 1152);
        for (int i = 0; i < 1152; i++)
            ASSERT_EQ(b8[i], ref.pcm[at + i] >> 8);
        at += 1152;
    }
    smp123d_delete(h);
}

// Reset returns the handle to its stream state: decoding again gives the
// first decode's samples.
TEST(MpaPeerOutput, ResetRestartsTheStream)
{
    const std::vector<uint8_t> d = read_file(fixture_dir() + "l3_vbr2_joint_44k.mp3");
    const std::vector<frame_ref> fr = split_frames(d);
    acodec_cdsc c{};
    c.word[0] = 1;
    int err = 0;
    smp123d *h = smp123d_create(&c, &err);
    ASSERT_NE(h, nullptr);
    std::vector<std::vector<int16_t>> runs(2);
    for (int run = 0; run < 2; run++) {
        std::vector<int16_t> buf(2304);
        for (size_t k = 0; k < 20; k++) {
            acodec_bs bs{&d[fr[k].off], fr[k].len, fr[k].len};
            acodec_pcm pcm{};
            pcm.buf[0] = buf.data();
            acodec_stat s{};
            ASSERT_EQ(smp123d_decode(h, &bs, &pcm, &s), 0);
            EXPECT_EQ(s.frame_no, (int)(run * 20 + k));  // the counter survives reset
            runs[run].insert(runs[run].end(), buf.begin(), buf.begin() + pcm.samples[0]);
        }
        ASSERT_EQ(smp123d_reset(h), 0);
    }
    EXPECT_EQ(runs[0], runs[1]);
    smp123d_delete(h);
}

// Damaged input: flipped bits in headers and side information, main data
// pointers past the reservoir, truncated and over-long frames. Every call
// ends in 0 (with or without PCM) or one of the decoder's codes.
TEST(MpaPeerRobustness, DamagedFramesEndInCodesOrSkips)
{
    std::vector<std::string> names = stream_list();
    std::ifstream lsf(fixture_dir() + "is_lsf.txt");
    for (std::string s; std::getline(lsf, s);)
        if (!s.empty())
            names.push_back(s);
    std::mt19937 rng(1234);
    int calls = 0, ok = 0, refused = 0;
    for (const std::string &name : names) {
        const std::vector<uint8_t> d = read_file(fixture_dir() + name);
        const std::vector<frame_ref> fr = split_frames(d);
        acodec_cdsc c{};
        c.word[0] = 1;
        int err = 0;
        smp123d *h = smp123d_create(&c, &err);
        ASSERT_NE(h, nullptr);
        std::vector<int16_t> buf(2 * 1152);
        for (size_t k = 0; k < fr.size(); k++) {
            std::vector<uint8_t> f(d.begin() + (long)fr[k].off, d.begin() + (long)(fr[k].off + fr[k].len));
            const int kind = (int)(rng() % 6);
            if (kind == 0) {  // header bits
                f[1 + rng() % 3] ^= (uint8_t)(1u << (rng() % 8));
            } else if (kind == 1 && f.size() > 40) {  // side information bits
                for (int n = 0; n < 4; n++)
                    f[4 + rng() % 34] ^= (uint8_t)(1u << (rng() % 8));
            } else if (kind == 2 && f.size() > 6) {  // main_data_begin at its largest
                f[4] = 0xFF;
                f[5] |= 0x80;
            } else if (kind == 3) {  // truncated
                f.resize(rng() % f.size());
                if (f.empty())
                    f.push_back(0xFF);
            } else if (kind == 4) {  // random main data
                for (size_t i = 4; i < f.size(); i++)
                    if (rng() % 4 == 0)
                        f[i] = (uint8_t)rng();
            }
            acodec_bs bs{f.data(), (int32_t)f.size(), (int32_t)f.size()};
            acodec_pcm pcm{};
            pcm.buf[0] = buf.data();
            acodec_stat s{};
            const int e = smp123d_decode(h, &bs, &pcm, &s);
            calls++;
            if (e == 0) {
                ok++;
                EXPECT_GT(s.consumed, 0);
                EXPECT_LE(s.consumed, (int)f.size());
                if (s.frame_out) {
                    EXPECT_LE(pcm.samples[0], 2 * 1152);
                }
            } else {
                refused++;
                EXPECT_TRUE(e == ACODEC_ERR_INPUT || e == ACODEC_ERR_NOMEM ||
                            e == SMP123_ERR_SIDE_INFO)
                    << e;
            }
        }
        smp123d_delete(h);
    }
    printf("[ mpa ] damaged frames: %d calls, %d decoded or skipped, %d refused\n", calls, ok, refused);
}

}  // namespace
