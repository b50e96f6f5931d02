// velotra-codec omx-enc: planar 4:2:0 frames through omxCodecT and a
// fake encoder component; the output (configuration first) goes to OUT
// as it comes, and "OUT.txt" lists each output's MediaInfo time stamp,
// flags and size.
#include <media/stagefright/MediaErrors.h>
#include <velotra/MediaBufferWrapper.h>
#include <velotra/omxCodecT.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "omx_common.h"

using namespace velotra;
using android::MediaBuffer;
using android::sp;

namespace {

// Cuts frames out of a file held in memory. Its format repeats the size as stride and slice
// height, which tells the codec that the rows and planes have no padding.
class YuvSource : public android::MediaSource {
public:
    YuvSource(std::vector<uint8_t> data, int w, int h, int fps) : mData(std::move(data)), mW(w), mH(h), mFps(fps)
    {
        format->setInt32(android::kKeyWidth, w);
        format->setInt32(android::kKeyHeight, h);
        format->setInt32(omxkeys::kKeyStride, w);
        format->setInt32(omxkeys::kKeySliceHeight, h);
        format->setInt32(omxkeys::kKeyColorFormat, OMX_COLOR_FormatYUV420Planar);
    }
    // This initializer runs before the constructor's body, which already fills the object in.
    sp<android::MetaData> format = new android::MetaData();
    android::status_t start(android::MetaData *) override { return 0; }
    android::status_t stop() override { return 0; }
    sp<android::MetaData> getFormat() override { return format; }
    android::status_t read(MediaBuffer **out, const ReadOptions *) override
    {
        *out = nullptr;
        // Luma plus two quarter-size chroma planes: 38016 bytes at 176x144.
        const size_t frame = size_t(mW) * mH * 3 / 2;
        // Only whole frames are served; leftover bytes at the end are ignored.
        if ((mNext + 1) * frame > mData.size())
            return android::ERROR_END_OF_STREAM;
        auto *b = new MediaBufferWrapper(frame);
        std::memcpy(b->data(), mData.data() + mNext * frame, frame);
        // Each time is computed from the index, so rounding does not add up: at 30 frames a second
        // frame 1 is at 33333 and frame 3 at exactly 100000 microseconds.
        b->meta_data()->setInt64(android::kKeyTime, int64_t(mNext) * 1000000 / mFps);
        // The caller receives this reference and gives it up with release.
        b->add_ref();
        mNext++;
        *out = b;
        return 0;
    }

private:
    std::vector<uint8_t> mData;
    int mW, mH, mFps;
    size_t mNext = 0;
};

}  // namespace

int omxEnc(const char *mime, const char *component, int w, int h, int fps, int bitrate, int ifi, const char *in,
           const char *outPath)
{
    std::vector<uint8_t> yuv;
    if (!readWholeFile(in, yuv)) {
        std::fprintf(stderr, "omx-enc: cannot read %s\n", in);
        return 1;
    }
    if (!omxPrepareRoot()) {
        std::fprintf(stderr, "omx-enc: cannot prepare the platform root\n");
        return 1;
    }
    // The file's bytes move into the source, so yuv must not be used after this.
    sp<YuvSource> src = new YuvSource(std::move(yuv), w, h, fps);
    sp<android::MetaData> meta = new android::MetaData();
    meta->setCString(android::kKeyMIMEType, mime);
    meta->setInt32(android::kKeyBitRate, bitrate);
    meta->setInt32(android::kKeyFrameRate, fps);
    meta->setInt32(android::kKeySampleRate, 90000);
    meta->setInt32(android::kKeyWidth, w);
    meta->setInt32(android::kKeyHeight, h);
    // These must agree with the layout YuvSource declares, since the frames are handed over
    // tightly packed.
    meta->setInt32(omxkeys::kKeyStride, w);
    meta->setInt32(omxkeys::kKeySliceHeight, h);
    meta->setInt32(omxkeys::kKeyColorFormat, OMX_COLOR_FormatYUV420Planar);
    meta->setInt32(omxkeys::kKeyIFramesInterval, ifi);
    meta->setInt32(android::kKeyIsSyncFrame, 1);
    sp<platform::FakeOMX> omx = omxService();
    sp<android::MediaSource> codec = omxCodecT::Create(omx, meta, true, src, component, 0, nullptr);
    if (codec == nullptr) {
        std::fprintf(stderr, "omx-enc: no component for %s\n", mime);
        return 1;
    }
    if (codec->start() != 0) {
        std::fprintf(stderr, "omx-enc: start failed\n");
        return 1;
    }
    FILE *out = std::fopen(outPath, "wb");
    FILE *log = std::fopen((std::string(outPath) + ".txt").c_str(), "w");
    if (!out || !log)
        return 1;
    int status = 0, count = 0, timeouts = 0;
    for (;;) {
        MediaBuffer *buf = nullptr;
        const android::status_t err = codec->read(&buf);
        if (err == android::ERROR_END_OF_STREAM)
            break;
        // Nineteen timeouts in a row are retried; the twentieth falls through and ends the loop as
        // a failed read.
        if (err == -ETIMEDOUT && ++timeouts < 20)  // slow machine: see omx-dec
            continue;
        timeouts = 0;
        if (err != 0) {
            std::fprintf(stderr, "omx-enc: read failed (%d)\n", err);
            status = 1;
            break;
        }
        // A reference into the buffer, so it has to be used before the release below.
        const MediaInfo &mi = static_cast<MediaBufferWrapper *>(buf)->info();
        std::fwrite(static_cast<const uint8_t *>(buf->data()) + buf->range_offset(), 1, buf->range_length(), out);
        std::fprintf(log, "%lld 0x%02x %zu\n", (long long)mi.timestamp, mi.flag, buf->range_length());
        // Every output buffer counts, the configuration included, so this can exceed the number of
        // pictures.
        count++;
        buf->release();
    }
    codec->stop();
    std::fclose(out);
    std::fclose(log);
    std::fprintf(stderr, "omx-enc: %d outputs\n", count);
    // Having produced nothing is a failure even when no read reported an error.
    return status || !count;
}
