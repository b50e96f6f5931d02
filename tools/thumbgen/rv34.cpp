// thumbgen rv30|rv40 OUT.rm --size WxH --seed N [--qp Q] [--slices N]
//                          [--loop-filter 0|1] [--table-mode 0..2] [--source IN.yuv]
// One RealVideo 3.0 intra picture in a RealMedia file: every choice drawn
// from the seed (16x16 or 4x4 macroblocks, every mode the neighbours
// allow, coded block patterns, levels with escapes, slice sizes), or with
// --source the yuv420p picture coded in intra 4x4 macroblocks. The codes
// are the canonical codes of the decoder's length tables. rv40 writes a
// RealVideo 4.0 picture the same way without --source (explicit size,
// table mode from --table-mode; sizes multiples of 4; intra 4x4 modes by
// the 4.0 pattern, pair and single codes; no DQUANT, which ffmpeg does not
// read in intra macroblocks).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "rv/srvxxt_recon.h"
#include "rv/srvxxtd_rv30tbl.h"
#include "rv/srvxxtd_rv40tbl.h"
#include "rv/srvxxtd_syn.h"
#include "rv/srvxxtd_tbl.h"
#include "msb_bits.h"
#include "rm_writer.h"

// Codes one intra picture, drawn from a seed or taken from a source picture, and wraps it as a
// RealMedia file. rv34gen reads the options, builds the five table sets and walks the macroblocks
// in raster order, putting modes, block pattern and levels into a Bits buffer. At each slice start
// that buffer is flushed into frame and the offset kept; packets later cuts frame at those
// offsets. With a source, code_block rebuilds each block at once, because later blocks predict
// from it. Random choices share the generator in Writer, so adding, dropping or moving a draw
// changes what a seed produces. The output file is opened only after the whole picture has been
// coded.
int rv34gen(int argc, char **argv);

namespace {

struct Bits : MsbBits {
    // Interleaved exponential-Golomb: value v = 2^k + info - 1.
    void golomb(uint32_t v)
    {
        // With x = v + 1, k is the position of the top set bit of x. v = 4 gives x = 101 in binary
        // and k = 2, so the code is 00 01 1: a 0 before each bit below the top one, then a closing
        // 1. v = 0 gives the lone 1. v must stay below 0xFFFFFFFF, as x would wrap to 0, for which
        // __builtin_clz is undefined.
        const uint32_t x = v + 1;
        int k = 31 - __builtin_clz(x);
        for (int i = k - 1; i >= 0; --i) {
            put(1, 0);
            put(1, (x >> i) & 1);
        }
        put(1, 1);
    }
};

// Canonical code of a length table.
struct Code {
    // Both vectors are indexed by symbol; a length of 0 marks a symbol without a code.
    std::vector<uint32_t> code;
    std::vector<uint8_t> len;
    // Symbols below first are left without a code, whatever lens holds for them. Lengths must lie
    // in 0 to 16, as they index the two 17-entry arrays.
    void build(const uint8_t *lens, int n, int first)
    {
        code.assign(size_t(n), 0);
        len.assign(size_t(n), 0);
        int count[17] = {};
        for (int i = first; i < n; ++i) ++count[lens[i]];
        // Length 0 means no code, so those symbols must not shift the first code of length 1.
        count[0] = 0;
        uint32_t next[17] = {};
        uint32_t c = 0;
        for (int L = 1; L <= 16; ++L) {
            // The first code of a length follows the last code of the length before, with one bit
            // appended. Lengths 1, 2, 2 give next[1] = 0 and next[2] = (0 + 1) << 1 = 2, hence the
            // codes 0, 10 and 11.
            c = L == 1 ? 0 : (c + uint32_t(count[L - 1])) << 1;
            next[L] = c;
        }
        for (int i = first; i < n; ++i)
            if (lens[i]) {
                len[size_t(i)] = lens[i];
                // Codes of equal length are handed out in symbol order, which is what lets a
                // reader rebuild them from the lengths alone.
                code[size_t(i)] = next[lens[i]]++;
            }
    }
    // Takes any integer, so callers can test a computed symbol before putting it; put itself does
    // no check and needs a symbol for which this holds.
    bool has(int s) const { return s >= 0 && s < int(len.size()) && len[size_t(s)]; }
    void put(Bits &b, int s) const { b.put(len[size_t(s)], code[size_t(s)]); }
};

// The tables for one quantiser set. cbppat and the first index of cbp are picked by the 16x16
// flag, the second index of cbp by the number of coded luma quarters less one, first by block
// kind, and second and third by whether the block is chroma.
struct Set {
    Code cbppat[2], cbp[2][4], first[4], second[2], third[2], coeff;
};

// Fills all five sets. The symbol counts follow from how symbols are formed: 1296 is 81 chroma
// patterns times 16 luma patterns, 108 is the range of combo, and 864 is 108 times the 8 patterns
// of the other quadrants.
void build_sets(Set *sets)
{
    for (int k = 0; k < 5; ++k) {
        Set &s = sets[k];
        for (int i = 0; i < 2; ++i) {
            s.cbppat[i].build(srvxxtd_len_cbppat[k][i], 1296, 0);
            for (int j = 0; j < 4; ++j) s.cbp[i][j].build(srvxxtd_len_cbp[k][2 * j + i], 16, 1);
            s.second[i].build(srvxxtd_len_second[k][i], 108, 0);
            s.third[i].build(srvxxtd_len_third[k][i], 108, 0);
        }
        // Kinds as the decoder numbers them (luma 4x4, luma 16x16 AC, DC,
        // chroma) from the stored order (chroma, luma 4x4, luma 16x16 AC, DC).
        static const int stored[4] = {1, 2, 3, 0};
        // Symbol 0 is an empty block. Only the DC block (j == 2) can need it, because it is
        // written for each 16x16 macroblock, while other blocks are written only when their
        // pattern bit is set.
        for (int j = 0; j < 4; ++j) s.first[j].build(srvxxtd_len_first[k][stored[j]], 864, j == 2 ? 0 : 1);
        s.coeff.build(srvxxtd_len_coeff[k], 32, 0);
    }
}

// Holds the generator and the current table set. set starts as null and must be assigned before
// level or block is called.
struct Writer {
    std::mt19937 rng;
    const Set *set = nullptr;
    explicit Writer(uint32_t seed) : rng(seed) {}
    // Gives 0 to n - 1; n must not be 0.
    uint32_t r(uint32_t n) { return rng() % n; }

    // Mostly small levels with a thin tail: 55 in 100 are 0, 25 are 1, 10 are 2, 6 lie in 3 to 10,
    // 3 in 11 to 40 and 1 in 41 to 240. The tail is what exercises the escapes in level.
    int draw_level()
    {
        const uint32_t k = r(100);
        int v;
        if (k < 55) v = 0;
        else if (k < 80) v = 1;
        else if (k < 90) v = 2;
        else if (k < 96) v = 3 + int(r(8));
        else if (k < 99) v = 11 + int(r(30));
        else v = 41 + int(r(200));
        // The sign is drawn for a zero as well, so the number of draws here depends only on the
        // size class.
        return r(2) ? -v : v;
    }
    // A level: its combination value, then escape and sign.
    void level(Bits &b, int v, int esc)
    {
        // A zero is already told by the combination symbol, so it has neither escape nor sign.
        if (!v) return;
        const int a = v < 0 ? -v : v;
        // combo clips at esc, so a magnitude of esc or more needs its excess sent, even when the
        // excess is 0.
        if (a >= esc) {
            const int e = a - esc;
            if (e <= 23) {
                set->coeff.put(b, e);
            } else {
                // Larger excesses are split into a power of two and a remainder. e = 27 gives e -
                // 22 = 5 and n = 2, so symbol 25 is followed by the two bits 01. The source
                // coder's limit of 500 gives at most n = 8 and symbol 31, the last of the 32 in
                // coeff.
                const int n = 31 - __builtin_clz(uint32_t(e - 22));
                set->coeff.put(b, 23 + n);
                b.put(n, uint32_t(e - 22 - (1 << n)));
            }
        }
        b.put(1, v < 0);
    }
    static int combo(const int *lv, const uint8_t *p)
    {
        auto c = [&](int v, int esc) {
            const int a = v < 0 ? -v : v;
            return a >= esc ? esc : a;
        };
        // Packs four clipped magnitudes as digits: the first runs 0 to 3, the others 0 to 2, so
        // the result is 0 to 107. Levels -5, 1, 0, 2 give 3 * 27 + 1 * 9 + 0 + 2 = 92. Signs and
        // excesses are left to level.
        return c(lv[p[0]], 3) * 27 + c(lv[p[1]], 2) * 9 + c(lv[p[2]], 2) * 3 + c(lv[p[3]], 2);
    }
    // Levels of one block (raster) for first-block kind `kind`.
    bool block(Bits &b, const int *lv, int kind, bool chroma)
    {
        // Raster positions of the four quadrants. The third lists its samples by column, unlike
        // the others, so the order inside a row matters here.
        static const uint8_t pos[4][4] = {{0, 1, 4, 5}, {2, 3, 6, 7}, {8, 12, 9, 13}, {10, 11, 14, 15}};
        int idx[4];
        int pat = 0;
        for (int k = 0; k < 4; ++k) {
            idx[k] = combo(lv, pos[k]);
            // Quadrants 1, 2 and 3 set bits 4, 2 and 1, telling which of them follow the first
            // symbol.
            if (k && idx[k]) pat |= 4 >> (k - 1);
        }
        const int sym = idx[0] * 8 + pat;
        // The needed codes are checked before any bit is put, so a false return leaves the buffer
        // as it was.
        if (!set->first[kind].has(sym)) return false;
        const Code &sc = set->second[chroma], &tc = set->third[chroma];
        for (int k = 1; k < 4; ++k)
            if (idx[k] && !(k == 3 ? tc : sc).has(idx[k])) return false;
        set->first[kind].put(b, sym);
        // Escapes and signs come right after the symbol of their own quadrant. The thresholds 3
        // and 2 must match the clipping in combo, or a clipped level would lose its excess.
        for (int j = 0; j < 4; ++j) level(b, lv[pos[0][j]], j == 0 ? 3 : 2);
        for (int k = 1; k < 4; ++k) {
            if (!idx[k]) continue;
            (k == 3 ? tc : sc).put(b, idx[k]);
            for (int j = 0; j < 4; ++j) level(b, lv[pos[k][j]], j == 0 ? 3 : 2);
        }
        return true;
    }
};


// The source coder: intra 4x4 macroblocks, each block's mode the allowed
// one with the least error, levels from the forward transform, and the
// reconstruction the decoder makes (its own kernels) kept for the next
// predictions.
struct Picture {
    // The luma size w x h and the chroma size cw x ch also serve as the row strides of src and
    // rec.
    int w = 0, h = 0, cw = 0, ch = 0; // padded to whole macroblocks
    std::vector<uint8_t> src[3], rec[3];
};

// Forward transform of a 4x4 residual and quantisation with step s:
// the inverse computes (T' C T + 512) >> 10 with T T' = 676 I.
void forward_quant(const int *r, int step, int *lv)
{
    // Each row of T has squared length 676: 4 * 169 for the flat and alternating rows, 2 * (289 +
    // 49) for the other two.
    static const int T[4][4] = {{13, 13, 13, 13}, {17, 7, -7, -17}, {13, -13, -13, 13}, {7, -17, 17, -7}};
    for (int u = 0; u < 4; ++u)
        for (int v = 0; v < 4; ++v) {
            double c = 0;
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x) c += T[u][y] * r[4 * y + x] * T[v][x];
            // Undoes the gain of both transform passes and the inverse's shift by 10. A flat
            // residual of 10 sums to 27040 at u = v = 0, and 27040 * 1024 / 676^2 is about 60.6;
            // the inverse then gives 13 * 13 * 60.6 / 1024, or 10 again.
            c = c * 1024.0 / (676.0 * 676.0);
            // Dequantisation is (level x step + 8) >> 4.
            const double l = c * 16.0 / step;
            // Rounds to nearest with halves away from zero, then clips so that level has an escape
            // symbol for each result.
            int q = int(l < 0 ? l - 0.5 : l + 0.5);
            if (q > 500) q = 500;
            if (q < -500) q = -500;
            lv[4 * u + v] = q;
        }
}

// Codes block k (luma 0-15, chroma 16-23) at pos of plane p with mode:
// levels into lv, the reconstruction into the picture.
// A 4.0 intra-mode code stored with its marker bit.
void put_marker40(Bits &b, uint32_t v)
{
    // The top set bit of v is only a marker, and the bits below it are the code. v = 5, binary
    // 101, puts the two bits 01; a v of 1 puts nothing.
    int len = 0;
    while (v >> (len + 1)) ++len;
    b.put(len, v & ((1u << len) - 1));
}

// Predicts, transforms, quantises and rebuilds one block. nb must have been gathered after the
// neighbouring blocks were rebuilt. srcpos and pos share one stride, and lv receives 16 levels in
// raster order for the caller to write later.
void code_block(Picture &pic, int p, uint8_t *pos, int stride, const uint8_t *srcpos, int k, int mode,
                const srvxxt_nbr &nb, int q, int *lv)
{
    uint8_t pred[4 * 4];
    srvxxtd_pred_intra4x4(pred, 4, mode, &nb);
    int r[16];
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) r[4 * y + x] = srcpos[y * stride + x] - pred[4 * y + x];
    // Luma indexes the step table with q directly; chroma first maps q through its own table.
    const int step = p ? srvxxt_tbl_bquant_tbl[srvxxt_tbl_chroma_quant[q]] : srvxxt_tbl_bquant_tbl[q];
    forward_quant(r, step, lv);
    if (p) {
        // Chroma position 0 dequantises with its own step.
        const int dcs = srvxxt_tbl_bquant_tbl[srvxxt_tbl_chroma_quant_dc[q]];
        // Replaces the level that forward_quant gave for position 0, which used the wrong step for
        // it. 169 is 13 * 13, the flat basis in both directions.
        double c = 0;
        for (int j = 0; j < 16; ++j) c += r[j];
        c = c * 169.0 * 1024.0 / (676.0 * 676.0) * 16.0 / dcs;
        int l0 = int(c < 0 ? c - 0.5 : c + 0.5);
        lv[0] = l0 > 500 ? 500 : l0 < -500 ? -500 : l0;
    }
    bool any = false;
    int16_t res[16];
    for (int j = 0; j < 16; ++j) {
        any |= lv[j] != 0;
        int st = step;
        if (p && j == 0) st = srvxxt_tbl_bquant_tbl[srvxxt_tbl_chroma_quant_dc[q]];
        // Dequantises as forward_quant assumes. Doing it here from the rounded levels, and not
        // from the residual, keeps the quantisation error in the reconstruction, so later
        // predictions match what a decoder will hold.
        res[j] = int16_t((lv[j] * st + 8) >> 4);
    }
    if (any) srvxxt_it_4x4(res);
    srvxxt_blk_recon(res, pred, any, 4, stride, pos);
    (void)pic;
    (void)k;
}

using thumbgen::Rm;


int usage()
{
    fprintf(stderr, "usage: thumbgen rv30|rv40 OUT.rm --size WxH --seed N [--qp Q] [--slices N] "
                    "[--loop-filter 0|1] [--table-mode 0..2] [--source IN.yuv]\n");
    return 2;
}

// RealMedia video packets of one frame, one packet per slice.
std::vector<std::vector<uint8_t>> packets(const std::vector<uint8_t> &frame, const std::vector<uint32_t> &offs)
{
    std::vector<std::vector<uint8_t>> pk;
    const size_t n = offs.size();
    const uint32_t total = uint32_t(frame.size());
    // The count is made odd by setting its low bit, so two slices are announced as 3. Its low bit
    // goes to the top of the second byte and the rest to the low bits of the first.
    const uint32_t count = uint32_t(n) | 1;
    for (size_t k = 0; k < n; ++k) {
        const uint32_t o = offs[k], e = k + 1 < n ? offs[k + 1] : total;
        const bool last = k + 1 == n;
        std::vector<uint8_t> p;
        p.push_back(uint8_t((last ? 0x80 : 0x00) | (count >> 1)));
        // The slice number starts at 1 and has seven bits, which the caller's limit of 64 slices
        // respects.
        p.push_back(uint8_t((count & 1) << 7 | (k + 1)));
        // The last packet carries its own length where the others carry their offset in the frame.
        const uint32_t pos = last ? e - o : o;
        for (uint32_t v : {total, pos}) {
            // Values below 0x4000 take two bytes with 0x40 set as a marker: 300 is 0x012C and
            // becomes 41 2C. Larger values take four bytes, and that marker bit stays clear for
            // any frame size the caller lets through.
            if (v < 0x4000) {
                p.push_back(uint8_t(0x40 | v >> 8));
            } else {
                p.push_back(uint8_t(v >> 24));
                p.push_back(uint8_t(v >> 16));
                p.push_back(uint8_t(v >> 8));
            }
            p.push_back(uint8_t(v));
        }
        p.push_back(0);
        p.insert(p.end(), frame.begin() + o, frame.begin() + e);
        pk.push_back(p);
    }
    return pk;
}

} // namespace

int rv34gen(int argc, char **argv)
{
    // argv[0] is the format name and argv[1] the output path, so options start at index 2.
    if (argc < 2) return usage();
    const bool rv40 = !strcmp(argv[0], "rv40");
    const std::string path = argv[1];
    int w = 0, h = 0, qp = 12, slices = 1, lf = 1, table_mode = 0;
    const char *source = nullptr;
    // The seed has no default: -1 survives only if the option is absent, and is refused below.
    long seed = -1;
    for (int i = 2; i < argc; ++i) {
        if (!strcmp(argv[i], "--size") && i + 1 < argc) {
            if (sscanf(argv[++i], "%dx%d", &w, &h) != 2) return usage();
        } else if (!strcmp(argv[i], "--seed") && i + 1 < argc) {
            seed = strtol(argv[++i], nullptr, 10);
        } else if (!strcmp(argv[i], "--qp") && i + 1 < argc) {
            qp = atoi(argv[++i]);
        } else if (!strcmp(argv[i], "--slices") && i + 1 < argc) {
            slices = atoi(argv[++i]);
        } else if (!strcmp(argv[i], "--loop-filter") && i + 1 < argc) {
            lf = atoi(argv[++i]);
        } else if (!strcmp(argv[i], "--table-mode") && i + 1 < argc) {
            table_mode = atoi(argv[++i]);
        } else if (!strcmp(argv[i], "--source") && i + 1 < argc) {
            source = argv[++i];
        } else {
            return usage();
        }
    }
    if (w < 16 || h < 16 || w > 2048 || h > 2048 || (w | h) & 1 || seed < 0 || qp < 0 || qp > 31 || slices < 1 ||
        slices > 64)
        return usage();
    static Set sets[5];
    build_sets(sets);
    Writer wr{uint32_t(seed)};
    // The 4.0 header stores explicit sizes in units of 4, hence the stricter size rule.
    if (table_mode < 0 || table_mode > 2 || (rv40 && ((w | h) & 3))) return usage();
    wr.set = &sets[srvxxtd_tbl_quant_set[rv40 ? srvxxtd_tsq(qp, table_mode) : qp]];
    const int cols = (w + 15) / 16, rows = (h + 15) / 16, count = cols * rows;
    // A slice needs at least one macroblock, and the resize below must only shorten the list of
    // candidates.
    if (slices > count) slices = count;
    // Slice starts: 0 and slices - 1 distinct others.
    std::vector<int> starts = {0};
    {
        std::vector<int> all;
        for (int i = 1; i < count; ++i) all.push_back(i);
        // How std::shuffle uses the generator is left to the standard library, so one seed can
        // give other slice starts under another library.
        std::shuffle(all.begin(), all.end(), wr.rng);
        all.resize(size_t(slices - 1));
        std::sort(all.begin(), all.end());
        starts.insert(starts.end(), all.begin(), all.end());
    }
    const int mba = srvxxtd_mba_bits(count);
    // A source picture (yuv420p, w x h) is coded; else levels are drawn.
    Picture pic;
    pic.w = cols * 16;
    pic.h = rows * 16;
    pic.cw = cols * 8;
    pic.ch = rows * 8;
    if (source) {
        FILE *in = fopen(source, "rb");
        if (!in) {
            fprintf(stderr, "thumbgen rv30: %s: cannot read\n", source);
            return 1;
        }
        const int pw[3] = {w, (w + 1) / 2, (w + 1) / 2}, ph[3] = {h, (h + 1) / 2, (h + 1) / 2};
        for (int p = 0; p < 3; ++p) {
            const int W = p ? pic.cw : pic.w, H = p ? pic.ch : pic.h;
            // Both planes have the padded size, since whole macroblocks are coded and rebuilt,
            // even past the picture's edge.
            pic.src[p].assign(size_t(W) * H, 128);
            pic.rec[p].assign(size_t(W) * H, 0);
            std::vector<uint8_t> row(static_cast<size_t>(pw[p]));
            for (int y = 0; y < ph[p]; ++y) {
                if (fread(row.data(), 1, row.size(), in) != row.size()) {
                    fclose(in);
                    fprintf(stderr, "thumbgen rv30: %s: short picture\n", source);
                    return 1;
                }
                // Edge samples repeat into the padding.
                for (int x = 0; x < W; ++x) pic.src[p][size_t(y) * W + x] = row[size_t(x < pw[p] ? x : pw[p] - 1)];
            }
            // Rows below the picture repeat its last row, already padded on the right by the loop
            // above.
            for (int y = ph[p]; y < H; ++y)
                memcpy(&pic.src[p][size_t(y) * W], &pic.src[p][size_t(ph[p] - 1) * W], size_t(W));
        }
        fclose(in);
    }
    std::vector<uint8_t> edge(static_cast<size_t>(count));
    srvxxtd_reset_all_edge_types(edge.data(), cols, rows);
    // top keeps the bottom row of modes of the macroblock above, four per column, and left the
    // right column of the previous macroblock. -1 means no neighbour. top is not cleared at a
    // slice start, so its use there hangs on has_top.
    std::vector<int8_t> top(size_t(cols) * 4, -1);
    int8_t left[4];
    std::vector<uint8_t> frame;
    std::vector<uint32_t> offs;
    Bits b;
    size_t si = 0;
    for (int mb = 0; mb < count; ++mb) {
        if (si < starts.size() && starts[si] == mb) {
            if (mb) {
                // A slice starts on a byte boundary. The old slice must be moved to frame before
                // the offset is taken, or the offset would point at the start of the slice before.
                b.flush();
                frame.insert(frame.end(), b.out.begin(), b.out.end());
                b.out.clear();
            }
            offs.push_back(uint32_t(frame.size()));
            // Must come before edge is read for this macroblock, as it marks the neighbours that
            // the new slice cuts off.
            srvxxtd_mark_slice_edges(edge.data(), cols, rows, mb);
            if (rv40) {
                b.put(1, 0);
                b.put(2, 0); // intra
                b.put(5, uint32_t(qp));
                b.put(2, 0);
                b.put(2, uint32_t(table_mode));
                // The bit is set to turn the filter off, the reverse of the option.
                b.put(1, lf ? 0 : 1);
                b.put(13, 0);
                // Sizes from the size tables (odd seeds, where the size is
                // there), else as bytes of 4: width index 7, height index
                // 7 and 1. Width index 1 is not written: ffmpeg reads it as
                // 172, the decoder as 176.
                static const int tw[7] = {160, -1, 240, 320, 352, 640, 704};
                static const int th[9] = {120, 132, 144, 240, 288, 480, 180, 360, 576};
                // 7 and 9 stand for an explicit size and remain when the seed is even or the table
                // has no match.
                int wi = 7, hi = 9;
                for (int k = 0; k < 7 && (seed & 1); ++k)
                    if (tw[k] == w) wi = k;
                for (int k = 0; k < 9 && (seed & 1); ++k)
                    if (th[k] == h) hi = k;
                b.put(3, uint32_t(wi));
                // A byte of 255 means that more follows, so the loop ends on a smaller byte, which
                // may be 0. Width 1024 is 256 units and gives 255, 1; width 1020 is 255 units and
                // gives 255, 0.
                for (int v = w / 4; wi == 7; v -= 255) {
                    b.put(8, uint32_t(v > 255 ? 255 : v));
                    if (v < 255) break;
                }
                if (hi < 6) {
                    b.put(3, uint32_t(hi));
                } else if (hi < 9) {
                    // Height indices 6 to 8 share two 3-bit values with an extra bit: 180 is 6
                    // then 0, 360 is 6 then 1, 576 is 7 then 0. The pair 7 then 1 announces
                    // explicit bytes.
                    b.put(3, hi < 8 ? 6 : 7);
                    b.put(1, hi == 7 ? 1 : 0);
                } else {
                    b.put(3, 7);
                    b.put(1, 1);
                    for (int v = h / 4; ; v -= 255) {
                        b.put(8, uint32_t(v > 255 ? 255 : v));
                        if (v < 255) break;
                    }
                }
                b.put(mba, uint32_t(mb));
            } else {
                b.put(3, 0);
                b.put(2, 0); // intra
                b.put(1, 0);
                b.put(5, uint32_t(qp));
                b.put(1, lf ? 0 : 1);
                b.put(13, 0);
                b.put(1, 0); // size index
                b.put(mba, uint32_t(mb));
                b.put(1, 0);
            }
            ++si;
        }
        const int col = mb % cols;
        // The modes left over from the end of the row above are not neighbours of the first
        // column.
        if (col == 0) memset(left, -1, sizeof left);
        const uint32_t e = edge[size_t(mb)];
        const bool has_top = !(e & 4), has_left = !(e & 1);
        const bool i16 = source ? false : wr.r(2);
        int8_t modes[16];
        int lv[24][16], dc[16];
        b.put(1, i16);
        // 4.0 intra 4x4: the slice quantiser (no DQUANT).
        if (rv40 && !i16) b.put(1, 1);
        if (rv40 && !i16 && !source) {
            auto put_marker = [&](uint32_t v) {
                int len = 0;
                while (v >> (len + 1)) ++len;
                b.put(len, v & ((1u << len) - 1));
            };
            int y0 = 0;
            if (!has_top) {
                // Without a row above, the four top modes are each 0 or 2 and are coded together.
                // Pattern 5, binary 0101, gives modes 0, 2, 0, 2.
                const int pat = int(wr.r(16));
                put_marker(srvxxtd_tbl_aic_top[pat]);
                for (int x = 0; x < 4; ++x) modes[x] = int8_t((pat >> (3 - x) & 1) * 2);
                y0 = 1;
            }
            for (int y = y0; y < 4; ++y)
                for (int x = 0; x < 4; ++x) {
                    const int i = 4 * y + x;
                    const int a = y ? modes[i - 4] : top[size_t(4 * col + x)];
                    const int l = x ? modes[i - 1] : (has_left ? left[y] : -1);
                    if (x < 3) {
                        const int ar = y ? modes[i - 3] : top[size_t(4 * col + x + 1)];
                        // 20 means that no pair context applies. A pair is possible only when the
                        // modes left, above and above right are all known and their three digits
                        // are in the context list.
                        int k = 20;
                        if (ar >= 0 && a >= 0 && l >= 0)
                            for (k = 0; k < 20 && srvxxtd_tbl_aic_ctx[k] != 100 * l + 10 * a + ar; ++k) {
                            }
                        if (k < 20) {
                            int v;
                            // Redraws until the entry has at least one bit under its marker. v
                            // holds both modes in base 9, so 23 gives modes 2 and 5.
                            do v = int(wr.r(81));
                            while (srvxxtd_tbl_aic_pair[k][v] < 2);
                            put_marker(srvxxtd_tbl_aic_pair[k][v]);
                            modes[i] = int8_t(v / 9);
                            modes[i + 1] = int8_t(v % 9);
                            // The pair has covered the next block too; the loop's own step then
                            // moves past it.
                            ++x;
                            continue;
                        }
                    }
                    int m = 0;
                    if (a >= 0 && l >= 0) {
                        do m = int(wr.r(9));
                        while (srvxxtd_tbl_aic_single[a + 10 * l][m] < 2);
                        put_marker(srvxxtd_tbl_aic_single[a + 10 * l][m]);
                    } else if (a < 2) {
                        // With no left neighbour and a mode of 0 or 1 above, one bit chooses: 1
                        // gives mode 0 and 0 gives mode 1. With a higher mode above, mode 0 is
                        // implied and no bit is sent.
                        const int bit = int(wr.r(2));
                        b.put(1, uint32_t(bit));
                        m = bit ^ 1;
                    }
                    modes[i] = int8_t(m);
                }
        } else if (source) {
            const int row = mb / cols;
            for (int i = 0; i < 16; ++i) {
                const int y = i / 4, x = i % 4;
                const int a = y ? modes[i - 4] : (has_top ? top[size_t(4 * col + x)] : -1);
                const int l = x ? modes[i - 1] : (has_left ? left[y] : -1);
                // The table holds nine candidate modes for each pair of neighbour modes. Adding 1
                // puts a missing neighbour, -1, at index 0. Entries above 8 are not allowed.
                const uint8_t *ctx = &srvxxtd_tbl_rv30_ctx[(a + 1) * 90 + (l + 1) * 9];
                // 4.0: modes 0 and 2 without the above neighbour, 0 and 1
                // (0 only above a mode 2 or more) without the left one.
                uint8_t ctx40[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
                if (rv40) {
                    if (a < 0 || l < 0) {
                        for (int c = 1; c < 9; ++c) ctx40[c] = 9;
                        if (a < 0) ctx40[2] = 2;
                        else if (a < 2) ctx40[1] = 1;
                    }
                    ctx = ctx40;
                }
                uint8_t *base = &pic.rec[0][size_t(row * 16) * pic.w + col * 16];
                const uint8_t *sb = &pic.src[0][size_t(row * 16 + 4 * y) * pic.w + col * 16 + 4 * x];
                srvxxt_nbr nb;
                // The neighbours come from rec, so they must be gathered after the previous
                // block's code_block has stored its samples.
                srvxxt_nbr_4x4(&nb, base, pic.w, i, 4, e);
                int best = -1, best_err = 0;
                for (int c = 0; c < 9; ++c) {
                    if (ctx[c] > 8) continue;
                    uint8_t pred[16];
                    srvxxtd_pred_intra4x4(pred, 4, ctx[c], &nb);
                    int err = 0;
                    for (int j = 0; j < 16; ++j) err += abs(sb[(j / 4) * pic.w + j % 4] - pred[j]);
                    // The error is the sum of absolute differences from the source; on a tie the
                    // earlier candidate stays.
                    if (best < 0 || err < best_err) best = ctx[c], best_err = err;
                }
                modes[i] = int8_t(best);
                code_block(pic, 0, base + 4 * y * pic.w + 4 * x, pic.w, sb, i, best, nb, qp, lv[i]);
            }
            // Each chroma block takes the mode of the top left luma block in the matching 8x8
            // quarter.
            static const int luma_of[4] = {0, 2, 8, 10};
            for (int c = 0; c < 2; ++c)
                for (int j = 0; j < 4; ++j) {
                    uint8_t *base = &pic.rec[1 + c][size_t(row * 8) * pic.cw + col * 8];
                    const uint8_t *sb = &pic.src[1 + c][size_t(row * 8 + 4 * (j / 2)) * pic.cw + col * 8 + 4 * (j % 2)];
                    srvxxt_nbr nb;
                    srvxxt_nbr_4x4(&nb, base, pic.cw, j, 2, e);
                    code_block(pic, 1 + c, base + 4 * (j / 2) * pic.cw + 4 * (j % 2), pic.cw, sb, 16 + 4 * c + j,
                               modes[luma_of[j]], nb, qp, lv[16 + 4 * c + j]);
                }
            for (int i = 0; i < 16 && rv40; ++i) {
                // The 4.0 codes of the chosen modes.
                const int y = i / 4, x = i % 4;
                // The four top modes are 0 or 2 here, because the candidate list allowed nothing
                // else, so halving each yields its pattern bit. Setting i to 3 resumes at the
                // second row.
                if (i == 0 && !has_top) {
                    int pat = 0;
                    for (int k = 0; k < 4; ++k) pat |= (modes[k] >> 1) << (3 - k);
                    put_marker40(b, srvxxtd_tbl_aic_top[pat]);
                    i = 3;
                    continue;
                }
                const int a = y ? modes[i - 4] : top[size_t(4 * col + x)];
                const int l = x ? modes[i - 1] : (has_left ? left[y] : -1);
                if (x < 3) {
                    const int ar = y ? modes[i - 3] : top[size_t(4 * col + x + 1)];
                    int k = 20;
                    if (ar >= 0 && a >= 0 && l >= 0)
                        for (k = 0; k < 20 && srvxxtd_tbl_aic_ctx[k] != 100 * l + 10 * a + ar; ++k) {
                        }
                    if (k < 20) {
                        // The modes were all chosen before any code is written, so the second of
                        // the pair can be read ahead.
                        put_marker40(b, srvxxtd_tbl_aic_pair[k][9 * modes[i] + modes[i + 1]]);
                        ++i;
                        continue;
                    }
                }
                if (a >= 0 && l >= 0)
                    put_marker40(b, srvxxtd_tbl_aic_single[a + 10 * l][modes[i]]);
                else if (a < 2)
                    b.put(1, modes[i] ? 0 : 1);
            }
            for (int i = 0; i < 16 && !rv40; i += 2) {
                int adj[2];
                for (int k = 0; k < 2; ++k) {
                    const int n = i + k, y = n / 4, x = n % 4;
                    const int a = y ? modes[n - 4] : (has_top ? top[size_t(4 * col + x)] : -1);
                    const int l = x ? modes[n - 1] : (has_left ? left[y] : -1);
                    const uint8_t *ctx = &srvxxtd_tbl_rv30_ctx[(a + 1) * 90 + (l + 1) * 9];
                    // The code names a mode by its place in the context's list. The search has no
                    // bound: it ends because the mode was picked from this same list.
                    adj[k] = 0;
                    while (ctx[adj[k]] != modes[n]) ++adj[k];
                }
                int v = 0;
                while (srvxxtd_tbl_rv30_pair[2 * v] != adj[0] || srvxxtd_tbl_rv30_pair[2 * v + 1] != adj[1]) ++v;
                b.golomb(uint32_t(v));
            }
        } else if (i16) {
            int m;
            // Mode 0 needs no neighbour, so the redraw can end for any macroblock.
            do m = int(wr.r(4));
            while ((m == 1 && !has_top) || (m == 2 && !has_left) || (m == 3 && !(has_top && has_left)));
            b.put(2, uint32_t(m));
            // Filling all 16 entries lets neighbouring 4x4 macroblocks use this mode as context in
            // the same way as their own.
            memset(modes, m, sizeof modes);
        } else {
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; x += 2) {
                    int adj[2];
                    for (int k = 0; k < 2; ++k) {
                        const int i = y * 4 + x + k;
                        const int a = y ? modes[i - 4] : (has_top ? top[size_t(4 * col + x + k)] : -1);
                        const int l = x + k ? modes[i - 1] : (has_left ? left[y] : -1);
                        const uint8_t *ctx = &srvxxtd_tbl_rv30_ctx[(a + 1) * 90 + (l + 1) * 9];
                        int choice;
                        do choice = int(wr.r(9));
                        while (ctx[choice] > 8);
                        adj[k] = choice;
                        // The first mode of the pair must be stored before the second is drawn, as
                        // it is the second's left neighbour.
                        modes[i] = int8_t(ctx[choice]);
                    }
                    int v = 0;
                    while (srvxxtd_tbl_rv30_pair[2 * v] != adj[0] || srvxxtd_tbl_rv30_pair[2 * v + 1] != adj[1]) ++v;
                    b.golomb(uint32_t(v));
                }
        }
        for (int k = 0; k < 4; ++k) {
            top[size_t(4 * col + k)] = modes[12 + k];
            left[k] = modes[4 * k + 3];
        }
        // Levels, then the pattern of the blocks that have any.
        uint32_t cbp = 0;
        // Each block is filled with a chance of density in 4, so a quarter of the macroblocks have
        // no drawn block at all. The draws happen with a source too, where they do not touch the
        // levels.
        const int density = int(wr.r(4));
        for (int i = 0; i < 24; ++i) {
            const bool coded = int(wr.r(4)) < density;
            bool any = false;
            for (int j = 0; j < 16; ++j) {
                if (!source) lv[i][j] = coded ? wr.draw_level() : 0;
                // In a 16x16 macroblock the luma DC levels travel in the separate dc block, so
                // position 0 must be empty here and must not count towards the pattern.
                if (i16 && j == 0 && i < 16) lv[i][j] = 0;
                any |= lv[i][j] != 0;
            }
            if (any) cbp |= 1u << i;
        }
        for (int j = 0; j < 16; ++j) dc[j] = wr.r(3) ? 0 : wr.draw_level();
        // Pattern symbol.
        static const int shift[4] = {0, 2, 8, 10};
        int quarters = 0, sub[4] = {};
        for (int q = 0; q < 4; ++q) {
            const uint32_t g = cbp >> shift[q];
            const int p = int((g & 1) << 3 | (g >> 1 & 1) << 2 | (g >> 4 & 1) << 1 | (g >> 5 & 1));
            sub[q] = p;
            if (p) quarters |= 8 >> q;
        }
        int t = 0;
        for (int k = 0; k < 4; ++k) {
            const bool cb = cbp >> (16 + k) & 1, cr = cbp >> (20 + k) & 1;
            // One base-3 digit per chroma position, counting how many of its Cb and Cr blocks are
            // coded. The digits reach 80, so csym stays below 1296.
            t = t * 3 + (cb && cr ? 2 : cb || cr ? 1 : 0);
        }
        const int csym = t * 16 + quarters;
        const int ones = __builtin_popcount(unsigned(quarters));
        if (!wr.set->cbppat[i16].has(csym)) {
            fprintf(stderr, "thumbgen: pattern %d has no code\n", csym);
            return 1;
        }
        wr.set->cbppat[i16].put(b, csym);
        for (int q = 0; q < 4; ++q)
            if (sub[q]) {
                // The table depends on how many quarters are coded. A nonzero sub means there is
                // at least one.
                int j = ones > 0 ? ones - 1 : 0;
                wr.set->cbp[i16][j].put(b, sub[q]);
            }
        for (int k = 0; k < 4; ++k) {
            const bool cb = cbp >> (16 + k) & 1, cr = cbp >> (20 + k) & 1;
            // A digit of 1 does not say which of the two blocks is coded, so one bit does: 1 for
            // Cb.
            if (cb != cr) b.put(1, cb);
        }
        if (i16 && !wr.block(b, dc, 2, false)) {
            fprintf(stderr, "thumbgen: DC block has no code\n");
            return 1;
        }
        for (int i = 0; i < 24; ++i) {
            // A block whose pattern bit is clear is skipped, which is why the tables for these
            // kinds need no empty symbol.
            if (!(cbp >> i & 1)) continue;
            if (!wr.block(b, lv[i], i < 16 ? (i16 ? 1 : 0) : 3, i >= 16)) {
                fprintf(stderr, "thumbgen: block has no code\n");
                return 1;
            }
        }
    }
    b.flush();
    frame.insert(frame.end(), b.out.begin(), b.out.end());
    if (frame.size() > 0xFFF0) {
        fprintf(stderr, "thumbgen rv30: frame too large\n");
        return 1;
    }
    Rm vido;
    vido.put32(34);
    vido.str("VIDO");
    vido.str(rv40 ? "RV40" : "RV30");
    vido.put16(uint32_t(w));
    vido.put16(uint32_t(h));
    vido.put16(12);
    vido.put32(0);
    vido.put32(10u << 16);
    vido.put32(0);           // SPO: no extra sizes
    vido.put32(rv40 ? 0x40000000u : 0x30200002u);
    Rm file;
    const std::vector<uint8_t> rm = file.build(vido.out, packets(frame, offs));
    FILE *f = fopen(path.c_str(), "wb");
    // fclose belongs to the test because buffered bytes may fail to reach the disk only at that
    // point.
    if (!f || fwrite(rm.data(), 1, rm.size(), f) != rm.size() || fclose(f) != 0) {
        fprintf(stderr, "thumbgen rv30: %s: cannot write\n", path.c_str());
        return 1;
    }
    return 0;
}
