#include <media/stagefright/MediaBuffer.h>
#include <media/stagefright/foundation/ADebug.h>

#include <cstdlib>

namespace android {

MediaBuffer::MediaBuffer(size_t size)
    : data_(std::malloc(size ? size : 1)), size_(size), owns_(true), range_length_(size),
      meta_(new MetaData)
{
    CHECK(data_ != nullptr);
}

MediaBuffer::MediaBuffer(void *data, size_t size)
    : data_(data), size_(size), owns_(false), range_length_(size), meta_(new MetaData)
{
}

MediaBuffer::MediaBuffer(const sp<GraphicBuffer> &graphicBuffer)
    : data_(nullptr), size_(0), owns_(false), range_length_(0), meta_(new MetaData),
      graphic_(graphicBuffer)
{
}

MediaBuffer::~MediaBuffer()
{
    if (owns_)
        std::free(data_);
}

void MediaBuffer::add_ref()
{
    refs_.fetch_add(1);
}

void MediaBuffer::release()
{
    const int prev = refs_.fetch_sub(1);
    CHECK(prev > 0);
    if (prev != 1)
        return;
    if (observer_)
        observer_->signalBufferReturned(this);
    else
        delete this;
}

void MediaBuffer::set_range(size_t offset, size_t length)
{
    CHECK(offset <= size_ && length <= size_ - offset);
    range_offset_ = offset;
    range_length_ = length;
}

void MediaBuffer::reset()
{
    meta_->clear();
    range_offset_ = 0;
    range_length_ = size_;
}

void MediaBuffer::setObserver(MediaBufferObserver *observer)
{
    observer_ = observer;
}

MediaBufferGroup::~MediaBufferGroup()
{
    Mutex::Autolock l(lock_);
    for (MediaBuffer *b : buffers_) {
        // A buffer still held by a reader is freed by its last release.
        b->setObserver(nullptr);
        if (b->refcount() == 0)
            delete b;
    }
}

void MediaBufferGroup::add_buffer(MediaBuffer *buffer)
{
    Mutex::Autolock l(lock_);
    buffer->setObserver(this);
    buffers_.push_back(buffer);
}

status_t MediaBufferGroup::acquire_buffer(MediaBuffer **out)
{
    Mutex::Autolock l(lock_);
    for (;;) {
        for (MediaBuffer *b : buffers_) {
            if (b->refcount() == 0) {
                b->add_ref();
                b->reset();
                *out = b;
                return OK;
            }
        }
        cond_.wait(lock_);
    }
}

void MediaBufferGroup::signalBufferReturned(MediaBuffer *)
{
    Mutex::Autolock l(lock_);
    cond_.signal();
}

}  // namespace android
