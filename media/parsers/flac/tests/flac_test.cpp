// FLAC parser against files from the reference encoder: frame offsets and
// sizes from flac --analyze, tags and pictures from metaflac.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <vornff/sflacfd.h>

#include "mfal/mfal_testing.h"

namespace {

// Without FIXTURE_DIR the files are looked up under the current directory.
std::string fx(const std::string &name)
{
    const char *d = std::getenv("FIXTURE_DIR");
    return std::string(d ? d : ".") + "/flac/" + name;
}

struct Frame {
    int64_t offset, size;
};

// Reads pairs of offset and size, one per frame. A missing file gives an empty list and no error,
// so a caller has to check for that.
std::vector<Frame> analyze(const std::string &base)
{
    std::vector<Frame> v;
    std::ifstream f(fx(base + ".frames"));
    Frame fr{};
    while (f >> fr.offset >> fr.size)
        v.push_back(fr);
    return v;
}

// Ties the handle to a scope, so a failed assertion still deletes it. err starts at 1 to show
// whether create wrote to it. The file behind the table must be declared before the Parser, so
// that it is destroyed after it.
struct Parser {
    sflacfd *h = nullptr;
    sflacfd_info info{};
    int32_t err = 1;
    Parser(scmn_mfal *t, int64_t hint = 0) { h = sflacfd_create(t, &hint, &info, &err); }
    ~Parser()
    {
        if (h)
            sflacfd_delete(h);
    }
};

struct File {
    const char *base;
    int rate, channels, bps, block;
};

// Block sizes, channel counts and sample widths vary, so different header codes are exercised.
// nolen_mono has no sample count in its header and forces the duration to be found from its last
// frame.
const File kFiles[] = {
    {"s16_st_4096", 44100, 2, 16, 4096},  {"s16_mono_1152", 22050, 1, 16, 1152},
    {"s24_st_576", 48000, 2, 24, 576},    {"u8_st_192", 8000, 2, 8, 192},
    {"s16_51_4608", 48000, 6, 16, 4608}, {"nolen_mono", 16000, 1, 16, 2048},
    {"s32_st_4096", 48000, 2, 32, 4096}, // sample-size code 7
};

// The same integer arithmetic as time_of in the parser, product first and then division, so the
// tests can compare times for equality with no tolerance.
int64_t t_of(const File &f, int64_t n)
{
    return static_cast<int64_t>(static_cast<uint64_t>(n) * f.block * 10000000ULL / f.rate);
}

// Walks every frame of every file and compares size, bytes and times with the encoder's own
// listing, after checking the header fields and the config block.
TEST(FlacParser, FramesEqualFlacAnalyze)
{
    for (const File &f : kFiles) {
        SCOPED_TRACE(f.base);
        const auto data = mfal::read_file(fx(std::string(f.base) + ".flac"));
        const auto frames = analyze(f.base);
        ASSERT_FALSE(frames.empty());
        mfal::PosixFile file(fx(std::string(f.base) + ".flac"));
        Parser p(file.table());
        ASSERT_NE(p.h, nullptr) << p.err;
        EXPECT_EQ(p.info.format_tag, 61868);
        EXPECT_EQ(p.info.sample_rate, f.rate);
        EXPECT_EQ(p.info.channels, f.channels);
        EXPECT_EQ(p.info.bits_per_sample, f.bps);
        EXPECT_EQ(p.info.min_block, f.block);
        EXPECT_EQ(p.info.max_block, f.block);
        EXPECT_EQ(p.info.seekable, 1);
        if (std::string(f.base) == "nolen_mono") {
            EXPECT_EQ(p.info.total_samples, 0);
            // With n frames the last one has number n - 1, and the parser reports the end of that
            // frame, which is t_of(n).
            EXPECT_EQ(p.info.duration, t_of(f, static_cast<int64_t>(frames.size())));
        } else {
            EXPECT_GT(p.info.total_samples, 0);
            EXPECT_EQ(p.info.duration, p.info.total_samples * 10000000 / f.rate);
        }
        uint8_t cfg[42];
        int32_t clen = 0;
        ASSERT_EQ(sflacfd_get_fmt(p.h, nullptr, &clen), 0);
        EXPECT_EQ(clen, 42);
        ASSERT_EQ(sflacfd_get_fmt(p.h, cfg, &clen), 0);
        // The eight bytes are the marker and a block header of type 0 and length 0x22 = 34. They
        // are fixed by the parser, so they are compared with a constant; the 34 bytes after them
        // must equal the file's from offset 8.
        EXPECT_EQ(0, std::memcmp(cfg, "fLaC\0\0\0\x22", 8));
        EXPECT_EQ(0, std::memcmp(cfg + 8, data.data() + 8, 34));

        std::vector<uint8_t> buf(p.info.max_frame);
        size_t i = 0;
        for (;; i++) {
            int32_t len = 0;
            int64_t s = -1, e = -1;
            // The first call passes no buffer and must leave the frame where it is. The second
            // call then has to return the same frame with its data.
            int32_t r = sflacfd_get_frm(p.h, nullptr, 0, &len, &s, &e);
            if (r == 1)
                break;
            ASSERT_EQ(r, 0);
            ASSERT_LT(i, frames.size());
            EXPECT_EQ(len, frames[i].size) << i;
            r = sflacfd_get_frm(p.h, buf.data(), static_cast<int32_t>(buf.size()), &len, &s, &e);
            ASSERT_EQ(r, 0) << i;
            ASSERT_EQ(len, frames[i].size) << i;
            EXPECT_EQ(0, std::memcmp(buf.data(), data.data() + frames[i].offset, len)) << i;
            EXPECT_EQ(s, t_of(f, static_cast<int64_t>(i))) << i;
            EXPECT_EQ(e, t_of(f, static_cast<int64_t>(i) + 1)) << i;
        }
        // Catches a parser that stops early; one that finds too many frames already fails at the
        // ASSERT_LT above.
        EXPECT_EQ(i, frames.size());
    }
}

// After each seek, the reported time, the next frame's start and its bytes must all belong to the
// frame whose span holds the target.
TEST(FlacParser, SeekIsExactAndRefusesPastTheEnd)
{
    for (const File &f : kFiles) {
        SCOPED_TRACE(f.base);
        const auto data = mfal::read_file(fx(std::string(f.base) + ".flac"));
        const auto frames = analyze(f.base);
        mfal::PosixFile file(fx(std::string(f.base) + ".flac"));
        Parser p(file.table());
        ASSERT_NE(p.h, nullptr);
        std::vector<uint8_t> buf(p.info.max_frame);
        const int64_t n = static_cast<int64_t>(frames.size());
        // Besides frame starts, the list has one unit before a boundary, which must land on the
        // earlier frame, and t_of(n) - 1, the last unit inside the final frame.
        std::vector<int64_t> targets = {0, t_of(f, n - 1), t_of(f, n / 2), t_of(f, 1), t_of(f, n / 3) + 7,
                                        t_of(f, n) - 1, t_of(f, 2) - 1};
        uint32_t seed = 12345;
        for (int k = 0; k < 20; k++) {
            // A fixed seed gives the same targets on every run, so a failure can be repeated. The
            // multiplication wraps at 32 bits by the rules of unsigned arithmetic.
            seed = seed * 1103515245 + 12345;
            targets.push_back(static_cast<int64_t>(seed % static_cast<uint32_t>(t_of(f, n))));
        }
        for (int64_t tgt : targets) {
            SCOPED_TRACE(tgt);
            int64_t k = 0;
            // Finds the expected frame by plain counting, independent of the interpolation under
            // test. k + 1 < n keeps it on the last frame.
            while (k + 1 < n && t_of(f, k + 1) <= tgt)
                k++;
            int64_t reached = -1;
            ASSERT_EQ(sflacfd_seek(p.h, &tgt, &reached), 0);
            EXPECT_EQ(reached, t_of(f, k));
            int32_t len = 0;
            int64_t s = 0, e = 0;
            ASSERT_EQ(sflacfd_get_frm(p.h, buf.data(), static_cast<int32_t>(buf.size()), &len, &s, &e), 0);
            EXPECT_EQ(s, reached);
            ASSERT_EQ(len, frames[k].size);
            EXPECT_EQ(0, std::memcmp(buf.data(), data.data() + frames[k].offset, len));
        }
        // Five frames beyond the end is past any rounding, so the seek has to refuse it.
        const int64_t past = t_of(f, n + 5);
        int64_t reached = -1;
        EXPECT_EQ(sflacfd_seek(p.h, &past, &reached), -3);
    }
}

// Mirrors the parser's rules: names are folded to upper case, and emplace keeps the first value
// when a name occurs again.
std::map<std::string, std::string> first_tags(const std::string &base)
{
    std::map<std::string, std::string> m;
    std::ifstream f(fx(base + ".tags"));
    std::string line;
    while (std::getline(f, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string k = line.substr(0, eq);
        for (char &c : k)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        m.emplace(k, line.substr(eq + 1));
    }
    return m;
}

// An empty slot gives an empty string, equal to what the map yields for a name that is not there.
// 703 is the value expected of SCMN_TEXT_UTF8.
std::string text(const scmn_text_slot &s)
{
    EXPECT_TRUE(s.text.data == nullptr || s.text.encoding == 703);
    return s.text.data ? std::string(reinterpret_cast<const char *>(s.text.data), s.text.length) : "";
}

// Compares the tags with an independent dump of the same file, and the covers byte for byte with
// the extracted pictures.
TEST(FlacParser, TagsAndPicturesEqualMetaflac)
{
    mfal::PosixFile file(fx("s16_st_4096.flac"));
    Parser p(file.table());
    ASSERT_NE(p.h, nullptr);
    ASSERT_NE(p.info.tags, nullptr);
    const scmn_tags &t = *p.info.tags;
    auto m = first_tags("s16_st_4096");
    EXPECT_EQ(text(t.title), m["TITLE"]);
    EXPECT_EQ(text(t.title), "First title");
    EXPECT_EQ(text(t.artist), m["ARTIST"]);
    EXPECT_EQ(text(t.album), m["ALBUM"]);
    EXPECT_EQ(text(t.genre), m["GENRE"]);
    EXPECT_EQ(text(t.album_artist), m["ALBUM ARTIST"]);
    EXPECT_EQ(text(t.composer), m["COMPOSER"]);
    EXPECT_EQ(text(t.writer), m["LYRICIST"]);
    EXPECT_EQ(text(t.date), m["DATE"]);
    // The length excludes the terminator, so the byte at index length must be the zero.
    EXPECT_EQ(t.title.text.data[t.title.text.length], 0);
    EXPECT_EQ(t.year, 1999);
    EXPECT_EQ(t.track_number, 3);
    // The total has no field of its own; it comes from the digits after the slash in TRACKNUMBER.
    EXPECT_EQ(t.track_total, 12);
    EXPECT_EQ(t.disc_number, 2);
    ASSERT_EQ(t.cover_count, 2);
    // The order matters: covers must be stored in the order of their blocks in the file.
    const char *pics[] = {"s16_st_4096.pic0", "s16_st_4096.pic1"};
    const int mts[] = {503, 501};
    for (int i = 0; i < 2; i++) {
        const auto want = mfal::read_file(fx(pics[i]));
        ASSERT_EQ(t.covers[i].data_size, static_cast<int64_t>(want.size()));
        EXPECT_EQ(0, std::memcmp(t.covers[i].addr, want.data(), want.size()));
        EXPECT_EQ(t.covers[i].mt, mts[i]);
        // Nothing in the parser fills this field, so it shows that the cover entry was cleared
        // first.
        EXPECT_EQ(t.covers[i].buf_size, 0);
    }
    mfal::PosixFile plain(fx("s16_mono_1152.flac"));
    Parser q(plain.table());
    ASSERT_NE(q.h, nullptr);
    ASSERT_NE(q.info.tags, nullptr); // the encoder's vendor-only comment block
    EXPECT_EQ(q.info.tags->title.text.data, nullptr);
}

// Byte offset of STREAMINFO's 34 bytes in an encoder file.
constexpr size_t kSi = 8;

// STREAMINFO stores its frame sizes as 24-bit big-endian numbers.
void put24(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 16);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v);
}

// Starts from a good file and changes a few bytes per case, so that one condition at a time
// decides the error code.
TEST(FlacParser, DamagedAndUnusualHeaders)
{
    const auto orig = mfal::read_file(fx("s16_mono_1152.flac"));
    ASSERT_GT(orig.size(), 100u);
    struct Case {
        const char *what;
        int32_t err;
        std::vector<uint8_t> data;
    };
    std::vector<Case> cases;
    auto d = orig;
    // The rate takes 20 bits: two whole bytes and the upper half of the third. The mask keeps the
    // lower half, which belongs to the channel count and sample width.
    d[kSi + 10] = 0, d[kSi + 11] = 0, d[kSi + 12] &= 0x0F; // rate 0
    cases.push_back({"zero rate", -5, d});
    d = orig;
    d[kSi + 0] = 0x04, d[kSi + 1] = 0x80; // min block 1152 vs max ...
    d[kSi + 2] = 0x12, d[kSi + 3] = 0x00; // max 4608
    cases.push_back({"variable block", -6, d});
    d = orig;
    std::memcpy(d.data(), "OggS", 4);
    cases.push_back({"ogg", -5, d});
    d = orig;
    // Cuts the file right after STREAMINFO. The metadata still parses, so the failure comes from
    // the search for the first frame.
    d.resize(kSi + 34);
    cases.push_back({"no frame", -3, d});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        mfal::MemFile m(c.data);
        mfal::FaultyFile ff(m.table());
        {
            // The inner scope destroys the parser before clean() is asked, so that its cleanup is
            // included.
            Parser p(ff.table());
            EXPECT_EQ(p.h, nullptr);
            EXPECT_EQ(p.err, c.err);
        }
        EXPECT_TRUE(ff.clean());
    }
    // An ID3v2 tag of 1000 bytes in front.
    {
        // The size bytes hold seven bits apiece: 7 * 128 + 94 = 990. The tag's own 10 bytes bring
        // it to the 1000 that the vector is resized to.
        std::vector<uint8_t> id3 = {'I', 'D', '3', 4, 0, 0, 0, 0, 0x07, 0x5E}; // 990
        id3.resize(1000, 0);
        id3.insert(id3.end(), orig.begin(), orig.end());
        mfal::MemFile m(id3);
        Parser p(m.table());
        ASSERT_NE(p.h, nullptr) << p.err;
        EXPECT_EQ(p.info.sample_rate, 22050);
    }
    // Duration: hint wins; total samples 0 with hint.
    {
        mfal::PosixFile f(fx("nolen_mono.flac"));
        // A hint of 50000000 units is 5 seconds, which must come back unchanged instead of a
        // duration worked out from the frames.
        Parser p(f.table(), 50000000);
        ASSERT_NE(p.h, nullptr);
        EXPECT_EQ(p.info.duration, 50000000);
    }
    // Frames above a (lowered) maximum frame size are skipped with -7.
    {
        const auto data = mfal::read_file(fx("s16_st_4096.flac"));
        const auto frames = analyze("s16_st_4096");
        auto lowered = data;
        // Has to be smaller than some frames of the file and not smaller than others, so that both
        // branches below run. The check on big guards the first half of that.
        const uint32_t limit = 6088;
        // The maximum frame size sits at byte 7 of STREAMINFO, after two 16-bit block sizes and
        // the 24-bit minimum.
        put24(lowered.data() + kSi + 7, limit);
        mfal::MemFile m(lowered);
        Parser p(m.table());
        ASSERT_NE(p.h, nullptr);
        EXPECT_EQ(p.info.max_frame, static_cast<int32_t>(limit));
        std::vector<uint8_t> buf(limit);
        size_t big = 0;
        for (size_t i = 0; i < frames.size(); i++) {
            int32_t len = 0;
            const int32_t r = sflacfd_get_frm(p.h, buf.data(), static_cast<int32_t>(limit), &len, nullptr, nullptr);
            // The true size is reported even for a refused frame. Matching every entry in turn
            // shows that a refusal consumes exactly one frame.
            EXPECT_EQ(len, frames[i].size);
            if (frames[i].size > limit) {
                EXPECT_EQ(r, -7);
                big++;
            } else {
                EXPECT_EQ(r, 0);
            }
        }
        EXPECT_GT(big, 0u);
        int32_t len = 0;
        EXPECT_EQ(sflacfd_get_frm(p.h, buf.data(), static_cast<int32_t>(limit), &len, nullptr, nullptr), 1);
    }
}

// Checks the argument errors first, then injects file errors at many points and asks that whatever
// was opened is released again.
TEST(FlacParser, BadHandlesAndFailingTables)
{
    int32_t len = 0;
    int64_t t = 0, r = 0;
    uint8_t b[64];
    EXPECT_EQ(sflacfd_get_frm(nullptr, b, 64, &len, &t, &r), -1);
    EXPECT_EQ(sflacfd_seek(nullptr, &t, &r), -1);
    EXPECT_EQ(sflacfd_get_fmt(nullptr, b, &len), -1);
    sflacfd_info info;
    EXPECT_EQ(sflacfd_get_info(nullptr, &info), -1);
    // Memory that begins with a different tag. The handle check reads no further than that first
    // word.
    uint32_t foreign[64] = {0x53414344u};
    EXPECT_EQ(sflacfd_get_frm(reinterpret_cast<sflacfd *>(foreign), b, 64, &len, &t, &r), -1);

    const auto data = mfal::read_file(fx("u8_st_192.flac"));
    mfal::MemFile mem(data);
    {
        mfal::FaultyFile ff(mem.table());
        ff.set_op_filter(mfal::FaultyFile::Op::Open);
        // Fails the first open. It must surface as the separate open error, -4.
        ff.set_fault(0);
        Parser p(ff.table());
        EXPECT_EQ(p.h, nullptr);
        EXPECT_EQ(p.err, -4);
        EXPECT_TRUE(ff.clean());
    }
    {
        mfal::FaultyFile ff(mem.table());
        {
            Parser p(ff.table());
            ASSERT_NE(p.h, nullptr);
        }
        // Expects a single open for the parser's whole life, with mode 18.
        EXPECT_EQ(ff.open_modes(), std::vector<int32_t>{18});
        EXPECT_TRUE(ff.clean());
    }
    // Moves the fault through the sequence of file operations, so it strikes during metadata,
    // frame search, reading or seeking. Creation may fail or succeed; the one thing demanded is
    // that clean() holds afterwards.
    for (int64_t at = 0; at < 300; at += 2) {
        for (auto kind : {mfal::FaultyFile::Kind::Fail, mfal::FaultyFile::Kind::Short}) {
            mfal::FaultyFile ff(mem.table());
            ff.set_fault(at, kind);
            {
                Parser p(ff.table());
                if (p.h) {
                    std::vector<uint8_t> buf(p.info.max_frame);
                    int n = 0;
                    // A fault can bring results other than 1, so the count of 500 keeps the loop
                    // finite.
                    while (sflacfd_get_frm(p.h, buf.data(), p.info.max_frame, &len, &t, &r) != 1 && n < 500)
                        n++;
                    const int64_t tgt = 3000000;
                    // The result is ignored on purpose, since the fault may lie inside this seek.
                    sflacfd_seek(p.h, &tgt, &r);
                }
            }
            EXPECT_TRUE(ff.clean()) << at;
        }
    }
}

} // namespace
