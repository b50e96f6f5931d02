// HE-AAC v2 streams of the test generator (mono core, SBR and parametric
// stereo) decoded here and by ffmpeg: two channels at twice the core rate,
// matching within the AAC bounds (rms 2 LSB, max 8 LSB) once the first two
// frames are out. In those, ffmpeg starts its mixing coefficients at zero
// where ours start at the neutral mix (left = right = mono).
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
    return std::string(d ? d : ".") + "/psdec/" + name;
}

struct gen_case {
    std::string name, flags;
    int rate;
};

std::vector<gen_case> cases()
{
    std::vector<gen_case> v;
    std::ifstream f(fixture("cases.txt"));
    std::string line;
    while (std::getline(f, line)) {
        char name[64], flags[64] = "";
        int rate;
        if (sscanf(line.c_str(), "%63s %d %63s", name, &rate, flags) >= 2)
            v.push_back({name, flags, rate});
    }
    return v;
}

TEST(PsPeer, GeneratedStreamsMatchFfmpeg)
{
    const auto all = cases();
    ASSERT_FALSE(all.empty()) << "no fixtures in " << fixture("");
    for (const auto &c : all) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> log;
        read_all(fixture(c.name + ".ff.log"), log);
        EXPECT_TRUE(log.empty()) << std::string(log.begin(), log.end());
        const decoded d = decode_file(fixture(c.name + ".aac"));
        const auto ff = read_s16(fixture(c.name + ".ff.raw"));
        EXPECT_EQ(d.errors, 0);
        ASSERT_EQ(d.channels, 2);
        EXPECT_EQ(d.rate, 2 * c.rate);
        EXPECT_EQ(d.pcm.size(), ff.size());
        const size_t skip = 2 * 2048 * 2;  // two frames, two channels
        double lr = 0;
        for (int ch = 0; ch < 2; ch++) {
            double acc = 0;
            int mx = 0;
            size_t n = 0;
            for (size_t i = skip + size_t(ch); i < d.pcm.size() && i < ff.size(); i += 2, n++) {
                const int e = abs(int(d.pcm[i]) - int(ff[i]));
                acc += double(e) * e;
                mx = e > mx ? e : mx;
            }
            ASSERT_GT(n, 0u);
            const double rms = sqrt(acc / double(n));
            printf("[ %-4s ch%d %-8s ] vs ffmpeg rms %.3f max %d\n", c.name.c_str(), ch, c.flags.c_str(), rms, mx);
            EXPECT_LE(rms, 2.0);
            EXPECT_LE(mx, 8);
        }
        // a real stereo image: the channels differ by far more than the bounds
        for (size_t i = skip; i + 1 < d.pcm.size(); i += 2)
            lr += double(d.pcm[i] - d.pcm[i + 1]) * (d.pcm[i] - d.pcm[i + 1]);
        EXPECT_GT(sqrt(lr / double(d.pcm.size() / 2)), 20.0);
    }
}

// SBR mode 1 ignores parametric stereo (mono at the doubled rate), mode 3
// all of SBR (the mono core).
TEST(PsPeer, ModesWithoutPsStayMono)
{
    const auto all = cases();
    ASSERT_FALSE(all.empty());
    for (int mode : {1, 3}) {
        const decoded d = decode_file(fixture(all[0].name + ".aac"), mode);
        EXPECT_EQ(d.errors, 0);
        EXPECT_EQ(d.channels, 1);
        EXPECT_EQ(d.rate, mode == 1 ? 2 * all[0].rate : all[0].rate);
    }
}

}  // namespace
