// ASF parser: tags and covers as mutagen wrote them, the side index file and
// its open rule, seeks in every mode against ffprobe's key frames.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <mediathumb/swmf.h>
#include <mfal/mfal_testing.h>

namespace {

// FIXTURE_DIR replaces the whole root, not just a part of it, and "/asf/" is added either way.
// Without it the path is relative, so the test must run from the directory that holds build/dev.
std::string fx(const char *name)
{
    const char *d = std::getenv("FIXTURE_DIR");
    return std::string(d ? d : "build/dev/fixtures") + "/asf/" + name;
}

// The engine's path source over a file.
struct PathSource {
    explicit PathSource(std::string p) : path(std::move(p))
    {
        t.open = sthmb_file_open;
        t.close = sthmb_file_close;
        t.read = sthmb_file_read;
        t.write = sthmb_file_write;
        t.tell = sthmb_file_tell;
        t.seek = sthmb_file_seek;
        t.skip = sthmb_file_skip;
        t.size = sthmb_file_size;
        // The table carries a bare pointer into this object's own path string. A copied or moved
        // PathSource would still point at the old object's characters, so keep it in place, and
        // declare it before the Opened that uses it: locals are destroyed in reverse order.
        t.user = const_cast<char *>(path.c_str());
    }
    std::string path;
    scmn_mfal t{};
};

// Keeps only the low byte of each little-endian unit and drops those that are zero, so it suits
// ASCII text alone. The bytes 54 00 69 00 00 00 give "Ti": the terminator vanishes, and the loop
// bound ignores an odd last byte.
std::string utf16(const scmn_text &t)
{
    std::string s;
    const auto *p = reinterpret_cast<const uint8_t *>(t.data);
    for (int32_t i = 0; i + 1 < t.length; i += 2)
        if (p[i]) s += char(p[i]);
    return s;
}

// ffprobe: the video key frames of wmv2_wmav2.asf (GOP 25 at 25 fps) stand
// at 0.046 s + whole seconds.
int64_t key_at(int k) { return 460000 + int64_t(k) * 10000000; }

struct Opened {
    explicit Opened(const scmn_mfal *t)
    {
        // The members below are initialised before this body runs, so info and err are valid
        // targets here. A failed open leaves h null, which is why the tests assert on h before
        // they look at info.
        h = swmfd_create(t, nullptr, &info, &err);
    }
    ~Opened() { swmfd_delete(h); }
    swmfd *h = nullptr;
    swmfd_info info{};
    int32_t err = 0;
};

// Gives -1 when no stream is video; a caller that indexes streams[] with the result has to rule
// that out first.
int first_video(const swmfd_info &info)
{
    for (int i = 0; i < info.stream_count; i++)
        if (info.kinds[i] == SWMF_KIND_VIDEO) return i;
    return -1;
}

// Seeks and reads the frame there: its time must be the one reported, but
// for a seek to the first packet, which reports 0 within the Preroll.
int64_t seek_read(swmfds *s, const int64_t *t, uint32_t mode, int32_t *rc, int64_t *read = nullptr)
{
    // The -1 is a marker: no expected key frame time equals it, so a seek that reports success
    // without storing a time fails the comparison in the caller.
    int64_t out = -1;
    *rc = swmfds_seek(s, t, &out, mode);
    // A failed seek ends here with no frame read, and *read keeps whatever the caller put there.
    if (*rc != 0) return out;
    std::vector<uint8_t> buf(1 << 16);
    int32_t len = 0;
    int64_t st = -1, en = 0;
    EXPECT_EQ(swmfds_get_frm(s, buf.data(), int32_t(buf.size()), &len, &st, &en, nullptr), 0);
    // Passing read hands the frame's own time to the caller and switches off the equality check.
    // That is needed where the seek reports 0 but the first frame stands at 460000.
    if (read) *read = st;
    else EXPECT_EQ(st, out);
    return out;
}

TEST(AsfFile, TagsAndCoversAsMutagenWrote)
{
    PathSource src(fx("tagged.asf"));
    Opened o(&src.t);
    ASSERT_NE(o.h, nullptr) << o.err;
    ASSERT_NE(o.info.tags, nullptr);
    const sthmb_tagset &t = *o.info.tags;
    EXPECT_EQ(utf16(t.title.text), "Title");
    EXPECT_EQ(utf16(t.artist.text), "Artist");
    EXPECT_EQ(utf16(t.album.text), "The Album");
    EXPECT_EQ(utf16(t.album_artist.text), "The Band");
    EXPECT_EQ(utf16(t.genre.text), "Jazz");
    EXPECT_EQ(utf16(t.composer.text), "Composer");
    EXPECT_EQ(utf16(t.writer.text), "Writer");
    EXPECT_EQ(t.title.text.encoding, 701);
    EXPECT_EQ(t.year, 2019);
    EXPECT_EQ(t.track_number, 12);
    EXPECT_EQ(t.disc_number, 2);
    // in the order ffprobe lists them: the PNG, then the JPEG
    ASSERT_EQ(t.cover_count, 2);
    EXPECT_EQ(t.covers[0].mt, 503);
    EXPECT_EQ(t.covers[0].data_size, 48);
    // 0x89 is the first byte of a PNG signature, and 0xFF below is the first byte of a JPEG, so
    // the two covers are told apart by their data and not only by the recorded type.
    EXPECT_EQ(t.covers[0].addr[0], 0x89);
    EXPECT_EQ(t.covers[1].mt, 501);
    EXPECT_EQ(t.covers[1].data_size, 66);
    EXPECT_EQ(t.covers[1].addr[0], 0xFF);
    EXPECT_EQ(o.info.drm, nullptr);
}

TEST(AsfFile, DrmObjectsRecorded)
{
    PathSource src(fx("drm.asf"));
    Opened o(&src.t);
    ASSERT_NE(o.h, nullptr) << o.err;
    ASSERT_NE(o.info.drm, nullptr);
    const swmfd_drm &d = *o.info.drm;
    // Compares the whole mask, so a flag set in excess fails as well as a missing one.
    EXPECT_EQ(d.flags, SWMF_DRM_CONTENT_ENC | SWMF_DRM_EXT_CONTENT_ENC | SWMF_DRM_PSI);
    // Builds each string from pointer and length, so the comparison needs no terminator after the
    // data and also catches a wrong length.
    auto str = [](const uint8_t *p, int32_t n) { return std::string(reinterpret_cast<const char *>(p), size_t(n)); };
    EXPECT_EQ(str(d.secret, d.secret_len), "SECRET-7f3a9c1e-do-not-log");
    EXPECT_EQ(str(d.key_id, d.key_id_len), "KID-0001");
    EXPECT_EQ(str(d.license_url, d.license_url_len), "https://license.example/acquire");
    EXPECT_EQ(str(d.ext, d.ext_len), "<WRMHEADER>ext</WRMHEADER>");
    EXPECT_EQ(str(d.psi, d.psi_len), "psi-record-data");
    // the objects change nothing of the streams
    EXPECT_EQ(o.info.stream_count, 2);
    EXPECT_EQ(o.h->index_usable, 1);
}

TEST(AsfFile, SideIndexOnlyFromThePathSource)
{
    PathSource in(fx("wmv2_wmav2.asf")), side(fx("side.asf"));
    Opened a(&in.t), b(&side.t);
    ASSERT_NE(a.h, nullptr);
    ASSERT_NE(b.h, nullptr);
    const int v = first_video(a.info);
    ASSERT_GE(v, 0);
    // The index v was found in the first file and is used for the second too, and again for the
    // third open below: the fixtures must keep the same stream order.
    const swmfds &sa = a.h->streams[v], &sb = b.h->streams[v];
    EXPECT_EQ(a.h->index_usable, 1);
    EXPECT_EQ(b.h->index_usable, 1);
    ASSERT_GT(sa.idx_count, 4);
    ASSERT_EQ(sa.idx_count, sb.idx_count);
    for (int i = 0; i < sa.idx_count; i++) {
        EXPECT_EQ(sa.idx[i].pos, sb.idx[i].pos) << i;
        EXPECT_EQ(sa.idx[i].time, sb.idx[i].time) << i;
        EXPECT_EQ(sa.idx[i].packet, sb.idx[i].packet) << i;
    }
    // another table's user data is never taken for a name
    mfal::PosixFile posix(fx("side.asf"));
    // The same file as side above, opened through a different table. Only the source differs, so
    // an index that turned up here could not be explained by the file's content.
    Opened c(posix.table());
    ASSERT_NE(c.h, nullptr);
    EXPECT_EQ(c.h->index_usable, 0);
    EXPECT_EQ(c.h->streams[v].idx_count, 0);
}

// One seek and its expected outcome, times in units of 100 ns (20460000 is 2.046 s). A want of 0
// has a second meaning: run_seeks then checks the frame read against the first key frame instead
// of against the reported time. With a nonzero rc, want is not looked at.
struct SeekCase {
    uint32_t mode;
    int64_t t;
    int32_t rc;
    int64_t want;
};

void run_seeks(const scmn_mfal *table, const std::vector<SeekCase> &cases, const char *what)
{
    Opened o(table);
    ASSERT_NE(o.h, nullptr);
    const int v = first_video(o.info);
    for (const SeekCase &c : cases) {
        int32_t err = 0;
        // Each case opens the stream afresh, so no seek starts from where the last one ended. The
        // close at the end of the loop body is required, since a stream that is still open cannot
        // be opened again.
        swmfds *s = swmfds_open(o.h, v, &err);
        ASSERT_NE(s, nullptr) << err;
        int32_t rc = 0;
        int64_t first = -1;
        int64_t got = seek_read(s, &c.t, c.mode, &rc, c.want == 0 ? &first : nullptr);
        EXPECT_EQ(rc, c.rc) << what << " mode " << c.mode << " t " << c.t;
        if (rc == 0 && c.want == 0) {
            EXPECT_EQ(first, key_at(0)) << what;
        }
        if (rc == 0) {
            EXPECT_EQ(got, c.want) << what << " mode " << c.mode << " t " << c.t;
        }
        swmfds_close(s);
    }
}

// Mode 3 picks by distance: 26000000 is 5540000 past key_at(2) but 4460000 short of key_at(3), so
// it goes up, while 22000000 is only 1540000 past key_at(2) and goes down.
const std::vector<SeekCase> kIndexSeeks = {
    {0, 25000000, 0, key_at(2)},  // from the entry of 3 s back to 2.046 s
    {0, 20460000, 0, key_at(2)},  // exactly on a key frame
    {0, 5000000, 0, key_at(0)},
    {3, 26000000, 0, key_at(3)},  // nearer above
    {3, 22000000, 0, key_at(2)},  // nearer below
    // the entry after the one for 2.5 s names the packet of 2.046 s (the
    // index times are send times less the Preroll): the walk goes on to the
    // first key frame after the time
    {1, 25000000, 0, key_at(3)},
    {1, 20460000, 0, key_at(3)},  // exactly on a key frame: the next one
    {1, -1, 0, key_at(0)},        // no time: the first key frame
    {0, 0, 0, 0},                 // time 0: the first packet, within the Preroll
    {3, 900000000, 0, 0},         // beyond the duration: the first packet
    {0, -5, -1, 0},
};

TEST(AsfSeek, InFileIndexAndSideFileLandOnFfprobeKeyFrames)
{
    PathSource in(fx("wmv2_wmav2.asf")), side(fx("side.asf"));
    // Both sources run the same list, so a change that alters the result for one way of loading
    // the index shows up against the other.
    run_seeks(&in.t, kIndexSeeks, "in-file index");
    run_seeks(&side.t, kIndexSeeks, "side file");
}

TEST(AsfSeek, CrawlWithoutIndexLandsOnKeyFrames)
{
    mfal::PosixFile posix(fx("side.asf")); // not a path source: no side file, no index
    run_seeks(posix.table(),
              {{0, 25000000, 0, key_at(2)}, {3, 51000000, 0, key_at(5)}, {1, 25000000, 0, key_at(3)},
               {1, -1, 0, key_at(0)}},
              "crawl");
}

TEST(AsfSeek, ModeTwoAfterOpenAndTheKeyFrameTable)
{
    PathSource in(fx("wmv2_wmav2.asf"));
    Opened o(&in.t);
    ASSERT_NE(o.h, nullptr);
    const int v = first_video(o.info);
    int32_t err = 0;
    swmfds *s = swmfds_open(o.h, v, &err);
    ASSERT_NE(s, nullptr);
    int64_t out = 0;
    // Mode 2 takes a null time and answers 1 here, whereas the mode 0 call below, with both
    // pointers null, is refused with -5.
    EXPECT_EQ(swmfds_seek(s, nullptr, &out, 2), 1);
    EXPECT_EQ(swmfds_seek(s, nullptr, nullptr, 0), -5);
    EXPECT_EQ(swmfds_seek(s, nullptr, &out, 4), -1);
    int32_t need = 0, count = 0;
    // A null buffer of size 0 only asks for the sizes: need is in bytes, count in items. The real
    // call must pass need, not count.
    ASSERT_EQ(swmfds_get_idx_table(s, nullptr, 0, &need, &count), 0);
    EXPECT_GT(count, 4);
    std::vector<swmfds_idx_item> items(static_cast<size_t>(count));
    // One byte too few is refused with -6 as a whole, and the two size outputs may be null.
    EXPECT_EQ(swmfds_get_idx_table(s, items.data(), uint32_t(need) - 1, nullptr, nullptr), -6);
    ASSERT_EQ(swmfds_get_idx_table(s, items.data(), uint32_t(need), &need, &count), 0);
    EXPECT_EQ(items[0].time, 0);
    // Strictly rising times also mean that no key frame is listed twice.
    for (int i = 1; i < count; i++) EXPECT_GT(items[i].time, items[i - 1].time);
    swmfds_close(s);
}

TEST(AsfSeek, WmaOnlySeeksProportionally)
{
    PathSource in(fx("wma_only.wma"));
    Opened o(&in.t);
    ASSERT_NE(o.h, nullptr);
    EXPECT_EQ(o.h->index_usable, 1);
    int32_t err = 0;
    swmfds *s = swmfds_open(o.h, 0, &err);
    ASSERT_NE(s, nullptr);
    const int64_t t = 40000000;
    int32_t rc = 0;
    int64_t got = seek_read(s, &t, 0, &rc);
    ASSERT_EQ(rc, 0);
    // packet N * t / D: the first payload starting there
    const swmfd *f = o.h;
    const int64_t D = f->play_duration - f->preroll;
    // Multiplies before dividing to keep the fraction, and in unsigned arithmetic. With 200
    // packets and D = 10 s, a t of 4 s would give 200 * 40000000 / 100000000 = packet 80.
    const int64_t n = int64_t(uint64_t(f->total_packets) * uint64_t(t) / uint64_t(D));
    // With n = 0 the expected place would be the start of the data, and a seek that did nothing
    // could pass.
    EXPECT_GE(n, 1);
    // the first audio payload of packet n
    const int64_t pos = f->first_packet + n * int64_t(f->max_packet);
    // Moves the stream's own file handle directly, behind the parser's back, and lets
    // swmfds_goto_keyfrm find the frame from there. This has to come after seek_read, whose result
    // is already held in got.
    ASSERT_EQ(s->table->seek(s->fh, &pos), 0);
    int64_t there = -1;
    ASSERT_EQ(swmfds_goto_keyfrm(s, &there), 0);
    EXPECT_EQ(got, there);
    EXPECT_GT(got, 0);
    swmfds_close(s);
}

TEST(AsfFile, BadHandlesAndStreamIndexes)
{
    // Null handles must be accepted by both calls; there is no result to check, only that they
    // return.
    swmfd_delete(nullptr);
    swmfds_close(nullptr);
    EXPECT_EQ(swmfds_get_frm(nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr), -5);
    int32_t err = 0;
    EXPECT_EQ(swmfds_open(nullptr, 0, &err), nullptr);
    PathSource in(fx("wmv2_wmav2.asf"));
    Opened o(&in.t);
    ASSERT_NE(o.h, nullptr);
    EXPECT_EQ(swmfds_open(o.h, 32, &err), nullptr);
    EXPECT_EQ(err, -5);
    swmfds *s = swmfds_open(o.h, 0, &err);
    ASSERT_NE(s, nullptr);
    // Stream 0 is still open through s, so a second open is refused with the same code as an index
    // out of range, and s stays usable for the reads below.
    EXPECT_EQ(swmfds_open(o.h, 0, &err), nullptr);
    EXPECT_EQ(err, -5);
    // two size queries in a row report the same size
    int32_t a = 0, b = 0;
    // A null buffer asks for the size of the next frame without consuming it, which is why the
    // second query must agree.
    ASSERT_EQ(swmfds_get_frm(s, nullptr, 0, &a, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(swmfds_get_frm(s, nullptr, 0, &b, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(a, b);
    std::vector<uint8_t> buf(static_cast<size_t>(a));
    int32_t len = 0;
    EXPECT_EQ(swmfds_get_frm(s, buf.data(), a - 1, &len, nullptr, nullptr, nullptr), -6);
    swmfds_close(s);
}

} // namespace

namespace {

// A minimal file in memory: Header Object with File Properties and one
// Stream Properties object, an empty Data Object, optionally a Simple Index.
struct Builder {
    // Fields are appended in little-endian order, each width built from the next smaller one:
    // u16(0x0201) stores 01 02.
    std::vector<uint8_t> b;
    void u8(unsigned v) { b.push_back(uint8_t(v)); }
    void u16(unsigned v) { u8(v & 0xFF); u8(v >> 8); }
    void u32(uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); }
    void u64(uint64_t v) { u32(uint32_t(v)); u32(uint32_t(v >> 32)); }
    void raw(const uint8_t *p, size_t n) { b.insert(b.end(), p, p + n); }
    void obj(const uint8_t *g, const std::vector<uint8_t> &body)
    {
        raw(g, 16);
        // The size field counts the 24 bytes of GUID and size as well as the body: the 80-byte
        // File Properties body built below gives 104.
        u64(24 + body.size());
        raw(body.data(), body.size());
    }
};

// index_size is only the size the index object claims. Whatever nonzero value is given, the same
// 104 bytes are written (56 fixed and 8 entries of 6), which lets a test make the claim disagree
// with the content; 0 leaves the object out. file_size likewise goes into the header unchecked.
std::vector<uint8_t> make_file(bool video, const std::vector<uint8_t> &ts, int64_t index_size,
                               uint64_t file_size = 0)
{
    Builder fp;
    for (int i = 0; i < 16; i++) fp.u8(0);
    // In order: File Size, creation date, packet count, play duration and send duration (10 s each
    // in 100 ns units), Preroll.
    fp.u64(file_size); fp.u64(0); fp.u64(0); fp.u64(100000000); fp.u64(100000000); fp.u64(0);
    fp.u32(2); fp.u32(512); fp.u32(512); fp.u32(0);
    Builder sp;
    sp.raw(video ? SWMF_GUID_MEDIA_VIDEO : SWMF_GUID_MEDIA_AUDIO, 16);
    for (int i = 0; i < 16; i++) sp.u8(0);
    sp.u64(0); sp.u32(uint32_t(ts.size())); sp.u32(0); sp.u16(1); sp.u32(0);
    sp.raw(ts.data(), ts.size());
    Builder objs;
    objs.obj(SWMF_GUID_FILE_PROP, fp.b);
    objs.obj(SWMF_GUID_STRM_PROP, sp.b);
    Builder f;
    f.raw(SWMF_GUID_HDR, 16);
    // 30 is the header's fixed part: GUID 16, size 8, object count 4 and two reserved bytes. The
    // Data Object's 50 below is likewise its fixed part alone, so it holds no packets.
    f.u64(30 + objs.b.size());
    f.u32(2); f.u16(0x0201);
    f.raw(objs.b.data(), objs.b.size());
    f.raw(SWMF_GUID_DATA, 16);
    f.u64(50);
    for (int i = 0; i < 16; i++) f.u8(0);
    f.u64(0); f.u16(0x0101);
    if (index_size) {
        f.raw(SWMF_GUID_SIMPLE_INDEX, 16);
        f.u64(uint64_t(index_size));
        for (int i = 0; i < 16; i++) f.u8(0);
        f.u64(10000000); f.u32(1); f.u32(8);
        for (int i = 0; i < 8; i++) { f.u32(uint32_t(i)); f.u16(1); }
    }
    return f.b;
}

// Lays out 11 bytes of video prefix and then a 40-byte bitmap header, so the bit count falls at
// 25, the FourCC at 27 and codec data from 51. Each later field is written only if n reaches it,
// to allow truncated records; n must be at least 5 for the width and height bytes. The memcpy
// stores the FourCC in host byte order, which matches the file on a little-endian machine.
std::vector<uint8_t> video_ts(size_t n, uint32_t fourcc)
{
    std::vector<uint8_t> t(n, 0);
    t[0] = 96; t[4] = 64;
    if (n >= 27) t[25] = 24;
    if (n >= 31) std::memcpy(&t[27], &fourcc, 4);
    for (size_t i = 51; i < n; i++) t[i] = uint8_t(i);
    return t;
}

struct RecordCase {
    const char *what;
    bool video;
    std::vector<uint8_t> ts;
    uint32_t tag;
    int32_t config;
};

TEST(AsfFile, ShortAndWrappedTypeSpecificData)
{
    // 59 bytes leave 8 after the bitmap header. The outer FourCC reads "PRDY", the real one sits
    // in the last 4, and the expected config length is the other 4.
    std::vector<uint8_t> prdy = video_ts(59, 0x59445250);
    const uint32_t wmv2 = 0x32564D57;
    std::memcpy(&prdy[55], &wmv2, 4);
    // An 18-byte wave header with 12 extra bytes. The last two, at 28 and 29, hold the real tag
    // 0x0161, so 12 - 2 = 10 config bytes are expected.
    std::vector<uint8_t> w5052(18 + 12, 0);
    w5052[0] = 0x52; w5052[1] = 0x50; w5052[16] = 12;
    w5052[28] = 0x61; w5052[29] = 0x01;
    // One extra byte cannot hold a two-byte inner tag, so the outer 0x5052 is expected to stay and
    // the config to be empty.
    std::vector<uint8_t> w5052_short(18 + 1, 0);
    w5052_short[0] = 0x52; w5052_short[1] = 0x50; w5052_short[16] = 1;
    std::vector<uint8_t> cb_over(18, 0);
    cb_over[0] = 0x61; cb_over[1] = 0x01; cb_over[16] = 200; // cbSize beyond the data
    const std::vector<RecordCase> cases = {
        {"PRDY: the FourCC in bytes 55-58", true, prdy, wmv2, 4},
        {"video short of byte 27", true, video_ts(26, 0), 0, 0},
        {"video with 51 bytes", true, video_ts(51, wmv2), wmv2, 0},
        {"0x5052 with cbSize 12", false, w5052, 0x161, 10},
        {"0x5052 with cbSize 1", false, w5052_short, 0x5052, 0},
        {"cbSize beyond the data", false, cb_over, 0x161, 0},
    };
    for (const RecordCase &c : cases) {
        std::vector<uint8_t> file = make_file(c.video, c.ts, 0);
        mfal::MemFile mem(file.data(), file.size());
        Opened o(mem.table());
        ASSERT_NE(o.h, nullptr) << c.what;
        EXPECT_EQ(o.info.codec_tags[0], c.tag) << c.what;
        // Starts at -1 so that an expected length of 0 proves the call wrote it.
        int32_t len = -1;
        EXPECT_EQ(swmfd_get_format(o.h, 0, nullptr, &len), 0);
        EXPECT_EQ(len, c.config) << c.what;
    }
}

TEST(AsfFile, SimpleIndexSizes)
{
    // below its fixed 56 bytes the object is refused; 8 entries make it usable
    const struct {
        int64_t size;
        // At 56 the object claims no room for entries, and 56 + 6 * 4 has room for 4 while the
        // count field says 8; both leave the index unusable, yet the file must still open.
        int usable;
    } cases[] = {{50, 0}, {56, 0}, {56 + 6 * 8, 1}, {56 + 6 * 4, 0}};
    for (const auto &c : cases) {
        std::vector<uint8_t> file = make_file(true, video_ts(51, 0x32564D57), c.size);
        mfal::MemFile mem(file.data(), file.size());
        Opened o(mem.table());
        ASSERT_NE(o.h, nullptr) << c.size;
        EXPECT_EQ(o.h->index_usable, c.usable) << c.size;
    }
}

} // namespace

// Header times at the ends of their range (play duration, send duration,
// Preroll, index interval): the open, the duration and seeks in every mode
// stay defined (no wrap of a signed product or difference).
TEST(AsfFile, ExtremeHeaderTimesStayInRange)
{
    std::vector<uint8_t> base;
    {
        FILE *f = std::fopen(fx("wmv2_wmav2.asf").c_str(), "rb");
        ASSERT_NE(f, nullptr);
        uint8_t b[65536];
        size_t n;
        while ((n = std::fread(b, 1, sizeof b, f)) > 0) base.insert(base.end(), b, b + n);
        std::fclose(f);
    }
    static const uint8_t kFileProps[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                           0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
    static const uint8_t kSimpleIndex[16] = {0x90, 0x08, 0x00, 0x33, 0xB1, 0xE5, 0xCF, 0x11,
                                             0x89, 0xF4, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xCB};
    // Returns 0 for "not found". That is unambiguous here because the file starts with the Header
    // Object's GUID, so neither GUID searched for can stand at 0.
    auto find = [&](const uint8_t *guid) {
        for (size_t i = 0; i + 16 <= base.size(); i++)
            if (!std::memcmp(&base[i], guid, 16)) return i;
        return size_t(0);
    };
    const size_t fp = find(kFileProps), si = find(kSimpleIndex);
    ASSERT_GT(fp, 0u);
    auto put64 = [](std::vector<uint8_t> &d, size_t at, uint64_t v) {
        for (int k = 0; k < 8; k++) d[at + k] = uint8_t(v >> (8 * k));
    };
    // The rows aim at different arithmetic. All ones reads as -1 when signed. The third row's
    // Preroll overflows 64 bits when turned from ms into 100 ns units, while the fourth's, about
    // 2.8e18 after conversion, still fits. The last row has an index interval of 0, which cannot
    // be divided by.
    const uint64_t kCases[][4] = {
        // play duration, send duration, Preroll (ms), index interval
        {~0ull, ~0ull, ~0ull, ~0ull},
        {~0ull, 0, 0, 10000000},
        {0x7FFFFFFFFFFFFFFFull, 1, 0x7FFFFFFFFFFFFFFFull, 1},
        {1, 1, 0xFFFFFFFFFFFFull, 0x8000000000000000ull},
        {0x8000000000000000ull, 0, 1000, 0},
    };
    for (const auto &c : kCases) {
        std::vector<uint8_t> d = base;
        // 24 steps over the object's GUID and size. In the body, 40 bytes (file ID 16, File Size
        // 8, creation date 8, packet count 8) precede the play duration; send duration and Preroll
        // follow at 48 and 56.
        put64(d, fp + 24 + 40, c[0]);
        put64(d, fp + 24 + 48, c[1]);
        put64(d, fp + 24 + 56, c[2]);
        // The interval follows the 16-byte file ID in the index body. With si at 0 the patch must
        // be skipped, or it would overwrite header bytes.
        if (si) put64(d, si + 24 + 16, c[3]);
        mfal::MemFile m(d.data(), d.size());
        Opened o(m.table());
        if (!o.h) continue; // refusing such a header is as good
        EXPECT_GE(o.info.duration, 0);
        const int v = first_video(o.info);
        if (v < 0) continue;
        int32_t err = 0;
        swmfds *s = swmfds_open(o.h, v, &err);
        if (!s) continue;
        for (int64_t t : {int64_t(0), int64_t(15000000), int64_t(1) << 40, INT64_MAX}) {
            for (uint32_t mode : {0u, 1u, 3u}) {
                int64_t out = -1;
                // Any return code is accepted, since the right answer for such a header is not
                // fixed; only a success with a negative time fails.
                const int32_t rc = swmfds_seek(s, &t, &out, mode);
                if (rc == 0) {
                    EXPECT_GE(out, 0);
                }
                uint8_t buf[1 << 14];
                int32_t len = 0;
                int64_t st = 0, en = 0;
                // The result is ignored on purpose: the read is there to run the time arithmetic
                // from wherever the seek ended, including after a failed one.
                swmfds_get_frm(s, buf, int32_t(sizeof buf), &len, &st, &en, nullptr);
            }
        }
        int32_t bytes = 0, count = 0;
        swmfds_get_idx_table(s, nullptr, 0, &bytes, &count);
        swmfds_close(s);
    }
}

TEST(AsfFile, IndexRegionFromTheFileSizeField)
{
    // the index region runs from the data end to the File Size the header
    // gives; a size before the data end, or one that reads negative, gives
    // an empty region
    const size_t real = make_file(true, video_ts(51, 0x32564D57), 56 + 6 * 8).size();
    const struct {
        uint64_t file_size;
        // ~0 - 39000 reads as -39001 when signed, and 1 << 63 as the lowest 64-bit value; 0 and 10
        // are plain sizes that end before the data does.
        bool whole;
    } cases[] = {{real, true}, {0, false}, {10, false}, {~uint64_t(0) - 39000, false}, {uint64_t(1) << 63, false}};
    for (const auto &c : cases) {
        std::vector<uint8_t> file = make_file(true, video_ts(51, 0x32564D57), 56 + 6 * 8, c.file_size);
        mfal::MemFile mem(file.data(), file.size());
        Opened o(mem.table());
        ASSERT_NE(o.h, nullptr) << c.file_size;
        // The index stays usable in every case, so a false File Size may change only the reported
        // region, not the loading of the entries.
        ASSERT_EQ(o.h->index_usable, 1) << c.file_size;
        const swmfd_region *idx = nullptr;
        for (int i = 0; i < o.info.region_count; i++)
            if (o.info.regions[i].kind == SCMN_REGION_INDEX) idx = &o.info.regions[i];
        ASSERT_NE(idx, nullptr) << c.file_size;
        EXPECT_EQ(idx->offset, o.h->data_end) << c.file_size;
        // Only the index object follows the data, so the whole region is its 56 + 48 = 104 bytes.
        EXPECT_EQ(idx->length, c.whole ? int64_t(real) - o.h->data_end : 0) << c.file_size;
        EXPECT_GE(idx->length, 0) << c.file_size;
    }
}
