// Internal state and stage interfaces of the MPEG audio decoder.
#ifndef AUDCODEC_MPA_INTERNAL_H
#define AUDCODEC_MPA_INTERNAL_H

#include <stdint.h>
#include <string.h>

#include <audcodec/acodec.h>
#include <vornscmn/scmn.h>

namespace mpa {

constexpr int kReservoirSize = 9600;
constexpr int kReservoirPad = 8;  // zero bytes after the data for look-ahead reads
constexpr int kBandExpSize = 1000;
constexpr int kSideBufSize = 40;

constexpr uint32_t kTag = 0x4D503344u;  // 'MP3D'

// Side information of one granule and channel.
struct gr_info {
    int32_t part2_bits;   // bits taken by the scalefactors
    int32_t huff_bits;    // bits left for the Huffman data
    int32_t part2_3_length;
    int32_t big_values;
    int32_t global_gain;
    int32_t scalefac_compress;
    int32_t block_type;
    int32_t mixed_block_flag;
    int32_t table_select[3];
    int32_t subblock_gain[3];
    int32_t region_count[3];
    int32_t preflag;
    int32_t scalefac_scale;
    int32_t count1table_select;
    const int16_t *sfb_long;
    int32_t n_long;        // long bands of the block
    int32_t n_short;       // short band-windows of the block
};

// Per granule-channel bookkeeping between the Layer III stages.
struct gr_state {
    int32_t nlines;        // count of decoded lines
    int32_t long_sb;       // subbands transformed as long blocks
    int32_t alias_sb;      // alias-reduction boundaries (-1 none)
    int32_t nsb;           // subbands to transform
    int32_t intensity_scale;
    const int16_t *sfb_long;
    const int16_t *sfb_short;
};

// Per channel and output sample j the last 16 matrixing values in the
// form the window needs, twice (positions p and p + 16) so that the 16
// taps are read contiguously; the two sets serve even and odd slots.
struct synth_state {
    union {
        int32_t v[2][2][32][32];  // [channel][slot parity][j][position], each value at p and p + 16
        double vd[2][2][32][16];  // rows 0..16 of the same ring once, as doubles (hosts without NEON)
    };
    int32_t pos[2];
    int32_t parity[2];
};

// Work memory: one block from scmn_malloc_align32.
struct work {
    gr_info si[4];                       // u = 2 * granule + channel
    int16_t scf[4][39];                  // raw scalefactors as read
    int16_t is_pos[4][39];               // MPEG-2 intensity positions (-1 illegal)
    int32_t overlap[2][576];
    int32_t spec[4][576];                // Layer III spectrum, Q27
    int32_t area[3][2][576];             // subband samples / PCM per part and channel
    gr_state gs[4];
    int32_t prev_nlines[2];
    // Layers I and II
    uint8_t alloc[2][32];
    uint8_t scf_shift[2][3][32];
    uint8_t scf_dq[2][3][32];
    synth_state *synth;                  // 64-byte aligned inside synth_area
    uint8_t synth_area[sizeof(synth_state) + 64];
};

// Parsed frame header.
struct header {
    uint32_t word;
    int32_t sync, version, layer, protection, bitrate_index, sf_index, padding, private_bit;
    int32_t mode, mode_ext, ms_stereo, i_stereo, copyright, original, emphasis;
    int32_t js_active, mono, mpeg1, crc;
    int32_t side_len;     // header plus side information, bytes
    int32_t bitrate;      // kbit/s
    int32_t samplerate;   // Hz
    int32_t frame_len;    // bytes
    int32_t locked_version, locked_layer;
    int32_t sfreq;        // band-table index 0..8
};

}  // namespace mpa

struct smp123d;
typedef int (*smp123d_hook_fn)(smp123d *h);
typedef int (*smp123d_dec_fn)(smp123d *h, const acodec_bs *in, acodec_pcm *out, acodec_stat *stat);

// The decoder handle.
struct smp123d {
    uint32_t tag;
    smp123d *self;
    mpa::work *wk;
    int32_t cdsc[4];
    scmn_bsr bsr;
    int32_t res_held;          // bytes held in the reservoir
    int32_t res_first;         // first valid byte (before it: padding)
    int32_t res_last;          // one past the last valid byte
    mpa::header hd;
    uint8_t side[mpa::kSideBufSize + 8];  // padded for look-ahead reads
    uint8_t *res;              // kReservoirSize + kReservoirPad bytes
    int16_t *band_exp;
    uint8_t scfsi[2];
    uint32_t frame_count;
    int32_t crc_check;
    int32_t main_bits;
    uint8_t nch;
    uint8_t ngr;
    smp123d_hook_fn ready, flush;
    smp123d_dec_fn dec;
    smp123d_hook_fn rst;
    int32_t platform;
};

namespace mpa {

// MSB-first reader over a byte buffer with at least 4 readable bytes
// past end (the reservoir and side buffers are padded).
struct bits {
    const uint8_t *buf;
    uint32_t pos;   // bit position
    uint32_t end;   // bit position of the end of the data
};

inline uint32_t load_be32(const uint8_t *p)
{
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

// Up to 25 bits; bits at or past the end read as 0.
inline uint32_t bits_peek(const bits &b, int n)
{
    if (b.pos >= b.end)
        return 0;
    uint32_t w = load_be32(b.buf + (b.pos >> 3)) << (b.pos & 7);
    uint32_t v = w >> (32 - n);
    uint32_t left = b.end - b.pos;
    if (left < (uint32_t)n)
        v &= ~((1u << (n - left)) - 1);
    return v;
}

inline uint32_t bits_read(bits &b, int n)
{
    if (n == 0)
        return 0;
    uint32_t v = bits_peek(b, n);
    b.pos += n;
    return v;
}

inline uint32_t bits_read_long(bits &b, int n)  // up to 32
{
    if (n <= 24)
        return bits_read(b, n);
    uint32_t hi = bits_read(b, n - 16);
    return (hi << 16) | bits_read(b, 16);
}

inline int32_t sat32(int64_t v)
{
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < -INT32_MAX)
        return -INT32_MAX;
    return (int32_t)v;
}

inline int32_t mul_q31(int32_t a, int32_t b)  // (a * b) >> 31
{
    return (int32_t)(((int64_t)a * b) >> 31);
}

// Requantisation of a magnitude v >= 1 (or of 1) with t = -exponent, frac = 2^(-(t&3)/4) Q31.
int32_t smp123d_requant(int v, int t, int32_t frac);
int32_t smp123d_requant1(int t, int32_t frac);
// The Huffman loop's form for v < 1024 where (t >> 2) - 14 lies in -4..31
// (left shift ls, right shift rs): the same values.
int32_t smp123d_requant_small(int v, int ls, int rs, int32_t frac);

// Stages.
int smp123d_vld_fh(smp123d *h, const uint8_t *p);
int smp123d_vld_sinfo(smp123d *h);
int smp123d_l3_main(smp123d *h, bits &b);
typedef void (*smp123d_js_fn)(smp123d *h, int gr);
void smp123d_js_mpeg1(smp123d *h, int gr);
void smp123d_js_mpeg2(smp123d *h, int gr);
extern const smp123d_js_fn smp123d_js[4];  // by version code; none for the reserved one
void smp123d_l3_limits(smp123d *h, int gr, int ch);
void smp123d_ro(smp123d *h, int u);
void smp123d_ar(smp123d *h, int u);
void smp123d_imdct(smp123d *h, int gr, int ch);
int smp123d_l1_main(smp123d *h, bits &b);
int smp123d_l2_main(smp123d *h, bits &b);
void smp123d_l2_grouped(int32_t out[3], bits &b, int cls);
void smp123d_sf_run(synth_state *s, int ch, int32_t *area, int slots);
void smp123d_sf(smp123d *h, int parts, int slots);
void smp123d_sf_dct64(const int32_t *area, int32_t x[32]);
void smp123d_sf_slot(synth_state *s, int ch, int32_t *area, int slot);

}  // namespace mpa

#endif
