// Container detection over the memory source, the sources themselves,
// and the open calls' argument rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <mediathumb/sthmb.h>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes str(const std::string &s) { return Bytes(s.begin(), s.end()); }
void put(Bytes &b, const Bytes &x) { b.insert(b.end(), x.begin(), x.end()); }
void le32(Bytes &b, uint32_t v)
{
    for (int k = 0; k < 4; ++k) b.push_back(uint8_t(v >> (8 * k)));
}
void be32(Bytes &b, uint32_t v)
{
    for (int k = 3; k >= 0; --k) b.push_back(uint8_t(v >> (8 * k)));
}
// Only ever grows the data. The default of 64 bytes keeps short signatures clear of the too-short
// error that 15 bytes give in the table below.
Bytes pad(Bytes b, size_t n = 64)
{
    if (b.size() < n) b.resize(n, 0);
    return b;
}
// The size field holds four groups of 7 bits, top bit clear, and leaves out the 10-byte header. A
// body of 40000 is written as 0, 2, 56, 64, since 2 x 16384 + 56 x 128 + 64 = 40000.
Bytes id3(uint32_t body)
{
    Bytes b = str("ID3");
    b.push_back(3);
    b.push_back(0);
    b.push_back(0);
    b.push_back(uint8_t(body >> 21 & 0x7F));
    b.push_back(uint8_t(body >> 14 & 0x7F));
    b.push_back(uint8_t(body >> 7 & 0x7F));
    b.push_back(uint8_t(body & 0x7F));
    b.resize(b.size() + body, 0);
    return b;
}
// MPEG audio frames: header h (4 bytes) and frame length n.
Bytes mpa(uint32_t h, int n, int frames)
{
    Bytes b;
    for (int f = 0; f < frames; ++f) {
        be32(b, h);
        b.resize(b.size() + size_t(n - 4), 0x11);
    }
    return b;
}
Bytes adts(int frames)
{
    Bytes b;
    for (int f = 0; f < frames; ++f) {
        const int len = 20;
        // The 13-bit frame length includes these 7 header bytes and is spread over three of them:
        // 20 becomes 0, 2 and 4 << 5, the last sharing its byte with 0x1F.
        const uint8_t h[7] = {0xFF, 0xF1, 0x50, uint8_t(0x80 | (len >> 11)), uint8_t(len >> 3),
                              uint8_t((len & 7) << 5 | 0x1F), 0xFC};
        b.insert(b.end(), h, h + 7);
        b.resize(b.size() + len - 7, 0x21);
    }
    return b;
}
Bytes ftyp(const std::vector<std::string> &brands)
{
    Bytes b;
    // The box size covers its 8-byte header and the strings, each of which must be 4 characters.
    // The second string stands in the minor version field, so {"isom", "0000", "isom"} makes a box
    // of 20 bytes.
    be32(b, uint32_t(8 + 4 * brands.size()));
    put(b, str("ftyp"));
    for (const auto &s : brands) put(b, str(s));
    return pad(b);
}
Bytes riff(const std::string &kind, const Bytes &body)
{
    Bytes b = str("RIFF");
    // The RIFF size counts the 4-byte kind and the body, but not the 8 bytes before them. Whatever
    // a test appends or pads afterwards lies outside it.
    le32(b, uint32_t(4 + body.size()));
    put(b, str(kind));
    put(b, body);
    return b;
}
Bytes wav_fmt(uint16_t tag)
{
    // A small LIST chunk comes first, so the format tag is only found by stepping over chunks, not
    // at a fixed offset.
    Bytes body = str("LIST");
    le32(body, 4);
    put(body, str("INFO"));
    put(body, str("fmt "));
    le32(body, 16);
    body.push_back(uint8_t(tag));
    body.push_back(uint8_t(tag >> 8));
    // The tag's 2 bytes and these 14 make up the declared 16.
    body.resize(body.size() + 14, 1);
    return body;
}

// Borrows the vector's storage, so the bytes must outlive the object. t.user points at this
// object's own src, which means a copy would still refer to the first object's source.
struct Mem {
    sthmb_mem_src src{};
    scmn_mfal t{};
    explicit Mem(const Bytes &b)
    {
        src.addr = b.data();
        src.size = int64_t(b.size());
        t.open = sthmb_mem_open;
        t.close = sthmb_mem_close;
        t.read = sthmb_mem_read;
        t.write = sthmb_mem_write;
        t.tell = sthmb_mem_tell;
        t.seek = sthmb_mem_seek;
        t.skip = sthmb_mem_skip;
        t.size = sthmb_mem_size;
        t.user = &src;
    }
};

// Folds three outcomes into one number: -100 when the source will not open, a negative library
// code, or the positive type. pos starts at -1, so a tell that writes nothing also fails the
// position check.
int32_t detect(const Bytes &b)
{
    Mem m(b);
    void *f = m.t.open(&m.t, 0);
    if (!f) return -100;
    int32_t type = 0;
    const int32_t rc = sthmb_get_file_type(&m.t, f, &type);
    int64_t pos = -1;
    m.t.tell(f, &pos);
    EXPECT_EQ(pos, 0) << "the probes keep the position";
    m.t.close(f);
    return rc != 0 ? rc : type;
}

} // namespace

TEST(Detect, TwelveKindsAndTheirCases)
{
    const uint32_t mp3 = 0xFFFB9000; // MPEG-1 layer III, 128 kbit/s, 44.1 kHz: 417 bytes
    Bytes wav_mp3 = riff("WAVE", wav_fmt(0x55));
    put(wav_mp3, mpa(mp3, 417, 3));
    Bytes ts(376, 0);
    // Sync bytes 188 apart look like two transport packets, with MPEG audio behind them at 376.
    // Clearing the second sync in ts_not lets the audio be recognised instead.
    ts[0] = ts[188] = 0x47;
    put(ts, mpa(mp3, 417, 3));
    Bytes ts_not = ts;
    ts_not[188] = 0;
    // With its 10-byte header the tag puts the first audio frame at offset 40010, so the probe has
    // to follow the tag's size.
    Bytes big_id3 = id3(40000);
    put(big_id3, mpa(mp3, 417, 3));
    // The first header is valid, but no second one follows where its length points, which is too
    // little evidence for audio.
    Bytes one_header = mpa(mp3, 417, 1);
    one_header.resize(2000, 0x33);
    Bytes id3_flac = id3(100);
    put(id3_flac, pad(str("fLaC")));
    Bytes id3_aac = id3(30);
    put(id3_aac, adts(3));
    // The container signature must win over the audio frames behind it.
    Bytes ogg = str("OggS");
    put(ogg, mpa(mp3, 417, 3));
    // Six strings precede the last brand, so "piff" starts at 8 + 24 = 32, past the first 28
    // bytes.
    Bytes piff_late = ftyp({"isom", "0000", "isom", "avc1", "mp41", "iso2", "piff"});
    Bytes two_adts = adts(2);
    two_adts.resize(80, 0x44);
    // The DocType element (42 82) has size byte 0x84, a length of 4. Its value "none" matches
    // neither known type.
    Bytes mkv_none = pad(str("\x1A\x45\xDF\xA3\x80\x42\x82\x84none"), 200);

    const struct {
        const char *name;
        Bytes data;
        int32_t want;
    } cases[] = {
        {"asf", pad({0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C}),
         2002},
        {"avi", pad(riff("AVI ", {})), 2001},
        {"mp4", ftyp({"isom", "0000", "isom"}), 2000},
        {"piff in 28 bytes", ftyp({"piff", "0000", "isom"}), 2011},
        {"piff after 28 bytes", piff_late, 2000},
        {"moov first", pad({0, 0, 0, 8, 'm', 'o', 'o', 'v'}), 2000},
        {"flv", pad(str("FLV\x01")), 2004},
        {"matroska", pad(str("\x1A\x45\xDF\xA3\x80\x42\x82\x88matroska")), 2003},
        {"webm", pad(str("\x1A\x45\xDF\xA3\x80\x42\x82\x84webm")), 2009},
        {"ebml without a doc type", mkv_none, 2199},
        {"flac behind id3", id3_flac, 322},
        {"qcp", pad(riff("QLCM", {})), 311},
        {"rm", pad(str(".RMF")), 2010},
        {"wav", pad(riff("WAVE", wav_fmt(1))), 2006},
        {"mp3 in wav", wav_mp3, 2006}, // a WAV file holding MPEG audio, as ffprobe has it
        {"amr", pad(str("#!AMR\n")), 2008},
        {"amr-wb", pad(str("#!AMR-WB\n")), 2008},
        {"adif", pad(str("ADIF")), 2007},
        {"adts", adts(3), 2007},
        {"adts behind id3", id3_aac, 2007},
        {"two adts headers", two_adts, 2199},
        {"mp3 behind a large id3", big_id3, 305},
        {"mp2", mpa(0xFFFD8000, 417, 3), 304},
        {"mp1", mpa(0xFFFF4000, 136, 3), 303},
        {"one mpeg audio header", one_header, 2199},
        {"transport stream", ts, 2199},
        {"0x47 without the second sync", ts_not, 305},
        {"ogg", ogg, 2199},
        {"zeros", Bytes(64, 0), 2199},
        {"15 bytes", Bytes(15, 0), -6},
    };
    for (const auto &c : cases) EXPECT_EQ(detect(c.data), c.want) << c.name;
}

TEST(Sources, MemoryReadsAtAndPastTheEnd)
{
    const Bytes data = {1, 2, 3, 4, 5};
    Mem m(data);
    void *f = m.t.open(&m.t, 0);
    ASSERT_NE(f, nullptr);
    uint8_t buf[8];
    EXPECT_EQ(m.t.read(f, buf, 8), 5);
    EXPECT_EQ(m.t.read(f, buf, 8), 0);
    // Seeking beyond the 5 bytes succeeds; the error only comes from the read, which must leave
    // the buffer alone, hence the 0x77 marker. At exactly the end a read returns 0 instead.
    const int64_t past = 9;
    ASSERT_EQ(m.t.seek(f, &past), 0);
    buf[0] = 0x77;
    EXPECT_LT(m.t.read(f, buf, 2), 0);
    EXPECT_EQ(buf[0], 0x77);
    // Even a skip of zero bytes fails while the position is past the end.
    const int64_t zero = 0;
    EXPECT_EQ(m.t.skip(f, &zero), -1);
    m.t.close(f);
}

TEST(Sources, MemoryKeepsItsSixtyFourBitSize)
{
    static const uint8_t byte = 0;
    // The claimed size, 4294967303, would shrink to 7 in 32 bits. A single real byte is enough
    // because the test never reads.
    sthmb_mem_src src{&byte, 0, (int64_t(1) << 32) + 7};
    scmn_mfal t{};
    t.user = &src;
    void *f = sthmb_mem_open(&t, 0);
    ASSERT_NE(f, nullptr);
    int64_t size = 0;
    ASSERT_EQ(sthmb_mem_size(f, &size), 0);
    EXPECT_EQ(size, (int64_t(1) << 32) + 7);
    sthmb_mem_close(f);
}

TEST(Open, ArgumentsAndPathLength)
{
    sthmb_info info;
    // A value no call here reports, so an untouched err can be told from a written one.
    int32_t err = 1;
    EXPECT_EQ(sthmb_open("x", nullptr, &err), nullptr);
    EXPECT_EQ(err, 1) << "a NULL info leaves the code alone";
    EXPECT_EQ(sthmb_open(std::string(512, 'a').c_str(), &info, &err), nullptr);
    EXPECT_EQ(err, -3);
    // The slash and 510 letters make 511 characters, the longest path accepted; the 512 above are
    // refused before the file is looked for.
    EXPECT_EQ(sthmb_open(("/" + std::string(510, 'a')).c_str(), &info, &err), nullptr);
    EXPECT_EQ(err, -4) << "511 characters are taken (the file does not exist)";
    EXPECT_EQ(sthmb_open_bitb(nullptr, &info, &err), nullptr);
    EXPECT_EQ(err, -3);
    // Long enough to be probed but without any known signature, so the failure is about the type
    // and not the arguments.
    const Bytes zeros(64, 0);
    sthmb_bitb b{};
    b.addr = const_cast<uint8_t *>(zeros.data());
    b.data_size = int64_t(zeros.size());
    EXPECT_EQ(sthmb_open_bitb(&b, &info, &err), nullptr);
    EXPECT_EQ(err, -5);
    sthmb_close(nullptr);
    // Neither null nor a zeroed block that no open call produced may bring close down; returning
    // is the whole check.
    int junk[64] = {};
    sthmb_close(reinterpret_cast<sthmb_ctx *>(junk));
    int64_t t;
    sthmb_req req{};
    EXPECT_EQ(sthmb_extract(nullptr, &req, nullptr, &t), -1);
}
