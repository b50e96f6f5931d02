// The audio parsers' ring reader: its cases as a table over both
// instances, then long random runs against a plain byte model.
#include <gtest/gtest.h>

#include <random>

#include <mfal/mfal_testing.h>

#include "fal_model.h"

namespace {

std::vector<uint8_t> bytes(size_t n, uint32_t seed = 1)
{
    std::vector<uint8_t> v(n);
    std::mt19937 g(seed);
    for (auto &b : v) b = uint8_t(g());
    return v;
}

const FalOps kInstances[] = {FAL_OPS(samrf_fal_, true), FAL_OPS(smp123f_fal_, false)};

class FalTest : public ::testing::TestWithParam<int> {
protected:
    const FalOps &o() const { return kInstances[GetParam()]; }
};

TEST_P(FalTest, SmallFileBuffersAllAndReadsShort)
{
    mfal::MemFile m(bytes(100));
    sthmb_fal f;
    ASSERT_EQ(o().create(&f, m.table(), 4096), 0);
    EXPECT_EQ(f.size, 8192u);
    EXPECT_EQ(f.w, 100u);
    EXPECT_EQ(f.eof, 1);
    uint8_t b[200];
    EXPECT_EQ(o().read(&f, b, 200), 100);
    EXPECT_EQ(0, memcmp(b, m.data().data(), 100));
    o().del(&f);
}

TEST_P(FalTest, EmptyFileAndShortWords)
{
    mfal::MemFile e(std::vector<uint8_t>{});
    sthmb_fal f;
    EXPECT_EQ(o().create(&f, e.table(), 4096), 1);
    EXPECT_EQ(f.r, f.w);
    o().del(&f);

    mfal::MemFile m(std::vector<uint8_t>{1, 2, 3});
    ASSERT_EQ(o().create(&f, m.table(), 4096), 0);
    EXPECT_EQ(o().peek4(&f, 0), 0u);
    EXPECT_EQ(o().read4(&f), 0u);
    EXPECT_EQ(f.r, f.w); // the three bytes are dropped
    EXPECT_EQ(o().read1(&f), 0u);
    o().del(&f);
}

TEST_P(FalTest, SkipAndSetpos)
{
    const auto d = bytes(50000);
    mfal::MemFile m(d);
    sthmb_fal f;
    ASSERT_EQ(o().create(&f, m.table(), 4096), 0);
    // past the buffered bytes: the aligned block holding the target
    EXPECT_EQ(o().skip(&f, 20000), 0);
    int64_t p = 0;
    o().getpos(&f, &p);
    EXPECT_EQ(p, 20000);
    EXPECT_EQ(f.r, 20000u % 4096);
    EXPECT_EQ(o().read1(&f), d[20000]);
    // back inside the buffered range: only r moves
    const int64_t pos_before = f.pos;
    const int64_t t = 20100;
    EXPECT_EQ(o().setpos(&f, &t), 0);
    EXPECT_EQ(f.pos, pos_before);
    EXPECT_EQ(o().read1(&f), d[20100]);
    // past the end: empty, at the end
    const int64_t beyond = 60000;
    EXPECT_EQ(o().setpos(&f, &beyond), 1);
    EXPECT_EQ(o().read1(&f), 0u);
    const int64_t back = 10;
    EXPECT_EQ(o().setpos(&f, &back), 0);
    EXPECT_EQ(o().read1(&f), d[10]);
    EXPECT_EQ(o().skip(&f, 100000), 0);
    EXPECT_EQ(o().read1(&f), 0u);
    uint8_t b[8];
    EXPECT_EQ(o().read(&f, b, 8), 0);
    o().del(&f);
}

// The instances differ on a setpos to exactly the file size.
TEST_P(FalTest, SetposToTheSize)
{
    const auto d = bytes(10000);
    mfal::MemFile m(d);
    sthmb_fal f;
    ASSERT_EQ(o().create(&f, m.table(), 4096), 0);
    const int64_t t = 10000;
    EXPECT_EQ(o().setpos(&f, &t), o().amr ? 0 : 1);
    EXPECT_EQ(o().read1(&f), 0u);
    o().del(&f);
}

TEST_P(FalTest, RandomOperationsMatchTheModel)
{
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        std::mt19937 g(seed);
        const auto d = bytes(size_t(g() % 70000), seed);
        mfal::MemFile m(d);
        sthmb_fal f;
        o().create(&f, m.table(), 4096);
        int64_t pos = 0;
        for (int i = 0; i < 600; ++i) {
            const int op = int(g() % 8);
            const uint32_t arg = g();
            ASSERT_TRUE(fal_step(o(), &f, d, pos, op, arg)) << "seed " << seed << " step " << i << " op " << op;
        }
        o().del(&f);
    }
}

INSTANTIATE_TEST_SUITE_P(Instances, FalTest, ::testing::Values(0, 1),
                         [](const auto &i) { return i.param ? std::string("mp123") : std::string("amr"); });

TEST(FalCheckStr, ComparesWithoutMoving)
{
    mfal::MemFile m(std::vector<uint8_t>{'#', '!', 'A', 'M', 'R', '\n', 0x3c});
    sthmb_fal f;
    ASSERT_EQ(samrf_fal_create(&f, m.table(), 4096), 0);
    EXPECT_EQ(samrf_fal_check_str(&f, "#!AMR\n", 6), 0);
    EXPECT_EQ(samrf_fal_check_str(&f, "#!AMR-WB\n", 9), -1);
    EXPECT_EQ(samrf_fal_read1(&f), uint32_t('#'));
    samrf_fal_delete(&f);
}

} // namespace
