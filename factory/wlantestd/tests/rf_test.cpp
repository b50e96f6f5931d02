// The RF operations in process: power and back-offs, transmission,
// the receive counters, rejected commands, and the command table's lock.
#include "DriverChannel.h"
#include "WlanDutService.h"
#include "inprocess.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace wlantest::testing {
namespace {

class RfTest : public InProcess {
protected:
    void SetUp() override
    {
        InProcess::SetUp();
        ASSERT_EQ(0, OpenDUT());
        root_.records();
    }
    std::vector<uint32_t> ids()
    {
        std::vector<uint32_t> out;
        for (const Record &r : root_.records())
            out.push_back(r.id);
        return out;
    }
};

TEST_F(RfTest, PowerAfterBackOff)
{
    struct Case {
        int rateIndex;
        int power;
        const char *backoffs;  // null: no file
        int32_t sent;
        uint32_t rateG;
    } cases[] = {
        {1, 20, "1 1 1", 16, 0},   // code 0, class b: capped at 17, then the back-off
        {1, 2, "1 1 1", 2, 0},     // at or below 2 no back-off
        {4, 2, "1 2 3", 2, 1},
        {4, 30, "1 2 3", 28, 1},   // code 5, class g
        {15, 30, "1 2 3", 27, 1},  // code 14, class n
        {9, 30, "1 2 3", 16, 0},   // code 4, class b
        {9, 3, "5 2 3", -2, 0},
        {15, 30, nullptr, 27, 1},  // a missing file keeps the last back-offs
        {15, 30, "4", 27, 1},      // as does a short one for what it lacks
    };
    for (const Case &c : cases) {
        if (c.backoffs)
            root_.write("system/etc/firmware/tlqn/txbackoff.txt", c.backoffs);
        else
            root_.remove("system/etc/firmware/tlqn/txbackoff.txt");
        ASSERT_EQ(0, SetDataRate(c.rateIndex));
        root_.records();
        ASSERT_EQ(0, TxGain(c.power));
        const std::vector<Record> r = root_.records();
        ASSERT_EQ(3u, r.size());
        EXPECT_EQ(kMfgChannel, r[0].id);
        EXPECT_EQ(1u, r[0].word(20));
        EXPECT_EQ(kMfgCalibration, r[1].id);
        EXPECT_EQ(0u, r[1].action);
        EXPECT_EQ(kMfgPower, r[2].id);
        EXPECT_EQ(40, r[2].size);
        EXPECT_EQ(c.sent, int32_t(r[2].word(20))) << c.rateIndex << " " << c.power << " " << c.backoffs;
        EXPECT_EQ(c.rateG, r[2].word(24));
        EXPECT_EQ(0u, r[2].word(36));
    }
}

TEST_F(RfTest, CalibrationBeforePower)
{
    root_.write("wext/script", "nocal\n");
    EXPECT_EQ(0, TxGain(10));  // no file: the query's result, and no power command
    EXPECT_EQ((std::vector<uint32_t>{kMfgChannel, kMfgCalibration}), ids());
    root_.write("system/etc/firmware/tlqn/WlanCalData_ext.conf", "01 02 03 04 05 06 0x12 34\n");
    EXPECT_EQ(0, TxGain(10));
    const std::vector<Record> r = root_.records();
    ASSERT_EQ(4u, r.size());
    EXPECT_EQ(kMfgCalibration, r[2].id);
    EXPECT_EQ(1u, r[2].action);
    EXPECT_EQ(31, r[2].size);
    EXPECT_EQ((std::vector<uint8_t>{0x00, 0x12, 0x34}), std::vector<uint8_t>(r[2].bytes.begin() + 28, r[2].bytes.end()));
    EXPECT_EQ(kMfgPower, r[3].id);
    EXPECT_EQ(9u, r[3].word(20));
}

TEST_F(RfTest, FrameStartAfterOpenAppliesTheDefaultPower)
{
    ASSERT_EQ(0, TxStart());
    const std::vector<Record> r = root_.records();
    ASSERT_EQ(4u, r.size());
    EXPECT_EQ(kMfgPower, r[2].id);
    EXPECT_EQ(14u, r[2].word(20));  // 15 for class g, less back-off 1
    const Record &f = r[3];
    EXPECT_EQ(kMfgFrameTx, f.id);
    EXPECT_EQ(92, f.size);
    EXPECT_EQ(0u, f.action);
    const std::vector<uint32_t> want = {1, 5, 0xAAAAAAAA, 1024, 0, 0xFFFFFFFF, 0x0000FFFF, 0, 3, 0, 0, 0, 0, 0, 0,
                                        255, 0xFFFFFFFF, 0};
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(want[i], f.word(20 + 4 * i)) << "word at " << 20 + 4 * i;
    // Still no power of our own: the next start applies the default again.
    ASSERT_EQ(0, TxStart());
    EXPECT_EQ((std::vector<uint32_t>{kMfgChannel, kMfgCalibration, kMfgPower, kMfgFrameTx}), ids());
    ASSERT_EQ(0, TxGain(5));
    root_.records();
    ASSERT_EQ(0, TxStart());
    EXPECT_EQ((std::vector<uint32_t>{kMfgFrameTx}), ids());
}

TEST_F(RfTest, ShortPreambleIsNotSentAtRateCodeZero)
{
    ASSERT_EQ(0, SetLongPreamble(false));
    ASSERT_EQ(0, TxGain(5));
    ASSERT_EQ(0, TxStart());
    EXPECT_EQ(1u, root_.records().back().word(36));
    ASSERT_EQ(0, SetDataRate(1));
    root_.records();
    ASSERT_EQ(0, TxStart());
    EXPECT_EQ(0u, root_.records().back().word(36));
}

TEST_F(RfTest, StopSendsWhatTheModeNeeds)
{
    ASSERT_EQ(0, TxGain(5));
    ASSERT_EQ(0, TxStartWoMod());
    std::vector<Record> r = root_.records();
    ASSERT_EQ(5u, r.size());
    EXPECT_EQ(kMfgContTx, r[3].id);
    EXPECT_EQ(48, r[3].size);
    EXPECT_EQ(1u, r[3].word(20));
    EXPECT_EQ(1u, r[3].word(24));
    EXPECT_EQ(3u, r[3].word(36));
    EXPECT_EQ(kMfgFrameTx, r[4].id);
    EXPECT_EQ(2, CurrentTxMode());
    ASSERT_EQ(0, TxStop());
    r = root_.records();
    ASSERT_EQ(1u, r.size());  // only the continuous command
    EXPECT_EQ(kMfgContTx, r[0].id);
    EXPECT_EQ(0u, r[0].word(20));
    EXPECT_EQ(0, CurrentTxMode());
    ASSERT_EQ(0, TxStop());  // frames: the frame command with enable 0
    r = root_.records();
    ASSERT_EQ(1u, r.size());
    EXPECT_EQ(kMfgFrameTx, r[0].id);
    EXPECT_EQ(0u, r[0].word(20));
}

TEST_F(RfTest, ReceiveCounters)
{
    root_.write("wext/script", "rx 1234 1200 34\n");
    ASSERT_EQ(0, RxStart());
    const std::vector<Record> r = root_.records();
    ASSERT_EQ(5u, r.size());
    const uint32_t regs[4][2] = {{0x8000A478, 0xFFFFFFFF}, {0x8000A47C, 0xFFFFFFFF}, {0x8000A528, 0x33220000},
                                 {0x8000A52C, 0x00005544}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(kMfgWriteMacReg, r[i].id);
        EXPECT_EQ(regs[i][0], r[i].word(20));
        EXPECT_EQ(regs[i][1], r[i].word(24));
    }
    EXPECT_EQ(kMfgClearRx, r[4].id);
    EXPECT_EQ(36, r[4].size);
    ASSERT_EQ(0, RxStop());
    EXPECT_EQ((std::vector<uint32_t>{kMfgReadRx}), ids());
    EXPECT_EQ(1000, TotalGoodFrames());
    EXPECT_EQ(0, TotalErrorFrames());
    root_.write("wext/script", "rx 900 880 20\n");
    ASSERT_EQ(0, RxStop());
    EXPECT_EQ(900, TotalGoodFrames());
    EXPECT_EQ(100, TotalErrorFrames());
    root_.write("wext/script", "rx 5 5 0\nerror 0x1012 9\n");
    EXPECT_EQ(9, RxStop());  // a failed read keeps the last counts
    EXPECT_EQ(900, TotalGoodFrames());
    ASSERT_EQ(0, RxStart());
    EXPECT_EQ(0, TotalGoodFrames());
    EXPECT_EQ(1000, TotalErrorFrames());
}

TEST_F(RfTest, RejectedCommandsFail)
{
    root_.write("wext/script", "error 0x1006 5\nerror 0x100A 7\nerror 0x1033 2\nerror 0x1034 1\nerror 0x1009 3\n");
    EXPECT_EQ(5, SetDataRate(3));
    EXPECT_EQ(7, SetChannel(6));
    EXPECT_EQ(2, TxGain(10));
    EXPECT_EQ(1, SetBand(2));
    EXPECT_EQ(3, TxStartWoMod());
    root_.write("wext/script", "badid 0x1009\n");
    EXPECT_EQ(1, TxStop());
    EXPECT_EQ(0, CurrentTxMode());
    ASSERT_EQ(0, CloseDUT());
    EXPECT_EQ(-1, SetChannel(6));  // after close every command fails in the request
}

TEST_F(RfTest, BandIndex)
{
    ASSERT_EQ(0, SetBand(2));
    ASSERT_EQ(0, SetBand(0));
    const std::vector<Record> r = root_.records();
    ASSERT_EQ(2u, r.size());
    EXPECT_EQ(kMfgBand, r[0].id);
    EXPECT_EQ(1u, r[0].word(20));
    EXPECT_EQ(0u, r[1].word(20));
}

TEST_F(RfTest, SsidWithANulIsNotCut)
{
    root_.install_wifutl();
    EXPECT_EQ(1, JoinWithSSID(std::string("lab\0x", 5)));
    EXPECT_EQ("", root_.read("exec.log"));  // the utility never ran
    EXPECT_EQ(0, JoinWithSSID("lab"));
    EXPECT_EQ("/system/bin/wifutl\twlan0\tdrvdbg\t0xa00b7\n/system/bin/wifutl\twlan0\tessid\tlab\n"
              "/system/bin/wifutl\twlan0\tdeauth\n",
              root_.read("exec.log"));
}

TEST(DataNumberTest, Table)
{
    const std::pair<const char *, int32_t> cases[] = {
        {"45", 45},   {" 7", 7},        {"-3", -3},          {"12abc", 12},       {"abc", 0},
        {"", 0},      {"+9", 9},        {"99999999999", INT32_MAX}, {"-99999999999", INT32_MIN}, {"0x10", 0},
    };
    for (const auto &[text, want] : cases)
        EXPECT_EQ(want, DataNumber(text)) << text;
}

// Concurrent requests run one at a time: every record keeps its own
// sequence number and every reply is the request's own.
TEST_F(RfTest, OneRequestAtATime)
{
    constexpr int kThreads = 8, kEach = 20;
    std::vector<std::thread> threads;
    std::vector<int> bad(kThreads, 0);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &bad] {
            for (int i = 0; i < kEach; ++i) {
                std::string reply;
                getVal(6, std::to_string(1 + (t * kEach + i) % 169), &reply);
                bad[size_t(t)] += reply != "OK";
                getVal(15, "", &reply);
                bad[size_t(t)] += reply != "0";
            }
        });
    for (std::thread &th : threads)
        th.join();
    for (int b : bad)
        EXPECT_EQ(0, b);
    const std::vector<Record> r = root_.records();
    ASSERT_EQ(size_t(kThreads * kEach), r.size());
    std::set<uint16_t> sequences;
    std::multiset<uint32_t> channels;
    for (size_t i = 0; i < r.size(); ++i) {
        sequences.insert(r[i].sequence);
        channels.insert(r[i].word(20));
        if (i) {
            EXPECT_EQ(uint16_t(r[i - 1].sequence + 1), r[i].sequence);
        }
    }
    EXPECT_EQ(r.size(), sequences.size());
    for (int c = 0; c < kThreads * kEach; ++c)
        EXPECT_EQ(1u, channels.count(uint32_t(1 + c % 169))) << c;
}

}  // namespace
}  // namespace wlantest::testing
