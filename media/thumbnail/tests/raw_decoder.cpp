/*
 * Generates a predictable YUV 4:2:0 picture from a five-byte input and passes it through the
 * library's own fitting step, so tests can check that path without a real codec. The handle keeps
 * one frame buffer, replaced on each decode and released on delete. RawTable puts the three
 * functions in the decoder table for its lifetime and clears the shared raw_fail at both ends, so
 * a test must set a failure after constructing it.
 */
#include "raw_decoder.h"

#include <cstdlib>

#include "decoder_table.h"

RawFail raw_fail;

namespace {

struct Raw {
    sthmbc_frmbuf fb;
};

} // namespace

void *raw_create(int32_t, int32_t *err)
{
    if (raw_fail.create) {
        *err = raw_fail.create;
        return nullptr;
    }
    // Zeroed memory matters: the first decode frees fb before anything has been allocated in it.
    auto *r = static_cast<Raw *>(std::calloc(1, sizeof(Raw)));
    if (!r) *err = STHMBC_ERR_NOMEM;
    return r;
}

int32_t raw_decode(void *h, const sthmb_bitb *in, sthmbc_opt *opt, simgp_img *out, sthmbc_info *info)
{
    auto *r = static_cast<Raw *>(h);
    // Four header bytes and the seed are the least that can be decoded. Arguments are checked
    // before the injected failure, so bad input still gets its own error.
    if (!r || !in || !in->addr || in->data_size < 5) return STHMBC_ERR_ARG;
    if (raw_fail.decode) return raw_fail.decode;
    // Big-endian sizes: the bytes 1, 0 give 256.
    const int w = in->addr[0] << 8 | in->addr[1], hgt = in->addr[2] << 8 | in->addr[3], seed = in->addr[4];
    sthmbc_frmbuf_free(&r->fb);
    if (sthmbc_frmbuf_alloc(&r->fb, w, hgt) != 0) return STHMBC_ERR_NOMEM;
    for (int y = 0; y < hgt; ++y)
        for (int x = 0; x < w; ++x) r->fb.origin[0][y * r->fb.luma_stride + x] = raw_y(x, y, seed);
    // Halving rounds down, so an odd width or height leaves its last luma column or row without
    // chroma of its own.
    for (int y = 0; y < hgt / 2; ++y)
        for (int x = 0; x < w / 2; ++x) {
            r->fb.origin[1][y * r->fb.chroma_stride + x] = raw_u(x, y, seed);
            r->fb.origin[2][y * r->fb.chroma_stride + x] = raw_v(x, y, seed);
        }
    simgp_img pic{};
    pic.fmt = SIMGP_FMT_YUV420;
    pic.width[0] = w;
    pic.height[0] = hgt;
    pic.stride[0] = r->fb.luma_stride;
    for (int p = 1; p < 3; ++p) {
        pic.width[p] = w / 2;
        pic.height[p] = hgt / 2;
        pic.stride[p] = r->fb.chroma_stride;
    }
    for (int p = 0; p < 3; ++p) {
        pic.plane[p] = r->fb.origin[p];
        pic.buf_height[p] = pic.height[p];
    }
    const int32_t rc = sthmbcd_rsz(&pic, opt, out, info);
    // Filled in after the fitting step, which receives the same info, and only on success. These
    // are the source dimensions, not those of the fitted output.
    if (rc == 0 && info) {
        info->decoded_width = w;
        info->decoded_height = hgt;
        info->picture = 1;
    }
    return rc;
}

void raw_delete(void *h)
{
    auto *r = static_cast<Raw *>(h);
    if (!r) return;
    sthmbc_frmbuf_free(&r->fb);
    std::free(r);
}

RawTable::RawTable(int32_t mt, int32_t option)
{
    row_[0] = {mt, option, raw_create, raw_decode, raw_delete};
    sthmbc_decoder_table_override(row_, 1);
    // Drops a failure left over from an earlier test.
    raw_fail = RawFail{};
}

RawTable::~RawTable()
{
    sthmbc_decoder_table_override(nullptr, 0);
    raw_fail = RawFail{};
}
