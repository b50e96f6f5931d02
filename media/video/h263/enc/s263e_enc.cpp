// The H.263 encoder: interface (create, encode, input frames, delete),
// the picture driver with its two macroblock passes, slices, the loop
// filter and static-picture drop, and the H.263 picture, slice and
// macroblock layers.
#include <stdlib.h>

#include "h263/dec/s263d_int.h"
#include "venc_vlc.h"

using namespace venc;

namespace {

// The width limit also keeps the 9-bit custom-format field in range: 2048 / 4 - 1 = 511 is the
// largest value it can hold.
constexpr int kMaxWidth = 2048, kMaxHeight = 1152;

// Both dimensions must match: 176x144 gives 2, but 176x128 gives 6, the custom format, which
// forces the extended header even without v2.
int source_format(int w, int h)
{
    static const int kW[6] = {0, 128, 176, 352, 704, 1408}, kH[6] = {0, 96, 144, 288, 576, 1152};
    for (int f = 1; f <= 5; f++)
        if (w == kW[f] && h == kH[f])
            return f;
    return 6;
}

// Width of a macroblock address: 99 macroblocks (176x144) take 7 bits, the largest picture, 128 x
// 72 = 9216, takes 14.
int mba_bits(int mbs)
{
    return mbs <= 48 ? 6 : mbs <= 99 ? 7 : mbs <= 396 ? 9 : mbs <= 1584 ? 11 : mbs <= 6336 ? 13 : 14;
}

void write_pic_header(ctx *h)
{
    bitw &w = h->bs;
    const int fmt = source_format(h->width, h->height);
    const bool inter = h->pic_type == 1;
    w.put(1, 17);
    w.put(0, 5);
    w.put((uint32_t)h->tr & 0xff, 8);
    if (!h->v2 && fmt != 6) {
        w.put(0x1000 | fmt << 5 | (inter ? 0x10 : 0), 13);
        w.put((uint32_t)h->qp, 5);
        w.put1(0);  // CPM
        w.put1(0);  // PEI
        return;
    }
    w.put(0x87, 8);
    // Format and options go out with intra pictures only; a P picture sends UFEP 000 and relies on
    // what the last intra picture declared.
    if (!inter) {
        w.put(1, 3);  // UFEP
        w.put((uint32_t)fmt, 3);
        w.put1(0);  // custom PCF
        w.put1(0);  // UMV
        w.put1(0);  // SAC
        w.put1(0);  // AP
        w.put1(0);  // AIC
        w.put1((h->opt & OPT_DF) ? 1 : 0);
        w.put1((h->opt & OPT_SS) ? 1 : 0);
        w.put(0, 3);  // RPS, ISD, AIV
        w.put1(0);    // MQ
        w.put(8, 4);
    } else {
        w.put(0, 3);
    }
    w.put(inter ? 1 : 0, 3);
    w.put(0, 3);  // RPR, RRU, RTYPE
    w.put(1, 3);
    w.put1(0);  // CPM
    if (!inter && fmt == 6) {
        w.put(2, 4);  // 12:11
        w.put((uint32_t)(h->width / 4 - 1), 9);
        w.put1(1);
        w.put((uint32_t)(h->height / 4), 9);
    }
    if (!inter && (h->opt & OPT_SS))
        w.put(0, 2);  // SSS
    w.put((uint32_t)h->qp, 5);
    w.put1(0);  // PEI
}

void write_slice_header(ctx *h, int mba, bool first)
{
    bitw &w = h->bs;
    const int len = mba_bits(h->count);
    // The first slice follows the picture header directly, so it has no start code, alignment or
    // QP of its own.
    if (first) {
        w.put1(1);
        w.put((uint32_t)mba, len);
        w.put1(1);
        return;
    }
    w.align_zero();
    w.put(1, 17);
    w.put1(1);
    w.put((uint32_t)mba, len);
    // SEPB2 only where H.263 Annex K has it (decoders read it there).
    if (h->count > 1583)
        w.put1(1);
    w.put((uint32_t)h->qp, 5);
    w.put1(1);
    w.put(h->pic_type == 1 ? 2 : 1, 2);
}

void write_events(ctx *h, const mbrec *m, int n)
{
    bitw &w = h->bs;
    for (int k = 0; k < m->nev[n]; k++) {
        // The flag on the final event ends the block. There is no separate end code, so a block
        // without events must not be marked in cbp.
        const int last = k == m->nev[n] - 1;
        const int run = m->run[n][k];
        int level = m->lev[n][k];
        const int a = level < 0 ? -level : level;
        // The magnitude is checked before it indexes the table. A zero length marks a combination
        // without a code, which falls through to the escape.
        if (a < 32 && kEncTcoefInter[last][run][a].len) {
            put_code(w, kEncTcoefInter[last][run][a]);
            w.put1(level < 0);
            continue;
        }
        // The quantiser keeps levels in -127..127 already.
        level = clampi(level, -127, 127);
        w.put(s263d_tab::kEscCode, s263d_tab::kEscLen);
        w.put1(last);
        w.put((uint32_t)run, 6);
        // Two's complement in 8 bits: -3 goes out as 0xFD. The clamp keeps 0x80 from appearing.
        w.put((uint32_t)level & 0xff, 8);
    }
}

void write_mb(ctx *h, const mbrec *m)
{
    bitw &w = h->bs;
    const bool intra = m->type == T_INTRA;
    // Block n owns bit 32 >> n, luma first. With cbp 0x21, cbpy is 8, cbpc is 1, and blocks 0 and
    // 5 have events.
    const int cbpc = m->cbp & 3, cbpy = (m->cbp >> 2) & 15;
    if (h->pic_type == 1) {
        if (m->type == T_SKIP) {
            w.put1(1);
            return;
        }
        w.put1(0);
        put_code(w, kEncMcbpcInter[m->type << 2 | cbpc]);
    } else {
        // Intra pictures use a fixed table row and no skip bit, so the type must already be
        // T_INTRA, or vectors would follow.
        put_code(w, kEncMcbpcIntra[3 << 2 | cbpc]);
    }
    // Inter macroblocks share the code table with the pattern inverted: cbpy 0 looks up entry 15.
    put_code(w, kEncCbpy[intra ? cbpy : cbpy ^ 15]);
    if (!intra) {
        const int nv = m->type == T_INTER4V ? 4 : 1;
        for (int k = 0; k < nv; k++) {
            put_mvd(w, h->mv[m->idx][k][0] - m->pmv[k][0]);
            put_mvd(w, h->mv[m->idx][k][1] - m->pmv[k][1]);
        }
    }
    for (int n = 0; n < 6; n++) {
        if (intra) {
            const int dc = m->dc_level[n];
            // The DC level is written for all six blocks whatever cbp says. 128 is not allowed in
            // this field and is sent as 255.
            w.put(dc == 128 ? 255 : (uint32_t)dc, 8);
        }
        if (m->cbp & (32 >> n))
            write_events(h, m, n);
    }
}

// Both passes over the macroblocks of one coded picture.
void enc_frm(ctx *h)
{
    // One record is reused for every macroblock, so write_mb has to run before the next mb_begin.
    mbrec *m = h->mb;
    for (int i = 0; i < h->count; i++) {
        mb_begin(h, m, i, false);
        mb_analyze(h, m);
    }
    // QP is settled between the passes: rate control reads the cost after the whole picture is
    // analysed, and both the picture header and the second pass need the result.
    if (h->rc) {
        h->qp = rc_get_qp(h->rc, h->pic_type == 0, h->cost);
        for (int i = 0; i < h->count; i++)
            h->mb_info[i] = (h->mb_info[i] & ~MI_Q_MASK) | (uint32_t)h->qp << MI_Q_SHIFT;
    }
    write_pic_header(h);
    int slice_start = 0;
    for (int i = 0; i < h->count; i++) {
        if (h->opt & OPT_SS) {
            if (i == 0) {
                write_slice_header(h, 0, true);
                // Measured after the header, so header bits do not count. A slice ends at the
                // first macroblock boundary at or past the limit: with 800, 790 bits plus a 50-bit
                // macroblock make a slice of 840.
                slice_start = h->bs.bits();
            } else if (h->bs.bits() - slice_start >= h->slice_bits) {
                h->slice_cnt++;
                write_slice_header(h, i, false);
                slice_start = h->bs.bits();
            }
        }
        // The first pass's type decision is carried across the second mb_begin and put back before
        // mb_encode needs it.
        const uint32_t type_bits = h->mb_info[i] & (0xffu << MI_TYPE_SHIFT | MI_INTRA);
        mb_begin(h, m, i, true);
        h->mb_info[i] |= type_bits;
        mb_encode(h, m);
        write_mb(h, m);
    }
    h->bs.align_zero();
}

// Leaves the context itself to the caller. It also runs after a failed allocation in s263e_create,
// so members may still be zero from calloc.
void flush(ctx *h)
{
    free_common(h);
    free(h->mb);
    h->mb = nullptr;
}

}  // namespace

extern "C" {

VIDCODEC_API void *s263e_create(const vcodec_cdsc_enc *cd, int *err)
{
    int dummy;
    if (!err)
        err = &dummy;
    if (!s263_inited) {
        *err = VCODEC_ERR_NOINIT;
        return nullptr;
    }
    if (!cd || (cd->w7 != 0 && cd->w7 != 3)) {
        *err = VCODEC_ERR_ARG;
        return nullptr;
    }
    if (cd->width <= 0 || cd->height <= 0 || cd->input_frames < 0 || cd->input_frames > 4 || cd->width % 16 ||
        cd->height % 16 || cd->width > kMaxWidth || cd->height > kMaxHeight || cd->intra_period < 0 ||
        cd->w8 > cd->height / 16) {
        *err = VCODEC_ERR_ARG;
        return nullptr;
    }
    const bool rc_on = cd->bitrate > 0;
    // Rates from 1 to 100 are refused, not treated as off. QP must be 1 to 31 in both modes; only
    // rate control requires a frame rate.
    if (rc_on ? (cd->bitrate <= 100 || cd->qp < 1 || cd->qp > 31 || cd->framerate <= 0)
              : (cd->qp < 1 || cd->qp > 31)) {
        *err = VCODEC_ERR_ARG;
        return nullptr;
    }
    ctx *h = (ctx *)calloc(1, sizeof(ctx));
    if (!h) {
        *err = VCODEC_ERR_NOMEM;
        return nullptr;
    }
    if (cd->platform != 0) {
        free(h);
        *err = VCODEC_ERR_UNSUPPORTED;
        return nullptr;
    }
    *err = 0;
    h->codec = CODEC_H263;
    h->cd = *cd;
    h->cd.w15 = 0;
    h->mb = (mbrec *)calloc(1, sizeof(mbrec));
    if (!h->mb) {
        free(h);
        *err = VCODEC_ERR_NOMEM;
        return nullptr;
    }
    if (cd->w7 == 3) {
        h->v2 = 1;
        h->opt = cd->w9 > 0 ? 0xC9 : 0x49;
        h->slice_bits = cd->w9 > 0 ? cd->w9 * 8 : 0;
    }
    h->fixed_qp = cd->qp;
    h->qp = cd->qp;
    // TR step in units of 1/30 second: 15 pictures/s give 2, 10 give 3. A missing rate or a zero
    // quotient falls back to 1, so TR still moves.
    h->tr_inc = cd->framerate > 0 && 30 / cd->framerate > 0 ? 30 / cd->framerate : 1;
    // Starts at 1 so that the first picture is not dropped on a verdict rate control has not given
    // yet.
    h->rc_verdict = 1;
    if (alloc_common(h, cd->width, cd->height) || (rc_on && !(h->rc = rc_create(cd, CODEC_H263, h->cols, h->rows)))) {
        flush(h);
        free(h);
        *err = VCODEC_ERR_NOMEM;
        return nullptr;
    }
    // Set last, so a context that failed halfway does not carry the tag the other calls check.
    h->tag = VCODEC_TAG_263E;
    h->self = h;
    return h;
}

VIDCODEC_API int s263e_encode(void *handle, const simgp_img *in, const vcodec_enc_opt *opt, vcodec_bs *out,
                              vcodec_enc_stat *stat)
{
    ctx *h = (ctx *)handle;
    if (!vcodec_tag_ok(h, VCODEC_TAG_263E) || !out || !out->addr || !in || !stat)
        return VCODEC_ERR_ARG;
    if (take_input(h, in))
        return VCODEC_ERR_ARG;
    apply_options(h, opt);
    if (h->rc && h->cd.w12 && !h->rc_verdict && !h->force_intra)
        h->code = 0;
    // Period 15 makes pictures 0, 15 and 30 key; period 0 makes every picture key and avoids the
    // modulo by zero. A forced intra picture is intra but not key, and rc_update is told only
    // about key.
    h->key = h->cd.intra_period == 0 || h->pic_num % h->cd.intra_period == 0;
    h->pic_type = h->key || h->force_intra ? 0 : 1;
    if (!h->rc)
        h->qp = h->fixed_qp;
    h->skipped = 0;
    h->slice_cnt = 0;
    h->bs.init(out->addr, out_capacity(out));
    int coded = h->code;
    if (coded) {
        enc_frm(h);
        if (h->opt & OPT_DF)
            s263_deblock_frame(h->recon, h->cols, h->rows, h->mb_info, false);
        // Nine tenths skipped counts as static: of 99 macroblocks, 90 are enough and 89 are not.
        // Restarting the writer discards the bits already produced.
        if (h->rc && h->cd.w12 && h->pic_type == 1 && h->skipped * 10 >= h->count * 9) {
            coded = 0;
            h->bs.init(out->addr, out_capacity(out));
        }
    }
    if (h->bs.over) {
        // The picture did not fit: nothing is reported, the reference stays.
        return VCODEC_ERR_ARG;
    }
    // Only a coded picture becomes the reference. Borders are expanded before the swap, while the
    // new picture is still h->recon.
    if (coded) {
        if (h->opt & OPT_MV_OUTSIDE)
            s263_frmbuf_expand(h->recon);
        frmbuf *t = h->recon;
        h->recon = h->ref;
        h->ref = t;
    }
    const int bytes = coded ? h->bs.count : 0;
    fill_status(h, stat, bytes, coded);
    // Dropped pictures are reported too, with 0 bytes; the verdict returned here affects the next
    // call.
    if (h->rc)
        h->rc_verdict = rc_update(h->rc, bytes, coded, h->key, h->cd.w12);
    // Dropped pictures also advance the number and TR, so the next coded one shows the time gap.
    // The overflow return above leaves both unchanged, so the same picture can be retried.
    h->pic_num++;
    h->tr = (h->tr + h->tr_inc) & 0xff;
    return 0;
}

VIDCODEC_API int s263e_get_inbuf(void *handle, int index, simgp_img *img)
{
    const ctx *h = (const ctx *)handle;
    if (!vcodec_tag_ok(h, VCODEC_TAG_263E))
        return VCODEC_ERR_ARG;
    return get_inbuf(h, index, img);
}

VIDCODEC_API void s263e_delete(void *handle)
{
    ctx *h = (ctx *)handle;
    if (!vcodec_tag_ok(h, VCODEC_TAG_263E))
        return;
    flush(h);
    h->tag = 0;
    free(h);
}

}  // extern "C"
