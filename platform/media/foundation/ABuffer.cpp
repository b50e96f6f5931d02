/*
 * Holds a block of bytes that is either allocated and freed here or borrowed from the caller, with
 * a checked active range and metadata created on first use.
 */
#include <media/stagefright/foundation/ABuffer.h>
#include <media/stagefright/foundation/ADebug.h>
#include <media/stagefright/foundation/AMessage.h>

#include <cstdlib>

namespace android {

ABuffer::ABuffer(size_t capacity)
    : data_(static_cast<uint8_t *>(std::malloc(capacity ? capacity : 1))), capacity_(capacity),
      size_(capacity), owns_(true)
{
    CHECK(data_ != nullptr);
}

// Borrowed memory is not freed here and must outlive the buffer.
ABuffer::ABuffer(void *data, size_t capacity)
    : data_(static_cast<uint8_t *>(data)), capacity_(capacity), size_(capacity), owns_(false)
{
}

ABuffer::~ABuffer()
{
    if (owns_)
        std::free(data_);
}

void ABuffer::setRange(size_t offset, size_t size)
{
    CHECK(offset <= capacity_);
    // Subtracting avoids the wrap that offset + size could suffer: with capacity 100, offset 60
    // allows a size of at most 40.
    CHECK(size <= capacity_ - offset);
    offset_ = offset;
    size_ = size;
}

sp<AMessage> ABuffer::meta()
{
    if (meta_ == nullptr)
        meta_ = new AMessage;
    return meta_;
}

}  // namespace android
