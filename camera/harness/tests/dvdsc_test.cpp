// The help text against the engine stand-in's capability, and the DV/DSC
// test's event handler.
#include "harness.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <unistd.h>
#include <string>

using namespace harness_test;

namespace {

const char kEngine[] = "sensors=VTS5M:1,VTS2M:0\n"
                       "video.range=176x144-1920x1080\n"
                       "still.formats=4000,1005,3004\n"
                       "modecap.faces=20,1,1,1\n"
                       "modecap.focusmodes=0,3,5,8\n"
                       "still.submodes=0,1,4,5,16,17,32\n"
                       "video.submodes=0,1,2,3\n"
                       "modecap.burst=8,4\n"
                       "param.ev=1\n"
                       "param.iso=2\n"
                       "param.wbgains=128,192,192,256\n";

std::string read_text(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The help of a set-up camera; what it printed (to standard error when
// not captured).
std::string help_for(const std::string &config, int32_t sensor = 0, bool capture = true) {
    set_config(config);
    CAM_DeviceHandle h = nullptr;
    EXPECT_EQ(CAM_GetHandle(&h), 0);
    gSensorId = sensor;
    testing::internal::CaptureStdout();
    SetupCamera(h, sensor);
    testing::internal::GetCapturedStdout();
    CAM_CameraCapability cap;
    EXPECT_EQ(CAM_QueryCameraCap(h, sensor, &cap), 0);
    if (capture) testing::internal::CaptureStdout();
    else dup2(2, 1);
    EXPECT_EQ(PrintHelp(h, &cap), 0);
    const std::string out = capture ? testing::internal::GetCapturedStdout() : "";
    CAM_FreeHandle(&h);
    return out;
}

TEST(Help, EqualsTheTextOfTheTables) {
    const std::string golden = read_text(std::string(getenv("TEST_SRC_DIR")) + "/camera/harness/tests/help_golden.txt");
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(help_for(kEngine), golden);
}

TEST(Help, VideoFormatsOnlyForIspSensors) {
    const std::string out = help_for(kEngine, 1);
    EXPECT_EQ(out.find("<vf:"), std::string::npos);
    EXPECT_NE(out.find("<sensor: 1>:\tset sensor id\n\t0: VTS5M\t[1: VTS2M]\n"), std::string::npos);
}

TEST(Help, NoFaceDetectionNoEffectsNoSubModes) {
    const std::string out = help_for(std::string(kEngine) +
                                     "modecap.faces=0,0,0,0\nmodecap.faceeffects=\nmodecap.expmodes=\n"
                                     "modecap.aelock=0\nstill.submodes=\nvideo.submodes=\n");
    EXPECT_EQ(out.find("<sf:"), std::string::npos);
    EXPECT_EQ(out.find("<cf>"), std::string::npos);
    EXPECT_EQ(out.find("<em:"), std::string::npos);
    EXPECT_EQ(out.find("<ael:"), std::string::npos);
    EXPECT_NE(out.find("\t[0 - Off]\t2 - Sepia\t3 - Gray-scale\n\n<far: 1>"), std::string::npos) << out;
}

struct Unnamed {
    const char *config;
    const char *printed; // just before the assertion
};

// A value without a name ends the program with the assertion "0".
TEST(Help, ValueWithoutANameEndsTheProgram) {
    const Unnamed cases[] = {
        {"preview.formats=3004,1005\n", "\t1005 - "},
        {"still.shotmodes=0,99\n", "\t99 - unknow shot mode\\[99\\]\n"},
        {"modecap.focusmodes=0,1\n", "\t1 - invalid focus mode\\[1\\]\n"},
        {"modecap.focuszones=0,9\n", "\t9 - invalid focus zone mode\\[9\\]\n"},
        {"still.submodes=0,3\n", "\t3 - "},
    };
    for (const auto &c : cases) {
        const std::string config = std::string(kEngine) + c.config;
        EXPECT_EXIT(help_for(config, 0, false), testing::ExitedWithCode(255),
                    std::string(c.printed) + "Assertion Failed \\(test_harness, [0-9]+\\): 0\n")
            << c.config;
    }
}

std::string event(int32_t id, intptr_t param) {
    testing::internal::CaptureStdout();
    DvDscEventHandler(id, reinterpret_cast<void *>(param), nullptr);
    return testing::internal::GetCapturedStdout();
}

TEST(DvDscEvents, Table) {
    EXPECT_EQ(event(0, 2), "Warning: port[2] frame dropped, please enqueue buffer in time!\n");
    EXPECT_EQ(event(1, 0), "Event: In Focus!\n");
    EXPECT_EQ(event(2, 0), "Warning: not handled event[2]!\n");
    EXPECT_EQ(event(5, 0), "");
    EXPECT_EQ(event(8, 7), "**********scene mode update[7]***********\n");
    EXPECT_EQ(event(9, 0), "Event: Start Focus!\n");
    EXPECT_EQ(event(10, 0), "Warning: not handled event[10]!\n");
    EXPECT_EQ(event(-4, 0), "Warning: not handled event[-4]!\n");
}

TEST(DvDscEvents, FocusTime) {
    gAfStartTick.store(CAM_TimeGetTickCount());
    const std::string ok = event(3, 1);
    EXPECT_EQ(ok.rfind("Event: Focus Success!\nAF convergence time cost: ", 0), 0u) << ok;
    EXPECT_GE(gAfEndTick.load(), gAfStartTick.load());
    gAfStartTick.store(5000);
    EXPECT_EQ(event(3, 0), "Event: Focus Fail!\n");
    EXPECT_EQ(gAfEndTick.load(), 4999);
}

TEST(DvDscEvents, ShutterCountsFromZero) {
    gDvDscShutterCount.store(0);
    EXPECT_EQ(event(4, 0), "Event: shutter closed 0\n");
    EXPECT_EQ(event(4, 0), "Event: shutter closed 1\n");
    EXPECT_EQ(event(4, 0), "Event: shutter closed 2\n");
}

TEST(DvDscEvents, Faces) {
    CAM_FaceDetectionResult faces{};
    EXPECT_EQ(event(6, reinterpret_cast<intptr_t>(&faces)), "");
    EXPECT_EQ(event(6, 0), "");
    faces.iFaceNum = -3;
    EXPECT_EQ(event(6, reinterpret_cast<intptr_t>(&faces)), "");

    faces.iFaceNum = 2;
    faces.stFaces[0] = {7, 90, {10, 20, 30, 40}, {}, 55, 1, 2};
    faces.stFaces[1] = {8, 80, {50, 60, 70, 80}, {}, 0, 3, 4};
    EXPECT_EQ(event(6, reinterpret_cast<intptr_t>(&faces)),
              "[0] info:\n\t\t\tid = 7, iConfidence = 90, iSmileDegree = 55, iLeftEyeCloseRatio= 1, "
              "iRightEyeCloseRatio = 2 \n\t\t\tstFacePosition.iLeft = 10, stFacePosition.iTop = 20, "
              "stFacePosition.iWidth = 30, stFacePosition.iHeight = 40\n"
              "[1] info:\n\t\t\tid = 8, iConfidence = 80, iSmileDegree = 0, iLeftEyeCloseRatio= 3, "
              "iRightEyeCloseRatio = 4 \n\t\t\tstFacePosition.iLeft = 50, stFacePosition.iTop = 60, "
              "stFacePosition.iWidth = 70, stFacePosition.iHeight = 80\n");

    // a count past the record's 20 faces lists the 20
    faces.iFaceNum = 1000;
    const std::string out = event(6, reinterpret_cast<intptr_t>(&faces));
    EXPECT_EQ(out.rfind("Warning: 1000 faces reported, the record holds 20\n[0] info:", 0), 0u);
    EXPECT_NE(out.find("[19] info:"), std::string::npos);
    EXPECT_EQ(out.find("[20] info:"), std::string::npos);
}

} // namespace
