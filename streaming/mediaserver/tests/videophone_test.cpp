/*
 * Exercises one IMSVideoPhoneClient from both of its sides. The fixture's `phone` is a proxy that
 * sends each call through a transaction, as an application would, while `client` is the same
 * object called directly, as the media engine would. Surfaces and cameras are added through the
 * first, borrowed and restored by token through the second, and released through the first again.
 * Results are seen in return codes, in the broadcasts gathered by observe() and in the messages
 * gathered by Events. Both recorders are locked because several tests call in from more than one
 * thread.
 */
#include <velotra/IMSVideoPhoneClient.h>
#include <velotra/MediaManager.h>
#include <velotra/NewVLCameraProxy.h>
#include <velotra/SingletonT.h>

#include <binder/IPCThreadState.h>
#include <camera/Camera.h>
#include <gtest/gtest.h>
#include <platform/clock.h>
#include <ui/MemoryWindow.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using namespace android;
using namespace velotra;

namespace {

// Guards gBroadcasts alone. observe() takes it after getValue() has returned, so it is never held
// while the phone's lock is wanted.
std::mutex gMu;
std::vector<std::pair<int, int32_t>> gBroadcasts;
// Not an owning pointer: the fixture's `client` keeps the object alive, and TearDown clears this
// before that reference goes.
IMSVideoPhoneClient *gPhone = nullptr;

// Takes the phone's lock: a broadcast made under it would deadlock here
// (and TSan reports the double lock).
void observe(int key, int32_t value)
{
    if (gPhone) {
        int32_t v;
        gPhone->getValue(1, &v);
    }
    std::lock_guard<std::mutex> l(gMu);
    gBroadcasts.emplace_back(key, value);
}

// Counts since SetUp cleared the list, so the numbers expected in a test are running totals, not
// changes since the last check.
int countKey(int key)
{
    std::lock_guard<std::mutex> l(gMu);
    int n = 0;
    for (const auto &b : gBroadcasts)
        n += b.first == key;
    return n;
}

// Stores the `what` of each message, with -1 for a null one, so a test can count null deliveries
// too.
struct Events : public BnVTNotify {
    std::mutex m;
    std::vector<int> whats;
    void notify(const sp<AMessage> &msg) override
    {
        std::lock_guard<std::mutex> l(m);
        whats.push_back(msg ? int(msg->what()) : -1);
    }
    int count(int what)
    {
        std::lock_guard<std::mutex> l(m);
        int n = 0;
        for (int w : whats)
            n += w == what;
        return n;
    }
};

// A new window on each call, so comparing producer pointers tells which surface a token led to.
sp<IGraphicBufferProducer> producer()
{
    return new WindowProducer(new MemoryWindow());
}

sp<SyntheticCamera> camera(int id)
{
    SyntheticCameraConfig c;
    c.id = id;
    c.videoSizes = "176x144";
    c.frameRates = "15,30";
    SyntheticCamera::add(c);
    return SyntheticCamera::find(id);
}

// Each test gets a fresh object, and through its binder the stub's
// unpacking is run too.
class VideoPhone : public ::testing::Test {
protected:
    void SetUp() override
    {
        client = new IMSVideoPhoneClient();
        // The proxy is built by hand because interface_cast on a binder of the same process would
        // return the local object and skip the parcels.
        phone = new BpIMSVideoPhone(IInterface::asBinder(client));
        gPhone = client.get();
        {
            std::lock_guard<std::mutex> l(gMu);
            gBroadcasts.clear();
        }
        IMSVideoPhoneClient::setBroadcastObserver(observe);
    }
    void TearDown() override
    {
        // The observer goes first, so that no broadcast reaches observe() while gPhone is being
        // cleared.
        IMSVideoPhoneClient::setBroadcastObserver(nullptr);
        gPhone = nullptr;
        SyntheticCamera::removeAll();
    }
    sp<IMSVideoPhoneClient> client;
    sp<IIMSVideoPhone> phone;
};

}  // namespace

TEST_F(VideoPhone, SurfacesByToken)
{
    const sp<IGraphicBufferProducer> remote = producer(), local = producer();
    // t0 starts at 7 so that the later check for 0 proves the failed call wrote to it.
    intptr_t t1 = 0, t2 = 0, t3 = 0, t0 = 7;
    ASSERT_EQ(phone->addSurface(false, remote, &t1), OK);
    // The same producer added twice gets two tokens: entries are told apart by token, not by
    // surface.
    ASSERT_EQ(phone->addSurface(false, remote, &t2), OK);
    EXPECT_NE(t1, 0);
    EXPECT_NE(t1, t2);
    EXPECT_EQ(phone->addSurface(true, nullptr, &t0), UNKNOWN_ERROR);
    EXPECT_EQ(t0, 0);
    ASSERT_EQ(phone->addSurface(true, local, &t3), OK);
    // Three successful adds give three broadcasts; the refused null surface gave none.
    EXPECT_EQ(countKey(kConfigSurfaceAvailable), 3);

    // Token 0 and local: the preview surface, never a remote one.
    EXPECT_EQ(client->getSurfaceFromToken(true, 0), local);
    EXPECT_EQ(client->getSurfaceFromToken(true, 0), nullptr);
    EXPECT_EQ(client->getSurfaceFromToken(false, t2), remote);
    EXPECT_EQ(client->getSurfaceFromToken(false, t2), nullptr);  // in use
    EXPECT_TRUE(client->restoreSurfaceFromToken(false, t2));
    // A restored surface can be borrowed again, so it is announced again: three adds plus one
    // restore make 4.
    EXPECT_EQ(countKey(kConfigSurfaceAvailable), 4);
    EXPECT_FALSE(client->restoreSurfaceFromToken(false, t2));  // not in use

    // Release of a used surface: pending; the stream's restore removes it quietly.
    ASSERT_NE(client->getSurfaceFromToken(false, t1), nullptr);
    EXPECT_EQ(phone->releaseSurfaceFromToken(int(t1)), OK);
    // The release returned OK, yet the entry still counts until its borrower restores it.
    EXPECT_EQ(client->surfaceCount(), 3u);
    EXPECT_TRUE(client->restoreSurfaceFromToken(false, t1));
    EXPECT_EQ(client->surfaceCount(), 2u);
    EXPECT_EQ(countKey(kConfigSurfaceAvailable), 4);
    EXPECT_EQ(phone->releaseSurfaceFromToken(int(t2)), OK);  // free: removed
    // What remains is the local surface borrowed through token 0 and never restored.
    EXPECT_EQ(client->surfaceCount(), 1u);
}

TEST_F(VideoPhone, ReleaseAllWithOneUsedAndTwoFree)
{
    intptr_t t[3];
    for (auto &x : t)
        ASSERT_EQ(phone->addSurface(false, producer(), &x), OK);
    ASSERT_NE(client->getSurfaceFromToken(false, t[1]), nullptr);
    ASSERT_EQ(phone->releaseALLSurface(), OK);
    // The two free surfaces go at once and the borrowed t[1] stays as pending, with one "gone"
    // broadcast for the whole call.
    EXPECT_EQ(client->surfaceCount(), 1u);
    EXPECT_EQ(countKey(kConfigSurfaceGone), 1);
    // A pending surface is not offered again, even to a caller that takes any token.
    EXPECT_EQ(client->getSurfaceFromToken(false, 0), nullptr);
    EXPECT_TRUE(client->restoreSurfaceFromToken(false, t[1]));
    EXPECT_EQ(client->surfaceCount(), 0u);
    // Token 0 clears everything, even what is in use.
    ASSERT_EQ(phone->addSurface(true, producer(), &t[0]), OK);
    ASSERT_NE(client->getSurfaceFromToken(true, t[0]), nullptr);
    EXPECT_EQ(phone->releaseSurfaceFromToken(0), OK);
    EXPECT_EQ(client->surfaceCount(), 0u);
    // The entry was removed under its borrower, so the late restore finds nothing and reports
    // false.
    EXPECT_FALSE(client->restoreSurfaceFromToken(true, t[0]));
}

TEST_F(VideoPhone, ReleaseTwoFreeCamerasGivesTwoEventsNoBroadcast)
{
    sp<Events> ev = new Events();
    ASSERT_EQ(phone->setCallback(ev), OK);
    const sp<SyntheticCamera> c0 = camera(0), c1 = camera(1);
    intptr_t a = 0, b = 0;
    ASSERT_EQ(phone->setCamera(c0, c0->getRecordingProxy(), &a), OK);
    // A null recording proxy is accepted while a null camera is refused. The refusal sets b to 0,
    // but the second camera stays registered, as the two broadcasts and two release events show.
    ASSERT_EQ(phone->setCamera(c1, nullptr, &b), OK);
    EXPECT_EQ(phone->setCamera(nullptr, nullptr, &b), UNKNOWN_ERROR);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(countKey(kConfigCameraAvailable), 2);
    // A number that no setCamera call is expected to have returned still releases both cameras.
    ASSERT_EQ(phone->releaseCameraFromToken(12345), OK);  // the token is only logged
    EXPECT_EQ(client->cameraCount(), 0u);
    EXPECT_EQ(ev->count(IMSVideoPhoneClient::kCAMERA_RELEASED_EVT), 2);
    EXPECT_EQ(countKey(kConfigCameraGone), 0);
    VTCameraItem item;
    EXPECT_EQ(client->getCameraItemFromToken(0, &item), UNKNOWN_ERROR);
}

TEST_F(VideoPhone, ReleaseOfAHeldCameraWaitsForItsRestore)
{
    sp<Events> ev = new Events();
    phone->setCallback(ev);
    const sp<SyntheticCamera> c0 = camera(0);
    intptr_t tok = 0;
    ASSERT_EQ(phone->setCamera(c0, c0->getRecordingProxy(), &tok), OK);
    VTCameraItem item;
    // Borrowing the camera is what makes the release below wait; in the previous test nobody held
    // one and it returned directly.
    ASSERT_EQ(client->getCameraItemFromToken(tok, &item), OK);
    EXPECT_EQ(item.token, tok);
    EXPECT_EQ(item.camera, sp<ICamera>(c0));
    // The engine's camera proxy is initialised on this camera.
    NewVLCameraProxy *proxy = SingletonT<NewVLCameraProxy>::getInstance();
    ASSERT_EQ(proxy->initWithCameraAccess(item.camera, item.cameraProxy, -1, String16(u"vt"), 0, Size(-1, -1), -1,
                                          false, nullptr), OK);

    std::atomic<bool> returned{false};
    // The release blocks until the camera is restored, so it needs its own thread while this one
    // plays the engine.
    std::thread releaser([&] {
        phone->releaseCameraFromToken(int(tok));
        returned = true;
    });
    // The "gone" broadcast shows that the release has found the camera held. Restoring before that
    // could make it a free camera, and the wait would never be tested.
    while (countKey(kConfigCameraGone) == 0)
        std::this_thread::yield();
    EXPECT_FALSE(returned.load());
    // The released event belongs to the end of the sequence: broadcast, restore, then event.
    EXPECT_EQ(ev->count(IMSVideoPhoneClient::kCAMERA_RELEASED_EVT), 0);
    EXPECT_TRUE(client->restoreCameraFromToken(tok));
    releaser.join();
    EXPECT_TRUE(returned.load());
    EXPECT_EQ(client->cameraCount(), 0u);
    EXPECT_EQ(ev->count(IMSVideoPhoneClient::kCAMERA_RELEASED_EVT), 1);
    EXPECT_EQ(countKey(kConfigCameraAvailable), 1);  // no 1004 for a pending restore
    // The proxy object stays and has given its camera back.
    EXPECT_EQ(SingletonT<NewVLCameraProxy>::getInstance(), proxy);
    EXPECT_FALSE(proxy->initCheck());
}

TEST_F(VideoPhone, ReleaseGivesUpAfterFiveSeconds)
{
    platform::test_clock_enable();
    const sp<SyntheticCamera> c0 = camera(0);
    intptr_t tok = 0;
    ASSERT_EQ(phone->setCamera(c0, nullptr, &tok), OK);
    // Token 0 takes whichever camera is there, and a null item still marks it as borrowed.
    ASSERT_EQ(client->getCameraItemFromToken(0, nullptr), OK);
    std::atomic<bool> returned{false};
    std::thread releaser([&] {
        phone->releaseCameraFromToken(0);
        returned = true;
    });
    // The releaser must already be waiting before time moves; otherwise its deadline would be
    // counted from the advanced clock and the steps below would miss it.
    platform::test_clock_await_waiters(1);
    // One millisecond short of the limit the call must still block; the next step brings the total
    // to 5001 ms, past 5000.
    platform::test_clock_advance_ms(4999);
    EXPECT_FALSE(returned.load());
    platform::test_clock_advance_ms(2);
    releaser.join();
    EXPECT_EQ(client->cameraCount(), 0u);
    // After the timeout the held camera was dropped anyway, so a late restore has nothing to give
    // back.
    EXPECT_FALSE(client->restoreCameraFromToken(tok));
    platform::test_clock_disable();
}

TEST_F(VideoPhone, ValuesAndEvents)
{
    // Starts at -1 so that reading 0 below shows getValue wrote the answer.
    int32_t v = -1;
    // Without a callback: keys 4 to 6 fail and store nothing; key 7 fails but stores.
    EXPECT_EQ(client->setValue(4, 9, 0), UNKNOWN_ERROR);
    EXPECT_EQ(phone->getValue(4, &v), OK);
    EXPECT_EQ(v, 0);
    // Key 7 stores its first number under key 3 and its second under key 2, which the two reads
    // below confirm.
    EXPECT_EQ(client->setValue(7, 352, 288), UNKNOWN_ERROR);
    phone->getValue(3, &v);
    EXPECT_EQ(v, 352);
    phone->getValue(2, &v);
    EXPECT_EQ(v, 288);

    sp<Events> ev = new Events();
    ASSERT_EQ(phone->setCallback(ev), OK);
    EXPECT_EQ(ev->count(IMSVideoPhoneClient::kPARAM_READY_EVT), 1);  // a size is known
    // Differs from the stored 352x288, so the ready event is sent a second time.
    EXPECT_EQ(client->setValue(3, 176, 144), OK);
    EXPECT_EQ(client->setValue(3, 176, 144), OK);
    EXPECT_EQ(ev->count(IMSVideoPhoneClient::kPARAM_READY_EVT), 2);  // the repeat sends nothing
    EXPECT_EQ(client->setValue(1, 15, 0), OK);
    EXPECT_EQ(client->setValue(4, 2, 0), OK);
    EXPECT_EQ(client->setValue(5, 3, 4), OK);
    EXPECT_EQ(client->setValue(7, 640, 480), OK);
    // An unknown key is accepted and ignored.
    EXPECT_EQ(client->setValue(99, 1, 1), OK);
    EXPECT_EQ(ev->count(5), 1);
    EXPECT_EQ(ev->count(6), 1);
    EXPECT_EQ(ev->count(IMSVideoPhoneClient::kCHANGE_CAMERA_SIZE), 1);
    // The values left by the calls above: 640 and 480 come from key 7, the last to set the size,
    // and 3 and 4 from the single key 5 call. Keys that hold nothing read as 0 with status OK.
    const struct {
        int key;
        int32_t want;
    } cases[] = {{1, 15}, {2, 480}, {3, 640}, {4, 2}, {5, 3}, {6, 4}, {0, 0}, {7, 0}, {-1, 0}};
    for (const auto &c : cases) {
        v = 0;
        EXPECT_EQ(phone->getValue(c.key, &v), OK);
        EXPECT_EQ(v, c.want) << c.key;
    }
    // The two sides report a null output differently: BAD_VALUE through the proxy, -1 on the
    // direct call.
    EXPECT_EQ(phone->getValue(1, nullptr), BAD_VALUE);
    EXPECT_EQ(client->getValue(1, nullptr), -1);

    ASSERT_EQ(phone->setDeviceOrientation(90), OK);
    EXPECT_EQ(client->getDeviceOrientation(), 90);
    EXPECT_EQ(countKey(kConfigDeviceOrientation), 1);
}

TEST_F(VideoPhone, CommonInterfaceAndCallbackReload)
{
    MediaManager *mm = SingletonT<MediaManager>::getInstance();
    // The manager is a process-wide singleton, so these values would outlive the test; the end of
    // the test sets them back to 0.
    mm->SetMediaConfig(kConfigPreviewWidth, 320);
    mm->SetMediaConfig(kConfigPreviewHeight, 240);
    mm->SetMediaConfig(kConfigVideoPhoneValue1, 30);
    sp<Events> ev = new Events();
    // Fails for want of a callback but stores the size, so setCallback finds one and doesn't load
    // 320x240.
    client->setValue(7, 176, 144);
    ASSERT_EQ(phone->setCallback(ev), OK);
    int32_t w = 0;
    phone->getValue(3, &w);
    EXPECT_EQ(w, 176);  // a size already set is kept

    Parcel key2;
    // Key 2 drops the callback and the stored size, which is why the next setCallback takes all
    // three values from the manager.
    EXPECT_EQ(phone->SetConfigCommonInterface(2, key2), OK);
    EXPECT_EQ(client->getCallback(), nullptr);
    ASSERT_EQ(phone->setCallback(ev), OK);
    int32_t h = 0, v1 = 0;
    phone->getValue(3, &w);
    phone->getValue(2, &h);
    phone->getValue(1, &v1);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    EXPECT_EQ(v1, 30);
    // One ready event for each setCallback, since a size was known both times.
    EXPECT_EQ(ev->count(IMSVideoPhoneClient::kPARAM_READY_EVT), 2);

    Parcel id;
    id.writeInt32(2);
    EXPECT_EQ(phone->SetConfigCommonInterface(1, id), OK);
    EXPECT_EQ(client->getCameraId(), 2);
    // Whatever the key, the reply is a single int32 of 1, already rewound for reading.
    for (uint32_t key : {0u, 1u, 77u}) {
        Parcel out;
        EXPECT_EQ(phone->GetConfigCommonInterface(key, &out), OK);
        EXPECT_EQ(out.dataSize(), 4u);
        EXPECT_EQ(out.dataPosition(), 0u);
        EXPECT_EQ(out.readInt32(), 1);
    }
    mm->SetMediaConfig(kConfigPreviewWidth, 0);
    mm->SetMediaConfig(kConfigPreviewHeight, 0);
    mm->SetMediaConfig(kConfigVideoPhoneValue1, 0);
}

TEST_F(VideoPhone, WireTable)
{
    const sp<IBinder> b = IInterface::asBinder(client);
    // Codes 1-5 return the server's status; code 10 gives exactly one int32 1.
    {
        Parcel data, reply;
        data.writeInterfaceToken(IIMSVideoPhone::descriptor);
        data.writeInt32(1);
        // A null surface: the refusal comes back as the status of transact() itself, and the reply
        // stays empty.
        data.writeStrongBinder(nullptr);
        EXPECT_EQ(b->transact(IIMSVideoPhone::SET_SURFACE, data, &reply), UNKNOWN_ERROR);
        EXPECT_EQ(reply.dataSize(), 0u);
    }
    // One int32 serves all three codes; with no surface or camera registered, each has nothing to
    // release and returns OK.
    for (uint32_t code : {3u, 4u, 5u}) {
        Parcel data, reply;
        data.writeInterfaceToken(IIMSVideoPhone::descriptor);
        data.writeInt32(0);
        EXPECT_EQ(b->transact(code, data, &reply), OK) << code;
    }
    {
        Parcel data, reply;
        data.writeInterfaceToken(IIMSVideoPhone::descriptor);
        data.writeInt32(5);
        EXPECT_EQ(b->transact(IIMSVideoPhone::GET_COMMONINTERFACE, data, &reply), OK);
        EXPECT_EQ(reply.dataSize(), 4u);
        EXPECT_EQ(reply.readInt32(), 1);
    }
    {
        Parcel data, reply;
        // A foreign interface name is turned away before the call is carried out.
        data.writeInterfaceToken(String16(u"velotrum.IOther"));
        EXPECT_EQ(b->transact(IIMSVideoPhone::RELEASE_ALL_SURFACE, data, &reply), PERMISSION_DENIED);
    }
}

TEST_F(VideoPhone, UnadmittedUidIsRefused)
{
    intptr_t tok = 0;
    ASSERT_EQ(phone->addSurface(false, producer(), &tok), OK);
    // The proxy calls stay in this process and on this thread, so the server side sees the
    // identity set here as its caller's.
    IPCThreadState::self()->setCallingIdentity(getpid(), 54321);
    sp<Events> ev = new Events();
    intptr_t t2 = 0;
    EXPECT_EQ(phone->addSurface(false, producer(), &t2), PERMISSION_DENIED);
    EXPECT_EQ(phone->releaseALLSurface(), PERMISSION_DENIED);
    EXPECT_EQ(phone->releaseCameraFromToken(0), PERMISSION_DENIED);
    // The refusal is proved afterwards by getCallback() returning null.
    phone->setCallback(ev);
    // The identity belongs to the thread and would carry over into later tests if it weren't put
    // back.
    IPCThreadState::self()->setCallingIdentity(getpid(), getuid());
    EXPECT_EQ(client->surfaceCount(), 1u);
    EXPECT_EQ(client->getCallback(), nullptr);
}

TEST_F(VideoPhone, BroadcastsWithTheLockReleasedWhileTheManagerWalks)
{
    MediaManager *mm = SingletonT<MediaManager>::getInstance();
    std::atomic<bool> stop{false};
    // Three threads cross here: this one sets configuration in the manager, the next borrows and
    // restores surfaces, and the main one adds, announces and releases. observe() takes the
    // phone's lock on each broadcast, so one sent with that lock held would hang the test.
    std::thread walker([&] {
        while (!stop)
            mm->SetMediaConfig(SDPMeida_Config(kConfigDeviceOrientation), 0);
    });
    std::thread stream([&] {
        for (int i = 0; i < 200; ++i) {
            // Null is normal here, since the main loop may have just released the surface or not
            // yet added one.
            if (client->getSurfaceFromToken(true, 0) != nullptr)
                client->restoreSurfaceFromToken(true, 0);
        }
    });
    for (int i = 0; i < 100; ++i) {
        intptr_t t = 0;
        phone->addSurface(true, producer(), &t);
        phone->setDeviceOrientation(i);
        phone->releaseALLSurface();
    }
    // The stream thread ends by itself after 200 rounds; the walker runs until told, so it keeps
    // pressing until the other two have finished.
    stream.join();
    stop = true;
    walker.join();
    // The main loop alone accounts for 100; the lower bound leaves room for more.
    EXPECT_GE(countKey(kConfigDeviceOrientation), 100);
}

TEST(VTNotify, WireForm)
{
    sp<Events> ev = new Events();
    const sp<IBinder> b = IInterface::asBinder(sp<IVTNotify>(ev));
    sp<IVTNotify> proxy = new BpVTNotify(b);
    proxy->notify(new AMessage(7));
    // A null message survives the trip and is delivered as null, recorded as -1.
    proxy->notify(nullptr);
    {
        // Descriptor, the word 1, then what and an entry count.
        Parcel data;
        data.writeInterfaceToken(IVTNotify::descriptor);
        data.writeInt32(1);
        data.writeInt32(8);
        data.writeInt32(1);  // entries are not accepted
        // Within one process the transaction runs directly, so even a one-way call returns its
        // status; the message with `what` 8 must not reach the receiver.
        EXPECT_EQ(b->transact(IVTNotify::NOTIFY, data, nullptr, IBinder::FLAG_ONEWAY), BAD_VALUE);
    }
    EXPECT_EQ(ev->count(7), 1);
    EXPECT_EQ(ev->count(-1), 1);
    EXPECT_EQ(ev->count(8), 0);
}
