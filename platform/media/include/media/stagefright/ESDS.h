// MPEG-4 elementary stream descriptor (ES_Descriptor with its decoder
// configuration), as carried in an "esds" box.
#ifndef STAGEFRIGHT_ESDS_H
#define STAGEFRIGHT_ESDS_H

#include <utils/Errors.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#define MEDIA_API __attribute__((visibility("default")))

namespace android {

class MEDIA_API ESDS {
public:
    // Copies the descriptor bytes; every length in them is checked.
    ESDS(const void *data, size_t size);

    // OK, or ERROR_MALFORMED for a descriptor that does not parse.
    status_t InitCheck() const { return mInitCheck; }
    status_t getObjectTypeIndication(uint8_t *objectTypeIndication) const;
    status_t getStreamType(uint8_t *streamType) const;
    // The decoder-specific information; points into this object.
    status_t getCodecSpecificInfo(const void **data, size_t *size) const;
    status_t getBitRate(uint32_t *maxBitrate, uint32_t *avgBitrate) const;

private:
    enum {
        kTag_ESDescriptor = 0x03,
        kTag_DecoderConfigDescriptor = 0x04,
        kTag_DecoderSpecificInfo = 0x05,
    };
    status_t parse();
    status_t skipDescriptorHeader(size_t offset, size_t size, uint8_t *tag, size_t *dataOffset,
                                  size_t *dataSize) const;
    status_t parseESDescriptor(size_t offset, size_t size);
    status_t parseDecoderConfigDescriptor(size_t offset, size_t size);

    std::vector<uint8_t> mData;
    status_t mInitCheck;
    size_t mDecoderSpecificOffset = 0;
    size_t mDecoderSpecificLength = 0;
    uint8_t mObjectTypeIndication = 0;
    uint8_t mStreamType = 0;
    uint32_t mMaxBitrate = 0, mAvgBitrate = 0;
};

}  // namespace android

namespace velotra {
using android::ESDS;
}  // namespace velotra

#endif
