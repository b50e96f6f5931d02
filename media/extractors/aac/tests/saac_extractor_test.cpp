#include <mfal/mfal_testing.h>
#include <morvcp/morvcp.h>
#include <vornff/saacfd.h>
#include <morvext/test_packets.h>

#include <media/stagefright/DataSource.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/MediaExtractor.h>
#include <media/stagefright/MetaData.h>
#include <android/log.h>
#include <platform/log_capture.h>

#include <gtest/gtest.h>

#include <cstring>

using namespace android;
using morvext_test::packets;

#define CACHING_SOURCE_CLASS SAACDataSource
#include <morvext/caching_data_source.h>

namespace android {
sp<MediaExtractor> create(const sp<DataSource> &source);
}  // namespace android

namespace {

sp<MediaExtractor> open_file(const std::string &name)
{
    sp<DataSource> src = new FileSource(morvext_test::fixture(name).c_str());
    EXPECT_EQ(src->initCheck(), OK);
    return create(src);
}

class AacFiles : public ::testing::TestWithParam<std::string> {};

TEST_P(AacFiles, BuffersMatchFfprobePackets)
{
    sp<MediaExtractor> ex = open_file(GetParam());
    ASSERT_EQ(ex->countTracks(), 1u);
    sp<MetaData> meta = ex->getTrackMetaData(0);
    ASSERT_NE(meta, nullptr);
    const char *mime;
    ASSERT_TRUE(meta->findCString(kKeyMIMEType, &mime));
    EXPECT_STREQ(mime, "audio/mp4a-latm");
    int32_t rate, channels, max_input;
    EXPECT_TRUE(meta->findInt32(kKeySampleRate, &rate));
    EXPECT_TRUE(meta->findInt32(kKeyChannelCount, &channels));
    ASSERT_TRUE(meta->findInt32(kKeyMaxInputSize, &max_input));
    EXPECT_EQ(max_input, static_cast<int32_t>((2 + 4608) * 1.2));
    uint32_t type;
    const void *cfg;
    size_t cfg_size;
    ASSERT_TRUE(meta->findData(FOURCC('c', 'c', 'f', 'g'), &type, &cfg, &cfg_size));
    EXPECT_EQ(cfg_size, 2u);
    const char *file_mime;
    EXPECT_TRUE(ex->getMetaData()->findCString(kKeyMIMEType, &file_mime));

    const auto want = packets(GetParam());
    ASSERT_FALSE(want.empty());
    // The parser read directly gives the times the buffers must carry.
    mfal::PosixFile file(morvext_test::fixture(GetParam()));
    saacfd_info info;
    int32_t perr = 0;
    saacfd *parser = saacfd_create(file.table(), nullptr, &info, &perr);
    ASSERT_NE(parser, nullptr);
    std::vector<uint8_t> frame(SAACFD_MAX_FRAME);

    sp<MediaSource> track = ex->getTrack(0);
    ASSERT_EQ(track->start(), OK);
    size_t i = 0;
    MediaBuffer *buf;
    status_t err;
    while ((err = track->read(&buf)) == OK) {
        ASSERT_LT(i, want.size());
        int64_t t;
        ASSERT_TRUE(buf->meta_data()->findInt64(kKeyTime, &t));
        int32_t len;
        int64_t start, end;
        ASSERT_EQ(saacfd_get_frm(parser, frame.data(), SAACFD_MAX_FRAME, &len, &start, &end), 0);
        EXPECT_EQ(t, start / 10) << "frame " << i;
        // The parser adds whole 100 ns frame durations, so its times run a
        // little behind ffprobe's exact ones.
        EXPECT_NEAR(t, want[i].time_us, 2 + 0.1 * static_cast<double>(i)) << "frame " << i;
        EXPECT_EQ(static_cast<int>(buf->range_length()), want[i].size) << "frame " << i;
        EXPECT_EQ(morvext_test::md5(static_cast<uint8_t *>(buf->data()) + buf->range_offset(),
                                    buf->range_length()),
                  want[i].md5)
            << "frame " << i;
        buf->release();
        i++;
    }
    EXPECT_EQ(err, ERROR_END_OF_STREAM);
    EXPECT_EQ(i, want.size());
    EXPECT_EQ(track->read(&buf), ERROR_END_OF_STREAM);

    // Seeking: to a time inside the file, then past its end.
    MediaSource::ReadOptions opts;
    opts.setSeekTo(want[want.size() / 2].time_us);
    ASSERT_EQ(track->read(&buf, &opts), OK);
    int64_t t;
    buf->meta_data()->findInt64(kKeyTime, &t);
    EXPECT_LE(t, want[want.size() / 2].time_us);
    buf->release();
    int64_t duration;
    ASSERT_TRUE(meta->findInt64(kKeyDuration, &duration));
    opts.setSeekTo(duration + 1000000);
    EXPECT_EQ(track->read(&buf, &opts), ERROR_END_OF_STREAM);
    EXPECT_EQ(buf, nullptr);
    EXPECT_EQ(track->stop(), OK);
    saacfd_delete(parser);
}

INSTANTIATE_TEST_SUITE_P(Files, AacFiles,
                         ::testing::Values("stereo44.aac", "mono8.aac", "surround48.aac", "mono7350.aac"),
                         [](const auto &info) {
                             std::string s = info.param;
                             for (auto &c : s)
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return s;
                         });

// A source whose reads fail and one holding no AAC: no track, no crash.
class FailingSource : public DataSource {
public:
    status_t initCheck() const override { return OK; }
    ssize_t readAt(off64_t, void *, size_t) override { return ERROR_IO; }
    status_t getSize(off64_t *size) override
    {
        *size = 1000;
        return OK;
    }
};

TEST(AacExtractor, UnreadableAndForeignSources)
{
    EXPECT_EQ(create(new FailingSource)->countTracks(), 0u);
    const char text[] = "this is not an AAC file at all, just some text";
    sp<MediaExtractor> ex = create(new MemorySource(text, sizeof(text)));
    EXPECT_EQ(ex->countTracks(), 0u);
    EXPECT_EQ(ex->getTrack(0), nullptr);
    EXPECT_EQ(ex->getTrackMetaData(0), nullptr);
}

TEST(AacExtractor, DurationHintFromCachingSource)
{
    // A caching source of unknown size asks for no duration scan and logs.
    class Unsized : public FileSource {
    public:
        using FileSource::FileSource;
        status_t getSize(off64_t *) override { return ERROR_UNSUPPORTED; }
    };
    sp<SAACDataSource> cache = new SAACDataSource(
        new Unsized(morvext_test::fixture("stereo44.aac").c_str()));
    class Caching : public DataSource {
    public:
        explicit Caching(const sp<DataSource> &s) : s_(s) {}
        status_t initCheck() const override { return OK; }
        ssize_t readAt(off64_t o, void *d, size_t n) override { return s_->readAt(o, d, n); }
        status_t getSize(off64_t *size) override { return s_->getSize(size); }
        uint32_t flags() override { return kIsCachingDataSource; }

    private:
        sp<DataSource> s_;
    };
    platform::log_set_stderr_priority(ANDROID_LOG_SILENT);
    platform::log_capture_begin();
    sp<MediaExtractor> ex = create(new Caching(cache));
    ASSERT_EQ(ex->countTracks(), 1u);
    const auto lines = platform::log_capture_end();
    platform::log_set_stderr_priority(ANDROID_LOG_VERBOSE);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "E/SAACExtractorSO: [QELTA]mSAacfdSf->mInitDsc.duration");
    // No duration known: the file is not seekable.
    EXPECT_EQ(ex->flags(), static_cast<uint32_t>(MediaExtractor::CAN_PAUSE));
}

TEST(CachingSource, ServesOnlyWholeReadsInsideTheRange)
{
    std::vector<uint8_t> bytes(4000);
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = static_cast<uint8_t>(i * 7);
    class Counting : public MemorySource {
    public:
        using MemorySource::MemorySource;
        ssize_t readAt(off64_t o, void *d, size_t n) override
        {
            reads++;
            return MemorySource::readAt(o, d, n);
        }
        int reads = 0;
    };
    sp<Counting> inner = new Counting(bytes.data(), bytes.size());
    sp<SAACDataSource> cache = new SAACDataSource(inner);
    ASSERT_EQ(cache->setCachedRange(1000, 500), OK);
    const int base = inner->reads;
    uint8_t buf[200];
    EXPECT_EQ(cache->readAt(1400, buf, 100), 100);
    EXPECT_EQ(inner->reads, base);
    EXPECT_EQ(std::memcmp(buf, bytes.data() + 1400, 100), 0);
    EXPECT_EQ(cache->readAt(1400, buf, 200), 200);
    EXPECT_EQ(inner->reads, base + 1);
    EXPECT_EQ(std::memcmp(buf, bytes.data() + 1400, 200), 0);
    // A range over the end of the source is refused and leaves no cache.
    EXPECT_EQ(cache->setCachedRange(3900, 500), -1004);
    EXPECT_EQ(cache->readAt(3900, buf, 10), 10);
    EXPECT_EQ(inner->reads, base + 3);
}

}  // namespace
