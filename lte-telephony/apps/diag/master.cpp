// The master socket: client registrations, AT switches and client reports;
// assembly of PC command packets and their routing.
#include "diag_core.h"

#include "commands/commands.h"

#include <diag/diag_al.h>
#include <diagmedia/media.h>
#include <peercred/peercred.h>
#include <platform/clock.h>
#include <platform/sandbox.h>

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const char kMasterPath[] = "/tmp/master_cmi_socket";

int g_socket = -1;
int g_handler = 0;
int g_expiryTimer = 0;
uint8_t *g_buffer = nullptr;
DiagClientSlot g_slots[DIAG_CLIENT_SLOT_COUNT];
int g_atServer = -1;

// A client packet that spans datagrams is assembled per sender, without
// the media-output lock: a sender that stops half-way or announces more
// than a datagram can carry holds up nobody else. All on the event loop.
constexpr uint32_t kClientPacketMax = DIAG_RX_BUFFER_SIZE;
constexpr int kOpenPacketSenders = 16;

struct OpenPacket {
    bool used = false;
    char sender[sizeof(sockaddr_un::sun_path) + 16] = {};
    uint32_t have = 0;
    int64_t startedNs = 0;
    uint8_t bytes[kClientPacketMax];
};
OpenPacket g_open[kOpenPacketSenders];

// Registrations, AT switches and reports: diag's own users and root only,
// so no other process takes nvm's or kavren's commands or the UART.
const PeerPolicy kClientPolicy = {1000, nullptr, 0};

uint32_t le32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

bool samePath(const DiagClientSlot &slot, const char *path) {
    return strncmp(slot.address.sun_path, path, sizeof slot.address.sun_path) == 0;
}

void registerClient(const uint8_t *p, uint32_t length, const char *sender) {
    kavren_log(VOSS_LOG_INFO, "*****DIAG Receive CMM register message:%s!!!\n", sender);
    if (length < 36) {
        kavren_log(VOSS_LOG_ERROR, "register message of %u bytes ignored", length);
        return;
    }
    for (int i = 0; i < DIAG_CLIENT_SLOT_COUNT; ++i) {
        DiagClientSlot &slot = g_slots[i];
        if (slot.used) {
            if (samePath(slot, sender)) {
                kavren_log(VOSS_LOG_INFO, " client[%d] %s is already registered !\n", i, sender);
                return;
            }
            continue;
        }
        memset(&slot.address, 0, sizeof slot.address);
        slot.address.sun_family = AF_UNIX;
        strncpy(slot.address.sun_path, sender, sizeof slot.address.sun_path - 1);
        slot.firstCommandId = le32(p + 20);
        slot.lastCommandId = le32(p + 24);
        slot.lastReportId = le32(p + 28);
        slot.firstReportId = le32(p + 32);
        slot.used = 1;
        return;
    }
}

void atSwitch(const char *sender) {
    kavren_log(VOSS_LOG_INFO, "*****DIAG Receive AT switch message:%s!!!\n", sender);
    if (g_atServer < 0) {
        for (int i = 0; i < DIAG_CLIENT_SLOT_COUNT; ++i)
            if (g_slots[i].used && samePath(g_slots[i], sender)) {
                g_atServer = i;
                break;
            }
        if (g_atServer < 0) {
            kavren_log(VOSS_LOG_ERROR, "AT server not registered");
            return;
        }
    }
    diagStartMedium(4);
}

uint32_t announced(const uint8_t *p) { return le32(p); }

bool validLength(uint32_t length) { return length >= DIAG_HEADER_SIZE && length <= kClientPacketMax; }

OpenPacket *findOpen(const char *sender) {
    for (OpenPacket &o : g_open)
        if (o.used && strncmp(o.sender, sender, sizeof o.sender) == 0) return &o;
    return nullptr;
}

void dropOpen(OpenPacket *o, const char *why) {
    if (!o || !o->used) return;
    kavren_log(VOSS_LOG_ERROR, "client packet from %s dropped (%s, %u bytes held)\n", o->sender, why, o->have);
    o->used = false;
    o->have = 0;
}

OpenPacket *openFor(const char *sender) {
    OpenPacket *slot = nullptr;
    for (OpenPacket &o : g_open)
        if (!o.used) {
            slot = &o;
            break;
        }
    if (!slot) {
        // Every entry busy: the oldest unfinished packet gives way.
        slot = &g_open[0];
        for (OpenPacket &o : g_open)
            if (o.startedNs < slot->startedNs) slot = &o;
        dropOpen(slot, "too many unfinished packets");
    }
    slot->used = true;
    slot->have = 0;
    slot->startedNs = platform::monotonic_now_ns();
    snprintf(slot->sender, sizeof slot->sender, "%s", sender);
    return slot;
}

// One whole client packet: a control message or a report for the media.
void deliver(const uint8_t *p, uint32_t length, const char *sender) {
    if (length >= 6 && p[4] == 9) {
        if (p[5] == 0x30) registerClient(p, length, sender);
        else if (p[5] == DIAG_SERVICE_AT_SWITCH) atSwitch(sender);
        return;
    }
    pthread_mutex_t *lock = diagReportSenderLock();
    diagMediaLockFor(lock);
    diagSendToMedia(p, length);
    pthread_mutex_unlock(lock);
}

// When each PC medium's stream last brought bytes (event loop only).
struct PcStreamClock {
    const DiagChunkState *state;
    int64_t lastNs;
};
PcStreamClock g_pcStreams[8];

int64_t &lastBytesAt(const DiagChunkState *state) {
    PcStreamClock *oldest = &g_pcStreams[0];
    for (PcStreamClock &c : g_pcStreams) {
        if (c.state == state) return c.lastNs;
        if (c.lastNs < oldest->lastNs) oldest = &c;
    }
    oldest->state = state;
    oldest->lastNs = platform::monotonic_now_ns();
    return oldest->lastNs;
}

int expireOnTimer(int, void *) {
    diagMasterExpirePackets();
    return 0;
}

void sendToCp(const uint8_t *data, uint32_t length) {
    kavren_log(VOSS_LOG_INFO, "*****dispatchServiceForSAP sent data to CP***\n");
    while (length > 0) {
        const uint32_t piece = length > 2000 ? 2000 : length;
        diagSendToCP(CP_DIAG_DATA, data, piece);
        data += piece;
        length -= piece;
    }
}

}  // namespace

extern "C" {

const DiagClientSlot *diagMasterSlot(int index) {
    return index >= 0 && index < DIAG_CLIENT_SLOT_COUNT ? &g_slots[index] : nullptr;
}

void diagMasterReset(void) {
    memset(g_slots, 0, sizeof g_slots);
    g_atServer = -1;
    for (OpenPacket &o : g_open) {
        o.used = false;
        o.have = 0;
    }
}

void diagInstallProgram(void) {
    static DiagProgram program;
    program.firstCommandId = diagOwnCommandFirst();
    program.lastCommandId = diagOwnCommandLast();
    program.table = diagCommandTable();
    program.lastReportId = 0;
    program.firstReportId = 0;
    program.module = 2;
    program.outOfRangeId = 3;
    program.unknownTypeId = 4;
    program.specialId = 5;
    diagSetProgram(&program);
}

int diagMasterInit(void) {
    diagMasterReset();
    while ((g_socket = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) < 0)
        kavren_log(VOSS_LOG_ERROR, "create server socket error:%s\n", strerror(errno));
    fcntl(g_socket, F_SETFL, fcntl(g_socket, F_GETFL) | O_NONBLOCK);
    sandbox_unlink(kMasterPath);
    sockaddr_un addr{};
    socklen_t length = sizeof addr;
    int r = sandbox_unix_address(kMasterPath, &addr, &length);
    if (r == 0) r = bind(g_socket, reinterpret_cast<sockaddr *>(&addr), length);
    if (r != 0) {
        kavren_log(VOSS_LOG_ERROR, "bind server socket on %s error:%s\n", kMasterPath, strerror(errno));
        close(g_socket);
        g_socket = -1;
        return r;
    }
    sandbox_chmod(kMasterPath, 0660);
    peercred_enable(g_socket);
    if (!g_buffer) g_buffer = static_cast<uint8_t *>(malloc(DIAG_RX_BUFFER_SIZE));
    g_handler = utlSetFdEventHandler(UTL_EVENT_TYPE_FD, 2, g_socket, diagMasterOnMessage, nullptr);
    // Unfinished packets of senders that went quiet are dropped from here.
    const utlRelativeTime_T period = {1, 0};
    if (g_expiryTimer <= 0) g_expiryTimer = utlStartTimer(&period, -1, expireOnTimer, nullptr);
    return 0;
}

void diagMasterDeinit(void) {
    if (g_handler > 0) utlDeleteEventHandler(g_handler);
    g_handler = 0;
    if (g_expiryTimer > 0) utlStopTimer(g_expiryTimer);
    g_expiryTimer = 0;
    if (g_socket >= 0) close(g_socket);
    g_socket = -1;
    free(g_buffer);
    g_buffer = nullptr;
}

int diagMasterOnMessage(int fd, void *) {
    sockaddr_un from{};
    socklen_t fromLength = sizeof from;
    struct ucred cred = {};
    const ssize_t n =
        peercred_recvfrom_cred(fd, g_buffer, DIAG_RX_BUFFER_SIZE, 0, &from, &fromLength, &kClientPolicy, &cred);
    if (n < 0) {
        if (errno == EACCES) kavren_log(VOSS_LOG_ERROR, "master socket: datagram from a refused peer dropped");
        return 0;
    }
    char sender[sizeof from.sun_path + 1] = {};
    if (fromLength > offsetof(sockaddr_un, sun_path))
        memcpy(sender, from.sun_path,
               fromLength - offsetof(sockaddr_un, sun_path) < sizeof from.sun_path
                   ? fromLength - offsetof(sockaddr_un, sun_path)
                   : sizeof from.sun_path);
    // Unbound senders are told apart by their process.
    char key[sizeof sender + 16];
    if (sender[0]) snprintf(key, sizeof key, "%s", sender);
    else snprintf(key, sizeof key, "pid %d", static_cast<int>(cred.pid));
    diagMasterHandleDatagramFrom(g_buffer, static_cast<size_t>(n), sender, key);
    return 0;
}

void diagMasterHandleDatagram(const uint8_t *data, size_t length, const char *sender) {
    diagMasterHandleDatagramFrom(data, length, sender, sender);
}

void diagMasterHandleDatagramFrom(const uint8_t *data, size_t length, const char *sender, const char *key) {
    diagMasterExpirePackets();
    OpenPacket *open = findOpen(key);
    if (length == 0) {
        kavren_log(VOSS_LOG_ERROR, "Something is wrong of the client socket!\n");
        dropOpen(open, "empty datagram");
        return;
    }
    const uint8_t *p = data;
    size_t left = length;
    if (open) {
        // The rest of this sender's packet: first its length word, then
        // up to the length it announces.
        while (open->have < 4 && left > 0) {
            open->bytes[open->have++] = *p++;
            --left;
        }
        if (open->have < 4) return;
        const uint32_t total = announced(open->bytes);
        if (!validLength(total)) {
            kavren_log(VOSS_LOG_ERROR, "client packet of %u bytes refused\n", total);
            dropOpen(open, "bad length");
            return;  // the rest of the datagram cannot be framed
        }
        const size_t take = left < total - open->have ? left : total - open->have;
        memcpy(open->bytes + open->have, p, take);
        open->have += static_cast<uint32_t>(take);
        p += take;
        left -= take;
        if (open->have < total) return;
        open->used = false;
        deliver(open->bytes, total, sender);
        open->have = 0;
    }
    while (left > 0) {
        if (left < 4) {
            OpenPacket *o = openFor(key);
            memcpy(o->bytes, p, left);
            o->have = static_cast<uint32_t>(left);
            return;
        }
        const uint32_t total = announced(p);
        if (!validLength(total)) {
            kavren_log(VOSS_LOG_ERROR, "client packet of %u bytes from %s refused\n", total, key);
            return;
        }
        if (left < total) {
            OpenPacket *o = openFor(key);
            memcpy(o->bytes, p, left);
            o->have = static_cast<uint32_t>(left);
            return;
        }
        deliver(p, total, sender);  // whole in this datagram: no copy
        p += total;
        left -= total;
    }
}

void diagMasterExpirePackets(void) {
    const int64_t now = platform::monotonic_now_ns();
    for (OpenPacket &o : g_open)
        if (o.used && now - o.startedNs >= DIAG_CLIENT_PACKET_TIMEOUT_MS * 1000000LL) dropOpen(&o, "time-out");
}

int diagMasterOpenPackets(void) {
    int n = 0;
    for (const OpenPacket &o : g_open) n += o.used;
    return n;
}

int diagMasterSendToClient(int slot, const void *data, uint32_t length) {
    if (g_socket < 1 || slot < 0 || slot >= DIAG_CLIENT_SLOT_COUNT) return -1;
    const DiagClientSlot &s = g_slots[slot];
    const ssize_t n = sendto(g_socket, data, length, MSG_DONTWAIT | MSG_NOSIGNAL,
                             reinterpret_cast<const sockaddr *>(&s.address), sizeof s.address);
    if (n < 0) kavren_log(VOSS_LOG_ERROR, "Error sending message to client: %s", strerror(errno));
    else if (static_cast<uint32_t>(n) != length)
        kavren_log(VOSS_LOG_ERROR, "Error sending message to client: %d of %d bytes sent", static_cast<int>(n),
                   static_cast<int>(length));
    return static_cast<int>(n);
}

void diagCommRxFromPC(DiagChunkState *state, uint16_t n) {
    const int64_t now = platform::monotonic_now_ns();
    int64_t &last = lastBytesAt(state);
    if ((state->expected || state->received) && now - last >= DIAG_PC_FRAME_TIMEOUT_MS * 1000000LL) {
        // A frame whose bytes stopped coming: the new bytes start afresh.
        kavren_log(VOSS_LOG_ERROR, "PC frame unfinished (%u of %u bytes): dropped\n", state->received,
                   state->expected);
        const uint16_t at = state->expected > DIAG_RX_BUFFER_SIZE ? 0 : state->received;
        if (at) memmove(state->buffer, state->buffer + at, n);
        state->expected = 0;
        state->received = 0;
    }
    last = now;
    for (;;) {
        if (state->expected == 0) {
            const uint8_t *b = state->buffer;
            const uint32_t have = static_cast<uint32_t>(state->received) + n;
            const uint32_t length = have >= 4 ? static_cast<uint32_t>(b[0] | b[1] << 8) : 0;
            if (have >= 4 && length < DIAG_HEADER_SIZE) {
                // Not a frame start: skip its length word and look again.
                kavren_log(VOSS_LOG_ERROR, "PC frame length %u below its header: skipped\n", length);
                memmove(state->buffer, state->buffer + 4, have - 4);
                state->received = 0;
                n = static_cast<uint16_t>(have - 4);
                if (n == 0) return;
                continue;
            }
            if (have >= 6 && (b[4] & 0x80) && length > DIAG_RX_BUFFER_SIZE && b[5] != 4 && b[5] != 10) {
                // Nothing would ever be done with it: not waited for.
                kavren_log(VOSS_LOG_ERROR, "PC frame of %u bytes for the AP refused\n", length);
                state->received = 0;
                return;
            }
            if (have <= 15) {
                state->received = static_cast<uint16_t>(have);
                return;
            }
            state->state = 0;
            state->current = 0;
            state->dataOffset = 0;
            state->complete = 0;
        }
        // Bytes of this piece in the buffer ahead of the new ones.
        const uint16_t base = state->expected > DIAG_RX_BUFFER_SIZE ? 0 : state->received;
        const uint16_t used = diagCommSetChunk(state, n, 1);
        if (state->expected == 0) return;  // dropped: shorter than a header
        const uint16_t piece = static_cast<uint16_t>(base + state->current);
        if (!state->complete) {
            if (state->expected > DIAG_RX_BUFFER_SIZE) diagMasterDispatch(state, piece);
            return;
        }
        diagMasterDispatch(state, state->expected > DIAG_RX_BUFFER_SIZE ? piece : state->received);
        const uint16_t rest = static_cast<uint16_t>(n - used);
        state->expected = 0;
        state->received = 0;
        if (rest == 0) return;
        memmove(state->buffer, state->buffer + piece, rest);
        n = rest;
    }
}

void diagMasterDispatch(DiagChunkState *state, uint16_t length) {
    const uint8_t *b = state->buffer;
    const uint8_t sap = static_cast<uint8_t>(state->sap);
    kavren_log(VOSS_LOG_DEBUG, ">>> data_offset:%d, SAP:%d\r\n", state->dataOffset, sap);
    if (!(sap & 0x80)) {
        sendToCp(b, length);
        return;
    }
    const bool fragment = state->expected > DIAG_RX_BUFFER_SIZE;
    if (fragment || length < DIAG_HEADER_SIZE) {
        // A piece of a long packet: its header is gone, nothing to execute.
        kavren_log(VOSS_LOG_ERROR, "Fragmented Diag command received, current:%u, total:%u, recv:%u",
                   state->current, state->expected, state->received);
        return;
    }
    const uint32_t payloadLength = static_cast<uint32_t>(length) - DIAG_HEADER_SIZE;
    switch (sap & 0x7F) {
    case 1: {
        const uint32_t id = le32(b + 8);
        kavren_log(VOSS_LOG_DEBUG, ">>>>>Command Server: CommID %d\r\n", static_cast<int>(id));
        if (id >= diagOwnCommandFirst() && id <= diagOwnCommandLast()) {
            kavren_log(VOSS_LOG_DEBUG, ">>>>>Command Server: It's my command, I will process!\r\n");
            diagDispatchCommand(id, b + DIAG_HEADER_SIZE, payloadLength);
            break;
        }
        kavren_log(VOSS_LOG_DEBUG, ">>>>>Command Server: It's not my command, Dispatch to clients!\r\n");
        for (int i = 0; i < DIAG_CLIENT_SLOT_COUNT; ++i) {
            const DiagClientSlot &s = g_slots[i];
            if (s.used && id >= s.firstCommandId && id <= s.lastCommandId) {
                kavren_log(VOSS_LOG_DEBUG, ">>>>>Command Server: transfer to %s!\r\n", s.address.sun_path);
                diagMasterSendToClient(i, b, length);
                break;
            }
        }
        break;
    }
    case 0:
        kavren_log(VOSS_LOG_DEBUG, ">>>>>Internal Service: Service %d\r\n", b[5]);
        diagInternalService(b[5], b + DIAG_HEADER_SIZE, payloadLength);
        break;
    case 3:
        kavren_log(VOSS_LOG_DEBUG, ">>>>>Fixups Command Server: CommID %d\r\n", static_cast<int>(le32(b + 8)));
        break;
    default:
        break;
    }
    if (b[5] == 4 || b[5] == 10) sendToCp(b, length);
}

void diagSwitchToATcmdServer(void) {
    if (g_atServer < 0 || !InUARTProduction_Mode()) return;
    diagStopMedium(4);
    kavren_log(VOSS_LOG_INFO, "Switching to ATcmd server");
    uint8_t message[16] = {};
    message[0] = 16;
    message[4] = DIAG_SAP_AP;
    message[5] = DIAG_SERVICE_AT_SWITCH;
    diagMasterSendToClient(g_atServer, message, sizeof message);
}

void diagInternalService(uint8_t service, const uint8_t *, uint32_t) {
    if (service == 0) {
        const char *text = diagTraceDatabaseIdText();
        const uint32_t length = static_cast<uint32_t>(strlen(text)) + 1;
        uint8_t *packet = static_cast<uint8_t *>(malloc(DIAG_HEADER_SIZE + length));
        usbRaiseEstablished();
        if (!packet) return;
        memcpy(packet + DIAG_HEADER_SIZE, text, length);
        diagMediaLockWant(1);
        diagSendReport(1, 0xFFFF, 0, packet, length);
        diagMediaLockWant(-1);
        return;
    }
    if (service == 8 || service > 10) {
        diagTrace(2, 6, {static_cast<int>(service)});
    }
}

}  // extern "C"
