// The CP memory log and the CP diagnostics ring, dumped to files.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <platform/sandbox.h>
#include <voss/voss.h>

#include "cploader/cp_loader.h"

namespace {

uint32_t u32_at(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t u16_at(const uint8_t *p)
{
    return uint16_t(p[0] | p[1] << 8);
}

void put_u32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// Whole buffer or false; interrupted writes are retried.
bool write_all(int fd, const uint8_t *data, size_t size)
{
    while (size) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

}  // namespace

extern "C" ssize_t MemLogBegin(const char *path)
{
    uint8_t *table = cp_load_table_init(-1, -1);
    if (!table)
        return -1;
    const uint32_t begin = cp_load_table_word(table, CP_LT_MEMLOG_BEGIN);
    const uint32_t end = cp_load_table_word(table, CP_LT_MEMLOG_END);
    std::free(table);
    kavren_log(6, "MemLogBegin: 0x%0x, MemLogEnd: 0x%0x\n", begin, end);
    if (end <= begin) {
        kavren_log(3, "%s: bad memory log region 0x%08x..0x%08x\n", __func__, begin, end);
        return -1;
    }
    const uint32_t size = end - begin;
    const auto *log = static_cast<const uint8_t *>(cp_mmap(begin, size));
    if (!log)
        return -1;
    ssize_t result = -1;
    const int fd = path ? sandbox_open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644) : -1;
    if (fd < 0) {
        kavren_log(3, "%s: open %s error %d(%s)\n", "write_file", path ? path : "(null)", errno,
                   std::strerror(errno));
    } else if (lseek(fd, 0, SEEK_SET) < 0) {
        kavren_log(3, "%s: lseek %s error %d(%s)\n", "write_file", path, errno, std::strerror(errno));
    } else {
        size_t done = 0;
        while (done < size) {
            const ssize_t n = write(fd, log + done, size - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                kavren_log(3, "%s: write %d error %d(%s)\n", "append_data_to_file", int(size - done), errno,
                           std::strerror(errno));
                break;
            }
            done += size_t(n);
        }
        if (done == size)
            result = ssize_t(done);
    }
    if (fd >= 0)
        close(fd);
    cp_munmap(const_cast<uint8_t *>(log), size);
    return result;
}

extern "C" int cp_dump_diag_ring(const char *path)
{
    uint8_t *table = cp_load_table_init(-1, -1);
    if (!table)
        return -1;
    const uint32_t control_address = cp_load_table_word(table, CP_LT_RING_CONTROL);
    const uint32_t begin = cp_load_table_word(table, CP_LT_RING_BEGIN);
    const uint32_t end = cp_load_table_word(table, CP_LT_RING_END);
    std::free(table);
    const uint64_t size = uint64_t(end) - begin + 4;
    if (end < begin || begin + size > 0x100000000ull) {
        kavren_log(3, "%s: bad ring region 0x%08x..0x%08x\n", __func__, begin, end);
        return -1;
    }
    auto *control = static_cast<uint8_t *>(cp_mmap(control_address, CP_DIAG_RING_CONTROL_SIZE));
    if (!control)
        return -1;
    auto *slots = static_cast<uint8_t *>(cp_mmap(begin, uint32_t(size)));
    int result = -1;
    if (slots) {
        result = diag2sdl(control, slots, uint32_t(size), CP_DIAG_RING_SLOT_SIZE, path);
        cp_munmap(slots, uint32_t(size));
    }
    cp_munmap(control, CP_DIAG_RING_CONTROL_SIZE);
    return result;
}

extern "C" int diag2sdl(const uint8_t *control, const uint8_t *slots, uint32_t slots_size, uint32_t slot_size,
                        const char *path)
{
    if (!control || !slots || !path || slot_size < 12 || slots_size / slot_size == 0) {
        kavren_log(3, "%s: no ring to dump\n", __func__);
        return -1;
    }
    const uint32_t count = slots_size / slot_size;
    const uint32_t wptr = u32_at(control + 16);
    if (wptr >= count) {
        kavren_log(3, "%s: cp_wptr %u outside %u slots\n", __func__, wptr, count);
        return -1;
    }
    auto next = [count](uint32_t i) { return i + 1 == count ? 0 : i + 1; };
    uint32_t slot = next(wptr);
    kavren_log(6, "cp_wptr %d, ap_rptr %d, total_cnt %d\n", int(wptr), int(slot), int(count));
    if (slot == wptr) {
        kavren_log(6, "diag buffer is empty\n");
        return 0;
    }

    const int fd = sandbox_open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        kavren_log(3, "open %s error %d(%s)\n", path, errno, std::strerror(errno));
        return -1;
    }
    uint8_t header[CP_SDL_HEADER_SIZE];
    put_u32(header, 1);
    put_u32(header + 4, 2);
    put_u32(header + 8, u32_at(control + 44));
    put_u32(header + 12, u32_at(control + 40));
    put_u32(header + 16, 0);
    put_u32(header + 20, uint32_t(std::time(nullptr)));
    put_u32(header + 24, 0);
    if (!write_all(fd, header, sizeof(header))) {
        kavren_log(3, "%s: write error %d(%s)\n", "create_sdlddr", errno, std::strerror(errno));
        close(fd);
        return -1;
    }

    // The packet split over the write position has lost its head: skip it,
    // but never past the CP's own slot, so a ring of split slots ends.
    while (slot != wptr && u16_at(slots + size_t(slot) * slot_size + 4) == 1) {
        kavren_log(7, "skip first split packet\n");
        slot = next(slot);
    }
    int result = 0;
    while (slot != wptr) {
        slot = next(slot);
        const uint8_t *s = slots + size_t(slot) * slot_size;
        const uint32_t length = u32_at(s);
        if (length > slot_size - 4) {
            kavren_log(7, "invalid length %d in slot %d\n", int(length), int(slot));
        } else if (length <= 8) {
            kavren_log(7, "invalid length %d\n", int(length));
        } else if (u16_at(s + 6) == 0) {
            kavren_log(7, "length is 0\n");
        } else if (u32_at(s + 8) != 0) {
            kavren_log(7, "skip control packet\n");
        } else if (!write_all(fd, s + 12, length - 8)) {
            kavren_log(3, "%s: write error %d(%s)\n", "diag2sdl", errno, std::strerror(errno));
            result = -1;
            break;
        }
    }
    close(fd);
    return result;
}
