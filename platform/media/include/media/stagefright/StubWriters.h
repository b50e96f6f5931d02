// ARTPWriter and MPEG2TSWriter: no caller of this system reaches them
// with data, so they keep what they are given (sources, start metadata,
// limits, listener, calls) for tests to read, and write nothing.
#ifndef STAGEFRIGHT_STUBWRITERS_H
#define STAGEFRIGHT_STUBWRITERS_H

#include <media/stagefright/MediaWriter.h>

#include <mutex>
#include <string>
#include <vector>

namespace android {

class MEDIA_API RecordingWriter : public MediaWriter {
public:
    struct Log {
        std::vector<sp<MediaSource>> sources;
        std::vector<std::string> calls;  // "addSource", "start", "stop", "pause", ...
        sp<MetaData> startParams;        // copy of the last start's metadata
        int64_t maxFileSize = 0, maxFileDurationUs = 0;
        bool hasListener = false;
        bool fdValid = false;
    };
    // What the writers made since the last clearLogs, oldest first.
    static std::vector<std::pair<std::string, Log>> logs();
    static void clearLogs();

    status_t addSource(const sp<MediaSource> &source) override;
    bool reachedEOS() override { return false; }
    status_t start(MetaData *params = nullptr) override;
    status_t stop() override;
    status_t pause() override;
    void setMaxFileSize(int64_t bytes) override;
    void setMaxFileDuration(int64_t durationUs) override;
    void setListener(const sp<MediaWriterListener> &listener) override;

protected:
    RecordingWriter(const char *name, int fd);
    ~RecordingWriter() override;

private:
    void note(const char *call);
    size_t index_;
    int fd_;
};

class MEDIA_API ARTPWriter : public RecordingWriter {
public:
    explicit ARTPWriter(int fd);

protected:
    ~ARTPWriter() override;
};

class MEDIA_API MPEG2TSWriter : public RecordingWriter {
public:
    explicit MPEG2TSWriter(int fd);

protected:
    ~MPEG2TSWriter() override;
};

}  // namespace android

namespace velotra {
using android::ARTPWriter;
using android::MPEG2TSWriter;
}  // namespace velotra

#endif
