// Turns nanosecond clock readings into NTP timestamps, whole seconds since 1900 plus a 32-bit
// binary fraction. now() and wallNow() both end in fromNs but start from different clocks, so
// their results do not belong in one subtraction. addmsec changes the object itself and returns
// it.
#define LOG_TAG "RtcpSession"
#include <log/log.h>
#include <platform/clock.h>
#include <velotra/NTPTime.h>

#include <ctime>

namespace velotra {

static const uint32_t kNtpEpochOffset = 2208988800u;  // 1900 to 1970

NTPTime NTPTime::fromNs(int64_t ns)
{
    const uint64_t u = uint64_t(ns);
    NTPTime t;
    // 1500000000 ns gives seconds 2208988801 and fraction 0x80000000, which is half of 2^32.
    t.seconds = uint32_t(u / 1000000000u) + kNtpEpochOffset;
    t.fraction = uint32_t(double(u % 1000000000u) / 1e9 * 4294967296.0);
    return t;
}

NTPTime NTPTime::now()
{
    return fromNs(platform::monotonic_now_ns());
}

NTPTime NTPTime::wallNow()
{
    timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    const int64_t wall = int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
    if (!platform::test_clock_enabled())
        return fromNs(wall);
    // On the test clock: the wall clock of the first use, carried on by
    // the test clock, so that differences are the test clock's.
    static const int64_t offset = wall - platform::monotonic_now_ns();
    return fromNs(platform::monotonic_now_ns() + offset);
}

NTPTime NTPTime::operator-(const NTPTime &other) const
{
    NTPTime d;
    d.seconds = seconds - other.seconds;
    if (fraction < other.fraction) {
        if (d.seconds - 1 > 9999u)
            ALOGE("func:%s error.", __PRETTY_FUNCTION__);
        else
            d.seconds -= 1;
    }
    d.fraction = fraction - other.fraction;
    return d;
}

NTPTime NTPTime::addmsec(uint32_t ms)
{
    const uint32_t add = uint32_t(double(ms) / 1000.0 * 4294967296.0);
    const uint32_t f = fraction + add;
    // A wrapped sum means one second to carry: 500 ms adds 0x80000000, so a fraction of 0xC0000000
    // becomes 0x40000000.
    if (f < fraction)
        seconds += 1;
    fraction = f;
    return *this;
}

}  // namespace velotra
