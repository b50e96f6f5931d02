// Hand-built parameter sets and slice segment headers for the limit and
// fault cases that no encoder produces.
#pragma once

#include <cstdint>
#include <vector>

namespace srntest {

class BitWriter {
public:
    void u(uint32_t v, int bits)
    {
        for (int i = bits - 1; i >= 0; i--)
            bit((v >> i) & 1);
    }
    void ue(uint64_t v)
    {
        uint64_t x = v + 1;
        int len = 0;
        while ((x >> len) > 1)
            len++;
        u(0, len);
        for (int i = len; i >= 0; i--)
            bit((uint32_t)((x >> i) & 1));
    }
    void se(int64_t v) { ue(v > 0 ? (uint64_t)(2 * v - 1) : (uint64_t)(-2 * v)); }
    void bit(uint32_t b)
    {
        cur_ = (uint8_t)(cur_ << 1 | b);
        if (++n_ == 8) {
            bytes_.push_back(cur_);
            cur_ = 0;
            n_ = 0;
        }
    }
    void align()
    {
        while (n_)
            bit(0);
    }
    void trailing()
    {
        bit(1);
        align();
    }
    // Annex B unit: start code, header, payload with emulation prevention.
    std::vector<uint8_t> nal(int type, int tid = 0)
    {
        align();
        std::vector<uint8_t> out = {0, 0, 0, 1, (uint8_t)(type << 1), (uint8_t)(tid + 1)};
        int zeros = 0;
        for (uint8_t b : bytes_) {
            if (zeros >= 2 && b <= 3) {
                out.push_back(3);
                zeros = 0;
            }
            out.push_back(b);
            zeros = b == 0 ? zeros + 1 : 0;
        }
        return out;
    }

private:
    std::vector<uint8_t> bytes_;
    uint8_t cur_ = 0;
    int n_ = 0;
};

struct SpsDesc {
    uint32_t width = 64, height = 64;
    uint32_t chroma = 1, bitDepthMinus8 = 0;
    bool window = false;
    uint32_t win[4] = {0, 0, 0, 0};
    uint32_t pocBitsMinus4 = 4;
    uint32_t bufferingMinus1 = 2, reorder = 0;
    uint32_t minCbMinus3 = 0, diffCb = 1, minTbMinus2 = 0, diffTb = 2, depthInter = 1, depthIntra = 1;
    bool sao = false;
    uint32_t numStRps = 0;
    // One explicit set (when numStRps is 1): negative POC deltas.
    std::vector<int> stRpsNeg;
    uint32_t levelIdc = 93;
};

struct PpsDesc {
    int32_t initQpMinus26 = 0;
    bool cuQpDelta = false;
    uint32_t cuQpDeltaDepth = 0;
    int32_t cbQpOffset = 0;
    bool tiles = false, wpp = false;
    uint32_t tileCols = 1, tileRows = 1;
    uint32_t parMrgMinus2 = 0;
    bool outputFlagPresent = false;
};

struct SliceDesc {
    int type = 2;             // slice_type
    int nalType = 19;
    uint32_t pocLsb = 0;
    uint32_t pocBits = 8;
    std::vector<int> negDeltas;  // explicit RPS in the header, all used
    int32_t qpDelta = 0;
    bool entryPoints = false;   // PPS has tiles or WPP
    bool outputFlagPresent = false;
    bool picOutputFlag = true;
    uint32_t numEntry = 0, offsetLenMinus1 = 7;
};

inline std::vector<uint8_t> makeSps(const SpsDesc &d)
{
    BitWriter w;
    w.u(0, 4);      // vps id
    w.u(0, 3);      // max_sub_layers_minus1
    w.u(1, 1);      // temporal id nesting
    w.u(0, 2);
    w.u(0, 1);
    w.u(1, 5);      // Main
    w.u(0x60000000, 32);
    w.u(0xb, 4);    // progressive, interlaced, non-packed, frame-only
    w.u(0, 22);
    w.u(0, 22);     // 44 reserved bits
    w.u(d.levelIdc, 8);
    w.ue(0);        // sps id
    w.ue(d.chroma);
    w.ue(d.width);
    w.ue(d.height);
    w.u(d.window, 1);
    if (d.window)
        for (uint32_t v : d.win)
            w.ue(v);
    w.ue(d.bitDepthMinus8);
    w.ue(d.bitDepthMinus8);
    w.ue(d.pocBitsMinus4);
    w.u(1, 1);  // ordering info present
    w.ue(d.bufferingMinus1);
    w.ue(d.reorder);
    w.ue(0);
    w.ue(d.minCbMinus3);
    w.ue(d.diffCb);
    w.ue(d.minTbMinus2);
    w.ue(d.diffTb);
    w.ue(d.depthInter);
    w.ue(d.depthIntra);
    w.u(0, 1);  // scaling lists
    w.u(0, 1);  // amp
    w.u(d.sao, 1);
    w.u(0, 1);  // pcm
    w.ue(d.numStRps);
    for (uint32_t i = 0; i < d.numStRps; i++) {
        if (i > 0)
            w.u(0, 1);  // no inter-set prediction
        w.ue(d.stRpsNeg.size());
        w.ue(0);
        int prev = 0;
        for (int delta : d.stRpsNeg) {
            w.ue((uint64_t)(prev - delta - 1));
            w.u(1, 1);
            prev = delta;
        }
    }
    w.u(0, 1);  // long-term
    w.u(0, 1);  // temporal mvp
    w.u(0, 1);  // strong intra smoothing
    w.u(0, 1);  // vui
    w.u(0, 1);  // extension
    w.trailing();
    return w.nal(33);
}

inline std::vector<uint8_t> makePps(const PpsDesc &d)
{
    BitWriter w;
    w.ue(0);
    w.ue(0);
    w.u(0, 1);  // dependent slices
    w.u(d.outputFlagPresent, 1);
    w.u(0, 3);
    w.u(0, 1);  // sign hiding
    w.u(0, 1);  // cabac init present
    w.ue(0);
    w.ue(0);
    w.se(d.initQpMinus26);
    w.u(0, 1);
    w.u(0, 1);
    w.u(d.cuQpDelta, 1);
    if (d.cuQpDelta)
        w.ue(d.cuQpDeltaDepth);
    w.se(d.cbQpOffset);
    w.se(0);
    w.u(0, 1);  // slice chroma offsets
    w.u(0, 1);  // weighted pred
    w.u(0, 1);  // weighted bipred
    w.u(0, 1);  // transquant bypass
    w.u(d.tiles, 1);
    w.u(d.wpp, 1);
    if (d.tiles) {
        w.ue(d.tileCols - 1);
        w.ue(d.tileRows - 1);
        w.u(1, 1);  // uniform
        w.u(1, 1);  // loop filter across tiles
    }
    w.u(0, 1);  // loop filter across slices
    w.u(0, 1);  // deblocking control
    w.u(0, 1);  // scaling lists
    w.u(0, 1);  // lists modification
    w.ue(d.parMrgMinus2);
    w.u(0, 1);  // header extension
    w.u(0, 1);  // pps extension
    w.trailing();
    return w.nal(34);
}

inline std::vector<uint8_t> makeSlice(const SliceDesc &d)
{
    BitWriter w;
    w.u(1, 1);  // first slice segment
    if (d.nalType >= 16 && d.nalType <= 23)
        w.u(0, 1);
    w.ue(0);
    w.ue((uint32_t)d.type);
    if (d.outputFlagPresent)
        w.u(d.picOutputFlag, 1);
    if (d.nalType != 19 && d.nalType != 20) {
        w.u(d.pocLsb, (int)d.pocBits);
        w.u(0, 1);  // set coded here
        w.ue(d.negDeltas.size());
        w.ue(0);
        int prev = 0;
        for (int delta : d.negDeltas) {
            w.ue((uint64_t)(prev - delta - 1));
            w.u(1, 1);
            prev = delta;
        }
    }
    if (d.type != 2) {
        w.u(0, 1);  // no override
        w.ue(0);    // five_minus_max_num_merge_cand
    }
    w.se(d.qpDelta);
    if (d.entryPoints) {
        w.ue(d.numEntry);
        if (d.numEntry) {
            w.ue(d.offsetLenMinus1);
            for (uint32_t i = 0; i < d.numEntry; i++) {
                int bits = (int)d.offsetLenMinus1 + 1;
                for (; bits > 16; bits -= 16)
                    w.u(0, 16);
                w.u(0, bits);
            }
        }
    }
    w.trailing();  // byte_alignment
    for (int i = 0; i < 8; i++)
        w.u(0xa5, 8);  // slice data the stand-in does not read
    return w.nal(d.nalType);
}

} // namespace srntest
