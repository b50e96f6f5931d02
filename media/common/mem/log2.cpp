#include <vornscmn/scmn.h>

extern "C" {

int scmn_bsr_clz_in_code(uint32_t x)
{
    return x ? __builtin_clz(x) : 32;
}

int scmn_floor_log2(uint32_t n)
{
    return 31 - scmn_bsr_clz_in_code(n);
}

int scmn_ceil_log2(uint32_t n)
{
    if (n == 0)
        return -1;
    int k = 31 - scmn_bsr_clz_in_code(n);
    return (n & (n - 1)) ? k + 1 : k;
}

}  // extern "C"
