// The receive side over the engine's own OMX H.263 decoder (FakeOMX with
// libvidcodec) and a memory window: 20 pause/resume and stop/start cycles
// render after each step and leave no decoder, OMX node or window buffer
// behind (ASan's leak check covers the rest).
#include "../../codec/tests/omx_test_util.h"

#include <ui/MemoryWindow.h>
#include <velotra/InputStream.h>
#include <velotra/InputStreamHost.h>
#include <velotra/MediaDescription.h>

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace omxtest;
using velotra::InputStream;

namespace {

// A live H.263 source: the coded pictures over and over, one every 2 ms,
// until stopped (the depacketised jitter buffer's part).
class LoopSource : public android::MediaSource {
public:
    explicit LoopSource(std::vector<std::vector<uint8_t>> units) : mUnits(std::move(units)) {}
    android::status_t start(MetaData *) override
    {
        std::lock_guard<std::mutex> l(mLock);
        mStopped = false;
        return 0;
    }
    android::status_t stop() override
    {
        std::lock_guard<std::mutex> l(mLock);
        mStopped = true;
        mCond.notify_all();
        return 0;
    }
    sp<MetaData> getFormat() override { return new MetaData(); }
    android::status_t read(MediaBuffer **out, const ReadOptions *) override
    {
        *out = nullptr;
        std::unique_lock<std::mutex> l(mLock);
        mCond.wait_for(l, std::chrono::milliseconds(2), [&] { return mStopped; });
        if (mStopped)
            return -1;
        const std::vector<uint8_t> &u = mUnits[mNext % mUnits.size()];
        auto *b = new MediaBufferWrapper(u.size());
        std::memcpy(b->data(), u.data(), u.size());
        b->info().timestamp = int64_t(mNext) * 3600;
        ++mNext;
        b->add_ref();
        *out = b;
        return 0;
    }

private:
    std::vector<std::vector<uint8_t>> mUnits;
    std::mutex mLock;
    std::condition_variable mCond;
    bool mStopped = false;
    size_t mNext = 0;
};

class WindowHost : public velotra::InputStreamHost {
public:
    explicit WindowHost(const sp<android::ANativeWindow> &w) : mWindow(w) {}
    sp<android::ANativeWindow> getRemoteSurface() override { return mWindow; }
    void restoreRemoteSurface() override {}
    int32_t omxDecoderConfig() override { return 1; }

private:
    sp<android::ANativeWindow> mWindow;
};

// Waits (up to 10 s) for the window to show a new picture (the pictures
// it keeps are taken away, so that they do not pile up).
bool newPicture(const sp<android::MemoryWindow> &w)
{
    w->takeFrames();
    for (int i = 0; i < 10000; i++) {
        if (!w->takeFrames().empty())
            return true;
        usleep(1000);
    }
    return false;
}

}  // namespace

TEST(InputStreamOmx, CyclesOnTheEngineDecoderLeaveNothingBehind)
{
    makeRoot();
    auto units = encodeUnits("video/3gpp", 176, 144, 6);
    ASSERT_EQ(units.size(), 6u);
    sp<android::MemoryWindow> window = new android::MemoryWindow();
    ASSERT_EQ(window->connect(android::NATIVE_WINDOW_API_MEDIA), 0);
    WindowHost host(window);
    AddrInfo_ local{};
    velotra::FormatParaMap formats;
    velotra::MediaDescriptionRef desc = new velotra::MediaDescription(false, nullptr, local, formats);
    sp<LoopSource> src = new LoopSource(units);
    {
        sp<InputStream> stream = new InputStream(96, 0, velotra::kMediaFormatH263_1998, nullptr, desc, nullptr,
                                                 nullptr, &host, src);
        ASSERT_EQ(stream->prepare(), 0);
        ASSERT_EQ(stream->start(), 0);
        for (int i = 0; i < 20; i++) {
            ASSERT_TRUE(newPicture(window)) << "cycle " << i;
            ASSERT_EQ(stream->pause(), 0);
            ASSERT_EQ(stream->resume(), 0);
            ASSERT_TRUE(newPicture(window)) << "cycle " << i << " after resume";
            ASSERT_EQ(stream->stop(), 0);
            EXPECT_EQ(window->dequeuedCount(), 0) << "cycle " << i;
            src->start(nullptr);
            ASSERT_EQ(stream->prepare(), 0);
            ASSERT_EQ(stream->start(), 0);
        }
        EXPECT_GE(stream->omxClient().connects(), 21);
        ASSERT_EQ(stream->stop(), 0);
    }
    EXPECT_EQ(window->dequeuedCount(), 0);
    android::MediaCodecList::reset();
}
