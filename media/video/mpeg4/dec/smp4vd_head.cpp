// Header readers of the MPEG-4 Visual decoder: visual object, video
// object layer, user data, VOP and video packet headers.
#include <initializer_list>

#include "smp4vd_int.h"

namespace {

// Maps a scan position to a raster index: position 2 is index 8, the first column of the second
// row.
constexpr uint8_t kZigzag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// Default weighting matrices (raster order).
constexpr uint8_t kDefIntra[64] = {
    8,  17, 18, 19, 21, 23, 25, 27, 17, 18, 19, 21, 23, 25, 27, 28, 20, 21, 22, 23, 24, 26,
    28, 30, 21, 22, 23, 24, 26, 28, 30, 32, 22, 23, 24, 26, 28, 30, 32, 35, 23, 24, 26, 28,
    30, 32, 35, 38, 25, 26, 28, 30, 32, 35, 38, 41, 27, 28, 30, 32, 35, 38, 41, 45,
};
constexpr uint8_t kDefInter[64] = {
    16, 17, 18, 19, 20, 21, 22, 23, 17, 18, 19, 20, 21, 22, 23, 24, 18, 19, 20, 21, 22, 23,
    24, 25, 19, 20, 21, 22, 23, 24, 26, 27, 20, 21, 22, 23, 25, 26, 27, 28, 21, 22, 23, 24,
    26, 27, 28, 30, 22, 23, 24, 26, 27, 28, 30, 31, 23, 24, 25, 27, 28, 30, 31, 33,
};

// Consumes the bit even when it is not 1.
bool marker(smp4vd_bits *b) { return b->read1() == 1; }

bool start_code_next(const smp4vd_bits *b)
{
    // A copy, so looking ahead does not move the reader.
    smp4vd_bits t = *b;
    t.align();
    return t.left() >= 24 && t.peek(24) == 1;
}

// To the byte boundary over next-start-code stuffing (a 0, then 1s; a
// whole byte when aligned).
void next_byte(smp4vd_bits *b)
{
    // Both branches end on a byte boundary. They differ only when the position is already aligned:
    // a stuffing byte 0x7F is then skipped, while anything else is left in place.
    if (!start_code_next(b) && smp4vd_vld_check_stuffing(b, 1)) {
        const int n = (int)b->bits_to_align();
        b->skip(n ? n : 8);
    } else {
        b->align();
    }
}

// A weighting matrix in zigzag order; false when the data ends or the
// first value is 0.
bool read_matrix(smp4vd_bits *b, uint16_t *m)
{
    int last = 0;
    for (int i = 0; i < 64; i++) {
        const int v = (int)b->read(8);
        if (b->overrun())
            return false;
        // A zero ends the list early and the last value fills the rest. The values 8, 16, 0 put 8
        // at index 0 and 16 in the other 63 places.
        if (v == 0) {
            if (i == 0)
                return false;
            for (int k = i; k < 64; k++)
                m[kZigzag[k]] = (uint16_t)last;
            return true;
        }
        m[kZigzag[i]] = (uint16_t)v;
        last = v;
    }
    return true;
}

// The position of the highest set bit, counted from 1: 0 gives 0, 24 gives 5 and 98 gives 7.
int bit_length(uint32_t v)
{
    int n = 0;
    while (v) {
        n++;
        v >>= 1;
    }
    return n;
}

// define_vop_complexity_estimation_header: the bits of the estimates
// each VOP type's header then carries (I, P, B); false on a marker.
bool read_complexity_flags(smp4vd_bits *b, uint8_t *bits)
{
    enum { I = 1, P = 2, B = 4 };
    const int method = (int)b->read(2);
    if (method > 1)
        return true;  // reserved: no estimates
    // Each number in the list is one flag in the stream: its low three bits name the VOP types
    // that carry the estimate, and an added 8 marks a 4-bit estimate instead of an 8-bit one. The
    // order of the lists is therefore the order of the bits.
    auto group = [&](std::initializer_list<int> in) {
        if (b->read1())  // the group's disable flag
            return;
        for (int types : in) {
            const int n = types & 8 ? 4 : 8;
            if (!b->read1())
                continue;
            // Index t equals the VOP type, 0 for I, 1 for P and 2 for B, which is how
            // smp4vd_vld_head_vop looks the sum up.
            for (int t = 0; t < 3; t++)
                if (types & (1 << t))
                    bits[t] = (uint8_t)(bits[t] + n);
        }
    };
    const int all = I | P | B, pb = P | B;
    group({all, all, all, all, all, all});  // shape: opaque .. upsampling
    group({all, pb, pb, all});               // intra, inter, inter4v, not coded blocks
    if (!marker(b))
        return false;
    group({all, all, all, all | 8});   // dct_coefs, dct_lines, vlc_symbols, vlc_bits (4 bits)
    group({pb, pb, B, pb, pb, pb});    // apm, npm, interpolate_mc_q, forw_back_mc_q, halfpel2, halfpel4
    if (!marker(b))
        return false;
    if (method == 1)
        group({all, pb});  // sadct, quarterpel
    return !b->overrun();
}

}  // namespace

// Tests the bits up to the byte boundary, or a whole byte when aligned, without moving the
// position. With flag set they must be a 0 and then 1s, so 3 bits must read 011; with flag 0 they
// must all be zero. Returns 0 if too few bits are left.
int smp4vd_vld_check_stuffing(const smp4vd_bits *b, int flag)
{
    int n = (int)b->bits_to_align();
    if (n == 0)
        n = 8;
    if ((int)b->left() < n)
        return 0;
    const uint32_t v = b->peek(n);
    const uint32_t want = flag ? ((1u << (n - 1)) - 1) : 0;
    return v == want;
}

// Marker length including the final 1. A P-VOP with fcode 1 has 17 bits; a B-VOP uses the larger
// fcode but at least 2, so it never has fewer than 18.
int smp4vd_resync_len(const smp4vd_ctx *h)
{
    if (h->vop.type == 0)
        return 17;
    if (h->vop.type == 1)
        return 16 + h->vop.fcode_f;
    int m = h->vop.fcode_f > h->vop.fcode_b ? h->vop.fcode_f : h->vop.fcode_b;
    return 16 + (m > 2 ? m : 2);
}

// Returns 0, 1 for an object type that is not handled, or -1 when the data ends. The version read
// here is the default for the VOL header that follows.
int smp4vd_vld_head_vso(smp4vd_ctx *h)
{
    smp4vd_bits *b = &h->bits;
    b->skip(32);
    if (b->read1()) {
        h->vol.verid = (uint8_t)b->read(4);
        b->skip(3);
    } else {
        h->vol.verid = 1;
    }
    const int type = (int)b->read(4);
    if (type != 1 && type != 2)
        return 1;
    // Optional signal description: 4 bits of format and range, then 24 bits of colour description
    // if flagged.
    if (b->read1()) {
        b->skip(4);
        if (b->read1())
            b->skip(24);
    }
    if (b->overrun())
        return -1;
    next_byte(b);
    return 0;
}

// Parses into a local copy and stores it only at the end, so a header that fails leaves the active
// VOL and matrices as they were. Returns 1 for an unsupported feature and -1 for bad data.
int smp4vd_vld_head_vol(smp4vd_ctx *h)
{
    smp4vd_bits *b = &h->bits;
    smp4vd_vol v = h->vol;
    if (!v.verid)
        v.verid = 1;
    b->skip(32);
    b->skip(1);  // random_accessible_vol
    if (b->read(8) == 18)
        return 1;
    if (b->read1()) {
        v.verid = (uint8_t)b->read(4);
        b->skip(3);
    }
    // Aspect ratio code 15 is followed by explicit 8-bit width and height values.
    if (b->read(4) == 15)
        b->skip(16);
    v.low_delay = 0;
    if (b->read1()) {
        b->skip(2);
        v.low_delay = (uint8_t)b->read1();
        if (b->read1()) {
            // The rate buffer fields, each followed by a marker. The 14 covers two fields of 3 and
            // 11 bits that have no marker between them.
            static const int kBits[5] = {15, 15, 15, 14, 15};
            for (int bits : kBits) {
                b->skip(bits);
                if (!marker(b))
                    return -1;
            }
        }
    }
    // Only rectangular shape, coded 0, is accepted.
    if (b->read(2) != 0)
        return 1;
    if (!marker(b))
        return -1;
    v.tir = (uint16_t)b->read(16);
    if (!marker(b) || v.tir == 0)
        return -1;
    // Enough bits for 0 to tir - 1, and at least 1: a resolution of 25 takes 5 bits and 30000
    // takes 15. Must be known before the fixed increment below can be skipped.
    v.tinc_bits = (uint8_t)(v.tir < 2 ? 1 : bit_length(v.tir - 1u));
    if (b->read1())
        b->skip(v.tinc_bits);
    if (!marker(b))
        return -1;
    const int width = (int)b->read(13);
    if (!marker(b))
        return -1;
    const int height = (int)b->read(13);
    if (!marker(b))
        return -1;
    // dec sets have_vol once frame memory exists; from then on the size fields are read past and
    // the stored size stays.
    if (!h->have_vol) {
        v.width = (uint16_t)width;
        v.height = (uint16_t)height;
    }
    if (v.width == 0 || v.height == 0 || (int)v.width * v.height > 1920 * 1088)
        return -1;
    if (v.width > VCODEC_MAX_SIDE || v.height > VCODEC_MAX_SIDE)
        return 1;
    if (b->read1())  // interlaced
        return 1;
    if (!b->read1())  // obmc_disable
        return 1;
    // The sprite field is one bit wide in version 1 and two bits in later versions.
    const int sprite = (int)b->read(v.verid == 1 ? 1 : 2);
    if (sprite == 1 || sprite == 2)
        return 1;
    if (b->read1())  // not_8_bit
        return 1;
    v.quant_type = (uint8_t)b->read1();
    uint16_t wi[64], wn[64];
    if (v.quant_type) {
        // Both matrices start from the defaults, because the stream may replace either one alone.
        for (int i = 0; i < 64; i++)
            wi[i] = kDefIntra[i], wn[i] = kDefInter[i];
        if (b->read1() && !read_matrix(b, wi))
            return -1;
        if (b->read1() && !read_matrix(b, wn))
            return -1;
    }
    v.quarter_sample = v.verid != 1 ? (uint8_t)b->read1() : 0;
    // The copy still holds the previous VOL's sums, and read_complexity_flags only adds.
    memset(v.cplx_bits, 0, sizeof v.cplx_bits);
    if (!b->read1() && !read_complexity_flags(b, v.cplx_bits))
        return -1;
    v.resync_disable = (uint8_t)b->read1();
    v.data_partitioned = (uint8_t)b->read1();
    v.rvlc = v.data_partitioned ? (uint8_t)b->read1() : 0;
    if (v.verid != 1) {
        if (b->read1())  // newpred
            return 1;
        if (b->read1())  // reduced resolution VOPs are not decoded
            return 1;
    }
    if (b->read1())  // scalability
        return 1;
    if (b->overrun())
        return -1;
    next_byte(b);
    h->vol = v;
    if (v.quant_type) {
        memcpy(h->w_intra, wi, sizeof wi);
        memcpy(h->w_inter, wn, sizeof wn);
    }
    return 0;
}

// Reads up to the next start code and keeps the first 256 bytes. A text that starts with DivX and
// whose last kept character is p marks a packed stream, which changes how end_nc_frm treats
// not-coded VOPs.
int smp4vd_vld_head_ud(smp4vd_ctx *h)
{
    smp4vd_bits *b = &h->bits;
    b->skip(32);
    char kept[256];
    int n = 0;
    while (b->left() >= 8) {
        if (b->left() >= 24 && b->peek(24) == 1)
            break;
        const char c = (char)b->read(8);
        if (n < 256)
            kept[n++] = c;
    }
    if (n >= 5 && memcmp(kept, "DivX", 4) == 0 && kept[n - 1] == 'p')
        h->divx_packed = 1;
    return 0;
}

// Needs frame memory, so it fails until a VOL or short header has set mb_count. Returns 1 for VOP
// type 3 and -1 for bad data.
int smp4vd_vld_head_vop(smp4vd_ctx *h)
{
    smp4vd_bits *b = &h->bits;
    smp4vd_vop &p = h->vop;
    if (!h->mb_count)
        return -1;
    b->skip(32);
    const int type = (int)b->read(2);
    if (type == 3)
        return 1;
    // Each 1 bit stands for a full second; the limit stops a run of ones in damaged data.
    int ones = 0;
    while (b->read1()) {
        if (++ones > 60 || b->overrun())
            return -1;
    }
    if (!marker(b))
        return -1;
    const int64_t inc = b->read(h->vol.tinc_bits);
    if (!marker(b))
        return -1;
    const int64_t tir = h->vol.tir;
    if (type != 2) {
        p.secs_prev = p.secs;
        p.secs += ones;
        p.time = inc + tir * p.secs;
        p.trd = (int32_t)(p.time - p.ref_time);
        p.ref_time = p.time;
    } else {
        p.time = inc + tir * (p.secs_prev + ones);
        if (p.trd < 1)
            return -1;
        p.trb = (int32_t)(p.trd + p.time - p.ref_time);
    }
    p.type = (uint8_t)type;
    p.coded = (uint8_t)b->read1();
    // The times above are already updated here, so a not-coded VOP moves the clock too.
    if (!p.coded) {
        if (b->overrun() || !smp4vd_vld_check_stuffing(b, 1))
            return -1;
        return 0;
    }
    p.rounding = type == 1 ? (uint8_t)b->read1() : 0;
    b->skip(h->vol.cplx_bits[type]);  // complexity estimates, dropped
    p.dc_thr = (uint8_t)b->read(3);
    p.quant = (uint8_t)b->read(5);
    if (p.quant == 0)
        return -1;
    // The value 1 stands in for directions this type does not code; smp4vd_vld_head_vp rejects an
    // fcode of 0.
    p.fcode_f = p.fcode_b = 1;
    if (type != 0) {
        p.fcode_f = (uint8_t)b->read(3);
        if (p.fcode_f == 0)
            return -1;
    }
    if (type == 2) {
        p.fcode_b = (uint8_t)b->read(3);
        if (p.fcode_b == 0)
            return -1;
    }
    return b->overrun() ? -1 : 0;
}

// With first set, the reader already stands on the marker and the packet may lie at any position.
// Otherwise stuffing is skipped first and the position may only move forward.
int smp4vd_vld_head_vp(smp4vd_ctx *h, int marker_bits, int first)
{
    smp4vd_bits *b = &h->bits;
    if (!first) {
        int n = (int)b->bits_to_align();
        b->skip(n ? n : 8);
    }
    b->skip(marker_bits);
    // The number takes just the bits the largest index needs: 99 macroblocks give 7 bits, a single
    // one gives none.
    const int nbits = bit_length(h->mb_count - 1u);
    const int num = nbits ? (int)b->read(nbits) : 0;
    if (num >= h->mb_count)
        return -1;
    if (num != h->mb_pos) {
        if (num < h->mb_pos && !first)
            return -1;  // packets run forward
        // With 99 macroblocks in 11 columns, number 33 means column 0, row 3 and 66 left. The
        // macroblocks jumped over stay undecoded and are left to concealment.
        h->mb_pos = (uint16_t)num;
        h->mb_col = (uint8_t)(num % h->mb_cols);
        h->mb_row = (uint8_t)(num / h->mb_cols);
        h->mbs_left = (uint16_t)(h->mb_count - num);
    }
    const int q = (int)b->read(5);
    if (q == 0)
        return -1;
    h->quant = (uint8_t)q;
    // The packet can repeat the VOP header. Its time fields are read past without comparison, and
    // the rest is stored only after all of it has been checked.
    if (b->read1()) {
        while (b->read1())
            if (b->overrun())
                return -1;
        if (!marker(b))
            return -1;
        b->skip(h->vol.tinc_bits);
        if (!marker(b))
            return -1;
        const int type = (int)b->read(2);
        // The type replaces the VOP's; a switch between B- and I/P-VOPs
        // would need other references mid-VOP.
        if (type == 3 || (type == 2) != (h->vop.type == 2))
            return -1;
        const int dc_thr = (int)b->read(3);
        int fcode_f = h->vop.fcode_f, fcode_b = h->vop.fcode_b;
        if (type != 0)
            fcode_f = (int)b->read(3);
        if (type == 2)
            fcode_b = (int)b->read(3);
        if (!fcode_f || !fcode_b || b->overrun())
            return -1;
        // Both copies of the type must change, since dec_frm reads vop_type and end_frm reads
        // vop.type.
        h->vop.type = (uint8_t)type;
        h->vop_type = (uint8_t)type;
        h->vop.dc_thr = (uint8_t)dc_thr;
        h->vop.fcode_f = (uint8_t)fcode_f;
        h->vop.fcode_b = (uint8_t)fcode_b;
        h->vop.quant = (uint8_t)q;
    }
    return b->overrun() ? -1 : 0;
}

// Fills h->vop with fixed values for whatever a short header does not carry, so the shared
// decoding path can use it like a normal VOP. The size goes back to dec, which decides about frame
// memory.
int smp4vd_vld_head_svh(smp4vd_ctx *h, int *cols, int *rows)
{
    smp4vd_bits *b = &h->bits;
    b->skip(22);
    b->skip(8);  // temporal_reference
    if (!b->read1() || b->read1())
        return -1;
    b->skip(3);
    const int fmt = (int)b->read(3);
    // Macroblock counts by source format: 1 is 128x96, 2 is 176x144 and 3 is 352x288. Other
    // formats are refused.
    static const uint8_t kCols[4] = {0, 8, 11, 22}, kRows[4] = {0, 6, 9, 18};
    if (fmt < 1 || fmt > 3)
        return -1;
    *cols = kCols[fmt];
    *rows = kRows[fmt];
    h->svh_gob_mbs = (uint8_t)(fmt == 3 ? 22 : kCols[fmt]);
    const int type = (int)b->read1();
    if (b->read(4))
        return -1;
    const int q = (int)b->read(5);
    if (b->read1() || q == 0)
        return -1;
    // Optional extra data: each 1 bit announces 8 more bits, and a 0 ends the list.
    while (b->read1()) {
        b->skip(8);
        if (b->overrun())
            return -1;
    }
    h->vop.type = (uint8_t)type;
    h->vop.coded = 1;
    h->vop.quant = (uint8_t)q;
    h->vop.rounding = 0;
    h->vop.fcode_f = h->vop.fcode_b = 1;
    h->vop.dc_thr = 0;
    return b->overrun() ? -1 : 0;
}
