// AAC-LC encoder internals, shared by its sources and its unit tests.
#pragma once

#include <stdint.h>

#include "audcodec/saace.h"
#include "vornscmn/scmn.h"

namespace saace {

struct ics {
    uint16_t global_gain;
    uint8_t num_groups;
    uint8_t group_len[8];
    uint8_t coded_bands;
    int32_t window_sequence;  // 0 only-long, 1 long-start, 2 eight-short, 3 long-stop
    int32_t window_shape;     // always 0 (sine)
    int32_t max_sfb;
    int32_t grouping;
};

// Encoding tables of spectral codebooks 1-11 and of the scalefactor codebook,
// derived from the decoder's trees: length and codeword per index.
struct vlc {
    uint8_t len;
    uint32_t code;
};
struct codebooks {
    vlc spec[12][289];
    vlc sf[121];
};
const codebooks &books();

struct state {
    ics ch_ics[2];
    int32_t prev[2], next[2];
    int32_t hpf[2][2];
    int16_t peaks[2][4][17];
    uint32_t sign_mask[64];
    int32_t book[2][128];
    int32_t sf[2][128];
    int32_t mean_bits, frame_bits, share, target[2], level, level_lo, level_hi, loan_left, demand;
    const uint16_t *swb_l, *swb_s;  // band offsets of the rate (shared with the decoder)
    int32_t nb_long, nb_short;
    int32_t offset[129];
    int32_t sfi, bandwidth_q8, kbps, channels, prev_gain;
    saace_ctx *h;
    int32_t pcm_p[1024];  // quantiser input |X|^(3/4), of the channel being coded
};

}  // namespace saace

struct saace_ctx {
    scmn_bsw bsw;
    saace::state *s;
    saace_ctx *self;
    int32_t bitrate, rate, channels;
    int16_t *hist;   // 2 x 3072
    int32_t *spec;   // 2 x 1024
    int32_t *quant;  // 2 x 1024
};

namespace saace {

int sfi_of_rate(int rate);
void blksw(saace_ctx *h, state *s);
int transient_detect(state *s, const int16_t *x, int ch);
void hpf(int32_t st[2], const int16_t *x, int16_t *y, int ch);
void tf(state *s, int ch, const int16_t *area, int32_t *work, int32_t *spec);
void tf_lpf(int32_t *spec, int window_sequence, int32_t bandwidth_q8, int sfi);
int fq(state *s, int ch, int32_t *spec, int32_t *q);
int gain_search(state *s, int ch, const int32_t *spec, int32_t *q, int target);
int32_t qpow34(int32_t x);
void qxr_pow(int g, const int32_t *p, int32_t *q);
int min_gain(int32_t pmax);  // the lowest gain that keeps pmax within 8191
int32_t ix_max(const int32_t *first, const int32_t *end);

// Bit writing (mode 1) or counting (mode 0).
void vlc_frame(state *s, const int32_t *q, int channels);
int section_data(state *s, int ch, int mode);
int scf_data(state *s, int ch, int mode);
int spec_data(state *s, int book, const int32_t *v, int count, int mode);
uint32_t calc_bit_esc(int32_t value, int *length);

}  // namespace saace
