#include "config_reader.h"

namespace morvcmn {

UnitReader::UnitReader(const uint8_t *data, int size, bool epb)
{
    rd_ = {};
    rd_.epb = epb;
    scmn_bsr_init(&rd_.r, data, size, refill);
    // Locate the stop bit (last set bit of the payload) in payload bits.
    int zeros = 0, idx = 0, last_nz = -1;
    uint8_t last_val = 0;
    for (int i = 0; i < size; i++) {
        const uint8_t b = data[i];
        if (epb && zeros >= 2 && b == 3) {
            zeros = 0;
            continue;
        }
        zeros = b ? 0 : zeros + 1;
        if (b) {
            last_nz = idx;
            last_val = b;
        }
        idx++;
    }
    payload_bytes_ = idx;
    if (last_nz >= 0)
        stop_bit_ = int64_t(last_nz) * 8 + 7 - __builtin_ctz(last_val);
}

int UnitReader::refill(scmn_bsr *base, int n)
{
    auto *s = reinterpret_cast<State *>(base);
    uint32_t c = 0;
    int k = 0;
    while (k < n && base->cur <= base->last) {
        const uint8_t b = *base->cur++;
        if (s->epb && s->zeros >= 2 && b == 3) {
            s->zeros = 0;
            continue;
        }
        s->zeros = b ? 0 : s->zeros + 1;
        c |= uint32_t(b) << (24 - 8 * k);
        k++;
    }
    if (k == 0) {
        base->cache = 0;
        base->bits_left = 0;
        return -1;
    }
    s->delivered += k;
    base->cache = c;
    base->bits_left = 8 * k;
    return 0;
}

uint32_t UnitReader::u(int n)
{
    if (n == 0)
        return 0;
    if (failed())
        return 0;
    if (n > 16) {
        const uint32_t hi = u(n - 16);
        return (hi << 16) | u(16);
    }
    const int v = scmn_bsr_read(&rd_.r, n);
    if (v < 0 || rd_.r.bits_left < 0) {
        failed_ = true;
        return 0;
    }
    return static_cast<uint32_t>(v);
}

void UnitReader::skip(int n)
{
    while (n > 0) {
        const int k = n > 24 ? 24 : n;
        u(k);
        n -= k;
    }
}

uint32_t UnitReader::ue()
{
    int zeros = 0;
    while (!failed()) {
        const int b = scmn_bsr_read1(&rd_.r);
        if (b < 0) {
            failed_ = true;
            return 0;
        }
        if (b)
            break;
        if (++zeros > 31) {
            failed_ = true;
            return 0;
        }
    }
    if (failed())
        return 0;
    const uint32_t rest = u(zeros);
    return static_cast<uint32_t>((uint64_t(1) << zeros) - 1 + rest);
}

int32_t UnitReader::se()
{
    const uint32_t k = ue();
    if (k == 0)
        return 0;
    const int64_t mag = (int64_t(k) + 1) / 2;
    return static_cast<int32_t>((k & 1) ? mag : -mag);
}

}  // namespace morvcmn
