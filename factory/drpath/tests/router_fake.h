// Test fakes for the data-router path clients: the router itself, and a
// few file helpers for the daemons' roots.
#ifndef DRPATH_TESTS_ROUTER_FAKE_H
#define DRPATH_TESTS_ROUTER_FAKE_H

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace drpath::testing {

// Generous bounds for a loaded machine: what comes at all comes well within.
inline constexpr int kPatienceMs = 60000;

// Listens on ROOT/data/.socket_stream, accepts every client, writes each
// unit in one write and records what each client answers.
class RouterFake {
public:
    explicit RouterFake(const std::string &root);
    ~RouterFake();
    bool ok() const { return listen_ >= 0; }
    // Waits until count clients have connected in all (since the start).
    bool wait_connections(size_t count, int timeout_ms = kPatienceMs);
    size_t connections();
    // One write of the unit to the newest (or the given) connection.
    bool send(const std::string &unit, int connection = -1);
    // Waits until the newest connection has answered at least size bytes;
    // then returns and forgets all it answered.
    std::string take(size_t size, int timeout_ms = kPatienceMs, int connection = -1);
    // What it has answered so far (not forgotten).
    std::string answered(int connection = -1);
    // Closes the newest connection (the router ending it).
    void drop(int connection = -1);
    // Stops listening (the socket file removed) / listens again.
    void stop_listening();
    bool listen_again();

private:
    void serve();
    bool open_listener();
    int index(int connection);

    std::string path_;
    int listen_ = -1;
    int wake_[2] = {-1, -1};
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<int> fds_;
    std::vector<std::string> answers_;
    std::thread thread_;
    bool stopping_ = false;
};

// Polls until done() is true or timeout_ms pass.
bool eventually(const std::function<bool()> &done, int timeout_ms = kPatienceMs);
std::string read_file(const std::string &path);
bool write_file(const std::string &path, const std::string &content, int mode = 0644);
// Printable form for failure messages: \r \n and \xNN.
std::string show(const std::string &bytes);

}  // namespace drpath::testing

#endif
