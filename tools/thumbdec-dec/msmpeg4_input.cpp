// thumbdec-dec msmpeg4v3 / wmv1: a Matroska file (ffmpeg writes these
// codecs as V_MS/VFW/FOURCC) read with libvornff's Matroska parser; the
// first video track's size and its first frame make input framing 3.
#include "inputs.h"

namespace {

bool framed(const std::vector<uint8_t> &file, int32_t mt, thumbdec_input *in)
{
    int32_t w = 0, h = 0;
    std::vector<uint8_t> frame;
    if (!mkv_first_frame(file, &w, &h, &frame)) return false;
    const uint32_t n = uint32_t(frame.size());
    in->mt = mt;
    in->option = 3;
    in->block = {uint8_t(w >> 8), uint8_t(w), uint8_t(h >> 8), uint8_t(h),
                 uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
    in->block.insert(in->block.end(), frame.begin(), frame.end());
    return true;
}

} // namespace

bool msmpeg4v3_input(const std::vector<uint8_t> &file, thumbdec_input *in) { return framed(file, 110, in); }
bool wmv1_input(const std::vector<uint8_t> &file, thumbdec_input *in) { return framed(file, 105, in); }
