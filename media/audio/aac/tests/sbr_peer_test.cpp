// HE-AAC streams of the test generator, decoded here and by ffmpeg (and
// faad where it agrees with ffmpeg); the output runs at twice the core rate
// and matches within the AAC-LC bounds (rms 2 LSB, max 8 LSB).
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <string>
#include <vector>

#include <audcodec/saacd.h>

#include "peer_decode.h"

namespace {

std::string fixture(const std::string &name)
{
    const char *d = getenv("FIXTURE_DIR");
    return std::string(d ? d : ".") + "/heaacdec/" + name;
}

struct diff {
    double rms = 1e9;
    int max = 1 << 30;
    size_t n = 0;
};

// Channel c of ours (nch interleaved, from frame sample skip_ours) against
// channel c of a two-channel peer decode.
diff compare(const std::vector<int16_t> &ours, int nch, size_t skip_ours, const std::vector<int16_t> &peer, int c)
{
    diff d;
    double acc = 0;
    int mx = 0;
    size_t n = 0;
    for (size_t i = 0; (skip_ours + i) * nch + c < ours.size() && i * 2 + c < peer.size(); i++, n++) {
        const int e = abs(int(ours[(skip_ours + i) * nch + c]) - int(peer[i * 2 + c]));
        acc += double(e) * e;
        mx = e > mx ? e : mx;
    }
    if (n) {
        d.rms = sqrt(acc / double(n));
        d.max = mx;
        d.n = n;
    }
    return d;
}

struct gen_case {
    std::string name;
    int channels, rate;
    std::string flags;
};

std::vector<gen_case> cases()
{
    std::vector<gen_case> v;
    std::ifstream f(fixture("cases.txt"));
    std::string line;
    while (std::getline(f, line)) {
        char name[64], flags[64] = "";
        int ch, rate;
        if (sscanf(line.c_str(), "%63s %d %d %63s", name, &ch, &rate, flags) >= 3)
            v.push_back({name, ch, rate, flags});
    }
    return v;
}

// Share of the energy of channel 0 above the core's band (at the doubled rate,
// the upper half), over a few frames by a plain DFT.
double upper_half_share(const std::vector<int16_t> &pcm, int nch)
{
    const int N = 1024;
    double lo = 0, hi = 0;
    for (size_t start = 8 * 2048; start + N <= pcm.size() / nch && start < 16 * 2048; start += 2048) {
        for (int k = 1; k < N / 2; k++) {
            double re = 0, im = 0;
            for (int n = 0; n < N; n++) {
                const double w = 0.5 - 0.5 * cos(2 * M_PI * n / N);
                const double x = w * pcm[(start + n) * nch];
                re += x * cos(2 * M_PI * k * n / N);
                im -= x * sin(2 * M_PI * k * n / N);
            }
            (k < N / 4 ? lo : hi) += re * re + im * im;
        }
    }
    return hi / (lo + hi + 1e-9);
}

TEST(SbrPeer, GeneratedStreamsMatchFfmpeg)
{
    const auto all = cases();
    ASSERT_FALSE(all.empty()) << "no fixtures in " << fixture("");
    for (const auto &c : all) {
        SCOPED_TRACE(c.name);
        const bool bad = c.flags == "--invalid-header";
        // valid: ffmpeg decodes it without a message
        std::vector<uint8_t> log;
        read_all(fixture(c.name + ".ff.log"), log);
        if (!bad) {
            EXPECT_TRUE(log.empty()) << std::string(log.begin(), log.end());
        }
        const decoded d = decode_file(fixture(c.name + ".aac"), 1);
        EXPECT_EQ(d.errors, 0);
        EXPECT_EQ(d.channels, c.channels);
        EXPECT_EQ(d.rate, 2 * c.rate);
        const auto ff = read_s16(fixture(c.name + ".ff.raw"));
        const auto faad = read_s16(fixture(c.name + ".faad.raw"));
        EXPECT_EQ(d.pcm.size() / size_t(c.channels), ff.size() / 2);
        for (int ch = 0; ch < c.channels; ch++) {
            const diff a = compare(d.pcm, c.channels, 0, ff, ch);
            // after the first frame (2048 samples at the SBR rate)
            const std::vector<int16_t> ff_rest(ff.begin() + std::min<size_t>(ff.size(), 4096), ff.end());
            const diff rest = compare(d.pcm, c.channels, 2048, ff_rest, ch);
            // faad leaves out the first frame (2048 samples at the SBR rate)
            const diff b = compare(d.pcm, c.channels, 2048, faad, ch);
            std::vector<int16_t> ff_cut(ff.begin() + std::min<size_t>(ff.size(), 4096), ff.end());
            const diff pf = compare(ff_cut, 2, 0, faad, ch);
            printf("[ %-6s ch%d %-16s ] vs ffmpeg rms %.3f max %d (after frame 0: %d) | vs faad rms %.3f max %d | "
                   "ffmpeg vs faad rms %.3f\n",
                   c.name.c_str(), ch, c.flags.c_str(), a.rms, a.max, rest.max, b.rms, b.max, pf.rms);
            EXPECT_LE(a.rms, 2.0);
            EXPECT_LE(rest.max, 8);
            // the first frame: the analysis bank starts from silence, so its
            // first envelopes are estimated over quiet, rising subband samples
            // (squares truncated to the standard's units made them louder by
            // up to 56 LSB here)
            EXPECT_LE(a.max, 16);
            if (pf.rms <= 2.0) {
                EXPECT_LE(b.rms, 2.0);
            }
        }
        if (bad) {
            const double share = upper_half_share(d.pcm, c.channels);
            printf("[ %-6s ] energy above the core band: %.2e of the total\n", c.name.c_str(), share);
            EXPECT_LT(share, 1e-5);
        }
    }
}

#ifdef AACDEC_TOOL
// audcodec-dec writes the doubled rate and the library's decode.
TEST(SbrPeer, ToolWritesTheDoubledRate)
{
    const std::string wav = fixture("s44a.tool.wav");
    const std::string cmd = std::string(AACDEC_TOOL) + " " + fixture("s44a.aac") + " " + wav;
    ASSERT_EQ(system(cmd.c_str()), 0);
    std::vector<uint8_t> f;
    ASSERT_TRUE(read_all(wav, f));
    ASSERT_GT(f.size(), 44u);
    uint32_t rate;
    memcpy(&rate, f.data() + 24, 4);
    EXPECT_EQ(rate, 88200u);
    const decoded d = decode_file(fixture("s44a.aac"), 1);
    const size_t bytes = d.pcm.size() * 2;
    ASSERT_GE(f.size(), bytes);
    EXPECT_EQ(memcmp(f.data() + f.size() - bytes, d.pcm.data(), bytes), 0);
}
#endif

}  // namespace
