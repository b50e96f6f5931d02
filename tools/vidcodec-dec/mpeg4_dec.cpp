// vidcodec-dec's MPEG-4 Visual entry: a raw elementary stream (or short
// video headers) is fed from one unit to the next as the decoder
// consumes it, then flushed.
#include <stdio.h>

#include <vidcodec/smp4v.h>
#include <vidcodec/smp4vd.h>

#include "decoders.h"

namespace {

// A start code prefix, or an H.263 picture start code (short video header).
bool unit_at(const uint8_t *p) { return p[0] == 0 && p[1] == 0 && (p[2] == 1 || (p[2] & 0xfc) == 0x80); }

}  // namespace

int decode_mpeg4(const coded_stream &in, const dec_options &, PicWriter *out)
{
    smp4v_init();
    vcodec_cdsc cdsc{};
    cdsc.dec.conceal = 1;
    int err = 0;
    smp4vd_ctx *h = smp4vd_create(&cdsc, &err);
    if (!h) {
        fprintf(stderr, "vidcodec-dec: mpeg4: create failed (%d)\n", err);
        return 1;
    }
    int status = 0, pictures = 0, refused = 0, unsupported = 0;
    auto take = [&](int rc, const simgp_img &img, const vcodec_stat &st) {
        if (rc == VCODEC_ERR_NOMEM || rc == VCODEC_ERR_ARG || rc == VCODEC_ERR_NOINIT) {
            fprintf(stderr, "vidcodec-dec: mpeg4: decode failed (%d)\n", rc);
            status = 1;
            return;
        }
        refused += rc < 0;
        unsupported += rc == VCODEC_ERR_UNSUPPORTED;
        pictures += rc >= 0 && st.pic_out;
        if (rc >= 0 && st.pic_out && !out->write(img)) {
            fprintf(stderr, "vidcodec-dec: mpeg4: cannot write the picture\n");
            status = 1;
        }
    };
    for (const auto &u : in.units) {
        size_t off = 0;
        // The first start code: leading garbage is skipped.
        while (off + 3 < u.size && !unit_at(u.data + off))
            off++;
        while (!status && off + 3 < u.size) {
            vcodec_bs bs{};
            bs.addr = const_cast<uint8_t *>(u.data + off);
            bs.size = bs.bsize = (int32_t)(u.size - off);
            simgp_img img;
            vcodec_stat st{};
            const int rc = smp4vd_decode(h, &bs, &img, &st);
            take(rc, img, st);
            // After a refusal the next call starts at the next start code.
            size_t next = off + (st.consumed > 0 ? (size_t)st.consumed : 1);
            if (rc < 0) {
                next = off + 1;
                while (next + 3 < u.size && !unit_at(u.data + next))
                    next++;
            }
            off = next;
        }
        if (status)
            break;
    }
    if (!status) {
        vcodec_bs bs{};
        bs.size = VCODEC_BS_SIZE_EOS;
        simgp_img img;
        vcodec_stat st{};
        take(smp4vd_decode(h, &bs, &img, &st), img, st);
    }
    smp4vd_delete(h);
    if (!status && !pictures) {
        fprintf(stderr, "vidcodec-dec: mpeg4: no picture decoded (%d units refused%s)\n", refused,
                unsupported ? ", unsupported stream features" : "");
        status = 1;
    }
    return status;
}
