/*
 * Runs the recording that the format writers plug into: one thread per track reads its source,
 * gives each sample a time on a common clock and passes it to writeSample(). Tracks are added
 * first, then start() writes the header and launches the threads, and stop() ends the sources,
 * joins the threads and calls finish(). lock_ is held while a sample is timed and written, so
 * samples of different tracks never mix in the file and pos_ stays true. Listeners are called with
 * the lock released. A limit or a failure sets done_, after which samples are dropped until
 * stop().
 */
#include <media/stagefright/FileWriterBase.h>

#include <media/stagefright/MediaErrors.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace android {

namespace {

// Writes to a closed pipe give EPIPE instead of a process-wide signal.
class SigPipeBlock {
public:
    SigPipeBlock()
    {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    ~SigPipeBlock()
    {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGPIPE);
        // A SIGPIPE raised by a write stays pending while blocked and would strike as soon as the
        // old mask returns, so it is taken out first. If the caller already had the signal
        // blocked, a pending one may be the caller's and is left alone.
        if (!sigismember(&old_, SIGPIPE)) {
            timespec zero{0, 0};
            while (sigtimedwait(&set, nullptr, &zero) > 0) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }

private:
    sigset_t old_;
};

}  // namespace

void MediaWriter::notify(int msg, int ext1, int ext2)
{
    sp<MediaWriterListener> l = listener_;
    if (l != nullptr)
        l->notify(msg, ext1, ext2);
}

status_t MediaWriter::dump(int fd, const std::vector<std::string> &)
{
    dprintf(fd, "   max file size: %lld, max file duration: %lld us\n", (long long)max_file_size_,
            (long long)max_file_duration_us_);
    return OK;
}

// The duplicate can be closed here without closing the caller's descriptor, but both share one
// file offset, so the caller must not move it while recording. Writing begins at the current
// offset, kept in base_; a pipe, where lseek() fails, gets 0.
FileWriterBase::FileWriterBase(int fd) : fd_(fd >= 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1)
{
    if (fd_ >= 0) {
        off_t at = lseek(fd_, 0, SEEK_CUR);
        base_ = at > 0 ? at : 0;
    }
}

FileWriterBase::~FileWriterBase()
{
    // A derived writer calls stop() in its own destructor; this only
    // covers a writer that never ran.
    for (auto &t : tracks_)
        if (t->thread.joinable())
            t->thread.join();
    if (fd_ >= 0)
        close(fd_);
}

status_t FileWriterBase::addSource(const sp<MediaSource> &source)
{
    std::lock_guard<std::mutex> g(lock_);
    if (source == nullptr)
        return BAD_VALUE;
    if (started_ || fd_ < 0)
        return INVALID_OPERATION;
    if (tracks_.size() >= maxTracks())
        return ERROR_UNSUPPORTED;
    sp<MetaData> format = source->getFormat();
    if (format == nullptr)
        return BAD_VALUE;
    // checkTrack() may store per-track state of its own, so nothing after it refuses the track:
    // index i must mean the same track here and in the derived writer.
    status_t err = checkTrack(tracks_.size(), format);
    if (err != OK)
        return err;
    formats_.push_back(format);
    tracks_.emplace_back(new Track);
    tracks_.back()->source = source;
    return OK;
}

bool FileWriterBase::reachedEOS()
{
    std::lock_guard<std::mutex> g(lock_);
    // Also true after a limit or a failure, although the track threads still wait for stop().
    if (done_)
        return true;
    for (auto &t : tracks_)
        if (!t->eos)
            return false;
    return true;
}

status_t FileWriterBase::start(MetaData *params)
{
    std::unique_lock<std::mutex> g(lock_);
    if (fd_ < 0 || stopping_)
        return NO_INIT;
    if (started_) {
        // start() on a paused writer means resume. Each track gets its own flag because the first
        // sample after the pause comes at a different time on each.
        if (paused_) {
            paused_ = false;
            for (auto &t : tracks_)
                t->resumed = true;
        }
        return OK;
    }
    if (tracks_.empty())
        return INVALID_OPERATION;
    status_t err;
    {
        SigPipeBlock block;
        err = writeHeader(params);
    }
    if (err != OK)
        return err;
    size_t startedCount = 0;
    for (; startedCount < tracks_.size(); ++startedCount) {
        err = tracks_[startedCount]->source->start(nullptr);
        if (err != OK)
            break;
    }
    if (err != OK) {
        for (size_t i = 0; i < startedCount; ++i)
            tracks_[i]->source->stop();
        return err;
    }
    started_ = true;
    size_t running = 0;
    try {
        for (; running < tracks_.size(); ++running)
            tracks_[running]->thread = std::thread(&FileWriterBase::run, this, running);
    } catch (...) {
        stopping_ = true;
        done_ = true;  // nothing of this run is written
        // Threads already launched need lock_ in run() and handle(), so joining them with it held
        // would hang. stopping_ stays set, which makes a later start() return NO_INIT.
        g.unlock();
        // The threads read until their sources end.
        for (auto &t : tracks_)
            t->source->stop();
        for (size_t i = 0; i < running; ++i)
            tracks_[i]->thread.join();
        g.lock();
        started_ = false;
        return NO_MEMORY;
    }
    return OK;
}

status_t FileWriterBase::pause()
{
    std::lock_guard<std::mutex> g(lock_);
    if (!started_)
        return OK;
    paused_ = true;
    return OK;
}

status_t FileWriterBase::stop()
{
    {
        std::lock_guard<std::mutex> g(lock_);
        if (stopping_ || fd_ < 0)
            return OK;
        // A listener must not stop the writer from inside its report: the
        // thread reporting cannot wait for itself.
        for (auto &t : tracks_)
            if (t->thread.get_id() == std::this_thread::get_id())
                return INVALID_OPERATION;
        // Set under the lock, so a second stop() returns OK at once, without waiting for the first
        // to end. The wake-up frees threads parked in run() after a limit or a failure.
        stopping_ = true;
        stop_asked_.notify_all();
    }
    bool ran;
    {
        std::lock_guard<std::mutex> g(lock_);
        ran = started_;
    }
    // Sources stop first: a thread waiting in a read (a camera without
    // frames, an encoder without output) returns and can be joined.
    if (ran)
        for (auto &t : tracks_)
            t->source->stop();
    for (auto &t : tracks_)
        if (t->thread.joinable())
            t->thread.join();
    std::lock_guard<std::mutex> g(lock_);
    // Reaching a limit is no error, so such a file is still finished. After a failed write
    // finish() is skipped and the first error is returned.
    status_t err = error_;
    if (ran && err == OK) {
        SigPipeBlock block;
        err = finish();
    }
    close(fd_);
    fd_ = -1;
    return err;
}

status_t FileWriterBase::dump(int fd, const std::vector<std::string> &args)
{
    std::lock_guard<std::mutex> g(lock_);
    dprintf(fd, "   %s: %zu tracks, %lld bytes written%s%s\n", name(), tracks_.size(), (long long)pos_,
            paused_ ? ", paused" : "", done_ ? ", done" : "");
    return MediaWriter::dump(fd, args);
}

void FileWriterBase::run(size_t index)
{
    SigPipeBlock block;
    Track &t = *tracks_[index];
    // Until the source ends. After a limit or a failure the thread waits
    // for stop() and then takes (and drops) what the source still hands
    // out; during stop() the source's last buffers are still written.
    for (;;) {
        {
            std::unique_lock<std::mutex> g(lock_);
            stop_asked_.wait(g, [&] { return !done_ || stopping_; });
        }
        MediaBuffer *buffer = nullptr;
        status_t err = t.source->read(&buffer, nullptr);
        if (err != OK || buffer == nullptr) {
            if (buffer != nullptr)
                buffer->release();
            break;
        }
        handle(index, buffer);
        buffer->release();
    }
    std::lock_guard<std::mutex> g(lock_);
    t.eos = true;
}

// The caller must hold lock_. It is released around the report, so that the listener can call
// methods that take it, and held again on return, as the caller's guard expects. Only the first
// error is kept.
void FileWriterBase::fail(status_t status)
{
    if (error_ == OK)
        error_ = status;
    done_ = true;
    lock_.unlock();
    notify(MEDIA_RECORDER_EVENT_ERROR, MEDIA_RECORDER_ERROR_UNKNOWN, status);
    lock_.lock();
}

void FileWriterBase::handle(size_t index, MediaBuffer *buffer)
{
    std::unique_lock<std::mutex> g(lock_);
    Track &t = *tracks_[index];
    if (done_)
        return;
    Sample s;
    s.data = static_cast<const uint8_t *>(buffer->data()) + buffer->range_offset();
    s.size = buffer->range_length();
    if (buffer->data() == nullptr || buffer->range_offset() + s.size > buffer->size())
        return;
    sp<MetaData> meta = buffer->meta_data();
    int32_t flag = 0;
    s.config = meta != nullptr && meta->findInt32(kKeyIsCodecConfig, &flag) && flag != 0;
    flag = 0;
    s.sync = meta != nullptr && meta->findInt32(kKeyIsSyncFrame, &flag) && flag != 0;
    s.time_us = s.decode_us = 0;
    if (!s.config) {
        int64_t time = 0;
        // A sample without a time is placed one sample length after the track's last. Adding
        // first_us_ and skew_us here undoes their subtraction below, which leaves last_us +
        // last_delta_us.
        if (meta == nullptr || !meta->findInt64(kKeyTime, &time))
            time = have_first_ && t.has_last ? first_us_ + t.skew_us + t.last_us + t.last_delta_us : 0;
        int64_t decode = time;
        if (meta != nullptr)
            meta->findInt64(kKeyDecodingTime, &decode);
        if (paused_)
            return;
        // All tracks count from the first sample of any track (its
        // presentation time), so that they stay in step.
        if (!have_first_) {
            have_first_ = true;
            first_us_ = time;
        }
        int64_t adjusted = decode - first_us_ - t.skew_us;
        if (t.resumed) {
            // Continue right after the last sample kept before the pause.
            t.resumed = false;
            // With the last sample at 1000000 us and a spacing of 33333, a sample arriving at
            // 5000000 after the pause moves to 1033333. skew_us grows by 3966667, so the next one,
            // at 5033333, lands on 1066666.
            int64_t next = t.has_last ? t.last_us + t.last_delta_us : 0;
            t.skew_us += adjusted - next;
            adjusted = next;
        }
        // Decoding times must rise strictly within a track; a repeated or backward time becomes
        // the last one plus 1 us.
        if (t.has_last && adjusted <= t.last_us)
            adjusted = t.last_us + 1;
        s.decode_us = adjusted;
        // The distance between presentation and decoding survives any shift made above, which
        // keeps reordered pictures in their order.
        s.time_us = adjusted + (time - decode);
        if (max_file_duration_us_ > 0 && adjusted >= max_file_duration_us_) {
            done_ = true;
            g.unlock();
            notify(MEDIA_RECORDER_EVENT_INFO, MEDIA_RECORDER_INFO_MAX_DURATION_REACHED, 0);
            return;
        }
    }
    if (max_file_size_ > 0 && sizeWith(index, s) > max_file_size_) {
        done_ = true;
        g.unlock();
        notify(MEDIA_RECORDER_EVENT_INFO, MEDIA_RECORDER_INFO_MAX_FILESIZE_REACHED, 0);
        return;
    }
    status_t err = writeSample(index, s);
    if (err != OK) {
        fail(err);
        return;
    }
    if (s.config)
        return;
    if (t.has_last)
        t.last_delta_us = s.decode_us - t.last_us;
    t.last_us = s.decode_us;
    t.has_last = true;
    if (progress_us_ > 0 && s.time_us >= t.next_progress_us + progress_us_) {
        // Rounding down keeps reports on a fixed grid: with a step of 1000000 us, a sample at
        // 2300000 reports and sets the mark to 2000000, so the next report comes at 3000000 or
        // later, not at 3300000.
        t.next_progress_us = s.time_us / progress_us_ * progress_us_;
        const int64_t ms = s.time_us / 1000;
        g.unlock();
        notify(MEDIA_RECORDER_TRACK_EVENT_INFO, int(uint32_t(index) << 28 | MEDIA_RECORDER_TRACK_INFO_PROGRESS_IN_TIME),
               int(ms > INT32_MAX ? INT32_MAX : ms));
    }
}

status_t FileWriterBase::append(const void *data, size_t size)
{
    status_t err = writeAt(pos_, data, size);
    if (err == OK)
        pos_ += int64_t(size);
    return err;
}

status_t FileWriterBase::writeAt(int64_t offset, const void *data, size_t size)
{
    const uint8_t *p = static_cast<const uint8_t *>(data);
    int64_t at = base_ + offset;
    // Data at the end goes through write(), which advances the file offset along with pos_. A
    // patch of earlier bytes uses pwrite(), which leaves the offset alone, so the next append
    // still lands at the end; it needs a seekable file.
    bool sequential = offset == pos_;
    while (size > 0) {
        ssize_t n;
        if (sequential)
            n = write(fd_, p, size);  // works on pipes too
        else
            n = pwrite(fd_, p, size, off_t(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 && errno == ENOSPC ? -ENOSPC : ERROR_IO;
        // A short write is normal, on pipes above all, so the loop goes on with the rest.
        p += n;
        at += n;
        size -= size_t(n);
    }
    return OK;
}

}  // namespace android
