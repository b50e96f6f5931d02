// Camera settings as the camera service passes them: "key=value" pairs
// joined by ';'. Sizes read "WxH", lists are comma separated.
#ifndef CAMERA_CAMERAPARAMETERS_H
#define CAMERA_CAMERAPARAMETERS_H

#include <utils/String8.h>
#include <utils/Vector.h>

#include <map>
#include <string>

#define CAMERA_API __attribute__((visibility("default")))

namespace android {

struct Size {
    int width = 0;
    int height = 0;
    Size() = default;
    Size(int w, int h) : width(w), height(h) {}
};

class CAMERA_API CameraParameters {
public:
    CameraParameters() = default;
    explicit CameraParameters(const String8 &flat) { unflatten(flat); }

    String8 flatten() const;
    // Pairs without '=' are skipped; a later pair of a key replaces it.
    void unflatten(const String8 &flat);

    // Keys and values holding '=' or ';' are refused.
    void set(const char *key, const char *value);
    void set(const char *key, int value);
    // Null when absent.
    const char *get(const char *key) const;
    // -1 when absent or not a number.
    int getInt(const char *key) const;
    void remove(const char *key);

    void setPreviewSize(int width, int height);
    // -1, -1 when absent or malformed.
    void getPreviewSize(int *width, int *height) const;
    void setVideoSize(int width, int height);
    void getVideoSize(int *width, int *height) const;
    // Empty when the key is absent.
    void getSupportedPreviewSizes(Vector<Size> &sizes) const;
    void getSupportedVideoSizes(Vector<Size> &sizes) const;
    void setPreviewFrameRate(int fps);
    int getPreviewFrameRate() const;

    static const char KEY_PREVIEW_SIZE[];
    static const char KEY_SUPPORTED_PREVIEW_SIZES[];
    static const char KEY_VIDEO_SIZE[];
    static const char KEY_SUPPORTED_VIDEO_SIZES[];
    static const char KEY_PREVIEW_FRAME_RATE[];
    static const char KEY_SUPPORTED_PREVIEW_FRAME_RATES[];
    static const char KEY_VIDEO_FRAME_FORMAT[];

    static const char PIXEL_FORMAT_YUV422SP[];
    static const char PIXEL_FORMAT_YUV420SP[];
    static const char PIXEL_FORMAT_YUV420SP_NV12[];
    static const char PIXEL_FORMAT_YUV422I[];
    static const char PIXEL_FORMAT_YUV422I_UYVY[];
    static const char PIXEL_FORMAT_YUV420P[];
    static const char PIXEL_FORMAT_YUV420P_I420[];
    static const char PIXEL_FORMAT_RGB565[];
    static const char PIXEL_FORMAT_ANDROID_OPAQUE[];

private:
    std::map<std::string, std::string> mMap;
};

// Parses "WxH"; false for anything else or a dimension outside 1..65535.
CAMERA_API bool parseCameraSize(const char *text, Size *size);

}  // namespace android

#endif
