// Test helpers for driving daemons through their device nodes: each builds
// the node it names under the current PLATFORM_ROOT (see <devsim/devsim.h>).
#ifndef DEVSIM_TESTING_H
#define DEVSIM_TESTING_H

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace devsim::testing {

// "/dev/x" as it lies under the root.
std::string rooted(const std::string &path);

// Files and sockets under root that anyone may write, relative to it
// (symlinks, and the stand-ins' uevent and clock sockets, aside).
std::vector<std::string> world_writable(const std::string &root);

// A tty node: a symlink at the node's path to a fresh pty slave, raw mode.
class PtyNode {
public:
    explicit PtyNode(const std::string &path);
    ~PtyNode();
    bool ok() const { return master_ >= 0; }
    int master() const { return master_; }
    bool write(const std::string &bytes);
    // Up to max bytes that arrive within timeout_ms (what there is, maybe "").
    std::string read(size_t max, int timeout_ms);

private:
    int master_ = -1;
    std::string link_;
};

// A SEQPACKET socket node served by the test: accept() the daemon's open,
// then send/recv one message each.
class SocketNode {
public:
    explicit SocketNode(const std::string &path);
    ~SocketNode();
    bool ok() const { return listen_ >= 0; }
    // The next connection, or -1 after timeout_ms. The node keeps it.
    int accept(int timeout_ms);
    bool send(const std::string &message, int client = -1);
    // One message (-1 client: the last accepted); false on time-out or end.
    bool recv(std::string *message, int timeout_ms, int client = -1);

private:
    int listen_ = -1;
    std::string path_;
    std::vector<int> clients_;
};

// The ".ctl" server of a node, answering on its own thread. The handler
// gets the request and the argument bytes (argument, then pointed bytes)
// and may change them; they are sent back with its result and errno.
class CtlServer {
public:
    using Handler = std::function<int(uint32_t request, std::string *bytes, int *error)>;
    CtlServer(const std::string &node_path, Handler handler);
    ~CtlServer();
    bool ok() const { return listen_ >= 0; }
    int calls() const { return calls_.load(); }

private:
    void serve();
    int listen_ = -1;
    int stop_[2] = {-1, -1};
    std::string path_;
    Handler handler_;
    std::atomic<int> calls_{0};
    std::thread thread_;
};

// The sparse "<node>.mem" file of a memory node.
class MemoryFile {
public:
    MemoryFile(const std::string &node_path, uint64_t size);
    bool ok() const { return ok_; }
    bool write_at(uint64_t physical, const void *data, size_t size);
    bool read_at(uint64_t physical, void *data, size_t size) const;

private:
    std::string path_;
    bool ok_ = false;
};

// A one-byte doorbell on a memory node's connection.
bool ring_doorbell(SocketNode &node, int client = -1);

struct IoctlLine {
    std::string node;
    uint32_t request = 0;
    std::string arg_hex;
    std::vector<std::string> pointed_hex;
};
// The lines of "/ioctl.log", parsed.
std::vector<IoctlLine> read_ioctl_log();

// Sends "ACTION@PATH\0KEY=value\0..." to every socket in "/uevent/";
// returns how many took it.
int broadcast_uevent(const std::string &action, const std::string &devpath,
                     const std::vector<std::pair<std::string, std::string>> &fields);

// Stores properties (through the shared file under a root).
bool seed_properties(const std::map<std::string, std::string> &properties);

// A daemon with a short private root ("/tmp/r.XXXXXX", so that socket
// addresses under it stay far below 108 bytes), started through the cross
// emulator where the build has one.
class Launcher {
public:
    Launcher();
    ~Launcher();  // kills and reaps a daemon still running, removes the root
    const std::string &root() const { return root_; }
    // Sets PLATFORM_ROOT in this process too, so helpers above build there.
    void enter() const;
    bool start(const std::string &program, const std::vector<std::string> &args,
               const std::map<std::string, std::string> &env = {});
    pid_t pid() const { return pid_; }
    // For the next start: the daemon's working directory, and a file that
    // takes its standard error (both unset: inherited).
    void set_directory(const std::string &directory) { directory_ = directory; }
    void set_stderr(const std::string &path) { stderr_path_ = path; }
    // Exit status (128 + signal when killed), or -1 after timeout_ms.
    int wait(int timeout_ms);
    int stop(int signo = 15, int timeout_ms = 5000);

private:
    std::string root_;
    pid_t pid_ = -1;
    std::string directory_;
    std::string stderr_path_;
};

}  // namespace devsim::testing

#endif
