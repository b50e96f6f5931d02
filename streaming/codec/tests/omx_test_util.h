// Shared by the omxCodecT tests: a platform root with the component
// list, sources, and an H.264/H.263 stream made through the OMX encoder.
#ifndef VELOTRA_OMX_TEST_UTIL_H
#define VELOTRA_OMX_TEST_UTIL_H

#include <cutils/properties.h>
#include <media/stagefright/MediaErrors.h>
#include <platform/omx_fake.h>
#include <platform/omx_vidcodec.h>
#include <platform/test_root.h>
#include <velotra/MediaBufferWrapper.h>
#include <velotra/omxCodecT.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace omxtest {

using android::MediaBuffer;
using android::MetaData;
using android::sp;
using velotra::MediaBufferWrapper;
using velotra::omxCodecT;
namespace keys = velotra::omxkeys;

// A fresh root holding the given component list (the shipped one when
// empty) and "/dev/ion".
inline std::string makeRoot(const std::string &xml = std::string())
{
    // The path goes into PLATFORM_ROOT with overwrite set, so a root left there by an earlier test
    // does not win.
    std::string root = platform_test::make_root("omxtest");
    setenv("PLATFORM_ROOT", root.c_str(), 1);
    std::filesystem::create_directories(root + "/etc");
    std::filesystem::create_directories(root + "/dev");
    std::ofstream(root + "/dev/ion").put('\0');
    std::string text = xml;
    if (text.empty()) {
        // Without TEST_SRC_DIR the shipped list is looked up from the current directory. If it
        // can't be opened, text stays empty and an empty list is written below.
        const char *src = getenv("TEST_SRC_DIR");
        std::ifstream in(std::string(src ? src : ".") + "/platform/omx/media_codecs.xml");
        std::stringstream ss;
        ss << in.rdbuf();
        text = ss.str();
    }
    // The unnamed stream is flushed and closed at the end of this statement, so the list is
    // complete on disk before the calls that follow.
    std::ofstream(root + "/etc/media_codecs.xml") << text;
    android::MediaCodecList::reset();
    platform::omx_vidcodec_install();
    return root;
}

// One buffer's worth of input for QueueSource: the bytes, and the MediaInfo fields that read()
// copies along with them.
struct Unit {
    std::vector<uint8_t> data;
    int64_t timestamp;  // MediaInfo: RTP ticks (decoders) or µs in "time" (encoders)
    uint32_t flag = 0;
    int32_t orientation = 0;
    bool flipped = false;
};

// Hands out its units, then ends with endStatus.
class QueueSource : public android::MediaSource {
public:
    // read() pops from the front under mLock. Filling the queue directly takes no lock, so it must
    // not run alongside a read.
    std::deque<Unit> units;
    sp<MetaData> format = new MetaData();
    android::status_t endStatus = android::ERROR_END_OF_STREAM;
    // When set, read() also stores the timestamp in the buffer's meta data under kKeyTime;
    // MediaInfo gets it in both cases.
    bool encoderTimes = false;
    // Atomic, so a test can look at the counts while another thread calls the source.
    std::atomic<int> starts{0}, stops{0}, pauses{0}, resumes{0};
    android::status_t start(MetaData *) override { return starts++, 0; }
    android::status_t stop() override { return stops++, 0; }
    android::status_t pause() override { return pauses++, 0; }
    android::status_t resume() override { return resumes++, 0; }
    sp<MetaData> getFormat() override { return format; }
    android::status_t read(MediaBuffer **out, const ReadOptions *) override
    {
        *out = nullptr;
        android::Mutex::Autolock l(mLock);
        if (units.empty())
            return endStatus;
        Unit u = units.front();
        units.pop_front();
        auto *b = new MediaBufferWrapper(u.data.size());
        std::memcpy(b->data(), u.data.data(), u.data.size());
        if (encoderTimes)
            b->meta_data()->setInt64(android::kKeyTime, u.timestamp);
        b->info().timestamp = u.timestamp;
        b->info().flag = u.flag;
        b->info().videoOrientation = u.orientation;
        b->info().isVideoFlipped = u.flipped;
        // The reader receives the buffer with one reference taken for it and gives that up with
        // release().
        b->add_ref();
        *out = b;
        return 0;
    }

private:
    android::Mutex mLock;
};

// Small undecodable units, forever: the decoder never gives output.
class NoiseSource : public android::MediaSource {
public:
    android::status_t start(MetaData *) override { return 0; }
    android::status_t stop() override { return 0; }
    sp<MetaData> getFormat() override { return new MetaData(); }
    android::status_t read(MediaBuffer **out, const ReadOptions *) override
    {
        // The short sleep keeps a source that never ends from spinning at full speed.
        usleep(500);
        auto *b = new MediaBufferWrapper(8);
        // A run of 0x55 holds no H.264 start code, so there is nothing in it to decode.
        std::memset(b->data(), 0x55, 8);
        b->add_ref();
        *out = b;
        return 0;
    }
};

// Planar 4:2:0 frames of a moving pattern.
inline std::vector<std::vector<uint8_t>> makeFrames(int w, int h, int n)
{
    std::vector<std::vector<uint8_t>> frames;
    for (int f = 0; f < n; f++) {
        // Luma takes w * h bytes and the two quarter-size chroma planes half as much again:
        // 176x144 gives 25344 + 12672 = 38016 bytes.
        std::vector<uint8_t> p(size_t(w) * h * 3 / 2);
        // Adding 2 * f to x moves the pattern two pixels to the left per frame, so successive
        // frames differ. For x = 10, y = 4, f = 3 the byte is (10 + 6) ^ 12 = 28.
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                p[size_t(y) * w + x] = uint8_t((x + 2 * f) ^ (y * 3));
        // 128 is the neutral chroma value, so the pictures are grey.
        std::memset(p.data() + size_t(w) * h, 128, size_t(w) * h / 2);
        frames.push_back(std::move(p));
    }
    return frames;
}

inline sp<MetaData> encoderFormat(const char *mime, int w, int h, int fps, int ifi)
{
    sp<MetaData> m = new MetaData();
    m->setCString(android::kKeyMIMEType, mime);
    m->setInt32(android::kKeyBitRate, 200000);
    m->setInt32(android::kKeyFrameRate, fps);
    m->setInt32(android::kKeySampleRate, 90000);
    m->setInt32(android::kKeyWidth, w);
    m->setInt32(android::kKeyHeight, h);
    // Stride and slice height equal the picture size because makeFrames() puts no padding after
    // rows or planes; other values would misplace the chroma.
    m->setInt32(keys::kKeyStride, w);
    m->setInt32(keys::kKeySliceHeight, h);
    m->setInt32(keys::kKeyColorFormat, OMX_COLOR_FormatYUV420Planar);
    m->setInt32(keys::kKeyIFramesInterval, ifi);
    return m;
}

struct Output {
    std::vector<uint8_t> data;
    velotra::MediaInfo info;
    // Stays at -1 when the buffer's meta data has no decoding time.
    int64_t decodingTime = -1;
};

// Reads until the end; -1012 results are counted in formatChanges.
inline android::status_t readAll(const sp<android::MediaSource> &codec, std::vector<Output> *outs,
                                 int *formatChanges = nullptr)
{
    // Only an error other than a format change ends the loop, and it is returned as is, so a
    // normal end shows up as the source's end status, not as 0.
    for (;;) {
        MediaBuffer *b = nullptr;
        android::status_t err = codec->read(&b);
        if (err == android::INFO_FORMAT_CHANGED) {
            if (formatChanges)
                ++*formatChanges;
            continue;
        }
        if (err != 0)
            return err;
        Output o;
        // The cast is unchecked: the codec passed in must hand out MediaBufferWrapper objects.
        auto *w = static_cast<MediaBufferWrapper *>(b);
        o.info = w->info();
        // Only the valid range is copied, which lets the buffer go back at once. A buffer without
        // data still adds an Output, with empty data.
        if (b->data())
            o.data.assign(static_cast<uint8_t *>(b->data()) + b->range_offset(),
                          static_cast<uint8_t *>(b->data()) + b->range_offset() + b->range_length());
        b->meta_data()->findInt64(keys::kKeyDecodingTime, &o.decodingTime);
        outs->push_back(std::move(o));
        b->release();
    }
}

// Coded pictures of n frames through the OMX encoder: the configuration
// output (H.264) and one unit per frame.
inline std::vector<std::vector<uint8_t>> encodeUnits(const char *mime, int w, int h, int n,
                                                     const char *component = nullptr)
{
    sp<platform::FakeOMX> omx = new platform::FakeOMX();
    sp<QueueSource> src = new QueueSource();
    src->encoderTimes = true;
    // Times are in microseconds: a step of 40000 is 1/25 s, matching the 25 frames per second
    // given to encoderFormat(), so the eighth frame is at 280000.
    int64_t t = 0;
    for (auto &f : makeFrames(w, h, n)) {
        src->units.push_back({f, t});
        t += 40000;
    }
    sp<android::MediaSource> enc = omxCodecT::Create(omx, encoderFormat(mime, w, h, 25, 1), true, src, component);
    // Stays empty if the encoder can't be created or started, so callers should check the number
    // of units they get.
    std::vector<std::vector<uint8_t>> units;
    if (enc == nullptr || enc->start() != 0)
        return units;
    std::vector<Output> outs;
    // The final status is dropped; an encoder that fails midway shows only as fewer units.
    readAll(enc, &outs);
    enc->stop();
    for (auto &o : outs)
        if (!o.data.empty())
            units.push_back(o.data);
    return units;
}

}  // namespace omxtest

#endif
