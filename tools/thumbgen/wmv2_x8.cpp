// thumbgen wmv2-x8 OUT.mkv --size WxH --seed N [--qp Q] [--loop-filter 0|1]
//                 [--qmatrix 0|1] [--source IN.yuv]
// Codes one WMV8 intra picture in the X8 mode (which no encoder on this
// machine writes) into a Matroska WMV2 track whose configuration allows
// X8: per block the orientation with the least error (or, drawn from the
// seed, another one), DC and AC levels of the residual after the same
// prediction and reconstruction the thumbnail decoder uses, table choices
// derived from the seed and, drawn from the seed, the longer code forms
// and escapes. The source is IN.yuv (yuv420p, W x H) or a seeded pattern.
// Prints "modes M0..M11 flat F escapes E choices O D0 D1 D2 A0 A1 A2 A3".
// Exit 0, 2 on bad arguments, 1 when a file cannot be read or written.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "wmv8/swmv8td_x8.h"

// Turns the decoder's own routines into an encoder. wmv2_x8 reads the options, builds padded
// source planes, writes the picture header and walks the blocks in coding order; for each one
// swmv8td_x8_predict fills a block record and Coder::block codes it. Coder::block ends by passing
// the quantised result to swmv8td_x8_place, so later blocks are predicted from reconstructed
// samples, not from the source. The decoder state and the bit writer carry over from block to
// block, so no block can be skipped or reordered. Table selectors go into the stream at the first
// block that needs them.
std::vector<uint8_t> thumbgen_matroska(int32_t w, int32_t h, const std::vector<uint8_t> &cfg,
                                       const std::vector<uint8_t> &frame);

namespace {

// Bit writer, most significant bit first. n counts the bits written and b holds just enough bytes
// for them, so the unused low bits of the last byte stay zero.
struct Bits {
    std::vector<uint8_t> b;
    int64_t n = 0;
    void put(uint32_t v, int len)
    {
        // On an empty writer put(5, 3) sets bits 1, 0, 1 from the top and leaves the byte 0xA0. A
        // length of 0 writes nothing, which put_ac relies on for codes without extra bits.
        for (int i = len - 1; i >= 0; --i) {
            if (n % 8 == 0) b.push_back(0);
            if ((v >> i) & 1) b.back() |= uint8_t(0x80 >> (n % 8));
            ++n;
        }
    }
    void code(const msm4_code &c) { put(c.code, c.len); }
};

struct Plane {
    std::vector<uint8_t> pix;
    int32_t w = 0, h = 0;
    // No bounds check: x and y must lie inside the padded plane.
    uint8_t at(int x, int y) const { return pix[size_t(y) * w + x]; }
};

// The padded source planes: edges repeated out to whole macroblocks.
void pad(const std::vector<uint8_t> &src, int W, int H, int mbw, int mbh, Plane out[3])
{
    // Odd sizes round up, so W = 17 has chroma rows of 9 samples, which pad then widens to 16 for
    // its two macroblocks.
    const int cw = (W + 1) / 2, ch = (H + 1) / 2;
    const uint8_t *p[3] = {src.data(), src.data() + size_t(W) * H, src.data() + size_t(W) * H + size_t(cw) * ch};
    for (int k = 0; k < 3; ++k) {
        const int pw = k ? cw : W, ph = k ? ch : H;
        out[k].w = k ? 8 * mbw : 16 * mbw;
        out[k].h = k ? 8 * mbh : 16 * mbh;
        out[k].pix.resize(size_t(out[k].w) * out[k].h);
        // Positions past the picture read its last row or column, so source reads in the loop stay
        // within pw x ph.
        for (int y = 0; y < out[k].h; ++y)
            for (int x = 0; x < out[k].w; ++x)
                out[k].pix[size_t(y) * out[k].w + x] = p[k][size_t(y < ph ? y : ph - 1) * pw + (x < pw ? x : pw - 1)];
    }
}

// A seeded picture of flat areas, gradients, stripes at several angles
// and noise, in 32x32 tiles.
std::vector<uint8_t> pattern(int W, int H, std::mt19937 &rng)
{
    const int cw = (W + 1) / 2, ch = (H + 1) / 2;
    std::vector<uint8_t> img(size_t(W) * H + 2 * size_t(cw) * ch);
    const int tw = (W + 31) / 32, th = (H + 31) / 32;
    std::vector<int> kind(size_t(tw) * th), base(kind.size()), ang(kind.size());
    for (size_t i = 0; i < kind.size(); ++i) {
        kind[i] = int(rng() % 6);
        base[i] = int(rng() % 256);
        ang[i] = int(rng() % 8);
    }
    // Value of component c at a luma position. Noise tiles draw from rng on each call, so the
    // order in which samples are visited is part of what the seed determines.
    auto val = [&](int x, int y, int c) {
        const size_t t = size_t(y / 32) * tw + x / 32;
        // The stripe angle is a multiple of 22.5 degrees; u is the distance along that direction.
        const double a = ang[t] * M_PI / 8;
        const double u = x * std::cos(a) + y * std::sin(a);
        int v = base[t];
        switch (kind[t]) {
        case 0: break;
        case 1: v = base[t] / 2 + (x % 32) * 4; break;
        case 2: v = std::sin(u / 3) > 0 ? 220 : 30; break;
        case 3: v = int(128 + 100 * std::sin(u / 5)); break;
        case 4: v = base[t] + int(rng() % 41) - 20; break;
        default: v = ((x / 4 + y / 4) & 1) ? base[t] : 255 - base[t]; break;
        }
        // Chroma is pulled towards 128, more strongly for the second plane: 220 becomes (220 +
        // 128) / 2 = 174 for c = 1 and (220 + 256) / 3 = 158 for c = 2.
        if (c) v = (v + 128 * c) / (c + 1);
        return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
    };
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) img[size_t(y) * W + x] = val(x, y, 0);
    // Chroma samples the luma grid at even positions. With W = 17 the last x is 8, giving 2 * 8 =
    // 16 = W - 1, so the tile lookup stays in range for odd sizes too.
    for (int k = 1; k < 3; ++k)
        for (int y = 0; y < ch; ++y)
            for (int x = 0; x < cw; ++x)
                img[size_t(W) * H + size_t(k - 1) * cw * ch + size_t(y) * cw + x] = val(2 * x, 2 * y, k);
    return img;
}

// Direct 8x8 forward DCT with orthonormal scaling, output in raster order with the vertical
// frequency as the row. The DC term is the sum divided by 8: a residual of 10 everywhere gives 640
// / 8 = 80.
void fdct(const int32_t in[64], double out[64])
{
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
            double s = 0;
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    s += in[y * 8 + x] * std::cos((2 * x + 1) * u * M_PI / 16) * std::cos((2 * y + 1) * v * M_PI / 16);
            const double cu = u ? 1 : M_SQRT1_2, cv = v ? 1 : M_SQRT1_2;
            out[v * 8 + u] = s * cu * cv / 4;
        }
}

struct Stats {
    int modes[12] = {};
    int flat = 0, escapes = 0;
};

// Encoder state for one picture. src points to three planes owned by the caller, which must
// outlive the coder, as must the buffers hooked into s.
struct Coder {
    swmv8_x8 s{};
    const Plane *src;
    Bits bits;
    std::mt19937 rng;
    int32_t seed;
    Stats st;

    // The table for this mode must already be chosen, since ac_tbl[mode] is used as it stands;
    // block settles it before calling put_ac.
    const msm4_code &ac_code(int mode, int v) const
    {
        return swmv8td_x8_ac_codes(swmv8td_x8_ac_index(s.q, mode, s.ac_tbl[mode]))[v];
    }

    // One AC symbol: the code index and its extra bits, the shortest form
    // or, one time in six, any form that says the same.
    void put_ac(int mode, int run, int level0, bool final)
    {
        struct Form {
            int v;
            uint32_t extra;
            int extra_len;
        };
        std::vector<Form> forms;
        // Short codes cover small pairs without extra bits: 0 to 15 for level0 0, 16 to 19 for
        // level0 1, 20 and 21 for level0 2, and 22 for level0 3 with no run. The final symbol of a
        // block uses the same layout 23 higher, so run 2, level0 1, final is 18 + 23 = 41.
        int j = -1;
        if (level0 == 0 && run <= 15) j = run;
        if (level0 == 1 && run <= 3) j = 16 + run;
        if (level0 == 2 && run <= 1) j = 20 + run;
        if (level0 == 3 && run == 0) j = 22;
        if (j >= 0) forms.push_back({j + 23 * final, 0, 0});
        // Range codes fix either the run or the level and send the other as an offset in r.bits
        // bits. Codes 46 to 58 are for symbols with more to follow, 59 to 72 for the final one.
        for (int v = final ? 59 : 46; v <= (final ? 72 : 58); ++v) {
            const swmv8_x8_ac_range &r = swmv8td_x8_ac_ranges[v - 46];
            const int e = r.to_run ? run - r.run : level0 - r.level;
            const bool fixed_ok = r.to_run ? level0 == r.level : run == r.run;
            if (fixed_ok && e >= 0 && e < (1 << r.bits)) forms.push_back({v, uint32_t(e), r.bits});
        }
        // Codes 73 and 74 send a 5-bit index into a table of pairs packed as run << 4 | level0;
        // the guards keep both halves within four bits.
        for (int e = 0; e < 32 && run < 16 && level0 < 16; ++e)
            if (swmv8td_x8_runlevel[e] == (run << 4 | level0)) forms.push_back({73 + final, uint32_t(e), 5});
        // The two escapes pack level0, a 6-bit run and the final flag. Run 3, level0 5, not final
        // gives 5 << 7 | 3 << 1 = 646. Code 75 has four bits for level0.
        if (level0 < 16) forms.push_back({75, uint32_t(level0) << 7 | uint32_t(run) << 1 | final, 11});
        // This form has seven bits for level0. As block caps level0 at 127 and runs stay below 64,
        // it fits every symbol, so forms is never empty.
        forms.push_back({76, uint32_t(level0) << 7 | uint32_t(run) << 1 | final, 14});
        size_t pick = 0;
        if (rng() % 6 == 0) {
            pick = rng() % forms.size();
        } else {
            // Compares whole lengths, code plus extra bits. A tie keeps the earlier form.
            for (size_t i = 1; i < forms.size(); ++i)
                if (ac_code(mode, forms[i].v).len + forms[i].extra_len <
                    ac_code(mode, forms[pick].v).len + forms[pick].extra_len)
                    pick = i;
        }
        if (forms[pick].v >= 75) ++st.escapes;
        bits.code(ac_code(mode, forms[pick].v));
        bits.put(forms[pick].extra, forms[pick].extra_len);
    }

    // Codes one block that swmv8td_x8_predict has just filled in. The order of writes is the
    // bitstream order: orientation if needed, DC, then the AC symbols, with each table selector
    // directly before the first code that uses it.
    void block(swmv8_x8_blk &b)
    {
        const int32_t st_ = s.stride[b.plane];
        const Plane &P = src[b.plane];
        // b.x and b.y count 8x8 luma blocks for every plane, so chroma halves them: luma block (3,
        // 3) goes with chroma block (1, 1), at sample offset 8.
        const int ox = b.plane ? 8 * (b.x >> 1) : 8 * b.x, oy = b.plane ? 8 * (b.y >> 1) : 8 * b.y;
        uint8_t pred[64];
        auto draw = [&](uint8_t *out) {
            if (b.flat)
                memset(out, b.pred_dc, 64);
            else
                swmv8t_x8_sc(b.mode, b.edge, out, 8);
        };
        auto sad = [&](const uint8_t *p) {
            int32_t e = 0;
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) e += std::abs(int(P.at(ox + x, oy + y)) - p[y * 8 + x]);
            return e;
        };
        // An orientation is coded just when setup returns true; otherwise the block keeps the mode
        // it already has and nothing is written for it.
        if (swmv8td_x8_setup(&s, &b)) {
            if (s.orient_tbl < 0) {
                // Below quantiser 13 there are four orientation tables and a 2-bit selector, from
                // 13 up two tables and one bit.
                s.orient_tbl = int8_t(seed % (s.q < 13 ? 4 : 2));
                bits.put(uint32_t(s.orient_tbl), s.q < 13 ? 2 : 1);
            }
            int best = 0, best_e = 1 << 30;
            for (int r = 0; r < 12; ++r) {
                // Each trial overwrites the orientation in b, so after the loop b holds candidate
                // 11 and the chosen one has to be set again below.
                swmv8td_x8_orient(&b, r);
                draw(pred);
                const int e = sad(pred);
                if (e < best_e) best = r, best_e = e;
            }
            // Replaces the best orientation one time in four, so that modes the search would
            // seldom pick get coded as well.
            if (rng() % 4 == 0) best = int(rng() % 12);
            bits.code(swmv8td_x8_orient_codes(swmv8td_x8_orient_index(s.q, s.orient_tbl))[best]);
            swmv8td_x8_orient(&b, best);
        }
        // pred holds the last trial, or nothing at all if no orientation was searched, so it is
        // drawn again for the final mode.
        draw(pred);
        ++st.modes[b.mode];
        st.flat += b.flat;
        int32_t res[64];
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) res[y * 8 + x] = int(P.at(ox + x, oy + y)) - pred[y * 8 + x];
        double F[64];
        fdct(res, F);
        const bool chroma = b.plane != 0;
        const int32_t Q = chroma ? s.qc : s.q;
        // The DC step is Q for an 8-fold mean: a residual of 10 everywhere gives F[0] = 80, which
        // at Q = 8 is level 10. The limit of 256 bounds the magnitude the DC classes have to
        // carry.
        int32_t level = int32_t(std::lround(F[0] / Q));
        level = level < -256 ? -256 : level > 256 ? 256 : level;
        // The AC levels, after the compensation the decoder will apply.
        int16_t comp[64] = {};
        comp[0] = int16_t(level * Q);
        // comp receives what the decoder adds to the AC terms on account of the DC. Subtracting it
        // below leaves only the remainder to be coded; without that the contribution would count
        // twice.
        if ((level < -1 || level > 1) && (b.edges & 3) != 3) swmv8td_x8_ac_compensation(comp, b.mode);
        int32_t ac_mode, limit;
        bool qm;
        swmv8td_x8_ac_setup(&s, &b, &ac_mode, &limit, &qm);
        const uint8_t *scan = swmv8td_x8_scans[swmv8td_x8_scan_of_mode[b.mode]];
        struct Sym {
            // p is the scan position, not the raster index, and level0 is the magnitude less one,
            // as zero is never sent as a symbol.
            int p, level0;
            bool neg;
        };
        std::vector<Sym> syms;
        // Offset for inverting a magnitude of 2 * q * l + qadd, forced odd: q = 7 and q = 8 both
        // give 7.
        const int32_t qadd = (s.q - 1) | 1;
        for (int p = 1; p < 64; ++p) {
            const int r = scan[p];
            double t = F[r] - comp[r];
            const bool neg = t < 0;
            t = std::fabs(t);
            // The matrix is indexed by scan position p, while F and comp are indexed by raster
            // position r.
            if (qm) t = t * 256 / swmv8td_x8_qmatrix[p];
            // At q = 8 without a matrix, t = 40 gives (40 - 7) / 16, rounded to 2, hence level0 1.
            // Anything under 15 rounds to zero and is dropped.
            long l = std::lround((t - qadd) / (2.0 * s.q)) ; // level0 + 1
            if (l <= 0) continue;
            // Keeps level0 within the seven bits of the longest escape.
            if (l > 128) l = 128;
            syms.push_back({p, int(l - 1), neg});
        }
        // Flat blocks without AC codes may take the fill of the DC alone.
        swmv8_x8_coefs k{};
        const bool final = syms.empty();
        if (final && b.flat) {
            const int32_t base = (b.pred_dc * (chroma ? s.rqc : s.rq) + 4096) >> 13;
            int32_t mean = 0;
            for (int i = 0; i < 64; ++i) mean += P.at(ox + (i & 7), oy + (i >> 3));
            mean = (mean + 32) / 64;
            int best = level, best_e = std::abs(b.pred_dc + (level * Q + 4) / 8 - mean);
            // For a flat block without AC, levels -1 to 1 select a fill computed from base instead
            // of the usual DC step, so the ordinary estimate is void there and one of the three
            // fills must win.
            if (level >= -1 && level <= 1) best_e = 1 << 30;
            for (int l = -1; l <= 1; ++l) {
                // With base = 20 and Q = 8, l = 1 fills with (8 * 21 + 4) >> 3 = 21.
                const int v = (Q * (l + base) + 4) >> 3;
                const int e = std::abs((v < 0 ? 0 : v > 255 ? 255 : v) - mean);
                if (e < best_e) best = l, best_e = e;
            }
            level = best;
        }
        // DC code.
        const int dc_mode = chroma ? 2 : b.est_run ? 1 : 0;
        if (s.dc_tbl[dc_mode] < 0) {
            // Derived from the seed alone: seed 5 and dc_mode 0 give 15 & 7 = 7.
            s.dc_tbl[dc_mode] = int8_t((seed * 3 + dc_mode) & 7);
            bits.put(uint32_t(s.dc_tbl[dc_mode]), 3);
        }
        const int mag = std::abs(level);
        // Finds the highest class whose offset does not exceed the magnitude.
        int cls = 0;
        while (cls < 16 && mag >= swmv8td_x8_dc_offset[cls + 1]) ++cls;
        if (mag == 0) cls = 0;
        // The code also says whether the block ends here: the 17 classes are repeated 17 entries
        // higher for blocks without AC.
        bits.code(swmv8td_x8_dc_codes(swmv8td_x8_dc_index(s.q, s.dc_tbl[dc_mode]))[cls + 17 * final]);
        // The extra bits are the distance from the class offset followed by the sign. Class 0 is
        // level zero and has neither.
        if (cls) bits.put(uint32_t(mag - swmv8td_x8_dc_offset[cls]) << 1 | (level < 0), swmv8td_x8_dc_extra[cls]);
        k.dc_level = level;
        k.dc_final = final;
        // AC codes.
        int prev = 0;
        for (size_t i = 0; i < syms.size(); ++i) {
            // From the limit-th symbol on, the block switches to AC mode 3, whose table selector
            // may then still have to be written.
            if (++k.n >= limit) ac_mode = 3;
            if (s.ac_tbl[ac_mode] < 0) {
                s.ac_tbl[ac_mode] = int8_t((seed * 5 + ac_mode) & 7);
                bits.put(uint32_t(s.ac_tbl[ac_mode]), 3);
            }
            // The run counts the zeros skipped since the last symbol. prev starts at the DC
            // position 0, so a first level at p = 1 has run 0.
            put_ac(ac_mode, syms[i].p - prev - 1, syms[i].level0, i + 1 == syms.size());
            bits.put(syms[i].neg, 1);
            // Stores the value the decoder will rebuild, not F, so that quantisation error enters
            // the prediction of later blocks just as it will in the decoder.
            k.c[scan[syms[i].p]] = int16_t(swmv8td_x8_ac_value(&s, syms[i].level0, syms[i].neg, qm, syms[i].p));
            prev = syms[i].p;
        }
        swmv8td_x8_place(&s, &b, &k);
        (void)st_;
    }
};

// Appends to out. On a read error it returns false, and out may already hold part of the file.
bool read_file(const char *path, std::vector<uint8_t> &out)
{
    FILE *f = fopen(path, "rb");
    if (!f) return false;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    const bool ok = !ferror(f);
    fclose(f);
    return ok;
}

int usage()
{
    fprintf(stderr, "usage: thumbgen wmv2-x8 OUT.mkv --size WxH --seed N [--qp Q] [--loop-filter 0|1] "
                    "[--qmatrix 0|1] [--source IN.yuv]\n");
    return 2;
}

} // namespace

// argv starts at the first option, not at a program name. Returns the process exit code.
int wmv2_x8(int argc, char **argv)
{
    const char *out = nullptr, *source = nullptr;
    // -1 marks an option that was not given; it is then drawn from the seed.
    long W = 0, H = 0, seed = -1, qp = -1, lf = -1, qmat = -1;
    for (int i = 0; i < argc; ++i) {
        const bool more = i + 1 < argc;
        char *end = nullptr;
        if (!strcmp(argv[i], "--size") && more) {
            W = strtol(argv[++i], &end, 10);
            if (*end != 'x') return usage();
            H = strtol(end + 1, &end, 10);
            if (*end) return usage();
        } else if (!strcmp(argv[i], "--seed") && more) {
            seed = strtol(argv[++i], &end, 10);
        } else if (!strcmp(argv[i], "--qp") && more) {
            qp = strtol(argv[++i], &end, 10);
        } else if (!strcmp(argv[i], "--loop-filter") && more) {
            lf = strtol(argv[++i], &end, 10);
        } else if (!strcmp(argv[i], "--qmatrix") && more) {
            qmat = strtol(argv[++i], &end, 10);
        } else if (!strcmp(argv[i], "--source") && more) {
            source = argv[++i];
        } else if (argv[i][0] != '-' && !out) {
            out = argv[i];
        } else {
            return usage();
        }
        // Catches trailing characters after a number. end stays null for arguments that are not
        // numeric.
        if (end && *end) return usage();
    }
    if (!out || W < 8 || H < 8 || W > 4080 || H > 4080 || seed < 0 || qp > 31 || lf > 1 || qmat > 1) return usage();
    // Unsigned arithmetic, so the product wraps modulo 2^32. Only options left open take a draw
    // from this generator, so fixing one shifts what the next ones and the pattern get.
    std::mt19937 rng(uint32_t(seed) * 2654435761u + 1);
    if (qp < 1) qp = 1 + long(rng() % 31);
    if (lf < 0) lf = long(rng() % 2);
    if (qmat < 0) qmat = long(rng() % 2);
    const int cw = int(W + 1) / 2, ch = int(H + 1) / 2;
    std::vector<uint8_t> img;
    if (source) {
        // The size has to match exactly: 176x144 needs 25344 + 2 * 6336 = 38016 bytes.
        if (!read_file(source, img) || img.size() != size_t(W) * H + 2 * size_t(cw) * ch) {
            fprintf(stderr, "thumbgen: %s: not a %ldx%ld yuv420p picture\n", source, W, H);
            return 1;
        }
    } else {
        img = pattern(int(W), int(H), rng);
    }
    const int mbw = int(W + 15) / 16, mbh = int(H + 15) / 16;
    Plane src[3];
    pad(img, int(W), int(H), mbw, mbh, src);

    Coder c;
    c.src = src;
    // A generator of its own, so the block choices do not depend on how many draws the options and
    // the pattern used up.
    c.rng.seed(uint32_t(seed) + 7);
    c.seed = int32_t(seed);
    std::vector<uint8_t> hist(size_t(4) * mbw), rec[3];
    for (int k = 0; k < 3; ++k) {
        // The reconstruction has the padded size of the source, so one set of coordinates and
        // strides serves both.
        rec[k].assign(src[k].pix.size(), 0);
        c.s.plane[k] = rec[k].data();
        c.s.stride[k] = src[k].w;
    }
    c.s.mbw = mbw;
    c.s.mbh = mbh;
    c.s.hist = hist.data();
    c.s.loop_filter = uint8_t(lf);
    // Picture header: intra, a 7-bit code, the quantiser, the X8 bit; then
    // the quantiser-matrix flag.
    c.bits.put(0, 1);
    c.bits.put(uint32_t(rng() % 128), 7);
    c.bits.put(uint32_t(qp), 5);
    c.bits.put(1, 1);
    c.bits.put(uint32_t(qmat), 1);
    swmv8td_x8_start(&c.s, int32_t(qp), int32_t(qmat));
    swmv8_x8_blk b;
    for (int y = 0; y < 2 * mbh; ++y)
        for (int x = 0; x < 2 * mbw; ++x) {
            swmv8td_x8_predict(&c.s, &b, x, y, 0);
            c.block(b);
            // True for the last of a macroblock's four luma blocks, the one with x and y both odd;
            // its two chroma blocks follow directly.
            if (x & y & 1)
                for (int p = 1; p < 3; ++p) {
                    swmv8td_x8_predict(&c.s, &b, x, y, p);
                    c.block(b);
                }
        }
    // Configuration: 25 fps, 195 kbit/s, flags 1, loop filter, 1, X8
    // allowed, 0, per-macroblock sets, one slice.
    const uint32_t cfg = 25u << 27 | 195u << 16 | 1u << 15 | uint32_t(lf) << 14 | 1u << 13 | 1u << 12 | 1u << 10 |
                         1u << 7;
    // A 40-byte bitmap header followed by the 4 configuration bytes; the size field at 0 counts
    // both.
    std::vector<uint8_t> priv(44, 0);
    auto le32 = [&priv](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i) priv[size_t(at + i)] = uint8_t(v >> (8 * i));
    };
    le32(0, 44);
    le32(4, uint32_t(W));
    le32(8, uint32_t(H));
    priv[12] = 1;  // planes
    priv[14] = 24; // bits per pixel
    memcpy(&priv[16], "WMV2", 4);
    le32(20, uint32_t(W * H * 3));
    // The configuration is stored high byte first, unlike the little-endian header fields before
    // it.
    for (int i = 0; i < 4; ++i) priv[size_t(40 + i)] = uint8_t(cfg >> (24 - 8 * i));
    const std::vector<uint8_t> mkv = thumbgen_matroska(int32_t(W), int32_t(H), priv, c.bits.b);
    FILE *f = fopen(out, "wb");
    // fclose is part of the test because buffered data may fail to reach the file only then.
    if (!f || fwrite(mkv.data(), 1, mkv.size(), f) != mkv.size() || fclose(f) != 0) {
        fprintf(stderr, "thumbgen: %s: cannot write\n", out);
        return 1;
    }
    // Prints the values in effect, including those drawn from the seed.
    printf("qp %ld loop-filter %ld qmatrix %ld modes", qp, lf, qmat);
    for (int m : c.st.modes) printf(" %d", m);
    printf(" flat %d escapes %d choices %d %d %d %d %d %d %d %d\n", c.st.flat, c.st.escapes, c.s.orient_tbl,
           c.s.dc_tbl[0], c.s.dc_tbl[1], c.s.dc_tbl[2], c.s.ac_tbl[0], c.s.ac_tbl[1], c.s.ac_tbl[2], c.s.ac_tbl[3]);
    return 0;
}
