// RealMedia file -> the RealVideo decoder's option-2 input (the first
// video track's configuration, then its first frame), read through
// libvornff's RealMedia parser from memory.
#ifndef MEDIATHUMB_RV_FILE_H
#define MEDIATHUMB_RV_FILE_H

#include <cstring>
#include <new>
#include <vector>

#include <vornff/srmfd.h>

namespace rvfile {

// Serves a byte vector through a table of file callbacks so that the RealMedia parser can read it
// from memory, then pulls the first video track's format block and leading frames out of it. The
// vector travels in the table's user field; mopen wraps it in a heap-allocated cursor that the
// other callbacks receive and mclose frees. The bytes are borrowed, not copied, so the vector must
// outlive the parser handle.
struct MemFile {
    const std::vector<uint8_t> *data;
    int64_t pos;
};

inline void *mopen(const scmn_mfal *t, int32_t)
{
    auto *f = new (std::nothrow) MemFile;
    if (f) *f = {static_cast<const std::vector<uint8_t> *>(t->user), 0};
    return f;
}
inline int32_t mclose(void *f)
{
    delete static_cast<MemFile *>(f);
    return 0;
}
inline int32_t mread(void *fp, void *buf, int32_t n)
{
    auto *f = static_cast<MemFile *>(fp);
    const int64_t size = int64_t(f->data->size());
    // A read at or past the end gives 0 and one that crosses it is shortened: 10 bytes asked for
    // at position 95 of 100 return 5.
    if (n <= 0 || f->pos >= size) return 0;
    const int64_t k = n < size - f->pos ? n : size - f->pos;
    std::memcpy(buf, f->data->data() + f->pos, size_t(k));
    f->pos += k;
    return int32_t(k);
}
inline int32_t mwrite(void *, const void *, int32_t) { return -1; }
inline int32_t mtell(void *fp, int64_t *pos)
{
    *pos = static_cast<MemFile *>(fp)->pos;
    return 0;
}
inline int32_t mseek(void *fp, const int64_t *pos)
{
    // A position beyond the end is accepted; later reads there return 0.
    if (*pos < 0) return -1;
    static_cast<MemFile *>(fp)->pos = *pos;
    return 0;
}
inline int32_t mskip(void *fp, const int64_t *n)
{
    if (*n <= 0) return -1;
    static_cast<MemFile *>(fp)->pos += *n;
    return 0;
}
inline int32_t msize(void *fp, int64_t *size)
{
    *size = int64_t(static_cast<MemFile *>(fp)->data->size());
    return 0;
}

// Configuration and the first `frames` frames; false when the file has no
// readable video track.
inline bool units(const std::vector<uint8_t> &file, std::vector<uint8_t> *cfg, std::vector<std::vector<uint8_t>> *frm,
                  int frames = 1)
{
    scmn_mfal t{};
    t.open = mopen;
    t.close = mclose;
    t.read = mread;
    t.write = mwrite;
    t.tell = mtell;
    t.seek = mseek;
    t.skip = mskip;
    t.size = msize;
    t.user = const_cast<std::vector<uint8_t> *>(&file);
    srmfd_info fi{};
    int32_t err = 0;
    srmfd *h = srmfd_create(&t, 0, &fi, &err);
    if (!h) return false;
    bool ok = false;
    for (int32_t i = 0; i < fi.track_count && i < SRMFD_MAX_TRACKS; ++i) {
        if (fi.kind[i] != SRMFD_KIND_VIDEO) continue;
        srmfds *s = srmfds_open(h, i, &err);
        if (!s) break;
        int32_t flen = 0;
        // A null buffer asks for the length alone; the second call then fills the storage sized
        // from it.
        if (srmfds_get_format(s, nullptr, &flen) == 0 && flen > 0) {
            cfg->assign(size_t(flen), 0);
            ok = srmfds_get_format(s, cfg->data(), &flen) == 0;
            for (int k = 0; ok && k < frames; ++k) {
                int32_t len = 0;
                int64_t a = 0, b = 0;
                // Running out of frames ends the loop without clearing ok, so fewer than `frames`
                // may come back.
                if (srmfds_get_frm(s, nullptr, 0, &len, &a, &b) < 0 || len <= 0) break;
                std::vector<uint8_t> f(static_cast<size_t>(len));
                int32_t got = 0;
                if (srmfds_get_frm(s, f.data(), len, &got, &a, &b) != 0) break;
                f.resize(size_t(got));
                frm->push_back(f);
            }
            // A configuration without a single frame counts as failure.
            ok = ok && !frm->empty();
        }
        srmfds_close(s);
        break;
    }
    srmfd_delete(h);
    return ok;
}

} // namespace rvfile

#endif
