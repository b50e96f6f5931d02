// The codec-list reader over arbitrary text.
#include <media/stagefright/MediaCodecList.h>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    android::MediaCodecList list(std::string(reinterpret_cast<const char *>(data), size));
    for (size_t i = 0; i < list.countCodecs(); i++) {
        list.codecHasQuirk(i, "requires-allocate-on-input-ports");
        list.findCodecByType("video/avc", list.isEncoder(i), i);
    }
    return 0;
}
