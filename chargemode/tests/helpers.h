// Shared helpers of the chargemode tests: a root with sysfs-like files and
// waits on log lines.
#ifndef CHARGEMODE_TESTS_HELPERS_H
#define CHARGEMODE_TESTS_HELPERS_H

#include <platform/log_capture.h>
#include <platform/test_root.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace cmtest {

inline void write_file(const std::string &path, const std::string &text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline std::string read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

inline std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> out;
    std::stringstream s(text);
    std::string l;
    while (std::getline(s, l))
        out.push_back(l);
    return out;
}

inline size_t count_containing(const std::vector<std::string> &lines, const std::string &needle)
{
    size_t n = 0;
    for (const std::string &l : lines)
        n += l.find(needle) != std::string::npos;
    return n;
}

// Waits (up to timeout_ms) until the captured log holds at least count
// lines containing needle.
inline bool await_log(const std::string &needle, size_t count = 1, int timeout_ms = 60000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
        if (count_containing(platform::log_capture_lines(), needle) >= count)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

inline size_t log_count(const std::string &needle)
{
    return count_containing(platform::log_capture_lines(), needle);
}

}  // namespace cmtest

#endif
