#include <diag/diag_al.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

std::vector<std::pair<uint32_t, std::vector<uint8_t>>> g_calls;

void handler0(const uint8_t *p, uint32_t n) { g_calls.push_back({100, {p, p + n}}); }
void handler1(const uint8_t *p, uint32_t n) { g_calls.push_back({101, {p, p + n}}); }
const DiagCommandHandler kTable[] = {handler0, handler1};
const DiagProgram kProgram = {100, 101, kTable, 0, 0, 2, 3, 4, 5};

std::vector<uint8_t> command(uint32_t id, std::vector<uint8_t> payload, uint8_t sap = 0x81) {
    std::vector<uint8_t> p(16, 0);
    uint32_t length = static_cast<uint32_t>(16 + payload.size());
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(length >> (8 * i));
    p[4] = sap;
    for (int i = 0; i < 4; ++i) p[8 + i] = static_cast<uint8_t>(id >> (8 * i));
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

struct Feeder {
    std::vector<uint8_t> buffer = std::vector<uint8_t>(DIAG_RX_BUFFER_SIZE);
    DiagChunkState s = {};
    Feeder() { s.buffer = buffer.data(); }
    void feed(const std::vector<uint8_t> &bytes) {
        std::memcpy(buffer.data() + s.received, bytes.data(), bytes.size());
        diagClientFeed(&s, static_cast<uint16_t>(bytes.size()));
    }
};

class Chunk : public ::testing::Test {
protected:
    void SetUp() override {
        g_calls.clear();
        diagSetProgram(&kProgram);
    }
    void TearDown() override { diagSetProgram(nullptr); }
};

}  // namespace

TEST_F(Chunk, TenThenTwentyBytesFormOnePacket) {
    auto p = command(100, std::vector<uint8_t>(14, 0x5A));  // 30 bytes
    Feeder f;
    f.feed({p.begin(), p.begin() + 10});
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(f.s.received, 10);
    EXPECT_EQ(f.s.expected, 0);
    f.feed({p.begin() + 10, p.end()});
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].first, 100u);
    EXPECT_EQ(g_calls[0].second, std::vector<uint8_t>(14, 0x5A));
    EXPECT_EQ(f.s.received, 0);
}

TEST_F(Chunk, TwoPacketsAndAPieceInOneDatagram) {
    auto a = command(100, {1}), b = command(101, {2, 3}), c = command(101, {4});
    std::vector<uint8_t> all = a;
    all.insert(all.end(), b.begin(), b.end());
    all.insert(all.end(), c.begin(), c.begin() + 5);
    Feeder f;
    f.feed(all);
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[1].second, (std::vector<uint8_t>{2, 3}));
    f.feed({c.begin() + 5, c.end()});
    ASSERT_EQ(g_calls.size(), 3u);
    EXPECT_EQ(g_calls[2].second, std::vector<uint8_t>{4});
}

TEST_F(Chunk, IgnoredPackets) {
    Feeder f;
    f.feed(command(99, {1}));          // below the range
    f.feed(command(102, {1}));         // above
    f.feed(command(100, {1}, 0x01));   // CP SAP
    f.feed(command(100, {1}, 0x83));   // another AP SAP
    EXPECT_TRUE(g_calls.empty());
    f.feed(command(100, {}));
    EXPECT_EQ(g_calls.size(), 1u);
}

TEST_F(Chunk, LengthBelowHeaderIsDropped) {
    for (uint32_t length : {0u, 4u, 15u}) {
        Feeder f;
        auto bad = command(100, {9, 9, 9});
        bad[0] = static_cast<uint8_t>(length);
        f.feed(bad);
        EXPECT_TRUE(g_calls.empty()) << length;
        EXPECT_EQ(f.s.expected, 0);
        EXPECT_EQ(f.s.received, 0);
        f.feed(command(101, {5}));  // the next packet is read as usual
        ASSERT_EQ(g_calls.size(), 1u);
        g_calls.clear();
    }
}

TEST_F(Chunk, AtSwitchPacketCallsCallback) {
    static int switched = 0;
    diagSetAtSwitchCallback([] { ++switched; });
    Feeder f;
    std::vector<uint8_t> back = {16, 0, 0, 0, 0x80, 0x94, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    f.feed(back);
    EXPECT_EQ(switched, 1);
    diagSetAtSwitchCallback(nullptr);
    f.feed(back);
    EXPECT_EQ(switched, 1);
}

TEST_F(Chunk, PacketLongerThanBufferIsDropped) {
    Feeder f;
    std::vector<uint8_t> big(DIAG_RX_BUFFER_SIZE, 0);
    big[0] = 0x10;
    big[1] = 0x20;  // 0x2010 bytes announced
    big[4] = 0x81;
    f.feed(big);
    EXPECT_EQ(f.s.received, 0);
    f.feed(command(100, {}));
    EXPECT_EQ(g_calls.size(), 1u);
}
