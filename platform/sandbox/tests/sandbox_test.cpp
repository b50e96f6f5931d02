#include <cutils/properties.h>
#include <platform/sandbox.h>

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/prctl.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <string>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Sandbox : ::testing::Test {
    void SetUp() override
    {
        char tmpl[] = "/tmp/sandbox_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        setenv("PLATFORM_ROOT", root.c_str(), 1);
        platform::property_store_reset();
    }
    void TearDown() override
    {
        unsetenv("PLATFORM_ROOT");
        platform::property_store_reset();
        std::string cmd = "rm -rf '" + root + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    std::string root;
};

TEST_F(Sandbox, AbsolutePathsMapUnderTheRoot)
{
    EXPECT_EQ(platform::sandbox_path("/dev/ion"), root + "/dev/ion");
    EXPECT_EQ(platform::sandbox_path("rel/x"), "rel/x");
    setenv("PLATFORM_ROOT", (root + "//").c_str(), 1);
    EXPECT_EQ(platform::sandbox_path("/data/a"), root + "/data/a");
    unsetenv("PLATFORM_ROOT");
    EXPECT_EQ(platform::sandbox_path("/data/a"), "/data/a");
    setenv("PLATFORM_ROOT", root.c_str(), 1);

    char small[8];
    EXPECT_EQ(sandbox_map_path("/data/a", small, sizeof(small)), -1);
    std::ofstream(root + "/f") << "x";
    const int fd = sandbox_open("/f", O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    close(fd);
    FILE *f = sandbox_fopen("/f", "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(fgetc(f), 'x');
    fclose(f);
}

TEST_F(Sandbox, PropertiesSeededFromTheRootFile)
{
    std::ofstream(root + "/properties")
        << "# comment\n\nrw.media.player.max_pixel_num=921600\r\nempty=\nno equals line\n"
        << "a.b=x=y\nlast=1";
    char v[PROPERTY_VALUE_MAX];
    EXPECT_EQ(property_get("rw.media.player.max_pixel_num", v, "0"), 6);
    EXPECT_STREQ(v, "921600");
    EXPECT_EQ(property_get("a.b", v, nullptr), 3);
    EXPECT_STREQ(v, "x=y");
    EXPECT_EQ(property_get("last", v, nullptr), 1);
    EXPECT_EQ(property_get("empty", v, "dflt"), 0);
    EXPECT_EQ(property_get("missing", v, "dflt"), 4);
    EXPECT_STREQ(v, "dflt");
    EXPECT_EQ(property_get("missing", v, nullptr), 0);
    EXPECT_STREQ(v, "");

    EXPECT_EQ(property_set("missing", "now"), 0);
    EXPECT_EQ(property_get("missing", v, "dflt"), 3);
    EXPECT_EQ(property_set("", "x"), -1);
    EXPECT_EQ(property_set("long", std::string(PROPERTY_VALUE_MAX, 'v').c_str()), -1);
    EXPECT_EQ(property_set("long", std::string(PROPERTY_VALUE_MAX - 1, 'v').c_str()), 0);
    EXPECT_EQ(property_get("long", v, nullptr), PROPERTY_VALUE_MAX - 1);
}

}  // namespace

namespace {

struct SandboxCalls : Sandbox {
    bool exists(const std::string &rel)
    {
        struct stat st;
        return lstat((root + rel).c_str(), &st) == 0;
    }
};

TEST_F(SandboxCalls, EveryPathCallLandsUnderTheRoot)
{
    struct stat st;
    struct statfs sfs;
    char link_text[256];
    const int ino = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(ino, 0);
    struct Case {
        const char *what;
        std::function<bool()> call;
        const char *lands;  // what exists under the root afterwards ("" for a removal)
        const char *gone;
    };
    const std::vector<Case> cases = {
        {"mkdir", [] { return sandbox_mkdir("/data", 0755) == 0; }, "/data", nullptr},
        {"creat", [] { int fd = sandbox_creat("/data/a", 0644); return fd >= 0 && close(fd) == 0; }, "/data/a", nullptr},
        {"open", [] { int fd = sandbox_open("/data/b", O_CREAT | O_WRONLY, 0644); return fd >= 0 && close(fd) == 0; },
         "/data/b", nullptr},
        {"fopen", [] { FILE *f = sandbox_fopen("/data/c", "w"); return f && fclose(f) == 0; }, "/data/c", nullptr},
        {"stat", [&] { return sandbox_stat("/data/a", &st) == 0; }, "/data/a", nullptr},
        {"lstat", [&] { return sandbox_lstat("/data/a", &st) == 0; }, "/data/a", nullptr},
        {"statfs", [&] { return sandbox_statfs("/data", &sfs) == 0; }, "/data", nullptr},
        {"access", [] { return sandbox_access("/data/a", R_OK) == 0; }, "/data/a", nullptr},
        {"opendir", [] { DIR *d = sandbox_opendir("/data"); return d && closedir(d) == 0; }, "/data", nullptr},
        {"truncate", [] { return sandbox_truncate("/data/a", 10) == 0; }, "/data/a", nullptr},
        {"chmod", [] { return sandbox_chmod("/data/a", 0600) == 0; }, "/data/a", nullptr},
        {"chown", [] { return sandbox_chown("/data/a", getuid(), getgid()) == 0; }, "/data/a", nullptr},
        {"link", [] { return sandbox_link("/data/a", "/data/hard") == 0; }, "/data/hard", nullptr},
        {"symlink", [] { return sandbox_symlink("/data/a", "/data/soft") == 0; }, "/data/soft", nullptr},
        {"readlink", [&] { return sandbox_readlink("/data/soft", link_text, sizeof(link_text)) > 0; }, "/data/soft",
         nullptr},
        {"rename", [] { return sandbox_rename("/data/b", "/data/b2") == 0; }, "/data/b2", "/data/b"},
        {"unlink", [] { return sandbox_unlink("/data/b2") == 0; }, "/data", "/data/b2"},
        {"remove", [] { return sandbox_remove("/data/c") == 0; }, "/data", "/data/c"},
        {"mkfifo", [] { return sandbox_mkfifo("/data/fifo", 0600) == 0; }, "/data/fifo", nullptr},
        {"inotify", [&] { return sandbox_inotify_add_watch(ino, "/data/a", IN_CLOSE_WRITE) >= 0; }, "/data/a", nullptr},
        {"rmdir", [] { return sandbox_mkdir("/data/d", 0755) == 0 && sandbox_rmdir("/data/d") == 0; }, "/data",
         "/data/d"},
    };
    for (const Case &c : cases) {
        EXPECT_TRUE(c.call()) << c.what << ": " << strerror(errno);
        EXPECT_TRUE(exists(c.lands)) << c.what;
        if (c.gone) {
            EXPECT_FALSE(exists(c.gone)) << c.what;
        }
    }
    close(ino);
    // The link's absolute target lies under the root too: it resolves there.
    EXPECT_EQ(std::string(link_text, size_t(sandbox_readlink("/data/soft", link_text, sizeof(link_text)))),
              root + "/data/a");
    EXPECT_EQ(sandbox_stat("/data/soft", &st), 0);
    EXPECT_EQ(st.st_size, 10);
}

TEST_F(SandboxCalls, UnsetRootLeavesPathsAlone)
{
    unsetenv("PLATFORM_ROOT");
    const std::string dir = root + "/plain";
    EXPECT_EQ(sandbox_mkdir(dir.c_str(), 0755), 0);
    struct stat st;
    EXPECT_EQ(sandbox_stat(dir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(sandbox_rename(dir.c_str(), (dir + "2").c_str()), 0);
    EXPECT_EQ(sandbox_rmdir((dir + "2").c_str()), 0);
    sockaddr_un a;
    socklen_t n;
    ASSERT_EQ(sandbox_unix_address("/tmp/x", &a, &n), 0);
    EXPECT_STREQ(a.sun_path, "/tmp/x");
}

TEST_F(SandboxCalls, UnixSocketsBindAndConnectUnderTheRootAndLongPathsFail)
{
    ASSERT_EQ(sandbox_mkdir("/tmp", 0755), 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, "/tmp/master_cmi_socket");
    const int server = socket(AF_UNIX, SOCK_DGRAM, 0);
    ASSERT_EQ(sandbox_bind(server, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), 0);
    EXPECT_TRUE(exists("/tmp/master_cmi_socket"));
    const int client = socket(AF_UNIX, SOCK_DGRAM, 0);
    ASSERT_EQ(sandbox_sendto(client, "hi", 2, 0, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), 2);
    ASSERT_EQ(sandbox_connect(client, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(send(client, "yo", 2, 0), 2);
    char buf[4];
    EXPECT_EQ(recv(server, buf, sizeof(buf), 0), 2);
    EXPECT_EQ(recv(server, buf, sizeof(buf), 0), 2);

    // Fits unmapped, no longer fits under the root: refused, never cut.
    const std::string path = "/tmp/" + std::string(sizeof(addr.sun_path) - 6 - root.size() / 2, 'x');
    std::strcpy(addr.sun_path, path.c_str());
    const int other = socket(AF_UNIX, SOCK_DGRAM, 0);
    errno = 0;
    EXPECT_EQ(sandbox_bind(other, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_EQ(sandbox_connect(other, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), -1);
    EXPECT_EQ(sandbox_sendto(other, "x", 1, 0, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), -1);
    sockaddr_un mapped;
    EXPECT_EQ(sandbox_unix_address(path.c_str(), &mapped, nullptr), -1);
    // Abstract names pass unchanged.
    sockaddr_un abstract{};
    abstract.sun_family = AF_UNIX;
    std::memcpy(abstract.sun_path, "\0voss-test", 10);
    EXPECT_EQ(sandbox_bind(other, reinterpret_cast<sockaddr *>(&abstract),
                           socklen_t(offsetof(sockaddr_un, sun_path) + 10)),
              0);
    close(server);
    close(client);
    close(other);
}

TEST_F(SandboxCalls, PropertiesAreSharedBetweenProcessesWithoutLostUpdates)
{
    std::ofstream(root + "/properties") << "# seeded\nro.a=1\n";
    constexpr int kKeys = 40;
    pid_t kids[2];
    for (int k = 0; k < 2; ++k) {
        kids[k] = fork();
        ASSERT_GE(kids[k], 0);
        if (kids[k] == 0) {
            bool ok = true;
            for (int i = 0; i < kKeys; ++i)
                ok = property_set(("p" + std::to_string(k) + "." + std::to_string(i)).c_str(), "v") == 0 && ok;
            _exit(ok ? 0 : 1);
        }
    }
    for (pid_t kid : kids) {
        int status;
        ASSERT_EQ(waitpid(kid, &status, 0), kid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    char v[PROPERTY_VALUE_MAX];
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < kKeys; ++i)
            EXPECT_EQ(property_get(("p" + std::to_string(k) + "." + std::to_string(i)).c_str(), v, ""), 1);
    EXPECT_EQ(property_set("ro.a", "2"), 0);
    EXPECT_EQ(property_set("bad=key", "x"), -1);
    EXPECT_EQ(property_set("k", "two\nlines"), -1);
    std::ifstream in(root + "/properties");
    std::string first, second;
    std::getline(in, first);
    std::getline(in, second);
    EXPECT_EQ(first, "# seeded");
    EXPECT_EQ(second, "ro.a=2");
}

TEST_F(SandboxCalls, RunArgvLogsEachStartAndRunsTheRootsProgram)
{
    const char *reboot[] = {"/sbin/reboot", nullptr};
    EXPECT_EQ(run_argv(reboot), 0);  // not there: status 0
    ASSERT_EQ(sandbox_mkdir("/bin", 0755), 0);
    {
        std::ofstream s(root + "/bin/gzip");
        s << "#!/bin/sh\necho \"$@\" > \"$PLATFORM_ROOT/gzip.out\"\nexit 3\n";
    }
    ASSERT_EQ(sandbox_chmod("/bin/gzip", 0755), 0);
    const char *gzip[] = {"gzip", "-9", "a\tb", "/data/x", nullptr};
    EXPECT_EQ(run_argv(gzip), 3);
    std::ifstream log(root + "/exec.log"), out(root + "/gzip.out");
    std::string l1, l2, o;
    std::getline(log, l1);
    std::getline(log, l2);
    std::getline(out, o);
    EXPECT_EQ(l1, "/sbin/reboot");
    EXPECT_EQ(l2, "gzip\t-9\ta\\tb\t/data/x");
    EXPECT_EQ(o, "-9 a\tb /data/x");
    const char *none[] = {nullptr};
    EXPECT_EQ(run_argv(none), -1);
}

TEST_F(SandboxCalls, PopenArgvReadsTheOutputAndTheStatus)
{
    pid_t pid = 0;
    const char *df[] = {"df", "-h", nullptr};
    EXPECT_EQ(popen_argv(df, &pid), nullptr);  // not under the root's bin
    ASSERT_EQ(sandbox_mkdir("/bin", 0755), 0);
    {
        std::ofstream s(root + "/bin/df");
        s << "#!/bin/sh\necho \"out $1\"\necho err >&2\nexit 5\n";
    }
    ASSERT_EQ(sandbox_chmod("/bin/df", 0755), 0);
    FILE *f = popen_argv(df, &pid);
    ASSERT_NE(f, nullptr);
    char line[64] = {};
    ASSERT_NE(fgets(line, sizeof(line), f), nullptr);
    EXPECT_STREQ(line, "out -h\n");
    EXPECT_EQ(fgets(line, sizeof(line), f), nullptr);
    EXPECT_EQ(pclose_argv(f, pid), 5);
    std::ifstream log(root + "/exec.log");
    std::string l1, l2;
    std::getline(log, l1);
    std::getline(log, l2);
    EXPECT_EQ(l1, "df\t-h");
    EXPECT_EQ(l2, "df\t-h");
    const char *none[] = {nullptr};
    EXPECT_EQ(popen_argv(none, &pid), nullptr);
}

TEST_F(SandboxCalls, PrivilegeCallsAreRecordedInRecordMode)
{
    setenv("PLATFORM_PRIVS", "record", 1);
    ASSERT_EQ(sandbox_privs_recording(), 1);
    const uid_t before = geteuid();
    EXPECT_EQ(sandbox_prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0), 0);
    EXPECT_EQ(sandbox_setuid(1000), 0);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_1, 0};
    __user_cap_data_struct data[2] = {};
    data[0].effective = data[0].permitted = 0x603002;
    EXPECT_EQ(sandbox_capset(&header, data), 0);
    header.version = _LINUX_CAPABILITY_VERSION_3;
    data[1].effective = 1;
    EXPECT_EQ(sandbox_capset(&header, data), 0);
    ASSERT_EQ(sandbox_mkdir("/nvd", 0755), 0);
    EXPECT_EQ(sandbox_chown("/nvd", 1001, 1000), 0);
    unsetenv("PLATFORM_PRIVS");
    EXPECT_EQ(geteuid(), before);  // nothing took effect
    struct stat st {};
    ASSERT_EQ(sandbox_stat("/nvd", &st), 0);
    EXPECT_EQ(st.st_uid, before);
    std::ifstream log(root + "/privs.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);)
        lines.push_back(line);
    const std::vector<std::string> expected = {
        "prctl 8 1", "setuid 1000", "capset 0x19980330 0 0x603002 0x603002 0x0",
        "capset 0x20080522 0 0x100603002 0x603002 0x0", "chown /nvd 1001 1000"};
    EXPECT_EQ(lines, expected);
    // Real by default: a capset with a bad version fails in the kernel.
    header.version = 0x1234;
    EXPECT_EQ(sandbox_capset(&header, data), -1);
}

TEST_F(SandboxCalls, RebootUnderARootIsRecordedAndEndsTheProcess)
{
    const struct {
        unsigned command;
        const char *argument;
        const char *line;
    } cases[] = {
        {SANDBOX_REBOOT_RESTART2, "download", "restart download"},
        {SANDBOX_REBOOT_RESTART, nullptr, "restart"},
        {SANDBOX_REBOOT_POWER_OFF, nullptr, "power-off"},
        {0x89ABCDEF, nullptr, "cmd 0x89abcdef"},
    };
    std::string expected;
    for (const auto &c : cases) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            sandbox_reboot(c.command, c.argument);
            _exit(9);  // not reached
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.line;
        expected += std::string(c.line) + "\n";
    }
    std::ifstream log(root + "/reboot.log");
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, expected);
}

}  // namespace
