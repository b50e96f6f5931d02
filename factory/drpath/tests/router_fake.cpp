// The data-router fake and file helpers.
#include "router_fake.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace drpath::testing {

RouterFake::RouterFake(const std::string &root) : path_(root + "/data/.socket_stream")
{
    mkdir((root + "/data").c_str(), 0755);
    if (pipe(wake_) != 0 || !open_listener())
        return;
    thread_ = std::thread(&RouterFake::serve, this);
}

RouterFake::~RouterFake()
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    if (wake_[1] >= 0)
        (void)!write(wake_[1], "x", 1);
    if (thread_.joinable())
        thread_.join();
    for (int fd : fds_)
        if (fd >= 0)
            close(fd);
    if (listen_ >= 0)
        close(listen_);
    close(wake_[0]);
    close(wake_[1]);
}

bool RouterFake::open_listener()
{
    unlink(path_.c_str());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof(address.sun_path), "%s", path_.c_str());
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0 || listen(fd, 8) != 0) {
        if (fd >= 0)
            close(fd);
        return false;
    }
    std::lock_guard<std::mutex> hold(lock_);
    listen_ = fd;
    return true;
}

void RouterFake::serve()
{
    for (;;) {
        std::vector<pollfd> polls;
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (stopping_)
                return;
            polls.push_back({wake_[0], POLLIN, 0});
            polls.push_back({listen_, POLLIN, 0});
            for (int fd : fds_)
                polls.push_back({fd, POLLIN, 0});
        }
        if (poll(polls.data(), polls.size(), -1) < 0)
            continue;
        if (polls[0].revents) {
            char c;
            (void)!read(wake_[0], &c, 1);
        }
        if (polls[1].fd >= 0 && (polls[1].revents & POLLIN)) {
            const int fd = accept4(polls[1].fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                std::lock_guard<std::mutex> hold(lock_);
                fds_.push_back(fd);
                answers_.emplace_back();
                changed_.notify_all();
            }
        }
        for (size_t i = 2; i < polls.size(); ++i) {
            if (polls[i].fd < 0 || !(polls[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char data[65536];
            const ssize_t n = recv(polls[i].fd, data, sizeof(data), 0);
            std::lock_guard<std::mutex> hold(lock_);
            for (size_t k = 0; k < fds_.size(); ++k) {
                if (fds_[k] != polls[i].fd)
                    continue;
                if (n > 0) {
                    answers_[k].append(data, size_t(n));
                } else {
                    close(fds_[k]);
                    fds_[k] = -1;
                }
            }
            changed_.notify_all();
        }
    }
}

int RouterFake::index(int connection)
{
    return connection >= 0 ? connection : int(fds_.size()) - 1;
}

bool RouterFake::wait_connections(size_t count, int timeout_ms)
{
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::milliseconds(timeout_ms), [&] { return fds_.size() >= count; });
}

size_t RouterFake::connections()
{
    std::lock_guard<std::mutex> hold(lock_);
    return fds_.size();
}

bool RouterFake::send(const std::string &unit, int connection)
{
    std::lock_guard<std::mutex> hold(lock_);
    const int i = index(connection);
    if (i < 0 || fds_[size_t(i)] < 0)
        return false;
    return ::send(fds_[size_t(i)], unit.data(), unit.size(), MSG_NOSIGNAL) == ssize_t(unit.size());
}

std::string RouterFake::take(size_t size, int timeout_ms, int connection)
{
    std::unique_lock<std::mutex> hold(lock_);
    const int i = index(connection);
    if (i < 0)
        return "";
    changed_.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                      [&] { return answers_[size_t(i)].size() >= size; });
    std::string got;
    got.swap(answers_[size_t(i)]);
    return got;
}

std::string RouterFake::answered(int connection)
{
    std::lock_guard<std::mutex> hold(lock_);
    const int i = index(connection);
    return i < 0 ? std::string() : answers_[size_t(i)];
}

void RouterFake::drop(int connection)
{
    std::lock_guard<std::mutex> hold(lock_);
    const int i = index(connection);
    if (i >= 0 && fds_[size_t(i)] >= 0) {
        shutdown(fds_[size_t(i)], SHUT_RDWR);
    }
}

void RouterFake::stop_listening()
{
    std::lock_guard<std::mutex> hold(lock_);
    if (listen_ >= 0)
        close(listen_);
    listen_ = -1;
    unlink(path_.c_str());
    (void)!write(wake_[1], "x", 1);
}

bool RouterFake::listen_again()
{
    const bool ok = open_listener();
    (void)!write(wake_[1], "x", 1);
    return ok;
}

bool eventually(const std::function<bool()> &done, int timeout_ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        usleep(10000);
    }
    return true;
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool write_file(const std::string &path, const std::string &content, int mode)
{
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0755);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    out.close();
    return out.good() && chmod(path.c_str(), mode_t(mode)) == 0;
}

std::string show(const std::string &bytes)
{
    std::string text;
    for (unsigned char c : bytes) {
        if (c == '\r')
            text += "\\r";
        else if (c == '\n')
            text += "\\n";
        else if (c < 32 || c > 126) {
            char hex[8];
            snprintf(hex, sizeof(hex), "\\x%02x", c);
            text += hex;
        } else
            text += char(c);
    }
    return text;
}

}  // namespace drpath::testing
