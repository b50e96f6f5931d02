// The MTP-serial link: pcsyncd listens on "/data/.mtp_stream" and serves
// one client at a time.
#include "link_common.h"

#include <pcsync/javazolt.h>
#include <pcsync/kvx_log.h>
#include <pcsync/kvx_obex.h>
#include <pcsync/kvx_task.h>
#include <pcsync/kvx_transport.h>
#include <platform/sandbox.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

pthread_mutex_t g_state = PTHREAD_MUTEX_INITIALIZER;  // the sockets below
int g_listen = -1;
int g_client = -1;
uint32_t g_client_serial = 0;  // of the client taken last
std::atomic<int> g_stop{0};
std::atomic<int> g_connection_mode{0};
kvxBuffer *g_rx = nullptr;
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;  // g_rx
pthread_t g_service_thread, g_data_thread;
bool g_service_started = false;
bool g_data_started = false;
LinkWaker g_waker;
std::atomic<uint32_t> g_thread_serial{0};  // the client the receive thread serves

const LinkSendLogs kLogs = {"OBEX send totallen : %d", "send error. g_MTPClientSocketId = -1",
                            "ERROR:socket send cnt:%d", "send error. g_MTPClientSocketId = %d, data size=%d"};

int client_socket()
{
    pthread_mutex_lock(&g_state);
    int fd = g_client;
    pthread_mutex_unlock(&g_state);
    return fd;
}

void *data_thread(void *arg)
{
    int fd = static_cast<int>(reinterpret_cast<intptr_t>(arg));
    std::vector<uint8_t> chunk(65536);
    kvxLogLine("kvxSerialOverMTPServiceDataThread start");
    while (!g_stop) {
        struct pollfd p[2] = {{fd, POLLIN, 0}, {g_waker.fds[0], POLLIN, 0}};
        int ready = poll(p, 2, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            kvxLogLine("poll error");
            break;
        }
        if (p[1].revents) {
            g_waker.drain();
            continue;
        }
        bool hangup = (p[0].revents & (POLLHUP | POLLERR)) != 0;
        if (!(p[0].revents & POLLIN)) {
            if (hangup) {
                kvxLogLine("poll POLLHUP");
                break;
            }
            KVX_LOGI("poll revents : %x", p[0].revents);
            continue;
        }
        for (;;) {
            ssize_t n = recv(fd, chunk.data(), chunk.size(), MSG_DONTWAIT);
            if (n < 0 && errno == EINTR)
                continue;
            KVX_LOGI("kvxSerialOverMTPServiceDataThread nReceiveLen : %d", static_cast<int>(n));
            if (n <= 0) {
                if (n == 0)
                    hangup = true;
                break;
            }
            pthread_mutex_lock(&g_lock);
            kvxBufferAppend(g_rx, chunk.data(), static_cast<uint32_t>(n));
            pthread_mutex_unlock(&g_lock);
        }
        pthread_mutex_lock(&g_lock);
        uint32_t size = kvxBufferGetDataSize(g_rx);
        bool complete = kvxTransportUnitComplete(kvxBufferGetDataAt(g_rx, 0), size);
        uint32_t obex_length = size >= 3 ? kvxGetU16BE(kvxBufferGetDataAt(g_rx, 0) + 1) : 0;
        pthread_mutex_unlock(&g_lock);
        KVX_LOGI("kvxSerialOverMTPServiceDataThread nTotal : %u", size);
        if (size >= 3)
            KVX_LOGI("total buffer size : %u, header size : %u", size, obex_length);
        if (complete)
            kvxMessagePost(KVX_MSG_OBEX_ADAPTER_EVENT, KVX_OBEX_ADAPTER_EVENT_DATA, 0);
        if (hangup) {
            kvxLogLine("poll POLLHUP");
            break;
        }
    }
    // The PC side went away (the daemon did not stop us): the main thread
    // ends the link.
    if (!g_stop)
        kvxMessagePost(KVX_MSG_OBEX_ADAPTER_EVENT, KVX_OBEX_ADAPTER_EVENT_END_LINK,
                       KVX_LINK_ARGUMENT(KVX_RUN_MTP, g_thread_serial.load()));
    kvxLogLine("kvxSerialOverMTPServiceDataThread End");
    return nullptr;
}

void *service_thread(void *)
{
    kvxLogLine("kvxSerialOverMTPServiceThread");
    if (kvxSerialOverMTPServiceStart() == 0)
        kvxSerialOverMTPServiceConnect();
    return nullptr;
}

}  // namespace

extern "C" {

int kvxSerialOverMTPGetConnectionMode(void)
{
    int mode = g_connection_mode;
    KVX_LOGI("kvxSerialOverMTPGetConnectionMode %d", mode);
    return mode;
}

void kvxSerialOverMTPSetConnectionMode(int mode)
{
    KVX_LOGI("kvxSerialOverMTPSetConnectionMode %d", mode);
    g_connection_mode = mode;
}

int kvxSerialOverMTPServiceStart(void)
{
    kvxLogLine("kvxSerialOverMTPServiceStart");
    pthread_mutex_lock(&g_state);
    if (g_listen >= 0) {
        close(g_listen);
        g_listen = -1;
    }
    pthread_mutex_unlock(&g_state);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        kvxLogLine("sock create error\n");
        return -1;
    }
    struct sockaddr_un addr;
    unsigned length = 0;
    sandbox_unlink(KVX_MTP_SOCKET_PATH);
    if (link_unix_address(KVX_MTP_SOCKET_PATH, &addr, &length) != 0 ||
        bind(fd, reinterpret_cast<struct sockaddr *>(&addr), length) != 0) {
        kvxLogLine("MTP Service bind error\n");
        close(fd);
        return -1;
    }
    // As the Wi-Fi socket: only its owner and group may connect.
    if (sandbox_chmod(KVX_MTP_SOCKET_PATH, 0660) != 0)
        KVX_LOGI("MTP chmod fail %s", std::strerror(errno));
    if (sandbox_chown(KVX_MTP_SOCKET_PATH, 1000, 1001) != 0)
        KVX_LOGI("MTP chown fail %s", std::strerror(errno));
    if (listen(fd, 5) != 0) {
        kvxLogLine("MTP Service listen error\n");
        close(fd);
        return -1;
    }
    pthread_mutex_lock(&g_state);
    g_listen = fd;
    pthread_mutex_unlock(&g_state);
    return 0;
}

void kvxSerialOverMTPServiceConnect(void)
{
    kvxLogLine("kvxSerialOverMTPServiceConnect");
    pthread_mutex_lock(&g_state);
    bool listening = g_listen >= 0;
    pthread_mutex_unlock(&g_state);
    if (!listening && kvxSerialOverMTPServiceStart() != 0)
        return;
    kvxLogLine("kvxSerialOverMTPServiceConnect START");
    for (;;) {
        kvxLogLine("kvxSerialOverMTPServiceConnect accept");
        pthread_mutex_lock(&g_state);
        int listen_fd = g_listen;
        pthread_mutex_unlock(&g_state);
        int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            KVX_LOGI("MTP Connect accept error %s", std::strerror(errno));
            if (errno == EINTR) {
                kvxLogLine("MTP accept : just interrupted. retry again!");
                continue;
            }
            pthread_mutex_lock(&g_state);
            if (g_listen >= 0)
                close(g_listen);
            g_listen = -1;
            pthread_mutex_unlock(&g_state);
            return;
        }
        if (!kvxTransportPeerAllowed(fd)) {
            kvxLogLine("kvxSerialOverMTPServiceConnect peer refused");
            close(fd);
            continue;
        }
        pthread_mutex_lock(&g_state);
        int active = g_client;
        uint32_t serial = 0;
        if (active < 0) {
            g_client = fd;
            g_client_serial = (g_client_serial & 0xFFFFFFu) == 0xFFFFFFu ? 1 : g_client_serial + 1;
            serial = g_client_serial;
        }
        pthread_mutex_unlock(&g_state);
        if (active >= 0) {
            KVX_LOGI("kvxSerialOverMTPServiceConnect using socketId : %d", active);
            close(fd);
            continue;
        }
        KVX_LOGI("kvxSerialOverMTPServiceConnect accept MTPClientAcceptSocketId : %d", fd);
        // The main thread sets the link mode when it takes the link (or
        // refuses it while another link is in use).
        kvxMessagePost(KVX_MSG_OBEX_ADAPTER_EVENT, KVX_OBEX_EVENT_RUN, KVX_LINK_ARGUMENT(KVX_RUN_MTP, serial));
    }
}

int kvxSerialOverMTPServiceStartThread(void)
{
    kvxLogLine("kvxSerialOverMTPServiceStartThread");
    pthread_mutex_lock(&g_lock);
    if (!g_rx)
        kvxBufferCreate(&g_rx, 65536);
    pthread_mutex_unlock(&g_lock);
    if (g_service_started)
        return 0;
    if (pthread_create(&g_service_thread, nullptr, service_thread, nullptr) != 0)
        return -1;
    g_service_started = true;
    return 0;
}

int kvxSerialOverMTPServiceStartDataThread(void)
{
    kvxLogLine("kvxSerialOverMTPServiceStartDataThread");
    pthread_mutex_lock(&g_lock);
    if (!g_rx)
        kvxBufferCreate(&g_rx, 65536);
    pthread_mutex_unlock(&g_lock);
    pthread_mutex_lock(&g_state);
    int fd = g_client;
    uint32_t serial = g_client_serial;
    pthread_mutex_unlock(&g_state);
    if (g_data_started || fd < 0 || !g_waker.open())
        return -1;
    g_stop = 0;
    g_thread_serial = serial;
    if (pthread_create(&g_data_thread, nullptr, data_thread, reinterpret_cast<void *>(intptr_t(fd))) != 0) {
        kvxLogLine("MTP Connect pthread_create error");
        return -1;
    }
    g_data_started = true;
    return 0;
}

void kvxSerialOverMTPServiceSend(const kvxBuffer *buffer)
{
    kvxLogLine("kvxSerialOverMTPServiceSend");
    link_send(client_socket(), kvxBufferGetDataAt(buffer, 0), kvxBufferGetDataSize(buffer), 65536, kLogs);
}

uint32_t kvxSerialOverMTPServiceReceive(kvxBuffer *destination)
{
    pthread_mutex_lock(&g_lock);
    uint32_t n = kvxBufferGetDataSize(g_rx);
    if (n) {
        kvxBufferAppend(destination, kvxBufferGetDataAt(g_rx, 0), n);
        kvxBufferReset(g_rx);
    }
    pthread_mutex_unlock(&g_lock);
    return n;
}

void kvxSerialOverMTPServiceEnd(int end_client)
{
    kvxLogLine("kvxSerialOverMTPServiceEnd");
    int fd = client_socket();
    // The wake pipe stops the thread (stopped first, so it does not take
    // the wake for the PC leaving).
    g_stop = 1;
    if (g_data_started) {
        g_waker.wake();
        pthread_join(g_data_thread, nullptr);
        g_data_started = false;
        g_waker.drain();
    }
    // The PC sees its connection end only with the slot free: a client
    // that connects once it has seen the end is served, not refused.
    if (end_client && fd >= 0) {
        pthread_mutex_lock(&g_state);
        if (close(g_client) != 0)
            kvxLogLine("g_MTPClientSocketId close error");
        else
            KVX_LOGI("g_MTPClientSocketId socket (%d) close", g_client);
        g_client = -1;
        pthread_mutex_unlock(&g_state);
    }
    pthread_mutex_lock(&g_lock);
    kvxBufferFree(g_rx);
    g_rx = nullptr;
    pthread_mutex_unlock(&g_lock);
    if (android_javazolt_socket() >= 0)
        android_javazolt_close();
}

uint32_t kvxSerialOverMTPServiceSerial(void)
{
    pthread_mutex_lock(&g_state);
    uint32_t serial = g_client >= 0 ? g_client_serial : 0;
    pthread_mutex_unlock(&g_state);
    return serial;
}

void kvxSerialOverMTPServiceRelease(uint32_t serial)
{
    pthread_mutex_lock(&g_state);
    int fd = g_client_serial == serial ? g_client : -1;
    pthread_mutex_unlock(&g_state);
    if (fd < 0)
        return;
    kvxLogLine("kvxSerialOverMTPServiceRelease");
    // The wake pipe stops the thread; the client sees the close only once
    // the slot is free for the next one.
    g_stop = 1;
    if (g_data_started) {
        g_waker.wake();
        pthread_join(g_data_thread, nullptr);
        g_data_started = false;
        g_waker.drain();
    }
    pthread_mutex_lock(&g_state);
    if (g_client == fd) {
        close(fd);
        g_client = -1;
    }
    pthread_mutex_unlock(&g_state);
    pthread_mutex_lock(&g_lock);
    kvxBufferReset(g_rx);
    pthread_mutex_unlock(&g_lock);
    g_connection_mode = 0;
}

void kvxSerialOverMTPServiceRefuse(uint32_t serial)
{
    KVX_LOGI("kvxSerialOverMTPServiceRefuse : another link is in use (client %u)", serial);
    kvxSerialOverMTPServiceRelease(serial);
}

void kvxSerialOverMTPServiceShutdown(void)
{
    pthread_mutex_lock(&g_state);
    if (g_listen >= 0)
        shutdown(g_listen, SHUT_RDWR);
    pthread_mutex_unlock(&g_state);
    if (g_service_started) {
        pthread_join(g_service_thread, nullptr);
        g_service_started = false;
    }
    kvxSerialOverMTPServiceEnd(1);
    g_connection_mode = 0;
}

}  // extern "C"
