// The modem relay: the two AT line buffers, the relay thread PPP_ROUTER in
// its control and data modes, the dial and the "+++" escape, and bringing
// the modem up and down.
#include "modem.h"

#include <cutils/properties.h>
#include <devsim/devsim.h>
#include <voss/voss.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <termios.h>
#include <unistd.h>

ModemControl modemControl;
std::mutex atLock;
std::atomic<int> atWaiting{0};
std::atomic<uint8_t> previousCid{MODEM_NO_CID};
ChannelBuffer cpChannel, usbChannel;
bool modemRunning = false;
bool linkdownReported = false;

namespace {

std::mutex g_usbWriteLock, g_cpWriteLock;
int g_ppprdFd = -1;
int g_stopPipe[2] = {-1, -1};

// 0, or the errno of the write that failed (EIO when it wrote nothing).
int write_all(int fd, const void *data, size_t length)
{
    const char *p = static_cast<const char *>(data);
    while (length > 0) {
        const ssize_t n = write(fd, p, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        p += n;
        length -= size_t(n);
    }
    return 0;
}

int report_write(const char *device, int fd, size_t length, int error)
{
    if (error == 0)
        return 0;
    kavren_log(VOSS_LOG_ERROR, "write of %zu bytes to %s (fd=%d) failed: %s\n", length, device, fd,
               std::strerror(error));
    return -1;
}

// The argument of the cid requests is a 32-bit word the driver reads.
void ppprd_request(unsigned long request, const uint32_t *argument)
{
    if (devsim_ioctl(g_ppprdFd, request, const_cast<uint32_t *>(argument)) < 0)
        kavren_log(VOSS_LOG_ERROR, "ppprd ioctl 0x%lx error %s\n", request, std::strerror(errno));
}

int cp_link_status()
{
    return devsim_ioctl(cpChannel.fd, kCpLinkStatus, nullptr);
}

bool starts_with(const char *line, size_t length, const char *prefix)
{
    const size_t n = std::strlen(prefix);
    return length >= n && strncasecmp(line, prefix, n) == 0;
}

// Both AT devices: raw 115200 8N1 with RTS/CTS, one byte at a time.
void set_tty(int fd)
{
    termios t{};
    devsim_tcflush(fd, TCIFLUSH);
    if (devsim_tcgetattr(fd, &t) != 0)
        std::memset(&t, 0, sizeof(t));
    t.c_iflag = IGNPAR;
    t.c_oflag = 0;
    t.c_lflag = 0;
    t.c_cflag = B115200 | CS8 | CREAD | CLOCAL | CRTSCTS;
    cfsetispeed(&t, B115200);
    cfsetospeed(&t, B115200);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    t.c_cc[VERASE] = 8;
    t.c_cc[VEOF] = 4;
    t.c_cc[VEOL] = '\r';
    devsim_tcsetattr(fd, TCSANOW, &t);
}

int open_retrying(const char *path)
{
    for (;;) {
        const int fd = devsim_open(path, O_RDWR | O_NOCTTY);
        if (fd >= 0)
            return fd;
        kavren_log(VOSS_LOG_ERROR, "open %s error %s, retry\n", path, std::strerror(errno));
        sleep(1);
    }
}

void stack_reset()
{
    if (modemControl.ops.reset)
        modemControl.ops.reset();
}

void dial()
{
    char value[PROPERTY_VALUE_MAX];
    property_get(kCidProperty, value, "");
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(value, &end, 10);
    const bool positive = end != value && errno == 0 && v > 0;
    previousCid = positive ? uint8_t((v - 1) & 0xFF) : uint8_t(MODEM_NO_CID);

    const uint8_t cid = modemControl.modem_current_cid;
    char text[16];
    std::snprintf(text, sizeof(text), "%u", unsigned(cid) + 1);
    property_set(kCidProperty, text);

    modem_usb_write("\r\nCONNECT\r\n", 11);
    modemControl.mode = ACM_DATA_MODE;
    kavren_log(VOSS_LOG_INFO, " enter ACM_DATA_MODE, cid is %u\n", unsigned(cid));
    stack_reset();
    if (modemControl.ops.setCid)
        modemControl.ops.setCid(cid);
    const uint32_t argument = cid;
    ppprd_request(kPpprdSetCid, &argument);
    ppprd_request(kPpprdStart, nullptr);
}

// The first decimal number of an AT+CGDCONT= line names the context
// (1-based); one outside 1..255 names none.
void take_context(const char *line, size_t length)
{
    size_t i = 0;
    while (i < length && (line[i] < '0' || line[i] > '9'))
        ++i;
    if (i == length)
        return;
    unsigned long v = 0;
    for (; i < length && line[i] >= '0' && line[i] <= '9'; ++i)
        v = std::min(v * 10 + unsigned(line[i] - '0'), 1000ul);
    modemControl.modem_current_cid = (v >= 1 && v <= 255) ? uint8_t(v - 1) : uint8_t(MODEM_NO_CID);
}

void escape_to_control()
{
    modemControl.mode = ACM_CONTROL_MODE;
    modemControl.modem_current_cid = MODEM_NO_CID;
    kavren_log(VOSS_LOG_INFO, " Fallback to ACM_CONTROL_MODE, modem_current_cid is 0xFF\n");
    stack_reset();
    const uint32_t none = MODEM_NO_CID;
    ppprd_request(kPpprdStop, nullptr);
    ppprd_request(kPpprdClearCid, &none);
}

// A dial command: "ATD", an optional T (tone), then the packet-domain
// service code *99 or *98 (3GPP TS 27.007 10.2.1), then "#" or the "*"
// that begins its further fields ("ATD*99#", "ATDT*99***1#").
bool is_dial(const char *command, size_t size)
{
    if (!starts_with(command, size, "ATD"))
        return false;
    size_t i = 3;
    if (i < size && (command[i] == 'T' || command[i] == 't'))
        ++i;
    if (size - i < 4 || command[i] != '*' || command[i + 1] != '9' || (command[i + 2] != '9' && command[i + 2] != '8'))
        return false;
    return command[i + 3] == '#' || command[i + 3] == '*';
}

// A final reply line (after the line ends that lead it).
bool is_final_reply(const char *line, size_t length)
{
    while (length > 0 && (*line == '\r' || *line == '\n')) {
        ++line;
        --length;
    }
    return starts_with(line, length, "OK") || starts_with(line, length, "ERROR") ||
           starts_with(line, length, "+CME ERROR");
}

void handle_cp_ready()
{
    if (read_channel(&cpChannel) <= 0)
        return;
    while (const char *line = read_line(&cpChannel, 0)) {
        const size_t length = cpChannel.lineLength;
        at_dump_string("AT RESPONSE (string)", line, length);
        at_dump_buffer("AT RESPONSE (buffer)", line, length);
        // The deactivation at the end of a link is still waiting for its
        // reply once the modem is back in command mode.
        if (modemControl.mode == ACM_DATA_MODE || (atWaiting && is_final_reply(line, length)))
            modem_parse_lines(line, length);
        else
            modem_usb_write(line, length);
    }
}

void handle_usb_control()
{
    if (read_channel(&usbChannel) <= 0)
        return;
    while (modemControl.mode == ACM_CONTROL_MODE) {
        const char *line = read_line(&usbChannel, 1);
        if (!line)
            return;
        modem_handle_command(line, usbChannel.lineLength);
    }
    // A dial ended control mode: what the PC sent after its dial line is
    // the start of its PPP data.
    const size_t pending = usbChannel.writePos - usbChannel.readPos;
    if (pending > 0 && modemControl.ops.frameIn)
        modemControl.ops.frameIn(reinterpret_cast<const uint8_t *>(usbChannel.buffer + usbChannel.readPos),
                                 int(pending));
    channel_clear(&usbChannel);
}

void handle_usb_data()
{
    uint8_t chunk[kDataChunk];
    ssize_t n;
    do
        n = read(usbChannel.fd, chunk, sizeof(chunk));
    while (n < 0 && errno == EINTR);
    if (n <= 0)
        return;
    if (n >= 3 && starts_with(reinterpret_cast<const char *>(chunk), size_t(n), "+++")) {
        escape_to_control();
        return;
    }
    if (modemControl.ops.frameIn)
        modemControl.ops.frameIn(chunk, int(n));
}

void handle_ppprd()
{
    uint8_t packet[kDataChunk];
    ssize_t n;
    do
        n = read(g_ppprdFd, packet, sizeof(packet));
    while (n < 0 && errno == EINTR);
    if (n > 0 && modemControl.mode == ACM_DATA_MODE && modemControl.ops.relayFromCp)
        modemControl.ops.relayFromCp(packet, int(n));
}

}  // namespace

void channel_reset(ChannelBuffer *channel, int fd)
{
    channel->fd = fd;
    channel_clear(channel);
}

void channel_clear(ChannelBuffer *channel)
{
    std::memset(channel->buffer, 0, sizeof(channel->buffer));
    channel->readPos = channel->writePos = channel->lineLength = 0;
}

int read_channel(ChannelBuffer *channel)
{
    const size_t pending = channel->writePos - channel->readPos;
    if (pending == 0 || pending == kChannelBufferSize) {
        // Nothing left, or a line that never ended: start afresh.
        channel_clear(channel);
    } else if (channel->readPos > 0) {
        std::memmove(channel->buffer, channel->buffer + channel->readPos, pending);
        std::memset(channel->buffer + pending, 0, kChannelBufferSize - pending);
        channel->readPos = 0;
        channel->writePos = pending;
    }
    ssize_t n;
    do
        n = read(channel->fd, channel->buffer + channel->writePos, kChannelBufferSize - channel->writePos);
    while (n < 0 && errno == EINTR);
    if (n > 0) {
        linkdownReported = false;
        if (channel == &usbChannel && modemControl.echo)
            modem_usb_write(channel->buffer + channel->writePos, size_t(n));
        channel->writePos += size_t(n);
        return int(n);
    }
    const int error = errno;
    if (cp_link_status() != kCpLinkUp) {
        if (modemControl.mode == ACM_DATA_MODE && !linkdownReported) {
            kavren_log(VOSS_LOG_INFO, "%s: modem crash, send linkdown\n", "read_channel");
            modem_parse_lines("\r\nLINKDOWN\r\n", 12);
            linkdownReported = true;
        }
        sleep(1);
    }
    if (n == 0)
        return 0;
    kavren_log(VOSS_LOG_ERROR, "fd=%d: read error %s", channel->fd, std::strerror(error));
    return -1;
}

const char *read_line(ChannelBuffer *channel, int commandMode)
{
    const char *b = channel->buffer;
    const size_t end = std::min(channel->writePos, kChannelBufferSize);
    size_t p = channel->readPos;
    while (p < end && (b[p] == '\r' || b[p] == '\n'))
        ++p;
    for (; p < end; ++p) {
        const char c = b[p];
        if (c == '\r' || c == '\n' || (commandMode && (c == 0x1A || c == 0x1B)))
            break;
    }
    if (p >= end)
        return nullptr;
    size_t stop = p + 1;
    if (b[p] == '\r' && stop < end && b[stop] == '\n')
        ++stop;
    const char *line = b + channel->readPos;
    channel->lineLength = stop - channel->readPos;
    channel->readPos = stop;
    return line;
}

namespace {

void at_dump(const char *kind, const char *logFormat, const char *label, const char *data, size_t length,
             bool hex)
{
    if (get_log_level() < VOSS_LOG_INFO)
        return;
    char text[1024];
    int at = std::snprintf(text, sizeof(text), "Dump \"%s\" %s [len = %d]: \n", label, kind, int(length));
    const size_t shown = std::min<size_t>(length, 128);
    for (size_t i = 0; i < shown && at < int(sizeof(text)) - 1; ++i) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        at += hex ? std::snprintf(text + at, sizeof(text) - size_t(at), "%02x", c)
                  : std::snprintf(text + at, sizeof(text) - size_t(at), "%c", c);
        if ((i + 1) % 16 == 0 && at < int(sizeof(text)) - 1)
            text[at++] = '\n';
    }
    if (at < int(sizeof(text)) - 1)
        text[at++] = '\n';
    text[std::min(at, int(sizeof(text)) - 1)] = '\0';
    kavren_log(VOSS_LOG_INFO, logFormat, text);
}

}  // namespace

void at_dump_string(const char *label, const char *data, size_t length)
{
    at_dump("String", "AT DUMP STRING: %s", label, data, length, false);
}

void at_dump_buffer(const char *label, const char *data, size_t length)
{
    at_dump("Buffer", "AT DUMP BUFFER: %s", label, data, length, true);
}

extern "C" int modem_usb_write(const void *data, size_t length)
{
    int fd, error;
    {
        std::lock_guard<std::mutex> hold(g_usbWriteLock);
        fd = usbChannel.fd;
        if (fd < 0)
            return -1;
        error = write_all(fd, data, length);
    }
    return report_write(kUsbTtyDevice, fd, length, error);
}

extern "C" int modem_ppprd_write(const void *data, size_t length)
{
    if (g_ppprdFd < 0)
        return -1;
    ssize_t n;
    do
        n = write(g_ppprdFd, data, length);
    while (n < 0 && errno == EINTR);
    return n == ssize_t(length) ? 0 : -1;
}

extern "C" void modem_ppp_link_ended(void)
{
    int data = ACM_DATA_MODE;
    if (!modemControl.mode.compare_exchange_strong(data, ACM_CONTROL_MODE))
        return;  // the PC escaped already
    kavren_log(VOSS_LOG_INFO, " link ended, back to ACM_CONTROL_MODE\n");
    const uint32_t none = MODEM_NO_CID;
    ppprd_request(kPpprdStop, nullptr);
    ppprd_request(kPpprdClearCid, &none);
    modem_usb_write("\r\nNO CARRIER\r\n", 14);
}

int modem_cp_write(const void *data, size_t length)
{
    int fd, error;
    {
        std::lock_guard<std::mutex> hold(g_cpWriteLock);
        fd = cpChannel.fd;
        if (fd < 0)
            return -1;
        error = write_all(fd, data, length);
    }
    return report_write(kCpAtDevice, fd, length, error);
}

void modem_handle_command(const char *line, size_t length)
{
    at_dump_string("AT COMMAND (string)", line, length);
    at_dump_buffer("AT COMMAND (buffer)", line, length);
    // The command itself starts after line ends left from the last one.
    size_t skip = 0;
    while (skip < length && (line[skip] == '\r' || line[skip] == '\n'))
        ++skip;
    const char *command = line + skip;
    const size_t size = length - skip;
    if (starts_with(command, size, "ATE0")) {
        modemControl.echo = 0;
    } else if (starts_with(command, size, "ATE1")) {
        modemControl.echo = 1;
    } else if (is_dial(command, size)) {
        dial();
        return;
    } else if (starts_with(command, size, "AT+CGDCONT=")) {
        take_context(command, size);
    }
    modem_cp_write(line, length);
}

void *ppp_router(void *)
{
    pthread_setname_np(pthread_self(), "PPP_ROUTER");
    for (;;) {
        pollfd p[4] = {{cpChannel.fd, POLLIN, 0},
                       {usbChannel.fd, POLLIN, 0},
                       {g_ppprdFd, POLLIN, 0},
                       {g_stopPipe[0], POLLIN, 0}};
        const int n = poll(p, 4, -1);
        if (n < 0) {
            if (errno != EINTR)
                kavren_log(VOSS_LOG_ERROR, "select returned %d, seems error, continue\r\n", n);
            continue;
        }
        const short ready = POLLIN | POLLHUP | POLLERR;
        if (p[0].revents & ready)
            handle_cp_ready();
        if (p[1].revents & ready) {
            if (modemControl.mode == ACM_CONTROL_MODE)
                handle_usb_control();
            else
                handle_usb_data();
        }
        if (p[2].revents & ready)
            handle_ppprd();
        if (p[3].revents & ready) {
            ppprd_request(kPpprdStop, nullptr);
            sem_post(&modemControl.routerExit);
            return nullptr;
        }
    }
}

void modem_init()
{
    PppRegisterOps(&modemControl.ops);
    if (modemControl.ops.init)
        modemControl.ops.init();
    if (pipe2(g_stopPipe, O_CLOEXEC) != 0) {
        std::perror("init pipe");
        std::exit(1);
    }
    sem_init(&modemControl.routerExit, 0, 0);
    sem_init(&modemControl.atResponse, 0, 0);
    modemControl.modem_current_cid = MODEM_NO_CID;
    modemControl.mode = ACM_CONTROL_MODE;
    atWaiting = 0;

    const int cp = open_retrying(kCpAtDevice);
    set_tty(cp);
    channel_reset(&cpChannel, cp);
    const int usb = open_retrying(kUsbTtyDevice);
    set_tty(usb);
    {
        std::lock_guard<std::mutex> hold(g_usbWriteLock);
        channel_reset(&usbChannel, usb);
    }
    g_ppprdFd = open_retrying(kPppDataDevice);
    linkdownReported = false;

    modemControl.echo = 1;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    const int r = pthread_create(&modemControl.routerThread, &attr, ppp_router, nullptr);
    pthread_attr_destroy(&attr);
    if (r != 0) {
        errno = r;
        std::perror("pthread_create");
        std::exit(1);
    }
    kavren_log(VOSS_LOG_INFO, "%s OK\n", "modem_init");
}

void modem_deinit()
{
    if (modemControl.ops.deinit)
        modemControl.ops.deinit();
    if (modemControl.mode == ACM_DATA_MODE)
        modem_ppp_terminate(modemControl.modem_current_cid);

    (void)!write(g_stopPipe[1], "term", 4);
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += 10;
    while (sem_clockwait(&modemControl.routerExit, CLOCK_MONOTONIC, &until) != 0 && errno == EINTR) {
    }

    devsim_tcflush(usbChannel.fd, TCIOFLUSH);
    {
        std::lock_guard<std::mutex> hold(g_usbWriteLock);
        devsim_close(usbChannel.fd);
        channel_reset(&usbChannel, -1);
    }
    devsim_close(g_ppprdFd);
    g_ppprdFd = -1;
    devsim_tcflush(cpChannel.fd, TCIOFLUSH);
    {
        std::lock_guard<std::mutex> hold(g_cpWriteLock);
        devsim_close(cpChannel.fd);
        channel_reset(&cpChannel, -1);
    }
    close(g_stopPipe[0]);
    close(g_stopPipe[1]);
    g_stopPipe[0] = g_stopPipe[1] = -1;

    sem_destroy(&modemControl.routerExit);
    sem_destroy(&modemControl.atResponse);
    modemControl.routerThread = pthread_t{};
    modemControl.ops = PppStackOps{};
    modemControl.mode = ACM_CONTROL_MODE;
    modemControl.modem_current_cid = 0;
    modemControl.echo = 0;
    {
        std::lock_guard<std::mutex> hold(atLock);
        modemControl.atResult = modemControl.ipValid = 0;
        modemControl.ipv4Address = modemControl.primaryDns = modemControl.secondaryDns = 0;
        std::memset(modemControl.ipv6Address, 0, sizeof(modemControl.ipv6Address));
    }
    kavren_log(VOSS_LOG_INFO, "%s OK\n", "modem_deinit");
}
