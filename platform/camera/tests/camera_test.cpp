/*
 * Checks camera parameters, synthetic cameras and the passing of shared memory through parcels.
 * The recording tests register a camera, start it with a listener that collects frames, wait for a
 * number of them, stop, and then hand the frames back and compare the counters. Some tests call
 * the camera directly, while others put a forwarding binder in between so that the same calls are
 * marshalled. The camera registry is shared by the whole process, so each test that adds a camera
 * ends by removing them all.
 */
#include <camera/Camera.h>
#include <camera/MemoryParcel.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace android;

TEST(CameraParameters, FlattenRoundTripAndSizes)
{
    CameraParameters p;
    // Only the first two entries parse: "bogus" is no size and "0x5" has a zero width, so the list
    // reads back as two sizes.
    p.set(CameraParameters::KEY_SUPPORTED_VIDEO_SIZES, "640x480,176x144,bogus,0x5");
    p.setVideoSize(176, 144);
    p.setPreviewFrameRate(15);
    // Both calls are refused, since a ';' or a second '=' would be ambiguous in the flattened
    // "key=value;" text.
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
    // The vector still holds the two video sizes, so a count of 0 shows that the getter empties it
    // even when the key is absent.
    q.getSupportedPreviewSizes(sizes);
    EXPECT_EQ(sizes.size(), 0u);
    q.getPreviewSize(&w, &h);
    EXPECT_EQ(w, -1);
    // Empty parts, a pair with an empty key and a part without '=' must not stop the parsing of
    // the good pairs around them.
    CameraParameters r(String8(";;=x;a=1;;b;c=2"));
    EXPECT_EQ(r.getInt("a"), 1);
    EXPECT_EQ(r.getInt("c"), 2);
    EXPECT_EQ(r.get("b"), nullptr);
}

namespace {
// Collects frames that may arrive on another thread than the waiting one, so the list is guarded
// by m. Holding the sp keeps a frame's memory alive, but the camera gets it back only through
// releaseRecordingFrame.
struct Listener : public BnCameraRecordingProxyListener {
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
        // The predicate is tested under the lock before sleeping, so frames that came earlier
        // count too. The result is false if fewer than n have arrived after 60 seconds.
        return cv.wait_for(l, std::chrono::seconds(60), [&] { return frames.size() >= n; });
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
    // 5 is not in "15,30". The change is made in the local copy p, which is then corrected to 30
    // and sent again.
    p.setPreviewFrameRate(5);
    EXPECT_EQ(cam->setParameters(p.flatten()), BAD_VALUE);
    p.setPreviewFrameRate(30);
    EXPECT_EQ(cam->setParameters(p.flatten()), OK);
    // With two buffers and no frame released during recording, the camera can deliver exactly two
    // frames, which the size checks below rely on.
    EXPECT_EQ(cam->sendCommand(CAMERA_CMD_SET_VIDEO_BUFFER_COUNT, 2, 0), OK);

    sp<Listener> l = new Listener();
    cam->setRecordingProxyListener(l);
    ASSERT_EQ(cam->startRecording(), OK);
    ASSERT_TRUE(l->waitFor(2));
    // This strong reference lets the test read the camera's own counters, which Camera does not
    // expose.
    sp<SyntheticCamera> syn = SyntheticCamera::find(3);
    cam->stopRecording();
    std::vector<sp<IMemory>> got;
    {
        std::lock_guard<std::mutex> g(l->m);
        got = l->frames;
    }
    ASSERT_GE(got.size(), 2u);
    // A yuv420 frame has one luma byte per pixel and half as many chroma bytes: 176 * 144 * 3 / 2
    // = 38016.
    EXPECT_EQ(got[0]->size(), 176u * 144 * 3 / 2);
    // The count in the first byte starts at 0, so the second frame holds 1.
    EXPECT_EQ(static_cast<uint8_t *>(got[1]->pointer())[0], 1);
    EXPECT_LE(got.size(), 2u);  // two buffers, none given back
    // Frames may still be given back after recording has stopped, and they are counted as
    // returned.
    for (const auto &m : got)
        cam->releaseRecordingFrame(m);
    EXPECT_EQ(syn->framesReturned(), int(got.size()));
    SyntheticCamera::removeAll();
}

namespace {
// A binder that is not the object itself: interfaces over it are proxies,
// so calls cross as parcels (descriptors included).
class Forwarder : public BBinder {
public:
    explicit Forwarder(const sp<IBinder> &t) : mTarget(t) {}

protected:
    status_t onTransact(uint32_t code, const Parcel &data, Parcel *reply, uint32_t flags) override
    {
        // The parcels are passed on untouched, so the target's own onTransact unpacks the call.
        // This class inherits the default queryLocalInterface, which returns null, and that makes
        // interface_cast build a proxy.
        return mTarget->transact(code, data, reply, flags);
    }

private:
    sp<IBinder> mTarget;
};
}  // namespace

TEST(SyntheticCamera, RecordsThroughBinderProxiesInSharedMemory)
{
    SyntheticCameraConfig cfg;
    cfg.id = 5;
    cfg.videoSizes = "176x144";
    cfg.frameRates = "30";
    ASSERT_TRUE(SyntheticCamera::add(cfg));
    const sp<SyntheticCamera> cam = SyntheticCamera::find(5);
    const sp<ICameraRecordingProxy> proxy = interface_cast<ICameraRecordingProxy>(
        new Forwarder(IInterface::asBinder(cam->getRecordingProxy())));
    // A local interface here would mean direct calls, and the test would no longer exercise the
    // parcels.
    ASSERT_EQ(IInterface::asBinder(proxy)->queryLocalInterface(ICameraRecordingProxy::descriptor), nullptr);
    sp<Listener> l = new Listener();
    const sp<IBinder> listenerBinder = new Forwarder(IInterface::asBinder(sp<ICameraRecordingProxyListener>(l)));
    // The proxy carries a proxy of the listener: frames come back mapped anew.
    ASSERT_EQ(proxy->startRecording(interface_cast<ICameraRecordingProxyListener>(listenerBinder)), OK);
    ASSERT_TRUE(l->waitFor(2));
    proxy->stopRecording();
    EXPECT_FALSE(cam->recording());
    std::vector<sp<IMemory>> got;
    {
        std::lock_guard<std::mutex> g(l->m);
        got = l->frames;
    }
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[0]->size(), 176u * 144 * 3 / 2);
    EXPECT_EQ(static_cast<uint8_t *>(got[1]->pointer())[0], 1);
    // The byte after the counter keeps the grey fill, which shows that the frame's contents
    // arrived and not just its first byte.
    EXPECT_EQ(static_cast<uint8_t *>(got[1]->pointer())[1], 0x80);
    // These pieces are mappings made on the receiving side, not the camera's own objects, yet each
    // release must still be counted.
    for (const auto &m : got)
        proxy->releaseRecordingFrame(m);
    EXPECT_EQ(cam->framesReturned(), int(got.size()));
    SyntheticCamera::removeAll();
}

TEST(MemoryParcel, RefusesPiecesOutsideTheirHeap)
{
    sp<MemoryDealer> d = new MemoryDealer(8192, "t");
    sp<IMemory> m = d->allocate(100);
    // Each row is a heap size, offset and size as a sender might claim them, against a real heap
    // of 8192 bytes. 8100 + 100 ends at 8200, past the heap; 0x7fffffff exceeds the 256 MiB limit;
    // 0xffffff00 + 0x200 would wrap to 0x100 in 32 bits; 9000 is more than the file behind the
    // descriptor holds.
    const struct {
        uint32_t heap, off, size;
        bool ok;
    } cases[] = {{8192, 0, 100, true}, {8192, 8100, 100, false}, {8192, 0, 0, false},
                 {0x7fffffffu, 0, 100, false}, {8192, 0xffffff00u, 0x200, false}, {9000, 0, 100, false}};
    for (const auto &c : cases) {
        Parcel p;
        p.writeInt32(1);
        p.writeDupFileDescriptor(d->getMemoryHeap()->getHeapID());
        p.writeUint32(c.heap);
        p.writeUint32(c.off);
        p.writeUint32(c.size);
        // Reading starts at the current position, which the writes have left at the end.
        p.setDataPosition(0);
        EXPECT_EQ(readMemoryFromParcel(p) != nullptr, c.ok) << c.heap << " " << c.off << " " << c.size;
    }
    Parcel p;
    writeMemoryToParcel(&p, m);
    // The absent piece follows a present one, so the second read also shows that the first
    // consumed exactly its own fields.
    writeMemoryToParcel(&p, nullptr);
    p.setDataPosition(0);
    sp<IMemory> back = readMemoryFromParcel(p);
    ASSERT_NE(back, nullptr);
    // The write comes after the transfer and goes through the old mapping; seeing it through the
    // new one proves that the pages are shared, not copied.
    static_cast<uint8_t *>(m->pointer())[3] = 42;
    EXPECT_EQ(static_cast<uint8_t *>(back->pointer())[3], 42);
    EXPECT_EQ(readMemoryFromParcel(p), nullptr);
}

TEST(SyntheticCamera, ColdCameraThroughItsBinder)
{
    SyntheticCameraConfig cfg;
    cfg.id = 6;
    cfg.videoSizes = "176x144,640x480";
    cfg.frameRates = "15,30";
    ASSERT_TRUE(SyntheticCamera::add(cfg));
    const sp<SyntheticCamera> syn = SyntheticCamera::find(6);
    const sp<ICamera> remote = interface_cast<ICamera>(new Forwarder(IInterface::asBinder(sp<ICamera>(syn))));
    ASSERT_EQ(IInterface::asBinder(remote)->queryLocalInterface(ICamera::descriptor), nullptr);
    sp<Camera> cam = Camera::create(remote);
    EXPECT_EQ(cam->lock(), OK);
    EXPECT_TRUE(syn->locked());
    CameraParameters p(cam->getParameters());
    EXPECT_STREQ(p.get(CameraParameters::KEY_SUPPORTED_VIDEO_SIZES), "176x144,640x480");
    // 320x240 is in neither list entry, so the camera behind the proxy refuses it and the error
    // status has to travel back.
    p.setVideoSize(320, 240);
    EXPECT_EQ(cam->setParameters(p.flatten()), BAD_VALUE);
    p.setVideoSize(640, 480);
    p.setPreviewFrameRate(30);
    EXPECT_EQ(cam->setParameters(p.flatten()), OK);
    EXPECT_EQ(cam->sendCommand(CAMERA_CMD_SET_VIDEO_BUFFER_COUNT, 3, 0), OK);
    EXPECT_EQ(syn->bufferCount(), 3);
    EXPECT_EQ(cam->storeMetaDataInBuffers(true), INVALID_OPERATION);
    // A producer without a window is enough, because only its binder identity is compared.
    const sp<IGraphicBufferProducer> target = new WindowProducer(nullptr);
    EXPECT_EQ(cam->setPreviewTarget(target), OK);
    EXPECT_EQ(IInterface::asBinder(syn->previewTarget()), IInterface::asBinder(target));
    sp<Listener> l = new Listener();
    cam->setRecordingProxyListener(interface_cast<ICameraRecordingProxyListener>(
        new Forwarder(IInterface::asBinder(sp<ICameraRecordingProxyListener>(l)))));
    ASSERT_EQ(cam->startRecording(), OK);
    ASSERT_TRUE(l->waitFor(1));
    cam->stopRecording();
    std::vector<sp<IMemory>> got;
    {
        std::lock_guard<std::mutex> g(l->m);
        got = l->frames;
    }
    // 640 * 480 * 3 / 2 = 460800 bytes, so the size set through the proxy is the one recorded.
    EXPECT_EQ(got[0]->size(), 640u * 480 * 3 / 2);
    for (const auto &m : got)
        cam->releaseRecordingFrame(m);
    EXPECT_EQ(syn->framesReturned(), int(got.size()));
    cam->unlock();
    EXPECT_FALSE(syn->locked());
    SyntheticCamera::removeAll();
}
