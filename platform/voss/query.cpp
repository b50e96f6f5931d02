// Phone-mode queries over system properties, the uevent socket and the
// small helpers the daemons share.
#include <voss/voss.h>

#include <cutils/properties.h>
#include <platform/sandbox.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Base 0 accepts prefixes: "0x10" is 16 and "010" is 8. Parsing stops at the first odd character,
// so "12ab" is 12, while text without a leading number is 0. The lowest value let through is
// -2147483647.
int number_property(const char *key)
{
    char value[PROPERTY_VALUE_MAX];
    if (property_get(key, value, "0") <= 0)
        return 0;
    char *end = nullptr;
    const long v = std::strtol(value, &end, 0);
    return (end == value || v < -0x7fffffffL || v > 0x7fffffffL) ? 0 : int(v);
}

// Together with the pid this gives every socket of a process its own name: pid 812 binds "812.0",
// then "812.1".
std::atomic<unsigned> g_uevent_serial{0};

}  // namespace

extern "C" int InProduction_Mode(void)
{
    return number_property("test.voss.production_mode");
}

extern "C" int InUARTProduction_Mode(void)
{
    return number_property("test.voss.uart_production");
}

extern "C" int get_bspflag_from_kernel_cmdline(void)
{
    return number_property("test.voss.bspflag");
}

extern "C" int isDualSimSolution(void)
{
    return number_property("test.voss.dual_sim");
}

extern "C" int isSim2Master(void)
{
    return number_property("test.voss.sim2_master");
}

extern "C" int open_uevent_socket(void)
{
    const std::string dir = platform::sandbox_path("/uevent");
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)
        return -1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = dir + "/" + std::to_string(getpid()) + "." + std::to_string(g_uevent_serial++);
    // The >= keeps one byte for the terminating NUL that the copy below includes.
    if (path.size() >= sizeof(addr.sun_path)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // A socket file outlives its process, and one left under a reused pid would make bind fail
    // with EADDRINUSE.
    unlink(path.c_str());
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0) {
        // close may overwrite errno, and the caller should see the reason bind failed.
        const int e = errno;
        close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

// For key "ACTION" the field "ACTION=add" is 10 bytes long, so the value length is 10 - 6 - 1 = 3.
// The first match wins, and "ACTION=" yields a non-null pointer with length 0.
extern "C" const char *search_key(const char *key, const char *message, int length, int *value_length)
{
    if (!key || !message || length <= 0)
        return nullptr;
    const size_t klen = std::strlen(key);
    const char *end = message + length;
    for (const char *field = message; field < end;) {
        const void *nul = std::memchr(field, '\0', size_t(end - field));
        const char *field_end = nul ? static_cast<const char *>(nul) : end;
        const size_t flen = size_t(field_end - field);
        // flen > klen keeps field[klen] inside the field, and the '=' test stops "ACTION" from
        // matching "ACTIONS=1".
        if (flen > klen && std::memcmp(field, key, klen) == 0 && field[klen] == '=') {
            if (value_length)
                *value_length = int(flen - klen - 1);
            return field + klen + 1;
        }
        field = field_end + 1;
    }
    return nullptr;
}

extern "C" int nvm_data_copy(const char *path, const void *header, size_t header_size, const void *data, size_t size)
{
    if (!path || (!header && header_size) || (!data && size))
        return -1;
    const std::string target = platform::sandbox_path(path);
    const std::string temp = target + ".tmp";
    FILE *f = std::fopen(temp.c_str(), "wb");
    if (!f)
        return -1;
    // The data is forced to storage before the rename, so after a crash the target does not name a
    // half-written file. A null pointer with size 0 skips its write.
    bool ok = (header_size == 0 || std::fwrite(header, 1, header_size, f) == header_size) &&
              (size == 0 || std::fwrite(data, 1, size, f) == size) && std::fflush(f) == 0 && fsync(fileno(f)) == 0;
    // fclose stands first so that the stream is closed even after a failed write; its own error
    // counts as well.
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(temp.c_str(), target.c_str()) != 0) {
        std::remove(temp.c_str());
        return -1;
    }
    return 0;
}
