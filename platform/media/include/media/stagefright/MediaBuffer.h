// Reference-counted media buffer with a data range and its own metadata.
#ifndef STAGEFRIGHT_MEDIABUFFER_H
#define STAGEFRIGHT_MEDIABUFFER_H

#include <media/stagefright/MetaData.h>
#include <ui/GraphicBuffer.h>
#include <utils/RefBase.h>

#include <atomic>
#include <cstddef>

#define MEDIA_API __attribute__((visibility("default")))

namespace android {

class MediaBuffer;

class MediaBufferObserver {
public:
    virtual ~MediaBufferObserver() = default;
    virtual void signalBufferReturned(MediaBuffer *buffer) = 0;
};

class MEDIA_API MediaBuffer {
public:
    explicit MediaBuffer(size_t size);
    MediaBuffer(void *data, size_t size);
    // Stands for a window buffer; data() is null and size() 0.
    explicit MediaBuffer(const sp<GraphicBuffer> &graphicBuffer);

    // Drops one reference; at zero the buffer returns to its observer
    // (its group) or, without one, is deleted.
    void release();
    void add_ref();
    int refcount() const { return refs_.load(); }

    void *data() const { return data_; }
    size_t size() const { return size_; }
    size_t range_offset() const { return range_offset_; }
    size_t range_length() const { return range_length_; }
    void set_range(size_t offset, size_t length);

    sp<MetaData> meta_data() { return meta_; }
    void reset();

    void setObserver(MediaBufferObserver *observer);

    // Link of a free chain kept by a buffer group.
    void setNextBuffer(MediaBuffer *buffer) { next_ = buffer; }
    MediaBuffer *nextBuffer() const { return next_; }

    sp<GraphicBuffer> graphicBuffer() const { return graphic_; }
    void setGraphicBuffer(const sp<GraphicBuffer> &graphicBuffer) { graphic_ = graphicBuffer; }

    MediaBuffer(const MediaBuffer &) = delete;
    MediaBuffer &operator=(const MediaBuffer &) = delete;
    virtual ~MediaBuffer();

private:
    std::atomic<int> refs_{0};
    MediaBufferObserver *observer_ = nullptr;
    void *data_;
    size_t size_;
    bool owns_;
    size_t range_offset_ = 0, range_length_;
    sp<MetaData> meta_;
    MediaBuffer *next_ = nullptr;
    sp<GraphicBuffer> graphic_;
};

class MEDIA_API MediaBufferGroup : public MediaBufferObserver {
public:
    MediaBufferGroup() = default;
    ~MediaBufferGroup() override;

    void add_buffer(MediaBuffer *buffer);
    // Waits until a buffer of the group is free and hands it out with
    // one reference.
    status_t acquire_buffer(MediaBuffer **buffer);

    void signalBufferReturned(MediaBuffer *buffer) override;

private:
    Mutex lock_;
    Condition cond_;
    std::vector<MediaBuffer *> buffers_;
};

}  // namespace android

namespace velotra {
using android::MediaBuffer;
using android::MediaBufferObserver;
}  // namespace velotra

#endif
