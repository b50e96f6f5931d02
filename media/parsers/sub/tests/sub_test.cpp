// Subtitle parsers against ffprobe's cue times; UTF-16 copies made by
// iconv must give the UTF-8 text of the original; Unicode helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include <vornff/ssub.h>
#include <vornff/ssub_unicode.h>

#include "mfal/mfal_testing.h"

namespace {

std::string fx(const std::string &name)
{
    const char *d = std::getenv("FIXTURE_DIR");
    return std::string(d ? d : ".") + "/sub/" + name;
}

struct Cue {
    int64_t start_ms, end_ms;
};

std::vector<Cue> probe(const std::string &name)
{
    std::vector<Cue> v;
    std::ifstream f(fx(name) + ".csv");
    double a, b;
    char comma;
    while (f >> a >> comma >> b)
        v.push_back({std::llround(a * 1000), std::llround((a + b) * 1000)});
    return v;
}

struct Frame {
    std::string text;
    int64_t start, end;
};

struct Sub {
    ssub *h = nullptr;
    ssub_info info{};
    int32_t err = 1;
    explicit Sub(scmn_mfal *t, float fps = 0)
    {
        h = ssub_create(t, fps > 0 ? &fps : nullptr, &info, &err);
    }
    ~Sub() { ssub_delete(h); }
    std::vector<Frame> frames(int stream, int32_t *last_result = nullptr)
    {
        std::vector<Frame> v;
        ssubs_info si{};
        EXPECT_EQ(ssub_get_info(h, stream, &si), 0);
        ssubs *s = ssubs_open(h, stream);
        EXPECT_NE(s, nullptr);
        if (!s)
            return v;
        std::vector<uint8_t> buf(si.max_entry + 1);
        for (int guard = 0; guard < 10000; guard++) {
            int32_t len = -1;
            int64_t st = -1, en = -1;
            const int32_t r = ssubs_get_frm(s, buf.data(), static_cast<int32_t>(buf.size()), &len, &st, &en);
            if (r != 0) {
                if (last_result)
                    *last_result = r;
                break;
            }
            EXPECT_EQ(buf[len], 0);
            v.push_back({std::string(reinterpret_cast<char *>(buf.data()), len), st, en});
        }
        ssubs_close(s);
        return v;
    }
};

// Frames that carry a cue (not the gap fillers).
std::vector<Frame> cues(const std::vector<Frame> &f)
{
    std::vector<Frame> v;
    for (const Frame &x : f)
        if (!x.text.empty() && x.text != "\r\n")
            v.push_back(x);
    return v;
}

int64_t ms(int64_t t)
{
    return std::llround(t / 10000.0);
}

struct Case {
    const char *file;
    const char *probe;
    int32_t type;
    std::vector<std::string> texts;
};

TEST(Subtitles, CueTimesEqualFfprobeAndLastCueIsDelivered)
{
    const std::string cjk = "\xe4\xbd\xa0\xe5\xa5\xbd\xef\xbc\x8c\xe4\xb8\x96\xe7\x95\x8c\xe3\x80\x82\xe9\x95\xbf"
                            "\xe4\xb8\x80\xe7\x82\xb9\xe7\x9a\x84\xe5\x8f\xa5\xe5\xad\x90\r\n";
    const Case cases[] = {
        {"cues.srt", "cues.srt", 3000,
         {"Hello world\r\nsecond line\r\n", cjk, "Third cue\r\n", "Last cue, no blank line after it\r\n"}},
        {"cues.sub", "cues.sub", 3002, {"Hello\r\nworld", "Second", "Third", "Last"}},
        {"cues.mpsub", "cues.mpsub", 3003, {"first\n", "second\nline\n", "third\n"}},
        {"cues.svt", "cues.svt", 3004, {"Hello\r\nworld", "Second", "Last"}},
        {"cues.ttml", "cues.srt", 3009, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        mfal::PosixFile file(fx(c.file));
        Sub s(file.table());
        ASSERT_NE(s.h, nullptr);
        EXPECT_EQ(s.err, 0);
        EXPECT_EQ(s.info.type, c.type);
        EXPECT_EQ(s.info.stream_count, 1);
        int32_t last = 0;
        const auto all = s.frames(0, &last);
        EXPECT_EQ(last, 1);
        const auto got = cues(all);
        const auto want = probe(c.probe);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(ms(got[i].start), want[i].start_ms) << i;
            EXPECT_EQ(ms(got[i].end), want[i].end_ms) << i;
            if (!c.texts.empty()) {
                EXPECT_EQ(got[i].text, c.texts[i]) << i;
            }
        }
        // Line formats start at 0 with an empty frame before the first cue.
        if (c.type != 3009) {
            ASSERT_FALSE(all.empty());
            EXPECT_EQ(all[0].start, 0);
        }
    }
}

TEST(Subtitles, SubRipDetails)
{
    mfal::PosixFile file(fx("cues.srt"));
    Sub s(file.table());
    ASSERT_NE(s.h, nullptr);
    const auto f = s.frames(0);
    ASSERT_GE(f.size(), 2u);
    EXPECT_EQ(f[0].text, "\r\n");
    EXPECT_EQ(f[0].start, 0);
    EXPECT_EQ(f[0].end, 15000000);
    bool found = false;
    for (const Frame &x : f)
        found |= x.start == 37230040000LL;
    EXPECT_TRUE(found);
    EXPECT_EQ(s.info.duration, 37250000000LL);
    // Seeking between two entries selects the earlier one.
    ssubs *st = ssubs_open(s.h, 0);
    ASSERT_NE(st, nullptr);
    int64_t t = 60000000;
    ASSERT_EQ(ssubs_seek(st, &t), 0);
    EXPECT_EQ(t, 50000000);
    std::vector<uint8_t> buf(256);
    int32_t len;
    int64_t a, b;
    ASSERT_EQ(ssubs_get_frm(st, buf.data(), 256, &len, &a, &b), 0);
    EXPECT_EQ(a, 50000000);
    // A buffer smaller than the text is never overrun.
    t = 15000000;
    ssubs_seek(st, &t);
    uint8_t small[6] = {1, 1, 1, 1, 1, 1};
    ASSERT_EQ(ssubs_get_frm(st, small, 5, &len, &a, &b), 0);
    EXPECT_EQ(len, 4);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(small)), "Hell");
    EXPECT_EQ(small[5], 1);
    ssubs_close(st);
}

// A cue whose text runs straight into the next cue's number and timing
// lines ends there; a number line in the text that no timing line
// follows stays text.
TEST(Subtitles, SubRipCueWithoutBlankLine)
{
    const std::string srt = "1\r\n00:00:01,000 --> 00:00:02,000\r\nfirst\r\n"
                            "2\r\n00:00:03,000 --> 00:00:04,000\r\nsecond\r\n42\r\nstill second\r\n\r\n"
                            "3\r\n00:00:05,000 --> 00:00:06,000\r\nthird\r\n";
    mfal::MemFile m(std::vector<uint8_t>(srt.begin(), srt.end()));
    Sub s(m.table());
    ASSERT_NE(s.h, nullptr);
    const auto c = cues(s.frames(0));
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].text, "first\r\n");
    EXPECT_EQ(c[0].start, 10000000);
    EXPECT_EQ(c[1].text, "second\r\n42\r\nstill second\r\n");
    EXPECT_EQ(c[1].start, 30000000);
    EXPECT_EQ(c[2].text, "third\r\n");
    EXPECT_EQ(c[2].end, 60000000);
}

TEST(Subtitles, Utf16CopiesGiveTheSameUtf8)
{
    for (const char *base : {"cues.srt", "cues.svt", "cues.smi", "cues.sub"}) {
        SCOPED_TRACE(base);
        mfal::PosixFile f8(fx(base));
        Sub s8(f8.table());
        ASSERT_NE(s8.h, nullptr);
        for (const char *pre : {"le_", "be_"}) {
            SCOPED_TRACE(pre);
            mfal::PosixFile f16(fx(std::string(pre) + base));
            Sub s16(f16.table());
            ASSERT_NE(s16.h, nullptr);
            EXPECT_EQ(s16.info.type, s8.info.type);
            EXPECT_EQ(s16.info.encoding, 703);
            ASSERT_EQ(s16.info.stream_count, s8.info.stream_count);
            for (int k = 0; k < s8.info.stream_count; k++) {
                const auto a = s8.frames(k);
                const auto b = s16.frames(k); // buffers of max_entry + 1 bytes
                ASSERT_EQ(a.size(), b.size());
                for (size_t i = 0; i < a.size(); i++) {
                    EXPECT_EQ(a[i].text, b[i].text) << i;
                    EXPECT_EQ(a[i].start, b[i].start) << i;
                    EXPECT_EQ(a[i].end, b[i].end) << i;
                }
            }
        }
    }
}

TEST(Subtitles, SamiClassesLanguagesAndText)
{
    mfal::PosixFile file(fx("cues.smi"));
    Sub s(file.table());
    ASSERT_NE(s.h, nullptr);
    EXPECT_EQ(s.info.type, 3001);
    ASSERT_EQ(s.info.stream_count, 2);
    std::set<int64_t> starts;
    for (int k = 0; k < 2; k++) {
        ssubs_info si{};
        ASSERT_EQ(ssub_get_info(s.h, k, &si), 0);
        const auto f = s.frames(k);
        ASSERT_FALSE(f.empty());
        EXPECT_EQ(f[0].start, 0); // leading empty frame
        EXPECT_EQ(f[0].text, "");
        for (size_t i = 1; i < f.size(); i++)
            starts.insert(ms(f[i].start));
        if (std::string(si.language) == "eng") {
            ASSERT_EQ(f.size(), 5u);
            EXPECT_EQ(f[1].text, "Hello\r\nworld");
            EXPECT_EQ(f[1].end, f[2].start);
            EXPECT_EQ(f[2].text, " ");
            EXPECT_EQ(f[3].text, "Again here");
        } else {
            EXPECT_EQ(std::string(si.language), "fre");
            ASSERT_EQ(f.size(), 2u);
            EXPECT_EQ(f[1].text, "Bonjour");
        }
    }
    std::set<int64_t> want;
    for (const Cue &c : probe("cues.smi"))
        want.insert(c.start_ms);
    EXPECT_EQ(starts, want);
}

TEST(Subtitles, TtmlHeadAndUnsupportedFiles)
{
    mfal::PosixFile file(fx("cues.ttml"));
    Sub s(file.table());
    ASSERT_NE(s.h, nullptr);
    std::vector<uint8_t> head(SSUB_HEAD_SIZE);
    int32_t len = 0;
    ASSERT_EQ(ssub_get_head(s.h, head.data(), &len), 0);
    const std::string h(reinterpret_cast<char *>(head.data()), len);
    EXPECT_EQ(h.rfind("<head>", 0), 0u);
    EXPECT_NE(h.find("</head>"), std::string::npos);

    mfal::PosixFile vtt(fx("cues.vtt"));
    Sub v(vtt.table());
    EXPECT_EQ(v.h, nullptr);
    EXPECT_EQ(v.err, -5);
    int32_t err = 0;
    EXPECT_EQ(ssub_create(nullptr, nullptr, nullptr, &err), nullptr);
    EXPECT_EQ(err, -4);
    mfal::MemFile m(mfal::read_file(fx("cues.srt")));
    mfal::FaultyFile ff(m.table());
    ff.set_op_filter(mfal::FaultyFile::Op::Open);
    ff.set_fault(0);
    {
        Sub f(ff.table());
        EXPECT_EQ(f.h, nullptr);
        EXPECT_EQ(f.err, -6);
    }
    EXPECT_TRUE(ff.clean());
    EXPECT_EQ(ssubs_get_frm(nullptr, head.data(), 10, &len, nullptr, nullptr), -4);
    EXPECT_EQ(ssub_get_info(s.h, 1, nullptr), -4);
    EXPECT_EQ(ssubs_open(s.h, 5), nullptr);
}

TEST(Subtitles, MicroDvdRateAndEncodingDetection)
{
    const std::string txt = "{1}{1}25\r\n{50}{100}x\r\n";
    mfal::MemFile m(txt.data(), txt.size());
    Sub s(m.table(), 10.0f);
    ASSERT_NE(s.h, nullptr);
    const auto f = cues(s.frames(0));
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].start, 20000000);
    EXPECT_EQ(f[0].end, 40000000);
    // A zero rate from the caller is not divided by.
    const std::string t2 = "{50}{100}x\r\n";
    mfal::MemFile m2(t2.data(), t2.size());
    Sub z(m2.table(), 0.0f);
    ASSERT_NE(z.h, nullptr);
    EXPECT_GT(z.info.duration, 0);

    const uint8_t le[] = {0xFF, 0xFE, 'a', 0};
    const uint8_t be[] = {0xFE, 0xFF, 0, 'a'};
    const uint8_t bom8[] = {0xEF, 0xBB, 0xBF, 'a'};
    EXPECT_EQ(findout_enctype(le, 4), 701);
    EXPECT_EQ(findout_enctype(be, 4), 702);
    EXPECT_EQ(findout_enctype(bom8, 4), 703);
    const std::string utf = "plain text \xc3\xa9\xc3\xa8 and \xe4\xbd\xa0 more text here";
    EXPECT_EQ(findout_enctype(reinterpret_cast<const uint8_t *>(utf.data()), static_cast<int32_t>(utf.size())), 703);
    const std::string latin = "plain text \xe9\xe8 and \xf4 more text here";
    EXPECT_EQ(findout_enctype(reinterpret_cast<const uint8_t *>(latin.data()), static_cast<int32_t>(latin.size())), 700);
    EXPECT_EQ(findout_enctype(reinterpret_cast<const uint8_t *>("ab"), 2), 703);
}

TEST(Unicode, HelpersEdgeCases)
{
    const uint16_t ab[] = {'a', 'b', 0}, abc[] = {'a', 'b', 'c', 0};
    EXPECT_EQ(strzcmp16(ab, 2, abc, 3), -'c');
    EXPECT_EQ(strzcmp16(abc, 3, ab, 2), 'c');
    EXPECT_EQ(strzcmp16(abc, 3, abc, 3), 0);
    EXPECT_EQ(strlen16(abc), 3);
    EXPECT_EQ(strnlen16(abc, 2), 2);
    EXPECT_EQ(strnlen16(abc, 0), 0);
    EXPECT_LT(strcmp16(ab, abc), 0);
    EXPECT_EQ(strncmp16(ab, abc, 2), 0);
    EXPECT_EQ(strncmp16(ab, abc, 0), 0);
    uint16_t d[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    strncpy16(d, abc, 2);
    EXPECT_EQ(d[0], 'a');
    EXPECT_EQ(d[1], 'b');
    EXPECT_EQ(d[2], 0);
    EXPECT_EQ(d[3], 9);
    strcpy16(d, abc);
    EXPECT_EQ(strlen16(d), 3);

    EXPECT_EQ(utf8_length("\xc3\xa9"), 2);
    EXPECT_EQ(utf8_length("\x80"), -1);
    EXPECT_EQ(utf8_length("\xf4\x90\x80\x80"), -1);
    EXPECT_EQ(utf8_length("\xc3"), -1);
    const uint8_t smile[] = {0xF0, 0x9F, 0x98, 0x80};
    uint16_t u16[4] = {1, 1, 1, 1};
    utf8_to_utf16(smile, 4, u16);
    EXPECT_EQ(u16[0], 0xD83D);
    EXPECT_EQ(u16[1], 0xDE00);
    EXPECT_EQ(u16[2], 0);
    EXPECT_EQ(utf8_to_utf16_length(smile, 4), 2);
    EXPECT_EQ(utf8_to_utf16_length(smile, 3), -1);
    uint8_t be[] = {0x00, 0x41, 0x00, 0xE9};
    uint16_t units[2];
    std::memcpy(units, be, 4);
    uint8_t out[8];
    utf16_to_utf8(units, 2, out, 1);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out)), "A\xc3\xa9");
    const uint16_t pair[] = {0xD83D, 0xDE00};
    EXPECT_EQ(utf16_to_utf8_length(pair, 2), 4);
    const uint16_t lone[] = {0xDE00};
    EXPECT_EQ(utf16_to_utf8_length(lone, 1), 0);
    uint32_t u32[4];
    utf8_to_utf32(smile, 4, u32);
    EXPECT_EQ(u32[0], 0x1F600u);
    EXPECT_EQ(utf8_to_utf32_length(smile, 4), 1);
    int32_t next = 0;
    EXPECT_EQ(utf32_from_utf8_at(smile, 4, 0, &next), 0x1F600);
    EXPECT_EQ(next, 4);
    EXPECT_EQ(utf32_from_utf8_at(smile, 4, 4, &next), -1);
    const uint32_t cps[] = {0x41, 0xE9, 0xD800, 0x110000, 0x1F600};
    EXPECT_EQ(utf32_to_utf8_length(cps, 5), 1 + 2 + 0 + 0 + 4);
    uint8_t o8[16];
    utf32_to_utf8(cps, 5, o8);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(o8)), "A\xc3\xa9\xf0\x9f\x98\x80");
    EXPECT_EQ(utf32_to_utf8_length(nullptr, 3), -1);
}

// Round trip against iconv over mixed text.
TEST(Unicode, Utf16ToUtf8EqualsIconv)
{
    const std::string src = "ASCII \xc3\xa9\xc3\xa8 \xe4\xbd\xa0\xe5\xa5\xbd \xf0\x9f\x98\x80 end";
    char tmpl[] = "/tmp/sub_iconvXXXXXX";
    const int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, src.data(), src.size()), static_cast<ssize_t>(src.size()));
    close(fd);
    const std::string cmd = std::string("iconv -f UTF-8 -t UTF-16LE ") + tmpl;
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::vector<uint8_t> le;
    int c;
    while ((c = fgetc(p)) != EOF)
        le.push_back(static_cast<uint8_t>(c));
    pclose(p);
    unlink(tmpl);
    std::vector<uint16_t> u(le.size() / 2);
    for (size_t i = 0; i < u.size(); i++)
        u[i] = static_cast<uint16_t>(le[2 * i] | (le[2 * i + 1] << 8));
    const int32_t n = utf16_to_utf8_length(u.data(), static_cast<int32_t>(u.size()));
    EXPECT_EQ(n, static_cast<int32_t>(src.size()));
    std::vector<uint8_t> out(n + 1);
    utf16_to_utf8(u.data(), static_cast<int32_t>(u.size()), out.data(), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out.data())), src);
    std::vector<uint16_t> back(u.size() + 1);
    utf8_to_utf16(reinterpret_cast<const uint8_t *>(src.data()), static_cast<int32_t>(src.size()), back.data());
    EXPECT_EQ(0, std::memcmp(back.data(), u.data(), u.size() * 2));
}

} // namespace

#include <vornff/ssub_buf.h>

namespace {

TEST(SubtitleReader, BufferedReaderOperations)
{
    const std::string txt = "00:01 abc\r\nNext 42 3.25|x";
    mfal::MemFile m(txt.data(), txt.size());
    scmn_mfal *t = m.table();
    void *f = t->open(t, 0);
    ASSERT_NE(f, nullptr);
    ssub_buf r;
    ASSERT_EQ(ssub_buf_init(t, f, &r, 8, 703), 0); // small: refills on the way
    EXPECT_EQ(read_num(&r), 0u); // "00"
    char c = 0;
    ASSERT_EQ(ssub_buf_get_ch(&r, &c), 0);
    EXPECT_EQ(c, ':');
    EXPECT_EQ(ssub_buf_search(&r, '\n'), 7); // reads ahead past the 8-byte buffer
    EXPECT_EQ(read_num(&r), 1u);
    EXPECT_EQ(ssub_buf_skip_ch_ex(&r, 'b', -1, 0, 1), 3);   // ' ', 'a', 'b'
    EXPECT_EQ(ssub_buf_skip_ch_ex(&r, 'n', -1, 0, 0), 4);   // 'c', CR, LF, 'N'
    EXPECT_EQ(ssub_buf_skip_ch_ex(&r, 'q', -1, 3, 1), 0);   // limit
    EXPECT_EQ(ssub_buf_skip_ch(&r, 'z'), -1);
    ssub_buf_deinit(&r);
    t->close(f);

    f = t->open(t, 0);
    ASSERT_EQ(ssub_buf_init(t, f, &r, 64, 703), 0);
    EXPECT_EQ(ssub_buf_meet_ch(&r, 'N'), 11);
    EXPECT_EQ(ssub_buf_skip_ch_ex(&r, 'q', '|', 0, 1), -1); // stops at '|'
    ASSERT_EQ(ssub_buf_peek_ch(&r, &c), 0);
    EXPECT_EQ(c, '|');
    EXPECT_EQ(ssub_buf_skip(&r, 1), 1);
    ASSERT_EQ(ssub_buf_get_ch(&r, &c), 0);
    EXPECT_EQ(c, 'x');
    EXPECT_EQ(ssub_buf_get_ch(&r, &c), 1);
    EXPECT_EQ(read_num_f(&r), 1.0); // at the end
    ssub_buf_reset(&r);
    EXPECT_EQ(r.consumed, 0);
    ssub_buf_deinit(&r);
    t->close(f);

    f = t->open(t, 0);
    ASSERT_EQ(ssub_buf_init(t, f, &r, 64, 703), 0);
    ssub_buf_fread(&r, 64);
    EXPECT_NE(ssub_buf_skip_str(&r, "Next "), nullptr);
    EXPECT_EQ(read_num(&r), 42u);
    ssub_buf_skip(&r, 1);
    EXPECT_DOUBLE_EQ(read_num_f(&r), 3.25);
    EXPECT_EQ(ssub_buf_skip_str(&r, "absent"), nullptr);
    ssub_buf_deinit(&r);
    t->close(f);

    // UTF-16: a zero byte and the byte after it are one character.
    const uint8_t le[] = {'4', 0, '2', 0, ':', 0};
    const uint8_t be[] = {0, '4', 0, '2', 0, ':'};
    for (const uint8_t *d : {le, be}) {
        mfal::MemFile u(d, 6);
        void *g = u.table()->open(u.table(), 0);
        ASSERT_EQ(ssub_buf_init(u.table(), g, &r, 16, d == le ? 701 : 702), 0);
        EXPECT_EQ(read_num(&r), 42u);
        ASSERT_EQ(ssub_buf_get_ch(&r, &c), 0);
        EXPECT_EQ(c, ':');
        ssub_buf_deinit(&r);
        u.table()->close(g);
    }
}

} // namespace
