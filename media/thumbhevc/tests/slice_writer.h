// CABAC slice data for the test streams of stream_builder.h: every CTU of
// an I slice split down to 8x8 intra CUs (most probable mode, DM chroma,
// no residual), with tile and wavefront substreams.
#pragma once

#include "arac_cabac.h"

#include <cstdint>
#include <cstring>
#include <vector>

// Settings shared by the writers of the test streams. pcm_bd_y also switches PCM on: 0 means that
// no PCM flag is coded.
struct TestGeometry {
    int width = 64, height = 64, log2_ctb = 4, cfi = 1;
    int tile_cols = 1, tile_rows = 1;
    std::vector<int> col_widths, row_heights; // all of them; empty: uniform
    bool wpp = false;
    bool no_deblock = false;
    int init_qp = 26, slice_qp = 26;
    int bit_depth = 8, bit_depth_c = 8;
    int pcm_bd_y = 0, pcm_bd_c = 0; // PCM CUs (every third 8x8) when set
    // Written at the end of each write_slice_data call and read by a dependent segment, so
    // segments have to be written in decoding order.
    uint8_t ds_ctx[C_COUNT]; // contexts at the end of the last segment
};

// the parameter sets made last
inline TestGeometry &test_geometry()
{
    // One object for the whole program. Its values last from one test to the next until they are
    // set again.
    static TestGeometry g;
    return g;
}

// Arithmetic encoder matching the decoder's interval division. low_ is a 10-bit register, and
// outstanding_ counts bits whose value still depends on a carry. Contexts belong to the caller, so
// start() resets the interval but not the probabilities.
class CabacWriter {
public:
    explicit CabacWriter(BitWriter &w) : w_(w) {}
    void start()
    {
        low_ = 0;
        range_ = 510;
        first_ = true;
        outstanding_ = 0;
    }
    void decision(uint8_t &s, int bin)
    {
        int mps = s & 1, ps = s >> 1;
        uint32_t lps = arac_tbl_cabac_lps[ps][(range_ >> 6) & 3];
        range_ -= lps;
        if (bin != mps) {
            // The less probable value takes the upper part of the interval, which is why the
            // decoder tests offset >= range.
            low_ += range_;
            range_ = lps;
            s = static_cast<uint8_t>(arac_tbl_cabac_next_lps[ps] << 1 | (ps == 0 ? !mps : mps));
        } else if (ps < 62) {
            s = static_cast<uint8_t>((ps + 1) << 1 | mps);
        }
        renorm();
    }
    void bypass(int bin)
    {
        // Doubling low_ stands for halving the range, so the limits are twice those of renorm().
        // With low 300, range 400 and bin 1 the sum is 1000: undecided, so low becomes 488 and one
        // bit is held back.
        low_ <<= 1;
        if (bin)
            low_ += range_;
        if (low_ >= 1024) {
            put(1);
            low_ -= 1024;
        } else if (low_ < 512) {
            put(0);
        } else {
            low_ -= 512;
            outstanding_++;
        }
    }
    // a terminating bin; 1 flushes (its last bit is the stop or alignment
    // bit) and aligns to the byte
    void terminate(int bin)
    {
        range_ -= 2;
        if (!bin) {
            renorm();
            return;
        }
        low_ += range_;
        // A range of 2 takes seven doublings to reach 256, which pushes out the settled bits of
        // low_. The three bits written next complete the flush.
        range_ = 2;
        renorm();
        put((low_ >> 9) & 1);
        w_.u(2, ((low_ >> 7) & 3) | 1);
        w_.align_zero();
    }

private:
    void renorm()
    {
        while (range_ < 256) {
            // Below 256 the next bit is certainly 0, from 512 on it is certainly 1. In between a
            // later carry can still change it, so it is only counted.
            if (low_ < 256) {
                put(0);
            } else if (low_ >= 512) {
                low_ -= 512;
                put(1);
            } else {
                low_ -= 256;
                outstanding_++;
            }
            range_ <<= 1;
            low_ <<= 1;
        }
    }
    void put(int b)
    {
        // The first bit is dropped because low_ has 10 bits while the decoder starts by reading 9.
        if (first_)
            first_ = false;
        else
            w_.u(1, static_cast<uint32_t>(b));
        // Held-back bits are the opposite of the bit that settles them: with two outstanding, a 1
        // is written as 100 and a 0 as 011.
        for (; outstanding_ > 0; outstanding_--)
            w_.u(1, static_cast<uint32_t>(1 - b));
    }
    BitWriter &w_;
    uint32_t low_ = 0, range_ = 510;
    bool first_ = true;
    int outstanding_ = 0;
};

// Slice data from CTB address addr (raster) for count CTUs (-1: to the end
// of the picture); slice_addr is the independent segment's address.
// Returns the byte offset of every substream in w.
// P and B slices (slice_type 1, 0) hold skipped 8x8 CUs of merge index 0.
inline std::vector<size_t> write_slice_data(BitWriter &w, int qp, uint32_t addr, int count, uint32_t slice_addr, bool dependent,
                                            int slice_type = 2)
{
    const int init_type = slice_type == 2 ? 0 : slice_type == 1 ? 1 : 2;
    TestGeometry &g = test_geometry();
    int ctb = 1 << g.log2_ctb;
    int wc = (g.width + ctb - 1) / ctb, hc = (g.height + ctb - 1) / ctb;
    std::vector<int> cw(g.tile_cols), rh(g.tile_rows);
    // Uniform sizes spread the remainder through integer division: 5 CTBs in 2 columns give 2 and
    // 3.
    for (int i = 0; i < g.tile_cols; i++)
        cw[i] = g.col_widths.empty() ? ((i + 1) * wc) / g.tile_cols - (i * wc) / g.tile_cols : g.col_widths[i];
    for (int i = 0; i < g.tile_rows; i++)
        rh[i] = g.row_heights.empty() ? ((i + 1) * hc) / g.tile_rows - (i * hc) / g.tile_rows : g.row_heights[i];
    // All indexed by raster address, except rs_of, which maps coding order back to raster. For 4x2
    // CTBs in two equal tile columns the order is 0, 1, 4, 5, 2, 3, 6, 7, so ts_of[4] is 2.
    std::vector<int> tile(wc * hc), ts_of(wc * hc), rs_of, col0(wc * hc);
    for (int r = 0, y0 = 0; r < g.tile_rows; y0 += rh[r++])
        for (int c = 0, x0 = 0; c < g.tile_cols; x0 += cw[c++])
            for (int y = y0; y < y0 + rh[r]; y++)
                for (int x = x0; x < x0 + cw[c]; x++) {
                    ts_of[y * wc + x] = static_cast<int>(rs_of.size());
                    rs_of.push_back(y * wc + x);
                    tile[y * wc + x] = r * g.tile_cols + c;
                    col0[y * wc + x] = x0;
                }
    uint8_t ctx[C_COUNT], wpp_ctx[C_COUNT];
    arac_cabac_init_ctx(ctx, init_type, qp);
    std::memcpy(wpp_ctx, ctx, sizeof(ctx));
    {
        int rs = static_cast<int>(addr);
        int ts0 = ts_of[rs];
        // The first CTB of a tile keeps the freshly initialised contexts, even in a dependent
        // segment.
        bool first_in_tile = ts0 == 0 || tile[rs_of[ts0 - 1]] != tile[rs];
        if (!first_in_tile && g.wpp && rs % wc == col0[rs]) {
            // a wavefront row start takes the row above's contexts: not made here
        } else if (!first_in_tile && dependent) {
            std::memcpy(ctx, g.ds_ctx, sizeof(ctx));
        }
    }
    CabacWriter cw_(w);
    cw_.start();
    int ts = ts_of[addr], ts_slice = ts_of[slice_addr];
    int total = count < 0 ? wc * hc - ts : count;
    // A luma position counts as available if it is inside the picture, in the same slice and tile,
    // and not later in coding order. The slice starts at slice_addr, so earlier segments of it
    // count as well.
    auto avail = [&](int x, int y, int cur_rs) {
        if (x < 0 || y < 0 || x >= g.width || y >= g.height)
            return false;
        int n = (y >> g.log2_ctb) * wc + (x >> g.log2_ctb);
        return ts_of[n] >= ts_slice && ts_of[n] <= ts_of[cur_rs] && tile[n] == tile[cur_rs];
    };
    std::vector<size_t> subs{w.bytes.size()};
    for (int k = 0; k < total; k++, ts++) {
        int rs = rs_of[ts];
        int rx = rs % wc, ry = rs / wc;
        // The first CTB of the call is excluded because its substream is already open.
        if (k > 0 && (tile[rs] != tile[rs_of[ts - 1]] || (g.wpp && rx == col0[rs]))) {
            cw_.terminate(1); // end_of_subset_one_bit
            subs.push_back(w.bytes.size());
            cw_.start();
            // A wavefront row inherits contexts only if the CTB above and to the right is
            // available. In a tile one CTB wide it isn't, so the row starts from initial contexts.
            if (tile[rs] != tile[rs_of[ts - 1]] || !avail((rx + 1) * ctb, (ry - 1) * ctb, rs) ||
                (rx + 1) * ctb >= g.width)
                arac_cabac_init_ctx(ctx, init_type, qp);
            else
                std::memcpy(ctx, wpp_ctx, sizeof(ctx));
        }
        // the quadtree down to 8x8
        struct Node {
            int x, y, log2, depth;
        };
        std::vector<Node> stack{{rx * ctb, ry * ctb, g.log2_ctb, 0}};
        while (!stack.empty()) {
            Node nd = stack.back();
            stack.pop_back();
            int n = 1 << nd.log2;
            if (nd.log2 > 3) {
                // A block crossing the picture edge has its split inferred, so no bin may be
                // written for it.
                if (nd.x + n <= g.width && nd.y + n <= g.height) {
                    // The context counts neighbours that are split deeper. Every CU here is 8x8
                    // and this node is larger, so an available neighbour is deeper by definition.
                    int ci = avail(nd.x - 1, nd.y, rs) + avail(nd.x, nd.y - 1, rs);
                    cw_.decision(ctx[C_SPLIT_CU + ci], 1);
                }
                // Pushed in reverse so that the top left quarter is popped first, which gives
                // z-order.
                for (int b = 3; b >= 0; b--) {
                    int x = nd.x + (b & 1) * n / 2, y = nd.y + (b >> 1) * n / 2;
                    if (x < g.width && y < g.height)
                        stack.push_back({x, y, nd.log2 - 1, nd.depth + 1});
                }
                continue;
            }
            if (slice_type != 2) {
                int ci = avail(nd.x - 1, nd.y, rs) + avail(nd.x, nd.y - 1, rs);
                cw_.decision(ctx[C_SKIP + ci], 1);
                cw_.decision(ctx[C_MERGE_IDX], 0);
                continue;
            }
            cw_.decision(ctx[C_PART_MODE], 1); // 2Nx2N
            if (g.pcm_bd_y) {
                bool pcm = ((nd.x >> 3) + (nd.y >> 3)) % 3 == 0;
                // The PCM flag is a terminating bin. A one flushes and aligns, so the raw samples
                // start on a byte boundary.
                cw_.terminate(pcm);
                if (pcm) {
                    // samples: a pattern with runs of zero bits
                    uint32_t v = static_cast<uint32_t>(nd.x * 7919 + nd.y * 104729);
                    auto sample = [&](int bits) {
                        v = v * 1103515245u + 12345u;
                        int r = static_cast<int>((v >> 16) & 7);
                        return r == 0 ? 0u : r == 1 ? (1u << bits) - 1 : (v >> 8) & ((1u << bits) - 1);
                    };
                    for (int i = 0; i < 64; i++)
                        w.u(g.pcm_bd_y, sample(g.pcm_bd_y));
                    int nc = g.cfi == 2 ? 32 : 16;
                    for (int i = 0; i < 2 * nc; i++)
                        w.u(g.pcm_bd_c, sample(g.pcm_bd_c));
                    // 64 luma and 32 or 64 chroma samples fill whole bytes at every bit depth, so
                    // the encoder restarts aligned. The contexts carry on unchanged.
                    cw_.start();
                    continue;
                }
            }
            cw_.decision(ctx[C_PREV_INTRA], 1);  // a most probable mode
            cw_.bypass(0);                       // mpm_idx 0
            cw_.decision(ctx[C_CHROMA_MODE], 0); // DM
            // 4:2:2 has two chroma blocks one above the other per component, each with its own
            // flag.
            for (int c = 0; c < 2; c++)
                for (int t = 0; t < (g.cfi == 2 ? 2 : 1); t++)
                    cw_.decision(ctx[C_CBF_CHROMA], 0);
            cw_.decision(ctx[C_CBF_LUMA + 1], 0);
        }
        // Saved after the second CTB of a tile row, for the start of the next row.
        if (g.wpp && rx == col0[rs] + 1)
            std::memcpy(wpp_ctx, ctx, sizeof(ctx));
        if (k == total - 1)
            std::memcpy(g.ds_ctx, ctx, sizeof(ctx));
        // Before a new substream this zero comes first, and the next pass adds the subset's
        // closing one.
        cw_.terminate(k == total - 1); // end_of_slice_segment_flag
    }
    return subs;
}
