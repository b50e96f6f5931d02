// thumbdec-dec h264: an Annex B stream, passed whole with option 0.
#include <cstddef>

#include "inputs.h"

bool h264_input(const std::vector<uint8_t> &file, thumbdec_input *in)
{
    // A start code prefix within the first bytes.
    bool found = false;
    for (std::size_t i = 0; i + 3 <= file.size() && i < 64 && !found; ++i)
        found = file[i] == 0 && file[i + 1] == 0 && file[i + 2] == 1;
    if (!found) return false;
    in->mt = 104;
    in->option = 0;
    in->block = file;
    return true;
}
