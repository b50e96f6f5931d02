// RealVideo 3.0/4.0 syntax primitives over arbitrary bytes: both slice
// headers (alone and as a later slice), a code built from input lengths
// and read over the rest, and exponential-Golomb values to the end.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "srvxxtd_syn.h"

namespace {

// Codes of every length the tables use: half the symbols one bit longer.
void codes(srvxxtd_vlc *v, int32_t n, int32_t first, int32_t len)
{
    std::vector<uint8_t> l(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) l[size_t(i)] = uint8_t(i < first ? 0 : len + (i & 1));
    srvxxtd_build_vlc(n, first, l.data(), v);
}

const srvxxtd_set *test_set()
{
    static srvxxtd_set *s = [] {
        static srvxxtd_set t;
        for (auto &c : t.cbppat) codes(&c, 1296, 0, 11);
        for (auto &row : t.cbp)
            for (auto &c : row) codes(&c, 16, 1, 4);
        for (int k = 0; k < 4; ++k) codes(&t.first[k], 864, k < 2 ? 1 : 0, 10);
        for (auto &c : t.second) codes(&c, 108, 0, 7);
        for (auto &c : t.third) codes(&c, 108, 0, 7);
        codes(&t.coeff, 32, 0, 5);
        return &t;
    }();
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2) return 0;
    const int32_t n = int32_t(size);
    s263t_bits b;
    srvxxtd_sh first, later;
    s263t_bits_init(&b, data, n);
    if (srvxxtd_sh_rv40(&b, &first, nullptr, 176, 144) == 0) srvxxtd_sh_rv40(&b, &later, &first, 176, 144);
    const int32_t w[8] = {176, 320, 16, 2048, 64, 128, 96, 352};
    const int32_t h[8] = {144, 240, 16, 1152, 48, 96, 80, 288};
    s263t_bits_init(&b, data, n);
    const int32_t ns = data[0] & 7;
    if (srvxxtd_sh_rv30(&b, &first, nullptr, ns, w, h) == 0) srvxxtd_sh_rv30(&b, &later, &first, ns, w, h);

    // Lengths from the first bytes (low five bits, 17 and up clipped away).
    const int32_t count = 1 + data[1] % 64;
    if (size < size_t(2 + count)) return 0;
    std::vector<uint8_t> lens(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) lens[size_t(i)] = uint8_t(data[2 + i] & 15) + ((data[2 + i] >> 4) & 1);
    static srvxxtd_vlc v;
    if (srvxxtd_build_vlc(count, data[0] % (count + 1), lens.data(), &v) == 0) {
        s263t_bits_init(&b, data + 2 + count, n - 2 - count);
        while (s263t_bits_left(&b) > 0 && srvxxtd_read_vlc(&b, &v) >= 0) {
        }
    }
    // Macroblocks of pattern and levels to the end.
    s263t_bits_init(&b, data, n);
    static int16_t blk[24][16];
    int16_t dc[16];
    for (int32_t mb = 0; mb < 64 && s263t_bits_left(&b) > 0; ++mb) {
        uint32_t cbp = 0;
        if (srvxxtd_vld_cbp(&b, test_set(), mb & 1, &cbp) < 0) break;
        if (srvxxtd_vld_mb_coef(&b, test_set(), mb & 1, cbp, blk, dc) < 0) break;
    }
    s263t_bits_init(&b, data, n);
    int32_t info;
    while (get_vlc_bits(&b, &info) >= 0) {
    }
    std::vector<uint8_t> e(size_t(ns + 1) * 3);
    srvxxtd_reset_all_edge_types(e.data(), ns + 1, 3);
    srvxxtd_mark_slice_edges(e.data(), ns + 1, 3, data[1] % 32);
    return 0;
}
