// The YUV4MPEG2 reader on ffmpeg's y4m of the fixture clips, and on
// damaged headers.
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "y4m.h"

namespace {

std::string fixture(const std::string &name)
{
    const char *dir = getenv("FIXTURE_DIR");
    return std::string(dir ? dir : ".") + "/vidcodec_yuv/" + name;
}

std::string slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

bool parse(const std::string &bytes, y4m_stream *s, std::string *err)
{
    return y4m_parse((const uint8_t *)bytes.data(), bytes.size(), s, err);
}

TEST(Y4m, FramesEqualTheRawClips)
{
    std::ifstream list(fixture("clips.txt"));
    std::string name;
    int w, h, tb_num, tb_den, sar_num, sar_den, clips = 0;
    while (list >> name >> w >> h >> tb_num >> tb_den >> sar_num >> sar_den) {
        SCOPED_TRACE(name);
        y4m_stream s;
        std::string err;
        const std::string file = slurp(fixture("y4m/" + name + ".y4m"));  // the frames point into it
        ASSERT_TRUE(parse(file, &s, &err)) << err;
        EXPECT_EQ(w, s.width);
        EXPECT_EQ(h, s.height);
        EXPECT_EQ(tb_den, s.rate_num);  // the rate is the inverse time base
        EXPECT_EQ(tb_num, s.rate_den);
        if (sar_num) {
            EXPECT_EQ(sar_num * s.sar_den, sar_den * s.sar_num);
        }
        const std::string raw = slurp(fixture(name + ".yuv"));
        ASSERT_EQ(raw.size(), s.frames.size() * s.frame_size());
        std::string joined;
        for (const uint8_t *f : s.frames)
            joined.append(reinterpret_cast<const char *>(f), s.frame_size());
        EXPECT_TRUE(joined == raw);
        clips++;
    }
    EXPECT_EQ(2, clips);
}

TEST(Y4m, RefusesWhatItCannotRead)
{
    const std::string frame(16 * 16 * 3 / 2, 'x');
    const struct {
        std::string bytes;
        const char *why;
    } cases[] = {
        {"RIFF", "not a YUV4MPEG2 file"},
        {"YUV4MPEG2 W16 H16 F25:1 C444\nFRAME\n" + frame, "not 4:2:0"},
        {"YUV4MPEG2 W16 H16 F25:1 It\nFRAME\n" + frame, "interlaced"},
        {"YUV4MPEG2 W0 H16\n", "size"},
        {"YUV4MPEG2 W5000 H16\n", "size"},
        {"YUV4MPEG2 W16 H16 F0:1\n", "frame rate"},
        {"YUV4MPEG2 W16 H16\nFRAME\n" + frame.substr(1), "truncated"},
        {"YUV4MPEG2 W16 H16\nFRAMX\n" + frame, "frame header"},
        {"YUV4MPEG2 W16 H16", "no header end"},
    };
    for (const auto &c : cases) {
        y4m_stream s;
        std::string err;
        EXPECT_FALSE(parse(c.bytes, &s, &err)) << c.why;
        EXPECT_FALSE(err.empty()) << c.why;
    }
    y4m_stream s;
    std::string err;
    ASSERT_TRUE(parse("YUV4MPEG2 W16 H16 F30000:1001 A1:1 C420jpeg Ip XYSCSS=420JPEG\nFRAME\n" + frame, &s, &err));
    EXPECT_EQ(1u, s.frames.size());
    EXPECT_EQ(30000, s.rate_num);
}

#ifdef VIDCODEC_ENC_TOOL
int run_tool(const std::vector<std::string> &args, std::string *err)
{
    const std::string err_path = "/tmp/vidcodec_enc_test_" + std::to_string(getpid()) + ".err";
    std::string cmd = VIDCODEC_ENC_TOOL;
    for (const auto &a : args)
        cmd += " '" + a + "'";
    cmd += " 2>" + err_path;
    const int st = system(cmd.c_str());
    *err = slurp(err_path);
    unlink(err_path.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

TEST(VidcodecEnc, RefusesWithOneLine)
{
    std::string err;
    const std::string in = fixture("y4m/qcif.y4m"), out = "/tmp/vidcodec_enc_test_" + std::to_string(getpid()) + ".out";
    EXPECT_EQ(1, run_tool({"h263", fixture("qcif.yuv"), out}, &err));  // not YUV4MPEG2
    EXPECT_EQ(1, std::count(err.begin(), err.end(), '\n')) << err;
    EXPECT_EQ(2, run_tool({"vp8", in, out}, &err));
    EXPECT_EQ(2, run_tool({"h263", in, out, "--bitrate", "0"}, &err));
    EXPECT_EQ(2, run_tool({"h263", in}, &err));
}
#endif

}  // namespace
