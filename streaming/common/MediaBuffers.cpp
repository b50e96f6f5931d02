// Builds a MediaBuffer with a value-initialised MediaInfo attached, over newly sized storage,
// memory passed in by the caller, or a graphic buffer.
#define LOG_TAG "MediaBufferPool"
#include <log/log.h>
#include <velotra/MediaBufferWrapper.h>

namespace velotra {

MediaBufferWrapper::MediaBufferWrapper(size_t size) : MediaBuffer(size), mInfo() {}

MediaBufferWrapper::MediaBufferWrapper(void *data, size_t size) : MediaBuffer(data, size), mInfo()
{
}

MediaBufferWrapper::MediaBufferWrapper(const android::sp<android::GraphicBuffer> &graphicBuffer)
    : MediaBuffer(graphicBuffer), mInfo()
{
}

MediaBufferWrapper::~MediaBufferWrapper() = default;

}  // namespace velotra
