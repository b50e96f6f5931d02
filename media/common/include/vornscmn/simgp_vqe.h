/* Video-quality steps: chroma saturation through a lookup table and
 * luma detail enhancement. */
#ifndef VORNSCMN_SIMGP_VQE_H
#define VORNSCMN_SIMGP_VQE_H

#include <stdint.h>

#include "scmn_export.h"
#include "simgp_img.h"

SCMN_BEGIN_DECLS

/* Process-wide saturation table, rebuilt by simgp_vqe_cs_init; it must
 * not be rebuilt while another thread applies it. */
SCMN_API extern uint8_t lut[256];
/* The identity ramp 0..255. */
SCMN_API extern const int16_t table[256];

/* Gain: low 16 bits of strength (signed, 1/1024 units) when strength is
 * above 0, else 1180. Fills lut; 0. */
SCMN_API int simgp_vqe_cs_init(int strength);
/* tbl[i] = clamp(128 + (((i - 128) * gain) >> 10)). */
SCMN_API void color_sat_lut(uint8_t *tbl, int16_t gain);
/* ud[i] = tbl[us[i]], vd[i] = tbl[vs[i]] for count samples. */
SCMN_API void color_sat(const uint8_t *tbl, int count, const uint8_t *us, const uint8_t *vs,
                        uint8_t *ud, uint8_t *vd);
/* Not implemented: -1. */
SCMN_API int simgp_vqe_cs(void);
/* Detail enhancement of the luma plane of a YUV420 picture (planes taken
 * as packed rows); chroma is not written. -1 unless both codes are 1. */
SCMN_API int simgp_vqe_de(const simgp_img *src, simgp_img *dst, int strength);
/* Sharpening of one packed w x h plane; strength does not change the
 * result. The two outermost rows and columns are copied. */
SCMN_API void detail_enh(const uint8_t *src, int w, int h, uint8_t *dst, int strength);
/* Not implemented: -1. */
SCMN_API int simgp_vqe_dejagging(void);

SCMN_END_DECLS

#endif
