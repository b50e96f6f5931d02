// A bounded reader of YUV4MPEG2 files with 4:2:0 pictures, the input of
// vidcodec-enc.
#ifndef TOOLS_VIDCODEC_ENC_Y4M_H
#define TOOLS_VIDCODEC_ENC_Y4M_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

struct y4m_stream {
    int width = 0, height = 0;
    int rate_num = 25, rate_den = 1;  // frame rate (F); 25/1 when absent
    int sar_num = 0, sar_den = 1;     // A; 0/1 unknown
    // Frame bytes inside the parsed buffer (valid as long as it is): Y
    // (width x height), then Cb and Cr of ceil(width/2) x ceil(height/2),
    // each frame frame_size() long.
    std::vector<const uint8_t *> frames;
    size_t frame_size() const;
};

// Parses a whole file; false with a one-line reason in *err for anything
// that is not 4:2:0 YUV4MPEG2 of 2..4080 pixels a side, or is truncated.
bool y4m_parse(const uint8_t *data, size_t size, y4m_stream *out, std::string *err);

#endif
