// FLAC extractor plug-in: one audio track of a native FLAC file.
#define LOG_TAG "SFLACExtractorSO"

#include <morvext/buffered_source.h>
#include <morvext/extractor_log.h>
#include <morvext/single_track_extractor.h>
#include <morvext/mfal_datasource.h>
#include <vornff/sflacfd.h>

#include <media/stagefright/DataSource.h>
#include <media/stagefright/MediaBuffer.h>
#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/MediaExtractor.h>
#include <media/stagefright/MetaData.h>
#include <media/stagefright/foundation/ADebug.h>
#include <utils/Mutex.h>

#include <cstdlib>
#include <vector>

namespace android {

namespace {

constexpr uint32_t kKeyCodecConfig = FOURCC('c', 'c', 'f', 'g');
constexpr int32_t kInputSize = 102400;
constexpr int32_t kFormatTag = 0xF1AC;

}  // namespace

// Owns the parser; shared by the extractor and its sources, whose parser
// calls it serialises.
struct SFLACFDSF : public RefBase {
    sflacfd *handle = nullptr;
    sflacfd_info info{};
    int64_t duration_hint = 0;
    scmn_mfal mfal{};
    Mutex parser_lock;

protected:
    ~SFLACFDSF() override
    {
        if (handle)
            sflacfd_delete(handle);
        scmn_mfal_deinit(&mfal);
    }
};

class SFLACSource : public BufferedSource {
public:
    SFLACSource(const sp<DataSource> &source, const sp<MetaData> &meta, const sp<SFLACFDSF> &holder)
        : BufferedSource(meta), source_(source), holder_(holder)
    {
        if (holder_ != nullptr && holder_->handle) {
            Mutex::Autolock pl(holder_->parser_lock);
            sflacfd_get_info(holder_->handle, &holder_->info);
            if (holder_->info.format_tag != kFormatTag)
                holder_.clear();
        }
    }

    status_t read(MediaBuffer **out, const ReadOptions *options) override;

private:
    sp<DataSource> source_;
    sp<SFLACFDSF> holder_;
};

status_t SFLACSource::read(MediaBuffer **out, const ReadOptions *options)
{
    Mutex::Autolock l(lock_);
    *out = nullptr;
    MediaBuffer *buffer = nullptr;
    const status_t err = acquire_locked(&buffer);
    if (err != OK)
        return err;
    auto fail = [buffer](status_t e) {
        buffer->release();
        return e;
    };
    if (holder_ == nullptr || !holder_->handle)
        return fail(ERROR_IO);
    Mutex::Autolock pl(holder_->parser_lock);
    const sflacfd_info &info = holder_->info;
    auto *data = static_cast<uint8_t *>(buffer->data());
    const int32_t cap = static_cast<int32_t>(buffer->size());
    int32_t length = 0;
    int64_t start = 0, end = 0;
    bool have_frame = false;

    int64_t seek_us;
    ReadOptions::SeekMode mode;
    if (options && options->getSeekTo(&seek_us, &mode)) {
        if (info.seekable != 1)
            return fail(ERROR_UNSUPPORTED);
        if (static_cast<uint64_t>(seek_us) > static_cast<uint64_t>(info.duration / 10))
            return fail(ERROR_END_OF_STREAM);
        const int64_t target = seek_us * 10;
        int64_t reached = 0;
        const int32_t r = sflacfd_seek(holder_->handle, &target, &reached);
        if (r == 1)
            return fail(ERROR_END_OF_STREAM);
        if (r != 0)
            return fail(ERROR_UNSUPPORTED);
        // Drop the frames that end at or before the target; the one whose
        // end passes it is delivered (pre-roll).
        end = reached;
        while (end < target) {
            const int32_t g = sflacfd_get_frm(holder_->handle, data, cap, &length, &start, &end);
            if (g == -7 || (g == 0 && length > cap))
                return fail(ERROR_BUFFER_TOO_SMALL);
            if (g != 0)
                return fail(g == 1 ? ERROR_END_OF_STREAM : ERROR_IO);
            have_frame = end > target;
        }
    }

    const int32_t r = have_frame ? 0 : sflacfd_get_frm(holder_->handle, data, cap, &length, &start, &end);
    if (r == 1)
        return fail(ERROR_END_OF_STREAM);
    if (r == -7 || (r == 0 && length > cap))
        return fail(ERROR_BUFFER_TOO_SMALL);
    if (r != 0)
        return fail(ERROR_IO);
    buffer->set_range(0, static_cast<size_t>(length));
    buffer->meta_data()->setInt64(kKeyTime, start / 10);
    *out = buffer;
    return OK;
}

class SFLACExtractor : public SingleTrackExtractor {
public:
    explicit SFLACExtractor(const sp<DataSource> &source) : SingleTrackExtractor(source, MEDIA_MIMETYPE_AUDIO_FLAC) {}

protected:
    ~SFLACExtractor() override = default;

    int init() override { return init_sflacff(); }
    sp<MediaSource> makeSource() override { return new SFLACSource(source_, track_meta_, holder_); }
    void fillTrackMeta(MetaData *meta) override
    {
        const sflacfd_info &info = holder_->info;
        meta->setCString(kKeyMIMEType, MEDIA_MIMETYPE_AUDIO_FLAC);
        meta->setInt64(kKeyDuration, info.duration / 10);
        meta->setInt32(kKeyMaxInputSize, kInputSize);
        meta->setInt32(kKeyChannelCount, info.channels);
        meta->setInt32(kKeySampleRate, info.sample_rate);
    }
    bool seekable() const override { return holder_ != nullptr && holder_->info.seekable; }

private:
    int init_sflacff();

    sp<SFLACFDSF> holder_;
};

int SFLACExtractor::init_sflacff()
{
    if (holder_ != nullptr)
        return 0;
    holder_ = new SFLACFDSF;
    if (scmn_mfal_init(&holder_->mfal, source_.get()) != 0) {
        holder_.clear();
        return -1;
    }
    int32_t err = 0;
    holder_->handle = sflacfd_create(&holder_->mfal, &holder_->duration_hint, &holder_->info, &err);
    if (!holder_->handle) {
        holder_.clear();
        return -1;
    }
    initialised_ = true;
    int32_t size = 0;
    if (sflacfd_get_fmt(holder_->handle, nullptr, &size) == 0 && size > 0) {
        std::vector<uint8_t> cfg(static_cast<size_t>(size));
        int32_t got = size;
        if (sflacfd_get_fmt(holder_->handle, cfg.data(), &got) == 0 && got > 0 && got <= size)
            track_meta_->setData(kKeyCodecConfig, kKeyCodecConfig, cfg.data(), static_cast<size_t>(got));
    }
    return 1;
}

__attribute__((visibility("default"))) sp<MediaExtractor> create(const sp<DataSource> &source)
{
    return new SFLACExtractor(source);
}

}  // namespace android
