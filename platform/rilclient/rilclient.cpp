// Radio-interface client: one stream connection per client, read by a
// thread of its own that runs the callbacks.
#include <qnfril-client.h>

#include <platform/sandbox.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char *kSocketPath = "/dev/socket/qnfril";
constexpr uint32_t kFrameMax = 65536;
constexpr auto kResultWait = std::chrono::seconds(5);

enum FrameType : uint32_t {
    kOemRequest = 1,
    kResult = 2,
    kComplete = 3,
    kUnsolicited = 4,
    kError = 5,
};

// A report taken off the socket for the callback thread.
struct Event {
    uint32_t type;  // kUnsolicited, kComplete, kError; 0: the connection was lost
    std::vector<uint8_t> payload;
};

// One connection to the daemon; the descriptor closes with the last owner.
// Its reader thread only reads (results go straight to the waiting
// request); its callback thread runs the callbacks, so that they may send
// requests and wait for their results.
struct Connection {
    explicit Connection(int descriptor) : fd(descriptor) {}
    ~Connection() { close(fd); }
    const int fd;
    // Guarded by the client's lock.
    std::thread::id callbacks;
    std::vector<Event> events;
    bool reader_done = false;
    bool callbacks_done = false;
};

struct State {
    std::mutex lock;
    std::condition_variable changed;
    std::shared_ptr<Connection> connection;
    std::map<uint32_t, RilOnUnsolicited> unsolicited;
    std::map<uint32_t, RilOnComplete> complete;
    void *client_data = nullptr;
    RilOnError on_error = nullptr;
    void *error_data = nullptr;
    std::mutex request_lock;  // one request at a time waits for its result
    std::optional<int> result;
};

bool write_all(int fd, const void *data, size_t size)
{
    const char *p = static_cast<const char *>(data);
    while (size) {
        const ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

bool read_all(int fd, void *data, size_t size)
{
    char *p = static_cast<char *>(data);
    while (size) {
        const ssize_t n = recv(fd, p, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

uint32_t get_u32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void put_u32(uint8_t *p, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(value >> (8 * i));
}

}  // namespace

struct RilClient {
    std::shared_ptr<State> state = std::make_shared<State>();
};

namespace {

void run_event(HRilClient client, State &state, const Event &event)
{
    RilOnUnsolicited handler = nullptr;
    RilOnError callback = nullptr;
    void *data = nullptr;
    {
        std::lock_guard<std::mutex> hold(state.lock);
        if (event.type == kComplete) {
            auto it = state.complete.find(get_u32(event.payload.data()));
            if (it != state.complete.end())
                handler = it->second;
            else
                return;
        } else if (event.type == kUnsolicited) {
            auto it = state.unsolicited.find(get_u32(event.payload.data()));
            if (it != state.unsolicited.end())
                handler = it->second;
        } else {
            callback = state.on_error;
            data = state.error_data;
        }
    }
    if (handler)
        handler(client, event.payload.size() > 4 ? event.payload.data() + 4 : nullptr, event.payload.size() - 4);
    else if (callback)
        callback(data, event.type == kError ? int(get_u32(event.payload.data())) : int(RIL_CLIENT_ERR_CONNECT));
}

void read_frames(std::shared_ptr<State> state, std::shared_ptr<Connection> connection)
{
    std::vector<uint8_t> payload;
    for (;;) {
        uint8_t header[8];
        if (!read_all(connection->fd, header, sizeof(header)))
            break;
        const uint32_t type = get_u32(header);
        const uint32_t length = get_u32(header + 4);
        if (length > kFrameMax)
            break;  // not our daemon: drop the connection
        payload.resize(length);
        if (length && !read_all(connection->fd, payload.data(), length))
            break;
        if (payload.size() < 4)
            continue;
        std::lock_guard<std::mutex> hold(state->lock);
        if (state->connection != connection)
            break;  // disconnected meanwhile
        if (type == kResult) {
            state->result = int(get_u32(payload.data()));
        } else if (type == kUnsolicited || type == kError || type == kComplete) {
            connection->events.push_back({type, payload});
        } else {
            continue;
        }
        state->changed.notify_all();
    }
    std::lock_guard<std::mutex> hold(state->lock);
    connection->reader_done = true;
    if (state->connection == connection) {  // lost, not disconnected
        state->connection.reset();
        connection->events.push_back({0, {}});
    }
    state->changed.notify_all();
}

void run_callbacks(HRilClient client, std::shared_ptr<State> state, std::shared_ptr<Connection> connection)
{
    std::unique_lock<std::mutex> hold(state->lock);
    for (;;) {
        state->changed.wait(hold, [&] { return !connection->events.empty() || connection->reader_done; });
        if (connection->events.empty())
            break;
        const Event event = std::move(connection->events.front());
        connection->events.erase(connection->events.begin());
        // After a disconnect only the loss itself is still told.
        if (event.type != 0 && state->connection != connection)
            continue;
        hold.unlock();
        run_event(client, *state, event);
        hold.lock();
    }
    connection->callbacks_done = true;
    state->changed.notify_all();
}

}  // namespace

extern "C" {

HRilClient OpenClient_RILD(void)
{
    return new (std::nothrow) RilClient;
}

int CloseClient_RILD(HRilClient client)
{
    if (!client)
        return RIL_CLIENT_ERR_INVAL;
    Disconnect_RILD(client);
    delete client;
    return RIL_CLIENT_ERR_SUCCESS;
}

int Connect_RILD(HRilClient client)
{
    if (!client)
        return RIL_CLIENT_ERR_INVAL;
    State &state = *client->state;
    {
        std::lock_guard<std::mutex> hold(state.lock);
        if (state.connection)
            return RIL_CLIENT_ERR_SUCCESS;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return RIL_CLIENT_ERR_CONNECT;
    sockaddr_un address;
    socklen_t length;
    if (sandbox_unix_address(kSocketPath, &address, &length) != 0 ||
        connect(fd, reinterpret_cast<sockaddr *>(&address), length) != 0) {
        close(fd);
        return RIL_CLIENT_ERR_CONNECT;
    }
    auto connection = std::make_shared<Connection>(fd);
    std::lock_guard<std::mutex> hold(state.lock);
    if (state.connection)
        return RIL_CLIENT_ERR_SUCCESS;  // another thread was faster
    try {
        std::thread callbacks(run_callbacks, client, client->state, connection);
        connection->callbacks = callbacks.get_id();
        callbacks.detach();
    } catch (...) {
        return RIL_CLIENT_ERR_INIT;
    }
    try {
        std::thread(read_frames, client->state, connection).detach();
    } catch (...) {
        connection->reader_done = true;  // lets the callback thread end
        state.changed.notify_all();
        return RIL_CLIENT_ERR_INIT;
    }
    state.connection = connection;
    return RIL_CLIENT_ERR_SUCCESS;
}

int Connect_RILD_Second(HRilClient client)
{
    return Connect_RILD(client);
}

int isConnected_RILD(HRilClient client)
{
    if (!client)
        return 0;
    std::lock_guard<std::mutex> hold(client->state->lock);
    return client->state->connection ? 1 : 0;
}

int SetClientData(HRilClient client, void *data, size_t length)
{
    if (!client || length > sizeof(void *))
        return RIL_CLIENT_ERR_INVAL;
    std::lock_guard<std::mutex> hold(client->state->lock);
    client->state->client_data = data;
    return RIL_CLIENT_ERR_SUCCESS;
}

void *GetClientData(HRilClient client)
{
    if (!client)
        return nullptr;
    std::lock_guard<std::mutex> hold(client->state->lock);
    return client->state->client_data;
}

int RegisterRequestCompleteHandler(HRilClient client, uint32_t id, RilOnComplete handler)
{
    if (!client)
        return RIL_CLIENT_ERR_INVAL;
    std::lock_guard<std::mutex> hold(client->state->lock);
    if (handler)
        client->state->complete[id] = handler;
    else
        client->state->complete.erase(id);
    return RIL_CLIENT_ERR_SUCCESS;
}

int Disconnect_RILD(HRilClient client)
{
    if (!client)
        return RIL_CLIENT_ERR_INVAL;
    State &state = *client->state;
    std::unique_lock<std::mutex> hold(state.lock);
    std::shared_ptr<Connection> connection = std::move(state.connection);
    state.connection.reset();
    if (!connection)
        return RIL_CLIENT_ERR_SUCCESS;
    shutdown(connection->fd, SHUT_RDWR);
    state.changed.notify_all();
    // From a callback the callback thread is this one: it leaves after the
    // callback returns.
    const bool own = connection->callbacks == std::this_thread::get_id();
    state.changed.wait(hold, [&] { return connection->reader_done && (own || connection->callbacks_done); });
    return RIL_CLIENT_ERR_SUCCESS;
}

int RegisterUnsolicitedHandler(HRilClient client, uint32_t id, RilOnUnsolicited handler)
{
    if (!client)
        return RIL_CLIENT_ERR_INVAL;
    std::lock_guard<std::mutex> hold(client->state->lock);
    if (handler)
        client->state->unsolicited[id] = handler;
    else
        client->state->unsolicited.erase(id);
    return RIL_CLIENT_ERR_SUCCESS;
}

int RegisterErrorCallback(HRilClient client, RilOnError callback, void *data)
{
    if (!client)
        return RIL_CLIENT_ERR_INVAL;
    std::lock_guard<std::mutex> hold(client->state->lock);
    client->state->on_error = callback;
    client->state->error_data = callback ? data : nullptr;
    return RIL_CLIENT_ERR_SUCCESS;
}

int InvokeOemRequestHookRaw(HRilClient client, char *data, size_t length)
{
    if (!client)
        return RIL_CLIENT_ERR_INVAL;
    if (!data || length == 0 || length > kFrameMax)
        return RIL_CLIENT_ERR_INVAL;
    State &state = *client->state;
    std::lock_guard<std::mutex> one(state.request_lock);
    std::unique_lock<std::mutex> hold(state.lock);
    std::shared_ptr<Connection> connection = state.connection;
    if (!connection)
        return RIL_CLIENT_ERR_CONNECT;
    state.result.reset();
    std::vector<uint8_t> frame(8 + length);
    put_u32(frame.data(), kOemRequest);
    put_u32(frame.data() + 4, uint32_t(length));
    std::memcpy(frame.data() + 8, data, length);
    hold.unlock();
    if (!write_all(connection->fd, frame.data(), frame.size()))
        return RIL_CLIENT_ERR_CONNECT;
    hold.lock();
    if (!state.changed.wait_for(hold, kResultWait,
                                [&] { return state.result.has_value() || state.connection != connection; }))
        return RIL_CLIENT_ERR_IO;
    if (!state.result)
        return RIL_CLIENT_ERR_CONNECT;
    const int result = *state.result;
    state.result.reset();
    return result;
}

}  // extern "C"
