// Shared run of the file writers: one thread per source, pause with
// continuous time stamps, size and duration limits, write errors,
// progress reports. stop() lets each source drain: its thread keeps
// writing what the source still hands out until the source ends.
#ifndef PLATFORM_MEDIA_FILEWRITERBASE_H
#define PLATFORM_MEDIA_FILEWRITERBASE_H

#include <media/stagefright/MediaWriter.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace android {

class MEDIA_API FileWriterBase : public MediaWriter {
public:
    status_t addSource(const sp<MediaSource> &source) override;
    bool reachedEOS() override;
    status_t start(MetaData *params = nullptr) override;
    status_t stop() override;
    status_t pause() override;
    status_t dump(int fd, const std::vector<std::string> &args) override;

    status_t initCheck() const { return fd_ >= 0 ? OK : NO_INIT; }

protected:
    explicit FileWriterBase(int fd);
    ~FileWriterBase() override;

    struct Sample {
        const uint8_t *data;
        size_t size;
        // From the first sample of the run (its presentation time), pauses
        // removed: decoding times increase; a presentation time may come
        // before its decoding time only by what the source stamped so.
        int64_t time_us;    // presentation
        int64_t decode_us;  // decoding
        bool sync;
        bool config;
    };

    virtual const char *name() const = 0;
    virtual size_t maxTracks() const = 0;
    // Checks a source's format when it is added.
    virtual status_t checkTrack(size_t index, const sp<MetaData> &format) = 0;
    // First start; params may be null.
    virtual status_t writeHeader(MetaData *params) = 0;
    // File size once this sample is stored, for the size limit.
    virtual int64_t sizeWith(size_t index, const Sample &sample) = 0;
    virtual status_t writeSample(size_t index, const Sample &sample) = 0;
    // Completes the file on stop (after a started run).
    virtual status_t finish() = 0;

    // Appends at the end of what was written / stores at a file offset.
    status_t append(const void *data, size_t size);
    status_t writeAt(int64_t offset, const void *data, size_t size);

    std::mutex lock_;  // held around every call of the hooks above
    std::condition_variable stop_asked_;
    int64_t pos_ = 0;  // bytes written from the descriptor's start offset
    std::vector<sp<MetaData>> formats_;
    // A track's progress is reported each time its presentation time
    // passes another multiple of this (0: none); set by writeHeader.
    int64_t progress_us_ = 0;

private:
    struct Track {
        sp<MediaSource> source;
        std::thread thread;
        bool eos = false;
        int64_t skew_us = 0;  // time taken out by pauses
        bool has_last = false;
        int64_t last_us = 0;  // adjusted decoding time of the last sample kept
        int64_t last_delta_us = 0;
        int64_t next_progress_us = 0;
        bool resumed = false;
    };
    void run(size_t index);
    void handle(size_t index, MediaBuffer *buffer);
    void fail(status_t status);

    int fd_;
    int64_t base_ = 0;
    bool have_first_ = false;
    int64_t first_us_ = 0;
    std::vector<std::unique_ptr<Track>> tracks_;
    bool started_ = false, paused_ = false, done_ = false, stopping_ = false;
    status_t error_ = OK;
};

}  // namespace android

#endif
