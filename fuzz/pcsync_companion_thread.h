// The companion of the in-process m-obex fuzzers: a thread on one end of
// a socket pair answering every command at once with the status of the
// current input.
#ifndef FUZZ_PCSYNC_COMPANION_THREAD_H
#define FUZZ_PCSYNC_COMPANION_THREAD_H

#include <atomic>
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

}  // namespace

#endif
