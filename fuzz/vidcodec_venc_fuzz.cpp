// The H.263 and MPEG-4 Visual encoders over arbitrary create records,
// per-picture options, picture content and output capacities: every
// call either succeeds or returns a code, nothing is written past the
// capacity, and the stream written is one our decoder takes apart
// without failing on memory.
#include <stdint.h>
#include <string.h>

#include <vector>

#include <vidcodec/s263d.h>
#include <vidcodec/s263e.h>
#include <vidcodec/smp4vd.h>
#include <vidcodec/smp4ve.h>

namespace {

struct reader {
    const uint8_t *p;
    size_t n;
    uint32_t u8() { return n ? (n--, *p++) : 0; }
    int32_t i16() { return (int32_t)(int16_t)(u8() << 8 | u8()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    reader r{data, size};
    const bool mpeg4 = r.u8() & 1;
    vcodec_cdsc_enc cd{};
    cd.width = (int32_t)(r.u8() % 6) * 16 + (mpeg4 ? (int32_t)(r.u8() % 16) : 0);
    cd.height = (int32_t)(r.u8() % 6) * 16 + (mpeg4 ? (int32_t)(r.u8() % 16) : 0);
    cd.qp = (int32_t)(r.u8() % 34) - 1;
    cd.bitrate = (r.u8() & 1) ? r.i16() * 100 : 0;
    cd.framerate = (int32_t)(r.u8() % 40) - 2;
    cd.input_frames = (int32_t)(r.u8() % 6) - 1;
    cd.intra_period = (int32_t)(r.u8() % 20) - 1;
    cd.w7 = mpeg4 ? (int32_t)(r.u8() % 8) * 40 : (int32_t)(r.u8() % 4);
    cd.w8 = (int32_t)(r.u8() % 34) - 1;
    cd.w9 = (int32_t)(r.u8() % 40);
    cd.w10 = (int32_t)(r.u8() % 34) - 1;
    cd.w11 = (int32_t)(r.u8() % 34) - 1;
    cd.w12 = r.u8() & 1;
    cd.w15 = r.u8() & 1;
    int err = 0;
    void *h = mpeg4 ? (smp4v_init(), smp4ve_create(&cd, &err)) : (s263_init(), s263e_create(&cd, &err));
    if (!h)
        return 0;
    const int w16 = (cd.width + 15) & ~15, h16 = (cd.height + 15) & ~15;
    const size_t frame = (size_t)w16 * h16 * 3 / 2;
    std::vector<uint8_t> out(frame * 4 + 1024 + 16), pic(frame), stream;
    vcodec_bs bs{};
    bs.addr = out.data();
    if (mpeg4) {
        int32_t res[2];
        bs.bsize = 64;
        if (smp4ve_encode_header(h, &bs, res) == 0)
            stream.assign(out.begin(), out.begin() + res[1]);
    }
    for (int t = 0; t < 6 && r.n; t++) {
        simgp_img img{};
        if (cd.input_frames > 0) {
            if (mpeg4 ? smp4ve_get_inbuf(h, 0, &img) : s263e_get_inbuf(h, 0, &img))
                break;
        } else {
            img.plane[0] = pic.data();
            img.plane[1] = pic.data() + (size_t)w16 * h16;
            img.plane[2] = img.plane[1] + (size_t)w16 * h16 / 4;
            img.stride[0] = w16;
            img.stride[1] = img.stride[2] = w16 / 2;
        }
        // Content: a seed byte and a slope.
        const uint8_t seed = (uint8_t)r.u8(), slope = (uint8_t)r.u8();
        for (int p = 0; p < 3; p++)
            for (int y = 0; y < (p ? h16 / 2 : h16); y++)
                for (int x = 0; x < (p ? w16 / 2 : w16); x++)
                    img.plane[p][(ptrdiff_t)y * img.stride[p] + x] = (uint8_t)(seed + slope * (x + y * 3) + t);
        vcodec_enc_opt opt{};
        const uint32_t o = r.u8();
        opt.force_intra = o & 1;
        opt.skip = (o >> 1) & 1;
        opt.qp = (o & 4) ? (int32_t)(r.u8() % 40) : 0;
        opt.bitrate = (o & 8) ? r.i16() * 50 : 0;
        opt.framerate = (o & 16) ? (int32_t)(r.u8() % 40) - 2 : 0;
        opt.packet_size = (o & 32) ? r.i16() : 0;
        const int32_t cap = (int32_t)(r.u8() << 4);
        bs.bsize = cap && (size_t)cap < out.size() - 16 ? cap : (int32_t)(out.size() - 16);
        memset(out.data() + bs.bsize, 0xA5, out.size() - (size_t)bs.bsize);
        vcodec_enc_stat st{};
        const int rc = mpeg4 ? smp4ve_encode(h, &img, (o & 64) ? nullptr : &opt, &bs, &st)
                             : s263e_encode(h, &img, (o & 64) ? nullptr : &opt, &bs, &st);
        for (size_t i = (size_t)bs.bsize; i < out.size(); i++)
            if (out[i] != 0xA5)
                __builtin_trap();
        if (rc == 0)
            stream.insert(stream.end(), out.begin(), out.begin() + st.bytes);
    }
    if (mpeg4)
        smp4ve_delete(h);
    else
        s263e_delete(h);
    // Our decoder over what was written.
    vcodec_cdsc dc{};
    void *d = mpeg4 ? (void *)smp4vd_create(&dc, &err) : (void *)s263d_create(&dc, &err);
    size_t off = 0;
    while (d && off < stream.size()) {
        vcodec_bs in{};
        in.addr = stream.data() + off;
        in.size = in.bsize = (int32_t)(stream.size() - off);
        simgp_img img{};
        vcodec_stat st{};
        if (mpeg4)
            smp4vd_decode((smp4vd_ctx *)d, &in, &img, &st);
        else
            s263d_decode((s263d_ctx *)d, &in, &img, &st);
        off += st.consumed > 0 ? (size_t)st.consumed : 1;
    }
    if (mpeg4)
        smp4vd_delete((smp4vd_ctx *)d);
    else
        s263d_delete((s263d_ctx *)d);
    return 0;
}
