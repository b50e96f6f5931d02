// The encrypted identity files in "/data/misc/radio".
#include "flavour.h"

#include <platform/sandbox.h>

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#if DEVINFO_HAVE_CRYPTO
#include <openssl/evp.h>
#endif

namespace devinfo::DEVINFO_NS {

namespace {

constexpr const char *kKeyFile = "/data/misc/radio/mgzc";
constexpr const char *kVectorFile = "/data/misc/radio/dakl";
constexpr size_t kValueMax = 32;

struct IdentityFile {
    int flag;
    const char *path;
};
constexpr IdentityFile kFiles[] = {
    {kIdentityAhrh, "/data/misc/radio/ahrh"},   {kIdentityKmem, "/data/misc/radio/kmem"},
    {kIdentityDlnk, "/data/misc/radio/dlnk"},   {kIdentityDakl2, "/data/misc/radio/dakl2"},
    {kIdentityKmem2, "/data/misc/radio/kmem2"}, {kIdentityDlnk2, "/data/misc/radio/dlnk2"},
};

// Reads up to size bytes; the count read, or -1 when it does not open.
int read_bytes(const char *path, uint8_t *out, size_t size)
{
    const int fd = sandbox_open(path, O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    size_t got = 0;
    while (got < size) {
        const ssize_t n = read(fd, out + got, size - got);
        if (n <= 0)
            break;
        got += size_t(n);
    }
    close(fd);
    return int(got);
}

}  // namespace

int identity_decrypt(const uint8_t *cipher, uint8_t *plain, int length, int encrypt)
{
    if (!cipher || !plain || length < 0)
        return 0;
    uint8_t key[16] = {}, iv[16] = {};
    // A missing or short key or vector file reports no value: decrypting
    // with zero bytes in their place only yields garbage.
    if (read_bytes(kKeyFile, key, sizeof(key)) != int(sizeof(key))) {
        log("Error opening file AESKEY_FILE\n");
        return 0;
    }
    if (read_bytes(kVectorFile, iv, sizeof(iv)) != int(sizeof(iv))) {
        log("Error opening file IV_FILE\n");
        memset(key, 0, sizeof(key));
        return 0;
    }
    const int whole = length / 16 * 16;  // a partial last block is not decrypted
    int result = 0;
#if DEVINFO_HAVE_CRYPTO
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    const int setup = ctx ? EVP_CipherInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, iv, encrypt ? 1 : 0) : 0;
    if (setup != 1) {
        result = encrypt ? -1 : -2;
    } else {
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        int out_length = 0;
        result = EVP_CipherUpdate(ctx, plain, &out_length, cipher, whole) == 1 ? 1 : (encrypt ? -1 : -2);
    }
    EVP_CIPHER_CTX_free(ctx);
#else
    (void)encrypt;
    (void)whole;
#endif
    memset(key, 0, sizeof(key));
    memset(iv, 0, sizeof(iv));
    return result;
}

int identity_read(char *out, int flags)
{
    if (!out)
        return 0;
    int fd = -1;
    for (const auto &file : kFiles) {
        if (!(flags & file.flag) || (kPcsyncd && file.flag == kIdentityKmem))
            continue;
        fd = sandbox_open(file.path, O_RDONLY | O_CLOEXEC, 0);
        if (fd >= 0)
            break;
    }
    if (fd < 0) {
        if (!kPcsyncd)
            log("Error opening file for %d \n", flags);
        return 0;
    }
    if (!kPcsyncd)
        log("Opened file for %d \n", flags);
    uint8_t cipher[kValueMax] = {};
    size_t got = 0;
    while (got < kValueMax) {
        const ssize_t n = read(fd, cipher + got, kValueMax - got);
        if (n <= 0)
            break;
        got += size_t(n);
    }
    close(fd);
    uint8_t plain[kValueMax] = {};
    if (got < 16 || identity_decrypt(cipher, plain, int(got), 0) != 1)
        return 0;
    const size_t length = strnlen(reinterpret_cast<const char *>(plain), got / 16 * 16);
    memcpy(out, plain, length);
    out[length] = 0;
    memset(plain, 0, sizeof(plain));
    return int(length);
}

}  // namespace devinfo::DEVINFO_NS
