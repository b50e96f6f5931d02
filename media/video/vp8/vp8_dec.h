// Internal records of the VP8 decoder shared by its stages: the boolean
// decoder, the macroblock and frame records, the decoder state, and the
// entry points of each stage.
#ifndef MEDIA_VIDEO_VP8_VP8_DEC_H
#define MEDIA_VIDEO_VP8_VP8_DEC_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <atomic>

#include <vidcodec/svp8d.h>

namespace vp8 {

// ---------------------------------------------------------------- bool decoder

struct BoolDec {
    const uint8_t *p = nullptr, *end = nullptr;
    uint64_t value = 0;
    int count = 0;  // bits in value beyond the top 8
    uint32_t range = 255;

    void init(const uint8_t *data, size_t n)
    {
        p = data;
        end = data + n;
        value = 0;
        count = -8;
        range = 255;
        fill();
    }
    void fill()
    {
        int shift = 64 - 8 - (count + 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        if (end - p >= 8) {
            // all the bytes that fit (7 or 8) from one big-endian load
            uint64_t big;
            memcpy(&big, p, 8);
            big = __builtin_bswap64(big);
            const int n = (shift >> 3) + 1;
            value |= (n == 8 ? big : big >> (64 - 8 * n)) << (shift & 7);
            count += 8 * n;
            p += n;
            return;
        }
#endif
        while (shift >= 0) {
            count += 8;
            if (p < end)
                value |= (uint64_t)*p++ << shift;  // past the end: zeros
            shift -= 8;
        }
    }
    // Always inlined: one call left out of line takes the decoder's address,
    // and then the whole local copy lives in memory instead of registers.
    __attribute__((always_inline)) int read(int prob)
    {
        const uint32_t split = 1 + (((range - 1) * (uint32_t)prob) >> 8);
        if (count < 0)
            fill();
        const uint64_t big = (uint64_t)split << 56;
        int bit;
        if (value >= big) {
            range -= split;
            value -= big;
            bit = 1;
        } else {
            range = split;
            bit = 0;
        }
        // range is 1..255, so its leading zeros are 24..31 and the xor
        // takes 24 off (on x86 one instruction fewer than the subtraction:
        // it folds into the bit scan's own xor)
        const int shift = __builtin_clz(range) ^ 24;
        range <<= shift;
        value <<= shift;
        count -= shift;
        return bit;
    }
    // Same result as read(), without a branch on the bit: for bits used
    // as data (signs, extra bits), which follow no pattern a branch
    // predictor can learn.
    __attribute__((always_inline)) int read_data(int prob)
    {
        const uint32_t split = 1 + (((range - 1) * (uint32_t)prob) >> 8);
        if (count < 0)
            fill();
        const uint64_t big = (uint64_t)split << 56;
        const uint32_t bit = value >= big;
        const uint32_t m = 0u - bit;
        value -= big & (0 - (uint64_t)bit);
        range = split + ((range - split - split) & m);
        const int shift = __builtin_clz(range) ^ 24;
        range <<= shift;
        value <<= shift;
        count -= shift;
        return (int)bit;
    }
    // v, or -v when the next bit (probability one half) is set
    __attribute__((always_inline)) int apply_sign(int v)
    {
        const int m = -read_data(128);
        return (v ^ m) - m;
    }
    int bit() { return read(128); }
    int lit(int n)
    {
        int v = 0;
        while (n--)
            v = (v << 1) | read_data(128);
        return v;
    }
    int signed_lit(int n)
    {
        const int v = lit(n);
        return bit() ? -v : v;
    }
};

enum { DC_PRED, V_PRED, H_PRED, TM_PRED, B_PRED, NEARESTMV, NEARMV, ZEROMV, NEWMV, SPLITMV };
enum { B_DC, B_TM, B_VE, B_HE, B_LD, B_RD, B_VR, B_VL, B_HD, B_HU };
enum { LEFT4, ABOVE4, ZERO4, NEW4 };

const int kBorderY = 32, kBorderC = 16;
const int kMaxCores = 8;

// ---------------------------------------------------------------- records

struct Mv {
    int16_t row, col;
};
inline bool mv_eq(Mv a, Mv b) { return a.row == b.row && a.col == b.col; }
inline bool mv_zero(Mv a) { return !a.row && !a.col; }

struct MbInfo {
    uint8_t ymode, uvmode, ref, segment, skip, has_y2, coded;  // coded: any coefficient
    uint8_t bmodes[16];
    Mv mv;
    Mv bmv[16];
};

struct Entropy {
    uint8_t coef[4][8][3][11];
    uint8_t ymode[4], uvmode[3];
    uint8_t mv[2][19];
};

// An svp8_frmbuf and its planes as arrays.
struct Frame {
    svp8_frmbuf fb;
    uint8_t *alloc[3];
    uint8_t *plane[3];
    int stride[3];
    int w[3], h[3];  // aligned plane sizes
    int refs;
};

struct Dequant {
    int16_t y1[2], y2[2], uv[2];
};


// Per-thread macroblock state.
// coeffs are all zero between macroblocks: the token reader writes only
// the ones it decodes, reconstruction clears what it used.
struct Mbd {
    int16_t coeffs[25][16] = {};
    uint8_t eob[25] = {};  // per block: the index after its last token, 0 for none
    uint8_t left_ctx[9] = {};
};



struct Ctx {
    // stream geometry
    int width = 0, height = 0, mb_cols = 0, mb_rows = 0;
    int alloc_w = 0, alloc_h = 0;
    Frame fb[4] = {};
    int new_fb = 0, last_fb = 1, golden_fb = 2, altref_fb = 3;
    MbInfo *mi_alloc = nullptr;
    MbInfo *mi = nullptr;  // first real record; stride mb_cols + 1
    int mi_stride = 0;
    uint8_t *above_ctx = nullptr;  // 9 per column
    std::atomic<int> *row_done = nullptr;

    // frame header
    int key = 0, version = 0, show = 0;
    int bilinear = 0, full_pixel = 0;
    int filter_type = 0, filter_level = 0, sharpness = 0;
    int seg_enabled = 0, seg_update_map = 0, seg_abs = 0;
    uint8_t seg_probs[3] = {255, 255, 255};
    int8_t seg_q[4] = {}, seg_lf[4] = {};
    int lf_delta_enabled = 0;
    int8_t ref_lf_delta[4] = {}, mode_lf_delta[4] = {};
    int nparts = 1;
    BoolDec parts[8];
    int base_q = 0, dq_delta[5] = {};  // y1dc y2dc y2ac uvdc uvac
    Dequant dq[4];
    int refresh_golden = 0, refresh_altref = 0, refresh_last = 0;
    int copy_golden = 0, copy_altref = 0;
    int sign_bias[4] = {};
    int refresh_entropy = 1;
    int skip_enabled = 0, prob_skip = 0, prob_intra = 0, prob_last = 0, prob_golden = 0;
    Entropy fc, saved_fc;
    int have_key = 0;
    int output_count = 0;
    const uint8_t *data_end = nullptr;
};

struct LfLevels {
    uint8_t lvl[4][4][4];  // [segment][ref][mode class]
    // per level: interior limit, the macroblock and sub-block edge limits
    // and the high edge variance threshold, for this frame's sharpness
    // and frame type
    struct Limits {
        uint8_t ilimit, mblim, blim, hev;
    } lim[64];
};

// vp8_syntax.cpp: frame header, modes and motion vectors, tokens
void key_reset(Ctx *c);
int read_header(Ctx *c, BoolDec &bd, const uint8_t *part_start, const uint8_t *end);
void read_modes(Ctx *c, BoolDec &bd);
bool read_coeffs(Ctx *c, BoolDec &bd, MbInfo *m, Mbd *mbd, uint8_t *above);

// vp8_recon.cpp: prediction and reconstruction of macroblock rows
void setup_intra_edges(Frame *f);
void decode_row(Ctx *c, Mbd *mbd, int r, std::atomic<int> *wait_row);

// vp8_loopfilter.cpp
void lf_levels(const Ctx *c, LfLevels *L);
void filter_row(const Ctx *c, const LfLevels &L, int r, std::atomic<int> *wait_row, std::atomic<int> *done);

}  // namespace vp8

#endif
