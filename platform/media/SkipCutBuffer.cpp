#include <media/stagefright/SkipCutBuffer.h>

#include <cstring>

namespace android {

SkipCutBuffer::SkipCutBuffer(size_t skip, size_t cut)
    : mSkipLeft(skip), mCut(cut), mHeld(2 * cut + 1), mSpare(cut + 1)
{
}

void SkipCutBuffer::clear()
{
    mHeldLength = 0;
}

void SkipCutBuffer::submit(MediaBuffer *buffer)
{
    if (!buffer || !buffer->data())
        return;
    size_t offset = buffer->range_offset();
    size_t n = buffer->range_length();
    const size_t skip = mSkipLeft < n ? mSkipLeft : n;
    mSkipLeft -= skip;
    offset += skip;
    n -= skip;
    uint8_t *data = static_cast<uint8_t *>(buffer->data()) + offset;

    // Of held + new bytes, all but the last `cut` go out, oldest first.
    const size_t total = mHeldLength + n;
    const size_t out = total > mCut ? total - mCut : 0;
    if (n <= mCut) {
        // Everything fits behind what is held (at most 2 * cut bytes).
        std::memcpy(mHeld.data() + mHeldLength, data, n);
        std::memcpy(data, mHeld.data(), out);
        std::memmove(mHeld.data(), mHeld.data() + out, total - out);
        mHeldLength = total - out;
    } else {
        // The new buffer's tail becomes the held part; its head moves up
        // behind the bytes held so far.
        std::memcpy(mSpare.data(), data + n - mCut, mCut);
        std::memmove(data + mHeldLength, data, n - mCut);
        std::memcpy(data, mHeld.data(), mHeldLength);
        std::memcpy(mHeld.data(), mSpare.data(), mCut);
        mHeldLength = mCut;
    }
    buffer->set_range(offset, out);
}

}  // namespace android
