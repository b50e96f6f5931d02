// A PLATFORM_ROOT of its own per test program, with the engine's settings.
#ifndef ORRINDALE_TEST_ENV_H
#define ORRINDALE_TEST_ENV_H

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <platform/test_root.h>

namespace harness_test {

inline const std::string &root() {
    static std::string dir = [] {
        std::string d = platform_test::make_root("orrindale_test_");
        setenv("PLATFORM_ROOT", d.c_str(), 1);
        mkdir((d + "/etc").c_str(), 0755);
        mkdir((d + "/data").c_str(), 0755);
        mkdir((d + "/dev").c_str(), 0755);
        return d;
    }();
    return dir;
}

inline void write_file(const std::string &rel, const std::string &text) {
    std::ofstream(root() + rel, std::ios::binary) << text;
}

inline void set_config(const std::string &text) { write_file("/etc/vistrel.conf", text); }

inline std::string read_file(const std::string &rel) {
    std::ifstream in(root() + rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool exists(const std::string &rel) {
    struct stat st;
    return stat((root() + rel).c_str(), &st) == 0;
}

inline std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) out.push_back(l);
    return out;
}

} // namespace harness_test

#endif
