// Memory-backed scmn_mfal and frame reading for the FLV parser tests.
#ifndef MEDIATHUMB_FLV_TEST_UTIL_H
#define MEDIATHUMB_FLV_TEST_UTIL_H

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <mediathumb/sflvd.h>
#include <vornscmn/scmn_mfal.h>

struct MemFile {
    const std::vector<uint8_t> *data;
    int64_t pos = 0;
};

// A table over one byte vector; every open gives an independent cursor.
struct MemTable {
    std::vector<uint8_t> bytes;
    scmn_mfal table{};
    int open_handles = 0;

    explicit MemTable(std::vector<uint8_t> b) : bytes(std::move(b))
    {
        table.user = this;
        table.open = [](const scmn_mfal *t, int32_t) -> void * {
            auto *self = static_cast<MemTable *>(t->user);
            ++self->open_handles;
            return new MemFile{&self->bytes};
        };
        table.close = [](void *f) -> int32_t {
            delete static_cast<MemFile *>(f);
            return 0;
        };
        table.read = [](void *f, void *buf, int32_t n) -> int32_t {
            auto *m = static_cast<MemFile *>(f);
            const int64_t size = int64_t(m->data->size());
            if (n <= 0 || m->pos >= size) return 0;
            const int64_t k = std::min<int64_t>(n, size - m->pos);
            std::memcpy(buf, m->data->data() + m->pos, size_t(k));
            m->pos += k;
            return int32_t(k);
        };
        table.tell = [](void *f, int64_t *p) -> int32_t {
            *p = static_cast<MemFile *>(f)->pos;
            return 0;
        };
        table.seek = [](void *f, const int64_t *p) -> int32_t {
            if (*p < 0) return -1;
            static_cast<MemFile *>(f)->pos = *p;
            return 0;
        };
        table.skip = [](void *f, const int64_t *d) -> int32_t {
            if (*d <= 0) return -1;
            static_cast<MemFile *>(f)->pos += *d;
            return 0;
        };
        table.size = [](void *f, int64_t *s) -> int32_t {
            *s = int64_t(static_cast<MemFile *>(f)->data->size());
            return 0;
        };
    }
    MemTable(const MemTable &) = delete;
};

inline std::vector<uint8_t> read_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Frame {
    int64_t time = 0, end = 0;
    std::vector<uint8_t> data;
};

// Size query, then the read; 0, 1 at the end, or the parser's code.
inline int read_frame(sflvds *s, Frame *f)
{
    int32_t len = 0;
    int r = sflvds_get_frm(s, nullptr, 0, &len, &f->time, &f->end);
    if (r != 0) return r;
    f->data.assign(size_t(len), 0);
    r = sflvds_get_frm(s, f->data.data(), len, &len, &f->time, &f->end);
    if (r == 0) f->data.resize(size_t(len));
    return r;
}

#endif
