// Frames that a client queues to a window, as a media source: the buffer
// producer hands out a memory window; each queued picture (yuv420p) is
// read in order, stamped with the window's time stamp or, without one,
// at the frame rate.
#ifndef STAGEFRIGHT_SURFACEMEDIASOURCE_H
#define STAGEFRIGHT_SURFACEMEDIASOURCE_H

#include <gui/IGraphicBufferProducer.h>
#include <media/stagefright/MediaSource.h>
#include <media/stagefright/MetaData.h>
#include <media/stagefright/OMXCodec.h>
#include <ui/MemoryWindow.h>
#include <utils/Condition.h>
#include <utils/Mutex.h>

#include <deque>
#include <string>

#define MEDIAFORK_API __attribute__((visibility("default")))

namespace android {

class MEDIAFORK_API SurfaceMediaSource : public MediaSource, public EndOfInputSource {
public:
    SurfaceMediaSource(uint32_t bufferWidth, uint32_t bufferHeight);

    status_t setFrameRate(int32_t fps);
    int32_t getFrameRate() const;
    sp<IGraphicBufferProducer> getBufferQueue() const { return mProducer; }
    bool isMetaDataStoredInVideoBuffers() const { return false; }

    status_t start(MetaData *params = nullptr) override;
    status_t stop() override;
    sp<MetaData> getFormat() override;
    status_t read(MediaBuffer **buffer, const ReadOptions *options = nullptr) override;
    // Pictures queued later are not taken; the ones queued are still read.
    void signalEndOfInput() override;

protected:
    ~SurfaceMediaSource() override;

private:
    class Window;
    void onFrameQueued();

    const int32_t mWidth, mHeight;
    mutable Mutex mLock;
    Condition mFrameAvailable;
    int32_t mFrameRate = 30;
    bool mStarted = false;
    bool mInputEnded = false;
    int64_t mFramesRead = 0;
    sp<Window> mWindow;
    sp<IGraphicBufferProducer> mProducer;
    std::deque<MemoryWindow::Frame> mFrames;
};

}  // namespace android

#endif
