// ESDS and the MPEG-4 warp-point parser over arbitrary bytes.
#include <media/stagefright/ESDS.h>
#include <media/stagefright/avc_utils.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    android::ESDS esds(data, size);
    const void *csd;
    size_t csdSize;
    if (esds.getCodecSpecificInfo(&csd, &csdSize) == android::OK)
        android::ParseMPEG4GMCWarpPoint(static_cast<const uint8_t *>(csd), csdSize);
    android::ParseMPEG4GMCWarpPoint(data, size);
    return 0;
}
