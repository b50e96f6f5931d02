// Portable deblocking kernels (H.265 8.7.2.5): the models of the vector
// kernels and the table entries where no vector kernel is installed.
// Samples are addressed by offsets from pEdge (q0 of the first line);
// `across` steps from p0 to q0, `along` from one line to the next.
#include <cstddef>
#include <cstdlib>

#include "dsp.h"

namespace {

inline int clip3(int lo, int hi, int v) { return v < lo ? lo : v > hi ? hi : v; }
inline uint8_t clip1(int v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); }

void lumaSegment(uint8_t *e, ptrdiff_t across, ptrdiff_t along, int beta, int tc, int noP, int noQ)
{
    if (tc == 0)
        return;
    auto P = [&](int line, int i) -> int { return e[line * along - (i + 1) * across]; };
    auto Q = [&](int line, int i) -> int { return e[line * along + i * across]; };
    const int dp0 = std::abs(P(0, 2) - 2 * P(0, 1) + P(0, 0));
    const int dp3 = std::abs(P(3, 2) - 2 * P(3, 1) + P(3, 0));
    const int dq0 = std::abs(Q(0, 2) - 2 * Q(0, 1) + Q(0, 0));
    const int dq3 = std::abs(Q(3, 2) - 2 * Q(3, 1) + Q(3, 0));
    const int dpq0 = dp0 + dq0, dpq3 = dp3 + dq3;
    if (dpq0 + dpq3 >= beta)
        return;
    auto strongLine = [&](int line, int dpq) {
        return 2 * dpq < (beta >> 2) && std::abs(P(line, 3) - P(line, 0)) + std::abs(Q(line, 0) - Q(line, 3)) < (beta >> 3) &&
               std::abs(P(line, 0) - Q(line, 0)) < ((5 * tc + 1) >> 1);
    };
    const bool strong = strongLine(0, dpq0) && strongLine(3, dpq3);
    const int side = (beta + (beta >> 1)) >> 3;
    const bool dEp = dp0 + dp3 < side, dEq = dq0 + dq3 < side;
    for (int line = 0; line < 4; line++) {
        uint8_t *q = e + line * along;
        const int p0 = q[-across], p1 = q[-2 * across], p2 = q[-3 * across], p3 = q[-4 * across];
        const int q0 = q[0], q1 = q[across], q2 = q[2 * across], q3 = q[3 * across];
        if (strong) {
            const int t2 = 2 * tc;
            if (!noP) {
                q[-across] = (uint8_t)clip3(p0 - t2, p0 + t2, (p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3);
                q[-2 * across] = (uint8_t)clip3(p1 - t2, p1 + t2, (p2 + p1 + p0 + q0 + 2) >> 2);
                q[-3 * across] = (uint8_t)clip3(p2 - t2, p2 + t2, (2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3);
            }
            if (!noQ) {
                q[0] = (uint8_t)clip3(q0 - t2, q0 + t2, (p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3);
                q[across] = (uint8_t)clip3(q1 - t2, q1 + t2, (p0 + q0 + q1 + q2 + 2) >> 2);
                q[2 * across] = (uint8_t)clip3(q2 - t2, q2 + t2, (p0 + q0 + q1 + 3 * q2 + 2 * q3 + 4) >> 3);
            }
            continue;
        }
        int delta = (9 * (q0 - p0) - 3 * (q1 - p1) + 8) >> 4;
        if (std::abs(delta) >= tc * 10)
            continue;
        delta = clip3(-tc, tc, delta);
        const int tc2 = tc >> 1;
        if (!noP) {
            q[-across] = clip1(p0 + delta);
            if (dEp)
                q[-2 * across] = clip1(p1 + clip3(-tc2, tc2, (((p2 + p0 + 1) >> 1) - p1 + delta) >> 1));
        }
        if (!noQ) {
            q[0] = clip1(q0 - delta);
            if (dEq)
                q[across] = clip1(q1 + clip3(-tc2, tc2, (((q2 + q0 + 1) >> 1) - q1 - delta) >> 1));
        }
    }
}

void chromaSegment(uint8_t *e, ptrdiff_t across, ptrdiff_t along, int tc, int noP, int noQ)
{
    if (tc == 0)
        return;
    for (int line = 0; line < 4; line++) {
        uint8_t *q = e + line * along;
        const int p0 = q[-across], p1 = q[-2 * across], q0 = q[0], q1 = q[across];
        const int delta = clip3(-tc, tc, ((((q0 - p0) * 4) + p1 - q1 + 4) >> 3));
        if (!noP)
            q[-across] = clip1(p0 + delta);
        if (!noQ)
            q[0] = clip1(q0 - delta);
    }
}

} // namespace

void srnDbkLumaVerRef(uint8_t *pEdge, int32_t stride, const uint8_t *beta, const uint8_t *tc, const uint8_t *noP,
                      const uint8_t *noQ)
{
    for (int s = 0; s < 2; s++)
        lumaSegment(pEdge + (ptrdiff_t)4 * s * stride, 1, stride, beta[s], tc[s], noP[s], noQ[s]);
}

void srnDbkLumaHorRef(uint8_t *pEdge, int32_t stride, const uint8_t *beta, const uint8_t *tc, const uint8_t *noP,
                      const uint8_t *noQ)
{
    for (int s = 0; s < 2; s++)
        lumaSegment(pEdge + 4 * s, stride, 1, beta[s], tc[s], noP[s], noQ[s]);
}

void srnDbkChromaVerRef(uint8_t *pEdge, int32_t stride, const uint8_t *tc, const uint8_t *noP, const uint8_t *noQ)
{
    for (int s = 0; s < 2; s++)
        chromaSegment(pEdge + (ptrdiff_t)4 * s * stride, 1, stride, tc[s], noP[s], noQ[s]);
}

void srnDbkChromaHorRef(uint8_t *pEdge, int32_t stride, const uint8_t *tc, const uint8_t *noP, const uint8_t *noQ)
{
    for (int s = 0; s < 2; s++)
        chromaSegment(pEdge + 4 * s, stride, 1, tc[s], noP[s], noQ[s]);
}
