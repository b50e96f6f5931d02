// velotra-codec h264-enc: raw yuv420p frames through VLH264Encoder (the
// codec factory's type-4 encoder); the parameter sets and every picture
// are written as they are read, an Annex B stream.
#include <media/stagefright/MetaData.h>
#include <velotra/MediaManager.h>
#include <velotra/SingletonT.h>
#include <velotra/VLH264Encoder.h>
#include <velotra/VelotraCodecFactory.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

using namespace velotra;
using android::MediaBuffer;
using android::sp;

namespace {

// Reads one raw frame from the file per call and stamps it with its index times frameUs. h264Enc
// fills in the fields before the encoder starts and closes the file itself.
class FrameSource : public android::MediaSource {
public:
    FILE *f = nullptr;
    size_t frameBytes = 0;
    int64_t frameUs = 0, n = 0;
    android::status_t start(android::MetaData *) override { return 0; }
    android::status_t stop() override { return 0; }
    sp<android::MetaData> getFormat() override { return nullptr; }
    android::status_t read(MediaBuffer **out, const ReadOptions *) override
    {
        *out = nullptr;
        auto *b = new MediaBufferWrapper(frameBytes);
        // A short read ends the stream, so an incomplete last frame is dropped. The unused buffer
        // takes a reference first, as on the success path, so that release has one to give up.
        if (std::fread(b->data(), 1, frameBytes, f) != frameBytes) {
            b->add_ref();
            b->release();
            return -1;
        }
        // The step is a whole number of microseconds: at 30 frames a second it is 33333, and frame
        // 3 gets 99999.
        b->meta_data()->setInt64(android::kKeyTime, n++ * frameUs);
        b->add_ref();
        *out = b;
        return 0;
    }
};

}  // namespace

int h264Enc(int w, int h, int fps, int bitrate, int sliceSize, const char *in, const char *out)
{
    // The slice size goes through the shared media configuration, not through the encoder's own
    // settings below.
    SingletonT<MediaManager>::getInstance()->SetMediaConfig(kConfigSliceSize, sliceSize);
    sp<FrameSource> src = new FrameSource();
    src->f = std::fopen(in, "rb");
    if (!src->f) {
        std::fprintf(stderr, "h264-enc: %s: cannot read\n", in);
        return 1;
    }
    // Chroma sides round up for odd sizes: 5x3 takes 15 luma bytes and two planes of 3x2, 27 in
    // all.
    src->frameBytes = (size_t)w * h + 2 * (size_t)((w + 1) / 2) * ((h + 1) / 2);
    // The rate must not be 0; main admits 1 to 240.
    src->frameUs = 1000000 / fps;
    FILE *o = std::fopen(out, "wb");
    if (!o) {
        std::fclose(src->f);
        return 1;
    }
    sp<android::MediaSource> codec = VelotraCodecFactory::createCodec(97, kMediaFormatH264, true, src, nullptr, nullptr);
    VLH264Encoder *enc = static_cast<VLH264Encoder *>(codec.get());
    sp<android::MetaData> m = new android::MetaData();
    m->setInt32(android::kKeyBitRate, bitrate);
    m->setInt32(android::kKeyFrameRate, fps);
    m->setInt32(android::kKeyWidth, w);
    m->setInt32(android::kKeyHeight, h);
    m->setInt32(android::kKeySampleRate, 90000);
    m->setInt32(android::FOURCC('s', 'y', 'n', 'c'), 1);
    enc->setConfig(m.get());
    int rc = 0;
    if (enc->start(nullptr) != 0) {
        std::fprintf(stderr, "h264-enc: start failed (size %dx%d)\n", w, h);
        // A failed start skips the loop but still runs the shared cleanup below.
        rc = 1;
    }
    long pictures = 0;
    while (!rc) {
        MediaBuffer *b = nullptr;
        // A non-zero result is an error, while success with a null buffer is the normal end.
        if (enc->readBlock(&b, -1) != 0) {
            rc = 1;
            break;
        }
        if (!b)
            break;  // the source ended
        // Parameter-set buffers are written like pictures but left out of the count.
        const bool config = static_cast<MediaBufferWrapper *>(b)->info().flag & kMediaInfoCodecConfig;
        if (b->range_length() &&
            std::fwrite((const uint8_t *)b->data() + b->range_offset(), 1, b->range_length(), o) != b->range_length())
            rc = 1;
        pictures += !config;
        // Runs after a failed write too; the loop then ends because rc is set.
        b->release();
    }
    // The encoder is stopped and dropped before the input file closes, since its source reads from
    // that file.
    enc->stop();
    codec.clear();
    std::fclose(src->f);
    // Buffered output may fail only when flushed here, so the close result counts as a write
    // error.
    if (std::fclose(o) != 0)
        rc = 1;
    std::fprintf(stderr, "h264-enc: %ld pictures\n", pictures);
    return rc;
}
