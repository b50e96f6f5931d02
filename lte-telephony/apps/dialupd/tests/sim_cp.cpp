#include "sim_cp.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <unistd.h>

SimulatedCp::SimulatedCp(int master) : master_(master)
{
    if (pipe2(stop_, O_CLOEXEC) == 0)
        thread_ = std::thread([this] { run(); });
}

SimulatedCp::~SimulatedCp()
{
    if (thread_.joinable()) {
        (void)!write(stop_[1], "x", 1);
        thread_.join();
    }
    for (int fd : stop_)
        if (fd >= 0)
            close(fd);
}

void SimulatedCp::on(const std::string &prefix, const std::string &reply)
{
    std::lock_guard<std::mutex> hold(lock_);
    for (auto &rule : rules_)
        if (rule.first == prefix) {
            rule.second = reply;
            return;
        }
    rules_.emplace_back(prefix, reply);
}

void SimulatedCp::set_default(const std::string &reply)
{
    std::lock_guard<std::mutex> hold(lock_);
    default_ = reply;
}

bool SimulatedCp::send(const std::string &text)
{
    return write(master_, text.data(), text.size()) == ssize_t(text.size());
}

std::vector<std::string> SimulatedCp::lines() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return lines_;
}

bool SimulatedCp::wait_line(const std::string &prefix, int timeout_ms) const
{
    return eventually(
        [&] {
            for (const std::string &l : lines())
                if (l.compare(0, prefix.size(), prefix) == 0)
                    return true;
            return false;
        },
        timeout_ms);
}

void SimulatedCp::clear()
{
    std::lock_guard<std::mutex> hold(lock_);
    lines_.clear();
}

void SimulatedCp::answer(const std::string &line)
{
    std::string reply;
    {
        std::lock_guard<std::mutex> hold(lock_);
        lines_.push_back(line);
        reply = default_;
        for (const auto &[prefix, text] : rules_)
            if (line.size() >= prefix.size() && strncasecmp(line.c_str(), prefix.c_str(), prefix.size()) == 0) {
                reply = text;
                break;
            }
    }
    if (!reply.empty())
        send(reply);
}

void SimulatedCp::run()
{
    for (;;) {
        pollfd p[2] = {{master_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        if (poll(p, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (p[1].revents)
            return;
        if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            usleep(10000);
            if (!(p[0].revents & POLLIN))
                continue;
        }
        char buf[4096];
        const ssize_t n = read(master_, buf, sizeof(buf));
        if (n <= 0) {
            usleep(10000);
            continue;
        }
        // AT command lines end in a carriage return (a line feed after it
        // belongs to the same line).
        for (ssize_t i = 0; i < n; ++i) {
            const char c = buf[i];
            if (c == '\n' && partial_.empty() && !lines_.empty()) {
                std::lock_guard<std::mutex> hold(lock_);
                lines_.back() += c;
                continue;
            }
            partial_ += c;
            if (c == '\r' || c == '\n' || c == 0x1A || c == 0x1B) {
                const std::string line = partial_;
                partial_.clear();
                answer(line);
            }
        }
    }
}

bool eventually(const std::function<bool()> &done, int timeout_ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}
