// AAC in ADTS or ADIF files, split by the libvornff AAC parser reading
// the file.
#include <stdio.h>
#include <string.h>

#include <vector>

#include <audcodec/saacd.h>
#include <vornff/saacfd.h>

#include "dec_input.h"

namespace {

int probe(const uint8_t *d, size_t n, uint64_t)
{
    if (n >= 4 && !memcmp(d, "ADIF", 4))
        return 80;
    if (n >= 7 && d[0] == 0xFF && (d[1] & 0xF6) == 0xF0) {
        const size_t len = (size_t(d[3] & 3) << 11) | (size_t(d[4]) << 3) | (d[5] >> 5);
        if (len >= 7 && (len + 2 > n || (d[len] == 0xFF && (d[len + 1] & 0xF6) == 0xF0)))
            return 60;
        return 20;
    }
    return 0;
}

int decode(in_file &file, const dec_options &opt, wav_writer &out)
{
    const int64_t hint = SAACFD_HINT_NONE;
    saacfd_info info{};
    int32_t err = 0;
    saacfd *p = saacfd_create(file.table(), &hint, &info, &err);
    if (!p) {
        fprintf(stderr, "audcodec-dec: not an ADTS/ADIF AAC file (%d)\n", err);
        return 1;
    }
    uint8_t asc[8];
    int32_t asc_len = 0;
    const bool have_asc = saacfd_get_fmt(p, asc, sizeof asc, &asc_len) == 0 && asc_len > 0;

    saac_init();
    acodec_cdsc c{};
    c.aacd.interleave = 1;
    c.aacd.format = opt.bits == 24 ? 3 : 0;
    c.aacd.rate = info.sample_rate;
    c.aacd.chcfg = info.channels;
    saacd_ctx *h = saacd_create(&c, &err);
    if (!h) {
        fprintf(stderr, "audcodec-dec: decoder create failed (%d)\n", err);
        saacfd_delete(p);
        return 1;
    }
    if (have_asc)
        saacd_decode_asi(h, asc, asc_len);

    std::vector<uint8_t> unit(SAACFD_MAX_FRAME);
    std::vector<uint8_t> pcm_buf(SAACD_MAX_FRAME * SAACD_MAX_CHANNELS * 3);
    acodec_stat st{};
    int bad = 0, good = 0, rc = 0;
    for (;;) {
        int32_t len = 0;
        int64_t t0 = 0, t1 = 0;
        const int32_t r = saacfd_get_frm(p, unit.data(), int32_t(unit.size()), &len, &t0, &t1);
        if (r == 1)
            break;
        if (r != 0) {
            if (r == SAACFD_ERR_FORMAT) {
                bad++;
                continue;
            }
            fprintf(stderr, "audcodec-dec: parser error %d\n", r);
            rc = 1;
            break;
        }
        acodec_bs bs{unit.data(), len, len};
        acodec_pcm pcm{};
        pcm.buf[0] = pcm_buf.data();
        if (saacd_decode(h, &bs, &pcm, &st) != 0) {
            bad++;  // dropped; the next unit overlaps with the last good one
            continue;
        }
        good++;
        if (!out.formatted() && !out.set_format(pcm.channels, pcm.rate, pcm.bits)) {
            fprintf(stderr, "audcodec-dec: unsupported output format\n");
            rc = 1;
            break;
        }
        if (!out.write(pcm_buf.data(), size_t(pcm.bytes[0]))) {
            fprintf(stderr, "audcodec-dec: write error\n");
            rc = 1;
            break;
        }
    }
    if (bad)
        fprintf(stderr, "audcodec-dec: %d access unit(s) dropped\n", bad);
    if (!good && !rc) {
        fprintf(stderr, "audcodec-dec: nothing decoded\n");
        rc = 1;
    }
    saacd_delete(h);
    saacfd_delete(p);
    return rc;
}

}  // namespace

extern const dec_input input_aac = {"aac", probe, decode};
