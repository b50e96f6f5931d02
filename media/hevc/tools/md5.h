// MD5 (RFC 1321), incremental, for framemd5 lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class Md5 {
public:
    void update(const uint8_t *p, size_t n);
    std::string hex();

private:
    void block(const uint8_t *p);
    uint32_t h_[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    uint8_t buf_[64];
    size_t used_ = 0;
    uint64_t total_ = 0;
};
