#include <morvext/buffered_source.h>

#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/foundation/ADebug.h>

namespace android {

BufferedSource::~BufferedSource()
{
    Mutex::Autolock l(lock_);
    if (started_)
        stop_locked();
}

status_t BufferedSource::start(MetaData *)
{
    Mutex::Autolock l(lock_);
    CHECK(!started_);
    // A track the extractor found no buffer size for (a Matroska track of
    // another kind than audio, video or text) cannot be read: refused,
    // the process goes on.
    int32_t size = 0;
    if (!meta_->findInt32(kKeyMaxInputSize, &size) || size <= 0)
        return ERROR_UNSUPPORTED;
    group_ = new MediaBufferGroup;
    group_->add_buffer(new MediaBuffer(static_cast<size_t>(size)));
    started_ = true;
    return OK;
}

status_t BufferedSource::stop()
{
    Mutex::Autolock l(lock_);
    CHECK(started_);
    stop_locked();
    return OK;
}

void BufferedSource::stop_locked()
{
    delete group_;
    group_ = nullptr;
    started_ = false;
}

sp<MetaData> BufferedSource::getFormat()
{
    Mutex::Autolock l(lock_);
    return meta_;
}

status_t BufferedSource::acquire_locked(MediaBuffer **buffer)
{
    CHECK(started_);
    return group_->acquire_buffer(buffer);
}

}  // namespace android
