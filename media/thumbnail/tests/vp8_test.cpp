// The VP8 thumbnail decoder against vpxdec and ffmpeg on vpxenc key
// frames, and its answers to damaged or refused input.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <mediathumb/sthmbc.h>
#include <mediathumb/svp8td.h>

#include "fixture_util.h"
#include "md5.h"

namespace {

// FIXTURE_DIR overrides the fixture root. Without it the path is relative, so the tests then
// depend on the directory they are started from.
std::string dir()
{
    const char *d = std::getenv("FIXTURE_DIR");
    return std::string(d ? d : "fixtures") + "/thumbdec_vp8/";
}

// A path that can't be opened gives an empty vector, not an error, so callers see a missing
// fixture as zero bytes.
std::vector<uint8_t> slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// The digest files hold their MD5 on the first line. A missing file reads as an empty string.
std::string line_of(const std::string &path)
{
    std::ifstream f(path);
    std::string s;
    std::getline(f, s);
    return s;
}

struct Stream {
    std::string name;
    int w, h;
};

// Each line of list.txt is a name, a width and a height parted by white space. Reading stops at
// the first entry that doesn't parse, so a missing list gives an empty vector, which the caller's
// minimum count turns into a test failure.
std::vector<Stream> streams()
{
    std::vector<Stream> v;
    std::ifstream f(dir() + "list.txt");
    Stream s;
    while (f >> s.name >> s.w >> s.h) v.push_back(s);
    return v;
}

// The frame records of an IVF file (its 32-byte header dropped).
std::vector<uint8_t> records(const std::string &name)
{
    auto d = slurp(dir() + name + ".ivf");
    return d.size() > 32 ? std::vector<uint8_t>(d.begin() + 32, d.end()) : std::vector<uint8_t>();
}

// The first record's frame bytes.
std::vector<uint8_t> first_frame(const std::string &name)
{
    auto r = records(name);
    if (r.size() < 12) return {};
    // The record starts with a 4-byte little-endian length, followed by 8 bytes of timestamp,
    // hence the frame at offset 12. The top byte is widened before its shift because uint8_t
    // promotes to a signed int, and a value of 0x80 or more would reach the sign bit.
    const uint32_t n = r[0] | r[1] << 8 | r[2] << 16 | uint32_t(r[3]) << 24;
    return std::vector<uint8_t>(r.begin() + 12, r.begin() + 12 + n);
}

// Inverse of first_frame: wraps bare frame bytes in a 12-byte record header with the length in
// bytes 0 to 3 and a zero timestamp. A frame of 300 bytes (0x12C) starts 2C 01 00 00. Records can
// be joined end to end to form a longer input.
std::vector<uint8_t> record(const std::vector<uint8_t> &frame)
{
    std::vector<uint8_t> r(12, 0);
    const uint32_t n = uint32_t(frame.size());
    for (int i = 0; i < 4; ++i) r[i] = uint8_t(n >> (8 * i));
    r.insert(r.end(), frame.begin(), frame.end());
    return r;
}

// Works on its own copy, so the caller's frame is unchanged. Bit 4 of the first byte is VP8's
// show_frame flag; with it cleared the frame still decodes but isn't meant for display. The frame
// must not be empty.
std::vector<uint8_t> hidden(std::vector<uint8_t> frame)
{
    frame[0] &= ~0x10;
    return frame;
}

// A tightly packed W x H yuv420p picture.
struct Pic {
    int w, h, cw, ch;
    std::vector<uint8_t> px;
    simgp_img img;
    // Chroma sides round up, so 33 luma columns get 17 chroma columns. A 176 x 144 picture takes
    // 25344 + 2 * 88 * 72 = 38016 bytes. The initialisers rely on the members' declaration order,
    // since px is sized from w, h, cw and ch.
    Pic(int w_, int h_) : w(w_), h(h_), cw((w_ + 1) / 2), ch((h_ + 1) / 2), px(size_t(w * h + 2 * cw * ch), 0)
    {
        std::memset(&img, 0, sizeof img);
        img.fmt = SIMGP_FMT_YUV420;
        for (int p = 0; p < 3; ++p) {
            img.width[p] = img.stride[p] = p ? cw : w;
            img.height[p] = img.buf_height[p] = p ? ch : h;
        }
        // The planes point into px, so img is valid only while this Pic lives and px keeps its
        // storage. A copied Pic would still point at the buffer of the one it was copied from.
        img.plane[0] = px.data();
        img.plane[1] = px.data() + w * h;
        img.plane[2] = img.plane[1] + cw * ch;
    }
    std::string md5() const { return md5_hex(px.data(), px.size()); }
    std::string luma_md5() const { return md5_hex(px.data(), size_t(w) * h); }
};

// One decode through the front, as the engine runs it.
int32_t front_decode(const std::vector<uint8_t> &in, Pic &pic, sthmbc_info *info)
{
    int32_t err = 0;
    // The same 119 goes into the bit buffer's mt field below, and the 2 is repeated in the
    // options, so the handle and the call agree.
    sthmbcd_ctx *f = sthmbcd_create(119, 2, &err);
    if (!f) return err;
    sthmb_bitb b{};
    // The bit buffer takes a mutable pointer while the tests hold their input as const, hence the
    // cast. The bytes stay owned by the caller's vector and must outlive the call.
    b.addr = const_cast<uint8_t *>(in.data());
    b.data_size = int64_t(in.size());
    b.buf_size = int32_t(in.size());
    b.mt = 119;
    sthmbc_opt opt = {pic.w, pic.h, 2, 0};
    // Cleared first, so a field the decoder doesn't write reads as 0 and not as stack contents.
    std::memset(info, 0, sizeof *info);
    const int32_t rc = sthmbcd_decode(f, &b, &opt, &pic.img, info);
    sthmbcd_delete(f);
    return rc;
}

// The decoder itself.
int32_t direct_decode(const std::vector<uint8_t> &in, Pic &pic, bool with_out = true)
{
    int32_t err = 0;
    void *h = svp8td_create(2, &err);
    if (!h) return err;
    sthmb_bitb b{};
    b.addr = const_cast<uint8_t *>(in.data());
    b.data_size = int64_t(in.size());
    sthmbc_opt opt = {pic.w, pic.h, 2, 0};
    sthmbc_info info{};
    const int32_t rc = svp8td_decode(h, &b, &opt, with_out ? &pic.img : nullptr, &info);
    svp8td_delete(h);
    return rc;
}

TEST(Vp8Thumb, EqualsVpxdecAndFfmpeg)
{
    const auto list = streams();
    // An empty list would let the loop below pass without decoding anything, so a minimum number
    // of streams is required first.
    ASSERT_GE(list.size(), 20u) << "fixture missing: " << dir();
    for (const auto &s : list) {
        SCOPED_TRACE(s.name);
        Pic pic(s.w, s.h);
        sthmbc_info info;
        // The input holds the whole stream's records, not just the first one. The decode must
        // succeed before the digests mean anything, hence ASSERT.
        ASSERT_EQ(front_decode(records(s.name), pic, &info), 0);
        // the picture's own size, not its macroblocks'
        EXPECT_EQ(info.decoded_width, s.w);
        EXPECT_EQ(info.decoded_height, s.h);
        EXPECT_EQ(info.picture, 1);
        EXPECT_EQ(pic.luma_md5(), line_of(dir() + s.name + ".y.md5"));
        // Odd sizes: the chroma planes handed to the fit step are half the
        // size rounded down, so only the luma plane is exact.
        if (s.w % 2 == 0 && s.h % 2 == 0) {
            EXPECT_EQ(pic.md5(), line_of(dir() + s.name + ".md5"));
            EXPECT_EQ(pic.md5(), line_of(dir() + s.name + ".ff.md5"));
        }
    }
}

TEST(Vp8Thumb, HiddenKeyFrameThenShown)
{
    // the first is decoded without output, the second is the picture
    std::vector<uint8_t> in = record(hidden(first_frame("parts0")));
    // The two frames come from different streams, so the digest below can match only if the second
    // frame was the one written out.
    const auto second = record(first_frame("sharp3"));
    in.insert(in.end(), second.begin(), second.end());
    Pic pic(176, 144);
    sthmbc_info info;
    ASSERT_EQ(front_decode(in, pic, &info), 0);
    EXPECT_EQ(pic.md5(), line_of(dir() + "sharp3.md5"));
    // alone it ends the input before a picture
    EXPECT_EQ(direct_decode(record(hidden(first_frame("parts0"))), pic), STHMBC_ERR_ENDED);
}

TEST(Vp8Thumb, LaterKeyFrameOfAnotherSize)
{
    // smaller then larger, and larger then smaller: the memory is set up
    // again for the second key frame
    const struct {
        // The picture is sized for the second stream, as the hidden first frame gives no output.
        // In the first case the second frame is the larger, in the other two the smaller.
        const char *first, *second;
        int w, h;
    } cases[] = {{"s16", "s200x120", 200, 120}, {"hd", "parts1", 176, 144}, {"odd33", "rtcbr", 320, 240}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.second);
        std::vector<uint8_t> in = record(hidden(first_frame(c.first)));
        const auto second = record(first_frame(c.second));
        in.insert(in.end(), second.begin(), second.end());
        Pic pic(c.w, c.h);
        sthmbc_info info;
        ASSERT_EQ(front_decode(in, pic, &info), 0);
        EXPECT_EQ(pic.md5(), line_of(dir() + c.second + ".md5"));
        EXPECT_EQ(info.decoded_width, c.w);
    }
}

TEST(Vp8Thumb, RefusedInput)
{
    const auto key = first_frame("parts3");
    ASSERT_GT(key.size(), 40u);
    // A VP8 frame starts with a 3-byte little-endian tag: five flag bits, then the 19-bit size of
    // the first partition. Bytes 10 02 00 make 0x210, and 0x210 >> 5 is 16. The partition itself
    // begins after the 10-byte key frame header.
    const uint32_t first_size = (key[0] | key[1] << 8 | key[2] << 16) >> 5;
    // Each edit works on a fresh copy of the valid frame and wraps it afterwards, so the record
    // length stays right and the frame's own damage is what gets refused.
    auto edit = [&](auto fn) {
        auto f = key;
        fn(f);
        return record(f);
    };
    // The opposite of edit: the frame stays intact and only the record's length field lies, which
    // is reported as a format error and not as bad data.
    auto with_len = [&](uint32_t len) {
        auto r = record(key);
        for (int i = 0; i < 4; ++i) r[i] = uint8_t(len >> (8 * i));
        return r;
    };
    // Offsets follow the key frame header: bit 0 of byte 0 marks an inter frame, bytes 3 to 5 are
    // the start code, 6 to 9 the 14-bit width and height. 0x3FFF is 16383 pixels, or 1024
    // macroblocks a side, so 1048576 in total. Fewer than 12 bytes can't hold a record header and
    // count as ended input.
    const struct {
        const char *what;
        std::vector<uint8_t> in;
        int32_t code;
    } cases[] = {
        {"inter frame first", edit([](auto &f) { f[0] |= 1; }), STHMBC_ERR_DATA},
        {"no start code", edit([](auto &f) { f[4] = 0x02; }), STHMBC_ERR_DATA},
        {"size 0 x 0", edit([](auto &f) { f[6] = f[7] = f[8] = f[9] = 0; }), STHMBC_ERR_DATA},
        {"beyond 65536 macroblocks", edit([](auto &f) { f[6] = f[8] = 0xFF; f[7] = f[9] = 0x3F; }), STHMBC_ERR_DATA},
        {"first partition past the frame", edit([&](auto &f) {
             const uint32_t t = (f[0] & 0x1F) | uint32_t(f.size()) << 5;
             f[0] = uint8_t(t);
             f[1] = uint8_t(t >> 8);
             f[2] = uint8_t(t >> 16);
         }),
         STHMBC_ERR_DATA},
        {"token partition size past the frame", edit([&](auto &f) {
             // The 3-byte little-endian sizes of the token partitions follow the first partition
             // directly, so the first of them sits at 10 + first_size. FF FF 7F claims 8388607
             // bytes. This needs a stream with more than one token partition, since a single one
             // has no size stored.
             f[10 + first_size] = f[11 + first_size] = 0xFF;
             f[12 + first_size] = 0x7F;
         }),
         STHMBC_ERR_DATA},
        {"9-byte frame", record(std::vector<uint8_t>(key.begin(), key.begin() + 9)), STHMBC_ERR_DATA},
        {"record size 0", with_len(0), STHMBC_ERR_FORMAT},
        {"record size with the top bit", with_len(0x80000000u), STHMBC_ERR_FORMAT},
        {"record past the input", with_len(uint32_t(key.size() + 1)), STHMBC_ERR_FORMAT},
        {"4 bytes", std::vector<uint8_t>(4, 1), STHMBC_ERR_ENDED},
        {"header only", [&] { auto r = record(key); r.resize(11); return r; }(), STHMBC_ERR_ENDED},
    };
    for (const auto &c : cases) {
        Pic pic(64, 48);
        EXPECT_EQ(direct_decode(c.in, pic), c.code) << c.what;
    }
    Pic pic(176, 144);
    EXPECT_EQ(direct_decode(record(key), pic, false), STHMBC_ERR_DATA) << "out NULL";
}

TEST(Vp8Thumb, HandleAndArguments)
{
    // Starts nonzero so that the later check for 0 proves a successful create writes it.
    int32_t err = 1;
    for (int32_t opt : {0, 1, 3, -1}) {
        EXPECT_EQ(svp8td_create(opt, &err), nullptr);
        EXPECT_EQ(err, STHMBC_ERR_ARG);
    }
    EXPECT_EQ(svp8td_create(1, nullptr), nullptr);
    void *h = svp8td_create(2, &err);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(err, 0);
    auto in = records("parts0");
    sthmb_bitb b{};
    b.addr = in.data();
    b.data_size = int64_t(in.size());
    sthmbc_opt opt = {176, 144, 2, 0};
    Pic pic(176, 144);
    EXPECT_EQ(svp8td_decode(nullptr, &b, &opt, &pic.img, nullptr), STHMBC_ERR_ARG);
    // Memory that was never a handle: decode must turn it down with an argument error, and the
    // delete further down must leave it alone, as it lives on the stack.
    uint32_t foreign[64] = {0x50385444u};
    EXPECT_EQ(svp8td_decode(foreign, &b, &opt, &pic.img, nullptr), STHMBC_ERR_ARG);
    EXPECT_EQ(svp8td_decode(h, nullptr, &opt, &pic.img, nullptr), STHMBC_ERR_ARG);
    EXPECT_EQ(svp8td_decode(h, &b, nullptr, &pic.img, nullptr), STHMBC_ERR_ARG);
    sthmb_bitb empty = b;
    empty.data_size = 0;
    EXPECT_EQ(svp8td_decode(h, &empty, &opt, &pic.img, nullptr), STHMBC_ERR_ARG);
    // The same handle has just refused several calls, so this also shows that a refused call
    // doesn't spoil it for the next one.
    EXPECT_EQ(svp8td_decode(h, &b, &opt, &pic.img, nullptr), 0) << "info may be NULL";
    EXPECT_EQ(pic.md5(), line_of(dir() + "parts0.md5"));
    svp8td_delete(foreign);
    svp8td_delete(nullptr);
    svp8td_delete(h);
    // the front refuses another framing for VP8
    EXPECT_EQ(sthmbcd_create(119, 3, &err), nullptr);
    EXPECT_EQ(err, STHMBC_ERR_ARG);
}

// The engine's road: a key frame of a VP8 WebM through the Matroska
// adapter, the decoder front and the fit step.
TEST(Vp8Thumb, WebmThumbnailThroughTheEngine)
{
    const std::string path = dir() + "vp8.webm";
    sthmb_info info;
    int32_t err = 0;
    sthmb_ctx *c = sthmb_open(path.c_str(), &info, &err);
    ASSERT_NE(c, nullptr) << err;
    YuvPic pic(320, 240);
    sthmb_req req{};
    req.time = 13000000; // 1.3 s: the key frame before, 1.2 s
    int64_t found = -1;
    ASSERT_EQ(sthmb_extract(c, &req, &pic.img, &found), 0);
    sthmb_close(c);
    // Times are in units of 100 ns, so dividing by 1e7 gives seconds. The reference is taken at
    // the time the engine reports, not the one asked for, so both sides show the same key frame.
    const auto ref = ffmpeg_key_frame(path, double(found) / 1e7, pic.data.size());
    ASSERT_EQ(ref.size(), pic.data.size());
    // Compared as one boolean so that a mismatch doesn't print both pixel buffers.
    EXPECT_TRUE(ref == pic.data) << "found " << found;
}

// Truncations and bit flips of real frames: no crash, and a clean code.
TEST(Vp8Thumb, DamagedFramesDecodeOrRefuse)
{
    const auto key = first_frame("rtcbr");
    ASSERT_FALSE(key.empty());
    // A fixed seed and unsigned arithmetic that wraps at 32 bits give the same damage on each run,
    // so a failing round can be repeated.
    uint32_t seed = 12345;
    for (int k = 0; k < 200; ++k) {
        auto f = key;
        seed = seed * 1103515245u + 12345u;
        if (k & 1) f.resize(10 + seed % (f.size() - 10));
        for (int j = 0; j < 4; ++j) {
            seed = seed * 1103515245u + 12345u;
            // Positions start at 10, past the frame tag, start code and picture size. The frame
            // therefore still claims to be a 320 x 240 key frame, and the damage lands in the
            // partitions.
            const size_t pos = 10 + seed % (f.size() - 10);
            // The top three bits of the seed give 0 to 7, which picks one bit of the byte to flip.
            f[pos] ^= uint8_t(1 << (seed >> 29));
        }
        Pic pic(320, 240);
        const int32_t rc = direct_decode(record(f), pic);
        // Damaged entropy-coded data often still decodes to some picture, so success is as
        // acceptable as a data error. Other codes are not.
        EXPECT_TRUE(rc == 0 || rc == STHMBC_ERR_DATA) << rc;
    }
}

} // namespace
