// Fragmented MP4 (empty moov, DASH with sidx, ismv/PIFF with tfra) against
// ffprobe and against the unfragmented original of the same content.
#include <gtest/gtest.h>

#include <mfal/mfal_testing.h>

#include "dump.h"
#include "mp4_util.h"

namespace {

using namespace mp4t;

// Sizes and MD5 sums of this file are the reference for the fragmented ones, so the fixtures have
// to carry the same samples.
const char *const kOriginal = "h264_aac_fast.mp4";

struct Case {
    const char *file;
    int frag_mode;
};
// The mode is what create must report. dash_segsidx.mp4 is expected as SMP4FD_FRAG_NONE, unlike
// the other two dash files, though its seeks are held to the segment index rule further down.
const Case kFrag[] = {{"frag.mp4", SMP4FD_FRAG_NONE}, {"frag_moov.mp4", SMP4FD_FRAG_NONE}, {"dash.mp4", SMP4FD_FRAG_DASH},
                      {"dash_sidx.mp4", SMP4FD_FRAG_DASH}, {"dash_segsidx.mp4", SMP4FD_FRAG_NONE},
                      {"piff.ismv", SMP4FD_FRAG_PIFF}};

class Mp4FragPeer : public ::testing::TestWithParam<Case> {};

TEST_P(Mp4FragPeer, SamplesMatchFfprobeAndOriginal) {
    const Case &c = GetParam();
    mfal::PosixFile pf(fixture(c.file));
    smp4fd_info info;
    int32_t err = 1;
    smp4fd *h = smp4fd_create(pf.table(), 0, &info, &err);
    ASSERT_NE(h, nullptr) << err;
    EXPECT_EQ(info.frag_mode, c.frag_mode);
    ASSERT_EQ(info.track_count, 2);
    for (int t = 0; t < 2; t++) {
        SCOPED_TRACE("track " + std::to_string(t));
        // pk gives the times and key flags of the file under test, orig the sizes and sums of the
        // unfragmented one.
        auto pk = ffprobe_packets(c.file, t);
        auto orig = ffprobe_packets(kOriginal, t);
        int64_t den = time_base_den(ffprobe_info(c.file, t));
        ASSERT_GT(den, 0);
        smp4fds *s = smp4fds_open(h, t, &err);
        ASSERT_NE(s, nullptr) << err;
        int rc = 0;
        auto fr = read_all(s, &rc);
        EXPECT_EQ(rc, 0);
        ASSERT_EQ(fr.size(), pk.size());
        ASSERT_EQ(fr.size(), orig.size());
        for (size_t i = 0; i < fr.size(); i++) {
            SCOPED_TRACE("sample " + std::to_string(i));
            EXPECT_EQ(fr[i].start, (pk[i].dts - pk[0].dts) * 10000000 / den);
            EXPECT_EQ(fr[i].data.size(), orig[i].size);
            EXPECT_EQ(vdump::md5_hex(fr[i].data.data(), fr[i].data.size()), orig[i].md5);
        }
        // seek into the middle of the file lands on the fragment holding the target
        std::vector<int64_t> keys;
        // Key frame times in 100 ns units from the first packet, so they compare directly with
        // what a seek reports.
        for (auto &p : pk)
            if (p.key) keys.push_back((p.dts - pk[0].dts) * 10000000 / den);
        if (info.kind[t] == SMP4FD_KIND_VIDEO) {
            ASSERT_GE(keys.size(), 3u);
            for (int mode : {0, 1, 3}) {
                SCOPED_TRACE("mode " + std::to_string(mode));
                // The target is 1 ms past the second key frame. Mode 1 takes the next one,
                // keys[2]; mode 0 takes the one before and mode 3 the nearest, here both keys[1].
                int64_t tg = keys[1] + 10000, reached = -1;
                int r = smp4fds_seek(s, &tg, &reached, mode);
                ASSERT_EQ(r, 0);
                int64_t want = mode == 1 ? keys[2] : keys[1];
                EXPECT_EQ(reached, want);
                int32_t len;
                int64_t st, en;
                std::vector<uint8_t> buf(1 << 16);
                ASSERT_EQ(smp4fds_get_frm(s, buf.data(), int32_t(buf.size()), &len, &st, &en), 0);
                EXPECT_EQ(st, want);
            }
        } else {
            int64_t tg = 10000000, reached = -1; // 1 s
            ASSERT_EQ(smp4fds_seek(s, &tg, &reached, 0), 0);
            int32_t len;
            int64_t st, en;
            std::vector<uint8_t> buf(1 << 16);
            ASSERT_EQ(smp4fds_get_frm(s, buf.data(), int32_t(buf.size()), &len, &st, &en), 0);
            // The prefix includes the underscore, so dash.mp4 takes the other branch.
            if (std::string(c.file).rfind("dash_", 0) == 0) {
                // segment index (no tfra): the first sample starting at or after the target
                EXPECT_GE(st, tg);
            } else {
                // fragment random access: the first sample ending after the target
                EXPECT_GT(en, tg);
                EXPECT_LE(st, tg);
            }
            EXPECT_EQ(reached, st);
            // Less than 30 ms late. This limits only the segment index case, as the other branch
            // already wants st at or before the target.
            EXPECT_LT(st - tg, 300000);
        }
        // a zero target restarts at the first sample in modes 0 and 3; mode
        // 1 gives the key frame after the first
        int64_t zero = 0, reached = -1;
        if (info.kind[t] == SMP4FD_KIND_VIDEO) {
            ASSERT_EQ(smp4fds_seek(s, &zero, &reached, 1), 0);
            EXPECT_EQ(reached, keys[1]);
        }
        for (int mode : {0, 3}) {
            // Reset so that the value left by the previous seek cannot pass for this one.
            reached = -1;
            ASSERT_EQ(smp4fds_seek(s, &zero, &reached, mode), 0);
            EXPECT_EQ(reached, 0);
            // Reads three samples at most. The stream was read to its end earlier, so this also
            // shows that a seek makes it readable again.
            auto again = read_all(s, &rc, 3);
            ASSERT_EQ(again.size(), 3u);
            EXPECT_EQ(again[0].data, fr[0].data);
        }
        smp4fds_close(s);
    }
    smp4fd_delete(h);
}

INSTANTIATE_TEST_SUITE_P(Files, Mp4FragPeer, ::testing::ValuesIn(kFrag), [](const auto &i) {
    // GoogleTest takes only letters, digits and underscores in a parameter name, so dash_sidx.mp4
    // becomes dash_sidx_mp4; the results must stay distinct. The cast keeps a negative char from
    // reaching isalnum.
    std::string n = i.param.file;
    for (char &ch : n)
        if (!isalnum(uint8_t(ch))) ch = '_';
    return n;
});

} // namespace
