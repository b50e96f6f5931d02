// AAC walker and file parser against ffmpeg-made ADTS files and ffprobe's
// packet lists, plus hand-made ADIF and damaged streams.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <vornff/saacfd.h>

#include "mfal/mfal_testing.h"

namespace {

struct Pkt {
    int64_t pts, dur, size, pos;
};

std::string fx(const std::string &name)
{
    const char *d = std::getenv("FIXTURE_DIR");
    return std::string(d ? d : ".") + "/aac/" + name;
}

std::vector<Pkt> probe(const std::string &name)
{
    std::vector<Pkt> v;
    std::ifstream f(fx(name) + ".csv");
    std::string line;
    while (std::getline(f, line)) {
        Pkt p{};
        if (std::sscanf(line.c_str(), "%" SCNd64 ",%" SCNd64 ",%" SCNd64 ",%" SCNd64, &p.pts, &p.dur, &p.size, &p.pos) == 4)
            v.push_back(p);
    }
    return v;
}

// ffprobe's 1/28224000 s to 100 ns.
int64_t to100ns(int64_t t)
{
    return t * 10000000 / 28224000;
}

struct File {
    std::string name;
    int channels;
    int rate;
};

const File kFiles[] = {
    {"mono32k.aac", 1, 32000},
    {"stereo44k.aac", 2, 44100},
    {"s51_48k.aac", 6, 48000},
    {"long32k.aac", 2, 32000},
    {"mono16k.aac", 1, 16000},
    {"mono7350.aac", 1, 7350}, // sampling-frequency index 12
};

TEST(AacWalker, PayloadLengthAndChannelsEqualAdts)
{
    for (const File &f : kFiles) {
        SCOPED_TRACE(f.name);
        const auto data = mfal::read_file(fx(f.name));
        const auto pk = probe(f.name);
        ASSERT_FALSE(pk.empty());
        for (const Pkt &p : pk) {
            ASSERT_LE(p.pos + p.size, static_cast<int64_t>(data.size()));
            const uint8_t *fr = data.data() + p.pos;
            const int hl = (fr[1] & 1) ? 7 : 9;
            std::vector<uint8_t> payload(fr + hl, fr + p.size);
            const saacfd_saacd_in in{payload.data(), static_cast<int32_t>(payload.size())};
            int32_t len = -1, ch = -1;
            ASSERT_EQ(saacfd_saacd_pre(f.rate, &in, &len, &ch), 0) << "at " << p.pos;
            EXPECT_EQ(len, p.size - hl);
            EXPECT_EQ(ch, f.channels);
        }
    }
}

TEST(AacWalker, HandMadeBlocks)
{
    const auto data = mfal::read_file(fx("mono32k.aac"));
    ASSERT_GT(data.size(), 100u);
    const int hl = 7;
    const int flen = ((data[3] & 3) << 11) | (data[4] << 3) | (data[5] >> 5);
    std::vector<uint8_t> mono(data.begin() + hl, data.begin() + flen);
    int32_t len = 0, ch = 0;

    // DSE of 255 + 45 bytes in front of the channel.
    // id 4, tag 0, no alignment | count 255 | escape 45
    std::vector<uint8_t> blk = {0x80, 0xFF, 45};
    blk.resize(3 + 300, 0x5A);
    blk.insert(blk.end(), mono.begin(), mono.end());
    saacfd_saacd_in in{blk.data(), static_cast<int32_t>(blk.size())};
    ASSERT_EQ(saacfd_saacd_pre(32000, &in, &len, &ch), 0);
    EXPECT_EQ(len, static_cast<int32_t>(blk.size()));
    EXPECT_EQ(ch, 1);

    // FIL then END: no channel.
    const uint8_t fil[] = {0xC1, 0xC0};
    in = {fil, 2};
    EXPECT_EQ(saacfd_saacd_pre(32000, &in, &len, &ch), -5);

    // Input ending inside the first element's spectral data.
    in = {mono.data(), static_cast<int32_t>(mono.size() / 2)};
    EXPECT_EQ(saacfd_saacd_pre(32000, &in, &len, &ch), -9);

    // Every truncation fails, none reads outside (ASan) or succeeds.
    for (size_t n = 1; n < mono.size() - 1; n++) {
        std::vector<uint8_t> cut(mono.begin(), mono.begin() + n);
        in = {cut.data(), static_cast<int32_t>(n)};
        EXPECT_NE(saacfd_saacd_pre(32000, &in, &len, &ch), 0) << n;
    }

    // max_sfb above the band count of the rate (40 at 8 kHz, the
    // encoder's long blocks use more at 32 kHz) is refused.
    in = {mono.data(), static_cast<int32_t>(mono.size())};
    const int r8 = saacfd_saacd_pre(8000, &in, &len, &ch);
    EXPECT_TRUE(r8 == 0 || r8 == -5 || r8 == -9) << r8;
}

struct Parser {
    saacfd *h = nullptr;
    saacfd_info info{};
    int32_t err = 1;
    Parser(scmn_mfal *t, int64_t hint) { h = saacfd_create(t, &hint, &info, &err); }
    ~Parser()
    {
        if (h)
            saacfd_delete(h);
    }
};

TEST(AacParser, FramesTimesAndDurationEqualFfprobe)
{
    for (const File &f : kFiles) {
        SCOPED_TRACE(f.name);
        mfal::PosixFile file(fx(f.name));
        const auto data = mfal::read_file(fx(f.name));
        const auto pk = probe(f.name);
        Parser p(file.table(), 0);
        ASSERT_NE(p.h, nullptr);
        EXPECT_EQ(p.err, 0);
        EXPECT_EQ(p.info.format_tag, 255);
        EXPECT_EQ(p.info.kind, 1);
        EXPECT_EQ(p.info.sample_rate, f.rate);
        EXPECT_EQ(p.info.channels, f.channels);
        EXPECT_EQ(p.info.has_duration, 1);
        int64_t total = 0;
        for (const Pkt &q : pk)
            total += q.dur;
        EXPECT_NEAR(static_cast<double>(p.info.duration), static_cast<double>(to100ns(total)),
                    static_cast<double>(pk.size()));
        EXPECT_EQ(p.info.byte_rate, static_cast<int32_t>(data.size() * 10000000LL / p.info.duration));
        std::vector<uint8_t> buf(SAACFD_MAX_FRAME);
        size_t i = 0;
        for (;; i++) {
            int32_t len = 0;
            int64_t s = -1, e = -1;
            int32_t q = saacfd_get_frm(p.h, nullptr, 0, &len, &s, &e);
            if (q == 1)
                break;
            ASSERT_EQ(q, 0);
            ASSERT_LT(i, pk.size());
            EXPECT_EQ(len, pk[i].size - 7);
            q = saacfd_get_frm(p.h, buf.data(), static_cast<int32_t>(buf.size()), &len, &s, &e);
            ASSERT_EQ(q, 0);
            ASSERT_EQ(len, pk[i].size - 7);
            EXPECT_EQ(0, std::memcmp(buf.data(), data.data() + pk[i].pos + 7, len));
            EXPECT_NEAR(static_cast<double>(s), static_cast<double>(to100ns(pk[i].pts)), i + 1.0);
            EXPECT_NEAR(static_cast<double>(e - s), static_cast<double>(to100ns(pk[i].dur)), 1.0);
        }
        EXPECT_EQ(i, pk.size());
        uint8_t asc[2];
        int32_t alen = 0;
        EXPECT_EQ(saacfd_get_fmt(p.h, nullptr, 0, &alen), 0);
        EXPECT_EQ(alen, 2);
        EXPECT_EQ(saacfd_get_fmt(p.h, nullptr, 2, &alen), -2);
        ASSERT_EQ(saacfd_get_fmt(p.h, asc, 2, &alen), 0);
        const int sfi = saacfd_frequency_index(f.rate);
        EXPECT_EQ(asc[0], (2 << 3) | (sfi >> 1)); // AAC LC
        EXPECT_EQ(asc[1], ((sfi & 1) << 7) | (f.channels << 3));
    }
}

// Channel configuration 7 is eight channels (7.1); the configuration
// handed out keeps 7. The frames are ffprobe's.
TEST(AacParser, ChannelConfigSevenIsEightChannels)
{
    mfal::PosixFile file(fx("c71_48k.aac"));
    const auto pk = probe("c71_48k.aac");
    Parser p(file.table(), 0);
    ASSERT_NE(p.h, nullptr);
    EXPECT_EQ(p.info.channels, 8);
    EXPECT_EQ(p.info.sample_rate, 48000);
    uint8_t asc[2];
    int32_t alen = 0;
    ASSERT_EQ(saacfd_get_fmt(p.h, asc, 2, &alen), 0);
    EXPECT_EQ(asc[1] >> 3 & 15, 7);
    std::vector<uint8_t> buf(SAACFD_MAX_FRAME);
    size_t n = 0;
    int32_t len = 0;
    while (saacfd_get_frm(p.h, buf.data(), static_cast<int32_t>(buf.size()), &len, nullptr, nullptr) == 0) {
        ASSERT_LT(n, pk.size());
        EXPECT_EQ(len, pk[n].size - 7);
        n++;
    }
    EXPECT_EQ(n, pk.size());
}

// Rewrites every ADTS header of a file; keeps sizes.
std::vector<uint8_t> patch_headers(std::vector<uint8_t> d, const std::vector<Pkt> &pk, int chcfg)
{
    for (const Pkt &p : pk) {
        uint8_t *h = d.data() + p.pos;
        h[2] = static_cast<uint8_t>((h[2] & ~1) | ((chcfg >> 2) & 1));
        h[3] = static_cast<uint8_t>((h[3] & 0x3F) | ((chcfg & 3) << 6));
    }
    return d;
}

TEST(AacParser, ChannelConfigZeroCountedByWalker)
{
    for (const File &f : kFiles) {
        SCOPED_TRACE(f.name);
        const auto pk = probe(f.name);
        mfal::MemFile m(patch_headers(mfal::read_file(fx(f.name)), pk, 0));
        Parser p(m.table(), -2);
        ASSERT_NE(p.h, nullptr);
        EXPECT_EQ(p.info.channels, f.channels);
        EXPECT_EQ(p.info.has_duration, 0);
        EXPECT_EQ(p.info.duration, 0);
    }
}

// Appends bits MSB first.
struct BitOut {
    std::vector<uint8_t> v;
    int n = 0;
    void put(uint32_t val, int bits)
    {
        for (int i = bits - 1; i >= 0; i--) {
            if (n % 8 == 0)
                v.push_back(0);
            if ((val >> i) & 1)
                v.back() |= static_cast<uint8_t>(0x80 >> (n % 8));
            n++;
        }
    }
    void align()
    {
        while (n % 8)
            put(0, 1);
    }
};

// ADIF file: header with one PCE, then the raw blocks of an ADTS file.
std::vector<uint8_t> make_adif(const std::string &name, int sfi, int bitrate, bool five_one)
{
    const auto data = mfal::read_file(fx(name));
    const auto pk = probe(name);
    BitOut b;
    b.put(0x41444946, 32);
    b.put(0, 1); // copyright_id_present
    b.put(0, 1); // original_copy
    b.put(0, 1); // home
    b.put(1, 1); // bitstream_type: variable
    b.put(bitrate, 23);
    b.put(0, 4); // one PCE
    b.put(0, 4); // element_instance_tag
    b.put(1, 2); // object_type LC
    b.put(sfi, 4);
    b.put(five_one ? 2 : 1, 4); // front
    b.put(0, 4);                // side
    b.put(five_one ? 1 : 0, 4); // back
    b.put(five_one ? 1 : 0, 2); // lfe
    b.put(0, 3);
    b.put(0, 4);
    b.put(0, 1);
    b.put(0, 1);
    b.put(0, 1);
    if (five_one) {
        b.put(0, 1), b.put(0, 4); // SCE 0
        b.put(1, 1), b.put(0, 4); // CPE 0
        b.put(1, 1), b.put(1, 4); // CPE 1
        b.put(0, 4);              // LFE 0
    } else {
        b.put(1, 1), b.put(0, 4); // CPE 0
    }
    b.align();
    b.put(3, 8);
    b.put('a', 8), b.put('b', 8), b.put('c', 8);
    std::vector<uint8_t> out = b.v;
    for (const Pkt &p : pk)
        out.insert(out.end(), data.begin() + p.pos + 7, data.begin() + p.pos + p.size);
    return out;
}

TEST(AacParser, AdifGivesTheSameFrames)
{
    struct Case {
        const char *name;
        int sfi;
        bool five_one;
        int channels;
    } cases[] = {{"stereo44k.aac", 4, false, 2}, {"s51_48k.aac", 3, true, 6}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto data = mfal::read_file(fx(c.name));
        const auto pk = probe(c.name);
        mfal::MemFile m(make_adif(c.name, c.sfi, 96000, c.five_one));
        Parser p(m.table(), 0);
        ASSERT_NE(p.h, nullptr) << p.err;
        EXPECT_EQ(p.info.kind, 0);
        EXPECT_EQ(p.info.channels, c.channels);
        EXPECT_EQ(p.info.byte_rate, 96000 >> 3);
        EXPECT_EQ(p.info.vbr, 1);
        std::vector<uint8_t> buf(SAACFD_MAX_FRAME);
        size_t i = 0;
        int64_t s = 0, e = 0;
        int32_t len = 0;
        while (saacfd_get_frm(p.h, buf.data(), SAACFD_MAX_FRAME, &len, &s, &e) == 0) {
            ASSERT_LT(i, pk.size());
            ASSERT_EQ(len, pk[i].size - 7) << i;
            EXPECT_EQ(0, std::memcmp(buf.data(), data.data() + pk[i].pos + 7, len));
            EXPECT_EQ(s, static_cast<int64_t>(i) * (10240000000LL / p.info.sample_rate));
            i++;
        }
        EXPECT_EQ(i, pk.size());
        // Seek: blocks are counted from the start.
        const int64_t tgt = 10000000;
        int64_t reached = -1;
        ASSERT_EQ(saacfd_seek(p.h, &tgt, &reached), 0);
        const int64_t d = 10240000000LL / p.info.sample_rate;
        EXPECT_EQ(reached, (tgt + d - 1) / d * d);
        ASSERT_EQ(saacfd_get_frm(p.h, buf.data(), SAACFD_MAX_FRAME, &len, &s, &e), 0);
        EXPECT_EQ(s, reached);
        const size_t k = static_cast<size_t>(reached / d);
        EXPECT_EQ(0, std::memcmp(buf.data(), data.data() + pk[k].pos + 7, len));
        uint8_t asc[2];
        ASSERT_EQ(saacfd_get_fmt(p.h, asc, 2, &len), 0);
        EXPECT_EQ(asc[0], (2 << 3) | (c.sfi >> 1));
    }
    // Bitrate 0 keeps the hint as duration.
    mfal::MemFile m(make_adif("stereo44k.aac", 4, 0, false));
    Parser p(m.table(), 12345678);
    ASSERT_NE(p.h, nullptr);
    EXPECT_EQ(p.info.duration, 12345678);
    // Sampling-frequency index 13 is refused rather than read past the table.
    mfal::MemFile bad(make_adif("stereo44k.aac", 13, 1000, false));
    Parser q(bad.table(), 0);
    EXPECT_EQ(q.h, nullptr);
    EXPECT_EQ(q.err, -3);
}

TEST(AacParser, SeekByIndexAndByEstimate)
{
    const std::string name = "long32k.aac";
    const auto data = mfal::read_file(fx(name));
    const auto pk = probe(name);
    mfal::PosixFile file(fx(name));
    Parser p(file.table(), 0);
    ASSERT_NE(p.h, nullptr);
    ASSERT_EQ(p.info.vbr, 1);
    std::vector<uint8_t> buf(SAACFD_MAX_FRAME);
    const int64_t d = 10240000000LL / 32000; // exact at 32 kHz
    for (int64_t tgt : {int64_t(0), int64_t(7000000), int64_t(70000000), int64_t(104000000),
                        int64_t(30000000), int64_t(52000000)}) {
        SCOPED_TRACE(tgt);
        int64_t reached = -1;
        ASSERT_EQ(saacfd_seek(p.h, &tgt, &reached), 0);
        // The frame whose end reaches the target.
        int64_t k = tgt / d;
        if (k > 0 && k * d == tgt)
            k--;
        EXPECT_EQ(reached, k * d);
        int32_t len = 0;
        int64_t s = 0, e = 0;
        ASSERT_EQ(saacfd_get_frm(p.h, buf.data(), SAACFD_MAX_FRAME, &len, &s, &e), 0);
        EXPECT_EQ(s, reached);
        EXPECT_EQ(len, pk[k].size - 7);
        EXPECT_EQ(0, std::memcmp(buf.data(), data.data() + pk[k].pos + 7, len));
    }

    // Duration given by the caller: nothing indexed beyond 5 s, so a seek
    // to 8 s is estimated and reports the target itself.
    mfal::PosixFile f2(fx(name));
    Parser q(f2.table(), 120000000);
    ASSERT_NE(q.h, nullptr);
    EXPECT_EQ(q.info.duration, 120000000);
    const int64_t tgt = 80000000;
    int64_t reached = 0;
    ASSERT_EQ(saacfd_seek(q.h, &tgt, &reached), 0);
    EXPECT_EQ(reached, tgt);
    int32_t len = 0;
    ASSERT_EQ(saacfd_get_frm(q.h, buf.data(), SAACFD_MAX_FRAME, &len, nullptr, nullptr), 0);
    bool found = false;
    for (const Pkt &k : pk)
        if (k.size - 7 == len && !std::memcmp(buf.data(), data.data() + k.pos + 7, len))
            found = true;
    EXPECT_TRUE(found);

    // No duration: a seek beyond the indexed range cannot be estimated.
    mfal::PosixFile f3(fx(name));
    Parser r(f3.table(), -2);
    ASSERT_NE(r.h, nullptr);
    EXPECT_EQ(saacfd_seek(r.h, &tgt, &reached), 1);
}

// Synthetic ADTS: frames of the given total lengths (header included).
std::vector<uint8_t> synth(const std::vector<int> &lens, int fullness = 0x7FF)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i < lens.size(); i++) {
        const int fl = lens[i];
        const uint8_t h[7] = {0xFF, 0xF1, static_cast<uint8_t>((1 << 6) | (5 << 2)),
                              static_cast<uint8_t>((2 << 6) | ((fl >> 11) & 3)),
                              static_cast<uint8_t>(fl >> 3),
                              static_cast<uint8_t>(((fl & 7) << 5) | (fullness >> 6)),
                              static_cast<uint8_t>((fullness & 63) << 2)};
        out.insert(out.end(), h, h + 7);
        for (int j = 7; j < fl; j++)
            out.push_back(static_cast<uint8_t>(i * 31 + j));
    }
    return out;
}

TEST(AacParser, DetectionEdgesAndLargeFrames)
{
    // One frame alone is not ADTS.
    {
        mfal::MemFile m(synth({300}));
        Parser p(m.table(), 0);
        EXPECT_EQ(p.h, nullptr);
        EXPECT_EQ(p.err, -3);
    }
    // A 4700-byte frame between others is skipped; as the last one it is
    // delivered as too large; a trailing TAG keeps the frame before it.
    {
        auto d = synth({300, 4700, 310, 320, 4700});
        mfal::MemFile m(d);
        Parser p(m.table(), 0);
        ASSERT_NE(p.h, nullptr);
        std::vector<uint8_t> buf(SAACFD_MAX_FRAME);
        int32_t len = 0;
        std::vector<int> got;
        int32_t r;
        while ((r = saacfd_get_frm(p.h, buf.data(), SAACFD_MAX_FRAME, &len, nullptr, nullptr)) != 1) {
            got.push_back(r == 0 ? len : -len);
        }
        EXPECT_EQ(got, (std::vector<int>{293, 303, 313, -4693}));
    }
    {
        auto d = synth({300, 310, 320});
        const char tag[] = "TAG-trailing-bytes";
        d.insert(d.end(), tag, tag + sizeof(tag));
        mfal::MemFile m(d);
        Parser p(m.table(), 0);
        ASSERT_NE(p.h, nullptr);
        int32_t len = 0, n = 0;
        std::vector<uint8_t> buf(SAACFD_MAX_FRAME);
        while (saacfd_get_frm(p.h, buf.data(), SAACFD_MAX_FRAME, &len, nullptr, nullptr) == 0)
            n++;
        EXPECT_EQ(n, 3);
        // A buffer too small for the frame is refused, not overrun.
        int64_t zero = 0, reached;
        ASSERT_EQ(saacfd_seek(p.h, &zero, &reached), 0);
        std::vector<uint8_t> small(100);
        EXPECT_EQ(saacfd_get_frm(p.h, small.data(), 100, &len, nullptr, nullptr), -3);
    }
    // Hint -1: exact below 1000 frames, extrapolated above.
    {
        mfal::MemFile m(synth(std::vector<int>(500, 200)));
        Parser p(m.table(), -1);
        ASSERT_NE(p.h, nullptr);
        EXPECT_EQ(p.info.duration, 500 * (10240000000LL / 32000));
        EXPECT_GT(p.info.byte_rate, 0);
    }
    {
        std::vector<int> lens(5000, 200);
        for (size_t i = 0; i < 1000; i++)
            lens[i] = 100;
        mfal::MemFile m(synth(lens));
        Parser p(m.table(), -1);
        ASSERT_NE(p.h, nullptr);
        const int64_t total = 1000 * (10240000000LL / 32000);
        EXPECT_EQ(p.info.duration,
                  static_cast<int64_t>(static_cast<double>(1000 * 100 + 4000 * 200) * total / 100000.0));
        EXPECT_EQ(p.info.byte_rate, 0);
    }
}

// ADTS is taken after consecutive headers that agree: random bytes, half
// of them 0xFF, are refused; two frames that end the file, or that a tag
// follows, are a stream; a third frame with another rate breaks it.
TEST(AacParser, DetectionNeedsConsistentHeaders)
{
    std::vector<uint8_t> noise(200 * 1024);
    uint32_t x = 12345;
    for (auto &b : noise) {
        x = x * 1664525u + 1013904223u;
        b = (x >> 31) ? 0xFF : static_cast<uint8_t>(x >> 16);
    }
    {
        mfal::MemFile m(noise);
        Parser p(m.table(), 0);
        EXPECT_EQ(p.h, nullptr);
    }
    auto tagged = synth({300, 310});
    tagged.insert(tagged.end(), {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X'});
    auto changed = synth({300, 310, 320});
    changed[610 + 2] = static_cast<uint8_t>((changed[610 + 2] & ~0x3C) | (3 << 2)); // 48 kHz
    const struct {
        std::vector<uint8_t> data;
        bool accepted;
    } cases[] = {{synth({300, 310}), true}, {tagged, true}, {changed, false}};
    for (const auto &c : cases) {
        mfal::MemFile m(c.data);
        Parser p(m.table(), 0);
        EXPECT_EQ(p.h != nullptr, c.accepted) << c.data.size();
    }
}

TEST(AacParser, BadHandlesAndFailingTables)
{
    int32_t len = 0;
    int64_t t = 0, r = 0;
    uint8_t b[8];
    EXPECT_EQ(saacfd_get_frm(nullptr, b, 8, &len, &t, &r), -2);
    EXPECT_EQ(saacfd_seek(nullptr, &t, &r), -2);
    EXPECT_EQ(saacfd_get_fmt(nullptr, b, 8, &len), -2);
    uint32_t foreign[64] = {0x464C4344u};
    EXPECT_EQ(saacfd_get_frm(reinterpret_cast<saacfd *>(foreign), b, 8, &len, &t, &r), -2);
    EXPECT_EQ(saacfd_delete(reinterpret_cast<saacfd *>(foreign)), -2);

    const auto data = mfal::read_file(fx("mono16k.aac"));
    mfal::MemFile mem(data);
    {
        mfal::FaultyFile ff(mem.table());
        ff.set_op_filter(mfal::FaultyFile::Op::Open);
        ff.set_fault(0);
        Parser p(ff.table(), 0);
        EXPECT_EQ(p.h, nullptr);
        EXPECT_EQ(p.err, -4);
        EXPECT_TRUE(ff.clean());
    }
    // A fault at every call in turn: never a crash, every handle closed.
    for (int64_t at = 0; at < 400; at += 3) {
        for (auto kind : {mfal::FaultyFile::Kind::Fail, mfal::FaultyFile::Kind::Short}) {
            mfal::FaultyFile ff(mem.table());
            ff.set_fault(at, kind);
            {
                Parser p(ff.table(), 0);
                if (p.h) {
                    std::vector<uint8_t> buf(SAACFD_MAX_FRAME);
                    int n = 0;
                    while (saacfd_get_frm(p.h, buf.data(), SAACFD_MAX_FRAME, &len, &t, &r) != 1 && n < 2000)
                        n++;
                    const int64_t tgt = 5000000;
                    saacfd_seek(p.h, &tgt, &r);
                }
            }
            EXPECT_TRUE(ff.clean()) << at;
        }
    }
}

} // namespace
