#include <media/stagefright/ESDS.h>
#include <media/stagefright/MediaErrors.h>

namespace android {

ESDS::ESDS(const void *data, size_t size)
    : mData(static_cast<const uint8_t *>(data), static_cast<const uint8_t *>(data) + (data ? size : 0)),
      mInitCheck(NO_INIT)
{
    mInitCheck = parse();
}

status_t ESDS::skipDescriptorHeader(size_t offset, size_t size, uint8_t *tag, size_t *dataOffset,
                                    size_t *dataSize) const
{
    if (size == 0)
        return ERROR_MALFORMED;
    *tag = mData[offset++];
    size--;
    // The length is one to four bytes of seven bits each, high bit set
    // on all but the last.
    size_t length = 0;
    for (int i = 0;; i++) {
        if (size == 0 || i == 4)
            return ERROR_MALFORMED;
        const uint8_t b = mData[offset++];
        size--;
        length = (length << 7) | (b & 0x7f);
        if (!(b & 0x80))
            break;
    }
    if (length > size)
        return ERROR_MALFORMED;
    *dataOffset = offset;
    *dataSize = length;
    return OK;
}

status_t ESDS::parse()
{
    uint8_t tag;
    size_t offset, size;
    status_t err = skipDescriptorHeader(0, mData.size(), &tag, &offset, &size);
    if (err != OK)
        return err;
    if (tag != kTag_ESDescriptor)
        return ERROR_MALFORMED;
    return parseESDescriptor(offset, size);
}

status_t ESDS::parseESDescriptor(size_t offset, size_t size)
{
    if (size < 3)
        return ERROR_MALFORMED;
    offset += 2;  // ES_ID
    size -= 2;
    const uint8_t flags = mData[offset++];
    size--;
    const bool streamDependence = flags & 0x80, url = flags & 0x40, ocrStream = flags & 0x20;
    if (streamDependence) {
        if (size < 2)
            return ERROR_MALFORMED;
        offset += 2;
        size -= 2;
    }
    if (url) {
        if (size < 1)
            return ERROR_MALFORMED;
        const size_t urlLength = mData[offset];
        if (size < 1 + urlLength)
            return ERROR_MALFORMED;
        offset += 1 + urlLength;
        size -= 1 + urlLength;
    }
    if (ocrStream) {
        if (size < 2)
            return ERROR_MALFORMED;
        offset += 2;
        size -= 2;
    }
    uint8_t tag;
    size_t subOffset, subSize;
    status_t err = skipDescriptorHeader(offset, size, &tag, &subOffset, &subSize);
    if (err != OK)
        return err;
    if (tag != kTag_DecoderConfigDescriptor)
        return ERROR_MALFORMED;
    return parseDecoderConfigDescriptor(subOffset, subSize);
}

status_t ESDS::parseDecoderConfigDescriptor(size_t offset, size_t size)
{
    if (size < 13)
        return ERROR_MALFORMED;
    const uint8_t *p = &mData[offset];
    mObjectTypeIndication = p[0];
    mStreamType = p[1] >> 2;
    mMaxBitrate = uint32_t(p[5]) << 24 | uint32_t(p[6]) << 16 | uint32_t(p[7]) << 8 | p[8];
    mAvgBitrate = uint32_t(p[9]) << 24 | uint32_t(p[10]) << 16 | uint32_t(p[11]) << 8 | p[12];
    offset += 13;
    size -= 13;
    if (size == 0) {
        mDecoderSpecificOffset = mDecoderSpecificLength = 0;
        return OK;
    }
    uint8_t tag;
    size_t subOffset, subSize;
    status_t err = skipDescriptorHeader(offset, size, &tag, &subOffset, &subSize);
    if (err != OK)
        return err;
    if (tag != kTag_DecoderSpecificInfo)
        return ERROR_MALFORMED;
    mDecoderSpecificOffset = subOffset;
    mDecoderSpecificLength = subSize;
    return OK;
}

status_t ESDS::getObjectTypeIndication(uint8_t *objectTypeIndication) const
{
    if (mInitCheck != OK)
        return mInitCheck;
    *objectTypeIndication = mObjectTypeIndication;
    return OK;
}

status_t ESDS::getStreamType(uint8_t *streamType) const
{
    if (mInitCheck != OK)
        return mInitCheck;
    *streamType = mStreamType;
    return OK;
}

status_t ESDS::getCodecSpecificInfo(const void **data, size_t *size) const
{
    if (mInitCheck != OK)
        return mInitCheck;
    *data = mData.data() + mDecoderSpecificOffset;
    *size = mDecoderSpecificLength;
    return OK;
}

status_t ESDS::getBitRate(uint32_t *maxBitrate, uint32_t *avgBitrate) const
{
    if (mInitCheck != OK)
        return mInitCheck;
    *maxBitrate = mMaxBitrate;
    *avgBitrate = mAvgBitrate;
    return OK;
}

}  // namespace android
