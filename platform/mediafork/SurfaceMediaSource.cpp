// The surface source over a memory window.
#define LOG_TAG "SurfaceMediaSource"
#include <media/stagefright/SurfaceMediaSource.h>

#include <media/stagefright/MediaBuffer.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/OMXCodec.h>
#include <OMX_IVCommon.h>
#include <log/log.h>

#include <cstring>

namespace android {

namespace {
constexpr size_t kMaxQueuedFrames = 8;
}

class SurfaceMediaSource::Window : public MemoryWindow {
public:
    explicit Window(SurfaceMediaSource *owner) : mOwner(owner) {}
    int queueBuffer(const sp<ANativeWindowBuffer> &buffer) override
    {
        const int rc = MemoryWindow::queueBuffer(buffer);
        Mutex::Autolock l(mOwnerLock);
        if (rc == 0 && mOwner)
            mOwner->onFrameQueued();
        return rc;
    }
    void detach()
    {
        Mutex::Autolock l(mOwnerLock);
        mOwner = nullptr;
    }

protected:
    ~Window() override = default;

private:
    Mutex mOwnerLock;
    SurfaceMediaSource *mOwner;
};

SurfaceMediaSource::SurfaceMediaSource(uint32_t bufferWidth, uint32_t bufferHeight)
    : mWidth(int32_t(bufferWidth)), mHeight(int32_t(bufferHeight))
{
    mWindow = new Window(this);
    mProducer = new WindowProducer(mWindow);
}

SurfaceMediaSource::~SurfaceMediaSource()
{
    mWindow->detach();
}

status_t SurfaceMediaSource::setFrameRate(int32_t fps)
{
    if (fps <= 0 || fps > 120)
        return BAD_VALUE;
    Mutex::Autolock l(mLock);
    mFrameRate = fps;
    return OK;
}

int32_t SurfaceMediaSource::getFrameRate() const
{
    Mutex::Autolock l(mLock);
    return mFrameRate;
}

sp<MetaData> SurfaceMediaSource::getFormat()
{
    sp<MetaData> meta = new MetaData;
    meta->setCString(kKeyMIMEType, "video/raw");
    meta->setInt32(kKeyWidth, mWidth);
    meta->setInt32(kKeyHeight, mHeight);
    meta->setInt32(kKeyStride, mWidth);
    meta->setInt32(kKeySliceHeight, mHeight);
    meta->setInt32(kKeyColorFormat, OMX_COLOR_FormatYUV420Planar);
    meta->setInt32(kKeyFrameRate, getFrameRate());
    return meta;
}

status_t SurfaceMediaSource::start(MetaData *)
{
    Mutex::Autolock l(mLock);
    mStarted = true;
    mInputEnded = false;
    mFramesRead = 0;
    return OK;
}

void SurfaceMediaSource::signalEndOfInput()
{
    Mutex::Autolock l(mLock);
    mInputEnded = true;
    mFrameAvailable.broadcast();
}

status_t SurfaceMediaSource::stop()
{
    Mutex::Autolock l(mLock);
    mStarted = false;
    mFrames.clear();
    mFrameAvailable.broadcast();
    return OK;
}

void SurfaceMediaSource::onFrameQueued()
{
    std::vector<MemoryWindow::Frame> frames = mWindow->takeFrames();
    Mutex::Autolock l(mLock);
    if (!mStarted || mInputEnded)
        return;
    const size_t want = size_t(mWidth) * size_t(mHeight) * 3 / 2;
    for (auto &f : frames) {
        // Only whole pictures of the source's size are taken.
        if (f.yuv.size() != want)
            continue;
        if (mFrames.size() >= kMaxQueuedFrames)
            mFrames.pop_front();
        mFrames.push_back(std::move(f));
    }
    mFrameAvailable.signal();
}

status_t SurfaceMediaSource::read(MediaBuffer **out, const ReadOptions *)
{
    *out = nullptr;
    Mutex::Autolock l(mLock);
    while (mStarted && !mInputEnded && mFrames.empty())
        mFrameAvailable.wait(mLock);
    if (!mStarted || mFrames.empty())
        return ERROR_END_OF_STREAM;
    MemoryWindow::Frame f = std::move(mFrames.front());
    mFrames.pop_front();
    auto *b = new MediaBuffer(f.yuv.size());
    std::memcpy(b->data(), f.yuv.data(), f.yuv.size());
    b->add_ref();
    const int64_t t = f.timestampNs > 0 ? f.timestampNs / 1000 : mFramesRead * 1000000 / mFrameRate;
    b->meta_data()->setInt64(kKeyTime, t);
    ++mFramesRead;
    *out = b;
    return OK;
}

}  // namespace android
