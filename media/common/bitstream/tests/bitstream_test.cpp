#include <vornscmn/scmn.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

// Naive model: the stream as an array of bits.
struct BitModel {
    std::vector<uint8_t> bits;
    size_t pos = 0;

    BitModel(const std::vector<uint8_t> &bytes, bool lsb_first)
    {
        for (uint8_t b : bytes)
            for (int i = 0; i < 8; i++)
                bits.push_back(lsb_first ? (b >> i) & 1 : (b >> (7 - i)) & 1);
    }
    bool fits(int n) const { return pos + static_cast<size_t>(n) <= bits.size(); }
    uint32_t msb(int n, size_t at) const
    {
        uint32_t v = 0;
        for (int i = 0; i < n; i++)
            v = (v << 1) | bits[at + static_cast<size_t>(i)];
        return v;
    }
    uint32_t lsb(int n, size_t at) const
    {
        uint32_t v = 0;
        for (int i = 0; i < n; i++)
            v |= static_cast<uint32_t>(bits[at + static_cast<size_t>(i)]) << i;
        return v;
    }
};

std::vector<uint8_t> random_bytes(std::mt19937 &rng, size_t n)
{
    std::vector<uint8_t> v(n);
    for (auto &b : v)
        b = static_cast<uint8_t>(rng());
    return v;
}

int64_t consumed(const scmn_bsr &r)
{
    return 8 * (r.cur - r.start) - r.bits_left;
}

int scale_ops()
{
    // Under an emulator the suite runs fewer operations.
    const char *e = std::getenv("BITSTREAM_TEST_OPS");
    return e ? std::atoi(e) : 1000000;
}

TEST(BitReader, RandomOpsMatchBitModelMsbFirst)
{
    std::mt19937 rng(1234);
    const int total_ops = scale_ops();
    int ops = 0;
    while (ops < total_ops) {
        auto bytes = random_bytes(rng, 1 + rng() % 4096);
        BitModel m(bytes, false);
        scmn_bsr r;
        scmn_bsr_init(&r, bytes.data(), static_cast<int>(bytes.size()), nullptr);
        for (;; ops++) {
            const int op = static_cast<int>(rng() % 6);
            const int n = static_cast<int>(rng() % 33);
            const int k = static_cast<int>(rng() % 33);
            if (op == 0) {
                if (!m.fits(n))
                    break;
                ASSERT_EQ(static_cast<uint32_t>(scmn_bsr_read(&r, n)), m.msb(n, m.pos));
                m.pos += static_cast<size_t>(n);
            } else if (op == 1) {
                if (!m.fits(1))
                    break;
                ASSERT_EQ(scmn_bsr_read1(&r), static_cast<int>(m.msb(1, m.pos)));
                m.pos += 1;
            } else if (op == 2) {
                if (!m.fits(n))
                    break;
                ASSERT_EQ(scmn_bsr_peek(&r, n), m.msb(n, m.pos));
            } else if (op == 3) {
                if (!m.fits(n))
                    break;
                scmn_bsr_skip(&r, n);
                m.pos += static_cast<size_t>(n);
            } else if (op == 4) {
                if (!m.fits(n + k))
                    break;
                ASSERT_EQ(scmn_bsr_skip_peek(&r, n, k), m.msb(k, m.pos + static_cast<size_t>(n)));
                m.pos += static_cast<size_t>(n);
            } else {
                scmn_bsr_skip_to_align8(&r);
                m.pos = (m.pos + 7) & ~size_t(7);
            }
            ASSERT_EQ(consumed(r), static_cast<int64_t>(m.pos));
            ASSERT_GE(r.bits_left, 0);
        }
        // Whatever the state at the end, reads end in -1 within a bounded
        // number of steps and never touch bytes outside the buffer.
        int guard = 0;
        while (scmn_bsr_read(&r, 7) != -1 && guard < 10000)
            guard++;
        EXPECT_LT(guard, 10000);
        guard = 0;
        while (scmn_bsr_read1(&r) != -1 && guard < 100000)
            guard++;
        EXPECT_LT(guard, 100000);
    }
}

TEST(BitReader, RandomOpsMatchBitModelLsbFirst)
{
    std::mt19937 rng(99);
    const int total_ops = scale_ops();
    int ops = 0;
    while (ops < total_ops) {
        auto bytes = random_bytes(rng, 1 + rng() % 4096);
        BitModel m(bytes, true);
        scmn_bsr r;
        scmn_bsr_init(&r, bytes.data(), static_cast<int>(bytes.size()), scmn_bsr_le_flush);
        for (;; ops++) {
            const int op = static_cast<int>(rng() % 3);
            const int n = static_cast<int>(rng() % 33);
            if (op == 0) {
                if (!m.fits(n))
                    break;
                ASSERT_EQ(static_cast<uint32_t>(scmn_bsr_le_read(&r, n)), m.lsb(n, m.pos));
                m.pos += static_cast<size_t>(n);
            } else if (op == 1) {
                // skip drops only bits already cached
                const int s = r.bits_left ? n % (r.bits_left + 1) : 0;
                scmn_bsr_le_skip(&r, s);
                m.pos += static_cast<size_t>(s);
            } else {
                scmn_bsr_le_skip_to_align8(&r);
                m.pos = (m.pos + 7) & ~size_t(7);
            }
            ASSERT_EQ(consumed(r), static_cast<int64_t>(m.pos));
        }
        int guard = 0;
        while (scmn_bsr_le_read(&r, 5) != -1 && guard < 10000)
            guard++;
        EXPECT_LT(guard, 10000);
    }
}

TEST(BitReader, DocumentedCases)
{
    const uint8_t a[] = {0xA5, 0x0F};
    scmn_bsr r;
    scmn_bsr_init(&r, a, 2, nullptr);
    EXPECT_EQ(scmn_bsr_read(&r, 4), 0xA);
    EXPECT_EQ(scmn_bsr_peek(&r, 8), 0x50u);
    EXPECT_EQ(scmn_bsr_read(&r, 12), 0x50F);
    EXPECT_EQ(scmn_bsr_read1(&r), -1);

    const uint8_t w[] = {0x12, 0x34, 0x56, 0x78};
    scmn_bsr_init(&r, w, 4, nullptr);
    EXPECT_EQ(scmn_bsr_read(&r, 0), 0);
    EXPECT_EQ(r.cur, w);
    EXPECT_EQ(static_cast<uint32_t>(scmn_bsr_read(&r, 32)), 0x12345678u);
    EXPECT_EQ(r.bits_left, 0);

    const uint8_t ff[] = {0xFF};
    scmn_bsr_init(&r, ff, 1, nullptr);
    EXPECT_EQ(scmn_bsr_read(&r, 16), 0xFF00);
    EXPECT_EQ(r.bits_left, -8);
    EXPECT_EQ(scmn_bsr_read(&r, 1), -1);
    EXPECT_EQ(r.cache, 0u);
    EXPECT_EQ(r.bits_left, 0);

    // alignment
    scmn_bsr_init(&r, w, 4, nullptr);
    scmn_bsr_read(&r, 3);
    scmn_bsr_skip_to_align8(&r);
    EXPECT_EQ(consumed(r), 8);
    scmn_bsr_skip_to_align8(&r);
    EXPECT_EQ(consumed(r), 8);

    // peek(32) with 28 bits cached borrows from the next byte, no refill
    const uint8_t p[] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
    scmn_bsr_init(&r, p, 6, nullptr);
    scmn_bsr_read(&r, 4);
    ASSERT_EQ(r.bits_left, 28);
    const uint8_t *cur = r.cur;
    EXPECT_EQ(scmn_bsr_peek(&r, 32), 0x23456789u);
    EXPECT_EQ(r.cur, cur);
    EXPECT_EQ(static_cast<uint32_t>(scmn_bsr_read(&r, 32)), 0x23456789u);

    // peek with 3 bits cached and nothing left: those bits, then zeros
    const uint8_t one[] = {0xE5};
    scmn_bsr_init(&r, one, 1, nullptr);
    scmn_bsr_read(&r, 5);
    EXPECT_EQ(scmn_bsr_peek(&r, 8), 0xA0u);

    // size 0: first read fails; null refill installs the default
    scmn_bsr_init(&r, one, 0, nullptr);
    EXPECT_EQ(r.refill, &scmn_bsr_flush);
    EXPECT_EQ(scmn_bsr_read(&r, 3), -1);

    // least significant first
    scmn_bsr_init(&r, a, 1, scmn_bsr_le_flush);
    EXPECT_EQ(scmn_bsr_le_read(&r, 4), 0x5);
    EXPECT_EQ(scmn_bsr_le_read(&r, 4), 0xA);
    EXPECT_EQ(scmn_bsr_le_read(&r, 1), -1);
}

TEST(BitReader, PrefixCodeLoopsEndOnExhaustedData)
{
    // An overrun leaves bits_left negative; a unary or Exp-Golomb loop
    // reading single bits must still come to an end.
    const uint8_t zero[] = {0x00};
    scmn_bsr r;
    scmn_bsr_init(&r, zero, 1, nullptr);
    EXPECT_EQ(scmn_bsr_read(&r, 12), 0);
    ASSERT_LT(r.bits_left, 0);
    int zeros = 0;
    int bit;
    while ((bit = scmn_bsr_read1(&r)) == 0 && zeros < 1000)
        zeros++;
    EXPECT_EQ(bit, -1);
    EXPECT_LT(zeros, 1000);

    // Exp-Golomb through peek + clz over an all-zero tail stops at 32.
    const uint8_t z4[] = {0, 0, 0, 0, 0, 0};
    scmn_bsr_init(&r, z4, 6, nullptr);
    int steps = 0;
    while (steps < 1000) {
        const int lz = scmn_bsr_clz_in_code(scmn_bsr_peek(&r, 32));
        if (lz >= 32 || scmn_bsr_read(&r, lz + 1) < 0)
            break;
        steps++;
    }
    EXPECT_LT(steps, 1000);
}

// A refill that drops emulation-prevention bytes (00 00 03 -> 00 00).
struct EpbReader {
    scmn_bsr r;
    int zeros;
};

int epb_refill(scmn_bsr *base, int n)
{
    auto *e = reinterpret_cast<EpbReader *>(base);
    uint32_t c = 0;
    int k = 0;
    while (k < n && base->cur <= base->last) {
        const uint8_t b = *base->cur++;
        if (e->zeros >= 2 && b == 3) {
            e->zeros = 0;
            continue;
        }
        e->zeros = b == 0 ? e->zeros + 1 : 0;
        c |= static_cast<uint32_t>(b) << (24 - 8 * k);
        k++;
    }
    if (k == 0) {
        base->cache = 0;
        base->bits_left = 0;
        return -1;
    }
    base->cache = c;
    base->bits_left = 8 * k;
    return 0;
}

TEST(BitReader, CallerRefillDropsEmulationPrevention)
{
    std::mt19937 rng(7);
    for (int iter = 0; iter < 200; iter++) {
        // Payload rich in zero bytes so escapes are frequent.
        std::vector<uint8_t> rbsp(1 + rng() % 300);
        for (auto &b : rbsp)
            b = (rng() % 3) ? 0 : static_cast<uint8_t>(rng() % 4);
        std::vector<uint8_t> escaped;
        int zeros = 0;
        for (uint8_t b : rbsp) {
            if (zeros >= 2 && b <= 3) {
                escaped.push_back(3);
                zeros = 0;
            }
            escaped.push_back(b);
            zeros = b == 0 ? zeros + 1 : 0;
        }
        EpbReader e{};
        scmn_bsr_init(&e.r, escaped.data(), static_cast<int>(escaped.size()), epb_refill);
        BitModel m(rbsp, false);
        while (true) {
            const int n = 1 + static_cast<int>(rng() % 24);
            if (!m.fits(n))
                break;
            if (rng() & 1) {
                ASSERT_EQ(scmn_bsr_peek(&e.r, n), m.msb(n, m.pos));
            }
            ASSERT_EQ(static_cast<uint32_t>(scmn_bsr_read(&e.r, n)), m.msb(n, m.pos));
            m.pos += static_cast<size_t>(n);
        }
    }
}

TEST(BitWriter, WritesReadBack)
{
    std::mt19937 rng(5);
    for (int iter = 0; iter < 200; iter++) {
        std::vector<uint8_t> buf(64 + rng() % 512, 0xFF);
        scmn_bsw w;
        scmn_bsw_init(&w, buf.data(), static_cast<int>(buf.size()), nullptr);
        std::vector<std::pair<uint32_t, int>> written;
        size_t bits = 0;
        while (bits + 32 <= buf.size() * 8) {
            const int n = static_cast<int>(rng() % 33);
            const uint32_t v = static_cast<uint32_t>(rng());
            if (n == 1 && (rng() & 1))
                ASSERT_EQ(scmn_bsw_write1(&w, v), 0);
            else
                ASSERT_EQ(scmn_bsw_write(&w, v, n), 0);
            written.push_back({n ? v & (n == 32 ? ~0u : (1u << n) - 1) : 0, n});
            bits += static_cast<size_t>(n);
        }
        while (w.bits_free != 8)
            scmn_bsw_write1(&w, 0);
        EXPECT_EQ(static_cast<size_t>(w.cur - w.start), (bits + 7) / 8);
        scmn_bsr r;
        scmn_bsr_init(&r, buf.data(), static_cast<int>(buf.size()), nullptr);
        for (auto [v, n] : written)
            ASSERT_EQ(static_cast<uint32_t>(scmn_bsr_read(&r, n)), v);
    }
}

TEST(BitWriter, DocumentedCases)
{
    uint8_t buf[2] = {0x00, 0x00};
    scmn_bsw w;
    scmn_bsw_init(&w, buf, 2, nullptr);
    EXPECT_EQ(scmn_bsw_write(&w, 5, 3), 0);
    EXPECT_EQ(scmn_bsw_write(&w, 0x1F, 5), 0);
    EXPECT_EQ(buf[0], 0xBF);
    EXPECT_EQ(w.cur, buf + 1);
    EXPECT_EQ(w.bits_free, 8);
    EXPECT_EQ(scmn_bsw_write(&w, 0x1234, 0), 0);
    EXPECT_EQ(w.bits_free, 8);

    uint8_t ff = 0xFF;
    scmn_bsw_init(&w, &ff, 1, nullptr);
    for (int i = 0; i < 8; i++)
        scmn_bsw_write1(&w, (0x5A >> (7 - i)) & 1);
    EXPECT_EQ(ff, 0x5A);
    EXPECT_EQ(scmn_bsw_write1(&w, 1), -1);
    EXPECT_EQ(scmn_bsw_write(&w, 1, 4), -1);
}

TEST(BitWriter, StopsAtBufferEnd)
{
    uint8_t buf[4] = {0, 0, 0, 0xEE};
    scmn_bsw w;
    scmn_bsw_init(&w, buf, 3, nullptr);
    EXPECT_EQ(scmn_bsw_write(&w, 0x12345, 20), 0);
    EXPECT_EQ(scmn_bsw_write(&w, 0xFFFFFFFF, 32), -1);
    EXPECT_EQ(buf[3], 0xEE);
}

int g_done = 0;
void count_bytes(scmn_bsw *) { g_done++; }

TEST(BitWriter, ByteDoneCalledPerByte)
{
    uint8_t buf[8] = {};
    scmn_bsw w;
    g_done = 0;
    scmn_bsw_init(&w, buf, 8, count_bytes);
    scmn_bsw_write(&w, 0xABCDE, 20);
    EXPECT_EQ(g_done, 2);
    scmn_bsw_write(&w, 0x3, 4);
    EXPECT_EQ(g_done, 3);
}

}  // namespace
