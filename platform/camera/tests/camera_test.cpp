#include <camera/Camera.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace android;

TEST(CameraParameters, FlattenRoundTripAndSizes)
{
    CameraParameters p;
    p.set(CameraParameters::KEY_SUPPORTED_VIDEO_SIZES, "640x480,176x144,bogus,0x5");
    p.setVideoSize(176, 144);
    p.setPreviewFrameRate(15);
    p.set("bad;key", "x");
    p.set("k", "a=b");
    CameraParameters q(p.flatten());
    int w, h;
    q.getVideoSize(&w, &h);
    EXPECT_EQ(w, 176);
    EXPECT_EQ(h, 144);
    EXPECT_EQ(q.getPreviewFrameRate(), 15);
    EXPECT_EQ(q.get("k"), nullptr);
    Vector<Size> sizes;
    q.getSupportedVideoSizes(sizes);
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_EQ(sizes[1].width, 176);
    q.getSupportedPreviewSizes(sizes);
    EXPECT_EQ(sizes.size(), 0u);
    q.getPreviewSize(&w, &h);
    EXPECT_EQ(w, -1);
    CameraParameters r(String8(";;=x;a=1;;b;c=2"));
    EXPECT_EQ(r.getInt("a"), 1);
    EXPECT_EQ(r.getInt("c"), 2);
    EXPECT_EQ(r.get("b"), nullptr);
}

namespace {
struct Listener : public BnInterface<ICameraRecordingProxyListener> {
    std::mutex m;
    std::condition_variable cv;
    std::vector<sp<IMemory>> frames;
    void dataCallbackTimestamp(nsecs_t, int32_t msg, const sp<IMemory> &mem) override
    {
        EXPECT_EQ(msg, CAMERA_MSG_VIDEO_FRAME);
        std::lock_guard<std::mutex> l(m);
        frames.push_back(mem);
        cv.notify_all();
    }
    bool waitFor(size_t n)
    {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_for(l, std::chrono::seconds(5), [&] { return frames.size() >= n; });
    }
};
}  // namespace

TEST(SyntheticCamera, RefusesOutsideItsListsAndRecords)
{
    SyntheticCameraConfig cfg;
    cfg.id = 3;
    cfg.facing = 1;
    cfg.orientation = 270;
    cfg.videoSizes = "176x144";
    cfg.frameRates = "15,30";
    ASSERT_TRUE(SyntheticCamera::add(cfg));
    CameraInfo info;
    ASSERT_EQ(CameraBase::getCameraInfo(3, &info), OK);
    EXPECT_EQ(info.facing, 1);
    EXPECT_EQ(info.orientation, 270);
    EXPECT_EQ(CameraBase::getCameraInfo(4, &info), BAD_VALUE);

    sp<Camera> cam = Camera::connect(3, String16(u"t"), 0);
    ASSERT_NE(cam, nullptr);
    CameraParameters p(cam->getParameters());
    p.setPreviewFrameRate(5);
    EXPECT_EQ(cam->setParameters(p.flatten()), BAD_VALUE);
    p.setPreviewFrameRate(30);
    EXPECT_EQ(cam->setParameters(p.flatten()), OK);
    EXPECT_EQ(cam->sendCommand(CAMERA_CMD_SET_VIDEO_BUFFER_COUNT, 2, 0), OK);

    sp<Listener> l = new Listener();
    cam->setRecordingProxyListener(l);
    ASSERT_EQ(cam->startRecording(), OK);
    ASSERT_TRUE(l->waitFor(2));
    sp<SyntheticCamera> syn = SyntheticCamera::find(3);
    cam->stopRecording();
    std::vector<sp<IMemory>> got;
    {
        std::lock_guard<std::mutex> g(l->m);
        got = l->frames;
    }
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[0]->size(), 176u * 144 * 3 / 2);
    EXPECT_EQ(static_cast<uint8_t *>(got[1]->pointer())[0], 1);
    EXPECT_LE(got.size(), 2u);  // two buffers, none given back
    for (const auto &m : got)
        cam->releaseRecordingFrame(m);
    EXPECT_EQ(syn->framesReturned(), int(got.size()));
    SyntheticCamera::removeAll();
}
