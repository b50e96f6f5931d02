// P and B pictures of x265 streams, with and without loop filters: every
// picture, in output order, equals ffmpeg's, libde265's and the stream's MD5
// SEI, at 1 thread and with 4 and 16 threads (wavefront rows), the filtered
// ones also in the loop-filter modes with row jobs; a lost slice leaves
// nothing a later collocated lookup could follow.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "intra_common.h"
#include "sei_hash.h"

using namespace srntest;

namespace {

std::string interFixture(const std::string &name)
{
    const char *dir = getenv("FIXTURE_DIR");
    return std::string(dir ? dir : ".") + "/sornet_inter/" + name;
}

struct InterRun {
    std::vector<std::string> md5;
    int hashed = 0, hashBad = 0;
    bool ok = true;
};

// The n-th MD5 SEI belongs to the n-th picture in decoding order.
InterRun decode(const std::vector<uint8_t> &s, int threads, int filterMode = 0, uint32_t skipFlags = 0)
{
    InterRun out;
    const std::vector<SrnPictureHash> sei = srnReadPictureHashes(s);
    std::vector<SrnPictureHash> hashes;
    std::vector<int32_t> pocs;
    SrnRunOptions opt;
    opt.threads = threads;
    opt.filterMode = filterMode;
    opt.skipFlags = skipFlags;
    SrnRunResult r = srnRunStream(s, opt, initPar(false), [&](const RuxaH265PicBuf &p) {
        out.md5.push_back(croppedMd5(p));
        if (!sei.empty()) {
            hashes.push_back(srnHashPicture(p, sei[0].type));
            pocs.push_back(p.poc);
        }
    });
    out.ok = r.initStatus == RUXA_STATUS_NOERR && !r.stuck;
    for (int st : r.statuses)
        if (st < 0 && st != RUXA_STATUS_PICTURE_READY && st != RUXA_STATUS_NO_NAL_ERR)
            out.ok = false;
    std::vector<bool> used(r.decodePoc.size(), false);
    for (size_t k = 0; k < hashes.size(); k++) {
        size_t i = 0;
        while (i < r.decodePoc.size() && (used[i] || r.decodePoc[i] != pocs[k]))
            i++;
        if (i >= r.decodePoc.size() || i >= sei.size())
            continue;
        used[i] = true;
        out.hashed++;
        for (int c = 0; c < 3; c++)
            out.hashBad += hashes[k].plane[c] != sei[i].plane[c];
    }
    return out;
}

// The pictures a stream must decode to: ffmpeg's, except on filtered P/B
// pictures with cu_transquant_bypass blocks (lf_cu_lossless), where ffmpeg
// 5.1 departs from libde265 and the MD5 SEI, which agree and decide.
std::vector<std::string> expected(const std::string &name)
{
    const std::vector<std::string> ff = readLines(interFixture(name + ".ffmpeg"));
    if (name != "lf_cu_lossless")
        return ff;
    const std::vector<std::string> de = readLines(interFixture(name + ".de265"));
    if (de != ff)
        std::printf("%s: ffmpeg differs from libde265 and the MD5 SEI\n", name.c_str());
    return de;
}

} // namespace

TEST(SornetInter, EqualsPeersAndPictureHashes)
{
    const std::vector<std::string> names = readLines(interFixture("list"));
    if (names.empty())
        GTEST_SKIP() << "no fixture streams";
    for (const std::string &name : names) {
        const std::vector<uint8_t> s = readFile(interFixture(name + ".hevc"));
        const std::vector<std::string> ff = expected(name);
        ASSERT_FALSE(ff.empty()) << name;
        // libde265 1.0.11 filters SAO across slice boundaries the stream
        // forbids (lf_slices): there ffmpeg and the MD5 SEI decide.
        if (name == "lf_slices" && readLines(interFixture(name + ".de265")) != ff)
            std::printf("%s: libde265 differs from ffmpeg and the MD5 SEI\n", name.c_str());
        else
            EXPECT_EQ(readLines(interFixture(name + ".de265")), ff) << name << ": libde265 and ffmpeg differ";
        for (int threads : {1, 4, 16}) {
            const InterRun r = decode(s, threads);
            EXPECT_TRUE(r.ok) << name << " threads " << threads;
            EXPECT_EQ(r.md5, ff) << name << " threads " << threads;
            EXPECT_EQ(r.hashed, (int)ff.size()) << name << " threads " << threads;
            EXPECT_EQ(r.hashBad, 0) << name << " threads " << threads;
        }
    }
}

// Deblocking and SAO of P/B pictures run as jobs: two whole-picture jobs
// (modes 1, 3) and one job per CTB row (modes 5, 7).
TEST(SornetInter, FilteredStreamsInFilterJobs)
{
    int seen = 0;
    for (const std::string &name : readLines(interFixture("list"))) {
        if (name.rfind("lf_", 0) != 0)
            continue;
        seen++;
        const std::vector<uint8_t> s = readFile(interFixture(name + ".hevc"));
        const std::vector<std::string> ff = expected(name);
        for (const auto &[threads, mode] : {std::pair{2, 1}, {4, 3}, {4, 5}, {4, 7}}) {
            const InterRun r = decode(s, threads, mode);
            EXPECT_TRUE(r.ok) << name << " threads " << threads << " mode " << mode;
            EXPECT_EQ(r.md5, ff) << name << " threads " << threads << " mode " << mode;
            EXPECT_EQ(r.hashBad, 0) << name << " threads " << threads << " mode " << mode;
        }
    }
    if (!seen)
        GTEST_SKIP() << "no filtered streams";
}

// Every filter mode 0-7 with 1, 2, 4, 8 and 16 threads gives the pictures
// of ffmpeg, libde265 and the MD5 SEI. SORNET_REPEAT (the slow ctest entry:
// 20) runs every stream that many times; otherwise lf_ctu16 runs once.
TEST(SornetInter, FilterModesAndThreadsAgree)
{
    const char *rep = getenv("SORNET_REPEAT");
    const int runs = rep ? atoi(rep) : 1;
    const bool all = runs > 1;
    int seen = 0;
    for (const std::string &name : readLines(interFixture("list"))) {
        if (name.rfind("lf_", 0) != 0)
            continue;
        if (!all && name != "lf_ctu16")
            continue;
        seen++;
        const bool big = name == "lf_hd";
        const std::vector<uint8_t> s = readFile(interFixture(name + ".hevc"));
        const std::vector<std::string> ff = expected(name);
        for (int run = 0; run < runs; run++)
            for (int threads : {1, 2, 4, 8, 16})
                for (int mode = 0; mode < 8; mode++) {
                    if (big && mode != 2 && mode != 5 && mode != 7)
                        continue;
                    const InterRun r = decode(s, threads, mode);
                    ASSERT_TRUE(r.ok) << name << " threads " << threads << " mode " << mode << " run " << run;
                    ASSERT_EQ(r.md5, ff) << name << " threads " << threads << " mode " << mode << " run " << run;
                    ASSERT_EQ(r.hashBad, 0) << name << " threads " << threads << " mode " << mode << " run " << run;
                }
    }
    if (!seen)
        GTEST_SKIP() << "no filtered streams";
}

// Every allocation of a P/B decode failing in turn, the filter row jobs
// included (mode 7): the decoder returns its status, never hangs, leaks
// nothing.
TEST(SornetInter, FailedAllocationsReturn)
{
    const std::vector<uint8_t> s = readFile(interFixture("lf_p_tu.hevc"));
    if (s.empty())
        GTEST_SKIP() << "no fixture streams";
    SrnRunOptions opt;
    opt.threads = 2;
    opt.filterMode = 7;
    expectFailedAllocationsReturn(s, opt);
}

// Skip flags 7 leave every picture, references included, unfiltered: the
// pictures of ffmpeg -skip_loop_filter all and of libde265 without filters.
TEST(SornetInter, SkipFlagsSevenEqualsPeersUnfiltered)
{
    int seen = 0;
    for (const std::string &name : readLines(interFixture("list"))) {
        if (name.rfind("lf_", 0) != 0)
            continue;
        seen++;
        const std::vector<uint8_t> s = readFile(interFixture(name + ".hevc"));
        const std::vector<std::string> nolf = readLines(interFixture(name + ".nolf"));
        ASSERT_FALSE(nolf.empty()) << name;
        EXPECT_EQ(readLines(interFixture(name + ".nolf265")), nolf) << name << ": libde265 and ffmpeg differ";
        for (int threads : {1, 4}) {
            const InterRun r = decode(s, threads, threads == 1 ? 0 : 7, 7);
            EXPECT_TRUE(r.ok) << name << " threads " << threads;
            EXPECT_EQ(r.md5, nolf) << name << " threads " << threads;
        }
    }
    if (!seen)
        GTEST_SKIP() << "no filtered streams";
}

// Skip flags 6 leave only the non-reference pictures unfiltered; with
// --temporal-layers --no-b-pyramid those are the top sub-layer's, the
// pictures of ffmpeg -skip_loop_filter noref.
TEST(SornetInter, SkipFlagsSixEqualsPeerNoref)
{
    const std::vector<uint8_t> s = readFile(interFixture("lf_tlayers.hevc"));
    if (s.empty())
        GTEST_SKIP() << "no fixture streams";
    const std::vector<std::string> noref = readLines(interFixture("lf_tlayers.noref"));
    const std::vector<std::string> ff = readLines(interFixture("lf_tlayers.ffmpeg"));
    ASSERT_EQ(noref.size(), ff.size());
    int unfiltered = 0;
    for (size_t i = 0; i < ff.size(); i++)
        unfiltered += noref[i] != ff[i];
    EXPECT_GT(unfiltered, 0) << "no picture left unfiltered";
    EXPECT_LT(unfiltered, (int)ff.size()) << "reference pictures unfiltered too";
    for (int threads : {1, 4}) {
        const InterRun r = decode(s, threads, threads == 1 ? 0 : 7, 6);
        EXPECT_TRUE(r.ok) << "threads " << threads;
        EXPECT_EQ(r.md5, noref) << "threads " << threads;
    }
}

// Slices of P/B pictures dropped one at a time: decoding goes on, later
// pictures take their collocated motion from cleared records (ASan).
TEST(SornetInter, LostSlicesLeaveNoStaleMotion)
{
    const std::vector<uint8_t> s = readFile(interFixture("slices.hevc"));
    if (s.empty())
        GTEST_SKIP() << "no fixture streams";
    const std::vector<Nal> nals = splitNals(s);
    const std::vector<std::string> ff = readLines(interFixture("slices.ffmpeg"));
    int slice = 0;
    for (size_t i = 0; i < nals.size(); i++) {
        if (nals[i].type > 9 || slice++ % 3 != 1)
            continue;
        std::vector<Nal> kept = nals;
        kept.erase(kept.begin() + (long)i);
        const std::vector<uint8_t> damaged = joinNals(s, kept);
        SrnRunOptions opt;
        SrnRunResult r = srnRunStream(damaged, opt, initPar(false));
        EXPECT_EQ(r.initStatus, RUXA_STATUS_NOERR);
        EXPECT_FALSE(r.stuck) << "without NAL " << i;
        EXPECT_GE(r.outputPoc.size() + 1, ff.size()) << "without NAL " << i;
    }
}
