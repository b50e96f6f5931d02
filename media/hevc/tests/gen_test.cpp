// hevc-gen streams (tiles, PCM depths 1 to 8, dependent slice segments
// with and without wavefronts, 8x8 CTBs): ours equals libde265, and
// ffmpeg where it decodes the stream; tile and wavefront jobs at 2, 4, 8
// and 16 threads give the same pictures.
#include <gtest/gtest.h>

#include "intra_common.h"

using namespace srntest;

namespace {
std::string genFixture(const std::string &name)
{
    const char *dir = getenv("FIXTURE_DIR");
    return std::string(dir ? dir : ".") + "/sornet_gen/" + name;
}
} // namespace

TEST(SornetGenerated, EqualsPeers)
{
    const std::vector<std::string> names = readLines(genFixture("list"));
    if (names.empty())
        GTEST_SKIP() << "no fixture streams";
    for (const std::string &name : names) {
        const std::vector<uint8_t> s = readFile(genFixture(name + ".hevc"));
        const std::vector<std::string> ff = readLines(genFixture(name + ".ffmpeg"));
        const std::vector<std::string> de = readLines(genFixture(name + ".de265"));
        ASSERT_FALSE(de.empty()) << name;
        if (!ff.empty()) {
            ASSERT_EQ(ff, de) << name << ": the peers disagree";
        }
        for (int threads : {1, 2, 4, 8, 16}) {
            Decoded d = decodeIntra(s, threads);
            EXPECT_FALSE(d.run.stuck) << name;
            for (int st : d.run.statuses)
                EXPECT_TRUE(st >= 0 || st == RUXA_STATUS_PICTURE_READY || st == RUXA_STATUS_NO_NAL_ERR)
                    << name << " threads " << threads << ": " << st;
            EXPECT_EQ(d.md5, de) << name << " threads " << threads;
        }
    }
}

// CuQpDeltaVal outside -26..25 (8-bit): the slice ends with a stream
// error and a log line; the value is not taken modulo anything.
TEST(SornetGenerated, CuQpDeltaOutOfRange)
{
    const std::vector<uint8_t> s = readFile(genFixture("bad_qp_delta.hevc"));
    if (s.empty())
        GTEST_SKIP() << "no fixture streams";
    for (int threads : {1, 4}) {
        resetLog();
        SrnRunOptions opt;
        opt.threads = threads;
        SrnRunResult r = srnRunStream(s, opt, initPar(true));
        EXPECT_FALSE(r.stuck);
        int errors = 0;
        for (int st : r.statuses)
            errors += st == RUXA_STATUS_STREAM_ERR;
        EXPECT_GT(errors, 0) << threads;
        EXPECT_GT(countLines("Illegal CuQpDeltaVal 40"), 0) << threads;
    }
}
