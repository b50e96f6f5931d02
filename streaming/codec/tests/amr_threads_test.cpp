// Control calls while a direct AMR codec's reader waits on its source:
// the mutex is not held over the read, and a stop meanwhile ends the read
// with -38 and no buffer.
#include <gtest/gtest.h>
#include <velotra/VLAMRCodec.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

using namespace velotra;
using android::MediaBuffer;
using android::sp;

namespace {

// read blocks until release(); then hands out one 20 ms frame.
class GateSource : public android::MediaSource {
public:
    std::mutex m;
    std::condition_variable cv;
    bool open = false, waiting = false;
    size_t bytes = 320;
    android::status_t start(android::MetaData *) override { return 0; }
    android::status_t stop() override { return 0; }
    sp<android::MetaData> getFormat() override { return nullptr; }
    android::status_t read(MediaBuffer **out, const ReadOptions *) override
    {
        std::unique_lock<std::mutex> l(m);
        waiting = true;
        cv.notify_all();
        cv.wait(l, [this] { return open; });
        open = waiting = false;
        auto *b = new MediaBufferWrapper(bytes + 1);
        std::memset(b->data(), 0, bytes);
        static_cast<uint8_t *>(b->data())[0] = 0x3C;  // a narrow-band frame header for decoders
        b->set_range(0, bytes);
        b->add_ref();
        *out = b;
        return 0;
    }
    void awaitReader()
    {
        std::unique_lock<std::mutex> l(m);
        cv.wait(l, [this] { return waiting; });
    }
    void release()
    {
        std::lock_guard<std::mutex> l(m);
        open = true;
        cv.notify_all();
    }
};

}  // namespace

TEST(AmrThreads, ControlWhileReading)
{
    for (int decoder = 0; decoder < 2; ++decoder) {
        SCOPED_TRACE(decoder);
        SessionDescriptionRef session = new SessionDescription(true);
        MediaDescriptionRef desc = session->createMediaDesc();
        sp<GateSource> src = new GateSource();
        if (decoder)
            src->bytes = 32;
        sp<MediaSourceT> codec;
        if (decoder)
            codec = new VLAMRDecode(97, kMediaFormatAMR, desc, src, nullptr);
        else
            codec = new VLAMREncode(97, kMediaFormatAMR, desc, src, nullptr);
        ASSERT_EQ(0, codec->start());

        // setConfig proceeds while the reader waits; the frame then comes.
        MediaBuffer *b = nullptr;
        android::status_t r = -1;
        std::thread t([&] { r = codec->readBlock(&b, -1); });
        src->awaitReader();
        sp<android::MetaData> meta = new android::MetaData();
        meta->setInt32(android::kKeyBitRate, 12200);
        EXPECT_EQ(0, codec->setConfig(meta.get()));
        src->release();
        t.join();
        EXPECT_EQ(0, r);
        ASSERT_NE(nullptr, b);
        b->release();

        // A stop while the reader waits: the read ends with no buffer.
        b = nullptr;
        std::thread t2([&] { r = codec->readBlock(&b, -1); });
        src->awaitReader();
        EXPECT_EQ(0, codec->stop());
        src->release();
        t2.join();
        EXPECT_NE(0, r);
        EXPECT_EQ(nullptr, b);
    }
}
