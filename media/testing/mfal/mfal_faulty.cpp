// scmn_mfal wrapper that injects faults and checks handle use.
#include <cstdio>
#include <mutex>
#include <set>

#include "mfal/mfal_testing.h"

namespace mfal {

static constexpr uint32_t kLive = 0x464C5448;   // handle open
static constexpr uint32_t kClosed = 0x44454144; // handle closed

struct FaultyFile::Handle {
    uint32_t magic;
    int id;
    FaultyFile *owner;
    void *inner;
};

// Every wrapper and every handle ever made (closed ones too, until their
// wrapper resets), so a callback can tell a handle of ours from a stray
// pointer without dereferencing it.
static std::mutex g_mu;
static std::set<FaultyFile *> g_wrappers;
static std::set<const void *> g_handles;

FaultyFile::FaultyFile(const scmn_mfal *inner) : inner_(inner) {
    {
        std::lock_guard<std::mutex> lock(g_mu);
        g_wrappers.insert(this);
    }
    table_.open = s_open;
    table_.close = s_close;
    table_.read = s_read;
    table_.write = s_write;
    table_.tell = s_tell;
    table_.seek = s_seek;
    table_.skip = s_skip;
    table_.size = s_size;
    table_.user = this;
}

FaultyFile::~FaultyFile() {
    reset();
    std::lock_guard<std::mutex> lock(g_mu);
    g_wrappers.erase(this);
}

void FaultyFile::set_fault(int64_t at, Kind kind, bool sticky) {
    fault_at_ = at;
    fault_kind_ = kind;
    sticky_ = sticky;
}

void FaultyFile::set_op_filter(Op op) {
    filter_ = true;
    filter_op_ = op;
}

void FaultyFile::clear_op_filter() { filter_ = false; }

void FaultyFile::reset() {
    for (Handle *h : handles_) {
        if (h->magic == kLive) inner_->close(h->inner);
        {
            std::lock_guard<std::mutex> lock(g_mu);
            g_handles.erase(h);
        }
        delete h;
    }
    handles_.clear();
    fault_at_ = -1;
    sticky_ = false;
    filter_ = false;
    open_limit_ = -1;
    calls_ = faults_ = 0;
    opened_ = live_ = max_live_ = 0;
    modes_.clear();
    errors_.clear();
}

bool FaultyFile::inject(Op op, bool *short_read) {
    *short_read = false;
    if (filter_ && op != filter_op_) return false;
    int64_t n = calls_++;
    if (fault_at_ < 0 || n < fault_at_ || (n > fault_at_ && !sticky_)) return false;
    faults_++;
    if (fault_kind_ == Kind::Short && op == Op::Read) {
        *short_read = true;
        return false;
    }
    return true;
}

FaultyFile *FaultyFile::self(const scmn_mfal *t) { return static_cast<FaultyFile *>(t->user); }

FaultyFile::Handle *FaultyFile::check(void *file, const char *what) {
    auto *h = static_cast<Handle *>(file);
    if (h->magic == kLive) return h;
    char line[96];
    std::snprintf(line, sizeof line, "%s on closed handle %d", what, h->id);
    errors_.push_back(line);
    return nullptr;
}

// The wrapper owning `file`, or NULL after reporting a stray pointer to
// every wrapper alive.
static FaultyFile *owner_of(void *file, const char *what) {
    std::lock_guard<std::mutex> lock(g_mu);
    if (file && g_handles.count(file)) return static_cast<FaultyFile::Handle *>(file)->owner;
    for (FaultyFile *w : g_wrappers) w->report(std::string(what) + " on unknown handle");
    return nullptr;
}

void *FaultyFile::s_open(const scmn_mfal *t, int32_t mode) {
    FaultyFile *f = self(t);
    bool sh;
    if (f->inject(Op::Open, &sh)) return nullptr;
    if (f->open_limit_ >= 0 && f->live_ >= f->open_limit_) return nullptr;
    void *in = f->inner_->open(f->inner_, mode);
    if (!in) return nullptr;
    auto *h = new Handle{kLive, f->opened_, f, in};
    {
        std::lock_guard<std::mutex> lock(g_mu);
        g_handles.insert(h);
    }
    f->handles_.push_back(h);
    f->modes_.push_back(mode);
    f->opened_++;
    f->live_++;
    if (f->live_ > f->max_live_) f->max_live_ = f->live_;
    return h;
}

int32_t FaultyFile::s_close(void *file) {
    FaultyFile *f = owner_of(file, "close");
    Handle *h = f ? f->check(file, "close") : nullptr;
    if (!h) return -1;
    bool sh;
    bool fail = f->inject(Op::Close, &sh);
    // The handle is released whatever the result, as close(2) does.
    int32_t r = f->inner_->close(h->inner);
    h->magic = kClosed;
    f->live_--;
    return fail ? -1 : r;
}

int32_t FaultyFile::s_read(void *file, void *buf, int32_t n) {
    FaultyFile *f = owner_of(file, "read");
    Handle *h = f ? f->check(file, "read") : nullptr;
    if (!h) return -1;
    bool sh;
    if (f->inject(Op::Read, &sh)) return -1;
    if (sh && n > 0) n = n / 2;
    return f->inner_->read(h->inner, buf, n);
}

int32_t FaultyFile::s_write(void *file, const void *, int32_t) {
    FaultyFile *f = owner_of(file, "write");
    if (f) f->report("write called");
    return -1;
}

int32_t FaultyFile::s_tell(void *file, int64_t *pos) {
    FaultyFile *f = owner_of(file, "tell");
    Handle *h = f ? f->check(file, "tell") : nullptr;
    if (!h) return -1;
    bool sh;
    if (f->inject(Op::Tell, &sh)) return -1;
    return f->inner_->tell(h->inner, pos);
}

int32_t FaultyFile::s_seek(void *file, const int64_t *pos) {
    FaultyFile *f = owner_of(file, "seek");
    Handle *h = f ? f->check(file, "seek") : nullptr;
    if (!h) return -1;
    bool sh;
    if (f->inject(Op::Seek, &sh)) return -1;
    return f->inner_->seek(h->inner, pos);
}

int32_t FaultyFile::s_skip(void *file, const int64_t *count) {
    FaultyFile *f = owner_of(file, "skip");
    Handle *h = f ? f->check(file, "skip") : nullptr;
    if (!h) return -1;
    bool sh;
    if (f->inject(Op::Skip, &sh)) return -1;
    return f->inner_->skip(h->inner, count);
}

int32_t FaultyFile::s_size(void *file, int64_t *size) {
    FaultyFile *f = owner_of(file, "size");
    Handle *h = f ? f->check(file, "size") : nullptr;
    if (!h) return -1;
    bool sh;
    if (f->inject(Op::Size, &sh)) return -1;
    return f->inner_->size(h->inner, size);
}

} // namespace mfal
