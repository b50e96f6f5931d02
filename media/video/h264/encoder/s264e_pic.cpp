// The encoder's control flow per call: the parameter sets with the level
// chosen from Table A-1, and one picture: its type (IDR or P), the
// pre-analysis pass, the rate-control QP, the slice and macroblock loop
// with slice cutting by count or bytes, the loop filter (the decoder's,
// over the shared arrays), the border fill, the status and the rotation
// of the two reconstructed pictures.
#include <string.h>

#include <vidcodec/s263.h>

#include "s264e_dsp.h"
#include "s264e_int.h"

namespace {

// Codes one picture per s264e_enc call, after s264e_enc_sps and s264e_enc_pps have each succeeded
// once. A call checks its options, settles the input planes and picture type, then codes through
// the function table in c->rt and rotates recon and ref. The context carries the shared state: the
// bit writer, NAL fields, QP, slice counters and rate-control record. Within a picture, next_mb
// alone decides where a slice ends, and the slice loop opens a new NAL unit for each one. When the
// output buffer is too small, the rate-control record and QP are put back and the pictures are not
// rotated.
struct level_limits {
    int idc;
    int max_mbps, max_fs, max_br;  // MaxBR in 1000 bit/s
};

// Ordered from the lowest level up, because s264e_level_identify takes the first row that fits.
const level_limits kLevels[] = {
    {10, 1485, 99, 64},          {11, 3000, 396, 192},        {12, 6000, 396, 384},
    {13, 11880, 396, 768},       {20, 11880, 396, 2000},      {21, 19800, 792, 4000},
    {22, 20250, 1620, 4000},     {30, 40500, 1620, 10000},    {31, 108000, 3600, 14000},
    {32, 216000, 5120, 20000},   {40, 245760, 8192, 20000},   {41, 245760, 8192, 50000},
    {42, 522240, 8704, 50000},   {50, 589824, 22080, 135000}, {51, 983040, 36864, 240000},
};

// Describes the planes without copying them, so the image is only a view of the frame buffer.
// Chroma sizes round up: a width of 175 gives 88.
void fill_img(const frmbuf &f, int w, int h, simgp_img *img)
{
    memset(img, 0, sizeof *img);
    img->width[0] = w;
    img->width[1] = img->width[2] = (w + 1) / 2;
    img->height[0] = h;
    img->height[1] = img->height[2] = (h + 1) / 2;
    img->stride[0] = f.stride_y;
    img->stride[1] = img->stride[2] = f.stride_c;
    img->plane[0] = f.y;
    img->plane[1] = f.cb;
    img->plane[2] = f.cr;
    img->fmt = SIMGP_FMT_YUV420;
}

// The start code is written only in Annex B mode, while the NAL header is written in both modes.
// The type and ref_idc stay in c->nal afterwards.
void start_nal(s264e_ctx *c, int type, int ref_idc)
{
    c->nal.nal_unit_type = type;
    c->nal.nal_ref_idc = ref_idc;
    c->nal.forbidden_zero_bit = 0;
    if (c->cfg[S264E_CFG_ANNEXB])
        s264e_bs_write_annexb(&c->bs);
    s264e_vlc_nh(&c->bs, &c->nal);
}

// Overflow is tested after the trailing bits, so a parameter set that only just runs out of room
// there is refused too. The caller sets its done flag only on a return of 0.
int finish_ps(s264e_ctx *c, vcodec_bs *out, s264e_stat *st, int type)
{
    s264e_bs_write_rbsp_trailing_bits(&c->bs);
    out->flags = 0;
    out->mt = 104;
    if (c->bs.overflow)
        return VCODEC_ERR_ARG;
    if (st) {
        memset(st, 0, sizeof *st);
        st->bytes = s264e_bs_bytes(&c->bs);
        st->nal_type = type;
    }
    return 0;
}

// Repeats the last column and row of a sw x sh plane out to dw x dh, in place.
void pad_edges(uint8_t *p, int stride, int sw, int sh, int dw, int dh)
{
    // Columns go first: the row copy below takes dw bytes from row sh - 1, which must already be
    // widened. Both sw and sh must be at least 1, since the last sample and row are read.
    if (sw < dw)
        for (int y = 0; y < sh; y++)
            memset(p + y * stride + sw, p[y * stride + sw - 1], dw - sw);
    for (int y = sh; y < dh; y++)
        memcpy(p + y * stride, p + (sh - 1) * stride, dw);
}

// The picture to code: the caller's planes, an encoder-owned input, or
// (when the caller's planes do not cover the macroblock grid) a copy
// with the edge samples repeated.
int take_input(s264e_ctx *c, const simgp_img *pic)
{
    const int w = c->cfg[S264E_CFG_WIDTH], h = c->cfg[S264E_CFG_HEIGHT];
    const int W = 16 * c->mb_w, H = 16 * c->mb_h;
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    // With encoder-owned inputs, the caller's picture is recognised by its luma pointer alone; its
    // sizes and strides are not read, and an unknown pointer is refused.
    if (c->cfg[S264E_CFG_INBUFS] > 0) {
        c->input = nullptr;
        for (int i = 0; i < c->cfg[S264E_CFG_INBUFS]; i++)
            if (c->picbuf[4 + i].fb.y == pic->plane[0])
                c->input = &c->picbuf[4 + i];
        if (!c->input)
            return VCODEC_ERR_ARG;
        // The caller wrote width x height: repeat the edges out to the grid.
        frmbuf &f = c->input->fb;
        pad_edges(f.y, f.stride_y, w, h, W, H);
        pad_edges(f.cb, f.stride_c, cw, ch, W / 2, H / 2);
        pad_edges(f.cr, f.stride_c, cw, ch, W / 2, H / 2);
        return 0;
    }
    if (!pic->plane[0] || !pic->plane[1] || !pic->plane[2] || pic->width[0] < w || pic->height[0] < h ||
        pic->width[1] < cw || pic->height[1] < ch || pic->stride[0] < pic->width[0] || pic->stride[1] < pic->width[1])
        return VCODEC_ERR_ARG;
    // Slot 4 only borrows the caller's planes here, so they must stay readable until the picture
    // is coded.
    frmbuf &f = c->picbuf[4].fb;
    f.y = pic->plane[0];
    f.cb = pic->plane[1];
    f.cr = pic->plane[2];
    f.stride_y = pic->stride[0];
    f.stride_c = pic->stride[1];
    f.width = pic->width[0];
    f.height = pic->height[0];
    f.width_c = pic->width[1];
    f.height_c = pic->height[1];
    c->input = &c->picbuf[4];
    // Large enough planes are used directly, and whatever they hold beyond width x height is coded
    // as it stands. For 1920x1080 the grid is 1088 rows high, so planes of 1080 rows take the copy
    // below, with row 1079 repeated 8 times.
    if (f.width >= W && f.height >= H && f.width_c >= W / 2 && f.height_c >= H / 2)
        return 0;
    // Copy with the right column and bottom row repeated out to the grid.
    frmbuf &p = c->picbuf[2].fb;
    auto copy = [](const uint8_t *src, int ss, int sw, int sh, uint8_t *dst, int ds, int dw, int dh) {
        for (int y = 0; y < sh; y++)
            memcpy(dst + y * ds, src + y * ss, sw);
        pad_edges(dst, ds, sw, sh, dw, dh);
    };
    copy(f.y, f.stride_y, w, h, p.y, p.stride_y, W, H);
    copy(f.cb, f.stride_c, cw, ch, p.cb, p.stride_c, W / 2, H / 2);
    copy(f.cr, f.stride_c, cw, ch, p.cr, p.stride_c, W / 2, H / 2);
    c->input = &c->picbuf[2];
    return 0;
}

void mb_qp_setup(s264e_ctx *c, s264e_mb *mb)
{
    mb->qp = c->qp;
    mb->qp_c = s264_tbl_qp_scale_c_w_clip51[c->qp + 14];
}

// Advances to the next macroblock; 1 at the end of a slice.
int next_mb(s264e_ctx *c, s264e_mb *mb)
{
    if (++mb->mb_x == c->mb_w) {
        mb->mb_x = 0;
        mb->mb_y++;
    }
    // Position, address and counters move together; the slice loop relies on mb_addr equalling
    // mb_y * mb_w + mb_x.
    mb->mb_addr++;
    c->mbs_left--;
    c->slice_mbs++;
    bool end = c->mbs_left == 0;
    if (!end && c->cfg[S264E_CFG_SLICE_MODE] == 1)
        end = c->slice_mbs >= c->cfg[S264E_CFG_SLICE_ARG];
    else if (!end && c->cfg[S264E_CFG_SLICE_MODE] == 2)
        end = s264e_bs_bytes(&c->bs) - c->slice_start >= c->cfg[S264E_CFG_SLICE_ARG];
    if (!end)
        return 0;
    // The counters are set up here for the next slice: after slices of 100 and 50 macroblocks,
    // first_mb is 150.
    c->slice_num++;
    c->first_mb += c->slice_mbs;
    c->slice_mbs = 0;
    return 1;
}

// Luma SATD of every macroblock of the input about its own mean.
double intra_complexity(const s264e_ctx *c)
{
    const frmbuf &f = c->input->fb;
    double total = 0;
    uint8_t flat[256];
    for (int my = 0; my < c->mb_h; my++)
        for (int mx = 0; mx < c->mb_w; mx++) {
            const uint8_t *b = f.y + 16 * my * f.stride_y + 16 * mx;
            int sum = 0;
            for (int y = 0; y < 16; y++)
                for (int x = 0; x < 16; x++)
                    sum += b[y * f.stride_y + x];
            // The mean is rounded to nearest: a sum of 25728 gives (25728 + 128) >> 8 = 101, from
            // an exact 100.5. A flat macroblock therefore adds nothing or next to nothing.
            memset(flat, (sum + 128) >> 8, sizeof flat);
            total += s264e_dsp_default().satd(b, f.stride_y, flat, 16, 16, 16);
        }
    return total;
}

}  // namespace

// Pre-analysis and the slice loop of one picture: 0, or -1 when a
// macroblock does not fit the output.
int s264e_enc_pic(s264e_ctx *c, s264e_mb *mb)
{
    // Must run before the pre-analysis, which examines each macroblock of a P picture against the
    // reference.
    if (c->slice_type == 0)
        s264e_me_prepare_ref(c);
    // Pre-analysis: one cost per macroblock, their sum the activity.
    uint32_t sum = 0;
    for (int a = 0; a < c->mb_count; a++) {
        mb->mb_addr = a;
        mb->mb_x = a % c->mb_w;
        mb->mb_y = a / c->mb_w;
        c->mb_cost[a] = c->slice_type == 2 ? S264E_COST_MAX : s264e_pinter_analyze_pre(c, mb);
        sum += static_cast<uint32_t>(c->mb_cost[a]);
    }
    mb->intra_only = 0;
    if (c->rc) {
        const uint32_t activity = sum >> 8;
        c->rc->activity = activity;
        if (c->slice_type == 0) {
            s264e_rc_compute_fc(c->rc, activity);
            // act_ratio is a percentage of the mean activity of the GOP's earlier P pictures, so
            // above 1000 means more than ten times that mean, as at a scene change. The picture
            // stays type P but its macroblocks are flagged for intra coding.
            if (c->rc->act_ratio > 1000)
                mb->intra_only = 1;
        }
        if (c->slice_type == 2 && !c->rc->gop_count && !c->cfg[S264E_CFG_QP])
            s264e_rc_first_qp(c->rc, intra_complexity(c));
        // hdr_bits still holds the previous picture's total here; it is cleared for this picture
        // only further down, so the two steps must keep this order.
        c->qp = s264e_rc_get_qp(c->rc, c->slice_type, activity, c->hdr_bits);
        c->rc->qp_cur = c->qp;
        // s264e_rc_compute_mad adds to this sum per macroblock and s264e_rc_update reads it after
        // the picture, so it must start from zero.
        c->rc->mad_sum = 0;
    }
    c->mbs_left = c->mb_count;
    c->slice_num = c->first_mb = c->hdr_bits = c->slice_mbs = 0;
    c->skip_run = 0;
    mb->mb_addr = mb->mb_x = mb->mb_y = 0;
    while (c->mbs_left > 0) {
        c->slice_start = s264e_bs_bytes(&c->bs);
        start_nal(c, c->nal.nal_unit_type, c->nal.nal_ref_idc);
        s264e_vlc_sh(c, &c->bs);
        for (;;) {
            mb_qp_setup(c, mb);
            mb->nz_count[0] = 0;
            c->mb_slice[mb->mb_addr] = static_cast<uint16_t>(c->slice_num);
            s264e_mb_get_avail(c, mb);
            s264e_mb_analyze(c, mb);
            if (mb->mb_type != MBT_PSKIP)
                s264e_mb_tqitdq(c, mb);
            if (c->rc)
                s264e_rc_compute_mad(c->rc, mb->mb_type == MBT_I4x4 ? mb->res_i4 : mb->res_y, 16);
            s264e_mb_recon(c, mb);
            if (s264e_vlc_mb(c, mb))
                return -1;
            c->hdr_bits += mb->hdr_bits;
            if (c->rc && c->slice_type == 0) {
                c->rc->mbs_coded++;
                c->rc->mbs_skipped += mb->mb_type == MBT_PSKIP;
            }
            if (next_mb(c, mb))
                break;
        }
        s264e_vlc_mb_end(c);
        s264e_bs_write_rbsp_trailing_bits(&c->bs);
        if (c->bs.overflow)
            return -1;
    }
    return 0;
}

void s264e_deblock(s264e_ctx *c)
{
    // Set on each call because recon changes buffers after every coded picture.
    c->dview->cur_pic = c->recon;
    s264d_deblock(c->dview);
}

// Returns the lowest level whose three limits all hold, or 0 if none does. For 3600 macroblocks at
// 30 pictures per second the rate is 108000, which fits level 31 exactly up to 14000000 bit/s; a
// higher bitrate moves on to 32.
int s264e_level_identify(int framerate, int mbs_per_picture, int bitrate)
{
    const int64_t mbps = static_cast<int64_t>(framerate) * mbs_per_picture;
    for (const level_limits &l : kLevels)
        if (l.max_mbps >= mbps && l.max_fs >= mbs_per_picture && int64_t(l.max_br) * 1000 >= bitrate)
            return l.idc;
    return 0;
}

int s264e_enc_sps(s264e_ctx *c, vcodec_bs *out, s264e_stat *st)
{
    s264e_bs_init(&c->bs, out->addr, out->size);
    start_nal(c, 7, 3);
    s264e_sps &s = c->sps;
    memset(&s, 0, sizeof s);
    s.profile_idc = 66;
    s.constraint_set_flag[0] = 1;
    s.level_idc = s264e_level_identify(c->cfg[S264E_CFG_FRAMERATE], c->mb_count, c->cfg[S264E_CFG_BITRATE]);
    if (!s.level_idc)
        s.level_idc = 51;  // beyond Table A-1: the highest level this profile names
    // Type 2 derives output order from decoding order, which suits a stream of only IDR and P
    // pictures.
    s.pic_order_cnt_type = 2;
    s.num_ref_frames = 1;
    s.pic_width_in_mbs_minus1 = c->mb_w - 1;
    s.pic_height_in_map_units_minus1 = c->mb_h - 1;
    s.frame_mbs_only_flag = 1;
    s.frame_cropping_flag = c->crop;
    // Crop offsets count in units of two luma samples for 4:2:0 frames: a height of 1080 on 1088
    // coded rows gives 8 >> 1 = 4.
    s.crop_right = (16 * c->mb_w - c->cfg[S264E_CFG_WIDTH]) >> 1;
    s.crop_bottom = (16 * c->mb_h - c->cfg[S264E_CFG_HEIGHT]) >> 1;
    s264e_vlc_sps(&c->bs, &s);
    const int r = finish_ps(c, out, st, 7);
    if (!r)
        c->sps_done = 1;
    return r;
}

int s264e_enc_pps(s264e_ctx *c, vcodec_bs *out, s264e_stat *st)
{
    s264e_bs_init(&c->bs, out->addr, out->size);
    start_nal(c, 8, 3);
    s264e_pps &p = c->pps;
    memset(&p, 0, sizeof p);
    p.num_ref_idx_l0_active_minus1 = c->sps.num_ref_frames ? c->sps.num_ref_frames - 1 : 0;
    // With the loop filter off, the flag lets slice headers carry the syntax that disables it;
    // otherwise a decoder would filter by default.
    p.deblocking_filter_control_present_flag = c->cfg[S264E_CFG_DEBLOCK] ? 0 : 1;
    p.constrained_intra_pred_flag = 1;
    if (s264e_vlc_pps(&c->bs, &p))
        return VCODEC_ERR_UNSUPPORTED;
    const int r = finish_ps(c, out, st, 8);
    if (!r)
        c->pps_done = 1;
    return r;
}

int s264e_enc(s264e_ctx *c, s264e_mb *mb, const simgp_img *pic, const int32_t *options, vcodec_bs *out,
              s264e_stat *st)
{
    if (!out->addr || out->size < 1 || !pic)
        return VCODEC_ERR_ARG;
    // The slice headers read the parameter sets' fields.
    if (!c->sps_done || !c->pps_done)
        return VCODEC_ERR_ARG;
    c->force_idr = 0;
    // A zero option leaves its setting alone. All ranges are checked before anything is applied,
    // so a bad value changes neither the QP nor the rates.
    if (options) {
        if (options[1] && (options[1] < 1 || options[1] > 51))
            return VCODEC_ERR_ARG;
        if (options[2] && (options[2] < 1 || options[2] > S264E_MAX_BITRATE))
            return VCODEC_ERR_ARG;
        if (options[3] && (options[3] < 1 || options[3] > S264E_MAX_FRAMERATE))
            return VCODEC_ERR_ARG;
        // Lasting only without rate control; with it, s264e_enc_pic replaces the QP for every
        // picture.
        if (options[1])
            c->qp = options[1];
        c->force_idr = options[0] != 0;
        if (c->rc && (options[2] || options[3]))
            s264e_rc_set_rate(c->rc, options[2], options[3]);
    }
    const int in = take_input(c, pic);
    if (in)
        return in;
    const int period = c->cfg[S264E_CFG_IDR_PERIOD];
    // A period of 30 gives IDR pictures at counts 0, 30 and 60; a period of 0 gives one at count 0
    // only. A forced IDR does not restart the count.
    const bool idr = c->force_idr || (period ? c->pic_count % period == 0 : c->pic_count == 0);
    if (idr) {
        c->slice_type = 2;
        c->frame_num = 0;
        c->nal.nal_unit_type = 5;
        c->nal.nal_ref_idc = 3;
    } else {
        c->slice_type = 0;
        c->nal.nal_unit_type = 1;
        c->nal.nal_ref_idc = 2;
    }
    // Rate control state is kept so that a refused picture leaves none behind.
    s264e_rc rc_saved;
    if (c->rc)
        rc_saved = *c->rc;
    const int qp_saved = c->qp;
    s264e_bs_init(&c->bs, out->addr, out->size);
    if (c->rt.enc_pic(c, mb)) {
        if (c->rc)
            *c->rc = rc_saved;
        c->qp = qp_saved;
        if (st)
            memset(st, 0, sizeof *st);
        return VCODEC_ERR_NOPIC;
    }
    if (c->cfg[S264E_CFG_DEBLOCK])
        c->rt.deblock(c);
    // Runs after the loop filter so that the border repeats filtered samples, the ones later
    // motion search and prediction use.
    c->rt.picbuf_expand(c, c->recon);
    const int bytes = s264e_bs_bytes(&c->bs);
    if (st) {
        memset(st, 0, sizeof *st);
        st->pic_out = 1;
        st->bytes = bytes;
        st->pic_count = c->pic_count;
        st->nal_type = c->nal.nal_unit_type;
        st->qp = c->qp;
        // Points at the reconstruction itself, which becomes the reference below. It must not be
        // altered by the receiver, and its buffer is written again two coded pictures later.
        fill_img(c->recon->fb, c->cfg[S264E_CFG_WIDTH], c->cfg[S264E_CFG_HEIGHT], &st->recon);
    }
    s264_picbuf *coded = c->recon;
    c->recon = c->ref;
    c->ref = coded;
    if (c->rc)
        s264e_rc_update(c->rc, c->slice_type, 8 * bytes, c->hdr_bits);
    // Every picture is a reference, so frame_num rises by one each time and wraps; with
    // log2_max_frame_num_minus4 at 0, 15 is followed by 0.
    c->frame_num = (c->frame_num + 1) % (1 << (c->sps.log2_max_frame_num_minus4 + 4));
    c->pic_count++;
    return 0;
}
