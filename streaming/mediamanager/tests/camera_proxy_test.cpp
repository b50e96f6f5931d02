#include <velotra/NewVLCameraProxy.h>
#include <velotra/omxCodecT.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace android;
using velotra::NewVLCameraProxy;

namespace {

SyntheticCameraConfig config(int id, const char *videoSizes, const char *rates,
                             const char *format = CameraParameters::PIXEL_FORMAT_YUV420SP)
{
    SyntheticCameraConfig c;
    c.id = id;
    c.videoSizes = videoSizes;
    c.frameRates = rates;
    c.frameFormat = format;
    return c;
}

struct Listener : public BnInterface<ICameraRecordingProxyListener> {
    std::mutex m;
    std::condition_variable cv;
    std::vector<sp<IMemory>> frames;
    void dataCallbackTimestamp(nsecs_t, int32_t, const sp<IMemory> &mem) override
    {
        std::lock_guard<std::mutex> l(m);
        frames.push_back(mem);
        cv.notify_all();
    }
    bool waitFor(size_t n)
    {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_for(l, std::chrono::seconds(5), [&] { return frames.size() >= n; });
    }
    std::vector<sp<IMemory>> take()
    {
        std::lock_guard<std::mutex> l(m);
        std::vector<sp<IMemory>> out;
        out.swap(frames);
        return out;
    }
};

class CameraProxy : public ::testing::Test {
protected:
    void TearDown() override { SyntheticCamera::removeAll(); }

    // A cold camera by id.
    status_t initCold(NewVLCameraProxy &p, int id, Size size, int32_t rate)
    {
        return p.initWithCameraAccess(nullptr, nullptr, id, String16(u"vt"), 1000, size, rate, false, nullptr);
    }
};

}  // namespace

TEST_F(CameraProxy, FrameRateMatchesWholeEntriesAndRangeIsCheckedFirst)
{
    SyntheticCamera::add(config(0, "176x144", "15,30"));
    const sp<SyntheticCamera> cam = SyntheticCamera::find(0);
    const struct {
        int32_t rate;
        status_t want;
        bool asksCamera;
    } cases[] = {
        {15, OK, true}, {30, OK, true}, {5, BAD_VALUE, false}, {25, BAD_VALUE, false},
        {1, BAD_VALUE, false}, {0, BAD_VALUE, false}, {121, BAD_VALUE, false}, {-5, BAD_VALUE, false},
    };
    for (const auto &c : cases) {
        NewVLCameraProxy p;
        const int before = cam->setParametersCalls();
        EXPECT_EQ(initCold(p, 0, Size(176, 144), c.rate), c.want) << c.rate;
        EXPECT_EQ(cam->setParametersCalls() - before, c.asksCamera ? 1 : 0) << c.rate;
        EXPECT_EQ(p.initCheck(), c.want == OK);
        if (c.want == OK) {
            int32_t fps = 0;
            ASSERT_TRUE(p.getFormat()->findInt32(kKeyFrameRate, &fps));
            EXPECT_EQ(fps, c.rate);
        }
    }
}

TEST_F(CameraProxy, StrideAndSliceHeightRoundUpTo16)
{
    SyntheticCamera::add(config(1, "176x144,180x130,640x480", "30"));
    const struct {
        int w, h, stride, slice;
    } cases[] = {{176, 144, 176, 144}, {180, 130, 192, 144}, {640, 480, 640, 480}};
    for (const auto &c : cases) {
        NewVLCameraProxy p;
        ASSERT_EQ(initCold(p, 1, Size(c.w, c.h), -1), OK);
        const sp<MetaData> m = p.getFormat();
        int32_t v = 0;
        const char *mime = nullptr;
        ASSERT_TRUE(m->findCString(kKeyMIMEType, &mime));
        EXPECT_STREQ(mime, "video/raw");
        EXPECT_TRUE(m->findInt32(velotra::omxkeys::kKeyColorFormat, &v));
        EXPECT_EQ(v, 47);
        EXPECT_TRUE(m->findInt32(kKeyWidth, &v));
        EXPECT_EQ(v, c.w);
        EXPECT_TRUE(m->findInt32(velotra::omxkeys::kKeyStride, &v));
        EXPECT_EQ(v, c.stride);
        EXPECT_TRUE(m->findInt32(velotra::omxkeys::kKeySliceHeight, &v));
        EXPECT_EQ(v, c.slice);
    }
}

TEST_F(CameraProxy, SizeChecks)
{
    SyntheticCamera::add(config(2, "176x144,640x480", "15,30"));
    const struct {
        int w, h;
        status_t want;
    } cases[] = {{-1, -1, OK}, {320, 240, BAD_VALUE}, {176, -1, BAD_VALUE}, {-1, 144, BAD_VALUE}, {640, 480, OK}};
    for (const auto &c : cases) {
        NewVLCameraProxy p;
        EXPECT_EQ(initCold(p, 2, Size(c.w, c.h), -1), c.want) << c.w << "x" << c.h;
    }
    // No such camera, or one that refuses its settings.
    NewVLCameraProxy p;
    EXPECT_EQ(initCold(p, 9, Size(176, 144), 15), -EBUSY);
    SyntheticCamera::find(2)->refuseParameters(true);
    EXPECT_EQ(initCold(p, 2, Size(176, 144), 15), -EBUSY);
    EXPECT_FALSE(p.initCheck());
}

TEST_F(CameraProxy, SecondInitialisationKeepsTheFirst)
{
    SyntheticCamera::add(config(3, "176x144,640x480", "15,30"));
    NewVLCameraProxy p;
    ASSERT_EQ(initCold(p, 3, Size(640, 480), 15), OK);
    ASSERT_EQ(initCold(p, 3, Size(176, 144), 30), OK);
    int32_t w = 0, fps = 0;
    p.getFormat()->findInt32(kKeyWidth, &w);
    p.getFormat()->findInt32(kKeyFrameRate, &fps);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(fps, 15);
    // Released, the object takes a new camera setting.
    p.releaseCamera();
    EXPECT_FALSE(p.initCheck());
    ASSERT_EQ(initCold(p, 3, Size(176, 144), 30), OK);
    p.getFormat()->findInt32(kKeyWidth, &w);
    EXPECT_EQ(w, 176);
}

TEST_F(CameraProxy, WithoutVideoSizesThePreviewSizeIsUsed)
{
    SyntheticCameraConfig c = config(4, "", "30");
    c.previewSizes = "320x240,176x144";
    SyntheticCamera::add(c);
    NewVLCameraProxy p;
    ASSERT_EQ(initCold(p, 4, Size(176, 144), 30), OK);
    CameraParameters params(SyntheticCamera::find(4)->getParameters());
    int w, h;
    params.getPreviewSize(&w, &h);
    EXPECT_EQ(w, 176);
    EXPECT_EQ(h, 144);
    EXPECT_EQ(params.get(CameraParameters::KEY_VIDEO_SIZE), nullptr);
}

TEST_F(CameraProxy, FrameFormats)
{
    const struct {
        const char *format;
        status_t want;
        int32_t color;
    } cases[] = {
        {CameraParameters::PIXEL_FORMAT_YUV420P_I420, OK, 19}, {CameraParameters::PIXEL_FORMAT_YUV420P, OK, 45},
        {CameraParameters::PIXEL_FORMAT_YUV420SP_NV12, OK, 21}, {CameraParameters::PIXEL_FORMAT_RGB565, OK, 6},
        {"OMX_KX_COLOR_FormatYUV420PackedSemiPlanar", OK, 0x7F000100},
        {CameraParameters::PIXEL_FORMAT_ANDROID_OPAQUE, OK, 0x7F000789},
        {"jpeg", BAD_VALUE, 0},
    };
    for (const auto &c : cases) {
        SyntheticCamera::add(config(5, "176x144", "15", c.format));
        NewVLCameraProxy p;
        ASSERT_EQ(initCold(p, 5, Size(-1, -1), -1), c.want) << c.format;
        if (c.want == OK) {
            int32_t v = 0;
            p.getFormat()->findInt32(velotra::omxkeys::kKeyColorFormat, &v);
            EXPECT_EQ(v, c.color);
        }
    }
}

TEST_F(CameraProxy, ColdCameraFramesReachTheListenerAndGoBack)
{
    SyntheticCamera::add(config(6, "176x144", "30"));
    const sp<SyntheticCamera> cam = SyntheticCamera::find(6);
    NewVLCameraProxy p;
    ASSERT_EQ(initCold(p, 6, Size(176, 144), 30), OK);
    EXPECT_FALSE(p.isHotCamera());
    EXPECT_TRUE(cam->locked());
    sp<Listener> l = new Listener();
    ASSERT_EQ(p.startCameraRecording(3, l), OK);
    EXPECT_EQ(cam->bufferCount(), 3);
    ASSERT_TRUE(l->waitFor(2));
    EXPECT_EQ(p.stopCameraRecording(), OK);
    EXPECT_FALSE(cam->recording());
    const auto frames = l->take();
    for (const auto &f : frames)
        p.releaseRecordingFrame(f);
    EXPECT_EQ(cam->framesReturned(), int(frames.size()));
    p.releaseCamera();
    EXPECT_FALSE(cam->locked());
}

TEST_F(CameraProxy, HotCameraRecordsThroughItsProxy)
{
    SyntheticCamera::add(config(7, "176x144", "15,30"));
    const sp<SyntheticCamera> cam = SyntheticCamera::find(7);
    const sp<ICameraRecordingProxy> proxy = cam->getRecordingProxy();
    NewVLCameraProxy p;
    ASSERT_EQ(p.initWithCameraAccess(cam, proxy, -1, String16(u"vt"), 1000, Size(176, 144), 15, true, nullptr), OK);
    EXPECT_TRUE(p.isHotCamera());
    EXPECT_FALSE(p.isMetaDataStoredInVideoBuffers());  // the camera gives pixels only
    EXPECT_EQ(p.getCameraProxy(), proxy);
    sp<Listener> l = new Listener();
    ASSERT_EQ(p.startCameraRecording(2, l), OK);
    EXPECT_FALSE(cam->locked());  // handed to the recording proxy
    ASSERT_TRUE(l->waitFor(1));
    p.stopCameraRecording();
    for (const auto &f : l->take())
        p.releaseRecordingFrame(f);
    EXPECT_GE(cam->framesReturned(), 1);
    // A second recording reuses the proxy.
    ASSERT_EQ(p.startCameraRecording(2, l), OK);
    ASSERT_TRUE(l->waitFor(1));
    p.stopCameraRecording();
}
