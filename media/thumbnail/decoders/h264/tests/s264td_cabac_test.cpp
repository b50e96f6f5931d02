// The CABAC engine of the H.264 thumbnail decoder against a bit-serial
// model of ITU-T H.264 clause 9.3.3.2 and against thumbgen's encoder, and
// the bounds on corrupt data: Exp-Golomb suffixes, mb_qp_delta, the
// significance map, the first codIOffset.
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "../../../../../tools/thumbgen/h264_cabac_enc.h"
#include "s264td_cabac.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Engine {
    Bytes data;
    s264td_bs bs{};
    s264td_cabac c{};
    explicit Engine(Bytes d, int skip_bits = 0) : data(std::move(d))
    {
        // As the decoder hands over units: without trailing zero bytes.
        const uint8_t *end = data.data() + data.size();
        while (end > data.data() && end[-1] == 0) --end;
        s264td_bs_init(&bs, data.data(), end);
        s264td_bs_skip(&bs, skip_bits);
        s264td_cabac_set(&bs, &c);
    }
    void all_contexts(int state, int mps)
    {
        for (auto &x : c.ctx) {
            x.state = uint16_t(state);
            x.mps = uint16_t(mps);
        }
    }
};

// Bit-serial decoder of clause 9.3.3.2: RenormD one bit at a time.
struct Model {
    const Bytes &d;
    size_t bit = 0;
    uint32_t range = 510, offset = 0;
    int state[S264TD_CABAC_CTX] = {}, mps[S264TD_CABAC_CTX] = {};
    explicit Model(const Bytes &data, size_t start_bit) : d(data), bit(start_bit)
    {
        for (int i = 0; i < 9; ++i) offset = offset << 1 | read();
    }
    uint32_t read()
    {
        const uint32_t v = bit / 8 < d.size() ? d[bit / 8] >> (7 - bit % 8) & 1 : 0;
        ++bit;
        return v;
    }
    void renorm()
    {
        while (range < 256) {
            range <<= 1;
            offset = offset << 1 | read();
        }
    }
    int decision(int ctx)
    {
        const uint32_t lps = s264td_tbl_cabac_engine[state[ctx]][(range >> 6) & 3] >> 16 & 0xFF;
        range -= lps;
        int bin;
        if (offset >= range) {
            bin = !mps[ctx];
            offset -= range;
            range = lps;
            if (state[ctx] == 0) mps[ctx] = 1 - mps[ctx];
            state[ctx] = int(s264td_tbl_cabac_engine[state[ctx]][0] & 0xFF);
        } else {
            bin = mps[ctx];
            state[ctx] = state[ctx] < 62 ? state[ctx] + 1 : 62;
        }
        renorm();
        return bin;
    }
    int bypass()
    {
        offset = offset << 1 | read();
        if (offset >= range) {
            offset -= range;
            return 1;
        }
        return 0;
    }
    int terminate()
    {
        range -= 2;
        if (offset >= range) return 1;
        renorm();
        return 0;
    }
};

// Bins from thumbgen's encoder, its last bit the stop bit, as bytes.
Bytes pack(std::vector<int> bits)
{
    while (bits.size() % 8) bits.push_back(0);
    Bytes out;
    for (size_t i = 0; i < bits.size(); i += 8) {
        int v = 0;
        for (int k = 0; k < 8; ++k) v = v << 1 | bits[i + k];
        out.push_back(uint8_t(v));
    }
    return out;
}

TEST(S264tdCabac, StartsAtTheNextByte)
{
    // Three bits of the slice header left, then cabac_alignment_one_bits.
    Engine e({0xBF, 0x5A, 0xC3, 0x00}, 3);
    EXPECT_EQ(e.c.cod_range, 510u);
    EXPECT_EQ(s264td_cabac_offset(&e.c), 0x5Au << 1 | 1u);
    EXPECT_EQ(e.c.bits_left, 7);
    EXPECT_EQ(e.c.broken, 0);
    // A first codIOffset of 510 or 511 is refused.
    EXPECT_EQ(Engine({0xFF, 0x00}).c.broken, 1);
    EXPECT_EQ(Engine({0xFF, 0x80}).c.broken, 1);
    EXPECT_EQ(Engine({0xFE, 0xFF}).c.broken, 0);
}

TEST(S264tdCabac, LpsInStateZeroFlipsValMps)
{
    Engine e({0xFE, 0x00, 0x00}); // codIOffset 508
    e.c.ctx[5] = {0, 0};
    EXPECT_EQ(s264td_cabac_decision(&e.bs, &e.c, 5), 1);
    EXPECT_EQ(e.c.ctx[5].state, 0);
    EXPECT_EQ(e.c.ctx[5].mps, 1);
    EXPECT_EQ(e.c.cod_range, 480u); // rangeLPS 240, one shift
    EXPECT_EQ(s264td_cabac_offset(&e.c), (508u - 270u) << 1);
    // An LPS elsewhere keeps valMPS.
    Engine f({0xFE, 0x00, 0x00});
    f.c.ctx[5] = {1, 0};
    EXPECT_EQ(s264td_cabac_decision(&f.bs, &f.c, 5), 1);
    EXPECT_EQ(f.c.ctx[5].mps, 0);
    EXPECT_EQ(f.c.ctx[5].state, 0);
}

// Random bins of every kind over random bytes, with LPS renormalisations
// of up to six bits reaching across byte boundaries, against the model.
TEST(S264tdCabac, MatchesBitSerialModel)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        Bytes d(64);
        for (auto &v : d) v = uint8_t(rng());
        d[0] &= 0xFE; // codIOffset below 510
        Engine e(d);
        Model m(d, 0);
        for (int i = 0; i < S264TD_CABAC_CTX; ++i) {
            m.state[i] = int(rng() % 63);
            m.mps[i] = int(rng() & 1);
            e.c.ctx[i] = {uint16_t(m.state[i]), uint16_t(m.mps[i])};
        }
        for (int k = 0; k < 300; ++k) {
            const int what = int(rng() % 16), ctx = int(rng() % 8);
            int ours, ref;
            if (what == 0) {
                ours = s264td_cabac_bypass(&e.bs, &e.c);
                ref = m.bypass();
            } else if (what == 1) {
                ours = s264td_cabac_terminate(&e.bs, &e.c);
                ref = m.terminate();
                if (ref) break;
            } else {
                ours = s264td_cabac_decision(&e.bs, &e.c, ctx);
                ref = m.decision(ctx);
            }
            ASSERT_EQ(ours, ref) << "round " << round << " bin " << k;
            ASSERT_EQ(e.c.cod_range, m.range);
            ASSERT_EQ(s264td_cabac_offset(&e.c), m.offset);
            ASSERT_EQ(e.c.ctx[ctx].state, m.state[ctx]);
            ASSERT_EQ(e.c.ctx[ctx].mps, m.mps[ctx]);
        }
    }
}

// A terminate bin of 1 ends the arithmetic code word at the stop bit (end
// of slice) or before the I_PCM alignment bits: the reader then stands on
// the byte after it.
TEST(S264tdCabac, TerminateAtSliceEndAndBeforePcm)
{
    for (int nbins : {0, 1, 7, 40, 301}) {
        std::vector<int> bits;
        CabacEnc enc(bits);
        enc.init(26);
        std::mt19937 rng{unsigned(nbins)};
        std::vector<int> bins;
        for (int i = 0; i < nbins; ++i) {
            bins.push_back(int(rng() % 5 == 0));
            enc.decision(3 + i % 8, bins.back());
            enc.terminate(0);
        }
        enc.terminate(1);
        Bytes slice_end = pack(bits); // the last bit written is the stop bit
        // Before I_PCM: the same code word, zero bits to the byte boundary, samples.
        Bytes pcm = slice_end;
        pcm.insert(pcm.end(), {0xA5, 0x5A});

        for (int with_pcm = 0; with_pcm < 2; ++with_pcm) {
            Engine e(with_pcm ? pcm : slice_end);
            s264td_cabac_state_init(&e.c, 2, 26, 0);
            for (int i = 0; i < nbins; ++i) {
                ASSERT_EQ(s264td_cabac_decision(&e.bs, &e.c, 3 + i % 8), bins[size_t(i)]) << nbins << " " << i;
                ASSERT_EQ(s264td_cabac_terminate(&e.bs, &e.c), 0);
            }
            ASSERT_EQ(s264td_cabac_terminate(&e.bs, &e.c), 1);
            EXPECT_FALSE(s264td_cabac_overrun(&e.bs, &e.c));
            if (with_pcm) {
                uint8_t samples[2];
                s264td_cabac_read_bytes(&e.bs, &e.c, samples, 2);
                EXPECT_EQ(samples[0], 0xA5);
                EXPECT_EQ(samples[1], 0x5A);
                EXPECT_EQ(s264td_bs_pos(&e.bs), 8 * pcm.size());
            } else {
                // The last bit taken is the stop bit.
                ASSERT_GE(e.bs.stop, 0);
                EXPECT_EQ(int64_t(s264td_bs_pos(&e.bs)) - e.c.bits_left, e.bs.stop + 1);
            }
        }
    }
}

// mb_qp_delta: unary values 0..52 map to 0, 1, -1, 2, ... -26; 51 (+26)
// is out of range and more than 52 bins are refused before the run ends.
TEST(S264tdCabac, QpDelta)
{
    const struct {
        int unary;
        int32_t expect;
    } cases[] = {{0, 0}, {1, 1}, {2, -1}, {3, 2}, {50, -25}, {49, 25}, {51, INT32_MIN}, {52, -26}, {53, INT32_MIN},
                 {80, INT32_MIN}};
    for (const auto &t : cases) {
        std::vector<int> bits;
        CabacEnc enc(bits);
        enc.init(30);
        for (int k = 0; k <= t.unary; ++k) enc.decision(k == 0 ? 60 : k == 1 ? 62 : 63, k < t.unary);
        enc.terminate(1);
        Engine e(pack(bits));
        s264td_cabac_state_init(&e.c, 2, 30, 0);
        EXPECT_EQ(s264td_cabac_qp_delta(&e.bs, &e.c), t.expect) << t.unary;
    }
    // Zero bytes with valMPS 1: every bin is 1, for ever.
    Engine e(Bytes(64, 0));
    e.all_contexts(62, 1);
    EXPECT_EQ(s264td_cabac_qp_delta(&e.bs, &e.c), INT32_MIN);
}

// With codIOffset one below codIRange and one bits after it, every
// decision is an LPS and every bypass bin 1: with valMPS 0 the block has
// one coefficient whose level prefix reaches 14 and whose Exp-Golomb
// suffix never ends. It must end the block, not the process.
TEST(S264tdCabac, LevelSuffixIsBounded)
{
    Bytes d(256, 0xFF);
    d[0] = 0xFE;
    for (int cat = 0; cat <= 5; ++cat) {
        Engine e(d);
        e.all_contexts(62, 0);
        int32_t level[64];
        uint8_t pos[64];
        const int max = cat == 3 ? 4 : cat == 5 ? 64 : cat == 1 || cat == 4 ? 15 : 16;
        EXPECT_EQ(s264td_cabac_residual(&e.bs, &e.c, max, cat, level, pos), -1) << cat;
        EXPECT_FALSE(s264td_cabac_overrun(&e.bs, &e.c));
    }
}

// significant_coeff_flag always 1 and last_significant_coeff_flag always
// 0: every position is significant, the last one inferred, none beyond.
TEST(S264tdCabac, SignificanceMapStaysInTheBlock)
{
    for (int cat = 0; cat <= 5; ++cat) {
        const int max = cat == 3 ? 4 : cat == 5 ? 64 : cat == 1 || cat == 4 ? 15 : 16;
        Engine e(Bytes(512, 0));
        e.all_contexts(62, 1);
        for (int i = 166; i < 227; ++i) e.c.ctx[i].mps = 0;
        for (int i = 417; i < 426; ++i) e.c.ctx[i].mps = 0;
        int32_t level[64];
        uint8_t pos[64];
        std::memset(pos, 0xEE, sizeof pos);
        const int n = s264td_cabac_residual(&e.bs, &e.c, max, cat, level, pos);
        ASSERT_EQ(n, max) << cat;
        for (int i = 0; i < n; ++i) EXPECT_EQ(pos[i], max - 1 - i) << cat;
    }
}

} // namespace
