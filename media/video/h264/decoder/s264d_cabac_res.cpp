// CABAC residual (residual_block_cabac, H.264 clause 7.3.5.3.3 with the
// context selection of clause 9.3.3.1.1.9 and 9.3.3.1.3): coded_block_flag,
// the significance map and the levels, placed at their raster positions
// with the coefficient counts the CAVLC residual keeps.
#include <string.h>

#include "s264d_cabac.h"
#include "s264d_int.h"

// ctxIdxOffset + ctxBlockCatOffset of frame coding, per category 0-5:
// significant_coeff_flag (0-5), last_significant_coeff_flag (8-13),
// coeff_abs_level_minus1 (16-21).
constexpr int16_t s264d_tbl_cabac_blk_ctx[24] = {105, 120, 134, 149, 152, 402, 0, 0, 166, 181, 195, 210,
                                             213, 417, 0,   0,   227, 237, 247, 257, 266, 426, 0, 0};

// ctxIdxInc by scanning position of an 8x8 block, frame coding (Table 9-43).
const uint8_t s264d_tbl_sig_coeff_flag_cat_5[63] = {
    0, 1, 2,  3,  4,  5,  5, 4, 4, 3,  3,  4,  4,  4,  5,  5,  4,  4,  4,  4,  3,  3,  6,  7,  7,  7,  8,  9,  10, 9,  8, 7,
    7, 6, 11, 12, 13, 11, 6, 7, 8, 9, 14, 10, 9, 8, 6, 11, 12, 13, 11, 6, 9, 14, 10, 9, 11, 12, 13, 11, 14, 10, 12};
const uint8_t s264d_tbl_last_coeff_flag_cat_5[63] = {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2,
                                                     2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4,
                                                     4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7, 8, 8, 8};

namespace {

inline int zidx(int x, int y) { return (y >> 1) * 8 + (x >> 1) * 4 + (y & 1) * 2 + (x & 1); }

constexpr int kNzPerMb = 24;
constexpr uint8_t kScan4x16[16] = {0, 1, 16, 32, 17, 2, 3, 18, 33, 48, 49, 34, 19, 35, 50, 51};
constexpr uint8_t kScan4x8[16] = {0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 25, 18, 11, 19, 26, 27};

// Scans as offsets into the coefficient planes: an 8x8 block in the
// 16-wide luma plane, the luma DC (the top-left sample of each 4x4 block)
// and the chroma DC (8-wide plane).
struct scan_tables {
    uint8_t s8x16[64];
    uint8_t dc_y[16];
    uint8_t dc_c[4];
};

constexpr scan_tables make_scans()
{
    constexpr const uint8_t *zz4 = s264_tbl_zigzag4x4, *zz8 = s264_tbl_zigzag8x8;
    scan_tables t{};
    for (int i = 0; i < 64; i++)
        t.s8x16[i] = static_cast<uint8_t>((zz8[i] >> 3) * 16 + (zz8[i] & 7));
    for (int i = 0; i < 16; i++)
        t.dc_y[i] = static_cast<uint8_t>((zz4[i] >> 2) * 64 + (zz4[i] & 3) * 4);
    for (int i = 0; i < 4; i++)
        t.dc_c[i] = static_cast<uint8_t>((i >> 1) * 32 + (i & 1) * 4);
    return t;
}

constexpr scan_tables kScans = make_scans();

// last_significant_coeff_flag contexts follow the significance contexts at
// this distance in categories 0-4.
constexpr int kLastAfterSig = 61;
static_assert(s264d_tbl_cabac_blk_ctx[8] - s264d_tbl_cabac_blk_ctx[0] == kLastAfterSig &&
                  s264d_tbl_cabac_blk_ctx[9] - s264d_tbl_cabac_blk_ctx[1] == kLastAfterSig &&
                  s264d_tbl_cabac_blk_ctx[10] - s264d_tbl_cabac_blk_ctx[2] == kLastAfterSig &&
                  s264d_tbl_cabac_blk_ctx[11] - s264d_tbl_cabac_blk_ctx[3] == kLastAfterSig &&
                  s264d_tbl_cabac_blk_ctx[12] - s264d_tbl_cabac_blk_ctx[4] == kLastAfterSig,
              "last flag contexts at a fixed distance");

// Levels of one block: significance map over n positions with the
// context offsets given, then the levels from the last one back, each
// stored at dst[scan[position]]. Returns the count.
int block(scmn_bsr *r, s264d_cabac *cb, int n, int cat, const uint8_t *sig_inc, const uint8_t *last_inc,
          int16_t *dst, const uint8_t *scan)
{
    uint8_t pos[64];
    s264d_cabac_model *sig = cb->models + s264d_tbl_cabac_blk_ctx[cat];
    s264d_cabac_model *last = cb->models + s264d_tbl_cabac_blk_ctx[8 + cat];
    s264d_cabac_model *abs = cb->models + s264d_tbl_cabac_blk_ctx[16 + cat];
    s264d_cabac_state e = cb->e;
    int count = 0;
    int i = 0;
    if (sig_inc) {
        for (; i < n - 1; i++) {
            if (s264d_cabac_bin(e, r, cb, sig + sig_inc[i])) {
                pos[count++] = static_cast<uint8_t>(i);
                if (s264d_cabac_bin(e, r, cb, last + last_inc[i]))
                    break;
            }
        }
    } else {
        // One pointer walks both context rows (the last flags lie a fixed
        // distance after the significance flags).
        s264d_cabac_model *m = sig;
        s264d_cabac_model *const end = sig + n - 1;
        for (; m != end; m++) {
            if (s264d_cabac_bin(e, r, cb, m)) {
                pos[count++] = static_cast<uint8_t>(m - sig);
                if (s264d_cabac_bin(e, r, cb, m + kLastAfterSig))
                    break;
            }
        }
        i = static_cast<int>(m - sig);
    }
    if (i == n - 1)
        pos[count++] = static_cast<uint8_t>(n - 1);
    // Level context state: 0-3 levels of 1 so far (3: three or more) and
    // none above 1, 4-7 one to four or more levels above 1.
    static constexpr uint8_t kFirst[8] = {1, 2, 3, 4, 0, 0, 0, 0};
    static constexpr uint8_t kRest[8] = {5, 5, 5, 5, 6, 7, 8, 9};
    static constexpr uint8_t kAfterOne[8] = {1, 2, 3, 3, 4, 5, 6, 7};
    static constexpr uint8_t kAfterMore[8] = {4, 4, 4, 4, 5, 6, 7, 7};
    int st = 0;
    for (int k = count - 1; k >= 0; k--) {
        int mag;
        if (!s264d_cabac_bin(e, r, cb, abs + kFirst[st])) {
            mag = 1;
            st = kAfterOne[st];
        } else {
            s264d_cabac_model *ctx = abs + kRest[st];
            int ones = 0;
            while (ones < 13 && s264d_cabac_bin(e, r, cb, ctx))
                ones++;
            mag = 2 + ones;
            if (ones == 13) {
                // Exp-Golomb suffix of order 0; a prefix past 16 is corrupt data.
                int k2 = 0;
                while (s264d_cabac_bypass(e, r, cb)) {
                    if (++k2 > 16) {
                        // Corrupt data: nothing of the block is kept.
                        for (int j = k + 1; j < count; j++)
                            dst[scan[pos[j]]] = 0;
                        cb->e = e;
                        cb->err = 1;
                        return 0;
                    }
                }
                int32_t suffix = (1 << k2) - 1;
                while (k2--)
                    suffix += s264d_cabac_bypass(e, r, cb) << k2;
                mag = 15 + suffix;
                if (mag > 32767)
                    mag = 32767;
            }
            st = kAfterMore[st];
        }
        const int neg = s264d_cabac_bypass(e, r, cb);
        dst[scan[pos[k]]] = static_cast<int16_t>((mag ^ -neg) + neg);
    }
    cb->e = e;
    return count;
}

struct res_ctx {
    s264d_ctx *c;
    s264d_mb *mb;
    scmn_bsr *r;
    s264d_cabac *cb;
    uint8_t *nz;
    bool intra;
};

// coded_block_flag of a luma 4x4 block at (x, y) (categories 1 and 2).
int cbf_luma(const res_ctx &m, int cat, int x, int y)
{
    const s264d_ctx *c = m.c;
    int a, b;
    if (x > 0)
        a = m.nz[zidx(x - 1, y)] > 0;
    else if (m.mb->avail & 2)
        a = c->nz_row_y[kNzPerMb * (m.mb->mb_addr - 1) + zidx(3, y)] > 0;
    else
        a = m.intra;
    if (y > 0)
        b = m.nz[zidx(x, y - 1)] > 0;
    else if (m.mb->avail & 1)
        b = c->nz_row_y[kNzPerMb * (m.mb->mb_addr - c->mb_w) + zidx(x, 3)] > 0;
    else
        b = m.intra;
    return s264d_cabac_decode_decision(m.r, m.cb, 85 + 4 * cat + a + 2 * b);
}

int cbf_chroma_ac(const res_ctx &m, int pl, int x, int y)
{
    const s264d_ctx *c = m.c;
    const int o = 16 + 4 * pl;
    int a, b;
    if (x > 0)
        a = m.nz[o + 2 * y + x - 1] > 0;
    else if (m.mb->avail & 2)
        a = c->nz_row_y[kNzPerMb * (m.mb->mb_addr - 1) + o + 2 * y + 1] > 0;
    else
        a = m.intra;
    if (y > 0)
        b = m.nz[o + x] > 0;
    else if (m.mb->avail & 1)
        b = c->nz_row_y[kNzPerMb * (m.mb->mb_addr - c->mb_w) + o + 2 + x] > 0;
    else
        b = m.intra;
    return s264d_cabac_decode_decision(m.r, m.cb, 85 + 16 + a + 2 * b);
}

// coded_block_flag of a DC block: bit 8 (luma), 9 (Cb) or 10 (Cr) of the neighbours' words.
int cbf_dc(const res_ctx &m, int cat, int bit)
{
    const s264d_ctx *c = m.c;
    const int32_t *ci = m.cb->mb_ctx_info;
    const int a = (m.mb->avail & 2) ? (ci[m.mb->mb_addr - 1] >> bit) & 1 : m.intra;
    const int b = (m.mb->avail & 1) ? (ci[m.mb->mb_addr - c->mb_w] >> bit) & 1 : m.intra;
    return s264d_cabac_decode_decision(m.r, m.cb, 85 + 4 * cat + a + 2 * b);
}

}  // namespace

int s264d_cabac_residual(s264d_ctx *c, s264d_mb *mb)
{
    res_ctx m{c, mb, &c->bs.r, c->cabac, c->nz_row_y + kNzPerMb * mb->mb_addr, mb->mb_type <= MBT_IPCM};
    s264d_cabac *cb = m.cb;
    int32_t &ctxw = cb->mb_ctx_info[mb->mb_addr];
    uint8_t *nz = m.nz;
    memset(nz, 0, kNzPerMb);
    mb->nz_mask = 0;
    const bool i16 = mb->mb_type == MBT_I16x16;
    if (i16 && cbf_dc(m, 0, 8)) {
        ctxw |= 1 << 8;
        block(m.r, cb, 16, 0, nullptr, nullptr, mb->coef_y, kScans.dc_y);
    }
    for (int k = 0; k < 4; k++) {
        const int bx = (k & 1) * 2, by = (k >> 1) * 2;
        if (!(mb->cbp_luma & (1 << k)))
            continue;
        if (mb->t8x8) {
            int16_t *o = mb->coef_y + by * 64 + bx * 4;
            const int n = block(m.r, cb, 64, 5, s264d_tbl_sig_coeff_flag_cat_5, s264d_tbl_last_coeff_flag_cat_5, o,
                                kScans.s8x16);
            memset(nz + 4 * k, n, 4);
            mb->nz_mask |= 0x33u << (by * 4 + bx);
            continue;
        }
        const int cat = i16 ? 1 : 2;
        for (int i = 0; i < 4; i++) {
            const int x = bx + (i & 1), y = by + (i >> 1);
            if (!cbf_luma(m, cat, x, y))
                continue;
            const int n = block(m.r, cb, i16 ? 15 : 16, cat, nullptr, nullptr, mb->coef_y + y * 64 + x * 4,
                                kScan4x16 + (i16 ? 1 : 0));
            nz[zidx(x, y)] = static_cast<uint8_t>(n);
            if (n)
                mb->nz_mask |= 1u << (4 * y + x);
        }
    }
    if (mb->cbp_chroma) {
        // Chroma coefficients are read only when some are coded.
        memset(mb->coef_cb, 0, sizeof mb->coef_cb);
        memset(mb->coef_cr, 0, sizeof mb->coef_cr);
        int16_t *planes[2] = {mb->coef_cb, mb->coef_cr};
        for (int pl = 0; pl < 2; pl++) {
            if (!cbf_dc(m, 3, 9 + pl))
                continue;
            ctxw |= 1 << (9 + pl);
            block(m.r, cb, 4, 3, nullptr, nullptr, planes[pl], kScans.dc_c);
        }
        if (mb->cbp_chroma == 2) {
            for (int pl = 0; pl < 2; pl++)
                for (int i = 0; i < 4; i++) {
                    const int x = i & 1, y = i >> 1;
                    if (!cbf_chroma_ac(m, pl, x, y))
                        continue;
                    const int n = block(m.r, cb, 15, 4, nullptr, nullptr, planes[pl] + y * 32 + x * 4, kScan4x8 + 1);
                    nz[16 + 4 * pl + i] = static_cast<uint8_t>(n);
                }
        }
    }
    return cb->err ? -1 : 0;
}
