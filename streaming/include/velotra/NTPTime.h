// 64-bit NTP time value (RFC 3550 section 4) on the monotonic clock: it
// keeps the 1900 epoch offset, so differences are exact elapsed times.
#ifndef VELOTRA_NTPTIME_H
#define VELOTRA_NTPTIME_H

#include <cstdint>

namespace velotra {

struct NTPTime {
    uint32_t seconds = 0;
    uint32_t fraction = 0;  // units of 2^-32 s

    NTPTime() = default;
    NTPTime(uint32_t s, uint32_t f) : seconds(s), fraction(f) {}

    static NTPTime now();
    // Wall-clock time (RFC 3550 4: SR timestamps), advancing on the
    // monotonic clock from the wall-clock time of its first use.
    static NTPTime wallNow();
    // From a monotonic time in nanoseconds.
    static NTPTime fromNs(int64_t ns);

    // Borrows a second when the fraction underflows, unless the seconds
    // would then exceed 9999 (logged, no borrow).
    NTPTime operator-(const NTPTime &other) const;
    bool operator<(const NTPTime &other) const
    {
        return seconds != other.seconds ? seconds < other.seconds : fraction < other.fraction;
    }
    bool operator==(const NTPTime &other) const
    {
        return seconds == other.seconds && fraction == other.fraction;
    }
    // ms below 1000; changes this value and returns it.
    NTPTime addmsec(uint32_t ms);
    // Middle 32 bits, as in LSR/DLSR arithmetic.
    uint32_t middle() const { return (seconds << 16) | (fraction >> 16); }
    double toSeconds() const { return double(seconds) + double(fraction) / 4294967296.0; }
};

}  // namespace velotra

#endif
