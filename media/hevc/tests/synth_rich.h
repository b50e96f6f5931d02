// Parameter sets and slice segment headers with the features x265 never
// writes (long-term references, tiles with explicit spacing, dependent
// slice segments, list modification, extra header bits, deblocking
// overrides, output flags), for comparison with trace_headers.
#pragma once

#include <vector>

#include "synth.h"

namespace srntest {

// Input to makeRichSps and again to makeRichSlice, which takes the POC width and the long-term
// list from it, so both calls need the same values. pocBits must be at least 4, since it is coded
// as pocBits - 4 in unsigned arithmetic. A different picture size also changes the width of the
// slice address, which makeRichSlice writes as a fixed 5 bits.
struct RichSps {
    uint32_t width = 128, height = 64;  // CTB 16: 8 x 4 CTBs
    uint32_t pocBits = 8;
    std::vector<std::pair<uint32_t, bool>> ltSps;  // lt_ref_pic_poc_lsb_sps, used
    bool tmvp = true;
};

struct RichPps {
    bool dependent = true, outputFlag = true, cabacInit = true, listsMod = true, chromaOffsets = true;
    bool weighted = true;
    uint32_t extraBits = 2;
    bool tiles = true;
    std::vector<uint32_t> colWidthsMinus1 = {2}, rowHeightsMinus1 = {0};  // explicit: 3+5 columns, 1+3 rows
    bool deblockOverride = true;
    int betaDiv2 = -2, tcDiv2 = 3;
    bool lfAcrossSlices = true;
};

// One long-term reference of a slice. With fromSps set, idxOrLsb is an index into RichSps::ltSps
// and the used flag comes from there, so the field here is ignored; otherwise idxOrLsb holds the
// POC LSBs themselves. Entries from the SPS must come first in RichSlice::lt, and numLtSps must
// equal their number.
struct LtEntry {
    bool fromSps;
    uint32_t idxOrLsb;
    bool used;
    bool msbPresent;
    uint32_t cycle;
};

// The fields must agree with each other, as makeRichSlice does not check them. dependent needs
// first to be false and RichPps::dependent to be true, or the flag that announces the short header
// is not written. dbkOverride needs RichPps::deblockOverride for the same reason.
struct RichSlice {
    int nalType = 1;
    bool first = true;
    bool dependent = false;
    uint32_t address = 0;
    int type = 0;  // B
    bool picOutput = true;
    uint32_t pocLsb = 8;
    std::vector<int> neg = {-4}, pos = {4};
    std::vector<LtEntry> lt;
    uint32_t numLtSps = 0;
    bool tmvp = true;
    bool override = true;
    // With override false these must equal the defaults that makeRichPps codes, 2 for L0 and 1 for
    // L1, because the loops over references still run on these counts.
    uint32_t l0 = 2, l1 = 2;  // active counts
    bool mod0 = true, mod1 = true;
    std::vector<uint32_t> entry0 = {1, 0}, entry1 = {0, 1};
    bool mvdL1Zero = false, cabacInit = true, colFromL0 = false;
    uint32_t colIdx = 1;
    int qpDelta = -3, cbOffset = 2, crOffset = -1;
    bool dbkOverride = true, dbkDisabled = false;
    int betaDiv2 = 1, tcDiv2 = -1;
    bool lfAcross = true;
    uint32_t numEntry = 1;
};

inline std::vector<uint8_t> makeRichSps(const RichSps &d)
{
    BitWriter w;
    w.u(0, 4);
    w.u(0, 3);
    w.u(1, 1);
    w.u(0, 2);
    w.u(0, 1);
    w.u(1, 5);
    w.u(0x60000000, 32);
    // Four source flags in the order dumpSps lists them: 1011 is progressive 1, interlaced 0,
    // non-packed 1 and frame-only 1.
    w.u(0xb, 4);
    w.u(0, 22);
    w.u(0, 22);
    w.u(93, 8);
    w.ue(0);
    w.ue(1);
    w.ue(d.width);
    w.ue(d.height);
    w.u(0, 1);
    w.ue(0);
    w.ue(0);
    w.ue(d.pocBits - 4);
    w.u(1, 1);
    w.ue(5);  // buffering 6
    w.ue(2);
    w.ue(0);
    w.ue(0);  // min CB 8
    w.ue(1);  // CTB 16
    w.ue(0);
    w.ue(2);
    w.ue(1);
    w.ue(1);
    w.u(0, 1);
    w.u(1, 1);  // amp
    w.u(0, 1);  // sao
    w.u(0, 1);  // pcm
    w.ue(0);    // no sets in the SPS
    w.u(!d.ltSps.empty(), 1);
    if (!d.ltSps.empty()) {
        w.ue(d.ltSps.size());
        for (auto &e : d.ltSps) {
            w.u(e.first, (int)d.pocBits);
            w.u(e.second, 1);
        }
    }
    w.u(d.tmvp, 1);
    w.u(1, 1);
    w.u(0, 1);
    w.u(0, 1);
    w.trailing();
    return w.nal(33);
}

inline std::vector<uint8_t> makeRichPps(const RichPps &d)
{
    BitWriter w;
    w.ue(0);
    w.ue(0);
    w.u(d.dependent, 1);
    w.u(d.outputFlag, 1);
    w.u(d.extraBits, 3);
    w.u(1, 1);  // sign hiding
    w.u(d.cabacInit, 1);
    w.ue(1);    // two refs by default
    w.ue(0);
    w.se(-3);
    w.u(1, 1);  // constrained intra
    w.u(1, 1);  // transform skip
    w.u(1, 1);  // cu qp delta
    w.ue(1);
    w.se(-4);
    w.se(5);
    w.u(d.chromaOffsets, 1);
    w.u(d.weighted, 1);
    w.u(0, 1);  // weighted bipred
    w.u(1, 1);  // transquant bypass
    w.u(d.tiles, 1);
    w.u(0, 1);
    if (d.tiles) {
        // The last column and row are implied, so the vector sizes already are the counts minus
        // one: one width of 3 CTBs leaves 8 - 3 = 5 for the second column.
        w.ue(d.colWidthsMinus1.size());
        w.ue(d.rowHeightsMinus1.size());
        w.u(0, 1);
        for (uint32_t v : d.colWidthsMinus1)
            w.ue(v);
        for (uint32_t v : d.rowHeightsMinus1)
            w.ue(v);
        w.u(0, 1);  // no filtering across tiles
    }
    w.u(d.lfAcrossSlices, 1);
    w.u(1, 1);  // deblocking control
    w.u(d.deblockOverride, 1);
    w.u(0, 1);
    w.se(d.betaDiv2);
    w.se(d.tcDiv2);
    w.u(0, 1);  // no scaling lists
    w.u(d.listsMod, 1);
    w.ue(1);    // merge level 3
    w.u(1, 1);  // header extension present
    w.u(0, 1);
    w.trailing();
    return w.nal(34);
}

inline std::vector<uint8_t> makeRichSlice(const RichSlice &d, const RichSps &sps, const RichPps &pps)
{
    BitWriter w;
    const bool irap = d.nalType >= 16 && d.nalType <= 23, idr = d.nalType == 19 || d.nalType == 20;
    w.u(d.first, 1);
    if (irap)
        w.u(0, 1);
    w.ue(0);
    if (!d.first) {
        if (pps.dependent)
            w.u(d.dependent, 1);
        w.u(d.address, 5);  // 32 CTBs
    }
    if (!d.dependent) {
        w.u(0, (int)pps.extraBits);
        w.ue((uint32_t)d.type);
        if (pps.outputFlag)
            w.u(d.picOutput, 1);
        int numPicTotalCurr = 0;
        if (!idr) {
            w.u(d.pocLsb, (int)sps.pocBits);
            // The SPS has no short-term sets, so the slice codes its own. As set number 0 it has
            // no inter prediction flag, and the two counts follow directly.
            w.u(0, 1);
            w.ue(d.neg.size());
            w.ue(d.pos.size());
            int prev = 0;
            for (int v : d.neg) {
                // Each distance is coded against the previous entry, minus one, so neg must fall
                // strictly: {-4, -8} gives 0 + 4 - 1 = 3, then -4 + 8 - 1 = 3.
                w.ue((uint64_t)(prev - v - 1));
                w.u(1, 1);
                prev = v;
                numPicTotalCurr++;
            }
            // The later pictures are measured from the current picture again, not from the last
            // negative entry.
            prev = 0;
            for (int v : d.pos) {
                w.ue((uint64_t)(v - prev - 1));
                w.u(1, 1);
                prev = v;
                numPicTotalCurr++;
            }
            if (!sps.ltSps.empty() || !d.lt.empty()) {
                if (!sps.ltSps.empty())
                    w.ue(d.numLtSps);
                w.ue(d.lt.size() - d.numLtSps);
                // The index takes Ceil(Log2(size)) bits: three SPS candidates need 2 bits, while a
                // single one needs none and the index is left out.
                int ltBits = 0;
                while ((1u << ltBits) < sps.ltSps.size())
                    ltBits++;
                for (auto &e : d.lt) {
                    if (e.fromSps) {
                        if (ltBits)
                            w.u(e.idxOrLsb, ltBits);
                    } else {
                        w.u(e.idxOrLsb, (int)sps.pocBits);
                        w.u(e.used, 1);
                    }
                    w.u(e.msbPresent, 1);
                    if (e.msbPresent)
                        w.ue(e.cycle);
                    if (e.fromSps ? sps.ltSps[e.idxOrLsb].second : e.used)
                        numPicTotalCurr++;
                }
            }
            if (sps.tmvp)
                w.u(d.tmvp, 1);
        }
        if (d.type != 2) {
            w.u(d.override, 1);
            if (d.override) {
                w.ue(d.l0 - 1);
                if (d.type == 0)
                    w.ue(d.l1 - 1);
            }
            if (pps.listsMod && numPicTotalCurr > 1) {
                // Entries pick one of numPicTotalCurr pictures, so two pictures take 1 bit and
                // three take 2. The count must cover just the pictures marked as used, or every
                // later field shifts.
                int bits = 0;
                while ((1 << bits) < numPicTotalCurr)
                    bits++;
                w.u(d.mod0, 1);
                if (d.mod0)
                    for (uint32_t i = 0; i < d.l0; i++)
                        w.u(d.entry0[i], bits);
                if (d.type == 0) {
                    w.u(d.mod1, 1);
                    if (d.mod1)
                        for (uint32_t i = 0; i < d.l1; i++)
                            w.u(d.entry1[i], bits);
                }
            }
            if (d.type == 0)
                w.u(d.mvdL1Zero, 1);
            if (pps.cabacInit)
                w.u(d.cabacInit, 1);
            if (sps.tmvp && d.tmvp) {
                if (d.type == 0)
                    w.u(d.colFromL0, 1);
                // The index is coded only if the list holding the collocated picture has several
                // entries. A P slice has only L0, whatever colFromL0 says.
                uint32_t n = d.type == 0 && !d.colFromL0 ? d.l1 : d.l0;
                if (n > 1)
                    w.ue(d.colIdx);
            }
            if (pps.weighted && d.type == 1) {
                w.ue(3);   // luma denominator
                w.se(-1);  // chroma denominator 2
                // All luma flags come first, then all chroma flags, then the values. Reference 0
                // gets luma weights only and reference 1 chroma only, so both branches are
                // exercised: luma weight 8 + 5 = 13, Cb weight 4 + 4 = 8, Cr weight 4 - 3 = 1.
                for (uint32_t i = 0; i < d.l0; i++)
                    w.u(i == 0, 1);
                for (uint32_t i = 0; i < d.l0; i++)
                    w.u(i == 1, 1);
                for (uint32_t i = 0; i < d.l0; i++) {
                    if (i == 0) {
                        w.se(5);
                        w.se(-7);
                    }
                    if (i == 1)
                        for (int c = 0; c < 2; c++) {
                            w.se(c ? -3 : 4);
                            w.se(c ? 100 : -50);
                        }
                }
            }
            w.ue(1);  // four merge candidates
        }
        w.se(d.qpDelta);
        if (pps.chromaOffsets) {
            w.se(d.cbOffset);
            w.se(d.crOffset);
        }
        if (pps.deblockOverride)
            w.u(d.dbkOverride, 1);
        if (d.dbkOverride) {
            w.u(d.dbkDisabled, 1);
            if (!d.dbkDisabled) {
                w.se(d.betaDiv2);
                w.se(d.tcDiv2);
            }
        }
        // SAO is off in the SPS, so deblocking alone decides whether this flag is present.
        if (pps.lfAcrossSlices && !d.dbkDisabled)
            w.u(d.lfAcross, 1);
    }
    if (pps.tiles) {
        w.ue(d.numEntry);
        if (d.numEntry) {
            // Offsets are 9 + 1 = 10 bits wide. The values are fixed numbers: the first, 3, stands
            // for an offset of 4 bytes.
            w.ue(9);
            for (uint32_t i = 0; i < d.numEntry; i++)
                w.u(3 + i, 10);
        }
    }
    w.ue(2);  // header extension: two bytes
    w.u(0xabcd, 16);
    w.trailing();
    // Slice data of ones: the CABAC offset stays high, so the first
    // terminating bin (end_of_slice_segment_flag) ends the segment early
    // and the picture stays open for the segments that follow.
    for (int i = 0; i < 16; i++)
        w.u(0xff, 8);
    return w.nal(d.nalType);
}

} // namespace srntest
