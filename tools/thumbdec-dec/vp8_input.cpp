#include <cstring>

#include "inputs.h"

bool vp8_input(const std::vector<uint8_t> &file, thumbdec_input *in)
{
    static const size_t kIvfHeader = 32;
    if (file.size() < kIvfHeader || std::memcmp(file.data(), "DKIF", 4) != 0)
        return false;
    in->mt = 119;
    in->option = 2;
    in->block.assign(file.begin() + long(kIvfHeader), file.end());
    return true;
}
