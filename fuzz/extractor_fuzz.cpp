// An extractor plug-in (the one this target links: libmorvmkv, libmorvaac
// or libmorvflac) over the framework's memory data source, used as
// mfx-dump uses it: the file's and every track's metadata, each track
// started and read to its end (the tracks in turn, a buffer each), then a
// seek per track in the mode the input's size picks and a few reads.
#include <platform/log_capture.h>

#include <android/log.h>
#include <media/stagefright/DataSource.h>
#include <media/stagefright/MediaBuffer.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/MediaExtractor.h>
#include <media/stagefright/MetaData.h>

#include <cstdint>
#include <cstring>
#include <vector>

using namespace android;

namespace android {
sp<MediaExtractor> create(const sp<DataSource> &source);
}

namespace {

volatile uint8_t g_sink;

// Reads every byte the metadata hands out (ASan sees a bad size).
void touch(const sp<MetaData> &m)
{
    if (m == nullptr)
        return;
    for (uint32_t key : m->keys()) {
        uint32_t type;
        const void *data;
        size_t size;
        if (!m->findData(key, &type, &data, &size))
            continue;
        const auto *p = static_cast<const uint8_t *>(data);
        uint8_t x = 0;
        for (size_t i = 0; i < size; i++)
            x ^= p[i];
        g_sink = x;
    }
}

// One buffer: its range within the data, its bytes and metadata read.
bool take(const sp<MediaSource> &src, const MediaSource::ReadOptions *opts)
{
    MediaBuffer *buf = nullptr;
    if (src->read(&buf, opts) != OK)
        return false;
    if (buf == nullptr)
        __builtin_trap();
    if (buf->range_offset() > buf->size() || buf->range_length() > buf->size() - buf->range_offset())
        __builtin_trap();
    const auto *p = static_cast<const uint8_t *>(buf->data()) + buf->range_offset();
    uint8_t x = 0;
    for (size_t i = 0; i < buf->range_length(); i++)
        x ^= p[i];
    g_sink = x;
    touch(buf->meta_data());
    buf->release();
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = [] {
        platform::log_set_stderr_priority(ANDROID_LOG_FATAL);
        return true;
    }();
    (void)quiet;
    sp<DataSource> source = new MemorySource(data, size);
    sp<MediaExtractor> ex = create(source);
    if (ex == nullptr)
        return 0;
    touch(ex->getMetaData());
    const size_t n = ex->countTracks();
    std::vector<sp<MediaSource>> tracks;
    std::vector<int64_t> durations;
    for (size_t i = 0; i < n && i < 64; i++) {
        sp<MetaData> meta = ex->getTrackMetaData(i);
        touch(meta);
        sp<MediaSource> src = ex->getTrack(i);
        if (src == nullptr || src->start() != OK)
            continue;
        touch(src->getFormat());
        int64_t duration = 0;
        if (meta != nullptr)
            meta->findInt64(kKeyDuration, &duration);
        tracks.push_back(src);
        durations.push_back(duration);
    }
    // The tracks in turn, as mfx-dump's threads would interleave them.
    std::vector<bool> open(tracks.size(), true);
    for (int budget = 0, left = int(tracks.size()); left > 0 && budget < 20000; budget++) {
        for (size_t i = 0; i < tracks.size(); i++) {
            if (open[i] && !take(tracks[i], nullptr)) {
                open[i] = false;
                left--;
            }
        }
    }
    // Seeks: a quarter into the track (or its start), then a few reads.
    const auto mode = static_cast<MediaSource::ReadOptions::SeekMode>(size % 4);
    for (size_t i = 0; i < tracks.size(); i++) {
        MediaSource::ReadOptions opts;
        opts.setSeekTo(durations[i] > 0 ? durations[i] / 4 : 0, mode);
        if (take(tracks[i], &opts))
            for (int k = 0; k < 3 && take(tracks[i], nullptr); k++) {
            }
        tracks[i]->stop();
    }
    return 0;
}
