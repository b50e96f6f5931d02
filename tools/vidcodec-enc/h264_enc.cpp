// vidcodec-enc h264: Annex B byte stream from libvidcodec's H.264
// encoder. Constant QP (default 26) or, with --bitrate, rate control with
// an IDR picture every --gop pictures (default 2 s).
#include <string.h>

#include <vector>

#include <vidcodec/s264e.h>

#include "enc_codecs.h"

namespace {

// Rounds to the nearest whole rate, then clamps to 1..S264E_MAX_FRAMERATE: 30000/1001 gives 30 and
// 1/3 gives 1. An unknown denominator counts as 25.
int framerate_of(const y4m_stream &in)
{
    const int fps = in.rate_den > 0 ? (in.rate_num + in.rate_den / 2) / in.rate_den : 25;
    return fps < 1 ? 1 : fps > S264E_MAX_FRAMERATE ? S264E_MAX_FRAMERATE : fps;
}

// Writes the first bytes of the buffer that bs describes; a short write gives false.
bool put(FILE *out, const vcodec_bs &bs, int bytes) { return fwrite(bs.addr, 1, bytes, out) == (size_t)bytes; }

}  // namespace

// Codes SPS, PPS and then each picture through one buffer, writing each result before the next
// call overwrites it. Returns 0 or 1.
int h264_encode(const y4m_stream &in, const enc_options &opt, FILE *out)
{
    s264_init();
    vcodec_cdsc cd;
    memset(&cd, 0, sizeof cd);
    const int fps = framerate_of(in);
    cd.word[S264E_CFG_WIDTH] = in.width;
    cd.word[S264E_CFG_HEIGHT] = in.height;
    cd.word[S264E_CFG_FRAMERATE] = fps;
    cd.word[S264E_CFG_REF_FRAMES] = 1;
    cd.word[S264E_CFG_ANNEXB] = 1;
    cd.word[S264E_CFG_DEBLOCK] = 1;
    // With a bitrate the quantiser may move between 10 and 51, and an unset QP is passed as 0
    // rather than as the constant-QP default of 26.
    if (opt.bitrate_kbits > 0) {
        cd.word[S264E_CFG_BITRATE] = opt.bitrate_kbits * 1000;
        cd.word[S264E_CFG_QP] = opt.qp >= 0 ? opt.qp : 0;
        cd.word[S264E_CFG_QP_MIN] = 10;
        cd.word[S264E_CFG_QP_MAX] = 51;
        // A gop of 0 or 1 gives two seconds' worth of pictures, 60 at 30 fps.
        cd.word[S264E_CFG_IDR_PERIOD] = opt.gop > 1 ? opt.gop : 2 * fps;
    } else {
        cd.word[S264E_CFG_QP] = opt.qp >= 0 ? opt.qp : 26;
        // Without rate control an unset gop is passed on as 0, with no period worked out from the
        // frame rate.
        cd.word[S264E_CFG_IDR_PERIOD] = opt.gop > 0 ? opt.gop : 0;
    }
    int err = 0;
    s264e_ctx *enc = s264e_create(&cd, &err);
    if (!enc) {
        fprintf(stderr, "vidcodec-enc: h264 encoder refused the stream (%d)\n", err);
        return 1;
    }
    // Room for any picture: the samples four times over.
    std::vector<uint8_t> buf(4 * in.frame_size() + 4096 + (size_t)in.width * in.height * 4);
    // Filled by position, so this line depends on the field order of vcodec_bs. It points into
    // buf, which must keep its size until the last picture is written.
    vcodec_bs bs{buf.data(), (int32_t)buf.size(), (int32_t)buf.size(), 0, 0};
    s264e_stat st;
    int rc = 0;
    // The order matters: a decoder needs the SPS before the PPS and both before the pictures. The
    // || chain stops at the first failure, and the loop below is then skipped.
    if (s264e_encode_sps(enc, &bs, &st) || !put(out, bs, st.bytes) || s264e_encode_pps(enc, &bs, &st) ||
        !put(out, bs, st.bytes))
        rc = 1;
    // Rounded up as 4:2:0 files store it: a width of 175 gives 88 chroma columns.
    const int cw = (in.width + 1) / 2, ch = (in.height + 1) / 2;
    for (size_t i = 0; !rc && i < in.frames.size(); i++) {
        const uint8_t *f = in.frames[i];
        simgp_img pic;
        memset(&pic, 0, sizeof pic);
        pic.width[0] = in.width;
        pic.height[0] = in.height;
        pic.width[1] = pic.width[2] = cw;
        pic.height[1] = pic.height[2] = ch;
        pic.stride[0] = in.width;
        pic.stride[1] = pic.stride[2] = cw;
        // The cast only satisfies the non-const plane type. The frames are read in place from
        // main's read-only mapping, so the encoder must not write to these planes.
        pic.plane[0] = const_cast<uint8_t *>(f);
        pic.plane[1] = const_cast<uint8_t *>(f) + (size_t)in.width * in.height;
        pic.plane[2] = pic.plane[1] + (size_t)cw * ch;
        pic.fmt = SIMGP_FMT_YUV420;
        // Set back to the full capacity for each picture, so no value left by an earlier call
        // carries over.
        bs.size = (int32_t)buf.size();
        const int r = s264e_encode(enc, &pic, nullptr, &bs, &st);
        if (r || !put(out, bs, st.bytes)) {
            // A code of 0 in this message means that the encoding went through and the write
            // failed.
            fprintf(stderr, "vidcodec-enc: h264 picture %zu failed (%d)\n", i, r);
            rc = 1;
        }
    }
    s264e_delete(enc);
    return rc;
}
