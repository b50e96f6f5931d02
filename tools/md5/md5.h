// MD5 for the tools' frame and packet lines (framemd5, dump lines):
// OpenSSL's digest; only a cross build without libcrypto for its target
// compiles the small RFC 1321 fallback.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class Md5 {
public:
    Md5();
    ~Md5();
    Md5(const Md5 &) = delete;
    Md5 &operator=(const Md5 &) = delete;

    void update(const uint8_t *data, size_t n);
    // The digest as 32 lower-case hex digits; the object is spent.
    std::string hex();

private:
    struct State;
    State *s_;
};

// MD5 of one buffer as 32 lower-case hex digits.
std::string md5_hex(const uint8_t *data, size_t n);
