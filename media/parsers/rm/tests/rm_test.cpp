// RealMedia parser against ffmpeg-made files and ffprobe's packets;
// hand-built files for the index, the audio de-interleavers and bare
// RealAudio.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <vornff/srmfd.h>

#include "mfal/mfal_testing.h"

namespace {

// Falls back to the current directory when FIXTURE_DIR is not set, so the tests then expect an rm
// folder beside the place they are run from.
std::string fx(const std::string &name)
{
    const char *d = std::getenv("FIXTURE_DIR");
    return std::string(d ? d : ".") + "/rm/" + name;
}

struct Pkt {
    int stream;
    int64_t pts, size;
    bool key;
};

// Reads one packet per line as stream, pts, size and flags. A file that cannot be opened gives an
// empty vector, not an error, so callers notice it only when they compare packet counts.
std::vector<Pkt> probe(const std::string &base)
{
    std::vector<Pkt> v;
    std::ifstream f(fx(base + ".csv"));
    std::string line;
    while (std::getline(f, line)) {
        Pkt p{};
        char flags[8] = {};
        // Three converted fields are enough: a line without flags is kept with key false, while a
        // line whose pts or size is not a number is dropped. The width 7 leaves room for the
        // terminator in flags.
        if (std::sscanf(line.c_str(), "%d,%" SCNd64 ",%" SCNd64 ",%7s", &p.stream, &p.pts, &p.size, flags) >= 3) {
            p.key = flags[0] == 'K';
            v.push_back(p);
        }
    }
    return v;
}

// Ties the parser handle to a scope. Declare the file object before the Parser, so that it is
// destroyed after srmfd_delete has run, and close streams before the Parser goes away. Do not copy
// it: both copies would delete the same handle.
struct Parser {
    srmfd *h = nullptr;
    srmfd_info info{};
    // Starts at 1 so that a create call which writes 0 can be told from one that never touched it;
    // the empty-file check at the end of this file depends on that.
    int32_t err = 1;
    explicit Parser(scmn_mfal *t) { h = srmfd_create(t, 0, &info, &err); }
    ~Parser() { srmfd_delete(h); }
};

struct Frame {
    std::vector<uint8_t> data;
    int64_t start;
};

// Drains a stream until srmfds_get_frm returns 1, the end of stream. Any other non-zero result
// also stops the loop but fails the test. The limit keeps a stream that never ends from hanging
// the run.
std::vector<Frame> read_all(srmfds *s, int limit = 100000)
{
    std::vector<Frame> v;
    std::vector<uint8_t> buf(1 << 20);
    for (int i = 0; i < limit; i++) {
        int32_t len = 0;
        int64_t st = 0, en = 0;
        const int32_t r = srmfds_get_frm(s, buf.data(), static_cast<int32_t>(buf.size()), &len, &st, &en);
        if (r != 0) {
            EXPECT_EQ(r, 1);
            break;
        }
        // The parser gives no frame durations: the end time has to equal the start time for every
        // frame.
        EXPECT_EQ(st, en);
        v.push_back({std::vector<uint8_t>(buf.begin(), buf.begin() + len), st});
    }
    return v;
}

uint32_t be32(const uint8_t *p)
{
    // The top bytes are widened to uint32_t before shifting; a plain uint8_t would be promoted to
    // int, and a byte of 0x80 or more shifted by 24 would reach the sign bit.
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

TEST(RealMedia, PacketsAndTimesEqualFfprobe)
{
    for (const char *base : {"rv10_ac3", "rv20_ac3", "rv20_big", "rv10_ra144"}) {
        SCOPED_TRACE(base);
        mfal::PosixFile file(fx(std::string(base) + ".rm"));
        Parser p(file.table());
        ASSERT_NE(p.h, nullptr) << p.err;
        const auto pk = probe(base);
        // rv20_big holds video only; the other fixtures have video as track 0 and audio as track
        // 1, which the t == 0 branch below relies on.
        const int tracks = std::string(base) == "rv20_big" ? 1 : 2;
        ASSERT_EQ(p.info.track_count, tracks);
        EXPECT_EQ(p.info.video_count, 1);
        EXPECT_EQ(p.info.kind[0], SRMFD_KIND_VIDEO);
        EXPECT_GT(p.info.duration, 0);
        EXPECT_GE(p.info.region_count, 1 + tracks + 1);
        srmfd_info_vid v;
        ASSERT_EQ(srmfd_get_info_vid(p.h, 0, &v), 0);
        EXPECT_EQ(v.width, std::string(base) == "rv20_big" ? 352 : 176);
        int32_t flen = 0;
        // Two-step call: a null buffer only asks for the length, the second call fills a buffer of
        // that size.
        ASSERT_EQ(srmfd_get_format(p.h, 0, nullptr, &flen), 0);
        std::vector<uint8_t> tsd(flen);
        ASSERT_EQ(srmfd_get_format(p.h, 0, tsd.data(), &flen), 0);
        // The format block starts with its own total length in big-endian order, followed by the
        // VIDO tag.
        EXPECT_EQ(be32(tsd.data()), static_cast<uint32_t>(flen));
        EXPECT_EQ(0, std::memcmp(tsd.data() + 4, "VIDO", 4));
        for (int t = 0; t < tracks; t++) {
            SCOPED_TRACE(t);
            int32_t err = 0;
            srmfds *s = srmfds_open(p.h, t, &err);
            ASSERT_NE(s, nullptr);
            // A track can have one open stream at a time. The second open must return null with -4
            // and leave the first stream usable, since it is read right after.
            EXPECT_EQ(srmfds_open(p.h, t, &err), nullptr); // already open
            EXPECT_EQ(err, -4);
            const auto got = read_all(s);
            std::vector<Pkt> want;
            for (const Pkt &q : pk)
                if (q.stream == t)
                    want.push_back(q);
            ASSERT_EQ(got.size(), want.size());
            for (size_t i = 0; i < got.size(); i++) {
                // RealMedia times are in milliseconds and the parser reports 100 ns units, so a
                // pts of 40 has to come out as 400000.
                EXPECT_EQ(got[i].start, want[i].pts * 10000) << i;
                if (t == 0) {
                    // ffmpeg hands out 1 + 8 x slices header bytes, we 20 + 8 x slices.
                    EXPECT_EQ(static_cast<int64_t>(got[i].data.size()), want[i].size + 19) << i;
                    // A video frame begins with two big-endian words, its whole size including the
                    // header and its timestamp in unscaled milliseconds. Audio frames carry no
                    // such header, so their size must match ffprobe's exactly.
                    EXPECT_EQ(be32(got[i].data.data()), got[i].data.size());
                    EXPECT_EQ(be32(got[i].data.data() + 4), static_cast<uint32_t>(want[i].pts));
                } else {
                    EXPECT_EQ(static_cast<int64_t>(got[i].data.size()), want[i].size) << i;
                }
            }
            srmfds_close(s);
        }
    }
}

// Appends an INDX chunk for the video track made from the file's own key
// packets (positions found by walking the DATA chunk).
std::vector<uint8_t> with_index(const std::vector<uint8_t> &d, std::vector<uint32_t> *key_ts)
{
    size_t pos = 0;
    std::vector<std::pair<uint32_t, uint32_t>> keys; // ts, offset
    // Walks the top-level chunks: a four-byte tag, then a big-endian size that includes these
    // eight bytes.
    while (pos + 8 <= d.size()) {
        const uint32_t size = be32(&d[pos + 4]);
        if (!std::memcmp(&d[pos], "DATA", 4)) {
            // Packets start after the 18-byte DATA header. Each has a 12-byte header: length at
            // offset 2, stream number at 4, timestamp at 6 and flags at 11, where bit 2 marks a
            // key packet. The length includes the header, so adding it to p reaches the next
            // packet.
            size_t p = pos + 18;
            while (p + 12 <= pos + size && p + 12 <= d.size()) {
                const uint32_t len = d[p + 2] << 8 | d[p + 3];
                const uint32_t num = d[p + 4] << 8 | d[p + 5];
                // A zero length would leave p where it is and loop forever; it also ends the walk
                // when the packets run out before the chunk does.
                if (len == 0)
                    break;
                if (num == 0 && (d[p + 11] & 2))
                    keys.push_back({be32(&d[p + 6]), static_cast<uint32_t>(p)});
                p += len;
            }
        }
        if (size == 0)
            break;
        pos += size;
    }
    // The index goes at the very end, so the packet offsets collected above stay valid. The
    // padding matters because a reader that steps from chunk to chunk by size must land exactly on
    // INDX.
    std::vector<uint8_t> out = d;
    // The muxer's DATA size reaches past its end marker: pad up to it.
    for (size_t p = 0; p + 8 <= d.size();) {
        const uint32_t size = be32(&d[p + 4]);
        if (!std::memcmp(&d[p], "DATA", 4) && p + size > out.size())
            out.resize(p + size, 0);
        if (size == 0)
            break;
        p += size;
    }
    auto put32 = [&](uint32_t v) {
        for (int i = 3; i >= 0; i--)
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto put16 = [&](uint32_t v) {
        out.push_back(static_cast<uint8_t>(v >> 8));
        out.push_back(static_cast<uint8_t>(v));
    };
    out.insert(out.end(), {'I', 'N', 'D', 'X'});
    // The INDX header takes 20 bytes and each entry 14 (2 + 4 + 4 + 4), so three keys give a size
    // of 62.
    put32(20 + 14 * static_cast<uint32_t>(keys.size()));
    put16(0);
    put32(static_cast<uint32_t>(keys.size()));
    // Stream number 0, matching the num == 0 filter that picked the key packets.
    put16(0);
    put32(0);
    for (size_t i = 0; i < keys.size(); i++) {
        put16(0);
        put32(keys[i].first);
        put32(keys[i].second);
        put32(static_cast<uint32_t>(i));
        // Times are appended, not assigned, so the caller must pass an empty vector for its
        // positions to match the index entries.
        key_ts->push_back(keys[i].first);
    }
    return out;
}

TEST(RealMedia, IndexSeekModes)
{
    std::vector<uint32_t> keys;
    mfal::MemFile m(with_index(mfal::read_file(fx("rv20_big.rm")), &keys));
    // The cases below use keys[1] and keys[2], so fewer than three key packets would read past the
    // vector.
    ASSERT_GE(keys.size(), 3u);
    Parser p(m.table());
    ASSERT_NE(p.h, nullptr);
    EXPECT_EQ(p.info.has_index, 1);
    int32_t bytes = 0, entries = 0;
    // With a null buffer and size 0 the call succeeds and only reports the space needed: 16 bytes,
    // or four 32-bit words, per entry.
    ASSERT_EQ(srmfd_get_idx_table(p.h, 0, nullptr, 0, &bytes, &entries), 0);
    EXPECT_EQ(entries, static_cast<int32_t>(keys.size()));
    EXPECT_EQ(bytes, entries * 16);
    // The filler 77 shows which words the parser writes. Word 2 of an entry must hold the key
    // time, while word 1 must still be 77 after a successful call.
    std::vector<uint32_t> tbl(entries * 4, 77);
    // One byte too few is refused with -8. The same call also writes to bytes, and the next call
    // passes that value as its buffer size, so a refusal must still report the full size.
    EXPECT_EQ(srmfd_get_idx_table(p.h, 0, reinterpret_cast<uint8_t *>(tbl.data()), bytes - 1, &bytes, &entries), -8);
    ASSERT_EQ(srmfd_get_idx_table(p.h, 0, reinterpret_cast<uint8_t *>(tbl.data()), bytes, &bytes, &entries), 0);
    EXPECT_EQ(tbl[4 + 2], keys[1]);
    EXPECT_EQ(tbl[1], 77u);

    int32_t err = 0;
    srmfds *s = srmfds_open(p.h, 0, &err);
    ASSERT_NE(s, nullptr);
    std::vector<uint8_t> buf(1 << 20);
    // Reads the next frame after a seek, to prove that the stream really moved and that reached is
    // not just a reported number.
    auto next_start = [&]() {
        int32_t len = 0;
        int64_t st = -1, en = -1;
        EXPECT_EQ(srmfds_get_frm(s, buf.data(), static_cast<int32_t>(buf.size()), &len, &st, &en), 0);
        return st;
    };
    const int64_t k1 = int64_t(keys[1]) * 10000, k2 = int64_t(keys[2]) * 10000;
    struct Case {
        // Mode 0 picks the last key at or before the target, 1 the first key strictly after it, 3
        // the nearest. With keys at 1000 and 2000, mode 3 takes 1250 and the midpoint 1500 to
        // 1000, and 1750 to 2000.
        int mode;
        int64_t target;
        int64_t want;
    } cases[] = {
        {0, k1 + 10000, k1},  // at or before
        {0, k1, k1},
        {1, k1 + 10000, k2},  // next
        {1, k1, k2},          // after the one at the time
        {3, k1 + (k2 - k1) / 2, k1}, // a tie: the earlier
        {3, k1 + (k2 - k1) / 4, k1},
        {3, k2 - (k2 - k1) / 4, k2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        int64_t reached = -1;
        ASSERT_EQ(srmfds_seek(s, &c.target, &reached, c.mode), 0);
        EXPECT_EQ(reached, c.want);
        EXPECT_EQ(next_start(), c.want);
    }
    int64_t reached = -1;
    // Mode 2 takes no target and steps back from the current position. Seeking to k2 first fixes
    // that position, so the entry before it is k1.
    int64_t tgt = k2;
    ASSERT_EQ(srmfds_seek(s, &tgt, &reached, 0), 0);
    ASSERT_EQ(srmfds_seek(s, nullptr, &reached, 2), 0); // the entry before
    EXPECT_EQ(reached, k1);
    EXPECT_EQ(next_start(), k1);
    tgt = 0;
    ASSERT_EQ(srmfds_seek(s, &tgt, &reached, 0), 0);
    EXPECT_EQ(reached, 0);
    EXPECT_EQ(next_start(), 0);
    // A buffer shorter than the frame: refused, untouched, frame kept.
    std::vector<uint8_t> small(64, 0xAB);
    int32_t len = 0;
    int64_t st, en;
    EXPECT_EQ(srmfds_get_frm(s, small.data(), 64, &len, &st, &en), -8);
    EXPECT_GT(len, 64);
    EXPECT_EQ(small, std::vector<uint8_t>(64, 0xAB));
    // The refused call reported the needed length in len without consuming the frame, so the same
    // read with a large enough buffer now succeeds.
    EXPECT_EQ(srmfds_get_frm(s, buf.data(), static_cast<int32_t>(buf.size()), &len, &st, &en), 0);
    srmfds_close(s);

    // Without an index: mode 1 with no target stops at the next key packet.
    mfal::PosixFile plain(fx("rv20_big.rm"));
    Parser q(plain.table());
    ASSERT_NE(q.h, nullptr);
    s = srmfds_open(q.h, 0, &err);
    ASSERT_NE(s, nullptr);
    // One frame is read first so that the stream is already past the key packet at time 0; the
    // seek must then stop at k1.
    ASSERT_EQ(srmfds_get_frm(s, buf.data(), static_cast<int32_t>(buf.size()), &len, &st, &en), 0);
    ASSERT_EQ(srmfds_seek(s, nullptr, &reached, 1), 0);
    EXPECT_EQ(reached, k1);
    ASSERT_EQ(srmfds_get_frm(s, buf.data(), static_cast<int32_t>(buf.size()), &len, &st, &en), 0);
    EXPECT_EQ(st, k1);
    EXPECT_EQ(srmfds_seek(s, &tgt, &reached, 0), 0); // a zero target needs no index
    // other times walk the packet headers: the same key frames as the index
    tgt = k1 + 5;
    // The target lies 5 units, half a microsecond, after k1, so both mode 0 and mode 3 must settle
    // on k1.
    ASSERT_EQ(srmfds_seek(s, &tgt, &reached, 0), 0);
    EXPECT_EQ(reached, k1);
    ASSERT_EQ(srmfds_get_frm(s, buf.data(), static_cast<int32_t>(buf.size()), &len, &st, &en), 0);
    EXPECT_EQ(st, k1);
    ASSERT_EQ(srmfds_seek(s, &tgt, &reached, 3), 0);
    EXPECT_EQ(reached, k1);
    ASSERT_EQ(srmfds_seek(s, &k1, &reached, 1), 0);
    EXPECT_GT(reached, k1);
    srmfds_close(s);
}

// A RealMedia file with one audio track of the given type-specific data
// and packets.
struct RmBuilder {
    std::vector<uint8_t> out;
    void put32(uint32_t v)
    {
        for (int i = 3; i >= 0; i--)
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void put16(uint32_t v)
    {
        out.push_back(static_cast<uint8_t>(v >> 8));
        out.push_back(static_cast<uint8_t>(v));
    }
    void str(const char *s) { out.insert(out.end(), s, s + std::strlen(s)); }
    // Appends to out and returns a copy of it, so use a new builder for each file; a second call
    // would put another file behind the first. Packet times run 0, 100, 200 and so on, in
    // milliseconds.
    std::vector<uint8_t> build(const std::vector<uint8_t> &tsd, const std::vector<std::vector<uint8_t>> &pkts)
    {
        str(".RMF");
        put32(18);
        put16(0);
        put32(0);
        put32(4);
        str("PROP");
        // 10 bytes of tag, size and version, seven 32-bit fields, two more of them and two 16-bit
        // fields make 50. The sixth of the seven is the duration, 1000 ms.
        put32(50);
        put16(0);
        for (int i = 0; i < 7; i++)
            put32(i == 5 ? 1000 : 0);
        put32(0);
        put32(0);
        put16(1);
        put16(0);
        const char *mime = "audio/x-pn-realaudio";
        str("MDPR");
        // The terms follow the order of the writes: tag and size, fixed fields, the one-letter
        // stream name with its length, the mime type with its length, then the type-specific data
        // with its length and the padding byte. With 20 mime characters and 78 data bytes this
        // gives 146.
        put32(static_cast<uint32_t>(8 + 32 + 2 + 1 + std::strlen(mime) + 4 + tsd.size() + 1));
        put16(0);
        put16(0);
        for (int i = 0; i < 7; i++)
            put32(i == 6 ? 1000 : 0);
        out.push_back(1);
        out.push_back('a');
        out.push_back(static_cast<uint8_t>(std::strlen(mime)));
        str(mime);
        put32(static_cast<uint32_t>(tsd.size()));
        out.insert(out.end(), tsd.begin(), tsd.end());
        out.push_back(0); // MDPR padding byte counted in its size
        size_t data_size = 18;
        for (const auto &p : pkts)
            data_size += 12 + p.size();
        str("DATA");
        put32(static_cast<uint32_t>(data_size));
        put16(0);
        put32(static_cast<uint32_t>(pkts.size()));
        put32(0);
        uint32_t ts = 0;
        for (const auto &p : pkts) {
            put16(0);
            // The length field has 16 bits and includes the 12-byte header, so a payload may not
            // exceed 65523 bytes.
            put16(static_cast<uint16_t>(12 + p.size()));
            put16(0);
            put32(ts);
            out.push_back(0);
            // Marks every packet as a key packet, using the same flag bit that with_index tests.
            out.push_back(2);
            out.insert(out.end(), p.begin(), p.end());
            ts += 100;
        }
        return out;
    }
};

// ".ra5" type-specific data.
std::vector<uint8_t> ra5(const char *codec, int ilv_h, int frame, int sub, int ilv_flag)
{
    std::vector<uint8_t> t(78, 0);
    std::memcpy(t.data(), ".ra\xfd", 4);
    t[5] = 5;
    std::memcpy(t.data() + 8, ".ra5", 4);
    // Writes the high byte first, as RealAudio headers are big-endian: 8000 is stored as 0x1F,
    // 0x40.
    auto w16 = [&](int off, int v) {
        t[off] = static_cast<uint8_t>(v >> 8);
        t[off + 1] = static_cast<uint8_t>(v);
    };
    w16(40, ilv_h);
    w16(42, frame);
    w16(44, sub);
    w16(50, 8000);
    w16(58, 16);
    w16(60, 1);
    std::memcpy(t.data() + 62, "genr", 4);
    // Copies exactly four bytes, so codec must be at least four characters long.
    std::memcpy(t.data() + 66, codec, 4);
    t[70] = static_cast<uint8_t>(ilv_flag);
    return t;
}

TEST(RealMedia, CookAndSiprDeinterleave)
{
    // cook: height 2, frames of 20 bytes in blocks of 10: order 0, 2, 1, 3.
    {
        std::vector<std::vector<uint8_t>> pk(2, std::vector<uint8_t>(20));
        // Each byte names its origin: the high nibble is the block number, the low one the place
        // within the block. Blocks 0 and 1 fill the first packet, 2 and 3 the second.
        for (int b = 0; b < 4; b++)
            for (int i = 0; i < 10; i++)
                pk[b / 2][(b % 2) * 10 + i] = static_cast<uint8_t>(b * 16 + i);
        RmBuilder rb;
        mfal::MemFile m(rb.build(ra5("cook", 2, 20, 10, 1), pk));
        Parser p(m.table());
        ASSERT_NE(p.h, nullptr) << p.err;
        srmfd_info_aud a;
        ASSERT_EQ(srmfd_get_info_aud(p.h, 0, &a), 0);
        EXPECT_EQ(a.superblock_size, 40);
        EXPECT_EQ(a.deint_block, 80);
        int32_t err;
        srmfds *s = srmfds_open(p.h, 0, &err);
        ASSERT_NE(s, nullptr);
        const auto f = read_all(s);
        ASSERT_EQ(f.size(), 2u);
        // The first output frame joins blocks 0 and 2, so its byte 10 must be 2 * 16 = 32.
        const int order[4] = {0, 2, 1, 3};
        for (int k = 0; k < 4; k++)
            for (int i = 0; i < 10; i++)
                EXPECT_EQ(f[k / 2].data[(k % 2) * 10 + i], order[k] * 16 + i);
        EXPECT_EQ(f[0].start, 0);
        // The second frame keeps the second packet's time, 100 ms in 100 ns units, although half
        // of its bytes came from the first packet.
        EXPECT_EQ(f[1].start, 1000000);
        srmfds_close(s);
    }
    // sipr: height 6, frames of 16 bytes, 96 one-byte blocks in the
    // voice order.
    {
        std::vector<std::vector<uint8_t>> pk(6, std::vector<uint8_t>(16));
        // Each byte holds its own position in the superblock, so an output byte directly names its
        // source and can be compared with the table entry.
        for (int i = 0; i < 96; i++)
            pk[i / 16][i % 16] = static_cast<uint8_t>(i);
        RmBuilder rb;
        mfal::MemFile m(rb.build(ra5("sipr", 6, 16, 16, 1), pk));
        Parser p(m.table());
        ASSERT_NE(p.h, nullptr) << p.err;
        int32_t err;
        srmfds *s = srmfds_open(p.h, 0, &err);
        ASSERT_NE(s, nullptr);
        const auto f = read_all(s);
        ASSERT_EQ(f.size(), 6u);
        for (int i = 0; i < 96; i++)
            EXPECT_EQ(f[i / 16].data[i % 16], srmf_ra_voice_interleave[i]) << i;
        srmfds_close(s);
    }
    // sipr with frames of 12 bytes: blocks of one nibble (low nibble first).
    {
        std::vector<std::vector<uint8_t>> pk(6, std::vector<uint8_t>(12));
        // Finds nibble k across frames of 12 bytes, or 24 nibbles. For k = 25 that is frame 1,
        // byte 0, and the high half because k is odd.
        auto nib = [](const std::vector<std::vector<uint8_t>> &p, int k) {
            const uint8_t b = p[k / 24][(k % 24) / 2];
            return (k & 1) ? b >> 4 : b & 15;
        };
        // The odd multiplier makes all 72 bytes differ, so a nibble taken from the wrong place is
        // likely to show.
        for (int i = 0; i < 72; i++)
            pk[i / 12][i % 12] = static_cast<uint8_t>(i * 37 + 11);
        RmBuilder rb;
        mfal::MemFile m(rb.build(ra5("sipr", 6, 12, 12, 1), pk));
        Parser p(m.table());
        ASSERT_NE(p.h, nullptr) << p.err;
        int32_t err;
        srmfds *s = srmfds_open(p.h, 0, &err);
        ASSERT_NE(s, nullptr);
        const auto f = read_all(s);
        ASSERT_EQ(f.size(), 6u);
        std::vector<std::vector<uint8_t>> out(6);
        for (int i = 0; i < 6; i++)
            out[i] = f[i].data;
        // The superblock of 72 bytes has 144 nibbles; the table has 96 entries, so the first 96
        // are compared.
        for (int i = 0; i < 96; i++)
            EXPECT_EQ(nib(out, i), nib(pk, srmf_ra_voice_interleave[i])) << i;
        srmfds_close(s);
    }
    // A sipr superblock too small for its 96 blocks is refused at create.
    {
        // Two frames of 16 bytes hold 64 nibbles, fewer than the 96 blocks needed even at one
        // nibble each.
        std::vector<std::vector<uint8_t>> pk(2, std::vector<uint8_t>(16));
        RmBuilder rb;
        mfal::MemFile m(rb.build(ra5("sipr", 2, 16, 16, 1), pk));
        Parser p(m.table());
        EXPECT_EQ(p.h, nullptr);
        EXPECT_EQ(p.err, -3);
    }
}

TEST(RealMedia, BareRealAudioReachesItsEnd)
{
    std::vector<uint8_t> f(69, 0);
    std::memcpy(f.data(), ".ra\xfd", 4);
    f[5] = 4;
    std::memcpy(f.data() + 8, ".ra4", 4);
    f[24 + 3] = 50; // coded frame size 50
    // An interleave height of 1 means there is nothing to reorder, so frames must come out in file
    // order.
    f[40 + 1] = 1;
    f[42 + 1] = 50;
    f[48] = 0x1F, f[49] = 0x40;
    f[53] = 16;
    f[55] = 1;
    std::memcpy(f.data() + 62, "lpcJ", 4);
    for (int i = 0; i < 4; i++)
        f.push_back(0); // four empty strings
    const size_t data = f.size();
    // Ten full frames of 50 bytes plus 20 left over. The tail must be delivered as a short
    // eleventh frame rather than dropped. Payload bytes count up from 0, so the second frame has
    // to start with 50.
    for (int i = 0; i < 10 * 50 + 20; i++)
        f.push_back(static_cast<uint8_t>(i));
    mfal::MemFile m(f);
    Parser p(m.table());
    ASSERT_NE(p.h, nullptr) << p.err;
    EXPECT_EQ(p.info.track_count, 1);
    EXPECT_EQ(p.info.kind[0], SRMFD_KIND_AUDIO);
    ASSERT_EQ(p.info.region_count, 2);
    // The second region has to begin right behind the header and its four empty strings, where the
    // payload starts.
    EXPECT_EQ(p.info.regions[1].pos, static_cast<int64_t>(data));
    int32_t err;
    srmfds *s = srmfds_open(p.h, 0, &err);
    ASSERT_NE(s, nullptr);
    const auto fr = read_all(s);
    ASSERT_EQ(fr.size(), 11u);
    EXPECT_EQ(fr[0].data.size(), 50u);
    EXPECT_EQ(fr[10].data.size(), 20u);
    EXPECT_EQ(fr[1].data[0], 50);
    srmfds_close(s);
}

TEST(RealMedia, BadHandlesAndDamagedFiles)
{
    int32_t len = 0;
    uint8_t b[8];
    srmfd_info_vid v;
    EXPECT_EQ(srmfds_get_frm(nullptr, b, 8, &len, nullptr, nullptr), -7);
    EXPECT_EQ(srmfd_get_info_vid(nullptr, 0, &v), -7);
    mfal::PosixFile file(fx("rv10_ac3.rm"));
    Parser p(file.table());
    ASSERT_NE(p.h, nullptr);
    // The file has tracks 0 and 1, so index 2 is the first one out of range; it gives the same -7
    // as a null handle.
    EXPECT_EQ(srmfd_get_info_vid(p.h, 2, &v), -7);
    EXPECT_EQ(srmfds_get_frm(reinterpret_cast<srmfds *>(b), b, 8, &len, nullptr, nullptr), -7);

    const auto orig = mfal::read_file(fx("rv10_ac3.rm"));
    // Every truncation and a few byte flips: no crash, handles closed.
    for (size_t cut = 0; cut < orig.size(); cut += orig.size() / 40 + 1) {
        for (int flip = 0; flip < 2; flip++) {
            auto d = std::vector<uint8_t>(orig.begin(), orig.begin() + cut);
            if (flip && cut > 100)
                d[cut / 2] ^= 0xFF;
            mfal::MemFile m(d);
            mfal::FaultyFile ff(m.table());
            {
                // The inner scope matters: q must be destroyed, and its handle deleted, before
                // ff.clean() is asked below.
                Parser q(ff.table());
                if (q.h) {
                    for (int t = 0; t < q.info.track_count; t++) {
                        int32_t err;
                        srmfds *s = srmfds_open(q.h, t, &err);
                        if (!s)
                            continue;
                        std::vector<uint8_t> buf(1 << 16);
                        int64_t st, en;
                        // Only the end-of-stream result stops the reads; other errors are retried,
                        // so the fixed count is what ends the loop on a stream that keeps failing.
                        for (int i = 0; i < 500; i++)
                            if (srmfds_get_frm(s, buf.data(), 1 << 16, &len, &st, &en) == 1)
                                break;
                        srmfds_close(s);
                    }
                }
            }
            EXPECT_TRUE(ff.clean()) << cut;
        }
    }
    // CONT: title, author as artist, comment in the fourth (genre) entry;
    // the copyright is not stored.
    {
        auto d = mfal::read_file(fx("rv10_ac3.rm"));
        const size_t at = 18 + 50; // after .RMF and PROP
        ASSERT_EQ(0, std::memcmp(&d[at], "CONT", 4));
        // The size 31 is 10 header bytes plus four strings with 16-bit lengths: 2 + 3, 2 + 2, 2 +
        // 0 and 2 + 8.
        const std::vector<uint8_t> cont = {'C', 'O', 'N', 'T', 0, 0, 0, 31, 0, 0, 0, 3, 'T', 'i', 't', 0, 2, 'A',
                                           'u', 0, 0, 0, 8, 'a', ' ', 'c', 'o', 'm', 'm', 'n', 't'};
        // The fixture's own CONT chunk is 18 bytes, 10 of header and four zero lengths. Replacing
        // it with 31 bytes causes the shift of 13.
        d.erase(d.begin() + at, d.begin() + at + 18);
        d.insert(d.begin() + at, cont.begin(), cont.end());
        // Later chunks moved by 13 bytes: only the header walk is checked here.
        mfal::MemFile m(d);
        Parser q(m.table());
        ASSERT_NE(q.h, nullptr) << q.err;
        ASSERT_NE(q.info.tags, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(q.info.tags->title.text.data), 3), "Tit");
        EXPECT_EQ(q.info.tags->artist.text.length, 2);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(q.info.tags->genre.text.data), 8), "a commnt");
        EXPECT_EQ(q.info.tags->album.text.data, nullptr);
    }
    // An empty file gives no handle, yet the error is 0; since err starts at 1, this proves that
    // create wrote it.
    mfal::MemFile empty(std::vector<uint8_t>{});
    Parser e(empty.table());
    EXPECT_EQ(e.h, nullptr);
    EXPECT_EQ(e.err, 0);
}

} // namespace
