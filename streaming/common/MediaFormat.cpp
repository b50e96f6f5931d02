#define LOG_TAG "MediaDescription"
#include <log/log.h>
#include <velotra/MediaDump.h>
#include <velotra/MediaFormat.h>

#include <cstring>

namespace velotra {

// ---- conversions ----

namespace {

const struct {
    const char *name;
    MediaFormatType type;
} kCodecNames[] = {
    {"AMR", kMediaFormatAMR},
    {"AMR-WB", kMediaFormatAMRWB},
    {"telephone-event", kMediaFormatTelephoneEvent},
    {"H264", kMediaFormatH264},
    {"H263-2000", kMediaFormatH263_2000},
    {"H263-1998", kMediaFormatH263_1998},
};

void log_failed(const char *func, MediaFormatType type, const char *what)
{
    __android_log_print(ANDROID_LOG_ERROR, "mediaformat", "%s type:%d  failed to transform", func,
                        int(type));
    __android_log_print(ANDROID_LOG_ERROR, "mediaformat", "%s type:%d  use %s", func, int(type),
                        what);
}

}  // namespace

MediaFormatType transfromCodecName(const char *name)
{
    if (!name)
        return kMediaFormatNone;
    for (const auto &c : kCodecNames)
        if (std::strcmp(name, c.name) == 0)
            return c.type;
    return kMediaFormatNone;
}

const char *transtoCodecName(MediaFormatType type)
{
    switch (type) {
    case kMediaFormatAMR: return "AMR";
    case kMediaFormatAMRWB: return "AMR-WB";
    case kMediaFormatH264: return "H264";
    case kMediaFormatH263_2000: return "H263-2000";
    case kMediaFormatH263_1998: return "H263-1998";
    default:
        log_failed(__PRETTY_FUNCTION__, type, "empty type");
        return "";
    }
}

const char *transformToMimeType(MediaFormatType type)
{
    switch (type) {
    case kMediaFormatAMR: return "audio/3gpp";
    case kMediaFormatAMRWB: return "audio/amr-wb";
    case kMediaFormatH264: return "video/avc";
    case kMediaFormatH263_2000:
    case kMediaFormatH263_1998: return "video/3gpp";
    default:
        log_failed(__PRETTY_FUNCTION__, type, "empty mime");
        return "";
    }
}

android::audio_encoder transformToAudioEncoder(MediaFormatType type)
{
    switch (type) {
    case kMediaFormatAMR: return android::AUDIO_ENCODER_AMR_NB;
    case kMediaFormatAMRWB: return android::AUDIO_ENCODER_AMR_WB;
    default:
        log_failed(__PRETTY_FUNCTION__, type, "default encoder");
        return android::AUDIO_ENCODER_DEFAULT;
    }
}

android::video_encoder transformToVideoEncoder(MediaFormatType type)
{
    switch (type) {
    case kMediaFormatH264: return android::VIDEO_ENCODER_H264;
    case kMediaFormatH263_2000:
    case kMediaFormatH263_1998: return android::VIDEO_ENCODER_H263;
    default:
        log_failed(__PRETTY_FUNCTION__, type, "default encoder");
        return android::VIDEO_ENCODER_DEFAULT;
    }
}

int32_t transformtoAMRBitRate(bool is_wb, uint8_t mode)
{
    // Bit rates of the AMR (TS 26.071) and AMR-WB (TS 26.171) codec modes.
    static const int32_t kNarrow[] = {4750, 5150, 5900, 6700, 7400, 7950, 10200, 12200};
    static const int32_t kWide[] = {6600, 8850, 12650, 14250, 15850, 18250, 19850, 23050, 23850};
    if (!is_wb && mode < sizeof(kNarrow) / sizeof(kNarrow[0]))
        return kNarrow[mode];
    if (is_wb && mode < sizeof(kWide) / sizeof(kWide[0]))
        return kWide[mode];
    ALOGV("%s  is_wb:%d, Unkow Mode:%u", __PRETTY_FUNCTION__, int(is_wb), unsigned(mode));
    return 0;
}

int transformtoAMRPacketizationMode(const AMRParameter_ &p)
{
    return p.octet_align == 1 ? 1 : 0;
}

int transformtoH264PacketizationMode(const H264Parameter_ &p)
{
    return (p.packetization_mode == 1 || p.packetization_mode == 2) ? int(p.packetization_mode) : 0;
}

// ---- objects ----

namespace {

void set_bytes(ByteVector &to, const uint8_t *bytes, size_t length)
{
    to.clear();
    for (size_t i = 0; bytes && i < length; i++)
        to.push_back(bytes[i]);
}

}  // namespace

FormatParameter::FormatParameter(uint32_t payloadType, MediaFormatType type)
    : payload_type(payloadType), media_type(type), sample_rate(0), channel(0), frame_rate(0),
      bit_rate(0)
{
    ALOGV("%s  payload type:%u, media type:%d", __PRETTY_FUNCTION__, payload_type, int(media_type));
}

FormatParameter::~FormatParameter()
{
    ALOGV("%s  payload type:%u, media type:%d", __PRETTY_FUNCTION__, payload_type, int(media_type));
}

void FormatParameter::logCommon(const char *tag)
{
    android::Mutex::Autolock l(mLock);
    __android_log_print(ANDROID_LOG_INFO, tag, "payload type:%u, media type:%d", payload_type,
                        int(media_type));
    __android_log_print(ANDROID_LOG_INFO, tag, "sample rate:%u, channel:%u, frame rate:%u",
                        sample_rate, channel, frame_rate);
}

void FormatParameter::log(const char *tag)
{
    logCommon(tag);
}

android::status_t FormatParameter::setConfig(int32_t, int32_t, const uint8_t *, size_t)
{
    return kConfigNotSupported;
}

AudioAMRFormatParameter::AudioAMRFormatParameter(uint32_t payloadType, MediaFormatType type)
    : FormatParameter(payloadType, type), is_wb(type == kMediaFormatAMRWB)
{
    static const uint8_t kNarrowModes[] = {0, 2, 4, 7};
    static const uint8_t kWideModes[] = {0, 1, 2};
    if (is_wb)
        set_bytes(mode_set, kWideModes, sizeof(kWideModes));
    else
        set_bytes(mode_set, kNarrowModes, sizeof(kNarrowModes));
    sample_rate = is_wb ? 16000 : 8000;
    channel = 1;
    frame_rate = 50;
    ALOGV("%s  is_wb:%d", __PRETTY_FUNCTION__, int(is_wb));
}

AudioAMRFormatParameter::~AudioAMRFormatParameter()
{
    ALOGV("%s  is_wb:%d", __PRETTY_FUNCTION__, int(is_wb));
}

void AudioAMRFormatParameter::log(const char *tag)
{
    logCommon(tag);
    android::Mutex::Autolock l(mLock);
    __android_log_print(ANDROID_LOG_INFO, tag, "is_wb:%d  mode_set is:", int(is_wb));
    dump_vector(mode_set, tag);
    __android_log_print(ANDROID_LOG_INFO, tag,
                        "mode_change_period:%u, mode_change_neighbor:%u, mode_change_capability:%u",
                        mode_change_period, mode_change_neighbor, mode_change_capability);
    __android_log_print(ANDROID_LOG_INFO, tag, "max_red:%u, octet_align:%u ", max_red, octet_align);
    __android_log_print(ANDROID_LOG_INFO, tag, "ptime:%u, max_ptime:%u ", ptime, max_ptime);
    __android_log_print(ANDROID_LOG_INFO, tag, "support redundant:%d", int(support_redundant));
}

android::status_t AudioAMRFormatParameter::setConfig(int32_t id, int32_t value,
                                                     const uint8_t *bytes, size_t length)
{
    android::Mutex::Autolock l(mLock);
    switch (id) {
    case kConfigAMRModeSet: set_bytes(mode_set, bytes, length); return kConfigApplied;
    case kConfigAMRModeChangePeriod: mode_change_period = uint32_t(value); return kConfigApplied;
    case kConfigAMRModeChangeNeighbor: mode_change_neighbor = uint32_t(value); return kConfigApplied;
    case kConfigAMROctetAlign:
        if (value != 0 && value != 1)
            return kConfigValueRefused;
        octet_align = uint32_t(value);
        return kConfigApplied;
    case kConfigAMRPtime: ptime = uint32_t(value); return kConfigApplied;
    case kConfigAMRMaxPtime: max_ptime = uint32_t(value); return kConfigApplied;
    case kConfigAMRMaxRed: max_red = uint32_t(value); return kConfigApplied;
    case 202:
    case 203:
    case 209:
    case 211:
        ALOGV("%s id:%d value:%d accepted", __PRETTY_FUNCTION__, int(id), int(value));
        return kConfigApplied;
    default: return kConfigNotSupported;
    }
}

DTMFFormatParameter::DTMFFormatParameter(uint32_t payloadType, MediaFormatType type)
    : FormatParameter(payloadType, type)
{
    ALOGV("%s  ", __PRETTY_FUNCTION__);
}

DTMFFormatParameter::~DTMFFormatParameter()
{
    ALOGV("%s ", __PRETTY_FUNCTION__);
}

void DTMFFormatParameter::log(const char *tag)
{
    logCommon(tag);
    android::Mutex::Autolock l(mLock);
    __android_log_print(ANDROID_LOG_INFO, tag, "DTMF values:");
    dump_vector(values, tag);
    __android_log_print(ANDROID_LOG_INFO, tag, "duration is:%u, pause_dur is:%u", duration, pause_dur);
    __android_log_print(ANDROID_LOG_INFO, tag, "ptime is:%u, max_ptime is:%u", ptime, max_ptime);
}

VideoH263FormatParameter::VideoH263FormatParameter(uint32_t payloadType, MediaFormatType type)
    : FormatParameter(payloadType, type)
{
    ALOGV("%s  ", __PRETTY_FUNCTION__);
}

VideoH263FormatParameter::~VideoH263FormatParameter()
{
    ALOGV("%s ", __PRETTY_FUNCTION__);
}

void VideoH263FormatParameter::log(const char *tag)
{
    logCommon(tag);
    android::Mutex::Autolock l(mLock);
    __android_log_print(ANDROID_LOG_INFO, tag, "profile is:%u, level is:%u", profile, level);
    __android_log_print(ANDROID_LOG_INFO, tag, "width is:%u, height is:%u", width, height);
}

android::status_t VideoH263FormatParameter::setConfig(int32_t id, int32_t value, const uint8_t *,
                                                      size_t)
{
    android::Mutex::Autolock l(mLock);
    switch (id) {
    case kConfigVideoWidth: width = uint32_t(value); return kConfigApplied;
    case kConfigVideoHeight: height = uint32_t(value); return kConfigApplied;
    case kConfigVideoProfile: profile = uint32_t(value); return kConfigApplied;
    case kConfigVideoLevel: level = uint32_t(value); return kConfigApplied;
    case kConfigVideoCameraId: camera_id = uint32_t(value); return kConfigApplied;
    default: return kConfigNotSupported;
    }
}

VideoH264FormatParameter::VideoH264FormatParameter(uint32_t payloadType, MediaFormatType type)
    : FormatParameter(payloadType, type)
{
    ALOGV("%s  ", __PRETTY_FUNCTION__);
}

VideoH264FormatParameter::~VideoH264FormatParameter()
{
    ALOGV("%s ", __PRETTY_FUNCTION__);
}

void VideoH264FormatParameter::log(const char *tag)
{
    logCommon(tag);
    android::Mutex::Autolock l(mLock);
    const H264Parameter_ &p = mParameter;
    __android_log_print(ANDROID_LOG_INFO, tag, "packetization_mode is:%u", p.packetization_mode);
    __android_log_print(ANDROID_LOG_INFO, tag, "profile is:%u, level is:%u", p.profile, p.level);
    __android_log_print(ANDROID_LOG_INFO, tag, "width is:%u, height is:%u", p.width, p.height);
    __android_log_print(ANDROID_LOG_INFO, tag, "profile_level_id value:");
    dump_vector(p.profile_level_id, tag);
    __android_log_print(ANDROID_LOG_INFO, tag, "sprop_parameter_sets value:");
    dump_vector(p.sprop_parameter_sets, tag);
    __android_log_print(ANDROID_LOG_INFO, tag, "SPS value:");
    dump_vector(p.SPS, tag);
    __android_log_print(ANDROID_LOG_INFO, tag, "PPS value:");
    dump_vector(p.PPS, tag);
}

android::status_t VideoH264FormatParameter::setConfig(int32_t id, int32_t value,
                                                      const uint8_t *bytes, size_t length)
{
    android::Mutex::Autolock l(mLock);
    H264Parameter_ &p = mParameter;
    switch (id) {
    case kConfigH264ProfileLevelId: set_bytes(p.profile_level_id, bytes, length); return kConfigApplied;
    case kConfigH264PacketizationMode:
        if (value < 0 || value > 2)
            return kConfigValueRefused;
        p.packetization_mode = uint32_t(value);
        return kConfigApplied;
    case kConfigH264SPS: set_bytes(p.SPS, bytes, length); return kConfigApplied;
    case kConfigH264PPS: set_bytes(p.PPS, bytes, length); return kConfigApplied;
    case kConfigVideoWidth: p.width = uint32_t(value); return kConfigApplied;
    case kConfigVideoHeight: p.height = uint32_t(value); return kConfigApplied;
    case kConfigVideoProfile: p.profile = uint32_t(value); return kConfigApplied;
    case kConfigVideoLevel: p.level = uint32_t(value); return kConfigApplied;
    case kConfigVideoCameraId: p.camera_id = uint32_t(value); return kConfigApplied;
    case kConfigH264CameraWord2: p.camera_word2 = uint32_t(value); return kConfigApplied;
    case 215:
        ALOGV("%s id:%d value:%d accepted", __PRETTY_FUNCTION__, int(id), int(value));
        return kConfigApplied;
    default: return kConfigNotSupported;
    }
}

}  // namespace velotra
