// smp4vtd against ffmpeg's decode of the same one-VOP streams, and the
// result codes of refused streams (layer headers written here).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <mediathumb/smp4vtd.h>

#include "smp4vtd_int.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string fx(const std::string &name)
{
    const char *dir = std::getenv("FIXTURE_DIR");
    return std::string(dir ? dir : "fixtures") + "/thumbdec_mpeg4/" + name;
}

Bytes load(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

struct Decoder {
    Decoder() { h = smp4vtd_create(0, &err); }
    ~Decoder() { smp4vtd_delete(h); }
    void *h;
    int32_t err = 0;
};

struct Image {
    Image(int w, int h) : w(w), h(h), pix(size_t(w) * h + 2 * size_t(w / 2) * (h / 2), 0x55)
    {
        std::memset(&img, 0, sizeof img);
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
    return smp4vtd_decode(dec, &in, &opt, out ? &out->img : nullptr, info);
}

struct PlaneStat {
    double psnr;
    int max_diff;
};

std::vector<PlaneStat> compare(const Image &img, const Bytes &ref)
{
    std::vector<PlaneStat> st;
    const int w = img.w, h = img.h, rcw = (w + 1) / 2, rch = (h + 1) / 2;
    const size_t roff[3] = {0, size_t(w) * h, size_t(w) * h + size_t(rcw) * rch};
    for (int p = 0; p < 3; ++p) {
        const int pw = p ? w / 2 : w, ph = p ? h / 2 : h, rstride = p ? rcw : w;
        double se = 0;
        int mx = 0;
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw; ++x) {
                const int a = img.img.plane[p][y * img.img.stride[p] + x];
                const size_t at = roff[p] + size_t(y) * rstride + x;
                const int b = at < ref.size() ? ref[at] : -1000;
                se += double(a - b) * (a - b);
                mx = std::max(mx, std::abs(a - b));
            }
        const double mse = se / (double(pw) * ph);
        st.push_back({mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse), mx});
    }
    return st;
}

// Offsets of 00 00 01 xx with the given xx.
std::vector<size_t> codes(const Bytes &b, uint8_t sc)
{
    std::vector<size_t> at;
    for (size_t i = 0; i + 3 < b.size(); ++i)
        if (!b[i] && !b[i + 1] && b[i + 2] == 1 && b[i + 3] == sc) at.push_back(i);
    return at;
}

void expect_matches(const std::string &name)
{
    const Bytes m4v = load(fx(name + ".m4v")), ref = load(fx(name + ".yuv"));
    ASSERT_FALSE(m4v.empty()) << name;
    int w = 0, h = 0;
    std::ifstream(fx(name + ".size")) >> w >> h;
    ASSERT_GT(w, 0);
    Decoder d;
    Image img(w, h);
    sthmbc_info info{};
    ASSERT_EQ(decode(d.h, m4v, &img, &info), 0) << name;
    EXPECT_EQ(info.decoded_width, w);
    EXPECT_EQ(info.decoded_height, h);
    const auto st = compare(img, ref);
    for (int p = 0; p < 3; ++p) {
        std::printf("%-12s plane %d: %.2f dB, max diff %d\n", name.c_str(), p, st[p].psnr, st[p].max_diff);
        EXPECT_GE(st[p].psnr, 48.0) << name << " plane " << p;
        EXPECT_LE(st[p].max_diff, 4) << name << " plane " << p;
    }
}

class Peer : public ::testing::TestWithParam<const char *> {};

TEST_P(Peer, FirstVopMatchesFfmpeg) { expect_matches(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Streams, Peer,
                         ::testing::Values("q1", "q4", "q31", "ps", "dp", "mq_default", "mq_matrix", "odd", "aq", "rvlc", "dp_q12"));

TEST(Smp4vtd, XvidIFrame)
{
    if (load(fx("xvid.m4v")).empty()) GTEST_SKIP() << "ffmpeg without libxvid";
    expect_matches("xvid");
}

// Writes bits most significant first.
struct BitWriter {
    Bytes out;
    int nbits = 0;
    void put(uint32_t v, int n)
    {
        for (int i = n - 1; i >= 0; --i) {
            if (nbits % 8 == 0) out.push_back(0);
            if ((v >> i) & 1) out.back() |= uint8_t(0x80 >> (nbits % 8));
            ++nbits;
        }
    }
    void stuff()
    {
        put(0, 1);
        while (nbits % 8) put(1, 1);
    }
};

struct Vol {
    int verid = 1;
    int shape = 0;
    int interlaced = 0;
    int obmc_disable = 1;
    int not_8_bit = 0;
    int newpred = 0;
    int scalability = 0;
    int width = 176;
    int height = 144;
    int type_indication = 1;
    std::vector<int> intra_matrix; // quant_type 1 with these values, 0 ends
};

// A VO start and a layer header of the shape ffmpeg writes for -g 1.
Bytes vol_bytes(const Vol &v)
{
    BitWriter w;
    w.put(0x00000100, 32);
    w.put(0x00000120, 32);
    w.put(0, 1);
    w.put(uint32_t(v.type_indication), 8);
    w.put(1, 1); // is_object_layer_identifier
    w.put(uint32_t(v.verid), 4);
    w.put(1, 3);
    w.put(1, 4); // aspect
    w.put(0, 1); // vol_control_parameters
    w.put(uint32_t(v.shape), 2);
    w.put(1, 1);
    w.put(25, 16);
    w.put(1, 1);
    w.put(0, 1);
    w.put(1, 1);
    w.put(uint32_t(v.width), 13);
    w.put(1, 1);
    w.put(uint32_t(v.height), 13);
    w.put(1, 1);
    w.put(uint32_t(v.interlaced), 1);
    w.put(uint32_t(v.obmc_disable), 1);
    w.put(0, v.verid == 1 ? 1 : 2); // sprite
    w.put(uint32_t(v.not_8_bit), 1);
    w.put(v.intra_matrix.empty() ? 0 : 1, 1); // quant_type
    if (!v.intra_matrix.empty()) {
        w.put(1, 1);
        for (int m : v.intra_matrix) w.put(uint32_t(m), 8);
        w.put(0, 1); // default non-intra matrix
    }
    if (v.verid != 1) w.put(0, 1); // quarter_sample
    w.put(1, 1); // complexity estimation disabled
    w.put(0, 1); // resync_marker_disable (ffmpeg may insert packets)
    w.put(0, 1); // data_partitioned
    if (v.verid != 1) {
        w.put(uint32_t(v.newpred), 1);
        w.put(0, 1);
    }
    w.put(uint32_t(v.scalability), 1);
    w.stuff();
    return w.out;
}

// The first VOP of a stream with everything in front of it dropped.
Bytes vop_of(const Bytes &s)
{
    const auto at = codes(s, 0xB6);
    return at.empty() ? Bytes() : Bytes(s.begin() + long(at[0]), s.end());
}

int32_t code_of(const Bytes &b)
{
    Decoder d;
    Image img(64, 48);
    return decode(d.h, b, &img);
}

TEST(Smp4vtd, OwnLayerHeaderDecodes)
{
    const Bytes q1 = load(fx("q1.m4v"));
    ASSERT_FALSE(q1.empty());
    Bytes s = vol_bytes(Vol{});
    const Bytes vop = vop_of(q1);
    s.insert(s.end(), vop.begin(), vop.end());
    EXPECT_EQ(code_of(s), 0);
}

TEST(Smp4vtd, RefusedLayerFeatures)
{
    const Bytes vop = vop_of(load(fx("q1.m4v")));
    ASSERT_FALSE(vop.empty());
    struct Case {
        const char *what;
        Vol v;
    };
    std::vector<Case> cases;
    Vol v;
    v.shape = 1;
    cases.push_back({"shape", v});
    v = Vol{};
    v.interlaced = 1;
    cases.push_back({"interlaced", v});
    v = Vol{};
    v.obmc_disable = 0;
    cases.push_back({"obmc", v});
    v = Vol{};
    v.not_8_bit = 1;
    cases.push_back({"not_8_bit", v});
    v = Vol{};
    v.verid = 2;
    v.newpred = 1;
    cases.push_back({"newpred", v});
    v = Vol{};
    v.scalability = 1;
    cases.push_back({"scalability", v});
    v = Vol{};
    v.type_indication = 18;
    cases.push_back({"fgs", v});
    // Macroblock counts beyond 8 bits: refused before any allocation.
    v = Vol{};
    v.width = 4096 + 16;
    cases.push_back({"wide", v});
    v = Vol{};
    v.height = 8000;
    cases.push_back({"tall", v});
    for (const Case &c : cases) {
        Bytes s = vol_bytes(c.v);
        s.insert(s.end(), vop.begin(), vop.end());
        EXPECT_EQ(code_of(s), STHMBC_ERR_FEATURE) << c.what;
    }
    EXPECT_EQ(code_of(load(fx("interlaced.m4v"))), STHMBC_ERR_FEATURE);
}

TEST(Smp4vtd, HeadersOnlyAndNotCodedEnd)
{
    const Bytes q1 = load(fx("q1.m4v"));
    const auto at = codes(q1, 0xB6);
    ASSERT_EQ(at.size(), 1u);
    const Bytes headers(q1.begin(), q1.begin() + long(at[0]));
    EXPECT_EQ(code_of(headers), STHMBC_ERR_ENDED);
    // A not-coded VOP (time increment of 5 bits for resolution 25).
    BitWriter w;
    w.put(0x000001B6, 32);
    w.put(0, 2);
    w.put(0, 1);
    w.put(1, 1);
    w.put(3, 5);
    w.put(1, 1);
    w.put(0, 1);
    w.stuff();
    Bytes s = vol_bytes(Vol{});
    s.insert(s.end(), w.out.begin(), w.out.end());
    EXPECT_EQ(code_of(s), STHMBC_ERR_ENDED);
    // ... and the coded I-VOP after it is found.
    const Bytes vop = vop_of(q1);
    s.insert(s.end(), vop.begin(), vop.end());
    EXPECT_EQ(code_of(s), 0);
}

TEST(Smp4vtd, FirstPVopRefusedEvenWithIVopAfter)
{
    const Bytes ip = load(fx("ip.m4v"));
    const auto at = codes(ip, 0xB6);
    ASSERT_EQ(at.size(), 2u);
    Bytes s(ip.begin(), ip.begin() + long(at[0]));
    s.insert(s.end(), ip.begin() + long(at[1]), ip.end());
    s.insert(s.end(), ip.begin() + long(at[0]), ip.begin() + long(at[1]));
    EXPECT_EQ(code_of(s), STHMBC_ERR_DATA);
    EXPECT_EQ(code_of(ip), 0);
}

TEST(Smp4vtd, ShortHeaderRefused)
{
    // H.263 picture start codes are not 00 00 01.
    Bytes s = {0x00, 0x00, 0x80, 0x02, 0x0A, 0x00, 0x00, 0x00};
    EXPECT_EQ(code_of(s), STHMBC_ERR_DATA);
}

TEST(Smp4vtd, BadArgumentsAndHandles)
{
    Decoder d;
    Bytes b = {0, 0, 1, 0xB0};
    sthmb_bitb in{};
    sthmbc_opt opt{};
    EXPECT_EQ(smp4vtd_decode(nullptr, &in, &opt, nullptr, nullptr), STHMBC_ERR_ARG);
    EXPECT_EQ(smp4vtd_decode(d.h, &in, &opt, nullptr, nullptr), STHMBC_ERR_ARG);
    in.addr = b.data();
    in.data_size = 0;
    EXPECT_EQ(smp4vtd_decode(d.h, &in, &opt, nullptr, nullptr), STHMBC_ERR_ARG);
    int foreign[16] = {0};
    EXPECT_EQ(smp4vtd_decode(foreign, &in, &opt, nullptr, nullptr), STHMBC_ERR_ARG);
    smp4vtd_delete(foreign);
    smp4vtd_delete(nullptr);
}

// A VOP cut where a video packet would begin: every macroblock the data
// does not reach is grey, whatever an earlier decode left in the frame.
TEST(Smp4vtd, TruncatedVopLeavesGrey)
{
    const Bytes ps = load(fx("ps.m4v"));
    Decoder d;
    Image img(352, 288);
    ASSERT_EQ(decode(d.h, ps, &img), 0);
    // The last resync marker (byte-aligned 16 zeros and a one) before the middle.
    size_t at = 0;
    for (size_t i = 1; i + 2 < ps.size() / 2; ++i)
        if (ps[i] == 0 && ps[i + 1] == 0 && ps[i + 2] >= 0x80)
            at = i;
    ASSERT_GT(at, 0u) << "no video packets";
    Bytes cut(ps.begin(), ps.begin() + long(at));
    ASSERT_EQ(decode(d.h, cut, &img), 0);
    // The last macroblock row lies past the cut.
    for (int x = 0; x < 352; ++x) EXPECT_EQ(img.img.plane[0][287 * 352 + x], 128) << x;
}

TEST(Smp4vtd, ShortIntraMatrixRepeatsItsLastValue)
{
    Vol v;
    v.intra_matrix = {8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 0};
    Decoder d;
    EXPECT_EQ(decode(d.h, vol_bytes(v), nullptr), STHMBC_ERR_ENDED);
    const auto *h = static_cast<const smp4vtd_ctx *>(d.h);
    EXPECT_EQ(h->quant_type, 1);
    for (int i = 0; i < 64; ++i) {
        const int want = i < 10 ? v.intra_matrix[size_t(i)] : 26;
        EXPECT_EQ(h->intra_matrix[smp4vt_tbl_iscan_zig[i]], want) << i;
        EXPECT_EQ(h->inter_matrix[i], smp4vt_tbl_default_w_matrix_for_nonintra[i]) << i;
    }
}

TEST(Smp4vtd, SecondLayerKeepsTheFirstSize)
{
    const Bytes vop = vop_of(load(fx("q1.m4v")));
    Vol big;
    big.width = 352;
    big.height = 288;
    Bytes s = vol_bytes(Vol{});
    const Bytes second = vol_bytes(big);
    s.insert(s.end(), second.begin() + 4, second.end()); // without its VO code
    s.insert(s.end(), vop.begin(), vop.end());
    Decoder d;
    Image img(176, 144);
    sthmbc_info info{};
    ASSERT_EQ(decode(d.h, s, &img, &info), 0);
    EXPECT_EQ(info.decoded_width, 176);
    EXPECT_EQ(info.decoded_height, 144);
    const auto st = compare(img, load(fx("q1.yuv")));
    EXPECT_GE(st[0].psnr, 48.0);
}

TEST(Smp4vtd, MpegMethodMismatchControl)
{
    int16_t in[64] = {0}, out[64];
    in[0] = 1024; // reconstructed DC
    in[1] = 1;    // (8 * 17 * 1) >> 3 = 17 with the default matrix at QP 8
    smp4vt_dq_blk_mpeg(in, out, 8, smp4vt_tbl_default_w_matrix_for_intra);
    EXPECT_EQ(out[1], 17);
    EXPECT_EQ(out[63], 0); // 1041 is odd: nothing to mend
    in[1] = 2;             // 34: the sum 1058 is even
    smp4vt_dq_blk_mpeg(in, out, 8, smp4vt_tbl_default_w_matrix_for_intra);
    EXPECT_EQ(out[1], 34);
    EXPECT_EQ(out[63], 1);
    in[63] = -1; // -(8 * 45) >> 3 = -45; 1024 + 34 - 45 = 1013, odd
    smp4vt_dq_blk_mpeg(in, out, 8, smp4vt_tbl_default_w_matrix_for_intra);
    EXPECT_EQ(out[63], -45);
    in[62] = 1; // + 41: even, -45 ^ 1 = -46
    smp4vt_dq_blk_mpeg(in, out, 8, smp4vt_tbl_default_w_matrix_for_intra);
    EXPECT_EQ(out[63], -46);
}

#ifdef THUMBDEC_DEC_TOOL
// tools/thumbdec-dec mpeg4 writes the same picture through the decoder
// front (media type 102).
TEST(Smp4vtd, ToolWritesTheSamePicture)
{
    const Bytes m4v = load(fx("odd.m4v"));
    Decoder d;
    Image want(200, 136);
    ASSERT_EQ(decode(d.h, m4v, &want), 0);
    const std::string out = testing::TempDir() + "smp4vtd_tool.yuv";
    const std::string cmd =
        std::string(THUMBDEC_DEC_TOOL) + " mpeg4 " + fx("odd.m4v") + " " + out + " --size 200x136 > /dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const Bytes got = load(out);
    std::remove(out.c_str());
    ASSERT_EQ(got.size(), want.pix.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), want.pix.begin()));
}
#endif

#ifdef THUMBGEN_TOOL
// thumbgen mpeg4-rvlc re-codes the data-partitioned stream with
// reversible codes: ffmpeg decodes it to exactly its decode of the
// input, and so do we within the usual bound.
TEST(Smp4vtd, ReversibleRewriteHolds)
{
    const std::string tmp = testing::TempDir() + "smp4vtd_rvlc";
    for (const char *name : {"dp", "dp_q12"}) {
        const std::string in = fx(std::string(name) + ".m4v");
        std::string cmd = std::string(THUMBGEN_TOOL) + " mpeg4-rvlc " + in + " " + tmp + ".m4v";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << name;
        cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -flags +bitexact -f m4v -i " + tmp +
              ".m4v -frames:v 1 -f rawvideo -pix_fmt yuv420p " + tmp + ".yuv";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << name;
        const Bytes ref = load(fx(std::string(name) + ".yuv")), got = load(tmp + ".yuv");
        EXPECT_EQ(got, ref) << name;
        const Bytes rv = load(tmp + ".m4v");
        std::remove((tmp + ".m4v").c_str());
        std::remove((tmp + ".yuv").c_str());
        Decoder d;
        Image img(176, 144);
        ASSERT_EQ(decode(d.h, rv, &img), 0) << name;
        EXPECT_TRUE(static_cast<const smp4vtd_ctx *>(d.h)->rvlc);
        const auto st = compare(img, ref);
        for (int p = 0; p < 3; ++p) {
            std::printf("%s rvlc plane %d: %.2f dB, max diff %d\n", name, p, st[p].psnr, st[p].max_diff);
            EXPECT_GE(st[p].psnr, 48.0);
            EXPECT_LE(st[p].max_diff, 4);
        }
    }
}
#endif

} // namespace
