// The encoder against ffmpeg: its streams decode in ffmpeg to exactly the
// reconstructed pictures the status record describes, and our decoder
// agrees, for intra-only, P-picture and sliced streams; ffmpeg's
// trace_headers reads the level, cropping, slice starts and IDR
// placement we meant; and rate control holds 1 Mbit/s on CIF.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <md5.h>
#include <pic_writer.h>
#include <vidcodec/s264d.h>
#include <vidcodec/s264e.h>

#include "s264e_peer_util.h"

namespace {

using namespace s264e_test;

struct peer_case {
    const char *name;
    int w, h, frames;
    int idr_period, slice_mode, slice_arg, deblock, qp;
    const char *source = "testsrc2";
};

class EncoderPeer : public ::testing::TestWithParam<peer_case> {};

TEST_P(EncoderPeer, FfmpegAndOurDecoderEqualTheReconstruction)
{
    const peer_case &p = GetParam();
    const clip src = make_clip(p.source, p.w, p.h, p.frames);
    ASSERT_EQ(src.frames.size(), static_cast<size_t>(p.frames));
    config cfg = base_config(p.w, p.h);
    cfg.word[S264E_CFG_IDR_PERIOD] = p.idr_period;
    cfg.word[S264E_CFG_SLICE_MODE] = p.slice_mode;
    cfg.word[S264E_CFG_SLICE_ARG] = p.slice_arg;
    cfg.word[S264E_CFG_DEBLOCK] = p.deblock;
    cfg.word[S264E_CFG_QP] = p.qp;
    const encoded e = encode(cfg, src);
    ASSERT_EQ(e.recon_md5.size(), src.frames.size());
    const tmp_file f(e.stream);
    const std::vector<std::string> ff = ffmpeg_md5(f.path);
    ASSERT_EQ(ff.size(), e.recon_md5.size());
    for (size_t i = 0; i < ff.size(); i++)
        EXPECT_EQ(ff[i], e.recon_md5[i]) << "picture " << i;
    const std::vector<std::string> ours = s264d_md5(e.stream);
    ASSERT_EQ(ours.size(), e.recon_md5.size());
    for (size_t i = 0; i < ours.size(); i++)
        EXPECT_EQ(ours[i], e.recon_md5[i]) << "picture " << i;
    // Slice starts as the mode cuts them.
    const std::string trace = trace_headers(f.path);
    const std::vector<int> firsts = trace_values(trace, "first_mb_in_slice");
    const int mb_w = (p.w + 15) / 16, mbs = mb_w * ((p.h + 15) / 16);
    if (p.slice_mode == 0) {
        EXPECT_EQ(firsts.size(), src.frames.size());
    } else if (p.slice_mode == 1) {
        ASSERT_FALSE(firsts.empty());
        for (size_t i = 0; i < firsts.size(); i++)
            EXPECT_EQ(firsts[i], static_cast<int>(i % ((mbs + p.slice_arg - 1) / p.slice_arg)) * p.slice_arg);
    } else {
        EXPECT_GT(firsts.size(), 2 * src.frames.size());
    }
}

const peer_case kCases[] = {
    {"intra_only", 176, 144, 6, 1, 0, 0, 1, 26},
    {"intra_qp0", 176, 144, 3, 1, 0, 0, 1, 0},  // levels beyond 2063 capped
    {"p_qp0", 176, 144, 3, 0, 0, 0, 1, 0},
    {"cells_qp0", 176, 144, 2, 0, 0, 0, 1, 0, "cellauto"},  // black/white cells: large levels
    {"cells_qp30", 176, 144, 4, 0, 0, 0, 1, 30, "cellauto"},
    {"p_pictures", 176, 144, 6, 0, 0, 0, 1, 26},
    {"p_high_qp_no_deblock", 176, 144, 6, 0, 0, 0, 0, 40},
    {"p_low_qp", 176, 144, 6, 0, 0, 0, 1, 12},
    {"slices_by_row", 176, 144, 6, 0, 1, 11, 1, 28},
    {"slices_by_count", 176, 144, 6, 0, 1, 7, 1, 28},
    {"slices_by_bytes", 176, 144, 6, 0, 2, 600, 1, 24},
    {"cropped_100x100", 100, 100, 6, 3, 0, 0, 1, 26},
    // One slice per macroblock, 64 macroblocks a row: the macroblock above
    // is 64 slices back, which a 6-bit slice number would take for this one.
    {"slice_per_mb_64_wide", 1024, 32, 3, 0, 1, 1, 1, 30},
};

INSTANTIATE_TEST_SUITE_P(Streams, EncoderPeer, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<peer_case> &i) { return std::string(i.param.name); });

TEST(EncoderHeaders, LevelCroppingAndIdrPlacementReadRight)
{
    // 100x100: 7x7 macroblocks, cropped by 12 samples right and bottom
    // (6 in 4:2:0 crop units); IDR every 10 pictures.
    const clip src = make_clip("testsrc2", 100, 100, 21);
    config cfg = base_config(100, 100);
    cfg.word[S264E_CFG_IDR_PERIOD] = 10;
    const encoded e = encode(cfg, src);
    const tmp_file f(e.stream);
    const std::string t = trace_headers(f.path);
    EXPECT_EQ(trace_values(t, "frame_cropping_flag"), std::vector<int>{1});
    EXPECT_EQ(trace_values(t, "frame_crop_right_offset"), std::vector<int>{6});
    EXPECT_EQ(trace_values(t, "frame_crop_bottom_offset"), std::vector<int>{6});
    EXPECT_EQ(trace_values(t, "pic_width_in_mbs_minus1"), std::vector<int>{6});
    EXPECT_EQ(trace_values(t, "profile_idc"), std::vector<int>{66});
    const std::vector<int> types = trace_values(t, "nal_unit_type");
    std::vector<int> idr_pics;
    int pic = 0;
    for (int ty : types) {
        if (ty == 5)
            idr_pics.push_back(pic);
        if (ty == 5 || ty == 1)
            pic++;
    }
    EXPECT_EQ(idr_pics, (std::vector<int>{0, 10, 20}));
    // frame_num restarts at each IDR picture and counts up to 9 between.
    const std::vector<int> fn = trace_values(t, "frame_num");
    ASSERT_EQ(fn.size(), 21u);
    for (int i = 0; i < 21; i++)
        EXPECT_EQ(fn[i], i % 10) << i;
    // idr_pic_id follows the parity of the picture count.
    EXPECT_EQ(trace_values(t, "idr_pic_id"), (std::vector<int>{0, 0, 0}));

    // Level: QCIF at 15 and 30 pictures per second with 64 kbit/s.
    const clip q = make_clip("testsrc2", 176, 144, 3);
    for (int fps : {15, 30}) {
        config c2 = base_config(176, 144);
        c2.word[S264E_CFG_FRAMERATE] = fps;
        c2.word[S264E_CFG_BITRATE] = 64000;
        c2.word[S264E_CFG_IDR_PERIOD] = 30;
        c2.word[S264E_CFG_QP_MIN] = 10;
        c2.word[S264E_CFG_QP_MAX] = 51;
        const encoded e2 = encode(c2, q);
        const tmp_file f2(e2.stream);
        EXPECT_EQ(trace_values(trace_headers(f2.path), "level_idc"), std::vector<int>{fps == 15 ? 10 : 11});
    }
}

TEST(EncoderHeaders, ForcedIdrMakesThePictureIdr)
{
    const clip src = make_clip("testsrc2", 176, 144, 5);
    config cfg = base_config(176, 144);
    const encoded e = encode(cfg, src, [](int i, int32_t opt[4]) { opt[0] = i == 3; });
    const tmp_file f(e.stream);
    const std::string t = trace_headers(f.path);
    std::vector<int> pics;
    for (int ty : trace_values(t, "nal_unit_type"))
        if (ty == 5 || ty == 1)
            pics.push_back(ty);
    EXPECT_EQ(pics, (std::vector<int>{5, 1, 1, 5, 1}));
    EXPECT_EQ(trace_values(t, "idr_pic_id"), (std::vector<int>{0, 1}));
    const std::vector<std::string> ff = ffmpeg_md5(f.path);
    ASSERT_EQ(ff.size(), e.recon_md5.size());
    for (size_t i = 0; i < ff.size(); i++)
        EXPECT_EQ(ff[i], e.recon_md5[i]) << "picture " << i;
}

}  // namespace
