// Shared piece of the direct codec fuzzers: a media source handing out
// the queued byte strings one buffer each, then failing.
#ifndef FUZZ_MEDIA_SOURCE_FUZZ_COMMON_H
#define FUZZ_MEDIA_SOURCE_FUZZ_COMMON_H

#include <media/stagefright/MediaSource.h>
#include <velotra/MediaBufferWrapper.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

namespace {

class QueuedSource : public android::MediaSource {
public:
    std::deque<std::vector<uint8_t>> q;
    android::status_t start(android::MetaData *) override { return 0; }
    android::status_t stop() override { return 0; }
    android::sp<android::MetaData> getFormat() override { return nullptr; }
    android::status_t read(android::MediaBuffer **out, const ReadOptions *) override
    {
        if (q.empty())
            return -1;
        auto *b = new velotra::MediaBufferWrapper(q.front().size() + 1);
        if (!q.front().empty())
            std::memcpy(b->data(), q.front().data(), q.front().size());
        b->set_range(0, q.front().size());
        b->add_ref();
        q.pop_front();
        *out = b;
        return 0;
    }
};

}  // namespace

#endif
