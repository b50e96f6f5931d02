#include <mfal/mfal_testing.h>
#include <morvext/test_packets.h>
#include <vornff/sflacfd.h>

#include <media/stagefright/DataSource.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/MediaExtractor.h>
#include <media/stagefright/MetaData.h>

#include <gtest/gtest.h>

#include <thread>

using namespace android;
using morvext_test::packets;

namespace android {
sp<MediaExtractor> create(const sp<DataSource> &source);
}

namespace {

class FlacFiles : public ::testing::TestWithParam<std::string> {};

TEST_P(FlacFiles, BuffersMatchParserAndFfprobe)
{
    sp<MediaExtractor> ex = create(new FileSource(morvext_test::fixture(GetParam()).c_str()));
    ASSERT_EQ(ex->countTracks(), 1u);
    sp<MetaData> meta = ex->getTrackMetaData(0);
    ASSERT_NE(meta, nullptr);
    int32_t max_input;
    ASSERT_TRUE(meta->findInt32(kKeyMaxInputSize, &max_input));
    EXPECT_EQ(max_input, 102400);
    uint32_t type;
    const void *cfg;
    size_t cfg_size;
    ASSERT_TRUE(meta->findData(FOURCC('c', 'c', 'f', 'g'), &type, &cfg, &cfg_size));
    EXPECT_EQ(cfg_size, 42u);
    EXPECT_EQ(ex->flags(), 15u);

    mfal::PosixFile file(morvext_test::fixture(GetParam()));
    sflacfd_info info;
    int32_t perr = 0;
    sflacfd *parser = sflacfd_create(file.table(), nullptr, &info, &perr);
    ASSERT_NE(parser, nullptr);
    std::vector<uint8_t> frame(102400);

    const auto want = packets(GetParam());
    sp<MediaSource> track = ex->getTrack(0);
    ASSERT_EQ(track->start(), OK);
    size_t i = 0;
    MediaBuffer *buf;
    status_t err;
    std::vector<int64_t> times;
    while ((err = track->read(&buf)) == OK) {
        ASSERT_LT(i, want.size());
        int64_t t;
        ASSERT_TRUE(buf->meta_data()->findInt64(kKeyTime, &t));
        int32_t len;
        int64_t start, end;
        ASSERT_EQ(sflacfd_get_frm(parser, frame.data(), 102400, &len, &start, &end), 0);
        EXPECT_EQ(t, start / 10) << "frame " << i;
        EXPECT_NEAR(t, want[i].time_us, 1) << "frame " << i;
        EXPECT_EQ(static_cast<int>(buf->range_length()), want[i].size) << "frame " << i;
        EXPECT_EQ(morvext_test::md5(buf->data(), buf->range_length()), want[i].md5) << "frame " << i;
        times.push_back(t);
        buf->release();
        i++;
    }
    EXPECT_EQ(err, ERROR_END_OF_STREAM);
    EXPECT_EQ(i, want.size());
    sflacfd_delete(parser);

    // A seek delivers the frame that holds the target first (its end
    // passes the target).
    ASSERT_GT(times.size(), 4u);
    for (int64_t target : {(times[2] + times[3]) / 2, times[3] + 1, int64_t(1200000)}) {
        SCOPED_TRACE(::testing::Message() << "target " << target);
        int64_t want_t = times[0];
        for (int64_t x : times)
            if (x <= target)
                want_t = x;
        MediaSource::ReadOptions opts;
        opts.setSeekTo(target);
        ASSERT_EQ(track->read(&buf, &opts), OK);
        int64_t t;
        buf->meta_data()->findInt64(kKeyTime, &t);
        EXPECT_EQ(t, want_t);
        buf->release();
    }
    EXPECT_EQ(track->stop(), OK);
}

INSTANTIATE_TEST_SUITE_P(Files, FlacFiles, ::testing::Values("stereo16.flac", "mono24.flac"),
                         [](const auto &info) {
                             std::string s = info.param;
                             for (auto &c : s)
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return s;
                         });

TEST(FlacExtractor, TwoSourcesOfOneFileOnTwoThreads)
{
    // Sources of one extractor share its parser; each read is whole.
    sp<MediaExtractor> ex = create(new FileSource(morvext_test::fixture("stereo16.flac").c_str()));
    ASSERT_EQ(ex->countTracks(), 1u);
    ex->getTrackMetaData(0);
    sp<MediaSource> a = ex->getTrack(0), b = ex->getTrack(0);
    ASSERT_EQ(a->start(), OK);
    ASSERT_EQ(b->start(), OK);
    int frames[2] = {0, 0};
    auto run = [](sp<MediaSource> s, int *n) {
        MediaBuffer *buf;
        while (s->read(&buf) == OK) {
            (*n)++;
            buf->release();
        }
    };
    std::thread ta(run, a, &frames[0]), tb(run, b, &frames[1]);
    ta.join();
    tb.join();
    EXPECT_EQ(static_cast<size_t>(frames[0] + frames[1]), packets("stereo16.flac").size());
    a->stop();
    b->stop();
}

TEST(FlacExtractor, ForeignAndTruncatedSources)
{
    const char text[] = "fLaC but nothing of a stream after the marker";
    EXPECT_EQ(create(new MemorySource(text, sizeof(text)))->countTracks(), 0u);
    const auto bytes = mfal::read_file(morvext_test::fixture("stereo16.flac"));
    ASSERT_GT(bytes.size(), 5000u);
    sp<MediaExtractor> ex = create(new MemorySource(bytes.data(), 5000));
    if (ex->countTracks() == 1) {
        ex->getTrackMetaData(0);
        sp<MediaSource> s = ex->getTrack(0);
        ASSERT_EQ(s->start(), OK);
        MediaBuffer *buf;
        status_t err;
        int n = 0;
        while ((err = s->read(&buf)) == OK && n < 10000) {
            buf->release();
            n++;
        }
        EXPECT_LT(n, 10000);
        EXPECT_TRUE(err == ERROR_END_OF_STREAM || err == ERROR_IO) << err;
        s->stop();
    }
}

}  // namespace
