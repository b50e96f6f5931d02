// Records shared by both flavours of the device-information library.
#ifndef DEVINFO_TYPES_H
#define DEVINFO_TYPES_H

#include <cstddef>
#include <cstdint>

namespace devinfo {

// One file system of the `df` output, as pcsyncd reports it.
struct SizeCheckRecord {
    char name[256];
    uint32_t total_kb;
    uint32_t used_kb;
    uint32_t free_kb;
    uint32_t block_size;
};

// Flag words of the identity files (tried in this order).
enum IdentityFlag : int {
    kIdentityAhrh = 2,
    kIdentityKmem = 4,  // factorycmd only
    kIdentityDlnk = 8,
    kIdentityDakl2 = 16,
    kIdentityKmem2 = 32,
    kIdentityDlnk2 = 64,
};

// An identity output holds at least this many bytes (32 and its end).
constexpr size_t kIdentityOutSize = 33;
// The free-space text is at most this long (its end not counted).
constexpr size_t kSizeCheckTextMax = 1999;

}  // namespace devinfo

#endif
