#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "mfal/mfal_testing.h"

namespace {

std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++) v[i] = uint8_t(i * 7 + 3);
    return v;
}

// Same checks over any table holding pattern(1000).
void check_table(scmn_mfal *t) {
    void *a = t->open(t, 0);
    void *b = t->open(t, 6);
    ASSERT_TRUE(a && b);
    uint8_t buf[16];
    ASSERT_EQ(t->read(a, buf, 10), 10);
    EXPECT_EQ(buf[9], uint8_t(9 * 7 + 3));
    int64_t pos = -1;
    EXPECT_EQ(t->tell(b, &pos), 0);
    EXPECT_EQ(pos, 0); // independent position
    ASSERT_EQ(t->read(b, buf, 1), 1);
    EXPECT_EQ(buf[0], 3);
    int64_t k = 100;
    EXPECT_EQ(t->skip(a, &k), 0);
    EXPECT_EQ(t->tell(a, &pos), 0);
    EXPECT_EQ(pos, 110);
    k = 0;
    EXPECT_NE(t->skip(a, &k), 0);
    int64_t at = 995;
    EXPECT_EQ(t->seek(a, &at), 0);
    EXPECT_EQ(t->read(a, buf, 16), 5);
    EXPECT_LE(t->read(a, buf, 16), 0);
    at = 5000; // beyond the end is allowed
    EXPECT_EQ(t->seek(a, &at), 0);
    EXPECT_LE(t->read(a, buf, 1), 0);
    int64_t size = 0;
    EXPECT_EQ(t->size(b, &size), 0);
    EXPECT_EQ(size, 1000);
    EXPECT_EQ(t->close(a), 0);
    EXPECT_EQ(t->close(b), 0);
}

TEST(MfalTesting, Memory) {
    mfal::MemFile m(pattern(1000));
    check_table(m.table());
}

TEST(MfalTesting, Posix) {
    char path[] = "/tmp/mfal_testXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    auto v = pattern(1000);
    ASSERT_EQ(write(fd, v.data(), v.size()), ssize_t(v.size()));
    close(fd);
    mfal::PosixFile p(path);
    check_table(p.table());
    mfal::PosixFile missing("/nonexistent/file");
    EXPECT_EQ(missing.table()->open(missing.table(), 0), nullptr);
    unlink(path);
}

TEST(MfalTesting, FaultyCountsAndFails) {
    mfal::MemFile m(pattern(100));
    mfal::FaultyFile f(m.table());
    scmn_mfal copy = *f.table(); // parsers call their copy
    scmn_mfal *t = &copy;
    f.set_fault(2); // call 0 open, 1 read, 2 read fails
    void *h = t->open(t, 2);
    ASSERT_NE(h, nullptr);
    uint8_t buf[10];
    EXPECT_EQ(t->read(h, buf, 10), 10);
    EXPECT_EQ(t->read(h, buf, 10), -1);
    EXPECT_EQ(t->read(h, buf, 10), 10); // not sticky
    f.set_fault(f.calls(), mfal::FaultyFile::Kind::Short);
    EXPECT_EQ(t->read(h, buf, 10), 5);
    int64_t pos;
    EXPECT_EQ(t->tell(h, &pos), 0);
    EXPECT_EQ(pos, 25);
    f.set_fault(f.calls(), mfal::FaultyFile::Kind::Fail, true);
    EXPECT_NE(t->seek(h, &pos), 0);
    EXPECT_NE(t->tell(h, &pos), 0);
    EXPECT_EQ(t->close(h), -1); // failed close still releases the handle
    EXPECT_EQ(f.live(), 0);
    EXPECT_TRUE(f.clean());
    EXPECT_EQ(f.open_modes(), std::vector<int32_t>{2});
}

TEST(MfalTesting, FaultyFilterAndLimit) {
    mfal::MemFile m(pattern(100));
    mfal::FaultyFile f(m.table());
    scmn_mfal *t = f.table();
    f.set_op_filter(mfal::FaultyFile::Op::Open);
    f.set_fault(1);
    void *a = t->open(t, 0);
    void *b = t->open(t, 0);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(b, nullptr);
    f.set_fault(-1);
    f.set_open_limit(2);
    void *c = t->open(t, 0);
    void *d = t->open(t, 0);
    EXPECT_NE(c, nullptr);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(f.max_live(), 2);
    t->close(a);
    t->close(c);
    EXPECT_TRUE(f.clean());
}

TEST(MfalTesting, FaultyReportsMisuse) {
    mfal::MemFile m(pattern(100));
    mfal::FaultyFile f(m.table());
    scmn_mfal *t = f.table();
    void *a = t->open(t, 0);
    void *b = t->open(t, 0);
    EXPECT_EQ(t->close(a), 0);
    EXPECT_EQ(t->close(a), -1); // twice
    uint8_t buf[4];
    EXPECT_EQ(t->read(a, buf, 4), -1); // after close
    int dummy;
    EXPECT_EQ(t->close(&dummy), -1); // never opened
    EXPECT_FALSE(f.clean());
    EXPECT_EQ(f.errors().size(), 3u);
    EXPECT_EQ(f.live(), 1); // b leaked
    t->close(b);
}

} // namespace
