// Key, key ID and AES-128-CTR decryption shared by the CENC tests.
#ifndef MP4_TESTS_MP4_CENC_UTIL_H
#define MP4_TESTS_MP4_CENC_UTIL_H

#include <cstdint>
#include <cstring>
#include <vector>

#include <openssl/evp.h>

namespace mp4t {

inline const uint8_t kKey[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
inline const uint8_t kKid[16] = {0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7,
                                 0xa8, 0xa9, 0xaa, 0xab, 0xac, 0xad, 0xae, 0xaf};

// A host-order word as the parser writes it into a sample header.
inline uint32_t rd32(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// AES-128-CTR with kKey from an IV of iv_size bytes (the rest of the
// counter block zero).
inline std::vector<uint8_t> ctr(const uint8_t *iv, int iv_size, const std::vector<uint8_t> &in) {
    uint8_t block[16] = {0};
    std::memcpy(block, iv, size_t(iv_size));
    EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
    EVP_DecryptInit_ex(c, EVP_aes_128_ctr(), nullptr, kKey, block);
    std::vector<uint8_t> out(in.size() + 16);
    int n = 0, m = 0;
    EVP_DecryptUpdate(c, out.data(), &n, in.data(), int(in.size()));
    EVP_DecryptFinal_ex(c, out.data() + n, &m);
    EVP_CIPHER_CTX_free(c);
    out.resize(size_t(n + m));
    return out;
}

} // namespace mp4t

#endif
