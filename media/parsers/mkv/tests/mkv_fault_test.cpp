// Matroska parser through the faulty file-access table: every call that
// fails or comes back short gives a listed code, delivers no wrong bytes,
// and every handle opened is closed exactly once.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <tuple>

#include <mfal/mfal_testing.h>
#include <vornff/smkvd.h>

namespace {

std::string fixture(const char *name) {
    const char *d = std::getenv("FIXTURE_DIR");
    return std::string(d ? d : "build/dev/fixtures") + "/mkv/" + name;
}

uint64_t hash(const uint8_t *p, size_t n) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

struct Outcome {
    int32_t create_err = 1;
    std::set<std::tuple<int, size_t, uint64_t>> frames; // (track, size, hash)
    std::vector<int32_t> results;                        // every other result
    int tracks = 0;
};

// create, read every track to its end, seek to the middle and read on
Outcome run(scmn_mfal *t) {
    Outcome r;
    smkvd_info info;
    smkvd *h = smkvd_create(t, 0, &info, &r.create_err);
    if (!h) return r;
    r.tracks = info.stream_count;
    std::vector<uint8_t> buf(1 << 16);
    for (int k = 0; k < info.stream_count; k++) {
        int32_t err = 0;
        smkvds *s = smkvds_open(h, k, &err);
        if (!s) {
            r.results.push_back(1000 + err);
            continue;
        }
        int limit = 1000;
        auto read_all = [&](int n) {
            for (int i = 0; i < n && limit-- > 0; i++) {
                int32_t len = 0;
                int64_t st, en;
                int32_t g = smkvds_get_frm(s, nullptr, 0, &len, &st, &en);
                if (g == 0) g = smkvds_get_frm(s, buf.data(), int32_t(buf.size()), &len, &st, &en);
                if (g == 0) r.frames.insert({k, size_t(len), hash(buf.data(), size_t(len))});
                else r.results.push_back(g);
                if (g == 1) break;
            }
        };
        read_all(1000);
        int64_t tg = info.duration / 2, reached = 0;
        r.results.push_back(2000 + smkvds_seek(s, &tg, &reached, 0));
        read_all(5);
        smkvds_close(s);
    }
    smkvd_delete(h);
    return r;
}

class Fault : public ::testing::TestWithParam<const char *> {};

TEST_P(Fault, EveryCallFailsOrShortens) {
    mfal::MemFile mem(mfal::read_file(fixture(GetParam())));
    ASSERT_FALSE(mem.data().empty());
    mfal::FaultyFile ff(mem.table());
    Outcome ref = run(ff.table());
    ASSERT_EQ(ref.create_err, 0);
    ASSERT_TRUE(ff.clean());
    int64_t calls = ff.calls();
    ASSERT_GT(calls, 10);
    const std::set<int32_t> create_codes = {0, SMKVD_ERR_OPEN, SMKVD_ERR_FORMAT, SMKVD_ERR_NO_TRACK};
    const std::set<int32_t> codes = {1, -1, -2, -3, -4, 1000 + SMKVD_ERR_OPEN, 1000 + SMKVD_ERR_READ,
                                     2000, 2001, 1999, 1997};
    for (auto kind : {mfal::FaultyFile::Kind::Fail, mfal::FaultyFile::Kind::Short})
        for (int64_t at = 0; at < calls; at++) {
            SCOPED_TRACE(::testing::Message() << "call " << at << (kind == mfal::FaultyFile::Kind::Short ? " short" : " fail"));
            ff.reset();
            ff.set_fault(at, kind);
            Outcome r = run(ff.table());
            ASSERT_TRUE(create_codes.count(r.create_err)) << r.create_err;
            if (at == 0 && kind == mfal::FaultyFile::Kind::Fail) {
                EXPECT_EQ(r.create_err, SMKVD_ERR_OPEN);
            }
            for (auto &f : r.frames) ASSERT_TRUE(ref.frames.count(f)) << "wrong bytes in track " << std::get<0>(f);
            for (int32_t c : r.results) ASSERT_TRUE(codes.count(c)) << c;
            ASSERT_TRUE(ff.clean()) << (ff.errors().empty() ? "handle left open" : ff.errors()[0]);
        }
}

INSTANTIATE_TEST_SUITE_P(Files, Fault, ::testing::Values("ff_h264_cuesfront.mkv", "mm_nocues.mkv"),
                         [](const auto &i) { return std::string(i.param).substr(0, std::string(i.param).find('.')); });

TEST(FaultTable, OpenModesAndLimit) {
    mfal::MemFile mem(mfal::read_file(fixture("ff_h264_aac.mkv")));
    mfal::FaultyFile ff(mem.table());
    smkvd_info info;
    int32_t err;
    smkvd *h = smkvd_create(ff.table(), 0, &info, &err);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(ff.open_modes(), (std::vector<int32_t>{0, 0})); // probe, header walk
    EXPECT_EQ(ff.live(), 0);
    ff.set_open_limit(1);
    smkvds *v = smkvds_open(h, 0, &err);
    ASSERT_NE(v, nullptr);
    smkvds *a = smkvds_open(h, 1, &err);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(err, SMKVD_ERR_OPEN);
    int32_t bytes, entries;
    EXPECT_EQ(smkvd_get_idx_table(h, 0, nullptr, 0, &bytes, &entries), SMKVD_ERR_OPEN);
    ff.set_open_limit(-1);
    a = smkvds_open(h, 1, &err);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(ff.open_modes().back(), 2);
    EXPECT_EQ(ff.open_modes()[2], 6);
    EXPECT_EQ(ff.max_live(), 2);
    smkvds_close(v);
    smkvds_close(a);
    smkvd_delete(h);
    EXPECT_TRUE(ff.clean());
}

} // namespace
