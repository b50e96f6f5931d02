// smp43td and swmv7td against ffmpeg's decode of the same one-picture
// files, end to end through the engine from AVI and ASF, the code tables,
// the macroblock layer's rules on hand-written pictures, and the result
// codes of refused input.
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

#include <mediathumb/smp43td.h>
#include <mediathumb/sthmb.h>
#include <mediathumb/swmv7td.h>

#include "msm4_int.h"

// Declared here by hand, so the signature and the C linkage must agree with the definition; the
// compiler does not compare the two.
extern "C" int32_t smp43td_slice_height(int32_t code, int32_t mb_rows);

namespace {

using Bytes = std::vector<uint8_t>;

// Without FIXTURE_DIR the path is relative to the working directory of the test run.
std::string fx(const std::string &name)
{
    const char *dir = std::getenv("FIXTURE_DIR");
    return std::string(dir ? dir : "fixtures") + "/thumbdec_msmpeg4/" + name;
}

// A file that cannot be opened gives an empty vector and no error, which is why the tests check
// for empty input before they decode.
Bytes load(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Input framing 3 around one frame.
Bytes framing(int w, int h, const Bytes &frame)
{
    // Eight header bytes, high byte first: width and height in 16 bits each, then the frame length
    // in 32. A 176x144 frame of 1000 bytes starts 00 B0 00 90 00 00 03 E8.
    Bytes b = {uint8_t(w >> 8), uint8_t(w), uint8_t(h >> 8), uint8_t(h)};
    const uint32_t n = uint32_t(frame.size());
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(n >> s));
    b.insert(b.end(), frame.begin(), frame.end());
    return b;
}

// Output picture with its own pixel memory. img holds raw pointers into pix, so a copied Image
// would still point at the source's buffer; pass it by reference.
struct Image {
    // Chroma planes are rounded up for odd sizes. The fill value 0x55 differs from the mid-grey
    // 128, so pixels the decoder did not write can be told from grey ones.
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
        // The three planes lie back to back without padding, the same layout as the reference
        // files.
        img.plane[0] = pix.data();
        img.plane[1] = pix.data() + size_t(w) * h;
        img.plane[2] = img.plane[1] + size_t(img.stride[1]) * img.height[1];
    }
    int w, h;
    Bytes pix;
    simgp_img img;
};

enum Codec { kMp43, kWmv7 };

// Owns one decoder handle and sends each call to the codec that created it. A refused create is
// not reported here: h and err hold the outcome.
struct Decoder {
    explicit Decoder(Codec c, int32_t option = 3) : codec(c)
    {
        h = c == kMp43 ? smp43td_create(option, &err) : swmv7td_create(option, &err);
    }
    ~Decoder() { codec == kMp43 ? smp43td_delete(h) : swmv7td_delete(h); }
    // The input structure takes a non-const address, hence the cast. Without an Image the decoder
    // gets a null picture.
    int32_t decode(const Bytes &b, Image *out, sthmbc_info *info = nullptr)
    {
        sthmb_bitb in{};
        in.addr = const_cast<uint8_t *>(b.data());
        in.data_size = int64_t(b.size());
        sthmbc_opt opt{};
        return codec == kMp43 ? smp43td_decode(h, &in, &opt, out ? &out->img : nullptr, info)
                              : swmv7td_decode(h, &in, &opt, out ? &out->img : nullptr, info);
    }
    // Gives tests a view of the decoder's internal state. Both codecs use the same context type
    // behind their void handle.
    msm4_ctx *ctx() const { return static_cast<msm4_ctx *>(h); }
    Codec codec;
    void *h;
    int32_t err = 0;
};

struct PlaneStat {
    double psnr;
    int max_diff;
};

// Our planes against ffmpeg's yuv420p (chroma (w+1)/2 wide).
std::vector<PlaneStat> compare(const Image &img, const Bytes &ref)
{
    // Returns one entry per plane, in the order Y, U, V.
    std::vector<PlaneStat> st;
    const int w = img.w, h = img.h, cw = (w + 1) / 2, ch = (h + 1) / 2;
    // The reference rounds its chroma size up, so its offsets use cw and ch even where fewer
    // pixels are compared. At width 175 a chroma row is 88 bytes long and 87 of them are compared.
    const size_t roff[3] = {0, size_t(w) * h, size_t(w) * h + size_t(cw) * ch};
    for (int p = 0; p < 3; ++p) {
        // The decoder hands over w/2 x h/2 chroma: compare what it has.
        const int pw = p ? w / 2 : w, ph = p ? h / 2 : h, rstride = p ? cw : w;
        double se = 0;
        int mx = 0;
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw; ++x) {
                const int a = img.img.plane[p][y * img.img.stride[p] + x];
                const size_t at = roff[p] + size_t(y) * rstride + x;
                // A reference that is too short counts as -1000, which pushes the difference far
                // over the limit, so a missing or cut file fails the test and is never read past
                // its end.
                const int b = at < ref.size() ? ref[at] : -1000;
                se += double(a - b) * (a - b);
                mx = std::max(mx, std::abs(a - b));
            }
        const double mse = se / (double(pw) * ph);
        // Identical planes would divide by zero, so 99 dB stands for a perfect match.
        st.push_back({mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse), mx});
    }
    return st;
}

void size_of(const std::string &name, int *w, int *h)
{
    *w = *h = 0;
    // If the file is missing, the reads fail and both sizes stay at the 0 set above, which the
    // callers' later checks catch.
    std::ifstream(fx(name + ".size")) >> *w >> *h;
}

// Decodes one fixture and holds it against its reference. Each name needs three files: .bin with
// the bare frame, .yuv with the expected planes and .size with width and height as text.
void expect_matches(Codec codec, const std::string &name)
{
    const Bytes frame = load(fx(name + ".bin")), ref = load(fx(name + ".yuv"));
    ASSERT_FALSE(frame.empty()) << name;
    int w, h;
    size_of(name, &w, &h);
    ASSERT_GT(w, 0);
    Decoder d(codec);
    Image img(w, h);
    sthmbc_info info{};
    // The bare frame gets its header here, with the size taken from the .size file.
    ASSERT_EQ(d.decode(framing(w, h, frame), &img, &info), 0) << name;
    EXPECT_EQ(info.decoded_width, w); // the picture's size, not its macroblocks'
    EXPECT_EQ(info.decoded_height, h);
    EXPECT_EQ(info.picture, 1);
    const auto st = compare(img, ref);
    for (int p = 0; p < 3; ++p) {
        std::printf("%-12s plane %d: %.2f dB, max diff %d\n", name.c_str(), p, st[p].psnr, st[p].max_diff);
        // 48 dB allows a mean squared error of about 1, so rounding differences of the inverse
        // transform pass. The limit of 4 on a single pixel catches a small local error that the
        // average would hide.
        EXPECT_GE(st[p].psnr, 48.0) << name << " plane " << p;
        EXPECT_LE(st[p].max_diff, 4) << name << " plane " << p;
    }
}

// One test case per fixture name, so a failure names the file it belongs to.
class Mp43Peer : public ::testing::TestWithParam<const char *> {};
TEST_P(Mp43Peer, FirstPictureMatchesFfmpeg) { expect_matches(kMp43, GetParam()); }
INSTANTIATE_TEST_SUITE_P(Files, Mp43Peer,
                         ::testing::Values("mp43_q1", "mp43_q2", "mp43_q7", "mp43_q8", "mp43_q31", "mp43_odd",
                                           "mp43_cif", "mp43_base", "slice_24", "slice_25", "slice_27",
                                           "slice_31"));

class Wmv7Peer : public ::testing::TestWithParam<const char *> {};
TEST_P(Wmv7Peer, FirstPictureMatchesFfmpeg) { expect_matches(kWmv7, GetParam()); }
INSTANTIATE_TEST_SUITE_P(Files, Wmv7Peer,
                         ::testing::Values("wmv7_q1", "wmv7_q2", "wmv7_q7", "wmv7_q8", "wmv7_q31", "wmv7_odd",
                                           "wmv7_br_hi", "wmv7_br_lo"));

// The engine opens the AVI and ASF files, frames the first picture and
// picks the decoder by media type.
TEST(Msm4Engine, ExtractFromAviAndAsf)
{
    // Each container file is paired with the .size and .yuv files of the same base name.
    for (const char *file : {"mp43_q2.avi", "mp43_odd.avi", "wmv7_q2.asf", "wmv7_odd.asf"}) {
        SCOPED_TRACE(file);
        const std::string name = std::string(file).substr(0, std::string(file).find('.'));
        int w, h;
        size_of(name, &w, &h);
        sthmb_info info;
        int32_t err = 0;
        sthmb_ctx *c = sthmb_open(fx(file).c_str(), &info, &err);
        ASSERT_NE(c, nullptr) << err;
        ASSERT_EQ(info.video_count, 1);
        Image img(w, h);
        sthmb_req req{};
        req.time = 0;
        int64_t found = -5;
        // A failed extract is only recorded, not fatal, so the context is still closed.
        EXPECT_EQ(sthmb_extract(c, &req, &img.img, &found), 0);
        sthmb_close(c);
        const auto st = compare(img, load(fx(name + ".yuv")));
        for (int p = 0; p < 3; ++p) EXPECT_GE(st[p].psnr, 48.0) << "plane " << p;
    }
}

// ---- Code tables ----

int32_t shortest(const msm4_code *c, int32_t n)
{
    int32_t m = 99;
    for (int32_t i = 0; i < n; ++i) m = std::min<int32_t>(m, c[i].len);
    return m;
}

// Sum of 2^-len over the codes, times 2^26: a complete code set gives 2^26.
int64_t kraft(const msm4_code *c, int32_t n)
{
    // The scale 2^26 keeps every term whole, because the longest code, in DC luma set 1, has 26
    // bits; a longer one would need a negative shift. A 1-bit code adds 2^25, half of the total.
    int64_t s = 0;
    for (int32_t i = 0; i < n; ++i) s += int64_t(1) << (26 - c[i].len);
    return s;
}

// Keeps leading zeros, since they belong to the code: {0x2, 4} gives "0010".
std::string bits(const msm4_code &c)
{
    std::string s;
    for (int i = c.len - 1; i >= 0; --i) s += char('0' + ((c.code >> i) & 1));
    return s;
}

TEST(Msm4Tables, CountsShortestAndEscapeCodes)
{
    const msm4_tables *t = msm4_tables_get();
    ASSERT_NE(t, nullptr);
    // One row per set in the family's numbering, luma 0 to 2 and then chroma 0 to 2. codes leaves
    // out the escape, and so does longest.
    struct SetCase {
        int32_t codes;
        const char *escape;
        int32_t longest;
        const char *first;
    } kSets[6] = {{132, "0010110", 13, "01"},   {185, "001001010", 15, "01"}, {102, "0000011", 12, "10"},
                  {148, "000001101", 15, "100"}, {168, "101101001", 15, "000"}, {102, "0000011", 12, "10"}};
    for (int set = 0; set < 6; ++set) {
        SCOPED_TRACE(set);
        const msm4_code *c = nullptr;
        const int32_t n = msm4_tbl_coef_codes(set, &c);
        EXPECT_EQ(n - 1, kSets[set].codes);
        EXPECT_EQ(bits(c[n - 1]), kSets[set].escape);
        int32_t longest = 0;
        for (int32_t i = 0; i < n - 1; ++i) longest = std::max<int32_t>(longest, c[i].len);
        EXPECT_EQ(longest, kSets[set].longest);
        EXPECT_EQ(bits(c[0]), kSets[set].first);
        // A sum above 2^26 would mean that two codes collide. A smaller sum is allowed, as a set
        // may leave some bit strings unused.
        EXPECT_LE(kraft(c, n), int64_t(1) << 26);
    }
    // (last, run, level) of the shortest codes named for each set.
    const msm4_coef_set &l0 = t->coef[0], &c0 = t->coef[3], &c1 = t->coef[4];
    // Packs the three values into one decimal number: last 1, run 0, level 1 reads as 101. Index
    // 85 is the first symbol with last 1, so this also checks the total of the last-0 levels.
    EXPECT_EQ(l0.last[85] * 100 + l0.run[85] * 10 + l0.level[85], 101); // "1010" (1,0,1)
    EXPECT_EQ(c0.last[81] * 100 + c0.run[81] * 10 + c0.level[81], 101); // "11" (1,0,1)
    EXPECT_EQ(c1.last[99] * 100 + c1.run[99] * 10 + c1.level[99], 101); // "011" (1,0,1)

    // DC sets: shortest codes and the escape lengths.
    const char *kDcFirst[2][2][4] = {{{"1", "01", "0001", "00001"}, {"00", "01", "101", "1001"}},
                                     {{"10", "11", "011", "0010"}, {"00", "01", "100", "111"}}};
    // Escape lengths by set, then luma and chroma. No other code of a list may be longer than its
    // escape.
    const int kDcEscape[2][2] = {{24, 23}, {26, 25}};
    for (int s = 0; s < 2; ++s)
        for (int ch = 0; ch < 2; ++ch) {
            const msm4_code *c = msm4_tbl_dc_codes(s, ch);
            for (int m = 0; m < 4; ++m) EXPECT_EQ(bits(c[m]), kDcFirst[s][ch][m]) << s << ch << m;
            EXPECT_EQ(c[MSM4_DC_ESCAPE].len, kDcEscape[s][ch]);
            for (int m = 0; m < 120; ++m) EXPECT_LE(c[m].len, kDcEscape[s][ch]);
            EXPECT_LE(kraft(c, 120), int64_t(1) << 26);
        }
    const msm4_code *pat = msm4_tbl_pattern_codes();
    EXPECT_EQ(bits(pat[0]), "1");
    // Pattern 32 has only bit 5 set, so block 0 alone is marked.
    EXPECT_EQ(bits(pat[32]), "0110");
    EXPECT_EQ(bits(pat[25]), "0011100010010");
    // The pattern codes must use up every bit string, so no input can miss the table.
    EXPECT_EQ(kraft(pat, 64), int64_t(1) << 26);
    EXPECT_EQ(shortest(pat, 64), 1);
}

// Every code of every table decodes through the lookups to its own value.
TEST(Msm4Tables, LookupsDecodeEveryCode)
{
    const msm4_tables *t = msm4_tables_get();
    ASSERT_NE(t, nullptr);
    auto check = [](const msm4_vlc &v, const msm4_code *c, int32_t n) {
        for (int32_t i = 0; i < n; ++i) {
            uint8_t buf[8] = {};
            // Moves the code to the top of a 64-bit word so that it starts at the first bit of the
            // buffer; the rest is zeros. The 3-bit code 101 becomes the byte 0xA0.
            const uint64_t word = uint64_t(c[i].code) << (64 - c[i].len);
            for (int k = 0; k < 8; ++k) buf[k] = uint8_t(word >> (56 - 8 * k));
            s263t_bits b;
            s263t_bits_init(&b, buf, 8);
            ASSERT_EQ(msm4_vlc_read(&b, v), i);
            // The position is checked as well as the symbol, because a wrong length stored in a
            // sub-table would only disturb the codes that follow.
            ASSERT_EQ(s263t_bit_pos(&b), c[i].len);
        }
    };
    check(t->pattern, msm4_tbl_pattern_codes(), 64);
    for (int s = 0; s < 2; ++s)
        for (int ch = 0; ch < 2; ++ch) check(t->dc[s][ch], msm4_tbl_dc_codes(s, ch), 120);
    for (int set = 0; set < 6; ++set) {
        const msm4_code *c = nullptr;
        const int32_t n = msm4_tbl_coef_codes(set, &c);
        // n includes the escape, so it too must decode to its own index.
        check(t->coef[set].vlc, c, n);
    }
}

// ---- Hand-written pictures ----

struct BitWriter {
    // Bits are written from the highest down, and unused bits of the last byte stay 0. put(5, 3)
    // on an empty writer gives the byte 0xA0.
    Bytes b;
    int n = 0;
    void put(uint32_t v, int len)
    {
        for (int i = len - 1; i >= 0; --i) {
            // A new zero byte is added only when the next bit needs it, so a whole number of bytes
            // leaves no empty one behind.
            if (n % 8 == 0) b.push_back(0);
            if ((v >> i) & 1) b.back() |= uint8_t(0x80 >> (n % 8));
            ++n;
        }
    }
    void code(const msm4_code &c) { put(c.code, c.len); }
};

// Version 3 header: intra, quantiser q, slice code, sets 0, DC set 0.
void mp43_header(BitWriter &w, int q, int slice_code = 23)
{
    // The header is 15 bits long, so the first macroblock starts in the middle of a byte. Slice
    // code 23 gives a single slice over all rows.
    w.put(0, 2);
    w.put(uint32_t(q), 5);
    w.put(uint32_t(slice_code), 5);
    w.put(0, 1);
    w.put(0, 1);
    w.put(0, 1);
}

TEST(Msm4Layer, PatternPredictionInTheCorner)
{
    struct Case {
        // The coded pattern holds differences from a prediction, not the flags themselves. With 32
        // only block 0 is marked, but blocks 1 to 3 predict from their neighbours and come out set
        // too, giving 111100, which is 0x3C.
        int coded;
        int final_pattern;
    } kCases[] = {{0, 0}, {32, 0x3C}};
    for (const auto &c : kCases) {
        BitWriter w;
        mp43_header(w, 4);
        w.code(msm4_tbl_pattern_codes()[c.coded]);
        w.put(0, 1); // no AC prediction
        const msm4_code *l0 = nullptr;
        msm4_tbl_coef_codes(0, &l0);
        for (int blk = 0; blk < 6; ++blk) {
            // Every block has a DC code, coded or not. Code 0 means magnitude 0, and no sign
            // follows it.
            w.code(msm4_tbl_dc_codes(0, blk >= 4)[0]);
            // Coefficients must follow the final pattern, not the transmitted one; writing them
            // for block 0 alone would put the reader out of step.
            if ((c.final_pattern >> (5 - blk)) & 1) {
                w.code(l0[85]); // last 1, run 0, level 1
                // Sign bit, 0 for plus.
                w.put(0, 1);
            }
        }
        Decoder d(kMp43);
        Image img(16, 16);
        ASSERT_EQ(d.decode(framing(16, 16, w.b), &img), 0);
        msm4_ctx *h = d.ctx();
        // The map has a border row above and a border column on the left, so the first macroblock
        // is at row 1, column 1: index 3 when the picture is one macroblock wide.
        EXPECT_EQ(h->cbp_map[(1) * (h->mb_cols + 1) + 1], c.final_pattern) << c.coded;
    }
}

TEST(Msm4Layer, Rules)
{
    // DC ties: version 3 predicts from the top, WMV7 from the left.
    EXPECT_TRUE(msm4_dc_pred_top(100, 90, 80, msm4_variant_mp43.dc_tie_top));
    // The middle value is 10 away from both others, so only the variant's tie flag decides.
    EXPECT_FALSE(msm4_dc_pred_top(100, 90, 80, msm4_variant_wmv7.dc_tie_top));
    // Without a tie the flag has no effect: gaps of 1 and 19 choose the top even with flag 0, and
    // in the next line gaps of 40 and 20 choose the left even with flag 1.
    EXPECT_TRUE(msm4_dc_pred_top(100, 99, 80, 0));
    EXPECT_FALSE(msm4_dc_pred_top(100, 60, 80, 1));

    // DC scalers and the default predictor.
    struct Scale {
        // The two codecs agree at q 4 and part at higher q, so these rows would show if their
        // scale tables were swapped.
        Codec codec;
        int q, luma, chroma;
    } kScales[] = {{kMp43, 4, 8, 8}, {kWmv7, 4, 8, 8}, {kMp43, 10, 18, 11}, {kWmv7, 10, 11, 11},
                   {kMp43, 31, 39, 22}, {kWmv7, 31, 21, 22}};
    for (const auto &s : kScales) {
        const msm4_variant &v = s.codec == kMp43 ? msm4_variant_mp43 : msm4_variant_wmv7;
        EXPECT_EQ(v.dc_scale[0][s.q], s.luma) << s.q;
        EXPECT_EQ(v.dc_scale[1][s.q], s.chroma) << s.q;
    }
    // 128 times the scaler 8 is 1024, the DC coefficient of a flat block of value 128.
    EXPECT_EQ(msm4_dc_default(8), 128);

    // Slice heights: codes of 22 and below, and codes beyond mbh + 22,
    // give 0 (one slice).
    struct Slice {
        // The height is rows / (code - 22), rounded down: code 24 with 9 rows gives 9 / 2 = 4, and
        // code 31 gives 9 / 9 = 1, but 0 with 8 rows.
        int code, rows, height;
    } kSlices[] = {{23, 9, 9}, {24, 9, 4}, {25, 9, 3}, {31, 9, 1}, {31, 8, 0}, {22, 9, 0}, {0, 9, 0}, {1, 255, 0}};
    for (const auto &c : kSlices) EXPECT_EQ(smp43td_slice_height(c.code, c.rows), c.height) << c.code;

    // Dequantisation: 2 q |l| + (q odd ? q : q - 1), signed; zeros stay.
    struct Dq {
        // For q 6 and level -2 the size is 2 * 6 * 2 + 5 = 29 with the sign put back. For q 31 and
        // -255 it is 15810 + 31 = 15841, still within 16 bits.
        int q, level, value;
    } kDq[] = {{6, -2, -29}, {7, 1, 21}, {1, 1, 3}, {31, -255, -15841}, {2, 0, 0}};
    for (const auto &c : kDq) {
        msm4_mb mb{};
        mb.coef[1] = int16_t(c.level);
        // A value that dequantisation would change, so the check below shows that position 0 is
        // left alone.
        mb.coef[0] = 77;
        msm4_dq_mb(&mb, c.q);
        EXPECT_EQ(mb.coef[1], c.value) << c.q << " " << c.level;
        EXPECT_EQ(mb.coef[0], 77); // DC is the DC step's
    }
}

// A form-3 escape that lands beyond position 63, and an escape read
// where a form-1 code should be, fail the picture.
TEST(Msm4Layer, BadCoefficientsFailThePicture)
{
    const msm4_code *l0 = nullptr;
    msm4_tbl_coef_codes(0, &l0);
    for (int form = 0; form < 2; ++form) {
        BitWriter w;
        mp43_header(w, 4);
        w.code(msm4_tbl_pattern_codes()[32]); // block 0 coded (final 111100)
        w.put(0, 1);
        w.code(msm4_tbl_dc_codes(0, 0)[0]);
        // Symbol 132 is the escape of luma set 0, one past its 132 coefficients.
        w.code(l0[132]); // escape
        if (form == 0) {
            w.put(0, 2);  // form 3
            w.put(1, 1);  // last
            // DC holds position 0, so the coefficients begin at 1, and a run of 63 lands on 64,
            // one past the end of the block.
            w.put(63, 6); // run 63 at position 1
            w.put(1, 8);
        } else {
            w.put(1, 1); // form 1, then another escape
            w.code(l0[132]);
            w.put(0, 8);
        }
        // Padding, so that the reader does not run out of bits first. An exhausted unit gives
        // result 0 and would hide the error under test.
        w.put(0, 32);
        Decoder d(kMp43);
        Image img(16, 16);
        sthmbc_info info{};
        // A marker value: a failed decode must leave the caller's info as it was.
        info.decoded_width = 1234;
        EXPECT_EQ(d.decode(framing(16, 16, w.b), &img, &info), STHMBC_ERR_DATA) << form;
        EXPECT_EQ(info.decoded_width, 1234);
    }
}

// ---- Result codes ----

TEST(Msm4Codes, RefusedInput)
{
    // The other tests create their decoders with option 3; these neighbouring values must give no
    // handle and set the error.
    for (int32_t opt : {0, 2, 4}) {
        int32_t err = 0;
        EXPECT_EQ(smp43td_create(opt, &err), nullptr);
        EXPECT_EQ(err, STHMBC_ERR_ARG);
        EXPECT_EQ(swmv7td_create(opt, &err), nullptr);
        EXPECT_EQ(err, STHMBC_ERR_ARG);
    }
    const Bytes frame = load(fx("mp43_q2.bin"));
    ASSERT_FALSE(frame.empty());
    struct Case {
        Bytes input;
        int32_t rc;
    };
    Bytes top_bit = framing(176, 144, frame);
    // Byte 4 is the highest byte of the length, so this claims 0x80000000 bytes, which is negative
    // as a signed 32-bit number.
    top_bit[4] = 0x80;
    top_bit[5] = top_bit[6] = top_bit[7] = 0;
    Bytes zero_len = framing(176, 144, frame);
    zero_len[4] = zero_len[5] = zero_len[6] = zero_len[7] = 0;
    Bytes longer = framing(176, 144, frame);
    longer.pop_back(); // the unit claims one byte more than there is
    Bytes short_len = framing(176, 144, frame);
    // One byte short of the 8-byte header. It counts as the end of input, while a complete header
    // with a bad length is a format error.
    short_len.resize(7);
    const Case kCases[] = {
        {{0, 176, 0, 144}, STHMBC_ERR_ENDED},
        {short_len, STHMBC_ERR_ENDED},
        {top_bit, STHMBC_ERR_FORMAT},
        {zero_len, STHMBC_ERR_FORMAT},
        {longer, STHMBC_ERR_FORMAT},
        {framing(4096, 144, frame), STHMBC_ERR_FEATURE},
        {framing(176, 4081, frame), STHMBC_ERR_FEATURE},
        {framing(0, 144, frame), STHMBC_ERR_FEATURE},
    };
    for (const auto &c : kCases) {
        Decoder d(kMp43);
        Image img(16, 16);
        EXPECT_EQ(d.decode(c.input, &img), c.rc);
    }
    // Not intra: refused with the info untouched.
    for (Codec codec : {kMp43, kWmv7}) {
        for (int type : {1, 2, 3}) {
            Bytes f = load(fx(codec == kMp43 ? "mp43_q2.bin" : "wmv7_q2.bin"));
            // The picture type is in the top two bits of the first byte. The other six are kept,
            // so only the type is wrong.
            f[0] = uint8_t((f[0] & 0x3F) | type << 6);
            Decoder d(codec);
            Image img(176, 144);
            sthmbc_info info{};
            info.picture = 7;
            EXPECT_EQ(d.decode(framing(176, 144, f), &img, &info), STHMBC_ERR_DATA) << codec << type;
            EXPECT_EQ(info.picture, 7);
        }
    }
    // A NULL handle, a foreign one, no options.
    EXPECT_EQ(smp43td_decode(nullptr, nullptr, nullptr, nullptr, nullptr), STHMBC_ERR_ARG);
    Decoder wmv(kWmv7);
    const Bytes in = framing(176, 144, frame);
    sthmb_bitb b{};
    b.addr = const_cast<uint8_t *>(in.data());
    b.data_size = int64_t(in.size());
    sthmbc_opt opt{};
    // The handle is a live decoder, but of the other codec, so the entry point has to recognise
    // its own handles.
    EXPECT_EQ(smp43td_decode(wmv.h, &b, &opt, nullptr, nullptr), STHMBC_ERR_ARG);
    // This call must not free anything, because wmv's destructor still deletes the handle at the
    // end of the test.
    smp43td_delete(wmv.h); // foreign: ignored
    // The temporary decoder lives until the end of this statement, so its handle is valid during
    // the call and the missing options are what gets refused.
    EXPECT_EQ(smp43td_decode(Decoder(kMp43).h, &b, nullptr, nullptr, nullptr), STHMBC_ERR_ARG);
}

// Slice codes of 22 and below make one slice in version 3, as code 23
// does; WMV7 reads its slice code and does not use it.
TEST(Msm4Codes, LowSliceCodesMakeOneSlice)
{
    for (Codec codec : {kMp43, kWmv7}) {
        const Bytes base = load(fx(codec == kMp43 ? "mp43_base.bin" : "wmv7_q2.bin"));
        ASSERT_FALSE(base.empty());
        Decoder ref(codec);
        Image want(176, 144);
        ASSERT_EQ(ref.decode(framing(176, 144, base), &want), 0);
        for (int code : {0, 1, 21, 22, 31}) {
            // With 9 macroblock rows, code 31 makes slices of a single row in version 3, so the
            // picture may rightly differ from the reference.
            if (codec == kMp43 && code == 31) continue; // 9 slices of one row
            Bytes f = base;
            // The slice code follows 2 bits of type and 5 of quantiser, so it covers bits 8 to 4
            // of the first 16-bit word and crosses the byte boundary. Clearing 0x1F0 and adding
            // code << 4 changes nothing else; code 22 adds 0x160.
            const uint32_t v = (uint32_t(f[0]) << 8 | f[1]) & ~(0x1Fu << 4);
            const uint32_t e = v | uint32_t(code) << 4;
            f[0] = uint8_t(e >> 8);
            f[1] = uint8_t(e);
            Decoder d(codec);
            Image img(176, 144);
            ASSERT_EQ(d.decode(framing(176, 144, f), &img), 0) << code;
            // Compares all three planes byte for byte with no tolerance, as the same decoder made
            // both pictures.
            EXPECT_EQ(img.pix, want.pix) << codec << " code " << code;
        }
    }
}

// WMV7's two per-column byte arrays come with its predictor store, one
// byte per macroblock column each, and are clear after a picture; the
// version 3 decoder has none.
TEST(Msm4Codes, Wmv7ColumnArrays)
{
    for (Codec codec : {kMp43, kWmv7}) {
        const Bytes f = load(fx(codec == kMp43 ? "mp43_q2.bin" : "wmv7_q2.bin"));
        ASSERT_FALSE(f.empty());
        Decoder d(codec);
        Image img(176, 144);
        ASSERT_EQ(d.decode(framing(176, 144, f), &img), 0);
        const msm4_ctx *h = d.ctx();
        // Read from the context after the decode, since the arrays are internal and not part of
        // the decoded output.
        for (const uint8_t *a : h->wmv7_col) {
            if (codec == kMp43) {
                EXPECT_EQ(a, nullptr);
                continue;
            }
            ASSERT_NE(a, nullptr);
            for (int c = 0; c < h->mb_cols; ++c) EXPECT_EQ(a[c], 0) << c;
        }
    }
}

// A unit that ends early: result 0, what it never reached is mid-grey.
TEST(Msm4Codes, ExhaustedUnitLeavesGrey)
{
    for (const char *name : {"mp43_q2", "wmv7_q2"}) {
        Bytes f = load(fx(std::string(name) + ".bin"));
        ASSERT_FALSE(f.empty());
        // The frame is cut before framing() writes its length, so header and data agree. A header
        // that claims more than is there would be refused as a format error instead.
        f.resize(f.size() / 3);
        Decoder d(name[0] == 'm' ? kMp43 : kWmv7);
        Image img(176, 144);
        sthmbc_info info{};
        ASSERT_EQ(d.decode(framing(176, 144, f), &img, &info), 0) << name;
        // The picture still counts as decoded. The pixel check that follows would find 0x55 if the
        // decoder had left the unreached rows unwritten.
        EXPECT_EQ(info.picture, 1);
        // The last luma row of the picture is never reached.
        for (int x = 0; x < 176; ++x) ASSERT_EQ(img.pix[size_t(143) * 176 + x], 128) << name << " x " << x;
    }
}

} // namespace
