// The H.263 and MPEG-4 Visual encoder interfaces: create records refused
// with their codes, input frames, options, the output-buffer bound, static
// pictures and rate control on degenerate content.
#include <gtest/gtest.h>

#include "venc_test_util.h"

using namespace venc_test;

namespace {

// A moving gradient, w x h, picture t.
std::vector<uint8_t> synthetic(int w, int h, int t)
{
    // Planar 4:2:0: 176x144 takes 25344 luma bytes and two chroma planes of 6336, 38016 in all.
    std::vector<uint8_t> p((size_t)w * h * 3 / 2);
    // The cast wraps the gradient at 256. Each step of t shifts it by 5 and inverts the 8x8
    // checkerboard, so successive pictures differ everywhere and P pictures have real work to do.
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            p[(size_t)y * w + x] = (uint8_t)((x * 3 + y * 2 + t * 5) ^ ((x / 8 + y / 8 + t) & 1 ? 0x20 : 0));
    // Chroma runs from 110 to 146 and does not depend on t, so only luma changes between pictures.
    for (size_t i = (size_t)w * h; i < p.size(); i++)
        p[i] = (uint8_t)(128 + (int)(i % 37) - 18);
    return p;
}

// The image points into p without copying, so the vector must stay alive and keep its size for as
// long as the image is used.
simgp_img image_of(std::vector<uint8_t> &p, int w, int h)
{
    simgp_img img{};
    img.plane[0] = p.data();
    img.plane[1] = p.data() + (size_t)w * h;
    img.plane[2] = img.plane[1] + (size_t)w * h / 4;
    img.stride[0] = w;
    img.stride[1] = img.stride[2] = w / 2;
    return img;
}

// A record both encoders accept. Bit rate 0 means fixed QP 8, and zero input frames lets the tests
// pass images of their own.
vcodec_cdsc_enc record(int w, int h)
{
    vcodec_cdsc_enc cd{};
    cd.width = w;
    cd.height = h;
    cd.qp = 8;
    cd.framerate = 15;
    cd.intra_period = 15;
    return cd;
}

// Runs first in this program: nothing has initialised the modules yet.
TEST(EncoderCreate, RefusedBeforeModuleInit)
{
    // The record is valid, so the missing initialisation is the only possible reason for refusal.
    // Running the tests in shuffled order would break this one, since the others initialise the
    // modules.
    vcodec_cdsc_enc cd = record(176, 144);
    int err = 0;
    EXPECT_EQ(nullptr, s263e_create(&cd, &err));
    EXPECT_EQ(VCODEC_ERR_NOINIT, err);
    EXPECT_EQ(nullptr, smp4ve_create(&cd, &err));
    EXPECT_EQ(VCODEC_ERR_NOINIT, err);
}

struct bad_record {
    const char *what;
    bool mpeg4;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*edit)(vcodec_cdsc_enc *);
    int code;
};

// Each row edits a valid record so that one rule is broken. Values are picked to miss the other
// checks: 2064 is still a multiple of 16, and word 8 = 10 is one above the 144 / 16 = 9 rows.
const bad_record kBad[] = {
    {"h263 option profile 1", false, [](vcodec_cdsc_enc *c) { c->w7 = 1; }, VCODEC_ERR_ARG},
    {"h263 width 0", false, [](vcodec_cdsc_enc *c) { c->width = 0; }, VCODEC_ERR_ARG},
    {"h263 width not a multiple of 16", false, [](vcodec_cdsc_enc *c) { c->width = 100; }, VCODEC_ERR_ARG},
    {"h263 larger than 2048x1152", false, [](vcodec_cdsc_enc *c) { c->width = 2064; }, VCODEC_ERR_ARG},
    {"h263 five input frames", false, [](vcodec_cdsc_enc *c) { c->input_frames = 5; }, VCODEC_ERR_ARG},
    {"h263 word 8 above the rows", false, [](vcodec_cdsc_enc *c) { c->w8 = 10; }, VCODEC_ERR_ARG},
    {"h263 platform 1", false, [](vcodec_cdsc_enc *c) { c->platform = 1; }, VCODEC_ERR_UNSUPPORTED},
    {"h263 bit rate 50", false, [](vcodec_cdsc_enc *c) { c->bitrate = 50; }, VCODEC_ERR_ARG},
    {"h263 rate control with QP 0", false, [](vcodec_cdsc_enc *c) { c->bitrate = 64000, c->qp = 0; }, VCODEC_ERR_ARG},
    {"h263 rate control at 0 pictures/s", false, [](vcodec_cdsc_enc *c) { c->bitrate = 64000, c->framerate = 0; },
     VCODEC_ERR_ARG},
    {"mpeg4 height 0", true, [](vcodec_cdsc_enc *c) { c->height = 0; }, VCODEC_ERR_ARG},
    {"mpeg4 five input frames", true, [](vcodec_cdsc_enc *c) { c->input_frames = 5; }, VCODEC_ERR_ARG},
    {"mpeg4 platform 2", true, [](vcodec_cdsc_enc *c) { c->platform = 2; }, VCODEC_ERR_UNSUPPORTED},
    {"mpeg4 rate control, intra period 0", true, [](vcodec_cdsc_enc *c) { c->bitrate = 64000, c->intra_period = 0; },
     VCODEC_ERR_ARG},
    {"mpeg4 bit rate 100", true, [](vcodec_cdsc_enc *c) { c->bitrate = 100; }, VCODEC_ERR_ARG},
};

TEST(EncoderCreate, RefusesBadRecords)
{
    // Initialised in every test, so each can also be run alone through a filter.
    s263_init();
    smp4v_init();
    for (const auto &b : kBad) {
        vcodec_cdsc_enc cd = record(176, 144);
        b.edit(&cd);
        // Reset for each row, so a code left by the previous row cannot satisfy the check.
        int err = 0;
        void *h = b.mpeg4 ? smp4ve_create(&cd, &err) : s263e_create(&cd, &err);
        EXPECT_EQ(nullptr, h) << b.what;
        EXPECT_EQ(b.code, err) << b.what;
    }
}

TEST(EncoderCreate, InputFramesAndConfig)
{
    s263_init();
    smp4v_init();
    vcodec_cdsc_enc cd = record(176, 144);
    // Two frames make indices 0 and 1 valid, so 2 is the first one refused below.
    cd.input_frames = 2;
    // Starts nonzero to show that a successful create writes 0.
    int err = 1;
    void *h = s263e_create(&cd, &err);
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(0, err);
    simgp_img img{};
    EXPECT_EQ(VCODEC_ERR_ARG, s263e_get_inbuf(h, 2, &img));
    ASSERT_EQ(0, s263e_get_inbuf(h, 1, &img));
    EXPECT_EQ(176, img.stride[0]);
    EXPECT_EQ(88, img.stride[1]);
    // An image that is none of the encoder's frames is refused.
    std::vector<uint8_t> own = synthetic(176, 144, 0), out(65536);
    simgp_img foreign = image_of(own, 176, 144);
    vcodec_bs bs{};
    bs.addr = out.data();
    bs.bsize = (int32_t)out.size();
    vcodec_enc_stat st{};
    EXPECT_EQ(VCODEC_ERR_ARG, s263e_encode(h, &foreign, nullptr, &bs, &st));
    // Copying a plane in one go works only because the strides equal the widths, which the two
    // checks above establish.
    memcpy(img.plane[0], own.data(), 176 * 144);
    memcpy(img.plane[1], own.data() + 176 * 144, 88 * 72);
    memcpy(img.plane[2], own.data() + 176 * 144 + 88 * 72, 88 * 72);
    EXPECT_EQ(0, s263e_encode(h, &img, nullptr, &bs, &st));
    EXPECT_EQ(1, st.coded);
    // QCIF intra picture, option profile 0: PSC, TR 0, PTYPE with format 2.
    EXPECT_EQ(0x00, out[0]);
    EXPECT_EQ(0x00, out[1]);
    // The start code is sixteen zeros, a one and five zeros, so the one is the top bit of this
    // byte. The next byte ends with the first two PTYPE bits, 10, giving 0x02.
    EXPECT_EQ(0x80, out[2]);
    EXPECT_EQ(0x02, out[3]);
    s263e_delete(h);

    // MPEG-4 at 100x100 works on 112x112; word 11 is cleared.
    cd = record(100, 100);
    cd.input_frames = 1;
    cd.w11 = 1;
    h = smp4ve_create(&cd, &err);
    ASSERT_NE(nullptr, h);
    // The create call changes the caller's own record here, not just a private copy.
    EXPECT_EQ(0, cd.w11);
    ASSERT_EQ(0, smp4ve_get_inbuf(h, 0, &img));
    // 100 rounded up to whole macroblocks is 7 x 16 = 112.
    EXPECT_EQ(112, img.stride[0]);
    int v = 0, size = 4;
    EXPECT_EQ(VCODEC_ERR_UNSUPPORTED, smp4ve_config(h, 100, &v, &size));
    EXPECT_EQ(VCODEC_ERR_ARG, smp4ve_config(nullptr, 100, &v, &size));
    EXPECT_EQ(0, smp4ve_encode(h, &img, nullptr, &bs, &st));
    EXPECT_EQ(112, st.recon.width[0]);
    EXPECT_EQ(56, st.recon.width[1]);
    smp4ve_delete(h);
    // Deleting a null handle must simply return.
    s263e_delete(nullptr);
    smp4ve_delete(nullptr);
}

// A buffer too small for the picture: an error, no byte written past it,
// and the encoder goes on from the same reference.
TEST(EncoderOutput, TooSmallBufferIsAnError)
{
    s263_init();
    smp4v_init();
    for (bool mpeg4 : {false, true}) {
        vcodec_cdsc_enc cd = record(176, 144);
        int err = 0;
        void *h = mpeg4 ? smp4ve_create(&cd, &err) : s263e_create(&cd, &err);
        ASSERT_NE(nullptr, h);
        // The 64 bytes beyond the largest bsize, and the 0xA5 fill, make a write past the stated
        // size visible.
        std::vector<uint8_t> stream, out(65536 + 64, 0xA5);
        vcodec_bs bs{};
        bs.addr = out.data();
        if (mpeg4) {
            int32_t res[2];
            bs.bsize = 8;
            EXPECT_EQ(VCODEC_ERR_ARG, smp4ve_encode_header(h, &bs, res));
            bs.bsize = 65536;
            ASSERT_EQ(0, smp4ve_encode_header(h, &bs, res));
            // res[1] is the header length in bytes. The MPEG-4 decoder needs these headers ahead
            // of the pictures.
            stream.assign(out.begin(), out.begin() + res[1]);
        }
        std::vector<std::vector<uint8_t>> recon;
        // Each picture is encoded twice: first into 100 bytes, which must fail, then with enough
        // room. Only the second result enters the stream.
        for (int t = 0; t < 4; t++) {
            std::vector<uint8_t> pic = synthetic(176, 144, t);
            simgp_img img = image_of(pic, 176, 144);
            vcodec_enc_stat st{};
            std::fill(out.begin(), out.end(), 0xA5);
            bs.bsize = 100;
            EXPECT_EQ(VCODEC_ERR_ARG, (mpeg4 ? smp4ve_encode : s263e_encode)(h, &img, nullptr, &bs, &st));
            for (size_t i = 100; i < out.size(); i++)
                ASSERT_EQ(0xA5, out[i]) << "byte " << i;
            bs.bsize = 65536;
            ASSERT_EQ(0, (mpeg4 ? smp4ve_encode : s263e_encode)(h, &img, nullptr, &bs, &st));
            // The failed attempt must not have advanced the picture number.
            EXPECT_EQ(t, st.pic_num);
            stream.insert(stream.end(), out.begin(), out.begin() + st.bytes);
            std::vector<uint8_t> r((size_t)176 * 144 * 3 / 2);
            // Rows are packed one by one because the reconstruction's stride may exceed its width.
            // The decoder's output is packed the same way below, so whole pictures can be
            // compared.
            uint8_t *d = r.data();
            for (int p = 0; p < 3; p++)
                for (int y = 0; y < (p ? 72 : 144); y++, d += p ? 88 : 176)
                    memcpy(d, st.recon.plane[p] + (ptrdiff_t)y * st.recon.stride[p], p ? 88 : 176);
            recon.push_back(r);
        }
        (mpeg4 ? smp4ve_delete : s263e_delete)(h);
        // Our decoder follows the stream written around the failures.
        vcodec_cdsc c{};
        void *d = mpeg4 ? (void *)smp4vd_create(&c, &err) : (void *)s263d_create(&c, &err);
        size_t off = 0, n = 0;
        while (off < stream.size()) {
            vcodec_bs in{};
            in.addr = stream.data() + off;
            in.size = in.bsize = (int32_t)(stream.size() - off);
            simgp_img img{};
            vcodec_stat st{};
            const int rc = mpeg4 ? smp4vd_decode((smp4vd_ctx *)d, &in, &img, &st)
                                 : s263d_decode((s263d_ctx *)d, &in, &img, &st);
            ASSERT_GE(rc, 0);
            // Pictures are matched in output order. If a failed encode had disturbed the
            // reference, the decoder's picture would differ from the encoder's reconstruction.
            if (st.pic_out && n < recon.size()) {
                std::vector<uint8_t> p;
                std::vector<uint8_t> &want = recon[n++];
                p.resize(want.size());
                uint8_t *q = p.data();
                for (int pl = 0; pl < 3; pl++)
                    for (int y = 0; y < (pl ? 72 : 144); y++, q += pl ? 88 : 176)
                        memcpy(q, img.plane[pl] + (ptrdiff_t)y * img.stride[pl], pl ? 88 : 176);
                EXPECT_TRUE(p == want) << (mpeg4 ? "mpeg4" : "h263") << " picture " << n - 1;
            }
            // Moves on by at least one byte, so the loop ends even if the decoder consumes
            // nothing.
            off += st.consumed > 0 ? (size_t)st.consumed : 1;
        }
        // For MPEG-4, one picture may still be undelivered when the stream bytes run out.
        EXPECT_GE(n, mpeg4 ? 3u : 4u);
        if (mpeg4)
            smp4vd_delete((smp4vd_ctx *)d);
        else
            s263d_delete((s263d_ctx *)d);
    }
}

// Skipped and static pictures; rate control over black content and with
// an intra period of 1 (no division by zero anywhere).
TEST(EncoderPictures, SkipStaticAndDegenerateRateControl)
{
    s263_init();
    smp4v_init();
    // Every byte is 16, chroma included, so all pictures are identical and P pictures have almost
    // nothing to code.
    std::vector<uint8_t> out(65536), black((size_t)176 * 144 * 3 / 2, 16);
    vcodec_bs bs{};
    bs.addr = out.data();
    bs.bsize = (int32_t)out.size();
    for (bool mpeg4 : {false, true}) {
        // Period 1 makes every picture intra; period 15 makes pictures 0 and 15 intra and the rest
        // P.
        for (int period : {1, 15}) {
            vcodec_cdsc_enc cd = record(176, 144);
            cd.bitrate = 64000;
            cd.intra_period = period;
            (mpeg4 ? cd.w10 : cd.w12) = 1;  // drop flag
            int err = 0;
            void *h = mpeg4 ? smp4ve_create(&cd, &err) : s263e_create(&cd, &err);
            ASSERT_NE(nullptr, h);
            auto enc = mpeg4 ? smp4ve_encode : s263e_encode;
            simgp_img img = image_of(black, 176, 144);
            for (int t = 0; t < 20; t++) {
                vcodec_enc_stat st{};
                vcodec_enc_opt opt{};
                opt.skip = t == 5;
                ASSERT_EQ(0, enc(h, &img, &opt, &bs, &st));
                if (t == 5) {
                    EXPECT_EQ(4, st.pic_type);
                    // A skipped MPEG-4 picture still writes a short header and counts as coded,
                    // whereas H.263 writes nothing at all.
                    EXPECT_EQ(mpeg4 ? 1 : 0, st.coded);
                    if (mpeg4) {
                        // A VOP header with vop_coded 0 and stuffing.
                        ASSERT_GE(st.bytes, 6);
                        EXPECT_EQ(0xB6, out[3]);
                    } else {
                        EXPECT_EQ(0, st.bytes);
                    }
                }
                // A static H.263 P picture is dropped with the drop flag.
                if (!mpeg4 && period == 15 && t > 0 && t % 15 && t != 5) {
                    EXPECT_EQ(0, st.bytes) << t;
                    EXPECT_EQ(4, st.pic_type) << t;
                }
                // QP has to stay in range for dropped pictures too, when rate control is fed 0
                // bytes.
                EXPECT_GE(st.qp, 1);
                EXPECT_LE(st.qp, 31);
            }
            (mpeg4 ? smp4ve_delete : s263e_delete)(h);
        }
    }
}

}  // namespace

namespace {

// Reads bits from the most significant end and keeps its position between calls. There is no end
// check, and one read returns at most 32 bits.
struct bits {
    const uint8_t *p;
    size_t pos = 0;
    uint32_t read(int n)
    {
        uint32_t v = 0;
        // At pos 22 this takes byte 2 and shifts it right by 7 - 6 = 1.
        for (int i = 0; i < n; i++, pos++)
            v = v << 1 | ((p[pos >> 3] >> (7 - (pos & 7))) & 1);
        return v;
    }
};

// MPEG-4 headers: VOS level by size, the VOL's time resolution and size,
// VOP time stamps with their one-second ticks, the rounding bit of P-VOPs
// alternating from 1, and per-picture option changes.
TEST(Mpeg4Headers, TimeStampsRoundingAndOptions)
{
    smp4v_init();
    vcodec_cdsc_enc cd = record(176, 144);
    int err = 0;
    void *h = smp4ve_create(&cd, &err);
    ASSERT_NE(nullptr, h);
    std::vector<uint8_t> out(65536);
    vcodec_bs bs{};
    bs.addr = out.data();
    bs.bsize = (int32_t)out.size();
    int32_t res[2];
    ASSERT_EQ(0, smp4ve_encode_header(h, &bs, res));
    EXPECT_EQ(0, res[0]);
    ASSERT_GT(res[1], 20);
    EXPECT_EQ(0xB0, out[3]);
    EXPECT_EQ(0x08, out[4]);  // Simple Profile level 0 at QCIF
    // VOL: find 00 00 01 20 and read up to the size.
    size_t vol = 0;
    // The last match wins, and vol lands just past the four code bytes. A hit therefore gives at
    // least 4, which leaves 0 to mean not found.
    for (size_t i = 0; i + 4 < (size_t)res[1]; i++)
        if (!out[i] && !out[i + 1] && out[i + 2] == 1 && out[i + 3] == 0x20)
            vol = i + 4;
    ASSERT_GT(vol, 0u);
    bits b{out.data() + vol};
    // Skips 18 bits of fields to reach the time resolution.
    b.read(1 + 8 + 1 + 4 + 1 + 2 + 1);
    // 30000 ticks per second, so 15 pictures/s advance the time stamp by 2000 each.
    EXPECT_EQ(30000u, b.read(16));
    b.read(1 + 1 + 1);
    EXPECT_EQ(176u, b.read(13));
    b.read(1);
    EXPECT_EQ(144u, b.read(13));
    b.read(1 + 1 + 1 + 1 + 1 + 1 + 1);
    EXPECT_EQ(1u, b.read(1));  // resync_marker_disable without a packet size
    EXPECT_EQ(0u, b.read(1));  // data_partitioned
    int expect_rounding = 1;
    std::vector<uint8_t> pic = synthetic(176, 144, 0);
    // Seventeen pictures reach the second intra picture, at 15, and one P picture after it.
    for (int t = 0; t < 17; t++) {
        pic = synthetic(176, 144, t);
        simgp_img img = image_of(pic, 176, 144);
        vcodec_enc_opt opt{};
        // 0 leaves the QP alone, so the 20 set at picture 3 has to persist to the end.
        opt.qp = t == 3 ? 20 : 0;
        vcodec_enc_stat st{};
        ASSERT_EQ(0, smp4ve_encode(h, &img, &opt, &bs, &st));
        ASSERT_EQ(0xB6, out[3]);
        bits v{out.data() + 4};
        const uint32_t type = v.read(2);
        EXPECT_EQ(t % 15 ? 1u : 0u, type) << t;
        int ticks = 0;
        // One 1 bit per elapsed second, ended by a 0 that the loop condition also consumes.
        while (v.read(1))
            ticks++;
        v.read(1);
        // 15 bits are what a resolution of 30000 needs: 2^14 = 16384 is too small, 2^15 = 32768 is
        // enough.
        const uint32_t inc = v.read(15);
        v.read(1);
        EXPECT_EQ(1u, v.read(1));  // vop_coded
        // Picture 15 falls at 15 x 2000 = 30000, exactly one second, so it carries one tick and an
        // increment of 0. Picture 16 counts from there: no tick, 2000.
        EXPECT_EQ(t == 15 ? 1 : 0, ticks) << t;
        EXPECT_EQ((uint32_t)((t % 15) * 2000), inc) << t;
        if (type == 1) {
            EXPECT_EQ((uint32_t)expect_rounding, v.read(1)) << t;
            // Toggled by P pictures only: 1 at picture 1, 0 at picture 14, and 1 again at 16,
            // since the intra picture at 15 does not disturb it.
            expect_rounding ^= 1;
        }
        v.read(3);
        EXPECT_EQ(t >= 3 ? 20u : 8u, v.read(5)) << t;  // vop_quant follows the new fixed QP
        EXPECT_EQ(t >= 3 ? 20 : 8, st.qp);
    }
    smp4ve_delete(h);
}

}  // namespace

namespace {

// H.263 picture headers: PLUSPTYPE with UFEP 001, the custom format's
// CPFMT (PWI 79, PHI 60 for 320x240) and deblocking on the intra
// picture; UFEP 000 and no CPFMT on the next; TR advancing by 30 / rate.
TEST(H263Headers, PlusptypeAndCustomFormat)
{
    s263_init();
    // 320x240 matches none of the standard sizes, so the custom format is used. Both sides are
    // multiples of 16, as s263e_create demands.
    vcodec_cdsc_enc cd = record(320, 240);
    cd.w7 = 3;
    cd.framerate = 10;
    int err = 0;
    void *h = s263e_create(&cd, &err);
    ASSERT_NE(nullptr, h);
    std::vector<uint8_t> out(1 << 18);
    vcodec_bs bs{};
    bs.addr = out.data();
    bs.bsize = (int32_t)out.size();
    // One intra and one P picture are enough to show both header forms.
    for (int t = 0; t < 2; t++) {
        std::vector<uint8_t> pic = synthetic(320, 240, t);
        simgp_img img = image_of(pic, 320, 240);
        vcodec_enc_stat st{};
        ASSERT_EQ(0, s263e_encode(h, &img, nullptr, &bs, &st));
        // A fresh reader each time, because every encode call writes from the start of the buffer.
        bits b{out.data()};
        EXPECT_EQ(0x20u, b.read(22));                 // PSC
        // 30 / 10 = 3, so the second picture has TR 3.
        EXPECT_EQ((uint32_t)(3 * t), b.read(8));      // TR
        EXPECT_EQ(0x87u, b.read(8));                  // PTYPE, extended
        EXPECT_EQ(t ? 0u : 1u, b.read(3));            // UFEP
        if (!t) {
            EXPECT_EQ(6u, b.read(3));                 // custom format
            b.read(5);                                // PCF, UMV, SAC, AP, AIC
            EXPECT_EQ(1u, b.read(1));                 // deblocking filter
            EXPECT_EQ(0u, b.read(1));                 // no slices
            b.read(4);
            EXPECT_EQ(8u, b.read(4));
        }
        // The type equals t here: 0 for the intra picture, 1 for the P picture.
        EXPECT_EQ((uint32_t)t, b.read(3));            // picture type
        b.read(3);
        EXPECT_EQ(1u, b.read(3));
        EXPECT_EQ(0u, b.read(1));                     // CPM
        if (!t) {
            EXPECT_EQ(2u, b.read(4));                 // 12:11
            EXPECT_EQ(79u, b.read(9));
            EXPECT_EQ(1u, b.read(1));
            EXPECT_EQ(60u, b.read(9));
        }
        // The reader gets here only if all earlier field widths were right, so the record's QP of
        // 8 also confirms the header layout.
        EXPECT_EQ(8u, b.read(5));                     // PQUANT
    }
    s263e_delete(h);
}

}  // namespace
