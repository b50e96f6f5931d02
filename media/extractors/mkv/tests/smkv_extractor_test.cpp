#include <mfal/mfal_testing.h>
#include <morvext/test_packets.h>
#include <vornff/smkvd.h>

#include <media/stagefright/DataSource.h>
#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/MediaExtractor.h>
#include <media/stagefright/MetaData.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <thread>

using namespace android;
using morvext_test::packets;

namespace android {
sp<MediaExtractor> create(const sp<DataSource> &source);
}

namespace {

constexpr uint32_t kCcfg = FOURCC('c', 'c', 'f', 'g');
constexpr uint32_t kKerr = FOURCC('k', 'e', 'r', 'r');

sp<MediaExtractor> open_file(const std::string &name)
{
    return create(new FileSource(morvext_test::fixture(name).c_str()));
}

int32_t int_key(const sp<MetaData> &m, uint32_t key)
{
    int32_t v = INT32_MIN;
    m->findInt32(key, &v);
    return v;
}

std::string mime_of(const sp<MetaData> &m)
{
    const char *s = "";
    m->findCString(kKeyMIMEType, &s);
    return s;
}

// Reads a whole track and checks every buffer against the parser's own
// frames (times / 10) and, where the parser hands the bytes out as
// stored, ffprobe's packets.
void check_track(const std::string &file, size_t track, int stream, bool bytes_as_stored)
{
    sp<MediaExtractor> ex = open_file(file);
    ASSERT_GT(ex->countTracks(), track);
    sp<MediaSource> src = ex->getTrack(track);
    ASSERT_NE(src, nullptr);
    ASSERT_EQ(src->start(), OK);

    mfal::PosixFile posix(morvext_test::fixture(file));
    smkvd_info info;
    int32_t err = 0;
    smkvd *parser = smkvd_create(posix.table(), 0, &info, &err);
    ASSERT_NE(parser, nullptr);
    smkvds *s = smkvds_open(parser, stream, &err);
    ASSERT_NE(s, nullptr);
    std::vector<uint8_t> frame(0x180000);

    const auto want = packets(file, stream);
    size_t i = 0;
    MediaBuffer *buf;
    status_t st;
    while ((st = src->read(&buf)) == OK) {
        int32_t len;
        int64_t start, end;
        ASSERT_EQ(smkvds_get_frm(s, frame.data(), static_cast<int32_t>(frame.size()), &len, &start, &end), 0);
        int64_t t;
        ASSERT_TRUE(buf->meta_data()->findInt64(kKeyTime, &t));
        EXPECT_EQ(t, start / 10) << file << " frame " << i;
        ASSERT_EQ(static_cast<int32_t>(buf->range_length()), len) << file << " frame " << i;
        EXPECT_EQ(std::memcmp(buf->data(), frame.data(), static_cast<size_t>(len)), 0);
        ASSERT_LT(i, want.size());
        if (bytes_as_stored) {
            EXPECT_EQ(t, want[i].time_us) << file << " frame " << i;
            EXPECT_EQ(static_cast<int>(buf->range_length()), want[i].size) << file << " frame " << i;
            EXPECT_EQ(morvext_test::md5(buf->data(), buf->range_length()), want[i].md5);
        }
        buf->release();
        i++;
    }
    EXPECT_EQ(st, ERROR_END_OF_STREAM);
    EXPECT_EQ(i, want.size()) << file << " track " << track;
    smkvds_close(s);
    smkvd_delete(parser);
    src->stop();
}

TEST(MkvExtractor, H264AndAacTracks)
{
    sp<MediaExtractor> ex = open_file("h264_aac.mkv");
    ASSERT_EQ(ex->countTracks(), 2u);
    EXPECT_EQ(mime_of(ex->getMetaData()), "video/mkv");
    sp<MetaData> v = ex->getTrackMetaData(0), a = ex->getTrackMetaData(1);
    EXPECT_EQ(mime_of(v), "video/avc");
    EXPECT_EQ(int_key(v, kKerr), 0);
    EXPECT_EQ(int_key(v, kKeyWidth), 320);
    EXPECT_EQ(int_key(v, kKeyHeight), 240);
    EXPECT_EQ(int_key(v, kKeyMaxInputSize), 0x180000);
    uint32_t type;
    const void *cfg;
    size_t size;
    ASSERT_TRUE(v->findData(kCcfg, &type, &cfg, &size));
    ASSERT_GE(size, 4u);
    EXPECT_EQ(std::memcmp(cfg, "\0\0\0\1", 4), 0); // start-code form
    int64_t interval;
    EXPECT_TRUE(v->findInt64(FOURCC('a', 'v', 'g', 'I'), &interval));
    EXPECT_EQ(mime_of(a), "audio/mp4a-latm");
    EXPECT_EQ(int_key(a, kKerr), 0);
    EXPECT_EQ(int_key(a, kKeySampleRate), 44100);
    EXPECT_EQ(int_key(a, kKeyChannelCount), 1);
    EXPECT_EQ(int_key(a, kKeyMaxInputSize), 0x80000);
    EXPECT_EQ(int_key(a, FOURCC('z', 'e', 'v', 'E')), 1);
    const char *lang;
    ASSERT_TRUE(a->findCString(kKeyMediaLanguage, &lang));
    EXPECT_STREQ(lang, "fre");
    int64_t dura;
    ASSERT_TRUE(a->findInt64(kKeyDuration, &dura));
    EXPECT_NEAR(static_cast<double>(dura), 2e6, 1e5);
    EXPECT_TRUE(a->findData(kCcfg, &type, &cfg, &size));
    EXPECT_EQ(ex->flags(), 15u);

    check_track("h264_aac.mkv", 0, 0, false); // NAL lengths become start codes
    check_track("h264_aac.mkv", 1, 1, true);
}

TEST(MkvExtractor, Vp8AndVorbisTracks)
{
    sp<MediaExtractor> ex = open_file("vp8_vorbis.webm");
    ASSERT_EQ(ex->countTracks(), 2u);
    sp<MetaData> a = ex->getTrackMetaData(1);
    EXPECT_EQ(mime_of(ex->getTrackMetaData(0)), "video/x-vnd.on2.vp8");
    EXPECT_EQ(int_key(ex->getTrackMetaData(0), kKerr), 0);
    EXPECT_EQ(mime_of(a), "audio/vorbis");
    EXPECT_EQ(int_key(a, kKerr), 0);
    uint32_t type;
    const void *data;
    size_t size;
    ASSERT_TRUE(a->findData(kKeyVorbisInfo, &type, &data, &size));
    EXPECT_EQ(static_cast<const uint8_t *>(data)[0], 1);
    ASSERT_TRUE(a->findData(kKeyVorbisBooks, &type, &data, &size));
    EXPECT_EQ(static_cast<const uint8_t *>(data)[0], 5);
    EXPECT_TRUE(a->findData(kCcfg, &type, &data, &size));
    check_track("vp8_vorbis.webm", 0, 0, true);
    check_track("vp8_vorbis.webm", 1, 1, true);
}

// mkvmerge's laced AAC: one buffer a frame, as many as ffprobe has
// packets, with their bytes; times stepped by the frame duration.
TEST(MkvExtractor, LacedAacOneFrameABuffer)
{
    sp<MediaExtractor> ex = open_file("aac_laced.mkv");
    ASSERT_EQ(ex->countTracks(), 1u);
    sp<MediaSource> src = ex->getTrack(0);
    ASSERT_EQ(src->start(), OK);
    const auto want = packets("aac_laced.mkv", 0);
    ASSERT_GT(want.size(), 80u);
    size_t i = 0;
    MediaBuffer *buf;
    int64_t prev = -1;
    while (src->read(&buf) == OK) {
        ASSERT_LT(i, want.size());
        int64_t t;
        ASSERT_TRUE(buf->meta_data()->findInt64(kKeyTime, &t));
        EXPECT_EQ(static_cast<int>(buf->range_length()), want[i].size) << "frame " << i;
        EXPECT_EQ(morvext_test::md5(buf->data(), buf->range_length()), want[i].md5) << "frame " << i;
        // ffprobe rounds each lace to its 1 ms time base
        EXPECT_NEAR(static_cast<double>(t), static_cast<double>(want[i].time_us), 3000.0) << "frame " << i;
        EXPECT_GT(t, prev);
        prev = t;
        buf->release();
        i++;
    }
    EXPECT_EQ(i, want.size());
    // a seek keeps one frame a buffer
    MediaSource::ReadOptions opts;
    opts.setSeekTo(1000000);
    ASSERT_EQ(src->read(&buf, &opts), OK);
    EXPECT_LT(static_cast<int>(buf->range_length()), 1000);
    buf->release();
    src->stop();
}

TEST(MkvExtractor, Verdicts)
{
    const struct {
        const char *file;
        int kerr;
    } cases[] = {{"hevc.mkv", -1002}, {"h264_1440.mkv", -1003}, {"vp9_4k.webm", -1004}};
    for (auto c : cases) {
        sp<MediaExtractor> ex = open_file(c.file);
        ASSERT_EQ(ex->countTracks(), 1u) << c.file;
        EXPECT_EQ(int_key(ex->getTrackMetaData(0), kKerr), c.kerr) << c.file;
    }
    // Only the first of two video tracks is offered.
    EXPECT_EQ(open_file("two_video.mkv")->countTracks(), 1u);
}

TEST(MkvExtractor, TwoSourcesReadTogether)
{
    sp<MediaExtractor> ex = open_file("h264_aac.mkv");
    ASSERT_EQ(ex->countTracks(), 2u);
    sp<MediaSource> v = ex->getTrack(0), a = ex->getTrack(1);
    ASSERT_EQ(v->start(), OK);
    ASSERT_EQ(a->start(), OK);
    ex.clear(); // the sources keep the parser alive
    int n[2] = {0, 0};
    auto run = [](sp<MediaSource> s, int *count) {
        MediaBuffer *buf;
        MediaSource::ReadOptions seek;
        seek.setSeekTo(1000000);
        for (int round = 0; round < 2; round++) {
            while (s->read(&buf, round && *count == 0 ? &seek : nullptr) == OK) {
                (*count)++;
                buf->release();
            }
        }
    };
    std::thread tv(run, v, &n[0]), ta(run, a, &n[1]);
    tv.join();
    ta.join();
    EXPECT_EQ(static_cast<size_t>(n[0]), packets("h264_aac.mkv", 0).size());
    EXPECT_EQ(static_cast<size_t>(n[1]), packets("h264_aac.mkv", 1).size());
    v->stop();
    a->stop();
}

TEST(MkvExtractor, SeekModesAndEnd)
{
    sp<MediaExtractor> ex = open_file("h264_aac.mkv");
    sp<MediaSource> v = ex->getTrack(0);
    ASSERT_EQ(v->start(), OK);
    const auto want = packets("h264_aac.mkv", 0);
    std::vector<int64_t> keys;
    for (const auto &p : want)
        if (p.key)
            keys.push_back(p.time_us);
    ASSERT_GE(keys.size(), 2u);
    MediaBuffer *buf;
    MediaSource::ReadOptions opts;
    int64_t t;
    opts.setSeekTo(keys[1] - 1000, MediaSource::ReadOptions::SEEK_PREVIOUS_SYNC);
    ASSERT_EQ(v->read(&buf, &opts), OK);
    buf->meta_data()->findInt64(kKeyTime, &t);
    EXPECT_EQ(t, keys[0]);
    buf->release();
    opts.setSeekTo(keys[0] + 1000, MediaSource::ReadOptions::SEEK_NEXT_SYNC);
    ASSERT_EQ(v->read(&buf, &opts), OK);
    buf->meta_data()->findInt64(kKeyTime, &t);
    EXPECT_EQ(t, keys[1]);
    buf->release();
    opts.setSeekTo(100000000);
    EXPECT_EQ(v->read(&buf, &opts), ERROR_END_OF_STREAM);
    EXPECT_EQ(buf, nullptr);
    v->stop();
}

TEST(MkvExtractor, MoreTracksThanKept)
{
    // 40 tracks: the parser refuses a file with more than 31 track
    // entries, so nothing is offered and later calls stay refused.
    sp<MediaExtractor> many = open_file("many_tracks.mka");
    EXPECT_EQ(many->countTracks(), 0u);
    EXPECT_EQ(many->getTrack(0), nullptr);
    EXPECT_EQ(many->countTracks(), 0u);

    // More sources than the holder's stream table keeps: each reads to
    // its end and closes its own stream.
    sp<MediaExtractor> ex = open_file("h264_aac.mkv");
    ASSERT_EQ(ex->countTracks(), 2u);
    std::vector<sp<MediaSource>> sources;
    for (size_t i = 0; i < 40; i++)
        sources.push_back(ex->getTrack(i % 2));
    for (auto &s : sources) {
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->start(), OK);
        MediaBuffer *buf;
        status_t err;
        while ((err = s->read(&buf)) == OK)
            buf->release();
        EXPECT_EQ(err, ERROR_END_OF_STREAM);
        s->stop();
    }
}

TEST(MkvExtractor, BadSources)
{
    class Failing : public DataSource {
    public:
        status_t initCheck() const override { return OK; }
        ssize_t readAt(off64_t, void *, size_t) override { return ERROR_IO; }
    };
    EXPECT_EQ(create(new Failing)->countTracks(), 0u);
    const char text[] = "\x1a\x45\xdf\xa3 but then nothing that makes a file";
    sp<MediaExtractor> ex = create(new MemorySource(text, sizeof(text)));
    EXPECT_EQ(ex->countTracks(), 0u);
    EXPECT_EQ(ex->getTrack(0), nullptr);
    EXPECT_EQ(ex->countTracks(), 0u);
    // A truncated file: whatever is offered reads to an end.
    const auto bytes = mfal::read_file(morvext_test::fixture("h264_aac.mkv"));
    for (size_t cut : {size_t(200), size_t(3000), bytes.size() / 2}) {
        sp<MediaExtractor> t = create(new MemorySource(bytes.data(), cut));
        for (size_t i = 0; i < t->countTracks(); i++) {
            sp<MediaSource> s = t->getTrack(i);
            ASSERT_NE(s, nullptr);
            ASSERT_EQ(s->start(), OK);
            MediaBuffer *buf;
            int guard = 0;
            while (s->read(&buf) == OK && guard++ < 100000)
                buf->release();
            EXPECT_LT(guard, 100000);
            s->stop();
        }
    }
}

// ffmpeg's file with its audio track's TrackType (0x83, one byte) made
// 0x21 (metadata): a track of a kind the plug-in reads nothing from. It
// is offered with the unknown MIME type; starting it is refused (it has
// no buffer size), the video track still reads.
TEST(MkvExtractor, TrackOfAnotherKindIsRefusedAtStart)
{
    auto bytes = mfal::read_file(morvext_test::fixture("h264_aac.mkv"));
    const uint8_t tracks_id[] = {0x16, 0x54, 0xAE, 0x6B}, audio_type[] = {0x83, 0x81, 0x02};
    auto at = std::search(bytes.begin(), bytes.end(), std::begin(tracks_id), std::end(tracks_id));
    ASSERT_NE(at, bytes.end());
    at = std::search(at, bytes.end(), std::begin(audio_type), std::end(audio_type));
    ASSERT_NE(at, bytes.end());
    at[2] = 0x21;
    sp<MediaExtractor> ex = create(new MemorySource(bytes.data(), bytes.size()));
    ASSERT_EQ(ex->countTracks(), 2u);
    EXPECT_EQ(mime_of(ex->getTrackMetaData(0)), "video/avc");
    EXPECT_EQ(mime_of(ex->getTrackMetaData(1)), MEDIA_MIMETYPE_UNKNOWN);
    sp<MediaSource> other = ex->getTrack(1);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->start(), ERROR_UNSUPPORTED);
    sp<MediaSource> video = ex->getTrack(0);
    ASSERT_EQ(video->start(), OK);
    MediaBuffer *buf = nullptr;
    int frames = 0;
    while (video->read(&buf) == OK) {
        buf->release();
        frames++;
    }
    EXPECT_EQ(frames, 50);
    video->stop();
}

}  // namespace
