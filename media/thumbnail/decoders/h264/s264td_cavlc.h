// CAVLC residual block decoding.
#ifndef MEDIATHUMB_S264TD_CAVLC_H
#define MEDIATHUMB_S264TD_CAVLC_H

#include "s264td_int.h"

// Decodes one residual block with context nC (-1: chroma DC) and
// maxNumCoeff max_coeff. Returns TotalCoeff n, with the non-zero levels
// in level[0..n-1] and their scan positions (0..max_coeff-1) in pos, or -1
// for a block that does not fit or a bad code.
int s264td_vld_cavlc(s264td_bs *b, int nc, int max_coeff, int32_t *level, uint8_t *pos);
void s264td_cavlc_init();

#endif
