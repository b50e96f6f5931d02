// The YUV4MPEG2 reader of vidcodec-enc over arbitrary bytes.
#include <stdint.h>

#include <string>

#include "y4m.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    y4m_stream s;
    std::string err;
    if (y4m_parse(data, size, &s, &err))
        for (const auto &f : s.frames)
            if (f.size() != s.frame_size())
                __builtin_trap();
    return 0;
}
