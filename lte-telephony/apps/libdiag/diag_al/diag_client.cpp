// The client side of the master link: the client socket, registration,
// sending to the master and the receive thread.
#include <diag/diag_al.h>

#include <errno.h>
#include <string.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include <peercred/peercred.h>
#include <platform/clock.h>
#include <platform/sandbox.h>
#include <voss/voss.h>

#include "diag_internal.h"

namespace {

// Connects a program to the diag master over Unix datagram sockets, with reports going out and
// commands coming in. diag_client_init binds the client's own socket, installs SendLocalMsg as the
// report sender, registers the program's id ranges and then starts the receive thread. That thread
// appends each datagram to one buffer, diagClientFeed cuts the bytes into packets, and
// dispatchServiceForSAP runs the matching handler on the same thread, so a slow handler delays the
// commands behind it. Both directions share g_socket, which is -1 until the socket is ready.
const char kMasterPath[] = "/tmp/master_cmi_socket";
std::atomic<int> g_socket{-1};
std::atomic<DiagAtSwitchCallback> g_atSwitch{nullptr};
// Set when a send waited the whole bound in vain: later sends then make
// only the quick attempts until one goes through.
std::atomic<bool> g_masterStalled{false};

// Commands come from the master only: diag runs as user 1000 (or root in
// production mode).
const gid_t kMasterGroups[] = {1000};
const PeerPolicy kMasterPolicy = {1000, kMasterGroups, 1};

void putLe32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

extern "C" {

// Null is allowed: an AT switch request is then only logged. The callback runs on the receive
// thread.
void diagSetAtSwitchCallback(DiagAtSwitchCallback callback) { g_atSwitch.store(callback); }

// As the report sender it runs with the sender lock held, so time spent waiting here also holds up
// reports from other threads.
int SendLocalMsg(const void *data, uint32_t length) {
    int fd = g_socket.load();
    if (fd < 0) {
        kavren_log(VOSS_LOG_ERROR, "*****DIAG SendLocalMsg socket is %d***\n", fd);
        return -1;
    }
    struct sockaddr_un addr;
    socklen_t addrLength;
    if (sandbox_unix_address(kMasterPath, &addr, &addrLength) != 0) return -1;
    // The master's queue holds only a few datagrams: twenty quick tries,
    // then a bounded wait, so a report is not lost while the master is
    // busy for a moment (its media may stall it for up to 2.3 s).
    const bool patient = !g_masterStalled.load();
    int64_t deadline = 0;
    for (int attempt = 1;; ++attempt) {
        // The socket is not connected and the address goes with each send, so a master that was
        // restarted on the same path is reached again. MSG_DONTWAIT turns a full queue into EAGAIN
        // instead of blocking.
        ssize_t n = sendto(fd, data, length, MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<sockaddr *>(&addr),
                           addrLength);
        if (n >= 0) {
            if (static_cast<uint32_t>(n) != length)
                kavren_log(VOSS_LOG_ERROR, "***** DIAG SendLocalMsg error in length *****\r\n");
            else if (attempt > 1)
                kavren_log(VOSS_LOG_INFO, "***** DIAG SendLocalMsg OK after %02d tries *****\r\n", attempt);
            g_masterStalled = false;
            return static_cast<int>(n);
        }
        // Anything but a full queue, such as a master that is not there, fails at once without a
        // retry.
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            kavren_log(VOSS_LOG_ERROR, "SendLocalMsg to %s Error: %s\n", kMasterPath, strerror(errno));
            return -1;
        }
        // Attempts 1 to 19 each sleep 200 us, about 3.8 ms in all; the twentieth failure goes on
        // to the longer wait.
        if (attempt < 20) {
            usleep(200);
            continue;
        }
        if (!patient) return 0;
        const int64_t now = platform::monotonic_now_ns();
        // The clock starts only after the quick attempts; 0 means not started. 2000 ms become
        // 2000000000 ns, and from here one attempt follows every 500 us.
        if (!deadline) deadline = now + DIAG_CLIENT_QUEUE_WAIT_MS * 1000000LL;
        if (now >= deadline) break;
        platform::clock_sleep_ns(500 * 1000);
    }
    kavren_log(VOSS_LOG_ERROR, "***** DIAG SendLocalMsg: master queue full for %d ms, report dropped *****\r\n",
               DIAG_CLIENT_QUEUE_WAIT_MS);
    // Only the first report pays for the full wait; the next ones give up after the quick attempts
    // until a send succeeds and clears the flag.
    g_masterStalled = true;
    return 0;
}

// Repeats every 100 ms, without limit, while the send returns -1, so the caller blocks as long as
// the master's socket is missing. The message is built byte by byte, which fixes its layout
// whatever the host's byte order.
void diagRegisterToMaster(void) {
    const DiagProgram *program = diagGetProgram();
    uint8_t message[sizeof(DiagRegisterMessage)] = {};
    message[0] = sizeof message;
    message[4] = 9;
    message[5] = 0x30;
    putLe32(message + 16, 1);
    putLe32(message + 20, program->firstCommandId);
    putLe32(message + 24, program->lastCommandId);
    // The report range goes out last id first, the reverse of the command range above.
    putLe32(message + 28, program->lastReportId);
    putLe32(message + 32, program->firstReportId);
    while (SendLocalMsg(message, sizeof message) == -1) {
        kavren_log(VOSS_LOG_ERROR, "************diag register to master %d\n", static_cast<int>(sizeof message));
        usleep(100 * 1000);
    }
    kavren_log(VOSS_LOG_DEBUG, "************diag register to master done!\n");
}

// Expects a complete packet. The first byte behind the length word must have its top bit set, and
// the low seven bits select the service: 0x81 gives 1, a command. Anything else is dropped
// silently.
void dispatchServiceForSAP(const DiagChunkState *state) {
    const uint8_t *data = state->buffer + state->dataOffset;
    // A complete packet holds at least its 16-byte header.
    const uint32_t payloadLength = static_cast<uint32_t>(state->received) - state->dataOffset - 12;
    kavren_log(VOSS_LOG_DEBUG, ">>> data_offset %d, SAP:%d\r\n", state->dataOffset, state->sap);
    kavren_log(VOSS_LOG_DEBUG, ">>>dispatchServiceForSAP dataLen %u\n", payloadLength);
    if (!(data[0] & 0x80)) return;
    const uint8_t sap = data[0] & 0x7F;
    if (sap == 0 && data[1] == DIAG_SERVICE_AT_SWITCH) {
        DiagAtSwitchCallback callback = g_atSwitch.load();
        kavren_log(VOSS_LOG_INFO, "Begin AT switch func %p", reinterpret_cast<void *>(callback));
        if (callback) callback();
    } else if (sap == 1) {
        const uint32_t id = static_cast<uint32_t>(data[4]) | static_cast<uint32_t>(data[5]) << 8 |
                            static_cast<uint32_t>(data[6]) << 16 | static_cast<uint32_t>(data[7]) << 24;
        kavren_log(VOSS_LOG_DEBUG, ">>>>>Command Server: CommID %u\r\n", id);
        const DiagProgram *program = diagGetProgram();
        // The same lookup as in diagDispatchCommand, but an id outside the range is ignored
        // without a trace.
        if (program->table && id >= program->firstCommandId && id <= program->lastCommandId) {
            kavren_log(VOSS_LOG_DEBUG, ">>>>>Command Server: It's my command, I will process!\r\n");
            // The payload points into the receive buffer and is overwritten by later data, so a
            // handler must copy what it wants to keep.
            if (DiagCommandHandler handler = program->table[id - program->firstCommandId])
                handler(data + 12, payloadLength);
        }
    }
}

// An expected length of 0 means that no packet has been started. The loop handles several packets
// in one read as well as a packet spread over several reads.
void diagClientFeed(DiagChunkState *s, uint16_t n) {
    while (n > 0) {
        // Too short for a header, so the bytes are only counted and the length word is not read
        // yet.
        if (s->expected == 0 && s->received + n <= 15) {
            s->received = static_cast<uint16_t>(s->received + n);
            return;
        }
        // Taken before diagCommSetChunk changes the received count; the surplus is worked out from
        // it below.
        const uint32_t have = static_cast<uint32_t>(s->received) + n;
        if (s->expected == 0) {
            // State 0 makes diagCommSetChunk read the length word of the new packet.
            s->state = 0;
            s->current = 0;
            s->dataOffset = 0;
            s->complete = 0;
        }
        diagCommSetChunk(s, n, 1);
        if (s->expected == 0) return;  // dropped: shorter than a header
        if (!s->complete) {
            // Such a packet could never be completed: the buffer would fill up and leave no room
            // for the next read.
            if (s->expected > DIAG_RX_BUFFER_SIZE) {
                // The master never forwards one this long: drop it.
                kavren_log(VOSS_LOG_ERROR, "***** DIAG packet of %u bytes dropped *****\n", s->expected);
                s->expected = 0;
                s->received = 0;
                s->state = 0;
            }
            return;
        }
        dispatchServiceForSAP(s);
        const uint32_t length = s->expected;
        s->expected = 0;
        s->received = 0;
        s->complete = 0;
        // If 10 bytes were kept, 20 arrive and the packet is 24 long, have is 30 and 6 bytes
        // belong to the next packet. They move to the front and the loop counts them again as new.
        n = static_cast<uint16_t>(have - length);
        if (n) memmove(s->buffer, s->buffer + length, n);
    }
}

// Runs for the life of the process and is the only user of its state and buffer, which therefore
// need no lock.
void *DiagCommExtIfLocalRxTask(void *) {
    const DiagProgram *program = diagGetProgram();
    kavren_log(VOSS_LOG_DEBUG, "***** DIAG DiagCommExtIfLocalRxTask FirstCommandID==%u *****\r\n",
               program->firstCommandId);
    DiagChunkState state = {};
    state.buffer = static_cast<uint8_t *>(std::calloc(1, DIAG_RX_BUFFER_SIZE));
    if (!state.buffer) {
        kavren_log(VOSS_LOG_ERROR, "***** DIAG Local RX TransferBuffer is NULL. *****\r\n");
        diagFatalCheck(__FILE__, __func__, __LINE__);
    }
    for (;;) {
        int fd = g_socket.load();
        if (fd < 0) {
            kavren_log(VOSS_LOG_ERROR, "***** DIAG EXT recvfrom m_EXTsock==-1 *****\r\n");
            sleep(1);
            continue;
        }
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fd, &readable);
        int ready = select(fd + 1, &readable, nullptr, nullptr, nullptr);
        if (ready < 0) {
            if (errno != EINTR) kavren_log(VOSS_LOG_ERROR, "DIAG client select failed: %s\n", strerror(errno));
            continue;
        }
        kavren_log(VOSS_LOG_DEBUG, "***** Waited for local data coming in :%d!!!\n", ready);
        // Reads behind the bytes kept from an unfinished packet. MSG_DONTWAIT keeps the thread
        // from blocking here if select reported data that is no longer there.
        ssize_t n = peercred_recvfrom(fd, state.buffer + state.received, DIAG_RX_BUFFER_SIZE - state.received,
                                      MSG_DONTWAIT, nullptr, nullptr, &kMasterPolicy);
        if (n < 0) {
            // These cases, EACCES included, go straight back to select without a log entry or a
            // pause; other errors wait a second so that a lasting one does not spin.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EACCES) continue;
            kavren_log(VOSS_LOG_ERROR, "***** DIAG EXT recvfrom error dwBytesTransferred < 0 *****\r\n");
            sleep(1);
            continue;
        }
        if (n == 0) continue;
        diagClientFeed(&state, static_cast<uint16_t>(n));
    }
    return nullptr;
}

// Succeeds once per process: a second call finds the socket set and returns -1. It can block for
// long, since registration waits for the master.
int diag_client_init(void) {
    kavren_log(VOSS_LOG_DEBUG, "[%s] enter\n", __func__);
    kavren_log(VOSS_LOG_DEBUG, "*****DIAG enter connectLocal()***\n");
    if (g_socket.load() >= 0) {
        kavren_log(VOSS_LOG_ERROR, "***** DIAG EXT Already bound/trying to bind*****");
        return -1;
    }
    kavren_log(VOSS_LOG_DEBUG, "*****DIAG create a unix socket \n");
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        kavren_log(VOSS_LOG_ERROR, "*****DIAG create socket error:%s(%d)\n", strerror(errno), errno);
        return -1;
    }
    // The process tag gives each client its own address. The length limit below leaves room in
    // sun_path for the terminating zero.
    std::string path = std::string("/tmp/client_") + get_process_tag();
    struct sockaddr_un addr;
    socklen_t addrLength;
    kavren_log(VOSS_LOG_DEBUG, "*****DIAG set AF_UNIX addr\n");
    // A socket file left by an earlier run would make the bind fail.
    if (path.size() <= 107 && sandbox_unix_address(path.c_str(), &addr, &addrLength) == 0) {
        unlink(addr.sun_path);
        if (bind(fd, reinterpret_cast<sockaddr *>(&addr), addrLength) == 0 && peercred_enable(fd) == 0) {
            // The socket file gets its mode, and peercred_enable has succeeded, before g_socket is
            // published, so no other thread uses a half-prepared socket.
            chmod(addr.sun_path, 0660);
            g_socket.store(fd);
        }
    }
    // Still -1 if any step above failed: path length, address, bind or peercred_enable.
    if (g_socket.load() < 0) {
        kavren_log(VOSS_LOG_ERROR, "*****DIAG bind socket error:%s(%d)\n", strerror(errno), errno);
        close(fd);
        return -1;
    }
    // Reports go out from now on: a command the master sends right after
    // the registration is answered.
    diagSetReportSender(SendLocalMsg);
    // Commands that arrive before the receive thread runs wait in the socket's queue.
    diagRegisterToMaster();
    kavren_log(VOSS_LOG_DEBUG, "start to create read_target_task\n");
    pthread_t thread;
    if (pthread_create(&thread, nullptr, DiagCommExtIfLocalRxTask, nullptr) != 0) {
        kavren_log(VOSS_LOG_ERROR, "pthread_create read_target_task error");
        return -1;
    }
    pthread_setname_np(thread, "diagLocalRx");
    pthread_detach(thread);
    kavren_log(VOSS_LOG_DEBUG, "[%s] complete\n", __func__);
    return 0;
}

}  // extern "C"
