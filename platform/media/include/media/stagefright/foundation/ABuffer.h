// Byte buffer with a capacity and a valid range.
#ifndef STAGEFRIGHT_FOUNDATION_ABUFFER_H
#define STAGEFRIGHT_FOUNDATION_ABUFFER_H

#include <utils/RefBase.h>

#include <cstddef>
#include <cstdint>

#define MEDIA_API __attribute__((visibility("default")))

namespace android {

struct AMessage;

struct MEDIA_API ABuffer : public RefBase {
    explicit ABuffer(size_t capacity);      // owns its data
    ABuffer(void *data, size_t capacity);   // points at the caller's memory

    uint8_t *base() { return data_; }
    uint8_t *data() { return data_ + offset_; }
    size_t capacity() const { return capacity_; }
    size_t size() const { return size_; }
    size_t offset() const { return offset_; }
    // The range must lie inside the capacity (a fatal check).
    void setRange(size_t offset, size_t size);

    void setInt32Data(int32_t data) { int32_data_ = data; }
    int32_t int32Data() const { return int32_data_; }

    sp<AMessage> meta();

protected:
    ~ABuffer() override;

private:
    sp<AMessage> meta_;
    uint8_t *data_;
    size_t capacity_;
    size_t offset_ = 0;
    size_t size_;
    int32_t int32_data_ = 0;
    bool owns_;
};

}  // namespace android

namespace velotra {
using android::ABuffer;
}  // namespace velotra

#endif
