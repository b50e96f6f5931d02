// Test helpers: the packet lists of tools/fixtures/mfx_files.sh and the
// MD5 of buffers.
#ifndef MORVEXT_TEST_PACKETS_H
#define MORVEXT_TEST_PACKETS_H

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dump.h" // vdump::md5_hex

namespace morvext_test {

struct Packet {
    int stream;
    int64_t time_us;
    int size;
    int key;
    std::string md5;
};

inline std::string fixture(const std::string &name)
{
    const char *dir = std::getenv("FIXTURE_DIR");
    return std::string(dir ? dir : ".") + "/mfx_files/" + name;
}

inline std::vector<Packet> packets(const std::string &name, int stream = -1)
{
    std::vector<Packet> out;
    std::ifstream f(fixture(name) + ".packets");
    Packet p;
    while (f >> p.stream >> p.time_us >> p.size >> p.key >> p.md5)
        if (stream < 0 || p.stream == stream)
            out.push_back(p);
    return out;
}

inline std::string md5(const void *data, size_t size)
{
    return vdump::md5_hex(static_cast<const uint8_t *>(data), size);
}

}  // namespace morvext_test

#endif
