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
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Plays the CP's end of the tty link inside a test process. One thread reads each frame, a 44-byte
// header and then its payload, from the master of a pty, records it, passes it to the current
// script and writes back the frames the script returns. The engine installs itself as that script
// and adds handles, canned replies and a record of requests per interface. Tests run on other
// threads and learn of progress through condition variables. The simulator must outlive the
// engine, whose destructor still uses it.
struct SimFrame {
    // Header words used here: 0 command, 1 and 2 handle, 3 code, 4 flags, 7 payload size in bytes.
    // The remaining ones are sent as zero by simFrame.
    uint32_t w[11];
    std::vector<uint8_t> data;
    uint32_t cmd() const { return w[0]; }
    uint32_t handle() const { return w[1]; }
    uint32_t code() const { return w[3]; }
    uint32_t flags() const { return w[4]; }
    // A payload shorter than four bytes also gives 0, so 0 alone does not prove that a word was
    // present.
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
        // An empty vector may return a null data pointer, which memcpy must not be given even for
        // a length of zero.
        if (!data.empty())
            memcpy(b.data() + 44, data.data(), data.size());
        return b;
    }
};

// sizeWord lets a test announce a length that differs from the payload really sent. Its default
// ~0u means the true size, so that one value cannot itself be announced.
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

// Copies the host's byte order without swapping, as the header words do. On a little-endian host
// 10001 (0x2711) becomes the bytes 11 27 00 00.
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
        // The simulator keeps its own slave descriptor open. On Linux, reading the master fails
        // once no slave is open, so without it the link would break whenever the AP closed the
        // tty.
        slave_ = open(slaveName_.c_str(), O_RDWR | O_NOCTTY);
        termios t;
        tcgetattr(slave_, &t);
        // Raw mode stops the line discipline from echoing frames, holding them until a newline or
        // altering bytes such as carriage returns.
        cfmakeraw(&t);
        tcsetattr(slave_, TCSANOW, &t);
        // Started last, since loop uses the master at once and the link must already be raw.
        thread_ = std::thread([this] { loop(); });
    }
    ~CpSim()
    {
        // The thread has to be joined before the descriptors close, or it could still be polling
        // them. It notices stop_ within one 20 ms poll unless a script is running.
        stop_ = true;
        thread_.join();
        closeMaster();
        close(slave_);
    }
    const std::string &slaveName() const { return slaveName_; }

    // Returns once no call of the previous script is running.
    void setScript(Script s)
    {
        // Held for the whole of a script call by loop, so taking it waits for a running call to
        // end. The order callM_ then m_ is the same as in loop. A script must not call setScript
        // itself, as its thread already owns callM_.
        std::lock_guard<std::mutex> c(callM_);
        std::lock_guard<std::mutex> l(m_);
        script_ = std::move(s);
    }
    void send(const std::vector<uint8_t> &b)
    {
        // Covers the whole frame, so frames sent by a test and by the loop thread cannot mix on
        // the wire, and closeMaster cannot close the descriptor halfway through one.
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
    // Counts what has arrived since the last clear, including frames received before the call.
    // Returns false on timeout.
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
        // 0x6300 is a request and 0x6301 a reply; flag bit 0 marks a request as one-way, which
        // gets no answer.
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
            // Loaded afresh on each turn so that a closeMaster from another thread is seen.
            int fd = master_.load();
            if (fd < 0)
                return false;
            pollfd pfd{fd, POLLIN, 0};
            // A timeout leads back to the loop condition, where stop_ is tested again.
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
                // With the master closed readAll fails at once, so the pause keeps the thread from
                // spinning until it is stopped.
                if (master_.load() < 0)
                    usleep(10000);
                continue;
            }
            f.data.resize(f.w[7]);
            if (f.w[7] && !readAll(f.data.data(), f.w[7]))
                continue;
            std::lock_guard<std::mutex> c(callM_);
            Script s;
            {
                std::lock_guard<std::mutex> l(m_);
                got_.push_back(f);
                // The script is copied and then called without m_, so it may use frames or clear.
                // callM_ stays held to keep setScript waiting.
                s = script_;
            }
            // Waiters wake before the script has run, so a true result from waitFrames does not
            // mean that the answer has been sent.
            cv_.notify_all();
            if (s)
                for (auto &b : s(f))
                    send(b);
        }
    }

    std::atomic<int> master_{-1};
    int slave_ = -1;
    std::string slaveName_;
    // m_ guards got_ and script_, wm_ guards writing and closing the master, and callM_ is held
    // while a script runs.
    std::mutex m_, wm_, callM_;
    std::condition_variable cv_;
    std::vector<SimFrame> got_;
    Script script_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

/* The CP's media engine for tests, on a CpSim: serves "Velotra.Media" and
 * the managers, sessions and streams it hands out, answering each code
 * from a table per interface, and keeps a record of every request. It can
 * send the AP's listener and log objects their one-way requests. */
class CpEngine {
public:
    enum Kind { kLookup = 0, kService = 1, kManager, kSession, kStream, kOther };
    struct Request {
        Kind kind;
        uint32_t handle, code, flags;
        std::vector<uint8_t> data;
        // The bytes after the interface token (the whole data when there is none).
        std::vector<uint8_t> args() const
        {
            if (data.size() < 8)
                return data;
            uint32_t n;
            memcpy(&n, data.data() + 4, 4);
            // Skips a word, the length n, then n UTF-16 units and a terminator, padded to four
            // bytes. With n = 4 the text takes 10 bytes, padded to 12, and the arguments start at
            // 20.
            size_t off = 8 + ((size_t(n) + 1) * 2 + 3) / 4 * 4;
            return off > data.size() ? std::vector<uint8_t>() : std::vector<uint8_t>(data.begin() + off, data.end());
        }
    };
    static constexpr uint32_t kServiceHandle = 0x100;

    explicit CpEngine(CpSim &sim) : sim_(sim)
    {
        sim_.setScript([this](const SimFrame &f) { return serve(f); });
    }
    // setScript waits for a running serve to finish, so no call can reach the engine after it is
    // destroyed.
    ~CpEngine() { sim_.setScript(nullptr); }

    // Reply bytes of one code of one interface (default: the int32 0, or
    // the new object's handle for the codes that hand out objects).
    void answer(Kind kind, uint32_t code, std::vector<uint8_t> reply)
    {
        std::lock_guard<std::mutex> l(m_);
        answers_[key(kind, code)] = std::move(reply);
    }
    void resetAnswers()
    {
        std::lock_guard<std::mutex> l(m_);
        answers_.clear();
        statuses_.clear();
    }
    // A status reply (flag 0x08) with this status for one code.
    void answerStatus(Kind kind, uint32_t code, int32_t status)
    {
        std::lock_guard<std::mutex> l(m_);
        statuses_[key(kind, code)] = status;
    }
    void setHasService(bool on) { hasService_ = on; }
    // A silent CP answers nothing, not even pings.
    void setSilent(bool on) { silent_ = on; }
    // Two-way requests to the engine's objects go unanswered (pings and lookups still are).
    void setObjectsSilent(bool on) { objectsSilent_ = on; }

    std::vector<Request> requests()
    {
        std::lock_guard<std::mutex> l(m_);
        return got_;
    }
    std::vector<Request> requests(Kind kind, uint32_t code)
    {
        std::vector<Request> out;
        // Works on the copy made by the other overload, which takes m_; holding m_ here as well
        // would lock it twice.
        for (auto &r : requests())
            if (r.kind == kind && r.code == code)
                out.push_back(r);
        return out;
    }
    // Forgets the requests only; canned answers, object numbering and the logger and listener
    // handles remain.
    void clear()
    {
        std::lock_guard<std::mutex> l(m_);
        got_.clear();
    }
    bool waitFor(Kind kind, uint32_t code, size_t n = 1, int ms = 3000)
    {
        std::unique_lock<std::mutex> l(m_);
        return cv_.wait_for(l, std::chrono::milliseconds(ms), [&] {
            size_t c = 0;
            for (auto &r : got_)
                c += r.kind == kind && r.code == code;
            return c >= n;
        });
    }
    // The release (code 0) of a handle was received.
    bool waitRelease(uint32_t handle, int ms = 3000)
    {
        std::unique_lock<std::mutex> l(m_);
        return cv_.wait_for(l, std::chrono::milliseconds(ms), [&] {
            for (auto &r : got_)
                if (r.handle == handle && r.code == 0)
                    return true;
            return false;
        });
    }
    // Handles the AP handed over with SetLoggerProxy and setListener (0: none yet).
    uint32_t loggerHandle()
    {
        std::lock_guard<std::mutex> l(m_);
        return logger_;
    }
    uint32_t listenerHandle()
    {
        std::lock_guard<std::mutex> l(m_);
        return listener_;
    }
    static Kind kindOf(uint32_t handle)
    {
        if (handle == 0)
            return kLookup;
        if (handle == kServiceHandle)
            return kService;
        // The top digits of a handed-out handle tell its kind: 0x2003 >> 12 is 2, a session. The
        // service handle 0x100 would shift to 0 and is therefore tested first.
        switch (handle >> 12) {
        case 1: return kManager;
        case 2: return kSession;
        case 3: return kStream;
        default: return kOther;
        }
    }

    // One-way requests to an AP object, as the CP sends them.
    void printProxy(uint32_t handle, int32_t priority, const std::string &tag, const std::string &text)
    {
        std::vector<uint8_t> d = le32(priority);
        appendText(&d, tag);
        appendText(&d, text);
        sim_.send(simFrame(0x6300, handle, 1, 1, d));
    }
    void rawRequest(uint32_t handle, uint32_t code, const std::vector<uint8_t> &data, uint32_t flags = 1)
    {
        sim_.send(simFrame(0x6300, handle, code, flags, data));
    }
    static void appendText(std::vector<uint8_t> *d, const std::string &s)
    {
        // The length counts the terminator. "ab" is written as 3, then a, b, 0 and one byte of
        // padding, eight bytes in all.
        auto n = le32(int32_t(s.size() + 1));
        d->insert(d->end(), n.begin(), n.end());
        d->insert(d->end(), s.begin(), s.end());
        d->push_back(0);
        while (d->size() % 4)
            d->push_back(0);
    }

private:
    // The kind fills the upper half, so equal codes of different interfaces stay apart: kManager
    // with code 10 gives 0x20000000A.
    static uint64_t key(Kind k, uint32_t code) { return uint64_t(k) << 32 | code; }
    static std::vector<uint8_t> reply(const std::vector<uint8_t> &d) { return simFrame(0x6301, ~0u, 0, 0, d); }

    std::vector<std::vector<uint8_t>> serve(const SimFrame &f)
    {
        // Returns before anything is recorded, so requests sent to a silent engine do not show up
        // in requests or waitFor. Pings are not recorded either.
        if (silent_ || f.cmd() != 0x6300)
            return {};
        if (f.handle() == 0 && f.code() == 10000)
            return f.flags() & 1 ? std::vector<std::vector<uint8_t>>() : std::vector<std::vector<uint8_t>>{reply(le32(10001))};
        Request r{kindOf(f.handle()), f.handle(), f.code(), f.flags(), f.data};
        std::vector<uint8_t> out = le32(0);
        bool status = false;
        int32_t st = 0;
        {
            std::lock_guard<std::mutex> l(m_);
            got_.push_back(r);
            auto a = answers_.find(key(r.kind, r.code));
            auto s = statuses_.find(key(r.kind, r.code));
            std::vector<uint8_t> args = r.args();
            int32_t arg0 = 0;
            if (args.size() >= 4)
                memcpy(&arg0, args.data(), 4);
            if (r.kind == kLookup) {
                // In a lookup the name is plain bytes from offset 8. strnlen stops at the end of
                // the payload if there is no terminator.
                std::string name = f.data.size() > 8 ? std::string(reinterpret_cast<const char *>(f.data.data() + 8),
                                                                   strnlen(reinterpret_cast<const char *>(f.data.data() + 8), f.data.size() - 8))
                                                     : std::string();
                out = le32(name == "Velotra.Media" && hasService_ ? int32_t(kServiceHandle) : 0);
            } else if (r.kind == kService && r.code == 2) {
                // One counter serves all kinds, so a first manager, session and stream get 0x1001,
                // 0x2002 and 0x3003. After 0xFFF objects the number would run into the next kind's
                // range.
                out = le32(int32_t(0x1000 + ++objects_));
            } else if (r.kind == kManager && r.code == 9) {
                out = le32(int32_t(0x2000 + ++objects_));
            } else if (r.kind == kSession && r.code == 1) {
                out = le32(int32_t(0x3000 + ++objects_));
            }
            if (r.kind == kManager && r.code == 10)
                logger_ = uint32_t(arg0);
            if (r.kind == kStream && r.code == 9)
                listener_ = uint32_t(arg0);
            // A canned reply replaces the default, even a new handle, though the counter has
            // already moved on. A canned status in turn wins over both.
            if (a != answers_.end())
                out = a->second;
            if (s != statuses_.end()) {
                status = true;
                st = s->second;
            }
        }
        cv_.notify_all();
        // Tested after recording, so one-way requests are still seen by waitFor and waitRelease.
        if (f.flags() & 1)
            return {};
        if (objectsSilent_ && r.kind != kLookup)
            return {};
        if (status)
            return {simFrame(0x6301, ~0u, 0, 0x08, le32(st))};
        return {reply(out)};
    }

    CpSim &sim_;
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<Request> got_;
    std::map<uint64_t, std::vector<uint8_t>> answers_;
    std::map<uint64_t, int32_t> statuses_;
    // Atomic because tests switch them without m_ while the loop thread reads them in serve.
    std::atomic<bool> hasService_{true}, silent_{false}, objectsSilent_{false};
    uint32_t objects_ = 0, logger_ = 0, listener_ = 0;
};

/* Points "/dev/cpdatatty2" of a fresh PLATFORM_ROOT at the simulator's pty. */
inline void mapCpTty(const CpSim &sim)
{
    // A writable array, since mkdtemp replaces the X characters in place.
    char root[] = "/tmp/cpbinder-XXXXXX";
    if (!mkdtemp(root))
        abort();
    std::string dev = std::string(root) + "/dev";
    mkdir(dev.c_str(), 0755);
    std::string link = dev + "/cpdatatty2";
    if (symlink(sim.slaveName().c_str(), link.c_str()) != 0)
        abort();
    // Overwrites an earlier root for the whole process, so the simulator mapped last is the one
    // found. Call this before the AP side opens its tty.
    setenv("PLATFORM_ROOT", root, 1);
}

#endif
