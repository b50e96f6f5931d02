/* Shift-register bit generators, a shuffled minimal-standard uniform
 * generator with normal and random-mask generators on it, and a curve of
 * equal-width linear segments matched to sample points. */
#ifndef QUILLAT_RANDOM_H
#define QUILLAT_RANDOM_H

#include <quillat/export.h>

class QUILLAT_API CRandomBits {
public:
    CRandomBits();
    ~CRandomBits();
    CRandomBits(const CRandomBits &) = delete;
    CRandomBits &operator=(const CRandomBits &) = delete;

    /* n states from lrand48; 0 when they cannot be allocated (or n is
     * negative or above 65536). */
    int Create(int n);
    /* b = (s ^ s >> 1 ^ s >> 4 ^ s >> 17) & 1; s = (s << 1) | b. */
    int GetNewBit(unsigned int &state);
    /* One bit of every state, the first state's highest. */
    unsigned int GetNewBits();

    unsigned int *m_pStates;
    int m_nCount;
};

class QUILLAT_API CUniformRandom {
public:
    /* A seed of 0 or below restarts the sequence from its absolute
     * value (at least 1) at the next draw. */
    explicit CUniformRandom(int seed);
    /* In (0, 1), at most 0.99999988. */
    double GetNewValue();

    int m_nY;
    int m_nTable[32];
    int m_nSeed;
};

class QUILLAT_API CNormalRandom : public CUniformRandom {
public:
    explicit CNormalRandom(int seed);
    /* Standard normal (polar Box-Muller, one spare kept). */
    double GetNewValue();

    int m_bSpareReady;
    double m_dSpare;
};

class QUILLAT_API CSaltNoise : public CUniformRandom {
public:
    /* bits is limited to 0 .. 32. */
    CSaltNoise(int seed, int bits, double probability);
    /* Bit i (i below the bit count) set when a uniform draw is at most
     * the probability. */
    int GetNewMask();

    int m_nBits;
    double m_dProbability;
};

struct tagSample1D {
    double x;
    double y;
};

class QUILLAT_API CPieceWiseLinearMatch {
public:
    /* segments + 1 knot values, all 0; none for segments below 1. */
    explicit CPieceWiseLinearMatch(int segments);
    ~CPieceWiseLinearMatch();
    CPieceWiseLinearMatch(const CPieceWiseLinearMatch &) = delete;
    CPieceWiseLinearMatch &operator=(const CPieceWiseLinearMatch &) = delete;

    /* Least-squares knot values for samples ordered by rising x, printed
     * one "%f" line each and an empty line. 0, with nothing changed, when
     * there are no knots or samples, the samples span no width, or some
     * knot has no sample to weigh it. */
    int Match(tagSample1D *samples, int count);
    double GetY(double x);

    double *m_pKnots;
    double m_dStartX;
    double m_dWidth;
    int m_nSegments;
};

#endif
