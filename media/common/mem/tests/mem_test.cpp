#include <vornscmn/scmn.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

TEST(AlignedAlloc, AlignedAndReleasable)
{
    using Alloc = void *(*)(int);
    using Free = void (*)(void *);
    const struct {
        Alloc alloc;
        Free free;
    } pairs[] = {{scmn_malloc_align32, scmn_mfree_align32},
                 {scmn_malloc_fast_align32, scmn_mfree_fast_align32}};
    for (auto p : pairs) {
        for (int n : {0, 1, 31, 32, 33, 1000, 1 << 20}) {
            auto *b = static_cast<uint8_t *>(p.alloc(n));
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 32, 0u);
            void *heap;
            std::memcpy(&heap, b - sizeof(void *), sizeof(void *));
            const intptr_t above = b - static_cast<uint8_t *>(heap);
            EXPECT_GE(above, static_cast<intptr_t>(sizeof(void *)));
            EXPECT_LE(above, static_cast<intptr_t>(31 + sizeof(void *)));
            std::memset(b, 0x5A, static_cast<size_t>(n));
            p.free(b);
        }
        p.free(nullptr);
    }
    EXPECT_EQ(scmn_malloc_align32(-1), nullptr);
}

TEST(BlockCopy, StridesAndRows)
{
    std::vector<uint8_t> src(10 * 7), dst(12 * 7, 0xEE);
    for (size_t i = 0; i < src.size(); i++)
        src[i] = static_cast<uint8_t>(i);
    scmn_blk_mcpy(dst.data(), src.data(), 12, 10, 9, 0);
    EXPECT_EQ(dst, std::vector<uint8_t>(12 * 7, 0xEE));
    scmn_blk_mcpy(dst.data(), src.data(), 12, 10, 9, 7);
    for (int y = 0; y < 7; y++)
        for (int x = 0; x < 12; x++)
            EXPECT_EQ(dst[y * 12 + x], x < 9 ? src[y * 10 + x] : 0xEE) << y << "," << x;
}

TEST(Log2, Table)
{
    const struct {
        uint32_t n;
        int floor_v, ceil_v;
    } cases[] = {{0, -1, -1},          {1, 0, 0},
                 {2, 1, 1},            {3, 1, 2},
                 {5, 2, 3},            {0x80000000u, 31, 31},
                 {0x80000001u, 31, 32}, {0xFFFFFFFFu, 31, 32}};
    for (auto c : cases) {
        EXPECT_EQ(scmn_floor_log2(c.n), c.floor_v) << c.n;
        EXPECT_EQ(scmn_ceil_log2(c.n), c.ceil_v) << c.n;
    }
    EXPECT_EQ(scmn_bsr_clz_in_code(0), 32);
    EXPECT_EQ(scmn_bsr_clz_in_code(1), 31);
    EXPECT_EQ(scmn_bsr_clz_in_code(0x80000000u), 0);
}

// Fills: (function, count) -> number of pattern bytes written and the
// number of single low bytes after them; everything else stays intact.
TEST(Fill, WritesExactlyWhatEachFillPromises)
{
    using Fill = void (*)(void *, uint32_t, int);
    const struct {
        const char *name;
        Fill fn;
        int n, pattern, tail;
    } cases[] = {
        {"x128", scmn_mset_x128, 1, 128, 0},     {"x128", scmn_mset_x128, 128, 128, 0},
        {"x128", scmn_mset_x128, 129, 256, 0},   {"x128", scmn_mset_x128, 0, 0, 0},
        {"x64", scmn_mset_x64, 200, 128, 0},     {"x64", scmn_mset_x64, 256, 256, 0},
        {"x64", scmn_mset_x64, 100, 0, 0},       {"x64a", scmn_mset_x64a, 130, 128, 2},
        {"x64a", scmn_mset_x64a, 1, 0, 1},       {"x64a", scmn_mset_x64a, 64, 64, 0},
        {"x64a", scmn_mset_x64a, 0, 0, 0},       {"x32", scmn_mset_x32, 95, 64, 0},
        {"x32", scmn_mset_x32, 31, 0, 0},        {"x32ax4", scmn_mset_x32ax4, 95, 64, 31},
        {"x32ax4", scmn_mset_x32ax4, 32, 32, 0}, {"x32ax4", scmn_mset_x32ax4, 7, 0, 7},
    };
    const uint32_t word = 0x01020304;
    for (auto c : cases) {
        for (int offset : {0, 1, 3}) {
            std::vector<uint8_t> buf(600, 0xEE);
            c.fn(buf.data() + offset, word, c.n);
            for (int i = 0; i < 600; i++) {
                const int j = i - offset;
                uint8_t want = 0xEE;
                if (j >= 0 && j < c.pattern)
                    want = static_cast<uint8_t>(word >> (8 * (j % 4)));
                else if (j >= c.pattern && j < c.pattern + c.tail)
                    want = 0x04;
                ASSERT_EQ(buf[i], want) << c.name << " n=" << c.n << " byte " << j;
            }
        }
    }
}

TEST(Fill, ClearCountsWords)
{
    for (int count : {64, 128, 70, 1, 0}) {
        std::vector<uint8_t> buf(1200, 0xEE);
        scmn_mclr_x64(buf.data() + 4, count);
        for (int i = 0; i < 1200; i++) {
            const bool cleared = i >= 4 && i < 4 + 4 * count;
            ASSERT_EQ(buf[i], cleared ? 0 : 0xEE) << "count " << count << " byte " << i;
        }
    }
}

}  // namespace
