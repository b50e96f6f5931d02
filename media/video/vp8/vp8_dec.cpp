// VP8 decoder (RFC 6386): the interface, frame decoding and reference
// frames, frame memory, the core count and the row workers of the
// multi-core path.
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <new>

#include <android/log.h>
#include <vidcodec/svp8d.h>
#include <vidcodec/vcodec_shared_kernels.h>
#include <vornscmn/scmn.h>

#include "vp8_dec.h"
#include "vp8_internal.h"
#include "vp8_tables.h"

namespace vp8 {
namespace {
// Turns one compressed VP8 frame per call into a picture held in the decoder's own buffers.
// svp8d_decode checks its arguments, then decode_frame parses the frame tag, sets up cores and
// memory when needed, reads the header and modes, decodes and filters the rows and moves the
// references. Four frame buffers serve three reference roles, so one is free for each new frame;
// reference counts tell which. With more than one core and more than one token partition, Workers
// shares out the rows. svp8_init must come before svp8d_create, and the first accepted frame must
// be a key frame.
class Workers;
}  // namespace
}  // namespace vp8

// The public handle. tag comes first, so that is_handle can turn away a foreign pointer by its
// first word. workers stays null on one core, and core_count is fixed once initialised is 1.
struct svp8d_ctx {
    uint32_t tag;
    svp8d_ctx *self;
    int32_t create_params[5];
    int affinity;
    vp8::Ctx *d;
    vp8::Workers *workers;
    int initialised;
    int core_count;
};

namespace vp8 {
namespace {

// ---------------------------------------------------------------- frame memory

void frame_free(Frame *f)
{
    // free_memory also runs over frames that are already freed or were never allocated, so a
    // zeroed Frame has to be acceptable here.
    svp8_frmbuf_free(&f->fb);
    vp8u_memset(f, 0, sizeof *f);
}

bool frame_alloc(Frame *f, int aw, int ah)
{
    vp8u_memset(f, 0, sizeof *f);
    if (svp8_frmbuf_alloc(&f->fb, aw, ah))
        return false;
    const frmbuf &b = f->fb.fb;
    uint8_t *const alloc[3] = {b.alloc_y, b.alloc_cb, b.alloc_cr}, *const plane[3] = {b.y, b.cb, b.cr};
    for (int i = 0; i < 3; i++) {
        f->alloc[i] = alloc[i];
        f->plane[i] = plane[i];
        f->stride[i] = i ? b.stride_c : b.stride_y;
        f->w[i] = i ? b.width_c : b.width;
        f->h[i] = i ? b.height_c : b.height;
    }
    return true;
}

void frame_extend(Frame *f) { svp8_frmbuf_expand(&f->fb); }

// The left and right borders of luma rows y0 .. y1 - 1 and of chroma rows
// y0 / 2 .. y1 / 2 - 1 (y0, y1 even), as svp8_frmbuf_expand fills them.
void extend_sides(Frame *f, int y0, int y1)
{
    if (y1 <= y0)
        return;
    const int by = kBorderY, bc = kBorderC;
    // With y0 = 16 and y1 = 32 this covers luma rows 16 to 31 and chroma rows 8 to 15.
    uint8_t *y = f->plane[0] + (ptrdiff_t)y0 * f->stride[0];
    svp8_expand_frm_edge_ver_l(y, y - by, y1 - y0, f->stride[0]);
    svp8_expand_frm_edge_ver_l(y + f->w[0] - 1, y + f->w[0], y1 - y0, f->stride[0]);
    for (int p = 1; p < 3; p++) {
        uint8_t *o = f->plane[p] + (ptrdiff_t)(y0 / 2) * f->stride[p];
        svp8_expand_frm_edge_ver_c(o, o - bc, (y1 - y0) / 2, f->stride[p]);
        svp8_expand_frm_edge_ver_c(o + f->w[p] - 1, o + f->w[p], (y1 - y0) / 2, f->stride[p]);
    }
}

// The top and bottom borders from the widened first and last rows, as
// svp8_frmbuf_expand fills them once the sides are done.
void extend_ends(Frame *f)
{
    const frmbuf &b = f->fb.fb;
    const int by = kBorderY, bc = kBorderC;
    // The copies start at column -by, inside the left border, so the corners are filled too. That
    // is why the sides of the first and last rows must be finished first.
    svp8_expand_frm_edge_hor_l(b.y - by, b.alloc_y, b.stride_y, by);
    uint8_t *last = b.y - by + (ptrdiff_t)(b.height - 1) * b.stride_y;
    svp8_expand_frm_edge_hor_l(last, last + b.stride_y, b.stride_y, by);
    for (int i = 0; i < 2; i++) {
        uint8_t *o = i ? b.cr : b.cb;
        svp8_expand_frm_edge_hor_c(o - bc, i ? b.alloc_cr : b.alloc_cb, b.stride_c, bc);
        uint8_t *lc = o - bc + (ptrdiff_t)(b.height_c - 1) * b.stride_c;
        svp8_expand_frm_edge_hor_c(lc, lc + b.stride_c, b.stride_c, bc);
    }
}

void free_memory(Ctx *c)
{
    for (auto &f : c->fb)
        frame_free(&f);
    free(c->mi_alloc);
    free(c->above_ctx);
    delete[] c->row_done;
    c->mi_alloc = nullptr;
    c->mi = nullptr;
    c->above_ctx = nullptr;
    c->row_done = nullptr;
    c->alloc_w = c->alloc_h = 0;
}

bool alloc_memory(Ctx *c, int w, int h)
{
    free_memory(c);
    const int aw = (w + 15) & ~15, ah = (h + 15) & ~15;
    c->mb_cols = aw / 16;
    c->mb_rows = ah / 16;
    for (auto &f : c->fb)
        if (!frame_alloc(&f, aw, ah)) {
            free_memory(c);
            return false;
        }
    // The spare row and column keep the left, above and above-left neighbours of an edge
    // macroblock inside the allocation. At 11 by 9 macroblocks the stride is 12 and 10 * 12 + 1 =
    // 121 entries are allocated; mi starts at entry 13, so the first macroblock's left neighbour
    // is entry 12 and its above-left neighbour entry 0.
    c->mi_stride = c->mb_cols + 1;
    const size_t n = (size_t)(c->mb_rows + 1) * c->mi_stride + 1;
    c->mi_alloc = (MbInfo *)calloc(n, sizeof(MbInfo));
    c->above_ctx = (uint8_t *)calloc((size_t)c->mb_cols, 9);
    c->row_done = new (std::nothrow) std::atomic<int>[c->mb_rows];
    if (!c->mi_alloc || !c->above_ctx || !c->row_done) {
        free_memory(c);
        return false;
    }
    c->mi = c->mi_alloc + c->mi_stride + 1;
    // The exact size, not the rounded one: a key frame that goes from 175 to 176 wide allocates
    // again.
    c->alloc_w = w;
    c->alloc_h = h;
    c->new_fb = 0;
    c->last_fb = 1;
    c->golden_fb = 2;
    c->altref_fb = 3;
    for (int i = 0; i < 4; i++)
        c->fb[i].refs = i ? 1 : 0;  // one per role; buffer 0 is free
    return true;
}

// ---------------------------------------------------------------- workers

// Rows are dealt out by token partition: partition p (rows p, p + n, ...)
// belongs to thread p mod threads, which takes its rows in order. Each row
// waits for the row above to be two macroblocks ahead, so the result is
// the same as one thread's.
class Workers {
public:
    explicit Workers(int n) : n_(n) {}
    ~Workers() { stop(); }

    bool start()
    {
        for (int i = 0; i < n_; i++) {
            args_[i].self = this;
            args_[i].index = i + 1;
            if (pthread_create(&threads_[i], nullptr, &Workers::entry, &args_[i]) != 0) {
                // Only i threads exist, so those are told to quit and are joined; the destructor's
                // later stop then finds none to join.
                n_ = i;
                stop();
                return false;
            }
            started_ = i + 1;
        }
        return true;
    }

    int count() const { return n_; }

    // Runs job(thread index, thread count) on `threads` threads (the caller
    // is thread 0) and returns when all have finished.
    void run(Ctx *c, int threads, int phase, const LfLevels *lf)
    {
        pthread_mutex_lock(&mu_);
        ctx_ = c;
        threads_used_ = threads;
        phase_ = phase;
        lf_ = lf;
        pending_ = threads - 1;
        // The changed number is what tells a worker that there is a job, since a condition wait
        // can also wake without one. The job fields are written under the same lock and stay
        // unchanged until pending_ is 0, so work can read them without it.
        generation_++;
        pthread_cond_broadcast(&wake_);
        pthread_mutex_unlock(&mu_);
        work(0);
        pthread_mutex_lock(&mu_);
        while (pending_ > 0)
            pthread_cond_wait(&done_, &mu_);
        pthread_mutex_unlock(&mu_);
    }

    Mbd *mbd(int i) { return &mbd_[i]; }

private:
    struct Arg {
        Workers *self;
        int index;
    };

    static void *entry(void *p)
    {
        Arg *a = (Arg *)p;
        a->self->loop(a->index);
        return nullptr;
    }

    void loop(int index)
    {
        unsigned seen = 0;
        pthread_mutex_lock(&mu_);
        for (;;) {
            // A thread that first gets here after run was called still finds generation_ different
            // from its 0 and does not miss the job. A thread left out of a job may skip
            // generations, because run does not count it in pending_.
            while (!quit_ && generation_ == seen)
                pthread_cond_wait(&wake_, &mu_);
            if (quit_)
                break;
            seen = generation_;
            const bool mine = index < threads_used_;
            pthread_mutex_unlock(&mu_);
            if (mine)
                work(index);
            pthread_mutex_lock(&mu_);
            if (mine && --pending_ == 0)
                pthread_cond_signal(&done_);
        }
        pthread_mutex_unlock(&mu_);
    }

    void work(int index);

    void stop()
    {
        pthread_mutex_lock(&mu_);
        quit_ = true;
        pthread_cond_broadcast(&wake_);
        pthread_mutex_unlock(&mu_);
        for (int i = 0; i < started_; i++)
            pthread_join(threads_[i], nullptr);
        started_ = 0;
    }

    int n_;
    int started_ = 0;
    pthread_t threads_[kMaxCores];
    Arg args_[kMaxCores];
    Mbd mbd_[kMaxCores + 1];
    pthread_mutex_t mu_ = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t wake_ = PTHREAD_COND_INITIALIZER;
    pthread_cond_t done_ = PTHREAD_COND_INITIALIZER;
    unsigned generation_ = 0;
    bool quit_ = false;
    int pending_ = 0;
    Ctx *ctx_ = nullptr;
    int threads_used_ = 1;
    int phase_ = 0;
    const LfLevels *lf_ = nullptr;
};

void Workers::work(int index)
{
    Ctx *c = ctx_;
    const int threads = threads_used_;
    if (phase_ == 0) {
        // With 8 partitions and 3 threads, thread 0 takes rows 0, 3, 6, 8 and so on. The rows of a
        // partition stay with one thread because they are read one after another from the same
        // data.
        for (int r = 0; r < c->mb_rows; r++)
            if ((r % c->nparts) % threads == index)
                decode_row(c, &mbd_[index], r, r > 0 ? &c->row_done[r - 1] : nullptr);
    } else {
        for (int r = index; r < c->mb_rows; r += threads)
            filter_row(c, *lf_, r, r > 0 ? &c->row_done[r - 1] : nullptr, &c->row_done[r]);
    }
}

// ---------------------------------------------------------------- cores

std::atomic<int> g_core_override{0};

}  // namespace

// Cores listed in a possible-CPU file ("0", "0-3", "0,2-5"): the highest
// index plus one; 1 when the file cannot be read or holds no digit.
int possible_cpu_count(const char *path)
{
    FILE *f = fopen(path, "rb");
    if (!f) {
        __android_log_print(4, nullptr, "[get_physical_processor_cnt] could not open file! \n");
        return 1;
    }
    char buf[64] = {0};
    const size_t got = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    if (!got) {
        __android_log_print(4, nullptr, "[get_physical_processor_cnt] file is empty! \n");
        return 1;
    }
    int n = -1, cur = -1;
    // i runs one past the last byte, so that a number at the very end is taken too. The text 0,2-5
    // yields 0, 2 and 5 in turn, so n ends at 5 and the result is 6.
    for (size_t i = 0; i <= got; i++) {
        if (i < got && buf[i] >= '0' && buf[i] <= '9') {
            cur = (cur < 0 ? 0 : cur) * 10 + (buf[i] - '0');
            // Held at 4095, so that a long run of digits cannot overflow cur.
            if (cur > 4095)
                cur = 4095;
        } else {
            if (cur > n)
                n = cur;
            cur = -1;
        }
    }
    if (n < 0) {
        __android_log_print(4, nullptr, "[get_physical_processor_cnt] buffer is not a character! \n");
        return 1;
    }
    return n + 1;
}

namespace {

// The override wins and leaves the affinity alone. With affinity on, the possible CPUs are counted
// and a mask of CPUs 0 to top is requested; otherwise the online CPUs are counted. No path returns
// more than kMaxCores.
int count_cores(int affinity)
{
    if (g_core_override.load() > 0)
        return g_core_override.load() > kMaxCores ? kMaxCores : g_core_override.load();
    int count = 1;
    if (affinity) {
        count = possible_cpu_count("/sys/devices/system/cpu/possible");
        __android_log_print(4, nullptr, "[get_physical_processor_cnt] %d \n", count);
        const int top = (count > kMaxCores ? kMaxCores : count) - 1;
        cpu_set_t old_set, set;
        CPU_ZERO(&old_set);
        CPU_ZERO(&set);
        sched_getaffinity(0, sizeof old_set, &old_set);
        for (int i = 0; i <= top; i++)
            CPU_SET(i, &set);
        sched_setaffinity(getpid(), sizeof set, &set);
        cpu_set_t now;
        CPU_ZERO(&now);
        sched_getaffinity(0, sizeof now, &now);
        unsigned long before = 0, after = 0;
        for (int i = 0; i < 64 && i < CPU_SETSIZE; i++) {
            if (CPU_ISSET(i, &old_set))
                before |= 1ul << i;
            if (CPU_ISSET(i, &now))
                after |= 1ul << i;
        }
        __android_log_print(4, nullptr, "[set_max_core] sched_setaffinity : %lu -> %lu \n", before, after);
    } else {
        const long n = sysconf(_SC_NPROCESSORS_ONLN);
        count = n < 1 ? 1 : n > 64 ? 64 : (int)n;
    }
    if (count > kMaxCores)
        count = kMaxCores;
    __android_log_print(4, nullptr, "no. of core = %d\n", count);
    return count;
}

}  // namespace
}  // namespace vp8

using namespace vp8;

namespace {

std::atomic<int> g_module_init{0};
const uint32_t kTag = VCODEC_TAG_VP8D;

bool is_handle(const svp8d_ctx *h)
{
    return h && h->tag == kTag;
}

void release(Ctx *c, int i)
{
    if (c->fb[i].refs > 0)
        c->fb[i].refs--;
}

void take(Ctx *c, int *role, int i)
{
    // A buffer holds one count for each role that uses it. When i is already this role's buffer,
    // the count ends where it began.
    release(c, *role);
    *role = i;
    c->fb[i].refs++;
}

int decode_frame(svp8d_ctx *h, const uint8_t *data, size_t size, simgp_img *img, vcodec_stat *st)
{
    Ctx *c = h->d;
    if (size < 3)
        return VCODEC_ERR_DATA;
    // Bit 0 clear means a key frame, bits 1 to 3 are the version, bit 4 is the show flag and the
    // rest is the first partition's size. Bytes 50 01 00 in hex give 0x150: a shown key frame of
    // version 0 with 10 bytes.
    const uint32_t tag = data[0] | data[1] << 8 | data[2] << 16;
    const int key = !(tag & 1);
    const size_t first_size = tag >> 5;
    const size_t hdr = key ? 10 : 3;
    if (size < hdr) {
        if (!c->have_key)
            st->start_code = -1;
        return VCODEC_ERR_DATA;
    }
    int w = 0, hgt = 0;
    if (key) {
        if (data[3] != 0x9d || data[4] != 0x01 || data[5] != 0x2a) {
            if (!c->have_key)
                st->start_code = -1;
            return VCODEC_ERR_DATA;
        }
        w = (data[6] | data[7] << 8) & 0x3fff;
        hgt = (data[8] | data[9] << 8) & 0x3fff;
        if (!w || !hgt || w > VCODEC_MAX_SIDE || hgt > VCODEC_MAX_SIDE) {
            if (!c->have_key)
                st->start_code = -1;
            return w && hgt ? VCODEC_ERR_UNSUPPORTED : VCODEC_ERR_DATA;
        }
    } else if (!c->have_key) {
        st->start_code = -1;
        return VCODEC_ERR_DATA;
    }
    // size is at least hdr by now, so the subtraction cannot wrap.
    if (first_size > size - hdr)
        return VCODEC_ERR_DATA;
    // Done at the first frame that passes the checks above. If the workers cannot be started,
    // initialised stays 0 and the next such frame tries again.
    if (!h->initialised) {
        h->core_count = count_cores(h->affinity);
        if (h->core_count > 1) {
            h->workers = new (std::nothrow) Workers(h->core_count - 1);
            if (!h->workers || !h->workers->start()) {
                delete h->workers;
                h->workers = nullptr;
                return VCODEC_ERR_NOINIT;
            }
        }
        h->initialised = 1;
    }
    // Reallocating frees the old references, so have_key is dropped first: if the memory or the
    // header then fails, inter frames are refused until a key frame succeeds.
    if (key && (w != c->alloc_w || hgt != c->alloc_h)) {
        c->have_key = 0;
        if (!alloc_memory(c, w, hgt))
            return VCODEC_ERR_NOMEM;
    }
    // a frame refused in its header leaves the probabilities as they were
    const Entropy fc_before = c->fc;
    c->key = key;
    c->version = (tag >> 1) & 7;
    c->show = (tag >> 4) & 1;
    c->bilinear = c->version == 1 || c->version == 2 || c->version == 3;
    c->full_pixel = c->version == 3;
    if (key) {
        c->width = w;
        c->height = hgt;
        key_reset(c);
    }
    const uint8_t *end = data + size;
    BoolDec bd;
    bd.init(data + hdr, first_size);
    const int rc = read_header(c, bd, data + hdr + first_size, end);
    if (rc != VCODEC_OK) {
        c->fc = fc_before;
        return rc;
    }
    if (key)
        c->have_key = 1;
    read_modes(c, bd);

    int nf = 0;
    while (nf < 4 && c->fb[nf].refs > 0)
        nf++;
    if (nf == 4)
        return VCODEC_ERR_DATA;  // cannot happen: three roles hold at most three buffers
    c->new_fb = nf;
    c->fb[nf].refs = 1;
    Frame &f = c->fb[nf];
    setup_intra_edges(&f);
    vp8u_memset(c->above_ctx, 0, (size_t)c->mb_cols * 9);
    // Relaxed stores are enough, because the mutex in run makes the zeros visible to the workers.
    for (int r = 0; r < c->mb_rows; r++)
        c->row_done[r].store(0, std::memory_order_relaxed);

    // A thread beyond the number of partitions would have no rows to decode, so 4 partitions on 8
    // cores use 4 threads.
    const int threads = h->workers && c->nparts > 1 ? (c->nparts < h->core_count ? c->nparts : h->core_count) : 1;
    LfLevels lf;
    lf_levels(c, &lf);
    if (threads > 1) {
        h->workers->run(c, threads, 0, nullptr);
    } else {
        Mbd *mbd = h->workers ? h->workers->mbd(0) : nullptr;
        Mbd local;
        if (!mbd)
            mbd = &local;
        // Each row is filtered once the row below it is decoded, while its
        // pixels are still in cache: filtering row r - 1 changes rows r - 2
        // and r - 1 only, and row r has already predicted from their
        // unfiltered pixels, as intra prediction must. Rows before r - 1
        // are then final, and get their side borders while still in cache
        // (no later row of this frame reads those borders).
        for (int r = 0; r < c->mb_rows; r++) {
            decode_row(c, mbd, r, nullptr);
            if (c->filter_level && r > 0)
                filter_row(c, lf, r - 1, nullptr, nullptr);
            if (r > 1)
                extend_sides(&f, (r - 2) * 16, (r - 1) * 16);
        }
        if (c->filter_level)
            filter_row(c, lf, c->mb_rows - 1, nullptr, nullptr);
        // The loop leaves the last two rows: with 5 macroblock rows it has done the sides of rows
        // 0 to 2, and this call does 3 and 4.
        extend_sides(&f, c->mb_rows > 1 ? (c->mb_rows - 2) * 16 : 0, c->mb_rows * 16);
        extend_ends(&f);
    }
    // The threaded path filters only after the whole frame is decoded, because intra prediction
    // needs its neighbours unfiltered.
    if (threads > 1) {
        if (c->filter_level) {
            // The counters still hold the progress of decoding; without this a filter row would
            // take the row above for finished.
            for (int r = 0; r < c->mb_rows; r++)
                c->row_done[r].store(0, std::memory_order_relaxed);
            h->workers->run(c, threads, 1, &lf);
        }
        frame_extend(&f);
    }
    if (!c->refresh_entropy)
        c->fc = c->saved_fc;

    // references
    const int old_last = c->last_fb;
    // The copies come before the refreshes, so a copy takes a buffer held from before this frame
    // and never nf.
    if (c->copy_altref == 1)
        take(c, &c->altref_fb, old_last);
    else if (c->copy_altref == 2)
        take(c, &c->altref_fb, c->golden_fb);
    if (c->copy_golden == 1)
        take(c, &c->golden_fb, old_last);
    else if (c->copy_golden == 2)
        take(c, &c->golden_fb, c->altref_fb);
    if (c->refresh_golden)
        take(c, &c->golden_fb, nf);
    if (c->refresh_altref)
        take(c, &c->altref_fb, nf);
    if (c->refresh_last)
        take(c, &c->last_fb, nf);
    // Drops the count set when the buffer was chosen. If no role took it, the count is now 0 and
    // the next frame may reuse it.
    release(c, nf);

    // consumed: the end of the last token partition, which runs to the end
    // of the data
    st->consumed = (int32_t)size;
    st->pic_type = key ? 0 : 1;
    if (c->show) {
        // No pixels are copied: the planes point into f, so the caller must finish with them
        // before the next decode, which may overwrite or free the buffer.
        memset(img, 0, sizeof *img);
        img->width[0] = c->width;
        img->width[1] = img->width[2] = c->width >> 1;
        img->height[0] = c->height;
        img->height[1] = img->height[2] = c->height >> 1;
        for (int p = 0; p < 3; p++) {
            img->stride[p] = f.stride[p];
            img->buf_height[p] = f.h[p] + 2 * (p ? kBorderC : kBorderY);
            img->plane[p] = f.plane[p];
        }
        img->fmt = SIMGP_FMT_YUV420;
        st->pic_out = 1;
        st->width = c->width;
        st->height = c->height;
        st->pic_count = c->output_count++;
    }
    return VCODEC_OK;
}

}  // namespace

extern "C" {

int svp8_init(void)
{
    g_module_init.store(1);
    return 0;
}

void svp8_deinit(void) {}

void svp8d_set_core_override(int cores)
{
    // Affects a handle only if set before its first accepted frame; 0 or less means no override.
    vp8::g_core_override.store(cores < 0 ? 0 : cores);
}

svp8d_ctx *svp8d_create(const vcodec_cdsc *cdsc, int *err)
{
    int dummy;
    if (!err)
        err = &dummy;
    if (!g_module_init.load()) {
        *err = VCODEC_ERR_NOINIT;
        return nullptr;
    }
    if (cdsc && cdsc->word[3] != 0) {
        *err = VCODEC_ERR_UNSUPPORTED;
        return nullptr;
    }
    svp8d_ctx *h = new (std::nothrow) svp8d_ctx();
    Ctx *d = h ? new (std::nothrow) Ctx() : nullptr;
    if (!d) {
        delete h;
        *err = VCODEC_ERR_NOMEM;
        return nullptr;
    }
    vp8u_memset(h, 0, sizeof *h);
    if (cdsc)
        memcpy(h->create_params, cdsc->word, sizeof h->create_params);
    h->d = d;
    h->tag = kTag;
    h->self = h;
    *err = VCODEC_OK;
    return h;
}

int svp8d_config(svp8d_ctx *h, int id, uint32_t *value, int *size)
{
    if (!is_handle(h))
        return VCODEC_ERR_ARG;
    if (id == VCODEC_CFG_SET_AFFINITY) {
        if (!value || !size || *size != 4 || *value > 1)
            return VCODEC_ERR_ARG;
        // Only stored here: count_cores reads it once, at the first accepted frame, so a later
        // change does not reach the running workers.
        h->affinity = (int)*value;
        return VCODEC_OK;
    }
    if (id == VCODEC_CFG_GET_AFFINITY) {
        if (!value || !size || *size != 4)
            return VCODEC_ERR_ARG;
        *value = (uint32_t)h->affinity;
        return VCODEC_OK;
    }
    return VCODEC_ERR_HEADER;
}

int svp8d_decode(svp8d_ctx *h, const vcodec_bs *bs, simgp_img *img, vcodec_stat *st)
{
    if (!is_handle(h) || !bs || !bs->addr || bs->size <= 0 || !img || !st)
        return VCODEC_ERR_ARG;
    // Cleared before decoding, so that a refused frame reports no picture and nothing consumed.
    st->pic_out = st->width = st->height = st->consumed = st->pic_count = 0;
    st->start_code = st->pic_type = 0;
    return decode_frame(h, bs->addr, (size_t)bs->size, img, st);
}

void svp8d_delete(svp8d_ctx *h)
{
    if (!is_handle(h))
        return;
    // The workers go first: their destructor joins the threads, which use the context freed next.
    delete h->workers;
    free_memory(h->d);
    delete h->d;
    h->tag = 0;
    delete h;
}

}  // extern "C"
