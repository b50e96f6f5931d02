// Per-codec input preparation of thumbdec-dec: the file's bytes become
// the frame block handed to the decoder front.
#ifndef TOOLS_THUMBDEC_DEC_INPUTS_H
#define TOOLS_THUMBDEC_DEC_INPUTS_H

#include <stdint.h>

#include <vector>

struct thumbdec_input {
    int32_t mt;     // media type
    int32_t option; // input framing the engine passes
    std::vector<uint8_t> block;
};

// A raw H.263, H.263+ or Sorenson Spark stream (ffmpeg -f h263, or an
// FLV's video copied out raw), passed whole with option 0. False when it
// does not begin with a picture start code.
bool h263_input(const std::vector<uint8_t> &file, thumbdec_input *in);
// An IVF file: its 32-byte file header is skipped and the frame records
// (12-byte header, frame) are passed as they stand, option 2.
bool vp8_input(const std::vector<uint8_t> &file, thumbdec_input *in);

// An H.264 Annex B stream, passed whole with option 0.
bool h264_input(const std::vector<uint8_t> &file, thumbdec_input *in);

// A raw MPEG-4 Visual stream beginning with a start code, passed whole
// with option 0.
bool mpeg4_input(const std::vector<uint8_t> &file, thumbdec_input *in);

// The first frame of a Matroska file's first video track and the track's
// width and height (each within 1..65535). False when there is none.
bool mkv_first_frame(const std::vector<uint8_t> &file, int32_t *width, int32_t *height, std::vector<uint8_t> *frame);

// A Matroska file's first video frame in input framing 3 (its track's
// width and height, the frame behind a 4-byte big-endian length), as MS-MPEG4
// version 3 (media type 110) or WMV7 (105).
bool msmpeg4v3_input(const std::vector<uint8_t> &file, thumbdec_input *in);
bool wmv1_input(const std::vector<uint8_t> &file, thumbdec_input *in);
// A Matroska WMV2 file's first video frame in input framing 4 (size, the
// track's 4 configuration bytes, the frame behind its length), as WMV8
// (media type 106).
bool wmv2_input(const std::vector<uint8_t> &file, thumbdec_input *in);
// An RCV file (media type 107) or an advanced-profile VC-1 stream
// (118), passed whole with option 0.
bool vc1_input(const std::vector<uint8_t> &file, thumbdec_input *in);

// A RealMedia file: the first video track's configuration, then its
// first frame (libvornff's frame layout), option 2.
bool rv_input(const std::vector<uint8_t> &file, thumbdec_input *in);

#endif
