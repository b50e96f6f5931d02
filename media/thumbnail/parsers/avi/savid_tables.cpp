// Key-frame tables and average key-frame intervals of AVI video streams,
// read through the full readers' index handle.
#include "savid_internal.h"

namespace {

// Builds key-frame tables and average key-frame intervals for video streams, from either the
// OpenDML or the idx1 index. The stream calls check state and choose the index type; the file
// calls open a stream, use the stream call and close it again. The index is read through the
// handle the full reader streams from, so its position is saved first and put back afterwards. A
// finished table is kept on the stream and later requests copy from it.
const scmn_mfal *M(savids *s) { return &s->file->mfal; }

bool valid(const savids *s) { return s && s->tag == SAVIDS_TAG && s->self == s; }
bool valid_file(const savid *h) { return h && h->tag == SAVID_TAG && h->self == h; }

// One table record, 16 bytes long. hand_out copies these to the caller as raw bytes, so the field
// order and size are part of the public result.
struct table_el {
    int32_t n;
    int32_t zero;
    int64_t t;
};

struct growing {
    table_el *p = nullptr;
    int32_t n = 0, cap = 0;
    bool add(const table_el &e)
    {
        if (n == cap) {
            // Capacity starts at 256 and doubles up to 2^24 records. When add fails, the old array
            // is intact and still has to be freed by the user of the struct.
            int32_t nc = cap ? cap * 2 : 256;
            if (nc > (1 << 24)) return false;
            auto *q = static_cast<table_el *>(std::realloc(p, size_t(nc) * sizeof(table_el)));
            if (!q) return false;
            p = q;
            cap = nc;
        }
        p[n++] = e;
        return true;
    }
};

// Count and length are set before the buffer is looked at, so a null buffer asks for the size and
// a short one returns -8 with the needed length. Three key frames need 48 bytes.
int32_t hand_out(savids *s, uint8_t *buf, int32_t bufsize, int32_t *len, int32_t *count)
{
    *count = s->idx_count;
    *len = 16 * s->idx_count;
    if (buf) {
        if (bufsize < *len) return -8;
        std::memcpy(buf, s->idx_table, size_t(*len));
    }
    return 0;
}

int32_t idx1_table(savids *s, uint8_t *buf, int32_t bufsize, int32_t *len, int32_t *count)
{
    savid_indx *r = &s->indx;
    if (r->kind != 0 || !r->ixfile) return -3;
    if (!s->idx_table) {
        savid *h = s->file;
        int64_t back = 0;
        // The reader will go on from its old position in the index, so that is recorded before
        // moving to the start of idx1.
        if (!io_tell(M(s), r->ixfile, &back) || !io_seek(M(s), r->ixfile, h->idx1_pos)) return -4;
        savid_frmtime W = s->ft;
        W.start = W.end = 0;
        growing g;
        uint8_t e[16];
        for (int32_t n = 0; n < h->idx1_count; n++) {
            // A short read ends the table but is not an error; the records gathered so far are
            // kept.
            if (!io_readx(M(s), r->ixfile, e, 16)) break;
            if (!savid_fcc_belongs_to_strm(le32(e), &s->set)) continue;
            // The clock advances for each chunk of this stream, key or not, as the times of later
            // key frames depend on it.
            savid_frmtime_upd(&W, 1, int32_t(le32(e + 12) & 0x7FFFFFFF), nullptr, nullptr);
            // 0x10 is the key-frame flag of an idx1 entry. A chunk starting at time 0 is listed
            // even without it, so the start of the stream is a seek point.
            if (((le32(e + 4) & 0x10) || W.start == 0) && !g.add({n, 0, W.start})) {
                std::free(g.p);
                io_seek(M(s), r->ixfile, back);
                return -10;
            }
        }
        io_seek(M(s), r->ixfile, back);
        // The array now belongs to the stream, and savids_open frees it when the stream is next
        // opened.
        s->idx_table = reinterpret_cast<uint8_t *>(g.p);
        s->idx_count = g.n;
    }
    return hand_out(s, buf, bufsize, len, count);
}

int32_t odml_table(savids *s, uint8_t *buf, int32_t bufsize, int32_t *len, int32_t *count)
{
    savid_indx *r = &s->indx;
    if (r->kind != 1 || !r->ixfile) return -3;
    if (!s->idx_table) {
        int64_t back = 0;
        if (!io_tell(M(s), r->ixfile, &back)) return -4;
        odml_entry *sup = nullptr;
        int32_t nsup = 0;
        // Takes its own copy of the super index, which is freed below, so the reader's copy is not
        // touched.
        if (odml_read_supidx_head(M(s), r->ixfile, s->indx_pos, s->file->file_size, &sup, &nsup, s) != 0) {
            io_seek(M(s), r->ixfile, back);
            return -4;
        }
        growing g;
        int32_t rc = 0;
        uint32_t frame = 0;
        for (int32_t j = 0; j < nsup && rc == 0; j++) {
            odml_head hd;
            if (!io_seek(M(s), r->ixfile, sup[j].offset)) rc = -4;
            else if (odml_read_indx_head(M(s), r->ixfile, &hd) != 0 || hd.longs != 2 || hd.type != 1) rc = -9;
            uint32_t n = rc ? 0 : hd.in_use;
            uint32_t room = hd.size > 24 ? (hd.size - 24) / 8 : 0;
            if (n > room) n = room;
            for (uint32_t k = 0; k < n && rc == 0; k++) {
                uint8_t e[8];
                if (!io_readx(M(s), r->ixfile, e, 8)) rc = -4;
                else if (!(le32(e + 4) & 0x80000000u) &&
                         !g.add({int32_t(frame + k), 0, savid_frmtime_to_time(&s->ft, int32_t(frame + k))}))
                    rc = -10;
            }
            // Advances by the duration in the super index, not by the number of entries read.
            // Frame numbers thus match those used for seeking: if index 0 lasts 100 frames, entry
            // 5 of index 1 is frame 105.
            frame += sup[j].duration;
        }
        // Both outcomes pass through here, so the copy is freed and the handle put back before the
        // result is looked at.
        std::free(sup);
        io_seek(M(s), r->ixfile, back);
        if (rc) {
            std::free(g.p);
            return rc;
        }
        s->idx_table = reinterpret_cast<uint8_t *>(g.p);
        s->idx_count = g.n;
    }
    return hand_out(s, buf, bufsize, len, count);
}

int32_t idx1_interval(savids *s, int64_t *out)
{
    savid_indx *r = &s->indx;
    if (r->kind != 0 || !r->ixfile) return -3;
    if (s->idx_table) return 0;
    savid *h = s->file;
    // The index size must be exactly 16 bytes per entry, otherwise no estimate is made.
    if (int64_t(h->idx1_count) * 16 != h->idx1_size) return -2;
    // The average comes from a sample. At most 50000 entries, or 800000 bytes, are loaded, and
    // counting stops soon after 15000 frames of this stream.
    int32_t n = h->idx1_count < 50000 ? h->idx1_count : 50000;
    int64_t back = 0;
    if (!io_tell(M(s), r->ixfile, &back)) return -4;
    auto *e = static_cast<uint8_t *>(std::malloc(size_t(n) * 16 + 16));
    if (!e) return -10;
    int32_t rc = -2;
    if (io_seek(M(s), r->ixfile, h->idx1_pos) && io_readx(M(s), r->ixfile, e, int64_t(n) * 16)) {
        int64_t frames = 0, keys = 0;
        for (int32_t i = 0; i < n && frames <= 15000; i++) {
            if (!savid_fcc_belongs_to_strm(le32(e + 16 * i), &s->set)) continue;
            frames++;
            keys += (le32(e + 16 * i + 4) & 0x10) != 0;
        }
        // Without a key frame there is nothing to divide by, and -2 is returned. Otherwise 300
        // frames of duration 400000 with 10 keys give 12000000.
        if (keys > 0) {
            *out = int64_t(uint64_t(float(frames) * s->ft.frame_dur) / uint64_t(keys));
            rc = 0;
        }
    }
    std::free(e);
    if (!io_seek(M(s), r->ixfile, back)) return -4;
    return rc;
}

// Same estimate from the standard indexes, sampled up to about 15000 entries. No stream test is
// made per entry, because the indexes are reached through this stream's own super index.
int32_t odml_interval(savids *s, int64_t *out)
{
    savid_indx *r = &s->indx;
    if (r->kind != 1 || !r->ixfile) return -3;
    int64_t back = 0;
    if (!io_tell(M(s), r->ixfile, &back)) return -4;
    odml_entry *sup = nullptr;
    int32_t nsup = 0;
    if (odml_read_supidx_head(M(s), r->ixfile, s->indx_pos, s->file->file_size, &sup, &nsup, s) != 0) return -2;
    int64_t j = 0, k = 0;
    int32_t rc = 0;
    for (int32_t i = 0; i < nsup && rc == 0 && j <= 15000; i++) {
        odml_head hd;
        if (!io_seek(M(s), r->ixfile, sup[i].offset)) rc = -4;
        else if (odml_read_indx_head(M(s), r->ixfile, &hd) != 0 || hd.longs != 2 || hd.type != 1) rc = -9;
        uint32_t n = rc ? 0 : hd.in_use, room = hd.size > 24 ? (hd.size - 24) / 8 : 0;
        if (n > room) n = room;
        for (uint32_t q = 0; q < n && rc == 0 && j <= 15000; q++) {
            uint8_t e[8];
            if (!io_readx(M(s), r->ixfile, e, 8)) rc = -4;
            j++;
            k += !(le32(e + 4) & 0x80000000u);
        }
    }
    std::free(sup);
    io_seek(M(s), r->ixfile, back);
    if (rc) return rc;
    if (k == 0) return -2;
    savid_frmtime W = s->ft;
    *out = savid_frmtime_to_time(&W, int32_t(j)) / k;
    return 0;
}

} // namespace

// Results are -7 for bad arguments, -2 for a stream that is not open and -3 where no table can be
// had. The helpers also need the matching full reader, so a seek-only stream gets -3 as well.
SAVID_API int32_t savids_get_idx_table(savids *s, uint8_t *buf, int32_t bufsize, int32_t *len, int32_t *count)
{
    if (!valid(s) || !len || !count) return -7;
    if (!s->opened) return -2;
    if (s->kind != SAVID_KIND_VIDEO) return -3;
    if (s->file->odml) return odml_table(s, buf, bufsize, len, count);
    if (s->file->idx1_pos > 0) return idx1_table(s, buf, bufsize, len, count);
    return -3;
}

SAVID_API int32_t savids_get_keyfrm_avg_interval(savids *s, int64_t *out)
{
    if (!valid(s) || !out) return -7;
    if (!s->opened) return -2;
    if (s->kind != SAVID_KIND_VIDEO) return -3;
    if (s->file->odml) return odml_interval(s, out);
    if (s->file->idx1_pos > 0) return idx1_interval(s, out);
    return -3;
}

// Works on a stream that is not open; savids_open refuses one that is, and this returns -2.
// Opening drops any stored table, so a size query followed by a copy builds the table twice.
SAVID_API int32_t savid_get_idx_table(savid *h, int32_t i, uint8_t *buf, int32_t bufsize, int32_t *len,
                                      int32_t *count)
{
    if (!valid_file(h) || i < 0 || i >= h->nstrm) return -7;
    if (h->strm[i]->kind != SAVID_KIND_VIDEO) return -3;
    int32_t err = 0;
    savids *s = savids_open(h, i, &err);
    if (!s) return -2;
    int32_t rc = savids_get_idx_table(s, buf, bufsize, len, count);
    savids_close(s);
    return rc;
}

// Opens the stream just for this question, so an already open one gives -2 here too. Opening can
// also change the file's mode and raise its recorded duration.
SAVID_API int32_t savid_get_keyfrm_avg_interval(savid *h, int32_t i, int64_t *out)
{
    if (!valid_file(h) || i < 0 || i >= h->nstrm) return -7;
    if (h->strm[i]->kind != SAVID_KIND_VIDEO) return -3;
    int32_t err = 0;
    savids *s = savids_open(h, i, &err);
    if (!s) return -2;
    int32_t rc = savids_get_keyfrm_avg_interval(s, out);
    savids_close(s);
    return rc;
}
