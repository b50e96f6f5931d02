/*
 * Stress test for sharing one pool between threads: each pair has a producer that acquires and
 * marks buffers and a consumer that checks the marks and releases them. A pair shares one queue
 * under its own mutex, while all pairs compete for the same pool. Failures are only counted in the
 * threads and are asserted after the joins.
 */
#include <android/log.h>
#include <platform/log_capture.h>
#include <velotra/ListT.h>
#include <velotra/MediaBufferPool.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using namespace velotra;

// Buffers are taken on one thread and released on another, from several
// pairs at once, through a queue guarded by its owner's lock; every
// buffer returns to its group and no two holders ever share one.
TEST(PoolThreads, AcquireHereReleaseThere)
{
    platform::log_set_stderr_priority(ANDROID_LOG_SILENT);
    android::sp<MediaBufferPool> pool = new MediaBufferPool(7, 4);
    const int kPairs = 3, kEach = 3000;
    std::vector<std::thread> threads;
    std::atomic<int> bad{0};
    struct Queue {
        std::mutex lock;
        ListT<MediaBufferWrapper *> list;
    };
    // Created at full size before any thread starts, because the threads keep references into it
    // and a mutex cannot be moved.
    std::vector<Queue> queues(kPairs);
    for (int p = 0; p < kPairs; p++) {
        // The pair number is captured by value since the loop variable changes while the thread
        // runs.
        threads.emplace_back([&, p] {
            for (int i = 0; i < kEach; i++) {
                MediaBufferWrapper *b = pool->acquire_buffer(size_t(i % 500));
                // A fresh buffer has exactly one reference and a zeroed seq. Anything else means
                // that it is still in use elsewhere or was not reset.
                if (!b || b->refcount() != 1 || b->mInfo.seq != 0) {
                    bad++;
                    continue;
                }
                // Stores i + 1 so that a used buffer never has seq 0, and puts the low byte of i
                // in the data for the consumer to compare. For i = 300 that is seq 301 and byte
                // 44.
                b->mInfo.seq = uint32_t(i + 1);
                static_cast<uint8_t *>(b->data())[0] = uint8_t(i);
                std::lock_guard<std::mutex> l(queues[p].lock);
                if (queues[p].list.push_back(b) != android::OK)
                    b->release();
            }
        });
        threads.emplace_back([&, p] {
            int taken = 0;
            while (taken < kEach) {
                MediaBufferWrapper *b = nullptr;
                {
                    // The lock covers just the queue access; checking and releasing the buffer
                    // happen outside it.
                    std::lock_guard<std::mutex> l(queues[p].lock);
                    if (!queues[p].list.empty()) {
                        b = queues[p].list.front();
                        queues[p].list.pop_front();
                    }
                }
                if (!b) {
                    std::this_thread::yield();
                    continue;
                }
                if (static_cast<uint8_t *>(b->data())[0] != uint8_t(b->mInfo.seq - 1))
                    bad++;
                b->release();
                taken++;
            }
        });
    }
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(bad.load(), 0);
    for (size_t k = 0; k < pool->groupCount(); k++) {
        MediaBufferGroupRef g = pool->group(k);
        // Everything came back: the group hands out without growing.
        const size_t count = g->bufferCount();
        std::vector<MediaBufferWrapper *> all;
        // Takes as many buffers as the group owns. If one were still out, the last acquire would
        // have to grow the group and the count would change.
        for (size_t i = 0; i < count; i++)
            all.push_back(g->acquire_buffer());
        EXPECT_EQ(g->bufferCount(), count);
        for (auto *b : all)
            b->release();
    }
    platform::log_set_stderr_priority(ANDROID_LOG_VERBOSE);
}
