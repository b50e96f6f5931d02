// RealVideo 3.0 loop filter.
#include "srvxxtd_dbf.h"

#include <cstring>

#include <vornscmn/scmn.h>

#include "srvxxt_dsp.h"

// Filters a picture's 4x4 block edges in place, in two stages. First the coded-block words and
// quantisers become maps with one strength byte per sample along an edge; then a plane has its
// vertical edges filtered, followed by its horizontal ones. The maps share one allocation in
// srvxxtd_db, which grows when needed and is otherwise reused between pictures. Zero flags for
// luma and chroma let srvxxtd_deblock_rv8_planes skip planes with no strength set.
extern "C" const uint8_t srvxxt_tbl_str_rv8[32] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1,
                                                   2, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5};

namespace {

inline int32_t align8(int32_t v) { return (v + 7) & ~7; }

// Strength of the segment between block b (coded bit) and its neighbour nb
// in the left or upper macroblock words: the current block's macroblock
// when it is coded, else the neighbour's when that one is.
inline uint8_t seg(const srvxxtd_db *db, uint32_t cur_cbp, int32_t bit, uint16_t cur_tq, uint32_t nb_cbp,
                   int32_t nb_bit, uint16_t nb_tq)
{
    // A coded current block decides alone, even when its strength is 0. Only the low five bits of
    // tq index the table: quantiser 22 gives 3.
    if (cur_cbp >> bit & 1) return db->str_tbl[cur_tq & 31];
    if (nb_cbp >> nb_bit & 1) return db->str_tbl[nb_tq & 31];
    return 0;
}

// Maps of one plane made of n x n blocks per macroblock (n 4 luma, 2
// chroma) with block bits from `base`. Returns 1 when any strength is set.
int32_t plane_maps(const srvxxtd_db *db, int32_t cols, int32_t rows, int32_t n, int32_t base, const uint16_t *tq,
                   const uint32_t *cbp, uint8_t *vmap, uint8_t *hmap)
{
    const int32_t bw = cols * n, bh = rows * n; // blocks
    const int32_t w = bw * 4;
    int32_t any = 0;
    // Vertical edges: block column bx (1..bw-1), block row by.
    for (int32_t by = 0; by < bh; ++by)
        for (int32_t bx = 1; bx < bw; ++bx) {
            // Luma column bx = 4 in the top row is block 0 of macroblock 1, and its neighbour is
            // block 3 of macroblock 0. Starting at 1 leaves out the picture's border.
            const int32_t mb = (by / n) * cols + bx / n, lmb = (by / n) * cols + (bx - 1) / n;
            const int32_t bit = base + (by % n) * n + bx % n, lbit = base + (by % n) * n + (bx - 1) % n;
            const uint8_t s = seg(db, cbp[mb], bit, tq[mb], cbp[lmb], lbit, tq[lmb]);
            any |= s;
            // A segment is four samples long, so its strength repeats over four lines. The row
            // length bw - 1 must match ne in srvxxt_dbf_4x4_rv8.
            for (int32_t l = 0; l < 4; ++l) vmap[(by * 4 + l) * (bw - 1) + bx - 1] = s;
        }
    for (int32_t by = 1; by < bh; ++by)
        for (int32_t bx = 0; bx < bw; ++bx) {
            const int32_t mb = (by / n) * cols + bx / n, umb = ((by - 1) / n) * cols + bx / n;
            const int32_t bit = base + (by % n) * n + bx % n, ubit = base + ((by - 1) % n) * n + bx % n;
            const uint8_t s = seg(db, cbp[mb], bit, tq[mb], cbp[umb], ubit, tq[umb]);
            any |= s;
            std::memset(hmap + (by - 1) * w + bx * 4, s, 4);
        }
    return any ? 1 : 0;
}

} // namespace

extern "C" {

// Use it on a db that holds no map: clearing drops the pointer without freeing it.
void srvxxtd_db_init(srvxxtd_db *db)
{
    std::memset(db, 0, sizeof(*db));
    db->str_tbl = srvxxt_tbl_str_rv8;
}

void srvxxtd_db_free(srvxxtd_db *db)
{
    if (db->map) scmn_mfree_align32(db->map);
    db->map = nullptr;
    db->cap = 0;
}

int32_t dbf_setup_strmap_rv8(srvxxtd_db *db, int32_t cols, int32_t rows, const uint16_t *tq, const uint32_t *cbp,
                             int32_t intra)
{
    if (cols < 1 || rows < 1 || cols > 256 || rows > 256) return -1;
    const int32_t W = cols * 16, H = rows * 16;
    // One byte per sample along each inner edge: a single macroblock needs 16 x 3 = 48 bytes for
    // each luma map and 8 for each chroma map, 176 in all with the 48 added at the end.
    const int32_t lv = H * (W / 4 - 1), lh = W * (H / 4 - 1);
    const int32_t cv = (H / 2) * (W / 8 - 1), ch = (W / 2) * (H / 8 - 1);
    const int32_t need = align8(lv) + align8(lh) + 2 * align8(cv) + 2 * align8(ch) + 48;
    // The old block is released before the new one is allocated; on failure cap is 0, so the next
    // call tries again.
    if (need > db->cap) {
        srvxxtd_db_free(db);
        db->map = static_cast<uint8_t *>(scmn_malloc_align32(need));
        if (!db->map) return -1;
        db->cap = need;
    }
    uint8_t *p = db->map;
    db->lv = p, p += align8(lv);
    db->lh = p, p += align8(lh);
    db->cv[0] = p, p += align8(cv);
    db->cv[1] = p, p += align8(cv);
    db->ch[0] = p, p += align8(ch);
    db->ch[1] = p;
    if (!db->str_tbl) db->str_tbl = srvxxt_tbl_str_rv8;
    db->luma_zero = !plane_maps(db, cols, rows, 4, 0, tq, cbp, db->lv, db->lh);
    // Without intra the chroma maps are laid out but not filled, and this flag marks them as
    // having nothing to apply.
    db->chroma_zero = 1;
    if (intra) {
        const int32_t a = plane_maps(db, cols, rows, 2, 16, tq, cbp, db->cv[0], db->ch[0]);
        const int32_t b = plane_maps(db, cols, rows, 2, 20, tq, cbp, db->cv[1], db->ch[1]);
        db->chroma_zero = !(a | b);
    }
    return 0;
}

// Horizontal edges run after all the plane's vertical ones and so read samples already filtered;
// swapping the passes would change the output.
void srvxxt_dbf_4x4_rv8(uint8_t *plane, int32_t stride, int32_t width, int32_t height, const uint8_t *vmap,
                        const uint8_t *hmap)
{
    const int32_t ne = width / 4 - 1;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t *row = plane + y * stride;
        for (int32_t e = 0; e < ne; ++e) {
            const int32_t s = vmap[y * ne + e];
            if (!s) continue;
            uint8_t *q = row + 4 * (e + 1);
            srvxxt_rv8_line(q - 1, q, q[-2], q[1], s);
        }
    }
    const srvxxt_dsp *dsp = srvxxt_dsp_best();
    for (int32_t e = 1; e < height / 4; ++e) dsp->dbf_h_rv8(plane + 4 * e * stride, stride, width, hmap + (e - 1) * width);
}

int32_t srvxxtd_deblock_rv8_planes(srvxxtd_db *db, uint8_t *y, uint8_t *u, uint8_t *v, int32_t ystride,
                                   int32_t cstride, int32_t cols, int32_t rows, const uint16_t *tq,
                                   const uint32_t *cbp, int32_t intra)
{
    if (dbf_setup_strmap_rv8(db, cols, rows, tq, cbp, intra) < 0) return -1;
    if (!db->luma_zero) srvxxt_dbf_4x4_rv8(y, ystride, cols * 16, rows * 16, db->lv, db->lh);
    if (intra && !db->chroma_zero) {
        srvxxt_dbf_4x4_rv8(u, cstride, cols * 8, rows * 8, db->cv[0], db->ch[0]);
        srvxxt_dbf_4x4_rv8(v, cstride, cols * 8, rows * 8, db->cv[1], db->ch[1]);
    }
    return 0;
}

} // extern "C"
