// The Wi-Fi packet cipher: AES-128 in ECB mode with PKCS#7 padding.
#include "link_common.h"

#include <pcsync/kvx_transport.h>
#include <pcsync/kvx_log.h>
#include <cutils/properties.h>

#include <atomic>
#include <cstring>

#include <pthread.h>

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
#else
// No OpenSSL for this target: AES-128 (FIPS-197) of our own, the S-box
// computed from its definition (inverse in GF(2^8), then the affine map).
struct Aes128 {
    uint8_t sbox[256], inv_sbox[256];
    Aes128()
    {
        for (int x = 0; x < 256; ++x) {
            uint8_t inv = 0;
            for (int y = 1; y < 256 && x; ++y)
                if (mul(uint8_t(x), uint8_t(y)) == 1) {
                    inv = uint8_t(y);
                    break;
                }
            uint8_t s = inv;
            for (int k = 1; k <= 4; ++k)
                s ^= uint8_t((inv << k) | (inv >> (8 - k)));
            sbox[x] = uint8_t(s ^ 0x63);
        }
        for (int x = 0; x < 256; ++x)
            inv_sbox[sbox[x]] = uint8_t(x);
    }
    static uint8_t xtime(uint8_t a) { return uint8_t((a << 1) ^ ((a & 0x80) ? 0x1B : 0)); }
    static uint8_t mul(uint8_t a, uint8_t b)
    {
        uint8_t r = 0;
        while (b) {
            if (b & 1)
                r ^= a;
            a = xtime(a);
            b >>= 1;
        }
        return r;
    }
    void expand(const uint8_t key[16], uint8_t round_keys[176]) const
    {
        std::memcpy(round_keys, key, 16);
        uint8_t rcon = 1;
        for (int i = 16; i < 176; i += 4) {
            uint8_t t[4] = {round_keys[i - 4], round_keys[i - 3], round_keys[i - 2], round_keys[i - 1]};
            if (i % 16 == 0) {
                uint8_t first = t[0];
                t[0] = uint8_t(sbox[t[1]] ^ rcon);
                t[1] = sbox[t[2]];
                t[2] = sbox[t[3]];
                t[3] = sbox[first];
                rcon = xtime(rcon);
            }
            for (int j = 0; j < 4; ++j)
                round_keys[i + j] = uint8_t(round_keys[i - 16 + j] ^ t[j]);
        }
    }
    void encrypt(const uint8_t *rk, const uint8_t in[16], uint8_t out[16]) const
    {
        uint8_t s[16], t[16];
        for (int i = 0; i < 16; ++i)
            s[i] = uint8_t(in[i] ^ rk[i]);
        for (int round = 1; round <= 10; ++round) {
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    t[r + 4 * c] = sbox[s[r + 4 * ((c + r) % 4)]];
            if (round < 10) {
                for (int c = 0; c < 4; ++c) {
                    uint8_t *a = t + 4 * c;
                    uint8_t a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3];
                    s[4 * c] = uint8_t(xtime(a0) ^ xtime(a1) ^ a1 ^ a2 ^ a3);
                    s[4 * c + 1] = uint8_t(a0 ^ xtime(a1) ^ xtime(a2) ^ a2 ^ a3);
                    s[4 * c + 2] = uint8_t(a0 ^ a1 ^ xtime(a2) ^ xtime(a3) ^ a3);
                    s[4 * c + 3] = uint8_t(xtime(a0) ^ a0 ^ a1 ^ a2 ^ xtime(a3));
                }
            } else {
                std::memcpy(s, t, 16);
            }
            for (int i = 0; i < 16; ++i)
                s[i] ^= rk[16 * round + i];
        }
        std::memcpy(out, s, 16);
    }
    void decrypt(const uint8_t *rk, const uint8_t in[16], uint8_t out[16]) const
    {
        uint8_t s[16], t[16];
        for (int i = 0; i < 16; ++i)
            s[i] = uint8_t(in[i] ^ rk[160 + i]);
        for (int round = 9; round >= 0; --round) {
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    t[r + 4 * c] = inv_sbox[s[r + 4 * ((c - r + 4) % 4)]];
            for (int i = 0; i < 16; ++i)
                t[i] ^= rk[16 * round + i];
            if (round > 0) {
                for (int c = 0; c < 4; ++c) {
                    uint8_t *a = t + 4 * c;
                    uint8_t a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3];
                    s[4 * c] = uint8_t(mul(a0, 14) ^ mul(a1, 11) ^ mul(a2, 13) ^ mul(a3, 9));
                    s[4 * c + 1] = uint8_t(mul(a0, 9) ^ mul(a1, 14) ^ mul(a2, 11) ^ mul(a3, 13));
                    s[4 * c + 2] = uint8_t(mul(a0, 13) ^ mul(a1, 9) ^ mul(a2, 14) ^ mul(a3, 11));
                    s[4 * c + 3] = uint8_t(mul(a0, 11) ^ mul(a1, 13) ^ mul(a2, 9) ^ mul(a3, 14));
                }
            } else {
                std::memcpy(s, t, 16);
            }
        }
        std::memcpy(out, s, 16);
    }
};

const Aes128 &aes()
{
    static const Aes128 tables;
    return tables;
}

bool run_fallback(int encrypt, const uint8_t *in, uint8_t *out, uint32_t length)
{
    uint8_t key[16], rk[176];
    unsigned generation;
    current_key(key, &generation);
    const Aes128 &a = aes();
    a.expand(key, rk);
    for (uint32_t at = 0; at + 16 <= length; at += 16) {
        if (encrypt)
            a.encrypt(rk, in + at, out + at);
        else
            a.decrypt(rk, in + at, out + at);
    }
    return true;
}
#endif

}  // namespace

namespace {

// Whole blocks through the cipher of this build.
bool cipher_blocks(int encrypt, const uint8_t *input, uint8_t *output, uint32_t length)
{
    if (length % 16 != 0)
        return false;
#if PCSYNC_HAVE_CRYPTO
    EVP_CIPHER_CTX *ctx = encrypt ? t_encrypt.get(1) : t_decrypt.get(0);
    return ctx && run_blocks(ctx, input, output, length);
#else
    return run_fallback(encrypt, input, output, length);
#endif
}

}  // namespace

bool wifi_decrypt_blocks(const uint8_t *input, uint8_t *output, uint32_t length)
{
    return cipher_blocks(0, input, output, length);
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
    if (!output || (!input && length))
        return 0;
    uint32_t full = length / 16 * 16;
    uint8_t last[16];
    uint32_t rest = length - full;
    if (rest)
        std::memcpy(last, input + full, rest);
    std::memset(last + rest, static_cast<int>(16 - rest), 16 - rest);
    if (!cipher_blocks(1, input, output, full) || !cipher_blocks(1, last, output + full, 16))
        return 0;
    return full + 16;
}

uint32_t kvxWifiPacketDecrypt(const uint8_t *input, uint8_t *output, uint32_t length)
{
    uint32_t blocks = length / 16;
    if (blocks == 0 || !input || !output || !cipher_blocks(0, input, output, blocks * 16))
        return 0;
    uint8_t *block = output + (blocks - 1) * 16;
    uint8_t p = block[15];
    uint32_t removed = 0;
    if (p >= 1 && p <= 16) {
        bool padded = true;
        for (uint32_t i = 16 - p; i < 16; ++i)
            padded = padded && block[i] == p;
        // A block that claims padding it does not hold is not handed on.
        if (!padded)
            std::memset(block, 0, 16);
        removed = p;
    }
    return blocks * 16 - removed;
}

}  // extern "C"
