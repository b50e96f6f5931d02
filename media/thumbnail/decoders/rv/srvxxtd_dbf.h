// RealVideo 3.0 loop filter: per-line strength maps built from the
// macroblock words, then one simple filter over every 4x4 block edge.
#ifndef MEDIATHUMB_SRVXXTD_DBF_H
#define MEDIATHUMB_SRVXXTD_DBF_H

#include <cstdint>

struct srvxxtd_db {
    uint8_t *map;    // one block for all six maps
    int32_t cap;
    const uint8_t *str_tbl;
    uint8_t *lv, *lh;           // luma vertical / horizontal-edge maps
    uint8_t *cv[2], *ch[2];     // Cb, Cr
    int32_t luma_zero, chroma_zero;
};

extern "C" {

// Strength by quantiser.
extern const uint8_t srvxxt_tbl_str_rv8[32];

void srvxxtd_db_init(srvxxtd_db *db);
void srvxxtd_db_free(srvxxtd_db *db);
// Maps for a picture of cols x rows macroblocks: tq[i] = quantiser | type
// << 8, cbp[i] the coded-block word (bits 0-15 luma raster, 16-19 Cb,
// 20-23 Cr); chroma maps only when intra. 0, or -1 when the maps cannot be
// allocated.
int32_t dbf_setup_strmap_rv8(srvxxtd_db *db, int32_t cols, int32_t rows, const uint16_t *tq, const uint32_t *cbp,
                             int32_t intra);
// Every vertical edge (x = 4, 8, ...) then every horizontal edge of a
// plane of width x height (multiples of 8); vmap one byte per line per
// vertical edge, hmap one per column per horizontal edge.
void srvxxt_dbf_4x4_rv8(uint8_t *plane, int32_t stride, int32_t width, int32_t height, const uint8_t *vmap,
                        const uint8_t *hmap);
// The whole filter over a picture's planes (luma 16 x cols wide). 0 or -1
// (then unfiltered).
int32_t srvxxtd_deblock_rv8_planes(srvxxtd_db *db, uint8_t *y, uint8_t *u, uint8_t *v, int32_t ystride,
                                   int32_t cstride, int32_t cols, int32_t rows, const uint16_t *tq,
                                   const uint32_t *cbp, int32_t intra);

} // extern "C"

#endif
