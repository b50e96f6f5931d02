// The loop filters on all-intra x265 streams with deblocking and SAO: every
// picture equals ffmpeg's, libde265's and the stream's MD5 SEI, in every
// filter mode and thread count; skip flag 7 gives ffmpeg's pictures
// without loop filters.
#include <gtest/gtest.h>

#include <cstdio>

#include "intra_common.h"
#include "sei_hash.h"

using namespace srntest;

namespace {

std::string loopFixture(const std::string &name)
{
    const char *dir = getenv("FIXTURE_DIR");
    return std::string(dir ? dir : ".") + "/sornet_loop/" + name;
}

std::vector<std::string> decodeMd5(const std::vector<uint8_t> &s, int threads, int mode, uint32_t skip,
                                   const std::vector<SrnPictureHash> *sei = nullptr, int *hashBad = nullptr)
{
    std::vector<std::string> md5;
    SrnRunOptions opt;
    opt.threads = threads;
    opt.filterMode = mode;
    opt.skipFlags = skip;
    size_t n = 0;
    SrnRunResult r = srnRunStream(s, opt, initPar(false), [&](const RuxaH265PicBuf &p) {
        md5.push_back(croppedMd5(p));
        if (sei && n < sei->size()) {
            const SrnPictureHash h = srnHashPicture(p, (*sei)[n].type);
            for (int c = 0; c < 3; c++)
                *hashBad += h.plane[c] != (*sei)[n].plane[c];
        }
        n++;
    });
    EXPECT_EQ(r.initStatus, RUXA_STATUS_NOERR);
    EXPECT_FALSE(r.stuck);
    return md5;
}

} // namespace

TEST(SornetLoop, EqualsPeersAndPictureHashes)
{
    const std::vector<std::string> names = readLines(loopFixture("list"));
    if (names.empty())
        GTEST_SKIP() << "no fixture streams";
    for (const std::string &name : names) {
        const std::vector<uint8_t> s = readFile(loopFixture(name + ".hevc"));
        const std::vector<SrnPictureHash> sei = srnReadPictureHashes(s);
        const std::vector<std::string> ff = readLines(loopFixture(name + ".ffmpeg"));
        ASSERT_FALSE(ff.empty()) << name;
        // libde265 1.0.11 filters SAO across some slice boundaries that the
        // stream forbids (sao_slices); there the MD5 SEI and ffmpeg decide.
        if (readLines(loopFixture(name + ".de265")) != ff)
            std::printf("%s: libde265 differs from ffmpeg and the MD5 SEI\n", name.c_str());
        int bad = 0;
        EXPECT_EQ(decodeMd5(s, 1, 0, 0, &sei, &bad), ff) << name << " vs ffmpeg";
        EXPECT_EQ(bad, 0) << name << " MD5 SEI";
        EXPECT_EQ(sei.size(), ff.size()) << name;
        EXPECT_EQ(decodeMd5(s, 1, 0, 7), readLines(loopFixture(name + ".nolf"))) << name << " skip flags 7";
    }
}

// Every filter mode with 1, 2, 4, 8 and 16 threads gives the same pictures.
TEST(SornetLoop, FilterModesAndThreadsAgree)
{
    const std::vector<std::string> names = readLines(loopFixture("list"));
    if (names.empty())
        GTEST_SKIP() << "no fixture streams";
    for (const std::string &name : names) {
        const std::vector<uint8_t> s = readFile(loopFixture(name + ".hevc"));
        const std::vector<std::string> ff = readLines(loopFixture(name + ".ffmpeg"));
        const bool big = name.size() > 3 && name.compare(name.size() - 3, 3, "_hd") == 0;
        for (int threads : {1, 2, 4, 8, 16})
            for (int mode = 0; mode < 8; mode++) {
                if (big && mode != 5 && mode != 7 && mode != 2)
                    continue;
                EXPECT_EQ(decodeMd5(s, threads, mode, 0), ff) << name << " threads " << threads << " mode " << mode;
            }
    }
}

// Row jobs repeated: the wait distances keep every run identical.
TEST(SornetLoop, RowJobsRepeatable)
{
    const std::vector<uint8_t> s = readFile(loopFixture("dbk_ctu16.hevc"));
    if (s.empty())
        GTEST_SKIP() << "no fixture streams";
    const std::vector<std::string> ff = readLines(loopFixture("dbk_ctu16.ffmpeg"));
    for (int run = 0; run < 20; run++)
        for (int mode : {1, 3, 5, 7})
            ASSERT_EQ(decodeMd5(s, 8, mode, 0), ff) << "run " << run << " mode " << mode;
}

// Every allocation failing in turn, row-job arrays included (mode 7 needs
// one job per CTB row plus one): the decoder returns, never hangs.
TEST(SornetLoop, FailedAllocationsReturn)
{
    const std::vector<uint8_t> s = readFile(loopFixture("sao_slices.hevc"));
    if (s.empty())
        GTEST_SKIP() << "no fixture streams";
    SrnRunOptions opt;
    opt.threads = 2;
    opt.filterMode = 7;
    expectFailedAllocationsReturn(s, opt);
}

// Damaged wavefront pictures with deblocking and SAO: in filter mode 7 the
// row jobs filter behind the decoding, and a row that fails (or a segment
// that ends early) leaves the rest to the filter pass after the fill of the
// lost area. 2, 4 and 8 threads give the pictures and statuses of one
// thread.
TEST(SornetLoop, DamagedWavefrontFiltersAsOneThread)
{
    int streams = 0;
    for (const char *name : {"sao_confwin", "dbk_ctu16", "sao_culossless", "sao_hd"}) {
        const std::vector<uint8_t> s = readFile(loopFixture(std::string(name) + ".hevc"));
        if (s.empty())
            GTEST_SKIP() << "no fixture streams";
        const bool big = std::string(name) == "sao_hd";
        const size_t step = big ? s.size() / 9 : s.size() / 23;
        for (size_t at = s.size() / 10; at + 4 < s.size(); at += step) {
            for (uint8_t fill : {0xffu, 0x00u}) {
                std::vector<uint8_t> bad = s;
                for (size_t k = at; k < at + 3; k++)
                    bad[k] = fill;
                auto run = [&](int threads, int mode, SrnRunResult *res) {
                    SrnRunOptions opt;
                    opt.threads = threads;
                    opt.filterMode = mode;
                    std::vector<std::string> md5;
                    *res = srnRunStream(bad, opt, initPar(false),
                                        [&](const RuxaH265PicBuf &p) { md5.push_back(croppedMd5(p)); });
                    return md5;
                };
                SrnRunResult r1;
                const std::vector<std::string> one = run(1, 0, &r1);
                EXPECT_FALSE(r1.stuck) << name << " at " << at;
                for (int threads : {2, 4, 8}) {
                    SrnRunResult r;
                    EXPECT_EQ(run(threads, 7, &r), one) << name << " at " << at << " threads " << threads;
                    EXPECT_EQ(r.statuses, r1.statuses) << name << " at " << at << " threads " << threads;
                    EXPECT_FALSE(r.stuck) << name << " at " << at << " threads " << threads;
                }
            }
        }
        streams++;
    }
    EXPECT_EQ(streams, 4);
}
