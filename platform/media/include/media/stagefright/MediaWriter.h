// File writers of the recorder: a writer takes one or more sources, pulls
// their buffers on threads of its own and stores them into a descriptor.
#ifndef STAGEFRIGHT_MEDIAWRITER_H
#define STAGEFRIGHT_MEDIAWRITER_H

#include <media/stagefright/MediaSource.h>
#include <media/stagefright/MetaData.h>
#include <utils/RefBase.h>

#include <cstdint>
#include <string>
#include <vector>

#define MEDIA_API __attribute__((visibility("default")))

namespace android {

// Events a writer reports to its listener (msg, ext1).
enum {
    MEDIA_RECORDER_EVENT_ERROR = 1,
    MEDIA_RECORDER_EVENT_INFO = 2,
    MEDIA_RECORDER_ERROR_UNKNOWN = 1,
    MEDIA_RECORDER_INFO_MAX_DURATION_REACHED = 800,
    MEDIA_RECORDER_INFO_MAX_FILESIZE_REACHED = 801,
    // Track events: ext1 is the track index << 28 | the info code.
    MEDIA_RECORDER_TRACK_EVENT_INFO = 101,
    MEDIA_RECORDER_TRACK_INFO_PROGRESS_IN_TIME = 1001,
};

class MEDIA_API MediaWriterListener : public virtual RefBase {
public:
    // Called on a writer thread; ext2 carries the status of an error.
    virtual void notify(int msg, int ext1, int ext2) = 0;

protected:
    ~MediaWriterListener() override = default;
};

class MEDIA_API MediaWriter : public virtual RefBase {
public:
    MediaWriter() = default;

    virtual status_t addSource(const sp<MediaSource> &source) = 0;
    virtual bool reachedEOS() = 0;
    // Starts the run, or resumes it after pause().
    virtual status_t start(MetaData *params = nullptr) = 0;
    // Ends the run, completes the file and closes the writer's descriptor.
    virtual status_t stop() = 0;
    virtual status_t pause() = 0;
    virtual void setMaxFileSize(int64_t bytes) { max_file_size_ = bytes; }
    virtual void setMaxFileDuration(int64_t duration_us) { max_file_duration_us_ = duration_us; }
    virtual void setListener(const sp<MediaWriterListener> &listener) { listener_ = listener; }
    virtual status_t dump(int fd, const std::vector<std::string> &args);

protected:
    ~MediaWriter() override = default;
    void notify(int msg, int ext1, int ext2);

    int64_t max_file_size_ = 0;
    int64_t max_file_duration_us_ = 0;
    sp<MediaWriterListener> listener_;
};

}  // namespace android

namespace velotra {
using android::MediaWriter;
using android::MediaWriterListener;
}  // namespace velotra

#endif
