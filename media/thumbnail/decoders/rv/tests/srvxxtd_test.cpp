// RealVideo thumbnail decoder: first pictures against ffmpeg's decode of
// its own rv10/rv20 files, the version table, the result codes and the
// refusals of bad frames.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decoder_table.h"
#include "rv_file.h"
#include "srvxxtd_int.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string fx(const std::string &name)
{
    const char *dir = std::getenv("FIXTURE_DIR");
    return std::string(dir ? dir : "fixtures") + "/thumbdec_rv/" + name;
}

Bytes load(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

struct Image {
    Image(int w_, int h_) : w(w_), h(h_), pix(size_t(w_) * h_ * 3 / 2 + 64, 0)
    {
        img = simgp_img{};
        img.fmt = SIMGP_FMT_YUV420;
        for (int p = 0; p < 3; ++p) {
            img.width[p] = p ? w / 2 : w;
            img.height[p] = p ? h / 2 : h;
            img.stride[p] = img.width[p];
            img.buf_height[p] = img.height[p];
        }
        img.plane[0] = pix.data();
        img.plane[1] = pix.data() + size_t(w) * h;
        img.plane[2] = img.plane[1] + size_t(w / 2) * (h / 2);
    }
    int w, h;
    Bytes pix;
    simgp_img img;
};

int32_t decode(void *dec, const Bytes &b, Image *out, sthmbc_info *info = nullptr)
{
    sthmb_bitb in{};
    in.addr = const_cast<uint8_t *>(b.data());
    in.data_size = int64_t(b.size());
    sthmbc_opt opt{};
    return srvxxtd_decode(dec, &in, &opt, out ? &out->img : nullptr, info);
}

void put32(Bytes &b, size_t at, uint32_t v)
{
    for (int k = 0; k < 4; ++k) b[at + k] = uint8_t(v >> (24 - 8 * k));
}

Bytes cat(const Bytes &a, const Bytes &b)
{
    Bytes r = a;
    r.insert(r.end(), b.begin(), b.end());
    return r;
}

struct Stream {
    Bytes cfg;
    std::vector<Bytes> frames;
    int w = 0, h = 0;
    Bytes ref;
};

Stream stream(const std::string &name)
{
    Stream s;
    rvfile::units(load(fx(name + ".rm")), &s.cfg, &s.frames);
    std::ifstream f(fx(name + ".size"));
    f >> s.w >> s.h;
    s.ref = load(fx(name + ".yuv"));
    return s;
}

// A configuration unit with the given sub-type, size, SPO and version.
Bytes config(const char *sub, int w, int h, uint32_t spo, uint32_t version)
{
    Bytes b(34, 0);
    put32(b, 0, 34);
    std::memcpy(&b[4], "VIDO", 4);
    std::memcpy(&b[8], sub, 4);
    b[12] = uint8_t(w >> 8);
    b[13] = uint8_t(w);
    b[14] = uint8_t(h >> 8);
    b[15] = uint8_t(h);
    put32(b, 26, spo);
    put32(b, 30, version);
    return b;
}

struct Dec {
    Dec()
    {
        int32_t err = 1;
        h = static_cast<srvxxtd_ctx *>(srvxxtd_create(2, &err));
        EXPECT_EQ(err, 0);
    }
    ~Dec() { srvxxtd_delete(h); }
    srvxxtd_ctx *h;
};

TEST(SrvxxtdPeer, FirstPictureMatchesFfmpeg)
{
    const char *names[] = {"rv10_q1", "rv10_q6", "rv10_q31", "rv10_wide", "rv20_q1", "rv20_q6", "rv20_q31"};
    for (const char *name : names) {
        SCOPED_TRACE(name);
        Stream s = stream(name);
        ASSERT_FALSE(s.frames.empty());
        ASSERT_GT(s.w, 0);
        Dec d;
        Image img(s.w, s.h);
        sthmbc_info info{};
        ASSERT_EQ(decode(d.h, cat(s.cfg, s.frames[0]), &img, &info), 0);
        EXPECT_EQ(info.decoded_width, s.w); // the picture's size, not its macroblocks'
        EXPECT_EQ(info.decoded_height, s.h);
        const int cw = (s.w + 1) / 2, ch = (s.h + 1) / 2;
        ASSERT_EQ(s.ref.size(), size_t(s.w) * s.h + 2 * size_t(cw) * ch);
        const size_t roff[3] = {0, size_t(s.w) * s.h, size_t(s.w) * s.h + size_t(cw) * ch};
        for (int p = 0; p < 3; ++p) {
            const int pw = p ? s.w / 2 : s.w, ph = p ? s.h / 2 : s.h, rs = p ? cw : s.w;
            double se = 0;
            int mx = 0;
            for (int y = 0; y < ph; ++y)
                for (int x = 0; x < pw; ++x) {
                    const int a = img.img.plane[p][y * img.img.stride[p] + x];
                    const int b = s.ref[roff[p] + size_t(y) * rs + x];
                    se += double(a - b) * (a - b);
                    mx = std::max(mx, std::abs(a - b));
                }
            const double psnr = se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * pw * ph / se);
            EXPECT_GE(psnr, 48.0) << "plane " << p;
            EXPECT_LE(mx, 4) << "plane " << p;
        }
    }
}

TEST(SrvxxtdPeer, DecoderTableRowsAndSpoFlags)
{
    for (int32_t mt : {113, 114, 115, 116}) {
        const sthmbc_dec_row *row = sthmbc_find_decoder(mt);
        ASSERT_NE(row, nullptr) << mt;
        EXPECT_EQ(row->option, 2);
        EXPECT_EQ(row->create, srvxxtd_create);
    }
    // Features follow SPO: the unpatched rv20 file (flags 8) decodes
    // without Annex J and T and so differs from ffmpeg's picture.
    Stream s = stream("rv20_q6");
    ASSERT_FALSE(s.frames.empty());
    Bytes cfg = s.cfg;
    put32(cfg, 26, 8);
    Dec d;
    Image a(s.w, s.h), b(s.w, s.h);
    ASSERT_EQ(decode(d.h, cat(cfg, s.frames[0]), &a), 0);
    EXPECT_EQ(d.h->pic.flags & (S263_F_DF | S263_F_MQ), 0u);
    Dec e;
    ASSERT_EQ(decode(e.h, cat(s.cfg, s.frames[0]), &b), 0);
    EXPECT_EQ(e.h->pic.flags & (S263_F_DF | S263_F_MQ | S263_F_AIC), uint32_t(S263_F_DF | S263_F_MQ | S263_F_AIC));
    EXPECT_NE(a.pix, b.pix);
}

TEST(Srvxxtd, VersionTable)
{
    struct Case {
        const char *sub;
        uint32_t version;
        int accepted, kind, rv9, variant;
    } cases[] = {
        {"RV40", 0x30200000u, 1, 3, 0, 0}, // V 0x0203: RealVideo 3.0 tools
        {"RV30", 0x40000000u, 1, 3, 1, 0}, // V 4: RealVideo 4.0 tools
        {"RV20", 0x20300000u, 0, 0, 0, 0}, // V 0x0302
        {"RV20", 0x20103001u, 1, 2, 0, 10},
        {"RVTR", 0x20200000u, 1, 2, 0, 30},
        {"RV20", 0x40400000u, 1, 2, 0, 20},
        {"RV10", 0x10000000u, 1, 1, 0, 0},
        {"XXXX", 0x10000000u, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.sub) + " " + std::to_string(c.version));
        Dec d;
        srvxxtd_status st{};
        const Bytes cfg = config(c.sub, 64, 48, 8, c.version);
        ASSERT_EQ(srvxxtd_bs(d.h, cfg.data(), int32_t(cfg.size()), nullptr, &st), 0);
        EXPECT_EQ(d.h->accepted, c.accepted);
        EXPECT_EQ(st.consumed, c.accepted ? 34 : -1);
        if (!c.accepted) continue;
        EXPECT_EQ(d.h->kind, c.kind);
        EXPECT_EQ(d.h->rv9_tools, c.rv9);
        if (c.kind == 2) {
            EXPECT_EQ(d.h->variant, c.variant);
        }
    }
}

TEST(Srvxxtd, ResultCodes)
{
    for (int32_t opt : {0, 1, 3, -1}) {
        int32_t err = 0;
        EXPECT_EQ(srvxxtd_create(opt, &err), nullptr);
        EXPECT_EQ(err, STHMBC_ERR_ARG);
    }
    Stream s = stream("rv10_q6");
    ASSERT_FALSE(s.frames.empty());
    Image img(s.w, s.h);
    {
        Dec d; // configuration only
        EXPECT_EQ(decode(d.h, s.cfg, &img), STHMBC_ERR_ENDED);
    }
    for (uint32_t len : {0u, 0x80000000u}) {
        Dec d;
        Bytes f = s.frames[0];
        put32(f, 0, len);
        EXPECT_EQ(decode(d.h, cat(s.cfg, f), &img), STHMBC_ERR_FORMAT) << len;
    }
    {
        Dec d; // a unit claiming more than the input holds
        Bytes f = s.frames[0];
        put32(f, 0, uint32_t(f.size() + 100));
        EXPECT_EQ(decode(d.h, cat(s.cfg, f), &img), STHMBC_ERR_ENDED);
    }
    {
        Dec d; // no output image
        EXPECT_EQ(decode(d.h, cat(s.cfg, s.frames[0]), nullptr), STHMBC_ERR_DATA);
    }
    {
        Dec d; // foreign handle, empty input
        int dummy[64] = {};
        EXPECT_EQ(decode(dummy, cat(s.cfg, s.frames[0]), &img), STHMBC_ERR_ARG);
        EXPECT_EQ(decode(d.h, Bytes(), &img), STHMBC_ERR_ARG);
        srvxxtd_delete(dummy);
        srvxxtd_delete(nullptr);
    }
}

// Frames that must not become a picture.
TEST(Srvxxtd, RefusedFrames)
{
    Stream s = stream("rv10_q6");
    Stream t = stream("rv20_q6");
    ASSERT_FALSE(s.frames.empty());
    ASSERT_FALSE(t.frames.empty());
    const Bytes &f = s.frames[0];
    const size_t data = 20 + 8; // one slice
    ASSERT_EQ(f[19], 1);
    auto with = [](Bytes b, size_t at, uint32_t v) {
        put32(b, at, v);
        return b;
    };
    Bytes p_pic = f;
    p_pic[data] |= 0x40; // picture type bit after the marker: predicted
    Bytes p20 = t.frames[0];
    p20[data] = uint8_t((p20[data] & 0x3F) | 0x80); // RealVideo 2.0 type 2
    const Bytes wide = config("RV10", 256 * 16, 64, 8, 0x10000000u);
    const Bytes zero = config("RV10", 0, 64, 8, 0x10000000u);
    const Bytes neg = config("RV10", 65535, 64, 8, 0x10000000u); // -1
    struct Case {
        const char *what;
        Bytes in;
        int32_t rc;
    } cases[] = {
        {"refused configuration", cat(config("RV20", 176, 144, 8, 0x20300000u), f), STHMBC_ERR_DATA},
        {"RealVideo 3.0 without decoder", cat(config("RV30", 176, 144, 0, 0x30200000u), f), STHMBC_ERR_DATA},
        {"no slice", cat(s.cfg, with(f, 16, 0)), STHMBC_ERR_DATA},
        {"slice count past the unit", cat(s.cfg, with(f, 16, 0x20000001u)), STHMBC_ERR_DATA},
        {"slice offset past the data", cat(s.cfg, with(f, 24, uint32_t(f.size()))), STHMBC_ERR_DATA},
        {"predicted picture", cat(s.cfg, p_pic), STHMBC_ERR_DATA},
        {"predicted 2.0 picture", cat(t.cfg, p20), STHMBC_ERR_DATA},
        {"macroblock columns past 8 bits", cat(wide, f), STHMBC_ERR_DATA},
        {"zero width", cat(zero, f), STHMBC_ERR_DATA},
        {"negative width", cat(neg, f), STHMBC_ERR_DATA},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Dec d;
        Image img(s.w, s.h);
        sthmbc_info info{};
        EXPECT_EQ(decode(d.h, c.in, &img, &info), c.rc);
        EXPECT_EQ(info.picture, 0);
        EXPECT_EQ(d.h->m.fb.base[0] == nullptr, c.what[0] != 'p'); // no memory for refused sizes
    }
}

// Bits of b from bit `at` on move one place on, and `bit` goes in at.
Bytes insert_bit(const Bytes &b, size_t first, size_t at, int bit)
{
    std::vector<int> bits;
    for (size_t i = first * 8; i < b.size() * 8; ++i) bits.push_back((b[i / 8] >> (7 - i % 8)) & 1);
    bits.insert(bits.begin() + long(at), bit);
    Bytes r(b.begin(), b.begin() + long(first));
    r.resize(first + (bits.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits.size(); ++i) r[first + i / 8] |= uint8_t(bits[i] << (7 - i % 8));
    return r;
}

TEST(SrvxxtdPeer, SizeIndexSelectsListEntry)
{
    Stream t = stream("rv20_q6");
    ASSERT_FALSE(t.frames.empty());
    ASSERT_EQ(t.w, 172);
    // Configuration size 64x48 with one extra size, 172x100; the slice
    // header codes index 1 after its 8-bit temporal reference.
    Bytes cfg = config("RV20", 64, 48, 0x818 | 1u << 16, 0x20103001u);
    cfg.push_back(43);
    cfg.push_back(25);
    put32(cfg, 0, uint32_t(cfg.size()));
    Bytes f = insert_bit(t.frames[0], 28, 16, 1);
    put32(f, 0, uint32_t(f.size()));
    Dec d;
    Image img(t.w, t.h), ref(t.w, t.h);
    sthmbc_info info{};
    ASSERT_EQ(decode(d.h, cat(cfg, f), &img, &info), 0);
    EXPECT_EQ(info.decoded_width, 172); // the listed size, not its macroblocks'
    EXPECT_EQ(info.decoded_height, 100);
    Dec e;
    ASSERT_EQ(decode(e.h, cat(t.cfg, t.frames[0]), &ref), 0);
    EXPECT_EQ(img.pix, ref.pix);
    // An index with no such entry (the size bytes are missing) refuses
    // the picture before any frame memory.
    Bytes nolist = config("RV20", 64, 48, 0x818 | 1u << 16, 0x20103001u);
    Dec g;
    EXPECT_EQ(decode(g.h, cat(nolist, f), &img), STHMBC_ERR_DATA);
    EXPECT_EQ(g.h->m.fb.base[0], nullptr);
}

TEST(Srvxxtd, BPictureIsSkipped)
{
    Stream t = stream("rv20_q6");
    ASSERT_FALSE(t.frames.empty());
    Bytes b = t.frames[0];
    b[28] |= 0xC0; // RealVideo 2.0 type 3
    Dec d;
    Image img(t.w, t.h);
    sthmbc_info info{};
    // No picture; the loop goes on and the input ends.
    EXPECT_EQ(decode(d.h, cat(t.cfg, b), &img, &info), STHMBC_ERR_ENDED);
    EXPECT_EQ(info.picture, 0);
    EXPECT_EQ(d.h->pic_counter, 1);
    // The intra frame after it is the picture.
    EXPECT_EQ(decode(d.h, t.frames[0], &img, &info), 0);
    EXPECT_EQ(info.picture, 1);
}

// SPO bit 12 gives a RealVideo 2.0 handle two extra arrays of 16 bytes
// per macroblock: allocated with the frame memory, cleared by a B
// picture, freed with the handle; the picture is the same with or
// without them. RealVideo 1.0 never has them.
TEST(Srvxxtd, ExtraMacroblockArraysFollowSpoBit12)
{
    Stream t = stream("rv20_q6");
    ASSERT_FALSE(t.frames.empty());
    Bytes cfg = t.cfg;
    const uint32_t spo = uint32_t(cfg[26]) << 24 | uint32_t(cfg[27]) << 16 | uint32_t(cfg[28]) << 8 | cfg[29];
    ASSERT_EQ(spo & (1u << 12), 0u);
    put32(cfg, 26, spo | 1u << 12);
    Image with(t.w, t.h), without(t.w, t.h);
    Dec d, e;
    ASSERT_EQ(decode(d.h, cat(cfg, t.frames[0]), &with), 0);
    ASSERT_EQ(decode(e.h, cat(t.cfg, t.frames[0]), &without), 0);
    EXPECT_EQ(with.pix, without.pix);
    EXPECT_EQ(e.h->extra_mb[0], nullptr);
    ASSERT_NE(d.h->extra_mb[0], nullptr);
    ASSERT_NE(d.h->extra_mb[1], nullptr);
    const size_t n = size_t(SRV_EXTRA_MB_BYTES) * size_t(d.h->m.mb_count);
    EXPECT_EQ(d.h->m.mb_count, 11 * 7);
    for (uint8_t *a : d.h->extra_mb) std::memset(a, 0xA5, n);
    Bytes b = t.frames[0];
    b[28] |= 0xC0; // type 3
    EXPECT_EQ(decode(d.h, b, &with), STHMBC_ERR_ENDED);
    for (uint8_t *a : d.h->extra_mb)
        for (size_t i = 0; i < n; ++i) ASSERT_EQ(a[i], 0) << i;

    Stream r = stream("rv10_q6");
    ASSERT_FALSE(r.frames.empty());
    Bytes c10 = r.cfg;
    c10[28] |= 0x10;
    Dec g;
    Image img(r.w, r.h);
    ASSERT_EQ(decode(g.h, cat(c10, r.frames[0]), &img), 0);
    EXPECT_EQ(g.h->extra_mb[0], nullptr);
}

TEST(Srvxxtd, CutFrameIsRefusedAndNextDecodes)
{
    Stream s = stream("rv20_q6");
    ASSERT_FALSE(s.frames.empty());
    Bytes f = s.frames[0];
    f.resize(f.size() / 2);
    put32(f, 0, uint32_t(f.size()));
    Dec d;
    Image img(s.w, s.h);
    // The data ends inside a macroblock: a bad code, no picture.
    sthmbc_info info{};
    EXPECT_EQ(decode(d.h, cat(s.cfg, f), &img, &info), STHMBC_ERR_DATA);
    EXPECT_EQ(info.picture, 0);
    // The next frame starts a new picture.
    EXPECT_EQ(decode(d.h, s.frames[0], &img), 0);
}

#ifdef THUMBGEN_TOOL
// A three-slice RealVideo 3.0 (or 4.0) intra stream of 48x32 from thumbgen.
Stream rv30_stream(const char *version = "rv30")
{
    Stream s;
    const std::string path = ::testing::TempDir() + "srvxxtd_" + version + ".rm";
    const std::string cmd = std::string(THUMBGEN_TOOL) + " " + version + " " + path +
                            " --size 48x32 --seed 11 --qp 16 --slices 3";
    if (std::system(cmd.c_str()) != 0) return s;
    rvfile::units(load(path), &s.cfg, &s.frames);
    std::remove(path.c_str());
    s.w = 48;
    s.h = 32;
    return s;
}

// Byte of slice k's header in a frame unit (20-byte header, 8 per slice).
size_t slice_byte(const Bytes &f, uint32_t k, size_t at)
{
    const uint32_t n = uint32_t(f[16]) << 24 | f[17] << 16 | f[18] << 8 | f[19];
    const size_t e = 20 + 8 * k + 4;
    const uint32_t off = uint32_t(f[e]) << 24 | f[e + 1] << 16 | f[e + 2] << 8 | f[e + 3];
    return 20 + 8 * size_t(n) + off + at;
}

TEST(SrvxxtdRv30, SliceWalkRefusals)
{
    Stream s = rv30_stream();
    ASSERT_EQ(s.frames.size(), 1u);
    const Bytes &f0 = s.frames[0];
    ASSERT_EQ(f0[19], 3); // three slices
    {
        Dec d;
        Image img(s.w, s.h);
        ASSERT_EQ(decode(d.h, cat(s.cfg, f0), &img), 0);
    }
    // Header bits: 3 zero, type 2, 1, quantiser 5, filter 1, time 13, size
    // index 1, start address 6 (byte 3, low six bits), 1.
    struct Case {
        const char *what;
        uint32_t slice;
        size_t at;
        uint8_t mask, value;
    } cases[] = {
        {"later slice starts at another macroblock", 1, 3, 0x3F, 0x05},
        {"later slice of another picture type", 2, 0, 0x18, 0x10},
        {"later slice with another time", 1, 2, 0x01, 0x01},
        {"predicted first slice", 0, 0, 0x18, 0x10},
        {"start address past the picture", 2, 3, 0x3F, 0x3F},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes f = f0;
        const size_t i = slice_byte(f, c.slice, c.at);
        f[i] = uint8_t((f[i] & ~c.mask) | c.value);
        ASSERT_NE(f, f0);
        Dec d;
        Image img(s.w, s.h);
        sthmbc_info info{};
        EXPECT_EQ(decode(d.h, cat(s.cfg, f), &img, &info), STHMBC_ERR_DATA);
        EXPECT_EQ(info.picture, 0);
    }
    // The last slice marked invalid: its macroblocks lie past every valid
    // slice.
    {
        Bytes f = f0;
        put32(f, 20 + 8 * 2, 0);
        Dec d;
        Image img(s.w, s.h);
        EXPECT_EQ(decode(d.h, cat(s.cfg, f), &img), STHMBC_ERR_DATA);
    }
    // One slice for all: the second slice's header is read as macroblock
    // data or its data as stuffing; either way no picture.
    {
        Bytes f = f0;
        Bytes g(f.begin(), f.begin() + 20);
        put32(g, 16, 1);
        g.insert(g.end(), f.begin() + 20, f.begin() + 28);
        g.insert(g.end(), f.begin() + 20 + 24, f.end());
        put32(g, 0, uint32_t(g.size()));
        Dec d;
        Image img(s.w, s.h);
        EXPECT_EQ(decode(d.h, cat(s.cfg, g), &img), STHMBC_ERR_DATA);
    }
}

TEST(SrvxxtdRv40, SliceWalkRefusals)
{
    Stream s = rv30_stream("rv40");
    ASSERT_EQ(s.frames.size(), 1u);
    const Bytes &f0 = s.frames[0];
    ASSERT_EQ(f0[19], 3);
    {
        Dec d;
        Image img(s.w, s.h);
        ASSERT_EQ(decode(d.h, cat(s.cfg, f0), &img), 0);
    }
    // Header bits: 0, type 2, quantiser 5, 00, table mode 2, filter 1,
    // time 13, width index 7 and byte 12, height index 7, 1 and byte 8,
    // start address 6 (byte 6, mask 0x7E).
    struct Case {
        const char *what;
        uint32_t slice;
        size_t at;
        uint8_t flip;
    } cases[] = {
        {"later slice starts at another macroblock", 1, 6, 0x02},
        {"later slice of another picture type", 2, 0, 0x40},
        {"later slice with another time", 1, 2, 0x01},
        {"later slice with another width", 2, 4, 0x08},
        {"predicted first slice", 0, 0, 0x40},
        {"start address past the picture", 2, 6, 0x70},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes f = f0;
        f[slice_byte(f, c.slice, c.at)] ^= c.flip;
        Dec d;
        Image img(s.w, s.h);
        sthmbc_info info{};
        EXPECT_EQ(decode(d.h, cat(s.cfg, f), &img, &info), STHMBC_ERR_DATA);
        EXPECT_EQ(info.picture, 0);
    }
    // Data past the last valid slice.
    Bytes f = f0;
    put32(f, 20 + 8 * 2, 0);
    Dec d;
    Image img(s.w, s.h);
    EXPECT_EQ(decode(d.h, cat(s.cfg, f), &img), STHMBC_ERR_DATA);
}
#endif

} // namespace
