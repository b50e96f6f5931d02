// Test helper: a directory under /tmp that is removed when the process
// that made it exits (forks that exit leave it alone).
#ifndef PLATFORM_TEST_ROOT_H
#define PLATFORM_TEST_ROOT_H

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace platform_test {

// Makes /tmp/<prefix>XXXXXX; returns "" when it cannot.
inline std::string make_root(const char *prefix)
{
    static std::vector<std::string> roots;
    static pid_t owner;
    std::string tmpl = std::string("/tmp/") + prefix + "XXXXXX";
    if (!mkdtemp(tmpl.data()))
        return std::string();
    if (roots.empty()) {
        owner = getpid();
        std::atexit([] {
            if (getpid() != owner)
                return;
            for (const std::string &r : roots) {
                std::error_code ec;
                std::filesystem::remove_all(r, ec);
            }
        });
    }
    roots.push_back(tmpl);
    return tmpl;
}

}  // namespace platform_test

#endif
