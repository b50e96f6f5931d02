// Loopback UDP ports for tests that run side by side with others.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

// A port p, a multiple of 8, with p .. p + n - 1 (n at most 8) free on
// 127.0.0.1. It lies below the kernel's ephemeral range, so no socket bound
// to port 0 elsewhere takes it between this check and the test's own bind,
// and a lock file held until the process ends keeps other tests (the
// Python peer tests take the same locks) off the whole block. 0 if none.
inline uint16_t reserveLoopbackPorts(unsigned n = 2)
{
    unsigned low = 32768, high = 60999;
    if (FILE *f = fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        if (fscanf(f, "%u %u", &low, &high) != 2)
            low = 32768, high = 60999;
        fclose(f);
    }
    unsigned lo = 10000, hi = low - 1;
    if (low < 10000 + 4096)
        lo = high + 1, hi = 65535;
    const std::string dir = "/tmp/rtp-test-ports-" + std::to_string(getuid());
    mkdir(dir.c_str(), 0700);
    std::mt19937 rng(std::random_device{}() ^ unsigned(getpid()));
    for (int attempt = 0; attempt < 500 && n >= 1 && n <= 8; ++attempt) {
        const unsigned p = (lo + 8 + rng() % (hi - lo - 16)) & ~7u;
        const int fd = open((dir + "/" + std::to_string(p)).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            continue;
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            close(fd);
            continue;
        }
        bool ok = true;
        for (unsigned k = 0; k < n && ok; ++k) {
            const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(uint16_t(p + k));
            ok = s >= 0 && bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
            if (s >= 0)
                close(s);
        }
        if (ok)
            return uint16_t(p); // fd stays open: the lock lasts the process
        close(fd);
    }
    return 0;
}
