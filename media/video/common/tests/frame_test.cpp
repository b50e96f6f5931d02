// Module initialisation, frame-buffer geometry, border expansion and the
// picture description of the H.263 and MPEG-4 Visual frame.
#include <string.h>

#include <random>

#include <gtest/gtest.h>

#include "common/vcodec_frame.h"

namespace {

// One module's functions behind common signatures, so a test body runs unchanged for both.
// Allocation and release must come from the same entry, as the modules use different allocators.
struct FrameFamily {
    const char *name;
    int (*alloc)(frmbuf *, int, int);
    int (*alloc_no_pad)(frmbuf *, int, int);
    void (*release)(frmbuf *);
    void (*expand)(frmbuf *);
};

const FrameFamily kFamilies[] = {
    {"s263", s263_frmbuf_alloc, s263_frmbuf_alloc_no_pad, s263_frmbuf_free, s263_frmbuf_expand},
    {"smp4v", smp4v_frmbuf_alloc, smp4v_frmbuf_alloc_no_pad, smp4v_frmbuf_free, smp4v_frmbuf_expand},
};

// The flags are globals of the process, so the checks for 0 hold only if nothing has initialised
// the modules earlier in the same run. Deinit leaves a flag at 1, and initialising again still
// returns 0.
TEST(VcodecInit, FlagsStaySetAfterDeinit)
{
    // Starts at 5 so that the check for 0 proves the call wrote it.
    int err = 5;
    EXPECT_EQ(0, s263_platform_init(&err));
    EXPECT_EQ(0, err);
    EXPECT_EQ(0, s263_platform_init(nullptr));
    EXPECT_EQ(0, s263_inited);
    EXPECT_EQ(0, s263_init());
    EXPECT_EQ(0, s263_init());
    s263_deinit();
    EXPECT_EQ(1, s263_inited);
    EXPECT_EQ(0, smp4v_inited);
    EXPECT_EQ(0, smp4v_init());
    smp4v_deinit();
    EXPECT_EQ(1, smp4v_inited);
    EXPECT_EQ(0, s264_inited);
    EXPECT_EQ(0, s264_init());
    s264_deinit();
    EXPECT_EQ(1, s264_inited);
    EXPECT_EQ(0, s264_init());
}

TEST(Frmbuf, BorderedGeometryOfQcif)
{
    for (const auto &f : kFamilies) {
        SCOPED_TRACE(f.name);
        frmbuf fb;
        // Filled with junk so that a field the allocation forgets to set shows up in the checks
        // below.
        memset(&fb, 0x5A, sizeof fb);
        ASSERT_EQ(0, f.alloc(&fb, 176, 144));
        // 176 plus 32 on each side for luma, 88 plus 16 on each side for chroma.
        EXPECT_EQ(240, fb.stride_y);
        EXPECT_EQ(120, fb.stride_c);
        EXPECT_EQ(176, fb.width);
        EXPECT_EQ(144, fb.height);
        EXPECT_EQ(88, fb.width_c);
        EXPECT_EQ(72, fb.height_c);
        EXPECT_EQ(fb.alloc_y + 32 * 240 + 32, fb.y);
        EXPECT_EQ(fb.alloc_cb + 16 * 120 + 16, fb.cb);
        EXPECT_EQ(fb.alloc_cr + 16 * 120 + 16, fb.cr);
        EXPECT_EQ(0u, (uintptr_t)fb.alloc_y % 32);
        // The whole 240 x 208 luma and 120 x 104 chroma blocks are ours.
        memset(fb.alloc_y, 1, 240 * 208);
        memset(fb.alloc_cb, 2, 120 * 104);
        memset(fb.alloc_cr, 3, 120 * 104);
        f.release(&fb);
        const frmbuf zero{};
        // Compares the whole struct, so release must clear the sizes, strides and plane pointers
        // as well as the allocations.
        EXPECT_EQ(0, memcmp(&zero, &fb, sizeof fb));
        f.release(&fb);  // a freed buffer frees again harmlessly
        ASSERT_EQ(0, f.alloc(&fb, 176, 144));  // and may be allocated again
        f.release(&fb);
    }
}

// Without a border the planes start at the allocations and the strides equal the picture widths.
// Writing the full 176 x 144 and 88 x 72 areas checks that they fit.
TEST(Frmbuf, UnpaddedGeometry)
{
    for (const auto &f : kFamilies) {
        frmbuf fb{};
        ASSERT_EQ(0, f.alloc_no_pad(&fb, 176, 144));
        EXPECT_EQ(fb.alloc_y, fb.y);
        EXPECT_EQ(fb.alloc_cb, fb.cb);
        EXPECT_EQ(176, fb.stride_y);
        EXPECT_EQ(88, fb.stride_c);
        memset(fb.y, 0, 176 * 144);
        memset(fb.cr, 0, 88 * 72);
        f.release(&fb);
    }
}

TEST(Frmbuf, RefusedSizesLeaveNullAllocations)
{
    for (const auto &f : kFamilies) {
        // 0 and -16 are below the minimum, 4096 is a multiple of 16 and so fails on the maximum
        // side, 100 isn't a multiple of 16, and 4090 leaves 2 over a multiple of 4.
        for (auto wh : {std::pair{0, 16}, {16, 0}, {-16, 16}, {4096, 16}, {100, 100}, {16, 4090}}) {
            frmbuf fb;
            memset(&fb, 0x5A, sizeof fb);
            // Keeps the junk values, to show that a refusal clears the allocations but doesn't
            // touch the stride.
            const frmbuf before = fb;
            EXPECT_EQ(-1, f.alloc(&fb, wh.first, wh.second)) << wh.first << "x" << wh.second;
            EXPECT_EQ(nullptr, fb.alloc_y);
            EXPECT_EQ(nullptr, fb.alloc_cb);
            EXPECT_EQ(nullptr, fb.alloc_cr);
            EXPECT_EQ(before.stride_y, fb.stride_y);  // other fields as they were
            // Works after a refusal only because the allocations were set to null; with the junk
            // pointers left in place it would free wild addresses.
            f.release(&fb);
        }
        EXPECT_EQ(-1, f.alloc(nullptr, 16, 16));
        f.release(nullptr);
    }
}

// Every border byte equals the nearest picture pixel.
void expect_replicated(const uint8_t *origin, int stride, int w, int h, int border)
{
    // Coordinates run from -border, so origin must point at the first picture pixel inside a
    // bordered block, not at the block's start.
    for (int y = -border; y < h + border; y++)
        for (int x = -border; x < w + border; x++) {
            // Clamps to the picture: with w = 16, x = -5 reads column 0 and x = 20 reads column
            // 15. Inside the picture both sides are the same byte, so only border bytes can fail.
            const int cx = x < 0 ? 0 : x >= w ? w - 1 : x, cy = y < 0 ? 0 : y >= h ? h - 1 : y;
            ASSERT_EQ(origin[cy * stride + cx], origin[y * stride + x]) << x << "," << y;
        }
}

TEST(Frmbuf, ExpansionReplicatesTheEdges)
{
    // A fixed seed gives the same pixels on each run.
    std::mt19937 g(7);
    // The sizes include the smallest one allowed, 16 x 16, and 48 x 36, whose height is a multiple
    // of 4 but not of 16 and whose chroma planes are only 18 rows high.
    for (const auto &f : kFamilies)
        for (auto wh : {std::pair{176, 144}, {16, 16}, {112, 112}, {48, 36}}) {
            SCOPED_TRACE(testing::Message() << f.name << " " << wh.first << "x" << wh.second);
            frmbuf fb{};
            ASSERT_EQ(0, f.alloc(&fb, wh.first, wh.second));
            // Random bytes go into the borders too, so a border byte the expansion misses is very
            // unlikely to match its edge pixel. The 64 extra rows are the 32 above and the 32
            // below.
            for (int i = 0; i < fb.stride_y * (fb.height + 64); i++)
                fb.alloc_y[i] = (uint8_t)g();
            for (int i = 0; i < fb.stride_c * (fb.height_c + 32); i++)
                fb.alloc_cb[i] = (uint8_t)g(), fb.alloc_cr[i] = (uint8_t)g();
            f.expand(&fb);
            expect_replicated(fb.y, fb.stride_y, fb.width, fb.height, 32);
            expect_replicated(fb.cb, fb.stride_c, fb.width_c, fb.height_c, 16);
            expect_replicated(fb.cr, fb.stride_c, fb.width_c, fb.height_c, 16);
            // The corner 32 rows above and 32 columns left is the top-left pixel;
            // 16 below and right of the last chroma pixel is that pixel.
            EXPECT_EQ(fb.y[0], fb.alloc_y[0]);
            const uint8_t *last_c = fb.cb + (fb.height_c - 1) * fb.stride_c + fb.width_c - 1;
            // Sixteen rows down and sixteen columns right of the last pixel is the final corner of
            // the chroma border, which the bottom rows can get right only after the right margin
            // is filled.
            EXPECT_EQ(*last_c, last_c[16 * fb.stride_c + 16]);
            f.release(&fb);
        }
}

TEST(Frmbuf, ConstantPictureGivesAConstantPlane)
{
    frmbuf fb{};
    ASSERT_EQ(0, s263_frmbuf_alloc(&fb, 64, 32));
    // 32 picture rows and two borders of 32 make 96 rows. The borders start at 0, so one the
    // expansion leaves out differs from 99.
    memset(fb.alloc_y, 0, fb.stride_y * 96);
    for (int y = 0; y < 32; y++)
        memset(fb.y + y * fb.stride_y, 99, 64);
    memset(fb.alloc_cb, 0, fb.stride_c * 48);
    for (int y = 0; y < 16; y++)
        memset(fb.cb + y * fb.stride_c, 42, 32);
    s263_frmbuf_expand(&fb);
    // Runs over the whole block, strides included, so the picture, margins and corners are checked
    // in one pass.
    for (int i = 0; i < fb.stride_y * 96; i++)
        ASSERT_EQ(99, fb.alloc_y[i]) << i;
    for (int i = 0; i < fb.stride_c * 48; i++)
        ASSERT_EQ(42, fb.alloc_cb[i]) << i;
    s263_frmbuf_free(&fb);
}

// Reused heap memory too: a block written and freed first.
TEST(Frmbuf, ClearedPlanesAreZeroAndAligned)
{
    for (int w : {64, 1920}) {
        frmbuf dirty{};
        ASSERT_EQ(0, s263_frmbuf_alloc(&dirty, w, 64));
        // Writes a nonzero pattern and frees the block, so that if the allocator hands the same
        // memory out again, a missing clear shows as 0x5a.
        memset(dirty.alloc_y, 0x5a, static_cast<size_t>(dirty.stride_y) * 128);
        memset(dirty.alloc_cb, 0x5a, static_cast<size_t>(dirty.stride_c) * 64);
        memset(dirty.alloc_cr, 0x5a, static_cast<size_t>(dirty.stride_c) * 64);
        s263_frmbuf_free(&dirty);
        frmbuf fb{};
        ASSERT_EQ(0, s263_frmbuf_alloc_cleared(&fb, w, 64));
        EXPECT_EQ(w + 64, fb.stride_y);
        for (const uint8_t *p : {fb.alloc_y, fb.alloc_cb, fb.alloc_cr})
            EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(p) % 32);
        for (int i = 0; i < fb.stride_y * 128; i++)
            ASSERT_EQ(0, fb.alloc_y[i]) << i;
        // The OR is 0 only if both bytes are 0, so one comparison covers both chroma planes.
        for (int i = 0; i < fb.stride_c * 64; i++)
            ASSERT_EQ(0, fb.alloc_cb[i] | fb.alloc_cr[i]) << i;
        s263_frmbuf_free(&fb);
    }
}

TEST(Frmbuf, ExpandIgnoresUnpaddedAndEmptyBuffers)
{
    // A zeroed frame has no allocation, the unpadded one below has y equal to alloc_y, and the
    // last call passes null: three separate reasons for the expansion to return early.
    frmbuf fb{};
    s263_frmbuf_expand(&fb);
    ASSERT_EQ(0, s263_frmbuf_alloc_no_pad(&fb, 32, 32));
    s263_frmbuf_expand(&fb);  // no border to fill: nothing written outside
    s263_frmbuf_free(&fb);
    s263_frmbuf_expand(nullptr);
}

// Flip takes an array of two pointers, swap takes the addresses of two separate ones. The frames
// themselves need no planes for this.
TEST(Frmbuf, FlipAndSwapExchangePointers)
{
    frmbuf a{}, b{};
    frmbuf *pair[2] = {&a, &b};
    s263_frmbuf_flip(pair);
    EXPECT_EQ(&b, pair[0]);
    EXPECT_EQ(&a, pair[1]);
    frmbuf *x = &a, *y = &b;
    smp4vd_frmbuf_swap(&x, &y);
    EXPECT_EQ(&b, x);
    EXPECT_EQ(&a, y);
}

// The null context shows that the adapters don't use it. The strides are the width plus 64, so 32
// gives 96 and 48 gives 112. Release clears the frame, which lets the second module reuse it.
TEST(Frmbuf, AdaptersForwardToTheModule)
{
    frmbuf fb{};
    ASSERT_EQ(0, s263d_frmbuf_alloc(nullptr, &fb, 32, 16));
    EXPECT_EQ(96, fb.stride_y);
    s263d_frmbuf_expand(nullptr, &fb);
    s263d_frmbuf_free(nullptr, &fb);
    EXPECT_EQ(nullptr, fb.alloc_y);
    ASSERT_EQ(0, smp4vd_frmbuf_alloc(nullptr, &fb, 48, 32));
    EXPECT_EQ(112, fb.stride_y);
    smp4vd_frmbuf_expand(nullptr, &fb);
    smp4vd_frmbuf_free(nullptr, &fb);
    EXPECT_EQ(nullptr, fb.alloc_y);
}

TEST(Frmbuf, PictureOfAMacroblockAlignedFrame)
{
    frmbuf fb{};
    ASSERT_EQ(0, smp4v_frmbuf_alloc(&fb, 112, 112));
    simgp_img img;
    // Filled with a pattern so that the zero checks on the fourth plane and the reserved fields
    // prove the call clears the struct.
    memset(&img, 0x77, sizeof img);
    vcodec_frm_to_img(&fb, 100, 100, &img);
    EXPECT_EQ(100, img.width[0]);
    EXPECT_EQ(50, img.width[1]);
    EXPECT_EQ(50, img.width[2]);
    EXPECT_EQ(0, img.width[3]);
    EXPECT_EQ(100, img.height[0]);
    EXPECT_EQ(50, img.height[2]);
    // The stride follows the 112-wide frame, 112 + 64, and not the 100-pixel picture; a reader
    // stepping by the picture width would drift from row to row.
    EXPECT_EQ(176, img.stride[0]);
    EXPECT_EQ(88, img.stride[1]);
    EXPECT_EQ(88, img.stride[2]);
    EXPECT_EQ(176, img.buf_height[0]);
    EXPECT_EQ(88, img.buf_height[1]);
    EXPECT_EQ(88, img.buf_height[2]);
    EXPECT_EQ(fb.y, img.plane[0]);
    EXPECT_EQ(fb.cb, img.plane[1]);
    EXPECT_EQ(fb.cr, img.plane[2]);
    EXPECT_EQ(nullptr, img.plane[3]);
    EXPECT_EQ(SIMGP_FMT_YUV420, img.fmt);
    EXPECT_EQ(0, img.rsz_mode);
    EXPECT_EQ(0, img.reserved30[13]);
    smp4v_frmbuf_free(&fb);
}

}  // namespace

namespace {

TEST(VcodecTag, OnlyTheTagIsCompared)
{
    struct handle {
        int32_t tag;
        void *self;
    };
    // Leaving self null and still expecting a match shows that the check doesn't look at it.
    handle h{(int32_t)VCODEC_TAG_263D, nullptr};  // self pointer never set
    EXPECT_TRUE(vcodec_tag_ok(&h, VCODEC_TAG_263D));
    EXPECT_FALSE(vcodec_tag_ok(&h, VCODEC_TAG_M4VD));
    // A zeroed tag no longer matches, so a handle whose tag has been cleared is refused like a
    // foreign one.
    h.tag = 0;
    EXPECT_FALSE(vcodec_tag_ok(&h, VCODEC_TAG_263D));
    EXPECT_FALSE(vcodec_tag_ok((const handle *)nullptr, VCODEC_TAG_263D));
    // The tags read as ASCII when taken big-endian.
    const uint32_t tags[] = {VCODEC_TAG_263D, VCODEC_TAG_263E, VCODEC_TAG_264D, VCODEC_TAG_264E,
                             VCODEC_TAG_M4VD, VCODEC_TAG_M4VE, VCODEC_TAG_VP8D};
    const char *names[] = {"263D", "263E", "264D", "264E", "M4VD", "M4VE", "VP8D"};
    for (int i = 0; i < 7; i++) {
        // Takes the bytes from the highest down, so the text doesn't depend on the machine's byte
        // order. The fifth element ends the string.
        char s[5] = {(char)(tags[i] >> 24), (char)(tags[i] >> 16), (char)(tags[i] >> 8), (char)tags[i], 0};
        EXPECT_STREQ(names[i], s);
    }
}

}  // namespace
