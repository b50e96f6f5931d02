// AAC decoder internals shared by its stages.
#pragma once

#include <stdint.h>

#include <audcodec/saacd.h>
#include <vornscmn/scmn.h>

#include "saacd_bsac.h"
#include "saacd_eld.h"
#include "saacd_er.h"
#include "saacd_sbr.h"

namespace saacd {

constexpr int kMaxCh = 6;
constexpr int kMaxBands = 64;   // per group
constexpr int kMaxGroups = 8;
constexpr int kTnsMaxOrder = 32; // coded orders reach 31; the filter uses 12
constexpr uint8_t kElemEnd = 7;

enum { SEQ_ONLY_LONG = 0, SEQ_LONG_START = 1, SEQ_EIGHT_SHORT = 2, SEQ_LONG_STOP = 3 };
enum { ID_SCE = 0, ID_CPE = 1, ID_CCE = 2, ID_LFE = 3, ID_DSE = 4, ID_PCE = 5, ID_FIL = 6, ID_END = 7 };
enum { BOOK_ZERO = 0, BOOK_ESC = 11, BOOK_RESERVED = 12, BOOK_NOISE = 13, BOOK_INTENSITY2 = 14,
       BOOK_INTENSITY = 15 };

struct tns_filter {
    uint8_t length, order, direction, compress;
    int8_t coef[kTnsMaxOrder];
};

struct tns_data {
    uint8_t present;
    uint8_t n_filt[8];
    uint8_t coef_res[8];
    tns_filter filt[8][4];
};

struct ltp_data {
    uint8_t present;
    uint16_t lag;
    uint8_t coef;
    uint8_t used[40];
};

// One channel's stream: side information of the last decoded unit.
struct saacd_ics {
    int32_t tool_flags;
    uint8_t tag;
    uint8_t pair;              // second channel of a pair
    uint8_t window_sequence;
    uint8_t window_shape;
    uint8_t max_sfb;
    uint8_t sf_grouping;
    uint8_t num_groups;
    uint8_t num_windows;
    uint8_t group_len[kMaxGroups];
    uint8_t num_swb;           // bands of the window's table
    uint8_t tns_max;           // TNS band limit of the rate for this window
    uint8_t predictor;
    uint8_t global_gain;
    const uint16_t *swb;       // band offsets of one window
    uint8_t cb[kMaxGroups * kMaxBands];
    int32_t sf[kMaxGroups * kMaxBands];
    uint8_t ms[kMaxGroups * kMaxBands];
    uint8_t ms_present;        // of the pair, kept on the first channel
    ltp_data ltp;
    tns_data tns;
    // ER tools (object types 17 and 23)
    er_rvlc rvlc;
    uint16_t hcr_length;       // length_of_reordered_spectral_data, limited
    uint8_t hcr_longest;       // length_of_longest_codeword, limited
    uint32_t hcr_status;
};

struct saacd_elem {
    uint8_t id, tag, first, group;
};

struct cce_data {
    uint8_t present;
    uint8_t tag;
    uint8_t ind_sw;
    uint8_t num_coupled;
    uint8_t is_cpe[8], target_tag[8], lr[8];
    uint8_t domain, sign, scale;
    uint8_t num_lists;
    int32_t gain[6][kMaxGroups * kMaxBands];  // Q10
};

struct saacd_work {
    int32_t buf[kMaxCh][2048];   // spectrum, then time samples
    int32_t scratch[2048];
    int32_t cce_spec[2048];
    saacd_ics ics[kMaxCh];
    saacd_ics cce_ics;
    cce_data cce;
    int16_t ltp_est[2048];
    int32_t ltp_tmp[1024];
    uint8_t bsac_in[kBsacMaxUnit + 4];  // BSAC unit and four zero bytes
    int32_t bsac_len;
    bsac_scratch bsac;
    uint8_t nch;                 // channels of the current unit
    uint8_t ncce;                // coupling elements of the current unit
    uint8_t common_window;
    uint8_t sbr_kind[kMaxCh];
    int32_t out_shift;
    saacd_sbr_frame sbrf;
};

struct pce_info {
    uint8_t tag, object_type, sf_index;
    uint8_t num_front, num_side, num_back, num_lfe, num_assoc, num_cc;
    uint8_t front_cpe[16], front_tag[16], side_cpe[16], side_tag[16], back_cpe[16], back_tag[16];
    uint8_t lfe_tag[4], assoc_tag[8], cc_ind[16], cc_tag[16];
    uint8_t mono_mix, mono_tag, stereo_mix, stereo_tag, matrix_mix, matrix_idx, pseudo_surround;
};

}  // namespace saacd

struct saacd_ctx {
    uint32_t tag;
    int32_t *overlap;            // kMaxCh x 1024
    int32_t *cce_overlap;        // 1024
    scmn_bsr bsr;
    int32_t object_type;
    int32_t rate, chcfg;         // as last configured
    int32_t frame_length_flag, sect_res, sf_res, spec_res;
    int32_t tool_flags;
    int32_t frame_len;
    saacd::saacd_work *work;
    saacd_ctx *self;
    acodec_cdsc cdsc;
    saacd::pce_info *pce;
    saacd::saacd_elem elems[saacd::kMaxCh + 2];
    uint8_t chmap[saacd::kMaxCh];
    uint8_t out6[saacd::kMaxCh];  // six-channel frames: buffer of L, R, C, LFE, Ls, Rs
    uint8_t map_made;
    uint8_t nch_latched;
    uint8_t record_allowed;
    uint8_t prev_shape[saacd::kMaxCh + 1];
    int16_t *ltp_hist;           // kMaxCh x 4096
    saacd::saacd_sbr *sbr;
    uint8_t bsac_state[saacd::kMaxCh][saacd::kBsacStateBytes];
    uint8_t first_done, sbr_present, ps_present;
    uint8_t ltp_seen;
    uint32_t pns_state;
    int32_t pns_seed[192];
    int (*ready)(saacd_ctx *);
    void (*flush)(saacd_ctx *);
    int32_t *eld_hist;           // ER AAC ELD: kMaxCh x kEldHist
    // ELD with low-delay SBR: the configuration, whose SBR header a reset restores
    uint8_t eld_asc[64];
    int32_t eld_asc_len;
};

namespace saacd {

int sf_index_of_rate(int rate);

// Raw data block parser over [data, data + size). Returns 0 or a code.
// parse_sbr: hand SBR payloads to the SBR parser (decode, not info).
int vld(saacd_ctx *h, const uint8_t *data, int size, int *consumed_bits, int8_t *sbr_seen, int8_t *ps_seen,
        bool parse_sbr);

void iq(int nch, saacd_ctx *h);
void sp(int nch, saacd_ctx *h);
int mix_cc(int time_domain, int after_tns, saacd_ctx *h);
void itf(int nch, saacd_ctx *h);
void ltp_update(int nch, saacd_ctx *h);
int recon(int len, int rate, saacd_ctx *h, acodec_pcm *pcm, int *nch);

// kernels (saacd_filterbank.cpp)
void imdct(int N, int32_t *spec, int32_t *scratch);
// Filterbank of one channel: the time samples into spec, the overlap and
// the previous shape updated; scratch holds 2048 words.
void itf_channel(int32_t *spec, int32_t *scratch, int32_t *ov, uint8_t *prev_shape, int seq, int shape);
void mdct_fwd(const int16_t *in, int32_t *work, int32_t *out, int seq, int shape_left, int shape_right);
void tns_decode(saacd_ics *ics, int32_t *spec);
void tns_encode(saacd_ics *ics, int32_t *spec);
void output_to_pcm16(int len, const int32_t *in, int16_t *out, int P);
void dnmix_lo_ro(int len, int stride, int32_t *buf);

}  // namespace saacd
