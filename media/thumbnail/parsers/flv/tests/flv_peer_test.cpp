// FLV parser against ffprobe: every stream's frames (decode time, size,
// key, MD5), the codec header values, the H.264 configuration, and seeks
// landing on ffprobe's key frames.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>

#include <vornscmn/scmn.h>

#include "flv_util.h"
#include "md5.h"

namespace {

// Checks the parser against text listings made from ffprobe's output, which lie beside the FLV
// fixtures. load_probe reads a listing into packets and header values per stream, and the tests
// then walk or seek the same file through the parser and compare. Streams are paired by kind, not
// by number, since the two sides may order them differently. FIXTURE_DIR names the root of the
// fixtures, with a relative "fixtures" directory when it is unset.
std::string fixture(const std::string &name)
{
    const char *dir = std::getenv("FIXTURE_DIR");
    return std::string(dir ? dir : "fixtures") + "/flv/" + name;
}

// time is in units of 100 ns, the same as the parser's frame times, so the two are compared
// without conversion.
struct Packet {
    int64_t time;
    size_t size;
    int key;
    std::string md5;
};

struct Probe {
    std::map<int, std::vector<Packet>> packets;
    std::map<int, std::vector<std::string>> info; // codec width height rate channels
};

// A line is either "info", a stream number and that stream's header words, or a packet as stream,
// time, size, key flag and MD5. A file that can't be opened gives an empty Probe, which the
// callers' checks on streams then report.
Probe load_probe(const std::string &path)
{
    Probe p;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        if (line.rfind("info", 0) == 0) {
            std::string w;
            int s;
            ls >> w >> s;
            while (ls >> w) p.info[s].push_back(w);
            continue;
        }
        int s;
        Packet k;
        ls >> s >> k.time >> k.size >> k.key >> k.md5;
        p.packets[s].push_back(k);
    }
    return p;
}

// Works out the key flag from the parser's own output bytes, so a damaged frame shows up here as
// well as in the MD5. Audio counts as key throughout; video other than H.264 goes through the
// H.263 check.
int key_of(uint32_t fourcc, int kind, const std::vector<uint8_t> &d)
{
    if (kind == SFLVD_KIND_AUDIO) return 1;
    if (fourcc == 0x34363268u) // h264
        return scmn_is_vkeyfrm(SCMN_MT_H264, d.data(), int(d.size()));
    return scmn_is_vkeyfrm(SCMN_MT_H263, d.data(), int(d.size()));
}

// Base names: the test adds ".flv" for the media and ".flv.pkt" for the listing, so a new entry
// needs both files.
const char *const kFiles[] = {"sor_mp3",       "sor_mp3_idx",    "h264_aac",      "h264_aac_idx",
                              "h264b_aac",     "h264b_aac_idx",  "sor_nelly",     "sor_nelly_idx",
                              "sor_pcm",       "sor_pcm_idx",    "h264_crop",     "h264_444",      "edit_flags0",
                              "edit_offset",   "edit_script2",   "edit_nan",      "edit_idx_early"};

class FlvPeer : public ::testing::TestWithParam<const char *> {};

TEST_P(FlvPeer, FramesAndHeadersEqualFfprobe)
{
    const std::string name = std::string(GetParam()) + ".flv";
    MemTable mt(read_bytes(fixture(name)));
    ASSERT_FALSE(mt.bytes.empty()) << name;
    const Probe probe = load_probe(fixture(name + ".pkt"));
    const int64_t hint = 0;
    sflvd_info info;
    int32_t err = -99;
    sflvd *h = sflvd_create(&mt.table, &hint, &info, &err);
    ASSERT_NE(h, nullptr) << name << " err " << err;
    ASSERT_EQ(info.stream_count, int(probe.info.size())) << name;
    for (int i = 0; i < info.stream_count; ++i) {
        // ffprobe's streams by kind (a file without header flags orders
        // ours by their first tags)
        int pidx = -1;
        // A width of "0" marks an audio stream in the listing. The loop doesn't stop at a match,
        // so with two streams of one kind the last would be taken.
        for (const auto &[k, v] : probe.info)
            if ((v[1] == "0") == (info.kind[i] == SFLVD_KIND_AUDIO)) pidx = k;
        ASSERT_GE(pidx, 0) << name;
        const std::vector<std::string> &pi = probe.info.at(pidx);
        if (info.kind[i] == SFLVD_KIND_VIDEO) {
            sflvd_info_vid v;
            ASSERT_EQ(sflvd_get_info_vid(h, i, &v), 0);
            EXPECT_EQ(v.width, std::atoi(pi[1].c_str())) << name;
            EXPECT_EQ(v.height, std::atoi(pi[2].c_str())) << name;
        } else {
            sflvd_info_aud a;
            ASSERT_EQ(sflvd_get_info_aud(h, i, &a), 0);
            // the rate bits stand for 5512, 11025, 22050 and 44100 Hz, as ffprobe has them
            EXPECT_EQ(a.sample_rate, std::atoi(pi[3].c_str())) << name << " " << pi[0];
            // The channel count is compared for mp3 and aac alone; the other audio codecs have
            // just their rate checked.
            if (pi[0] == "mp3" || pi[0] == "aac") {
                EXPECT_EQ(a.channels, std::atoi(pi[4].c_str())) << name;
            }
        }
        sflvds *s = sflvds_open(h, i, &err);
        ASSERT_NE(s, nullptr) << name << " stream " << i << " err " << err;
        const std::vector<Packet> &want = probe.packets.at(pidx);
        Frame f;
        size_t n = 0;
        int r;
        // Reads until read_frame gives something other than 0; the check after the loop wants 1,
        // the end of the stream, so an error code fails the test.
        while ((r = read_frame(s, &f)) == 0) {
            if (f.data.empty()) continue; // the H.264 end-of-sequence tag: no packet in ffprobe
            // Must stop the test, not just record a failure, as want[n] is read next.
            ASSERT_LT(n, want.size()) << name << " stream " << i;
            const Packet &p = want[n];
            EXPECT_EQ(f.time, p.time) << name << " stream " << i << " frame " << n;
            EXPECT_EQ(f.data.size(), p.size) << name << " stream " << i << " frame " << n;
            EXPECT_EQ(md5_hex(f.data.data(), f.data.size()), p.md5) << name << " stream " << i << " frame " << n;
            EXPECT_EQ(key_of(info.fourcc[i], info.kind[i], f.data), p.key)
                << name << " stream " << i << " frame " << n;
            ++n;
        }
        EXPECT_EQ(r, 1);
        // Catches a stream that ends early, which the comparisons inside the loop can't see.
        EXPECT_EQ(n, want.size()) << name << " stream " << i;
        sflvds_close(s);
    }
    sflvd_delete(h);
}

INSTANTIATE_TEST_SUITE_P(Files, FlvPeer, ::testing::ValuesIn(kFiles));

// The video stream's configuration equals the SPS and PPS of ffmpeg's
// h264_mp4toannexb output.
TEST(FlvPeerAvc, ConfigurationEqualsAnnexB)
{
    for (const char *n : {"h264_aac", "h264_aac_idx", "h264b_aac", "h264_crop", "h264_444"}) {
        const std::string name = std::string(n) + ".flv";
        MemTable mt(read_bytes(fixture(name)));
        const std::vector<uint8_t> want = read_bytes(fixture(name + ".cfg"));
        ASSERT_FALSE(want.empty()) << name;
        const int64_t hint = 0;
        sflvd_info info;
        int32_t err = 0;
        sflvd *h = sflvd_create(&mt.table, &hint, &info, &err);
        ASSERT_NE(h, nullptr) << name;
        // These files hold a video stream at 0 or 1; stream 1 is taken without a look at its kind.
        const int v = info.kind[0] == SFLVD_KIND_VIDEO ? 0 : 1;
        int32_t size = 0;
        // A null buffer asks for the size alone; the second call fills a buffer of that size.
        ASSERT_EQ(sflvd_get_format(h, v, nullptr, &size), 0);
        // A negative size would turn into a huge size_t, so it is held at 0.
        std::vector<uint8_t> cfg(size_t(size > 0 ? size : 0));
        ASSERT_EQ(sflvd_get_format(h, v, cfg.data(), &size), 0);
        EXPECT_EQ(cfg, want) << name;
        sflvd_delete(h);
    }
}

// Seeks land on ffprobe's key frames: mode 0 the last at or before the
// target, 1 the next after it, 3 the nearer; through the index and the
// crawl alike, and the next frame read is the one reported.
class FlvPeerSeek : public ::testing::TestWithParam<const char *> {};

TEST_P(FlvPeerSeek, LandsOnKeyFrames)
{
    const std::string name = std::string(GetParam()) + ".flv";
    // ffprobe refuses PreviousTagSize = size + 15: the packets are the source's
    const std::string probed = name == "edit_pts15.flv" ? "sor_mp3.flv" : name;
    const Probe probe = load_probe(fixture(probed + ".pkt"));
    // Video is the listing's stream whose width isn't "0".
    int pv = -1;
    for (const auto &[k, v] : probe.info)
        if (v[1] != "0") pv = k;
    ASSERT_GE(pv, 0);
    std::vector<int64_t> keys;
    for (const Packet &p : probe.packets.at(pv))
        if (p.key) keys.push_back(p.time);
    ASSERT_GT(keys.size(), 3u);
    for (double ts : {0.37, 1.01, 1.53, 2.27}) {
        const int64_t t = int64_t(ts * 1e7);
        // floor ends at the last key frame at or before t, or at 0 when there is none. Modes 1 and
        // 3 read keys[floor + 1], so the fixtures need a key frame after the largest target, 2.27
        // s.
        size_t floor = 0;
        while (floor + 1 < keys.size() && keys[floor + 1] <= t) ++floor;
        for (uint32_t mode : {0u, 1u, 3u}) {
            int64_t want = keys[floor];
            // With key frames at 0, 1 and 2 s and a target of 1.53 s, floor is 1. Mode 3 compares
            // 0.47 s ahead with 0.53 s behind and takes 2 s; a tie stays with the earlier one.
            if (mode == 1 || (mode == 3 && keys[floor + 1] - t < t - keys[floor])) want = keys[floor + 1];
            // A new parser for each target and mode, so that no result depends on where the seek
            // before it left the stream.
            MemTable mt(read_bytes(fixture(name)));
            const int64_t hint = 0;
            sflvd_info info;
            int32_t err = 0;
            sflvd *h = sflvd_create(&mt.table, &hint, &info, &err);
            ASSERT_NE(h, nullptr);
            const int v = info.kind[0] == SFLVD_KIND_VIDEO ? 0 : 1;
            sflvds *s = sflvds_open(h, v, &err);
            ASSERT_NE(s, nullptr);
            int64_t reached = -1;
            EXPECT_EQ(sflvds_seek(s, &t, &reached, mode), 0) << name << " " << ts << " mode " << mode;
            EXPECT_EQ(reached, want) << name << " " << ts << " mode " << mode;
            Frame f;
            // The reported time alone would not prove that the stream moved, so the next frame is
            // read as well.
            ASSERT_EQ(read_frame(s, &f), 0);
            EXPECT_EQ(f.time, want) << name << " " << ts << " mode " << mode;
            sflvds_close(s);
            sflvd_delete(h);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, FlvPeerSeek,
                         ::testing::Values("sor_mp3", "sor_mp3_idx", "h264_aac", "h264_aac_idx", "h264b_aac",
                                           "h264b_aac_idx", "sor_pcm_idx", "edit_idx_early", "edit_pts15"));

} // namespace
