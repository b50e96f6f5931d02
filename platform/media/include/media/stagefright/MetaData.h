// Typed key/value metadata with four-character keys (first character in
// the highest byte).
#ifndef STAGEFRIGHT_METADATA_H
#define STAGEFRIGHT_METADATA_H

#include <utils/Mutex.h>
#include <utils/RefBase.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#define MEDIA_API __attribute__((visibility("default")))

namespace android {

// Four-character code, first character in the highest byte.
constexpr uint32_t FOURCC(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(c)) << 8 |
           uint32_t(uint8_t(d));
}

enum : uint32_t {
    kKeyMIMEType = FOURCC('m', 'i', 'm', 'e'),
    kKeyDuration = FOURCC('d', 'u', 'r', 'a'),
    kKeyMaxInputSize = FOURCC('i', 'n', 'p', 'S'),
    kKeyTime = FOURCC('t', 'i', 'm', 'e'),
    kKeyIsSyncFrame = FOURCC('s', 'y', 'n', 'c'),
    kKeyChannelCount = FOURCC('#', 'c', 'h', 'n'),
    kKeySampleRate = FOURCC('s', 'r', 't', 'e'),
    kKeyWidth = FOURCC('w', 'i', 'd', 't'),
    kKeyHeight = FOURCC('h', 'e', 'i', 'g'),
    kKeyDisplayWidth = FOURCC('d', 'W', 'i', 'd'),
    kKeyDisplayHeight = FOURCC('d', 'H', 'g', 't'),
    kKeyFrameRate = FOURCC('f', 'r', 'm', 'R'),
    kKeyMediaLanguage = FOURCC('l', 'a', 'n', 'g'),
    kKeyVorbisInfo = FOURCC('v', 'i', 'n', 'f'),
    kKeyVorbisBooks = FOURCC('v', 'b', 'o', 'o'),
    kKeyBitRate = FOURCC('b', 'r', 't', 'e'),
    // Keys of the recorder and its file writers.
    kKeyIsCodecConfig = FOURCC('c', 'o', 'n', 'f'),
    kKeyAACProfile = FOURCC('a', 'a', 'c', 'p'),
    kKeyTimeScale = FOURCC('t', 'm', 's', 'l'),
    kKeyFileType = FOURCC('f', 't', 'y', 'p'),
    kKey64BitFileOffset = FOURCC('f', 'o', 'b', 't'),
    kKeyTrackTimeStatus = FOURCC('t', 'k', 't', 'm'),
    kKeyRotation = FOURCC('r', 'o', 't', 'A'),
    // A sample's decoding time in µs where it differs from kKeyTime (its
    // presentation time): streams with B pictures.
    kKeyDecodingTime = FOURCC('d', 'e', 'c', 'T'),
    // H.264 decoder configuration record (ISO/IEC 14496-15 avcC), typed data.
    kKeyAVCC = FOURCC('a', 'v', 'c', 'c'),
};

enum : uint32_t {
    MetaTypeCString = FOURCC('c', 's', 't', 'r'),
    MetaTypeInt32 = FOURCC('i', 'n', '3', '2'),
    MetaTypeInt64 = FOURCC('i', 'n', '6', '4'),
    MetaTypeFloat = FOURCC('f', 'l', 'o', 'a'),
    MetaTypePointer = FOURCC('p', 't', 'r', ' '),
    MetaTypeRect = FOURCC('r', 'e', 'c', 't'),
};

class MEDIA_API MetaData : public RefBase {
public:
    MetaData();
    MetaData(const MetaData &from);

    void clear();
    bool remove(uint32_t key);

    bool setCString(uint32_t key, const char *value);
    bool setInt32(uint32_t key, int32_t value);
    bool setInt64(uint32_t key, int64_t value);
    bool setFloat(uint32_t key, float value);
    bool setPointer(uint32_t key, void *value);
    bool setRect(uint32_t key, int32_t left, int32_t top, int32_t right, int32_t bottom);
    // Replaces any value of the key; returns true when one was replaced.
    bool setData(uint32_t key, uint32_t type, const void *data, size_t size);

    bool findCString(uint32_t key, const char **value) const;
    bool findInt32(uint32_t key, int32_t *value) const;
    bool findInt64(uint32_t key, int64_t *value) const;
    bool findFloat(uint32_t key, float *value) const;
    bool findPointer(uint32_t key, void **value) const;
    bool findRect(uint32_t key, int32_t *left, int32_t *top, int32_t *right, int32_t *bottom) const;
    bool findData(uint32_t key, uint32_t *type, const void **data, size_t *size) const;

    bool hasData(uint32_t key) const;
    std::vector<uint32_t> keys() const;

protected:
    ~MetaData() override;

private:
    // The first live_ entries are the items; entries past them keep their
    // storage after clear() or remove(), so a buffer's metadata that is
    // cleared and set again each time it is reused allocates nothing.
    struct Item {
        uint32_t key;
        uint32_t type;
        std::vector<uint8_t> bytes;
    };
    Item *find_l(uint32_t key);
    const Item *find_l(uint32_t key) const;
    mutable Mutex lock_;
    std::vector<Item> items_;
    size_t live_ = 0;
};

}  // namespace android

namespace velotra {
using android::MetaData;
typedef android::sp<android::MetaData> MetaDataRef;
}  // namespace velotra

#endif
