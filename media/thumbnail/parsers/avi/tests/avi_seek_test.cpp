// AVI stream seeks against ffprobe's key frames, and file-level rules.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <mediathumb/savid.h>
#include <mfal/mfal_testing.h>

namespace {

// FIXTURE_DIR wins when it is set. Otherwise the path is relative, so the tests then depend on the
// directory they are started from.
std::string fixture(const std::string &name)
{
    const char *d = std::getenv("FIXTURE_DIR");
    return std::string(d ? d : "build/dev/fixtures") + "/avi/" + name;
}

// Start times (100 ns) of the video key frames ffprobe lists.
std::vector<int64_t> ffprobe_keys(const std::string &path)
{
    // With p=0 ffprobe prints bare values such as "0.480000,K__", one packet per line, which is
    // the shape the sscanf below expects. The quotes keep a path with spaces in one argument.
    std::string cmd = "ffprobe -v error -select_streams v:0 -show_entries packet=dts_time,flags -of csv=p=0 '" +
                      path + "'";
    std::vector<int64_t> keys;
    FILE *p = popen(cmd.c_str(), "r");
    // An empty list is the only sign of failure. The seek tests turn it into a failed assertion by
    // demanding at least three keys.
    if (!p) return keys;
    char line[256];
    while (std::fgets(line, sizeof line, p)) {
        double t = 0;
        char flags[64] = {};
        // Both fields must parse, so a packet without a numeric time is dropped. "0.480000,K__"
        // gives t = 0.48 and the K flag, stored as 4800000; adding 0.5 rounds to the nearest unit
        // instead of truncating.
        if (std::sscanf(line, "%lf,%63s", &t, flags) == 2 && std::string(flags).find('K') != std::string::npos)
            keys.push_back(int64_t(t * 1e7 + 0.5));
    }
    pclose(p);
    return keys;
}

// One fixture opened with one index mode; the test body crosses each case with all four seek
// modes.
struct SeekCase {
    const char *file;
    int32_t index_mode;
};

class Seek : public ::testing::TestWithParam<SeekCase> {};

// Needs a non-empty list in ascending order. A time before the first key gives the first key,
// since r starts there. With keys 0, 4800000 and 9600000, t = 7800000 gives 4800000.
int64_t at_or_before(const std::vector<int64_t> &k, int64_t t)
{
    int64_t r = k.front();
    for (int64_t x : k)
        if (x <= t) r = x;
    return r;
}

// The list must be ascending, because the first match is returned. -1 means that no key lies at or
// after t, and the seek test reads it as "no target".
int64_t at_or_after(const std::vector<int64_t> &k, int64_t t)
{
    for (int64_t x : k)
        if (x >= t) return x;
    return -1;
}

// 10000 units of 100 ns are 1 ms, enough to absorb the rounding in ffprobe's decimal seconds.
bool near(int64_t a, int64_t b) { return std::llabs(a - b) <= 10000; }

// Every mode lands on one of ffprobe's key frames, chosen as the mode says,
// and the next frame read starts there.
TEST_P(Seek, ModesLandOnFfprobeKeys)
{
    const SeekCase &c = GetParam();
    std::string path = fixture(c.file);
    std::vector<int64_t> keys = ffprobe_keys(path);
    // The targets below index keys[1] and keys[2], so fewer than three keys would read past the
    // list.
    ASSERT_GE(keys.size(), 3u) << path;
    mfal::PosixFile pf(path);
    int32_t mode = c.index_mode, err = 0;
    savid_info info;
    savid *h = savid_create(pf.table(), &mode, &info, &err);
    ASSERT_NE(h, nullptr) << err;
    std::vector<uint8_t> buf(1 << 20);
    // targets: on a key, between keys, near the end
    // targets: on a key, between keys, halfway (mode 3 ties to the later
    // key), near the end
    std::vector<int64_t> targets = {keys[1], keys[1] + 3000000, keys[2] - 100000, (keys[1] + keys[2]) / 2,
                                    keys.back() + 100000};
    // Modes 0 and 2 expect the key at or before the target, 1 the key after it and 3 the nearest
    // one. Each pair of mode and target gets a newly opened stream, so no position carries over
    // from the seek before.
    for (int sm = 0; sm < 4; sm++) {
        for (int64_t T : targets) {
            SCOPED_TRACE(::testing::Message() << c.file << " index mode " << c.index_mode << " seek mode " << sm
                                              << " target " << T);
            // A stream can be open only once at a time, so every early continue below has to close
            // s first or the next round would get null here.
            savids *s = savids_open(h, 0, &err);
            ASSERT_NE(s, nullptr) << err;
            int64_t out = -1;
            if (sm == 2) {
                // the backward search starts from where the stream is: read past T
                int32_t len = 0;
                int64_t st = 0, en = 0;
                // Stops at the first frame that starts after T, or at the end of the stream when
                // no frame does, as can happen for the target near the end.
                while (savids_get_frm(s, buf.data(), int32_t(buf.size()), &len, &st, &en) == 0 && st <= T) {
                }
            }
            int32_t r = savids_seek(s, &T, &out, sm);
            // Two values stand for an expected refusal: -1 when no key fits the mode and -2 when
            // the reader does not offer the mode. In both cases any non-zero result passes.
            int64_t want = -1;
            int64_t before = at_or_before(keys, T), after = at_or_after(keys, T);
            bool crawl = c.index_mode == SAVID_MODE_NONE;
            if (crawl && sm == 0) {
                EXPECT_EQ(r, -2) << "nothing read yet: the crawl cannot go there";
                savids_close(s);
                continue;
            }
            // The file name is how the test knows which reader to expect, so a new fixture of this
            // kind needs "odml" in its name.
            bool odml = std::string(c.file).find("odml") != std::string::npos;
            if (sm == 2 && (crawl || odml)) { // no backward key search
                EXPECT_EQ(r, -3);
                savids_close(s);
                continue;
            }
            if (sm == 0 || sm == 2) want = before;
            // mode 1: the key frame after the one at or before T, in every
            // reader (none after the last)
            if (sm == 1) want = at_or_after(keys, T + 1);
            if (sm == 3) {
                // ties go to the earlier key frame
                want = before;
                // With keys 4800000 and 9600000, T = 7800000 is 3000000 past the first and 1800000
                // short of the second, so the second wins. At 7200000 both distances are 2400000,
                // the comparison fails and the first stays.
                if (after >= 0 && T - before > after - T) want = after;
                if (crawl) want = -2;
            }
            if (want == -1) {
                EXPECT_NE(r, 0);
                savids_close(s);
                continue;
            }
            if (want == -2) {
                EXPECT_NE(r, 0);
                savids_close(s);
                continue;
            }
            ASSERT_EQ(r, 0);
            EXPECT_TRUE(near(out, want)) << out << " want " << want;
            int32_t len = 0;
            int64_t st = -1, en = -1;
            // Reading a frame proves that the stream really moved; the reported time alone would
            // not show it.
            ASSERT_EQ(savids_get_frm(s, buf.data(), int32_t(buf.size()), &len, &st, &en), 0);
            EXPECT_TRUE(near(st, want)) << st;
            savids_close(s);
        }
    }
    savid_delete(h);
}

// Modes 0 and 2 share the same expectations, so files listed with both also check that the two
// readers agree. mpeg4_only.avi is the one case that runs with mode 1.
INSTANTIATE_TEST_SUITE_P(Avi, Seek,
                         ::testing::Values(SeekCase{"mpeg4_mp3.avi", 0}, SeekCase{"mpeg4_mp3.avi", 2},
                                           SeekCase{"h264_aac.avi", 0}, SeekCase{"h264_aac.avi", 2},
                                           SeekCase{"rw_junk.avi", 2}, SeekCase{"rw_absidx.avi", 0},
                                           SeekCase{"rw_absidx.avi", 2}, SeekCase{"mpeg4_only.avi", 1},
                                           SeekCase{"rw_odml.avi", 0}, SeekCase{"rw_odml.avi", 2},
                                           SeekCase{"rw_odml_h264.avi", 0}, SeekCase{"rw_odml_h264.avi", 2},
                                           SeekCase{"odml_ff.avi", 0}, SeekCase{"odml_ff.avi", 2}));

// The crawl goes back only to where it has been: after reading the stream
// to its end a seek back lands on the latest key frame at or before.
TEST(AviCrawl, SeekBackAfterReading)
{
    std::string path = fixture("rw_noidx1.avi");
    std::vector<int64_t> keys = ffprobe_keys(path);
    ASSERT_GE(keys.size(), 3u);
    mfal::PosixFile pf(path);
    int32_t mode = SAVID_MODE_FULL, err = 0;
    savid_info info;
    savid *h = savid_create(pf.table(), &mode, &info, &err);
    ASSERT_NE(h, nullptr);
    // Full mode was asked for, yet the value expected here is the one RecordsTagsRegions expects
    // for mode 1, not the 3 of the indexed readers.
    EXPECT_EQ(info.seek_cap, 1);
    savids *s = savids_open(h, 0, &err);
    ASSERT_NE(s, nullptr);
    std::vector<uint8_t> buf(1 << 20);
    int32_t len = 0;
    int64_t st, en;
    while (savids_get_frm(s, buf.data(), int32_t(buf.size()), &len, &st, &en) == 0) {
    }
    // 2000000 units put the target 0.2 s after the second key, so a seek that merely returned to
    // the start would fail.
    int64_t T = keys[1] + 2000000, out = 0;
    ASSERT_EQ(savids_seek(s, &T, &out, 0), 0);
    EXPECT_TRUE(near(out, at_or_before(keys, T))) << out;
    // past the end: the last key frame
    int64_t far = en + 100000000;
    ASSERT_EQ(savids_seek(s, &far, &out, 0), 0);
    EXPECT_TRUE(near(out, keys.back())) << out;
    savid_delete(h);
}

// Main header against streams, tags, regions.
TEST(AviFile, RecordsTagsRegions)
{
    std::string path = fixture("mpeg4_mp3.avi");
    mfal::PosixFile pf(path);
    // The same file goes through all three index modes. Only mode 1 differs in what it reports: a
    // lower seek_cap, one region instead of two and a shorter stream dump.
    for (int32_t m = 0; m < 3; m++) {
        int32_t mode = m, err = 0;
        savid_info info;
        savid *h = savid_create(pf.table(), &mode, &info, &err);
        ASSERT_NE(h, nullptr) << err;
        EXPECT_EQ(info.stream_count, 2);
        EXPECT_EQ(info.video_count, 1);
        EXPECT_EQ(info.audio_count, 1);
        // 3 s, give or take 0.1 s.
        EXPECT_NEAR(double(info.duration), 3e7, 1e6);
        EXPECT_EQ(info.seek_cap, m == 1 ? 1 : 3);
        ASSERT_EQ(info.range_count, m == 1 ? 1 : 2);
        EXPECT_EQ(info.ranges[0].kind, 0);
        if (m != 1) {
            EXPECT_EQ(info.ranges[1].kind, 2);
        }
        ASSERT_NE(info.tags, nullptr);
        // Only the leading bytes are compared, so the check does not depend on what follows the
        // text or on a terminator.
        EXPECT_EQ(std::string(reinterpret_cast<char *>(info.tags->title.text.data), 5), "Title");
        EXPECT_EQ(std::string(reinterpret_cast<char *>(info.tags->artist.text.data), 6), "Artist");
        savid_info_vid v;
        ASSERT_EQ(savid_get_info_vid(h, 0, &v), 0);
        EXPECT_EQ(v.width, 96);
        EXPECT_EQ(v.height, 64);
        EXPECT_EQ(v.fps, 25);
        EXPECT_EQ(v.mt, 102);
        savid_info_aud a;
        ASSERT_EQ(savid_get_info_aud(h, 1, &a), 0);
        EXPECT_EQ(a.sample_rate, 44100);
        EXPECT_EQ(a.mt, 305);
        // Stream 0 is the video stream, and asking for it as audio must be refused.
        EXPECT_EQ(savid_get_info_aud(h, 0, &a), -7);
        std::vector<uint8_t> d(2000);
        EXPECT_EQ(savid_dump(h, d.data(), 1, int32_t(d.size())), 0);
        // -8 is the answer to a buffer that is too small, here and in the dump, frame and table
        // calls below.
        EXPECT_EQ(savid_dump(h, d.data(), 1, 700), -8);
        // a stream opens once at a time
        savids *s = savids_open(h, 0, &err);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(savids_open(h, 0, &err), nullptr);
        EXPECT_EQ(err, -2);
        int32_t dsize = 0;
        // A null buffer with size 0 only asks for the size, which the two calls below then use.
        ASSERT_EQ(savids_dump(s, nullptr, &dsize, 0), 0);
        // the idx1 readers add their own 20 bytes and an empty table (its
        // block count); the crawl keeps no dump
        EXPECT_EQ(dsize, 252 + 40 + (m == 1 ? 0 : 24));
        std::vector<uint8_t> dbuf(static_cast<size_t>(dsize));
        EXPECT_EQ(savids_dump(s, dbuf.data(), &dsize, dsize - 1), -8);
        EXPECT_EQ(savids_dump(s, dbuf.data(), &dsize, dsize), 0);
        // peeking twice reports the same frame
        int32_t l1 = 0, l2 = 0;
        EXPECT_EQ(savids_get_frm(s, nullptr, 0, &l1, nullptr, nullptr), 0);
        EXPECT_EQ(savids_get_frm(s, nullptr, 0, &l2, nullptr, nullptr), 0);
        EXPECT_EQ(l1, l2);
        std::vector<uint8_t> small(4);
        int64_t st = 0, en = 0;
        // A refused read still reports the full length and the start time. A start of 0 also shows
        // that the two peeks did not advance the stream.
        EXPECT_EQ(savids_get_frm(s, small.data(), 4, &l2, &st, &en), -8);
        EXPECT_EQ(l2, l1);
        EXPECT_EQ(st, 0);
        savid_delete(h); // closes the open stream
    }
}

// An audio stream seeks to its table element at most about a second before
// the target; the frame read there starts at the time reported.
TEST(AviAudio, SeekWithinASecond)
{
    for (const char *name : {"mpeg4_mp3.avi", "msmpeg4_pcm.avi", "rw_odml.avi"}) {
        // Mode 1 is left out because it refuses this kind of seek before anything has been read.
        for (int32_t im : {0, 2}) {
            SCOPED_TRACE(::testing::Message() << name << " index mode " << im);
            mfal::PosixFile pf(fixture(name));
            int32_t mode = im, err = 0;
            savid_info info;
            savid *h = savid_create(pf.table(), &mode, &info, &err);
            ASSERT_NE(h, nullptr);
            savids *s = savids_open(h, 1, &err);
            ASSERT_NE(s, nullptr);
            std::vector<uint8_t> buf(1 << 16);
            // 1.5 s, 2.5 s, then 0.5 s on one open stream, so the last seek has to go backwards.
            for (int64_t T : {int64_t(15000000), int64_t(25000000), int64_t(5000000)}) {
                int64_t out = -1;
                ASSERT_EQ(savids_seek(s, &T, &out, 0), 0) << T;
                EXPECT_LE(out, T);
                // 11000000 units are 1.1 s, a little more than the second the table spacing should
                // allow.
                EXPECT_LT(T - out, 11000000);
                int32_t len = 0;
                int64_t st = -1, en = -1;
                ASSERT_EQ(savids_get_frm(s, buf.data(), int32_t(buf.size()), &len, &st, &en), 0);
                // Equality is exact here because both times come from the parser, not from
                // ffprobe's rounded output.
                EXPECT_EQ(st, out);
                EXPECT_GT(len, 0);
            }
            savid_delete(h);
        }
    }
}

// Key-frame tables of the full readers list ffprobe's key frames.
TEST(AviFile, KeyFrameTable)
{
    for (const char *name : {"mpeg4_mp3.avi", "rw_odml.avi"}) {
        SCOPED_TRACE(name);
        std::string path = fixture(name);
        std::vector<int64_t> keys = ffprobe_keys(path);
        mfal::PosixFile pf(path);
        int32_t mode = SAVID_MODE_FULL, err = 0;
        savid_info info;
        savid *h = savid_create(pf.table(), &mode, &info, &err);
        ASSERT_NE(h, nullptr);
        int32_t len = 0, count = 0;
        ASSERT_EQ(savid_get_idx_table(h, 0, nullptr, 0, &len, &count), 0);
        ASSERT_EQ(size_t(count), keys.size());
        std::vector<uint8_t> t(static_cast<size_t>(len));
        EXPECT_EQ(savid_get_idx_table(h, 0, t.data(), len - 1, &len, &count), -8);
        // len is passed again after the refused call, so that call must leave the needed size in
        // it.
        ASSERT_EQ(savid_get_idx_table(h, 0, t.data(), len, &len, &count), 0);
        for (int32_t i = 0; i < count; i++) {
            int64_t tm;
            // Entries are 16 bytes with the time in the second half, so entry 2 has its time at
            // offset 40. memcpy avoids an unaligned read from the byte buffer.
            std::memcpy(&tm, t.data() + 16 * i + 8, 8);
            EXPECT_TRUE(near(tm, keys[size_t(i)])) << i << ": " << tm;
        }
        int64_t avg = 0;
        ASSERT_EQ(savid_get_keyfrm_avg_interval(h, 0, &avg), 0);
        EXPECT_GT(avg, 0);
        EXPECT_EQ(savid_get_idx_table(h, 1, nullptr, 0, &len, &count), -3); // audio
        savid_delete(h);
    }
}

TEST(AviFile, KnownFourcc)
{
    // Packs the first character into the lowest byte, as a little-endian read of the file would:
    // "00dc" becomes 0x63643030. The cast to uint8_t keeps a negative char from spreading sign
    // bits.
    auto f = [](const char *s) { return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 |
                                        uint32_t(uint8_t(s[2])) << 16 | uint32_t(uint8_t(s[3])) << 24; };
    // Stream numbers are expected to start with 0: "09wb" and "ix01" are known, "10dc" and "ix10"
    // are not. "a0dc" has no decimal number, and "00xx" has a number but no known suffix.
    struct {
        const char *id;
        int32_t known;
    } cases[] = {{"00dc", 1}, {"09wb", 1}, {"00pc", 1}, {"ix01", 1}, {"10dc", 0},
                 {"00xx", 0}, {"ix10", 0}, {"JUNK", 0}, {"01dd", 1}, {"a0dc", 0}};
    for (auto &c : cases) EXPECT_EQ(savi_is_known_fourcc(f(c.id)), c.known) << c.id;
}

} // namespace
