// Shared helpers of the ASF parser's file and stream levels.
#ifndef MEDIATHUMB_SWMF_INTERNAL_H
#define MEDIATHUMB_SWMF_INTERNAL_H

#include <cstddef>
#include <cstdint>

#include <mediathumb/swmf.h>

// Little-endian fields; kept inside the library.
inline uint16_t get_wle(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t get_dwle(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t get_qwle(const uint8_t *p) { return uint64_t(get_dwle(p)) | uint64_t(get_dwle(p + 4)) << 32; }

namespace swmf {

// Largest header object read into memory, and the packet size accepted.
constexpr int64_t kMaxObject = 64 << 20;
constexpr uint32_t kMaxPacket = 1u << 20;
// Times read from the header (play and send duration, Preroll, index
// intervals) are held below this (about 3,650 years of 100 ns) so that
// sums and differences of two of them stay inside 64 bits.
constexpr int64_t kMaxTime = int64_t(1) << 60;
inline int64_t bounded_time(uint64_t v) { return v > uint64_t(kMaxTime) ? kMaxTime : int64_t(v); }

// Bounded little-endian reader over one object's bytes; a read past the end
// sets bad and yields 0.
struct Rd {
    const uint8_t *p;
    size_t n;
    size_t pos = 0;
    bool bad = false;
    bool has(size_t k) const { return !bad && n - pos >= k && pos <= n; }
    const uint8_t *take(size_t k)
    {
        if (!has(k)) {
            bad = true;
            return nullptr;
        }
        const uint8_t *r = p + pos;
        pos += k;
        return r;
    }
    uint8_t u8() { const uint8_t *q = take(1); return q ? q[0] : 0; }
    uint16_t u16() { const uint8_t *q = take(2); return q ? get_wle(q) : 0; }
    uint32_t u32() { const uint8_t *q = take(4); return q ? get_dwle(q) : 0; }
    uint64_t u64() { const uint8_t *q = take(8); return q ? get_qwle(q) : 0; }
    size_t left() const { return bad ? 0 : n - pos; }
};

// Reads exactly n bytes; false on a short read.
bool read_full(const scmn_mfal *t, void *fh, void *buf, int64_t n);
bool seek_to(const scmn_mfal *t, void *fh, int64_t pos);
bool tell_at(const scmn_mfal *t, void *fh, int64_t *pos);

} // namespace swmf

#endif
