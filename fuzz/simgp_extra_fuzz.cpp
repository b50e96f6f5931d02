// Integer resizer, DCT-domain resizer, transcode path, anaglyph,
// deblocking and detail filter over geometries taken from the input.
// Every plane buffer is exactly stride x buffer height bytes.
#include <vornscmn/scmn_irsz.h>
#include <vornscmn/simgp_dbf.h>
#include <vornscmn/simgp_dct_rsz.h>
#include <vornscmn/simgp_fpa.h>
#include <vornscmn/simgp_txc.h>
#include <vornscmn/simgp_vqe.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

struct In {
    const uint8_t *p;
    size_t n, i = 0;
    int byte() { return i < n ? p[i++] : 0; }
    int range(int lo, int hi) { return lo + byte() % (hi - lo + 1); }
};

struct Pic {
    simgp_img img = {};
    std::vector<uint8_t> buf[3];
    void plane(int p, int w, int h, int stride, int bh, In &in)
    {
        img.width[p] = w;
        img.height[p] = h;
        img.stride[p] = stride;
        img.buf_height[p] = bh;
        const long n = stride > 0 && bh > 0 ? long(stride) * bh : 0;
        buf[p].assign(static_cast<size_t>(n), static_cast<uint8_t>(in.byte()));
        img.plane[p] = n ? buf[p].data() : nullptr;
    }
};

void nv12_like(Pic &pic, int fmt, In &in, int maxw, bool even = false)
{
    const int w = in.range(1, maxw), h = in.range(1, maxw);
    int s = w + in.range(0, 40);
    const int bh = h + in.range(0, 9);
    if (even) // chroma pair rows 2-byte aligned, as decoders give them
        s += s & 1;
    pic.img.fmt = fmt;
    pic.img.layout = in.range(0, 2);
    pic.plane(0, w, h, s, bh, in);
    if (fmt == SIMGP_FMT_YUV420) {
        pic.plane(1, w / 2, h / 2, s / 2 + in.range(0, 3), bh / 2, in);
        pic.plane(2, w / 2, h / 2, s / 2 + in.range(0, 3), bh / 2, in);
    } else {
        pic.plane(1, w / 2, h / 2, s, bh / 2 + in.range(0, 1), in);
    }
}

void irsz(In &in)
{
    static const int fmts[] = {20, 21, 23, 25, 29, 22};
    const int f = fmts[in.range(0, 5)], bpp_s = f == 20 ? 1 : f == 25 ? 2 : f == 29 ? 4 : 3;
    const int bpp_d = f == 20 ? 1 : (f == 23 || f == 25) ? 2 : f == 29 ? 4 : 3;
    scmn_irsz_cfg cfg;
    cfg.fmt = f;
    cfg.mode = in.range(9, 12);
    cfg.src_w = in.range(0, 80);
    cfg.src_h = in.range(0, 80);
    cfg.src_row = cfg.src_w + in.range(0, 5) - 1;
    cfg.band_rows = 1 << in.range(0, 6);
    cfg.dst_w = in.range(0, 90);
    cfg.dst_h = in.range(0, 90);
    cfg.dst_row = cfg.dst_w + in.range(0, 3);
    std::vector<uint8_t> dst(static_cast<size_t>(cfg.dst_row > 0 ? cfg.dst_row : 0) *
                             (cfg.dst_h > 0 ? cfg.dst_h : 0) * bpp_d + 1);
    cfg.dst = dst.data();
    int err;
    scmn_irsz_ctx *c = scmn_irsz_create(&cfg, &err);
    if (!c)
        return;
    if (cfg.mode == 10) {
        std::vector<uint8_t> src(static_cast<size_t>(cfg.src_row) * cfg.src_h * bpp_s, 7);
        scmn_irsz(c, src.data(), 0, 0);
    } else {
        std::vector<uint8_t> band(static_cast<size_t>(cfg.src_row) * cfg.band_rows * bpp_s, 9);
        for (int k = 0; k < 20 && in.i < in.n; ++k)
            scmn_irsz(c, band.data(), cfg.band_rows * in.range(-1, 8), cfg.band_rows + in.range(-1, 1) / 1 * (in.byte() & 1));
    }
    scmn_irsz_delete(c);
}

void dct(In &in)
{
    Pic s, d;
    nv12_like(s, in.range(0, 3) ? SIMGP_FMT_NV12 : SIMGP_FMT_YUV420, in, 96);
    nv12_like(d, in.range(0, 1) ? SIMGP_FMT_NV12 : SIMGP_FMT_YUV420, in, 48);
    simgp_img pair[2] = {s.img, d.img};
    simgp_rsz_new_ctx ctx;
    int16_t *y = nullptr, *x = nullptr;
    const int mode = in.range(0, 5);
    if (simgp_rsz_new_init(pair, &ctx, &y, &x, mode) == 0) {
        simgp_rsz_new(&s.img, &d.img, &ctx, &y, &x);
        simgp_rsz_new_deinit(pair, &ctx, &y, &x);
    }
    simgp_rsz_new(&s.img, &d.img, &ctx, &y, &x); // released context
}

void txc(In &in)
{
    Pic s, d;
    nv12_like(s, in.range(0, 1) ? SIMGP_FMT_NV12 : SIMGP_FMT_YUV420, in, 96, true);
    nv12_like(d, SIMGP_FMT_NV12, in, 48, true);
    // Rows of the NV12 destination as its packed geometry says.
    d.img.stride[1] = d.img.stride[0];
    d.plane(1, d.img.width[0] / 2, d.img.height[0] / 2, d.img.stride[0], d.img.height[0] / 2 + 1, in);
    const unsigned rot = static_cast<unsigned>(in.range(0, 4));
    simgp_img conv, pre;
    if (simgp_txc_csc_rsz_rot_init(&s.img, &d.img, rot, &conv, &pre) == 0) {
        simgp_txc_csc_rsz_rot(&s.img, &d.img, rot, &conv, &pre);
        simgp_txc_csc_rsz_rot_deinit(rot, &conv, &pre);
    }
}

void small(In &in)
{
    const int dw = in.range(0, 40), h = in.range(0, 20);
    Pic s, d;
    s.img.fmt = d.img.fmt = in.range(0, 3) ? SIMGP_FMT_RGB888 : SIMGP_FMT_RGBA8888;
    s.plane(0, 2 * dw + in.range(0, 1) - (in.byte() & 1), h, 6 * dw + in.range(0, 1), h, in);
    d.plane(0, dw, h + in.range(0, 1) - 0, 3 * dw, h + 1, in);
    simgp_fpa(&s.img, &d.img, in.range(0, 3));

    Pic p;
    const int w = in.range(1, 50), ph = in.range(1, 50);
    p.plane(0, w, ph, w + in.range(0, 4), ph, in);
    simgp_dbf8x8(p.img.plane[0], in.range(-3, 30), p.img.stride[0], w, ph);
    p.plane(1, w / 2, ph / 2, w / 2 + 1, ph / 2 + 1, in);
    p.img.plane[2] = nullptr;
    simgp_dbf8x8_yuv(&p.img, static_cast<unsigned>(in.range(0, 20)));

    Pic a, b;
    a.img.fmt = b.img.fmt = in.range(0, 3) ? SIMGP_FMT_YUV420 : SIMGP_FMT_NV12;
    a.plane(0, w, ph, w, ph, in);
    b.plane(0, w, ph, w, ph, in);
    simgp_vqe_de(&a.img, &b.img, in.range(-2, 8));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    In in{data, size};
    switch (in.range(0, 3)) {
    case 0: irsz(in); break;
    case 1: dct(in); break;
    case 2: txc(in); break;
    default: small(in); break;
    }
    return 0;
}
