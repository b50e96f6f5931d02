// Wireless-extensions requests: the kernel's, or under PLATFORM_ROOT a
// fake WLAN driver that answers manufacturing commands from a script.
#include <wext/wext.h>

#include <platform/sandbox.h>

#include <linux/sockios.h>
#include <linux/wireless.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kRecordMin = 20;
constexpr size_t kRecordMax = 4096;
constexpr uint32_t kAnswerBit = 0x8000;
constexpr uint32_t kReadRxCounters = 0x1012;
constexpr uint32_t kCalibration = 0x1087;

std::mutex gLock;

bool rooted()
{
    const char *root = std::getenv("PLATFORM_ROOT");
    return root && *root;
}

bool parse_number(const char *s, char **end, unsigned long *out)
{
    errno = 0;
    *out = std::strtoul(s, end, 0);
    return *end != s && errno == 0;
}

std::vector<iw_priv_args> load_table()
{
    FILE *f = sandbox_fopen("/wext/privtab", "r");
    if (!f)
        return {{0x89F1, 0x17FF, 0x17FF, "hostcmd"}};
    std::vector<iw_priv_args> table;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        char *p = line, *end;
        while (*p == ' ' || *p == '\t')
            ++p;
        if (*p == '#')
            continue;
        unsigned long cmd, set, get;
        if (!parse_number(p, &end, &cmd) || !parse_number(end, &end, &set) || !parse_number(end, &end, &get))
            continue;
        iw_priv_args e{};
        e.cmd = uint32_t(cmd);
        e.set_args = uint16_t(set);
        e.get_args = uint16_t(get);
        char name[IFNAMSIZ] = {};
        if (std::sscanf(end, "%15s", name) == 1)
            std::memcpy(e.name, name, sizeof e.name);
        table.push_back(e);
    }
    std::fclose(f);
    return table;
}

int answer_table(iwreq *wrq)
{
    const std::vector<iw_priv_args> table = load_table();
    if (table.size() > wrq->u.data.length) {
        wrq->u.data.length = uint16_t(table.size());
        errno = E2BIG;
        return -1;
    }
    if (!table.empty()) {
        if (!wrq->u.data.pointer) {
            errno = EFAULT;
            return -1;
        }
        std::memcpy(wrq->u.data.pointer, table.data(), table.size() * sizeof(iw_priv_args));
    }
    wrq->u.data.length = uint16_t(table.size());
    return 0;
}

uint32_t get32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

void log_record(const uint8_t *record, size_t size)
{
    std::string line;
    line.reserve(size * 2 + 1);
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < size; ++i) {
        line += digits[record[i] >> 4];
        line += digits[record[i] & 15];
    }
    line += '\n';
    sandbox_mkdir("/wext", 0755);
    const int fd = sandbox_open("/wext/cmds.log", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    (void)!write(fd, line.data(), line.size());
    close(fd);
}

// Applies the script's directives to the answer in place.
void apply_script(uint8_t *record, size_t size, uint32_t id, uint32_t action, uint32_t *answerId)
{
    bool calibrated = true;
    FILE *f = sandbox_fopen("/wext/script", "r");
    if (f) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            char word[16] = {};
            unsigned long a = 0, b = 0, c = 0;
            char *end;
            if (std::sscanf(line, "%15s", word) != 1)
                continue;
            const char *rest = line + std::strspn(line, " \t") + std::strlen(word);
            if (std::strcmp(word, "nocal") == 0) {
                calibrated = false;
            } else if (std::strcmp(word, "error") == 0) {
                if (parse_number(rest, &end, &a) && parse_number(end, &end, &b) && a == id)
                    put32(record + 16, uint32_t(b));
            } else if (std::strcmp(word, "badid") == 0) {
                if (parse_number(rest, &end, &a) && a == id)
                    *answerId = id;
            } else if (std::strcmp(word, "rx") == 0) {
                if (parse_number(rest, &end, &a) && parse_number(end, &end, &b) && parse_number(end, &end, &c) &&
                    id == kReadRxCounters && size >= 32) {
                    put32(record + 20, uint32_t(a));
                    put32(record + 24, uint32_t(b));
                    put32(record + 28, uint32_t(c));
                }
            }
        }
        std::fclose(f);
    }
    if (id == kCalibration && action == 0 && size >= 24)
        put32(record + 20, calibrated ? 1 : 0);
}

int answer_command(iwreq *wrq)
{
    auto *record = static_cast<uint8_t *>(wrq->u.data.pointer);
    if (!record) {
        errno = EFAULT;
        return -1;
    }
    const size_t size = size_t(record[2]) | size_t(record[3]) << 8;
    if (size < kRecordMin || size > kRecordMax) {
        errno = EINVAL;
        return -1;
    }
    log_record(record, size);
    const uint32_t id = get32(record + 8);
    const uint32_t action = get32(record + 12);
    uint32_t answerId = id + kAnswerBit;
    put32(record + 16, 0);
    apply_script(record, size, id, action, &answerId);
    put32(record + 8, answerId);
    return 0;
}

bool listed(unsigned long request)
{
    for (const iw_priv_args &e : load_table())
        if (e.cmd == request)
            return true;
    return false;
}

}  // namespace

extern "C" int wext_ioctl(int fd, unsigned long request, void *arg)
{
    if (!rooted())
        return ioctl(fd, request, arg);
    if (fcntl(fd, F_GETFD) < 0)
        return -1;  // EBADF, as from the kernel
    if (!arg) {
        errno = EFAULT;
        return -1;
    }
    auto *wrq = static_cast<iwreq *>(arg);
    std::lock_guard<std::mutex> hold(gLock);
    if (request == SIOCGIWPRIV)
        return answer_table(wrq);
    if (request >= SIOCDEVPRIVATE && listed(request))
        return answer_command(wrq);
    errno = EOPNOTSUPP;
    return -1;
}
