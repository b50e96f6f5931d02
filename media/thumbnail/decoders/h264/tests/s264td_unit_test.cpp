// The H.264 thumbnail decoder's result codes and picture assembly, on
// x264 streams of the fixture cut into units and recombined: refusals,
// framing, slices over two calls, repeated slices.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <mediathumb/s264td.h>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes load(const std::string &name)
{
    const char *dir = std::getenv("FIXTURE_DIR");
    std::ifstream f(std::string(dir ? dir : "fixtures") + "/thumbdec_h264/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

// Units with their 4-byte start codes.
std::vector<Bytes> units(const Bytes &s)
{
    std::vector<size_t> at;
    for (size_t i = 0; i + 3 < s.size(); ++i)
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) at.push_back(i + 3);
    std::vector<Bytes> out;
    for (size_t k = 0; k < at.size(); ++k) {
        size_t end = k + 1 < at.size() ? at[k + 1] - 3 : s.size();
        while (end > at[k] && s[end - 1] == 0) --end;
        Bytes u = {0, 0, 0, 1};
        u.insert(u.end(), s.begin() + long(at[k]), s.begin() + long(end));
        out.push_back(u);
    }
    return out;
}

int type_of(const Bytes &u) { return u[4] & 31; }

Bytes join(const std::vector<Bytes> &us)
{
    Bytes out;
    for (const auto &u : us) out.insert(out.end(), u.begin(), u.end());
    return out;
}

struct Dec {
    void *h;
    sthmbc_info info{};
    explicit Dec(int option = 0)
    {
        int32_t err = 1;
        h = s264td_create(option, &err);
        EXPECT_EQ(err, 0);
    }
    ~Dec() { s264td_delete(h); }
    int decode(Bytes data, Bytes *picture = nullptr, int w = 0, int hh = 0)
    {
        sthmb_bitb in;
        std::memset(&in, 0, sizeof in);
        in.addr = data.data();
        in.data_size = int64_t(data.size());
        in.mt = 104;
        sthmbc_opt opt = {w, hh, 2, 0};
        simgp_img img;
        std::memset(&img, 0, sizeof img);
        if (picture) {
            picture->assign(size_t(w) * hh * 3 / 2, 0);
            img.fmt = SIMGP_FMT_YUV420;
            for (int p = 0; p < 3; ++p) {
                img.width[p] = p ? w / 2 : w;
                img.height[p] = p ? hh / 2 : hh;
                img.stride[p] = img.width[p];
                img.buf_height[p] = img.height[p];
                img.plane[p] = picture->data() + (p ? size_t(w) * hh + size_t(p - 1) * (w / 2) * (hh / 2) : 0);
            }
        }
        last = data;
        return s264td_decode(h, &in, &opt, picture ? &img : nullptr, &info);
    }
    Bytes last;
};

// RBSP bits of a hand-made unit, with start code, header and emulation prevention.
struct Bits {
    std::vector<int> b;
    void u(int n, uint32_t v)
    {
        for (int i = n - 1; i >= 0; --i) b.push_back(int(v >> i & 1));
    }
    void ue(uint32_t v)
    {
        const uint64_t x = uint64_t(v) + 1;
        int len = 0;
        while ((x >> len) > 1) ++len;
        u(len, 0);
        for (int i = len; i >= 0; --i) b.push_back(int(x >> i & 1));
    }
    Bytes unit(uint8_t header)
    {
        b.push_back(1);
        while (b.size() % 8) b.push_back(0);
        Bytes out = {0, 0, 0, 1, header};
        int zeros = 0;
        for (size_t i = 0; i < b.size(); i += 8) {
            int v = 0;
            for (int k = 0; k < 8; ++k) v = v << 1 | b[i + k];
            if (zeros >= 2 && v <= 3) {
                out.push_back(3);
                zeros = 0;
            }
            out.push_back(uint8_t(v));
            zeros = v ? 0 : zeros + 1;
        }
        return out;
    }
};

struct SpsCase {
    const char *what;
    int profile, chroma_format, bit_depth, w_mbs, h_mbs, frame_mbs_only, crop_right, crop_bottom;
    int expect; // of the SPS unit followed by nothing else: -306 accepted, -105 refused
};

Bytes sps_unit(const SpsCase &c)
{
    Bits w;
    w.u(8, uint32_t(c.profile));
    w.u(8, 0);
    w.u(8, 40);
    w.ue(0);
    if (c.profile >= 100) {
        w.ue(uint32_t(c.chroma_format));
        w.ue(uint32_t(c.bit_depth));
        w.ue(uint32_t(c.bit_depth));
        w.u(1, 0);
        w.u(1, 0);
    }
    w.ue(0);
    w.ue(2);
    w.ue(1);
    w.u(1, 0);
    w.ue(uint32_t(c.w_mbs - 1));
    w.ue(uint32_t(c.h_mbs - 1));
    w.u(1, uint32_t(c.frame_mbs_only));
    if (!c.frame_mbs_only) w.u(1, 0);
    w.u(1, 1);
    const bool crop = c.crop_right || c.crop_bottom;
    w.u(1, crop);
    if (crop) {
        w.ue(0);
        w.ue(uint32_t(c.crop_right));
        w.ue(0);
        w.ue(uint32_t(c.crop_bottom));
    }
    w.u(1, 0);
    return w.unit(0x67);
}

// Streams the rest of the decoder does not handle are refused at the SPS;
// sizes of 65536 macroblocks or more before anything is allocated; crops
// that leave no picture.
TEST(S264td, SpsRefusals)
{
    const SpsCase cases[] = {
        {"baseline 4:2:0", 66, 1, 0, 11, 9, 1, 0, 0, -306},
        {"high 4:2:0", 100, 1, 0, 11, 9, 1, 0, 0, -306},
        {"extended", 88, 1, 0, 11, 9, 1, 0, 0, -105},
        {"monochrome", 100, 0, 0, 11, 9, 1, 0, 0, -105},
        {"4:2:2", 122, 2, 0, 11, 9, 1, 0, 0, -105},
        {"4:4:4", 144, 3, 0, 11, 9, 1, 0, 0, -105},
        {"10 bits", 110, 1, 2, 11, 9, 1, 0, 0, -105},
        {"field coding", 77, 1, 0, 11, 9, 0, 0, 0, -105},
        {"65535 macroblocks", 66, 1, 0, 255, 257, 1, 0, 0, -306},
        {"65536 macroblocks", 66, 1, 0, 256, 256, 1, 0, 0, -105},
        {"huge width", 66, 1, 0, 65536, 1, 1, 0, 0, -105},
        {"crop leaving one column", 66, 1, 0, 1, 1, 1, 7, 7, -306},
        {"crop leaving nothing", 66, 1, 0, 1, 1, 1, 8, 0, -105},
        {"crop leaving no row", 66, 1, 0, 2, 1, 1, 0, 8, -105},
    };
    for (const auto &c : cases) {
        Bytes s = sps_unit(c);
        s.insert(s.end(), {0, 0, 0, 1, 9, 0x10}); // an access unit delimiter after it
        EXPECT_EQ(Dec().decode(s), c.expect) << c.what;
    }
}

// A 16x16 baseline picture of one Intra 16x16 macroblock (DC prediction,
// luma pattern 15, chroma 0) whose last AC block (maxNumCoeff 15) is
// `last`, every other block empty: TotalCoeff, total_zeros and run_before
// must fit the block.
Bytes one_mb_picture(const char *last)
{
    SpsCase c = {"", 66, 1, 0, 1, 1, 1, 0, 0, 0};
    Bytes out = sps_unit(c);
    Bits p;
    p.ue(0); // pps id
    p.ue(0); // sps id
    p.u(1, 0);
    p.u(1, 0);
    p.ue(0); // one slice group
    p.ue(0);
    p.ue(0);
    p.u(1, 0);
    p.u(2, 0);
    p.b.insert(p.b.end(), {1, 1, 1}); // pic_init_qp, pic_init_qs, chroma_qp_index_offset: se(0)
    p.u(3, 0); // no deblocking control, no constrained intra, no redundant_pic_cnt
    Bytes pps = p.unit(0x68);
    out.insert(out.end(), pps.begin(), pps.end());
    Bits sl;
    sl.ue(0);     // first_mb_in_slice
    sl.ue(7);     // I
    sl.ue(0);     // pps
    sl.u(4, 0);   // frame_num
    sl.ue(0);     // idr_pic_id
    sl.u(2, 0);   // dec_ref_pic_marking
    sl.u(1, 1);   // slice_qp_delta se(0)
    sl.ue(15);    // Intra 16x16, DC, chroma pattern 0, luma pattern 15
    sl.ue(0);     // intra_chroma_pred_mode
    sl.u(1, 1);   // mb_qp_delta se(0)
    sl.u(1, 1);   // DC block: no coefficients
    for (int i = 0; i < 15; ++i) sl.u(1, 1);
    for (const char *q = last; *q; ++q) sl.b.push_back(*q - '0');
    Bytes slice = sl.unit(0x65);
    out.insert(out.end(), slice.begin(), slice.end());
    return out;
}

TEST(S264td, CavlcBlocksMustFit)
{
    const struct {
        const char *what, *bits;
        int expect;
    } cases[] = {
        {"no coefficients", "1", 0},
        {"TotalCoeff 16 in a 15-coefficient block", "0000000000000100", -105},
        {"one trailing one, total_zeros 14", "01" "0" "000000010", 0},
        {"one trailing one, total_zeros 15", "01" "0" "000000001", -105},
        {"two trailing ones, total_zeros 7, run_before 0", "001" "00" "0011" "111", 0},
        {"two trailing ones, total_zeros 7, run_before 14", "001" "00" "0011" "00000000001", -105},
    };
    for (const auto &c : cases) EXPECT_EQ(Dec().decode(one_mb_picture(c.bits)), c.expect) << c.what;
}

TEST(S264td, CreateOptions)
{
    int32_t err = 0;
    EXPECT_EQ(s264td_create(3, &err), nullptr);
    EXPECT_EQ(err, -103);
    EXPECT_EQ(s264td_create(-1, &err), nullptr);
    EXPECT_EQ(err, -103);
    s264td_delete(nullptr);
    int foreign[64] = {0};
    s264td_delete(foreign);
}

TEST(S264td, ResultCodes)
{
    const std::vector<Bytes> base = units(load("baseline.264"));
    ASSERT_GE(base.size(), 3u);
    std::vector<Bytes> sps, pps, idr;
    for (const auto &u : base) (type_of(u) == 7 ? sps : type_of(u) == 8 ? pps : type_of(u) == 5 ? idr : sps).push_back(u);
    ASSERT_FALSE(idr.empty());
    {
        Dec d;
        EXPECT_EQ(d.decode(join(base)), 0);
        EXPECT_EQ(d.info.decoded_width, 176);
        EXPECT_EQ(d.info.picture, 1);
    }
    EXPECT_EQ(Dec().decode({0, 0, 0, 1}), -306);
    EXPECT_EQ(Dec().decode(join({pps[0], idr[0]})), -105);  // no SPS
    EXPECT_EQ(Dec().decode(join({sps[0], idr[0]})), -105);  // no PPS
    {
        Bytes s = sps[0];
        s[5] = 88; // profile_idc
        EXPECT_EQ(Dec().decode(join({s, pps[0], idr[0]})), -105);
    }
    for (uint8_t t : {0x89, 0x8A}) { // slice_type 8 (SP) and 9 (SI)
        Bytes s = idr[0];
        ASSERT_EQ(s[5], 0x88); // first_mb 0, slice_type 7
        s[5] = t;
        EXPECT_EQ(Dec().decode(join({sps[0], pps[0], s})), -105) << int(t);
    }
    for (int t : {2, 3, 4}) {
        Bytes s = idr[0];
        s[4] = uint8_t((s[4] & 0xE0) | t);
        EXPECT_EQ(Dec().decode(join({sps[0], pps[0], s})), -105) << t;
    }
    for (uint8_t t : {10, 11}) EXPECT_EQ(Dec().decode(join({sps[0], pps[0], {0, 0, 0, 1, t}, idr[0]})), -105);
    // Access unit delimiter, filler data and an unknown SEI are skipped.
    EXPECT_EQ(Dec().decode(join({{0, 0, 0, 1, 9, 0x10}, sps[0], {0, 0, 0, 1, 12, 0xFF, 0xFF, 0x80},
                                 {0, 0, 0, 1, 6, 5, 1, 0x55, 0x80}, pps[0], idr[0]})),
              0);
    // A P slice first.
    const std::vector<Bytes> ip = units(load("ip.h264"));
    std::vector<Bytes> ps;
    for (const auto &u : ip)
        if (type_of(u) == 7 || type_of(u) == 8 || type_of(u) == 1) ps.push_back(u);
    ASSERT_EQ(type_of(ps.back()), 1);
    EXPECT_EQ(Dec().decode(join(ps)), -105);
}

TEST(S264td, LengthPrefixes)
{
    const std::vector<Bytes> base = units(load("baseline.264"));
    Bytes framed;
    for (const auto &u : base) {
        const uint32_t n = uint32_t(u.size() - 4);
        framed.insert(framed.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
        framed.insert(framed.end(), u.begin() + 4, u.end());
    }
    {
        Dec d(1);
        sthmb_bitb in;
        std::memset(&in, 0, sizeof in);
        Bytes data = framed;
        in.addr = data.data();
        in.data_size = int64_t(data.size());
        sthmbc_opt opt = {0, 0, 2, 0};
        ASSERT_EQ(s264td_decode(d.h, &in, &opt, nullptr, nullptr), 0);
        EXPECT_EQ(data, join(base)); // prefixes rewritten to start codes
    }
    Bytes bad = framed;
    bad[0] = 0x80;
    EXPECT_EQ(Dec(1).decode(bad), -2000);
    bad = framed;
    bad[0] = bad[1] = bad[2] = bad[3] = 0;
    EXPECT_EQ(Dec(2).decode(bad), -2000);
    bad = framed;
    bad[1] = 0x7F; // longer than the input
    EXPECT_EQ(Dec(1).decode(bad), -2000);
}

TEST(S264td, SlicesOverTwoCallsAndRepeatedSlices)
{
    const std::vector<Bytes> us = units(load("slices4.264"));
    std::vector<Bytes> head, slices;
    for (const auto &u : us) (type_of(u) == 5 ? slices : head).push_back(u);
    ASSERT_EQ(slices.size(), 4u);
    Bytes whole, split;
    {
        Dec d;
        ASSERT_EQ(d.decode(join(us), &whole, 176, 144), 0);
    }
    {
        Dec d;
        std::vector<Bytes> first = head;
        first.push_back(slices[2]);
        first.push_back(slices[0]);
        EXPECT_EQ(d.decode(join(first)), -306);
        EXPECT_EQ(d.decode(join({slices[3], slices[1]}), &split, 176, 144), 0);
        EXPECT_EQ(split, whole);
    }
    {
        // Four copies of one slice cover no more than that slice.
        Dec d;
        std::vector<Bytes> rep = head;
        for (int i = 0; i < 4; ++i) rep.push_back(slices[1]);
        EXPECT_EQ(d.decode(join(rep)), -306);
    }
}

// A CABAC slice cut short ends the slice (-105) without reading past its
// unit; bytes flipped in the slice data decode or give -105.
TEST(S264td, CabacCorruptSlices)
{
    const std::vector<Bytes> us = units(load("cabac_main.264"));
    std::vector<Bytes> head, idr;
    for (const auto &u : us) (type_of(u) == 5 ? idr : head).push_back(u);
    ASSERT_EQ(idr.size(), 1u);
    ASSERT_EQ(Dec().decode(join(us)), 0);
    for (size_t keep : {size_t(12), idr[0].size() / 4, idr[0].size() / 2, idr[0].size() - 8}) {
        std::vector<Bytes> cut = head;
        cut.push_back(Bytes(idr[0].begin(), idr[0].begin() + long(keep)));
        cut.back().shrink_to_fit();
        EXPECT_EQ(Dec().decode(join(cut)), -105) << keep;
    }
    std::srand(5);
    for (int round = 0; round < 40; ++round) {
        std::vector<Bytes> bad = head;
        bad.push_back(idr[0]);
        for (int k = 0; k < 4; ++k) bad.back()[12 + size_t(std::rand()) % (idr[0].size() - 12)] ^= uint8_t(1 + std::rand() % 255);
        const int rc = Dec().decode(join(bad));
        EXPECT_TRUE(rc == 0 || rc == -105) << rc;
    }
}

// A frame-packing SEI leaves one view, stretched over the caller's image
// whatever fit it asked for: the options' fit word becomes 2.
TEST(S264td, FramePackingSetsFit)
{
    for (const char *name : {"fpa3.264", "fpa4.264"}) {
        Dec d;
        Bytes data = load(name);
        ASSERT_FALSE(data.empty()) << name;
        sthmb_bitb in;
        std::memset(&in, 0, sizeof in);
        in.addr = data.data();
        in.data_size = int64_t(data.size());
        Bytes pix(64 * 64 * 3 / 2);
        simgp_img img;
        std::memset(&img, 0, sizeof img);
        img.fmt = SIMGP_FMT_YUV420;
        for (int p = 0; p < 3; ++p) {
            img.width[p] = img.height[p] = img.stride[p] = img.buf_height[p] = p ? 32 : 64;
            img.plane[p] = pix.data() + (p ? 4096 + (p - 1) * 1024 : 0);
        }
        sthmbc_opt opt = {0, 0, 0, 0};
        sthmbc_info info{};
        ASSERT_EQ(s264td_decode(d.h, &in, &opt, &img, &info), 0) << name;
        EXPECT_EQ(opt.fit, 2) << name;
        EXPECT_EQ(info.decoded_width, 320);
        EXPECT_EQ(info.decoded_height, 240);
    }
}

} // namespace
