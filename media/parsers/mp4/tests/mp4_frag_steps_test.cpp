// Fragment steps: the segment index extended at seek time on a file that
// grew after create (landing on the key samples ffprobe lists), 'tfra'
// traf/trun numbers, a table of another track, runs and trafs of one
// fragment, kept 'saiz'/'saio'/'sdtp' data, and the start-code step.
#include <cstring>

#include <gtest/gtest.h>

#include <mfal/mfal_testing.h>
#include <vornff/smp4fds_frag.h>

#include "mp4_util.h"

namespace {

using namespace mp4t;

// ---- a file that grows: every handle sees the first `visible` bytes ----

struct Grow {
    std::vector<uint8_t> data;
    size_t visible = 0;
    scmn_mfal table{};
};
struct GrowHandle {
    Grow *g;
    int64_t pos;
};

void *g_open(const scmn_mfal *t, int32_t) { return new GrowHandle{static_cast<Grow *>(t->user), 0}; }
int32_t g_close(void *f) {
    delete static_cast<GrowHandle *>(f);
    return 0;
}
int32_t g_read(void *f, void *buf, int32_t n) {
    auto *h = static_cast<GrowHandle *>(f);
    int64_t left = int64_t(h->g->visible) - h->pos;
    if (left <= 0 || n <= 0) return 0;
    int32_t k = int32_t(left < n ? left : n);
    std::memcpy(buf, h->g->data.data() + h->pos, size_t(k));
    h->pos += k;
    return k;
}
int32_t g_tell(void *f, int64_t *p) {
    *p = static_cast<GrowHandle *>(f)->pos;
    return 0;
}
int32_t g_seek(void *f, const int64_t *p) {
    if (*p < 0) return -1;
    static_cast<GrowHandle *>(f)->pos = *p;
    return 0;
}
int32_t g_skip(void *f, const int64_t *n) {
    if (*n <= 0) return -1;
    static_cast<GrowHandle *>(f)->pos += *n;
    return 0;
}
int32_t g_size(void *f, int64_t *s) {
    *s = int64_t(static_cast<GrowHandle *>(f)->g->visible);
    return 0;
}

void grow_init(Grow *g) {
    g->table.open = g_open;
    g->table.close = g_close;
    g->table.read = g_read;
    g->table.tell = g_tell;
    g->table.seek = g_seek;
    g->table.skip = g_skip;
    g->table.size = g_size;
    g->table.user = g;
}

uint32_t rd32be(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

struct TopBox {
    size_t start, size;
    std::string type;
};
std::vector<TopBox> top_boxes(const std::vector<uint8_t> &d) {
    std::vector<TopBox> v;
    for (size_t p = 0; p + 8 <= d.size();) {
        size_t sz = rd32be(&d[p]);
        if (sz < 8 || p + sz > d.size()) break;
        v.push_back({p, sz, std::string(reinterpret_cast<const char *>(&d[p + 4]), 4)});
        p += sz;
    }
    return v;
}

// The SAP word of the single reference of a 'sidx' box.
size_t sap_pos(const std::vector<uint8_t> &d, const TopBox &b) {
    size_t fixed = d[b.start + 8] == 0 ? 8 : 16;
    return b.start + 12 + 8 + fixed + 4 + 8;
}

int64_t ticks100ns(int64_t t, int64_t den) { return t * 10000000 / den; }

// dash_segsidx.mp4: video and audio 'sidx' before every fragment. Create
// sees only the first segment; the file then grows to its full size.
class Mp4SidxExtend : public ::testing::Test {
protected:
    void SetUp() override {
        grow_init(&g_);
        g_.data = file_bytes(fixture("dash_segsidx.mp4"));
        ASSERT_FALSE(g_.data.empty());
        for (auto &b : top_boxes(g_.data))
            if (b.type == "sidx" && rd32be(&g_.data[b.start + 12]) == 1) vsidx_.push_back(b);
        ASSERT_GE(vsidx_.size(), 4u);
        for (auto &p : ffprobe_packets("dash_segsidx.mp4", 0))
            if (p.key) keys_.push_back(p.dts);
        ASSERT_EQ(keys_.size(), vsidx_.size());
        den_ = time_base_den(ffprobe_info("dash_segsidx.mp4", 0));
        ASSERT_GT(den_, 0);
    }
    void TearDown() override {
        if (s_) smp4fds_close(s_);
        if (h_) smp4fd_delete(h_);
    }
    // opens the video track; create sees the bytes before the second segment
    void open() {
        g_.visible = vsidx_[1].start;
        smp4fd_info info;
        int32_t err = 1;
        h_ = smp4fd_create(&g_.table, 0, &info, &err);
        ASSERT_NE(h_, nullptr) << err;
        g_.visible = g_.data.size();
        s_ = smp4fds_open(h_, 0, &err);
        ASSERT_NE(s_, nullptr) << err;
    }
    int64_t first_start() {
        int32_t len;
        int64_t st = -1, en;
        std::vector<uint8_t> buf(1 << 16);
        EXPECT_EQ(smp4fds_get_frm(s_, buf.data(), int32_t(buf.size()), &len, &st, &en), 0);
        return st;
    }
    Grow g_;
    std::vector<TopBox> vsidx_;
    std::vector<int64_t> keys_;
    int64_t den_ = 0;
    smp4fd *h_ = nullptr;
    smp4fds *s_ = nullptr;
};

TEST_F(Mp4SidxExtend, SeeksBeyondTheIndexReadTheNextSidxBoxes) {
    // ffmpeg writes starts-with-SAP and SAP type 0
    ASSERT_EQ(rd32be(&g_.data[sap_pos(g_.data, vsidx_[2])]), 0x80000000u);
    struct Case {
        int key;     // target: this key's time + delta ticks
        int delta;
        bool next;   // mode 1 (state next), else the previous state
        int want;    // key landed on
    };
    // (mode 1: the key after the one at or before the target)
    const Case cases[] = {{2, 100, true, 3}, {3, 0, true, 4}, {3, 1000, false, 3}, {1, 50, false, 1},
                          {4, 10, false, 4}, {2, 0, false, 2}, {0, 100, true, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE("key " + std::to_string(c.key) + " + " + std::to_string(c.delta) + (c.next ? " next" : " prev"));
        open();
        int64_t tg = ticks100ns(keys_[size_t(c.key)] + c.delta, den_), reached = -1;
        if (c.next) {
            ASSERT_EQ(smp4fds_seek(s_, &tg, &reached, 1), 0);
            EXPECT_EQ(reached, ticks100ns(keys_[size_t(c.want)], den_));
        } else {
            // mode 0 clamps to the duration known at create: the seek function itself
            int64_t small = 1;
            ASSERT_EQ(smp4fds_seek(s_, &small, &reached, 0), 0);
            ASSERT_EQ(smp4fds_seek_sidx(s_, &tg, nullptr, 0), 0);
        }
        EXPECT_EQ(first_start(), ticks100ns(keys_[size_t(c.want)], den_));
        TearDown();
        s_ = nullptr;
        h_ = nullptr;
    }
}

TEST_F(Mp4SidxExtend, TargetBeyondTheFileFailsAndKeepsThePosition) {
    open();
    int rc;
    auto head = read_all(s_, &rc, 3);
    ASSERT_EQ(head.size(), 3u);
    int64_t far = ticks100ns(keys_.back() + 100 * den_, den_), reached = -1;
    EXPECT_EQ(smp4fds_seek_sidx(s_, &far, nullptr, 0), -2);
    EXPECT_EQ(smp4fds_seek(s_, &far, &reached, 1), -3);
    // the index now covers the whole file; reading goes on where it was
    auto pk = ffprobe_packets("dash_segsidx.mp4", 0);
    auto more = read_all(s_, &rc, 1);
    ASSERT_EQ(more.size(), 1u);
    EXPECT_EQ(more[0].start, ticks100ns(pk[3].dts - pk[0].dts, den_));
    int64_t tg = ticks100ns(keys_[3], den_);
    ASSERT_EQ(smp4fds_seek(s_, &tg, &reached, 1), 0);
    EXPECT_EQ(first_start(), ticks100ns(keys_[4], den_));
}

// Entries appended at seek time are taken only at SAP type 1 or 2 (or a
// SAP of unstated type).
TEST_F(Mp4SidxExtend, AppendedEntriesFollowTheSapRule) {
    struct Case {
        uint32_t sap; // written into the third segment's video sidx
        bool taken;
    };
    const Case cases[] = {{0x90000000u, true}, {0xA0000000u, true}, {0x80000000u, true},
                          {0xB0000000u, false}, {0x00000000u, false}, {0x10000000u, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.sap));
        size_t at = sap_pos(g_.data, vsidx_[2]);
        for (int k = 0; k < 4; k++) g_.data[at + size_t(k)] = uint8_t(c.sap >> (24 - 8 * k));
        for (bool next : {false, true}) {
            SCOPED_TRACE(next ? "next" : "previous");
            open();
            // just after the third segment's start, or just before it
            int64_t tg = ticks100ns(keys_[2] + (next ? -100 : 100), den_), reached;
            if (next) {
                ASSERT_EQ(smp4fds_seek(s_, &tg, &reached, 1), 0);
            } else {
                int64_t small = 1;
                ASSERT_EQ(smp4fds_seek(s_, &small, &reached, 0), 0);
                ASSERT_EQ(smp4fds_seek_sidx(s_, &tg, nullptr, 0), 0);
            }
            int want = c.taken ? 2 : next ? 3 : 1;
            EXPECT_EQ(first_start(), ticks100ns(keys_[size_t(want)], den_));
            TearDown();
            s_ = nullptr;
            h_ = nullptr;
        }
    }
}

// ---- hand-built fragments behind the movie box of frag.mp4 ----

std::vector<uint8_t> be(uint64_t v, int n) {
    std::vector<uint8_t> o;
    for (int i = n - 1; i >= 0; i--) o.push_back(uint8_t(v >> (8 * i)));
    return o;
}
void put(std::vector<uint8_t> &o, const std::vector<uint8_t> &b) { o.insert(o.end(), b.begin(), b.end()); }
std::vector<uint8_t> box(const char *type, const std::vector<uint8_t> &payload) {
    std::vector<uint8_t> o = be(8 + payload.size(), 4);
    o.insert(o.end(), type, type + 4);
    put(o, payload);
    return o;
}
std::vector<uint8_t> fullbox(const char *type, int version, uint32_t flags, const std::vector<uint8_t> &payload) {
    std::vector<uint8_t> p = be(uint32_t(version) << 24 | flags, 4);
    put(p, payload);
    return box(type, p);
}

constexpr uint32_t kDur = 512; // ticks of 1/12800 per sample

// One sample: a 4-byte NAL length and four bytes of value k.
std::vector<uint8_t> sample(int k) { return {0, 0, 0, 4, uint8_t(k), uint8_t(k), uint8_t(k), uint8_t(k)}; }

struct Run {
    int first, count; // sample values first .. first + count - 1
    int gap;          // bytes left unused before the run's data
};
struct Traf {
    uint64_t tfdt;
    std::vector<Run> runs;
    bool aux;
};

struct AuxSpec {
    uint32_t saiz_declared;   // sample count written in 'saiz'
    uint32_t saio_declared;   // entry count written in 'saio'
};
const uint8_t kSaizSizes[4] = {8, 8, 14, 8};
const uint64_t kSaioOffset = 0x123456789ull;
const uint8_t kSdtp[4] = {0x24, 0x18, 0x14, 0x10};

std::vector<uint8_t> traf_box(const Traf &t, const std::vector<int32_t> &offsets, size_t *run_i, const AuxSpec &aux) {
    std::vector<uint8_t> p;
    put(p, fullbox("tfhd", 0, 0x020000, be(1, 4)));
    put(p, fullbox("tfdt", 1, 0, be(t.tfdt, 8)));
    for (const Run &r : t.runs) {
        std::vector<uint8_t> q = be(uint32_t(r.count), 4);
        put(q, be(uint32_t(offsets[(*run_i)++]), 4));
        for (int i = 0; i < r.count; i++) {
            put(q, be(kDur, 4));
            put(q, be(8, 4));
        }
        put(p, fullbox("trun", 0, 0x301, q));
    }
    if (t.aux) {
        put(p, fullbox("sdtp", 0, 0, std::vector<uint8_t>(kSdtp, kSdtp + 4)));
        std::vector<uint8_t> z = be(0x63656e63, 4); // 'cenc'
        put(z, be(0, 4));
        z.push_back(0);
        put(z, be(aux.saiz_declared, 4));
        z.insert(z.end(), kSaizSizes, kSaizSizes + 4);
        put(p, fullbox("saiz", 0, 1, z));
        std::vector<uint8_t> o = be(aux.saio_declared, 4);
        put(o, be(kSaioOffset, 8));
        put(p, fullbox("saio", 1, 0, o));
    }
    return box("traf", p);
}

// moof + mdat of the trafs; data offsets from the moof start.
std::vector<uint8_t> fragment(const std::vector<Traf> &trafs, const AuxSpec &aux) {
    size_t runs = 0;
    for (auto &t : trafs) runs += t.runs.size();
    std::vector<int32_t> offsets(runs, 0);
    auto build = [&] {
        std::vector<uint8_t> p;
        put(p, fullbox("mfhd", 0, 0, be(1, 4)));
        size_t ri = 0;
        for (auto &t : trafs) put(p, traf_box(t, offsets, &ri, aux));
        return box("moof", p);
    };
    size_t moof_size = build().size();
    std::vector<uint8_t> data;
    size_t ri = 0;
    for (auto &t : trafs)
        for (const Run &r : t.runs) {
            data.insert(data.end(), size_t(r.gap), 0xEE);
            offsets[ri++] = int32_t(moof_size + 8 + data.size());
            for (int i = 0; i < r.count; i++) put(data, sample(r.first + i));
        }
    std::vector<uint8_t> out = build();
    put(out, box("mdat", data));
    return out;
}

struct TfraE {
    uint64_t time, moof;
    uint32_t traf, trun, sample;
};
std::vector<uint8_t> mfra(uint32_t track, int num_bytes, const std::vector<TfraE> &e) {
    uint32_t ls = uint32_t(num_bytes - 1);
    std::vector<uint8_t> p = be(track, 4);
    put(p, be(ls << 4 | ls << 2 | ls, 4));
    put(p, be(e.size(), 4));
    for (auto &x : e) {
        put(p, be(x.time, 8));
        put(p, be(x.moof, 8));
        put(p, be(x.traf, num_bytes));
        put(p, be(x.trun, num_bytes));
        put(p, be(x.sample, num_bytes));
    }
    std::vector<uint8_t> m = fullbox("tfra", 1, 0, p);
    put(m, fullbox("mfro", 0, 0, be(16, 4)));
    return box("mfra", m);
}

// Samples 0-1 in traf 1; 2 (run A) and 3-5 (run B, after a gap) in traf 2
// of the same moof; 6-7 in a second moof.
struct Built {
    std::vector<uint8_t> bytes;
    uint64_t moof1, moof2;
};
Built build_file(bool own_tfra, const AuxSpec &aux = {4, 1}) {
    std::vector<uint8_t> head = file_bytes(fixture("frag.mp4"));
    size_t moov_end = 0;
    for (auto &b : top_boxes(head))
        if (b.type == "moof") {
            moov_end = b.start;
            break;
        }
    head.resize(moov_end);
    Built f;
    f.moof1 = head.size();
    put(head, fragment({{0, {{0, 2, 0}}, false}, {2 * kDur, {{2, 1, 0}, {3, 3, 4}}, true}}, aux));
    f.moof2 = head.size();
    put(head, fragment({{6 * kDur, {{6, 2, 0}}, false}}, aux));
    if (own_tfra)
        put(head, mfra(1, 1, {{0, f.moof1, 1, 1, 1}, {4 * kDur, f.moof1, 2, 2, 2}, {6 * kDur, f.moof2, 1, 1, 1}}));
    else // the audio track's table (1/48000): one entry at the second moof's time, naming the first moof
        put(head, mfra(2, 2, {{6 * kDur * 48000 / 12800, f.moof1, 1, 1, 1}}));
    f.bytes = std::move(head);
    return f;
}

int64_t t100(uint64_t ticks) { return int64_t(ticks * 10000000 / 12800); }

// value of the sample just read (start code, then four bytes of its value)
int next_value(smp4fds *s, int64_t *start) {
    uint8_t buf[64];
    int32_t len = 0;
    int64_t en;
    int r = smp4fds_get_frm(s, buf, sizeof buf, &len, start, &en);
    if (r != 0) return -100 + r;
    if (len != 8 || std::memcmp(buf, "\0\0\0\1", 4) != 0) return -50;
    return buf[4];
}

struct Opened {
    mfal::MemFile file;
    smp4fd *h = nullptr;
    smp4fds *s = nullptr;
    explicit Opened(std::vector<uint8_t> b) : file(std::move(b)) {
        smp4fd_info info;
        int32_t err;
        h = smp4fd_create(file.table(), 0, &info, &err);
        if (h) s = smp4fds_open_piff(h, 0, &err);
    }
    ~Opened() {
        smp4fds_close(s);
        smp4fd_delete(h);
    }
};

TEST(Mp4FragSteps, RunsAndTrafsOfOneFragmentAreReadInOrder) {
    Opened o(build_file(true).bytes);
    ASSERT_NE(o.s, nullptr);
    for (int k = 0; k < 8; k++) {
        int64_t st = -1;
        EXPECT_EQ(next_value(o.s, &st), k) << k;
        EXPECT_EQ(st, t100(uint64_t(k) * kDur)) << k;
    }
    int64_t st;
    EXPECT_EQ(next_value(o.s, &st), -99); // end: 1
}

TEST(Mp4FragSteps, TfraTrafAndTrunNumbersNameTheSample) {
    Opened o(build_file(true).bytes);
    ASSERT_NE(o.s, nullptr);
    struct Case {
        uint64_t ticks;
        int mode;
        int want; // first value read
    };
    // entries: sample 0, sample 4 (traf 2, run 2, sample 2), sample 6
    // (mode 1: the entry after the one at or before the time; mode 3: ties
    // to the earlier entry)
    const Case cases[] = {{4 * kDur, 0, 4}, {4 * kDur + 10, 0, 4}, {4 * kDur - 10, 0, 0}, {4 * kDur - 10, 1, 4},
                          {5 * kDur - 10, 3, 4}, {5 * kDur, 3, 4}, {5 * kDur + 300, 3, 6}, {4 * kDur, 1, 6}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.ticks) + " mode " + std::to_string(c.mode));
        int64_t tg = t100(c.ticks), reached = -1, st = -1;
        ASSERT_EQ(smp4fds_seek(o.s, &tg, &reached, c.mode), 0);
        EXPECT_EQ(reached, t100(uint64_t(c.want) * kDur));
        EXPECT_EQ(next_value(o.s, &st), c.want);
        EXPECT_EQ(st, reached);
        if (c.want < 7) {
            EXPECT_EQ(next_value(o.s, &st), c.want + 1);
        }
    }
}

TEST(Mp4FragSteps, AnotherTracksTfraPassesFragmentsUntilItsTime) {
    Opened o(build_file(false).bytes);
    ASSERT_NE(o.s, nullptr);
    // the entry names the first moof, at the second one's time
    int64_t tg = t100(3 * kDur), reached = -1, st;
    ASSERT_EQ(smp4fds_seek(o.s, &tg, &reached, 1), 0);
    EXPECT_EQ(reached, t100(6 * kDur));
    EXPECT_EQ(next_value(o.s, &st), 6);
    EXPECT_EQ(st, t100(6 * kDur));
}

TEST(Mp4FragSteps, AuxInfoAndDependencyBytesAreKeptPerFragment) {
    struct Case {
        AuxSpec spec;
        uint32_t saiz_kept, saio_kept;
    };
    // counts beyond the payload keep what the box holds
    const Case cases[] = {{{4, 1}, 4, 1}, {{1000, 50}, 4, 1}, {{0xffffffffu, 0xffffffffu}, 4, 1}, {{2, 1}, 2, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.spec.saiz_declared));
        Opened o(build_file(true, c.spec).bytes);
        ASSERT_NE(o.s, nullptr);
        smp4fds_saiz z;
        smp4fds_saio a;
        const uint8_t *dep = nullptr;
        uint32_t ndep = 99;
        int64_t st;
        // traf 1 has none
        ASSERT_EQ(next_value(o.s, &st), 0);
        ASSERT_EQ(smp4fds_get_aux_info(o.s, &z, &a, &dep, &ndep), 0);
        EXPECT_EQ(z.sample_count, 0u);
        EXPECT_EQ(a.entry_count, 0u);
        EXPECT_EQ(ndep, 0u);
        EXPECT_EQ(dep, nullptr);
        ASSERT_EQ(next_value(o.s, &st), 1);
        ASSERT_EQ(next_value(o.s, &st), 2); // traf 2
        ASSERT_EQ(smp4fds_get_aux_info(o.s, &z, &a, &dep, &ndep), 0);
        EXPECT_EQ(z.aux_type, 0x63656e63u);
        EXPECT_EQ(z.aux_param, 0u);
        EXPECT_EQ(z.default_size, 0);
        ASSERT_EQ(z.sample_count, c.saiz_kept);
        ASSERT_NE(z.sizes, nullptr);
        EXPECT_EQ(std::memcmp(z.sizes, kSaizSizes, c.saiz_kept), 0);
        EXPECT_EQ(a.aux_type, 0u);
        ASSERT_EQ(a.entry_count, c.saio_kept);
        EXPECT_EQ(a.offsets[0], kSaioOffset);
        ASSERT_EQ(ndep, 4u);
        EXPECT_EQ(std::memcmp(dep, kSdtp, 4), 0);
        // the next moof frees them
        for (int k = 3; k < 7; k++) ASSERT_EQ(next_value(o.s, &st), k);
        ASSERT_EQ(smp4fds_get_aux_info(o.s, &z, &a, &dep, &ndep), 0);
        EXPECT_EQ(z.sample_count, 0u);
        EXPECT_EQ(ndep, 0u);
    }
}

TEST(Mp4FragSteps, ExportedStepsOnTheHandBuiltFile) {
    Opened o(build_file(true).bytes);
    ASSERT_NE(o.s, nullptr);
    int64_t tg = t100(kDur);
    EXPECT_EQ(smp4fds_seek_trun(o.s, &tg, nullptr, 0), -1);
    EXPECT_EQ(smp4fds_seek_trun(nullptr, nullptr, nullptr, 0), -1);
    // the third tfra entry through the targeted walk
    smp4fd_tfra_entry e[1] = {{6 * kDur, 0, 1, 1, 2}};
    Built b = build_file(true);
    e[0].moof = b.moof2;
    smp4fd_tfra t{1, 0, 1, e, 12800};
    EXPECT_EQ(smp4fds_get_moof_for_seek(o.s, &t, 1), 1); // index beyond the table
    ASSERT_EQ(smp4fds_get_moof_for_seek(o.s, &t, 0), 0);
    int64_t st;
    EXPECT_EQ(next_value(o.s, &st), 7);
    // start, then fragment by fragment
    ASSERT_EQ(smp4fds_start_piff(o.s), 0);
    EXPECT_EQ(next_value(o.s, &st), 0);
    EXPECT_EQ(smp4fds_seek_piff(o.s, nullptr, nullptr, 0), -1);
    EXPECT_EQ(smp4fds_get_frm_piff(nullptr, nullptr, 0, nullptr, nullptr, nullptr), -1);
    smp4fd_info info;
    int32_t err = 0;
    mfal::PosixFile plain(fixture("h264_aac_fast.mp4"));
    smp4fd *hp = smp4fd_create(plain.table(), 0, &info, &err);
    ASSERT_NE(hp, nullptr);
    EXPECT_EQ(smp4fds_open_piff(hp, 0, &err), nullptr);
    EXPECT_EQ(err, -2);
    smp4fd_delete(hp);
}

// smp4fd_h264_frm_read_piff on a file: two units of 10 and 5 bytes.
TEST(Mp4FragSteps, StartCodeStepWithTheNalTable) {
    for (int L : {4, 2, 1}) {
        SCOPED_TRACE("L " + std::to_string(L));
        std::vector<uint8_t> d = {0xAA, 0xBB}; // bytes before the sample
        for (int n : {10, 5}) {
            put(d, be(uint32_t(n), L));
            for (int i = 0; i < n; i++) d.push_back(uint8_t(n * 16 + i));
        }
        int32_t size = int32_t(d.size() - 2);
        d.push_back(0xCC);
        mfal::MemFile mf(d);
        void *f = mf.table()->open(mf.table(), 0);
        ASSERT_NE(f, nullptr);
        const scmn_mfal *t = mf.table();
        int64_t p = 2, now;
        t->seek(f, &p);
        int32_t len = -1, nals = 0;
        ASSERT_EQ(smp4fd_h264_frm_read_piff(t, f, nullptr, size, 0, L, &len, &nals), 0);
        EXPECT_EQ(len, 23);
        EXPECT_EQ(nals, 2);
        t->tell(f, &now);
        EXPECT_EQ(now, 2); // measured only
        std::vector<uint8_t> out(64, 0x55);
        EXPECT_EQ(smp4fd_h264_frm_read_piff(t, f, out.data(), size, 30, L, &len, &nals), -4);
        t->tell(f, &now);
        EXPECT_EQ(now, 2 + size); // skipped
        t->seek(f, &p);
        ASSERT_EQ(smp4fd_h264_frm_read_piff(t, f, out.data(), size, 35, L, &len, &nals), 0);
        EXPECT_EQ(len, 35);
        uint32_t tbl[3];
        std::memcpy(tbl, out.data(), 12);
        EXPECT_EQ(tbl[0], 2u);
        EXPECT_EQ(tbl[1], 10u);
        EXPECT_EQ(tbl[2], 5u);
        EXPECT_EQ(std::memcmp(out.data() + 12, "\0\0\0\1", 4), 0);
        EXPECT_EQ(out[16], 160);
        EXPECT_EQ(std::memcmp(out.data() + 26, "\0\0\0\1", 4), 0);
        EXPECT_EQ(out[30], 80);
        EXPECT_EQ(out[35], 0x55);
        t->tell(f, &now);
        EXPECT_EQ(now, 2 + size);
        // without the table request: the start-code data alone
        t->seek(f, &p);
        int32_t zero = 0;
        ASSERT_EQ(smp4fd_h264_frm_read_piff(t, f, out.data(), size, 0, L, &len, &zero), 0);
        EXPECT_EQ(len, 23);
        EXPECT_EQ(out[4], 160);
        // a length field running past the sample
        t->seek(f, &p);
        EXPECT_EQ(smp4fd_h264_frm_read_piff(t, f, out.data(), L + 3, 0, L, &len, nullptr), 0);
        t->seek(f, &p);
        EXPECT_EQ(smp4fd_h264_frm_read_piff(t, f, out.data(), L, 0, L, &len, nullptr), -3);
        EXPECT_EQ(len, 0);
        t->tell(f, &now);
        EXPECT_EQ(now, 2 + L);
        t->close(f);
    }
}

} // namespace
