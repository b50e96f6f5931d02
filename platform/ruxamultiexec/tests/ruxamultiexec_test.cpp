#include "ruxamultiexec.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace {

constexpr int kSteps = 8;

// Wavefront-like chain: job j, step s waits until job j-1 finished step
// s+1, then appends to its own row. Lower rows see the cells of the row
// above that they depend on.
struct Chain {
    void *ctx = nullptr;
    int jobs = 0;
    std::vector<uint32_t> cells;            // jobs x kSteps
    std::atomic<int> inUse[RUXA_MULTIEXEC_MAX_THREADS];
    std::atomic<int> clash{0};
    std::atomic<int> badIndex{0};
    int threads = 0;
};

struct JobArg {
    Chain *c;
    int index;
};

int chainJob(void *argp, int threadIndex)
{
    JobArg *a = static_cast<JobArg *>(argp);
    Chain *c = a->c;
    if (threadIndex < 0 || threadIndex >= c->threads) {
        c->badIndex++;
        return -1;
    }
    if (c->inUse[threadIndex].exchange(1))
        c->clash++;
    int j = a->index;
    for (int s = 0; s < kSteps; s++) {
        uint32_t above = 0;
        if (j > 0) {
            int need = s + 2 < kSteps ? s + 2 : kSteps;
            RuxaMultiExecWait(c->ctx, j - 1, need, 3, -1);
            above = c->cells[(j - 1) * kSteps + (s + 1 < kSteps ? s + 1 : s)];
        }
        uint32_t left = s ? c->cells[j * kSteps + s - 1] : 0;
        c->cells[j * kSteps + s] = above * 31u + left + 1u;
        RuxaMultiExecReport(c->ctx, j, s + 1);
    }
    c->inUse[threadIndex].store(0);
    return 0;
}

std::vector<uint32_t> expected(int jobs)
{
    std::vector<uint32_t> e(jobs * kSteps);
    for (int j = 0; j < jobs; j++)
        for (int s = 0; s < kSteps; s++) {
            uint32_t above = j ? e[(j - 1) * kSteps + (s + 1 < kSteps ? s + 1 : s)] : 0;
            uint32_t left = s ? e[j * kSteps + s - 1] : 0;
            e[j * kSteps + s] = above * 31u + left + 1u;
        }
    return e;
}

} // namespace

TEST(RuxaMultiExec, ChainedJobsAreDeterministic)
{
    const int threads = 8, jobs = 64, runs = 1000;
    Chain c;
    c.threads = threads;
    c.jobs = jobs;
    for (auto &u : c.inUse)
        u = 0;
    ASSERT_EQ(RuxaMultiExecContexInit2(&c.ctx, threads), 0);
    std::vector<JobArg> args(jobs);
    std::vector<void *> argp(jobs);
    std::vector<RuxaMultiExecJob> funcs(jobs, chainJob);
    std::vector<uint64_t> work(jobs * RUXA_MULTIEXEC_WORK_BYTES / 8);
    for (int j = 0; j < jobs; j++) {
        args[j] = {&c, j};
        argp[j] = &args[j];
    }
    std::vector<uint32_t> want = expected(jobs);
    for (int r = 0; r < runs; r++) {
        c.cells.assign(jobs * kSteps, 0xdeadbeefu);
        ASSERT_EQ(RuxaMultiExecute2(c.ctx, funcs.data(), argp.data(), 0, work.data(), jobs), 0);
        ASSERT_EQ(c.cells, want) << "run " << r;
    }
    EXPECT_EQ(c.clash.load(), 0);
    EXPECT_EQ(c.badIndex.load(), 0);
    ASSERT_EQ(RuxaMultiExecContextFree2(&c.ctx), 0);
    EXPECT_EQ(c.ctx, nullptr);
}

TEST(RuxaMultiExec, RefusesBadArguments)
{
    void *ctx = nullptr;
    EXPECT_NE(RuxaMultiExecContexInit2(&ctx, 1), 0);
    EXPECT_NE(RuxaMultiExecContexInit2(&ctx, 17), 0);
    EXPECT_NE(RuxaMultiExecContexInit2(nullptr, 4), 0);
    ASSERT_EQ(RuxaMultiExecContexInit2(&ctx, 2), 0);
    EXPECT_NE(RuxaMultiExecute2(ctx, nullptr, nullptr, 1, nullptr, 0), 0);
    EXPECT_EQ(RuxaMultiExecute2(ctx, nullptr, nullptr, 0, nullptr, 0), 0);
    // Report/Wait outside a run touch nothing.
    EXPECT_NE(RuxaMultiExecReport(ctx, 0, 1), 0);
    EXPECT_NE(RuxaMultiExecWait(ctx, 0, 1, 3, -1), 0);
    EXPECT_EQ(RuxaMultiExecContextFree2(&ctx), 0);
    EXPECT_EQ(RuxaMultiExecContextFree2(&ctx), 0);
}

TEST(RuxaMultiExec, MoreJobsThanThreadsAndProgressStartsAtZero)
{
    void *ctx = nullptr;
    ASSERT_EQ(RuxaMultiExecContexInit2(&ctx, 3), 0);
    const int jobs = 40;
    struct A {
        void *ctx;
        int index;
        int run;
        int *doneRun;                 // per job: the run that last finished it
        std::atomic<int> *stale;
    };
    std::vector<int> doneRun(jobs, -1);
    std::atomic<int> stale{0};
    std::vector<A> a(jobs);
    std::vector<void *> p(jobs);
    std::vector<RuxaMultiExecJob> f(jobs, [](void *v, int) {
        A *x = static_cast<A *>(v);
        if (x->index > 0) {
            // Stale progress from the previous run would let this through
            // before the job above has finished in this run.
            RuxaMultiExecWait(x->ctx, x->index - 1, 1, 3, -1);
            if (x->doneRun[x->index - 1] != x->run)
                x->stale->fetch_add(1);
        }
        x->doneRun[x->index] = x->run;
        RuxaMultiExecReport(x->ctx, x->index, 1);
        RuxaMultiExecReport(x->ctx, x->index, 0); // never goes down
        return 0;
    });
    std::vector<uint64_t> work(jobs * 3);
    for (int r = 0; r < 50; r++) {
        for (int j = 0; j < jobs; j++) {
            a[j] = {ctx, j, r, doneRun.data(), &stale};
            p[j] = &a[j];
        }
        ASSERT_EQ(RuxaMultiExecute2(ctx, f.data(), p.data(), 0, work.data(), jobs), 0);
    }
    EXPECT_EQ(stale.load(), 0);
    for (int j = 0; j < jobs; j++)
        EXPECT_EQ(doneRun[j], 49);
    RuxaMultiExecContextFree2(&ctx);
}
