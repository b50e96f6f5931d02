// Parametric stereo tables. The codebooks and group maps are the
// standard's; the filters and coefficient tables are computed once from
// the standard's prototypes, quantisation values and angles.
#include "saacd_ps_tables.h"

#include <math.h>

namespace saacd {

namespace {

// Supplies the constant data of parametric stereo: Huffman books, sub-band to parameter-band maps,
// and the fixed-point filters, phasors and mixing matrices. The books are parallel arrays of code
// lengths and right-aligned code words, indexed by symbol and gathered in ps_books. build()
// evaluates the formulas in double precision, rounds them through q() and turns each book into a
// binary tree that can be walked bit by bit. ps_get_tables() runs build() on first use and hands
// out the same read-only result from then on.
const uint8_t iid_df1_bits[61] = {
    18, 18, 18, 18, 18, 18, 18, 18, 18, 17, 18, 17, 17, 16, 16, 15, 14, 14, 13, 12, 12, 11, 10, 10, 8, 7, 6, 5, 4, 3, 1,
    3,  4,  5,  6,  7,  8,  9,  10, 11, 11, 12, 13, 14, 14, 15, 16, 16, 17, 17, 18, 17, 18, 18, 18, 18, 18, 18, 18, 18, 18};
const uint32_t iid_df1_codes[61] = {
    0x01FEB4, 0x01FEB5, 0x01FD76, 0x01FD77, 0x01FD74, 0x01FD75, 0x01FE8A, 0x01FE8B, 0x01FE88, 0x00FE80, 0x01FEB6,
    0x00FE82, 0x00FEB8, 0x007F42, 0x007FAE, 0x003FAF, 0x001FD1, 0x001FE9, 0x000FE9, 0x0007EA, 0x0007FB, 0x0003FB,
    0x0001FB, 0x0001FF, 0x00007C, 0x00003C, 0x00001C, 0x00000C, 0x000000, 0x000001, 0x000001, 0x000002, 0x000001,
    0x00000D, 0x00001D, 0x00003D, 0x00007D, 0x0000FC, 0x0001FC, 0x0003FC, 0x0003F4, 0x0007EB, 0x000FEA, 0x001FEA,
    0x001FD6, 0x003FD0, 0x007FAF, 0x007F43, 0x00FEB9, 0x00FE83, 0x01FEB7, 0x00FE81, 0x01FE89, 0x01FE8E, 0x01FE8F,
    0x01FE8C, 0x01FE8D, 0x01FEB2, 0x01FEB3, 0x01FEB0, 0x01FEB1};
const uint8_t iid_dt1_bits[61] = {
    16, 16, 16, 16, 16, 16, 16, 16, 16, 15, 15, 15, 15, 15, 15, 14, 14, 13, 13, 13, 12, 12, 11, 10, 9, 9, 7, 6, 5, 3, 1,
    2,  5,  6,  7,  8,  9,  10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 15, 15, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};
const uint32_t iid_dt1_codes[61] = {
    0x004ED4, 0x004ED5, 0x004ECE, 0x004ECF, 0x004ECC, 0x004ED6, 0x004ED8, 0x004F46, 0x004F60, 0x002718, 0x002719,
    0x002764, 0x002765, 0x00276D, 0x0027B1, 0x0013B7, 0x0013D6, 0x0009C7, 0x0009E9, 0x0009ED, 0x0004EE, 0x0004F7,
    0x000278, 0x000139, 0x00009A, 0x00009F, 0x000020, 0x000011, 0x00000A, 0x000003, 0x000001, 0x000000, 0x00000B,
    0x000012, 0x000021, 0x00004C, 0x00009B, 0x00013A, 0x000279, 0x000270, 0x0004EF, 0x0004E2, 0x0009EA, 0x0009D8,
    0x0013D7, 0x0013D0, 0x0027B2, 0x0027A2, 0x00271A, 0x00271B, 0x004F66, 0x004F67, 0x004F61, 0x004F47, 0x004ED9,
    0x004ED7, 0x004ECD, 0x004ED2, 0x004ED3, 0x004ED0, 0x004ED1};
const uint8_t iid_df0_bits[29] = {17, 17, 17, 17, 16, 15, 13, 10, 9, 7, 6, 5, 4, 3, 1,
                                  3,  4,  5,  6,  6,  8,  11, 13, 14, 14, 15, 17, 18, 18};
const uint32_t iid_df0_codes[29] = {0x01FFFB, 0x01FFFC, 0x01FFFD, 0x01FFFA, 0x00FFFC, 0x007FFC, 0x001FFD, 0x0003FE,
                                    0x0001FE, 0x00007E, 0x00003C, 0x00001D, 0x00000D, 0x000005, 0x000000, 0x000004,
                                    0x00000C, 0x00001C, 0x00003D, 0x00003E, 0x0000FE, 0x0007FE, 0x001FFC, 0x003FFC,
                                    0x003FFD, 0x007FFD, 0x01FFFE, 0x03FFFE, 0x03FFFF};
// This book has the longest codes, 20 bits, which is the limit on the number of bits the parser's
// tree walk tries.
const uint8_t iid_dt0_bits[29] = {19, 19, 19, 20, 20, 20, 17, 15, 12, 10, 8,  6,  4,  2,  1,
                                  3,  5,  7,  9,  11, 13, 14, 17, 19, 20, 20, 20, 20, 20};
const uint32_t iid_dt0_codes[29] = {0x07FFF9, 0x07FFFA, 0x07FFFB, 0x0FFFF8, 0x0FFFF9, 0x0FFFFA, 0x01FFFD, 0x007FFE,
                                    0x000FFE, 0x0003FE, 0x0000FE, 0x00003E, 0x00000E, 0x000002, 0x000000, 0x000006,
                                    0x00001E, 0x00007E, 0x0001FE, 0x0007FE, 0x001FFE, 0x003FFE, 0x01FFFC, 0x07FFF8,
                                    0x0FFFFB, 0x0FFFFC, 0x0FFFFD, 0x0FFFFE, 0x0FFFFF};
const uint8_t icc_df_bits[15] = {14, 14, 12, 10, 7, 5, 3, 1, 2, 4, 6, 8, 9, 11, 13};
const uint32_t icc_df_codes[15] = {0x3FFF, 0x3FFE, 0x0FFE, 0x03FE, 0x007E, 0x001E, 0x0006, 0x0000,
                                   0x0002, 0x000E, 0x003E, 0x00FE, 0x01FE, 0x07FE, 0x1FFE};
const uint8_t icc_dt_bits[15] = {14, 13, 11, 9, 7, 5, 3, 1, 2, 4, 6, 8, 10, 12, 14};
const uint32_t icc_dt_codes[15] = {0x3FFE, 0x1FFE, 0x07FE, 0x01FE, 0x007E, 0x001E, 0x0006, 0x0000,
                                   0x0002, 0x000E, 0x003E, 0x00FE, 0x03FE, 0x0FFE, 0x3FFF};
// The phase books have eight symbols for steps of an eighth of a turn. Their deltas need no sign,
// because the decoder adds them modulo 8.
const uint8_t ipd_df_bits[8] = {1, 3, 4, 4, 4, 4, 4, 4};
const uint32_t ipd_df_codes[8] = {0x01, 0x00, 0x06, 0x04, 0x02, 0x03, 0x05, 0x07};
const uint8_t ipd_dt_bits[8] = {1, 3, 4, 5, 5, 4, 4, 3};
const uint32_t ipd_dt_codes[8] = {0x01, 0x02, 0x02, 0x03, 0x02, 0x00, 0x03, 0x03};
const uint8_t opd_df_bits[8] = {1, 3, 4, 4, 5, 5, 4, 3};
const uint32_t opd_df_codes[8] = {0x01, 0x01, 0x06, 0x04, 0x0F, 0x0E, 0x05, 0x00};
const uint8_t opd_dt_bits[8] = {1, 3, 4, 5, 5, 4, 4, 3};
const uint32_t opd_dt_codes[8] = {0x01, 0x02, 0x01, 0x07, 0x06, 0x00, 0x02, 0x03};

// Rounds to the nearest integer, halves away from zero, by adding or subtracting 0.5 before the
// truncating cast. The scaled value must fit in int32: below 2.0 in magnitude for 30 fraction
// bits, below 8.0 for 28.
int32_t q(double v, int frac)
{
    const double s = v * double(1LL << frac);
    return int32_t(s < 0 ? s - 0.5 : s + 0.5);
}

void make_filters(int32_t (*f)[7][2], const double *proto, int bands)
{
    for (int k = 0; k < bands; k++)
        for (int n = 0; n < 7; n++) {
            // Shifts the low-pass prototype to the centre of band k. The angle is zero at n = 6,
            // so the centre tap is purely real: 0.125 becomes 2^27 in Q30. Rows k and bands - 1 -
            // k are complex conjugates.
            const double th = 2 * M_PI * (k + 0.5) * (n - 6) / bands;
            f[k][n][0] = q(proto[n] * cos(th), 30);
            f[k][n][1] = q(-proto[n] * sin(th), 30);
        }
}

ps_tables build()
{
    // Zero initialisation matters: in the trees 0 means an unused branch, and phasor rows that the
    // smaller map does not reach stay zero.
    ps_tables t{};
    static const double g0_q8[7] = {0.00746082949812, 0.02270420949825, 0.04546865930473, 0.07266113929591,
                                    0.09885108575264, 0.11793710567217, 0.125};
    static const double g0_q12[7] = {0.04081179924692, 0.03812810994926, 0.05144908135699, 0.06399831151592,
                                     0.07428313801106, 0.08100347892914, 0.08333333333333};
    static const double g1_q8[7] = {0.01565675600122, 0.03752716391991, 0.05417891378782, 0.08417044116767,
                                    0.10307344158036, 0.12222452249753, 0.125};
    static const double g2_q4[7] = {-0.05908211155639, -0.04871498374946, 0.0, 0.07778723915851,
                                    0.16486303567403, 0.23279856662996, 0.25};
    static const double g1_q2[7] = {0.0, 0.01899487526049, 0.0, -0.07293139167538, 0.0, 0.30596630545168, 0.5};
    make_filters(t.f20_8, g0_q8, 8);
    make_filters(t.f34_12, g0_q12, 12);
    make_filters(t.f34_8, g1_q8, 8);
    make_filters(t.f34_4, g2_q4, 4);
    // The two-band filter stays real, so its taps are stored without modulation. Besides the
    // centre, just the odd taps are nonzero.
    for (int n = 0; n < 7; n++)
        t.g2[n] = q(g1_q2[n], 30);
    // centre frequencies of the hybrid sub-bands, in QMF band units
    static const int c20[10] = {-3, -1, 1, 3, 5, 7, 10, 14, 18, 22};
    static const int c34[32] = {2,  6,  10, 14, 18, 22, 26,  30, 34, -10, -6, -2,  51,  57,  15, 21,
                                27, 33, 39, 45, 54, 66, 78, 42, 102, 66,  78, 90, 102, 114, 126, 90};
    static const double links[3] = {0.43, 0.75, 0.347};
    for (int m34 = 0; m34 < 2; m34++)
        for (int k = 0; k < (m34 ? 50 : 30); k++) {
            double fc;
            if (!m34)
                fc = k < 10 ? c20[k] * 0.125 : k - 6.5;
            else
                fc = k < 32 ? c34[k] / 24.0 : k - 26.5;
            for (int m = 0; m < 3; m++) {
                // A fractional delay is a phase that grows linearly with the centre frequency, so
                // each link and the input delay below reduce to one unit phasor per sub-band. Unit
                // magnitude is also what ps_decorrelator_bounded requires.
                const double th = -M_PI * links[m] * fc;
                t.qf[m34][k][m][0] = q(cos(th), 30);
                t.qf[m34][k][m][1] = q(sin(th), 30);
            }
            const double th = -M_PI * 0.39 * fc;
            t.phi[m34][k][0] = q(cos(th), 30);
            t.phi[m34][k][1] = q(sin(th), 30);
        }
    // IID steps in dB (default, then fine) and ICC values
    static const int iid_db[46] = {-25, -18, -14, -10, -7,  -4,  -2,  0,   2,   4,   7,   10,  14,  18,  25,  -50,
                                   -45, -40, -35, -30, -25, -22, -19, -16, -13, -10, -8,  -6,  -4,  -2,  0,   2,
                                   4,   6,   8,   10,  13,  16,  19,  22,  25,  30,  35,  40,  45,  50};
    static const double icc_invq[8] = {1, 0.937, 0.84118, 0.60092, 0.36764, 0, -0.589, -1};
    // Arc cosines of the values above, entry for entry; the two arrays must change together.
    static const double acos_icc[8] = {0, 0.35685527, 0.57133466, 0.92614472, 1.1943263, M_PI / 2, 2.2006171, M_PI};
    for (int i = 0; i < 46; i++) {
        const double c = pow(10.0, iid_db[i] / 20.0);
        // c is the amplitude ratio, and c1^2 + c2^2 = 2 keeps the total power the same for every
        // step. At 0 dB both gains are 1.
        const double c1 = M_SQRT2 / sqrt(1.0 + c * c), c2 = c * c1;
        for (int j = 0; j < 8; j++) {
            const double alpha = 0.5 * acos_icc[j];
            // Mixing type A rotates the two outputs apart by an angle that depends on the
            // correlation. At 0 dB and full correlation alpha and beta are 0, giving 1, 1, 0, 0,
            // the same matrix that saacd_ps_reset sets up.
            const double beta = alpha * (c1 - c2) * M_SQRT1_2;
            t.ha[i][j][0] = q(c2 * cos(beta + alpha), 28);
            t.ha[i][j][1] = q(c1 * cos(beta - alpha), 28);
            t.ha[i][j][2] = q(c2 * sin(beta + alpha), 28);
            t.ha[i][j][3] = q(c1 * sin(beta - alpha), 28);
            // The floor keeps the angle below defined: at 0 dB a correlation of 0 would give
            // atan2(0, 0). As a result the last three ICC indices share one type B matrix.
            const double rho = icc_invq[j] > 0.05 ? icc_invq[j] : 0.05;
            double a = 0.5 * atan2(2.0 * c * rho, c * c - 1.0);
            double mu = c + 1.0 / c;
            // c + 1/c is at least 2, so the value under the root is at least rho squared and
            // cannot go negative. At 0 dB mu equals rho; with rho = 1 gamma is 0 and no
            // decorrelated signal is mixed in.
            mu = sqrt(1 + (4 * rho * rho - 4) / (mu * mu));
            const double gamma = atan(sqrt((1.0 - mu) / (1.0 + mu)));
            if (a < 0)
                a += M_PI / 2;
            t.hb[i][j][0] = q(M_SQRT2 * cos(a) * cos(gamma), 28);
            t.hb[i][j][1] = q(M_SQRT2 * sin(a) * cos(gamma), 28);
            t.hb[i][j][2] = q(-M_SQRT2 * sin(a) * sin(gamma), 28);
            t.hb[i][j][3] = q(M_SQRT2 * cos(a) * sin(gamma), 28);
        }
    }
    for (int p0 = 0; p0 < 8; p0++)
        for (int p1 = 0; p1 < 8; p1++)
            for (int p2 = 0; p2 < 8; p2++) {
                // Smooths three phase indices, in steps of 45 degrees, as a weighted vector sum in
                // which p2 counts most. The sum cannot vanish, because 1 - 0.5 - 0.25 leaves a
                // length of at least 0.25, so the division is sound. The result is scaled back to
                // unit length.
                const double re = 0.25 * cos(M_PI / 4 * p0) + 0.5 * cos(M_PI / 4 * p1) + cos(M_PI / 4 * p2);
                const double im = 0.25 * sin(M_PI / 4 * p0) + 0.5 * sin(M_PI / 4 * p1) + sin(M_PI / 4 * p2);
                const double m = 1 / sqrt(re * re + im * im);
                t.pd_re[p0 * 64 + p1 * 8 + p2] = q(re * m, 30);
                t.pd_im[p0 * 64 + p1 * 8 + p2] = q(im * m, 30);
            }
    for (int b = 0; b < 10; b++) {
        int16_t *tr = t.tree[b];
        // Node 0 is the root, so new nodes count from 1. A full binary tree for 61 symbols has 60
        // inner nodes, which fits the limit of 64.
        int nodes = 1;
        for (int i = 0; i < ps_books[b].n; i++) {
            const int len = ps_books[b].bits[i];
            const uint32_t code = ps_books[b].codes[i];
            int node = 0;
            // Code words are entered from the top bit down, the order in which the parser reads
            // them.
            for (int l = len - 1; l >= 0; l--) {
                int16_t &c = tr[2 * node + ((code >> l) & 1)];
                if (l == 0) {
                    // The extra -1 keeps symbol 0 distinct from an unused branch. In the first ICC
                    // book symbol 7 has the one-bit code 0, so the root's first entry becomes -8,
                    // and the parser returns 8 - 1 - 7 = 0.
                    c = int16_t(-1 - i);
                } else {
                    if (c <= 0 && nodes < 64)
                        c = int16_t(nodes++);
                    node = c > 0 ? c : 0;
                }
            }
        }
    }
    return t;
}

}  // namespace

// The position is the book number that the parser passes: frequency-differential books are even,
// time-differential ones odd. The last field is the symbol index that stands for delta 0. The
// table is constant-initialised, so build() can rely on it at any time.
const ps_book ps_books[10] = {
    {iid_df1_bits, iid_df1_codes, 61, 30}, {iid_dt1_bits, iid_dt1_codes, 61, 30},
    {iid_df0_bits, iid_df0_codes, 29, 14}, {iid_dt0_bits, iid_dt0_codes, 29, 14},
    {icc_df_bits, icc_df_codes, 15, 7},    {icc_dt_bits, icc_dt_codes, 15, 7},
    {ipd_df_bits, ipd_df_codes, 8, 0},     {ipd_dt_bits, ipd_dt_codes, 8, 0},
    {opd_df_bits, opd_df_codes, 8, 0},     {opd_dt_bits, opd_dt_codes, 8, 0},
};

// Parameter band of each sub-band: 10 hybrid ones followed by 61 whole QMF bands. Sub-bands 0 and
// 1 lie at negative frequencies and share the bands of their mirror images 3 and 2.
const int8_t ps_k_to_i_20[71] = {1,  0,  0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 14,
                                 15, 15, 15, 16, 16, 16, 16, 17, 17, 17, 17, 17, 18, 18, 18, 18, 18, 18,
                                 18, 18, 18, 18, 18, 18, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19,
                                 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19};
// The same with 32 hybrid sub-bands followed by 59 whole bands; sub-bands 9 to 11 mirror 2, 1 and
// 0.
const int8_t ps_k_to_i_34[91] = {0,  1,  2,  3,  4,  5,  6,  6,  7,  2,  1,  0,  10, 10, 4,  5,  6,  7,  8,
                                 9,  10, 11, 12, 9,  14, 11, 12, 13, 14, 15, 16, 13, 16, 17, 18, 19, 20, 21,
                                 22, 22, 23, 23, 24, 24, 25, 25, 26, 26, 27, 27, 27, 28, 28, 28, 29, 29, 29,
                                 30, 30, 30, 31, 31, 31, 31, 32, 32, 32, 32, 33, 33, 33, 33, 33, 33, 33, 33,
                                 33, 33, 33, 33, 33, 33, 33, 33, 33, 33, 33, 33, 33, 33, 33};

const ps_tables &ps_get_tables()
{
    // A function-local static is built exactly once, even when threads race on the first call.
    // That first call bears the whole cost of the trigonometry, so make it early if timing
    // matters.
    static const ps_tables t = build();
    return t;
}

}  // namespace saacd
