// A stand-in daemon for the node test: talks to a tty node, a socket node
// with memory and ioctls, and reports what it saw as messages on the socket.
#include <devsim/devsim.h>
#include <voss/voss.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace {

struct Query {
    uint32_t value;
    uint32_t pad;
    char *text;
};
const unsigned long kQuery = _IOWR('Z', 0x10, Query);
const unsigned long kLogged = _IOW('X', 0x02, uint32_t);
const off_t kPhysical = 0x8000;

int g_mem = -1, g_bell = -1, g_bells = 0;
const char *g_window = nullptr;

void report(const std::string &s)
{
    (void)!send(g_mem, s.data(), s.size(), MSG_NOSIGNAL);
}

int on_bell(int, void *)
{
    ++g_bells;
    report("bell " + std::to_string(g_bells) + " " + std::string(g_window, strnlen(g_window, 64)));
    if (g_bells == 3)
        utlDeleteEventHandler(g_bell);
    return 0;
}

}  // namespace

int main()
{
    const int tty = devsim_open("/dev/ttyPROBE", O_RDWR | O_NOCTTY);
    g_mem = devsim_open("/dev/cpmem", O_RDWR);
    if (tty < 0 || g_mem < 0)
        return 2;
    termios t{};
    if (devsim_tcgetattr(g_mem, &t) != 0 || devsim_tcsetattr(g_mem, TCSANOW, &t) != 0 ||
        devsim_tcflush(g_mem, TCIFLUSH) != 0)
        return 3;
    if (write(tty, "hello\n", 6) != 6)
        return 4;

    uint32_t logged = 7;
    const int r1 = devsim_ioctl(tty, kLogged, &logged);
    const int status = devsim_ioctl(tty, DEVSIM_CP_STATUS_IOCTL, nullptr);
    const devsim_pointer_field field{offsetof(Query, text), 9};
    devsim_ioctl_layout(kQuery, sizeof(Query), &field, 1);
    char text[9] = "question";
    Query q{41, 0, text};
    const int r2 = devsim_ioctl(g_mem, kQuery, &q);
    report("ioctl " + std::to_string(r1) + " " + std::to_string(status) + " " + std::to_string(r2) + " " +
           std::to_string(q.value) + " " + std::string(text, strnlen(text, sizeof(text))) +
           (q.text == text ? " kept" : " lost"));

    void *window = devsim_mmap(nullptr, 4096, PROT_READ, MAP_SHARED, g_mem, kPhysical);
    if (window == MAP_FAILED)
        return 5;
    g_window = static_cast<const char *>(window);
    report(std::string("mapped ") + std::string(g_window, strnlen(g_window, 64)));
    g_bell = utlSetFdEventHandler(UTL_EVENT_TYPE_FD, 1, g_mem, on_bell, nullptr);
    if (g_bell < 0)
        return 6;
    utlEventLoop(1);
    munmap(window, 4096);
    devsim_close(tty);
    devsim_close(g_mem);
    return 0;
}
