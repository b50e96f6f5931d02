// Rate control over 300 CIF pictures at 1 Mbit/s against its target and
// against x264 (Baseline, ultrafast, one reference) at the same rate, and
// vidcodec-enc h264 with --bitrate decoding in ffmpeg.
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "s264e_peer_util.h"

namespace {

using namespace s264e_test;

// Encodes generated clips and has other programs judge the stream. The first test codes in process
// under rate control, turns the per-picture byte counts into a bit rate, matches ffmpeg's MD5s
// against the encoder's own reconstruction, then has x264 code the same pictures so that the two
// luma PSNRs can be compared. The second, built only with VIDCODEC_ENC_TOOL defined, sends a clip
// through the command-line tool and inspects the file it leaves.
TEST(EncoderRate, CbrHoldsOneMegabitOnCifWithin10PercentAndNearX264)
{
    const int frames = 300, fps = 30, target = 1000000;
    const clip src = make_clip("mandelbrot", 352, 288, frames, fps);
    ASSERT_EQ(src.frames.size(), static_cast<size_t>(frames));
    config cfg = base_config(352, 288);
    cfg.word[S264E_CFG_QP] = 0;  // first QP from the bit rate
    cfg.word[S264E_CFG_BITRATE] = target;
    cfg.word[S264E_CFG_IDR_PERIOD] = 60;
    cfg.word[S264E_CFG_QP_MIN] = 10;
    cfg.word[S264E_CFG_QP_MAX] = 51;
    const encoded e = encode(cfg, src);
    ASSERT_EQ(e.bytes.size(), src.frames.size());
    double bits = 0;
    for (int b : e.bytes)
        bits += 8.0 * b;
    // 300 pictures at 30 fps last 10 s, so the target allows 10,000,000 bits, or 1,250,000 bytes;
    // the tolerance accepts 900,000 to 1,100,000 bit/s.
    const double rate = bits * fps / frames;
    EXPECT_NEAR(rate, target, 0.10 * target);
    const tmp_file ours(e.stream);
    const std::vector<std::string> ff = ffmpeg_md5(ours.path);
    ASSERT_EQ(ff.size(), e.recon_md5.size());
    for (size_t i = 0; i < ff.size(); i++)
        ASSERT_EQ(ff[i], e.recon_md5[i]) << "picture " << i;
    // x264 at the same rate from the same pictures.
    std::vector<uint8_t> yuv;
    // Raw planes carry no header, which is why the x264 command has to state the picture size and
    // rate itself.
    for (const auto &f : src.frames)
        yuv.insert(yuv.end(), f.begin(), f.end());
    const tmp_file raw(yuv, ".yuv");
    const tmp_file x264_out(std::vector<uint8_t>{}, ".264");
    run("x264 --quiet --profile baseline --preset ultrafast --ref 1 --bitrate 1000 --fps 30 --input-res 352x288 -o '" +
        x264_out.path + "' '" + raw.path + "' 2>&1");
    const double p_ours = psnr_y(ours.path, src), p_x264 = psnr_y(x264_out.path, src);
    FILE *f = fopen(x264_out.path.c_str(), "rb");
    ASSERT_NE(nullptr, f);
    fseek(f, 0, SEEK_END);
    const double x264_rate = 8.0 * ftell(f) * fps / frames;
    fclose(f);
    printf("ours: %.0f bit/s, PSNR-Y %.2f dB; x264: %.0f bit/s, PSNR-Y %.2f dB\n", rate, p_ours, x264_rate, p_x264);
    RecordProperty("psnr_ours", std::to_string(p_ours));
    RecordProperty("psnr_x264", std::to_string(p_x264));
    // Sets a floor under the peer: with a very poor x264 result the relative check that follows
    // would pass for nearly any quality of ours.
    EXPECT_GT(p_x264, 20.0);
    EXPECT_GE(p_ours, p_x264 - 3.0);
}

#ifdef VIDCODEC_ENC_TOOL
TEST(EncoderTool, H264WithBitrateDecodesInFfmpeg)
{
    const clip src = make_clip("testsrc2", 176, 144, 20, 15);
    // A YUV4MPEG2 file of the clip.
    std::string y4m = "YUV4MPEG2 W176 H144 F15:1 Ip A1:1 C420jpeg\n";
    for (const auto &fr : src.frames) {
        y4m += "FRAME\n";
        y4m.append(fr.begin(), fr.end());
    }
    const tmp_file in(std::vector<uint8_t>(y4m.begin(), y4m.end()), ".y4m");
    const tmp_file out(std::vector<uint8_t>{}, ".264");
    const int st = system((std::string(VIDCODEC_ENC_TOOL) + " h264 '" + in.path + "' '" + out.path +
                           "' --bitrate 200 --gop 10")
                              .c_str());
    ASSERT_EQ(0, st);
    EXPECT_EQ(ffmpeg_md5(out.path).size(), src.frames.size());
    const std::string t = trace_headers(out.path);
    int idr = 0;
    // Type 5 is an IDR slice; 20 pictures with a GOP of 10 put one at pictures 0 and 10, hence 2
    // with one slice per picture.
    for (int ty : trace_values(t, "nal_unit_type"))
        idr += ty == 5;
    EXPECT_EQ(2, idr);
    EXPECT_GT(psnr_y(out.path, src), 28.0);
}
#endif

}  // namespace
