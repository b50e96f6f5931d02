// MP4 parser: tags written by ffmpeg and AtomicParsley, hand-built boxes for
// the tag atoms and for malformed input, handle checks, file-access faults.
#include <algorithm>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include <mfal/mfal_testing.h>

#include "../mp4_internal.h"
#include "mp4_build.h"
#include "mp4_util.h"

namespace {

using namespace mp4t;
using namespace mp4b;
// Builds an item as it lies in 'ilst': a box named by type around one 'data' box that holds the
// type indicator, a zero locale word and the value. A four-byte value gives a 'data' box of 20
// bytes and an item of 28.
Bytes data_atom(const std::string &type, uint32_t indicator, const Bytes &value) {
    return box(type, box("data", cat({u32(indicator), u32(0), value})));
}
std::string text(const scmn_text_slot &s) {
    // The copy runs to the stored length, so zero bytes that the parser counts in a text show up
    // here and the tests have to spell them out.
    return s.text.data ? std::string(reinterpret_cast<char *>(s.text.data), size_t(s.text.length)) : "";
}

// A file of ftyp and a moov that holds only the given user data.
Bytes with_udta(const Bytes &udta_payload) {
    // There is no 'mvhd' and no 'trak', so such a file opens without tracks and its tags can be
    // checked alone.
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
    // The stored title counts two zero bytes after its 9 characters, hence 11. The explicit length
    // is needed, since a string built from the bare literal would stop at the first zero. Album
    // artist has the same tail (6 + 2 = 8), while artist, album, genre and composer have none.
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
    // A null buffer asks for the length of the user data without copying it.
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
    // The genre comes from a number, so its text is a name out of the parser's list and is marked
    // 8-bit rather than UTF-8.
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
    // This must stop the test on a mismatch, because the memcmp below reads png.size() bytes from
    // the cover.
    ASSERT_EQ(t.covers[0].data_size, int64_t(png.size()));
    EXPECT_EQ(std::memcmp(t.covers[0].addr, png.data(), png.size()), 0);
    smp4fd_delete(h);
}

TEST(Mp4Tags, QuickTimeTextAtoms) {
    mfal::PosixFile pf(fixture("tags_qt.mov"));
    smp4fd_info info;
    int32_t err;
    smp4fd *h = smp4fd_create(pf.table(), 0, &info, &err);
    ASSERT_NE(h, nullptr);
    ASSERT_NE(info.tags, nullptr);
    // Here too the title counts two zero bytes: 9 characters and 2 make 11. Album and genre come
    // without them.
    EXPECT_EQ(text(info.tags->tags.title), std::string("Mov Title\0\0", 11));
    EXPECT_EQ(text(info.tags->tags.album), "Mov Album");
    EXPECT_EQ(text(info.tags->tags.genre), "Mov Genre");
    smp4fd_delete(h);
}

TEST(Mp4Tags, HandBuiltAtoms) {
    // The tag header claims 40 bytes, but the frames take 31: 10 + 6 for TIT2 and 10 + 5 for TRCK.
    // The parser has to stop at the end of the payload and still keep the track number.
    Bytes id3 = cat({str("ID3"), {3, 0, 0, 0, 0, 0, 40}, str("TIT2"), u32(6), {0, 0}, {0}, str("Other"),
                     str("TRCK"), u32(5), {0, 0}, {0}, str("3/12")});
    // The order of the boxes matters, as the first source to fill a field wins. The 'ilst' title
    // comes before the ones in 'ID32' and 'titl', which must both lose, while the track numbers
    // are found in 'ID32' alone. 'gnre' counts from 1, so 1 stands for ID3 genre 0, "Blues".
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
    // These values come from the 'smta' box, so they show that the user data walk went on past
    // 'meta' and 'ID32'.
    ASSERT_EQ(smp4fd_get_info_qnftag(o.h, &q), 0);
    EXPECT_EQ(q.saut, 2u);
    EXPECT_EQ(q.saut_sub, 7u);
}

TEST(Mp4Tags, ShortCoverEndsTheParse) {
    // A cover of 20 bytes is too short to be accepted, and the parse of the item list stops there.
    // The title behind it is therefore not read, yet the file opens and the empty tag set exists.
    Bytes udta = box("meta", cat({u32(0), box("ilst", cat({data_atom("covr", 13, Bytes(20, 0xFF)),
                                                            data_atom("\xa9nam", 1, str("late"))}))}));
    Opened o(with_udta(udta));
    ASSERT_NE(o.h, nullptr);
    ASSERT_NE(o.info.tags, nullptr);
    EXPECT_EQ(o.info.tags->tags.cover_count, 0);
    EXPECT_EQ(o.info.tags->tags.title.text.data, nullptr);
}

// A hand-built DASH file: one encrypted H.264 track with 2-byte NAL lengths,
// two fragments; the first run takes its sizes from 'tfhd', the second from
// 'trex'.

Bytes enc_dash_file() {
    // The 78 bytes are the fixed part of a visual sample entry, which precedes its child boxes.
    // Width and height are big-endian 16-bit numbers at offsets 24 and 26, so setting the low byte
    // is enough for values under 256.
    Bytes visual(78, 0);
    visual[25] = 16; // width 16
    visual[27] = 16; // height 16
    // The low two bits of 0xfd hold the NAL length size minus one: 1, so each unit in a sample has
    // a 2-byte length. One parameter set of 4 bytes and one of 2 follow.
    Bytes avcc = box("avcC", cat({{1, 0x42, 0, 0x1e, 0xfd}, {0xe1}, u16(4), {0x67, 1, 2, 3}, {1}, u16(2), {0x68, 9}}));
    // These fields come back in front of each sample: the four bytes {0, 0, 1, 8} state protection
    // and an 8-byte initialization vector, and the 16 bytes of 0x5a are the key id.
    Bytes tenc = full("tenc", 0, cat({{0, 0, 1, 8}, Bytes(16, 0x5a)}));
    // 'encv' hides the codec, and 'frma' names the original format. The parser is expected to
    // report "avc1" from here.
    Bytes sinf = box("sinf", cat({box("frma", str("avc1")), box("schi", tenc)}));
    Bytes stsd = full("stsd", 0, cat({u32(1), box("encv", cat({visual, avcc, sinf}))}));
    // All sample tables have a count of 0, so whatever samples the track yields must come from the
    // fragments.
    Bytes stbl = box("stbl", cat({stsd, full("stts", 0, u32(0)), full("stsc", 0, u32(0)),
                                  full("stsz", 0, cat({u32(0), u32(0)})), full("stco", 0, u32(0))}));
    // The time scale of 1000 makes a duration of 40 equal to 40 ms, or 400000 in the parser's 100
    // ns units.
    Bytes mdhd = full("mdhd", 0, cat({u32(0), u32(0), u32(1000), u32(0), u16(0x55c4), u16(0)}));
    Bytes hdlr = full("hdlr", 0, cat({u32(0), str("vide"), Bytes(12, 0), str("v"), {0}}));
    Bytes tkhd = full("tkhd", 0, cat({u32(0), u32(0), u32(1), u32(0), u32(0), Bytes(16, 0), Bytes(36, 0), u32(0), u32(0)}));
    Bytes trak = box("trak", cat({tkhd, box("mdia", cat({mdhd, hdlr, box("minf", stbl)}))}));
    Bytes mvhd = full("mvhd", 0, cat({u32(0), u32(0), u32(1000), u32(0), Bytes(80, 0)}));
    // trex: track 1, description 1, duration 40, size 98, flags 0
    Bytes mvex = box("mvex", full("trex", 0, cat({u32(1), u32(1), u32(40), u32(98), u32(0)})));
    Bytes moov = box("moov", cat({mvhd, trak, mvex}));
    Bytes ftyp = box("ftyp", cat({str("dash"), u32(0), str("iso6")}));
    Bytes sample(98, 0);
    sample[0] = 0;
    sample[1] = 96; // one NAL unit of 96 bytes behind a 2-byte length
    // Each byte holds its own offset in the sample, so the test can tell where a copied unit
    // started: its first byte has to be 2.
    for (int i = 2; i < 98; i++) sample[size_t(i)] = uint8_t(i);
    // Flag 2 says that a subsample map follows the vector. The single entry has 5 clear and 93
    // protected bytes, which together cover the 98-byte sample, length field included.
    Bytes senc = full("senc", 2, cat({u32(1), {1, 2, 3, 4, 5, 6, 7, 8}, u16(1), u16(5), u32(93)}));
    // Builds one 'moof' with its 'mdat'. The run itself carries no sample size, so with tfhd_size
    // the size comes from 'tfhd', and without it the parser must fall back to the 98 in 'trex'.
    auto fragment = [&](bool tfhd_size, uint32_t seq, uint32_t time) {
        // tfhd: default-base-is-moof, plus a default size when asked
        Bytes tfhd = full("tfhd", 0x020000 | (tfhd_size ? 0x10 : 0), cat({u32(1), tfhd_size ? u32(98) : Bytes{}}));
        // The run flags 0x101 announce a data offset and a duration per sample, so the body is the
        // sample count, the offset and the duration, in that order.
        Bytes trun_body = cat({u32(1), u32(0) /* data offset, patched */, u32(40)});
        Bytes traf = box("traf", cat({tfhd, full("tfdt", 0, u32(time)), full("trun", 0x101, trun_body), senc}));
        Bytes moof = box("moof", cat({full("mfhd", 0, u32(seq)), traf}));
        // the data offset: from the moof start to the mdat payload
        uint32_t off = uint32_t(moof.size() + 8);
        // The run body lies directly before 'senc' at the end of the 'moof', and its second word
        // is the offset. A box added after the run, or a field put before the offset, would make
        // this write hit the wrong bytes.
        size_t at = moof.size() - senc.size() - trun_body.size() + 4;
        Bytes o = u32(off);
        // The offset depends on the size of the 'moof', so it can be filled in only once the box
        // is built. It replaces four bytes by four, so the size it was computed from still holds.
        std::copy(o.begin(), o.end(), moof.begin() + long(at));
        return cat({moof, box("mdat", sample)});
    };
    // The second fragment starts at 40, exactly where the 40-tick sample of the first one ends, so
    // the timeline has no gap.
    return cat({ftyp, moov, fragment(true, 1, 0), fragment(false, 2, 40)});
}

TEST(Mp4Frag, EncryptedTwoByteNalSamplesAndSizeDefaults) {
    Opened o(enc_dash_file());
    ASSERT_NE(o.h, nullptr) << o.err;
    ASSERT_EQ(o.info.track_count, 1);
    EXPECT_EQ(o.info.frag_mode, SMP4FD_FRAG_DASH);
    EXPECT_EQ(o.info.fourcc[0], 0x31637661u); // "avc1" from 'frma'
    int32_t len = 0;
    ASSERT_EQ(smp4fd_get_format(o.h, 0, nullptr, &len), 0);
    // Both parameter sets are rewritten with 4-byte start codes: 4 + 4 for the first and 4 + 2 for
    // the second, 14 bytes in all.
    EXPECT_EQ(len, 4 + 4 + 4 + 2);
    int32_t err;
    smp4fds *s = smp4fds_open(o.h, 0, &err);
    ASSERT_NE(s, nullptr) << err;
    int rc;
    auto fr = read_all(s, &rc);
    EXPECT_EQ(rc, 0);
    ASSERT_EQ(fr.size(), 2u);
    for (size_t i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        const Bytes &d = fr[i].data;
        // 28-byte header, map {1: 7, 93}, NAL table {1: 96}, start code and unit
        ASSERT_EQ(d.size(), 28u + 4 + 6 + 4 + 4 + 4 + 96);
        EXPECT_EQ(Bytes(d.begin(), d.begin() + 4), (Bytes{0, 0, 1, 8}));
        EXPECT_EQ(Bytes(d.begin() + 4, d.begin() + 12), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
        EXPECT_EQ(Bytes(d.begin() + 12, d.begin() + 28), Bytes(16, 0x5a));
        uint32_t cnt, prot, nals, nl;
        uint16_t clear;
        // The numbers lie in native byte order and partly at offsets that are not multiples of
        // their size, such as 34, so they are copied out instead of read through a cast pointer.
        std::memcpy(&cnt, &d[28], 4);
        std::memcpy(&clear, &d[32], 2);
        std::memcpy(&prot, &d[34], 4);
        std::memcpy(&nals, &d[38], 4);
        std::memcpy(&nl, &d[42], 4);
        EXPECT_EQ(cnt, 1u);
        // The file says 5 clear bytes, 2 of them the NAL length. The 4-byte start code that takes
        // its place adds 2, which makes 7. With the 93 protected bytes that is 100, the start code
        // plus the 96-byte unit.
        EXPECT_EQ(clear, 7);
        EXPECT_EQ(prot, 93u);
        EXPECT_EQ(nals, 1u);
        EXPECT_EQ(nl, 96u);
        EXPECT_EQ(Bytes(d.begin() + 46, d.begin() + 50), (Bytes{0, 0, 0, 1}));
        EXPECT_EQ(d[50], 2);
        EXPECT_EQ(fr[i].start, int64_t(i) * 400000);
        EXPECT_EQ(fr[i].end, int64_t(i + 1) * 400000);
    }
    // a buffer one byte short keeps the sample current
    int64_t zero = 0, reached;
    // read_all has run to the end of the stream, so the position goes back to the first sample
    // before the buffer sizes are tried.
    ASSERT_EQ(smp4fds_seek(s, &zero, &reached, 0), 0);
    Bytes buf(fr[0].data.size());
    int64_t st, en;
    // On this track the failed call leaves the position alone: the next call with a full buffer
    // returns the sample that starts at 0. The plain track in BadHandlesAndIndexes moves on
    // instead.
    EXPECT_EQ(smp4fds_get_frm(s, buf.data(), int32_t(buf.size()) - 1, &len, &st, &en), SMP4FD_ERR_SHORT_BUF);
    ASSERT_EQ(smp4fds_get_frm(s, buf.data(), int32_t(buf.size()), &len, &st, &en), 0);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(buf, fr[0].data);
    smp4fds_close(s);
}

TEST(Mp4Util, ConvertersBitsAndSearch) {
    smp4fd_rdbuf b{};
    const uint8_t ab[2] = {0xAB, 0xCD};
    ASSERT_EQ(smp4fd_rdbuf_meminit(&b, 2, ab), 0);
    uint32_t v = 0;
    // The bits come highest first. From 0xAB 0xCD, 4 bits give 0xA, and the next 8 straddle the
    // byte border and give 0xBC, which leaves the reader at bit 4 of the second byte.
    ASSERT_EQ(smp4fd_rdbuf_bits(&b, 4, &v), 0);
    EXPECT_EQ(v, 0xAu);
    ASSERT_EQ(smp4fd_rdbuf_bits(&b, 8, &v), 0);
    EXPECT_EQ(v, 0xBCu);
    EXPECT_EQ(b.bit, 4);
    // A read that asks for too much must not use up the bits that are left; the 4-bit read after
    // it still gets 0xD.
    EXPECT_EQ(smp4fd_rdbuf_bits(&b, 5, &v), -1); // only 4 bits left
    EXPECT_EQ(smp4fd_rdbuf_bits(&b, 4, &v), 0);
    EXPECT_EQ(v, 0xDu);
    uint16_t w;
    EXPECT_EQ(smp4fd_rdbuf_int16(&b, &w), -1);
    smp4fd_rdbuf_deinit(&b);
    // a payload above 512 bytes takes a heap block; reading past it fails and consumes nothing
    std::vector<uint8_t> big(600, 7);
    ASSERT_EQ(smp4fd_rdbuf_meminit(&b, 600, big.data()), 0);
    // The pointer no longer refers to the buffer inside the struct, which shows that the large
    // payload got memory of its own.
    EXPECT_NE(b.block, b.store);
    // With a null destination the bytes are skipped, not copied. The failed skip of 601 has to
    // leave the position at 0, or the skip of 600 after it couldn't succeed.
    EXPECT_EQ(smp4fd_rdbuf_read(&b, nullptr, 601), -1);
    EXPECT_EQ(smp4fd_rdbuf_read(&b, nullptr, 600), 0);
    EXPECT_TRUE(smp4fd_rdbuf_eob(&b));
    smp4fd_rdbuf_deinit(&b);

    uint32_t x = 0;
    // Three big-endian bytes lie at the start of the word, and the converter turns them into a
    // number in place.
    std::memcpy(&x, "\x01\x02\x03", 3);
    smp4f_conv_u32_with_i(&x, 3);
    EXPECT_EQ(x, 0x010203u);
    // Converts ticks to 100 ns units: 90000 ticks at 90000 per second are one second, or 10000000.
    // A scale of 0 counts as 1, so 3 ticks become 3 seconds.
    EXPECT_EQ(smp4f_conv_time(90000, 90000), 10000000u);
    EXPECT_EQ(smp4f_conv_time(3, 0), 30000000u);
    // The product is about 1.1e19, above the signed 64-bit range but still within the unsigned
    // one, so the conversion must not pass through a signed value.
    EXPECT_EQ(smp4f_conv_time(uint64_t(1) << 40, 1), (uint64_t(1) << 40) * 10000000u);
    char date[32];
    // File dates count seconds from the start of 1904, and 2082844800 of them lead to 1970. Adding
    // the 365 days of 1970 gives the first day of 1971.
    smp4f_conv_date(2082844800u + 86400u * 365u, date); // 1971-01-01
    EXPECT_STREQ(date, "1971 01 01");
    int calls = 0;
    auto cmp = [](const void *, const void *, void *u) {
        ++*static_cast<int *>(u);
        return 0;
    };
    // With no elements the search must return null before it compares anything, which the
    // untouched counter proves.
    EXPECT_EQ(smp4f_bsearch(ab, 0, 1, ab, cmp, &calls), nullptr);
    EXPECT_EQ(calls, 0);
    smp4fd_cstack st;
    smp4fd_cstack_init(&st);
    smp4fd_cstack_node n1{nullptr, 10}, n2{nullptr, 20};
    ASSERT_EQ(smp4fd_cstack_push(&st, &n1), 0);
    ASSERT_EQ(smp4fd_cstack_push(&st, &n2), 0);
    // The top of the stack is the node pushed last, so the innermost container is met first;
    // popping it uncovers the 10 again.
    EXPECT_EQ(smp4fd_cstack_top(&st)->end, 20);
    smp4fd_cstack_pop(&st);
    EXPECT_EQ(smp4fd_cstack_top(&st)->end, 10);
    smp4fd_cstack_deinit(&st);
    EXPECT_EQ(smp4fd_cstack_top(&st), nullptr);
}

// Elements of 2042 bytes: two per block, the key in the first 8 bytes.
struct Big {
    // Two elements make 4084 bytes, the most a block takes, as the refusal of 4085 at the end of
    // ChunkedList shows. This small number per block makes it easy to place keys on either side of
    // a block border.
    uint8_t b[2042];
    void set(int64_t k) { std::memcpy(b, &k, 8); }
};
int64_t big_key(const void *e) {
    int64_t k;
    std::memcpy(&k, e, 8);
    return k;
}
// Returns a sign rather than key - k, because the difference of two 64-bit keys may not fit into
// the 32-bit result.
int32_t big_cmp(int64_t key, const void *e) {
    int64_t k = big_key(e);
    return key < k ? -1 : key > k ? 1 : 0;
}
int32_t take_all(void *, const void *, int32_t n) { return n; }
// Accepts bytes until the budget behind u is used up. An answer smaller than n tells the dump that
// the receiver is full.
int32_t take_upto(void *u, const void *, int32_t n) {
    int32_t &left = *static_cast<int32_t *>(u);
    int32_t w = n < left ? n : left;
    left -= w;
    return w;
}

TEST(Mp4Util, ChunkedList) {
    smp4f_mblk l;
    smp4f_mblk_ctor(&l, int32_t(sizeof(Big)));
    Big e{};
    for (int64_t k : {10, 20, 30, 40, 50, 60}) {
        e.set(k);
        ASSERT_EQ(smp4f_mblk_elem_add(&l, &e), 0);
    }
    // Six elements at two per block fill exactly three blocks: {10, 20}, {30, 40} and {50, 60}.
    EXPECT_EQ(l.block_count, 3);
    EXPECT_EQ(l.elem_count, 6);
    EXPECT_EQ(smp4f_mblk_datasize(&l), 6 * 2042);
    // without an index only the first block is searched
    ASSERT_NE(smp4f_mblk_elem_find(&l, 20, big_cmp), nullptr);
    // 50 is in the list, but in the third block. Callers therefore have to build the index before
    // they rely on a search of a list with more than one block.
    EXPECT_EQ(smp4f_mblk_elem_find(&l, 50, big_cmp), nullptr);
    ASSERT_EQ(smp4f_mblk_upd_meta(&l, big_key), 0);
    EXPECT_EQ(smp4f_mblk_upd_meta(&l, big_key), -1); // built once
    struct {
        int64_t key;
        bool found;
    } cases[] = {
        {5, false},  // below the first block
        {10, true},  {20, true},  // a block's key and the key after it
        {25, false}, // between blocks: the lower block, not in it
        {30, true},  {40, true}, {50, true}, {60, true},
        {99, false}, // above the last block's key: the last block
    };
    for (auto &c : cases) {
        // The index holds the first key of each block, and the search enters the last block whose
        // key is not above the wanted one. 25 leads to the block {10, 20}, where it isn't found;
        // 20 leads to the same block and is.
        void *p = smp4f_mblk_elem_find(&l, c.key, big_cmp);
        EXPECT_EQ(p != nullptr, c.found) << c.key;
        if (p) {
            EXPECT_EQ(big_key(p), c.key);
        }
    }
    // a block added after the index is still found
    e.set(70);
    ASSERT_EQ(smp4f_mblk_elem_add(&l, &e), 0);
    // The seventh element opened a fourth block that the index didn't cover yet, so the update
    // that was refused above now succeeds.
    ASSERT_EQ(smp4f_mblk_upd_meta(&l, big_key), 0);
    ASSERT_NE(smp4f_mblk_elem_find(&l, 70, big_cmp), nullptr);

    smp4f_mblk_iter it;
    std::vector<int64_t> fwd, back;
    for (void *p = smp4f_mblk_elem_first(&l, &it); p; p = smp4f_mblk_elem_next(&l, &it)) fwd.push_back(big_key(p));
    EXPECT_EQ(fwd, (std::vector<int64_t>{10, 20, 30, 40, 50, 60, 70}));
    // The iterator gives up its block when it runs off the end, so it has to be set again by first
    // or last before the next walk, as the backward loop does.
    EXPECT_EQ(it.block, nullptr); // cleared past the end
    for (void *p = smp4f_mblk_elem_last(&l, &it); p; p = smp4f_mblk_elem_prev(&l, &it)) back.push_back(big_key(p));
    EXPECT_EQ(back, (std::vector<int64_t>{70, 60, 50, 40, 30, 20, 10}));

    // The result counts elements, not bytes: 7, although the receiver took 7 * 2042 bytes.
    EXPECT_EQ(smp4f_mblk_dump(&l, take_all, nullptr), 7);
    int32_t left = 4084 + 2042; // the first block and one element of the second
    // The budget of 6126 bytes is three elements of 2042, so the dump ends in the middle of the
    // second block and reports 3.
    EXPECT_EQ(smp4f_mblk_dump(&l, take_upto, &left), 3);
    smp4f_mblk_dtor(&l);
    EXPECT_EQ(l.first, nullptr);
    EXPECT_EQ(smp4f_mblk_datasize(&l), 0);
    // After the destructor the list reads as empty rather than as freed memory: no first block, a
    // data size of 0 and no first element.
    EXPECT_EQ(smp4f_mblk_elem_first(&l, &it), nullptr);

    // elements that do not fit a block are refused
    smp4f_mblk_ctor(&l, 4085);
    // e has 2042 bytes while the list expects 4085 per element, so the refusal has to come before
    // anything is copied from it.
    EXPECT_EQ(smp4f_mblk_elem_add(&l, &e), -1);
    smp4f_mblk_dtor(&l);

    uint32_t avc1 = 0x31637661, hvc1 = 0x31637668;
    // The order of the grammar is that of the words as unsigned numbers. 0x31637661 minus
    // 0x31637668 is -7, so "avc1" sorts before "hvc1".
    EXPECT_EQ(grammar_compare(&avc1, &hvc1), int32_t(avc1 - hvc1));
    EXPECT_LT(grammar_compare(&avc1, &hvc1), 0);
    EXPECT_EQ(grammar_compare(&hvc1, &hvc1), 0);
}

TEST(Mp4Util, ContainerList) {
    ASSERT_EQ(smp4fd_handlers_containr_fcc_cnt, 10);
    const char *names[] = {"moov", "trak", "mdia", "minf", "sinf", "mfra", "stbl", "encv", "enca", "schi"};
    for (int32_t i = 0; i < 10; i++) {
        uint32_t w;
        std::memcpy(&w, names[i], 4); // the word as the bytes lie in the file
        EXPECT_EQ(smp4fd_handlers_containr_fcc[i], w) << names[i];
        // The search returns the position in the list, so the order of the names above is part of
        // what is tested.
        EXPECT_EQ(smp4fd_search_fcc(w, smp4fd_handlers_containr_fcc, smp4fd_handlers_containr_fcc_cnt), i);
    }
    uint32_t moov = smp4fd_handlers_containr_fcc[0], schi = smp4fd_handlers_containr_fcc[9], dinf;
    std::memcpy(&dinf, "dinf", 4);
    EXPECT_EQ(smp4fd_search_fcc(dinf, smp4fd_handlers_containr_fcc, 10), -1); // walked into, but no container
    // 'schi' sits at index 9, so a count of 9 leaves it just out of reach. The search must obey
    // the count it is given, and a count of 0 or below finds nothing.
    EXPECT_EQ(smp4fd_search_fcc(schi, smp4fd_handlers_containr_fcc, 9), -1);
    EXPECT_EQ(smp4fd_search_fcc(moov, smp4fd_handlers_containr_fcc, 0), -1);
    EXPECT_EQ(smp4fd_search_fcc(moov, smp4fd_handlers_containr_fcc, -3), -1);
}

// A plain file with one track of one 8-byte sample; the sample entry, the
// handler, the tkhd matrix and the brand are the caller's.
Bytes plain_file(const Bytes &entry, const std::string &handler, const Bytes &matrix,
                 const std::string &brand = "isom", const Bytes &extra = {}, int tracks = 1,
                 int tkhd_version = 0) {
    Bytes stsd = full("stsd", 0, cat({u32(1), entry}));
    // A 4-byte NAL length of 4 and the 4 bytes of the unit.
    Bytes sample = {0, 0, 0, 4, 0x65, 1, 2, 3};
    Bytes ftyp = box("ftyp", cat({str(brand), u32(0), str("isom")}));
    auto build = [&](uint32_t chunk) {
        // One sample of 1000 ticks at a scale of 1000 lasts a second, or 10000000 in the parser's
        // units. The boxes in extra go to the end of the sample table.
        Bytes stbl = box("stbl", cat({stsd, full("stts", 0, cat({u32(1), u32(1), u32(1000)})),
                                      full("stsc", 0, cat({u32(1), u32(1), u32(1), u32(1)})),
                                      full("stsz", 0, cat({u32(8), u32(1)})), full("stco", 0, cat({u32(1), u32(chunk)})), extra}));
        Bytes mdhd = full("mdhd", 0, cat({u32(0), u32(0), u32(1000), u32(1000), u16(0x15c7), u16(0)}));
        Bytes hdlr = full("hdlr", 0, cat({u32(0), str(handler), Bytes(12, 0), str("name"), {0}}));
        // The top byte of the first word is the version. Version 1 has 64-bit times, so the
        // duration is four zero bytes and 1000, and the matrix starts 12 bytes later than in
        // version 0.
        Bytes tkhd = tkhd_version ? full("tkhd", 0x01000000, cat({Bytes(16, 0), u32(1), u32(0), Bytes(4, 0), u32(1000),
                                                                   Bytes(16, 0), matrix, u32(0), u32(0)}))
                                  : full("tkhd", 0, cat({u32(0), u32(0), u32(1), u32(0), u32(1000), Bytes(16, 0), matrix,
                                                         u32(0), u32(0)}));
        Bytes trak = box("trak", cat({tkhd, box("mdia", cat({mdhd, hdlr, box("minf", stbl)}))}));
        Bytes mvhd = full("mvhd", 0, cat({u32(0), u32(0), u32(1000), u32(1000), Bytes(80, 0)}));
        Bytes traks;
        // The copies are identical, with the same track id and the same chunk offset, so they all
        // point to the one sample in the file.
        for (int i = 0; i < tracks; i++) traks = cat({traks, trak});
        return cat({ftyp, box("moov", cat({mvhd, traks}))});
    };
    // The chunk offset depends on the size of everything before the 'mdat', so the file head is
    // built once with 0 to measure it. The second build has the same size, and the 8 added bytes
    // are the 'mdat' header.
    Bytes head = build(0);
    return cat({build(uint32_t(head.size() + 8)), box("mdat", sample)});
}

Bytes matrix(int32_t a, int32_t b, int32_t c, int32_t d) {
    // Puts the four values into their places in a 3x3 matrix stored row by row. They are 16.16
    // numbers, so 0x10000 is 1.0; the last cell has 30 fraction bits, which makes 0x40000000 the
    // 1.0 there.
    return cat({u32(uint32_t(a)), u32(uint32_t(b)), u32(0), u32(uint32_t(c)), u32(uint32_t(d)), u32(0), u32(0),
                u32(0), u32(0x40000000)});
}

Bytes visual_entry(const std::string &type, const Bytes &children) {
    // Only the low bytes of width and height are set, giving the 32 by 16 that
    // ConfigurationsAndFields expects for its video cases.
    Bytes v(78, 0);
    v[25] = 32;
    v[27] = 16;
    return box(type, cat({v, children}));
}
Bytes audio_entry(const std::string &type, const Bytes &children) {
    // The 28 bytes are the fixed part of an audio sample entry. The sample rate is a 16.16 number
    // whose whole part sits at offset 24: 0xac44 is 44100.
    Bytes a(28, 0);
    a[17] = 2;  // channels
    a[19] = 16; // bits
    a[24] = 0xac;
    a[25] = 0x44; // 44100
    return box(type, cat({a, children}));
}
Bytes esds(uint8_t object_type, const Bytes &dsi) {
    // Each descriptor length is a single byte, so the contents have to stay below 128 bytes. For a
    // 2-byte dsi the inner length is 13 + 2 + 2 = 17, and the outer one is 3 + 19 = 22.
    Bytes dec = cat({{4, uint8_t(13 + 2 + dsi.size()), object_type, 0x15, 0, 0x10, 0}, u32(128000), u32(96000),
                     {5, uint8_t(dsi.size())}, dsi});
    return full("esds", 0, cat({{3, uint8_t(3 + dec.size())}, u16(1), {0}, dec}));
}

// A sample larger than the file holds is refused when it is measured,
// before a caller allocates for it; the stream ends after it.
TEST(Mp4Bad, SampleLargerThanTheFile) {
    Bytes f = plain_file(audio_entry("sowt", {}), "soun", matrix(0x10000, 0, 0, 0x10000));
    // Searching for the name together with the zero version word and the fixed size of 8 makes
    // sure that the field found is the sample size. It lies 8 bytes behind the start of the match.
    const Bytes want = cat({str("stsz"), u32(0), u32(8)});
    auto at = std::search(f.begin(), f.end(), want.begin(), want.end());
    ASSERT_NE(at, f.end());
    const Bytes huge = u32(0x7FFFFFF0);
    // The sample size grows but the box sizes stay right, so the file still opens and the fault
    // shows only when the sample is asked for.
    std::copy(huge.begin(), huge.end(), at + 8);
    mp4b::Opened o(f);
    ASSERT_NE(o.h, nullptr);
    smp4fds *s = smp4fds_open(o.h, 0, nullptr);
    ASSERT_NE(s, nullptr);
    int32_t len = -1;
    int64_t a = 0, b = 0;
    // Even a call without a buffer must refuse the sample and report length 0, or a caller would
    // allocate nearly 2 GB. The next call returns 1, the end of the stream.
    EXPECT_EQ(smp4fds_get_frm(s, nullptr, 0, &len, &a, &b), -6);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(smp4fds_get_frm(s, nullptr, 0, &len, &a, &b), 1);
    smp4fds_close(s);
}

TEST(Mp4Entries, ConfigurationsAndFields) {
    const int one = 0x10000;
    Bytes sps(10, 0x67), pps(4, 0x68);
    Bytes avcc = box("avcC", cat({{1, 0x42, 0, 0x1e, 0xfe}, {0xe1}, u16(10), sps, {1}, u16(4), pps}));
    struct Case {
        const char *name;
        Bytes file;
        int tracks;
        uint32_t fourcc;
        Bytes config;
        // Rotation is checked for video alone, and rate, channels and aot for audio alone. The two
        // bytes 0x12 0x10 hold 5 bits of object type 2, 4 bits of rate index 4 (44100) and 4 bits
        // of channel count 2. For AC-3 the 48000 and 6 come from 'dac3' and override the 44100 and
        // 2 in the sample entry.
        int rotation, rate, channels, aot;
    } cases[] = {
        {"avcC into start codes, rotation 90", plain_file(visual_entry("avc1", avcc), "vide", matrix(0, one, -one, 0)),
         1, 0x31637661, cat({{0, 0, 0, 1}, sps, {0, 0, 0, 1}, pps}), 90, 0, 0, 0},
        {"rotation 180", plain_file(visual_entry("avc1", avcc), "vide", matrix(-one, 0, 0, -one)), 1, 0x31637661,
         cat({{0, 0, 0, 1}, sps, {0, 0, 0, 1}, pps}), 180, 0, 0, 0},
        {"MPEG-4 video object without a layer is H.263",
         plain_file(visual_entry("mp4v", esds(0x20, {0, 0, 1, 0xb0, 1, 0, 0, 1, 5})), "vide", matrix(one, 0, 0, one)),
         1, 0x33363268, {}, 0, 0, 0, 0},
        {"AAC 12 10", plain_file(audio_entry("mp4a", esds(0x40, {0x12, 0x10})), "soun", matrix(one, 0, 0, one)), 1,
         0xFF, {0x12, 0x10}, 0, 44100, 2, 2},
        {"AC-3 fscod 0 acmod 7 lfe", plain_file(audio_entry("ac-3", box("dac3", {0x10, 0x3d, 0xc0})), "soun",
                                                matrix(one, 0, 0, one)),
         1, 0x332d6361, {0x10, 0x3d, 0xc0}, 0, 48000, 6, 0},
        {"hint track skipped", plain_file(visual_entry("avc1", avcc), "hint", matrix(one, 0, 0, one)), 0, 0, {}, 0, 0,
         0, 0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        Opened o(c.file);
        ASSERT_NE(o.h, nullptr) << o.err;
        ASSERT_EQ(o.info.track_count, c.tracks);
        // A skipped track leaves nothing to query, so the hint case ends here.
        if (!c.tracks) continue;
        EXPECT_EQ(o.info.fourcc[0], c.fourcc);
        int32_t len = -1;
        // The first call with a null buffer yields the size, the second one fills a buffer of
        // exactly that size. For the H.263 case the size is 0.
        ASSERT_EQ(smp4fd_get_format(o.h, 0, nullptr, &len), 0);
        Bytes cfg(static_cast<size_t>(len));
        ASSERT_EQ(smp4fd_get_format(o.h, 0, cfg.data(), &len), 0);
        EXPECT_EQ(cfg, c.config);
        if (o.info.kind[0] == SMP4FD_KIND_VIDEO) {
            smp4fd_info_vid v;
            ASSERT_EQ(smp4fd_get_info_vid(o.h, 0, &v), 0);
            EXPECT_EQ(v.rotation, c.rotation);
            EXPECT_EQ(v.width, 32);
            EXPECT_EQ(v.height, 16);
        } else {
            smp4fd_info_aud a;
            ASSERT_EQ(smp4fd_get_info_aud(o.h, 0, &a), 0);
            EXPECT_EQ(a.sample_rate, c.rate);
            EXPECT_EQ(a.channels, c.channels);
            EXPECT_EQ(a.aac_object_type, c.aot);
            EXPECT_STREQ(a.language, "eng");
        }
        int32_t err;
        smp4fds *s = smp4fds_open(o.h, 0, &err);
        ASSERT_NE(s, nullptr);
        int rc;
        auto fr = read_all(s, &rc);
        ASSERT_EQ(fr.size(), 1u);
        EXPECT_EQ(fr[0].end, 10000000);
        smp4fds_close(s);
    }
}

TEST(Mp4Entries, FramePackingNeedsTheStereoBrand) {
    Bytes avcc = box("avcC", cat({{1, 0x42, 0, 0x1e, 0xff}, {0xe1}, u16(2), {0x67, 1}, {1}, u16(2), {0x68, 2}}));
    // The box says how two views are packed into a frame. plain_file puts it into the sample
    // table, and it is there for both brands, so the brand alone decides the outcome.
    Bytes svmi = full("svmi", 0, cat({{0, 1}, u32(0)}));
    Bytes sei = {0, 0, 0, 1, 6, 0x2d, 7, 0x81, 0x81, 0, 0, 0, 2, 0x80};
    for (bool brand : {true, false}) {
        SCOPED_TRACE(brand);
        Opened o(plain_file(visual_entry("avc1", avcc), "vide", matrix(0x10000, 0, 0, 0x10000),
                            brand ? "ss01" : "isom", svmi));
        ASSERT_NE(o.h, nullptr);
        ASSERT_EQ(o.info.track_count, 1);
        int32_t len = 0;
        ASSERT_EQ(smp4fd_get_format(o.h, 0, nullptr, &len), 0);
        Bytes cfg(static_cast<size_t>(len));
        ASSERT_EQ(smp4fd_get_format(o.h, 0, cfg.data(), &len), 0);
        Bytes want = {0, 0, 0, 1, 0x67, 1, 0, 0, 0, 1, 0x68, 2};
        // With the stereo brand the configuration ends in one more NAL unit, behind both parameter
        // sets. Without it the result is just the two sets with their start codes.
        if (brand) want.insert(want.end(), sei.begin(), sei.end());
        EXPECT_EQ(cfg, want);
    }
}

TEST(Mp4Entries, TrackLimits) {
    Bytes sps = {0x67, 1}, pps = {0x68, 2};
    Bytes avcc = box("avcC", cat({{1, 0x42, 0, 0x1e, 0xff}, {0xe1}, u16(2), sps, {1}, u16(2), pps}));
    const int one = 0x10000;
    // at most 16 video tracks
    Opened v(plain_file(visual_entry("avc1", avcc), "vide", matrix(one, 0, 0, one), "isom", {}, 17));
    ASSERT_NE(v.h, nullptr);
    EXPECT_EQ(v.info.track_count, 16);
    EXPECT_EQ(v.info.video_count, 16);
    // and 16 audio tracks; the later ones are dropped
    Bytes a = plain_file(audio_entry("mp4a", esds(0x40, {0x12, 0x10})), "soun", matrix(one, 0, 0, one), "isom", {}, 40);
    Opened o(a);
    ASSERT_NE(o.h, nullptr);
    EXPECT_EQ(o.info.track_count, 16);
    int32_t err;
    // The last track that was kept must be usable too, not merely counted.
    smp4fds *s = smp4fds_open(o.h, 15, &err);
    ASSERT_NE(s, nullptr);
    int rc;
    EXPECT_EQ(read_all(s, &rc).size(), 1u);
    smp4fds_close(s);
}

TEST(Mp4Entries, HandBuiltBoxes) {
    Bytes avcc = box("avcC", cat({{1, 0x42, 0, 0x1e, 0xff}, {0xe1}, u16(2), {0x67, 1}, {1}, u16(2), {0x68, 2}}));
    const int one = 0x10000;
    // The version moves the matrix within 'tkhd' by 12 bytes. A parser that read it at a fixed
    // place would get the rotation wrong in one of the two rounds.
    for (int version : {0, 1}) {
        SCOPED_TRACE(version);
        Opened o(plain_file(visual_entry("avc1", avcc), "vide", matrix(0, one, -one, 0), "isom", {}, 1, version));
        ASSERT_NE(o.h, nullptr);
        smp4fd_info_vid v{};
        ASSERT_EQ(smp4fd_get_info_vid(o.h, 0, &v), 0);
        EXPECT_EQ(v.rotation, 90);
        EXPECT_EQ(o.info.duration, 10000000);
    }

    // "360Video" counts only in the XMP uuid
    const Bytes xmp = {0xbe, 0x7a, 0xcf, 0xcb, 0x97, 0xa2, 0x42, 0xe8, 0x9c, 0x71, 0x99, 0x94, 0x91, 0xe3, 0xaf, 0xac};
    // Differs from the id above in the last byte alone, so a comparison that stops early would be
    // caught.
    const Bytes other = {0xbe, 0x7a, 0xcf, 0xcb, 0x97, 0xa2, 0x42, 0xe8, 0x9c, 0x71, 0x99, 0x94, 0x91, 0xe3, 0xaf, 0xad};
    const Bytes xml = str("<x:xmpmeta><GSpherical:ProjectionType>360Video</GSpherical:ProjectionType></x:xmpmeta>");
    for (bool is_xmp : {true, false}) {
        SCOPED_TRACE(is_xmp);
        Bytes f = cat({plain_file(visual_entry("avc1", avcc), "vide", matrix(one, 0, 0, one)),
                       box("uuid", cat({is_xmp ? xmp : other, xml}))});
        Opened o(f);
        ASSERT_NE(o.h, nullptr);
        smp4fd_qnftag_info q{};
        ASSERT_EQ(smp4fd_get_info_qnftag(o.h, &q), 0);
        EXPECT_EQ(q.video_360, is_xmp ? 1 : 0);
    }

    // 16 video and 16 audio tracks fill the file; a 33rd (text) track is ignored
    auto trak_of = [](const Bytes &file) {
        // Looks for the box name byte by byte and takes the four bytes before it as the big-endian
        // size. Starting at 4 keeps that look back inside the file. The first match is returned,
        // and an empty result means that there was none.
        for (size_t i = 4; i + 4 <= file.size(); i++)
            if (!std::memcmp(&file[i], "trak", 4)) {
                size_t n = size_t(file[i - 4]) << 24 | size_t(file[i - 3]) << 16 | size_t(file[i - 2]) << 8 | file[i - 1];
                return Bytes(file.begin() + long(i - 4), file.begin() + long(i - 4 + n));
            }
        return Bytes();
    };
    Bytes vt = trak_of(plain_file(visual_entry("avc1", avcc), "vide", matrix(one, 0, 0, one)));
    Bytes at = trak_of(plain_file(audio_entry("mp4a", esds(0x40, {0x12, 0x10})), "soun", matrix(one, 0, 0, one)));
    Bytes tt = trak_of(plain_file(visual_entry("tx3g", {}), "text", matrix(one, 0, 0, one)));
    // An empty track would quietly change the counts below, so the extraction is checked first.
    ASSERT_FALSE(vt.empty() || at.empty() || tt.empty());
    for (bool full_house : {true, false}) {
        SCOPED_TRACE(full_house);
        Bytes traks;
        // 16 pairs make 32 tracks and leave no room for the text track that comes last; 15 pairs
        // make 30, so it becomes the 31st. The chunk offsets still belong to the files the tracks
        // were cut from, so this test counts tracks and reads no samples.
        for (int i = 0; i < (full_house ? 16 : 15); i++) traks = cat({traks, vt, at});
        traks = cat({traks, tt});
        Bytes mvhd = full("mvhd", 0, cat({u32(0), u32(0), u32(1000), u32(1000), Bytes(80, 0)}));
        Opened o(cat({box("ftyp", cat({str("isom"), u32(0), str("isom")})), box("moov", cat({mvhd, traks})),
                      box("mdat", Bytes(8, 0))}));
        ASSERT_NE(o.h, nullptr);
        EXPECT_EQ(o.info.track_count, full_house ? 32 : 31);
        EXPECT_EQ(o.info.text_count, full_house ? 0 : 1);
    }
}

// Malformed and hostile files: each opens or fails cleanly and reading ends.
TEST(Mp4Bad, MalformedBoxes) {
    Bytes ftyp = box("ftyp", cat({str("isom"), u32(0)}));
    struct Case {
        const char *name;
        Bytes file;
        // Tells damage that makes the whole file unusable from damage the parser can step over. A
        // box running past its container, or a sync table that claims entries it doesn't have,
        // still leaves a file that opens, though without tracks.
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
        // Opening succeeds without a usable track, so callers have to look at track_count and not
        // just at the handle.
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
    // Indexes run from 0 to track_count - 1, so track_count itself is the first one to be refused.
    EXPECT_EQ(smp4fd_get_info_vid(h, info.track_count, &v), -1);
    EXPECT_EQ(smp4fd_get_format(h, -1, nullptr, &len), -1);
    // Memory with some other first word stands for a pointer to a foreign object; the call has to
    // notice it and return the same -1 as for null.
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
    // The short buffer reports the length that was needed, but the sample is gone: the next read
    // returns the one that starts at 400000. To get every sample, measure first and then pass a
    // buffer that is large enough.
    EXPECT_EQ(smp4fds_get_frm(s, buf.data(), first - 1, &len, &st, &en), SMP4FD_ERR_SHORT_BUF);
    EXPECT_EQ(len, first);
    ASSERT_EQ(smp4fds_get_frm(s, buf.data(), first, &len, &st, &en), 0);
    EXPECT_EQ(st, 400000); // the second sample
    smp4fds_close(s);
    // index table: size query, short buffer, then the entries
    int32_t bytes = 0, entries = 0;
    ASSERT_EQ(smp4fd_get_idx_table(h, 0, nullptr, 0, &bytes, &entries), 0);
    // An index entry takes 16 bytes, so the size query gives both numbers, and the buffer is
    // allocated by the entry count.
    EXPECT_EQ(bytes, entries * 16);
    ASSERT_GT(entries, 1);
    std::vector<smp4fd_idx_entry> idx(static_cast<size_t>(entries));
    EXPECT_EQ(smp4fd_get_idx_table(h, 0, idx.data(), bytes - 1, &bytes, &entries), -4);
    ASSERT_EQ(smp4fd_get_idx_table(h, 0, idx.data(), bytes, &bytes, &entries), 0);
    EXPECT_EQ(idx[0].sample, 0u);
    EXPECT_EQ(idx[0].time, 0);
    // Samples in this track are 400000 units apart, so the time of an entry follows from its
    // sample number.
    EXPECT_EQ(idx[1].time, int64_t(idx[1].sample) * 400000);
    EXPECT_EQ(smp4fd_get_idx_table(h, 1, nullptr, 0, &bytes, &entries), -2); // audio
    smp4fd_delete(h);
    // Deleting null has to be harmless, as with free.
    smp4fd_delete(nullptr);
}

// Every failing or short file access: no crash, no handle left open.
TEST(Mp4Fault, EveryAccessFailure) {
    for (const char *file : {"h264_aac.mp4", "piff.ismv", "cenc.mp4"}) {
        mfal::PosixFile pf(fixture(file));
        mfal::FaultyFile ff(pf.table());
        // count the calls of a clean run
        {
            // The clean run makes the same kind of calls as the faulty runs, and the number of
            // file accesses it needs sets the range of positions at which a fault is placed.
            smp4fd_info info;
            int32_t err;
            smp4fd *h = smp4fd_create(ff.table(), 0, &info, &err);
            ASSERT_NE(h, nullptr);
            for (int t = 0; t < info.track_count; t++) {
                smp4fds *s = smp4fds_open(h, t, &err);
                int rc;
                if (s) read_all(s, &rc, 30);
                // Called even when the open failed, so closing a null stream must be allowed.
                smp4fds_close(s);
            }
            smp4fd_delete(h);
        }
        int64_t total = ff.calls();
        ASSERT_TRUE(ff.clean());
        // Limits the run time: up to 400 accesses each one is tried, beyond that they are sampled.
        // With 1000 accesses the step is 2, which makes 500 positions for each kind of fault.
        int64_t step = total > 400 ? total / 400 : 1;
        for (int kind = 0; kind < 2; kind++)
            for (int64_t at = 0; at < total; at += step) {
                ff.reset();
                ff.set_fault(at, kind ? mfal::FaultyFile::Kind::Short : mfal::FaultyFile::Kind::Fail);
                smp4fd_info info;
                int32_t err;
                // A failed create and a successful one are both fine here, because the parser may
                // survive the fault. What counts is that clean() holds afterwards, whichever path
                // was taken.
                smp4fd *h = smp4fd_create(ff.table(), 0, &info, &err);
                if (h) {
                    for (int t = 0; t < info.track_count; t++) {
                        smp4fds *s = smp4fds_open(h, t, &err);
                        int rc;
                        if (s) read_all(s, &rc, 30);
                        int64_t tg = 5000000, r;
                        // Seeks to half a second after reading, so that faults can hit the seek
                        // path as well.
                        if (s) smp4fds_seek(s, &tg, &r, 0);
                        smp4fds_close(s);
                    }
                    smp4fd_delete(h);
                }
                ASSERT_TRUE(ff.clean()) << file << " fault at " << at;
            }
    }
}

// ---- the box walk and its track-record steps ----

TEST(Mp4Walk, GrammarIsSortedAndSearchable) {
    ASSERT_GE(smp4fd_handlers_cnt, 66);
    // The comparison is strict, so it rules out duplicates too. The binary search needs this
    // order, and a row added in the wrong place would make boxes impossible to find.
    for (int32_t i = 1; i < smp4fd_handlers_cnt; i++)
        EXPECT_LT(smp4fd_handlers[i - 1].fourcc, smp4fd_handlers[i].fourcc) << i;
    auto cmp = [](const void *k, const void *e, void *) { return int(grammar_compare(k, e)); };
    for (int32_t i = 0; i < smp4fd_handlers_cnt; i++) {
        uint32_t key = smp4fd_handlers[i].fourcc;
        // Comparing addresses proves that each word leads to its own row and not merely to some
        // match.
        EXPECT_EQ(smp4f_bsearch(smp4fd_handlers, size_t(smp4fd_handlers_cnt), sizeof(smp4fd_grammar_entry), &key,
                                cmp, nullptr),
                  &smp4fd_handlers[i]);
    }
    // containers without a handler, full boxes with one
    for (const char *c : {"mdia", "minf", "dinf", "sinf", "schi", "traf"}) {
        uint32_t key = fourcc(c);
        auto *r = static_cast<const smp4fd_grammar_entry *>(smp4f_bsearch(
            smp4fd_handlers, size_t(smp4fd_handlers_cnt), sizeof(smp4fd_grammar_entry), &key, cmp, nullptr));
        ASSERT_NE(r, nullptr) << c;
        EXPECT_EQ(r->handler, nullptr) << c;
    }
}

struct Seen {
    uint32_t fourcc;
    // start and end are positions in the file, header and payload are sizes. The header size
    // includes the version word of a full box (8 + 4 = 12), the id of a 'uuid' box (8 + 16 = 24)
    // and the 64-bit size (8 + 8 = 16).
    int64_t start, end, header, payload;
    uint32_t version, flags;
    uint8_t ext0;
};
// The handler has no parameter for test data, so it records into globals. They keep their content
// between walks and have to be reset before each one.
std::vector<Seen> g_seen;
uint32_t g_stop_at = 0;

int32_t record(const scmn_mfal *, void *, smp4fd_box *b, smp4fd *) {
    g_seen.push_back({b->fourcc, b->start, b->end, b->header, b->payload, b->version, b->flags, b->ext[0]});
    // A nonzero result ends the walk. The box is stored first, so the one that stops the walk is
    // in the list as well. With 0 in g_stop_at no box of this file matches, and the walk runs to
    // the end.
    return b->fourcc == g_stop_at ? 1 : 0;
}

TEST(Mp4Walk, CallerGrammarSeesEveryBoxInOrder) {
    // rows sorted by word: moov, trak and tkhd, uuid, free
    smp4fd_grammar_entry rows[] = {{fourcc("moov"), 0, 0, record}, {fourcc("trak"), 0, 0, record},
                                   {fourcc("tkhd"), 1, 1, record}, {fourcc("uuid"), 0, 1, record},
                                   {fourcc("free"), 0, 1, record}};
    // The table must be in the order of the words as numbers, which is not the alphabetical order
    // of the names on a little-endian machine, so the rows are sorted here instead of by hand.
    std::sort(std::begin(rows), std::end(rows), [](auto &a, auto &b) { return a.fourcc < b.fourcc; });
    const uint32_t containers[] = {fourcc("moov"), fourcc("trak")};
    Bytes ext(16, 0x8d);
    Bytes trak = box("trak", cat({full("tkhd", 0x01000003, u32(7)),
                                  cat({u32(1000), str("tkhd"), Bytes(4, 0)})})); // runs past the trak
    Bytes moov = box("moov", cat({trak, box("free", Bytes(2, 0))}));
    Bytes ftyp = box("ftyp", cat({str("isom"), u32(0)}));
    Bytes file = cat({ftyp, moov, box("uuid", cat({ext, Bytes(3, 0)})), cat({u32(1), str("free"), u32(0), u32(20),
                                                                             Bytes(4, 0)}),
                      cat({u32(0), str("free"), Bytes(12, 0)})});
    // With the sizes above, m is 16, t is 24, u is 70 and l is 97. The 'uuid' box takes 8 + 16 + 3
    // = 27 bytes, and the two boxes after it take 20 each, so the file ends at 137.
    const int64_t m = int64_t(ftyp.size()), t = m + 8, u = m + int64_t(moov.size()), l = u + 27;
    const Seen want[] = {
        {fourcc("moov"), m, u, 8, int64_t(moov.size()) - 8, 0, 0, 0},
        {fourcc("trak"), t, t + int64_t(trak.size()), 8, int64_t(trak.size()) - 8, 0, 0, 0},
        {fourcc("tkhd"), t + 8, t + 24, 12, 4, 1, 3, 0},
        {fourcc("free"), t + int64_t(trak.size()), u, 8, 2, 0, 0, 0}, // after the trak the overrun jumped to
        {fourcc("uuid"), u, l, 24, 3, 0, 0, 0x8d},
        {fourcc("free"), l, l + 20, 16, 4, 0, 0, 0},
        {fourcc("free"), l + 20, int64_t(file.size()), 8, 12, 0, 0, 0}, // size 0: to the end of the file
    };
    for (uint32_t stop : {0u, fourcc("uuid")}) {
        SCOPED_TRACE(stop);
        mfal::MemFile mem(file);
        // The walk gets a zeroed handle made here instead of one from create, so that nothing but
        // the caller's table has run before.
        auto *h = static_cast<smp4fd *>(std::calloc(1, sizeof(smp4fd)));
        h->movie_scale = 1;
        void *f = mem.table()->open(mem.table(), 0);
        g_seen.clear();
        g_stop_at = stop;
        int32_t r = smp4fd_parse(rows, 5, containers, 2, mem.table(), f, h);
        mem.table()->close(f);
        std::free(h);
        // a handler that ends the walk outside a movie box: refused
        EXPECT_EQ(r, stop ? -2 : 1);
        // 'ftyp' has no row and isn't recorded, which makes 'uuid' the fifth box seen.
        size_t n = stop ? 5 : std::size(want);
        ASSERT_EQ(g_seen.size(), n);
        for (size_t i = 0; i < n; i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(g_seen[i].fourcc, want[i].fourcc);
            EXPECT_EQ(g_seen[i].start, want[i].start);
            EXPECT_EQ(g_seen[i].end, want[i].end);
            EXPECT_EQ(g_seen[i].header, want[i].header);
            EXPECT_EQ(g_seen[i].payload, want[i].payload);
            EXPECT_EQ(g_seen[i].version, want[i].version);
            EXPECT_EQ(g_seen[i].flags, want[i].flags);
            EXPECT_EQ(g_seen[i].ext0, want[i].ext0);
        }
    }
}

TEST(Mp4Walk, ContainerEndPopsWhatHasEnded) {
    mfal::MemFile mem(Bytes(64, 0));
    mfal::FaultyFile ff(mem.table());
    void *f = ff.table()->open(ff.table(), 0);
    smp4fd_cstack st;
    smp4fd_cstack_init(&st);
    // Pushed from the outside in, so the container that ends first is on top. n is gone after each
    // round, yet the ends are read later, so the stack has to keep copies.
    for (int64_t e : {40, 20, 10}) {
        smp4fd_cstack_node n{nullptr, e};
        ASSERT_EQ(smp4fd_cstack_push(&st, &n), 0);
    }
    int64_t p = 5;
    ff.table()->seek(f, &p);
    // Position 5 lies before each end, so nothing is popped. At 20 both the 10 and the 20 go in a
    // single call, since nested containers may end at the same place.
    EXPECT_EQ(smp4fd_parse_containr_end(ff.table(), f, &st), 0);
    EXPECT_EQ(smp4fd_cstack_top(&st)->end, 10);
    p = 20; // at or after an end: popped
    ff.table()->seek(f, &p);
    EXPECT_EQ(smp4fd_parse_containr_end(ff.table(), f, &st), 0);
    EXPECT_EQ(smp4fd_cstack_top(&st)->end, 40);
    ff.set_op_filter(mfal::FaultyFile::Op::Tell);
    // If the position can't be read, the function returns -1 and must leave the stack alone,
    // because it can't know which containers have ended.
    ff.set_fault(0, mfal::FaultyFile::Kind::Fail, true);
    EXPECT_EQ(smp4fd_parse_containr_end(ff.table(), f, &st), -1);
    EXPECT_EQ(smp4fd_cstack_top(&st)->end, 40);
    ff.clear_op_filter();
    ff.set_fault(-1);
    smp4fd_cstack_deinit(&st);
    EXPECT_EQ(smp4fd_cstack_top(&st), nullptr);
    ff.table()->close(f);
}

smp4fd_sh *valid_record() {
    // Allocated with calloc, since commit frees the record when it refuses it. The table positions
    // merely have to be nonzero: 0 means that the table is missing, as the broken records below
    // show.
    auto *t = static_cast<smp4fd_sh *>(std::calloc(1, sizeof(smp4fd_sh)));
    t->kind = fourcc("vide");
    t->fourcc = fourcc("mp4v");
    t->time_scale = 90000;
    t->stsc = {1, 100, 12};
    t->stco = {1, 200, 4};
    t->stts = {1, 300, 8};
    t->stsz = {1, 400, 4};
    return t;
}

TEST(Mp4Walk, TrackRecordSteps) {
    const int one = 0x10000;
    Opened o(plain_file(visual_entry("avc1", {}), "vide", matrix(one, 0, 0, one)));
    ASSERT_NE(o.h, nullptr);
    ASSERT_EQ(o.info.track_count, 1);
    for (auto [kind, want] : {std::pair{"vide", 0}, {"soun", 0}, {"text", 0}, {"sbtl", 0}, {"url ", 0}, {"alis", 0},
                              {"hint", -1}, {"meta", -1}})
        EXPECT_EQ(smp4fd_sh_can_append(o.h, fourcc(kind)), want) << kind;

    struct Broken {
        const char *name;
        // Each function spoils one field of a record that is otherwise valid, so a failure points
        // to a single rule.
        void (*spoil)(smp4fd_sh *);
    } broken[] = {
        {"offset entry size", [](smp4fd_sh *t) { t->stco.esize = 2; }},
        {"no stts", [](smp4fd_sh *t) { t->stts.pos = 0; }},
        {"no stsc", [](smp4fd_sh *t) { t->stsc.pos = 0; }},
        {"data handler kind", [](smp4fd_sh *t) { t->kind = fourcc("url "); }},
        {"time scale 0", [](smp4fd_sh *t) { t->time_scale = 0; }},
        {"sync count without table", [](smp4fd_sh *t) { t->sync_count = 3; }},
    };
    smp4fd_sh *good = valid_record();
    EXPECT_EQ(smp4fd_sh_valid(o.h, good), 0);
    for (auto &b : broken) {
        smp4fd_sh *t = valid_record();
        b.spoil(t);
        // The check alone doesn't free the record, which is why it can still be changed and passed
        // on to commit.
        EXPECT_EQ(smp4fd_sh_valid(o.h, t), -1) << b.name;
        // a refused record is freed with what it owns
        t->config = static_cast<uint8_t *>(std::malloc(5));
        t->config_len = 5;
        // Commit takes over the record even when it fails, so t and its config must not be touched
        // or freed afterwards.
        EXPECT_EQ(smp4fd_sh_commit(o.h, t), -1) << b.name;
    }
    EXPECT_EQ(o.h->track_count, 1);

    // an accepted record moves into the next slot; MPEG-4 Visual by its object type
    good->esds = static_cast<mp4::EsdsCfg *>(std::calloc(1, sizeof(mp4::EsdsCfg)));
    // The object type of MPEG-4 Visual. It makes commit replace the record's "mp4v" with "m4s2",
    // which is checked below.
    good->esds->object_type = 0x20;
    good->config = static_cast<uint8_t *>(std::malloc(3));
    std::memcpy(good->config, "\x00\x01\xb0", 3);
    good->config_len = 3;
    ASSERT_EQ(smp4fd_sh_commit(o.h, good), 0);
    ASSERT_EQ(o.h->track_count, 2);
    EXPECT_EQ(o.h->vid_count, 2);
    // Read from the handle's slot and not through good, which belongs to the handle since the
    // commit.
    const smp4fd_sh *t = o.h->tracks[1];
    EXPECT_EQ(t->index, 1);
    EXPECT_EQ(t->fourcc, fourcc("m4s2"));
    EXPECT_EQ(t->stsc.esize, 12u);
    EXPECT_EQ(t->stts.esize, 8u);
    int32_t len = 0;
    ASSERT_EQ(smp4fd_get_format(o.h, 1, nullptr, &len), 0);
    EXPECT_EQ(len, 3);
    // Freeing a null record reports -1 instead of crashing.
    EXPECT_EQ(smp4fd_sh_deinit(nullptr), -1);
}

} // namespace
