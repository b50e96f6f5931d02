// A tool on a text command port, for the daemon tests: sends the commands
// and reads until every one of them got its reply, under a generous
// overall time-out (socat's fixed wait after its input ends would decide
// the outcome on a loaded host).
#ifndef DIAGMEDIA_TESTS_CMDPORT_CLIENT_H
#define DIAGMEDIA_TESTS_CMDPORT_CLIENT_H

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

namespace cmdport_test {

// The text with each "\0" (backslash, zero) as a NUL byte, as printf reads it.
inline std::string unescape(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '0') {
            out += '\0';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Sends bytes on a new connection to path; returns what came back once
// `replies` NUL-terminated replies are in, the peer closed, or timeoutMs
// passed.
inline std::string exchange(const std::string &path, const std::string &bytes, size_t replies,
                            int timeoutMs = 30000) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    std::string out;
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        if (fd >= 0) close(fd);
        return out;
    }
    for (size_t at = 0; at < bytes.size();) {
        const ssize_t n = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n <= 0) break;
        at += static_cast<size_t>(n);
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t got = 0;
    while (got < replies) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) break;
        char b[512];
        const ssize_t n = recv(fd, b, sizeof b, 0);
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) got += b[i] == '\0';
        out.append(b, static_cast<size_t>(n));
    }
    close(fd);
    return out;
}

// printf-style commands: one reply expected per NUL.
inline std::string commands(const std::string &path, const std::string &printfText, int timeoutMs = 30000) {
    const std::string bytes = unescape(printfText);
    size_t count = 0;
    for (char c : bytes) count += c == '\0';
    return exchange(path, bytes, count, timeoutMs);
}

}  // namespace cmdport_test

#endif
