#include "cm3_device.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <devsim/devsim.h>
#include <gpshal/gps_hal.h>
#include <platform/sandbox.h>

namespace {

constexpr int kModule = 25;
constexpr const char *kNodes[2] = {"/dev/crmdev0", "/dev/crmdev1"};
constexpr const char *kNames[2] = {"GPS_HAL_DEV", "SENSOR_HAL_DEV"};
constexpr const char *kWaitNames[2] = {"srv_gps", "srv_sensor"};

int g_fd[2] = {-1, -1};

struct Layout {
    uint32_t page;
    uint32_t firmware_address;
    uint32_t firmware_size;
} g_layout;

#define TRACE(...) gpsPeSysPrintf(kModule, GPS_LOG_TRACE, __VA_ARGS__)
#define ERROR(...) gpsPeSysPrintf(kModule, GPS_LOG_ERROR, __VA_ARGS__)

bool valid(int device)
{
    return device == 0 || device == 1;
}

uint8_t *map_phys(int fd, uint32_t address, uint32_t length)
{
    if (fd < 0)
        return nullptr;
    const uint32_t page = uint32_t(sysconf(_SC_PAGESIZE));
    const uint32_t delta = address % page;
    void *p = devsim_mmap(nullptr, size_t(length) + delta, PROT_READ | PROT_WRITE, MAP_SHARED, fd,
                          off_t(address - delta));
    if (p == MAP_FAILED) {
        ERROR("mmap failed");
        return nullptr;
    }
    return static_cast<uint8_t *>(p) + delta;
}

void unmap_phys(uint8_t *p, uint32_t length)
{
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t delta = reinterpret_cast<uintptr_t>(p) % page;
    munmap(p - delta, size_t(length) + delta);
}

int chip_config(int fd)
{
    uint32_t map[CM3_MEMMAP_WORDS];
    gpsDrvFillMemoryMap(map);
    return devsim_ioctl(fd, RM_IOC_M3_SET_MEMMAP, map) == 0 ? 0 : -1;
}

uint32_t u32_at(const uint8_t *p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The firmware window zeroed, then filled from the image file (at most
// the window's size).
int load_image(int fd, const char *path)
{
    uint8_t *window = map_phys(fd, g_layout.firmware_address, g_layout.firmware_size);
    if (!window) {
        ERROR("%s: failed", "gpdDrvLoadImage");
        return -1;
    }
    std::memset(window, 0, g_layout.firmware_size);
    const int image = sandbox_open(path, O_RDONLY | O_CLOEXEC, 0);
    if (image < 0) {
        ERROR("open %s failed\n", path);
        unmap_phys(window, g_layout.firmware_size);
        return -1;
    }
    int result = 0;
    if (lseek(image, 0, SEEK_SET) < 0) {
        result = -1;
    } else {
        uint32_t done = 0;
        while (done < g_layout.firmware_size) {
            const ssize_t n = read(image, window + done, g_layout.firmware_size - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                ERROR("read %s failed: %s\n", path, std::strerror(errno));
                result = -1;
                break;
            }
            if (n == 0)
                break;
            done += uint32_t(n);
        }
    }
    close(image);
    unmap_phys(window, g_layout.firmware_size);
    return result;
}

int chip_init(int device, const char *path)
{
    const int fd = gpsDrvChipOpen(device);
    chip_config(fd);
    TRACE("RM_IOC_M3_PWR_ON...");
    uint32_t flag = 0;
    const int r = devsim_ioctl(fd, RM_IOC_M3_PWR_ON, &flag);
    TRACE("RM_IOC_M3_PWR_ON flag:%d", int(flag));
    if (flag == 1) {
        TRACE("M3 is initialized before.");
        return 1;
    }
    if (load_image(fd, path) != 0)
        return -1;
    return r;
}

void dump_exception(int fd)
{
    TRACE("Dump CM3 exception logs");
    const uint32_t half = g_layout.firmware_size / 2;
    uint8_t *upper = map_phys(fd, g_layout.firmware_address + half, half);
    if (!upper) {
        ERROR("%s: failed", "gpsDrvCM3Dump");
        return;
    }
    const uint8_t *rec = upper + 0x1FC00;
    if (u32_at(rec + 12) != 0) {
        uint32_t f[13];
        for (int i = 0; i < 13; ++i)
            f[i] = u32_at(rec + 16 + 4 * i);
        TRACE("CM3 expcetion: dump %p    id  %d\n    r0   0x%8X\n    r1   0x%8X\n    r2   0x%8X\n    r3   0x%8X\n"
              "    r12  0x%8X\n    lr   0x%8X\n    pc   0x%8X\n    xpsr 0x%8X\n    cfsr 0x%8X\n    hfsr 0x%8X\n"
              "    mmar 0x%8X\n    bfar 0x%8X\n",
              static_cast<const void *>(rec), int(f[0]), f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10],
              f[11], f[12]);
    }
    unmap_phys(upper, half);
}

int chip_reset(int device, const char *path)
{
    const int fd = gpsDrvChipOpen(device);
    chip_config(fd);
    uint32_t pm2 = 0;
    devsim_ioctl(fd, RM_IOC_M3_QUERY_PM2, &pm2);
    TRACE("Query CM3 PM2 flag before reset %d", int(pm2));
    if (pm2 != 1)
        dump_exception(fd);
    TRACE("RM_IOC_M3_PWR_OFF...");
    devsim_ioctl(fd, RM_IOC_M3_PWR_OFF, nullptr);
    TRACE("RM_IOC_M3_PWR_OFF finish");
    pm2 = 0;
    for (int i = 0; i < 20 && pm2 != 1; ++i) {
        gpsPeSysSleep(50);
        devsim_ioctl(fd, RM_IOC_M3_QUERY_PM2, &pm2);
    }
    if (pm2 == 1)
        TRACE("CM3 alreadys enters PM2 sleep state.");
    else
        ERROR("CM3 fails to enter PM2 sleep state.");
    TRACE("RM_IOC_M3_PWR_ON...");
    uint32_t flag = 0;
    devsim_ioctl(fd, RM_IOC_M3_PWR_ON, &flag);
    TRACE("RM_IOC_M3_PWR_ON flag:%d", int(flag));
    return load_image(fd, path);
}

}  // namespace

void gpsDrvSetMemoryLayout(void)
{
    TRACE("use ddr address \n");
    g_layout.page = uint32_t(sysconf(_SC_PAGESIZE));
    TRACE("page size:%d\n", int(g_layout.page));
    g_layout.firmware_address = CM3_FIRMWARE_ADDRESS;
    g_layout.firmware_size = CM3_FIRMWARE_SIZE;
}

void gpsDrvFillMemoryMap(uint32_t map[CM3_MEMMAP_WORDS])
{
    const uint32_t page = g_layout.page ? g_layout.page : uint32_t(sysconf(_SC_PAGESIZE));
    const uint32_t words[CM3_MEMMAP_WORDS] = {0xABCDDCBA, 0,          0,          0,          0x0A000000,
                                              0x0A000000, 0x0A07FFFF, 0x0A000000, 0x0A00007F, 0x0A000080,
                                              0x0A0000FF, 0x0A000000 + page, 0x0A07FFFF, 0x0B000000, 0x0BFFFFFF};
    std::memcpy(map, words, sizeof(words));
}

int gpsDrvChipOpen(int device)
{
    if (!valid(device))
        return -1;
    while (g_fd[device] < 0) {
        g_fd[device] = devsim_open(kNodes[device], O_RDWR);
        TRACE("OPEN %s.\n", kNames[device]);
        if (g_fd[device] < 0) {
            TRACE("Wait %s ready...\n", kWaitNames[device]);
            gpsPeSysSleep(1000);
        }
    }
    return g_fd[device];
}

int gpsDrvChipClose(int device)
{
    if (!valid(device) || g_fd[device] < 0)
        return -1;
    devsim_close(g_fd[device]);
    g_fd[device] = -1;
    TRACE("CLOSE %s.\n", kNames[device]);
    return 0;
}

int gpsDrvChipPowerOn(int device)
{
    if (!valid(device))
        return -1;
    const int fd = gpsDrvChipOpen(device);
    TRACE("RM_IOC_M3_PWR_ON...");
    uint32_t flag = 0;
    const int r = devsim_ioctl(fd, RM_IOC_M3_PWR_ON, &flag);
    TRACE("RM_IOC_M3_PWR_ON finish, ret=%d", r);
    return r;
}

int gpsDrvChipPowerOff(int device)
{
    if (!valid(device))
        return -1;
    const int fd = gpsDrvChipOpen(device);
    TRACE("RM_IOC_M3_PWR_OFF...");
    const int r = devsim_ioctl(fd, RM_IOC_M3_PWR_OFF, nullptr);
    TRACE("RM_IOC_M3_PWR_OFF finish, ret=%d", r);
    gpsDrvChipClose(device);
    return r;
}

int gpsDrvChipRelease(int device)
{
    if (!valid(device))
        return -1;
    TRACE("Enter [%s]\n", __func__);
    int r = -1;
    if (g_fd[device] > 0) {
        r = devsim_ioctl(g_fd[device], RM_IOC_M3_RELEASE, nullptr);
        TRACE("RELEASE CM3....\n");
    }
    TRACE("Exit [%s]\n", __func__);
    return r;
}

int gpsDrvQueryPm2(int device, uint32_t *flag)
{
    if (!valid(device) || !flag)
        return -1;
    const int fd = gpsDrvChipOpen(device);
    *flag = 0;
    TRACE("RM_IOC_M3_QUERY_PM2...");
    const int r = devsim_ioctl(fd, RM_IOC_M3_QUERY_PM2, flag);
    TRACE("RM_IOC_M3_QUERY_PM2 result, pm2_flag:%d", int(*flag));
    return r;
}

int gpsDrvSetAcqCons(int device, uint32_t value)
{
    if (!valid(device))
        return -1;
    const int fd = gpsDrvChipOpen(device);
    TRACE("RM_IOC_M3_SET_ACQ_CONS...");
    const int r = devsim_ioctl(fd, RM_IOC_M3_SET_ACQ_CONS, &value);
    TRACE("RM_IOC_M3_SET_ACQ_CONS finish, ddr_qos:%d", int(value));
    return r;
}

int gpsDrvImageInit(int device)
{
    if (!valid(device))
        return -1;
    gpsDrvSetMemoryLayout();
    char path[256];
    gpsCfgGetImagePath(path, sizeof(path));
    const int r = chip_init(device, path);
    TRACE(" Image init return ret= %d, imagePath=%s\n", r, path);
    return r;
}

int gpsDrvImageReset(int device)
{
    if (!valid(device))
        return -1;
    gpsDrvSetMemoryLayout();
    char path[256];
    gpsCfgGetImagePath(path, sizeof(path));
    const int r = chip_reset(device, path);
    TRACE(" Image reset return ret= %d\n", r);
    return r;
}
