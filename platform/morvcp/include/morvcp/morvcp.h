// Capability and MIME answers of the extension library, per FourCC word
// (first character in the lowest byte, WAVE tags as small numbers).
#ifndef MORVCP_MORVCP_H
#define MORVCP_MORVCP_H

#include <cstdint>

#define MORVCP_API __attribute__((visibility("default")))

namespace android {

// A MIME string that stays valid for the life of the process.
MORVCP_API const char *FourCC2MIME(uint32_t fourcc);
MORVCP_API int isDivXSupported(uint32_t fourcc);
MORVCP_API int isAC3Supported(uint32_t fourcc);

}  // namespace android

namespace morvcp {

// Test control: force the answer of isDivXSupported / isAC3Supported for
// one FourCC (1 yes, 0 no, -1 back to the default of yes).
MORVCP_API void set_supported(uint32_t fourcc, int answer);

}  // namespace morvcp

#endif
