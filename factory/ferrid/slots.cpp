// The slot table, the factory UART and the select loop.
#include "ferrid.h"

#include <cutils/properties.h>
#include <cutils/sockets.h>
#include <factoryutil.h>
#include <peercred/peercred.h>
#include <platform/sandbox.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace ferrid {

namespace {

FerridClientSlot g_slots[kSlotCount];
// Output that a slot's peer has not taken yet (under state_lock()); cut:
// the peer overflowed its queue and was shut down, awaiting removal.
struct SlotOutput {
    std::string queued;
    bool cut = false;
};
SlotOutput g_output[kSlotCount];
// Wakes the select loop when another thread queued output.
int g_wake[2] = {-1, -1};
termios g_saved_termios{};
bool g_have_saved = false;
char g_uart_path[129] = "/dev/ttyS1";

int SetSerialParms(int fd, const char *speed, const char *parity, const char *data_bits, const char *stop_bits,
                   bool hardware_flow, bool software_flow, bool echo)
{
    termios t{};
    if (tcgetattr(fd, &t) != 0) {
        loge("tcgetattr");
        return -1;
    }
    if (tcgetattr(fd, &g_saved_termios) != 0)
        loge("tcgetattr");
    else
        g_have_saved = true;
    speed_t baud = B115200;
    switch (std::atoi(speed) / 100) {
    case 3: baud = B300; break;
    case 6: baud = B600; break;
    case 12: baud = B1200; break;
    case 24: baud = B2400; break;
    case 48: baud = B4800; break;
    case 96: baud = B9600; break;
    case 192: baud = B19200; break;
    case 384: baud = B38400; break;
    case 576: baud = B57600; break;
    case 0:
        if (speed[0] == '0')
            baud = B0;
        break;
    default: break;
    }
    t.c_cflag = (t.c_cflag & ~tcflag_t(CBAUD)) | baud;
    t.c_cflag &= ~tcflag_t(CSIZE);
    const bool mark_or_space = parity[0] == 'M' || parity[0] == 'S';
    if (std::strcmp(data_bits, "5") == 0)
        t.c_cflag |= CS5;
    else if (std::strcmp(data_bits, "6") == 0)
        t.c_cflag |= CS6;
    else if (std::strcmp(data_bits, "7") == 0)
        t.c_cflag |= mark_or_space ? CS8 : CS7;
    else
        t.c_cflag |= CS8;
    if (std::strcmp(stop_bits, "1") == 0)
        t.c_cflag &= ~tcflag_t(CSTOPB);
    else
        t.c_cflag |= CSTOPB;
    t.c_iflag = software_flow ? (IGNBRK | IXON | IXOFF) : IGNBRK;
    t.c_oflag = 0;
    t.c_lflag = echo ? ECHO : (t.c_lflag & ~tcflag_t(ECHO));
    t.c_cc[VTIME] = 1;
    t.c_cc[VMIN] = 1;
    t.c_cflag &= ~tcflag_t(PARENB | PARODD);
    t.c_cflag |= CREAD | CLOCAL;
    if (parity[0] == 'E')
        t.c_cflag |= PARENB;
    else if (parity[0] == 'O')
        t.c_cflag |= PARENB | PARODD;
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        loge("tcsetattr");
        return -1;
    }
    int lines = 0;  // ptys have no modem lines: tolerated
    if (ioctl(fd, TIOCMGET, &lines) == 0) {
        lines |= TIOCM_RTS;
        ioctl(fd, TIOCMSET, &lines);
    }
    if (tcgetattr(fd, &t) == 0) {
        if (hardware_flow)
            t.c_cflag |= CRTSCTS;
        else
            t.c_cflag &= ~tcflag_t(CRTSCTS);
        tcsetattr(fd, TCSANOW, &t);
    }
    return 0;
}

// Allowed uids: a comma list; root and our own uid always pass.
std::vector<uid_t> allowed_uids()
{
    char value[PROPERTY_VALUE_MAX];
    property_get("ro.ferrid.allowed_uids", value, "0,1000,1001");
    std::vector<uid_t> uids;
    for (char *p = value; *p;) {
        char *end = nullptr;
        const unsigned long uid = std::strtoul(p, &end, 10);
        if (end == p)
            break;
        uids.push_back(uid_t(uid));
        p = *end == ',' ? end + 1 : end;
    }
    return uids;
}

// Whether the model begins with one of the comma-separated models of the
// setting (the per-device lists of the UART choice).
bool model_listed(const char *key, const char *model)
{
    if (!model[0])
        return false;
    char list[PROPERTY_VALUE_MAX];
    property_get(key, list, "");
    for (char *save = nullptr, *entry = strtok_r(list, ",", &save); entry; entry = strtok_r(nullptr, ",", &save))
        if (entry[0] && std::strncmp(model, entry, std::strlen(entry)) == 0)
            return true;
    return false;
}

void wake_loop()
{
    if (g_wake[1] >= 0) {
        const char b = 1;
        (void)!write(g_wake[1], &b, 1);
    }
}

// Under state_lock(): sends what waits for the slot's peer, as much as it
// takes now.
void flush_output(int id)
{
    SlotOutput &out = g_output[id];
    const int fd = g_slots[id].fd;
    if (fd < 0 || out.cut || out.queued.empty())
        return;
    ssize_t n;
    do
        n = send(fd, out.queued.data(), out.queued.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    if (n > 0)
        out.queued.erase(0, size_t(n));
    else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
        out.queued.clear();  // the peer is gone; its read end says so next
}

}  // namespace

ssize_t SendToSlot(int id, const char *bytes, size_t count)
{
    if (id < 0 || id >= kSlotCount)
        return -1;
    std::lock_guard<std::recursive_mutex> hold(state_lock());
    const int fd = g_slots[id].fd;
    SlotOutput &out = g_output[id];
    if (fd < 0 || out.cut)
        return -1;
    size_t sent = 0;
    if (out.queued.empty()) {
        ssize_t n;
        do
            n = send(fd, bytes, count, MSG_DONTWAIT | MSG_NOSIGNAL);
        while (n < 0 && errno == EINTR);
        if (n < 0 && errno == ENOTSOCK) {
            do
                n = write(fd, bytes, count);
            while (n < 0 && errno == EINTR);
            return n;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return -1;
        sent = n > 0 ? size_t(n) : 0;
        if (sent == count)
            return ssize_t(count);
    }
    if (out.queued.size() + (count - sent) > kPeerQueueMax) {
        // A peer that stopped reading: cut it off rather than stall the
        // UART and every other peer behind it.
        loge("%s does not read (%zu bytes waiting): disconnected", g_slots[id].name ? g_slots[id].name : "",
             out.queued.size());
        shutdown(fd, SHUT_RDWR);
        out.cut = true;
        out.queued.clear();
        wake_loop();
        return sent ? ssize_t(sent) : -1;
    }
    const bool was_empty = out.queued.empty();
    out.queued.append(bytes + sent, count - sent);
    if (was_empty)
        wake_loop();
    return ssize_t(count);
}

size_t SlotQueued(int id)
{
    if (id < 0 || id >= kSlotCount)
        return 0;
    std::lock_guard<std::recursive_mutex> hold(state_lock());
    return g_output[id].queued.size();
}

std::recursive_mutex &state_lock()
{
    static std::recursive_mutex lock;
    return lock;
}

bool PeerAllowed(int fd)
{
    ucred cred{};
    socklen_t length = sizeof(cred);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0)
        return false;
    for (uid_t uid : allowed_uids()) {
        const PeerPolicy policy{uid, nullptr, 0};
        if (peercred_allowed(&cred, &policy))
            return true;
    }
    const PeerPolicy none{0, nullptr, 0};
    return peercred_allowed(&cred, &none) == 1;
}

void ClearSlots()
{
    std::lock_guard<std::recursive_mutex> hold(state_lock());
    for (FerridClientSlot &slot : g_slots)
        slot = FerridClientSlot{};
    for (SlotOutput &out : g_output)
        out = SlotOutput{};
}

const char *GetSlotName(int id)
{
    if (id == kFerridId)
        return "FERRID";
    if (id == kRilId)
        return "RIL";
    if (id < 0 || id >= kSlotCount)
        return nullptr;
    std::lock_guard<std::recursive_mutex> hold(state_lock());
    return g_slots[id].name;
}

int GetSocketClientFd(int id)
{
    if (id < 0 || id >= kSlotCount)
        return -1;
    std::lock_guard<std::recursive_mutex> hold(state_lock());
    return g_slots[id].fd;
}

void InitSocketAcceptHandler(int id, int fd, AcceptHandler handler, const char *name)
{
    if (id < 0 || id >= kSlotCount)
        return;
    std::lock_guard<std::recursive_mutex> hold(state_lock());
    g_slots[id].listen_fd = fd;
    g_slots[id].on_accept = handler;
    g_slots[id].name = name;
    logd("%s(): %s, id(%d), fd(%d)", "InitSocketAcceptHandler", name, id, fd);
}

void InitSocketMessageHandler(int id, int fd, MessageHandler handler, const char *name)
{
    if (id < 0 || id >= kSlotCount)
        return;
    std::lock_guard<std::recursive_mutex> hold(state_lock());
    g_slots[id].fd = fd;
    g_slots[id].on_message = handler;
    g_slots[id].name = name;
    g_output[id] = SlotOutput{};
    logd("%s(): %s, id(%d), fd(%d)", "InitSocketMessageHandler", name, id, fd);
}

void SocketRemove(int id)
{
    std::lock_guard<std::recursive_mutex> hold(state_lock());
    if (id < 0 || id >= kSlotCount || g_slots[id].fd < 0) {
        loge("Can't remove a client : %s, %d", GetSlotName(id) ? GetSlotName(id) : "", id);
        return;
    }
    AddClientHistory(false, id, g_slots[id].fd);
    if (id == kUart) {
        CloseSerial(g_slots[id].fd);
        __atomic_store_n(&gUartFd, -1, __ATOMIC_SEQ_CST);
    } else {
        close(g_slots[id].fd);
    }
    g_slots[id].fd = -1;
    g_slots[id].on_message = nullptr;
    g_output[id] = SlotOutput{};
    if (g_slots[id].listen_fd < 0)
        g_slots[id].name = nullptr;
}

bool MakeLocalServer(const char *name, int id)
{
    const int fd = socket_local_server(name, ANDROID_SOCKET_NAMESPACE_ABSTRACT, SOCK_STREAM);
    if (fd < 0)
        return false;
    InitSocketAcceptHandler(id, fd, HandleAcceptClient, name);
    logd("%s(): %s Communication: Server_socket %d", "MakeLocalServer", name, fd);
    return true;
}

void HandleAcceptClient(int id)
{
    int listen_fd;
    {
        std::lock_guard<std::recursive_mutex> hold(state_lock());
        if (id < 0 || id >= kSlotCount)
            return;
        listen_fd = g_slots[id].listen_fd;
    }
    const int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        loge("%s(): accept fail (%s: %d)", "HandleAcceptClient", strerror(errno), errno);
        return;
    }
    const bool takes = id == 0 || id == 1 || id == 2 || id == 5 || id == 6 || id == 7;
    if (!takes) {
        close(fd);
        return;
    }
    if (!PeerAllowed(fd)) {
        loge("%s(): peer refused on %s", "HandleAcceptClient", GetSlotName(id));
        close(fd);
        return;
    }
    std::lock_guard<std::recursive_mutex> hold(state_lock());
    if (g_slots[id].fd >= 0)
        close(g_slots[id].fd);  // the newer connection replaces it
    InitSocketMessageHandler(id, fd, HandleMessageFromClients, g_slots[id].name);
    AddClientHistory(true, id, fd);
    if (id == kFactoryRecv)
        FlushPending(fd);
    if (id == kDiagApp && IsSupportOstaraLogicalUart() && !IsUartUsingAP())
        SwitchUartPath("+CPUART");
}

int OpenSerial(const char *path, const char *speed, const char *parity, const char *data_bits,
               const char *stop_bits, bool hardware_flow, bool software_flow)
{
    const int fd = sandbox_open(path, O_RDWR | O_NOCTTY | O_CLOEXEC, 0);
    logd("Transport file name: %s", path);
    if (fd < 0) {
        loge("%s: [%s] open - fd: %d, errno: [0x%x,%s]", "OpenSerial", path, fd, errno, strerror(errno));
        return -1;
    }
    if (SetSerialParms(fd, speed, parity, data_bits, stop_bits, hardware_flow, software_flow, true) != 0) {
        loge("%s: SetSerialParms - fd: %d, errno: [0x%x,%s]", "OpenSerial", fd, errno, strerror(errno));
        close(fd);
        return -1;
    }
    return fd;
}

void CloseSerial(int fd)
{
    if (fd < 0) {
        loge("CloseSerial fp < 0");
        return;
    }
    if (g_have_saved && tcsetattr(fd, TCSAFLUSH, &g_saved_termios) < 0)
        loge("tcsetattr < 0");
    close(fd);
}

void SetUartPath(const char *path)
{
    std::snprintf(g_uart_path, sizeof(g_uart_path), "%s", path);
}

const char *GetUartPath()
{
    return g_uart_path;
}

int UartFd()
{
    return __atomic_load_n(&gUartFd, __ATOMIC_SEQ_CST);
}

bool SetEcho(int fd, bool on)
{
    if (fd < 0)
        return false;
    std::lock_guard<std::recursive_mutex> hold(state_lock());
    return SetSerialParms(fd, "115200", "N", "8", "1", false, false, on) == 0;
}

bool ConnectToRmc()
{
    for (int tries = 0; tries < 30; ++tries) {
        const int fd = socket_local_client("FERRIDClient", ANDROID_SOCKET_NAMESPACE_ABSTRACT, SOCK_STREAM);
        if (fd >= 0) {
            InitSocketMessageHandler(kRmcClient, fd, HandleMessageFromClients, "RMCClient");
            return true;
        }
        sleep(1);
    }
    loge("Can't connect to RMC Client");
    return false;
}

int ConnectToUart()
{
    // 30 tries a second apart ("ro.ferrid.uart_open_tries").
    char value[PROPERTY_VALUE_MAX];
    property_get("ro.ferrid.uart_open_tries", value, "30");
    const int limit = std::atoi(value) > 0 ? std::atoi(value) : 30;
    for (int tries = 0; tries < limit; ++tries) {
        const int fd = OpenSerial(g_uart_path, "115200", "N", "8", "1", false, false);
        if (fd >= 0) {
            std::lock_guard<std::recursive_mutex> hold(state_lock());
            InitSocketMessageHandler(kUart, fd, HandleMessageFromClients, "UART");
            __atomic_store_n(&gUartFd, fd, __ATOMIC_SEQ_CST);
            return fd;
        }
        if (tries + 1 < limit)
            sleep(1);
    }
    loge("%s(): timeout", "ConnectToUart");
    return -1;
}

bool DisconnectToUart()
{
    std::lock_guard<std::recursive_mutex> hold(state_lock());
    if (g_slots[kUart].fd < 0) {
        loge("Can't Disconnect Uart");
        return false;
    }
    CloseSerial(g_slots[kUart].fd);
    g_slots[kUart].fd = -1;
    g_slots[kUart].on_message = nullptr;
    g_slots[kUart].name = nullptr;
    __atomic_store_n(&gUartFd, -1, __ATOMIC_SEQ_CST);
    return true;
}

int ConnectToOKRAD()
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        loge("%s: create socket failed.", "ConnectToOKRAD");
        return -1;
    }
    sockaddr_un address;
    socklen_t length;
    if (sandbox_unix_address("/data/.socket_stream", &address, &length) != 0 ||
        connect(fd, reinterpret_cast<sockaddr *>(&address), length) != 0) {
        loge("error OKRAD connect");
        close(fd);
        return -1;
    }
    InitSocketMessageHandler(kOkrad, fd, HandleMessageFromClients, "OKRAD");
    return fd;
}

bool IsUartUsingAP()
{
    const char *path = "/data/misc/radio/uart.txt";
    bool ap = true;
    if (!CheckFileExistance(path)) {
        logd("there is no uart setting file. so set ap uart mode");
        FactoryMakeDirectory("/data/misc/radio", 0775);
        SetText(path, "AP");
    } else {
        char text[4] = {};
        GetTextFromFile(path, text, 3);
        ap = !strcasestr(text, "CP");
    }
    logd("IsUartUsingAP is %s", ap ? "AP" : "CP");
    return ap;
}

int GetFerridStatus()
{
    char value[PROPERTY_VALUE_MAX];
    property_get("ril.ferrid_status", value, "0_0");
    int started = -1, booted = -1;
    std::sscanf(value, "%0004d_%02d", &started, &booted);
    if (started < 0 || booted < 0) {
        loge("FERRID_CONDITION is wrong!");
        return -1;
    }
    if (started == 0)
        return -1;
    return booted ? kStatusBooted : kStatusStarted;
}

int SelectUartPath(int argc, char **argv)
{
    char value[PROPERTY_VALUE_MAX];
    property_get("ro.boot.qnf_ferrid.tty", value, "");
    char model[PROPERTY_VALUE_MAX];
    property_get("ro.product.model", model, "");
    if (value[0] && !model_listed("ro.ferrid.argv_tty_models", model)) {
        SetUartPath(value);
    } else if (argc > 1) {
        SetUartPath(argv[1]);
    } else {
        char revision[PROPERTY_VALUE_MAX];
        property_get("ro.revision", revision, "");
        const bool vua2 = revision[0] && model[0] && std::atoi(revision) <= 2 &&
                          model_listed("ro.ferrid.vua2_models", model);
        SetUartPath(vua2 ? "/dev/ttyVUA2" : "/dev/ttyS1");
    }
    logd("gUartPath = %s", g_uart_path);
    if (IsSupportVntaLogicalUart()) {
        logd("VNTA project, skip checking console");
        return 0;
    }
    const char *slash = std::strrchr(g_uart_path, '/');
    const char *last = slash ? slash + 1 : g_uart_path;
    char name[65] = {};
    std::memcpy(name, last, strnlen(last, sizeof(name) - 1));
    FILE *consoles = sandbox_fopen("/proc/consoles", "r");
    if (!consoles) {
        loge("can't open console proc file");
        return 1;
    }
    char line[256];
    bool console = false;
    while (std::fgets(line, sizeof(line), consoles))
        if (name[0] && std::strncmp(line, name, std::strlen(name)) == 0)
            console = true;
    std::fclose(consoles);
    if (console) {
        loge("UART %s is used by console", name);
        return 1;
    }
    logd("UART %s is not used by console", name);
    return 0;
}

int ListenOnce()
{
    fd_set set, writable;
    FD_ZERO(&set);
    FD_ZERO(&writable);
    int width = 0;
    FerridClientSlot slots[kSlotCount];
    bool waiting[kSlotCount] = {};
    {
        std::lock_guard<std::recursive_mutex> hold(state_lock());
        std::memcpy(static_cast<void *>(slots), g_slots, sizeof(slots));
        for (int id = 0; id < kSlotCount; ++id)
            waiting[id] = !g_output[id].queued.empty() && !g_output[id].cut;
        if (g_wake[0] < 0 && pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0)
            g_wake[0] = g_wake[1] = -1;
    }
    for (int id = 0; id < kSlotCount; ++id) {
        const FerridClientSlot &slot = slots[id];
        for (int fd : {slot.fd, slot.listen_fd}) {
            if (fd >= 0 && fd < FD_SETSIZE) {
                FD_SET(fd, &set);
                width = fd + 1 > width ? fd + 1 : width;
            }
        }
        if (waiting[id] && slot.fd >= 0 && slot.fd < FD_SETSIZE)
            FD_SET(slot.fd, &writable);
    }
    if (width == 0)
        return -1;
    if (g_wake[0] >= 0 && g_wake[0] < FD_SETSIZE) {
        FD_SET(g_wake[0], &set);
        width = g_wake[0] + 1 > width ? g_wake[0] + 1 : width;
    }
    if (select(width, &set, &writable, nullptr, nullptr) < 1)
        return 0;
    if (g_wake[0] >= 0 && FD_ISSET(g_wake[0], &set)) {
        char drain[64];
        while (read(g_wake[0], drain, sizeof(drain)) > 0) {
        }
    }
    {
        std::lock_guard<std::recursive_mutex> hold(state_lock());
        for (int id = 0; id < kSlotCount; ++id)
            if (waiting[id] && slots[id].fd >= 0 && FD_ISSET(slots[id].fd, &writable) && g_slots[id].fd == slots[id].fd)
                flush_output(id);
    }
    static char buffer[kLineMax];
    for (int id = 0; id < kSlotCount; ++id) {
        const FerridClientSlot &slot = slots[id];
        if (slot.listen_fd >= 0 && slot.listen_fd < FD_SETSIZE && FD_ISSET(slot.listen_fd, &set) && slot.on_accept) {
            slot.on_accept(id);
            return 1;
        }
        if (slot.fd < 0 || slot.fd >= FD_SETSIZE || !FD_ISSET(slot.fd, &set))
            continue;
        std::memset(buffer, 0, sizeof(buffer));
        const ssize_t count = read(slot.fd, buffer, sizeof(buffer) - 1);
        // A hang-up (end of file) breaks the UART as a read error does.
        if (count <= 0 && id == kUart) {
            const int error = count < 0 ? errno : 0;
            loge("uart connection is broken (%s: %d)", count < 0 ? strerror(error) : "hang-up", error);
            DisconnectToUart();
            DoDumpState(0);
            continue;
        }
        if (slot.on_message)
            slot.on_message(id, buffer, int(count));
        if (id == kUart || id == kToolApp || id == kOkrad)
            CheckLine();
        return 1;
    }
    return 1;
}

void ListenFD()
{
    logd("%s()", "ListenFD");
    for (;;)
        if (ListenOnce() < 0)
            pause();
}

}  // namespace ferrid
