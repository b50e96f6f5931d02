// The socket servers of mirabex: "atil"/"atil2" (Parcel records) and
// "embmsd" (text lines), their clients and the start of both.
#ifndef MIRABEX_AT_SERVER_H
#define MIRABEX_AT_SERVER_H

#include "at_records.h"

#include <mutex>
#include <string>
#include <vector>

namespace mirabex {

class SocketClient {
public:
    SocketClient(int fd, int id) : id_(id), fd_(fd) {}
    virtual ~SocketClient();
    virtual int sendData(const void *data, size_t length) = 0;
    // False: the client is done (end of stream or an error).
    virtual bool onDataAvailable() = 0;
    virtual int sendUnsolicited(const char *line) = 0;

    void incRef();
    void decRef();  // the last reference deletes the client
    int fd() const { return fd_; }
    int id() const { return id_; }

protected:
    // Sends everything; -1 on an error or a peer that stopped reading.
    int writeUntil(const void *data, size_t length);
    std::mutex writeLock_;

private:
    const int id_;
    const int fd_;
    std::mutex refLock_;
    int refs_ = 1;
};

class RawCommandClient : public SocketClient {
public:
    using SocketClient::SocketClient;
    int sendData(const void *data, size_t length) override;
    bool onDataAvailable() override;
    int sendUnsolicited(const char *line) override;

private:
    char buffer_[4096];
    size_t fill_ = 0;
};

class ParcelCommandClient : public SocketClient {
public:
    using SocketClient::SocketClient;
    int sendData(const void *data, size_t length) override;
    bool onDataAvailable() override;
    int sendUnsolicited(const char *line) override;

private:
    void processCommandBuffer(const uint8_t *record, size_t length);
    RecordReader reader_;
};

class ATServer {
public:
    using Factory = SocketClient *(*)(int fd, int id);
    ATServer(const char *name, Factory factory) : name_(name), factory_(factory) {}
    // The listening socket from init ("ANDROID_SOCKET_<name>"); 0 or -1.
    int startListener();
    void sendBroadcast(const char *line);

private:
    static void *runListener(void *self);
    void acceptClient();
    std::string name_;
    int fd_ = -1;
    Factory factory_;
    int nextId_ = 1;
    std::vector<SocketClient *> clients_;
    std::mutex lock_;
};

// "embmsd" (first SIM only), then "atil" or "atil2".
void startAtServers(bool secondSim);

}  // namespace mirabex

#endif
