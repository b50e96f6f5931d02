// Decoded picture buffer: picture records, reference marking, reference
// lists, output order and reuse of picture memory.
#include "arac_ctx.h"

#include <cstdlib>
#include <cstring>

namespace {

// Decoded pictures live in one array of records ordered by role: references in slots below n_ref,
// other filled records below count, free records behind them. Marking turns the reference picture
// set into slot numbers, list building turns those into pointers and POCs, get_empty_pic hands out
// memory, and put_pic files the decoded result for out_pic to pick by out_poc. Slot numbers from
// marking hold only until a record moves, so the lists must be built before that. Between
// get_empty_pic and put_pic a picture sits in no slot and is tracked through cur.
constexpr uint8_t REF_SHORT = 3, REF_LONG = 1;
// list candidates at and above this index stand for missing references
constexpr uint8_t MISSING_BASE = 64;

// The third missing picture gets list entry 66 and its POC goes to missing_poc[2]. Both limits are
// checked before either array is written; past them the entry is dropped.
void add_missing(arac_picman *pm, uint8_t *list, uint8_t *count, int32_t poc)
{
    if (*count >= 16 || pm->n_missing >= 16)
        return;
    pm->missing_poc[pm->n_missing] = poc;
    list[(*count)++] = static_cast<uint8_t>(MISSING_BASE + pm->n_missing++);
}

// A record without a picture or image counts as 0 holders, so a test for exactly 1 fails on it
// while a test for at most 1 passes.
int imgb_refs(const arac_picbuf *p) { return p && p->imgb ? p->imgb->getref(p->imgb) : 0; }

void release_pic(arac_picman *pm, arac_picbuf *p)
{
    if (!p)
        return;
    if (pm->rec.release)
        pm->rec.release(&pm->rec, p);
    else
        arac_picbuf_free(p);
}

// Moves the record at index to the last slot as a free record.
arac_picbuf *take(arac_picman *pm, int index, uint8_t **m1, uint8_t **m2)
{
    arac_pic *rec = pm->slot[index];
    arac_picbuf *pic = rec->pic;
    *m1 = rec->refidx_map;
    *m2 = rec->mv_map;
    for (int i = index; i < pm->capacity - 1; i++)
        pm->slot[i] = pm->slot[i + 1];
    pm->slot[pm->capacity - 1] = rec;
    // The record stays in the array while the caller takes over the picture and both maps. The
    // pointers must be cleared because put_pic later zeroes a free record without freeing what it
    // points to.
    rec->pic = nullptr;
    rec->refidx_map = rec->mv_map = nullptr;
    pm->count--;
    if (index < pm->n_ref)
        pm->n_ref--;
    return pic;
}

// The size is compared with the allocation record, so a picture kept from before a size change
// fails here and is replaced.
bool same_format(const arac_picman *pm, const arac_picbuf *p, int bd, int cfi)
{
    return p->width == pm->rec.width && p->height == pm->rec.height && p->bit_depth == bd &&
           p->chroma_format_idc == cfi;
}

} // namespace

extern "C" {

int arac_picman_init(arac_picman *pm, int capacity, int, const arac_pic_alloc_rec *rec)
{
    if (capacity > ARAC_DPB_SIZE)
        capacity = ARAC_DPB_SIZE;
    if (!pm->slot[0] && capacity > 0) {
        for (int i = 0; i < capacity; i++) {
            pm->slot[i] = static_cast<arac_pic *>(std::calloc(1, sizeof(arac_pic)));
            if (!pm->slot[i]) {
                // Everything is undone on failure; with slot[0] null again, a later call starts
                // the allocation afresh.
                for (int j = 0; j < ARAC_DPB_SIZE; j++) {
                    std::free(pm->slot[j]);
                    pm->slot[j] = nullptr;
                }
                return ARACD_ERR_OUT_OF_MEMORY;
            }
        }
    }
    pm->capacity = static_cast<uint8_t>(capacity);
    pm->cur = nullptr;
    pm->cur_refidx_map = pm->cur_mv_map = nullptr;
    pm->pending = 0;
    pm->last_out_poc = ARAC_POC_NONE;
    if (rec)
        pm->rec = *rec;
    return 0;
}

int arac_picman_deinit(arac_picman *pm)
{
    for (int i = 0; i < ARAC_DPB_SIZE; i++) {
        arac_pic *r = pm->slot[i];
        if (!r)
            continue;
        release_pic(pm, r->pic);
        std::free(r->refidx_map);
        std::free(r->mv_map);
        std::free(r);
        pm->slot[i] = nullptr;
    }
    // A picture handed out but not yet filed is in no slot, so the loop above cannot reach it or
    // its maps.
    if (pm->cur) {
        release_pic(pm, pm->cur);
        std::free(pm->cur_refidx_map);
        std::free(pm->cur_mv_map);
        pm->cur = nullptr;
        pm->cur_refidx_map = pm->cur_mv_map = nullptr;
    }
    pm->count = pm->n_ref = 0;
    return 0;
}

// Starts a new POC sequence while pictures of the old one may still wait for output. The records
// stay where they are; setting n_ref to 0 is what turns the references into ordinary pictures.
void arac_picman_idr_reset(arac_picman *pm)
{
    for (int i = 0; i < pm->n_ref; i++)
        pm->slot[i]->ref = 0;
    pm->n_ref = 0;
    pm->n_before = pm->n_after = pm->n_lt = 0;
    std::memset(pm->before, 0xFF, sizeof(pm->before));
    std::memset(pm->after, 0xFF, sizeof(pm->after));
    // The largest waiting out_poc is mapped to -1, so old pictures sort below the new IDR picture
    // at POC 0. With 4 and 8 waiting, m is 8 and they become -5 and -1; with none waiting the
    // shift is 0.
    int64_t m = -1;
    int waiting = 0;
    for (int i = 0; i < pm->count; i++) {
        arac_pic *r = pm->slot[i];
        if (pm->flush || r->out) {
            if (r->out)
                waiting++;
            if (r->out_poc > m)
                m = r->out_poc;
        }
    }
    for (int i = 0; i < pm->count; i++) {
        arac_pic *r = pm->slot[i];
        if (pm->flush || r->out)
            r->out_poc = static_cast<int32_t>(r->out_poc - (m + 1));
    }
    pm->pending = pm->flush ? pm->count : waiting;
    pm->last_out_poc = ARAC_POC_NONE;
    pm->poc_floor = 0;
}

int arac_picman_reset(arac_picman *pm)
{
    arac_picman_idr_reset(pm);
    // Pictures not yet output are given up, but their records keep the memory for get_empty_pic to
    // reuse.
    for (int i = 0; i < pm->count; i++)
        pm->slot[i]->out = 0;
    pm->pending = 0;
    pm->flush = 0;
    pm->poc_floor = 0;
    return 0;
}

// Moves at most one unmarked record per call to the end of the filled part; count stays, since the
// picture may still wait for output. With n_ref 3, count 5 and slot 1 unmarked, that record goes
// to slot 4 and slots 2 to 4 move down by one.
void arac_picman_drop_unref(arac_picman *pm)
{
    for (int i = 0; i < pm->n_ref; i++) {
        if (pm->slot[i]->ref == 0) {
            arac_pic *r = pm->slot[i];
            for (int j = i; j < pm->count - 1; j++)
                pm->slot[j] = pm->slot[j + 1];
            pm->slot[pm->count - 1] = r;
            pm->n_ref--;
            return;
        }
    }
}

int arac_picman_rps_marking_st(arac_picman *pm, const aracd_rps *rps, int is_idr)
{
    if (is_idr) {
        arac_picman_idr_reset(pm);
        return 0;
    }
    pm->n_before = pm->n_after = pm->n_lt = 0;
    std::memset(pm->before, 0xFF, sizeof(pm->before));
    std::memset(pm->after, 0xFF, sizeof(pm->after));
    std::memset(pm->lt, 0xFF, sizeof(pm->lt));
    // Marks the slots already claimed by an entry, so no picture serves two entries and the
    // unclaimed ones can be unmarked at the end.
    bool kept[ARAC_DPB_SIZE] = {};
    pm->n_missing = 0;
    int nst = rps->NumDeltaPocs;
    int nlt = rps->NumLongTerm;
    // long-term entries first: a picture named long-term is never also
    // taken as a short-term reference (H.265 8.3.2)
    for (int i = nst; i < nst + nlt && i < ARAC_RPS_MAX; i++) {
        bool found = false;
        for (int j = 0; j < pm->n_ref && !found; j++) {
            arac_pic *r = pm->slot[j];
            // Without the MSB flag only the low POC bits count: with a mask of 255, a picture of
            // POC 260 matches an entry of 4.
            bool match = rps->delta_poc_msb_present_flag[i]
                             ? r->poc == rps->Poc[i]
                             : (static_cast<uint32_t>(r->poc) & rps->PocLsbMask) == static_cast<uint32_t>(rps->Poc[i]);
            if (match && !kept[j]) {
                kept[j] = true;
                found = true;
                r->ref = REF_LONG;
                // An entry the current picture does not use still keeps its picture marked, but
                // stays out of the list.
                if (rps->UsedByCurrPic[i] && pm->n_lt < 16)
                    pm->lt[pm->n_lt++] = static_cast<uint8_t>(j);
            }
        }
        if (!found && rps->UsedByCurrPic[i])
            add_missing(pm, pm->lt, &pm->n_lt, rps->Poc[i]);
    }
    for (int i = 0; i < nst; i++) {
        bool found = false;
        for (int j = 0; j < pm->n_ref; j++) {
            arac_pic *r = pm->slot[j];
            if (r->ref == REF_SHORT && r->poc == rps->Poc[i] && !kept[j]) {
                kept[j] = true;
                found = true;
                if (rps->UsedByCurrPic[i]) {
                    if (rps->DeltaPoc[i] < 0 && pm->n_before < 16)
                        pm->before[pm->n_before++] = static_cast<uint8_t>(j);
                    else if (rps->DeltaPoc[i] > 0 && pm->n_after < 16)
                        pm->after[pm->n_after++] = static_cast<uint8_t>(j);
                }
                break;
            }
        }
        if (!found && rps->UsedByCurrPic[i])
            add_missing(pm, rps->DeltaPoc[i] < 0 ? pm->before : pm->after,
                        rps->DeltaPoc[i] < 0 ? &pm->n_before : &pm->n_after, rps->Poc[i]);
    }
    // A picture no entry names loses its mark, unless its image has holders besides the buffer;
    // then it stays among the references until a later marking finds it let go.
    for (int j = 0; j < pm->n_ref; j++)
        if (!kept[j] && imgb_refs(pm->slot[j]->pic) <= 1)
            pm->slot[j]->ref = 0;
    return 0;
}

void arac_picman_ref_list_init(arac_picman *pm, int, int num_l0, int num_l1, const uint8_t *e0,
                               const uint8_t *e1, aracd_slice_refs *out)
{
    for (int l = 0; l < 2; l++) {
        out->list[l].length = 0;
        for (int i = 0; i < 16; i++) {
            out->list[l].pic[i] = nullptr;
            out->list[l].refidx_map[i] = out->list[l].mv_map[i] = nullptr;
            out->list[l].slice_pocs[i] = nullptr;
            out->list[l].slice_start[i] = nullptr;
            out->list[l].poc[i] = 0;
            out->list[l].lt[i] = 0;
        }
    }
    int total = pm->n_before + pm->n_after + pm->n_lt;
    if (total == 0)
        return;
    // Each of the three sets holds at most 16 entries, hence 48. List 0 starts with the earlier
    // pictures, list 1 with the later ones, and long-term pictures end both.
    uint8_t cand[2][48];
    int n = 0;
    for (int i = 0; i < pm->n_before; i++)
        cand[0][n++] = pm->before[i];
    for (int i = 0; i < pm->n_after; i++)
        cand[0][n++] = pm->after[i];
    for (int i = 0; i < pm->n_lt; i++)
        cand[0][n++] = pm->lt[i];
    n = 0;
    for (int i = 0; i < pm->n_after; i++)
        cand[1][n++] = pm->after[i];
    for (int i = 0; i < pm->n_before; i++)
        cand[1][n++] = pm->before[i];
    for (int i = 0; i < pm->n_lt; i++)
        cand[1][n++] = pm->lt[i];
    for (int l = 0; l < 2; l++) {
        int num = l ? num_l1 : num_l0;
        if (num > 16)
            num = 16;
        const uint8_t *entry = l ? e1 : e0;
        for (int i = 0; i < num; i++) {
            // Without explicit entries the candidates repeat in turn: with 2 candidates and 3
            // active entries, k runs 0, 1, 0. An explicit entry past the end falls back to the
            // same rule.
            int k = entry ? entry[i] : i % total;
            if (k >= total)
                k = i % total;
            aracd_slice_list &L = out->list[l];
            L.lt[i] = static_cast<uint8_t>(k >= pm->n_before + pm->n_after);
            if (cand[l][k] >= MISSING_BASE) {
                // a reference the stream names but the buffer lacks: the
                // prediction reads a grey picture, never stale samples
                L.poc[i] = pm->missing_poc[cand[l][k] - MISSING_BASE];
                continue;
            }
            arac_pic *r = pm->slot[cand[l][k]];
            L.pic[i] = r->pic;
            L.poc[i] = r->poc;
            L.refidx_map[i] = r->refidx_map;
            L.mv_map[i] = r->mv_map;
            // These pointers lead into the record itself, so they are good only until put_pic
            // fills that record anew.
            L.slice_pocs[i] = r->slice_pocs;
            L.slice_start[i] = &r->slice_start;
        }
        out->list[l].length = static_cast<uint8_t>(num);
    }
}

void arac_picman_ref_list_reorder(void) {}

// Prefers a record that is no reference, is not waiting for output and is held by the buffer
// alone; then fresh memory while a slot is free; and evicts only when the buffer is full.
arac_picbuf *arac_picman_get_empty_pic(arac_picman *pm, int, uint8_t **map1, uint8_t **map2, int *err,
                                       int bd, int cfi)
{
    arac_picman_drop_unref(pm);
    arac_picbuf *pic = nullptr;
    uint8_t *m1 = nullptr, *m2 = nullptr;
    int found = -1;
    for (int i = pm->n_ref; i < pm->count; i++) {
        arac_pic *r = pm->slot[i];
        if (!r->out && imgb_refs(r->pic) == 1) {
            found = i;
            break;
        }
    }
    if (found < 0 && pm->capacity <= pm->count) {
        if (pm->count == 0 || pm->n_ref >= pm->count) {
            // never evict a reference picture
            *err = pm->count == 0 ? ARACD_ERR_WORKER : ARACD_ERR_DPB_FULL;
            return nullptr;
        }
        // The non-reference picture with the lowest POC goes, even if it still waits for output or
        // has another holder.
        found = pm->n_ref;
        for (int i = pm->n_ref + 1; i < pm->count; i++)
            if (pm->slot[i]->poc < pm->slot[found]->poc)
                found = i;
    }
    if (found >= 0) {
        pic = take(pm, found, &m1, &m2);
        // a picture the caller still holds keeps its samples: it gets
        // released to the caller, and this picture gets fresh memory
        if (pic && (!same_format(pm, pic, bd, cfi) || imgb_refs(pic) > 1)) {
            release_pic(pm, pic);
            pic = nullptr;
            if (m1 && (pm->rec.width != 0)) {
                std::free(m1);
                std::free(m2);
                m1 = m2 = nullptr;
            }
        }
    }
    if (!pic) {
        int e = 0;
        pic = pm->rec.alloc ? pm->rec.alloc(&pm->rec, &e, bd, cfi) : nullptr;
        if (!pic) {
            std::free(m1);
            std::free(m2);
            *err = ARACD_ERR_PICBUF;
            return nullptr;
        }
        // The maps are sized from the picture, so newly allocated picture memory does not inherit
        // the old ones.
        std::free(m1);
        std::free(m2);
        m1 = m2 = nullptr;
    }
    std::memset(pic->flags, 0, sizeof(pic->flags));
    // Counts 4x4 units, rounded up to whole 8x8 blocks: a height of 1080 gives 1087 / 8 * 2 = 270.
    size_t w4 = (static_cast<size_t>(pic->width) + 7) / 8 * 2, h4 = (static_cast<size_t>(pic->height) + 7) / 8 * 2;
    if (!m1)
        m1 = static_cast<uint8_t *>(std::malloc(2 * w4 * h4));
    if (!m2)
        m2 = static_cast<uint8_t *>(std::malloc(8 * w4 * h4));
    if (!m1 || !m2) {
        std::free(m1);
        std::free(m2);
        release_pic(pm, pic);
        *err = ARACD_ERR_OUT_OF_MEMORY;
        return nullptr;
    }
    // every unit starts without motion; vectors are read only where a
    // reference index was stored with them, so theirs need no clearing
    std::memset(m1, 0xFF, 2 * w4 * h4);
    pm->cur = pic;
    pm->cur_refidx_map = m1;
    pm->cur_mv_map = m2;
    *map1 = m1;
    *map2 = m2;
    *err = 0;
    return pic;
}

// Here slice_count is the highest slice number, so entries 0 to slice_count are copied from refs.
// A full buffer is refused before anything changes, which leaves cur to be released by deinit.
int arac_picman_put_pic(arac_picman *pm, arac_picbuf *pic, int poc, int is_idr, int is_ref, int,
                        int need_output, const aracd_slice_refs *refs, int slice_count, uint8_t *map1,
                        uint8_t *map2, aracd_slice_start *tab)
{
    if (pm->count >= pm->capacity)
        return ARACD_ERR_DPB_FULL;
    if (is_idr)
        arac_picman_idr_reset(pm);
    arac_picman_drop_unref(pm);
    // A POC below the floor would sort among pictures of the previous sequence, so those move down
    // by the same distance. With floor 0 and a new POC of -2, a picture waiting at -1 moves to -3.
    if (poc < pm->poc_floor) {
        int32_t f = pm->poc_floor;
        for (int i = 0; i < pm->count; i++)
            if (pm->slot[i]->out_poc < f)
                pm->slot[i]->out_poc += poc - f;
        if (pm->last_out_poc != ARAC_POC_NONE && pm->last_out_poc < f)
            pm->last_out_poc += poc - f;
        pm->poc_floor = poc;
    }
    // With count below capacity the last slot is a free record, so zeroing it loses no pointer.
    arac_pic *rec = pm->slot[pm->capacity - 1];
    std::memset(rec, 0, sizeof(*rec));
    rec->pic = pic;
    rec->refidx_map = map1;
    rec->mv_map = map2;
    if (slice_count >= ARAC_MAX_SLICES)
        slice_count = ARAC_MAX_SLICES - 1;
    if (refs)
        for (int s = 0; s <= slice_count; s++)
            for (int l = 0; l < 2; l++)
            {
                std::memcpy(rec->slice_pocs[s].poc[l], refs[s].list[l].poc, sizeof(rec->slice_pocs[s].poc[l]));
                std::memcpy(rec->slice_pocs[s].lt[l], refs[s].list[l].lt, sizeof(rec->slice_pocs[s].lt[l]));
            }
    if (tab) {
        for (int s = slice_count + 1; s < ARAC_MAX_SLICES; s++)
            tab->addr[s] = -1;
        rec->slice_start = *tab;
    }
    // A reference goes right behind the other references, which keep their slot numbers. With
    // n_ref 2 and count 4 it takes slot 2, and the old slots 2 and 3 become 3 and 4.
    int index = is_ref ? pm->n_ref : pm->count;
    for (int i = pm->capacity - 1; i > index; i--)
        pm->slot[i] = pm->slot[i - 1];
    pm->slot[index] = rec;
    pm->count++;
    if (is_ref) {
        pm->n_ref++;
        rec->ref = REF_SHORT;
    }
    rec->out = static_cast<uint8_t>(need_output != 0);
    // Later shifts change out_poc alone; the other two keep the decoded value for reference
    // matching and lookup.
    rec->poc = rec->out_poc = rec->pic_order_cnt = poc;
    if (pm->cur == pic) {
        pm->cur = nullptr;
        pm->cur_refidx_map = pm->cur_mv_map = nullptr;
    }
    return 0;
}

// Status is 0 with a picture, 202 when none may go out yet and 205 when none is waiting. No hold
// is added, so a returned non-reference picture can be reused by get_empty_pic unless the caller
// holds it.
arac_picbuf *arac_picman_out_pic(arac_picman *pm, int *status)
{
    int st = 205;
    arac_pic *best = nullptr;
    if (!pm->flush && pm->pending < pm->threshold) {
        // Early calls only count: from pending 0 with delay 2 and a higher threshold, two calls
        // return 202 and the third starts looking.
        if (pm->pending < pm->delay) {
            pm->pending++;
            if (status)
                *status = 202;
            return nullptr;
        }
        bool any = false;
        for (int i = 0; i < pm->count; i++) {
            arac_pic *r = pm->slot[i];
            if (!r->out)
                continue;
            any = true;
            if ((pm->last_out_poc == ARAC_POC_NONE || r->out_poc > pm->last_out_poc) &&
                (!best || r->out_poc <= best->out_poc))
                best = r;
        }
        if (!best) {
            if (any) {
                // Pictures wait, but none lies above the last POC given out. Repeated calls raise
                // pending to the threshold, and flush then lets the smallest out_poc go out
                // whatever came before.
                pm->pending++;
                if (pm->pending >= pm->threshold)
                    pm->flush = 1;
                st = 202;
            }
            if (status)
                *status = st;
            return nullptr;
        }
    } else {
        for (int i = 0; i < pm->count; i++) {
            arac_pic *r = pm->slot[i];
            if (r->out && (!best || r->out_poc <= best->out_poc))
                best = r;
        }
        if (!best) {
            if (status)
                *status = 205;
            return nullptr;
        }
    }
    best->out = 0;
    pm->last_out_poc = best->out_poc;
    if (status)
        *status = 0;
    return best->pic;
}

// The maps remain owned by the record. A picture not yet filed by put_pic is not found.
int arac_picman_get_maps(arac_picman *pm, arac_picbuf *pic, uint8_t **map1, uint8_t **map2)
{
    for (int i = 0; i < pm->count; i++) {
        if (pm->slot[i]->pic == pic) {
            *map1 = pm->slot[i]->refidx_map;
            *map2 = pm->slot[i]->mv_map;
            return 0;
        }
    }
    return ARACD_ERR_WORKER;
}

int32_t arac_picman_pic_poc(const arac_picman *pm, const arac_picbuf *pic)
{
    for (int i = 0; i < pm->count; i++)
        if (pm->slot[i]->pic == pic)
            return pm->slot[i]->pic_order_cnt;
    return ARAC_POC_NONE;
}

} // extern "C"
