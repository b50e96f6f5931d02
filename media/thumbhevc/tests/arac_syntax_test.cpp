// Header syntax: parameter-set limits, reference picture sets, SEI loop.
#include "arac_cabac.h"
#include "test_util.h"

#include <random>

namespace {

// The reader is set up on the struct's own copy of the bytes, so a Unit must stay alive while r is
// in use. The constructor strips the byte stream framing before it reads the NAL header; that
// order leaves r at the start of the parameter set, where the tests hand it to the parsers.
struct Unit {
    std::vector<uint8_t> bytes;
    aracd_bsr r{};
    explicit Unit(const std::vector<uint8_t> &n) : bytes(n)
    {
        sxqk_bsr_init(&r.bs, bytes.data(), static_cast<int>(bytes.size()), aracd_bsr_flush);
        aracd_bsr_annexb_to_ebsp(&r);
        aracd_nalu nh;
        aracd_eco_nh(&r, &nh);
    }
};

TEST(Syntax, VpsChecks)
{
    aracd_vps v{};
    Unit ok(make_vps());
    EXPECT_EQ(aracd_vps_dec(&ok.r, &v), 0);
    auto bad = make_vps();
    // HEVC fixes this field at 0xffff, so the XOR clears one of its ones. The rest of the unit is
    // unchanged, which ties the expected error to this one bit.
    bad[8] ^= 0x01; // inside vps_reserved_0xffff_16bits
    Unit b(bad);
    EXPECT_EQ(aracd_vps_dec(&b.r, &v), ARACD_ERR_BITSTREAM);
}

TEST(Syntax, SpsLimits)
{
    // Each lambda starts from the default options and changes only the fields under test. The
    // picture size limit is 35651584 luma samples: 8192x4352 hits it exactly and passes, while
    // 8192x4360 gives 35717120 and fails. 16896x8 has a tiny area but breaks the separate limit on
    // one side, sqrt(8 * 35651584), about 16888.
    struct Case {
        SpsOpt o;
        int result;
    } cases[] = {
        {[] { SpsOpt o; o.log2_ctb = 3; return o; }(), 0},
        {[] { SpsOpt o; o.log2_ctb = 7; return o; }(), ARACD_ERR_BITSTREAM},
        {[] { SpsOpt o; o.width = 0; return o; }(), ARACD_ERR_BITSTREAM},
        {[] { SpsOpt o; o.width = 16896; o.height = 8; return o; }(), ARACD_ERR_BITSTREAM},
        {[] { SpsOpt o; o.width = 8192; o.height = 4360; return o; }(), ARACD_ERR_BITSTREAM}, // > level 6.2
        {[] { SpsOpt o; o.width = 8192; o.height = 4352; return o; }(), 0},
        {[] { SpsOpt o; o.conf_bottom = 32; return o; }(), ARACD_ERR_BITSTREAM}, // window empty
    };
    for (auto &c : cases) {
        // A new decoder and a zeroed parameter set per case keep a refused set from influencing
        // the next result.
        Decoder d;
        Unit u(make_sps(c.o));
        aracd_sps s{};
        EXPECT_EQ(aracd_sps_dec(d.h, &u.r, &s), c.result) << c.o.width << "x" << c.o.height << " ctb " << c.o.log2_ctb;
    }
}

TEST(Syntax, PredictedReferencePictureSet)
{
    // reference set {-1, -3, +2}; deltaRps -1, every flag 1 -> {-1, -2, -4, +1}
    aracd_sps sps{};
    // With two sets declared, index 1 is still a set of the SPS rather than one sent in a slice
    // header. No reference index is therefore coded, and the prediction comes from the set just
    // before, st_rps[0].
    sps.num_short_term_ref_pic_sets = 2;
    aracd_rps &ref = sps.st_rps[0];
    ref.NumNegativePics = 2;
    ref.NumPositivePics = 1;
    ref.NumDeltaPocs = 3;
    ref.DeltaPoc[0] = -1;
    ref.DeltaPoc[1] = -3;
    ref.DeltaPoc[2] = 2;
    BitWriter w;
    // This flag is present only because the index parsed below is not 0. The sign flag and the
    // zero after it give deltaRps = (1 - 2 * 1) * (0 + 1) = -1.
    w.flag(1);  // inter_ref_pic_set_prediction_flag
    w.flag(1);  // delta_rps_sign
    w.ue(0);    // abs_delta_rps_minus1
    // One flag for each of the three reference entries, plus one for deltaRps itself. A one means
    // the picture is used, so no second flag follows it. The shifted entries are -2, -4 and +1,
    // and the fourth flag adds -1.
    for (int j = 0; j < 4; j++)
        w.flag(1);
    w.trailing();
    std::vector<uint8_t> bytes = w.bytes;
    aracd_bsr r{};
    // The writer produced bare syntax without start code or NAL header, so the reader goes
    // straight to the set and the unwrapping done in Unit is left out.
    sxqk_bsr_init(&r.bs, bytes.data(), static_cast<int>(bytes.size()), aracd_bsr_flush);
    aracd_rps out{};
    ASSERT_EQ(aracd_eco_st_rps(&r, &out, &sps, 1), 0);
    ASSERT_EQ(out.NumNegativePics, 3);
    ASSERT_EQ(out.NumPositivePics, 1);
    // Negative entries must run away from the current picture, so the added -1 comes first, ahead
    // of -1 - 1 = -2 and -3 - 1 = -4. The positive entry 2 - 1 = 1 stays positive and comes last.
    EXPECT_EQ(out.DeltaPoc[0], -1);
    EXPECT_EQ(out.DeltaPoc[1], -2);
    EXPECT_EQ(out.DeltaPoc[2], -4);
    EXPECT_EQ(out.DeltaPoc[3], 1);
}

TEST(Syntax, ExplicitSetOfMoreThan16IsRefused)
{
    BitWriter w;
    // 9 negative and 8 positive pictures: each count alone is within 16, and only the sum of 17 is
    // too large. Index 0 has no prediction flag, so the counts come first.
    w.ue(9);
    w.ue(8);
    // All 17 entries are written in full, so the refusal can't be put down to the data running
    // out.
    for (int i = 0; i < 17; i++) {
        w.ue(0);
        w.flag(1);
    }
    w.trailing();
    aracd_bsr r{};
    sxqk_bsr_init(&r.bs, w.bytes.data(), static_cast<int>(w.bytes.size()), aracd_bsr_flush);
    aracd_sps sps{};
    aracd_rps out{};
    EXPECT_EQ(aracd_eco_st_rps(&r, &out, &sps, 0), ARACD_ERR_BITSTREAM);
}

TEST(Syntax, SeiMessageLoop)
{
    Decoder d;
    // unknown type 200 of 7 bytes, then user data, then a hash of type 1
    BitWriter w;
    w.u(8, 200);
    w.u(8, 7);
    // These bytes have to be skipped by the size field. Read as a message header, 0xEE would
    // announce type 238 with 238 bytes, far beyond the unit.
    for (int i = 0; i < 7; i++)
        w.u(8, 0xEE);
    w.trailing();
    // The messages are read through the decoder's own first reader, which is initialised again for
    // each unit. The vectors pre, suf and b2 hold the bytes and so must outlive the parsing of
    // their unit.
    aracd_bsr *r = &d.h->bsr[0];
    auto pre = nal(39, w);
    sxqk_bsr_init(&r->bs, pre.data(), static_cast<int>(pre.size()), aracd_bsr_flush);
    aracd_bsr_annexb_to_ebsp(r);
    aracd_nalu nh;
    aracd_eco_nh(r, &nh);
    EXPECT_EQ(aracd_eco_sei_data(d.h, r, 39), 0);
    BitWriter h;
    // Type 132 is the decoded picture hash. Its size of 7 is one byte for the hash type and three
    // 16-bit CRC values, one per colour plane.
    h.u(8, 132);
    h.u(8, 7);
    h.u(8, 1);
    for (int c = 0; c < 3; c++)
        h.u(16, 0x1234 + c);
    h.trailing();
    // The end of the payload data is found from the last one bit, so this byte must be passed
    // over. Taken as data, it would make the loop look for another message.
    h.u(8, 0); // a zero byte after the stop bit
    auto suf = nal(40, h);
    sxqk_bsr_init(&r->bs, suf.data(), static_cast<int>(suf.size()), aracd_bsr_flush);
    aracd_bsr_annexb_to_ebsp(r);
    aracd_eco_nh(r, &nh);
    EXPECT_EQ(aracd_eco_sei_data(d.h, r, 40), 0);
    EXPECT_EQ(d.h->hash_type, 1);
    // The third plane was written as 0x1234 + 2 = 0x1236, and the hash is stored high byte first.
    EXPECT_EQ(d.h->hash[2][0], 0x12);
    EXPECT_EQ(d.h->hash[2][1], 0x36);
    // payload type and size bytes of 0xFF are summed
    BitWriter big;
    // A byte of 0xFF adds 255 and says that another byte follows, so the type is 255 + 4 = 259.
    // The size byte 2 is below 0xFF and stands alone.
    big.u(8, 0xFF);
    big.u(8, 0x04); // type 259
    big.u(8, 0x02); // size 2
    big.u(16, 0);
    big.trailing();
    auto b2 = nal(39, big);
    sxqk_bsr_init(&r->bs, b2.data(), static_cast<int>(b2.size()), aracd_bsr_flush);
    aracd_bsr_annexb_to_ebsp(r);
    aracd_eco_nh(r, &nh);
    EXPECT_EQ(aracd_eco_sei_data(d.h, r, 39), 0);
    // Only the trailing bits may be left. A wrongly summed type would shift the size field and
    // leave the reader at another position.
    EXPECT_EQ(aracd_bsr_is_more_rbsp_data(r), 0);
}

TEST(Syntax, Md5CheckStopsAtTheFirstWrongPlane)
{
    int err;
    arac_picbuf *p = arac_picbuf_alloc(16, 16, 8, 4, &err, 8, 1);
    ASSERT_NE(p, nullptr);
    // Three MD5 digests of 16 bytes, stored in plane order. They are computed from whatever
    // samples the buffer holds, so the test doesn't depend on the picture content.
    uint8_t expected[48];
    for (int i = 0; i < 3; i++) {
        sxqk_md5_ctx c;
        sxqk_md5_init(&c);
        aracd_md5_plane(&c, static_cast<uint8_t *>(p->origin[i]), i ? 8 : 16, i ? 8 : 16,
                        i ? p->stride_chroma : p->stride_luma);
        sxqk_md5_finish(&c, expected + 16 * i);
    }
    EXPECT_EQ(aracd_md5_check(p, expected), 0);
    // Byte 16 is the first byte of the second digest. The luma digest still matches, so the error
    // has to come from the first chroma plane.
    expected[16] ^= 1;
    EXPECT_EQ(aracd_md5_check(p, expected), ARACD_ERR_HASH_MISMATCH);
    arac_picbuf_free(p);
}

// The engine (look-ahead bits, both forms of a context bin) against the
// arithmetic decoder as the standard writes it, a bit at a time: same bins
// and same bit position after every bin, on random data and random context
// states.
TEST(Syntax, CabacEngineMatchesBitwiseDecoder)
{
    // Reference model that holds no look-ahead: pos is exactly the number of bits consumed, 9
    // after construction. It keeps a reference to the data, which must outlive it.
    struct Bitwise {
        const std::vector<uint8_t> &d;
        int64_t pos = 0;
        uint32_t range = 510, offset = 0;
        int bit()
        {
            const int64_t i = pos++;
            // Beyond the end the model reads zeros while pos goes on counting.
            return i < static_cast<int64_t>(d.size()) * 8 ? (d[i >> 3] >> (7 - (i & 7))) & 1 : 0;
        }
        explicit Bitwise(const std::vector<uint8_t> &v) : d(v)
        {
            for (int i = 0; i < 9; i++)
                offset = offset << 1 | bit();
        }
        void renorm()
        {
            while (range < 256) {
                range <<= 1;
                offset = offset << 1 | bit();
            }
        }
        int decision(uint8_t &s)
        {
            int ps = s >> 1, mps = s & 1, bin;
            // Range lies between 256 and 510 here, so bits 6 and 7 select one of four columns: 510
            // >> 6 is 7, and 7 & 3 gives column 3.
            uint32_t lps = arac_tbl_cabac_lps[ps][(range >> 6) & 3];
            range -= lps;
            if (offset >= range) {
                bin = !mps;
                offset -= range;
                range = lps;
                // The state byte is the probability index shifted left by one, with the most
                // probable value in bit 0. A miss at index 0 swaps that value; at other indices it
                // only moves the index.
                s = static_cast<uint8_t>(arac_tbl_cabac_next_lps[ps] << 1 | (ps == 0 ? !mps : mps));
            } else {
                bin = mps;
                s = static_cast<uint8_t>((ps < 62 ? ps + 1 : 62) << 1 | mps);
            }
            renorm();
            return bin;
        }
        int bypass()
        {
            offset = offset << 1 | bit();
            if (offset < range)
                return 0;
            offset -= range;
            return 1;
        }
        int terminate()
        {
            // A one returns without renormalising, so the model can't go on after it.
            range -= 2;
            if (offset >= range)
                return 1;
            renorm();
            return 0;
        }
    };
    std::mt19937 rng(121);
    for (int round = 0; round < 40; round++) {
        std::vector<uint8_t> data(600);
        // runs of equal bytes give long MPS runs and large refills
        for (auto &b : data)
            b = static_cast<uint8_t>(round & 1 ? rng() : (rng() & 7) == 0 ? rng() : (round & 2 ? 0xff : 0));
        // With the top bit clear the 9-bit offset is at most 255, well below the initial range of
        // 510.
        data[0] &= 0x7f; // a valid stream never starts at offset 510 or 511
        uint8_t ctx_a[16], ctx_b[16];
        for (auto &c : ctx_a)
            c = static_cast<uint8_t>(rng() % 126);
        std::memcpy(ctx_b, ctx_a, sizeof(ctx_a));
        arac_cabac_dec e{};
        e.start = data.data();
        e.end = data.data() + data.size();
        e.ctx = ctx_a;
        e.init(data.data());
        Bitwise w(data);
        ASSERT_EQ(e.bitpos(), w.pos);
        // The margin of 64 bits is larger than a single step can consume (16 bits for the longest
        // bypass group), so the engine stays inside the data and overrun() must be false at the
        // end.
        for (int i = 0; i < 4000 && w.pos < static_cast<int64_t>(data.size()) * 8 - 64; i++) {
            const int op = static_cast<int>(rng() % 16), ci = static_cast<int>(rng() % 16);
            int got, want;
            if (op < 6) {
                got = e.decode(ci);
                want = w.decision(ctx_b[ci]);
            } else if (op < 12) {
                got = e.decode_flat(ci);
                want = w.decision(ctx_b[ci]);
            } else if (op < 15) {
                const int n = 1 + static_cast<int>(rng() % 16);
                got = static_cast<int>(e.bypass_n(n));
                want = 0;
                for (int k = 0; k < n; k++)
                    want = want << 1 | w.bypass();
            } else {
                got = e.terminate();
                want = w.terminate();
                // The model has not renormalised after a terminating one, so the round ends before
                // the comparisons below.
                if (want)
                    break;
            }
            ASSERT_EQ(got, want) << "round " << round << " bin " << i << " op " << op;
            ASSERT_EQ(e.bitpos(), w.pos) << "round " << round << " bin " << i;
            ASSERT_EQ(std::memcmp(ctx_a, ctx_b, sizeof(ctx_a)), 0) << "round " << round << " bin " << i;
        }
        EXPECT_FALSE(e.overrun());
    }
}

// coeff_abs_level_remaining read one bypass bin at a time: -1 for a
// prefix beyond 32 ones or a suffix beyond 24 bits.
template <class Bypass>
int level_remaining_by_bins(Bypass bypass, int rice)
{
    // Prefixes 0 to 2 are followed by rice bits; longer ones add a bit each. With rice 1, prefix 2
    // covers 4 to 5, prefix 3 covers 6 to 7, and prefix 4 has 2 suffix bits and covers 8 to 11, so
    // the ranges join without gaps.
    int pre = 0;
    while (bypass())
        if (++pre > 32)
            return -1;
    const int nb = pre < 3 ? rice : pre - 3 + rice;
    // Checked before the shift below, which keeps the result within an int. With rice 0, prefix 27
    // needs 24 bits and passes, while prefix 28 is refused. The bins read up to this point stay
    // consumed, and callers compare the engine state even after -1.
    if (nb > 24)
        return -1;
    int y = (pre < 3 ? pre : (1 << (pre - 3)) + 2) << rice;
    for (int k = 0; k < nb; k++)
        y += bypass() << (nb - 1 - k);
    return y;
}

// Two engines on the same data, each with its own copy of eight random
// contexts; same() when their whole states agree.
struct EnginePair {
    uint8_t ctx_a[8], ctx_b[8];
    arac_cabac_dec a{}, b{};
    EnginePair(const std::vector<uint8_t> &data, std::mt19937 &rng)
    {
        for (auto &c : ctx_a)
            c = static_cast<uint8_t>(rng() % 126);
        std::memcpy(ctx_b, ctx_a, sizeof(ctx_a));
        a.start = b.start = data.data();
        a.end = b.end = data.data() + data.size();
        a.ctx = ctx_a;
        b.ctx = ctx_b;
        a.init(data.data());
        b.init(data.data());
    }
    // The engines point into this object's own context arrays; a copy's engines would keep using
    // the arrays of the source.
    EnginePair(const EnginePair &) = delete;
    bool same() const
    {
        // the registers may hold different look-ahead: compare the offset
        // at the bit position
        return (a.value >> a.cnt) == (b.value >> b.cnt) && a.range == b.range && a.bitpos() == b.bitpos() &&
               a.overrun() == b.overrun() && std::memcmp(ctx_a, ctx_b, sizeof(ctx_a)) == 0;
    }
};

// The branch-free context bin and bypass bins give what the branching
// ones give on any data, also from the offsets 510 and 511 that no valid
// stream starts at (damaged streams must decode as before).
TEST(Syntax, CabacFlatBinsEqualBranchingBins)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 24; round++) {
        std::vector<uint8_t> data(300);
        // Filling with 0xff makes the first nine bits 511, and setting the top bit of each byte
        // makes long paths through high offsets likely. The last third is plain random data.
        for (auto &b : data)
            b = static_cast<uint8_t>(round % 3 == 0 ? 0xff : round % 3 == 1 ? rng() | 0x80 : rng());
        EnginePair pair(data, rng);
        arac_cabac_dec &a = pair.a, &b = pair.b;
        // The step that first overruns is still compared, because the flag is tested only before
        // the next one.
        for (int i = 0; i < 3000 && !a.overrun(); i++) {
            const int ci = static_cast<int>(rng() % 8);
            int x, y;
            if (rng() % 4) {
                x = a.decode(ci);
                y = b.decode_flat(ci);
            } else {
                x = a.bypass();
                y = b.bypass();
            }
            ASSERT_EQ(x, y) << "round " << round << " bin " << i;
            ASSERT_TRUE(pair.same()) << "round " << round << " bin " << i;
        }
    }
}

// Bypass bins decoded several at a time (bypass_n, level_remaining) leave
// the engine as bin-by-bin decoding does, on any data: offsets 510 and 511,
// long runs of ones, reads past the end.
TEST(Syntax, CabacGroupedBypassEqualsSingleBins)
{
    std::mt19937 rng(19);
    for (int round = 0; round < 36; round++) {
        std::vector<uint8_t> data(200);
        for (auto &b : data)
            b = static_cast<uint8_t>(round % 3 == 0 ? ((rng() & 15) ? 0xff : rng()) : round % 3 == 1 ? rng() | 0x80 : rng());
        EnginePair pair(data, rng);
        arac_cabac_dec &a = pair.a, &b = pair.b;
        for (int i = 0; i < 2000 && !a.overrun(); i++) {
            const int op = static_cast<int>(rng() % 4);
            int x, y = 0;
            if (op == 0) {
                const int ci = static_cast<int>(rng() % 8);
                x = a.decode(ci);
                y = b.decode(ci);
            } else if (op == 1) {
                // A count of 0 is included: bypass_n must then return 0 and leave the state alone.
                // The upper end of 30 keeps the collected value inside a positive int.
                const int n = static_cast<int>(rng() % 31);
                x = static_cast<int>(a.bypass_n(n));
                for (int k = 0; k < n; k++)
                    y = y << 1 | b.bypass();
            } else {
                const int rice = static_cast<int>(rng() % 5);
                x = a.level_remaining(rice);
                // The lambda captures b by reference, so the helper advances the second engine of
                // the pair.
                y = level_remaining_by_bins([&] { return b.bypass(); }, rice);
            }
            ASSERT_EQ(x, y) << "round " << round << " op " << i;
            ASSERT_TRUE(pair.same()) << "round " << round << " op " << i;
            if (x < 0)
                break;
        }
    }
}

// The engine against one that loads a byte at a time into a 32-bit
// register, on any data: starts at offsets 510 and 511 (whose register
// overflows), long runs, reads past the end. Same bins, offsets, bit
// positions and overrun after every step.
TEST(Syntax, CabacEngineMatchesByteEngine)
{
    // value is the offset scaled by 2^cnt. Two bytes are loaded at the start: 9 bits of offset and
    // 7 of look-ahead, hence cnt = 7.
    struct ByteEngine {
        const uint8_t *p, *end;
        uint32_t value, range = 510;
        int cnt = 7;
        int byte()
        {
            if (p < end)
                return *p++;
            // The pointer moves on past the end too, since the position and overrun comparisons
            // below are computed from it.
            p++;
            return 0;
        }
        void refill()
        {
            value = (value << 8) | static_cast<uint32_t>(byte());
            cnt += 8;
        }
        ByteEngine(const uint8_t *d, size_t n) : p(d), end(d + n)
        {
            value = static_cast<uint32_t>(byte()) << 8;
            value |= static_cast<uint32_t>(byte());
        }
        int decision(uint8_t &s)
        {
            const int mps = s & 1;
            const uint32_t lps = arac_tbl_cabac_lps[s >> 1][(range >> 6) & 3];
            range -= lps;
            const uint32_t scaled = range << cnt;
            if (value < scaled) {
                s = arac_tbl_cabac_trans[0][s];
                // One doubling is enough after a most probable bin, as the remaining range is at
                // least 128.
                if (range < 256) {
                    range <<= 1;
                    if (--cnt < 0)
                        refill();
                }
                return mps;
            }
            value -= scaled;
            // Shifts the width back to at least 256 in one step. A width of 6 has 29 leading
            // zeros, so n = 6 and range = 384. As n is at most 6 here, a single byte is enough to
            // make cnt non-negative again.
            const int n = __builtin_clz(lps) - 23;
            range = lps << n;
            cnt -= n;
            if (cnt < 0)
                refill();
            s = arac_tbl_cabac_trans[1][s];
            return !mps;
        }
        int bypass()
        {
            if (--cnt < 0)
                refill();
            const uint32_t scaled = range << cnt;
            if (value < scaled)
                return 0;
            value -= scaled;
            return 1;
        }
    };
    std::mt19937 rng(57);
    for (int round = 0; round < 48; round++) {
        std::vector<uint8_t> data(160);
        for (auto &b : data)
            b = static_cast<uint8_t>(round % 3 == 0 ? ((rng() & 15) ? 0xff : rng()) : round % 3 == 1 ? rng() | 0x80 : rng());
        // These two bytes set the first nine bits to ones, so decoding starts at or above the
        // initial range.
        if (round % 4 == 0) {
            data[0] = 0xff; // offset 510 or 511
            data[1] |= 0x80;
        }
        uint8_t ctx_a[8], ctx_b[8];
        for (auto &c : ctx_a)
            c = static_cast<uint8_t>(rng() % 126);
        std::memcpy(ctx_b, ctx_a, sizeof(ctx_a));
        arac_cabac_dec e{};
        e.start = data.data();
        e.end = data.data() + data.size();
        e.ctx = ctx_a;
        e.init(data.data());
        ByteEngine r(data.data(), data.size());
        for (int i = 0; i < 3000; i++) {
            const int op = static_cast<int>(rng() % 8), ci = static_cast<int>(rng() % 8);
            int x, y = 0;
            if (op < 3) {
                x = e.decode(ci);
                y = r.decision(ctx_b[ci]);
            } else if (op < 5) {
                x = e.decode_flat(ci);
                y = r.decision(ctx_b[ci]);
            } else if (op < 7) {
                const int n = 1 + static_cast<int>(rng() % 24);
                x = static_cast<int>(e.bypass_n(n));
                for (int k = 0; k < n; k++)
                    y = y << 1 | r.bypass();
            } else {
                const int rice = static_cast<int>(rng() % 5);
                x = e.level_remaining(rice);
                y = level_remaining_by_bins([&] { return r.bypass(); }, rice);
            }
            ASSERT_EQ(x, y) << "round " << round << " op " << i;
            ASSERT_EQ(e.value >> e.cnt, r.value >> r.cnt) << "round " << round << " op " << i;
            ASSERT_EQ(e.range, r.range) << "round " << round << " op " << i;
            // Bits loaded minus bits not yet used: right after the start that is 2 * 8 - 7 = 9.
            ASSERT_EQ(e.bitpos(), static_cast<int64_t>(r.p - data.data()) * 8 - r.cnt) << "round " << round << " op " << i;
            // Overrun is expected only once more than four bytes beyond the end have been loaded.
            // The loop runs until more than eight have been, so the change from false to true is
            // covered.
            ASSERT_EQ(e.overrun(), r.p > r.end + 4) << "round " << round << " op " << i;
            ASSERT_EQ(std::memcmp(ctx_a, ctx_b, sizeof(ctx_a)), 0) << "round " << round << " op " << i;
            if (x < 0 || r.p > r.end + 8)
                break;
        }
    }
}

} // namespace
