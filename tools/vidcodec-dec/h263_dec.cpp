// vidcodec-dec's H.263 entry: a raw stream is fed from one start code to
// the next as the decoder consumes it; FLV units one video tag a call.
#include <stdio.h>

#include <string>

#include <vidcodec/s263.h>
#include <vidcodec/s263d.h>

#include "decoders.h"

int decode_h263(const coded_stream &in, const dec_options &, PicWriter *out)
{
    s263_init();
    vcodec_cdsc cdsc{};
    cdsc.dec.conceal = 1;
    int err = 0;
    s263d_ctx *h = s263d_create(&cdsc, &err);
    if (!h) {
        fprintf(stderr, "vidcodec-dec: h263: create failed (%d)\n", err);
        return 1;
    }
    int status = 0, pictures = 0, refused = 0, unsupported = 0;
    std::string feature;
    for (const auto &u : in.units) {
        size_t off = 0;
        while (off + 3 < u.size) {
            vcodec_bs bs{};
            bs.addr = const_cast<uint8_t *>(u.data + off);
            bs.size = bs.bsize = (int32_t)(u.size - off);
            simgp_img img;
            vcodec_stat st{};
            const int rc = s263d_decode(h, &bs, &img, &st);
            if (rc == VCODEC_ERR_NOMEM || rc == VCODEC_ERR_ARG || rc == VCODEC_ERR_NOINIT) {
                fprintf(stderr, "vidcodec-dec: h263: decode failed (%d)\n", rc);
                status = 1;
                break;
            }
            refused += rc < 0;
            if (rc == VCODEC_ERR_UNSUPPORTED) {
                unsupported++;
                if (const char *f = s263d_refused_feature(h))
                    feature = f;
            }
            pictures += rc >= 0 && st.pic_out;
            if (rc >= 0 && st.pic_out && !out->write(img)) {
                fprintf(stderr, "vidcodec-dec: h263: cannot write the picture\n");
                status = 1;
                break;
            }
            // After a refusal the decoder's scan resumes where it stopped.
            off += st.consumed > 0 ? (size_t)st.consumed : 1;
        }
        if (status)
            break;
    }
    s263d_delete(h);
    // Damaged streams decode on with concealment; one that gives no
    // picture at all is refused, naming the feature when it is one the
    // decoder does not take.
    if (!status && !pictures) {
        if (unsupported)
            fprintf(stderr, "vidcodec-dec: h263: unsupported stream: %s (%d units refused)\n", feature.c_str(),
                    refused);
        else
            fprintf(stderr, "vidcodec-dec: h263: no picture decoded (%d units refused)\n", refused);
        status = 1;
    } else if (!status && unsupported) {
        fprintf(stderr, "vidcodec-dec: h263: %d pictures refused as unsupported: %s\n", unsupported,
                feature.c_str());
    }
    return status;
}
