// The VP8 decoder's row workers: any core count gives the one-core
// pictures, and a handle with idle workers deletes cleanly.
#include "vp8_test_util.h"

namespace {

class Vp8Threads : public ::testing::Test {
protected:
    static void SetUpTestSuite() { svp8_init(); }
};

// The row workers: 1 to 8 cores (counts that do and do not divide the
// partitions) give the one-core result.
TEST_F(Vp8Threads, MultiCoreMatchesOneCore)
{
    for (const char *n : {"parts1", "parts2", "parts3", "rt", "hd"}) {
        const std::string ref = trim(slurp(fixture(std::string(n) + ".md5")));
        for (int cores = 1; cores <= 8; cores++)
            EXPECT_EQ(decode_md5(n, cores), ref) << n << " cores " << cores;
    }
}

TEST_F(Vp8Threads, DeleteWithIdleWorkersReturns)
{
    for (int cores = 2; cores <= 8; cores += 3) {
        svp8d_set_core_override(cores);
        vcodec_cdsc cd;
        memset(&cd, 0, sizeof cd);
        int e;
        svp8d_ctx *h = svp8d_create(&cd, &e);
        ASSERT_NE(h, nullptr);
        const std::string data = slurp(fixture("parts0.ivf"));
        coded_stream s;
        std::string err;
        ASSERT_TRUE(ivf_split((const uint8_t *)data.data(), data.size(), &s, &err));
        vcodec_bs bs{};
        bs.addr = const_cast<uint8_t *>(s.units[0].data);
        bs.size = bs.bsize = (int32_t)s.units[0].size;
        simgp_img img;
        vcodec_stat st;
        EXPECT_EQ(svp8d_decode(h, &bs, &img, &st), 0);
        svp8d_delete(h);  // workers started, never given a frame
    }
    svp8d_set_core_override(0);
}

}  // namespace
