// Merge, AMVP and temporal motion vector prediction (H.265 8.5.3.2).
#include "arac_motion.h"

#include <cstring>

#include <cstdlib>

namespace {

// Raster index of the 4x4 unit holding sample (x, y). With w4 = 100, (20, 8) gives 2 * 100 + 5 =
// 205. Callers check the bounds first, since a negative coordinate would wrap to a huge index.
inline size_t unit(const arac_motion_ctx *c, int x, int y)
{
    return static_cast<size_t>(y >> 2) * static_cast<size_t>(c->w4) + static_cast<size_t>(x >> 2);
}

// Expands one map record: two reference bytes at 2 * u and four vector components at 4 * u,
// ordered list 0 x, y, then list 1 x, y. The current and the collocated picture share this layout.
arac_mvf load(const uint8_t *ri, const int16_t *mv, size_t u)
{
    arac_mvf m;
    for (int l = 0; l < 2; l++) {
        m.ref[l] = ri[2 * u + l] == 0xFF ? -1 : static_cast<int8_t>(ri[2 * u + l]);
        m.mv[l][0] = mv[4 * u + 2 * l];
        m.mv[l][1] = mv[4 * u + 2 * l + 1];
    }
    return m;
}

// prediction block availability (H.265 6.4.2), inter neighbours only
bool avail(const arac_motion_ctx *c, const arac_pu *pu, int xn, int yn)
{
    // Must come first, as every lookup below indexes a map with these coordinates.
    if (xn < 0 || yn < 0 || xn >= c->W || yn >= c->H)
        return false;
    size_t u = unit(c, xn, yn);
    // Units not decoded yet hold -1, so this one comparison rejects both other slices and blocks
    // that come later in decoding order.
    if (c->cu_slice[u] != c->slice_addr)
        return false;
    if (c->ctb_tile[(yn >> c->log2ctb) * c->wctb + (xn >> c->log2ctb)] != c->cur_tile)
        return false;
    bool same_cb = xn >= pu->xCb && yn >= pu->yCb && xn < pu->xCb + pu->nCbS && yn < pu->yCb + pu->nCbS;
    if (same_cb) {
        // the second NxN block must not see the third
        if ((pu->w << 1) == pu->nCbS && (pu->h << 1) == pu->nCbS && pu->part_idx == 1 &&
            pu->yCb + pu->h <= yn && pu->xCb + pu->w > xn)
            return false;
    }
    // An intra neighbour has 0xFF in both lists and so counts as unavailable.
    return c->refidx_map[2 * u] != 0xFF || c->refidx_map[2 * u + 1] != 0xFF;
}

// Vectors are compared only for lists in use; whatever an unused list holds must not make two
// candidates differ.
bool same_motion(const arac_mvf &a, const arac_mvf &b)
{
    for (int l = 0; l < 2; l++) {
        if (a.ref[l] != b.ref[l])
            return false;
        if (a.ref[l] >= 0 && (a.mv[l][0] != b.mv[l][0] || a.mv[l][1] != b.mv[l][1]))
            return false;
    }
    return true;
}

int clip3(int lo, int hi, int v) { return v < lo ? lo : v > hi ? hi : v; }

// the collocated picture's slice number holding CTB rs
int col_slice(const arac_motion_ctx *c, const aracd_slice_start *ss, int rs)
{
    uint32_t ts = c->rs2ts[rs];
    int best = 0;
    // Addresses are compared in tile-scan order, the order of decoding, and the last start not
    // after rs wins. With starts at 0, 40 and 90, a CTB at 50 gives slice 2. Entry 0 is never a
    // real slice, because numbering begins at 1.
    for (int s = 1; s < ss->last_plus1 && s < ARAC_MAX_SLICES; s++) {
        int32_t a = ss->addr[s];
        // An address outside the picture is skipped before it can index rs2ts.
        if (a < 0 || a >= c->wctb * ((c->H + (1 << c->log2ctb) - 1) >> c->log2ctb))
            continue;
        if (c->rs2ts[a] <= ts)
            best = s;
    }
    return best;
}

// temporal candidate for list X and ref_idx (H.265 8.5.3.2.8)
bool temporal(const arac_motion_ctx *c, const arac_pu *pu, int X, int ref_idx, int16_t out[2])
{
    // On failure `out` is left untouched, which arac_merge relies on for its zeroed vectors.
    if (!c->tmvp)
        return false;
    int cl = c->is_b && !c->col_from_l0 ? 1 : 0;
    const aracd_slice_list &CL = c->refs->list[cl];
    // The collocated maps are indexed with the current picture's w4, so a picture of another size
    // cannot be used.
    if (c->col_ref_idx >= CL.length || !CL.pic[c->col_ref_idx] || CL.pic[c->col_ref_idx]->width != c->W ||
        CL.pic[c->col_ref_idx]->height != c->H)
        return false;
    const uint8_t *cri = CL.refidx_map[c->col_ref_idx];
    const int16_t *cmv = reinterpret_cast<const int16_t *>(CL.mv_map[c->col_ref_idx]);
    const arac_slice_pocs *cpocs = CL.slice_pocs[c->col_ref_idx];
    const aracd_slice_start *cstart = CL.slice_start[c->col_ref_idx];
    if (!cri || !cmv || !cpocs || !cstart)
        return false;
    int32_t col_poc = CL.poc[c->col_ref_idx];
    const aracd_slice_list &LX = c->refs->list[X];
    if (ref_idx >= LX.length)
        return false;
    int cur_lt = LX.lt[ref_idx];
    auto try_at = [&](int x, int y) -> bool {
        // Collocated motion is read on a 16x16 grid, from the top-left unit of each cell: x = 37
        // reads at 32.
        x = (x >> 4) << 4;
        y = (y >> 4) << 4;
        size_t u = unit(c, x, y);
        arac_mvf m = load(cri, cmv, u);
        if (m.ref[0] < 0 && m.ref[1] < 0)
            return false;
        // With both lists in use, the current list X is taken if no reference lies after the
        // current picture. Otherwise the list number equals the col_from_l0 flag.
        int lc;
        if (m.ref[0] < 0)
            lc = 1;
        else if (m.ref[1] < 0)
            lc = 0;
        else
            lc = c->no_back_pred ? X : (c->col_from_l0 ? 1 : 0);
        // A stored reference index has meaning only within the lists of the slice that wrote it,
        // so that slice is found first.
        int s = col_slice(c, cstart, (y >> c->log2ctb) * c->wctb + (x >> c->log2ctb));
        int ri = m.ref[lc] & 15;
        int col_lt = cpocs[s].lt[lc][ri];
        // A long-term and a short-term reference cannot predict each other, as their POC distances
        // do not compare.
        if (col_lt != cur_lt)
            return false;
        int col_diff = col_poc - cpocs[s].poc[lc][ri];
        int cur_diff = c->poc - LX.poc[ref_idx];
        // Long-term vectors are never scaled and equal distances need no scaling. The test for 0
        // also keeps arac_scale_mv from dividing by zero.
        if (cur_lt || col_diff == cur_diff || col_diff == 0) {
            out[0] = m.mv[lc][0];
            out[1] = m.mv[lc][1];
        } else {
            arac_scale_mv(m.mv[lc], col_diff, cur_diff, out);
        }
        return true;
    };
    int xbr = pu->xPb + pu->w, ybr = pu->yPb + pu->h;
    // The bottom-right position is tried only within the same CTB row and inside the picture. With
    // 64-sample CTBs, a block at y = 48 of height 16 reaches y = 64, the next row, so only the
    // centre is tried.
    if ((pu->yPb >> c->log2ctb) == (ybr >> c->log2ctb) && ybr < c->H && xbr < c->W && try_at(xbr, ybr))
        return true;
    return try_at(pu->xPb + (pu->w >> 1), pu->yPb + (pu->h >> 1));
}

} // namespace

// td must not be 0. Example: td = 4, tb = 2 gives tx = 4096 and dsf = 8224 >> 6 = 128, so a
// component of 10 becomes (1280 + 127) >> 8 = 5.
void arac_scale_mv(const int16_t in[2], int td, int tb, int16_t out[2])
{
    td = clip3(-128, 127, td);
    tb = clip3(-128, 127, tb);
    int tx = (16384 + (std::abs(td) >> 1)) / td;
    int dsf = clip3(-4096, 4095, (tb * tx + 32) >> 6);
    for (int i = 0; i < 2; i++) {
        int p = dsf * in[i];
        // Rounds the magnitude and restores the sign afterwards, so that -10 gives -5 just as 10
        // gives 5.
        int v = (std::abs(p) + 127) >> 8;
        out[i] = static_cast<int16_t>(clip3(-32768, 32767, p < 0 ? -v : v));
    }
}

void arac_store_mvf(const arac_motion_ctx *c, int x0, int y0, int w, int h, const arac_mvf *m)
{
    // the record of one 4x4 unit, then copied along each row of units
    uint8_t ri[2];
    int16_t mv[4];
    // An unused list is stored as 0xFF with zero vectors, which load() turns back into -1, so no
    // stale vector reaches the maps.
    for (int l = 0; l < 2; l++) {
        ri[l] = m->ref[l] < 0 ? 0xFF : static_cast<uint8_t>(m->ref[l]);
        mv[2 * l] = m->ref[l] < 0 ? 0 : m->mv[l][0];
        mv[2 * l + 1] = m->ref[l] < 0 ? 0 : m->mv[l][1];
    }
    const int units = (w + 3) >> 2;
    for (int y = y0; y < y0 + h; y += 4) {
        const size_t u0 = unit(c, x0, y);
        uint8_t *r = c->refidx_map + 2 * u0;
        int16_t *v = c->mv_map + 4 * u0;
        for (int i = 0; i < units; i++) {
            std::memcpy(r + 2 * i, ri, sizeof(ri));
            std::memcpy(v + 4 * i, mv, sizeof(mv));
        }
    }
}

// Builds the candidate list only as far as merge_idx needs. Later candidates never alter earlier
// ones, so each step can return once its index is reached.
void arac_merge(const arac_motion_ctx *c, const arac_pu *pu_in, int merge_idx, arac_mvf *out)
{
    // Works on a copy, because the shared-list rule below replaces position, size and part_idx,
    // and the caller's block must stay as it was.
    arac_pu pu = *pu_in;
    int orig_w = pu.w, orig_h = pu.h;
    // one list for every block of an 8x8 CU when the merge level says so
    if (c->log2_par_mrg > 2 && pu.nCbS == 8) {
        pu.xPb = pu.xCb;
        pu.yPb = pu.yCb;
        pu.w = pu.h = pu.nCbS;
        pu.part_idx = 0;
    }
    int xP = pu.xPb, yP = pu.yPb, w = pu.w, h = pu.h;
    int pm = c->log2_par_mrg;
    // Neighbours in the same merge region count as unavailable. With pm = 4, x = 17 and x = 30
    // share column 1, so the blocks of one 16x16 region do not depend on each other.
    auto in_mer = [&](int xn, int yn) { return (xP >> pm) == (xn >> pm) && (yP >> pm) == (yn >> pm); };
    auto get = [&](int xn, int yn, arac_mvf *m) -> bool {
        if (!avail(c, &pu, xn, yn))
            return false;
        *m = load(c->refidx_map, c->mv_map, unit(c, xn, yn));
        return true;
    };
    arac_mvf cand[5];
    int n = 0;
    // a candidate left out by the partition rule or the merge level is not
    // compared against either (as ffmpeg and libde265 do); a pruned one is
    arac_mvf a1, b1, b0, a0, b2;
    // For the second of two side-by-side blocks the left neighbour is the first block. Merging
    // with it would only repeat the unsplit CU, so it is left out; second_h does the same for
    // stacked blocks.
    bool second_v = pu.part_idx == 1 && (pu.part_mode == ARAC_PART_Nx2N || pu.part_mode == ARAC_PART_nLx2N ||
                                         pu.part_mode == ARAC_PART_nRx2N);
    bool second_h = pu.part_idx == 1 && (pu.part_mode == ARAC_PART_2NxN || pu.part_mode == ARAC_PART_2NxnU ||
                                         pu.part_mode == ARAC_PART_2NxnD);
    auto finish = [&](const arac_mvf &m) {
        *out = m;
        // 8x4 and 4x8 blocks (8 + 4 = 12) may not be bi-predicted, so list 1 is dropped. The size
        // before the shared-list replacement counts here.
        if (orig_w + orig_h == 12 && out->ref[0] >= 0 && out->ref[1] >= 0)
            out->ref[1] = -1;
    };
    auto take = [&](int xn, int yn, arac_mvf *m) { return !in_mer(xn, yn) && get(xn, yn, m); };
    bool va1 = !second_v && take(xP - 1, yP + h - 1, &a1);
    if (va1) {
        cand[n++] = a1;
        if (merge_idx < n)
            return finish(cand[merge_idx]);
    }
    bool vb1 = !second_h && take(xP + w - 1, yP - 1, &b1);
    if (vb1 && !(va1 && same_motion(a1, b1))) {
        cand[n++] = b1;
        if (merge_idx < n)
            return finish(cand[merge_idx]);
    }
    // Comparisons are limited to fixed pairs: b0 is checked against b1 only, so the list may still
    // hold equal entries.
    if (take(xP + w, yP - 1, &b0) && !(vb1 && same_motion(b1, b0))) {
        cand[n++] = b0;
        if (merge_idx < n)
            return finish(cand[merge_idx]);
    }
    if (take(xP - 1, yP + h, &a0) && !(va1 && same_motion(a1, a0))) {
        cand[n++] = a0;
        if (merge_idx < n)
            return finish(cand[merge_idx]);
    }
    // The above-left neighbour is a reserve, used only if one of the other four gave nothing.
    if (n < 4 && take(xP - 1, yP - 1, &b2) && !(va1 && same_motion(a1, b2)) && !(vb1 && same_motion(b1, b2))) {
        cand[n++] = b2;
        if (merge_idx < n)
            return finish(cand[merge_idx]);
    }
    // temporal
    if (n < c->max_merge) {
        // The temporal merge candidate always uses reference index 0, and each list is tried on
        // its own, so it may be one- or two-directional.
        arac_mvf t;
        t.ref[0] = t.ref[1] = -1;
        t.mv[0][0] = t.mv[0][1] = t.mv[1][0] = t.mv[1][1] = 0;
        if (temporal(c, &pu, 0, 0, t.mv[0]))
            t.ref[0] = 0;
        if (c->is_b && temporal(c, &pu, 1, 0, t.mv[1]))
            t.ref[1] = 0;
        if (t.ref[0] >= 0 || t.ref[1] >= 0) {
            cand[n++] = t;
            if (merge_idx < n)
                return finish(cand[merge_idx]);
        }
    }
    arac_mvf list[5];
    for (int i = 0; i < n; i++)
        list[i] = cand[i];
    int orig = n;
    // combined bi-predictive candidates
    if (c->is_b && orig > 1 && orig < c->max_merge) {
        // List 0 motion of one candidate is paired with list 1 motion of another, in this fixed
        // order. The pairs are sorted so that 2, 3 or 4 candidates use just the first 2, 6 or 12
        // entries.
        static const uint8_t l0i[12] = {0, 1, 0, 2, 1, 2, 0, 3, 1, 3, 2, 3};
        static const uint8_t l1i[12] = {1, 0, 2, 0, 2, 1, 3, 0, 3, 1, 3, 2};
        for (int k = 0; k < orig * (orig - 1) && n < c->max_merge; k++) {
            const arac_mvf &p0 = list[l0i[k]], &p1 = list[l1i[k]];
            if (p0.ref[0] < 0 || p1.ref[1] < 0)
                continue;
            // Compares POCs rather than indices, because both lists can name the same picture.
            // Equal picture and vector would predict the same block twice.
            int32_t poc0 = c->refs->list[0].poc[p0.ref[0]], poc1 = c->refs->list[1].poc[p1.ref[1]];
            if (poc0 == poc1 && p0.mv[0][0] == p1.mv[1][0] && p0.mv[0][1] == p1.mv[1][1])
                continue;
            arac_mvf m;
            m.ref[0] = p0.ref[0];
            m.ref[1] = p1.ref[1];
            m.mv[0][0] = p0.mv[0][0];
            m.mv[0][1] = p0.mv[0][1];
            m.mv[1][0] = p1.mv[1][0];
            m.mv[1][1] = p1.mv[1][1];
            if (n < 5)
                list[n] = m;
            n++;
            if (merge_idx < n)
                return finish(list[merge_idx]);
        }
    }
    // zero candidates
    int nref = c->is_b ? (c->num_ref[0] < c->num_ref[1] ? c->num_ref[0] : c->num_ref[1]) : c->num_ref[0];
    // Zero vectors step through the reference indices 0 to nref - 1 and then stay at 0. They need
    // no storing, as only the one at merge_idx is returned; n grows each turn, so the loop ends.
    int zero_idx = 0;
    while (true) {
        arac_mvf m;
        int r = zero_idx < nref ? zero_idx : 0;
        m.ref[0] = static_cast<int8_t>(r);
        m.ref[1] = c->is_b ? static_cast<int8_t>(r) : static_cast<int8_t>(-1);
        m.mv[0][0] = m.mv[0][1] = m.mv[1][0] = m.mv[1][1] = 0;
        n++;
        zero_idx++;
        if (merge_idx < n)
            return finish(m);
    }
}

// Yields the predictor that mvp_flag (0 or 1) selects from a list of two: one from the left
// neighbours, one from above, then temporal, then zero. ref_idx must be a valid index of list X,
// as it is used unchecked.
void arac_amvp(const arac_motion_ctx *c, const arac_pu *pu, int X, int ref_idx, int mvp_flag, int16_t mvp[2])
{
    const aracd_slice_list &LX = c->refs->list[X];
    int32_t target_poc = LX.poc[ref_idx];
    int target_lt = LX.lt[ref_idx];
    int xP = pu->xPb, yP = pu->yPb, w = pu->w, h = pu->h;
    int16_t cand[3][2];
    int n = 0;

    // unscaled: a neighbour list pointing at the target picture
    auto direct = [&](const arac_mvf &m, int16_t o[2]) -> bool {
        // The block's own list X is looked at first, then the other list, which may point at the
        // same picture.
        for (int k = 0; k < 2; k++) {
            int l = k == 0 ? X : 1 - X;
            if (m.ref[l] >= 0 && c->refs->list[l].poc[m.ref[l]] == target_poc &&
                c->refs->list[l].lt[m.ref[l]] == target_lt) {
                o[0] = m.mv[l][0];
                o[1] = m.mv[l][1];
                return true;
            }
        }
        return false;
    };
    // scaled: any neighbour list of the same long-term kind
    auto scaled = [&](const arac_mvf &m, int16_t o[2]) -> bool {
        for (int k = 0; k < 2; k++) {
            int l = k == 0 ? X : 1 - X;
            // Differs from the direct test in that the POC need not match, only the long-term
            // kind.
            if (m.ref[l] < 0 || c->refs->list[l].lt[m.ref[l]] != target_lt)
                continue;
            int32_t npoc = c->refs->list[l].poc[m.ref[l]];
            if (target_lt || npoc == target_poc) {
                o[0] = m.mv[l][0];
                o[1] = m.mv[l][1];
            } else {
                arac_scale_mv(m.mv[l], c->poc - npoc, c->poc - target_poc, o);
            }
            return true;
        }
        return false;
    };
    auto get = [&](int xn, int yn, arac_mvf *m) -> bool {
        if (!avail(c, pu, xn, yn))
            return false;
        *m = load(c->refidx_map, c->mv_map, unit(c, xn, yn));
        return true;
    };
    arac_mvf a[2], b[3];
    bool va[2], vb[3];
    va[0] = get(xP - 1, yP + h, &a[0]);
    va[1] = get(xP - 1, yP + h - 1, &a[1]);
    vb[0] = get(xP + w, yP - 1, &b[0]);
    vb[1] = get(xP + w - 1, yP - 1, &b[1]);
    vb[2] = get(xP - 1, yP - 1, &b[2]);
    // Remembers whether a left neighbour exists at all, even if its motion proves unusable. Only
    // when there is none may the above candidate be scaled.
    bool is_scaled = va[0] || va[1];
    int16_t mva[2] = {0, 0}, mvb[2] = {0, 0};
    bool fa = false, fb = false;
    // Both left neighbours are tried unscaled before either is scaled, so an exact match at the
    // second position beats a scaled one at the first.
    for (int k = 0; k < 2 && !fa; k++)
        if (va[k])
            fa = direct(a[k], mva);
    for (int k = 0; k < 2 && !fa; k++)
        if (va[k])
            fa = scaled(a[k], mva);
    for (int k = 0; k < 3 && !fb; k++)
        if (vb[k])
            fb = direct(b[k], mvb);
    // With no left neighbour the unscaled above vector takes the left slot.
    if (!is_scaled && fb) {
        fa = true;
        mva[0] = mvb[0];
        mva[1] = mvb[1];
    }
    // The above slot is then searched again with scaling allowed. scaled() also accepts an exact
    // POC match, so both slots can end up equal; the duplicate is dropped below.
    if (!is_scaled) {
        fb = false;
        for (int k = 0; k < 3 && !fb; k++)
            if (vb[k])
                fb = scaled(b[k], mvb);
    }
    if (fa) {
        cand[n][0] = mva[0];
        cand[n][1] = mva[1];
        n++;
    }
    if (fb && !(fa && mva[0] == mvb[0] && mva[1] == mvb[1])) {
        cand[n][0] = mvb[0];
        cand[n][1] = mvb[1];
        n++;
    }
    // The temporal lookup is skipped when the spatial candidates already answer mvp_flag. For n =
    // 1 and mvp_flag = 0 the second entry is never read, so the zero that fills it does no harm.
    if (n < 2 && (mvp_flag >= n)) {
        int16_t t[2];
        if (temporal(c, pu, X, ref_idx, t)) {
            cand[n][0] = t[0];
            cand[n][1] = t[1];
            n++;
        }
    }
    while (n < 2) {
        cand[n][0] = cand[n][1] = 0;
        n++;
    }
    mvp[0] = cand[mvp_flag][0];
    mvp[1] = cand[mvp_flag][1];
}
