// thumbdec-dec rv: a RealMedia file through libvornff's RealMedia parser;
// the first video track's configuration and its first frame, each as the
// parser gives it, make the option-2 input (media type by FourCC).
#include <string.h>

#include <new>

#include <vornff/srmfd.h>

#include "inputs.h"

namespace {

struct mem_file {
    const std::vector<uint8_t> *data;
    int64_t pos;
};

void *mem_open(const scmn_mfal *t, int32_t)
{
    auto *f = new (std::nothrow) mem_file;
    if (f) *f = {static_cast<const std::vector<uint8_t> *>(t->user), 0};
    return f;
}
int32_t mem_close(void *f)
{
    delete static_cast<mem_file *>(f);
    return 0;
}
int32_t mem_read(void *fp, void *buf, int32_t n)
{
    auto *f = static_cast<mem_file *>(fp);
    const int64_t size = int64_t(f->data->size());
    if (n <= 0 || f->pos >= size) return 0;
    const int64_t k = n < size - f->pos ? n : size - f->pos;
    memcpy(buf, f->data->data() + f->pos, size_t(k));
    f->pos += k;
    return int32_t(k);
}
int32_t mem_write(void *, const void *, int32_t) { return -1; }
int32_t mem_tell(void *fp, int64_t *pos)
{
    *pos = static_cast<mem_file *>(fp)->pos;
    return 0;
}
int32_t mem_seek(void *fp, const int64_t *pos)
{
    if (*pos < 0) return -1;
    static_cast<mem_file *>(fp)->pos = *pos;
    return 0;
}
int32_t mem_skip(void *fp, const int64_t *n)
{
    if (*n <= 0) return -1;
    static_cast<mem_file *>(fp)->pos += *n;
    return 0;
}
int32_t mem_size(void *fp, int64_t *size)
{
    *size = int64_t(static_cast<mem_file *>(fp)->data->size());
    return 0;
}

int32_t media_type(uint32_t fcc_file_order)
{
    char c[4];
    memcpy(c, &fcc_file_order, 4);
    if (!memcmp(c, "RV10", 4)) return 113;
    if (!memcmp(c, "RV20", 4)) return 114;
    if (!memcmp(c, "RV30", 4)) return 115;
    if (!memcmp(c, "RV40", 4)) return 116;
    return 0;
}

} // namespace

bool rv_input(const std::vector<uint8_t> &file, thumbdec_input *in)
{
    scmn_mfal t{};
    t.open = mem_open;
    t.close = mem_close;
    t.read = mem_read;
    t.write = mem_write;
    t.tell = mem_tell;
    t.seek = mem_seek;
    t.skip = mem_skip;
    t.size = mem_size;
    t.user = const_cast<std::vector<uint8_t> *>(&file);
    srmfd_info fi{};
    int32_t err = 0;
    srmfd *h = srmfd_create(&t, 0, &fi, &err);
    if (!h) return false;
    bool ok = false;
    for (int32_t i = 0; i < fi.track_count && i < SRMFD_MAX_TRACKS && !ok; ++i) {
        if (fi.kind[i] != SRMFD_KIND_VIDEO) continue;
        srmfds *s = srmfds_open(h, i, &err);
        if (!s) break;
        int32_t flen = 0, len = 0;
        int64_t start = 0, end = 0;
        if (srmfds_get_format(s, nullptr, &flen) == 0 && flen > 0 &&
            srmfds_get_frm(s, nullptr, 0, &len, &start, &end) >= 0 && len > 0) {
            std::vector<uint8_t> cfg(static_cast<size_t>(flen)), frm(static_cast<size_t>(len));
            int32_t fl = flen, got = 0;
            if (srmfds_get_format(s, cfg.data(), &fl) == 0 &&
                srmfds_get_frm(s, frm.data(), len, &got, &start, &end) == 0) {
                in->mt = media_type(fi.fourcc[i]);
                in->option = 2;
                in->block = cfg;
                in->block.insert(in->block.end(), frm.begin(), frm.begin() + got);
                ok = in->mt != 0;
            }
        }
        srmfds_close(s);
        break;
    }
    srmfd_delete(h);
    return ok;
}
