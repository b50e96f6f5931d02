// Trims decoded PCM: drops the first `skip` bytes of a stream and holds
// back its last `cut` bytes, so the encoder's delay and padding are never
// played. Submitted buffers are rewritten in place.
#ifndef STAGEFRIGHT_SKIPCUTBUFFER_H
#define STAGEFRIGHT_SKIPCUTBUFFER_H

#include <media/stagefright/MediaBuffer.h>
#include <utils/RefBase.h>

#include <cstddef>
#include <vector>

namespace android {

class MEDIA_API SkipCutBuffer : public RefBase {
public:
    SkipCutBuffer(size_t skip, size_t cut);

    // Trims the buffer's range: leading bytes still to be skipped go, the
    // held-back bytes of earlier buffers come first, the last `cut` bytes
    // seen are kept back. Allocates nothing.
    void submit(MediaBuffer *buffer);
    // Forgets the held-back bytes (after a seek or flush).
    void clear();
    // Bytes held back.
    size_t size() const { return mHeldLength; }

protected:
    ~SkipCutBuffer() override = default;

private:
    size_t mSkipLeft;
    size_t mCut;
    std::vector<uint8_t> mHeld, mSpare;
    size_t mHeldLength = 0;
};

}  // namespace android

namespace velotra {
using android::SkipCutBuffer;
}  // namespace velotra

#endif
