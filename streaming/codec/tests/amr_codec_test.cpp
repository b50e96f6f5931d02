// Direct AMR codecs: factory table, frame headers, mode control and the
// decoder's handling of short and empty frames.
#include <gtest/gtest.h>
#include <platform/log_capture.h>
#include <velotra/VLAMRCodec.h>
#include <velotra/VelotraCodecFactory.h>

#include <cmath>
#include <deque>
#include <vector>

using namespace velotra;
using android::MediaBuffer;
using android::sp;

namespace {

// Hands out the queued frames, then fails with -1.
class FrameSource : public android::MediaSource {
public:
    // Each entry pairs a payload with the timestamp put on its buffer. The unit depends on the
    // reader: the encoder tests queue microseconds, the decoder test queues sample counts.
    std::deque<std::pair<std::vector<uint8_t>, int64_t>> frames;
    android::status_t start(android::MetaData *) override { return 0; }
    android::status_t stop() override { return 0; }
    sp<android::MetaData> getFormat() override { return nullptr; }
    android::status_t read(MediaBuffer **out, const ReadOptions *) override
    {
        // On an empty queue *out is left untouched, so a reader that must hand back null on
        // failure has to clear the pointer itself.
        if (frames.empty())
            return -1;
        // The extra byte keeps the allocation non-zero for an empty payload; set_range below then
        // hides it, so readers see the exact payload length.
        auto *b = new MediaBufferWrapper(frames.front().first.size() + 1);
        std::copy(frames.front().first.begin(), frames.front().first.end(),
                  static_cast<uint8_t *>(b->data()));
        b->set_range(0, frames.front().first.size());
        b->info().timestamp = frames.front().second;
        b->add_ref();
        frames.pop_front();
        *out = b;
        return 0;
    }
};

// Builds 16-bit little-endian mono PCM from two sines. The offset continues the phase across
// calls: tone(160, 160) starts where tone(160, 0) ended. The peaks add up to at most 11000, so the
// cast to int16_t cannot overflow.
std::vector<uint8_t> tone(size_t samples, size_t offset)
{
    std::vector<uint8_t> v(samples * 2);
    for (size_t i = 0; i < samples; ++i) {
        auto s = int16_t(8000 * std::sin(0.07 * double(i + offset)) + 3000 * std::sin(0.31 * double(i + offset)));
        v[2 * i] = uint8_t(s);
        v[2 * i + 1] = uint8_t(uint16_t(s) >> 8);
    }
    return v;
}

struct Fixture {
    // Must stay ahead of desc, whose initialiser calls into session; members are initialised in
    // declaration order.
    SessionDescriptionRef session = new SessionDescription(true);
    MediaDescriptionRef desc = session->createMediaDesc();
    sp<FrameSource> src = new FrameSource();
};

}  // namespace

TEST(CodecFactory, Table)
{
    Fixture f;
    struct Case {
        MediaFormatType type;
        bool enc;
        int kind;  // 0 none, 1 encoder, 2 decoder
    } cases[] = {{kMediaFormatAMR, true, 1},           {kMediaFormatAMRWB, true, 1},
                 {kMediaFormatAMR, false, 2},          {kMediaFormatAMRWB, false, 2},
                 {kMediaFormatTelephoneEvent, true, 0}, {kMediaFormatTelephoneEvent, false, 0},
                 {kMediaFormatH263_2000, false, 0},    {kMediaFormatH263_1998, true, 0},
                 {kMediaFormatNone, true, 0},          {MediaFormatType(77), false, 0}};
    for (const auto &c : cases) {
        sp<android::MediaSource> s =
            VelotraCodecFactory::createCodec(97, c.type, c.enc, f.src, f.desc, nullptr);
        SCOPED_TRACE(int(c.type));
        // The three checks together pin the exact result: an encoder row must also fail the
        // decoder cast. Rows of kind 0 need no special path, because dynamic_cast of a null
        // pointer yields null.
        EXPECT_EQ(c.kind == 0, s == nullptr);
        EXPECT_EQ(c.kind == 1, dynamic_cast<VLAMREncode *>(s.get()) != nullptr);
        EXPECT_EQ(c.kind == 2, dynamic_cast<VLAMRDecode *>(s.get()) != nullptr);
    }
}

// Mode changes depend on how many frames have been encoded since start, so the order and number of
// reads matter here. Adding or removing one shifts the parity that later expectations rely on.
TEST(AmrEncode, HeaderTimestampAndModeRules)
{
    Fixture f;
    auto fp = f.desc->get_format_parameter(false, 97, kMediaFormatAMR);
    auto *amr = static_cast<AudioAMRFormatParameter *>(fp.get());
    amr->mode_change_neighbor = 1;
    amr->mode_change_period = 2;
    // Eight frames of 160 samples, 20 ms each at 8 kHz, match the eight successful reads below.
    // The source does not rewind on start, so the read after the restart takes the last one.
    for (int i = 0; i < 8; ++i)
        f.src->frames.push_back({tone(160, size_t(i) * 160), int64_t(i) * 20000});
    sp<VLAMREncode> enc = new VLAMREncode(97, kMediaFormatAMR, f.desc, f.src, nullptr);
    MediaBuffer *b = nullptr;
    EXPECT_EQ(-38, enc->readBlock(&b, -1));
    ASSERT_EQ(0, enc->start());
    EXPECT_EQ(7, enc->currentMode());  // last of the default set {0, 2, 4, 7}

    ASSERT_EQ(0, enc->readBlock(&b, -1));
    ASSERT_NE(nullptr, b);
    // The header holds the mode shifted left by 3, plus the bit 4: (7 << 3) | 4 = 0x3C. The length
    // of 32 is this byte plus 31 bytes of speech.
    EXPECT_EQ(0x3C, static_cast<uint8_t *>(b->data())[0]);
    EXPECT_EQ(32u, b->range_length());
    EXPECT_EQ(0, static_cast<MediaBufferWrapper *>(b)->info().timestamp);
    b->release();

    // One frame encoded: with period 2 the change waits a frame.
    sp<android::MetaData> metaRef = new android::MetaData();
    android::MetaData &meta = *metaRef;
    meta.setInt32(android::kKeyBitRate, 10200);
    ASSERT_EQ(0, enc->setConfig(&meta));
    ASSERT_EQ(0, enc->readBlock(&b, -1));
    EXPECT_EQ(0x3C, static_cast<uint8_t *>(b->data())[0]);
    // Output timestamps count samples: 20000 us at 8000 Hz is 160.
    EXPECT_EQ(160, static_cast<MediaBufferWrapper *>(b)->info().timestamp);
    b->release();
    EXPECT_TRUE(enc->configPending());
    // Two frames are done, so the period of 2 now permits the change. 10200 selects mode 6, one
    // step from 7, which the neighbour rule accepts.
    ASSERT_EQ(0, enc->readBlock(&b, -1));
    EXPECT_EQ((6 << 3) | 4, static_cast<uint8_t *>(b->data())[0]);
    EXPECT_EQ(27u, b->range_length());
    b->release();
    EXPECT_EQ(6, enc->currentMode());

    // Two steps (6 -> 4) are dropped under the neighbour rule, and no
    // longer pending; a rate not in the table stays pending.
    ASSERT_EQ(0, enc->readBlock(&b, -1));  // 4 frames: even count
    b->release();
    meta.setInt32(android::kKeyBitRate, 7400);
    enc->setConfig(&meta);
    // Four frames are done, so the period allows a change and only the neighbour rule can be what
    // drops this one.
    ASSERT_EQ(0, enc->readBlock(&b, -1));
    b->release();
    EXPECT_EQ(6, enc->currentMode());
    EXPECT_FALSE(enc->configPending());
    meta.setInt32(android::kKeyBitRate, 9999);
    enc->setConfig(&meta);
    // Capture begins after setConfig, so only messages from the reads count. Five frames are done:
    // the next read has to wait, and the one after it, at six, makes the single retry expected
    // below.
    platform::log_capture_begin();
    ASSERT_EQ(0, enc->readBlock(&b, -1));
    b->release();
    ASSERT_EQ(0, enc->readBlock(&b, -1));
    b->release();
    size_t refused = 0, retried = 0;
    for (const auto &line : platform::log_capture_end()) {
        refused += line.find("AMR-NB have not this value, bitrate = 9999") != std::string::npos;
        retried += line.find("config has err") != std::string::npos;
    }
    // Retried before every even-numbered frame (period 2 makes the odd
    // ones wait).
    EXPECT_EQ(1u, refused);
    EXPECT_EQ(1u, retried);
    EXPECT_TRUE(enc->configPending());
    EXPECT_EQ(6, enc->currentMode());
    EXPECT_EQ(-22, enc->setConfig(nullptr));

    // Pause then start: a new instance, the negotiated mode again.
    EXPECT_EQ(0, enc->pause());
    EXPECT_EQ(-38, enc->readBlock(&b, -1));
    ASSERT_EQ(0, enc->start());
    // The mode was 6 and the 9999 request still pending before the pause, so getting 7 shows that
    // start does not carry the old mode over.
    EXPECT_EQ(7, enc->currentMode());
    ASSERT_EQ(0, enc->readBlock(&b, -1));
    EXPECT_EQ(0x3C, static_cast<uint8_t *>(b->data())[0]);
    b->release();
    enc->stop();
}

TEST(AmrDecode, FramesErrorsAndTimestamps)
{
    for (bool wb : {false, true}) {
        SCOPED_TRACE(wb);
        Fixture f;
        MediaFormatType t = wb ? kMediaFormatAMRWB : kMediaFormatAMR;
        sp<FrameSource> pcm = new FrameSource();
        for (int i = 0; i < 3; ++i)
            pcm->frames.push_back({tone(wb ? 320 : 160, size_t(i) * 160), 0});
        sp<VLAMREncode> enc = new VLAMREncode(97, t, f.desc, pcm, nullptr);
        ASSERT_EQ(0, enc->start());
        std::vector<std::vector<uint8_t>> coded;
        MediaBuffer *b = nullptr;
        while (enc->readBlock(&b, -1) == 0 && b) {
            auto *p = static_cast<uint8_t *>(b->data());
            coded.emplace_back(p, p + b->range_length());
            b->release();
        }
        ASSERT_EQ(3u, coded.size());
        // Wideband ends its default set at mode 2, giving (2 << 3) | 4 = 0x14.
        EXPECT_EQ(wb ? 0x14 : 0x3C, coded[0][0]);  // last of {0, 1, 2} or {0, 2, 4, 7}

        uint32_t rate = wb ? 16000 : 8000;
        // Stamps step by 320 samples in both bands. For narrowband that is 40 ms, while a decoded
        // buffer holds only 20 ms, so the expected times can only come from the input stamps and
        // not from counting decoded output.
        f.src->frames.push_back({coded[0], 320});
        // A lone header with frame type 15: (15 << 3) | 4 = 0x7C.
        f.src->frames.push_back({{0x7C}, 640});                                      // no data
        // The header still announces the full mode, but the last speech byte is cut off.
        f.src->frames.push_back({std::vector<uint8_t>(coded[1].begin(), coded[1].end() - 1), 960});  // short
        // The reserved type differs by band: 0x4C carries type 9 and 0x54 type 10, since type 9 is
        // comfort noise in wideband.
        f.src->frames.push_back({{uint8_t(wb ? 0x54 : 0x4C)}, 1280});               // reserved type
        f.src->frames.push_back({coded[2], 1600});
        sp<VLAMRDecode> dec = new VLAMRDecode(97, t, f.desc, f.src, nullptr);
        ASSERT_EQ(0, dec->start());
        for (int i = 0; i < 5; ++i) {
            ASSERT_EQ(0, dec->readBlock(&b, -1));
            ASSERT_NE(nullptr, b);
            EXPECT_EQ(wb ? 640u : 320u, b->range_length());
            // For i = 0 this is 320 * 1000000 / 8000 = 40000 us in narrowband and 20000 us in
            // wideband.
            EXPECT_EQ(int64_t(i + 1) * 320 * 1000000 / rate, static_cast<MediaBufferWrapper *>(b)->info().timestamp);
            bool zero = true;
            for (size_t k = 0; k < b->range_length(); ++k)
                zero = zero && static_cast<uint8_t *>(b->data())[k] == 0;
            // Bad frames still yield a full-length buffer, filled with silence, so playback timing
            // holds. Frame 1 is left unchecked, as the decoder may synthesise anything for a
            // no-data frame.
            if (i == 2 || i == 3) {
                EXPECT_TRUE(zero);
            }
            if (i == 0) {
                EXPECT_FALSE(zero);
            }
            b->release();
        }
        // Frames 0, 1 and 4 count as decoded, so no-data is not an error; the short and the
        // reserved frame make up the two errors.
        EXPECT_EQ(3u, dec->decodedFrames());
        EXPECT_EQ(2u, dec->errorFrames());
        EXPECT_NE(0, dec->readBlock(&b, -1));
        // b still pointed at the buffer released in the last pass, so the decoder itself must null
        // it when the source runs dry.
        EXPECT_EQ(nullptr, b);
        dec->stop();
    }
}

TEST(AmrEncode, NoDataAndComfortNoiseFrames)
{
    // With discontinuous transmission, silence after speech gives
    // comfort-noise (5 coded bytes) and no-data (0 bytes) frames.
    chip_amr_sim_set_dtx(1);
    Fixture f;
    // Ten tone frames, then fifty of digital silence: one second, long enough for the encoder to
    // leave speech mode.
    for (int i = 0; i < 60; ++i)
        f.src->frames.push_back({i < 10 ? tone(160, size_t(i) * 160) : std::vector<uint8_t>(320, 0), int64_t(i) * 20000});
    sp<VLAMREncode> enc = new VLAMREncode(97, kMediaFormatAMR, f.desc, f.src, nullptr);
    ASSERT_EQ(0, enc->start());
    size_t sid = 0, none = 0;
    MediaBuffer *b = nullptr;
    while (enc->readBlock(&b, -1) == 0 && b) {
        const uint8_t h = static_cast<uint8_t *>(b->data())[0];
        // Type 8 gives (8 << 3) | 4 = 0x44, and the length is the header plus 5 bytes.
        if (h == 0x44) {
            ++sid;
            EXPECT_EQ(6u, b->range_length());
        } else if (h == 0x7C) {
            ++none;
            EXPECT_EQ(1u, b->range_length());
        } else {
            EXPECT_EQ(0x3C, h);
            EXPECT_EQ(32u, b->range_length());
        }
        b->release();
    }
    // The switch is not tied to the encoder object, so it is turned off again for tests that run
    // later.
    chip_amr_sim_set_dtx(0);
    // Only presence is required, because how silence splits between the two kinds is up to the
    // encoder.
    EXPECT_GT(sid, 0u);
    EXPECT_GT(none, 0u);
}
