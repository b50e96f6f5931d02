// What the stages of omxCodecT share: the invariant check and the
// parameter-record header.
#ifndef VELOTRA_OMXCODECT_INTERNAL_H
#define VELOTRA_OMXCODECT_INTERNAL_H

#include <velotra/omxCodecT.h>

#include <android/log.h>
#include <log/log.h>

#include <cstring>

#undef LOG_TAG
#define LOG_TAG "omxCodecT"

// Inside a member: logs the check and puts the client in ERROR, then
// returns the given value (nothing for void members).
#define OMXC_CHECK(cond, ...)                                               \
    do {                                                                    \
        if (!(cond)) {                                                      \
            invariantFailed(__LINE__, "CHECK(" #cond ") failed.");          \
            return __VA_ARGS__;                                             \
        }                                                                   \
    } while (0)

#define OMXC_FAIL(text, ...)                                                \
    do {                                                                    \
        invariantFailed(__LINE__, text);                                    \
        return __VA_ARGS__;                                                 \
    } while (0)

namespace velotra {

// The MIME types of the client's tables.
constexpr const char MEDIA_MIMETYPE_AUDIO_MPEG[] = "audio/mpeg";
constexpr const char MEDIA_MIMETYPE_AUDIO_MPEG_LAYER_I[] = "audio/mpeg-L1";
constexpr const char MEDIA_MIMETYPE_AUDIO_MPEG_LAYER_II[] = "audio/mpeg-L2";
constexpr const char MEDIA_MIMETYPE_AUDIO_AMR_NB[] = "audio/3gpp";
constexpr const char MEDIA_MIMETYPE_AUDIO_AMR_WB[] = "audio/amr-wb";
constexpr const char MEDIA_MIMETYPE_AUDIO_AAC[] = "audio/mp4a-latm";
constexpr const char MEDIA_MIMETYPE_AUDIO_VORBIS[] = "audio/vorbis";
constexpr const char MEDIA_MIMETYPE_AUDIO_G711_MLAW[] = "audio/g711-mlaw";
constexpr const char MEDIA_MIMETYPE_AUDIO_G711_ALAW[] = "audio/g711-alaw";
constexpr const char MEDIA_MIMETYPE_AUDIO_RAW[] = "audio/raw";
constexpr const char MEDIA_MIMETYPE_AUDIO_FLAC[] = "audio/flac";
constexpr const char MEDIA_MIMETYPE_AUDIO_WMA[] = "audio/wma";
constexpr const char MEDIA_MIMETYPE_VIDEO_AVC[] = "video/avc";
constexpr const char MEDIA_MIMETYPE_VIDEO_MPEG4[] = "video/mp4v-es";
constexpr const char MEDIA_MIMETYPE_VIDEO_H263[] = "video/3gpp";
constexpr const char MEDIA_MIMETYPE_VIDEO_MPEG2[] = "video/mpeg2";
constexpr const char MEDIA_MIMETYPE_VIDEO_WMV1[] = "video/wmv1";
constexpr const char MEDIA_MIMETYPE_VIDEO_WMV2[] = "video/wmv2";
constexpr const char MEDIA_MIMETYPE_VIDEO_WMV3[] = "video/wmv3";
constexpr const char MEDIA_MIMETYPE_VIDEO_WVC1[] = "video/vc1";
constexpr const char MEDIA_MIMETYPE_VIDEO_WMVA[] = "video/vc1-ap-legacy";
constexpr const char MEDIA_MIMETYPE_VIDEO_MJPEG[] = "video/mjpeg";
constexpr const char MEDIA_MIMETYPE_VIDEO_DIVX3[] = "video/divx3";
constexpr const char MEDIA_MIMETYPE_VIDEO_DIVX[] = "video/divx";
constexpr const char MEDIA_MIMETYPE_VIDEO_RAW[] = "video/raw";
constexpr const char MEDIA_MIMETYPE_VIDEO_VP8[] = "video/x-vnd.on2.vp8";
constexpr const char MEDIA_MIMETYPE_VIDEO_VP9[] = "video/x-vnd.on2.vp9";
constexpr const char MEDIA_MIMETYPE_AUDIO_MSGSM[] = "audio/gsm";
constexpr const char MEDIA_MIMETYPE_AUDIO_AC3[] = "audio/ac3";
constexpr const char MEDIA_MIMETYPE_AUDIO_RA[] = "audio/vnd.rn-realaudio";
constexpr const char MEDIA_MIMETYPE_VIDEO_RV[] = "video/vnd.rn-realvideo";
constexpr const char MEDIA_MIMETYPE_VIDEO_SORENSEN[] = "video/x-sorenson-spark";

template <typename T> void omxc_init_params(T *params)
{
    std::memset(params, 0, sizeof(T));
    params->nSize = sizeof(T);
    params->nVersion.s.nVersionMajor = 1;
    params->nVersion.s.nVersionMinor = 0;
    params->nVersion.s.nRevision = 0;
    params->nVersion.s.nStep = 0;
}

template <typename T> void omxCodecT::InitOMXParams(T *params) { omxc_init_params(params); }

inline bool omxc_prefix(const char *s, const char *prefix)
{
    return s && !strncmp(s, prefix, strlen(prefix));
}

inline bool omxc_is_hw_video(const char *name) { return omxc_prefix(name, "OMX.TOLQUIN.VIDEO.HW."); }

// Compression format of a video MIME type; false when there is none.
bool omxc_video_coding(const char *mime, OMX_VIDEO_CODINGTYPE *coding);

}  // namespace velotra

#endif
