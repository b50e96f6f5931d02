// Decoded picture buffer: reference marking (sliding window and memory
// management control operations), reference list initialisation and
// modification, storing and output order, draining.
#include <string.h>

#include "s264d_int.h"

namespace {

// The marking field holds 0 for a picture no longer used for reference, 3 for a short-term and 7
// for a long-term reference. Both tests also ask for in_use, so a mark left on a freed slot
// doesn't count.
bool is_short(const s264d_dpb_pic *p) { return p->in_use && p->marking == 3; }
bool is_long(const s264d_dpb_pic *p) { return p->in_use && p->marking == 7; }

// Rebuilds both reference arrays from the slot marks, in slot order rather than by age. The arrays
// and counts go stale as soon as a mark changes, so code that marks or unmarks has to call this
// again before reading them.
void count_refs(s264d_ctx *c)
{
    s264d_dpb &d = c->dpb;
    d.num_short = d.num_long = 0;
    for (int i = 0; i < d.slots_total; i++) {
        s264d_dpb_pic *p = &c->slot_rec[i];
        if (is_short(p))
            d.short_refs[d.num_short++] = p;
        else if (is_long(p))
            d.long_refs[d.num_long++] = p;
    }
}

// Makes frame numbers comparable across the wrap: a short-term reference whose frame_num is above
// the current one was decoded before the counter restarted. With max_frame_num 16 and current
// frame 2, a stored 14 becomes -2 and so sorts as older than 0 or 1.
void wrap_frame_nums(s264d_ctx *c, int cur_frame_num)
{
    for (int i = 0; i < c->dpb.slots_total; i++) {
        s264d_dpb_pic *p = &c->slot_rec[i];
        if (is_short(p))
            p->frame_num_wrap = p->frame_num > cur_frame_num ? p->frame_num - c->max_frame_num : p->frame_num;
        if (is_long(p))
            p->long_term_pic_num = p->long_term_frame_idx;
    }
}

// Ends the reference role and nothing more: in_use stays set because the picture may still be
// waiting for output. Freeing the slot is left to release_if_done, take or the caller.
void unmark(s264d_dpb_pic *p)
{
    p->marking = 0;
    p->is_long_term = 0;
}

// Frees a slot that has been output and is no longer a reference.
void release_if_done(s264d_dpb_pic *p)
{
    if (p->in_use && p->output_done && p->marking == 0) {
        p->in_use = 0;
        p->flush_pending = 0;
    }
}

// Insertion sort in place. The comparisons passed in are strict, so entries that compare equal
// keep their earlier order.
void sort_by(s264d_dpb_pic **v, int n, bool (*before)(const s264d_dpb_pic *, const s264d_dpb_pic *))
{
    for (int i = 1; i < n; i++) {
        s264d_dpb_pic *x = v[i];
        int j = i - 1;
        while (j >= 0 && before(x, v[j])) {
            v[j + 1] = v[j];
            j--;
        }
        v[j + 1] = x;
    }
}

// Writes the parallel arrays for one list over the full S264D_MAX_REFS entries, so nothing
// survives from the previous slice. Null entries within v are accepted and give null or zero
// fields. The active count is the smaller of n and active, while entries of v beyond that count
// are still stored.
void set_list(s264d_ctx *c, int list, s264d_dpb_pic *const *v, int n, int active)
{
    for (int i = 0; i < S264D_MAX_REFS; i++) {
        s264d_dpb_pic *p = i < n ? v[i] : nullptr;
        c->ref_slot[list][i] = p;
        c->ref_list[list][i] = p ? p->pic : nullptr;
        // A short-term and a long-term picture can carry the same number here; ref_is_long tells
        // them apart.
        c->ref_pic_id[list][i] = p ? (p->marking == 7 ? p->long_term_pic_num : p->frame_num_wrap) : 0;
        c->ref_poc[list][i] = p ? p->poc : 0;
        c->ref_lt_num[list][i] = p ? p->long_term_pic_num : 0;
        c->ref_is_long[list][i] = p ? p->marking == 7 : 0;
    }
    c->num_ref_active[list] = static_cast<uint8_t>(n < active ? n : active);
}

// A picture given out one picture late (held) keeps its slot only when no
// spare buffer can take its place: with the spare, slots are chosen as one
// thread chooses them, whose picture was already given out.
s264d_dpb_pic *find_free_slot(s264d_ctx *c)
{
    s264d_dpb &d = c->dpb;
    const bool spare = c->spare_pic != nullptr;
    auto free_slot = [&](const s264d_dpb_pic *p) { return !p->in_use && (spare || !p->held); };
    for (int i = 0; i < d.slots_total; i++)
        if (free_slot(&c->slot_rec[i]))
            return &c->slot_rec[i];
    // A slot can become free without any call having released it yet, so finished pictures are
    // released here before the search resorts to dropping one.
    for (int i = 0; i < d.slots_total; i++) {
        release_if_done(&c->slot_rec[i]);
        if (free_slot(&c->slot_rec[i]))
            return &c->slot_rec[i];
    }
    // Full of pictures still waiting: give up the non-reference one that
    // is next in output order (only a non-conforming stream gets here).
    s264d_dpb_pic *best = nullptr;
    for (int i = 0; i < d.slots_total; i++) {
        s264d_dpb_pic *p = &c->slot_rec[i];
        if (p->marking == 0 && (spare || !p->held) && (!best || p->poc < best->poc))
            best = p;
    }
    if (!best) {
        // Every picture is a reference: drop the oldest short-term one.
        for (int i = 0; i < d.slots_total; i++) {
            s264d_dpb_pic *p = &c->slot_rec[i];
            if (p->marking == 3 && (spare || !p->held) && (!best || p->frame_num_wrap < best->frame_num_wrap))
                best = p;
        }
        // Reached when no slot passed the tests above, for instance when all are long-term
        // references. Slot 0 is taken, or slot 1 if slot 0 is held and there is no spare to stand
        // in for it.
        if (!best)
            best = &c->slot_rec[c->slot_rec[0].held && !spare ? 1 : 0];
    }
    // The slot still has its old buffer and motion arrays attached; s264d_put_pic_in_dpb takes
    // them out when it fills the slot.
    unmark(best);
    best->in_use = 0;
    return best;
}

// Runs the marking commands in stream order, each over all slots, since a later command may depend
// on what an earlier one marked. The wrapped frame numbers are computed once, as no command
// changes frame_num. The current picture isn't in a slot yet, so its long-term choice is left in
// cur_is_long and cur_long_idx.
void mmco_run(s264d_ctx *c, const s264d_slice_hdr *sh, bool *mmco5)
{
    const int curr = sh->frame_num;
    wrap_frame_nums(c, curr);
    for (int k = 0; k < sh->mmco_count; k++) {
        const int op = sh->memory_management_control_operation[k];
        // Works in wrapped numbers, so the result may be negative: with current frame 1 and a
        // coded value of 2 it is 1 - 3 = -2, which matches frame_num 14 when max_frame_num is 16.
        const int pic_num_x = curr - (sh->difference_of_pic_nums_minus1[k] + 1);
        for (int i = 0; i < c->dpb.slots_total; i++) {
            s264d_dpb_pic *p = &c->slot_rec[i];
            switch (op) {
            case 1:
                if (is_short(p) && p->frame_num_wrap == pic_num_x)
                    unmark(p);
                break;
            case 2:
                if (is_long(p) && p->long_term_pic_num == sh->long_term_pic_num_mmco[k])
                    unmark(p);
                break;
            // First half of operation 3: whichever picture holds the long-term index loses it, so
            // that after the assignment below two pictures don't share one index.
            case 3:
                if (is_long(p) && p->long_term_frame_idx == sh->long_term_frame_idx[k])
                    unmark(p);
                break;
            // The coded value is the highest allowed index plus one: 2 keeps indices 0 and 1, and
            // 0 gives a limit of -1, which drops all long-term pictures.
            case 4:
                if (is_long(p) && p->long_term_frame_idx > sh->max_long_term_frame_idx_plus1[k] - 1)
                    unmark(p);
                break;
            case 5:
                unmark(p);
                break;
            // Clears the index for the current picture, which takes it once it is stored in its
            // slot.
            case 6:
                if (is_long(p) && p->long_term_frame_idx == sh->long_term_frame_idx[k])
                    unmark(p);
                break;
            default:
                break;
            }
        }
        // Has to follow the full pass over the slots. Done inside that pass, the newly converted
        // picture could be met again as the old holder of the index and be unmarked.
        if (op == 3) {
            for (int i = 0; i < c->dpb.slots_total; i++) {
                s264d_dpb_pic *p = &c->slot_rec[i];
                if (is_short(p) && p->frame_num_wrap == pic_num_x) {
                    p->marking = 7;
                    p->is_long_term = 1;
                    p->long_term_frame_idx = p->long_term_pic_num = sh->long_term_frame_idx[k];
                    break;
                }
            }
        }
        if (op == 4)
            c->dpb.max_long_term_frame_idx = sh->max_long_term_frame_idx_plus1[k] - 1;
        if (op == 5) {
            c->dpb.max_long_term_frame_idx = -1;
            *mmco5 = true;
        }
        if (op == 6) {
            c->cur_is_long = 1;
            c->cur_long_idx = sh->long_term_frame_idx[k];
        }
        count_refs(c);
    }
}

bool poc_desc(const s264d_dpb_pic *a, const s264d_dpb_pic *b) { return a->poc > b->poc; }
bool poc_asc(const s264d_dpb_pic *a, const s264d_dpb_pic *b) { return a->poc < b->poc; }
bool picnum_desc(const s264d_dpb_pic *a, const s264d_dpb_pic *b) { return a->frame_num_wrap > b->frame_num_wrap; }
bool ltnum_asc(const s264d_dpb_pic *a, const s264d_dpb_pic *b) { return a->long_term_pic_num < b->long_term_pic_num; }

}  // namespace

// Works out how many frames the buffer holds, starting from the level's byte limit divided by the
// size of a frame at 384 bytes per macroblock. Level 40 with 120 x 68 macroblocks gives 12582912 /
// 3133440, so 4 frames. Stream restrictions and the reference count then adjust the figure.
int s264d_dpb_frames(const s264d_sps *s, int *reorder, int *out_delay)
{
    int64_t max_dpb;
    switch (s->level_idc) {
    case 9: max_dpb = 152064; break;  // level 1b as coded by some encoders
    case 10: max_dpb = 152064; break;
    case 11: max_dpb = 345600; break;
    case 12: case 13: case 20: max_dpb = 912384; break;
    case 21: max_dpb = 1824768; break;
    case 22: case 30: max_dpb = 3110400; break;
    case 31: max_dpb = 6912000; break;
    case 32: max_dpb = 7864320; break;
    case 40: case 41: max_dpb = 12582912; break;
    case 42: max_dpb = 13369344; break;
    case 50: max_dpb = 42393600; break;
    case 51: case 52: max_dpb = 70778880; break;
    default: max_dpb = 0; break;
    }
    const int64_t pic = int64_t(s->pic_width_in_mbs_minus1 + 1) * (s->pic_height_in_map_units_minus1 + 1) * 384;
    int64_t frames = max_dpb / pic;
    if (frames > 16)
        frames = 16;
    // Zero comes from a level that isn't in the table or a frame larger than the level's limit.
    // Both get the largest size instead of no buffer.
    if (frames == 0)
        frames = 16;
    // A limit coded in the stream replaces the level's figure, kept within 1 to 16.
    if (s->vui_parameters_present_flag && s->bitstream_restriction_flag) {
        frames = s->max_dec_frame_buffering > 16 ? 16 : s->max_dec_frame_buffering;
        if (frames == 0)
            frames = 1;
    }
    // Applied last, so that the buffer holds at least the number of references the stream
    // declares, even against a smaller coded limit.
    if (frames < s->max_num_ref_frames)
        frames = s->max_num_ref_frames;
    // Profile 66 is Baseline, which has no B slices, and a single frame leaves no room to reorder;
    // in both cases pictures can go out as they are decoded.
    if (s->profile_idc == 66 || frames < 2) {
        *reorder = 0;
        *out_delay = 0;
    } else {
        *reorder = 1;
        *out_delay = frames == 2 ? 2 : 3;
    }
    return static_cast<int>(frames);
}

// Builds the default lists from the current marks: slice type 2 empties both, 0 fills list 0, and
// other values fill both. It must run before s264d_ref_pic_list_reorder, which edits what this
// leaves in ref_slot.
void s264d_ref_pic_list_init(s264d_ctx *c, int slice_type)
{
    count_refs(c);
    wrap_frame_nums(c, c->sh.frame_num);
    s264d_dpb &d = c->dpb;
    s264d_dpb_pic *shorts[S264D_MAX_SLOTS], *longs[S264D_MAX_SLOTS];
    // Sorting is done on copies, so the arrays in the DPB keep their slot order.
    memcpy(shorts, d.short_refs, sizeof(shorts[0]) * d.num_short);
    memcpy(longs, d.long_refs, sizeof(longs[0]) * d.num_long);
    sort_by(longs, d.num_long, ltnum_asc);
    s264d_dpb_pic *l0[2 * S264D_MAX_SLOTS] = {}, *l1[2 * S264D_MAX_SLOTS] = {};
    int n0 = 0, n1 = 0;
    if (slice_type == 2) {
        set_list(c, 0, l0, 0, 0);
        set_list(c, 1, l1, 0, 0);
        return;
    }
    if (slice_type == 0) {
        // Most recent first by wrapped number. At frame 2 with max_frame_num 16, references 14,
        // 15, 0 and 1 come out as 1, 0, 15, 14, followed by the long-term ones in ascending order.
        sort_by(shorts, d.num_short, picnum_desc);
        for (int i = 0; i < d.num_short; i++)
            l0[n0++] = shorts[i];
        for (int i = 0; i < d.num_long; i++)
            l0[n0++] = longs[i];
        set_list(c, 0, l0, n0 > S264D_MAX_REFS ? S264D_MAX_REFS : n0, c->sh.num_ref_idx_l0_active_minus1 + 1);
        set_list(c, 1, l1, 0, 0);
        return;
    }
    // Short-term references are split by output order around the current picture, nearest first on
    // each side. With current POC 8 and references 0, 4, 12 and 16, list 0 is 4, 0, 12, 16 and
    // list 1 is 12, 16, 4, 0.
    s264d_dpb_pic *before[S264D_MAX_SLOTS], *after[S264D_MAX_SLOTS];
    int nb = 0, na = 0;
    for (int i = 0; i < d.num_short; i++) {
        if (shorts[i]->poc <= c->cur_poc)
            before[nb++] = shorts[i];
        else
            after[na++] = shorts[i];
    }
    sort_by(before, nb, poc_desc);
    sort_by(after, na, poc_asc);
    for (int i = 0; i < nb; i++)
        l0[n0++] = before[i];
    for (int i = 0; i < na; i++)
        l0[n0++] = after[i];
    for (int i = 0; i < na; i++)
        l1[n1++] = after[i];
    for (int i = 0; i < nb; i++)
        l1[n1++] = before[i];
    for (int i = 0; i < d.num_long; i++) {
        l0[n0++] = longs[i];
        l1[n1++] = longs[i];
    }
    // Equal lists of more than one entry: the first two of list 1 change places.
    if (n1 > 1 && n0 == n1 && !memcmp(l0, l1, sizeof(l0[0]) * n0)) {
        // This happens when the short-term references all lie on one side of the current picture,
        // or when there are just long-term ones. The comparison uses the full lists, before they
        // are cut to the active size.
        s264d_dpb_pic *t = l1[0];
        l1[0] = l1[1];
        l1[1] = t;
    }
    set_list(c, 0, l0, n0 > S264D_MAX_REFS ? S264D_MAX_REFS : n0, c->sh.num_ref_idx_l0_active_minus1 + 1);
    set_list(c, 1, l1, n1 > S264D_MAX_REFS ? S264D_MAX_REFS : n1, c->sh.num_ref_idx_l1_active_minus1 + 1);
}

int s264d_ref_pic_list_reorder(s264d_ctx *c, int, int list)
{
    const s264d_slice_hdr &sh = c->sh;
    const int active = (list ? sh.num_ref_idx_l1_active_minus1 : sh.num_ref_idx_l0_active_minus1) + 1;
    // One entry more than a list can have, so that an insertion can push the last entry along
    // before the duplicate is removed.
    s264d_dpb_pic *v[S264D_MAX_REFS + 1];
    for (int i = 0; i < S264D_MAX_REFS; i++)
        v[i] = c->ref_slot[list][i];
    v[S264D_MAX_REFS] = nullptr;
    const int curr = sh.frame_num, maxp = c->max_frame_num;
    // Each short-term command codes a difference from the previous command's number, and the first
    // one from the current frame number.
    int pred = curr, ref_idx = 0;
    for (int k = 0; k < sh.modification_count[list] && k < 17; k++) {
        const int idc = sh.modification_of_pic_nums_idc[list][k];
        if (idc == 3)
            break;
        s264d_dpb_pic *pic = nullptr;
        if (idc < 2) {
            const int delta = sh.abs_diff_pic_num_minus1[list][k] + 1;
            int no_wrap = idc == 0 ? pred - delta : pred + delta;
            if (no_wrap < 0)
                no_wrap += maxp;
            else if (no_wrap >= maxp)
                no_wrap -= maxp;
            // The prediction keeps the value in 0 to maxp - 1, while the search needs the wrapped
            // form. At frame 2 with maxp 16, subtracting 4 gives -2, then 14 as the prediction,
            // and -2 again as pic_num.
            pred = no_wrap;
            const int pic_num = no_wrap > curr ? no_wrap - maxp : no_wrap;
            for (int i = 0; i < c->dpb.slots_total && !pic; i++)
                if (is_short(&c->slot_rec[i]) && c->slot_rec[i].frame_num_wrap == pic_num)
                    pic = &c->slot_rec[i];
        } else {
            for (int i = 0; i < c->dpb.slots_total && !pic; i++)
                if (is_long(&c->slot_rec[i]) && c->slot_rec[i].long_term_pic_num == sh.long_term_pic_num[list][k])
                    pic = &c->slot_rec[i];
        }
        // A command whose picture isn't found is skipped, but pred has already moved on, so the
        // commands after it still resolve to the right numbers.
        if (!pic || ref_idx >= active)
            continue;
        // Inserts the picture at ref_idx and closes the gap where it stood before. Moving C to the
        // front of A B C goes through C A B C and ends as C A B, with the extra entry null.
        for (int i = active; i > ref_idx; i--)
            v[i] = v[i - 1];
        v[ref_idx++] = pic;
        int n = ref_idx;
        for (int i = ref_idx; i <= active; i++)
            if (v[i] != pic)
                v[n++] = v[i];
        for (; n <= active; n++)
            v[n] = nullptr;
    }
    // Passing active as the length makes the active count the coded one even if some entries are
    // null; the initial lists count just the pictures found.
    set_list(c, list, v, active, active);
    return 0;
}

// Stores the decoded picture and returns the buffer to decode the next one into. Marking of older
// pictures comes first because it can free the slot needed here. The slot then owns cur, and its
// former buffer passes to the caller.
s264_picbuf *s264d_put_pic_in_dpb(s264d_ctx *c, s264_picbuf *cur)
{
    s264d_dpb &d = c->dpb;
    const s264d_slice_hdr &sh = c->sh;
    const bool idr = c->idr;
    bool mmco5 = false;
    c->cur_is_long = 0;
    c->cur_long_idx = 0;
    if (idr) {
        for (int i = 0; i < d.slots_total; i++) {
            s264d_dpb_pic *p = &c->slot_rec[i];
            unmark(p);
            if (!p->in_use)
                continue;
            // Pictures still waiting are flagged to go out ahead of the new sequence, whose POCs
            // start again and can't be compared with theirs. The header flag discards them
            // instead.
            if (p->output_done || sh.no_output_of_prior_pics_flag)
                p->in_use = 0;
            else
                p->flush_pending = 1;
        }
        d.max_long_term_frame_idx = sh.long_term_reference_flag ? 0 : -1;
        if (sh.long_term_reference_flag) {
            c->cur_is_long = 1;
            c->cur_long_idx = 0;
        }
    } else if (c->nal.nal_ref_idc) {
        if (sh.adaptive_ref_pic_marking_mode_flag) {
            mmco_run(c, &sh, &mmco5);
        } else {
            count_refs(c);
            wrap_frame_nums(c, sh.frame_num);
            const int max_refs = d.max_num_ref_frames ? d.max_num_ref_frames : 1;
            // Sliding window: makes room for the current picture. With a limit of 4 and 3 short
            // plus 1 long, the oldest short-term one is dropped. Long-term pictures are not
            // touched, hence the test on num_short; the recount in the loop is what lets it end.
            while (d.num_short > 0 && d.num_short + d.num_long >= max_refs) {
                s264d_dpb_pic *oldest = d.short_refs[0];
                for (int i = 1; i < d.num_short; i++)
                    if (d.short_refs[i]->frame_num_wrap < oldest->frame_num_wrap)
                        oldest = d.short_refs[i];
                unmark(oldest);
                count_refs(c);
            }
        }
    }
    if (mmco5) {
        // Like an IDR: earlier pictures are all output before this one.
        for (int i = 0; i < d.slots_total; i++) {
            s264d_dpb_pic *p = &c->slot_rec[i];
            unmark(p);
            if (p->in_use && !p->output_done)
                p->flush_pending = 1;
            else
                p->in_use = 0;
        }
        // The current picture now counts as frame 0 with POC 0, as its slot records below, so the
        // state carried to the next picture restarts from zero as well.
        c->prev_poc_msb = 0;
        c->prev_poc_lsb = 0;
        c->frame_num_offset = 0;
        c->prev_ref_frame_num = 0;
        c->prev_frame_num = 0;
    }
    for (int i = 0; i < d.slots_total; i++)
        release_if_done(&c->slot_rec[i]);
    s264d_dpb_pic *slot = find_free_slot(c);
    s264_picbuf *old = slot->pic;
    if (slot->held) {
        // Still to be given out: its buffer leaves the slot until then and
        // the spare, with the same samples, becomes the next picture's (one
        // thread gives the next picture that very buffer: what the next
        // picture leaves undecoded shows the same).
        c->moved_pic = old;
        old = c->spare_pic;
        c->spare_pic = nullptr;
        slot->held = 0;
        const frmbuf &from = c->moved_pic->fb, &to = old->fb;
        // Copies whole planes including the borders above and below, starting at the allocation.
        // Both buffers must therefore have the same strides and heights.
        const size_t y = static_cast<size_t>(from.stride_y) * (from.height + 2 * VCODEC_BORDER_Y);
        const size_t ch = static_cast<size_t>(from.stride_c) * (from.height_c + 2 * VCODEC_BORDER_C);
        memcpy(to.alloc_y, from.alloc_y, y);
        memcpy(to.alloc_cb, from.alloc_cb, ch);
        memcpy(to.alloc_cr, from.alloc_cr, ch);
    }
    slot->pic = cur;
    slot->in_use = 1;
    slot->flush_pending = 0;
    slot->slice_type = sh.slice_type;
    slot->output_done = 0;
    slot->poc = mmco5 ? 0 : c->cur_poc;
    slot->frame_num = mmco5 ? 0 : sh.frame_num;
    slot->frame_num_wrap = slot->frame_num;
    slot->is_long_term = 0;
    slot->marking = 0;
    if (c->nal.nal_ref_idc) {
        slot->marking = c->cur_is_long ? 7 : 3;
        slot->is_long_term = c->cur_is_long;
        slot->long_term_frame_idx = slot->long_term_pic_num = c->cur_long_idx;
    }
    for (int i = 0; i < 16; i++)
        slot->ref_poc[i] = c->ref_poc[0][i];
    // The motion arrays change places by pointer: the slot keeps those of the picture just
    // decoded, for s264d_bslice_colocated, and the decoder gets the slot's old ones to overwrite.
    int8_t *r = slot->mb_ref;
    slot->mb_ref = c->mb_ref;
    c->mb_ref = r;
    int16_t *m = slot->mb_mv;
    slot->mb_mv = c->mb_mv;
    c->mb_mv = m;
    int32_t *ids = slot->mb_refid;
    slot->mb_refid = c->mb_refid;
    c->mb_refid = ids;
    cur->slice_type = sh.slice_type;
    cur->poc = slot->poc;
    count_refs(c);
    return old;
}

namespace {

// Picks the waiting picture with the lowest POC, the lower slot on a tie. With pending_only, just
// those flagged before an IDR or operation 5 are considered.
s264d_dpb_pic *next_out(s264d_ctx *c, bool pending_only)
{
    s264d_dpb_pic *best = nullptr;
    for (int i = 0; i < c->dpb.slots_total; i++) {
        s264d_dpb_pic *p = &c->slot_rec[i];
        if (!p->in_use || p->output_done || (pending_only && !p->flush_pending))
            continue;
        if (!best || p->poc < best->poc)
            best = p;
    }
    return best;
}

// Marks the picture as output and frees its slot unless it is still a reference. The buffer stays
// attached to the slot, so a later store can pass it on for decoding; s264d_dpb_hold is what keeps
// its samples for a late output.
s264_picbuf *take(s264d_ctx *c, s264d_dpb_pic *p)
{
    p->output_done = 1;
    c->dpb.last_out_poc = p->poc;
    s264_picbuf *pic = p->pic;
    pic->poc = p->poc;
    pic->slice_type = p->slice_type;
    if (p->flush_pending || p->marking == 0) {
        p->in_use = 0;
        p->flush_pending = 0;
    }
    return pic;
}

}  // namespace

s264_picbuf *s264d_get_pic_out_from_dpb(s264d_ctx *c)
{
    // Pictures from before an IDR picture come first.
    if (s264d_dpb_pic *p = next_out(c, true))
        return take(c, p);
    if (!c->dpb.reorder) {
        s264d_dpb_pic *p = next_out(c, false);
        return p ? take(c, p) : nullptr;
    }
    // Counts occupied slots, including references that were already output. With out_delay 3, two
    // occupied slots give nothing, and a third releases the waiting picture with the lowest POC.
    int stored = 0;
    for (int i = 0; i < c->dpb.slots_total; i++)
        stored += c->slot_rec[i].in_use;
    if (stored < c->dpb.out_delay)
        return nullptr;
    s264d_dpb_pic *p = next_out(c, false);
    return p ? take(c, p) : nullptr;
}

// Drains without the delay test; repeated calls return the remaining pictures in order, then null.
s264_picbuf *s264d_get_oldest_pic_out_from_dpb(s264d_ctx *c)
{
    if (s264d_dpb_pic *p = next_out(c, true))
        return take(c, p);
    s264d_dpb_pic *p = next_out(c, false);
    return p ? take(c, p) : nullptr;
}

// Resets all slot records, not just the slots_total in use, while buffers and motion arrays stay
// attached for reuse.
void s264d_dpb_drop_all(s264d_ctx *c)
{
    for (int i = 0; i < S264D_MAX_SLOTS; i++) {
        s264d_dpb_pic *p = &c->slot_rec[i];
        unmark(p);
        p->in_use = 0;
        p->flush_pending = 0;
        p->output_done = 1;
        p->held = 0;
    }
    // A picture moved out of its slot and still due for output won't be given out now, so it
    // becomes the spare again. The test needs pending_out, which is cleared just after.
    if (c->moved_pic && c->pending_out == c->moved_pic) {
        c->spare_pic = c->moved_pic;
        c->moved_pic = nullptr;
    }
    c->pending_out = nullptr;
    c->dpb.num_short = c->dpb.num_long = 0;
    c->dpb.count = 0;
    c->dpb.last_out_poc = -1;
    memset(c->ref_list, 0, sizeof c->ref_list);
    memset(c->ref_slot, 0, sizeof c->ref_slot);
    c->num_ref_active[0] = c->num_ref_active[1] = 0;
}

// Points the decoder at the motion data of the first picture in list 1, so the lists must be built
// first. The pointers are borrowed from the slot, and storing a picture into that slot hands the
// arrays on for overwriting.
int s264d_bslice_colocated(s264d_ctx *c)
{
    s264d_dpb_pic *p = c->ref_slot[1][0];
    if (!p || !p->mb_ref)
        return -305;
    c->col_ref = p->mb_ref;
    c->col_mv = p->mb_mv;
    c->col_refid = p->mb_refid;
    return 0;
}

void s264d_dpb_hold(s264d_ctx *c, const s264_picbuf *p, int on)
{
    // The picture may have left its slot while held, in which case no slot carries its flag and
    // the buffer itself has to be returned.
    if (!on && p && p == c->moved_pic) {
        c->spare_pic = c->moved_pic;  // given out: the spare again
        c->moved_pic = nullptr;
        return;
    }
    for (int i = 0; i < S264D_MAX_SLOTS; i++)
        if (c->slot_rec[i].pic == p)
            c->slot_rec[i].held = static_cast<uint8_t>(on);
}
