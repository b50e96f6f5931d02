// ER BSAC: bit-sliced arithmetic decoding of one access unit.
#pragma once

#include <stdint.h>

struct saacd_ctx;
struct scmn_bsr;

namespace saacd {

constexpr int kBsacMaxUnit = 4611;     // bytes of the input area, four zero bytes follow
constexpr int kBsacStateBytes = 768;   // per channel, carried from unit to unit
constexpr int kBsacMaxLayer = 63;

// Arithmetic decoder registers: 30-bit value and range; shift is the
// number of bits the next decision brings in.
struct bsac_ac {
    uint32_t value, range;
    int shift;
    int err;
    scmn_bsr *b;
};

// Per-unit scratch of the frame decoder (in the work memory).
struct bsac_scratch {
    uint16_t pos[1024];        // coded line -> window-order line
    // per channel of the pass (one or two)
    uint16_t mag[2][1024];     // magnitude bits decoded so far
    uint8_t neg[2][1024];
    uint8_t plane[2][1024];    // next bit plane to decode (0: done)
    uint8_t stop[2][1024];     // lowest plane of the line's layer
    uint8_t cband_si[2][32];
};

}  // namespace saacd

extern "C" {

// One binary decision with probability p (of 0, 14 bits). Updates value
// and range and returns the decision; shift receives the bit count of
// the next renormalisation.
int saacd_decode_symbol2(int p, uint32_t *value, uint32_t *range, int *shift);

// The BSAC syntax stage over the reader h->bsr: fills the records and the
// quantised spectra of create word 6 channels. 0 or a negative code.
int saacd_bsac(saacd_ctx *h);

}

namespace saacd {

void bsac_ac_init(bsac_ac *ac, scmn_bsr *b);
int bsac_ac_bin(bsac_ac *ac, int p);                        // a decision, pending bits read first
int bsac_ac_multi(bsac_ac *ac, const uint16_t *cum, int n);  // a symbol, or -1 on a broken range
// Inverse quantisation with the BSAC scalefactor rule, window order.
void bsac_iq(int nch, saacd_ctx *h);
// Probability of 0 for a sliced bit: cband_si z (1..22), plane w (1-based),
// higher bits v, context position pos (Table 4.A.34, used when v is 0).
int bsac_bit_p0(int z, int w, int v, int pos);
int bsac_context(int a, int b, int c, int d, int e, int f, int g, int h);

}  // namespace saacd
