// The companion bridge against tools/testing/fake_companion.py.
#include <pcsync/javazolt.h>
#include <pcsync/kvx_buffer.h>
#include <pcsync/kvx_system.h>
#include <pcsync/kvx_task.h>
#include <platform/clock.h>
#include <platform/log_capture.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

std::string json_text(const std::string &s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char u[8];
            std::snprintf(u, sizeof(u), "\\u%04x", c);
            out += u;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// One rule of the fake; extra holds further JSON members.
struct Rule {
    int op;
    std::string reply;
    std::string extra;
};

class Bridge : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/pcsync_bridge_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        old_cwd_ = std::filesystem::current_path();
        std::filesystem::current_path(root_);
        setenv("PLATFORM_ROOT", root_.c_str(), 1);
        android_javazolt_close();
        android_javazolt_set_read_timeout_ms(60000);
        rules({});
        start_fake();
    }
    void TearDown() override
    {
        android_javazolt_close();
        stop_fake();
        std::filesystem::current_path(old_cwd_);
        unsetenv("PLATFORM_ROOT");
        std::filesystem::remove_all(root_);
    }

    void rules(const std::vector<Rule> &list)
    {
        std::string text = "[";
        for (size_t i = 0; i < list.size(); ++i) {
            if (i)
                text += ",";
            text += "{\"op\":" + std::to_string(list[i].op) + ",\"reply\":" + json_text(list[i].reply) + list[i].extra + "}";
        }
        text += "]";
        std::string tmp = root_ + "/rules.tmp";
        std::ofstream(tmp) << text;
        std::filesystem::rename(tmp, root_ + "/rules.json");
    }

    void start_fake()
    {
        const char *src = std::getenv("TEST_SRC_DIR");
        ASSERT_NE(src, nullptr);
        std::string script = std::string(src) + "/tools/testing/fake_companion.py";
        std::string rules_path = root_ + "/rules.json", log_path = root_ + "/fake.log";
        int out[2];
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
        const char *argv[] = {"/usr/bin/python3", script.c_str(), root_.c_str(), rules_path.c_str(),
                              log_path.c_str(), nullptr};
        ASSERT_EQ(posix_spawn(&fake_, argv[0], &fa, nullptr, const_cast<char **>(argv), environ), 0);
        posix_spawn_file_actions_destroy(&fa);
        close(out[1]);
        // The fake says "ready" once it listens; its stdout stays open
        // until it is stopped.
        ready_fd_ = out[0];
        std::string line;
        char c;
        while (line.find('\n') == std::string::npos) {
            ssize_t n = read(ready_fd_, &c, 1);
            if (n < 0 && errno == EINTR)
                continue;
            ASSERT_EQ(n, 1) << "the fake ended: " << line;
            line += c;
        }
        ASSERT_EQ(line, "ready\n");
    }
    void stop_fake()
    {
        if (fake_ > 0) {
            kill(fake_, SIGKILL);
            waitpid(fake_, nullptr, 0);
            fake_ = 0;
        }
        if (ready_fd_ >= 0)
            close(ready_fd_);
        ready_fd_ = -1;
    }
    std::vector<std::string> fake_log()
    {
        std::ifstream in(root_ + "/fake.log");
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
        return lines;
    }
    static std::string field(const JavazoltResult &r, uint32_t i)
    {
        return r.texts[i] ? std::string(r.texts[i], r.lengths[i]) : std::string("<none>");
    }

    std::string root_;
    std::filesystem::path old_cwd_;
    pid_t fake_ = 0;
    int ready_fd_ = -1;
    JavazoltResult r_{};
};

TEST_F(Bridge, ReplyFramingsByCode)
{
    std::string nine, thirtyfive;
    for (int i = 1; i <= 9; ++i)
        nine += "f" + std::to_string(i) + "\r\r\n";
    for (int i = 1; i <= 35; ++i)
        thirtyfive += "r" + std::to_string(i) + "\r\r\n";
    rules({
        {12, "0\n1234\n.\n", ""},
        {13, "0\r\n.\n", ""},
        {70, "0\nfirst line\nsecond line\n.\n", ""},
        {450, "5\nabcde", ""},
        {451, "0\n", ""},
        {131, "0\n" + nine + "extra\n", ""},
        {132, "0\nf1\r\r\nf2\r\r\n", ",\"close\":\"after\""},
        {471, "0\n" + thirtyfive, ""},
        {478, "5\nr1\r\r\n", ""},
    });
    struct {
        int code;
        uint32_t count;
        std::vector<std::string> fields;  // leading slots
    } cases[] = {
        {12, 3, {"0", "1234", "<none>"}},
        {13, 2, {"0\r", "<none>"}},
        {70, 2, {"0", "first line\nsecond line"}},
        {450, 2, {"5", "abcde"}},
        {451, 2, {"0", "<none>"}},
        {131, 10, {"0", "f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9"}},
        {132, 4, {"0", "f1", "f2", "<none>"}},
        {471, 36, {"0", "r1", "r2"}},
        {478, 1, {"5"}},
    };
    for (auto &c : cases) {
        ASSERT_EQ(android_javazolt_cmd(c.code, "", nullptr, 0, &r_), 0) << c.code;
        EXPECT_EQ(r_.count, c.count) << c.code;
        for (size_t i = 0; i < c.fields.size() && i < r_.count; ++i)
            EXPECT_EQ(field(r_, static_cast<uint32_t>(i)), c.fields[i]) << c.code << " slot " << i;
        if (c.code == 471) {
            EXPECT_EQ(field(r_, 35), "r35");
        }
        kvxJavaResultFree(&r_);
        EXPECT_EQ(r_.count, 0u);
    }
    // 450 with a payload bigger than one receive call.
    std::string big(200000, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    std::ostringstream hex;
    hex << std::hex;
    for (unsigned char c : "200000\n" + big)
        hex << (c < 16 ? "0" : "") << static_cast<int>(c);
    std::string rule = "[{\"op\":452,\"reply_hex\":\"" + hex.str() + "\"}]";
    std::ofstream(root_ + "/rules.tmp") << rule;
    std::filesystem::rename(root_ + "/rules.tmp", root_ + "/rules.json");
    ASSERT_EQ(android_javazolt_cmd(452, "", nullptr, 0, &r_), 0);
    ASSERT_EQ(r_.count, 2u);
    EXPECT_EQ(field(r_, 1), big);
    kvxJavaResultFree(&r_);
}

TEST_F(Bridge, ThousandFieldsOverflowAndReconnect)
{
    std::string lines = "0\n";
    for (int i = 1; i < 1000; ++i)
        lines += "v\n";
    rules({{12, lines, ""}, {13, lines.substr(0, lines.size() - 2) + ".\n", ""}});
    platform::log_capture_begin();
    EXPECT_EQ(android_javazolt_cmd(12, "", nullptr, 0, &r_), JAVAZOLT_ERR_CONNECT);
    EXPECT_EQ(r_.count, 1000u);
    kvxJavaResultFree(&r_);
    // 999 lines and the end mark fit.
    EXPECT_EQ(android_javazolt_cmd(13, "", nullptr, 0, &r_), 0);
    EXPECT_EQ(r_.count, 1000u);
    EXPECT_EQ(r_.texts[999], nullptr);
    kvxJavaResultFree(&r_);
    auto log = platform::log_capture_end();
    bool overflow = false, reconnect = false;
    for (auto &l : log) {
        overflow |= l == "I/ZOLT_MOBEX: [android_javazolt_connect]  Reconnect !!!";
        reconnect |= l.rfind("I/ZOLT_MOBEX: [android_javazolt_connect] Reconnect ### ", 0) == 0;
    }
    EXPECT_TRUE(overflow);
    EXPECT_TRUE(reconnect);
}

TEST_F(Bridge, CommandTextBodyAndEscapes)
{
    rules({{300, "0\n.\n", ",\"body\":4"}, {27, "0\n.\n", ""}});
    ASSERT_EQ(android_javazolt_cmd(300, "a b", "\x01\x02\x03\x04", 4, &r_), 0);
    kvxJavaResultFree(&r_);
    EXPECT_EQ(jupdateSms(3, "a,b", "c\nd"), 0);
    // A body far larger than the socket's buffer goes out whole.
    rules({{300, "0\n.\n", ",\"body\":4"}, {27, "0\n.\n", ""}, {310, "0\n.\n", ",\"body\":3000000"}});
    std::string big(3000000, 'b');
    ASSERT_EQ(android_javazolt_cmd(310, "", big.data(), static_cast<uint32_t>(big.size()), &r_), 0);
    kvxJavaResultFree(&r_);
    // The framing's terminator inside an argument would start a second command.
    EXPECT_EQ(android_javazolt_cmd(301, "x\r\n\n302", nullptr, 0, &r_), JAVAZOLT_ERR_ARGS);
    EXPECT_EQ(android_javazolt_cmd(1000, "", nullptr, 0, &r_), JAVAZOLT_ERR_ARGS);
    EXPECT_EQ(android_javazolt_cmd(1, nullptr, nullptr, 0, &r_), JAVAZOLT_ERR_ARGS);
    EXPECT_EQ(android_javazolt_cmd(1, "", nullptr, 0, nullptr), JAVAZOLT_ERR_ARGS);
    auto log = fake_log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], "300 \"a b\" 4");
    EXPECT_EQ(log[1], "27 \"3,a\\u0001b,c\\u0002d\" 0");
    EXPECT_EQ(log[2], "310 \"\" 3000000");
    char text[] = "x\x01y\x02z";
    kvxJavaUnescape(text);
    EXPECT_STREQ(text, "x,y\rz");
}

TEST_F(Bridge, CompanionClosingAndStalling)
{
    rules({
        {70, "0\nhalf of a block\n.\n", ",\"close\":\"mid\""},
        {20, "", ",\"close\":\"before\""},
        {21, "0\n.\n", ",\"delay\":30,\"count\":1"},
        {21, "0\nlate\n.\n", ""},
    });
    // Mid-reply: what arrived is the reply; the next command reconnects.
    ASSERT_EQ(android_javazolt_cmd(70, "", nullptr, 0, &r_), 0);
    EXPECT_EQ(r_.count, 2u);
    EXPECT_EQ(field(r_, 0), "0");
    kvxJavaResultFree(&r_);
    // Closed before any reply: nothing read, the caller sees no status.
    ASSERT_EQ(android_javazolt_cmd(20, "", nullptr, 0, &r_), 0);
    EXPECT_EQ(r_.texts[0], nullptr);
    kvxJavaResultFree(&r_);
    ASSERT_EQ(android_javazolt_cmd(12, "", nullptr, 0, &r_), 0);
    EXPECT_EQ(field(r_, 0), "0");
    kvxJavaResultFree(&r_);

    // Closed while idle: the command goes out on a new connection.
    int before = android_javazolt_socket();
    ASSERT_GE(before, 0);
    stop_fake();
    start_fake();
    platform::log_capture_begin();
    ASSERT_EQ(android_javazolt_cmd(12, "", nullptr, 0, &r_), 0);
    EXPECT_EQ(field(r_, 0), "0");
    kvxJavaResultFree(&r_);
    auto log = platform::log_capture_end();
    bool connected = false;
    for (auto &l : log)
        connected |= l.find("[android_javazolt_connect] ### ") != std::string::npos ||
                     l.find(" reconnect once ### ") != std::string::npos;
    EXPECT_TRUE(connected);

    // A stalled reply times out with -2; the next command gets a new link.
    android_javazolt_set_read_timeout_ms(200);
    EXPECT_EQ(android_javazolt_cmd(21, "", nullptr, 0, &r_), JAVAZOLT_ERR_CONNECT);
    kvxJavaResultFree(&r_);
    EXPECT_EQ(android_javazolt_socket(), -1);
    android_javazolt_set_read_timeout_ms(60000);
    ASSERT_EQ(android_javazolt_cmd(21, "", nullptr, 0, &r_), 0);
    EXPECT_EQ(field(r_, 1), "late");
    kvxJavaResultFree(&r_);

    // No companion at all.
    stop_fake();
    android_javazolt_close();
    EXPECT_EQ(android_javazolt_cmd(12, "", nullptr, 0, &r_), JAVAZOLT_ERR_CONNECT);
}

TEST_F(Bridge, FieldsAreLoggedByLengthOnly)
{
    rules({{12, "0\nJane Private 555-0101\n.\n", ""}, {13, "1\nJane Private\n", ",\"close\":\"after\""}});
    platform::log_capture_begin();
    ASSERT_EQ(android_javazolt_cmd(12, "", nullptr, 0, &r_), 0);
    kvxJavaResultFree(&r_);
    android_javazolt_set_read_timeout_ms(200);
    rules({{12, "0\nJane Private\n", ",\"delay\":30"}});
    EXPECT_EQ(android_javazolt_cmd(12, "", nullptr, 0, &r_), JAVAZOLT_ERR_CONNECT);
    kvxJavaResultFree(&r_);
    auto log = platform::log_capture_end();
    ASSERT_FALSE(log.empty());
    for (auto &l : log)
        EXPECT_EQ(l.find("Jane"), std::string::npos) << l;
}

TEST_F(Bridge, CoreWrappersAndSystemQueries)
{
    rules({
        {11, "0\n1\n2\n3\n4\n5\n6\n7\n8\n.\n", ""},
        {12, "0\n1\n.\n", ""},
        {186, "7\n.\n", ""},
        {15, "0\n42\n.\n", ""},
        {519, "0\n10\n.\n", ",\"args\":\"0\""},
        {519, "0\n/data/user/10/profile\n.\n", ",\"args\":\"1\""},
        {495, "0\n2\n.\n", ""},
        {496, "3\n.\n", ""},
        {54, "0\n65537\n.\n", ""},
        {521, "1\n.\n", ""},
    });
    uint8_t first = 0, last = 0;
    uint16_t values[6] = {};
    EXPECT_EQ(jgetPhonebookInfo(2, &first, values, &last), 0);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(values[5], 7);
    EXPECT_EQ(last, 8);
    uint32_t pairs[10] = {};
    EXPECT_EQ(jgetPhonebookCount(2, pairs), -1);  // too few fields
    EXPECT_EQ(jgetPhonebookInfo(3, &first, values, &last), 0);  // other store: nothing sent
    int32_t index = 0;
    EXPECT_EQ(jaddSimContact(7, "name", &index), 7);
    EXPECT_EQ(jaddSimContact(2, "name", &index), 0);
    EXPECT_EQ(index, 42);

    EXPECT_EQ(kvxGetUserId(), 10);
    setenv("EMULATED_STORAGE_SOURCE", "/storage/emulated", 1);
    char *root = GetMassType_RootPath();
    EXPECT_STREQ(root, "/storage/emulated/10");
    kvxMemFree(root);
    char *profile = getMultiUserProfilePath();
    EXPECT_STREQ(profile, "/data/user/10/profile");
    kvxMemFree(profile);
    char halverd[32] = {};
    EXPECT_EQ(kvxSystemApiKWUGetHalverd(halverd), 0);
    EXPECT_STREQ(halverd, "+HALVERD:1,SCANNING");
    EXPECT_EQ(kvxSystemApiKWUEnterMode(), 2);
    uint16_t lock = 0;
    EXPECT_EQ(kvxSystemApiGetPrivacyLock(&lock), 1);
    EXPECT_EQ(lock, 1);  // taken as 16 bits
    EXPECT_EQ(makeProfile(), 5);
    unsetenv("EMULATED_STORAGE_SOURCE");

    auto log = fake_log();
    EXPECT_EQ(std::count(log.begin(), log.end(), std::string("11 \"\" 0")), 1);  // store 3 sent nothing
    EXPECT_EQ(std::count(log.begin(), log.end(), std::string("519 \"0\" 0")), 2);
}

}  // namespace

namespace {

std::vector<std::string> g_sent;
int record_usb(const void *data, uint32_t length)
{
    g_sent.push_back("usb:" + std::string(static_cast<const char *>(data), length));
    return static_cast<int>(length);
}
int record_mtp(const void *data, uint32_t length)
{
    g_sent.push_back("mtp:" + std::string(static_cast<const char *>(data), length));
    return static_cast<int>(length);
}
int record_wifi(const void *data, uint32_t length)
{
    g_sent.push_back("wifi:" + std::string(static_cast<const char *>(data), length));
    return static_cast<int>(length);
}
int g_mtp_mode = 0;

TEST_F(Bridge, AnswerStartOnTheCurrentLink)
{
    kvxAnswerSenders s = {record_usb, record_mtp, [] { return g_mtp_mode; }, record_wifi};
    kvxObexAdapterSetAnswerSenders(&s);
    g_sent.clear();
    kvxSetLinkMode(KVX_LINK_USB);
    kvxObexAdapterAnswerStart(1);  // connects to the fake at once
    EXPECT_GE(android_javazolt_socket(), 0);
    g_mtp_mode = 1;
    kvxObexAdapterAnswerStart(1);
    kvxSetLinkMode(KVX_LINK_WIFI);
    kvxObexAdapterAnswerStart(0);
    EXPECT_EQ(g_sent, (std::vector<std::string>{"usb:\r\nOK\r\n", "mtp:\r\nOK\r\n", "wifi:\r\nERROR\r\n"}));

    // No companion: 600 tries 100 ms apart on the platform clock, then ERROR.
    stop_fake();
    android_javazolt_close();
    g_sent.clear();
    g_mtp_mode = 0;
    kvxSetLinkMode(KVX_LINK_USB);
    platform::test_clock_enable();
    std::thread answer([] { kvxObexAdapterAnswerStart(1); });
    for (int i = 0; i < 600; ++i) {
        platform::test_clock_await_waiters(1);
        platform::test_clock_advance_ms(100);
    }
    answer.join();
    platform::test_clock_disable();
    EXPECT_EQ(g_sent, (std::vector<std::string>{"usb:\r\nERROR\r\n"}));
    kvxSetLinkMode(KVX_LINK_IDLE);
    kvxObexAdapterSetAnswerSenders(nullptr);
}

}  // namespace
