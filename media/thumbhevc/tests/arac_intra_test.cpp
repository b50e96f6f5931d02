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
