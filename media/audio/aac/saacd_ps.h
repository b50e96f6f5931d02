// Parametric stereo: ps_data() parsing, parameter decoding and the stereo
// synthesis in the QMF domain of a mono SBR channel.
#pragma once

#include <stdint.h>

namespace saacd {

struct sbr_slot;
struct sbr_bits;

constexpr int kPsMaxEnv = 5;      // four coded plus one appended
constexpr int kPsBands = 34;      // parameter bands at 34-band resolution
constexpr int kPsIpdBands = 17;
constexpr int kPsHybrid = 32;     // hybrid sub-bands at most
constexpr int kPsAllKs = 91;      // hybrid sub-bands and QMF bands, 34-band mode

// Header fields and everything carried from frame to frame.
struct saacd_ps_state {
    uint8_t header_seen;
    uint8_t enable_iid, enable_icc, enable_ext, enable_ipdopd;
    uint8_t iid_mode, icc_mode;
    uint8_t nr_iid_par, nr_icc_par, nr_ipdopd_par;
    int32_t band34, band34_prev;
    int8_t last_iid[kPsBands], last_icc[kPsBands], last_ipd[kPsIpdBands], last_opd[kPsIpdBands];
    // hybrid analysis history: 12 samples of each of the five lowest QMF bands
    int32_t hyb_hist[5][12][2];
    // transient detector per parameter band
    int64_t peak[kPsBands], pdiff[kPsBands], psm[kPsBands];
    // per band (hybrid then QMF): the last 14 input samples and the all-pass
    // link lines (last 5 values of each of the three links)
    int32_t delay[kPsAllKs][14][2];
    int32_t ap[50][3][5][2];
    // mixing coefficients of the last envelope: [re/im][band][h11 h12 h21 h22], Q28
    int32_t H[2][kPsBands][4];
    uint8_t ipd_hist[kPsIpdBands], opd_hist[kPsIpdBands];  // last two indices, 3 bits each
};

// One frame's data as read, then as decoded.
struct saacd_ps_frame {
    int8_t iid[kPsMaxEnv][kPsBands], icc[kPsMaxEnv][kPsBands];
    int8_t ipd[kPsMaxEnv][kPsIpdBands], opd[kPsMaxEnv][kPsIpdBands];
    uint8_t iid_dt[kPsMaxEnv], icc_dt[kPsMaxEnv], ipd_dt[kPsMaxEnv], opd_dt[kPsMaxEnv];
    uint8_t mixing_b, frame_class;
    int8_t num_env;
    int8_t border[kPsMaxEnv + 1];
    uint8_t valid;
    int32_t hyb_l[32][kPsHybrid][2], hyb_r[32][kPsHybrid][2];
};

void saacd_ps_reset(saacd_ps_state *st);
// n values of PS codebook `book` (the order of ps_books), each value the
// code's index less the book's offset; 0 for a code cut off by the end of
// the data.
void saacd_ps_huff_read(int n, int book, sbr_bits *bs, int8_t *out);
// Reads one ps_data() of at most bits_left bits; returns the bits read.
int saacd_ps_data(int bits_left, sbr_bits *bs, saacd_ps_state *st, saacd_ps_frame *f);
// Decodes the frame's parameters (held ones when f->valid is 0) into
// absolute indices at 20- or 34-band resolution with fixed borders.
void saacd_ps_decode(saacd_ps_state *st, saacd_ps_frame *f);
// X: the mono matrix (40 slots; slots 2 to 33 hold the left channel on
// return), Y: the right matrix (slots 2 to 33 written). top: the end of
// the frame's SBR range (kx + M); the delay lines above it are cleared.
// quiet (at least top): X is zero from that QMF band on in slots 2 to 33,
// so those bands stay zero in both channels.
void saacd_ps(saacd_ps_state *st, saacd_ps_frame *f, sbr_slot *X, sbr_slot *Y, int top, int quiet);

}  // namespace saacd
