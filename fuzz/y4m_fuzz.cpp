// The YUV4MPEG2 reader of vidcodec-enc over arbitrary bytes.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "y4m.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    y4m_stream s;
    std::string err;
    if (y4m_parse(data, size, &s, &err))
        for (const uint8_t *f : s.frames)  // each frame lies inside the input
            if (f < data || s.frame_size() > size || f - data > (ptrdiff_t)(size - s.frame_size()))
                __builtin_trap();
    return 0;
}
