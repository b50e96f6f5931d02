// The CP's side of the dial-up AT channel for tests: reads the lines
// dialupd writes to the channel's pty master and answers each by a script
// (first matching prefix, case-insensitive), or stays silent.
#ifndef DIALUPD_TESTS_SIM_CP_H
#define DIALUPD_TESTS_SIM_CP_H

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class SimulatedCp {
public:
    // The default reply to lines no rule names.
    static constexpr const char *kOk = "\r\nOK\r\n";

    explicit SimulatedCp(int master);
    ~SimulatedCp();

    // Lines starting with prefix get reply ("" = silence). Later rules for
    // the same prefix replace earlier ones.
    void on(const std::string &prefix, const std::string &reply);
    void set_default(const std::string &reply);
    // Unsolicited text to dialupd.
    bool send(const std::string &text);

    // Every line received so far, each with its terminator.
    std::vector<std::string> lines() const;
    // Waits until a line starting with prefix has come; false after timeout_ms.
    bool wait_line(const std::string &prefix, int timeout_ms) const;
    void clear();

private:
    void run();
    void answer(const std::string &line);

    int master_;
    int stop_[2] = {-1, -1};
    mutable std::mutex lock_;
    std::vector<std::pair<std::string, std::string>> rules_;
    std::string default_ = kOk;
    std::string partial_;
    std::vector<std::string> lines_;
    std::thread thread_;
};

// Generous bounds for a loaded machine: an event that comes at all comes
// well within them.
inline constexpr int kPatienceMs = 60000;

// Polls until done() holds; false after timeout_ms.
bool eventually(const std::function<bool()> &done, int timeout_ms = kPatienceMs);

#endif
