// Multi-threaded mode: wavefront substreams run as pool jobs; the output
// is the same as single-threaded and as ffmpeg's, run after run.
#include <gtest/gtest.h>

#include <fstream>

#include "sornet_driver.h"
#include "support.h"

using namespace srntest;

namespace {
std::vector<int32_t> readPocs(const std::string &path)
{
    std::ifstream f(path);
    std::vector<int32_t> v;
    int32_t x;
    while (f >> x)
        v.push_back(x);
    return v;
}
} // namespace

TEST(SornetThreads, OutputMatchesFfmpegOnEveryRun)
{
    if (!haveFixtures())
        GTEST_SKIP() << "no fixture streams";
    for (const char *name : {"plain", "slices", "bpyr", "opengop", "small"}) {
        std::vector<uint8_t> s = readFile(fixture(std::string(name) + ".hevc"));
        std::vector<int32_t> want = readPocs(fixture(std::string(name) + ".pocs"));
        for (int threads : {2, 4, 8})
            for (int run = 0; run < 5; run++) {
                SrnRunOptions opt;
                opt.threads = threads;
                opt.filterMode = 7;
                resetAlloc();
                SrnRunResult r = srnRunStream(s, opt, initPar(false));
                ASSERT_EQ(r.initStatus, RUXA_STATUS_NOERR);
                EXPECT_EQ(r.outputPoc, want) << name << " threads " << threads;
                EXPECT_FALSE(r.stuck);
                EXPECT_EQ(alloc().live, 0);
            }
    }
}
