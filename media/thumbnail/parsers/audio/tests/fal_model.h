// Drives one ring-reader instance and a plain byte model side by side.
#ifndef MEDIATHUMB_FAL_MODEL_H
#define MEDIATHUMB_FAL_MODEL_H

#include <cstdint>
#include <vector>

#include <mediathumb/sthmb_fal.h>

struct FalOps {
    int32_t (*create)(sthmb_fal *, const scmn_mfal *, int32_t);
    int32_t (*del)(sthmb_fal *);
    uint32_t (*peek1)(sthmb_fal *, int32_t);
    uint32_t (*read1)(sthmb_fal *);
    uint32_t (*peek4)(sthmb_fal *, int32_t);
    uint32_t (*read4)(sthmb_fal *);
    int32_t (*read)(sthmb_fal *, void *, int32_t);
    int32_t (*skip)(sthmb_fal *, int64_t);
    int32_t (*getpos)(sthmb_fal *, int64_t *);
    int32_t (*setpos)(sthmb_fal *, const int64_t *);
    bool amr;
};

#define FAL_OPS(p, amr)                                                                               \
    FalOps{p##create, p##delete, p##peek1, p##read1, p##peek4, p##read4, p##read, p##skip, p##getpos, \
           p##setpos, amr}

// Applies operation `op` with argument `arg` to both; returns false at the
// first difference. The model is the file bytes and a position.
inline bool fal_step(const FalOps &o, sthmb_fal *f, const std::vector<uint8_t> &d, int64_t &pos, int op,
                     uint32_t arg)
{
    const int64_t n = int64_t(d.size());
    auto byte = [&](int64_t i) -> uint32_t { return i >= 0 && i < n ? d[size_t(i)] : 0; };
    switch (op % 8) {
    case 0: { // peek1 within a page
        const int32_t off = int32_t(arg % 4096);
        if (o.peek1(f, off) != byte(pos + off)) return false;
        break;
    }
    case 1:
        if (o.read1(f) != byte(pos)) return false;
        if (pos < n) ++pos;
        break;
    case 2: {
        const int32_t off = int32_t(arg % 4000);
        const uint32_t want = pos + off + 4 <= n
                                  ? byte(pos + off) << 24 | byte(pos + off + 1) << 16 | byte(pos + off + 2) << 8 | byte(pos + off + 3)
                                  : 0;
        if (o.peek4(f, off) != want) return false;
        break;
    }
    case 3: {
        const uint32_t want = pos + 4 <= n ? byte(pos) << 24 | byte(pos + 1) << 16 | byte(pos + 2) << 8 | byte(pos + 3) : 0;
        if (o.read4(f) != want) return false;
        pos = pos + 4 <= n ? pos + 4 : n;
        break;
    }
    case 4: {
        const int32_t k = int32_t(arg % 20000);
        std::vector<uint8_t> b(size_t(k) + 1);
        const int32_t got = o.read(f, b.data(), k);
        const int64_t want = pos + k <= n ? k : (n > pos ? n - pos : 0);
        if (got != want) return false;
        for (int32_t i = 0; i < got; ++i)
            if (b[size_t(i)] != d[size_t(pos + i)]) return false;
        pos += got;
        break;
    }
    case 5: {
        const int64_t k = arg % 30000;
        o.skip(f, k);
        pos = pos + k <= n ? pos + k : n;
        // a skip past the end leaves the reader empty
        if (pos >= n) {
            if (o.read1(f) != 0) return false;
        }
        break;
    }
    case 6: {
        const int64_t t = int64_t(arg % (uint32_t(n) + 8000 + 1));
        const int32_t rc = o.setpos(f, &t);
        const bool past = o.amr ? t > n : t >= n;
        // an AMR setpos to the exact size reloads; nothing may come back
        if (o.amr && t == n ? rc != 0 && rc != 1 : rc != (past ? 1 : 0)) return false;
        pos = t <= n ? t : n;
        break;
    }
    default: {
        int64_t p = -1;
        o.getpos(f, &p);
        // after reaching the end the reader may stand anywhere at or past it
        if (pos < n ? p != pos : p < n) return false;
        if (p > n) pos = n;
        break;
    }
    }
    return true;
}

#endif
