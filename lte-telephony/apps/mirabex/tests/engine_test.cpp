// The channel engine in process against the simulated CP on three ptys:
// sends run on the queue workers, unsolicited lines land in two sinks
// standing for the "embmsd" and "atil" clients.
#include "atchannel.h"
#include "jig.h"

#include <devsim/testing.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace mirabex;
using namespace mirabex_test;

namespace {

struct Result {
    int rc = 99;
    bool hasResponse = false;
    int success = -1;
    std::string final;
    std::vector<std::string> lines;
};

struct Call {
    std::string command;
    int type;
    bool hasPrefix;
    std::string prefix;
    long timeoutMs;
    std::promise<Result> done;
};

void call_body(void *argument)
{
    Call *call = static_cast<Call *>(argument);
    AtResponse *response = nullptr;
    Result r;
    r.rc = at_send_command_full(call->command.c_str(), call->type, call->hasPrefix ? call->prefix.c_str() : nullptr,
                                nullptr, call->timeoutMs, &response);
    if (response) {
        r.hasResponse = true;
        r.success = response->success;
        r.final = response->finalResponse;
        r.lines = response->intermediates;
    }
    at_response_free(response);
    call->done.set_value(r);
    delete call;
}

std::future<Result> send_on(CommandQueue *queue, const std::string &command, int type = kMultiLine,
                            const char *prefix = "", long timeoutMs = kPatienceMs)
{
    Call *call = new Call{command, type, prefix != nullptr, prefix ? prefix : "", timeoutMs, {}};
    std::future<Result> f = call->done.get_future();
    postCommand(queue, call_body, call);
    return f;
}

Result get(std::future<Result> &f, int seconds = 2 * kPatienceMs / 1000)
{
    if (f.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready)
        return Result{};
    return f.get();
}

class Sink {
public:
    void add(const char *line)
    {
        std::lock_guard<std::mutex> hold(lock_);
        lines_.push_back(line);
    }
    std::vector<std::string> take()
    {
        std::lock_guard<std::mutex> hold(lock_);
        std::vector<std::string> out;
        out.swap(lines_);
        return out;
    }
    bool wait_for(const std::string &line, int ms = kPatienceMs)
    {
        return eventually(
            [&] {
                std::lock_guard<std::mutex> hold(lock_);
                for (const std::string &l : lines_)
                    if (l == line)
                        return true;
                return false;
            },
            ms);
    }

private:
    std::mutex lock_;
    std::vector<std::string> lines_;
};

Sink g_embmsd;
Sink g_atil;

class Engine : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        launcher_ = new devsim::testing::Launcher;
        launcher_->enter();
        channels_ = new CpChannels(sim1_devices());
        ASSERT_TRUE(channels_->ok());
        at_select_channel_table(false);
        at_channels_init();
        at_create_queues();
        at_set_broadcast_sinks([](const char *l) { g_embmsd.add(l); }, [](const char *l) { g_atil.add(l); });
        at_start_main_loop();
        // Open once every channel answers.
        ASSERT_TRUE(eventually(
            [] {
                for (int i = 0; i < 3; ++i) {
                    auto f = send_on(getChannelQueue(i), "AT", kNoResult, nullptr, 2000);
                    if (get(f).rc != 0)
                        return false;
                }
                return true;
            },
            20000));
    }
    // The channels stay open to the end: the engine's threads outlive the
    // tests. Only the root goes.
    static void TearDownTestSuite() { delete launcher_; }
    void SetUp() override
    {
        for (int i = 0; i < 3; ++i) {
            channels_->cp(i).set_default(SimulatedCp::kOk);
            channels_->cp(i).clear();
        }
        g_embmsd.take();
        g_atil.take();
    }
    SimulatedCp &cp(int i) { return channels_->cp(i); }

    static devsim::testing::Launcher *launcher_;
    static CpChannels *channels_;
};
devsim::testing::Launcher *Engine::launcher_ = nullptr;
CpChannels *Engine::channels_ = nullptr;

TEST_F(Engine, OnlyQueueWorkersSend)
{
    AtResponse *response = reinterpret_cast<AtResponse *>(1);
    EXPECT_EQ(at_send_command_full("AT+CGSN", kMultiLine, "", nullptr, 1000, &response), kAtNotQueueThread);
    EXPECT_EQ(response, nullptr);
    usleep(200000);
    EXPECT_TRUE(cp(0).lines().empty());
    EXPECT_EQ(getChannelQueue(3), nullptr);
    EXPECT_EQ(getChannelQueue(-1), nullptr);
}

TEST_F(Engine, ResponseTypesAndPrefixes)
{
    cp(0).on("AT+CGSN", "\r\n+CGSN: 111\r\n+CGSN: 222\r\nOK\r\n");
    auto single = send_on(getChannelQueue(0), "AT+CGSN", kSingleLine, "+CGSN:");
    Result r = get(single);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.success, 1);
    EXPECT_EQ(r.final, "OK");
    EXPECT_EQ(r.lines, std::vector<std::string>{"+CGSN: 111"});

    auto multi = send_on(getChannelQueue(0), "AT+CGSN", kMultiLine, "");
    r = get(multi);
    EXPECT_EQ(r.lines, (std::vector<std::string>{"+CGSN: 111", "+CGSN: 222"}));

    cp(0).on("AT+CGMR", "\r\n1.2.3\r\nx4\r\n56\r\nOK\r\n");
    auto numeric = send_on(getChannelQueue(0), "AT+CGMR", kNumeric, nullptr);
    r = get(numeric);
    EXPECT_EQ(r.lines, std::vector<std::string>{"1.2.3"});

    cp(0).on("AT+COPS", "\r\n+COPS: 0\r\n+CME ERROR: 30\r\n");
    auto error = send_on(getChannelQueue(0), "AT+COPS?", kSingleLine, "+COPS:");
    r = get(error);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.success, 0);
    EXPECT_EQ(r.final, "+CME ERROR: 30");
    EXPECT_EQ(cp(0).lines().back(), "AT+COPS?\r");
}

TEST_F(Engine, SecondPendingCommandOnAChannelGetsMinusTwo)
{
    cp(0).on("AT+SLOW", "");
    auto first = send_on(getChannelQueue(0), "AT+SLOW", kNoResult, nullptr, kPatienceMs);
    ASSERT_TRUE(cp(0).wait_line("AT+SLOW", kPatienceMs));
    static CommandQueue *second = createCommandQueue("second ch0", 0, 10000);
    auto other = send_on(second, "AT", kNoResult, nullptr, 1000);
    EXPECT_EQ(get(other).rc, kAtPending);
    ASSERT_TRUE(cp(0).send("\r\nOK\r\n"));
    Result r = get(first);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.success, 1);
    EXPECT_EQ(cp(0).lines().size(), 1u);  // the refused command never reached the CP
}

TEST_F(Engine, TimeOutLeavesTheLateReplyUnsolicited)
{
    cp(2).on("AT+LATE", "");
    auto late = send_on(getChannelQueue(2), "AT+LATE", kMultiLine, "", 300);
    Result r = get(late);
    EXPECT_EQ(r.rc, kAtTimeout);
    EXPECT_FALSE(r.hasResponse);
    ASSERT_TRUE(cp(2).send("\r\n+LATE: 1\r\nOK\r\n"));
    ASSERT_TRUE(g_embmsd.wait_for("OK"));
    EXPECT_EQ(g_embmsd.take(), (std::vector<std::string>{"+LATE: 1", "OK"}));
    cp(2).on("AT+NEXT", "\r\n+NEXT: 2\r\nOK\r\n");
    auto next = send_on(getChannelQueue(2), "AT+NEXT");
    r = get(next);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.lines, std::vector<std::string>{"+NEXT: 2"});
}

TEST_F(Engine, ConnectCompletesOnChannelZeroOnly)
{
    cp(0).on("ATD", "\r\nNO CARRIER\r\nCONNECT 150000000\r\n");
    auto dial = send_on(getChannelQueue(0), "ATD*99#", kNoResult, nullptr);
    Result r = get(dial);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.success, 1);
    EXPECT_EQ(r.final, "CONNECT 150000000");
    ASSERT_TRUE(g_atil.wait_for("NO CARRIER"));

    cp(2).on("ATD", "\r\nCONNECT\r\n+CGEV: x\r\nOK\r\n");
    auto other = send_on(getChannelQueue(2), "ATD*99#", kNoResult, nullptr);
    r = get(other);
    EXPECT_EQ(r.final, "OK");
    EXPECT_EQ(r.success, 1);
    ASSERT_TRUE(g_embmsd.wait_for("+CGEV: x"));
    EXPECT_EQ(g_embmsd.take(), (std::vector<std::string>{"CONNECT", "+CGEV: x"}));
    EXPECT_EQ(g_atil.take(), (std::vector<std::string>{"NO CARRIER", "CONNECT", "+CGEV: x"}));
}

TEST_F(Engine, UnsolicitedRouting)
{
    ASSERT_TRUE(cp(0).send("\r\n+CREG: 1\r\n\r\nRING\r\n"));
    ASSERT_TRUE(cp(2).send("\r\n+CREG: 2\r\n"));
    ASSERT_TRUE(cp(1).send("\r\n+CMT: ,23\r\n0791448720003023\r\n\r\n+CREG: 3\r\n"));
    ASSERT_TRUE(g_atil.wait_for("+CREG: 3"));
    ASSERT_TRUE(g_atil.wait_for("RING"));
    ASSERT_TRUE(g_embmsd.wait_for("+CREG: 2"));
    // (Channel 1's SMS came before its +CREG: 3, channel 0's +CREG: 1
    // before its RING.)
    std::vector<std::string> atil = g_atil.take();
    std::sort(atil.begin(), atil.end());
    EXPECT_EQ(atil, (std::vector<std::string>{"+CREG: 3", "RING"}));  // no SMS, nothing unforwarded from channel 0
    EXPECT_EQ(g_embmsd.take(), std::vector<std::string>{"+CREG: 2"});
}

TEST_F(Engine, LongLineIsDroppedAndTheChannelGoesOn)
{
    ASSERT_TRUE(cp(1).send(std::string(5000, 'x')));
    ASSERT_TRUE(cp(1).send("\r\n+CREG: 5\r\n"));
    ASSERT_TRUE(g_atil.wait_for("+CREG: 5"));
    for (const std::string &l : g_atil.take())
        EXPECT_LT(l.size(), 4096u);
}

// Last: it closes and re-opens every channel.
TEST_F(Engine, EndOfFileWakesSendersAndReopensAtStatusFour)
{
    cp(0).on("AT+WAIT", "");
    auto waiting = send_on(getChannelQueue(0), "AT+WAIT", kNoResult, nullptr, kPatienceMs);
    ASSERT_TRUE(cp(0).wait_line("AT+WAIT", kPatienceMs));
    set_cp_status(0);
    const size_t polls = ioctls_of("/dev/mdmc_atsol0").size();
    channels_->hang_up(1);
    Result r = get(waiting);
    EXPECT_EQ(r.rc, kAtClosed);
    auto closed = send_on(getChannelQueue(2), "AT", kNoResult, nullptr, 1000);
    EXPECT_EQ(get(closed).rc, kAtClosed);
    ASSERT_TRUE(channels_->replace(1));
    // Re-opening waits for the CP: status polled once a second, not 4.
    ASSERT_TRUE(eventually([&] { return ioctls_of("/dev/mdmc_atsol0").size() >= polls + 2; }));
    auto still = send_on(getChannelQueue(0), "AT", kNoResult, nullptr, 1000);
    EXPECT_EQ(get(still).rc, kAtClosed);
    set_cp_status(4);
    EXPECT_TRUE(eventually(
        [] {
            auto f = send_on(getChannelQueue(1), "AT", kNoResult, nullptr, 1000);
            return get(f).rc == 0;
        }));
    for (const auto &l : ioctls_of("/dev/mdmc_atunsol0"))
        EXPECT_EQ(l.request, 0x6F27u);
    ASSERT_TRUE(cp(1).send("\r\n+CREG: 9\r\n"));
    EXPECT_TRUE(g_atil.wait_for("+CREG: 9"));
}

}  // namespace
