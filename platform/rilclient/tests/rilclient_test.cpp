// The client library against tools/testing/fake_rild.py.
#include <qnfril-client.h>

#include "fake_rild.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using rilclient::testing::FakeRild;

struct Seen {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> events;
    HRilClient client = nullptr;
    void add(const std::string &event)
    {
        std::lock_guard<std::mutex> hold(lock);
        events.push_back(event);
        changed.notify_all();
    }
    std::string at(size_t i)
    {
        std::lock_guard<std::mutex> hold(lock);
        return i < events.size() ? events[i] : std::string();
    }
    bool wait_for(size_t count)
    {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::seconds(60), [&] { return events.size() >= count; });
    }
};
Seen *g_seen = nullptr;

std::string hex(const void *data, size_t length)
{
    std::string text;
    char two[3];
    for (size_t i = 0; i < length; ++i) {
        std::snprintf(two, sizeof(two), "%02x", static_cast<const uint8_t *>(data)[i]);
        text += two;
    }
    return text;
}

int on_report(HRilClient client, const void *data, size_t length)
{
    // A callback may send a request and wait for its result.
    char request[] = {0x17, 0x00, 0x00, 0x05, 0x42};
    const int result = InvokeOemRequestHookRaw(client, request, sizeof(request));
    g_seen->add("unsol " + hex(data, length) + " result " + std::to_string(result));
    return 1;
}

int on_error(void *data, int error)
{
    g_seen->add("error " + std::to_string(error) + (data == g_seen ? " data" : ""));
    return 1;
}

struct RilClientTest : ::testing::Test {
    void SetUp() override
    {
        char tmpl[] = "/tmp/rilc.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        setenv("PLATFORM_ROOT", root.c_str(), 1);
        g_seen = &seen;
    }
    void TearDown() override
    {
        g_seen = nullptr;
        unsetenv("PLATFORM_ROOT");
        (void)!std::system(("rm -rf '" + root + "'").c_str());
    }
    std::string root;
    Seen seen;
};

TEST_F(RilClientTest, RequestsReportsErrorsAndTheLostConnection)
{
    HRilClient client = OpenClient_RILD();
    ASSERT_NE(client, nullptr);
    char request[] = {0x17, 0x00, 0x00, 0x04};
    EXPECT_EQ(Connect_RILD(client), RIL_CLIENT_ERR_CONNECT);  // no daemon yet
    EXPECT_EQ(InvokeOemRequestHookRaw(client, request, sizeof(request)), RIL_CLIENT_ERR_CONNECT);

    FakeRild rild(root);
    ASSERT_TRUE(rild.expect("ready"));
    ASSERT_EQ(RegisterUnsolicitedHandler(client, 11004, on_report), 0);
    ASSERT_EQ(RegisterErrorCallback(client, on_error, &seen), 0);
    ASSERT_EQ(Connect_RILD(client), 0);
    ASSERT_TRUE(rild.expect("connected 1"));
    EXPECT_EQ(InvokeOemRequestHookRaw(client, request, 0), RIL_CLIENT_ERR_INVAL);
    EXPECT_EQ(InvokeOemRequestHookRaw(client, request, sizeof(request)), 0);
    ASSERT_TRUE(rild.control("result 7"));
    EXPECT_EQ(InvokeOemRequestHookRaw(client, request, sizeof(request)), 7);  // one request only
    EXPECT_EQ(InvokeOemRequestHookRaw(client, request, sizeof(request)), 0);

    ASSERT_TRUE(rild.control("unsol 11011 0400000001000000"));  // no handler: ignored
    ASSERT_TRUE(rild.control("result 4"));
    ASSERT_TRUE(rild.control("unsol 11004 01000000"));
    ASSERT_TRUE(rild.control("error 7"));
    ASSERT_TRUE(seen.wait_for(2));
    EXPECT_EQ(seen.at(0), "unsol 01000000 result 4");
    EXPECT_EQ(seen.at(1), "error 7 data");
    const std::vector<std::string> expected = {"17000004", "17000004", "17000004", "1700000542"};
    EXPECT_EQ(rild.log(), expected);

    rild.stop();  // the daemon going away is error 4
    ASSERT_TRUE(seen.wait_for(3));
    EXPECT_EQ(seen.at(2), "error 4 data");
    EXPECT_EQ(InvokeOemRequestHookRaw(client, request, sizeof(request)), RIL_CLIENT_ERR_CONNECT);
    EXPECT_EQ(CloseClient_RILD(client), 0);
}

int close_own_client(void *, int error)
{
    // Teardown and set-up from inside the callback, as a daemon does.
    Disconnect_RILD(g_seen->client);
    CloseClient_RILD(g_seen->client);
    g_seen->client = OpenClient_RILD();
    const int connected = Connect_RILD(g_seen->client);
    g_seen->add("error " + std::to_string(error) + " reconnect " + std::to_string(connected));
    return 1;
}

TEST_F(RilClientTest, ACallbackMayCloseItsOwnClientAndOpenAnother)
{
    FakeRild rild(root);
    ASSERT_TRUE(rild.expect("ready"));
    seen.client = OpenClient_RILD();
    ASSERT_EQ(RegisterErrorCallback(seen.client, close_own_client, nullptr), 0);
    ASSERT_EQ(Connect_RILD(seen.client), 0);
    ASSERT_TRUE(rild.expect("connected 1"));
    ASSERT_TRUE(rild.control("error 4"));
    ASSERT_TRUE(seen.wait_for(1));
    EXPECT_EQ(seen.at(0), "error 4 reconnect 0");
    // The old connection's end and the new one's start, in either order
    // (the fake may see both in one round): one client in the end.
    const std::string a = rild.line(), b = rild.line();
    EXPECT_TRUE((a == "closed 0" && b == "connected 1") || (a == "connected 2" && b == "closed 1")) << a << ", " << b;
    char request[] = {0x01, 0x02, 0x00, 0x04};
    EXPECT_EQ(InvokeOemRequestHookRaw(seen.client, request, sizeof(request)), 0);
    EXPECT_EQ(CloseClient_RILD(seen.client), 0);
    EXPECT_TRUE(rild.expect("closed 0"));
}

}  // namespace
