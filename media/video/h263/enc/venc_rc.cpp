// Picture-level rate control of the H.263 and MPEG-4 Visual encoders: a
// virtual buffer and a bit budget per intra period give each picture a
// bit target; tables of expected bits per macroblock by complexity class
// and QP turn the target into the picture's QP.
#include <stdlib.h>

#include "venc_int.h"

namespace venc {

// Control alternates between two calls per picture: rc_get_qp picks the QP before coding and
// rc_update books the bits spent afterwards. Both work on this record: B is the buffer fullness
// against size S, Rg the bits left in the intra period, Pc the inter pictures booked since the
// last intra one. rc_update leaves adj, overflow and allowed behind for the next rc_get_qp, so the
// order of the calls matters. Creation relies on zeroed memory for the counters it does not set.
struct rc_state {
    int codec;
    int mbs;
    int R, Rcopy, F, Fcopy;
    int N, Np;
    int bpf;
    int64_t G;
    int S;
    int64_t B;
    int64_t Rg;
    int adj;
    int Pc, periods;
    int qlo, qhi;
    int last_qp, fallback;
    int qsum;
    int last;
    int64_t Pavg;
    int allowed;
    int64_t hist_bits[20];
    int hist_qp[20];
    int avg_qp;
    int consecutive, forced;
    bool overflow;
};

namespace {

// Rows are the classes 0..7 made by classify, columns the QPs 3..20, so a lookup uses [class][q -
// 3].
const int16_t kBitsIntra[8][18] = {
    {71, 56, 46, 41, 37, 35, 32, 31, 30, 29, 28, 27, 27, 26, 26, 26, 25, 25},
    {205, 157, 127, 109, 94, 85, 76, 70, 66, 61, 56, 53, 49, 46, 43, 42, 39, 38},
    {326, 250, 200, 169, 146, 125, 113, 100, 91, 83, 77, 71, 66, 64, 59, 57, 53, 51},
    {459, 361, 294, 249, 212, 186, 165, 147, 134, 119, 108, 99, 91, 85, 80, 75, 72, 70},
    {597, 474, 390, 332, 288, 252, 226, 204, 182, 163, 150, 138, 127, 115, 108, 102, 97, 93},
    {560, 449, 372, 316, 277, 245, 217, 194, 176, 160, 149, 138, 129, 119, 113, 106, 100, 94},
    {691, 535, 442, 374, 322, 281, 246, 223, 204, 185, 172, 159, 147, 134, 125, 114, 107, 102},
    {773, 620, 520, 444, 388, 338, 303, 277, 250, 229, 212, 196, 183, 169, 163, 151, 144, 137},
};

const int16_t kBitsInter[8][18] = {
    {39, 68, 52, 51, 46, 46, 39, 32, 28, 27, 27, 26, 22, 24, 24, 21, 23, 23},
    {83, 67, 50, 51, 47, 54, 55, 45, 43, 38, 38, 36, 37, 32, 33, 29, 29, 29},
    {258, 152, 115, 85, 67, 52, 40, 29, 27, 24, 26, 28, 29, 28, 29, 31, 26, 28},
    {407, 241, 186, 126, 105, 79, 70, 53, 51, 42, 40, 36, 31, 24, 25, 23, 25, 27},
    {498, 329, 260, 190, 152, 120, 103, 87, 75, 67, 62, 54, 49, 44, 42, 38, 33, 32},
    {612, 404, 321, 243, 203, 163, 139, 120, 104, 89, 79, 72, 67, 63, 56, 53, 53, 50},
    {659, 472, 391, 302, 260, 197, 177, 148, 130, 114, 105, 91, 81, 76, 70, 61, 61, 53},
    {893, 652, 534, 427, 367, 309, 277, 237, 214, 192, 175, 157, 147, 133, 127, 115, 107, 101},
};

// MPEG-4: (lowest, highest) QP by the previous QP 2..31.
const uint8_t kQpRange[30][2] = {
    {2, 3},   {2, 4},   {3, 5},   {3, 7},   {4, 8},   {5, 9},   {6, 10},  {6, 12},  {7, 13},  {8, 14},
    {9, 15},  {9, 17},  {10, 18}, {11, 19}, {12, 20}, {13, 21}, {14, 22}, {15, 23}, {16, 24}, {16, 26},
    {17, 27}, {18, 28}, {19, 29}, {20, 30}, {21, 31}, {22, 31}, {23, 31}, {24, 31}, {25, 31}, {26, 31},
};

int range_limit(int q, int prev)
{
    // The table starts at QP 2, so a previous QP of 1 shares its row. With prev 10 the row is {7,
    // 13}: a wanted 20 becomes 13.
    const int p = prev < 2 ? 2 : prev > 31 ? 31 : prev;
    const uint8_t *r = kQpRange[p - 2];
    if (q > r[1])
        q = r[1];
    else if (q < r[0])
        q = r[0];
    return q;
}

// Largest QP of 20..3 whose expected bits exceed the target; b its bits.
// Returns 0 when every QP fits.
int table_qp(const int16_t (*tbl)[18], const int32_t *cls, int mbs, int64_t target, int64_t *b)
{
    // The scan runs from coarse to fine because some inter rows do not fall steadily with QP; the
    // first excess met is the largest such QP.
    for (int q = 20; q >= 3; q--) {
        int64_t bits = 0;
        for (int i = 0; i < mbs; i++)
            bits += tbl[cls[i]][q - 3];
        if (bits > target) {
            *b = bits;
            return q;
        }
    }
    // b is left unwritten here, so callers must test for 0 before using it.
    return 0;
}

// Overwrites the caller's costs with classes, so an array can be classified once per picture. The
// unsigned division sends a negative cost to class 7, which keeps the table index in range. With
// div 375 a cost of 2600 gives class 6, with div 1000 class 2.
void classify(int32_t *cost, int mbs, unsigned div)
{
    for (int i = 0; i < mbs; i++) {
        const unsigned c = (unsigned)cost[i] / div;
        cost[i] = (int32_t)(c > 7 ? 7 : c);
    }
}

}  // namespace

rc_state *rc_create(const vcodec_cdsc_enc *cd, int codec, int cols, int rows)
{
    if (cd->framerate <= 0 || cd->bitrate <= 100 || cd->qp < 1 || cd->qp > 31 || cd->intra_period < 0)
        return nullptr;
    if (codec == CODEC_MPEG4 && cd->intra_period == 0)
        return nullptr;
    rc_state *r = (rc_state *)calloc(1, sizeof(rc_state));
    if (!r)
        return nullptr;
    r->codec = codec;
    r->mbs = cols * rows;
    r->R = r->Rcopy = cd->bitrate;
    r->F = r->Fcopy = cd->framerate;
    r->N = cd->intra_period;
    r->Np = r->N - 1;
    r->bpf = r->R / r->F;
    r->G = (int64_t)r->N * r->bpf;
    r->S = r->R / 2;
    // The buffer starts half full for MPEG-4 and a quarter full for H.263, since S is R / 2.
    r->B = codec == CODEC_MPEG4 ? r->R / 4 : r->R / 8;
    int lo = codec == CODEC_MPEG4 ? cd->w8 : cd->w10, hi = codec == CODEC_MPEG4 ? cd->w9 : cd->w11;
    // Unset or impossible bounds would give QPs outside 1..31.
    if (lo < 1 || lo > 31)
        lo = 2;
    // Checked after lo is settled, because the comparison needs a valid lower bound: 20 and 10
    // become 20 and 31.
    if (hi < lo || hi > 31)
        hi = 31;
    r->qlo = lo;
    r->qhi = hi;
    r->last_qp = r->fallback = cd->qp;
    for (int i = 0; i < 20; i++) {
        // Seeds the history with a plausible picture size, so the first averages are not pulled
        // towards 0. The divisor N + 3 also stays above zero for H.263 with intra period 0.
        r->hist_bits[i] = r->G / (r->N + 3);
        r->hist_qp[i] = 10;
    }
    return r;
}

void rc_delete(rc_state *rc) { free(rc); }

// Values out of range or equal to the current ones change nothing. A change rebuilds Rg from the
// pictures still to come, which drops any earlier surplus or debt, while B carries over. The frame
// rate comes second so that it uses the new bitrate.
void rc_set_rate(rc_state *r, int bitrate, int framerate)
{
    const int rest = r->Np - r->Pc;
    if (bitrate > 100 && bitrate != r->Rcopy) {
        r->R = r->Rcopy = bitrate;
        r->S = bitrate / 2;
        r->bpf = bitrate / r->F;
        r->G = (int64_t)r->bpf * r->N;
        r->Rg = (int64_t)r->bpf * rest;
    }
    if (framerate > 0 && framerate != r->Fcopy) {
        r->F = r->Fcopy = framerate;
        r->bpf = r->R / framerate;
        r->G = (int64_t)r->bpf * r->N;
        r->Rg = (int64_t)r->bpf * rest;
    }
}

int rc_get_qp(rc_state *r, int intra, int32_t *cost)
{
    const bool mp4 = r->codec == CODEC_MPEG4;
    int q;
    int64_t b = 0;
    if (intra) {
        const int64_t g = r->G / 20;
        // Carries the old period's balance into the new one, limited to +5% and -2.5% of G. With G
        // 300000, a surplus of 40000 counts as 15000 and a debt of 20000 as 7500.
        int64_t c = r->Rg > g ? g : r->Rg;
        if (c < -(g >> 1))
            c = -(g >> 1);
        r->Rg = r->G + c;
        if (r->periods == 0)
            r->Pavg = r->Rg / (r->Np + 4 > 0 ? r->Np + 4 : 1);
        // A debt lowers the intra target, but a surplus is left to the inter pictures through Rg.
        const int64_t T = (c < 0 ? c : 0) + r->S / 2;
        classify(cost, r->mbs, 1000);
        q = table_qp(kBitsIntra, cost, r->mbs, T, &b);
        if (!q) {
            q = 3;
        } else if (!mp4) {
            // b exceeds T at the QP found, so the step up grows with the shortfall: b 100000
            // against T 75000 adds 3.
            q += 90 * b <= 100 * T ? 1 : 100 * T >= 80 * b ? 2 : 100 * T >= 70 * b ? 3 : 4;
        } else {
            q += 98 * b <= 100 * T ? -1 : 100 * T >= 80 * b ? 0 : 100 * T >= 70 * b ? 1 : 2;
        }
        if (!mp4 || r->periods == 0) {
            if (q > r->qhi)
                q = r->qhi;
            else if (q < r->qlo)
                q = r->qlo;
        } else {
            // Rounded mean QP of the last period's inter pictures: N 30 and a sum of 310 give 649
            // / 58 = 11. An intra period of 1 has no inter pictures and would divide by zero,
            // hence the fallback. It must be read before qsum is cleared below.
            const int mean = r->N > 1 ? (2 * r->qsum + (r->N - 1)) / (2 * (r->N - 1)) : r->fallback;
            q = range_limit(q, mean);
        }
        q = clampi(q, 1, 31);
        r->Pc = 0;
        r->overflow = false;
        r->qsum = 0;
        r->last_qp = q;
        return q;
    }
    // At least 1, as n is a divisor below and Np is -1 when H.263 runs without an intra period.
    const int n = r->Np - r->Pc < 1 ? 1 : r->Np - r->Pc;
    int64_t T = 0;
    if (r->S + r->B > 0) {
        const int64_t rn = r->Rg / n > 0 ? r->Rg / n : 0;
        const int64_t W = mp4 ? 95 * rn + 5 * (int64_t)r->last
                              : 95 * (rn / 2 + (r->bpf - r->B / n) / 2) + 5 * (int64_t)r->last;
        // The quotient is an integer: 2 for an empty buffer, 1 up to half of S, 0 above that,
        // where the limits below set the target.
        T = ((2 * (int64_t)r->S - r->B) / (r->S + r->B)) * (W / 100);
    }
    T += r->adj;
    if (T > r->S / 2)
        T = r->S / 2;
    else if (T < r->bpf / 2)
        T = r->bpf / 2;
    // Keeps B + T within 90% of S, though never below half of bpf. The other branch keeps fullness
    // after the picture at 10% of S or more: S 150000, bpf 10000, B 0 and T 20000 raise T to
    // 25000.
    if (10 * (r->B + T) > 9 * (int64_t)r->S) {
        T = (9 * (int64_t)r->S - 10 * r->B) / 10;
        if (T < r->bpf / 2)
            T = r->bpf / 2;
    } else if (r->S > 10 * (r->B + T - r->bpf)) {
        T = (r->S + 10 * (r->bpf - r->B)) / 10;
    }
    if (!mp4) {
        // Returns before classify, so the costs stay as passed in. forced counts such pictures in
        // a row, and rc_update compares it with Np / 3.
        if (n > r->allowed || r->overflow) {
            r->overflow = false;
            r->forced++;
            r->last_qp = 31;
            return 31;
        }
        r->forced = 0;
    }
    classify(cost, r->mbs, 375);
    q = table_qp(kBitsInter, cost, r->mbs, T, &b);
    if (!q) {
        q = 3;
    } else if (!mp4) {
        // The search ends at 20 and the largest step is 8, so H.263 inter QPs stay within 4..28,
        // or 3 when everything fits; qlo and qhi are not applied.
        q += 95 * b <= 100 * T ? 1 : 100 * T >= 85 * b ? 2 : 100 * T >= 70 * b ? 4 : 8;
    } else {
        q += 98 * b <= 100 * T ? 0 : 100 * T >= 90 * b ? 1 : 100 * T >= 80 * b ? 2 : 100 * T >= 70 * b ? 3 : 4;
    }
    if (mp4) {
        // On the first inter picture last_qp is the intra picture's QP. The extra 2 can pass 31,
        // so the clamp must follow it.
        q = range_limit(q, r->last_qp);
        if (r->Pc == 0)
            q += 2;
        q = clampi(q, 1, 31);
        r->qsum += q;
    }
    r->last_qp = q;
    return q;
}

// Returns 1 to go on coding, 0 to hold back; 0 is possible only when drop is set.
int rc_update(rc_state *r, int bytes, int coded, int key, int drop)
{
    const bool mp4 = r->codec == CODEC_MPEG4;
    const int64_t b = 8 * (int64_t)bytes;
    r->B += b - r->bpf;
    r->Rg -= b;
    r->overflow = false;
    r->adj = 0;
    // Above 80% of S one picture's worth of bits is taken off both the buffer and the next target.
    if (10 * r->B > 8 * (int64_t)r->S) {
        r->adj = -r->bpf;
        r->B -= r->bpf;
        r->overflow = true;
    }
    if (r->B < 0) {
        // Bits the buffer could not absorb below zero are added to the next H.263 target; MPEG-4
        // gives them up.
        if (!mp4)
            r->adj -= (int)r->B;
        r->B = 0;
    }
    r->last = (int)b;
    r->fallback = r->last_qp;
    // Rounded number of average pictures by which the budget falls short: 20 left at 10000 bits
    // with Rg 150000 gives 5, and allowed then becomes (20 + 2) / 5 = 4. Callers must rule out a
    // zero Pavg first.
    auto k_of = [&](int rest) { return (rest * r->Pavg - r->Rg + r->Pavg / 2) / r->Pavg; };
    if (key) {
        r->periods++;
        int rest = r->Np - r->Pc;
        if (r->Pavg != 0) {
            const int64_t k = k_of(rest);
            if (r->avg_qp > 29 && k > 0)
                rest = (int)((rest + k / 2) / k);
        }
        r->allowed = rest;
        if (!drop)
            return 1;
    } else {
        r->Pc++;
        int64_t sum = 0;
        for (int i = 19; i > 0; i--) {
            r->hist_bits[i] = r->hist_bits[i - 1];
            if (!mp4)
                r->hist_qp[i] = r->hist_qp[i - 1];
        }
        r->hist_bits[0] = b;
        if (!mp4)
            r->hist_qp[0] = r->last_qp;
        for (int i = 0; i < 20; i++)
            sum += r->hist_bits[i];
        r->Pavg = sum / 20;
        r->allowed--;
        r->consecutive = coded ? 0 : r->consecutive + 1;
        if (!drop)
            return 1;
    }
    if (r->Pc == r->Np)
        return 1;
    // Tested before the overflow, so three uncoded pictures in a row force a 1 even with a full
    // buffer.
    if (r->consecutive > 2) {
        r->consecutive = 0;
        return 1;
    }
    if (r->overflow) {
        // Cleared so that one overflow holds back once and does not also force QP 31 in rc_get_qp.
        r->overflow = false;
        return 0;
    }
    if (r->allowed > 0 && (mp4 || r->forced <= r->Np / 3))
        return 1;
    int qs = 0;
    for (int i = 0; i < 20; i++)
        qs += r->hist_qp[i];
    r->avg_qp = (r->avg_qp + qs) / 20;
    const int rest = r->Np - r->Pc;
    if (r->Pavg == 0) {
        r->allowed = rest;
        return 1;
    }
    const int64_t k = k_of(rest);
    if (r->avg_qp > 29 && k > 0) {
        r->allowed = (int)((rest + k / 2) / k);
        return 0;
    }
    r->allowed = rest;
    return 1;
}

}  // namespace venc
