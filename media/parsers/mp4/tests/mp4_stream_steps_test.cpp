// MP4 stream steps: start-code conversion over NAL layouts, sample
// positioning and times against ffprobe's packet positions, sync-table and
// content key-frame seeks on hand-built and ffmpeg-made files.
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include <mfal/mfal_testing.h>
#include <vornff/smp4fds.h>

#include "dump.h"
#include "mp4_build.h"
#include "mp4_util.h"

namespace {

using namespace mp4t;
using namespace mp4b;
Bytes be(uint32_t v, int n) {
    Bytes o;
    for (int i = n - 1; i >= 0; i--) o.push_back(uint8_t(v >> (8 * i)));
    return o;
}
const Bytes kStart = {0, 0, 0, 1};

// ---- smp4fd_h264_frm_read ----

struct Layout {
    const char *name;
    int L;
    Bytes sample;   // as stored
    int32_t result; // expected code
    Bytes out;      // expected start-code form (result 0)
};

std::vector<Layout> layouts() {
    Bytes a(10, 0x11), b(5, 0x22), c(7, 0x33);
    return {
        {"two units, 4-byte lengths", 4, cat({u32(10), a, u32(5), b}), 0, cat({kStart, a, kStart, b})},
        {"two units, 2-byte lengths", 2, cat({u16(10), a, u16(5), b}), 0, cat({kStart, a, kStart, b})},
        {"1-byte lengths, empty unit inside", 1, cat({{3}, {1, 2, 3}, {0}, {7}, c}), 0,
         cat({kStart, {1, 2, 3}, kStart, kStart, c})},
        {"3-byte lengths, empty first unit", 3, cat({be(0, 3), be(5, 3), b}), 0, cat({kStart, kStart, b})},
        {"unit longer than the sample is cut", 4, cat({u32(100), b}), 0, cat({kStart, b})},
        {"length field ends the sample", 4, cat({u32(5), b, u32(0)}), -3, {}},
        {"length field runs past the sample", 2, cat({u16(5), b, {0}}), -3, {}},
        {"lone short field", 4, {0, 0}, -3, {}},
        {"empty sample", 4, {}, 0, {}},
        {"length size 0", 0, cat({u32(5), b}), -3, {}},
        {"length size 5", 5, cat({{0}, u32(5), b}), -3, {}},
    };
}

// The sample lies at offset 7 of a file with guard bytes after it.
constexpr int64_t kAt = 7;
Bytes sample_file(const Bytes &sample) { return cat({Bytes(kAt, 0xEE), sample, Bytes(16, 0xEE)}); }

int64_t tell(const scmn_mfal *t, void *f) {
    int64_t p = -1;
    t->tell(f, &p);
    return p;
}

TEST(Mp4H264FrmRead, NalLayouts) {
    for (const Layout &c : layouts()) {
        SCOPED_TRACE(c.name);
        mfal::MemFile mem(sample_file(c.sample));
        scmn_mfal *t = mem.table();
        void *f = t->open(t, 0);
        ASSERT_NE(f, nullptr);
        const int32_t n = int32_t(c.sample.size());
        const int64_t pos = kAt;
        // measuring: the length only, the file back where it was
        ASSERT_EQ(t->seek(f, &pos), 0);
        int32_t len = -1;
        EXPECT_EQ(smp4fd_h264_frm_read(t, f, nullptr, n, 0, c.L, &len), c.result);
        EXPECT_EQ(len, c.result == 0 ? int32_t(c.out.size()) : 0);
        EXPECT_EQ(tell(t, f), c.result == 0 ? kAt : kAt + n);
        // reading without a limit and with the exact limit
        for (int32_t limit : {0, int32_t(c.out.size())}) {
            SCOPED_TRACE("limit " + std::to_string(limit));
            ASSERT_EQ(t->seek(f, &pos), 0);
            // without a limit the caller gives room for any output (4 per input byte)
            Bytes buf(limit ? c.out.size() + 8 : c.sample.size() * 4 + 8, 0xA5);
            len = -1;
            EXPECT_EQ(smp4fd_h264_frm_read(t, f, buf.data(), n, limit, c.L, &len), c.result);
            EXPECT_EQ(tell(t, f), kAt + n);
            if (c.result != 0) {
                EXPECT_EQ(len, 0);
                continue;
            }
            ASSERT_EQ(len, int32_t(c.out.size()));
            EXPECT_EQ(Bytes(buf.begin(), buf.begin() + len), c.out);
            EXPECT_EQ(Bytes(buf.begin() + len, buf.end()), Bytes(buf.size() - size_t(len), 0xA5));
        }
        t->close(f);
    }
}

// A limit below the output: -4, nothing written past the limit, the sample
// skipped.
TEST(Mp4H264FrmRead, BufferLimit) {
    Bytes a(10, 0x11), b(5, 0x22);
    const Bytes sample = cat({u16(10), a, u16(5), b}); // 23 bytes as start codes
    mfal::MemFile mem(sample_file(sample));
    scmn_mfal *t = mem.table();
    void *f = t->open(t, 0);
    for (int32_t limit : {22, 20, 14, 13, 3, 1, -1}) {
        SCOPED_TRACE(limit);
        const int64_t pos = kAt;
        ASSERT_EQ(t->seek(f, &pos), 0);
        Bytes buf(32, 0xA5);
        int32_t len = -1;
        EXPECT_EQ(smp4fd_h264_frm_read(t, f, buf.data(), int32_t(sample.size()), limit, 2, &len), -4);
        EXPECT_EQ(len, 0);
        EXPECT_EQ(tell(t, f), kAt + int64_t(sample.size()));
        for (size_t i = size_t(limit < 0 ? 0 : limit); i < buf.size(); i++) ASSERT_EQ(buf[i], 0xA5) << i;
    }
    // a negative limit does not matter when only measuring
    const int64_t pos = kAt;
    ASSERT_EQ(t->seek(f, &pos), 0);
    int32_t len = -1;
    EXPECT_EQ(smp4fd_h264_frm_read(t, f, nullptr, int32_t(sample.size()), -1, 2, &len), 0);
    EXPECT_EQ(len, 23);
    // a file that ends inside the sample
    ASSERT_EQ(t->seek(f, &pos), 0);
    Bytes buf(128);
    EXPECT_EQ(smp4fd_h264_frm_read(t, f, buf.data(), int32_t(sample.size()) + 40, 0, 2, &len), -6);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(smp4fd_h264_frm_read(nullptr, f, nullptr, 4, 0, 2, &len), -6);
    EXPECT_EQ(smp4fd_h264_frm_read(t, f, nullptr, -1, 0, 2, &len), -3);
    t->close(f);
}

// ---- positions and times against ffprobe ----

// Wraps a table and records where each read of a data handle (any open
// mode but 0, the mode of the table cursors) starts.
class ReadLog {
public:
    explicit ReadLog(const scmn_mfal *inner) : inner_(inner) {
        table_ = *inner;
        table_.open = s_open;
        table_.close = s_close;
        table_.read = s_read;
        table_.tell = s_tell;
        table_.seek = s_seek;
        table_.skip = s_skip;
        table_.size = s_size;
        table_.user = this;
    }
    scmn_mfal *table() { return &table_; }
    std::vector<int64_t> reads;

private:
    struct H {
        void *in;
        int32_t mode;
        ReadLog *log;
    };
    static void *s_open(const scmn_mfal *t, int32_t mode) {
        auto *self = static_cast<ReadLog *>(t->user);
        void *in = self->inner_->open(self->inner_, mode);
        return in ? new H{in, mode, self} : nullptr;
    }
    static int32_t s_close(void *f) {
        auto *h = static_cast<H *>(f);
        int32_t r = h->log->inner_->close(h->in);
        delete h;
        return r;
    }
    static int32_t s_read(void *f, void *b, int32_t n) {
        auto *h = static_cast<H *>(f);
        if (h->mode != 0) {
            int64_t p = -1;
            h->log->inner_->tell(h->in, &p);
            h->log->reads.push_back(p);
        }
        return h->log->inner_->read(h->in, b, n);
    }
    static int32_t s_tell(void *f, int64_t *p) {
        auto *h = static_cast<H *>(f);
        return h->log->inner_->tell(h->in, p);
    }
    static int32_t s_seek(void *f, const int64_t *p) {
        auto *h = static_cast<H *>(f);
        return h->log->inner_->seek(h->in, p);
    }
    static int32_t s_skip(void *f, const int64_t *n) {
        auto *h = static_cast<H *>(f);
        return h->log->inner_->skip(h->in, n);
    }
    static int32_t s_size(void *f, int64_t *n) {
        auto *h = static_cast<H *>(f);
        return h->log->inner_->size(h->in, n);
    }
    const scmn_mfal *inner_;
    scmn_mfal table_{};
};

// ffprobe's packet file positions of one stream.
std::vector<int64_t> ffprobe_positions(const std::string &file, int stream) {
    std::vector<int64_t> v;
    std::string cmd = "ffprobe -v error -select_streams " + std::to_string(stream) +
                      " -show_entries packet=size,pos -of csv=p=0 '" + fixture(file) + "'";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return v;
    char line[256];
    // "size,pos" per packet; side data comes on lines of its own
    while (std::fgets(line, sizeof line, p))
        if (const char *c = std::strchr(line, ',')) v.push_back(std::atoll(c + 1));
    pclose(p);
    return v;
}

int64_t rel_time(const std::vector<Pkt> &pk, size_t i, int64_t den) { return (pk[i].dts - pk[0].dts) * 10000000 / den; }

// Every sample made current by smp4fds_seek_core (last to first) is read
// from ffprobe's position with ffprobe's bytes and time, and the sample
// after it follows; smp4fds_stts_gettime gives each sample's time.
class Mp4StepsPeer : public ::testing::TestWithParam<const char *> {};

TEST_P(Mp4StepsPeer, SeekCoreAndTimesMatchFfprobe) {
    const std::string file = GetParam();
    mfal::PosixFile pf(fixture(file));
    ReadLog log(pf.table());
    smp4fd_info info;
    int32_t err = 1;
    smp4fd *h = smp4fd_create(log.table(), 0, &info, &err);
    ASSERT_NE(h, nullptr) << err;
    for (int t = 0; t < info.track_count; t++) {
        SCOPED_TRACE("track " + std::to_string(t));
        auto pk = ffprobe_packets(file, t);
        auto pos = ffprobe_positions(file, t);
        int64_t den = time_base_den(ffprobe_info(file, t));
        ASSERT_GT(den, 0);
        ASSERT_FALSE(pk.empty());
        ASSERT_EQ(pos.size(), pk.size());
        smp4fds *s = smp4fds_open_mp4(h, t, &err);
        ASSERT_NE(s, nullptr) << err;
        std::vector<uint8_t> buf(1 << 20);
        for (size_t i = pk.size(); i-- > 0;) {
            SCOPED_TRACE("sample " + std::to_string(i));
            int64_t tm = -1;
            ASSERT_EQ(smp4fds_stts_gettime(s, uint32_t(i), &tm), 0);
            EXPECT_EQ(tm, rel_time(pk, i, den));
            ASSERT_EQ(smp4fds_seek_core(s, uint32_t(i)), 0);
            log.reads.clear();
            int32_t len = -1;
            ASSERT_EQ(smp4fds_sample_data(s, buf.data(), int32_t(buf.size()), &len), 0);
            ASSERT_FALSE(log.reads.empty());
            EXPECT_EQ(log.reads.front(), pos[i]);
            EXPECT_EQ(vdump::md5_hex(buf.data(), size_t(len)), pk[i].md5);
            // the stream delivers that sample and then the next one
            for (size_t j = i; j < i + 2 && j < pk.size(); j++) {
                int64_t st = -1, en = -1;
                ASSERT_EQ(smp4fds_get_frm(s, buf.data(), int32_t(buf.size()), &len, &st, &en), 0);
                EXPECT_EQ(st, rel_time(pk, j, den));
                EXPECT_EQ(vdump::md5_hex(buf.data(), size_t(len)), pk[j].md5);
            }
        }
        // index entries carry the same times
        int32_t bytes = 0, entries = 0;
        if (smp4fds_get_idx_table(s, nullptr, 0, &bytes, &entries) == 0) {
            std::vector<smp4fd_idx_entry> idx(static_cast<size_t>(entries));
            ASSERT_EQ(smp4fds_get_idx_table(s, idx.data(), bytes, &bytes, &entries), 0);
            ASSERT_GT(entries, 1);
            for (auto &e : idx) {
                ASSERT_LT(e.sample, pk.size());
                EXPECT_EQ(pk[e.sample].key, 1);
                EXPECT_EQ(e.time, rel_time(pk, e.sample, den));
            }
        }
        int64_t tm = -1;
        EXPECT_EQ(smp4fds_stts_gettime(s, uint32_t(pk.size()), &tm), -1);
        // beyond the last sample: refused, the stream at its end
        EXPECT_EQ(smp4fds_seek_core(s, uint32_t(pk.size())), -1);
        int32_t len;
        EXPECT_EQ(smp4fds_get_frm(s, nullptr, 0, &len, nullptr, nullptr), 1);
        smp4fds_close(s);
    }
    smp4fd_delete(h);
}

INSTANTIATE_TEST_SUITE_P(Files, Mp4StepsPeer,
                         ::testing::Values("h264_aac.mp4", "h264_aac.mov", "hevc_ac3.mp4", "mpeg4_eac3.mp4",
                                           "h263_aac.3gp"),
                         [](const auto &i) {
                             std::string n = i.param;
                             for (char &ch : n)
                                 if (!isalnum(uint8_t(ch))) ch = '_';
                             return n;
                         });

// smp4fds_stts_gettime leaves the stream where it stood.
TEST(Mp4Steps, GettimeKeepsThePosition) {
    const std::string file = "h264_aac.mp4";
    mfal::PosixFile pf(fixture(file));
    smp4fd_info info;
    int32_t err;
    smp4fd *h = smp4fd_create(pf.table(), 0, &info, &err);
    ASSERT_NE(h, nullptr);
    auto pk = ffprobe_packets(file, 1);
    int64_t den = time_base_den(ffprobe_info(file, 1));
    smp4fds *s = smp4fds_open(h, 1, &err);
    ASSERT_NE(s, nullptr);
    std::vector<uint8_t> buf(1 << 16);
    int32_t len;
    int64_t st, en, tm;
    for (size_t i = 0; i < pk.size(); i++) {
        ASSERT_EQ(smp4fds_stts_gettime(s, uint32_t(pk.size() - 1 - i), &tm), 0);
        ASSERT_EQ(smp4fds_get_frm(s, buf.data(), int32_t(buf.size()), &len, &st, &en), 0);
        ASSERT_EQ(st, rel_time(pk, i, den)) << i;
        ASSERT_EQ(vdump::md5_hex(buf.data(), size_t(len)), pk[i].md5) << i;
    }
    smp4fds_close(s);
    smp4fd_delete(h);
}

// ---- sync-table seeks on an ffmpeg file (sync samples 0, 12, 24, 36, 48) ----

struct Peer {
    mfal::PosixFile pf;
    smp4fd *h = nullptr;
    smp4fds *s = nullptr;
    smp4fd_info info{};
    std::vector<Pkt> pk;
    int64_t den = 0;
    explicit Peer(const std::string &file) : pf(fixture(file)) {
        int32_t err;
        h = smp4fd_create(pf.table(), 0, &info, &err);
        if (h) s = smp4fds_open(h, 0, &err);
        pk = ffprobe_packets(file, 0);
        den = time_base_den(ffprobe_info(file, 0));
    }
    ~Peer() {
        smp4fds_close(s);
        smp4fd_delete(h);
    }
    int64_t time(size_t i) const { return rel_time(pk, i, den); }
    // the sample the next read delivers, by its time; -1 at the end
    int64_t next_sample() {
        std::vector<uint8_t> buf(1 << 16);
        int32_t len;
        int64_t st, en;
        int r = smp4fds_get_frm(s, buf.data(), int32_t(buf.size()), &len, &st, &en);
        if (r != 0) return -1;
        for (size_t i = 0; i < pk.size(); i++)
            if (time(i) == st) return vdump::md5_hex(buf.data(), size_t(len)) == pk[i].md5 ? int64_t(i) : -2;
        return -3;
    }
};

TEST(Mp4Steps, SyncTableSeekOverAGivenArray) {
    Peer p("h264_aac.mp4");
    ASSERT_NE(p.s, nullptr);
    ASSERT_EQ(p.pk.size(), 50u);
    const std::vector<uint32_t> sync = {0, 5, 20}, late = {5, 20};
    struct Case {
        const char *name;
        const std::vector<uint32_t> *sync;
        int64_t target;
        int32_t result;
        int64_t sample; // -1: at the end
    } cases[] = {
        {"inside a run", &sync, p.time(17) + 1, 0, 5},
        {"on a sync sample", &sync, p.time(20), 0, 20},
        {"past the last sync sample", &sync, p.time(49), 0, 20},
        // a time before the first sync sample takes the first, and one at
        // or past the end the last (a thumbnail there is the last key frame)
        {"before the first sync sample", &late, p.time(2), 0, 5},
        {"at the duration", &sync, p.info.duration, 0, 20},
        {"after the end", &sync, p.info.duration + 1, 0, 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int64_t tg = c.target;
        // the stream's seek state is still the one of a fresh stream (previous)
        EXPECT_EQ(smp4fds_seek_stss(p.s, &tg, c.sync->data(), uint32_t(c.sync->size())), c.result);
        EXPECT_EQ(p.next_sample(), c.sample);
    }
    EXPECT_EQ(smp4fds_seek_stss(p.s, nullptr, sync.data(), 3), -1);
    // a time exactly between two sync samples takes the earlier one
    int64_t mid = (p.time(12) + p.time(24)) / 2, reached = -1;
    ASSERT_EQ((p.time(12) + p.time(24)) % 2, 0);
    ASSERT_EQ(smp4fds_seek(p.s, &mid, &reached, 3), 0);
    EXPECT_EQ(reached, p.time(12));
    EXPECT_EQ(p.next_sample(), 12);
    mid += 1;
    ASSERT_EQ(smp4fds_seek(p.s, &mid, &reached, 3), 0);
    EXPECT_EQ(p.next_sample(), 24);
}

TEST(Mp4Steps, KeyFrameStepFromTheCurrentSample) {
    Peer p("h264_aac.mp4");
    ASSERT_NE(p.s, nullptr);
    struct Case {
        int mode; // the seek mode that sets the direction: 1 next, 2 previous
        uint32_t current;
        int32_t result;
        int64_t sample;
    } cases[] = {
        {2, 13, 0, 12}, {2, 12, 0, 0}, {2, 5, -1, 5},   {2, 0, -1, 0},   {2, 49, 0, 48},
        {1, 13, 0, 24}, {1, 12, 0, 24}, {1, 0, 0, 12}, {1, 48, -1, 48}, {1, 47, 0, 48}, {1, 49, -1, 49},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " from " + std::to_string(c.current));
        int64_t zero = 0, reached;
        // mode 1 at time 0 stays on sample 0; mode 0 at 0 rewinds: both set the direction
        ASSERT_EQ(smp4fds_seek(p.s, &zero, &reached, c.mode == 1 ? 1 : 0), 0);
        ASSERT_EQ(smp4fds_seek_core(p.s, c.current), 0);
        EXPECT_EQ(smp4fds_seek_keyfrm(p.s), c.result);
        EXPECT_EQ(p.next_sample(), c.sample);
    }
}

// ---- hand-built files ----

struct Built {
    int L = 2;
    std::string fourcc = "avc1";
    uint32_t count = 25;
    std::set<uint32_t> idr = {0};
    Bytes stsc = cat({u32(1), u32(1), u32(10), u32(1)}); // entry count, entries
    std::vector<uint32_t> chunk_sizes = {10, 10, 5};     // samples per chunk as laid out
    Bytes stts;                                          // default: count x 1000
    Bytes stss;                                          // none by default
    uint32_t mdhd_duration = 0;                          // default: count x 1000
};

// Sample k: an SEI unit {06 k} and a slice {65 or 41, k, k >> 8, AA}, each
// behind an L-byte length.
Bytes sample_bytes(const Built &b, uint32_t k) {
    Bytes sei = {0x06, uint8_t(k)}, slice = {uint8_t(b.idr.count(k) ? 0x65 : 0x41), uint8_t(k), uint8_t(k >> 8), 0xAA};
    return cat({be(uint32_t(sei.size()), b.L), sei, be(uint32_t(slice.size()), b.L), slice});
}
Bytes sample_out(const Built &b, uint32_t k) {
    Bytes sei = {0x06, uint8_t(k)}, slice = {uint8_t(b.idr.count(k) ? 0x65 : 0x41), uint8_t(k), uint8_t(k >> 8), 0xAA};
    return cat({kStart, sei, kStart, slice});
}

// One video track at time scale 25000; chunks apart from each other.
Bytes build(const Built &b) {
    Bytes sps = {0x67, 0x42, 0, 0x1e, 0xab}, pps = {0x68, 0xce, 0x38, 0x80};
    Bytes avcc = box("avcC", cat({{1, 0x42, 0, 0x1e, uint8_t(0xfc | (b.L - 1))}, {0xe1}, u16(uint16_t(sps.size())), sps,
                                  {1}, u16(uint16_t(pps.size())), pps}));
    Bytes v(78, 0);
    v[7] = 1;   // data reference index
    v[25] = 32; // width
    v[27] = 16; // height
    Bytes entry = box(b.fourcc, cat({v, avcc}));
    Bytes sizes;
    for (uint32_t k = 0; k < b.count; k++) sizes = cat({sizes, u32(uint32_t(sample_bytes(b, k).size()))});
    Bytes stts = b.stts.empty() ? cat({u32(1), u32(b.count), u32(1000)}) : b.stts;
    uint32_t dur = b.mdhd_duration ? b.mdhd_duration : b.count * 1000;
    auto moov = [&](uint32_t mdat_payload) {
        Bytes stco = u32(uint32_t(b.chunk_sizes.size()));
        uint32_t off = mdat_payload, k = 0;
        for (uint32_t n : b.chunk_sizes) {
            off += 3; // a gap before each chunk
            stco = cat({stco, u32(off)});
            for (uint32_t i = 0; i < n; i++) off += uint32_t(sample_bytes(b, k++).size());
        }
        Bytes stbl = box("stbl", cat({full("stsd", 0, cat({u32(1), entry})), full("stts", 0, stts),
                                      full("stsc", 0, b.stsc), full("stsz", 0, cat({u32(0), u32(b.count), sizes})),
                                      full("stco", 0, stco), b.stss.empty() ? Bytes{} : full("stss", 0, b.stss)}));
        Bytes mdhd = full("mdhd", 0, cat({u32(0), u32(0), u32(25000), u32(dur), u16(0x15c7), u16(0)}));
        Bytes hdlr = full("hdlr", 0, cat({u32(0), str("vide"), Bytes(12, 0), str("v"), {0}}));
        Bytes mtx = cat({u32(0x10000), u32(0), u32(0), u32(0), u32(0x10000), u32(0), u32(0), u32(0), u32(0x40000000)});
        Bytes tkhd = full("tkhd", 0, cat({u32(0), u32(0), u32(1), u32(0), u32(dur / 25), Bytes(16, 0), mtx,
                                          u32(32 << 16), u32(16 << 16)}));
        Bytes mvhd = full("mvhd", 0, cat({u32(0), u32(0), u32(1000), u32(dur / 25), Bytes(80, 0)}));
        return box("moov", cat({mvhd, box("trak", cat({tkhd, box("mdia", cat({mdhd, hdlr, box("minf", stbl)}))}))}));
    };
    Bytes ftyp = box("ftyp", cat({str("isom"), u32(0), str("isom")}));
    Bytes mdat;
    uint32_t k = 0;
    for (uint32_t n : b.chunk_sizes) {
        mdat = cat({mdat, Bytes(3, 0xEE)});
        for (uint32_t i = 0; i < n; i++) mdat = cat({mdat, sample_bytes(b, k++)});
    }
    uint32_t at = uint32_t(ftyp.size() + moov(0).size() + 8);
    return cat({ftyp, moov(at), box("mdat", mdat)});
}

struct Open {
    mfal::MemFile mem;
    smp4fd *h = nullptr;
    smp4fds *s = nullptr;
    smp4fd_info info{};
    explicit Open(const Built &b) : mem(build(b)) {
        int32_t err;
        h = smp4fd_create(mem.table(), 0, &info, &err);
        if (h) s = smp4fds_open(h, 0, &err);
    }
    ~Open() {
        smp4fds_close(s);
        smp4fd_delete(h);
    }
    // 0: the next read delivers sample k (bytes in start-code form) at time t
    bool next_is(const Built &b, uint32_t k, int64_t t) {
        Bytes buf(256);
        int32_t len;
        int64_t st = -1, en = -1;
        if (smp4fds_get_frm(s, buf.data(), int32_t(buf.size()), &len, &st, &en) != 0) return false;
        buf.resize(size_t(len));
        return buf == sample_out(b, k) && st == t;
    }
};

// A single stsc entry {1, 10, 1} over 25 samples in 3 chunks: each sample
// comes from its own place (sample 24 is the fifth of the third chunk).
TEST(Mp4Steps, ChunksOfOneStscEntry) {
    Built b;
    Open o(b);
    ASSERT_NE(o.s, nullptr);
    for (uint32_t k : {24u, 20u, 19u, 10u, 9u, 0u, 23u}) {
        SCOPED_TRACE(k);
        ASSERT_EQ(smp4fds_seek_core(o.s, k), 0);
        EXPECT_TRUE(o.next_is(b, k, int64_t(k) * 400000));
        if (k + 1 < b.count) {
            EXPECT_TRUE(o.next_is(b, k + 1, int64_t(k + 1) * 400000));
        }
    }
    // the steps one by one
    ASSERT_EQ(smp4fds_start(o.s), 0);
    for (uint32_t k = 0; k < 3; k++) ASSERT_EQ(smp4fds_sample_next(o.s), 0);
    Bytes buf(64);
    int32_t len = -1;
    ASSERT_EQ(smp4fds_sample_offset(o.s), 0);
    ASSERT_EQ(smp4fds_sample_data(o.s, nullptr, 0, &len), 0);
    EXPECT_EQ(len, int32_t(sample_out(b, 3).size()));
    ASSERT_EQ(smp4fds_sample_data(o.s, buf.data(), len, &len), 0);
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + len), sample_out(b, 3));
    EXPECT_EQ(smp4fds_sample_data(o.s, buf.data(), len - 1, &len), -4);
    EXPECT_TRUE(o.next_is(b, 3, 3 * 400000));
    ASSERT_EQ(smp4fds_sample_key_data(o.s, buf.data(), 6, &len), 0);
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + len), Bytes({0, 0, 0, 1, 0x06, 4}));
    EXPECT_EQ(smp4fds_seek_core(o.s, 25), -1);
    EXPECT_EQ(smp4fds_sample_offset(o.s), 1);
    EXPECT_EQ(smp4fds_sample_next(o.s), 1);
    EXPECT_EQ(smp4fds_sample_data(o.s, buf.data(), 64, &len), 1);
    // the steps refuse what is not a stream
    EXPECT_EQ(smp4fds_start(nullptr), -1);
    EXPECT_EQ(smp4fds_seek_core(reinterpret_cast<smp4fds *>(o.h), 0), -1);
    int64_t t = 0;
    EXPECT_EQ(smp4fds_stts_gettime(nullptr, 0, &t), -1);
}

// An stts delta of 0: every sample of the entry lasts the track duration
// over the sample count, in reading, in smp4fds_stts_gettime and in seeking.
TEST(Mp4Steps, ZeroDelta) {
    Built b;
    b.stts = cat({u32(2), u32(10), u32(1000), u32(15), u32(0)});
    b.mdhd_duration = 25 * 2000; // 2 s: 25 samples of 80 ms
    b.stss = cat({u32(3), u32(1), u32(11), u32(21)});
    b.idr = {0, 10, 20};
    Open o(b);
    ASSERT_NE(o.s, nullptr);
    auto time = [](uint32_t k) { return k < 10 ? int64_t(k) * 400000 : 4000000 + int64_t(k - 10) * 800000; };
    for (uint32_t k = 0; k < b.count; k++) {
        int64_t t = -1;
        ASSERT_EQ(smp4fds_stts_gettime(o.s, k, &t), 0);
        EXPECT_EQ(t, time(k)) << k;
    }
    for (uint32_t k = 0; k < b.count; k++) ASSERT_TRUE(o.next_is(b, k, time(k))) << k;
    int64_t tg = time(17) + 1, reached = -1;
    ASSERT_EQ(smp4fds_seek(o.s, &tg, &reached, 0), 0);
    EXPECT_EQ(reached, time(10));
    EXPECT_TRUE(o.next_is(b, 10, time(10)));
    tg = time(23);
    ASSERT_EQ(smp4fds_seek(o.s, &tg, &reached, 0), 0);
    EXPECT_EQ(reached, time(20));
}

// Seeking without a sync table: the key frame is found by content up to 255
// samples back, for every NAL length size; past the current sample the
// search stops at the sample after it; a codec without a key-frame test
// fails.
TEST(Mp4Steps, SeekWithoutSyncTable) {
    struct Case {
        const char *name;
        int L;
        const char *fourcc;
        std::set<uint32_t> idr;
        uint32_t read_first; // samples read before the seek
        uint32_t target;     // sample at the target time
        int32_t result;
        int64_t sample;      // where the next read is; -1 the end
    } cases[] = {
        {"2-byte lengths", 2, "avc1", {0, 100}, 0, 150, 0, 100},
        {"1-byte lengths", 1, "avc1", {0, 100}, 0, 150, 0, 100},
        {"3-byte lengths", 3, "avc1", {0, 100}, 0, 150, 0, 100},
        {"4-byte lengths", 4, "avc1", {0, 100}, 0, 150, 0, 100},
        {"on the key frame", 4, "avc1", {0, 100}, 0, 100, 0, 100},
        {"255 samples back", 2, "avc1", {0, 40}, 0, 295, 0, 40},
        {"256 samples back", 2, "avc1", {0, 39}, 0, 295, -1, -1},
        {"lower limit: the next sample to read", 2, "avc1", {0}, 5, 150, 0, 5},
        {"target before the current sample", 2, "avc1", {0, 100}, 160, 150, 0, 100},
        {"codec without a key-frame test", 2, "j420", {0, 100}, 0, 150, -1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Built b;
        b.L = c.L;
        b.fourcc = c.fourcc;
        b.count = 300;
        b.idr = c.idr;
        b.chunk_sizes.assign(30, 10);
        Open o(b);
        ASSERT_NE(o.s, nullptr);
        for (uint32_t k = 0; k < c.read_first; k++) ASSERT_EQ(smp4fds_sample_next(o.s), 0);
        int64_t tg = int64_t(c.target) * 400000 + 1;
        EXPECT_EQ(smp4fds_seek_nostss(o.s, &tg, nullptr, 0), c.result);
        if (c.sample < 0) {
            int32_t len;
            EXPECT_EQ(smp4fds_get_frm(o.s, nullptr, 0, &len, nullptr, nullptr), 1);
        } else {
            EXPECT_TRUE(o.next_is(b, uint32_t(c.sample), c.sample * 400000));
        }
        // through smp4fds_seek: the same place, or -3
        if (c.read_first == 0) {
            int64_t reached = -1, zero = 0;
            ASSERT_EQ(smp4fds_seek(o.s, &zero, &reached, 0), 0);
            tg = int64_t(c.target) * 400000 + 1;
            EXPECT_EQ(smp4fds_seek(o.s, &tg, &reached, 0), c.result == 0 ? 0 : -3);
            if (c.result == 0) {
                EXPECT_EQ(reached, c.sample * 400000);
            }
        }
    }
}

} // namespace
