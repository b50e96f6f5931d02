// Matroska parser on hand-built files: lacing, header stripping, NAL
// rewrite, size queries, handles, tags, limits and seeking.
#include <gtest/gtest.h>

#include <cstring>

#include <mfal/mfal_testing.h>
#include <vornff/smkvd.h>

#include "mkv_builder.h"

namespace {

using mkvb::Bytes;

// Builds the parser over an in-memory file and owns the handle. The file is declared before the
// handle, so it is constructed first and destroyed only after the destructor has deleted the
// handle that reads through its table. A copy would delete the same handle twice, so keep one
// object per file. A refused file leaves the handle null, and the destructor then passes that null
// to smkvd_delete.
struct Opened {
    mfal::MemFile mem;
    smkvd *h = nullptr;
    smkvd_info info{};
    // Starts at a nonzero value, so a zero seen later was written by smkvd_create.
    int32_t err = 1;
    explicit Opened(const Bytes &b) : mem(b) { h = smkvd_create(mem.table(), 0, &info, &err); }
    ~Opened() { smkvd_delete(h); }
};

// The result code must be checked before the data: an empty vector can mean a failed read or, with
// result 0, a frame of zero bytes such as TextSearchWindow expects.
struct Got {
    int32_t r;
    Bytes data;
    int64_t start, end;
};

// Offers the reader exactly cap bytes, then trims the vector to the reported length. On any
// nonzero result the data is emptied, so leftover buffer bytes can't pass for a frame. The default
// of 64 KiB is far larger than the frames built here; tests pass a small cap to provoke -8.
Got read(smkvds *s, int32_t cap = 1 << 16) {
    Got g{};
    g.data.resize(size_t(cap));
    int32_t len = -1;
    g.r = smkvds_get_frm(s, g.data.data(), cap, &len, &g.start, &g.end);
    g.data.resize(g.r == 0 ? size_t(len) : 0);
    return g;
}

// Puts all blocks in one Cluster at time 0, so a block's relative time in ms is also its absolute
// time. The parser reports 100 ns units: 20 ms comes back as 200000.
mkvb::FileSpec one_track(const std::string &codec, uint8_t type, std::vector<mkvb::BlockSpec> blocks) {
    mkvb::FileSpec f;
    mkvb::TrackSpec t;
    t.codec = codec;
    t.type = type;
    f.tracks.push_back(t);
    f.clusters.push_back({0, blocks});
    return f;
}

// Takes ints so that character literals, loop variables and computed values can be mixed without
// narrowing errors. The cast keeps the low 8 bits of each value.
Bytes B(std::initializer_list<int> v) {
    Bytes b;
    for (int x : v) b.push_back(uint8_t(x));
    return b;
}

// Lace header forms, as the general reader (one frame per block) delivers
// them, and what is refused.
TEST(MkvLacing, GeneralReaderTable) {
    // Flag bits 0x06 choose the lacing: 0x02 Xiph, 0x04 fixed, 0x06 EBML. The first body byte is
    // the frame count minus one, and the last size is never stored. In "xiph", 2 means three
    // frames with sizes 1 and 2, which leaves 5 - 3 = 2 bytes for the last. In "ebml", 0x82 is
    // size 2 and 0xBF is a difference of 63 - 63 = 0, so the sizes are 2, 2 and 1. The reader
    // drops the lace header and returns all frames joined.
    struct Case {
        const char *name;
        uint8_t flags;
        Bytes body;
        int32_t result;
        Bytes frame;
    } cases[] = {
        {"none", 0x80, B({1, 2, 3}), 0, B({1, 2, 3})},
        {"xiph", 0x82, B({2, 1, 2, 'a', 'b', 'c', 'd', 'e'}), 0, B({'a', 'b', 'c', 'd', 'e'})},
        {"xiph 255+", 0x82, B({1, 255, 0, 'x'}), -2, {}}, // 255 bytes announced, 1 present
        {"xiph over", 0x82, B({1, 9, 'a', 'b'}), -2, {}},
        {"fixed", 0x84, B({1, 'a', 'b', 'c', 'd'}), 0, B({'a', 'b', 'c', 'd'})},
        {"ebml", 0x86, B({2, 0x82, 0xBF, 'a', 'b', 'c', 'd', 'e'}), 0, B({'a', 'b', 'c', 'd', 'e'})},
        {"ebml negative", 0x86, B({2, 0x81, 0x80 | 0x3D, 'a', 'b'}), -2, {}}, // 1, then 1 - 2
        {"ebml over", 0x86, B({1, 0x89, 'a', 'b'}), -2, {}},
        {"count only", 0x82, B({3}), -2, {}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        mkvb::BlockSpec b;
        b.flags = c.flags;
        b.body = c.body;
        // A second, unlaced block shows whether the stream carries on after a refused one; without
        // it, dropping one block and ending the stream would look alike.
        mkvb::BlockSpec next;
        next.rel = 40;
        next.body = B({9});
        Opened o(mkvb::build(one_track("A_AAC", 2, {b, next})));
        ASSERT_NE(o.h, nullptr) << o.err;
        int32_t e;
        smkvds *s = smkvds_open(o.h, 0, &e);
        ASSERT_NE(s, nullptr);
        Got g = read(s);
        EXPECT_EQ(g.r, c.result);
        if (c.result == 0) {
            EXPECT_EQ(g.data, c.frame);
        }
        Got g2 = read(s); // a refused block is dropped; the next one follows
        EXPECT_EQ(g2.r, 0);
        EXPECT_EQ(g2.data, B({9}));
        // Result 1 is the end of the stream, so neither block was delivered twice or split.
        EXPECT_EQ(read(s).r, 1);
        smkvds_close(s);
    }
}

// A fixed-lace block of 256 frames is valid Matroska and is read.
TEST(MkvLacing, Fixed256Frames) {
    // The count byte 255 stands for 256 frames, the most one byte can express, and a count kept in
    // 8 bits would wrap to 0. The 512 bytes divide evenly into 2 per frame; fixed lacing needs an
    // exact division.
    mkvb::BlockSpec b;
    b.flags = 0x84;
    b.body.push_back(255);
    for (int i = 0; i < 512; i++) b.body.push_back(uint8_t(i));
    Opened o(mkvb::build(one_track("A_AAC", 2, {b})));
    smkvds *s = smkvds_open(o.h, 0, nullptr);
    Got g = read(s);
    EXPECT_EQ(g.r, 0);
    EXPECT_EQ(g.data.size(), 512u);
    smkvds_close(s);
}

// The Vorbis reader hands out the laces one by one with the block's times;
// a short buffer gets -8 and the same frame again.
TEST(MkvLacing, VorbisReaderOnePerCall) {
    // Same Xiph body as in the general table, but here the sizes 1, 2 and 2 must come out as
    // separate frames "a", "bc" and "de".
    mkvb::BlockSpec b;
    b.flags = 0x82;
    b.body = B({2, 1, 2, 'a', 'b', 'c', 'd', 'e'});
    mkvb::BlockSpec b2;
    b2.rel = 20;
    b2.body = B({'z'});
    Opened o(mkvb::build(one_track("A_VORBIS", 2, {b, b2})));
    smkvds *s = smkvds_open(o.h, 0, nullptr);
    Got a = read(s);
    EXPECT_EQ(a.data, B({'a'}));
    // The second lace needs 2 bytes and gets room for 1. The reader must not advance here, or the
    // next read would return "de". The general reader behaves differently, see
    // SizeQueryAndShortBuffer.
    Got bshort = read(s, 1);
    EXPECT_EQ(bshort.r, -8);
    Got bb = read(s);
    EXPECT_EQ(bb.data, B({'b', 'c'}));
    Got c = read(s);
    EXPECT_EQ(c.data, B({'d', 'e'}));
    // Only the block has a time, so the first and the last lace both report 0, and the time moves
    // on to 200000 with the next block.
    EXPECT_EQ(a.start, 0);
    EXPECT_EQ(c.start, 0);
    Got z = read(s);
    EXPECT_EQ(z.data, B({'z'}));
    EXPECT_EQ(z.start, 200000);
    EXPECT_EQ(read(s).r, 1);
    smkvds_close(s);
}

// NAL rewrite and header stripping.
TEST(MkvFrames, NalAndStrippingTable) {
    // The low two bits of the fifth byte give the length size minus one: 0xFD ends in 01, so 2
    // bytes. One SPS and one PPS of a single byte each follow, both with 16-bit lengths.
    Bytes avcc2 = B({1, 0x64, 0, 0x1F, 0xFD, 0xE1, 0, 1, 0x67, 1, 0, 1, 0x68}); // 2-byte lengths
    // Stripped bytes go back in front of the body before the NAL lengths are read, so a length may
    // lie partly or wholly in them: strip {0} plus body {2, 'a', 'b'} gives length 2. A length
    // past the end is cut to what is there, 9 to 2 bytes. Each 2-byte length grows into a 4-byte
    // start code, so the first case turns 8 bytes into 12.
    struct Case {
        const char *name, *codec;
        Bytes priv, strip, body, want;
    } cases[] = {
        {"avc 2-byte", "V_MPEG4/ISO/AVC", avcc2, {}, B({0, 3, 'a', 'b', 'c', 0, 1, 'd'}),
         B({0, 0, 0, 1, 'a', 'b', 'c', 0, 0, 0, 1, 'd'})},
        {"avc length past end", "V_MPEG4/ISO/AVC", avcc2, {}, B({0, 9, 'a', 'b'}), B({0, 0, 0, 1, 'a', 'b'})},
        {"strip", "V_VP8", {}, B({'S', 'T'}), B({'x', 'y'}), B({'S', 'T', 'x', 'y'})},
        {"strip part of length", "V_MPEG4/ISO/AVC", avcc2, B({0}), B({2, 'a', 'b'}), B({0, 0, 0, 1, 'a', 'b'})},
        {"strip whole length", "V_MPEG4/ISO/AVC", avcc2, B({0, 2}), B({'a', 'b'}), B({0, 0, 0, 1, 'a', 'b'})},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        mkvb::FileSpec f;
        mkvb::TrackSpec t;
        t.codec = c.codec;
        t.priv = c.priv;
        t.strip = c.strip;
        f.tracks.push_back(t);
        mkvb::BlockSpec b;
        b.body = c.body;
        f.clusters.push_back({0, {b}});
        Opened o(mkvb::build(f));
        ASSERT_NE(o.h, nullptr) << o.err;
        smkvds *s = smkvds_open(o.h, 0, nullptr);
        // A null buffer only measures. The length must be that of the rewritten frame, start codes
        // and restored bytes included, because the next read gets a buffer of exactly that size.
        int32_t len = -1;
        ASSERT_EQ(smkvds_get_frm(s, nullptr, 0, &len, nullptr, nullptr), 0);
        EXPECT_EQ(len, int32_t(c.want.size()));
        Got g = read(s, len);
        EXPECT_EQ(g.r, 0);
        EXPECT_EQ(g.data, c.want);
        EXPECT_EQ(read(s).r, 1);
        smkvds_close(s);
    }
}

// A measured frame comes with an exact buffer; a shorter buffer gets -8
// and the next call moves on.
TEST(MkvFrames, SizeQueryAndShortBuffer) {
    // Three frames of different sizes, 4, 2 and 1 bytes, so that a length or a result shows which
    // frame the stream stands on.
    mkvb::BlockSpec a, b, c;
    a.body = B({1, 2, 3, 4});
    b.rel = 40;
    b.body = B({5, 6});
    c.rel = 80;
    c.body = B({7});
    Opened o(mkvb::build(one_track("V_VP8", 1, {a, b, c})));
    smkvds *s = smkvds_open(o.h, 0, nullptr);
    int32_t len = 0;
    ASSERT_EQ(smkvds_get_frm(s, nullptr, 0, &len, nullptr, nullptr), 0);
    EXPECT_EQ(len, 4);
    ASSERT_EQ(smkvds_get_frm(s, nullptr, 0, &len, nullptr, nullptr), 0); // still the same
    EXPECT_EQ(len, 4);
    EXPECT_EQ(read(s, 4).data, B({1, 2, 3, 4}));
    // The 2-byte frame is lost here: the following read returns {7} from 80 ms. A caller that must
    // not lose frames asks for the size first.
    EXPECT_EQ(read(s, 1).r, -8);
    Got g = read(s);
    EXPECT_EQ(g.data, B({7}));
    EXPECT_EQ(g.start, 800000);
    // The stream is valid, yet a null length pointer is answered with the handle error.
    EXPECT_EQ(smkvds_get_frm(s, nullptr, 0, nullptr, nullptr, nullptr), SMKVD_ERR_HANDLE);
    smkvds_close(s);
}

// Every entry point here must refuse a null handle, an index outside the track list, or memory
// that starts with another parser's tag, by returning an error instead of using it.
TEST(MkvHandles, BadHandlesAndIndexes) {
    Opened o(mkvb::build(one_track("V_VP8", 1, {mkvb::BlockSpec()})));
    ASSERT_NE(o.h, nullptr);
    smkvd_info_vid v;
    int32_t len;
    EXPECT_EQ(smkvd_get_info_vid(nullptr, 0, &v), SMKVD_ERR_HANDLE);
    EXPECT_EQ(smkvd_get_info_vid(o.h, 1, &v), SMKVD_ERR_HANDLE);
    EXPECT_EQ(smkvd_get_info_vid(o.h, -1, &v), SMKVD_ERR_HANDLE);
    EXPECT_EQ(smkvd_get_format(o.h, 1, nullptr, &len), SMKVD_ERR_HANDLE);
    EXPECT_EQ(smkvds_open(o.h, 1, nullptr), nullptr);
    // Begins with the MP4 parser's tag and is otherwise zero. It lives on the stack, so
    // smkvd_delete below must recognise the wrong tag and leave it alone; freeing it would corrupt
    // the process.
    uint32_t foreign[64] = {VORNFF_TAG_MP4F};
    EXPECT_EQ(smkvd_get_info_vid(reinterpret_cast<smkvd *>(foreign), 0, &v), SMKVD_ERR_HANDLE);
    EXPECT_EQ(smkvds_get_frm(reinterpret_cast<smkvds *>(foreign), nullptr, 0, &len, nullptr, nullptr),
              SMKVD_ERR_HANDLE);
    EXPECT_EQ(smkvds_seek(nullptr, nullptr, nullptr, 0), SMKVD_ERR_HANDLE);
    smkvd_delete(reinterpret_cast<smkvd *>(foreign)); // ignored
    smkvds_close(nullptr);
}

// Checks how each codec's private data becomes the configuration a decoder gets, including the
// cases where nothing usable is left and the length is 0 without an error.
TEST(MkvHeader, ConfigurationTable) {
    // AVC keeps the parameter sets, each behind a start code; 0xE1 means one SPS. AAC is built
    // from the track's rate and channels, not from the private bytes: 0x11 0x90 says 48 kHz, but
    // 44100 Hz stereo yields 0x12 0x10 (object type 2, rate index 4, 2 channels). 44000 has no
    // index and gives nothing. ACM drops the 18-byte WAVEFORMATEX, so 20 bytes leave 2 and 10
    // leave none.
    struct Case {
        const char *name, *codec;
        uint8_t type;
        Bytes priv;
        uint32_t rate, channels;
        Bytes want;
    } cases[] = {
        {"avc", "V_MPEG4/ISO/AVC", 1, B({1, 0x64, 0, 0x1F, 0xFF, 0xE1, 0, 4, 'a', 'b', 'c', 'd', 1, 0, 2, 'e', 'f'}), 0, 0,
         B({0, 0, 0, 1, 'a', 'b', 'c', 'd', 0, 0, 0, 1, 'e', 'f'})},
        {"avc sps past end", "V_MPEG4/ISO/AVC", 1, B({1, 0x64, 0, 0x1F, 0xFF, 0xE1, 0, 40, 'a'}), 0, 0, {}},
        {"aac", "A_AAC", 2, B({0x11, 0x90}), 44100, 2, B({0x12, 0x10})},
        {"aac unknown rate", "A_AAC", 2, {}, 44000, 2, {}},
        {"acm", "A_MS/ACM", 2, Bytes(20, 7), 0, 0, Bytes(2, 7)},
        {"acm short", "A_MS/ACM", 2, Bytes(10, 7), 0, 0, {}},
        {"vorbis", "A_VORBIS", 2, B({2, 1, 1, 'x', 'y', 'z'}), 0, 0, B({2, 1, 1, 'x', 'y', 'z'})},
        {"srt", "S_TEXT/UTF8", 17, B({'h'}), 0, 0, {}},
        {"ass", "S_TEXT/ASS", 17, B({'h'}), 0, 0, B({'h'})},
        {"vfw", "V_MS/VFW/FOURCC", 1, Bytes(40, 1), 0, 0, {}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        mkvb::FileSpec f;
        mkvb::TrackSpec t;
        t.codec = c.codec;
        t.type = c.type;
        t.priv = c.priv;
        if (c.rate) {
            Bytes fl = B({0x47, 0, 0, 0}); // 32768.0f, replaced below
            float r = float(c.rate);
            // EBML floats are stored with the high byte first, so the bits are copied out and
            // shifted byte by byte, whatever the host's order. 44100 is 0x472C4400 and is written
            // as 47 2C 44 00.
            uint32_t u;
            std::memcpy(&u, &r, 4);
            fl = B({int(u >> 24), int(u >> 16 & 255), int(u >> 8 & 255), int(u & 255)});
            t.extra = mkvb::el(0xE1, mkvb::cat({mkvb::el(0xB5, fl), mkvb::uint_el(0x9F, c.channels)}));
        }
        f.tracks.push_back(t);
        f.clusters.push_back({0, {mkvb::BlockSpec()}});
        Opened o(mkvb::build(f));
        ASSERT_NE(o.h, nullptr) << o.err;
        int32_t len = -1;
        ASSERT_EQ(smkvd_get_format(o.h, 0, nullptr, &len), 0);
        ASSERT_EQ(len, int32_t(c.want.size()));
        // Four spare bytes filled with 0xEE sit behind the expected data, so a write past the
        // reported length shows up, even when that length is 0.
        Bytes got(c.want.size() + 4, 0xEE);
        ASSERT_EQ(smkvd_get_format(o.h, 0, got.data(), &len), 0);
        EXPECT_EQ(Bytes(got.begin(), got.begin() + len), c.want);
        EXPECT_EQ(got[size_t(len)], 0xEE); // nothing written past the length
    }
}

// Covers which value wins when several compete: the segment's own title beats the TITLE tag, the
// first ARTIST that isn't empty beats later ones, and COMMENT text is delivered in the genre slot.
TEST(MkvHeader, TagsAndTitle) {
    auto simple = [](const char *n, const char *v) {
        return mkvb::el(0x67C8, mkvb::cat({mkvb::str_el(0x45A3, n), mkvb::str_el(0x4487, v)}));
    };
    Bytes tag = mkvb::cat({simple("TITLE", "tag title"), simple("ARTIST", ""), simple("ARTIST", "first"),
                           simple("ARTIST", "second"), simple("COMMENT", "c")});
    for (int i = 0; i < 14; i++) tag = mkvb::cat({tag, simple("ENCODER", "x")}); // 19 in all
    mkvb::FileSpec f = one_track("V_VP8", 1, {mkvb::BlockSpec()});
    f.title = "info title";
    f.date_utc = 31536000000000000LL * 20;
    f.tags = mkvb::el(0x1254C367, mkvb::el(0x7373, tag));
    Opened o(mkvb::build(f));
    ASSERT_NE(o.h, nullptr) << o.err;
    ASSERT_NE(o.info.tags, nullptr);
    // Slots carry a pointer and a length, so the string is built from both and doesn't rely on a
    // terminator.
    auto str = [](const scmn_text_slot &s) { return std::string(reinterpret_cast<char *>(s.text.data), size_t(s.text.length)); };
    EXPECT_EQ(str(o.info.tags->title), "info title");
    EXPECT_EQ(str(o.info.tags->artist), "first");
    EXPECT_EQ(str(o.info.tags->genre), "c");
    EXPECT_EQ(o.info.tags->title.text.encoding, SCMN_TEXT_UTF8);
    EXPECT_EQ(o.info.tags->year, 2021);
    // No tag fills the album, so its pointer stays null; callers have to test it before use.
    EXPECT_EQ(o.info.tags->album.text.data, nullptr);
}

// Exceeding the track limit refuses the whole file, while an unusable track is merely dropped,
// unless no other track remains.
TEST(MkvHeader, TrackLimitsAndDrops) {
    // Both sides of the limit: 31 tracks open, one more is refused as a format error and not cut
    // down to 31.
    for (int n : {31, 32}) {
        mkvb::FileSpec f;
        for (int i = 0; i < n; i++) {
            mkvb::TrackSpec t;
            t.number = uint32_t(i + 1);
            f.tracks.push_back(t);
        }
        f.clusters.push_back({0, {mkvb::BlockSpec()}});
        Opened o(mkvb::build(f));
        if (n == 31) {
            ASSERT_NE(o.h, nullptr);
            EXPECT_EQ(o.info.stream_count, 31);
        } else {
            EXPECT_EQ(o.h, nullptr);
            EXPECT_EQ(o.err, SMKVD_ERR_FORMAT);
        }
    }
    mkvb::FileSpec f;
    // The encrypted track is dropped and the plain one, with header stripping, is kept, so stream
    // indexes count kept tracks and needn't match the track order in the file.
    mkvb::TrackSpec enc, plain;
    enc.encrypted = true;
    plain.number = 2;
    plain.strip = B({1, 2});
    f.tracks = {enc, plain};
    f.clusters.push_back({0, {mkvb::BlockSpec()}});
    Opened o(mkvb::build(f));
    ASSERT_NE(o.h, nullptr);
    EXPECT_EQ(o.info.stream_count, 1);
    mkvb::FileSpec none = f;
    none.tracks = {enc};
    Opened o2(mkvb::build(none));
    EXPECT_EQ(o2.h, nullptr);
    EXPECT_EQ(o2.err, SMKVD_ERR_NO_TRACK);
    // Copied from the file that opened, so the missing Cluster is the only possible cause of the
    // error.
    mkvb::FileSpec nocluster = f;
    nocluster.clusters.clear();
    Opened o3(mkvb::build(nocluster));
    EXPECT_EQ(o3.err, SMKVD_ERR_FORMAT);
    // Just an EBML header element of size 0 (0x80) with nothing behind it.
    Opened o4(B({0x1A, 0x45, 0xDF, 0xA3, 0x80}));
    EXPECT_EQ(o4.err, SMKVD_ERR_FORMAT);
}

// VP8 key frames every third frame, one Cluster per key frame.
mkvb::FileSpec vp8_file(bool cues) {
    mkvb::FileSpec f;
    mkvb::TrackSpec v;
    v.codec = "V_VP8";
    f.tracks.push_back(v);
    mkvb::TrackSpec a;
    a.number = 2;
    a.type = 2;
    a.codec = "A_OPUS";
    f.tracks.push_back(a);
    // Clusters start at 0, 120, 240 and 360 ms. Video lies at +0, +40 and +80 ms, audio at +20,
    // +60 and +100 ms, so no two blocks share a time. The seek tests below depend on these
    // numbers.
    for (int c = 0; c < 4; c++) {
        mkvb::ClusterSpec cl;
        cl.timecode = uint64_t(c) * 120;
        for (int i = 0; i < 3; i++) {
            mkvb::BlockSpec b;
            b.rel = int16_t(i * 40);
            bool key = i == 0;
            b.flags = key ? 0x80 : 0;
            // VP8 marks a key frame by a clear lowest bit in the first byte: 0x10 is a key frame,
            // followed by the start code 9D 01 2A, and 0x11 is not. Tests look for 0x10 after a
            // seek. The last byte carries the Cluster number.
            b.body = key ? B({0x10, 0x02, 0x00, 0x9D, 0x01, 0x2A, c}) : B({0x11, 0, 0, 0, 0, 0, c});
            cl.blocks.push_back(b);
            mkvb::BlockSpec au;
            au.track = 2;
            au.rel = int16_t(i * 40 + 20);
            au.body = B({'a', c, i});
            cl.blocks.push_back(au);
        }
        f.clusters.push_back(cl);
    }
    f.cues = cues;
    return f;
}

TEST(MkvSeek, ModesWithAndWithoutCues) {
    // Targets are in 100 ns units, so 1300000 is 130 ms: mode 0 goes back to 120, mode 1 on to
    // 240. Mode 3 takes the nearer: 230 ms is 10 from 240 and 110 from 120, while 170 ms is 50
    // from 120 and 70 from 240. Past the last key frame mode 1 returns 1. Mode 4 is refused with
    // -3, and so is mode 2 without Cues.
    struct Case {
        bool cues;
        int64_t target;
        int32_t mode;
        int32_t result;
        int64_t first; // time of the first video frame after the seek (ms), -1 none
    } cases[] = {
        {true, 1300000, 0, 0, 120},  {false, 1300000, 0, 0, 120},
        {true, 1300000, 1, 0, 240},  {false, 1300000, 1, 0, 240},
        {true, 2300000, 3, 0, 240},  {true, 1700000, 3, 0, 120},
        {true, 0, 0, 0, 0},          {false, 0, 0, 0, 0},
        {true, 4000000, 0, 0, 360},  {false, 4000000, 0, 0, 360}, // past the last Cluster's time
        {true, 4000000, 1, 1, -1},   {false, 4000000, 1, 1, -1},
        {false, 1300000, 2, -3, -1}, {true, 1300000, 4, -3, -1},
        {false, 1300000, 4, -3, -1},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << "cues " << c.cues << " target " << c.target << " mode " << c.mode);
        Opened o(mkvb::build(vp8_file(c.cues)));
        ASSERT_NE(o.h, nullptr);
        EXPECT_EQ(o.info.region_count, c.cues ? 2 : 1);
        smkvds *s = smkvds_open(o.h, 0, nullptr);
        // Otherwise a seek to 0 that did nothing would pass.
        read(s); // move off the start
        int64_t tg = c.target, reached = -1;
        EXPECT_EQ(smkvds_seek(s, &tg, &reached, c.mode), c.result);
        Got g = read(s);
        if (c.first >= 0) {
            EXPECT_EQ(reached, c.first * 10000);
            ASSERT_EQ(g.r, 0);
            EXPECT_EQ(g.start, c.first * 10000);
            EXPECT_EQ(g.data[0], 0x10); // a key frame
        } else if (c.result == 1) {
            // A seek that found no later key frame leaves the stream at its end, not at its old
            // position.
            EXPECT_EQ(g.r, 1);
        }
        smkvds_close(s);
    }
}

// After a seek no frame of any track earlier than the cue is delivered;
// mode 2 steps back from the current cue; the index lists the cues.
TEST(MkvSeek, AudioAfterCueAndPreviousAndIndex) {
    Opened o(mkvb::build(vp8_file(true)));
    smkvds *a = smkvds_open(o.h, 1, nullptr);
    // 250 ms falls back to the cue at 240 ms. The next audio block after that is at 260 ms; the
    // one at 220 ms must not appear.
    int64_t tg = 2500000, reached = 0;
    ASSERT_EQ(smkvds_seek(a, &tg, &reached, 0), 0);
    EXPECT_EQ(reached, 2400000);
    Got g = read(a);
    EXPECT_EQ(g.start, 2600000);
    // Stepping back starts from the cue reached before, 240 ms, so no target is needed and null is
    // accepted.
    EXPECT_EQ(smkvds_seek(a, nullptr, &reached, 2), 0);
    EXPECT_EQ(reached, 1200000);
    smkvds_close(a);
    int32_t bytes = 0, entries = 0;
    EXPECT_EQ(smkvd_get_idx_table(o.h, 0, nullptr, 0, &bytes, &entries), 0);
    EXPECT_EQ(entries, 4);
    // Four entries of 16 bytes. A buffer of 63 bytes is refused outright, not filled with three
    // entries.
    EXPECT_EQ(bytes, 64);
    std::vector<smkvd_idx_entry> idx(4);
    EXPECT_EQ(smkvd_get_idx_table(o.h, 0, idx.data(), 63, &bytes, &entries), SMKVD_ERR_SHORT_BUF);
    EXPECT_EQ(smkvd_get_idx_table(o.h, 0, idx.data(), 64, &bytes, &entries), 0);
    EXPECT_EQ(idx[3].time, 3600000);
    EXPECT_EQ(smkvd_get_idx_table(o.h, 1, nullptr, 0, &bytes, &entries), SMKVD_ERR_STATE); // audio
    Opened nc(mkvb::build(vp8_file(false)));
    EXPECT_EQ(smkvd_get_idx_table(nc.h, 0, nullptr, 0, &bytes, &entries), SMKVD_ERR_STATE);
}

// Cues pointing at something other than a Cluster are not used; the
// stream crawls instead and still lands on the right key frame.
TEST(MkvSeek, BadCuesFallBackToCrawl) {
    mkvb::FileSpec f = vp8_file(true);
    // The loop below finds the ID 0xF1 followed by 0x01, the first byte of an 8-byte EBML size, so
    // the value begins nine bytes after the ID.
    Bytes b = mkvb::build(f);
    // move every CueClusterPosition one byte on
    for (size_t i = 0; i + 10 < b.size(); i++)
        if (b[i] == 0xF1 && b[i + 1] == 0x01) b[i + 9]++;
    Opened o(b);
    ASSERT_NE(o.h, nullptr);
    smkvds *s = smkvds_open(o.h, 0, nullptr);
    int64_t tg = 1300000, reached = 0;
    EXPECT_EQ(smkvds_seek(s, &tg, &reached, 0), 0);
    EXPECT_EQ(reached, 1200000);
    EXPECT_EQ(smkvds_seek(s, &tg, &reached, 2), -3); // no usable Cues
    smkvds_close(s);
}

// A subtitle track with no block for more than 0.5 s of other blocks gets
// an empty frame stamped 100 ms before the block where the search stopped.
TEST(MkvFrames, TextSearchWindow) {
    mkvb::FileSpec f;
    mkvb::TrackSpec v, t;
    v.codec = "V_VP8";
    t.number = 2;
    t.type = 17;
    t.codec = "S_TEXT/UTF8";
    f.tracks = {v, t};
    mkvb::ClusterSpec cl;
    // Video blocks every 40 ms from 0 to 760 ms give the subtitle search something to pass over.
    for (int i = 0; i < 20; i++) {
        mkvb::BlockSpec b;
        b.rel = int16_t(i * 40);
        b.body = B({1});
        cl.blocks.push_back(b);
    }
    mkvb::BlockSpec sub;
    sub.track = 2;
    sub.rel = 700;
    // A block duration can only be stored in a BlockGroup, not in a SimpleBlock. The 300 ms give
    // the end time 700 + 300 = 1000 ms.
    sub.group = true;
    sub.duration = 300;
    sub.body = B({'h', 'i'});
    // Index 18 is between the video blocks at 680 and 720 ms, which keeps the Cluster in time
    // order.
    cl.blocks.insert(cl.blocks.begin() + 18, sub);
    f.clusters.push_back(cl);
    Opened o(mkvb::build(f));
    smkvds *s = smkvds_open(o.h, 1, nullptr);
    Got e = read(s);
    EXPECT_EQ(e.r, 0);
    EXPECT_TRUE(e.data.empty());
    EXPECT_EQ(e.start, 520 * 10000 - 1000000); // block at 520 ms is the first past 0.5 s
    // The search goes on from where it stopped: from 520 to 700 ms is less than 0.5 s, so the
    // subtitle is found without another empty frame.
    Got g = read(s);
    EXPECT_EQ(g.data, B({'h', 'i'}));
    EXPECT_EQ(g.start, 7000000);
    EXPECT_EQ(g.end, 10000000);
    smkvds_close(s);
}

// After a cue seek the first AVC frame without the key flag is judged by
// its content; a non-IDR one is dropped.
TEST(MkvSeek, AvcKeyCheckAfterCueSeek) {
    mkvb::FileSpec f;
    mkvb::TrackSpec v;
    v.codec = "V_MPEG4/ISO/AVC";
    v.priv = B({1, 0x64, 0, 0x1F, 0xFF, 0xE1, 0, 1, 0x67, 1, 0, 1, 0x68});
    f.tracks.push_back(v);
    // The low five bits of the NAL byte are its type: 0x65 is 5, an IDR slice, and 0x41 is 1, a
    // non-IDR slice. The 4-byte length 2 becomes a start code, so the frame size stays 6.
    auto frame = [](int16_t rel, uint8_t flags, uint8_t nal) {
        mkvb::BlockSpec b;
        b.rel = rel;
        b.flags = flags;
        b.body = B({0, 0, 0, 2, nal, 0x88});
        return b;
    };
    f.clusters.push_back({0, {frame(0, 0x80, 0x65), frame(40, 0, 0x41)}});
    // None of these blocks has the key flag. The seek reports 120 ms, but the slice there is
    // non-IDR and is skipped, so the first frame delivered is the IDR one at 160 ms.
    f.clusters.push_back({120, {frame(0, 0, 0x41), frame(40, 0, 0x65), frame(80, 0, 0x41)}});
    Opened o(mkvb::build(f));
    ASSERT_NE(o.h, nullptr);
    smkvds *s = smkvds_open(o.h, 0, nullptr);
    int64_t tg = 1300000, reached = 0;
    ASSERT_EQ(smkvds_seek(s, &tg, &reached, 0), 0);
    EXPECT_EQ(reached, 1200000);
    Got g = read(s);
    ASSERT_EQ(g.r, 0);
    EXPECT_EQ(g.data, B({0, 0, 0, 1, 0x65, 0x88}));
    EXPECT_EQ(read(s).data, B({0, 0, 0, 1, 0x41, 0x88})); // the check is over
    smkvds_close(s);
}

// A cue time that matches no block still lets the stream go on from the
// first block past it.
TEST(MkvSeek, CueTimeBetweenBlocks) {
    // The Clusters keep their times while the blocks move 5 ms on: the cue says 120 ms, the key
    // frame is at 125. A reader waiting for an exact match would never start.
    mkvb::FileSpec f = vp8_file(true);
    for (auto &c : f.clusters)
        for (auto &b : c.blocks) b.rel = int16_t(b.rel + 5); // cue times now fall before every block
    Opened o(mkvb::build(f));
    smkvds *s = smkvds_open(o.h, 0, nullptr);
    int64_t tg = 1300000, reached = 0;
    ASSERT_EQ(smkvds_seek(s, &tg, &reached, 0), 0);
    Got g = read(s);
    ASSERT_EQ(g.r, 0);
    EXPECT_EQ(g.data[0], 0x10);
    smkvds_close(s);
}

// Sizes from the file saturate: a huge PixelWidth and PixelHeight give the
// largest frame size, not a wrapped one.
TEST(MkvHeader, HugePictureSizeSaturates) {
    mkvb::FileSpec f;
    mkvb::TrackSpec v;
    // Both values exceed INT32_MAX, so the width must be clamped by itself, and the frame size
    // computed from the two must be clamped again.
    v.extra = mkvb::el(0xE0, mkvb::cat({mkvb::uint_el(0xB0, 0xFFFFFFFFu), mkvb::uint_el(0xBA, 0xFFFFFFFFu)}));
    f.tracks.push_back(v);
    f.clusters.push_back({0, {mkvb::BlockSpec()}});
    Opened o(mkvb::build(f));
    ASSERT_NE(o.h, nullptr);
    smkvd_info_vid vi;
    ASSERT_EQ(smkvd_get_info_vid(o.h, 0, &vi), 0);
    EXPECT_EQ(vi.max_frame_bytes, INT32_MAX);
    EXPECT_EQ(vi.width, INT32_MAX);
}

// An audio track without a Channels element has one channel; an explicit
// count is kept.
TEST(MkvHeader, ChannelsDefaultToOne) {
    // 0 leaves out the whole Audio element, so the result 1 comes from the Matroska default and
    // not from a stored value.
    for (int channels : {0, 2}) {
        mkvb::FileSpec f;
        mkvb::TrackSpec a;
        a.type = 2;
        a.codec = "A_OPUS";
        if (channels) a.extra = mkvb::el(0xE1, mkvb::uint_el(0x9F, uint64_t(channels)));
        f.tracks.push_back(a);
        f.clusters.push_back({0, {mkvb::BlockSpec()}});
        Opened o(mkvb::build(f));
        ASSERT_NE(o.h, nullptr);
        smkvd_info_aud ai;
        ASSERT_EQ(smkvd_get_info_aud(o.h, 0, &ai), 0);
        EXPECT_EQ(ai.channels, channels ? channels : 1);
    }
}

// Video with a DefaultDuration is stamped with its block times: a gap or
// a rate change moves every later frame; the duration gives the end.
TEST(MkvFrames, DefaultDurationKeepsBlockTimes) {
    mkvb::FileSpec f;
    mkvb::TrackSpec v;
    // Nanoseconds: 40 ms per frame, reported as 1000000000 / 40000000 = 25 frames per second.
    v.default_duration = 40000000;
    f.tracks.push_back(v);
    // A gap of more than a second follows 80 ms, then the spacing drops to 20 ms. Counting frames
    // would put the fourth at 120 ms instead of 1120.
    const int16_t rel[] = {0, 40, 80, 1120, 1160, 1180, 1200};
    mkvb::ClusterSpec cl;
    for (int16_t r : rel) {
        mkvb::BlockSpec b;
        b.rel = r;
        b.body = B({0x10, 0x02, 0x00, 0x9D, 0x01, 0x2A});
        cl.blocks.push_back(b);
    }
    f.clusters.push_back(cl);
    Opened o(mkvb::build(f));
    ASSERT_NE(o.h, nullptr);
    smkvd_info_vid vi;
    ASSERT_EQ(smkvd_get_info_vid(o.h, 0, &vi), 0);
    EXPECT_EQ(vi.frame_rate, 25);
    smkvds *s = smkvds_open(o.h, 0, nullptr);
    for (int16_t r : rel) {
        Got g = read(s);
        ASSERT_EQ(g.r, 0);
        EXPECT_EQ(g.start, int64_t(r) * 10000);
        // The end is the start plus 40 ms even where the next block comes sooner: the frame at
        // 1160 ms ends at 1200, after the one at 1180 has begun.
        EXPECT_EQ(g.end, int64_t(r) * 10000 + 400000);
    }
    smkvds_close(s);
}

} // namespace
