// MP4 parser against ffprobe: samples (decode time, size, key flag, bytes),
// codec configurations and stream fields of ffmpeg-made MP4, MOV and 3GP.
#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

#include <mfal/mfal_testing.h>

#include "dump.h"
#include "mp4_util.h"

namespace {

using namespace mp4t;

struct Case {
    const char *file;
    const char *codecs; // ffprobe codec names, stream order
};

const Case kPlain[] = {
    {"h264_aac.mp4", "h264 aac"},      {"h264_aac_fast.mp4", "h264 aac"}, {"hevc_ac3.mp4", "hevc ac3"},
    {"mpeg4_eac3.mp4", "mpeg4 eac3"}, {"h263_aac.3gp", "h263 aac"},     {"h264_aac.mov", "h264 aac"},
};

class Mp4Peer : public ::testing::TestWithParam<Case> {};

// Every sample of every track equals ffprobe's packet; times are compared
// from the first packet (ffprobe shifts by the edit list).
void compare_samples(const std::string &file, smp4fd *h, const smp4fd_info &info) {
    for (int t = 0; t < info.track_count; t++) {
        SCOPED_TRACE("track " + std::to_string(t));
        auto pk = ffprobe_packets(file, t);
        auto fi = ffprobe_info(file, t);
        int64_t den = time_base_den(fi);
        ASSERT_GT(den, 0);
        ASSERT_FALSE(pk.empty());
        int32_t err = 0;
        smp4fds *s = smp4fds_open(h, t, &err);
        ASSERT_NE(s, nullptr) << err;
        int rc = 0;
        auto fr = read_all(s, &rc);
        smp4fds_close(s);
        EXPECT_EQ(rc, 0);
        ASSERT_EQ(fr.size(), pk.size());
        std::set<uint32_t> sync = sync_samples(h, t);
        for (size_t i = 0; i < fr.size(); i++) {
            SCOPED_TRACE("sample " + std::to_string(i));
            int64_t want = (pk[i].dts - pk[0].dts) * 10000000 / den;
            EXPECT_EQ(fr[i].start, want);
            EXPECT_EQ(fr[i].data.size(), pk[i].size);
            int key = info.kind[t] == SMP4FD_KIND_VIDEO && !sync.empty() ? int(sync.count(uint32_t(i))) : 1;
            EXPECT_EQ(key, pk[i].key);
            EXPECT_EQ(vdump::md5_hex(fr[i].data.data(), fr[i].data.size()), pk[i].md5);
        }
    }
}

TEST_P(Mp4Peer, SamplesAndFieldsMatchFfprobe) {
    const Case &c = GetParam();
    mfal::PosixFile pf(fixture(c.file));
    smp4fd_info info;
    int32_t err = 1;
    smp4fd *h = smp4fd_create(pf.table(), 0, &info, &err);
    ASSERT_NE(h, nullptr) << err;
    EXPECT_EQ(err, 0);
    std::istringstream codecs(c.codecs);
    std::vector<std::string> names;
    for (std::string n; codecs >> n;) names.push_back(n);
    ASSERT_EQ(info.track_count, int(names.size()));
    for (int t = 0; t < info.track_count; t++) {
        auto fi = ffprobe_info(c.file, t);
        EXPECT_EQ(fi["codec_name"], names[size_t(t)]);
        int32_t len = -1;
        ASSERT_EQ(smp4fd_get_format(h, t, nullptr, &len), 0);
        std::vector<uint8_t> cfg(static_cast<size_t>(len));
        ASSERT_EQ(smp4fd_get_format(h, t, cfg.data(), &len), 0);
        if (info.kind[t] == SMP4FD_KIND_VIDEO) {
            smp4fd_info_vid v;
            ASSERT_EQ(smp4fd_get_info_vid(h, t, &v), 0);
            EXPECT_EQ(std::to_string(v.width), fi["width"]);
            EXPECT_EQ(std::to_string(v.height), fi["height"]);
            EXPECT_EQ(v.frame_count, int(ffprobe_packets(c.file, t).size()));
            auto annexb = file_bytes(fixture(c.file) + ".annexb");
            if (!annexb.empty()) {
                // parameter sets as the bitstream filter puts them before the first picture
                ASSERT_GT(cfg.size(), 8u);
                EXPECT_NE(std::search(annexb.begin(), annexb.end(), cfg.begin(), cfg.end()), annexb.end());
            }
        } else {
            ASSERT_EQ(info.kind[t], SMP4FD_KIND_AUDIO);
            smp4fd_info_aud a;
            ASSERT_EQ(smp4fd_get_info_aud(h, t, &a), 0);
            EXPECT_EQ(std::to_string(a.sample_rate), fi["sample_rate"]);
            EXPECT_EQ(std::to_string(a.channels), fi["channels"]);
            if (names[size_t(t)] == "aac") {
                EXPECT_EQ(a.aac_object_type, 2);
                EXPECT_EQ(std::to_string(cfg.size()), fi["extradata_size"]);
            }
        }
    }
    compare_samples(c.file, h, info);
    smp4fd_delete(h);
}

INSTANTIATE_TEST_SUITE_P(Files, Mp4Peer, ::testing::ValuesIn(kPlain), [](const auto &i) {
    std::string n = i.param.file;
    for (char &ch : n)
        if (!isalnum(uint8_t(ch))) ch = '_';
    return n;
});

// Seeks land on the sync sample the modes name, checked against ffprobe's key flags.
TEST(Mp4PeerSeek, ModesLandOnSyncSamples) {
    const std::string file = "h264_aac.mp4";
    mfal::PosixFile pf(fixture(file));
    smp4fd_info info;
    int32_t err;
    smp4fd *h = smp4fd_create(pf.table(), 0, &info, &err);
    ASSERT_NE(h, nullptr);
    auto pk = ffprobe_packets(file, 0);
    int64_t den = time_base_den(ffprobe_info(file, 0));
    std::vector<int64_t> keys;
    for (auto &p : pk)
        if (p.key) keys.push_back((p.dts - pk[0].dts) * 10000000 / den);
    ASSERT_GE(keys.size(), 4u);
    smp4fds *s = smp4fds_open(h, 0, &err);
    ASSERT_NE(s, nullptr);
    struct {
        int64_t target;
        int mode;
        int64_t want;
    } cases[] = {
        {keys[1] + 10000, 0, keys[1]},
        {keys[1] - 10000, 0, keys[0]},
        {keys[1] - 10000, 1, keys[1]},
        // the sync sample after the one at or before the time
        {keys[1], 1, keys[2]},
        {keys[1] + (keys[2] - keys[1]) / 2 - 10000, 3, keys[1]},
        {keys[1] + (keys[2] - keys[1]) / 2 + 10000, 3, keys[2]},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.target) + " mode " + std::to_string(c.mode));
        int64_t tg = c.target, reached = -1;
        ASSERT_EQ(smp4fds_seek(s, &tg, &reached, c.mode), 0);
        EXPECT_EQ(reached, c.want);
        int32_t len;
        int64_t st, en;
        std::vector<uint8_t> buf(1 << 16);
        ASSERT_EQ(smp4fds_get_frm(s, buf.data(), int32_t(buf.size()), &len, &st, &en), 0);
        EXPECT_EQ(st, c.want);
        // the sample is the key packet ffprobe has at that time
        bool found = false;
        for (auto &p : pk)
            if ((p.dts - pk[0].dts) * 10000000 / den == st) {
                found = true;
                EXPECT_EQ(p.key, 1);
                EXPECT_EQ(vdump::md5_hex(buf.data(), size_t(len)), p.md5);
            }
        EXPECT_TRUE(found);
    }
    // NULL target: next and previous key frames from the current position
    int64_t reached = -1;
    // (the sample at keys[2] was read: the current sample is the one after it)
    ASSERT_EQ(smp4fds_seek(s, nullptr, &reached, 1), 0);
    EXPECT_EQ(reached, keys[3]);
    ASSERT_EQ(smp4fds_seek(s, nullptr, &reached, 2), 0);
    EXPECT_EQ(reached, keys[2]);
    int64_t zero = 0;
    ASSERT_EQ(smp4fds_seek(s, &zero, &reached, 0), 0);
    EXPECT_EQ(reached, 0);
    int64_t beyond = info.duration + 1;
    EXPECT_EQ(smp4fds_seek(s, &beyond, &reached, 1), -1);
    // past the end: the last sync sample
    EXPECT_EQ(smp4fds_seek(s, &beyond, &reached, 0), 0);
    EXPECT_EQ(reached, keys.back());
    smp4fds_close(s);
    smp4fd_delete(h);
}

// Without a sync sample table the seek finds the key frame by content
// (scmn_is_vkeyfrm) up to 255 samples back.
TEST(Mp4PeerSeek, NoSyncTableFindsKeyFramesByContent) {
    const std::string file = "h264_aac.mp4";
    auto bytes = file_bytes(fixture(file));
    ASSERT_FALSE(bytes.empty());
    // hide the sync sample table
    bool hidden = false;
    for (size_t i = 4; i + 4 <= bytes.size(); i++)
        if (!std::memcmp(&bytes[i], "stss", 4)) {
            std::memcpy(&bytes[i], "free", 4);
            hidden = true;
        }
    ASSERT_TRUE(hidden);
    mfal::MemFile mem(bytes);
    smp4fd_info info;
    int32_t err;
    smp4fd *h = smp4fd_create(mem.table(), 0, &info, &err);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(info.keyfrm_detectable, 1);
    smp4fd_info_vid v;
    ASSERT_EQ(smp4fd_get_info_vid(h, 0, &v), 0);
    EXPECT_EQ(v.has_sync_table, 0);
    auto pk = ffprobe_packets(file, 0);
    int64_t den = time_base_den(ffprobe_info(file, 0));
    std::vector<int64_t> keys;
    for (auto &p : pk)
        if (p.key) keys.push_back((p.dts - pk[0].dts) * 10000000 / den);
    ASSERT_GE(keys.size(), 3u);
    smp4fds *s = smp4fds_open(h, 0, &err);
    ASSERT_NE(s, nullptr);
    for (size_t k = 1; k < 3; k++) {
        int64_t tg = keys[k] + 10000 * 100, reached = -1;
        ASSERT_EQ(smp4fds_seek(s, &tg, &reached, 0), 0);
        EXPECT_EQ(reached, keys[k]);
    }
    smp4fds_close(s);
    smp4fd_delete(h);
}

} // namespace
