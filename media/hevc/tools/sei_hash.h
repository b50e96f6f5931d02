// Decoded picture hash SEI (H.265 D.3.19) of an Annex B stream, and the
// check of a decoded picture against it. The library ignores SEI; the
// tools and tests read the hashes themselves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sornet/h265dec.h"

struct SrnPictureHash {
    int type = -1;              // 0 MD5, 1 CRC, 2 checksum
    std::string plane[3];       // MD5 as hex; CRC and checksum as hex too
};

// One entry per decoded picture hash SEI, in stream order.
std::vector<SrnPictureHash> srnReadPictureHashes(const std::vector<uint8_t> &stream);

// The same hash computed over the picture's whole decoded area.
SrnPictureHash srnHashPicture(const RuxaH265PicBuf &pic, int type);
