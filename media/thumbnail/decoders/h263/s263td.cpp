// H.263 thumbnail decoder: the handle, input framing, the unit decoder
// and the picture loop.
#include <cstring>

#include <vornscmn/scmn.h>

#include "s263td_int.h"

namespace {

// Decodes H.263 or Sorenson Spark input until one intra picture is complete and hands its planes
// to sthmbcd_rsz. After s263td_create, s263td_decode cuts the input into units, by length prefix
// or by start code, and feeds them in order to s263td_bs, which reads headers, sizes the buffers
// and runs the macroblock loop. The handle carries the macroblock position, quantiser, segment
// counter and buffers from one unit to the next, so a picture may span several units. Decode and
// delete accept only a handle whose tag and self pointer match, and s263td_delete releases
// everything it owns.
s263td_ctx *handle_of(void *p)
{
    auto *h = static_cast<s263td_ctx *>(p);
    return h && h->tag == S263TD_TAG && h->self == h ? h : nullptr;
}

void free_geometry(s263td_ctx *h)
{
    // Also runs before the first allocation, when all these fields are still zero. Clearing them
    // afterwards lets it run again on a size change and on delete.
    sthmbc_frmbuf_free(&h->fb);
    std::memset(&h->fb, 0, sizeof h->fb);
    scmn_mfree_align32(h->mb_info);
    scmn_mfree_align32(h->aic_row);
    scmn_mfree_align32(h->aic_left);
    h->mb_info = nullptr;
    h->aic_row = nullptr;
    h->aic_left = nullptr;
    h->alloc_cols = h->alloc_rows = 0;
    h->mb_count = 0;
    h->mb_remaining = 0;
    h->mb_index = h->mb_col = h->mb_row = 0;
}

int32_t alloc_geometry(s263td_ctx *h)
{
    const int32_t cols = h->hdr.mb_cols, rows = h->hdr.mb_rows;
    free_geometry(h);
    const int32_t count = cols * rows;
    // An empty size is not an error here: nothing is allocated, mb_count stays 0 and macroblocks
    // refuses to run.
    if (count <= 0) return 0;
    // A macroblock covers 16x16 pixels: 11 by 9 of them make 176x144, with 396 bytes of mb_info.
    // aic_row gets 64 bytes per column, which are the 32 values that the offset 32 * mb_col steps
    // over.
    const bool ok = sthmbc_frmbuf_alloc(&h->fb, 16 * cols, 16 * rows) == 0;
    h->mb_info = static_cast<uint32_t *>(scmn_malloc_align32(4 * count));
    h->aic_row = static_cast<int16_t *>(scmn_malloc_align32(64 * cols));
    h->aic_left = static_cast<int16_t *>(scmn_malloc_align32(64));
    if (!ok || !h->mb_info || !h->aic_row || !h->aic_left) {
        free_geometry(h);
        return STHMBC_ERR_NOMEM;
    }
    // Recorded only on success, so after a failure the stored size stays 0 by 0 and the next unit
    // tries again.
    h->alloc_cols = cols;
    h->alloc_rows = rows;
    h->mb_count = count;
    return 0;
}

// Position of the next start-code prefix that ends the unit at p (option
// 0), or n when the unit is the whole rest.
int32_t unit_end(const uint8_t *p, int32_t n)
{
    // Matches the 22-bit picture start code: sixteen zeros, a one and five zeros, the last six
    // bits being the top of p[2].
    const bool picture = n >= 3 && p[0] == 0 && p[1] == 0 && (p[2] & 0xFC) == 0x80;
    // These three bits are the source format field of the picture header; 111 announces the
    // extended header.
    const bool plus = picture && n >= 5 && (p[4] & 0x1C) == 0x1C;
    // A baseline picture keeps its GOBs; other units end at any start code.
    const bool whole_picture = picture && !plus;
    // Starting at 3 skips the unit's own start code, so the result is never 0 and the caller's
    // loop moves forward.
    for (int32_t i = 3; i < n - 4; ++i) {
        if (p[i] || p[i + 1]) continue;
        if (whole_picture ? (p[i + 2] & 0xFC) == 0x80 : (p[i + 2] & 0x80) != 0) return i;
    }
    return n;
}

inline uint32_t seg_of(uint32_t info) { return info & S263_MBI_SEG; }

void aic_resets(s263td_ctx *h)
{
    const int32_t idx = h->mb_index, cols = h->alloc_cols;
    const uint32_t seg = h->seg_counter & 0xFFu;
    // Prediction must not cross a segment start. The left values are reset at the start of a row
    // or when the left neighbour has another segment number, the values above when the macroblock
    // above has one. The first row has nothing above it and relies on the clearing at picture
    // start.
    if (h->mb_col == 0 || (idx > 0 && seg_of(h->mb_info[idx - 1]) != seg)) s263td_aic_default(nullptr, h->aic_left);
    if (idx - cols >= 0 && seg_of(h->mb_info[idx - cols]) != seg)
        s263td_aic_default(h->aic_row + 32 * h->mb_col, nullptr);
}

int32_t macroblocks(s263td_ctx *h)
{
    if (h->mb_index >= h->mb_count || !h->mb_info) return -1;
    s263td_mb *mb = h->mb;
    for (;;) {
        if (h->mb_index >= h->mb_count) return -1;
        // GOB headers are looked for only at the start of a row, and not in slice-structured
        // pictures, whose slice headers s263td_bs reads.
        if (h->mb_col == 0 && !(h->flags & S263_F_SS)) {
            const int32_t rc = s263td_vld_head_gob(&h->bits, &h->gob);
            if (rc < 0) return -1;
            if (rc == 1) {
                // A GOB header brings its own quantiser and opens a new segment, which aic_resets
                // then notices.
                h->qp = h->gob.gquant;
                h->flags |= S263_F_GOB_SEEN;
                ++h->seg_counter;
            }
        }
        mb->mb_index = uint16_t(h->mb_index);
        mb->mb_col = uint8_t(h->mb_col);
        mb->mb_row = uint8_t(h->mb_row);
        if (s263td_vld_mb(h, mb) < 0) return -1;
        uint32_t &info = h->mb_info[h->mb_index];
        if (mb->type == 3 || mb->type == 4) info |= S263_MBI_INTRA;
        // Runs before s263td_recon because it works on the coefficients that the reconstruction
        // uses.
        if (h->flags & S263_F_AIC) {
            aic_resets(h);
            s263td_aic(mb->coef, h->aic_row + 32 * h->mb_col, h->aic_left, h->scan_mode, mb->intra_nbr);
        }
        s263td_recon(h, mb);
        info |= S263_MBI_DECODED;
        ++h->mb_index;
        if (++h->mb_col == h->alloc_cols) {
            h->mb_col = 0;
            ++h->mb_row;
        }
        --h->mb_remaining;
        // Running out of bits is a normal return: the position stays in the handle and the next
        // unit continues there.
        if (h->mb_remaining <= 0 || s263t_used_up(&h->bits)) return 0;
    }
}

int32_t consumed(const s263t_bits *b)
{
    // A partly read byte counts as consumed, so 17 bits make 3 bytes; the cap covers a position
    // beyond the end of the unit.
    const int64_t pos = (s263t_bit_pos(b) + 7) / 8;
    return int32_t(pos < b->size ? pos : b->size);
}

} // namespace

extern "C" int32_t s263td_bs(s263td_ctx *h, const uint8_t *unit, int32_t len, s263td_unit_status *st)
{
    s263td_unit_status dummy;
    if (!st) st = &dummy;
    std::memset(st, 0, sizeof *st);
    s263t_bits *b = &h->bits;
    s263t_bits_init(b, unit, len);

    for (;;) {
        // 1. Start code.
        bool started = false;
        if (s263t_bits_left(b) >= 32) {
            uint32_t v;
            for (;;) {
                if (s263t_bits_left(b) < 22) return STHMBC_ERR_DATA;
                // Peeks through a copy, so the header readers still find the start code at the
                // current position.
                s263t_bits t = *b;
                v = s263t_read_long(&t, 22);
                // The 22 bits are a 17-bit prefix, worth 1, and a 5-bit number, so v >> 5 tests
                // the prefix and v & 31 gives the number.
                if ((v >> 5) == 1) break;
                s263t_skip(b, 8);
            }
            const uint32_t num = v & 31;
            if (num == 0) {
                if (s263td_vld_head_pic(b, &h->hdr, &h->have_size) < 0) return STHMBC_ERR_DATA;
                if ((h->hdr.flags & S263_F_SS) && s263td_vld_head_slice(b, &h->hdr, 1, &h->slice) < 0)
                    return STHMBC_ERR_DATA;
                h->seg_counter = 1;
                started = true;
            } else if (num == 1 && h->seg_counter == 0) {
                // Number 1 starts a Sorenson picture only while seg_counter is 0. An H.263 picture
                // sets the counter to 1, after which the same number is left to the macroblock
                // loop as a GOB.
                if (s263td_vld_head_pic_sorrenson(b, &h->hdr, &h->have_size) < 0) return STHMBC_ERR_DATA;
                h->sorenson = 1;
                h->seg_counter = 0;
                started = true;
            } else if ((h->flags & S263_F_SS) && num >= 16 && num <= 29 && h->pic_type == 0) {
                if (s263td_vld_head_slice(b, &h->hdr, 0, &h->slice) < 0) return STHMBC_ERR_DATA;
                h->qp = h->slice.squant;
                if (!h->mb_count) return STHMBC_ERR_ARG;
                // A slice must begin exactly where decoding stopped, so a missing slice ends in an
                // error and not in a gap.
                if (h->slice.mba != h->mb_index) return STHMBC_ERR_FORMAT;
                ++h->seg_counter;
            } else if (num == 31) {
                s263t_skip(b, 22);
                s263t_align(b);
                st->consumed = consumed(b);
                st->start_code = 31;
                st->pic_type = h->pic_type;
                return 0;
            }
            // A GOB start (1-17) is read by the macroblock loop.
        }

        // 2. Geometry.
        if (h->hdr.mb_cols != h->alloc_cols || h->hdr.mb_rows != h->alloc_rows) {
            // Also resets the macroblock counters, which the picture start below sets from the new
            // mb_count; the two steps must keep this order.
            const int32_t rc = alloc_geometry(h);
            if (rc < 0) return rc;
        }

        // 3. Picture start.
        if (started) {
            h->mb_remaining = h->mb_count;
            h->pic_type = h->hdr.pic_type;
            // Copied so that macroblocks can add S263_F_GOB_SEEN without changing the parsed
            // header.
            h->flags = h->hdr.flags;
            h->qp = h->hdr.pquant;
            h->mb_index = h->mb_col = h->mb_row = 0;
            if (h->mb_info) std::memset(h->mb_info, 0, 4 * size_t(h->mb_count));
            if (h->pic_type != 0) {
                // No reference picture: an inter picture would show
                // residuals over nothing.
                h->mb_remaining = 0;
                // With the index at the end, macroblocks rejects any further segment of this
                // picture.
                h->mb_index = h->mb_count;
                return STHMBC_ERR_DATA;
            }
            if ((h->flags & S263_F_AIC) && h->aic_row) s263td_aic_clear(h->aic_row, h->aic_left, h->alloc_cols);
        }

        // 4.-5. Macroblocks up to the picture's end or the unit's.
        if (macroblocks(h) < 0) return STHMBC_ERR_DATA;
        // The start-code search moves in whole bytes, so it has to begin on a byte boundary.
        s263t_align(b);

        // 6. Complete picture.
        if (h->mb_remaining <= 0) {
            // Filters once, after the last macroblock has been reconstructed.
            if (h->flags & S263_F_DF) s263td_loop_filter(h);
            st->complete = 1;
            st->width = h->hdr.width;
            st->height = h->hdr.height;
            st->consumed = consumed(b);
            st->pic_type = h->pic_type;
            return 0;
        }
        // 7. More of the picture in a later unit, or further on in this one.
        if (h->mb_index == h->mb_count) return STHMBC_ERR_FORMAT;
        if (s263t_used_up(b)) {
            st->consumed = consumed(b);
            st->pic_type = h->pic_type;
            return 0;
        }
    }
}

extern "C" void *s263td_create(int32_t option, int32_t *err)
{
    int32_t dummy;
    if (!err) err = &dummy;
    // The unsigned cast turns negative options into large values, so one comparison admits only 0
    // (start codes) and 1 (length prefixes).
    if (uint32_t(option) > 1) {
        *err = STHMBC_ERR_ARG;
        return nullptr;
    }
    auto *h = static_cast<s263td_ctx *>(scmn_malloc_align32(sizeof(s263td_ctx)));
    auto *mb = static_cast<s263td_mb *>(scmn_malloc_align32(sizeof(s263td_mb)));
    if (!h || !mb) {
        scmn_mfree_align32(h);
        scmn_mfree_align32(mb);
        *err = STHMBC_ERR_NOMEM;
        return nullptr;
    }
    // Zero is the starting state the decoder counts on: no size, no buffers and seg_counter at 0.
    std::memset(h, 0, sizeof *h);
    std::memset(mb, 0, sizeof *mb);
    h->mb = mb;
    h->option = option;
    h->self = h;
    h->tag = S263TD_TAG;
    *err = 0;
    return h;
}

extern "C" int32_t s263td_decode(void *handle, const sthmb_bitb *in, sthmbc_opt *opt, simgp_img *out,
                                 sthmbc_info *info)
{
    s263td_ctx *h = handle_of(handle);
    if (!h || !in || !in->addr || !opt) return STHMBC_ERR_ARG;
    int32_t left = int32_t(uint32_t(uint64_t(in->data_size)));
    if (left <= 0) return STHMBC_ERR_ARG;
    const uint8_t *p = in->addr;

    for (;;) {
        // Covers a four-byte length plus at least one byte of data, and is also where input that
        // ends before a complete picture leaves the loop.
        if (left < 5) return STHMBC_ERR_ENDED;
        const uint8_t *unit;
        int32_t len, step;
        if (h->option == 1) {
            // The length is big-endian and excludes its own four bytes: 00 00 01 2C is a unit of
            // 300 bytes and a step of 304.
            const uint32_t l = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
            // The unit must lie inside what is left of the input.
            if (l == 0 || (l & 0x80000000u) || l > uint32_t(left - 4)) return STHMBC_ERR_FORMAT;
            unit = p + 4;
            len = int32_t(l);
            step = 4 + len;
        } else {
            unit = p;
            len = unit_end(p, left);
            step = len;
        }
        s263td_unit_status st;
        if (s263td_bs(h, unit, len, &st) < 0) return STHMBC_ERR_DATA;
        p += step;
        left -= step;
        if (!st.complete) continue;

        // Without out the picture is decoded but not scaled, and info is still filled below.
        if (out) {
            simgp_img pic{};
            const int32_t w = st.width, hh = st.height;
            pic.width[0] = w;
            pic.width[1] = pic.width[2] = w / 2;
            pic.height[0] = hh;
            pic.height[1] = pic.height[2] = hh / 2;
            pic.stride[0] = h->fb.luma_stride;
            pic.stride[1] = pic.stride[2] = h->fb.chroma_stride;
            pic.buf_height[0] = h->fb.height;
            pic.buf_height[1] = pic.buf_height[2] = h->fb.chroma_height;
            // The planes are borrowed from the handle's frame buffer, not copied.
            for (int k = 0; k < 3; ++k) pic.plane[k] = h->fb.origin[k];
            pic.fmt = SIMGP_FMT_YUV420;
            const int32_t rc = sthmbcd_rsz(&pic, opt, out, info);
            if (rc != 0) return rc;
        }
        // Follows sthmbcd_rsz, which receives the same info, so the values set here are the ones
        // that remain.
        if (info) {
            info->decoded_width = st.width; // the picture's size, not its buffer's
            info->decoded_height = st.height;
            info->picture = 1;
        }
        return 0;
    }
}

extern "C" void s263td_delete(void *handle)
{
    s263td_ctx *h = handle_of(handle);
    if (!h) return;
    // Buffers reached through h are released before h itself.
    free_geometry(h);
    scmn_mfree_align32(h->mb);
    h->tag = 0;
    h->self = nullptr;
    scmn_mfree_align32(h);
}
