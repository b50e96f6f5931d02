// MIME types of the media framework.
#ifndef STAGEFRIGHT_MEDIADEFS_H
#define STAGEFRIGHT_MEDIADEFS_H

#define MEDIA_API __attribute__((visibility("default")))

namespace android {

MEDIA_API extern const char *MEDIA_MIMETYPE_VIDEO_VP8;
MEDIA_API extern const char *MEDIA_MIMETYPE_VIDEO_VP9;
MEDIA_API extern const char *MEDIA_MIMETYPE_VIDEO_AVC;
MEDIA_API extern const char *MEDIA_MIMETYPE_VIDEO_HEVC;
MEDIA_API extern const char *MEDIA_MIMETYPE_VIDEO_MPEG4;
MEDIA_API extern const char *MEDIA_MIMETYPE_VIDEO_H263;
MEDIA_API extern const char *MEDIA_MIMETYPE_AUDIO_AAC;
MEDIA_API extern const char *MEDIA_MIMETYPE_AUDIO_AMR_NB;
MEDIA_API extern const char *MEDIA_MIMETYPE_AUDIO_AMR_WB;
MEDIA_API extern const char *MEDIA_MIMETYPE_AUDIO_MPEG;
MEDIA_API extern const char *MEDIA_MIMETYPE_AUDIO_MPEG_LAYER_II;
MEDIA_API extern const char *MEDIA_MIMETYPE_AUDIO_VORBIS;
MEDIA_API extern const char *MEDIA_MIMETYPE_AUDIO_OPUS;
MEDIA_API extern const char *MEDIA_MIMETYPE_AUDIO_FLAC;
MEDIA_API extern const char *MEDIA_MIMETYPE_AUDIO_AC3;
MEDIA_API extern const char *MEDIA_MIMETYPE_AUDIO_DTS;
MEDIA_API extern const char *MEDIA_MIMETYPE_TEXT_SUBRIP;
MEDIA_API extern const char *MEDIA_MIMETYPE_TEXT_SSA;
MEDIA_API extern const char *MEDIA_MIMETYPE_TEXT_ASS;
MEDIA_API extern const char *MEDIA_MIMETYPE_CONTAINER_MATROSKA;
MEDIA_API extern const char *MEDIA_MIMETYPE_UNKNOWN;

}  // namespace android

#endif
