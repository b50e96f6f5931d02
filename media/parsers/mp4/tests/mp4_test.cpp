// MP4 parser: tags written by ffmpeg and AtomicParsley, hand-built boxes for
// the tag atoms and for malformed input, handle checks, file-access faults.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include <mfal/mfal_testing.h>

#include "mp4_util.h"

namespace {

using namespace mp4t;
using Bytes = std::vector<uint8_t>;

Bytes u32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
Bytes cat(std::initializer_list<Bytes> l) {
    Bytes o;
    for (auto &b : l) o.insert(o.end(), b.begin(), b.end());
    return o;
}
Bytes str(const std::string &s) { return Bytes(s.begin(), s.end()); }
Bytes box(const std::string &type, const Bytes &payload) {
    return cat({u32(uint32_t(payload.size() + 8)), str(type), payload});
}
Bytes data_atom(const std::string &type, uint32_t indicator, const Bytes &value) {
    return box(type, box("data", cat({u32(indicator), u32(0), value})));
}
std::string text(const scmn_text_slot &s) {
    return s.text.data ? std::string(reinterpret_cast<char *>(s.text.data), size_t(s.text.length)) : "";
}

struct Opened {
    mfal::MemFile mem;
    smp4fd *h = nullptr;
    smp4fd_info info{};
    int32_t err = 1;
    explicit Opened(Bytes b) : mem(std::move(b)) { h = smp4fd_create(mem.table(), 0, &info, &err); }
    ~Opened() { smp4fd_delete(h); }
};

// A file of ftyp and a moov that holds only the given user data.
Bytes with_udta(const Bytes &udta_payload) {
    return cat({box("ftyp", cat({str("isom"), u32(0), str("isom")})), box("moov", box("udta", udta_payload))});
}

TEST(Mp4Tags, FfmpegMetadata) {
    mfal::PosixFile pf(fixture("tags_ff.m4a"));
    smp4fd_info info;
    int32_t err;
    smp4fd *h = smp4fd_create(pf.table(), 0, &info, &err);
    ASSERT_NE(h, nullptr);
    ASSERT_NE(info.tags, nullptr);
    const scmn_tags &t = info.tags->tags;
    EXPECT_EQ(t.title.text.encoding, SCMN_TEXT_UTF8);
    EXPECT_EQ(text(t.title), std::string("Tag Title\0\0", 11));
    EXPECT_EQ(text(t.artist), "Tag Artist");
    EXPECT_EQ(text(t.album), "Tag Album");
    EXPECT_EQ(text(t.genre), "Tag Genre");
    EXPECT_EQ(text(t.album_artist), std::string("Tag AA\0\0", 8));
    EXPECT_EQ(text(t.composer), "Tag Composer");
    EXPECT_EQ(t.year, 2019);
    EXPECT_EQ(t.track_number, 3);
    EXPECT_EQ(t.track_total, 12);
    EXPECT_EQ(t.disc_number, 2);
    int32_t len = 0;
    ASSERT_EQ(smp4fd_get_udta(h, nullptr, &len), 0);
    EXPECT_GT(len, 0);
    smp4fd_delete(h);
}

TEST(Mp4Tags, AtomicParsleyMetadataAndCover) {
    mfal::PosixFile pf(fixture("tags_ap.m4a"));
    smp4fd_info info;
    int32_t err;
    smp4fd *h = smp4fd_create(pf.table(), 0, &info, &err);
    ASSERT_NE(h, nullptr);
    ASSERT_NE(info.tags, nullptr);
    const scmn_tags &t = info.tags->tags;
    EXPECT_EQ(text(t.title), std::string("AP Title\0\0", 10));
    EXPECT_EQ(text(t.artist), "AP Artist");
    EXPECT_EQ(text(t.album), "AP Album");
    EXPECT_EQ(t.genre.text.encoding, SCMN_TEXT_8BIT); // genre number 1
    EXPECT_EQ(text(t.genre), "Blues");
    EXPECT_EQ(text(t.album_artist), std::string("AP AA\0\0", 7));
    EXPECT_EQ(text(t.composer), "AP Composer");
    EXPECT_EQ(t.year, 2001);
    EXPECT_EQ(t.track_number, 5);
    EXPECT_EQ(t.track_total, 9);
    EXPECT_EQ(t.disc_number, 1);
    EXPECT_EQ(t.compilation, 1);
    ASSERT_EQ(t.cover_count, 1);
    EXPECT_EQ(t.covers[0].mt, SCMN_COVER_PNG);
    Bytes png = file_bytes(fixture("cover.png"));
    ASSERT_EQ(t.covers[0].data_size, int64_t(png.size()));
    EXPECT_EQ(std::memcmp(t.covers[0].addr, png.data(), png.size()), 0);
    smp4fd_delete(h);
}

TEST(Mp4Tags, HandBuiltAtoms) {
    Bytes id3 = cat({str("ID3"), {3, 0, 0, 0, 0, 0, 40}, str("TIT2"), u32(6), {0, 0}, {0}, str("Other"),
                     str("TRCK"), u32(5), {0, 0}, {0}, str("3/12")});
    Bytes udta = cat({box("meta", cat({u32(0), box("ilst", cat({data_atom("\xa9nam", 1, str("abcd")),
                                                                  data_atom("gnre", 0, {0, 1})}))})),
                      box("ID32", cat({u32(0), {0x15, 0xc7}, id3})),
                      box("smta", cat({u32(0), box("saut", cat({u32(2), {0x01, 0x05, 0x00, 0x07}}))})),
                      box("titl", cat({u32(0), {0, 0}, {0xFE, 0xFF, 0, 'X'}}))});
    Opened o(with_udta(udta));
    ASSERT_NE(o.h, nullptr) << o.err;
    ASSERT_NE(o.info.tags, nullptr);
    const scmn_tags &t = o.info.tags->tags;
    // '\xa9nam' read first wins over TIT2; 4 bytes and the two zero bytes
    EXPECT_EQ(t.title.text.length, 6);
    EXPECT_EQ(text(t.title), std::string("abcd\0\0", 6));
    EXPECT_EQ(text(t.genre), "Blues");
    EXPECT_EQ(t.genre.text.length, 5);
    EXPECT_EQ(t.track_number, 3);
    EXPECT_EQ(t.track_total, 12);
    smp4fd_qnftag_info q;
    ASSERT_EQ(smp4fd_get_info_qnftag(o.h, &q), 0);
    EXPECT_EQ(q.saut, 2u);
    EXPECT_EQ(q.saut_sub, 7u);
}

TEST(Mp4Tags, ShortCoverEndsTheParse) {
    Bytes udta = box("meta", cat({u32(0), box("ilst", cat({data_atom("covr", 13, Bytes(20, 0xFF)),
                                                            data_atom("\xa9nam", 1, str("late"))}))}));
    Opened o(with_udta(udta));
    ASSERT_NE(o.h, nullptr);
    ASSERT_NE(o.info.tags, nullptr);
    EXPECT_EQ(o.info.tags->tags.cover_count, 0);
    EXPECT_EQ(o.info.tags->tags.title.text.data, nullptr);
}

// Malformed and hostile files: each opens or fails cleanly and reading ends.
TEST(Mp4Bad, MalformedBoxes) {
    Bytes ftyp = box("ftyp", cat({str("isom"), u32(0)}));
    struct Case {
        const char *name;
        Bytes file;
        bool opens;
    } cases[] = {
        {"size below header", cat({ftyp, u32(4), str("moov"), Bytes(32, 0)}), false},
        {"first box beyond the file", cat({u32(100000), str("ftyp"), Bytes(16, 0)}), false},
        {"size 0 to the end", cat({ftyp, u32(0), str("free"), Bytes(20, 0)}), true},
        {"large size", cat({ftyp, u32(1), str("free"), u32(0), u32(24), Bytes(8, 0)}), true},
        {"not mp4", str("just some text, nothing else here"), false},
        {"tiny", Bytes(5, 0), true},
        {"huge stss count in moov", cat({ftyp, box("moov", box("trak", box("stss", cat({u32(0), u32(0x7fffffff)}))))}),
         true},
        {"child past its container",
         cat({ftyp, box("moov", cat({u32(1000), str("trak"), Bytes(8, 0)})), box("free", Bytes(4, 0))}), true},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        Opened o(c.file);
        EXPECT_EQ(o.h != nullptr, c.opens) << o.err;
        if (o.h) EXPECT_EQ(o.info.track_count, 0);
        else EXPECT_EQ(o.err, SMP4FD_ERR_REFUSED);
    }
}

TEST(Mp4Api, BadHandlesAndIndexes) {
    mfal::PosixFile pf(fixture("h264_aac.mp4"));
    smp4fd_info info;
    int32_t err;
    smp4fd *h = smp4fd_create(pf.table(), 0, &info, &err);
    ASSERT_NE(h, nullptr);
    smp4fd_info_vid v;
    int32_t len;
    EXPECT_EQ(smp4fd_get_info_vid(nullptr, 0, &v), -1);
    EXPECT_EQ(smp4fd_get_info_vid(h, info.track_count, &v), -1);
    EXPECT_EQ(smp4fd_get_format(h, -1, nullptr, &len), -1);
    uint32_t foreign[64] = {0x12345678};
    EXPECT_EQ(smp4fd_get_info_vid(reinterpret_cast<smp4fd *>(foreign), 0, &v), -1);
    EXPECT_EQ(smp4fds_open(h, 2, &err), nullptr);
    EXPECT_EQ(err, -2);
    EXPECT_EQ(smp4fds_get_frm(nullptr, nullptr, 0, &len, nullptr, nullptr), -1);
    // measuring does not consume; a buffer one byte short skips the sample
    smp4fds *s = smp4fds_open(h, 0, &err);
    ASSERT_NE(s, nullptr);
    int64_t st, en;
    ASSERT_EQ(smp4fds_get_frm(s, nullptr, 0, &len, &st, &en), 0);
    int32_t first = len;
    ASSERT_EQ(smp4fds_get_frm(s, nullptr, 0, &len, &st, &en), 0);
    EXPECT_EQ(len, first);
    Bytes buf(static_cast<size_t>(first));
    EXPECT_EQ(smp4fds_get_frm(s, buf.data(), first - 1, &len, &st, &en), SMP4FD_ERR_SHORT_BUF);
    EXPECT_EQ(len, first);
    ASSERT_EQ(smp4fds_get_frm(s, buf.data(), first, &len, &st, &en), 0);
    EXPECT_EQ(st, 400000); // the second sample
    smp4fds_close(s);
    smp4fd_delete(h);
    smp4fd_delete(nullptr);
}

// Every failing or short file access: no crash, no handle left open.
TEST(Mp4Fault, EveryAccessFailure) {
    for (const char *file : {"h264_aac.mp4", "piff.ismv", "cenc.mp4"}) {
        mfal::PosixFile pf(fixture(file));
        mfal::FaultyFile ff(pf.table());
        // count the calls of a clean run
        {
            smp4fd_info info;
            int32_t err;
            smp4fd *h = smp4fd_create(ff.table(), 0, &info, &err);
            ASSERT_NE(h, nullptr);
            for (int t = 0; t < info.track_count; t++) {
                smp4fds *s = smp4fds_open(h, t, &err);
                int rc;
                if (s) read_all(s, &rc, 30);
                smp4fds_close(s);
            }
            smp4fd_delete(h);
        }
        int64_t total = ff.calls();
        ASSERT_TRUE(ff.clean());
        int64_t step = total > 400 ? total / 400 : 1;
        for (int kind = 0; kind < 2; kind++)
            for (int64_t at = 0; at < total; at += step) {
                ff.reset();
                ff.set_fault(at, kind ? mfal::FaultyFile::Kind::Short : mfal::FaultyFile::Kind::Fail);
                smp4fd_info info;
                int32_t err;
                smp4fd *h = smp4fd_create(ff.table(), 0, &info, &err);
                if (h) {
                    for (int t = 0; t < info.track_count; t++) {
                        smp4fds *s = smp4fds_open(h, t, &err);
                        int rc;
                        if (s) read_all(s, &rc, 30);
                        int64_t tg = 5000000, r;
                        if (s) smp4fds_seek(s, &tg, &r, 0);
                        smp4fds_close(s);
                    }
                    smp4fd_delete(h);
                }
                ASSERT_TRUE(ff.clean()) << file << " fault at " << at;
            }
    }
}

} // namespace
