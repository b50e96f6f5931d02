// The IVF and FLV readers of vidcodec-dec over arbitrary bytes: every
// unit they return lies inside the input.
#include <stdint.h>

#include <string>

#include "containers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    coded_stream s;
    std::string err;
    for (auto split : {ivf_split, flv_split_sorenson})
        if (split(data, size, &s, &err))
            for (const auto &u : s.units)
                if (u.data < data || u.data + u.size > data + size)
                    __builtin_trap();
    return 0;
}
