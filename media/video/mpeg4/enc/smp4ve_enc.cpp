// The MPEG-4 Visual encoder (Simple Profile): interface, the sequence
// and VOL headers, the VOP driver with video packets and data
// partitioning, and the macroblock layer in both forms.
#include <stdlib.h>

#include <vornscmn/scmn.h>

#include "h263/enc/venc_vlc.h"

using namespace venc;

namespace {

// Turns each input picture into one coded picture, cut into packets when a size limit is set. The
// coded path walks the macroblocks twice: the first walk only analyses, so that rate control can
// pick the QP, and the second encodes and writes bits. The plain form of the second walk checks
// the packet size after a macroblock is written, while the partitioned form takes back a
// macroblock that does not fit and writes it again in a new packet. Both work on the shared
// context, which holds the bit writers, packet record, clock and reference frames. If the output
// overflows, the clock and rounding are put back.
constexpr int kTimeRes = 30000;
constexpr int kTimeBits = 15;  // bits of the largest increment below 30000
// Each marker ends the first partition: the 19-bit one in intra pictures, the 17-bit one in
// predicted pictures. close_partitions passes the matching widths.
constexpr uint32_t kDcMarker = 0x6B001, kMotionMarker = 0x1F001;
constexpr int kPartBytes = 16384;

void start_code(bitw &w, uint32_t c) { w.put(0x000001u << 8 | c, 32); }

// Stops right after the coded flag, because the QP in the rest of the header is not known until
// the analysis pass has run. An uncoded picture needs no more than this part.
void write_vop_header(ctx *h)
{
    bitw &w = h->bs;
    start_code(w, 0xB6);
    w.put((uint32_t)h->pic_type, 2);
    const int f = h->cd.framerate;
    h->tick = 0;
    // A full second has passed once since_tick reaches the frame rate: at 25 fps pictures 0 to 24
    // carry 0 to 24, and the next one writes a 1 bit and starts again at 0. Without a frame rate,
    // every picture writes that bit with an increment of 0.
    if (f <= 0 || h->since_tick >= f) {
        w.put1(1);
        h->since_tick = 0;
        h->tick = 1;
    }
    w.put1(0);
    w.put1(1);
    // At 25 fps a picture is 30000 / 25 = 1200 units long, so the largest increment is 24 * 1200 =
    // 28800, which fits in 15 bits.
    w.put(f > 0 ? (uint32_t)(h->since_tick * (kTimeRes / f)) : 0, kTimeBits);
    w.put1(1);
    w.put1(h->code);
    if (h->vp)
        h->vp->ticks = h->tick;
}

// Completes the header begun by write_vop_header. The QP must be final here, since the macroblock
// layer sends no QP change of its own.
void write_vop_tail(ctx *h)
{
    bitw &w = h->bs;
    if (h->pic_type == 1)
        w.put1(h->rounding);
    w.put(0, 3);  // intra_dc_vlc_thr: DC VLC at every QP
    w.put((uint32_t)h->qp, 5);
    if (h->pic_type == 1)
        w.put(1, 3);
}

void write_packet_header(ctx *h, int mb)
{
    bitw &w = h->bs;
    // Sixteen zeros and a one. The 17-bit length holds for intra pictures and for predicted ones
    // with the motion range code of 1 that this encoder writes.
    w.put(1, 17);
    w.put((uint32_t)mb, h->mbnum_bits);
    w.put((uint32_t)h->qp, 5);
    w.put1(h->hec);
    // The extension repeats the picture header fields, so a decoder that lost the start of the
    // picture can still use this packet. since_tick was already wrapped by write_vop_header, so
    // tick and the increment come out the same as there.
    if (h->hec) {
        if (h->tick)
            w.put1(1);
        w.put1(0);
        w.put1(1);
        const int f = h->cd.framerate;
        w.put(f > 0 ? (uint32_t)(h->since_tick * (kTimeRes / f)) : 0, kTimeBits);
        w.put1(1);
        w.put((uint32_t)h->pic_type, 2);
        w.put(0, 3);
        if (h->pic_type == 1)
            w.put(1, 3);
    }
}

void write_dc(bitw &w, int n, int diff)
{
    const int a = diff < 0 ? -diff : diff;
    int size = 0;
    // size becomes the bit length of the magnitude: 5 gives 3, and 0 gives 0, which has a code but
    // no value bits.
    while ((a >> size) > 0)
        size++;
    const auto &t = n < 4 ? smp4vd_tab::kDcLuma : smp4vd_tab::kDcChroma;
    w.put(t[size].code, t[size].len);
    if (size) {
        // Negative values are sent as the inverted bits of their magnitude: -5 has size 3 and
        // becomes -5 + 8 - 1 = 2, or 010, where +5 is 101.
        w.put((uint32_t)(diff > 0 ? diff : diff + (1 << size) - 1), size);
        if (size > 8)
            w.put1(1);
    }
}

// Tries the cheapest form first: a direct table code, then an escape with a reduced level, then
// one with a reduced run, and last a fixed-length escape that takes any run and level within its
// fields.
void write_events(bitw &w, const mbrec *m, int n, bool intra)
{
    const tcoef_tab &t = intra ? kEncTcoefIntra : kEncTcoefInter;
    const tcoef_limits &lim = intra ? kLimIntra : kLimInter;
    for (int k = 0; k < m->nev[n]; k++) {
        const int last = k == m->nev[n] - 1;
        const int run = m->run[n][k];
        const int level = m->lev[n][k];
        const int a = level < 0 ? -level : level;
        const int sign = level < 0;
        // The bound on the level comes first because it guards the table index; a length of 0
        // marks a combination that has no code.
        if (a < 32 && t[last][run][a].len) {
            put_code(w, t[last][run][a]);
            w.put1(sign);
            continue;
        }
        // lmax is the largest level with a code for this run. If it is 3, a level of 5 is sent as
        // 2 behind the escape, and the decoder adds the 3 back. Zero means the run has no codes at
        // all.
        const int lmax = lim.lmax[last][run];
        if (lmax && a - lmax > 0 && a - lmax < 32 && t[last][run][a - lmax].len) {
            w.put(s263d_tab::kEscCode, s263d_tab::kEscLen);
            w.put1(0);
            put_code(w, t[last][run][a - lmax]);
            w.put1(sign);
            continue;
        }
        // The level must have a code at run 0 before rmax is looked up for it. The run sent is
        // what remains past rmax plus one: with rmax 4, run 7 goes out as 2.
        if (a < 32 && lim.lmax[last][0] >= a) {
            const int r2 = run - lim.rmax[last][a] - 1;
            if (r2 >= 0 && t[last][r2][a].len) {
                w.put(s263d_tab::kEscCode, s263d_tab::kEscLen);
                w.put(2, 2);
                put_code(w, t[last][r2][a]);
                w.put1(sign);
                continue;
            }
        }
        w.put(s263d_tab::kEscCode, s263d_tab::kEscLen);
        w.put(3, 2);
        w.put1(last);
        w.put((uint32_t)run, 6);
        w.put1(1);
        // The mask keeps the level in 12-bit two's complement, so -3 is sent as 0xFFD. The sign is
        // part of the field and gets no bit of its own.
        w.put((uint32_t)level & 0xfff, 12);
        w.put1(1);
    }
}

// MPEG-4 mb_type of an encoder type.
int mb_type(int t) { return t == T_INTRA ? 3 : t == T_INTER4V ? 2 : 0; }

void write_mvds(bitw &w, const ctx *h, const mbrec *m)
{
    const int nv = m->type == T_INTER4V ? 4 : 1;
    for (int k = 0; k < nv; k++) {
        put_mvd(w, h->mv[m->idx][k][0] - m->pmv[k][0]);
        put_mvd(w, h->mv[m->idx][k][1] - m->pmv[k][1]);
    }
}

void write_mb(ctx *h, const mbrec *m)
{
    bitw &w = h->bs;
    const bool intra = m->type == T_INTRA;
    // cbp holds the four luma blocks in bits 5 to 2 and the two chroma blocks in bits 1 and 0, so
    // block n is bit 32 >> n. A cbp of 33 means blocks 0 and 5: cbpy is 8 and cbpc is 1.
    const int cbpc = m->cbp & 3, cbpy = (m->cbp >> 2) & 15;
    if (h->pic_type == 1) {
        if (m->type == T_SKIP) {
            w.put1(1);
            return;
        }
        w.put1(0);
        put_code(w, kEncMcbpcInter[mb_type(m->type) << 2 | cbpc]);
    } else {
        put_code(w, kEncMcbpcIntra[3 << 2 | cbpc]);
    }
    if (intra)
        w.put1(0);  // ac_pred_flag
    // Inter macroblocks use the same luma pattern table with the bits inverted, so 8 is looked up
    // as 7.
    put_code(w, kEncCbpy[intra ? cbpy : cbpy ^ 15]);
    if (!intra)
        write_mvds(w, h, m);
    for (int n = 0; n < 6; n++) {
        if (intra)
            write_dc(w, n, m->dc_diff[n]);
        if (m->cbp & (32 >> n))
            write_events(w, m, n, intra);
    }
}

// The three partitions of one macroblock.
void write_mb_dp(ctx *h, const mbrec *m)
{
    // In intra pictures the first partition takes types and DC values. In predicted pictures it
    // takes types and vectors, and the DC values of intra macroblocks move to the second, after
    // the pattern. Coefficients go to the third in both cases.
    bitw &p1 = h->bs, &p2 = h->part[0], &p3 = h->part[1];
    const bool intra = m->type == T_INTRA;
    const int cbpc = m->cbp & 3, cbpy = (m->cbp >> 2) & 15;
    if (h->pic_type == 0) {
        put_code(p1, kEncMcbpcIntra[3 << 2 | cbpc]);
        for (int n = 0; n < 6; n++)
            write_dc(p1, n, m->dc_diff[n]);
        p2.put1(0);
        put_code(p2, kEncCbpy[cbpy]);
    } else {
        if (m->type == T_SKIP) {
            // A skipped macroblock is a single bit in the first partition and leaves no trace in
            // the other two.
            p1.put1(1);
            return;
        }
        p1.put1(0);
        put_code(p1, kEncMcbpcInter[mb_type(m->type) << 2 | cbpc]);
        if (!intra)
            write_mvds(p1, h, m);
        if (intra)
            p2.put1(0);
        put_code(p2, kEncCbpy[intra ? cbpy : cbpy ^ 15]);
        if (intra)
            for (int n = 0; n < 6; n++)
                write_dc(p2, n, m->dc_diff[n]);
    }
    for (int n = 0; n < 6; n++)
        if (m->cbp & (32 >> n))
            write_events(p3, m, n, intra);
}

// Packets past the 256th are not recorded. Both picture loops avoid that by lifting their size
// limit once 255 are stored.
void record_packet(ctx *h, int bytes)
{
    smp4ve_vp_info *vp = h->vp;
    if (vp->count < 256)
        vp->size[vp->count++] = bytes;
}

void analysis_pass(ctx *h)
{
    mbrec *m = h->mb;
    h->packet_first = 0;
    for (int i = 0; i < h->count; i++) {
        mb_begin(h, m, i, false);
        mb_analyze(h, m);
    }
    // Runs after the whole loop so that the QP rests on the cost of the full picture. The header
    // tail follows at once, which is why this pass must finish before any macroblock is written.
    if (h->rc)
        h->qp = rc_get_qp(h->rc, h->pic_type == 0, h->cost);
    write_vop_tail(h);
}

void enc_vop(ctx *h)
{
    analysis_pass(h);
    mbrec *m = h->mb;
    int packet_start = 0, limit = h->vp_limit;
    int32_t last_bytes = 0;
    for (int i = 0; i < h->count; i++) {
        mb_begin(h, m, i, true);
        mb_encode(h, m);
        write_mb(h, m);
        // The check comes after the write, so a packet may exceed the limit by part of a
        // macroblock. The last macroblock never opens a new packet, as that would be empty.
        if (h->vp && i < h->count - 1 && h->bs.bits() - packet_start > 8 * limit) {
            h->bs.align_stuff();
            record_packet(h, h->bs.count - last_bytes);
            last_bytes = h->bs.count;
            // The packet record holds 256 packets: the last one takes the rest.
            if (h->vp->count >= 255)
                limit = INT32_MAX / 16;
            // Taken before the packet header is written, so the header counts toward the limit.
            // The raised limit is INT32_MAX / 16 so that multiplying it by 8 still fits in an int.
            packet_start = h->bs.bits();
            write_packet_header(h, i + 1);
            h->packet_first = i + 1;
            h->vp->first_mb = i + 1;
        }
    }
    h->bs.align_stuff();
    if (h->vp)
        record_packet(h, h->bs.count - last_bytes);
}

// Joins the three partitions into one packet: marker, second partition, third partition, then
// stuffing to a byte boundary. The side writers are then emptied for the next packet. h->vp must
// exist, which smp4ve_create ensures by forcing a limit when partitioning is on.
void close_partitions(ctx *h, int32_t *last_bytes)
{
    h->bs.put(h->pic_type == 0 ? kDcMarker : kMotionMarker, h->pic_type == 0 ? 19 : 17);
    h->bs.append(h->part[0]);
    h->bs.append(h->part[1]);
    h->bs.align_stuff();
    record_packet(h, h->bs.count - *last_bytes);
    *last_bytes = h->bs.count;
    h->part[0].init(h->part_buf[0], kPartBytes);
    h->part[1].init(h->part_buf[1], kPartBytes);
}

void enc_vop_dp(ctx *h)
{
    h->part[0].init(h->part_buf[0], kPartBytes);
    h->part[1].init(h->part_buf[1], kPartBytes);
    analysis_pass(h);
    mbrec *m = h->mb;
    int limit = h->vp_limit;
    // Starts with the picture header already written, since the first packet contains it.
    int64_t running = h->bs.bits();
    int32_t last_bytes = 0;
    int in_packet = 0;
    for (int i = 0; i < h->count; i++) {
        // These marks and the copies of mb_info and the vectors are the state to return to if the
        // macroblock does not fit.
        const bitw_mark k0 = mark(h->bs), k1 = mark(h->part[0]), k2 = mark(h->part[1]);
        const uint32_t info = h->mb_info[i];
        int16_t vec[4][2];
        memcpy(vec, h->mv[i], sizeof vec);
        mb_begin(h, m, i, true);
        mb_encode(h, m);
        write_mb_dp(h, m);
        const int64_t added = (h->bs.bits() - (k0.count * 8 + k0.nbits)) +
                              (h->part[0].bits() - (k1.count * 8 + k1.nbits)) +
                              (h->part[1].bits() - (k2.count * 8 + k2.nbits));
        // A macroblock too big for any packet stays alone in its own.
        if (running + added + 27 < 8LL * limit || in_packet == 0) {
            running += added;
            in_packet++;
            continue;
        }
        // With a limit of 256 bytes, 1900 bits so far and 130 new ones give 2057, not below 2048,
        // so the macroblock is taken back. This must happen before close_partitions, or its bits
        // would end up in the old packet.
        rewind(h->bs, k0);
        rewind(h->part[0], k1);
        rewind(h->part[1], k2);
        h->mb_info[i] = info;
        memcpy(h->mv[i], vec, sizeof vec);
        close_partitions(h, &last_bytes);
        if (h->vp->count >= 255)
            limit = INT32_MAX / 16;
        const int32_t before = h->bs.bits();
        write_packet_header(h, i);
        running = h->bs.bits() - before;
        h->packet_first = i;
        h->vp->first_mb = i;
        // An empty packet accepts whatever comes next, so the second try always succeeds and the
        // loop moves on.
        in_packet = 0;
        i--;  // the same macroblock again, now at the start of the packet
    }
    close_partitions(h, &last_bytes);
}

// Frees what the context owns but not the context itself; callers do that afterwards. It also
// cleans up a half-built context, whose unset pointers are null from calloc.
void flush(ctx *h)
{
    free_common(h);
    scmn_mfree_fast_align32(h->mb);
    h->mb = nullptr;
    free(h->vp);
    h->vp = nullptr;
    free(h->dc_store);
    h->dc_store = nullptr;
    free(h->part_buf[0]);
    free(h->part_buf[1]);
    h->part_buf[0] = h->part_buf[1] = nullptr;
}

}  // namespace

extern "C" {

VIDCODEC_API void *smp4ve_create(vcodec_cdsc_enc *cd, int *err)
{
    int dummy;
    if (!err)
        err = &dummy;
    *err = 0;
    if (!smp4v_inited) {
        *err = VCODEC_ERR_NOINIT;
        return nullptr;
    }
    if (!cd || cd->width <= 0 || cd->height <= 0 || cd->width > VCODEC_MAX_SIDE || cd->height > VCODEC_MAX_SIDE ||
        cd->input_frames < 0 || cd->input_frames > 4 || cd->intra_period < 0) {
        *err = VCODEC_ERR_ARG;
        return nullptr;
    }
    // Written to the caller's structure, before it is copied into the context.
    cd->w11 = 0;
    const bool rc_on = cd->bitrate > 0;
    // The QP must be valid even when rate control will choose its own.
    if (cd->qp < 1 || cd->qp > 31 ||
        (rc_on && (cd->bitrate <= 100 || cd->framerate <= 0 || cd->intra_period == 0))) {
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
    h->codec = CODEC_MPEG4;
    h->cd = *cd;
    h->mb = (mbrec *)scmn_malloc_fast_align32((int)sizeof(mbrec));
    if (!h->mb) {
        free(h);
        *err = VCODEC_ERR_NOMEM;
        return nullptr;
    }
    memset(h->mb, 0, sizeof(mbrec));
    h->dp = cd->w15 == 1;
    h->vp_limit = cd->w7 > 0 ? cd->w7 : 0;
    // Partitioning cannot work without packets, so a missing limit becomes 256 bytes and larger
    // ones are cut to that.
    if (h->dp && (h->vp_limit == 0 || h->vp_limit > 256))
        h->vp_limit = 256;
    h->hec = cd->w12 == 1;
    h->fixed_qp = h->qp = cd->qp;
    // Keeps the first picture from being dropped, as no earlier verdict exists.
    h->rc_verdict = 1;
    const int w16 = (cd->width + 15) & ~15, h16 = (cd->height + 15) & ~15;
    bool ok = !alloc_common(h, w16, h16);
    if (ok) {
        h->dc_store = (int16_t(*)[6])calloc((size_t)h->count, sizeof *h->dc_store);
        ok = h->dc_store != nullptr;
    }
    if (ok && h->vp_limit > 0) {
        h->vp = (smp4ve_vp_info *)calloc(1, sizeof(smp4ve_vp_info));
        ok = h->vp != nullptr;
        if (ok) {
            h->vp->hec = h->hec;
            h->vp->limit = h->vp_limit;
        }
    }
    if (ok && h->dp) {
        h->part_buf[0] = (uint8_t *)malloc(kPartBytes);
        h->part_buf[1] = (uint8_t *)malloc(kPartBytes);
        ok = h->part_buf[0] && h->part_buf[1];
    }
    if (ok && rc_on)
        ok = (h->rc = rc_create(cd, CODEC_MPEG4, h->cols, h->rows)) != nullptr;
    if (!ok) {
        flush(h);
        free(h);
        *err = VCODEC_ERR_NOMEM;
        return nullptr;
    }
    // Bits needed for the largest macroblock number, at least 1: 176x144 has 99 macroblocks, and
    // 98 needs 7 bits.
    int bits = 1;
    while ((h->count - 1) >> bits)
        bits++;
    h->mbnum_bits = bits;
    h->tag = VCODEC_TAG_M4VE;
    h->self = h;
    return h;
}

VIDCODEC_API int smp4ve_encode_header(void *handle, vcodec_bs *out, int32_t result[2])
{
    ctx *h = (ctx *)handle;
    if (!vcodec_tag_ok(h, VCODEC_TAG_M4VE) || !out || !out->addr || !result)
        return VCODEC_ERR_ARG;
    bitw w;
    w.init(out->addr, out_capacity(out));
    start_code(w, 0xB0);
    // Both sides must fit for the smaller value; 176x288 already gets 0x03.
    w.put(h->cd.width <= 176 && h->cd.height <= 144 ? 0x08 : 0x03, 8);
    start_code(w, 0xB5);
    w.put1(0);
    w.put(1, 4);
    w.put1(0);
    w.align_stuff();
    start_code(w, 0x00);
    start_code(w, 0x20);
    w.put1(0);     // random_accessible_vol
    w.put(1, 8);   // Simple Object
    w.put1(0);     // is_object_layer_identifier
    w.put(1, 4);   // square pixels
    w.put1(0);     // vol_control_parameters
    w.put(0, 2);   // rectangular
    w.put1(1);
    w.put(kTimeRes, 16);
    w.put1(1);
    w.put1(0);  // fixed_vop_rate
    w.put1(1);
    w.put((uint32_t)h->cd.width, 13);
    w.put1(1);
    w.put((uint32_t)h->cd.height, 13);
    w.put1(1);
    w.put1(0);  // interlaced
    w.put1(1);  // obmc_disable
    w.put1(0);  // sprite_enable
    w.put1(0);  // not_8_bit
    w.put1(0);  // quant_type
    w.put1(1);  // complexity_estimation_disable
    // This flag disables resync markers, so it must be 0 whenever packets can occur. Per-picture
    // options cannot break that, because they change the limit only if the packet record was
    // allocated here at creation.
    w.put1(h->vp_limit > 0 ? 0 : 1);
    w.put1(h->dp);
    if (h->dp)
        w.put1(0);  // reversible_vlc
    w.put1(0);      // scalability
    w.align_stuff();
    if (w.over)
        return VCODEC_ERR_ARG;
    result[0] = 0;
    result[1] = w.count;
    return 0;
}

VIDCODEC_API int smp4ve_encode(void *handle, const simgp_img *in, const vcodec_enc_opt *opt, vcodec_bs *out,
                               vcodec_enc_stat *stat)
{
    ctx *h = (ctx *)handle;
    if (!vcodec_tag_ok(h, VCODEC_TAG_M4VE) || !out || !out->addr || !in || !stat)
        return VCODEC_ERR_ARG;
    if (take_input(h, in))
        return VCODEC_ERR_ARG;
    apply_options(h, opt);
    // A packet size given for a stream created without packets is ignored, as its header has ruled
    // them out.
    if (opt && opt->packet_size > 0 && h->vp) {
        h->vp_limit = h->dp && opt->packet_size > 256 ? 256 : opt->packet_size;
        h->vp->limit = h->vp_limit;
    }
    // With w10 set, a zero verdict from the previous picture makes this one uncoded, unless an
    // intra picture was forced.
    if (h->rc && h->cd.w10 && !h->rc_verdict && !h->force_intra)
        h->code = 0;
    // A period of 30 makes pictures 0, 30 and 60 key pictures; a period of 0 makes every picture
    // one. Uncoded pictures count too.
    h->key = h->cd.intra_period == 0 || h->pic_num % h->cd.intra_period == 0;
    h->pic_type = h->key || h->force_intra ? 0 : 1;
    if (!h->rc)
        h->qp = h->fixed_qp;
    const int saved_rounding = h->rounding;
    // Rounding alternates between coded predicted pictures, so that rounding errors do not build
    // up in one direction.
    if (h->pic_type == 1 && h->code)
        h->rounding ^= 1;
    if (h->vp) {
        h->vp->count = 0;
        h->vp->first_mb = 0;
    }
    h->packet_first = 0;
    // Must be saved before write_vop_header, which may reset it.
    const int saved_tick = h->since_tick;
    h->bs.init(out->addr, out_capacity(out));
    write_vop_header(h);
    if (h->code) {
        if (h->dp)
            enc_vop_dp(h);
        else
            enc_vop(h);
    } else {
        h->bs.align_stuff();
        if (h->vp)
            record_packet(h, h->bs.count);
    }
    // Leaves before the frame swap and the counters, so the old reference stays in place and the
    // picture number does not advance.
    if (h->bs.over) {
        h->rounding = saved_rounding;
        h->since_tick = saved_tick;
        return VCODEC_ERR_ARG;
    }
    // The borders are extended before the new frame becomes the reference. An uncoded picture
    // keeps the old reference.
    if (h->code) {
        smp4v_frmbuf_expand(h->recon);
        frmbuf *t = h->recon;
        h->recon = h->ref;
        h->ref = t;
    }
    fill_status(h, stat, h->bs.count, h->code);
    if (h->rc)
        h->rc_verdict = rc_update(h->rc, h->bs.count, h->code, h->key, h->cd.w10);
    h->pic_num++;
    h->since_tick++;
    return 0;
}

VIDCODEC_API int smp4ve_get_inbuf(void *handle, int index, simgp_img *img)
{
    const ctx *h = (const ctx *)handle;
    if (!vcodec_tag_ok(h, VCODEC_TAG_M4VE))
        return VCODEC_ERR_ARG;
    return get_inbuf(h, index, img);
}

VIDCODEC_API int smp4ve_config(void *handle, int, void *, int *)
{
    const ctx *h = (const ctx *)handle;
    return vcodec_tag_ok(h, VCODEC_TAG_M4VE) ? VCODEC_ERR_UNSUPPORTED : VCODEC_ERR_ARG;
}

// An invalid handle is ignored. flush must come first, since it reads its pointers from the
// context.
VIDCODEC_API void smp4ve_delete(void *handle)
{
    ctx *h = (ctx *)handle;
    if (!vcodec_tag_ok(h, VCODEC_TAG_M4VE))
        return;
    flush(h);
    h->tag = 0;
    free(h);
}

}  // extern "C"
