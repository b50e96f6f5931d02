// thumbdec-dec wmv2: a Matroska file (ffmpeg writes WMV2 as
// V_MS/VFW/FOURCC) read with libvornff's Matroska parser; the first video
// track's size, the 4 configuration bytes after the 40-byte
// BITMAPINFOHEADER of its codec private data, and its first frame make
// input framing 4. The parser hands out no format data for VFW tracks, so
// the codec private element is found here.
#include <cstring>

#include "inputs.h"

namespace {

uint32_t le32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// The 4 bytes after a 40-byte BITMAPINFOHEADER of FourCC WMV2 held in a
// CodecPrivate element (ID 63 A2, a size of at least 44 bytes).
bool wmv2_config(const std::vector<uint8_t> &file, uint8_t cfg[4])
{
    for (size_t i = 0; i + 3 < file.size(); ++i) {
        if (file[i] != 0x63 || file[i + 1] != 0xA2 || !file[i + 2]) continue;
        // EBML size: its length is the count of leading zero bits plus one.
        size_t len = 1;
        while (!(file[i + 2] & (0x80 >> (len - 1)))) ++len;
        if (i + 2 + len > file.size()) continue;
        uint64_t size = file[i + 2] & (0xFF >> len);
        for (size_t k = 1; k < len; ++k) size = size << 8 | file[i + 2 + k];
        const size_t at = i + 2 + len;
        if (size < 44 || at + 44 > file.size()) continue;
        const uint8_t *bih = &file[at];
        if (le32(bih) < 40 || std::memcmp(bih + 16, "WMV2", 4) != 0) continue;
        std::memcpy(cfg, bih + 40, 4);
        return true;
    }
    return false;
}

} // namespace

bool wmv2_input(const std::vector<uint8_t> &file, thumbdec_input *in)
{
    int32_t w = 0, h = 0;
    std::vector<uint8_t> frame;
    uint8_t cfg[4];
    if (!wmv2_config(file, cfg) || !mkv_first_frame(file, &w, &h, &frame)) return false;
    const uint32_t n = uint32_t(frame.size());
    in->mt = 106;
    in->option = 4;
    in->block = {uint8_t(w >> 8), uint8_t(w), uint8_t(h >> 8), uint8_t(h), cfg[0], cfg[1], cfg[2], cfg[3],
                 uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
    in->block.insert(in->block.end(), frame.begin(), frame.end());
    return true;
}
