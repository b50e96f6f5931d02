// CABAC engine: start at the slice data, context initialisation, and the
// decision, bypass and terminate decoders against an arithmetic encoder
// written here from H.264 clause 9.3.4, plus the register edge cases.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <utility>
#include <vector>

#include "s264d_cabac.h"
#include "s264d_int.h"

namespace {

// The engine state in the units of the standard: codIOffset with its 15
// lookahead bits below it, and codIRange.
constexpr int kLow = S264D_CABAC_SCALE - 15;
uint32_t lookahead(const s264d_cabac *cb) { return (cb->e.value >> kLow) & 0x7fff; }
void set_offset(s264d_cabac *cb, uint32_t offset_and_lookahead) { cb->e.value = offset_and_lookahead << kLow; }
void set_range(s264d_cabac *cb, uint32_t range) { cb->e.range = range << S264D_CABAC_SCALE; }

// H.264 clause 9.3.4.2 to 9.3.4.5, with its own copy of the contexts.
class Encoder {
public:
    explicit Encoder(const s264d_cabac &init)
    {
        for (int i = 0; i < 460; i++)
            models[i] = {static_cast<uint16_t>(init.models[i].state()), static_cast<uint16_t>(init.models[i].mps())};
    }
    void decision(int ctx, int bin)
    {
        model &m = models[ctx];
        const uint32_t w = s264d_tbl_cabac_lps[m.state][(range >> 6) & 3];
        const uint32_t rlps = w >> 16;
        range -= rlps;
        if (bin != m.mps) {
            low += range;
            range = rlps;
            if (m.state == 0)
                m.mps = static_cast<uint16_t>(1 - m.mps);
            m.state = static_cast<uint16_t>(w & 0xff);
        } else {
            m.state = static_cast<uint16_t>((w >> 8) & 0xff);
        }
        renorm();
    }
    void bypass(int bin)
    {
        low <<= 1;
        if (bin)
            low += range;
        if (low >= 1024) {
            put(1);
            low -= 1024;
        } else if (low < 512) {
            put(0);
        } else {
            low -= 512;
            outstanding++;
        }
    }
    void terminate(int bin)
    {
        range -= 2;
        if (bin) {
            low += range;
            range = 2;
            renorm();
            put((low >> 9) & 1);
            bit(((low >> 8) & 1));
            bit(1);  // the stop bit closes the code word
        } else {
            renorm();
        }
    }
    const std::vector<int> &raw() const { return bits; }
    std::vector<uint8_t> bytes()
    {
        while (bits.size() % 8)
            bits.push_back(0);
        std::vector<uint8_t> out(bits.size() / 8 + 4, 0);
        for (size_t i = 0; i < bits.size(); i++)
            out[i / 8] |= static_cast<uint8_t>(bits[i] << (7 - i % 8));
        return out;
    }

private:
    void renorm()
    {
        while (range < 256) {
            if (low < 256) {
                put(0);
            } else if (low >= 512) {
                low -= 512;
                put(1);
            } else {
                low -= 256;
                outstanding++;
            }
            range <<= 1;
            low <<= 1;
        }
    }
    void bit(int b) { bits.push_back(b); }
    void put(int b)
    {
        if (first)
            first = false;
        else
            bit(b);
        for (; outstanding > 0; outstanding--)
            bit(1 - b);
    }
    struct model {
        uint16_t state, mps;
    };
    model models[460];
    uint32_t low = 0, range = 510;
    int outstanding = 0;
    bool first = true;
    std::vector<int> bits;
};

struct Reader {
    s264d_bs bs;
    std::vector<uint8_t> data;
    explicit Reader(std::vector<uint8_t> d) : data(std::move(d))
    {
        s264d_bs_init(&bs, data.data(), static_cast<int>(data.size()));
    }
};

s264d_cabac *fresh(int slice_type, int qp, int idc)
{
    s264d_cabac *cb = s264d_cabac_alloc();
    s264d_cabac_state_init(cb, slice_type, static_cast<unsigned>(qp), idc);
    return cb;
}

TEST(CabacEngine, RoundTripsRandomBins)
{
    std::mt19937 rng(7);
    for (int trial = 0; trial < 40; trial++) {
        const int st = trial % 3, qp = static_cast<int>(rng() % 52), idc = static_cast<int>(rng() % 3);
        s264d_cabac *cb = fresh(st, qp, idc);
        Encoder enc(*cb);
        struct op {
            int kind, ctx, bin;
        };
        std::vector<op> ops;
        const int n = 2000 + static_cast<int>(rng() % 2000);
        for (int i = 0; i < n; i++) {
            const int kind = rng() % 10 < 7 ? 0 : 1;
            const int ctx = static_cast<int>(rng() % 460);
            // Skewed bins drive contexts into deep states and through LPS in state 0.
            const int bin = (rng() % 100) < (ctx & 1 ? 90u : 20u) ? 1 : 0;
            ops.push_back({kind, ctx == 276 ? 277 : ctx, bin});
            if (i % 97 == 96)
                ops.push_back({2, 0, 0});
        }
        for (const op &o : ops) {
            if (o.kind == 0)
                enc.decision(o.ctx, o.bin);
            else if (o.kind == 1)
                enc.bypass(o.bin);
            else
                enc.terminate(0);
        }
        enc.terminate(1);
        Reader rd(enc.bytes());
        s264d_cabac_set(&rd.bs.r, cb);
        for (size_t i = 0; i < ops.size(); i++) {
            const op &o = ops[i];
            int got;
            if (o.kind == 0)
                got = s264d_cabac_decode_decision(&rd.bs.r, cb, o.ctx);
            else if (o.kind == 1)
                got = s264d_cabac_decode_bypass(&rd.bs.r, cb);
            else
                got = s264d_cabac_decode_terminate(&rd.bs.r, cb);
            ASSERT_EQ(got, o.bin) << "trial " << trial << " op " << i;
            ASSERT_GE(s264d_cabac_range(cb), 256u);
            ASSERT_LT(s264d_cabac_offset(cb), s264d_cabac_range(cb));
        }
        EXPECT_EQ(s264d_cabac_decode_terminate(&rd.bs.r, cb), 1);
        EXPECT_EQ(cb->overrun, 0);
        s264d_cabac_free(cb);
    }
}

TEST(CabacEngine, StartSkipsToByteBoundary)
{
    Reader rd({0x5f, 0xab, 0xcd, 0x00, 0x00, 0x00});
    s264d_cabac *cb = s264d_cabac_alloc();
    scmn_bsr_skip(&rd.bs.r, 3);  // the slice header ended mid-byte
    s264d_cabac_set(&rd.bs.r, cb);
    EXPECT_EQ(s264d_cabac_range(cb), 510u);
    EXPECT_EQ(s264d_cabac_offset(cb), 0xabcdu >> 7);
    EXPECT_EQ(cb->e.bits, -8);  // seven bits of 0xcd wait below codIOffset
    EXPECT_EQ(lookahead(cb), (0xcdu & 0x7f) << 8);
    s264d_cabac_free(cb);
}

// After any number of bins the reader, once the engine hands back what it
// holds ahead, stands after the last byte whose first bit reached
// codIOffset, from every start alignment, across emulation prevention.
TEST(CabacEngine, HandBackLeavesReaderAtCodeWordEnd)
{
    std::vector<uint8_t> data, rbsp;
    for (int i = 0; i < 40; i++) {
        const uint8_t b = static_cast<uint8_t>(0x31 + 37 * i);
        data.push_back(b);
        rbsp.push_back(b);
        if (i % 11 == 5) {  // 00 00 03 01 in the data: 00 00 01 in the RBSP
            data.insert(data.end(), {0x00, 0x00, 0x03, 0x01});
            rbsp.insert(rbsp.end(), {0x00, 0x00, 0x01});
        }
    }
    for (int skip = 0; skip < 24; skip++) {
        for (int bins = 0; bins < 120; bins += 7) {
            Reader rd(data);
            s264d_cabac *cb = s264d_cabac_alloc();
            scmn_bsr_skip(&rd.bs.r, skip);
            s264d_cabac_set(&rd.bs.r, cb);
            for (int i = 0; i < bins; i++)
                s264d_cabac_decode_bypass(&rd.bs.r, cb);
            s264d_cabac_hand_back(&rd.bs.r, cb);
            const size_t next = static_cast<size_t>((skip + 7) / 8 + (9 + bins + 7) / 8);
            EXPECT_EQ(scmn_bsr_read(&rd.bs.r, 8), rbsp[next]) << skip << " " << bins;
            EXPECT_EQ(cb->overrun, 0);
            s264d_cabac_free(cb);
        }
    }
}

TEST(CabacEngine, LpsInStateZeroFlipsMps)
{
    Reader rd({0x00, 0x00, 0x00, 0x00});
    s264d_cabac *cb = s264d_cabac_alloc();
    s264d_cabac_set(&rd.bs.r, cb);
    cb->models[5] = s264d_cabac_model_of(0, 0);
    set_range(cb, 510);
    set_offset(cb, 509u << 15);  // above range - rLPS: least probable symbol
    EXPECT_EQ(s264d_cabac_decode_decision(&rd.bs.r, cb, 5), 1);
    EXPECT_EQ(cb->models[5].state(), 0);
    EXPECT_EQ(cb->models[5].mps(), 1);
    s264d_cabac_free(cb);
}

TEST(CabacEngine, RenormalisationAcrossAByte)
{
    // rLPS 6 (state 62, range 256) shifts by 6 with 3 bits left: two more bytes are fetched.
    Reader rd({0x00, 0x00, 0xc4, 0x5a, 0x77, 0x00});
    s264d_cabac *cb = s264d_cabac_alloc();
    s264d_cabac_set(&rd.bs.r, cb);
    s264d_cabac_hand_back(&rd.bs.r, cb);  // consumes 0x00 0x00 only
    cb->models[9] = s264d_cabac_model_of(62, 0);
    set_range(cb, 256);
    set_offset(cb, (255u << 15) | (0x5u << 12));  // next bits 1 0 1
    cb->e.bits = -4;                              // three lookahead bits
    EXPECT_EQ(s264d_cabac_decode_decision(&rd.bs.r, cb, 9), 1);
    EXPECT_EQ(s264d_cabac_range(cb), 6u << 6);
    // (255 - 250) << 6 | 101 then the top three bits of 0xc4 (110).
    EXPECT_EQ(s264d_cabac_offset(cb), (5u << 6) | (0x5u << 3) | 0x6u);
    EXPECT_EQ(cb->e.bits, -(3 + 16 - 6) - 1);  // the five other bits of 0xc4 and 0x5a wait
    EXPECT_EQ(lookahead(cb), (0x04u << 10) | (0x5au << 2));
    EXPECT_EQ(cb->models[9].state(), 38);  // transIdxLPS[62]
    // 0x5a has not reached codIOffset: handed back, the reader reads it next.
    scmn_bsr saved = rd.bs.r;
    s264d_cabac_hand_back(&rd.bs.r, cb);
    EXPECT_EQ(cb->e.bits, -(3 + 8 - 6) - 1);
    EXPECT_EQ(lookahead(cb), 0x04u << 10);
    EXPECT_EQ(scmn_bsr_read(&rd.bs.r, 8), 0x5a);
    EXPECT_EQ(scmn_bsr_read(&rd.bs.r, 8), 0x77);
    rd.bs.r = saved;
    cb->e.value |= 0x5au << (2 + kLow);
    cb->e.bits = -14;
    // rLPS 128..255 shifts by one.
    cb->models[10] = s264d_cabac_model_of(0, 0);
    set_range(cb, 510);
    set_offset(cb, (400u << 15) | lookahead(cb));
    const int before = cb->e.bits;
    EXPECT_EQ(s264d_cabac_decode_decision(&rd.bs.r, cb, 10), 1);
    EXPECT_EQ(s264d_cabac_range(cb), 240u << 1);
    EXPECT_EQ(cb->e.bits, before + 1);
    s264d_cabac_free(cb);
}

TEST(CabacEngine, TerminateOneLeavesRange)
{
    Reader rd({0xff, 0xff, 0x00, 0x00});
    s264d_cabac *cb = s264d_cabac_alloc();
    s264d_cabac_set(&rd.bs.r, cb);
    EXPECT_EQ(s264d_cabac_offset(cb), 511u);
    set_offset(cb, (509u << 15) | lookahead(cb));
    EXPECT_EQ(s264d_cabac_decode_terminate(&rd.bs.r, cb), 1);
    EXPECT_EQ(s264d_cabac_range(cb), 510u);
    EXPECT_EQ(s264d_cabac_offset(cb), 509u);
    set_offset(cb, (100u << 15) | lookahead(cb));
    EXPECT_EQ(s264d_cabac_decode_terminate(&rd.bs.r, cb), 0);
    EXPECT_EQ(s264d_cabac_range(cb), 508u);
    s264d_cabac_free(cb);
}

TEST(CabacEngine, ContextInitClips)
{
    s264d_cabac *cb = fresh(2, 0, 0);
    // ctx 6 of the I set is (-28, 127): 127 at QP 0 clips to state 62, MPS 1.
    EXPECT_EQ(cb->models[6].state(), 62);
    EXPECT_EQ(cb->models[6].mps(), 1);
    // ctx 166 is (24, 0): 0 at QP 0 is raised to 1, state 62, MPS 0.
    EXPECT_EQ(cb->models[166].state(), 62);
    EXPECT_EQ(cb->models[166].mps(), 0);
    // The P/B-only contexts of an I slice come from (0, 0).
    for (int i = 11; i <= 59; i++) {
        EXPECT_EQ(cb->models[i].state(), 62) << i;
        EXPECT_EQ(cb->models[i].mps(), 0) << i;
    }
    // ctx 0 is (20, -15) in every set: QP 51 gives 48, state 15, MPS 0.
    s264d_cabac_state_init(cb, 0, 51, 2);
    EXPECT_EQ(cb->models[0].state(), 15);
    EXPECT_EQ(cb->models[0].mps(), 0);
    // Out-of-range QP is taken as 51.
    s264d_cabac_state_init(cb, 0, 200, 2);
    EXPECT_EQ(cb->models[0].state(), 15);
    s264d_cabac_free(cb);
}

TEST(CabacEngine, PastTheDataReadsOnes)
{
    Reader rd({0x12});
    s264d_cabac *cb = s264d_cabac_alloc();
    s264d_cabac_set(&rd.bs.r, cb);
    EXPECT_GE(cb->overrun, 1);
    for (int i = 0; i < 100; i++)
        s264d_cabac_decode_bypass(&rd.bs.r, cb);
    EXPECT_LT(s264d_cabac_offset(cb), s264d_cabac_range(cb));
    EXPECT_GT(cb->overrun, 10);
    s264d_cabac_free(cb);
}

// An Annex B unit from bits (MSB first, whole bytes), with emulation prevention.
std::vector<uint8_t> unit(uint8_t header, std::vector<int> b)
{
    while (b.size() % 8)
        b.push_back(0);
    std::vector<uint8_t> out = {0, 0, 0, 1, header};
    int zeros = 0;
    for (size_t i = 0; i < b.size(); i += 8) {
        int v = 0;
        for (int k = 0; k < 8; k++)
            v = v << 1 | b[i + k];
        if (zeros >= 2 && v <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(static_cast<uint8_t>(v));
        zeros = v == 0 ? zeros + 1 : 0;
    }
    return out;
}

struct Bitw {
    std::vector<int> b;
    Bitw &u(int n, uint32_t v)
    {
        for (int i = n - 1; i >= 0; i--)
            b.push_back((v >> i) & 1);
        return *this;
    }
    Bitw &ue(uint32_t v)
    {
        int len = 0;
        while (((uint64_t(v) + 1) >> len) > 1)
            len++;
        u(len, 0);
        return u(len + 1, v + 1);
    }
};

int feed(s264d_ctx *h, const std::vector<uint8_t> &nal)
{
    vcodec_bs in{};
    in.addr = const_cast<uint8_t *>(nal.data());
    in.size = in.bsize = static_cast<int32_t>(nal.size());
    simgp_img img;
    vcodec_stat st{};
    return s264d_decode(h, &in, &img, &st);
}

// A one-macroblock CABAC P slice with three active references whose
// P_L0_16x16 macroblock codes ref_idx r: r 3 is refused, not used.
TEST(CabacSlice, ReferenceIndexBeyondTheActiveCount)
{
    for (int r : {0, 2, 3, 31}) {
        s264_init();
        vcodec_cdsc cd{};
        cd.h264d.annexb = 1;
        int err = 0;
        s264d_ctx *h = s264d_create(&cd, &err);
        ASSERT_NE(h, nullptr);
        Bitw sps;
        sps.u(8, 77).u(8, 0).u(8, 30).ue(0).ue(0).ue(2).ue(3).u(1, 0).ue(0).ue(0).u(1, 1).u(1, 1).u(1, 0).u(1, 0).u(1, 1);
        ASSERT_EQ(feed(h, unit(0x67, sps.b)), 0);
        Bitw pps;
        pps.ue(0).ue(0).u(1, 1).u(1, 0).ue(0).ue(0).ue(0).u(1, 0).u(2, 0).ue(0).ue(0).ue(0).u(1, 1).u(1, 0).u(1, 0).u(1, 1);
        ASSERT_EQ(feed(h, unit(0x68, pps.b)), 0);
        Bitw sl;  // first_mb 0, P, PPS 0, frame_num 1, override: 3 references, no list modification
        sl.ue(0).ue(5).ue(0).u(4, 1).u(1, 1).ue(2).u(1, 0).ue(0).ue(0).ue(1);  // cabac_init_idc, qp delta, no deblocking
        while (sl.b.size() % 8)
            sl.b.push_back(1);  // cabac_alignment_one_bit
        s264d_cabac *cb = fresh(0, 26, 0);
        Encoder enc(*cb);
        enc.decision(11, 0);  // mb_skip_flag
        enc.decision(14, 0);  // P_L0_16x16: 0 0 0
        enc.decision(15, 0);
        enc.decision(16, 0);
        for (int i = 0; i <= r; i++)
            enc.decision(i == 0 ? 54 : i == 1 ? 58 : 59, i < r);
        enc.decision(40, 0);  // mvd 0, 0
        enc.decision(47, 0);
        for (int ctx : {73, 74, 75, 76, 77})
            enc.decision(ctx, 0);  // coded_block_pattern 0
        enc.terminate(1);
        s264d_cabac_free(cb);
        std::vector<int> bits = sl.b;
        bits.insert(bits.end(), enc.raw().begin(), enc.raw().end());
        const int res = feed(h, unit(0x01, bits));
        if (r <= 2)
            EXPECT_GE(res, 0) << r;
        else
            EXPECT_EQ(res, VCODEC_ERR_DATA) << r;
        s264d_delete(h);
    }
}

}  // namespace
