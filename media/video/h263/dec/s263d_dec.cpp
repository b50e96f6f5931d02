// The H.263 decoder's interface and picture driver: create and delete,
// the start-code framing of one decode call, frame memory, the current
// and reference frames, and the macroblock loop.
#include <stdlib.h>

#include <vornscmn/scmn.h>

#include "s263d_int.h"

namespace {

// Each decode call takes one run of stream data, seeks its first start code and branches on the
// five-bit code: a new picture, a GOB or slice that continues one, or the end of the sequence. A
// new picture resets position and counters; the macroblock loop then runs until the data or the
// picture ends. A picture may span several calls, so mb_pos, mbs_left and segment stay in the
// handle between them. A finished picture has its borders expanded, is described to the caller
// and, unless disposable, becomes the reference.
void free_arrays(s263d_ctx *h)
{
    free(h->mv);
    h->mv = nullptr;
    scmn_mfree_align32(h->mb_info);
    h->mb_info = nullptr;
    scmn_mfree_align32(h->aic_row);
    h->aic_row = nullptr;
    scmn_mfree_align32(h->aic_left);
    h->aic_left = nullptr;
}

// Releases the planes of both slots; the slot records themselves are members of the handle. With
// pair cleared, the reference check in s263d_dec fails until frame memory is set up again.
void free_frames(s263d_ctx *h)
{
    for (auto &f : h->slot)
        h->ops.frmbuf_free(h, &f);
    h->pair[0] = h->pair[1] = nullptr;
}

// Allocates just the work record, whose size does not depend on the picture. Frame memory waits
// until a header has given the size.
int s263d_ready(s263d_ctx *h, int *err)
{
    h->work = (s263d_work *)scmn_malloc_align32(sizeof(s263d_work));
    if (!h->work) {
        if (err)
            *err = VCODEC_ERR_NOMEM;
        return -1;
    }
    memset(h->work, 0, sizeof(s263d_work));
    return 0;
}

void s263d_flush(s263d_ctx *h)
{
    if (h->ops.frmbuf_free)
        free_frames(h);
    free_arrays(h);
    scmn_mfree_align32(h->work);
    h->work = nullptr;
    h->alloc_cols = h->alloc_rows = 0;
    h->alloc_count = 0;
}

// Builds both frames and the per-macroblock arrays, or leaves nothing allocated and returns -1. A
// failure also sets the recorded size to zero, so the next picture sees a mismatch and tries
// again.
int s263d_init_frm_memory(s263d_ctx *h, int cols, int rows)
{
    h->alloc_cols = (uint8_t)cols;
    h->alloc_rows = (uint8_t)rows;
    // With each side limited to 255 macroblocks, the largest product is 255 * 255 = 65025, which
    // still fits 16 bits.
    h->alloc_count = (uint16_t)(cols * rows);
    const int count = cols * rows;
    bool ok = true;
    // The loop goes on after a failed allocation so that the other slot's old planes are released
    // too; the cleanup below frees whatever was obtained.
    for (auto &f : h->slot) {
        h->ops.frmbuf_free(h, &f);
        if (h->ops.frmbuf_alloc(h, &f, 16 * cols, 16 * rows))
            ok = false;
    }
    h->pair[0] = &h->slot[0];
    h->pair[1] = &h->slot[1];
    free_arrays(h);
    if (ok) {
        frmbuf *r = &h->slot[1];
        // The reference starts as black, luma 0 and chroma 128 with borders included, so a stream
        // that opens with a P picture predicts from defined samples.
        memset(r->alloc_y, 0, (size_t)r->stride_y * (r->height + 2 * VCODEC_BORDER_Y));
        memset(r->alloc_cb, 128, (size_t)r->stride_c * (r->height_c + 2 * VCODEC_BORDER_C));
        memset(r->alloc_cr, 128, (size_t)r->stride_c * (r->height_c + 2 * VCODEC_BORDER_C));
        // Four vectors of two 16-bit components take 16 bytes per macroblock. CIF has 22 * 18 =
        // 396 macroblocks, hence 6336 bytes here and 1584 for mb_info.
        h->mv = (int16_t(*)[4][2])malloc((size_t)count * 16);
        h->mb_info = (uint32_t *)scmn_malloc_align32(count * 4);
        h->aic_row = (int16_t *)scmn_malloc_align32(cols * 64);
        h->aic_left = (int16_t *)scmn_malloc_align32(64);
        ok = h->mv && h->mb_info && h->aic_row && h->aic_left;
    }
    if (!ok) {
        free_frames(h);
        free_arrays(h);
        h->alloc_cols = h->alloc_rows = 0;
        h->alloc_count = 0;
        return -1;
    }
    memset(h->mv, 0, (size_t)count * 16);
    memset(h->mb_info, 0, (size_t)count * 4);
    // Both slots are allocated with the same dimensions, so the strides of slot 0 hold whichever
    // slot is the reference.
    h->ref_stride[0] = h->ref_stride[1] = h->ref_stride[2] = h->ref_stride[3] = h->slot[0].stride_y;
    h->ref_stride[4] = h->ref_stride[5] = h->slot[0].stride_c;
    return 0;
}

// True when less than a byte remains and it is all zero: stuffing, not another macroblock.
bool last_bits_zero(const s263d_bits *b)
{
    const uint32_t left = b->left();
    return left < 8 && (left == 0 || b->peek((int)left) == 0);
}

// The code of a start code that stands at the next byte boundary
// (zero stuffing before it), or -1.
int start_code_ahead(s263d_bits *b)
{
    const uint32_t save = b->pos;
    const int k = b->bits_to_align();
    int code = -1;
    // 22 bits are the 17-bit prefix plus the 5-bit code. The position is restored below even on
    // success, so a caller that takes the start code has to align first.
    if (b->left() >= (uint32_t)k + 22 && (!k || b->peek(k) == 0)) {
        b->skip(k);
        if (b->peek(17) == 1) {
            b->skip(17);
            code = (int)b->peek(5);
        }
    }
    b->pos = save;
    return code;
}

// Rows of macroblocks per GOB (H.263 5.2.1).
int gob_rows(const s263d_pic_hdr *ph)
{
    const int lines = ph->mb_rows * 16;
    return lines <= 400 ? 1 : lines <= 800 ? 2 : 4;
}

void move_to(s263d_ctx *h, int pos)
{
    h->mb_pos = (uint16_t)pos;
    h->mb_col = (uint8_t)(pos % h->ph.mb_cols);
    h->mb_row = (uint8_t)(pos / h->ph.mb_cols);
}

// A GOB header at a row start, or where a call resumes after damage. The
// GOB number moves the position forward over GOBs that were lost (those
// macroblocks stay undecoded for concealment); it never moves back.
int gob_header(s263d_ctx *h)
{
    const int g = s263d_vld_head_gob(&h->bits, &h->gh);
    if (g != 1)
        return g;
    // CIF has 288 lines and one row per GOB, so GOB 5 starts row 5; with 576 lines a GOB spans two
    // rows and GOB 5 starts row 10.
    const int row = h->gh.gn * gob_rows(&h->ph);
    if (row < h->mb_row || (row == h->mb_row && h->mb_col))
        return -1;
    if (row >= h->ph.mb_rows)
        return -1;
    if (row > h->mb_row || h->mb_col)
        move_to(h, row * h->ph.mb_cols);
    h->quant = h->gh.gquant;
    h->opt |= S263_OPT_GOB;
    h->segment++;
    return 1;
}

// A slice header met inside the data of a call.
int slice_header(s263d_ctx *h)
{
    if (s263d_vld_head_slice(&h->bits, &h->ph, 0, &h->sh))
        return -1;
    if (h->sh.mba < h->mb_pos)
        return -1;
    h->quant = h->sh.squant < 1 ? 1 : h->sh.squant;
    move_to(h, h->sh.mba);
    h->segment++;
    return 0;
}

// Decodes from mb_pos until the picture is full, the data is used up or, in slice mode, a start
// code other than a slice's stands ahead; those return 0, damage returns -1. The position and
// mbs_left stay as reached, so a later call can continue.
int s263d_dec_frm(s263d_ctx *h, void *work)
{
    s263d_work *w = (s263d_work *)work;
    const int cols = h->ph.mb_cols, count = cols * h->ph.mb_rows;
    if (h->mb_pos >= count)
        return -1;
    bool first = true;
    for (;;) {
        if (h->opt & S263_OPT_SS) {
            // On the first pass s263d_dec has already read the slice header, so none is looked
            // for.
            const int code = first ? -1 : start_code_ahead(&h->bits);
            if (code >= 16 && code <= 29) {
                h->bits.align();
                if (slice_header(h))
                    return -1;
            } else if (code >= 0) {
                return 0;  // another picture or the end of the sequence
            }
        } else if (h->mb_col == 0 || first) {
            // A result of 0 means that no header stands here, which is allowed; the macroblock
            // data simply goes on.
            if (gob_header(h) < 0)
                return -1;
        }
        first = false;
        if (h->mb_pos >= count)
            return -1;
        if (s263d_decode_mb(h, w))
            return -1;
        h->mb_info[h->mb_pos] |= MBI_DECODED;
        h->mb_pos++;
        if (++h->mb_col == cols) {
            h->mb_col = 0;
            h->mb_row++;
        }
        // Macroblocks that a header jumped over are not subtracted. A count above zero at the end
        // of the picture therefore tells s263d_dec that some were lost.
        h->mbs_left--;
        if (last_bits_zero(&h->bits) || h->mb_pos == count)
            return 0;
    }
}

void fill_stat_nopic(const s263d_ctx *h, vcodec_stat *stat)
{
    stat->pic_out = 0;
    stat->width = h->ph.width;
    stat->height = h->ph.height;
    // The reader can skip past the end, so the position is clamped before it becomes bytes: with
    // 10 bytes of data, bit 90 reports 10, not 11.
    stat->consumed = (int32_t)((h->bits.pos < h->bits.size * 8u ? h->bits.pos : h->bits.size * 8u) >> 3);
    stat->pic_type = h->pic_type;
}

// Describes the current frame, then makes it the reference (unless it is
// a Sorenson disposable picture, which no later picture predicts from).
void hand_out(s263d_ctx *h, simgp_img *img, vcodec_stat *stat)
{
    // Borders are filled before the flip because later pictures may predict from outside the
    // picture area of their reference.
    h->ops.frmbuf_expand(h, h->pair[0]);
    vcodec_frm_to_img(h->pair[0], h->ph.width, h->ph.height, img);
    fill_stat_nopic(h, stat);
    stat->pic_out = 1;
    stat->pic_count = (int32_t)h->pic_count;
    stat->start_code = 0;
    if (!(h->sorenson && h->pic_type == 2))
        s263_frmbuf_flip(h->pair);
    h->pic_count++;
}

// An unfinished picture closed by the next picture start code.
void close_unfinished(s263d_ctx *h)
{
    // This runs before the new header is parsed, while h->ph still describes the unfinished
    // picture. That picture is not reported to the caller but still serves as a reference.
    if (h->conceal)
        s263d_ec_frm(h);
    h->ops.frmbuf_expand(h, h->pair[0]);
    s263_frmbuf_flip(h->pair);
    h->pic_count++;
    h->mbs_left = 0;
}

// Moves the bit reader to the first byte-aligned start-code prefix.
bool find_start_code(s263d_bits *b)
{
    while (b->left() >= 22) {
        if (b->peek(17) == 1)
            return true;
        b->skip(8);
    }
    return false;
}

int s263d_dec(s263d_ctx *h, const vcodec_bs *bs, simgp_img *img, vcodec_stat *stat)
{
    if (!bs || !bs->addr || bs->size <= 0 || !img)
        return VCODEC_ERR_ARG;
    // Cleared before the length check, so even data too short for a start code leaves a defined
    // status.
    memset(stat, 0, 7 * sizeof(int32_t));
    s263d_bits *b = &h->bits;
    b->init(bs->addr, (uint32_t)bs->size);
    if (bs->size <= 3)
        return VCODEC_ERR_DATA;
    // Refusals still say how far the reader got, so a caller can resume
    // after the refused unit; without a start code that is the whole data.
    auto refuse = [&](int code) {
        fill_stat_nopic(h, stat);
        return code;
    };
    if (!find_start_code(b)) {
        b->pos = b->size * 8u;
        return refuse(VCODEC_ERR_DATA);
    }
    const int code = (int)((b->peek(22)) & 31);
    bool new_pic = false;
    if (code == 0) {
        if (h->mbs_left && h->pair[0])
            close_unfinished(h);
        if (const int r = s263d_vld_head_pic(b, &h->ph)) {
            if (r < 0)
                return refuse(VCODEC_ERR_DATA);
            h->refused = (uint8_t)r;
            return refuse(VCODEC_ERR_UNSUPPORTED);
        }
        if ((h->ph.opt & S263_OPT_SS) && s263d_vld_head_slice(b, &h->ph, 1, &h->sh))
            return refuse(VCODEC_ERR_DATA);
        // A nonzero segment makes a following code 1 count as GOB 1; at zero the same code is read
        // as a Sorenson picture header.
        h->segment = 1;
        new_pic = true;
    } else if (code == 1 && h->segment == 0) {
        if (h->mbs_left && h->pair[0])
            close_unfinished(h);
        if (s263d_vld_head_pic_sorrenson(b, &h->ph, &h->sorenson_version))
            return refuse(VCODEC_ERR_DATA);
        h->sorenson = 1;
        h->segment = 0;
        new_pic = true;
    } else if (code == 31) {
        // The 22-bit code and its padding make three whole bytes, so consumed points just behind
        // the end code.
        b->skip(22);
        b->align();
        fill_stat_nopic(h, stat);
        stat->start_code = 31;
        return 0;
    } else if ((h->opt & S263_OPT_SS) && code >= 16 && code <= 29) {
        if (s263d_vld_head_slice(b, &h->ph, 0, &h->sh))
            return refuse(VCODEC_ERR_DATA);
        if (!h->alloc_count || !h->mbs_left)
            return refuse(h->alloc_count ? VCODEC_ERR_DATA : VCODEC_ERR_ARG);
        // Slices run in order; one that goes back would decode macroblocks
        // twice and miscount those still to decode.
        if (h->sh.mba < h->mb_pos)
            return refuse(VCODEC_ERR_DATA);
        h->quant = h->sh.squant < 1 ? 1 : h->sh.squant;
        if (h->sh.mba != h->mb_pos)
            move_to(h, h->sh.mba);
        h->segment++;
    } else if (!(h->opt & S263_OPT_SS) && code >= 1 && code <= 17) {
        // The GOB header is not read here: the reader still stands on the start code, and the
        // first pass of the macroblock loop takes it.
        if (!h->mbs_left)
            return refuse(VCODEC_ERR_DATA);  // no picture in progress to continue
    } else {
        return refuse(VCODEC_ERR_DATA);
    }
    int result = 0;
    // The recorded size is zero before the first picture, so that picture allocates too and also
    // returns VCODEC_NEW_SIZE.
    if (h->ph.mb_cols != h->alloc_cols || h->ph.mb_rows != h->alloc_rows) {
        if (s263d_init_frm_memory(h, h->ph.mb_cols, h->ph.mb_rows))
            return VCODEC_ERR_NOMEM;
        result = VCODEC_NEW_SIZE;
    }
    if (new_pic) {
        if (!h->pair[1])
            return refuse(VCODEC_ERR_NOINIT);  // no reference frame to predict from
        h->pic_type = h->ph.pic_type;
        h->opt = h->ph.opt;
        h->quant = h->ph.pquant;
        // Counts the whole picture even if the first slice starts further on, so skipped
        // macroblocks remain outstanding and lead to the concealment branch.
        h->mbs_left = h->alloc_count;
        const frmbuf *r = h->pair[1];
        // Six entries match the block order of a macroblock: four luma blocks from one plane, then
        // Cb and Cr.
        h->ref_plane[0] = h->ref_plane[1] = h->ref_plane[2] = h->ref_plane[3] = r->y;
        h->ref_plane[4] = r->cb;
        h->ref_plane[5] = r->cr;
        h->mb_pos = 0;
        h->mb_col = h->mb_row = 0;
        // Drops the decoded flags of the previous picture, which would otherwise hide macroblocks
        // missing from this one.
        memset(h->mb_info, 0, (size_t)h->alloc_count * 4);
        if (h->opt & S263_OPT_AIC)
            s263d_aic_clear(h->aic_row, h->aic_left, h->alloc_cols);
        if ((h->opt & S263_OPT_SS) && h->sh.mba) {
            h->mb_pos = h->sh.mba;
            h->mb_col = (uint8_t)(h->sh.mba % h->ph.mb_cols);
            h->mb_row = (uint8_t)(h->sh.mba / h->ph.mb_cols);
        }
    }
    if (h->ops.dec_frm(h, h->work))
        return refuse(VCODEC_ERR_DATA);
    // Rounds the position up to a whole byte: bit 803 becomes 808, so 101 bytes are reported.
    // Without this the partly used byte would be handed in again.
    b->align();
    if (!h->mbs_left) {
        // The loop filter runs before hand_out, which copies the edges into the borders and makes
        // the frame the reference.
        if (h->opt & S263_OPT_DF)
            s263d_deblock(h);
        hand_out(h, img, stat);
        return result;
    }
    // The position reached the end but some macroblocks were lost. The picture is still handed
    // out, and mbs_left is cleared so that the next picture header does not close it a second
    // time.
    if (h->mb_pos >= h->alloc_count) {
        if (h->conceal)
            s263d_ec_frm(h);
        hand_out(h, img, stat);
        h->mbs_left = 0;
        return result;
    }
    // The data ended inside the picture; pic_out stays 0 and the next GOB or slice continues from
    // mb_pos.
    fill_stat_nopic(h, stat);
    return result;
}

// Entries are matched by position. The free and expand entries have the same type, so swapping
// them would compile without complaint.
const s263d_ops kOps = {s263d_ready, s263d_flush, s263d_dec, s263d_dec_frm,
                        s263d_frmbuf_alloc, s263d_frmbuf_free, s263d_frmbuf_expand, nullptr};

int s263d_platform_init(s263d_ctx *h)
{
    h->ops = kOps;
    return 0;
}

void s263d_platform_deinit(s263d_ctx *h) { memset(&h->ops, 0, sizeof h->ops); }

}  // namespace

s263d_ctx *s263d_create(const vcodec_cdsc *cdsc, int *err)
{
    int e = 0;
    s263d_ctx *h = nullptr;
    if (!s263_inited) {
        e = VCODEC_ERR_NOINIT;
    } else if (!cdsc) {
        e = VCODEC_ERR_ARG;
    } else if (cdsc->dec.platform != 0) {
        e = VCODEC_ERR_UNSUPPORTED;
    } else if (!(h = (s263d_ctx *)scmn_malloc_align32(sizeof(s263d_ctx)))) {
        e = VCODEC_ERR_NOMEM;
    } else {
        // Zeroed memory matters: it gives an empty recorded size, no picture in progress and empty
        // slots for the first allocation to replace.
        memset(h, 0, sizeof *h);
        h->conceal = cdsc->dec.conceal;
        h->platform = cdsc->dec.platform;
        s263d_platform_init(h);
        if (h->ops.ready(h, &e)) {
            scmn_mfree_align32(h);
            h = nullptr;
            e = VCODEC_ERR_NOMEM;
        } else {
            // The tag is set last, so the entry points accept a handle only once its work record
            // exists.
            h->tag = VCODEC_TAG_263D;
            h->self = h;
        }
    }
    if (err)
        *err = e;
    return h;
}

// A status record is required here, while the data and image arguments are checked by the
// operation itself.
int s263d_decode(s263d_ctx *h, const vcodec_bs *bs, simgp_img *img, vcodec_stat *stat)
{
    if (!vcodec_tag_ok(h, VCODEC_TAG_263D) || !h->ops.dec || !stat)
        return VCODEC_ERR_ARG;
    return h->ops.dec(h, bs, img, stat);
}

const char *s263d_refused_feature(const s263d_ctx *h)
{
    static const char *const kText[S263D_REFUSED_COUNT] = {
        nullptr,
        "4CIF or 16CIF in a plain PTYPE (without PLUSPTYPE)",
        "syntax-based arithmetic coding (Annex E)",
        "PB-frames (Annex G)",
        "reference picture selection (Annex N)",
        "independent segment decoding (Annex R)",
        "alternative inter VLC (Annex S)",
        "improved PB, B, EI or EP pictures (Annexes M and O)",
        "reference picture resampling (Annex P)",
        "reduced-resolution update (Annex Q)",
        "continuous presence multipoint",
        "rectangular slices or arbitrary slice ordering (Annex K)",
        "a change of picture size",
    };
    // The value is kept from the last unsupported picture and is not reset by later good ones.
    // Before any refusal it is 0, which gives null.
    if (!vcodec_tag_ok(h, VCODEC_TAG_263D) || h->refused >= S263D_REFUSED_COUNT)
        return nullptr;
    return kText[h->refused];
}

void s263d_delete(s263d_ctx *h)
{
    if (!vcodec_tag_ok(h, VCODEC_TAG_263D))
        return;
    // Flush has to come before the table is cleared, because it frees the frames through it. The
    // tag is wiped before the record itself is released.
    if (h->ops.flush)
        h->ops.flush(h);
    s263d_platform_deinit(h);
    h->tag = 0;
    h->self = nullptr;
    scmn_mfree_align32(h);
}
