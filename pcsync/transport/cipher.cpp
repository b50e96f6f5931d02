// The Wi-Fi packet cipher: AES-128 in ECB mode with PKCS#7 padding.
#include "link_common.h"

#include <pcsync/kvx_transport.h>
#include <pcsync/kvx_log.h>
#include <cutils/properties.h>

#include <atomic>
#include <cstring>

#if PCSYNC_HAVE_CRYPTO
#include <openssl/evp.h>
#endif

namespace {

std::atomic<unsigned> g_key_generation{1};
pthread_mutex_t g_key_lock = PTHREAD_MUTEX_INITIALIZER;
uint8_t g_key[16];
bool g_key_read = false;

// The key is a setting; it is never logged.
void current_key(uint8_t key[16], unsigned *generation)
{
    pthread_mutex_lock(&g_key_lock);
    if (!g_key_read) {
        char value[PROPERTY_VALUE_MAX];
        property_get(KVX_WIFI_KEY_PROPERTY, value, KVX_WIFI_DEFAULT_KEY);
        if (std::strlen(value) != 16) {
            kvxLogLine("wifi packet key setting is not 16 characters: default key used");
            std::memcpy(value, KVX_WIFI_DEFAULT_KEY, 17);
        }
        std::memcpy(g_key, value, 16);
        g_key_read = true;
    }
    std::memcpy(key, g_key, 16);
    *generation = g_key_generation;
    pthread_mutex_unlock(&g_key_lock);
}

#if PCSYNC_HAVE_CRYPTO
// One context per thread and direction, set up again when the key changes.
struct Cipher {
    EVP_CIPHER_CTX *ctx = nullptr;
    unsigned generation = 0;
    ~Cipher() { EVP_CIPHER_CTX_free(ctx); }
    EVP_CIPHER_CTX *get(int encrypt)
    {
        uint8_t key[16];
        unsigned generation_now;
        current_key(key, &generation_now);
        if (ctx && generation == generation_now)
            return ctx;
        if (!ctx)
            ctx = EVP_CIPHER_CTX_new();
        if (!ctx || EVP_CipherInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key, nullptr, encrypt) != 1 ||
            EVP_CIPHER_CTX_set_padding(ctx, 0) != 1) {
            EVP_CIPHER_CTX_free(ctx);
            ctx = nullptr;
            return nullptr;
        }
        generation = generation_now;
        return ctx;
    }
};
thread_local Cipher t_encrypt, t_decrypt;

bool run_blocks(EVP_CIPHER_CTX *ctx, const uint8_t *in, uint8_t *out, uint32_t length)
{
    int n = 0;
    return length == 0 || (EVP_CipherUpdate(ctx, out, &n, in, static_cast<int>(length)) == 1 &&
                           static_cast<uint32_t>(n) == length);
}
#endif

}  // namespace

bool wifi_decrypt_blocks(const uint8_t *input, uint8_t *output, uint32_t length)
{
#if PCSYNC_HAVE_CRYPTO
    EVP_CIPHER_CTX *ctx = t_decrypt.get(0);
    return ctx && length % 16 == 0 && run_blocks(ctx, input, output, length);
#else
    (void)input;
    (void)output;
    (void)length;
    return false;
#endif
}

extern "C" {

void kvxWifiPacketKeyReload(void)
{
    pthread_mutex_lock(&g_key_lock);
    g_key_read = false;
    ++g_key_generation;
    pthread_mutex_unlock(&g_key_lock);
}

uint32_t kvxWifiPacketEncrypt(const uint8_t *input, uint8_t *output, uint32_t length)
{
#if PCSYNC_HAVE_CRYPTO
    EVP_CIPHER_CTX *ctx = t_encrypt.get(1);
    if (!ctx || (!input && length))
        return 0;
    uint32_t full = length / 16 * 16;
    uint8_t last[16];
    uint32_t rest = length - full;
    if (rest)
        std::memcpy(last, input + full, rest);
    std::memset(last + rest, static_cast<int>(16 - rest), 16 - rest);
    if (!run_blocks(ctx, input, output, full) || !run_blocks(ctx, last, output + full, 16))
        return 0;
    return full + 16;
#else
    (void)input;
    (void)output;
    (void)length;
    return 0;
#endif
}

uint32_t kvxWifiPacketDecrypt(const uint8_t *input, uint8_t *output, uint32_t length)
{
    uint32_t blocks = length / 16;
    if (blocks == 0)
        return 0;
#if PCSYNC_HAVE_CRYPTO
    EVP_CIPHER_CTX *ctx = t_decrypt.get(0);
    if (!ctx || !run_blocks(ctx, input, output, blocks * 16))
        return 0;
    uint8_t *block = output + (blocks - 1) * 16;
    uint8_t p = block[15];
    uint32_t removed = 0;
    if (p >= 1 && p <= 16) {
        bool padded = true;
        for (uint32_t i = 16 - p; i < 16; ++i)
            padded = padded && block[i] == p;
        if (!padded)
            std::memset(block, 0, 16);
        removed = p;
    }
    return blocks * 16 - removed;
#else
    (void)input;
    (void)output;
    return 0;
#endif
}

}  // extern "C"
