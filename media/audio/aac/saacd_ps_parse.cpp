// ps_data(): header, envelopes, IID/ICC and the IPD/OPD extension; delta
// decoding, border fix-up and the 20 to 34 band index map.
#include <string.h>

#include "saacd_ps.h"
#include "saacd_ps_tables.h"
#include "saacd_sbr.h"

namespace saacd {

namespace {

// Turns the parametric stereo side data of a frame into parameter indices per envelope.
// saacd_ps_data reads the bits, leaving raw Huffman deltas in the frame and the header fields in
// the state, where they hold until a later header replaces them. saacd_ps_decode then integrates
// the deltas in place, settles the envelope borders and widens the indices to 34 bands when a mode
// asks for it. The state also carries the last envelope's indices, which are both the base for
// time deltas and the fallback for an unusable frame. Reset the state before the first frame, and
// parse each frame before decoding it.
const uint8_t kNrPar[8] = {10, 20, 34, 10, 20, 34, 0, 0};
const uint8_t kNrIpd[8] = {5, 11, 17, 5, 11, 17, 0, 0};
// Row is frame_class, column the 2-bit code. Class 0 can give zero envelopes, which
// saacd_ps_decode handles as a repeat of the last indices.
const uint8_t kNumEnv[2][4] = {{0, 1, 2, 4}, {1, 2, 3, 4}};

// One code of book b, bit by bit down its tree; 0 when the data ends (or
// 20 bits give no code).
int read_code(sbr_bits *bs, const int16_t *tree, int offset)
{
    // Node 0 is the root and never a child, so a positive entry is the next node, a negative one a
    // leaf and 0 an unused branch. A leaf holds -1 - i for code index i: with offset 7, entry -9
    // gives 9 - 1 - 7 = 1.
    int node = 0;
    for (int len = 1; len <= 20; len++) {
        const int bit = int(bs->get(1));
        const int c = node >= 0 ? tree[2 * node + bit] : 0;
        if (c < 0)
            return -1 - c - offset;
        node = c > 0 ? c : -1;  // -1: no code on this path
        if (bs->left() < 0)
            break;
    }
    return 0;
}

int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

void saacd_ps_huff_read(int n, int book, sbr_bits *bs, int8_t *out)
{
    const int16_t *tree = ps_get_tables().tree[book];
    const int offset = ps_books[book].offset;
    for (int i = 0; i < n; i++)
        out[i] = int8_t(read_code(bs, tree, offset));
}

void saacd_ps_reset(saacd_ps_state *st)
{
    memset(st, 0, sizeof *st);
    for (int b = 0; b < kPsBands; b++) {
        // 1 << 28 is 1.0 in Q28. In the kernels' word order h11 and h12 are one and h21 and h22
        // zero, so both outputs start as the direct signal.
        st->H[0][b][0] = 1 << 28;
        st->H[0][b][1] = 1 << 28;
    }
}

int saacd_ps_data(int bits_left, sbr_bits *bs, saacd_ps_state *st, saacd_ps_frame *f)
{
    const uint32_t start = bs->pos;
    f->valid = 0;
    if (bs->get(1)) {
        st->header_seen = 1;
        st->enable_iid = uint8_t(bs->get(1));
        if (st->enable_iid) {
            st->iid_mode = uint8_t(bs->get(3));
            st->nr_iid_par = kNrPar[st->iid_mode];
            st->nr_ipdopd_par = kNrIpd[st->iid_mode];
        }
        st->enable_icc = uint8_t(bs->get(1));
        if (st->enable_icc) {
            st->icc_mode = uint8_t(bs->get(3));
            st->nr_icc_par = kNrPar[st->icc_mode];
        }
        st->enable_ext = uint8_t(bs->get(1));
    }
    f->frame_class = uint8_t(bs->get(1));
    f->num_env = int8_t(kNumEnv[f->frame_class][bs->get(2)]);
    f->border[0] = 0;
    if (f->frame_class)
        for (int e = 1; e <= f->num_env; e++)
            f->border[e] = int8_t(bs->get(5) + 1);
    // Modes 6 and 7 have zero band counts. Returning here leaves valid at 0, so the decoder holds
    // the last indices, but header fields already stored stay changed.
    if (!st->header_seen || (st->enable_iid && st->iid_mode > 5) || (st->enable_icc && st->icc_mode > 5))
        return int(bs->pos - start);
    f->mixing_b = st->icc_mode > 2;
    if (st->enable_iid) {
        const int fine = st->iid_mode > 2;
        for (int e = 0; e < f->num_env; e++) {
            f->iid_dt[e] = uint8_t(bs->get(1));
            // Books 0 and 1 carry fine steps, 2 and 3 the default ones; the odd book of each pair
            // is the time-differential one.
            saacd_ps_huff_read(st->nr_iid_par, fine ? (f->iid_dt[e] ? 1 : 0) : (f->iid_dt[e] ? 3 : 2), bs, f->iid[e]);
        }
    }
    if (st->enable_icc)
        for (int e = 0; e < f->num_env; e++) {
            f->icc_dt[e] = uint8_t(bs->get(1));
            saacd_ps_huff_read(st->nr_icc_par, f->icc_dt[e] ? 5 : 4, bs, f->icc[e]);
        }
    if (st->enable_ext) {
        int cnt = int(bs->get(4));
        if (cnt == 15)
            cnt += int(bs->get(8));
        // The count is in bytes: the escape value 15 plus at most 255 gives up to 270 bytes, or
        // 2160 bits. It is then capped to what remains of bits_left.
        int budget = 8 * cnt;
        const int room = bits_left - int(bs->pos - start);
        if (budget > room)
            budget = room > 0 ? room : 0;
        while (budget > 7) {
            const uint32_t p0 = bs->pos;
            const int id = int(bs->get(2));
            if (id == 0) {
                st->enable_ipdopd = uint8_t(bs->get(1));
                if (st->enable_ipdopd)
                    for (int e = 0; e < f->num_env; e++) {
                        f->ipd_dt[e] = uint8_t(bs->get(1));
                        saacd_ps_huff_read(st->nr_ipdopd_par, f->ipd_dt[e] ? 7 : 6, bs, f->ipd[e]);
                        f->opd_dt[e] = uint8_t(bs->get(1));
                        saacd_ps_huff_read(st->nr_ipdopd_par, f->opd_dt[e] ? 9 : 8, bs, f->opd[e]);
                    }
                bs->get(1);  // reserved_ps
            }
            budget -= int(bs->pos - p0);
        }
        if (budget > 0)
            bs->pos += uint32_t(budget);
    }
    // An overrun shows only here, after all reads. The deltas in the frame may be partly made up,
    // so valid stays 0.
    if (bs->left() < 0)
        return int(bs->pos - start);
    f->valid = 1;
    return int(bs->pos - start);
}

namespace {

// Envelope e of one parameter from its coded values: time-differential on
// prev (at the stored resolution) or frequency-differential; 10-band values
// are spread to 20.
void dec_par(int n, bool dt, int stride, const int8_t *prev, const int8_t *d, int lo, int hi, bool wrap,
             bool spread, int8_t *out)
{
    // A separate buffer is needed because callers pass the same array as d and out; spreading
    // straight into it would overwrite deltas not yet read.
    int8_t v[kPsBands];
    for (int b = 0; b < n && b < kPsBands; b++) {
        // Each value is limited before it predicts the next band. With limit 7, a predecessor of 6
        // and delta 3 give 7, and a following delta of -1 gives 6. Phases wrap instead: 6 + 3
        // becomes 1.
        int x = dt ? prev[stride * b] + d[b] : (b ? v[b - 1] : 0) + d[b];
        v[b] = int8_t(wrap ? (x & 7) : clampi(x, lo, hi));
    }
    if (spread) {
        for (int b = 0; b < n; b++)
            out[2 * b] = out[2 * b + 1] = v[b];
    } else {
        memcpy(out, v, size_t(n));
    }
}

void map20to34(int8_t *p, bool full)
{
    // Built aside because p is both source and result. Bands 1 and 4 straddle two source bands and
    // take their mean, where the shift rounds down: -3 and 0 give -2.
    int8_t o[kPsBands];
    o[0] = p[0];
    o[1] = int8_t((p[0] + p[1]) >> 1);
    o[2] = p[1];
    o[3] = p[2];
    o[4] = int8_t((p[2] + p[3]) >> 1);
    o[5] = p[3];
    o[6] = o[7] = p[4];
    o[8] = o[9] = p[5];
    o[10] = p[6];
    o[11] = p[7];
    o[12] = o[13] = p[8];
    o[14] = o[15] = p[9];
    o[16] = p[10];
    if (full) {
        static const uint8_t kRest[17] = {11, 12, 13, 14, 14, 15, 15, 16, 16, 17, 17, 18, 18, 18, 18, 19, 19};
        for (int i = 0; i < 17; i++)
            o[17 + i] = p[kRest[i]];
    }
    // The short form reads just p[0] to p[10], which is all that the phase parameters have.
    memcpy(p, o, full ? 34 : 17);
}

}  // namespace

void saacd_ps_decode(saacd_ps_state *st, saacd_ps_frame *f)
{
    if (f->valid && f->num_env > 0) {
        const int fine = st->iid_mode > 2;
        const int lim = fine ? 15 : 7;
        const bool iid10 = st->iid_mode == 0 || st->iid_mode == 3;
        const bool icc10 = st->icc_mode == 0 || st->icc_mode == 3;
        for (int e = 0; e < f->num_env; e++) {
            // The first envelope predicts from the previous frame, later ones from the envelope
            // just decoded in place, so envelopes must be processed in rising order.
            const int8_t *pi = e ? f->iid[e - 1] : st->last_iid;
            const int8_t *pc = e ? f->icc[e - 1] : st->last_icc;
            const int8_t *pp = e ? f->ipd[e - 1] : st->last_ipd;
            const int8_t *po = e ? f->opd[e - 1] : st->last_opd;
            if (st->enable_iid)
                dec_par(st->nr_iid_par, f->iid_dt[e], iid10 ? 2 : 1, pi, f->iid[e], -lim, lim, false, iid10,
                        f->iid[e]);
            else
                memset(f->iid[e], 0, kPsBands);
            if (st->enable_icc)
                dec_par(st->nr_icc_par, f->icc_dt[e], icc10 ? 2 : 1, pc, f->icc[e], 0, 7, false, icc10, f->icc[e]);
            else
                memset(f->icc[e], 0, kPsBands);
            if (st->enable_ext && st->enable_ipdopd) {
                // 10-band modes: five indices over the first ten of eleven bands
                const int n = st->nr_ipdopd_par;
                const bool ipd10 = n == 5;
                dec_par(n, f->ipd_dt[e], ipd10 ? 2 : 1, pp, f->ipd[e], 0, 7, true, ipd10, f->ipd[e]);
                dec_par(n, f->opd_dt[e], ipd10 ? 2 : 1, po, f->opd[e], 0, 7, true, ipd10, f->opd[e]);
                // Five indices spread to bands 0 to 9; the eleventh is cleared so that no stale
                // value is saved or mapped.
                if (ipd10)
                    f->ipd[e][10] = f->opd[e][10] = 0;
            } else {
                memset(f->ipd[e], 0, kPsIpdBands);
                memset(f->opd[e], 0, kPsIpdBands);
            }
        }
        if (f->frame_class == 0) {
            // Equal division: four envelopes give borders 0, 8, 16, 24, 32.
            for (int e = 0; e <= f->num_env; e++)
                f->border[e] = int8_t(32 * e / f->num_env);
        } else {
            f->border[0] = 0;
            int n = f->num_env;
            // When the coded borders stop short of slot 32, an extra envelope repeats the last
            // indices up to the end. Four coded envelopes can thus become five, with six borders.
            if (f->border[n] < 32) {
                memcpy(f->iid[n], f->iid[n - 1], kPsBands);
                memcpy(f->icc[n], f->icc[n - 1], kPsBands);
                memcpy(f->ipd[n], f->ipd[n - 1], kPsIpdBands);
                memcpy(f->opd[n], f->opd[n - 1], kPsIpdBands);
                n++;
                f->border[n] = 32;
                f->num_env = int8_t(n);
            }
            f->border[n] = 32;
            // Forces rising borders with at least one slot per envelope. With n = 3, borders 0,
            // 31, 32, 32 become 0, 30, 31, 32.
            for (int e = 1; e < n; e++) {
                if (f->border[e] > 32 - (n - e))
                    f->border[e] = int8_t(32 - (n - e));
                else if (f->border[e] < f->border[e - 1] + 1)
                    f->border[e] = int8_t(f->border[e - 1] + 1);
            }
        }
    } else {
        // No usable new data: one envelope over all 32 slots holds the last indices.
        f->num_env = 1;
        f->border[0] = 0;
        f->border[1] = 32;
        if (st->enable_iid)
            memcpy(f->iid[0], st->last_iid, kPsBands);
        else
            memset(f->iid[0], 0, kPsBands);
        if (st->enable_icc)
            memcpy(f->icc[0], st->last_icc, kPsBands);
        else
            memset(f->icc[0], 0, kPsBands);
        memcpy(f->ipd[0], st->last_ipd, kPsIpdBands);
        memcpy(f->opd[0], st->last_opd, kPsIpdBands);
        f->mixing_b = st->icc_mode > 2;
    }
    // Saved before the 34-band mapping, since the next frame's time deltas refer to the indices at
    // their unmapped resolution.
    const int last = f->num_env - 1;
    memcpy(st->last_iid, f->iid[last], kPsBands);
    memcpy(st->last_icc, f->icc[last], kPsBands);
    memcpy(st->last_ipd, f->ipd[last], kPsIpdBands);
    memcpy(st->last_opd, f->opd[last], kPsIpdBands);
    st->band34 = (st->enable_iid && (st->iid_mode == 2 || st->iid_mode == 5)) ||
                 (st->enable_icc && (st->icc_mode == 2 || st->icc_mode == 5));
    if (st->band34) {
        // Modes 2 and 5 are already at 34 bands. With iid_mode 5 and icc_mode 1, just the ICC
        // indices are mapped.
        const bool iid20 = st->iid_mode % 3 != 2, icc20 = st->icc_mode % 3 != 2;
        for (int e = 0; e < f->num_env; e++) {
            if (iid20) {
                map20to34(f->iid[e], true);
                map20to34(f->ipd[e], false);
                map20to34(f->opd[e], false);
            }
            if (icc20)
                map20to34(f->icc[e], true);
        }
    }
    // Marks the frame as used: decoding again without a new parse takes the hold path.
    f->valid = 0;
}

}  // namespace saacd
