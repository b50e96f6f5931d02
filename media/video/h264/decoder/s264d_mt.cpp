// Wavefront decoding for thread counts 3 and 4: the caller's thread parses
// the slices (the entropy pass) and hands the parsed macroblocks, a row at a
// time, to N - 1 worker threads. A worker reconstructs a macroblock once its
// left and upper-right neighbours are done, and deblocks it once no
// reconstruction still reads the samples the filter changes (load_deps), so
// reconstruction, deblocking and the parse of later rows overlap and every
// sample ends as in single-thread decoding. The caller's thread works along
// when the picture is complete.
//
// A macroblock that is never parsed (a lost slice) counts as done at the
// drain, so every picture completes; so does one whose reconstruction fails
// (it is left out of deblocking and reported by s264d_wave_take_errors).
//
// One thread deblocks a picture when it is finished, with the state of its
// last slice: after concealment has taken the decoded mark from the
// macroblocks before a loss (s264d_ec_pic), and after macroblocks coded
// twice have been decoded again. So the workers deblock a picture only once
// it is complete (handed over) or given up (after the concealment), each
// macroblock with the snapshot of the last slice; and a macroblock coded a
// second time in a picture makes the rest of that picture decode on the
// caller's thread, as on one thread (the damaged case; nothing else waits).
//
// Each slice's state (lists, weights, header, parameter sets, scaling
// tables) is copied into a snapshot before its macroblocks are handed over;
// the workers decode with their private copy of it, never with the live
// context the parser goes on rewriting.
//
// Two record sets, each with its workers, make a two-picture pipeline: a
// complete picture is stored and handed over, and the parse of the next
// one goes into the other set (and the other copy of the per-picture
// arrays) while it is reconstructed. The next picture's first macroblock
// is held until the last picture is done and extended (looked at once a
// row, and at the hand-off), so one set is on the workers at a time. The output comes one
// picture late (s264d_api.cpp). A picture whose co-located motion arrays
// the store gives to the next picture is finished before the next parse.
#include <pthread.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <initializer_list>

#include <vidcodec/s263.h>

#include "s264d_cabac.h"
#include "s264d_int.h"

namespace {

constexpr int kMaxWorkers = 3;
constexpr int kSnapBatch = 64;  // snapshots kept before reuse is tried

struct snap {
    s264d_ctx ctx;
    s264d_sps sps;
    s264d_pps pps;
    alignas(32) int16_t dq[1344];
    uint32_t serial;
    int32_t refs;  // parsed macroblocks not yet deblocked with it
};

struct worker;

}  // namespace

struct s264d_wave {
    pthread_mutex_t lock;
    pthread_cond_t work;  // the ring got entries, or stop
    pthread_cond_t done;  // the picture is done, or work ran out, or a snapshot came free
    int lock_ok, work_ok, done_ok;
    int stop;
    int w, h, n;
    int32_t *ring;
    int ring_head, ring_count;
    int32_t *pend;  // parsed, not yet handed over (the row in progress)
    int npend;
    uint8_t *deps;  // per task: counts not met yet, kClaimed once someone runs it
    uint64_t wdiv;  // divides a macroblock address by w (col_row)
    uint8_t *state;  // 0 not parsed yet, 1 parsed here, 2 given up at the drain
    uint8_t *failed;
    uint16_t *snap_of;
    s264d_mb *recs;
    snap **snaps;  // n entries, allocated as slices need them
    int nsnap;
    int cur_snap;
    uint32_t serial;
    int active;    // tasks ready or running
    int finished;  // tasks done of the 2 n of a picture
    int recon_done;  // the picture's tasks are all done
    int32_t pic_id;
    int errors;
    int gated;     // task 0 also waits for the previous picture (the pipeline)
    int dbk_open;  // deblocking tasks below this one are let go
    int on_caller; // the rest of the picture is decoded on the caller's thread
    int caller_waits;  // the caller's thread waits on `done` for ring entries too
    int spinning;      // workers looking for ring entries before they sleep
    int32_t pushes;    // ring entries ever pushed (read by the spinning workers)
    int inflight;  // handed over complete: the parse has moved on
    int beside;    // may run beside the set before it (may_overlap, as its parse found it)
    s264_picbuf *pic;  // extended into its border once done (when set)
    int32_t *mb_info;  // the picture's own array
    void *stash[8];    // the per-picture arrays of this set while another is parsed
    s264d_ctx *c;
    worker *workers;  // the threads', then the caller's private context
    int nworkers;     // threads running
    int nslots;       // entries of workers
    pthread_t mapper;  // maps the pages of recs (map_records)
    int mapping;       // mapper started
};

namespace {

struct worker {
    s264d_wave *v;
    pthread_t th;
    s264d_ctx *ctx;  // private copy of the slice snapshot in use
    uint32_t serial;
};

// Reconstruction task i (< n) of macroblock (x, y) waits for its parse, its
// left and upper-right neighbours (the upper one when the picture is one
// macroblock wide). Deblocking task n + i waits for the deblocking of the
// same neighbours, and for the reconstruction of (x + 1, y + 1) (of
// (x, y + 1) in the last column; in the last row of (x + 1, y), or (x, y)
// in its last column): by then
// every reconstruction that reads the unfiltered samples this deblocking
// changes (the bottom row, the left neighbour's right columns, the upper
// neighbour's bottom rows) is done.
void load_deps(s264d_wave *v)
{
    const int w = v->w, n = v->n;
    for (int y = 0, i = 0; y < v->h; y++)
        for (int x = 0; x < w; x++, i++) {
            const int nb = (x > 0) + (y > 0 && x < w - 1) + (y > 0 && w == 1);
            v->deps[i] = static_cast<uint8_t>(1 + nb);
            v->deps[n + i] = static_cast<uint8_t>(1 + nb);
        }
    v->deps[0] = static_cast<uint8_t>(v->deps[0] + v->gated);
    // Deblocking also waits for the picture's end (open_dbk).
    for (int i = 0; i < n; i++)
        v->deps[n + i]++;
}

// The counters, `active`, `finished` and the snapshots' `refs` change
// with atomic operations, outside the lock; the lock guards the ring and
// the waits. A waiter tests its condition under the lock, and whoever
// makes the condition true takes the lock before waking it. Only the
// caller's thread waits on `done`; only the workers on `work`.
inline int atomic_add(int32_t *p, int d) { return __atomic_add_fetch(p, d, __ATOMIC_ACQ_REL); }
inline int atomic_get(const int32_t *p) { return __atomic_load_n(p, __ATOMIC_ACQUIRE); }

void wake_caller(s264d_wave *v)
{
    pthread_mutex_lock(&v->lock);
    pthread_cond_broadcast(&v->done);
    pthread_mutex_unlock(&v->lock);
}

// Under the lock; `active` was counted up by the caller.
void push_locked(s264d_wave *v, int i)
{
    v->ring[(v->ring_head + v->ring_count) % (2 * v->n)] = i;
    v->ring_count++;
    __atomic_add_fetch(&v->pushes, 1, __ATOMIC_RELEASE);
    // A spinning worker takes it without a wake-up.
    if (v->ring_count > v->spinning)
        pthread_cond_signal(&v->work);
    if (v->caller_waits)
        pthread_cond_broadcast(&v->done);
}

void push(s264d_wave *v, int i)
{
    atomic_add(&v->active, 1);
    pthread_mutex_lock(&v->lock);
    push_locked(v, i);
    pthread_mutex_unlock(&v->lock);
}

// Task j is run by whoever claims it first once its counts are met: the
// one whose count made it ready, or a worker that waited for it
// (wait_claim). The claim mark shares the count's byte, so a release
// touches one cache line.
constexpr uint8_t kClaimed = 0x80;

inline bool claim(s264d_wave *v, int j)
{
    uint8_t free_ = 0;
    return __atomic_compare_exchange_n(&v->deps[j], &free_, kClaimed, false, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED);
}

// One count of task j is met: true when it became ready and is the
// caller's to run or queue. The first exchange guesses the last count:
// it takes the line for writing at once (a load would fetch it shared
// first, then again for the write).
inline bool count_down(s264d_wave *v, int j)
{
    uint8_t cur = 1;
    while (cur != 0 && cur != kClaimed)
        if (__atomic_compare_exchange_n(&v->deps[j], &cur, static_cast<uint8_t>(cur - 1), false, __ATOMIC_ACQ_REL,
                                        __ATOMIC_RELAXED))
            return cur == 1 && claim(v, j);
    return false;
}

// Column and row of macroblock address m: a multiply in place of the
// division, exact for every picture size the decoder takes (sides up to
// 1056 macroblocks).
inline int row_of(const s264d_wave *v, int m) { return static_cast<int>((static_cast<uint64_t>(m) * v->wdiv) >> 40); }

inline void col_row(const s264d_wave *v, int m, int *x, int *y)
{
    *y = row_of(v, m);
    *x = m - *y * v->w;
}

constexpr int kLocal = 8;  // ready tasks a worker keeps for itself

// A worker's run of tasks from one ring entry: the tasks it keeps, and
// the counts it owes the shared counters. Those are paid once the run
// ends (the run holds the one `active` count of its ring entry), so the
// workers do not fight over the counters' cache lines at every task.
struct local_tasks {
    int32_t t[kLocal];
    int n = 0;
    int done = 0;       // tasks finished, for `finished`
    int next = -1;      // the right neighbour of the last task, when not ready
    int snap = -1;      // snapshot whose `refs` are owed
    int snap_refs = 0;  // owed to it
    bool wake = false;  // a snapshot came free
};

void pay_refs(s264d_wave *v, local_tasks &mine)
{
    if (mine.snap_refs && atomic_add(&v->snaps[mine.snap]->refs, -mine.snap_refs) == 0)
        mine.wake = true;
    mine.snap_refs = 0;
}

// Task i is done (without the lock): count down its dependants. Those
// right of it and the deblocking it allows stay with this worker (in
// `mine`); a lower-left one starts a row and goes through the ring.
void release(s264d_wave *v, int i, int state, local_tasks &mine)
{
    const int n = v->n, w = v->w, h = v->h;
    const bool dbk = i >= n;
    const int m = dbk ? i - n : i, base = dbk ? n : 0;
    int x, y;
    col_row(v, m, &x, &y);
    auto keep = [&](int j) {
        if (mine.n < kLocal) {
            mine.t[mine.n++] = j;
        } else {
            push(v, j);
        }
    };
    if (!dbk && state == 1) {
        if (mine.snap != v->snap_of[m]) {
            if (mine.snap >= 0)
                pay_refs(v, mine);
            mine.snap = v->snap_of[m];
        }
        mine.snap_refs++;
    }
    if (y + 1 < h && x > 0 && count_down(v, base + m + w - 1))
        push(v, base + m + w - 1);
    if (w == 1 && y + 1 < h && count_down(v, base + m + w))
        push(v, base + m + w);
    mine.next = -1;
    if (x + 1 < w) {
        if (count_down(v, base + m + 1))
            keep(base + m + 1);
        else
            mine.next = base + m + 1;
    }
    if (!dbk) {
        // The deblocking whose pixels no reconstruction reads any more
        // (see load_deps).
        auto allow = [&](int dx, int dy) {
            if (count_down(v, n + dy * w + dx))
                keep(n + dy * w + dx);
        };
        if (y > 0) {
            if (x > 0)
                allow(x - 1, y - 1);
            if (x == w - 1)
                allow(x, y - 1);
        }
        if (y == h - 1) {
            if (x > 0)
                allow(x - 1, y);
            if (x == w - 1)
                allow(x, y);
        }
    }
    mine.done++;
}

// The end of a run: its counts are paid (see local_tasks).
void end_run(s264d_wave *v, local_tasks &mine)
{
    if (mine.snap >= 0)
        pay_refs(v, mine);
    const int fin = atomic_add(&v->finished, mine.done);
    if (atomic_add(&v->active, -1) == 0 || fin == 2 * v->n || mine.wake)
        wake_caller(v);
}

// The worker's private context: a copy of snapshot s.
s264d_ctx *use_snap(worker *k, const snap *s)
{
    if (k->serial != s->serial) {
        memcpy(k->ctx, &s->ctx, sizeof *k->ctx);
        k->serial = s->serial;
    }
    return k->ctx;
}

void run(worker *k, int i, int state)
{
    s264d_wave *v = k->v;
    const bool dbk = i >= v->n;
    const int m = dbk ? i - v->n : i;
    // Never parsed: nothing to reconstruct, nothing decoded to deblock.
    if (state == 2)
        return;
    if (dbk) {
        // With the state of the picture's last slice, as one thread.
        const s264d_ctx *c = use_snap(k, v->snaps[v->cur_snap]);
        if (c->deblock_on && !v->failed[m]) {
            int x, y;
            col_row(v, m, &x, &y);
            s264d_deblock_mb(k->ctx, x, y);
        }
    } else if (s264d_recon_mb(use_snap(k, v->snaps[v->snap_of[m]]), &v->recs[m])) {
        v->failed[m] = 1;
    }
}

inline void cpu_relax()
{
#if defined(__arm__) || defined(__aarch64__)
    __asm__ __volatile__("yield");
#else
    __asm__ __volatile__("" ::: "memory");
#endif
}

int64_t now_ns()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The right neighbour is mostly a few microseconds from ready (the worker
// of the row above is finishing its upper-right one): waiting for it
// here saves the ring, its lock and a wake-up. Gives up after a while,
// or when the ring got entries.
constexpr int64_t kWaitNs = 2000;

bool wait_claim(s264d_wave *v, int j)
{
    const int32_t seen = __atomic_load_n(&v->pushes, __ATOMIC_ACQUIRE);
    int64_t until = 0;
    for (int i = 1;; i++) {
        if (__atomic_load_n(&v->deps[j], __ATOMIC_ACQUIRE) == 0)
            return claim(v, j);
        if (__atomic_load_n(&v->pushes, __ATOMIC_ACQUIRE) != seen)
            return false;
        if ((i & 63) == 0) {
            const int64_t t = now_ns();
            if (!until)
                until = t + kWaitNs;
            else if (t > until)
                return false;
        }
        cpu_relax();
    }
}

// Takes one task from the ring and goes on with those it keeps (under the
// lock, which it drops while decoding).
void work_from_ring(worker *k)
{
    s264d_wave *v = k->v;
    local_tasks mine;
    mine.t[mine.n++] = v->ring[v->ring_head];
    v->ring_head = (v->ring_head + 1) % (2 * v->n);
    v->ring_count--;
    pthread_mutex_unlock(&v->lock);
    for (;;) {
        while (mine.n) {
            const int i = mine.t[--mine.n];
            const int state = v->state[i >= v->n ? i - v->n : i];
            run(k, i, state);
            release(v, i, state, mine);
        }
        if (mine.next < 0 || !wait_claim(v, mine.next))
            break;
        mine.t[mine.n++] = mine.next;
    }
    end_run(v, mine);
    pthread_mutex_lock(&v->lock);
}

// A macroblock takes a few microseconds, and the one a worker waits for
// is mostly on another worker already: looking for a while costs less
// than sleeping and being woken. Called and returns under the lock.
constexpr int64_t kSpinNs = 2000;

void spin_for_work(s264d_wave *v)
{
    const int32_t seen = __atomic_load_n(&v->pushes, __ATOMIC_ACQUIRE);
    v->spinning++;
    pthread_mutex_unlock(&v->lock);
    const int64_t until = now_ns() + kSpinNs;
    for (int i = 1;; i++) {
        cpu_relax();
        if (__atomic_load_n(&v->pushes, __ATOMIC_ACQUIRE) != seen)
            break;
        if ((i & 63) == 0 && now_ns() > until)
            break;
    }
    pthread_mutex_lock(&v->lock);
    v->spinning--;
}

void *worker_main(void *arg)
{
    worker *k = static_cast<worker *>(arg);
    s264d_wave *v = k->v;
    pthread_mutex_lock(&v->lock);
    for (;;) {
        if (!v->stop && v->ring_count == 0)
            spin_for_work(v);
        while (!v->stop && v->ring_count == 0)
            pthread_cond_wait(&v->work, &v->lock);
        if (v->ring_count == 0)
            break;
        work_from_ring(k);
    }
    pthread_mutex_unlock(&v->lock);
    return nullptr;
}

// The caller's thread works along until the picture is done (under the lock).
void help_until_done(s264d_wave *v)
{
    worker *k = &v->workers[v->nslots - 1];
    while (atomic_get(&v->finished) < 2 * v->n) {
        if (v->ring_count) {
            work_from_ring(k);
        } else {
            v->caller_waits = 1;
            pthread_cond_wait(&v->done, &v->lock);
            v->caller_waits = 0;
        }
    }
}

// Lets the deblocking of macroblocks below `upto` go (their wait for the
// parse, see load_deps).
void open_dbk(s264d_wave *v, int upto)
{
    if (upto > v->n)
        upto = v->n;
    for (; v->dbk_open < upto; v->dbk_open++)
        if (count_down(v, v->n + v->dbk_open))
            push(v, v->n + v->dbk_open);
}

// Under the lock: the caller's thread works along until no task is ready
// or running (the deblocking still held back stays).
void help_until_idle(s264d_wave *v)
{
    worker *k = &v->workers[v->nslots - 1];
    while (atomic_get(&v->active) != 0) {
        if (v->ring_count) {
            work_from_ring(k);
        } else {
            v->caller_waits = 1;
            pthread_cond_wait(&v->done, &v->lock);
            v->caller_waits = 0;
        }
    }
}

// Hands the parsed macroblocks of the row in progress to the workers.
void flush_parsed(s264d_wave *v)
{
    if (!v->npend)
        return;
    // The snapshots' counts first, one add per run of the same snapshot
    // (a row mostly has one), then the macroblocks are let go.
    for (int j = 0; j < v->npend;) {
        const int k = v->snap_of[v->pend[j]];
        int run = 1;
        while (j + run < v->npend && v->snap_of[v->pend[j + run]] == k)
            run++;
        atomic_add(&v->snaps[k]->refs, run);
        j += run;
    }
    for (int j = 0; j < v->npend; j++) {
        const int addr = v->pend[j];
        if (count_down(v, addr))
            push(v, addr);
    }
    v->npend = 0;
}

// Under the lock: until nothing is ready or running.
void wait_idle(s264d_wave *v)
{
    while (atomic_get(&v->active) != 0)
        pthread_cond_wait(&v->done, &v->lock);
}

void free_wave(s264d_wave *v)
{
    if (v->mapping)
        pthread_join(v->mapper, nullptr);
    for (void *a : v->stash)
        scmn_mfree_align32(a);
    if (v->snaps)
        for (int i = 0; i < v->n; i++)
            scmn_mfree_align32(v->snaps[i]);
    if (v->workers)
        for (int i = 0; i < v->nslots; i++)
            scmn_mfree_align32(v->workers[i].ctx);
    free(v->workers);
    free(v->snaps);
    free(v->ring);
    free(v->pend);
    free(v->deps);
    free(v->state);
    free(v->failed);
    free(v->snap_of);
    scmn_mfree_align32(v->recs);
    if (v->done_ok)
        pthread_cond_destroy(&v->done);
    if (v->work_ok)
        pthread_cond_destroy(&v->work);
    if (v->lock_ok)
        pthread_mutex_destroy(&v->lock);
    free(v);
}

// The first picture's parse writes the records of the first set while
// their pages are still unmapped: a thread of its own maps them for
// writing ahead of it (the contents stay as they are, so it may run beside
// the parse; nothing waits for it but the freeing of the set).
void *map_records(void *arg)
{
#ifdef MADV_POPULATE_WRITE
    const s264d_wave *v = static_cast<const s264d_wave *>(arg);
    const long page = sysconf(_SC_PAGESIZE);
    if (page > 0) {
        const uintptr_t mask = static_cast<uintptr_t>(page) - 1, p = reinterpret_cast<uintptr_t>(v->recs);
        const uintptr_t a = (p + mask) & ~mask, e = (p + static_cast<size_t>(v->n) * sizeof(s264d_mb)) & ~mask;
        if (e > a)
            madvise(reinterpret_cast<void *>(a), e - a, MADV_POPULATE_WRITE);
    }
#else
    (void)arg;
#endif
    return nullptr;
}

// Stops and joins the workers started so far (the queue is empty).
void stop_workers(s264d_wave *v)
{
    pthread_mutex_lock(&v->lock);
    v->stop = 1;
    pthread_cond_broadcast(&v->work);
    pthread_mutex_unlock(&v->lock);
    for (int i = 0; i < v->nworkers; i++)
        pthread_join(v->workers[i].th, nullptr);
}

void drain_one(s264d_ctx *c, s264d_wave *v);

// A new picture in the records: everything of the last one is done.
void begin_pic(s264d_ctx *c, s264d_wave *v)
{
    drain_one(c, v);
    v->gated = s264d_pipe_alt(c) != nullptr;
    if (!v->gated)
        s264d_fill_join(c);  // its workers start with the first row
    v->inflight = 0;
    v->pic = nullptr;
    v->mb_info = c->mb_info;
    v->pic_id = c->cur_pic->pic_id;
    v->finished = 0;
    v->recon_done = 0;
    v->nsnap = 0;
    v->cur_snap = -1;
    v->dbk_open = 0;
    v->on_caller = 0;
    v->beside = 0;
    memset(v->state, 0, v->n);
    memset(v->failed, 0, v->n);
    load_deps(v);
}

// The slice's state for the workers; -1 when memory is short.
int take_snapshot(s264d_ctx *c, s264d_wave *v)
{
    pthread_mutex_lock(&v->lock);
    int k = -1;
    for (;;) {
        for (int i = 0; i < v->nsnap; i++)
            if (atomic_get(&v->snaps[i]->refs) == 0 && i != v->cur_snap) {
                k = i;
                break;
            }
        if (k >= 0 || v->nsnap < kSnapBatch || atomic_get(&v->active) == 0)
            break;
        // Every kept snapshot still has work: wait for some of it.
        pthread_cond_wait(&v->done, &v->lock);
    }
    pthread_mutex_unlock(&v->lock);
    if (k < 0) {
        if (v->nsnap >= v->n)
            return -1;
        k = v->nsnap;
        if (!v->snaps[k]) {
            v->snaps[k] = static_cast<snap *>(scmn_malloc_align32(sizeof(snap)));
            if (!v->snaps[k])
                return -1;
        }
        v->nsnap++;
    }
    snap *s = v->snaps[k];
    memcpy(&s->ctx, c, sizeof *c);
    s->sps = *c->sps;
    s->pps = *c->pps;
    s->ctx.sps = &s->sps;
    s->ctx.pps = &s->pps;
    if (c->recon_matrix && c->dq_scale) {
        memcpy(s->dq, c->dq_scale, sizeof s->dq);
        s->ctx.dq_scale = s->dq;
    }
    s->ctx.wave = nullptr;
    pthread_mutex_lock(&v->lock);
    s->serial = ++v->serial;
    s->refs = 0;
    v->cur_snap = k;
    pthread_mutex_unlock(&v->lock);
    return k;
}

void open_gate(s264d_wave *v)
{
    if (!v->gated)
        return;
    // The workers read and write the pictures; nothing else of the fills
    // before the next store, which joins them.
    if (!s264d_fill_pics_ready(v->c))
        s264d_fill_join(v->c);
    v->gated = 0;
    if (count_down(v, 0))
        push(v, 0);
}

// Everything of the picture of v but the deblocking still held back: the
// parsed macroblocks are reconstructed, the others given up (the caller's
// thread works along).
void settle_one(s264d_wave *v)
{
    if (!v || v->recon_done || v->on_caller)
        return;
    flush_parsed(v);
    open_gate(v);
    pthread_mutex_lock(&v->lock);
    for (int i = 0; i < v->n; i++)
        if (v->state[i] == 0) {
            v->state[i] = 2;
            if (count_down(v, i)) {
                atomic_add(&v->active, 1);
                push_locked(v, i);
            }
        }
    help_until_idle(v);
    pthread_mutex_unlock(&v->lock);
}

// Finishes the picture of v: the caller's thread works along.
void drain_one(s264d_ctx *c, s264d_wave *v)
{
    if (!v || v->recon_done)
        return;
    s264d_fill_join(c);
    if (v->on_caller) {
        // Decoded here: deblocked here, as one thread deblocks.
        if (v->cur_snap >= 0) {
            s264d_ctx *d = use_snap(&v->workers[v->nslots - 1], v->snaps[v->cur_snap]);
            if (d->deblock_on)
                s264d_deblock(d);
        }
        v->recon_done = 1;
    } else {
        settle_one(v);
        open_dbk(v, v->n);
        pthread_mutex_lock(&v->lock);
        help_until_done(v);
        wait_idle(v);
        v->recon_done = 1;
        pthread_mutex_unlock(&v->lock);
    }
    // A macroblock that failed is left to concealment, as on one thread.
    for (int i = 0; i < v->n; i++)
        if (v->failed[i]) {
            v->mb_info[i] = static_cast<int32_t>(static_cast<uint32_t>(v->mb_info[i]) & ~0x40000000u);
            v->failed[i] = 0;
            v->errors++;
        }
    v->inflight = 0;
    if (v->pic && c->mb_w == v->w && c->mb_h == v->h)
        s263_frmbuf_expand(&v->pic->fb);
    v->pic = nullptr;
}

// The arrays a picture's parse writes and its workers read.
void **pic_arrays(s264d_ctx *c, void **out[8])
{
    out[0] = reinterpret_cast<void **>(&c->mb_info);
    out[1] = reinterpret_cast<void **>(&c->mb_ipred);
    out[2] = reinterpret_cast<void **>(&c->mb_t8x8);
    out[3] = reinterpret_cast<void **>(&c->mb_nzmask);
    out[4] = reinterpret_cast<void **>(&c->nz_row_y);
    out[5] = reinterpret_cast<void **>(&c->mb_dbk);
    out[6] = reinterpret_cast<void **>(&c->mb_slice);
    out[7] = reinterpret_cast<void **>(&c->mb_dref);  // written by the workers
    return out[0];
}

// A macroblock coded a second time in the picture: one thread decodes it
// again over the first copy, and deblocks the picture at its end. So the
// workers finish what is parsed (what still waits for a neighbour never
// parsed is reconstructed here, in address order: it predicts only from
// earlier macroblocks of its own slice), and the rest of the picture is
// decoded on this thread.
void go_serial(s264d_ctx *c, s264d_wave *v)
{
    s264d_wave *a = s264d_pipe_alt(c);
    if (a && a->inflight)
        drain_one(c, a);
    flush_parsed(v);
    open_gate(v);
    pthread_mutex_lock(&v->lock);
    help_until_idle(v);
    pthread_mutex_unlock(&v->lock);
    worker *k = &v->workers[v->nslots - 1];
    for (int i = 0; i < v->n; i++)
        if (v->state[i] == 1 && v->deps[i] != 0 && v->deps[i] != kClaimed) {
            run(k, i, 1);
            v->deps[i] = kClaimed;
            atomic_add(&v->snaps[v->snap_of[i]]->refs, -1);
        }
    v->on_caller = 1;
}

// True when the picture being parsed may be reconstructed while a (the
// one before it) is still on its workers: a is not a reference picture
// (no later picture predicts from its samples or motion) and its buffer
// is not the one being decoded into. The two sets share nothing else the
// workers write. Asked during the parse: the picture's own store may
// change the marking its reference lists were built from.
bool may_overlap(const s264d_ctx *c, const s264d_wave *a)
{
    if (!a->pic || a->pic == c->cur_pic)
        return false;
    for (int i = 0; i < S264D_MAX_SLOTS; i++)
        if (c->slot_rec[i].pic == a->pic)
            return c->slot_rec[i].in_use && c->slot_rec[i].marking == 0;
    return false;
}

// The picture being parsed may start on the workers as soon as the one
// before it is done and extended, or at once when it does not read that
// one (checked once a row, without waiting).
void try_open(s264d_ctx *c, s264d_wave *v)
{
    if (!s264d_fill_pics_ready(c))
        return;  // the sequence's pictures are still being filled: later
    s264d_wave *a = s264d_pipe_alt(c);
    if (a && a->inflight) {
        if (atomic_get(&a->finished) < 2 * a->n) {
            if (v->beside)
                open_gate(v);
            return;
        }
        drain_one(c, a);
    }
    open_gate(v);
}

// What a worker reads of a parsed record: the fields after the
// coefficients, the luma coefficients of the coded 8x8 quadrants (all of
// them for Intra 16x16 and I_PCM), the chroma ones when chroma is coded
// (the residual and the prediction read no others). A copy of the rest
// would only cost the parse its stores.
void copy_half(int16_t *dst, const int16_t *src, int quads)
{
    if (quads == 3) {
        memcpy(dst, src, 128 * sizeof *src);
        return;
    }
    const int x = quads == 2 ? 8 : 0;
    for (int r = 0; r < 8; r++)
        memcpy(dst + 16 * r + x, src + 16 * r + x, 8 * sizeof *src);
}

void copy_record(s264d_mb *dst, const s264d_mb *src)
{
    memcpy(&dst->sub_type, src->sub_type, sizeof *src - offsetof(s264d_mb, sub_type));
    const bool pcm = src->mb_type == MBT_IPCM;
    if (pcm || src->mb_type == MBT_I16x16) {
        memcpy(dst->coef_y, src->coef_y, sizeof src->coef_y);
    } else if (src->cbp_luma) {
        if (src->cbp_luma & 3)
            copy_half(dst->coef_y, src->coef_y, src->cbp_luma & 3);
        if (src->cbp_luma & 12)
            copy_half(dst->coef_y + 128, src->coef_y + 128, (src->cbp_luma >> 2) & 3);
    }
    if (pcm || src->cbp_chroma) {
        memcpy(dst->coef_cb, src->coef_cb, sizeof src->coef_cb);
        memcpy(dst->coef_cr, src->coef_cr, sizeof src->coef_cr);
    }
}

const size_t kArrayBytes[8] = {4, 16, 1, 2, 24, 4, 2, 32};  // per macroblock

s264d_wave *make_wave(s264d_ctx *c);

}  // namespace

int s264d_init_2dwave(s264d_ctx *c)
{
    s264d_deinit_2dwave(c);
    s264d_wave *v = make_wave(c);
    if (!v)
        return VCODEC_ERR_NOMEM;
    c->wave = v;
    v->mapping = pthread_create(&v->mapper, nullptr, map_records, v) == 0;
    // The second set for the pipeline; without it, one picture at a time.
    s264d_wave *a = make_wave(c);
    bool ok = a != nullptr;
    for (int k = 0; ok && k < 8; k++) {
        const size_t bytes = kArrayBytes[k] * static_cast<size_t>(c->mb_count);
        a->stash[k] = scmn_calloc_align32(static_cast<int>(bytes));
        ok = a->stash[k] != nullptr;
    }
    if (!ok && a) {
        stop_workers(a);
        free_wave(a);
        a = nullptr;
    }
    c->wave_alt = a;
    return 0;
}

namespace {

s264d_wave *make_wave(s264d_ctx *c)
{
    auto *v = static_cast<s264d_wave *>(calloc(1, sizeof(s264d_wave)));
    if (!v)
        return nullptr;
    v->w = c->mb_w;
    v->h = c->mb_h;
    v->n = v->w * v->h;
    v->c = c;
    v->pic_id = -1;
    v->recon_done = 1;
    const size_t n = static_cast<size_t>(v->n);
    v->lock_ok = pthread_mutex_init(&v->lock, nullptr) == 0;
    v->work_ok = v->lock_ok && pthread_cond_init(&v->work, nullptr) == 0;
    v->done_ok = v->work_ok && pthread_cond_init(&v->done, nullptr) == 0;
    v->ring = static_cast<int32_t *>(calloc(2 * n, sizeof(int32_t)));
    v->pend = static_cast<int32_t *>(calloc(n, sizeof(int32_t)));
    v->deps = static_cast<uint8_t *>(calloc(2 * n, 1));
    v->wdiv = (static_cast<uint64_t>(1) << 40) / static_cast<uint64_t>(v->w) + 1;
    v->state = static_cast<uint8_t *>(calloc(n, 1));
    v->failed = static_cast<uint8_t *>(calloc(n, 1));
    v->snap_of = static_cast<uint16_t *>(calloc(n, sizeof(uint16_t)));
    v->snaps = static_cast<snap **>(calloc(n, sizeof(snap *)));
    v->recs = static_cast<s264d_mb *>(scmn_malloc_align32(static_cast<int>(n * sizeof(s264d_mb))));
    const int want = c->threads - 1 > kMaxWorkers ? kMaxWorkers : c->threads - 1;
    // One more private context: the caller's thread helps at the end of
    // each phase.
    v->workers = static_cast<worker *>(calloc(static_cast<size_t>(want) + 1, sizeof(worker)));
    v->nslots = v->workers ? want + 1 : 0;
    bool ok = v->done_ok && v->ring && v->pend && v->deps && v->state && v->failed && v->snap_of && v->snaps && v->recs &&
              v->workers;
    for (int i = 0; ok && i < want; i++) {
        worker &k = v->workers[i];
        k.v = v;
        k.ctx = static_cast<s264d_ctx *>(scmn_malloc_align32(sizeof(s264d_ctx)));
        if (!k.ctx || pthread_create(&k.th, nullptr, worker_main, &k) != 0) {
            ok = false;
            break;
        }
        v->nworkers++;
    }
    if (ok) {
        worker &k = v->workers[want];
        k.v = v;
        k.ctx = static_cast<s264d_ctx *>(scmn_malloc_align32(sizeof(s264d_ctx)));
        ok = k.ctx != nullptr;
    }
    if (!ok) {
        if (v->lock_ok && v->work_ok && v->done_ok)
            stop_workers(v);
        free_wave(v);
        return nullptr;
    }
    return v;
}

}  // namespace

void s264d_wave_before_store(s264d_ctx *c)
{
    s264d_fill_join(c);
    s264d_wave *a = s264d_pipe_alt(c);
    if (c->wave && c->wave->inflight)
        drain_one(c, c->wave);  // not expected: the set being parsed
    if (!a || !a->inflight)
        return;
    if (atomic_get(&a->finished) >= 2 * a->n) {
        drain_one(c, a);
        return;
    }
    bool needed = !a->pic || c->pending_out == a->pic || c->late_pic == a->pic || c->moved_pic == a->pic;
    for (int i = 0; !needed && i < S264D_MAX_SLOTS; i++)
        needed = c->slot_rec[i].pic == a->pic && c->slot_rec[i].held;
    if (needed)
        drain_one(c, a);
}

void s264d_wave_finish_prev(s264d_ctx *c)
{
    if (c->wave_alt && c->wave_alt->inflight)
        drain_one(c, c->wave_alt);
    if (c->wave && c->wave->inflight)
        drain_one(c, c->wave);
}

void s264d_wave_settle(s264d_ctx *c)
{
    s264d_fill_join(c);
    s264d_wave_finish_prev(c);
    settle_one(c->wave);
}

void s264d_wave_drain(s264d_ctx *c)
{
    s264d_wave_finish_prev(c);
    drain_one(c, c->wave);
}

void s264d_wave_hand_off(s264d_ctx *c, s264_picbuf *pic)
{
    s264d_fill_join(c);
    s264d_wave *v = c->wave;
    if (!v)
        return;
    if (v->recon_done) {
        // Finished during its parse (nothing left on the workers).
        if (s264d_pipe_alt(c))
            s263_frmbuf_expand(&pic->fb);
        return;
    }
    v->pic = pic;
    s264d_wave *a = s264d_pipe_alt(c);
    if (v->on_caller) {
        if (a && a->inflight)
            drain_one(c, a);
        drain_one(c, v);
        return;
    }
    // The next picture's parse writes the motion arrays the store gave it:
    // they must not be the co-located ones this picture reads. (Its picture
    // buffer may be one this picture predicts from: the next picture's
    // workers write it only after this one is done.)
    bool clash = !s264d_pipe_alt(c);
    for (int i = 0; !clash && i < v->nsnap; i++) {
        const s264d_ctx &s = v->snaps[i]->ctx;
        clash = s.sh.slice_type == 1 && (s.col_ref == c->mb_ref || s.col_mv == c->mb_mv || s.col_refid == c->mb_refid);
    }
    // Its parse writes the arrays the store gave the next picture: none of
    // them may be co-located ones the previous picture still reads.
    for (int i = 0; !clash && a && a->inflight && i < a->nsnap; i++) {
        const s264d_ctx &s = a->snaps[i]->ctx;
        if (s.sh.slice_type == 1 && (s.col_ref == c->mb_ref || s.col_mv == c->mb_mv || s.col_refid == c->mb_refid))
            drain_one(c, a);
    }
    if (clash) {
        if (a && a->inflight)
            drain_one(c, a);
        drain_one(c, v);
        return;
    }
    v->inflight = 1;
    flush_parsed(v);
    // Its workers start once the previous picture is done and extended
    // (at the latest when the next picture starts), or at once when they
    // do not read it.
    if (!a || !a->inflight || v->beside)
        open_gate(v);
    open_dbk(v, v->n);  // complete: no macroblock loses its mark
}

void s264d_wave_new_pic(s264d_ctx *c)
{
    s264d_wave *v = c->wave, *a = s264d_pipe_alt(c);
    if (!v)
        return;
    if (!a || !v->inflight) {
        s264d_wave_drain(c);
        return;
    }
    // The previous picture, if still on the workers; then v may start.
    drain_one(c, a);
    open_gate(v);
    void **arr[8];
    pic_arrays(c, arr);
    for (int k = 0; k < 8; k++) {
        void *t = *arr[k];
        *arr[k] = a->stash[k];
        v->stash[k] = t;
        a->stash[k] = nullptr;
    }
    c->wave = a;
    c->wave_alt = v;
}

void s264d_wave_finish(s264d_ctx *c) { s264d_wave_drain(c); }

int s264d_wave_take_errors(s264d_ctx *c)
{
    int e = 0;
    for (s264d_wave *v : {c->wave, c->wave_alt})
        if (v) {
            e += v->errors;
            v->errors = 0;
        }
    return e;
}

uint8_t *s264d_wave_spare_records(const s264d_ctx *c, size_t *bytes)
{
    const s264d_wave *a = c->wave_alt;
    *bytes = a ? static_cast<size_t>(a->n) * sizeof(s264d_mb) : 0;
    return a ? reinterpret_cast<uint8_t *>(a->recs) : nullptr;
}

void s264d_deinit_2dwave(s264d_ctx *c)
{
    s264d_fill_join(c);  // it may still write the record set
    s264d_wave *v = c->wave;
    if (!v)
        return;
    s264d_wave_drain(c);
    s264d_wave *both[2] = {c->wave_alt, v};
    for (s264d_wave *w : both)
        if (w) {
            stop_workers(w);
            free_wave(w);
        }
    c->wave = nullptr;
    c->wave_alt = nullptr;
}

int s264d_dec_slice_2dwave(s264d_ctx *c, s264d_mb *mb)
{
    s264d_wave *v = c->wave;
    if (!v || v->on_caller)
        s264d_fill_join(c);  // reconstructed on this thread
    if (!v)
        return s264d_dec_slice(c, mb);
    if (!c->mb_fn || mb->mb_addr >= c->mb_count || v->n != c->mb_count)
        return VCODEC_ERR_DATA;
    if (v->pic_id != c->cur_pic->pic_id)
        begin_pic(c, v);
    if (v->on_caller)
        return s264d_dec_slice(c, mb);
    if (c->pps->entropy_coding_mode_flag) {
        if (s264d_cabac_setup(c))
            return VCODEC_ERR_DATA;
        s264d_cabac *cb = c->cabac;
        cb->overrun = 0;
        cb->ended = 0;
        s264d_cabac_set(&c->bs.r, cb);
        s264d_cabac_state_init(cb, c->sh.slice_type, c->slice_qp, c->sh.cabac_init_idc);
        cb->prev_qp_delta = 0;
    }
    const int k = take_snapshot(c, v);
    if (k < 0)
        return VCODEC_ERR_NOMEM;
    {
        // Every slice of the picture sees the same marking (it changes
        // only at a store).
        const s264d_wave *a = s264d_pipe_alt(c);
        v->beside = a && a->inflight && may_overlap(c, a);
    }
    int skip_run = 0;
    for (;;) {
        const int addr = mb->mb_addr;
        // A macroblock coded twice in one picture: its first copy may be on
        // a worker; the picture goes on on this thread.
        if (v->state[addr]) {
            go_serial(c, v);
            return s264d_dec_slice_mbs(c, mb, &skip_run);
        }
        // The record's fields after the coefficients are always handed
        // over: their lines are fetched for writing during the parse.
        const char *head = reinterpret_cast<const char *>(&v->recs[addr].sub_type);
        __builtin_prefetch(head, 1);
        __builtin_prefetch(head + sizeof *mb - offsetof(s264d_mb, sub_type) - 1, 1);
        const int r = c->mb_fn(c, mb, &skip_run);
        if (r < 0) {
            flush_parsed(v);
            return VCODEC_ERR_DATA;
        }
        int32_t &info = c->mb_info[addr];
        info = static_cast<int32_t>((static_cast<uint32_t>(info) & 0x3f81ffffu) |
                                    (static_cast<uint32_t>(mb->mb_type & 63) << 9) |
                                    (static_cast<uint32_t>(mb->qp & 63) << 16));
        info = static_cast<int32_t>((static_cast<uint32_t>(info) & ~0xc0000000u) | 0x40000000u);
        c->mb_nzmask[addr] = static_cast<int16_t>(mb->nz_mask & 0xffff);
        if (mb->mb_type < MBT_IPCM && !s264d_intra_modes_ok(c, mb)) {
            // Refused as on one thread: the slice ends before it.
            info = static_cast<int32_t>(static_cast<uint32_t>(info) & ~0x40000000u);
            flush_parsed(v);
            return VCODEC_ERR_DATA;
        }
        copy_record(&v->recs[addr], mb);
        // Handed over a row at a time: fewer wake-ups, and the workers find
        // whole runs of macroblocks to walk along.
        if (v->npend && row_of(v, v->pend[0]) != row_of(v, addr)) {
            flush_parsed(v);
            if (v->gated)
                try_open(c, v);
        }
        v->state[addr] = 1;
        v->snap_of[addr] = static_cast<uint16_t>(k);
        v->pend[v->npend++] = addr;
        s264d_fmo_next_mb(c, mb);
        if (mb->mb_addr >= c->mb_count || c->mbs_left[c->slot] == 0 || r == 0) {
            flush_parsed(v);
            return 0;
        }
    }
}
