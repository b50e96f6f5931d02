// hevc-gen: writes small HEVC streams (all intra unless --inter; 8-bit 4:2:0
// and loop filters off unless asked) with the syntax x265 does not produce: tiles (uniform or
// explicit), tiles with wavefronts, slices inside tiles, PCM at any PCM
// depth, dependent slice segments with and without wavefronts, 8x8 CTBs. A CABAC encoder (H.265 9.3.4, encoder
// side) codes random decisions: CU splits, PCM CUs of random samples,
// intra modes and DC-only residuals. Nothing is reconstructed: the
// streams are valid whatever the choices, and the decoders' pictures are
// compared with each other.
//
// usage: hevc-gen [options] OUT.hevc
//   --size WxH  --ctb 8|16|32|64  --frames N  --seed S  --qp Q
//   --tiles CxR [--tile-cols w,w,..] [--tile-rows h,h,..]   (explicit sizes in CTBs)
//   --wpp              (also with tiles: rows inside each tile)
//   --bitdepth 8|10|12 luma and chroma sample depth
//   --chroma 420|422
//   --slices N         about N independent slices of equal size in tile
//                      scan; a slice starting inside a tile (or a wavefront
//                      row) ends in it, one holding several tiles holds them whole
//   --pcm DY,DC  (PCM sample depths 1..bitdepth; PCM CUs of 8x8 up to Min(CTB, 32))
//   --unit-segments R  a slice segment holds R CTB rows (wavefronts) or R tiles
//   --piece-segments K segments of K CTBs inside each row or tile (row of a
//                      tile with both)
//   --dependent        every segment after a picture's first (with --slices:
//                      after a slice's first) is dependent
//   --qp-delta D       cu_qp_delta in every quantisation group (half a CTB):
//                      D, or random in -26..25 when D is "random"; values
//                      outside that range make an invalid stream
//   --deblock          deblocking on: random beta/tC offsets in the PPS and per
//                      slice, some slices with deblocking off
//   --sao              SAO on: random slice flags and CTB parameters
//   --pcm-no-filter    pcm_loop_filter_disabled_flag (filters skip PCM CUs)
//   --no-filter-across-tiles  loop_filter_across_tiles_enabled_flag 0
//                      (with --deblock or --sao the default is 1; slices
//                      then filter across their borders at random)
//   --inter            pictures after the first are P and B (low delay, up to
//                      --refs R short-term references): skip, merge and AMVP
//                      CUs of every part mode (AMP too), random vectors (some
//                      reaching far outside the picture), random reference
//                      indices and list sizes (1 to 4), TMVP unless --no-tmvp,
//                      DC residuals in some 2Nx2N CUs, cabac_init_flag
//   --weighted         weighted prediction tables in P and B slices
//   --long-term        POC 0 (and POC 1 from POC 3 on) long-term references,
//                      from the SPS list and explicit in the slice header
//   --tiles2 CxR       a second PPS with this uniform tile layout, used by the
//                      odd pictures
//   --h2v2             64x32: a PCM picture of 0/255 patterns, then a B picture
//                      of half-sample bi-predicted CUs whose 8-bit 2-D luma
//                      intermediate reaches 33150 (one reference) and -16830
//                      (the other)
//   --h2v2-weighted    the same PCM picture, then a P picture of the 33150
//                      intermediate weighted by 22/128
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cabac_enc.h"

namespace {

using srngen::Bits;
using srngen::Enc;

// Builds an HEVC stream in memory from seeded random choices and writes it to disk in one go. main
// turns the options into Opts, rounds the size up to whole 8x8 blocks, derives the tile layout and
// lets Gen write parameter sets and pictures. A picture is cut into slice segments; a segment's
// CTBs are coded first, because its header carries the sizes of the coded substreams, and both
// parts then go escaped into one NAL unit. Gen holds the state these steps share: the CABAC
// contexts, the neighbour maps, the current slice's choices and the random generator. The order of
// random draws is thus part of the result, and one draw more or less changes what follows it.
struct Rng {
    uint64_t s;
    uint32_t next()
    {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return (uint32_t)(s >> 11);
    }
    int below(int n) { return (int)(next() % (uint32_t)n); }
};

// The options as parsed. main rewrites w and h to the coded size before layout() or Gen see them,
// and Gen swaps in a second copy for pictures that use the other tile layout.
struct Opts {
    int w = 208, h = 120, ctbLog2 = 4, frames = 2, qp = 30;
    int outW = 0, outH = 0;  // the cropped size; w and h are coded (multiples of 8)
    uint64_t seed = 1;
    int tileCols = 1, tileRows = 1;
    // Explicit sizes of all tile columns and rows but the last, in CTBs. An empty list means
    // uniform spacing.
    std::vector<int> colW, rowH;
    bool wpp = false, dependent = false;
    // Bits per PCM sample; pcmY of 0 turns PCM off.
    int pcmY = 0, pcmC = 0;
    int unitSegments = 0, pieceSegments = 0;
    bool qpDelta = false, qpDeltaRandom = false;
    int qpDeltaValue = 0;
    bool deblock = false, sao = false, pcmNoFilter = false, noFilterAcrossTiles = false;
    // chroma holds chroma_format_idc as the SPS codes it: 1 for 4:2:0, 2 for 4:2:2.
    int bitDepth = 8, chroma = 1, slices = 0;
    bool inter = false, weighted = false, longTerm = false, tmvp = true, h2v2 = false;
    int refs = 4, tileCols2 = 0, tileRows2 = 0;
    bool filters() const { return deblock || sao; }
    bool tiles() const { return tileCols * tileRows > 1; }
};

// Picture size in CTBs, tile borders, and the maps between raster order (rs) and tile scan (ts).
// tileId is indexed by tile scan address, so a raster address has to go through rsToTs first.
struct Layout {
    int W, H, ctbs;
    std::vector<int> colBd, rowBd, rsToTs, tsToRs, tileId;
};

Layout layout(const Opts &o)
{
    Layout L;
    const int ctb = 1 << o.ctbLog2;
    L.W = (o.w + ctb - 1) / ctb;
    L.H = (o.h + ctb - 1) / ctb;
    L.ctbs = L.W * L.H;
    std::vector<int> cw(o.tileCols), rh(o.tileRows);
    // The uniform split takes differences of rounded-down borders, which keeps the sum exact: 13
    // CTBs in 4 columns have borders 3, 6, 9, 13 and widths 3, 3, 3, 4.
    for (int i = 0; i < o.tileCols; i++)
        cw[i] = o.colW.empty() ? ((i + 1) * L.W) / o.tileCols - (i * L.W) / o.tileCols
                               : (i + 1 < o.tileCols ? o.colW[i] : L.W);
    for (int j = 0; j < o.tileRows; j++)
        rh[j] = o.rowH.empty() ? ((j + 1) * L.H) / o.tileRows - (j * L.H) / o.tileRows
                               : (j + 1 < o.tileRows ? o.rowH[j] : L.H);
    // The last explicit column takes what the others leave, replacing the placeholder set above.
    // The result can be zero or negative when the sizes given add up to too much; main rejects
    // that as an empty column.
    if (!o.colW.empty()) {
        int used = 0;
        for (int i = 0; i + 1 < o.tileCols; i++)
            used += cw[i];
        cw[o.tileCols - 1] = L.W - used;
    }
    if (!o.rowH.empty()) {
        int used = 0;
        for (int j = 0; j + 1 < o.tileRows; j++)
            used += rh[j];
        rh[o.tileRows - 1] = L.H - used;
    }
    // One entry more than there are tiles, so the last border equals the picture size and a tile's
    // size is the difference of two neighbours.
    L.colBd.assign(o.tileCols + 1, 0);
    L.rowBd.assign(o.tileRows + 1, 0);
    for (int i = 0; i < o.tileCols; i++)
        L.colBd[i + 1] = L.colBd[i] + cw[i];
    for (int j = 0; j < o.tileRows; j++)
        L.rowBd[j + 1] = L.rowBd[j] + rh[j];
    L.rsToTs.assign(L.ctbs, 0);
    L.tsToRs.assign(L.ctbs, 0);
    L.tileId.assign(L.ctbs, 0);
    int ts = 0, t = 0;
    // Tiles follow each other in raster order, and so do the CTBs inside a tile. With 4x2 CTBs and
    // two equal columns, tile 0 holds raster addresses 0, 1, 4, 5, so raster address 2 gets tile
    // scan address 4.
    for (int j = 0; j < o.tileRows; j++)
        for (int i = 0; i < o.tileCols; i++, t++)
            for (int y = L.rowBd[j]; y < L.rowBd[j + 1]; y++)
                for (int x = L.colBd[i]; x < L.colBd[i + 1]; x++) {
                    L.rsToTs[y * L.W + x] = ts;
                    L.tsToRs[ts] = y * L.W + x;
                    L.tileId[ts] = t;
                    ts++;
                }
    return L;
}

std::vector<uint8_t> nal(int type, const Bits &b)
{
    // A four-byte start code, then the two header bytes: the type in bits 1 to 6 of the first,
    // layer 0 and temporal id 0 in the second.
    std::vector<uint8_t> out = {0, 0, 0, 1, (uint8_t)(type << 1), 1};
    int zeros = 0;
    for (uint8_t v : b.bytes) {
        // Emulation prevention: after two zeros a byte of 0 to 3 gets a 3 in front, so 00 00 01
        // becomes 00 00 03 01 and cannot pass for a start code. segment() repeats this rule to
        // predict sizes, so the two must stay alike.
        if (zeros >= 2 && v <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(v);
        zeros = v == 0 ? zeros + 1 : 0;
    }
    return out;
}

void ptl(Bits &b, const Opts &o)
{
    // Main, Main 10, or the range extensions profile for 12 bits and 4:2:2
    const int profile = o.chroma != 1 || o.bitDepth > 10 ? 4 : o.bitDepth > 8 ? 2 : 1;
    b.put(0, 2);
    b.put(0, 1);
    b.put((uint32_t)profile, 5);
    // 32 compatibility flags, flag j at bit 31 - j. Main sets flags 1 and 2, since a Main stream
    // also suits Main 10 decoders; profile 4 gives 1 << 27.
    b.put(profile == 1 ? 0x60000000u : 1u << (31 - profile), 32);
    b.put(1, 1);
    b.put(0, 1);
    b.put(0, 1);
    b.put(1, 1);
    b.put(0, 32);
    b.put(0, 12);
    b.put(120, 8);  // level 4
}

// Writes the parameter sets and pictures. o and L describe the active tile layout and are swapped
// with oAlt and LAlt around uses of the second PPS. The maps below are not swapped: they are
// addressed by sample position or raster CTB, which both layouts share.
struct Gen {
    Opts o;
    Layout L;
    Rng rng;
    int minCb = 3;
    std::vector<uint8_t> depth;     // per 8x8
    // -1 marks a CTB that has not been assigned to a slice in this picture. The CTBs of dependent
    // segments carry the address of the slice they continue.
    std::vector<int> sliceOfCtb;    // SliceAddrRs per CTB
    int curSlice = 0;
    // slice header choices of the current slice (filters)
    bool saoLuma = false, saoChroma = false, dbOff = false, lfAcross = false;
    int betaOff = 0, tcOff = 0, ppsBeta = 0, ppsTc = 0;
    // Contexts saved after the second CTB of a row, for the start of the next row with wavefronts.
    // dsStore below holds those at the end of a segment, for a dependent segment that follows.
    uint8_t wppStore[kCtxCount];
    uint8_t dsStore[kCtxCount];
    Enc e;
    bool qpDeltaCoded = false;
    // inter state: the picture's POC, RPS and TMVP choice; the slice's type
    // (0 B, 1 P, 2 I), list sizes and merge candidates
    int poc = 0, ppsId = 0, sliceType = 2, maxMerge = 5;
    int numRef[2] = {1, 1};
    bool cabacInit = false, mvdL1Zero = false, sliceTmvp = false, colFromL0 = true;
    std::vector<int> stRefs;               // POC deltas of the short-term references
    std::vector<int> ltPocs;               // long-term references
    std::vector<uint8_t> skip;             // per 8x8
    Opts oAlt;
    Layout LAlt;

    // Log2 of the quantisation group: half a CTB, but not below the 8x8 minimum block, so a 16 or
    // an 8 CTB both give 3.
    int qgLog2() const { return o.ctbLog2 - (o.ctbLog2 > 3 ? 1 : 0); }
    void cuQpDelta()
    {
        // The random range is -26 to 25, the values valid at 8 bits.
        const int v = o.qpDeltaRandom ? rng.below(52) - 26 : o.qpDeltaValue;
        const uint32_t a = (uint32_t)(v < 0 ? -v : v);
        // The magnitude's prefix is truncated unary up to 5. The first bin has its own context and
        // the others share the next one; a value of 5 or more has no closing zero.
        for (uint32_t i = 0; i < 5; i++) {
            e.bin(kCtxQpDelta + (i ? 1 : 0), i < a);
            if (i >= a)
                break;
        }
        // The excess over 5 follows as order-0 Exp-Golomb. For -9 the excess is 4, so k becomes 2
        // and the bits are 1 1 0 then 01, followed by the sign bit.
        if (a >= 5) {
            const uint32_t r = a - 5;
            int k = 0;
            while (((r + 1) >> (k + 1)) != 0)
                k++;
            for (int i = 0; i < k; i++)
                e.bypass(1);
            e.bypass(0);
            e.bypassBits(r + 1 - (1u << k), k);
        }
        if (a)
            e.bypass(v < 0);
        // Set for a delta of zero too, since the syntax element has been sent and may appear once
        // per group.
        qpDeltaCoded = true;
    }

    int pcmMin() const { return 3; }
    int pcmMax() const { return o.ctbLog2 < 5 ? o.ctbLog2 : 5; }

    bool avail(int xC, int yC, int xN, int yN) const
    {
        if (xN < 0 || yN < 0 || xN >= o.w || yN >= o.h)
            return false;
        const int cN = (yN >> o.ctbLog2) * L.W + (xN >> o.ctbLog2);
        const int cC = (yC >> o.ctbLog2) * L.W + (xC >> o.ctbLog2);
        // Inside one CTB the answer is true without a look at coding order. That holds for the
        // left and upper neighbours the callers ask for, which are coded earlier.
        if (cN == cC)
            return true;
        // segmentData() assigns its CTBs to the slice before coding them, so the slice comparison
        // alone would accept a CTB that is still to come. The tile scan order excludes it.
        if (L.rsToTs[cN] > L.rsToTs[cC])
            return false;
        return sliceOfCtb[cN] == sliceOfCtb[cC] && L.tileId[L.rsToTs[cN]] == L.tileId[L.rsToTs[cC]];
    }
    int depthAt(int x, int y) const { return depth[(y >> 3) * ((o.w + 7) / 8) + (x >> 3)]; }
    int skipAt(int x, int y) const { return skip[(y >> 3) * ((o.w + 7) / 8) + (x >> 3)]; }
    // Stores a CU's depth and skip flag in the 8x8 cells it covers. Later CUs read them to choose
    // contexts, as a decoder does, so this has to happen before the next CU is coded.
    void mark(int x0, int y0, int log2, int cqtDepth, int skipped)
    {
        const int n = 1 << log2, pw = (o.w + 7) / 8;
        for (int y = y0; y < y0 + n && y < o.h; y += 8)
            for (int x = x0; x < x0 + n && x < o.w; x += 8) {
                depth[(y >> 3) * pw + (x >> 3)] = (uint8_t)cqtDepth;
                skip[(y >> 3) * pw + (x >> 3)] = (uint8_t)skipped;
            }
    }
    // the 0/255 pattern of --h2v2: the half-sample filter's positive taps
    // fall on offsets 0, 1, 3 and 6 (mod 8) of the output position
    static int h2v2Sample(int x, int y)
    {
        // Left of x = 32 a sample is 255 where x and y agree in being on such an offset; from 32
        // on the pattern is inverted. (0, 0) gives 255, (2, 0) gives 0 and (32, 0) gives 0.
        auto plus = [](int v) { return v % 8 == 0 || v % 8 == 1 || v % 8 == 3 || v % 8 == 6; };
        return (plus(x) == plus(y)) != (x >= 32) ? 255 : 0;
    }

    // Order-k Exp-Golomb in bypass bins. v = 5 with k = 1 sends a 1, leaving 3 with k = 2, then a
    // 0 and the two bits 11.
    void expGolomb(uint32_t v, int k)
    {
        while (v >= (1u << k)) {
            e.bypass(1);
            v -= 1u << k;
            k++;
        }
        e.bypass(0);
        while (k--)
            e.bypass((v >> k) & 1);
    }
    void mergeIdx()
    {
        // With a single candidate the index is not in the syntax; the decoder takes 0.
        if (maxMerge < 2)
            return;
        const int idx = rng.below(maxMerge);
        // Truncated unary, the first bin with a context and the rest bypassed. With five
        // candidates index 2 is 1 1 0, while index 4 is 1 1 1 1 without a closing zero.
        for (int i = 0; i < maxMerge - 1; i++) {
            if (i == 0)
                e.bin(kCtxMergeIdx, i < idx);
            else
                e.bypass(i < idx);
            if (i >= idx)
                break;
        }
    }
    int mvdValue()
    {
        const int r = rng.below(16);
        // Of 16 cases 3 give zero, 8 give up to 16, 4 up to 512 and 1 up to 8192, in quarter
        // samples. The largest is 2048 samples, enough to leave many pictures altogether. The sign
        // is drawn for zero as well, which keeps the number of draws independent of it.
        const int a = r < 3 ? 0 : r < 11 ? 1 + rng.below(16) : r < 15 ? 1 + rng.below(512) : 1 + rng.below(8192);
        return rng.below(2) ? -a : a;
    }
    // The syntax interleaves the components: both greater-than-0 flags, both greater-than-1 flags,
    // then remainder and sign of x before those of y. For x = -5 the remainder is 3, coded as
    // order-1 Exp-Golomb 1 0 01, and the sign bin is 1.
    void mvd(int mx, int my)
    {
        const int a[2] = {mx < 0 ? -mx : mx, my < 0 ? -my : my};
        e.bin(kCtxMvdG0, a[0] > 0);
        e.bin(kCtxMvdG0, a[1] > 0);
        for (int c = 0; c < 2; c++)
            if (a[c] > 0)
                e.bin(kCtxMvdG1, a[c] > 1);
        for (int c = 0; c < 2; c++)
            if (a[c] > 0) {
                if (a[c] > 1)
                    expGolomb((uint32_t)(a[c] - 2), 1);
                e.bypass((c ? my : mx) < 0);
            }
    }
    // AMVP prediction unit: inter_pred_idc, reference indices, mvds, mvp flags
    void amvp(int xP, int yP, int w, int h, int cqtDepth)
    {
        int dir = 0; // 0 L0, 1 L1, 2 bi
        if (sliceType == 0) {
            // 8x4 and 4x8 blocks, whose sides add up to 12, may not be bi-predicted. For them the
            // first bin is left out and only the list is sent.
            if (w + h != 12) {
                dir = o.h2v2 ? 2 : rng.below(3);
                e.bin(kCtxInterDir + cqtDepth, dir == 2);
                if (dir != 2)
                    e.bin(kCtxInterDir + 4, dir);
            } else {
                dir = rng.below(2);
                e.bin(kCtxInterDir + 4, dir);
            }
        }
        for (int l = 0; l < 2; l++) {
            if (dir != 2 && dir != l)
                continue;
            const int n = numRef[l];
            if (n > 1) {
                const int idx = rng.below(n);
                // Truncated unary again, with contexts for the first two bins and bypass after
                // them. A list of one entry sends no index.
                for (int i = 0; i < n - 1; i++) {
                    if (i < 2)
                        e.bin(kCtxRefIdx + i, i < idx);
                    else
                        e.bypass(i < idx);
                    if (i >= idx)
                        break;
                }
            }
            // Vectors are in quarter samples and the + 2 adds the half. For the block at (16, 0)
            // and list 0 this is (-30, 34), which lands at (8.5, 8.5); list 1 lands at x = 40.5,
            // in the inverted half of the pattern.
            if (o.h2v2) // mvp is zero: no neighbours, no TMVP
                mvd(((l ? 40 : 8) - xP) * 4 + 2, (8 - yP) * 4 + 2);
            else if (!(l == 1 && mvdL1Zero && dir == 2)) {
                // x is drawn into a variable first, because C++ leaves the order in which
                // arguments are evaluated open and two draws in one call could swap between
                // compilers.
                const int mx = mvdValue();
                mvd(mx, mvdValue());
            }
            e.bin(kCtxMvp, o.h2v2 ? 0 : rng.below(2));
        }
    }
    void interCu(int x0, int y0, int log2, int cqtDepth)
    {
        // 0 2Nx2N, 1 2NxN, 2 Nx2N, 4 2NxnU, 5 2NxnD, 6 nLx2N, 7 nRx2N
        static const int amp[7] = {0, 1, 2, 4, 5, 6, 7};
        // Asymmetric parts need a CU above the minimum size, so an 8x8 CU chooses among the first
        // three modes.
        const int part = o.h2v2 ? 0 : log2 == minCb ? rng.below(3) : amp[rng.below(7)];
        e.bin(kCtxPartMode, part == 0);
        if (part) {
            const bool horizontal = part == 1 || part == 4 || part == 5;
            e.bin(kCtxPartMode + 1, horizontal);
            // At the minimum size two bins already tell the modes apart. Larger CUs add one for
            // symmetric or asymmetric and a bypass bin for which asymmetric one: nRx2N is 0, 0, 0,
            // then 1.
            if (log2 > minCb) {
                e.bin(kCtxPartMode + 3, part < 4);
                if (part >= 4)
                    e.bypass(part == 5 || part == 7);
            }
        }
        // The rectangles of the one or two prediction units. Asymmetric modes cut at a quarter: a
        // 32x32 CU with mode 5 has parts of height 24 and 8.
        const int n = 1 << log2, q = n / 4;
        int pu[2][4] = {{x0, y0, n, n}, {0, 0, 0, 0}};
        int count = 2;
        switch (part) {
        case 0: count = 1; break;
        case 1: pu[0][3] = n / 2; pu[1][0] = x0; pu[1][1] = y0 + n / 2; pu[1][2] = n; pu[1][3] = n / 2; break;
        case 2: pu[0][2] = n / 2; pu[1][0] = x0 + n / 2; pu[1][1] = y0; pu[1][2] = n / 2; pu[1][3] = n; break;
        case 4: pu[0][3] = q; pu[1][0] = x0; pu[1][1] = y0 + q; pu[1][2] = n; pu[1][3] = n - q; break;
        case 5: pu[0][3] = n - q; pu[1][0] = x0; pu[1][1] = y0 + n - q; pu[1][2] = n; pu[1][3] = q; break;
        case 6: pu[0][2] = q; pu[1][0] = x0 + q; pu[1][1] = y0; pu[1][2] = n - q; pu[1][3] = n; break;
        default: pu[0][2] = n - q; pu[1][0] = x0 + n - q; pu[1][1] = y0; pu[1][2] = q; pu[1][3] = n; break;
        }
        bool merged = false;
        for (int k = 0; k < count; k++) {
            const bool merge = !o.h2v2 && rng.below(3) == 0;
            e.bin(kCtxMergeFlag, merge);
            if (merge)
                mergeIdx();
            else
                amvp(pu[k][0], pu[k][1], pu[k][2], pu[k][3], cqtDepth);
            merged = merge;
        }
        // A merged 2Nx2N CU sends no root flag, because without a residual it would have been
        // coded as skipped. The decoder takes the flag as 1, so the residual has to follow.
        bool residual = part == 0 && merged;
        if (!residual) {
            // residuals only in 2Nx2N CUs (one transform unit)
            residual = part == 0 && !o.h2v2 && rng.below(2);
            e.bin(kCtxRqtRoot, residual);
        }
        if (residual)
            transformUnit(log2, true);
    }
    // One transform unit of the CU's size, DC coefficients only; an inter
    // CU's cbf_luma is 1 when neither chroma block has one.
    void transformUnit(int log2, bool inter)
    {
        // 4:2:2: two chroma blocks per component, one below the other
        const int nc = o.chroma == 2 ? 2 : 1;
        // First index Cb or Cr, second the block within the component; the second block stays 0
        // outside 4:2:2.
        int cbf[2][2] = {};
        for (int c = 0; c < 2; c++)
            for (int k = 0; k < nc; k++) {
                cbf[c][k] = rng.below(2);
                e.bin(kCtxCbfChroma, cbf[c][k]);
            }
        const int cbfCb = cbf[0][0] | cbf[0][1], cbfCr = cbf[1][0] | cbf[1][1];
        int cbfY = 1;
        if (!inter || cbfCb || cbfCr) {
            cbfY = rng.below(4) != 0;
            // The + 1 is the context for a transform unit at depth 0, the only depth used here.
            e.bin(kCtxCbfLuma + 1, cbfY);
        }
        // The QP delta travels with the first unit in the group that has any coefficients; without
        // them there is no place for it in the syntax.
        if (o.qpDelta && (cbfY || cbfCb || cbfCr) && !qpDeltaCoded)
            cuQpDelta();
        auto value = [&]() {
            // The value must not be zero, since a coded block implies a nonzero last coefficient.
            // Three times in four it is at most 4, otherwise up to 40, to reach the long escape
            // codes.
            int v = 1 + rng.below(rng.below(4) == 0 ? 40 : 4);
            return rng.below(2) ? -v : v;
        };
        if (cbfY)
            residualDc(log2, 0, value());
        for (int c = 0; c < 2; c++)
            for (int k = 0; k < nc; k++)
                if (cbf[c][k])
                    residualDc(log2 - 1, c + 1, value());
    }
    // first CTB column of the tile holding CTB rs
    int tileCol0(int rs) const
    {
        // Ends at the latest with the last border, which is L.W and so above any column.
        int x = rs % L.W, i = 0;
        while (L.colBd[i + 1] <= x)
            i++;
        return L.colBd[i];
    }
    // The largest SAO offset, which stops growing at 10 bits: 7 for 8 bits, 31 for 10 and 12.
    int saoMax() const { return (1 << ((o.bitDepth < 10 ? o.bitDepth : 10) - 5)) - 1; }

    void residualDc(int log2, int cIdx, int v)
    {
        // The context of the last-position prefix depends on the block size for luma; chroma
        // starts at 15. A single 0 for x and y puts the last coefficient at DC, so no significance
        // flags follow.
        const int off = cIdx ? 15 : 3 * (log2 - 2) + ((log2 - 1) >> 2);
        e.bin(kCtxLastX + off, 0);
        e.bin(kCtxLastY + off, 0);
        const int a = v < 0 ? -v : v;
        // The first coefficient of a block uses context 1 of set 0, chroma sets starting 16
        // further on. The second flag is sent only if the first one is set.
        e.bin(kCtxGt1 + (cIdx ? 16 : 0) + 1, a > 1);
        if (a > 1)
            e.bin(kCtxGt2 + (cIdx ? 4 : 0), a > 2);
        e.bypass(v < 0);
        if (a >= 3) {
            // Two flags cover magnitudes up to 2, and from 3 on the rest is sent with Rice
            // parameter 0. Below 4 that is plain unary.
            const uint32_t r = (uint32_t)(a - 3);
            if (r < 4) {
                for (uint32_t i = 0; i < r; i++)
                    e.bypass(1);
                e.bypass(0);
            } else {
                // Longer remainders use a prefix of 3 + k ones and a k-bit suffix. For a = 40 the
                // rest is 37, k is 5, the prefix has 8 ones and a zero, and the suffix is 37 - 34
                // = 3 in five bits.
                int k = 0;
                while (((r - 2) >> (k + 1)) != 0)
                    k++;
                const int p = 3 + k;
                for (int i = 0; i < p; i++)
                    e.bypass(1);
                e.bypass(0);
                e.bypassBits(r - ((1u << k) + 2u), k);
            }
        }
    }

    void codingUnit(int x0, int y0, int log2, int cqtDepth)
    {
        if (sliceType != 2) {
            // The context is the number of available neighbours, left and above, that were
            // skipped.
            const int ctx = (avail(x0, y0, x0 - 1, y0) && skipAt(x0 - 1, y0)) +
                            (avail(x0, y0, x0, y0 - 1) && skipAt(x0, y0 - 1));
            const bool skipped = !o.h2v2 && rng.below(4) == 0;
            e.bin(kCtxSkip + ctx, skipped);
            // Recorded here because the skip and inter paths return early. An intra CU is marked
            // again at the end with the same values.
            mark(x0, y0, log2, cqtDepth, skipped);
            if (skipped) {
                mergeIdx();
                return;
            }
            const bool intra = !o.h2v2 && rng.below(8) == 0;
            e.bin(kCtxPredMode, intra);
            if (!intra) {
                interCu(x0, y0, log2, cqtDepth);
                return;
            }
        }
        // The partition mode of an intra CU is coded at the minimum size only; 1 means 2Nx2N.
        // Larger ones have no choice.
        if (log2 == minCb)
            e.bin(kCtxPartMode, 1);
        bool pcm = false;
        if (o.pcmY && log2 >= pcmMin() && log2 <= pcmMax()) {
            pcm = o.h2v2 || rng.below(3) == 0;
            // The PCM flag is a terminate bin and is coded only for sizes within the range given
            // in the SPS.
            e.terminate(pcm);
        }
        if (pcm) {
            const int n = 1 << log2;
            // PCM samples bypass the arithmetic coder and go as plain bits into the same buffer,
            // luma in raster order and then chroma. Their widths have to equal the PCM depths in
            // the SPS.
            for (int i = 0; i < n * n; i++)
                e.out->put(o.h2v2 ? (uint32_t)h2v2Sample(x0 + i % n, y0 + i / n)
                                  : rng.next() & ((1u << o.pcmY) - 1u),
                           o.pcmY);
            // Both chroma planes together: for an 8x8 CU 32 samples in 4:2:0 and 64 in 4:2:2.
            for (int i = 0; i < (o.chroma == 2 ? n * n : n * n / 2); i++)
                e.out->put(o.h2v2 ? 128u : rng.next() & ((1u << o.pcmC) - 1u), o.pcmC);
            // After the raw samples the arithmetic coder starts afresh, as the decoder does at
            // this point.
            e.start(e.out);
        } else {
            const int prev = rng.below(2);
            e.bin(kCtxPrevIntra, prev);
            // With the flag set, an index into the three most probable modes follows: 0, 10 or 11.
            // Otherwise the remaining 32 modes take five bits.
            if (prev) {
                const int idx = rng.below(3);
                e.bypass(idx > 0);
                if (idx > 0)
                    e.bypass(idx > 1);
            } else {
                e.bypassBits((uint32_t)rng.below(32), 5);
            }
            // 4 stands for the mode derived from luma and costs a single 0 bin; the others send a
            // 1 and two bits.
            const int chroma = rng.below(5);
            e.bin(kCtxChromaMode, chroma != 4);
            if (chroma != 4)
                e.bypassBits((uint32_t)chroma, 2);
            transformUnit(log2, false);
        }
        mark(x0, y0, log2, cqtDepth, 0);
    }

    void quadtree(int x0, int y0, int log2, int cqtDepth)
    {
        const int n = 1 << log2;
        // A new quantisation group begins at each node at least as large as the group, so the next
        // unit with coefficients may send a delta again. Smaller nodes share the one of their
        // parent.
        if (log2 >= qgLog2())
            qpDeltaCoded = false;
        int split;
        if (x0 + n <= o.w && y0 + n <= o.h && log2 > minCb) {
            // 64x64 blocks are split without a draw, as the largest transform is 32x32 and
            // codingUnit() writes one transform unit per CU.
            split = log2 > 5 ? 1 : o.h2v2 ? 0 : rng.below(2);
            int ctx = 0;
            if (avail(x0, y0, x0 - 1, y0) && depthAt(x0 - 1, y0) > cqtDepth)
                ctx++;
            if (avail(x0, y0, x0, y0 - 1) && depthAt(x0, y0 - 1) > cqtDepth)
                ctx++;
            e.bin(kCtxSplitCu + ctx, split);
        } else {
            // The flag is not sent here: a block across the picture border has to split, and one
            // of minimum size cannot. As the coded size is a multiple of 8, the splitting ends
            // with blocks that lie inside the picture.
            split = log2 > minCb;
        }
        if (!split) {
            codingUnit(x0, y0, log2, cqtDepth);
            return;
        }
        const int h = n / 2;
        for (int k = 0; k < 4; k++) {
            const int x = x0 + (k & 1) * h, y = y0 + (k >> 1) * h;
            // Quarters that begin outside the picture are not in the stream.
            if (x < o.w && y < o.h)
                quadtree(x, y, log2 - 1, cqtDepth + 1);
        }
    }

    // sao( rx, ry ) of 7.3.8.3 with random parameters (offsets up to 7, 31
    // above 8 bits)
    void saoCtb(int rs)
    {
        const int rx = rs % L.W, ry = rs / L.W;
        auto sameTile = [&](int n) { return L.tileId[L.rsToTs[n]] == L.tileId[L.rsToTs[rs]]; };
        bool merged = false;
        // A merge flag exists only if the neighbour belongs to the same slice and tile. The slice
        // is tested by comparing the neighbour's raster address with that of the slice's first
        // CTB, as the syntax defines it.
        if (rx > 0 && rs > curSlice && sameTile(rs - 1)) {
            merged = rng.below(3) == 0;
            e.bin(kCtxSaoMerge, merged);
        }
        if (!merged && ry > 0 && rs - L.W >= curSlice && sameTile(rs - L.W)) {
            merged = rng.below(3) == 0;
            e.bin(kCtxSaoMerge, merged);
        }
        // Merging takes all parameters from the neighbour, so nothing more is sent for this CTB.
        if (merged)
            return;
        // Declared outside the loop because Cr sends no type of its own and reuses the one drawn
        // for Cb.
        int type = 0;
        for (int c = 0; c < 3; c++) {
            if (c == 0 ? !saoLuma : !saoChroma)
                continue;
            if (c < 2) {
                type = rng.below(3); // 0 off, 1 band, 2 edge
                e.bin(kCtxSaoType, type != 0);
                if (type)
                    e.bypass(type == 2);
            }
            if (!type)
                continue;
            int abs[4];
            const int cmax = saoMax();
            for (int i = 0; i < 4; i++) {
                abs[i] = rng.below(4) == 0 ? cmax : rng.below(cmax + 1);
                // Truncated unary: the largest offset has no closing zero. It is favoured with one
                // draw in four so that the limit is exercised.
                for (int k = 0; k < abs[i]; k++)
                    e.bypass(1);
                if (abs[i] < cmax)
                    e.bypass(0);
            }
            // Band offsets send a sign for each nonzero offset and then the band position. Edge
            // offsets have fixed signs and send a class, which Cr again shares with Cb.
            if (type == 1) {
                for (int i = 0; i < 4; i++)
                    if (abs[i])
                        e.bypass(rng.below(2));
                e.bypassBits((uint32_t)rng.below(32), 5);
            } else if (c < 2) {
                e.bypassBits((uint32_t)rng.below(4), 2);
            }
        }
    }

    RuxaH265CabacEngine initEngine{};
    void initCtx()
    {
        // Start states depend on slice type, cabac_init_flag and QP. The engine serves merely as
        // the place they are computed in before they move to the encoder.
        srnCabacInitContexts(&initEngine, sliceType, cabacInit, o.qp);
        std::memcpy(e.ctx, initEngine.ctxState, kCtxCount);
    }

    // Context choice at a run start, as the decoder makes it (9.3.1).
    void runStart(int ts, bool segStart, bool dependent)
    {
        const int rs = L.tsToRs[ts];
        const bool tileStart = o.tiles() && (ts == 0 || L.tileId[ts] != L.tileId[ts - 1]);
        // The order of these cases matters: a tile start resets the contexts even in a dependent
        // segment, and a wavefront row start comes before the state left by the previous segment.
        if ((segStart && !dependent) || tileStart) {
            initCtx();
            return;
        }
        if (o.wpp && rs % L.W == tileCol0(rs)) {
            const int c = 1 << o.ctbLog2, x0 = (rs % L.W) * c, y0 = (rs / L.W) * c;
            // The stored contexts are valid only if the CTB above and to the right is in this
            // slice and tile. In a tile one CTB wide it is not, so each row starts fresh, in line
            // with segmentData() storing nothing there.
            if (avail(x0, y0, x0 + c, y0 - c))
                std::memcpy(e.ctx, wppStore, kCtxCount);
            else
                initCtx();
            return;
        }
        if (segStart)
            std::memcpy(e.ctx, dsStore, kCtxCount);
        else
            initCtx();
    }

    // Codes CTBs [fromTs, toTs) as one segment: substreams in order.
    std::vector<Bits> segmentData(int fromTs, int toTs, bool dependent)
    {
        // Done ahead of the coding so that avail() sees the slice of the CTB being coded.
        for (int ts = fromTs; ts < toTs; ts++)
            sliceOfCtb[L.tsToRs[ts]] = curSlice;
        std::vector<Bits> subs(1);
        e.start(&subs.back());
        runStart(fromTs, true, dependent);
        for (int ts = fromTs; ts < toTs; ts++) {
            const int rs = L.tsToRs[ts];
            if (saoLuma || saoChroma)
                saoCtb(rs);
            quadtree((rs % L.W) << o.ctbLog2, (rs / L.W) << o.ctbLog2, o.ctbLog2, 0);
            // Stored before the terminate bin, right after the second CTB of a row in the tile.
            if (o.wpp && rs % L.W == tileCol0(rs) + 1)
                std::memcpy(wppStore, e.ctx, kCtxCount);
            const bool last = ts + 1 == toTs;
            // end_of_slice_segment_flag, sent after each CTB.
            e.terminate(last);
            if (last) {
                // Kept across calls, since the dependent segment that wants it is coded by the
                // next one.
                std::memcpy(dsStore, e.ctx, kCtxCount);
                break;
            }
            const int next = ts + 1;
            const bool tileStart = o.tiles() && L.tileId[next] != L.tileId[ts];
            const bool rowStart = o.wpp && L.tsToRs[next] % L.W == tileCol0(L.tsToRs[next]);
            if (tileStart || rowStart) {
                // The substream has to be finished before the vector grows, because growth can
                // move the Bits object the encoder writes to. The encoder is then started on the
                // new last element.
                e.terminate(1);
                subs.emplace_back();
                e.start(&subs.back());
                runStart(next, false, dependent);
            }
        }
        return subs;
    }

    std::vector<uint8_t> header(int addrRs, bool first, bool dependent, const std::vector<uint32_t> &offsets,
                                int offLen)
    {
        Bits b;
        // POC 0 makes an IDR picture. Without --inter this applies to all pictures, as main leaves
        // the POC at 0.
        const bool idr = poc == 0;
        b.put(first, 1);
        if (idr)
            b.put(0, 1);  // no_output_of_prior_pics_flag
        b.ue((uint32_t)ppsId);
        if (!first) {
            if (o.dependent)
                b.put(dependent, 1);
            int bits = 0;
            // The address takes as many bits as the CTB count needs: 104 CTBs take 7.
            while ((1 << bits) < L.ctbs)
                bits++;
            b.put((uint32_t)addrRs, bits);
        }
        // A dependent segment inherits everything up to the entry points from the slice it
        // continues.
        if (!dependent) {
            b.ue((uint32_t)sliceType);
            if (!idr) {
                // Eight bits, as log2_max_pic_order_cnt_lsb is set in the SPS. With at most 250
                // frames the value does not wrap.
                b.put((uint32_t)poc & 255, 8);
                b.put(0, 1);  // the short-term RPS in the header
                b.ue((uint32_t)stRefs.size());
                b.ue(0);
                int prev = 0;
                for (int d : stRefs) {
                    // Distances are coded as the step from the previous one less 1, so references
                    // 1, 2, 3 give 0, 0, 0. They have to be in ascending order.
                    b.ue((uint32_t)(d - prev - 1));
                    b.put(1, 1);
                    prev = d;
                }
                if (o.longTerm) {
                    // POC 0 from the SPS list on even pictures, else explicit
                    const int fromSps = poc % 2 == 0 ? 1 : 0;
                    b.ue((uint32_t)fromSps);
                    b.ue((uint32_t)ltPocs.size() - (uint32_t)fromSps);
                    for (size_t i = 0; i < ltPocs.size(); i++) {
                        if ((int)i < fromSps) {
                            // The SPS list has two entries, so the index is one bit; 0 selects POC
                            // 0.
                            b.put(0, 1);  // lt_idx_sps
                        } else {
                            b.put((uint32_t)ltPocs[i], 8);
                            b.put(1, 1);
                        }
                        // The MSB part is optional and is sent at random. Its value is 0 because
                        // all POCs stay below 256.
                        const bool msb = rng.below(2);
                        b.put(msb, 1);
                        if (msb)
                            b.ue(0);
                    }
                }
                if (o.tmvp)
                    b.put(sliceTmvp, 1);
            }
            if (o.sao) {
                b.put(saoLuma, 1);
                b.put(saoChroma, 1);
            }
            if (sliceType != 2) {
                b.put(1, 1);  // num_ref_idx_active_override_flag
                b.ue((uint32_t)numRef[0] - 1);
                if (sliceType == 0)
                    b.ue((uint32_t)numRef[1] - 1);
                if (sliceType == 0)
                    b.put(mvdL1Zero, 1);
                b.put(cabacInit, 1);
                if (sliceTmvp) {
                    const bool fromL0 = sliceType == 1 || colFromL0;
                    if (sliceType == 0)
                        b.put(fromL0, 1);
                    // All references lie in the past, so entry 0 is the same picture in either
                    // list. The slices of a picture then agree on the collocated picture, as HEVC
                    // demands, whatever their type.
                    if (numRef[fromL0 ? 0 : 1] > 1)
                        b.ue(0);  // collocated_ref_idx
                }
                if (o.weighted)
                    predWeightTable(b);
                b.ue((uint32_t)(5 - maxMerge));
            }
            // Relative to 26, the initial QP the PPS gives: the default 30 is sent as 4.
            b.se(o.qp - 26);
            if (o.deblock) {
                // The override is sent only if this slice differs from the PPS; otherwise the
                // decoder uses the PPS offsets.
                const bool override = betaOff != ppsBeta || tcOff != ppsTc || dbOff;
                b.put(override, 1);
                if (override) {
                    b.put(dbOff, 1);
                    if (!dbOff) {
                        b.se(betaOff);
                        b.se(tcOff);
                    }
                }
            }
            // Present only if the PPS allows it and at least one filter is active in this slice;
            // the condition has to match the decoder's parsing.
            if (o.filters() && (saoLuma || saoChroma || (o.deblock && !dbOff)))
                b.put(lfAcross, 1);
        }
        if (o.wpp || o.tiles()) {
            b.ue((uint32_t)offsets.size());
            if (!offsets.empty()) {
                b.ue((uint32_t)offLen - 1);
                for (uint32_t v : offsets)
                    b.put(v - 1, offLen);
            }
        }
        b.trailing();
        return b.bytes;
    }

    void predWeightTable(Bits &b)
    {
        // The fixed table of --h2v2-weighted: luma denominator 2^7, one reference, no chroma
        // weight. The weight is sent as its distance from 128, so 22 becomes -106, with offset 0.
        if (o.h2v2) {
            b.ue(7);
            b.se(0);
            b.put(1, 1);
            b.put(0, 1);
            b.se(22 - 128);
            b.se(0);
            return;
        }
        const int lumaDenom = rng.below(8), chromaDenom = rng.below(8);
        b.ue((uint32_t)lumaDenom);
        // Sent as a difference, which keeps the chroma denominator within 0 to 7.
        b.se(chromaDenom - lumaDenom);
        for (int l = 0; l < (sliceType == 0 ? 2 : 1); l++) {
            int fl[4], fc[4];
            // The syntax groups by list: all luma flags, then all chroma flags, then the values
            // per reference. The flags are kept in fl and fc for that last step.
            for (int i = 0; i < numRef[l]; i++)
                b.put((uint32_t)(fl[i] = rng.below(2)), 1);
            for (int i = 0; i < numRef[l]; i++)
                b.put((uint32_t)(fc[i] = rng.below(2)), 1);
            for (int i = 0; i < numRef[l]; i++) {
                if (fl[i]) {
                    b.se(rng.below(256) - 128);
                    b.se(rng.below(256) - 128);
                }
                if (fc[i])
                    for (int j = 0; j < 2; j++) {
                        b.se(rng.below(256) - 128);
                        b.se(rng.below(1024) - 512);
                    }
            }
        }
    }

    // A slice segment NAL unit; entry points count emulation prevention.
    std::vector<uint8_t> segment(int fromTs, int toTs, bool first, bool dependent)
    {
        // Choices are drawn once per slice. A dependent segment has no header fields for them and
        // must be coded with the same ones.
        if (!dependent) {
            curSlice = L.tsToRs[fromTs];
            // this slice's filter choices
            saoLuma = o.sao && rng.below(4) != 0;
            saoChroma = o.sao && rng.below(4) != 0;
            dbOff = o.deblock && rng.below(6) == 0;
            betaOff = ppsBeta;
            tcOff = ppsTc;
            if (o.deblock && rng.below(2)) {
                // The syntax counts offsets in steps of two, with -6 to 6 allowed.
                betaOff = rng.below(13) - 6;
                tcOff = rng.below(13) - 6;
            }
            lfAcross = o.filters() && rng.below(2) != 0;
            if (poc > 0) {
                sliceType = o.h2v2 ? (o.weighted ? 1 : 0) : rng.below(2);
                cabacInit = !o.h2v2 && rng.below(2);
                mvdL1Zero = !o.h2v2 && rng.below(4) == 0;
                maxMerge = 1 + rng.below(5);
                // May exceed the number of references the picture has; the decoder then fills the
                // list by repeating them.
                for (int l = 0; l < 2; l++)
                    numRef[l] = o.h2v2 ? 1 : 1 + rng.below(4);
            }
        }
        std::vector<Bits> subs = segmentData(fromTs, toTs, dependent);
        std::vector<uint8_t> data;
        std::vector<size_t> starts;
        for (const Bits &s : subs) {
            starts.push_back(data.size());
            data.insert(data.end(), s.bytes.begin(), s.bytes.end());
        }
        std::vector<uint32_t> offsets;
        for (size_t k = 1; k < subs.size(); k++)
            offsets.push_back((uint32_t)(starts[k] - starts[k - 1]));
        // Offsets count inserted bytes, and their own width changes the header in front of the
        // data. The header is therefore rebuilt until the offsets it contains equal those
        // measured. A segment with one substream settles in the first pass.
        for (int iter = 0; iter < 8; iter++) {
            uint32_t mx = 1;
            for (uint32_t v : offsets)
                mx = v > mx ? v : mx;
            int offLen = 1;
            // The smallest width for the largest offset less 1: 300 needs 9 bits, since 299 is
            // below 512.
            while (offLen < 32 && ((mx - 1) >> offLen) != 0)
                offLen++;
            Bits all;
            // header() may draw random values for long-term and weight fields, so passes can
            // differ in more than the offsets. The unit returned uses the header of the pass that
            // was measured.
            const std::vector<uint8_t> hb = header(L.tsToRs[fromTs], first, dependent, offsets, offLen);
            all.bytes = hb;
            all.bytes.insert(all.bytes.end(), data.begin(), data.end());
            // Escaped positions of the substream starts.
            std::vector<size_t> esc;
            int zeros = 0;
            size_t outPos = 0, k = 0;
            for (size_t i = 0; i < all.bytes.size(); i++) {
                const uint8_t v = all.bytes[i];
                // An inserted byte is counted before the start position is recorded, so a 3 right
                // in front of a substream belongs to the one before it.
                if (zeros >= 2 && v <= 3) {
                    outPos++;
                    zeros = 0;
                }
                if (k < starts.size() && i == hb.size() + starts[k]) {
                    esc.push_back(outPos);
                    k++;
                }
                outPos++;
                zeros = v == 0 ? zeros + 1 : 0;
            }
            std::vector<uint32_t> now;
            for (size_t j = 1; j < esc.size(); j++)
                now.push_back((uint32_t)(esc[j] - esc[j - 1]));
            if (now == offsets)
                return nal(poc ? 1 : 19, all);
            offsets = now;
        }
        fprintf(stderr, "hevc-gen: entry points did not settle\n");
        exit(1);
    }

    std::vector<uint8_t> picture()
    {
        // The maps describe one picture only; values left from the previous one would select wrong
        // contexts.
        std::fill(depth.begin(), depth.end(), 0);
        std::fill(skip.begin(), skip.end(), 0);
        sliceType = 2;
        cabacInit = false;
        std::fill(sliceOfCtb.begin(), sliceOfCtb.end(), -1);
        // Segment boundaries in tile scan.
        auto tileStartTs = [&](int ts) { return ts == 0 || L.tileId[ts] != L.tileId[ts - 1]; };
        auto rowStartTs = [&](int ts) {
            return tileStartTs(ts) || (o.wpp && L.tsToRs[ts] % L.W == tileCol0(L.tsToRs[ts]));
        };
        std::vector<int> unitStart, pieceStart; // tiles or rows; rows of tiles with both
        for (int ts = 0; ts < L.ctbs; ts++) {
            if (o.tiles() ? tileStartTs(ts) : rowStartTs(ts))
                unitStart.push_back(ts);
            if (rowStartTs(ts))
                pieceStart.push_back(ts);
        }
        // The end of the picture closes both lists, so a unit's end is the next entry.
        unitStart.push_back(L.ctbs);
        pieceStart.push_back(L.ctbs);
        std::vector<int> bounds;
        if (o.pieceSegments > 0) {
            for (size_t u = 0; u + 1 < pieceStart.size(); u++)
                for (int ts = pieceStart[u]; ts < pieceStart[u + 1]; ts += o.pieceSegments)
                    bounds.push_back(ts);
        } else if (o.unitSegments > 0) {
            for (size_t u = 0; u + 1 < unitStart.size(); u += o.unitSegments)
                bounds.push_back(unitStart[u]);
        } else {
            bounds.push_back(0);
        }
        // independent slices: a slice starting inside a tile (a wavefront
        // row) ends in it; one holding more than a tile holds whole tiles
        std::vector<int> sliceStart = {0};
        if (o.slices > 1) {
            auto endOf = [&](int ts, bool rows) {
                int e = ts + 1;
                while (e < L.ctbs && !(rows ? rowStartTs(e) : tileStartTs(e)))
                    e++;
                return e;
            };
            int pos = 0;
            for (int k = 1; pos < L.ctbs; k++) {
                // The ideal end of the k-th slice: 104 CTBs in 3 slices give 34, 69 and 104. The
                // next lines force at least one CTB of progress and stop at the picture's end.
                int target = (int)((int64_t)k * L.ctbs / o.slices);
                if (target <= pos)
                    target = pos + 1;
                if (target > L.ctbs)
                    target = L.ctbs;
                int end = target;
                const int tileEnd = endOf(pos, false);
                if (!tileStartTs(pos) && end > tileEnd)
                    end = tileEnd;
                if (o.wpp && !rowStartTs(pos) && end > endOf(pos, true))
                    end = endOf(pos, true);
                // A slice that starts with a tile and reaches beyond it is cut back to the last
                // tile start it passed. If that is its own start, it covers just this tile.
                if (tileStartTs(pos) && end > tileEnd) {
                    while (end < L.ctbs && !tileStartTs(end))
                        end--;
                    if (end <= pos)
                        end = tileEnd;
                }
                pos = end;
                if (pos < L.ctbs)
                    sliceStart.push_back(pos);
            }
            // Slice starts have to be segment starts too. Both lists are merged, sorted for the
            // binary search order below and freed of duplicates.
            bounds.insert(bounds.end(), sliceStart.begin(), sliceStart.end());
            std::sort(bounds.begin(), bounds.end());
            bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
        }
        bounds.push_back(L.ctbs);
        std::vector<uint8_t> out;
        for (size_t s = 0; s + 1 < bounds.size(); s++) {
            const bool newSlice = std::binary_search(sliceStart.begin(), sliceStart.end(), bounds[s]);
            // A segment that starts no slice is dependent only with --dependent; without it, it
            // becomes an independent slice of its own.
            const std::vector<uint8_t> n =
                segment(bounds[s], bounds[s + 1], s == 0, !newSlice && o.dependent);
            out.insert(out.end(), n.begin(), n.end());
        }
        return out;
    }

    std::vector<uint8_t> parameterSets()
    {
        std::vector<uint8_t> out;
        Bits v;
        v.put(0, 4);
        v.put(1, 1);
        v.put(1, 1);
        v.put(0, 6);
        v.put(0, 3);
        v.put(1, 1);
        v.put(0xffff, 16);
        ptl(v, o);
        v.put(1, 1);
        v.ue(0);
        v.ue(0);
        v.ue(0);
        v.put(0, 6);
        v.ue(0);
        v.put(0, 1);
        v.put(0, 1);
        v.trailing();
        auto a = nal(32, v);
        out.insert(out.end(), a.begin(), a.end());

        Bits s;
        s.put(0, 4);
        s.put(0, 3);
        s.put(1, 1);
        ptl(s, o);
        s.ue(0);
        s.ue((uint32_t)o.chroma);
        s.ue((uint32_t)o.w);
        s.ue((uint32_t)o.h);
        // The decoder crops the padding added by rounding to multiples of 8. Offsets are in chroma
        // units: 100x50 is coded as 104x56, giving 2 on the right and 3 at the bottom in 4:2:0, or
        // 6 in 4:2:2.
        const bool conf = o.outW != o.w || o.outH != o.h;
        s.put(conf, 1);
        if (conf) {
            s.ue(0);
            s.ue((uint32_t)(o.w - o.outW) / 2);
            s.ue(0);
            s.ue((uint32_t)(o.h - o.outH) / (o.chroma == 1 ? 2 : 1));
        }
        s.ue((uint32_t)(o.bitDepth - 8));
        s.ue((uint32_t)(o.bitDepth - 8));
        s.ue(4);
        s.put(1, 1);
        // Room for up to four short-term and two long-term references beside the current picture.
        s.ue(o.inter ? 6 : 0);  // sps_max_dec_pic_buffering_minus1
        s.ue(0);
        s.ue(0);
        s.ue(0);                            // min CB 8
        s.ue((uint32_t)(o.ctbLog2 - 3));    // CTB
        s.ue(0);                            // min TB 4
        // The largest transform is the CTB size, but at most 32x32.
        s.ue((uint32_t)((o.ctbLog2 < 5 ? o.ctbLog2 : 5) - 2));
        // Both transform hierarchy depths are 0, so a 2Nx2N CU is one transform unit and no split
        // flag is coded. This is what transformUnit() relies on.
        s.ue(0);
        s.ue(0);
        s.put(0, 1);  // scaling lists
        s.put(o.inter, 1);  // amp
        s.put(o.sao, 1);  // sao
        s.put(o.pcmY > 0, 1);
        if (o.pcmY) {
            s.put((uint32_t)o.pcmY - 1, 4);
            s.put((uint32_t)o.pcmC - 1, 4);
            s.ue((uint32_t)(pcmMin() - 3));
            s.ue((uint32_t)(pcmMax() - pcmMin()));
            s.put(o.pcmNoFilter || !o.filters(), 1);  // pcm_loop_filter_disabled_flag
        }
        // No short-term sets in the SPS; each slice header brings its own, and as set 0 it has no
        // prediction flag.
        s.ue(0);
        s.put(o.longTerm, 1);
        if (o.longTerm) {
            // POC LSB 0 used, 77 unused
            s.ue(2);
            s.put(0, 8);
            s.put(1, 1);
            s.put(77, 8);
            s.put(0, 1);
        }
        s.put(o.inter && o.tmvp, 1);
        s.put(1, 1);  // strong intra smoothing
        s.put(0, 1);
        s.put(0, 1);
        s.trailing();
        a = nal(33, s);
        out.insert(out.end(), a.begin(), a.end());
        a = pps(0);
        out.insert(out.end(), a.begin(), a.end());
        if (o.tileCols2) {
            // pps() reads o and L, so the second layout is swapped in for the call and back at
            // once.
            std::swap(o, oAlt);
            std::swap(L, LAlt);
            a = pps(1);
            std::swap(o, oAlt);
            std::swap(L, LAlt);
            out.insert(out.end(), a.begin(), a.end());
        }
        return out;
    }

    std::vector<uint8_t> pps(int id)
    {
        Bits p;
        p.ue((uint32_t)id);
        p.ue(0);
        p.put(o.dependent, 1);
        p.put(0, 1);
        p.put(0, 3);
        p.put(0, 1);
        p.put(o.inter, 1);  // cabac_init_present_flag
        p.ue(0);
        p.ue(0);
        p.se(0);
        p.put(0, 1);
        p.put(0, 1);
        p.put(o.qpDelta, 1);  // cu_qp_delta
        // The group's depth below the CTB: 1, or 0 for 8x8 CTBs. It has to agree with the reset in
        // quadtree().
        if (o.qpDelta)
            p.ue((uint32_t)(o.ctbLog2 - qgLog2()));
        p.se(0);
        p.se(0);
        p.put(0, 1);
        p.put(o.weighted, 1);
        p.put(o.weighted, 1);
        p.put(0, 1);
        const bool tiles = o.tiles();
        p.put(tiles, 1);
        p.put(o.wpp, 1);
        if (tiles) {
            p.ue((uint32_t)o.tileCols - 1);
            p.ue((uint32_t)o.tileRows - 1);
            // If only one direction has explicit sizes, both are written out from the borders. The
            // last size is left out because the decoder derives it.
            const bool uniform = o.colW.empty() && o.rowH.empty();
            p.put(uniform, 1);
            if (!uniform) {
                for (int i = 0; i + 1 < o.tileCols; i++)
                    p.ue((uint32_t)(L.colBd[i + 1] - L.colBd[i] - 1));
                for (int j = 0; j + 1 < o.tileRows; j++)
                    p.ue((uint32_t)(L.rowBd[j + 1] - L.rowBd[j] - 1));
            }
            p.put(o.filters() && !o.noFilterAcrossTiles, 1);  // loop_filter_across_tiles_enabled_flag
        }
        p.put(o.filters(), 1);  // pps_loop_filter_across_slices_enabled_flag
        p.put(1, 1);  // deblocking control
        p.put(o.deblock, 1);  // deblocking_filter_override_enabled_flag
        p.put(!o.deblock, 1);  // pps_deblocking_filter_disabled_flag
        if (o.deblock) {
            p.se(ppsBeta);
            p.se(ppsTc);
        }
        p.put(0, 1);
        p.put(0, 1);
        p.ue(0);
        p.put(0, 1);
        p.put(0, 1);
        p.trailing();
        return nal(34, p);
    }
};

// Splits at commas, so "4,5" gives 4 and 5; an empty string gives an empty list.
std::vector<int> list(const char *s)
{
    std::vector<int> v;
    while (*s) {
        v.push_back(atoi(s));
        while (*s && *s != ',')
            s++;
        if (*s)
            s++;
    }
    return v;
}

} // namespace

int main(int argc, char **argv)
{
    Opts o;
    const char *outPath = nullptr;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        // Takes the next argument and moves i past it. It ends the program if there is none.
        auto val = [&]() -> const char * {
            if (i + 1 >= argc) {
                fprintf(stderr, "hevc-gen: %s needs a value\n", a.c_str());
                exit(2);
            }
            return argv[++i];
        };
        if (a == "--size") {
            const char *v = val();
            if (sscanf(v, "%dx%d", &o.w, &o.h) != 2)
                exit(2);
        } else if (a == "--ctb") {
            const int c = atoi(val());
            // -1 marks an unsupported size and is turned down with the other ranges after the
            // loop.
            o.ctbLog2 = c == 8 ? 3 : c == 16 ? 4 : c == 32 ? 5 : c == 64 ? 6 : -1;
        } else if (a == "--frames")
            o.frames = atoi(val());
        else if (a == "--seed")
            o.seed = strtoull(val(), nullptr, 10);
        else if (a == "--qp")
            o.qp = atoi(val());
        else if (a == "--tiles") {
            if (sscanf(val(), "%dx%d", &o.tileCols, &o.tileRows) != 2)
                exit(2);
        } else if (a == "--tile-cols")
            o.colW = list(val());
        else if (a == "--tile-rows")
            o.rowH = list(val());
        else if (a == "--wpp")
            o.wpp = true;
        else if (a == "--dependent")
            o.dependent = true;
        else if (a == "--pcm") {
            if (sscanf(val(), "%d,%d", &o.pcmY, &o.pcmC) != 2)
                exit(2);
        } else if (a == "--qp-delta") {
            const char *v = val();
            o.qpDelta = true;
            o.qpDeltaRandom = std::strcmp(v, "random") == 0;
            o.qpDeltaValue = atoi(v);
        } else if (a == "--deblock")
            o.deblock = true;
        else if (a == "--sao")
            o.sao = true;
        else if (a == "--pcm-no-filter")
            o.pcmNoFilter = true;
        else if (a == "--no-filter-across-tiles")
            o.noFilterAcrossTiles = true;
        else if (a == "--bitdepth")
            o.bitDepth = atoi(val());
        else if (a == "--chroma") {
            const int c = atoi(val());
            o.chroma = c == 420 ? 1 : c == 422 ? 2 : -1;
        } else if (a == "--slices")
            o.slices = atoi(val());
        else if (a == "--unit-segments")
            o.unitSegments = atoi(val());
        else if (a == "--piece-segments")
            o.pieceSegments = atoi(val());
        else if (a == "--inter")
            o.inter = true;
        else if (a == "--weighted")
            o.weighted = true;
        else if (a == "--long-term")
            o.longTerm = true;
        else if (a == "--no-tmvp")
            o.tmvp = false;
        else if (a == "--refs")
            o.refs = atoi(val());
        else if (a == "--tiles2") {
            if (sscanf(val(), "%dx%d", &o.tileCols2, &o.tileRows2) != 2)
                exit(2);
        } else if (a == "--h2v2" || a == "--h2v2-weighted") {
            o.h2v2 = o.inter = true;
            // Plain --h2v2 clears weighted, so of the two options the later one decides. Other
            // options after them can still change the values set here.
            o.weighted = a == "--h2v2-weighted";
            o.tmvp = o.longTerm = false;
            o.w = 64;
            o.h = 32;
            o.ctbLog2 = 4;
            o.frames = 2;
            o.pcmY = o.pcmC = 8;
            o.slices = 8;  // one CTB each: the AMVP predictors are zero
        }
        else if (!outPath && a.size() > 1 && a[0] != '-')
            outPath = argv[i];
        else {
            if (a != "--help" && a != "-h")
                fprintf(stderr, "hevc-gen: unknown argument %s\n", a.c_str());
            outPath = nullptr;
            break;
        }
    }
    if (!outPath || o.ctbLog2 < 0 || o.w < 8 || o.h < 8 || o.w > 4096 || o.h > 2304 || o.tileCols < 1 ||
        o.tileRows < 1 || (o.pcmY && (o.pcmY > o.bitDepth || o.pcmC < 1 || o.pcmC > o.bitDepth)) ||
        o.pcmY < 0 || (o.bitDepth != 8 && o.bitDepth != 10 && o.bitDepth != 12) || o.chroma < 0 ||
        o.slices < 0 || o.refs < 1 || o.refs > 4 || o.frames > 250 || (o.longTerm && !o.inter) ||
        (o.h2v2 && o.bitDepth != 8) || o.tileCols2 < 0 || o.tileRows2 < 0 ||
        (o.tileCols2 && o.tileRows2 < 1)) {
        fprintf(stderr, "usage: hevc-gen [--size WxH] [--ctb 8|16|32|64] [--frames N] [--seed S] [--qp Q]\n"
                        "                [--tiles CxR [--tile-cols w,..] [--tile-rows h,..]] [--wpp] [--pcm DY,DC]\n"
                        "                [--bitdepth 8|10|12] [--chroma 420|422] [--slices N]\n"
                        "                [--unit-segments R | --piece-segments K] [--dependent]\n"
                        "                [--qp-delta D|random] [--deblock] [--sao] [--pcm-no-filter]\n"
                        "                [--no-filter-across-tiles] [--inter [--refs R] [--weighted]\n"
                        "                [--long-term] [--no-tmvp]] [--tiles2 CxR] [--h2v2] OUT.hevc\n");
        return 2;
    }
    // The visible size is rounded down to even, for the chroma planes, and the coded size up to 8:
    // a width of 101 shows 100 of 104 samples. layout() and the maps need the coded size, so this
    // comes first.
    o.outW = o.w & ~1;
    o.outH = o.h & ~1;
    o.w = (o.w + 7) & ~7;
    o.h = (o.h + 7) & ~7;
    Gen g;
    g.o = o;
    g.L = layout(o);
    if ((!o.colW.empty() && (int)o.colW.size() != o.tileCols - 1) ||
        (!o.rowH.empty() && (int)o.rowH.size() != o.tileRows - 1)) {
        fprintf(stderr, "hevc-gen: give the sizes of all tile columns (rows) but the last\n");
        return 2;
    }
    for (int i = 0; i < o.tileCols; i++)
        if (g.L.colBd[i + 1] <= g.L.colBd[i]) {
            fprintf(stderr, "hevc-gen: empty tile column\n");
            return 2;
        }
    for (int j = 0; j < o.tileRows; j++)
        if (g.L.rowBd[j + 1] <= g.L.rowBd[j]) {
            fprintf(stderr, "hevc-gen: empty tile row\n");
            return 2;
        }
    // The state of a xorshift generator must not be 0, as it would stay there; the + 1 turns seed
    // 0 into state 1.
    g.rng.s = o.seed * 0x9e3779b97f4a7c15ull + 1;
    if (o.deblock) {
        g.ppsBeta = g.rng.below(13) - 6;
        g.ppsTc = g.rng.below(13) - 6;
    }
    g.depth.assign((size_t)((o.w + 7) / 8) * ((o.h + 7) / 8), 0);
    g.sliceOfCtb.assign(g.L.ctbs, -1);
    g.skip.assign(g.depth.size(), 0);
    if (o.tileCols2) {
        // Copied after the size was rounded, and with the explicit sizes dropped, so the second
        // layout covers the same picture with uniform tiles.
        g.oAlt = o;
        g.oAlt.tileCols = o.tileCols2;
        g.oAlt.tileRows = o.tileRows2;
        g.oAlt.colW.clear();
        g.oAlt.rowH.clear();
        g.LAlt = layout(g.oAlt);
        for (int i = 0; i < g.oAlt.tileCols; i++)
            if (g.LAlt.colBd[i + 1] <= g.LAlt.colBd[i]) {
                fprintf(stderr, "hevc-gen: empty tile column\n");
                return 2;
            }
        for (int j = 0; j < g.oAlt.tileRows; j++)
            if (g.LAlt.rowBd[j + 1] <= g.LAlt.rowBd[j]) {
                fprintf(stderr, "hevc-gen: empty tile row\n");
                return 2;
            }
    }
    std::vector<uint8_t> out = g.parameterSets();
    for (int f = 0; f < o.frames; f++) {
        // All-intra streams repeat the parameter sets before each picture; inter streams send them
        // once at the start.
        if (f && !o.inter) {
            const std::vector<uint8_t> ps = g.parameterSets();
            out.insert(out.end(), ps.begin(), ps.end());
        }
        g.poc = o.inter ? f : 0;
        g.stRefs.clear();
        g.ltPocs.clear();
        if (o.longTerm && f > 0) {
            // POC 0 long-term from POC 1 on, POC 1 from POC 3 on
            g.ltPocs.push_back(0);
            if (f >= 3)
                g.ltPocs.push_back(1);
            // Pictures kept as long-term must not be listed as short-term as well. For f = 5 with
            // four references this gives distances 1, 2, 3, beside the long-term POCs 0 and 1.
            for (int p = f - 1; p > (f >= 3 ? 1 : 0) && (int)g.stRefs.size() < o.refs; p--)
                g.stRefs.push_back(f - p);
        } else {
            for (int d = 1; d <= f && d <= o.refs; d++)
                g.stRefs.push_back(d);
        }
        // Drawn per picture and not per slice, because the flag has to be equal in all slices of a
        // picture.
        g.sliceTmvp = o.inter && o.tmvp && f > 0 && g.rng.below(4) != 0;
        g.colFromL0 = g.rng.below(2);
        const bool alt = o.tileCols2 && f % 2;
        g.ppsId = alt;
        if (alt) {
            // picture() and the functions under it read the active o and L. Both are swapped
            // together, since tile counts and borders have to match, and swapped back before the
            // next picture.
            std::swap(g.o, g.oAlt);
            std::swap(g.L, g.LAlt);
        }
        const std::vector<uint8_t> pic = g.picture();
        if (alt) {
            std::swap(g.o, g.oAlt);
            std::swap(g.L, g.LAlt);
        }
        out.insert(out.end(), pic.begin(), pic.end());
    }
    FILE *f = fopen(outPath, "wb");
    if (!f || fwrite(out.data(), 1, out.size(), f) != out.size()) {
        perror(outPath);
        return 1;
    }
    fclose(f);
    return 0;
}
