// RTP-level attributes that travel with every media buffer.
#ifndef VELOTRA_MEDIAINFO_H
#define VELOTRA_MEDIAINFO_H

#include <cstdint>

namespace velotra {

enum : uint32_t {
    kMediaInfoMarker = 0x01,        // RTP marker bit
    kMediaInfoKeyFrame = 0x02,      // IDR slice or intra picture
    kMediaInfoEndOfStream = 0x08,
    kMediaInfoCodecConfig = 0x10,   // H.264 SPS/PPS or encoder configuration
    kMediaInfoCvoValid = 0x20,      // the three CVO fields are valid
};

struct MediaInfo {
    int64_t timestamp;      // µs on capture/decoder side, RTP units after encoding
    uint32_t seq;           // RTP sequence number (extended after the RTP source)
    uint32_t payloadType;
    uint32_t length;        // payload bytes
    uint32_t ssrc;
    uint32_t span;          // duration in RTP time-stamp units
    uint32_t flag;          // kMediaInfo* bits
    int64_t time;           // local time attached by the producing stage, else 0
    uint32_t asSeq;         // packets produced so far for the stream
    bool isBackFacingCamera;
    bool isVideoFlipped;
    int32_t videoOrientation;  // degrees, 0..359
};

}  // namespace velotra

#endif
