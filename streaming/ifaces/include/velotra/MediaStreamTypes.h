// Raw records and id sets of the media session and media stream
// interfaces. The records cross the binder as they lie in memory
// (little-endian), so their sizes are fixed.
#ifndef VELOTRA_MEDIASTREAMTYPES_H
#define VELOTRA_MEDIASTREAMTYPES_H

#include <velotra/MediaManagerTypes.h>

#include <cstddef>
#include <cstdint>

namespace velotra {

enum Media_StreamType : int32_t {
    MEDIA_STREAM_AUDIO = 1,
    MEDIA_STREAM_VIDEO = 2,
};

enum Media_Direction : int32_t {
    MEDIA_DIRECTION_INACTIVE = 0,
    MEDIA_DIRECTION_RECVONLY = 1,
    MEDIA_DIRECTION_SENDONLY = 2,
    MEDIA_DIRECTION_SENDRECV = 3,
};

enum { kTransportAddressSize = 64, kCodecPairNameSize = 52 };

struct Media_TransportAddress_t {
    int32_t type;
    char address[kTransportAddressSize];
    uint16_t portRTP;
    uint16_t portRTCP;
};

struct Media_PayloadCodecPair_t {
    char codecName[kCodecPairNameSize];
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
static_assert(offsetof(Media_TransportAddress_t, portRTP) == 68, "RTP port at 68");
static_assert(sizeof(Media_PayloadCodecPair_t) == 84, "codec pair is 84 bytes");
static_assert(offsetof(Media_PayloadCodecPair_t, payloadId) == 80, "payload id last");
static_assert(sizeof(Media_DtmfInfo_t) == 8, "DTMF info is 8 bytes");

// Stream configuration ids (IMediaStream SetStreamConfig/GetStreamConfig).
enum Media_StreamConfig_t : int32_t {
    MEDIA_STREAM_RECV_CODEC = 101,
    MEDIA_STREAM_REMOVE_RECV_CODEC = 102,
    MEDIA_STREAM_SEND_CODEC = 103,
    MEDIA_STREAM_REMOVE_SEND_CODEC = 104,
    MEDIA_STREAM_CONFIG_105 = 105,
    MEDIA_STREAM_DTMF_CONFIG = 106,
    MEDIA_STREAM_DTMF_EVENTSET = 107,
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

// Codec configuration ids (SetStreamCodecConfig/GetStreamCodecConfig).
enum Media_StreamCodecConfig_t : int32_t {
    MEDIA_AMR_SEND_MARKER = 202,
    MEDIA_AMR_RECEIVED_CMR = 203,
    MEDIA_AMR_MODE_SET = 204,
    MEDIA_AMR_MODE_CHANGE_PERIOD = 205,
    MEDIA_AMR_MODE_CHANGE_NEIGHBOR = 206,
    MEDIA_AMR_FRAMINGMODE = 207,
    MEDIA_AMR_PTIME = 208,
    MEDIA_AMR_FPP = 209,
    MEDIA_AMR_MAXPTIME = 210,
    MEDIA_AMR_REDUNDANCY = 211,
    MEDIA_AMR_MAXRED = 212,
    MEDIA_H264_PROFILE_LEVEL_ID = 213,
    MEDIA_H264_PACKETIZATION_MODE = 214,
    MEDIA_H264_ANNEXB_FOR_DECODE = 215,
    MEDIA_H264_SPS = 216,
    MEDIA_H264_PPS = 217,
    MEDIA_VIDEO_WIDTH = 218,
    MEDIA_VIDEO_HEIGHT = 219,
    MEDIA_VIDEO_PROFILE = 220,
    MEDIA_VIDEO_LEVEL = 221,
    MEDIA_CAMERA_ID = 222,
    MEDIA_H264_AUX_ID = 223,
    MEDIA_VIDEO_CVO_ENABLE = 224,
    MEDIA_VIDEO_CVO_ID = 225,
    MEDIA_VIDEO_CVO_GRANULARITY = 226,
};

enum Media_SRTPEncryptAlgo : int32_t {
    MEDIA_SRTP_NONE = 0,
};

typedef int32_t Media_Session_Event_t;
typedef int (*Media_Stream_Callback_t)(void *, void *, void *, void *, Media_Session_Event_t, void *);

}  // namespace velotra

#endif
