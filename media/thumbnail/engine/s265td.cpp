// HEVC thumbnail wrapper over the thumbnail HEVC decoder.
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <mediathumb/aracd.h>
#include <mediathumb/sthmbc.h>
#include <vornscmn/scmn.h>

namespace {

// Decodes one HEVC picture from a block of units and hands it to the resizer as 8-bit 4:2:0.
// Create takes a share of the process-wide decoder library and then makes a decoder. Decode feeds
// that decoder one unit at a time until a picture can be pulled, converts the picture if needed,
// resizes it and releases it. Sample depths arrive on the side, through a trace callback that
// writes into the handle. Handles share the library's user count, which is kept under a lock.
constexpr uint32_t kTag = 0x36355444u;

struct Hevc {
    uint32_t tag;
    Hevc *self;
    aracd_ctx *decoder;
    sxqk_bitb in;
    // Set only inside decode and taken out again before it returns, so it is null between calls.
    sxqk_imgb *picture;
    aracd_cdsc desc;
    aracd_stat stat;
    int32_t option;
    int32_t bit_depth_luma;   // from the parameter sets the decoder reports
    int32_t bit_depth_chroma;
};

// Gives null unless the tag matches and the record still sits at the address it was created at; a
// byte copy of a handle fails the second test.
Hevc *handle(void *h)
{
    auto *v = static_cast<Hevc *>(h);
    return v && v->tag == kTag && v->self == v ? v : nullptr;
}

// The decoder library's set-up is process-wide: it is made by the first
// live wrapper and undone by the last one, so one handle's delete never
// pulls it from under another thread's create or decode.
std::mutex g_init_lock;
int32_t g_init_users = 0;

bool library_acquire()
{
    std::lock_guard<std::mutex> lock(g_init_lock);
    // A failed set-up leaves the count at 0, so the next create tries it again.
    if (g_init_users == 0 && arac_init() != 0) return false;
    ++g_init_users;
    return true;
}

void library_release()
{
    std::lock_guard<std::mutex> lock(g_init_lock);
    if (g_init_users > 0 && --g_init_users == 0) arac_deinit();
}

uint32_t be32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The decoder's header trace: only the sample bit depths are kept (the
// picture record does not carry them).
void on_header(void *opaque, const char *name, int64_t value)
{
    auto *v = static_cast<Hevc *>(opaque);
    // Cheap first-letter test that spares most other header fields the string compares.
    if (name[0] != 'b') return;
    if (std::strcmp(name, "bit_depth_luma_minus8") == 0) v->bit_depth_luma = int32_t(8 + value);
    else if (std::strcmp(name, "bit_depth_chroma_minus8") == 0) v->bit_depth_chroma = int32_t(8 + value);
}

// End of the start-code unit that begins at p (the next start code, its
// leading zero byte excluded, or the end of the data).
int64_t unit_end(const uint8_t *p, int64_t n)
{
    int64_t i = 0;
    while (i + 2 < n && !(p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1)) ++i;
    // No start code at all: the whole rest counts as one unit.
    if (i + 2 >= n) return n;
    for (i += 3; i + 2 < n; ++i) {
        // Zeros before the next start code go to the next unit. For 00 00 01 40 AA 00 00 00 01 the
        // match is at 6 and the result is 5. The 01 of the unit's own start code stops the walk
        // back, so a unit is never empty.
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) {
            while (i > 0 && p[i - 1] == 0) --i;
            return i;
        }
    }
    return n;
}

// An 8-bit planar 4:2:0 copy of the visible part of a picture: samples
// above 8 bits are rounded to 8, 4:2:2 chroma rows averaged in pairs.
struct Picture8 {
    uint8_t *mem = nullptr;
    simgp_img img{};
    ~Picture8() { std::free(mem); }
};

uint8_t to8(uint32_t v, int shift)
{
    if (shift <= 0) return uint8_t(v);
    // Adds half a step before shifting. At 10 bits the shift is 2, and 1023 gives (1023 + 2) >> 2
    // = 256, hence the clamp to 255.
    const uint32_t r = (v + (1u << (shift - 1))) >> shift;
    return uint8_t(r > 255 ? 255 : r);
}

// Fills dst.img either with pointers into the decoder's own planes or with a copy owned by
// dst.mem. In the first case the source picture must stay unreleased while dst is in use. False
// means an empty size or a failed allocation.
bool make_8bit_420(const sxqk_imgb *src, int depth_luma, int depth_chroma, Picture8 &dst)
{
    if (src->colour == 11) {
        // already 8-bit 4:2:0: the visible window of the decoder's planes
        simgp_img &o = dst.img;
        o.fmt = SIMGP_FMT_YUV420;
        for (int k = 0; k < 3; ++k) {
            const int x0 = k ? src->crop_x / 2 : src->crop_x, y0 = k ? src->crop_y / 2 : src->crop_y;
            o.width[k] = k ? (src->width + 1) / 2 : src->width;
            o.height[k] = k ? (src->height + 1) / 2 : src->height;
            o.stride[k] = src->stride[k];
            o.buf_height[k] = o.height[k];
            o.plane[k] = static_cast<uint8_t *>(src->addr[k]) + ptrdiff_t(y0) * src->stride[k] + x0;
        }
        return src->width > 0 && src->height > 0;
    }
    // Codes 60 and 61 hold two bytes a sample; 12 and 61 have chroma at full height.
    const bool wide = src->colour == 60 || src->colour == 61;
    const bool c422 = src->colour == 12 || src->colour == 61;
    const int w = src->width, h = src->height;
    if (w <= 0 || h <= 0) return false;
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    // Odd sizes round chroma up: 5 x 3 needs 15 + 2 * (3 * 2) = 27 bytes.
    dst.mem = static_cast<uint8_t *>(std::malloc(size_t(w) * h + 2 * size_t(cw) * ch));
    if (!dst.mem) return false;
    simgp_img &o = dst.img;
    o.fmt = SIMGP_FMT_YUV420;
    o.plane[0] = dst.mem;
    o.plane[1] = dst.mem + size_t(w) * h;
    o.plane[2] = o.plane[1] + size_t(cw) * ch;
    for (int k = 0; k < 3; ++k) {
        o.width[k] = k ? cw : w;
        o.height[k] = k ? ch : h;
        o.stride[k] = o.width[k];
        o.buf_height[k] = o.height[k];
    }
    const int bytes = wide ? 2 : 1;
    for (int k = 0; k < 3; ++k) {
        const int shift = wide ? (k ? depth_chroma : depth_luma) - 8 : 0;
        const int x0 = k ? src->crop_x / 2 : src->crop_x;
        // Full-height chroma is cropped by the luma row offset, not by half of it.
        const int y0 = k && !c422 ? src->crop_y / 2 : src->crop_y;
        const auto *base = static_cast<const uint8_t *>(src->addr[k]) + size_t(x0) * bytes;
        auto sample = [&](int x, int y) -> uint32_t {
            // Strides count bytes even for two-byte samples, so the row is found on a byte pointer
            // before the cast.
            const uint8_t *row = base + ptrdiff_t(y + y0) * src->stride[k];
            return wide ? uint32_t(reinterpret_cast<const uint16_t *>(row)[x]) : row[x];
        };
        const int pw = o.width[k], ph = o.height[k];
        const int src_rows = k && c422 ? h : ph;
        for (int y = 0; y < ph; ++y) {
            uint8_t *out = o.plane[k] + size_t(y) * o.stride[k];
            if (k && c422) {
                // With an odd height the last chroma row has no partner and is averaged with
                // itself: for h = 5, y = 2 uses row 4 twice.
                const int y1 = 2 * y + 1 < src_rows ? 2 * y + 1 : 2 * y;
                for (int x = 0; x < pw; ++x) {
                    const uint32_t a = to8(sample(x, 2 * y), shift), b = to8(sample(x, y1), shift);
                    out[x] = uint8_t((a + b + 1) >> 1);
                }
            } else {
                for (int x = 0; x < pw; ++x) out[x] = to8(sample(x, y), shift);
            }
        }
    }
    return true;
}

} // namespace

extern "C" void *s265td_create(int32_t option, int32_t *err)
{
    int32_t dummy;
    if (!err) err = &dummy;
    if (option < 0 || option > 2) {
        *err = STHMBC_ERR_ARG;
        return nullptr;
    }
    auto *v = static_cast<Hevc *>(scmn_malloc_align32(sizeof(Hevc)));
    if (!v) {
        *err = STHMBC_ERR_NOMEM;
        return nullptr;
    }
    std::memset(v, 0, sizeof *v);
    if (!library_acquire()) {
        scmn_mfree_align32(v);
        *err = STHMBC_ERR_FORMAT;
        return nullptr;
    }
    v->desc.kind = 1;
    v->desc.mtal = nullptr;
    int derr = 0;
    v->decoder = aracd_create(&v->desc, &derr);
    if (!v->decoder) {
        library_release();
        scmn_mfree_align32(v);
        *err = STHMBC_ERR_FORMAT;
        return nullptr;
    }
    int one = 1, size = 4;
    aracd_config(v->decoder, ARACD_CFG_SAO_SPREAD, &one, &size);
    // Depths start at 8 before the trace is attached, so reported values replace them.
    v->bit_depth_luma = v->bit_depth_chroma = 8;
    aracd_set_trace(v->decoder, on_header, v);
    v->option = option;
    // The handle becomes valid only here, once nothing can fail any more.
    v->self = v;
    v->tag = kTag;
    *err = 0;
    return v;
}

extern "C" int32_t s265td_decode(void *h, const sthmb_bitb *in, sthmbc_opt *opt, simgp_img *out, sthmbc_info *info)
{
    Hevc *v = handle(h);
    if (!v || !in || !in->addr || int32_t(in->data_size) <= 0 || !opt) return STHMBC_ERR_ARG;
    uint8_t *p = in->addr;
    int64_t left = int32_t(in->data_size);
    // Units left over after the first picture are not read.
    while (!v->picture) {
        if (left < 5) return STHMBC_ERR_ENDED;
        int64_t unit;
        if (v->option != 0) {
            const uint32_t len = be32(p);
            // A unit must lie inside what is left of the input.
            if (len == 0 || (len & 0x80000000u) || int64_t(len) > left - 4) return STHMBC_ERR_FORMAT;
            // The length is overwritten in the caller's buffer by a start code of the same 4
            // bytes, so it must be read first, and the buffer no longer holds its lengths
            // afterwards.
            p[0] = p[1] = p[2] = 0;
            p[3] = 1;
            unit = 4 + int64_t(len);
        } else {
            // The decoder takes one unit a call: up to the next start code.
            unit = unit_end(p, left);
        }
        std::memset(&v->in, 0, sizeof v->in);
        v->in.addr = p;
        v->in.size = int(unit);
        v->in.mtype = SCMN_MT_HEVC;
        std::memset(&v->stat, 0, sizeof v->stat);
        // Preset to -1 because 0 already counts as a picture below.
        v->stat.pic_cnt = -1;
        const int r = aracd_decode(v->decoder, &v->in, &v->stat);
        // a unit without a start code (stray bytes) is passed over
        if (r < 0 && r != ARACD_ERR_NO_DATA) return STHMBC_ERR_DATA;
        p += unit;
        left -= unit;
        if (v->stat.pic_cnt >= 0) {
            int one = 1, size = 4;
            aracd_config(v->decoder, ARACD_CFG_FLUSH, &one, &size);
            sxqk_imgb *img = nullptr;
            if (aracd_pull(v->decoder, &img) == 0 && img) v->picture = img;
        }
    }
    sxqk_imgb *img = v->picture;
    v->picture = nullptr;
    Picture8 pic;
    int32_t rc;
    if (img->colour != 11 && img->colour != 12 && img->colour != 60 && img->colour != 61) {
        rc = STHMBC_ERR_FEATURE;
    } else if (!make_8bit_420(img, v->bit_depth_luma, v->bit_depth_chroma, pic)) {
        rc = STHMBC_ERR_NOMEM;
    } else {
        rc = sthmbcd_rsz(&pic.img, opt, out, info);
        if (rc == 0 && info) {
            info->decoded_width = pic.img.width[0];
            info->decoded_height = pic.img.height[0];
            info->picture = 1;
        }
    }
    // Comes after the resize, since pic may point into this picture's planes.
    if (img->release) img->release(img);
    return rc;
}

extern "C" void s265td_delete(void *h)
{
    Hevc *v = handle(h);
    if (!v) return;
    // The decoder goes before the library share, as the last release shuts the library down.
    aracd_delete(v->decoder);
    library_release();
    v->tag = 0;
    scmn_mfree_align32(v);
}
