// Rate control of the encoder: one QP per picture from a GOP budget, a
// virtual buffer draining at the bit rate, the picture's activity against
// the GOP's earlier P pictures, and a first-order bits model over a
// predicted mean absolute residual (MAD).
//
// Every division has a nonzero divisor: a GOP of one P picture, a GOP
// that ends before any P picture, and static or black content (zero
// activity) keep the QP defined.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <vornscmn/scmn.h>

#include "s264e_int.h"

namespace {

inline double qstep(int q) { return pow(2.0, (q - 4) / 6.0); }
inline int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

int p_coded(const s264e_rc *rc) { return rc->p_total - rc->p_left; }

int qp_of_i(s264e_rc *rc)
{
    const int n = p_coded(rc);  // P pictures of the GOP that ends here
    rc->p_total = rc->p_left = rc->idr_period - 1;
    rc->act_ratio = 0;
    rc->act_sum = 0;
    rc->bits_per_mad = 1.0;
    const int64_t per_gop = static_cast<int64_t>(rc->bits_per_pic) * rc->idr_period;
    int64_t gop = rc->gop_bits;
    if (rc->buf_violations < (rc->framerate >> 1))
        gop = gop + (gop < 0 ? -gop : gop) / 20 + per_gop;
    else
        gop = per_gop;
    const int64_t lim = int64_t(1) << 30;
    rc->gop_bits = static_cast<int32_t>(gop > lim ? lim : gop < -lim ? -lim : gop);
    rc->gop_count++;
    int qp;
    if (rc->gop_count == 1) {
        qp = rc->create_qp ? rc->create_qp : rc->qp_init;
        rc->qp_init = qp;
    } else {
        // No P picture since the last I picture: its QP stands for the mean.
        const int mean = n > 0 ? static_cast<int>(0.5 + static_cast<double>(rc->qp_sum_p) / n) : rc->qp_last_i;
        const int step = static_cast<int>(0.5 + rc->idr_period / 15.0);
        qp = mean - (step < 2 ? step : 2);
        // The I picture's quality lives on in every macroblock the P
        // pictures skip: up to 8 steps finer when all of them were skipped.
        if (rc->mbs_coded > 0)
            qp -= static_cast<int>(8.0 * static_cast<double>(rc->mbs_skipped) / static_cast<double>(rc->mbs_coded) + 0.5);
        // An automatic first QP is an estimate: the second I picture follows
        // the P pictures freely, and no centre holds the later ones.
        if (rc->create_qp || rc->gop_count > 2)
            qp = clampi(qp, rc->qp_last_i - 3, rc->qp_last_i + 3);
        if (rc->create_qp)
            qp = clampi(qp, rc->create_qp - 5, rc->create_qp + 5);
        qp += rc->qp_bump;
        qp = clampi(qp, 1, 51);
        rc->qp_init = qp;
    }
    rc->mbs_skipped = rc->mbs_coded = 0;
    rc->qp_last_i = qp;
    // The first P picture steps from the first I picture's QP, not from 0
    // (which would code it at qp_min and spend the GOP's budget on it).
    if (rc->gop_count == 1)
        rc->qp_prev = qp;
    rc->qp_sum_p = 0;
    rc->buf_violations = 0;
    return qp;
}

int target_bits(s264e_rc *rc)
{
    if (rc->p_left <= 0 || rc->p_left > rc->p_total)
        return 0;
    const int t1 = rc->gop_bits > 0 ? rc->gop_bits / rc->p_left : 0;
    const unsigned r = rc->act_ratio;
    int64_t ta;
    if (r <= 109)
        ta = static_cast<int64_t>(t1) * r / 100;
    else if (r <= 199)
        ta = static_cast<int64_t>(t1 * (1.1 + (r / 100.0 - 1.1) * 0.7));
    else
        ta = static_cast<int64_t>(t1 * 1.73);
    int64_t t2 = static_cast<int64_t>(0.5 + (static_cast<double>(rc->buf_target) - rc->buf_level) * 0.75) +
                 rc->bits_per_pic;
    if (t2 < 0)
        t2 = 0;
    return static_cast<int>(0.5 * t2 + 0.5 * ta + 0.5);
}

int qp_of_p(s264e_rc *rc, uint32_t activity, int hdr_bits_prev)
{
    rc->hdr_prev = hdr_bits_prev;
    const bool first = rc->p_left == rc->p_total;
    if (first) {
        rc->buf_target = rc->buf_level;
        // Falls to an eighth of the buffer by the GOP's end; a GOP of one
        // P picture never steps.
        rc->buf_step = rc->p_total > 1 ? (rc->buf_level - rc->buf_size / 8) / (rc->p_total - 1) : 0;
    } else {
        rc->buf_target -= rc->buf_step;
    }
    int64_t t = target_bits(rc);
    const int64_t B = rc->buf_size, F = rc->buf_level;
    if (10 * (t + F) > 9 * B) {
        t = (9 * B - 10 * F) / 10;
        if (t < rc->bits_per_pic / 2)
            t = rc->bits_per_pic / 2;
    } else if (10 * (t + F - rc->bits_per_pic) < B) {
        t = (B + 10 * (rc->bits_per_pic - F)) / 10;
    }
    const int64_t floor_bits = rc->bitrate / (4 * rc->framerate);
    if (floor_bits > t) {
        t = floor_bits;
        rc->qp_bump++;
    }
    const int m = static_cast<int>(rc->mad_icpt + rc->mad_slope * activity);
    const double pred = static_cast<int>(m * rc->bits_per_mad / qstep(rc->qp_prev) + 0.5) + static_cast<double>(rc->hdr_prev);
    auto over = [&](double f) { return static_cast<double>(t) > static_cast<double>(static_cast<int64_t>(0.5 + pred * f)); };
    int step;
    if (over(1.57))
        step = -3;
    else if (over(1.42))
        step = -2;
    else if (over(1.27))
        step = -1;
    else if (over(0.78))
        step = 0;
    else if (over(0.63))
        step = 1;
    else if (over(0.48))
        step = 2;
    else
        step = 3;
    int qp = rc->qp_prev + step;
    if (rc->act_ratio > 1000)
        qp += 3;
    else if (rc->act_ratio > 500)
        qp += 2;
    else if (rc->act_ratio > 250)
        qp += 1;
    qp += rc->qp_bump;
    if (first && qp <= rc->qp_prev)
        qp += 3;
    qp = clampi(qp, rc->qp_min, rc->qp_max);
    rc->qp_sum_p += qp;
    rc->qp_prev = qp;
    return qp;
}

}  // namespace

s264e_rc *s264e_rc_create(const vcodec_cdsc *cdsc)
{
    auto *rc = static_cast<s264e_rc *>(scmn_malloc_fast_align32(sizeof(s264e_rc)));
    if (!rc)
        return nullptr;
    memset(rc, 0, sizeof *rc);
    const int32_t *w = cdsc->word;
    rc->idr_period = w[S264E_CFG_IDR_PERIOD];
    rc->p_total = rc->idr_period - 1;
    rc->bitrate = w[S264E_CFG_BITRATE];
    rc->framerate = w[S264E_CFG_FRAMERATE];
    rc->qp_min = w[S264E_CFG_QP_MIN];
    rc->qp_max = w[S264E_CFG_QP_MAX];
    rc->create_qp = w[S264E_CFG_QP];
    rc->bits_per_pic = rc->bitrate / rc->framerate;
    rc->buf_size = rc->bitrate >> 1;
    rc->buf_level = rc->bitrate >> 4;
    rc->mad_slope = 1.0;
    rc->mad_icpt = 0.0;
    for (int &h : rc->mad_hist)
        h = 10;
    if (!rc->create_qp) {
        const int64_t px = static_cast<int64_t>(w[S264E_CFG_WIDTH]) * w[S264E_CFG_HEIGHT];
        const int64_t b = 10 * static_cast<int64_t>(rc->bitrate) / (rc->framerate * px);
        const int width = w[S264E_CFG_WIDTH];
        const int t1 = width == 176 ? 1 : width == 352 ? 2 : 6;
        const int t2 = width == 176 ? 3 : width == 352 ? 6 : 14;
        const int t3 = width == 176 ? 6 : width == 352 ? 12 : 24;
        rc->qp_init = b <= t1 ? 35 : b <= t2 ? 25 : b <= t3 ? 20 : 10;
    }
    return rc;
}

void s264e_rc_delete(s264e_rc *rc) { scmn_mfree_fast_align32(rc); }

// The automatic QP of the first I picture from its complexity (the luma
// SATD of every macroblock about its mean): the QP at which it takes
// about twelve pictures' worth of bits (within the half-second buffer;
// fewer starve the first P pictures that predict from it), by bits = 0.14 x complexity x
// 2^((16 - QP) / 12), fitted to this encoder's I pictures; not below 20,
// so that no macroblock of it outgrows a byte-limited slice. The bits
// per pixel alone cannot tell a flat 720p picture from a detailed one.
void s264e_rc_first_qp(s264e_rc *rc, double complexity)
{
    if (rc->create_qp || rc->gop_count || complexity <= 0)
        return;
    const double target = 12.0 * rc->bits_per_pic;
    const int qp = static_cast<int>(floor(16.5 + 12.0 * log2(0.14 * complexity / target)));
    rc->qp_init = clampi(qp, rc->qp_min > 20 ? rc->qp_min : 20, rc->qp_max);
}

void s264e_rc_set_rate(s264e_rc *rc, int bitrate, int framerate)
{
    if (bitrate > 0)
        rc->bitrate = bitrate;
    if (framerate > 0)
        rc->framerate = framerate;
    rc->buf_size = rc->bitrate >> 1;
    rc->bits_per_pic = rc->bitrate / rc->framerate;
}

void s264e_rc_compute_fc(s264e_rc *rc, uint32_t activity)
{
    const int done = p_coded(rc);
    if (rc->p_left == rc->p_total || done <= 0) {
        rc->act_ratio = 100;
    } else {
        // A zero mean (static or black pictures so far) counts as 1.
        double mean = static_cast<double>(rc->act_sum) / done;
        if (mean < 1.0)
            mean = 1.0;
        const double r = activity / mean * 100.0;
        rc->act_ratio = r > 4e9 ? 4000000000u : static_cast<uint32_t>(r);
    }
    rc->act_sum += activity;
}

int s264e_rc_get_qp(s264e_rc *rc, int slice_type, uint32_t activity, int hdr_bits_prev)
{
    return slice_type == 2 ? qp_of_i(rc) : qp_of_p(rc, activity, hdr_bits_prev);
}

void s264e_rc_compute_mad(s264e_rc *rc, const int16_t *res, int stride)
{
    uint32_t s = 0;
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++)
            s += static_cast<uint32_t>(abs(res[y * stride + x]));
    rc->mad_sum += s >> 8;
    if (!rc->mad_sum)
        rc->mad_sum = 10;
}

void s264e_rc_fit_mad(s264e_rc *rc, int window, const int32_t reject[20])
{
    if (window <= 0) {
        rc->mad_slope = rc->mad_icpt = 0;
        return;
    }
    int n = 0;
    bool all_same = true;
    double sx = 0, sy = 0, sxx = 0, sxy = 0, ratio = 0;
    for (int i = 0; i < window; i++) {
        if (reject[i])
            continue;
        const double x = rc->mad_hist[i + 1], y = rc->mad_hist[i];
        n++;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
        ratio += y / x;
        if (rc->mad_hist[i] != rc->mad_hist[0])
            all_same = false;
    }
    if (all_same) {
        rc->mad_slope = n ? ratio / n : 1.0;
        rc->mad_icpt = 0;
        return;
    }
    const double d = n * sxx - sx * sx;
    if (fabs(d) > 1e-6) {
        rc->mad_slope = (n * sxy - sx * sy) / d;
        rc->mad_icpt = (sxx * sy - sx * sxy) / d;
    } else {
        rc->mad_slope = sy / (n ? n : 1);
        rc->mad_icpt = 0;
    }
}

void s264e_rc_update(s264e_rc *rc, int slice_type, int bits, int hdr_bits)
{
    rc->buf_level += bits - rc->bits_per_pic;
    rc->gop_bits -= bits;
    rc->qp_bump = 0;
    if (10 * static_cast<int64_t>(rc->buf_level) > 8 * static_cast<int64_t>(rc->buf_size)) {
        rc->qp_bump = 3;
        rc->buf_violations++;
    }
    if (rc->buf_level < 0) {
        rc->buf_level = 0;
        rc->buf_violations++;
    }
    if (slice_type == 2)
        return;
    rc->p_left--;
    const uint32_t mad = rc->mad_sum ? rc->mad_sum : 10;
    rc->bits_per_mad = (bits - hdr_bits) * qstep(rc->qp_cur) / mad;
    memmove(rc->mad_hist + 1, rc->mad_hist, 20 * sizeof rc->mad_hist[0]);
    rc->mad_hist[0] = static_cast<int32_t>(mad);
    if (p_coded(rc) <= 1)
        return;
    int w = rc->win + 1;
    const int a = rc->mad_hist[0], b = rc->mad_hist[1];
    const int lo = a < b ? a : b, hi = a < b ? b : a;
    const int r = static_cast<int>(20.0 * lo / hi);
    if (w >= r)
        w = r > 1 ? r : 1;
    if (w > 20)
        w = 20;
    rc->win = w;
    int32_t reject[20] = {0};
    s264e_rc_fit_mad(rc, w, reject);
    double e[20], ms = 0;
    for (int i = 0; i < w; i++) {
        double v = rc->mad_icpt + rc->mad_slope * rc->mad_hist[i + 1] - rc->mad_hist[i];
        if (v < 0.1)
            v = 0;  // as the model defines it: a residual below 0.1 counts as none
        e[i] = v;
        ms += v * v;
    }
    ms /= w;
    for (int i = 1; i < w; i++)
        reject[i] = e[i] * e[i] > ms;
    s264e_rc_fit_mad(rc, w, reject);
}
