// CABAC macroblock layer (H.264 clause 7.3.5 with the binarisations and
// context selection of clause 9.3.2 and 9.3.3.1.1): mb_skip_flag,
// mb_type, intra prediction modes, intra_chroma_pred_mode,
// coded_block_pattern, transform_size_8x8_flag, mb_qp_delta and
// end_of_slice_flag, into the same records the CAVLC layer fills.
#include <stdlib.h>
#include <string.h>

#include "s264d_cabac.h"
#include "s264d_int.h"

namespace {

// Index of the 4x4 block at column x, row y in decoding order, which mb_ipred and the coefficient
// counts use: (2, 1) gives 4 + 2 = 6. References and mvds use raster order instead.
inline int zidx(int x, int y) { return (y >> 1) * 8 + (x >> 1) * 4 + (y & 1) * 2 + (x & 1); }

// 16 luma counts, then 4 for Cb and 4 for Cr.
constexpr int kNzPerMb = 24;

// A neighbour counts only if bit 30 of its word is set and it belongs to the current slice. Slices
// 5 and 69 both have 5 in the low bits, so the 16-bit number in mb_slice decides.
bool decoded_same_slice(const s264d_ctx *c, int addr, int32_t slice_bits)
{
    const int32_t info = c->mb_info[addr];
    // The full slice number: 64 slices apart share the low six bits.
    return (info & 0x40000000) && (info & 63) == slice_bits &&
           c->mb_slice[addr] == static_cast<uint16_t>(c->slices_in_pic);
}

inline int type_of(const s264d_ctx *c, int addr) { return (c->mb_info[addr] >> 9) & 63; }

// mb_type of an intra macroblock: with f, the I-slice contexts (base 3)
// with their neighbour increment; without, the prefix-tail contexts.
int mb_type_i(s264d_ctx *c, const s264d_mb *mb, bool f, int base)
{
    scmn_bsr *r = &c->bs.r;
    s264d_cabac *cb = c->cabac;
    int inc = 0;
    if (f) {
        if ((mb->avail & 2) && type_of(c, mb->mb_addr - 1) > MBT_I8x8)
            inc++;
        if ((mb->avail & 1) && type_of(c, mb->mb_addr - c->mb_w) > MBT_I8x8)
            inc++;
    }
    if (!s264d_cabac_decode_decision(r, cb, base + inc))
        return 0;
    if (s264d_cabac_decode_terminate(r, cb))
        return 25;
    const int s = f ? base + 2 : base;
    // The number is 1 + 12 * luma coded + 4 * chroma pattern + prediction mode. Bins 1, 1, 0, 1, 0
    // give 1 + 12 + 4 + 2 = 19, which s264d_cabac_mb() splits again into mode 2, chroma 1 and luma
    // 15.
    int t = 1 + 12 * s264d_cabac_decode_decision(r, cb, s + 1);
    if (s264d_cabac_decode_decision(r, cb, s + 2))
        t += 4 + 4 * s264d_cabac_decode_decision(r, cb, s + 2 + f);
    t += 2 * s264d_cabac_decode_decision(r, cb, s + 3 + f);
    t += s264d_cabac_decode_decision(r, cb, s + 3 + 2 * f);
    return t;
}

// The top two bits of a neighbour's context word hold its chroma mode; they stay 0 for inter and
// I_PCM macroblocks. Bin strings: 0 is mode 0, 10 is 1, 110 is 2, 111 is 3.
int chroma_pred_mode(s264d_ctx *c, const s264d_mb *mb)
{
    scmn_bsr *r = &c->bs.r;
    s264d_cabac *cb = c->cabac;
    const int32_t *ci = cb->mb_ctx_info;
    int inc = 0;
    if ((mb->avail & 2) && (static_cast<uint32_t>(ci[mb->mb_addr - 1]) >> 30))
        inc++;
    if ((mb->avail & 1) && (static_cast<uint32_t>(ci[mb->mb_addr - c->mb_w]) >> 30))
        inc++;
    if (!s264d_cabac_decode_decision(r, cb, 64 + inc))
        return 0;
    if (!s264d_cabac_decode_decision(r, cb, 67))
        return 1;
    return 2 + s264d_cabac_decode_decision(r, cb, 67);
}

// coded_block_pattern: luma in bits 0-3, chroma in bits 4-5.
int coded_block_pattern(s264d_ctx *c, const s264d_mb *mb)
{
    scmn_bsr *r = &c->bs.r;
    s264d_cabac *cb = c->cabac;
    const int32_t *ci = cb->mb_ctx_info;
    const bool ha = mb->avail & 2, hb = mb->avail & 1;
    const int wa = ha ? ci[mb->mb_addr - 1] : 0, wb = hb ? ci[mb->mb_addr - c->mb_w] : 0;
    // 1 where an 8x8 block is not coded; unusable neighbours give 0.
    auto nc_a = [&](int bit) { return ha && !((wa >> bit) & 1) ? 1 : 0; };
    auto nc_b = [&](int bit) { return hb && !((wb >> bit) & 1) ? 1 : 0; };
    const int b0 = s264d_cabac_decode_decision(r, cb, 73 + nc_a(1) + 2 * nc_b(2));
    const int b1 = s264d_cabac_decode_decision(r, cb, 73 + !b0 + 2 * nc_b(3));
    const int b2 = s264d_cabac_decode_decision(r, cb, 73 + nc_a(3) + 2 * !b0);
    const int b3 = s264d_cabac_decode_decision(r, cb, 73 + !b2 + 2 * !b1);
    int cbp = b0 | b1 << 1 | b2 << 2 | b3 << 3;
    const int ca = ha ? (wa >> 4) & 3 : 0, cbc = hb ? (wb >> 4) & 3 : 0;
    // The first chroma bin says whether any chroma is coded, the second whether AC is too. Their
    // contexts ask the neighbours the same two questions.
    if (!s264d_cabac_decode_decision(r, cb, 77 + (ca != 0) + 2 * (cbc != 0)))
        return cbp;
    cbp |= (1 + s264d_cabac_decode_decision(r, cb, 81 + (ca == 2) + 2 * (cbc == 2))) << 4;
    return cbp;
}

int t8x8_flag(s264d_ctx *c, const s264d_mb *mb)
{
    int inc = 0;
    if ((mb->avail & 2) && c->mb_t8x8[mb->mb_addr - 1])
        inc++;
    if ((mb->avail & 1) && c->mb_t8x8[mb->mb_addr - c->mb_w])
        inc++;
    return s264d_cabac_decode_decision(&c->bs.r, c->cabac, 399 + inc);
}

// Intra NxN prediction modes, predicted from the neighbours as CAVLC does.
void intra_modes(s264d_ctx *c, s264d_mb *mb, bool t8)
{
    scmn_bsr *r = &c->bs.r;
    s264d_cabac *cb = c->cabac;
    uint8_t *modes = c->mb_ipred + 16 * mb->mb_addr;
    const bool cip = c->pps->constrained_intra_pred_flag;
    // Returns -1 for a neighbour that cannot be used, which forces prediction mode 2 below. Under
    // constrained_intra_pred_flag this includes inter macroblocks, recognised by a clear bit 15.
    auto neighbour_mode = [&](int addr, int bit, int z) -> int {
        if (!(mb->avail & bit))
            return -1;
        if (cip && !(c->mb_info[addr] & (1 << 15)))
            return -1;
        return c->mb_ipred[16 * addr + z];
    };
    const int n = t8 ? 4 : 16;
    for (int k = 0; k < n; k++) {
        int x, y;
        if (t8) {
            x = (k & 1) * 2;
            y = (k >> 1) * 2;
        } else {
            // Inverse of zidx(): k = 6 gives (2, 1). Blocks must be visited in this order, so that
            // the left and upper modes inside the macroblock are already known.
            x = ((k >> 2) & 1) * 2 + (k & 1);
            y = ((k >> 3) & 1) * 2 + ((k >> 1) & 1);
        }
        const int a = x > 0 ? modes[zidx(x - 1, y)] : neighbour_mode(mb->mb_addr - 1, 2, zidx(3, y));
        const int b = y > 0 ? modes[zidx(x, y - 1)] : neighbour_mode(mb->mb_addr - c->mb_w, 1, zidx(x, 3));
        const int pred = (a < 0 || b < 0) ? 2 : (a < b ? a : b);
        int mode = pred;
        // A 1 keeps the predicted mode. Otherwise three bits, lowest first, number the eight
        // remaining modes with the predicted one left out: with pred 2, rem 1 stays 1 and rem 2
        // becomes 3.
        if (!s264d_cabac_decode_decision(r, cb, 68)) {
            int rem = s264d_cabac_decode_decision(r, cb, 69);
            rem |= s264d_cabac_decode_decision(r, cb, 69) << 1;
            rem |= s264d_cabac_decode_decision(r, cb, 69) << 2;
            mode = rem < pred ? rem : rem + 1;
        }
        // An 8x8 mode fills four entries, so neighbours can look it up by 4x4 position whatever
        // their own transform size.
        if (t8)
            memset(modes + 4 * k, mode, 4);
        else
            modes[k] = static_cast<uint8_t>(mode);
    }
}

// mb_qp_delta; false on a bin string out of range.
bool qp_delta(s264d_ctx *c, int *out)
{
    scmn_bsr *r = &c->bs.r;
    s264d_cabac *cb = c->cabac;
    int k = 0;
    if (s264d_cabac_decode_decision(r, cb, 60 + (cb->prev_qp_delta != 0))) {
        k = 1;
        int ctx = 62;
        while (s264d_cabac_decode_decision(r, cb, ctx)) {
            ctx = 63;
            if (++k > 52)
                return false;
        }
    }
    // Maps the unary count to a signed value: 1, 2, 3, 4 become 1, -1, 2, -2. A count of 52 gives
    // -26, while 51 gives 26 and is refused.
    const int v = (k & 1) ? (k + 1) / 2 : -(k / 2);
    if (v < -26 || v > 25)
        return false;
    *out = v;
    return true;
}

// Copies the running QP of the slice, so it has to come after any mb_qp_delta was applied to
// slice_qp.
void set_qp(const s264d_ctx *c, s264d_mb *mb)
{
    mb->qp = static_cast<int8_t>(c->slice_qp);
    mb->qpc_cb = static_cast<int8_t>(c->slice_qpc_cb);
    mb->qpc_cr = static_cast<int8_t>(c->slice_qpc_cr);
}

// I_PCM samples from the byte after the mb_type bins; the engine restarts behind them.
bool pcm(s264d_ctx *c, s264d_mb *mb)
{
    scmn_bsr *r = &c->bs.r;
    // The raw bytes are read through the plain bit reader, so the engine must first give its
    // position back to it.
    s264d_cabac_hand_back(r, c->cabac);
    for (int i = 0; i < 384; i++) {
        const int v = scmn_bsr_read(r, 8);
        if (v < 0 || r->bits_left < 0)
            return false;
        // Samples take the place of coefficients, plane after plane: i = 300 goes to coef_cb[44].
        int16_t *dst = i < 256 ? mb->coef_y + i : i < 320 ? mb->coef_cb + (i - 256) : mb->coef_cr + (i - 320);
        *dst = static_cast<int16_t>(v);
    }
    s264d_cabac_set(r, c->cabac);
    return c->cabac->overrun == 0;
}

// end_of_slice_flag; 1 when the slice continues.
int end_of_slice(s264d_ctx *c)
{
    if (!s264d_cabac_decode_terminate(&c->bs.r, c->cabac))
        return 1;
    // The reader gets its position back only when the slice ends; otherwise the engine goes on
    // with the next macroblock.
    s264d_cabac_hand_back(&c->bs.r, c->cabac);
    c->cabac->ended = 1;
    return 0;
}

}  // namespace

// Returns 0 at once if the state exists, and -101 when memory runs out. c->cabac is set only after
// every buffer is there, so a failed call leaves it null.
int s264d_cabac_setup(s264d_ctx *c)
{
    if (c->cabac)
        return 0;
    s264d_cabac *cb = s264d_cabac_alloc();
    if (!cb)
        return -101;
    const size_t n = c->mb_count;
    cb->mb_ctx_info = static_cast<int32_t *>(calloc(n, 4));
    cb->blk_direct = static_cast<uint8_t *>(calloc(n, 16));
    // 128 bytes are 16 blocks with two lists of two int16 components each.
    cb->blk_mvd = static_cast<int16_t *>(calloc(n, 128));
    if (!cb->mb_ctx_info || !cb->blk_direct || !cb->blk_mvd) {
        s264d_cabac_free(cb);
        return -101;
    }
    c->cabac = cb;
    return 0;
}

// Returns 1 when the slice goes on, 0 when it ended with this macroblock and -1 on corrupt data.
// *skip is written only in P and B slices.
int s264d_cabac_mb(s264d_ctx *c, s264d_mb *mb, int *skip)
{
    scmn_bsr *r = &c->bs.r;
    s264d_cabac *cb = c->cabac;
    const s264d_slice_hdr &sh = c->sh;
    const int addr = mb->mb_addr, w = c->mb_w;
    int32_t &info = c->mb_info[addr];
    const int32_t slice_bits = c->slices_in_pic & 63;
    // The low nine bits take the slice number (0-5) and slice type (6-8); the higher bits are
    // kept.
    info = static_cast<int32_t>((static_cast<uint32_t>(info) & ~0x1ffu) | slice_bits | (sh.slice_type << 6));
    c->mb_slice[addr] = static_cast<uint16_t>(c->slices_in_pic);
    mb->avail = 0;
    // Availability bits: 2 left, 1 above, 32 above left, 64 above right. The mb_x tests are needed
    // because addr - 1 in the first column is the last macroblock of the previous row.
    if (mb->mb_x > 0 && decoded_same_slice(c, addr - 1, slice_bits))
        mb->avail |= 2;
    if (addr - w >= 0 && decoded_same_slice(c, addr - w, slice_bits))
        mb->avail |= 1;
    if (mb->mb_x > 0 && addr - w - 1 >= 0 && decoded_same_slice(c, addr - w - 1, slice_bits))
        mb->avail |= 32;
    if (mb->mb_x + 1 < w && addr - w + 1 >= 0 && decoded_same_slice(c, addr - w + 1, slice_bits))
        mb->avail |= 64;
    mb->avail_intra = mb->avail;
    mb->sub8x8 = 0;
    mb->t8x8 = 0;
    mb->cbp_luma = mb->cbp_chroma = 0;
    mb->nz_mask = 0;
    mb->part_count = 0;
    uint8_t *ipred = c->mb_ipred + 16 * addr;
    uint8_t *nz = c->nz_row_y + kNzPerMb * addr;
    memset(nz, 0, kNzPerMb);
    // Context word for later neighbours: luma pattern in bits 0-3, chroma pattern in 4-5, DC coded
    // flags in 8-10, intra chroma mode in 30-31. It starts at 0 so that nothing of an earlier
    // picture shows through.
    int32_t &ctxw = cb->mb_ctx_info[addr];
    ctxw = 0;
    memset(cb->blk_direct + 16 * addr, 0, 16);
    // Four 32-byte clears written out: the compiler makes vector stores of
    // them, where one 128-byte clear became a string instruction.
    int16_t *mvd = cb->blk_mvd + 64 * addr;
    memset(mvd, 0, 32);
    memset(mvd + 16, 0, 32);
    memset(mvd + 32, 0, 32);
    memset(mvd + 48, 0, 32);
    // -1 marks a list as unused, and ref_idx() counts it like index 0.
    memset(c->mb_ref + 32 * addr, -1, 32);
    c->mb_t8x8[addr] = 0;

    int code, mbt = 0;
    bool intra_in_inter = false;
    if (sh.slice_type == 2) {
        mbt = mb_type_i(c, mb, true, 3);
        code = mbt == 0 ? MBT_I4x4 : mbt == 25 ? MBT_IPCM : MBT_I16x16;
    } else {
        const bool b = sh.slice_type == 1;
        const int skip_code = b ? MBT_BSKIP : MBT_PSKIP;
        int inc = 0;
        if ((mb->avail & 2) && type_of(c, addr - 1) != skip_code)
            inc++;
        if ((mb->avail & 1) && type_of(c, addr - w) != skip_code)
            inc++;
        const int s = s264d_cabac_decode_decision(r, cb, (b ? 24 : 11) + inc);
        *skip = s;
        if (s) {
            code = skip_code;
        } else if (!b) {
            // After the prefix bin, 00 is type 0 (16x16), 01 is 3 (8x8), 11 is 1 and 10 is 2. A
            // prefix of 1 announces an intra type, whose tail mb_type_i() reads with contexts from
            // 17 on.
            if (s264d_cabac_decode_decision(r, cb, 14)) {
                intra_in_inter = true;
            } else if (s264d_cabac_decode_decision(r, cb, 15)) {
                mbt = s264d_cabac_decode_decision(r, cb, 17) ? 1 : 2;
            } else {
                mbt = s264d_cabac_decode_decision(r, cb, 16) ? 3 : 0;
            }
            code = MBT_P16x16 + mbt;
            if (intra_in_inter)
                mbt = mb_type_i(c, mb, false, 17);
        } else {
            int bi = 0;
            if ((mb->avail & 2) && type_of(c, addr - 1) != MBT_BSKIP && type_of(c, addr - 1) != MBT_BDIRECT)
                bi++;
            if ((mb->avail & 1) && type_of(c, addr - w) != MBT_BSKIP && type_of(c, addr - w) != MBT_BDIRECT)
                bi++;
            if (!s264d_cabac_decode_decision(r, cb, 27 + bi)) {
                mbt = 0;
            } else if (!s264d_cabac_decode_decision(r, cb, 30)) {
                mbt = 1 + s264d_cabac_decode_decision(r, cb, 32);
            } else {
                // Values 0-7 are types 3-10, while 13, 14 and 15 are the intra prefix, type 11 and
                // type 22. The rest, 8-12, take a fifth bit: 8 gives 12 or 13, and 12 gives 20 or
                // 21.
                int bits = s264d_cabac_decode_decision(r, cb, 31) << 3;
                bits |= s264d_cabac_decode_decision(r, cb, 32) << 2;
                bits |= s264d_cabac_decode_decision(r, cb, 32) << 1;
                bits |= s264d_cabac_decode_decision(r, cb, 32);
                if (bits < 8)
                    mbt = bits + 3;
                else if (bits == 13)
                    intra_in_inter = true;
                else if (bits == 14)
                    mbt = 11;
                else if (bits == 15)
                    mbt = 22;
                else
                    mbt = ((bits << 1) | s264d_cabac_decode_decision(r, cb, 32)) - 4;
            }
            // s264d_cabac_inter() subtracts the same 11 to get the B type back.
            code = mbt == 0 ? MBT_BDIRECT : mbt == 22 ? MBT_B8x8 : 11 + mbt;
            if (intra_in_inter)
                mbt = mb_type_i(c, mb, false, 32);
        }
        if (intra_in_inter)
            code = mbt == 0 ? MBT_I4x4 : mbt == 25 ? MBT_IPCM : MBT_I16x16;
    }
    const bool intra = code < 4;
    if (intra)
        info |= 1 << 15;
    else
        info &= ~(1 << 15);
    mb->mb_type = static_cast<int8_t>(code);
    const bool pps_t8 = c->pps->transform_8x8_mode_flag;

    // Skipped macroblocks carry no more syntax than end_of_slice_flag. P skip uses index 0 of list
    // 0 in each block; B skip is marked direct, so neighbours count its indices as 0.
    if (code == MBT_PSKIP || code == MBT_BSKIP) {
        memset(ipred, 2, 16);
        if (code == MBT_PSKIP) {
            int8_t *refs = c->mb_ref + 32 * addr;
            for (int b = 0; b < 16; b++)
                refs[2 * b] = 0;
            mb->part_dir[0] = 1;
            mb->part_count = 1;
        } else {
            memset(cb->blk_direct + 16 * addr, 1, 16);
        }
        set_qp(c, mb);
        cb->prev_qp_delta = 0;
        return cb->overrun > 2 ? -1 : end_of_slice(c);
    }
    if (code == MBT_IPCM) {
        memset(ipred, 2, 16);
        if (!pcm(c, mb))
            return -1;
        // Counts of 16 and a full context word (pattern 47, three DC flags) make I_PCM look fully
        // coded to its neighbours.
        memset(nz, 16, kNzPerMb);
        mb->cbp_luma = 15;
        mb->cbp_chroma = 2;
        mb->nz_mask = 0xffff;
        set_qp(c, mb);
        cb->prev_qp_delta = 0;
        ctxw = 47 | 0x700;
        c->mb_t8x8[addr] = 0;
        return end_of_slice(c);
    }

    bool no_sub_lt8 = true;
    if (intra) {
        if (code == MBT_I4x4) {
            // For I_NxN the transform flag comes before the modes, as it decides whether 4 or 16
            // follow. The type bits in info are rewritten because they are what neighbours
            // compare.
            if (pps_t8 && t8x8_flag(c, mb)) {
                code = MBT_I8x8;
                mb->t8x8 = 1;
                mb->mb_type = MBT_I8x8;
                info = (info & ~(63 << 9)) | (MBT_I8x8 << 9);
            }
            intra_modes(c, mb, mb->t8x8);
        } else {
            memset(ipred, 2, 16);
            mb->ipred_16 = static_cast<uint8_t>((mbt - 1) % 4);
            mb->cbp_chroma = static_cast<uint8_t>(((mbt - 1) / 4) % 3);
            mb->cbp_luma = mbt >= 13 ? 15 : 0;
        }
        mb->ipred_c = static_cast<uint8_t>(chroma_pred_mode(c, mb));
        ctxw |= static_cast<int32_t>(static_cast<uint32_t>(mb->ipred_c) << 30);
    } else {
        memset(ipred, 2, 16);
        if (s264d_cabac_inter(c, mb, code, mbt))
            return -1;
        if (code == MBT_P8x8 || code == MBT_B8x8)
            no_sub_lt8 = !mb->sub8x8;
    }
    // I_16x16 has its coded block pattern in mb_type, so none is read for it.
    if (code != MBT_I16x16) {
        const int v = coded_block_pattern(c, mb);
        mb->cbp_luma = static_cast<uint8_t>(v & 15);
        mb->cbp_chroma = static_cast<uint8_t>(v >> 4);
        // The inter transform flag is present only with coded luma and no partition below 8x8; for
        // direct it also needs direct_8x8_inference_flag. In other cases t8x8 stays 0.
        if (mb->cbp_luma && pps_t8 && !intra && no_sub_lt8 &&
            (code != MBT_BDIRECT || c->sps->direct_8x8_inference_flag))
            mb->t8x8 = static_cast<uint8_t>(t8x8_flag(c, mb));
    }
    ctxw |= mb->cbp_luma | mb->cbp_chroma << 4;
    c->mb_t8x8[addr] = mb->t8x8;
    // I_16x16 has a delta even with an empty pattern, since its luma DC block is parsed
    // regardless.
    if (mb->cbp_luma || mb->cbp_chroma || code == MBT_I16x16) {
        int dq;
        if (!qp_delta(c, &dq))
            return -1;
        cb->prev_qp_delta = static_cast<int16_t>(dq);
        if (dq) {
            // QP wraps modulo 52: 50 with a delta of 5 gives 107 % 52 = 3. Adding 52 keeps the
            // dividend from going negative at a delta of -26.
            const int q = (c->slice_qp + dq + 52) % 52;
            c->slice_qp = static_cast<uint8_t>(q);
            c->slice_qpc_cb = s264_tbl_qp_scale_c_w_clip51[q + c->pps->chroma_qp_index_offset + 14];
            c->slice_qpc_cr = s264_tbl_qp_scale_c_w_clip51[q + c->pps->second_chroma_qp_index_offset + 14];
        }
        set_qp(c, mb);
        // The residual stores only nonzero luma levels, so old values must go first; it clears the
        // chroma planes itself.
        s264d_clear_luma_coefs(mb);
        if (s264d_cabac_residual(c, mb))
            return -1;
    } else {
        // Without a coded delta the next macroblock must see 0, as qp_delta() picks its first
        // context from this value.
        cb->prev_qp_delta = 0;
        set_qp(c, mb);
    }
    if (cb->err || cb->overrun > 2)
        return -1;
    return end_of_slice(c);
}
