// Reference marking (sliding window, MMCO 1-6), list initialisation and
// modification, and output order of the H.264 decoded picture buffer,
// driven directly on a small sequence.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "s264d_int.h"

namespace {

// One marking command. store() copies a into three header fields at once, so its meaning follows
// from op; a field that op has no use for is written as 0.
struct Mmco {
    int op, a, b;  // a: difference_of_pic_nums_minus1 / long_term_pic_num / max_plus1; b: long_term_frame_idx
};

// Drives the picture buffer without a bitstream: store() fills in the slice header by hand and
// runs one picture through list building, marking and output. The context and its sequence
// parameters live as long as the object, so a fresh object starts with no stored pictures.
class Dpb {
public:
    explicit Dpb(int max_refs, int profile = 77)
    {
        s264_init();
        vcodec_cdsc cd;
        memset(&cd, 0, sizeof cd);
        int err = 0;
        c = s264d_create(&cd, &err);
        memset(&sps, 0, sizeof sps);
        sps.profile_idc = static_cast<uint8_t>(profile);
        sps.level_idc = 30;
        sps.pic_width_in_mbs_minus1 = 1;
        sps.pic_height_in_map_units_minus1 = 1;
        sps.max_num_ref_frames = static_cast<uint8_t>(max_refs);
        c->mb_w = c->mb_h = 2;
        EXPECT_EQ(s264d_seq_alloc(c, &sps), 0);
        // Frame numbers would wrap at 16. The tests stay at 4 or below, so in the marking and list
        // tests a short-term picture's PicNum is simply its frame_num.
        c->max_frame_num = 16;
    }
    ~Dpb() { s264d_delete(c); }

    // Stores one picture; returns the POC output after it, or -100 for none.
    int store(int frame_num, int poc, bool ref, bool idr = false, std::vector<Mmco> ops = {}, int slice_type = 0)
    {
        // Clears what the previous picture or a list test left behind, so old marking or list
        // modification commands cannot act on this one.
        memset(&c->sh, 0, sizeof c->sh);
        c->sh.frame_num = static_cast<uint16_t>(frame_num);
        c->sh.slice_type = static_cast<uint8_t>(slice_type);
        // Asks for 16 entries, more than any test stores, so the resulting list length shows how
        // many references were found.
        c->sh.num_ref_idx_l0_active_minus1 = 15;
        c->sh.num_ref_idx_l1_active_minus1 = 15;
        c->nal.nal_ref_idc = ref ? 1 : 0;
        c->nal.nal_unit_type = idr ? 5 : 1;
        c->idr = idr;
        c->cur_poc = poc;
        // With no commands the flag is 0 and the sliding window does the marking; with commands
        // they replace it.
        c->sh.adaptive_ref_pic_marking_mode_flag = !ops.empty();
        for (size_t i = 0; i < ops.size(); i++) {
            c->sh.memory_management_control_operation[i] = static_cast<uint8_t>(ops[i].op);
            c->sh.difference_of_pic_nums_minus1[i] = static_cast<uint16_t>(ops[i].a);
            c->sh.long_term_pic_num_mmco[i] = static_cast<uint16_t>(ops[i].a);
            c->sh.max_long_term_frame_idx_plus1[i] = static_cast<uint16_t>(ops[i].a);
            c->sh.long_term_frame_idx[i] = static_cast<uint16_t>(ops[i].b);
        }
        c->sh.mmco_count = static_cast<uint8_t>(ops.size());
        // The lists are built before the picture is stored, so it cannot refer to itself. Storing
        // comes before the output request, so the new picture may itself come out, as the Baseline
        // test expects.
        s264d_ref_pic_list_init(c, slice_type);
        // The returned buffer becomes the current one, which the next call stores in turn.
        c->cur_pic = s264d_put_pic_in_dpb(c, c->cur_pic);
        // Takes at most one picture per call; those still waiting are fetched with
        // s264d_dpb_flush.
        s264_picbuf *out = s264d_get_pic_out_from_dpb(c);
        return out ? out->poc : -100;
    }

    // Marking of the stored picture with that POC: 3 short, 7 long, 0 not a
    // reference (or no longer stored).
    int marking(int poc) const
    {
        // The first match wins, so a POC must be unique among the stored pictures for the answer
        // to mean anything. Slots not in use are skipped whatever POC their record holds.
        for (int i = 0; i < c->dpb.slots_total; i++)
            if (c->slot_rec[i].in_use && c->slot_rec[i].poc == poc)
                return c->slot_rec[i].marking;
        return 0;
    }

    // POCs of list 0 or 1 after initialisation for a slice of the given type.
    std::vector<int> list(int l, int slice_type, int frame_num, int poc)
    {
        // Nothing is stored here, so a test can ask for lists at several positions from the same
        // buffer state.
        c->sh.frame_num = static_cast<uint16_t>(frame_num);
        c->cur_poc = poc;
        c->sh.num_ref_idx_l0_active_minus1 = 15;
        c->sh.num_ref_idx_l1_active_minus1 = 15;
        s264d_ref_pic_list_init(c, slice_type);
        return current(l);
    }

    // Reads the list as it stands without rebuilding it, so it also shows the result of a reorder;
    // -1 marks an empty entry.
    std::vector<int> current(int l) const
    {
        std::vector<int> v;
        for (int i = 0; i < c->num_ref_active[l]; i++)
            v.push_back(c->ref_slot[l][i] ? c->ref_slot[l][i]->poc : -1);
        return v;
    }

    s264d_ctx *c;
    s264d_sps sps;
};

// The third reference exceeds the limit of 2, so the one with the lowest frame_num, POC 0, loses
// its marking.
TEST(S264dDpb, SlidingWindowKeepsMaxNumRefFrames)
{
    Dpb d(2);
    d.store(0, 0, true, true);
    d.store(1, 2, true);
    d.store(2, 4, true);
    EXPECT_EQ(d.marking(0), 0);
    EXPECT_EQ(d.marking(2), 3);
    EXPECT_EQ(d.marking(4), 3);
    d.store(3, 6, false);  // a non-reference picture moves nothing
    EXPECT_EQ(d.marking(2), 3);
}

TEST(S264dDpb, MemoryManagementOperations)
{
    struct Case {
        const char *name;
        std::vector<Mmco> ops;
        int m0, m2, m4, cur;  // markings of POC 0, 2, 4 and of the current picture (POC 6)
    };
    // The three earlier pictures have PicNum 0, 1 and 2 for POC 0, 2 and 4. In the double mmco3
    // case, a = 0 gives PicNum 2 index 1 and a = 1 gives PicNum 1 index 0; mmco4 with 1 then
    // allows index 0 alone, so POC 4 is dropped and POC 2 stays long.
    const Case cases[] = {
        // frame_num 3: picNumX = 3 - (a + 1)
        {"mmco1 unmarks PicNum 1", {{1, 1, 0}}, 3, 0, 3, 3},
        {"mmco1 unmarks PicNum 0", {{1, 2, 0}}, 0, 3, 3, 3},
        {"mmco3 makes PicNum 2 long", {{3, 0, 1}}, 3, 3, 7, 3},
        {"mmco3 then mmco2 unmarks it", {{3, 0, 1}, {2, 1, 0}}, 3, 3, 0, 3},
        {"mmco3 twice, mmco4 keeps index 0", {{3, 0, 1}, {3, 1, 0}, {4, 1, 0}}, 3, 7, 0, 3},
        {"mmco4 with 0 drops every long-term", {{3, 0, 0}, {4, 0, 0}}, 3, 3, 0, 3},
        {"mmco3 on a taken index frees the old one", {{3, 0, 2}, {3, 1, 2}}, 3, 7, 0, 3},
        {"mmco5 unmarks all", {{5, 0, 0}}, 0, 0, 0, 3},
        {"mmco6 stores the current picture long", {{6, 0, 3}}, 3, 3, 3, 7},
        {"mmco6 takes the index of another", {{3, 0, 3}, {6, 0, 3}}, 3, 3, 0, 7},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Dpb d(8);
        d.store(0, 0, true, true);
        d.store(1, 2, true);
        d.store(2, 4, true);
        d.store(3, 6, true, false, k.ops);
        // Handled apart because the current picture ends up with POC 0, the same as the first one,
        // so marking() could not tell them apart.
        const bool mmco5 = k.ops[0].op == 5;
        // MMCO 5 flushes the earlier pictures to output and gives the current POC 0.
        if (!mmco5) {
            EXPECT_EQ(d.marking(0), k.m0);
            EXPECT_EQ(d.marking(2), k.m2);
            EXPECT_EQ(d.marking(4), k.m4);
            EXPECT_EQ(d.marking(6), k.cur);
        } else {
            int refs = 0;
            // The picture carrying MMCO 5 counts as frame_num 0 afterwards and is left out; those
            // with frame_num 1 and 2 must have lost their marking.
            for (int i = 0; i < d.c->dpb.slots_total; i++)
                refs += d.c->slot_rec[i].in_use && d.c->slot_rec[i].marking && d.c->slot_rec[i].frame_num != 0;
            EXPECT_EQ(refs, 0);
            EXPECT_EQ(d.c->prev_frame_num, 0);
        }
    }
}

// POC 12 is decoded after POC 14, so expecting 12 first tells PicNum order from POC order.
TEST(S264dDpb, PListByPicNumAndLongTermAfter)
{
    Dpb d(8);
    d.store(0, 0, true, true);
    d.store(1, 10, true);
    d.store(2, 14, true);
    d.store(3, 12, true, false, {{3, 2, 0}});  // PicNum 0 (POC 0) becomes long-term 0
    // Short-term by descending PicNum (frame_num 3, 2, 1), then long-term.
    EXPECT_EQ(d.list(0, 0, 4, 16), (std::vector<int>{12, 14, 10, 0}));
}

TEST(S264dDpb, BListsByPocWithSwapWhenEqual)
{
    Dpb d(8);
    d.store(0, 0, true, true);
    d.store(1, 8, true);
    d.store(2, 4, true);
    // At POC 2, list 0 takes earlier pictures by descending POC (0), then later ones ascending (4,
    // 8); list 1 takes the two groups the other way round.
    EXPECT_EQ(d.list(0, 1, 3, 2), (std::vector<int>{0, 4, 8}));
    EXPECT_EQ(d.list(1, 1, 3, 2), (std::vector<int>{4, 8, 0}));
    EXPECT_EQ(d.list(0, 1, 3, 6), (std::vector<int>{4, 0, 8}));
    EXPECT_EQ(d.list(1, 1, 3, 6), (std::vector<int>{8, 4, 0}));
    // All references before the current picture: list 1 equals list 0, so its first two swap.
    EXPECT_EQ(d.list(0, 1, 3, 10), (std::vector<int>{8, 4, 0}));
    EXPECT_EQ(d.list(1, 1, 3, 10), (std::vector<int>{4, 8, 0}));
}

TEST(S264dDpb, ListModification)
{
    Dpb d(8);
    d.store(0, 0, true, true);
    d.store(1, 2, true);
    d.store(2, 4, true);
    d.store(3, 6, true, false, {{3, 1, 5}});  // POC 2 (PicNum 1) becomes long-term 5
    ASSERT_EQ(d.list(0, 0, 4, 8), (std::vector<int>{6, 4, 0, 2}));
    struct Case {
        std::vector<std::pair<int, int>> ops;  // idc, value
        std::vector<int> want;
    };
    // The prediction starts at the current PicNum, 4. Idc 0 subtracts value + 1, idc 1 adds value
    // + 1, and idc 2 names a long-term picture directly. The chosen picture moves to the next
    // position and the rest keep their order.
    const Case cases[] = {
        {{{0, 3}}, {0, 6, 4, 2}},           // PicNum 4 - 4 = 0 first
        {{{0, 1}, {1, 0}}, {4, 6, 0, 2}},   // PicNum 2, then 2 + 1 = 3
        {{{2, 5}}, {2, 6, 4, 0}},           // long-term 5 first
        {{{0, 9}}, {6, 4, 0, 2}},           // PicNum -6: not there, nothing moves
        {{{0, 0}, {0, 0}, {0, 0}}, {6, 4, 0, 2}},  // 3, 2, then 1 (long-term now): 3 and 2 in place
    };
    for (const Case &k : cases) {
        // Reordering changes the list in place, so the initial order is restored before each case.
        d.list(0, 0, 4, 8);
        // Four entries, matching the four stored references.
        d.c->sh.num_ref_idx_l0_active_minus1 = 3;
        d.c->sh.ref_pic_list_modification_flag[0] = 1;
        int n = 0;
        for (auto [idc, v] : k.ops) {
            d.c->sh.modification_of_pic_nums_idc[0][n] = idc;
            // The value goes into both fields; idc decides which one applies.
            d.c->sh.abs_diff_pic_num_minus1[0][n] = v;
            d.c->sh.long_term_pic_num[0][n] = v;
            n++;
        }
        // Idc 3 ends the commands and is included in the count.
        d.c->sh.modification_of_pic_nums_idc[0][n] = 3;
        d.c->sh.modification_count[0] = n + 1;
        s264d_ref_pic_list_reorder(d.c, 0, 0);
        EXPECT_EQ(d.current(0), k.want);
    }
}

TEST(S264dDpb, ReorderingOutputAndDrain)
{
    Dpb d(4);
    // Decoding order I0 P4 B2 P8 B6, B pictures not references.
    EXPECT_EQ(d.store(0, 0, true, true), -100);
    EXPECT_EQ(d.store(1, 4, true), -100);
    EXPECT_EQ(d.store(2, 2, false), 0);
    // Frame_num stays at 2 because the preceding B picture was not a reference.
    EXPECT_EQ(d.store(2, 8, true), 2);
    EXPECT_EQ(d.store(3, 6, false), 4);
    simgp_img img;
    vcodec_stat st;
    std::vector<int> rest;
    // A return of 0 means a picture was delivered; the loop ends once the buffer is empty.
    while (s264d_dpb_flush(d.c, &img, &st) == 0)
        rest.push_back(st.poc);
    EXPECT_EQ(rest, (std::vector<int>{6, 8}));
}

// The new IDR picture has POC 0, below the waiting 2 and 4, so choosing the smallest POC across
// the IDR boundary would give the wrong order.
TEST(S264dDpb, IdrOutputsEarlierPicturesFirst)
{
    Dpb d(4);
    d.store(0, 0, true, true);
    d.store(1, 4, true);
    d.store(2, 2, false);  // outputs 0
    // A new IDR picture: 2 and 4 still come out before it.
    EXPECT_EQ(d.store(0, 0, true, true), 2);
    EXPECT_EQ(d.store(1, 2, true), 4);
    simgp_img img;
    vcodec_stat st;
    std::vector<int> rest;
    while (s264d_dpb_flush(d.c, &img, &st) == 0)
        rest.push_back(st.poc);
    EXPECT_EQ(rest, (std::vector<int>{0, 2}));
}

// Profile 66 has no reordering, so each picture comes out from the call that stored it.
TEST(S264dDpb, BaselineOutputsAtOnce)
{
    Dpb d(1, 66);
    EXPECT_EQ(d.store(0, 0, true, true), 0);
    EXPECT_EQ(d.store(1, 2, true), 2);
    EXPECT_EQ(d.store(2, 4, true), 4);
}

TEST(S264dDpb, DpbSizeFromLevelAndVui)
{
    s264d_sps s;
    memset(&s, 0, sizeof s);
    s.profile_idc = 77;
    s.level_idc = 30;
    s.pic_width_in_mbs_minus1 = 44;  // 720 x 576: 1620 macroblocks
    s.pic_height_in_map_units_minus1 = 35;
    int reorder = 0, delay = 0;
    // Level 3 allows 8100 macroblocks, and 8100 / 1620 = 5 frames.
    EXPECT_EQ(s264d_dpb_frames(&s, &reorder, &delay), 5);
    EXPECT_EQ(reorder, 1);
    EXPECT_EQ(delay, 3);
    s.level_idc = 42;
    s.pic_width_in_mbs_minus1 = 119;  // 1920 x 1088
    s.pic_height_in_map_units_minus1 = 67;
    // The quotient is about 4.27 and is rounded down.
    EXPECT_EQ(s264d_dpb_frames(&s, &reorder, &delay), 4);  // 13369344 / (8160 * 384)
    s.vui_parameters_present_flag = s.bitstream_restriction_flag = 1;
    s.max_dec_frame_buffering = 0;
    // A declared buffering of 0 still yields one frame, with no reordering.
    EXPECT_EQ(s264d_dpb_frames(&s, &reorder, &delay), 1);
    EXPECT_EQ(reorder, 0);
    // Baseline keeps the reorder depth at 0 even when the stream declares four buffered frames.
    s.profile_idc = 66;
    s.max_dec_frame_buffering = 4;
    s264d_dpb_frames(&s, &reorder, &delay);
    EXPECT_EQ(reorder, 0);
}

}  // namespace
