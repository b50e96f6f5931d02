#include <media/MediaProfiles.h>

#include <cstring>

namespace android {

namespace {

struct Limits {
    int codec;
    int bpsMin, bpsMax, a, b, c, d;  // audio: hz min/max, ch min/max; video: fps min/max
    int wMin, wMax, hMin, hMax;
};

const Limits kAudio[] = {
    {AUDIO_ENCODER_AMR_NB, 5525, 12200, 8000, 8000, 1, 1, 0, 0, 0, 0},
    {AUDIO_ENCODER_AMR_WB, 6600, 23050, 16000, 16000, 1, 1, 0, 0, 0, 0},
    {AUDIO_ENCODER_AAC, 8192, 96000, 8000, 48000, 1, 2, 0, 0, 0, 0},
    {AUDIO_ENCODER_AAC + 1, 8192, 96000, 8000, 48000, 1, 2, 0, 0, 0, 0},
    {AUDIO_ENCODER_AAC + 2, 8192, 96000, 8000, 48000, 1, 2, 0, 0, 0, 0},
};

const Limits kVideo[] = {
    {VIDEO_ENCODER_H263, 64000, 1000000, 1, 30, 0, 0, 176, 704, 144, 576},
    {VIDEO_ENCODER_H264, 64000, 4000000, 1, 30, 0, 0, 176, 1280, 144, 720},
    {VIDEO_ENCODER_MPEG_4_SP, 64000, 2000000, 1, 30, 0, 0, 176, 1280, 144, 720},
};

const Limits *find(const Limits *t, size_t n, int codec)
{
    for (size_t i = 0; i < n; ++i)
        if (t[i].codec == codec)
            return &t[i];
    return nullptr;
}

}  // namespace

MediaProfiles *MediaProfiles::getInstance()
{
    static MediaProfiles profiles;
    return &profiles;
}

int MediaProfiles::getAudioEncoderParamByName(const char *name, audio_encoder codec) const
{
    const Limits *l = find(kAudio, sizeof(kAudio) / sizeof(kAudio[0]), codec);
    if (l == nullptr || name == nullptr)
        return -1;
    const struct {
        const char *name;
        int value;
    } v[] = {{"enc.aud.bps.min", l->bpsMin}, {"enc.aud.bps.max", l->bpsMax}, {"enc.aud.hz.min", l->a},
             {"enc.aud.hz.max", l->b},       {"enc.aud.ch.min", l->c},      {"enc.aud.ch.max", l->d}};
    for (const auto &e : v)
        if (!std::strcmp(name, e.name))
            return e.value;
    return -1;
}

int MediaProfiles::getVideoEncoderParamByName(const char *name, video_encoder codec) const
{
    const Limits *l = find(kVideo, sizeof(kVideo) / sizeof(kVideo[0]), codec);
    if (l == nullptr || name == nullptr)
        return -1;
    const struct {
        const char *name;
        int value;
    } v[] = {{"enc.vid.bps.min", l->bpsMin},   {"enc.vid.bps.max", l->bpsMax},   {"enc.vid.fps.min", l->a},
             {"enc.vid.fps.max", l->b},        {"enc.vid.width.min", l->wMin},   {"enc.vid.width.max", l->wMax},
             {"enc.vid.height.min", l->hMin},  {"enc.vid.height.max", l->hMax}};
    for (const auto &e : v)
        if (!std::strcmp(name, e.name))
            return e.value;
    return -1;
}

// Quality 0 (low) of every camera: QCIF H.264 with AMR narrow band.
int MediaProfiles::getCamcorderProfileParamByName(const char *name, int cameraId, camcorder_quality quality) const
{
    if (name == nullptr || cameraId < 0 || quality != CAMCORDER_QUALITY_LOW)
        return -1;
    const struct {
        const char *name;
        int value;
    } v[] = {{"duration", 30},   {"file.format", 1}, {"vid.codec", VIDEO_ENCODER_H264}, {"vid.bps", 192000},
             {"vid.fps", 15},    {"vid.width", 176}, {"vid.height", 144},              {"aud.codec", AUDIO_ENCODER_AMR_NB},
             {"aud.bps", 12200}, {"aud.hz", 8000},   {"aud.ch", 1}};
    for (const auto &e : v)
        if (!std::strcmp(name, e.name))
            return e.value;
    return -1;
}

int MediaProfiles::getStartTimeOffsetMs(int) const { return -1; }

}  // namespace android
