// Camera set-up against the engine stand-in, and the image buffers.
#include "harness.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

using namespace harness_test;

namespace {

struct Camera {
    CAM_DeviceHandle h = nullptr;
    explicit Camera(const std::string &conf) {
        set_config(conf);
        EXPECT_EQ(CAM_GetHandle(&h), 0);
    }
    ~Camera() { CAM_FreeHandle(&h); }
};

std::string engine_log() { return read_file("/data/engine.log"); }
void clear_log() { unlink((root() + "/data/engine.log").c_str()); }

TEST(SetupCamera, RefusedPortsTakeTheirFallbacks) {
    clear_log();
    Camera cam("log=/data/engine.log\nrefuse=0:3004:640x480;2:3004:640x480\n"
               "still.sizes=320x240,2592x1944\nstill.formats=4000,3008\n");
    testing::internal::CaptureStdout();
    ASSERT_EQ(SetupCamera(cam.h, 0), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Warning: unsupported configuration [format:3004, size(640, 480)] for preview port, \n\t\t    "
                       "automatically select configuration[format:3008, size(640, 480)] to make Orrindale works\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("for still port, \n\t\t    automatically select configuration[format:4000, size(2592, 1944)]"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("for video port"), std::string::npos);
    CAM_PortConfig pc;
    ASSERT_EQ(CAM_PortGetConfig(cam.h, 0, &pc), 0);
    EXPECT_EQ(pc.eFormat, 3008);
    ASSERT_EQ(CAM_PortGetConfig(cam.h, 2, &pc), 0);
    EXPECT_EQ(pc.eFormat, 4000);
    EXPECT_EQ(pc.iWidth, 2592);
    EXPECT_EQ(pc.iJpegWords[1], 96);
    const std::string log = engine_log();
    EXPECT_NE(log.find("aspect=1 orientation=0 fps=1966080 meter=2 stillsub=1(1,2)"), std::string::npos) << log;
}

TEST(SetupCamera, MeteringAndZeroShutterLagOnlyWhenAllowed) {
    clear_log();
    Camera cam("log=/data/engine.log\nmeters=0,1\nstill.submodes=0\n");
    ASSERT_EQ(SetupCamera(cam.h, 1), 0);
    EXPECT_EQ(gIspSensor, 0);
    CAM_ShootingParameters p;
    ASSERT_EQ(CAM_GetShootingParameters(cam.h, &p), 0);
    EXPECT_EQ(p.eExpMeterMode, 0);
    EXPECT_EQ(p.eStillSubMode, 0);
    EXPECT_EQ(p.iFpsQ16, 1966080);
}

TEST(SetupCamera, FocusOutsidePreviewIsRefusedWithoutTheEngine) {
    clear_log();
    Camera cam("log=/data/engine.log\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(StartAutoFocus(cam.h), 3009);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("only accept auto focus command at preview state!"),
              std::string::npos);
    EXPECT_EQ(engine_log().find("CAM_StartFocus"), std::string::npos);
}

CAM_ImageBufferReq uyvy_1080() {
    CAM_ImageBufferReq r{};
    r.eFormat = CAM_IMGFMT_CbYCrY;
    r.iWidth = 1920;
    r.iHeight = 1080;
    r.iMinStep[0] = 3840;
    r.iMinBufLen[0] = 3840 * 1080;
    r.iMinBufCount = 2;
    r.iAlignment[0] = r.iAlignment[1] = r.iAlignment[2] = 256;
    return r;
}

struct AllocCase {
    const char *what;
    CAM_ImageBufferReq req;
    int32_t extra[3];
    int32_t flags;
};

TEST(AllocateImages, ExtraRowsFlagsAndAlignment) {
    Camera cam("");
    CAM_ImageBufferReq uyvy = uyvy_1080();
    CAM_ImageBufferReq uyvy100 = uyvy;
    uyvy100.iFlagAcceptable = 0x100;
    CAM_ImageBufferReq vga = uyvy;
    vga.iWidth = 640;
    vga.iHeight = 480;
    vga.iMinStep[0] = 1280;
    vga.iMinBufLen[0] = 1280 * 480;
    CAM_ImageBufferReq yuv = uyvy;
    yuv.eFormat = CAM_IMGFMT_YCbCr420P;
    yuv.iMinStep[0] = 1920;
    yuv.iMinStep[1] = yuv.iMinStep[2] = 960;
    yuv.iMinBufLen[0] = 1920 * 1080;
    yuv.iMinBufLen[1] = yuv.iMinBufLen[2] = 960 * 540;
    const AllocCase cases[] = {
        {"uyvy 1080", uyvy, {30720, 0, 0}, 0x55},
        {"uyvy 1080 bit 0x100", uyvy100, {30720, 0, 0}, 0x155},
        {"uyvy 480", vga, {0, 0, 0}, 0x255},
        {"yuv420p 1080", yuv, {8 * 1920, 4 * 960, 4 * 960}, 0x55},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        CAM_ImageBufferReq req = c.req;
        CAM_ImageBuffer *images = nullptr;
        ASSERT_EQ(AllocateImages(&req, &images), 0);
        ASSERT_NE(images, nullptr);
        for (int i = 0; i < req.iMinBufCount; ++i) {
            const CAM_ImageBuffer &b = images[i];
            EXPECT_EQ(b.iUserIndex, i);
            EXPECT_EQ(b.iFlag, c.flags);
            for (int k = 0; k < 3; ++k) EXPECT_EQ(b.iAllocLen[k], req.iMinBufLen[k] + c.extra[k]) << k;
            EXPECT_EQ(b.iMemSize, b.iAllocLen[0] + b.iAllocLen[1] + b.iAllocLen[2] + 3 * 256);
            // the engine's block base is not aligned; the planes are
            EXPECT_NE(reinterpret_cast<uintptr_t>(b.pMemVirBase) % 256, 0u);
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(reinterpret_cast<uintptr_t>(b.pBuffer[k]) % 256, 0u) << k;
                const uintptr_t off = reinterpret_cast<uintptr_t>(b.pBuffer[k]) -
                                      reinterpret_cast<uintptr_t>(b.pMemVirBase);
                EXPECT_EQ(b.iPhyAddr[k], b.iMemPhyBase + off) << k;
                EXPECT_EQ(b.iDMAAddr[k], b.iMemDMABase + off) << k;
            }
            EXPECT_GE(b.pBuffer[1], b.pBuffer[0] + b.iAllocLen[0]);
            EXPECT_GE(b.pBuffer[2], b.pBuffer[1] + b.iAllocLen[1]);
            EXPECT_LE(b.pBuffer[2] + b.iAllocLen[2],
                      static_cast<uint8_t *>(b.pMemVirBase) + b.iMemSize);
        }
        EXPECT_EQ(FreeImages(&images, req.iMinBufCount), 0);
        EXPECT_EQ(images, nullptr);
    }
}

TEST(AllocateImages, ThirdOfFiveBlocksFailingUnwinds) {
    Camera cam("result.CAM_MVMalloc=-1@3\n");
    CAM_ImageBufferReq req = uyvy_1080();
    req.iMinBufCount = 5;
    CAM_ImageBuffer *images = reinterpret_cast<CAM_ImageBuffer *>(&req); // anything not null
    testing::internal::CaptureStdout();
    EXPECT_EQ(AllocateImages(&req, &images), 3017);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("failed to 2 Malloc"), std::string::npos);
    EXPECT_EQ(images, nullptr);
    // the two blocks taken were given back: the next two handles are new
    // blocks and nothing else is held (ASan's leak check sees the rest)
}

TEST(SaveStillImage, NameOverTheLimitIsRefused) {
    Camera cam("");
    const std::string saved = gCapturePath;
    snprintf(gCapturePath, sizeof(gCapturePath), "/data/%s", std::string(247, 'd').c_str());
    CAM_ImageBuffer b{};
    b.iMemHandle = -1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(SaveStillImage(cam.h, &b), 3018);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("longer than 255"), std::string::npos);
    snprintf(gCapturePath, sizeof(gCapturePath), "%s", saved.c_str());
}

TEST(AllocateImages, DmaQueryFailureIsReturned) {
    Camera cam("result.CAM_MVGet_DMA_Addr=-7\n");
    CAM_ImageBufferReq req = uyvy_1080();
    CAM_ImageBuffer *images = nullptr;
    testing::internal::CaptureStdout();
    EXPECT_EQ(AllocateImages(&req, &images), -7);
    testing::internal::GetCapturedStdout();
    ASSERT_NE(images, nullptr);
    // the block taken stays with the array
    EXPECT_EQ(CAM_MVFree(images[0].iMemHandle, images[0].pMemVirBase, images[0].iMemSize), 0);
    CAM_Free(images);
}

} // namespace
