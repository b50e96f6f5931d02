// Base of the plug-ins' track sources: one buffer of the track's
// "inpS" bytes, allocated at start, and the mutex that serialises the
// source's operations.
#ifndef MORVEXT_BUFFERED_SOURCE_H
#define MORVEXT_BUFFERED_SOURCE_H

#include <media/stagefright/MediaBuffer.h>
#include <media/stagefright/MediaSource.h>
#include <media/stagefright/MetaData.h>
#include <utils/Mutex.h>

namespace android {

class BufferedSource : public MediaSource {
public:
    explicit BufferedSource(const sp<MetaData> &meta) : meta_(meta) {}

    status_t start(MetaData *params) override;
    status_t stop() override;
    sp<MetaData> getFormat() override;

protected:
    ~BufferedSource() override;

    // With lock_ held: checks that the source is started and waits for
    // its buffer.
    status_t acquire_locked(MediaBuffer **buffer);

    Mutex lock_;
    sp<MetaData> meta_;

private:
    void stop_locked();

    MediaBufferGroup *group_ = nullptr;
    bool started_ = false;
};

}  // namespace android

#endif
