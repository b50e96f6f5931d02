#include <voss/voss.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

enum : uint32_t { kWaiting = 102, kDone = 103, kEvPing = 101, kEvOther = 150 };

std::mutex g_lock;
std::condition_variable g_changed;
std::vector<std::string> g_trace;

void note(const std::string &s)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_trace.push_back(s);
    g_changed.notify_all();
}

std::vector<std::string> take_trace()
{
    std::lock_guard<std::mutex> hold(g_lock);
    return std::exchange(g_trace, {});
}

int on_entry(utlStateMachine_T *, uint32_t state)
{
    note("entry " + std::to_string(state));
    return 0;
}
int on_exit(utlStateMachine_T *, uint32_t state)
{
    note("exit " + std::to_string(state));
    return 0;
}
int on_retry(utlStateMachine_T *m, uint32_t, void *)
{
    note("Retry");
    return utlSetStateMachineState(m, kWaiting);
}
int on_give_up(utlStateMachine_T *m, uint32_t, void *)
{
    note("Give-up");
    return utlSetStateMachineState(m, kDone);
}
int on_ping(utlStateMachine_T *, uint32_t event, void *value)
{
    note("ping " + std::to_string(event) + " " + std::to_string(*static_cast<uint32_t *>(value)));
    return 7;
}
int on_default(utlStateMachine_T *, uint32_t event, void *)
{
    note("default " + std::to_string(event));
    return 0;
}
int on_start(utlStateMachine_T *m, uint32_t, void *)
{
    return utlSetStateMachineState(m, kWaiting);
}

const utlRelativeTime_T kOneSecond{1, 0};
const uint32_t kTwo = 2;

const utlStateMachineEvent_T kBootEvents[] = {
    {UTL_EVENT_START, "Start", on_start, nullptr},
    {kEvPing, "Ping", on_ping, nullptr},
    {UTL_EVENT_DEFAULT, "Default", on_default, nullptr},
    {UTL_EVENT_NULL, "Null", nullptr, nullptr},
};
const utlStateMachineEvent_T kWaitingEvents[] = {
    {UTL_EVENT_RETRY, "Retry", on_retry, nullptr},
    {UTL_EVENT_GIVE_UP, "Give-up", on_give_up, nullptr},
    {UTL_EVENT_NULL, "Null", nullptr, nullptr},
};
const utlStateMachineState_T kTable[] = {
    {UTL_STATE_BOOT, "Boot", kBootEvents, nullptr, nullptr, on_entry, on_exit, {}},
    {kWaiting, "Waiting", kWaitingEvents, &kOneSecond, &kTwo, on_entry, on_exit, {}},
    {kDone, "Done", nullptr, nullptr, nullptr, on_entry, on_exit, {}},
    {UTL_STATE_NULL, "Null", nullptr, nullptr, nullptr, nullptr, nullptr, {}},
};

TEST(VossMachine, OpensInItsFirstStateAndRefusesEmptyTables)
{
    const utlStateMachineState_T empty[] = {{UTL_STATE_NULL, "Null", nullptr, nullptr, nullptr, nullptr, nullptr, {}}};
    EXPECT_EQ(utlOpenStateMachine("x", 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(utlOpenStateMachine("x", 0, empty, nullptr), nullptr);
    utlStateMachine_T *m = utlOpenStateMachine("Test Machine", 0, kTable, nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(utlGetStateMachineState(m), UTL_STATE_BOOT);
    EXPECT_STREQ(utlGetStateMachineName(m), "Test Machine");
    EXPECT_TRUE(take_trace().empty());
    EXPECT_EQ(utlSetStateMachineState(m, 999), -1);
    utlCloseStateMachine(m);
    EXPECT_EQ(utlStateMachineEvent(m, UTL_EVENT_START, 0, nullptr), -1);
    EXPECT_EQ(utlSetStateMachineState(m, UTL_STATE_BOOT), -1);
}

TEST(VossMachine, EventsGoToTheirHandlerElseDefaultAndSameStateRunsExitThenEntry)
{
    utlStateMachine_T *m = utlOpenStateMachine("Test Machine", 0, kTable, nullptr);
    ASSERT_NE(m, nullptr);
    uint32_t value = 42;
    EXPECT_EQ(utlStateMachineEvent(m, kEvPing, 0, &value), 7);
    EXPECT_EQ(utlStateMachineEvent(m, kEvOther, 0, &value), 0);
    EXPECT_EQ(utlSetStateMachineState(m, UTL_STATE_BOOT), 0);
    EXPECT_EQ(take_trace(), (std::vector<std::string>{"ping 101 42", "default 150", "exit 1", "entry 1"}));

    EXPECT_EQ(utlSetStateMachineState(m, kDone), 0);
    // "Done" lists no events at all: nothing runs.
    EXPECT_EQ(utlStateMachineEvent(m, kEvPing, 0, &value), 0);
    EXPECT_EQ(take_trace(), (std::vector<std::string>{"exit 1", "entry 103"}));
    utlCloseStateMachine(m);
}

int keep_alive(int, void *)
{
    return 0;
}

TEST(VossMachine, TimeOutRetriesUpToTheLimitThenGivesUp)
{
    int idle[2];
    ASSERT_EQ(pipe(idle), 0);
    const int keeper = utlSetFdEventHandler(UTL_EVENT_TYPE_FD, 1, idle[0], keep_alive, nullptr);
    std::thread loop([] { utlEventLoop(1); });

    utlStateMachine_T *m = utlOpenStateMachine("Retry Machine", 0, kTable, nullptr);
    ASSERT_NE(m, nullptr);
    take_trace();
    EXPECT_EQ(utlStateMachineEvent(m, UTL_EVENT_START, 0, nullptr), 0);
    {
        std::unique_lock<std::mutex> hold(g_lock);
        g_changed.wait_for(hold, std::chrono::seconds(60), [] {
            return !g_trace.empty() && g_trace.back() == "entry 103";
        });
    }
    EXPECT_EQ(utlGetStateMachineState(m), kDone);
    EXPECT_EQ(take_trace(), (std::vector<std::string>{"exit 1", "entry 102",
                                                       "Retry", "exit 102", "entry 102",
                                                       "Retry", "exit 102", "entry 102",
                                                       "Give-up", "exit 102", "entry 103"}));
    utlCloseStateMachine(m);
    utlDeleteEventHandler(keeper);
    loop.join();
    close(idle[0]);
    close(idle[1]);
}

// Handlers of one machine never overlap, whichever thread raises.
int g_inside = 0;
long g_count = 0;
int count_event(utlStateMachine_T *m, uint32_t, void *)
{
    EXPECT_EQ(g_inside++, 0);
    ++g_count;
    if (g_count % 1000 == 0)
        utlSetStateMachineState(m, UTL_STATE_BOOT);  // the lock is recursive
    --g_inside;
    return 0;
}
const utlStateMachineEvent_T kCountEvents[] = {
    {UTL_EVENT_DEFAULT, "Default", count_event, nullptr},
    {UTL_EVENT_NULL, "Null", nullptr, nullptr},
};
const utlStateMachineState_T kCountTable[] = {
    {UTL_STATE_BOOT, "Boot", kCountEvents, nullptr, nullptr, nullptr, nullptr, {}},
    {UTL_STATE_NULL, "Null", nullptr, nullptr, nullptr, nullptr, nullptr, {}},
};

TEST(VossMachine, EventsFromTwoThreadsRunOneAtATime)
{
    utlStateMachine_T *m = utlOpenStateMachine("Count Machine", 0, kCountTable, nullptr);
    ASSERT_NE(m, nullptr);
    constexpr int kEach = 20000;
    auto raise = [m] {
        for (int i = 0; i < kEach; ++i)
            utlStateMachineEvent(m, UTL_EVENT_USER, 0, nullptr);
    };
    std::thread a(raise), b(raise);
    a.join();
    b.join();
    EXPECT_EQ(g_count, 2L * kEach);
    utlCloseStateMachine(m);
}

}  // namespace

namespace {

// Without re-entering its state the time-out keeps repeating; closing the
// machine while expiries are due stops them.
std::atomic<int> g_quiet_retries{0};
int count_retry(utlStateMachine_T *, uint32_t, void *)
{
    ++g_quiet_retries;
    return 0;
}
const utlRelativeTime_T kTenMs{0, 10 * 1000 * 1000};
const utlStateMachineEvent_T kQuietEvents[] = {
    {UTL_EVENT_RETRY, "Retry", count_retry, nullptr},
    {UTL_EVENT_NULL, "Null", nullptr, nullptr},
};
const utlStateMachineState_T kQuietTable[] = {
    {UTL_STATE_BOOT, "Boot", kQuietEvents, &kTenMs, nullptr, nullptr, nullptr, {}},
    {UTL_STATE_NULL, "Null", nullptr, nullptr, nullptr, nullptr, nullptr, {}},
};

TEST(VossMachine, TimeOutRepeatsWhileTheStateStaysAndStopsWhenClosed)
{
    g_quiet_retries = 0;
    utlStateMachine_T *m = utlOpenStateMachine("Quiet Machine", 0, kQuietTable, nullptr);
    ASSERT_NE(m, nullptr);
    std::thread loop([] { EXPECT_EQ(utlEventLoop(1), 0); });
    while (g_quiet_retries < 3)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    utlCloseStateMachine(m);  // its timer was the last registration: the loop ends
    loop.join();
    const int after = g_quiet_retries;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(g_quiet_retries, after);
}

}  // namespace
