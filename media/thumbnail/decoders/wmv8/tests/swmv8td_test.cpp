// swmv8td against ffmpeg's decode of ffmpeg's WMV8 pictures (bit-exact),
// its loop filter against an independent model of the filter applied to
// ffmpeg's unfiltered decode, the filter's worked cases, the kernels
// against their scalar references, and the result codes of refused input.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <mediathumb/sthmb.h>
#include <mediathumb/swmv7td.h>
#include <mediathumb/swmv8td.h>

#include "../../msmpeg4/msm4_int.h"
#include "../swmv8t_dsp.h"
#include "../swmv8td_x8.h"

extern "C" {
int32_t swmv8td_vld_slh(const uint8_t *cfg, int32_t len, msm4_seq_hdr *seq);
int32_t swmv8td_vld_plh(s263t_bits *b, const msm4_seq_hdr *seq, msm4_pic_hdr *hdr);
int32_t swmv8td_dq_dc_scaler(int32_t q, int32_t luma);
void swmv8t_df_hor(uint8_t *p, int32_t q, int32_t stride, int32_t count);
void swmv8t_df_ver(uint8_t *p, int32_t q, int32_t stride, int32_t count);
}

namespace {

using Bytes = std::vector<uint8_t>;

std::string fx(const std::string &name)
{
    const char *dir = std::getenv("FIXTURE_DIR");
    return std::string(dir ? dir : "fixtures") + "/thumbdec_wmv8/" + name;
}

Bytes load(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// A w x h yuv420p image (chroma (w+1)/2 x (h+1)/2).
struct Image {
    Image(int w, int h) : w(w), h(h), pix(size_t(w) * h + 2 * size_t((w + 1) / 2) * ((h + 1) / 2), 0x55)
    {
        std::memset(&img, 0, sizeof img);
        img.fmt = SIMGP_FMT_YUV420;
        for (int p = 0; p < 3; ++p) {
            img.width[p] = p ? (w + 1) / 2 : w;
            img.height[p] = p ? (h + 1) / 2 : h;
            img.stride[p] = img.width[p];
            img.buf_height[p] = img.height[p];
        }
        img.plane[0] = pix.data();
        img.plane[1] = pix.data() + size_t(w) * h;
        img.plane[2] = img.plane[1] + size_t(img.stride[1]) * img.height[1];
    }
    int w, h;
    Bytes pix;
    simgp_img img;
};

struct Decoder {
    explicit Decoder(int32_t option = 4) { h = swmv8td_create(option, &err); }
    ~Decoder() { swmv8td_delete(h); }
    int32_t decode(const Bytes &b, Image *out, sthmbc_info *info = nullptr)
    {
        sthmb_bitb in{};
        in.addr = const_cast<uint8_t *>(b.data());
        in.data_size = int64_t(b.size());
        sthmbc_opt opt{};
        return swmv8td_decode(h, &in, &opt, out ? &out->img : nullptr, info);
    }
    msm4_ctx *ctx() const { return static_cast<msm4_ctx *>(h); }
    void *h;
    int32_t err = 0;
};

std::pair<int, int> size_of(const std::string &name)
{
    int w = 0, h = 0;
    std::ifstream(fx(name + ".size")) >> w >> h;
    return {w, h};
}

double psnr(const Bytes &a, const Bytes &b)
{
    double se = 0;
    for (size_t i = 0; i < a.size(); ++i) se += double(int(a[i]) - b[i]) * (int(a[i]) - b[i]);
    return se == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * double(a.size()) / se);
}

// ---- Ordinary intra pictures: equal to ffmpeg's decode ----

class Wmv8Peer : public ::testing::TestWithParam<const char *> {};

TEST_P(Wmv8Peer, FirstPictureEqualsFfmpeg)
{
    const std::string name = GetParam();
    const auto [w, h] = size_of(name);
    const Bytes block = load(fx(name + ".bin")), ref = load(fx(name + ".yuv"));
    ASSERT_FALSE(block.empty());
    ASSERT_EQ(ref.size(), size_t(w) * h + 2 * size_t((w + 1) / 2) * ((h + 1) / 2));
    Decoder d;
    Image img(w, h);
    sthmbc_info info{};
    ASSERT_EQ(d.decode(block, &img, &info), 0);
    EXPECT_EQ(info.decoded_width, w); // the picture's size, not its macroblocks'
    EXPECT_EQ(info.decoded_height, h);
    if (img.pix != ref) {
        size_t at = 0;
        while (img.pix[at] == ref[at]) ++at;
        ADD_FAILURE() << name << ": first difference at byte " << at << ", PSNR " << psnr(img.pix, ref);
    }
}
INSTANTIATE_TEST_SUITE_P(Files, Wmv8Peer,
                         ::testing::Values("wmv8_q1", "wmv8_q4", "wmv8_q9", "wmv8_q31", "wmv8_mb_q2", "wmv8_mb_q4",
                                           "wmv8_mb_q9", "wmv8_mb_q31", "wmv8_br"));

// The engine opens ffmpeg's ASF file, frames the first picture with the
// stream's 4 configuration bytes and picks this decoder by media type.
TEST(Wmv8Engine, ExtractFromAsf)
{
    const auto [w, h] = size_of("wmv8_asf");
    sthmb_info info;
    int32_t err = 0;
    sthmb_ctx *c = sthmb_open(fx("wmv8_asf.asf").c_str(), &info, &err);
    ASSERT_NE(c, nullptr) << err;
    ASSERT_EQ(info.video_count, 1);
    Image img(w, h);
    sthmb_req req{};
    req.time = 0;
    int64_t found = -5;
    EXPECT_EQ(sthmb_extract(c, &req, &img.img, &found), 0);
    sthmb_close(c);
    const Bytes ref = load(fx("wmv8_asf.yuv"));
    EXPECT_TRUE(img.pix == ref) << "PSNR " << psnr(img.pix, ref);
}

// X8 pictures from thumbgen (when the fixture could run it), as coded and
// with the block filter switched over in the configuration.
class Wmv8X8 : public ::testing::TestWithParam<const char *> {};

TEST_P(Wmv8X8, EqualsFfmpeg)
{
    const std::string name = GetParam();
    Bytes block = load(fx(name + ".bin"));
    if (block.empty()) GTEST_SKIP() << "no thumbgen pictures";
    const auto [w, h] = size_of(name);
    for (int edit = 0; edit < 2; ++edit) {
        const Bytes ref = load(fx(name + (edit ? ".lf.yuv" : ".yuv")));
        Decoder d;
        Image img(w, h);
        ASSERT_EQ(d.decode(block, &img), 0) << name << " edit " << edit;
        EXPECT_EQ(d.ctx()->hdr.x8, 1);
        EXPECT_TRUE(img.pix == ref) << name << " edit " << edit << ": PSNR " << psnr(img.pix, ref);
        block[6] ^= 0x40;
    }
}
INSTANTIATE_TEST_SUITE_P(Files, Wmv8X8, ::testing::Values("x8_q5", "x8_q13", "x8_q20"));

// The exported block step alone: after the picture header and the
// quantiser-matrix bit, the first luma block decodes to the samples the
// whole picture has there; bad arguments give -1.
TEST(Wmv8X8Block, DecodeBlockStep)
{
    const Bytes block = load(fx("x8_q13.bin"));
    if (block.empty()) GTEST_SKIP() << "no thumbgen pictures";
    const auto [w, h] = size_of("x8_q13");
    Decoder d;
    Image img(w, h);
    ASSERT_EQ(d.decode(block, &img), 0);
    msm4_ctx *c = d.ctx();
    ASSERT_NE(c->x8, nullptr);
    const int32_t ys = c->fb.luma_stride;
    uint8_t want[64];
    for (int r = 0; r < 8; ++r) std::memcpy(want + 8 * r, c->fb.origin[0] + r * ys, 8);
    for (int r = 0; r < 8; ++r) std::memset(c->fb.origin[0] + r * ys, 0, 8);

    const int32_t len = int32_t(uint32_t(block[8]) << 24 | uint32_t(block[9]) << 16 | uint32_t(block[10]) << 8 | block[11]);
    s263t_bits_init(&c->bits, block.data() + 12, len);
    ASSERT_EQ(swmv8td_vld_plh(&c->bits, &c->seq, &c->hdr), 0);
    ASSERT_EQ(c->hdr.x8, 1);
    swmv8td_x8_start(c->x8, c->hdr.quant, int32_t(s263t_read(&c->bits, 1)));
    swmv8_x8_blk b{};
    ASSERT_EQ(swmv8td_x8_dec_blk(d.h, &b, 0), 0);
    for (int r = 0; r < 8; ++r)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(c->fb.origin[0][r * ys + x], want[8 * r + x]) << r << "," << x;

    EXPECT_EQ(swmv8td_x8_dec_blk(nullptr, &b, 0), -1);
    EXPECT_EQ(swmv8td_x8_dec_blk(d.h, nullptr, 0), -1);
    EXPECT_EQ(swmv8td_x8_dec_blk(d.h, &b, 3), -1);
    b = swmv8_x8_blk{};
    b.x = 2 * c->mb_cols;
    EXPECT_EQ(swmv8td_x8_dec_blk(d.h, &b, 0), -1) << "past the last block column";
    b = swmv8_x8_blk{};
    EXPECT_EQ(swmv8td_x8_dec_blk(d.h, &b, 1), -1) << "chroma names a bottom-right luma block";
    int32_t err;
    void *v7 = swmv7td_create(3, &err);
    EXPECT_EQ(swmv8td_x8_dec_blk(v7, &b, 0), -1) << "another decoder's handle";
    swmv7td_delete(v7);
}

// The exported code tables in the layout the decoders read them: the
// family's sets in WMV8's order with their escape codes, the DC tables by
// DC table bit + 2 for chroma with their shortest and escape codes, and
// the X8 tables and zero-predictor weights.
TEST(Wmv8Tables, ExportedLayout)
{
    struct Set {
        int32_t count;
        uint32_t escape;
        uint8_t escape_len;
    };
    // luma 0, chroma 0, luma 1, chroma 1, luma 2, chroma 2
    const Set sets[6] = {{133, 0x16, 7}, {149, 0x0D, 9}, {186, 0x4A, 9}, {169, 0x169, 9}, {103, 0x3, 7}, {103, 0x3, 7}};
    for (int k = 0; k < 6; ++k) {
        const swmv8td_coef_tbl &t = swmv8td_tbl_ac_coef[k];
        ASSERT_EQ(t.count, sets[k].count) << k;
        EXPECT_EQ(t.codes[t.count - 1].code, sets[k].escape) << k;
        EXPECT_EQ(t.codes[t.count - 1].len, sets[k].escape_len) << k;
        // the family's own lookups are built from these lists
        const msm4_code *c = nullptr;
        const int32_t family = k % 2 ? MSM4_SET_CHROMA + k / 2 : MSM4_SET_LUMA + k / 2;
        EXPECT_EQ(msm4_tbl_coef_codes(family, &c), t.count);
        EXPECT_EQ(c, t.codes);
        EXPECT_EQ(msm4_tables_get()->coef[family].last, t.last);
    }
    // shortest codes: luma 0 "01" (0,0,1); chroma 0 "11" (1,0,1)
    EXPECT_EQ(swmv8td_tbl_ac_coef[0].codes[0].code, 1u);
    EXPECT_EQ(swmv8td_tbl_ac_coef[0].codes[0].len, 2);
    EXPECT_EQ(swmv8td_tbl_ac_coef[0].last[0], 0);
    EXPECT_EQ(swmv8td_tbl_ac_coef[0].run[0], 0);
    EXPECT_EQ(swmv8td_tbl_ac_coef[0].level[0], 1);

    // [DC bit + 2 * chroma]: magnitudes 0 and 1, and the escape's length
    const uint32_t dc0[4][2][2] = {{{1, 1}, {1, 2}}, {{2, 2}, {3, 2}}, {{0, 2}, {1, 2}}, {{0, 2}, {1, 2}}};
    const uint8_t esc_len[4] = {24, 26, 23, 25};
    for (int k = 0; k < 4; ++k) {
        const swmv8td_code *t = swmv8td_tbl_dc_diff[k];
        for (int m = 0; m < 2; ++m) {
            EXPECT_EQ(t[m].code, dc0[k][m][0]) << k << " " << m;
            EXPECT_EQ(t[m].len, dc0[k][m][1]) << k << " " << m;
        }
        EXPECT_EQ(t[MSM4_DC_ESCAPE].len, esc_len[k]) << k;
        EXPECT_EQ(t, msm4_tbl_dc_codes(k & 1, k >> 1));
    }
    // pattern 000000 is "1", 100000 is "0110"
    EXPECT_EQ(swmv8td_tbl_i_cbpcy[0].code, 1u);
    EXPECT_EQ(swmv8td_tbl_i_cbpcy[0].len, 1);
    EXPECT_EQ(swmv8td_tbl_i_cbpcy[32].code, 6u);
    EXPECT_EQ(swmv8td_tbl_i_cbpcy[32].len, 4);

    EXPECT_EQ(swmv8td_x8_orient_codes(5), swmv8td_x8_orient_tbl[5]);
    EXPECT_EQ(swmv8td_x8_dc_codes(15), swmv8td_x8_dc_tbl[15]);
    EXPECT_EQ(swmv8td_x8_ac_codes(31), swmv8td_x8_ac_tbl[31]);
    // (top, left) of row 0 column 7 and row 7 column 0
    EXPECT_EQ(swmv8td_zero_pred_weights[7][0], 772);
    EXPECT_EQ(swmv8td_zero_pred_weights[7][1], 72);
    EXPECT_EQ(swmv8td_zero_pred_weights[56][0], 110);
    EXPECT_EQ(swmv8td_zero_pred_weights[56][1], 1172);
}

// ---- Loop filter ----

// The filter of one pixel pair, written from its definition: p[0..7] are
// the eight samples across the edge.
void model_pair(uint8_t *s[8], int qp)
{
    int p[9];
    for (int i = 0; i < 8; ++i) p[i + 1] = *s[i];
    auto a = [](int x1, int x2, int x3, int x4) {
        const int v = 2 * (x1 - x4) - 5 * (x2 - x3) + 4;
        return v >= 0 ? v / 8 : -((-v + 7) / 8); // floor
    };
    const int a0 = a(p[3], p[4], p[5], p[6]), a1 = a(p[1], p[2], p[3], p[4]), a2 = a(p[5], p[6], p[7], p[8]);
    const int a3 = std::min(std::abs(a1), std::abs(a2));
    const int clip = (p[4] - p[5]) / 2;
    if (!(std::abs(a0) < qp && a3 < std::abs(a0) && clip != 0)) return;
    const int sg = a0 > 0 ? 1 : -1;
    int d = 5 * (sg * a3 - a0) / 8;
    d = clip > 0 ? std::clamp(d, 0, clip) : std::clamp(d, clip, 0);
    *s[3] = uint8_t(p[4] - d);
    *s[4] = uint8_t(p[5] + d);
}

struct Plane {
    uint8_t *pix;
    int w, h;
    uint8_t *at(int x, int y) { return pix + y * w + x; }
};

// An edge below row y (horizontal) or right of column x (vertical), n
// pairs starting at the other coordinate.
void model_hor(Plane &pl, int x0, int y, int n, int qp)
{
    for (int x = x0; x < x0 + n; ++x) {
        uint8_t *s[8];
        for (int i = 0; i < 8; ++i) s[i] = pl.at(x, y - 3 + i);
        model_pair(s, qp);
    }
}
void model_ver(Plane &pl, int x, int y0, int n, int qp)
{
    for (int y = y0; y < y0 + n; ++y) {
        uint8_t *s[8];
        for (int i = 0; i < 8; ++i) s[i] = pl.at(x - 3 + i, y);
        model_pair(s, qp);
    }
}

// The whole picture in the filter's edge order.
void model_picture(Bytes &yuv, int w, int h, int qp)
{
    const int mbw = w / 16, mbh = h / 16;
    Plane y{yuv.data(), w, h};
    for (int r = 0; r < mbh; ++r) {
        const bool last = r == mbh - 1;
        model_hor(y, 0, 16 * r + 7, 16, qp);
        if (!last) model_hor(y, 0, 16 * r + 15, 16, qp);
        for (int c = 1; c < mbw; ++c) {
            model_ver(y, 16 * c - 9, 16 * r, 16, qp);
            model_hor(y, 16 * c, 16 * r + 7, 16, qp);
            if (!last) model_hor(y, 16 * c, 16 * r + 15, 16, qp);
            model_ver(y, 16 * c - 1, 16 * r, 16, qp);
        }
        model_ver(y, 16 * mbw - 9, 16 * r, 16, qp);
    }
    for (int p = 0; p < 2; ++p) {
        Plane c{yuv.data() + size_t(w) * h + size_t(p) * (w / 2) * (h / 2), w / 2, h / 2};
        for (int r = 0; r < mbh; ++r) {
            const bool last = r == mbh - 1;
            if (!last) model_hor(c, 0, 8 * r + 7, 8, qp);
            for (int k = 1; k < mbw; ++k) {
                if (!last) model_hor(c, 8 * k, 8 * r + 7, 8, qp);
                model_ver(c, 8 * k - 1, 8 * r, 8, qp);
            }
        }
    }
}

class Wmv8LoopFilter : public ::testing::TestWithParam<std::pair<const char *, int>> {};

// With the loop-filter bit set, our picture is ffmpeg's decode of the
// unedited stream filtered by the model; ffmpeg's own filtered decode
// (its H.263 Annex J filter) is only recorded.
TEST_P(Wmv8LoopFilter, EqualsModelOfFfmpegDecode)
{
    const std::string name = GetParam().first;
    const int qp = GetParam().second;
    const auto [w, h] = size_of(name);
    ASSERT_EQ(w % 16, 0);
    ASSERT_EQ(h % 16, 0);
    Bytes block = load(fx(name + ".bin"));
    ASSERT_GT(block.size(), 12u);
    block[6] |= 0x40;
    Decoder d;
    Image img(w, h);
    ASSERT_EQ(d.decode(block, &img), 0);
    EXPECT_EQ(d.ctx()->hdr.quant, qp);
    Bytes model = load(fx(name + ".yuv"));
    ASSERT_EQ(model.size(), img.pix.size());
    const Bytes unfiltered = model;
    model_picture(model, w, h, qp);
    // Below quantiser 3 no pair can change (|a0| = 1 gives d = 0).
    if (qp > 2) {
        EXPECT_NE(model, unfiltered) << "the filter changes nothing";
    }
    EXPECT_TRUE(img.pix == model) << name << ": PSNR against the model " << psnr(img.pix, model);
    const Bytes ff = load(fx(name + ".lf.yuv"));
    ASSERT_EQ(ff.size(), img.pix.size());
    std::printf("%s: loop filter on, PSNR against ffmpeg's filtered decode %.2f dB (unfiltered %.2f dB)\n",
                name.c_str(), psnr(img.pix, ff), psnr(unfiltered, ff));
}
INSTANTIATE_TEST_SUITE_P(Files, Wmv8LoopFilter,
                         ::testing::Values(std::make_pair("wmv8_mb_q2", 2), std::make_pair("wmv8_mb_q4", 4),
                                           std::make_pair("wmv8_mb_q9", 9), std::make_pair("wmv8_mb_q31", 31)));

// The worked cases: a flat area stays, a step of 8 moves by one at
// quantiser 4 and not at 3, in both directions.
TEST(Wmv8LoopFilter, WorkedCases)
{
    struct Case {
        uint8_t lo, hi;
        int qp;
        uint8_t p4, p5;
    } cases[] = {{50, 50, 31, 50, 50}, {10, 18, 4, 11, 17}, {10, 18, 3, 10, 18}, {18, 10, 4, 17, 11}};
    for (const Case &c : cases) {
        for (int dir = 0; dir < 2; ++dir) {
            uint8_t buf[16 * 16];
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) buf[y * 16 + x] = (dir ? x : y) < 8 ? c.lo : c.hi;
            if (dir)
                swmv8t_df_ver(buf + 7, c.qp, 16, 16);
            else
                swmv8t_df_hor(buf + 7 * 16, c.qp, 16, 16);
            for (int k = 0; k < 16; ++k) {
                const uint8_t a = dir ? buf[k * 16 + 7] : buf[7 * 16 + k];
                const uint8_t b = dir ? buf[k * 16 + 8] : buf[8 * 16 + k];
                ASSERT_EQ(a, c.p4) << int(c.lo) << "/" << int(c.hi) << " qp " << c.qp << " dir " << dir;
                ASSERT_EQ(b, c.p5);
            }
        }
    }
}

constexpr int kGuard = 32;

TEST(Swmv8tDsp, FiltersMatchReference)
{
    std::mt19937 rng(7);
    const swmv8t_dsp &ref = *swmv8t_dsp_ref(), &simd = *swmv8t_dsp_simd();
    for (int iter = 0; iter < 4000; ++iter) {
        const int count = rng() % 2 ? 16 : 8;
        const int stride = 24 + int(rng() % 19);
        const int qp = 1 + int(rng() % 31);
        const int rows = 24;
        Bytes a(kGuard * 2 + rows * stride);
        // Steps across the edge (where the filter acts), gradients and noise.
        const int base = int(rng() % 256), step = int(rng() % 48) - 24, slope = int(rng() % 7) - 3;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < stride; ++x) {
                const bool far = iter & 1 ? x >= 12 : y >= 12;
                int v = base + (far ? step : 0) + slope * (iter & 1 ? x : y) +
                        (iter % 5 == 0 ? int(rng() % 256) - 128 : int(rng() % 5) - 2);
                a[kGuard + y * stride + x] = uint8_t(std::clamp(v, 0, 255));
            }
        Bytes b = a;
        uint8_t *pa = a.data() + kGuard, *pb = b.data() + kGuard;
        if (iter & 1) {
            ref.df_ver(pa + 4 * stride + 11, qp, stride, count);
            simd.df_ver(pb + 4 * stride + 11, qp, stride, count);
        } else {
            ref.df_hor(pa + 11 * stride + 3, qp, stride, count);
            simd.df_hor(pb + 11 * stride + 3, qp, stride, count);
        }
        ASSERT_EQ(a, b) << "iteration " << iter;
    }
}

TEST(Swmv8tDsp, X8KernelsMatchReference)
{
    std::mt19937 rng(11);
    const swmv8t_dsp &ref = *swmv8t_dsp_ref(), &simd = *swmv8t_dsp_simd();
    for (int iter = 0; iter < 6000; ++iter) {
        const int stride = 24 + int(rng() % 19);
        const int q = 1 + int(rng() % 31);
        const int rows = 24;
        Bytes a(kGuard * 2 + rows * stride);
        // Smooth areas (the strong filter), steps (the weak one) and noise.
        const int base = int(rng() % 256), step = int(rng() % 40) - 20, slope = int(rng() % 5) - 2;
        const int noise = iter % 4 == 0 ? 256 : iter % 4 == 1 ? 9 : 3;
        const bool left = iter & 1;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < stride; ++x) {
                const bool far = left ? x >= 12 : y >= 12;
                const int v = base + (far ? step : 0) + slope * (left ? x : y) + int(rng() % noise) - noise / 2;
                a[kGuard + y * stride + x] = uint8_t(std::clamp(v, 0, 255));
            }
        Bytes b = a;
        ref.x8_df(a.data() + kGuard + 8 * stride + 12, stride, q, left);
        simd.x8_df(b.data() + kGuard + 8 * stride + 12, stride, q, left);
        ASSERT_EQ(a, b) << "filter, iteration " << iter;
        int16_t res[64];
        for (auto &v : res) v = int16_t(int(rng() % 1100) - 550);
        Bytes c = a;
        ref.x8_add(a.data() + kGuard + 3 * stride + 5, stride, res);
        simd.x8_add(c.data() + kGuard + 3 * stride + 5, stride, res);
        ASSERT_EQ(a, c) << "add, iteration " << iter;
    }
}

TEST(Swmv8tDsp, X8PredictorsMatchReference)
{
    std::mt19937 rng(13);
    const swmv8t_dsp &ref = *swmv8t_dsp_ref(), &simd = *swmv8t_dsp_simd();
    for (int iter = 0; iter < 3000; ++iter) {
        uint8_t edge[41];
        // Extremes, smooth ramps and noise.
        const int kind = iter % 3, base = int(rng() % 256);
        for (int i = 0; i < 41; ++i)
            edge[i] = uint8_t(kind == 0 ? (rng() % 2 ? 255 : 0) : kind == 1 ? (base + 3 * i) & 255 : rng());
        const int stride = 8 + int(rng() % 21);
        for (int mode = 0; mode < 12; ++mode) {
            Bytes a(kGuard * 2 + 8 * stride, 0xA5), b = a;
            ref.x8_sc(mode, edge, a.data() + kGuard, stride);
            simd.x8_sc(mode, edge, b.data() + kGuard, stride);
            ASSERT_EQ(a, b) << "mode " << mode << ", iteration " << iter;
        }
    }
}

// A flat block with a final DC of +1 at quantiser 31 next to white: the
// fill (31 * 67 + 4) >> 3 = 260 is clamped to 255 (a wrap would give 4).
TEST(Wmv8X8Block, FlatFillIsClamped)
{
    uint8_t y[16 * 16], cb[8 * 8], cr[8 * 8], hist[4] = {};
    std::memset(y, 255, sizeof y);
    swmv8_x8 s{};
    s.mbw = s.mbh = 1;
    s.hist = hist;
    s.plane[0] = y, s.plane[1] = cb, s.plane[2] = cr;
    s.stride[0] = 16, s.stride[1] = s.stride[2] = 8;
    swmv8td_x8_start(&s, 31, 0);
    swmv8_x8_blk b;
    swmv8td_x8_predict(&s, &b, 1, 1, 0);
    EXPECT_FALSE(swmv8td_x8_setup(&s, &b)); // flat: no orientation code
    ASSERT_EQ(b.flat, 1);
    EXPECT_EQ(b.pred_dc, 255);
    swmv8_x8_coefs k{};
    k.dc_level = 1;
    k.dc_final = 1;
    swmv8td_x8_place(&s, &b, &k);
    for (int r = 8; r < 16; ++r)
        for (int c = 8; c < 16; ++c) ASSERT_EQ(y[r * 16 + c], 255);
    EXPECT_EQ(hist[3], 0); // mode 0, no AC codes
}

// ---- Headers ----

TEST(Wmv8Headers, SequenceAndPicture)
{
    // ffmpeg's configuration: 25 fps, 195 kbit/s, flags 1 0 1 1 0 1, one slice.
    const uint8_t cfg[4] = {0xC8, 0xC3, 0xB4, 0x80};
    msm4_seq_hdr seq{};
    ASSERT_EQ(swmv8td_vld_slh(cfg, 4, &seq), 0);
    EXPECT_EQ(seq.frame_rate, 25);
    EXPECT_EQ(seq.bit_rate, 195);
    EXPECT_EQ(seq.loop_filter, 0);
    EXPECT_EQ(seq.x8_allowed, 1);
    EXPECT_EQ(seq.per_mb_allowed, 1);
    EXPECT_EQ(seq.slice_count, 1);
    EXPECT_EQ(swmv8td_vld_slh(cfg, 3, &seq), -1);
    const uint8_t no_slices[4] = {0xC8, 0xC3, 0xB4, 0x00};
    EXPECT_EQ(swmv8td_vld_slh(no_slices, 4, &seq), -1);

    // Picture: type 0, intra code 0x55, quantiser 9, X8 0, per-mb flag 0,
    // chroma "10", luma "11", DC bit 1.
    struct Case {
        uint8_t x8_allowed, per_mb_allowed;
        uint32_t bits;
        int nbits;
        int rc, x8, per_mb, chroma, luma, dc;
    } cases[] = {
        {1, 1, 0b0'1010101'01001'0'0'10'11'1u, 20, 0, 0, 0, 1, 2, 1},
        {1, 1, 0b0'1010101'01001'0'1'1u, 16, 0, 0, 1, 0, 0, 1},
        {1, 1, 0b0'1010101'01001'1u, 14, 0, 1, 0, 0, 0, 0},
        // Sets not allowed: no flag, no set codes (both sets 0), then the DC bit.
        {1, 0, 0b0'1010101'01001'0'1u, 15, 0, 0, 0, 0, 0, 1},
        // No X8 bit: the per-macroblock flag follows the quantiser.
        {0, 1, 0b0'1010101'01001'0'0'0'1u, 17, 0, 0, 0, 0, 0, 1},
        {1, 1, 0b1'01001u, 6, -1, 0, 0, 0, 0, 0},          // predicted
        {1, 1, 0b0'1010101'00000'0'0'0'0'1u, 18, -1, 0, 0, 0, 0, 0}, // quantiser 0
    };
    for (const Case &c : cases) {
        msm4_seq_hdr s = seq;
        s.slice_count = 1;
        s.x8_allowed = c.x8_allowed;
        s.per_mb_allowed = c.per_mb_allowed;
        uint8_t buf[8] = {};
        const uint32_t v = c.bits << (32 - c.nbits);
        for (int i = 0; i < 4; ++i) buf[i] = uint8_t(v >> (24 - 8 * i));
        s263t_bits b;
        s263t_bits_init(&b, buf, sizeof buf);
        msm4_pic_hdr hdr{};
        ASSERT_EQ(swmv8td_vld_plh(&b, &s, &hdr), c.rc) << std::hex << c.bits;
        if (c.rc) continue;
        EXPECT_EQ(s263t_bit_pos(&b), c.nbits);
        EXPECT_EQ(hdr.intra_code, 0x55);
        EXPECT_EQ(hdr.quant, 9);
        EXPECT_EQ(hdr.x8, c.x8);
        EXPECT_EQ(hdr.per_mb_sets, c.per_mb);
        EXPECT_EQ(hdr.chroma_set, c.chroma);
        EXPECT_EQ(hdr.luma_set, c.luma);
        EXPECT_EQ(hdr.dc_set, c.dc);
    }
    // DC scalers and default predictors.
    EXPECT_EQ(swmv8td_dq_dc_scaler(4, 1), 8);
    EXPECT_EQ(msm4_dc_default(8), 128);
    EXPECT_EQ(swmv8td_dq_dc_scaler(9, 1), 10);
    EXPECT_EQ(msm4_dc_default(10), 102);
}

// ---- Result codes ----

Bytes framed(int w, int h, const uint8_t cfg[4], const Bytes &unit)
{
    Bytes b = {uint8_t(w >> 8), uint8_t(w), uint8_t(h >> 8), uint8_t(h), cfg[0], cfg[1], cfg[2], cfg[3]};
    const uint32_t n = uint32_t(unit.size());
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(n >> s));
    b.insert(b.end(), unit.begin(), unit.end());
    return b;
}

TEST(Wmv8Codes, RefusedInput)
{
    for (int32_t opt : {0, 2, 3, 5}) {
        int32_t err = 0;
        EXPECT_EQ(swmv8td_create(opt, &err), nullptr);
        EXPECT_EQ(err, STHMBC_ERR_ARG);
    }
    const Bytes good = load(fx("wmv8_q4.bin"));
    ASSERT_GT(good.size(), 12u);
    const uint8_t *cfg = good.data() + 4;
    const Bytes frame(good.begin() + 12, good.end());
    Decoder d;
    ASSERT_NE(d.h, nullptr);
    Image img(170, 100);
    struct Case {
        const char *what;
        Bytes in;
        int32_t rc;
    };
    std::vector<Case> cases;
    cases.push_back({"4 bytes", Bytes(good.begin(), good.begin() + 4), STHMBC_ERR_ENDED});
    cases.push_back({"size and part of the configuration", Bytes(good.begin(), good.begin() + 7), STHMBC_ERR_ENDED});
    cases.push_back({"size and configuration only", Bytes(good.begin(), good.begin() + 8), STHMBC_ERR_ENDED});
    cases.push_back({"3 length bytes", Bytes(good.begin(), good.begin() + 11), STHMBC_ERR_ENDED});
    {
        Bytes b = good;
        b[8] = b[9] = b[10] = b[11] = 0;
        cases.push_back({"length 0", b, STHMBC_ERR_FORMAT});
        b[8] = 0x80;
        b[11] = 1;
        cases.push_back({"length with the top bit", b, STHMBC_ERR_FORMAT});
        cases.push_back({"length beyond the input", Bytes(good.begin(), good.end() - 1), STHMBC_ERR_FORMAT});
    }
    {
        const uint8_t no_slices[4] = {cfg[0], cfg[1], cfg[2], uint8_t(cfg[3] & 0x7F)};
        cases.push_back({"slice count 0", framed(170, 100, no_slices, frame), STHMBC_ERR_DATA});
        Bytes p = frame;
        p[0] |= 0x80;
        cases.push_back({"predicted picture", framed(170, 100, cfg, p), STHMBC_ERR_DATA});
        Bytes q0 = frame;
        // Type 1 bit, intra code 7 bits, then the quantiser: bits 8..12.
        q0[1] &= 0x07;
        cases.push_back({"quantiser 0", framed(170, 100, cfg, q0), STHMBC_ERR_DATA});
        cases.push_back({"4096 wide", framed(4096, 100, cfg, frame), STHMBC_ERR_FEATURE});
        cases.push_back({"4081 tall", framed(170, 4081, cfg, frame), STHMBC_ERR_FEATURE});
        cases.push_back({"no width", framed(0, 100, cfg, frame), STHMBC_ERR_FEATURE});
    }
    for (const Case &c : cases) {
        sthmbc_info info{};
        info.picture = 77;
        EXPECT_EQ(d.decode(c.in, &img, &info), c.rc) << c.what;
        EXPECT_EQ(info.picture, 77) << c.what;
    }
    // A foreign handle, no input, no options.
    sthmb_bitb in{};
    in.addr = const_cast<uint8_t *>(good.data());
    in.data_size = int64_t(good.size());
    sthmbc_opt opt{};
    EXPECT_EQ(swmv8td_decode(nullptr, &in, &opt, nullptr, nullptr), STHMBC_ERR_ARG);
    EXPECT_EQ(swmv8td_decode(d.h, &in, nullptr, nullptr, nullptr), STHMBC_ERR_ARG);
    in.data_size = 0;
    EXPECT_EQ(swmv8td_decode(d.h, &in, &opt, nullptr, nullptr), STHMBC_ERR_ARG);
    // The same handle decodes the good picture after all of these.
    EXPECT_EQ(d.decode(good, &img), 0);
    swmv8td_delete(nullptr);
    int foreign[16] = {};
    swmv8td_delete(foreign);
}

// A unit after a picture that ends early: the remaining units are never
// read, and a second unit is taken from what is left (4 + L each).
TEST(Wmv8Codes, SecondUnitAndDecoderRow)
{
    const Bytes good = load(fx("wmv8_q9.bin"));
    ASSERT_GT(good.size(), 12u);
    Bytes two = good;
    two.insert(two.end(), good.begin() + 8, good.end()); // a second unit
    Decoder d;
    Image a(170, 100), b(170, 100);
    ASSERT_EQ(d.decode(good, &a), 0);
    ASSERT_EQ(d.decode(two, &b), 0);
    EXPECT_EQ(a.pix, b.pix);
    const sthmbc_dec_row *row = sthmbc_find_decoder(106);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->option, 4);
    EXPECT_EQ(row->create, &swmv8td_create);
}

} // namespace
