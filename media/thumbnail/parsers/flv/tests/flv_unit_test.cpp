// FLV parser on hand-built files: the key-frame index and crawl seeks,
// the onMetaData cases, the AVC configuration and H.264 unit framing.
#include <vector>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "flv_build.h"
#include "flv_util.h"

namespace {

// Tests the parser on bytes made in memory, where the expected values can be worked out by hand
// from what the test wrote. Opened takes a file through create and open and releases it again, and
// run_seeks uses it to try a table of seeks, with a new parser for each. Other tests call the
// inner parts directly: the block list, the duration crawl, the metadata parser and the AVC
// configuration reader. Times are in units of 100 ns, so a second is 10,000,000 and a tag's
// millisecond is 10,000.
constexpr int64_t kSec = 10000000;

// Owns the bytes, the parser and one stream. The parser is given the address of mt.table, so mt
// has to outlive it: the destructor body closes the stream, then the parser, and mt goes after
// that. h or s stays null when opening fails, so tests assert on them before use.
struct Opened {
    MemTable mt;
    sflvd *h = nullptr;
    sflvds *s = nullptr;
    sflvd_info info{};
    explicit Opened(std::vector<uint8_t> bytes, int stream = 0) : mt(std::move(bytes))
    {
        const int64_t hint = 0;
        int32_t err = 0;
        h = sflvd_create(&mt.table, &hint, &info, &err);
        if (h) s = sflvds_open(h, stream, &err);
    }
    ~Opened()
    {
        sflvds_close(s);
        sflvd_delete(h);
    }
};

// reached_s counts only when result is 0; the failing cases just carry 0 there.
struct SeekCase {
    double target_s;
    uint32_t mode;
    int result;
    double reached_s;
};

void run_seeks(const std::vector<uint8_t> &file, const std::vector<SeekCase> &cases, const char *what)
{
    for (const SeekCase &c : cases) {
        Opened o(file);
        ASSERT_NE(o.s, nullptr) << what;
        // Rounded, not truncated: a product that falls just under a whole number would otherwise
        // put the target one unit before a key frame.
        const int64_t t = std::llround(c.target_s * kSec);
        int64_t reached = -1;
        const int r = sflvds_seek(o.s, &t, &reached, c.mode);
        EXPECT_EQ(r, c.result) << what << " target " << c.target_s << " mode " << c.mode;
        // A wrong result is already recorded above; a seek that failed, as expected or not, has no
        // position to compare.
        if (r != 0 || c.result != 0) continue;
        EXPECT_EQ(reached, std::llround(c.reached_s * kSec)) << what << " target " << c.target_s << " mode " << c.mode;
        Frame f;
        ASSERT_EQ(read_frame(o.s, &f), 0) << what;
        EXPECT_EQ(f.time, reached) << what << " target " << c.target_s << " mode " << c.mode;
    }
}

TEST(FlvSeek, IndexTimes0246)
{
    const auto file = keyframe_file({0, 2000, 4000, 6000}, 500, 7000, true);
    // A target of 5 s lies midway between 4 and 6, and mode 3 takes the earlier. Mode 1 from 7 s
    // finds no later key frame and gives 1. Mode 2 from 3.9 s lands on 2 s although 4 s is nearer.
    run_seeks(file,
              {{5, 0, 0, 4}, {5, 1, 0, 6}, {5, 3, 0, 4}, {5.5, 3, 0, 6}, {4, 0, 0, 4}, {7, 1, 1, 0}, {0, 0, 0, 0},
               {3.9, 2, 0, 2}},
              "index");
}

TEST(FlvSeek, CrawlWithoutIndex)
{
    // Without the keyframes object the seek has to find its key frames from the tags. The results
    // match those of the index, and mode 1 from exactly 4 s goes on to 6 s, as it wants a later
    // frame.
    const auto file = keyframe_file({0, 2000, 4000, 6000}, 500, 7000, false);
    // past the end: the last key frame
    run_seeks(file, {{5, 0, 0, 4}, {5, 1, 0, 6}, {5.5, 3, 0, 6}, {4.9, 3, 0, 4}, {3.1, 0, 0, 2}, {8, 0, 0, 6},
                     {4, 0, 0, 4}, {4, 1, 0, 6}, {5, 3, 0, 4}, {6, 1, 1, 0}},
              "crawl");
}

TEST(FlvSeek, FirstIndexEntryAfterTarget)
{
    // The index claims 0.04 s for the first key frame. Going by that, mode 0 at 0.02 s would find
    // nothing before the target, and mode 1 would stop at the first frame instead of at 2 s.
    const auto file = keyframe_file({0, 2000, 4000}, 500, 5000, true, 0.04);
    // the tags' own times decide, not the index's (the first key frame's
    // tag stands at 0)
    run_seeks(file, {{0.02, 0, 0, 0}, {0.02, 1, 0, 2}, {0, 0, 0, 0}}, "0.04");
}

TEST(FlvSeek, IndexOverThreeBlocks)
{
    std::vector<uint32_t> keys;
    for (uint32_t i = 0; i < 600; ++i) keys.push_back(i * 100);
    const auto file = keyframe_file(keys, 100, 59900, true);
    Opened o(file);
    ASSERT_NE(o.s, nullptr);
    int32_t bytes = 0, entries = 0;
    ASSERT_EQ(sflvds_get_idx_table(o.s, nullptr, 0, &bytes, &entries), 0);
    EXPECT_EQ(entries, 600);
    std::vector<uint8_t> table(static_cast<size_t>(bytes));
    // A table buffer one byte short is refused with -4.
    EXPECT_EQ(sflvds_get_idx_table(o.s, table.data(), uint32_t(bytes - 1), nullptr, nullptr), -4);
    ASSERT_EQ(sflvds_get_idx_table(o.s, table.data(), uint32_t(bytes), nullptr, nullptr), 0);
    int64_t t599;
    // An entry takes 16 bytes with its time in the last 8, so the time of entry 599 starts at byte
    // 599 * 16 + 8 = 9592.
    std::memcpy(&t599, table.data() + 599 * 16 + 8, 8);
    EXPECT_EQ(t599, 59900 * 10000LL);
    // Key frames stand every 0.1 s, so these targets fall at entries 254, 255 and 510. 51.05 s is
    // a tie, which goes to the earlier frame.
    run_seeks(file, {{25.4, 1, 0, 25.5}, {25.45, 0, 0, 25.4}, {51.05, 3, 0, 51.0}}, "600");
}

TEST(FlvMblk, FindAcrossBlocks)
{
    sflvd_mblk l;
    sflvd_mblk_ctor(&l, sizeof(sflvd_kfe));
    for (int64_t i = 0; i < 600; ++i) {
        // The time is ten times the position, so a found element can be checked as t / 10.
        const sflvd_kfe e = {i * 10, i};
        ASSERT_EQ(sflvd_mblk_elem_add(&l, &e), 0);
    }
    ASSERT_EQ(sflvd_mblk_upd_meta(&l, [](const void *e) { return static_cast<const sflvd_kfe *>(e)->time; }), 0);
    // A key function that gives 0 for every element is refused with -3; the lookups below still
    // have to work after that.
    EXPECT_EQ(sflvd_mblk_upd_meta(&l, [](const void *) { return int64_t(0); }), -3);
    EXPECT_EQ(l.block_count, 3);
    // Positive when the key lies above the element. It compares instead of subtracting, since a
    // 64-bit difference might not fit the int32_t result.
    auto cmp = [](const void *k, const void *e, void *) -> int32_t {
        const int64_t a = *static_cast<const int64_t *>(k), b = static_cast<const sflvd_kfe *>(e)->time;
        return a > b ? 1 : a < b ? -1 : 0;
    };
    for (int64_t t : {0, 2540, 2550, 5990}) {
        const auto *e = static_cast<const sflvd_kfe *>(sflvd_mblk_elem_find(&l, &t, cmp));
        ASSERT_NE(e, nullptr) << t;
        EXPECT_EQ(e->position, t / 10);
    }
    // 5 falls between the times 0 and 10, so there is no exact match and the lookup gives null.
    const int64_t miss = 5;
    EXPECT_EQ(sflvd_mblk_elem_find(&l, &miss, cmp), nullptr);
    sflvd_mblk_iter it;
    int n = 0;
    for (void *e = sflvd_mblk_elem_first(&l, &it); e; e = sflvd_mblk_elem_next(&l, &it)) ++n;
    EXPECT_EQ(n, 600);
    sflvd_mblk_dtor(&l);
}

TEST(FlvSeek, FindDurationCrawl)
{
    MemTable mt(keyframe_file({0, 2000}, 500, 5000, false));
    void *f = mt.table.open(&mt.table, 0);
    // 13 is the first byte after the 9-byte file header and the 4-byte size field; the script tag
    // stands there, and the search for video has to pass it.
    const int64_t start = 13, size = int64_t(mt.bytes.size());
    sflvd_tag first;
    ASSERT_EQ(sflvd_tag_next(&mt.table, f, &start, SFLVD_KIND_VIDEO, 0, &size, &first), 0);
    sflvd_crawl c;
    ASSERT_EQ(sflvd_crawl_init_find_duration(&c, &mt.table, f, &first, &first.position, &size), 0);
    int steps = 0;
    // The limit of 100 steps keeps a crawl that doesn't finish from hanging the test.
    while (c.check(&c) == 0 && steps < 100) {
        ASSERT_GE(c.step(&c), 0);
        ++steps;
    }
    ASSERT_EQ(c.finish(&c), 0);
    EXPECT_EQ(c.result, 5000 * 10000);
    // Video tags at 0, 500 and so on up to 5000 ms make 11, one step for each.
    EXPECT_EQ(steps, 11);
    mt.table.close(f);
}

TEST(FlvSeek, NullTimeKeyFrameSteps)
{
    Opened o(keyframe_file({0, 2000, 4000}, 500, 5000, false));
    ASSERT_NE(o.s, nullptr);
    Frame f;
    ASSERT_EQ(read_frame(o.s, &f), 0);
    int64_t reached = -1;
    // A null time seeks from the current position. Only the frame at 0 has been read, and mode 2
    // gives 1 from there.
    EXPECT_EQ(sflvds_seek(o.s, nullptr, &reached, 2), 1);
    // A second stream, so that the seek above has no influence. From the frame at 0, mode 1 goes
    // to the next key frame at 2 s; mode 0 does not accept a null time and gives -1.
    Opened p(keyframe_file({0, 2000, 4000}, 500, 5000, false));
    ASSERT_EQ(read_frame(p.s, &f), 0);
    ASSERT_EQ(sflvds_seek(p.s, nullptr, &reached, 1), 0);
    EXPECT_EQ(reached, 2 * kSec);
    ASSERT_EQ(read_frame(p.s, &f), 0);
    EXPECT_EQ(f.time, 2 * kSec);
    EXPECT_EQ(sflvds_seek(p.s, nullptr, &reached, 0), -1);
}

// AMF0 onMetaData bodies.
TEST(FlvAmf0, Cases)
{
    // The same struct serves every case and is released once at the end, so a parse must not keep
    // counts from the body before it: times_count is 49 in one case and 1 in a later one.
    sflvd_metadata m{};
    {
        Amf a;
        // The stated count of 0 wins over the property that follows, which is left unread.
        a.head(0).prop_num("duration", 5).end();
        EXPECT_EQ(sflvd_metadata_parse(a.b.data(), int32_t(a.b.size()), &m), 0);
        EXPECT_EQ(m.duration, 0);
    }
    {
        // 100 positions against 99 times: the shorter list sets the number of key frames.
        std::vector<double> pos(100, 1), times(99, 2);
        Amf a;
        a.head(1).name("keyframes").u8(3).name("filepositions").numbers(pos).name("times").numbers(times).end().end();
        EXPECT_EQ(sflvd_metadata_parse(a.b.data(), int32_t(a.b.size()), &m), 0);
        EXPECT_EQ(m.keyframe_count, 99);
    }
    {
        Amf a;
        // Element 49 is a string in an array of numbers. Reading stops there and keeps elements 0
        // to 48, without failing the parse.
        a.head(1).name("times").u8(10).u32(60);
        for (int i = 0; i < 60; ++i)
            if (i == 49)
                a.str("x");
            else
                a.num(i);
        EXPECT_EQ(sflvd_metadata_parse(a.b.data(), int32_t(a.b.size()), &m), 0);
        EXPECT_EQ(m.times_count, 49);
        EXPECT_EQ(m.times[48], 48);
    }
    {
        Amf a;
        // NaN is not taken as a duration; the field stays 0.
        a.head(1).prop_num("duration", std::numeric_limits<double>::quiet_NaN()).end();
        EXPECT_EQ(sflvd_metadata_parse(a.b.data(), int32_t(a.b.size()), &m), 0);
        EXPECT_EQ(m.duration, 0);
    }
    {
        Amf a;
        // The width sits inside the "cue" object and must not be taken for the file's own, while
        // filepositions is accepted outside a keyframes object. The property "has" must not pass
        // for the key-frame flag.
        a.head(3).name("cue").u8(3).prop_num("width", 99).end().name("filepositions").numbers({7, 8});
        a.name("has").boolean(true);
        EXPECT_EQ(sflvd_metadata_parse(a.b.data(), int32_t(a.b.size()), &m), 0);
        EXPECT_EQ(m.width, 0);
        EXPECT_EQ(m.filepositions_count, 2);
        EXPECT_EQ(m.has_keyframes, 0);
    }
    {
        Amf a;
        // A name of 33 characters ends the parse: the width before it is kept, the height after it
        // is not reached, and the result is still 0.
        a.head(3).prop_num("width", 320).prop_num(std::string(33, 'a'), 1).prop_num("height", 240);
        EXPECT_EQ(sflvd_metadata_parse(a.b.data(), int32_t(a.b.size()), &m), 0);
        EXPECT_EQ(m.width, 320);
        EXPECT_EQ(m.height, 0);
    }
    {
        Amf a;
        // Type 13 is written with no value, so the parser can't tell where the next property
        // starts. It stops and keeps what it has.
        a.head(3).prop_num("width", 320).name("odd").u8(13).prop_num("height", 240);
        EXPECT_EQ(sflvd_metadata_parse(a.b.data(), int32_t(a.b.size()), &m), 0);
        EXPECT_EQ(m.width, 320);
        EXPECT_EQ(m.height, 0);
    }
    {
        Amf a; // not onMetaData
        a.str("onCuePoint").u8(8).u32(0);
        EXPECT_EQ(sflvd_metadata_parse(a.b.data(), int32_t(a.b.size()), &m), -3);
    }
    {
        // deep nesting and a strict array claiming more than the body holds
        Amf a;
        a.head(2).name("deep");
        // Each level adds 4 bytes, 400,000 in all; a parser that called itself once per level
        // could run out of stack.
        for (int i = 0; i < 100000; ++i) a.u8(3).name("o");
        a.u8(0);
        Amf b;
        // Claims 2,147,483,647 numbers but holds one. The count has to come from the data present,
        // not from the claim.
        b.head(1).name("times").u8(10).u32(0x7FFFFFFF).num(1);
        EXPECT_EQ(sflvd_metadata_parse(a.b.data(), int32_t(a.b.size()), &m), 0);
        EXPECT_EQ(sflvd_metadata_parse(b.b.data(), int32_t(b.b.size()), &m), 0);
        EXPECT_EQ(m.times_count, 1);
    }
    sflvd_metadata_deinit(&m);
}

TEST(FlvAmf0, ScriptTagSecondLeavesMetadataEmpty)
{
    FlvBuilder f(4);
    f.tag(8, 0, {0x3B, 1, 2, 3}); // PCM: 22 kHz rate bits, 16-bit, stereo
    Amf a;
    a.head(1).prop_num("duration", 12.5).end();
    // The script tag comes after the first audio tag here, so its 12.5 s is ignored; in g below
    // the same body comes first and is used.
    f.tag(18, 0, a.b);
    f.tag(8, 20, {0x3B, 4, 5, 6});
    Opened o(f.b);
    ASSERT_NE(o.h, nullptr);
    EXPECT_EQ(o.info.duration, 200000); // no metadata read: the last tag's time
    FlvBuilder g(4);
    g.tag(18, 0, a.b);
    g.tag(8, 0, {0x3B, 1, 2, 3});
    Opened p(g.b);
    ASSERT_NE(p.h, nullptr);
    EXPECT_EQ(p.info.duration, 125000000);
    sflvd_info_aud au;
    ASSERT_EQ(sflvd_get_info_aud(p.h, 0, &au), 0);
    EXPECT_EQ(au.sample_rate, 22050);
    EXPECT_EQ(au.channels, 2);
    EXPECT_EQ(au.bits_per_sample, 16);
}

// An SPS of w_mbs x h_maps macroblocks, 4:2:0 progressive, optionally
// cropped at the bottom.
std::vector<uint8_t> make_sps(uint32_t w_mbs, uint32_t h_maps, uint32_t crop_bottom, uint8_t header = 0x67)
{
    std::vector<uint8_t> b(64, 0);
    sflvd_bs bs;
    sflvd_bs_init(&bs, b.data(), int32_t(b.size()), 1);
    // Writes an Exp-Golomb code: v + 1 in n + 1 bits after n zeros. For v = 10, x is 11 (binary
    // 1011) and n is 3, which gives 0001011.
    auto ue = [&](uint32_t v) {
        const uint32_t x = v + 1;
        int n = 0;
        while ((x >> n) > 1) ++n;
        sflvd_bs_write(&bs, 0, n);
        sflvd_bs_write(&bs, x, n + 1);
    };
    sflvd_bs_write(&bs, 66, 8);
    // 16 bits hold two fields: a zero byte of constraint flags, then level 30.
    sflvd_bs_write(&bs, 30, 16);
    ue(0); ue(0); ue(0); ue(0); ue(1);
    sflvd_bs_write1(&bs, 0);
    ue(w_mbs - 1);
    ue(h_maps - 1);
    sflvd_bs_write1(&bs, 1);
    sflvd_bs_write1(&bs, 1);
    sflvd_bs_write1(&bs, crop_bottom ? 1 : 0);
    // Left, right and top are 0. A bottom unit is two rows in 4:2:0 progressive video, so 68 * 16
    // = 1088 rows with a crop of 4 come to 1080.
    if (crop_bottom) { ue(0); ue(0); ue(0); ue(crop_bottom); }
    sflvd_bs_write1(&bs, 0);
    sflvd_bs_write1(&bs, 1);
    // Fills up the byte that holds the stop bit, so the byte count below takes it in.
    sflvd_bs_write(&bs, 0, 7);
    const size_t n = size_t(sflvd_bs_bytes_written(&bs));
    std::vector<uint8_t> out(n + 1);
    out[0] = header;
    std::memcpy(out.data() + 1, b.data(), n);
    return out;
}

std::vector<uint8_t> avc_record(const std::vector<uint8_t> &sps, const std::vector<uint8_t> &pps)
{
    // Version, profile, compatibility and level; then 0xFF, whose low two bits of 3 mean 4-byte
    // unit lengths, and 0xE1, whose low five bits announce one SPS. Both sizes are 16-bit
    // big-endian.
    std::vector<uint8_t> r = {1, 66, 0, 30, 0xFF, 0xE1, uint8_t(sps.size() >> 8), uint8_t(sps.size())};
    r.insert(r.end(), sps.begin(), sps.end());
    r.push_back(1);
    r.push_back(uint8_t(pps.size() >> 8));
    r.push_back(uint8_t(pps.size()));
    r.insert(r.end(), pps.begin(), pps.end());
    return r;
}

TEST(FlvAvc, ConfigurationSizeAndBounds)
{
    std::vector<uint8_t> sps = make_sps(11, 9, 0);
    // Padded to a fixed 25 bytes so the sizes can be worked out: start codes make it 4 + 25 + 4 +
    // 4 = 37 bytes of output, from a record of 8 + 25 + 3 + 4 = 40.
    sps.resize(25, 0);
    const std::vector<uint8_t> rec = avc_record(sps, {0x68, 1, 2, 3});
    sflvd_sh sh{};
    sflvd_rdbuf r;
    sflvd_rdbuf_attach(&r, const_cast<uint8_t *>(rec.data()), int32_t(rec.size()));
    int32_t conv = 0, after = 0, used = 0;
    ASSERT_EQ(sflvd_avc_dec_cfg(&sh, &r, nullptr, 0, &conv, &after, &used), 0);
    EXPECT_EQ(conv, 37);
    EXPECT_EQ(used, int32_t(rec.size()));
    for (int32_t size : {0, -1, 36}) {
        // At least one byte, so that data() isn't null: a null buffer asks for the size and would
        // not test the limit.
        std::vector<uint8_t> small(size_t(size > 0 ? size : 1));
        // Attached again so that this call starts at the record's first byte.
        sflvd_rdbuf_attach(&r, const_cast<uint8_t *>(rec.data()), int32_t(rec.size()));
        EXPECT_EQ(sflvd_avc_dec_cfg(&sh, &r, small.data(), size, &conv, nullptr, nullptr), -1) << size;
    }
    std::vector<uint8_t> out(37);
    sflvd_rdbuf_attach(&r, const_cast<uint8_t *>(rec.data()), int32_t(rec.size()));
    ASSERT_EQ(sflvd_avc_dec_cfg(&sh, &r, out.data(), 37, &conv, nullptr, nullptr), 0);
    EXPECT_EQ(sh.width_or_rate, 176);
    EXPECT_EQ(sh.height_or_bits, 144);
    EXPECT_EQ(sh.nal_length_size, 4);
}

TEST(FlvAvc, SpsSizes)
{
    int32_t w = 0, h = 0;
    const auto crop = make_sps(120, 68, 4);
    ASSERT_EQ(sflvd_sps_size(crop.data(), int32_t(crop.size()), &w, &h), 0);
    EXPECT_EQ(w, 1920);
    EXPECT_EQ(h, 1080);
    // 0x27 still has unit type 7, as 0x67 does, and differs in its reference bits; the parser
    // accepts just the latter.
    const auto bad = make_sps(120, 68, 4, 0x27);
    EXPECT_EQ(sflvd_sps_size(bad.data(), int32_t(bad.size()), &w, &h), -1);
}

// H.264 tags: the sequence header, then units of 10 and 20 bytes.
std::vector<uint8_t> h264_file(uint8_t sps_header = 0x67)
{
    FlvBuilder f(1);
    Amf a;
    // Differs from the 176x144 in the SPS, so a test can tell which source the size came from.
    a.head(2).prop_num("width", 64).prop_num("height", 32).end();
    f.tag(18, 0, a.b);
    std::vector<uint8_t> body = {0x17, 0, 0, 0, 0};
    const auto rec = avc_record(make_sps(11, 9, 0, sps_header), {0x68, 0xCE, 0x3C, 0x80});
    body.insert(body.end(), rec.begin(), rec.end());
    f.tag(9, 0, body);
    // Key frame with codec 7, packet type 1, a 24-bit time offset of 0, then a 4-byte length of 10
    // and the unit's first byte; the resize adds the other nine.
    std::vector<uint8_t> units = {0x17, 1, 0, 0, 0, 0, 0, 0, 10, 0x65};
    units.resize(units.size() + 9, 0xAA);
    const uint8_t l20[4] = {0, 0, 0, 20};
    units.insert(units.end(), l20, l20 + 4);
    units.resize(units.size() + 20, 0xBB);
    f.tag(9, 40, units);
    std::vector<uint8_t> cut = {0x27, 1, 0, 0, 0, 0, 0, 0, 50, 0x41, 1, 2}; // a unit longer than the tag
    f.tag(9, 80, cut);
    return f.b;
}

TEST(FlvAvc, UnitsToStartCodes)
{
    Opened o(h264_file());
    ASSERT_NE(o.s, nullptr);
    sflvd_info_vid v;
    ASSERT_EQ(sflvd_get_info_vid(o.h, 0, &v), 0);
    EXPECT_EQ(v.width, 176);
    EXPECT_EQ(v.height, 144);
    int32_t size = 0;
    ASSERT_EQ(sflvd_get_format(o.h, 0, nullptr, &size), 0);
    EXPECT_GT(size, 8);
    Frame f;
    ASSERT_EQ(read_frame(o.s, &f), 0);
    // Each 4-byte length becomes a 4-byte start code, so 4 + 10 + 4 + 20 = 38 and the second start
    // code stands at 14.
    ASSERT_EQ(f.data.size(), 38u);
    EXPECT_EQ(std::vector<uint8_t>(f.data.begin(), f.data.begin() + 5), (std::vector<uint8_t>{0, 0, 0, 1, 0x65}));
    EXPECT_EQ(std::vector<uint8_t>(f.data.begin() + 14, f.data.begin() + 18), (std::vector<uint8_t>{0, 0, 0, 1}));
    EXPECT_EQ(f.end, 80 * 10000);
    ASSERT_EQ(read_frame(o.s, &f), 0);
    // The unit claims 50 bytes but the tag holds 3: those are kept behind a start code, 7 in all.
    // No tag follows, so the frame ends at its own time.
    EXPECT_EQ(f.data.size(), 7u);
    EXPECT_EQ(f.end, f.time);
    Frame g;
    EXPECT_EQ(read_frame(o.s, &g), 1);

    // a buffer one byte short ends the stream, whatever its sign
    for (int32_t size : {37, 0, -5}) {
        Opened p(h264_file());
        int32_t len = 0;
        int64_t t, e;
        ASSERT_EQ(sflvds_get_frm(p.s, nullptr, 0, &len, &t, &e), 0);
        std::vector<uint8_t> buf(38);
        EXPECT_EQ(sflvds_get_frm(p.s, buf.data(), size, &len, &t, &e), 1) << size;
        EXPECT_EQ(len, 0);
    }
}

TEST(FlvAvc, BadSpsHeaderFallsBackToMetadata)
{
    // The refused SPS leaves the metadata's 64x32 as the size and an empty configuration. size
    // starts at -1, so the 0 must have been written by the call.
    Opened o(h264_file(0x27));
    ASSERT_NE(o.h, nullptr);
    sflvd_info_vid v;
    ASSERT_EQ(sflvd_get_info_vid(o.h, 0, &v), 0);
    EXPECT_EQ(v.width, 64);
    EXPECT_EQ(v.height, 32);
    int32_t size = -1;
    ASSERT_EQ(sflvd_get_format(o.h, 0, nullptr, &size), 0);
    EXPECT_EQ(size, 0);
}

TEST(FlvFrames, ProtocolAndSmallBuffers)
{
    // VP6-less: JPEG tags with metadata size
    Opened o(keyframe_file({0, 2000}, 500, 2000, false));
    ASSERT_NE(o.s, nullptr);
    int32_t len = 0;
    int64_t t = -1, e = -1;
    ASSERT_EQ(sflvds_get_frm(o.s, nullptr, 0, &len, &t, &e), 0);
    EXPECT_EQ(len, 3);
    // Asking with a null buffer doesn't move the stream: the second query still reports the frame
    // at 0.
    ASSERT_EQ(sflvds_get_frm(o.s, nullptr, 0, &len, &t, &e), 0);
    EXPECT_EQ(t, 0);
    uint8_t buf[8];
    // A buffer too small for the 3 bytes gives -4 and uses the frame up, so the next read returns
    // the one at 500 ms. In H.264 a short buffer ends the stream instead.
    EXPECT_EQ(sflvds_get_frm(o.s, buf, 2, &len, &t, &e), -4);
    ASSERT_EQ(sflvds_get_frm(o.s, buf, 8, &len, &t, &e), 0);
    EXPECT_EQ(t, 500 * 10000);
    EXPECT_EQ(e, 1000 * 10000);
    EXPECT_EQ(buf[0], uint8_t(500 & 0xFF));
}

TEST(FlvFrames, OneByteAudioTagEndsStream)
{
    FlvBuilder f(4);
    f.tag(8, 0, {0x3B, 1, 2});
    // Only the header byte, with no sound after it. The stream ends here, and the tag at 40 ms is
    // not returned.
    f.tag(8, 20, {0x3B});
    f.tag(8, 40, {0x3B, 3, 4});
    Opened o(f.b);
    ASSERT_NE(o.s, nullptr);
    Frame fr;
    ASSERT_EQ(read_frame(o.s, &fr), 0);
    EXPECT_EQ(fr.data, (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(read_frame(o.s, &fr), 1);
}

// VP6 and screen video have no Debian encoder: hand-made tag bodies.
TEST(FlvHeaders, Vp6AndScreenVideoSizes)
{
    struct Case {
        std::vector<std::vector<uint8_t>> bodies;
        int width, height;
    };
    // An inter frame whose 9 and 11 would give 176x144 if read as a size. The third case passes
    // only if the parser goes on to the key frame and its 64x48.
    const std::vector<uint8_t> vp6_inter = {0x24, 0x00, 0x80, 0x36, 9, 11, 9, 11};
    // VP6 gives rows before columns, in blocks of 16: 9 and 11 make 176x144. The byte after the
    // codec trims that, so 0x24 takes 2 off the width and 4 off the height. Screen video keeps
    // each size in the low 12 bits of a 16-bit field, so 0x3064 means 100.
    const Case cases[] = {
        {{{0x14, 0x00, 0x14, 0x36, 9, 11, 9, 11}}, 176, 144},
        {{{0x14, 0x24, 0x14, 0x36, 9, 11, 9, 11}}, 174, 140},
        {{vp6_inter, vp6_inter, {0x14, 0x00, 0x14, 0x36, 3, 4, 3, 4}}, 64, 48},
        // VP6 with alpha: the 24-bit alpha offset, then a 16-bit offset as version2 is 0
        {{{0x15, 0x00, 0, 0, 8, 0x14, 0x30, 0xAA, 0xBB, 2, 3, 2, 3}}, 48, 32},
        {{{0x13, 0x30, 0x64, 0x30, 0x50}}, 100, 80},
        {{{0x16, 0x00, 0x10, 0x40, 0x10, 0x30}}, 64, 48},
    };
    for (const Case &c : cases) {
        FlvBuilder f(1);
        uint32_t t = 0;
        for (const auto &b : c.bodies) f.tag(9, t += 40, b);
        Opened o(f.b);
        ASSERT_NE(o.h, nullptr) << c.width;
        sflvd_info_vid v;
        ASSERT_EQ(sflvd_get_info_vid(o.h, 0, &v), 0);
        EXPECT_EQ(v.width, c.width);
        EXPECT_EQ(v.height, c.height);
        EXPECT_EQ(v.max_frame_bytes, c.width * c.height * 3 / 2);
    }
}

TEST(FlvHeaders, SorensonSizeCodes)
{
    // start code 1 (17 bits), version 0, temporal reference 0, size code 1 with 640x360
    sflvd_bs bs;
    std::vector<uint8_t> body(16, 0);
    body[0] = 0x12;
    // The bit writer starts after the tag's own first byte, which is set by hand above.
    sflvd_bs_init(&bs, body.data() + 1, 15, 1);
    sflvd_bs_write(&bs, 1, 17);
    sflvd_bs_write(&bs, 0, 5);
    sflvd_bs_write(&bs, 0, 8);
    sflvd_bs_write(&bs, 1, 3);
    sflvd_bs_write(&bs, 640, 16);
    sflvd_bs_write(&bs, 360, 16);
    // Picture type, deblocking flag, quantizer and extra-information flag, all zero.
    sflvd_bs_write(&bs, 0, 2 + 1 + 5 + 1);
    FlvBuilder f(1);
    f.tag(9, 0, body);
    Opened o(f.b);
    ASSERT_NE(o.h, nullptr);
    sflvd_info_vid v;
    ASSERT_EQ(sflvd_get_info_vid(o.h, 0, &v), 0);
    EXPECT_EQ(v.width, 640);
    EXPECT_EQ(v.height, 360);
}

TEST(FlvFile, HeaderFailures)
{
    struct Case {
        std::vector<uint8_t> bytes;
        bool opens;
        int err;
    };
    // Neither stream flag is set and the one tag is a script, so there is nothing to open. The
    // call returns null yet reports 0; err starts at 99 to show that this 0 was written.
    FlvBuilder none(0);
    none.tag(18, 0, {2, 0, 1, 'x'});
    const Case cases[] = {
        {{'F', 'L'}, false, -1},
        {{'F', 'L', 'X', 1, 5, 0, 0, 0, 9}, false, -3},
        {{'F', 'L', 'V', 2, 5, 0, 0, 0, 9}, false, -3},
        {{'F', 'L', 'V', 1, 5, 0}, false, -6},
        {none.b, false, 0},
    };
    for (const Case &c : cases) {
        MemTable mt(c.bytes);
        const int64_t hint = 0;
        sflvd_info info;
        int32_t err = 99;
        sflvd *h = sflvd_create(&mt.table, &hint, &info, &err);
        EXPECT_EQ(h != nullptr, c.opens);
        EXPECT_EQ(err, c.err);
        sflvd_delete(h);
    }
}

} // namespace

// Big-endian fields of each width turn into the host's little-endian value.
TEST(FlvConv, FieldsAndArrays)
{
    uint8_t f16[2] = {0x12, 0x34}, f24[3] = {0x12, 0x34, 0x56}, f32[4] = {0x12, 0x34, 0x56, 0x78};
    uint8_t f64[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    sflv_conv_u16(f16);
    sflv_conv_u24(f24);
    sflv_conv_u32(f32);
    sflv_conv_u64(f64);
    EXPECT_EQ((std::vector<uint8_t>(f16, f16 + 2)), (std::vector<uint8_t>{0x34, 0x12}));
    EXPECT_EQ((std::vector<uint8_t>(f24, f24 + 3)), (std::vector<uint8_t>{0x56, 0x34, 0x12}));
    EXPECT_EQ((std::vector<uint8_t>(f32, f32 + 4)), (std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12}));
    EXPECT_EQ((std::vector<uint8_t>(f64, f64 + 8)), (std::vector<uint8_t>{8, 7, 6, 5, 4, 3, 2, 1}));
    uint8_t arr[6] = {0, 1, 0, 2, 0, 3};
    // The count is in elements, not bytes: 3 covers all six bytes.
    sflv_conv_buf_u16(arr, 3);
    EXPECT_EQ((std::vector<uint8_t>(arr, arr + 6)), (std::vector<uint8_t>{1, 0, 2, 0, 3, 0}));
}
