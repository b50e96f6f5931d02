// MD5 message digest (RFC 1321), for the framemd5 output.
#ifndef TOOLS_VIDCODEC_DEC_MD5_H
#define TOOLS_VIDCODEC_DEC_MD5_H

#include <stddef.h>
#include <stdint.h>

#include <string>

class Md5 {
public:
    Md5();
    void update(const uint8_t *data, size_t n);
    // The digest as 32 lower-case hex digits; the object is spent.
    std::string hex();

private:
    void block(const uint8_t *p);
    uint32_t h_[4];
    uint64_t length_ = 0;  // bytes
    uint8_t buf_[64];
    size_t fill_ = 0;
};

#endif
