// Matroska track source: frames of one track from its own parser stream.
#define LOG_TAG "SMKVExtractorSO"

#include "smkv_internal.h"

#include <morvext/extractor_log.h>

#include <media/stagefright/MediaBuffer.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/foundation/ADebug.h>

namespace android {

SMKVSource::SMKVSource(const sp<MetaData> &meta, const sp<DataSource> &source,
                       const sp<SMKVDSF> &holder, int index)
    : BufferedSource(meta), source_(source), holder_(holder), index_(index)
{
    open_stream(index);
    if (!stream_)
        holder_.clear(); // nothing to read: do not keep the parser alive
}

void SMKVSource::open_stream(int index)
{
    Mutex::Autolock pl(holder_->parser_lock);
    const smkvd_info &info = holder_->info;
    if (index < 0 || index >= info.stream_count || index >= SMKVD_MAX_STREAMS)
        return;
    const int kind = info.kind[index];
    int same = 0;
    for (int i = 0; i < index; i++)
        same += info.kind[i] == kind;
    if (same >= kMaxPerKind)
        return;
    if (kind == SMKVD_KIND_VIDEO)
        fourcc_ = holder_->vid[same].fourcc;
    else if (kind == SMKVD_KIND_AUDIO)
        fourcc_ = holder_->aud[same].fourcc;
    else if (kind == SMKVD_KIND_TEXT)
        fourcc_ = holder_->txt[same].fourcc;
    else
        return;
    kind_ = kind;
    int32_t err = 0;
    stream_ = smkvds_open(holder_->handle, index, &err);
    // decoders take one access unit a buffer: laced blocks are split
    if (stream_ && kind == SMKVD_KIND_AUDIO)
        smkvds_set_lace_split(stream_, 1);
    if (stream_) {
        // The holder closes the streams it keeps; one that does not fit
        // its table is closed by this source.
        owns_stream_ = !holder_->adopt(stream_);
    }
}

SMKVSource::~SMKVSource()
{
    if (owns_stream_ && holder_ != nullptr) {
        Mutex::Autolock pl(holder_->parser_lock);
        smkvds_close(stream_);
    }
}

status_t SMKVSource::read(MediaBuffer **out, const ReadOptions *options)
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
    if (!stream_ || holder_ == nullptr)
        return fail(ERROR_IO);
    Mutex::Autolock pl(holder_->parser_lock);

    auto *data = static_cast<uint8_t *>(buffer->data());
    const int32_t cap = static_cast<int32_t>(buffer->size());
    int32_t length = 0;
    int64_t start = 0, end = 0;
    bool have_frame = false;

    int64_t seek_us;
    ReadOptions::SeekMode mode;
    if (options && options->getSeekTo(&seek_us, &mode)) {
        int parser_mode = 0;
        switch (mode) {
        case ReadOptions::SEEK_NEXT_SYNC: parser_mode = 1; break;
        case ReadOptions::SEEK_PREVIOUS_SYNC:
        case ReadOptions::SEEK_CLOSEST_SYNC:
        case ReadOptions::SEEK_CLOSEST: parser_mode = 0; break;
        default: CHECK(!"unknown seek mode");
        }
        if (holder_->info.seekable || seek_us == 0) {
            int64_t t = seek_us < 0 ? 0 : seek_us * 10;
            if (t > holder_->info.duration)
                return fail(ERROR_END_OF_STREAM);
            int64_t reached = 0;
            const int32_t r = smkvds_seek(stream_, &t, &reached, parser_mode);
            if (r != 0) {
                QLOGI("SMKVSource::read()[%d, %d] smkvds_seek() failed! smkv_seek_time: %lld, retval=%d",
                      index_, kind_, static_cast<long long>(t), r);
                return fail(ERROR_END_OF_STREAM);
            }
            if (kind_ == SMKVD_KIND_AUDIO) {
                end = reached;
                while (end < t) {
                    const int32_t g = smkvds_get_frm(stream_, data, cap, &length, &start, &end);
                    if (g != 0) {
                        QLOGI("SMKVSource[%d, %d]::read() audio prerolling failed. returns %d",
                              index_, kind_, g);
                        return fail(g == 1 ? ERROR_END_OF_STREAM : ERROR_IO);
                    }
                    have_frame = true;
                }
            }
        }
    }

    if (!have_frame) {
        const int32_t r = smkvds_get_frm(stream_, data, cap, &length, &start, &end);
        if (r == 1)
            return fail(ERROR_END_OF_STREAM);
        if (r != 0) {
            QLOGI("smkvds_get_frm [mCurrtime = %lld] SMKV_OK != retval : %d",
                  static_cast<long long>(current_us_), r);
            return fail(ERROR_IO);
        }
    }
    if (length < 0 || length > cap)
        return fail(ERROR_IO);

    buffer->meta_data()->clear();
    if (kind_ == SMKVD_KIND_TEXT) {
        if (length > 0 && length < cap) {
            data[length++] = 0;
            buffer->meta_data()->setInt64(kKeyDuration, (end - start) / 10);
        } else {
            buffer->meta_data()->setInt64(kKeyDuration, -1);
        }
    }
    buffer->set_range(0, static_cast<size_t>(length));
    current_us_ = start / 10;
    buffer->meta_data()->setInt64(kKeyTime, current_us_);
    *out = buffer;
    return OK;
}

}  // namespace android
