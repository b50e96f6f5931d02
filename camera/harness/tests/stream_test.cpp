// Preview, display, stills and recordings with the engine's delivery
// thread running.
#include "harness.h"
#include "test_env.h"

#include <platform/log_capture.h>

#include <android/log.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <thread>

using namespace harness_test;

namespace {

class Stream : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!gHarnessMutex) CAM_MutexCreate(&gHarnessMutex);
        platform::log_set_stderr_priority(ANDROID_LOG_ERROR);
    }
    void open_camera(const std::string &conf) {
        set_config("log=/data/engine.log\n" + conf);
        unlink((root() + "/data/engine.log").c_str());
        ASSERT_EQ(CAM_GetHandle(&h_), 0);
        testing::internal::CaptureStdout();
        ASSERT_EQ(SetupCamera(h_, 0), 0);
    }
    std::string close_camera() {
        if (h_) CloseCamHandle(h_);
        h_ = nullptr;
        captured_ = testing::internal::GetCapturedStdout();
        return captured_;
    }
    void TearDown() override {
        if (h_) close_camera();
        if (HasFailure()) printf("%s\n", captured_.c_str());
    }
    std::string captured_;
    template <typename F> static bool wait_until(F done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    int32_t state() {
        int32_t s = 0;
        CAM_GetState(h_, &s);
        return s;
    }
    CAM_DeviceHandle h_ = nullptr;
};

int open_descriptors() {
    int n = 0;
    DIR *d = opendir("/proc/self/fd");
    while (readdir(d)) ++n;
    closedir(d);
    return n;
}

// The engine's log without the calls the frame thread makes between the
// steps of the thread under test.
std::string steps_of(const std::string &log) {
    std::string out;
    for (const auto &l : lines_of(log))
        if (l.rfind("CAM_GetState", 0) != 0 && l.rfind("CAM_PortEnqueueBuffer", 0) != 0) out += l + "\n";
    return out;
}

std::string phys_of(const std::string &line) {
    const size_t at = line.find("phys=0x");
    if (at == std::string::npos) return "";
    const size_t end = line.find_first_of(", ", at + 7);
    return line.substr(at + 5, end - at - 5);
}

TEST_F(Stream, PreviewBuffersRaisedToSevenAndStreaming) {
    open_camera("bufcount.0=4\nfps=1000\n");
    unlink((root() + "/dev/graphics/fb1").c_str());
    const int32_t start = gPreviewFrameCount.load();
    ASSERT_EQ(StartPreview(h_), 0);
    EXPECT_EQ(iPrevBufNum, 7);
    // without fb1 every frame goes straight back to port 0
    ASSERT_TRUE(wait_until([&] { return gPreviewFrameCount.load() - start >= 40; }));
    ASSERT_EQ(StopPreview(h_), 0);
    EXPECT_EQ(gPreviewImages, nullptr);
    const std::string out = close_camera();
    EXPECT_NE(out.find("Warning: open display devices failed[-1]!"), std::string::npos);
    const std::string log = read_file("/data/engine.log");
    size_t enqueues = 0;
    for (const auto &l : lines_of(log))
        if (l.rfind("CAM_PortEnqueueBuffer port=0 ", 0) == 0) ++enqueues;
    EXPECT_GE(enqueues, 7u + 39u);
    EXPECT_NE(log.find("flags=0x255"), std::string::npos);
}

TEST_F(Stream, EngineRefusingStatesStreamsAnyway) {
    open_camera("state3011=1\nfps=1000\n");
    const int32_t start = gPreviewFrameCount.load();
    ASSERT_EQ(StartPreview(h_), 0);
    ASSERT_TRUE(wait_until([&] { return gPreviewFrameCount.load() - start >= 10; }));
    EXPECT_EQ(state(), CAM_CAPTURESTATE_PREVIEW);
    ASSERT_EQ(StopPreview(h_), 0);
    EXPECT_EQ(state(), CAM_CAPTURESTATE_IDLE);
    const std::string log = steps_of(read_file("/data/engine.log"));
    EXPECT_NE(log.find("CAM_SetState 8 -> 3011\nCAM_StartStream port=0"), std::string::npos);
    EXPECT_NE(log.find("CAM_SetState 4 -> 3011\nCAM_StopStream port=0"), std::string::npos);
}

TEST_F(Stream, DisplayThreeHundredFramesReturnAfterFences) {
    mkdir((root() + "/dev/graphics").c_str(), 0755);
    write_file("/dev/graphics/fb1", "");
    open_camera("fps=1000\nlogcat=1\n");
    const int fds_before = open_descriptors();
    platform::log_capture_begin();
    const int32_t start = gPreviewFrameCount.load();
    ASSERT_EQ(StartPreview(h_), 0);
    ASSERT_TRUE(wait_until([&] { return gPreviewFrameCount.load() - start >= 300; }));
    ASSERT_EQ(StopPreview(h_), 0);
    const auto lines = platform::log_capture_end();
    EXPECT_EQ(open_descriptors(), fds_before);
    unlink((root() + "/dev/graphics/fb1").c_str());

    std::set<std::string> buffers;
    std::map<std::string, int> shown; // 1 flipped, 2 released since
    int flips = 0, returned_after_fence = 0;
    for (const auto &l : lines) {
        const std::string addr = phys_of(l);
        if (l.find("vistrel: CAM_PortEnqueueBuffer port=0 ") != std::string::npos) {
            if (buffers.size() < 7) buffers.insert(addr);
            if (shown[addr] == 1) ADD_FAILURE() << "returned before its fence: " << addr;
            if (shown[addr] == 2) ++returned_after_fence;
            shown[addr] = 0;
        } else if (l.find("fbdev: flip ") != std::string::npos) {
            ++flips;
            EXPECT_TRUE(buffers.count(addr)) << l;
            EXPECT_NE(l.find("format=0 pitch=1280,0,0"), std::string::npos) << l;
            shown[addr] = 1;
        } else if (l.find("fbdev: release ") != std::string::npos) {
            if (shown[addr] == 1) shown[addr] = 2;
        }
    }
    EXPECT_EQ(buffers.size(), 7u);
    EXPECT_GE(flips, 300);
    EXPECT_GE(returned_after_fence, 290);
    close_camera();
}

TEST_F(Stream, FenceThatIsNoSyncFenceIsReportedAndClosed) {
    mkdir((root() + "/dev/graphics").c_str(), 0755);
    write_file("/dev/graphics/fb1", "");
    write_file("/etc/fbdev.conf", "fence=plain\n");
    open_camera("fps=1000\n");
    const int fds_before = open_descriptors();
    const int32_t start = gPreviewFrameCount.load();
    ASSERT_EQ(StartPreview(h_), 0);
    ASSERT_TRUE(wait_until([&] { return gPreviewFrameCount.load() - start >= 60; }));
    ASSERT_EQ(StopPreview(h_), 0);
    EXPECT_EQ(open_descriptors(), fds_before);
    unlink((root() + "/etc/fbdev.conf").c_str());
    unlink((root() + "/dev/graphics/fb1").c_str());
    const std::string out = close_camera();
    EXPECT_NE(out.find(", error code[25, "), std::string::npos) << out.substr(0, 2000);
}

std::atomic<int> g_event{-1};
std::atomic<intptr_t> g_event_param{-1};

void on_event(int32_t event, void *param, void *user) {
    if (event == 7) RecoverCamera(user);
    g_event_param.store(reinterpret_cast<intptr_t>(param));
    g_event.store(event);
}

TEST_F(Stream, EngineRaisesSetEventsAndResultsOnTheirFrame) {
    open_camera("fps=1000\nevent.5=7:3\nresult.CAM_ResetCamera=1001\n");
    ASSERT_EQ(CAM_SetEventHandler(h_, on_event, h_), 0);
    ASSERT_EQ(StartPreview(h_), 0);
    ASSERT_TRUE(wait_until([] { return g_event.load() == 7; }));
    EXPECT_EQ(g_event_param.load(), 3);
    ASSERT_EQ(StopPreview(h_), 0);
    const std::string out = close_camera();
    EXPECT_NE(out.find("Recovering from the CI FIFO overflow fatal error...\nError Code: CAM_WARN_DUPLICATEBUFFER, "
                       "test_harness"),
              std::string::npos)
        << out.substr(0, 2000);
}

TEST_F(Stream, UnshowableFormatIsRefusedPerFrame) {
    mkdir((root() + "/dev/graphics").c_str(), 0755);
    write_file("/dev/graphics/fb1", "");
    DisplayContext ctx;
    ASSERT_EQ(DispOpen(640, 480, CAM_IMGFMT_YCbCr422P, &ctx), 0);
    CAM_ImageBuffer b{};
    testing::internal::CaptureStdout();
    EXPECT_EQ(DispShowFrame(nullptr, &ctx, &b), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Error: not supported format[3] ( display,"),
              std::string::npos);
    EXPECT_EQ(DispClose(&ctx), 0);
    EXPECT_EQ(DispClose(&ctx), -1);
    unlink((root() + "/dev/graphics/fb1").c_str());
    EXPECT_EQ(DispOpen(640, 480, CAM_IMGFMT_CbYCrY, &ctx), -1);
}

TEST_F(Stream, ThreeJpegStillsEqualTheEnginesBytes) {
    std::string jpeg = "\xff\xd8\xff\xe0";
    for (int i = 0; i < 5000; ++i) jpeg += static_cast<char>(i * 7 + 3);
    jpeg += "\xff\xd9";
    write_file("/etc/still.jpg", jpeg);
    for (int i = 0; i < 3; ++i) unlink((root() + "/data/IMG00" + std::to_string(i) + ".jpg").c_str());
    open_camera("fps=500\npics=3\nrefuse=2:3004:640x480\nstill.formats=4000\nstill.sizes=320x240,1280x960\n"
                "still=/etc/still.jpg\nshot.analog_gains=512,256,256,256\nshot.digital_gains=256,256,256,256\n");
    gCaptureIndex.store(0);
    ASSERT_EQ(StartPreview(h_), 0);
    ASSERT_EQ(TakePicture(h_), 0);
    ASSERT_TRUE(wait_until([&] { return state() == CAM_CAPTURESTATE_PREVIEW && gExpectedPicNum.load() == 0; }));
    // read after the engine said preview, which the frame thread set after freeing
    EXPECT_EQ(gStillImages, nullptr);
    EXPECT_EQ(gAGainQ16, 512 << 8);
    ASSERT_EQ(StopPreview(h_), 0);
    const std::string out = close_camera();
    for (int i = 0; i < 3; ++i) {
        const std::string name = root() + "/data/IMG00" + std::to_string(i) + ".jpg";
        const std::string cmd = "cmp -s " + name + " " + root() + "/etc/still.jpg";
        EXPECT_EQ(system(cmd.c_str()), 0) << name << "\n" << out;
    }
    EXPECT_FALSE(exists("/data/IMG003.jpg"));
    EXPECT_NE(out.find("Sensor Gain  :   32.000000000"), std::string::npos) << out;
}

TEST_F(Stream, TwoStillsReturnToPreviewOnARefusingEngine) {
    open_camera("fps=500\npics=2\nstate3011=1\n");
    ASSERT_EQ(StartPreview(h_), 0);
    ASSERT_EQ(TakePicture(h_), 0);
    ASSERT_TRUE(wait_until([&] { return state() == CAM_CAPTURESTATE_PREVIEW && gExpectedPicNum.load() == 0; }));
    // The engine reports preview once the still stream stops; the frame
    // thread flushes the port after that.
    ASSERT_TRUE(wait_until([&] { return read_file("/data/engine.log").find("CAM_PortFlushBuffer port=2") != std::string::npos; }));
    ASSERT_EQ(StopPreview(h_), 0);
    close_camera();
    const std::string log = steps_of(read_file("/data/engine.log"));
    EXPECT_NE(log.find("CAM_SetState 8 -> 3011\nCAM_StopStream port=2\nCAM_PortFlushBuffer port=2"),
              std::string::npos) << log;
}

TEST_F(Stream, RecordingsAreNumberedAndTyped) {
    unlink((root() + "/data/Video000.yuv").c_str());
    unlink((root() + "/data/Video001.h264").c_str());
    open_camera("fps=500\n");
    gVideoIndex = 0;
    gEncoderType = -1;
    ASSERT_EQ(StartPreview(h_), 0);
    EXPECT_EQ(StopRecording(h_), 3008);
    ASSERT_EQ(StartRecording(h_), 0);
    EXPECT_EQ(gRecording.load(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(StopRecording(h_), 0);
    EXPECT_EQ(gVideoImages, nullptr);
    gEncoderType = 3;
    ASSERT_EQ(StartRecording(h_), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(StopPreview(h_), 0); // stops the recording too
    EXPECT_EQ(gRecording.load(), 0);
    const std::string out = close_camera();
    EXPECT_NE(out.find("Video recording --> /data/Video000.yuv"), std::string::npos) << out;
    EXPECT_NE(out.find("Video recording --> /data/Video001.h264"), std::string::npos) << out;
    EXPECT_TRUE(exists("/data/Video000.yuv"));
    EXPECT_TRUE(exists("/data/Video001.h264"));
    EXPECT_NE(read_file("/data/engine.log").find("CAM_PortEnqueueBuffer port=1 "), std::string::npos);
}

// A video frame the delivery thread took before a recording stopped can reach
// the handler after the next recording started, with another format (the "vf"
// restart). Its buffer belongs to the ended recording: it is not given back.
TEST_F(Stream, LateVideoFrameOfAnEndedRecordingIsNotGivenBack) {
    open_camera("fps=1\n");
    gVideoIndex = 0;
    gEncoderType = -1;
    ASSERT_EQ(StartPreview(h_), 0);
    ASSERT_EQ(StartRecording(h_), 0);
    CAM_ImageBuffer *late = &gVideoImages[3];
    ASSERT_EQ(StopRecording(h_), 0);
    CAM_PortConfig pc;
    ASSERT_EQ(CAM_PortGetConfig(h_, CAM_PORT_VIDEO, &pc), 0);
    pc.eFormat = CAM_IMGFMT_YCbCr420P;
    ASSERT_EQ(CAM_PortSetConfig(h_, CAM_PORT_VIDEO, &pc), 0);
    ASSERT_EQ(StartRecording(h_), 0);
    std::set<std::string> own; // the new recording's buffers, by their first plane
    for (int32_t i = 0; i < gVideoBufReq.iMinBufCount; ++i) {
        char phys[32];
        snprintf(phys, sizeof(phys), " phys=0x%x,", gVideoImages[i].iPhyAddr[0]);
        own.insert(phys);
    }
    const size_t mark = read_file("/data/engine.log").size();
    FrameHandler(late, CAM_FRAME_VIDEO, h_); // as the delivery thread hands it over late
    const std::string after = read_file("/data/engine.log").substr(mark);
    for (const auto &l : lines_of(after)) {
        if (l.rfind("CAM_PortEnqueueBuffer port=1 ", 0) != 0) continue;
        const size_t at = l.find(" phys=0x");
        ASSERT_NE(at, std::string::npos) << l;
        EXPECT_EQ(own.count(l.substr(at, l.find(',', at) + 1 - at)), 1u) << l;
    }
    // the new recording's own frames still come back
    EXPECT_TRUE(wait_until([] {
        const std::string log = read_file("/data/engine.log");
        size_t n = 0;
        for (size_t at = log.find("CAM_SetState 16"); (at = log.find("CAM_PortEnqueueBuffer port=1 format=3008", at + 1)) != std::string::npos;)
            ++n;
        return n > 8;
    }));
    ASSERT_EQ(StopPreview(h_), 0);
    close_camera();
}

} // namespace
