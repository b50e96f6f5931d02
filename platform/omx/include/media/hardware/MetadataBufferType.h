// What an encoder's input buffer holds when metadata is stored in it
// (storeMetaDataInBuffers on port 0): a reference to a camera frame of
// this process instead of the frame's pixels. 16 bytes on every target.
#ifndef MEDIA_HARDWARE_METADATABUFFERTYPE_H
#define MEDIA_HARDWARE_METADATABUFFERTYPE_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace android {

enum MetadataBufferType : uint32_t {
    kMetadataBufferTypeCameraSource = 0,
};

struct VideoFrameMetadata {
    uint32_t type;     // kMetadataBufferTypeCameraSource
    uint32_t size;     // bytes of the frame
    uint64_t address;  // where the frame's pixels are, in this process
};
static_assert(sizeof(VideoFrameMetadata) == 16, "metadata record is 16 bytes");

// The frame a metadata buffer names, or false when it names none.
inline bool videoFrameFromMetadata(const uint8_t *buffer, size_t length, const uint8_t **frame, size_t *size)
{
    VideoFrameMetadata m;
    // Exactly one record: a buffer of pixels is never read as one.
    if (buffer == nullptr || length != sizeof m)
        return false;
    std::memcpy(&m, buffer, sizeof m);
    if (m.type != kMetadataBufferTypeCameraSource || m.address == 0 || m.size == 0)
        return false;
    *frame = reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(m.address));
    *size = m.size;
    return true;
}

}  // namespace android

#endif
