// The data-router path client: the connection to "/data/.socket_stream"
// shared by factorycmd and smdbridge, and the command lookup over their
// tables.
#ifndef DRPATH_DRPATH_H
#define DRPATH_DRPATH_H

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace drpath {

// The router's destinations, the owner column of the command tables.
enum DataPath : int {
    DATA_PATH_DR_DEVICE_MANAGER = 0,
    DATA_PATH_DR_MOBEX = 1,
    DATA_PATH_DR_FACTORY = 2,
};

constexpr const char *kRouterSocket = "/data/.socket_stream";
constexpr size_t kUnitMax = 4096;  // bytes of one receive
constexpr const char kDecline[2] = {'N', 'A'};

using LogFunction = void (*)(const char *format, ...);

// The first row of `rows` that the unit matches (case-insensitively over
// the row's compare length, after the unit's leading CR LF pairs).
struct Match {
    int index = -1;
    int path = -1;
    int compare_length = 0;
    size_t skipped_pairs = 0;
};

// Leading CR LF pairs of the unit, each logged with skip_text.
size_t skip_crlf_pairs(const char *unit, size_t length, LogFunction log, const char *skip_text);
bool matches(const char *text, size_t length, const char *command, int compare_length);

template <class Row>
Match find_path(const Row *rows, size_t count, const char *unit, size_t length, LogFunction log,
                const char *skip_text)
{
    Match match;
    match.skipped_pairs = skip_crlf_pairs(unit, length, log, skip_text);
    const char *text = unit + 2 * match.skipped_pairs;
    const size_t left = length - 2 * match.skipped_pairs;
    for (size_t i = 0; i < count; ++i) {
        if (!matches(text, left, rows[i].command, rows[i].compare_length))
            continue;
        log("find at-command:%s\n", rows[i].command);
        log("find at-command index:%d\n", int(i));
        match.index = int(i);
        match.path = rows[i].path;
        match.compare_length = rows[i].compare_length;
        break;
    }
    return match;
}

// The connection loop and the sends of one client. Sends from any thread
// are serialised with the replacement of the socket, so that none goes to
// a socket being closed or to a descriptor reused meanwhile.
class RouterConnection {
public:
    struct Texts {
        const char *end_of_stream;  // the router closed the connection
        const char *receive_error;
    };
    using UnitHandler = void (*)(char *buffer, size_t length, void *context);

    RouterConnection(LogFunction log, Texts texts) : log_(log), texts_(texts) {}

    // The loop: connect (again a second later while that fails), wait,
    // receive one unit into buffer (zeroed first; it must hold kUnitMax
    // bytes and a terminating zero), hand it on, and reconnect at once after
    // the router ends the connection or fails. Returns -1 only when no
    // socket can be made.
    int run(char *buffer, size_t buffer_size, UnitHandler handler, void *context);

    // One send with the end-of-record flag: 0, or -1 (errno set; ENOTCONN
    // while not connected).
    int send(const void *data, size_t length);

    // Test hook: seconds between connect attempts.
    void set_retry_delay_ms(int ms) { retry_delay_ms_ = ms; }

private:
    void replace(int fd);

    LogFunction log_;
    Texts texts_;
    std::mutex lock_;
    int fd_ = -1;
    int retry_delay_ms_ = 1000;
};

}  // namespace drpath

#endif
