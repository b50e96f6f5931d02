// The remote video renderer: CVO transforms, the display-disable switch,
// missing times, refused window calls and the playback statistics.
#include "scripted_window.h"

#include <cutils/properties.h>
#include <platform/log_capture.h>
#include <velotra/InputStreamRenderer.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace velotra;
using android::sp;
using velotra_test::ScriptedWindow;

namespace {

// Sets both properties for the length of a test and puts them back to "0", not to whatever they
// held before. The tests declare it ahead of the renderer, so the values are in place before the
// renderer's constructor runs.
struct Props {
    explicit Props(const char *disable = "0", const char *tuning = "0")
    {
        property_set("media.debug.disable_video_disp", disable);
        property_set("debug.performance.tunning", tuning);
    }
    ~Props()
    {
        property_set("media.debug.disable_video_disp", "0");
        property_set("debug.performance.tunning", "0");
    }
};

// Renders one picture and gives up the reference that picture() took for the caller. The release
// comes last because the buffer may be gone after it, so a caller must not touch b again.
void renderOne(const sp<InputStreamRenderer> &r, MediaBufferWrapper *b)
{
    r->render(b);
    b->release();
}

TEST(Renderer, CvoTransformsAsTable)
{
    Props props;
    sp<ScriptedWindow> w = new ScriptedWindow();
    sp<InputStreamRenderer> r = new InputStreamNativeWindowRenderer(w);
    // The first transform is the horizontal flip.
    ASSERT_EQ(w->transformsSet(), std::vector<int>({1}));
    struct Step {
        bool cvo;
        int degrees;
        bool flipped;
        // This column lists only the calls made for the picture, while shownWith is the transform
        // in force when the buffer reaches the window. An empty list with a non-zero shownWith
        // means an earlier transform still holds.
        std::vector<int> set;  // transforms set by this picture
        int shownWith;
    };
    // The rows form one sequence on one renderer, so each depends on what the rows above left
    // behind. {90, true} sets 6 the first time and nothing the second time. Moving or inserting a
    // row changes the expectations of those after it.
    const Step steps[] = {
        {false, 0, false, {}, 1},       // no CVO: keeps the flip
        {true, 0, false, {}, 1},        // 0 not flipped is the stored pair: nothing
        {true, 90, true, {6}, 6},
        {true, 90, true, {}, 6},        // same pair again
        {true, 180, false, {3}, 3},
        {false, 0, false, {}, 3},       // no CVO keeps the last
        {true, 270, false, {7}, 7},
        {true, 270, true, {5}, 5},
        {true, 180, true, {2}, 2},
        {true, 90, false, {4}, 4},
        {true, 0, true, {1}, 1},
        {true, 45, false, {0}, 0},      // any other orientation
    };
    // Starts at 1 to step over the flip already recorded when the renderer was built.
    size_t seen = 1;
    int64_t t = 0;
    for (const Step &s : steps) {
        renderOne(r, ScriptedWindow::picture(true, t += 33000, s.cvo, s.degrees, s.flipped));
        std::vector<int> all = w->transformsSet();
        // The window's list only grows, so the entries past seen are the ones this picture caused.
        std::vector<int> now(all.begin() + long(seen), all.end());
        seen = all.size();
        EXPECT_EQ(now, s.set) << s.degrees << " " << s.flipped;
        ASSERT_FALSE(w->shown().empty());
        EXPECT_EQ(w->shown().back().transform, s.shownWith) << s.degrees;
        EXPECT_TRUE(w->shown().back().queued);
        // Picture times are in microseconds and window time stamps in nanoseconds: the first
        // picture at 33000 must show 33000000.
        EXPECT_EQ(w->shown().back().timestampNs, t * 1000);
    }
    EXPECT_EQ(r->renderedFrames(), int(sizeof(steps) / sizeof(steps[0])));
    // Angles are not reduced modulo 360: -90 flipped gives 0, not the 5 that 270 flipped gets in
    // the table.
    EXPECT_EQ(InputStreamNativeWindowRenderer::transformOf(-90, true), 0);
    EXPECT_EQ(InputStreamNativeWindowRenderer::transformOf(360, false), 0);
}

TEST(Renderer, DisabledDisplayCancelsAndCounts)
{
    Props props("1");
    sp<ScriptedWindow> w = new ScriptedWindow();
    sp<InputStreamRenderer> r = new InputStreamNativeWindowRenderer(w);
    EXPECT_TRUE(r->displayDisabled());
    for (int i = 0; i < 5; ++i) {
        // renderOne() would not do here, since the metadata has to be read between render() and
        // release().
        MediaBufferWrapper *b = ScriptedWindow::picture(true, i * 1000);
        r->render(b);
        int32_t rendered = 0;
        // The renderer marks the buffer as rendered even though the window gets it back through
        // cancelBuffer().
        EXPECT_TRUE(b->meta_data()->findInt32(android::FOURCC('r', 'e', 'n', 'd'), &rendered));
        EXPECT_EQ(rendered, 1);
        b->release();
    }
    ASSERT_EQ(w->shown().size(), 5u);
    for (const auto &s : w->shown())
        EXPECT_FALSE(s.queued);
    EXPECT_EQ(r->renderedFrames(), 5);
}

TEST(Renderer, FaultsAreLoggedNotFatal)
{
    Props props;
    sp<ScriptedWindow> w = new ScriptedWindow();
    // Both the refusal and the log capture must be in place before the renderer is built, because
    // its constructor already sets a transform.
    w->refuseTransform = true;
    platform::log_capture_begin();
    sp<InputStreamRenderer> r = new InputStreamNativeWindowRenderer(w);
    // No time: queued without one.
    renderOne(r, ScriptedWindow::picture(false, 0, true, 90, false));
    ASSERT_EQ(w->shown().size(), 1u);
    // -1 is the window's own mark for a buffer that came without a time stamp.
    EXPECT_EQ(w->shown()[0].timestampNs, -1);
    EXPECT_EQ(r->renderedFrames(), 1);
    // A refused queue: logged, not counted, the next picture goes on.
    w->queueError = -19;
    renderOne(r, ScriptedWindow::picture(true, 5));
    EXPECT_EQ(r->renderedFrames(), 1);
    w->queueError = 0;
    renderOne(r, ScriptedWindow::picture(true, 6));
    EXPECT_EQ(r->renderedFrames(), 2);
    std::vector<std::string> lines = platform::log_capture_end();
    int refused = 0, queueFailed = 0;
    for (const std::string &l : lines) {
        refused += l.find("refused transform") != std::string::npos;
        queueFailed += l.find("queueBuffer failed with error") != std::string::npos &&
                       l.find("(19)") != std::string::npos;
    }
    // The later pictures carry no CVO and so bring no further attempt.
    EXPECT_EQ(refused, 2);  // the first flip and the 90-degree turn
    EXPECT_EQ(queueFailed, 1);
}

// The clock that fakeTimeOfDay() hands out; the test moves it by assignment.
struct timeval gNow;
void fakeTimeOfDay(struct timeval *tv) { *tv = gNow; }

// Gives the first line with the frame rate, or an empty string when there is none, which then
// fails the caller's search for the wanted text.
std::string fpsLine(const std::vector<std::string> &lines)
{
    for (const std::string &l : lines)
        if (l.find("playback::fps") != std::string::npos)
            return l;
    return "";
}

TEST(Renderer, StatisticsLine)
{
    Props props("0", "1");
    InputStreamRenderer::setTimeOfDay(fakeTimeOfDay);
    struct Case {
        int frames;
        struct timeval from, to;
        const char *want;
    };
    // The third row crosses a second boundary: 100.9 s to 101.1 s is 200 msec, and 2 frames in
    // that time make 10.00. The second row lasts 900 microseconds, which counts as 0 msec and must
    // give 0.00 instead of a division by zero. The last is 7 frames in 3 s, or 2.33.
    const Case cases[] = {
        {300, {100, 250000}, {110, 250000}, "playback::frame 300, playback::duration 10000 msec, playback::fps 30.00"},
        {0, {100, 250000}, {100, 250900}, "playback::frame 0, playback::duration 0 msec, playback::fps 0.00"},
        {2, {100, 900000}, {101, 100000}, "playback::duration 200 msec, playback::fps 10.00"},
        {7, {5, 0}, {8, 0}, "playback::fps 2.33"},
    };
    for (const Case &c : cases) {
        sp<ScriptedWindow> w = new ScriptedWindow();
        // The start time has to be set before the renderer is built, and the end time before the
        // inner scope drops it. The capture ends only after that scope, so a line logged on
        // destruction is still caught.
        gNow = c.from;
        platform::log_capture_begin();
        {
            sp<InputStreamRenderer> r = new InputStreamNativeWindowRenderer(w);
            for (int i = 0; i < c.frames; ++i)
                renderOne(r, ScriptedWindow::picture(true, i));
            gNow = c.to;
        }
        const std::string line = fpsLine(platform::log_capture_end());
        EXPECT_NE(line.find(c.want), std::string::npos) << line;
    }
    // The clock is set for the class, not for one renderer, so the fake one would otherwise stay
    // in use in later tests.
    InputStreamRenderer::setTimeOfDay(nullptr);
}

}  // namespace
