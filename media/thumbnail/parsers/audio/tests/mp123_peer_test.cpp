// MPEG audio parser against ffprobe: stream fields, duration by the
// parser's rules, tags and covers, every frame and seeks onto frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <mediathumb/smp123fd.h>
#include <mfal/mfal_testing.h>

namespace {

std::string dir()
{
    const char *d = std::getenv("FIXTURE_DIR");
    return std::string(d ? d : ".") + "/mp123/";
}

std::map<std::string, std::string> expect(const std::string &name, const char *peer = ".expect")
{
    std::map<std::string, std::string> m;
    std::ifstream in(dir() + name + peer);
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq != std::string::npos) m[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return m;
}

std::vector<int64_t> numbers(const std::string &s)
{
    std::vector<int64_t> v;
    std::stringstream ss(s);
    std::string x;
    while (std::getline(ss, x, ','))
        if (!x.empty()) v.push_back(std::stoll(x));
    return v;
}

// UTF-8 of a tag text.
std::string utf8(const scmn_text_slot &s)
{
    const scmn_text &t = s.text;
    std::string r;
    if (!t.data) return r;
    if (t.encoding == SCMN_TEXT_UTF16LE || t.encoding == SCMN_TEXT_UTF16BE) {
        for (int i = 0; i + 1 < t.length; i += 2) {
            const unsigned c = t.encoding == SCMN_TEXT_UTF16LE ? t.data[i] | t.data[i + 1] << 8
                                                              : t.data[i] << 8 | t.data[i + 1];
            if (c < 0x80) r += char(c);
            else if (c < 0x800) r += char(0xC0 | c >> 6), r += char(0x80 | (c & 63));
            else r += char(0xE0 | c >> 12), r += char(0x80 | ((c >> 6) & 63)), r += char(0x80 | (c & 63));
        }
    } else if (t.encoding == SCMN_TEXT_8BIT) {
        for (int i = 0; i < t.length; ++i) {
            const unsigned c = t.data[i];
            if (c < 0x80) r += char(c);
            else r += char(0xC0 | c >> 6), r += char(0x80 | (c & 63));
        }
    } else {
        r.assign(reinterpret_cast<const char *>(t.data), size_t(t.length));
    }
    return r;
}

enum Rule { kCount, kBytes, kBytesV1 };

struct Case {
    const char *file;
    Rule rule;
    int vbr;
    int covers; // covers we keep
    bool year;  // the date is a TYER/TYE year
};

const Case kCases[] = {
    {"cbr.mp3", kCount, 0, 0, false},      {"vbr.mp3", kCount, 1, 0, false},
    {"raw.mp3", kBytes, 0, 0, false},      {"mono.mp3", kCount, 0, 0, false},
    {"mpeg2.mp3", kBytes, 0, 0, false},    {"mpeg25.mp3", kBytes, 0, 0, false},
    {"vbr2mono.mp3", kCount, 1, 0, false}, {"layer2.mp2", kBytes, 0, 0, false},
    {"tags23.mp3", kCount, 0, 1, true},    {"tags24.mp3", kCount, 1, 1, false},
    {"id3v22.mp3", kBytes, 0, 1, true},    {"genre200.mp3", kBytes, 0, 0, false},
    {"covers17.mp3", kBytes, 0, 16, false}, {"vbri.mp3", kCount, 1, 0, false},
    {"v1only.mp3", kBytesV1, 0, 0, true},
};

class Mp123Peer : public ::testing::TestWithParam<Case> {};

TEST_P(Mp123Peer, MatchesFfprobe)
{
    const Case &c = GetParam();
    const std::string name = std::string(c.file).substr(0, std::string(c.file).find('.'));
    auto e = expect(name);
    ASSERT_FALSE(e.empty()) << name;
    mfal::PosixFile pf(dir() + c.file);
    smp123fd_info info;
    int32_t err = 1;
    const int64_t hint = 0;
    smp123fd *h = smp123fd_create(pf.table(), &hint, &info, &err);
    ASSERT_NE(h, nullptr) << err;
    EXPECT_EQ(err, 0);
    EXPECT_EQ(info.layer, std::stoi(e["layer"]));
    EXPECT_EQ(info.sample_rate, std::stoi(e["sample_rate"]));
    EXPECT_EQ(info.channels, std::stoi(e["channels"]));
    EXPECT_EQ(info.vbr, c.vbr);
    EXPECT_EQ(info.format_tag, 85);

    // ffprobe counts every frame; the parser's count rule drops one, and
    // it leaves an ID3v1 tag out of the audio bytes
    const int64_t fd = int64_t(info.samples_per_frame) * 10000000 / info.sample_rate;
    const int64_t peer = std::stoll(e["duration_us"]) * 10;
    const int64_t want = c.rule == kCount     ? peer - fd
                         : c.rule == kBytesV1 ? peer - int64_t(128) * 10000000 / info.bytes_per_second
                                              : peer;
    // frame durations are whole 100 ns units: one unit per frame apart
    EXPECT_NEAR(double(info.duration), double(want), 10.0 + double(numbers(e["sizes"]).size()))
        << "peer " << peer;

    // tags
    const scmn_tags *t = info.tags;
    const bool tagged = e.count("tag.title") > 0;
    ASSERT_EQ(t != nullptr, tagged || c.covers > 0);
    if (t) {
        for (auto [key, slot] : {std::pair{"tag.title", &t->title}, std::pair{"tag.artist", &t->artist},
                                 std::pair{"tag.album", &t->album}, std::pair{"tag.genre", &t->genre}})
            if (e.count(key)) {
                EXPECT_EQ(utf8(*slot), e[key]) << key;
            }
        if (e.count("tag.track")) {
            const std::string tr = e["tag.track"];
            EXPECT_EQ(t->track_number, std::atoi(tr.c_str()));
            const auto sl = tr.find('/');
            EXPECT_EQ(t->track_total, sl == std::string::npos ? 0 : std::atoi(tr.c_str() + sl + 1));
        }
        if (e.count("tag.disc")) {
            EXPECT_EQ(t->disc_number, std::atoi(e["tag.disc"].c_str()));
        }
        if (c.year) {
            EXPECT_EQ(t->year, std::atoi(e["tag.date"].c_str()));
        }
        const auto sizes = numbers(e["covers"]);
        ASSERT_EQ(t->cover_count, c.covers);
        for (int i = 0; i < t->cover_count; ++i) {
            EXPECT_EQ(t->covers[i].data_size, sizes[size_t(i)]);
            EXPECT_TRUE(t->covers[i].mt == SCMN_COVER_JPEG || t->covers[i].mt == SCMN_COVER_PNG);
        }
    }

    // every frame, with ffprobe's sizes and positions
    const auto psize = numbers(e["sizes"]), ppos = numbers(e["pos"]);
    std::vector<uint8_t> buf(4096);
    int32_t len = 0;
    int64_t st = 0, en = 0, last_end = 0;
    size_t n = 0;
    for (;;) {
        const int64_t at = smp123fd_position(h);
        int r = smp123fd_get_frm(h, nullptr, 0, &len, &st, &en);
        if (r == 1) break;
        ASSERT_EQ(r, 0);
        ASSERT_LT(n, psize.size());
        EXPECT_EQ(len, psize[n]) << "frame " << n;
        r = smp123fd_get_frm(h, buf.data(), int32_t(buf.size()), &len, &st, &en);
        ASSERT_EQ(r, 0);
        EXPECT_EQ(st, last_end);
        EXPECT_EQ(en - st, fd);
        (void)at;
        EXPECT_EQ(smp123fd_position(h) - len, ppos[n]) << "frame " << n;
        last_end = en;
        ++n;
    }
    EXPECT_EQ(n, psize.size());

    // seeks land on a frame that ffprobe lists, at or before the time
    for (int64_t time : {int64_t(0), info.duration / 3, info.duration / 2, info.duration * 9 / 10}) {
        int64_t found = -1;
        ASSERT_EQ(smp123fd_seek(h, &time, &found), 0);
        EXPECT_LE(found, time);
        ASSERT_EQ(smp123fd_get_frm(h, nullptr, 0, &len, &st, &en), 0);
        EXPECT_EQ(st, found);
        const int64_t p = smp123fd_position(h);
        EXPECT_TRUE(std::find(ppos.begin(), ppos.end(), p) != ppos.end()) << "time " << time << " pos " << p;
    }
    smp123fd_delete(h);
}

// The tags and covers against a second peer, mutagen: genre numbers
// resolved to names, track and total, covers in file order with their
// sizes and image types.
// Tags and covers against a second peer's reading (NAME.EXT key=value
// lines); keys the peer does not give are skipped when absent_ok (eyeD3
// maps no ID3v2.2 year and no genre number beyond its list).
void tags_match(const Case &c, const char *ext, bool absent_ok)
{
    const std::string name = std::string(c.file).substr(0, std::string(c.file).find('.'));
    auto m = expect(name, ext);
    mfal::PosixFile pf(dir() + c.file);
    smp123fd_info info;
    int32_t err = 1;
    const int64_t hint = 0;
    smp123fd *h = smp123fd_create(pf.table(), &hint, &info, &err);
    ASSERT_NE(h, nullptr) << err;
    const scmn_tags *t = info.tags;
    ASSERT_EQ(t != nullptr, !m.empty()) << name;
    if (t) {
        for (auto [key, slot] : {std::pair{"tag.title", &t->title}, std::pair{"tag.artist", &t->artist},
                                 std::pair{"tag.album", &t->album}, std::pair{"tag.genre", &t->genre}}) {
            // a genre number beyond the list: mutagen says "Unknown",
            // ffprobe and the parser keep the text
            if (absent_ok && !m.count(key)) continue;
            if (std::string(key) == "tag.genre" && m[key] == "Unknown") continue;
            EXPECT_EQ(utf8(*slot), m[key]) << name << " " << key;
        }
        const std::string tr = m["tag.track"];
        const auto sl = tr.find('/');
        EXPECT_EQ(t->track_number, tr.empty() ? 0 : std::atoi(tr.c_str())) << name;
        EXPECT_EQ(t->track_total, sl == std::string::npos ? 0 : std::atoi(tr.c_str() + sl + 1)) << name;
        if (m.count("tag.disc")) {
            EXPECT_EQ(t->disc_number, std::atoi(m["tag.disc"].c_str()));
        }
        if (c.year && (!absent_ok || m.count("tag.date"))) {
            EXPECT_EQ(t->year, std::atoi(m["tag.date"].c_str())) << name;
        }
        const auto sizes = numbers(m["covers"]);
        std::vector<std::string> mimes;
        std::stringstream ss(m["cover_mimes"]);
        for (std::string x; std::getline(ss, x, ',');) mimes.push_back(x);
        // the parser keeps 16 covers at most
        ASSERT_EQ(size_t(t->cover_count), std::min<size_t>(sizes.size(), 16)) << name;
        for (int i = 0; i < t->cover_count; ++i) {
            EXPECT_EQ(t->covers[i].data_size, sizes[size_t(i)]);
            EXPECT_EQ(t->covers[i].mt, mimes[size_t(i)] == "image/png" ? SCMN_COVER_PNG : SCMN_COVER_JPEG);
        }
    }
    smp123fd_delete(h);
}

TEST_P(Mp123Peer, TagsMatchMutagen) { tags_match(GetParam(), ".mutagen", false); }

TEST_P(Mp123Peer, TagsMatchEyed3) { tags_match(GetParam(), ".eyed3", true); }

INSTANTIATE_TEST_SUITE_P(Files, Mp123Peer, ::testing::ValuesIn(kCases), [](const auto &i) {
    std::string s = i.param.file;
    return s.substr(0, s.find('.'));
});

} // namespace
