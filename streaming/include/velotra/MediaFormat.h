// Negotiated payload parameters: one FormatParameter object per payload
// type and direction of a stream, shared by the control side (setters)
// and the media path (readers, through copies taken under mLock).
#ifndef VELOTRA_MEDIAFORMAT_H
#define VELOTRA_MEDIAFORMAT_H

#include <media/mediarecorder.h>
#include <utils/Errors.h>
#include <utils/Mutex.h>
#include <utils/RefBase.h>
#include <utils/Vector.h>

#include <cstddef>
#include <cstdint>

namespace velotra {

enum MediaFormatType : int32_t {
    kMediaFormatNone = 0,
    kMediaFormatAMR = 1,
    kMediaFormatAMRWB = 2,
    kMediaFormatTelephoneEvent = 3,
    kMediaFormatH264 = 4,
    kMediaFormatH263_2000 = 5,
    kMediaFormatH263_1998 = 6,
};

typedef android::Vector<uint8_t> ByteVector;

// Configuration ids of the control side.
enum : int32_t {
    kConfigAMRModeSet = 204,
    kConfigAMRModeChangePeriod = 205,
    kConfigAMRModeChangeNeighbor = 206,
    kConfigAMROctetAlign = 207,
    kConfigAMRPtime = 208,
    kConfigAMRMaxPtime = 210,
    kConfigAMRMaxRed = 212,
    kConfigH264ProfileLevelId = 213,
    kConfigH264PacketizationMode = 214,
    kConfigH264SPS = 216,
    kConfigH264PPS = 217,
    kConfigVideoWidth = 218,
    kConfigVideoHeight = 219,
    kConfigVideoProfile = 220,
    kConfigVideoLevel = 221,
    kConfigVideoCameraId = 222,
    kConfigH264CameraWord2 = 223,
};

// Result of a configuration call: applied (or accepted and only logged),
// value refused, or an id the payload does not know.
enum : android::status_t {
    kConfigApplied = android::OK,
    kConfigValueRefused = android::BAD_VALUE,
    kConfigNotSupported = android::NAME_NOT_FOUND,
};

struct AMRParameter_ {
    ByteVector mode_set;
    uint32_t mode_change_period = 0;
    uint32_t mode_change_neighbor = 0;
    uint32_t mode_change_capability = 2;
    uint32_t max_red = 220;
    uint32_t octet_align = 0;
    uint32_t ptime = 20;
    uint32_t max_ptime = 240;
    bool support_redundant = false;
};

struct H264Parameter_ {
    uint32_t packetization_mode = 0;
    uint32_t profile = 0;
    uint32_t level = 0;
    ByteVector profile_level_id;
    ByteVector sprop_parameter_sets;
    ByteVector SPS;
    ByteVector PPS;
    uint32_t width = 176;
    uint32_t height = 144;
    uint32_t camera_id = 0;
    uint32_t camera_word2 = 0;
};

struct H263Parameter_ {
    uint32_t profile;
    uint32_t level;
    uint32_t width;
    uint32_t height;
    uint32_t camera_id;
};

struct FormatCommon_ {
    uint32_t sample_rate;
    uint32_t channel;
    uint32_t frame_rate;
    uint32_t bit_rate;
};

class FormatParameter : public android::RefBase {
public:
    FormatParameter(uint32_t payloadType, MediaFormatType type);
    virtual void log(const char *tag);

    FormatCommon_ getCommon()
    {
        android::Mutex::Autolock l(mLock);
        return FormatCommon_{sample_rate, channel, frame_rate, bit_rate};
    }

    // Applies one configuration id under mLock.
    virtual android::status_t setConfig(int32_t id, int32_t value, const uint8_t *bytes,
                                        size_t length);

    uint32_t payload_type;
    MediaFormatType media_type;
    uint32_t sample_rate;
    uint32_t channel;
    uint32_t frame_rate;
    uint32_t bit_rate;  // send pacing of the RTP writer; nothing sets it
    android::Mutex mLock;

protected:
    ~FormatParameter() override;
    void logCommon(const char *tag);
};

typedef android::sp<FormatParameter> FormatParameterRef;

class AudioAMRFormatParameter : public FormatParameter {
public:
    AudioAMRFormatParameter(uint32_t payloadType, MediaFormatType type);
    void log(const char *tag) override;
    android::status_t setConfig(int32_t id, int32_t value, const uint8_t *bytes,
                                size_t length) override;

    AMRParameter_ getParameter()
    {
        android::Mutex::Autolock l(mLock);
        AMRParameter_ p;
        p.mode_set = mode_set;
        p.mode_change_period = mode_change_period;
        p.mode_change_neighbor = mode_change_neighbor;
        p.mode_change_capability = mode_change_capability;
        p.max_red = max_red;
        p.octet_align = octet_align;
        p.ptime = ptime;
        p.max_ptime = max_ptime;
        p.support_redundant = support_redundant;
        return p;
    }

    bool is_wb;
    ByteVector mode_set;
    uint32_t mode_change_period = 0;
    uint32_t mode_change_neighbor = 0;
    uint32_t mode_change_capability = 2;
    uint32_t max_red = 220;
    uint32_t octet_align = 0;
    uint32_t ptime = 20;
    uint32_t max_ptime = 240;
    bool support_redundant = false;

protected:
    ~AudioAMRFormatParameter() override;
};

class DTMFFormatParameter : public FormatParameter {
public:
    DTMFFormatParameter(uint32_t payloadType, MediaFormatType type);
    void log(const char *tag) override;

    ByteVector values;
    uint32_t duration = 200;
    uint32_t pause_dur = 200;
    uint32_t ptime = 0;
    uint32_t max_ptime = 0;

protected:
    ~DTMFFormatParameter() override;
};

class VideoH263FormatParameter : public FormatParameter {
public:
    VideoH263FormatParameter(uint32_t payloadType, MediaFormatType type);
    void log(const char *tag) override;
    android::status_t setConfig(int32_t id, int32_t value, const uint8_t *bytes,
                                size_t length) override;

    H263Parameter_ getParameter()
    {
        android::Mutex::Autolock l(mLock);
        return H263Parameter_{profile, level, width, height, camera_id};
    }

    uint32_t profile = 0;
    uint32_t level = 0;
    uint32_t width = 176;
    uint32_t height = 144;
    uint32_t camera_id = 0;

protected:
    ~VideoH263FormatParameter() override;
};

class VideoH264FormatParameter : public FormatParameter {
public:
    VideoH264FormatParameter(uint32_t payloadType, MediaFormatType type);
    void log(const char *tag) override;
    android::status_t setConfig(int32_t id, int32_t value, const uint8_t *bytes,
                                size_t length) override;

    H264Parameter_ getParameter()
    {
        android::Mutex::Autolock l(mLock);
        return mParameter;
    }

    H264Parameter_ mParameter;

protected:
    ~VideoH264FormatParameter() override;
};

// Conversions.
MediaFormatType transfromCodecName(const char *name);
const char *transtoCodecName(MediaFormatType type);
const char *transformToMimeType(MediaFormatType type);
android::audio_encoder transformToAudioEncoder(MediaFormatType type);
android::video_encoder transformToVideoEncoder(MediaFormatType type);
int32_t transformtoAMRBitRate(bool is_wb, uint8_t mode);
int transformtoAMRPacketizationMode(const AMRParameter_ &p);
int transformtoH264PacketizationMode(const H264Parameter_ &p);

}  // namespace velotra

#endif
