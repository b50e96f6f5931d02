// Raw records and id sets of the session and stream interfaces. Records
// cross the binder as they lie in memory (little-endian), so their sizes
// are fixed.
#ifndef VELOTRA_MEDIASTREAMTYPES_H
#define VELOTRA_MEDIASTREAMTYPES_H

#include <cstdint>

namespace velotra {

enum { kTransportAddressTextSize = 64, kPayloadCodecNameSize = 52 };

struct Media_TransportAddress_t {
    int32_t type;
    char address[kTransportAddressTextSize];  // NUL-terminated, at most 63 characters
    uint16_t portRTP;
    uint16_t portRTCP;
};

struct Media_PayloadCodecPair_t {
    char codecName[kPayloadCodecNameSize];  // NUL-terminated, at most 50 characters
    int32_t framePeriod;
    int32_t sampleRate;
    int32_t numChannels;
    int32_t maxBw;
    int32_t minBw;
    int32_t avgBw;
    int32_t sampleSize;
    int32_t payloadId;
};

struct Media_DtmfInfo_t {
    int32_t dtmfPayloadId;
    int32_t samplingFreqc;
};

static_assert(sizeof(Media_TransportAddress_t) == 72, "transport address is 72 bytes");
static_assert(__builtin_offsetof(Media_TransportAddress_t, portRTP) == 68 &&
                  __builtin_offsetof(Media_TransportAddress_t, portRTCP) == 70,
              "transport address ports");
static_assert(sizeof(Media_PayloadCodecPair_t) == 84, "payload codec pair is 84 bytes");
static_assert(__builtin_offsetof(Media_PayloadCodecPair_t, sampleSize) == 76 &&
                  __builtin_offsetof(Media_PayloadCodecPair_t, payloadId) == 80,
              "payload codec pair fields");
static_assert(sizeof(Media_DtmfInfo_t) == 8, "DTMF info is 8 bytes");

enum Media_Direction : int32_t {
    MEDIA_DIRECTION_INACTIVE = 0,
    MEDIA_DIRECTION_RECV_ONLY = 1,
    MEDIA_DIRECTION_SEND_ONLY = 2,
    MEDIA_DIRECTION_SEND_RECV = 3,
};

enum Media_StreamType : int32_t {
    MEDIA_STREAM_TYPE_AUDIO = 1,
    MEDIA_STREAM_TYPE_VIDEO = 2,
};

// Stream configuration ids (SetStreamConfig / GetStreamConfig).
enum Media_StreamConfig_t : int32_t {
    MEDIA_STREAM_ADD_RECV_CODEC = 101,
    MEDIA_STREAM_REMOVE_RECV_CODEC = 102,
    MEDIA_STREAM_SEND_CODEC = 103,
    MEDIA_STREAM_REMOVE_SEND_CODEC = 104,
    MEDIA_STREAM_CONFIG_105 = 105,
    MEDIA_STREAM_DTMF_CONFIG = 106,
    MEDIA_STREAM_DTMF_EVENT_SET = 107,
    MEDIA_STREAM_DTMF_PAUSE_DURATION = 108,
    MEDIA_STREAM_CONFIG_109 = 109,
    MEDIA_STREAM_CONFIG_110 = 110,
    MEDIA_STREAM_DISPLAYWINDOW = 111,
    MEDIA_STREAM_PREVIEWWINDOW = 112,
    MEDIA_STREAM_REMOTE_ADDRESS = 113,
    MEDIA_STREAM_LOCAL_ADDRESS = 114,
    MEDIA_STREAM_SESSION_BANDWIDTH = 115,
    MEDIA_STREAM_RTCP_CNAME = 116,
    MEDIA_STREAM_RTP_PROFILE = 117,
    MEDIA_STREAM_CONFIG_118 = 118,
    MEDIA_STREAM_RTCP_ADAPTATION = 119,
    MEDIA_STREAM_RTCP_BANDWIDTH = 120,
    MEDIA_STREAM_RTCP_RS = 121,
    MEDIA_STREAM_RTCP_RR = 122,
    MEDIA_STREAM_RTCP_INTERVAL = 123,
    MEDIA_STREAM_RTCP_THRESHOLD = 124,
    MEDIA_STREAM_CONFIG_125 = 125,
    MEDIA_STREAM_DEVICES_EXCLUSIVE = 126,
    MEDIA_STREAM_NAT_KEEPALIVE = 127,
    MEDIA_STREAM_RTP_TOS = 128,
    MEDIA_STREAM_PACKET_PERIOD = 129,
    MEDIA_STREAM_CONFIG_130 = 130,
};

// Stream codec configuration ids 202..226 (AMR 202..212, H.264 213..223,
// H.263 218..222, CVO 224..226); their meaning is the stream's.
typedef int32_t Media_StreamCodecConfig_t;

}  // namespace velotra

#endif
