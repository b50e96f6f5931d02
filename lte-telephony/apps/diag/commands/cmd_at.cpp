// The AT interface to the CP's channel "/dev/cptty8", the UART hand-back
// and the shell command.
#include "commands.h"

#include "diag_core.h"

#include <devsim/devsim.h>
#include <platform/sandbox.h>
#include <voss/voss.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>

namespace {

const char kChannel[] = "/dev/cptty8";

std::atomic<bool> g_running{false};
int g_channel = -1;
int g_pipe[2] = {-1, -1};
pthread_t g_thread;

void closePipe() {
    for (int &fd : g_pipe) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

// Lines end at CR; the byte after each CR (its LF) is skipped, and what
// follows the last CR is not kept.
void traceLines(const char *bytes, size_t n) {
    size_t start = 0;
    while (start < n) {
        const void *cr = memchr(bytes + start, '\r', n - start);
        if (!cr) break;
        const size_t end = static_cast<size_t>(static_cast<const char *>(cr) - bytes);
        char line[512];
        const size_t length = end - start;
        memcpy(line, bytes + start, length);
        line[length] = '\0';
        diagTrace(2, 11, {length ? line : " "});
        start = end + 2;  // the CR and the byte after it
    }
}

void *atTask(void *) {
    pthread_setname_np(pthread_self(), "ATCmdIF");
    kavren_log(VOSS_LOG_INFO, "ATCmdIF task created");
    const int channel = g_channel, control = g_pipe[0];
    char buffer[512];
    for (;;) {
        pollfd p[2] = {{channel, POLLIN, 0}, {control, POLLIN, 0}};
        if (poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            kavren_log(VOSS_LOG_ERROR, "Failed to recv atcmd:%s\n", strerror(errno));
            usleep(100 * 1000);
            continue;
        }
        if (p[1].revents) {
            char b;
            if (read(control, &b, 1) == 1) {
                devsim_close(channel);
                kavren_log(VOSS_LOG_INFO, "ATCmdIF task exited");
                return nullptr;
            }
            kavren_log(VOSS_LOG_ERROR, "pipe read error:%s\n", strerror(errno));
            continue;
        }
        if (!p[0].revents) continue;
        const ssize_t n = read(channel, buffer, sizeof buffer - 1);
        if (n <= 0) {
            // A hung-up channel: poll its control pipe only, for a second.
            pollfd c = {control, POLLIN, 0};
            poll(&c, 1, 1000);
            continue;
        }
        traceLines(buffer, static_cast<size_t>(n));
    }
}

void configure(int fd) {
    fcntl(fd, F_SETFL, 0);
    devsim_tcflush(fd, TCIFLUSH);
    termios t{};
    devsim_tcgetattr(fd, &t);
    t.c_iflag = IGNPAR;
    t.c_oflag = 0;
    t.c_lflag = 0;
    t.c_cflag = B115200 | CS8 | CREAD | CLOCAL | CRTSCTS;
    cfsetispeed(&t, B115200);
    cfsetospeed(&t, B115200);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    devsim_tcsetattr(fd, TCSANOW, &t);
}

bool atText(uint8_t c) { return (c >= 0x20 && c <= 0x7E) || c == '\t' || c == 26; }

}  // namespace

extern "C" {

int diagAtIfRunning(void) { return g_running.load(); }

void diagBackToATcmdServer(const uint8_t *, uint32_t) {
    diagTrace(2, 7);
    if (!diagCommandsQuick()) sleep(1);
    kavren_log(VOSS_LOG_INFO, "%s: close diag", "AT_SER");
    diagSwitchToATcmdServer();
}

void atIfStart(const uint8_t *, uint32_t) {
    if (g_running) {
        diagTrace(2, 8);
        return;
    }
    const int fd = devsim_open(kChannel, O_RDWR | O_NOCTTY);
    if (fd < 0) {
        printf("Error opening device %s\n", kChannel);
        fflush(stdout);
        return;
    }
    configure(fd);
    if (pipe2(g_pipe, O_CLOEXEC) != 0) {
        kavren_log(VOSS_LOG_ERROR, "failed to create pipe");
        devsim_close(fd);
        return;
    }
    g_channel = fd;
    const int r = pthread_create(&g_thread, nullptr, atTask, nullptr);
    if (r != 0) {
        kavren_log(VOSS_LOG_ERROR, "pthread_create error:%s", strerror(r));
        devsim_close(fd);
        g_channel = -1;
        closePipe();
        return;
    }
    g_running = true;
}

void atIfStop(const uint8_t *, uint32_t) {
    if (!g_running) {
        diagTrace(2, 13);
        return;
    }
    const char stop = 9;
    while (write(g_pipe[1], &stop, 1) < 0 && errno == EINTR) {
    }
    pthread_join(g_thread, nullptr);
    closePipe();
    g_channel = -1;
    g_running = false;
}

void atIfSendCommand(const uint8_t *payload, uint32_t length) {
    kavren_log(VOSS_LOG_DEBUG, ">>>SerialClientIsInit: %d\r\n", g_running ? 1 : 0);
    if (!g_running) {
        diagTrace(2, 9);
        return;
    }
    char line[512 + 2];
    size_t n = 0;
    while (n < length && n < 512 && atText(payload[n])) {
        line[n] = static_cast<char>(payload[n]);
        ++n;
    }
    if (n == 0) return;
    line[n++] = '\r';
    line[n] = '\0';
    kavren_log(VOSS_LOG_DEBUG, ">>>SendATCmd: %s\r\n", line);
    if (write(g_channel, line, n) < 0) kavren_log(VOSS_LOG_ERROR, "cannot send data:%s", strerror(errno));
}

void atIfSendRaw(const uint8_t *payload, uint32_t length) {
    if (!g_running) {
        diagTrace(2, 10);
        return;
    }
    const size_t n = strnlen(reinterpret_cast<const char *>(payload), length);
    if (n > 0 && write(g_channel, payload, n) < 0) kavren_log(VOSS_LOG_ERROR, "cannot send data:%s", strerror(errno));
}

// The PC tool's way to run a command line on the phone with diag's
// rights: reachable only from diag's PC media.
void diagRunSystemCommand(const uint8_t *payload, uint32_t length) {
    char text[513 + 1];
    size_t n = 0;
    while (n < length && n < 513 && ((payload[n] >= 0x20 && payload[n] <= 0x7E) || payload[n] == '\t')) {
        text[n] = static_cast<char>(payload[n]);
        ++n;
    }
    text[n] = '\0';
    diagTrace(2, 14, {text});
    kavren_log(VOSS_LOG_DEBUG, ">>>SendSystem:%s\r\n", text);
    const char *const argv[] = {"sh", "-c", text, nullptr};
    run_argv(argv);
}

}  // extern "C"
