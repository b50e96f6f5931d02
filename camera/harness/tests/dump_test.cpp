// The dump cycle of preview and video frames; a program of its own, as
// the frame counters live for the whole run.
#include "harness.h"
#include "test_env.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

using namespace harness_test;

namespace {

std::string preview_dump(int frame) {
    char name[96];
    snprintf(name, sizeof(name), "/data/dump_preview_ps_640x480_pf_3004_%04d.yuv", frame);
    return name;
}

TEST(DumpCycle, TwoDumpedThreeSkipped) {
    CAM_MutexCreate(&gHarnessMutex);
    // two raw frames, cycled by the engine
    const size_t frame_size = 640u * 480u * 2u;
    std::string frames(frame_size, '\x11');
    frames += std::string(frame_size, '\x22');
    write_file("/etc/frames.raw", frames);
    set_config("fps=500\nbufcount.0=7\nframes=/etc/frames.raw\n");
    CAM_DeviceHandle h = nullptr;
    ASSERT_EQ(CAM_GetHandle(&h), 0);
    testing::internal::CaptureStdout();
    ASSERT_EQ(SetupCamera(h, 0), 0);
    gDumpFrames = 2;
    gDumpInterval = 3;
    ASSERT_EQ(StartPreview(h), 0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (gPreviewFrameCount.load() < 12 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(StopPreview(h), 0);
    CloseCamHandle(h);
    const std::string out = testing::internal::GetCapturedStdout();
    for (int f = 0; f < 12; ++f) {
        const bool due = f % 5 < 2;
        EXPECT_EQ(exists(preview_dump(f)), due) << f;
    }
    // a dump is the whole frame as the engine filled it
    EXPECT_EQ(read_file(preview_dump(0)), frames.substr(0, frame_size));
    EXPECT_EQ(read_file(preview_dump(1)), frames.substr(frame_size));
    EXPECT_EQ(read_file(preview_dump(6)), frames.substr(0, frame_size));
    EXPECT_NE(out.find("preview 0, fps:"), std::string::npos) << out;
}

} // namespace
