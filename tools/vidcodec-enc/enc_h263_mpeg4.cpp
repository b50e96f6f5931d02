// The H.263 and MPEG-4 Visual entries of vidcodec-enc.
#include <stdio.h>
#include <string.h>

#include <vector>

#include <vidcodec/s263e.h>
#include <vidcodec/smp4ve.h>

#include "enc_codecs.h"

namespace {

// The source picture packed at (width rounded up to 16) x (height
// rounded up to 16), edges repeated.
void pack_frame(const y4m_stream &in, size_t f, int w16, int h16, std::vector<uint8_t> &out)
{
    // Chroma sizes round up, so a 5-pixel-wide picture has 3 chroma columns.
    const int w = in.width, h = in.height, cw = (w + 1) / 2, ch = (h + 1) / 2;
    const uint8_t *src = in.frames[f];
    // The caller passes the same vector for each frame, so the storage is allocated once and then
    // reused.
    out.resize((size_t)w16 * h16 * 3 / 2);
    uint8_t *y = out.data(), *u = y + (size_t)w16 * h16, *v = u + (size_t)w16 * h16 / 4;
    // Coordinates past the source are clamped to its last row or column: with sw 18 and dw 32,
    // columns 18 to 31 repeat column 17.
    auto plane = [](const uint8_t *s, int sw, int sh, uint8_t *d, int dw, int dh) {
        for (int r = 0; r < dh; r++)
            for (int c = 0; c < dw; c++)
                d[(size_t)r * dw + c] = s[(size_t)(r < sh ? r : sh - 1) * sw + (c < sw ? c : sw - 1)];
    };
    plane(src, w, h, y, w16, h16);
    // The source planes lie back to back without row padding, so Cb starts after w * h bytes and
    // Cr a further cw * ch on.
    plane(src + (size_t)w * h, cw, ch, u, w16 / 2, h16 / 2);
    plane(src + (size_t)w * h + (size_t)cw * ch, cw, ch, v, w16 / 2, h16 / 2);
}

// Shared body of both encoders: set up, create, code each frame into one buffer and write it out.
// Returns 0, or 1 after a message on stderr.
int run(bool mpeg4, const y4m_stream &in, const enc_options &opt, FILE *out)
{
    // Rounds up to a multiple of 16: 176 stays 176, 180 becomes 192.
    const int w16 = (in.width + 15) & ~15, h16 = (in.height + 15) & ~15;
    if (!mpeg4 && (w16 != in.width || h16 != in.height)) {
        fprintf(stderr, "vidcodec-enc: h263 needs a width and height that are multiples of 16\n");
        return 1;
    }
    // Rounds to the nearest whole rate: 30000/1001 gives 30500 / 1001 = 30. A rate under one half
    // gives 0, which the framerate line below turns into 25.
    const int fps = in.rate_den > 0 ? (in.rate_num + in.rate_den / 2) / in.rate_den : 25;
    vcodec_cdsc_enc cd;
    memset(&cd, 0, sizeof cd);
    cd.width = in.width;
    cd.height = in.height;
    // Anything outside 1 to 31, including the unset -1, becomes 8.
    cd.qp = opt.qp >= 1 && opt.qp <= 31 ? opt.qp : 8;
    cd.bitrate = opt.bitrate_kbits * 1000;
    cd.framerate = fps > 0 ? fps : 25;
    cd.intra_period = opt.gop > 0 ? opt.gop : 300;
    int err = 0;
    void *h;
    if (mpeg4) {
        smp4v_init();
        h = smp4ve_create(&cd, &err);
    } else {
        s263_init();
        h = s263e_create(&cd, &err);
    }
    if (!h) {
        fprintf(stderr, "vidcodec-enc: encoder refused the settings (%d)\n", err);
        return 1;
    }
    // Four bytes per padded luma sample plus 4096: 105472 bytes for 176x144. bs.addr points into
    // this vector, so it must not be resized while the encoder is in use.
    std::vector<uint8_t> buf((size_t)w16 * h16 * 4 + 4096), pic;
    vcodec_bs bs;
    memset(&bs, 0, sizeof bs);
    bs.addr = buf.data();
    bs.bsize = (int32_t)buf.size();
    int rc = 0;
    // The MPEG-4 header goes out before the first picture; res[1] is taken as its length in bytes.
    // The H.263 path has no such step.
    if (mpeg4) {
        int32_t res[2];
        rc = smp4ve_encode_header(h, &bs, res);
        if (!rc && fwrite(buf.data(), 1, (size_t)res[1], out) != (size_t)res[1])
            rc = -1;
    }
    // The first encoder or write error ends the loop through rc.
    for (size_t f = 0; f < in.frames.size() && !rc; f++) {
        pack_frame(in, f, w16, h16, pic);
        simgp_img img;
        memset(&img, 0, sizeof img);
        // Plane offsets and strides must match the layout pack_frame produces: Y at w16 * h16,
        // then two quarter-size planes.
        img.plane[0] = pic.data();
        img.plane[1] = pic.data() + (size_t)w16 * h16;
        img.plane[2] = img.plane[1] + (size_t)w16 * h16 / 4;
        img.stride[0] = w16;
        img.stride[1] = img.stride[2] = w16 / 2;
        img.width[0] = w16;
        img.height[0] = h16;
        img.fmt = SIMGP_FMT_YUV420;
        vcodec_enc_stat st;
        memset(&st, 0, sizeof st);
        rc = mpeg4 ? smp4ve_encode(h, &img, nullptr, &bs, &st) : s263e_encode(h, &img, nullptr, &bs, &st);
        // Each picture is written before the next call reuses the buffer; a picture of zero bytes
        // writes nothing.
        if (!rc && st.bytes > 0 && fwrite(buf.data(), 1, (size_t)st.bytes, out) != (size_t)st.bytes)
            rc = -1;
    }
    // Reached on success and failure alike, so the handle is released once on each path after
    // creation.
    if (mpeg4)
        smp4ve_delete(h);
    else
        s263e_delete(h);
    // rc is -1 for a short write here, otherwise the code the encoder returned.
    if (rc) {
        fprintf(stderr, "vidcodec-enc: encoding failed (%d)\n", rc);
        return 1;
    }
    return 0;
}

}  // namespace

int encode_h263(const y4m_stream &in, const enc_options &opt, FILE *out) { return run(false, in, opt, out); }
int encode_mpeg4(const y4m_stream &in, const enc_options &opt, FILE *out) { return run(true, in, opt, out); }
