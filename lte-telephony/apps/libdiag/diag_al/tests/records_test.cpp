#include <diag/diag_al.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>

#include "capture.h"

TEST(Records, ReportOfSixCharacterTextIs23Bytes) {
    startCapture();
    uint8_t *packet = static_cast<uint8_t *>(std::malloc(16 + 7));
    std::memcpy(packet + 16, "abcdef", 7);
    diagSendReport(1, 0xFFFF, 0, packet, 7);
    ASSERT_EQ(g_reports.size(), 1u);
    const auto &r = g_reports[0];
    ASSERT_EQ(r.size(), 23u);
    EXPECT_EQ(le16(r, 0), 23);
    EXPECT_EQ(le16(r, 2), 0);
    EXPECT_EQ(le16(r, 4), 0x8001);
    EXPECT_EQ(le16(r, 6), 0);
    EXPECT_EQ(le16(r, 8), 0xFFFF);
    EXPECT_EQ(le16(r, 10), 0);
    EXPECT_EQ(std::memcmp(r.data() + 16, "abcdef", 7), 0);
    diagSetReportSender(nullptr);
}

TEST(Records, TimestampIsSecondsTimes32768PlusMicrosecondsBy32) {
    struct Case { int64_t s, us; uint32_t want; } cases[] = {
        {0, 0, 0}, {1, 31, 32768}, {1, 32, 32769}, {2, 999999, 65536 + 31249},
        {131072, 0, 0},  // 131072 * 32768 = 2^32 wraps
        {1798000000, 500000, static_cast<uint32_t>(1798000000ull * 32768 + 15625)},
    };
    for (const auto &c : cases) EXPECT_EQ(diagTimestampOf(c.s, c.us), c.want) << c.s << " " << c.us;
}

TEST(Records, LengthWordUsesLow16Bits) {
    uint8_t buffer[4096] = {0x10, 0x10, 0x01, 0x00, 0x81};
    DiagChunkState s = {};
    s.buffer = buffer;
    EXPECT_EQ(diagCommSetChunk(&s, 16, 1), 16);
    EXPECT_EQ(s.expected, 0x1010);
    EXPECT_EQ(s.sap, 0x81);
    EXPECT_EQ(s.state, 2u);
}

TEST(Records, FilterBitmapBit3029IsBit5OfByte434) {
    CpTraceFilter f = {};
    uint8_t *bytes = reinterpret_cast<uint8_t *>(&f);
    bytes[434] = 1 << 5;
    EXPECT_EQ(cpTraceFilterBit(&f, 3029), 1);
    EXPECT_EQ(cpTraceFilterBit(&f, 3028), 0);
    EXPECT_EQ(cpTraceFilterBit(&f, 24096), 0);
}

TEST(Records, FilterChecksumMatchesZlibAdler32) {
    std::mt19937 rng(76);
    char path[] = "/tmp/diag_filter_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    for (int round = 0; round < 8; ++round) {
        CpTraceFilter f;
        uint8_t *bytes = reinterpret_cast<uint8_t *>(&f);
        for (size_t i = 0; i < sizeof f; ++i) bytes[i] = static_cast<uint8_t>(round == 0 ? 0xFF : rng());
        FILE *out = std::fopen(path, "wb");
        ASSERT_TRUE(out);
        std::fwrite(bytes, 1, sizeof f, out);
        std::fclose(out);
        std::string cmd = std::string("/usr/bin/python3 -c \"import zlib,sys;print(zlib.adler32(open('") + path +
                          "','rb').read()[:3068]))\"";
        FILE *py = popen(cmd.c_str(), "r");
        ASSERT_TRUE(py);
        unsigned long want = 0;
        ASSERT_EQ(std::fscanf(py, "%lu", &want), 1);
        pclose(py);
        EXPECT_EQ(cpTraceFilterChecksum(&f), want);
        // Stored checksum: accepted; a changed byte 3067 refused; 3068.. not summed.
        f.version = 2;
        f.checksum = cpTraceFilterChecksum(&f);
        EXPECT_TRUE(cpTraceFilterValid(&f));
        bytes[3067] ^= 1;
        EXPECT_FALSE(cpTraceFilterValid(&f));
        bytes[3067] ^= 1;
        f.version = 1;
        f.checksum = cpTraceFilterChecksum(&f);
        EXPECT_FALSE(cpTraceFilterValid(&f));
    }
    unlink(path);
}
