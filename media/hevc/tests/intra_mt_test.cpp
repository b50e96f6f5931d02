// Wavefront rows and tiles as pool jobs: the same pictures as one thread,
// run after run, at 2, 4, 8 and 16 threads.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "intra_common.h"

using namespace srntest;

TEST(SornetIntraThreads, JobsEqualOneThread)
{
    const std::vector<std::string> names = {"wpp", "wpp16", "slices_wpp", "confwin"};
    for (const std::string &name : names) {
        const std::vector<uint8_t> s = readFile(intraFixture(name + ".hevc"));
        if (s.empty())
            GTEST_SKIP() << "no fixture streams";
        const std::vector<std::string> want = readLines(intraFixture(name + ".ffmpeg"));
        for (int threads : {2, 4, 8, 16})
            for (int run = 0; run < 20; run++) {
                Decoded d = decodeIntra(s, threads);
                ASSERT_EQ(d.md5, want) << name << " threads " << threads << " run " << run;
            }
    }
}

// A damaged wavefront stream: the jobs of the rows below a failing row
// are released; the call returns.
TEST(SornetIntraThreads, DamagedWavefrontReturns)
{
    std::vector<uint8_t> s = readFile(intraFixture("wpp16.hevc"));
    if (s.empty())
        GTEST_SKIP() << "no fixture streams";
    for (size_t at = 80; at < s.size(); at += 131) {
        std::vector<uint8_t> bad = s;
        for (size_t k = at; k < at + 8 && k < bad.size(); k++)
            bad[k] = 0xff;
        SrnRunOptions opt;
        opt.threads = 4;
        // A job that never returns would hang the run: give it 30 s.
        std::promise<SrnRunResult> done;
        std::future<SrnRunResult> result = done.get_future();
        std::thread t([&] { done.set_value(srnRunStream(bad, opt, initPar(false))); });
        if (result.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ADD_FAILURE() << "damage at " << at << ": the decoder hangs";
            std::abort();
        }
        t.join();
        EXPECT_FALSE(result.get().stuck) << at;
    }
}

// Found by the fuzzer: a wavefront row that starts while the row above
// never stored its contexts in this picture (the store held the
// allocator's filler, read as context states beyond the range table).
// Fresh contexts are taken instead; under UBSan (asan preset) the old
// load aborted.
//
// Also found by the fuzzer: a neighbour CTB counted as in the current
// slice by the slice address an earlier picture (or the allocator) left
// there, its intra mode read as an index of the angle table. Slice
// addresses are cleared at each picture's start and stray modes read as DC.
TEST(SornetIntraThreads, FuzzerFindings)
{
    const char *src = getenv("TEST_SRC_DIR");
    for (const char *name : {"wpp_load_unsaved_mt.bin", "stale_intra_mode.bin"}) {
        std::vector<uint8_t> seed = readFile(std::string(src ? src : ".") + "/media/hevc/tests/seeds/" + name);
        ASSERT_GT(seed.size(), 2u) << name;
        const std::vector<uint8_t> s(seed.begin() + 2, seed.end());
        for (int threads : {1, 3}) {
            SrnRunOptions opt;
            opt.threads = threads;
            SrnRunResult r = srnRunStream(s, opt, initPar(false));
            EXPECT_FALSE(r.stuck) << name;
        }
    }
}
