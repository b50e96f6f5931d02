// s263td against ffmpeg's decode of the same one-picture streams, the
// same picture fed unit by unit or behind length prefixes, and the
// result codes of refused streams (header bits edited here).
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

#include <mediathumb/s263td.h>

#include "s263td_int.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Without FIXTURE_DIR the path is relative to the working directory, so the tests then depend on
// where they are started.
std::string fx(const std::string &name)
{
    const char *dir = std::getenv("FIXTURE_DIR");
    return std::string(dir ? dir : "fixtures") + "/thumbdec_h263/" + name;
}

// A file that can't be opened gives an empty vector, not an error. The callers notice through
// their size checks or the decoder's result.
Bytes load(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void size_of(const std::string &name, int *w, int *h)
{
    *w = *h = 0;
    // If the file is missing the reads leave both values alone, so the zeros set above are what
    // the caller's check sees.
    std::ifstream f(fx(name + ".size"));
    f >> *w >> *h;
}

// Owns one decoder handle for the length of a test. The create call sits in the constructor body
// because err gets its initial 0 before the body runs; in the initialiser list, its result would
// be overwritten by that 0.
struct Decoder {
    explicit Decoder(int32_t option = 0) { h = s263td_create(option, &err); }
    ~Decoder() { s263td_delete(h); }
    void *h;
    int32_t err = 0;
};

// A yuv420p image of w x h (chroma halves rounded down, as the decoder
// hands them over for odd sizes too).
struct Image {
    // Allocates the three planes back to back in pix: 180x132 takes 23760 + 2 * 90 * 66 = 35640
    // bytes. The plane pointers lead into pix, so they survive a move, which keeps the vector's
    // buffer, but a copy would still point at the source's pixels.
    Image(int w, int h) : w(w), h(h), pix(size_t(w) * h + 2 * size_t(w / 2) * (h / 2), 0x55)
    {
        std::memset(&img, 0, sizeof img);
        img.fmt = SIMGP_FMT_YUV420;
        for (int p = 0; p < 3; ++p) {
            img.width[p] = p ? w / 2 : w;
            img.height[p] = p ? h / 2 : h;
            // No padding between rows, which lets the tests compare pix as a whole.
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

// Wraps the bytes in the decoder's input struct with zeroed options. A null out passes a null
// image, used where only the result code matters.
int32_t decode(void *dec, const uint8_t *data, size_t n, Image *out, sthmbc_info *info = nullptr)
{
    sthmb_bitb in{};
    // The address field is not const, so the cast is needed to pass constant data.
    in.addr = const_cast<uint8_t *>(data);
    in.data_size = int64_t(n);
    sthmbc_opt opt{};
    return s263td_decode(dec, &in, &opt, out ? &out->img : nullptr, info);
}

int32_t decode(void *dec, const Bytes &b, Image *out, sthmbc_info *info = nullptr)
{
    return decode(dec, b.data(), b.size(), out, info);
}

struct PlaneStat {
    double psnr;
    int max_diff;
};

// Our image against ffmpeg's yuv420p frame (chroma (w+1)/2 wide).
std::vector<PlaneStat> compare(const Image &img, const Bytes &ref)
{
    std::vector<PlaneStat> st;
    // The reference rounds chroma up and the decoder rounds it down: at width 5 the reference has
    // 3 chroma columns and ours 2. Only the shared part is compared, with each side stepping by
    // its own stride.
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
                // A reference that is too short counts as -1000, so each sample it lacks differs
                // by at least 1000 and fails the max_diff limit instead of reading past the end.
                const int b = at < ref.size() ? ref[at] : -1000;
                se += double(a - b) * (a - b);
                mx = std::max(mx, std::abs(a - b));
            }
        const double mse = se / (double(pw) * ph);
        // Identical planes would divide by zero, so 99 stands for a perfect match.
        st.push_back({mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse), mx});
    }
    return st;
}

// Byte offsets of the start-code prefixes (00 00, then a byte with its
// top bit set) after the first byte.
std::vector<size_t> start_codes(const Bytes &b)
{
    std::vector<size_t> at;
    // Starting at 1 skips the picture's own start code, which would otherwise yield an empty first
    // unit.
    for (size_t i = 1; i + 2 < b.size(); ++i)
        if (!b[i] && !b[i + 1] && (b[i + 2] & 0x80)) at.push_back(i);
    return at;
}

// Cuts before each start code, so n codes give n + 1 units and joining them gives the input back.
// The first unit holds the picture header and what follows it up to the first code.
std::vector<Bytes> split_units(const Bytes &b)
{
    std::vector<Bytes> units;
    size_t from = 0;
    for (size_t at : start_codes(b)) {
        units.emplace_back(b.begin() + long(from), b.begin() + long(at));
        from = at;
    }
    units.emplace_back(b.begin() + long(from), b.end());
    return units;
}

Bytes with_lengths(const std::vector<Bytes> &units)
{
    Bytes out;
    for (const Bytes &u : units) {
        const uint32_t n = uint32_t(u.size());
        // Big-endian, top byte first: a unit of 300 bytes gets 00 00 01 2C.
        for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(n >> s));
        out.insert(out.end(), u.begin(), u.end());
    }
    return out;
}

// Bits count from the top of the first byte, as in the stream: position 35 is byte 4 with mask
// 0x80 >> 3 = 0x10. There is no bounds check, so callers make sure the buffer is long enough.
void set_bit(Bytes &b, int pos, bool v)
{
    const uint8_t m = uint8_t(0x80 >> (pos & 7));
    b[size_t(pos / 8)] = uint8_t(v ? b[size_t(pos / 8)] | m : b[size_t(pos / 8)] & ~m);
}

// Base names of fixtures: each has a .h263 stream, a .yuv reference and a .size file with width
// and height.
const char *const kStreams[] = {
    "base_sqcif_q1", "base_sqcif_q8", "base_sqcif_q31", "base_qcif_q1", "base_qcif_q8",
    "base_qcif_q31", "base_qcif_dquant", "base_cif_q1",   "base_cif_q8",    "base_cif_q31", "plus_custom",
    "plus_aic",      "plus_loop",     "plus_slices",    "plus_umv",     "plus_all",
    "plus_aic_q31",  "flv_qvga",      "flv_custom",
};

class S263tdPeer : public ::testing::TestWithParam<const char *> {};

TEST_P(S263tdPeer, FirstPictureMatchesFfmpeg)
{
    const std::string name = GetParam();
    int w, h;
    size_of(name, &w, &h);
    // Must come before the Image is built, since w and h are 0 when the size file is missing.
    ASSERT_GT(w, 0) << "fixture " << name;
    const Bytes stream = load(fx(name + ".h263")), ref = load(fx(name + ".yuv"));
    Decoder dec;
    Image img(w, h);
    sthmbc_info info{};
    ASSERT_EQ(decode(dec.h, stream, &img, &info), 0);
    EXPECT_EQ(info.picture, 1);
    EXPECT_EQ(info.decoded_width, w);
    EXPECT_EQ(info.decoded_height, h);
    const auto st = compare(img, ref);
    char line[160];
    std::snprintf(line, sizeof line, "Y %.2f dB max %d, Cb %.2f dB max %d, Cr %.2f dB max %d", st[0].psnr,
                  st[0].max_diff, st[1].psnr, st[1].max_diff, st[2].psnr, st[2].max_diff);
    std::printf("%-16s %s\n", name.c_str(), line);
    // Puts the figures into the test report as well, so they can be read when the test passes.
    RecordProperty("planes", line);
    for (int p = 0; p < 3; ++p) {
        // A tolerance, not equality, because two decoders may round the inverse transform
        // differently. 48 dB is a mean squared error of about 1.03; the limit on the largest
        // difference catches a few bad samples that the mean would hide.
        EXPECT_GE(st[p].psnr, 48.0) << name << " plane " << p;
        EXPECT_LE(st[p].max_diff, 4) << name << " plane " << p;
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, S263tdPeer, ::testing::ValuesIn(kStreams));

// The whole stream in one call is the reference for the split forms.
Image whole_picture(const std::string &name)
{
    int w, h;
    size_of(name, &w, &h);
    Image img(w, h);
    Decoder dec;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and so can't be used in a
    // function that returns an Image.
    EXPECT_EQ(decode(dec.h, load(fx(name + ".h263")), &img), 0);
    return img;
}

class S263tdUnits : public ::testing::TestWithParam<const char *> {};

TEST_P(S263tdUnits, SplitAtStartCodesOverSeveralCalls)
{
    const std::string name = GetParam();
    const Image want = whole_picture(name);
    const std::vector<Bytes> units = split_units(load(fx(name + ".h263")));
    // Three units mean at least two start codes after the first byte, so the loop below makes more
    // than one partial call.
    ASSERT_GE(units.size(), 3u) << name << " has no GOB or slice start codes";
    Decoder dec;
    Image img(want.w, want.h);
    // Each unit but the last must report that the input ended before the picture did. The handle
    // keeps what it has decoded, so the order of calls and the one handle matter.
    for (size_t i = 0; i + 1 < units.size(); ++i)
        ASSERT_EQ(decode(dec.h, units[i], &img), STHMBC_ERR_ENDED) << "unit " << i;
    ASSERT_EQ(decode(dec.h, units.back(), &img), 0);
    EXPECT_EQ(img.pix, want.pix);
}

TEST_P(S263tdUnits, LengthPrefixedUnits)
{
    const std::string name = GetParam();
    const Image want = whole_picture(name);
    // The same units as in the split test, but all in one call, with a length before each one.
    const Bytes framed = with_lengths(split_units(load(fx(name + ".h263"))));
    // Option 1 makes the decoder expect length prefixes; the default 0 takes plain start-code
    // streams.
    Decoder dec(1);
    ASSERT_EQ(dec.err, 0);
    Image img(want.w, want.h);
    ASSERT_EQ(decode(dec.h, framed, &img), 0);
    EXPECT_EQ(img.pix, want.pix);
}

INSTANTIATE_TEST_SUITE_P(Streams, S263tdUnits,
                         ::testing::Values("base_cif_q8", "base_qcif_q1", "plus_slices", "plus_all"));

TEST(S263td, CustomSizeFillsWholeMacroblocks)
{
    Decoder dec;
    sthmbc_info info{};
    // Neither side is a multiple of 16: 180x132 needs 12 by 9 macroblocks, or 192x144, so the
    // picture is smaller than the area its macroblocks cover.
    Image img(180, 132);
    ASSERT_EQ(decode(dec.h, load(fx("plus_custom.h263")), &img, &info), 0);
    EXPECT_EQ(info.decoded_width, 180); // the picture's size, not its macroblocks'
    EXPECT_EQ(info.decoded_height, 132);
    // The handle is the decoder's own context, which s263td_int.h lets the test look into.
    auto *ctx = static_cast<s263td_ctx *>(dec.h);
    EXPECT_EQ(ctx->hdr.width, 180);
    EXPECT_EQ(ctx->hdr.height, 132);
}

// Edits of a picture header and the code each must give.
struct Edit {
    const char *what;
    const char *stream;
    // Pairs of bit position and new value, applied with set_bit. Bits not named keep what the
    // fixture has.
    std::vector<std::pair<int, bool>> bits;
};

TEST(S263td, RefusedHeaderFeatures)
{
    // Baseline: format at bits 35-37, then type, UMV, SAC, AP, PB (38-42).
    // PLUSPTYPE: UFEP 38-40, OPPTYPE 41-58 (SAC 46, RPS 51, ISD 52, AIV 53),
    // MPPTYPE 59-67 (RPR 62, RRU 63).
    const Edit edits[] = {
        {"16CIF", "base_qcif_q8", {{35, true}, {36, false}, {37, true}}},
        {"PB", "base_qcif_q8", {{42, true}}},
        {"SAC", "base_qcif_q8", {{40, true}}},
        {"plus SAC", "plus_aic", {{46, true}}},
        {"RPS", "plus_aic", {{51, true}}},
        {"ISD", "plus_aic", {{52, true}}},
        {"AIV", "plus_aic", {{53, true}}},
        {"RPR", "plus_aic", {{62, true}}},
        {"RRU", "plus_aic", {{63, true}}},
    };
    for (const Edit &e : edits) {
        Bytes b = load(fx(std::string(e.stream) + ".h263"));
        // The highest edited bit is 63, in byte 7, so more than 10 bytes keep set_bit inside the
        // buffer.
        ASSERT_GT(b.size(), 10u);
        for (auto [pos, v] : e.bits) set_bit(b, pos, v);
        // A new handle for each edit, so that no state from a refused header reaches the next
        // case.
        Decoder dec;
        EXPECT_EQ(decode(dec.h, b, nullptr), STHMBC_ERR_DATA) << e.what;
    }
    Decoder dec;
    EXPECT_EQ(decode(dec.h, load(fx("refused_4cif.h263")), nullptr), STHMBC_ERR_DATA) << "4CIF";
}

TEST(S263td, SliceOutOfOrderIsRefused)
{
    std::vector<Bytes> units = split_units(load(fx("plus_slices.h263")));
    ASSERT_GE(units.size(), 4u);
    // Drops the third unit, so the next slice starts at a later macroblock than the one due. At
    // least four units are needed for one to follow the gap.
    units.erase(units.begin() + 2);
    Bytes b;
    for (const Bytes &u : units) b.insert(b.end(), u.begin(), u.end());
    Decoder dec;
    EXPECT_EQ(decode(dec.h, b, nullptr), STHMBC_ERR_DATA);
}

TEST(S263td, InterPictureFirstIsRefused)
{
    const Bytes two = load(fx("two_pictures.h263"));
    size_t second = 0;
    // The mask checks six bits of the third byte: the marker bit and five zeros make a picture
    // start code. GOB codes have a group number other than 0 there and are passed over. The search
    // ends at the first match.
    for (size_t i = 1; i + 2 < two.size() && !second; ++i)
        if (!two[i] && !two[i + 1] && (two[i + 2] & 0xFC) == 0x80) second = i;
    ASSERT_GT(second, 0u);
    Decoder dec;
    const Bytes p(two.begin() + long(second), two.end());
    EXPECT_EQ(decode(dec.h, p, nullptr), STHMBC_ERR_DATA);
    auto *ctx = static_cast<s263td_ctx *>(dec.h);
    EXPECT_EQ(ctx->hdr.pic_type, 1); // the header was read, then refused
    // The intra picture before it still decodes in the same handle.
    Image img(176, 144);
    EXPECT_EQ(decode(dec.h, two, &img), 0);
}

TEST(S263td, ShortInputsAndFraming)
{
    const uint8_t four[4] = {0, 0, 0x80, 0};
    // 0xFC is the marker bit and then 11111, the end-of-sequence code, so the input holds a start
    // code but no picture.
    const uint8_t eos[5] = {0, 0, 0xFC, 0, 0};
    {
        Decoder dec;
        EXPECT_EQ(decode(dec.h, four, 4, nullptr), STHMBC_ERR_ENDED);
        EXPECT_EQ(decode(dec.h, eos, 5, nullptr), STHMBC_ERR_ENDED);
        // A size of 0 is an argument error, unlike the four bytes above, which merely end too
        // early.
        EXPECT_EQ(decode(dec.h, four, 0, nullptr), STHMBC_ERR_ARG);
        EXPECT_EQ(decode(nullptr, eos, 5, nullptr), STHMBC_ERR_ARG);
    }
    const Bytes unit = load(fx("base_qcif_q8.h263"));
    // Prefixes put before the same unit. Those with the top bit set would be negative as a signed
    // 32-bit length, and size + 1 reaches one byte past the data. Only the exact size decodes.
    struct {
        uint32_t len;
        int32_t want;
    } const lengths[] = {
        {0, STHMBC_ERR_FORMAT},
        {0x80000000u, STHMBC_ERR_FORMAT},
        {0xFFFFFFFFu, STHMBC_ERR_FORMAT},
        {uint32_t(unit.size() + 1), STHMBC_ERR_FORMAT}, // beyond the input
        {uint32_t(unit.size()), 0},
    };
    for (const auto &c : lengths) {
        Bytes b = {uint8_t(c.len >> 24), uint8_t(c.len >> 16), uint8_t(c.len >> 8), uint8_t(c.len)};
        b.insert(b.end(), unit.begin(), unit.end());
        Decoder dec(1);
        EXPECT_EQ(decode(dec.h, b, nullptr), c.want) << std::hex << c.len;
    }
    int32_t err = 0;
    // The options are 0 and 1, so the values just outside both ends give no handle and an argument
    // error.
    EXPECT_EQ(s263td_create(2, &err), nullptr);
    EXPECT_EQ(err, STHMBC_ERR_ARG);
    EXPECT_EQ(s263td_create(-1, &err), nullptr);
    EXPECT_EQ(err, STHMBC_ERR_ARG);
    s263td_delete(nullptr);
    int foreign = 0;
    // Passes the address of a local variable: delete has to recognise that it is no handle of its
    // own and leave it alone, as it does with null above.
    s263td_delete(&foreign);
}

// A Sorenson header with the 16-bit size form.
Bytes sorenson_header(uint32_t w, uint32_t h)
{
    Bytes b(16, 0);
    int pos = 0;
    auto put = [&](uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i) set_bit(b, pos++, (v >> i) & 1);
    };
    // The 17-bit start code: sixteen zeros and a one.
    put(1, 17);
    put(1, 5); // version 1
    put(0, 8);
    put(1, 3); // 16-bit width and height
    put(w, 16);
    put(h, 16);
    // Picture type 0, an intra picture, so the header is not refused for needing an earlier one.
    put(0, 2);
    put(1, 1);
    put(5, 5);
    put(0, 1);
    return b;
}

// Calls the header parser directly, so the size limit is tested without picture data. 4080 is 255
// macroblocks and still fits eight bits; 4081 rounds up to 256 and does not. The same limit holds
// for the height, and a zero size is refused too.
TEST(S263td, SorensonSizesBeyondEightBitMacroblockCountsAreRefused)
{
    struct {
        uint32_t w, h;
        int32_t want;
    } const cases[] = {
        {4080, 64, 0}, {4081, 64, 105}, {64, 4096, 105}, {0, 64, 105}, {65535, 65535, 105},
    };
    for (const auto &c : cases) {
        const Bytes b = sorenson_header(c.w, c.h);
        s263t_bits bits;
        s263t_bits_init(&bits, b.data(), int32_t(b.size()));
        s263td_pic_hdr hdr{};
        int32_t have = 0;
        const int32_t rc = s263td_vld_head_pic_sorrenson(&bits, &hdr, &have);
        // The table holds the codes as positive numbers, while the parser returns them negated.
        EXPECT_EQ(rc, c.want ? -c.want : 0) << c.w << "x" << c.h;
        if (rc == 0) {
            EXPECT_EQ(hdr.mb_cols, (c.w + 15) / 16);
            EXPECT_EQ(hdr.width, c.w);
        }
    }
    // Through decode the refusal is -105 and nothing is allocated.
    Decoder dec;
    EXPECT_EQ(decode(dec.h, sorenson_header(8192, 64), nullptr), STHMBC_ERR_DATA);
    // A new handle has no frame buffer, so a null base after the call shows that the size was
    // refused before the allocation.
    EXPECT_EQ(static_cast<s263td_ctx *>(dec.h)->fb.base[0], nullptr);
}

TEST(S263td, TablesOfTheStandard)
{
    // Annex T: '10' at QP 1 gives 3, '11' at QP 31 gives 26.
    EXPECT_EQ(1 + s263t_tbl_mq_dquant[0][1], 3);
    EXPECT_EQ(31 + s263t_tbl_mq_dquant[1][31], 26);
    EXPECT_EQ(s263t_tbl_df_st[12], 6);
    EXPECT_EQ(s263t_tbl_scan_zig[2], 16); // third in zigzag: row 1, column 0
}

} // namespace

namespace {

// Row 103 of the decoder table: the front picks s263td with option 0.
TEST(S263td, DecoderFrontRow103)
{
    const sthmbc_dec_row *row = sthmbc_find_decoder(103);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->option, 0);
    // Compares the function pointer itself, so a row that leads to another decoder fails before
    // any data is decoded.
    EXPECT_EQ(row->create, &s263td_create);
    const Image want = whole_picture("flv_custom");
    int32_t err = 0;
    sthmbcd_ctx *front = sthmbcd_create(103, 0, &err);
    ASSERT_NE(front, nullptr) << err;
    const Bytes b = load(fx("flv_custom.h263"));
    sthmb_bitb in{};
    in.addr = const_cast<uint8_t *>(b.data());
    in.data_size = int64_t(b.size());
    sthmbc_opt opt{};
    Image img(want.w, want.h);
    sthmbc_info info{};
    EXPECT_EQ(sthmbcd_decode(front, &in, &opt, &img.img, &info), 0);
    // The pixels lie in the test's own Image, so they can still be compared after the front is
    // deleted.
    sthmbcd_delete(front);
    EXPECT_EQ(img.pix, want.pix);
}

#ifdef THUMBDEC_DEC_TOOL
// tools/thumbdec-dec h263 writes the same picture.
TEST(S263td, ToolWritesTheSamePicture)
{
    const Image want = whole_picture("plus_custom");
    const std::string out = testing::TempDir() + "s263td_tool.yuv";
    const std::string cmd = std::string(THUMBDEC_DEC_TOOL) + " h263 " + fx("plus_custom.h263") + " " + out +
                            " --size 180x132 > /dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const Bytes got = load(out);
    // Removed before the checks, so a failed ASSERT doesn't leave the file behind.
    std::remove(out.c_str());
    // 23760 luma and 2 * 5940 chroma bytes, 35640 in all. The size must be settled first, since
    // std::equal takes no end for its second range and would read past want.pix if the tool wrote
    // more.
    ASSERT_EQ(got.size(), size_t(180 * 132 + 2 * 90 * 66));
    EXPECT_TRUE(std::equal(got.begin(), got.end(), want.pix.begin()));
}
#endif

} // namespace
