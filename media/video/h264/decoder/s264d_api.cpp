// The H.264 decoder's interface and single-thread decoding control: the
// handle, NAL unit dispatch, sequence memory, picture start and finish,
// the slice loop, the status record and the output image.
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include <vidcodec/s263.h>

#include "../../common/vcodec_frame.h"
#include "s264d_cabac.h"
#include "s264d_int.h"

extern int32_t s264_inited;

namespace {

void seq_free(s264d_ctx *c)
{
    s264d_fill_join(c);
    memset(c->fresh_mv, 0, sizeof c->fresh_mv);
    for (int i = 0; i < S264D_MAX_SLOTS; i++) {
        s264d_dpb_pic *p = &c->slot_rec[i];
        if (p->pic) {
            s263_frmbuf_free(&p->pic->fb);
            scmn_mfree_align32(p->pic);
        }
        scmn_mfree_align32(p->mb_ref);
        scmn_mfree_align32(p->mb_mv);
        scmn_mfree_align32(p->mb_refid);
        memset(p, 0, sizeof *p);
    }
    for (s264_picbuf **p : {&c->cur_pic, &c->spare_pic, &c->moved_pic})
        if (*p) {
            s263_frmbuf_free(&(*p)->fb);
            scmn_mfree_align32(*p);
            *p = nullptr;
        }
    void **arrays[] = {(void **)&c->mb_info, (void **)&c->mb_ref, (void **)&c->mb_mv, (void **)&c->mb_ipred,
                       (void **)&c->mb_t8x8, (void **)&c->mb_nzmask, (void **)&c->nz_row_y,
                       (void **)&c->slice_map, (void **)&c->mb_refid, (void **)&c->mb_dbk,
                       (void **)&c->mb_slice, (void **)&c->mb_dref};
    for (void **a : arrays) {
        scmn_mfree_align32(*a);
        *a = nullptr;
    }
    memset(c->ref_list, 0, sizeof c->ref_list);
    memset(c->ref_slot, 0, sizeof c->ref_slot);
    c->col_ref = nullptr;
    c->col_mv = nullptr;
    c->col_refid = nullptr;
    s264d_cabac_free(c->cabac);
    c->cabac = nullptr;
    c->seq_ok = 0;
    c->have_prev = 0;
    c->pending_out = nullptr;
    c->mbs_left[0] = c->mbs_left[1] = 0;
}

// A new picture's samples: black luma, grey chroma.
void pic_fill(s264_picbuf *p, bool luma = true)
{
    const int ry = p->fb.height + 2 * VCODEC_BORDER_Y, rc = p->fb.height_c + 2 * VCODEC_BORDER_C;
    if (luma)
        memset(p->fb.alloc_y, 0, static_cast<size_t>(p->fb.stride_y) * ry);
    memset(p->fb.alloc_cb, 128, static_cast<size_t>(p->fb.stride_c) * rc);
    memset(p->fb.alloc_cr, 128, static_cast<size_t>(p->fb.stride_c) * rc);
}

// fill: filled here; else allocated cleared, the chroma left to pics_fill.
s264_picbuf *pic_alloc(int w, int h, bool fill = true)
{
    auto *p = static_cast<s264_picbuf *>(scmn_malloc_align32(sizeof(s264_picbuf)));
    if (!p)
        return nullptr;
    memset(p, 0, sizeof *p);
    if ((fill ? s263_frmbuf_alloc(&p->fb, w, h) : s263_frmbuf_alloc_cleared(&p->fb, w, h)) != 0) {
        scmn_mfree_align32(p);
        return nullptr;
    }
    if (fill)
        pic_fill(p);
    return p;
}

// The chroma fill of a sequence's new pictures (their luma and the slots'
// motion arrays come cleared) on threads of their own when there are
// workers: it came before the first picture's parse.
// They also write the slots' motion arrays as a new picture starts them
// and the pages of the second record set, so that the first pictures'
// clears and parses do not take their faults.
struct fill_span {
    void *p;
    uint8_t value;
    size_t bytes;
};

constexpr int kFillSpans = 2 * S264D_MAX_SLOTS + 4;

struct fill_share {
    s264_picbuf **pics;
    int n, first, step;
    int32_t *left;  // threads still filling, counted down at the end
    int32_t *pics_left;  // threads still filling pictures
    const fill_span *spans;
    int nspans;
};

void fill_some(const fill_share *f)
{
    for (int i = f->first; i < f->n; i += f->step)
        pic_fill(f->pics[i], false);
    __atomic_sub_fetch(f->pics_left, 1, __ATOMIC_RELEASE);
    for (int i = f->first; i < f->nspans; i += f->step)
        memset(f->spans[i].p, f->spans[i].value, f->spans[i].bytes);
    __atomic_sub_fetch(f->left, 1, __ATOMIC_RELEASE);
}

void *fill_main(void *arg)
{
    fill_some(static_cast<const fill_share *>(arg));
    return nullptr;
}

constexpr int kFillThreads = 4;

}  // namespace

struct s264d_fill_job {
    s264_picbuf *pics[S264D_MAX_SLOTS + 2];
    fill_span spans[kFillSpans];
    fill_share share[kFillThreads];
    pthread_t th[kFillThreads];
    int started;
    int32_t left;
    int32_t pics_left;
};

namespace {

// The fill on threads - 1 threads (the caller's thread goes on parsing);
// what no thread could take is done here.
void pics_fill(s264d_ctx *c, s264_picbuf **pics, int n, const fill_span *spans, int nspans)
{
    int threads = c->threads - 1 > kFillThreads ? kFillThreads : c->threads - 1;
    if (threads < 1)
        threads = 1;
    if (threads > n)
        threads = n > 0 ? n : 1;
    auto *j = static_cast<s264d_fill_job *>(calloc(1, sizeof(s264d_fill_job)));
    if (!j) {
        int32_t left = 1, pics_left = 1;
        const fill_share all = {pics, n, 0, 1, &left, &pics_left, spans, nspans};
        fill_some(&all);
        return;
    }
    memcpy(j->pics, pics, static_cast<size_t>(n) * sizeof *pics);
    memcpy(j->spans, spans, static_cast<size_t>(nspans) * sizeof *spans);
    j->left = threads;
    j->pics_left = threads;
    for (int t = 0; t < threads; t++)
        j->share[t] = {j->pics, n, t, threads, &j->left, &j->pics_left, j->spans, nspans};
    for (int t = 0; t < threads; t++) {
        if (pthread_create(&j->th[t], nullptr, fill_main, &j->share[t]) != 0)
            break;
        j->started = t + 1;
    }
    for (int t = j->started; t < threads; t++)
        fill_some(&j->share[t]);
    c->fill_job = j;
}

// Cleared, from calloc: pages nobody wrote yet are not touched here (their
// first writer takes the faults).
template <typename T>
bool alloc_cleared(T **p, size_t n)
{
    *p = static_cast<T *>(scmn_calloc_align32(static_cast<int>(n * sizeof(T))));
    return *p != nullptr;
}

}  // namespace

void s264d_fill_join(s264d_ctx *c)
{
    s264d_fill_job *j = c->fill_job;
    if (!j)
        return;
    for (int t = 0; t < j->started; t++)
        pthread_join(j->th[t], nullptr);
    free(j);
    c->fill_job = nullptr;
}

bool s264d_fill_pics_ready(const s264d_ctx *c)
{
    return !c->fill_job || __atomic_load_n(&c->fill_job->pics_left, __ATOMIC_ACQUIRE) == 0;
}

void s264d_spare_alloc(s264d_ctx *c)
{
    if (!c->spare_pic && !c->moved_pic && c->mb_w && c->mb_h)
        c->spare_pic = pic_alloc(16 * c->mb_w, 16 * c->mb_h);
}

int s264d_seq_alloc(s264d_ctx *c, const s264d_sps *s)
{
    // The workers of the old size finish and leave before its memory goes.
    s264d_deinit_2dwave(c);
    seq_free(c);
    const int w = c->mb_w, h = c->mb_h, n = w * h;
    c->mb_count = static_cast<uint16_t>(n);
    bool ok = alloc_cleared(&c->mb_info, n) && alloc_cleared(&c->mb_ref, 32u * n) &&
              alloc_cleared(&c->mb_mv, 64u * n) && alloc_cleared(&c->mb_ipred, 16u * n) &&
              alloc_cleared(&c->mb_t8x8, n) && alloc_cleared(&c->mb_nzmask, n) &&
              alloc_cleared(&c->nz_row_y, 24u * n) && alloc_cleared(&c->slice_map, n) &&
              alloc_cleared(&c->mb_refid, 8u * n) && alloc_cleared(&c->mb_dbk, n) &&
              alloc_cleared(&c->mb_slice, n) && alloc_cleared(&c->mb_dref, 32u * n);
    int reorder = 0, delay = 0;
    const int frames = s264d_dpb_frames(s, &reorder, &delay);
    s264d_dpb &d = c->dpb;
    memset(&d, 0, sizeof d);
    d.max_num_ref_frames = s->max_num_ref_frames;
    d.last_out_poc = -1;
    d.last_poc = 65535;
    d.reorder = static_cast<uint8_t>(reorder);
    d.out_delay = delay;
    d.slots_total = static_cast<uint8_t>(frames + 2 + delay);
    d.max_long_term_frame_idx = -1;
    const bool later = c->threads > 2;  // chroma filled by other threads below
    s264_picbuf *fresh[S264D_MAX_SLOTS + 2];
    int nfresh = 0;
    for (int i = 0; ok && i < d.slots_total; i++) {
        s264d_dpb_pic *p = &c->slot_rec[i];
        p->pic = pic_alloc(16 * w, 16 * h, !later);
        p->output_done = 1;
        if (p->pic)
            fresh[nfresh++] = p->pic;
        ok = p->pic && alloc_cleared(&p->mb_ref, 32u * n) && alloc_cleared(&p->mb_mv, 64u * n) &&
             alloc_cleared(&p->mb_refid, 8u * n);
    }
    if (ok)
        ok = (c->cur_pic = pic_alloc(16 * w, 16 * h, !later)) != nullptr;
    if (ok)
        fresh[nfresh++] = c->cur_pic;
    if (ok && later && (c->spare_pic = pic_alloc(16 * w, 16 * h, false)) != nullptr)
        fresh[nfresh++] = c->spare_pic;
    if (ok && c->threads > 2)
        ok = s264d_init_2dwave(c) == 0;
    if (later) {
        fill_span spans[kFillSpans];
        int nspans = 0;
        for (int i = 0; ok && i < d.slots_total; i++) {
            s264d_dpb_pic *p = &c->slot_rec[i];
            spans[nspans++] = {p->mb_ref, 0xff, 32u * n};
            spans[nspans++] = {p->mb_mv, 0, 128u * n};  // its pages, written once
            c->fresh_mv[i] = p->mb_mv;
        }
        size_t bytes = 0;
        if (uint8_t *recs = ok ? s264d_wave_spare_records(c, &bytes) : nullptr) {
            // In pieces, for the threads to share.
            const size_t piece = bytes / 4 + 1;
            for (size_t at = 0; at < bytes && nspans < kFillSpans; at += piece)
                spans[nspans++] = {recs + at, 0, at + piece < bytes ? piece : bytes - at};
        }
        pics_fill(c, fresh, nfresh, spans, nspans);
    }
    if (ok && c->threads > 2)
        s264d_spare_alloc(c);  // without it the held picture keeps its slot
    if (!ok) {
        seq_free(c);
        c->mb_w = c->mb_h = 0;  // the next slice retries the allocation
        c->mb_count = 0;
        return VCODEC_ERR_NOMEM;
    }
    c->seq_ok = 1;
    return 0;
}

namespace {

void make_stat(const s264d_ctx *c, vcodec_stat *st, const s264_picbuf *out, int w, int h)
{
    memset(st, 0, sizeof *st);
    const s264d_sps *s = c->sps ? c->sps : c->last_sps;
    if (out) {
        st->pic_out = 1;
        st->width = w;
        st->height = h;
        st->pic_count = c->pic_count;
        st->low_delay = out->slice_type & 0xff;
        st->poc = out->poc;
        st->start_code = ((c->frame_packing << 8) | c->nal.nal_unit_type) & 0xffff;
    } else {
        st->start_code = c->nal.nal_unit_type;
        if (s) {
            st->width = 16 * (s->pic_width_in_mbs_minus1 + 1);
            st->height = 16 * (s->pic_height_in_map_units_minus1 + 1);
        }
    }
    st->pic_type = c->nal.nal_ref_idc;
    st->consumed = s264d_bs_bytepos(&c->bs) + c->bs.trailing_zeros;
}

int decode_ps(s264d_ctx *c, bool sps)
{
    s264d_bs *bs = &c->bs;
    if (sps) {
        const int id = s264d_sps_peek_paramset_id(bs);
        if (id < 0)
            return VCODEC_ERR_HEADER;
        s264d_sps *rec = s264d_sps_get(c->sps_list, id);
        if (!rec && !(rec = s264d_sps_alloc(&c->sps_list)))
            return VCODEC_ERR_NOMEM;
        int r = 0;
        const bool active = rec == c->sps && c->seq_ok;
        if (active) {
            // Re-sent active SPS: parse into a copy, so the live sequence
            // never sees a half-parsed or refused record (a damaged copy
            // leaves it as it was; an unsupported one ends it).
            s264d_sps tmp = *rec;
            r = s264d_sps_dec(bs, &tmp);
            if (!r) {
                if (memcmp(&tmp.profile_idc, &rec->profile_idc, sizeof tmp - offsetof(s264d_sps, profile_idc)) != 0)
                    c->sps = nullptr;  // changed: activated again by the next slice
                *rec = tmp;
            }
        } else {
            r = s264d_sps_dec(bs, rec);
        }
        if (r > 0 || (r < 0 && !active)) {
            if (c->sps == rec)
                c->sps = nullptr;
            if (c->last_sps == rec)
                c->last_sps = nullptr;
            s264d_sps_free(&c->sps_list, rec);
        }
        if (r) {
            // An unsupported stream names its feature to the slices that
            // refer to it (through their PPS).
            if (r > 0)
                c->refused = static_cast<uint8_t>(r);
            c->sps_refused[id] = static_cast<uint8_t>(r > 0 ? r : 0);
            return r > 0 ? VCODEC_ERR_UNSUPPORTED : VCODEC_ERR_HEADER;
        }
        c->sps_refused[id] = 0;
        s264d_bs_read_rbsp_trailing_bits(bs);
        s264d_crop_update(c, rec);
        c->last_sps = rec;
        return 0;
    }
    const int id = s264d_pps_peek_paramset_id(bs);
    if (id < 0)
        return VCODEC_ERR_HEADER;
    s264d_pps *rec = s264d_pps_get(c->pps_list, id);
    if (!rec && !(rec = s264d_pps_alloc(&c->pps_list)))
        return VCODEC_ERR_NOMEM;
    if (s264d_pps_dec(bs, rec)) {
        const int sps_id = rec->seq_parameter_set_id;
        if (c->pps == rec)
            c->pps = nullptr;
        if (c->last_pps == rec)
            c->last_pps = nullptr;
        s264d_pps_free(&c->pps_list, rec);
        // Its SPS was refused as unsupported: so is the PPS (a PPS of such
        // a stream may not parse as one of 8-bit 4:2:0).
        c->pps_refused[id] = sps_id < 32 ? c->sps_refused[sps_id] : 0;
        if (c->pps_refused[id]) {
            c->refused = c->pps_refused[id];
            return VCODEC_ERR_UNSUPPORTED;
        }
        return VCODEC_ERR_HEADER;
    }
    c->pps_refused[id] = 0;
    if (c->pps == rec)
        c->pps = nullptr;  // re-activated (matrices, map) by the next slice
    s264d_bs_read_rbsp_trailing_bits(bs);
    c->last_pps = rec;
    return 0;
}

// Sample aspect ratio of the VUI (H.264 Table E-1) as width << 16 | height;
// 0 when the SPS gives none.
int32_t s264d_sar(const s264d_sps *s)
{
    static const uint8_t kSar[17][2] = {{0, 0},   {1, 1},   {12, 11}, {10, 11}, {16, 11},  {40, 33},
                                        {24, 11}, {20, 11}, {32, 11}, {80, 33}, {18, 11},  {15, 11},
                                        {64, 33}, {160, 99}, {4, 3},  {3, 2},   {2, 1}};
    if (!s || !s->vui_parameters_present_flag || !s->aspect_ratio_info_present_flag)
        return 0;
    int w = 0, h = 0;
    if (s->aspect_ratio_idc == 255) {
        w = s->sar_width;
        h = s->sar_height;
    } else if (s->aspect_ratio_idc < 17) {
        w = kSar[s->aspect_ratio_idc][0];
        h = kSar[s->aspect_ratio_idc][1];
    }
    if (!w || !h)
        return 0;
    return static_cast<int32_t>((static_cast<uint32_t>(w) << 16) | static_cast<uint32_t>(h));
}

void report(s264d_ctx *c, s264_picbuf *out, simgp_img *img, vcodec_stat *st)
{
    int w = 0, h = 0;
    s264d_pic_to_img(c, out, img, &w, &h);
    make_stat(c, st, out, w, h);
    c->pic_count++;
}

void free_pic(s264_picbuf *p)
{
    if (p) {
        s263_frmbuf_free(&p->fb);
        scmn_mfree_align32(p);
    }
}

int32_t *crop_words(s264d_ctx *c, int32_t out[5])
{
    out[0] = c->crop;
    out[1] = c->crop_left;
    out[2] = c->crop_right;
    out[3] = c->crop_top;
    out[4] = c->crop_bottom;
    return out;
}

// Gives out the late picture of the last sequence, if one waits; false
// when none does.
bool give_late(s264d_ctx *c, simgp_img *img, vcodec_stat *st)
{
    if (!c->late_pic || c->late_out)
        return false;
    int32_t now[5];
    crop_words(c, now);
    c->crop = static_cast<uint8_t>(c->late_crop[0]);
    c->crop_left = c->late_crop[1];
    c->crop_right = c->late_crop[2];
    c->crop_top = c->late_crop[3];
    c->crop_bottom = c->late_crop[4];
    report(c, c->late_pic, img, st);
    c->crop = static_cast<uint8_t>(now[0]);
    c->crop_left = now[1];
    c->crop_right = now[2];
    c->crop_top = now[3];
    c->crop_bottom = now[4];
    c->late_out = 1;
    return true;
}

// The late picture given out by the last call is no longer in use.
void drop_given_late(s264d_ctx *c)
{
    if (c->late_pic && c->late_out) {
        free_pic(c->late_pic);
        c->late_pic = nullptr;
        c->late_out = 0;
    }
}

// A new picture size ends the sequence: the picture chosen for late output
// leaves its memory before it is freed.
void keep_late(s264d_ctx *c)
{
    s264_picbuf *p = c->pending_out;
    if (!p)
        return;
    if (p == c->moved_pic)
        c->moved_pic = nullptr;
    for (int i = 0; i < S264D_MAX_SLOTS; i++)
        if (c->slot_rec[i].pic == p)
            c->slot_rec[i].pic = nullptr;
    c->pending_out = nullptr;
    free_pic(c->late_pic);  // one not given out yet (two changes in a row)
    c->late_pic = p;
    c->late_out = 0;
    memcpy(c->late_crop, c->pending_crop, sizeof c->late_crop);
}

// With the two-picture pipeline the output comes one picture late: the
// picture chosen at the last store is reported (its reconstruction is
// waited for), this one is stored and handed to its workers, and what the
// store gives out waits for the next picture.
int finish_picture_late(s264d_ctx *c, simgp_img *img, vcodec_stat *st, int result)
{
    s264_picbuf *done = c->cur_pic;
    if (s264d_pipe_alt(c))
        s264d_wave_before_store(c);
    else
        s264d_finish_samples(c);
    if (s264_picbuf *p = c->pending_out) {
        report(c, p, img, st);
        s264d_dpb_hold(c, p, 0);
        c->pending_out = nullptr;
    } else if (!give_late(c, img, st)) {
        make_stat(c, st, nullptr, 0, 0);
    }
    c->cur_pic = s264d_put_pic_in_dpb(c, done);
    if (s264_picbuf *out = s264d_get_pic_out_from_dpb(c)) {
        s264d_dpb_hold(c, out, 1);
        c->pending_out = out;
        crop_words(c, c->pending_crop);
    }
    if (s264d_pipe_alt(c))
        s264d_wave_hand_off(c, done);
    return result;
}

int finish_picture(s264d_ctx *c, simgp_img *img, vcodec_stat *st, int result)
{
    s264d_fill_join(c);
    if (s264d_pipe_alt(c) || c->pending_out)
        return finish_picture_late(c, img, st, result);
    s264d_finish_samples(c);
    s264_picbuf *next = s264d_put_pic_in_dpb(c, c->cur_pic);
    c->cur_pic = next;
    s264_picbuf *out = c->dpb.reorder ? s264d_get_pic_out_from_dpb(c) : s264d_get_pic_out_from_dpb(c);
    if (out) {
        int w = 0, h = 0;
        s264d_pic_to_img(c, out, img, &w, &h);
        make_stat(c, st, out, w, h);
        c->pic_count++;
    } else {
        make_stat(c, st, nullptr, 0, 0);
    }
    return result;
}

// The routines and workers for n threads; on a failure to start the
// workers the decoder goes on with one thread (-101).
int set_threads(s264d_ctx *c, int n)
{
    if (n == c->threads)
        return 0;
    s264d_fill_join(c);
    s264d_deinit_2dwave(c);
    c->threads = n;
    c->slice_fn = n > 2 ? s264d_dec_slice_2dwave : s264d_dec_slice;
    if (n > 2 && c->seq_ok && s264d_init_2dwave(c) != 0) {
        c->threads = 1;
        c->slice_fn = s264d_dec_slice;
        return VCODEC_ERR_NOMEM;
    }
    if (n > 2 && c->seq_ok)
        s264d_spare_alloc(c);
    return 0;
}

// True when mv is a slot's motion array as the fills left it (taken then).
bool take_fresh(s264d_ctx *c, const int16_t *mv)
{
    for (int16_t *&f : c->fresh_mv)
        if (f == mv) {
            s264d_fill_join(c);
            f = nullptr;
            return true;
        }
    return false;
}

int decode_slice(s264d_ctx *c, simgp_img *img, vcodec_stat *st)
{
    s264d_bs *bs = &c->bs;
    s264d_slice_hdr *sh = &c->sh;
    c->slice_hdr_ok = 0;
    c->slice_rbsp_end = 0;
    if (s264d_vld_head_slice_beg(bs, c, sh))
        return VCODEC_ERR_DATA;
    s264d_pps *p = s264d_pps_get(c->pps_list, sh->pic_parameter_set_id);
    // A slice naming a PPS that was never received is refused: taking
    // another set would parse the slice with the wrong syntax. One whose
    // sets were refused as unsupported says so.
    if (!p) {
        if (!c->pps_refused[sh->pic_parameter_set_id])
            return VCODEC_ERR_NOINIT;
        c->refused = c->pps_refused[sh->pic_parameter_set_id];
        return VCODEC_ERR_UNSUPPORTED;
    }
    s264d_sps *s = s264d_sps_get(c->sps_list, p->seq_parameter_set_id);
    if (!s) {
        if (!c->sps_refused[p->seq_parameter_set_id])
            return VCODEC_ERR_NOINIT;
        c->refused = c->sps_refused[p->seq_parameter_set_id];
        return VCODEC_ERR_UNSUPPORTED;
    }
    int result = 0;
    const int w = s->pic_width_in_mbs_minus1 + 1, h = s->pic_height_in_map_units_minus1 + 1;
    if (w != c->mb_w || h != c->mb_h || !c->seq_ok) {
        keep_late(c);
        c->mb_w = static_cast<uint16_t>(w);
        c->mb_h = static_cast<uint16_t>(h);
        c->sps = nullptr;
        c->pps = nullptr;
        const int r = s264d_seq_alloc(c, s);
        if (r)
            return r;
        result = VCODEC_NEW_SIZE;
    }
    if (s264d_vld_head_slice_mid(c, bs, s, p, &c->nal, sh))
        return VCODEC_ERR_DATA;
    if (sh->first_mb_in_slice >= c->mb_count)
        return VCODEC_ERR_DATA;
    if (s264d_slice_setup(c, c->mb, sh, s, p))
        return VCODEC_ERR_DATA;
    if (s264d_vld_head_slice_end(c, s, p, sh) || s264d_fmo_init(c, p))
        return VCODEC_ERR_DATA;
    c->slice_hdr_ok = 1;
    c->have_prev = 1;
    c->prev_sh = *sh;
    c->prev_nal = c->nal;
    c->prev_slice_poc = c->cur_poc;
    if (c->mbs_left[c->slot] == 0) {
        s264d_wave_new_pic(c);
        if (c->threads_req) {
            const int n = c->threads_req;
            c->threads_req = 0;
            if (set_threads(c, n))
                return VCODEC_ERR_NOMEM;  // one thread from here on
        }
        memset(c->mb_info, 0, 4u * c->mb_count);
        if (!take_fresh(c, c->mb_mv)) {
            memset(c->mb_ref, 0xff, 32u * c->mb_count);
            memset(c->mb_mv, 0, 128u * c->mb_count);
        }
        memset(c->mb_t8x8, 0, c->mb_count);
        c->slices_in_pic = 0;
        c->cur_pic->pic_id = ++c->pic_serial;
        c->dref_count = 0;
        c->mbs_left[c->slot] = c->mb_count;
    }
    c->slices_in_pic++;
    s264d_ref_pic_list_init(c, sh->slice_type);
    if (sh->slice_type != 2 && sh->ref_pic_list_modification_flag[0])
        s264d_ref_pic_list_reorder(c, sh->slice_type, 0);
    if (sh->slice_type == 1) {
        if (sh->ref_pic_list_modification_flag[1])
            s264d_ref_pic_list_reorder(c, sh->slice_type, 1);
        if (s264d_bslice_colocated(c))
            return VCODEC_ERR_NOINIT;
    }
    if (sh->slice_type == 1)
        s264d_fill_join(c);  // the co-located arrays
    s264d_inter_slice_init(c);
    c->dbk_qpc_off[0] = p->chroma_qp_index_offset;
    c->dbk_qpc_off[1] = p->second_chroma_qp_index_offset;
    const int r = c->slice_fn(c, c->mb);
    if (r < 0)
        return r;
    if (!p->entropy_coding_mode_flag) {
        const bool stop = s264d_bs_read_rbsp_trailing_bits(bs) == 0;
        c->slice_rbsp_end = stop && !s264d_bs_is_more_rbsp_data(bs) && (s264d_bs_exhausted(bs) || bs->r.cache == 0);
    } else {
        // The stop bit is the last bit of the arithmetic code word; only cabac_zero_words may follow.
        c->slice_rbsp_end = c->cabac->ended && !c->cabac->overrun && !s264d_bs_is_more_rbsp_data(bs);
    }
    if (c->mbs_left[c->slot]) {
        if (!give_late(c, img, st))
            make_stat(c, st, nullptr, 0, 0);
        return result;
    }
    return finish_picture(c, img, st, result);
}

}  // namespace

void s264d_crop_update(s264d_ctx *c, const s264d_sps *s)
{
    c->crop = s->frame_cropping_flag;
    c->crop_left = 2 * s->frame_crop_left_offset;
    c->crop_right = 2 * s->frame_crop_right_offset;
    c->crop_top = 2 * s->frame_crop_top_offset;
    c->crop_bottom = 2 * s->frame_crop_bottom_offset;
}

void s264d_pic_to_img(const s264d_ctx *c, const s264_picbuf *p, simgp_img *img, int *w, int *h)
{
    memset(img, 0, sizeof *img);
    const frmbuf &f = p->fb;
    int cl = 0, cr = 0, ct = 0, cb = 0;
    if (c->crop) {
        cl = c->crop_left;
        cr = c->crop_right;
        ct = c->crop_top;
        cb = c->crop_bottom;
    }
    *w = f.width - cl - cr;
    *h = f.height - ct - cb;
    img->width[0] = *w;
    img->width[1] = img->width[2] = f.width_c - (cl + cr) / 2;
    img->height[0] = *h;
    img->height[1] = img->height[2] = f.height_c - (ct + cb) / 2;
    img->stride[0] = f.stride_y;
    img->stride[1] = img->stride[2] = f.stride_c;
    img->buf_height[0] = f.height + 2 * VCODEC_BORDER_Y;
    img->buf_height[1] = img->buf_height[2] = f.height_c + 2 * VCODEC_BORDER_C;
    img->plane[0] = f.y + ct * f.stride_y + cl;
    img->plane[1] = f.cb + (ct / 2) * f.stride_c + cl / 2;
    img->plane[2] = f.cr + (ct / 2) * f.stride_c + cl / 2;
    img->fmt = 1;
}

namespace {

// An I_PCM macroblock's samples go straight into the picture.
void put_pcm(s264_picbuf *pic, const s264d_mb *mb)
{
    const frmbuf &f = pic->fb;
    uint8_t *y = f.y + 16 * mb->mb_y * f.stride_y + 16 * mb->mb_x;
    for (int r = 0; r < 16; r++)
        for (int x = 0; x < 16; x++)
            y[r * f.stride_y + x] = static_cast<uint8_t>(mb->coef_y[16 * r + x]);
    const int16_t *src[2] = {mb->coef_cb, mb->coef_cr};
    uint8_t *dst[2] = {f.cb + 8 * mb->mb_y * f.stride_c + 8 * mb->mb_x, f.cr + 8 * mb->mb_y * f.stride_c + 8 * mb->mb_x};
    for (int p = 0; p < 2; p++)
        for (int r = 0; r < 8; r++)
            for (int x = 0; x < 8; x++)
                dst[p][r * f.stride_c + x] = static_cast<uint8_t>(src[p][8 * r + x]);
}

// Prediction and residual of the parsed macroblock into the picture, and
// what deblocking and later pictures read of it.
int reconstruct(s264d_ctx *c, s264d_mb *mb)
{
    const int addr = mb->mb_addr;
    const s264d_slice_hdr &sh = c->sh;
    c->mb_dbk[addr] = static_cast<int32_t>(sh.disable_deblocking_filter_idc | (uint8_t(sh.filter_offset_a) << 8) |
                                           (uint32_t(uint8_t(sh.filter_offset_b)) << 16));
    // mb_slice is the parser's: the next macroblock's parse reads it.
    int32_t *ids = c->mb_refid + 8 * addr;
    if (mb->mb_type < 4) {
        for (int i = 0; i < 8; i++)
            ids[i] = -1;
        if (mb->mb_type == MBT_IPCM) {
            put_pcm(c->cur_pic, mb);
            return 0;
        }
        s264d_residual(c, mb);
        return s264d_pred_intra(c, mb);
    }
    s264d_mv_complete(c, mb);
    const int8_t *refs = c->mb_ref + 32 * addr;
    for (int l = 0; l < 2; l++)
        for (int k = 0; k < 4; k++) {
            const int r = refs[2 * ((k >> 1) * 8 + (k & 1) * 2) + l];
            ids[4 * l + k] = r < 0 ? -1 : c->ref_id[l][r];
        }
    int8_t *dref = c->mb_dref + 32 * addr;
    uint64_t w[4];
    memcpy(w, refs, 32);
    if (w[0] == w[1] && w[0] == w[2] && w[0] == w[3] && (w[0] >> 16) == (w[0] & 0xffffffffffffu)) {
        // One reference pair for all 16 blocks (the common case).
        const int r0 = refs[0], r1 = refs[1];
        const uint8_t d[2] = {static_cast<uint8_t>(r0 < 0 ? 255 : c->dref_of[0][r0 & 15]),
                              static_cast<uint8_t>(r1 < 0 ? 255 : c->dref_of[1][r1 & 15])};
        uint16_t pair;
        memcpy(&pair, d, 2);
        const uint64_t v = pair * 0x0001000100010001ull;
        for (int i = 0; i < 4; i++)
            memcpy(dref + 8 * i, &v, 8);
    } else {
        for (int i = 0; i < 32; i++) {
            const int r = refs[i];
            dref[i] = static_cast<int8_t>(r < 0 ? 255 : c->dref_of[i & 1][r & 15]);
        }
    }
    if (mb->cbp_luma || mb->cbp_chroma)
        s264d_residual(c, mb);
    else
        mb->nz_mask = 0;
    return s264d_pred_inter(c, mb);
}

}  // namespace

int s264d_recon_mb(s264d_ctx *c, s264d_mb *mb) { return reconstruct(c, mb); }

void s264d_finish_samples(s264d_ctx *c)
{
    if (!c->cur_pic)
        return;
    if (c->wave)
        s264d_wave_finish(c);
    else if (c->deblock_on)
        s264d_deblock(c);
    s263_frmbuf_expand(&c->cur_pic->fb);
}

void s264d_store_unfinished(s264d_ctx *c)
{
    if (!c->have_prev || !c->seq_ok)
        return;
    const s264d_slice_hdr sh = c->sh;
    const s264d_nal nal = c->nal;
    const int32_t poc = c->cur_poc;
    const uint8_t idr = c->idr;
    c->sh = c->prev_sh;
    c->nal = c->prev_nal;
    c->cur_poc = c->prev_slice_poc;
    c->idr = c->prev_nal.nal_unit_type == 5;
    s264d_finish_samples(c);
    c->cur_pic = s264d_put_pic_in_dpb(c, c->cur_pic);
    c->sh = sh;
    c->nal = nal;
    c->cur_poc = poc;
    c->idr = idr;
}

int s264d_dec_slice(s264d_ctx *c, s264d_mb *mb)
{
    if (!c->mb_fn || mb->mb_addr >= c->mb_count)
        return VCODEC_ERR_DATA;
    if (c->pps->entropy_coding_mode_flag) {
        if (s264d_cabac_setup(c))
            return VCODEC_ERR_DATA;
        s264d_cabac *cb = c->cabac;
        cb->overrun = 0;
        cb->ended = 0;
        s264d_cabac_set(&c->bs.r, cb);
        s264d_cabac_state_init(cb, c->sh.slice_type, c->slice_qp, c->sh.cabac_init_idc);
        cb->prev_qp_delta = 0;
    }
    int skip_run = 0;
    return s264d_dec_slice_mbs(c, mb, &skip_run);
}

int s264d_dec_slice_mbs(s264d_ctx *c, s264d_mb *mb, int *skip_run)
{
    s264d_fill_join(c);
    for (;;) {
        const int r = c->mb_fn(c, mb, skip_run);
        if (r < 0)
            return VCODEC_ERR_DATA;
        int32_t &info = c->mb_info[mb->mb_addr];
        info = static_cast<int32_t>((static_cast<uint32_t>(info) & 0x3f81ffffu) |
                                    (static_cast<uint32_t>(mb->mb_type & 63) << 9) |
                                    (static_cast<uint32_t>(mb->qp & 63) << 16));
        info = static_cast<int32_t>((static_cast<uint32_t>(info) & ~0xc0000000u) | 0x40000000u);
        c->mb_nzmask[mb->mb_addr] = static_cast<int16_t>(mb->nz_mask & 0xffff);
        if ((mb->mb_type < MBT_IPCM && !s264d_intra_modes_ok(c, mb)) || reconstruct(c, mb)) {
            // Not decoded after all: concealment covers it, deblocking skips it.
            info = static_cast<int32_t>(static_cast<uint32_t>(info) & ~0x40000000u);
            return VCODEC_ERR_DATA;
        }
        s264d_fmo_next_mb(c, mb);
        if (mb->mb_addr >= c->mb_count || c->mbs_left[c->slot] == 0 || r == 0)
            return 0;
    }
}

int s264d_dec(s264d_ctx *c, const vcodec_bs *in, simgp_img *img, vcodec_stat *st)
{
    c->slot = 0;
    drop_given_late(c);
    if (in && in->size < 1 && s264d_pipe_alt(c)) {
        // End of the stream: the picture on the workers completes; its
        // output and the rest come from s264d_dpb_flush.
        if (st)
            memset(st, 0, sizeof *st);
        s264d_wave_finish_prev(c);
        return 0;
    }
    if (!in || !in->addr || in->size < 1 || !img || !st)
        return VCODEC_ERR_ARG;
    memset(st, 0, sizeof *st);
    s264d_bs *bs = &c->bs;
    s264d_bs_init(bs, in->addr, in->size);
    s264d_bs_remove_trailing_zero_byte(bs);
    if (c->cdsc[0] && s264d_bs_annexb_to_ebsp(bs))
        return VCODEC_ERR_HEADER;
    if (s264d_vld_head_nal(bs, &c->nal))
        return VCODEC_ERR_HEADER;
    int r = 0;
    switch (c->nal.nal_unit_type) {
    case 7:
    case 8:
        r = decode_ps(c, c->nal.nal_unit_type == 7);
        break;
    case 6:
        s264d_vld_sei_data(bs, c);
        break;
    case 9:
        s264d_vld_aud_data(bs);
        scmn_bsr_skip(&bs->r, 5);
        break;
    case 12:
        s264d_vld_filler_data(bs);
        if (scmn_bsr_peek(&bs->r, 8) == 0x80)
            s264d_bs_read_rbsp_trailing_bits(bs);
        break;
    case 1:
    case 5:
        return decode_slice(c, img, st);
    default:
        return VCODEC_ERR_DATA;
    }
    if (r < 0)
        return r;
    make_stat(c, st, nullptr, 0, 0);
    return r;
}

extern "C" {

s264d_ctx *s264d_create(const vcodec_cdsc *cdsc, int *err)
{
    int dummy;
    if (!err)
        err = &dummy;
    if (!s264_inited) {
        *err = VCODEC_ERR_NOINIT;
        return nullptr;
    }
    if (!cdsc) {
        *err = VCODEC_ERR_ARG;
        return nullptr;
    }
    if (cdsc->h264d.thread_mode == 1) {
        *err = VCODEC_ERR_UNSUPPORTED;
        return nullptr;
    }
    auto *c = static_cast<s264d_ctx *>(scmn_malloc_align32(sizeof(s264d_ctx)));
    if (!c) {
        *err = VCODEC_ERR_NOMEM;
        return nullptr;
    }
    memset(c, 0, sizeof *c);
    memcpy(c->cdsc, cdsc->word, sizeof c->cdsc);
    const int tm = cdsc->h264d.thread_mode;
    c->threads = tm == 3 || tm == 4 ? tm : 1;
    c->deblock_on = tm == 2 ? 0 : 1;
    c->decode_fn = s264d_dec;
    c->slice_fn = c->threads > 2 ? s264d_dec_slice_2dwave : s264d_dec_slice;
    c->mb = static_cast<s264d_mb *>(scmn_malloc_align32(sizeof(s264d_mb)));
    if (!c->mb) {
        scmn_mfree_align32(c);
        *err = VCODEC_ERR_NOMEM;
        return nullptr;
    }
    memset(c->mb, 0, sizeof *c->mb);
    c->dpb.last_out_poc = -1;
    c->tag = VCODEC_TAG_264D;
    c->self = c;
    *err = 0;
    return c;
}

int s264d_config(s264d_ctx *c, int id, int32_t *value, int *size)
{
    if (!vcodec_tag_ok(c, VCODEC_TAG_264D))
        return VCODEC_ERR_ARG;
    if (id != VCODEC_CFG_SET_THREADS && id != VCODEC_CFG_GET_THREADS && id != VCODEC_CFG_GET_SAR)
        return VCODEC_ERR_HEADER;
    if (!value || !size || *size != 4)
        return VCODEC_ERR_ARG;
    if (id == VCODEC_CFG_GET_THREADS) {
        *value = c->threads_req ? c->threads_req : c->threads;
        return 0;
    }
    if (id == VCODEC_CFG_GET_SAR) {
        *value = s264d_sar(c->sps ? c->sps : c->last_sps);
        return 0;
    }
    if (*value < 1 || *value > 4)
        return VCODEC_ERR_ARG;
    // The routines follow the count at once: the workers of the old count
    // finish what they hold and leave, those of the new one start, and the
    // picture in progress goes on with whichever routine is installed.
    // Counts up to 2 decode on the caller's thread.
    // In the middle of a picture the count waits for the next one: the
    // picture is finished by the routine that began it.
    if (c->seq_ok && c->mbs_left[c->slot] != 0) {
        c->threads_req = *value;
        return 0;
    }
    c->threads_req = 0;
    return set_threads(c, *value);
}

const char *s264d_refused_feature(const s264d_ctx *c)
{
    static const char *const kText[S264D_REFUSED_COUNT] = {
        nullptr,
        "a profile other than Baseline, Main, High, High 10, High 4:2:2 and High 4:4:4",
        "4:0:0 (monochrome) pictures",
        "4:2:2 chroma",
        "4:4:4 chroma",
        "a bit depth above 8",
        "lossless coding (qpprime_y_zero_transform_bypass_flag)",
        "interlaced coding: field pictures or interlaced frames (frame_mbs_only_flag 0)",
        "interlaced coding: MBAFF (mb_adaptive_frame_field_flag 1)",
        "pictures wider or taller than 4080 samples",
    };
    if (!vcodec_tag_ok(c, VCODEC_TAG_264D) || c->refused >= S264D_REFUSED_COUNT)
        return nullptr;
    return kText[c->refused];
}

int s264d_decode(s264d_ctx *c, const vcodec_bs *bs, simgp_img *img, vcodec_stat *st)
{
    if (!vcodec_tag_ok(c, VCODEC_TAG_264D))
        return VCODEC_ERR_ARG;
    if (!c->decode_fn)
        return VCODEC_ERR_NOINIT;
    return c->decode_fn(c, bs, img, st);
}

// The workers without the pipeline: each picture is reconstructed and
// deblocked by them with the first record set and finished before the call
// that completes it returns, and output is reported as on one thread. A
// picture left on the workers by s264d_decode completes first.
int s264d_dec_2dwave_without_db(s264d_ctx *c, const vcodec_bs *bs, simgp_img *img, vcodec_stat *st)
{
    if (!vcodec_tag_ok(c, VCODEC_TAG_264D))
        return VCODEC_ERR_ARG;
    if (c->wave_alt)
        s264d_wave_finish_prev(c);
    c->one_pic = 1;
    const int r = s264d_dec(c, bs, img, st);
    c->one_pic = 0;
    return r;
}

int s264d_dpb_flush(s264d_ctx *c, simgp_img *img, vcodec_stat *st)
{
    vcodec_stat dummy_stat;
    if (!vcodec_tag_ok(c, VCODEC_TAG_264D))
        return VCODEC_ERR_ARG;
    drop_given_late(c);
    if (img && give_late(c, img, st ? st : &dummy_stat)) {
        if (st)
            st->consumed = 0;
        return 0;
    }
    if (!c->seq_ok)
        return img ? -1 : 0;
    s264d_fill_join(c);
    if (c->wave)
        s264d_wave_finish_prev(c);
    if (!img) {
        free_pic(c->late_pic);
        c->late_pic = nullptr;
        c->late_out = 0;
        s264d_dpb_drop_all(c);
        c->mbs_left[0] = c->mbs_left[1] = 0;
        return 0;
    }
    s264_picbuf *out = c->pending_out;
    if (out) {
        s264d_dpb_hold(c, out, 0);
        c->pending_out = nullptr;
    } else {
        out = s264d_get_oldest_pic_out_from_dpb(c);
    }
    if (!out)
        return -1;
    int w = 0, h = 0;
    s264d_pic_to_img(c, out, img, &w, &h);
    if (st) {
        make_stat(c, st, out, w, h);
        st->consumed = 0;
    }
    c->pic_count++;
    return 0;
}

void s264d_delete(s264d_ctx *c)
{
    if (!vcodec_tag_ok(c, VCODEC_TAG_264D))
        return;
    // A picture on the workers completes, then every worker is joined.
    s264d_deinit_2dwave(c);
    seq_free(c);
    free_pic(c->late_pic);
    scmn_mfree_align32(c->dq_scale);
    s264d_sps_free_all(&c->sps_list);
    s264d_pps_free_all(&c->pps_list);
    scmn_mfree_align32(c->mb);
    c->tag = 0;
    scmn_mfree_align32(c);
}

}  // extern "C"
