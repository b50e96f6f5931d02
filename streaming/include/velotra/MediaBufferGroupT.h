// Recycles buffers of one size: a buffer whose last reference is dropped
// goes back to the head of the group's free chain (last returned, first
// handed out). A dry group doubles; buffers live as long as the group.
#ifndef VELOTRA_MEDIABUFFERGROUPT_H
#define VELOTRA_MEDIABUFFERGROUPT_H

#include <media/stagefright/MediaBuffer.h>
#include <utils/Errors.h>
#include <utils/Mutex.h>
#include <utils/RefBase.h>
#include <utils/Vector.h>
#include <velotra/MediaBufferWrapper.h>

#include <cstdint>

namespace velotra {

class MediaBufferGroupT : public android::RefBase, public android::MediaBufferObserver {
public:
    // name: log tag, not copied (pass a literal).
    MediaBufferGroupT(size_t size, size_t num, const char *name);

    // One reference comes with the buffer; MediaInfo zeroed, range reset.
    // Null when the group cannot grow.
    MediaBufferWrapper *acquire_buffer();

    void signalBufferReturned(android::MediaBuffer *buffer) override;

    size_t bufferSize() const { return mBufferSize; }
    size_t bufferCount();
    // Process-wide: times a dry group grew, and the buffers that added
    // (for the tools that check a call allocates only to reach a new peak).
    static uint64_t growCount();
    static uint64_t grownBuffers();

protected:
    // Every buffer must be back (a fatal check otherwise).
    ~MediaBufferGroupT() override;

private:
    // Adds max(num, 1) buffers; the caller holds mLock.
    android::status_t addMediaBuffer(size_t num);

    const char *mName;
    size_t mBufferSize;
    android::MediaBuffer *mFirstBuffer;
    android::Vector<MediaBufferWrapper *> mBuffers;
    android::Mutex mLock;
};

typedef android::sp<MediaBufferGroupT> MediaBufferGroupRef;

}  // namespace velotra

#endif
