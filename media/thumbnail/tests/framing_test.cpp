// The frame blocks of the avi, wmf and flv adapters, byte by byte: the
// rows no Debian tool can make a file for (VC-1 advanced profile, the FLV
// length patch) and the header layouts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "sthmb_adp_own_video.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Lays out a block the way the adapters do and returns its data bytes.
Bytes frame_block(sthmb_framing &f, const Bytes &frame)
{
    uint8_t *b = sthmb_framing_block(&f, int32_t(frame.size()));
    EXPECT_NE(b, nullptr);
    if (!b) return {};
    std::copy(frame.begin(), frame.end(), b + sthmb_framing_frame_at(&f));
    const int64_t n = sthmb_framing_finish(&f, b, int32_t(frame.size()));
    Bytes out(b, b + n);
    std::free(b);
    sthmb_framing_free(&f);
    return out;
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes r;
    for (const Bytes &p : parts) r.insert(r.end(), p.begin(), p.end());
    return r;
}

TEST(Framing, Vc1AdvancedDropsTheLeadByteAndAddsAFrameStartCode)
{
    const Bytes cfg = {0x25, 0, 0, 1, 0x0F, 0xAA, 0, 0, 1, 0x0E, 0xBB};
    const Bytes bare = {0x11, 0x22, 0x33};
    const Bytes coded = {0, 0, 1, 0x0D, 0x44};
    struct Case {
        Bytes cfg, frame, want;
    } cases[] = {
        {cfg, bare, cat({Bytes(cfg.begin() + 1, cfg.end()), {0, 0, 1, 0x0D}, bare})},
        {cfg, coded, cat({Bytes(cfg.begin() + 1, cfg.end()), coded})},
        // no lead byte in front of the first start code: kept whole
        {Bytes(cfg.begin() + 1, cfg.end()), bare, cat({Bytes(cfg.begin() + 1, cfg.end()), {0, 0, 1, 0x0D}, bare})},
        // a frame of fewer than three bytes cannot carry a start code
        {cfg, {0, 0}, cat({Bytes(cfg.begin() + 1, cfg.end()), {0, 0, 1, 0x0D}, {0, 0}})},
    };
    for (const Case &c : cases) {
        sthmb_framing f{};
        f.flv_len_at = -1;
        ASSERT_TRUE(sthmb_framing_vc1(&f, SCMN_MT_VC1, c.cfg.data(), int32_t(c.cfg.size())));
        EXPECT_EQ(frame_block(f, c.frame), c.want);
    }
}

TEST(Framing, Wmv3RcvHeaders)
{
    const Bytes cfg = {0x40, 0x09, 0x00, 0x01};
    sthmb_framing f{};
    f.flv_len_at = -1;
    f.width = 96;
    f.height = 64;
    ASSERT_TRUE(sthmb_framing_vc1(&f, SCMN_MT_WMV3, cfg.data(), 4));
    const Bytes frame(300, 0x5A);
    const Bytes b = frame_block(f, frame);
    const Bytes want_head = {0xFF, 0xFF, 0xFF, 0xC5, 4, 0, 0, 0, 0x40, 0x09, 0x00, 0x01, 64, 0, 0, 0, 96, 0, 0, 0,
                             0x0C, 0, 0, 0};
    ASSERT_EQ(b.size(), 36u + 8 + 300);
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 24), want_head);
    EXPECT_EQ(Bytes(b.begin() + 24, b.begin() + 36), Bytes(12, 0));
    EXPECT_EQ(Bytes(b.begin() + 36, b.begin() + 44), (Bytes{0x2C, 0x01, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Bytes(b.begin() + 44, b.end()), frame);
    // a configuration shorter than 4 bytes does not serve
    sthmb_framing g{};
    EXPECT_FALSE(sthmb_framing_vc1(&g, SCMN_MT_WMV3, cfg.data(), 3));
    sthmb_framing_free(&g);
}

TEST(Framing, FrameHeaders)
{
    const Bytes frame = {1, 2, 3, 4, 5};
    struct Case {
        int32_t kind;
        Bytes want;
    } cases[] = {
        {STHMB_FH_MSMPEG4, {0x01, 0x60, 0x00, 0xF0, 0, 0, 0, 5}},
        {STHMB_FH_WMV8, {0x01, 0x60, 0x00, 0xF0, 0xDE, 0xAD, 0xBE, 0xEF, 0, 0, 0, 5}},
        {STHMB_FH_IVF, {5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {STHMB_FH_RCV, {5, 0, 0, 0, 0, 0, 0, 0}},
        {STHMB_FH_NONE, {}},
    };
    for (const Case &c : cases) {
        sthmb_framing f{};
        f.flv_len_at = -1;
        f.width = 352;
        f.height = 240;
        f.frame_hdr = c.kind;
        const uint8_t cfg[4] = {0xDE, 0xAD, 0xBE, 0xEF};
        std::copy(cfg, cfg + 4, f.wmv8_cfg);
        EXPECT_EQ(frame_block(f, frame), cat({c.want, frame})) << c.kind;
    }
}

TEST(Framing, FlvMsMpeg4LengthGoesIntoTheConfiguration)
{
    const Bytes cfg = {0, 0xB0, 0, 0x90, 9, 9, 9, 9, 0xEE};
    const Bytes frame(0x1234, 7);
    sthmb_framing f{};
    f.flv_len_at = 4;
    ASSERT_TRUE(sthmb_framing_set_prefix(&f, cfg.data(), int32_t(cfg.size())));
    const Bytes b = frame_block(f, frame);
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 9), (Bytes{0, 0xB0, 0, 0x90, 0, 0, 0x12, 0x34, 0xEE}));
    EXPECT_EQ(b.size(), cfg.size() + frame.size());
    // a configuration too short for the field is left alone
    sthmb_framing g{};
    g.flv_len_at = 4;
    ASSERT_TRUE(sthmb_framing_set_prefix(&g, cfg.data(), 6));
    const Bytes c = frame_block(g, frame);
    EXPECT_EQ(Bytes(c.begin(), c.begin() + 6), Bytes(cfg.begin(), cfg.begin() + 6));
}

} // namespace
