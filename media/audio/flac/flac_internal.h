// FLAC decoder internals shared by the stream, frame and output sources.
#ifndef AUDCODEC_FLAC_INTERNAL_H
#define AUDCODEC_FLAC_INTERNAL_H

#include <cstdint>

namespace flacdec {

constexpr int kMaxChannels = 8;
constexpr int kMaxBlock = 65535;

struct StreamInfo {
    uint32_t min_block;
    uint32_t max_block;
    uint32_t min_frame;
    uint32_t max_frame;
    uint32_t rate;
    uint32_t channels;
    uint32_t bps;
    int32_t have;   // STREAMINFO was read
    int32_t fixed;  // fixed block size stream
};

struct FrameHeader {
    uint32_t rate;
    uint32_t block;
    uint32_t variable;
    uint32_t channels;
    uint32_t bps;
    uint32_t sf_type;
    uint32_t sf_wasted;
    uint32_t sf_bps;
    uint32_t assign;  // 8, 9, 10 for the stereo decorrelations, else 0
    int64_t sample_no;
    uint32_t frame_no;
};

// Frame decoder results.
constexpr int kOk = 0;
constexpr int kErrMem = -2;
constexpr int kErrUnsupported = -3;
constexpr int kErrBad = -5;
constexpr int kErrNoSync = -6;
constexpr int kErrShort = -9;
constexpr int kErrCrc = -10;

// Parses one metadata run (data starts with "fLaC"); returns 0 and the
// bytes it spans, or an error.
int parse_metadata(const uint8_t *data, int size, StreamInfo *si, int *consumed);

// True when the data is a metadata run as the decoder recognises one.
bool is_metadata(const uint8_t *data, int size);

// Finds the next frame sync at or after data; returns its offset or -1.
int find_sync(const uint8_t *data, int size);

// Parses the frame header at data (a sync position); returns 0 and the
// header length, or an error.
int parse_frame_header(const uint8_t *data, int size, const StreamInfo *si, FrameHeader *fh,
                       int *hdr_len);

// Decodes the subframes of the frame whose header (hdr_len bytes) starts at
// data into ch[0..channels-1] (each holding fh->block samples), undoes the
// decorrelation and checks the frame CRC. Returns 0 and the frame length.
int decode_subframes(const uint8_t *data, int size, int hdr_len, FrameHeader *fh,
                     int32_t *const *ch, int *frame_len);

uint8_t crc8(const uint8_t *p, int n);
uint16_t crc16(const uint8_t *p, int n);

// Sample reconstruction (exposed for the kernel tests).
void restore_fixed(int32_t *x, int n, int order);
void restore_lpc(int32_t *x, int n, const int32_t *coef, int order, int shift, bool narrow);
void restore_lpc_ref(int32_t *x, int n, const int32_t *coef, int order, int shift);

}  // namespace flacdec

#endif
