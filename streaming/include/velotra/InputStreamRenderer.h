// Renderers of the receive side's decoded pictures. The native-window one
// stamps each picture's window buffer with its time and queues it back
// (or cancels it when display is disabled), turning the window's
// transform to the orientation the sender signalled (CVO).
#ifndef VELOTRA_INPUTSTREAMRENDERER_H
#define VELOTRA_INPUTSTREAMRENDERER_H

#include <media/stagefright/MediaBuffer.h>
#include <ui/ANativeWindow.h>
#include <utils/RefBase.h>
#include <utils/String8.h>

#include <sys/time.h>

#include <cstdint>

namespace velotra {

class InputStreamRenderer : public android::RefBase {
public:
    InputStreamRenderer();
    virtual void render(android::MediaBuffer *buffer) = 0;

    int32_t renderedFrames() const { return mRenderedFrames; }
    bool displayDisabled() const { return mDisplayDisabled; }

    // Time of day as the statistics read it; tests replace it (null
    // restores gettimeofday).
    typedef void (*TimeOfDayFn)(struct timeval *tv);
    static void setTimeOfDay(TimeOfDayFn fn);

protected:
    ~InputStreamRenderer() override;
    static void timeOfDay(struct timeval *tv);

    bool mDisplayDisabled = false;
    struct timeval mCreationTime{0, 0};
    bool mPerformanceTuning = false;
    android::String8 mName;
    int32_t mRenderedFrames = 0;
};

class InputStreamNativeWindowRenderer : public InputStreamRenderer {
public:
    explicit InputStreamNativeWindowRenderer(const android::sp<android::ANativeWindow> &window);
    void render(android::MediaBuffer *buffer) override;

    // Window transform of a CVO orientation.
    static int transformOf(int32_t degrees, bool flipped);

protected:
    ~InputStreamNativeWindowRenderer() override;

private:
    void applyRotation(int32_t degrees, bool flipped);

    android::sp<android::ANativeWindow> mNativeWindow;
    int32_t mLastRotation = 0;
    bool mLastFlipped = false;
};

// The rate line's numbers: frames per second times 100 over the time
// between the two times of day (0 for a zero duration).
int64_t inputStreamRendererRate(int32_t frames, const struct timeval &from, const struct timeval &to,
                                int32_t *durationMs);

}  // namespace velotra

#endif
