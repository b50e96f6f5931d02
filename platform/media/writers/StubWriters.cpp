/*
 * Writers that write no media but record the calls made on them in one process-wide list, which
 * logs() copies out. A writer appends its entry on construction and keeps the index; its methods
 * log the call name first, then any arguments, under the same mutex. Entries outlive their writers
 * until clearLogs() empties the list. ARTPWriter and MPEG2TSWriter just supply the name to log
 * under.
 */
#include <media/stagefright/StubWriters.h>

#include <fcntl.h>
#include <unistd.h>

namespace android {

namespace {
std::mutex gLogLock;
std::vector<std::pair<std::string, RecordingWriter::Log>> gLogs;
}  // namespace

std::vector<std::pair<std::string, RecordingWriter::Log>> RecordingWriter::logs()
{
    std::lock_guard<std::mutex> g(gLogLock);
    return gLogs;
}

void RecordingWriter::clearLogs()
{
    std::lock_guard<std::mutex> g(gLogLock);
    gLogs.clear();
}

// The descriptor is duplicated, so the caller may close its own; a negative fd or a failed fcntl
// leaves -1 and fdValid false.
RecordingWriter::RecordingWriter(const char *name, int fd) : fd_(fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1)
{
    std::lock_guard<std::mutex> g(gLogLock);
    index_ = gLogs.size();
    gLogs.push_back({name, Log()});
    gLogs.back().second.fdValid = fd_ >= 0;
}

RecordingWriter::~RecordingWriter()
{
    if (fd_ >= 0)
        ::close(fd_);
}

// Locks gLogLock itself, and std::mutex is not recursive, so callers must call it before they
// lock. The bounds check matters after clearLogs(), which can leave index_ past the end.
void RecordingWriter::note(const char *call)
{
    std::lock_guard<std::mutex> g(gLogLock);
    if (index_ < gLogs.size())
        gLogs[index_].second.calls.push_back(call);
}

status_t RecordingWriter::addSource(const sp<MediaSource> &source)
{
    note("addSource");
    std::lock_guard<std::mutex> g(gLogLock);
    if (index_ < gLogs.size())
        gLogs[index_].second.sources.push_back(source);
    return OK;
}

status_t RecordingWriter::start(MetaData *params)
{
    note("start");
    std::lock_guard<std::mutex> g(gLogLock);
    if (index_ < gLogs.size())
        gLogs[index_].second.startParams = params ? new MetaData(*params) : nullptr;
    return OK;
}

status_t RecordingWriter::stop()
{
    note("stop");
    {
        // Sources are let go so that no recording outlives its writer.
        std::lock_guard<std::mutex> g(gLogLock);
        if (index_ < gLogs.size())
            gLogs[index_].second.sources.clear();
    }
    if (fd_ >= 0) {
        ::close(fd_);
        // Keeps the destructor or a second stop() from closing a number that may by then belong to
        // another file.
        fd_ = -1;
    }
    return OK;
}

status_t RecordingWriter::pause()
{
    note("pause");
    return OK;
}

void RecordingWriter::setMaxFileSize(int64_t bytes)
{
    note("setMaxFileSize");
    std::lock_guard<std::mutex> g(gLogLock);
    if (index_ < gLogs.size())
        gLogs[index_].second.maxFileSize = bytes;
}

void RecordingWriter::setMaxFileDuration(int64_t durationUs)
{
    note("setMaxFileDuration");
    std::lock_guard<std::mutex> g(gLogLock);
    if (index_ < gLogs.size())
        gLogs[index_].second.maxFileDurationUs = durationUs;
}

void RecordingWriter::setListener(const sp<MediaWriterListener> &listener)
{
    note("setListener");
    std::lock_guard<std::mutex> g(gLogLock);
    if (index_ < gLogs.size())
        gLogs[index_].second.hasListener = listener != nullptr;
}

ARTPWriter::ARTPWriter(int fd) : RecordingWriter("ARTPWriter", fd) {}
ARTPWriter::~ARTPWriter() = default;
MPEG2TSWriter::MPEG2TSWriter(int fd) : RecordingWriter("MPEG2TSWriter", fd) {}
MPEG2TSWriter::~MPEG2TSWriter() = default;

}  // namespace android
