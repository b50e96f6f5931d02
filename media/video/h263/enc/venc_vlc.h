// Writing forms of the H.263 and MPEG-4 Visual code tables, built at
// compile time from the decoders' tables (one source for both sides).
#ifndef VIDCODEC_H263_ENC_VENC_VLC_H
#define VIDCODEC_H263_ENC_VENC_VLC_H

#include <array>

#include "h263/dec/s263d_tables.h"
#include "mpeg4/dec/smp4vd_tables.h"
#include "venc_int.h"

namespace venc {

struct code {
    uint16_t bits;
    uint8_t len;
};

template <size_t N>
constexpr std::array<code, 256> by_value(const s263d_tab::vlc_code (&codes)[N])
{
    std::array<code, 256> t{};
    for (const auto &c : codes)
        if (c.value != 0xff)
            t[c.value] = {c.code, c.len};
    return t;
}

// TCOEF by (last, run, |level|), level 1..31; len 0 where no code exists.
using tcoef_tab = std::array<std::array<std::array<code, 32>, 64>, 2>;
template <size_t N>
constexpr tcoef_tab make_tcoef_enc(const s263d_tab::tcoef (&codes)[N])
{
    tcoef_tab t{};
    for (const auto &c : codes)
        t[c.last][c.run][c.level] = {c.code, c.len};
    return t;
}

// LMAX by (last, run) and RMAX by (last, level) of a TCOEF table.
struct tcoef_limits {
    uint8_t lmax[2][64];
    uint8_t rmax[2][32];
};
template <size_t N>
constexpr tcoef_limits make_limits_enc(const s263d_tab::tcoef (&codes)[N])
{
    tcoef_limits e{};
    for (const auto &c : codes) {
        if (c.level > e.lmax[c.last][c.run])
            e.lmax[c.last][c.run] = c.level;
        if (c.run > e.rmax[c.last][c.level])
            e.rmax[c.last][c.level] = c.run;
    }
    return e;
}

inline constexpr auto kEncMcbpcIntra = by_value(s263d_tab::kMcbpcIntra);  // value type << 2 | cbpc
inline constexpr auto kEncMcbpcInter = by_value(s263d_tab::kMcbpcInter);
inline constexpr auto kEncCbpy = by_value(s263d_tab::kCbpy);
inline constexpr auto kEncMvd = by_value(s263d_tab::kMvd);
inline constexpr auto kEncTcoefInter = make_tcoef_enc(s263d_tab::kTcoefInter);
inline constexpr auto kEncTcoefIntra = make_tcoef_enc(smp4vd_tab::kTcoefIntra);
inline constexpr auto kLimInter = make_limits_enc(s263d_tab::kTcoefInter);
inline constexpr auto kLimIntra = make_limits_enc(smp4vd_tab::kTcoefIntra);

inline void put_code(bitw &w, const code &c) { w.put(c.bits, c.len); }

// One motion vector difference component (half samples), folded into
// -32..31: the code of its magnitude, then the sign when not 0.
inline void put_mvd(bitw &w, int d)
{
    d = ((d + 32) & 63) - 32;
    const int a = d < 0 ? -d : d;
    put_code(w, kEncMvd[a]);
    if (a)
        w.put1(d < 0);
}

}  // namespace venc

#endif
