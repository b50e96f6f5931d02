// Byte sources of the media framework, with a file source over pread and
// a memory source.
#ifndef STAGEFRIGHT_DATASOURCE_H
#define STAGEFRIGHT_DATASOURCE_H

#include <media/stagefright/MediaErrors.h>
#include <utils/Errors.h>
#include <utils/RefBase.h>

#include <sys/types.h>

#include <cstdint>
#include <vector>

#define MEDIA_API __attribute__((visibility("default")))

namespace android {

typedef int64_t off64_t;

class MEDIA_API DataSource : public RefBase {
public:
    enum Flags {
        kWantsPrefetching = 1,
        kStreamedFromLocalHost = 2,
        kIsCachingDataSource = 4,
        kIsHTTPBasedSource = 8,
    };

    DataSource() = default;

    virtual status_t initCheck() const = 0;
    // Safe to call from several threads at once.
    virtual ssize_t readAt(off64_t offset, void *data, size_t size) = 0;
    // ERROR_UNSUPPORTED when the size is not known.
    virtual status_t getSize(off64_t *size);
    virtual uint32_t flags() { return 0; }
    virtual status_t reconnectAtOffset(off64_t) { return ERROR_UNSUPPORTED; }
    virtual const char *getUri() { return nullptr; }
    virtual const char *getMIMEType() const { return "application/octet-stream"; }

protected:
    ~DataSource() override = default;
};

class MEDIA_API FileSource : public DataSource {
public:
    explicit FileSource(const char *path);
    FileSource(int fd, int64_t offset, int64_t length);

    status_t initCheck() const override;
    ssize_t readAt(off64_t offset, void *data, size_t size) override;
    status_t getSize(off64_t *size) override;

protected:
    ~FileSource() override;

private:
    int fd_;
    int64_t offset_;
    int64_t length_;
};

class MEDIA_API MemorySource : public DataSource {
public:
    MemorySource(const void *data, size_t size);

    status_t initCheck() const override { return OK; }
    ssize_t readAt(off64_t offset, void *data, size_t size) override;
    status_t getSize(off64_t *size) override;

private:
    std::vector<uint8_t> bytes_;
};

}  // namespace android

#endif
