// WAV parser: headers built in memory (the format and duration rules, the
// chunk walk), then ffmpeg's and sox's files against ffprobe.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <mediathumb/swavd.h>
#include <mfal/mfal_testing.h>

namespace {

void le32(std::vector<uint8_t> &v, uint32_t x)
{
    for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}
void le16(std::vector<uint8_t> &v, uint32_t x)
{
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
// The size field and the body are independent: with body false only the 8-byte header is written,
// so a test can claim more bytes than the file holds.
void chunk(std::vector<uint8_t> &v, const char *id, uint32_t size, bool body = true)
{
    v.insert(v.end(), id, id + 4);
    le32(v, size);
    if (body) v.insert(v.end(), size, 0x5a);
}
// Writes the 16-byte form of the chunk, without an extension. The block size is derived from the
// other fields: 2 channels of 16 bits give 2 * 16 / 8 = 4.
void fmt(std::vector<uint8_t> &v, uint32_t tag, uint32_t ch, uint32_t rate, uint32_t avg, uint32_t bits)
{
    v.insert(v.end(), {'f', 'm', 't', ' '});
    le32(v, 16);
    le16(v, tag);
    le16(v, ch);
    le32(v, rate);
    le32(v, avg);
    le16(v, ch * bits / 8);
    le16(v, bits);
}
// The default size is larger than any file built here, so it does not cut the walk short, and it
// stays below 0x80000000, which the riff_size_2g case expects to be refused.
std::vector<uint8_t> riff(uint32_t size = 0x7fff0000)
{
    std::vector<uint8_t> v{'R', 'I', 'F', 'F'};
    le32(v, size);
    v.insert(v.end(), {'W', 'A', 'V', 'E'});
    return v;
}

// One header and what swavd_create must report for it. Durations are in 100 ns units, so 10
// seconds is 100000000; cases with an error leave the other expectations at 0.
struct Case {
    const char *name;
    std::vector<uint8_t> bytes;
    int32_t err, mt, bps;
    int64_t duration;
};

std::vector<Case> cases()
{
    std::vector<Case> c;
    // (data chunks carry their bytes: the size is taken as far as the file goes)
    auto pcm = [](uint32_t data, uint32_t held) {
        auto v = riff();
        fmt(v, 1, 2, 44100, 176400, 16);
        chunk(v, "data", data, false);
        v.insert(v.end(), held, 0x5a);
        return v;
    };
    c.push_back({"pcm_10s", pcm(1764000, 1764000), 0, 300, 176400, 100000000});
    // 1800000 / 176400 is about 10.2 seconds, and the expected duration drops the fraction.
    c.push_back({"pcm_whole_seconds", pcm(1800000, 1800000), 0, 300, 176400, 100000000});
    // The header claims 10 seconds but 529200 bytes are held: 529200 / 176400 = 3 seconds.
    c.push_back({"cut_to_3s", pcm(1764000, 529200), 0, 300, 176400, 30000000});
    c.push_back({"size_beyond_the_file", pcm(0xFFFFFFF0u, 352800), 0, 300, 176400, 20000000});
    {
        auto v = riff();
        fmt(v, 1, 0, 44100, 0, 16);
        chunk(v, "data", 1000);
        c.push_back({"no_channels", v, -3, 0, 0, 0});
    }
    {
        auto v = riff();
        // The average rate of 1 in the header must be ignored: 8000 * 1 * 8 / 8 = 8000 bytes per
        // second, and 24000 bytes last 3 seconds.
        fmt(v, 6, 1, 8000, 1, 8); // A-law: the rate from rate, channels, bits
        chunk(v, "data", 24000);
        c.push_back({"alaw", v, 0, 0, 8000, 30000000});
    }
    {
        auto v = riff();
        fmt(v, 0x55, 1, 44100, 16000, 0); // MP3: no bits, the average rate
        chunk(v, "data", 48000);
        c.push_back({"mp3_average", v, 0, 0, 16000, 30000000});
    }
    {
        auto v = riff();
        // With neither bits nor an average rate there is nothing to divide by, yet the open
        // succeeds with rate and duration 0.
        fmt(v, 0x55, 1, 44100, 0, 0);
        chunk(v, "data", 48000);
        c.push_back({"no_rate", v, 0, 0, 0, 0});
    }
    {
        auto v = riff();
        // An unrelated chunk ahead of the format must be stepped over; 32000 / 16000 then gives 2
        // seconds.
        chunk(v, "LIST", 26);
        fmt(v, 1, 1, 8000, 16000, 16);
        chunk(v, "data", 32000);
        c.push_back({"list_first", v, 0, 300, 16000, 20000000});
    }
    {
        auto v = riff();
        fmt(v, 1, 1, 8000, 16000, 16);
        chunk(v, "junk", 3); // odd: no pad byte, the walk reads "\0dat" next
        v.push_back(0);
        chunk(v, "data", 32000, false);
        c.push_back({"odd_chunk_misaligns", v, -3, 0, 0, 0});
    }
    {
        auto v = riff();
        chunk(v, "data", 100, false);
        c.push_back({"data_before_fmt", v, -3, 0, 0, 0});
    }
    {
        auto v = riff(0x200000); // the walk stops at 1 MiB
        fmt(v, 1, 1, 8000, 16000, 16);
        // The padding alone fills 1 MiB, which pushes the data header beyond the point where the
        // walk gives up.
        chunk(v, "pad ", 0x100000);
        chunk(v, "data", 32000, false);
        c.push_back({"limit_1mib", v, -3, 0, 0, 0});
    }
    {
        auto v = riff(0x80000000u);
        c.push_back({"riff_size_2g", v, -3, 0, 0, 0});
    }
    c.push_back({"not_riff", std::vector<uint8_t>{'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, -3, 0, 0, 0});
    {
        auto v = riff();
        // The chunk claims 16 bytes but the file stops after the format tag. The tag that was read
        // still counts, hence 300, while the rate stays 0.
        v.insert(v.end(), {'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0}); // ends in fmt
        c.push_back({"truncated_keeps", v, 0, 300, 0, 0});
    }
    return c;
}

TEST(Wav, HeaderRules)
{
    for (const Case &c : cases()) {
        mfal::MemFile m(c.bytes);
        swavd_info info;
        // Starts at a value no case expects, so a create that forgets to write the error fails
        // even where 0 is expected.
        int32_t err = 7;
        swavd *h = swavd_create(m.table(), &info, &err);
        EXPECT_EQ(err, c.err) << c.name;
        EXPECT_EQ(h != nullptr, c.err == 0) << c.name;
        if (!h) continue;
        EXPECT_EQ(info.mt, c.mt) << c.name;
        EXPECT_EQ(info.id, SWAVD_TAG);
        EXPECT_EQ(info.bytes_per_second, c.bps) << c.name;
        EXPECT_EQ(info.duration, c.duration) << c.name;
        EXPECT_EQ(info.seekable, 1);
        swavd_delete(h);
    }
}

TEST(Wav, RawReadsAndSeeks)
{
    auto v = riff();
    fmt(v, 1, 1, 100, 200, 16); // 200 bytes per second
    chunk(v, "data", 1000);
    mfal::MemFile m(v);
    swavd_info info;
    int32_t err;
    swavd *h = swavd_create(m.table(), &info, &err);
    ASSERT_NE(h, nullptr);
    // Time is in whole seconds here and the offset counts from the start of the file, header
    // included: 3 * 200 = byte 600.
    const int64_t t = 3;
    int64_t found = 0;
    EXPECT_EQ(swavd_seek(h, &t, &found), 0);
    EXPECT_EQ(found, 3);
    uint8_t buf[500];
    int32_t len;
    int64_t st, en;
    EXPECT_EQ(swavd_get_frm(h, buf, 250, &len, &st, &en), 0);
    EXPECT_EQ(len, 250);
    // 250 bytes at 200 per second make one whole second, so the end is 3 + 1.
    EXPECT_EQ(st, 3);
    EXPECT_EQ(en, 4);
    EXPECT_EQ(swavd_get_frm(h, buf, 500, &len, &st, &en), 1); // short at the end
    // The file is 44 + 1000 = 1044 bytes and the reads so far reached 600 + 250 = 850, so 194
    // bytes are left of the 500 asked for.
    EXPECT_EQ(len, int32_t(v.size()) - 850);
    const int64_t huge = INT64_MAX;
    EXPECT_EQ(swavd_seek(h, &huge, &found), 0);
    swavd_delete(h);
    // A block without the handle's tag must be refused by the read and left alone by the delete;
    // it lies on the stack, so freeing it would crash.
    uint32_t fake[16] = {};
    EXPECT_EQ(swavd_get_frm(reinterpret_cast<swavd *>(fake), buf, 1, &len, &st, &en), 1);
    EXPECT_EQ(swavd_get_info(nullptr, &info), 1);
    swavd_delete(reinterpret_cast<swavd *>(fake));
}

// ffmpeg's and sox's files: the rate rule agrees with ffprobe's bit rate,
// the duration is ffprobe's cut to whole seconds.
TEST(WavPeer, MatchesFfprobe)
{
    const char *d = std::getenv("FIXTURE_DIR");
    const std::string dir = std::string(d ? d : ".") + "/wav/";
    for (const char *name : {"pcm16", "pcm24", "alaw", "mulaw", "mp3", "list"}) {
        std::map<std::string, std::string> e;
        std::ifstream in(dir + name + ".expect");
        std::string line;
        while (std::getline(in, line))
            if (line.find('=') != std::string::npos) e[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
        // A missing file yields an empty map, and std::stoi would throw on the empty strings that
        // the lookups below then return.
        ASSERT_FALSE(e.empty()) << name;
        mfal::PosixFile f(dir + name + ".wav");
        swavd_info info;
        int32_t err = 1;
        swavd *h = swavd_create(f.table(), &info, &err);
        ASSERT_NE(h, nullptr) << name << " " << err;
        EXPECT_EQ(info.sample_rate, std::stoi(e["sample_rate"])) << name;
        EXPECT_EQ(info.channels, std::stoi(e["channels"])) << name;
        EXPECT_EQ(info.bits_per_sample, std::stoi(e["bits_per_sample"])) << name;
        EXPECT_EQ(info.bytes_per_second, std::stoi(e["bit_rate"]) / 8) << name;
        // A duration of 2.9 seconds in the file is expected as 2 * 10000000.
        EXPECT_EQ(info.duration, int64_t(std::floor(std::stod(e["duration"]))) * 10000000) << name;
        // format tag 1 only: WAVE_FORMAT_EXTENSIBLE PCM is not 300
        const bool plain_pcm = e["codec_name"] == "pcm_s16le";
        EXPECT_EQ(info.mt, plain_pcm ? 300 : 0) << name;
        swavd_delete(h);
    }
}

} // namespace
