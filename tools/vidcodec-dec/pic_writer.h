// Output of decoded pictures: ffmpeg's framemd5 text (as written by
// "ffmpeg -fflags +bitexact ... -f framemd5 -pix_fmt yuv420p", header
// lines included, so the two diff clean) or raw yuv420p frames one
// after the other. Pictures are simgp_img descriptions of 4:2:0 planes;
// only the visible width x height (chroma halves, rounded up as
// yuv420p rounds them) is written. A picture of another size than the
// first is written at its own size (the framemd5 header keeps the first
// one's dimensions, as "ffmpeg -autoscale 0" writes it).
#ifndef TOOLS_VIDCODEC_DEC_PIC_WRITER_H
#define TOOLS_VIDCODEC_DEC_PIC_WRITER_H

#include <stdio.h>

#include <string>

#include <vornscmn/simgp_img.h>

// What the framemd5 header says. ffmpeg counts pictures in a time base of
// one over the stream's frame rate, so pts = dts = picture index.
struct pic_stream_info {
    int tb_num = 1, tb_den = 25;  // time base of the frame counter
    int sar_num = 0, sar_den = 1; // sample aspect ratio; 0/1 unknown
};

class PicWriter {
public:
    virtual ~PicWriter() = default;
    // Replaces the header information; it takes effect only before the
    // first picture (a decoder learns the frame rate from its headers).
    virtual void set_info(const pic_stream_info &info) = 0;
    // Replaces the sample aspect ratio alone, likewise only before the
    // first picture (0/1: unknown).
    virtual void set_sar(int num, int den) = 0;
    // Writes one picture; false on a write error or an empty picture.
    virtual bool write(const simgp_img &pic) = 0;
    // Flushes and closes; false on a write error.
    virtual bool finish() = 0;
    // Cuts what the output file held before (done at the first picture or
    // at finish() when not called before); false when that failed.
    virtual bool prepare() { return true; }
};

// By the name's ending: ".framemd5" or ".yuv"; null for anything else.
PicWriter *pic_writer_open(const std::string &path, const pic_stream_info &info);

// Writes through `inner` (taken over) on a thread of its own: write()
// copies the picture and returns while the one before is still being
// written (at most `depth` pictures wait). A write error comes back from
// a later write() or from finish(). When the thread cannot start, inner
// itself comes back.
PicWriter *pic_writer_behind(PicWriter *inner, int depth = 3);

// The bytes of one picture in yuv420p order (Y, then Cb, then Cr rows);
// the second form fills out, keeping its storage for the next picture.
std::string pic_yuv420p(const simgp_img &pic);
void pic_yuv420p(const simgp_img &pic, std::string &out);

#endif
