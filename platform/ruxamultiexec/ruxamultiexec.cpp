// Thread-pool stand-in: fixed-index worker threads, jobs handed out in
// index order by an atomic counter, per-job progress kept in the caller's
// work area so that a run allocates nothing.
#include "ruxamultiexec.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <thread>

namespace {

struct JobWork {
    std::atomic<int> progress;
};
static_assert(sizeof(JobWork) <= RUXA_MULTIEXEC_WORK_BYTES);

struct Pool {
    int threadCount = 0;
    std::thread threads[RUXA_MULTIEXEC_MAX_THREADS];

    std::mutex mu;
    std::condition_variable startCv;
    std::condition_variable doneCv;
    uint64_t generation = 0; // bumped for every run
    bool quit = false;
    int idleWorkers = 0;     // workers that finished the current run

    // The current run; written under mu before the generation bump.
    RuxaMultiExecJob *funcs = nullptr;
    void **args = nullptr;
    JobWork *work = nullptr;
    int jobCount = 0;
    std::atomic<int> nextJob{0};

    void worker(int index)
    {
        uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> lk(mu);
                startCv.wait(lk, [&] { return quit || generation != seen; });
                if (quit)
                    return;
                seen = generation;
            }
            for (;;) {
                int j = nextJob.fetch_add(1, std::memory_order_relaxed);
                if (j >= jobCount)
                    break;
                funcs[j](args[j], index);
            }
            std::lock_guard<std::mutex> lk(mu);
            if (++idleWorkers == threadCount)
                doneCv.notify_one();
        }
    }
};

JobWork *workOf(Pool *p, int job)
{
    if (!p || !p->work || job < 0 || job >= p->jobCount)
        return nullptr;
    return &p->work[job];
}

} // namespace

extern "C" int RuxaMultiExecContexInit2(void **ppContext, int threadNumber)
{
    if (!ppContext || threadNumber < 2 || threadNumber > RUXA_MULTIEXEC_MAX_THREADS)
        return -1;
    Pool *p = new (std::nothrow) Pool;
    if (!p)
        return -1;
    p->threadCount = 0;
    for (int i = 0; i < threadNumber; i++) {
        try {
            p->threads[i] = std::thread(&Pool::worker, p, i);
        } catch (...) {
            break;
        }
        p->threadCount++;
    }
    if (p->threadCount != threadNumber) {
        void *ctx = p;
        RuxaMultiExecContextFree2(&ctx);
        return -1;
    }
    *ppContext = p;
    return 0;
}

extern "C" int RuxaMultiExecute2(void *context, RuxaMultiExecJob *funcs, void **args,
                                 int reserved, void *work, int jobCount)
{
    Pool *p = static_cast<Pool *>(context);
    if (!p || reserved != 0 || jobCount < 0 || (jobCount > 0 && (!funcs || !args || !work)))
        return -1;
    if (reinterpret_cast<uintptr_t>(work) % alignof(JobWork) != 0)
        return -1;
    if (jobCount == 0)
        return 0;
    JobWork *w = static_cast<JobWork *>(work);
    for (int i = 0; i < jobCount; i++)
        new (&w[i]) JobWork{};
    std::unique_lock<std::mutex> lk(p->mu);
    p->funcs = funcs;
    p->args = args;
    p->work = w;
    p->jobCount = jobCount;
    p->nextJob.store(0, std::memory_order_relaxed);
    p->idleWorkers = 0;
    p->generation++;
    p->startCv.notify_all();
    p->doneCv.wait(lk, [&] { return p->idleWorkers == p->threadCount; });
    p->work = nullptr;
    p->jobCount = 0;
    return 0;
}

extern "C" int RuxaMultiExecReport(void *context, int jobIndex, int value)
{
    JobWork *w = workOf(static_cast<Pool *>(context), jobIndex);
    if (!w)
        return -1;
    // Progress only grows; a smaller value leaves it as it is.
    int cur = w->progress.load(std::memory_order_relaxed);
    while (cur < value &&
           !w->progress.compare_exchange_weak(cur, value, std::memory_order_release,
                                              std::memory_order_relaxed)) {
    }
    w->progress.notify_all();
    return 0;
}

extern "C" int RuxaMultiExecWait(void *context, int jobIndex, int value, int mode, int timeout)
{
    (void)mode;
    (void)timeout;
    JobWork *w = workOf(static_cast<Pool *>(context), jobIndex);
    if (!w)
        return -1;
    int cur = w->progress.load(std::memory_order_acquire);
    while (cur < value) {
        w->progress.wait(cur, std::memory_order_acquire);
        cur = w->progress.load(std::memory_order_acquire);
    }
    return 0;
}

extern "C" int RuxaMultiExecContextFree2(void **ppContext)
{
    if (!ppContext || !*ppContext)
        return 0;
    Pool *p = static_cast<Pool *>(*ppContext);
    {
        std::lock_guard<std::mutex> lk(p->mu);
        p->quit = true;
    }
    p->startCv.notify_all();
    for (int i = 0; i < p->threadCount; i++)
        p->threads[i].join();
    delete p;
    *ppContext = nullptr;
    return 0;
}
