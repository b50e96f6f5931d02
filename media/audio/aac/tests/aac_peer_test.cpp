// Decodes ffmpeg-encoded AAC-LC streams and compares the 16-bit output
// with ffmpeg's (aac, aac_fixed) and faad's decodes of the same files.
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <sys/wait.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <audcodec/saacd.h>

#include "peer_decode.h"

namespace {

std::string fixture(const std::string &name)
{
    const char *d = getenv("FIXTURE_DIR");
    return std::string(d ? d : ".") + "/aacdec/" + name;
}

struct diff {
    double rms = 0;
    int max = 0;
};

// ours[skip*ch ...] against ref; ref may carry each mono sample twice.
diff compare(const std::vector<int16_t> &ours, const std::vector<int16_t> &ref, size_t skip, int dup)
{
    diff d;
    double acc = 0;
    size_t n = 0;
    for (size_t i = skip; i < ours.size() && (i - skip) * dup < ref.size(); i++, n++) {
        const int e = abs(int(ours[i]) - int(ref[(i - skip) * dup]));
        acc += double(e) * e;
        if (e > d.max)
            d.max = e;
    }
    d.rms = n ? sqrt(acc / double(n)) : 1e9;
    return d;
}

double rms_of(const std::vector<int16_t> &v)
{
    double a = 0;
    for (int16_t x : v)
        a += double(x) * x;
    return v.empty() ? 0 : sqrt(a / double(v.size()));
}

struct peer_case {
    std::string name;
    int channels, rate;
};

std::vector<peer_case> cases()
{
    std::vector<peer_case> v;
    std::ifstream f(fixture("cases.txt"));
    peer_case c;
    while (f >> c.name >> c.channels >> c.rate)
        v.push_back(c);
    return v;
}

TEST(AacPeer, MatchesFfmpegAndFaad)
{
    const auto all = cases();
    ASSERT_FALSE(all.empty()) << "no fixtures in " << fixture("");
    for (const auto &c : all) {
        SCOPED_TRACE(c.name);
        const decoded d = decode_file(fixture(c.name + ".aac"));
        EXPECT_EQ(d.errors, 0);
        const int outch = c.channels > 2 ? 6 : c.channels;
        EXPECT_EQ(d.channels, outch);
        EXPECT_EQ(d.rate, c.rate);
        // noise substitution is random by the standard: only the level compares
        const bool noise = c.name.rfind("pns", 0) == 0;
        for (const char *peer : {"ff", "ffx", "faad"}) {
            const auto ref = read_s16(fixture(c.name + "." + peer + ".raw"));
            const bool faad = !strcmp(peer, "faad");
            // faad drops the first frame, repeats mono into two channels
            // and resamples streams of 24 kHz and less to twice the rate
            int dup = faad && c.channels == 1 ? 2 : 1;
            const size_t skip = faad ? size_t(1024 * outch) : 0;
            if (faad && c.rate <= 24000) {
                printf("[ %-10s vs %-4s ] skipped: faad doubles the rate of low-rate streams\n", c.name.c_str(), peer);
                continue;
            }
            EXPECT_EQ(d.pcm.size() - skip, ref.size() / size_t(dup)) << peer;
            const diff df = compare(d.pcm, ref, skip, dup);
            printf("[ %-10s vs %-4s ] rms %.3f LSB  max %d LSB  samples %zu  (level ours %.1f peer %.1f)\n",
                   c.name.c_str(), peer, df.rms, df.max, d.pcm.size() / size_t(outch), rms_of(d.pcm),
                   rms_of(ref));
            if (noise) {
                EXPECT_NEAR(rms_of(d.pcm) / rms_of(ref), 1.0, 0.05) << peer;
                continue;
            }
            EXPECT_LE(df.rms, 2.0) << peer;
            EXPECT_LE(df.max, 8) << peer;
        }
    }
}

// An ffmpeg 7.1 stream (eight channels): every access unit is refused as
// unsupported (the decoder delivers at most six channels), without a word
// of the status or a sample written.
TEST(AacPeer, SevenOneIsRefusedUnitByUnit)
{
    std::vector<uint8_t> file;
    adts_stream s;
    ASSERT_TRUE(read_all(fixture("s71.aac"), file));
    ASSERT_TRUE(adts_split(file, s));
    ASSERT_EQ(s.chcfg, 7);
    ASSERT_GT(s.units.size(), 10u);
    saac_init();
    acodec_cdsc c{};
    c.aacd.interleave = 1;
    c.aacd.rate = adts_rate(s.sf_index);
    c.aacd.chcfg = s.chcfg;
    int err = 0;
    saacd_ctx *h = saacd_create(&c, &err);
    ASSERT_NE(h, nullptr);
    std::vector<int16_t> buf(SAACD_MAX_FRAME * SAACD_MAX_CHANNELS, 0x1234);
    for (const auto &u : s.units) {
        acodec_bs bs{u.data(), int32_t(u.size()), int32_t(u.size())};
        acodec_pcm pcm{};
        pcm.buf[0] = buf.data();
        acodec_stat st;
        memset(&st, 0x5A, sizeof st);
        const acodec_stat before = st;
        ASSERT_EQ(saacd_decode(h, &bs, &pcm, &st), ACODEC_ERR_UNSUPPORTED);
        EXPECT_EQ(memcmp(&st, &before, sizeof st), 0);
        EXPECT_EQ(pcm.channels, 0);
    }
    for (int16_t v : buf)
        ASSERT_EQ(v, 0x1234);
    acodec_info info{};
    acodec_bs bs{s.units[0].data(), int32_t(s.units[0].size()), int32_t(s.units[0].size())};
    EXPECT_EQ(saacd_info(h, &bs, &info), ACODEC_ERR_UNSUPPORTED);
    saacd_delete(h);
}

#ifdef AACDEC_TOOL
// The tool's exit status and its message.
int run_tool(const std::string &args, std::string *err)
{
    const std::string cmd = std::string(AACDEC_TOOL) + " " + args + " 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return -1;
    char line[512];
    err->clear();
    while (fgets(line, sizeof line, p))
        *err += line;
    const int st = pclose(p);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// 7.1 through the tool: refused before decoding, with the stream's
// channels and the decoder's limit in the message.
TEST(AacPeer, ToolRefusesSevenOneWithItsReason)
{
    std::string err;
    EXPECT_EQ(run_tool(fixture("s71.aac") + " " + fixture("s71.tool.wav"), &err), 1);
    EXPECT_NE(err.find("8 channels"), std::string::npos) << err;
    EXPECT_NE(err.find("at most 6"), std::string::npos) << err;
}

// A file of one ADTS frame (ffmpeg -frames:a 1), which the parser does not
// take as a stream: the tool decodes its frame as ffmpeg does, within 1 LSB.
TEST(AacPeer, ToolDecodesAOneFrameFile)
{
    const std::string wav = fixture("one.tool.wav");
    std::string err;
    ASSERT_EQ(run_tool(fixture("one.aac") + " " + wav, &err), 0) << err;
    std::vector<uint8_t> f;
    ASSERT_TRUE(read_all(wav, f));
    const auto ff = read_s16(fixture("one.ff.raw"));
    ASSERT_EQ(ff.size(), 2048u);
    ASSERT_GE(f.size(), 44 + ff.size() * 2);
    int worst = 0, peak = 0;
    for (size_t i = 0; i < ff.size(); i++) {
        int16_t v;
        memcpy(&v, f.data() + f.size() - ff.size() * 2 + 2 * i, 2);
        worst = std::max(worst, abs(int(v) - int(ff[i])));
        peak = std::max(peak, abs(int(ff[i])));
    }
    EXPECT_LE(worst, 1);
    EXPECT_GT(peak, 100);
    // with a trailing tag the same
    std::vector<uint8_t> tagged;
    ASSERT_TRUE(read_all(fixture("one.aac"), tagged));
    tagged.insert(tagged.end(), {'T', 'A', 'G'});
    tagged.resize(tagged.size() + 125);
    {
        std::ofstream o(fixture("one.tag.aac"), std::ios::binary);
        o.write(reinterpret_cast<const char *>(tagged.data()), std::streamsize(tagged.size()));
    }
    ASSERT_EQ(run_tool(fixture("one.tag.aac") + " " + fixture("one.tag.wav"), &err), 0) << err;
    std::vector<uint8_t> g;
    ASSERT_TRUE(read_all(fixture("one.tag.wav"), g));
    EXPECT_EQ(f, g);
}

// audcodec-dec writes the library's decode, through the libvornff parser,
// into a WAV file whose data equals the decode above.
TEST(AacPeer, ToolWritesTheDecode)
{
    for (const char *name : {"stereo44", "surround48", "mono8"}) {
        SCOPED_TRACE(name);
        const std::string wav = fixture(std::string(name) + ".tool.wav");
        const std::string cmd = std::string(AACDEC_TOOL) + " " + fixture(std::string(name) + ".aac") + " " + wav;
        ASSERT_EQ(system(cmd.c_str()), 0);
        std::vector<uint8_t> f;
        ASSERT_TRUE(read_all(wav, f));
        ASSERT_GT(f.size(), 44u);
        const decoded d = decode_file(fixture(std::string(name) + ".aac"));
        // the data chunk is the last 2 * samples bytes
        const size_t bytes = d.pcm.size() * 2;
        ASSERT_GE(f.size(), bytes);
        EXPECT_EQ(memcmp(f.data() + f.size() - bytes, d.pcm.data(), bytes), 0);
        EXPECT_EQ(memcmp(f.data(), "RIFF", 4), 0);
    }
    // the same blocks behind an ADIF header
    const std::string wav = fixture("stereo44.adif.wav");
    ASSERT_EQ(system((std::string(AACDEC_TOOL) + " " + fixture("stereo44.adif") + " " + wav).c_str()), 0);
    std::vector<uint8_t> f;
    ASSERT_TRUE(read_all(wav, f));
    const decoded d = decode_file(fixture("stereo44.aac"));
    const size_t bytes = d.pcm.size() * 2;
    ASSERT_GE(f.size(), bytes);
    EXPECT_EQ(memcmp(f.data() + f.size() - bytes, d.pcm.data(), bytes), 0);
}
#endif

}  // namespace
