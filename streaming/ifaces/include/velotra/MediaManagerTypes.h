// Raw records and id sets of the media manager interface. Records cross
// the binder as they lie in memory (little-endian), so their sizes are
// fixed.
#ifndef VELOTRA_MEDIAMANAGERTYPES_H
#define VELOTRA_MEDIAMANAGERTYPES_H

#include <cstdint>

namespace velotra {

typedef int32_t Media_Ret_t;

struct Media_DTMFData_t {
    int32_t event;
    int32_t duration;
    int32_t volume;
};

struct __attribute__((packed)) InterfaceInfo_ {
    int32_t pCid;
    uint8_t macAddr[6];
    uint8_t isIpv4;
    uint8_t ip[4];
    uint8_t mask[4];
    uint8_t gw[4];
    uint8_t isIpv6;
    uint8_t ipv6[16];
};

enum { kCodecNameSize = 52 };

struct Media_CodecCap_t {
    char name[kCodecNameSize];
    int32_t value[7];
};

// Camera capability: five words.
struct Media_CamCap_t {
    int32_t value[5];
};

static_assert(sizeof(Media_DTMFData_t) == 12, "DTMF request is 12 bytes");
static_assert(sizeof(InterfaceInfo_) == 40, "interface record is 40 packed bytes");
static_assert(__builtin_offsetof(InterfaceInfo_, isIpv4) == 10 &&
                  __builtin_offsetof(InterfaceInfo_, ip) == 11 &&
                  __builtin_offsetof(InterfaceInfo_, mask) == 15 &&
                  __builtin_offsetof(InterfaceInfo_, gw) == 19 &&
                  __builtin_offsetof(InterfaceInfo_, isIpv6) == 23 &&
                  __builtin_offsetof(InterfaceInfo_, ipv6) == 24,
              "interface record byte fields");
static_assert(sizeof(Media_CodecCap_t) == 80, "codec capability is 80 bytes");

enum Media_Capability_t : int32_t {
    MEDIA_AUDIO_CODEC_COUNT = 1,
    MEDIA_AUDIOCODECSSUPPORTED = 2,
    MEDIA_DTMF_SUPPORTED = 3,
    MEDIA_CAP_RESERVED = 4,
    MEDIA_VIDEO_CODEC_COUNT = 5,
    MEDIA_VIDEO_CODECS_SUPPORTED = 6,
    MEDIA_CAMERA_COUNT = 7,
    MEDIA_PTIME = 8,
    MEDIA_MAX_PTIME = 9,
};

enum Media_Config_t : int32_t {
    MEDIA_SPEAKER_GAIN = 51,
    MEDIA_SPEAKER_MUTE = 52,
    MEDIA_MIC_GAIN = 53,
    MEDIA_MIC_MUTE = 54,
    MEDIA_CONFIG_55 = 55,
    MEDIA_AUDIO_DOMAIN = 56,
    MEDIA_CONFIG_57 = 57,
    MEDIA_FRAGMENT_SIZE = 58,
    MEDIA_G711_OVERLAY = 59,
};

}  // namespace velotra

#endif
