// The macroblock pipeline shared by the H.263 and MPEG-4 Visual
// encoders: frame and array allocation, input hand-over, the begin,
// analysis and encode steps (prediction, transform, quantisation, scan,
// MPEG-4 intra DC prediction, reconstruction) and the status.
#include <stdlib.h>

#include "h263/dec/s263d_tables.h"
#include "venc_int.h"

namespace venc {

namespace {

// Start of each 8x8 block in the coefficient and prediction arrays, which are 16 entries wide.
// Luma fills the first 256 entries, so block 2 starts 8 rows down at 128; Cb and Cr lie side by
// side from 256. Row r and column c of block n are at kBlkOff[n] + 16 * r + c.
constexpr int kBlkOff[6] = {0, 8, 128, 136, 256, 264};

// Step size of the MPEG-4 intra DC, which grows more slowly than the AC step. QP 4 gives 8 for
// both kinds, QP 10 gives 18 for luma and 11 for chroma, and QP 25 gives 34 and 19. Quantisation,
// prediction and reconstruction all take it from here and must agree.
int dc_scaler(int q, bool chroma)
{
    if (q < 5)
        return 8;
    if (chroma)
        return q < 25 ? (q + 13) >> 1 : q - 6;
    return q < 9 ? 2 * q : q < 25 ? q + 8 : 2 * q - 16;
}

// Frames with a border serve as reconstruction and reference, where vectors may point past the
// picture edge. Input frames go without one. A non-zero result means failure.
int alloc_frame(const ctx *h, frmbuf *f, bool bordered)
{
    if (h->codec == CODEC_H263)
        return bordered ? s263_frmbuf_alloc(f, h->width, h->height) : s263_frmbuf_alloc_no_pad(f, h->width, h->height);
    return bordered ? smp4v_frmbuf_alloc(f, h->width, h->height) : smp4v_frmbuf_alloc_no_pad(f, h->width, h->height);
}

// The codec must be the one the frame was allocated with, since each codec has its own pair of
// functions.
void free_frame(const ctx *h, frmbuf *f)
{
    if (h->codec == CODEC_H263)
        s263_frmbuf_free(f);
    else
        smp4v_frmbuf_free(f);
}

// Sum of absolute differences from the mean, not of squares, so that mb_analyze can compare it
// directly with a motion search SAD. A block with half its samples at 100 and half at 120 has mean
// 110 and gives 2560.
int variance16(const uint8_t *p, int stride)
{
    int s = 0;
    for (int r = 0; r < 16; r++)
        for (int c = 0; c < 16; c++)
            s += p[r * stride + c];
    const int m = s >> 8;
    int v = 0;
    for (int r = 0; r < 16; r++)
        for (int c = 0; c < 16; c++)
            v += abs(p[r * stride + c] - m);
    return v;
}

// Chroma vector of a macroblock from its luma vectors (H.263 rounding,
// which ISO/IEC 14496-2 gives in another form).
void chroma_mv(const int16_t (*mv)[2], bool four, int out[2])
{
    using namespace s263d_tab;
    // Luma vectors are in half samples and chroma has half the resolution, so v >> 2 is the whole
    // chroma displacement and the low two bits pick the half-sample part from the table. For v = 5
    // this is 2 plus entry 1. The shift rounds down, so v = -3 gives -2 plus entry 1. With four
    // vectors their sum is split in the same way, in sixteenths.
    for (int c = 0; c < 2; c++) {
        if (!four) {
            const int v = mv[0][c];
            out[c] = (v >> 2) * 2 + k1mvToC[v & 3];
        } else {
            const int s = mv[0][c] + mv[1][c] + mv[2][c] + mv[3][c];
            out[c] = (s >> 4) * 2 + k4mvToC[s & 15];
        }
    }
}

// Motion-compensated prediction of the macroblock into m->pred.
void predict(const ctx *h, mbrec *m, const int16_t (*mv)[2], bool four)
{
    const frmbuf *f = h->ref;
    // H.263 prediction here uses rounding 0, while MPEG-4 takes the value held in the handle.
    const int rc = h->codec == CODEC_MPEG4 ? h->rounding : 0;
    // Positions are in half samples, 32 per macroblock. In column 2 a vector of 5 gives x = 69,
    // which lies between samples 34 and 35.
    const int x0 = 32 * m->col, y0 = 32 * m->row;
    if (four) {
        // Offsets of the four luma blocks, also in half samples, so 16 stands for 8 samples.
        static const int bx[4] = {0, 16, 0, 16}, by[4] = {0, 0, 16, 16};
        for (int k = 0; k < 4; k++) {
            const int x = x0 + bx[k] + mv[k][0], y = y0 + by[k] + mv[k][1];
            s263_mc_hpel8x8[(x & 1) * 2 + (y & 1)](f->y, x, y, rc, f->stride_y, 16, m->pred + kBlkOff[k]);
        }
    } else {
        // The kernel index has the horizontal half-sample bit as 2 and the vertical one as 1, so
        // index 0 is the whole-sample position.
        const int x = x0 + mv[0][0], y = y0 + mv[0][1];
        s263_mc_hpel16x16[(x & 1) * 2 + (y & 1)](f->y, x, y, rc, f->stride_y, 16, m->pred);
    }
    int cmv[2];
    chroma_mv(mv, four, cmv);
    // A chroma macroblock is 8 samples wide, hence 16 half samples. Cb and Cr share the vector and
    // the kernel.
    const int cx = 16 * m->col + cmv[0], cy = 16 * m->row + cmv[1];
    const int k = (cx & 1) * 2 + (cy & 1);
    s263_mc_hpel8x8[k](f->cb, cx, cy, rc, f->stride_c, 16, m->pred + 256);
    s263_mc_hpel8x8[k](f->cr, cx, cy, rc, f->stride_c, 16, m->pred + 264);
}

// MPEG-4 quantisation, the H.263 method of ISO/IEC 14496-2 with levels
// in -2048..2047 (the H.263 kernel stops at 127): intra AC |c| / 2QP,
// inter (|c| - QP/2) / 2QP. Intra DCs are left for the caller. Returns the
// pattern (intra: blocks with a non-zero AC level).
int mpeg4_quant(int16_t *coef, bool intra, int qp)
{
    // At QP 5 the step is 10 and the inter dead zone 2, so a coefficient of 21 becomes level 2 in
    // an intra block but (21 - 2) / 10 = 1 in an inter block.
    const int step = 2 * qp, dead = intra ? 0 : qp / 2;
    int cbp = 0;
    for (int n = 0; n < 6; n++) {
        int16_t *blk = coef + kBlkOff[n];
        bool nz = false;
        // Intra blocks start at 1, which leaves the DC unquantised and keeps it out of the
        // pattern. mb_encode quantises it with its own scaler.
        for (int i = intra ? 1 : 0; i < 64; i++) {
            int16_t &c = blk[(i >> 3) * 16 + (i & 7)];
            const int a = c < 0 ? -c : c;
            // The comparison also covers magnitudes below the dead zone, where the difference is
            // negative and the level has to be 0.
            int l = a - dead >= step ? (a - dead) / step : 0;
            if (l > 2047)
                l = 2047;
            c = (int16_t)(c < 0 ? -l : l);
            nz |= l != 0;
        }
        if (nz)
            cbp |= 32 >> n;
    }
    return cbp;
}

// Events of one block from scan position from on: run of zeros before
// each non-zero level.
void scan_block(mbrec *m, int n, int from)
{
    // The run before the first level counts from the start position, so an intra block whose AC
    // values in scan order are 0, 0, 5, -1 gives the events (2, 5) and (0, -1). Zeros after the
    // last level produce no event. The coefficients must still be quantised levels, so this has to
    // run before dequantisation.
    const int16_t *blk = m->coef + kBlkOff[n];
    int run = 0, k = 0;
    for (int i = from; i < 64; i++) {
        const int v = blk[s263d_tab::kScanZig[i]];
        if (!v) {
            run++;
            continue;
        }
        m->lev[n][k] = (int16_t)v;
        m->run[n][k] = (uint8_t)run;
        k++;
        run = 0;
    }
    m->nev[n] = k;
}

// The reconstructed DC of block n of macroblock idx, or 1024 when that
// macroblock is outside the picture, not intra or before the packet.
int dc_neighbour(const ctx *h, int idx, int n, bool inside)
{
    // The position flag is tested first because idx may be negative or lie in another row when the
    // neighbour is outside. The stored DCs are valid only for macroblocks marked intra. The
    // fallback 1024 is the DC of a flat block of value 128.
    if (!inside || idx < h->packet_first || !(h->mb_info[idx] & MI_INTRA))
        return 1024;
    return h->dc_store[idx][n];
}

// MPEG-4 intra DC prediction (ISO/IEC 14496-2 7.4.3.1, no AC
// prediction): neighbours a (left), b (above-left), c (above).
void mpeg4_dc_predict(const ctx *h, mbrec *m)
{
    const int cols = h->cols, idx = m->idx;
    const bool has_l = m->col > 0, has_a = m->row > 0, has_al = has_l && has_a;
    // Per block: (macroblock offset, block) of a, b, c; -1 inside this macroblock.
    struct nb {
        // Offsets of 0, 0 mean a block of this macroblock, taken from own[] instead of the store.
        int dx, dy, blk;
    };
    // Rows are luma blocks 0 to 3. Block 1, for example, has block 0 of this macroblock on its
    // left and blocks 2 and 3 of the macroblock above as its above-left and above neighbours.
    static const nb kNb[4][3] = {
        {{-1, 0, 1}, {-1, -1, 3}, {0, -1, 2}},
        {{0, 0, 0}, {0, -1, 2}, {0, -1, 3}},
        {{-1, 0, 3}, {-1, 0, 1}, {0, 0, 0}},
        {{0, 0, 2}, {0, 0, 0}, {0, 0, 1}},
    };
    int16_t own[6];
    // Blocks go in coding order, since blocks 1 to 3 predict from reconstructed DCs that earlier
    // rounds left in own[].
    for (int n = 0; n < 6; n++) {
        const bool chroma = n >= 4;
        const int s = dc_scaler(m->qp, chroma);
        int f[3];
        for (int d = 0; d < 3; d++) {
            int dx, dy, blk;
            if (chroma) {
                // Chroma has one block per plane and macroblock, so its three neighbours are the
                // same block of the left, above-left and above macroblocks.
                dx = d == 2 ? 0 : -1;
                dy = d == 0 ? 0 : -1;
                blk = n;
            } else {
                dx = kNb[n][d].dx;
                dy = kNb[n][d].dy;
                blk = kNb[n][d].blk;
            }
            if (!dx && !dy) {
                f[d] = own[blk];
                continue;
            }
            const bool inside = (dx ? has_l : true) && (dy ? has_a : true) && (dx && dy ? has_al : true);
            f[d] = dc_neighbour(h, idx + dy * cols + dx, blk, inside);
        }
        // The prediction follows the smaller change. With a = 1000, b = 1010 and c = 1200, the
        // left pair differs by 10 and the upper pair by 190, so c is used. A tie takes a, the left
        // block.
        const int pred_f = abs(f[0] - f[1]) < abs(f[1] - f[2]) ? f[2] : f[0];
        // The predicted DC is turned into a level with the scaler of this macroblock, rounded to
        // nearest: 1200 with scaler 18 gives 67.
        const int p = (pred_f + (s >> 1)) / s;
        m->dc_diff[n] = (int16_t)(m->dc_level[n] - p);
        // This must remain the same formula as the DC reconstruction in mb_encode, or the
        // predictions would part from the reconstructed picture.
        own[n] = (int16_t)clampi(m->dc_level[n] * s, -2048, 2047);
    }
    // The DCs are stored for the macroblocks to the right and below. Inter macroblocks leave old
    // values here, which dc_neighbour ignores by testing the intra flag.
    for (int n = 0; n < 6; n++)
        h->dc_store[idx][n] = own[n];
}

}  // namespace

int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

int out_capacity(const vcodec_bs *out)
{
    // bsize wins when it is positive, size is the fallback, and 0 is returned when neither is
    // positive.
    if (out->bsize > 0)
        return out->bsize;
    return out->size > 0 ? out->size : 0;
}

// Width and height must be multiples of 16, since the macroblock counts are rounded down. On
// failure the parts already allocated stay in the handle, where free_common can release them.
int alloc_common(ctx *h, int width, int height)
{
    h->width = width;
    h->height = height;
    h->width_c = width / 2;
    h->cols = width / 16;
    h->rows = height / 16;
    h->count = h->cols * h->rows;
    const size_t n = (size_t)h->count;
    h->mb_info = (uint32_t *)calloc(n, sizeof(uint32_t));
    h->mv = (int16_t(*)[4][2])calloc(n, sizeof *h->mv);
    h->cost = (int32_t *)calloc(n, sizeof(int32_t));
    h->me = (me_ctx *)calloc(1, sizeof(me_ctx));
    if (!h->mb_info || !h->mv || !h->cost || !h->me)
        return -1;
    if (alloc_frame(h, &h->slot[0], true) || alloc_frame(h, &h->slot[1], true))
        return -1;
    // Input frames follow the two reference slots. The array has six slots, so input_frames can be
    // at most 4.
    for (int i = 0; i < h->cd.input_frames; i++)
        if (alloc_frame(h, &h->slot[2 + i], false))
            return -1;
    h->recon = &h->slot[0];
    h->ref = &h->slot[1];
    return 0;
}

void free_common(ctx *h)
{
    for (auto &s : h->slot)
        free_frame(h, &s);
    // The pointers are cleared below, so a later call does not free these arrays again.
    free(h->mb_info);
    free(h->mv);
    free(h->cost);
    free(h->me);
    rc_delete(h->rc);
    h->rc = nullptr;
    h->mb_info = nullptr;
    h->mv = nullptr;
    h->cost = nullptr;
    h->me = nullptr;
}

int take_input(ctx *h, const simgp_img *in)
{
    if (!in || !in->plane[0] || !in->plane[1] || !in->plane[2])
        return VCODEC_ERR_ARG;
    // A stride that is zero or negative means packed rows of the coded width.
    const int sy = in->stride[0] > 0 ? in->stride[0] : h->width;
    const int sc = in->stride[1] > 0 ? in->stride[1] : h->width_c;
    if (sy < h->width || sc < h->width_c || (in->stride[2] > 0 && in->stride[2] != sc))
        return VCODEC_ERR_ARG;
    // With encoder-owned input frames the picture must be one that get_inbuf handed out,
    // recognised by its luma pointer. The strides then come from the slot and not from the
    // caller's record.
    if (h->cd.input_frames > 0) {
        frmbuf *f = nullptr;
        for (int i = 0; i < h->cd.input_frames; i++)
            if (h->slot[2 + i].y == in->plane[0])
                f = &h->slot[2 + i];
        if (!f)
            return VCODEC_ERR_ARG;
        f->cb = in->plane[1];
        f->cr = in->plane[2];
        h->input = f;
        h->src_stride_y = f->stride_y;
        h->src_stride_c = f->stride_c;
        return 0;
    }
    // Without owned frames slot 2 only points at the caller's planes. Nothing is copied, so they
    // must stay valid and unchanged until the picture is coded.
    frmbuf *f = &h->slot[2];
    f->y = in->plane[0];
    f->cb = in->plane[1];
    f->cr = in->plane[2];
    f->stride_y = sy;
    f->stride_c = sc;
    h->input = f;
    h->src_stride_y = sy;
    h->src_stride_c = sc;
    return 0;
}

void apply_options(ctx *h, const vcodec_enc_opt *opt)
{
    // The intra and skip requests last for one call: a null opt clears force_intra and asks for a
    // coded picture. The QP, rate and tr_inc changes below stay in the handle.
    h->force_intra = opt && opt->force_intra;
    h->code = !opt || !opt->skip;
    if (opt && opt->qp)
        h->fixed_qp = clampi(opt->qp, 1, 31);
    // A bit rate of 100 or less counts as not given and is passed on as 0, so either value can be
    // changed alone.
    if (opt && h->rc && (opt->bitrate > 100 || opt->framerate > 0))
        rc_set_rate(h->rc, opt->bitrate > 100 ? opt->bitrate : 0, opt->framerate > 0 ? opt->framerate : 0);
    // tr_inc is the distance between pictures in units of 1/30 second: 15 per second gives 2.
    // Rates above 30 would divide to 0 and are held at 1.
    if (opt && opt->framerate > 0 && h->codec == CODEC_H263)
        h->tr_inc = 30 / opt->framerate > 0 ? 30 / opt->framerate : 1;
}

int get_inbuf(const ctx *h, int index, simgp_img *img)
{
    if (!img || index < 0 || index >= h->cd.input_frames)
        return VCODEC_ERR_ARG;
    // Index 0 is slot 2. take_input later finds the frame by this slot's luma pointer, so the
    // caller must pass the same plane back.
    const frmbuf *f = &h->slot[2 + index];
    img->width[0] = h->width;
    img->width[1] = img->width[2] = h->width_c;
    img->width[3] = 0;
    img->height[0] = h->height;
    img->height[1] = img->height[2] = h->height / 2;
    img->height[3] = 0;
    img->stride[0] = f->stride_y;
    img->stride[1] = img->stride[2] = f->stride_c;
    img->stride[3] = 0;
    img->plane[0] = f->y;
    img->plane[1] = f->cb;
    img->plane[2] = f->cr;
    img->plane[3] = nullptr;
    img->fmt = SIMGP_FMT_YUV420;
    return 0;
}

void fill_status(const ctx *h, vcodec_enc_stat *st, int bytes, int coded)
{
    // MPEG-4 reports coded as 1 even for a dropped picture, so only picture type 4 tells the two
    // apart for both codecs.
    st->coded = h->codec == CODEC_MPEG4 ? 1 : coded;
    st->bytes = bytes;
    st->pic_num = h->pic_num;
    st->pic_type = coded ? h->pic_type : 4;
    st->qp = h->qp;
    // The newest reconstruction is the reference after the exchange.
    const frmbuf *f = h->ref;
    simgp_img *img = &st->recon;
    img->width[0] = h->width;
    img->width[1] = img->width[2] = h->width_c;
    img->width[3] = 0;
    img->height[0] = h->height;
    img->height[1] = img->height[2] = h->height / 2;
    img->height[3] = 0;
    img->stride[0] = f->stride_y;
    img->stride[1] = img->stride[2] = f->stride_c;
    img->stride[3] = 0;
    img->plane[0] = f->y;
    img->plane[1] = f->cb;
    img->plane[2] = f->cr;
    img->plane[3] = nullptr;
    img->fmt = SIMGP_FMT_YUV420;
    // The packet fields are written only here, so for other streams they keep what the caller put
    // in the record.
    if (h->codec == CODEC_MPEG4 && h->vp) {
        st->packets = h->vp->count;
        st->vp = h->vp;
    }
}

// Sets the position, the QP, the usable neighbours and the source pointers. It must run before
// mb_analyze and mb_encode, which rely on them. With coding set, neighbours in another slice or
// packet are also ruled out.
void mb_begin(ctx *h, mbrec *m, int idx, bool coding)
{
    m->idx = idx;
    m->col = idx % h->cols;
    m->row = idx / h->cols;
    m->qp = h->qp;
    m->cbp = 0;
    const int cols = h->cols, c = m->col, r = m->row;
    int av = 0;
    // The first row has at most a left neighbour. In other rows the first column loses left and
    // above-left, and the last column has no above-right.
    if (r == 0) {
        av = c > 0 ? AV_LEFT : 0;
    } else {
        av = AV_ABOVE | AV_ABOVE_LEFT | AV_LEFT;
        if (c == 0)
            av &= ~(AV_LEFT | AV_ABOVE_LEFT);
        if (c < cols - 1)
            av |= AV_ABOVE_RIGHT;
    }
    if (h->codec == CODEC_H263) {
        uint32_t mi = (uint32_t)h->qp << MI_Q_SHIFT;
        if (h->opt & OPT_SS)
            mi |= (uint32_t)(coding ? h->slice_cnt & 0xff : 0);
        // The H.263 word is written anew, which also clears the type bits, so the type has to be
        // set again after this call before mb_encode reads it.
        h->mb_info[idx] = mi;
        if (coding && (h->opt & OPT_SS)) {
            // The slice number is kept in 8 bits, so the counter is masked in the same way: slice
            // 259 is stored and compared as 3.
            auto same = [&](int j) { return (int)(h->mb_info[j] & MI_SLICE) == (h->slice_cnt & 0xff); };
            if ((av & AV_LEFT) && !same(idx - 1))
                av &= ~AV_LEFT;
            if ((av & AV_ABOVE) && !same(idx - cols))
                av &= ~AV_ABOVE;
            if ((av & AV_ABOVE_LEFT) && !same(idx - cols - 1))
                av &= ~AV_ABOVE_LEFT;
            if ((av & AV_ABOVE_RIGHT) && !same(idx - cols + 1))
                av &= ~AV_ABOVE_RIGHT;
        }
    } else if (coding && h->vp_limit > 0) {
        // Macroblocks before the first one of the packet may not be used for prediction. With 22
        // columns and a packet starting at 30, macroblock 52 keeps above (30) and above-right (31)
        // but loses above-left (29).
        const int first = h->packet_first;
        if ((av & AV_LEFT) && idx - 1 < first)
            av &= ~AV_LEFT;
        if ((av & AV_ABOVE) && idx - cols < first)
            av &= ~AV_ABOVE;
        if ((av & AV_ABOVE_LEFT) && idx - cols - 1 < first)
            av &= ~AV_ABOVE_LEFT;
        if ((av & AV_ABOVE_RIGHT) && idx - cols + 1 < first)
            av &= ~AV_ABOVE_RIGHT;
    }
    m->avail = av;
    const frmbuf *in = h->input;
    m->src_y = in->y + (ptrdiff_t)16 * r * h->src_stride_y + 16 * c;
    m->src_cb = in->cb + (ptrdiff_t)8 * r * h->src_stride_c + 8 * c;
    m->src_cr = in->cr + (ptrdiff_t)8 * r * h->src_stride_c + 8 * c;
}

void mb_analyze(ctx *h, mbrec *m)
{
    const int idx = m->idx;
    const int var = variance16(m->src_y, h->src_stride_y);
    int type = T_INTRA, cost = var;
    bool early = false;
    if (h->pic_type == 1) {
        const int sad = me_analyze(h, m, &early);
        // An early skip stays an inter macroblock with a flag. mb_encode then drops its residual.
        if (early) {
            type = T_INTER;
            cost = 0;
        } else if (var < sad - 512) {
            // Intra has to win by more than 512, which favours inter coding: an activity of 3000
            // beats a SAD of 3600 but not one of 3500. In the first case the cost is 3000 for
            // H.263 and 2744 for MPEG-4.
            cost = h->codec == CODEC_H263 ? var : var - 256;
        } else {
            type = m->type;
            cost = sad;
        }
    }
    // Only the type, intra and skip bits are replaced, so the slice and QP bits from mb_begin
    // survive.
    uint32_t mi = h->mb_info[idx] & ~(0x7fu << MI_TYPE_SHIFT | MI_INTRA | MI_EARLY_SKIP);
    if (type == T_INTRA) {
        mi |= MI_INTRA;
        // Vector predictors read the stored vectors of neighbours, so an intra macroblock must
        // leave zeros and not the result of its search.
        memset(h->mv[idx], 0, sizeof h->mv[idx]);
    }
    if (early)
        mi |= MI_EARLY_SKIP;
    mi |= (uint32_t)type << MI_TYPE_SHIFT;
    h->mb_info[idx] = mi;
    h->cost[idx] = cost;
}

void mb_encode(ctx *h, mbrec *m)
{
    const int idx = m->idx;
    uint32_t &mi = h->mb_info[idx];
    int type = (int)((mi >> MI_TYPE_SHIFT) & 0x7f);
    const bool intra = type == T_INTRA;
    const bool mpeg4 = h->codec == CODEC_MPEG4;
    const int sy = h->src_stride_y, sc = h->src_stride_c;
    if (intra) {
        // An intra macroblock is transformed from the source samples themselves, without a
        // prediction.
        s263e_copy16x16(m->coef, m->src_y, sy);
        s263e_copy8x8(m->coef + 256, m->src_cb, sc);
        s263e_copy8x8(m->coef + 264, m->src_cr, sc);
    } else {
        const bool four = type == T_INTER4V;
        for (int k = 0; k < (four ? 4 : 1); k++)
            get_pmv(h, m, four ? k : 0, true, m->pmv[k]);
        // With one vector its predictor is copied to the other three blocks, so pmv is valid for
        // each block whatever the type.
        if (!four)
            for (int k = 1; k < 4; k++)
                m->pmv[k][0] = m->pmv[0][0], m->pmv[k][1] = m->pmv[0][1];
        predict(h, m, h->mv[idx], four);
        s263e_diff16x16(m->coef, m->src_y, m->pred, sy);
        s263e_diff8x8(m->coef + 256, m->src_cb, m->pred + 256, sc);
        s263e_diff8x8(m->coef + 264, m->src_cr, m->pred + 264, sc);
    }
    int cbp = 0;
    // An early skip avoids the transform. The cleared coefficients, the empty pattern and the zero
    // vector then make it pass the skip test below.
    if (mpeg4 && !intra && (mi & MI_EARLY_SKIP)) {
        memset(m->coef, 0, sizeof m->coef);
        memset(h->mv[idx], 0, sizeof h->mv[idx]);
    } else {
        s263e_dct_mb(m->coef);
        if (mpeg4 && intra) {
            int16_t dc[6];
            for (int n = 0; n < 6; n++)
                dc[n] = m->coef[kBlkOff[n]];
            cbp = mpeg4_quant(m->coef, true, m->qp);
            for (int n = 0; n < 6; n++) {
                const int s = dc_scaler(m->qp, n >= 4);
                const int d = dc[n];
                // The DC is rounded to nearest, also for negative values, and kept in 1 to 254.
                // With QP 10 a luma DC of 1000 gives (1000 + 9) / 18 = 56, which is reconstructed
                // as 1008.
                const int l = d >= 0 ? (d + s / 2) / s : -((-d + s / 2) / s);
                m->dc_level[n] = (int16_t)clampi(l, 1, 254);
                m->coef[kBlkOff[n]] = m->dc_level[n];
            }
        } else if (mpeg4) {
            cbp = mpeg4_quant(m->coef, false, m->qp);
        } else {
            cbp = s263e_q_mb(m->coef, intra ? 1 : 0, m->qp, m->dc_only);
            if (intra)
                for (int n = 0; n < 6; n++)
                    m->dc_level[n] = m->coef[kBlkOff[n]];
        }
    }
    const int16_t *v = h->mv[idx][0];
    // Four-vector macroblocks do not qualify, even when all their vectors are zero.
    const bool zero_mv = type == T_INTER && !v[0] && !v[1];
    if (!intra && !cbp && zero_mv) {
        type = T_SKIP;
        // The type field has 7 bits, so the skip code 255 is stored as 0x7f while m->type keeps
        // the full value. Clearing the QP bits marks the macroblock as not coded.
        mi = (mi & ~(0x7fu << MI_TYPE_SHIFT | MI_Q_MASK)) | 0x7fu << MI_TYPE_SHIFT;
        h->skipped++;
    }
    m->type = type;
    m->cbp = cbp;
    // Events: intra blocks carry their DC apart.
    for (int n = 0; n < 6; n++) {
        // Events are collected now because dequantisation below overwrites the levels in place.
        // Blocks outside the pattern get a count of 0, so events of the previous macroblock are
        // not written again.
        if (cbp & (32 >> n))
            scan_block(m, n, intra ? 1 : 0);
        else
            m->nev[n] = 0;
    }
    if (mpeg4 && intra)
        mpeg4_dc_predict(h, m);
    // Reconstruction.
    const frmbuf *f = h->recon;
    uint8_t *y = f->y + (ptrdiff_t)16 * m->row * f->stride_y + 16 * m->col;
    uint8_t *cb = f->cb + (ptrdiff_t)8 * m->row * f->stride_c + 8 * m->col;
    uint8_t *cr = f->cr + (ptrdiff_t)8 * m->row * f->stride_c + 8 * m->col;
    const int fy = f->stride_y, fc = f->stride_c;
    if (intra) {
        if (mpeg4) {
            smp4v_dq_mb_h263(m->coef, m->qp, 1);
            for (int n = 0; n < 6; n++) {
                const int s = dc_scaler(m->qp, n >= 4);
                // The DC has its own scaler, so this replaces whatever dequantisation left in that
                // place.
                m->coef[kBlkOff[n]] = (int16_t)clampi(m->dc_level[n] * s, -2048, 2047);
                m->dc_only[n] = !(cbp & (32 >> n));
            }
        } else {
            s263_dq_mb(m->coef, m->qp, nullptr, 1, 0);
            for (int n = 0; n < 6; n++)
                m->dc_only[n] = !(cbp & (32 >> n));
        }
        // All six blocks are transformed whatever the pattern says, since an intra block without
        // AC levels still has a DC.
        s263_idct_mb(m->coef, 1, 0x3f, m->dc_only);
        s263_recon_mb_cpy16x16_coef(m->coef, fy, y);
        s263_recon_mb_cpy8x8_coef(m->coef + 256, fc, cb);
        s263_recon_mb_cpy8x8_coef(m->coef + 264, fc, cr);
        return;
    }
    if (cbp) {
        if (mpeg4) {
            smp4v_dq_mb_h263(m->coef, m->qp, 0);
            memset(m->dc_only, 0, sizeof m->dc_only);
        } else {
            s263_dq_mb(m->coef, m->qp, nullptr, 0, 0);
            // The flags are worked out again from the dequantised values, because in inter blocks
            // the pattern also covers the DC: a set bit may mean a DC level alone.
            for (int n = 0; n < 6; n++) {
                const int16_t *blk = m->coef + kBlkOff[n];
                bool ac = false;
                for (int i = 1; i < 64 && !ac; i++)
                    ac = blk[(i >> 3) * 16 + (i & 7)] != 0;
                m->dc_only[n] = !ac;
            }
        }
        s263_idct_mb(m->coef, 0, cbp, m->dc_only);
    }
    uint8_t *dst[6] = {y, y + 8, y + 8 * fy, y + 8 * fy + 8, cb, cr};
    const int stride[6] = {fy, fy, fy, fy, fc, fc};
    // Blocks without levels take the prediction as it is. This also covers skipped macroblocks, so
    // the reconstruction is complete when it becomes the reference.
    for (int k = 0; k < 6; k++) {
        if (cbp & (32 >> k))
            s263_recon_mb_add8x8(m->coef + kBlkOff[k], m->pred + kBlkOff[k], stride[k], dst[k]);
        else
            s263_recon_mb_cpy8x8_pred(m->pred + kBlkOff[k], stride[k], dst[k]);
    }
}

}  // namespace venc
