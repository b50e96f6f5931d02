// VC-1 thumbnail decoder: simple and main profile intra pictures from RCV
// input (SMPTE 421M Annex L framing): the sequence layer record, the
// picture header, the intra macroblock layer with DC/AC prediction and
// the three escape modes, dequantisation and the 8x8 transform.
#include "svc1td_int.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "../h263/s263t_dsp.h"
#include "svc1t_dsp.h"

extern "C" {
// Indexed by the picture's quantiser index when the quantizer field is 0. The values step back
// once, from 8 at index 8 to 6 at index 9, so tests on the index and tests on the resulting
// quantiser are not interchangeable.
const uint8_t svc1t_pquant_implicit[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  6,  7,  8,  9,  10, 11, 12,
                                           13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 27, 29, 31};
// DC step by quantiser 0 to 31. Entry 0 is 0, so a quantiser of 0 must be refused before it gets
// here; rescale_dc subtracts 1 from an entry to form an index.
const uint8_t svc1t_dc_step[32] = {0,  2,  4,  8,  8,  8,  9,  9,  10, 10, 11, 11, 12, 12, 13, 13,
                                   14, 14, 15, 15, 16, 16, 17, 17, 18, 18, 19, 19, 20, 20, 21, 21};
// Indexed by DC step, not by quantiser: entry s is 1024 / s rounded, for instance 341 for 3 and
// 114 for 9. It stands in for neighbours outside the picture.
const uint16_t svc1t_dc_default[32] = {0,   1024, 512, 341, 256, 205, 171, 146, 128, 114, 102,
                                       93,  85,   79,  73,  68,  64,  60,  57,  54,  51,  49,
                                       47,  45,  43,  41,  39,  38,  37,  35,  34,  33};
// The intra scans as positions in the block (row * 8 + column).
const uint8_t svc1t_scan[3][64] = {
    {0, 8, 1, 2, 9, 16, 24, 17, 10, 3, 4, 11, 18, 25, 32, 40, 33, 48, 26, 19, 12, 5, 6, 13, 20, 27, 34, 41, 56, 49, 57, 42, 35, 28, 21, 14, 7, 15, 22, 29, 36, 43, 50, 58, 51, 59, 44, 37, 30, 23, 31, 38, 45, 52, 60, 53, 61, 46, 39, 47, 54, 62, 55, 63},
    {0, 1, 8, 2, 3, 9, 16, 24, 17, 10, 4, 5, 11, 18, 25, 32, 40, 48, 33, 26, 19, 12, 6, 7, 13, 20, 27, 34, 41, 56, 49, 57, 42, 35, 28, 21, 14, 15, 22, 29, 36, 43, 50, 58, 51, 44, 37, 30, 23, 31, 38, 45, 52, 59, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63},
    {0, 8, 16, 1, 24, 32, 40, 9, 2, 3, 10, 17, 25, 48, 56, 41, 33, 26, 18, 11, 4, 5, 12, 19, 27, 34, 49, 57, 50, 42, 35, 28, 20, 13, 6, 7, 14, 21, 29, 36, 43, 51, 58, 59, 52, 44, 37, 30, 22, 15, 23, 31, 38, 45, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63},
};

// The index, not the quantiser, picks between sets 6 and 2 when transac is 0: index 8 gives 6 and
// index 9 gives 2. The chroma set is the luma set plus one in each case, and the result selects a
// row in the svc1t_ac tables.
int32_t svc1t_luma_set(int32_t transac, int32_t pqindex)
{
    return transac == 0 ? (pqindex <= 8 ? 6 : 2) : transac == 1 ? 0 : 4;
}
int32_t svc1t_chroma_set(int32_t transac, int32_t pqindex)
{
    return transac == 0 ? (pqindex <= 8 ? 7 : 3) : transac == 1 ? 1 : 5;
}
}

// ---- Predictors ----

int32_t svc1t_pred_alloc(svc1t_pred *p, int32_t cols, int32_t rows)
{
    // Frees what the struct holds first, so it must be zeroed or come from an earlier call; an
    // uninitialised one would pass wild pointers to free.
    svc1t_pred_free(p);
    p->cols = cols;
    p->rows = rows;
    // Two luma blocks per macroblock plus a border column on the left; chroma has one block per
    // macroblock plus the same border. With the border, neighbour reads at x 0 or y 0 stay inside
    // the allocation.
    p->yw = 2 * cols + 1;
    p->cw = cols + 1;
    p->y = static_cast<svc1t_pred_blk *>(std::calloc(size_t(p->yw) * (2 * rows + 1), sizeof(svc1t_pred_blk)));
    for (int k = 0; k < 2; ++k)
        p->c[k] = static_cast<svc1t_pred_blk *>(std::calloc(size_t(p->cw) * (rows + 1), sizeof(svc1t_pred_blk)));
    if (!p->y || !p->c[0] || !p->c[1]) {
        // A partial allocation is undone as a whole, so on failure the struct is empty again
        // rather than half filled.
        svc1t_pred_free(p);
        return -1;
    }
    return 0;
}

void svc1t_pred_free(svc1t_pred *p)
{
    std::free(p->y);
    std::free(p->c[0]);
    std::free(p->c[1]);
    *p = svc1t_pred{};
}

void svc1t_pred_reset(svc1t_pred *p)
{
    // A struct without grids is accepted and left alone. Otherwise the border is cleared together
    // with the blocks, which returns the grids to the state calloc gave them.
    if (!p->y) return;
    std::memset(p->y, 0, sizeof(svc1t_pred_blk) * size_t(p->yw) * (2 * p->rows + 1));
    for (int k = 0; k < 2; ++k) std::memset(p->c[k], 0, sizeof(svc1t_pred_blk) * size_t(p->cw) * (p->rows + 1));
}

// Grid position of a block and its row width; the grid's row 0 and
// column 0 are the zero border.
static svc1t_pred_blk *grid(svc1t_pred *p, int32_t x, int32_t y, int32_t n, int32_t *wrap)
{
    if (n < 4) {
        *wrap = p->yw;
        // Bit 1 of n is the lower half of the macroblock and bit 0 the right half. Block 3 of
        // macroblock (1, 0) lands in grid row 2, column 4, and its left neighbour, block 2, in
        // column 3.
        return p->y + size_t(2 * y + 1 + (n >> 1)) * p->yw + 2 * x + 1 + (n & 1);
    }
    *wrap = p->cw;
    return p->c[n - 4] + size_t(y + 1) * p->cw + x + 1;
}

svc1t_pred_blk *svc1t_pred_at(svc1t_pred *p, int32_t x, int32_t y, int32_t n)
{
    int32_t w;
    return grid(p, x, y, n, &w);
}

int32_t svc1t_pred_dc(svc1t_pred *p, int32_t x, int32_t y, int32_t n, int32_t step, bool zero_default,
                      int32_t *left)
{
    int32_t w;
    const svc1t_pred_blk *cur = grid(p, x, y, n, &w);
    // Here a is the block above, b the one above left and c the left one; svc1t_pred_coded uses a
    // and c the other way round.
    int32_t c = cur[-1].dc, b = cur[-1 - w].dc, a = cur[-w].dc;
    // The zero default goes with overlap smoothing, where samples are kept centred on 0 and
    // flush_row adds 128 at the end.
    const int32_t def = zero_default ? 0 : svc1t_dc_default[step & 31];
    // Blocks 2 and 3 have their upper neighbour inside the same macroblock, so the default
    // replaces a and b just for blocks 0, 1, 4 and 5. The line below does the same for the left
    // side with blocks 1 and 3.
    if (y == 0 && n != 2 && n != 3) b = a = def;
    if (x == 0 && n != 1 && n != 3) b = c = def;
    // A small change from corner to above suggests that the left value continues. With a 50, b 48
    // and c 40 the test is 2 <= 8 and the result is 40. A tie goes left, as for the first block of
    // the picture, where all three are the default. The direction in left also steers the AC scan
    // and the predicted line.
    if (std::abs(a - b) <= std::abs(b - c)) {
        *left = 1;
        return c;
    }
    *left = 0;
    return a;
}

int32_t svc1t_pred_coded(svc1t_pred *p, int32_t x, int32_t y, int32_t n)
{
    int32_t w;
    const svc1t_pred_blk *cur = grid(p, x, y, n, &w);
    const int32_t a = cur[-1].coded, b = cur[-1 - w].coded, c = cur[-w].coded;
    // When the corner and the block above agree, the flag is taken from the left, otherwise from
    // above: left 0, corner 1, above 1 gives 0.
    return b == c ? a : c;
}

// A neighbour's DC level at this macroblock's quantiser: the unsigned
// arithmetic and the final arithmetic shift are the standard's.
static int32_t rescale_dc(int32_t v, int32_t q2, int32_t q1)
{
    // An equal quantiser needs no scaling, and a q2 of 0 leaves the value unchanged too. q1 must
    // be at least 1, since its DC step minus one indexes svc1t_dqscale; the headers refuse index 0
    // and mb_quant refuses 0.
    if (!q2 || q2 == q1) return v;
    const uint32_t t = uint32_t(v) * svc1t_dc_step[q2] * uint32_t(svc1t_dqscale[svc1t_dc_step[q1] - 1]) + 0x20000u;
    return int32_t(t) >> 18;
}

int32_t svc1t_pred_dc_adv(svc1t_pred *p, const int8_t *mq, int32_t x, int32_t y, int32_t n, bool top,
                          int32_t *left)
{
    int32_t w;
    const svc1t_pred_blk *cur = grid(p, x, y, n, &w);
    int32_t c = cur[-1].dc, b = cur[-1 - w].dc, a = cur[-w].dc;
    // Availability follows the slice through top rather than y, and blocks 2 and 3 find the one
    // above, blocks 1 and 3 the left one, inside their own macroblock. Missing neighbours count as
    // absent here instead of taking a default value.
    const bool a_avail = !top || n == 2 || n == 3, c_avail = x > 0 || n == 1 || n == 3;
    // The sign in mq says whether the half step applies, not how large the quantiser is, so the DC
    // path takes absolute values throughout.
    const int32_t cols = p->cols, q1 = std::abs(mq[y * cols + x]);
    // A neighbour inside the same macroblock already has this quantiser, so scaling is for blocks
    // whose left neighbour lies in the macroblock before. The next line does the same for the one
    // above.
    if (c_avail && n != 1 && n != 3) c = rescale_dc(c, std::abs(mq[y * cols + x - 1]), q1);
    if (a_avail && n != 2 && n != 3) a = rescale_dc(a, std::abs(mq[(y - 1) * cols + x]), q1);
    if (a_avail && c_avail && n != 3) {
        // Finds the macroblock that holds the corner block: up and left for blocks 0, 4 and 5,
        // straight up for block 1, straight left for block 2. Block 3 has its corner in its own
        // macroblock and is kept out by the test above.
        const int32_t ox = x - (n != 1), oy = y - (n != 2);
        b = rescale_dc(b, std::abs(mq[oy * cols + ox]), q1);
    }
    if (c_avail && (!a_avail || std::abs(a - b) <= std::abs(b - c))) {
        *left = 1;
        return c;
    }
    *left = a_avail ? 0 : 1;
    // With neither neighbour available the prediction is 0 and the direction is left, a case in
    // which svc1t_pred_ac_adv then declines to predict.
    return a_avail ? a : 0;
}

int32_t svc1t_pred_ac_adv(svc1t_pred *p, const int8_t *mq, int32_t x, int32_t y, int32_t n, bool top, int32_t left,
                          int32_t halfqp, int16_t *line)
{
    const bool a_avail = !top || n == 2 || n == 3, c_avail = x > 0 || n == 1 || n == 3;
    // line stays unwritten in this case, so the caller must test the result before using it. The
    // value of left has to be the one svc1t_pred_dc_adv gave for the same block, as that one
    // points at an available neighbour.
    if (!a_avail && !c_avail) return 0;
    int32_t w;
    const svc1t_pred_blk *cur = grid(p, x, y, n, &w);
    const svc1t_pred_blk *nb = left ? cur - 1 : cur - w;
    const int32_t cols = p->cols;
    const int32_t m1 = mq[y * cols + x];
    int32_t m2 = 0;
    // Picks the quantiser of the macroblock the chosen neighbour lies in; for block 3, for block 1
    // going left and for block 2 going up that is the current one.
    if (n == 3) m2 = m1;
    else if (left) m2 = n == 1 ? m1 : mq[y * cols + x - 1];
    else m2 = n == 2 ? m1 : mq[(y - 1) * cols + x];
    // Twice the quantiser, plus the half step when the sign allows it, minus one. With halfqp 1 a
    // stored 5 gives 10 and a stored -5 gives 9, so two macroblocks of equal size but different
    // sign still need scaling.
    const int32_t q1 = std::abs(m1) * 2 + (m1 < 0 ? 0 : halfqp) - 1;
    const int32_t q2 = m2 ? std::abs(m2) * 2 + (m2 < 0 ? 0 : halfqp) - 1 : 0;
    // The first eight entries of ac hold a block's first column and the next eight its first row,
    // as dec_blk stores them; entry 0 of either half is unused.
    const int16_t *src = nb->ac + (left ? 0 : 8);
    for (int k = 1; k < 8; ++k) {
        // The test on q1 keeps the table index from going negative, and a q2 of 0 means the
        // neighbour has no quantiser, so its levels are copied as they are.
        if (q2 && q1 != q2 && q1 >= 1)
            line[k] = int16_t(int32_t(uint32_t(src[k]) * uint32_t(q2) * uint32_t(svc1t_dqscale[q1 - 1]) + 0x20000u) >> 18);
        else
            line[k] = src[k];
    }
    return 1;
}

void svc1t_itrans8(int16_t *blk) { svc1t_dsp_best()->itrans8(blk); }

// ---- Overlap smoothing and loop filter ----

// Across a vertical edge: p at the first sample right of it, 8 rows; the
// rounding alternates from row to row.
void svc1t_overlap_ver(int16_t *p, int32_t stride) { svc1t_dsp_best()->overlap_ver(p, stride); }

// Across a horizontal edge: p at the first row below it, 8 columns; the
// rounding alternates from column to column.
void svc1t_overlap_hor(int16_t *p, int32_t stride) { svc1t_dsp_best()->overlap_hor(p, stride); }

static inline uint8_t clip8(int32_t v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// len samples along an edge (a multiple of 8), in groups of four decided
// by the third. along: distance between lines, across: distance across
// the edge.
void svc1t_lf_edge(uint8_t *p, int32_t along, int32_t across, int32_t len, int32_t pq)
{
    // The kernel table is looked up once per edge. The loop advances in whole groups of 8 lines,
    // so a len that is not a multiple of 8 would filter past its end.
    const svc1t_dsp *k = svc1t_dsp_best();
    for (int32_t i = 0; i < len; i += 8, p += 8 * along) k->lf8(p, along, across, pq);
}

// ---- Handle ----

namespace {

constexpr uint32_t kTag = 0x43315444u; // "C1TD"

struct seq_smp {
    uint32_t height, width;
    uint8_t profile, loopfilter, multires, fasttx, fastuvmc, extended_mv, dquant, vstransform, overlap,
        syncmarker, rangered, maxbframes, quantizer, finterpflag, rtm;
};

// Both header readers clear this first, so a field the stream does not carry reads as 0. Type 0 is
// the intra picture, the sole type that gets decoded; the others end header parsing early.
struct pic_hdr {
    uint8_t type, rangeredfrm, pqindex, pquant, halfqp, uniform, transac_c, transac_y, transdctab;
    // Advanced profile.
    uint8_t condover, dquantfrm, dqprofile, dqedge, dqbilevel, altpq, acpred_raw, over_raw, any_raw;
};

// Advanced profile sequence header and entry point.
struct seq_adv {
    uint8_t level, colordiff, postprocflag, pulldown, interlace, tfcntrflag, finterpflag, psf, hrd_buckets;
    uint32_t max_w, max_h;
};

struct entry_pt {
    uint8_t panscan, refdist, loopfilter, fastuvmc, extended_mv, dquant, vstransform, overlap, quantizer;
    uint32_t coded_w, coded_h;
};

// Allocated with calloc and released with free, so no constructor or destructor runs: members must
// stay plain data for which all zero bits is a valid start.
struct ctx {
    uint32_t tag;
    // Holds the context's own address, so a byte copy of the context elsewhere fails the check in
    // ctx_of.
    ctx *self;
    int32_t opt;
    int32_t state; // 0 new, 1 simple/main, 2 advanced, 3 refused
    seq_smp seq;
    seq_adv aseq;
    entry_pt ep;
    pic_hdr hdr;
    int32_t cols, rows;
    svc1t_pred pred;
    sthmbc_frmbuf fb;
    // Field widths of the third escape mode; 0 means not read yet. dec_rows clears them at the
    // start of a slice, and the first such escape in it reads them.
    uint8_t esc3_level, esc3_run;
    int32_t pictures;
    // Overlap smoothing: the signed samples of two macroblock rows
    // (luma 16 rows, then Cb and Cr 8 rows each), the current and the one
    // above, kept until the edge between them is smoothed.
    int16_t *ov_rows[2];
    // Advanced profile, per macroblock: the ACPRED and OVERFLAGS bits and
    // the signed MQUANT; per row: 1 where a slice starts.
    uint8_t *acpred_pl, *over_pl, *slice_top;
    // A negative value marks a quantiser that mb_quant changed for this macroblock; the half step
    // is then left out of its scale.
    int8_t *mq;
    int32_t next_row; // first macroblock row not decoded yet
    bool smooth_all;  // every edge smoothed (no per-macroblock flags)
};

struct ac_vlcs {
    uint32_t pool[8][4096];
    msm4_vlc vlc[8];
    bool ok;
};

const ac_vlcs *ac_tables()
{
    // Built on first use and kept for the life of the process; C++ runs the initialiser of a
    // function static once even with several threads. A failed allocation or build is remembered
    // as well, so later calls return null without another try.
    static const ac_vlcs *t = [] {
        ac_vlcs *v = new (std::nothrow) ac_vlcs;
        if (!v) return static_cast<ac_vlcs *>(nullptr);
        v->ok = true;
        for (int m = 0; m < 8; ++m)
            if (msm4_vlc_build(v->pool[m], 4096, svc1t_ac_codes[m], svc1t_ac_size[m], &v->vlc[m]) < 0) v->ok = false;
        return v;
    }();
    return t && t->ok ? t : nullptr;
}

ctx *ctx_of(void *h)
{
    ctx *c = static_cast<ctx *>(h);
    // The tag is compared first, then the self pointer; svc1td_delete clears both before it frees
    // the context.
    return c && c->tag == kTag && c->self == c ? c : nullptr;
}

inline uint32_t rl32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

inline int32_t read012(s263t_bits *b)
{
    // A code of one or two bits: 0 gives 0, 10 gives 1 and 11 gives 2.
    if (!s263t_read(b, 1)) return 0;
    return 1 + int32_t(s263t_read(b, 1));
}

// Picture header of the simple and main profiles: 0, or -1.
int32_t vld_plh(ctx *h, s263t_bits *b)
{
    const seq_smp &s = h->seq;
    pic_hdr &p = h->hdr;
    p = pic_hdr{};
    if (s.finterpflag) s263t_skip(b, 1);
    s263t_skip(b, 2);
    if (s.rangered) p.rangeredfrm = uint8_t(s263t_read(b, 1));
    // The second bit exists just in streams that allow B pictures. Without them 0 means intra;
    // with them 01 means intra and 00 means B. Dropping the maxbframes test would shift the rest
    // of the header by one bit.
    if (s263t_read(b, 1)) p.type = 2;
    else if (s.maxbframes && !s263t_read(b, 1)) p.type = 3;
    else p.type = 0;
    // Reports success with the rest of the header unread, so the caller must look at type before
    // it decodes.
    if (p.type != 0) return 0;
    s263t_skip(b, 7);
    p.pqindex = uint8_t(s263t_read(b, 5));
    // Index 0 is refused, which also keeps the quantiser at 1 or more for the table lookups that
    // follow.
    if (!p.pqindex) return -1;
    p.pquant = s.quantizer == 0 ? svc1t_pquant_implicit[p.pqindex] : p.pqindex;
    if (p.pqindex <= 8) p.halfqp = uint8_t(s263t_read(b, 1));
    // The quantizer field decides where uniform comes from: the index (0), a bit in the picture
    // header (1), or a fixed no (2) or yes (3).
    switch (s.quantizer) {
    case 0: p.uniform = p.pqindex <= 8; break;
    case 1: p.uniform = uint8_t(s263t_read(b, 1)); break;
    case 2: p.uniform = 0; break;
    default: p.uniform = 1; break;
    }
    if (s.extended_mv) { // MVRANGE
        // One to three bits, ending at the first 0. The value has no use in an intra picture but
        // must be passed over to reach the next field.
        for (int k = 0; k < 3 && s263t_read(b, 1); ++k) {}
    }
    if (s.multires) s263t_skip(b, 2);
    p.transac_c = uint8_t(read012(b));
    p.transac_y = uint8_t(read012(b));
    p.transdctab = uint8_t(s263t_read(b, 1));
    return 0;
}

// One AC code: 0, or -1 for a pattern with no code.
int32_t ac_coef(ctx *h, s263t_bits *b, const msm4_vlc &v, int32_t set, int32_t *last, int32_t *run, int32_t *level)
{
    // The last code of a set is its escape. Other codes index the run and level table directly,
    // and those from svc1t_ac_last_from on end the block.
    const int32_t esc = svc1t_ac_size[set] - 1;
    int32_t idx = msm4_vlc_read(b, v);
    if (idx < 0) return -1;
    if (idx != esc) {
        *run = svc1t_ac_run_level[set][idx][0];
        *level = svc1t_ac_run_level[set][idx][1];
        *last = idx >= svc1t_ac_last_from[set];
        if (s263t_read(b, 1)) *level = -*level;
        return 0;
    }
    // After the escape, 1 selects a level offset, 01 a run offset and 00 plain fields for run and
    // level.
    const int32_t mode = s263t_read(b, 1) ? 0 : (s263t_read(b, 1) ? 1 : 2);
    if (mode != 2) {
        idx = msm4_vlc_read(b, v);
        // The code after an escape must be an ordinary one; a second escape is refused as it has
        // no run and level of its own.
        if (idx < 0 || idx == esc) return -1;
        int32_t r = svc1t_ac_run_level[set][idx][0], l = svc1t_ac_run_level[set][idx][1];
        const bool lst = idx >= svc1t_ac_last_from[set];
        // Mode 0 extends the level by a delta looked up by run; mode 1 extends the run by a delta
        // looked up by level, plus one. Both use separate tables for codes that end the block.
        if (mode == 0) l += lst ? svc1t_last_delta_level[set][r] : svc1t_delta_level[set][r];
        else r += (lst ? svc1t_last_delta_run[set][l] : svc1t_delta_run[set][l]) + 1;
        *last = lst;
        *run = r;
        *level = s263t_read(b, 1) ? -l : l;
        return 0;
    }
    *last = int32_t(s263t_read(b, 1));
    if (!h->esc3_level) {
        // Small quantisers, and pictures with varying ones, send the level width in 3 bits, or as
        // 0 and 2 more bits for widths 8 to 11. Otherwise zeros are counted up to six and 2 is
        // added: 001 gives a width of 4, and six zeros give 8 with no closing 1.
        if (h->hdr.pquant < 8 || h->hdr.dquantfrm) {
            int32_t n = int32_t(s263t_read(b, 3));
            if (!n) n = int32_t(s263t_read(b, 2)) + 8;
            h->esc3_level = uint8_t(n);
        } else {
            int32_t n = 0;
            while (n < 6 && !s263t_read(b, 1)) ++n;
            h->esc3_level = uint8_t(n + 2);
        }
        h->esc3_run = uint8_t(3 + s263t_read(b, 2));
    }
    *run = int32_t(s263t_read(b, h->esc3_run));
    // In this mode the sign comes before the magnitude; in the other modes it is the last bit.
    const bool neg = s263t_read(b, 1);
    const int32_t l = int32_t(s263t_read(b, h->esc3_level));
    *level = neg ? -l : l;
    return 0;
}

// Decodes block n of macroblock (x, y) into blk (dequantised): 0 or -1.
// top: the row above is outside the picture or the slice.
int32_t dec_blk(ctx *h, s263t_bits *b, int32_t x, int32_t y, int32_t n, bool coded, bool acpred, bool top,
                int16_t *blk)
{
    const msm4_tables *mt = msm4_tables_get();
    const pic_hdr &p = h->hdr;
    const bool adv = h->state == 2;
    const int32_t mqv = adv ? h->mq[y * h->cols + x] : p.pquant;
    // The absolute quantiser indexes the step table, while the sign decides the half step. With a
    // quantiser of 5 and halfqp 1 the AC scale is 11, and with -5 it is 10.
    const int32_t quant = std::abs(mqv), step = svc1t_dc_step[quant];
    const int32_t hq = mqv < 0 ? 0 : p.halfqp;
    int32_t dc = msm4_vlc_read(b, mt->dc[p.transdctab][n < 4 ? 0 : 1]);
    if (dc < 0) return -1;
    if (dc) {
        // Quantisers 1 and 2 have finer DC levels and send 2 or 1 extra bits. With quantiser 1,
        // code 1 covers 1 to 4 and code 2 covers 5 to 8, so the ranges join without a gap. An
        // escape reads 8 bits plus the same extra ones.
        const int32_t m = (quant == 1 || quant == 2) ? 3 - quant : 0;
        if (dc == MSM4_DC_ESCAPE) dc = int32_t(s263t_read(b, 8 + m));
        else if (m) dc = (dc << m) + int32_t(s263t_read(b, m)) - ((1 << m) - 1);
        if (s263t_read(b, 1)) dc = -dc;
    }
    int32_t left = 0;
    if (adv) {
        dc += svc1t_pred_dc_adv(&h->pred, h->mq, x, y, n, top, &left);
    } else {
        // The same condition as ov in dec_rows, and the two must agree: it sets whether samples
        // are centred on 0 when they reach the row buffers.
        const bool ov = h->seq.overlap && quant >= 9;
        dc += svc1t_pred_dc(&h->pred, x, y, n, step, ov, &left);
    }
    svc1t_pred_blk *cur = svc1t_pred_at(&h->pred, x, y, n);
    // The stored level includes the prediction and is not yet multiplied by the step, which is the
    // form the blocks to the right and below predict from.
    cur->dc = int16_t(dc);
    std::memset(blk, 0, 64 * sizeof(int16_t));
    blk[0] = int16_t(dc * step);
    const int32_t wrap = n < 4 ? h->pred.yw : h->pred.cw;
    const int32_t scale = 2 * quant + hq;
    int16_t lv[64] = {};
    if (coded) {
        const int32_t set = n < 4 ? svc1t_luma_set(p.transac_y, p.pqindex) : svc1t_chroma_set(p.transac_c, p.pqindex);
        const ac_vlcs *t = ac_tables();
        if (!t) return -1;
        // With AC prediction the scan follows the direction found by the DC prediction, so that
        // has to run first: scan 2 for left, scan 1 for above.
        const uint8_t *zz = acpred ? svc1t_scan[left ? 2 : 1] : svc1t_scan[0];
        int32_t i = 1, last = 0;
        while (!last) {
            int32_t run, level;
            if (ac_coef(h, b, t->vlc[set], set, &last, &run, &level) < 0) return -1;
            // i counts scan places and starts past the DC. A run of 3 from i 1 puts the level at
            // scan place 4 and leaves i at 5. A run that leaves the block ends it without an
            // error; the test stands before the store and keeps the index within 63.
            i += run;
            if (i > 63) break;
            lv[zz[i++]] = int16_t(level);
        }
        // Reading past the end shows up as a negative count of bits left, so one test after the
        // loop covers the codes read so far.
        if (s263t_bits_left(b) < 0) return -1;
    }
    if (acpred) {
        int16_t line[8];
        bool use = true;
        if (adv) use = svc1t_pred_ac_adv(&h->pred, h->mq, x, y, n, top, left, p.halfqp, line) != 0;
        else std::memcpy(line, (left ? cur - 1 : cur - wrap)->ac + (left ? 0 : 8), sizeof line);
        if (use) {
            // The prediction is added to levels, before dequantisation: to the first column when
            // it came from the left, to the first row when it came from above.
            if (left)
                for (int k = 1; k < 8; ++k) lv[8 * k] = int16_t(lv[8 * k] + line[k]);
            else
                for (int k = 1; k < 8; ++k) lv[k] = int16_t(lv[k] + line[k]);
        }
    }
    // Without coefficients only the predicted line is non-zero.
    for (int k = 1; k < 8; ++k) {
        // Saved after the prediction was added, and whether or not this block used it, because a
        // later neighbour may predict from this one. Both the column and the row are kept since
        // the direction is that neighbour's choice.
        cur->ac[k] = lv[8 * k];
        cur->ac[k + 8] = lv[k];
    }
    svc1t_dsp_best()->dequant(blk, lv, scale, quant, p.uniform);
    return 0;
}

// Row y of the overlap buffers, clamped into the frame.
void flush_row(ctx *h, int32_t y)
{
    // Two buffers serve the whole picture, chosen by the parity of the row, so a row must be
    // flushed before the row two below it is decoded.
    const int16_t *rb = h->ov_rows[y & 1];
    const int32_t yw = 16 * h->cols, cw = 8 * h->cols;
    for (int r = 0; r < 16; ++r) {
        uint8_t *d = h->fb.origin[0] + size_t(16 * y + r) * h->fb.luma_stride;
        // Samples in the buffers are centred on 0; adding 128 moves them to the 0 to 255 range
        // before the clamp.
        for (int32_t i = 0; i < yw; ++i) d[i] = clip8(rb[r * yw + i] + 128);
    }
    for (int p = 0; p < 2; ++p)
        for (int r = 0; r < 8; ++r) {
            const int16_t *s = rb + 16 * yw + p * 8 * cw + r * cw;
            uint8_t *d = h->fb.origin[1 + p] + size_t(8 * y + r) * h->fb.chroma_stride;
            for (int32_t i = 0; i < cw; ++i) d[i] = clip8(s[i] + 128);
        }
}

// Whether macroblock (x, y) takes part in overlap smoothing.
inline bool ov_flag(const ctx *h, int32_t x, int32_t y)
{
    // smooth_all has to be tested first: simple and main profile streams have no over_pl, and
    // svc1td_decode sets the flag for them.
    return h->smooth_all || h->over_pl[size_t(y) * h->cols + x];
}

// Smoothing of the horizontal edges of macroblock (x, y): the one to the
// macroblock above (in the other row buffer) and the inner luma edge.
// top: the row above is outside the picture or the slice.
void overlap_mb_hor(ctx *h, int32_t x, int32_t y, bool top)
{
    if (!ov_flag(h, x, y)) return;
    int16_t *rb = h->ov_rows[y & 1];
    const int32_t yw = 16 * h->cols, cw = 8 * h->cols;
    // The inner luma edge lies between rows 7 and 8 and depends on this macroblock alone. Chroma
    // has one block per macroblock and so no inner edge.
    for (int32_t bx = 16 * x; bx < 16 * x + 16; bx += 8) svc1t_overlap_hor(rb + 8 * yw + bx, yw);
    // The edge to the row above needs both macroblocks to take part, and the flag of the one above
    // is looked up only once y is known not to be 0.
    if (y == 0 || top || !ov_flag(h, x, y - 1)) return;
    int16_t *up = h->ov_rows[(y - 1) & 1];
    // The two rows on either side of the edge side by side, so one call
    // sees all four.
    int16_t tmp[4 * 8];
    auto edge = [&](int16_t *upper, int16_t *bottom, int32_t stride) {
        for (int k = 0; k < 8; ++k) {
            tmp[k] = upper[k];
            tmp[8 + k] = upper[stride + k];
            tmp[16 + k] = bottom[k];
            tmp[24 + k] = bottom[stride + k];
        }
        // Row 2 of tmp is the first row below the edge, which is where the kernel expects p. It
        // changes two rows on both sides, hence the copy back of all four.
        svc1t_overlap_hor(tmp + 16, 8);
        for (int k = 0; k < 8; ++k) {
            upper[k] = tmp[k];
            upper[stride + k] = tmp[8 + k];
            bottom[k] = tmp[16 + k];
            bottom[stride + k] = tmp[24 + k];
        }
    };
    // Rows 14 and 15 of the macroblock above meet rows 0 and 1 of this one; for chroma below it is
    // rows 6 and 7.
    for (int32_t bx = 16 * x; bx < 16 * x + 16; bx += 8) edge(up + 14 * yw + bx, rb + bx, yw);
    for (int p = 0; p < 2; ++p)
        edge(up + 16 * yw + p * 8 * cw + 6 * cw + 8 * x, rb + 16 * yw + p * 8 * cw + 8 * x, cw);
}

// Overlap smoothing of macroblock row y once decoded, macroblock by
// macroblock as ffmpeg orders it: the vertical edges of a macroblock
// (to its left neighbour and inside), then the horizontal edges of the
// macroblock before it (of the last one as well); with range reduction a
// macroblock's samples are doubled after that step, so its horizontal
// edges and the next one's left edge see them doubled (the last
// column's horizontal edges do not). The row above is then final.
// smooth 0: no smoothing (advanced pictures without overlap).
void overlap_row(ctx *h, int32_t y, bool top, bool smooth)
{
    int16_t *rb = h->ov_rows[y & 1];
    const int32_t yw = 16 * h->cols, cw = 8 * h->cols;
    int16_t *c[2] = {rb + 16 * yw, rb + 16 * yw + 8 * cw};
    for (int32_t x = 0; smooth && x < h->cols; ++x) {
        // The edge to the left neighbour needs both flags, the inner luma edge just this
        // macroblock's. fl is false in column 0, so nothing is read left of the buffer.
        const bool fc = ov_flag(h, x, y), fl = x && fc && ov_flag(h, x - 1, y);
        for (int32_t bx = 16 * x; bx < 16 * x + 16; bx += 8) {
            if (bx == 16 * x ? !fl : !fc) continue;
            svc1t_overlap_ver(rb + bx, yw);
            svc1t_overlap_ver(rb + 8 * yw + bx, yw);
        }
        if (fl)
            for (int p = 0; p < 2; ++p) svc1t_overlap_ver(c[p] + 8 * x, cw);
        // Horizontal edges run one macroblock late because the left edge of macroblock x changes
        // the last two columns of macroblock x - 1, and these must be done first. The last column
        // has no successor, so its own edges follow at once.
        if (x) overlap_mb_hor(h, x - 1, y, top);
        if (x == h->cols - 1) overlap_mb_hor(h, x, y, top);
        // A plain doubling is enough since the samples are centred on 0; dec_rows subtracts 64
        // first when they are not. The flag is set by the simple and main profile header alone,
        // where this function is called with smooth true.
        if (h->hdr.rangeredfrm) {
            for (int r = 0; r < 16; ++r)
                for (int k = 0; k < 16; ++k) rb[r * yw + 16 * x + k] = int16_t(rb[r * yw + 16 * x + k] * 2);
            for (int p = 0; p < 2; ++p)
                for (int r = 0; r < 8; ++r)
                    for (int k = 0; k < 8; ++k) c[p][r * cw + 8 * x + k] = int16_t(c[p][r * cw + 8 * x + k] * 2);
        }
    }
    // Row y - 1 has now had its lower edge smoothed. At the start of a later slice it was flushed
    // already, and this writes the same samples again.
    if (y > 0) flush_row(h, y - 1);
}

// The loop filter of an intra picture: every horizontal block edge, then
// every vertical one, with PQUANT; no edge along the top of a slice.
void loop_filter(ctx *h)
{
    const int32_t pq = h->hdr.pquant;
    const int32_t ys = h->fb.luma_stride, cs = h->fb.chroma_stride;
    const int32_t yw = 16 * h->cols, yh = 16 * h->rows;
    // slice_top is null outside the advanced profile, and then no row counts as a slice start.
    auto slice_edge = [&](int32_t mb_row) { return h->slice_top && h->slice_top[mb_row]; };
    for (int32_t r = 8; r < yh; r += 8)
        if (r % 16 || !slice_edge(r / 16)) svc1t_lf_edge(h->fb.origin[0] + size_t(r) * ys, 1, ys, yw, pq);
    for (int p = 1; p < 3; ++p)
        for (int32_t r = 8; r < yh / 2; r += 8)
            if (!slice_edge(r / 8)) svc1t_lf_edge(h->fb.origin[p] + size_t(r) * cs, 1, cs, yw / 2, pq);
    for (int32_t c = 8; c < yw; c += 8) svc1t_lf_edge(h->fb.origin[0] + c, ys, 1, yh, pq);
    for (int p = 1; p < 3; ++p)
        for (int32_t c = 8; c < yw / 2; c += 8) svc1t_lf_edge(h->fb.origin[p] + c, cs, 1, yh / 2, pq);
}

// The macroblock quantiser of the VOPDQUANT profile: 0, or -1.
int32_t mb_quant(ctx *h, s263t_bits *b, int32_t x, int32_t y, int32_t *mqv)
{
    const pic_hdr &p = h->hdr;
    // The picture quantiser is the default and stays positive; each value chosen below in its
    // place is negated, which is how the rest of the decoder recognises it.
    int32_t m = p.pquant;
    if (p.dquantfrm) {
        int32_t edges = 0;
        if (p.dqprofile == 3) {
            if (p.dqbilevel) {
                // One bit per macroblock selects between the two quantisers. In the other form 3
                // bits are added to the picture quantiser, so 6 with 2 gives -8, and the value 7
                // announces a 5-bit quantiser instead.
                m = s263t_read(b, 1) ? -int32_t(p.altpq) : p.pquant;
            } else {
                const int32_t d = int32_t(s263t_read(b, 3));
                m = d != 7 ? -(p.pquant + d) : -int32_t(s263t_read(b, 5));
            }
        } else if (p.dqprofile == 2) {
            edges = 1 << p.dqedge;
        } else if (p.dqprofile == 1) {
            // Two neighbouring edges: dqedge 0 to 3 gives 3, 6, 12 and 9, the remainder wrapping
            // 24 round to bits 8 and 1. Bit 1 is the left edge, 2 the top, 4 the right and 8 the
            // bottom.
            edges = (3 << p.dqedge) % 15;
        } else {
            edges = 15;
        }
        if (((edges & 1) && x == 0) || ((edges & 2) && y == 0) || ((edges & 4) && x == h->cols - 1) ||
            ((edges & 8) && y == h->rows - 1))
            m = -int32_t(p.altpq);
        if (m == 0 || m > 31 || m < -31) return -1;
    }
    *mqv = m;
    return 0;
}

// The intra macroblocks of rows next_row to row_end - 1: 0 or -1. The
// first of them starts a slice (or the picture).
int32_t dec_rows(ctx *h, s263t_bits *b, int32_t row_end)
{
    const msm4_tables *mt = msm4_tables_get();
    if (!mt) return -1;
    const bool adv = h->state == 2;
    const int32_t row0 = h->next_row;
    h->esc3_level = h->esc3_run = 0;
    // At the top of the picture the whole grid is cleared. For a later slice, DC and AC prediction
    // stay inside it through top, so the coded flags are what has to be wiped; grid row 2 * row0
    // holds the lower luma blocks of the macroblock row above.
    if (row0 == 0) svc1t_pred_reset(&h->pred);
    else
        // The row above belongs to another slice: no coded-block prediction
        // from it.
        for (int32_t k = 0; k < h->pred.yw; ++k) h->pred.y[size_t(2 * row0) * h->pred.yw + k].coded = 0;
    if (adv) h->slice_top[row0] = 1;
    // Advanced pictures go through the row buffers even when nothing is smoothed, because their
    // samples are centred on 0 and flush_row adds the offset. Hence two flags: ov for the path,
    // smooth for the filter.
    const bool ov = adv || (h->seq.overlap && h->hdr.pquant >= 9);
    const bool smooth = adv ? h->ep.overlap && (h->hdr.pquant >= 9 || h->hdr.condover) : ov;
    const s263t_dsp *kern = s263t_dsp_best();
    alignas(16) int16_t blk[64];
    for (int32_t y = row0; y < row_end; ++y) {
        const bool top = y == row0;
        for (int32_t x = 0; x < h->cols; ++x) {
            const size_t mb = size_t(y) * h->cols + x;
            int32_t cbp = msm4_vlc_read(b, mt->pattern);
            if (cbp < 0) return -1;
            bool acpred;
            if (adv) {
                // The per-macroblock fields come in a fixed order: AC prediction flag, overlap
                // flag, quantiser. The first two are in the stream here just when their bitplane
                // was sent raw.
                acpred = h->hdr.acpred_raw ? s263t_read(b, 1) != 0 : h->acpred_pl[mb] != 0;
                if (h->hdr.condover == 2 && h->hdr.over_raw) h->over_pl[mb] = uint8_t(s263t_read(b, 1));
                int32_t m;
                if (mb_quant(h, b, x, y, &m) < 0) return -1;
                // Stored before the blocks are decoded, since dec_blk and both advanced predictors
                // read this macroblock's quantiser from mq.
                h->mq[mb] = int8_t(m);
            } else {
                acpred = s263t_read(b, 1) != 0;
            }
            for (int n = 0; n < 6; ++n) {
                // Bit 5 belongs to block 0 and bit 0 to block 5. Luma bits say whether the
                // prediction was wrong, so a 0 with a predicted 1 means coded; chroma bits are
                // used directly.
                int32_t val = (cbp >> (5 - n)) & 1;
                if (n < 4) {
                    val ^= svc1t_pred_coded(&h->pred, x, y, n);
                    // Stored before the next block is looked at, as block 1 predicts from block 0,
                    // and blocks 2 and 3 from both.
                    svc1t_pred_at(&h->pred, x, y, n)->coded = uint8_t(val);
                }
                if (dec_blk(h, b, x, y, n, val, acpred, top, blk) < 0) return -1;
                svc1t_itrans8(blk);
                // Range reduction; with overlap smoothing it comes in the
                // middle of the smoothing (overlap_row).
                if (h->hdr.rangeredfrm && !ov)
                    for (int j = 0; j < 64; ++j) blk[j] = int16_t((blk[j] - 64) * 2);
                if (ov) {
                    int16_t *rb = h->ov_rows[y & 1];
                    int32_t rs = 16 * h->cols;
                    int16_t *o = n < 4 ? rb + (8 * (n >> 1)) * rs + 16 * x + 8 * (n & 1) : nullptr;
                    if (n >= 4) {
                        rs = 8 * h->cols;
                        // Chroma follows the 16 luma rows in the buffer: Cb first, then Cr 8
                        // chroma rows later, the same layout flush_row and overlap_row compute.
                        o = rb + 16 * 16 * h->cols + (n - 4) * 8 * rs + 8 * x;
                    }
                    for (int r = 0; r < 8; ++r) std::memcpy(o + r * rs, blk + 8 * r, 8 * sizeof(int16_t));
                } else {
                    uint8_t *dst;
                    int32_t stride;
                    if (n < 4) {
                        stride = h->fb.luma_stride;
                        dst = h->fb.origin[0] + size_t(16 * y + 8 * (n >> 1)) * stride + 16 * x + 8 * (n & 1);
                    } else {
                        stride = h->fb.chroma_stride;
                        dst = h->fb.origin[n - 3] + size_t(8 * y) * stride + 8 * x;
                    }
                    kern->copy8(dst, stride, blk, 8); // saturating store (H.263 kernels)
                }
            }
            if (s263t_bits_left(b) < 0) return -1;
        }
        if (ov) overlap_row(h, y, top, smooth);
        h->next_row = y + 1;
    }
    // No later row of this slice will touch the last one, and a following slice does not smooth
    // across its top, so the row is final now.
    if (ov && row_end > row0) flush_row(h, row_end - 1);
    return 0;
}

// ---- Advanced profile ----

// One bitplane of the picture into plane (one byte per macroblock): 0, or
// -1 for a tile code that matches no entry. raw: the bits come with the
// macroblocks.
int32_t vld_bitplane(s263t_bits *b, uint8_t *plane, int32_t cols, int32_t rows, uint8_t *raw)
{
    const int32_t invert = int32_t(s263t_read(b, 1));
    int32_t mode; // 0 raw, 1 Norm-2, 2 Diff-2, 3 Norm-6, 4 Diff-6, 5 Rowskip, 6 Colskip
    // The prefix codes are 10 for Norm-2, 11 for Norm-6, 010 for Rowskip, 011 for Colskip, 001 for
    // Diff-2, 0001 for Diff-6 and 0000 for raw.
    if (s263t_read(b, 1)) mode = s263t_read(b, 1) ? 3 : 1;
    else if (s263t_read(b, 1)) mode = s263t_read(b, 1) ? 6 : 5;
    else if (s263t_read(b, 1)) mode = 2;
    else mode = s263t_read(b, 1) ? 4 : 0;
    *raw = mode == 0;
    // Leaves plane as it was: the caller must check raw before it trusts the contents.
    if (mode == 0) return 0;
    const int32_t n = cols * rows;
    std::memset(plane, 0, size_t(n));
    // One flag per column; after a 0 the column stays at the zeros set above, after a 1 it has a
    // bit for each row. rowskip does the same along rows.
    auto colskip = [&](int32_t x0, int32_t nx, int32_t y0, int32_t ny) {
        for (int32_t x = x0; x < x0 + nx; ++x)
            if (s263t_read(b, 1))
                for (int32_t y = y0; y < y0 + ny; ++y) plane[y * cols + x] = uint8_t(s263t_read(b, 1));
    };
    auto rowskip = [&](int32_t x0, int32_t nx, int32_t y0, int32_t ny) {
        for (int32_t y = y0; y < y0 + ny; ++y)
            if (s263t_read(b, 1))
                for (int32_t x = x0; x < x0 + nx; ++x) plane[y * cols + x] = uint8_t(s263t_read(b, 1));
    };
    auto tile6 = [&]() -> int32_t {
        // Codes of up to 13 bits, tried shortest first.
        const uint32_t v = s263t_peek(b, 13);
        for (int len = 1; len <= 13; ++len)
            for (int k = 0; k < 64; ++k)
                if (svc1t_norm6_bits[k] == len && (v >> (13 - len)) == svc1t_norm6_codes[k]) {
                    s263t_skip(b, len);
                    return k;
                }
        return -1;
    };
    switch (mode) {
    case 1:
    case 2:
        for (int32_t i = 0; i < n;) {
            // An odd count sends its first macroblock alone and the rest in pairs: 0 is 0 0, 100
            // is 1 0, 101 is 0 1 and 11 is 1 1. Pairs run on across row ends.
            if (i == 0 && (n & 1)) {
                plane[i++] = uint8_t(s263t_read(b, 1));
                continue;
            }
            int32_t a = 0, c = 0;
            if (s263t_read(b, 1)) {
                if (s263t_read(b, 1)) a = c = 1;
                else if (s263t_read(b, 1)) c = 1;
                else a = 1;
            }
            plane[i++] = uint8_t(a);
            plane[i++] = uint8_t(c);
        }
        break;
    case 3:
    case 4:
        // Upright tiles are used when the height divides by 3 and the width does not. At 20 by 15
        // macroblocks the tiles are 2 wide and 3 high; at 45 by 30 they are 3 wide and 2 high.
        if (rows % 3 == 0 && cols % 3) { // 2 wide, 3 high
            for (int32_t y = 0; y < rows; y += 3)
                for (int32_t x = cols & 1; x < cols; x += 2) {
                    const int32_t t = tile6();
                    if (t < 0) return -1;
                    for (int k = 0; k < 6; ++k) plane[(y + k / 2) * cols + x + (k & 1)] = uint8_t((t >> k) & 1);
                }
            if (cols & 1) colskip(0, 1, 0, rows);
        } else { // 3 wide, 2 high
            // Tiles are aligned to the right and bottom. The columns left over on the left and the
            // row left over at the top come after the tiles in the stream.
            for (int32_t y = rows & 1; y < rows; y += 2)
                for (int32_t x = cols % 3; x < cols; x += 3) {
                    const int32_t t = tile6();
                    if (t < 0) return -1;
                    for (int k = 0; k < 6; ++k) plane[(y + k / 3) * cols + x + k % 3] = uint8_t((t >> k) & 1);
                }
            const int32_t x0 = cols % 3;
            if (x0) colskip(0, x0, 0, rows);
            // Starts at x0 because the column pass has already read the corner.
            if (rows & 1) rowskip(x0, cols - x0, 0, 1);
        }
        break;
    case 5: rowskip(0, cols, 0, rows); break;
    default: colskip(0, cols, 0, rows); break;
    }
    // In the Diff modes the decoded bits are differences from a prediction. The walk must go left
    // to right and top to bottom, as it uses neighbours already restored in the same plane. When
    // left and above differ, invert itself is the prediction.
    if (mode == 2 || mode == 4) {
        for (int32_t y = 0; y < rows; ++y)
            for (int32_t x = 0; x < cols; ++x) {
                uint8_t *v = plane + y * cols + x;
                int32_t pr;
                if (!x && !y) pr = invert;
                else if (!y) pr = v[-1];
                else if (!x) pr = v[-cols];
                else pr = v[-1] != v[-cols] ? invert : v[-1];
                *v = uint8_t(*v ^ pr);
            }
    } else if (invert) {
        for (int32_t i = 0; i < n; ++i) plane[i] ^= 1;
    }
    return s263t_bits_left(b) < 0 ? -1 : 0;
}

// Advanced sequence header (after the start code): 0, -102 (interlaced
// or not 4:2:0) or -105 (not advanced profile, or cut short).
int32_t vld_slh(s263t_bits *b, seq_adv *q)
{
    *q = seq_adv{};
    if (s263t_read(b, 2) != 3) return STHMBC_ERR_DATA;
    q->level = uint8_t(s263t_read(b, 3));
    q->colordiff = uint8_t(s263t_read(b, 2));
    s263t_skip(b, 8); // FRMRTQ_POSTPROC, BITRTQ_POSTPROC
    q->postprocflag = uint8_t(s263t_read(b, 1));
    // Sizes are coded in units of two samples, less one: 959 stands for 1920.
    q->max_w = 2 * (s263t_read(b, 12) + 1);
    q->max_h = 2 * (s263t_read(b, 12) + 1);
    q->pulldown = uint8_t(s263t_read(b, 1));
    q->interlace = uint8_t(s263t_read(b, 1));
    // Returns before the rest is parsed, so q is only partly filled and must not be used.
    if (q->interlace) return STHMBC_ERR_FEATURE;
    q->tfcntrflag = uint8_t(s263t_read(b, 1));
    q->finterpflag = uint8_t(s263t_read(b, 1));
    s263t_skip(b, 1);
    q->psf = uint8_t(s263t_read(b, 1));
    if (s263t_read(b, 1)) { // display extension: recorded only
        // Nothing here is kept, but each optional part has to be stepped over by its exact length,
        // or the buffer parameters after it would be read from the wrong bit.
        s263t_skip(b, 28);
        if (s263t_read(b, 1) && s263t_read(b, 4) == 15) s263t_skip(b, 16);
        if (s263t_read(b, 1)) s263t_skip(b, s263t_read(b, 1) ? 16 : 12);
        if (s263t_read(b, 1)) s263t_skip(b, 24);
    }
    if (s263t_read(b, 1)) {
        // The count is kept because the entry point header carries 8 bits for each bucket and
        // cannot be parsed without it.
        q->hrd_buckets = uint8_t(s263t_read(b, 5));
        s263t_skip(b, 8);
        for (int k = 0; k < q->hrd_buckets; ++k) s263t_skip(b, 32);
    }
    // Overruns are caught here once for the whole header; the fields read before this point may be
    // meaningless when it fails.
    if (s263t_bits_left(b) < 0) return STHMBC_ERR_DATA;
    return q->colordiff == 1 ? 0 : STHMBC_ERR_FEATURE;
}

// Entry point header: 0 or -1.
int32_t vld_elh(ctx *h, s263t_bits *b)
{
    entry_pt &e = h->ep;
    e = entry_pt{};
    const uint32_t broken = s263t_read(b, 1), closed = s263t_read(b, 1);
    if (broken && closed) return -1;
    e.panscan = uint8_t(s263t_read(b, 1));
    e.refdist = uint8_t(s263t_read(b, 1));
    e.loopfilter = uint8_t(s263t_read(b, 1));
    e.fastuvmc = uint8_t(s263t_read(b, 1));
    e.extended_mv = uint8_t(s263t_read(b, 1));
    e.dquant = uint8_t(s263t_read(b, 2));
    e.vstransform = uint8_t(s263t_read(b, 1));
    e.overlap = uint8_t(s263t_read(b, 1));
    e.quantizer = uint8_t(s263t_read(b, 2));
    // Depends on the bucket count in aseq, so a sequence header must have been read before.
    for (int k = 0; k < h->aseq.hrd_buckets; ++k) s263t_skip(b, 8);
    e.coded_w = h->aseq.max_w;
    e.coded_h = h->aseq.max_h;
    if (s263t_read(b, 1)) {
        e.coded_w = 2 * (s263t_read(b, 12) + 1);
        e.coded_h = 2 * (s263t_read(b, 12) + 1);
        if (e.coded_w > h->aseq.max_w || e.coded_h > h->aseq.max_h) return -1;
    }
    if (e.extended_mv) s263t_skip(b, 1);
    if (s263t_read(b, 1)) s263t_skip(b, 3); // range mapping: read, not applied
    if (s263t_read(b, 1)) s263t_skip(b, 3);
    return s263t_bits_left(b) < 0 ? -1 : 0;
}

// Advanced progressive picture header: 0 or -1; a picture other than I
// is read up to its type.
int32_t vld_plh_ap(ctx *h, s263t_bits *b)
{
    const seq_adv &q = h->aseq;
    const entry_pt &e = h->ep;
    pic_hdr &p = h->hdr;
    p = pic_hdr{};
    int32_t t = 0;
    while (t < 4 && s263t_read(b, 1)) ++t;
    // The type is the number of 1 bits before a 0, with four as the limit: 0 is P, 10 is B, 110 is
    // I, 1110 is BI and 1111 a skipped picture.
    static const uint8_t kType[5] = {2, 3, 0, 1, 4}; // P, B, I, BI, skipped
    p.type = kType[t];
    if (p.type != 0) return 0;
    if (q.tfcntrflag) s263t_skip(b, 8);
    int32_t rptfrm = 0;
    if (q.pulldown) rptfrm = int32_t(s263t_read(b, 2));
    if (e.panscan && s263t_read(b, 1))
        for (int k = 0; k < (q.pulldown ? rptfrm + 1 : 1); ++k) s263t_skip(b, 64);
    s263t_skip(b, 1); // RNDCTRL
    if (q.finterpflag) s263t_skip(b, 1);
    p.pqindex = uint8_t(s263t_read(b, 5));
    if (!p.pqindex) return -1;
    p.pquant = e.quantizer == 0 ? svc1t_pquant_implicit[p.pqindex] : p.pqindex;
    if (p.pqindex <= 8) p.halfqp = uint8_t(s263t_read(b, 1));
    switch (e.quantizer) {
    case 0: p.uniform = p.pqindex <= 8; break;
    case 1: p.uniform = uint8_t(s263t_read(b, 1)); break;
    case 2: p.uniform = 0; break;
    default: p.uniform = 1; break;
    }
    if (q.postprocflag) s263t_skip(b, 2);
    if (vld_bitplane(b, h->acpred_pl, h->cols, h->rows, &p.acpred_raw) < 0) return -1;
    p.any_raw = p.acpred_raw;
    // From a quantiser of 9 up, overlap applies to the whole picture and no code is sent. Below
    // that condover is 0 for none, 1 for the whole picture and 2 for a flag per macroblock.
    if (e.overlap && p.pquant <= 8) {
        p.condover = uint8_t(read012(b));
        if (p.condover == 2) {
            if (vld_bitplane(b, h->over_pl, h->cols, h->rows, &p.over_raw) < 0) return -1;
            p.any_raw = uint8_t(p.any_raw | p.over_raw);
        }
    }
    p.transac_c = uint8_t(read012(b));
    p.transac_y = uint8_t(read012(b));
    p.transdctab = uint8_t(s263t_read(b, 1));
    if (e.dquant) {
        // DQUANT 2: ALTPQUANT on all four edges, as DQUANTFRM 1 with
        // DQPROFILE 0 (libavcodec ignores it).
        bool alt = true;
        p.dquantfrm = 1;
        if (e.dquant != 2) {
            p.dquantfrm = uint8_t(s263t_read(b, 1));
            alt = p.dquantfrm;
            if (p.dquantfrm) {
                p.dqprofile = uint8_t(s263t_read(b, 2));
                if (p.dqprofile == 1 || p.dqprofile == 2) p.dqedge = uint8_t(s263t_read(b, 2));
                if (p.dqprofile == 3) {
                    p.dqbilevel = uint8_t(s263t_read(b, 1));
                    alt = p.dqbilevel;
                    if (!p.dqbilevel) p.halfqp = 0;
                }
            }
        }
        if (alt) {
            const int32_t d = int32_t(s263t_read(b, 3));
            // The alternative quantiser is at least one above the picture's: 6 with a code of 2
            // gives 9. The sum can exceed 31, which mb_quant refuses when a macroblock uses it.
            p.altpq = uint8_t(d == 7 ? s263t_read(b, 5) : p.pquant + d + 1);
        }
    }
    return s263t_bits_left(b) < 0 ? -1 : 0;
}

// Offset of the first start code 00 00 01 at from + 1 or later, or size.
int32_t find_chunk(const uint8_t *d, int32_t from, int32_t size)
{
    // The search begins one byte on, so that the start code at from does not find itself.
    for (int32_t i = from + 1; i + 3 <= size; ++i)
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) return i;
    return size;
}

// The payload of the chunk [from + 4, to) with the emulation-prevention
// bytes dropped (a 0x03 after two zero bytes); its length.
int32_t unescape(const uint8_t *d, int32_t from, int32_t to, uint8_t *out)
{
    int32_t n = 0, zeros = 0;
    for (int32_t i = from + 4; i < to; ++i) {
        // The zero count restarts after a dropped byte, so 00 00 03 01 becomes 00 00 01. out needs
        // room for at most to - from - 4 bytes.
        if (d[i] == 3 && zeros >= 2) {
            zeros = 0;
            continue;
        }
        zeros = d[i] ? 0 : zeros + 1;
        out[n++] = d[i];
    }
    return n;
}

int32_t alloc_seq(ctx *h, int32_t cols, int32_t rows, bool adv)
{
    h->cols = cols;
    h->rows = rows;
    const size_t mbs = size_t(cols) * rows;
    // What an earlier failed set-up left is freed first.
    sthmbc_frmbuf_free(&h->fb);
    // Pointers are set to null once freed, so after a failure below each one is either null or
    // owned by the context, and svc1td_delete can free them without knowing how far the set-up
    // got.
    for (int16_t *&r : h->ov_rows) {
        std::free(r);
        r = nullptr;
    }
    std::free(h->acpred_pl);
    std::free(h->over_pl);
    std::free(h->slice_top);
    std::free(h->mq);
    h->acpred_pl = h->over_pl = h->slice_top = nullptr;
    h->mq = nullptr;
    if (svc1t_pred_alloc(&h->pred, cols, rows) < 0 || sthmbc_frmbuf_alloc(&h->fb, 16 * cols, 16 * rows) != 0)
        return STHMBC_ERR_NOMEM;
    if (adv || h->seq.overlap)
        for (int k = 0; k < 2; ++k) {
            // 384 samples per macroblock column: 256 of luma and 64 for each chroma plane.
            h->ov_rows[k] = static_cast<int16_t *>(std::malloc(sizeof(int16_t) * 384 * size_t(cols)));
            if (!h->ov_rows[k]) return STHMBC_ERR_NOMEM;
        }
    if (adv) {
        h->acpred_pl = static_cast<uint8_t *>(std::calloc(mbs, 1));
        h->over_pl = static_cast<uint8_t *>(std::calloc(mbs, 1));
        h->mq = static_cast<int8_t *>(std::calloc(mbs, 1));
        h->slice_top = static_cast<uint8_t *>(std::calloc(size_t(rows), 1));
        if (!h->acpred_pl || !h->over_pl || !h->mq || !h->slice_top) return STHMBC_ERR_NOMEM;
    }
    return 0;
}

int32_t setup_smp(ctx *h, const uint8_t *p, int32_t size)
{
    // The fixed 36-byte sequence header: a marker byte at offset 3, then a 4-byte and a 12-byte
    // record, recognised by their lengths.
    if (size < 36 || p[3] != 0xC5 || rl32(p + 4) != 4 || rl32(p + 20) != 12) return STHMBC_ERR_ENDED;
    // The configuration word is taken with its first byte on top, unlike the lengths and the
    // picture size around it, which are little-endian.
    const uint32_t c = uint32_t(p[8]) << 24 | uint32_t(p[9]) << 16 | uint32_t(p[10]) << 8 | p[11];
    seq_smp &s = h->seq;
    s.profile = uint8_t(c >> 28);
    s.loopfilter = (c >> 19) & 1;
    s.multires = (c >> 17) & 1;
    s.fasttx = (c >> 16) & 1;
    s.fastuvmc = (c >> 15) & 1;
    s.extended_mv = (c >> 14) & 1;
    s.dquant = (c >> 12) & 3;
    s.vstransform = (c >> 11) & 1;
    s.overlap = (c >> 9) & 1;
    s.syncmarker = (c >> 8) & 1;
    s.rangered = (c >> 7) & 1;
    s.maxbframes = (c >> 4) & 7;
    s.quantizer = (c >> 2) & 3;
    s.finterpflag = (c >> 1) & 1;
    s.rtm = c & 1;
    if ((s.profile != 0 && s.profile != 4 && s.profile != 8) || !s.rtm) return STHMBC_ERR_FEATURE;
    s.height = rl32(p + 12);
    s.width = rl32(p + 16);
    if (s.profile == 8) {
        // State 3 is final: this call reports a bad argument, and later ones skip the set-up and
        // return STHMBC_ERR_ENDED.
        h->state = 3;
        return STHMBC_ERR_ARG;
    }
    // Macroblock counts stay within 8 bits.
    if (!s.width || !s.height || s.width > 255 * 16 || s.height > 255 * 16) return STHMBC_ERR_FEATURE;
    const int32_t rc = alloc_seq(h, int32_t((s.width + 15) / 16), int32_t((s.height + 15) / 16), false);
    if (rc) return rc;
    // Set last, so a failed set-up leaves the state at 0 and the next call expects the sequence
    // header again.
    h->state = 1;
    return 0;
}

} // namespace

extern "C" {

void *svc1td_create(int32_t option, int32_t *err)
{
    ctx *h = static_cast<ctx *>(std::calloc(1, sizeof(ctx)));
    if (!h) {
        if (err) *err = STHMBC_ERR_NOMEM;
        return nullptr;
    }
    h->tag = kTag;
    h->self = h;
    h->opt = option;
    if (err) *err = 0;
    return h;
}

void svc1td_delete(void *handle)
{
    ctx *h = ctx_of(handle);
    if (!h) return;
    svc1t_pred_free(&h->pred);
    sthmbc_frmbuf_free(&h->fb);
    std::free(h->ov_rows[0]);
    std::free(h->ov_rows[1]);
    std::free(h->acpred_pl);
    std::free(h->over_pl);
    std::free(h->mq);
    std::free(h->slice_top);
    h->tag = 0;
    h->self = nullptr;
    std::free(h);
}

} // extern "C"

namespace {

void output(ctx *h, sthmbc_opt *opt, simgp_img *out, sthmbc_info *info)
{
    if (out) {
        // The description borrows the planes of the context's own frame buffer, at the full
        // macroblock size; the size from the sequence header goes to info separately. Without out
        // no resizing takes place, but info is still filled.
        simgp_img pic{};
        pic.width[0] = 16 * h->cols;
        pic.width[1] = pic.width[2] = 8 * h->cols;
        pic.height[0] = 16 * h->rows;
        pic.height[1] = pic.height[2] = 8 * h->rows;
        pic.stride[0] = h->fb.luma_stride;
        pic.stride[1] = pic.stride[2] = h->fb.chroma_stride;
        pic.buf_height[0] = h->fb.height;
        pic.buf_height[1] = pic.buf_height[2] = h->fb.chroma_height;
        for (int k = 0; k < 3; ++k) pic.plane[k] = h->fb.origin[k];
        pic.fmt = SIMGP_FMT_YUV420;
        sthmbcd_rsz(&pic, opt, out, info);
    }
    if (info) {
        info->decoded_width = int32_t(h->state == 2 ? h->aseq.max_w : h->seq.width);
        info->decoded_height = int32_t(h->state == 2 ? h->aseq.max_h : h->seq.height);
        info->picture = 1;
    }
}

// The chunk walk of an advanced-profile input from offset pos: 0 with a
// picture, or a negative code.
int32_t decode_adv(ctx *h, const uint8_t *p, int32_t size, int32_t pos, sthmbc_opt *opt, simgp_img *out,
                   sthmbc_info *info)
{
    // One scratch buffer serves the chunks in turn. It is as long as the input, and unescaping
    // does not lengthen a chunk.
    uint8_t *buf = static_cast<uint8_t *>(std::malloc(size_t(size) + 8));
    if (!buf) return STHMBC_ERR_NOMEM;
    // The assumed outcome: a break out of the walk reports bad data unless a branch has set
    // another code first.
    int32_t rc = STHMBC_ERR_DATA;
    bool in_pic = false; // an I picture started and not complete
    while (pos + 4 <= size) {
        const int32_t end = find_chunk(p, pos, size);
        const uint8_t suffix = p[pos + 3];
        // A chunk that does not start with a start code (data before the
        // first one) is not one of ours.
        if (p[pos] || p[pos + 1] || p[pos + 2] != 1) break;
        const int32_t n = unescape(p, pos, end, buf);
        s263t_bits b;
        s263t_bits_init(&b, buf, n);
        // Rows a picture's chunk covers: up to the address of a slice that
        // follows, else to the end of the picture.
        // User data in between is skipped.
        int32_t row_end = h->rows, nx = end;
        while (nx + 4 <= size && p[nx + 3] >= 0x1B && p[nx + 3] <= 0x1F) nx = find_chunk(p, nx, size);
        // The address is the first 9 bits of the slice chunk: bytes 04 80 give row 9, so the
        // current chunk covers the rows up to 8.
        if (nx + 6 <= size && p[nx + 3] == 0x0B) row_end = int32_t((uint32_t(p[nx + 4]) << 1) | (p[nx + 5] >> 7));
        if (suffix == 0x0F) {
            seq_adv q;
            // A repeated header must describe the same picture size: the
            // buffers are those of the first.
            if (vld_slh(&b, &q) != 0 || q.max_w != h->aseq.max_w || q.max_h != h->aseq.max_h) break;
            h->aseq = q;
        } else if (suffix == 0x0E) {
            if (vld_elh(h, &b) < 0) break;
        } else if (suffix == 0x0D) {
            // A new picture drops one that was not finished: rows start from 0 again and the slice
            // marks of the old picture are cleared for the loop filter.
            in_pic = false;
            h->next_row = 0;
            std::memset(h->slice_top, 0, size_t(h->rows));
            if (vld_plh_ap(h, &b) < 0) break;
            if (h->hdr.type != 0) {
                rc = STHMBC_ERR_ENDED;
                break;
            }
            h->smooth_all = h->hdr.pquant >= 9 || h->hdr.condover == 1;
            in_pic = true;
            // For the first chunk of a picture an address out of range falls back to the whole
            // height; for a slice, further down, it ends the walk.
            if (row_end <= 0 || row_end > h->rows) row_end = h->rows;
            if (dec_rows(h, &b, row_end) < 0) break;
        } else if (suffix == 0x0B) {
            if (!in_pic) {
                if (h->hdr.type != 0) rc = STHMBC_ERR_ENDED;
                break;
            }
            const int32_t addr = int32_t(s263t_read(&b, 9));
            if (s263t_read(&b, 1)) {
                // A slice may repeat the picture header. If the repeated one is not intra, the old
                // header is put back and the slice is passed over; next_row then stays put, so a
                // later slice must still start at this row.
                pic_hdr keep = h->hdr;
                if (vld_plh_ap(h, &b) < 0) break;
                if (h->hdr.type != 0) {
                    h->hdr = keep;
                    pos = end;
                    continue;
                }
                h->smooth_all = h->hdr.pquant >= 9 || h->hdr.condover == 1;
            }
            // Slices continue the picture where the last chunk stopped.
            if (addr != h->next_row || row_end <= addr || row_end > h->rows) break;
            if (dec_rows(h, &b, row_end) < 0) break;
        } else if (suffix == 0x0A || (suffix >= 0x1B && suffix <= 0x1F)) {
            // end of sequence, user data
        } else {
            break; // field, reserved
        }
        // Filtering waits for the complete picture because it works across slices' rows in the
        // frame buffer. After one picture the walk stops, and later chunks of the input are not
        // looked at.
        if (in_pic && h->next_row == h->rows) {
            if (h->ep.loopfilter) loop_filter(h);
            ++h->pictures;
            output(h, opt, out, info);
            rc = 0;
            break;
        }
        pos = end;
    }
    std::free(buf);
    return rc;
}

} // namespace

extern "C" {

int32_t svc1td_decode(void *handle, const sthmb_bitb *in, sthmbc_opt *opt, simgp_img *out, sthmbc_info *info)
{
    ctx *h = ctx_of(handle);
    if (!h || !in || !in->addr || !opt) return STHMBC_ERR_ARG;
    const int32_t size = int32_t(uint32_t(uint64_t(in->data_size)));
    if (size <= 0) return STHMBC_ERR_ARG;
    const uint8_t *p = in->addr;
    int32_t pos = 0;
    // The first input settles the format: an advanced sequence start code at offset 0, or else the
    // 36-byte header of the other profiles.
    if (h->state == 0) {
        if (size >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == 0x0F) {
            const int32_t end = find_chunk(p, 0, size);
            uint8_t *buf = static_cast<uint8_t *>(std::malloc(size_t(end) + 8));
            if (!buf) return STHMBC_ERR_NOMEM;
            s263t_bits b;
            s263t_bits_init(&b, buf, unescape(p, 0, end, buf));
            const int32_t rc = vld_slh(&b, &h->aseq);
            std::free(buf);
            if (rc) return rc;
            // Macroblock counts stay within 8 bits.
            const int32_t cols = int32_t((h->aseq.max_w + 15) / 16), rows = int32_t((h->aseq.max_h + 15) / 16);
            if (cols > 255 || rows > 255) return STHMBC_ERR_FEATURE;
            const int32_t ra = alloc_seq(h, cols, rows, true);
            if (ra) return ra;
            // Set before the first picture is decoded, so the buffers and the sequence header are
            // kept even if that picture fails.
            h->state = 2;
            return decode_adv(h, p, size, end, opt, out, info);
        }
        const int32_t rc = setup_smp(h, p, size);
        if (rc) return rc;
        // The first picture follows the sequence header in the same input; later inputs begin
        // directly with a picture record.
        pos = 36;
    } else if (h->state == 2) {
        return decode_adv(h, p, size, find_chunk(p, 0, size), opt, out, info);
    }
    if (h->state != 1) return STHMBC_ERR_ENDED;
    if (size - pos < 8) return STHMBC_ERR_DATA;
    // The record starts with 8 bytes, of which the first three hold the payload length, lowest
    // byte first. Comparing with what is left after them avoids adding to a length taken from the
    // input.
    const uint32_t len = uint32_t(p[pos]) | uint32_t(p[pos + 1]) << 8 | uint32_t(p[pos + 2]) << 16;
    if (!len || len > uint32_t(size - pos - 8)) return STHMBC_ERR_DATA;
    s263t_bits b;
    s263t_bits_init(&b, p + pos + 8, int32_t(len));
    // Pictures other than intra parse without an error but are refused here, before the frame
    // buffer is touched.
    if (vld_plh(h, &b) < 0 || h->hdr.type != 0) return STHMBC_ERR_DATA;
    h->next_row = 0;
    h->smooth_all = true;
    if (dec_rows(h, &b, h->rows) < 0) return STHMBC_ERR_DATA;
    if (h->seq.loopfilter) loop_filter(h);
    ++h->pictures;
    output(h, opt, out, info);
    return 0;
}

// The frame buffer of the last picture, for the tests.
SVC1_API int32_t svc1td_frame(void *handle, const uint8_t **planes, int32_t *strides)
{
    ctx *h = ctx_of(handle);
    // Needs at least one finished picture. The planes handed out belong to the context and become
    // invalid when it is deleted.
    if (!h || !h->fb.origin[0] || !h->pictures) return -1;
    for (int k = 0; k < 3; ++k) planes[k] = h->fb.origin[k];
    strides[0] = h->fb.luma_stride;
    strides[1] = strides[2] = h->fb.chroma_stride;
    return 0;
}
}
