// Ring-buffer reader shared by the AMR and MPEG audio parsers; each
// instance file binds it to its prefix with its own policy.
#ifndef MEDIATHUMB_STHMB_FAL_IMPL_H
#define MEDIATHUMB_STHMB_FAL_IMPL_H

#include <cstdlib>
#include <cstring>

#include <mediathumb/sthmb_fal.h>

namespace sthmb_fal_impl {

// Unit of file reads and of seek alignment. It must stay a power of two, because kPiece - 1 serves
// as a bit mask.
constexpr uint32_t kPiece = 4096;

struct Policy {
    // Returned by create both for a hint that is too large and for a failed malloc.
    int32_t alloc_error;
    bool size_check_first; // AMR: size first, the exact size is inside
    bool clear_eof_past;   // MPEG audio: a setpos past the end clears the flag
    // When false, the ring is topped up by the next peek or read instead of by skip itself.
    bool refill_after_skip;
};

// Works across the wrap because size is a power of two: with size 8192, r = 8000 and w = 100 the
// masked difference is 292. Equal indices mean empty, so at most size - 1 bytes may be stored.
inline uint32_t avail(const sthmb_fal *f) { return (f->w - f->r) & (f->size - 1); }

// One file read of n bytes at index w; the ring never wraps inside a read.
inline int32_t fill_at(sthmb_fal *f, uint32_t n)
{
    // The caller must keep n within size - w. An error and the end of the file are treated alike:
    // both set eof, which stops further refills.
    const int32_t got = f->table.read(f->file, f->buf + f->w, int32_t(n));
    if (got <= 0) {
        f->eof = 1;
        return 0;
    }
    // pos is the file offset just behind the last byte loaded, not the reader's position; getpos
    // and setpos subtract avail to get that.
    f->pos += got;
    f->w = (f->w + uint32_t(got)) & (f->size - 1);
    return got;
}

inline void refill(sthmb_fal *f)
{
    // More than one piece must be free, so that a full read cannot make w equal r, which would
    // look empty. With a ring of 8192 the loop stops once 4096 bytes are buffered.
    while (!f->eof && f->size - avail(f) > kPiece) {
        // With the free space in one run a whole piece is read; otherwise the read goes up to the
        // next 4096 boundary, so w = 100 asks for 3996 bytes and later reads are aligned again.
        uint32_t k = f->r > f->w ? kPiece : kPiece - (f->w & (kPiece - 1));
        // a short earlier read may leave w unaligned: stay inside the ring
        // and never let w catch up with r
        if (k > f->size - f->w) k = f->size - f->w;
        if (f->r > f->w && k >= f->r - f->w) k = f->r - f->w - 1;
        if (k == 0 || fill_at(f, k) == 0) break;
    }
}

// Reloads the ring from the 4096-aligned block that holds t; 1 when
// nothing is there.
inline int32_t reload(sthmb_fal *f, int64_t t)
{
    // For t = 5000 the block starts at 4096 and r ends up at 904.
    const int64_t base = t & ~int64_t(kPiece - 1);
    // The old contents are dropped before the seek, so a failure leaves an empty ring rather than
    // bytes from another position.
    f->r = f->w = 0;
    if (f->table.seek(f->file, &base) != 0) {
        f->eof = 1;
        return 1;
    }
    f->pos = base;
    const int32_t got = f->table.read(f->file, f->buf, int32_t(kPiece));
    if (got <= 0) {
        f->eof = 1;
        return 1;
    }
    f->pos += got;
    f->w = uint32_t(got) & (f->size - 1);
    // A short read is taken as the end of the file, which saves a further read that would return
    // nothing.
    if (uint32_t(got) < kPiece) f->eof = 1;
    const uint32_t off = uint32_t(t - base);
    // a target past a short last block leaves the ring empty, not wrapped
    f->r = off <= uint32_t(got) ? off : f->w;
    return 0;
}

// Returns 0 when data was loaded and 1 for a file that yields none. In the second case the file
// and the buffer stay held, so destroy is still due; on the negative results nothing is left to
// release.
inline int32_t create(sthmb_fal *f, const scmn_mfal *table, int32_t hint, const Policy &p)
{
    std::memset(f, 0, sizeof *f);
    if (!table || !table->open) return -4;
    f->file = table->open(table, 0);
    if (!f->file) return -4;
    f->table = *table;
    uint32_t s = 8192;
    // The sum is made in 64 bits so a large hint cannot overflow. The ring becomes the first power
    // of two above it: a hint of 4096 needs 8191 and keeps 8192, a hint of 5000 needs 9095 and
    // gets 16384.
    const int64_t need = int64_t(hint) + 4095;
    if (need >= 8192) {
        if (need >= (int64_t(1) << 30)) {
            f->table.close(f->file);
            f->file = nullptr;
            return p.alloc_error;
        }
        while (int64_t(s) <= need) s <<= 1;
    }
    f->buf = static_cast<uint8_t *>(std::malloc(s));
    if (!f->buf) {
        f->table.close(f->file);
        f->file = nullptr;
        return p.alloc_error;
    }
    f->size = s;
    const int32_t got = f->table.read(f->file, f->buf, int32_t(kPiece));
    if (got <= 0) {
        f->eof = 1;
        return 1;
    }
    f->pos = got;
    f->w = uint32_t(got);
    if (uint32_t(got) < kPiece) f->eof = 1;
    return 0;
}

inline int32_t destroy(sthmb_fal *f)
{
    // Both pointers are cleared, so a second call does nothing and the readers, which test buf
    // first, return their empty results. The result of closing the file is passed on.
    std::free(f->buf);
    f->buf = nullptr;
    int32_t rc = 0;
    if (f->file) rc = f->table.close(f->file);
    f->file = nullptr;
    return rc;
}

inline uint32_t peek1(sthmb_fal *f, int32_t off)
{
    if (!f->buf) return 0;
    refill(f);
    // A missing byte and a stored zero both come back as 0; the caller cannot tell them apart
    // here.
    if (off < 0 || uint32_t(off) >= avail(f)) return 0;
    return f->buf[(f->r + uint32_t(off)) & (f->size - 1)];
}

inline uint32_t read1(sthmb_fal *f)
{
    if (!f->buf) return 0;
    refill(f);
    if (avail(f) == 0) return 0;
    const uint32_t b = f->buf[f->r];
    f->r = (f->r + 1) & (f->size - 1);
    return b;
}

inline uint32_t peek4(sthmb_fal *f, int32_t off)
{
    if (!f->buf) return 0;
    refill(f);
    // All four bytes must be buffered, or the result is 0. They are joined with the first byte
    // highest, each index masked on its own because the group may span the wrap.
    if (off < 0 || uint32_t(off) + 3 >= avail(f)) return 0;
    const uint32_t m = f->size - 1, i = f->r + uint32_t(off);
    return uint32_t(f->buf[i & m]) << 24 | uint32_t(f->buf[(i + 1) & m]) << 16 |
           uint32_t(f->buf[(i + 2) & m]) << 8 | f->buf[(i + 3) & m];
}

inline uint32_t read4(sthmb_fal *f)
{
    if (!f->buf) return 0;
    refill(f);
    // One to three leftover bytes are discarded, so after a failed read4 the ring is empty and the
    // position is behind them.
    if (avail(f) < 4) {
        f->r = f->w;
        return 0;
    }
    const uint32_t v = peek4(f, 0);
    f->r = (f->r + 4) & (f->size - 1);
    return v;
}

inline int32_t read(sthmb_fal *f, void *dst, int32_t n)
{
    if (!f->buf || !dst || n <= 0) return 0;
    auto *out = static_cast<uint8_t *>(dst);
    int32_t done = 0;
    // Each pass copies one contiguous run and refills again, so n may exceed the ring size. With
    // size 8192, r = 8000 and 292 bytes buffered, the first pass copies 192 and the next goes on
    // from index 0.
    while (done < n) {
        refill(f);
        const uint32_t a = avail(f);
        if (a == 0) break;
        uint32_t k = f->size - f->r; // contiguous run
        if (k > a) k = a;
        if (k > uint32_t(n - done)) k = uint32_t(n - done);
        std::memcpy(out + done, f->buf + f->r, k);
        f->r = (f->r + k) & (f->size - 1);
        done += int32_t(k);
    }
    return done;
}

inline int32_t skip(sthmb_fal *f, int64_t n, const Policy &p)
{
    if (!f->buf) return 1;
    if (n < 0) n = 0;
    const uint32_t a = avail(f);
    // Skipping exactly the buffered bytes does not count as inside: with eof set it empties the
    // ring and returns 1.
    if (n < int64_t(a)) {
        f->r = (f->r + uint32_t(n)) & (f->size - 1);
        if (p.refill_after_skip) refill(f);
        return 0;
    }
    if (f->eof) {
        f->r = f->w = 0;
        return 1;
    }
    // Keeps the sum below from overflowing for a huge n.
    if (n > INT64_MAX - f->pos) n = INT64_MAX - f->pos;
    // The target counts from the reader's position, pos - a: pos 8192 with 1000 bytes buffered and
    // n = 5000 gives 12192, found at offset 4000 of the block at 8192.
    const int64_t t = f->pos + n - a;
    // A failed reload still returns 0 from here; the caller notices it through the empty ring,
    // since reload has set eof.
    if (reload(f, t) == 0 && p.refill_after_skip) refill(f);
    return 0;
}

inline int32_t getpos(sthmb_fal *f, int64_t *pos)
{
    if (pos) *pos = f->pos - avail(f);
    return 0;
}

inline int32_t getsize(sthmb_fal *f, int64_t *size)
{
    if (!f->file || !size) return -1;
    return f->table.size(f->file, size);
}

inline int32_t setpos(sthmb_fal *f, const int64_t *pos, const Policy &p)
{
    if (!f->buf || !pos || *pos < 0) return 1;
    const int64_t t = *pos;
    // The window holds only unread bytes. Stepping back even by one byte falls outside it and goes
    // through reload.
    const int64_t end = f->pos, start = end - avail(f);
    int64_t size = 0;
    const bool have_size = f->table.size(f->file, &size) == 0;
    // When the size cannot be had, no target counts as past the end and reload decides. A target
    // equal to the size is past the end only for the policy that checks the window first.
    auto past = [&]() {
        if (!have_size) return false;
        return p.size_check_first ? t > size : t >= size;
    };
    // Moves the file along with pos, so that the two agree if reading goes on from there.
    auto to_end = [&]() {
        f->table.seek(f->file, &size);
        f->pos = size;
        f->r = f->w = 0;
        if (p.clear_eof_past) f->eof = 0;
        return 1;
    };
    if (p.size_check_first && past()) return to_end();
    if (t >= start && t < end) {
        f->r = (f->r + uint32_t(t - start)) & (f->size - 1);
        return 0;
    }
    if (!p.size_check_first && past()) return to_end();
    // Must be cleared before the reload, since refill loads nothing while it is set; reload sets
    // it again if the block is short.
    f->eof = 0;
    return reload(f, t);
}

} // namespace sthmb_fal_impl

// Pastes the prefix p onto each exported name and hands the policy to the functions that need one.
// The extern "C" sits inside, so each use must stand at namespace scope.
#define STHMB_FAL_DEFINE(p, policy)                                                                   \
    extern "C" int32_t p##create(sthmb_fal *f, const scmn_mfal *t, int32_t hint)                      \
    {                                                                                                 \
        return sthmb_fal_impl::create(f, t, hint, policy);                                            \
    }                                                                                                 \
    extern "C" int32_t p##delete(sthmb_fal *f) { return sthmb_fal_impl::destroy(f); }                 \
    extern "C" uint32_t p##peek1(sthmb_fal *f, int32_t o) { return sthmb_fal_impl::peek1(f, o); }     \
    extern "C" uint32_t p##read1(sthmb_fal *f) { return sthmb_fal_impl::read1(f); }                   \
    extern "C" uint32_t p##peek4(sthmb_fal *f, int32_t o) { return sthmb_fal_impl::peek4(f, o); }     \
    extern "C" uint32_t p##read4(sthmb_fal *f) { return sthmb_fal_impl::read4(f); }                   \
    extern "C" int32_t p##read(sthmb_fal *f, void *d, int32_t n) { return sthmb_fal_impl::read(f, d, n); } \
    extern "C" int32_t p##skip(sthmb_fal *f, int64_t n) { return sthmb_fal_impl::skip(f, n, policy); } \
    extern "C" int32_t p##getpos(sthmb_fal *f, int64_t *pos) { return sthmb_fal_impl::getpos(f, pos); } \
    extern "C" int32_t p##setpos(sthmb_fal *f, const int64_t *pos)                                    \
    {                                                                                                 \
        return sthmb_fal_impl::setpos(f, pos, policy);                                                \
    }                                                                                                 \
    extern "C" int32_t p##getsize(sthmb_fal *f, int64_t *s) { return sthmb_fal_impl::getsize(f, s); }

#endif
