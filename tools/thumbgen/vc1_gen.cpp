// thumbgen vc1-simple|vc1-main OUT.rcv --size WxH --seed N [--qp PQINDEX]
//     [--quantizer 0..3] [--overlap 0|1] [--loop-filter 0|1] [--rangered 0|1]
//     [--source IN.yuv]
// Test writer of one VC-1 intra picture in an RCV file (SMPTE 421M Annex
// L): the source (yuv420p of the given size, or a seeded synthetic
// picture) transformed, quantised and coded with every other choice drawn
// from the seed: overlap smoothing, the loop filter and range reduction
// (main profile) unless given, coding sets, DC table, per-macroblock AC prediction,
// HALFQP, PQUANTIZER, the escape modes and the mode-3 level and run sizes.
// Prediction follows the decoder's own steps (svc1td_int.h). Exit status
// 0, 2 on bad arguments, 1 when a file cannot be written or read.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "vc1/svc1td_int.h"

namespace {

// Codes one VC-1 intra picture into either an RCV file or a start-code stream, in two passes. The
// first pass transforms and quantises each block, predicts its DC and AC from stored neighbours
// and keeps the resulting symbols per macroblock. The second writes headers and symbols through
// blk_writer into a bitw. They are split because the field sizes of the mode-3 escape depend on
// the largest level and run in the picture. vc1_gen and vc1adv_gen share the transform, symbol and
// block-writing code and differ in prediction calls, headers and framing. Random choices mostly
// come from one generator per run, so the order of draws is part of what a seed means.
struct bitw {
    std::vector<uint8_t> out;
    uint64_t acc = 0;
    int n = 0;
    // Writes the low bits of v, highest first. The value comes first and the count second. A byte
    // goes to out as soon as it is full, so out lacks the last n bits until flush pads them with
    // zeros.
    void put(uint32_t v, int bits)
    {
        for (int i = bits - 1; i >= 0; --i) {
            acc = acc << 1 | ((v >> i) & 1);
            if (++n == 8) {
                out.push_back(uint8_t(acc));
                acc = 0;
                n = 0;
            }
        }
    }
    void code(const msm4_code &c) { put(c.code, c.len); }
    void flush()
    {
        while (n) put(0, 1);
    }
};

// Rows are the basis vectors of the 8-point transform. Their squared lengths differ slightly
// (1152, 1156 and 1168), so fwd8 works out a norm per row and does not use one constant.
const int kT[8][8] = {{12, 12, 12, 12, 12, 12, 12, 12},     {16, 15, 9, 4, -4, -9, -15, -16},
                      {16, 6, -6, -16, -16, -6, 6, 16},     {15, -4, -16, -9, 9, 16, 4, -15},
                      {12, -12, -12, 12, 12, -12, -12, 12}, {9, -16, 4, 15, -15, -4, 16, -9},
                      {6, -16, 16, -6, -6, 16, -16, 6},     {4, -9, 15, -16, 16, -15, 9, -4}};

// Coefficients whose inverse transform gives x back (nearly).
void fwd8(const int *x, double *d)
{
    double norm[8];
    for (int i = 0; i < 8; ++i) {
        norm[i] = 0;
        for (int k = 0; k < 8; ++k) norm[i] += kT[i][k] * kT[i][k];
    }
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
            double s = 0;
            for (int r = 0; r < 8; ++r)
                for (int c = 0; c < 8; ++c) s += kT[j][r] * double(x[8 * r + c]) * kT[i][c];
            // j is the vertical and i the horizontal frequency. A flat block of 10 sums to 92160,
            // and 92160 * 1024 / 1152^2 is about 71.1; going back, 12 * 12 * 71.1 / 1024 is 10.
            d[8 * j + i] = s * 1024.0 / (norm[i] * norm[j]);
        }
}

// level keeps its sign here, while the table lookups take the magnitude. last is 1 only for the
// final symbol of a block.
struct sym {
    int last, run, level;
};

struct blk_syms {
    // The quantised DC less its prediction.
    int dc;  // differential
    bool coded;
    std::vector<sym> ac;
};

// Bit 5 - n of cbp belongs to block n. For luma blocks it tells whether the coded flag differs
// from its prediction; for the two chroma blocks it is the flag itself.
struct mb_syms {
    int cbp;
    int acpred;
    blk_syms b[6];
};

// Quantised coefficients of an 8x8 block of samples: the DC by its step,
// the AC by scale with a dead zone of dead around 0.
void quantise(const int *x, int step, int scale, int dead, int *tl)
{
    double d[64];
    fwd8(x, d);
    tl[0] = int(lround(d[0] / step));
    for (int k = 1; k < 64; ++k) {
        // The dead zone is taken off before rounding. With scale 9 and dead 4, a coefficient of 20
        // gives 16 / 9, rounded to 2, and one of -4 gives 0. The sign is put back afterwards.
        const double a = fabs(d[k]) - dead;
        const int l = a <= 0 ? 0 : int(lround(a / scale));
        tl[k] = d[k] < 0 ? -l : l;
    }
}

// The (last, run, level) symbols of the AC levels lv in scan order zz;
// max_level and max_run grow to the largest seen.
void to_syms(const int *lv, const uint8_t *zz, blk_syms &bs, int &max_level, int &max_run)
{
    // Counts zeros since the last nonzero level; the DC at index 0 is left out. Levels 5, 0, 0, -1
    // followed by zeros give (0, 0, 5) and (1, 2, -1).
    int run = 0;
    bs.ac.clear();
    for (int i = 1; i < 64; ++i) {
        const int v = lv[zz[i]];
        if (!v) {
            ++run;
            continue;
        }
        bs.ac.push_back({0, run, v});
        // The maxima run over the whole picture, not the block, and later set the field widths of
        // the mode-3 escape.
        if (abs(v) > max_level) max_level = abs(v);
        if (run > max_run) max_run = run;
        run = 0;
    }
    bs.coded = !bs.ac.empty();
    // Zeros after the final level need no symbol, since its last flag ends the block.
    if (bs.coded) bs.ac.back().last = 1;
}

// Index of (last, run, level) in a coding set, or -1.
int find_code(int set, int last, int run, int level)
{
    // The final entry of a set is the escape and must never match, so it is left out. Entries from
    // svc1t_ac_last_from on are those that end a block. level must be a magnitude.
    const int n = svc1t_ac_size[set] - 1;
    for (int i = 0; i < n; ++i)
        if (svc1t_ac_run_level[set][i][0] == run && svc1t_ac_run_level[set][i][1] == level &&
            (i >= svc1t_ac_last_from[set]) == (last != 0))
            return i;
    return -1;
}

// A yuv420p source of exactly src.size() bytes.
bool read_source(const std::string &path, std::vector<uint8_t> &src)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return false;
    // Reads as many bytes as the caller sized src for; a file with fewer fails.
    const size_t got = fread(src.data(), 1, src.size(), f);
    fclose(f);
    return got == src.size();
}

// The picture's quantiser choices at PQINDEX pqindex under QUANTIZER
// mode quantizer, drawn from rng in this order: HALFQP (PQINDEX 8 and
// below), PQUANTIZER (explicit mode), the two AC coding sets, the DC table.
struct pic_quant {
    int pquant, halfqp, uniform, pquantizer, transac_c, transac_y, dctab;
};

// pqindex must be 1 to 31. The number of draws depends on pqindex and quantizer, so changing
// either option also changes the coding sets and DC table a seed yields.
pic_quant draw_pic_quant(std::mt19937 &rng, int pqindex, int quantizer)
{
    auto rnd = [&](int n) { return int(rng() % unsigned(n)); };
    pic_quant q;
    // In implicit mode the quantiser comes from a table indexed by pqindex; in the other modes it
    // is pqindex itself.
    q.pquant = quantizer == 0 ? svc1t_pquant_implicit[pqindex] : pqindex;
    q.halfqp = pqindex <= 8 ? rnd(2) : 0;
    q.pquantizer = 0;
    switch (quantizer) {
    case 0: q.uniform = pqindex <= 8; break;
    // Only the explicit mode sends the choice in the picture header, so pquantizer stays 0 in the
    // rest.
    case 1: q.uniform = q.pquantizer = rnd(2); break;
    case 2: q.uniform = 0; break;
    default: q.uniform = 1; break;
    }
    q.transac_c = rnd(3);
    q.transac_y = rnd(3);
    q.dctab = rnd(2);
    return q;
}

void put012(bitw &b, int v)
{
    // The codes are 0 for 0, 10 for 1 and 11 for 2.
    if (!v) b.put(0, 1);
    else b.put(v == 1 ? 2 : 3, 2);
}

// Writer of intra blocks' DC and AC symbols, the DC escape and the three
// AC escape modes drawn from rng. The first mode-3 escape after
// esc3_sent is cleared sends the level size (the short coding when
// esc3_short) and the run size.
struct blk_writer {
    // The struct is filled by position where it is created, so the order of the fields up to
    // esc3_run must match those initialisers.
    bitw &b;
    std::mt19937 &rng;
    int dctab, yset, cset;
    bool esc3_short;
    int esc3_level, esc3_run;
    // Whoever starts a new independently decoded unit must clear this, so that the sizes are sent
    // again.
    bool esc3_sent = false;
    // Counters for the summary line; they have no effect on the stream.
    int n_esc[3] = {0, 0, 0}, n_dc_esc = 0, n_esc3_sent = 0;

    int rnd(int n) { return int(rng() % unsigned(n)); }

    // Block n of a macroblock at quantiser quant; 1 when its DC cannot be coded.
    int put(const blk_syms &bs, int n, int quant)
    {
        const msm4_code *dcc = msm4_tbl_dc_codes(dctab, n < 4 ? 0 : 1);
        const int mag = abs(bs.dc);
        // At quantisers 1 and 2 the DC table covers coarser steps, and 2 or 1 extra low bits
        // restore the exact magnitude. Other quantisers use none.
        const int mm = (quant == 1 || quant == 2) ? 3 - quant : 0;
        if (!mag) b.code(dcc[0]);
        else {
            // Rounds up to the table's step. At quantiser 1, magnitude 7 gives v = 10 >> 2 = 2 and
            // extra bits 7 + 3 - 8 = 2; a reader gets 2 * 4 - 3 + 2 = 7 back.
            const int v = (mag + (1 << mm) - 1) >> mm;
            // Values from 119 on must use the escape. About one in 16 smaller ones takes it as
            // well, provided the magnitude fits the escape's 8 + mm bits.
            if (v < 119 && !(v >= 1 && rnd(16) == 0 && mag < (1 << (8 + mm)))) {
                b.code(dcc[v]);
                if (mm) b.put(uint32_t(mag + (1 << mm) - 1 - (v << mm)), mm);
            } else {
                // The escape is the last resort, so a magnitude it cannot hold ends the whole run
                // with an error.
                if (mag >= (1 << (8 + mm))) return 1;
                b.code(dcc[MSM4_DC_ESCAPE]);
                ++n_dc_esc;
                b.put(uint32_t(mag), 8 + mm);
            }
            // A zero difference has no sign bit, which is why this stays inside the branch.
            b.put(bs.dc < 0, 1);
        }
        if (!bs.coded) return 0;
        const int set = n < 4 ? yset : cset;
        const msm4_code *codes = svc1t_ac_codes[set];
        const int esc = svc1t_ac_size[set] - 1;
        for (const sym &s : bs.ac) {
            const int al = abs(s.level);
            const int idx = find_code(set, s.last, s.run, al);
            // One symbol in 20 that has a code is escaped all the same. The draw is made only when
            // a code exists, so symbols without one use no random number here.
            if (idx >= 0 && rnd(20)) {
                b.code(codes[idx]);
                b.put(s.level < 0, 1);
                continue;
            }
            // Escapes: mode 1 (level delta), mode 2 (run delta), mode 3.
            int i1 = -1, i2 = -1;
            if (s.run < (s.last ? 44 : 31)) {
                // Mode 1 keeps the run and sends the level less a table value for that run. The
                // bound on s.run keeps the index inside the table, and a dl of 0 rules the mode
                // out.
                const int dl = s.last ? svc1t_last_delta_level[set][s.run] : svc1t_delta_level[set][s.run];
                if (dl && al - dl >= 1) i1 = find_code(set, s.last, s.run, al - dl);
            }
            if (al < (s.last ? 10 : 57)) {
                // Mode 2 keeps the level and shortens the run by the table value for that level
                // plus 1, so the result must not fall below 0.
                const int dr = (s.last ? svc1t_last_delta_run[set][al] : svc1t_delta_run[set][al]) + 1;
                if (s.run - dr >= 0) i2 = find_code(set, s.last, s.run - dr, al);
            }
            // Mode 3 can carry any symbol that fits its fields and is the fallback. When both
            // shorter forms exist one is drawn, and one time in six mode 3 replaces the pick.
            int mode = 2;
            if (i1 >= 0 && (i2 < 0 || rnd(2))) mode = 0;
            else if (i2 >= 0) mode = 1;
            if (mode != 2 && rnd(6) == 0) mode = 2;
            b.code(codes[esc]);
            ++n_esc[mode];
            if (mode == 0) {
                // After the escape code, 1 selects mode 1, 01 mode 2 and 00 mode 3.
                b.put(1, 1);
                b.code(codes[i1]);
                b.put(s.level < 0, 1);
            } else if (mode == 1) {
                b.put(1, 2);
                b.code(codes[i2]);
                b.put(s.level < 0, 1);
            } else {
                b.put(0, 2);
                b.put(uint32_t(s.last), 1);
                if (!esc3_sent) {
                    if (esc3_short) {
                        // Sizes 1 to 7 fit in three bits. Three zeros announce two more bits for 8
                        // to 11, so a size of 0 could not be told apart.
                        if (esc3_level < 8) b.put(uint32_t(esc3_level), 3);
                        else {
                            b.put(0, 3);
                            b.put(uint32_t(esc3_level - 8), 2);
                        }
                    } else {
                        // Unary form: size - 2 zeros closed by a 1, so 5 is 0001. Size 8 is the
                        // longest and has six zeros with no closing 1.
                        for (int k = 2; k < esc3_level; ++k) b.put(0, 1);
                        if (esc3_level < 8) b.put(1, 1);
                    }
                    // The two bits cover run sizes 3 to 6.
                    b.put(uint32_t(esc3_run - 3), 2);
                    esc3_sent = true;
                    ++n_esc3_sent;
                }
                // Run and level use the widths sent earlier, so those widths must hold the largest
                // run and level in the picture. The callers derive them from max_run and
                // max_level.
                b.put(uint32_t(s.run), esc3_run);
                b.put(s.level < 0, 1);
                b.put(uint32_t(al), esc3_level);
            }
        }
        return 0;
    }
};

int usage()
{
    fprintf(stderr, "usage: thumbgen vc1-simple|vc1-main OUT.rcv --size WxH --seed N [--qp PQINDEX] "
                    "[--quantizer 0..3] [--overlap 0|1] [--loop-filter 0|1] [--rangered 0|1] [--source IN.yuv]\n");
    return 2;
}

void put_le32(std::vector<uint8_t> &v, uint32_t x)
{
    // Lowest byte first, whatever the byte order of the host.
    for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}

} // namespace

// argv[0] is the output path here, not a format name; the profile arrives as a separate flag. The
// loop filter and range reduction are refused, and default to off, unless main_profile is set.
int vc1_gen(int argc, char **argv, bool main_profile)
{
    if (argc < 1) return usage();
    const std::string out = argv[0];
    int w = 0, h = 0, qp = -1, quantizer = -1, rangered = -1, overlap = -1, loop_filter = -1;
    unsigned seed = 1;
    std::string source;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Each option takes a value, so a lone name at the end is an error.
        if (i + 1 >= argc) return usage();
        const char *v = argv[++i];
        if (a == "--size") {
            if (sscanf(v, "%dx%d", &w, &h) != 2) return usage();
        } else if (a == "--seed") seed = unsigned(strtoul(v, nullptr, 10));
        else if (a == "--qp") qp = atoi(v);
        else if (a == "--quantizer") quantizer = atoi(v);
        else if (a == "--rangered") rangered = atoi(v);
        else if (a == "--overlap") overlap = atoi(v);
        else if (a == "--loop-filter") loop_filter = atoi(v);
        else if (a == "--source") source = v;
        else return usage();
    }
    if (w < 1 || h < 1 || w > 4080 || h > 4080 || (qp != -1 && (qp < 1 || qp > 31)) || quantizer > 3 ||
        rangered > 1 || (rangered == 1 && !main_profile) || overlap > 1 ||
        loop_filter > 1 || (loop_filter == 1 && !main_profile))
        return usage();
    std::mt19937 rng(seed);
    auto rnd = [&](int n) { return int(rng() % unsigned(n)); };
    // An absent option is -1 and is drawn here. Giving an option skips its draw, which shifts the
    // values drawn after it for the same seed.
    if (qp < 0) qp = 1 + rnd(31);
    if (quantizer < 0) quantizer = rnd(4);
    if (rangered < 0) rangered = main_profile ? rnd(2) : 0;
    if (overlap < 0) overlap = rnd(2);
    if (loop_filter < 0) loop_filter = main_profile ? rnd(2) : 0;

    const int cols = (w + 15) / 16, rows = (h + 15) / 16;
    // Chroma sizes round up, as odd picture sizes are allowed in this format.
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    std::vector<uint8_t> src(size_t(w) * h + 2 * size_t(cw) * ch);
    if (!source.empty()) {
        if (!read_source(source, src)) return 1;
    } else {
        // Smooth gradients, a few discs and some texture.
        const int fx = 1 + rnd(5), fy = 1 + rnd(5);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                double v = 128 + 60 * sin(fx * x * 0.05 + seed) * cos(fy * y * 0.04) + (rnd(9) - 4);
                if (((x / 13) + (y / 11)) % 5 == 0) v += 40;
                // Clamped before the cast, since the sine, the noise and the added 40 can leave
                // the byte range.
                src[size_t(y) * w + x] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        for (int p = 0; p < 2; ++p)
            for (int y = 0; y < ch; ++y)
                for (int x = 0; x < cw; ++x)
                    src[size_t(w) * h + size_t(p) * cw * ch + size_t(y) * cw + x] =
                        uint8_t(128 + (p ? 40 : -30) * sin(x * 0.1 + y * 0.07 * (p + 1)));
    }
    // Coordinates past the right or bottom edge give the nearest edge sample, which fills partial
    // macroblocks without padding the source.
    auto sample = [&](int plane, int x, int y) -> int {
        const int pw = plane ? cw : w, ph = plane ? ch : h;
        if (x >= pw) x = pw - 1;
        if (y >= ph) y = ph - 1;
        const size_t base = plane == 0 ? 0 : size_t(w) * h + size_t(plane - 1) * cw * ch;
        int v = src[base + size_t(y) * pw + x];
        // Range reduction halves the distance to 128: 0 becomes 64, 128 stays and 255 becomes 191.
        return rangered ? (v + 128) / 2 : v;
    };

    const int pqindex = qp;
    const pic_quant pq = draw_pic_quant(rng, pqindex, quantizer);
    const int pquant = pq.pquant, halfqp = pq.halfqp, uniform = pq.uniform, pquantizer = pq.pquantizer;
    const int transac_c = pq.transac_c, transac_y = pq.transac_y, dctab = pq.dctab;
    // scale is in half steps of the quantiser, so HALFQP adds 1: PQUANT 4 gives 8 or 9.
    const int step = svc1t_dc_step[pquant], scale = 2 * pquant + halfqp;
    // With overlap smoothing at PQUANT 9 and above the blocks are coded
    // around 0.
    const bool ov = overlap && pquant >= 9;
    // The tables depend on the index sent in the header, not on pquant, which may differ in
    // implicit mode.
    const int yset = svc1t_luma_set(transac_y, pqindex), cset = svc1t_chroma_set(transac_c, pqindex);

    svc1t_pred pred;
    if (svc1t_pred_alloc(&pred, cols, rows) < 0) return 1;
    std::vector<mb_syms> mbs(size_t(cols) * rows);
    // Starts at 1 so that the level width is valid even for a picture without AC levels.
    int max_level = 1, max_run = 0;
    // Raster order matters: the entries to the left and above must be filled before they serve as
    // predictors.
    for (int my = 0; my < rows; ++my)
        for (int mx = 0; mx < cols; ++mx) {
            mb_syms &m = mbs[size_t(my) * cols + mx];
            m.acpred = rnd(2);
            m.cbp = 0;
            for (int n = 0; n < 6; ++n) {
                int x[64];
                const int plane = n < 4 ? 0 : n - 3;
                // Blocks 0 to 3 are the luma quarters in raster order, 4 and 5 the two chroma
                // planes, so plane is 0, 1 or 2.
                const int ox = n < 4 ? 16 * mx + 8 * (n & 1) : 8 * mx, oy = n < 4 ? 16 * my + 8 * (n >> 1) : 8 * my;
                for (int r = 0; r < 8; ++r)
                    for (int c = 0; c < 8; ++c) x[8 * r + c] = sample(plane, ox + c, oy + r) - (ov ? 128 : 0);
                int tl[64];
                quantise(x, step, scale, uniform ? 0 : pquant, tl);
                int left = 0;
                // Besides the predicted DC, this sets left, which also steers the AC prediction
                // and the scan below.
                const int pdc = svc1t_pred_dc(&pred, mx, my, n, step, ov, &left);
                svc1t_pred_blk *cur = svc1t_pred_at(&pred, mx, my, n);
                const int wrap = n < 4 ? pred.yw : pred.cw;
                const svc1t_pred_blk *nb = left ? cur - 1 : cur - wrap;
                blk_syms &bs = m.b[n];
                bs.dc = tl[0] - pdc;
                // Neighbours predict from the full quantised value, not from the difference that
                // is coded.
                cur->dc = int16_t(tl[0]);
                int lv[64];
                memcpy(lv, tl, sizeof lv);
                if (m.acpred) {
                    // Prediction from the left affects the first column and uses entries 1 to 7 of
                    // the neighbour; prediction from above affects the first row and uses entries
                    // 9 to 15.
                    if (left)
                        for (int k = 1; k < 8; ++k) lv[8 * k] -= nb->ac[k];
                    else
                        for (int k = 1; k < 8; ++k) lv[k] -= nb->ac[k + 8];
                }
                for (int k = 1; k < 8; ++k) {
                    // Stored from tl, before prediction, and even when this macroblock uses no AC
                    // prediction, because a later one may still predict from it.
                    cur->ac[k] = int16_t(tl[8 * k]);
                    cur->ac[k + 8] = int16_t(tl[k]);
                }
                // The scan follows the prediction: 1 for above, 2 for left, 0 without AC
                // prediction. It must agree with the acpred flag that is written.
                to_syms(lv, m.acpred ? svc1t_scan[left ? 2 : 1] : svc1t_scan[0], bs, max_level, max_run);
                int bit = bs.coded;
                if (n < 4) {
                    // Luma flags are sent as the difference from a guess made from neighbours. The
                    // real flag is stored, as later guesses are built on it.
                    bit ^= svc1t_pred_coded(&pred, mx, my, n);
                    cur->coded = uint8_t(bs.coded);
                }
                m.cbp |= bit << (5 - n);
            }
        }
    svc1t_pred_free(&pred);

    // Mode-3 sizes: the first mode-3 escape of the picture sends them.
    int level_bits = 1;
    while ((1 << level_bits) <= max_level) ++level_bits;
    int esc3_level, esc3_run;
    if (pquant < 8) {
        esc3_level = level_bits + rnd(12 - level_bits);
        if (esc3_level < 1) esc3_level = 1;
    } else {
        // The unary size code reaches only 8, so a larger level cannot be sent at this quantiser.
        // With 3 needed bits, the width is drawn from 3 to 8.
        if (level_bits > 8) return 1;
        esc3_level = (level_bits < 2 ? 2 : level_bits) + rnd(9 - (level_bits < 2 ? 2 : level_bits));
    }
    // Runs are at most 62, so 6 bits always suffice and the draw below has at least one choice.
    int run_bits = 3;
    while ((1 << run_bits) <= max_run) ++run_bits;
    esc3_run = run_bits + rnd(7 - run_bits);
    int n_acpred = 0;

    const msm4_code *pat = msm4_tbl_pattern_codes();
    bitw b;
    b.put(rnd(4), 2); // FRMCNT
    // The bit exists only if the sequence header announces range reduction, so this condition must
    // match the flag put into c below.
    if (rangered) b.put(1, 1);
    b.put(0, 1);   // I
    b.put(0, 7);   // buffer fullness
    b.put(uint32_t(pqindex), 5);
    // Both conditional fields must follow the conditions used in draw_pic_quant, or the fields
    // after them would be read at the wrong bit.
    if (pqindex <= 8) b.put(uint32_t(halfqp), 1);
    if (quantizer == 1) b.put(uint32_t(pquantizer), 1);
    put012(b, transac_c);
    put012(b, transac_y);
    b.put(uint32_t(dctab), 1);

    blk_writer bw{b, rng, dctab, yset, cset, pquant < 8, esc3_level, esc3_run};
    // Second pass: all symbols are known, so each macroblock is the pattern, the AC prediction
    // flag and six blocks.
    for (const mb_syms &m : mbs) {
        b.code(pat[m.cbp]);
        n_acpred += m.acpred;
        b.put(uint32_t(m.acpred), 1);
        for (int n = 0; n < 6; ++n)
            if (bw.put(m.b[n], n, pquant)) return 1;
    }
    b.flush();

    std::vector<uint8_t> f;
    f.push_back(1);
    f.push_back(0);
    f.push_back(0);
    f.push_back(0xC5);
    // The length of the field that follows: the four bytes of c.
    put_le32(f, 4);
    uint32_t c = 0;
    // The flags here must repeat what the picture was coded with. Main profile with loop filter
    // and quantizer 2 alone gives 0x40098009.
    c |= uint32_t(main_profile ? 4 : 0) << 28;
    c |= 1u << 16;                       // standard transform
    c |= 1u << 15;                       // FASTUVMC
    c |= uint32_t(loop_filter) << 19;
    c |= uint32_t(overlap) << 9;
    c |= uint32_t(rangered) << 7;
    c |= uint32_t(quantizer) << 2;
    c |= 1u;
    // c goes out highest byte first, unlike the little-endian words around it.
    for (int i = 3; i >= 0; --i) f.push_back(uint8_t(c >> (8 * i)));
    put_le32(f, uint32_t(h));
    put_le32(f, uint32_t(w));
    // Again a length: the next three words take 12 bytes.
    put_le32(f, 12);
    put_le32(f, 0);
    put_le32(f, 0);
    put_le32(f, 25);
    const uint32_t len = uint32_t(b.out.size());
    // The frame length has three bytes; the fourth holds the key frame flag in its top bit.
    f.push_back(uint8_t(len));
    f.push_back(uint8_t(len >> 8));
    f.push_back(uint8_t(len >> 16));
    f.push_back(0x80);
    put_le32(f, 0);
    f.insert(f.end(), b.out.begin(), b.out.end());
    FILE *o = fopen(out.c_str(), "wb");
    if (!o) return 1;
    const bool ok = fwrite(f.data(), 1, f.size(), o) == f.size();
    // One line for the tests' coverage checks.
    printf("pqindex %d pquant %d quantizer %d halfqp %d uniform %d rangered %d overlap %d loopfilter %d dcstep %d sets %d %d dctab %d "
           "acpred %d dcesc %d esc %d %d %d esc3 %d %d\n",
           pqindex, pquant, quantizer, halfqp, uniform, rangered, overlap, loop_filter, step, transac_y, transac_c, dctab, n_acpred,
           bw.n_dc_esc, bw.n_esc[0], bw.n_esc[1], bw.n_esc[2], bw.esc3_sent ? esc3_level : 0, bw.esc3_sent ? esc3_run : 0);
    // fclose comes first in the test, so the file is closed even after a short write.
    return fclose(o) == 0 && ok ? 0 : 1;
}

// ---- Advanced profile ----
//
// thumbgen vc1-advanced OUT.vc1 --size WxH --seed N [--qp PQINDEX]
//     [--quantizer 0..3] [--overlap 0|1] [--loop-filter 0|1] [--slices N]
//     [--dquant 0..2] [--source IN.yuv]
// A start-code stream: sequence header, entry point, one progressive I
// picture (frame chunk and slice chunks). Drawn from the seed as well:
// the sequence header's optional fields (display extension, HRD buckets,
// pull-down, frame counter, interpolation and post-processing flags), the
// entry point's coded size, the ACPRED and OVERFLAGS bitplane modes with
// INVERT, CONDOVER, the VOPDQUANT profile with its edges and ALTPQUANT,
// per-macroblock quantisers. Emulation-prevention bytes are inserted
// where the payload needs them. Width and height must be even.

namespace {

int usage_adv()
{
    fprintf(stderr, "usage: thumbgen vc1-advanced OUT.vc1 --size WxH --seed N [--qp PQINDEX] [--quantizer 0..3] "
                    "[--overlap 0|1] [--loop-filter 0|1] [--slices N] [--dquant 0..2] [--source IN.yuv]\n");
    return 2;
}

// Bits of a bitplane in one of the seven modes (0 raw, 1 Norm-2, 2 Diff-2,
// 3 Norm-6, 4 Diff-6, 5 Rowskip, 6 Colskip); raw sends only the header.
void put_bitplane(bitw &b, const std::vector<uint8_t> &plane, int cols, int rows, int mode, int invert)
{
    // plane has one byte of 0 or 1 per macroblock in raster order. In raw mode only this bit and
    // the mode code go out, and the caller must then put each flag in its macroblock.
    b.put(uint32_t(invert), 1);
    // Each entry is a code value and its length in bits, in the order of the mode numbers.
    static const uint8_t kCode[7][2] = {{0, 4}, {2, 2}, {1, 3}, {3, 2}, {1, 4}, {2, 3}, {3, 3}};
    b.put(kCode[mode][0], kCode[mode][1]);
    if (mode == 0) return;
    const int n = cols * rows;
    std::vector<uint8_t> d(plane);
    if (mode == 2 || mode == 4) {
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x) {
                // The guess reads the original plane, not d, so earlier residuals do not disturb
                // it. The corner is guessed as invert, the first row from the left, the first
                // column from above, and elsewhere the left flag is used if it agrees with the one
                // above, else invert. A first row of 1, 1, 0 with invert 0 leaves 1, 0, 1.
                const uint8_t *v = plane.data() + y * cols + x;
                int pr;
                if (!x && !y) pr = invert;
                else if (!y) pr = v[-1];
                else if (!x) pr = v[-cols];
                else pr = v[-1] != v[-cols] ? invert : v[-1];
                d[size_t(y) * cols + x] = uint8_t(*v ^ pr);
            }
    } else if (invert) {
        // Without differences, invert means that the complement is sent, which pays when most
        // flags are 1.
        for (auto &v : d) v ^= 1;
    }
    auto at = [&](int x, int y) { return uint32_t(d[size_t(y) * cols + x]); };
    // One bit per column tells whether it has any 1; only then do its flags follow. rowskip does
    // the same by rows, and both also serve for the strips that tiles leave over.
    auto colskip = [&](int x0, int nx, int y0, int ny) {
        for (int x = x0; x < x0 + nx; ++x) {
            bool any = false;
            for (int y = y0; y < y0 + ny; ++y) any = any || at(x, y);
            b.put(any, 1);
            if (any)
                for (int y = y0; y < y0 + ny; ++y) b.put(at(x, y), 1);
        }
    };
    auto rowskip = [&](int x0, int nx, int y0, int ny) {
        for (int y = y0; y < y0 + ny; ++y) {
            bool any = false;
            for (int x = x0; x < x0 + nx; ++x) any = any || at(x, y);
            b.put(any, 1);
            if (any)
                for (int x = x0; x < x0 + nx; ++x) b.put(at(x, y), 1);
        }
    };
    auto tile = [&](int v) { b.put(svc1t_norm6_codes[v], svc1t_norm6_bits[v]); };
    switch (mode) {
    case 1:
    case 2: {
        int i = 0;
        // Pairs need an even count, so the first flag of an odd plane goes out alone.
        if (n & 1) b.put(d[i++], 1);
        for (; i < n; i += 2) {
            const int a = d[i], c = d[i + 1];
            if (!a && !c) b.put(0, 1);
            else if (a && c) b.put(3, 2);
            else if (c) b.put(5, 3);
            else b.put(4, 3);
        }
        break;
    }
    case 3:
    case 4:
        // Tiles are 2 wide and 3 high only when the rows divide by 3 and the columns do not;
        // otherwise they are 3 wide and 2 high. With 5 columns and 3 rows, the tiles start at
        // columns 1 and 3, and column 0 goes by colskip.
        if (rows % 3 == 0 && cols % 3) {
            for (int y = 0; y < rows; y += 3)
                for (int x = cols & 1; x < cols; x += 2) {
                    int v = 0;
                    for (int k = 0; k < 6; ++k) v |= int(at(x + (k & 1), y + k / 2)) << k;
                    tile(v);
                }
            if (cols & 1) colskip(0, 1, 0, rows);
        } else {
            // What does not fill a tile lies at the top and left, so tiles start after it. With 7
            // columns and 5 rows, they start at columns 1 and 4 and rows 1 and 3; then column 0 is
            // sent whole and row 0 from column 1 on.
            for (int y = rows & 1; y < rows; y += 2)
                for (int x = cols % 3; x < cols; x += 3) {
                    int v = 0;
                    for (int k = 0; k < 6; ++k) v |= int(at(x + k % 3, y + k / 3)) << k;
                    tile(v);
                }
            const int x0 = cols % 3;
            if (x0) colskip(0, x0, 0, rows);
            if (rows & 1) rowskip(x0, cols - x0, 0, 1);
        }
        break;
    case 5: rowskip(0, cols, 0, rows); break;
    default: colskip(0, cols, 0, rows); break;
    }
}

// The chunk: start code, then the payload with emulation prevention.
int put_chunk(std::vector<uint8_t> &f, uint8_t suffix, bitw &b)
{
    // Closes the payload in b, appends it to f and empties b for the next chunk. The return value
    // is the number of bytes inserted, which the caller sums for its summary line.
    b.put(1, 1); // stop bit, so the payload never ends in zeros
    b.flush();
    f.push_back(0);
    f.push_back(0);
    f.push_back(1);
    f.push_back(suffix);
    int zeros = 0, added = 0;
    for (uint8_t v : b.out) {
        // After two zero bytes, a byte of 0 to 3 could look like a start code, so a 3 goes in
        // between: 00 00 01 becomes 00 00 03 01. The inserted 3 breaks the run, so counting begins
        // anew with the byte that follows.
        if (zeros >= 2 && v <= 3) {
            f.push_back(3);
            ++added;
            zeros = 0;
        }
        f.push_back(v);
        zeros = v ? 0 : zeros + 1;
    }
    b.out.clear();
    return added;
}

} // namespace

int vc1adv_gen(int argc, char **argv)
{
    if (argc < 1) return usage_adv();
    const std::string out = argv[0];
    int w = 0, h = 0, qp = -1, quantizer = -1, overlap = -1, loop_filter = -1, slices = -1, dquant = -1;
    unsigned seed = 1;
    std::string source;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) return usage_adv();
        const char *v = argv[++i];
        if (a == "--size") {
            if (sscanf(v, "%dx%d", &w, &h) != 2) return usage_adv();
        } else if (a == "--seed") seed = unsigned(strtoul(v, nullptr, 10));
        else if (a == "--qp") qp = atoi(v);
        else if (a == "--quantizer") quantizer = atoi(v);
        else if (a == "--overlap") overlap = atoi(v);
        else if (a == "--loop-filter") loop_filter = atoi(v);
        else if (a == "--slices") slices = atoi(v);
        else if (a == "--dquant") dquant = atoi(v);
        else if (a == "--source") source = v;
        else return usage_adv();
    }
    // Sizes are sent as half the size less 1 in 12 bits, hence the even sizes. A slice count of 0
    // is refused, while a negative one is treated as absent.
    if (w < 2 || h < 2 || (w & 1) || (h & 1) || w > 4080 || h > 4080 || (qp != -1 && (qp < 1 || qp > 31)) ||
        quantizer > 3 || overlap > 1 || loop_filter > 1 || dquant > 2 || slices == 0 || slices > 255)
        return usage_adv();
    std::mt19937 rng(seed);
    auto rnd = [&](int n) { return int(rng() % unsigned(n)); };
    if (qp < 0) qp = 1 + rnd(31);
    if (quantizer < 0) quantizer = rnd(4);
    if (overlap < 0) overlap = rnd(2);
    if (loop_filter < 0) loop_filter = rnd(2);
    if (dquant < 0) dquant = rnd(3);
    const int cols = (w + 15) / 16, rows = (h + 15) / 16;
    if (slices < 0) slices = 1 + rnd(3);
    // Slices consist of whole macroblock rows, so there cannot be more of them than rows.
    if (slices > rows) slices = rows;
    const int cw = w / 2, ch = h / 2;
    std::vector<uint8_t> src(size_t(w) * h + 2 * size_t(cw) * ch);
    if (!source.empty()) {
        if (!read_source(source, src)) return 1;
    } else {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double v = 128 + 60 * sin(x * 0.05 + seed) * cos(y * 0.04) + (rnd(9) - 4);
                src[size_t(y) * w + x] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        for (size_t k = size_t(w) * h; k < src.size(); ++k) src[k] = uint8_t(128 + rnd(5));
    }
    auto sample = [&](int plane, int x, int y) -> int {
        const int pw = plane ? cw : w, ph = plane ? ch : h;
        if (x >= pw) x = pw - 1;
        if (y >= ph) y = ph - 1;
        const size_t base = plane == 0 ? 0 : size_t(w) * h + size_t(plane - 1) * cw * ch;
        return src[base + size_t(y) * pw + x];
    };

    // Picture-level choices.
    const int pqindex = qp;
    const pic_quant pq = draw_pic_quant(rng, pqindex, quantizer);
    const int pquant = pq.pquant, halfqp = pq.halfqp, uniform = pq.uniform, pquantizer = pq.pquantizer;
    const int transac_c = pq.transac_c, transac_y = pq.transac_y, dctab = pq.dctab;
    // Taken from the seed directly and not from the generator, so neighbouring seeds step through
    // the values. CONDOVER exists only with overlap at PQUANT 8 and below, and is 0 otherwise.
    const int condover = overlap && pquant <= 8 ? int((seed + 2 * unsigned(pqindex)) % 3) : 0;
    // The two plane modes come from the seed modulo 7 and from its quotient by 7, so seeds 0 to 48
    // pair each AC mode with each overlap mode.
    const int ac_mode = int(seed % 7), ac_inv = rnd(2), ov_mode = int((seed / 7 + 3) % 7), ov_inv = rnd(2);
    int dquantfrm = 0, dqprofile = 0, dqedge = 0, dqbilevel = 0, altpq = pquant, pqdiff = 0;
    bool send_alt = false;
    // With dquant 2 neither the frame flag nor a profile is sent. dqprofile stays 0, which below
    // selects all four picture edges.
    if (dquant == 2) {
        send_alt = true;
        dquantfrm = 1;
    } else if (dquant == 1) {
        dquantfrm = rnd(5) != 0;
        if (dquantfrm) {
            dqprofile = int((seed >> 1) % 4);
            if (dqprofile == 1 || dqprofile == 2) dqedge = rnd(4);
            if (dqprofile == 3) dqbilevel = int((seed >> 3) & 1);
            // ALTPQUANT is sent for all profiles but the one where each macroblock carries its own
            // quantiser.
            send_alt = dqprofile != 3 || dqbilevel;
        }
    }
    if (send_alt) {
        pqdiff = rnd(8);
        // Values 0 to 6 mean PQUANT plus the value plus 1; 7 announces an explicit quantiser.
        // PQUANT 28 with 3 would give 32, beyond the limit of 31, so the explicit form is used.
        if (pqdiff < 7 && pquant + pqdiff + 1 > 31) pqdiff = 7;
        altpq = pqdiff == 7 ? 1 + rnd(31) : pquant + pqdiff + 1;
    }
    // Macroblock quantisers (negative: not PQUANT, no HALFQP) and their codes.
    std::vector<int8_t> mq(size_t(cols) * rows, int8_t(pquant));
    std::vector<int> mqcode(mq.size(), 0);
    if (dquantfrm) {
        // Edge bits: 1 left, 2 top, 4 right, 8 bottom. Profile 1 takes two adjacent edges; the
        // modulo wraps the last pair, as (3 << 3) % 15 = 9 is left and bottom.
        int edges = 0;
        if (dqprofile == 2) edges = 1 << dqedge;
        else if (dqprofile == 1) edges = (3 << dqedge) % 15;
        else if (dqprofile == 0) edges = 15;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x) {
                const size_t k = size_t(y) * cols + x;
                if (dqprofile == 3) {
                    if (dqbilevel) {
                        mqcode[k] = rnd(2);
                        mq[k] = int8_t(mqcode[k] ? -altpq : pquant);
                    } else {
                        int d = rnd(8);
                        if (d < 7 && pquant + d > 31) d = 7;
                        // Codes 0 to 6 add to PQUANT; an explicit quantiser q is stored as 7 * 32
                        // + q, so one integer tells the two forms apart when the macroblock is
                        // written.
                        mqcode[k] = d == 7 ? 7 * 32 + 1 + rnd(31) : d;
                        // Negative even when d is 0: the quantiser then equals PQUANT, but HALFQP
                        // does not apply.
                        mq[k] = int8_t(d == 7 ? -(mqcode[k] - 7 * 32) : -(pquant + d));
                    }
                }
                if (((edges & 1) && x == 0) || ((edges & 2) && y == 0) || ((edges & 4) && x == cols - 1) ||
                    ((edges & 8) && y == rows - 1))
                    mq[k] = int8_t(-altpq);
            }
    }
    std::vector<int> slice_row(size_t(rows) + 1, 0); // 1 where a slice starts
    // Spreads the starts evenly: 9 rows in 2 slices start the second at row 4. As slices never
    // exceeds rows, the starts are distinct and none falls on row 0.
    for (int k = 1; k < slices; ++k) slice_row[size_t(k * rows / slices)] = 1;
    std::vector<uint8_t> acpl(mq.size()), ovpl(mq.size());
    for (size_t k = 0; k < mq.size(); ++k) {
        // Runs of equal flags give the skip and tile modes something to do.
        acpl[k] = uint8_t(rnd(3) == 0 ? 0 : (k / 3) & 1);
        ovpl[k] = uint8_t(rnd(2));
    }
    const bool ac_raw = ac_mode == 0, ov_raw = ov_mode == 0;

    svc1t_pred pred;
    if (svc1t_pred_alloc(&pred, cols, rows) < 0) return 1;
    std::vector<mb_syms> mbs(mq.size());
    int max_level = 1, max_run = 0;
    for (int my = 0; my < rows; ++my) {
        // The first row of a slice must not predict from the row above, which belongs to another
        // slice.
        const bool top = my == 0 || slice_row[size_t(my)];
        // svc1t_pred_coded takes no top argument, unlike the DC and AC calls, so the slice start
        // reaches it through stored coded flags cleared here.
        if (my && top)
            for (int k = 0; k < pred.yw; ++k) pred.y[size_t(2 * my) * pred.yw + k].coded = 0;
        for (int mx = 0; mx < cols; ++mx) {
            const size_t mbk = size_t(my) * cols + mx;
            mb_syms &m = mbs[mbk];
            m.acpred = acpl[mbk];
            m.cbp = 0;
            // The sign in mq is only a mark, so the quantiser is its magnitude and HALFQP counts
            // for positive entries alone.
            const int quant = abs(mq[mbk]), hq = mq[mbk] < 0 ? 0 : halfqp;
            const int step = svc1t_dc_step[quant], scale = 2 * quant + hq;
            for (int n = 0; n < 6; ++n) {
                int x[64];
                const int plane = n < 4 ? 0 : n - 3;
                const int ox = n < 4 ? 16 * mx + 8 * (n & 1) : 8 * mx, oy = n < 4 ? 16 * my + 8 * (n >> 1) : 8 * my;
                for (int r = 0; r < 8; ++r)
                    for (int c = 0; c < 8; ++c) x[8 * r + c] = sample(plane, ox + c, oy + r) - 128;
                int tl[64];
                quantise(x, step, scale, uniform ? 0 : quant, tl);
                int left = 0;
                // Gets the whole quantiser map, since neighbouring macroblocks may be quantised
                // differently from this one.
                const int pdc = svc1t_pred_dc_adv(&pred, mq.data(), mx, my, n, top, &left);
                svc1t_pred_blk *cur = svc1t_pred_at(&pred, mx, my, n);
                blk_syms &bs = m.b[n];
                bs.dc = tl[0] - pdc;
                cur->dc = int16_t(tl[0]);
                int lv[64];
                memcpy(lv, tl, sizeof lv);
                int16_t line[8] = {};
                // line receives the seven predictors at indices 1 to 7. On a zero return the
                // levels stay unpredicted, yet the scan below still follows acpred.
                if (m.acpred && svc1t_pred_ac_adv(&pred, mq.data(), mx, my, n, top, left, halfqp, line)) {
                    if (left)
                        for (int k = 1; k < 8; ++k) lv[8 * k] -= line[k];
                    else
                        for (int k = 1; k < 8; ++k) lv[k] -= line[k];
                }
                for (int k = 1; k < 8; ++k) {
                    cur->ac[k] = int16_t(tl[8 * k]);
                    cur->ac[k + 8] = int16_t(tl[k]);
                }
                to_syms(lv, m.acpred ? svc1t_scan[left ? 2 : 1] : svc1t_scan[0], bs, max_level, max_run);
                int bit = bs.coded;
                if (n < 4) {
                    bit ^= svc1t_pred_coded(&pred, mx, my, n);
                    cur->coded = uint8_t(bs.coded);
                }
                m.cbp |= bit << (5 - n);
            }
        }
    }
    svc1t_pred_free(&pred);

    // The choice of size code must be the same throughout the picture. It decides the widest level
    // that can be sent: 11 bits in the short form, 8 in the unary one.
    const bool esc3_short = pquant < 8 || dquantfrm;
    int level_bits = 1;
    while ((1 << level_bits) <= max_level) ++level_bits;
    int esc3_level;
    if (esc3_short) {
        // Stops here, because no width that can be signalled would hold the largest level.
        if (level_bits > 11) return 1;
        esc3_level = level_bits + rnd(12 - level_bits);
    } else {
        if (level_bits > 8) return 1;
        esc3_level = (level_bits < 2 ? 2 : level_bits) + rnd(9 - (level_bits < 2 ? 2 : level_bits));
    }
    int run_bits = 3;
    while ((1 << run_bits) <= max_run) ++run_bits;
    const int esc3_run = run_bits + rnd(7 - run_bits);

    std::vector<uint8_t> f;
    int emul = 0;
    bitw b;
    // Sequence header.
    const int postprocflag = rnd(2), pulldown = rnd(2), tfcntrflag = rnd(2), finterpflag = rnd(2);
    // These flags are kept because the entry point or the picture header repeats their conditions.
    // buckets is drawn even without HRD data.
    const int display = rnd(2), hrd = rnd(2), buckets = 1 + rnd(2);
    b.put(3, 2);
    b.put(uint32_t(rnd(5)), 3); // LEVEL
    b.put(1, 2);                // 4:2:0
    b.put(uint32_t(rnd(8)), 3);
    b.put(uint32_t(rnd(32)), 5);
    b.put(uint32_t(postprocflag), 1);
    b.put(uint32_t(w / 2 - 1), 12);
    b.put(uint32_t(h / 2 - 1), 12);
    b.put(uint32_t(pulldown), 1);
    b.put(0, 1); // INTERLACE
    b.put(uint32_t(tfcntrflag), 1);
    b.put(uint32_t(finterpflag), 1);
    b.put(1, 1); // reserved
    b.put(0, 1); // PSF
    b.put(uint32_t(display), 1);
    if (display) {
        b.put(uint32_t(w - 1), 14);
        b.put(uint32_t(h - 1), 14);
        b.put(1, 1);
        const int ar = rnd(2) ? 15 : 1 + rnd(13);
        b.put(uint32_t(ar), 4);
        if (ar == 15) b.put(uint32_t(rnd(65536)), 16);
        b.put(1, 1);
        if (rnd(2)) {
            b.put(1, 1);
            b.put(uint32_t(rnd(65536)), 16);
        } else {
            b.put(0, 1);
            b.put(uint32_t(1 + rnd(7)), 8);
            b.put(uint32_t(1 + rnd(2)), 4);
        }
        b.put(0, 1);
    }
    b.put(uint32_t(hrd), 1);
    if (hrd) {
        b.put(uint32_t(buckets), 5);
        b.put(uint32_t(rnd(16)), 4);
        b.put(uint32_t(rnd(16)), 4);
        for (int k = 0; k < buckets; ++k) {
            // Zero rates and sizes put runs of zero bytes into the payload.
            b.put(k ? uint32_t(rnd(65536)) : 0, 16);
            b.put(0, 16);
        }
    }
    // Suffix 0F is the sequence header, 0E the entry point, 0D the frame and 0B a slice.
    emul += put_chunk(f, 0x0F, b);
    // Entry point.
    const int coded_size = rnd(2);
    b.put(0, 1); // BROKEN_LINK
    b.put(1, 1); // CLOSED_ENTRY
    b.put(0, 1); // PANSCAN_FLAG
    b.put(0, 1); // REFDIST_FLAG
    b.put(uint32_t(loop_filter), 1);
    b.put(1, 1); // FASTUVMC
    b.put(0, 1); // EXTENDED_MV
    b.put(uint32_t(dquant), 2);
    b.put(0, 1); // VSTRANSFORM
    b.put(uint32_t(overlap), 1);
    b.put(uint32_t(quantizer), 2);
    // One byte per bucket, so the count must be the one sent in the sequence header.
    if (hrd)
        for (int k = 0; k < buckets; ++k) b.put(uint32_t(rnd(256)), 8);
    b.put(uint32_t(coded_size), 1);
    if (coded_size) {
        b.put(uint32_t(w / 2 - 1), 12);
        b.put(uint32_t(h / 2 - 1), 12);
    }
    b.put(0, 1); // RANGE_MAPY_FLAG
    b.put(0, 1); // RANGE_MAPUV_FLAG
    emul += put_chunk(f, 0x0E, b);

    // Picture header.
    b.put(6, 3); // I
    // The optional fields here depend on flags in the sequence header; each condition must match
    // the flag sent there.
    if (tfcntrflag) b.put(uint32_t(rnd(256)), 8);
    if (pulldown) b.put(uint32_t(rnd(4)), 2);
    b.put(uint32_t(rnd(2)), 1); // RNDCTRL
    if (finterpflag) b.put(uint32_t(rnd(2)), 1);
    b.put(uint32_t(pqindex), 5);
    if (pqindex <= 8) b.put(uint32_t(halfqp), 1);
    if (quantizer == 1) b.put(uint32_t(pquantizer), 1);
    if (postprocflag) b.put(uint32_t(rnd(4)), 2);
    // In raw mode this leaves the flags to the macroblock loop, which tests ac_raw and ov_raw for
    // that.
    put_bitplane(b, acpl, cols, rows, ac_mode, ac_inv);
    if (overlap && pquant <= 8) {
        put012(b, condover);
        if (condover == 2) put_bitplane(b, ovpl, cols, rows, ov_mode, ov_inv);
    }
    put012(b, transac_c);
    put012(b, transac_y);
    b.put(uint32_t(dctab), 1);
    if (dquant) {
        // With dquant 2 the frame flag and profile are implied, so only the ALTPQUANT fields
        // follow.
        if (dquant != 2) {
            b.put(uint32_t(dquantfrm), 1);
            if (dquantfrm) {
                b.put(uint32_t(dqprofile), 2);
                if (dqprofile == 1 || dqprofile == 2) b.put(uint32_t(dqedge), 2);
                if (dqprofile == 3) b.put(uint32_t(dqbilevel), 1);
            }
        }
        if (send_alt) {
            b.put(uint32_t(pqdiff), 3);
            if (pqdiff == 7) b.put(uint32_t(altpq), 5);
        }
    }

    const int yset = svc1t_luma_set(transac_y, pqindex), cset = svc1t_chroma_set(transac_c, pqindex);
    const msm4_code *pat = msm4_tbl_pattern_codes();
    blk_writer bw{b, rng, dctab, yset, cset, esc3_short, esc3_level, esc3_run};
    uint8_t chunk = 0x0D;
    for (int my = 0; my < rows; ++my) {
        // Ends the chunk in progress under its own type before the next one begins. The first
        // chunk is the frame, later ones are slices that open with their row in 9 bits.
        if (my && slice_row[size_t(my)]) {
            emul += put_chunk(f, chunk, b);
            chunk = 0x0B;
            b.put(uint32_t(my), 9);
            b.put(0, 1); // PIC_HEADER_FLAG
            // A slice must decode on its own, so its first mode-3 escape sends the field sizes
            // again.
            bw.esc3_sent = false;
        }
        for (int mx = 0; mx < cols; ++mx) {
            const size_t mbk = size_t(my) * cols + mx;
            const mb_syms &m = mbs[mbk];
            b.code(pat[m.cbp]);
            if (ac_raw) b.put(uint32_t(m.acpred), 1);
            if (condover == 2 && ov_raw) b.put(ovpl[mbk], 1);
            // Edge profiles need nothing here, because the position alone tells the quantiser.
            // Only profile 3 sends a choice per macroblock: one bit, or three bits with five more
            // after a 7.
            if (dquantfrm && dqprofile == 3) {
                if (dqbilevel) b.put(uint32_t(mqcode[mbk]), 1);
                else if (mqcode[mbk] >= 7 * 32) {
                    b.put(7, 3);
                    b.put(uint32_t(mqcode[mbk] - 7 * 32), 5);
                } else {
                    b.put(uint32_t(mqcode[mbk]), 3);
                }
            }
            // The writer needs the macroblock's own quantiser, since it decides how many extra DC
            // bits are sent.
            const int quant = abs(mq[mbk]);
            for (int n = 0; n < 6; ++n)
                if (bw.put(m.b[n], n, quant)) return 1;
        }
    }
    emul += put_chunk(f, chunk, b);
    FILE *o = fopen(out.c_str(), "wb");
    if (!o) return 1;
    const bool ok = fwrite(f.data(), 1, f.size(), o) == f.size();
    int n_alt = 0;
    // Negative entries are the macroblocks that do not use plain PQUANT.
    for (int8_t v : mq) n_alt += v < 0;
    printf("pqindex %d pquant %d quantizer %d halfqp %d uniform %d overlap %d loopfilter %d condover %d "
           "acplane %d %d ovplane %d %d dquant %d dquantfrm %d dqprofile %d dqedge %d dqbilevel %d altpq %d altmbs %d "
           "slices %d emulation %d dcesc %d esc %d %d %d esc3 %d %d %d\n",
           pqindex, pquant, quantizer, halfqp, uniform, overlap, loop_filter, condover, ac_mode, ac_inv,
           condover == 2 ? ov_mode : -1, ov_inv, dquant, dquantfrm, dqprofile, dqedge, dqbilevel, altpq, n_alt,
           slices, emul, bw.n_dc_esc, bw.n_esc[0], bw.n_esc[1], bw.n_esc[2], bw.n_esc3_sent ? esc3_level : 0,
           bw.n_esc3_sent ? esc3_run : 0, bw.n_esc3_sent);
    return fclose(o) == 0 && ok ? 0 : 1;
}
