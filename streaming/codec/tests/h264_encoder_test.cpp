// Direct H.264 encoder: what the first reads give, parameter updates,
// buffer and slice sizes, and starts that must fail or must not repeat.
#include <gtest/gtest.h>
#include <media/stagefright/MetaData.h>
#include <platform/log_capture.h>
#include <velotra/MediaManager.h>
#include <velotra/SingletonT.h>
#include <velotra/VLH264Encoder.h>

#include <vector>

using namespace velotra;
using android::MediaBuffer;
using android::sp;

namespace {

// Drives the H.264 encoder from a synthetic camera and checks what its reads, settings and
// restarts give. make() joins a source to a new encoder and configures it, but leaves start() to
// the test; each readBlock() then yields one buffer, parameter sets ahead of the first picture.
// The source ends after a set number of frames, so 0 suits tests that look at settings alone. The
// slice size lives in the shared MediaManager, so a test that changes it must put it back.
class CameraSource : public android::MediaSource {
public:
    int w, h, left;
    int64_t t = 0;
    CameraSource(int w_, int h_, int frames) : w(w_), h(h_), left(frames) {}
    android::status_t start(android::MetaData *) override { return 0; }
    android::status_t stop() override { return 0; }
    sp<android::MetaData> getFormat() override { return nullptr; }
    android::status_t read(MediaBuffer **out, const ReadOptions *) override
    {
        *out = nullptr;
        // The count is tested before it drops: with 4 frames the fifth read gives -1, and *out is
        // already null by then.
        if (left-- <= 0)
            return -1;
        // A 4:2:0 frame: 176 x 144 x 3 / 2 = 38016 bytes.
        const size_t n = (size_t)w * h * 3 / 2;
        auto *b = new MediaBufferWrapper(n);
        // The time shifts the pattern: 1000000 mod 256 is 64, so each frame's bytes are 64 above
        // those of the frame before and the pictures differ.
        for (size_t i = 0; i < n; i++)
            static_cast<uint8_t *>(b->data())[i] = uint8_t(i * 7 + t);
        b->meta_data()->setInt64(android::kKeyTime, t);
        // Microseconds, one second a frame, which makes the expected 90 kHz stamps easy to check.
        t += 1000000;
        b->add_ref();
        *out = b;
        return 0;
    }
};

sp<VLH264Encoder> make(int w, int h, int frames, int32_t bitrate = 256000)
{
    sp<VLH264Encoder> e = new VLH264Encoder(97, kMediaFormatH264, nullptr, new CameraSource(w, h, frames), nullptr);
    sp<android::MetaData> m = new android::MetaData();
    m->setInt32(android::kKeyBitRate, bitrate);
    m->setInt32(android::kKeyFrameRate, 15);
    m->setInt32(android::kKeyWidth, w);
    m->setInt32(android::kKeyHeight, h);
    EXPECT_EQ(0, e->setConfig(m.get()));
    return e;
}

// The cast is unchecked: b must be a MediaBufferWrapper.
uint32_t flagOf(MediaBuffer *b) { return static_cast<MediaBufferWrapper *>(b)->info().flag; }

TEST(H264Encoder, ParameterSetsFirstThenAnIPictureAndSyncRepeatsThem)
{
    sp<VLH264Encoder> e = make(176, 144, 4);
    ASSERT_EQ(0, e->start());
    MediaBuffer *b = nullptr;
    ASSERT_EQ(0, e->readBlock(&b, -1));
    EXPECT_EQ(kMediaInfoCodecConfig, flagOf(b) & kMediaInfoCodecConfig);
    const uint8_t *p = static_cast<const uint8_t *>(b->data());
    ASSERT_GT(b->range_length(), 8u);
    // Bytes 0 to 3 are the start code, so byte 4 is the NAL header; 0x67 is an SPS.
    EXPECT_EQ(0x67, p[4]);
    b->release();
    ASSERT_EQ(0, e->readBlock(&b, -1));
    EXPECT_EQ(kMediaInfoKeyFrame, flagOf(b) & kMediaInfoKeyFrame);
    EXPECT_EQ(0, static_cast<MediaBufferWrapper *>(b)->info().timestamp);
    b->release();
    ASSERT_EQ(0, e->readBlock(&b, -1));
    EXPECT_EQ(0u, flagOf(b) & kMediaInfoKeyFrame);
    EXPECT_EQ(90000, static_cast<MediaBufferWrapper *>(b)->info().timestamp);  // 1 s at 90 kHz
    b->release();
    sp<android::MetaData> m = new android::MetaData();
    // A sync request makes the next read give the parameter sets again, and the read after it a
    // key frame.
    m->setInt32(android::FOURCC('s', 'y', 'n', 'c'), 1);
    m->setInt32(android::kKeyBitRate, 512000);
    ASSERT_EQ(0, e->setConfig(m.get()));
    ASSERT_EQ(0, e->readBlock(&b, -1));
    EXPECT_TRUE(flagOf(b) & kMediaInfoCodecConfig);
    b->release();
    EXPECT_EQ(512000, e->parSet().iRCBitRate);
    // The ceiling follows the new rate at twice its value: 2 x 512000.
    EXPECT_EQ(1024000, e->parSet().iRCMaxBitRate);
    ASSERT_EQ(0, e->readBlock(&b, -1));
    EXPECT_TRUE(flagOf(b) & kMediaInfoKeyFrame);
    b->release();
    m = new android::MetaData();
    // A rate of 0 is accepted without error but leaves 512000 in force.
    m->setInt32(android::kKeyBitRate, 0);
    ASSERT_EQ(0, e->setConfig(m.get()));
    EXPECT_EQ(512000, e->getBitrate());
    EXPECT_EQ(0, e->stop());
}

TEST(H264Encoder, OutputBufferAndSliceSizes)
{
    MediaManager *mm = SingletonT<MediaManager>::getInstance();
    const struct {
        int w, h;
        uint32_t bytes;
    } sizes[] = {{176, 144, 31744}, {352, 288, 126976}, {640, 480, 384000}, {1280, 720, 1152000}};
    for (const auto &s : sizes) {
        sp<VLH264Encoder> e = make(s.w, s.h, 0);
        ASSERT_EQ(0, e->start());
        EXPECT_EQ(s.bytes, e->outputBufferSize()) << s.w;
        e->stop();
    }
    // The setting is in bytes and the encoder's field in bits: 1200 becomes 9600. 0 turns slice
    // mode off.
    for (int32_t key : {1200, 0}) {
        mm->SetMediaConfig(kConfigSliceSize, key);
        sp<VLH264Encoder> e = make(176, 144, 0);
        ASSERT_EQ(0, e->start());
        EXPECT_EQ(key ? 1 : 0, e->parSet().bSliceMode);
        EXPECT_EQ(key * 8, e->parSet().iSliceSize);
        e->stop();
    }
    // The loop ends with 0, and the singleton outlives the test; later encoders would otherwise
    // start with slice mode off.
    mm->SetMediaConfig(kConfigSliceSize, 1200);
}

TEST(H264Encoder, SmallSizesFailStartAndRestartsMakeNoSecondEncoder)
{
    // Either side below 16 is enough to fail the start, whatever the other one is.
    for (auto wh : {std::pair{15, 144}, std::pair{176, 15}, std::pair{8, 8}}) {
        sp<VLH264Encoder> e = make(wh.first, wh.second, 1);
        EXPECT_NE(0, e->start());
        MediaBuffer *b = nullptr;
        EXPECT_EQ(INT32_MIN, e->readBlock(&b, -1));
        EXPECT_EQ(0, e->stop());  // clears the failure
        EXPECT_FALSE(e->hasEncoder());
    }
    sp<VLH264Encoder> e = make(176, 144, 2);
    ASSERT_EQ(0, e->start());
    EXPECT_EQ(0, e->start());  // already running: nothing new
    ASSERT_EQ(0, e->stop());
    EXPECT_FALSE(e->hasEncoder());
    ASSERT_EQ(0, e->start());  // a restart after stop works and sends the parameter sets
    MediaBuffer *b = nullptr;
    ASSERT_EQ(0, e->readBlock(&b, -1));
    EXPECT_TRUE(flagOf(b) & kMediaInfoCodecConfig);
    b->release();
    EXPECT_EQ(0, e->stop());
    EXPECT_EQ(0, e->stop());
}

TEST(H264Encoder, BitrateRangeAndIntraRefresh)
{
    sp<VLH264Encoder> e = make(640, 480, 0);
    int32_t lo = 0, hi = 0;
    e->getBitrateRange(lo, hi);
    EXPECT_EQ(819200, lo);
    EXPECT_EQ(31948800, hi);
    EXPECT_EQ(40, e->getIntraMBRefreshNum());
    // A null format is refused with an error code, not dereferenced.
    EXPECT_EQ(INT32_MIN, e->setConfig(nullptr));
}

}  // namespace
