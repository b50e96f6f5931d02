// MPEG audio parser cases built in memory: bit-rate seeking on a long CBR
// stream, the index, the end of data, genres and bad handles.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <mediathumb/smp123fd.h>
#include <mfal/mfal_testing.h>

namespace {

// MPEG-1 Layer III, 128 kbit/s, 44100 Hz, stereo, no padding: 417 bytes.
std::vector<uint8_t> cbr(int frames)
{
    std::vector<uint8_t> v;
    for (int i = 0; i < frames; ++i) {
        const uint8_t h[4] = {0xFF, 0xFB, 0x90, 0x04};
        v.insert(v.end(), h, h + 4);
        v.insert(v.end(), 413, uint8_t(i));
    }
    return v;
}

smp123fd *open(mfal::MemFile &m, smp123fd_info *info, int32_t *err)
{
    const int64_t hint = 0;
    return smp123fd_create(m.table(), &hint, info, err);
}

constexpr int64_t kFrame = 1152LL * 10000000 / 44100;

TEST(Mp123, BitRateSeekOnALongStream)
{
    mfal::MemFile m(cbr(2000)); // about 52 s
    smp123fd_info info;
    int32_t err = 1;
    smp123fd *h = open(m, &info, &err);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(info.duration, int64_t(2000) * 417 * 10000000 / 16000);
    EXPECT_EQ(smp123fd_index_count(h), 1);
    // beyond the index: the bit-rate estimate, on a frame, the time as asked
    const int64_t t = 300000000;
    int64_t found = 0;
    ASSERT_EQ(smp123fd_seek(h, &t, &found), 0);
    EXPECT_EQ(found, t);
    const int64_t p = smp123fd_position(h);
    EXPECT_EQ(p % 417, 0);
    EXPECT_NEAR(double(p), double(t) * 16000 / 10000000, 417.0);
    std::vector<uint8_t> buf(2048);
    int32_t len;
    int64_t st, en;
    for (int i = 0; i < 400; ++i) ASSERT_EQ(smp123fd_get_frm(h, buf.data(), 2048, &len, &st, &en), 0);
    EXPECT_EQ(smp123fd_index_count(h), 1); // bit-rate mode adds nothing
    // a huge time cannot overflow the estimate: it lands past the end
    const int64_t huge = INT64_MAX;
    EXPECT_EQ(smp123fd_seek(h, &huge, &found), 1);
    // back to the start through the index, then reading fills it
    const int64_t zero = 0;
    ASSERT_EQ(smp123fd_seek(h, &zero, &found), 0);
    EXPECT_EQ(found, 0);
    int n = 0;
    while (smp123fd_get_frm(h, buf.data(), 2048, &len, &st, &en) == 0) ++n;
    EXPECT_EQ(n, 2000);
    EXPECT_EQ(smp123fd_index_count(h), 1 + int32_t(int64_t(2000) * kFrame / 50000000));
    // a seek inside the index lands on the entry at or before the time
    const int64_t t2 = 123456789;
    ASSERT_EQ(smp123fd_seek(h, &t2, &found), 0);
    EXPECT_LE(found, t2);
    EXPECT_GT(found, t2 - 50000000 - kFrame);
    ASSERT_EQ(smp123fd_get_frm(h, nullptr, 0, &len, &st, &en), 0);
    EXPECT_EQ(st, found);
    EXPECT_EQ(smp123fd_position(h) % 417, 0);
    // a buffer smaller than the frame is refused, nothing consumed
    EXPECT_EQ(smp123fd_get_frm(h, buf.data(), 100, &len, &st, &en), -4);
    EXPECT_EQ(smp123fd_get_frm(h, buf.data(), 2048, &len, &st, &en), 0);
    EXPECT_EQ(st, found);
    smp123fd_delete(h);
}

// Xing with a frame count of 1 gives a duration of 0: the bit-rate seek
// cannot divide by it and falls back to the index.
TEST(Mp123, XingOneFrameSeek)
{
    auto v = cbr(200);
    const uint8_t xing[12] = {'X', 'i', 'n', 'g', 0, 0, 0, 1, 0, 0, 0, 1};
    std::memcpy(&v[36], xing, sizeof xing);
    mfal::MemFile m(v);
    smp123fd_info info;
    int32_t err = 1;
    smp123fd *h = open(m, &info, &err);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(info.vbr, 1);
    EXPECT_EQ(info.duration, 0);
    const int64_t t = 100000000;
    int64_t found = -1;
    EXPECT_EQ(smp123fd_seek(h, &t, &found), 0);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(smp123fd_position(h), 417); // the frame after the Xing frame
    smp123fd_delete(h);
}

// A Xing byte count below the file's: frames follow the estimated end, so
// a bit-rate seek to the largest time finds one; its end time saturates.
TEST(Mp123, BitRateSeekToTheLargestTime)
{
    auto v = cbr(200);
    const uint8_t xing[12] = {'X', 'i', 'n', 'g', 0, 0, 0, 2, 0, 0, 0x51, 0x72}; // 20850 bytes
    std::memcpy(&v[36], xing, sizeof xing);
    mfal::MemFile m(v);
    smp123fd_info info;
    int32_t err = 1;
    smp123fd *h = open(m, &info, &err);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(info.duration, int64_t(20850 - 417) * 10000000 / 16000);
    const int64_t t = INT64_MAX;
    int64_t found = 0;
    ASSERT_EQ(smp123fd_seek(h, &t, &found), 0);
    EXPECT_EQ(found, INT64_MAX);
    std::vector<uint8_t> buf(2048);
    int32_t len;
    int64_t st, en;
    ASSERT_EQ(smp123fd_get_frm(h, buf.data(), 2048, &len, &st, &en), 0);
    EXPECT_EQ(st, INT64_MAX);
    EXPECT_EQ(en, INT64_MAX);
    smp123fd_delete(h);
}

TEST(Mp123, LastFrameBeforeTagAndNoFrame)
{
    auto v = cbr(3);
    v.erase(v.end() - 100, v.end()); // the last frame is cut: not accepted
    mfal::MemFile cut(v);
    smp123fd_info info;
    int32_t err = 0;
    smp123fd *h = open(cut, &info, &err);
    ASSERT_NE(h, nullptr);
    std::vector<uint8_t> buf(2048);
    int32_t len;
    int64_t st, en;
    int n = 0;
    while (smp123fd_get_frm(h, buf.data(), 2048, &len, &st, &en) == 0) ++n;
    EXPECT_EQ(n, 2);
    smp123fd_delete(h);

    mfal::MemFile junk(std::vector<uint8_t>(5000, 0x11));
    EXPECT_EQ(open(junk, &info, &err), nullptr);
    EXPECT_EQ(err, -3);
    mfal::MemFile empty(std::vector<uint8_t>{});
    EXPECT_EQ(open(empty, &info, &err), nullptr);
    EXPECT_EQ(err, -3);
}

TEST(Mp123, GenresAndBadHandles)
{
    EXPECT_STREQ(smp123fd_genre(0), "Blues");
    EXPECT_STREQ(smp123fd_genre(17), "Rock");
    EXPECT_STREQ(smp123fd_genre(67), "Psychadelic");
    EXPECT_STREQ(smp123fd_genre(146), "Jpop");
    EXPECT_STREQ(smp123fd_genre(147), "Synthpop");
    EXPECT_EQ(smp123fd_genre(148), nullptr);
    int32_t len;
    int64_t st, en, t = 0;
    uint32_t fake[64] = {};
    EXPECT_EQ(smp123fd_get_frm(reinterpret_cast<smp123fd *>(fake), nullptr, 0, &len, &st, &en), -2);
    EXPECT_EQ(smp123fd_seek(nullptr, &t, &st), -2);
    smp123fd_delete(nullptr);
    smp123fd_delete(reinterpret_cast<smp123fd *>(fake));
}

} // namespace
