// The decoders vidcodec-dec drives, one function per codec of its table.
#ifndef TOOLS_VIDCODEC_DEC_DECODERS_H
#define TOOLS_VIDCODEC_DEC_DECODERS_H

#include "containers.h"
#include "pic_writer.h"

struct dec_options {
    int threads = 1;
    bool verbose = false;  // -v: how the stream is decoded, on stderr
};

// Decodes the units into the writer (which it may give the stream's
// time base and aspect ratio before the first picture); 0, or one line
// on stderr and 1.
int decode_h263(const coded_stream &in, const dec_options &opt, PicWriter *out);
int decode_mpeg4(const coded_stream &in, const dec_options &opt, PicWriter *out);
int decode_h264(const coded_stream &in, const dec_options &opt, PicWriter *out);

#endif
