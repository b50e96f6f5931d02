// Decoder front: picks the decoder of a media type, runs one decode and
// converts the picture into the caller's colour format.
#include <cstdlib>
#include <cstring>

#include <mediathumb/sthmbc.h>
#include <vornscmn/simgp_csc.h>

#include "sthmbc_internal.h"

// Runs decodes through a handle that binds a media type's create, decode and delete functions.
// Creation looks the functions up with sthmbc_find_decoder and makes the decoder; sthmbcd_decode
// then lets it write straight into the caller's picture when that is already in out_fmt, or into a
// temporary picture that is colour-converted afterwards. When the decoder reports a rectangle of
// another size than the output, place and the matching source offsets limit the conversion to it.
// The handle must come from sthmbcd_create and is freed, with its decoder, by sthmbcd_delete.
struct sthmbcd_ctx {
    uint32_t tag;
    sthmbcd_ctx *self;
    void *decoder;
    int32_t mt;
    sthmbc_create_fn create;
    sthmbc_decode_fn decode;
    sthmbc_delete_fn del;
    int32_t (*dbuf_alloc)(int32_t, int32_t, int32_t, simgp_img *);
    void (*dbuf_free)(simgp_img *);
    int32_t out_fmt;
};

namespace {

// self must equal the handle's own address, so a record copied elsewhere fails even though its tag
// matches.
bool valid(const sthmbcd_ctx *f) { return f && f->tag == STHMBCD_TAG && f->self == f; }

bool rgb16(int32_t fmt) { return fmt == SIMGP_FMT_RGB565 || fmt == SIMGP_FMT_BGR565; }

// A result of 0 means the format is not packed RGB, which place uses to choose its YUV branch.
int32_t packed_bytes(int32_t fmt)
{
    switch (fmt) {
    case SIMGP_FMT_RGB565: case SIMGP_FMT_BGR565: return 2;
    case SIMGP_FMT_RGB888: case SIMGP_FMT_BGR888: return 3;
    case SIMGP_FMT_RGBA8888: case SIMGP_FMT_BGRA8888: case SIMGP_FMT_ARGB8888: case SIMGP_FMT_ABGR8888:
        return 4;
    default: return 0;
    }
}

// Moves the destination descriptor to the rectangle (x, y, w, h) of the
// caller's picture. Packed RGB and the planar and semi-planar YUV
// layouts are placed; tiled layouts are written from their origin.
void place(simgp_img &dst, const simgp_img &out, int32_t x, int32_t y, int32_t w, int32_t h, bool packed16)
{
    const int32_t bpp = packed_bytes(out.fmt);
    dst.width[0] = w;
    dst.height[0] = h;
    if (bpp) {
        if (packed16) {
            // tightly packed from the first byte of the caller's buffer
            dst.stride[0] = 2 * w;
            dst.plane[0] = out.plane[0];
        } else {
            dst.plane[0] = out.plane[0] + int64_t(bpp) * x + int64_t(y) * out.stride[0];
        }
        return;
    }
    const int32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
    switch (out.fmt) {
    case SIMGP_FMT_YUV420: case SIMGP_FMT_YV12:
        dst.plane[0] = out.plane[0] + x + int64_t(y) * out.stride[0];
        for (int p = 1; p < 3; ++p) {
            dst.plane[p] = out.plane[p] + x / 2 + int64_t(y / 2) * out.stride[p];
            dst.width[p] = cw;
            dst.height[p] = ch;
        }
        break;
    case SIMGP_FMT_YUV422N: case SIMGP_FMT_YV16:
        dst.plane[0] = out.plane[0] + x + int64_t(y) * out.stride[0];
        for (int p = 1; p < 3; ++p) {
            // 4:2:2 halves chroma across but not down, so the row offset is y here, against y / 2
            // for 4:2:0.
            dst.plane[p] = out.plane[p] + x / 2 + int64_t(y) * out.stride[p];
            dst.width[p] = cw;
            dst.height[p] = h;
        }
        break;
    case SIMGP_FMT_NV12: case SIMGP_FMT_NV21:
        dst.plane[0] = out.plane[0] + x + int64_t(y) * out.stride[0];
        // Chroma samples are interleaved in pairs, so the byte offset is x rounded down to even: x
        // = 5 starts at byte 4, the third pair.
        dst.plane[1] = out.plane[1] + (x & ~1) + int64_t(y / 2) * out.stride[1];
        dst.width[1] = cw;
        dst.height[1] = ch;
        break;
    default: break;
    }
}

} // namespace

extern "C" sthmbcd_ctx *sthmbcd_create(int32_t mt, int32_t option, int32_t *err)
{
    int32_t dummy = 0;
    if (!err) err = &dummy;
    auto *f = static_cast<sthmbcd_ctx *>(std::calloc(1, sizeof(sthmbcd_ctx)));
    if (!f) {
        *err = STHMBC_ERR_NOMEM;
        return nullptr;
    }
    const sthmbc_dec_row *row = sthmbc_find_decoder(mt);
    if (!row) {
        std::free(f);
        *err = STHMBC_ERR_ARG;
        return nullptr;
    }
    f->create = row->create;
    f->decode = row->decode;
    f->del = row->del;
    f->dbuf_alloc = sthmbc_dbuf_alloc_yuv;
    f->dbuf_free = sthmbc_dbuf_free;
    // sthmbcd_decode compares this with the caller's format to decide whether a temporary picture
    // is needed.
    f->out_fmt = SIMGP_FMT_YUV420;
    *err = 0;
    f->decoder = f->create(option, err);
    if (!f->decoder) {
        // A refusal without a code is given one here, since err 0 stands for success.
        if (*err == 0) *err = STHMBC_ERR_ARG;
        std::free(f);
        return nullptr;
    }
    f->self = f;
    f->mt = mt;
    // The tag goes in once the decoder exists, so valid accepts just finished handles.
    f->tag = STHMBCD_TAG;
    *err = 0;
    return f;
}

extern "C" void sthmbcd_delete(sthmbcd_ctx *f)
{
    if (!valid(f)) return;
    f->del(f->decoder);
    f->tag = 0;
    f->self = nullptr;
    std::free(f);
}

extern "C" int32_t sthmbcd_decode(sthmbcd_ctx *f, const sthmb_bitb *in, sthmbc_opt *opt, simgp_img *out,
                                  sthmbc_info *info)
{
    if (!valid(f)) return STHMBC_ERR_ARG;
    if (info) {
        std::memset(info, 0, sizeof *info);
        if (out) {
            // The caller's size is the default: sthmbcd_rsz writes the rectangle just when fitting
            // inside, so in its other modes the whole picture counts as covered.
            info->out_width = out->width[0];
            info->out_height = out->height[0];
        }
    }
    if (!out || out->fmt == f->out_fmt) return f->decode(f->decoder, in, opt, out, info);

    simgp_img tmp;
    int32_t rc = f->dbuf_alloc(out->width[0], out->height[0], f->out_fmt, &tmp);
    if (rc != 0) return rc;
    sthmbc_info local{};
    local.out_width = out->width[0];
    local.out_height = out->height[0];
    rc = f->decode(f->decoder, in, opt, &tmp, &local);
    if (rc < 0) {
        f->dbuf_free(&tmp);
        return rc;
    }

    // Both are shallow copies, so moving their plane pointers leaves tmp able to free its own
    // memory and the caller's descriptor as it was.
    simgp_img src = tmp;
    simgp_img dst = *out;
    if (local.out_width != out->width[0] || local.out_height != out->height[0]) {
        const int32_t x = local.out_x, y = local.out_y, w = local.out_width, h = local.out_height;
        const bool packed16 = rgb16(out->fmt) && (sthmbc_fit_flags(opt ? opt->fit : 0) & 0x4000);
        place(dst, *out, x, y, w, h, packed16);
        src.width[0] = w;
        src.height[0] = h;
        // For a 320x180 picture centred in 320x240, y is 30: luma starts at row 30 of the
        // temporary picture and chroma at row 15.
        src.plane[0] = tmp.plane[0] + x + int64_t(y) * tmp.stride[0];
        for (int p = 1; p < 3; ++p) {
            src.width[p] = (w + 1) / 2;
            src.height[p] = (h + 1) / 2;
            src.plane[p] = tmp.plane[p] + x / 2 + int64_t(y / 2) * tmp.stride[p];
        }
    }
    // Dithering is kept for the 16-bit RGB outputs; with other formats the option is ignored.
    const bool dither = opt && opt->dither && src.fmt < 100 && rgb16(out->fmt);
    const int32_t csc = dither ? simgp_csc_dither(&src, &dst) : simgp_csc(&src, &dst);
    if (info) {
        info->decoded_width = local.decoded_width;
        info->decoded_height = local.decoded_height;
        info->picture = local.picture;
        info->out_width = dst.width[0];
        info->out_height = dst.height[0];
        info->out_x = local.out_x;
        info->out_y = local.out_y;
    }
    f->dbuf_free(&tmp);
    return csc != 0 ? STHMBC_ERR_CSC : 0;
}
