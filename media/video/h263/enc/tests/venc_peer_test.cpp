// The H.263 and MPEG-4 Visual encoders against our decoders (byte for
// byte with the encoder's reconstruction) and ffmpeg (same pictures up
// to the IDCT difference), and their rate control. VENC_FRAMES pictures
// per configuration (30 in the quick build, 300 in the slow one).
#include <gtest/gtest.h>

#include "venc_test_util.h"

#ifndef VENC_FRAMES
// A value above 30 makes source() load cif300.yuv and also compiles the comparison with ffmpeg's
// encoders at the end of the file.
#define VENC_FRAMES 30
#endif

using namespace venc_test;

namespace {

// The four w fields are copied as they are into the create record fields of the same names. The
// test also reads them to choose its checks: w7 is the MPEG-4 packet limit in bytes, w15 selects
// the data partitioning rule, and a non-zero w9 turns on the H.263 slice count.
struct config {
    const char *name;
    bool mpeg4;
    int w7, w9, w12, w15;
};

const config kConfigs[] = {
    {"h263_baseline", false, 0, 0, 0, 0},
    {"h263_slices_loopfilter", false, 3, 200, 0, 0},
    {"mpeg4_resync", true, 400, 0, 1, 0},
    {"mpeg4_data_partitioning", true, 200, 0, 0, 1},
};

// The clip is read once, on the first call, and shared by reference between the tests. A clip that
// cannot be opened gives an empty vector, so the size has to be checked before pictures are
// indexed.
const std::vector<uint8_t> &source()
{
    static const std::vector<uint8_t> s = read_all(fixture(VENC_FRAMES > 30 ? "cif300.yuv" : "cif30.yuv"));
    return s;
}

class Conformance : public testing::TestWithParam<config> {};

// The encoder's own reconstruction is the reference for both decoders: ours must equal it byte for
// byte, while ffmpeg may differ by the rounding of its inverse transform.
TEST_P(Conformance, DecodersMatchTheReconstruction)
{
    const config &c = GetParam();
    const auto &src = source();
    ASSERT_GE(src.size(), kFrame * VENC_FRAMES);
    vcodec_cdsc_enc cd = base_record(6, 384000, 100);
    cd.w7 = c.w7;
    cd.w9 = c.w9;
    cd.w12 = c.w12;
    cd.w15 = c.w15;
    encoded e;
    ASSERT_EQ(0, encode(c.mpeg4, cd, src, VENC_FRAMES, &e));
    // No picture may be dropped: below, reconstruction i is compared with source picture i, and
    // one missing picture would shift the rest.
    ASSERT_EQ((size_t)VENC_FRAMES, e.coded);

    std::vector<std::vector<uint8_t>> ours;
    ASSERT_TRUE(decode_ours(c.mpeg4, e.stream, &ours));
    ASSERT_EQ(e.recon.size(), ours.size());
    for (size_t i = 0; i < ours.size(); i++)
        ASSERT_TRUE(ours[i] == e.recon[i]) << "picture " << i;

    const std::vector<uint8_t> ff = decode_ffmpeg(c.mpeg4, e.stream, c.name);
    // The ffmpeg output is one run of packed pictures, so picture i starts at i * kFrame only if
    // the total size is exact.
    ASSERT_EQ(e.recon.size() * kFrame, ff.size());
    // The minimum starts at 99, which is what psnr() returns for identical pictures, so a perfect
    // match reports 99 dB.
    double worst = 99, src_sum = 0;
    for (size_t i = 0; i < e.recon.size(); i++) {
        worst = std::min(worst, psnr(ff.data() + i * kFrame, e.recon[i].data(), kFrame));
        src_sum += psnr(src.data() + i * kFrame, e.recon[i].data(), kFrame);
    }
    // 45 dB is a mean squared error of about 2.06 per sample (65025 / 10^4.5), taken on the worst
    // picture rather than on the average, so drift late in a group of pictures shows up.
    EXPECT_GE(worst, 45.0);
    if (c.mpeg4) {
        // Every VOP is cut into packets at the limit: all but the last end
        // on the macroblock that crossed it (resync) or stay below it
        // (data partitioning; a lone oversized macroblock may exceed it).
        EXPECT_GT(e.packets, 2 * e.coded);
        // Only the data partitioning branch raises this count. With resync markers it stays 0, the
        // check after the loop holds by itself, and the size rule is the EXPECT_GE on each packet.
        size_t over = 0;
        for (int sz : e.packet_sizes) {
            if (c.w15)
                over += sz > c.w7;
            else
                EXPECT_GE(sz, c.w7);
        }
        // The division rounds down: 95 packets allow 9 over the limit, and fewer than 10 packets
        // allow none.
        EXPECT_LE(over, e.packet_sizes.size() / 10);
        printf("%s: %zu packets, %zu over the limit\n", c.name, e.packets, over);
    } else if (c.w9) {
        size_t ssc = 0;  // byte-aligned slice start codes
        // Two zero bytes followed by a byte with its top two bits set count as a slice start. A
        // picture start code has a third byte of 0x80 to 0x83, which fails the 0xC0 mask, so
        // pictures are not counted. Writing the bound as i + 2 < size() also holds for streams
        // shorter than two bytes, where size() - 2 would wrap.
        for (size_t i = 0; i + 2 < e.stream.size(); i++)
            ssc += e.stream[i] == 0 && e.stream[i + 1] == 0 && (e.stream[i + 2] & 0xC0) == 0xC0;
        EXPECT_GT(ssc, 3 * e.coded);
    }
    // The clip lasts VENC_FRAMES / 30 seconds, so 48000 bytes over 30 pictures give 384 kbit/s.
    const double kbits = e.stream.size() * 8.0 * 30 / VENC_FRAMES / 1000;
    printf("%s: ffmpeg vs reconstruction min %.2f dB; source PSNR %.2f dB; %.1f kbit/s\n", c.name, worst,
           src_sum / (double)e.recon.size(), kbits);
}

// The configuration name becomes part of the test name, so it must be unique and hold only
// letters, digits and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Encoders, Conformance, testing::ValuesIn(kConfigs),
                         [](const testing::TestParamInfo<config> &i) { return std::string(i.param.name); });

}  // namespace

namespace {

// Visible w x h of an image, packed.
std::vector<uint8_t> crop(const simgp_img &img, int w, int h)
{
    // Rows are taken by stride but only the visible width is copied, so padding to whole
    // macroblocks does not reach the comparison.
    std::vector<uint8_t> out;
    for (int p = 0; p < 3; p++)
        for (int y = 0; y < (p ? h / 2 : h); y++)
            out.insert(out.end(), img.plane[p] + (ptrdiff_t)y * img.stride[p],
                       img.plane[p] + (ptrdiff_t)y * img.stride[p] + (p ? w / 2 : w));
    return out;
}

// The profile value is stored in w7 of the create record for either codec, and qp becomes the
// record's QP.
struct size_case {
    bool mpeg4;
    int w, h, profile, qp;
};

// Sizes without a standard H.263 format (custom PLUSPTYPE format, CPFMT)
// and MPEG-4 sizes that are not whole macroblocks.
TEST(OtherSizes, DecodersFollow)
{
    // QP 1 gives MPEG-4 levels beyond 127 (escape with 12-bit LEVEL).
    const size_case kCases[] = {{false, 320, 240, 0, 5}, {false, 176, 144, 3, 5}, {true, 100, 100, 0, 5},
                                {true, 200, 120, 0, 5},  {true, 176, 144, 0, 1},  {false, 176, 144, 0, 1}};
    for (const auto &c : kCases) {
        // The source picture is rounded up to whole macroblocks: 100 becomes 112, 200 becomes 208
        // and 120 becomes 128.
        const int w16 = (c.w + 15) & ~15, h16 = (c.h + 15) & ~15;
        vcodec_cdsc_enc cd{};
        cd.width = c.w;
        cd.height = c.h;
        cd.qp = c.qp;
        cd.framerate = 15;
        // Twelve pictures are coded with a period of 8, so the run goes past one intra period.
        cd.intra_period = 8;
        cd.w7 = c.profile;
        int err = 0;
        // The comma operator runs the codec's init before its create call, and the conditional
        // yields the handle.
        void *h = c.mpeg4 ? (smp4v_init(), smp4ve_create(&cd, &err)) : (s263_init(), s263e_create(&cd, &err));
        ASSERT_NE(nullptr, h) << c.w << "x" << c.h;
        std::vector<uint8_t> out(1 << 20), stream, pic((size_t)w16 * h16 * 3 / 2);
        vcodec_bs bs{};
        bs.addr = out.data();
        bs.bsize = (int32_t)out.size();
        if (c.mpeg4) {
            int32_t res[2];
            ASSERT_EQ(0, smp4ve_encode_header(h, &bs, res));
            // The second result is the number of header bytes. They must be saved now, since the
            // first picture is written over the same buffer.
            stream.assign(out.begin(), out.begin() + res[1]);
        }
        std::vector<std::vector<uint8_t>> recon;
        for (int t = 0; t < 12; t++) {
            // The luma pattern depends only on x + 2t and y + t, so it moves as a whole by two
            // samples across and one down the rows per picture, which gives the motion search real
            // vectors to find.
            for (int y = 0; y < h16; y++)
                for (int x = 0; x < w16; x++)
                    pic[(size_t)y * w16 + x] = (uint8_t)(((x + 2 * t) * 7 ^ (y + t) * 5) & 0xff);
            // Chroma stays within 100 to 149 and changes with t, so it does not follow the luma
            // motion and leaves a residual to code.
            for (size_t i = (size_t)w16 * h16; i < pic.size(); i++)
                pic[i] = (uint8_t)(100 + (i * 3 + (size_t)t) % 50);
            simgp_img img{};
            img.plane[0] = pic.data();
            img.plane[1] = pic.data() + (size_t)w16 * h16;
            img.plane[2] = img.plane[1] + (size_t)w16 * h16 / 4;
            img.stride[0] = w16;
            img.stride[1] = img.stride[2] = w16 / 2;
            vcodec_enc_stat st{};
            ASSERT_EQ(0, (c.mpeg4 ? smp4ve_encode : s263e_encode)(h, &img, nullptr, &bs, &st));
            EXPECT_EQ(w16, st.recon.width[0]);
            stream.insert(stream.end(), out.begin(), out.begin() + st.bytes);
            // The encoder reports its reconstruction in whole macroblocks while the decoders give
            // the visible size, so it is cropped before it is kept.
            recon.push_back(crop(st.recon, c.w, c.h));
        }
        (c.mpeg4 ? smp4ve_delete : s263e_delete)(h);
        // Our decoder: the same pictures.
        vcodec_cdsc dc{};
        void *d = c.mpeg4 ? (void *)smp4vd_create(&dc, &err) : (void *)s263d_create(&dc, &err);
        ASSERT_NE(nullptr, d);
        size_t off = 0, n = 0;
        while (off < stream.size()) {
            vcodec_bs in{};
            in.addr = stream.data() + off;
            // Each call is given the whole rest of the stream, and the decoder reports how much of
            // it was used.
            in.size = in.bsize = (int32_t)(stream.size() - off);
            simgp_img img{};
            vcodec_stat st{};
            const int rc = c.mpeg4 ? smp4vd_decode((smp4vd_ctx *)d, &in, &img, &st)
                                   : s263d_decode((s263d_ctx *)d, &in, &img, &st);
            ASSERT_GE(rc, 0) << c.w << "x" << c.h;
            // The bound on n keeps extra decoder output from indexing past the reconstructions.
            if (st.pic_out && n < recon.size()) {
                EXPECT_EQ(c.w, st.width);
                EXPECT_TRUE(crop(img, c.w, c.h) == recon[n]) << c.w << "x" << c.h << " picture " << n;
                n++;
            }
            // Moving on by at least one byte lets the loop end even when a call reports nothing
            // consumed.
            off += st.consumed > 0 ? (size_t)st.consumed : 1;
        }
        // One picture may be missing, so 11 of 12 are enough: this loop sends no end-of-stream
        // call, unlike decode_ours(), and a picture held for reordering would stay in the decoder.
        EXPECT_GE(n, recon.size() - 1);
        if (c.mpeg4)
            smp4vd_delete((smp4vd_ctx *)d);
        else
            s263d_delete((s263d_ctx *)d);
        // ffmpeg: the same count, within 45 dB.
        const std::string tag = std::to_string(c.w) + "x" + std::to_string(c.h) + "_" + std::to_string(c.profile) + "_" + std::to_string(c.qp);
        const std::vector<uint8_t> ff = decode_ffmpeg(c.mpeg4, stream, tag);
        // This is the visible picture size, as ffmpeg writes it: 100x100 gives 15000 bytes.
        const size_t fs = (size_t)c.w * c.h * 3 / 2;
        ASSERT_EQ(recon.size() * fs, ff.size()) << tag;
        for (size_t i = 0; i < recon.size(); i++)
            EXPECT_GE(psnr(ff.data() + i * fs, recon[i].data(), fs), 45.0) << tag << " picture " << i;
    }
}

}  // namespace

#if VENC_FRAMES > 30
namespace {

// At 384 kbit/s on the CIF clip our PSNR against the source is within
// 3 dB of ffmpeg's own h263 and mpeg4 encoders at the rate they reach.
TEST(AgainstFfmpegEncoders, PsnrAt384k)
{
    const auto &src = source();
    const std::string dir = testing::TempDir(), raw = dir + "/venc_src_" + std::to_string(getpid()) + ".yuv";
    ASSERT_TRUE(write_all(raw, src));
    for (bool mpeg4 : {false, true}) {
        encoded e;
        // The intra period of 300 corresponds to -g 300 in the ffmpeg command, and -bf 0 there
        // turns off B pictures, so both sides code with the same picture structure.
        ASSERT_EQ(0, encode(mpeg4, base_record(8, 384000, 300), src, VENC_FRAMES, &e));
        double ours = 0;
        for (size_t i = 0; i < e.recon.size(); i++)
            ours += psnr(src.data() + i * kFrame, e.recon[i].data(), kFrame);
        ours /= (double)e.recon.size();
        // The divisor 10 is the clip length in seconds, 300 pictures at 30 per second.
        const double our_kbits = e.stream.size() * 8.0 / 10 / 1000;
        const std::string enc = dir + "/venc_ff." + (mpeg4 ? "m4v" : "h263"), dec = dir + "/venc_ff.yuv";
        // The two runs are joined by &&, so a failed encode also gives a non-zero status instead
        // of decoding a stale file.
        const std::string cmd = std::string("ffmpeg -nostdin -loglevel error -y -f rawvideo -pix_fmt yuv420p -s 352x288 "
                                            "-framerate 30 -i ") + raw + " -threads 1 -g 300 -bf 0 -c:v " +
                                (mpeg4 ? "mpeg4" : "h263") + " -b:v 384k -f " + (mpeg4 ? "m4v " : "h263 ") + enc +
                                " && ffmpeg -nostdin -loglevel error -y -i " + enc +
                                " -vsync passthrough -f rawvideo -pix_fmt yuv420p " + dec;
        ASSERT_EQ(0, system(cmd.c_str()));
        const std::vector<uint8_t> ff = read_all(dec), ffs = read_all(enc);
        // Equal sizes mean ffmpeg dropped or repeated no picture overall, which the comparison by
        // index below relies on.
        ASSERT_EQ(src.size(), ff.size());
        double theirs = 0;
        for (size_t i = 0; i < VENC_FRAMES; i++)
            theirs += psnr(src.data() + i * kFrame, ff.data() + i * kFrame, kFrame);
        theirs /= VENC_FRAMES;
        printf("%s at 384 kbit/s: ours %.2f dB at %.1f kbit/s, ffmpeg %.2f dB at %.1f kbit/s\n",
               mpeg4 ? "mpeg4" : "h263", ours, our_kbits, theirs, ffs.size() * 8.0 / 10 / 1000);
        EXPECT_GT(ours, theirs - 3.0);
        // The decoded file has the same name for both codecs, so it is removed before the next
        // round.
        unlink(enc.c_str());
        unlink(dec.c_str());
    }
    unlink(raw.c_str());
}

}  // namespace
#endif
