// RealVideo 1.0 and 2.0 pictures: picture setup from the configuration,
// the slice headers, the macroblock loop and the macroblock syntax over
// the H.263 macroblock layer (Table 7, 12, 16, I.2 codes, Annex I
// prediction, the inverse transform and the Annex J filter).
#include <array>
#include <climits>
#include <cstring>

#include "../h263/s263td_vlc.h"
#include "srvd_dctbl.h"
#include "srvxxtd_int.h"

using namespace s263t_vlc;

namespace {

// Moves the field's top bit up to bit 31, then shifts back arithmetically so that bit fills the
// upper part: 0xFF read as 8 bits becomes -1. `bits` must be 1 to 32, and higher bits of `v` drop
// out.
inline int32_t sign_extend(uint32_t v, int bits) { return int32_t(v << (32 - bits)) >> (32 - bits); }
// Keeps a coefficient within 12 signed bits, so the later cast to int16_t in dequantise cannot
// wrap.
inline int32_t clip_coef(int32_t v) { return v < -2048 ? -2048 : v > 2047 ? 2047 : v; }

// One entry of the 8-bit DC table. A zero `len` is what the reader tests for a longer code; 127
// cannot be mistaken for a difference because the values stored here stay within -31..31.
struct DcEnt {
    int8_t val; // 127: a longer code
    uint8_t len;
};

// Builds a direct lookup on the next 8 bits. Each prefix plus its value bits fills every slot that
// starts with it, so one peek gives both the difference and the length to skip.
constexpr std::array<DcEnt, 256> dc_lookup(const srvd_dc::Prefix (&pre)[9])
{
    std::array<DcEnt, 256> t{};
    for (auto &e : t) e = {127, 0};
    for (int s = 0; s < 9; ++s) {
        const int total = pre[s].len + s;
        // Prefix and value together must fit the 8-bit index; this drops luma classes from 6 up
        // and chroma classes from 5 up, which srvd_read_dc_diff parses by counting ones.
        if (total > 8) continue;
        for (int v = 0; v < (1 << s); ++v) {
            // Class 0 has no value bits and must avoid the shift by s - 1. For luma class 2 with v
            // = 1 the top bit is 0, so d = 1 - 3 = -2.
            const int d = s == 0 ? 0 : (v >> (s - 1)) ? v : v - ((1 << s) - 1);
            // For that same code, prefix 011 and value 01 make 13, shifted left by 3 to 104; the
            // next line fills slots 104 to 111 with {-2, 5}.
            const int first = ((pre[s].code << s) | v) << (8 - total);
            for (int k = 0; k < (1 << (8 - total)); ++k) t[first + k] = {int8_t(d), uint8_t(total)};
        }
    }
    return t;
}

constexpr auto kDcLuma = dc_lookup(srvd_dc::kLuma);
constexpr auto kDcChroma = dc_lookup(srvd_dc::kChroma);

// RealVideo 1.0 needs a DC difference per block in intra pictures of
// versions above 0x10000FFF.
inline bool rv10_dc_coded(const srvxxtd_ctx *h) { return h->cfg.version > 0x10000FFFu && h->pic.pic_type == 0; }

// In kind 1 just picture type 0 is intra. Otherwise type 4 counts too, which is what
// srvd_vld_sh_rv20 stores for a coded type of 1.
inline bool is_intra_pic(const srvxxtd_ctx *h)
{
    return h->kind == 1 ? h->pic.pic_type == 0 : (h->pic.pic_type == 0 || h->pic.pic_type == 4);
}

// One TCOEF event with RealVideo's escape: LAST, RUN, 8-bit LEVEL; after
// -128 a 12-bit level (1.0) or the 5 low and 6 high bits of an 11-bit
// level (2.0).
bool read_event(srvxxtd_ctx *h, bool aic, int32_t *last, int32_t *run, int32_t *level)
{
    s263t_bits *b = &h->m.bits;
    // Peeks without consuming, because the code length is known only after the lookup. The sign
    // bit is not part of the table code and is read separately.
    const s263t_tcoef &e = (aic ? kAicLookup : kInterLookup)[s263t_peek(b, 12)];
    if (!e.len) return false;
    s263t_skip(b, e.len);
    // A table level of zero marks the escape code; any other entry is a complete event apart from
    // its sign.
    if (e.level) {
        *last = e.last;
        *run = e.run;
        *level = s263t_read(b, 1) ? -int32_t(e.level) : int32_t(e.level);
        return true;
    }
    *last = int32_t(s263t_read(b, 1));
    *run = int32_t(s263t_read(b, 6));
    *level = sign_extend(s263t_read(b, 8), 8);
    // -128 is not a level here but the sign that a wider level follows.
    if (*level == -128) {
        if (h->kind == 1) {
            *level = sign_extend(s263t_read(b, 12), 12);
        } else {
            // The low bits come first in the stream, so the two reads must stay in this order. lo
            // = 3 and hi = 1 give 35; all ones give -1.
            const uint32_t lo = s263t_read(b, 5);
            const uint32_t hi = s263t_read(b, 6);
            *level = sign_extend(hi << 5 | lo, 11);
        }
    }
    return true;
}

// AC events of one coded block after `i` placed coefficients.
int32_t read_ac(srvxxtd_ctx *h, int32_t blk, bool aic, int32_t count, int32_t i)
{
    s263td_mb *mb = h->m.mb;
    int32_t last = 0;
    // Runs until an event carries LAST. Each event moves `i` on by at least one, so the position
    // check below also bounds `count`.
    while (!last) {
        int32_t run, level;
        if (!read_event(h, aic, &last, &run, &level)) return -1;
        i += run;
        // Must come before the stores, since a run can carry the position past the 64 coefficients
        // of a block.
        if (i > 63) return -1;
        mb->level[blk][count] = int16_t(level);
        mb->scan_idx[blk][count] = uint8_t(i);
        ++count;
        // RUN counts the zeros between coefficients, so the next event starts one past this one:
        // from i = 1, a run of 2 places index 3 and leaves i = 4.
        ++i;
    }
    return count;
}

// Records what the coefficient readers placed, and passes on a negative count from read_ac as
// failure so that they need no check of their own.
int32_t finish_block(srvxxtd_ctx *h, int32_t blk, int32_t count, bool aic)
{
    s263td_mb *mb = h->m.mb;
    if (count < 0) return -1;
    mb->count[blk] = count;
    mb->dc_only[blk] = uint8_t(count == 1 && mb->scan_idx[blk][0] == 0 && !aic);
    return 0;
}

// Turns the level and index lists into coefficients at their raster places. It writes just the
// listed positions, so `coef` must have been zeroed first, and the scan mode and quantiser of this
// macroblock must already be set.
void dequantise(const srvxxtd_ctx *h, s263td_mb *mb)
{
    const bool aic = (h->m.flags & S263_F_AIC) != 0;
    const int32_t qp_y = mb->qp;
    // With the modified quantisation flag, chroma takes its own quantiser, looked up from the luma
    // one.
    const int32_t qp_c = (h->m.flags & S263_F_MQ) ? s263t_tbl_mq_qp_chroma[qp_y] : qp_y;
    const uint8_t *scan = aic ? s263td_tbl_iscan[h->m.scan_mode] : s263t_tbl_scan_zig;
    for (int blk = 0; blk < 6; ++blk) {
        int16_t *base = mb->coef + s263t_tbl_blk_off_pel[blk];
        const int32_t q = blk < 4 ? qp_y : qp_c;
        for (int32_t k = 0; k < mb->count[blk]; ++k) {
            const int32_t lev = mb->level[blk][k];
            const int32_t idx = mb->scan_idx[blk][k];
            int32_t v;
            if (aic) {
                v = 2 * q * lev;
            } else if (idx == 0) {
                v = lev * 8; // INTRADC
            } else if (lev == 0) {
                // An escape can carry a level of zero; the formula below would turn it into a
                // nonzero value.
                v = 0;
            } else {
                // An even quantiser subtracts 1, which keeps the magnitude odd. q = 4 with level
                // -3 gives 4 * 7 - 1 = 27, so -27; q = 5 gives 35, so -35.
                const int32_t mag = q * (2 * (lev < 0 ? -lev : lev) + 1) - ((q & 1) ? 0 : 1);
                v = lev < 0 ? -mag : mag;
            }
            base[scan[idx]] = int16_t(clip_coef(v));
        }
    }
}

inline uint32_t seg_of(uint32_t info) { return info & S263_MBI_SEG; }

// Parses one intra macroblock: type and coded block pattern, scan mode, quantiser change, then six
// blocks, ending with dequantised coefficients. The order of reads is the bitstream order. Returns
// -1 on a code that has no table entry or a block that fails.
int32_t vld_mb_ip(srvxxtd_ctx *h, s263td_mb *mb)
{
    s263td_ctx *m = &h->m;
    s263t_bits *b = &m->bits;
    const int32_t idx = mb->mb_index, cols = m->alloc_cols;
    uint32_t &info = m->mb_info[idx];
    const uint32_t seg = m->seg_counter & 0xFFu;
    // Stamps the current segment before anything else, so later macroblocks can tell whether this
    // one is a usable neighbour.
    info = (info & ~S263_MBI_SEG) | seg;

    // Only intra pictures reach here: MCBPC from Table 7.
    uint32_t mcbpc;
    // Nine bits equal to 1 are stuffing and may repeat, so they are dropped until a real code
    // appears. The bits-left check keeps the loop from running on past the end of the data.
    for (;;) {
        const uint32_t pk = s263t_peek(b, 9);
        if (pk == 1) {
            if (s263t_bits_left(b) < 9) return -1;
            s263t_skip(b, 9);
            continue;
        }
        if (pk <= 7) return -1;
        const s263t_code &c = kMcbpcLookup[pk];
        if (!c.len) return -1;
        s263t_skip(b, c.len);
        mcbpc = c.value;
        break;
    }
    // The table value packs the macroblock type in its low 3 bits and the two chroma pattern bits
    // from bit 4 up.
    mb->type = uint8_t(mcbpc & 7);
    const uint32_t cbpc = mcbpc >> 4;
    const bool aic = (m->flags & S263_F_AIC) != 0;
    if (aic) {
        if (!s263t_read(b, 1)) m->scan_mode = 0;
        else m->scan_mode = s263t_read(b, 1) ? 3 : 2;
    }
    const uint32_t pk = s263t_peek(b, 6);
    if (pk < 2) return -1;
    const s263t_code &cb = kCbpyLookup[pk];
    if (!cb.len) return -1;
    s263t_skip(b, cb.len);
    // Intra macroblocks use the complement of the table's luma pattern. Block 0 ends up in bit 5
    // and block 5 in bit 0, to match the test 32 >> blk. A table value of 5 becomes 10, and with
    // chroma 1 gives 41: blocks 0, 2 and 5 are coded.
    mb->cbp = uint8_t(cbpc | (cb.value ^ 15u) << 2);

    int32_t qp = m->qp;
    // Type 4 is the intra type that carries a quantiser change.
    if (mb->type == 4) {
        if (m->flags & S263_F_MQ) {
            // A first bit of 1 means a small step chosen by one more bit and the current
            // quantiser; 0 means a new 5-bit value is sent outright.
            if (s263t_read(b, 1)) qp += s263t_tbl_mq_dquant[s263t_read(b, 1)][qp];
            else qp = int32_t(s263t_read(b, 5));
        } else {
            qp += s263t_tbl_dquant[s263t_read(b, 2)];
        }
        // The quantiser also indexes tables, so it is held to 1..31. Storing it in the context
        // makes it the starting point for the macroblocks that follow.
        qp = qp < 1 ? 1 : qp > 31 ? 31 : qp;
        m->qp = qp;
    }
    mb->qp = uint8_t(qp);
    info = (info & ~S263_MBI_QP) | uint32_t(qp) << S263_MBI_QP_SHIFT;

    // A neighbour counts only if it exists, lies in the same segment and is intra. The column test
    // stops the last macroblock of the previous row from passing as the left one.
    const bool left = mb->mb_col != 0 && seg_of(m->mb_info[idx - 1]) == seg && (m->mb_info[idx - 1] & S263_MBI_INTRA);
    const bool up = idx - cols >= 0 && seg_of(m->mb_info[idx - cols]) == seg &&
                    (m->mb_info[idx - cols] & S263_MBI_INTRA);
    // Bit 0 stands for the macroblock above, bit 1 for the left one.
    mb->intra_nbr = uint8_t((up ? 1 : 0) | (left ? 2 : 0));
    mb->nbr = mb->intra_nbr;

    // The block readers only list nonzero positions and dequantise writes only those, so leftovers
    // from the previous macroblock must go here.
    std::memset(mb->coef, 0, sizeof mb->coef);
    for (int32_t blk = 0; blk < 6; ++blk)
        if (h->slot.vld_coef(h, blk, 1) < 0) return -1;
    dequantise(h, mb);
    return 0;
}

void aic_resets(s263td_ctx *m)
{
    const int32_t idx = m->mb_index, cols = m->alloc_cols;
    const uint32_t seg = m->seg_counter & 0xFFu;
    if (m->mb_col == 0 || (idx > 0 && seg_of(m->mb_info[idx - 1]) != seg)) s263td_aic_default(nullptr, m->aic_left);
    // The first row has nothing above it and relies on the clearing in prepare_new_frm.
    if (idx - cols >= 0 && seg_of(m->mb_info[idx - cols]) != seg)
        s263td_aic_default(m->aic_row + 32 * m->mb_col, nullptr);
}

// Copies the parsed header into the macroblock layer and rewinds to the first macroblock. It has
// to follow srvxxtd_set_size, since it uses the macroblock count and the allocated columns.
void prepare_new_frm(srvxxtd_ctx *h)
{
    s263td_ctx *m = &h->m;
    m->pic_type = h->pic.pic_type;
    m->qp = h->pic.pquant;
    m->flags = h->pic.flags;
    m->mb_remaining = m->mb_count;
    m->mb_index = m->mb_col = m->mb_row = 0;
    // Wipes segment, intra and decoded marks, so nothing from the previous picture can pass as a
    // neighbour.
    std::memset(m->mb_info, 0, 4 * size_t(m->mb_count));
    if (m->flags & S263_F_AIC) s263td_aic_clear(m->aic_row, m->aic_left, m->alloc_cols);
}

} // namespace

// Reads one DC difference, by table for codes of up to 8 bits and by counting leading ones for the
// rest. INT32_MIN reports a bad prefix; no real difference can take that value.
extern "C" int32_t srvd_read_dc_diff(s263t_bits *b, int32_t chroma)
{
    const DcEnt &e = (chroma ? kDcChroma : kDcLuma)[s263t_peek(b, 8)];
    if (e.len) {
        s263t_skip(b, e.len);
        return e.val;
    }
    // A longer class: n leading ones, a zero, then the class's value bits.
    const uint32_t pk = s263t_peek(b, 16);
    int n = 0;
    while (n < 16 && (pk & (0x8000u >> n))) ++n;
    if (n > 11) return INT32_MIN;
    // Inverts the prefix rule: chroma class s has s - 1 ones, luma class s has s - 3. Chroma 11110
    // gives s = 5, and value bits 00001 then decode to 1 - 31 = -30.
    const int s = chroma ? n + 1 : n + 3;
    s263t_skip(b, n + 1);
    const uint32_t v = s263t_read_long(b, s);
    return (v >> (s - 1)) ? int32_t(v) : int32_t(v) - ((1 << s) - 1);
}

extern "C" int32_t srvd_vld_mb_coef_rv10(srvxxtd_ctx *h, int32_t blk, int32_t intra)
{
    s263td_mb *mb = h->m.mb;
    s263t_bits *b = &h->m.bits;
    int32_t count = 0;
    if (intra) {
        int32_t dc;
        if (rv10_dc_coded(h)) {
            // The four luma blocks share predictor 0; blocks 4 and 5 use 1 and 2.
            const int c = blk < 4 ? 0 : blk - 3;
            dc = h->pic.last_dc[c];
            // The first block of a component in a slice has no coded difference: it takes the
            // value from the slice header. Later blocks subtract theirs modulo 256, so 5 less 10
            // gives 251.
            if (h->pic.dc_valid[c]) {
                const int32_t diff = srvd_read_dc_diff(b, c != 0);
                if (diff == INT32_MIN) return -1;
                dc = (dc - diff) & 0xFF;
                h->pic.last_dc[c] = uint8_t(dc);
            } else {
                h->pic.dc_valid[c] = 1;
            }
        } else {
            dc = int32_t(s263t_read(b, 8));
            // The code 255 stands for a DC level of 128, as in H.263.
            if (dc == 255) dc = 128;
        }
        mb->level[blk][0] = int16_t(dc);
        mb->scan_idx[blk][0] = 0;
        count = 1;
    }
    // `count` is passed twice, as list length and as first scan position: 1 after a DC, 0 without
    // one.
    if (mb->cbp & (32 >> blk)) count = read_ac(h, blk, false, count, count);
    return finish_block(h, blk, count, false);
}

extern "C" int32_t srvd_vld_mb_coef_rv20(srvxxtd_ctx *h, int32_t blk, int32_t intra)
{
    s263td_mb *mb = h->m.mb;
    const bool aic = intra && (h->m.flags & S263_F_AIC);
    int32_t count = 0;
    if (intra && !aic) {
        int32_t dc = int32_t(s263t_read(&h->m.bits, 8));
        if (dc == 255) dc = 128;
        mb->level[blk][0] = int16_t(dc);
        mb->scan_idx[blk][0] = 0;
        count = 1;
    }
    if (mb->cbp & (32 >> blk)) count = read_ac(h, blk, aic, count, count);
    return finish_block(h, blk, count, aic);
}

extern "C" int32_t srvxxtd_vld_ph_rv10(srvxxtd_ctx *h)
{
    srvxxtd_pic &p = h->pic;
    p.width = h->cfg.width;
    p.height = h->cfg.height;
    p.flags = 0;
    p.slice_pos = (h->cfg.spo >> 3) & 1;
    return 0;
}

extern "C" int32_t srvxxtd_vld_ph_rv20(srvxxtd_ctx *h)
{
    srvxxtd_pic &p = h->pic;
    const uint32_t s = h->cfg.spo;
    p.width = h->cfg.width;
    p.height = h->cfg.height;
    uint32_t f = p.flags & (S263_F_MQ | SRV_F_EXTRA_MB);
    if (s & (1u << 3)) f |= S263_F_AIC;
    if (s & (1u << 4)) f |= S263_F_DF;
    if (!(s & (1u << 5)) || !(s & 0xC0u)) {
        f = (f & ~(S263_F_MQ | SRV_F_EXTRA_MB)) | ((s & (1u << 11)) ? uint32_t(S263_F_MQ) : 0u) |
            ((s & (1u << 12)) ? SRV_F_EXTRA_MB : 0u);
        static const uint8_t kBits[8] = {0, 1, 2, 2, 3, 3, 3, 3};
        // The 3-bit field gives the highest size index, and the table the bits needed to hold it:
        // 5 needs 3 bits, 0 needs none.
        p.size_bits = kBits[(s >> 16) & 7];
    }
    p.flags = f;
    return 0;
}

extern "C" int32_t srvd_vld_sh_rv10(srvxxtd_ctx *h, int32_t first)
{
    s263t_bits *b = &h->m.bits;
    srvxxtd_pic &p = h->pic;
    // Skips zero bits up to and including the first 1, or stops when the data runs out.
    while (s263t_bits_left(b) > 0 && !s263t_read(b, 1)) {
    }
    const int32_t type = int32_t(s263t_read(b, 1));
    int32_t rc = 0;
    // The first slice sets the picture type; a later slice that differs is reported through `rc`,
    // but parsing goes on.
    if (first) p.pic_type = type;
    else if (type != p.pic_type) rc = -1;
    s263t_skip(b, 1);
    p.squant = int32_t(s263t_read(b, 5));
    p.pquant = p.squant;
    h->m.qp = p.squant;
    if (h->cfg.version > 0x10000FFFu && p.pic_type == 0)
        for (int c = 0; c < 3; ++c) p.last_dc[c] = p.dc[c] = uint8_t(s263t_read(b, 8));
    // ffmpeg writes the position even for a whole-frame slice; twelve zero
    // bits cannot begin an intra macroblock, so they mark it too.
    if ((p.slice_pos && h->slice_count > 1) || s263t_peek(b, 12) == 0) {
        // The position is read past, not used: macroblocks continue from the running index.
        s263t_skip(b, 6);
        s263t_skip(b, 6);
        s263t_skip(b, 12);
    }
    s263t_skip(b, 3);
    // Makes the first block of each component in this slice start again from the header's DC.
    std::memset(p.dc_valid, 0, sizeof p.dc_valid);
    h->m.seg_counter = 0;
    return rc;
}

extern "C" int32_t srvd_vld_sh_rv20(srvxxtd_ctx *h, int32_t first)
{
    s263t_bits *b = &h->m.bits;
    srvxxtd_pic &p = h->pic;
    int32_t rc = 0;
    int32_t type = int32_t(s263t_read(b, 2));
    // Type 1 is stored as 4, which is_intra_pic accepts as intra.
    if (type == 1) type = 4;
    if (first) p.pic_type = type;
    s263t_skip(b, 1);
    const int32_t q = int32_t(s263t_read(b, 5));
    h->m.qp = q;
    p.squant = q;
    if (first) p.pquant = q;
    if (q == 0) rc = -1;
    if (h->variant == 30) s263t_skip(b, 1);
    const int32_t tr = int32_t(s263t_read(b, h->variant == 10 ? 8 : 13));
    int32_t idx = 0;
    if (p.size_bits) idx = int32_t(s263t_read(b, p.size_bits));
    if (first) {
        p.tr = tr;
        p.size_idx = idx;
        // Index 0 keeps the configured size; others choose from the size table.
        if (idx != 0) {
            if (idx < h->cfg.size_count) {
                p.width = h->cfg.size_w[idx];
                p.height = h->cfg.size_h[idx];
            } else {
                // No such size: the picture is refused at its start.
                p.width = p.height = 0;
                rc = h->cfg.size_count ? -1 : int32_t(STHMBC_ERR_FEATURE);
            }
        }
    } else if (tr != p.tr || idx != p.size_idx) {
        rc = -1;
    }
    // The position field's width depends on the macroblock count, so the size must be settled
    // first. 176x144 has 11 * 9 = 99 macroblocks and takes 7 bits.
    const int32_t mbs = ((p.width + 15) >> 4) * ((p.height + 15) >> 4);
    const int mba_bits = mbs <= 48 ? 6 : mbs <= 99 ? 7 : mbs <= 396 ? 9 : mbs <= 1584 ? 11 : mbs <= 6336 ? 13 : 14;
    s263t_skip(b, mba_bits);
    const int32_t bit = int32_t(s263t_read(b, 1));
    if (first) p.mba_bit = bit;
    else if (bit != p.mba_bit) rc = -1;
    if (h->variant == 10 && p.pic_type == 3) s263t_skip(b, 5);
    // A new segment number per slice keeps prediction from crossing slice borders.
    if (first) h->m.seg_counter = 0;
    else ++h->m.seg_counter;
    if (p.pic_type != 0 && p.pic_type != 4) p.flags &= ~S263_F_AIC;
    return rc;
}

// Decodes macroblocks from where the last slice stopped until the picture is full or the slice's
// bits are used up. Position lives in the context, so successive calls continue one picture.
extern "C" int32_t srvd_dec_frm(srvxxtd_ctx *h)
{
    s263td_ctx *m = &h->m;
    if (m->mb_index >= m->mb_count || !m->mb_info) return -1;
    s263td_mb *mb = m->mb;
    for (;;) {
        mb->mb_index = uint16_t(m->mb_index);
        mb->mb_col = uint8_t(m->mb_col);
        mb->mb_row = uint8_t(m->mb_row);
        if (vld_mb_ip(h, mb) < 0) return -1;
        uint32_t &info = m->mb_info[m->mb_index];
        // Set after parsing and before moving on, because the neighbour tests of later macroblocks
        // read it.
        info |= S263_MBI_INTRA;
        if (m->flags & S263_F_AIC) {
            aic_resets(m);
            s263td_aic(mb->coef, m->aic_row + 32 * m->mb_col, m->aic_left, m->scan_mode, mb->intra_nbr);
        }
        s263td_recon(m, mb);
        info |= S263_MBI_DECODED;
        ++m->mb_index;
        if (++m->mb_col == m->alloc_cols) {
            m->mb_col = 0;
            ++m->mb_row;
        }
        --m->mb_remaining;
        if (m->mb_index == m->mb_count || s263t_used_up(&m->bits)) return 0;
    }
}

extern "C" void srvd_deblock(srvxxtd_ctx *h) { s263td_loop_filter(&h->m); }

// Decodes one access unit slice by slice. The first slice header fixes size and type, so
// allocation, the skipping of B pictures and the per-picture reset happen once, between that
// header and its macroblocks.
extern "C" int32_t srvd_dec(srvxxtd_ctx *h, const uint8_t *data, int32_t len, simgp_img *out, srvxxtd_status *st)
{
    if (!data || len < 1 || !out) return -1;
    if (h->slot.vld_ph(h) < 0) return STHMBC_ERR_DATA;
    s263td_ctx *m = &h->m;
    int32_t result = 0;
    for (uint32_t i = 0; i < h->slice_count; ++i) {
        const int32_t start = int32_t(h->slices[i].offset);
        // A slice ends where the next begins, the last one at the end of the data.
        const int32_t end = i + 1 < h->slice_count ? int32_t(h->slices[i + 1].offset) : len;
        s263t_bits_init(&m->bits, data + start, end - start);
        const bool first = i == 0;
        (void)h->slot.vld_sh(h, first ? 1 : 0);
        if (first) {
            srvxxtd_pic &p = h->pic;
            // Sizes whose macroblock counts do not fit 8 bits, and empty
            // or negative ones, are refused before any allocation.
            if (p.width <= 0 || p.height <= 0 || p.width > 255 * 16 || p.height > 255 * 16) return -1;
            p.mb_cols = uint8_t((p.width + 15) >> 4);
            p.mb_rows = uint8_t((p.height + 15) >> 4);
            // Buffers are rebuilt only when the macroblock dimensions change, not for a change
            // within the same rounding to 16.
            if (p.mb_cols != m->alloc_cols || p.mb_rows != m->alloc_rows) {
                if (srvxxtd_set_size(h, p.mb_cols, p.mb_rows) < 0) return STHMBC_ERR_NOMEM;
                result = 101;
            }
            if (srvxxtd_alloc_extra_mb(h) < 0) return STHMBC_ERR_NOMEM;
            if (p.pic_type == 3) {
                // B pictures are skipped; their start clears the extra arrays.
                if (h->extra_mb[0])
                    for (uint8_t *a : h->extra_mb) std::memset(a, 0, size_t(SRV_EXTRA_MB_BYTES) * size_t(m->mb_count));
                ++h->pic_counter;
                st->consumed = len;
                return result;
            }
            // No reference picture is kept: a predicted picture would show
            // residuals over nothing.
            if (!is_intra_pic(h)) return -1;
            prepare_new_frm(h);
        }
        if (srvd_dec_frm(h) < 0) return STHMBC_ERR_DATA;
    }
    // With macroblocks still missing, the data is reported as consumed and the picture is neither
    // filtered nor finished.
    if (m->mb_remaining > 0) {
        st->consumed = len;
        return result;
    }
    // The filter works across macroblock edges, so it waits until the whole picture is
    // reconstructed.
    if (m->flags & S263_F_DF) h->slot.deblock(h);
    return srvxxtd_end_frm(h, 0, st);
}
