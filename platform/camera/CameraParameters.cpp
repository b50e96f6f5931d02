/*
 * Keeps camera settings as a map of strings and converts it to and from one "key=value;key=value"
 * string. Typed getters parse the stored text at each call and report -1 for what they cannot
 * read, while setters format numbers into text and go through set. Sizes are written as "640x480"
 * and lists of them are separated by commas.
 */
#include <camera/CameraParameters.h>

#include <cstdlib>
#include <cstring>

namespace android {

const char CameraParameters::KEY_PREVIEW_SIZE[] = "preview-size";
const char CameraParameters::KEY_SUPPORTED_PREVIEW_SIZES[] = "preview-size-values";
const char CameraParameters::KEY_VIDEO_SIZE[] = "video-size";
const char CameraParameters::KEY_SUPPORTED_VIDEO_SIZES[] = "video-size-values";
const char CameraParameters::KEY_PREVIEW_FRAME_RATE[] = "preview-frame-rate";
const char CameraParameters::KEY_SUPPORTED_PREVIEW_FRAME_RATES[] = "preview-frame-rate-values";
const char CameraParameters::KEY_VIDEO_FRAME_FORMAT[] = "video-frame-format";

const char CameraParameters::PIXEL_FORMAT_YUV422SP[] = "yuv422sp";
const char CameraParameters::PIXEL_FORMAT_YUV420SP[] = "yuv420sp";
const char CameraParameters::PIXEL_FORMAT_YUV420SP_NV12[] = "yuv420sp-nv12";
const char CameraParameters::PIXEL_FORMAT_YUV422I[] = "yuv422i-yuyv";
const char CameraParameters::PIXEL_FORMAT_YUV422I_UYVY[] = "yuv422i-uyvy";
const char CameraParameters::PIXEL_FORMAT_YUV420P[] = "yuv420p";
const char CameraParameters::PIXEL_FORMAT_YUV420P_I420[] = "yuv420p-i420";
const char CameraParameters::PIXEL_FORMAT_RGB565[] = "rgb565";
const char CameraParameters::PIXEL_FORMAT_ANDROID_OPAQUE[] = "android-opaque";

String8 CameraParameters::flatten() const
{
    std::string out;
    for (const auto &kv : mMap) {
        if (!out.empty())
            out += ';';
        out += kv.first;
        out += '=';
        out += kv.second;
    }
    return String8(out.c_str(), out.size());
}

// Replaces the whole map. Pieces without '=' or with an empty key are skipped, a repeated key
// keeps its last value, and only the first '=' splits: "a=1;b;=2;c=x=y" gives a as "1" and c as
// "x=y".
void CameraParameters::unflatten(const String8 &flat)
{
    mMap.clear();
    const std::string s(flat.c_str());
    size_t pos = 0;
    while (pos <= s.size()) {
        size_t end = s.find(';', pos);
        if (end == std::string::npos)
            end = s.size();
        const std::string pair = s.substr(pos, end - pos);
        const size_t eq = pair.find('=');
        if (eq != std::string::npos && eq > 0)
            mMap[pair.substr(0, eq)] = pair.substr(eq + 1);
        pos = end + 1;
    }
}

// A separator inside a key or value would make flatten's output split differently when read back.
static bool clean(const char *t)
{
    return t != nullptr && std::strpbrk(t, "=;") == nullptr;
}

void CameraParameters::set(const char *key, const char *value)
{
    // A refused pair is dropped silently and any earlier value stays. clean rejects null first, so
    // key[0] can be read.
    if (!clean(key) || !clean(value) || key[0] == '\0')
        return;
    mMap[key] = value;
}

void CameraParameters::set(const char *key, int value)
{
    set(key, String8::format("%d", value).c_str());
}

// The pointer is into the stored string, so it must not be used after that key is set again or
// removed, or after unflatten.
const char *CameraParameters::get(const char *key) const
{
    if (key == nullptr)
        return nullptr;
    const auto it = mMap.find(key);
    return it == mMap.end() ? nullptr : it->second.c_str();
}

// Returns -1 for a missing or empty value and for text after the number, as in "30fps". A stored
// -1 therefore looks the same as no value.
int CameraParameters::getInt(const char *key) const
{
    const char *v = get(key);
    if (v == nullptr || *v == '\0')
        return -1;
    char *end = nullptr;
    const long n = std::strtol(v, &end, 10);
    if (*end != '\0' || n < -0x7fffffffL || n > 0x7fffffffL)
        return -1;
    return int(n);
}

void CameraParameters::remove(const char *key)
{
    if (key != nullptr)
        mMap.erase(key);
}

// Accepts exactly "WxH" with both sides from 1 to 65535, and leaves size untouched on failure. In
// "640x480" the first strtol stops at 'x' and the second must reach the end, so "640x" and
// "640x480p" fail.
bool parseCameraSize(const char *text, Size *size)
{
    if (text == nullptr)
        return false;
    char *end = nullptr;
    const long w = std::strtol(text, &end, 10);
    if (end == text || *end != 'x')
        return false;
    const char *h0 = end + 1;
    const long h = std::strtol(h0, &end, 10);
    if (end == h0 || *end != '\0' || w < 1 || w > 65535 || h < 1 || h > 65535)
        return false;
    size->width = int(w);
    size->height = int(h);
    return true;
}

static void sizeOf(const char *v, int *width, int *height)
{
    Size s;
    if (parseCameraSize(v, &s)) {
        *width = s.width;
        *height = s.height;
    } else {
        *width = *height = -1;
    }
}

// Entries that do not parse are skipped: "640x480,bad,320x240" yields two sizes. The caller's
// vector is emptied first, even when the key is missing.
static void sizesOf(const char *v, Vector<Size> &sizes)
{
    sizes.clear();
    if (v == nullptr)
        return;
    const std::string s(v);
    size_t pos = 0;
    while (pos < s.size()) {
        size_t end = s.find(',', pos);
        if (end == std::string::npos)
            end = s.size();
        Size one;
        if (parseCameraSize(s.substr(pos, end - pos).c_str(), &one))
            sizes.push(one);
        pos = end + 1;
    }
}

// Stores the numbers unchecked; a size of 0 by 0 is kept as "0x0" and read back by getPreviewSize
// as -1, -1.
void CameraParameters::setPreviewSize(int width, int height)
{
    set(KEY_PREVIEW_SIZE, String8::format("%dx%d", width, height).c_str());
}

void CameraParameters::getPreviewSize(int *width, int *height) const
{
    sizeOf(get(KEY_PREVIEW_SIZE), width, height);
}

void CameraParameters::setVideoSize(int width, int height)
{
    set(KEY_VIDEO_SIZE, String8::format("%dx%d", width, height).c_str());
}

void CameraParameters::getVideoSize(int *width, int *height) const
{
    sizeOf(get(KEY_VIDEO_SIZE), width, height);
}

void CameraParameters::getSupportedPreviewSizes(Vector<Size> &sizes) const
{
    sizesOf(get(KEY_SUPPORTED_PREVIEW_SIZES), sizes);
}

void CameraParameters::getSupportedVideoSizes(Vector<Size> &sizes) const
{
    sizesOf(get(KEY_SUPPORTED_VIDEO_SIZES), sizes);
}

void CameraParameters::setPreviewFrameRate(int fps)
{
    set(KEY_PREVIEW_FRAME_RATE, fps);
}

// Does not limit the rate, so callers must handle -1 and odd values themselves, as
// SyntheticCamera::run does.
int CameraParameters::getPreviewFrameRate() const
{
    return getInt(KEY_PREVIEW_FRAME_RATE);
}

}  // namespace android
