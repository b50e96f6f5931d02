/* Audio types of the platform, as far as the voice path uses them. */
#ifndef SYSTEM_AUDIO_H
#define SYSTEM_AUDIO_H

#include <stdint.h>

typedef enum {
    AUDIO_STREAM_DEFAULT = -1,
    AUDIO_STREAM_VOICE_CALL = 0,
    AUDIO_STREAM_SYSTEM = 1,
    AUDIO_STREAM_RING = 2,
    AUDIO_STREAM_MUSIC = 3,
} audio_stream_type_t;

typedef enum {
    AUDIO_SOURCE_DEFAULT = 0,
    AUDIO_SOURCE_MIC = 1,
    AUDIO_SOURCE_VOICE_UPLINK = 2,
    AUDIO_SOURCE_VOICE_DOWNLINK = 3,
    AUDIO_SOURCE_VOICE_CALL = 4,
    AUDIO_SOURCE_CAMCORDER = 5,
    AUDIO_SOURCE_VOICE_RECOGNITION = 6,
    AUDIO_SOURCE_VOICE_COMMUNICATION = 7,
} audio_source_t;

typedef enum {
    AUDIO_FORMAT_INVALID = 0xFFFFFFFFu,
    AUDIO_FORMAT_DEFAULT = 0,
    AUDIO_FORMAT_PCM_16_BIT = 0x1,
    AUDIO_FORMAT_PCM_8_BIT = 0x2,
} audio_format_t;

typedef uint32_t audio_channel_mask_t;
enum {
    AUDIO_CHANNEL_OUT_MONO = 0x1u,
    AUDIO_CHANNEL_OUT_STEREO = 0x3u,
    AUDIO_CHANNEL_IN_MONO = 0x10u,
    AUDIO_CHANNEL_IN_STEREO = 0xCu,
};

typedef enum { AUDIO_OUTPUT_FLAG_NONE = 0 } audio_output_flags_t;
typedef enum { AUDIO_INPUT_FLAG_NONE = 0 } audio_input_flags_t;

typedef struct {
    uint16_t version;
    uint16_t size;
    uint32_t sample_rate;
} audio_offload_info_t;

#endif
