// Slice segment data of the thumbnail HEVC decoder: CTU loops over tiles,
// wavefront rows and dependent segments, SAO syntax, the coding quadtree,
// intra coding units, PCM, the transform tree with QP derivation, residual
// coding with dequantisation, and intra reconstruction (H.265 7.3.8, 8.4,
// 8.6, 9.3), and inter coding units: prediction-unit syntax, motion data
// and inter prediction (7.3.8.6, 8.5). On one thread each CU is
// reconstructed right after it is parsed; with workers the parse writes
// per-CTB records of the sample operations and row tasks replay them, each
// row a CTB and a half behind the row above.
#include "arac_cabac.h"
#include "arac_ctx.h"
#include "arac_inter.h"
#include "arac_kernels.h"
#include "arac_motion.h"
#include "arac_sd.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

// one sample operation of a record; its payload follows it
// (OP_EDGE, OP_PUEDGE: bS of the edges of an inter block, from the motion
// and coefficient maps the parse wrote)
enum : uint8_t { OP_PRED, OP_RES, OP_MARK, OP_PCM, OP_MC, OP_EDGE, OP_PUEDGE };
// OP_RES aux: the transform kind, the CU is inter, the levels are scaled
// already, the block is intra predicted first (mode in the high byte of h);
// the QP is in pad; bit 0 of h: the levels are the whole block
enum : uint8_t { RES_KIND = 7, RES_INTER = 8, RES_SCALED = 16, RES_PRED = 32 };
struct RecOp {
    uint8_t kind, c, log2n, aux; // aux: intra mode or transform kind
    uint16_t x, y, w, h;
    uint8_t cols, rows, slice_no, pad;
};
// the operations of one CTB parsed by one segment
struct RecSeg {
    uint32_t next, end; // next segment of the CTB, end of this one's ops
    int32_t slice_addr;
    uint16_t tile, above; // above: it predicts from the CTB row above
};
static_assert(sizeof(RecOp) == 16 && sizeof(RecSeg) == 16, "16-byte records");

constexpr size_t rec_round(size_t n) { return (n + 15) & ~static_cast<size_t>(15); }

constexpr size_t kBlock = size_t(1) << ARAC_REC_BLOCK_LOG2;

inline uint8_t *rec_at(const arac_rec *r, size_t off)
{
    return r->blk[off >> ARAC_REC_BLOCK_LOG2] + (off & (kBlock - 1));
}

// room for n more bytes (n <= a block) within the arena's bound; 1 when
// they start a new block, -1 when the bound is reached
int rec_reserve(arac_rec *r, size_t n)
{
    size_t in = r->used & (kBlock - 1);
    int next = r->used > 0 && in == 0 ? 0 : in + n > kBlock ? 1 : 0;
    size_t start = next ? (r->used | (kBlock - 1)) + 1 : r->used;
    if (start + n > r->max)
        return -1;
    size_t b = start >> ARAC_REC_BLOCK_LOG2;
    if (b >= static_cast<size_t>(r->blk_max))
        return -1;
    if (b >= static_cast<size_t>(r->nblk)) {
        // blocks stay for later pictures; readers never see one move
        r->blk[b] = static_cast<uint8_t *>(std::malloc(kBlock));
        if (!r->blk[b])
            return -1;
        r->nblk = static_cast<int>(b) + 1;
        r->cap = static_cast<size_t>(r->nblk) * kBlock;
    }
    r->used = start;
    return next;
}

// progress words: release on publish, acquire on wait. A waiter spins a
// little, then names the word and the value it needs in its slot and
// sleeps on the word; a publisher wakes the word's sleepers only when one
// of them needs no more than the new value, so most publishes make no call.
void progress_publish(arac_rec *r, int32_t *p, int32_t v)
{
    std::atomic_ref<int32_t> w(*p);
    w.store(v, std::memory_order_seq_cst);
    for (auto &s : r->waiter) {
        if (std::atomic_ref<int32_t *>(s.word).load(std::memory_order_seq_cst) == p &&
            std::atomic_ref<int32_t>(s.target).load(std::memory_order_relaxed) <= v) {
            w.notify_all();
            return;
        }
    }
}
// waits until the word reaches v or carries the stop bit; its value
int32_t progress_wait(arac_rec *r, int slot, int32_t *p, int32_t v)
{
    std::atomic_ref<int32_t> w(*p);
    for (int spin = 0; spin < 256; spin++) {
        int32_t c = w.load(std::memory_order_acquire);
        if (c >= v) // the stop bit is above every count
            return c;
    }
    arac_rec_waiter &s = r->waiter[slot];
    std::atomic_ref<int32_t>(s.target).store(v, std::memory_order_relaxed);
    std::atomic_ref<int32_t *>(s.word).store(p, std::memory_order_seq_cst);
    int32_t c;
    for (;;) {
        c = w.load(std::memory_order_seq_cst);
        if (c >= v)
            break;
        w.wait(c, std::memory_order_acquire);
    }
    std::atomic_ref<int32_t *>(s.word).store(nullptr, std::memory_order_relaxed);
    return c;
}

constexpr int ERR = ARACD_ERR_BITSTREAM;
// the segment decoded but its trailing bits are wrong: the picture goes on,
// the caller gets ERR
constexpr int BAD_TRAILING = 1;

// scans of 4x4 (sub-)blocks: [scanIdx][pos] -> (x, y) packed x | y << 4
struct Scans {
    uint8_t s4[3][16];  // 4x4 positions
    uint8_t s2[3][4];   // 2x2 sub-blocks (8x8)
    uint8_t s8[64];     // diagonal 8x8 sub-blocks (32x32)
    uint8_t s16[16];    // diagonal 4x4 sub-blocks (16x16)
    constexpr Scans() : s4(), s2(), s8(), s16()
    {
        diag(s4[0], 4);
        diag(s2[0], 2);
        diag(s8, 8);
        diag(s16, 4);
        for (int i = 0; i < 16; i++) {
            s4[1][i] = static_cast<uint8_t>((i & 3) | (i >> 2) << 4);
            s4[2][i] = static_cast<uint8_t>((i >> 2) | (i & 3) << 4);
        }
        for (int i = 0; i < 4; i++) {
            s2[1][i] = static_cast<uint8_t>((i & 1) | (i >> 1) << 4);
            s2[2][i] = static_cast<uint8_t>((i >> 1) | (i & 1) << 4);
        }
    }
    static constexpr void diag(uint8_t *out, int n)
    {
        int i = 0, x = 0, y = 0;
        while (i < n * n) {
            while (y >= 0) {
                if (x < n && y < n)
                    out[i++] = static_cast<uint8_t>(x | y << 4);
                y--;
                x++;
            }
            y = x;
            x = 0;
        }
    }
};
constexpr Scans kScan{};

// scan position of (x, y) in a 4x4 block: [scanIdx][y][x]; sub-block scan
// positions of (xs, ys): [scanIdx][ys][xs] for 8x8 blocks, [ys][xs] for
// the diagonal 16x16 and 32x32 ones
struct ScanPos {
    uint8_t p4[3][4][4];
    uint8_t p2[3][2][2];
    uint8_t p16[4][4];
    uint8_t p8[8][8];
    constexpr ScanPos() : p4(), p2(), p16(), p8()
    {
        for (int sc = 0; sc < 3; sc++) {
            for (int i = 0; i < 16; i++)
                p4[sc][kScan.s4[sc][i] >> 4][kScan.s4[sc][i] & 15] = static_cast<uint8_t>(i);
            for (int i = 0; i < 4; i++)
                p2[sc][kScan.s2[sc][i] >> 4][kScan.s2[sc][i] & 15] = static_cast<uint8_t>(i);
        }
        for (int i = 0; i < 16; i++)
            p16[kScan.s16[i] >> 4][kScan.s16[i] & 15] = static_cast<uint8_t>(i);
        for (int i = 0; i < 64; i++)
            p8[kScan.s8[i] >> 4][kScan.s8[i] & 15] = static_cast<uint8_t>(i);
    }
};
constexpr ScanPos kScanPos{};

// per 4x4 scan position: offset (y << log2n) + x in an n x n block,
// [log2n - 2][scanIdx][pos], and the raster bit 1 << (y * 4 + x)
struct PosOff {
    uint8_t off[4][3][16];
    uint16_t bit[3][16];
    constexpr PosOff() : off(), bit()
    {
        for (int sc = 0; sc < 3; sc++)
            for (int i = 0; i < 16; i++) {
                const int x = kScan.s4[sc][i] & 15, y = kScan.s4[sc][i] >> 4;
                for (int l = 0; l < 4; l++)
                    off[l][sc][i] = static_cast<uint8_t>((y << (l + 2)) + x);
                bit[sc][i] = static_cast<uint16_t>(1u << (y * 4 + x));
            }
    }
};
constexpr PosOff kPosOff{};

constexpr uint8_t kSigCtx4[16] = {0, 1, 4, 5, 2, 3, 4, 5, 6, 6, 8, 8, 7, 7, 8, 8};

// sig_coeff_flag context of each scan position of a 4x4 sub-block: [scan]
// [position] in a 4x4 block, and [scan][prevCsbf][position] of the pattern
// part in larger blocks (H.265 9.3.4.2.5)
struct SigCtx {
    uint8_t b4[3][16];
    uint8_t pat[3][4][16];
    constexpr SigCtx() : b4(), pat()
    {
        for (int sc = 0; sc < 3; sc++)
            for (int k = 0; k < 16; k++) {
                int xp = kScan.s4[sc][k] & 15, yp = kScan.s4[sc][k] >> 4;
                b4[sc][k] = kSigCtx4[(yp << 2) + xp];
                pat[sc][0][k] = static_cast<uint8_t>(xp + yp == 0 ? 2 : xp + yp < 3 ? 1 : 0);
                pat[sc][1][k] = static_cast<uint8_t>(yp == 0 ? 2 : yp == 1 ? 1 : 0);
                pat[sc][2][k] = static_cast<uint8_t>(xp == 0 ? 2 : xp == 1 ? 1 : 0);
                pat[sc][3][k] = 2;
            }
    }
};
constexpr SigCtx kSigCtx{};
constexpr uint8_t kChromaQp[14] = {29, 30, 31, 32, 33, 33, 34, 34, 35, 35, 36, 36, 37, 37}; // qPi 30..43
// greater1 context after a 0 bin (0 stays 0, 3 stays 3)
constexpr uint8_t kG1Next[4] = {0, 2, 3, 3};
constexpr uint8_t kLevelScale[6] = {40, 45, 51, 57, 64, 72};

// scaling of one transform block's levels (H.265 8.6.2, 8.6.3)
struct Dequant {
    bool bypass;
    int per, bdshift;
    int64_t add, flat;
    const int16_t *sf; // null: flat
    int operator()(int v, int idx) const
    {
        if (bypass)
            return v < -32768 ? -32768 : v > 32767 ? 32767 : v;
        int64_t s = sf ? (static_cast<int64_t>(sf[idx]) << per) : flat;
        int64_t d = (static_cast<int64_t>(v) * s + add) >> bdshift;
        return d < -32768 ? -32768 : d > 32767 ? 32767 : static_cast<int>(d);
    }
};

template <typename T> struct Dec {
    aracd_ctx *h;
    arac_sd *sd;
    const aracd_sps *sps;
    const aracd_pps *pps;
    const aracd_sh *sh;
    arac_cabac_dec cab;
    uint8_t ctx[C_COUNT];

    int W, H, log2ctb, ctb, wctb, hctb, cfi, sx, sy, bdY, bdC;
    int slice_addr; // SliceAddrRs
    int ctb_rs, ctb_ts;
    int cur_tile;
    T *plane[3];
    ptrdiff_t stride[3];

    // QP state
    int qp_prev, qp_pred, qp_y, cu_qp_delta, qp_delta_coded;
    int log2_min_qg;
    int cu_tq_bypass;
    int intra_split;
    int ipm_luma[4];
    int ipm_chroma; // after the 4:2:2 mapping
    int ipm_chroma_pb[4];

    arac_itrans_fn itrans; // kernel table entries
    arac_dst_fn dst4;
    arac_skip_fn tskip;
    void (*recon)(T *dst, ptrdiff_t stride, const int16_t *res, int n, int bd);
    void (*ipred)(T *dst, ptrdiff_t stride, const int *top, const int *left, int n, int mode, int edge, int bd);

    alignas(32) int16_t coef[32 * 32]; // all zero between blocks
    alignas(32) int16_t res[32 * 32];
    // the coefficients residual() wrote: index | value << 16; with
    // records, the index only and the level in lvl (scaled by the rows)
    uint32_t clist[32 * 32];
    int32_t lvl[32 * 32];
    int ncoef;
    bool lvl_wide; // a level beyond 16 bits: the parse scales the block
    Dequant dequant(int c, int log2n, int qp, int inter, bool bypass, bool ts) const
    {
        Dequant q;
        int bd = c ? bdC : bdY;
        q.bypass = bypass;
        q.bdshift = bd + log2n - 5;
        q.add = q.bdshift > 0 ? (int64_t)1 << (q.bdshift - 1) : 0;
        q.per = qp / 6;
        int rem = qp % 6;
        q.sf = nullptr;
        if (sps->scaling_list_enabled_flag && !(ts && log2n > 2)) {
            int s = log2n - 2;
            int m = s == 3 ? inter : c + 3 * inter; // intra lists, then inter
            q.sf = h->scale_factor[s][m][rem]; // NULL when no lists were made: flat
        }
        q.flat = static_cast<int64_t>(16 * kLevelScale[rem]) << q.per;
        return q;
    }
    void clear_coef()
    {
        for (int i = 0; i < ncoef; i++)
            coef[clist[i] & 0xffff] = 0;
    }

    // inter coding units
    int cu_inter;     // the CU being decoded is inter-coded
    int cu_depth;     // its coding quadtree depth
    int part_mode;
    int last_merge; // merge_flag of the last prediction unit
    int max_inter_depth; // max_transform_hierarchy_depth_inter
    uint8_t slice_no;
    const aracd_slice_refs *refs;
    arac_motion_ctx mctx;
    arac_inter_ctx ictx;
    arac_inter<T> mc;

    // records of the threaded mode; null: reconstruct as parsed
    arac_rec *rec;
    uint32_t rec_seg;
    RecSeg *rec_seg_ptr; // the segment at rec_seg (blocks never move)
    int strong; // strong_intra_smoothing_enabled_flag
    int multi_tile; // the picture has more than one tile

    int rec_rs;
    // a segment of CTB rs's operations; they continue in a new one where
    // a block is full
    void rec_begin_ctb(int rs)
    {
        rec_seg = 0;
        rec_rs = rs;
        if (rec_reserve(rec, sizeof(RecSeg)) < 0) {
            rec->fail = 1;
            return;
        }
        uint32_t off = static_cast<uint32_t>(rec->used);
        auto *g = reinterpret_cast<RecSeg *>(rec_at(rec, off));
        *g = RecSeg{0, off + static_cast<uint32_t>(sizeof(RecSeg)), slice_addr, static_cast<uint16_t>(cur_tile), 0};
        if (!rec->head[rs])
            rec->head[rs] = off;
        else
            reinterpret_cast<RecSeg *>(rec_at(rec, rec->tail[rs]))->next = off;
        rec->tail[rs] = off;
        rec->used += sizeof(RecSeg);
        rec_seg = off;
        rec_seg_ptr = g;
    }
    // a new operation with payload bytes after it; null when the arena is
    // at its bound (the segment then fails)
    RecOp *rec_op(uint8_t kind, int c, int x, int y, int w, int hh, size_t payload)
    {
        size_t n = sizeof(RecOp) + rec_round(payload);
        // usually there is room left in the segment's block; else reserve more
        size_t in = rec->used & (kBlock - 1);
        if (!(rec_seg && in != 0 && in + n <= kBlock && rec->used + n <= rec->max)) {
            if (!rec_seg) {
                rec->fail = 1;
                return nullptr;
            }
            int r = rec_reserve(rec, n);
            if (r > 0) {
                rec_begin_ctb(rec_rs);
                r = rec_seg ? rec_reserve(rec, n) : -1;
            }
            if (r != 0) {
                rec->fail = 1;
                return nullptr;
            }
        }
        auto *op = reinterpret_cast<RecOp *>(rec_at(rec, rec->used));
        *op = RecOp{kind, static_cast<uint8_t>(c), 0, 0, static_cast<uint16_t>(x), static_cast<uint16_t>(y),
                    static_cast<uint16_t>(w), static_cast<uint16_t>(hh), 0, 0, slice_no, 0};
        rec->used += n;
        rec_seg_ptr->end = static_cast<uint32_t>(rec->used);
        if (kind == OP_PRED || kind == OP_PCM || (kind == OP_RES && !cu_inter))
            rec_seg_ptr->above = 1;
        return op;
    }

    size_t u4(int x, int y) const { return static_cast<size_t>(y >> 2) * static_cast<size_t>(sd->w4) + (x >> 2); }
    int ctb_of(int x, int y) const { return (y >> log2ctb) * wctb + (x >> log2ctb); }

    // a CU already parsed at (x, y) in this slice and tile
    bool avail_cu(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= W || y >= H)
            return false;
        if (sd->cu_slice[u4(x, y)] != slice_addr)
            return false;
        return sd->ctb_tile[ctb_of(x, y)] == cur_tile;
    }
    // the CU left of / above (x, y), a position inside the picture: inside
    // the same CTB it was parsed before in z-order, so only a neighbour in
    // another CTB needs the maps
    bool avail_left(int x, int y) const
    {
        if (x & (ctb - 1))
            return true;
        return x > 0 && sd->cu_slice[u4(x - 1, y)] == slice_addr && sd->ctb_tile[ctb_of(x - 1, y)] == cur_tile;
    }
    bool avail_above(int x, int y) const
    {
        if (y & (ctb - 1))
            return true;
        return y > 0 && sd->cu_slice[u4(x, y - 1)] == slice_addr && sd->ctb_tile[ctb_of(x, y - 1)] == cur_tile;
    }
    // reconstructed samples at luma (x, y) usable for intra prediction
    bool avail_rec(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= W || y >= H)
            return false;
        if (sd->rec_slice[u4(x, y)] != slice_addr)
            return false;
        return sd->ctb_tile[ctb_of(x, y)] == cur_tile;
    }

    // first CTB column of the tile holding CTB rs
    int tile_col0(int rs) const
    {
        int rx = rs % wctb, t = sd->ctb_tile[rs];
        while (rx > 0 && sd->ctb_tile[rs - 1] == t) {
            rx--;
            rs--;
        }
        return rx;
    }

    // the 4x4 units of a block inside the map, row by row; blocks are 1, 2,
    // 4, 8 or 16 units wide, so the common widths are single stores
    void fill4(uint8_t *m, int x0, int y0, int w, int hh, uint8_t v)
    {
        const int w4 = sd->w4, xs = x0 >> 2, ys = y0 >> 2;
        const int xe = std::min((x0 + w) >> 2, w4), ye = std::min((y0 + hh) >> 2, sd->h4);
        const int len = xe - xs;
        if (len <= 0)
            return;
        const uint64_t pat = v * 0x0101010101010101ull;
        uint8_t *d = m + static_cast<size_t>(ys) * w4 + xs;
        for (int y = ys; y < ye; y++, d += w4) {
            switch (len) {
            case 1: *d = v; break;
            case 2: std::memcpy(d, &pat, 2); break;
            case 4: std::memcpy(d, &pat, 4); break;
            case 8: std::memcpy(d, &pat, 8); break;
            case 16:
                std::memcpy(d, &pat, 8);
                std::memcpy(d + 8, &pat, 8);
                break;
            default: std::memset(d, v, static_cast<size_t>(len)); break;
            }
        }
    }
    void fill4_32(int32_t *m, int x0, int y0, int w, int hh, int32_t v)
    {
        const int w4 = sd->w4, xs = x0 >> 2, ys = y0 >> 2;
        const int xe = std::min((x0 + w) >> 2, w4), ye = std::min((y0 + hh) >> 2, sd->h4);
        const int len = xe - xs;
        if (len <= 0)
            return;
        const uint64_t pat = static_cast<uint32_t>(v) * 0x0000000100000001ull;
        int32_t *d = m + static_cast<size_t>(ys) * w4 + xs;
        for (int y = ys; y < ye; y++, d += w4) {
            if (len & 1) {
                for (int x = 0; x < len; x++)
                    d[x] = v;
                continue;
            }
            for (int x = 0; x < len; x += 2)
                std::memcpy(d + x, &pat, 8);
        }
    }

    // a CU's 4x4 units in several maps at once: depth, slice number and
    // slice address at its start, QP and flags at its end; the common
    // widths get unrolled rows
    template <int L>
    static void cu_rows_start(uint8_t *dm, uint8_t *sm, int32_t *am, size_t w4, int len, int rows, uint8_t dv,
                              uint8_t sv, int32_t av)
    {
        const int l = L ? L : len;
        for (int r = 0; r < rows; r++, dm += w4, sm += w4, am += w4)
            for (int i = 0; i < l; i++) {
                dm[i] = dv;
                sm[i] = sv;
                am[i] = av;
            }
    }
    template <int L> static void cu_rows_end(uint8_t *qm, uint8_t *fm, size_t w4, int len, int rows, uint8_t qv, uint8_t fv)
    {
        const int l = L ? L : len;
        for (int r = 0; r < rows; r++, qm += w4, fm += w4)
            for (int i = 0; i < l; i++) {
                qm[i] = qv;
                fm[i] = fv;
            }
    }
    void fill_cu_start(int x0, int y0, int n, uint8_t depth_v)
    {
        const int w4 = sd->w4, xs = x0 >> 2, ys = y0 >> 2;
        const int len = std::min((x0 + n) >> 2, w4) - xs, rows = std::min((y0 + n) >> 2, sd->h4) - ys;
        if (len <= 0)
            return;
        const size_t o = static_cast<size_t>(ys) * w4 + xs;
        uint8_t *dm = sd->depth + o, *sm = sd->slice_no + o;
        int32_t *am = sd->cu_slice + o;
        switch (len) {
        case 2: cu_rows_start<2>(dm, sm, am, w4, len, rows, depth_v, slice_no, slice_addr); break;
        case 4: cu_rows_start<4>(dm, sm, am, w4, len, rows, depth_v, slice_no, slice_addr); break;
        case 8: cu_rows_start<8>(dm, sm, am, w4, len, rows, depth_v, slice_no, slice_addr); break;
        case 16: cu_rows_start<16>(dm, sm, am, w4, len, rows, depth_v, slice_no, slice_addr); break;
        default: cu_rows_start<0>(dm, sm, am, w4, len, rows, depth_v, slice_no, slice_addr); break;
        }
    }
    void fill_cu_end(int x0, int y0, int n, uint8_t flags_v)
    {
        const int w4 = sd->w4, xs = x0 >> 2, ys = y0 >> 2;
        const int len = std::min((x0 + n) >> 2, w4) - xs, rows = std::min((y0 + n) >> 2, sd->h4) - ys;
        if (len <= 0)
            return;
        const size_t o = static_cast<size_t>(ys) * w4 + xs;
        uint8_t *qm = reinterpret_cast<uint8_t *>(sd->qp) + o, *fm = sd->flags + o;
        const uint8_t qv = static_cast<uint8_t>(static_cast<int8_t>(qp_y));
        switch (len) {
        case 2: cu_rows_end<2>(qm, fm, w4, len, rows, qv, flags_v); break;
        case 4: cu_rows_end<4>(qm, fm, w4, len, rows, qv, flags_v); break;
        case 8: cu_rows_end<8>(qm, fm, w4, len, rows, qv, flags_v); break;
        case 16: cu_rows_end<16>(qm, fm, w4, len, rows, qv, flags_v); break;
        default: cu_rows_end<0>(qm, fm, w4, len, rows, qv, flags_v); break;
        }
    }

    // ------------------------------------------------------------ syntax
    // k-th order Exp-Golomb of bypass bins; -1 past a 30-bit prefix
    int eg_k(int k)
    {
        int v = 0;
        while (cab.bypass()) {
            if (k >= 30)
                return -1;
            v += 1 << k;
            k++;
        }
        return v + static_cast<int>(cab.bypass_n(k));
    }

    int sao_syntax(int rx, int ry)
    {
        arac_sao_rec &s = sd->sao[ctb_rs];
        std::memset(&s, 0, sizeof(s));
        int merge_left = 0, merge_up = 0;
        if (rx > 0) {
            bool in_slice = ctb_rs - 1 >= slice_addr && sd->rs2ts[ctb_rs - 1] >= sd->rs2ts[slice_addr];
            bool in_tile = sd->ctb_tile[ctb_rs - 1] == cur_tile;
            if (in_slice && in_tile)
                merge_left = cab.decode(C_SAO_MERGE);
        }
        if (ry > 0 && !merge_left) {
            int up = ctb_rs - wctb;
            bool in_slice = up >= slice_addr && sd->rs2ts[up] >= sd->rs2ts[slice_addr];
            bool in_tile = sd->ctb_tile[up] == cur_tile;
            if (in_slice && in_tile)
                merge_up = cab.decode(C_SAO_MERGE);
        }
        if (merge_left) {
            s = sd->sao[ctb_rs - 1];
            return 0;
        }
        if (merge_up) {
            s = sd->sao[ctb_rs - wctb];
            return 0;
        }
        for (int c = 0; c < 3; c++) {
            if (!(c == 0 ? sh->slice_sao_luma_flag : sh->slice_sao_chroma_flag)) {
                continue;
            }
            if (c == 2) {
                s.type[2] = s.type[1];
                s.band[2] = s.band[1];
            } else {
                int t = 0;
                if (cab.decode(C_SAO_TYPE))
                    t = cab.bypass() ? 2 : 1;
                s.type[c] = static_cast<uint8_t>(t);
            }
            if (!s.type[c])
                continue;
            int bd = c ? bdC : bdY;
            int cmax = (1 << ((bd < 10 ? bd : 10) - 5)) - 1;
            int abs_v[4];
            for (int i = 0; i < 4; i++) {
                int v = 0;
                while (v < cmax && cab.bypass())
                    v++;
                abs_v[i] = v;
            }
            if (s.type[c] == 1) {
                for (int i = 0; i < 4; i++)
                    if (abs_v[i] && cab.bypass())
                        abs_v[i] = -abs_v[i];
                s.band[c] = static_cast<uint8_t>(cab.bypass_n(5));
            } else {
                abs_v[2] = -abs_v[2];
                abs_v[3] = -abs_v[3];
                if (c == 0)
                    s.band[0] = static_cast<uint8_t>(cab.bypass_n(2));
                if (c == 1)
                    s.band[1] = static_cast<uint8_t>(cab.bypass_n(2));
                if (c == 2)
                    s.band[2] = s.band[1];
            }
            for (int i = 0; i < 4; i++)
                s.offset[c][i] = static_cast<int8_t>(abs_v[i]);
        }
        return 0;
    }

    // ---------------------------------------------------------- QP
    void start_qg(int xq, int yq)
    {
        int ctb_mask = ~((1 << log2ctb) - 1);
        int a = qp_prev, b = qp_prev;
        if ((xq - 1) >= 0 && ((xq - 1) & ctb_mask) == (xq & ctb_mask))
            a = sd->qp[u4(xq - 1, yq)];
        if ((yq - 1) >= 0 && ((yq - 1) & ctb_mask) == (yq & ctb_mask))
            b = sd->qp[u4(xq, yq - 1)];
        qp_pred = (a + b + 1) >> 1;
        qp_y = qp_pred;
        cu_qp_delta = 0;
        qp_delta_coded = 0;
    }
    int set_qp_delta(int v)
    {
        int off = sps->QpBdOffsetY;
        if (v < -(26 + off / 2) || v > 25 + off / 2)
            return ERR;
        cu_qp_delta = v;
        qp_y = ((qp_pred + v + 52 + 2 * off) % (52 + off)) - off;
        return 0;
    }
    int chroma_qp(int c) const
    {
        int off = c == 1 ? pps->pps_cb_qp_offset + sh->slice_cb_qp_offset : pps->pps_cr_qp_offset + sh->slice_cr_qp_offset;
        int qpi = qp_y + off;
        int lo = -static_cast<int>(sps->QpBdOffsetC);
        qpi = qpi < lo ? lo : qpi > 57 ? 57 : qpi;
        int qpc;
        if (cfi == 1)
            qpc = qpi < 30 ? qpi : qpi > 43 ? qpi - 6 : kChromaQp[qpi - 30];
        else
            qpc = qpi < 51 ? qpi : 51;
        return qpc + sps->QpBdOffsetC;
    }

    // ------------------------------------------------------- residual
    // Parses residual_coding into coef (dequantised), returns <0 on error.
    // Sets *cols/*rows to the extent of non-zero coefficients, *ts to the
    // transform-skip flag.
    int residual(int log2n, int c, int scan_idx, int qp, int *cols, int *rows, int *ts)
    {
        arac_cabac_dec saved = cab;
        int e = residual_in(saved, log2n, c, scan_idx, qp, cols, rows, ts);
        cab = saved;
        return e;
    }
    // the same with the engine in a local copy, whose fields stay in
    // registers (the context stores are bytes, which may alias anything
    // whose address is known: inlined, so the copy's is not)
    [[gnu::always_inline]] int residual_in(arac_cabac_dec &cab, int log2n, int c, int scan_idx, int qp, int *cols, int *rows, int *ts)
    {
        int n = 1 << log2n;
        ncoef = 0;
        *ts = 0;
        if (pps->transform_skip_enabled_flag && !cu_tq_bypass && log2n == 2)
            *ts = cab.decode(C_TSKIP + (c ? 1 : 0));
        // last significant position
        int maxp = (log2n << 1) - 1;
        int off, shift;
        if (c == 0) {
            off = 3 * (log2n - 2) + ((log2n - 1) >> 2);
            shift = (log2n + 1) >> 2;
        } else {
            off = 15;
            shift = log2n - 2;
        }
        int px = 0, py = 0;
        while (px < maxp && cab.decode_flat(C_LAST_X + off + (px >> shift)))
            px++;
        while (py < maxp && cab.decode_flat(C_LAST_Y + off + (py >> shift)))
            py++;
        int lx = px, ly = py;
        if (px > 3) {
            int k = (px >> 1) - 1;
            lx = (1 << k) * (2 + (px & 1)) + static_cast<int>(cab.bypass_n(k));
        }
        if (py > 3) {
            int k = (py >> 1) - 1;
            ly = (1 << k) * (2 + (py & 1)) + static_cast<int>(cab.bypass_n(k));
        }
        if (scan_idx == 2) {
            int t = lx;
            lx = ly;
            ly = t;
        }
        if (lx >= n || ly >= n)
            return ERR;

        // scans
        const uint8_t *sb_scan;
        int log2sb = log2n - 2;
        if (log2sb == 0)
            sb_scan = kScan.s4[0]; // single sub-block: position 0
        else if (log2sb == 1)
            sb_scan = kScan.s2[scan_idx];
        else if (log2sb == 2)
            sb_scan = kScan.s16;
        else
            sb_scan = kScan.s8;

        // last sub-block and position (lx, ly < n)
        const int lxs = lx >> 2, lys = ly >> 2;
        const int last_sb = log2sb == 0   ? 0
                            : log2sb == 1 ? kScanPos.p2[scan_idx][lys][lxs]
                            : log2sb == 2 ? kScanPos.p16[lys][lxs]
                                          : kScanPos.p8[lys][lxs];
        const int last_pos = kScanPos.p4[scan_idx][ly & 3][lx & 3];

        bool bypass = cu_tq_bypass != 0;
        // with records the rows scale the levels
        const bool keep_levels = rec != nullptr;
        Dequant dq;
        if (!keep_levels)
            dq = dequant(c, log2n, qp, cu_inter, bypass, *ts);
        unsigned wide = 0;

        uint8_t csbf[64];
        std::memset(csbf, 0, sizeof(csbf));
        int sbw = 1 << log2sb;
        int greater1_ctx_prev = 1; // c1 of the previous sub-block with coefficients
        bool first_sb_done = false;
        int maxx = 0, maxy = 0;
        bool sign_hiding = pps->sign_data_hiding_enabled_flag && !bypass;

        for (int i = last_sb; i >= 0; i--) {
            int xs = sb_scan[i] & 15, ys = sb_scan[i] >> 4;
            int infer_dc = 0;
            int coded;
            if (i < last_sb && i > 0) {
                int right = xs + 1 < sbw ? csbf[ys * sbw + xs + 1] : 0;
                int below = ys + 1 < sbw ? csbf[(ys + 1) * sbw + xs] : 0;
                int ci = (right | below) + (c ? 2 : 0);
                coded = cab.decode(C_CSBF + ci);
                infer_dc = 1;
            } else {
                coded = 1;
            }
            csbf[ys * sbw + xs] = static_cast<uint8_t>(coded);
            int prev_csbf = 0;
            if (xs + 1 < sbw)
                prev_csbf |= csbf[ys * sbw + xs + 1];
            if (ys + 1 < sbw)
                prev_csbf |= csbf[(ys + 1) * sbw + xs] << 1;

            int sig_pos[16];
            int nsig = 0;
            int start = i == last_sb ? last_pos - 1 : 15;
            if (i == last_sb)
                sig_pos[nsig++] = last_pos;
            if (coded && start >= 0) {
                const int cbase = C_SIG + (c ? 27 : 0);
                const uint8_t *pat;
                int base, dc_ctx;
                if (log2n == 2) {
                    pat = kSigCtx.b4[scan_idx];
                    base = dc_ctx = cbase;
                } else {
                    pat = kSigCtx.pat[scan_idx][prev_csbf];
                    int off = c ? (log2n == 3 ? 9 : 12)
                                : (xs + ys > 0 ? 3 : 0) + (log2n == 3 ? (scan_idx == 0 ? 9 : 15) : 21);
                    base = cbase + off;
                    dc_ctx = xs + ys == 0 ? cbase : base + pat[0];
                }
                // the context byte stays in a register while the
                // positions share it
                int pci = base + pat[start];
                uint32_t ps = cab.ctx[pci];
                for (int k = start; k > 0; k--) {
                    const int ci = base + pat[k];
                    if (ci != pci) {
                        cab.ctx[pci] = static_cast<uint8_t>(ps);
                        pci = ci;
                        ps = cab.ctx[ci];
                    }
                    sig_pos[nsig] = k;
                    nsig += cab.decode_state(ps);
                }
                cab.ctx[pci] = static_cast<uint8_t>(ps);
                // position 0 of a middle sub-block is inferred when nothing
                // else in it is significant
                sig_pos[nsig] = 0;
                if (!infer_dc || nsig)
                    nsig += cab.decode_flat(log2n == 2 ? base + pat[0] : dc_ctx);
                else
                    nsig++;
            }
            if (!nsig)
                continue;

            // levels
            int ctx_set = (i == 0 || c > 0) ? 0 : 2;
            if (first_sb_done && greater1_ctx_prev == 0)
                ctx_set++;
            first_sb_done = true;
            int g1ctx = 1;
            const int nflags = nsig < 8 ? nsig : 8;
            const int g1base = C_GT1 + ctx_set * 4 + (c ? 16 : 0);
            unsigned g1set = 0;
            for (int k = 0; k < nflags; k++) {
                int f = cab.decode_flat(g1base + g1ctx);
                g1set |= static_cast<unsigned>(f) << k;
                g1ctx = kG1Next[g1ctx] & (f - 1);
            }
            greater1_ctx_prev = g1ctx;
            // add[k]: the level above 1 + greater1 flag
            int add[16] = {};
            // positions with coeff_abs_level_remaining: greater1 set but not
            // the first, the first when greater2 is set, all from the ninth on
            const unsigned first_g1 = g1set & (0u - g1set);
            unsigned need = (((1u << nsig) - 1) & ~0xffu) | (g1set & ~first_g1);
            unsigned sum = static_cast<unsigned>(nsig) + static_cast<unsigned>(__builtin_parity(g1set)); // only its parity is used
            if (first_g1) {
                const int k = __builtin_ctz(first_g1);
                const int gt2 = cab.decode_flat(C_GT2 + ctx_set + (c ? 4 : 0));
                add[k] = gt2;
                sum += static_cast<unsigned>(gt2);
                need |= first_g1 & (0u - static_cast<unsigned>(gt2));
            }
            // sig_pos[0] is the highest scan position, sig_pos[nsig-1] the lowest
            bool hidden = sign_hiding && (sig_pos[0] - sig_pos[nsig - 1] > 3);
            uint32_t signs = cab.bypass_n(hidden ? nsig - 1 : nsig);
            if (hidden)
                signs <<= 1;
            // remaining levels, in scan order
            int rice = 0;
            for (; need; need &= need - 1) {
                const int k = __builtin_ctz(need);
                int rv = cab.level_remaining(rice);
                if (rv < 0)
                    return ERR;
                const int v = add[k] + 1 + static_cast<int>((g1set >> k) & 1) + rv;
                add[k] += rv;
                sum += static_cast<unsigned>(rv);
                if (v > 3 * (1 << rice) && rice < 4)
                    rice++;
            }
            // the hidden sign is the parity of the sum (its bit was 0)
            signs |= hidden & sum;
            // the first coefficient's sign in bit 31
            uint32_t sg = signs << (32 - nsig);
            const int sb0 = (ys << (2 + log2n)) + (xs << 2);
            const uint8_t *off = kPosOff.off[log2n - 2][scan_idx];
            const uint16_t *bit = kPosOff.bit[scan_idx];
            unsigned rm = 0; // raster mask of the sub-block's coefficients
            for (int k = 0; k < nsig; k++) {
                int v = 1 + static_cast<int>((g1set >> k) & 1) + add[k];
                const int neg = static_cast<int>(static_cast<int32_t>(sg) >> 31);
                sg <<= 1;
                v = (v ^ neg) - neg;
                const int pos = sig_pos[k];
                const int idx = sb0 + off[pos];
                rm |= bit[pos];
                if (keep_levels) {
                    lvl[ncoef] = v;
                    clist[ncoef++] = static_cast<uint32_t>(idx) | static_cast<uint32_t>(static_cast<uint16_t>(v)) << 16;
                    wide |= static_cast<unsigned>(v + 32768) >> 16;
                } else {
                    int out = dq(v, idx);
                    coef[idx] = static_cast<int16_t>(out);
                    clist[ncoef++] = static_cast<uint32_t>(idx) | static_cast<uint32_t>(static_cast<uint16_t>(out)) << 16;
                }
            }
            // extent: the highest column and row with a coefficient
            const unsigned cols = (rm | rm >> 4 | rm >> 8 | rm >> 12) & 15;
            const int mx = (xs << 2) + 31 - __builtin_clz(cols), my = (ys << 2) + ((31 - __builtin_clz(rm)) >> 2);
            maxx = mx > maxx ? mx : maxx;
            maxy = my > maxy ? my : maxy;
        }
        lvl_wide = wide != 0;
        *cols = maxx + 1;
        *rows = maxy + 1;
        return 0;
    }

    // ------------------------------------------------------- intra
    void predict(int c, int x0, int y0, int log2n, int mode)
    {
        int n = 1 << log2n;
        int csx = c ? sx : 0, csy = c ? sy : 0;
        int bd = c ? bdC : bdY;
        T *p = plane[c];
        ptrdiff_t st = stride[c];
        // ref[0] is the bottom end of the left column, ref[2n] the corner,
        // ref[4n] the right end of the top row; availability per unit of
        // 4 luma samples, bit i for the unit at ref[i * u] onwards (left
        // units counted from the bottom)
        int ref[4 * 32 + 1];
        const int uy = 4 >> csy, ux = 4 >> csx;
        const int nl = 2 * n / uy, nt = 2 * n / ux;
        uint64_t left_av = 0, top_av = 0;
        bool corner = false;
        const int xl = (x0 - 1) << csx, yt = (y0 - 1) << csy;
        if (x0 > 0) {
            // nothing below the CTB row is decoded before this block (row
            // tasks may have replayed some of it already)
            const int ybot = std::min(H, (((y0 << csy) >> log2ctb) + 1) << log2ctb);
            for (int i = 0; i < nl; i++) {
                int yy = (y0 + i * uy) << csy;
                if (yy >= ybot)
                    break;
                if (!avail_rec_in(xl, yy))
                    continue; // (inter CUs under constrained intra prediction)
                left_av |= uint64_t(1) << i;
                const T *q = p + (y0 + i * uy) * st + x0 - 1;
                for (int k = 0; k < uy; k++)
                    ref[2 * n - 1 - i * uy - k] = q[k * st];
            }
        }
        if (y0 > 0) {
            if (x0 > 0 && avail_rec_in(xl, yt)) {
                corner = true;
                ref[2 * n] = p[(y0 - 1) * st + x0 - 1];
            }
            const T *q = p + (y0 - 1) * st + x0;
            for (int i = 0; i < nt; i++) {
                int xx = (x0 + i * ux) << csx;
                if (xx >= W)
                    break;
                if (!avail_rec_in(xx, yt))
                    continue;
                top_av |= uint64_t(1) << i;
                for (int k = 0; k < ux; k++)
                    ref[2 * n + 1 + i * ux + k] = q[i * ux + k];
            }
        }
        int last = 4 * n;
        const uint64_t all_l = nl == 64 ? ~uint64_t(0) : (uint64_t(1) << nl) - 1;
        const uint64_t all_t = nt == 64 ? ~uint64_t(0) : (uint64_t(1) << nt) - 1;
        if (!left_av && !top_av && !corner) {
            for (int i = 0; i <= last; i++)
                ref[i] = 1 << (bd - 1);
        } else if (left_av != all_l || top_av != all_t || !corner) {
            // substitution (H.265 8.4.4.2.2) by runs of units in reference
            // order: the left units from the bottom, the corner, the top
            // units; a missing run takes the sample before it, a run at
            // the start the first sample after it
            int have = -1, lead = 0; // last sample; length of the run at the start
            auto seg = [&](int at, int len, bool a) {
                if (a) {
                    if (lead) {
                        for (int k = 0; k < lead; k++)
                            ref[k] = ref[at];
                        lead = 0;
                    }
                    have = ref[at + len - 1];
                } else if (have >= 0) {
                    for (int k = 0; k < len; k++)
                        ref[at + k] = have;
                } else {
                    lead += len;
                }
            };
            for (int i = nl - 1; i >= 0; i--)
                seg(2 * n - (i + 1) * uy, uy, (left_av >> i) & 1);
            seg(2 * n, 1, corner);
            for (int i = 0; i < nt; i++)
                seg(2 * n + 1 + i * ux, ux, (top_av >> i) & 1);
        }
        int filt[4 * 32 + 1];
        const int *r = ref;
        if (c == 0 && mode != 1 && n != 4) {
            int d = std::abs(mode - 26) < std::abs(mode - 10) ? std::abs(mode - 26) : std::abs(mode - 10);
            int thr = n == 8 ? 7 : n == 16 ? 1 : 0;
            if (d > thr) {
                int lim = 1 << (bd - 5);
                if (strong && n == 32 &&
                    std::abs(ref[2 * n] + ref[4 * n] - 2 * ref[3 * n]) < lim &&
                    std::abs(ref[2 * n] + ref[0] - 2 * ref[n]) < lim)
                    arac_ipred_strong(ref, filt, n);
                else
                    arac_ipred_smooth(ref, filt, n);
                r = filt;
            }
        }
        // the top row starts at the corner; the left column is reversed
        int left[2 * 32 + 1];
        for (int i = -1; i < 2 * n; i++)
            left[i + 1] = r[2 * n - 1 - i];
        ipred(p + y0 * st + x0, st, r + 2 * n + 1, left + 1, n, mode, c == 0 && n < 32, bd);
    }
    // avail_rec for a position inside the picture at x, y >= 0
    bool avail_rec_in(int x, int y) const
    {
        if (sd->rec_slice[u4(x, y)] != slice_addr)
            return false;
        return !multi_tile || sd->ctb_tile[ctb_of(x, y)] == cur_tile;
    }

    // deblocking edges of bS on the left and top of an n x n block, unless
    // the slice disables deblocking or the edge lies on the picture border
    // or on a slice or tile border the filter may not cross (H.265 8.7.2.3)
    void mark_edges(int x0, int y0, int n, int bs)
    {
        if (sh->slice_deblocking_filter_disabled_flag)
            return;
        mark_edges_now(x0, y0, n, bs, sh->slice_loop_filter_across_slices_enabled_flag);
    }
    void mark_edges_now(int x0, int y0, int n, int bs, bool across_slices)
    {
        if (x0 > 0 && !(x0 & 7) && cross_ok(x0 - 1, y0, across_slices)) {
            for (int y = y0; y < y0 + n && y < H; y += 4) {
                uint8_t &b = sd->bs[u4(x0, y)];
                b = static_cast<uint8_t>((b & ~3) | bs);
            }
        }
        if (y0 > 0 && !(y0 & 7) && cross_ok(x0, y0 - 1, across_slices)) {
            for (int x = x0; x < x0 + n && x < W; x += 4) {
                uint8_t &b = sd->bs[u4(x, y0)];
                b = static_cast<uint8_t>((b & ~12) | bs << 2);
            }
        }
    }
    // the neighbour at (x, y) of the current block is across no closed border
    bool cross_ok(int x, int y) const { return cross_ok(x, y, sh->slice_loop_filter_across_slices_enabled_flag); }
    bool cross_ok(int x, int y, bool across_slices) const
    {
        if (!across_slices && sd->cu_slice[u4(x, y)] != slice_addr)
            return false;
        if (!pps->loop_filter_across_tiles_enabled_flag && sd->ctb_tile[ctb_of(x, y)] != cur_tile)
            return false;
        return true;
    }

    void mark_rec_now(int x0, int y0, int n) { fill4_32(sd->rec_slice, x0, y0, n, n, slice_addr); }
    void mark_rec(int x0, int y0, int n)
    {
        if (rec)
            rec_op(OP_MARK, 0, x0, y0, n, n, 0);
        else
            mark_rec_now(x0, y0, n);
    }
    // an intra block is reconstructed; its left and top edges get bS 2
    // (with records the row marks them, with the segment's filter flags)
    void mark_rec_intra(int x0, int y0, int n)
    {
        if (!rec) {
            mark_rec_now(x0, y0, n);
            mark_edges(x0, y0, n, 2);
        } else if (RecOp *op = rec_op(OP_MARK, 0, x0, y0, n, n, 0)) {
            op->c = sh->slice_deblocking_filter_disabled_flag ? 0 : 2;
            op->aux = sh->slice_loop_filter_across_slices_enabled_flag ? 1 : 0;
        }
    }

    // the residual of coef added to the prediction; kind 0 bypass, 1
    // transform skip, 2 DST, 3 DC only, 4 the transform of cols x rows
    void apply_res(int c, int x0, int y0, int log2n, int kind, int cols, int rows)
    {
        int n = 1 << log2n;
        int bd = c ? bdC : bdY;
        if (kind == 0) {
            for (int i = 0; i < n * n; i++)
                res[i] = coef[i];
        } else if (kind == 1) {
            tskip(coef, res, log2n, bd);
        } else if (kind == 2) {
            dst4(coef, res, bd);
        } else if (kind == 3) {
            arac_itrans_dc(coef, res, log2n, bd);
        } else {
            itrans(coef, res, log2n, cols, rows, bd);
        }
        recon(plane[c] + y0 * stride[c] + x0, stride[c], res, n, bd);
    }

    // one square block: predict, residual, reconstruct
    void rec_pred(int c, int x0, int y0, int log2n, int mode)
    {
        if (RecOp *op = rec_op(OP_PRED, c, x0, y0, 0, 0, 0)) {
            op->log2n = static_cast<uint8_t>(log2n);
            op->aux = static_cast<uint8_t>(mode);
        }
    }
    int block(int c, int x0, int y0, int log2n, int mode, int cbf)
    {
        // with records an intra block with levels is predicted by its
        // residual operation
        if (!cu_inter && (!rec || !cbf)) {
            if (!rec)
                predict(c, x0, y0, log2n, mode);
            else
                rec_pred(c, x0, y0, log2n, mode);
        }
        if (!cbf)
            return 0;
        int scan_idx = 0;
        if (!cu_inter && (log2n == 2 || (log2n == 3 && c == 0))) {
            if (mode >= 6 && mode <= 14)
                scan_idx = 2;
            else if (mode >= 22 && mode <= 30)
                scan_idx = 1;
        }
        int qp = c == 0 ? qp_y + sps->QpBdOffsetY : chroma_qp(c);
        int cols, rows, ts;
        int e = residual(log2n, c, scan_idx, qp, &cols, &rows, &ts);
        if (e) {
            if (rec && !cu_inter)
                rec_pred(c, x0, y0, log2n, mode);
            return e;
        }
        // DST for intra 4x4 luma only
        int kind = cu_tq_bypass ? 0 : ts ? 1 : (c == 0 && log2n == 2 && !cu_inter) ? 2 : (cols == 1 && rows == 1) ? 3 : 4;
        if (!rec) {
            apply_res(c, x0, y0, log2n, kind, cols, rows);
            clear_coef();
            return 0;
        }
        // the levels as a list while that is smaller than the block; the
        // rows scale them, unless one does not fit in 16 bits
        size_t dense = sizeof(int16_t) << (2 * log2n), sparse = sizeof(uint32_t) * static_cast<size_t>(ncoef);
        bool as_list = sparse < dense;
        const int hw = (as_list ? 0 : 1) | (cu_inter ? 0 : mode << 8);
        RecOp *op = rec_op(OP_RES, c, x0, y0, as_list ? ncoef : 0, hw, as_list ? sparse : dense);
        if (!op)
            return ARACD_ERR_OUT_OF_MEMORY;
        op->log2n = static_cast<uint8_t>(log2n);
        op->aux = static_cast<uint8_t>(kind | (cu_inter ? RES_INTER : RES_PRED) | (lvl_wide ? RES_SCALED : 0));
        op->cols = static_cast<uint8_t>(cols);
        op->rows = static_cast<uint8_t>(rows);
        op->pad = static_cast<uint8_t>(qp);
        // clist holds index | level << 16
        if (lvl_wide) {
            Dequant dq = dequant(c, log2n, qp, cu_inter, kind == 0, ts != 0);
            for (int i = 0; i < ncoef; i++) {
                const uint32_t idx = clist[i] & 0xffff;
                lvl[i] = dq(lvl[i], static_cast<int>(idx));
                clist[i] = idx | static_cast<uint32_t>(static_cast<uint16_t>(lvl[i])) << 16;
            }
        }
        if (as_list) {
            std::memcpy(op + 1, clist, sparse);
        } else {
            auto *dst = reinterpret_cast<int16_t *>(op + 1);
            std::memset(dst, 0, dense);
            for (int i = 0; i < ncoef; i++)
                dst[clist[i] & 0xffff] = static_cast<int16_t>(clist[i] >> 16);
        }
        ncoef = 0;
        return 0;
    }

    int qp_delta_syntax()
    {
        int v = 0;
        if (cab.decode(C_QP_DELTA)) {
            v = 1;
            while (v < 5 && cab.decode(C_QP_DELTA + 1))
                v++;
            if (v == 5) {
                int s = eg_k(0);
                if (s < 0)
                    return ERR;
                v += s;
            }
        }
        if (v && cab.bypass())
            v = -v;
        qp_delta_coded = 1;
        return set_qp_delta(v);
    }

    // chroma blocks of a luma TU at (x0, y0) of size log2 (luma units)
    int chroma_tu(int x0, int y0, int log2c, const int cbf[2][2])
    {
        int xc = x0 >> sx, yc = y0 >> sy;
        int nc = 1 << log2c;
        for (int c = 1; c <= 2; c++)
            for (int t = 0; t < (cfi == 2 ? 2 : 1); t++) {
                int e = block(c, xc, yc + t * nc, log2c, ipm_chroma, cbf[c - 1][t]);
                if (e)
                    return e;
            }
        return 0;
    }

    int transform_tree(int x0, int y0, int xb, int yb, int log2n, int depth, int blk, int max_depth,
                       const int pcbf[2][2])
    {
        int split;
        int inter_split = cu_inter && max_inter_depth == 0 && part_mode != ARAC_PART_2Nx2N && depth == 0;
        if (log2n <= sps->MaxTbLog2SizeY && log2n > sps->MinTbLog2SizeY && depth < max_depth &&
            !(intra_split && depth == 0))
            split = cab.decode(C_SPLIT_TF + 5 - log2n);
        else
            split = log2n > sps->MaxTbLog2SizeY || (intra_split && depth == 0) || inter_split;
        int cbf[2][2] = {{0, 0}, {0, 0}};
        if (log2n > 2) {
            for (int c = 0; c < 2; c++) {
                if (depth == 0 || pcbf[c][0] || pcbf[c][1]) {
                    cbf[c][0] = cab.decode(C_CBF_CHROMA + depth);
                    if (cfi == 2 && (!split || log2n == 3))
                        cbf[c][1] = cab.decode(C_CBF_CHROMA + depth);
                }
            }
        } else {
            // 4x4 luma: chroma of the parent at block 3
            std::memcpy(cbf, pcbf, sizeof(cbf));
        }
        if (split) {
            int half = 1 << (log2n - 1);
            for (int b = 0; b < 4; b++) {
                int e = transform_tree(x0 + (b & 1) * half, y0 + (b >> 1) * half, x0, y0, log2n - 1, depth + 1, b,
                                       max_depth, cbf);
                if (e)
                    return e;
            }
            return 0;
        }
        int any_chroma = cbf[0][0] | cbf[0][1] | cbf[1][0] | cbf[1][1];
        int cbf_luma = 1;
        if (!cu_inter || depth != 0 || any_chroma)
            cbf_luma = cab.decode(C_CBF_LUMA + (depth == 0 ? 1 : 0));
        if ((cbf_luma || any_chroma) && pps->cu_qp_delta_enabled_flag && !qp_delta_coded) {
            int e = qp_delta_syntax();
            if (e)
                return e;
        }
        int n = 1 << log2n;
        int mode = ipm_luma[intra_split ? blk_index(x0, y0) : 0];
        int e = block(0, x0, y0, log2n, mode, cbf_luma);
        if (e)
            return e;
        if (cu_inter) {
            if (cbf_luma)
                fill4(h->nz_map, x0, y0, n, n, 1);
            inter_edges(x0, y0, n, n, true);
        } else {
            mark_rec_intra(x0, y0, n);
        }
        if (log2n > 2) {
            ipm_chroma = ipm_chroma_pb[0];
            e = chroma_tu(x0, y0, log2n - 1, cbf);
        } else if (blk == 3) {
            ipm_chroma = ipm_chroma_pb[0];
            e = chroma_tu(xb, yb, 2, cbf);
        }
        return e;
    }
    int cu_x, cu_y, cu_log2;
    int blk_index(int x, int y) const
    {
        int half = 1 << (cu_log2 - 1);
        return ((x - cu_x) >= half ? 1 : 0) + ((y - cu_y) >= half ? 2 : 0);
    }

    int pcm(int x0, int y0, int log2cb)
    {
        const uint8_t *q = cab.aligned_pos();
        const uint8_t *end = cab.end;
        int n = 1 << log2cb;
        int nc_w = n >> sx, nc_h = n >> sy;
        int bits = n * n * sps->PcmBitDepthY + 2 * nc_w * nc_h * sps->PcmBitDepthC;
        if (q + (bits + 7) / 8 > end)
            return ERR;
        // records keep the samples, 16 bits each
        uint16_t *store = nullptr;
        if (rec) {
            RecOp *op = rec_op(OP_PCM, 0, x0, y0, n, n, sizeof(uint16_t) * (n * n + 2 * nc_w * nc_h));
            if (!op)
                return ARACD_ERR_OUT_OF_MEMORY;
            store = reinterpret_cast<uint16_t *>(op + 1);
        }
        uint64_t acc = 0;
        int have = 0;
        auto rd = [&](int nb) {
            while (have < nb) {
                acc = (acc << 8) | *q++;
                have += 8;
            }
            have -= nb;
            return static_cast<int>((acc >> have) & ((1u << nb) - 1));
        };
        if (store) {
            for (int i = 0; i < n * n; i++)
                *store++ = static_cast<uint16_t>(rd(sps->PcmBitDepthY) << (bdY - sps->PcmBitDepthY));
            for (int i = 0; i < 2 * nc_w * nc_h; i++)
                *store++ = static_cast<uint16_t>(rd(sps->PcmBitDepthC) << (bdC - sps->PcmBitDepthC));
            cab.init(q);
            return 0;
        }
        for (int y = 0; y < n; y++)
            for (int x = 0; x < n; x++)
                plane[0][(y0 + y) * stride[0] + x0 + x] =
                    static_cast<T>(rd(sps->PcmBitDepthY) << (bdY - sps->PcmBitDepthY));
        for (int c = 1; c <= 2; c++)
            for (int y = 0; y < nc_h; y++)
                for (int x = 0; x < nc_w; x++)
                    plane[c][((y0 >> sy) + y) * stride[c] + (x0 >> sx) + x] =
                        static_cast<T>(rd(sps->PcmBitDepthC) << (bdC - sps->PcmBitDepthC));
        cab.init(q);
        return 0;
    }

    int coding_unit(int x0, int y0, int log2cb)
    {
        int n = 1 << log2cb;
        cu_tq_bypass = 0;
        if (pps->transquant_bypass_enabled_flag)
            cu_tq_bypass = cab.decode(C_TQ_BYPASS);
        fill_cu_start(x0, y0, n, static_cast<uint8_t>(cu_depth));
        cu_x = x0;
        cu_y = y0;
        cu_log2 = log2cb;
        intra_split = 0;
        cu_inter = 0;
        uint8_t flags = static_cast<uint8_t>(cu_tq_bypass ? 2 : 0);
        if (sh->slice_type != 2) {
            int ci = (avail_left(x0, y0) && (sd->flags[u4(x0 - 1, y0)] & 4)) +
                     (avail_above(x0, y0) && (sd->flags[u4(x0, y0 - 1)] & 4));
            if (cab.decode(C_SKIP + ci)) {
                cu_inter = 1;
                part_mode = ARAC_PART_2Nx2N;
                fill4(sd->ipm, x0, y0, n, n, 1); // DC for the intra modes of later CUs
                int e = prediction_unit(x0, y0, n, n, true);
                if (e)
                    return e;
                inter_edges(x0, y0, n, n, true);
                if (!pps->constrained_intra_pred_flag)
                    mark_rec(x0, y0, n);
                fill_cu_end(x0, y0, n, static_cast<uint8_t>(flags | 4));
                return 0;
            }
            cu_inter = !cab.decode(C_PRED_MODE);
        }
        if (cu_inter)
            return inter_cu(x0, y0, log2cb, flags);
        if (log2cb == sps->MinCbLog2SizeY)
            intra_split = !cab.decode(C_PART_MODE);
        int pcm_flag = 0;
        if (!intra_split && sps->pcm_enabled_flag && log2cb >= sps->Log2MinIpcmCbSizeY &&
            log2cb <= sps->Log2MaxIpcmCbSizeY)
            pcm_flag = cab.terminate();
        if (pcm_flag) {
            fill4(sd->ipm, x0, y0, n, n, 1);
            int e = pcm(x0, y0, log2cb);
            if (e)
                return e;
            flags |= 1;
            mark_rec_intra(x0, y0, n);
        } else {
            int nparts = intra_split ? 4 : 1;
            int pbs = intra_split ? n / 2 : n;
            int prev[4];
            for (int i = 0; i < nparts; i++)
                prev[i] = cab.decode(C_PREV_INTRA);
            for (int i = 0; i < nparts; i++) {
                int xp = x0 + (i & 1) * pbs, yp = y0 + (i >> 1) * pbs;
                int a = 1, b = 1;
                if (avail_left(xp, yp))
                    a = sd->ipm[u4(xp - 1, yp)];
                if (yp & (ctb - 1)) // the row above inside this CTB
                    b = sd->ipm[u4(xp, yp - 1)];
                int cand[3];
                if (a == b) {
                    if (a < 2) {
                        cand[0] = 0;
                        cand[1] = 1;
                        cand[2] = 26;
                    } else {
                        cand[0] = a;
                        cand[1] = 2 + ((a + 29) % 32);
                        cand[2] = 2 + ((a - 2 + 1) % 32);
                    }
                } else {
                    cand[0] = a;
                    cand[1] = b;
                    cand[2] = (a != 0 && b != 0) ? 0 : (a != 1 && b != 1) ? 1 : 26;
                }
                int mode;
                if (prev[i]) {
                    int idx = 0;
                    if (cab.bypass())
                        idx = cab.bypass() ? 2 : 1;
                    mode = cand[idx];
                } else {
                    mode = static_cast<int>(cab.bypass_n(5));
                    if (cand[0] > cand[1]) {
                        int t = cand[0];
                        cand[0] = cand[1];
                        cand[1] = t;
                    }
                    if (cand[0] > cand[2]) {
                        int t = cand[0];
                        cand[0] = cand[2];
                        cand[2] = t;
                    }
                    if (cand[1] > cand[2]) {
                        int t = cand[1];
                        cand[1] = cand[2];
                        cand[2] = t;
                    }
                    for (int k = 0; k < 3; k++)
                        if (mode >= cand[k])
                            mode++;
                }
                ipm_luma[i] = mode;
                fill4(sd->ipm, xp, yp, pbs, pbs, static_cast<uint8_t>(mode));
            }
            int cm = 4;
            if (cab.decode(C_CHROMA_MODE))
                cm = static_cast<int>(cab.bypass_n(2));
            int lm = ipm_luma[0];
            int mc = cm == 4 ? lm : cm == 0 ? 0 : cm == 1 ? 26 : cm == 2 ? 10 : 1;
            if (cm < 4 && mc == lm)
                mc = 34;
            if (cfi == 2)
                mc = arac_tbl_intra_422[mc];
            ipm_chroma_pb[0] = mc;
            // the record keeps the depth plus one
            int max_depth = sps->max_transform_hierarchy_depth_intra - 1 + intra_split;
            static const int zero[2][2] = {{0, 0}, {0, 0}};
            int e = transform_tree(x0, y0, x0, y0, log2cb, 0, 0, max_depth, zero);
            if (e)
                return e;
        }
        fill_cu_end(x0, y0, n, flags);
        return 0;
    }

    // ------------------------------------------------------- inter
    int read_part_mode(int log2cb)
    {
        if (cab.decode(C_PART_MODE))
            return ARAC_PART_2Nx2N;
        if (log2cb == sps->MinCbLog2SizeY) {
            if (cab.decode(C_PART_MODE + 1))
                return ARAC_PART_2NxN;
            if (log2cb == 3)
                return ARAC_PART_Nx2N;
            return cab.decode(C_PART_MODE + 2) ? ARAC_PART_Nx2N : ARAC_PART_NxN;
        }
        if (!sps->amp_enabled_flag)
            return cab.decode(C_PART_MODE + 1) ? ARAC_PART_2NxN : ARAC_PART_Nx2N;
        if (cab.decode(C_PART_MODE + 1)) {
            if (cab.decode(C_PART_MODE + 3))
                return ARAC_PART_2NxN;
            return cab.bypass() ? ARAC_PART_2NxnD : ARAC_PART_2NxnU;
        }
        if (cab.decode(C_PART_MODE + 3))
            return ARAC_PART_Nx2N;
        return cab.bypass() ? ARAC_PART_nRx2N : ARAC_PART_nLx2N;
    }

    int mvd_coding(int mvd[2])
    {
        int g0[2], g1[2] = {0, 0};
        g0[0] = cab.decode(C_MVD);
        g0[1] = cab.decode(C_MVD);
        for (int i = 0; i < 2; i++)
            if (g0[i])
                g1[i] = cab.decode(C_MVD + 1);
        for (int i = 0; i < 2; i++) {
            int v = 0;
            if (g0[i]) {
                v = 1;
                if (g1[i]) {
                    int r = eg_k(1);
                    if (r < 0 || r > 32766)
                        return ERR;
                    v = r + 2;
                }
                if (cab.bypass())
                    v = -v;
            }
            mvd[i] = v;
        }
        return 0;
    }

    int ref_idx_syntax(int num)
    {
        int v = 0;
        while (v < num - 1 && (v < 2 ? cab.decode(C_REF_IDX + v) : cab.bypass()))
            v++;
        return v;
    }

    // prediction_unit() and its motion (H.265 7.3.8.6, 8.5.3.2), then the
    // block's prediction
    int prediction_unit(int xp, int yp, int w, int hh, bool skip, int part_idx = 0)
    {
        arac_pu pu{cu_x, cu_y, 1 << cu_log2, xp, yp, w, hh, part_mode, part_idx};
        mctx.cur_tile = cur_tile;
        arac_mvf m;
        int merge = skip ? 1 : cab.decode(C_MERGE_FLAG);
        last_merge = merge;
        if (merge) {
            int idx = 0;
            if (sh->MaxNumMergeCand > 1 && cab.decode(C_MERGE_IDX)) {
                idx = 1;
                while (idx < sh->MaxNumMergeCand - 1 && cab.bypass())
                    idx++;
            }
            arac_merge(&mctx, &pu, idx, &m);
        } else {
            int pred_idc = 0; // 0 L0, 1 L1, 2 bi
            if (sh->slice_type == 0) {
                if (w + hh != 12 && cab.decode(C_INTER_PRED + cu_depth))
                    pred_idc = 2;
                else
                    pred_idc = cab.decode(C_INTER_PRED + 4);
            }
            int ref[2] = {-1, -1}, mvd[2][2] = {{0, 0}, {0, 0}}, mvp_flag[2] = {0, 0};
            for (int X = 0; X < 2; X++) {
                if (pred_idc != 2 && pred_idc != X)
                    continue;
                int num = X ? sh->num_ref_idx_l1_active : sh->num_ref_idx_l0_active;
                ref[X] = num > 1 ? ref_idx_syntax(num) : 0;
                if (X == 1 && sh->mvd_l1_zero_flag && pred_idc == 2) {
                    mvd[1][0] = mvd[1][1] = 0;
                } else if (mvd_coding(mvd[X])) {
                    return ERR;
                }
                mvp_flag[X] = cab.decode(C_MVP);
            }
            for (int X = 0; X < 2; X++) {
                m.ref[X] = static_cast<int8_t>(ref[X]);
                m.mv[X][0] = m.mv[X][1] = 0;
                if (ref[X] < 0)
                    continue;
                int16_t mvp[2];
                arac_amvp(&mctx, &pu, X, ref[X], mvp_flag[X], mvp);
                for (int i = 0; i < 2; i++)
                    m.mv[X][i] = static_cast<int16_t>(static_cast<uint16_t>(mvp[i] + mvd[X][i]));
            }
        }
        arac_store_mvf(&mctx, xp, yp, w, hh, &m);
        if (!rec) {
            mc.predict(ictx, plane, stride, xp, yp, w, hh, m);
            return 0;
        }
        RecOp *op = rec_op(OP_MC, 0, xp, yp, w, hh, sizeof(m));
        if (!op)
            return ARACD_ERR_OUT_OF_MEMORY;
        std::memcpy(op + 1, &m, sizeof(m));
        return 0;
    }

    int inter_cu(int x0, int y0, int log2cb, uint8_t flags)
    {
        int n = 1 << log2cb;
        fill4(sd->ipm, x0, y0, n, n, 1); // DC for the intra modes of later CUs
        part_mode = read_part_mode(log2cb);
        int h2 = n / 2, q = n / 4;
        struct {
            int x, y, w, h;
        } pb[4];
        int np = 1;
        switch (part_mode) {
        case ARAC_PART_2Nx2N: pb[0] = {0, 0, n, n}; break;
        case ARAC_PART_2NxN: pb[0] = {0, 0, n, h2}; pb[1] = {0, h2, n, h2}; np = 2; break;
        case ARAC_PART_Nx2N: pb[0] = {0, 0, h2, n}; pb[1] = {h2, 0, h2, n}; np = 2; break;
        case ARAC_PART_2NxnU: pb[0] = {0, 0, n, q}; pb[1] = {0, q, n, n - q}; np = 2; break;
        case ARAC_PART_2NxnD: pb[0] = {0, 0, n, n - q}; pb[1] = {0, n - q, n, q}; np = 2; break;
        case ARAC_PART_nLx2N: pb[0] = {0, 0, q, n}; pb[1] = {q, 0, n - q, n}; np = 2; break;
        case ARAC_PART_nRx2N: pb[0] = {0, 0, n - q, n}; pb[1] = {n - q, 0, q, n}; np = 2; break;
        default:
            pb[0] = {0, 0, h2, h2}; pb[1] = {h2, 0, h2, h2}; pb[2] = {0, h2, h2, h2}; pb[3] = {h2, h2, h2, h2};
            np = 4;
            break;
        }
        for (int i = 0; i < np; i++) {
            int e = prediction_unit(x0 + pb[i].x, y0 + pb[i].y, pb[i].w, pb[i].h, false, i);
            if (e)
                return e;
        }
        // prediction-block edges inside the CU: motion decides
        for (int i = 1; i < np; i++) {
            if (pb[i].x)
                inter_pu_edge(true, x0 + pb[i].x, y0 + pb[i].y, pb[i].h);
            if (pb[i].y)
                inter_pu_edge(false, x0 + pb[i].x, y0 + pb[i].y, pb[i].w);
        }
        int rqt_root = 1;
        if (!(part_mode == ARAC_PART_2Nx2N && last_merge))
            rqt_root = cab.decode(C_RQT_ROOT);
        if (rqt_root) {
            int max_depth = max_inter_depth; // H.265 MaxTrafoDepth
            static const int zero[2][2] = {{0, 0}, {0, 0}};
            int e = transform_tree(x0, y0, x0, y0, log2cb, 0, 0, max_depth, zero);
            if (e)
                return e;
        } else {
            inter_edges(x0, y0, n, n, true);
        }
        if (!pps->constrained_intra_pred_flag)
            mark_rec(x0, y0, n);
        fill_cu_end(x0, y0, n, flags);
        return 0;
    }

    // deblocking: bS of the motion on both sides of an edge (H.265 8.7.2.4)
    int motion_bs(size_t up, size_t uq) const
    {
        const uint8_t *ri = h->refidx_map;
        const int16_t *mv = reinterpret_cast<const int16_t *>(h->mv_map);
        const aracd_slice_refs &rp = h->slice_refs[sd->slice_no[up]], &rq = h->slice_refs[sd->slice_no[uq]];
        int32_t pp[2], pq[2];
        const int16_t *mp[2], *mq[2];
        int np = 0, nq = 0;
        for (int l = 0; l < 2; l++) {
            if (ri[2 * up + l] != 0xFF) {
                pp[np] = rp.list[l].poc[ri[2 * up + l] & 15];
                mp[np++] = mv + 4 * up + 2 * l;
            }
            if (ri[2 * uq + l] != 0xFF) {
                pq[nq] = rq.list[l].poc[ri[2 * uq + l] & 15];
                mq[nq++] = mv + 4 * uq + 2 * l;
            }
        }
        auto far = [](const int16_t *a, const int16_t *b) {
            return std::abs(a[0] - b[0]) >= 4 || std::abs(a[1] - b[1]) >= 4;
        };
        if (np != nq)
            return 1;
        if (np == 1)
            return pp[0] != pq[0] || far(mp[0], mq[0]);
        if (!((pp[0] == pq[0] && pp[1] == pq[1]) || (pp[0] == pq[1] && pp[1] == pq[0])))
            return 1;
        if (pp[0] != pp[1]) {
            if (pp[0] == pq[0])
                return far(mp[0], mq[0]) || far(mp[1], mq[1]);
            return far(mp[0], mq[1]) || far(mp[1], mq[0]);
        }
        return (far(mp[0], mq[0]) || far(mp[1], mq[1])) && (far(mp[0], mq[1]) || far(mp[1], mq[0]));
    }
    bool intra_at(size_t u) const { return h->refidx_map[2 * u] == 0xFF && h->refidx_map[2 * u + 1] == 0xFF; }

    // the left and top edges of a transform (or whole-CU) block of an inter
    // CU; with records the row tasks work them out
    void inter_edges(int x0, int y0, int w, int hh, bool tu)
    {
        if (sh->slice_deblocking_filter_disabled_flag)
            return;
        const bool across = sh->slice_loop_filter_across_slices_enabled_flag != 0;
        if (!rec) {
            inter_edges_now(x0, y0, w, hh, tu, across);
        } else if (RecOp *op = rec_op(OP_EDGE, tu, x0, y0, w, hh, 0)) {
            op->aux = across;
        }
    }
    void inter_edges_now(int x0, int y0, int w, int hh, bool tu, bool across)
    {
        if (x0 > 0 && !(x0 & 7) && cross_ok(x0 - 1, y0, across)) {
            for (int y = y0; y < y0 + hh && y < H; y += 4) {
                size_t uq = u4(x0, y), up = u4(x0 - 1, y);
                int bs = intra_at(up) ? 2 : (tu && (h->nz_map[up] || h->nz_map[uq])) ? 1 : motion_bs(up, uq);
                sd->bs[uq] = static_cast<uint8_t>((sd->bs[uq] & ~3) | bs);
            }
        }
        if (y0 > 0 && !(y0 & 7) && cross_ok(x0, y0 - 1, across)) {
            for (int x = x0; x < x0 + w && x < W; x += 4) {
                size_t uq = u4(x, y0), up = u4(x, y0 - 1);
                int bs = intra_at(up) ? 2 : (tu && (h->nz_map[up] || h->nz_map[uq])) ? 1 : motion_bs(up, uq);
                sd->bs[uq] = static_cast<uint8_t>((sd->bs[uq] & ~12) | bs << 2);
            }
        }
    }
    void inter_pu_edge(bool vertical, int x0, int y0, int len)
    {
        if (sh->slice_deblocking_filter_disabled_flag)
            return;
        if (!rec)
            inter_pu_edge_now(vertical, x0, y0, len);
        else
            rec_op(OP_PUEDGE, vertical, x0, y0, len, 0, 0);
    }
    void inter_pu_edge_now(bool vertical, int x0, int y0, int len)
    {
        if (vertical && !(x0 & 7)) {
            for (int y = y0; y < y0 + len && y < H; y += 4) {
                size_t uq = u4(x0, y);
                sd->bs[uq] = static_cast<uint8_t>((sd->bs[uq] & ~3) | motion_bs(u4(x0 - 1, y), uq));
            }
        } else if (!vertical && !(y0 & 7)) {
            for (int x = x0; x < x0 + len && x < W; x += 4) {
                size_t uq = u4(x, y0);
                sd->bs[uq] = static_cast<uint8_t>((sd->bs[uq] & ~12) | motion_bs(u4(x, y0 - 1), uq) << 2);
            }
        }
    }

    int coding_quadtree(int x0, int y0, int log2cb, int depth)
    {
        int n = 1 << log2cb;
        int split;
        if (x0 + n <= W && y0 + n <= H && log2cb > sps->MinCbLog2SizeY) {
            int ci = 0;
            if (avail_left(x0, y0) && sd->depth[u4(x0 - 1, y0)] > depth)
                ci++;
            if (avail_above(x0, y0) && sd->depth[u4(x0, y0 - 1)] > depth)
                ci++;
            split = cab.decode(C_SPLIT_CU + ci);
        } else {
            split = log2cb > sps->MinCbLog2SizeY;
        }
        if (pps->cu_qp_delta_enabled_flag && log2cb >= log2_min_qg)
            start_qg(x0, y0);
        if (split) {
            int half = n / 2;
            for (int b = 0; b < 4; b++) {
                int x = x0 + (b & 1) * half, y = y0 + (b >> 1) * half;
                if (x < W && y < H) {
                    int e = coding_quadtree(x, y, log2cb - 1, depth + 1);
                    if (e)
                        return e;
                }
            }
            return 0;
        }
        cu_depth = depth;
        int e = coding_unit(x0, y0, log2cb);
        if (e)
            return e;
        if (rec && rec->fail)
            return ARACD_ERR_OUT_OF_MEMORY;
        if (cab.overrun())
            return ERR;
        qp_prev = qp_y;
        return 0;
    }

    void init_ctx()
    {
        int it = sh->slice_type == 2 ? 0 : sh->slice_type == 1 ? (sh->cabac_init_flag ? 2 : 1) : (sh->cabac_init_flag ? 1 : 2);
        arac_cabac_init_ctx(ctx, it, sh->slice_qp);
    }

    int run(const uint8_t *data, size_t size)
    {
        cab.start = data;
        cab.end = data + size;
        cab.ctx = ctx;
        ctb_rs = static_cast<int>(sh->slice_segment_address);
        ctb_ts = static_cast<int>(sd->rs2ts[ctb_rs]);
        cur_tile = sd->ctb_tile[ctb_rs];
        bool wpp = pps->entropy_coding_sync_enabled_flag != 0;
        log2_min_qg = log2ctb - pps->diff_cu_qp_delta_depth;
        // QP and contexts at the segment's start
        qp_prev = h->eco[0].prev_qp;
        qp_y = qp_prev;
        cab.init(data);
        {
            int rx = ctb_rs % wctb;
            bool first_in_tile = ctb_ts == 0 || sd->ctb_tile[sd->ts2rs[ctb_ts - 1]] != cur_tile;
            if (first_in_tile) {
                qp_prev = sh->slice_qp;
                init_ctx();
            } else if (wpp && rx == tile_col0(ctb_rs)) {
                wpp_sync(rx, ctb_rs / wctb);
            } else if (sh->dependent_slice_segment_flag && sd->ds_valid) {
                std::memcpy(ctx, sd->ds_ctx, sizeof(ctx));
            } else {
                init_ctx();
            }
        }
        for (;;) {
            int rx = ctb_rs % wctb, ry = ctb_rs / wctb;
            int x0 = rx << log2ctb, y0 = ry << log2ctb;
            if (!pps->cu_qp_delta_enabled_flag)
                qp_y = sh->slice_qp;
            arac_lf_ctb &lf = sd->lf[ctb_rs];
            lf.slice_addr = slice_addr;
            lf.beta_offset = static_cast<int8_t>(sh->slice_beta_offset_div2 * 2);
            lf.tc_offset = static_cast<int8_t>(sh->slice_tc_offset_div2 * 2);
            lf.lf_across = sh->slice_loop_filter_across_slices_enabled_flag;
            if (sh->slice_sao_luma_flag || sh->slice_sao_chroma_flag)
                sao_syntax(rx, ry);
            else
                std::memset(&sd->sao[ctb_rs], 0, sizeof(arac_sao_rec));
            if (rec)
                rec_begin_ctb(ctb_rs);
            int e = coding_quadtree(x0, y0, log2ctb, 0);
            if (e)
                return e;
            if (h->lcu)
                h->lcu[ctb_rs].done = 1;
            if (rec && ctb_ts + 1 > (rec->parsed & ~ARAC_REC_STOP))
                progress_publish(rec, &rec->parsed, ctb_ts + 1);
            else if (!rec && sd->chain.pic)
                arac_lf_chain_pump(h, 0);
            if (h->ctu_remaining)
                h->ctu_remaining--;
            int end = cab.terminate();
            // the contexts after a row's second CTB start the next row
            if (wpp && rx == tile_col0(ctb_rs) + 1)
                std::memcpy(sd->wpp_ctx, ctx, sizeof(ctx));
            ctb_ts++;
            if (end) {
                if (pps->dependent_slice_segments_enabled_flag) {
                    std::memcpy(sd->ds_ctx, ctx, sizeof(ctx));
                    sd->ds_valid = 1;
                }
                h->eco[0].prev_qp = qp_prev;
                // rbsp_slice_segment_trailing_bits: nothing but
                // cabac_zero_words after the stop bit's byte
                if (!aligned_after_one())
                    return BAD_TRAILING;
                for (const uint8_t *q = cab.aligned_pos(); q < cab.end; q++)
                    if (*q)
                        return BAD_TRAILING;
                return 0;
            }
            if (ctb_ts >= static_cast<int>(h->f_ctb))
                return ERR;
            int next_rs = static_cast<int>(sd->ts2rs[ctb_ts]);
            int next_tile = sd->ctb_tile[next_rs];
            int nrx = next_rs % wctb;
            bool new_tile = next_tile != cur_tile;
            bool new_row = wpp && !new_tile && nrx == tile_col0(next_rs);
            ctb_rs = next_rs;
            cur_tile = next_tile;
            if (new_tile || new_row) {
                if (!cab.terminate() || !aligned_after_one())
                    return ERR; // end_of_subset_one_bit, byte_alignment()
                const uint8_t *q = cab.aligned_pos();
                if (q >= cab.end)
                    return ERR;
                cab.init(q);
                qp_prev = sh->slice_qp;
                if (new_tile)
                    init_ctx();
                else
                    wpp_sync(nrx, next_rs / wctb);
            }
            if (cab.overrun())
                return ERR;
        }
    }

    // after a terminating bin of 1 the last bit the engine took is the
    // stop (or alignment) bit: it must be 1 and the bits up to the byte
    // boundary 0, all within the data
    bool aligned_after_one() const
    {
        int64_t bp = cab.bitpos();
        if (bp < 1 || bp > static_cast<int64_t>(cab.end - cab.start) * 8)
            return false;
        int64_t stop = bp - 1;
        unsigned byte = cab.start[stop >> 3], bit = 7u - static_cast<unsigned>(stop & 7);
        return (byte >> bit & 1) && (byte & ((1u << bit) - 1)) == 0;
    }

    void wpp_sync(int rx, int ry)
    {
        // the CTB above and to the right, if it is in this slice and tile
        int xr = (rx + 1) << log2ctb, yr = (ry - 1) << log2ctb;
        qp_prev = sh->slice_qp;
        if (ry > 0 && xr < W && avail_cu(xr, yr))
            std::memcpy(ctx, sd->wpp_ctx, sizeof(ctx));
        else
            init_ctx();
    }

    // ------------------------------------------------------- replay
    // the recorded operations of CTB rs, in the order they were parsed
    void replay_ctb(const arac_rec *r, int rs)
    {
        for (uint32_t g = r->head[rs]; g;) {
            const auto *seg = reinterpret_cast<const RecSeg *>(rec_at(r, g));
            slice_addr = seg->slice_addr;
            cur_tile = seg->tile;
            size_t o = g + sizeof(RecSeg);
            while (o < seg->end) {
                const auto *op = reinterpret_cast<const RecOp *>(rec_at(r, o));
                size_t payload = 0;
                switch (op->kind) {
                case OP_PRED: predict(op->c, op->x, op->y, op->log2n, op->aux); break;
                case OP_RES: {
                    if (op->aux & RES_PRED)
                        predict(op->c, op->x, op->y, op->log2n, op->h >> 8);
                    const int kind = op->aux & RES_KIND;
                    const bool scaled = (op->aux & RES_SCALED) != 0;
                    const Dequant dq =
                        dequant(op->c, op->log2n, op->pad, (op->aux & RES_INTER) != 0, kind == 0, kind == 1);
                    if (op->h & 1) { // the whole block
                        const int nn = 1 << (2 * op->log2n);
                        payload = sizeof(int16_t) * static_cast<size_t>(nn);
                        const auto *src = reinterpret_cast<const int16_t *>(op + 1);
                        if (scaled) {
                            std::memcpy(coef, src, payload);
                        } else {
                            for (int i = 0; i < nn; i++)
                                coef[i] = src[i] ? static_cast<int16_t>(dq(src[i], i)) : 0;
                        }
                        apply_res(op->c, op->x, op->y, op->log2n, kind, op->cols, op->rows);
                        std::memset(coef, 0, payload);
                    } else {
                        ncoef = op->w;
                        payload = sizeof(uint32_t) * static_cast<size_t>(ncoef);
                        const auto *src = reinterpret_cast<const uint32_t *>(op + 1);
                        for (int i = 0; i < ncoef; i++) {
                            const uint32_t e = src[i];
                            const int idx = static_cast<int>(e & 0xffff);
                            const int v = static_cast<int16_t>(e >> 16);
                            coef[idx] = static_cast<int16_t>(scaled ? v : dq(v, idx));
                            clist[i] = e;
                        }
                        apply_res(op->c, op->x, op->y, op->log2n, kind, op->cols, op->rows);
                        clear_coef();
                    }
                    break;
                }
                case OP_MARK:
                    mark_rec_now(op->x, op->y, op->w);
                    if (op->c)
                        mark_edges_now(op->x, op->y, op->w, op->c, op->aux != 0);
                    break;
                case OP_EDGE: inter_edges_now(op->x, op->y, op->w, op->h, op->c != 0, op->aux != 0); break;
                case OP_PUEDGE: inter_pu_edge_now(op->c != 0, op->x, op->y, op->w); break;
                case OP_PCM: {
                    int n = op->w, ncw = n >> sx, nch = n >> sy;
                    const auto *v = reinterpret_cast<const uint16_t *>(op + 1);
                    for (int y = 0; y < n; y++)
                        for (int x = 0; x < n; x++)
                            plane[0][(op->y + y) * stride[0] + op->x + x] = static_cast<T>(*v++);
                    for (int c = 1; c <= 2; c++)
                        for (int y = 0; y < nch; y++)
                            for (int x = 0; x < ncw; x++)
                                plane[c][((op->y >> sy) + y) * stride[c] + (op->x >> sx) + x] =
                                    static_cast<T>(*v++);
                    payload = sizeof(uint16_t) * (n * n + 2 * ncw * nch);
                    break;
                }
                case OP_MC: {
                    arac_mvf m;
                    std::memcpy(&m, op + 1, sizeof(m));
                    arac_inter_ctx c = ictx;
                    c.refs = &h->slice_refs[op->slice_no];
                    c.weights = r->weighted[op->slice_no] ? r->wt[op->slice_no] : nullptr;
                    mc.predict(c, plane, stride, op->x, op->y, op->w, op->h, m);
                    payload = sizeof(m);
                    break;
                }
                default: break;
                }
                o += sizeof(RecOp) + rec_round(payload);
            }
            g = seg->next;
        }
    }
};

// tile scan of the PPS's layout (H.265 6.5.1)
void build_scan(aracd_ctx *h, arac_sd *sd)
{
    int w = h->w_ctb, hh = h->h_ctb;
    int cols = h->tile_cols ? h->tile_cols : 1, rows = h->tile_rows ? h->tile_rows : 1;
    uint32_t key = static_cast<uint32_t>(cols * 977 + rows);
    for (int i = 0; i < cols; i++)
        key = key * 31 + h->tile_col_w[i];
    for (int i = 0; i < rows; i++)
        key = key * 31 + h->tile_row_h[i];
    if (sd->tile_pps == h->tiles && sd->tile_key == key)
        return;
    sd->tile_pps = h->tiles;
    sd->tile_key = key;
    uint32_t ts = 0;
    int y0 = 0;
    for (int r = 0; r < rows; r++) {
        int rh = h->tiles ? h->tiles[r * cols].height : hh;
        int x0 = 0;
        for (int c = 0; c < cols; c++) {
            int cw = h->tiles ? h->tiles[r * cols + c].width : w;
            for (int y = y0; y < y0 + rh && y < hh; y++)
                for (int x = x0; x < x0 + cw && x < w; x++) {
                    uint32_t rs = static_cast<uint32_t>(y * w + x);
                    sd->rs2ts[rs] = ts;
                    sd->ts2rs[ts] = rs;
                    sd->ctb_tile[rs] = static_cast<uint16_t>(r * cols + c);
                    ts++;
                }
            x0 += cw;
        }
        y0 += rh;
    }
}

// slice data bytes of the unit: from the header's end to the next start
// code, trailing zero bytes dropped, emulation prevention removed
int extract(aracd_ctx *h, arac_sd *sd, size_t *size)
{
    const sxqk_bsr *bs = &h->bsr[0].bs;
    const uint8_t *beg = bs->beg;
    const uint8_t *end = bs->beg + bs->size;
    const uint8_t *p = beg + h->sh.data_offset;
    if (p >= end)
        return ERR;
    // the next 00 00 00 or 00 00 01, found from zero byte to zero byte
    const uint8_t *q = end;
    for (const uint8_t *z = p; end - z > 2;) {
        z = static_cast<const uint8_t *>(std::memchr(z, 0, static_cast<size_t>(end - 2 - z)));
        if (!z)
            break;
        if (z[1] == 0 && z[2] <= 1) {
            q = z;
            break;
        }
        z++;
    }
    while (q > p && q[-1] == 0)
        q--;
    size_t n = static_cast<size_t>(q - p);
    if (n == 0)
        return ERR;
    if (n > sd->rbsp_cap) {
        std::free(sd->rbsp);
        sd->rbsp = static_cast<uint8_t *>(std::malloc(n));
        sd->rbsp_cap = sd->rbsp ? n : 0;
        if (!sd->rbsp)
            return ARACD_ERR_OUT_OF_MEMORY;
    }
    // a 03 after two zero bytes of the data goes (the header ends in its
    // alignment bit: no zero run carries over); runs between are copied
    size_t o = 0;
    const uint8_t *run = p;
    for (const uint8_t *z = p; q - z > 2;) {
        z = static_cast<const uint8_t *>(std::memchr(z, 0, static_cast<size_t>(q - 2 - z)));
        if (!z)
            break;
        if (z[1] == 0 && z[2] == 3) {
            std::memcpy(sd->rbsp + o, run, static_cast<size_t>(z + 2 - run));
            o += static_cast<size_t>(z + 2 - run);
            run = z + 3;
            z = run;
        } else {
            z++;
        }
    }
    std::memcpy(sd->rbsp + o, run, static_cast<size_t>(q - run));
    o += static_cast<size_t>(q - run);
    *size = o;
    return 0;
}

// motion and prediction state of the segment; kernels of the table when
// it was filled for this sample size
template <typename T> void setup_inter(aracd_ctx *h, arac_sd *sd, Dec<T> *d)
{
    const aracd_sh *sh = &h->sh;
    d->slice_no = static_cast<uint8_t>(h->slice_num);
    d->refs = &h->slice_refs[h->slice_num];
    d->max_inter_depth = h->sps->max_transform_hierarchy_depth_inter - 1;
    arac_motion_ctx &m = d->mctx;
    m.W = d->W;
    m.H = d->H;
    m.log2ctb = d->log2ctb;
    m.w4 = sd->w4;
    m.wctb = d->wctb;
    m.refidx_map = h->refidx_map;
    m.mv_map = reinterpret_cast<int16_t *>(h->mv_map);
    m.cu_slice = sd->cu_slice;
    m.slice_addr = d->slice_addr;
    m.ctb_tile = sd->ctb_tile;
    m.cur_tile = 0;
    m.rs2ts = sd->rs2ts;
    m.refs = d->refs;
    m.poc = h->poc;
    m.is_b = sh->slice_type == 0;
    m.num_ref[0] = sh->num_ref_idx_l0_active;
    m.num_ref[1] = sh->slice_type == 0 ? sh->num_ref_idx_l1_active : 0;
    m.log2_par_mrg = h->pps->Log2ParMrgLevel;
    m.max_merge = sh->MaxNumMergeCand;
    m.tmvp = sh->slice_temporal_mvp_enabled_flag;
    m.col_from_l0 = sh->collocated_from_l0_flag;
    m.col_ref_idx = sh->collocated_ref_idx;
    m.no_back_pred = h->no_back_pred;
    arac_inter_ctx &c = d->ictx;
    c.refs = d->refs;
    bool weighted = (h->pps->weighted_pred_flag && sh->slice_type == 1) ||
                    (h->pps->weighted_bipred_flag && sh->slice_type == 0);
    c.weights = weighted ? h->pred_weight : nullptr;
    c.W = d->W;
    c.H = d->H;
    c.cfi = d->cfi;
    c.sx = d->sx;
    c.sy = d->sy;
    c.bdY = d->bdY;
    c.bdC = d->bdC;
    c.mc_l = arac_mc_l<T>;
    c.mc_c = arac_mc_c<T>;
    c.put = arac_mc_put<T>;
    c.put_bi = arac_mc_bi_avg<T>;
    c.put_wp = arac_mc_wp<T>;
    c.put_bi_wp = arac_mc_bi_avg_wp<T>;
    if ((h->bit_depth_luma > 8) == (sizeof(T) == 2) && h->ppi.mc_l[0] && h->ppi.mc_c[0] && h->ppi.mc_c[1]) {
        c.mc_l = reinterpret_cast<arac_mc_fn>(h->ppi.mc_l[0]);
        c.mc_c = reinterpret_cast<arac_mc_fn>(h->ppi.mc_c[0]);
        c.put = reinterpret_cast<arac_put_fn>(h->ppi.mc_c[1]);
        c.put_bi = reinterpret_cast<arac_put_bi_fn>(h->ppi.mc_bi_avg);
        c.put_wp = reinterpret_cast<arac_put_wp_fn>(h->ppi.mc_wp);
        c.put_bi_wp = reinterpret_cast<arac_put_bi_wp_fn>(h->ppi.mc_bi_avg_wp);
    }
}

struct RecJob {
    aracd_ctx *h;
    arac_sd *sd;
    void *dec; // replay state of this task
    int slot;  // its waiter slot
};
constexpr int kLag = 3;

// some segment of CTB rs (parsed) predicts from the row above
bool ctb_reads_above(const arac_rec *r, int rs)
{
    for (uint32_t g = r->head[rs]; g;) {
        const auto *seg = reinterpret_cast<const RecSeg *>(rec_at(r, g));
        if (seg->above)
            return true;
        g = seg->next;
    }
    return false;
}

// row tasks: each claims the next CTB row and replays it CTB by CTB once
// the CTB is parsed and the row above is done up to the CTB above and to
// the right (intra prediction reads it); inter prediction reads finished
// pictures only. A row stops where the parse of this call ended or the
// row above stopped; the next call resumes it.
template <typename T> int rec_task(void *arg)
{
    auto *j = static_cast<RecJob *>(arg);
    arac_rec *r = &j->sd->rec;
    auto *d = static_cast<Dec<T> *>(j->dec);
    const int wctb = d->wctb, hctb = d->hctb;
    const uint32_t *rs2ts = j->sd->rs2ts;
    std::atomic_ref<int32_t> replaying(r->replaying);
    for (;;) {
        int row = std::atomic_ref<int32_t>(r->next_row).fetch_add(1, std::memory_order_relaxed);
        if (row >= hctb)
            break;
        int x = std::atomic_ref<int32_t>(r->row_done[row]).load(std::memory_order_relaxed) & ~ARAC_REC_STOP;
        for (; x < wctb; x++) {
            int rs = row * wctb + x;
            // a row that caught up waits for a few CTBs more, so it sleeps
            // and wakes once for them
            const int32_t ts = static_cast<int32_t>(rs2ts[rs]);
            int32_t p = std::atomic_ref<int32_t>(r->parsed).load(std::memory_order_acquire);
            // filter jobs fill the waits, one at a time
            while (p <= ts && arac_lf_chain_pump_one(j->h, j->slot))
                p = std::atomic_ref<int32_t>(r->parsed).load(std::memory_order_acquire);
            if (p <= ts)
                p = progress_wait(r, j->slot, &r->parsed, ts + 1 + kLag);
            if ((p & ~ARAC_REC_STOP) <= ts)
                break;
            // only intra prediction reads the row above (up to the CTB
            // above and to the right): a CTB without it goes ahead
            if (row > 0 && ctb_reads_above(r, rs)) {
                int need = x + 2 < wctb ? x + 2 : wctb;
                int32_t v = std::atomic_ref<int32_t>(r->row_done[row - 1]).load(std::memory_order_acquire);
                while (v < need && arac_lf_chain_pump_one(j->h, j->slot))
                    v = std::atomic_ref<int32_t>(r->row_done[row - 1]).load(std::memory_order_acquire);
                if (v < need)
                    v = progress_wait(r, j->slot, &r->row_done[row - 1], need + kLag < wctb ? need + kLag : wctb);
                if ((v & ~ARAC_REC_STOP) < need)
                    break;
            }
            d->replay_ctb(r, rs);
            progress_publish(r, &r->row_done[row], x + 1);
            if (j->sd->chain.pic && arac_lf_part_edge(j->sd->chain, wctb, x + 1))
                arac_rec_bump(r);
        }
        if (x < wctb) {
            progress_publish(r, &r->row_done[row], x | ARAC_REC_STOP);
        } else {
            // the next row first: filter jobs fill its waits
            arac_rec_bump(r);
        }
    }
    // no rows left to claim: filter jobs of the rows the others finish,
    // asleep while there is none
    replaying.fetch_sub(1, std::memory_order_acq_rel);
    arac_rec_bump(r);
    std::atomic_ref<int32_t> epoch(r->epoch);
    for (;;) {
        int32_t e = epoch.load(std::memory_order_acquire);
        if (arac_lf_chain_pump(j->h, j->slot))
            continue;
        if (replaying.load(std::memory_order_acquire) == 0 && arac_lf_chain_running(j->h) == 0)
            break;
        epoch.wait(e, std::memory_order_acquire);
    }
    return 0;
}

// tasks the replay runs as (the caller is one of them)
int rec_lanes(const aracd_ctx *h)
{
    int n = h->threads > 8 ? 8 : h->threads;
    if (n < 2 || !h->mtal.run || !h->mtal.wait)
        return 1;
    int k = 1;
    while (k < n && h->worker[k])
        k++;
    return k;
}

// the row tasks of one call: started on the workers before the parse,
// joined by the caller after it
struct RecRun {
    RecJob job[8];
    int have, started;
};

template <typename T> int rec_start(aracd_ctx *h, arac_sd *sd, RecRun *run)
{
    arac_rec *r = &sd->rec;
    int n = rec_lanes(h);
    run->have = run->started = 0;
    for (int i = 0; i < n; i++, run->have++) {
        run->job[i] = RecJob{h, sd, std::malloc(sizeof(Dec<T>)), i};
        if (!run->job[i].dec)
            break;
        std::memcpy(run->job[i].dec, r->proto, sizeof(Dec<T>));
        static_cast<Dec<T> *>(run->job[i].dec)->rec = nullptr;
    }
    if (!run->have)
        return ARACD_ERR_OUT_OF_MEMORY;
    // no task runs between calls: the stops of the last one are lifted
    for (int i = 0; i < h->h_ctb; i++)
        r->row_done[i] &= ~ARAC_REC_STOP;
    r->parsed &= ~ARAC_REC_STOP;
    r->next_row = 0;
    r->replaying = 1; // the caller's, which runs when the parse is over
    // tasks no worker takes are left out: the others claim their rows
    run->started = 1;
    std::atomic_ref<int32_t> replaying(r->replaying);
    for (int i = 1; i < run->have; i++, run->started++) {
        replaying.fetch_add(1, std::memory_order_relaxed);
        if (h->mtal.run(h->worker[i], rec_task<T>, &run->job[i]) != 0) {
            replaying.fetch_sub(1, std::memory_order_relaxed);
            break;
        }
    }
    return 0;
}

// the parse of this call is over: the caller replays too, then every
// worker is back
template <typename T> void rec_join(aracd_ctx *h, arac_sd *sd, RecRun *run)
{
    progress_publish(&sd->rec, &sd->rec.parsed, sd->rec.parsed | ARAC_REC_STOP);
    rec_task<T>(&run->job[0]);
    for (int i = 1; i < run->started; i++) {
        int rr = 0;
        h->mtal.wait(h->worker[i], &rr);
    }
    for (int i = 0; i < run->have; i++)
        std::free(run->job[i].dec);
    run->have = run->started = 0;
}

// what is left of the picture (CTBs no segment brought count as parsed)
template <typename T> int rec_replay(aracd_ctx *h, arac_sd *sd)
{
    RecRun run;
    int e = rec_start<T>(h, sd, &run);
    if (e)
        return e;
    progress_publish(&sd->rec, &sd->rec.parsed, static_cast<int32_t>(h->f_ctb));
    rec_join<T>(h, sd, &run);
    return 0;
}

void rec_reset(aracd_ctx *h, arac_rec *r);

template <typename T> int decode_intra(aracd_ctx *h, arac_sd *sd, const uint8_t *data, size_t size)
{
    auto *d = static_cast<Dec<T> *>(std::malloc(sizeof(Dec<T>)));
    if (!d)
        return ARACD_ERR_OUT_OF_MEMORY;
    std::memset(static_cast<void *>(d), 0, sizeof(*d));
    d->h = h;
    d->sd = sd;
    d->sps = h->sps;
    d->pps = h->pps;
    d->sh = &h->sh;
    d->W = h->width;
    d->H = h->height;
    d->log2ctb = h->log2_ctb;
    d->ctb = h->ctb_size;
    d->wctb = h->w_ctb;
    d->hctb = h->h_ctb;
    d->cfi = h->sps->chroma_format_idc;
    d->sx = 1;
    d->sy = d->cfi == 1 ? 1 : 0;
    d->bdY = h->sps->BitDepthY;
    d->bdC = h->sps->BitDepthC;
    // the first segment of the slice sets SliceAddrRs
    d->slice_addr = h->slice_start.addr[h->slice_num];
    for (int c = 0; c < 3; c++) {
        d->plane[c] = static_cast<T *>(h->pic->origin[c]);
        d->stride[c] = (c ? h->pic->stride_chroma : h->pic->stride_luma) / static_cast<int>(sizeof(T));
    }
    d->itrans = h->ppi.it[0] ? reinterpret_cast<arac_itrans_fn>(h->ppi.it[0]) : arac_itrans_dct;
    d->dst4 = h->ppi.it_4x4_dst ? reinterpret_cast<arac_dst_fn>(h->ppi.it_4x4_dst) : arac_itrans_dst;
    d->tskip = h->ppi.it_skip ? reinterpret_cast<arac_skip_fn>(h->ppi.it_skip) : arac_itrans_skip;
    // the table's residual add is for the depth of the last sequence header
    d->recon = arac_recon<T>;
    d->ipred = arac_ipred<T>;
    if ((h->bit_depth_luma > 8) == (sizeof(T) == 2)) {
        if (h->ppi.recon)
            d->recon = reinterpret_cast<void (*)(T *, ptrdiff_t, const int16_t *, int, int)>(h->ppi.recon);
        if (h->ppi.pred_intra)
            d->ipred = reinterpret_cast<void (*)(T *, ptrdiff_t, const int *, const int *, int, int, int, int)>(
                h->ppi.pred_intra);
    }
    setup_inter(h, sd, d);
    d->strong = h->sps->strong_intra_smoothing_enabled_flag;
    d->multi_tile = h->pps->tiles_enabled_flag != 0;
    arac_rec *r = &sd->rec;
    if (r->on && static_cast<int32_t>(sd->rs2ts[h->sh.slice_segment_address]) < (r->parsed & ~ARAC_REC_STOP)) {
        // a segment going back over CTBs the rows may have passed: what is
        // recorded is replayed, the rest of the picture is decoded as parsed
        int e = r->proto_wide == (sizeof(T) == 2) ? rec_replay<T>(h, sd) : 0;
        rec_reset(h, r);
        r->on = 0;
        if (e) {
            std::free(d);
            return e;
        }
    }
    if (r->on) {
        // the replay state: the picture's kernels and planes, this
        // segment's weights
        d->rec = r;
        int s = d->slice_no;
        r->weighted[s] = d->ictx.weights != nullptr;
        if (d->ictx.weights)
            std::memcpy(r->wt[s], h->pred_weight, sizeof(h->pred_weight));
        std::memcpy(r->proto, static_cast<void *>(d), sizeof(*d));
        r->proto_wide = sizeof(T) == 2;
        // the CTBs before the segment that no segment brought stay empty
        int32_t first = static_cast<int32_t>(sd->rs2ts[h->sh.slice_segment_address]);
        int32_t done = r->parsed & ~ARAC_REC_STOP;
        r->parsed = first > done ? first : done;
        RecRun run;
        int e = rec_start<T>(h, sd, &run);
        if (e) {
            std::free(d);
            return e;
        }
        e = d->run(data, size);
        rec_join<T>(h, sd, &run);
        std::free(d);
        return e;
    }
    int e = d->run(data, size);
    std::free(d);
    return e;
}

// the records are empty again
void rec_reset(aracd_ctx *h, arac_rec *r)
{
    std::memset(r->head, 0, sizeof(uint32_t) * h->f_ctb);
    std::memset(r->tail, 0, sizeof(uint32_t) * h->f_ctb);
    std::memset(r->row_done, 0, sizeof(int32_t) * h->h_ctb);
    r->parsed = 0;
    if (r->used > r->peak)
        r->peak = r->used;
    r->used = 16; // offset 0 stands for none
    r->fail = 0;
    r->pic = nullptr;
}

} // namespace

extern "C" {

int arac_sd_alloc(aracd_ctx *h)
{
    auto *sd = static_cast<arac_sd *>(std::calloc(1, sizeof(arac_sd)));
    if (!sd)
        return ARACD_ERR_OUT_OF_MEMORY;
    h->sd = sd;
    sd->w4 = h->w4;
    sd->h4 = h->h4;
    size_t f4 = h->f4, fc = h->f_ctb;
    sd->cu_slice = static_cast<int32_t *>(std::malloc(f4 * sizeof(int32_t)));
    sd->rec_slice = static_cast<int32_t *>(std::malloc(f4 * sizeof(int32_t)));
    sd->depth = static_cast<uint8_t *>(std::calloc(f4, 1));
    sd->ipm = static_cast<uint8_t *>(std::calloc(f4, 1));
    sd->qp = static_cast<int8_t *>(std::calloc(f4, 1));
    sd->flags = static_cast<uint8_t *>(std::calloc(f4, 1));
    sd->ctb_tile = static_cast<uint16_t *>(std::calloc(fc, sizeof(uint16_t)));
    sd->rs2ts = static_cast<uint32_t *>(std::calloc(fc, sizeof(uint32_t)));
    sd->ts2rs = static_cast<uint32_t *>(std::calloc(fc, sizeof(uint32_t)));
    sd->sao = static_cast<arac_sao_rec *>(std::calloc(fc, sizeof(arac_sao_rec)));
    sd->lf = static_cast<arac_lf_ctb *>(std::calloc(fc, sizeof(arac_lf_ctb)));
    sd->bs = static_cast<uint8_t *>(std::calloc(f4, 1));
    sd->slice_no = static_cast<uint8_t *>(std::calloc(f4, 1));
    arac_rec &r = sd->rec;
    r.head = static_cast<uint32_t *>(std::calloc(fc, sizeof(uint32_t)));
    r.tail = static_cast<uint32_t *>(std::calloc(fc, sizeof(uint32_t)));
    r.row_done = static_cast<int32_t *>(std::calloc(h->h_ctb + 1, sizeof(int32_t)));
    r.wt = static_cast<aracd_pred_weight(*)[2][16]>(std::calloc(ARAC_MAX_SLICES, sizeof(*r.wt)));
    size_t proto = sizeof(Dec<uint8_t>) > sizeof(Dec<uint16_t>) ? sizeof(Dec<uint8_t>) : sizeof(Dec<uint16_t>);
    r.proto = std::malloc(proto);
    // every sample holds at most one coefficient or PCM sample per
    // component (chroma at most as many as luma) and every 8x8 luma block
    // at most 24 operations of 16 bytes: 12 bytes a luma sample of CTBs,
    // and segment headers
    size_t ctb_samples = size_t(1) << (2 * h->log2_ctb);
    r.max = fc * (ctb_samples * 12 + 64) + 4096;
    if (r.max > 0x7fffffffu)
        r.max = 0x7fffffffu; // offsets are 32 bits
    r.used = 16;
    r.blk_max = static_cast<int>(r.max >> ARAC_REC_BLOCK_LOG2) + 1;
    r.blk = static_cast<uint8_t **>(std::calloc(static_cast<size_t>(r.blk_max), sizeof(uint8_t *)));
    if (!r.head || !r.tail || !r.row_done || !r.wt || !r.proto || !r.blk)
        return ARACD_ERR_OUT_OF_MEMORY;
    if (!sd->slice_no ||!sd->cu_slice || !sd->rec_slice || !sd->depth || !sd->ipm || !sd->qp || !sd->flags || !sd->ctb_tile ||
        !sd->rs2ts || !sd->ts2rs || !sd->sao || !sd->lf || !sd->bs)
        return ARACD_ERR_OUT_OF_MEMORY;
    return 0;
}

void arac_sd_free(aracd_ctx *h)
{
    arac_sd *sd = h->sd;
    if (!sd)
        return;
    std::free(sd->cu_slice);
    std::free(sd->rec_slice);
    std::free(sd->depth);
    std::free(sd->ipm);
    std::free(sd->qp);
    std::free(sd->flags);
    std::free(sd->ctb_tile);
    std::free(sd->rs2ts);
    std::free(sd->ts2rs);
    std::free(sd->sao);
    std::free(sd->lf);
    std::free(sd->bs);
    std::free(sd->slice_no);
    std::free(sd->rec.head);
    std::free(sd->rec.tail);
    std::free(sd->rec.row_done);
    std::free(sd->rec.wt);
    std::free(sd->rec.proto);
    for (int i = 0; i < sd->rec.nblk; i++)
        std::free(sd->rec.blk[i]);
    std::free(sd->rec.blk);
    std::free(sd->sao_copy);
    std::free(sd->chain.buf);
    std::free(sd->chain.state);
    std::free(sd->rbsp);
    std::free(sd);
    h->sd = nullptr;
}

void arac_sd_new_pic(aracd_ctx *h)
{
    if (h->lcu)
        std::memset(h->lcu, 0, sizeof(aracd_lcu) * h->f_ctb);
    arac_sd *sd = h->sd;
    if (!sd)
        return;
    std::memset(sd->cu_slice, 0xff, h->f4 * sizeof(int32_t));
    std::memset(sd->rec_slice, 0xff, h->f4 * sizeof(int32_t));
    std::memset(sd->bs, 0, h->f4);
    std::memset(sd->flags, 0, h->f4);
    std::memset(sd->sao, 0, h->f_ctb * sizeof(arac_sao_rec));
    sd->lf_pic = nullptr;
    sd->chain.pic = nullptr;
    sd->ds_valid = 0;
    // with workers the picture is parsed into records first
    rec_reset(h, &sd->rec);
    sd->rec.on = rec_lanes(h) > 1;
}

int arac_sd_rec_finish(aracd_ctx *h)
{
    arac_sd *sd = h->sd;
    if (!sd || !sd->rec.on || !sd->rec.pic || sd->rec.pic != h->pic)
        return 0;
    arac_rec *r = &sd->rec;
    // the rows usually replayed every CTB already: no tasks to start then
    bool all = (r->parsed & ~ARAC_REC_STOP) >= static_cast<int32_t>(h->f_ctb);
    for (int i = 0; all && i < h->h_ctb; i++)
        all = (r->row_done[i] & ~ARAC_REC_STOP) == static_cast<int32_t>(h->w_ctb);
    int e = all ? 0 : r->proto_wide ? rec_replay<uint16_t>(h, sd) : rec_replay<uint8_t>(h, sd);
    rec_reset(h, r);
    return e;
}

void arac_sd_fill_lost(aracd_ctx *h)
{
    arac_picbuf *p = h->pic;
    if (!p || !h->lcu || !h->sd || h->sd->lf_pic != p)
        return;
    const int wide = p->bit_depth > 8;
    const int sx = p->chroma_format_idc == 1 || p->chroma_format_idc == 2, sy = p->chroma_format_idc == 1;
    const int ctb = h->ctb_size;
    for (uint32_t rs = 0; rs < h->f_ctb; rs++) {
        if (h->lcu[rs].done)
            continue;
        h->lcu[rs].done = 1;
        const int x0 = static_cast<int>(rs % h->w_ctb) * ctb, y0 = static_cast<int>(rs / h->w_ctb) * ctb;
        for (int c = 0; c < 3; c++) {
            const int cx = c ? sx : 0, cy = c ? sy : 0;
            const int pw = c ? p->width_chroma : p->width, ph = c ? p->height_chroma : p->height;
            const int x = x0 >> cx, y = y0 >> cy;
            const int w = std::min(ctb >> cx, pw - x), hh = std::min(ctb >> cy, ph - y);
            if (w <= 0 || hh <= 0)
                continue;
            const int bd = c ? h->sps->BitDepthC : h->sps->BitDepthY;
            const int stride = c ? p->stride_chroma : p->stride_luma;
            auto *row = static_cast<uint8_t *>(p->origin[c]) + static_cast<ptrdiff_t>(y) * stride;
            for (int k = 0; k < hh; k++, row += stride) {
                if (wide)
                    std::fill_n(reinterpret_cast<uint16_t *>(row) + x, w, static_cast<uint16_t>(1 << (bd - 1)));
                else
                    std::memset(row + x, 1 << (bd - 1), static_cast<size_t>(w));
            }
        }
    }
}

void arac_sd_rec_drop(aracd_ctx *h)
{
    if (h->sd)
        rec_reset(h, &h->sd->rec);
}

size_t arac_sd_rec_bound(const aracd_ctx *h, size_t *peak)
{
    if (!h->sd)
        return 0;
    if (peak)
        *peak = h->sd->rec.peak > h->sd->rec.used ? h->sd->rec.peak : h->sd->rec.used;
    return h->sd->rec.max;
}

int aracd_dec_slice(aracd_ctx *h, aracd_eco *)
{
    if (!h->pic || !h->sd)
        return ARACD_ERR_STATE;
    arac_sd *sd = h->sd;
    build_scan(h, sd);
    sd->lf_pic = h->pic;
    sd->lfp.cfi = static_cast<uint8_t>(h->sps->chroma_format_idc);
    sd->lfp.bd_y = static_cast<uint8_t>(h->sps->BitDepthY);
    sd->lfp.bd_c = static_cast<uint8_t>(h->sps->BitDepthC);
    sd->lfp.pcm_nf = h->sps->pcm_loop_filter_disabled_flag != 0;
    sd->lfp.bypass = h->pps->transquant_bypass_enabled_flag != 0;
    sd->lfp.across_tiles = h->pps->loop_filter_across_tiles_enabled_flag != 0;
    // CTUs left to the picture's end, in tile scan
    h->ctu_remaining = h->f_ctb - sd->rs2ts[h->sh.slice_segment_address];
    if (sd->rec.on)
        sd->rec.pic = h->pic;
    if (int ce = arac_lf_chain_prepare(h, h->pic))
        return ce;
    size_t size = 0;
    int e = extract(h, sd, &size);
    if (!e)
        e = h->pic->bit_depth == 8 ? decode_intra<uint8_t>(h, sd, sd->rbsp, size)
                                   : decode_intra<uint16_t>(h, sd, sd->rbsp, size);
    if (e < 0)
        return e;
    // wrong trailing bits: the segment stands, the error is reported
    int tail = e == BAD_TRAILING ? ERR : 0;
    if (h->ctu_remaining == 0) {
        h->pic->flags[1] |= ARAC_PP_FINISH;
        int pe = arac_sd_rec_finish(h);
        if (pe < 0)
            return pe;
        arac_sd_fill_lost(h);
        pe = aracd_post_proc(h, h->pic);
        if (pe < 0)
            return pe;
    }
    return tail;
}

int aracd_dec_slice_mt_delayed_post(aracd_ctx *h, aracd_eco *eco) { return aracd_dec_slice(h, eco); }

void arac_sync_wake(volatile int32_t *p, int32_t value) { *p = value; }

int aracd_eco_init(aracd_eco *) { return 0; }

void aracd_cabac_deinit(aracd_bsr *r)
{
    if (r)
        r->cabac = nullptr;
}

} // extern "C"
