// Sample decoders of the telephony PCM family, independent of the handle.
#ifndef AUDCODEC_PCM_KERNELS_H
#define AUDCODEC_PCM_KERNELS_H

#include <cstdint>

namespace xpcm {

void alaw_expand(const uint8_t *src, int n, int16_t *dst);
void mulaw_expand(const uint8_t *src, int n, int16_t *dst);
int16_t alaw_sample(uint8_t b);
int16_t mulaw_sample(uint8_t b);

// Floating-point-like value of the G.726 predictor: sign, exponent 0..15,
// mantissa 6 bits (32 for zero).
struct G726Float {
    int16_t sign;
    int16_t exp;
    int16_t mant;
};

struct G726Tables {
    const int16_t *dqln;  // log magnitude per codeword
    const int16_t *wi;    // scale-factor weight per codeword
    const uint8_t *fi;    // speed-control weight per codeword
};

struct G726State {
    int32_t bits;  // codeword width, 2 to 5
    int32_t leak;  // zero-predictor leak shift: 8, or 9 at 40 kbit/s
    G726Tables tbl;
    int32_t yl;    // slow scale factor (19 bits)
    int32_t yu;    // fast scale factor
    int32_t dms;   // short-term average
    int32_t dml;   // long-term average
    int32_t ap;    // speed control
    int32_t a[2];  // pole coefficients
    int32_t b[6];  // zero coefficients
    int32_t pk[2]; // signs of the last two dq + sez
    int32_t td;    // tone detected
    G726Float dq[6];
    G726Float sr[2];
};

// bits: 2..5; false for another width.
bool g726_init(G726State *s, int bits);
void g726_reset(G726State *s);
// One codeword to a 16-bit sample.
int16_t g726_decode(G726State *s, int code);
// MSB-first codewords of in[0..n-1]; returns the samples written.
int g726_decode_buf(G726State *s, const uint8_t *in, int n, int16_t *dst);

inline int clamp(int v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// ---- IMA ADPCM ----

constexpr int16_t kImaStep[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

constexpr int8_t kImaIndex[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

struct ImaChannel {
    int pred;
    int index;

    void header(const uint8_t *h)
    {
        pred = static_cast<int16_t>(h[0] | (h[1] << 8));
        index = clamp(h[2], 0, 88);
    }

    int16_t step(int nib)
    {
        int st = kImaStep[index];
        int diff = st >> 3;
        if (nib & 4)
            diff += st;
        if (nib & 2)
            diff += st >> 1;
        if (nib & 1)
            diff += st >> 2;
        pred = clamp(nib & 8 ? pred - diff : pred + diff, -32768, 32767);
        index = clamp(index + kImaIndex[nib], 0, 88);
        return static_cast<int16_t>(pred);
    }
};

// Samples per channel of a block of len bytes (0: refused).
inline int ima_block_samples(int len, int channels)
{
    if (channels == 1)
        return len >= 4 ? 1 + 2 * (len - 4) : 0;
    if (len < 8 || (len - 8) % 8 != 0)
        return 0;
    return 1 + (len - 8);
}

// One WAVE block; sink(i, left, right) per output position (right = left
// for mono). Returns samples per channel, or -5.
template <class Sink>
int ima_block_t(const uint8_t *in, int len, int channels, Sink &&sink)
{
    int n = ima_block_samples(len, channels);
    if (n == 0)
        return -5;
    if (channels == 1) {
        ImaChannel s;
        s.header(in);
        sink(0, static_cast<int16_t>(s.pred), static_cast<int16_t>(s.pred));
        int k = 1;
        for (int i = 4; i < len; i++, k += 2) {
            int16_t a = s.step(in[i] & 15);
            sink(k, a, a);
            int16_t b = s.step(in[i] >> 4);
            sink(k + 1, b, b);
        }
        return n;
    }
    ImaChannel l, r;
    l.header(in);
    r.header(in + 4);
    sink(0, static_cast<int16_t>(l.pred), static_cast<int16_t>(r.pred));
    int k = 1;
    for (int g = 8; g < len; g += 8, k += 8) {
        for (int i = 0; i < 4; i++) {
            int16_t l0 = l.step(in[g + i] & 15);
            int16_t r0 = r.step(in[g + 4 + i] & 15);
            sink(k + 2 * i, l0, r0);
            int16_t l1 = l.step(in[g + i] >> 4);
            int16_t r1 = r.step(in[g + 4 + i] >> 4);
            sink(k + 2 * i + 1, l1, r1);
        }
    }
    return n;
}

// ---- Microsoft ADPCM ----

constexpr int kMsCoef1[7] = {256, 512, 0, 192, 240, 460, 392};
constexpr int kMsCoef2[7] = {0, -256, 0, 64, 0, -208, -232};
constexpr int kMsAdapt[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                              768, 614, 512, 409, 307, 230, 230, 230};
// Keeps delta x 768 inside 32 bits; valid streams stay far below.
constexpr int kMsDeltaMax = 0x7FFFFFFF / 768;

struct MsChannel {
    int c1, c2, delta, s1, s2;

    void setup(int pi, int d, int a, int b)
    {
        pi = clamp(pi, 0, 6);
        c1 = kMsCoef1[pi];
        c2 = kMsCoef2[pi];
        delta = clamp(d, -kMsDeltaMax, kMsDeltaMax);
        s1 = a;
        s2 = b;
    }

    int16_t step(int nib)
    {
        int n = nib >= 8 ? nib - 16 : nib;
        int pred = clamp(((s1 * c1 + s2 * c2) >> 8) + n * delta, -32768, 32767);
        s2 = s1;
        s1 = pred;
        delta = clamp((delta * kMsAdapt[nib]) >> 8, 16, kMsDeltaMax);
        return static_cast<int16_t>(pred);
    }
};

inline int le16s(const uint8_t *p)
{
    return static_cast<int16_t>(p[0] | (p[1] << 8));
}

inline int ms_block_samples(int len, int channels)
{
    if (channels == 1)
        return len >= 7 ? 2 + 2 * (len - 7) : 0;
    return len >= 14 ? 2 + (len - 14) : 0;
}

template <class Sink>
int ms_block_t(const uint8_t *in, int len, int channels, Sink &&sink)
{
    int n = ms_block_samples(len, channels);
    if (n == 0)
        return -5;
    if (channels == 1) {
        MsChannel s;
        s.setup(in[0], le16s(in + 1), le16s(in + 3), le16s(in + 5));
        sink(0, static_cast<int16_t>(s.s2), static_cast<int16_t>(s.s2));
        sink(1, static_cast<int16_t>(s.s1), static_cast<int16_t>(s.s1));
        int k = 2;
        for (int i = 7; i < len; i++, k += 2) {
            int16_t a = s.step(in[i] >> 4);
            sink(k, a, a);
            int16_t b = s.step(in[i] & 15);
            sink(k + 1, b, b);
        }
        return n;
    }
    MsChannel l, r;
    l.setup(in[0], le16s(in + 2), le16s(in + 6), le16s(in + 10));
    r.setup(in[1], le16s(in + 4), le16s(in + 8), le16s(in + 12));
    sink(0, static_cast<int16_t>(l.s2), static_cast<int16_t>(r.s2));
    sink(1, static_cast<int16_t>(l.s1), static_cast<int16_t>(r.s1));
    int k = 2;
    for (int i = 14; i < len; i++, k++) {
        int16_t a = l.step(in[i] >> 4);
        int16_t b = r.step(in[i] & 15);
        sink(k, a, b);
    }
    return n;
}

// Plain forms: channel 1 is written only for stereo blocks.
int ima_block(const uint8_t *in, int len, int channels, int16_t *c0, int16_t *c1);
int ms_block(const uint8_t *in, int len, int channels, int16_t *c0, int16_t *c1);

}  // namespace xpcm

#endif
