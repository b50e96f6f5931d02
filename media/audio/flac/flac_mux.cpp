// FLAC output formats: interleaved or planar, coded width or 16-bit, mono
// repeated into two channels, six channels mixed down to two.
#include <audcodec/flacdec.h>

#include <cstdint>
#include <cstring>

namespace {

inline int32_t sat24(int32_t v)
{
    return v > 0x7FFFFF ? 0x7FFFFF : (v < -0x800000 ? -0x800000 : v);
}

inline int16_t sat16(int32_t v)
{
    return static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
}

// 16-bit form of a sample of the given width.
inline int32_t to16(int32_t v, int bps)
{
    if (bps > 16)
        return v >> (bps - 16);
    return static_cast<int32_t>(static_cast<uint32_t>(v) << (16 - bps));
}

inline void put24(uint8_t *d, int32_t v)
{
    d[0] = static_cast<uint8_t>(v);
    d[1] = static_cast<uint8_t>(v >> 8);
    d[2] = static_cast<uint8_t>(v >> 16);
}

// Interleaves nsrc channels at native width, each written rep times.
int pack_native(int32_t *const *ch, int n, int nsrc, int rep, int bps, void *dst, bool clamp)
{
    if (bps < 1 || bps > 24)
        return -3;
    const int step = nsrc * rep;
    if (bps <= 8) {
        auto *d = static_cast<int8_t *>(dst);
        for (int c = 0; c < nsrc; c++)
            for (int r = 0; r < rep; r++) {
                const int32_t *s = ch[c];
                int8_t *o = d + c * rep + r;
                for (int i = 0; i < n; i++)
                    o[i * step] = static_cast<int8_t>(s[i]);
            }
    } else if (bps <= 16) {
        auto *d = static_cast<int16_t *>(dst);
        if (nsrc == 2 && rep == 1) {
            const int32_t *a = ch[0], *b = ch[1];
            for (int i = 0; i < n; i++) {
                d[2 * i] = static_cast<int16_t>(a[i]);
                d[2 * i + 1] = static_cast<int16_t>(b[i]);
            }
            return 0;
        }
        for (int c = 0; c < nsrc; c++)
            for (int r = 0; r < rep; r++) {
                const int32_t *s = ch[c];
                int16_t *o = d + c * rep + r;
                for (int i = 0; i < n; i++)
                    o[i * step] = static_cast<int16_t>(s[i]);
            }
    } else {
        auto *d = static_cast<uint8_t *>(dst);
        for (int c = 0; c < nsrc; c++)
            for (int r = 0; r < rep; r++) {
                const int32_t *s = ch[c];
                uint8_t *o = d + 3 * (c * rep + r);
                for (int i = 0; i < n; i++) {
                    int32_t v = s[i];
                    if (clamp && bps == 24)
                        v = sat24(v);
                    put24(o + 3 * i * step, v);
                }
            }
    }
    return 0;
}

// Interleaves nsrc channels as 16-bit samples, each written rep times.
int pack_16(int32_t *const *ch, int n, int nsrc, int rep, int bps, void *dst, bool sat)
{
    if (bps < 1 || bps > 32)
        return -3;
    auto *d = static_cast<int16_t *>(dst);
    const int step = nsrc * rep;
    for (int c = 0; c < nsrc; c++)
        for (int r = 0; r < rep; r++) {
            const int32_t *s = ch[c];
            int16_t *o = d + c * rep + r;
            for (int i = 0; i < n; i++) {
                int32_t v = s[i];
                if (sat) {
                    if (bps == 24)
                        v = sat24(v);
                    o[i * step] = sat16(to16(v, bps));
                } else {
                    o[i * step] = static_cast<int16_t>(to16(v, bps));
                }
            }
        }
    return 0;
}

}  // namespace

extern "C" {

void dnmix_6ch_to_2ch(int32_t *const *ch, int n, int bps)
{
    int32_t *l = ch[0], *r = ch[1];
    const int32_t *c = ch[2], *ls = ch[4], *rs = ch[5];
    const int64_t kf = 0x5A990000, ks = 0x40200000;
    for (int i = 0; i < n; i++) {
        int64_t cl = c[i], vl = l[i], vr = r[i], vls = ls[i], vrs = rs[i];
        if (bps == 24) {
            cl = sat24(c[i]);
            vl = sat24(l[i]);
            vr = sat24(r[i]);
            vls = sat24(ls[i]);
            vrs = sat24(rs[i]);
        }
        l[i] = static_cast<int32_t>((kf * vl + ks * (cl + vls)) >> 31);
        r[i] = static_cast<int32_t>((kf * vr + ks * (cl + vrs)) >> 31);
    }
}

int sflacd_mux_1ch_to_pck(int32_t *const *ch, int n, int nch, int bps, void *const *out)
{
    (void)nch;
    return pack_native(ch, n, 1, 1, bps, out[0], false);
}

int sflacd_mux_1ch_pck_1ch16b(int32_t *const *ch, int n, int nch, int bps, void *const *out)
{
    (void)nch;
    return pack_16(ch, n, 1, 1, bps, out[0], false);
}

int sflacd_mux_1ch_to_pck_2ch(int32_t *const *ch, int n, int nch, int bps, void *const *out)
{
    (void)nch;
    return pack_native(ch, n, 1, 2, bps, out[0], false);
}

int sflacd_mux_1ch_pck_2ch16b(int32_t *const *ch, int n, int nch, int bps, void *const *out)
{
    (void)nch;
    return pack_16(ch, n, 1, 2, bps, out[0], false);
}

int sflacd_mux_2ch_to_pck(int32_t *const *ch, int n, int nch, int bps, void *const *out)
{
    (void)nch;
    return pack_native(ch, n, 2, 1, bps, out[0], false);
}

int sflacd_mux_2ch_to_pck2ch16b(int32_t *const *ch, int n, int nch, int bps, void *const *out)
{
    (void)nch;
    return pack_16(ch, n, 2, 1, bps, out[0], false);
}

int sflacd_mux_6ch_to_pck6ch(int32_t *const *ch, int n, int nch, int bps, void *const *out)
{
    (void)nch;
    return pack_native(ch, n, 6, 1, bps, out[0], true);
}

int sflacd_mux_6ch_to_pck6ch16b(int32_t *const *ch, int n, int nch, int bps, void *const *out)
{
    (void)nch;
    return pack_16(ch, n, 6, 1, bps, out[0], true);
}

int sflacd_mux_6ch_to_pck2ch16b(int32_t *const *ch, int n, int nch, int bps, void *const *out)
{
    (void)nch;
    if (bps < 1 || bps > 32)
        return -3;
    dnmix_6ch_to_2ch(ch, n, bps);
    // The mixed values may exceed the coded range; saturate only the result.
    auto *d = static_cast<int16_t *>(out[0]);
    for (int i = 0; i < n; i++) {
        d[2 * i] = sat16(to16(ch[0][i], bps));
        d[2 * i + 1] = sat16(to16(ch[1][i], bps));
    }
    return 0;
}

int sflacd_mux_nch_to_unpck(int32_t *const *ch, int n, int nch, int bps, void *const *out)
{
    if (bps < 1 || bps > 24)
        return -3;
    for (int c = 0; c < nch; c++) {
        int r = pack_native(ch + c, n, 1, 1, bps, out[c], nch == 6);
        if (r != 0)
            return r;
    }
    return 0;
}

int sflacd_mux_nch_to_unpck16b(int32_t *const *ch, int n, int nch, int bps, void *const *out)
{
    if (bps < 1 || bps > 32)
        return -3;
    for (int c = 0; c < nch; c++)
        pack_16(ch + c, n, 1, 1, bps, out[c], nch == 6);
    return 0;
}

#define M1P sflacd_mux_1ch_to_pck
#define M1P16 sflacd_mux_1ch_pck_1ch16b
#define M12P sflacd_mux_1ch_to_pck_2ch
#define M12P16 sflacd_mux_1ch_pck_2ch16b
#define M2P sflacd_mux_2ch_to_pck
#define M2P16 sflacd_mux_2ch_to_pck2ch16b
#define M6P sflacd_mux_6ch_to_pck6ch
#define M6P16 sflacd_mux_6ch_to_pck6ch16b
#define M62P16 sflacd_mux_6ch_to_pck2ch16b
#define MU sflacd_mux_nch_to_unpck
#define MU16 sflacd_mux_nch_to_unpck16b

// Index: bytes word + 3 x channels word + 9 x (coded channels - 1).
sflacd_mux_fn const sflacd_tbl_fn_mux_pck[72] = {
    /* 1 ch */ M1P, nullptr, M1P16, nullptr, nullptr, nullptr, M12P, nullptr, M12P16,
    /* 2 ch */ M2P, nullptr, M2P16, nullptr, nullptr, nullptr, M2P, nullptr, M2P16,
    /* 3 ch */ nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    /* 4 ch */ nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    /* 5 ch */ nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    /* 6 ch */ M6P, nullptr, M6P16, nullptr, nullptr, nullptr, nullptr, nullptr, M62P16,
    /* 7 ch */ nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    /* 8 ch */ nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

sflacd_mux_fn const sflacd_tbl_fn_mux_unpck[72] = {
    /* 1 ch */ MU, nullptr, nullptr, MU, nullptr, nullptr, nullptr, nullptr, nullptr,
    /* 2 ch */ MU, nullptr, nullptr, nullptr, nullptr, nullptr, MU, nullptr, nullptr,
    /* 3 ch */ nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    /* 4 ch */ nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    /* 5 ch */ nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    /* 6 ch */ MU, nullptr, MU16, nullptr, nullptr, nullptr, MU, nullptr, nullptr,
    /* 7 ch */ nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    /* 8 ch */ nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

}  // extern "C"
