// libFuzzer target: the engine's helpers (detail flags, cover
// information, UTF-8 test, VC-1 sequence layer, detection over the
// memory source) and the fit step with geometry taken from the input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <mediathumb/sthmb.h>
#include <mediathumb/sthmbc.h>

namespace {

void fit(const uint8_t *d)
{
    // source and destination sizes 1..256, crop, fit flags
    const int sw = d[0] + 1, sh = d[1] + 1, dw = d[2] + 1, dh = d[3] + 1;
    sthmbc_opt opt{d[4] & 1 ? d[5] : 0, d[4] & 2 ? d[6] : 0, int32_t(d[7] | d[8] << 8), 0};
    const size_t schroma = size_t((sw + 1) / 2) * ((sh + 1) / 2), dchroma = size_t((dw + 1) / 2) * ((dh + 1) / 2);
    std::vector<uint8_t> src(size_t(sw) * sh + 2 * schroma, 0x40), dst(size_t(dw) * dh + 2 * dchroma, 0);
    simgp_img s{}, o{};
    s.fmt = o.fmt = SIMGP_FMT_YUV420;
    s.width[0] = sw;
    s.height[0] = sh;
    s.stride[0] = sw;
    s.plane[0] = src.data();
    o.width[0] = dw;
    o.height[0] = dh;
    o.stride[0] = dw;
    o.plane[0] = dst.data();
    for (int p = 1; p < 3; ++p) {
        s.width[p] = sw / 2;
        s.height[p] = sh / 2;
        s.stride[p] = (sw + 1) / 2;
        s.plane[p] = src.data() + size_t(sw) * sh + (p - 1) * schroma;
        o.width[p] = (dw + 1) / 2;
        o.height[p] = (dh + 1) / 2;
        o.stride[p] = (dw + 1) / 2;
        o.plane[p] = dst.data() + size_t(dw) * dh + (p - 1) * dchroma;
    }
    sthmbc_info info{};
    sthmbcd_rsz(&s, &opt, &o, &info);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const int32_t n = int32_t(size);
    sthmb_get_details(104, data, n);
    sthmb_get_details(102, data, n);
    sthmb_check_utf8(data, n);
    sthmb_cover c{};
    c.addr = const_cast<uint8_t *>(data);
    c.data_size = int64_t(size);
    sthmb_info_img img;
    for (int32_t t : {500, 501, 502, 503, 699}) {
        c.mt = t;
        sthmb_get_img_info(&c, &img);
    }
    uint8_t slm[36];
    sthmb_vc1_enc_slm(data, n, slm, 64, 48);

    sthmb_mem_src src{data, 0, int64_t(size)};
    scmn_mfal t{};
    t.open = sthmb_mem_open;
    t.close = sthmb_mem_close;
    t.read = sthmb_mem_read;
    t.write = sthmb_mem_write;
    t.tell = sthmb_mem_tell;
    t.seek = sthmb_mem_seek;
    t.skip = sthmb_mem_skip;
    t.size = sthmb_mem_size;
    t.user = &src;
    void *f = t.open(&t, 0);
    if (f) {
        int32_t type;
        sthmb_get_file_type(&t, f, &type);
        t.close(f);
    }
    if (size >= 9) fit(data);
    return 0;
}
