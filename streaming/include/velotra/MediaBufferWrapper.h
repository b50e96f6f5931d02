// A media-framework buffer that also carries its content's MediaInfo.
#ifndef VELOTRA_MEDIABUFFERWRAPPER_H
#define VELOTRA_MEDIABUFFERWRAPPER_H

#include <media/stagefright/MediaBuffer.h>
#include <utils/Vector.h>
#include <velotra/MediaInfo.h>

namespace velotra {

class MediaBufferWrapper : public android::MediaBuffer {
public:
    // Owns a data block of size bytes (buffer groups use this one).
    explicit MediaBufferWrapper(size_t size);
    // Points at the caller's memory; nothing is copied.
    MediaBufferWrapper(void *data, size_t size);
    // Stands for a window buffer.
    explicit MediaBufferWrapper(const android::sp<android::GraphicBuffer> &graphicBuffer);
    ~MediaBufferWrapper() override;

    MediaInfo &info() { return mInfo; }
    const MediaInfo &info() const { return mInfo; }
    void clearInfo() { mInfo = MediaInfo(); }

    MediaInfo mInfo;
};

// Buffers handed over together; each element carries one reference.
typedef android::Vector<MediaBufferWrapper *> MediaBufferVec;

}  // namespace velotra

#endif
