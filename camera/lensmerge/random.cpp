// Random generators and the piecewise-linear match.
#include <quillat/random.h>

#include <quillat/matrix.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

constexpr int kModulus = 2147483647;
constexpr int kMultiplier = 16807;
constexpr int kQuotient = 127773;
constexpr int kRemainder = 2836;
constexpr int kTableDivisor = 67108864;  // 1 + (kModulus - 1) / 32
// 1 / kModulus, which maps generator values from 1 to kModulus - 1 into the range between 0 and 1.
constexpr double kScale = 4.656612875245797e-10;
constexpr double kLargest = 0.99999988;

// One step of the minimal-standard generator by Schrage's method.
int generator_step(int s)
{
    // kModulus equals kMultiplier * kQuotient + kRemainder, so the product modulo kModulus can be
    // formed without leaving the int range. For s = 127773, q is 1, the difference is -2836, and
    // adding kModulus gives 2147480811.
    const int q = s / kQuotient;
    s = kMultiplier * (s - q * kQuotient) - kRemainder * q;
    if (s < 0)
        s += kModulus;
    return s;
}

}  // namespace

CRandomBits::CRandomBits() : m_pStates(nullptr), m_nCount(0) {}

CRandomBits::~CRandomBits()
{
    delete[] m_pStates;
}

// Replaces the old states with n new ones drawn from lrand48, so the sequence depends on that
// generator's seed. Zero is valid and gives an empty set; after a failure the set is empty as
// well.
int CRandomBits::Create(int n)
{
    delete[] m_pStates;
    m_pStates = nullptr;
    m_nCount = 0;
    if (n < 0 || n > 65536)
        return 0;
    if (n == 0)
        return 1;
    m_pStates = new (std::nothrow) unsigned int[n];
    if (!m_pStates)
        return 0;
    for (int i = 0; i < n; i++)
        m_pStates[i] = static_cast<unsigned int>(lrand48());
    m_nCount = n;
    return 1;
}

// Shift register step: the parity of four state bits is shifted in at the bottom and returned.
// State 1 gives bit 1 and state 3, then bit 0 and state 6. A state of 0 stays 0.
int CRandomBits::GetNewBit(unsigned int &state)
{
    const unsigned s = state;
    const unsigned b = (s ^ (s >> 1) ^ (s >> 4) ^ (s >> 17)) & 1u;
    state = (s << 1) | b;
    return static_cast<int>(b);
}

// Takes one bit from each state, the first ending up highest. With more than 32 states the bits of
// the earliest ones are shifted out.
unsigned int CRandomBits::GetNewBits()
{
    unsigned int value = 0;
    for (int i = 0; i < m_nCount; i++)
        value = (value << 1) | static_cast<unsigned>(GetNewBit(m_pStates[i]));
    return value;
}

CUniformRandom::CUniformRandom(int seed) : m_nY(0), m_nTable{}, m_nSeed(seed) {}

// Shuffles the generator's output through a table of 32 values, which is filled on the first call.
double CUniformRandom::GetNewValue()
{
    if (m_nSeed <= 0 || m_nY == 0) {
        // Widened because negating INT_MIN would overflow an int. The clamping then keeps out 0
        // and kModulus, from which the generator would produce nothing but zeros.
        long long s = m_nSeed < 0 ? -static_cast<long long>(m_nSeed) : m_nSeed;
        if (s < 1)
            s = 1;
        if (s > kModulus - 1)
            s = kModulus - 1;
        m_nSeed = static_cast<int>(s);
        // The first eight steps are discarded as warm-up; the next 32 fill the table from the top
        // down.
        for (int j = 39; j >= 0; j--) {
            m_nSeed = generator_step(m_nSeed);
            if (j < 32)
                m_nTable[j] = m_nSeed;
        }
        m_nY = m_nTable[0];
    }
    m_nSeed = generator_step(m_nSeed);
    // The previous output selects the slot, which supplies the new output and is refilled with the
    // newest generator value.
    const unsigned j = static_cast<unsigned>(m_nY / kTableDivisor) & 31u;
    m_nY = m_nTable[j];
    m_nTable[j] = m_nSeed;
    const double r = m_nY * kScale;
    return r > kLargest ? kLargest : r;
}

CNormalRandom::CNormalRandom(int seed) : CUniformRandom(seed), m_bSpareReady(0), m_dSpare(0.0) {}

// Polar method: one accepted point yields two normal values, of which the second is kept for the
// next call.
double CNormalRandom::GetNewValue()
{
    if (m_bSpareReady) {
        m_bSpareReady = 0;
        return m_dSpare;
    }
    double a, b, r;
    // Draws points in the square until one lies inside the unit circle. Zero is refused because
    // its logarithm is not finite. The base class is named explicitly, as a plain GetNewValue
    // would call this method again.
    do {
        a = 2.0 * CUniformRandom::GetNewValue() - 1.0;
        b = 2.0 * CUniformRandom::GetNewValue() - 1.0;
        r = a * a + b * b;
    } while (r >= 1.0 || r == 0.0);
    const double f = std::sqrt(-2.0 * std::log(r) / r);
    m_dSpare = a * f;
    m_bSpareReady = 1;
    return b * f;
}

CSaltNoise::CSaltNoise(int seed, int bits, double probability)
    : CUniformRandom(seed), m_nBits(bits < 0 ? 0 : bits > 32 ? 32 : bits), m_dProbability(probability)
{
}

// Sets each of the low m_nBits bits independently, using one uniform draw per bit. With 32 bits
// the result can be negative.
int CSaltNoise::GetNewMask()
{
    const int bits = m_nBits < 0 ? 0 : m_nBits > 32 ? 32 : m_nBits;
    unsigned mask = 0;
    for (int i = 0; i < bits; i++)
        if (GetNewValue() <= m_dProbability)
            mask |= 1u << i;
    return static_cast<int>(mask);
}

// A refused segment count or failed allocation leaves no segments; Match then returns 0 and GetY
// returns 0.0. Otherwise the knots start at zero.
CPieceWiseLinearMatch::CPieceWiseLinearMatch(int segments)
    : m_pKnots(nullptr), m_dStartX(0.0), m_dWidth(0.0), m_nSegments(0)
{
    if (segments < 1 || segments > (1 << 20))
        return;
    m_pKnots = new (std::nothrow) double[segments + 1]();
    if (m_pKnots)
        m_nSegments = segments;
}

CPieceWiseLinearMatch::~CPieceWiseLinearMatch()
{
    delete[] m_pKnots;
}

// Least-squares fit of a continuous line through n + 1 equally spaced knots. Samples must be in
// ascending x, because the first and last set the range and the segment search only moves forward.
// Failure leaves the earlier knots in place.
int CPieceWiseLinearMatch::Match(tagSample1D *samples, int count)
{
    const int n = m_nSegments;
    if (!m_pKnots || n == 0 || !samples || count < 1)
        return 0;
    // Also keeps the int product count * (n + 1) below from overflowing.
    if (static_cast<long long>(count) * (n + 1) > (1LL << 26))
        return 0;
    const double startX = samples[0].x;
    const double width = (samples[count - 1].x - startX) / n;
    // The negated comparison refuses a not-a-number width as well.
    if (!(width > 0.0) || !std::isfinite(width))
        return 0;

    CMatrix A(count, n + 1);
    if (!A.m_pData)
        return 0;
    for (int i = 0; i < count * (n + 1); i++)
        A.m_pData[i] = 0.0f;
    CMatrix Y(count, 1);
    int k = 0;
    double e = startX + width;
    for (int i = 0; i < count; i++) {
        const double x = samples[i].x;
        // Rounding in e must not push the last samples past the last segment.
        while (x > e && k < n - 1) {
            e += width;
            k++;
        }
        // Weights of the two knots around x. With start 0, width 10 and x = 13, k is 1 and e is
        // 20, so knot 1 gets 0.7 and knot 2 gets 0.3.
        const double t = (e - x) / width;
        A.m_ppRow[i][k] = static_cast<float>(t);
        A.m_ppRow[i][k + 1] = static_cast<float>(1.0 - t);
        Y.m_ppRow[i][0] = static_cast<float>(samples[i].y);
    }
    // Normal equations: knots = (A^T A)^-1 A^T y.
    CMatrix T = A.Transposed();
    CMatrix N = T * A;
    // A knot that no sample gives any weight leaves a zero row in N, which is reported as singular
    // and ends the fit.
    N.Inverse();
    if (N.m_nError != MATRIX_NO_ERROR)
        return 0;
    CMatrix knots = N * (T * Y);
    if (knots.GetRowSize() != n + 1)
        return 0;
    for (int i = 0; i <= n; i++) {
        m_pKnots[i] = knots.m_ppRow[i][0];
        std::printf("%f\n", m_pKnots[i]);
    }
    std::printf("\n");
    m_dStartX = startX;
    m_dWidth = width;
    return 1;
}

// Interpolates between the two knots around x. Left of the range the first knot's value is
// returned, right of it the last one's.
double CPieceWiseLinearMatch::GetY(double x)
{
    if (!m_pKnots || m_nSegments == 0)
        return 0.0;
    if (x < m_dStartX || !(m_dWidth > 0.0))
        return m_pKnots[0];
    double d = x - m_dStartX;
    for (int i = 0; i < m_nSegments; i++) {
        if (d <= m_dWidth) {
            const double t = d / m_dWidth;
            return (1.0 - t) * m_pKnots[i] + t * m_pKnots[i + 1];
        }
        // d becomes the distance from the start of the next segment.
        d -= m_dWidth;
    }
    return m_pKnots[m_nSegments];
}
