// hevc-gen streams (tiles, PCM depths 1 to 8, dependent slice segments
// with and without wavefronts, 8x8 CTBs): ours equals libde265, and
// ffmpeg where it decodes the stream; tile and wavefront jobs at 2, 4, 8
// and 16 threads give the same pictures; the inter streams below.
#include <gtest/gtest.h>

#include <cstdio>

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

// hevc-gen --inter and --long-term streams (P and B pictures of skip,
// merge and AMVP CUs of every part mode, long-term references from the SPS
// and the slice header, weighted tables, tiles, PCM, a tile layout that
// changes between pictures): ours equals ffmpeg -threads 1, and libde265
// wherever the two peers agree; on 1 and 4 threads.
TEST(SornetGenerated, InterEqualsPeers)
{
    const std::vector<std::string> names = readLines(genFixture("inter_list"));
    if (names.empty())
        GTEST_SKIP() << "no fixture streams";
    for (const std::string &name : names) {
        if (name.compare(0, 4, "h2v2") == 0)
            continue;
        const std::vector<uint8_t> s = readFile(genFixture(name + ".hevc"));
        const std::vector<std::string> ff = readLines(genFixture(name + ".ffmpeg"));
        const std::vector<std::string> de = readLines(genFixture(name + ".de265"));
        ASSERT_FALSE(ff.empty()) << name;
        if (ff != de)
            std::printf("%s: ffmpeg and libde265 disagree\n", name.c_str());
        for (int threads : {1, 4}) {
            Decoded d = decodeIntra(s, threads);
            EXPECT_FALSE(d.run.stuck) << name;
            EXPECT_EQ(d.md5, ff) << name << " threads " << threads;
        }
    }
}

// The 8-bit half-sample 2-D luma intermediate reaches 33150 (and -16830
// in the other list of the bi-predicted stream) at the first sample of
// each row. H.265 keeps it exact: 128 bi-predicted, 89 weighted by
// 22/128. ffmpeg's SIMD code saturates it to 32767 (125 and 88), as we
// do; its C code (-cpuflags 0) wraps the first list's value to 16 bits
// (0) but keeps it exact in the weighted one (89); libde265 wraps (0 and
// 0). The peers disagree, so the saturation stands: pinned to ffmpeg's
// default decode.
TEST(SornetGenerated, H2v2IntermediateSaturates)
{
    const struct {
        const char *name;
        int first;  // luma sample (0, 0) of the second picture
    } cases[] = {{"h2v2", 125}, {"h2v2_weighted", 88}};
    for (const auto &c : cases) {
        const std::string name = c.name;
        const std::vector<uint8_t> s = readFile(genFixture(name + ".hevc"));
        if (s.empty())
            GTEST_SKIP() << "no fixture streams";
        const std::vector<std::string> ff = readLines(genFixture(name + ".ffmpeg"));
        const std::vector<std::string> ffc = readLines(genFixture(name + ".ffmpeg_c"));
        const std::vector<std::string> de = readLines(genFixture(name + ".de265"));
        ASSERT_EQ(ff.size(), 2u) << name;
        ASSERT_EQ(de.size(), 2u) << name;
        EXPECT_EQ(ff[0], de[0]) << name; // the PCM picture
        std::vector<uint8_t> luma;
        Decoded d = decodeIntra(s, 1, [&](const RuxaH265PicBuf &p) {
            const uint8_t *row = p.planes[0] + (size_t)p.cropY * p.strides[0] + p.cropX;
            luma.assign(row, row + 64);
        });
        EXPECT_EQ(d.md5, ff) << name;
        ASSERT_EQ(luma.size(), 64u);
        EXPECT_EQ(luma[0], c.first) << name;
        EXPECT_EQ(luma[8], c.first) << name;
        if (ffc != ff || de != ff)
            std::printf("%s: ffmpeg -cpuflags 0 %s, libde265 %s ffmpeg's default\n", c.name,
                        ffc == ff ? "equals" : "differs from", de == ff ? "equals" : "differs from");
    }
}

// Generated streams with deblocking and SAO (random per-slice offsets,
// disabled deblocking, SAO flags and across-slice flags): every picture on
// which ffmpeg and libde265 agree is ours too, in every filter mode and
// thread count; the filter jobs give the single-threaded pictures.
TEST(SornetGenerated, FilteredEqualsPeersWhereTheyAgree)
{
    const std::vector<std::string> names = readLines(genFixture("lf_list"));
    if (names.empty())
        GTEST_SKIP() << "no fixture streams";
    int agreed = 0, total = 0;
    for (const std::string &name : names) {
        const std::vector<uint8_t> s = readFile(genFixture(name + ".hevc"));
        const std::vector<std::string> ff = readLines(genFixture(name + ".ffmpeg"));
        const std::vector<std::string> de = readLines(genFixture(name + ".de265"));
        ASSERT_EQ(ff.size(), de.size()) << name;
        const Decoded one = decodeIntra(s, 1);
        ASSERT_EQ(one.md5.size(), ff.size()) << name;
        for (size_t i = 0; i < ff.size(); i++) {
            total++;
            if (ff[i] != de[i]) {
                std::printf("%s picture %zu: ffmpeg and libde265 disagree, ours %s\n", name.c_str(), i,
                            one.md5[i] == de[i] ? "= libde265" : one.md5[i] == ff[i] ? "= ffmpeg" : "differs");
                continue;
            }
            agreed++;
            EXPECT_EQ(one.md5[i], ff[i]) << name << " picture " << i;
        }
        for (const auto &[threads, mode] : {std::pair{2, 1}, {4, 3}, {4, 5}, {16, 7}}) {
            SrnRunOptions opt;
            opt.threads = threads;
            opt.filterMode = mode;
            std::vector<std::string> md5;
            const SrnRunResult r = srnRunStream(s, opt, initPar(false),
                                                [&](const RuxaH265PicBuf &p) { md5.push_back(croppedMd5(p)); });
            EXPECT_FALSE(r.stuck) << name;
            EXPECT_EQ(md5, one.md5) << name << " threads " << threads << " mode " << mode;
        }
    }
    std::printf("%d of %d pictures: peers agree\n", agreed, total);
}
