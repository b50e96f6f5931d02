// The CABAC engine against an encoder: random decisions, bypass runs and
// terminating bins decode to what was coded, and after a terminating 1
// the engine names the byte where aligned data continues (whatever the
// look-ahead it held). Context initialisation: initType choice and the
// clipping of SliceQpY.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "cabac_enc.h"
#include "srn_internal.h"

namespace {

struct Op {
    int kind;  // 0 decision, 1 bypass, 2 terminate 0
    int ctx, bin;
};

} // namespace

TEST(SornetCabac, DecodesWhatWasCoded)
{
    std::mt19937 rng(111);
    for (int run = 0; run < 300; run++) {
        RuxaH265CabacEngine dec{};
        srngen::Enc enc;
        srngen::Bits bits;
        const int qp = (int)(rng() % 52);
        srnCabacInitContexts(&dec, (int)(rng() % 3), (int)(rng() & 1), qp);
        std::memcpy(enc.ctx, dec.ctxState, kCtxCount);
        enc.start(&bits);
        std::vector<Op> ops;
        const int n = 1 + (int)(rng() % (run < 50 ? 8 : 600));
        for (int i = 0; i < n; i++) {
            Op op{(int)(rng() % 10), (int)(rng() % 154), 0};
            op.kind = op.kind < 6 ? 0 : op.kind < 9 ? 1 : 2;
            // Skewed bins so that states run to both ends.
            op.bin = op.kind == 2 ? 0 : (int)((rng() % 16) < (op.ctx % 2 ? 14u : 3u));
            ops.push_back(op);
            if (op.kind == 0)
                enc.bin(op.ctx, op.bin);
            else if (op.kind == 1)
                enc.bypass(op.bin);
            else
                enc.terminate(0);
        }
        enc.terminate(1);
        const size_t end = bits.bytes.size();
        // Aligned data after the terminating bin, then bytes that must not
        // be taken as part of it.
        bits.put(0xA5, 8);
        bits.put(0x5A, 8);
        for (int i = 0; i < 4; i++)
            bits.put(0, 8);
        srnCabacStart(&dec, bits.bytes.data(), 0, (uint32_t)bits.bytes.size());
        for (size_t i = 0; i < ops.size(); i++) {
            int got;
            if (ops[i].kind == 0)
                got = srnDecodeBin(&dec, ops[i].ctx);
            else if (ops[i].kind == 1)
                got = srnDecodeBypass(&dec);
            else
                got = srnDecodeTerminate(&dec);
            ASSERT_EQ(got, ops[i].bin) << "run " << run << " op " << i;
        }
        ASSERT_EQ(srnDecodeTerminate(&dec), 1) << run;
        ASSERT_EQ(srnCabacContinuation(&dec), end) << run;
        EXPECT_EQ(0, std::memcmp(dec.ctxState, enc.ctx, kCtxCount)) << run;
    }
}

TEST(SornetCabac, GroupedBypassMatchesBinByBin)
{
    // Runs of n bypass bins and unary runs taken at once against one bin at
    // a time on the same random data, between decisions: same bins, and the
    // same range, offset and fetch position after every run (also running
    // off the end).
    std::mt19937 rng(4242);
    for (int run = 0; run < 400; run++) {
        std::vector<uint8_t> data(8 + rng() % 400);
        // Half the runs dense in one-bins, for long unary runs.
        for (uint8_t &b : data)
            b = (uint8_t)(run & 1 ? rng() | rng() | rng() : rng());
        if (run % 8 == 0)
            data[0] = 0xFF;  // a damaged start: offset above the range
        RuxaH265CabacEngine a{}, b{};
        srnCabacInitContexts(&a, 2, 0, (int)(rng() % 52));
        srnCabacStart(&a, data.data(), 0, (uint32_t)data.size());
        b = a;
        for (int op = 0; op < 300; op++) {
            if (rng() % 3 == 0) {
                const int ctx = (int)(rng() % 154);
                ASSERT_EQ(srnDecodeBin(&a, ctx), srnDecodeBin(&b, ctx));
                continue;
            }
            if (rng() % 3 == 0) {
                const int max = (int)(rng() % 41);
                int want = 0;
                while (want < max && srnDecodeBypass(&b))
                    want++;
                ASSERT_EQ(srnDecodeBypassOnes(&a, max), want) << run << " " << op << " max " << max;
                ASSERT_EQ(a.range, b.range);
                ASSERT_EQ(a.value, b.value);
                ASSERT_EQ(a.pos, b.pos);
                continue;
            }
            const int n = (int)(rng() % 33);
            uint32_t want = 0;
            for (int i = 0; i < n; i++)
                want = (want << 1) | (uint32_t)srnDecodeBypass(&b);
            ASSERT_EQ(srnDecodeBypassBits(&a, n), want) << run << " " << op << " n " << n;
            ASSERT_EQ(a.range, b.range);
            ASSERT_EQ(a.value, b.value);
            ASSERT_EQ(a.pos, b.pos);
        }
        EXPECT_EQ(0, std::memcmp(a.ctxState, b.ctxState, kCtxCount));
    }
}

TEST(SornetCabac, FetchStopsAtTheEnd)
{
    // A substream of two bytes: the engine reads zeros past it and never
    // touches the bytes behind.
    uint8_t data[8] = {0x12, 0x34, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    RuxaH265CabacEngine e{};
    srnCabacInitContexts(&e, 2, 0, 30);
    srnCabacStart(&e, data, 0, 2);
    EXPECT_EQ(e.value, 0x12340000u);
    for (int i = 0; i < 10000; i++)
        srnDecodeBypass(&e);
    EXPECT_LE(e.pos, 2u + 64u);
}

TEST(SornetCabac, ContextInitialisation)
{
    auto init = [](int type, int flag, int qp) {
        RuxaH265CabacEngine e{};
        srnCabacInitContexts(&e, type, flag, qp);
        return std::vector<uint8_t>(e.ctxState, e.ctxState + kCtxCount);
    };
    // cabac_init_flag swaps the P and B tables; I ignores it.
    EXPECT_EQ(init(1, 1, 30), init(0, 0, 30));
    EXPECT_EQ(init(0, 1, 30), init(1, 0, 30));
    EXPECT_EQ(init(2, 1, 30), init(2, 0, 30));
    EXPECT_NE(init(1, 0, 30), init(0, 0, 30));
    // SliceQpY is clipped to 0..51 for the initialisation only.
    EXPECT_EQ(init(2, 0, -12), init(2, 0, 0));
    EXPECT_EQ(init(2, 0, 60), init(2, 0, 51));
    // split_cu_flag of I slices (initValue 139) at QP 26: m = -5, n = 72,
    // pre = ((-5 * 26) >> 4) + 72 = 63: pStateIdx 0, valMps 0.
    EXPECT_EQ(init(2, 0, 26)[kCtxSplitCu], 0);
    // The six spare contexts carry initValue 0: pre = -16 * q / 16 - 16 < 1.
    EXPECT_EQ(init(2, 0, 30)[159], 124);
}
