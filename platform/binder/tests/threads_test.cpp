// Many threads calling one server at once, and the pool answering.
#include "test_service.h"

#include <binder/IServiceManager.h>
#include <binder/ProcessState.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace android;

// The threads share one proxy, and failures are only counted in the loops and checked after the
// join.
TEST(BinderThreads, EightThreadsThousandCallsEach)
{
    bt::setUpRoot();
    // Fork before this process has threads of its own.
    const pid_t pid = bt::startServer("t.threads");
    sp<IBinder> s = bt::waitService("t.threads");
    ASSERT_NE(s, nullptr);
    sp<bt::CallBackTarget> target = new bt::CallBackTarget();
    ProcessState::self()->startThreadPool();
    std::atomic<int> bad{0};
    std::vector<std::thread> ts;
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop changes it; the other locals outlive the joined
        // threads.
        ts.emplace_back([&, t] {
            for (int i = 0; i < 1000; ++i) {
                Parcel d, r;
                if (i % 100 == 0) {
                    d.writeStrongBinder(target);
                    d.writeUint32(100);
                    // The reply holds the callback's status, then its int, and || keeps the two
                    // reads in that order.
                    if (s->transact(bt::kCallBack, d, &r) != OK || r.readInt32() != OK ||
                        r.readInt32() != 1234)
                        ++bad;
                    continue;
                }
                // The value is unique per thread and call, such as 3007 for thread 3, call 7, so
                // another thread's reply is noticed.
                d.writeInt32(t * 1000 + i);
                if (s->transact(bt::kEcho, d, &r) != OK || r.readInt32() != t * 1000 + i)
                    ++bad;
            }
        });
    }
    for (auto &t : ts)
        t.join();
    EXPECT_EQ(bad.load(), 0);
    // Each thread calls back at i = 0, 100, up to 900: ten times, and 8 x 10 is 80.
    EXPECT_EQ(target->calls, 80);
    bt::stopServer(pid);
}
