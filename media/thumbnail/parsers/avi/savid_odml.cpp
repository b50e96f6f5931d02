// OpenDML index readers: super index and standard indexes.
#include "savid_internal.h"

int32_t odml_read_indx_head(const scmn_mfal *m, void *f, odml_head *h)
{
    uint8_t b[32];
    if (!io_readx(m, f, b, 32)) return -1;
    h->id = le32(b);
    h->size = le32(b + 4);
    h->size += h->size & 1;
    h->longs = le16(b + 8);
    h->subtype = b[10];
    h->type = b[11];
    h->in_use = le32(b + 12);
    h->chunk_id = le32(b + 16);
    h->base = int64_t(le64(b + 20));
    return 0;
}

int32_t odml_read_supidx_head(const scmn_mfal *m, void *f, int64_t pos, int64_t file_size, odml_entry **out,
                              int32_t *count, const savids *s)
{
    *out = nullptr;
    *count = 0;
    odml_head h;
    if (!io_seek(m, f, pos) || odml_read_indx_head(m, f, &h) != 0) return -1;
    if (h.in_use == 0 || h.type != 0 || h.subtype != 0 || h.longs != 4) return -1;
    // entries must fit in the chunk and in the file
    uint64_t room = h.size > 24 ? (h.size - 24) / 16 : 0;
    uint64_t left = file_size > pos + 32 ? uint64_t(file_size - pos - 32) / 16 : 0;
    if (h.in_use > room || h.in_use > left || h.in_use > (1u << 20)) return -1;
    auto *raw = static_cast<uint8_t *>(std::malloc(size_t(h.in_use) * 16));
    auto *e = static_cast<odml_entry *>(std::malloc(size_t(h.in_use) * sizeof(odml_entry)));
    if (!raw || !e || !io_readx(m, f, raw, int64_t(h.in_use) * 16)) {
        std::free(raw);
        std::free(e);
        return -1;
    }
    for (uint32_t i = 0; i < h.in_use; i++) {
        e[i].offset = int64_t(le64(raw + 16 * i));
        e[i].size = le32(raw + 16 * i + 8);
        e[i].duration = le32(raw + 16 * i + 12);
    }
    std::free(raw);
    if (s && s->kind == SAVID_KIND_AUDIO && !s->ft.frame_based) {
        uint64_t d = 0, cap = 0;
        for (uint32_t i = 0; i < h.in_use; i++) {
            d += e[i].duration;
            cap += e[i].size > 32 ? (e[i].size - 32) / 8 : 0;
        }
        if (d != s->strh.length && cap)
            for (uint32_t i = 0; i < h.in_use; i++)
                e[i].duration = uint32_t(float(s->strh.length) *
                                         (float(e[i].size > 32 ? (e[i].size - 32) / 8 : 0) / float(cap)));
    }
    *out = e;
    *count = int32_t(h.in_use);
    return 0;
}

int32_t savid_odml_ctor(savid_indx *, savids *) { return -1; }
int32_t savid_odmlseekonly_ctor(savid_indx *, savids *) { return -1; }
