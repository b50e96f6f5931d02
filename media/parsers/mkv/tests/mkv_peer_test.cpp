// Matroska/WebM files made by ffmpeg and mkvmerge, read frame by frame and
// compared with ffprobe and mkvinfo.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include <vornff/smkvd.h>
#include <vornscmn/scmn.h>

#include "peer_util.h"

namespace {

struct Case {
    const char *file;
    bool bframes;      // video blocks out of presentation order
    bool mkvinfo;      // compare blocks with mkvinfo -v too
    size_t strip = 0;  // header-removal bytes of track 0 (mkvinfo lists stored sizes)
};

const Case kCases[] = {
    {"ff_h264_aac.mkv", true, true},   {"ff_h264_cuesfront.mkv", false, true},
    {"ff_hevc_opus.mkv", true, true},  {"ff_vp8_vorbis.webm", false, true},
    {"ff_vp9_opus.webm", false, true}, {"ff_flac.mkv", false, true},
    {"ff_h264_srt.mkv", false, true},  {"mm_xiph.mkv", true, true},
    {"mm_ebml.mkv", true, true},       {"mm_fixed.mkv", false, true},
    {"mm_nocues.mkv", true, true},     {"mm_blockgroups.mkv", true, true},
    {"mm_hdrremoval.mkv", false, true, 3}, {"mm_srt.mkv", true, true},
    {"ff_h264_gap.mkv", true, true},   {"mm_cues_all.mkv", true, true},
    {"mm_aac_laced.mkv", false, true},
};

class Peer : public ::testing::TestWithParam<Case> {};

// Every frame equals one ffprobe packet, or the packets of one laced block
// back to back; AVC and HEVC bytes in start-code form.
TEST_P(Peer, FramesMatchFfprobe) {
    const Case &c = GetParam();
    std::string path = peer::fixture(c.file);
    peer::Dump d = peer::dump_file(path);
    ASSERT_FALSE(d.tracks.empty()) << d.text;
    for (auto &o : d.other) ADD_FAILURE() << o;
    auto packets = peer::ffprobe_packets(path);
    ASSERT_FALSE(packets.empty());
    for (size_t t = 0; t < d.tracks.size(); t++) {
        SCOPED_TRACE(::testing::Message() << c.file << " track " << t);
        const peer::Track &tr = d.tracks[t];
        std::vector<peer::Packet> ps;
        for (auto &p : packets)
            if (p.stream == int(t)) ps.push_back(p);
        bool nal = tr.mt == 104 || tr.mt == 120;
        bool vorbis = tr.mt == 323;
        // ffmpeg moves Opus packets back by the CodecDelay (in its 1 ms
        // time base); the parser reports the block times
        int64_t delay = 0;
        size_t dp = tr.fields.find("delay=");
        if (dp != std::string::npos) delay = (std::atoll(tr.fields.c_str() + dp + 6) + 500000) / 1000000 * 10000;
        // mkvmerge's MPEG-4 part 2 frames carry no VOP ffmpeg can find
        bool keys = tr.mt != 102;
        size_t k = 0;
        int64_t prev = INT64_MIN;
        int checked = 0;
        for (size_t i = 0; i < d.frames[t].size(); i++) {
            const peer::Frame &f = d.frames[t][i];
            if (tr.kind == "text" && f.size == 0) continue; // end of a search window
            ASSERT_LT(k, ps.size()) << "more frames than packets";
            const peer::Packet &p0 = ps[k];
            std::vector<uint8_t> bytes;
            size_t want = f.size;
            // collect the packets of this frame
            while (k < ps.size()) {
                std::vector<uint8_t> b = nal ? peer::to_annexb(ps[k].data) : ps[k].data;
                bytes.insert(bytes.end(), b.begin(), b.end());
                k++;
                if (bytes.size() >= want || vorbis) break;
            }
            ASSERT_EQ(f.size, bytes.size()) << "frame " << i;
            EXPECT_EQ(f.md5, vdump::md5_hex(bytes.data(), bytes.size())) << "frame " << i;
            if (keys) {
                EXPECT_EQ(f.key, p0.key ? 1 : 0) << "frame " << i;
            }
            // video with a DefaultDuration too: the block times, gaps kept
            if (vorbis && f.time == prev) {
                // later laces of one block carry the block's time
            } else if (p0.pts == INT64_MIN) {
                // ffprobe gave no time (its MPEG-4 parser can take stripped
                // header bytes for a damaged header)
            } else {
                EXPECT_EQ(f.time, p0.pts + delay) << "frame " << i;
            }
            prev = f.time;
            checked++;
        }
        EXPECT_EQ(k, ps.size()) << "packets left over";
        EXPECT_GT(checked, 0);
    }
}

// Block times, summed lace sizes and key flags as mkvinfo -v lists them.
TEST_P(Peer, BlocksMatchMkvinfo) {
    const Case &c = GetParam();
    std::string path = peer::fixture(c.file);
    peer::Dump d = peer::dump_file(path);
    auto blocks = peer::mkvinfo_blocks(path);
    ASSERT_FALSE(blocks.empty());
    for (size_t t = 0; t < d.tracks.size(); t++) {
        SCOPED_TRACE(::testing::Message() << c.file << " track " << t);
        std::vector<peer::InfoBlock> bs;
        for (auto &b : blocks)
            if (b.track == int(t) + 1) bs.push_back(b);
        bool vorbis = d.tracks[t].mt == 323;
        size_t fi = 0;
        for (size_t bi = 0; bi < bs.size(); bi++) {
            const peer::InfoBlock &b = bs[bi];
            size_t total = 0;
            for (size_t s : b.sizes) total += s + (t == 0 ? c.strip : 0);
            while (fi < d.frames[t].size() && d.tracks[t].kind == "text" && d.frames[t][fi].size == 0) fi++;
            ASSERT_LT(fi, d.frames[t].size());
            size_t n = vorbis ? b.sizes.size() : 1;
            size_t got = 0;
            for (size_t j = 0; j < n; j++, fi++) {
                ASSERT_LT(fi, d.frames[t].size());
                const peer::Frame &f = d.frames[t][fi];
                EXPECT_EQ(f.time, b.time) << "block " << bi;
                if (d.tracks[t].kind == "video" && d.tracks[t].mt != 102) {
                    EXPECT_EQ(f.key, b.key ? 1 : 0) << "block " << bi;
                }
                if (vorbis) {
                    EXPECT_EQ(f.size, b.sizes[j]) << "block " << bi;
                }
                got += f.size;
            }
            // AVC/HEVC keep their size: 4-byte lengths become start codes
            EXPECT_EQ(got, total) << "block " << bi;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, Peer, ::testing::ValuesIn(kCases), [](const auto &info) {
    std::string n = info.param.file;
    for (char &ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

// The AVC and HEVC configurations equal the extradata that ffmpeg's
// mp4toannexb filters produce.
TEST(PeerConfig, AnnexBExtradata) {
    struct {
        const char *file, *bsf;
    } cases[] = {{"ff_h264_aac.mkv", "h264_mp4toannexb"},
                 {"ff_hevc_opus.mkv", "hevc_mp4toannexb"},
                 {"mm_xiph.mkv", "h264_mp4toannexb"}};
    for (auto &c : cases) {
        std::string path = peer::fixture(c.file);
        // the filter writes its Annex B parameter sets in front of the
        // first key frame's slices (after any SEI)
        std::string raw = path + ".annexb";
        peer::run("ffmpeg -nostdin -v error -y -i '" + path + "' -map 0:v -c copy -bsf:v " + c.bsf +
                  " -frames:v 1 -f data '" + raw + "'");
        std::vector<uint8_t> first = mfal::read_file(raw);
        std::remove(raw.c_str());
        ASSERT_FALSE(first.empty()) << c.file;
        mfal::PosixFile pf(path);
        int32_t err = 0;
        smkvd_info info;
        smkvd *h = smkvd_create(pf.table(), 0, &info, &err);
        ASSERT_NE(h, nullptr) << err;
        int32_t len = -1;
        ASSERT_EQ(smkvd_get_format(h, 0, nullptr, &len), 0);
        std::vector<uint8_t> cfg(static_cast<size_t>(len));
        ASSERT_EQ(smkvd_get_format(h, 0, cfg.data(), &len), 0);
        ASSERT_GT(len, 0);
        ASSERT_GE(first.size(), cfg.size());
        EXPECT_NE(std::search(first.begin(), first.end(), cfg.begin(), cfg.end()), first.end()) << c.file;
        smkvd_delete(h);
    }
}

} // namespace

namespace {

// Seeks on the video track land where the modes say: the key frame at or
// before the target (0), after it (1), the nearer of the two (3; without
// Cues the one at or before), with key-frame times taken from mkvinfo.
TEST(PeerSeek, ModesLandOnKeyFrames) {
    struct {
        const char *file;
        bool cues;
    } files[] = {{"ff_h264_cuesfront.mkv", true}, {"mm_xiph.mkv", true}, {"ff_vp9_opus.webm", true},
                 {"mm_nocues.mkv", false}, {"mm_cues_key.mkv", true}, {"mm_cues_all.mkv", true}};
    for (auto &fc : files) {
        std::string path = peer::fixture(fc.file);
        std::vector<int64_t> keys;
        for (auto &b : peer::mkvinfo_blocks(path))
            if (b.track == 1 && b.key) keys.push_back(b.time);
        ASSERT_GE(keys.size(), 3u) << fc.file;
        mfal::PosixFile pf(path);
        smkvd_info info;
        int32_t err;
        smkvd *h = smkvd_create(pf.table(), 0, &info, &err);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(info.region_count, fc.cues ? 2 : 1);
        std::vector<int64_t> targets = {3000000,  5000000,  10000000, 12500000, 19000000,
                                        25000000, 35000000, keys[1],  keys[1] + 1};
        for (int64_t tg : targets)
            for (int mode : {0, 1, 3}) {
                SCOPED_TRACE(::testing::Message() << fc.file << " target " << tg << " mode " << mode);
                int64_t before = -1, after = -1;
                for (int64_t k : keys) {
                    if (k <= tg) before = k;
                    if (k > tg && after < 0) after = k;
                }
                int64_t want;
                if (mode == 0 || (mode == 3 && !fc.cues)) want = before < 0 ? 0 : before;
                else if (mode == 1) want = after;
                else want = (after >= 0 && after - tg < tg - before) ? after : before;
                smkvds *s = smkvds_open(h, 0, &err);
                ASSERT_NE(s, nullptr);
                int64_t t = tg, reached = -1;
                int32_t r = smkvds_seek(s, &t, &reached, mode);
                if (want < 0) {
                    EXPECT_EQ(r, 1);
                    smkvds_close(s);
                    continue;
                }
                ASSERT_EQ(r, 0);
                EXPECT_EQ(reached, want);
                std::vector<uint8_t> buf(1 << 16);
                int32_t len;
                int64_t st, en;
                ASSERT_EQ(smkvds_get_frm(s, buf.data(), int32_t(buf.size()), &len, &st, &en), 0);
                EXPECT_EQ(st, want);
                EXPECT_EQ(vdump::key_by_content(scmn_fcc2mt_vid(info.fourcc[0]), buf.data(), size_t(len)), 1);
                smkvds_close(s);
            }
        smkvd_delete(h);
    }
}

} // namespace

namespace {

// The MP3 configuration: format 1, then the block size of the first
// frame (48 kHz, 128 kbit/s: 384 bytes); nothing left unwritten.
TEST(PeerConfig, Mp3Header) {
    mfal::PosixFile pf(peer::fixture("mm_fixed.mkv"));
    int32_t err;
    smkvd_info info;
    smkvd *h = smkvd_create(pf.table(), 0, &info, &err);
    ASSERT_NE(h, nullptr);
    int32_t len = 0;
    ASSERT_EQ(smkvd_get_format(h, 0, nullptr, &len), 0);
    ASSERT_EQ(len, 12);
    std::vector<uint8_t> cfg(12, 0xEE);
    ASSERT_EQ(smkvd_get_format(h, 0, cfg.data(), &len), 0);
    EXPECT_EQ(cfg, (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0x80, 0x01, 0, 0, 0, 0}));
    smkvd_delete(h);
}

} // namespace
