// CAVLC residual block decoding.
#ifndef MEDIATHUMB_S264TD_CAVLC_H
#define MEDIATHUMB_S264TD_CAVLC_H

#include "s264td_int.h"

// Decodes one residual block with context nC (-1: chroma DC) and
// maxNumCoeff max_coeff. Writes the levels at their scan positions
// 0..max_coeff-1 of coef (others untouched; callers clear it) and returns
// TotalCoeff, or -1 for a block that does not fit or a bad code.
int s264td_vld_cavlc(s264td_bs *b, int nc, int max_coeff, int32_t *coef);
void s264td_cavlc_init();

#endif
