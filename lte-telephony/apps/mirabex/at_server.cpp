// ATServer and its clients: accept with the peer check, the per-client
// readers, the requests posted to the channel queues and their replies.
#include "at_server.h"

#include "atchannel.h"
#include "embms.h"

#include <android/log.h>
#include <peercred/peercred.h>
#include <voss/voss.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace mirabex {

namespace {

// Peers served: root, system and radio.
const uid_t kServedUids[] = {0, 1000, 1001};
// How long a reply may wait for a client that does not read.
constexpr int kWriteStallMs = 2000;

ATServer *g_embmsdServer = nullptr;
ATServer *g_atilServer = nullptr;

void embmsd_broadcast(const char *line)
{
    if (g_embmsdServer)
        g_embmsdServer->sendBroadcast(line);
}

void atil_broadcast(const char *line)
{
    if (g_atilServer)
        g_atilServer->sendBroadcast(line);
}

SocketClient *make_raw_client(int fd, int id)
{
    return new RawCommandClient(fd, id);
}

SocketClient *make_parcel_client(int fd, int id)
{
    return new ParcelCommandClient(fd, id);
}

// ---- embmsd work ------------------------------------------------------------------

struct RawWork {
    RawCommandClient *client;
    std::string line;
};

void processLine(void *argument)
{
    RawWork *work = static_cast<RawWork *>(argument);
    const int id = work->client->id();
    const std::string &line = work->line;
    std::string reply = "ERROR\n";
    if (line.size() >= 2 && strncasecmp(line.c_str(), "AT", 2) == 0) {
        kavren_log(VOSS_LOG_DEBUG, "RawCommandClient[%d]::processLine: cmd:%s prefix:%s", id, line.c_str(), "");
        AtResponse *response = nullptr;
        at_send_command_multiline(line.c_str(), "", &response, 30000);
        if (response && response->hasFinal) {
            const int rc = processSpecialAT(line.c_str());
            if (rc != 0)
                kavren_log(VOSS_LOG_DEBUG, "RawCommandClient[%d]::processLine: processSpeicalAT return error %d", id,
                           rc);
            reply.clear();
            for (const std::string &l : response->intermediates)
                reply += l + "\n";
            reply += response->finalResponse + "\n";
            if (reply.size() > 4096)
                reply.resize(4096);
        } else {
            kavren_log(VOSS_LOG_DEBUG, "RawCommandClient[%d]::processLine: EMPTY finalResponse", id);
        }
        at_response_free(response);
    } else {
        kavren_log(VOSS_LOG_DEBUG, "RawCommandClient[%d]::processLine: INVALID COMMAND", id);
    }
    work->client->sendData(reply.data(), reply.size());
    work->client->decRef();
    delete work;
}

// ---- atil work ----------------------------------------------------------------------

struct ParcelWork {
    ParcelCommandClient *client;
    AtServiceRequest request;
};

void processATSrvCmd(void *argument)
{
    ParcelWork *work = static_cast<ParcelWork *>(argument);
    const AtServiceRequest &r = work->request;
    AtResponse *response = nullptr;
    const int err = at_send_command_full(r.command.c_str(), r.type, r.hasPrefix ? r.prefix.c_str() : nullptr,
                                         nullptr, 30000, &response);
    kavren_log(VOSS_LOG_DEBUG, "sendATcommand: %s, err:%d", r.command.c_str(), err);
    const bool ok = err >= 0 && response && response->success;
    static const std::vector<std::string> kNone;
    const std::vector<uint8_t> payload = build_solicited_reply(r.requestNo, !ok, ok ? response->intermediates : kNone);
    at_response_free(response);
    const int sent = work->client->sendData(payload.data(), payload.size());
    kavren_log(VOSS_LOG_DEBUG, "processATSrvCmd completed err=%d", sent);
    work->client->decRef();
    delete work;
}

// read(2) results shared by both client kinds: true keeps the client.
bool read_failed_keeps(ssize_t n)
{
    if (n == 0) {
        __android_log_print(ANDROID_LOG_WARN, "RILC", "EOS.  Closing command socket.");
        return false;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        return true;
    kavren_log(VOSS_LOG_ERROR, "error on reading command socket errno:%d\n", errno);
    return false;
}

}  // namespace

// ---- SocketClient -------------------------------------------------------------------

SocketClient::~SocketClient()
{
    if (fd_ > 0)
        close(fd_);
}

void SocketClient::incRef()
{
    std::lock_guard<std::mutex> hold(refLock_);
    ++refs_;
}

void SocketClient::decRef()
{
    bool last;
    {
        std::lock_guard<std::mutex> hold(refLock_);
        --refs_;
        if (refs_ < 0)
            __android_log_print(ANDROID_LOG_ERROR, "SocketClient", "SocketClient refcount went negative!");
        last = refs_ == 0;
    }
    if (last)
        delete this;
}

int SocketClient::writeUntil(const void *data, size_t length)
{
    const char *p = static_cast<const char *>(data);
    size_t done = 0;
    while (done < length) {
        const ssize_t n = send(fd_, p + done, length - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The socket is non-blocking: wait a while for the peer to read.
            pollfd w = {fd_, POLLOUT, 0};
            if (poll(&w, 1, kWriteStallMs) > 0 && (w.revents & POLLOUT))
                continue;
            // A record cut here would break the stream: end the client.
            kavren_log(VOSS_LOG_ERROR, "writeUntil: unexpected error on write %d errno:%s", fd_, "peer stalled");
            shutdown(fd_, SHUT_RDWR);
            return -1;
        }
        kavren_log(VOSS_LOG_ERROR, "writeUntil: unexpected error on write %d errno:%s", fd_,
                   n < 0 ? strerror(errno) : "closed");
        return -1;
    }
    return 0;
}

// ---- RawCommandClient --------------------------------------------------------------

int RawCommandClient::sendData(const void *data, size_t length)
{
    std::lock_guard<std::mutex> hold(writeLock_);
    return writeUntil(data, length);
}

int RawCommandClient::sendUnsolicited(const char *line)
{
    char text[4096];
    const int n = std::snprintf(text, sizeof text, "%s\n", line);
    return sendData(text, n < 0 ? 0 : std::min(size_t(n), sizeof text - 1));
}

bool RawCommandClient::onDataAvailable()
{
    for (;;) {
        if (fill_ >= sizeof buffer_)
            return read_failed_keeps(0);  // a full buffer without a line end
        const ssize_t n = read(fd(), buffer_ + fill_, sizeof buffer_ - fill_);
        if (n <= 0)
            return read_failed_keeps(n);
        std::vector<std::string> lines;
        fill_ = take_raw_lines(buffer_, fill_ + size_t(n), &lines);
        for (std::string &line : lines) {
            RawWork *work = new RawWork{this, std::move(line)};
            incRef();
            postCommand(getChannelQueue(2), processLine, work);
        }
    }
}

// ---- ParcelCommandClient -----------------------------------------------------------

int ParcelCommandClient::sendData(const void *data, size_t length)
{
    const uint8_t header[4] = {uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length)};
    std::lock_guard<std::mutex> hold(writeLock_);
    if (writeUntil(header, sizeof header) < 0)
        return -1;
    return writeUntil(data, length);
}

int ParcelCommandClient::sendUnsolicited(const char *line)
{
    const std::vector<uint8_t> payload = build_unsolicited_record(line);
    return sendData(payload.data(), payload.size());
}

bool ParcelCommandClient::onDataAvailable()
{
    for (;;) {
        const ssize_t n = read(fd(), reader_.space(), reader_.room());
        if (n <= 0)
            return read_failed_keeps(n);
        reader_.appended(size_t(n));
        const uint8_t *record;
        size_t length;
        RecordReader::Result r;
        while ((r = reader_.next(&record, &length)) == RecordReader::kRecord)
            processCommandBuffer(record, length);
        if (r == RecordReader::kTooLong) {
            kavren_log(VOSS_LOG_ERROR, "error on reading command socket errno:%d\n", E2BIG);
            return false;
        }
    }
}

void ParcelCommandClient::processCommandBuffer(const uint8_t *record, size_t length)
{
    AtServiceRequest request;
    if (!parse_at_service_request(record, length, &request)) {
        kavren_log(VOSS_LOG_ERROR, "invalid request block");
        return;
    }
    kavren_log(VOSS_LOG_DEBUG, "Client %d processCommandBuffer: process req No.%d, type=%d, srvType=%d, cmd=%s, prefix=%s",
               id(), request.requestNo, request.type, request.srvType, request.command.c_str(),
               request.prefix.c_str());
    ParcelWork *work = new ParcelWork{this, std::move(request)};
    incRef();
    postCommand(getChannelQueue(0), processATSrvCmd, work);
}

// ---- ATServer -------------------------------------------------------------------------

int ATServer::startListener()
{
    const std::string variable = "ANDROID_SOCKET_" + name_;
    const char *value = getenv(variable.c_str());
    char *end = nullptr;
    const long fd = value && *value ? strtol(value, &end, 10) : -1;
    if (!value || !*value || *end || fd < 0 || fd > 65535) {
        kavren_log(VOSS_LOG_ERROR, "Failed to get socket %s", name_.c_str());
        return -1;
    }
    fd_ = int(fd);
    if (listen(fd_, 4) < 0) {
        kavren_log(VOSS_LOG_ERROR, "Failed to listen on control socket '%d': %s", fd_, strerror(errno));
        return -1;
    }
    fcntl(fd_, F_SETFD, FD_CLOEXEC);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, runListener, this);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        kavren_log(VOSS_LOG_ERROR, "pthread_create (%s)", strerror(rc));
        return -1;
    }
    return 0;
}

void ATServer::sendBroadcast(const char *line)
{
    std::lock_guard<std::mutex> hold(lock_);
    for (SocketClient *client : clients_)
        if (client->fd() > 0)
            client->sendUnsolicited(line);
}

void ATServer::acceptClient()
{
    int fd;
    do
        fd = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        __android_log_print(ANDROID_LOG_ERROR, "ATServer", "accept failed (%s)", strerror(errno));
        sleep(1);
        return;
    }
    kavren_log(VOSS_LOG_DEBUG, "ATServer got %d from accept", fd);
    if (peercred_check_stream_uids(fd, kServedUids, sizeof kServedUids / sizeof kServedUids[0]) != 1) {
        kavren_log(VOSS_LOG_ERROR, "%s: peer of %d refused", name_.c_str(), fd);
        close(fd);
        return;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
        kavren_log(VOSS_LOG_ERROR, "Error setting O_NONBLOCK errno:%d", errno);
    std::lock_guard<std::mutex> hold(lock_);
    clients_.push_back(factory_(fd, nextId_++));
}

void *ATServer::runListener(void *self)
{
    ATServer *server = static_cast<ATServer *>(self);
    char name[16];
    std::snprintf(name, sizeof name, "mirabex-%s", server->name_.c_str());
    pthread_setname_np(pthread_self(), name);
    kavren_log(VOSS_LOG_DEBUG, "ATServer is started");
    std::vector<pollfd> fds;
    std::vector<SocketClient *> polled;
    for (;;) {
        fds.assign(1, pollfd{server->fd_, POLLIN, 0});
        {
            std::lock_guard<std::mutex> hold(server->lock_);
            polled = server->clients_;
        }
        for (SocketClient *client : polled)
            fds.push_back(pollfd{client->fd(), POLLIN, 0});
        if (poll(fds.data(), nfds_t(fds.size()), -1) < 0) {
            if (errno == EINTR)
                continue;
            kavren_log(VOSS_LOG_ERROR, "select failed (%s) max=%d", strerror(errno), int(fds.size()));
            sleep(1);
            continue;
        }
        if (fds[0].revents)
            server->acceptClient();
        // Only this thread removes clients, so the polled ones still stand.
        for (size_t i = 0; i < polled.size(); ++i) {
            if (!fds[i + 1].revents)
                continue;
            SocketClient *client = polled[i];
            if (client->onDataAvailable())
                continue;
            kavren_log(VOSS_LOG_DEBUG, "going to zap %d for at server", client->fd());
            {
                std::lock_guard<std::mutex> hold(server->lock_);
                for (auto it = server->clients_.begin(); it != server->clients_.end(); ++it)
                    if (*it == client) {
                        server->clients_.erase(it);
                        break;
                    }
            }
            client->decRef();
        }
    }
    return nullptr;
}

void startAtServers(bool secondSim)
{
    if (!secondSim) {
        g_embmsdServer = new ATServer("embmsd", make_raw_client);
        if (g_embmsdServer->startListener() < 0) {
            kavren_log(VOSS_LOG_ERROR, "Unable to start Embms at server (%s)", strerror(errno));
            delete g_embmsdServer;
            g_embmsdServer = nullptr;
        }
    }
    ATServer *atil = new ATServer(secondSim ? "atil2" : "atil", make_parcel_client);
    if (atil->startListener() < 0) {
        kavren_log(VOSS_LOG_ERROR, "Unable to start atil at server (%s)", strerror(errno));
        delete atil;
        atil = nullptr;
    }
    g_atilServer = atil;
    at_set_broadcast_sinks(embmsd_broadcast, atil_broadcast);
}

}  // namespace mirabex
