// ASF parser, packet level: the DRM sample-ID report, frames split over
// packets, compressed payloads, size queries, crawls over the new packet
// layouts of asf_rewrite.py, and the packet edge cases as a table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <mediathumb/swmf.h>
#include <mfal/mfal_testing.h>
#include <platform/log_capture.h>

namespace {

std::string fx(const char *name)
{
    const char *d = std::getenv("FIXTURE_DIR");
    return std::string(d ? d : "build/dev/fixtures") + "/asf/" + name;
}

std::vector<uint8_t> slurp(const std::string &p)
{
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

struct PathSource {
    explicit PathSource(std::string p) : path(std::move(p))
    {
        t.open = sthmb_file_open;
        t.close = sthmb_file_close;
        t.read = sthmb_file_read;
        t.write = sthmb_file_write;
        t.tell = sthmb_file_tell;
        t.seek = sthmb_file_seek;
        t.skip = sthmb_file_skip;
        t.size = sthmb_file_size;
        t.user = const_cast<char *>(path.c_str());
    }
    std::string path;
    scmn_mfal t{};
};

struct Opened {
    explicit Opened(const scmn_mfal *t) { h = swmfd_create(t, nullptr, &info, &err); }
    ~Opened() { swmfd_delete(h); }
    swmfd *h = nullptr;
    swmfd_info info{};
    int32_t err = 0;
};

int stream_of(const swmfd_info &info, int32_t kind)
{
    for (int i = 0; i < info.stream_count; i++)
        if (info.kinds[i] == kind) return i;
    return -1;
}

struct Frame {
    int64_t time;
    std::vector<uint8_t> data;
    swmfds_sample_info rep;
};

// Reads a stream to its end, each frame into a buffer of exactly the size
// its query gave; the query must hold and repeat.
std::vector<Frame> read_all(swmfd *h, int idx, int32_t *rc)
{
    std::vector<Frame> out;
    int32_t err = 0;
    swmfds *s = swmfds_open(h, idx, &err);
    EXPECT_NE(s, nullptr) << err;
    if (!s) return out;
    for (;;) {
        int32_t a = -1, b = -2;
        *rc = swmfds_get_frm(s, nullptr, 0, &a, nullptr, nullptr, nullptr);
        if (*rc != 0) break;
        EXPECT_EQ(swmfds_get_frm(s, nullptr, 0, &b, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(a, b) << "frame " << out.size();
        Frame f;
        f.data.resize(size_t(a));
        int32_t len = -1;
        int64_t end = 0;
        *rc = swmfds_get_frm(s, f.data.data(), a, &len, &f.time, &end, &f.rep);
        if (*rc != 0) break;
        EXPECT_EQ(len, a) << "frame " << out.size();
        out.push_back(std::move(f));
    }
    swmfds_close(s);
    return out;
}

int32_t piece_sum(const swmfds_sample_info &r)
{
    int32_t n = 0;
    for (int i = 0; i < r.piece_count && i < 256; i++) n += r.piece_sizes[i];
    return n;
}

// sid.asf: the video stream's replicated data holds a 2-byte extension, the
// sample ID ("SID", the object's ordinal, "!") and a 1-byte extension; the
// file carries a Protection System Identifier.
std::string sid_of(uint32_t n)
{
    std::string s = "SID";
    for (int i = 0; i < 4; i++) s += char((n >> (8 * i)) & 0xFF);
    return s + "!";
}

TEST(AsfDrm, SampleIdsReportedWithTheirPieces)
{
    PathSource src(fx("sid.asf"));
    Opened o(&src.t);
    ASSERT_NE(o.h, nullptr) << o.err;
    ASSERT_NE(o.info.drm, nullptr);
    EXPECT_TRUE(o.info.drm->flags & SWMF_DRM_PSI);
    const int v = stream_of(o.info, SWMF_KIND_VIDEO), a = stream_of(o.info, SWMF_KIND_AUDIO);
    ASSERT_GE(v, 0);
    ASSERT_GE(a, 0);
    EXPECT_EQ(o.h->streams[v].ext_after_sid, 1);
    int32_t rc = 0;
    std::vector<Frame> fr = read_all(o.h, v, &rc);
    EXPECT_EQ(rc, 1);
    ASSERT_EQ(fr.size(), 200u);
    int split = 0;
    for (size_t i = 0; i < fr.size(); i++) {
        const swmfds_sample_info &r = fr[i].rep;
        ASSERT_EQ(r.sid_len, 8) << i;
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(r.sid), 8), sid_of(uint32_t(i))) << i;
        EXPECT_GE(r.piece_count, 1);
        EXPECT_EQ(piece_sum(r), int32_t(fr[i].data.size())) << i;
        if (r.piece_count > 1) split++;
    }
    // the key frames (2.8 KB) do not fit one 1600-byte packet
    EXPECT_GE(split, 8);
    EXPECT_EQ(fr[0].rep.piece_count, 2);
    // the audio stream's replicated data is too short to hold an ID
    std::vector<Frame> au = read_all(o.h, a, &rc);
    ASSERT_FALSE(au.empty());
    for (const Frame &f : au) EXPECT_EQ(f.rep.sid_len, 0);
}

TEST(AsfDrm, NoSampleIdWithoutProtectionSystemIdentifier)
{
    std::vector<uint8_t> file = slurp(fx("sid.asf"));
    ASSERT_FALSE(file.empty());
    // break the object's GUID: it is stepped over like any unknown object
    auto at = std::search(file.begin(), file.end(), SWMF_GUID_PROTECTION_SYSTEM_IDENTIFIER,
                          SWMF_GUID_PROTECTION_SYSTEM_IDENTIFIER + 16);
    ASSERT_NE(at, file.end());
    *at ^= 0xFF;
    mfal::MemFile mem(file.data(), file.size());
    Opened o(mem.table());
    ASSERT_NE(o.h, nullptr);
    ASSERT_NE(o.info.drm, nullptr);
    EXPECT_FALSE(o.info.drm->flags & SWMF_DRM_PSI);
    int32_t rc = 0;
    std::vector<Frame> fr = read_all(o.h, stream_of(o.info, SWMF_KIND_VIDEO), &rc);
    ASSERT_EQ(fr.size(), 200u);
    for (const Frame &f : fr) {
        EXPECT_EQ(f.rep.sid_len, 0);
        EXPECT_EQ(piece_sum(f.rep), int32_t(f.data.size()));
    }
}

// Everything a caller does with a DRM file, under a log capture and with
// stdout and stderr captured: none of the DRM data may appear.
TEST(AsfDrm, NothingOfTheDrmDataIsLoggedOrPrinted)
{
    const char *secrets[] = {"SECRET-7f3a9c1e-do-not-log", "KID-0001", "license.example"};
    platform::log_capture_begin();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    for (const char *name : {"drm.asf", "sid.asf"}) {
        PathSource src(fx(name));
        Opened o(&src.t);
        ASSERT_NE(o.h, nullptr);
        for (int i = 0; i < o.info.stream_count; i++) {
            int32_t rc = 0;
            read_all(o.h, i, &rc);
            int32_t err = 0;
            swmfds *s = swmfds_open(o.h, i, &err);
            ASSERT_NE(s, nullptr);
            for (uint32_t mode = 0; mode < 4; mode++) {
                int64_t t = 30000000, out = 0;
                swmfds_seek(s, &t, &out, mode);
            }
            swmfds_close(s);
        }
    }
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    const std::vector<std::string> log = platform::log_capture_end();
    for (const char *secret : secrets) {
        EXPECT_EQ(out.find(secret), std::string::npos) << secret;
        EXPECT_EQ(err.find(secret), std::string::npos) << secret;
        for (const std::string &l : log) EXPECT_EQ(l.find(secret), std::string::npos) << l;
    }
}

// packed.asf / packed_mp3.asf: the media objects of an ffmpeg file in
// 1 KiB packets, small objects in compressed payloads. ffprobe's packets
// are compared by the peer test; here the pieces and sizes.
TEST(AsfPackets, SplitAndCompressedLayouts)
{
    for (const char *name : {"packed.asf", "packed_mp3.asf"}) {
        PathSource src(fx(name));
        Opened o(&src.t);
        ASSERT_NE(o.h, nullptr) << name;
        EXPECT_EQ(o.h->max_packet, 1024u);
        int split = 0, single = 0;
        for (int i = 0; i < o.info.stream_count; i++) {
            int32_t rc = 0;
            std::vector<Frame> fr = read_all(o.h, i, &rc);
            EXPECT_EQ(rc, 1) << name << " stream " << i;
            EXPECT_GT(fr.size(), 100u);
            for (const Frame &f : fr) {
                EXPECT_EQ(piece_sum(f.rep), int32_t(f.data.size()));
                EXPECT_EQ(f.rep.sid_len, 0);
                split += f.rep.piece_count > 1;
                single += f.rep.piece_count == 1;
            }
        }
        EXPECT_GE(split, 4) << name;
        EXPECT_GT(single, split) << name;
    }
    // the Extended Stream Properties and the Language List
    PathSource src(fx("packed.asf"));
    Opened o(&src.t);
    ASSERT_NE(o.h, nullptr);
    swmfd_info_aud a{};
    swmfd_info_vid v{};
    ASSERT_EQ(swmfd_get_info_aud(o.h, stream_of(o.info, SWMF_KIND_AUDIO), &a), 0);
    ASSERT_EQ(swmfd_get_info_vid(o.h, stream_of(o.info, SWMF_KIND_VIDEO), &v), 0);
    EXPECT_STREQ(a.language, "ger");
    ASSERT_EQ(a.name.length, 12);
    EXPECT_EQ(std::memcmp(a.name.data, "A\0u\0d\0i\0o\0\0\0", 12), 0);
    EXPECT_EQ(a.name.encoding, 701);
    EXPECT_EQ(v.frame_rate, 25);
}

// The video key frames of the source stand at 0.046 s + whole seconds;
// packed.asf has no index, so these are crawls, and its key frames start
// inside multiple-payload packets, where the reads resume.
TEST(AsfPackets, CrawlsOverThePackedLayout)
{
    PathSource src(fx("packed.asf"));
    Opened o(&src.t);
    ASSERT_NE(o.h, nullptr);
    EXPECT_EQ(o.h->index_usable, 0);
    const int v = stream_of(o.info, SWMF_KIND_VIDEO);
    const struct {
        uint32_t mode;
        int64_t t;
        int64_t want;
    } cases[] = {{0, 25000000, 20460000}, {3, 51000000, 50460000}, {1, 25000000, 30460000},
                 {1, -1, 460000},         {0, 70000000, 60460000}};
    std::vector<uint8_t> buf(1 << 16);
    for (const auto &c : cases) {
        int32_t err = 0;
        swmfds *s = swmfds_open(o.h, v, &err);
        ASSERT_NE(s, nullptr);
        int64_t out = -1;
        ASSERT_EQ(swmfds_seek(s, &c.t, &out, c.mode), 0) << c.mode << " " << c.t;
        EXPECT_EQ(out, c.want) << c.mode << " " << c.t;
        int32_t len = 0;
        int64_t st = -1, en = 0;
        swmfds_sample_info rep;
        ASSERT_EQ(swmfds_get_frm(s, buf.data(), int32_t(buf.size()), &len, &st, &en, &rep), 0);
        EXPECT_EQ(st, c.want);
        EXPECT_EQ(piece_sum(rep), len);
        swmfds_close(s);
    }
}

// Every mode over a sweep of times, against ffprobe's video key frames
// (0.046 s + k s, k = 0..7; mode 1 takes one at the time itself): the crawl over the original and the packed
// layouts and the Simple Index alike. Mode 1 through the index is left
// out: the index's entries carry send times, so it lands one key frame
// early (asf_file_test records it).
TEST(AsfPackets, EveryModeLandsOnTheRightKeyFrame)
{
    auto key = [](int k) { return 460000 + int64_t(k) * 10000000; };
    PathSource packed(fx("packed.asf")), indexed(fx("wmv2_wmav2.asf"));
    mfal::PosixFile plain(fx("side.asf")); // no side file through this table: crawls
    const struct {
        const char *what;
        const scmn_mfal *table;
        bool mode1;
    } files[] = {{"packed", &packed.t, true}, {"plain", plain.table(), true}, {"indexed", &indexed.t, false}};
    std::vector<uint8_t> buf(1 << 16);
    for (const auto &fcase : files) {
        Opened o(fcase.table);
        ASSERT_NE(o.h, nullptr) << fcase.what;
        const int v = stream_of(o.info, SWMF_KIND_VIDEO);
        std::vector<int64_t> times = {5460000, 25460000, 45460000, 20460000}; // ties go below; on a key frame
        for (int64_t t = 1000000; t < 80000000; t += 3300000) times.push_back(t);
        for (int64_t t : times) {
            int below = 0;
            while (below < 7 && key(below + 1) <= t) below++;
            const bool has_above = key(below) < t && below < 7;
            // mode 1: the first key frame after the time
            const int64_t want[4] = {
                key(below), key(below) > t ? key(below) : below < 7 ? key(below + 1) : -1, 0,
                key(below) == t || !has_above || t - key(below) <= key(below + 1) - t ? key(below) : key(below + 1)};
            for (uint32_t mode : {0u, 1u, 3u}) {
                if (mode == 1 && !fcase.mode1) continue;
                int32_t err = 0;
                swmfds *s = swmfds_open(o.h, v, &err);
                ASSERT_NE(s, nullptr);
                int64_t out = -1;
                const int32_t rc = swmfds_seek(s, &t, &out, mode);
                if (want[mode] < 0) {
                    EXPECT_EQ(rc, 1) << fcase.what << " mode " << mode << " t " << t;
                } else {
                    EXPECT_EQ(rc, 0) << fcase.what << " mode " << mode << " t " << t;
                    EXPECT_EQ(out, want[mode]) << fcase.what << " mode " << mode << " t " << t;
                    int32_t len = 0;
                    int64_t st = -1, en = 0;
                    ASSERT_EQ(swmfds_get_frm(s, buf.data(), int32_t(buf.size()), &len, &st, &en, nullptr), 0);
                    EXPECT_EQ(st, out) << fcase.what << " mode " << mode << " t " << t;
                }
                swmfds_close(s);
            }
        }
    }
}

// A file of one audio stream (number 1) with the given packets.
struct Bytes {
    std::vector<uint8_t> b;
    Bytes &u8(unsigned v)
    {
        b.push_back(uint8_t(v));
        return *this;
    }
    Bytes &u16(unsigned v) { return u8(v & 0xFF).u8(v >> 8); }
    Bytes &u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    Bytes &u64(uint64_t v) { return u32(uint32_t(v)).u32(uint32_t(v >> 32)); }
    Bytes &raw(const uint8_t *p, size_t n)
    {
        b.insert(b.end(), p, p + n);
        return *this;
    }
    Bytes &raw(const std::vector<uint8_t> &v) { return raw(v.data(), v.size()); }
    Bytes &zeros(size_t n) { return raw(std::vector<uint8_t>(n, 0)); }
    Bytes &obj(const uint8_t *g, const Bytes &body) { return raw(g, 16).u64(24 + body.b.size()).raw(body.b); }
};

constexpr uint32_t kP = 64;      // packet size
constexpr uint32_t kPreroll = 2000; // ms

// A file of one stream (number 1) with the given header objects after its
// Stream Properties and the given packets; the Play Duration in ms.
std::vector<uint8_t> media_file(const std::vector<std::vector<uint8_t>> &packets, bool video = false,
                                const Bytes &extra = Bytes(), uint64_t play_ms = 10000)
{
    Bytes fp;
    fp.zeros(16).u64(0).u64(0).u64(packets.size()).u64(play_ms * 10000).u64(play_ms * 10000).u64(kPreroll);
    fp.u32(2).u32(kP).u32(kP).u32(0);
    Bytes ts;
    if (video) {
        ts.u32(96).u32(64).u8(2).u16(40).u32(40).u32(96).u32(64).u16(1).u16(24).u32(0x32564D57).zeros(20);
    } else {
        ts.u16(0x161).u16(1).u32(22050).u32(4000).u16(185).u16(16).u16(0);
    }
    Bytes sp;
    sp.raw(video ? SWMF_GUID_MEDIA_VIDEO : SWMF_GUID_MEDIA_AUDIO, 16).zeros(16).u64(0);
    sp.u32(uint32_t(ts.b.size())).u32(0).u16(1).u32(0).raw(ts.b);
    Bytes objs;
    objs.obj(SWMF_GUID_FILE_PROP, fp).obj(SWMF_GUID_STRM_PROP, sp).raw(extra.b);
    Bytes f;
    f.raw(SWMF_GUID_HDR, 16).u64(30 + objs.b.size()).u32(2).u16(0x0201).raw(objs.b);
    f.raw(SWMF_GUID_DATA, 16).u64(50 + kP * packets.size()).zeros(16).u64(packets.size()).u16(0x0101);
    for (const auto &p : packets) {
        EXPECT_EQ(p.size(), kP);
        f.raw(p);
    }
    return f.b;
}

std::vector<uint8_t> audio_file(const std::vector<std::vector<uint8_t>> &packets) { return media_file(packets); }

// Packet: error correction 82 00 00, length type flags lt, property flags
// 0x5D (1-byte replicated length and object number, u32 offset), u8
// padding, send time 2000 ms; then the payload bytes and the padding.
std::vector<uint8_t> packet(uint8_t ec, uint8_t lt, const std::vector<uint8_t> &payloads, int pad_delta = 0)
{
    Bytes p;
    p.u8(ec).u8(0).u8(0).u8(lt).u8(0x5D);
    const size_t head = 5 + 1 + 6;
    const int pad = int(kP) - int(head + payloads.size());
    p.u8(unsigned(pad + pad_delta)).u32(2000).u16(0).raw(payloads);
    p.zeros(size_t(pad > 0 ? pad : 0));
    p.b.resize(kP);
    return p.b;
}

// payload header: stream byte, object number, offset, replicated data
std::vector<uint8_t> payload(unsigned sn, uint32_t off, const std::vector<uint8_t> &rep, int len16,
                             const std::vector<uint8_t> &data)
{
    Bytes p;
    p.u8(sn).u8(0).u32(off).u8(unsigned(rep.size())).raw(rep);
    if (len16 >= 0) p.u16(unsigned(len16));
    return p.raw(data).b;
}

std::vector<uint8_t> rep8(uint32_t size, uint32_t ms) { return Bytes().u32(size).u32(ms).b; }

std::vector<uint8_t> bytes(size_t n, uint8_t first)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++) v[i] = uint8_t(first + i);
    return v;
}

std::vector<uint8_t> cat(std::vector<uint8_t> a, const std::vector<uint8_t> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Expect {
    int32_t rc;
    int32_t len;
    int64_t time;
};

struct PacketCase {
    const char *what;
    std::vector<std::vector<uint8_t>> packets;
    std::vector<Expect> frames; // the reads in turn; the last one's rc ends
};

TEST(AsfPackets, EdgeCases)
{
    const uint8_t multi = 0x09; // multiple payloads, u8 padding, no packet length
    const uint8_t single = 0x08;
    const auto d10 = bytes(10, 1);
    // three sub-payloads {size, data}, delta 40 ms, presentation time 2500 ms
    const std::vector<uint8_t> subs = cat(cat(cat({3}, bytes(3, 1)), cat({2}, bytes(2, 7))), cat({4}, bytes(4, 9)));
    // packet length 40 in a 64-byte packet: a single payload of 11 bytes,
    // then bytes the packet does not use
    Bytes sl;
    sl.u8(0x82).u8(0).u8(0).u8(0x48).u8(0x5D).u16(40).u8(0).u32(2000).u16(0);
    sl.raw(payload(0x81, 0, rep8(11, 2500), -1, bytes(11, 1)));
    while (sl.b.size() < kP) sl.u8(0xEE);
    const std::vector<uint8_t> short_len = sl.b;
    const std::vector<PacketCase> cases = {
        {"one frame in a single payload", {packet(0x82, single, payload(0x81, 0, rep8(10, 2500), -1, d10))},
         {{0, 10, 5000000}, {1, 0, 0}}},
        {"a presentation time below the Preroll gives 0",
         {packet(0x82, single, payload(0x81, 0, rep8(10, 1500), -1, d10))}, {{0, 10, 0}, {1, 0, 0}}},
        {"error correction length 3", {packet(0x83, single, payload(0x81, 0, rep8(10, 2500), -1, d10))},
         {{-4, 0, 0}}},
        {"error correction with opaque data", {packet(0x92, single, payload(0x81, 0, rep8(10, 2500), -1, d10))},
         {{-4, 0, 0}}},
        {"replicated data of 4 bytes", {packet(0x82, multi, cat({0x81}, payload(0x81, 0, {10, 0, 0, 0}, 10, d10)))},
         {{-4, 0, 0}}},
        {"replicated data longer than the packet",
         {packet(0x82, multi, cat({0x81}, Bytes().u8(0x81).u8(0).u32(0).u8(200).zeros(20).b))}, {{-4, 0, 0}}},
        {"a payload running past the packet",
         {packet(0x82, multi, cat({0x81}, payload(0x81, 0, rep8(10, 2500), 60, d10)))}, {{-4, 0, 0}}},
        {"padding beyond the packet", {packet(0x82, single, payload(0x81, 0, rep8(10, 2500), -1, d10), 100)},
         {{-4, 0, 0}}},
        {"a frame split over two packets",
         {packet(0x82, multi, cat({0x81}, payload(0x81, 0, rep8(16, 2500), 10, d10))),
          packet(0x82, multi, cat({0x81}, payload(0x01, 10, rep8(16, 2500), 6, bytes(6, 11))))},
         {{0, 16, 5000000}, {1, 0, 0}}},
        {"another stream's payloads are passed over",
         {packet(0x82, multi,
                 cat(cat({0x82}, payload(0x82, 0, rep8(5, 2400), 5, bytes(5, 0))),
                     payload(0x81, 0, rep8(10, 2500), 10, d10)))},
         {{0, 10, 5000000}, {1, 0, 0}}},
        {"a compressed payload of three sub-payloads, delta 40 ms",
         {packet(0x82, multi, cat({0x81}, payload(0x81, 2500, {40}, int(subs.size()), subs)))},
         {{0, 3, 5000000}, {0, 2, 5400000}, {0, 4, 5800000}, {1, 0, 0}}},
        {"a compressed sub-payload running past its payload",
         {packet(0x82, multi, cat({0x81}, payload(0x81, 2500, {40}, 5, cat({9}, bytes(9, 1)))))}, {{-4, 0, 0}}},
        {"a packet length field below the packet size: packets are still read whole",
         {short_len, packet(0x82, single, payload(0x81, 0, rep8(10, 2600), -1, d10))},
         {{0, 11, 5000000}, {0, 10, 6000000}, {1, 0, 0}}},
        {"the last piece of a frame never comes",
         {packet(0x82, multi, cat({0x81}, payload(0x81, 0, rep8(16, 2500), 10, d10)))}, {{1, 0, 0}}},
    };
    for (const PacketCase &c : cases) {
        std::vector<uint8_t> file = audio_file(c.packets);
        mfal::MemFile mem(file.data(), file.size());
        Opened o(mem.table());
        ASSERT_NE(o.h, nullptr) << c.what;
        int32_t err = 0;
        swmfds *s = swmfds_open(o.h, 0, &err);
        ASSERT_NE(s, nullptr) << c.what;
        uint8_t buf[64];
        for (size_t i = 0; i < c.frames.size(); i++) {
            const Expect &e = c.frames[i];
            int32_t len = 0;
            int64_t t = -1, en = -1;
            const int32_t rc = swmfds_get_frm(s, buf, int32_t(sizeof buf), &len, &t, &en, nullptr);
            EXPECT_EQ(rc, e.rc) << c.what << ", read " << i;
            if (rc != 0 || e.rc != 0) break;
            EXPECT_EQ(len, e.len) << c.what << ", read " << i;
            EXPECT_EQ(t, e.time) << c.what << ", read " << i;
            EXPECT_EQ(en, t + o.h->streams[0].frame_duration) << c.what;
        }
        swmfds_close(s);
    }
}

// A stream closed in the middle of a packet reads from the first data
// packet when opened again.
TEST(AsfPackets, ReopenedStreamStartsAgain)
{
    PathSource src(fx("packed.asf"));
    Opened o(&src.t);
    ASSERT_NE(o.h, nullptr);
    const int v = stream_of(o.info, SWMF_KIND_VIDEO);
    std::vector<uint8_t> a(1 << 16), b(1 << 16);
    int32_t err = 0, la = 0, lb = 0;
    int64_t ta = -1, tb = -1, en = 0;
    swmfds *s = swmfds_open(o.h, v, &err);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(swmfds_get_frm(s, a.data(), int32_t(a.size()), &la, &ta, &en, nullptr), 0);
    for (int i = 0; i < 3; i++) ASSERT_EQ(swmfds_get_frm(s, b.data(), int32_t(b.size()), &lb, &tb, &en, nullptr), 0);
    EXPECT_NE(s->offset, 0); // in the middle of a packet
    swmfds_close(s);
    s = swmfds_open(o.h, v, &err);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(swmfds_get_frm(s, b.data(), int32_t(b.size()), &lb, &tb, &en, nullptr), 0);
    EXPECT_EQ(tb, ta);
    ASSERT_EQ(lb, la);
    EXPECT_EQ(std::memcmp(a.data(), b.data(), size_t(la)), 0);
    swmfds_close(s);
}

// Extended Content Description descriptors: name (UTF-16), type, value.
Bytes descriptor(const char *name, unsigned type, const std::vector<uint8_t> &value)
{
    Bytes d;
    const size_t n = std::strlen(name);
    d.u16(unsigned(2 * n + 2));
    for (size_t i = 0; i < n; i++) d.u16(uint8_t(name[i]));
    d.u16(0).u16(type).u16(unsigned(value.size())).raw(value);
    return d;
}

Bytes ext_content(const std::vector<Bytes> &ds)
{
    Bytes body;
    body.u16(unsigned(ds.size()));
    for (const Bytes &d : ds) body.raw(d.b);
    return Bytes().obj(SWMF_GUID_EXTENDED_CONTENT_DSC, body);
}

// WM/Picture value: type, data length, MIME "x" and an empty description,
// the data; dlen_delta makes the data length lie (by 7 or more it runs
// past the value).
std::vector<uint8_t> picture(const std::vector<uint8_t> &data, int dlen_delta = 0)
{
    Bytes v;
    v.u8(3).u32(uint32_t(int(data.size()) + dlen_delta)).u16('x').u16(0).u16(0).raw(data);
    return v.b;
}

TEST(AsfTags, CoversAndNumbers)
{
    const std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 1, 2}, bmp = {'B', 'M', 0, 0},
                               gif = {'G', 'I', 'F', '8', '9', 'a'}, png = {0x89, 'P', 'N', 'G', 13, 10},
                               other = {1, 2, 3};
    const std::vector<uint8_t> track12 = Bytes().u16('1').u16('2').u16('/').u16('3').u16(0).b;
    struct Case {
        const char *what;
        std::vector<Bytes> ds;
        int covers;
        std::vector<int32_t> types;
        int32_t track;
    };
    std::vector<Bytes> many;
    for (int i = 0; i < 17; i++) many.push_back(descriptor("WM/Picture", 1, picture(i == 16 ? bmp : jpeg)));
    const std::vector<Case> cases = {
        {"the five picture types",
         {descriptor("WM/Picture", 1, picture(jpeg)), descriptor("WM/Picture", 1, picture(bmp)),
          descriptor("WM/Picture", 1, picture(gif)), descriptor("WM/Picture", 1, picture(png)),
          descriptor("WM/Picture", 1, picture(other))},
         5, {501, 500, 502, 503, 699}, 0},
        {"a cover longer than its value is refused",
         {descriptor("WM/Picture", 1, picture(jpeg, 7)), descriptor("WM/Picture", 1, picture(png))}, 1, {503}, 0},
        {"a cover length near 2^32", {descriptor("WM/Picture", 1, picture(jpeg, -7))}, 0, {}, 0},
        {"a 17th cover is stepped over", many, 16, {501}, 0},
        {"track as text 12/3", {descriptor("WM/TrackNumber", 0, track12)}, 0, {}, 12},
        {"track as a DWORD", {descriptor("WM/TrackNumber", 3, Bytes().u32(12).b)}, 0, {}, 12},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> file = media_file({}, false, ext_content(c.ds));
        mfal::MemFile mem(file.data(), file.size());
        Opened o(mem.table());
        ASSERT_NE(o.h, nullptr) << c.what;
        if (c.covers == 0 && c.track == 0) { // nothing stored: no tag record
            EXPECT_EQ(o.info.tags, nullptr) << c.what;
            continue;
        }
        ASSERT_NE(o.info.tags, nullptr) << c.what;
        const sthmb_tagset &t = *o.info.tags;
        EXPECT_EQ(t.cover_count, c.covers) << c.what;
        for (size_t i = 0; i < c.types.size() && int(i) < t.cover_count; i++) {
            EXPECT_EQ(t.covers[i].mt, c.types[i]) << c.what << " cover " << i;
        }
        for (int i = 0; i < t.cover_count; i++) {
            EXPECT_GE(t.covers[i].data_size, 3) << c.what;
            EXPECT_LE(t.covers[i].data_size, 6) << c.what;
        }
        EXPECT_EQ(t.track_number, c.track) << c.what;
    }
}

// A Play Duration at or below the Preroll (D <= 0): no duration, and the
// seeks that would divide by D go to the first packet instead.
TEST(AsfSeek, PlayDurationNotAboveThePreroll)
{
    const auto one = packet(0x82, 0x08, payload(0x81, 0, rep8(10, 2500), -1, bytes(10, 1)));
    for (bool video : {false, true}) {
        for (uint64_t play : {uint64_t(kPreroll), uint64_t(kPreroll) - 500, uint64_t(0)}) {
            std::vector<uint8_t> file = media_file({one, one}, video, Bytes(), play);
            mfal::MemFile mem(file.data(), file.size());
            Opened o(mem.table());
            ASSERT_NE(o.h, nullptr);
            EXPECT_EQ(o.info.duration, 0);
            for (uint32_t mode : {0u, 1u, 3u}) {
                int32_t err = 0;
                swmfds *s = swmfds_open(o.h, 0, &err);
                ASSERT_NE(s, nullptr);
                const int64_t t = 50000000;
                int64_t out = -1;
                const int32_t rc = swmfds_seek(s, &t, &out, mode);
                EXPECT_TRUE(rc == 0 || rc == 1) << "video " << video << " play " << play << " mode " << mode;
                if (mode != 1) {
                    EXPECT_EQ(rc, 0);
                    EXPECT_EQ(out, 0);
                }
                uint8_t buf[64];
                int32_t len = 0;
                int64_t st = -1, en = 0;
                if (rc == 0) {
                    EXPECT_EQ(swmfds_get_frm(s, buf, 64, &len, &st, &en, nullptr), 0);
                }
                swmfds_close(s);
            }
        }
    }
}

// A header whose object sizes run past the file ends the header loop
// early: no File Properties, no packet size, no data packets. Seeks and
// reads meet the data end (found by the fuzzer: a division by the packet
// size of 0).
TEST(AsfSeek, NoPacketSizeNoPackets)
{
    Bytes ts;
    ts.u16(0x161).u16(1).u32(22050).u32(4000).u16(185).u16(16).u16(0);
    Bytes sp;
    sp.raw(SWMF_GUID_MEDIA_AUDIO, 16).zeros(16).u64(0).u32(uint32_t(ts.b.size())).u32(0).u16(1).u32(0).raw(ts.b);
    Bytes objs;
    objs.obj(SWMF_GUID_STRM_PROP, sp);
    objs.zeros(16).u64(uint64_t(1) << 40); // an object larger than the file
    for (bool video_too : {false, true}) {
        Bytes all = objs;
        if (video_too) { // a second stream, so that the crawl is taken
            Bytes vs = sp;
            std::memcpy(vs.b.data(), SWMF_GUID_MEDIA_VIDEO, 16);
            Bytes o2;
            o2.obj(SWMF_GUID_STRM_PROP, vs).raw(objs.b);
            all = o2;
        }
        Bytes f;
        f.raw(SWMF_GUID_HDR, 16).u64(30 + all.b.size()).u32(2).u16(0x0201).raw(all.b);
        f.raw(SWMF_GUID_DATA, 16).u64(50).zeros(16).u64(0).u16(0x0101);
        mfal::MemFile mem(f.b.data(), f.b.size());
        Opened o(mem.table());
        ASSERT_NE(o.h, nullptr);
        for (int i = 0; i < o.info.stream_count; i++) {
            for (uint32_t mode : {0u, 1u, 3u}) {
                int32_t err = 0;
                swmfds *s = swmfds_open(o.h, i, &err);
                if (!s) continue;
                const int64_t t = 50000000;
                int64_t out = 0;
                const int32_t rc = swmfds_seek(s, &t, &out, mode);
                EXPECT_LE(rc, 1);
                uint8_t buf[16];
                int32_t len = 0;
                int64_t st = 0, en = 0;
                EXPECT_EQ(swmfds_get_frm(s, buf, 16, &len, &st, &en, nullptr), 1);
                swmfds_close(s);
            }
        }
    }
}

// A Simple Index whose first entry names packet 3: after the first open of
// the video stream, every entry from entry 1 on is later by the time of the
// video frame read at that packet; the open still reads from the start, and
// a second open changes nothing.
TEST(AsfSeek, IndexStartingAtALaterPacketIsCorrectedOnce)
{
    std::vector<uint8_t> file = slurp(fx("wmv2_wmav2.asf"));
    auto at = std::search(file.begin(), file.end(), SWMF_GUID_SIMPLE_INDEX, SWMF_GUID_SIMPLE_INDEX + 16);
    ASSERT_NE(at, file.end());
    const size_t first_entry = size_t(at - file.begin()) + 56;
    ASSERT_EQ(file[first_entry], 0);
    file[first_entry] = 3;
    mfal::MemFile mem(file.data(), file.size());
    Opened o(mem.table());
    ASSERT_NE(o.h, nullptr);
    const int v = stream_of(o.info, SWMF_KIND_VIDEO);
    const swmfds &rec = o.h->streams[v];
    ASSERT_GT(rec.idx_count, 4);
    EXPECT_EQ(rec.idx[1].packet, 3u);
    EXPECT_EQ(rec.idx[1].pos, o.h->first_packet + 3 * int64_t(o.h->max_packet));
    std::vector<int64_t> before;
    for (int i = 0; i < rec.idx_count; i++) before.push_back(rec.idx[i].time);
    // the frame the correction reads: the first video frame starting in packet 3
    int32_t rc = 0;
    std::vector<Frame> all = read_all(o.h, v, &rc);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all[0].time, 460000); // the open's read left the stream at its start
    const int64_t T = rec.idx[1].time - before[1];
    EXPECT_GT(T, 0);
    bool is_frame = false;
    for (const Frame &f : all) is_frame |= f.time == T;
    EXPECT_TRUE(is_frame) << T;
    EXPECT_EQ(rec.idx[0].time, before[0]);
    for (int i = 1; i < rec.idx_count; i++) EXPECT_EQ(rec.idx[i].time, before[i] + T) << i;
    std::vector<int64_t> after;
    for (int i = 0; i < rec.idx_count; i++) after.push_back(rec.idx[i].time);
    read_all(o.h, v, &rc);
    for (int i = 0; i < rec.idx_count; i++) EXPECT_EQ(rec.idx[i].time, after[i]) << i;
}

// Index entries naming packets 0, 0, 5, 5, 9, 9 give three table items.
TEST(AsfSeek, KeyFrameTableRuns)
{
    Bytes idx;
    idx.zeros(16).u64(10000000).u32(1).u32(6);
    for (uint32_t p : {0u, 0u, 5u, 5u, 9u, 9u}) idx.u32(p).u16(1);
    const auto one = packet(0x82, 0x08, payload(0x81, 0, rep8(10, 2500), -1, bytes(10, 1)));
    std::vector<uint8_t> file = media_file(std::vector<std::vector<uint8_t>>(10, one), true);
    Bytes tail;
    tail.obj(SWMF_GUID_SIMPLE_INDEX, idx);
    file.insert(file.end(), tail.b.begin(), tail.b.end());
    mfal::MemFile mem(file.data(), file.size());
    Opened o(mem.table());
    ASSERT_NE(o.h, nullptr);
    EXPECT_EQ(o.h->index_usable, 1);
    swmfds_idx_item items[4];
    int32_t need = 0, count = 0;
    ASSERT_EQ(swmfd_get_idx_table(o.h, 0, items, sizeof items, &need, &count), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(need, 48);
    // entry i stands at i x 1 s less the 2 s Preroll
    EXPECT_EQ(items[0].time, 0);
    EXPECT_EQ(items[1].time, 0);
    EXPECT_EQ(items[2].time, 20000000);
    EXPECT_EQ(swmfd_get_idx_table(o.h, 0, items, 32, &need, &count), -6);
}

} // namespace
