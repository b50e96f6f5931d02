// Reconstruction of the H.264 decoder: motion compensation with vectors
// far outside the picture against a prediction from an explicitly
// clamped reference.
#include <string.h>

#include <random>
#include <vector>

#include <gtest/gtest.h>

#include <vidcodec/s263.h>

#include "s264d_int.h"

namespace {

// The w x h luma prediction from a picture extended without bound.
void clamped_luma(const frmbuf &f, int x, int y, int w, int h, int fx, int fy, uint8_t *out)
{
    // A block of at most 16 samples plus 2 before and 4 after it (offsets -2 to w + 3) spans 22,
    // so 24 x 24 holds the largest case.
    uint8_t tmp[24 * 24];
    for (int j = -2; j < h + 4; j++)
        for (int i = -2; i < w + 4; i++) {
            // Each coordinate is clamped on its own, so a position off a corner reads the corner
            // sample. In a 48-wide picture, column -5 reads column 0 and column 50 reads column
            // 47.
            const int cx = std::min(std::max(x + i, 0), f.width - 1), cy = std::min(std::max(y + j, 0), f.height - 1);
            tmp[(j + 2) * 24 + i + 2] = f.y[cy * f.stride_y + cx];
        }
    // The source pointer skips the 2 margin rows and columns, so the filter finds the samples it
    // needs before and after the block inside tmp.
    s264_mc_luma_ref(out, 16, tmp + 2 * 24 + 2, 24, w, h, fx, fy);
}

void clamped_chroma(const frmbuf &f, const uint8_t *plane, int x, int y, int w, int h, int fx, int fy, uint8_t *out)
{
    uint8_t tmp[10 * 10];
    // The bounds are inclusive because chroma interpolation blends each sample with its right and
    // lower neighbour: an 8 x 8 block reads 9 x 9 samples.
    for (int j = 0; j <= h; j++)
        for (int i = 0; i <= w; i++) {
            const int cx = std::min(std::max(x + i, 0), f.width_c - 1), cy = std::min(std::max(y + j, 0), f.height_c - 1);
            tmp[j * 10 + i] = plane[cy * f.stride_c + cx];
        }
    s264_mc_chroma_ref(out, 8, tmp, 10, w, h, fx, fy);
}

TEST(S264dMc, VectorsFarOutsideThePictureClampToItsEdges)
{
    // 48 x 32 is 3 x 2 macroblocks, which matches the ranges of bx and by below.
    s264_picbuf pic{};
    ASSERT_EQ(0, s263_frmbuf_alloc(&pic.fb, 48, 32));
    std::mt19937 rng(11);
    frmbuf &f = pic.fb;
    for (int y = 0; y < f.height; y++)
        for (int x = 0; x < f.width; x++)
            f.y[y * f.stride_y + x] = static_cast<uint8_t>(rng());
    for (int y = 0; y < f.height_c; y++)
        for (int x = 0; x < f.width_c; x++) {
            f.cb[y * f.stride_c + x] = static_cast<uint8_t>(rng());
            f.cr[y * f.stride_c + x] = static_cast<uint8_t>(rng());
        }
    // Expansion works from the samples in the planes, so it must follow the fill and precede the
    // first prediction.
    s263_frmbuf_expand(&f);
    // Quarter-sample units: -128 is exactly 32 luma or 16 chroma samples, with -129 and -127 just
    // to either side. The ends are the limits of int16_t.
    const int16_t far[] = {-32768, -4000, -203, -130, -129, -128, -127, -1, 0, 3, 127, 129, 170, 4000, 32767};
    const int sizes[3] = {4, 8, 16};
    for (int16_t mx : far)
        for (int16_t my : far)
            for (int s = 0; s < 3; s++) {
                // The pairing gives 4x8, 8x16 and 16x4 blocks.
                const int w = sizes[s], h = sizes[(s + 1) % 3];
                // The random 0 to 7 varies the fractional part. A sum outside int16_t wraps in the
                // cast, so 32767 + 1 becomes -32768 and is still a far vector.
                const int16_t mv[2] = {static_cast<int16_t>(mx + (rng() & 7)), static_cast<int16_t>(my - (rng() & 7))};
                const int bx = 16 * static_cast<int>(rng() % 3), by = 16 * static_cast<int>(rng() % 2);
                uint8_t py[256], pcb[64], pcr[64], ey[256], ecb[64], ecr[64];
                s264d_mc_pred(&pic, bx, by, w, h, mv, py, pcb, pcr);
                // The shift rounds down and the mask keeps a non-negative fraction: -1 becomes
                // whole sample -1 plus 3/4, which is -1/4.
                clamped_luma(f, bx + (mv[0] >> 2), by + (mv[1] >> 2), w, h, mv[0] & 3, mv[1] & 3, ey);
                clamped_chroma(f, f.cb, bx / 2 + (mv[0] >> 3), by / 2 + (mv[1] >> 3), w / 2, h / 2, mv[0] & 7, mv[1] & 7, ecb);
                clamped_chroma(f, f.cr, bx / 2 + (mv[0] >> 3), by / 2 + (mv[1] >> 3), w / 2, h / 2, mv[0] & 7, mv[1] & 7, ecr);
                // Rows lie 16 bytes apart whatever the block width, and bytes past w are
                // uninitialised, so only w bytes of a row are compared.
                for (int j = 0; j < h; j++)
                    ASSERT_EQ(0, memcmp(py + 16 * j, ey + 16 * j, w)) << mv[0] << "," << mv[1] << " row " << j;
                for (int j = 0; j < h / 2; j++) {
                    ASSERT_EQ(0, memcmp(pcb + 8 * j, ecb + 8 * j, w / 2)) << mv[0] << "," << mv[1];
                    ASSERT_EQ(0, memcmp(pcr + 8 * j, ecr + 8 * j, w / 2)) << mv[0] << "," << mv[1];
                }
            }
    s263_frmbuf_free(&f);
}

}  // namespace

namespace {

// A 48x48 area with the block at (16, 16); neighbours hold known samples.
struct IntraArea {
    uint8_t s[48 * 48];
    IntraArea()
    {
        // The pattern varies along and between rows, so a prediction taken from the wrong
        // neighbour changes the result.
        for (int i = 0; i < 48 * 48; i++)
            s[i] = static_cast<uint8_t>(7 * i + 3);
    }
    uint8_t *blk() { return s + 16 * 48 + 16; }
};

TEST(S264dIntra, MissingNeighboursRefuseTheModesThatNeedThem)
{
    // DC has number 2 for the luma kernels but 0 for chroma, so the expected exception is stored
    // per kernel.
    struct Case {
        int (*kernel)(uint8_t *, int, int, int);
        int size, modes;
        int dc_mode;
    } cases[] = {{s264_ipred_4x4_l, 4, 9, 2}, {s264_ipred_8x8_l, 8, 9, 2}, {s264_ipred_16x16_l, 16, 4, 2},
                 {s264_ipred_8x8_c, 8, 4, 0}};
    for (const Case &k : cases)
        for (int mode = 0; mode < k.modes; mode++) {
            // A kernel writes its prediction into the block, so each mode starts from a fresh
            // area.
            IntraArea a;
            const int r = k.kernel(a.blk(), 48, mode, 0);
            if (mode == k.dc_mode) {
                EXPECT_EQ(0, r);
                for (int y = 0; y < k.size; y++)
                    for (int x = 0; x < k.size; x++)
                        ASSERT_EQ(128, a.blk()[y * 48 + x]) << "size " << k.size;
            } else {
                EXPECT_EQ(-1, r) << "size " << k.size << " mode " << mode;
            }
        }
}

TEST(S264dIntra, ChromaDcWithLeftOnlyUsesTheLeftRowsPerQuadrantRow)
{
    IntraArea a;
    uint8_t *b = a.blk();
    // Rows 4-7 hold 104 to 107, whose sum is 422, and (422 + 2) >> 2 = 106. The two halves differ
    // widely, so mixing them would show.
    for (int y = 0; y < 8; y++)
        b[y * 48 - 1] = static_cast<uint8_t>(y < 4 ? 10 + y : 100 + y);  // rows 0-3: mean 11.5 -> 12
    ASSERT_EQ(0, s264_ipred_8x8_c(b, 48, 0, 2));
    EXPECT_EQ(12, b[0]);
    EXPECT_EQ(12, b[4]);            // top-right quadrant: left rows 0-3
    EXPECT_EQ(106, b[4 * 48]);      // bottom quadrants: left rows 4-7 ((100+..+103+4+2)>>2 = 106)
    EXPECT_EQ(106, b[4 * 48 + 4]);
}

TEST(S264dIntra, AboveRightMissingRepeatsTheLastAboveSample)
{
    // Diagonal down-left needs p[4..7, -1]; without them p[3, -1] stands in.
    IntraArea a, b;
    // Block b gets the substitute samples written out and is then told they are available, while a
    // keeps different samples there. The results match only if the kernel ignores those in a.
    for (int x = 4; x < 8; x++)
        b.blk()[x - 48] = b.blk()[3 - 48];
    ASSERT_EQ(0, s264_ipred_4x4_l(a.blk(), 48, 3, 1));
    ASSERT_EQ(0, s264_ipred_4x4_l(b.blk(), 48, 3, 1 | 64));
    for (int y = 0; y < 4; y++)
        EXPECT_EQ(0, memcmp(a.blk() + 48 * y, b.blk() + 48 * y, 4));
}

}  // namespace
