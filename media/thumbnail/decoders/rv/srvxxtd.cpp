// RealVideo thumbnail decoder: the handle, the input units, version
// recognition, the frame header and slice table, the function slots,
// frame memory and picture end.
#include <cstdlib>
#include <cstring>

#include <vornscmn/scmn.h>

#include "srvxxtd_int.h"
#include "srvxxtd_rv34.h"

// Walks a buffer of length-prefixed units until one picture is complete, then hands its planes to
// the resizer. The first unit a handle sees is the configuration, which settles the codec kind and
// so the function slots; later units are frames, whose slice table is checked before the slot's
// decoder runs. Picture end reports through a status that the walk inspects after each unit, so
// pictures of type 3 are passed over. State between units lives in the handle, which comes from
// create and goes back to delete.
int32_t srvxxt_inited = 0;

namespace {

// Puts the first character in the top byte, as be32 does, so "RV10" becomes 0x52563130 and
// compares directly with a word from the unit.
constexpr uint32_t fourcc(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint8_t(s[3]);
}

inline uint32_t be32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline uint16_t be16(const uint8_t *p) { return uint16_t(p[0] << 8 | p[1]); }

// Accepts a pointer only when the tag matches and self holds the handle's own address, so a byte
// copy at another address is refused. Null gives null.
srvxxtd_ctx *handle_of(void *p)
{
    auto *h = static_cast<srvxxtd_ctx *>(p);
    return h && h->tag == SRVXXTD_TAG && h->self == h ? h : nullptr;
}

// Leaves the pointers null and the sizes zero, so it can run before the first allocation, after a
// half-failed one and again on delete. The extra arrays go too, since their length depends on the
// macroblock count.
void free_frame_memory(srvxxtd_ctx *h)
{
    s263td_ctx *m = &h->m;
    sthmbc_frmbuf_free(&m->fb);
    std::memset(&m->fb, 0, sizeof m->fb);
    scmn_mfree_align32(m->mb_info);
    scmn_mfree_align32(m->aic_row);
    scmn_mfree_align32(m->aic_left);
    m->mb_info = nullptr;
    m->aic_row = m->aic_left = nullptr;
    for (uint8_t *&a : h->extra_mb) {
        std::free(a);
        a = nullptr;
    }
    m->alloc_cols = m->alloc_rows = 0;
    m->mb_count = m->mb_remaining = 0;
    m->mb_index = m->mb_col = m->mb_row = 0;
}

// Configuration unit; returns whether it was accepted.
bool take_config(srvxxtd_ctx *h, const uint8_t *u, int32_t len)
{
    srvxxtd_cfg &c = h->cfg;
    std::memset(&c, 0, sizeof c);
    if (len < 26) return false;
    c.size = be32(u);
    c.tag = be32(u + 4);
    c.subtype = be32(u + 8);
    c.width = int16_t(be16(u + 12));
    c.height = int16_t(be16(u + 14));
    c.bit_count = be16(u + 16);
    c.pad_w = be16(u + 18);
    c.pad_h = be16(u + 20);
    c.frame_rate = be32(u + 22);
    if (c.tag != fourcc("VIDO")) return false;
    // The opaque data is read in place: the unit is inside the input.
    const uint8_t *od = u + 26;
    const int32_t olen = len - 26;
    if (olen >= 4) c.spo = be32(od);
    if (olen >= 8) c.version = be32(od + 4);
    c.major = c.version >> 28;
    c.minor = (c.version >> 20) & 0xFF;
    if (c.major == 2 || c.major == 3) {
        // The list holds the configured size, then up to seven byte pairs in units of four
        // samples: 44 and 36 give 176 x 144. With n = 2 and ten opaque bytes, pair 1 sits at bytes
        // 8 and 9, pair 2 would start at 10, and the count stays 2.
        const int32_t n = int32_t((c.spo >> 16) & 7);
        if (n > 0) {
            c.size_count = 1;
            c.size_w[0] = c.width;
            c.size_h[0] = c.height;
            for (int32_t j = 1; j <= n; ++j) {
                const int32_t o = 8 + 2 * (j - 1);
                // A size missing from the data ends the list.
                if (o + 1 >= olen) break;
                c.size_w[j] = 4 * od[o];
                c.size_h[j] = 4 * od[o + 1];
                c.size_count = j + 1;
            }
        }
    } else if (c.major == 4 && olen >= 12) {
        c.extra_word = be32(od + 8);
    }
    // Major goes in the low byte and minor above it: version word 0x20200000 has major 2 and minor
    // 2, giving 0x0202, which picks variant 30 for RV20.
    const uint32_t v = c.major | c.minor << 8;
    if (c.subtype == fourcc("RV10")) {
        h->kind = 1;
        return true;
    }
    if (c.subtype == fourcc("RV20") || c.subtype == fourcc("RVTR")) {
        if (v == 0 || v == 0x0102) h->variant = 10;
        else if (v == 0x8002 || v == 0x0404) h->variant = 20;
        else if (v == 0x0202) h->variant = 30;
        else return false;
        h->kind = 2;
        return true;
    }
    if (c.subtype == fourcc("RV30") || c.subtype == fourcc("RVT2") || c.subtype == fourcc("RV40")) {
        if (v == 4) h->rv9_tools = 1;
        else if (v == 0x0203) h->rv9_tools = 0;
        h->kind = 3;
        return true;
    }
    return false;
}

int32_t take_frame(srvxxtd_ctx *h, const uint8_t *u, int32_t len, simgp_img *out, srvxxtd_status *st)
{
    // Frames after a configuration that was not taken have no decoder.
    if (!h->accepted || !h->slot.dec) return STHMBC_ERR_DATA;
    if (len < 20) return STHMBC_ERR_DATA;
    for (int k = 0; k < 4; ++k) h->frm_hdr[k] = k == 0 ? be32(u) : k == 1 ? be32(u + 4) : k == 2 ? be32(u + 8)
                                                                                             : be32(u + 12);
    const uint32_t n = be32(u + 16);
    // The slice table must fit in the unit, before any picture data.
    if (n == 0 || n > uint32_t(len - 20) / 8) return STHMBC_ERR_DATA;
    // n is at most (len - 20) / 8, so this product cannot overflow. A unit of 100 bytes with two
    // slices has a 16-byte table, leaving 64 bytes of picture data from byte 36.
    const int32_t table = int32_t(8 * n);
    const int32_t dlen = len - 20 - table;
    if (dlen < 1) return STHMBC_ERR_DATA;
    auto *t = static_cast<srvxxtd_slice_ent *>(std::malloc(size_t(table)));
    if (!t) return STHMBC_ERR_NOMEM;
    uint32_t prev = 0;
    for (uint32_t i = 0; i < n; ++i) {
        t[i].valid = be32(u + 20 + 8 * i);
        t[i].offset = be32(u + 24 + 8 * i);
        // Offsets inside the picture data, in order.
        if (t[i].offset >= uint32_t(dlen) || t[i].offset < prev) {
            std::free(t);
            return STHMBC_ERR_DATA;
        }
        prev = t[i].offset;
    }
    // The table is lent to the decoder for this one call. Both fields are cleared afterwards, or
    // delete would free the same pointer again.
    h->slice_count = n;
    h->slices = t;
    const int32_t rc = h->slot.dec(h, u + 20 + table, dlen, out, st);
    std::free(t);
    h->slices = nullptr;
    h->slice_count = 0;
    // Picture end counts from the start of the picture data; adding the header and table makes the
    // figure relative to the unit.
    st->consumed += 20 + table;
    return rc;
}

} // namespace

// Sorts units by position, not content: the first is the configuration, later ones are frames. A
// refused configuration still returns 0, with consumed at -1, and sets cfg_seen, so the failure
// surfaces as a data error on the next unit.
extern "C" int32_t srvxxtd_bs(srvxxtd_ctx *h, const uint8_t *unit, int32_t len, simgp_img *out,
                              srvxxtd_status *st)
{
    std::memset(st, 0, sizeof *st);
    if (!h->cfg_seen) {
        h->accepted = take_config(h, unit, len) ? 1 : 0;
        int32_t err = 0;
        srvxxtd_platform_init(h, &err);
        h->cfg_seen = 1;
        st->consumed = h->accepted ? int32_t(h->cfg.size) : -1;
        return 0;
    }
    return take_frame(h, unit, len, out, st);
}

// Clearing the slots first means a refused configuration or a failed srvxxtd_ready leaves dec
// null, which take_frame tests. Failures are reported through err; the return value is 0 either
// way.
extern "C" int32_t srvxxtd_platform_init(srvxxtd_ctx *h, int32_t *err)
{
    std::memset(&h->slot, 0, sizeof h->slot);
    if (err) *err = 0;
    if (!h->accepted) return 0;
    if (h->kind == 1 || h->kind == 2) {
        h->slot.dec = srvd_dec;
        h->slot.dec_frm = srvd_dec_frm;
        h->slot.deblock = srvd_deblock;
        if (h->kind == 1) {
            h->slot.vld_ph = srvxxtd_vld_ph_rv10;
            h->slot.vld_sh = srvd_vld_sh_rv10;
            h->slot.vld_coef = srvd_vld_mb_coef_rv10;
        } else {
            h->slot.vld_ph = srvxxtd_vld_ph_rv20;
            h->slot.vld_sh = srvd_vld_sh_rv20;
            h->slot.vld_coef = srvd_vld_mb_coef_rv20;
        }
    }
    if (h->kind == 3) {
        const int32_t r = srvxxtd_ready(h);
        if (r < 0) {
            if (err) *err = r;
            return 0;
        }
        h->slot.dec = srvxxtd_dec_rv34;
    }
    return 0;
}

extern "C" void srvxxtd_platform_deinit(srvxxtd_ctx *h) { std::memset(&h->slot, 0, sizeof h->slot); }

// Sizes count macroblocks of 16 x 16 samples. Old memory is freed before the range check, so a
// refused or failed call leaves the handle with no frame memory, not the previous one. The limit
// of 255 x 255 = 65025 macroblocks keeps the byte counts below within int32_t.
extern "C" int32_t srvxxtd_set_size(srvxxtd_ctx *h, int32_t cols, int32_t rows)
{
    s263td_ctx *m = &h->m;
    free_frame_memory(h);
    if (cols <= 0 || rows <= 0 || cols > 255 || rows > 255) return -1;
    const int32_t count = cols * rows;
    const bool ok = sthmbc_frmbuf_alloc(&m->fb, 16 * cols, 16 * rows) == 0;
    m->mb_info = static_cast<uint32_t *>(scmn_malloc_align32(4 * count));
    m->aic_row = static_cast<int16_t *>(scmn_malloc_align32(64 * cols));
    m->aic_left = static_cast<int16_t *>(scmn_malloc_align32(64));
    if (!ok || !m->mb_info || !m->aic_row || !m->aic_left) {
        free_frame_memory(h);
        return -1;
    }
    std::memset(m->mb_info, 0, 4 * size_t(count));
    m->alloc_cols = cols;
    m->alloc_rows = rows;
    m->mb_count = count;
    return 0;
}

// Needs the macroblock count, so it runs after srvxxtd_set_size, and again after a resize, which
// frees the arrays. Both arrays exist or neither does, so testing the first is enough. Cases that
// need no new arrays return 0.
extern "C" int32_t srvxxtd_alloc_extra_mb(srvxxtd_ctx *h)
{
    if (h->kind != 2 || !(h->pic.flags & SRV_F_EXTRA_MB) || h->extra_mb[0] || !h->m.mb_count) return 0;
    const size_t n = size_t(SRV_EXTRA_MB_BYTES) * size_t(h->m.mb_count);
    for (uint8_t *&a : h->extra_mb) a = static_cast<uint8_t *>(std::calloc(n, 1));
    if (h->extra_mb[0] && h->extra_mb[1]) return 0;
    for (uint8_t *&a : h->extra_mb) {
        std::free(a);
        a = nullptr;
    }
    return -1;
}

extern "C" int32_t srvxxtd_end_frm(srvxxtd_ctx *h, int32_t, srvxxtd_status *st)
{
    // complete stays 0 here, so srvxxtd_decode moves on to the next unit; the picture is still
    // counted.
    if (h->pic.pic_type == 3) {
        ++h->pic_counter;
        return 0;
    }
    st->complete = 1;
    st->width = h->pic.width;
    st->height = h->pic.height;
    // Rounds up to whole bytes, so bit position 17 counts as 3 bytes, then clamps to the data's
    // range.
    const int64_t pos = (s263t_bit_pos(&h->m.bits) + 7) / 8;
    st->consumed = int32_t(pos < 0 ? 0 : pos > h->m.bits.size ? h->m.bits.size : pos);
    st->counter = h->pic_counter;
    st->pic_type = h->pic.pic_type;
    ++h->pic_counter;
    if (h->non_b < 2) ++h->non_b;
    return 0;
}

extern "C" int32_t srvxxt_init(void)
{
    srvxxt_inited = 1;
    return 0;
}

extern "C" void srvxxt_deinit(void) { srvxxt_inited = 0; }

// Takes option 2 and nothing else; err may be null. If either allocation fails the other is
// released. The zeroed memory makes the first unit count as the configuration.
extern "C" void *srvxxtd_create(int32_t option, int32_t *err)
{
    int32_t dummy;
    if (!err) err = &dummy;
    if (option != 2) {
        *err = STHMBC_ERR_ARG;
        return nullptr;
    }
    auto *h = static_cast<srvxxtd_ctx *>(scmn_malloc_align32(sizeof(srvxxtd_ctx)));
    auto *mb = static_cast<s263td_mb *>(scmn_malloc_align32(sizeof(s263td_mb)));
    if (!h || !mb) {
        scmn_mfree_align32(h);
        scmn_mfree_align32(mb);
        *err = STHMBC_ERR_NOMEM;
        return nullptr;
    }
    std::memset(h, 0, sizeof *h);
    std::memset(mb, 0, sizeof *mb);
    h->m.mb = mb;
    h->m.tag = S263TD_TAG;
    h->m.self = &h->m;
    h->option = option;
    h->self = h;
    h->tag = SRVXXTD_TAG;
    *err = 0;
    return h;
}

extern "C" int32_t srvxxtd_decode(void *handle, const sthmb_bitb *in, sthmbc_opt *opt, simgp_img *out,
                                  sthmbc_info *info)
{
    srvxxtd_ctx *h = handle_of(handle);
    if (!h || !in || !in->addr || !opt) return STHMBC_ERR_ARG;
    int32_t left = int32_t(uint32_t(uint64_t(in->data_size)));
    if (left <= 0) return STHMBC_ERR_ARG;
    const uint8_t *p = in->addr;
    srvxxtd_status st{};
    for (;;) {
        if (left < 5) return STHMBC_ERR_ENDED;
        // The length counts its own four bytes, so it is both the unit's size and the step to the
        // next one; a zero would never advance.
        const uint32_t l = be32(p);
        if (l == 0 || (l & 0x80000000u)) return STHMBC_ERR_FORMAT;
        // A unit claiming more than is left is not read past the input.
        if (l > uint32_t(left)) return STHMBC_ERR_ENDED;
        if (srvxxtd_bs(h, p, int32_t(l), out, &st) < 0) return STHMBC_ERR_DATA;
        p += l;
        left -= int32_t(l);
        if (st.complete) break;
    }
    const sthmbc_frmbuf &fb = h->m.fb;
    if (out) {
        simgp_img pic{};
        const int32_t w = st.width, hh = st.height;
        pic.width[0] = w;
        pic.width[1] = pic.width[2] = w / 2;
        pic.height[0] = hh;
        pic.height[1] = pic.height[2] = hh / 2;
        pic.stride[0] = fb.luma_stride;
        pic.stride[1] = pic.stride[2] = fb.chroma_stride;
        pic.buf_height[0] = fb.height;
        pic.buf_height[1] = pic.buf_height[2] = fb.chroma_height;
        for (int k = 0; k < 3; ++k) pic.plane[k] = fb.origin[k];
        pic.fmt = SIMGP_FMT_YUV420;
        (void)sthmbcd_rsz(&pic, opt, out, info);
    }
    if (info) {
        info->decoded_width = st.width; // the picture's size, not its buffer's
        info->decoded_height = st.height;
        info->picture = 1;
    }
    return 0;
}

// The handle is released last, since m.mb and the other pointers are read from it. A pointer that
// handle_of refuses is ignored.
extern "C" void srvxxtd_delete(void *handle)
{
    srvxxtd_ctx *h = handle_of(handle);
    if (!h) return;
    free_frame_memory(h);
    srvxxtd_platform_deinit(h);
    srvxxtd_state_free(h);
    std::free(h->slices);
    scmn_mfree_align32(h->m.mb);
    h->tag = 0;
    h->self = nullptr;
    scmn_mfree_align32(h);
}
