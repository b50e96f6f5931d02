#define LOG_TAG "AudioData"
#include <log/log.h>
#include <velotra/AudioGroup.h>

#include <cstring>

namespace velotra {

namespace {

// Largest span a mixer reads at once: a wide-band frame decimated into
// an 8 kHz frame of 640 bytes.
const size_t kMaxMixBytes = 1280;

}  // namespace

InputInfo::InputInfo(const MediaBufferPoolRef &pool, int32_t samplerate, StreamID id,
                     InputCallBack cb, void *context)
    : pool_(pool), samplerate_(samplerate), stream_id_(id), call_back_(cb), context_(context)
{
    __android_log_print(ANDROID_LOG_VERBOSE, "MediaIOInfo", "%s  samplerate:%d, StreamID:%p",
                        __PRETTY_FUNCTION__, samplerate_, stream_id_);
}

InputInfo::~InputInfo()
{
    __android_log_print(ANDROID_LOG_VERBOSE, "MediaIOInfo", "%s  samplerate:%d, StreamID:%p",
                        __PRETTY_FUNCTION__, samplerate_, stream_id_);
}

OutputInfo::OutputInfo(bool isWb, int32_t samplerate, StreamID id, uint32_t payload,
                       OutputCallBack cb, void *context)
    : samplerate_(samplerate), stream_id_(id), payload_(payload), call_back_(cb),
      context_(context), mix_(false), mix_data_(isWb), play_data_(isWb)
{
    __android_log_print(ANDROID_LOG_VERBOSE, "MediaIOInfo", "%s  samplerate:%d, StreamID:%p",
                        __PRETTY_FUNCTION__, samplerate_, stream_id_);
}

OutputInfo::~OutputInfo()
{
    __android_log_print(ANDROID_LOG_VERBOSE, "MediaIOInfo", "%s  samplerate:%d, StreamID:%p",
                        __PRETTY_FUNCTION__, samplerate_, stream_id_);
}

AudioData::AudioData(bool isWb) : is_wb_(isWb), size_(0), offset_(0)
{
    ALOGV("%s  is_wb:%d", __PRETTY_FUNCTION__, is_wb_);
    frames_.reserve(4);
}

AudioData::~AudioData()
{
    android::Mutex::Autolock l(lock_);
    ALOGV("%s  is_wb:%d, frame num:%zu", __PRETTY_FUNCTION__, is_wb_, frames_.size());
    for (auto it = frames_.begin(); it != frames_.end(); ++it)
        (*it)->release();
    frames_.clear();
    size_ = 0;
    offset_ = 0;
    ALOGV("%s  is_wb:%d", __PRETTY_FUNCTION__, is_wb_);
}

android::status_t AudioData::push(android::MediaBuffer *buffer)
{
    if (buffer == nullptr)
        return android::OK;
    const size_t len = buffer->range_length();
    if (len > UINT32_MAX - size_ || frames_.push_back(buffer) != android::OK) {
        buffer->release();
        return android::NO_MEMORY;
    }
    size_ += uint32_t(len);
    return android::OK;
}

bool AudioData::peek(void *dst, size_t n) const
{
    if (size_ < n)
        return false;
    uint8_t *out = static_cast<uint8_t *>(dst);
    size_t skip = offset_;
    for (auto it = frames_.begin(); n > 0 && it != frames_.end(); ++it) {
        android::MediaBuffer *b = *it;
        const uint8_t *p = static_cast<const uint8_t *>(b->data()) + b->range_offset();
        size_t len = b->range_length();
        if (skip >= len) {  // only the first buffer carries an offset
            skip -= len;
            continue;
        }
        p += skip;
        len -= skip;
        skip = 0;
        const size_t take = len < n ? len : n;
        memcpy(out, p, take);
        out += take;
        n -= take;
    }
    return n == 0;
}

size_t AudioData::consume(size_t n)
{
    if (size_ < n)
        return 0;
    size_t left = n;
    while (left > 0 && !frames_.empty()) {
        android::MediaBuffer *b = frames_.front();
        const size_t remaining = b->range_length() - offset_;
        if (left < remaining) {
            offset_ += uint32_t(left);
            left = 0;
            break;
        }
        left -= remaining;
        offset_ = 0;
        frames_.pop_front();
        b->release();
    }
    // Empty buffers left at the front are used up as well.
    while (!frames_.empty() && frames_.front()->range_length() == offset_) {
        android::MediaBuffer *b = frames_.front();
        frames_.pop_front();
        b->release();
        offset_ = 0;
    }
    size_ -= uint32_t(n);
    return n;
}

size_t AudioData::read(void *dst, size_t n)
{
    if (!peek(dst, n))
        return 0;
    return consume(n);
}

void AudioData::mix(int16_t *dst, size_t n) const
{
    int16_t src[kMaxMixBytes / 2];
    if (n > kMaxMixBytes || !peek(src, n))
        return;
    for (size_t i = 0; i < n / 2; i++)
        dst[i] = saturate16(int32_t(dst[i]) + src[i]);
}

void AudioData::mixInto16K(int16_t *dst, size_t n) const
{
    if (is_wb_) {
        mix(dst, n);
        return;
    }
    int16_t src[kMaxMixBytes / 2];
    if (n / 2 > kMaxMixBytes || !peek(src, n / 2))
        return;
    for (size_t i = 0; i < n / 4; i++) {
        dst[2 * i] = saturate16(int32_t(dst[2 * i]) + src[i]);
        dst[2 * i + 1] = saturate16(int32_t(dst[2 * i + 1]) + src[i]);
    }
}

void AudioData::mixInto8K(int16_t *dst, size_t n) const
{
    if (!is_wb_) {
        mix(dst, n);
        return;
    }
    int16_t src[kMaxMixBytes / 2];
    if (2 * n > kMaxMixBytes || !peek(src, 2 * n))
        return;
    for (size_t i = 0; i < n / 2; i++)
        dst[i] = saturate16(int32_t(dst[i]) + src[2 * i]);
}

}  // namespace velotra
