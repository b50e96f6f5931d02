// A DataSource that serves reads inside one cached byte range from memory
// and passes every other read to the source it wraps. Each plug-in that
// exports it defines CACHING_SOURCE_CLASS to its own class name before
// including this header.
#ifndef CACHING_SOURCE_CLASS
#error "define CACHING_SOURCE_CLASS"
#endif

#include <media/stagefright/DataSource.h>
#include <utils/Mutex.h>

#include <cstdint>

namespace android {

class __attribute__((visibility("default"))) CACHING_SOURCE_CLASS : public DataSource {
public:
    explicit CACHING_SOURCE_CLASS(const sp<DataSource> &source);

    status_t initCheck() const override;
    ssize_t readAt(off64_t offset, void *data, size_t size) override;
    status_t getSize(off64_t *size) override;
    uint32_t flags() override;

    // Replaces the cached range with [offset, offset + size) of the
    // wrapped source: 0, -12 without memory, -1004 when the source holds
    // fewer bytes there (the cache is then empty).
    status_t setCachedRange(off64_t offset, size_t size);
    void clearCache();

protected:
    ~CACHING_SOURCE_CLASS() override;

private:
    Mutex lock_;
    sp<DataSource> source_;
    int64_t cache_start_ = 0;
    uint32_t cache_length_ = 0;
    uint8_t *cache_ = nullptr;
};

}  // namespace android
