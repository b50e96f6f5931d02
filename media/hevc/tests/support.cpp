/*
 * Supplies a decoder under test with memory and log callbacks that record what it does, and cuts
 * H.265 byte streams into units. initPar hands out the callbacks, which update shared globals
 * under one mutex; tests then read the counters and captured lines through the accessors. The
 * accessors and resets take no lock, so call them only while no callback can run. Reset before
 * each measured run, since counts and lines otherwise accumulate.
 */
#include "support.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

namespace srntest {
namespace {

std::mutex gMu;
AllocStats gAlloc;
std::vector<LogLine> gLines;
std::string gPending;
int gPendingCalls = 0;

void *take(uint32_t size, bool zero)
{
    std::lock_guard<std::mutex> lk(gMu);
    gAlloc.calls++;
    // The failing call is counted too, and only that one fails: with failAt 3, calls 1 and 2
    // succeed, 3 returns null, 4 succeeds again.
    if (gAlloc.failAt && gAlloc.calls == gAlloc.failAt) {
        gAlloc.failed++;
        return nullptr;
    }
    // A zero size still asks for one byte, so a null result always means failure.
    void *p = zero ? calloc(1, size ? size : 1) : malloc(size ? size : 1);
    if (p && !zero)
        memset(p, 0xa5, size);  // nothing may rely on malloc'd contents
    if (p)
        gAlloc.live++;
    return p;
}

int tMalloc(void **out, uint32_t size, uint32_t) { return *out = take(size, false), 0; }
int tCalloc(void **out, uint32_t size, uint32_t) { return *out = take(size, true), 0; }
int tFree(void **p)
{
    if (*p) {
        std::lock_guard<std::mutex> lk(gMu);
        gAlloc.live--;
    }
    free(*p);
    *p = nullptr;
    return 0;
}
void *tMemset(void *d, int v, uint32_t n) { return memset(d, v, n); }
void *tMemcpy(void *d, const void *s, uint32_t n) { return memcpy(d, s, n); }
int tMemcmp(const void *a, const void *b, uint32_t n) { return memcmp(a, b, n); }

int tLog(void *ctx, const char *fmt, ...)
{
    if (ctx != (void *)&gLines)
        abort();  // the context must be passed through
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof(buf), fmt, ap);
    va_end(ap);
    std::lock_guard<std::mutex> lk(gMu);
    gPendingCalls++;
    // Tests the format, not the formatted text: only a bare newline call closes a line. That call
    // is counted but its newline is not stored.
    if (strcmp(fmt, "\n") == 0) {
        gLines.push_back({gPending, gPendingCalls});
        gPending.clear();
        gPendingCalls = 0;
    } else {
        gPending += buf;
    }
    return 0;
}

} // namespace

AllocStats &alloc() { return gAlloc; }
void resetAlloc(long failAt)
{
    // Also zeroes live, so blocks allocated earlier and freed afterwards push it below zero.
    gAlloc = AllocStats{};
    gAlloc.failAt = failAt;
}
std::vector<LogLine> &logLines() { return gLines; }
void resetLog()
{
    gLines.clear();
    gPending.clear();
    gPendingCalls = 0;
}
int countLines(const std::string &needle)
{
    int n = 0;
    for (auto &l : gLines)
        n += l.text.find(needle) != std::string::npos;
    return n;
}

RuxaH265DecInitPar initPar(bool withLog)
{
    RuxaH265DecInitPar p{};
    p.pfnMalloc = tMalloc;
    p.pfnCalloc = tCalloc;
    p.pfnFree = tFree;
    p.pfnMemset = tMemset;
    p.pfnMemcpy = tMemcpy;
    p.pfnMemcmp = tMemcmp;
    p.pfnLog = withLog ? tLog : nullptr;
    p.pLogContext = &gLines;
    return p;
}

std::vector<uint8_t> readFile(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    // A file that cannot be opened yields an empty vector, which haveFixtures relies on.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

std::string fixture(const std::string &name)
{
    const char *dir = getenv("FIXTURE_DIR");
    return std::string(dir ? dir : ".") + "/sornet_streams/" + name;
}

bool haveFixtures() { return !readFile(fixture("plain.hevc")).empty(); }

std::vector<Nal> splitNals(const std::vector<uint8_t> &s)
{
    std::vector<Nal> out;
    size_t i = 0, n = s.size();
    auto next = [&](size_t from) {
        for (size_t k = from; k + 2 < n; k++)
            if (s[k] == 0 && s[k + 1] == 0 && s[k + 2] == 1)
                return k;
        return n;
    };
    i = next(0);
    while (i < n) {
        size_t start = i + 3;
        size_t e = next(start);
        size_t end = e;
        // Drops trailing zeros, including the first byte of a following four-byte start code. For
        // 00 00 01 26 01 AA 00 00 00 01, start is 3, e is 7, end becomes 6 and type is 19.
        while (end > start && s[end - 1] == 0)
            end--;
        out.push_back({start, end, start < n ? (s[start] >> 1) & 0x3f : -1});
        i = e;
    }
    return out;
}

std::vector<uint8_t> joinNals(const std::vector<uint8_t> &s, const std::vector<Nal> &nals)
{
    std::vector<uint8_t> out;
    for (auto &x : nals) {
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), s.begin() + (long)x.start, s.begin() + (long)x.end);
    }
    return out;
}

} // namespace srntest
