// Encoder identifiers of the platform's media recorder.
#ifndef MEDIA_MEDIARECORDER_H
#define MEDIA_MEDIARECORDER_H

namespace android {

// Values are written out, so reordering the list changes none of them.
enum audio_encoder {
    AUDIO_ENCODER_DEFAULT = 0,
    AUDIO_ENCODER_AMR_NB = 1,
    AUDIO_ENCODER_AMR_WB = 2,
    AUDIO_ENCODER_AAC = 3,
    AUDIO_ENCODER_HE_AAC = 4,
    AUDIO_ENCODER_AAC_ELD = 5,
};

// Numbered apart from audio_encoder: 1 is AMR_NB there and H263 here.
enum video_encoder {
    VIDEO_ENCODER_DEFAULT = 0,
    VIDEO_ENCODER_H263 = 1,
    VIDEO_ENCODER_H264 = 2,
    VIDEO_ENCODER_MPEG_4_SP = 3,
};

}  // namespace android

#endif
