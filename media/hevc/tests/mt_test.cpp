// Multi-threaded mode: wavefront substreams run as pool jobs; the output
// is the same as single-threaded and as ffmpeg's, run after run.
#include <gtest/gtest.h>

#include <fstream>

#include "intra_common.h"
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

// The damaged x265 streams of hevc_damaged (cut, bit flips, zeroed runs,
// splices, repeats): 2, 4 and 8 threads, with the loop filters on the
// decoding thread and in row jobs, give the pictures of one thread, in the
// same number and order (a failed segment stops where it failed on every
// thread count, lost areas filled alike).
TEST(SornetThreads, DamagedStreamsGiveTheOneThreadPictures)
{
    const char *dir = std::getenv("FIXTURE_DIR");
    const std::string base = std::string(dir ? dir : ".") + "/hevc_damaged/";
    std::ifstream list(base + "list.txt");
    int streams = 0;
    for (std::string line; std::getline(list, line);) {
        if (line.empty())
            continue;
        const std::string name = line.substr(0, line.find(' '));
        const std::vector<uint8_t> s = readFile(base + name + ".bin");
        ASSERT_FALSE(s.empty()) << name;
        auto run = [&](int threads, int mode, SrnRunResult *res) {
            SrnRunOptions opt;
            opt.threads = threads;
            opt.filterMode = mode;
            std::vector<std::string> md5;
            *res = srnRunStream(s, opt, initPar(false), [&](const RuxaH265PicBuf &p) { md5.push_back(croppedMd5(p)); });
            return md5;
        };
        SrnRunResult r1;
        const std::vector<std::string> one = run(1, 0, &r1);
        EXPECT_FALSE(r1.stuck) << name;
        for (int threads : {2, 4, 8})
            for (int mode : {0, 7}) {
                SrnRunResult r;
                EXPECT_EQ(run(threads, mode, &r), one) << line << ": threads " << threads << " mode " << mode;
                EXPECT_EQ(r.statuses, r1.statuses) << line << ": threads " << threads << " mode " << mode;
            }
        streams++;
    }
    EXPECT_GE(streams, 40);
}
