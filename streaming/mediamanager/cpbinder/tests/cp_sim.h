/* A CP for tests: holds the master of a raw pty pair, reads the AP's
 * frames and answers them from a script. */
#ifndef VELOTRA_CPBINDER_CP_SIM_H
#define VELOTRA_CPBINDER_CP_SIM_H

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct SimFrame {
    uint32_t w[11];
    std::vector<uint8_t> data;
    uint32_t cmd() const { return w[0]; }
    uint32_t handle() const { return w[1]; }
    uint32_t code() const { return w[3]; }
    uint32_t flags() const { return w[4]; }
    int32_t int0() const
    {
        int32_t v = 0;
        if (data.size() >= 4)
            memcpy(&v, data.data(), 4);
        return v;
    }
    std::vector<uint8_t> bytes() const
    {
        std::vector<uint8_t> b(44 + data.size());
        memcpy(b.data(), w, 44);
        if (!data.empty())
            memcpy(b.data() + 44, data.data(), data.size());
        return b;
    }
};

inline std::vector<uint8_t> simFrame(uint32_t cmd, uint32_t handle, uint32_t code, uint32_t flags,
                                     const std::vector<uint8_t> &data, uint32_t sizeWord = ~0u)
{
    SimFrame f{};
    f.w[0] = cmd;
    f.w[1] = f.w[2] = handle;
    f.w[3] = code;
    f.w[4] = flags;
    f.w[7] = sizeWord == ~0u ? uint32_t(data.size()) : sizeWord;
    f.data = data;
    return f.bytes();
}

inline std::vector<uint8_t> le32(int32_t v)
{
    std::vector<uint8_t> b(4);
    memcpy(b.data(), &v, 4);
    return b;
}

class CpSim {
public:
    // Returns the frames to send back for one frame from the AP.
    using Script = std::function<std::vector<std::vector<uint8_t>>(const SimFrame &)>;

    CpSim()
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        grantpt(master_);
        unlockpt(master_);
        slaveName_ = ptsname(master_);
        slave_ = open(slaveName_.c_str(), O_RDWR | O_NOCTTY);
        termios t;
        tcgetattr(slave_, &t);
        cfmakeraw(&t);
        tcsetattr(slave_, TCSANOW, &t);
        thread_ = std::thread([this] { loop(); });
    }
    ~CpSim()
    {
        stop_ = true;
        thread_.join();
        closeMaster();
        close(slave_);
    }
    const std::string &slaveName() const { return slaveName_; }

    void setScript(Script s)
    {
        std::lock_guard<std::mutex> l(m_);
        script_ = std::move(s);
    }
    void send(const std::vector<uint8_t> &b)
    {
        std::lock_guard<std::mutex> l(wm_);
        size_t off = 0;
        while (off < b.size()) {
            ssize_t n = write(master_, b.data() + off, b.size() - off);
            if (n <= 0)
                return;
            off += size_t(n);
        }
    }
    std::vector<SimFrame> frames()
    {
        std::lock_guard<std::mutex> l(m_);
        return got_;
    }
    void clear()
    {
        std::lock_guard<std::mutex> l(m_);
        got_.clear();
    }
    bool waitFrames(size_t n, int ms = 3000)
    {
        std::unique_lock<std::mutex> l(m_);
        return cv_.wait_for(l, std::chrono::milliseconds(ms), [&] { return got_.size() >= n; });
    }
    void closeMaster()
    {
        std::lock_guard<std::mutex> l(wm_);
        if (master_ >= 0)
            close(master_);
        master_ = -1;
    }
    int master() const { return master_; }

    // Answers pings, echoes two-way requests.
    static std::vector<std::vector<uint8_t>> echo(const SimFrame &f)
    {
        if (f.cmd() != 0x6300 || (f.flags() & 1))
            return {};
        if (f.handle() == 0 && f.code() == 10000)
            return {simFrame(0x6301, ~0u, 0, 0, le32(10001))};
        return {simFrame(0x6301, ~0u, 0, 0, f.data)};
    }

private:
    bool readAll(uint8_t *p, size_t n)
    {
        size_t off = 0;
        while (off < n && !stop_) {
            int fd = master_.load();
            if (fd < 0)
                return false;
            pollfd pfd{fd, POLLIN, 0};
            if (poll(&pfd, 1, 20) <= 0)
                continue;
            ssize_t r = read(fd, p + off, n - off);
            if (r <= 0)
                return false;
            off += size_t(r);
        }
        return off == n;
    }
    void loop()
    {
        while (!stop_) {
            SimFrame f{};
            if (!readAll(reinterpret_cast<uint8_t *>(f.w), 44)) {
                if (master_.load() < 0)
                    usleep(10000);
                continue;
            }
            f.data.resize(f.w[7]);
            if (f.w[7] && !readAll(f.data.data(), f.w[7]))
                continue;
            Script s;
            {
                std::lock_guard<std::mutex> l(m_);
                got_.push_back(f);
                s = script_;
            }
            cv_.notify_all();
            if (s)
                for (auto &b : s(f))
                    send(b);
        }
    }

    std::atomic<int> master_{-1};
    int slave_ = -1;
    std::string slaveName_;
    std::mutex m_, wm_;
    std::condition_variable cv_;
    std::vector<SimFrame> got_;
    Script script_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

/* Points "/dev/cpdatatty2" of a fresh PLATFORM_ROOT at the simulator's pty. */
inline void mapCpTty(const CpSim &sim)
{
    char root[] = "/tmp/cpbinder-XXXXXX";
    if (!mkdtemp(root))
        abort();
    std::string dev = std::string(root) + "/dev";
    mkdir(dev.c_str(), 0755);
    std::string link = dev + "/cpdatatty2";
    if (symlink(sim.slaveName().c_str(), link.c_str()) != 0)
        abort();
    setenv("PLATFORM_ROOT", root, 1);
}

#endif
