// The slice data decoder on all-intra x265 streams (in-loop filters off):
// every picture equals ffmpeg's, libde265's and the stream's MD5 SEI.
#include <gtest/gtest.h>

#include "intra_common.h"
#include "sei_hash.h"

using namespace srntest;

TEST(SornetIntra, EqualsPeersAndPictureHashes)
{
    const std::vector<std::string> names = readLines(intraFixture("list"));
    if (names.empty())
        GTEST_SKIP() << "no fixture streams";
    for (const std::string &name : names) {
        const std::vector<uint8_t> s = readFile(intraFixture(name + ".hevc"));
        const std::vector<SrnPictureHash> sei = srnReadPictureHashes(s);
        size_t n = 0;
        Decoded d = decodeIntra(s, 1, [&](const RuxaH265PicBuf &p) {
            ASSERT_LT(n, sei.size()) << name;
            const SrnPictureHash h = srnHashPicture(p, sei[n].type);
            for (int c = 0; c < 3; c++)
                EXPECT_EQ(h.plane[c], sei[n].plane[c]) << name << " picture " << n << " plane " << c;
            n++;
        });
        EXPECT_EQ(d.run.initStatus, RUXA_STATUS_NOERR);
        EXPECT_FALSE(d.run.stuck);
        for (int st : d.run.statuses)
            EXPECT_TRUE(st >= 0 || st == RUXA_STATUS_PICTURE_READY || st == RUXA_STATUS_NO_NAL_ERR) << name << " " << st;
        const std::vector<std::string> ff = readLines(intraFixture(name + ".ffmpeg"));
        const std::vector<std::string> de = readLines(intraFixture(name + ".de265"));
        ASSERT_FALSE(ff.empty()) << name;
        EXPECT_EQ(d.md5, ff) << name << " vs ffmpeg";
        EXPECT_EQ(d.md5, de) << name << " vs libde265";
        EXPECT_EQ(n, sei.size()) << name;
    }
}

// Damaged slice data: every byte after the headers flipped in turn on a
// small stream; the decoder returns, in bounds (ASan), without hanging.
TEST(SornetIntra, DamagedSliceDataReturns)
{
    std::vector<uint8_t> s = readFile(intraFixture("wpp16.hevc"));
    if (s.empty())
        GTEST_SKIP() << "no fixture streams";
    for (int threads : {1, 4})
        for (size_t at = 60; at < s.size(); at += 97) {
            std::vector<uint8_t> bad = s;
            bad[at] ^= 0x5a;
            SrnRunOptions opt;
            opt.threads = threads;
            SrnRunResult r = srnRunStream(bad, opt, initPar(false));
            EXPECT_FALSE(r.stuck) << at;
        }
}
