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
#include <unistd.h>

#include <cstddef>
#include <cstdio>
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
