// Overlay framebuffer stand-in: flips logged, release fences as eventfds.
#include <fbdev/fbdev.h>

#include <android/log.h>
#include <platform/sandbox.h>

#include <errno.h>
#include <fcntl.h>
#include <linux/fb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#if UINTPTR_MAX == 0xffffffffu
static_assert(sizeof(OverlaySurface) == 96, "flip record is 96 bytes");
static_assert(offsetof(OverlaySurface, pixelFormat) == 20, "pixel format at 20");
static_assert(offsetof(OverlaySurface, releaseFenceFd) == 88, "release fence at 88");
#endif

namespace {

const char kTag[] = "fbdev";

struct Overlay {
    int width = 0, height = 0;
    bool on = false;
    bool plain_fences = false; // hand out descriptors that are no sync fence
    int pending_fence = -1;    // our end of the fence of the queued flip
    int shown_fence = -1;      // our end of the fence of the flip on screen
    uint32_t shown_addr = 0;
    uint32_t pending_addr = 0;
};

std::mutex g_lock;
std::map<int, Overlay> g_devices;

// The primary framebuffer: a plain file with its geometry beside it.
struct Primary {
    std::string path; // as opened, before the sandbox
    fb_var_screeninfo var{};
    uint32_t bytes = 0;
};
std::map<int, Primary> g_primaries;

bool read_geometry(const std::string &path, uint32_t *xres, uint32_t *yres) {
    FILE *f = sandbox_fopen((path + ".conf").c_str(), "re");
    if (!f) return false;
    char line[128];
    long x = 0, y = 0;
    while (fgets(line, sizeof(line), f)) {
        if (strncmp(line, "xres=", 5) == 0) x = strtol(line + 5, nullptr, 10);
        if (strncmp(line, "yres=", 5) == 0) y = strtol(line + 5, nullptr, 10);
    }
    fclose(f);
    // a panel of up to 8192 x 8192
    if (x <= 0 || y <= 0 || x > 8192 || y > 8192) return false;
    *xres = uint32_t(x);
    *yres = uint32_t(y);
    return true;
}

int open_primary(const char *path, int flags) {
    Primary p;
    p.path = path;
    uint32_t xres, yres;
    if (!read_geometry(p.path, &xres, &yres)) {
        errno = ENODEV;
        return -1;
    }
    const int fd = sandbox_open(path, flags | O_CLOEXEC, 0);
    if (fd < 0) return -1;
    p.bytes = xres * yres * 4;
    struct stat st;
    if (fstat(fd, &st) != 0 || (uint64_t(st.st_size) < p.bytes && ftruncate(fd, p.bytes) != 0)) {
        const int e = errno;
        close(fd);
        errno = e;
        return -1;
    }
    fb_var_screeninfo &v = p.var;
    v.xres = v.xres_virtual = xres;
    v.yres = v.yres_virtual = yres;
    v.bits_per_pixel = 32;
    v.red = {0, 8, 0};
    v.green = {8, 8, 0};
    v.blue = {16, 8, 0};
    v.transp = {24, 8, 0};
    std::lock_guard<std::mutex> g(g_lock);
    g_primaries[fd] = p;
    return fd;
}

int primary_ioctl(Primary &p, unsigned long request, void *arg) {
    if (!arg && request != FBIOBLANK) {
        errno = EFAULT;
        return -1;
    }
    switch (request) {
    case FBIOGET_VSCREENINFO:
        memcpy(arg, &p.var, sizeof(p.var));
        return 0;
    case FBIOPUT_VSCREENINFO: {
        const auto *v = static_cast<const fb_var_screeninfo *>(arg);
        if (v->bits_per_pixel != 32 || v->xres != p.var.xres || v->yres != p.var.yres) {
            errno = EINVAL;
            return -1;
        }
        p.var = *v;
        return 0;
    }
    case FBIOGET_FSCREENINFO: {
        auto *f = static_cast<fb_fix_screeninfo *>(arg);
        memset(f, 0, sizeof(*f));
        snprintf(f->id, sizeof(f->id), "fb0-file");
        f->smem_len = p.bytes;
        f->line_length = p.var.xres * 4;
        f->visual = FB_VISUAL_TRUECOLOR;
        return 0;
    }
    case FBIOPAN_DISPLAY: {
        const auto *v = static_cast<const fb_var_screeninfo *>(arg);
        if (v->yoffset + p.var.yres > p.var.yres_virtual || v->xoffset + p.var.xres > p.var.xres_virtual) {
            errno = EINVAL;
            return -1;
        }
        p.var.xoffset = v->xoffset;
        p.var.yoffset = v->yoffset;
        return 0;
    }
    case FBIOBLANK: {
        const int level = int(reinterpret_cast<intptr_t>(arg));
        const int fd = sandbox_open((p.path + ".blank").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return -1;
        char text[16];
        const int n = snprintf(text, sizeof(text), "%d\n", level);
        const bool ok = write(fd, text, size_t(n)) == n;
        close(fd);
        return ok ? 0 : -1;
    }
    default:
        errno = ENOTTY;
        return -1;
    }
}

void signal_fence(int *fd, uint32_t addr) {
    if (*fd < 0) return;
    __android_log_print(ANDROID_LOG_DEBUG, kTag, "release phys=0x%x", addr);
    const uint64_t one = 1;
    if (write(*fd, &one, sizeof(one)) != static_cast<ssize_t>(sizeof(one))) {
        __android_log_print(ANDROID_LOG_ERROR, kTag, "fence write failed: %s", strerror(errno));
    }
    close(*fd);
    *fd = -1;
}

bool is_eventfd(int fd) {
    char link[64], target[64];
    snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof(target) - 1);
    if (n <= 0) return false;
    target[n] = '\0';
    return strstr(target, "eventfd") != nullptr;
}

int wait_fence(int fd, const int32_t *timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    const int r = poll(&p, 1, timeout_ms ? *timeout_ms : -1);
    if (r < 0) return -1;
    if (r == 0) {
        errno = ETIME;
        return -1;
    }
    return 0;
}

bool plain_fences_configured() {
    FILE *f = sandbox_fopen("/etc/fbdev.conf", "r");
    if (!f) return false;
    char line[256];
    bool plain = false;
    while (fgets(line, sizeof(line), f))
        if (strncmp(line, "fence=plain", 11) == 0) plain = true;
    fclose(f);
    return plain;
}

int flip(Overlay &o, OverlaySurface *s) {
    if (!s) {
        errno = EFAULT;
        return -1;
    }
    if (o.pending_fence >= 0) signal_fence(&o.pending_fence, o.pending_addr);
    int fence;
    if (o.plain_fences) {
        fence = open("/dev/null", O_RDONLY | O_CLOEXEC);
        o.pending_fence = -1;
    } else {
        o.pending_fence = eventfd(0, EFD_CLOEXEC);
        if (o.pending_fence < 0) return -1;
        fence = dup(o.pending_fence);
    }
    if (fence < 0) return -1;
    o.pending_addr = s->startAddr[0];
    s->releaseFenceFd = fence;
    __android_log_print(ANDROID_LOG_DEBUG, kTag, "flip %ux%u format=%u pitch=%u,%u,%u phys=0x%x,0x%x,0x%x fence=%d",
                        s->srcWidth, s->srcHeight, s->pixelFormat, s->pitch[0], s->pitch[1], s->pitch[2],
                        s->startAddr[0], s->startAddr[1], s->startAddr[2], fence);
    return 0;
}

int commit(Overlay &o) {
    // the flip on screen until now is released by the one committed here
    signal_fence(&o.shown_fence, o.shown_addr);
    o.shown_fence = o.pending_fence;
    o.shown_addr = o.pending_addr;
    o.pending_fence = -1;
    return 0;
}

void release_all(Overlay &o) {
    signal_fence(&o.pending_fence, o.pending_addr);
    signal_fence(&o.shown_fence, o.shown_addr);
}

} // namespace

extern "C" {

int fb_open(const char *path, int flags) {
    if (!path) {
        errno = EFAULT;
        return -1;
    }
    if (strcmp(path, "/dev/graphics/fb0") == 0) return open_primary(path, flags);
    const bool node = strcmp(path, "/dev/graphics/fb1") == 0 || strcmp(path, "/dev/fb1") == 0;
    const int fd = sandbox_open(path, flags | O_CLOEXEC, 0);
    if (fd < 0 || !node) return fd;
    std::lock_guard<std::mutex> g(g_lock);
    Overlay o;
    o.width = 1280;
    o.height = 720;
    o.plain_fences = plain_fences_configured();
    g_devices[fd] = o;
    __android_log_print(ANDROID_LOG_DEBUG, kTag, "open %s", path);
    return fd;
}

int fb_close(int fd) {
    {
        std::lock_guard<std::mutex> g(g_lock);
        g_primaries.erase(fd);
        auto it = g_devices.find(fd);
        if (it != g_devices.end()) {
            release_all(it->second);
            g_devices.erase(it);
            __android_log_print(ANDROID_LOG_DEBUG, kTag, "close");
        }
    }
    return close(fd);
}

int fb_ioctl(int fd, unsigned long request, void *arg) {
    std::unique_lock<std::mutex> lk(g_lock);
    auto primary = g_primaries.find(fd);
    if (primary != g_primaries.end()) return primary_ioctl(primary->second, request, arg);
    auto it = g_devices.find(fd);
    if (it == g_devices.end()) {
        lk.unlock();
        if (request == SYNC_IOC_WAIT) {
            if (is_eventfd(fd)) return wait_fence(fd, static_cast<const int32_t *>(arg));
            // what the kernel answers for a descriptor that is no sync fence
            errno = ENOTTY;
            return -1;
        }
        return ioctl(fd, request, arg);
    }
    Overlay &o = it->second;
    switch (request) {
    case VFB_IOC_SET_COLORKEYnALPHA: {
        auto *k = static_cast<const VfbColorKeyAlpha *>(arg);
        if (!k) break;
        __android_log_print(ANDROID_LOG_DEBUG, kTag, "colorkey mode=%u alphapath=%u alpha=%u", k->mode, k->alphapath,
                            k->config);
        return 0;
    }
    case FBIOGET_FSCREENINFO: {
        auto *f = static_cast<fb_fix_screeninfo *>(arg);
        if (!f) break;
        memset(f, 0, sizeof(*f));
        snprintf(f->id, sizeof(f->id), "vistrel-ovly");
        f->smem_len = static_cast<uint32_t>(o.width * o.height * 2);
        f->line_length = static_cast<uint32_t>(o.width * 2);
        return 0;
    }
    case FBIOGET_VSCREENINFO: {
        auto *v = static_cast<fb_var_screeninfo *>(arg);
        if (!v) break;
        memset(v, 0, sizeof(*v));
        v->xres = v->xres_virtual = static_cast<uint32_t>(o.width);
        v->yres = v->yres_virtual = static_cast<uint32_t>(o.height);
        v->bits_per_pixel = 16;
        v->red = {11, 5, 0};
        v->green = {5, 6, 0};
        v->blue = {0, 5, 0};
        return 0;
    }
    case VFB_IOC_FLIP_USR_BUFFER:
        return flip(o, static_cast<OverlaySurface *>(arg));
    case VFB_IOC_FLIP_COMMIT:
        return commit(o);
    case VFB_IOC_SWITCH_VID_OVLY: {
        auto *on = static_cast<const int32_t *>(arg);
        if (!on) break;
        o.on = *on != 0;
        if (!o.on) release_all(o);
        __android_log_print(ANDROID_LOG_DEBUG, kTag, "overlay %s", o.on ? "on" : "off");
        return 0;
    }
    default:
        errno = ENOTTY;
        return -1;
    }
    errno = EFAULT;
    return -1;
}

} // extern "C"
