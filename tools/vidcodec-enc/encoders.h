// The codec entries of vidcodec-enc: each encodes a parsed YUV4MPEG2
// stream into the raw stream ffmpeg reads and returns the exit status.
#ifndef TOOLS_VIDCODEC_ENC_ENCODERS_H
#define TOOLS_VIDCODEC_ENC_ENCODERS_H

#include <stdio.h>

#include "y4m.h"

struct enc_options {
    int bitrate_kbits = 0;  // 0: constant QP
    int qp = -1;            // -1: the encoder's default
    int gop = 0;            // 0: the encoder's default
};

int h264_encode(const y4m_stream &in, const enc_options &opt, FILE *out);

#endif
