// SBR decoder internals: state across frames, the per-frame area and the
// stage entry points (driver, bitstream, tables, HF generation and
// adjustment, QMF banks).
#pragma once

#include <stdint.h>

#include "saacd_ps.h"

namespace saacd {

constexpr int kSbrCh = 6;
constexpr int kSbrSlots = 32;       // QMF slots per 1024-sample frame
constexpr int kSbrHist = 8;         // slots carried over
constexpr int kSbrMatrix = 40;      // slots in the QMF matrix
constexpr int kSbrMaxEnv = 5;
constexpr int kSbrMaxBands = 48;
constexpr int kSbrMaxNoise = 5;
constexpr int kSbrMaxPatch = 6;
constexpr int kSbrMaxLim = 29;

// One QMF slot: 64 complex bands, real then imaginary.
struct sbr_slot {
    int32_t v[64][2];
};

// Frequency tables of one channel (built from its header).
struct sbr_tables {
    uint8_t kx, M, n_high, n_low, n_q, n_lim, n_patch;
    uint8_t f_high[kSbrMaxBands + 1];
    uint8_t f_low[kSbrMaxBands + 1];
    uint8_t f_noise[kSbrMaxNoise + 1];
    uint8_t f_lim[kSbrMaxLim + 1];
    uint8_t patch_bands[kSbrMaxPatch];
    uint8_t patch_start[kSbrMaxPatch];
};

// Header fields as read from the stream.
struct sbr_header {
    uint8_t amp_res, start_freq, stop_freq, xover_band, freq_scale, alter_scale, noise_bands;
    uint8_t limiter_bands, limiter_gains, interpol_freq, smoothing_mode;
};

// Per-channel data of the current frame.
struct sbr_grid {
    uint8_t frame_class, pointer, n_env, n_noise, amp_res, coupling;
    int8_t l_a;
    uint8_t t_env[kSbrMaxEnv + 1];   // in QMF slots
    uint8_t t_noise[3];
    uint8_t freq_res[kSbrMaxEnv];
    uint8_t df_env[kSbrMaxEnv];
    uint8_t df_noise[2];
    uint8_t invf[kSbrMaxNoise];
    uint8_t add_harmonic_flag;
    uint8_t add_harmonic[kSbrMaxBands];
};

struct saacd_sbr {
    int64_t gain_ring[kSbrCh][5][64];              // Q22, below 2^40; bands from kx (M may pass 48)
    int32_t noise_ring[kSbrCh][5][64];             // QMF sample units
    int32_t ana[kSbrCh][640];                      // delay line stored twice
    int32_t syn[kSbrCh][2560];                     // v ring stored twice
#if !defined(__ARM_NEON)
    // ana and syn as doubles for the banks of hosts without NEON: while
    // qmf_d_ok (set by the banks) they hold the state and ana, syn are stale
    // until written back (before a reset or a low-delay frame clears it)
    double ana_d[kSbrCh][640];
    double syn_d[kSbrCh][2560];
    uint8_t qmf_d_ok[kSbrCh];
#endif
    sbr_slot hist[kSbrCh][kSbrHist];
    sbr_slot low_hist[kSbrCh][kSbrHist];          // analysis output of the carried-over slots
    int32_t bw_prev[kSbrCh][kSbrMaxNoise];         // chirp, Q31
    int32_t ana_pos[kSbrCh], syn_pos[kSbrCh];
    int32_t noise_idx[kSbrCh], sine_idx[kSbrCh], ring_pos[kSbrCh];
    sbr_header hdr[kSbrCh];                        // last header of the channel
    uint8_t tbl_vals[kSbrCh][6];                   // table values the tables came from
    uint8_t rate_index;                            // of the SBR output rate
    uint8_t kind[kSbrCh];                          // 0 SCE, 1 CPE first channel, 3 LFE
    uint8_t prev_l_e[kSbrCh], prev_n_q_env[kSbrCh], prev_freq_res[kSbrCh];
    int8_t prev_trans[kSbrCh];
    int8_t env_sf[kSbrCh][kSbrMaxBands];           // last envelope of the previous frame
    int8_t noise_sf[kSbrCh][kSbrMaxNoise];         // last noise envelope of the previous frame
    uint8_t invf_prev[kSbrCh][kSbrMaxNoise];          // modes of the previous frame
    uint8_t invf_cur[kSbrCh][kSbrMaxNoise];           // of this frame (bands past N_Q keep older values)
    uint8_t harm_prev[kSbrCh][64];                 // sinusoids present at the end of the last frame, from kx
    sbr_tables tbl[kSbrCh];
    uint8_t kx_prev[kSbrCh], m_prev[kSbrCh];
    int32_t header_count[kSbrCh];
    int32_t qmf_slots;                             // low-delay slots per frame: 16, or 15 (480-sample frames)
    uint8_t low_delay;                             // AAC-ELD low-delay SBR: its grid syntax and QMF banks
    uint8_t ld_crc;                                // ldSbrCrcFlag: 10 CRC bits open each ELD payload
    uint8_t tbl_ok[kSbrCh];                        // tables built from tbl_vals
    uint8_t ps_active;                             // mono stream with parametric stereo: two channels out
    saacd_ps_state ps;
};

struct saacd_sbr_frame {
    int32_t env_m[kSbrCh][kSbrMaxEnv][kSbrMaxBands];   // energy mantissas, Q29
    int32_t env_e[kSbrCh][kSbrMaxEnv];                 // exponents: value = m * 2^(e - 29)
    int32_t noise_q[kSbrCh][2][kSbrMaxNoise];          // Q24
    sbr_slot X[kSbrMatrix];
    sbr_slot L[kSbrMatrix];                            // analysis output only: the HF source
    sbr_header hdr_read;                               // last header read
    uint8_t reset[kSbrCh];
    uint8_t parsed[kSbrCh];
    uint8_t grid_ok[kSbrCh];                           // this frame's data is usable
    sbr_grid grid[kSbrCh];
    int8_t env_val[kSbrCh][kSbrMaxEnv][kSbrMaxBands];  // absolute scale factors
    int8_t noise_val[kSbrCh][2][kSbrMaxNoise];
    sbr_slot Y[kSbrMatrix];                            // right channel under parametric stereo
    saacd_ps_frame ps;
};

// Bounded MSB-first reader over one SBR payload; reads past the end give 0.
struct sbr_bits {
    const uint8_t *d;
    uint32_t pos, end;   // in bits
    uint32_t get(int n)
    {
        uint32_t v = 0;
        for (int i = 0; i < n; i++) {
            v <<= 1;
            if (pos < end)
                v |= (d[pos >> 3] >> (7 - (pos & 7))) & 1u;
            pos++;
        }
        return v;
    }
    int32_t left() const { return int32_t(end) - int32_t(pos); }
};

void saacd_sbr_reset(saacd_sbr *s);
// Zeroes the QMF banks' delay lines and rings.
void saacd_sbr_clear_qmf(saacd_sbr *s);
// SBR payload of one extension element (type 13 or 14) over [pos, end) bits of
// data; ch is the element's first channel. Sets *ps when it carries PS data.
int saacd_sbr_extension_data(int ch, int type, const uint8_t *data, uint32_t pos, uint32_t end, saacd_sbr *s,
                       saacd_sbr_frame *f, int8_t *ps);
// AAC-ELD: mode 1 reads the ld_sbr_header of the ELD specific
// configuration, mode 0 the SBR payload that ends an ELD frame (channel
// 0), both over [pos, end) bits of data. Result always 0.
int saac_eld_sbr_parse(int ch, int mode, const uint8_t *data, uint32_t pos, uint32_t end, saacd_sbr *s,
                       saacd_sbr_frame *f, int8_t *ps);
int saacd_sbr_freq_tables(int ch, const sbr_header &h, int rate_index, sbr_tables *t);
void sbr_dequant(int ch, int coupled, saacd_sbr *s, saacd_sbr_frame *f);
void saacd_hf_gen(int ch, saacd_sbr *s, saacd_sbr_frame *f);
void saacd_hf_adj(int ch, saacd_sbr *s, saacd_sbr_frame *f);
// QMF banks: analysis of 1024 samples into X[8..39] (bands < kx computed),
// synthesis of slots [first, end) from X[first+2 ..] into 64 samples a slot.
// delay_d and ring_d, when given, hold the delay line and the ring as
// doubles: the banks run on them and leave delay and ring as they were;
// same output.
void sbr_analysis(int32_t *delay, int32_t *pos, int bands, const int32_t *in, sbr_slot *X,
                  double *delay_d = nullptr);
void sbr_synthesis(int32_t *ring, int32_t *pos, int first, int end, int bands, const sbr_slot *X, int32_t *out,
                   double *ring_d = nullptr);
// The same banks with the modulation as direct sums over the cosine tables
// (the reference of the fast modulation above).
void sbr_analysis_direct(int32_t *delay, int32_t *pos, int bands, const int32_t *in, sbr_slot *X);
void sbr_synthesis_direct(int32_t *ring, int32_t *pos, int first, int end, int bands, const sbr_slot *X,
                          int32_t *out);
// Channel stages on the state's banks: analysis of channel ch's 1024 core
// samples into the frame's low matrix and matrix (indices 8 to 39, bands
// below `bands`); synthesis of slots [first, end) of matrix with `bands` bands
// on channel ch's ring, 64 samples a slot at *out, which advances.
void saacd_a_fb(int ch, int bands, const int32_t *time, saacd_sbr *s, saacd_sbr_frame *f);
void saacd_s_fb(int ch, int first, int end, int bands, const sbr_slot *matrix, saacd_sbr *s, int32_t **out);
// Runs SBR in place on channels 0..nch-1 of time (stride 2048): 1024 core
// samples in, 2048 out (under ps_active the right channel into time[1]); under low delay 512 (480) in and 1024 (960) out,
// at four times the input's scale.
void saacd_sbr_process(int nch, int32_t (*time)[2048], saacd_sbr *s, saacd_sbr_frame *f);

}  // namespace saacd
