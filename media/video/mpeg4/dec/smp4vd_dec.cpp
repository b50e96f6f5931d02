// The MPEG-4 Visual decoder's interface and VOP driver: create, config
// and delete, the unit at the start of one call's data, frame memory,
// the three-frame reference and output scheme, the end-of-stream flush
// and the macroblock loop.
#include <stdlib.h>

#include <vornscmn/scmn.h>

#include "smp4vd_int.h"

namespace {

// Nulling each pointer makes a second call harmless, which smp4vd_init_frm_memory relies on when
// an allocation fails. The dp array goes too, so the next data-partitioned VOP allocates it for
// the new macroblock count.
void free_arrays(smp4vd_ctx *h)
{
    free(h->mv);
    h->mv = nullptr;
    free(h->mb_info);
    h->mb_info = nullptr;
    free(h->acdc);
    h->acdc = nullptr;
    free(h->acdc_q);
    h->acdc_q = nullptr;
    free(h->dp);
    h->dp = nullptr;
    h->dp_left = 0;
}

// A slot counts as allocated when alloc_y is set. The three frame pointers point into slot, so
// they are cleared together with it.
void free_frames(smp4vd_ctx *h)
{
    for (auto &f : h->slot)
        if (f.alloc_y)
            h->ops.frmbuf_free(h, &f);
    h->cur = h->newest = h->older = nullptr;
}

// Sizes are in macroblocks: 11 by 9 gives 176x144 luma and 99 entries in the per-macroblock
// arrays. Returns 0, or -1 with everything freed again. Set h->low_delay before the call, because
// it decides how many frames are allocated.
int smp4vd_init_frm_memory(smp4vd_ctx *h, int cols, int rows)
{
    free_frames(h);
    free_arrays(h);
    // Zeroed before allocating, so that after a failure mb_count stays 0: smp4vd_vld_head_vop then
    // refuses VOPs, and the next VOL header tries the allocation again.
    h->mb_cols = h->mb_rows = 0;
    h->mb_count = 0;
    const int count = cols * rows;
    bool ok = h->ops.frmbuf_alloc(h, &h->slot[0], 16 * cols, 16 * rows) == 0 &&
              h->ops.frmbuf_alloc(h, &h->slot[1], 16 * cols, 16 * rows) == 0;
    // Without low delay a B-VOP needs two references besides the frame being decoded, hence the
    // third slot.
    if (ok && !h->low_delay)
        ok = h->ops.frmbuf_alloc(h, &h->slot[2], 16 * cols, 16 * rows) == 0;
    h->mv = (int16_t(*)[4][2])calloc((size_t)count, sizeof *h->mv);
    h->mb_info = (uint32_t *)calloc((size_t)count, 4);
    h->acdc = (int16_t *)calloc((size_t)count * 96, 2);
    h->acdc_q = (uint8_t *)calloc((size_t)count, 1);
    if (!ok || !h->mv || !h->mb_info || !h->acdc || !h->acdc_q) {
        free_frames(h);
        free_arrays(h);
        return -1;
    }
    h->mb_cols = (uint8_t)cols;
    h->mb_rows = (uint8_t)rows;
    h->mb_count = (uint16_t)count;
    // Remembered so that dec can see when a new VOL changes the delay mode and the number of
    // frames no longer fits.
    h->alloc_low_delay = h->low_delay;
    h->cur = &h->slot[0];
    h->newest = &h->slot[1];
    h->older = h->low_delay ? nullptr : &h->slot[2];
    // The first reference is painted with luma 0 and chroma 128, borders included, so a P-VOP that
    // arrives before any I-VOP predicts from defined samples.
    const frmbuf *f = h->newest;
    memset(f->alloc_y, 0, (size_t)f->stride_y * (f->height + 2 * VCODEC_BORDER_Y));
    memset(f->alloc_cb, 128, (size_t)f->stride_c * (f->height_c + 2 * VCODEC_BORDER_C));
    memset(f->alloc_cr, 128, (size_t)f->stride_c * (f->height_c + 2 * VCODEC_BORDER_C));
    h->stride_y = f->stride_y;
    h->stride_c = f->stride_c;
    // The old references are gone: nothing may be handed out until a new I- or P-VOP is finished,
    // and a VOP in progress is dropped.
    h->vops_done = 0;
    h->mbs_left = 0;
    return 0;
}

// Fills the report for a call without a picture; hand_out overwrites it when there is one. It
// leaves pic_count alone.
void stat_nopic(const smp4vd_ctx *h, vcodec_stat *stat)
{
    stat->pic_out = 0;
    stat->width = h->vol.width;
    stat->height = h->vol.height;
    // The bit position can run past the data, so it is clamped to the end before it is rounded
    // down to bytes: position 45 in 10 bytes reports 5.
    stat->consumed = (int32_t)((h->bits.pos < h->bits.size * 8u ? h->bits.pos : h->bits.size * 8u) >> 3);
    stat->start_code = h->start_code;
    stat->pic_type = 10;
    stat->low_delay = h->low_delay;
}

// Bytes of a finished VOP: up to the next start code when one follows
// the VOP's stuffing (the next VOP of a packed chunk), else all the data.
int32_t vop_consumed(smp4vd_ctx *h)
{
    // Works on a copy, so the decoder's own position stays put and the function can be called
    // repeatedly.
    smp4vd_bits t = h->bits;
    if (smp4vd_vld_check_stuffing(&t, 1)) {
        // At bit 45 the stuffing is the 3 bits 011 and leads to bit 48. On a byte boundary it is a
        // whole byte, 0x7F.
        const int n = (int)t.bits_to_align();
        t.skip(n ? n : 8);
    } else {
        t.align();
    }
    // Accepts either the 24-bit start code prefix or the 22-bit short header marker.
    if (!t.overrun() && t.left() >= 32 && (t.peek(24) == 1 || t.peek(22) == 0x20))
        return (int32_t)(t.pos >> 3);
    return (int32_t)h->bits.size;
}

}  // namespace

// A null frame gives a zeroed image. The size passed on is the VOL's, not the frame's, which is
// rounded up to whole macroblocks.
extern "C" void smp4vd_frm_to_img(smp4vd_ctx *h, const frmbuf *frame, simgp_img *img)
{
    if (!vcodec_tag_ok(h, VCODEC_TAG_M4VD) || !img)
        return;
    if (!frame) {
        memset(img, 0, sizeof *img);
        return;
    }
    vcodec_frm_to_img(frame, h->vol.width, h->vol.height, img);
}

extern "C" void smp4vd_make_stat(smp4vd_ctx *h, const frmbuf *frame, vcodec_stat *stat)
{
    if (!vcodec_tag_ok(h, VCODEC_TAG_M4VD) || !stat)
        return;
    // This also rewrites consumed with the plain bit position, so callers that want the value of
    // vop_consumed must store it after this call.
    stat_nopic(h, stat);
    stat->pic_count = 0;
    if (frame) {
        stat->pic_out = 1;
        stat->pic_count = (int32_t)h->pic_count;
        // The type of the VOP last decoded; hand_out replaces it, because with reordering the
        // picture may be an older one.
        stat->pic_type = h->vop_type;
    } else if (h->start_code < 0x20 || h->start_code > 0x2F) {
        // With no picture, the size is reported only if the last unit was a VOL header (0x20 to
        // 0x2F).
        stat->width = stat->height = 0;
    }
}

namespace {

// The picture of f out, reported with the coding type of that picture
// (with B-VOPs the held reference, not the VOP just decoded).
void hand_out(smp4vd_ctx *h, const frmbuf *f, int type, simgp_img *img, vcodec_stat *stat)
{
    smp4vd_frm_to_img(h, f, img);
    smp4vd_make_stat(h, f, stat);
    stat->pic_type = type;
}

// Reference rotation after an I- or P-VOP: the current frame becomes the
// newest reference.
void rotate(smp4vd_ctx *h)
{
    // With low delay, two frames trade places. Otherwise three go round: older A, newest B and
    // current C become older B, newest C and current A, so the oldest reference is overwritten
    // next.
    if (h->low_delay) {
        smp4vd_frmbuf_swap(&h->cur, &h->newest);
    } else {
        frmbuf *free_slot = h->older;
        h->older = h->newest;
        h->newest = h->cur;
        h->cur = free_slot;
    }
}

// Closes a fully decoded VOP and picks the picture to output. Without low delay, a reference is
// held until the next one arrives, while B-VOPs leave at once: decoding I0 P3 B1 B2 P6 outputs
// nothing, I0, B1, B2, P3, and the end-of-stream call delivers P6.
int end_frm(smp4vd_ctx *h, simgp_img *img, vcodec_stat *stat)
{
    const int type = h->vop.type;
    // Packets that moved the position forward leave holes.
    if (h->conceal)
        smp4vd_ec_frm(h);
    stat_nopic(h, stat);
    stat->consumed = vop_consumed(h);
    if (h->low_delay) {
        // The borders must be filled before the frame becomes a reference, since motion vectors
        // may point outside the picture. B-VOPs skip this because nothing predicts from them.
        h->ops.frmbuf_expand(h, h->cur);
        hand_out(h, h->cur, type, img, stat);
        rotate(h);
    } else if (type == 2) {
        hand_out(h, h->cur, type, img, stat);
    } else {
        h->ops.frmbuf_expand(h, h->cur);
        if (!h->older)
            return -1;
        // At the first reference, newest is still the painted start frame, so no picture goes out.
        if (h->vops_done)
            hand_out(h, h->newest, h->newest_type, img, stat);
        rotate(h);
        h->newest_type = (uint8_t)type;
    }
    // Set again because hand_out has overwritten it through smp4vd_make_stat.
    stat->consumed = vop_consumed(h);
    if (type != 2)
        h->vops_done = 1;
    // Counted after the output, so the first VOP has number 0; VOPs that output no picture count
    // as well.
    h->pic_count++;
    return 0;
}

// A not-coded VOP repeats the newest reference under type 4 and rotates nothing. It fails when no
// reference has been decoded yet.
int end_nc_frm(smp4vd_ctx *h, simgp_img *img, vcodec_stat *stat)
{
    stat_nopic(h, stat);
    stat->consumed = vop_consumed(h);
    h->vop_type = 4;
    if (!h->vops_done)
        return -1;
    // In packed streams a not-coded VOP only holds the place of the B-VOP
    // that travelled with the reference before it.
    if (h->divx_packed)
        return 0;
    hand_out(h, h->newest, 4, img, stat);
    stat->consumed = vop_consumed(h);
    h->pic_count++;
    return 0;
}

int end_no_frm(smp4vd_ctx *h, simgp_img *, vcodec_stat *stat)
{
    stat_nopic(h, stat);
    return 0;
}

// Closes a VOP that still lacks macroblocks when the next one starts. No picture is handed out,
// but an I- or P-VOP still becomes the newest reference, so that later VOPs find the references in
// order. A broken B-VOP is simply dropped.
int end_prv_frm(smp4vd_ctx *h)
{
    if (h->conceal)
        smp4vd_ec_frm(h);
    h->mbs_left = 0;
    h->pic_count++;
    if (h->vop_type == 2)
        return 0;
    h->ops.frmbuf_expand(h, h->cur);
    if (!h->low_delay && !h->older)
        return -1;
    rotate(h);
    h->newest_type = h->vop_type;
    h->vops_done = 1;
    return 0;
}

// Decodes from the current position until mbs_left reaches 0. On an error mbs_left stays above 0,
// which lets a later call resume the VOP at a video packet.
int dec_frm(smp4vd_ctx *h, void *work)
{
    smp4vd_work *w = (smp4vd_work *)work;
    // Can be read once before the loop: smp4vd_vld_head_vp refuses a packet that switches between
    // B and the other types.
    const bool b_vop = h->vop_type == 2;
    while (h->mbs_left) {
        int r = h->svh                   ? smp4vd_vld_mb_svh(h, w)
                : b_vop                    ? smp4vd_vld_mb_b_vop(h, w)
                : h->vol.data_partitioned ? smp4vd_vld_mb_dp(h, w)
                                           : smp4vd_vld_mb_ip_vop(h, w);
        // A result of 2 sends the macroblock to the B-VOP parser; a second 2 is an error.
        if (r == 2)
            r = smp4vd_vld_mb_b_vop(h, w);
        if (r)
            return r == 2 ? -1 : r;
        uint32_t &info = h->mb_info[w->mb_idx];
        // The flag keeps a macroblock that is already reconstructed from being done twice.
        if (!(info & M4I_RECON)) {
            smp4vd_recon_mb(h, w);
            info |= M4I_RECON;
        }
        // The counters move together: mb_pos equals mb_row * mb_cols + mb_col, and mbs_left equals
        // mb_count - mb_pos. With 11 columns, position 10 is followed by column 0 of row 1.
        h->mbs_left--;
        h->mb_pos++;
        if (++h->mb_col == h->mb_cols) {
            h->mb_col = 0;
            h->mb_row++;
        }
    }
    return 0;
}

// Compares the top 22 of 24 bits, so the bytes 00 00 80 up to 00 00 83 match.
bool short_header_at(const smp4vd_bits *b) { return b->left() >= 32 && (b->peek(24) >> 2) == 0x20; }

// Handles one unit per call; the caller advances by stat->consumed. A VOP, short header or video
// packet goes on to the macroblock loop, while the other units return from their branch.
int dec(smp4vd_ctx *h, const vcodec_bs *bs, simgp_img *img, vcodec_stat *stat)
{
    if (!img)
        return VCODEC_ERR_ARG;
    memset(stat, 0, 8 * sizeof(int32_t));
    smp4vd_bits *b = &h->bits;
    // Tested before the size check below, which would otherwise reject the end-of-stream value if
    // it is not positive.
    if (bs && bs->size == VCODEC_BS_SIZE_EOS) {
        b->init(nullptr, 0);
        if (!h->low_delay && h->vops_done) {
            h->start_code = 182;
            if (!h->newest)
                return VCODEC_ERR_NOPIC;
            hand_out(h, h->newest, h->newest_type, img, stat);
            stat->consumed = 0;
            return 0;
        }
        h->start_code = 197;
        stat_nopic(h, stat);
        return 0;
    }
    if (!bs || !bs->addr || bs->size <= 0)
        return VCODEC_ERR_ARG;
    b->init(bs->addr, (uint32_t)bs->size);
    // 197 stands until a unit is recognised; no branch below takes it, so it ends as a data error.
    int code = 197;
    int vp_len = 0;
    if (bs->size > 3) {
        if (b->peek(24) == 1) {
            code = (int)(b->peek(32) & 0xff);
            h->seen_start_code = 1;
        } else if (short_header_at(b)) {
            // Once a real start code has been seen, the short header pattern counts only if the
            // configuration allows it.
            code = (!h->seen_start_code || h->short_header_cfg) ? 128 : 197;
        } else if (b->peek(16) == 0) {
            // A resync marker is at least 16 zeros and then a 1. These are the seven bits after
            // the 16 zeros: if the first is 1, z stays 16 and the marker is 17 bits long; one more
            // zero makes it 18.
            const uint32_t nx = b->peek(23) & 0x7f;
            if (nx) {
                int z = 16;
                while (!(nx & (0x40 >> (z - 16))))
                    z++;
                vp_len = z + 1;
                code = 196;
            }
        }
    }
    h->start_code = (uint8_t)code;
    auto fail = [&](int rc) {
        stat_nopic(h, stat);
        return rc;
    };
    // Header readers return a positive value for features not supported and a negative one for
    // damaged data.
    auto hdr_fail = [&](int r) { return fail(r > 0 ? VCODEC_ERR_UNSUPPORTED : VCODEC_ERR_DATA); };
    int result = 0;
    if (code == 182) {
        // Must come before the header is read, because end_prv_frm still needs the type of the
        // unfinished VOP.
        if (h->mbs_left && end_prv_frm(h))
            return fail(VCODEC_ERR_NOPIC);
        const int r = smp4vd_vld_head_vop(h);
        if (r)
            return hdr_fail(r);
        if (!h->vop.coded)
            return end_nc_frm(h, img, stat) ? fail(VCODEC_ERR_NOPIC) : 0;
        h->vop_type = h->vop.type;
        h->quant = h->vop.quant;
        h->packet = 0;
        h->mbs_left = h->mb_count;
        h->mb_pos = 0;
        h->mb_col = h->mb_row = 0;
    } else if (code == 128) {
        if (h->mbs_left && end_prv_frm(h))
            return fail(VCODEC_ERR_NOPIC);
        int cols = 0, rows = 0;
        if (smp4vd_vld_head_svh(h, &cols, &rows))
            return fail(VCODEC_ERR_DATA);
        // Short headers carry no VOL, so a plain one is made up here. The test on svh_mem rebuilds
        // it after a real VOL even if the size is the same.
        if (cols != h->mb_cols || rows != h->mb_rows || !h->svh_mem) {
            memset(&h->vol, 0, sizeof h->vol);
            h->vol.verid = 1;
            h->vol.low_delay = 1;
            h->vol.resync_disable = 1;
            h->vol.tir = 30000;
            h->vol.width = (uint16_t)(16 * cols);
            h->vol.height = (uint16_t)(16 * rows);
            h->low_delay = 1;
            if (smp4vd_init_frm_memory(h, cols, rows))
                return fail(VCODEC_ERR_NOMEM);
            h->svh_mem = 1;
            h->have_vol = 1;
            // Returned at the end together with the picture decoded in this same call.
            result = VCODEC_NEW_SIZE;
        }
        h->vop_type = h->vop.type;
        h->quant = h->vop.quant;
        h->packet = 0;
        h->mbs_left = h->mb_count;
        h->mb_pos = 0;
        h->mb_col = h->mb_row = 0;
    } else if (code == 196) {
        // A packet is useful only while a VOP is unfinished, which is the state a failed dec_frm
        // leaves behind.
        if (!h->mbs_left)
            return fail(VCODEC_ERR_DATA);
        if (smp4vd_vld_head_vp(h, vp_len, 1))
            return fail(VCODEC_ERR_DATA);
        h->packet++;
        h->dp_left = 0;
        h->dp_broken = 0;
        if (h->vop_type == 2)
            memset(h->bpred, 0, sizeof h->bpred);
    } else if (code == 176) {
        // The 32-bit start code and the 8-bit profile and level.
        b->skip(40);
        return end_no_frm(h, img, stat);
    } else if (code == 181) {
        const int r = smp4vd_vld_head_vso(h);
        return r ? hdr_fail(r) : end_no_frm(h, img, stat);
    } else if (code == 178) {
        smp4vd_vld_head_ud(h);
        return end_no_frm(h, img, stat);
    } else if ((code & 0xB3) == 0xB3) {
        // Start code, 18 bits of time code and two flags make 52 bits; aligning then drops the 4
        // stuffing bits.
        b->skip(52);
        b->align();
        return end_no_frm(h, img, stat);
    } else if (code == 177 || code <= 31) {
        b->skip(32);
        return end_no_frm(h, img, stat);
    } else if (code >= 32 && code <= 47) {
        const int r = smp4vd_vld_head_vol(h);
        if (r)
            return hdr_fail(r);
        // Rounds up to whole macroblocks: 1920x1080 gives 120 by 68.
        const int cols = (h->vol.width + 15) >> 4, rows = (h->vol.height + 15) >> 4;
        h->low_delay = h->vol.low_delay;
        // A repeated VOL with the same size and delay mode keeps the frames, so references survive
        // it.
        if (cols != h->mb_cols || rows != h->mb_rows || h->low_delay != h->alloc_low_delay || !h->mb_count) {
            if (smp4vd_init_frm_memory(h, cols, rows))
                return fail(VCODEC_ERR_NOMEM);
            result = VCODEC_NEW_SIZE;
        }
        h->have_vol = 1;
        h->svh_mem = 0;
        end_no_frm(h, img, stat);
        return result;
    } else {
        return fail(VCODEC_ERR_DATA);
    }
    // VOP set-up (a video packet continues the VOP in progress).
    h->svh = code == 128 || (code == 196 && h->svh);
    h->fcode_f = h->vop.fcode_f;
    h->fcode_b = h->vop.fcode_b;
    h->qpel = h->vol.quarter_sample;
    if (code == 182 || code == 128) {
        h->dp_left = 0;
        h->dp_broken = 0;
        // Allocated at the first data-partitioned VOP, since a VOL can turn partitioning on
        // without a new frame allocation.
        if (h->vol.data_partitioned && !h->svh && !h->dp) {
            h->dp = (smp4vd_dp_entry *)calloc(h->mb_count, sizeof *h->dp);
            if (!h->dp)
                return fail(VCODEC_ERR_NOPIC);
        }
        if (h->vop_type == 2) {
            if (!h->older || !h->vops_done)
                return fail(VCODEC_ERR_NOPIC);
            // Only these two flags are cleared, unlike the full reset for I- and P-VOPs, so the
            // remaining macroblock information carries over into the B-VOP.
            for (int i = 0; i < h->mb_count; i++)
                h->mb_info[i] &= ~(M4I_RECON | M4I_DECODED);
            const frmbuf *p = h->older, *f = h->newest;
            // Plane set 0 is the earlier reference and set 1 the later one. They are set for each
            // VOP because rotate moves the frames.
            h->plane[0][0] = p->y, h->plane[0][1] = p->cb, h->plane[0][2] = p->cr;
            h->plane[1][0] = f->y, h->plane[1][1] = f->cb, h->plane[1][2] = f->cr;
        } else {
            memset(h->mb_info, 0, (size_t)h->mb_count * 4);
            const frmbuf *f = h->newest;
            h->plane[0][0] = f->y, h->plane[0][1] = f->cb, h->plane[0][2] = f->cr;
        }
    }
    const int r = h->ops.dec_frm(h, h->work);
    if (r)
        return fail(VCODEC_ERR_DATA);
    if (h->ops.end_frm(h, img, stat))
        return fail(VCODEC_ERR_NOPIC);
    return result;
}

// The initialisers are positional and must follow the member order of smp4vd_ops.
const smp4vd_ops kOps = {dec, dec_frm, smp4vd_frmbuf_alloc, smp4vd_frmbuf_free, smp4vd_frmbuf_expand,
                         end_frm, end_nc_frm, end_no_frm, end_prv_frm, smp4vd_init_frm_memory, nullptr};

}  // namespace

// Returns null on failure, with the reason in err if that is given. No frame memory is allocated
// yet, since the size is known only from a VOL or short header.
smp4vd_ctx *smp4vd_create(const vcodec_cdsc *cdsc, int *err)
{
    int e = 0;
    smp4vd_ctx *h = nullptr;
    if (!smp4v_inited) {
        e = VCODEC_ERR_NOINIT;
    } else if (!cdsc) {
        e = VCODEC_ERR_ARG;
    } else if (cdsc->dec.platform != 0) {
        e = VCODEC_ERR_UNSUPPORTED;
    } else if (!(h = (smp4vd_ctx *)scmn_malloc_align32(sizeof(smp4vd_ctx)))) {
        e = VCODEC_ERR_NOMEM;
    } else {
        // Zeroing matters: null frame and array pointers let smp4vd_delete and the first
        // allocation free them without harm.
        memset(h, 0, sizeof *h);
        h->work = (smp4vd_work *)scmn_malloc_align32(sizeof(smp4vd_work));
        if (!h->work) {
            scmn_mfree_align32(h);
            h = nullptr;
            e = VCODEC_ERR_NOMEM;
        } else {
            memset(h->work, 0, sizeof *h->work);
            h->conceal = cdsc->dec.conceal;
            h->platform = cdsc->dec.platform;
            h->ops = kOps;
            h->vol.verid = 1;
            h->start_code = 197;
            h->tag = VCODEC_TAG_M4VD;
            h->self = h;
        }
    }
    if (err)
        *err = e;
    return h;
}

// Values are 4-byte integers and size must say so. The short header setting is consulted by dec at
// each later unit.
int smp4vd_config(smp4vd_ctx *h, int id, void *value, int *size)
{
    if (!vcodec_tag_ok(h, VCODEC_TAG_M4VD) || !value || !size || *size != 4)
        return VCODEC_ERR_ARG;
    int32_t *v = (int32_t *)value;
    if (id == VCODEC_CFG_SET_SHORT_HEADER) {
        if (*v != 0 && *v != 1)
            return VCODEC_ERR_ARG;
        h->short_header_cfg = (uint8_t)*v;
        return 0;
    }
    if (id == VCODEC_CFG_GET_SHORT_HEADER) {
        *v = h->short_header_cfg;
        return 0;
    }
    return VCODEC_ERR_HEADER;
}

// stat is checked here because dec clears it before anything else; dec checks bs and img itself.
int smp4vd_decode(smp4vd_ctx *h, const vcodec_bs *bs, simgp_img *img, vcodec_stat *stat)
{
    if (!vcodec_tag_ok(h, VCODEC_TAG_M4VD) || !stat)
        return VCODEC_ERR_ARG;
    if (!h->ops.dec)
        return VCODEC_ERR_NOINIT;
    return h->ops.dec(h, bs, img, stat);
}

// Frames go first, as releasing them needs h->ops. The tag is cleared before the context itself is
// freed.
void smp4vd_delete(smp4vd_ctx *h)
{
    if (!vcodec_tag_ok(h, VCODEC_TAG_M4VD))
        return;
    free_frames(h);
    free_arrays(h);
    scmn_mfree_align32(h->work);
    h->tag = 0;
    h->self = nullptr;
    scmn_mfree_align32(h);
}
