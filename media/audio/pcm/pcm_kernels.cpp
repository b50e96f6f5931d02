// G.711 expansion, the G.726 decoder and the IMA and Microsoft ADPCM block
// decoders.
#include "pcm_kernels.h"

#include <cstring>

namespace xpcm {

// ---- G.711 ----

int16_t alaw_sample(uint8_t b)
{
    unsigned x = b ^ 0x55u;
    int seg = (x >> 4) & 7;
    int m = x & 15;
    int v = seg ? (2 * m + 33) << (seg + 2) : (2 * m + 1) << 3;
    return static_cast<int16_t>((x & 0x80) ? v : -v);
}

int16_t mulaw_sample(uint8_t b)
{
    unsigned x = ~b & 0xFFu;
    int seg = (x >> 4) & 7;
    int m = x & 15;
    int v = ((2 * m + 33) << (seg + 2)) - 132;
    return static_cast<int16_t>((x & 0x80) ? -v : v);
}

namespace {

struct Law {
    int16_t a[256];
    int16_t u[256];
    Law()
    {
        for (int i = 0; i < 256; i++) {
            a[i] = alaw_sample(static_cast<uint8_t>(i));
            u[i] = mulaw_sample(static_cast<uint8_t>(i));
        }
    }
};

const Law &law()
{
    static const Law t;
    return t;
}

}  // namespace

void alaw_expand(const uint8_t *src, int n, int16_t *dst)
{
    const int16_t *t = law().a;
    for (int i = 0; i < n; i++)
        dst[i] = t[src[i]];
}

void mulaw_expand(const uint8_t *src, int n, int16_t *dst)
{
    const int16_t *t = law().u;
    for (int i = 0; i < n; i++)
        dst[i] = t[src[i]];
}

// ---- G.726 ----

namespace {

// ITU-T G.726 tables per codeword: log magnitude of the quantised difference
// (DQLN, 2048 for "minus infinity"), the scale-factor weight (WI) and the
// speed-control weight (FI).
constexpr int16_t kDqln16[4] = {116, 365, 365, 116};
constexpr int16_t kWi16[4] = {-22, 439, 439, -22};
constexpr uint8_t kFi16[4] = {0, 7, 7, 0};

constexpr int16_t kDqln24[8] = {2048, 135, 273, 373, 373, 273, 135, 2048};
constexpr int16_t kWi24[8] = {-4, 30, 137, 582, 582, 137, 30, -4};
constexpr uint8_t kFi24[8] = {0, 1, 2, 7, 7, 2, 1, 0};

constexpr int16_t kDqln32[16] = {2048, 4,   135, 213, 273, 323, 373, 425,
                                 425,  373, 323, 273, 213, 135, 4,   2048};
constexpr int16_t kWi32[16] = {-12, 18,  41,  64,  112, 198, 355, 1122,
                               1122, 355, 198, 112, 64,  41,  18,  -12};
constexpr uint8_t kFi32[16] = {0, 0, 0, 1, 1, 1, 3, 7, 7, 3, 1, 1, 1, 0, 0, 0};

constexpr int16_t kDqln40[32] = {2048, -66, 28,  104, 169, 224, 274, 318, 358, 395, 429,
                                 459,  488, 514, 539, 566, 566, 539, 514, 488, 459, 429,
                                 395,  358, 318, 274, 224, 169, 104, 28,  -66, 2048};
constexpr int16_t kWi40[32] = {14,  14,  24,  39,  40,  41,  58,  100, 141, 179, 219,
                               280, 358, 440, 529, 696, 696, 529, 440, 358, 280, 219,
                               179, 141, 100, 58,  41,  40,  39,  24,  14,  14};
constexpr uint8_t kFi40[32] = {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 3, 4, 5, 6, 6,
                               6, 6, 5, 4, 3, 2, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};

inline int bitlen(int v)
{
    return v ? 32 - __builtin_clz(static_cast<unsigned>(v)) : 0;
}

// FLOATA / FLOATB: magnitude (15 bits) and sign to the predictor's form.
inline G726Float to_float(int sign, int mag)
{
    G726Float f;
    f.sign = static_cast<int16_t>(sign);
    f.exp = static_cast<int16_t>(bitlen(mag));
    f.mant = static_cast<int16_t>(mag ? (mag << 6) >> f.exp : 32);
    return f;
}

// FMULT: coefficient (16-bit two's complement) times a stored value.
inline int fmult(int an, const G726Float &s)
{
    int ans = an < 0;
    int mag = ans ? (-(an >> 2)) & 8191 : an >> 2;
    int exp = bitlen(mag);
    int mant = mag ? (mag << 6) >> exp : 32;
    int wexp = exp + s.exp;
    int wmant = (mant * s.mant + 48) >> 4;
    int wmag = wexp > 26 ? ((wmant << 7) << (wexp - 26)) & 32767 : (wmant << 7) >> (26 - wexp);
    return (ans ^ s.sign) ? -wmag : wmag;
}

inline int16_t wrap16(int v)
{
    return static_cast<int16_t>(static_cast<uint16_t>(v));
}

}  // namespace

bool g726_init(G726State *s, int bits)
{
    std::memset(s, 0, sizeof(*s));
    s->bits = bits;
    s->leak = bits == 5 ? 9 : 8;
    switch (bits) {
    case 2:
        s->tbl = {kDqln16, kWi16, kFi16};
        break;
    case 3:
        s->tbl = {kDqln24, kWi24, kFi24};
        break;
    case 4:
        s->tbl = {kDqln32, kWi32, kFi32};
        break;
    case 5:
        s->tbl = {kDqln40, kWi40, kFi40};
        break;
    default:
        return false;
    }
    g726_reset(s);
    return true;
}

void g726_reset(G726State *s)
{
    s->yl = 34816;
    s->yu = 544;
    s->dms = s->dml = s->ap = 0;
    s->a[0] = s->a[1] = 0;
    for (int i = 0; i < 6; i++) {
        s->b[i] = 0;
        s->dq[i] = G726Float{0, 0, 32};
    }
    s->sr[0] = s->sr[1] = G726Float{0, 0, 32};
    s->pk[0] = s->pk[1] = 0;
    s->td = 0;
}

int16_t g726_decode(G726State *s, int code)
{
    const int bits = s->bits;
    code &= (1 << bits) - 1;
    const int sign = code >> (bits - 1);

    // Scale factor (MIX with LIMA).
    int al = s->ap >= 256 ? 64 : s->ap >> 2;
    int yl6 = s->yl >> 6;
    int dif = s->yu - yl6;
    int prod = (dif < 0 ? -((-dif * al) >> 6) : (dif * al) >> 6);
    int y = (yl6 + prod) & 8191;

    // Signal estimate.
    int sezi = 0;
    for (int i = 0; i < 6; i++)
        sezi += fmult(s->b[i], s->dq[i]);
    sezi = wrap16(sezi);
    int sei = wrap16(sezi + fmult(s->a[0], s->sr[0]) + fmult(s->a[1], s->sr[1]));
    int sez = sezi >> 1;
    int se = sei >> 1;

    // Inverse quantiser and antilog.
    int dql = (s->tbl.dqln[code] + (y >> 2)) & 4095;
    int dqmag = 0;
    if (!(dql & 2048)) {
        int dex = (dql >> 7) & 15;
        int dqt = 128 + (dql & 127);
        dqmag = (dqt << 7) >> (14 - dex);
    }
    int dq = sign ? -dqmag : dqmag;

    // Reconstruction.
    int sr = wrap16(dq + se);
    int dqsez = wrap16(dq + sez);
    int pk0 = dqsez < 0;
    int sigpk = dqsez == 0;

    // Transition detection.
    int ylint = s->yl >> 15;
    int ylfrac = (s->yl >> 10) & 31;
    int thr2 = ylint > 9 ? 31 << 10 : (32 + ylfrac) << ylint;
    int dqthr = (thr2 + (thr2 >> 1)) >> 1;
    int tr = s->td && dqmag > dqthr;

    // Predictor coefficients.
    int a2p, a1p;
    {
        int pks1 = pk0 ^ s->pk[0];
        int pks2 = pk0 ^ s->pk[1];
        int fa1 = 4 * clamp(s->a[0], -8191, 8191);
        int fa = pks1 ? fa1 : -fa1;
        int uga2 = sigpk ? 0 : ((pks2 ? -16384 : 16384) + fa) >> 7;
        a2p = clamp(s->a[1] + uga2 - (s->a[1] >> 7), -12288, 12288);
        int uga1 = sigpk ? 0 : (pks1 ? -192 : 192);
        int a1t = s->a[0] + uga1 - (s->a[0] >> 8);
        a1p = clamp(a1t, -(15360 - a2p), 15360 - a2p);
    }
    const int leak = s->leak;
    for (int i = 0; i < 6; i++) {
        int ugb = dqmag == 0 ? 0 : ((sign ^ s->dq[i].sign) ? -128 : 128);
        s->b[i] = wrap16(s->b[i] + ugb - (s->b[i] >> leak));
    }
    int tdp = a2p < -11776;
    if (tr) {
        a1p = a2p = 0;
        for (int i = 0; i < 6; i++)
            s->b[i] = 0;
    }

    // Scale factor adaptation.
    int yut = (y + s->tbl.wi[code] + ((-y) >> 5)) & 8191;
    int yup = clamp(yut, 544, 5120);
    int ylp = (s->yl + yup + ((-s->yl) >> 6)) & 524287;

    // Adaptation speed control.
    int fi = s->tbl.fi[code];
    int dmsp = (s->dms + (((fi << 9) - s->dms) >> 5)) & 4095;
    int dmlp = (s->dml + (((fi << 11) - s->dml) >> 7)) & 16383;
    int dmdif = (dmsp << 2) - dmlp;
    if (dmdif < 0)
        dmdif = -dmdif;
    int ax = (y >= 1536 && dmdif < (dmlp >> 3) && !tdp) ? 0 : 1;
    int app = (s->ap + (((ax << 9) - s->ap) >> 4)) & 1023;

    // Delays.
    for (int i = 5; i > 0; i--)
        s->dq[i] = s->dq[i - 1];
    s->dq[0] = to_float(sign, dqmag);
    s->sr[1] = s->sr[0];
    s->sr[0] = to_float(sr < 0, sr < 0 ? (-sr) & 32767 : sr);
    s->pk[1] = s->pk[0];
    s->pk[0] = pk0;
    s->a[0] = a1p;
    s->a[1] = a2p;
    s->td = tr ? 0 : tdp;
    s->yu = yup;
    s->yl = ylp;
    s->dms = dmsp;
    s->dml = dmlp;
    s->ap = tr ? 256 : app;

    return static_cast<int16_t>(clamp(sr * 4, -32768, 32767));
}

int g726_decode_buf(G726State *s, const uint8_t *in, int n, int16_t *dst)
{
    const int bits = s->bits;
    int count = static_cast<int>((static_cast<int64_t>(n) * 8) / bits);
    uint32_t acc = 0;
    int have = 0;
    int pos = 0;
    for (int i = 0; i < count; i++) {
        if (have < bits) {
            acc = (acc << 8) | in[pos++];
            have += 8;
        }
        have -= bits;
        dst[i] = g726_decode(s, static_cast<int>((acc >> have) & ((1u << bits) - 1)));
    }
    return count;
}

// ---- IMA and Microsoft ADPCM ----

int ima_block(const uint8_t *in, int len, int channels, int16_t *c0, int16_t *c1)
{
    return ima_block_t(in, len, channels, [&](int i, int16_t l, int16_t r) {
        c0[i] = l;
        if (c1)
            c1[i] = r;
    });
}

int ms_block(const uint8_t *in, int len, int channels, int16_t *c0, int16_t *c1)
{
    return ms_block_t(in, len, channels, [&](int i, int16_t l, int16_t r) {
        c0[i] = l;
        if (c1)
            c1[i] = r;
    });
}

}  // namespace xpcm
