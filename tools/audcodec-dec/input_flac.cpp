// Native FLAC files: frames come from the libvornff FLAC parser (sflacfd)
// reading the file, the decoder gets the parser's STREAMINFO run
// first and then one frame per call. --bits 16 asks for 16-bit samples,
// --bits 24 for the coded width (8, 16 or 24 bits).
#include <stdio.h>
#include <string.h>

#include <vector>

#include <audcodec/flacdec.h>
#include <vornff/sflacfd.h>

#include "dec_input.h"

namespace {

int probe(const uint8_t *d, size_t size, uint64_t)
{
    size_t at = 0;
    if (size >= 10 && !memcmp(d, "ID3", 3))
        at = 10 + ((size_t)(d[6] & 0x7F) << 21 | (size_t)(d[7] & 0x7F) << 14 |
                   (size_t)(d[8] & 0x7F) << 7 | (size_t)(d[9] & 0x7F));
    return at + 4 <= size && !memcmp(d + at, "fLaC", 4) ? 90 : 0;
}

int decode(in_file &file, const dec_options &opt, wav_writer &out)
{
    const int64_t duration = 0;
    sflacfd_info info{};
    int32_t perr = 0;
    sflacfd *p = sflacfd_create(file.table(), &duration, &info, &perr);
    if (!p) {
        fprintf(stderr, "audcodec-dec: FLAC parser: error %d\n", perr);
        return 1;
    }
    uint8_t fmt[SFLACFD_CONFIG_SIZE];
    int32_t fmt_len = 0;
    sflac_init();
    acodec_cdsc c{};
    c.flcd.interleave = 1;
    c.flcd.out_bytes = opt.bits == 16 ? 2 : 0;
    int err = 0;
    sflacd_ctx *h = sflacd_create(&c, &err);
    int rc = 0;
    if (!h || sflacfd_get_fmt(p, fmt, &fmt_len) != 0) {
        fprintf(stderr, "audcodec-dec: FLAC decoder: error %d\n", err);
        rc = 1;
    }
    acodec_stat st{};
    if (rc == 0) {
        acodec_bs m{fmt, fmt_len, fmt_len};
        const int r = sflacd_decode(h, &m, nullptr, &st);
        if (r != 0) {
            fprintf(stderr, "audcodec-dec: FLAC STREAMINFO: error %d\n", r);
            rc = 1;
        }
    }
    const int max_block = info.max_block > 0 ? info.max_block : SFLACD_MAX_BLOCK;
    const int max_ch = info.channels > 0 ? info.channels : SFLACD_MAX_CHANNELS;
    std::vector<uint8_t> frame(static_cast<size_t>(info.max_frame > 0 ? info.max_frame : 1 << 20));
    std::vector<uint8_t> pcm_buf(static_cast<size_t>(max_block) * static_cast<size_t>(max_ch) * 4);
    acodec_pcm pcm{};
    pcm.buf[0] = pcm_buf.data();
    int decoded = 0, refused = 0;
    while (rc == 0) {
        int32_t len = 0;
        int64_t t0 = 0, t1 = 0;
        const int32_t g = sflacfd_get_frm(p, frame.data(), static_cast<int32_t>(frame.size()), &len,
                                          &t0, &t1);
        if (g == 1)
            break;
        if (g == SFLACFD_ERR_TOOBIG)
            continue;
        if (g != 0) {
            fprintf(stderr, "audcodec-dec: FLAC parser: error %d\n", g);
            rc = 1;
            break;
        }
        acodec_bs in{frame.data(), len, len};
        const int r = sflacd_decode(h, &in, &pcm, &st);
        if (r != 0) {
            if (refused++ < 10)
                fprintf(stderr, "audcodec-dec: FLAC frame at %lld: error %d\n", (long long)t0, r);
            continue;
        }
        if (!st.frame_out)
            continue;
        const int wav_bits = pcm.bits <= 8 ? 8 : pcm.bits <= 16 ? 16 : 24;
        if (!out.formatted() && !out.set_format(pcm.channels, pcm.rate, wav_bits)) {
            fprintf(stderr, "audcodec-dec: FLAC: unsupported output %d ch %d bits\n", pcm.channels,
                    pcm.bits);
            rc = 1;
            break;
        }
        // WAVE holds 8-bit samples unsigned.
        if (pcm.bits <= 8)
            for (int i = 0; i < pcm.bytes[0]; i++)
                pcm_buf[static_cast<size_t>(i)] ^= 0x80;
        if (!out.write(pcm_buf.data(), static_cast<size_t>(pcm.bytes[0]))) {
            rc = 1;
            break;
        }
        decoded++;
    }
    if (refused)
        fprintf(stderr, "audcodec-dec: FLAC: %d frame(s) refused\n", refused);
    if (rc == 0 && refused && !decoded) {
        fprintf(stderr, "audcodec-dec: FLAC: every frame refused\n");
        rc = 1;
    }
    sflacd_delete(h);
    sflacfd_delete(p);
    return rc;
}

}  // namespace

extern const dec_input input_flac = {"flac", probe, decode};
