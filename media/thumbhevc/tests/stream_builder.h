// Writes small HEVC parameter sets and slice headers bit by bit, for
// streams x265 cannot make (tiles, long-term references, many slices,
// unsupported formats).
#pragma once

#include <cstdint>
#include <vector>


// Collects bits from the most significant end: acc holds the n bits of the unfinished byte, and
// bytes holds finished ones. The unfinished bits are missing from bytes until trailing() or
// align_zero() completes them, so one of the two must run before bytes is used.
struct BitWriter {
    std::vector<uint8_t> bytes;
    uint32_t acc = 0;
    int n = 0;
    // Writes the low bits of v, highest first; higher bits of v are dropped without notice and a
    // width of 0 writes nothing. The index lists in make_slice rely on that zero width.
    void u(int bits, uint32_t v)
    {
        for (int i = bits - 1; i >= 0; i--) {
            acc = acc << 1 | ((v >> i) & 1);
            if (++n == 8) {
                bytes.push_back(static_cast<uint8_t>(acc));
                acc = 0;
                n = 0;
            }
        }
    }
    void flag(bool b) { u(1, b); }
    void ue(uint32_t v)
    {
        // The sum is taken in 64 bits so that the largest v does not wrap to 0. For v = 3, x is 4
        // and len is 2, which gives two zeros and then 100, or 00100.
        uint64_t x = static_cast<uint64_t>(v) + 1;
        int len = 0;
        while ((x >> len) > 1)
            len++;
        u(len, 0);
        for (int i = len; i >= 0; i--)
            u(1, static_cast<uint32_t>((x >> i) & 1));
    }
    // Positive values take the odd codes and the rest the even ones: 1, -1, 2, -2 become 1, 2, 3,
    // 4, and 0 stays 0.
    void se(int v) { ue(v > 0 ? 2 * v - 1 : -2 * v); }
    // Writes a one bit and then zeros up to the byte boundary. On a writer that is already aligned
    // this adds a whole byte 0x80, whereas align_zero() adds nothing there.
    void trailing()
    {
        u(1, 1);
        while (n)
            u(1, 0);
    }
    void align_zero()
    {
        while (n)
            u(1, 0);
    }
};

#include "slice_writer.h"

// Position of every payload byte once emulation prevention is inserted.
inline std::vector<size_t> escaped_positions(const std::vector<uint8_t> &payload)
{
    // Must follow the same escape rule as nal(), or the entry points computed from it would be
    // off. Payload 00 00 01 gives 0, 1, 3 and a final 4: the extra last element is the escaped
    // length, so an offset equal to the payload size can still be looked up.
    std::vector<size_t> pos;
    size_t o = 0;
    int zeros = 0;
    for (uint8_t b : payload) {
        if (zeros >= 2 && b <= 3) {
            o++;
            zeros = 0;
        }
        pos.push_back(o++);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    pos.push_back(o);
    return pos;
}

// Start code, two-byte header, payload with emulation prevention.
inline std::vector<uint8_t> nal(int type, const BitWriter &w, int tid = 0)
{
    std::vector<uint8_t> out = {0, 0, 0, 1, static_cast<uint8_t>(type << 1), static_cast<uint8_t>(tid + 1)};
    // The run can start at 0 because the second header byte is tid + 1, which is not zero for a
    // valid tid, so no zeros carry over from the header.
    int zeros = 0;
    for (uint8_t b : w.bytes) {
        if (zeros >= 2 && b <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
}

// Writes 96 bits in total, so it leaves the bit alignment of w as it was. sub_layer_ptl() reuses
// it because a sub-layer's profile and level fields take the same 96 bits.
inline void ptl_main(BitWriter &w)
{
    w.u(2, 0);
    w.flag(0);
    w.u(5, 1);
    w.u(32, 0x60000000); // compatible with Main and Main 10
    w.u(4, 0b1001);
    w.u(7, 0);
    w.flag(0);
    w.u(32, 0);
    w.u(3, 0);
    w.flag(0); // inbld
    w.u(8, 93);
}

// Must directly follow ptl_main(). With one sub-layer it writes nothing; otherwise it writes
// presence flags for the lower sub-layers and a profile and level for sub-layer 0 alone.
inline void sub_layer_ptl(BitWriter &w, int sub_layers)
{
    for (int i = 0; i < sub_layers - 1; i++) {
        w.flag(i == 0);
        w.flag(i == 0);
    }
    // Pads the flag pairs to eight, 16 bits in all: three sub-layers give two real pairs and six
    // zero pairs.
    if (sub_layers > 1)
        for (int i = sub_layers - 1; i < 8; i++)
            w.u(2, 0);
    for (int i = 0; i < sub_layers - 1; i++)
        if (i == 0)
            ptl_main(w);
}

inline std::vector<uint8_t> make_vps(int sub_layers = 1)
{
    BitWriter w;
    w.u(4, 0);
    w.u(2, 3);
    w.u(6, 0);
    w.u(3, static_cast<uint32_t>(sub_layers - 1));
    w.flag(1);
    w.u(16, 0xFFFF);
    ptl_main(w);
    sub_layer_ptl(w, sub_layers);
    // Set, so the ordering values follow for each sub-layer, as in the loop below; a clear flag
    // would call for a single triple.
    w.flag(1);
    for (int i = 0; i < sub_layers; i++) {
        w.ue(4);
        w.ue(0);
        w.ue(0);
    }
    w.u(6, 0);
    w.ue(0);
    w.flag(0);
    w.flag(0);
    w.trailing();
    return nal(32, w);
}

// The defaults describe a 64x64 4:2:0 picture of 8 bits with 16x16 CTUs, which is four CTUs each
// way.
struct SpsOpt {
    int width = 64, height = 64;
    int cfi = 1;
    // A negative bit_depth_c means the same depth as luma. Depths below 8 cannot be expressed,
    // since the SPS stores depth minus 8.
    int bit_depth = 8, bit_depth_c = -1;
    int log2_ctb = 4;
    int log2_poc_lsb = 8;
    int reorder = 0;
    int lt_present = 0;
    int conf_bottom = 0; // in chroma rows of 4:2:0
    int sub_layers = 1;  // above 1: sub-layer 0 carries profile and level
    std::vector<int> lt_sps_lsb; // long-term POC LSBs listed in the SPS
    // When pcm_bd_y is above 0, pcm_bd_c must be set too: both are written minus one in four bits,
    // which covers 1 to 16.
    int pcm_bd_y = 0, pcm_bd_c = 0; // PCM sample bit depths; 0: no PCM
};


// Besides building the unit, records the picture's size and format in test_geometry(). make_pps()
// and make_slice() read that shared state, so the SPS must be built before them, and building
// another SPS changes what they see.
inline std::vector<uint8_t> make_sps(const SpsOpt &o)
{
    BitWriter w;
    TestGeometry &g = test_geometry();
    g.width = o.width;
    g.height = o.height;
    g.log2_ctb = o.log2_ctb;
    g.cfi = o.cfi;
    g.bit_depth = o.bit_depth;
    g.bit_depth_c = o.bit_depth_c < 0 ? o.bit_depth : o.bit_depth_c;
    g.pcm_bd_y = o.pcm_bd_y;
    g.pcm_bd_c = o.pcm_bd_c;
    w.u(4, 0);
    w.u(3, static_cast<uint32_t>(o.sub_layers - 1));
    w.flag(1);
    ptl_main(w);
    sub_layer_ptl(w, o.sub_layers);
    w.ue(0);
    w.ue(o.cfi);
    if (o.cfi == 3)
        w.flag(0);
    w.ue(o.width);
    w.ue(o.height);
    w.flag(o.conf_bottom != 0);
    if (o.conf_bottom) {
        w.ue(0);
        w.ue(0);
        w.ue(0);
        // For 4:2:0 one unit is two luma rows: height 64 with conf_bottom 4 shows 56 rows.
        w.ue(o.conf_bottom);
    }
    w.ue(o.bit_depth - 8);
    w.ue((o.bit_depth_c < 0 ? o.bit_depth : o.bit_depth_c) - 8);
    w.ue(o.log2_poc_lsb - 4);
    w.flag(1);
    for (int i = 0; i < o.sub_layers; i++) {
        w.ue(4);
        w.ue(o.reorder);
        w.ue(0);
    }
    w.ue(0);                // min cb 8
    w.ue(o.log2_ctb - 3);
    w.ue(0);                // min tb 4
    // Caps the largest transform at 32x32: log2_ctb 6 and 5 both give 3, while 4 gives 2, a 16x16
    // transform.
    w.ue(o.log2_ctb > 5 ? 3 : o.log2_ctb - 2);
    w.ue(0);
    w.ue(0);
    w.flag(0);              // scaling lists
    w.flag(0);              // amp
    w.flag(0);              // sao
    w.flag(o.pcm_bd_y > 0); // pcm
    if (o.pcm_bd_y > 0) {
        w.u(4, static_cast<uint32_t>(o.pcm_bd_y - 1));
        w.u(4, static_cast<uint32_t>(o.pcm_bd_c - 1));
        w.ue(0); // 8x8 up to
        // The largest PCM block is the CTU but at most 32x32: log2_ctb 4 gives 1, which is 16x16,
        // and 6 gives 2.
        w.ue(static_cast<uint32_t>((o.log2_ctb < 5 ? o.log2_ctb : 5) - 3));
        w.flag(1); // pcm_loop_filter_disabled_flag
    }
    // With no sets listed here, make_slice() has to spell out its own short-term set in the header
    // of each non-IDR slice.
    w.ue(0);                // short-term sets
    w.flag(o.lt_present);
    if (o.lt_present) {
        w.ue(static_cast<uint32_t>(o.lt_sps_lsb.size()));
        for (int l : o.lt_sps_lsb) {
            // The field is log2_poc_lsb bits wide, so SliceOpt::log2_poc_lsb has to match the SPS
            // for its own LSB fields to parse. The flag after it marks the entry as usable for
            // reference by the current picture.
            w.u(o.log2_poc_lsb, static_cast<uint32_t>(l));
            w.flag(1);
        }
    }
    // This flag keeps temporal motion vector prediction off, which is why make_slice() writes no
    // temporal MVP flag and no collocated picture fields.
    w.flag(0);
    w.flag(0);
    w.flag(0);              // vui
    w.flag(0);              // extension
    w.trailing();
    return nal(33, w);
}

// Some of these choices must be repeated by hand in SliceOpt, such as lists_mod and whether tiles
// or wavefronts call for entry points, because make_slice() does not look them up.
struct PpsOpt {
    int id = 0;
    int tiles_cols = 1, tiles_rows = 1;
    bool uniform = true;
    // Sizes in CTUs. With uniform off, the lists need tiles_cols - 1 and tiles_rows - 1 entries,
    // since the counts are written separately from the lists.
    std::vector<int> col_widths, row_heights; // explicit, minus the last
    bool lists_mod = false;
    bool wpp = false;
    int init_qp_minus26 = 0;
    bool dependent_slices = false;
    bool no_deblock = false; // deblocking off in the PPS
};

// Also stores the tile layout, wavefront, deblocking and initial QP settings in test_geometry().
// That state has room for one PPS whatever its id, so slices for a PPS should be built before the
// next PPS is made.
inline std::vector<uint8_t> make_pps(const PpsOpt &o)
{
    BitWriter w;
    TestGeometry &g = test_geometry();
    g.tile_cols = o.tiles_cols;
    g.tile_rows = o.tiles_rows;
    g.col_widths.clear();
    g.row_heights.clear();
    if (!o.uniform) {
        int ctb = 1 << g.log2_ctb, sum = 0;
        for (int c : o.col_widths)
            sum += c;
        g.col_widths = o.col_widths;
        // The geometry needs the last column too, so it is derived as what remains: width 64 with
        // 16x16 CTUs is 4 columns, and widths {1, 2} leave 1. The PPS itself carries just the
        // explicit ones.
        g.col_widths.push_back((g.width + ctb - 1) / ctb - sum);
        sum = 0;
        for (int r : o.row_heights)
            sum += r;
        g.row_heights = o.row_heights;
        g.row_heights.push_back((g.height + ctb - 1) / ctb - sum);
    }
    g.wpp = o.wpp;
    g.no_deblock = o.no_deblock;
    g.init_qp = 26 + o.init_qp_minus26;
    w.ue(o.id);
    w.ue(0);
    w.flag(o.dependent_slices);
    w.flag(0);
    w.u(3, 0);
    w.flag(0);
    w.flag(0);
    // The default active reference count is one for each list; a slice that uses more has to
    // override it through num_ref_l0.
    w.ue(0);
    w.ue(0);
    w.se(o.init_qp_minus26);
    w.flag(0);
    w.flag(0);
    w.flag(0);
    w.se(0);
    w.se(0);
    // The four flags from here and the earlier zero ones keep optional fields such as chroma QP
    // offsets and weighting tables out of the slice header, so turning one on may mean extending
    // make_slice().
    w.flag(0);
    w.flag(0);
    w.flag(0);
    w.flag(0);
    bool tiles = o.tiles_cols > 1 || o.tiles_rows > 1;
    w.flag(tiles);
    w.flag(o.wpp);
    if (tiles) {
        w.ue(o.tiles_cols - 1);
        w.ue(o.tiles_rows - 1);
        w.flag(o.uniform);
        if (!o.uniform) {
            for (int c : o.col_widths)
                w.ue(c - 1);
            for (int r : o.row_heights)
                w.ue(r - 1);
        }
        w.flag(1);
    }
    w.flag(1);  // loop filter across slices
    w.flag(o.no_deblock); // deblocking control
    if (o.no_deblock) {
        w.flag(0); // no override
        w.flag(1); // pps_deblocking_filter_disabled_flag
    }
    w.flag(0);  // scaling list data
    w.flag(o.lists_mod);
    w.ue(0);
    w.flag(0);
    w.flag(0);
    w.trailing();
    return nal(34, w);
}

// address_bits must be the width the decoder derives from the picture size: 16 CTUs need 4 bits. A
// dependent segment needs first set to false, because its flag is written on that path alone.
struct SliceOpt {
    int nal_type = 19;
    int tid = 0;
    int pps_id = 0;
    bool first = true;
    uint32_t address = 0;
    int address_bits = 0;
    int slice_type = 2;
    int poc_lsb = 0;
    int log2_poc_lsb = 8;
    std::vector<int> neg, pos; // explicit short-term set: delta POCs, all used
    std::vector<int> lt_lsb;   // long-term entries by POC LSB, used
    bool lt_present = false;
    int num_ref_l0 = -1;       // override when >= 0
    bool entry_points = false; // the PPS has tiles or wavefronts
    bool auto_entry = false;   // entry points from the slice data written
    std::vector<uint32_t> entry_offsets; // entry_point_offset_minus1 + 1 each
    int qp_delta = 0;
    std::vector<int> lt_idx;        // long-term entries taken from the SPS list
    int lt_sps_count = 0;           // size of that list
    std::vector<int> list_entry_l0; // ref_pic_list_modification when not empty
    bool lists_mod = false;         // the PPS allows list modification
    int dependent = -1;             // dependent_slice_segment_flag when >= 0
    int ctu_count = -1;             // CTUs the segment holds; -1: to the picture's end
    int slice_addr = -1;            // a dependent segment's slice address (default: address)
};

inline std::vector<uint8_t> make_slice(const SliceOpt &o)
{
    BitWriter w;
    w.flag(o.first);
    // NAL types 16 to 23 are the random access pictures, whose header has an extra flag about
    // output of earlier pictures.
    if (o.nal_type >= 16 && o.nal_type <= 23)
        w.flag(0);
    w.ue(o.pps_id);
    if (!o.first && o.dependent >= 0)
        w.flag(o.dependent);
    if (!o.first)
        w.u(o.address_bits, o.address);
    if (o.dependent == 1) {
        w.trailing();
        // A dependent segment has no QP of its own, so it takes the slice_qp that the last
        // independent slice stored; that slice must be built first.
        write_slice_data(w, test_geometry().slice_qp, o.address, o.ctu_count,
                         o.slice_addr >= 0 ? static_cast<uint32_t>(o.slice_addr) : o.address, true);
        return nal(o.nal_type, w, o.tid);
    }
    w.ue(o.slice_type);
    bool idr = o.nal_type == 19 || o.nal_type == 20;
    if (!idr) {
        w.u(o.log2_poc_lsb, static_cast<uint32_t>(o.poc_lsb));
        w.flag(0); // own short-term set
        w.ue(static_cast<uint32_t>(o.neg.size()));
        w.ue(static_cast<uint32_t>(o.pos.size()));
        int prev = 0;
        for (int d : o.neg) {
            // Deltas are coded as the gap to the previous one, minus one: neg {-1, -3} writes 0
            // and 1. So neg must strictly fall and pos strictly rise, both starting away from 0.
            w.ue(static_cast<uint32_t>(prev - d - 1));
            w.flag(1);
            prev = d;
        }
        prev = 0;
        for (int d : o.pos) {
            w.ue(static_cast<uint32_t>(d - prev - 1));
            w.flag(1);
            prev = d;
        }
        if (o.lt_present) {
            if (o.lt_sps_count > 0)
                w.ue(static_cast<uint32_t>(o.lt_idx.size()));
            w.ue(static_cast<uint32_t>(o.lt_lsb.size()));
            int bits = 0;
            // Index width is the base-2 logarithm of the list size, rounded up: 3 entries take 2
            // bits, and a single entry takes 0, so its index writes nothing.
            while ((1 << bits) < o.lt_sps_count)
                bits++;
            for (int i : o.lt_idx) {
                w.u(bits, static_cast<uint32_t>(i));
                w.flag(0);
            }
            for (int l : o.lt_lsb) {
                w.u(o.log2_poc_lsb, static_cast<uint32_t>(l));
                w.flag(1);
                w.flag(0);
            }
        }
    }
    if (o.slice_type != 2) {
        w.flag(o.num_ref_l0 >= 0);
        if (o.num_ref_l0 >= 0) {
            w.ue(o.num_ref_l0 - 1);
            if (o.slice_type == 0)
                w.ue(0);
        }
        // Counts every entry because all of them are flagged as used. The modification syntax
        // exists just for totals above one, and each list entry takes enough bits for an index
        // below the total, 2 bits for 3 pictures.
        int total = static_cast<int>(o.neg.size() + o.pos.size() + o.lt_idx.size() + o.lt_lsb.size());
        if (o.lists_mod && total > 1) {
            w.flag(!o.list_entry_l0.empty());
            int bits = 0;
            while ((1 << bits) < total)
                bits++;
            for (int e : o.list_entry_l0)
                w.u(bits, static_cast<uint32_t>(e));
            if (o.slice_type == 0)
                w.flag(0);
        }
        if (o.slice_type == 0)
            w.flag(0);
        w.ue(0); // five_minus_max_num_merge_cand
    }
    w.se(o.qp_delta);
    // With SAO off in the SPS and deblocking off in the PPS, the standard leaves this flag out, so
    // writing it would shift the fields that follow.
    if (!test_geometry().no_deblock)
        w.flag(1); // slice_loop_filter_across_slices_enabled_flag
    // The slice data goes to its own writer because the header may be rebuilt several times while
    // the data stays the same. Just its whole bytes are copied later, so it has to end on a byte
    // boundary.
    BitWriter data;
    std::vector<size_t> subs;
    test_geometry().slice_qp = test_geometry().init_qp + o.qp_delta;
    subs = write_slice_data(data, test_geometry().slice_qp, o.first ? 0 : o.address, o.ctu_count,
                            o.first ? 0 : o.address, false, o.slice_type);
    std::vector<uint32_t> offsets = o.entry_offsets;
    if (o.auto_entry) {
        offsets.clear();
        // First guess without inserted bytes: the size of each substream but the last, which needs
        // no entry point.
        for (size_t k = 1; k < subs.size(); k++)
            offsets.push_back(static_cast<uint32_t>(subs[k] - subs[k - 1]));
    }
    // entry points count the emulation prevention bytes: rewrite until stable
    for (int attempt = 0; attempt < 4; attempt++) {
        BitWriter hw = w;
        if (o.entry_points) {
            hw.ue(static_cast<uint32_t>(offsets.size()));
            if (!offsets.empty()) {
                // Announces 16-bit offsets, stored minus one, so a substream may have 1 to 65536
                // bytes.
                hw.ue(15);
                for (uint32_t e : offsets)
                    hw.u(16, e - 1);
            }
        }
        hw.trailing();
        size_t head = hw.bytes.size();
        hw.bytes.insert(hw.bytes.end(), data.bytes.begin(), data.bytes.end());
        // Offsets supplied by the caller are written as given and never corrected, which allows
        // deliberately wrong ones.
        if (!o.auto_entry || subs.size() < 2)
            return nal(o.nal_type, hw, o.tid);
        // Escapes header and data together, since a run of zeros can cross from one into the
        // other. A 100-byte substream that gains one inserted byte gets offset 101, which changes
        // the header and calls for another pass.
        std::vector<size_t> esc = escaped_positions(hw.bytes);
        std::vector<uint32_t> again;
        for (size_t k = 1; k < subs.size(); k++)
            again.push_back(static_cast<uint32_t>(esc[head + subs[k]] - esc[head + subs[k - 1]]));
        if (again == offsets)
            return nal(o.nal_type, hw, o.tid);
        offsets = again;
    }
    // Reached when four passes do not settle; the caller gets an empty vector instead of a unit
    // with wrong offsets.
    return {};
}
