// Bit reader, parameter-set and slice-header refusals, picture order
// count and the handle conventions of the H.264 decoder, on hand-made
// NAL units.
#include <gtest/gtest.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "s264d_int.h"

namespace {

// Writes fields MSB first; rbsp() adds the stop bit and alignment and
// inserts emulation-prevention bytes.
class Bits {
public:
    Bits &u(int n, uint32_t v)
    {
        for (int i = n - 1; i >= 0; i--)
            bits.push_back((v >> i) & 1);
        return *this;
    }
    Bits &ue(uint32_t v)
    {
        const uint64_t x = uint64_t(v) + 1;
        int len = 0;
        while ((x >> len) > 1)
            len++;
        u(len, 0);
        for (int i = len; i >= 0; i--)
            bits.push_back((x >> i) & 1);
        return *this;
    }
    Bits &se(int32_t v) { return ue(v > 0 ? 2 * v - 1 : -2 * v); }
    std::vector<uint8_t> nal(uint8_t header, bool stop = true) const
    {
        std::vector<int> b = bits;
        if (stop) {
            b.push_back(1);
            while (b.size() % 8)
                b.push_back(0);
        }
        std::vector<uint8_t> raw;
        for (size_t i = 0; i + 8 <= b.size(); i += 8) {
            int v = 0;
            for (int k = 0; k < 8; k++)
                v = v << 1 | b[i + k];
            raw.push_back(static_cast<uint8_t>(v));
        }
        std::vector<uint8_t> out = {0, 0, 0, 1, header};
        int zeros = 0;
        for (uint8_t x : raw) {
            if (zeros >= 2 && x <= 3) {
                out.push_back(3);
                zeros = 0;
            }
            out.push_back(x);
            zeros = x == 0 ? zeros + 1 : 0;
        }
        return out;
    }
    std::vector<int> bits;
};

// SPS: Baseline, level 30, POC type 2, w x h macroblocks.
Bits sps_bits(uint32_t w_mbs, uint32_t h_mbs, int profile = 66, uint32_t frame_mbs_only = 1)
{
    Bits b;
    b.u(8, profile).u(8, 0).u(8, 30).ue(0);
    if (profile == 100)
        b.ue(1).ue(0).ue(0).u(1, 0).u(1, 0);
    b.ue(0).ue(2).ue(1).u(1, 0).ue(w_mbs - 1).ue(h_mbs - 1).u(1, frame_mbs_only);
    if (!frame_mbs_only)
        b.u(1, 0);
    b.u(1, 1).u(1, 0).u(1, 0);
    return b;
}

Bits pps_bits(uint32_t id = 0, uint32_t l0_default = 0)
{
    Bits b;
    b.ue(id).ue(0).u(1, 0).u(1, 0).ue(0).ue(l0_default).ue(0).u(1, 0).u(2, 0).se(0).se(0).se(0);
    b.u(1, 1).u(1, 0).u(1, 0);
    return b;
}

class Dec {
public:
    Dec()
    {
        s264_init();
        vcodec_cdsc cd;
        memset(&cd, 0, sizeof cd);
        cd.h264d.annexb = 1;
        int err = 0;
        c = s264d_create(&cd, &err);
    }
    ~Dec() { s264d_delete(c); }
    int feed(const std::vector<uint8_t> &nal)
    {
        vcodec_bs in;
        memset(&in, 0, sizeof in);
        in.addr = const_cast<uint8_t *>(nal.data());
        in.size = in.bsize = static_cast<int32_t>(nal.size());
        return s264d_decode(c, &in, &img, &st);
    }
    s264d_ctx *c;
    simgp_img img;
    vcodec_stat st;
};

uint32_t ue_of(const std::vector<uint8_t> &bytes)
{
    s264d_bs bs;
    s264d_bs_init(&bs, bytes.data(), static_cast<int>(bytes.size()));
    return s264d_bs_read_ue(&bs);
}

TEST(S264dBits, ExpGolombAndEmulationPrevention)
{
    // 15 zeros, a one and sixteen ones: 65534.
    EXPECT_EQ(ue_of({0x00, 0x01, 0xff, 0xff}), 65534u);
    EXPECT_EQ(ue_of({0x80}), 0u);
    EXPECT_EQ(ue_of({0x00, 0x00, 0x00, 0x00, 0x00}), S264D_UE_BAD);  // longer than 32 bits / past the end
    // 00 00 03 01: the 03 is dropped.
    const uint8_t epb[] = {0x00, 0x00, 0x03, 0x01};
    s264d_bs bs;
    s264d_bs_init(&bs, epb, 4);
    EXPECT_EQ(scmn_bsr_read(&bs.r, 24), 0x000001);
    const uint8_t two[] = {0x00, 0x00, 0x03, 0x03};
    s264d_bs_init(&bs, two, 4);
    EXPECT_EQ(scmn_bsr_read(&bs.r, 24), 0x000003);
    // te(v): range 1 inverts one bit, range 0 reads nothing.
    const uint8_t t[] = {0x80};
    s264d_bs_init(&bs, t, 1);
    EXPECT_EQ(s264d_bs_read_te(&bs, 0), 0);
    EXPECT_EQ(s264d_bs_read_te(&bs, 1), 0);
}

// The placing form of the CAVLC block decoder against the list form with
// the caller's placement, on random data (valid blocks and every kind of
// invalid code): same result, same reader position, same coefficients, and
// nothing left in the block's places on a failure.
TEST(S264dCavlc, PlacingBlockDecoderMatchesTheListForm)
{
    std::mt19937 rng(11);
    // A scan that scatters the block over a larger plane.
    uint8_t scan[16];
    for (int k = 0; k < 16; k++)
        scan[k] = static_cast<uint8_t>((k * 7) % 16 * 3 + 1);
    int failures = 0, coded = 0;
    for (int iter = 0; iter < 20000; iter++) {
        const int vlc = static_cast<int>(rng() % 5) - 1;
        const int max_coeff = vlc < 0 ? 4 : (rng() & 1) ? 16 : 15;
        std::vector<uint8_t> data(1 + rng() % 24);
        const int ones = static_cast<int>(rng() % 8);  // density of 1 bits
        for (auto &b : data) {
            b = 0;
            for (int i = 0; i < 8; i++)
                b = static_cast<uint8_t>(b << 1 | (static_cast<int>(rng() % 8) < ones));
        }
        s264d_bs a, b;
        s264d_bs_init(&a, data.data(), static_cast<int>(data.size()));
        s264d_bs_init(&b, data.data(), static_cast<int>(data.size()));
        int16_t levels[16];
        uint8_t runs[16];
        const int n = s264d_vld_residual_block(&a, max_coeff, vlc, levels, runs);
        int16_t want[64] = {0}, got[64] = {0};
        int p = -1;
        for (int i = 0; i < n; i++) {
            p += runs[i] + 1;
            ASSERT_LT(p, max_coeff);
            want[scan[p]] = levels[i];
        }
        const int m = s264d_vld_residual_block_place(&b, max_coeff, vlc, got, scan);
        ASSERT_EQ(m, n) << "iteration " << iter;
        ASSERT_EQ(memcmp(want, got, sizeof got), 0) << "iteration " << iter;
        ASSERT_EQ(a.r.cur, b.r.cur);
        ASSERT_EQ(a.r.bits_left, b.r.bits_left);
        failures += n < 0;
        coded += n > 0;
    }
    EXPECT_GT(failures, 1000);
    EXPECT_GT(coded, 5000);
}

TEST(S264dBits, UnitEndsAtNextStartCode)
{
    // Two units in one buffer: the reader stops before the second.
    const uint8_t buf[] = {0xaa, 0xbb, 0x00, 0x00, 0x01, 0x65, 0x11, 0x22, 0x33};
    s264d_bs bs;
    s264d_bs_init(&bs, buf, sizeof buf);
    EXPECT_EQ(scmn_bsr_read(&bs.r, 16), 0xaabb);
    scmn_bsr_read(&bs.r, 8);
    EXPECT_TRUE(s264d_bs_exhausted(&bs));
}

TEST(S264dHandle, Conventions)
{
    s264_init();
    vcodec_cdsc cd;
    memset(&cd, 0, sizeof cd);
    int err = 0;
    cd.h264d.thread_mode = 1;
    EXPECT_EQ(s264d_create(&cd, &err), nullptr);
    EXPECT_EQ(err, VCODEC_ERR_UNSUPPORTED);
    cd.h264d.thread_mode = 7;
    s264d_ctx *c = s264d_create(&cd, &err);
    ASSERT_NE(c, nullptr);
    int32_t v = 5;
    int size = 4;
    EXPECT_EQ(s264d_config(c, 100, &v, &size), VCODEC_ERR_ARG);
    size = 8;
    EXPECT_EQ(s264d_config(c, 2100, &v, &size), VCODEC_ERR_ARG);
    EXPECT_EQ(s264d_config(c, 300, &v, &size), VCODEC_ERR_HEADER);
    size = 4;
    EXPECT_EQ(s264d_config(c, 2100, &v, &size), 0);
    EXPECT_EQ(v, 1);
    uint8_t nal[] = {0, 0, 1, 0x0a};
    vcodec_bs in = {nal, 4, 4, 0, 0};
    simgp_img img;
    vcodec_stat st;
    EXPECT_EQ(s264d_decode(c, &in, &img, &st), VCODEC_ERR_HEADER);  // no start code without annexb? raw: header 0x00
    in.size = 0;
    EXPECT_EQ(s264d_decode(c, &in, &img, &st), VCODEC_ERR_ARG);
    c->tag ^= 1;
    EXPECT_EQ(s264d_decode(c, &in, &img, &st), VCODEC_ERR_ARG);
    s264d_delete(c);  // foreign tag: nothing happens
    c->tag ^= 1;
    s264d_delete(c);
    EXPECT_EQ(s264d_decode(nullptr, &in, &img, &st), VCODEC_ERR_ARG);
}

// High-profile SPS header with the given chroma format, bit depths and
// lossless flag, then 4:2:0-style fields for w x h macroblocks.
Bits high_sps(int profile, uint32_t chroma, uint32_t depth_y, uint32_t depth_c, uint32_t lossless,
              uint32_t frame_mbs_only = 1, uint32_t mbaff = 0)
{
    Bits b;
    b.u(8, profile).u(8, 0).u(8, 30).ue(0).ue(chroma);
    if (chroma == 3)
        b.u(1, 0);
    b.ue(depth_y).ue(depth_c).u(1, lossless).u(1, 0);
    b.ue(0).ue(2).ue(1).u(1, 0).ue(10).ue(8).u(1, frame_mbs_only);
    if (!frame_mbs_only)
        b.u(1, mbaff);
    b.u(1, 1).u(1, 0).u(1, 0);
    return b;
}

// Streams this decoder does not take: refused with -102 at the SPS, then
// at every PPS and slice that refers to it, each naming its feature.
TEST(S264dRefusals, UnsupportedStreamsNameTheirFeature)
{
    struct row {
        const char *what;
        Bits sps;
        const char *text;
    } rows[] = {
        {"Extended profile", sps_bits(11, 9, 88), "profile"},
        {"field coding", sps_bits(11, 9, 66, 0), "field pictures"},
        {"MBAFF", high_sps(100, 1, 0, 0, 0, 0, 1), "MBAFF"},
        {"4096 wide", sps_bits(256, 9), "4080"},
        {"4800 high", sps_bits(11, 300), "4080"},
        {"4:0:0 High", high_sps(100, 0, 0, 0, 0), "4:0:0"},
        {"High 4:2:2", high_sps(122, 2, 0, 0, 0), "4:2:2"},
        {"High 4:4:4", high_sps(244, 3, 0, 0, 0), "4:4:4"},
        {"High 10", high_sps(110, 1, 2, 2, 0), "bit depth"},
        {"lossless", high_sps(244, 1, 0, 0, 1), "lossless"},
        {"High 4:4:4 Predictive 8-bit 4:2:0", high_sps(244, 1, 0, 0, 0), "profile"},
    };
    for (const row &r : rows) {
        Dec d;
        EXPECT_EQ(d.feed(r.sps.nal(0x67)), VCODEC_ERR_UNSUPPORTED) << r.what;
        const char *f = s264d_refused_feature(d.c);
        ASSERT_NE(f, nullptr) << r.what;
        EXPECT_NE(std::string(f).find(r.text), std::string::npos) << r.what << ": " << f;
        EXPECT_EQ(d.feed(pps_bits(0).nal(0x68)), 0) << r.what;  // parses; its SPS is refused
        Bits idr;
        idr.ue(0).ue(7).ue(0).u(4, 0).ue(0);
        idr.u(1, 0).u(1, 0).se(0).ue(1);
        EXPECT_EQ(d.feed(idr.nal(0x65)), VCODEC_ERR_UNSUPPORTED) << r.what;
        // A PPS of such a stream that does not parse as one of 8-bit 4:2:0.
        EXPECT_EQ(d.feed(pps_bits(1, 32).nal(0x68)), VCODEC_ERR_UNSUPPORTED) << r.what;
        // A supported SPS of the same id takes its place.
        EXPECT_EQ(d.feed(sps_bits(11, 9).nal(0x67)), 0) << r.what;
        EXPECT_EQ(d.feed(pps_bits(1, 32).nal(0x68)), VCODEC_ERR_HEADER) << r.what;
    }
    // A handle that refused nothing names nothing.
    Dec d;
    EXPECT_EQ(s264d_refused_feature(d.c), nullptr);
    EXPECT_EQ(s264d_refused_feature(nullptr), nullptr);
}

TEST(S264dRefusals, ParameterSets)
{
    Dec d;
    EXPECT_EQ(d.feed(sps_bits(11, 9).nal(0x67)), 0);
    Bits id32;
    id32.u(8, 66).u(8, 0).u(8, 30).ue(32);
    EXPECT_EQ(d.feed(id32.nal(0x67)), VCODEC_ERR_HEADER);
    Bits huge;  // a side beyond every level: a damaged header
    huge.u(8, 66).u(8, 0).u(8, 30).ue(0).ue(0).ue(2).ue(1).u(1, 0).ue(5000).ue(8).u(1, 1).u(1, 1).u(1, 0).u(1, 0);
    EXPECT_EQ(d.feed(huge.nal(0x67)), VCODEC_ERR_HEADER);
    EXPECT_EQ(d.feed(sps_bits(11, 9).nal(0x67)), 0);
    EXPECT_EQ(d.feed(pps_bits(0).nal(0x68)), 0);
    EXPECT_EQ(d.feed(pps_bits(256).nal(0x68)), VCODEC_ERR_HEADER);
    Bits groups;
    groups.ue(1).ue(0).u(1, 0).u(1, 0).ue(8);
    EXPECT_EQ(d.feed(groups.nal(0x68)), VCODEC_ERR_HEADER);                      // 9 slice groups
    EXPECT_EQ(d.feed(pps_bits(2, 32).nal(0x68)), VCODEC_ERR_HEADER);             // 33 default references
    // NAL headers: IDR with nal_ref_idc 0, SEI with nal_ref_idc 3, type 20.
    EXPECT_EQ(d.feed({0, 0, 1, 0x05, 0x88}), VCODEC_ERR_HEADER);
    EXPECT_EQ(d.feed({0, 0, 1, 0x66, 0x80}), VCODEC_ERR_HEADER);
    EXPECT_EQ(d.feed({0, 0, 1, 0x14, 0x80}), VCODEC_ERR_HEADER);
    EXPECT_EQ(d.feed({0, 0, 1, 0x0a}), VCODEC_ERR_DATA);
    EXPECT_EQ(s264d_refused_feature(d.c), nullptr);
}

TEST(S264dRefusals, ResentSetThatFailsLeavesNoStalePointer)
{
    Dec d;
    ASSERT_EQ(d.feed(sps_bits(2, 2).nal(0x67)), 0);
    ASSERT_EQ(d.feed(pps_bits(0).nal(0x68)), 0);
    Bits bad = sps_bits(2, 2, 66, 0);  // same id, now refused
    EXPECT_EQ(d.feed(bad.nal(0x67)), VCODEC_ERR_UNSUPPORTED);
    EXPECT_EQ(d.c->last_sps, nullptr);
    Bits idr;
    idr.ue(0).ue(7).ue(0).u(4, 0).ue(0);
    idr.u(1, 0).u(1, 0).se(0).ue(1);
    EXPECT_EQ(d.feed(idr.nal(0x65)), VCODEC_ERR_UNSUPPORTED);  // its SPS is gone, as unsupported
    Bits cut = sps_bits(2, 2);  // same id, damaged
    cut.bits.resize(32);  // whole bytes: the id is read, the rest is missing
    EXPECT_EQ(d.feed(cut.nal(0x67, false)), VCODEC_ERR_HEADER);
    EXPECT_EQ(d.feed(idr.nal(0x65)), VCODEC_ERR_NOINIT);  // no SPS, none refused
}

// Slice header of a P slice (POC type 2, frame_num 4 bits) with the
// override flag and num_ref_idx_l0_active_minus1 = n.
Bits p_slice(uint32_t pps_id, uint32_t n)
{
    Bits b;
    b.ue(0).ue(5).ue(pps_id).u(4, 1).u(1, 1).ue(n).u(1, 0);  // ... ref_pic_list_modification_flag_l0 0
    b.se(0).ue(1);  // slice_qp_delta, deblocking off
    return b;
}

TEST(S264dRefusals, Slices)
{
    Dec d;
    ASSERT_EQ(d.feed(sps_bits(2, 2).nal(0x67)), 0);
    ASSERT_EQ(d.feed(pps_bits(0).nal(0x68)), 0);
    // Unknown PPS id.
    EXPECT_EQ(d.feed(p_slice(7, 0).nal(0x01)), VCODEC_ERR_NOINIT);
    // 17 references: refused in the header.
    EXPECT_EQ(d.feed(p_slice(0, 16).nal(0x01)), VCODEC_ERR_DATA);
    EXPECT_FALSE(d.c->slice_hdr_ok);
    // SP slice type.
    Bits sp;
    sp.ue(0).ue(3).ue(0);
    EXPECT_EQ(d.feed(sp.nal(0x01)), VCODEC_ERR_DATA);
    // A first_mb_in_slice beyond the picture.
    Bits far;
    far.ue(4).ue(7).ue(0).u(4, 0).u(1, 0).se(0).ue(1);
    EXPECT_EQ(d.feed(far.nal(0x01)), VCODEC_ERR_DATA);
}

TEST(S264dFmo, ChangeCycleLengthUsesExactDivision)
{
    // 3x1 macroblocks, raster scan slice groups with a change rate of 2:
    // Ceil(Log2(3 / 2 + 1)) = 2 bits, where integer division gives 1.
    Dec d;
    ASSERT_EQ(d.feed(sps_bits(3, 1).nal(0x67)), 0);
    Bits pps;
    pps.ue(0).ue(0).u(1, 0).u(1, 0).ue(1).ue(4).u(1, 0).ue(1);
    pps.ue(0).ue(0).u(1, 0).u(2, 0).se(0).se(0).se(0).u(1, 1).u(1, 0).u(1, 0);
    ASSERT_EQ(d.feed(pps.nal(0x68)), 0);
    Bits idr;
    idr.ue(0).ue(7).ue(0).u(4, 0).ue(0).u(1, 0).u(1, 0).se(0).ue(1).u(2, 2);
    for (int mb = 0; mb < 3; mb++)
        idr.ue(3).ue(0).se(0).u(1, 1);  // I_16x16 DC, no residual
    EXPECT_GE(d.feed(idr.nal(0x65)), 0);
    EXPECT_EQ(d.c->sh.slice_group_change_cycle, 2);
    EXPECT_TRUE(d.c->slice_rbsp_end);
    // A cycle beyond Ceil(3 / 2) is refused.
    Bits over = idr;
    over.bits.clear();
    over.ue(0).ue(7).ue(0).u(4, 0).ue(1).u(1, 0).u(1, 0).se(0).ue(1).u(2, 3);
    EXPECT_EQ(d.feed(over.nal(0x65)), VCODEC_ERR_DATA);
}

TEST(S264dRefusals, ReferenceIndexBeyondTheActiveCount)
{
    // P slice with three active references (te(v) as ue(v)); one
    // P_L0_16x16 macroblock with ref_idx r, zero vectors, cbp 0.
    for (uint32_t r : {2u, 3u, 200u}) {
        Dec d;
        ASSERT_EQ(d.feed(sps_bits(2, 2).nal(0x67)), 0);
        ASSERT_EQ(d.feed(pps_bits(0).nal(0x68)), 0);
        Bits b = p_slice(0, 2);
        b.ue(0).ue(0).ue(r).se(0).se(0).ue(0);
        const int res = d.feed(b.nal(0x01));
        if (r <= 2) {
            EXPECT_GE(res, 0) << r;
            EXPECT_TRUE(d.c->slice_rbsp_end) << r;
        } else {
            EXPECT_EQ(res, VCODEC_ERR_DATA) << r;
        }
    }
}

TEST(S264dPoc, Type0WrapsAndType2Counts)
{
    // POC type 0, MaxPicOrderCntLsb 16: lsb 0, 4, 8, 12, 0 gives 0, 4, 8, 12, 16.
    Dec d;
    Bits s;
    s.u(8, 66).u(8, 0).u(8, 30).ue(0).ue(0).ue(0).ue(0).ue(1).u(1, 0).ue(0).ue(0).u(1, 1).u(1, 1).u(1, 0).u(1, 0);
    ASSERT_EQ(d.feed(s.nal(0x67)), 0);
    ASSERT_EQ(d.feed(pps_bits(0).nal(0x68)), 0);
    const int lsb[] = {0, 4, 8, 12, 0};
    const int want[] = {0, 4, 8, 12, 16};
    for (int i = 0; i < 5; i++) {
        Bits b;
        b.ue(0).ue(i ? 5 : 7).ue(0).u(4, i);
        if (!i)
            b.ue(0);
        b.u(4, lsb[i]);
        if (i)
            b.u(1, 0).u(1, 0);  // override, list modification
        if (!i)
            b.u(1, 0).u(1, 0);  // no_output_of_prior_pics, long_term_reference
        else
            b.u(1, 0);  // adaptive_ref_pic_marking_mode_flag
        b.se(0).ue(1);
        d.feed(b.nal(i ? 0x41 : 0x65));
        EXPECT_TRUE(d.c->slice_hdr_ok) << i;
        EXPECT_EQ(d.c->cur_poc, want[i]) << i;
        d.c->mbs_left[0] = 0;  // the slice carried no macroblocks; start the next picture
    }
}

}  // namespace

namespace {

// IDR slice of I_PCM macroblocks first..first+count-1 with sample value v.
std::vector<uint8_t> pcm_idr(int first, int count, int idr_pic_id, int v)
{
    Bits b;
    b.ue(first).ue(7).ue(0).u(4, 0).ue(idr_pic_id).u(1, 0).u(1, 0).se(0).ue(1);
    for (int m = 0; m < count; m++) {
        b.ue(25);
        while (b.bits.size() % 8)
            b.bits.push_back(0);
        for (int i = 0; i < 384; i++)
            b.u(8, static_cast<uint32_t>(v));
    }
    return b.nal(0x65);
}

struct PicOut {
    int first_luma = -1, last_luma = -1;
};

std::vector<PicOut> run_loss(bool conceal)
{
    s264_init();
    vcodec_cdsc cd;
    memset(&cd, 0, sizeof cd);
    cd.h264d.annexb = 1;
    cd.h264d.conceal = conceal;
    int err = 0;
    s264d_ctx *c = s264d_create(&cd, &err);
    std::vector<PicOut> out;
    auto feed = [&](const std::vector<uint8_t> &nal) {
        vcodec_bs in;
        memset(&in, 0, sizeof in);
        in.addr = const_cast<uint8_t *>(nal.data());
        in.size = in.bsize = static_cast<int32_t>(nal.size());
        simgp_img img;
        vcodec_stat st;
        const int r = s264d_decode(c, &in, &img, &st);
        if (r >= 0 && st.pic_out)
            out.push_back({img.plane[0][0], img.plane[0][31 * img.stride[0] + 31]});
        return r;
    };
    EXPECT_EQ(feed(sps_bits(2, 2).nal(0x67)), 0);
    EXPECT_EQ(feed(pps_bits(0).nal(0x68)), 0);
    EXPECT_GE(feed(pcm_idr(0, 2, 0, 200)), 0);  // picture A: its second slice never comes
    EXPECT_GE(feed(pcm_idr(0, 4, 1, 50)), 0);   // picture B, whole
    simgp_img img;
    vcodec_stat st;
    while (s264d_dpb_flush(c, &img, &st) == 0)
        out.push_back({img.plane[0][0], img.plane[0][31 * img.stride[0] + 31]});
    s264d_delete(c);
    return out;
}

TEST(S264dConceal, UnfinishedPictureIsConcealedAndStillShown)
{
    // Concealed: the 99 macroblocks before the loss are not trusted either,
    // so all of A repeats the (empty) row above the picture.
    std::vector<PicOut> on = run_loss(true);
    ASSERT_EQ(on.size(), 2u);
    EXPECT_EQ(on[0].first_luma, 0);
    EXPECT_EQ(on[0].last_luma, 0);
    EXPECT_EQ(on[1].first_luma, 50);
    EXPECT_EQ(on[1].last_luma, 50);
    // Without concealment A keeps what was decoded.
    std::vector<PicOut> off = run_loss(false);
    ASSERT_EQ(off.size(), 2u);
    EXPECT_EQ(off[0].first_luma, 200);
    EXPECT_EQ(off[1].last_luma, 50);
}

}  // namespace
