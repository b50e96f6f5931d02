// thumbdec-dec h263: the stream as it stands; the decoder finds its
// pictures by their start codes.
#include "inputs.h"

bool h263_input(const std::vector<uint8_t> &file, thumbdec_input *in)
{
    // 0000 0000 0000 0000 1 begins both the H.263 picture start code and
    // the Sorenson one.
    if (file.size() < 3 || file[0] || file[1] || !(file[2] & 0x80)) return false;
    in->mt = 103;
    in->option = 0;
    in->block = file;
    return true;
}
