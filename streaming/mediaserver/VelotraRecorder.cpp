// The media recorder's settings, parameter language, clipping and dump.
#define LOG_TAG "VelotraRecorder"
#include <velotra/VelotraRecorder.h>

#include <log/log.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace velotra {

using android::OK;
using android::status_t;
using android::String8;

namespace {

constexpr status_t kBadValue = -22;  // invalid argument
constexpr int kAudioSourceNone = 11;
constexpr int kVideoSourceNone = 3;

// Decimal 64-bit number: white space, optional sign, digits, white space.
bool safe_strtoi64(const char *s, int64_t *out)
{
    char *end = nullptr;
    errno = 0;
    while (std::isspace(static_cast<unsigned char>(*s)))
        ++s;
    const char *digits = s + (*s == '+' || *s == '-');
    if (!std::isdigit(static_cast<unsigned char>(*digits)))
        return false;
    const long long v = std::strtoll(s, &end, 10);
    if (errno == ERANGE)
        return false;
    while (std::isspace(static_cast<unsigned char>(*end)))
        ++end;
    if (*end != '\0')
        return false;
    *out = v;
    return true;
}

bool safe_strtoi32(const char *s, int32_t *out)
{
    int64_t v = 0;
    if (!safe_strtoi64(s, &v) || v < 0 || v > INT32_MAX)
        return false;
    *out = int32_t(v);
    return true;
}

}  // namespace

VelotraRecorder::VelotraRecorder()
{
    ALOGV("Constructor");
    reset();
}

VelotraRecorder::~VelotraRecorder()
{
    ALOGV("Destructor");
    stop();
    mCameraSourceTimeLapse.clear();
    mSurfaceMediaSource.clear();
}

status_t VelotraRecorder::init()
{
    ALOGV("init");
    return OK;
}

status_t VelotraRecorder::setAudioSource(int as)
{
    ALOGV("setAudioSource: %d", as);
    if (unsigned(as) > 10u) {
        ALOGE("Invalid audio source: %d", as);
        return kBadValue;
    }
    mAudioSource = as == 0 ? 1 : as;
    return OK;
}

status_t VelotraRecorder::setVideoSource(int vs)
{
    ALOGV("setVideoSource: %d", vs);
    if (unsigned(vs) > 2u) {
        ALOGE("Invalid video source: %d", vs);
        return kBadValue;
    }
    mVideoSource = vs == 0 ? 1 : vs;
    return OK;
}

status_t VelotraRecorder::setOutputFormat(int of)
{
    ALOGV("setOutputFormat: %d", of);
    if (unsigned(of) > 8u) {
        ALOGE("Invalid output format: %d", of);
        return kBadValue;
    }
    mOutputFormat = of == 0 ? 1 : of;
    return OK;
}

status_t VelotraRecorder::setAudioEncoder(int ae)
{
    ALOGV("setAudioEncoder: %d", ae);
    if (unsigned(ae) > 5u) {
        ALOGE("Invalid audio encoder: %d", ae);
        return kBadValue;
    }
    mAudioEncoder = ae == 0 ? 1 : ae;
    return OK;
}

status_t VelotraRecorder::setVideoEncoder(int ve)
{
    ALOGV("setVideoEncoder: %d", ve);
    if (unsigned(ve) > 3u) {
        ALOGE("Invalid video encoder: %d", ve);
        return kBadValue;
    }
    mVideoEncoder = ve == 0 ? 1 : ve;
    return OK;
}

status_t VelotraRecorder::setVideoSize(int width, int height)
{
    ALOGV("setVideoSize: %dx%d", width, height);
    if (width <= 0 || height <= 0) {
        ALOGE("Invalid video size: %dx%d", width, height);
        return kBadValue;
    }
    mVideoWidth = width;
    mVideoHeight = height;
    return OK;
}

status_t VelotraRecorder::setVideoFrameRate(int frames_per_second)
{
    ALOGV("setVideoFrameRate: %d", frames_per_second);
    if ((frames_per_second <= 0 && frames_per_second != -1) || frames_per_second > 120) {
        ALOGE("Invalid video frame rate: %d", frames_per_second);
        return kBadValue;
    }
    mFrameRate = frames_per_second;
    return OK;
}

status_t VelotraRecorder::setCamera(const android::sp<android::ICamera> &camera,
                                    const android::sp<android::ICameraRecordingProxy> &proxy)
{
    ALOGV("setCamera");
    if (camera == nullptr) {
        ALOGE("camera is NULL");
        return kBadValue;
    }
    if (proxy == nullptr) {
        ALOGE("camera proxy is NULL");
        return kBadValue;
    }
    mCamera = camera;
    mCameraProxy = proxy;
    return OK;
}

status_t VelotraRecorder::setPreviewSurface(const android::sp<android::IGraphicBufferProducer> &surface)
{
    ALOGV("setPreviewSurface: %p", surface.get());
    mPreviewSurface = surface;
    return OK;
}

status_t VelotraRecorder::setOutputFile(const char *)
{
    ALOGE("setOutputFile(const char*) must not be called");
    return -1;
}

status_t VelotraRecorder::setOutputFile(int fd, int64_t offset, int64_t length)
{
    ALOGV("setOutputFile: %d, %lld, %lld", fd, (long long)offset, (long long)length);
    if (fd < 0) {
        ALOGE("Invalid file descriptor: %d", fd);
        return -EBADF;
    }
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        // Not an open descriptor (or none left): the one held stays.
        ALOGE("Invalid file descriptor: %d", fd);
        return -EBADF;
    }
    if (mOutputFd >= 0)
        ::close(mOutputFd);
    mOutputFd = copy;
    return OK;
}

status_t VelotraRecorder::setListener(const android::sp<android::MediaWriterListener> &listener)
{
    mListener = listener;
    return OK;
}

status_t VelotraRecorder::setClientName(const android::String16 &clientName)
{
    mClientName = clientName;
    return OK;
}

status_t VelotraRecorder::prepare() { return OK; }

status_t VelotraRecorder::getMaxAmplitude(int *max)
{
    ALOGV("getMaxAmplitude");
    if (max == nullptr) {
        ALOGE("Null pointer argument");
        return kBadValue;
    }
    if (mAudioSourceNode == nullptr)
        *max = 0;
    return OK;
}

android::sp<android::IGraphicBufferProducer> VelotraRecorder::querySurfaceMediaSource() const
{
    ALOGV("Get SurfaceMediaSource");
    return mSurfaceMediaSource != nullptr ? mSurfaceMediaSource->getBufferQueue() : nullptr;
}

status_t VelotraRecorder::reset()
{
    ALOGV("reset");
    stop();
    mAudioSource = kAudioSourceNone;
    mVideoSource = kVideoSourceNone;
    mOutputFormat = 1;
    mAudioEncoder = 1;
    mVideoEncoder = 1;
    mUse64BitFileOffset = false;
    mVideoWidth = 176;
    mVideoHeight = 144;
    mFrameRate = -1;
    mVideoBitRate = 192000;
    mAudioBitRate = 12200;
    mAudioChannels = 1;
    mSampleRate = 8000;
    mInterleaveDurationUs = 0;
    mIFramesIntervalSec = 1;
    mCameraId = 0;
    mVideoEncoderProfile = -1;
    mVideoEncoderLevel = -1;
    mMovieTimeScale = mVideoTimeScale = mAudioTimeScale = -1;
    mMaxFileSizeBytes = 0;
    mMaxFileDurationUs = 0;
    mTrackEveryTimeDurationUs = 0;
    mRotationDegrees = 0;
    mLatitudex10000 = mLongitudex10000 = -3600000;
    mStartTimeOffsetMs = -1;
    mTimeLapseEnabled = false;
    mTimeBetweenTimeLapseFrameCaptureUs = -1;
    mCameraSourceTimeLapse.clear();
    mIsMetaDataStoredInVideoBuffers = false;
    mEncoderProfiles = android::MediaProfiles::getInstance();
    mWriter.clear();
    mAudioSourceNode.clear();
    return OK;
}

// ---- parameters ----

status_t VelotraRecorder::setParamAudioSamplingRate(int32_t sampleRate)
{
    ALOGV("setParamAudioSamplingRate: %d", sampleRate);
    if (sampleRate <= 0) {
        ALOGE("Invalid audio sampling rate: %d", sampleRate);
        return kBadValue;
    }
    mSampleRate = sampleRate;
    return OK;
}

status_t VelotraRecorder::setParamAudioNumberOfChannels(int32_t channels)
{
    ALOGV("setParamAudioNumberOfChannels: %d", channels);
    if (channels <= 0 || channels >= 3) {
        ALOGE("Invalid number of audio channels: %d", channels);
        return kBadValue;
    }
    mAudioChannels = channels;
    return OK;
}

status_t VelotraRecorder::setParamAudioEncodingBitRate(int32_t bitRate)
{
    ALOGV("setParamAudioEncodingBitRate: %d", bitRate);
    if (bitRate <= 0) {
        ALOGE("Invalid audio encoding bit rate: %d", bitRate);
        return kBadValue;
    }
    mAudioBitRate = bitRate;
    return OK;
}

status_t VelotraRecorder::setParamVideoEncodingBitRate(int32_t bitRate)
{
    ALOGV("setParamVideoEncodingBitRate: %d", bitRate);
    if (bitRate <= 0) {
        ALOGE("Invalid video encoding bit rate: %d", bitRate);
        return kBadValue;
    }
    mVideoBitRate = bitRate;
    return OK;
}

status_t VelotraRecorder::setParamVideoRotation(int32_t degrees)
{
    ALOGV("setParamVideoRotation: %d", degrees);
    if (degrees < 0 || degrees % 90 != 0) {
        ALOGE("Unsupported video rotation angle: %d", degrees);
        return kBadValue;
    }
    mRotationDegrees = degrees % 360;
    return OK;
}

status_t VelotraRecorder::setParamMaxFileDurationUs(int64_t timeUs)
{
    ALOGV("setParamMaxFileDurationUs: %lld us", (long long)timeUs);
    if (timeUs <= 0) {
        ALOGW("Max file duration is not positive: %lld us. Disabling duration limit.", (long long)timeUs);
        timeUs = 0;
    } else if (timeUs <= 100000) {
        ALOGE("Max file duration is too short: %lld us", (long long)timeUs);
        return kBadValue;
    }
    if (timeUs <= 15 * 1000000LL)
        ALOGW("Target duration (%lld us) too short to be respected", (long long)timeUs);
    mMaxFileDurationUs = timeUs;
    return OK;
}

status_t VelotraRecorder::setParamMaxFileSizeBytes(int64_t bytes)
{
    ALOGV("setParamMaxFileSizeBytes: %lld bytes", (long long)bytes);
    if (bytes <= 0) {
        ALOGW("Max file size is not positive: %lld bytes. Disabling file size limit.", (long long)bytes);
        bytes = 0;
    } else if (bytes <= 1024) {
        ALOGE("Max file size is too small: %lld bytes", (long long)bytes);
        return kBadValue;
    }
    if (bytes <= 100 * 1024)
        ALOGW("Target file size (%lld bytes) is too small to be respected", (long long)bytes);
    mMaxFileSizeBytes = bytes;
    return OK;
}

status_t VelotraRecorder::setParamInterleaveDuration(int32_t durationUs)
{
    ALOGV("setParamInterleaveDuration: %d", durationUs);
    if (durationUs <= 500000) {
        ALOGE("Audio/video interleave duration is too small: %d us", durationUs);
        return kBadValue;
    }
    if (durationUs >= 10000000) {
        ALOGE("Audio/video interleave duration is too large: %d us", durationUs);
        return kBadValue;
    }
    mInterleaveDurationUs = durationUs;
    return OK;
}

status_t VelotraRecorder::setParamVideoIFramesInterval(int32_t seconds)
{
    ALOGV("setParamVideoIFramesInterval: %d seconds", seconds);
    mIFramesIntervalSec = seconds;
    return OK;
}

status_t VelotraRecorder::setParam64BitFileOffset(bool use64Bit)
{
    ALOGV("setParam64BitFileOffset: %s", use64Bit ? "use 64 bit file offset" : "use 32 bit file offset");
    mUse64BitFileOffset = use64Bit;
    return OK;
}

status_t VelotraRecorder::setParamVideoCameraId(int32_t cameraId)
{
    ALOGV("setParamVideoCameraId: %d", cameraId);
    if (cameraId < 0)
        return kBadValue;
    mCameraId = cameraId;
    return OK;
}

status_t VelotraRecorder::setParamTrackTimeStatus(int64_t timeDurationUs)
{
    ALOGV("setParamTrackTimeStatus: %lld", (long long)timeDurationUs);
    if (timeDurationUs < 20000) {
        ALOGE("Tracking time duration too short: %lld us", (long long)timeDurationUs);
        return kBadValue;
    }
    mTrackEveryTimeDurationUs = timeDurationUs;
    return OK;
}

status_t VelotraRecorder::setParamVideoEncoderProfile(int32_t profile)
{
    ALOGV("setParamVideoEncoderProfile: %d", profile);
    mVideoEncoderProfile = profile;
    return OK;
}

status_t VelotraRecorder::setParamVideoEncoderLevel(int32_t level)
{
    ALOGV("setParamVideoEncoderLevel: %d", level);
    mVideoEncoderLevel = level;
    return OK;
}

status_t VelotraRecorder::setParamMovieTimeScale(int32_t timeScale)
{
    ALOGV("setParamMovieTimeScale: %d", timeScale);
    if (timeScale < 600 || timeScale > 96000) {
        ALOGE("Time scale (%d) for movie is out of range [600, 96000]", timeScale);
        return kBadValue;
    }
    mMovieTimeScale = timeScale;
    return OK;
}

status_t VelotraRecorder::setParamVideoTimeScale(int32_t timeScale)
{
    ALOGV("setParamVideoTimeScale: %d", timeScale);
    if (timeScale < 600 || timeScale > 60000) {
        ALOGE("Time scale (%d) for video is out of range [600, 60000]", timeScale);
        return kBadValue;
    }
    mVideoTimeScale = timeScale;
    return OK;
}

status_t VelotraRecorder::setParamAudioTimeScale(int32_t timeScale)
{
    ALOGV("setParamAudioTimeScale: %d", timeScale);
    if (timeScale < 600 || timeScale > 96000) {
        ALOGE("Time scale (%d) for audio is out of range [600, 96000]", timeScale);
        return kBadValue;
    }
    mAudioTimeScale = timeScale;
    return OK;
}

status_t VelotraRecorder::setParamTimeLapseEnable(int32_t timeLapseEnable)
{
    ALOGV("setParamTimeLapseEnable: %d", timeLapseEnable);
    if (timeLapseEnable == 0)
        mTimeLapseEnabled = false;
    else if (timeLapseEnable == 1)
        mTimeLapseEnabled = true;
    else
        return kBadValue;
    return OK;
}

status_t VelotraRecorder::setParamTimeBetweenTimeLapseFrameCapture(int64_t timeUs)
{
    ALOGV("setParamTimeBetweenTimeLapseFrameCapture: %lld us", (long long)timeUs);
    if (timeUs <= 0 || timeUs > 86400000000LL) {
        ALOGE("Time between time lapse frame capture (%lld) is out of range [0, 1 Day]", (long long)timeUs);
        return kBadValue;
    }
    mTimeBetweenTimeLapseFrameCaptureUs = timeUs;
    return OK;
}

status_t VelotraRecorder::setParamGeoDataLongitude(int64_t longitudex10000)
{
    if (longitudex10000 > 1800000 || longitudex10000 < -1800000)
        return kBadValue;
    mLongitudex10000 = int32_t(longitudex10000);
    return OK;
}

status_t VelotraRecorder::setParamGeoDataLatitude(int64_t latitudex10000)
{
    if (latitudex10000 > 900000 || latitudex10000 < -900000)
        return kBadValue;
    mLatitudex10000 = int32_t(latitudex10000);
    return OK;
}

status_t VelotraRecorder::setParameter(const String8 &key, const String8 &value)
{
    ALOGV("setParameter: key (%s) => value (%s)", key.c_str(), value.c_str());
    const char *k = key.c_str(), *v = value.c_str();
    int64_t i64 = 0;
    int32_t i32 = 0;
    auto is = [k](const char *name) { return std::strcmp(k, name) == 0; };
    if (is("max-duration")) {
        // A duration whose microseconds do not fit is refused.
        if (safe_strtoi64(v, &i64) && i64 <= INT64_MAX / 1000 && i64 >= INT64_MIN / 1000)
            return setParamMaxFileDurationUs(1000LL * i64);
    } else if (is("max-filesize")) {
        if (safe_strtoi64(v, &i64))
            return setParamMaxFileSizeBytes(i64);
    } else if (is("interleave-duration-us")) {
        if (safe_strtoi32(v, &i32))
            return setParamInterleaveDuration(i32);
    } else if (is("param-movie-time-scale")) {
        if (safe_strtoi32(v, &i32))
            return setParamMovieTimeScale(i32);
    } else if (is("param-use-64bit-offset")) {
        if (safe_strtoi32(v, &i32))
            return setParam64BitFileOffset(i32 != 0);
    } else if (is("param-geotag-longitude")) {
        if (safe_strtoi64(v, &i64))
            return setParamGeoDataLongitude(i64);
    } else if (is("param-geotag-latitude")) {
        if (safe_strtoi64(v, &i64))
            return setParamGeoDataLatitude(i64);
    } else if (is("param-track-time-status")) {
        if (safe_strtoi64(v, &i64))
            return setParamTrackTimeStatus(i64);
    } else if (is("audio-param-sampling-rate")) {
        if (safe_strtoi32(v, &i32))
            return setParamAudioSamplingRate(i32);
    } else if (is("audio-param-number-of-channels")) {
        if (safe_strtoi32(v, &i32))
            return setParamAudioNumberOfChannels(i32);
    } else if (is("audio-param-encoding-bitrate")) {
        if (safe_strtoi32(v, &i32))
            return setParamAudioEncodingBitRate(i32);
    } else if (is("audio-param-time-scale")) {
        if (safe_strtoi32(v, &i32))
            return setParamAudioTimeScale(i32);
    } else if (is("video-param-encoding-bitrate")) {
        if (safe_strtoi32(v, &i32))
            return setParamVideoEncodingBitRate(i32);
    } else if (is("video-param-rotation-angle-degrees")) {
        if (safe_strtoi32(v, &i32))
            return setParamVideoRotation(i32);
    } else if (is("video-param-i-frames-interval")) {
        if (safe_strtoi32(v, &i32))
            return setParamVideoIFramesInterval(i32);
    } else if (is("video-param-encoder-profile")) {
        if (safe_strtoi32(v, &i32))
            return setParamVideoEncoderProfile(i32);
    } else if (is("video-param-encoder-level")) {
        if (safe_strtoi32(v, &i32))
            return setParamVideoEncoderLevel(i32);
    } else if (is("video-param-camera-id")) {
        if (safe_strtoi32(v, &i32))
            return setParamVideoCameraId(i32);
    } else if (is("video-param-time-scale")) {
        if (safe_strtoi32(v, &i32))
            return setParamVideoTimeScale(i32);
    } else if (is("time-lapse-enable")) {
        if (safe_strtoi32(v, &i32))
            return setParamTimeLapseEnable(i32);
    } else if (is("time-between-time-lapse-frame-capture")) {
        if (safe_strtoi64(v, &i64) && i64 <= INT64_MAX / 1000 && i64 >= INT64_MIN / 1000)
            return setParamTimeBetweenTimeLapseFrameCapture(1000LL * i64);
    } else {
        ALOGE("setParameter: failed to find key %s", k);
    }
    return kBadValue;
}

status_t VelotraRecorder::setParameters(const String8 &params)
{
    ALOGV("setParameters: %s", params.c_str());
    const std::string s(params.c_str(), params.size());
    size_t pos = 0;
    for (;;) {
        const size_t eq = s.find('=', pos);
        if (eq == std::string::npos) {
            ALOGE("Parameters %s miss a value", params.c_str());
            return kBadValue;
        }
        size_t a = pos, b = eq;
        while (a < b && std::isspace(static_cast<unsigned char>(s[a])))
            ++a;
        while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1])))
            --b;
        if (a == b) {
            ALOGE("Parameters %s contains an empty key", params.c_str());
            return kBadValue;
        }
        const size_t semi = s.find(';', eq + 1);
        const size_t end = semi == std::string::npos ? s.size() : semi;
        const String8 key(s.substr(a, b - a).c_str());
        const String8 value(s.substr(eq + 1, end - eq - 1).c_str());
        if (setParameter(key, value) != OK)
            return kBadValue;
        if (semi == std::string::npos)
            return OK;
        pos = semi + 1;
    }
}

// ---- clipping ----

namespace {
void clip(int32_t *value, int min, int max, const char *small, const char *large)
{
    if (min != -1 && *value < min) {
        __android_log_print(ANDROID_LOG_WARN, LOG_TAG, small, *value, min);
        *value = min;
    }
    if (max != -1 && *value > max) {
        __android_log_print(ANDROID_LOG_WARN, LOG_TAG, large, *value, max);
        *value = max;
    }
}
}  // namespace

status_t VelotraRecorder::checkAudioEncoderCapabilities()
{
    const auto enc = android::audio_encoder(mAudioEncoder);
    auto p = [&](const char *n) { return mEncoderProfiles->getAudioEncoderParamByName(n, enc); };
    clip(&mAudioBitRate, p("enc.aud.bps.min"), p("enc.aud.bps.max"),
         "Intended audio encoding bit rate (%d) is too small and will be set to (%d)",
         "Intended audio encoding bit rate (%d) is too large and will be set to (%d)");
    clip(&mSampleRate, p("enc.aud.hz.min"), p("enc.aud.hz.max"),
         "Intended audio sample rate (%d) is too small and will be set to (%d)",
         "Intended audio sample rate (%d) is too large and will be set to (%d)");
    clip(&mAudioChannels, p("enc.aud.ch.min"), p("enc.aud.ch.max"),
         "Intended number of audio channels (%d) is too small and will be set to (%d)",
         "Intended number of audio channels (%d) is too large and will be set to (%d)");
    return OK;
}

status_t VelotraRecorder::checkVideoEncoderCapabilities()
{
    if (mTimeLapseEnabled)
        return OK;
    const auto enc = android::video_encoder(mVideoEncoder);
    auto p = [&](const char *n) { return mEncoderProfiles->getVideoEncoderParamByName(n, enc); };
    clip(&mVideoBitRate, p("enc.vid.bps.min"), p("enc.vid.bps.max"),
         "Intended video encoding bit rate (%d bps) is too small and will be set to (%d bps)",
         "Intended video encoding bit rate (%d bps) is too large and will be set to (%d bps)");
    clip(&mFrameRate, p("enc.vid.fps.min"), p("enc.vid.fps.max"),
         "Intended video encoding frame rate (%d fps) is too small and will be set to (%d fps)",
         "Intended video encoding frame rate (%d fps) is too large and will be set to (%d fps)");
    clip(&mVideoWidth, p("enc.vid.width.min"), p("enc.vid.width.max"),
         "Intended video encoding frame width (%d) is too small and will be set to (%d)",
         "Intended video encoding frame width (%d) is too large and will be set to (%d)");
    clip(&mVideoHeight, p("enc.vid.height.min"), p("enc.vid.height.max"),
         "Intended video encoding frame height (%d) is too small and will be set to (%d)",
         "Intended video encoding frame height (%d) is too large and will be set to (%d)");
    setDefaultProfileIfNecessary();
    return OK;
}

void VelotraRecorder::setDefaultProfileIfNecessary()
{
    ALOGV("setDefaultProfileIfNecessary");
    auto c = [&](const char *n) {
        return mEncoderProfiles->getCamcorderProfileParamByName(n, mCameraId, android::CAMCORDER_QUALITY_LOW);
    };
    const int64_t durationUs = int64_t(c("duration")) * 1000000LL;
    if (durationUs == mMaxFileDurationUs && c("file.format") == mOutputFormat && c("vid.codec") == mVideoEncoder &&
        c("vid.bps") == mVideoBitRate && c("vid.fps") == mFrameRate && c("vid.width") == mVideoWidth &&
        c("vid.height") == mVideoHeight && c("aud.codec") == mAudioEncoder && c("aud.bps") == mAudioBitRate &&
        c("aud.hz") == mSampleRate && c("aud.ch") == mAudioChannels && c("vid.codec") == 2) {
        ALOGI("Force to use AVC baseline profile");
        setParamVideoEncoderProfile(1);
    }
}

// ---- dump ----

status_t VelotraRecorder::dump(int fd, const std::vector<android::String16> &args) const
{
    ALOGV("dump");
    std::string result;
    if (mWriter != nullptr) {
        std::vector<std::string> a;
        for (const auto &s : args) {
            std::string narrow;
            for (const char16_t *c = s.c_str(); *c; ++c)
                narrow += *c < 0x80 ? char(*c) : '?';
            a.push_back(narrow);
        }
        mWriter->dump(fd, a);
    } else {
        result = "   No file writer\n";
    }
    char line[256];
#define add(...)                                       \
    do {                                               \
        std::snprintf(line, sizeof(line), __VA_ARGS__); \
        result += line;                                \
    } while (0)
    add("   Output file (fd %d):\n", mOutputFd);
    add("     File format: %d\n", mOutputFormat);
    add("     Max file size (bytes): %lld\n", (long long)mMaxFileSizeBytes);
    add("     Max file duration (us): %lld\n", (long long)mMaxFileDurationUs);
    add("     File offset length (bits): %d\n", mUse64BitFileOffset ? 64 : 32);
    add("     Interleave duration (us): %d\n", mInterleaveDurationUs);
    add("     Progress notification: %lld us\n", (long long)mTrackEveryTimeDurationUs);
    add("   Audio\n");
    add("     Source: %d\n", mAudioSource);
    add("     Encoder: %d\n", mAudioEncoder);
    add("     Bit rate (bps): %d\n", mAudioBitRate);
    add("     Sampling rate (hz): %d\n", mSampleRate);
    add("     Number of channels: %d\n", mAudioChannels);
    add("   Video\n");
    add("     Source: %d\n", mVideoSource);
    add("     Camera Id: %d\n", mCameraId);
    add("     Start time offset (ms): %d\n", mStartTimeOffsetMs);
    add("     Encoder: %d\n", mVideoEncoder);
    add("     Encoder profile: %d\n", mVideoEncoderProfile);
    add("     Encoder level: %d\n", mVideoEncoderLevel);
    add("     I frames interval (s): %d\n", mIFramesIntervalSec);
    add("     Frame size (pixels): %dx%d\n", mVideoWidth, mVideoHeight);
    add("     Frame rate (fps): %d\n", mFrameRate);
    add("     Bit rate (bps): %d\n", mVideoBitRate);
#undef add
    const char *p = result.data();
    size_t left = result.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        p += n;
        left -= size_t(n);
    }
    return OK;
}

}  // namespace velotra
