// vidcodec-enc h263 / mpeg4: raw streams that ffmpeg decodes, at the
// asked rate; sizes H.263 cannot code are refused with one line.
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::string fixture(const std::string &name)
{
    const char *dir = getenv("FIXTURE_DIR");
    return std::string(dir ? dir : ".") + "/vidcodec_yuv/" + name;
}

int run(const std::string &cmd) { const int st = system(cmd.c_str()); return WIFEXITED(st) ? WEXITSTATUS(st) : -1; }

long file_size(const std::string &p)
{
    FILE *f = fopen(p.c_str(), "rb");
    if (!f)
        return -1;
    fseek(f, 0, SEEK_END);
    const long n = ftell(f);
    fclose(f);
    return n;
}

TEST(VidcodecEncH263Mpeg4, StreamsFfmpegDecodes)
{
    // named after the process: other builds on the host run this test
    const std::string pre = testing::TempDir() + "/venc_tool_" + std::to_string(getpid()), in = fixture("y4m/qcif.y4m");
    for (const char *codec : {"h263", "mpeg4"}) {
        const std::string out = pre + "." + codec, yuv = pre + ".yuv";
        ASSERT_EQ(0, run(std::string(VIDCODEC_ENC_TOOL) + " " + codec + " " + in + " " + out + " --qp 6")) << codec;
        const std::string ff = std::string("ffmpeg -nostdin -loglevel error -y -f ") +
                               (codec[0] == 'h' ? "h263" : "m4v") + " -i " + out +
                               " -vsync passthrough -f rawvideo -pix_fmt yuv420p " + yuv;
        ASSERT_EQ(0, run(ff)) << codec;
        EXPECT_EQ(176 * 144 * 3 / 2 * 5, file_size(yuv)) << codec;
        unlink(out.c_str());
        unlink(yuv.c_str());
    }
    // 99x75 is not whole macroblocks: MPEG-4 pads it, H.263 refuses.
    const std::string odd = fixture("y4m/odd.y4m"), out = pre + "_odd";
    EXPECT_EQ(0, run(std::string(VIDCODEC_ENC_TOOL) + " mpeg4 " + odd + " " + out));
    const std::string err = pre + ".err";
    EXPECT_EQ(1, run(std::string(VIDCODEC_ENC_TOOL) + " h263 " + odd + " " + out + " 2>" + err));
    FILE *f = fopen(err.c_str(), "r");
    ASSERT_NE(nullptr, f);
    int lines = 0, ch;
    while ((ch = fgetc(f)) != EOF)
        lines += ch == '\n';
    fclose(f);
    EXPECT_EQ(1, lines);
    unlink(out.c_str());
    unlink(err.c_str());
}

}  // namespace
