// Fixed-point helpers of the MPEG audio module.
#include <audcodec/mpadec.h>

namespace {

constexpr int32_t kMin = INT32_MIN;

inline int32_t sat(int64_t v)
{
    return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : (int32_t)v);
}

inline int32_t shl(int32_t v, int s)  // without undefined behaviour
{
    return (int32_t)((uint32_t)v << s);
}

inline int64_t prod(int32_t a, int32_t b) { return (int64_t)a * b; }

}  // namespace

extern "C" {

int32_t smp123_mul(int32_t a, int32_t b)
{
    if (a == kMin && b == kMin)
        return 0x3FFFFFFF;
    return (int32_t)(prod(a, b) >> 32);
}

int32_t smp123_square(int32_t a) { return sat(prod(a, a) >> 31); }

int32_t smp123_muldd(int32_t a, int32_t b) { return sat(prod(a, b) >> 31); }

int32_t smp123_muldd_m(int32_t a, int32_t b) { return shl((int32_t)(prod(a, b) >> 32), 1); }

int32_t smp123_mulddsr(int32_t a, int32_t b, int s)
{
    if (a == kMin && b == kMin)
        return 0x3FFFFFFF;
    const int sh = 31 + s;
    return sh >= 63 ? (prod(a, b) < 0 ? -1 : 0) : (int32_t)(prod(a, b) >> sh);
}

int32_t smp123_mulddsr1(int32_t a, int32_t b)
{
    if (a == kMin && b == kMin)
        return 0x3FFFFFFF;
    return (int32_t)(prod(a, b) >> 32);
}

int32_t smp123_mulddsl(int32_t a, int32_t b, int s) { return shl(smp123_muldd(a, b), s); }

int32_t smp123_mulddsl_m(int32_t a, int32_t b, int s)
{
    return shl((int32_t)(prod(a, b) >> 32), s + 1);
}

int32_t smp123_mulddsl1(int32_t a, int32_t b) { return shl(smp123_muldd(a, b), 1); }

int32_t smp123_muldd64(int32_t a, int32_t b, uint32_t *lo)
{
    const int64_t p = prod(a, b);
    if (lo)
        *lo = (uint32_t)p;
    if (a == kMin && b == kMin)
        return 0x3FFFFFFF;
    return (int32_t)(p >> 32);
}

int32_t smp123_mladd64(int32_t h, int32_t a, int32_t b, uint32_t *lo)
{
    const uint64_t acc = ((uint64_t)(uint32_t)h << 32) | (lo ? *lo : 0u);
    const uint64_t sum = acc + (uint64_t)prod(a, b);
    if (lo)
        *lo = (uint32_t)sum;
    if (a == kMin && b == kMin)
        return 0x3FFFFFFF;
    return (int32_t)(uint32_t)(sum >> 32);
}

int32_t smp123_round_off(int32_t x) { return sat((int64_t)x + 32768); }

int32_t smp123_mul_us(uint32_t a, int32_t b)
{
    return (int32_t)(((int64_t)a * b) >> 31);
}

int32_t smp123_mul_ss_1632(int32_t a, int32_t b) { return (int32_t)(prod(a, b) >> 23); }

int32_t smp123_mul_ss_left_sft(int32_t a, int32_t b, int s)
{
    const int sh = 31 - s;
    if (sh <= 0)
        return (int32_t)((uint64_t)prod(a, b) << (-sh & 63));
    return (int32_t)(prod(a, b) >> (sh > 63 ? 63 : sh));
}

int32_t smp123_sadd(int32_t a, int32_t b) { return sat((int64_t)a + b); }

int smp123_clz(uint32_t x) { return x ? __builtin_clz(x) : 32; }

int smp123_cls(int32_t x)
{
    const uint32_t v = x < 0 ? ~(uint32_t)x : (uint32_t)x;
    return v ? __builtin_clz(v) - 1 : 31;
}

// 1 / (2m) in Q31 for the magnitude of x normalised to m in [0.5, 1);
// 1/x = result * 2^exp (x read as Q31).
int32_t smp123_div(int32_t x, int8_t *exp)
{
    if (x == 0) {
        if (exp)
            *exp = 0;
        return INT32_MAX;
    }
    const uint32_t a = x < 0 ? 0u - (uint32_t)x : (uint32_t)x;
    const int n = __builtin_clz(a);
    const uint32_t m = a << n;  // Q32 in [0.5, 1)
    uint64_t r = ((uint64_t)1 << 62) / m;
    if (r > INT32_MAX)
        r = INT32_MAX;
    if (exp)
        *exp = (int8_t)n;
    return x < 0 ? -(int32_t)r : (int32_t)r;
}

// ln(x) for a normalised Q31 x in [0.5, 1), Q31 (-ln 2 .. 0), from
// ln x = 2 atanh((x - 1) / (x + 1)).
int32_t smp123_loge(int32_t x)
{
    if (x <= 0)
        return INT32_MIN;
    const int64_t z = ((int64_t)x - (1LL << 31)) * (1LL << 31) / ((int64_t)x + (1LL << 31));
    const int64_t z2 = (z * z) >> 31;
    int64_t term = z, sum = 0;
    for (int k = 1; k <= 21; k += 2) {
        sum += term / k;
        term = (term * z2) >> 31;
    }
    return sat(2 * sum);
}

// ln(x * 2^exp) as a Q31 mantissa whose exponent is written back to exp:
// the result is mantissa * 2^(exp - 31).
int32_t smp123_log_approx(int32_t x, int8_t *exp)
{
    if (x <= 0 || !exp)
        return INT32_MIN;
    const int s = __builtin_clz((uint32_t)x) - 1;  // to [0.5, 1)
    const int32_t m = shl(x, s);
    const int64_t ln2 = 0x58B90BFC;  // ln 2 in Q31
    int64_t v = (int64_t)smp123_loge(m) + ((int64_t)*exp - s) * ln2;  // Q31
    int e = 0;
    while (v > INT32_MAX || v < INT32_MIN) {
        v /= 2;
        e++;
    }
    *exp = (int8_t)e;
    return (int32_t)v;
}

}  // extern "C"
