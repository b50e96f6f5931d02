// MP4 sample entries: timed text (tx3g) and AMR (samr, sawb) tracks made by ffmpeg
// against ffprobe, and hand-built entries and configuration boxes that no
// tool writes (EVRC, WAVEFORMATEX, VC-1, HEVC array order, QuickTime sound
// description versions, several entries in one 'stsd').
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "dump.h"
#include "mp4_build.h"
#include "mp4_util.h"

namespace {

using namespace mp4b;

// Without FIXTURE_DIR the path is relative to the working directory, so the tests then depend on
// where they are started.
std::string fx(const std::string &name) {
    const char *d = std::getenv("FIXTURE_DIR");
    return std::string(d ? d : "build/dev/fixtures") + "/mp4_entries/" + name;
}

// Reads whitespace-separated groups of dts, size, key flag and MD5, and stops at the first that
// does not parse. A missing file gives an empty vector, which compare_samples rejects.
std::vector<mp4t::Pkt> packets(const std::string &file) {
    std::vector<mp4t::Pkt> v;
    std::ifstream in(fx(file) + ".0.pkt");
    mp4t::Pkt p;
    while (in >> p.dts >> p.size >> p.key >> p.md5) v.push_back(p);
    return v;
}

// Splits at the first '=', so a value may hold more of them; lines without one are dropped and a
// repeated key keeps its last value. Callers index the map with [], so a missing key reads as an
// empty string.
std::map<std::string, std::string> stream_info(const std::string &file) {
    std::map<std::string, std::string> m;
    std::ifstream in(fx(file) + ".0.info");
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (eq != std::string::npos) m[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return m;
}

// Every sample equals ffprobe's packet: time from the first packet, size, bytes.
void compare_samples(const std::string &file, smp4fd *h) {
    auto pk = packets(file);
    auto si = stream_info(file);
    ASSERT_FALSE(pk.empty());
    int64_t den = mp4t::time_base_den(si);
    ASSERT_GT(den, 0);
    int32_t err = 0;
    smp4fds *s = smp4fds_open(h, 0, &err);
    ASSERT_NE(s, nullptr) << err;
    int rc = 0;
    auto fr = mp4t::read_all(s, &rc);
    // Closed before the checks on the result, because a failing ASSERT leaves this function at
    // once.
    smp4fds_close(s);
    EXPECT_EQ(rc, 0);
    // every sample of the file; ffprobe leaves out what the edit list ends
    // before (ffmpeg closes a text track with an empty zero-length sample)
    ASSERT_EQ(std::to_string(fr.size()), si["nb_frames"]);
    ASSERT_GE(fr.size(), pk.size());
    // A surplus sample must be an empty text, two zero bytes for a 16-bit length of 0, and start
    // after the last packet.
    for (size_t i = pk.size(); i < fr.size(); i++) {
        EXPECT_EQ(fr[i].data, Bytes(2, 0));
        EXPECT_GT(fr[i].start, (pk.back().dts - pk[0].dts) * 10000000 / den);
    }
    for (size_t i = 0; i < pk.size(); i++) {
        SCOPED_TRACE("sample " + std::to_string(i));
        // Ticks become 100 ns units, rounded down: at 8000 ticks per second, a packet 160 ticks
        // after the first starts at 200000.
        EXPECT_EQ(fr[i].start, (pk[i].dts - pk[0].dts) * 10000000 / den);
        EXPECT_EQ(fr[i].data.size(), pk[i].size);
        EXPECT_EQ(vdump::md5_hex(fr[i].data.data(), fr[i].data.size()), pk[i].md5);
    }
}

TEST(Mp4EntriesPeer, TimedTextTrack) {
    for (const char *file : {"text.mp4", "text.3gp"}) {
        SCOPED_TRACE(file);
        mfal::PosixFile pf(fx(file));
        smp4fd_info info;
        int32_t err = 1;
        smp4fd *h = smp4fd_create(pf.table(), 0, &info, &err);
        ASSERT_NE(h, nullptr) << err;
        auto si = stream_info(file);
        ASSERT_EQ(si["codec_tag_string"], "tx3g");
        ASSERT_EQ(info.track_count, 1);
        EXPECT_EQ(info.text_count, 1);
        EXPECT_EQ(info.kind[0], SMP4FD_KIND_TEXT);
        EXPECT_EQ(info.fourcc[0], fourcc("tx3g"));
        smp4fd_info_txt t;
        ASSERT_EQ(smp4fd_get_info_txt(h, 0, &t), 0);
        EXPECT_EQ(t.index, 0);
        EXPECT_EQ(t.fourcc, fourcc("tx3g"));
        EXPECT_EQ(t.available, 1);
        EXPECT_STREQ(t.language, si["language"].c_str());
        EXPECT_EQ(t.name.encoding, SCMN_TEXT_UTF8);
        ASSERT_NE(t.name.data, nullptr);
        // The name is read up to its NUL, and the length checked next counts that NUL too, so 12
        // characters give 13.
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(t.name.data)), si["handler_name"]);
        EXPECT_EQ(t.name.length, int32_t(si["handler_name"].size() + 1));
        compare_samples(file, h);
        smp4fd_delete(h);
    }
}

TEST(Mp4EntriesPeer, AmrTrack) {
    struct Case {
        const char *file, *codec, *entry;
        int rate;
    } cases[] = {{"amr.3gp", "amr_nb", "samr", 8000}, {"amr.mov", "amr_nb", "samr", 8000},
                 {"amrwb.3gp", "amr_wb", "sawb", 16000}};
    for (auto &c : cases) {
        const char *file = c.file;
        SCOPED_TRACE(file);
        mfal::PosixFile pf(fx(file));
        smp4fd_info info;
        int32_t err = 1;
        smp4fd *h = smp4fd_create(pf.table(), 0, &info, &err);
        ASSERT_NE(h, nullptr) << err;
        auto si = stream_info(file);
        ASSERT_EQ(si["codec_name"], c.codec);
        ASSERT_EQ(info.track_count, 1);
        EXPECT_EQ(info.kind[0], SMP4FD_KIND_AUDIO);
        EXPECT_EQ(info.fourcc[0], fourcc(c.entry));
        smp4fd_info_aud a;
        ASSERT_EQ(smp4fd_get_info_aud(h, 0, &a), 0);
        EXPECT_EQ(a.fourcc, fourcc(c.entry));
        EXPECT_EQ(a.sample_rate, c.rate);
        EXPECT_EQ(std::to_string(a.sample_rate), si["sample_rate"]);
        EXPECT_EQ(a.channels, 1);
        EXPECT_EQ(std::to_string(a.channels), si["channels"]);
        compare_samples(file, h);
        smp4fd_delete(h);
    }
}

// A plain file of one track: 'stsd' with the given entries, one 8-byte sample.
Bytes track_file(const Bytes &entries, uint32_t count, const std::string &handler, const std::string &brand = "isom") {
    // The count is written as given and not derived from the entries, so the caller has to keep
    // the two in step.
    Bytes stsd = full("stsd", 0, cat({u32(count), entries}));
    // A 4-byte length of 4 and four payload bytes, so the sample also splits as one NAL unit under
    // the AVC and HEVC entries, whose configurations state 4-byte lengths.
    Bytes sample = {0, 0, 0, 4, 0x65, 1, 2, 3};
    Bytes ftyp = box("ftyp", cat({str(brand), u32(0), str("isom")}));
    // Builds everything before 'mdat' for a given chunk offset. The offset is a fixed 32-bit
    // field, so the size does not depend on its value.
    auto build = [&](uint32_t chunk) {
        Bytes stbl = box("stbl", cat({stsd, full("stts", 0, cat({u32(1), u32(1), u32(1000)})),
                                      full("stsc", 0, cat({u32(1), u32(1), u32(1), u32(1)})),
                                      full("stsz", 0, cat({u32(8), u32(1)})), full("stco", 0, cat({u32(1), u32(chunk)}))}));
        Bytes mdhd = full("mdhd", 0, cat({u32(0), u32(0), u32(1000), u32(1000), u16(0x15c7), u16(0)}));
        Bytes hdlr = full("hdlr", 0, cat({u32(0), str(handler), Bytes(12, 0), str("name"), {0}}));
        Bytes tkhd = full("tkhd", 0, cat({u32(0), u32(0), u32(1), u32(0), u32(1000), Bytes(16, 0),
                                          u32(0x10000), Bytes(12, 0), u32(0x10000), Bytes(12, 0), u32(0x40000000),
                                          u32(0), u32(0)}));
        Bytes trak = box("trak", cat({tkhd, box("mdia", cat({mdhd, hdlr, box("minf", stbl)}))}));
        Bytes mvhd = full("mvhd", 0, cat({u32(0), u32(0), u32(1000), u32(1000), Bytes(80, 0)}));
        return cat({ftyp, box("moov", cat({mvhd, trak}))});
    };
    Bytes head = build(0);
    // The first pass only measures. The sample lies after the head and the 8-byte 'mdat' header,
    // so a head of 600 bytes needs offset 608.
    return cat({build(uint32_t(head.size() + 8)), box("mdat", sample)});
}

Bytes visual(const std::string &type, uint16_t width, const Bytes &children) {
    // The fixed part of a visual sample entry, counted after the box header: width at 24, height
    // at 26, depth at 74, each 16-bit big-endian. Height 16 and depth 24 are constant here and are
    // what the test expects back.
    Bytes v(78, 0);
    v[24] = uint8_t(width >> 8);
    v[25] = uint8_t(width);
    v[27] = 16;
    v[75] = 24;
    return box(type, cat({v, children}));
}
// Sound description: version at byte 8, channels 16, bits 18, rate 16.16 at 24;
// `extra` bytes follow (the QuickTime version 1 and 2 fields).
Bytes sound(const std::string &type, uint16_t version, size_t extra, const Bytes &children) {
    Bytes a(28, 0);
    a[9] = uint8_t(version);
    a[17] = 2;
    a[19] = 16;
    // 0xac44 is 44100, the integer half of the 16.16 rate; the fraction at 26 stays zero.
    a[24] = 0xac;
    a[25] = 0x44;
    return box(type, cat({a, Bytes(extra, 0x77), children}));
}
Bytes esds(uint8_t object_type, const Bytes &dsi) {
    // Lengths are written as one byte, so they must stay below 128. The 13 is the fixed part of
    // this descriptor and the 2 is the tag and length of the nested one: a 2-byte dsi gives 17
    // here and 3 + 19 = 22 in the outer descriptor.
    Bytes dec = cat({{4, uint8_t(13 + 2 + dsi.size()), object_type, 0x15, 0, 0x10, 0}, u32(128000), u32(96000),
                     {5, uint8_t(dsi.size())}, dsi});
    return full("esds", 0, cat({{3, uint8_t(3 + dec.size())}, u16(1), {0}, dec}));
}
// An array with a single NAL unit: flag bit and type in one byte (0xa2 for type 34), a count of 1,
// then the 16-bit length and the unit.
Bytes hvcc_array(uint8_t type, const Bytes &nal) { return cat({{uint8_t(0x80 | type)}, u16(1), u16(uint16_t(nal.size())), nal}); }

TEST(Mp4Entries, HandBuiltEntriesAndConfigurations) {
    const Bytes sc = {0, 0, 0, 1};
    const Bytes vps = {0x40, 1, 0xc}, sps = {0x42, 1, 1, 1, 0x60}, pps = {0x44, 1, 0xc1};
    // The last header byte, 3, is the array count and has to match the arrays that follow. They
    // come as PPS, SPS, VPS while the case expects VPS, SPS, PPS, so the parser must order them by
    // type.
    Bytes hvcc = box("hvcC", cat({{1}, Bytes(20, 0), {0xf3, 3}, hvcc_array(34, pps), hvcc_array(33, sps),
                                  hvcc_array(32, vps)}));
    // The low bits of 0xff give 4-byte NAL lengths, those of 0xe1 one SPS. The expected avc_sets
    // below holds the same two sets, with a start code in place of each 16-bit length.
    Bytes avcc = box("avcC", cat({{1, 0x42, 0, 0x1e, 0xff}, {0xe1}, u16(2), {0x67, 1}, {1}, u16(2), {0x68, 2}}));
    // The first two bytes are the little-endian format tag 0x161, which replaces 'wma ' as the
    // expected code. Cut to 17 bytes, the entry keeps its own code and has no configuration; at 22
    // bytes the whole box payload is the configuration.
    Bytes wfex18 = cat({{0x61, 0x01, 2, 0, 0x44, 0xac, 0, 0, 0x10, 0x27, 0, 0, 0x00, 0x10, 16, 0, 0, 0}});
    Bytes vc1cfg = {0xc5, 4, 0, 0, 0, 0x0f, 0xcb, 0xe2, 0x1a};
    const Bytes avc_sets = {0, 0, 0, 1, 0x67, 1, 0, 0, 0, 1, 0x68, 2};
    const uint32_t aac = 0xFF;
    struct Case {
        const char *name;
        Bytes file;
        int kind;
        // With two entries in one 'stsd', code and configuration come from the last but the width
        // from the first: avc1 of width 32 before mp4v of width 48 expects mp4v with width 32.
        uint32_t fourcc;
        // Empty when the entry has no usable configuration, as for the 'dvc1' box of size 8, a
        // header without payload.
        Bytes config;
        // Checked only for the track's own kind. The entry from sound() says 44100 Hz and 2
        // channels, yet the version 2 case expects 48000 and 1, so there the values have to come
        // from the 'esds' configuration.
        int width = 0, rate = 0, channels = 0;
    } cases[] = {
        {"evrc", track_file(box("evrc", cat({Bytes(28, 0), box("devc", Bytes(6, 1))})), 1, "soun"), SMP4FD_KIND_AUDIO,
         fourcc("evrc"), {}},
        {"sevc", track_file(box("sevc", cat({Bytes(28, 0), box("devc", Bytes(6, 1))})), 1, "soun"), SMP4FD_KIND_AUDIO,
         fourcc("evrc"), {}},
        {"wfex of 18 bytes", track_file(sound("wma ", 0, 0, box("wfex", wfex18)), 1, "soun"), SMP4FD_KIND_AUDIO, 0x161,
         wfex18, 0, 44100, 2},
        {"wfex of 22 bytes", track_file(sound("wma ", 0, 0, box("wfex", cat({wfex18, u32(9)}))), 1, "soun"),
         SMP4FD_KIND_AUDIO, 0x161, cat({wfex18, u32(9)}), 0, 44100, 2},
        {"wfex of 17 bytes ignored",
         track_file(sound("wma ", 0, 0, box("wfex", Bytes(wfex18.begin(), wfex18.end() - 1))), 1, "soun"),
         SMP4FD_KIND_AUDIO, fourcc("wma "), {}, 0, 44100, 2},
        {"dvc1 payload", track_file(visual("vc-1", 32, box("dvc1", vc1cfg)), 1, "vide"), SMP4FD_KIND_VIDEO,
         fourcc("vc-1"), vc1cfg, 32},
        {"dvc1 of size 8", track_file(visual("vc-1", 32, box("dvc1", {})), 1, "vide"), SMP4FD_KIND_VIDEO,
         fourcc("vc-1"), {}, 32},
        {"hvcC arrays PPS, SPS, VPS", track_file(visual("hvc1", 48, hvcc), 1, "vide"), SMP4FD_KIND_VIDEO, fourcc("hvc1"),
         cat({sc, vps, sc, sps, sc, pps}), 48},
        {"QuickTime sound description version 1",
         track_file(sound("mp4a", 1, 16, esds(0x40, {0x12, 0x10})), 1, "soun", "qt  "), SMP4FD_KIND_AUDIO, aac,
         {0x12, 0x10}, 0, 44100, 2},
        {"QuickTime sound description version 2",
         track_file(sound("mp4a", 2, 40, esds(0x40, {0x11, 0x88})), 1, "soun", "qt  "), SMP4FD_KIND_AUDIO, aac,
         {0x11, 0x88}, 0, 48000, 1},
        {"QuickTime sound description version 0",
         track_file(sound("mp4a", 0, 0, esds(0x40, {0x12, 0x10})), 1, "soun", "qt  "), SMP4FD_KIND_AUDIO, aac,
         {0x12, 0x10}, 0, 44100, 2},
        {"two entries avc1 then mp4v",
         track_file(cat({visual("avc1", 32, avcc), visual("mp4v", 48, esds(0x6A, {0, 0, 1, 0xb3, 9}))}), 2, "vide"),
         SMP4FD_KIND_VIDEO, fourcc("mp4v"), {0, 0, 1, 0xb3, 9}, 32},
        // malformed entries: the walk stays in step
        {"frma shorter than a FourCC", track_file(visual("encv", 32, cat({avcc, box("sinf", box("frma", {}))})), 1, "vide"),
         SMP4FD_KIND_VIDEO, fourcc("encv"), avc_sets, 32},
        {"frma longer than a FourCC",
         track_file(visual("encv", 32, cat({avcc, box("sinf", box("frma", cat({str("avc1"), u32(12), str("mp4v"), u32(0)})))})), 1,
                    "vide"),
         SMP4FD_KIND_VIDEO, fourcc("avc1"), avc_sets, 32},
        {"QuickTime version 1 entry without its fields", track_file(sound("mp4a", 1, 0, {}), 1, "soun", "qt  "),
         SMP4FD_KIND_AUDIO, fourcc("mp4a"), {}, 0, 44100, 2},
        {"svmi change count beyond the box",
         track_file(visual("avc1", 32, cat({avcc, full("svmi", 0, cat({{0, 1}, u32(0xFFFFFFFF), u32(1), {0}}))})), 1,
                    "vide", "ss01"),
         SMP4FD_KIND_VIDEO, fourcc("avc1"), cat({avc_sets, {0, 0, 0, 1, 6, 0x2d, 7, 0x81, 0x81, 0, 0, 0, 2, 0x80}}), 32},
        {"two entries mp4v then avc1",
         track_file(cat({visual("mp4v", 48, esds(0x6A, {0, 0, 1, 0xb3, 9})), visual("avc1", 32, avcc)}), 2, "vide"),
         SMP4FD_KIND_VIDEO, fourcc("avc1"), avc_sets, 48},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        Opened o(c.file);
        ASSERT_NE(o.h, nullptr) << o.err;
        ASSERT_EQ(o.info.track_count, 1);
        EXPECT_EQ(o.info.kind[0], c.kind);
        EXPECT_EQ(o.info.fourcc[0], c.fourcc);
        EXPECT_EQ(o.format(0), c.config);
        if (c.kind == SMP4FD_KIND_VIDEO) {
            smp4fd_info_vid v;
            ASSERT_EQ(smp4fd_get_info_vid(o.h, 0, &v), 0);
            EXPECT_EQ(v.fourcc, c.fourcc);
            EXPECT_EQ(v.width, c.width);
            EXPECT_EQ(v.height, 16);
            EXPECT_EQ(v.depth, 24);
        } else {
            smp4fd_info_aud a;
            ASSERT_EQ(smp4fd_get_info_aud(o.h, 0, &a), 0);
            EXPECT_EQ(a.fourcc, c.fourcc);
            EXPECT_EQ(a.sample_rate, c.rate);
            EXPECT_EQ(a.channels, c.channels);
        }
        // the walk went on past the entry: the sample reads
        int32_t err;
        smp4fds *s = smp4fds_open(o.h, 0, &err);
        ASSERT_NE(s, nullptr) << err;
        int rc;
        auto fr = mp4t::read_all(s, &rc);
        EXPECT_EQ(rc, 0);
        // The boxes from 'stts' to 'stco' follow 'stsd' inside 'stbl', so the sample is found only
        // if the size of 'stsd' was honoured, whatever its entries held.
        EXPECT_EQ(fr.size(), 1u);
        smp4fds_close(s);
    }
}

} // namespace
