// The encoder's bit writer, CAVLC block writer (round trip through the
// decoder's parser), create and call checks, the bounded output buffer
// and rate control's arithmetic on degenerate content.
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../s264e_int.h"

// Checks the encoder from the inside out, with its internal header giving access to the bit
// writer, the kernels, the rate controller and the handle's fields. The lower tests write into
// small stack buffers and compare exact bits, or read them back with the decoder's parser. The
// upper ones follow one call order: module init, create, SPS, PPS, pictures, delete. They share
// the zero-based configuration built by config() and, where pictures are needed, planes that the
// test itself owns. The module flag declared here is process-wide, so the test that needs it unset
// has to run before the ones that initialise the module.
extern int32_t s264_inited;

namespace {

// Declared ahead of its definition because the first test needs it, and that test has to stay
// ahead of those that call s264_init.
vcodec_cdsc config(int w, int h);

// First in this program: before s264_init no handle is made.
TEST(S264eCreate, RefusedBeforeModuleInit)
{
    // A shuffled or repeated run can reach this point with the module already up; the refusal
    // can't be observed then, so the test skips instead of failing.
    if (s264_inited)
        GTEST_SKIP() << "the module was initialised earlier in this process";
    const vcodec_cdsc c = config(176, 144);
    int err = 0;
    EXPECT_EQ(nullptr, s264e_create(&c, &err));
    EXPECT_EQ(VCODEC_ERR_NOINIT, err);
}

// Returns completed bytes only: bits still waiting in bs.byte are not part of start..cur, so
// callers must end on a byte boundary.
std::vector<uint8_t> written(const s264e_bs &bs) { return std::vector<uint8_t>(bs.start, bs.cur); }

// After two zero bytes, a byte of 0 to 3 must be preceded by an inserted 3, or a decoder could
// take the payload for a start code. The value 3 needs it as well, since a reader would otherwise
// drop it as an inserted byte.
TEST(S264eBitWriter, EmulationPreventionAsTheBytesComplete)
{
    struct tcase {
        std::vector<uint8_t> in, out;
    };
    // In the row 0 0 0 0 1 the third zero gets a 3 in front and starts a new run; the fourth zero
    // completes that run, so the 1 needs a second 3: 0 0 3 0 0 3 1.
    const tcase cases[] = {
        {{0, 0, 1}, {0, 0, 3, 1}},
        {{0, 0, 0}, {0, 0, 3, 0}},
        {{0, 0, 2}, {0, 0, 3, 2}},
        {{0, 0, 3}, {0, 0, 3, 3}},
        {{0, 0, 4}, {0, 0, 4}},
        {{0, 0, 0, 0, 1}, {0, 0, 3, 0, 0, 3, 1}},
        {{0, 0, 1, 0, 0, 1}, {0, 0, 3, 1, 0, 0, 3, 1}},
        {{1, 0, 0, 0x80}, {1, 0, 0, 0x80}},
    };
    for (const tcase &t : cases) {
        uint8_t buf[32];
        s264e_bs bs;
        s264e_bs_init(&bs, buf, sizeof buf);
        for (uint8_t b : t.in)
            s264e_bs_write(&bs, b, 8);
        EXPECT_EQ(written(bs), t.out);
    }
    // Trailing bits that pad into 0x01 after two zero bytes are protected too.
    uint8_t buf[16];
    s264e_bs bs;
    s264e_bs_init(&bs, buf, sizeof buf);
    s264e_bs_write(&bs, 0, 16);
    // Seven zero bits leave one free position, which the stop bit fills to make 0x01. The check
    // therefore has to sit where a byte completes, not in the calls that write whole bytes.
    s264e_bs_write(&bs, 0, 7);
    s264e_bs_write_rbsp_trailing_bits(&bs);
    EXPECT_EQ(written(bs), (std::vector<uint8_t>{0, 0, 3, 1}));
}

// Runs f on a fresh writer and returns its output as '0' and '1' characters, so codes that end
// inside a byte can be compared. Inserted emulation prevention bytes would show up in the string
// too; expected values must avoid or include them.
std::string bits_of(const std::function<void(s264e_bs *)> &f)
{
    uint8_t buf[64];
    s264e_bs bs;
    s264e_bs_init(&bs, buf, sizeof buf);
    f(&bs);
    std::string s;
    for (const uint8_t *p = bs.start; p < bs.cur; p++)
        for (int i = 7; i >= 0; i--)
            s += ((*p >> i) & 1) ? '1' : '0';
    // The unfinished byte keeps its bits at the low end, with bits_left counting the free places:
    // bits_left 3 means five pending bits, read from bit 4 down to bit 0; 8 means none.
    for (int i = 8 - bs.bits_left - 1; i >= 0; i--)
        s += ((bs.byte >> i) & 1) ? '1' : '0';
    return s;
}

TEST(S264eBitWriter, ExpGolombCodes)
{
    // ue(v) writes v + 1 in binary after one zero fewer than it has digits: 3 becomes 4, 100,
    // hence 00100.
    EXPECT_EQ(bits_of([](s264e_bs *b) { s264e_bs_write_ue(b, 0); }), "1");
    EXPECT_EQ(bits_of([](s264e_bs *b) { s264e_bs_write_ue(b, 3); }), "00100");
    // Signed values map to code numbers first, positive v to 2v - 1 and the others to -2v: -2
    // becomes 4 and is written as 5, 00101, while 2 becomes 3.
    EXPECT_EQ(bits_of([](s264e_bs *b) { s264e_bs_write_se(b, -2); }), "00101");
    EXPECT_EQ(bits_of([](s264e_bs *b) { s264e_bs_write_se(b, 2); }), "00100");
    // With a range of 1, te is a single inverted bit, so 0 is written as 1; larger ranges fall
    // back to ue, so 2 gives 011.
    EXPECT_EQ(bits_of([](s264e_bs *b) { s264e_bs_write_te(b, 0, 1); }), "1");
    EXPECT_EQ(bits_of([](s264e_bs *b) { s264e_bs_write_te(b, 2, 3); }), "011");
    EXPECT_EQ(bits_of([](s264e_bs *b) { s264e_bs_write_ue(b, 65534); }), std::string(15, '0') + std::string(16, '1'));
    EXPECT_EQ(s264e_bs_size_ue(0), 1);
    // 254 + 1 = 255 is the largest 8-digit value: 7 zeros and 8 digits make 15 bits. In the signed
    // pair, -3 maps to 6 (7 is 111, 5 bits) and -4 to 8 (9 is 1001, 7 bits).
    EXPECT_EQ(s264e_bs_size_ue(254), 15);
    EXPECT_EQ(s264e_bs_size_se(-3), 5);
    EXPECT_EQ(s264e_bs_size_se(-4), 7);
}

TEST(S264eCavlc, ResidualBlockOfTheWorkedExample)
{
    // Levels 3, -1, 1, 1 in scan order: TotalCoeff 4, TrailingOnes 3, signs
    // 0 0 1, level 3 at suffixLength 0 (levelCode 4), total_zeros 0.
    const int16_t scan[16] = {3, -1, 1, 1};
    // The pieces are coeff_token, the three signs from the highest frequency down, the level and
    // total_zeros. Level 3 has levelCode 2 * 3 - 2 = 4, written as four zeros and a 1.
    EXPECT_EQ(bits_of([&](s264e_bs *b) { s264e_vlc_residual_block(b, 16, 0, scan, 4); }),
              "000011" "001" "00001" "00011");
    // Magnitude 16 after three trailing ones: level_prefix 15, 12-bit suffix 0.
    const int16_t big[16] = {16, 1, 1, 1};
    // levelCode is 2 * 16 - 2 = 30, the first value that needs the escape with prefix 15, and the
    // suffix carries what exceeds 30, here 0.
    const std::string s = bits_of([&](s264e_bs *b) { s264e_vlc_residual_block(b, 16, 0, big, 4); });
    // Skips the 6-bit coeff_token and three signs; the 28 characters are 15 zeros, the 1 and the
    // 12-bit suffix.
    EXPECT_EQ(s.substr(9, 28), std::string(15, '0') + "1" + std::string(12, '0'));
}

// Random blocks through our writer and the decoder's parser, every table.
TEST(S264eCavlc, BlocksRoundTripThroughTheDecodersParser)
{
    // The fixed seed makes each run produce the same blocks, so the iteration number in a failure
    // message is enough to reproduce it.
    std::mt19937 rng(7);
    for (int iter = 0; iter < 4000; iter++) {
        const int table = static_cast<int>(rng() % 5) - 1;  // -1 .. 3
        // Table -1 is the chroma DC table with 4 coefficients; the others serve full blocks of 16
        // and blocks of 15 whose DC is coded elsewhere.
        const int max_coeff = table < 0 ? 4 : (rng() & 1) ? 16 : 15;
        int16_t scan[16] = {0};
        // Chance in percent that a position is nonzero, drawn anew for each block. The blocks thus
        // range from empty ones, where n stays 0, to nearly full ones.
        const int density = static_cast<int>(rng() % 100);
        int n = 0;
        for (int k = 0; k < max_coeff; k++) {
            if (static_cast<int>(rng() % 100) >= density)
                continue;
            const int kind = static_cast<int>(rng() % 10);
            // Half the levels are +-1 to exercise trailing ones, three in ten reach up to 20, and
            // the rest up to 2063 to reach the escape codes.
            int m = kind < 5 ? 1 : kind < 8 ? 1 + static_cast<int>(rng() % 20) : 1 + static_cast<int>(rng() % 2063);
            scan[k] = static_cast<int16_t>((rng() & 1) ? -m : m);
            n++;
        }
        uint8_t buf[256];
        s264e_bs bs;
        s264e_bs_init(&bs, buf, sizeof buf);
        // n has to equal the number of nonzero entries in scan, which the loop above guarantees by
        // counting exactly the levels it stores.
        s264e_vlc_residual_block(&bs, max_coeff, table, scan, n);
        s264e_bs_write(&bs, 0xffff, 16);  // the parser reads ahead
        s264e_bs_write_rbsp_trailing_bits(&bs);
        ASSERT_FALSE(bs.overflow);
        s264d_bs rd;
        // The trailing bits finished the last byte, so cur - buf covers the whole block. Any
        // emulation prevention bytes are still in the buffer.
        s264d_bs_init(&rd, buf, static_cast<int>(bs.cur - buf));
        int16_t levels[16];
        uint8_t runs[16];
        const int got = s264d_vld_residual_block(&rd, max_coeff, table, levels, runs);
        ASSERT_EQ(got, n) << "iteration " << iter;
        int16_t back[16] = {0};
        int pos = 0;
        for (int i = 0; i < got; i++) {
            // runs[i] is the number of zeros just before level i, from low to high frequency. Runs
            // 0, 2 with levels 5, -1 put 5 at position 0 and -1 at position 3.
            pos += runs[i];
            back[pos++] = levels[i];
        }
        for (int k = 0; k < max_coeff; k++)
            ASSERT_EQ(back[k], scan[k]) << "iteration " << iter << " position " << k;
    }
}

vcodec_cdsc config(int w, int h)
{
    vcodec_cdsc c;
    // Words that are not set below stay 0, which leaves rate control off, its QP limits unset and
    // no encoder-owned input buffers; tests then change just the words they are about.
    memset(&c, 0, sizeof c);
    c.word[S264E_CFG_WIDTH] = w;
    c.word[S264E_CFG_HEIGHT] = h;
    c.word[S264E_CFG_QP] = 26;
    c.word[S264E_CFG_FRAMERATE] = 30;
    c.word[S264E_CFG_REF_FRAMES] = 1;
    c.word[S264E_CFG_ANNEXB] = 1;
    c.word[S264E_CFG_DEBLOCK] = 1;
    return c;
}

TEST(S264eCreate, RefusesWhatItCannotEncode)
{
    // Without this each create would end in VCODEC_ERR_NOINIT and hide the argument errors under
    // test.
    s264_init();
    struct tcase {
        int word, value, err;
    };
    const tcase cases[] = {
        {S264E_CFG_WIDTH, 0, VCODEC_ERR_ARG},
        {S264E_CFG_HEIGHT, -16, VCODEC_ERR_ARG},
        {S264E_CFG_WIDTH, VCODEC_MAX_SIDE + 16, VCODEC_ERR_ARG},
        {S264E_CFG_INBUFS, 5, VCODEC_ERR_ARG},
        {S264E_CFG_PLATFORM, 1, VCODEC_ERR_UNSUPPORTED},
        {S264E_CFG_REF_FRAMES, 2, VCODEC_ERR_UNSUPPORTED},
        {S264E_CFG_QP, 52, VCODEC_ERR_ARG},
        {S264E_CFG_QP, -1, VCODEC_ERR_ARG},
        {S264E_CFG_FRAMERATE, 0, VCODEC_ERR_ARG},
        {S264E_CFG_FRAMERATE, S264E_MAX_FRAMERATE + 1, VCODEC_ERR_ARG},
        {S264E_CFG_BITRATE, -1, VCODEC_ERR_ARG},
        {S264E_CFG_SLICE_MODE, 3, VCODEC_ERR_ARG},
    };
    for (const tcase &t : cases) {
        // Each case starts from a fresh configuration and changes a single word, so the error can
        // be put down to that word.
        vcodec_cdsc c = config(176, 144);
        c.word[t.word] = t.value;
        int err = 0;
        EXPECT_EQ(nullptr, s264e_create(&c, &err)) << t.word << " = " << t.value;
        EXPECT_EQ(t.err, err) << t.word << " = " << t.value;
    }
    // Rate control: an IDR period of at least 2, a QP range inside 1..51.
    vcodec_cdsc c = config(176, 144);
    c.word[S264E_CFG_BITRATE] = 64000;
    c.word[S264E_CFG_QP_MIN] = 10;
    c.word[S264E_CFG_QP_MAX] = 51;
    c.word[S264E_CFG_IDR_PERIOD] = 1;
    int err = 0;
    EXPECT_EQ(nullptr, s264e_create(&c, &err));
    EXPECT_EQ(VCODEC_ERR_UNSUPPORTED, err);
    c.word[S264E_CFG_IDR_PERIOD] = 30;
    // Below QP_MIN, which is 10, so the range is empty.
    c.word[S264E_CFG_QP_MAX] = 9;
    EXPECT_EQ(nullptr, s264e_create(&c, &err));
    EXPECT_EQ(VCODEC_ERR_ARG, err);
    c.word[S264E_CFG_QP_MAX] = 52;
    EXPECT_EQ(nullptr, s264e_create(&c, &err));
    c.word[S264E_CFG_QP_MAX] = 51;
    // The same configuration with both limits and the period valid must succeed, which shows that
    // the refusals came from the changed words.
    s264e_ctx *h = s264e_create(&c, &err);
    ASSERT_NE(nullptr, h);
    s264e_delete(h);
}

TEST(S264eCreate, GeometryAndForeignHandles)
{
    s264_init();
    const vcodec_cdsc a = config(176, 144), b = config(100, 100);
    s264e_ctx *qcif = s264e_create(&a, nullptr);
    s264e_ctx *odd = s264e_create(&b, nullptr);
    ASSERT_TRUE(qcif && odd);
    EXPECT_EQ(11, qcif->mb_w);
    EXPECT_EQ(9, qcif->mb_h);
    EXPECT_EQ(99, qcif->mb_count);
    EXPECT_EQ(0, qcif->crop);
    // 100 samples need 7 macroblocks of 16, or 112, in each direction: 49 in all, with the surplus
    // signalled through cropping. 176x144 divides evenly into 11 x 9 and needs none.
    EXPECT_EQ(7, odd->mb_w);
    EXPECT_EQ(49, odd->mb_count);
    EXPECT_EQ(1, odd->crop);
    s264e_delete(odd);
    // Another tag, or none: refused without a touch.
    uint32_t fake[64] = {0x32363444};
    uint8_t out[64];
    vcodec_bs bs{out, 64, 64, 0, 0};
    s264e_stat st;
    simgp_img img{};
    EXPECT_EQ(VCODEC_ERR_ARG, s264e_encode_sps(reinterpret_cast<s264e_ctx *>(fake), &bs, &st));
    EXPECT_EQ(VCODEC_ERR_ARG, s264e_encode(reinterpret_cast<s264e_ctx *>(fake), &img, nullptr, &bs, &st));
    EXPECT_EQ(VCODEC_ERR_ARG, s264e_get_inbuf(nullptr, 0, &img));
    s264e_delete(nullptr);
    s264e_delete(reinterpret_cast<s264e_ctx *>(fake));
    // s264e_delete returns nothing, so the unchanged first word is what shows that it left the
    // foreign block alone.
    EXPECT_EQ(0x32363444u, fake[0]);
    // No routine installed: every entry point but delete says so.
    const s264e_routines saved = qcif->rt;
    // The handle keeps its tag and remains otherwise intact, so the error can only stem from the
    // empty routine table, which is put back before the delete.
    memset(&qcif->rt, 0, sizeof qcif->rt);
    EXPECT_EQ(VCODEC_ERR_NOINIT, s264e_encode_sps(qcif, &bs, &st));
    EXPECT_EQ(VCODEC_ERR_NOINIT, s264e_encode_pps(qcif, &bs, &st));
    EXPECT_EQ(VCODEC_ERR_NOINIT, s264e_encode(qcif, &img, nullptr, &bs, &st));
    EXPECT_EQ(VCODEC_ERR_NOINIT, s264e_get_inbuf(qcif, 0, &img));
    qcif->rt = saved;
    s264e_delete(qcif);
}

// A picture of flat grey with one bright square that moves.
std::vector<uint8_t> picture(int w, int h, int t)
{
    std::vector<uint8_t> f(static_cast<size_t>(w) * h * 3 / 2, 128);
    // The 24x24 square starts at column 30 + 2t, row 20 + t. At 176x144, t may go up to 61, where
    // it ends at column 176; beyond that it would wrap into the next row.
    for (int y = 0; y < 24; y++)
        for (int x = 0; x < 24; x++)
            f[static_cast<size_t>(y + 20 + t) * w + x + 30 + 2 * t] = 230;
    return f;
}

// The descriptor borrows f: the vector must outlive it and must not be resized meanwhile. Halving
// the sides without rounding up limits this to even sizes.
simgp_img describe(std::vector<uint8_t> &f, int w, int h)
{
    simgp_img p;
    memset(&p, 0, sizeof p);
    p.width[0] = w;
    p.height[0] = h;
    p.width[1] = p.width[2] = w / 2;
    p.height[1] = p.height[2] = h / 2;
    p.stride[0] = w;
    p.stride[1] = p.stride[2] = w / 2;
    p.plane[0] = f.data();
    // For 176x144 the Cb plane starts at byte 25344 and Cr at 31680.
    p.plane[1] = f.data() + w * h;
    p.plane[2] = p.plane[1] + w * h / 4;
    return p;
}

TEST(S264eEncode, TooSmallBufferIsAnErrorNeverAnOverflow)
{
    s264_init();
    const vcodec_cdsc c = config(176, 144);
    s264e_ctx *h = s264e_create(&c, nullptr);
    ASSERT_NE(nullptr, h);
    std::vector<uint8_t> big(1 << 16);
    s264e_stat st;
    // Parameter sets: 4 bytes of room for an 11-byte SPS.
    std::vector<uint8_t> guard(64, 0xa5);
    vcodec_bs bs{guard.data(), 4, 4, 0, 0};
    EXPECT_EQ(VCODEC_ERR_ARG, s264e_encode_sps(h, &bs, &st));
    // Bytes past the 4 that were offered must keep their fill value, so even one stray write is
    // caught.
    for (size_t i = 4; i < guard.size(); i++)
        ASSERT_EQ(0xa5, guard[i]) << i;
    vcodec_bs ok{big.data(), (int32_t)big.size(), (int32_t)big.size(), 0, 0};
    ASSERT_EQ(0, s264e_encode_sps(h, &ok, &st));
    ASSERT_EQ(0, s264e_encode_pps(h, &ok, &st));
    std::vector<uint8_t> f = picture(176, 144, 0);
    uint32_t x = 1;
    for (uint8_t &v : f)
        v = static_cast<uint8_t>((x = x * 1664525u + 1013904223u) >> 24);  // noise: a large picture
    simgp_img pic = describe(f, 176, 144);
    // The three capacities make the output run out at different depths of the picture, each far
    // below what noise needs. The 256 bytes after each capacity act as a guard.
    for (int cap : {1, 40, 2000}) {
        std::vector<uint8_t> g(cap + 256, 0x5a);
        vcodec_bs small{g.data(), cap, cap, 0, 0};
        EXPECT_EQ(VCODEC_ERR_NOPIC, s264e_encode(h, &pic, nullptr, &small, &st)) << cap;
        EXPECT_EQ(0, st.pic_out);
        for (size_t i = cap; i < g.size(); i++)
            ASSERT_EQ(0x5a, g[i]) << cap << " " << i;
    }
    // The refused pictures left nothing behind: the next one is picture 0, IDR.
    ASSERT_EQ(0, s264e_encode(h, &pic, nullptr, &ok, &st));
    // Count 0 and an IDR slice show that the three failed calls advanced neither the picture count
    // nor the GOP.
    EXPECT_EQ(0, st.pic_count);
    EXPECT_EQ(5, st.nal_type);
    EXPECT_EQ(104, ok.mt);
    s264e_delete(h);
}

TEST(S264eEncode, CallChecks)
{
    s264_init();
    vcodec_cdsc c = config(176, 144);
    // Two buffers make 0 and 1 the valid indices, hence the refusals of 2 and -1 below. They also
    // bind the handle to its own buffers, whereas tests that leave this word 0 pass their own
    // planes.
    c.word[S264E_CFG_INBUFS] = 2;
    s264e_ctx *h = s264e_create(&c, nullptr);
    ASSERT_NE(nullptr, h);
    std::vector<uint8_t> big(1 << 16);
    vcodec_bs ok{big.data(), (int32_t)big.size(), (int32_t)big.size(), 0, 0};
    s264e_stat st;
    simgp_img in;
    EXPECT_EQ(VCODEC_ERR_ARG, s264e_get_inbuf(h, 2, &in));
    EXPECT_EQ(VCODEC_ERR_ARG, s264e_get_inbuf(h, -1, &in));
    ASSERT_EQ(0, s264e_get_inbuf(h, 1, &in));
    EXPECT_EQ(176, in.width[0]);
    // Before the parameter sets, and with a picture that is not ours.
    EXPECT_EQ(VCODEC_ERR_ARG, s264e_encode(h, &in, nullptr, &ok, &st));
    ASSERT_EQ(0, s264e_encode_sps(h, &ok, &st));
    EXPECT_EQ(7, st.nal_type);
    EXPECT_EQ(0, st.pic_out);
    ASSERT_EQ(0, s264e_encode_pps(h, &ok, &st));
    std::vector<uint8_t> f = picture(176, 144, 0);
    simgp_img foreign = describe(f, 176, 144);
    // Size and layout are right here; what is refused is that the planes do not belong to the
    // handle.
    EXPECT_EQ(VCODEC_ERR_ARG, s264e_encode(h, &foreign, nullptr, &ok, &st));
    EXPECT_EQ(VCODEC_ERR_ARG, s264e_encode(h, nullptr, nullptr, &ok, &st));
    memcpy(in.plane[0], f.data(), 176 * 144);
    memset(in.plane[1], 128, 88 * 72);
    memset(in.plane[2], 128, 88 * 72);
    // Options out of range are refused; within range they act.
    const int32_t bad_qp[4] = {0, 52, 0, 0}, bad_rate[4] = {0, 0, 0, S264E_MAX_FRAMERATE + 1};
    // Slot 1 of the options is the QP and slot 3 the frame rate; a 0 in a slot asks for no change.
    EXPECT_EQ(VCODEC_ERR_ARG, s264e_encode(h, &in, bad_qp, &ok, &st));
    EXPECT_EQ(VCODEC_ERR_ARG, s264e_encode(h, &in, bad_rate, &ok, &st));
    const int32_t qp30[4] = {0, 30, 0, 0};
    ASSERT_EQ(0, s264e_encode(h, &in, qp30, &ok, &st));
    EXPECT_EQ(30, st.qp);
    // Still 0 after all the refused calls: only a picture that was really coded is counted.
    EXPECT_EQ(0, st.pic_count);
    EXPECT_EQ(1, st.pic_out);
    ASSERT_EQ(0, s264e_encode(h, &in, nullptr, &ok, &st));
    EXPECT_EQ(1, st.pic_count);
    // With no IDR period set, the second picture is an ordinary non-IDR slice.
    EXPECT_EQ(1, st.nal_type);
    s264e_delete(h);
}

TEST(S264eLevel, TableA1)
{
    // 99 macroblocks at 15 fps are 1485 per second, exactly the limit of level 1; 30 fps gives
    // 2970 and needs 1.1.
    EXPECT_EQ(10, s264e_level_identify(15, 99, 64000));
    EXPECT_EQ(11, s264e_level_identify(30, 99, 64000));
    // At 11880 macroblocks per second level 1.3 would do, but 1 Mbit/s exceeds its bit rate limit
    // and moves the result to 2. With bit rate 0, the next check, only size and speed count.
    EXPECT_EQ(20, s264e_level_identify(30, 396, 1000000));
    EXPECT_EQ(13, s264e_level_identify(30, 396, 0));
    EXPECT_EQ(31, s264e_level_identify(30, 3600, 0));
    // 65025 macroblocks fit no level the function offers, which it reports as 0.
    EXPECT_EQ(0, s264e_level_identify(30, 65025, 0));
}

vcodec_cdsc rc_config(int w, int h, int fps, int bitrate, int idr)
{
    vcodec_cdsc c = config(w, h);
    // QP 0 leaves the first QP to the rate controller; idr must be at least 2 or create refuses
    // the configuration.
    c.word[S264E_CFG_QP] = 0;
    c.word[S264E_CFG_FRAMERATE] = fps;
    c.word[S264E_CFG_BITRATE] = bitrate;
    c.word[S264E_CFG_IDR_PERIOD] = idr;
    c.word[S264E_CFG_QP_MIN] = 10;
    c.word[S264E_CFG_QP_MAX] = 51;
    return c;
}

TEST(S264eRateControl, InitialQpFromBitsPerPixel)
{
    // The first has 64000 / (15 * 25344), about 0.17 bits per pixel, the second 1000000 / (30 *
    // 101376), about 0.33; the richer budget gets the lower QP, 25 against 35.
    const vcodec_cdsc a = rc_config(176, 144, 15, 64000, 30), b = rc_config(352, 288, 30, 1000000, 30);
    s264e_rc *qcif = s264e_rc_create(&a), *cif = s264e_rc_create(&b);
    ASSERT_TRUE(qcif && cif);
    EXPECT_EQ(35, qcif->qp_init);
    EXPECT_EQ(25, cif->qp_init);
    EXPECT_EQ(35, s264e_rc_get_qp(qcif, 2, 0, 0));
    s264e_rc_delete(qcif);
    s264e_rc_delete(cif);
}

// Black and static pictures: zero activity, GOPs of one P picture and
// IDR requests straight after an I picture keep every QP in range.
TEST(S264eRateControl, DegenerateContentKeepsTheQpDefined)
{
    s264_init();
    for (int idr : {2, 3, 30}) {
        const vcodec_cdsc c = rc_config(176, 144, 30, 200000, idr);
        s264e_ctx *h = s264e_create(&c, nullptr);
        ASSERT_NE(nullptr, h);
        std::vector<uint8_t> big(1 << 16);
        vcodec_bs ok{big.data(), (int32_t)big.size(), (int32_t)big.size(), 0, 0};
        s264e_stat st;
        ASSERT_EQ(0, s264e_encode_sps(h, &ok, &st));
        ASSERT_EQ(0, s264e_encode_pps(h, &ok, &st));
        std::vector<uint8_t> black(176 * 144 * 3 / 2, 0);
        // Both chroma planes together are half the luma size; 128 is neutral, so the picture is
        // truly black.
        memset(black.data() + 176 * 144, 128, 176 * 144 / 2);
        simgp_img pic = describe(black, 176, 144);
        for (int i = 0; i < 40; i++) {
            // Pictures 5 and 6 both ask for an IDR, leaving no P picture between them, and picture
            // 20 halves the bit rate from 200000 to 100000 in mid-stream.
            const int32_t opt[4] = {i == 5 || i == 6, 0, i == 20 ? 100000 : 0, 0};
            ASSERT_EQ(0, s264e_encode(h, &pic, opt, &ok, &st)) << idr << " " << i;
            EXPECT_GE(st.qp, 1);
            EXPECT_LE(st.qp, 51);
        }
        s264e_delete(h);
    }
}

TEST(S264eKernels, HandWorkedValues)
{
    // One unit difference: every Hadamard coefficient is +-1, 16 / 2.
    int16_t d[16] = {1};
    EXPECT_EQ(8, s264e_satd4x4(d));
    // Sample = column: each row holds 0..15, each column one value.
    uint8_t b[16 * 16];
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++)
            b[16 * y + x] = static_cast<uint8_t>(x);
    // Each row sums to 120 and its squares to 1240, so mean square minus squared mean is 77 - 56 =
    // 21 after the shifts. Along a column the value is constant and both terms cancel to 0.
    EXPECT_EQ((1240 >> 4) - ((120 * 120) >> 8), s264e_find_variance_hor(b, 16));
    EXPECT_EQ(0, s264e_find_variance_ver(b, 16));
    // The bounded SAD stops after the row that passes the bound, any width.
    uint8_t a[12 * 4], z[12 * 4] = {0};
    memset(a, 2, sizeof a);
    // Each row of 12 differences of 2 adds 24. Four rows make 96 under the large bound; with bound
    // 10 the first row already exceeds it and 24 is returned.
    EXPECT_EQ(96, s264e_sad_eskip(12, 4, a, z, 12, 12, 1 << 20));
    EXPECT_EQ(24, s264e_sad_eskip(12, 4, a, z, 12, 12, 10));
    // Stride 0 reads the same 16 bytes for each row, which keeps a 16x4 block within the 48-byte
    // arrays: 4 * 16 * 2 = 128.
    EXPECT_EQ(128, s264e_sad_eskip(16, 4, a, z, 0, 0, 1 << 20));
    int16_t out[8 * 8];
    s264e_diff8x8(a, z, 0, 0, 8, out);
    // Element 63 is the last of the 8x8 output, so it shows that the final row and column were
    // reached.
    EXPECT_EQ(2, out[63]);
    s264e_clear8x8(8, out);
    EXPECT_EQ(0, out[63]);
}

// Sizes off the macroblock grid read only the caller's planes, which are
// exactly width x height here (the sanitizers watch the edges).
TEST(S264eEncode, OddSizesReadOnlyTheCallersPlanes)
{
    s264_init();
    // The third number is the count of encoder-owned input buffers: 0 passes the test's own
    // planes, 1 goes through s264e_get_inbuf.
    const int sizes[][3] = {{1, 1, 0}, {2, 2, 0}, {17, 33, 0}, {101, 99, 0}, {176, 20, 0}, {100, 100, 1}};
    for (const auto &sz : sizes) {
        // Chroma sides round up, so 1x1 still has one chroma sample and 101x99 has 51x50.
        const int w = sz[0], h = sz[1], cw = (w + 1) / 2, ch = (h + 1) / 2;
        vcodec_cdsc c = config(w, h);
        c.word[S264E_CFG_INBUFS] = sz[2];
        s264e_ctx *e = s264e_create(&c, nullptr);
        ASSERT_NE(nullptr, e) << w << "x" << h;
        std::vector<uint8_t> big(1 << 16);
        vcodec_bs ok{big.data(), (int32_t)big.size(), (int32_t)big.size(), 0, 0};
        s264e_stat st;
        ASSERT_EQ(0, s264e_encode_sps(e, &ok, &st));
        ASSERT_EQ(0, s264e_encode_pps(e, &ok, &st));
        for (int i = 0; i < 3; i++) {
            // Three separate allocations of exact size, so that a read past a plane's end leaves
            // its allocation and does not land in the next plane.
            std::vector<uint8_t> y(w * h), u(cw * ch), v(cw * ch);
            for (size_t k = 0; k < y.size(); k++)
                y[k] = static_cast<uint8_t>(k * 7 + i * 13);
            memset(u.data(), 100, u.size());
            memset(v.data(), 150, v.size());
            simgp_img p;
            memset(&p, 0, sizeof p);
            if (sz[2]) {  // an encoder-owned input: its own size, written w x h
                ASSERT_EQ(0, s264e_get_inbuf(e, 0, &p));
                EXPECT_EQ(w, p.width[0]);
                EXPECT_EQ(h, p.height[0]);
                // Copied row by row because the buffer's stride belongs to the encoder and need
                // not equal w.
                for (int r = 0; r < h; r++)
                    memcpy(p.plane[0] + r * p.stride[0], y.data() + r * w, w);
                for (int r = 0; r < ch; r++) {
                    memcpy(p.plane[1] + r * p.stride[1], u.data() + r * cw, cw);
                    memcpy(p.plane[2] + r * p.stride[2], v.data() + r * cw, cw);
                }
            } else {
                p.width[0] = w;
                p.height[0] = h;
                p.width[1] = p.width[2] = cw;
                p.height[1] = p.height[2] = ch;
                p.stride[0] = w;
                p.stride[1] = p.stride[2] = cw;
                p.plane[0] = y.data();
                p.plane[1] = u.data();
                p.plane[2] = v.data();
            }
            ASSERT_EQ(0, s264e_encode(e, &p, nullptr, &ok, &st)) << w << "x" << h << " picture " << i;
            // The reconstruction must report the caller's size, not the coded one: 17x33 is coded
            // as 32x48 but described as 17x33.
            EXPECT_EQ(w, st.recon.width[0]);
            EXPECT_EQ(h, st.recon.height[0]);
        }
        s264e_delete(e);
    }
}

}  // namespace
