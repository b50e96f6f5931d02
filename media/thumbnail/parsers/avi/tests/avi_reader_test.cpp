// The index readers' dumps, the estimating idx1 search and the single step
// of the RIFF walk, on ffmpeg-made files against ffprobe's packets.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <md5.h>
#include <mediathumb/savid.h>
#include <mfal/mfal_testing.h>

#include "savid_internal.h"

namespace {

std::string fixture(const std::string &name)
{
    const char *d = std::getenv("FIXTURE_DIR");
    return std::string(d ? d : "build/dev/fixtures") + "/avi/" + name;
}

struct Packet {
    int stream = 0;
    int64_t t = 0; // 100 ns
    int64_t pos = 0;
    int32_t size = 0;
    bool key = false;
    std::string md5;
};

// ffprobe's packets in file order ("compact" lines of key=value fields).
std::vector<Packet> ffprobe_packets(const std::string &path, const char *select)
{
    std::string cmd = "ffprobe -v error ";
    if (select) cmd += std::string("-select_streams ") + select + " ";
    cmd += "-show_entries packet=stream_index,pts_time,dts_time,pos,size,flags,data_hash -show_data_hash md5 "
           "-of compact=p=0 '" +
           path + "'";
    std::vector<Packet> out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char line[1024];
    while (std::fgets(line, sizeof line, p)) {
        std::map<std::string, std::string> kv;
        std::string l(line);
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
        size_t at = 0;
        while (at <= l.size()) {
            size_t bar = l.find('|', at);
            std::string f = l.substr(at, bar == std::string::npos ? std::string::npos : bar - at);
            size_t eq = f.find('=');
            if (eq != std::string::npos) kv[f.substr(0, eq)] = f.substr(eq + 1);
            if (bar == std::string::npos) break;
            at = bar + 1;
        }
        Packet k;
        k.stream = std::atoi(kv["stream_index"].c_str());
        std::string ts = kv["pts_time"] == "N/A" || kv["pts_time"].empty() ? kv["dts_time"] : kv["pts_time"];
        k.t = int64_t(std::atof(ts.c_str()) * 1e7 + 0.5);
        k.pos = std::atoll(kv["pos"].c_str());
        k.size = std::atoi(kv["size"].c_str());
        k.key = kv["flags"].find('K') != std::string::npos;
        const std::string &h = kv["data_hash"];
        k.md5 = h.substr(h.find(':') + 1);
        out.push_back(k);
    }
    pclose(p);
    return out;
}

std::vector<uint8_t> file_bytes(const std::string &path, int64_t pos, size_t n)
{
    std::ifstream f(path, std::ios::binary);
    f.seekg(pos);
    std::vector<uint8_t> b(n);
    f.read(reinterpret_cast<char *>(b.data()), std::streamsize(n));
    b.resize(size_t(f.gcount()));
    return b;
}

uint32_t rd32(const uint8_t *p) { return le32(p); }
int64_t rd64(const uint8_t *p)
{
    int64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

struct Opened {
    mfal::PosixFile pf;
    savid *h = nullptr;
    savids *s = nullptr;
    savid_info info{};
    Opened(const std::string &path, int32_t mode, int32_t stream) : pf(path)
    {
        int32_t m = mode, err = 0;
        h = savid_create(pf.table(), &m, &info, &err);
        if (h) s = savids_open(h, stream, &err);
    }
    ~Opened() { savid_delete(h); }
};

// The reader part of a savids_dump record (after the 252 fixed bytes and
// the strf and strd payloads).
std::vector<uint8_t> reader_dump(savids *s, int32_t *kind)
{
    int32_t size = 0;
    EXPECT_EQ(savids_dump(s, nullptr, &size, 0), 0);
    std::vector<uint8_t> d(size_t(size > 0 ? size : 0));
    EXPECT_EQ(savids_dump(s, d.data(), &size, size - 1), -8);
    EXPECT_EQ(savids_dump(s, d.data(), &size, size), 0);
    const uint32_t strf = rd32(d.data() + 112);
    const uint32_t strd = rd32(d.data() + 116 + strf);
    const size_t fixed = 252 + strf + strd;
    *kind = int32_t(rd32(d.data() + fixed - 4));
    return std::vector<uint8_t>(d.begin() + std::ptrdiff_t(fixed), d.end());
}

struct Idx1 {
    int64_t pos = 0; // first entry
    uint32_t size = 0;
};

// The idx1 chunk of a one-RIFF file, from its top-level chunks.
Idx1 find_idx1(const std::string &path)
{
    std::vector<uint8_t> all = file_bytes(path, 0, 1 << 24);
    for (size_t p = 12; p + 8 <= all.size();) {
        uint32_t size = rd32(all.data() + p + 4);
        if (std::memcmp(all.data() + p, "idx1", 4) == 0) return {int64_t(p + 8), size};
        p += 8 + size + (size & 1);
    }
    return {};
}

struct DumpCase {
    const char *file;
    int32_t index_mode;
    int32_t abs_offsets;
};

class ReaderDump : public ::testing::TestWithParam<DumpCase> {};

// After a seek near the end the idx1 readers' table holds every key frame
// up to there: each element's time is one of ffprobe's key times, in order
// from 0; a full reader's element names the idx1 entry of that frame, a
// seek-only reader's the position of its chunk header.
TEST_P(ReaderDump, HoldsTheKeyFramesFfprobeLists)
{
    const DumpCase &c = GetParam();
    const std::string path = fixture(c.file);
    std::vector<Packet> video = ffprobe_packets(path, "v:0");
    std::vector<Packet> keys;
    for (const Packet &p : video)
        if (p.key) keys.push_back(p);
    ASSERT_GE(keys.size(), 3u);
    Opened o(path, c.index_mode, 0);
    ASSERT_NE(o.s, nullptr);
    int64_t T = keys.back().t + 10000, out = 0;
    ASSERT_EQ(savids_seek(o.s, &T, &out, 0), 0);
    int32_t kind = -1;
    std::vector<uint8_t> d = reader_dump(o.s, &kind);
    EXPECT_EQ(kind, c.index_mode == SAVID_MODE_FULL ? 0 : 3);
    ASSERT_GE(d.size(), 24u);
    const Idx1 idx1 = find_idx1(path);
    ASSERT_GT(idx1.pos, 0);
    EXPECT_EQ(rd64(d.data()), idx1.pos);
    EXPECT_EQ(rd32(d.data() + 8), idx1.size);
    EXPECT_EQ(rd32(d.data() + 12), idx1.size / 16);
    EXPECT_EQ(int32_t(rd32(d.data() + 16)), c.abs_offsets);
    const size_t esize = c.index_mode == SAVID_MODE_FULL ? 16 : 24;
    const uint32_t blocks = rd32(d.data() + 20);
    size_t at = 24, n = 0;
    const std::vector<uint8_t> idx = file_bytes(path, idx1.pos, idx1.size);
    for (uint32_t b = 0; b < blocks; b++) {
        ASSERT_LE(at + 4, d.size());
        const uint32_t count = rd32(d.data() + at);
        at += 4;
        if (b + 1 < blocks) {
            EXPECT_EQ(count, (4096 - sizeof(savid_mblk_blk)) / esize); // full blocks
        }
        for (uint32_t i = 0; i < count; i++, n++, at += esize) {
            ASSERT_LE(at + esize, d.size());
            ASSERT_LT(n, keys.size());
            const int64_t t = rd64(d.data() + at);
            EXPECT_NEAR(double(t), double(keys[n].t), 10000.0) << "element " << n;
            if (esize == 16) {
                // the idx1 entry of that key frame
                const uint32_t entry = rd32(d.data() + at + 8);
                ASSERT_LT(size_t(entry) * 16 + 16, idx.size() + 1);
                EXPECT_EQ(std::memcmp(idx.data() + 16 * entry, "00dc", 4), 0) << entry;
                EXPECT_NE(rd32(idx.data() + 16 * entry + 4) & 0x10, 0u) << entry;
                EXPECT_EQ(int32_t(rd32(idx.data() + 16 * entry + 12)), keys[n].size);
            } else {
                // the chunk header of the packet ffprobe reads there
                EXPECT_EQ(rd64(d.data() + at + 8) + 8, keys[n].pos) << "element " << n;
            }
        }
    }
    EXPECT_EQ(n, keys.size());
    EXPECT_EQ(at, d.size());
}

INSTANTIATE_TEST_SUITE_P(Avi, ReaderDump,
                         ::testing::Values(DumpCase{"mpeg4_mp3.avi", 0, 0}, DumpCase{"mpeg4_mp3.avi", 2, 0},
                                           DumpCase{"rw_absidx.avi", 0, 1}, DumpCase{"rw_absidx.avi", 2, 1},
                                           DumpCase{"rw_junk.avi", 2, 0}, DumpCase{"mpeg4_intra.avi", 0, 0},
                                           DumpCase{"mpeg4_intra.avi", 2, 0}));

// The crawl and the OpenDML readers keep no dump: the record ends after the
// reader kind.
TEST(ReaderDumpNone, CrawlAndOpenDml)
{
    struct {
        const char *file;
        int32_t mode;
        int32_t kind;
    } cases[] = {{"mpeg4_mp3.avi", 1, 2}, {"odml_ff.avi", 0, 1}, {"odml_ff.avi", 2, 3}, {"rw_odml.avi", 0, 1}};
    for (auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.file << " mode " << c.mode);
        Opened o(fixture(c.file), c.mode, 0);
        ASSERT_NE(o.s, nullptr);
        int32_t kind = -1;
        EXPECT_TRUE(reader_dump(o.s, &kind).empty());
        EXPECT_EQ(kind, c.kind);
    }
}

// The estimating search: a full idx1 reader built with estimate set takes
// as seek_time the first key frame walking back from the entry the time
// would have in an even spread. In a file of one stream the entries are
// its frames, so it lands on ffprobe's key frame at or before the time,
// reported at most one frame early; in an interleaved file on some key
// frame, and reading goes on from there.
TEST(Idx1Estimate, LandsOnAKeyFrame)
{
    for (const char *name : {"mpeg4_only.avi", "mpeg4_mp3.avi", "rw_absidx.avi"}) {
        SCOPED_TRACE(name);
        const std::string path = fixture(name);
        std::vector<Packet> video = ffprobe_packets(path, "v:0");
        ASSERT_GE(video.size(), 20u);
        Opened o(path, SAVID_MODE_FULL, 0);
        ASSERT_NE(o.s, nullptr);
        savids *s = o.s;
        s->indx.destroy(&s->indx, s);
        ASSERT_EQ(savid_idx1_ctor(&s->indx, s, 1), 0);
        s->indx.strm_duration = s->duration;
        ASSERT_EQ(s->indx.rewind(&s->indx, s), 0);
        const bool single = std::string(name) == "mpeg4_only.avi";
        const double frame = double(s->ft.frame_dur);
        std::vector<uint8_t> buf(1 << 20);
        for (int64_t T : {int64_t(4000000), int64_t(12345678), int64_t(20000000), s->duration - 1}) {
            SCOPED_TRACE(T);
            int64_t out = -1;
            ASSERT_EQ(savids_seek(s, &T, &out, 0), 0);
            int32_t len = 0;
            int64_t st = -1, en = -1;
            ASSERT_EQ(savids_get_frm(s, buf.data(), int32_t(buf.size()), &len, &st, &en), 0);
            EXPECT_EQ(st, out);
            const std::string md5 = md5_hex(buf.data(), size_t(len));
            size_t k = 0;
            while (k < video.size() && !(video[k].md5 == md5 && video[k].size == len)) k++;
            ASSERT_LT(k, video.size()) << "not one of ffprobe's packets";
            EXPECT_TRUE(video[k].key);
            if (single) {
                size_t want = 0;
                for (size_t i = 0; i < video.size(); i++)
                    if (video[i].key && video[i].t <= T) want = i;
                EXPECT_EQ(k, want);
                EXPECT_LE(double(out), double(video[k].t) + 1.0);
                EXPECT_GT(double(out), double(video[k].t) - frame - 1.0);
            }
            // the next packet follows, a frame per chunk later (empty
            // chunks, which ffprobe drops, take a frame's time too)
            int frames = 0;
            do {
                ASSERT_EQ(savids_get_frm(s, buf.data(), int32_t(buf.size()), &len, &st, &en), 0);
                frames++;
            } while (len == 0 && frames < 20);
            ASSERT_LT(k + 1, video.size());
            EXPECT_EQ(md5_hex(buf.data(), size_t(len)), video[k + 1].md5);
            EXPECT_NEAR(double(st - out), frame * frames, 1.0 * frames);
        }
        // outside 0 to the duration: no estimate
        int64_t out = 0;
        EXPECT_EQ(s->indx.seek_time(&s->indx, s, s->duration, &out), -1);
        EXPECT_EQ(s->indx.seek_time(&s->indx, s, -1, &out), -1);
        // below one entry's share: the first key frame, searched forward
        ASSERT_EQ(s->indx.seek_time(&s->indx, s, 1, &out), 0);
        s->locate_pending = 1;
        int32_t len = 0;
        int64_t st, en;
        ASSERT_EQ(savids_get_frm(s, buf.data(), int32_t(buf.size()), &len, &st, &en), 0);
        EXPECT_EQ(md5_hex(buf.data(), size_t(len)), video[0].md5);
    }
}

struct Walk {
    std::vector<std::pair<int64_t, int64_t>> movi; // payload start (after the type), size
    std::vector<uint32_t> forms;
    int32_t calls = 0;
};
Walk *g_walk = nullptr;

int32_t on_riff(const scmn_mfal *m, void *f, savid *, const savid_chunk *)
{
    uint8_t t[4];
    if (m->read(f, t, 4) != 4) return -1;
    g_walk->forms.push_back(le32(t));
    g_walk->calls++;
    return 0;
}
int32_t on_movi(const scmn_mfal *m, void *f, savid *, const savid_chunk *c)
{
    int64_t p = 0;
    m->tell(f, &p);
    g_walk->movi.emplace_back(p, c->size);
    g_walk->calls++;
    int64_t n = c->size;
    return m->skip(f, &n) == 0 ? 0 : -1;
}
int32_t on_movi_stop(const scmn_mfal *m, void *f, savid *h, const savid_chunk *c)
{
    on_movi(m, f, h, c);
    return 9;
}
int32_t descend(const scmn_mfal *, void *, savid *, const savid_chunk *) { return 0; }

// The walk and its single step over ffmpeg's OpenDML file: the RIFF forms
// "AVI " and "AVIX", and two movi lists that hold every packet ffprobe
// reads (its packet positions), the AVIX one those after the second RIFF.
TEST(RiffWalk, OpenDmlFileAsFfprobeReadsIt)
{
    const std::string path = fixture("odml_ff.avi");
    std::vector<Packet> all = ffprobe_packets(path, nullptr);
    ASSERT_GT(all.size(), 100u);
    mfal::PosixFile pf(path);
    const scmn_mfal *m = pf.table();
    void *f = m->open(m, VORNFF_OPEN_HEADER);
    ASSERT_NE(f, nullptr);
    Walk w;
    g_walk = &w;
    savid_riff_handler table[] = {{fcc("RIFF"), on_riff}, {fcc("movi"), on_movi}};
    if (table[0].id > table[1].id) std::swap(table[0], table[1]);
    EXPECT_EQ(savid_riff_parse(m, f, table, 2, nullptr), 1);
    ASSERT_EQ(w.forms.size(), 2u);
    EXPECT_EQ(w.forms[0], fcc("AVI "));
    EXPECT_EQ(w.forms[1], fcc("AVIX"));
    ASSERT_EQ(w.movi.size(), 2u);
    size_t in_second = 0;
    for (const Packet &p : all) {
        bool inside = false;
        // ffprobe's position is the payload's, after the chunk header
        for (auto &mv : w.movi) inside |= p.pos - 8 >= mv.first && p.pos + p.size <= mv.first + mv.second;
        EXPECT_TRUE(inside) << "packet at " << p.pos;
        in_second += p.pos >= w.movi[1].first;
    }
    EXPECT_GT(in_second, 10u);
    EXPECT_LT(in_second, all.size() - 10);
    // the second RIFF starts right after the first one
    std::vector<uint8_t> head = file_bytes(path, 0, 8);
    const int64_t avix = 8 + int64_t(rd32(head.data() + 4));
    std::vector<uint8_t> b = file_bytes(path, avix, 12);
    ASSERT_EQ(std::memcmp(b.data() + 8, "AVIX", 4), 0);

    // one step from there: the RIFF handler's result, the file after its
    // form type; the next step skips nothing and stops at the movi list
    int64_t at = avix;
    ASSERT_EQ(m->seek(f, &at), 0);
    w = Walk{};
    EXPECT_EQ(savids_riff_parse_avix(m, f, table, 2, nullptr), 0);
    EXPECT_EQ(w.calls, 1);
    ASSERT_EQ(w.forms.size(), 1u);
    EXPECT_EQ(w.forms[0], fcc("AVIX"));
    savid_riff_handler stop[] = {{fcc("movi"), on_movi_stop}};
    EXPECT_EQ(savids_riff_parse_avix(m, f, stop, 1, nullptr), 9);
    ASSERT_EQ(w.movi.size(), 1u);
    EXPECT_EQ(w.movi[0].first, avix + 24);
    EXPECT_EQ(w.movi[0].second, int64_t(rd32(file_bytes(path, avix + 16, 4).data())) - 4);
    // without a handler for what follows, the step skips to the end
    at = avix;
    ASSERT_EQ(m->seek(f, &at), 0);
    savid_riff_handler none[] = {{fcc("idx1"), descend}};
    EXPECT_EQ(savids_riff_parse_avix(m, f, none, 1, nullptr), 1);
    // no whole header left
    int64_t end = 0;
    m->size(f, &end);
    at = end - 4;
    m->seek(f, &at);
    EXPECT_EQ(savids_riff_parse_avix(m, f, table, 2, nullptr), 1);
    EXPECT_EQ(savids_riff_parse_avix(nullptr, f, table, 2, nullptr), -7);
    EXPECT_EQ(savid_riff_parse(m, nullptr, table, 2, nullptr), -7);
    m->close(f);
    g_walk = nullptr;
}

} // namespace
