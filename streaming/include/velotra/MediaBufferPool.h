// Per-session buffer pool: group k serves requests of k << index up to
// (k + 1) << index - 1 bytes with buffers of (k + 1) << index bytes;
// groups are created on demand and never shrink.
#ifndef VELOTRA_MEDIABUFFERPOOL_H
#define VELOTRA_MEDIABUFFERPOOL_H

#include <utils/Errors.h>
#include <utils/Mutex.h>
#include <utils/RefBase.h>
#include <utils/Vector.h>
#include <velotra/Export.h>
#include <velotra/MediaBufferGroupT.h>

#include <cstdint>

extern "C" {
VELOTRA_EXPORT extern const uint32_t kMinBoundaryIndex;  // 3
VELOTRA_EXPORT extern const uint32_t kMaxBoundaryIndex;  // 20
}

namespace velotra {

class MediaBufferPool : public android::RefBase {
public:
    // index is clamped to kMinBoundaryIndex..kMaxBoundaryIndex.
    MediaBufferPool(size_t index, size_t num);

    // A buffer of more than size bytes, or null (no group could be made,
    // or size is beyond kMaxRequest).
    MediaBufferWrapper *acquire_buffer(size_t size);

    uint32_t index() const { return mIndex; }
    uint32_t boundary() const { return mBoundary; }
    size_t groupCount();
    // The group for a size class, or null where none exists yet.
    MediaBufferGroupRef group(size_t k);

    // Largest request served: nothing in the media path needs more, and a
    // length from outside cannot make the pool create millions of groups.
    static const size_t kMaxRequest = size_t(1) << 24;

protected:
    ~MediaBufferPool() override;

private:
    // Appends num groups; the caller holds mLock.
    android::status_t add_group_num(size_t num);

    uint32_t mIndex;
    uint32_t mBoundary;
    uint32_t mNextSize;
    android::Vector<MediaBufferGroupRef> mGroups;
    android::Mutex mLock;
};

typedef android::sp<MediaBufferPool> MediaBufferPoolRef;

}  // namespace velotra

#endif
