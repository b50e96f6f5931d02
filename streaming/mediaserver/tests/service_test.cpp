// Service start: the singleton under racing threads, Init's handshake
// with the service thread, and the service's getters.
#include <velotra/MediaManager.h>
#include <velotra/SingletonT.h>
#include <velotra/VelotraService.h>

#include <binder/IServiceManager.h>
#include <gtest/gtest.h>
#include <platform/test_root.h>

#include <atomic>
#include <cstdlib>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace velotra;

namespace {

// Atomic, because a broken singleton could run the constructor in several threads at once, and the
// count must be right in just that case.
std::atomic<int> gBuilt{0};

// Counts its constructions. The yield inside the constructor gives other threads a chance to call
// getInstance while the object is half built, so a missing lock is more likely to show as a second
// construction.
struct Counted {
    Counted()
    {
        ++gBuilt;
        std::this_thread::yield();
    }
    virtual ~Counted() = default;
};

TEST(SingletonT, BuiltOnceByRacingThreads)
{
    std::atomic<bool> go{false};
    std::vector<Counted *> seen(16);
    std::vector<std::thread> ts;
    for (int i = 0; i < 16; ++i)
        ts.emplace_back([&, i] {
            // The threads spin until all 16 exist, so their calls fall close together instead of
            // one after another as they are created.
            while (!go.load())
                std::this_thread::yield();
            // The vector already has its full size and each thread writes its own slot, so no lock
            // is needed. The results are read only after the joins.
            seen[i] = SingletonT<Counted>::getInstance();
        });
    go = true;
    for (auto &t : ts)
        t.join();
    EXPECT_EQ(gBuilt.load(), 1);
    for (Counted *p : seen)
        EXPECT_EQ(p, seen[0]);
    EXPECT_TRUE(SingletonT<Counted>::hasInstance());
}

TEST(MediaManagerStart, InitReturnsAfterRegistrationAndOnlyOnce)
{
    const std::string root = platform_test::make_root("velotra-service-");
    ASSERT_FALSE(root.empty());
    // Set before anything of the service runs, so the service starts under the temporary root.
    setenv("PLATFORM_ROOT", root.c_str(), 1);
    // A host that registered first: the second add replaces the first.
    VelotraService *first = startVelotraServer();
    ASSERT_NE(first, nullptr);
    MediaManager *m = SingletonT<MediaManager>::getInstance();
    EXPECT_FALSE(m->Initialized());
    EXPECT_EQ(m->Init(nullptr, nullptr), 0);
    // Registered by the time Init returns.
    android::sp<android::IBinder> b =
        android::defaultServiceManager()->checkService(android::String16("Velotra.Media"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b.get(), static_cast<android::IBinder *>(first));
    EXPECT_EQ(m->getMediaStreamService(), first);
    EXPECT_TRUE(m->Initialized());
    // A second Init is refused with -1 instead of starting another service thread, and so is a
    // direct start.
    EXPECT_EQ(m->Init(nullptr, nullptr), -1);
    EXPECT_EQ(m->startVelotraService(), -1);
    m->stopVelotraService();
    // One manager object per mode.
    android::sp<IVelotraService> s = interface_cast<IVelotraService>(b);
    // A new recorder object per request.
    android::sp<IVLCallRecorder> rec = s->getCallRecorder(true);
    ASSERT_NE(rec, nullptr);
    // Compares the binders, which identify the object behind an interface, rather than the
    // interface pointers.
    EXPECT_NE(android::IInterface::asBinder(s->getCallRecorder(true)), android::IInterface::asBinder(rec));
    android::sp<IMediaManager> ap = s->getVelotraManager(false), cp = s->getVelotraManager(true);
    ASSERT_NE(ap, nullptr);
    ASSERT_NE(cp, nullptr);
    EXPECT_NE(ap, cp);
    EXPECT_EQ(s->getVelotraManager(false), ap);
    EXPECT_EQ(s->getVelotraManager(true), cp);
    android::sp<IIMSVideoPhone> vp = s->getIMSVideoPhone();
    ASSERT_NE(vp, nullptr);
    EXPECT_EQ(android::IInterface::asBinder(s->getIMSVideoPhone()), android::IInterface::asBinder(vp));
}

}  // namespace
