// The picture writers against ffmpeg: raw yuv420p clips (made by the
// vidcodec_yuv fixture) laid out the way a decoder hands pictures back
// (bordered planes, strides wider than the picture, chroma width W/2)
// must give ffmpeg's framemd5 text line for line and the raw bytes back.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "md5.h"
#include "pic_writer.h"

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

struct Clip {
    std::string name;
    int w, h;
    pic_stream_info info;
};

std::vector<Clip> clips()
{
    std::vector<Clip> out;
    std::ifstream f(fixture("clips.txt"));
    Clip c;
    while (f >> c.name >> c.w >> c.h >> c.info.tb_num >> c.info.tb_den >> c.info.sar_num >> c.info.sar_den)
        out.push_back(c);
    return out;
}

// One frame of a yuv420p file copied into bordered, macroblock-aligned
// planes and described as a decoder describes its output.
struct DecodedPicture {
    std::vector<uint8_t> y, cb, cr;
    simgp_img img{};
    DecodedPicture(const uint8_t *frame, int w, int h)
    {
        const int aw = (w + 15) & ~15, ah = (h + 15) & ~15;
        const int sy = aw + 64, sc = aw / 2 + 32, cw = (w + 1) / 2, ch = (h + 1) / 2;
        y.assign((size_t)sy * (ah + 64), 0xEE);
        cb.assign((size_t)sc * (ah / 2 + 32), 0xEE);
        cr = cb;
        uint8_t *oy = &y[32 * sy + 32], *ocb = &cb[16 * sc + 16], *ocr = &cr[16 * sc + 16];
        for (int r = 0; r < h; r++)
            memcpy(oy + r * sy, frame + r * w, w);
        const uint8_t *fc = frame + w * h;
        for (int r = 0; r < ch; r++) {
            memcpy(ocb + r * sc, fc + r * cw, cw);
            memcpy(ocr + r * sc, fc + cw * ch + r * cw, cw);
        }
        img.width[0] = w, img.width[1] = img.width[2] = w / 2;
        img.height[0] = h, img.height[1] = img.height[2] = h / 2;
        img.stride[0] = sy, img.stride[1] = img.stride[2] = sc;
        img.plane[0] = oy, img.plane[1] = ocb, img.plane[2] = ocr;
        img.fmt = SIMGP_FMT_YUV420;
    }
};

std::string temp_path(const char *ext)
{
    char tmpl[] = "/tmp/vidcodec_pw_XXXXXX";
    const int fd = mkstemp(tmpl);
    close(fd);
    unlink(tmpl);
    return std::string(tmpl) + ext;
}

TEST(PicWriter, Md5OfKnownStrings)
{
    const struct {
        const char *in, *md5;
    } cases[] = {{"", "d41d8cd98f00b204e9800998ecf8427e"},
                 {"abc", "900150983cd24fb0d6963f7d28e17f72"},
                 {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
                  "57edf4a22be3c955ac49da2e2107b67a"}};
    for (auto &c : cases) {
        Md5 m;
        m.update((const uint8_t *)c.in, strlen(c.in));
        EXPECT_EQ(c.md5, m.hex()) << c.in;
    }
}

// The writers as opened, and behind a writing thread (which holds one
// picture, or three).
const int kBehind[] = {0, 1, 3};

PicWriter *open_as(const std::string &path, const pic_stream_info &info, int behind)
{
    PicWriter *w = pic_writer_open(path, info);
    return w && behind ? pic_writer_behind(w, behind) : w;
}

TEST(PicWriter, MatchesFfmpegFramemd5AndRawVideo)
{
    const auto list = clips();
    ASSERT_FALSE(list.empty());
    for (const int behind : kBehind)
    for (const auto &c : list) {
        SCOPED_TRACE(c.name + " behind " + std::to_string(behind));
        const std::string raw = slurp(fixture(c.name + ".yuv"));
        const size_t frame = (size_t)c.w * c.h + 2 * (size_t)((c.w + 1) / 2) * ((c.h + 1) / 2);
        ASSERT_EQ(0u, raw.size() % frame);
        const std::string md5_path = temp_path(".framemd5"), yuv_path = temp_path(".yuv");
        PicWriter *md5 = open_as(md5_path, c.info, behind), *yuv = open_as(yuv_path, c.info, behind);
        ASSERT_TRUE(md5 && yuv);
        for (size_t off = 0; off < raw.size(); off += frame) {
            DecodedPicture pic((const uint8_t *)raw.data() + off, c.w, c.h);
            ASSERT_TRUE(md5->write(pic.img));
            ASSERT_TRUE(yuv->write(pic.img));
        }
        EXPECT_TRUE(md5->finish());
        EXPECT_TRUE(yuv->finish());
        delete md5;
        delete yuv;
        EXPECT_EQ(slurp(fixture(c.name + ".framemd5")), slurp(md5_path));
        EXPECT_TRUE(slurp(yuv_path) == raw);
        unlink(md5_path.c_str());
        unlink(yuv_path.c_str());
    }
}

// A size change goes on: each picture at its own size, the header with
// the first one's; other outputs are refused.
TEST(PicWriter, WritesPastASizeChange)
{
    pic_stream_info info;
    EXPECT_EQ(nullptr, pic_writer_open("/tmp/x.png", info));
    for (const int behind : kBehind) {
    SCOPED_TRACE(behind);
    const std::string md5_path = temp_path(".framemd5"), yuv_path = temp_path(".yuv");
    PicWriter *w = open_as(md5_path, info, behind), *y = open_as(yuv_path, info, behind);
    ASSERT_TRUE(w && y);
    std::vector<uint8_t> a(32 * 32 * 3 / 2, 1), b(16 * 16 * 3 / 2, 2);
    DecodedPicture pa(a.data(), 32, 32);
    for (PicWriter *p : {w, y}) {
        // The picture is the caller's again once write returns.
        DecodedPicture pc(b.data(), 16, 16);
        EXPECT_TRUE(p->write(pa.img));
        EXPECT_TRUE(p->write(pc.img));
        memset(pc.y.data(), 9, pc.y.size());
        EXPECT_TRUE(p->write(pa.img));
        EXPECT_TRUE(p->finish());
        delete p;
    }
    const std::string text = slurp(md5_path);
    EXPECT_NE(std::string::npos, text.find("#dimensions 0: 32x32\n"));
    EXPECT_NE(std::string::npos, text.find("0,          1,          1,        1,      384, "));
    EXPECT_NE(std::string::npos, text.find("0,          2,          2,        1,     1536, "));
    EXPECT_TRUE(std::string((const char *)a.data(), a.size()) + std::string((const char *)b.data(), b.size()) +
                    std::string((const char *)a.data(), a.size()) ==
                slurp(yuv_path));
    unlink(md5_path.c_str());
    unlink(yuv_path.c_str());
    }
}

// A writer that fails from its n-th picture on, and says what it got.
class Failing : public PicWriter {
public:
    Failing(int fail_at, std::vector<std::string> *got) : fail_at_(fail_at), got_(got) {}
    void set_info(const pic_stream_info &) override {}
    void set_sar(int, int) override {}
    bool write(const simgp_img &pic) override
    {
        got_->push_back(pic_yuv420p(pic));
        return (int)got_->size() < fail_at_;
    }
    bool finish() override { return true; }

private:
    int fail_at_;
    std::vector<std::string> *got_;
};

// A write error behind the thread comes back from a later write or from
// finish, and nothing after it is written.
TEST(PicWriter, BehindReportsAWriteError)
{
    std::vector<uint8_t> a(32 * 32 * 3 / 2, 7);
    DecodedPicture pa(a.data(), 32, 32);
    for (const int fail_at : {1, 2, 5}) {
        SCOPED_TRACE(fail_at);
        std::vector<std::string> got;
        PicWriter *w = pic_writer_behind(new Failing(fail_at, &got), 1);
        int accepted = 0;
        for (int i = 0; i < 8; i++)
            accepted += w->write(pa.img);
        EXPECT_FALSE(w->finish());
        delete w;
        EXPECT_EQ((size_t)fail_at, got.size());
        EXPECT_LE(accepted, fail_at + 2);  // the one failing and at most the depth after it
        for (const auto &g : got)
            EXPECT_TRUE(g == std::string((const char *)a.data(), a.size()));
    }
}

#ifdef VIDCODEC_DEC_TOOL
// Runs the tool; returns its exit status and its stderr.
int run_tool(const std::vector<std::string> &args, std::string *err)
{
    const std::string err_path = temp_path(".err");
    std::string cmd = VIDCODEC_DEC_TOOL;
    for (const auto &a : args)
        cmd += " '" + a + "'";
    cmd += " 2>" + err_path;
    const int st = system(cmd.c_str());
    *err = slurp(err_path);
    unlink(err_path.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

TEST(VidcodecDec, RefusesWithOneLine)
{
    std::string err;
    const std::string out = temp_path(".framemd5");
    for (const char *codec : {"h263", "mpeg4", "vp8", "h264"}) {
        const int st = run_tool({codec, fixture("qcif.yuv"), out}, &err);
        EXPECT_NE(0, st) << codec;
        EXPECT_EQ(1, std::count(err.begin(), err.end(), '\n')) << err;
    }
    EXPECT_EQ(2, run_tool({"h263", fixture("qcif.yuv"), "/tmp/out.txt"}, &err));
    EXPECT_EQ(2, run_tool({"theora", fixture("qcif.yuv"), out}, &err));
    EXPECT_EQ(1, run_tool({"h263", "/nonexistent/in.263", out}, &err));
    EXPECT_EQ(2, run_tool({"h264", fixture("qcif.yuv"), out, "--threads", "0"}, &err));
    unlink(out.c_str());
}
#endif

}  // namespace
