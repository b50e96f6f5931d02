// The input framings of vidcodec-dec that carry their own frame
// boundaries: IVF (VP8) and FLV (Sorenson Spark video tags). Both
// readers trust nothing: every size is checked against what is left.
#ifndef TOOLS_VIDCODEC_DEC_CONTAINERS_H
#define TOOLS_VIDCODEC_DEC_CONTAINERS_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

struct coded_unit {
    const uint8_t *data;  // into the caller's buffer
    size_t size;
};

struct coded_stream {
    std::vector<coded_unit> units;  // in file order
    int width = 0, height = 0;      // from the file header, 0 when absent
    int rate_num = 0, rate_den = 0; // frames per second, 0/0 when absent
};

// IVF ("DKIF"): the 32-byte header's size and time base, then frames of
// a 12-byte header (size, 64-bit time) and the frame. A frame that runs
// past the end is an error; so is a header of another size.
bool ivf_split(const uint8_t *data, size_t size, coded_stream *out, std::string *err);

// FLV: the video tags whose codec id is 2 (Sorenson H.263), their
// payloads after the one-byte video header; the frame rate from the
// onMetaData "framerate" number when present.
bool flv_split_sorenson(const uint8_t *data, size_t size, coded_stream *out, std::string *err);

#endif
