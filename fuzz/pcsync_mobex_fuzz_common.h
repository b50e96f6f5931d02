// Shared pieces of the in-process m-obex fuzzers: the companion, a thread
// on one end of a socket pair answering every command at once with the
// status of the current input, and one request through the dispatch.
#ifndef FUZZ_PCSYNC_MOBEX_FUZZ_COMMON_H
#define FUZZ_PCSYNC_MOBEX_FUZZ_COMMON_H

#include <pcsync/kvx_buffer.h>
#include <pcsync/mobex.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

std::atomic<char> g_status{'0'};

bool block_framed(int code)
{
    static const int kBlock[] = {70, 75, 80, 83, 90, 100, 110, 140, 150, 155, 162, 201, 437};
    for (int c : kBlock)
        if (c == code)
            return true;
    return false;
}

// The companion: every command answered at once with the status of the
// current input; counts 3, lists "1,2,3,", texts a short vCalendar.
void companion(int fd)
{
    std::string pending;
    char chunk[65536];
    for (;;) {
        size_t end;
        // The media refresh (204) alone ends with "\n\n".
        auto mark = [&] { return pending.compare(0, 3, "204") == 0 ? std::string("\n\n") : std::string("\r\n\n"); };
        while (pending.size() < 3 || (end = pending.find(mark())) == std::string::npos) {
            ssize_t n = read(fd, chunk, sizeof chunk);
            if (n <= 0)
                return;
            pending.append(chunk, size_t(n));
        }
        int code = std::atoi(pending.substr(0, 3).c_str());
        pending.erase(0, end + mark().size());
        std::string reply(1, g_status.load());
        if (block_framed(code))
            reply += "\nBEGIN:VCALENDAR\r\nEND:VCALENDAR\n.\n";
        else
            reply += "\n3\n1,2,3,\n4\n5\n6\n7\n8\n9\n10\n11\n.\n";
        if (write(fd, reply.data(), reply.size()) != ssize_t(reply.size()))
            return;
    }
}

// One request through the dispatch (phase: that of a PUT); the size of
// the reply parameters it left.
uint32_t mobex_request(int method, const char *path, const std::string &name, const uint8_t *params, size_t np,
                       const uint8_t *body, size_t nb, int phase = 3)
{
    kvxBuffer *n = nullptr, *b = nullptr, *q = nullptr, *d = nullptr, *s = nullptr;
    kvxBufferCreate(&n, 64);
    kvxBufferCreate(&b, 64);
    kvxBufferCreate(&q, 64);
    kvxBufferCreate(&d, 64);
    kvxBufferCreate(&s, 16);
    kvxBufferAppend(n, name.data(), uint32_t(name.size()));
    kvxBufferAppend(q, params, uint32_t(np));
    kvxBufferAppend(b, body, uint32_t(nb));
    uint32_t total = 0;
    uint8_t more = 0;
    if (method == MOBEX_GET)
        smldsMObexHandlerGet(path, name.empty() ? nullptr : n, b, q, &total, d, s, &more, 65535);
    else
        smldsMObexHandlerPut(phase, path, name.empty() ? nullptr : n, b, q, d, s);
    uint32_t status = kvxBufferGetDataSize(s);
    for (kvxBuffer *x : {n, b, q, d, s})
        kvxBufferFree(x);
    return status;
}

}  // namespace

#endif
