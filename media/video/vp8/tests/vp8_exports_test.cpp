// The exported VP8 kernels on hand-worked cases, through their exported
// names: fills, branch counts, chroma vectors, prediction tables,
// reconstruction, the row extension and the frame buffer.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include <vidcodec/svp8d.h>

#include "vp8_dsp.h"

namespace {

TEST(Vp8Exports, FillWritesExactlyItsBytes)
{
    std::vector<uint8_t> buf(4097 + 64);
    for (size_t n : {0u, 1u, 3u, 7u, 64u, 65u, 4097u})
        for (int align = 0; align < 8; align++) {
            memset(buf.data(), 0xee, buf.size());
            uint8_t *d = buf.data() + 16 + align;
            EXPECT_EQ(d, vp8u_memset(d, 0x1a7, n));
            for (size_t i = 0; i < buf.size(); i++) {
                const bool in = buf.data() + i >= d && buf.data() + i < d + n;
                ASSERT_EQ(buf[i], in ? 0xa7 : 0xee) << n << " at " << align;
            }
        }
}

TEST(Vp8Exports, BranchCounts)
{
    const uint32_t pairs[][2] = {{0, 0}, {5, 0}, {0, 9}, {1, 1}, {3, 1}};
    const uint8_t want[] = {128, 255, 1, 128, 192};
    uint32_t counts[30] = {};
    for (int i = 0; i < 15; i++) {
        counts[2 * i] = pairs[i % 5][0];
        counts[2 * i + 1] = pairs[i % 5][1];
    }
    uint8_t p[16];
    memset(p, 0xcc, sizeof p);
    EXPECT_EQ(1, branch_ct_loop(counts, p, 15));
    for (int i = 0; i < 14; i++)
        EXPECT_EQ(want[i % 5], p[i]) << i;
    EXPECT_EQ(0xcc, p[14]);  // the odd node is the caller's
    uint32_t tot[2], num[2];
    branch_ct_sum(counts + 8, 2, tot, num);  // (3, 1), (0, 0)
    EXPECT_EQ(4u, tot[0]);
    EXPECT_EQ(770u, num[0]);
    EXPECT_EQ(0u, tot[1]);
    EXPECT_EQ(0u, num[1]);
    branch_ct_init(counts, 0);
    EXPECT_EQ(5u, counts[2]);
    branch_ct_init(counts, 3);
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(0u, counts[i]);
    EXPECT_EQ(1u, counts[6]);
}

TEST(Vp8Exports, ChromaVectors)
{
    // sums -12, 12, -20 in the row component; per case plain and full pixel
    const int sums[][3] = {{-12, -2, -8}, {12, 2, 0}, {-20, -3, -8}, {0, 0, 0}};
    for (const auto &c : sums) {
        svp8_mv l[16] = {};
        l[0].row = (int16_t)(c[0] - 3 * (c[0] / 4));
        l[1].row = l[4].row = l[5].row = (int16_t)(c[0] / 4);
        l[2].col = l[3].col = l[6].col = l[7].col = (int16_t)(c[0] / 4);  // pair 1, column
        for (int fp = 0; fp < 2; fp++) {
            svp8_mv u[2], v[2];
            svp8_build_uv_sum(l, l + 1, l + 4, l + 5, u, v, fp);
            EXPECT_EQ(c[1 + fp], u[0].row) << c[0];
            EXPECT_EQ(c[1 + fp], v[0].row);
            EXPECT_EQ(0, u[0].col);
            EXPECT_EQ(c[1 + fp], u[1].col);
            EXPECT_EQ(0, v[1].row);
        }
    }
    svp8_mv set[4];
    svp8_build_uv_set(-3, 13, set, 1);
    for (const auto &m : set) {
        EXPECT_EQ(-8, m.row);
        EXPECT_EQ(8, m.col);
    }
    const svp8_mv one = {-5, 7};
    svp8_mv many[17];
    many[16] = {1, 1};
    svp8_mc_propagate_mv16(&one, many);
    for (int i = 0; i < 16; i++)
        EXPECT_TRUE(many[i].row == -5 && many[i].col == 7);
    EXPECT_EQ(1, many[16].row);
}

TEST(Vp8Exports, PredictionTables)
{
    const int stride = 40;
    std::vector<uint8_t> src((size_t)stride * 30), d0(src.size()), d1(src.size());
    for (size_t i = 0; i < src.size(); i++)
        src[i] = (uint8_t)(i * 37 + (i >> 5) * 11);
    const uint8_t *s = src.data() + 3 * stride + 3;
    const int sizes[4][2] = {{16, 16}, {8, 8}, {8, 4}, {4, 4}};
    for (const auto &sz : sizes)
        for (int bil = 0; bil < 2; bil++) {
            const svp8_mc_fn *t = bil ? svp8_mc_2t : svp8_mc_6t;
            // vector (row 0, column 0) takes the copy
            std::fill(d0.begin(), d0.end(), 0);
            t[0](s, 0, 0, stride, d0.data() + 3, sz[1], sz[0]);
            for (int y = 0; y < sz[1]; y++)
                ASSERT_EQ(0, memcmp(d0.data() + 3 + y * stride, s + y * stride, sz[0]));
            // the fractions alone count: column 10 -> 2, row -3 -> 5
            std::fill(d0.begin(), d0.end(), 0);
            std::fill(d1.begin(), d1.end(), 0);
            t[1](s, 10, -3, stride, d0.data() + 3, sz[1], sz[0]);
            (bil ? vp8::pred_bilinear : vp8::pred_sixtap)(s, stride, d1.data() + 3, stride, sz[0], sz[1], 2, 5);
            ASSERT_EQ(d0, d1);
        }
}

TEST(Vp8Exports, Reconstruction)
{
    const int stride = 20;
    std::vector<uint8_t> pic((size_t)stride * 8, 100);
    int16_t coeffs[4][16] = {}, res[4][16] = {};
    coeffs[0][0] = 100;
    coeffs[1][0] = -5;
    const int16_t dc[4] = {100, -5, 0, 0};
    for (int i = 0; i < 16; i++)
        res[2][i] = (int16_t)(i & 1 ? 300 : -300);
    res[3][5] = 7;
    const uint8_t eobs[4] = {1, 0, 16, 2};
    coeffs[2][0] = coeffs[3][0] = 9;
    svp8_recon(&coeffs[0][0], &res[0][0], dc, pic.data() + 2, eobs, 2, stride, 8);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            const int b = (y / 4) * 2 + x / 4, i = (y % 4) * 4 + x % 4;
            const int want = b == 0 ? 113 : b == 1 ? 99 : b == 2 ? (i & 1 ? 255 : 0) : (i == 5 ? 107 : 100);
            ASSERT_EQ(want, pic[y * stride + 2 + x]) << x << "," << y;
        }
    EXPECT_EQ(100, pic[0]);
    EXPECT_EQ(100, pic[10]);
    EXPECT_EQ(0, coeffs[0][0]);
    EXPECT_EQ(0, coeffs[1][0]);
    EXPECT_EQ(9, coeffs[2][0]);  // transformed blocks keep theirs

    int16_t mb[25 * 16] = {}, out[16];
    for (int k = 0; k < 25; k++)
        mb[16 * k] = (int16_t)(k + 1);
    mb[16 * 3] = 20000;
    const int16_t f[1] = {5};
    svp8_recon_y_offset(mb, f, out);
    EXPECT_EQ(5, out[0]);
    EXPECT_EQ((int16_t)100000, out[3]);  // low 16 bits
    svp8_recon_uv_offset(mb, f, out, 320);
    EXPECT_EQ(21 * 5, out[0]);
    EXPECT_EQ(24 * 5, out[3]);
}

TEST(Vp8Exports, RowExtension)
{
    uint8_t y[8] = {1, 2, 3, 4, 5, 6, 7, 8}, u[8] = {9, 8, 7, 6, 5, 4, 3, 2}, v[8] = {};
    v[0] = 42;
    svp8_expand_mb_row_loop(y + 2, u + 1, v + 1);
    const uint8_t wy[8] = {1, 2, 2, 2, 2, 2, 7, 8}, wu[8] = {9, 9, 9, 9, 9, 4, 3, 2};
    EXPECT_EQ(0, memcmp(y, wy, 8));
    EXPECT_EQ(0, memcmp(u, wu, 8));
    EXPECT_EQ(42, v[4]);
    EXPECT_EQ(0, v[5]);
}

TEST(Vp8Exports, FrameBuffer)
{
    svp8_frmbuf f;
    memset(&f, 0x55, sizeof f);
    ASSERT_EQ(0, svp8_frmbuf_alloc(&f, 33, 17));
    EXPECT_EQ(48, f.fb.width);
    EXPECT_EQ(32, f.fb.height);
    EXPECT_EQ(112, f.fb.stride_y);
    EXPECT_EQ(56, f.fb.stride_c);
    EXPECT_EQ(0, f.reserved);
    EXPECT_EQ(f.fb.alloc_y + 32 * 112 + 32, f.fb.y);
    EXPECT_EQ(f.fb.alloc_cr + 16 * 56 + 16, f.fb.cr);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 48; x++)
            f.fb.y[y * 112 + x] = (uint8_t)(x * 5 + y * 3);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 24; x++)
            f.fb.cb[y * 56 + x] = (uint8_t)(x * 7 + y);
    svp8_frmbuf_expand(&f);
    auto clampi = [](int v, int hi) { return v < 0 ? 0 : v > hi ? hi : v; };
    for (int y = -32; y < 64; y++)
        for (int x = -32; x < 80; x++)
            ASSERT_EQ((uint8_t)(clampi(x, 47) * 5 + clampi(y, 31) * 3), f.fb.y[y * 112 + x]) << x << "," << y;
    for (int y = -16; y < 32; y++)
        for (int x = -16; x < 40; x++)
            ASSERT_EQ((uint8_t)(clampi(x, 23) * 7 + clampi(y, 15)), f.fb.cb[y * 56 + x]) << x << "," << y;
    svp8_frmbuf_free(&f);
    EXPECT_EQ(nullptr, f.fb.alloc_y);
    EXPECT_EQ(0, f.fb.stride_y);
    for (const auto &wh : {std::pair{0, 16}, {16, 0}, {4081, 16}, {16, 5000}}) {
        EXPECT_EQ(-1, svp8_frmbuf_alloc(&f, wh.first, wh.second));
        EXPECT_EQ(nullptr, f.fb.alloc_y);
    }
}

#ifdef VP8_SHARED_LIB
TEST(Vp8Exports, NamesAreExportedByTheLibrary)
{
    void *lib = dlopen(VP8_SHARED_LIB, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const char *name :
         {"svp8_mc_propagate_mv16", "propagate_mv_loop16", "svp8_mc_propagate_mv8", "svp8_build_uv_sum",
          "svp8_build_uv_set", "svp8_mc_nxn_6t_00", "svp8_mc_nxn_6t_nn", "svp8_mc_nxn_2t_00", "svp8_mc_nxn_2t_nn",
          "svp8_mc_6t", "svp8_mc_2t", "svp8_recon", "svp8_recon_y_offset", "svp8_recon_uv_offset",
          "svp8d_pred_mul_offset", "svp8_expand_mb_row_loop", "svp8d_extend_mb_row_loop", "vp8u_memset",
          "branch_ct_init", "branch_ct_sum", "branch_ct_loop8", "branch_ct_loop4", "branch_ct_loop2",
          "branch_ct_loop", "svp8_frmbuf_alloc", "svp8_frmbuf_free", "svp8_frmbuf_expand",
          "svp8_expand_frm_edge_ver_l", "svp8_expand_frm_edge_ver_c", "svp8_expand_frm_edge_hor_l",
          "svp8_expand_frm_edge_hor_c"})
        EXPECT_NE(dlsym(lib, name), nullptr) << name;
    dlclose(lib);
}
#endif

}  // namespace
