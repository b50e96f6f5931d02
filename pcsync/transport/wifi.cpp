// The Wi-Fi channel: listener on "/data/.zoltwifi_stream", one client at a
// time, a plain AT phase and then encrypted OBEX packets.
#include "link_common.h"

#include <pcsync/javazolt.h>
#include <pcsync/kvx_log.h>
#include <pcsync/kvx_obex.h>
#include <pcsync/kvx_task.h>
#include <pcsync/kvx_transport.h>
#include <devinfo/pcsyncd.h>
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

constexpr uint32_t kScratch = 66560;

pthread_mutex_t g_state = PTHREAD_MUTEX_INITIALIZER;  // the sockets
int g_listen = -1;
int g_client = -1;
std::atomic<int> g_accepting{0};
std::atomic<int> g_obex_phase{0};
std::atomic<int> g_threads{0};  // service and receive threads alive
std::atomic<uint32_t> g_client_serial{0};  // of the current connection
pthread_mutex_t g_send_lock = PTHREAD_MUTEX_INITIALIZER;

// Guarded by g_lock: ciphertext as received, plaintext packets waiting for
// the main thread, and the cipher scratch areas.
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
kvxBuffer *g_rx = nullptr;
kvxBuffer *g_plain = nullptr;
uint8_t g_header[32];
std::vector<uint8_t> g_decrypt_scratch;
std::vector<uint8_t> g_encrypt_scratch;

int client_socket()
{
    pthread_mutex_lock(&g_state);
    int fd = g_client;
    pthread_mutex_unlock(&g_state);
    return fd;
}

void create_buffers()
{
    pthread_mutex_lock(&g_lock);
    if (!g_rx)
        kvxBufferCreate(&g_rx, kScratch);
    if (!g_plain)
        kvxBufferCreate(&g_plain, kScratch);
    if (g_decrypt_scratch.empty())
        g_decrypt_scratch.resize(kScratch);
    if (g_encrypt_scratch.empty())
        g_encrypt_scratch.resize(kScratch);
    pthread_mutex_unlock(&g_lock);
}

// One send call's worth, continued if the kernel takes less.
void send_all(const uint8_t *data, uint32_t length)
{
    int fd = client_socket();
    if (fd < 0) {
        kvxLogLine("send error ");
        return;
    }
    pthread_mutex_lock(&g_send_lock);
    uint32_t at = 0;
    while (at < length) {
        ssize_t n = send(fd, data + at, length - at, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            KVX_LOGI("send error. g_nDataServiceSocketId = %d , data size=%u", fd, length);
            break;
        }
        at += static_cast<uint32_t>(n);
    }
    pthread_mutex_unlock(&g_send_lock);
}

void *receive_thread(void *arg)
{
    struct Alive {
        ~Alive() { --g_threads; }
    } alive;
    int fd = static_cast<int>(reinterpret_cast<intptr_t>(arg));
    uint32_t serial = g_client_serial;  // changes only when this thread accepts the next client
    std::vector<uint8_t> chunk(10240);
    kvxLogLine("wifi_DataServiceThread start");
    for (;;) {
        struct pollfd p = {fd, POLLIN, 0};
        int ready = poll(&p, 1, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            kvxLogLine("wifi poll error");
            g_obex_phase = 0;
            continue;
        }
        if (ready == 0) {
            kvxLogLine("wifi poll timeout");
            g_obex_phase = 0;
            continue;
        }
        bool hangup = (p.revents & (POLLHUP | POLLERR)) != 0;
        if (p.revents & POLLIN) {
            for (;;) {
                ssize_t n = recv(fd, chunk.data(), chunk.size(), MSG_DONTWAIT);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) {
                    if (n == 0)
                        hangup = true;
                    break;
                }
                KVX_LOGI("Receive data %d", static_cast<int>(n));
                wifi_kvxReceiveAppend(chunk.data(), static_cast<uint32_t>(n));
            }
            while (wifi_kvxReceiveStep()) {
            }
        } else if (!hangup) {
            KVX_LOGI("wifi poll revents:%x", p.revents);
        }
        if (hangup)
            break;
    }
    kvxLogLine("wifi poll POLLHUP");
    g_obex_phase = 0;
    // The main thread ends the Wi-Fi session if this connection carries one;
    // a session of another link is not its. Queued before the close: what a
    // PC does once it has seen the close comes after the end.
    kvxMessagePost(KVX_MSG_OBEX_ADAPTER_EVENT, KVX_OBEX_ADAPTER_EVENT_END_LINK,
                   KVX_LINK_ARGUMENT(KVX_RUN_WIFI, serial));
    pthread_mutex_lock(&g_state);
    if (g_client == fd) {
        close(fd);
        g_client = -1;
    }
    pthread_mutex_unlock(&g_state);
    pthread_mutex_lock(&g_lock);
    kvxBufferReset(g_rx);
    pthread_mutex_unlock(&g_lock);
    wifi_kvxDataServiceConnect();
    kvxLogLine("wifi_DataServiceThread End");
    return nullptr;
}

void *service_thread(void *)
{
    struct Alive {
        ~Alive() { --g_threads; }
    } alive;
    wifi_kvxDataServiceStart();
    wifi_kvxDataServiceConnect();
    return nullptr;
}

}  // namespace

extern "C" {

int wifi_kvxObexPhase(void) { return g_obex_phase; }
void wifi_kvxSetObexPhase(int phase) { g_obex_phase = phase; }
uint32_t wifi_kvxClientSerial(void) { return g_client_serial; }

void wifi_kvxRefuseStart(uint32_t serial)
{
    if (serial != g_client_serial)
        return;  // that connection is gone
    KVX_LOGI("wifi start refused : another link is in use (client %u)", serial);
    // Back to the AT phase before the answer, so the PC's next line is text.
    g_obex_phase = 0;
    static const char kError[] = "\r\nERROR\r\n";
    send_all(reinterpret_cast<const uint8_t *>(kError), sizeof(kError) - 1);
}
int wifi_kvxAcceptPending(void) { return g_accepting; }

int wifi_kvxDataServiceStart(void)
{
    pthread_mutex_lock(&g_state);
    bool open = g_listen >= 0;
    pthread_mutex_unlock(&g_state);
    if (open)
        return 0;
    kvxLogLine("wifi_kvxDataServiceStart");
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        kvxLogLine("wifi Create error: ");
        return -1;
    }
    KVX_LOGI("wifi Create server_sockid: %d", fd);
    sandbox_unlink(KVX_WIFI_SOCKET_PATH);
    struct sockaddr_un addr;
    unsigned length = 0;
    if (link_unix_address(KVX_WIFI_SOCKET_PATH, &addr, &length) != 0 ||
        bind(fd, reinterpret_cast<struct sockaddr *>(&addr), length) != 0)
        KVX_LOGI("wifi Connect bind failed %s", std::strerror(errno));
    if (sandbox_chmod(KVX_WIFI_SOCKET_PATH, 0660) != 0)
        KVX_LOGI("wifi chmod fail %s", std::strerror(errno));
    if (sandbox_chown(KVX_WIFI_SOCKET_PATH, 1000, 1001) != 0)
        KVX_LOGI("wifi chown fail %s", std::strerror(errno));
    if (listen(fd, 5) != 0)
        kvxLogLine("wifi Connect listen failed");
    pthread_mutex_lock(&g_state);
    g_listen = fd;
    pthread_mutex_unlock(&g_state);
    return 0;
}

void wifi_kvxDataServiceConnect(void)
{
    kvxLogLine("wifi_kvxDataServiceConnect");
    wifi_kvxDataServiceStart();
    kvxLogLine("wifi_kvxDataServiceConnect START");
    g_accepting = 1;
    for (;;) {
        pthread_mutex_lock(&g_state);
        int listen_fd = g_listen;
        pthread_mutex_unlock(&g_state);
        int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            KVX_LOGI("wifi Connect accept error %s", std::strerror(errno));
            g_accepting = 0;
            return;
        }
        if (!kvxTransportPeerAllowed(fd)) {
            kvxLogLine("wifi Connect peer refused");
            close(fd);
            continue;
        }
        KVX_LOGI("wifi Connect client_sockid ID %d", fd);
        create_buffers();
        pthread_mutex_lock(&g_state);
        g_client = fd;
        pthread_mutex_unlock(&g_state);
        g_client_serial = (g_client_serial + 1) & 0xFFFFFFu;
        g_obex_phase = 0;
        pthread_t thread;
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        ++g_threads;
        int r = pthread_create(&thread, &attr, receive_thread, reinterpret_cast<void *>(intptr_t(fd)));
        pthread_attr_destroy(&attr);
        if (r != 0) {
            --g_threads;
            pthread_mutex_lock(&g_state);
            close(fd);
            g_client = -1;
            pthread_mutex_unlock(&g_state);
            g_accepting = 0;
        }
        return;
    }
}

int kvxWifiServiceStartThread(void)
{
    pthread_t thread;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    ++g_threads;
    int r = pthread_create(&thread, &attr, service_thread, nullptr);
    pthread_attr_destroy(&attr);
    if (r != 0)
        --g_threads;
    return r == 0 ? 0 : -1;
}

void kvxWifiServiceShutdown(void)
{
    pthread_mutex_lock(&g_state);
    if (g_listen >= 0)
        shutdown(g_listen, SHUT_RDWR);
    if (g_client >= 0)
        shutdown(g_client, SHUT_RDWR);
    pthread_mutex_unlock(&g_state);
    // The threads end on the failed accept; then the sockets can go.
    for (int i = 0; i < 5000 && g_threads > 0; ++i)
        usleep(1000);
    pthread_mutex_lock(&g_state);
    if (g_listen >= 0)
        close(g_listen);
    g_listen = -1;
    if (g_client >= 0)
        close(g_client);
    g_client = -1;
    pthread_mutex_unlock(&g_state);
    g_obex_phase = 0;
}

uint32_t wifi_kvxReceiveAppend(const void *data, uint32_t length)
{
    create_buffers();
    pthread_mutex_lock(&g_lock);
    uint32_t r = kvxBufferAppend(g_rx, data, length);
    pthread_mutex_unlock(&g_lock);
    return r;
}

int wifi_kvxReceiveStep(void)
{
    pthread_mutex_lock(&g_lock);
    uint32_t size = kvxBufferGetDataSize(g_rx);
    const uint8_t *p = kvxBufferGetDataAt(g_rx, 0);
    if (size >= 3 && p[0] == 'A' && p[1] == 'T' && !g_obex_phase) {
        // The AT layer enters the OBEX phase itself for "AT+SYNCML=MOBEXSTART",
        // before the start is posted (a refused start leaves it again).
        kvxWifiAtCommand(g_rx);
        kvxBufferReset(g_rx);
        pthread_mutex_unlock(&g_lock);
        return 0;
    }
    uint32_t obex_length = 0, cipher_length = 0;
    if (size == 3 && p[0] == 0x81 && p[1] == 0x00 && p[2] == 0x03) {
        kvxLogLine("Disconnect");
        obex_length = cipher_length = 3;
    } else {
        if (size < 16 || !wifi_decrypt_blocks(p, g_header, 16)) {
            pthread_mutex_unlock(&g_lock);
            return 0;
        }
        obex_length = kvxGetU16BE(g_header + 1);
        // The whole ciphertext of the packet: its blocks and the padding one.
        cipher_length = (obex_length / 16 + 1) * 16;
    }
    KVX_LOGI("nTotal = %u nsizeobex =%u", size, obex_length);
    if (size < cipher_length) {
        pthread_mutex_unlock(&g_lock);
        return 0;
    }
    // An earlier packet the main thread has not taken yet is replaced.
    uint32_t n = kvxWifiPacketDecrypt(p, g_decrypt_scratch.data(), cipher_length);
    kvxBufferReset(g_plain);
    kvxBufferAppend(g_plain, g_decrypt_scratch.data(), n);
    kvxBufferCut(g_rx, 0, cipher_length);
    pthread_mutex_unlock(&g_lock);
    kvxMessagePost(KVX_MSG_OBEX_ADAPTER_EVENT, KVX_OBEX_ADAPTER_EVENT_DATA, 0);
    return 1;
}

void wifi_kvxDataServiceSend(kvxBuffer *buffer)
{
    uint32_t n = kvxBufferGetDataSize(buffer);
    pthread_mutex_lock(&g_lock);
    if (g_encrypt_scratch.size() < n + 16)
        g_encrypt_scratch.resize(n + 16);
    uint32_t out = kvxWifiPacketEncrypt(kvxBufferGetDataAt(buffer, 0), g_encrypt_scratch.data(), n);
    kvxBufferReset(buffer);
    kvxBufferAppend(buffer, g_encrypt_scratch.data(), out);
    pthread_mutex_unlock(&g_lock);
    if (out == 0) {
        kvxLogLine("send error : packet cipher");
        return;
    }
    send_all(kvxBufferGetDataAt(buffer, 0), out);
}

void wifi_kvxDataServiceSendPlain(const kvxBuffer *buffer)
{
    send_all(kvxBufferGetDataAt(buffer, 0), kvxBufferGetDataSize(buffer));
}

uint32_t wifi_kvxDataServiceReceive(kvxBuffer *destination)
{
    pthread_mutex_lock(&g_lock);
    uint32_t size = kvxBufferGetDataSize(g_plain);
    uint32_t n = 0;
    if (size) {
        const uint8_t *p = kvxBufferGetDataAt(g_plain, 0);
        n = size >= 3 ? kvxGetU16BE(p + 1) : size;
        // Never more than the plaintext holds; a length that cannot be one
        // (below 3) hands over the packet as it is, for the engine to answer.
        if (n > size || n < 3)
            n = size;
        kvxBufferAppend(destination, p, n);
        kvxBufferReset(g_plain);
    }
    pthread_mutex_unlock(&g_lock);
    return n;
}

void wifi_kvxDataServiceEnd(void)
{
    kvxLogLine("wifi_kvxDataServiceEnd");
    pthread_mutex_lock(&g_lock);
    kvxBufferReset(g_rx);
    kvxBufferReset(g_plain);
    pthread_mutex_unlock(&g_lock);
    if (android_javazolt_socket() >= 0)
        android_javazolt_close();
    if (access(devinfo::pcsyncd::kLumoWifiMarkerFile, F_OK) == 0) {
        if (devinfo::pcsyncd::lumo_wifi_marker_delete() == 0)
            kvxLogLine("Fil delete sucess");
        else
            kvxLogLine("Fil delete Fail");
    }
}

}  // extern "C"
