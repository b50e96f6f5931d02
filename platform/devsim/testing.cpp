#include <devsim/testing.h>

#include <cutils/properties.h>
#include <platform/sandbox.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char **environ;

namespace devsim::testing {

namespace {

bool wait_readable(int fd, int timeout_ms)
{
    pollfd p{fd, POLLIN, 0};
    int n;
    do
        n = poll(&p, 1, timeout_ms);
    while (n < 0 && errno == EINTR);
    return n > 0;
}

int listen_seqpacket(const std::string &path)
{
    sockaddr_un addr;
    socklen_t len;
    if (sandbox_unix_address(path.c_str(), &addr, &len) != 0)
        return -1;
    unlink(addr.sun_path);
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), len) != 0 || listen(fd, 8) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void make_parent(const std::string &path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return;
    const std::string dir = path.substr(0, slash);
    make_parent(dir);
    mkdir(dir.c_str(), 0755);
}

}  // namespace

std::string rooted(const std::string &path)
{
    const std::string p = platform::sandbox_path(path.c_str());
    make_parent(p);
    return p;
}

PtyNode::PtyNode(const std::string &path) : link_(rooted(path))
{
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0)
        return;
    termios t;
    const char *slave = (grantpt(master_) == 0 && unlockpt(master_) == 0) ? ptsname(master_) : nullptr;
    if (!slave || tcgetattr(master_, &t) != 0) {
        close(master_);
        master_ = -1;
        return;
    }
    cfmakeraw(&t);
    tcsetattr(master_, TCSANOW, &t);
    unlink(link_.c_str());
    if (symlink(slave, link_.c_str()) != 0) {
        close(master_);
        master_ = -1;
    }
}

PtyNode::~PtyNode()
{
    if (master_ >= 0)
        close(master_);
    unlink(link_.c_str());
}

bool PtyNode::write(const std::string &bytes)
{
    return ::write(master_, bytes.data(), bytes.size()) == ssize_t(bytes.size());
}

std::string PtyNode::read(size_t max, int timeout_ms)
{
    std::string out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (out.size() < max) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !wait_readable(master_, int(left.count())))
            break;
        char buf[512];
        const ssize_t n = ::read(master_, buf, std::min(sizeof(buf), max - out.size()));
        if (n <= 0)
            break;
        out.append(buf, size_t(n));
    }
    return out;
}

SocketNode::SocketNode(const std::string &path) : path_(path)
{
    rooted(path);
    listen_ = listen_seqpacket(path);
}

SocketNode::~SocketNode()
{
    for (int c : clients_)
        close(c);
    if (listen_ >= 0)
        close(listen_);
    unlink(platform::sandbox_path(path_.c_str()).c_str());
}

int SocketNode::accept(int timeout_ms)
{
    if (listen_ < 0 || !wait_readable(listen_, timeout_ms))
        return -1;
    const int c = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c >= 0)
        clients_.push_back(c);
    return c;
}

bool SocketNode::send(const std::string &message, int client)
{
    if (client < 0)
        client = clients_.empty() ? -1 : clients_.back();
    return client >= 0 && ::send(client, message.data(), message.size(), MSG_NOSIGNAL) == ssize_t(message.size());
}

bool SocketNode::recv(std::string *message, int timeout_ms, int client)
{
    if (client < 0)
        client = clients_.empty() ? -1 : clients_.back();
    if (client < 0 || !wait_readable(client, timeout_ms))
        return false;
    char buf[65536];
    const ssize_t n = ::recv(client, buf, sizeof(buf), 0);
    if (n <= 0)
        return false;
    message->assign(buf, size_t(n));
    return true;
}

CtlServer::CtlServer(const std::string &node_path, Handler handler)
    : path_(node_path + ".ctl"), handler_(std::move(handler))
{
    rooted(path_);
    listen_ = listen_seqpacket(path_);
    if (listen_ < 0 || pipe2(stop_, O_CLOEXEC) != 0)
        return;
    thread_ = std::thread([this] { serve(); });
}

CtlServer::~CtlServer()
{
    if (thread_.joinable()) {
        (void)!::write(stop_[1], "x", 1);
        thread_.join();
    }
    for (int fd : {listen_, stop_[0], stop_[1]})
        if (fd >= 0)
            close(fd);
    unlink(platform::sandbox_path(path_.c_str()).c_str());
}

void CtlServer::serve()
{
    for (;;) {
        pollfd p[2] = {{listen_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        if (poll(p, 2, -1) < 0 && errno != EINTR)
            return;
        if (p[1].revents)
            return;
        if (!(p[0].revents & POLLIN))
            continue;
        const int c = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0)
            continue;
        std::vector<char> msg(65536 + 8);
        const ssize_t n = ::recv(c, msg.data(), msg.size(), 0);
        if (n >= 8) {
            uint32_t request, len;
            std::memcpy(&request, msg.data(), 4);
            std::memcpy(&len, msg.data() + 4, 4);
            std::string bytes(msg.data() + 8, std::min(size_t(n) - 8, size_t(len)));
            int error = 0;
            const int32_t result = handler_(request, &bytes, &error);
            std::string answer(8, '\0');
            const int32_t e = error;
            std::memcpy(answer.data(), &result, 4);
            std::memcpy(answer.data() + 4, &e, 4);
            answer += bytes;
            ++calls_;  // before the answer, which the caller may be waiting on
            (void)!::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
        }
        close(c);
    }
}

MemoryFile::MemoryFile(const std::string &node_path, uint64_t size) : path_(rooted(node_path) + ".mem")
{
    const int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    ok_ = ftruncate(fd, off_t(size)) == 0;
    close(fd);
}

bool MemoryFile::write_at(uint64_t physical, const void *data, size_t size)
{
    const int fd = open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    const bool ok = fd >= 0 && pwrite(fd, data, size, off_t(physical)) == ssize_t(size);
    if (fd >= 0)
        close(fd);
    return ok;
}

bool MemoryFile::read_at(uint64_t physical, void *data, size_t size) const
{
    const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    const bool ok = fd >= 0 && pread(fd, data, size, off_t(physical)) == ssize_t(size);
    if (fd >= 0)
        close(fd);
    return ok;
}

bool ring_doorbell(SocketNode &node, int client)
{
    return node.send(std::string(1, '\1'), client);
}

std::vector<IoctlLine> read_ioctl_log()
{
    std::vector<IoctlLine> lines;
    std::ifstream in(platform::sandbox_path("/ioctl.log"));
    std::string text;
    while (std::getline(in, text)) {
        std::istringstream fields(text);
        IoctlLine l;
        std::string req, p;
        fields >> l.node >> req >> l.arg_hex;
        l.request = uint32_t(std::strtoul(req.c_str(), nullptr, 16));
        while (fields >> p)
            l.pointed_hex.push_back(p);
        lines.push_back(l);
    }
    return lines;
}

int broadcast_uevent(const std::string &action, const std::string &devpath,
                     const std::vector<std::pair<std::string, std::string>> &fields)
{
    std::string msg = action + "@" + devpath;
    msg += '\0';
    for (const auto &[k, v] : fields) {
        msg += k + "=" + v;
        msg += '\0';
    }
    const std::string dir = platform::sandbox_path("/uevent");
    DIR *d = opendir(dir.c_str());
    if (!d)
        return 0;
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int sent = 0;
    while (dirent64 *e = readdir64(d)) {
        if (e->d_name[0] == '.')
            continue;
        sockaddr_un to{};
        to.sun_family = AF_UNIX;
        const std::string p = dir + "/" + e->d_name;
        if (p.size() >= sizeof(to.sun_path))
            continue;
        std::memcpy(to.sun_path, p.c_str(), p.size() + 1);
        if (sendto(fd, msg.data(), msg.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&to), sizeof(to)) ==
            ssize_t(msg.size()))
            ++sent;
    }
    closedir(d);
    close(fd);
    return sent;
}

bool seed_properties(const std::map<std::string, std::string> &properties)
{
    bool ok = true;
    for (const auto &[k, v] : properties)
        ok = property_set(k.c_str(), v.c_str()) == 0 && ok;
    return ok;
}

Launcher::Launcher()
{
    char tmpl[] = "/tmp/r.XXXXXX";
    if (mkdtemp(tmpl))
        root_ = tmpl;
}

Launcher::~Launcher()
{
    if (pid_ > 0)
        stop(SIGKILL, 5000);
    if (!root_.empty()) {
        const std::string cmd = "rm -rf '" + root_ + "'";
        (void)!std::system(cmd.c_str());
    }
}

void Launcher::enter() const
{
    setenv("PLATFORM_ROOT", root_.c_str(), 1);
}

bool Launcher::start(const std::string &program, const std::vector<std::string> &args,
                     const std::map<std::string, std::string> &env)
{
    if (root_.empty() || pid_ > 0)
        return false;
    std::vector<std::string> argv;
#ifdef DEVSIM_CROSS_EMULATOR
    // The build's cross emulator, a ';'-separated command.
    std::string emu = DEVSIM_CROSS_EMULATOR;
    for (size_t at = 0; at <= emu.size();) {
        const size_t semi = std::min(emu.find(';', at), emu.size());
        if (semi > at)
            argv.push_back(emu.substr(at, semi - at));
        at = semi + 1;
    }
#endif
    argv.push_back(program);
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char *> cargv;
    for (std::string &a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);
    std::map<std::string, std::string> vars = env;
    vars["PLATFORM_ROOT"] = root_;
    std::vector<std::string> envs;
    for (char **e = environ; *e; ++e) {
        const std::string s(*e);
        if (!vars.count(s.substr(0, s.find('='))))
            envs.push_back(s);
    }
    for (const auto &[k, v] : vars)
        envs.push_back(k + "=" + v);
    std::vector<char *> cenv;
    for (std::string &e : envs)
        cenv.push_back(e.data());
    cenv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        if (!directory_.empty() && chdir(directory_.c_str()) != 0)
            _exit(126);
        if (!stderr_path_.empty()) {
            const int fd = open(stderr_path_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (fd < 0 || dup2(fd, STDERR_FILENO) < 0)
                _exit(126);
            close(fd);
        }
        execvpe(cargv[0], cargv.data(), cenv.data());
        _exit(127);
    }
    pid_ = pid;
    return true;
}

int Launcher::wait(int timeout_ms)
{
    if (pid_ <= 0)
        return -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        int status;
        const pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (r < 0 || std::chrono::steady_clock::now() >= end)
            return -1;
        usleep(2000);
    }
}

int Launcher::stop(int signo, int timeout_ms)
{
    if (pid_ <= 0)
        return -1;
    kill(pid_, signo);
    const int r = wait(timeout_ms);
    if (r >= 0 || pid_ <= 0)
        return r;
    kill(pid_, SIGKILL);
    return wait(timeout_ms);
}

std::vector<std::string> world_writable(const std::string &root)
{
    std::vector<std::string> out, dirs = {root};
    while (!dirs.empty()) {
        const std::string d = dirs.back();
        dirs.pop_back();
        DIR *dir = opendir(d.c_str());
        while (dirent *e = dir ? readdir(dir) : nullptr) {
            const std::string name = e->d_name, full = d + "/" + name;
            struct stat st {};
            if (name == "." || name == ".." || lstat(full.c_str(), &st) != 0 || S_ISLNK(st.st_mode))
                continue;
            if (full.rfind(root + "/uevent", 0) == 0 || full.rfind(root + "/clock", 0) == 0)
                continue;
            if (st.st_mode & S_IWOTH)
                out.push_back(full.substr(root.size()));
            if (S_ISDIR(st.st_mode))
                dirs.push_back(full);
        }
        if (dir)
            closedir(dir);
    }
    return out;
}

}  // namespace devsim::testing
