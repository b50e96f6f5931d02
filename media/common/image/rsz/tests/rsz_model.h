// Independent model of the resize arithmetic on one channel, written
// from the position rule: output i of S -> D samples starts at
// floor(i S / D); enlarging groups start at i q + floor(i r / S).
#ifndef SIMGP_TEST_RSZ_MODEL_H
#define SIMGP_TEST_RSZ_MODEL_H

#include <algorithm>
#include <cstdint>
#include <vector>

namespace simgp_test {

using Chan = std::vector<std::vector<int>>; // [row][column]

inline int mpos(int i, int S, int D) { return static_cast<int>(int64_t(i) * S / D); }

const int kScale[34] = {0, 0, 32, 21, 16, 13, 11, 9, 8, 7, 6, 6, 5, 5, 4, 4, 4,
                        3, 3, 3, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1};

// One line of S samples to D < S (one-direction shrink rule).
inline std::vector<int> shrink1(const std::vector<int> &s, int D)
{
    const int S = static_cast<int>(s.size()), q = S / D, r = S % D;
    std::vector<int> o(D);
    for (int i = 0; i < D; ++i) {
        const int p = mpos(i, S, D);
        const bool wide = (r == 0 && q > 1) || mpos(i + 1, S, D) - p > q;
        o[i] = wide ? (s[p] + s[p + 1]) >> 1 : s[p];
    }
    return o;
}

// One line of S samples to D >= S (mode 0 or mode 1 groups).
inline std::vector<int> grow1(const std::vector<int> &s, int D, bool m1)
{
    const int S = static_cast<int>(s.size()), q = D / S, r = D % S;
    std::vector<int> o(D);
    for (int i = 0; i < S; ++i) {
        const int start = i * q + static_cast<int>(int64_t(i) * r / S);
        const int c = static_cast<int>(int64_t(i + 1) * r / S - int64_t(i) * r / S);
        const int e = s[i], n = i + 1 < S ? s[i + 1] : e;
        const int m = q + c;
        for (int k = 0; k < m && start + k < D; ++k) {
            int v;
            if (k == 0)
                v = e;
            else if (m1) {
                const int w = std::min(64, k * kScale[std::min(m, 33)]);
                v = (w * n + (64 - w) * e) >> 6;
            } else if (k == q)
                v = (e + q * n) / (q + 1);
            else
                v = ((q - 1 + c) * e + n) / (q + c);
            o[start + k] = v;
        }
    }
    return o;
}

inline std::vector<int> line1(const std::vector<int> &s, int D, bool m1)
{
    return D < static_cast<int>(s.size()) ? shrink1(s, D) : grow1(s, D, m1);
}

// Whole-plane resize as the per-format resizer decides it.
inline Chan model_resize(const Chan &src, int dw, int dh, bool m1)
{
    const int sh = static_cast<int>(src.size()), sw = static_cast<int>(src[0].size());
    Chan out(dh, std::vector<int>(dw));
    if (dw < sw && dh < sh) {
        const bool exact = sw % dw == 0 && sh % dh == 0;
        for (int j = 0; j < dh; ++j)
            for (int i = 0; i < dw; ++i) {
                const int x = mpos(i, sw, dw), y = mpos(j, sh, dh);
                if (exact) {
                    out[j][i] = (src[y][x] + src[y][x + 1] + src[y + 1][x] + src[y + 1][x + 1]) >> 2;
                    continue;
                }
                const bool wide = mpos(i + 1, sw, dw) - x > sw / dw;
                const bool dbl = mpos(j + 1, sh, dh) - y > sh / dh;
                int sum = src[y][x], n = 1;
                if (wide)
                    sum += src[y][x + 1], n = 2;
                if (dbl) {
                    sum += src[y + 1][x];
                    if (wide)
                        sum += src[y + 1][x + 1];
                    n *= 2;
                }
                out[j][i] = sum >> (n == 4 ? 2 : n - 1);
            }
        return out;
    }
    Chan mid(sh);
    for (int y = 0; y < sh; ++y)
        mid[y] = line1(src[y], dw, m1);
    for (int x = 0; x < dw; ++x) {
        std::vector<int> col(sh);
        for (int y = 0; y < sh; ++y)
            col[y] = mid[y][x];
        const std::vector<int> oc = line1(col, dh, m1);
        for (int y = 0; y < dh; ++y)
            out[y][x] = oc[y];
    }
    return out;
}

} // namespace simgp_test

#endif
