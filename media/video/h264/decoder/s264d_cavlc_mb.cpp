// CAVLC macroblock layer (H.264 clause 7.3.5 with mb_skip_run): type,
// prediction syntax, coded block pattern, transform size, QP delta and
// the residual of one macroblock into the work record and the picture's
// macroblock arrays. Motion vectors are stored as their coded differences;
// prediction completes them.
#include <string.h>

#include "s264_vlc_tables.h"
#include "s264d_int.h"

namespace {

using namespace s264_vlc;

// Prediction lists of the two partitions of B mb_type 4-21 (1 L0, 2 L1, 3 both).
constexpr uint8_t kBPart[18][2] = {{1, 1}, {1, 1}, {2, 2}, {2, 2}, {1, 2}, {1, 2}, {2, 1}, {2, 1}, {1, 3},
                                   {1, 3}, {2, 3}, {2, 3}, {3, 1}, {3, 1}, {3, 2}, {3, 2}, {3, 3}, {3, 3}};
// B sub_mb_type 0-12: lists and sub-partition count (direct: 0 lists).
constexpr uint8_t kBSubDir[13] = {0, 1, 2, 3, 1, 1, 2, 2, 3, 3, 1, 2, 3};
constexpr uint8_t kBSubParts[13] = {4, 1, 1, 1, 2, 2, 2, 2, 2, 2, 4, 4, 4};
constexpr uint8_t kPSubParts[4] = {1, 2, 2, 4};

// z-order index of the 4x4 block at column x, row y (4x4 units).
inline int zidx(int x, int y) { return (y >> 1) * 8 + (x >> 1) * 4 + (y & 1) * 2 + (x & 1); }

// s264d_vld_mb rewrites the low nine bits of the info word but keeps bit 30 as it finds it, so an
// entry with that bit clear fails this test whatever its slice number. The cheap six-bit compare
// comes first; the 16-bit number then separates, say, slices 3 and 67, which share the low bits.
bool decoded_same_slice(const s264d_ctx *c, int addr, int32_t slice_bits)
{
    const int32_t info = c->mb_info[addr];
    // The full slice number: 64 slices apart share the low six bits.
    return (info & 0x40000000) && (info & 63) == slice_bits &&
           c->mb_slice[addr] == static_cast<uint16_t>(c->slices_in_pic);
}

// The luma counts are in z-order (zidx); the Cb counts start at 16 and the Cr counts at 20, both
// in raster order of a 2x2 block grid.
constexpr int kNzPerMb = 24;  // 16 luma, 4 Cb, 4 Cr total_coeff counts

uint8_t *nz_of(s264d_ctx *c, int addr) { return c->nz_row_y + kNzPerMb * addr; }

// nC of luma 4x4 block (x, y), or of chroma block (x, y) of plane 1 / 2.
int pred_nc(s264d_ctx *c, const s264d_mb *mb, int plane, int x, int y)
{
    const int w = plane ? 2 : 4;
    const uint8_t *cur = nz_of(c, mb->mb_addr);
    auto at = [&](const uint8_t *nz, int bx, int by) {
        return plane ? nz[16 + 4 * (plane - 1) + by * 2 + bx] : nz[zidx(bx, by)];
    };
    // -1 marks a neighbour that is not available, which must stay distinct from an available block
    // with no coefficients: a missing neighbour is left out of the average, a zero count is not.
    int na = -1, nb = -1;
    if (x > 0)
        na = at(cur, x - 1, y);
    else if (mb->avail & 2)
        na = at(nz_of(c, mb->mb_addr - 1), w - 1, y);
    if (y > 0)
        nb = at(cur, x, y - 1);
    else if (mb->avail & 1)
        nb = at(nz_of(c, mb->mb_addr - c->mb_w), x, w - 1);
    // With both neighbours the mean is rounded up: counts 3 and 4 give (3 + 4 + 1) >> 1 = 4. With
    // one neighbour its count is used unchanged.
    if (na >= 0 && nb >= 0)
        return (na + nb + 1) >> 1;
    if (na >= 0)
        return na;
    if (nb >= 0)
        return nb;
    return 0;
}

// coeff_token table of nC: 0-1, 2-3, 4-7, 8 and up (a sum of compares, no branches).
int vlc_of(int nc) { return (nc >= 2) + (nc >= 4) + (nc >= 8); }

bool read_bits(s264d_bs *bs, int n, uint32_t *v)
{
    // A read can return a value and still have run past the data, which shows as a negative
    // bits_left, so both are tested. The value passes through an int, so n has to stay below 32.
    const int x = scmn_bsr_read(&bs->r, n);
    if (x < 0 || bs->r.bits_left < 0)
        return false;
    *v = static_cast<uint32_t>(x);
    return true;
}

// Intra NxN prediction modes (4x4 or 8x8): predicted from the neighbours, then coded.
int intra_modes(s264d_ctx *c, s264d_mb *mb, bool t8)
{
    uint8_t *modes = c->mb_ipred + 16 * mb->mb_addr;
    const bool cip = c->pps->constrained_intra_pred_flag;
    auto neighbour_mode = [&](int addr, int bit, int z) -> int {
        if (!(mb->avail & bit))
            return -1;
        // Bit 15 is the intra flag s264d_vld_mb sets. Under constrained intra prediction an inter
        // neighbour counts as missing, so the prediction becomes 2 whatever the other neighbour
        // holds. Without the constraint it supplies the 2 stored for it, and the minimum with the
        // other side is taken.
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
            x = ((k >> 2) & 1) * 2 + (k & 1);
            y = ((k >> 3) & 1) * 2 + ((k >> 1) & 1);
        }
        // Modes are stored per 4x4 block in z-order even for 8x8 prediction, so a 4x4 macroblock
        // can read an 8x8 neighbour and the reverse without conversion. Blocks are visited in
        // z-order, so the left and upper entries inside this macroblock are already written.
        const int a = x > 0 ? modes[zidx(x - 1, y)] : neighbour_mode(mb->mb_addr - 1, 2, zidx(3, y));
        const int b = y > 0 ? modes[zidx(x, y - 1)] : neighbour_mode(mb->mb_addr - c->mb_w, 1, zidx(x, 3));
        const int pred = (a < 0 || b < 0) ? 2 : (a < b ? a : b);
        const int flag = s264d_read_bit(&c->bs.r);
        if (flag < 0)
            return -1;
        int mode = pred;
        if (!flag) {
            uint32_t rem;
            if (!read_bits(&c->bs, 3, &rem))
                return -1;
            // The three-bit code skips the predicted mode, which the flag already covers. With
            // pred 5, rem 4 means mode 4 and rem 5 means mode 6; the result stays within 0 to 8.
            mode = static_cast<int>(rem) < pred ? static_cast<int>(rem) : static_cast<int>(rem) + 1;
        }
        if (t8)
            memset(modes + 4 * k, mode, 4);
        else
            modes[k] = static_cast<uint8_t>(mode);
    }
    return 0;
}

// te(v) reference index, refused past the active count.
bool read_ref(s264d_ctx *c, int list, int8_t *out)
{
    const int range = list ? c->sh.num_ref_idx_l1_active_minus1 : c->sh.num_ref_idx_l0_active_minus1;
    // With a single active reference the syntax carries no index, so no bit may be consumed here.
    if (range == 0) {
        *out = 0;
        return true;
    }
    const int v = s264d_bs_read_te(&c->bs, range);
    if (v < 0 || v > range)
        return false;
    *out = static_cast<int8_t>(v);
    return true;
}

bool read_mvd(s264d_ctx *c, int16_t *mv)
{
    for (int k = 0; k < 2; k++) {
        const int32_t d = s264d_bs_read_se(&c->bs);
        if (d < -32768 || d > 32767)
            return false;
        mv[k] = static_cast<int16_t>(d);
    }
    return true;
}

// Fills reference index and vector of the w x h (4x4 units) area at (x, y).
void fill(s264d_ctx *c, const s264d_mb *mb, int list, int x, int y, int w, int h, int8_t ref, const int16_t *mv)
{
    // Both arrays are in raster order of 4x4 blocks, unlike the z-order of the mode and count
    // arrays. Each block holds two references (one per list) and four vector components: list 0 x,
    // y, then list 1 x, y. Block (2, 1) is b = 6, so its list 1 reference is at 13 and its list 1
    // vector at 26 and 27. A null mv writes the references and leaves the vectors as they were.
    int8_t *refs = c->mb_ref + 32 * mb->mb_addr;
    int16_t *mvs = c->mb_mv + 64 * mb->mb_addr;
    for (int j = y; j < y + h; j++)
        for (int i = x; i < x + w; i++) {
            const int b = 4 * j + i;
            refs[2 * b + list] = ref;
            if (mv) {
                mvs[4 * b + 2 * list] = mv[0];
                mvs[4 * b + 2 * list + 1] = mv[1];
            }
        }
}

// Inter partitions of a 16x16, 16x8 or 8x16 macroblock with lists dir[p].
int inter_parts(s264d_ctx *c, s264d_mb *mb, int nparts, int shape, const uint8_t *dir)
{
    // shape 0: 16x16, 1: 16x8, 2: 8x16
    int8_t ref[2][2] = {{-1, -1}, {-1, -1}};
    int16_t mv[2][2][2] = {};
    for (int l = 0; l < 2; l++)
        for (int p = 0; p < nparts; p++)
            if ((dir[p] & (1 << l)) && !read_ref(c, l, &ref[l][p]))
                return -1;
    // The bitstream carries the reference indices of both lists before the first vector
    // difference, so these loops cannot be merged with the ones above. Nothing is stored in the
    // picture arrays until all reads have succeeded.
    for (int l = 0; l < 2; l++)
        for (int p = 0; p < nparts; p++)
            if ((dir[p] & (1 << l)) && !read_mvd(c, mv[l][p]))
                return -1;
    for (int p = 0; p < nparts; p++) {
        const int x = shape == 2 ? 2 * p : 0, y = shape == 1 ? 2 * p : 0;
        const int w = shape == 2 ? 2 : 4, h = shape == 1 ? 2 : 4;
        for (int l = 0; l < 2; l++)
            fill(c, mb, l, x, y, w, h, ref[l][p], (dir[p] & (1 << l)) ? mv[l][p] : nullptr);
        // The slot is the 8x8 quarter holding the partition's top-left corner: 16x8 uses slots 0
        // and 2, 8x16 uses slots 0 and 1, and 16x16 uses slot 0.
        mb->part_dir[shape == 1 ? 2 * p : p] = dir[p];
    }
    mb->part_count = static_cast<uint8_t>(nparts);
    return 0;
}

// Reads the four sub-macroblock types, then all reference indices, then all vector differences,
// which is the order of the syntax. With ref0 the indices are not coded and are taken as 0. Each
// vector is stored as soon as it is read, so a failure can leave the macroblock partly filled.
int sub_mb(s264d_ctx *c, s264d_mb *mb, bool b_slice, bool ref0)
{
    uint32_t sub[4];
    for (int k = 0; k < 4; k++) {
        sub[k] = s264d_bs_read_ue(&c->bs);
        if (sub[k] > (b_slice ? 12u : 3u))
            return -1;
        mb->sub_type[k] = static_cast<uint8_t>(sub[k] + (b_slice ? 8 : 4));
    }
    uint8_t dir[4], parts[4];
    for (int k = 0; k < 4; k++) {
        dir[k] = b_slice ? kBSubDir[sub[k]] : 1;
        parts[k] = b_slice ? kBSubParts[sub[k]] : kPSubParts[sub[k]];
        if (dir[k] && parts[k] > 1)
            mb->sub8x8 = 1;
        // A direct quarter has no lists in dir, so the test above misses it. Without 8x8 inference
        // its motion may differ per 4x4 block, and the flag then keeps s264d_vld_mb from reading
        // the 8x8 transform flag.
        if (b_slice && sub[k] == 0 && !c->sps->direct_8x8_inference_flag)
            mb->sub8x8 = 1;
        mb->part_dir[k] = b_slice && sub[k] == 0 ? 3 : dir[k];
    }
    int8_t ref[2][4] = {{-1, -1, -1, -1}, {-1, -1, -1, -1}};
    for (int l = 0; l < 2; l++)
        for (int k = 0; k < 4; k++) {
            if (!(dir[k] & (1 << l)))
                continue;
            if (ref0) {
                ref[l][k] = 0;
                continue;
            }
            if (!read_ref(c, l, &ref[l][k]))
                return -1;
        }
    for (int l = 0; l < 2; l++)
        for (int k = 0; k < 4; k++) {
            const int x0 = (k & 1) * 2, y0 = (k >> 1) * 2;
            // A direct quarter (dir 0) is left alone for both lists and keeps the -1 references
            // s264d_vld_mb set beforehand. A quarter that uses only the other list gets -1 here.
            if (!(dir[k] & (1 << l))) {
                if (dir[k])
                    fill(c, mb, l, x0, y0, 2, 2, -1, nullptr);
                continue;
            }
            const int st = static_cast<int>(sub[k]);
            // Sub-partition shape: 8x8, 8x4, 4x8 or 4x4.
            int shape;
            // B types 4, 6 and 8 are 8x4, types 5, 7 and 9 are 4x8, and 10 to 12 are 4x4. The P
            // types 0 to 3 already equal the shape numbers.
            if (b_slice)
                shape = st <= 3 ? 0 : st >= 10 ? 3 : (st == 4 || st == 6 || st == 8) ? 1 : 2;
            else
                shape = st;
            for (int p = 0; p < parts[k]; p++) {
                int16_t mv[2];
                if (!read_mvd(c, mv))
                    return -1;
                int x = x0, y = y0, w = 2, h = 2;
                if (shape == 1) {
                    y += p;
                    h = 1;
                } else if (shape == 2) {
                    x += p;
                    w = 1;
                } else if (shape == 3) {
                    x += p & 1;
                    y += p >> 1;
                    w = h = 1;
                }
                fill(c, mb, l, x, y, w, h, ref[l][k], mv);
            }
        }
    mb->part_count = 4;
    return 0;
}

// 4x4 scan as offsets in a 16-wide raster, and in an 8-wide one.
constexpr uint8_t kScan4x16[16] = {0, 1, 16, 32, 17, 2, 3, 18, 33, 48, 49, 34, 19, 35, 50, 51};
constexpr uint8_t kScan4x8[16] = {0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 25, 18, 11, 19, 26, 27};

// Scans of the blocks placed elsewhere: luma DC (top-left sample of each
// 4x4 block in zig-zag order), the four interleaved 4x4 parts of an 8x8
// block (every fourth 8x8 zig-zag position), both in the 16-wide luma
// plane, and chroma DC in the 8-wide plane.
struct cavlc_scans {
    uint8_t dc_y[16];
    uint8_t part8x8[4][16];
    uint8_t dc_c[4];
};

// Builds the placement tables at compile time from the raster positions in the zig-zag tables. For
// luma DC a 4x4 position of 6 (row 1, column 2) becomes 64 + 8 = 72, the first sample of that
// block. An 8x8 position of 10 (row 1, column 2) becomes 16 + 2 = 18. Chroma DC 3 becomes 32 + 4 =
// 36, the first sample of the lower right block.
constexpr cavlc_scans make_cavlc_scans()
{
    constexpr const uint8_t *zz4 = s264_tbl_zigzag4x4, *zz8 = s264_tbl_zigzag8x8;
    cavlc_scans t{};
    for (int k = 0; k < 16; k++) {
        t.dc_y[k] = static_cast<uint8_t>((zz4[k] >> 2) * 64 + (zz4[k] & 3) * 4);
        for (int i = 0; i < 4; i++) {
            const int r = zz8[4 * k + i];
            t.part8x8[i][k] = static_cast<uint8_t>((r >> 3) * 16 + (r & 7));
        }
    }
    for (int k = 0; k < 4; k++)
        t.dc_c[k] = static_cast<uint8_t>((k >> 1) * 32 + (k & 1) * 4);
    return t;
}

constexpr cavlc_scans kScans = make_cavlc_scans();

// For the AC blocks of Intra 16x16, max is 15 and start is 1: the scan then begins after position
// 0, where the DC pass has already put its coefficient. This also keeps that DC value when a
// failed block clears its own places.
int residual_luma_block(s264d_ctx *c, s264d_mb *mb, int x, int y, int max, int start, int16_t *dst)
{
    return s264d_vld_residual_block_place(&c->bs, max, vlc_of(pred_nc(c, mb, 0, x, y)), dst, kScan4x16 + start);
}

}  // namespace

// Reads the luma blocks, then chroma DC, then chroma AC, straight into the coefficient planes;
// returns 0 or -1. The luma plane must be zero on entry, because only nonzero coefficients are
// written. Each count has to be stored before the next block is read, since pred_nc takes it as a
// neighbour. Blocks left out by the coded block pattern keep the count 0 set here.
int s264d_vld_residual(s264d_ctx *c, s264d_mb *mb)
{
    uint8_t *nz = nz_of(c, mb->mb_addr);
    memset(nz, 0, kNzPerMb);
    mb->nz_mask = 0;
    // The DC block takes its table from the neighbours of block 0, but its own count goes into
    // neither nz nor nz_mask. A macroblock with only DC coefficients therefore ends with an
    // nz_mask of 0.
    if (mb->mb_type == MBT_I16x16) {
        // DC: scan position k lands on the top-left sample of block zig-zag k.
        if (s264d_vld_residual_block_place(&c->bs, 16, vlc_of(pred_nc(c, mb, 0, 0, 0)), mb->coef_y, kScans.dc_y) <
            0)
            return -1;
    }
    for (int k = 0; k < 4; k++) {
        const int bx = (k & 1) * 2, by = (k >> 1) * 2;
        if (!(mb->cbp_luma & (1 << k)))
            continue;
        if (mb->t8x8) {
            // All four interleaved parts share the top-left sample of the 8x8 block as
            // destination; the scans keep their positions apart. Each part's count is stored for
            // its own 4x4 block, so later neighbours find a usable count.
            int16_t *o = mb->coef_y + by * 64 + bx * 4;
            for (int i = 0; i < 4; i++) {
                const int x = bx + (i & 1), y = by + (i >> 1);
                const int n = s264d_vld_residual_block_place(&c->bs, 16, vlc_of(pred_nc(c, mb, 0, x, y)), o,
                                                             kScans.part8x8[i]);
                if (n < 0)
                    return -1;
                nz[zidx(x, y)] = static_cast<uint8_t>(n);
            }
            // The mask is in raster order, and 0x33 covers a 2x2 group of blocks. For the lower
            // right 8x8 block the shift is 10, giving bits 10, 11, 14 and 15. They are set even if
            // all four counts are 0.
            mb->nz_mask |= 0x33u << (by * 4 + bx);
            continue;
        }
        for (int i = 0; i < 4; i++) {
            const int x = bx + (i & 1), y = by + (i >> 1);
            const bool ac = mb->mb_type == MBT_I16x16;
            const int n = residual_luma_block(c, mb, x, y, ac ? 15 : 16, ac ? 1 : 0, mb->coef_y + y * 64 + x * 4);
            if (n < 0)
                return -1;
            nz[zidx(x, y)] = static_cast<uint8_t>(n);
            if (n)
                mb->nz_mask |= 1u << (4 * y + x);
        }
    }
    // With no coded chroma the two arrays keep whatever they held before, so cbp_chroma must be
    // checked before they are used.
    if (mb->cbp_chroma) {
        // Chroma coefficients are read only when some are coded.
        memset(mb->coef_cb, 0, sizeof mb->coef_cb);
        memset(mb->coef_cr, 0, sizeof mb->coef_cr);
        int16_t *planes[2] = {mb->coef_cb, mb->coef_cr};
        for (int pl = 0; pl < 2; pl++) {
            if (s264d_vld_residual_block_place(&c->bs, 4, -1, planes[pl], kScans.dc_c) < 0)
                return -1;
        }
        // A value of 1 means DC only, and the chroma counts then stay 0. AC blocks skip scan
        // position 0, which belongs to the DC coefficient.
        if (mb->cbp_chroma == 2) {
            for (int pl = 0; pl < 2; pl++)
                for (int i = 0; i < 4; i++) {
                    const int x = i & 1, y = i >> 1;
                    const int n = s264d_vld_residual_block_place(&c->bs, 15, vlc_of(pred_nc(c, mb, pl + 1, x, y)),
                                                                 planes[pl] + y * 32 + x * 4, kScan4x8 + 1);
                    if (n < 0)
                        return -1;
                    nz[16 + 4 * pl + i] = static_cast<uint8_t>(n);
                }
        }
    }
    return 0;
}

// Returns -1 on bad data, 0 when the slice data ends after this macroblock, and otherwise a
// nonzero value for more. The caller keeps skip_run between calls, starting a slice at 0. A coded
// run of 2 is handled as follows: the first call stores 2 and skips, the second lowers it to 1 and
// skips, and the third lowers it to 0 and reads a coded macroblock without reading a new run.
int s264d_vld_mb(s264d_ctx *c, s264d_mb *mb, int *skip_run)
{
    s264d_bs *bs = &c->bs;
    const s264d_slice_hdr &sh = c->sh;
    const int addr = mb->mb_addr, w = c->mb_w;
    int32_t &info = c->mb_info[addr];
    const int32_t slice_bits = c->slices_in_pic & 63;
    info = static_cast<int32_t>((static_cast<uint32_t>(info) & ~0x1ffu) | slice_bits | (sh.slice_type << 6));
    c->mb_slice[addr] = static_cast<uint16_t>(c->slices_in_pic);
    // Neighbours decoded earlier in this slice.
    mb->avail = 0;
    // The mb_x test matters because addr - 1 of the first column is the last macroblock of the row
    // above. Bits in avail: 2 left, 1 above, 32 above left, 64 above right.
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
    memset(c->nz_row_y + kNzPerMb * addr, 0, kNzPerMb);

    bool skipped = false;
    uint32_t mbt = 0;
    int code;  // type code
    if (sh.slice_type != 2) {
        int n = *skip_run;
        if (n > 0) {
            n--;
            *skip_run = n;
        } else {
            const uint32_t run = s264d_bs_read_ue(bs);
            // The bound admits a run over the whole picture and keeps the conversion to int exact.
            if (run > c->mb_count)
                return -1;
            n = static_cast<int>(run);
            *skip_run = n;
        }
        skipped = n > 0;
    }
    if (skipped) {
        code = sh.slice_type == 0 ? MBT_PSKIP : MBT_BSKIP;
    } else {
        mbt = s264d_bs_read_ue(bs);
        if (sh.slice_type == 2) {
            if (mbt > 25)
                return -1;
            code = mbt == 0 ? MBT_I4x4 : mbt == 25 ? MBT_IPCM : MBT_I16x16;
        } else if (sh.slice_type == 0) {
            if (mbt > 30)
                return -1;
            if (mbt < 5) {
                code = MBT_P16x16 + static_cast<int>(mbt);
            } else {
                mbt -= 5;
                code = mbt == 0 ? MBT_I4x4 : mbt == 25 ? MBT_IPCM : MBT_I16x16;
            }
        } else {
            if (mbt > 48)
                return -1;
            if (mbt < 23) {
                code = mbt == 0 ? MBT_BDIRECT : mbt == 22 ? MBT_B8x8 : 11 + static_cast<int>(mbt);
            } else {
                mbt -= 23;
                code = mbt == 0 ? MBT_I4x4 : mbt == 25 ? MBT_IPCM : MBT_I16x16;
            }
        }
    }
    const bool intra = code < 4;
    if (intra)
        info |= 1 << 15;
    else
        info &= ~(1 << 15);
    int8_t *refs = c->mb_ref + 32 * addr;
    memset(refs, -1, 32);
    mb->mb_type = static_cast<int8_t>(code);
    const uint8_t *pps_t8 = &c->pps->transform_8x8_mode_flag;

    if (code == MBT_PSKIP || code == MBT_BSKIP) {
        // Mode 2 is stored for every type without per-block modes, so intra_modes of a later
        // macroblock predicts from it as the standard asks.
        memset(ipred, 2, 16);
        if (code == MBT_PSKIP) {
            fill(c, mb, 0, 0, 0, 4, 4, 0, nullptr);
            mb->part_dir[0] = 1;
            mb->part_count = 1;
        }
        mb->qp = static_cast<int8_t>(c->slice_qp);
        mb->qpc_cb = static_cast<int8_t>(c->slice_qpc_cb);
        mb->qpc_cr = static_cast<int8_t>(c->slice_qpc_cr);
        // A count of 1 means this was the last skipped macroblock, so the data may end here. With
        // more still to skip, the answer is 1 without looking at the bitstream.
        if (*skip_run != 1)
            return 1;
        return s264d_bs_is_more_rbsp_data(bs);
    }
    if (code == MBT_IPCM) {
        memset(ipred, 2, 16);
        // The cache is filled in whole bytes, so the low three bits of bits_left are the distance
        // to the next byte boundary. The alignment bits must be zero; a one or a failed read ends
        // the macroblock.
        while (c->bs.r.bits_left & 7) {
            if (s264d_read_bit(&c->bs.r) != 0)
                return -1;
        }
        for (int i = 0; i < 384; i++) {
            uint32_t v;
            if (!read_bits(bs, 8, &v))
                return -1;
            int16_t *dst = i < 256 ? mb->coef_y + i : i < 320 ? mb->coef_cb + (i - 256) : mb->coef_cr + (i - 320);
            *dst = static_cast<int16_t>(v);
        }
        // Raw samples have no coefficient counts, so 16 is stored for each block, and neighbours
        // choose their tables from that.
        memset(c->nz_row_y + kNzPerMb * addr, 16, kNzPerMb);
        mb->cbp_luma = 15;
        mb->cbp_chroma = 2;
        mb->nz_mask = 0xffff;
        mb->qp = static_cast<int8_t>(c->slice_qp);
        mb->qpc_cb = static_cast<int8_t>(c->slice_qpc_cb);
        mb->qpc_cr = static_cast<int8_t>(c->slice_qpc_cr);
        return s264d_bs_is_more_rbsp_data(bs);
    }

    bool no_sub_lt8 = true;
    if (code == MBT_I4x4 || code == MBT_I16x16) {
        if (code == MBT_I4x4) {
            if (*pps_t8) {
                // The flag comes before the modes because it decides whether intra_modes reads 4
                // or 16 of them.
                const int f = s264d_read_bit(&bs->r);
                if (f < 0)
                    return -1;
                if (f) {
                    code = MBT_I8x8;
                    mb->t8x8 = 1;
                    mb->mb_type = MBT_I8x8;
                    info = (info & ~(63 << 9)) | (MBT_I8x8 << 9);
                }
            }
            if (intra_modes(c, mb, mb->t8x8))
                return -1;
        } else {
            memset(ipred, 2, 16);
            // Types 1 to 24 pack three values. For t = 18, (t - 1) % 4 gives prediction mode 1,
            // (17 / 4) % 3 gives chroma pattern 1, and t of 13 or more means all luma AC blocks
            // are coded.
            const int t = static_cast<int>(mbt);
            mb->ipred_16 = static_cast<uint8_t>((t - 1) % 4);
            mb->cbp_chroma = static_cast<uint8_t>(((t - 1) / 4) % 3);
            mb->cbp_luma = t >= 13 ? 15 : 0;
        }
        const uint32_t cm = s264d_bs_read_ue(bs);
        if (cm > 3)
            return -1;
        mb->ipred_c = static_cast<uint8_t>(cm);
    } else {
        memset(ipred, 2, 16);
        const bool b = sh.slice_type == 1;
        if (code == MBT_P8x8 || code == MBT_P8x8REF0 || code == MBT_B8x8) {
            if (sub_mb(c, mb, b, code == MBT_P8x8REF0))
                return -1;
            no_sub_lt8 = !mb->sub8x8;
        } else if (code == MBT_BDIRECT) {
            mb->part_dir[0] = mb->part_dir[1] = mb->part_dir[2] = mb->part_dir[3] = 3;
        } else if (code <= MBT_P8x16) {
            const uint8_t dir[2] = {1, 1};
            if (inter_parts(c, mb, code == MBT_P16x16 ? 1 : 2, code - MBT_P16x16, dir))
                return -1;
        } else {
            // B 16x16 (12-14) and two-partition types (15-32).
            const int t = code - 11;  // B mb_type 1-21
            if (t <= 3) {
                const uint8_t dir[1] = {static_cast<uint8_t>(t)};
                if (inter_parts(c, mb, 1, 0, dir))
                    return -1;
            } else {
                const uint8_t *dir = kBPart[t - 4];
                // Even types are 16x8 and odd ones 8x16. Type 8 takes kBPart[4] = {1, 2}: the
                // upper half uses list 0, the lower half list 1.
                if (inter_parts(c, mb, 2, (t & 1) ? 2 : 1, dir))
                    return -1;
            }
        }
    }
    if (code != MBT_I16x16) {
        const uint32_t cb = s264d_bs_read_ue(bs);
        if (cb > 47)
            return -1;
        const int v = intra ? kCbpIntra[cb] : kCbpInter[cb];
        mb->cbp_luma = static_cast<uint8_t>(v & 15);
        mb->cbp_chroma = static_cast<uint8_t>(v >> 4);
        // For inter macroblocks the flag follows the coded block pattern and is present only when
        // luma is coded and no partition is smaller than 8x8. If any condition fails no bit may be
        // read, and t8x8 stays 0.
        if (mb->cbp_luma && *pps_t8 && !intra && no_sub_lt8 &&
            (code != MBT_BDIRECT || c->sps->direct_8x8_inference_flag)) {
            const int f = s264d_read_bit(&bs->r);
            if (f < 0)
                return -1;
            mb->t8x8 = static_cast<uint8_t>(f);
        }
    }
    c->mb_t8x8[addr] = mb->t8x8;
    // Intra 16x16 gets here even with an empty pattern, because its DC block and QP delta are
    // coded regardless.
    if (mb->cbp_luma || mb->cbp_chroma || code == MBT_I16x16) {
        const int32_t dq = s264d_bs_read_se(bs);
        if (dq < -26 || dq > 25)
            return -1;
        if (dq) {
            // The QP wraps modulo 52: 50 with a delta of 5 gives 3, and 2 with a delta of -5 gives
            // 49. Adding 52 keeps the dividend positive. The new value stays in the context as the
            // base for the following macroblocks, skipped ones included.
            const int q = (c->slice_qp + dq + 52) % 52;
            c->slice_qp = static_cast<uint8_t>(q);
            // The 14 shifts the table index so that negative offsets stay in range: QP 0 with an
            // offset of -12 reads entry 2.
            c->slice_qpc_cb = s264_tbl_qp_scale_c_w_clip51[q + c->pps->chroma_qp_index_offset + 14];
            c->slice_qpc_cr = s264_tbl_qp_scale_c_w_clip51[q + c->pps->second_chroma_qp_index_offset + 14];
        }
        mb->qp = static_cast<int8_t>(c->slice_qp);
        mb->qpc_cb = static_cast<int8_t>(c->slice_qpc_cb);
        mb->qpc_cr = static_cast<int8_t>(c->slice_qpc_cr);
        s264d_clear_luma_coefs(mb);
        if (s264d_vld_residual(c, mb))
            return -1;
    } else {
        mb->qp = static_cast<int8_t>(c->slice_qp);
        mb->qpc_cb = static_cast<int8_t>(c->slice_qpc_cb);
        mb->qpc_cr = static_cast<int8_t>(c->slice_qpc_cr);
    }
    return s264d_bs_is_more_rbsp_data(bs);
}

// nC of a block as the CAVLC parser derives it; the encoder's writer
// codes its blocks with the same rule over the same arrays.
int s264_pred_nc(s264d_ctx *c, const s264d_mb *mb, int plane, int x, int y) { return pred_nc(c, mb, plane, x, y); }
