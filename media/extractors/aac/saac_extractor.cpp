// AAC extractor plug-in: one audio track of a raw ADTS or ADIF file.
#define LOG_TAG "SAACExtractorSO"

#include <morvcmn/morvcmn.h>
#include <morvcp/morvcp.h>
#include <morvext/buffered_source.h>
#include <morvext/extractor_log.h>
#include <morvext/single_track_extractor.h>
#include <morvext/mfal_datasource.h>
#include <vornff/saacfd.h>

#include <media/stagefright/DataSource.h>
#include <media/stagefright/MediaBuffer.h>
#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/MediaExtractor.h>
#include <media/stagefright/MetaData.h>
#include <media/stagefright/foundation/ADebug.h>
#include <utils/Mutex.h>

#include <cstdlib>
#include <cstring>

namespace android {

namespace {

constexpr uint32_t kKeyCodecConfig = FOURCC('c', 'c', 'f', 'g');
constexpr int64_t kCachedScanLimit = 52428800; // 50 MiB

}  // namespace

// Owns the parser; shared by the extractor and its sources. The lock
// serialises parser calls of sources that share it.
struct SAACFDSF : public RefBase {
    saacfd *handle = nullptr;
    saacfd_info info{};
    struct {
        int64_t duration;
    } mInitDsc{};
    scmn_mfal mfal{};
    Mutex parser_lock;

protected:
    ~SAACFDSF() override
    {
        if (handle)
            saacfd_delete(handle);
        scmn_mfal_deinit(&mfal);
    }
};

class SAACSource : public BufferedSource {
public:
    SAACSource(const sp<DataSource> &source, const sp<MetaData> &meta, const sp<SAACFDSF> &holder)
        : BufferedSource(meta), source_(source), holder_(holder)
    {
        if (holder_ != nullptr && holder_->handle && holder_->info.format_tag != 255)
            holder_.clear();
    }

    status_t read(MediaBuffer **out, const ReadOptions *options) override;

private:
    sp<DataSource> source_;
    sp<SAACFDSF> holder_;
};

status_t SAACSource::read(MediaBuffer **out, const ReadOptions *options)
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
    saacfd_info &info = holder_->info;

    int64_t seek_us;
    ReadOptions::SeekMode mode;
    if (options && options->getSeekTo(&seek_us, &mode)) {
        // the information record's seekable word (duration known)
        if (info.has_duration != 1)
            return fail(ERROR_UNSUPPORTED);
        if (static_cast<uint64_t>(seek_us) > static_cast<uint64_t>(info.duration / 10))
            return fail(ERROR_END_OF_STREAM);
        const int64_t target = seek_us * 10;
        int64_t reached = 0;
        const int32_t r = saacfd_seek(holder_->handle, &target, &reached);
        if (r == 1)
            return fail(ERROR_END_OF_STREAM);
        if (r != 0)
            return fail(ERROR_UNSUPPORTED);
    }

    int32_t length = 0;
    int64_t start = 0, end = 0;
    const int32_t cap = static_cast<int32_t>(buffer->size());
    const int32_t r = saacfd_get_frm(holder_->handle, static_cast<uint8_t *>(buffer->data()), cap,
                                     &length, &start, &end);
    if (r == 1)
        return fail(ERROR_END_OF_STREAM);
    if (r == SAACFD_ERR_FORMAT || (r == 0 && length > cap))
        return fail(ERROR_BUFFER_TOO_SMALL);
    if (r != 0)
        return fail(ERROR_IO);
    buffer->set_range(0, static_cast<size_t>(length));
    buffer->meta_data()->setInt64(kKeyTime, start / 10);
    *out = buffer;
    return OK;
}

class SAACExtractor : public SingleTrackExtractor {
public:
    explicit SAACExtractor(const sp<DataSource> &source) : SingleTrackExtractor(source, MEDIA_MIMETYPE_AUDIO_AAC) {}

protected:
    ~SAACExtractor() override { std::free(config_); }

    int init() override { return init_saacfd(); }
    sp<MediaSource> makeSource() override { return new SAACSource(source_, track_meta_, holder_); }
    void fillTrackMeta(MetaData *meta) override
    {
        const saacfd_info &info = holder_->info;
        meta->setCString(kKeyMIMEType, FourCC2MIME(static_cast<uint32_t>(info.format_tag)));
        meta->setInt64(kKeyDuration, info.duration / 10);
        meta->setInt32(kKeyChannelCount, info.channels);
        meta->setInt32(kKeySampleRate, info.sample_rate);
    }
    bool seekable() const override { return holder_ != nullptr && holder_->info.has_duration; }

private:
    int init_saacfd();

    sp<SAACFDSF> holder_;
    int32_t config_length_ = 0;
    uint8_t *config_ = nullptr;
};

int SAACExtractor::init_saacfd()
{
    if (holder_ != nullptr)
        return 0;
    holder_ = new SAACFDSF;
    holder_->mInitDsc.duration = 0;
    if (scmn_mfal_init(&holder_->mfal, source_.get()) != 0) {
        holder_.clear();
        return -1;
    }
    if (source_->flags() & DataSource::kIsCachingDataSource) {
        off64_t size = 0;
        if (source_->getSize(&size) != OK) {
            holder_->mInitDsc.duration = SAACFD_HINT_NONE;
            QLOGE("[QELTA]mSAacfdSf->mInitDsc.duration");
        } else if (size > kCachedScanLimit) {
            holder_->mInitDsc.duration = SAACFD_HINT_SCAN_1000;
        }
    }
    int32_t err = 0;
    holder_->handle = saacfd_create(&holder_->mfal, &holder_->mInitDsc.duration, &holder_->info, &err);
    if (!holder_->handle) {
        holder_.clear();
        return -1;
    }

    int32_t cfg_size = 0;
    if (saacfd_get_fmt(holder_->handle, nullptr, 0, &cfg_size) == 0 && cfg_size > 0) {
        uint8_t cfg[64];
        int32_t got = 0;
        if (cfg_size <= static_cast<int32_t>(sizeof(cfg)) &&
            saacfd_get_fmt(holder_->handle, cfg, sizeof(cfg), &got) == 0) {
            SAudConfigParserIn in{cfg, got, static_cast<uint32_t>(holder_->info.format_tag)};
            SAudConfigParserOut parsed;
            const int r = saud_config_parser(&in, &parsed);
            if (r == -200 || r == -203) {
                holder_.clear();
                return -1;
            }
        }
    }

    config_length_ = 0;
    if (saacfd_get_fmt(holder_->handle, nullptr, 0, &cfg_size) != 0 || cfg_size <= 0) {
        track_meta_->setData(kKeyCodecConfig, kKeyCodecConfig, "", 0);
    } else {
        config_ = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(cfg_size)));
        int32_t got = 0;
        if (config_ && saacfd_get_fmt(holder_->handle, config_, cfg_size, &got) == 0) {
            config_length_ = got;
            track_meta_->setData(kKeyCodecConfig, kKeyCodecConfig, config_, static_cast<size_t>(got));
        } else {
            std::free(config_);
            config_ = nullptr;
        }
    }
    const double input_size = (config_length_ + holder_->info.max_frame) * 1.2;
    track_meta_->setInt32(kKeyMaxInputSize, static_cast<int32_t>(input_size));
    initialised_ = true;
    return 1;
}

__attribute__((visibility("default"))) sp<MediaExtractor> create(const sp<DataSource> &source)
{
    return new SAACExtractor(source);
}

}  // namespace android
