// Intra reconstruction through the public calls: the thumbnail engine's
// call pattern, heap use of a 1080p stream in 16x16 CTBs, corrupt slice
// data ending the slice with an error, wrong trailing bits reported.
#include "test_util.h"

#include <malloc.h>

namespace {

std::vector<uint8_t> read_intra(const std::string &name)
{
    const char *dir = std::getenv("FIXTURE_DIR");
    std::ifstream f(std::string(dir ? dir : ".") + "/hevc_intra/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

size_t heap_in_use()
{
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// kind 1, no worker table, configs 20001 and 2202, decode until the first
// pull succeeds: the first IDR picture, checked against its MD5 SEI
TEST(Intra, EngineCallPatternGivesTheFirstPicture)
{
    auto data = read_intra("crop_win.hevc");
    ASSERT_FALSE(data.empty());
    Decoder d;
    ASSERT_NE(d.h, nullptr);
    int one = 1, four = 4;
    ASSERT_EQ(aracd_config(d.h, ARACD_CFG_CHECK_HASH, &one, &four), 0);
    d.set(ARACD_CFG_SAO_SPREAD, 0);
    d.set(ARACD_CFG_FLUSH, 1);
    sxqk_imgb *img = nullptr;
    for (auto &u : split_units(data)) {
        ASSERT_GE(d.feed(u), 0);
        if (d.pull(nullptr, &img) == 0)
            break;
    }
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->colour, 11);
    EXPECT_EQ(img->width, 410);
    EXPECT_EQ(img->height, 234);
    img->release(img);
}

// one 1080p picture in 16x16 CTBs decodes within 64 MB of heap
TEST(Intra, HdInSmallCtbsStaysWithin64MB)
{
    auto data = read_intra("hd_ctu16.hevc");
    ASSERT_FALSE(data.empty());
    size_t before = heap_in_use(), peak = before;
    {
        Decoder d;
        if (heap_in_use() == 0)
            GTEST_SKIP() << "the allocator keeps no mallinfo (sanitizer build)";
        int one = 1, four = 4;
        aracd_config(d.h, ARACD_CFG_CHECK_HASH, &one, &four);
        d.set(ARACD_CFG_FLUSH, 1);
        int pictures = 0;
        for (auto &u : split_units(data)) {
            EXPECT_EQ(d.feed(u), 0); // the MD5 SEI matches
            peak = std::max(peak, heap_in_use());
            if (d.pull() == 0)
                pictures++;
        }
        while (d.pull() == 0)
            pictures++;
        EXPECT_EQ(pictures, 1);
    }
    EXPECT_LT(peak - before, static_cast<size_t>(64) << 20);
}

// Corrupt slice data: the call returns, with -202 for data that cannot be
// parsed (runs of ones hit the level and Exp-Golomb prefix caps, runs of
// zeros end no slice), and the next picture decodes.
TEST(Intra, CorruptSliceDataEndsTheSlice)
{
    auto data = read_intra("ctu32.hevc");
    ASSERT_FALSE(data.empty());
    auto units = split_units(data);
    struct Case {
        uint8_t fill;
        size_t from; // bytes after the unit's start
    } cases[] = {{0xFF, 12}, {0x00, 12}, {0xFF, 200}, {0x55, 40}};
    for (const Case &c : cases) {
        Decoder d;
        int first_slice = -1, results = 0;
        for (size_t i = 0; i < units.size(); i++) {
            std::vector<uint8_t> u = units[i];
            int type = (u[u[2] == 1 ? 3 : 4] >> 1) & 63;
            bool idr = type == 19 || type == 20;
            if (idr && first_slice < 0) {
                first_slice = static_cast<int>(i);
                for (size_t k = c.from; k < u.size(); k++)
                    u[k] = c.fill;
                int r = d.feed(u);
                EXPECT_EQ(r, ARACD_ERR_BITSTREAM) << int(c.fill) << " from " << c.from;
                continue;
            }
            if (first_slice >= 0 && idr)
                results += d.feed(u) == 0;
            else
                d.feed(u);
        }
        EXPECT_EQ(results, 1) << "the second picture decodes";
    }
}

std::vector<uint8_t> read_lf(const std::string &name)
{
    const char *dir = std::getenv("FIXTURE_DIR");
    std::ifstream f(std::string(dir ? dir : ".") + "/hevc_lf/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// the three planes of a picture, rows without padding
std::vector<uint8_t> planes(const arac_picbuf *p)
{
    std::vector<uint8_t> out;
    for (int c = 0; c < 3; c++) {
        int w = c ? p->width_chroma : p->width, hh = c ? p->height_chroma : p->height;
        int st = c ? p->stride_chroma : p->stride_luma;
        const auto *o = static_cast<const uint8_t *>(p->origin[c]);
        for (int y = 0; y < hh; y++)
            out.insert(out.end(), o + y * st, o + y * st + w);
    }
    return out;
}
void set_planes(arac_picbuf *p, const std::vector<uint8_t> &v)
{
    size_t k = 0;
    for (int c = 0; c < 3; c++) {
        int w = c ? p->width_chroma : p->width, hh = c ? p->height_chroma : p->height;
        int st = c ? p->stride_chroma : p->stride_luma;
        auto *o = static_cast<uint8_t *>(p->origin[c]);
        for (int y = 0; y < hh; y++, k += static_cast<size_t>(w))
            std::memcpy(o + y * st, v.data() + k, static_cast<size_t>(w));
    }
}

TEST(Intra, LoopFiltersKeepThePictureFormat)
{
    // A 4:2:0 picture is left unfinished after its first slice; then two
    // 4:2:2 SPS units of the same id: the second is parsed into the record
    // of the first SPS, which the picture still points at, before its
    // filters run (as when a new sequence starts). The filters keep to the
    // picture's own format: same samples as before, no reads or writes past
    // its chroma planes.
    auto a = split_units(read_lf("both_slices.hevc")), b = split_units(read_lf("d8_422.hevc"));
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    auto type = [](const std::vector<uint8_t> &u) { return (u[u[2] == 1 ? 3 : 4] >> 1) & 63; };
    Decoder d;
    for (auto &u : a) {
        ASSERT_EQ(d.feed(u), 0);
        if (type(u) < 32)
            break;
    }
    ASSERT_TRUE(d.h->pic);
    ASSERT_GT(d.h->ctu_remaining, 0u);
    arac_picbuf *pic = d.h->pic;
    const std::vector<uint8_t> before = planes(pic);
    auto filter = [&] {
        EXPECT_EQ(aracd_deblock_scu_dqp(d.h, pic), 0);
        for (int c = 0; c < 3; c++)
            EXPECT_EQ(aracd_sao(d.h, nullptr, pic, c), 0);
        return planes(pic);
    };
    const std::vector<uint8_t> want = filter();
    EXPECT_NE(want, before) << "the first slice is filtered";
    set_planes(pic, before);
    for (auto &u : b)
        if (type(u) == 33) {
            EXPECT_EQ(d.feed(u), 0);
            EXPECT_EQ(d.feed(u), 0);
            break;
        }
    ASSERT_EQ(d.h->sps->chroma_format_idc, 2);
    EXPECT_EQ(filter(), want);
}

TEST(Intra, WrongTrailingBitsReachTheCaller)
{
    // the first picture's slice: bits after its stop bit or a byte after
    // its trailing bits give -202, yet the picture is complete, matches its
    // MD5 SEI and comes out; the second picture is untouched
    auto data = read_intra("ctu32.hevc");
    ASSERT_FALSE(data.empty());
    auto units = split_units(data);
    enum { kNone, kBitAfterStop, kByteAfter, kZeroWords };
    for (int mode : {kNone, kBitAfterStop, kByteAfter, kZeroWords}) {
        Decoder d;
        d.set(ARACD_CFG_CHECK_HASH, 1);
        int slices = 0, errors = 0, other = 0;
        for (auto u : units) {
            int type = (u[u[2] == 1 ? 3 : 4] >> 1) & 63;
            bool slice = type < 32;
            if (slice && slices++ == 0) {
                if (mode == kBitAfterStop) {
                    ASSERT_NE(u.back() & 1, 1) << "stop bit is the last bit";
                    u.back() |= 1;
                } else if (mode == kByteAfter) {
                    u.push_back(0x80);
                } else if (mode == kZeroWords) {
                    const uint8_t zw[] = {0, 0, 3, 0, 0, 3};
                    u.insert(u.end(), zw, zw + 6);
                }
            }
            int r = d.feed(u);
            if (slice && slices == 1)
                errors += r == ARACD_ERR_BITSTREAM;
            else
                other += r != 0;
        }
        EXPECT_EQ(errors, mode == kBitAfterStop || mode == kByteAfter ? 1 : 0) << "mode " << mode;
        EXPECT_EQ(other, 0) << "mode " << mode << ": hash or later units";
        d.set(ARACD_CFG_FLUSH, 1);
        int pictures = 0, poc = 0;
        while (d.pull(&poc) == 0 && poc != -999)
            pictures++;
        EXPECT_EQ(pictures, slices) << "mode " << mode;
    }
}

} // namespace
