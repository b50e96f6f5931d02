// MP4 tag steps called directly: ID3v2 inside 'ID32' payloads and the
// maker's boxes inside 'smta' payloads, malformed sizes included.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "mp4_build.h"

namespace {

using namespace mp4b;

// The slot's length decides how much is copied, not a terminator, so zero bytes inside UTF-16 text
// stay in the result. A slot with null data reads as "", which is also what an empty text gives.
std::string text(const scmn_text_slot &s) {
    return s.text.data ? std::string(reinterpret_cast<char *>(s.text.data), size_t(s.text.length)) : "";
}

// A file whose user data holds only a 'free' box: the tag set exists and is empty.
Bytes empty_tags_file() {
    return cat({box("ftyp", cat({str("isom"), u32(0), str("isom")})), box("moov", box("udta", box("free", u32(0))))});
}

// 'ID32' payload: version and flags, language, then the tag.
Bytes id32(const Bytes &tag) { return cat({u32(0), u16(0x15c7), tag}); }
// Writes 28 bits as four bytes of 7 bits each, top bit clear. 130 becomes 0, 0, 1, 2, since 130 =
// 1 * 128 + 2. The largest value that survives is 0x0FFFFFFF; higher bits are dropped.
Bytes synchsafe(uint32_t v) { return {uint8_t(v >> 21 & 127), uint8_t(v >> 14 & 127), uint8_t(v >> 7 & 127), uint8_t(v & 127)}; }
// With size left at -1 the header states the real length of the frames. Another value goes into
// the header while the frames stay as they are, which is how the cases make a tag that claims too
// much or too little.
Bytes id3(int version, uint8_t flags, const Bytes &frames, int64_t size = -1) {
    uint32_t n = size < 0 ? uint32_t(frames.size()) : uint32_t(size);
    return cat({str("ID3"), {uint8_t(version), 0, flags}, synchsafe(n), frames});
}
Bytes frame3(const std::string &id, const Bytes &body) { return cat({str(id), u32(uint32_t(body.size())), {0, 0}, body}); }
// The frame size is synchsafe here but plain big-endian in frame3, and the two differ from 128
// bytes up. The 134-byte body in the version 4 case is written as 0, 0, 1, 6; read as a plain
// number that would be 262 and run past the payload.
Bytes frame4(const std::string &id, const Bytes &body) {
    return cat({str(id), synchsafe(uint32_t(body.size())), {0, 0}, body});
}
// Version 2 frames have a three-letter id, a three-byte size and no flag bytes, so the frame
// header takes 6 bytes instead of 10.
Bytes frame2(const std::string &id, const Bytes &body) {
    uint32_t n = uint32_t(body.size());
    return cat({str(id), {uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)}, body});
}

// Two kinds of failure are kept apart. A payload whose tag header can't be used returns -2 and
// must change nothing; a damaged frame or extended header inside a usable tag returns 0, and the
// fields read before the damage stay, as with track 4 ahead of the cut title.
TEST(Mp4TagSteps, Id3v2Payloads) {
    struct Case {
        const char *name;
        Bytes payload;
        int rc;
        std::string title;
        // Compared only when a title is expected, so cases without one put 0 here.
        int32_t title_enc;
        int32_t track, total, year;
        std::string genre;
    } cases[] = {
        {"version 2", id32(id3(2, 0, cat({frame2("TT2", cat({{0}, str("Two")})), frame2("TYE", cat({{0}, str("1999")}))}))),
         0, "Two", SCMN_TEXT_8BIT, 0, 0, 1999, ""},
        {"version 3", id32(id3(3, 0, cat({frame3("TIT2", cat({{1, 0xFF, 0xFE}, {'T', 0, '3', 0}})),
                                          frame3("TRCK", cat({{0}, str("3/12")})),
                                          frame3("TCON", cat({{0}, str("(17)")}))}))),
         0, std::string("T\0003\0", 4), SCMN_TEXT_UTF16LE, 3, 12, 0, "Rock"},
        {"version 4, synchsafe frame size", id32(id3(4, 0, cat({frame4("TIT2", cat({{3, 0xEF, 0xBB, 0xBF}, Bytes(130, 'x')})),
                                                                  frame4("TRCK", cat({{0}, str("7")}))}))),
         0, std::string(130, 'x'), SCMN_TEXT_UTF8, 7, 0, 0, ""},
        {"version 3, extended header skipped",
         id32(id3(3, 0x40, cat({u32(6), Bytes(6, 0), frame3("TIT2", cat({{0}, str("Ext")}))}))), 0, "Ext",
         SCMN_TEXT_8BIT, 0, 0, 0, ""},
        {"version 5 refused", id32(id3(5, 0, frame3("TIT2", cat({{0}, str("Five")})))), -2, "", 0, 0, 0, 0, ""},
        {"not an ID3 tag", id32(cat({str("ID4"), Bytes(20, 0)})), -2, "", 0, 0, 0, 0, ""},
        {"too short", id32(str("ID3")), -2, "", 0, 0, 0, 0, ""},
        {"tag size past the payload", id32(id3(3, 0, frame3("TIT2", cat({{0}, str("Big")})), 0x0FFFFFFF)), 0, "Big",
         SCMN_TEXT_8BIT, 0, 0, 0, ""},
        {"frame past the payload", id32(id3(3, 0, cat({frame3("TRCK", cat({{0}, str("4")})), str("TIT2"), u32(1000),
                                                       {0, 0, 0}, str("cut")}))),
         0, "", 0, 4, 0, 0, ""},
        {"frame size past the tag size", id32(id3(3, 0, frame3("TIT2", cat({{0}, str("Tag")})), 12)), 0, "", 0, 0, 0, 0, ""},
        {"extended header past the tag", id32(id3(4, 0x40, cat({synchsafe(5000), frame4("TIT2", cat({{0}, str("X")}))}))),
         0, "", 0, 0, 0, 0, ""},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        Opened o(empty_tags_file());
        ASSERT_NE(o.h, nullptr) << o.err;
        ASSERT_NE(o.info.tags, nullptr);
        smp4fd_tags before;
        // A byte copy of the whole tag set, pointers included. If a refused tag had stored even
        // one slot or number, the memcmp below would differ.
        std::memcpy(&before, o.info.tags, sizeof before);
        // an exact heap copy, so a read past the payload is caught by ASan
        Bytes p = c.payload;
        EXPECT_EQ(smp4fd_parse_id3v2(o.h, p.data(), int32_t(p.size())), c.rc);
        const scmn_tags &t = o.info.tags->tags;
        if (c.rc != 0) {
            EXPECT_EQ(std::memcmp(&before, o.info.tags, sizeof before), 0);
            continue;
        }
        EXPECT_EQ(text(t.title), c.title);
        if (!c.title.empty()) {
            EXPECT_EQ(t.title.text.encoding, c.title_enc);
        }
        EXPECT_EQ(t.track_number, c.track);
        EXPECT_EQ(t.track_total, c.total);
        EXPECT_EQ(t.year, c.year);
        EXPECT_EQ(text(t.genre), c.genre);
    }
}

// Both tags go into the same handle. The second offers a title and a disc number that are already
// set, plus an album that isn't, so just the album may be taken from it.
TEST(Mp4TagSteps, Id3v2FillsOnlyUnsetFields) {
    Opened o(empty_tags_file());
    ASSERT_NE(o.h, nullptr);
    ASSERT_NE(o.info.tags, nullptr);
    Bytes a = id32(id3(3, 0, cat({frame3("TIT2", cat({{0}, str("First")})), frame3("TPOS", cat({{0}, str("2")}))})));
    Bytes b = id32(id3(4, 0, cat({frame4("TIT2", cat({{0}, str("Second")})), frame4("TALB", cat({{0}, str("Alb")})),
                                  frame4("TPOS", cat({{0}, str("5")}))})));
    ASSERT_EQ(smp4fd_parse_id3v2(o.h, a.data(), int32_t(a.size())), 0);
    ASSERT_EQ(smp4fd_parse_id3v2(o.h, b.data(), int32_t(b.size())), 0);
    const scmn_tags &t = o.info.tags->tags;
    EXPECT_EQ(text(t.title), "First");
    EXPECT_EQ(text(t.album), "Alb");
    EXPECT_EQ(t.disc_number, 2);
    // the length bounds the tag even when the bytes go on
    Bytes c = id32(id3(3, 0, frame3("TCOM", cat({{0}, str("Composer")}))));
    // The tag header still states the full size, but the length passed in ends one byte before the
    // TCOM body does. The frame is dropped as a whole, not stored as "Compose", and the call still
    // succeeds.
    ASSERT_EQ(smp4fd_parse_id3v2(o.h, c.data(), int32_t(c.size()) - 1), 0);
    EXPECT_EQ(t.composer.text.data, nullptr);
    // A null payload and a negative length give -2, the code for an unusable tag, and not the
    // handle error.
    EXPECT_EQ(smp4fd_parse_id3v2(o.h, nullptr, 100), -2);
    EXPECT_EQ(smp4fd_parse_id3v2(o.h, c.data(), -1), -2);
}

// The call returns 0 for each payload here, damaged ones too, so the stored values are the sole
// sign of how far the walk got. In the case with size 13 the last box has 12 bytes, one fewer than
// it claims, and its value must not be stored.
TEST(Mp4TagSteps, MakerBoxes) {
    struct Case {
        const char *name;
        Bytes payload;
        // A saut payload starts with a four-byte value. With the bytes 1, 5, 0, 7 behind it the
        // sub-value is 7; with a single byte behind it the sub-value stays 0.
        uint32_t swtr, saut, saut_sub;
        uint64_t scid;
    } cases[] = {
        {"all values", cat({u32(0), box("swtr", u32(7)), box("saut", cat({u32(2), {1, 5, 0, 7}})),
                            box("scid", u64(0x0102030405060708ull)), box("svss", u32(99))}),
         7, 2, 7, 0x0102030405060708ull},
        {"unknown box entered", cat({u32(0), box("abcd", box("swtr", u32(9)))}), 9, 0, 0, 0},
        {"size below 8 ends the walk", cat({u32(0), u32(4), str("swtr"), box("saut", u32(3))}), 0, 0, 0, 0},
        {"size 0 ends the walk", cat({u32(0), box("swtr", u32(5)), u32(0), str("saut"), u32(3)}), 5, 0, 0, 0},
        {"box past the payload", cat({u32(0), box("swtr", u32(5)), u32(13), str("saut"), u32(3)}), 5, 0, 0, 0},
        {"short values ignored", cat({u32(0), box("swtr", {1, 2}), box("scid", u32(1))}), 0, 0, 0, 0},
        {"five-byte saut has no sub-value", cat({u32(0), box("saut", cat({u32(4), {0}}))}), 0, 4, 0, 0},
        {"header only", u32(0), 0, 0, 0, 0},
        {"shorter than the header", {0, 0}, 0, 0, 0, 0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        Opened o(empty_tags_file());
        ASSERT_NE(o.h, nullptr);
        Bytes p = c.payload;
        EXPECT_EQ(smp4fd_get_qnftags(o.h, p.data(), int32_t(p.size())), 0);
        smp4fd_qnftag_info q{};
        ASSERT_EQ(smp4fd_get_info_qnftag(o.h, &q), 0);
        EXPECT_EQ(q.swtr, c.swtr);
        EXPECT_EQ(q.saut, c.saut);
        EXPECT_EQ(q.saut_sub, c.saut_sub);
        // The high half is widened before the shift, as shifting a 32-bit value by 32 is
        // undefined. Here 0x01020304 and 0x05060708 join to the value the case expects.
        EXPECT_EQ(uint64_t(q.scid_hi) << 32 | q.scid_lo, c.scid);
    }
}

TEST(Mp4TagSteps, HandleChecksAndCreatePath) {
    Bytes p = id32(id3(3, 0, frame3("TIT2", cat({{0}, str("T")}))));
    EXPECT_EQ(smp4fd_get_tags(nullptr), SMP4FD_ERR_HANDLE);
    EXPECT_EQ(smp4fd_parse_id3v2(nullptr, p.data(), int32_t(p.size())), SMP4FD_ERR_HANDLE);
    EXPECT_EQ(smp4fd_get_qnftags(nullptr, p.data(), int32_t(p.size())), SMP4FD_ERR_HANDLE);
    // Readable memory that is not a handle: the first word is set and the rest is zero. Unlike the
    // null calls above, these calls can be refused only by looking at the content.
    uint32_t foreign[64] = {0x4D4B5644};
    auto *f = reinterpret_cast<smp4fd *>(foreign);
    EXPECT_EQ(smp4fd_get_tags(f), SMP4FD_ERR_HANDLE);
    EXPECT_EQ(smp4fd_parse_id3v2(f, p.data(), int32_t(p.size())), SMP4FD_ERR_HANDLE);
    EXPECT_EQ(smp4fd_get_qnftags(f, p.data(), int32_t(p.size())), SMP4FD_ERR_HANDLE);

    // create builds the same tags from 'ID32' and 'smta' boxes in the user data
    Bytes smta = cat({u32(0), box("swtr", u32(11))});
    // The box payloads are the same bytes the step functions take, so create has to reach the same
    // title and swtr value by walking moov and udta itself.
    Bytes file = cat({box("ftyp", cat({str("isom"), u32(0), str("isom")})),
                      box("moov", box("udta", cat({box("ID32", p), box("smta", smta)})))});
    Opened o(file);
    ASSERT_NE(o.h, nullptr);
    ASSERT_NE(o.info.tags, nullptr);
    EXPECT_EQ(text(o.info.tags->tags.title), "T");
    smp4fd_qnftag_info q{};
    ASSERT_EQ(smp4fd_get_info_qnftag(o.h, &q), 0);
    EXPECT_EQ(q.swtr, 11u);
    // a second run keeps what is set and leaks nothing
    EXPECT_EQ(smp4fd_get_tags(o.h), 0);
    EXPECT_EQ(text(o.info.tags->tags.title), "T");
}

} // namespace
