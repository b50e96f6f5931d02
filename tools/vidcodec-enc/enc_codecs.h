// The encoder entries of vidcodec-enc, one per codec family.
#ifndef TOOLS_VIDCODEC_ENC_ENC_CODECS_H
#define TOOLS_VIDCODEC_ENC_ENC_CODECS_H

#include <stdio.h>

#include "y4m.h"

struct enc_options {
    int bitrate_kbits = 0;  // 0: constant QP
    int qp = -1;            // -1: the encoder's default
    int gop = 0;            // 0: the encoder's default
};

int encode_h263(const y4m_stream &in, const enc_options &opt, FILE *out);
int encode_mpeg4(const y4m_stream &in, const enc_options &opt, FILE *out);
int h264_encode(const y4m_stream &in, const enc_options &opt, FILE *out);

#endif
