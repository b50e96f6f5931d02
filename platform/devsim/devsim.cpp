#include <devsim/devsim.h>

#include <platform/sandbox.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/input.h>
#include <linux/netlink.h>
#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

struct Node {
    std::string name;    // the path the daemon opened
    std::string mapped;  // under the root
    bool socket;
};

struct Layout {
    uint32_t arg_size;
    std::vector<devsim_pointer_field> fields;
};

std::mutex g_lock;
std::map<int, Node> g_nodes;
std::map<unsigned long, Layout> g_layouts;

bool find_node(int fd, Node *out)
{
    std::lock_guard<std::mutex> hold(g_lock);
    auto it = g_nodes.find(fd);
    if (it == g_nodes.end())
        return false;
    *out = it->second;
    return true;
}

int connect_seqpacket(const std::string &path)
{
    sockaddr_un addr;
    socklen_t len;
    if (sandbox_unix_address(path.c_str(), &addr, &len) != 0)
        return -1;
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // The address is already mapped: connect directly.
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), len) != 0) {
        const int e = errno;
        close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

bool is_socket(const std::string &mapped_path)
{
    struct stat st;
    return stat(mapped_path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

std::string hex(const uint8_t *p, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s.empty() ? std::string("-") : s;
}

Layout layout_of(unsigned long request)
{
    {
        std::lock_guard<std::mutex> hold(g_lock);
        auto it = g_layouts.find(request);
        if (it != g_layouts.end())
            return it->second;
    }
    return {uint32_t(_IOC_SIZE(request)), {}};
}

// The argument's bytes (pointer fields zeroed when for_log) and the bytes
// each pointer field points to.
void gather(const Layout &layout, void *arg, bool by_value, std::vector<uint8_t> *arg_bytes,
            std::vector<std::vector<uint8_t>> *pointed, bool for_log)
{
    if (by_value) {
        const uint32_t v = uint32_t(reinterpret_cast<uintptr_t>(arg));
        arg_bytes->assign(reinterpret_cast<const uint8_t *>(&v), reinterpret_cast<const uint8_t *>(&v) + 4);
        return;
    }
    if (!arg)
        return;
    const auto *a = static_cast<const uint8_t *>(arg);
    arg_bytes->assign(a, a + layout.arg_size);
    for (const devsim_pointer_field &f : layout.fields) {
        void *target;
        std::memcpy(&target, a + f.offset, sizeof(target));
        if (for_log)
            std::memset(arg_bytes->data() + f.offset, 0, sizeof(target));
        const auto *t = static_cast<const uint8_t *>(target);
        pointed->emplace_back();
        if (t)
            pointed->back().assign(t, t + f.length);
    }
}

int cp_status()
{
    FILE *f = sandbox_fopen("/dev/cp_status", "r");
    if (!f)
        return 4;
    int v = 4;
    if (std::fscanf(f, "%i", &v) != 1)
        v = 4;
    std::fclose(f);
    return v;
}

int log_ioctl(const Node &node, unsigned long request, const Layout &layout, void *arg, bool by_value)
{
    std::vector<uint8_t> bytes;
    std::vector<std::vector<uint8_t>> pointed;
    gather(layout, arg, by_value, &bytes, &pointed, true);
    char req[24];
    std::snprintf(req, sizeof(req), "0x%lX", request);
    std::string line = node.name + " " + req + " " + hex(bytes.data(), bytes.size());
    for (const auto &p : pointed)
        line += " " + hex(p.data(), p.size());
    line += '\n';
    const int fd = sandbox_open("/ioctl.log", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        flock(fd, LOCK_EX);
        (void)!write(fd, line.data(), line.size());
        close(fd);
    }
    return request == DEVSIM_CP_STATUS_IOCTL ? cp_status() : 0;
}

int ctl_ioctl(int ctl, unsigned long request, const Layout &layout, void *arg, bool by_value)
{
    std::vector<uint8_t> bytes;
    std::vector<std::vector<uint8_t>> pointed;
    gather(layout, arg, by_value, &bytes, &pointed, false);
    std::vector<uint8_t> msg(8);
    const uint32_t req32 = uint32_t(request);
    std::memcpy(msg.data(), &req32, 4);
    msg.insert(msg.end(), bytes.begin(), bytes.end());
    for (const auto &p : pointed)
        msg.insert(msg.end(), p.begin(), p.end());
    const uint32_t n = uint32_t(msg.size() - 8);
    std::memcpy(msg.data() + 4, &n, 4);
    std::vector<uint8_t> answer(8 + n);
    if (send(ctl, msg.data(), msg.size(), MSG_NOSIGNAL) != ssize_t(msg.size()))
        return -1;
    ssize_t got;
    do
        got = recv(ctl, answer.data(), answer.size(), 0);
    while (got < 0 && errno == EINTR);
    if (got < 8) {
        if (got >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            errno = EIO;
        else
            errno = ETIMEDOUT;
        return -1;
    }
    int32_t result, error;
    std::memcpy(&result, answer.data(), 4);
    std::memcpy(&error, answer.data() + 4, 4);
    // Copy back what came, argument first, then each pointed buffer.
    size_t at = 8;
    const size_t end = size_t(got);
    if (!by_value && arg) {
        auto *a = static_cast<uint8_t *>(arg);
        // Pointer fields keep the caller's pointers whatever the answer says.
        std::vector<void *> keep;
        for (const devsim_pointer_field &f : layout.fields) {
            void *p;
            std::memcpy(&p, a + f.offset, sizeof(p));
            keep.push_back(p);
        }
        const size_t k = std::min(end - at, size_t(layout.arg_size));
        std::memcpy(a, answer.data() + at, k);
        at += k;
        for (size_t i = 0; i < layout.fields.size(); ++i) {
            std::memcpy(a + layout.fields[i].offset, &keep[i], sizeof(void *));
            const size_t m = std::min(end - at, size_t(layout.fields[i].length));
            if (keep[i])
                std::memcpy(keep[i], answer.data() + at, m);
            at += m;
        }
    }
    if (result < 0)
        errno = error;
    return result;
}

// The alarm driver's clock setting, recorded as "set SECONDS" lines.
int alarm_set_rtc(const timespec *when)
{
    if (!when) {
        errno = EFAULT;
        return -1;
    }
    const std::string log = platform::sandbox_path("/dev/alarm.log");
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    char line[48];
    const int n = snprintf(line, sizeof(line), "set %lld\n", static_cast<long long>(when->tv_sec));
    const bool ok = write(fd, line, size_t(n)) == n;
    close(fd);
    return ok ? 0 : -1;
}

bool under_input_dir(const std::string &name)
{
    return name.compare(0, 11, "/dev/input/") == 0;
}

// "key=value" lines of an input node's ".info"; false when there is none.
bool read_input_info(const Node &node, std::map<std::string, std::string> *info)
{
    FILE *f = std::fopen((node.mapped + ".info").c_str(), "re");
    if (!f)
        return false;
    char line[512];
    while (std::fgets(line, sizeof(line), f)) {
        std::string l(line);
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r'))
            l.pop_back();
        const size_t eq = l.find('=');
        if (eq != std::string::npos)
            (*info)[l.substr(0, eq)] = l.substr(eq + 1);
    }
    std::fclose(f);
    return true;
}

// The input queries of an evdev node, answered from its ".info".
int input_ioctl(const Node &node, unsigned long request, void *arg)
{
    std::map<std::string, std::string> info;
    if (!read_input_info(node, &info)) {
        errno = ENOTTY;
        return -1;
    }
    if (!arg) {
        errno = EFAULT;
        return -1;
    }
    const unsigned nr = _IOC_NR(request);
    const auto value = [&](const char *key, std::string *out) {
        auto it = info.find(key);
        if (it == info.end())
            return false;
        *out = it->second;
        return true;
    };
    std::string v;
    if (request == EVIOCGVERSION) {
        if (!value("version", &v)) {
            errno = ENOENT;
            return -1;
        }
        const int version = int(std::strtol(v.c_str(), nullptr, 0));
        std::memcpy(arg, &version, sizeof(version));
        return 0;
    }
    if (request == EVIOCGID) {
        unsigned bus = 0, vendor = 0, product = 0, version = 0;
        if (!value("id", &v) || std::sscanf(v.c_str(), "%i:%i:%i:%i", &bus, &vendor, &product, &version) != 4) {
            errno = ENOENT;
            return -1;
        }
        input_id id{uint16_t(bus), uint16_t(vendor), uint16_t(product), uint16_t(version)};
        std::memcpy(arg, &id, sizeof(id));
        return 0;
    }
    if (_IOC_DIR(request) == _IOC_READ && (nr == 0x06 || nr == 0x07 || nr == 0x08)) {
        const char *key = nr == 0x06 ? "name" : nr == 0x07 ? "phys" : "uniq";
        if (!value(key, &v)) {
            errno = ENOENT;
            return -1;
        }
        // As the kernel: at most the buffer, NUL included when it fits;
        // the result is the number of bytes copied.
        const size_t room = _IOC_SIZE(request);
        const size_t n = std::min(room, v.size() + 1);
        std::memcpy(arg, v.c_str(), n);
        return int(n);
    }
    errno = ENOTTY;
    return -1;
}

}  // namespace

extern "C" int devsim_open(const char *path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list ap;
        va_start(ap, flags);
        mode = mode_t(va_arg(ap, int));
        va_end(ap);
    }
    if (!path) {
        errno = EFAULT;
        return -1;
    }
    const std::string mapped = platform::sandbox_path(path);
    const bool sock = is_socket(mapped);
    const int fd = sock ? connect_seqpacket(path) : open(mapped.c_str(), flags | O_CLOEXEC, mode);
    if (fd < 0)
        return -1;
    if (sock && (flags & O_NONBLOCK))
        fcntl(fd, F_SETFL, O_NONBLOCK);
    std::lock_guard<std::mutex> hold(g_lock);
    g_nodes[fd] = Node{path, mapped, sock};
    return fd;
}

extern "C" int devsim_close(int fd)
{
    {
        std::lock_guard<std::mutex> hold(g_lock);
        g_nodes.erase(fd);
    }
    return close(fd);
}

extern "C" int devsim_ioctl_layout(unsigned long request, uint32_t arg_size, const devsim_pointer_field *fields,
                                   int count)
{
    if (count < 0 || count > 8 || (count && !fields) || arg_size > 4096)
        return -1;
    Layout l{arg_size, {}};
    for (int i = 0; i < count; ++i) {
        if (fields[i].offset > arg_size || arg_size - fields[i].offset < sizeof(void *) || fields[i].length > 65536)
            return -1;
        l.fields.push_back(fields[i]);
    }
    std::lock_guard<std::mutex> hold(g_lock);
    g_layouts[request] = l;
    return 0;
}

extern "C" int devsim_ioctl(int fd, unsigned long request, void *arg)
{
    Node node;
    if (!find_node(fd, &node))
        return ioctl(fd, request, arg);
    if (_IOC_TYPE(request) == 'E' && under_input_dir(node.name))
        return input_ioctl(node, request, arg);
    if (node.name == "/dev/alarm" && request == DEVSIM_ALARM_SET_RTC)
        return alarm_set_rtc(static_cast<const timespec *>(arg));
    const Layout layout = layout_of(request);
    const bool by_value = layout.arg_size == 0;
    const std::string ctl_path = node.name + ".ctl";
    if (is_socket(platform::sandbox_path(ctl_path.c_str()))) {
        const int ctl = connect_seqpacket(ctl_path);
        if (ctl < 0)
            return -1;
        // A simulator that never answers fails the call instead of hanging it.
        const timeval limit{10, 0};
        setsockopt(ctl, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
        const int r = ctl_ioctl(ctl, request, layout, arg, by_value);
        const int e = errno;
        close(ctl);
        errno = e;
        return r;
    }
    return log_ioctl(node, request, layout, arg, by_value);
}

extern "C" int devsim_socket_ioctl(int fd, unsigned long request, void *arg)
{
    const char *root = std::getenv("PLATFORM_ROOT");
    if (!root || !*root)
        return ioctl(fd, request, arg);
    if (fcntl(fd, F_GETFD) < 0)
        return -1;  // EBADF, as from the kernel
    const Layout layout = layout_of(request);
    return log_ioctl(Node{"socket", "", true}, request, layout, arg, layout.arg_size == 0);
}

extern "C" ssize_t devsim_read_inout(int fd, void *buffer, size_t size)
{
    Node node;
    if (!find_node(fd, &node) || size > 4096 || !is_socket(platform::sandbox_path((node.name + ".ctl").c_str())))
        return read(fd, buffer, size);
    const int ctl = connect_seqpacket(node.name + ".ctl");
    if (ctl < 0)
        return -1;
    const timeval limit{10, 0};
    setsockopt(ctl, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    const Layout layout{uint32_t(size), {}};
    const int r = ctl_ioctl(ctl, DEVSIM_READ_INOUT, layout, buffer, false);
    const int e = errno;
    close(ctl);
    errno = e;
    return r;
}

extern "C" int devsim_tcgetattr(int fd, struct termios *t)
{
    Node node;
    if (find_node(fd, &node) && node.socket) {
        if (t)
            std::memset(t, 0, sizeof(*t));
        return 0;
    }
    return tcgetattr(fd, t);
}

extern "C" int devsim_tcsetattr(int fd, int action, const struct termios *t)
{
    Node node;
    if (find_node(fd, &node) && node.socket)
        return 0;
    return tcsetattr(fd, action, t);
}

extern "C" int devsim_tcflush(int fd, int queue)
{
    Node node;
    if (find_node(fd, &node) && node.socket)
        return 0;
    return tcflush(fd, queue);
}

extern "C" void *devsim_mmap(void *addr, size_t length, int prot, int flags, int fd, off_t physical)
{
    Node node;
    if (!find_node(fd, &node))
        return mmap(addr, length, prot, flags, fd, physical);
    const int mem = open((node.mapped + ".mem").c_str(), ((prot & PROT_WRITE) ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (mem < 0)
        return MAP_FAILED;
    // Like a driver, refuse windows outside the node's memory rather than
    // fault on their first access.
    struct stat st;
    if (fstat(mem, &st) != 0 || physical < 0 || uint64_t(physical) > uint64_t(st.st_size) ||
        length > uint64_t(st.st_size) - uint64_t(physical)) {
        close(mem);
        errno = ENXIO;
        return MAP_FAILED;
    }
    void *p = mmap(addr, length, prot, flags, mem, physical);
    const int e = errno;
    close(mem);  // the mapping keeps the file
    errno = e;
    return p;
}

extern "C" int devsim_doorbell_consume(int fd)
{
    Node node;
    if (!find_node(fd, &node) || !node.socket || access((node.mapped + ".mem").c_str(), F_OK) != 0)
        return 0;
    char bell[2];
    const ssize_t n = recv(fd, bell, sizeof(bell), MSG_PEEK | MSG_DONTWAIT | MSG_TRUNC);
    if (n != 1)
        return 0;
    return recv(fd, bell, 1, MSG_DONTWAIT) == 1 ? 1 : 0;
}

extern "C" int devsim_uevent_socket(int buffer_size)
{
    char probe[8];
    if (sandbox_map_path("/", probe, sizeof(probe)) != 1) {
        // Under a root: the datagram socket broadcast_uevent sends to.
        static std::atomic<unsigned> serial{0};
        const std::string dir = platform::sandbox_path("/uevent");
        if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)
            return -1;
        const std::string path = dir + "/" + std::to_string(getpid()) + "." + std::to_string(serial++) + ".dv";
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        if (path.size() >= sizeof(addr.sun_path)) {
            errno = ENAMETOOLONG;
            return -1;
        }
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -1;
        unlink(path.c_str());
        if (buffer_size > 0)
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer_size, sizeof(buffer_size));
        if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0) {
            const int e = errno;
            close(fd);
            errno = e;
            return -1;
        }
        return fd;
    }
    const int fd = socket(PF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
    if (fd < 0)
        return -1;
    if (buffer_size > 0 && setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &buffer_size, sizeof(buffer_size)) != 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer_size, sizeof(buffer_size));
    sockaddr_nl addr{};
    addr.nl_family = AF_NETLINK;
    addr.nl_pid = uint32_t(getpid());
    addr.nl_groups = 0xFFFFFFFFu;
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0) {
        const int e = errno;
        close(fd);
        errno = e;
        return -1;
    }
    return fd;
}
