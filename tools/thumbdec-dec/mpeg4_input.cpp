// thumbdec-dec mpeg4: a raw MPEG-4 Visual stream (ffmpeg -f m4v) as it
// stands; the decoder finds its units by their start codes.
#include "inputs.h"

bool mpeg4_input(const std::vector<uint8_t> &file, thumbdec_input *in)
{
    if (file.size() < 4 || file[0] || file[1] || file[2] != 1) return false;
    in->mt = 102;
    in->option = 0;
    in->block = file;
    return true;
}
