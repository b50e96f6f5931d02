// The Wi-Fi packet cipher against the openssl command line.
#include <pcsync/kvx_transport.h>
#include <cutils/properties.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using Bytes = std::vector<uint8_t>;

const char kKeyHex[] = "37633266343861336539623164363530";  // "7c2f48a3e9b1d650"

// Runs openssl enc over input; its output.
Bytes openssl(const std::string &args, const Bytes &input)
{
    char in_path[] = "/tmp/pcsync_cipher_XXXXXX";
    int fd = mkstemp(in_path);
    EXPECT_GE(fd, 0);
    if (!input.empty()) {
        EXPECT_EQ(write(fd, input.data(), input.size()), ssize_t(input.size()));
    }
    close(fd);
    std::string cmd = "openssl enc " + args + " -K " + kKeyHex + " -in " + in_path;
    FILE *p = popen(cmd.c_str(), "r");
    Bytes out;
    uint8_t chunk[65536];
    size_t n;
    while (p && (n = fread(chunk, 1, sizeof(chunk), p)) > 0)
        out.insert(out.end(), chunk, chunk + n);
    if (p) {
        EXPECT_EQ(pclose(p), 0) << cmd;
    }
    unlink(in_path);
    return out;
}

Bytes random_bytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto &c : b)
        c = uint8_t(rng());
    return b;
}

TEST(WifiCipherPeer, EncryptEqualsOpensslAndOpensslDecryptsIt)
{
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 64; ++n)
        lengths.push_back(n);
    lengths.push_back(65535);
    for (size_t n : lengths) {
        Bytes plain = random_bytes(n, unsigned(n));
        Bytes ours(n + 16);
        uint32_t m = kvxWifiPacketEncrypt(plain.data(), ours.data(), uint32_t(n));
        ASSERT_EQ(m, (n / 16 + 1) * 16) << n;
        ours.resize(m);
        EXPECT_EQ(ours, openssl("-aes-128-ecb -nosalt", plain)) << n;
        EXPECT_EQ(openssl("-d -aes-128-ecb -nosalt", ours), plain) << n;
        Bytes back(m);
        EXPECT_EQ(kvxWifiPacketDecrypt(ours.data(), back.data(), m), n);
        back.resize(n);
        EXPECT_EQ(back, plain);
    }
}

TEST(WifiCipherPeer, PaddingRules)
{
    // 5 bytes: one block ending in eleven bytes of 11.
    Bytes five = {1, 2, 3, 4, 5};
    Bytes out(16);
    ASSERT_EQ(kvxWifiPacketEncrypt(five.data(), out.data(), 5), 16u);
    Bytes raw = openssl("-d -aes-128-ecb -nosalt -nopad", out);
    ASSERT_EQ(raw.size(), 16u);
    EXPECT_EQ(Bytes(raw.begin() + 5, raw.end()), Bytes(11, 11));
    // 16 bytes: 32, the last block all 16s.
    Bytes sixteen(16, 0x42), out32(32);
    ASSERT_EQ(kvxWifiPacketEncrypt(sixteen.data(), out32.data(), 16), 32u);
    raw = openssl("-d -aes-128-ecb -nosalt -nopad", out32);
    EXPECT_EQ(Bytes(raw.begin() + 16, raw.end()), Bytes(16, 16));

    // A last byte of 0 keeps all 32 bytes; a bad pad zeroes its block.
    Bytes zero_end = random_bytes(32, 7);
    zero_end[31] = 0;
    Bytes c = openssl("-aes-128-ecb -nosalt -nopad", zero_end), back(32);
    EXPECT_EQ(kvxWifiPacketDecrypt(c.data(), back.data(), 32), 32u);
    EXPECT_EQ(back, zero_end);
    Bytes bad_pad = random_bytes(32, 8);
    bad_pad[31] = 5;
    bad_pad[30] = 9;
    c = openssl("-aes-128-ecb -nosalt -nopad", bad_pad);
    EXPECT_EQ(kvxWifiPacketDecrypt(c.data(), back.data(), 32), 27u);
    EXPECT_EQ(Bytes(back.begin() + 16, back.end()), Bytes(16, 0));
    EXPECT_EQ(Bytes(back.begin(), back.begin() + 16), Bytes(bad_pad.begin(), bad_pad.begin() + 16));
    // Trailing bytes that fill no block are ignored; less than a block is nothing.
    EXPECT_LE(kvxWifiPacketDecrypt(c.data(), back.data(), 20), 16u);
    EXPECT_EQ(kvxWifiPacketDecrypt(c.data(), back.data(), 15), 0u);
}

TEST(WifiCipherPeer, KeyIsASetting)
{
    char dir[] = "/tmp/pcsync_keyXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    setenv("PLATFORM_ROOT", dir, 1);
    ASSERT_EQ(property_set(KVX_WIFI_KEY_PROPERTY, "0123456789abcdef"), 0);
    kvxWifiPacketKeyReload();
    Bytes plain = {9, 8, 7}, ours(16);
    ASSERT_EQ(kvxWifiPacketEncrypt(plain.data(), ours.data(), 3), 16u);
    EXPECT_NE(ours, openssl("-aes-128-ecb -nosalt", plain));  // not the default key any more
    // A setting that is not 16 characters falls back to the default.
    ASSERT_EQ(property_set(KVX_WIFI_KEY_PROPERTY, "short"), 0);
    kvxWifiPacketKeyReload();
    ASSERT_EQ(kvxWifiPacketEncrypt(plain.data(), ours.data(), 3), 16u);
    EXPECT_EQ(ours, openssl("-aes-128-ecb -nosalt", plain));
    unsetenv("PLATFORM_ROOT");
    kvxWifiPacketKeyReload();
    std::string cmd = std::string("rm -rf ") + dir;
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

}  // namespace
