// CameraParameters::unflatten on any text (a camera's or an application's
// parameter string), then every reader; flattening what was read and
// reading that again gives the same parameters, and a value set through
// set() survives the round trip.
#include <camera/CameraParameters.h>

#include <cstdint>
#include <string>

using namespace android;

namespace {

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

void sizes_ok(const Vector<Size> &sizes)
{
    for (size_t i = 0; i < sizes.size(); i++)
        check(sizes[i].width >= 1 && sizes[i].width <= 65535 && sizes[i].height >= 1 && sizes[i].height <= 65535);
}

void read_all(const CameraParameters &p)
{
    int w = 0, h = 0;
    p.getPreviewSize(&w, &h);
    check((w == -1 && h == -1) || (w >= 1 && h >= 1));
    p.getVideoSize(&w, &h);
    check((w == -1 && h == -1) || (w >= 1 && h >= 1));
    Vector<Size> sizes;
    p.getSupportedPreviewSizes(sizes);
    sizes_ok(sizes);
    p.getSupportedVideoSizes(sizes);
    sizes_ok(sizes);
    p.getPreviewFrameRate();
    for (const char *key : {CameraParameters::KEY_SUPPORTED_PREVIEW_FRAME_RATES, CameraParameters::KEY_VIDEO_FRAME_FORMAT,
                            "", "=", ";"})
        p.getInt(key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const String8 flat(reinterpret_cast<const char *>(data), size);
    CameraParameters p;
    p.unflatten(flat);
    read_all(p);

    const String8 once = p.flatten();
    CameraParameters again(once);
    check(std::string(again.flatten().c_str()) == once.c_str());

    // The input's first line as a key and its second as a value: set()
    // takes it only when neither holds '=' or ';'.
    const std::string text(flat.c_str());
    const size_t nl = text.find('\n');
    if (nl != std::string::npos) {
        const std::string key = text.substr(0, nl), value = text.substr(nl + 1);
        again.set(key.c_str(), value.c_str());
        const bool clean = !key.empty() && key.find_first_of("=;") == std::string::npos &&
                           value.find_first_of("=;") == std::string::npos;
        CameraParameters back(again.flatten());
        const char *got = back.get(key.c_str());
        if (clean)
            check(got != nullptr && value == got);
        again.remove(key.c_str());
        check(again.get(key.c_str()) == nullptr);
        read_all(back);
    }
    return 0;
}
