// A clock that media playback reads.
#ifndef STAGEFRIGHT_TIMESOURCE_H
#define STAGEFRIGHT_TIMESOURCE_H

#include <cstdint>

namespace android {

class TimeSource {
public:
    TimeSource() = default;
    virtual ~TimeSource() = default;
    virtual int64_t getRealTimeUs() = 0;

private:
    TimeSource(const TimeSource &) = delete;
    TimeSource &operator=(const TimeSource &) = delete;
};

}  // namespace android

namespace velotra {
using android::TimeSource;
}  // namespace velotra

#endif
