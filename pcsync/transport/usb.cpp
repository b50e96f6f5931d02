// The USB link: pcsyncd is the client of "/data/.pcsync_stream".
#include "link_common.h"

#include <pcsync/javazolt.h>
#include <pcsync/kvx_log.h>
#include <pcsync/kvx_obex.h>
#include <pcsync/kvx_task.h>
#include <pcsync/kvx_transport.h>

#include <atomic>
#include <cerrno>

#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

int g_socket = -1;  // main thread; the receive thread reads its copy
bool g_connected = false;
std::atomic<int> g_stop{0};
kvxBuffer *g_rx = nullptr;
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_t g_thread;
bool g_thread_started = false;
LinkWaker g_waker;
uint32_t g_serial = 0;                  // of the current connection (main thread)
std::atomic<uint32_t> g_thread_serial{0};  // the connection the receive thread serves

const LinkSendLogs kLogs = {"OBEX send totallen = %d", "send error. g_nDataServiceSocketId = -1",
                            "ERROR:socket send cnt : %d",
                            "send error. g_nDataServiceSocketId = %d, data size = %d"};

void *receive_thread(void *arg)
{
    int fd = static_cast<int>(reinterpret_cast<intptr_t>(arg));
    uint8_t chunk[512];
    kvxLogLine("smldsDataServiceThread start");
    while (!g_stop) {
        struct pollfd p[2] = {{fd, POLLIN, 0}, {g_waker.fds[0], POLLIN, 0}};
        int ready = poll(p, 2, -1);
        if (ready < 0) {
            if (errno != EINTR)
                kvxLogLine("poll error");
            continue;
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
            ssize_t n = recv(fd, chunk, sizeof(chunk), MSG_DONTWAIT);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                if (n == 0)
                    hangup = true;
                break;
            }
            pthread_mutex_lock(&g_lock);
            kvxBufferAppend(g_rx, chunk, static_cast<uint32_t>(n));
            pthread_mutex_unlock(&g_lock);
        }
        pthread_mutex_lock(&g_lock);
        uint32_t size = kvxBufferGetDataSize(g_rx);
        bool complete = kvxTransportUnitComplete(kvxBufferGetDataAt(g_rx, 0), size);
        uint32_t obex_length = size >= 3 ? kvxGetU16BE(kvxBufferGetDataAt(g_rx, 0) + 1) : 0;
        pthread_mutex_unlock(&g_lock);
        KVX_LOGI("################ OBEX size : %u", size);
        if (size >= 3)
            KVX_LOGI("nTotal = %u nsizeobex = %u", size, obex_length);
        if (complete)
            kvxMessagePost(KVX_MSG_OBEX_ADAPTER_EVENT, KVX_OBEX_ADAPTER_EVENT_DATA, 0);
        if (hangup) {
            kvxLogLine("poll POLLHUP");
            break;
        }
    }
    // The bridge went away (the daemon did not stop us): the main thread
    // ends the USB session, if this connection still carries one.
    if (!g_stop)
        kvxMessagePost(KVX_MSG_OBEX_ADAPTER_EVENT, KVX_OBEX_ADAPTER_EVENT_END_LINK,
                       KVX_LINK_ARGUMENT(KVX_RUN_USB, g_thread_serial.load()));
    kvxLogLine("smldsDataServiceThread End");
    return nullptr;
}

}  // namespace

extern "C" {

int kvxDataServiceConnect(void)
{
    if (g_socket >= 0) {
        close(g_socket);
        g_socket = -1;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        kvxLogLine("socket create error!!");
        return 0;
    }
    struct sockaddr_un addr;
    unsigned length = 0;
    if (link_unix_address(KVX_USB_SOCKET_PATH, &addr, &length) != 0 ||
        connect(fd, reinterpret_cast<struct sockaddr *>(&addr), length) != 0) {
        kvxLogLine("connect error");
        close(fd);
        return 0;
    }
    g_socket = fd;
    g_serial = (g_serial + 1) & 0xFFFFFFu;
    KVX_LOGI("connected socket : %d", fd);
    pthread_mutex_lock(&g_lock);
    if (!g_rx)
        kvxBufferCreate(&g_rx, 10240);
    pthread_mutex_unlock(&g_lock);
    g_connected = true;
    return 1;
}

int kvxDataServiceStart(void)
{
    kvxLogLine("kvxDataServiceStart");
    if (!g_connected)
        kvxDataServiceConnect();
    pthread_mutex_lock(&g_lock);
    if (!g_rx)
        kvxBufferCreate(&g_rx, 10240);
    pthread_mutex_unlock(&g_lock);
    // Without a socket there is nothing to wait on: no thread (the PC
    // gets no OBEX answers, as with a hang-up).
    if (g_socket >= 0 && !g_thread_started && g_waker.open()) {
        g_stop = 0;
        g_thread_serial = g_serial;
        if (pthread_create(&g_thread, nullptr, receive_thread, reinterpret_cast<void *>(intptr_t(g_socket))) == 0)
            g_thread_started = true;
    }
    return 1;
}

int kvxDataServiceConnected(void) { return g_connected && g_socket >= 0; }

uint32_t kvxDataServiceSerial(void) { return g_serial; }

void kvxDataServiceSend(const kvxBuffer *buffer)
{
    link_send(g_socket, kvxBufferGetDataAt(buffer, 0), kvxBufferGetDataSize(buffer), 4024, kLogs);
}

uint32_t kvxDataServiceReceive(kvxBuffer *destination)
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

void kvxDataServiceEnd(void)
{
    kvxLogLine("kvxDataServiceEnd");
    g_connected = false;
    if (g_socket >= 0) {
        g_stop = 1;
        shutdown(g_socket, SHUT_RDWR);
    }
    if (g_thread_started) {
        g_stop = 1;
        g_waker.wake();
        pthread_join(g_thread, nullptr);
        g_thread_started = false;
        g_waker.drain();
    }
    if (g_socket >= 0) {
        close(g_socket);
        g_socket = -1;
    }
    pthread_mutex_lock(&g_lock);
    kvxBufferFree(g_rx);
    g_rx = nullptr;
    pthread_mutex_unlock(&g_lock);
    if (android_javazolt_socket() >= 0)
        android_javazolt_close();
}

}  // extern "C"
