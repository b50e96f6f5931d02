// CABAC engine start and context initialisation (ITU-T H.264 clauses
// 9.3.1.1 and 9.3.1.2).
#include <cstdlib>
#include <cstring>

#include <vornscmn/scmn.h>

#include "s264td_cabac.h"

extern "C" s264td_cabac *s264td_cabac_alloc(int32_t n)
{
    auto *c = static_cast<s264td_cabac *>(std::calloc(1, sizeof(s264td_cabac)));
    if (!c) return nullptr;
    c->nb = static_cast<uint32_t *>(scmn_malloc_align32(int(sizeof(uint32_t) * size_t(n))));
    if (!c->nb) {
        std::free(c);
        return nullptr;
    }
    std::memset(c->nb, 0, sizeof(uint32_t) * size_t(n));
    return c;
}

void s264td_cabac_free(s264td_cabac *c)
{
    if (!c) return;
    scmn_mfree_align32(c->nb);
    std::free(c);
}

extern "C" void s264td_cabac_set(s264td_bs *b, s264td_cabac *c)
{
    s264td_bs_align(b); // cabac_alignment_one_bit, not checked
    c->cod_offset = s264td_bs_u(b, 16);
    c->bits_left = 7;
    c->cod_range = 510;
    // The standard forbids a first codIOffset of 510 or 511; past it the
    // offset could outgrow the range without bound.
    c->broken = s264td_cabac_offset(c) >= 510;
}

void s264td_cabac_read_bytes(s264td_bs *b, s264td_cabac *c, uint8_t *dst, int n)
{
    // The pending bits: alignment bits, then whole bytes already fetched.
    int whole = c->bits_left >> 3;
    c->bits_left = 0;
    for (; whole > 0 && n > 0; --n) *dst++ = uint8_t(c->cod_offset >> (8 * --whole));
    for (; n > 0; --n) *dst++ = uint8_t(s264td_bs_u(b, 8));
    c->cod_offset = 0;
}

extern "C" void s264td_cabac_state_init(s264td_cabac *c, int32_t slice_type, int32_t slice_qp, int32_t cabac_init_idc)
{
    const int16_t *t = slice_type == 2 ? s264td_tbl_cabac_init_i : s264td_tbl_cabac_init_pb[cabac_init_idc % 3];
    const int qp = slice_qp < 0 ? 0 : slice_qp > 51 ? 51 : slice_qp;
    for (int i = 0; i < S264TD_CABAC_CTX; ++i) {
        const int m = int8_t(uint16_t(t[i]) >> 8), n = int8_t(t[i] & 0xFF);
        int pre = ((m * qp) >> 4) + n;
        pre = pre < 1 ? 1 : pre > 126 ? 126 : pre;
        if (pre <= 63) {
            c->ctx[i].state = uint16_t(63 - pre);
            c->ctx[i].mps = 0;
        } else {
            c->ctx[i].state = uint16_t(pre - 64);
            c->ctx[i].mps = 1;
        }
    }
}
