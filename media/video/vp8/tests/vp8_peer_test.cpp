// The VP8 decoder against vpxdec --md5 --i420 and ffmpeg's framemd5 on
// the vpxenc streams of tools/fixtures/vp8_streams.sh.
#include "vp8_test_util.h"

namespace {

// Checks the decoder's pictures against checksums stored with the fixtures. One path decodes in
// process through decode_md5 on one core; the other, built only when VIDCODEC_DEC_TOOL is defined,
// runs the command-line tool and compares the file it writes. svp8_init runs once for the suite,
// because svp8d_create refuses until it has been called.
class Vp8Peer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { svp8_init(); }
};

TEST_F(Vp8Peer, EveryStreamMatchesVpxdec)
{
    const auto list = streams();
    // An empty or unreadable list would otherwise pass with no stream decoded.
    ASSERT_GE(list.size(), 15u);
    for (const auto &n : list) {
        int frames = 0;
        EXPECT_EQ(decode_md5(n, 1, &frames), trim(slurp(fixture(n + ".md5")))) << n;
        EXPECT_GT(frames, 0) << n;
    }
}

TEST_F(Vp8Peer, HiddenAltRefFramesAreNotShown)
{
    const std::string data = slurp(fixture("altref.ivf"));
    coded_stream s;
    std::string err;
    ASSERT_TRUE(ivf_split((const uint8_t *)data.data(), data.size(), &s, &err));
    int hidden = 0;
    // Bit 4 of a frame's first byte is its show flag: 0x10 >> 4 & 1 is 1, so shown; 0x00 gives 0
    // and counts as hidden.
    for (const auto &u : s.units)
        hidden += !(u.data[0] >> 4 & 1);
    int frames = 0;
    decode_md5("altref", 1, &frames);
    EXPECT_GT(hidden, 0);
    EXPECT_EQ(frames, (int)s.units.size() - hidden);
}

#ifdef VIDCODEC_DEC_TOOL
TEST_F(Vp8Peer, ToolMatchesFfmpegFramemd5)
{
    for (const char *n : {"parts3", "odd", "altref", "profile3", "rt", "sizechange"}) {
        // The process id keeps two runs at the same time from writing to one file.
        const std::string out = testing::TempDir() + "/vp8_" + std::to_string(getpid()) + "_" + n + ".framemd5";
        const std::string cmd = std::string(VIDCODEC_DEC_TOOL) + " vp8 " + fixture(std::string(n) + ".ivf") + " " + out;
        ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
        // Only the frame lines are compared; lines that start with # are headers, which need not
        // agree between two writers.
        auto body = [](const std::string &t) {
            std::istringstream in(t);
            std::string line, r;
            while (std::getline(in, line))
                if (!line.empty() && line[0] != '#')
                    r += line + "\n";
            return r;
        };
        EXPECT_EQ(body(slurp(out)), body(slurp(fixture(std::string(n) + ".framemd5")))) << n;
        remove(out.c_str());
    }
}

// A frame size change goes on into the .yuv as into vpxdec's: each frame
// at its own size.
TEST_F(Vp8Peer, ToolYuvGoesOnPastASizeChange)
{
    const std::string out = testing::TempDir() + "/vp8_" + std::to_string(getpid()) + "_sizechange.yuv";
    const std::string cmd = std::string(VIDCODEC_DEC_TOOL) + " vp8 " + fixture("sizechange.ivf") + " " + out;
    ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
    const std::string yuv = slurp(out);
    Md5 m;
    m.update(reinterpret_cast<const uint8_t *>(yuv.data()), yuv.size());
    std::string want = slurp(fixture("sizechange.md5"));
    want.erase(want.find_last_not_of(" \n") + 1);
    EXPECT_EQ(m.hex(), want);
    remove(out.c_str());
}
#endif

}  // namespace
