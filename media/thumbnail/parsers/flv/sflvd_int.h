// Handles and helpers shared by the FLV parser's files.
#ifndef MEDIATHUMB_SFLVD_INT_H
#define MEDIATHUMB_SFLVD_INT_H

#include <cmath>
#include <cstdint>

#include <mediathumb/sflvd.h>

struct sflvd {
    uint32_t tag;
    sflvd *self;
    scmn_mfal table;
    int32_t stream_count, audio_count, video_count;
    sflvd_sh sh[2];
    int64_t first_tag_pos, data_start, file_size, data_length;
    sflvd_metadata meta;
    sflvd_info info;
    int64_t duration_hint, duration;
};

struct sflvds {
    uint32_t tag;
    sflvds *self;
    int32_t reserved[2];
    sflvd_sh sh;
    void *file;
    sflvd_mblk index;
    scmn_mfal table;
    sflvd_tag cur, pending;
    int32_t read_next;
};

namespace sflv {

inline uint32_t be16(const uint8_t *p) { return uint32_t(p[0]) << 8 | p[1]; }
inline uint32_t be24(const uint8_t *p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }
inline uint32_t be32(const uint8_t *p) { return uint32_t(p[0]) << 24 | be24(p + 1); }

// Exactly n bytes or false.
inline bool read_full(const scmn_mfal *t, void *f, void *buf, int32_t n)
{
    return n == 0 || t->read(f, buf, n) == n;
}
inline bool seek_to(const scmn_mfal *t, void *f, int64_t pos)
{
    return pos >= 0 && t->seek(f, &pos) == 0;
}
inline bool tell(const scmn_mfal *t, void *f, int64_t *pos) { return t->tell(f, pos) == 0; }

// double to integer, NaN as 0 and out-of-range values clamped.
inline int32_t d2i32(double v)
{
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return int32_t(v);
}
inline int64_t d2i64(double v)
{
    if (!(v == v)) return 0;
    if (v >= 9.2e18) return INT64_MAX;
    if (v <= -9.2e18) return INT64_MIN;
    return int64_t(v);
}

// Built by sflvds_open from the metadata arrays; 0, -5 or -6.
int32_t build_index(sflvds *s, const sflvd *h);

} // namespace sflv

#endif
