// Memory, mutexes, events, threads and time of the engine stand-in.
// Contiguous blocks are ordinary memory with made-up physical and DMA
// bases; the process base is deliberately not aligned, as a client must
// align its planes itself.
#include <vistrel/cam_engine.h>

#include <platform/sandbox.h>

#include <pthread.h>
#include <time.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "config.h"

namespace {

// One contiguous allocation. raw is what posix_memalign gave and the only pointer free may get;
// base is the skewed address the client sees and must give back.
struct Block {
    void *raw;
    uint8_t *base;
    int32_t size;
    uint32_t phys;
    uint32_t dma;
};

// Guards g_blocks and both counters below, so a handle and its address range are taken together.
std::mutex g_mem_lock;
// never destroyed: the program may exit while the engine's thread still runs
std::map<int32_t, Block> &g_blocks = *new std::map<int32_t, Block>;
int32_t g_next_handle = 1;
uint32_t g_next_phys = 0x30000000u;

constexpr uint32_t kSkew = 8;               // process and physical bases sit 8 bytes off a page
constexpr uint32_t kDmaOffset = 0x40000000u; // DMA view of the same memory

// The flag carries the signal and the condition variable only wakes the waiter, so a set that
// comes before the wait is not lost.
struct Event {
    std::mutex m;
    std::condition_variable cv;
    bool set = false;
};

struct ThreadImpl {
    std::thread t;
};

} // namespace

extern "C" {

// result.CAM_Malloc=0@N fails the N-th allocation (any code set fails it)
void *CAM_Malloc(uint32_t iSize) {
    int32_t forced;
    if (vistrel::forced_memory_result("CAM_Malloc", &forced)) return nullptr;
    // malloc(0) may return null, which a caller would take for lack of memory, so an empty request
    // gets one byte.
    return malloc(iSize ? iSize : 1);
}
void CAM_Free(void *p) { free(p); }

int32_t CAM_MVMalloc(int32_t iSize, int32_t iAttr, uint32_t *piPhyBase, void **ppVirBase) {
    (void)iAttr;
    if (iSize <= 0 || !piPhyBase || !ppVirBase) return -1;
    int32_t forced;
    {
        // result.CAM_MVMalloc=-1@3 fails the third block
        if (vistrel::forced_memory_result("CAM_MVMalloc", &forced) && forced < 0) return forced;
    }
    void *raw = nullptr;
    // The extra page makes room for the 8-byte skew: a request of 4096 bytes spans 8192 and its
    // usable part ends at byte 4104.
    const size_t span = static_cast<size_t>(iSize) + 4096;
    if (posix_memalign(&raw, 4096, span) != 0) return -1;
    memset(raw, 0, span);
    std::lock_guard<std::mutex> g(g_mem_lock);
    Block b{raw, static_cast<uint8_t *>(raw) + kSkew, iSize, g_next_phys + kSkew, 0};
    // The first block gets the physical base 0x30000008 and so the DMA base 0x70000008.
    b.dma = b.phys + kDmaOffset;
    // Advances by whole pages, so each base keeps the same 8-byte skew. A request of 100 bytes
    // spans 4196, rounds up to 8192 and puts the next block at 0x30002008.
    g_next_phys += static_cast<uint32_t>((span + 4095) & ~static_cast<size_t>(4095));
    // After the wrap the made-up addresses start over, so a block is told apart by its handle and
    // not by its physical base.
    if (g_next_phys >= 0x3f000000u) g_next_phys = 0x30000000u;
    const int32_t h = g_next_handle++;
    g_blocks[h] = b;
    *piPhyBase = b.phys;
    *ppVirBase = b.base;
    return h;
}

int32_t CAM_MVGet_DMA_Addr(int32_t hMem, uint32_t *piDMABase) {
    int32_t forced;
    // Only a negative forced code takes effect; zero or above falls through to the normal lookup.
    if (vistrel::forced_memory_result("CAM_MVGet_DMA_Addr", &forced) && forced < 0) return forced;
    std::lock_guard<std::mutex> g(g_mem_lock);
    auto it = g_blocks.find(hMem);
    if (it == g_blocks.end() || !piDMABase) return -1;
    *piDMABase = it->second.dma;
    return 0;
}

int32_t CAM_MVFree(int32_t hMem, void *pVirBase, int32_t iSize) {
    std::lock_guard<std::mutex> g(g_mem_lock);
    auto it = g_blocks.find(hMem);
    // Handle, base and size must all match the allocation, otherwise nothing is freed. A second
    // free of the same handle ends here too, because the entry is gone.
    if (it == g_blocks.end() || it->second.base != pVirBase || it->second.size != iSize) return -1;
    free(it->second.raw);
    g_blocks.erase(it);
    return 0;
}

int32_t _CAM_MVSetUsage(int32_t hMem, int32_t iUsage, const char *sFile, int32_t iLine) {
    (void)sFile;
    (void)iLine;
    if (iUsage != 1 && iUsage != 4) return -1;
    std::lock_guard<std::mutex> g(g_mem_lock);
    return g_blocks.count(hMem) ? 0 : -1;
}

int32_t _dumpimage(CAM_ImageBuffer *pImage, const char *sFileName, const char *sMode) {
    if (!pImage || !sFileName || !sMode) return -1;
    FILE *f = sandbox_fopen(sFileName, sMode);
    if (!f) return -1;
    for (int k = 0; k < 3; ++k)
        if (pImage->iFilledLen[k] > 0 && pImage->pBuffer[k])
            fwrite(pImage->pBuffer[k], 1, static_cast<size_t>(pImage->iFilledLen[k]), f);
    // Buffered bytes may reach the file only at fclose, so its result decides success as well.
    return fclose(f) == 0 ? 0 : -1;
}

int32_t CAM_MutexCreate(CAM_Mutex *phMutex) {
    if (!phMutex) return -1;
    *phMutex = new std::timed_mutex;
    return 0;
}

int32_t CAM_MutexLock(CAM_Mutex hMutex, int32_t iTimeoutUs, int32_t *pbTimedOut) {
    if (!hMutex) return -1;
    // std::timed_mutex is not recursive: a thread that already holds it must not lock it again.
    auto *m = static_cast<std::timed_mutex *>(hMutex);
    if (pbTimedOut) *pbTimedOut = 0;
    if (iTimeoutUs < 0) {
        m->lock();
        return 0;
    }
    if (m->try_lock_for(std::chrono::microseconds(iTimeoutUs))) return 0;
    if (pbTimedOut) *pbTimedOut = 1;
    return -1;
}

int32_t CAM_MutexUnlock(CAM_Mutex hMutex) {
    if (!hMutex) return -1;
    // Must run on the thread that took the lock; the standard leaves anything else undefined.
    static_cast<std::timed_mutex *>(hMutex)->unlock();
    return 0;
}

int32_t CAM_MutexDestroy(CAM_Mutex *phMutex) {
    if (!phMutex || !*phMutex) return -1;
    // No thread may hold or wait for the mutex at this point.
    delete static_cast<std::timed_mutex *>(*phMutex);
    *phMutex = nullptr;
    return 0;
}

int32_t CAM_EventCreate(CAM_Event *phEvent) {
    if (!phEvent) return -1;
    *phEvent = new Event;
    return 0;
}

int32_t CAM_EventSet(CAM_Event hEvent) {
    if (!hEvent) return -1;
    auto *e = static_cast<Event *>(hEvent);
    std::lock_guard<std::mutex> g(e->m);
    e->set = true;
    // One waiter is enough, since the first to wake clears the flag. Two sets before any wait
    // count as one.
    e->cv.notify_one();
    return 0;
}

// An auto-reset event: a wait consumes the set.
int32_t CAM_EventWait(CAM_Event hEvent, int32_t iTimeoutUs, int32_t *pbTimedOut) {
    if (!hEvent) return -1;
    auto *e = static_cast<Event *>(hEvent);
    std::unique_lock<std::mutex> lk(e->m);
    if (pbTimedOut) *pbTimedOut = 0;
    if (iTimeoutUs < 0) {
        // The predicate covers spurious wakeups and returns at once if the event was set earlier.
        e->cv.wait(lk, [e] { return e->set; });
    } else if (!e->cv.wait_for(lk, std::chrono::microseconds(iTimeoutUs), [e] { return e->set; })) {
        if (pbTimedOut) *pbTimedOut = 1;
        return 0;
    }
    // Still under the lock, so no other waiter can take the same set.
    e->set = false;
    return 0;
}

int32_t CAM_EventDestroy(CAM_Event *phEvent) {
    if (!phEvent || !*phEvent) return -1;
    delete static_cast<Event *>(*phEvent);
    *phEvent = nullptr;
    return 0;
}

int32_t CAM_ThreadCreate(CAM_Thread *pThread, CAM_ThreadFunc fn, void *pParam, const char *sName) {
    if (!pThread || !fn) return -1;
    // Done before the thread starts, so it cannot see the 1 left by an earlier CAM_ThreadDestroy.
    __atomic_store_n(&pThread->bExitThread, 0, __ATOMIC_SEQ_CST);
    auto *impl = new ThreadImpl;
    // Copied into the lambda, as the caller's string may be gone by the time the thread runs.
    std::string name = sName ? sName : "";
    impl->t = std::thread([fn, pParam, name] {
        // Linux takes at most 15 characters plus the terminator and rejects longer names, so the
        // name is cut first.
        if (!name.empty()) pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
        fn(pParam);
    });
    pThread->pImpl = impl;
    return 0;
}

int32_t CAM_ThreadDestroy(CAM_Thread *pThread) {
    if (!pThread || !pThread->pImpl) return -1;
    // The order matters: the flag is set before the signal, so a thread woken by stSignal already
    // finds it. The signal, the acknowledgement and the join follow in that order.
    __atomic_store_n(&pThread->bExitThread, 1, __ATOMIC_SEQ_CST);
    if (pThread->stSignal) CAM_EventSet(pThread->stSignal);
    if (pThread->stExitAck) CAM_EventWait(pThread->stExitAck, -1, nullptr);
    auto *impl = static_cast<ThreadImpl *>(pThread->pImpl);
    // The acknowledgement comes while the function is still running; join waits for its real end.
    // The thread must not destroy itself, as it would wait for its own exit.
    impl->t.join();
    delete impl;
    pThread->pImpl = nullptr;
    return 0;
}

int64_t CAM_TimeGetTickCount(void) {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // 2 s and 500000000 ns give 2500000 microseconds. The cast comes first so that the product is
    // computed in 64 bits.
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void CAM_Sleep(int32_t iUs, int32_t iFlags) {
    (void)iFlags;
    const int64_t limit = vistrel::sleep_limit();
    // A negative limit means no cap. With a limit of 1000 a request of 5000 sleeps 1000
    // microseconds, and a limit of 0 skips the sleep.
    const int64_t us = limit >= 0 && iUs > limit ? limit : iUs;
    if (us > 0) std::this_thread::sleep_for(std::chrono::microseconds(us));
}

} // extern "C"
