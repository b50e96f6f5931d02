// Register access: devices on the I2C buses 0 to 2 by SMBus byte
// transfers, SoC registers through the SoC debugger.
#include "commands.h"

#include <devsim/devsim.h>
#include <voss/voss.h>

#include <errno.h>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <vector>

namespace {

const uint32_t kMaxCount = 1024;

uint32_t le32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
void put32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

struct Pair {
    uint32_t reg;
    uint32_t value;
};

void declareLayouts() {
    static bool done = false;
    if (done) return;
    done = true;
    devsim_ioctl_layout(I2C_FUNCS, sizeof(unsigned long), nullptr, 0);
    const devsim_pointer_field data = {static_cast<uint32_t>(offsetof(i2c_smbus_ioctl_data, data)),
                                       static_cast<uint32_t>(sizeof(i2c_smbus_data))};
    devsim_ioctl_layout(I2C_SMBUS, sizeof(i2c_smbus_ioctl_data), &data, 1);
}

int smbus(int fd, uint8_t readWrite, uint8_t command, i2c_smbus_data *data) {
    i2c_smbus_ioctl_data args{};
    args.read_write = readWrite;
    args.command = command;
    args.size = I2C_SMBUS_BYTE_DATA;
    args.data = data;
    return devsim_ioctl(fd, I2C_SMBUS, &args);
}

uint32_t readByte(int fd, uint32_t reg) {
    i2c_smbus_data data{};
    if (smbus(fd, I2C_SMBUS_READ, static_cast<uint8_t>(reg), &data) < 0) return 0xFFFFFFFF;
    return data.byte & 0xFF;
}

// false: the command ends without a reply.
bool i2cAccess(uint32_t bus, uint32_t address, bool write, uint32_t first, std::vector<Pair> &pairs) {
    declareLayouts();
    char path[32];
    snprintf(path, sizeof path, "/dev/i2c/%u", bus);
    int fd = devsim_open(path, O_RDWR);
    if (fd < 0 && errno == ENOENT) {
        snprintf(path, sizeof path, "/dev/i2c-%u", bus);
        fd = devsim_open(path, O_RDWR);
    }
    if (fd < 0) {
        diagTrace(7, 88, {static_cast<int>(bus), static_cast<int>(bus), strerror(errno)});
        return false;
    }
    unsigned long funcs = 0;
    if (devsim_ioctl(fd, I2C_FUNCS, &funcs) < 0) {
        diagTrace(7, 90, {strerror(errno)});
        devsim_close(fd);
        return false;
    }
    if (devsim_ioctl(fd, I2C_SLAVE_FORCE, reinterpret_cast<void *>(static_cast<uintptr_t>(address))) < 0) {
        diagTrace(7, 91, {address, strerror(errno)});
        devsim_close(fd);
        return false;
    }
    if (write) {
        for (const Pair &p : pairs) {
            i2c_smbus_data data{};
            data.byte = static_cast<uint8_t>(p.value);
            if (smbus(fd, I2C_SMBUS_WRITE, static_cast<uint8_t>(p.reg), &data) < 0)
                diagTrace(7, 94, {p.reg, p.value});
        }
        usleep(20 * 1000);
        for (Pair &p : pairs) p.value = readByte(fd, p.reg);
    } else {
        for (size_t i = 0; i < pairs.size(); ++i) {
            pairs[i].reg = first + static_cast<uint32_t>(i);
            pairs[i].value = readByte(fd, pairs[i].reg);
        }
    }
    devsim_close(fd);
    return true;
}

void debuggerRead(int fd, Pair &p) {
    uint8_t b[4];
    put32(b, p.value);
    if (devsim_read_inout(fd, b, sizeof b) == static_cast<ssize_t>(sizeof b)) p.value = le32(b);
}

bool socAccess(bool write, uint32_t first, std::vector<Pair> &pairs) {
    const int fd = devsim_open("/dev/socdebugger", O_RDWR);
    if (fd < 0) {
        diagTrace(7, 89, {strerror(errno)});
        return false;
    }
    if (write) {
        for (const Pair &p : pairs) {
            uint8_t b[8];
            put32(b, p.reg);
            put32(b + 4, p.value);
            if (::write(fd, b, sizeof b) != static_cast<ssize_t>(sizeof b)) diagTrace(7, 95, {p.reg, p.value});
        }
        usleep(20 * 1000);
        for (Pair &p : pairs) {
            p.value = p.reg;
            debuggerRead(fd, p);
        }
    } else {
        for (size_t i = 0; i < pairs.size(); ++i) {
            pairs[i].reg = pairs[i].value = first + static_cast<uint32_t>(i);
            debuggerRead(fd, pairs[i]);
        }
    }
    devsim_close(fd);
    return true;
}

}  // namespace

extern "C" {

// The PC tool's access to any register of the I2C devices and the SoC:
// the command's purpose, reachable only from diag's PC media.
void PHY_SetGetRegister(const uint8_t *payload, uint32_t length) {
    uint8_t header[20] = {};
    memcpy(header, payload, length < sizeof header ? length : sizeof header);
    const uint16_t opcode = static_cast<uint16_t>(header[0] | header[1] << 8);
    const uint16_t lengthField = static_cast<uint16_t>(header[2] | header[3] << 8);
    const uint32_t bus = le32(header + 4), address = le32(header + 8), count = le32(header + 12);
    diagTrace(7, 92, {opcode, lengthField, bus, address, count});
    const bool write = opcode == 5;
    if ((opcode != 3 && opcode != 5) || count == 0 || count > kMaxCount || length < 16 ||
        (write && (length - 16) / 8 < count)) {
        diagTrace(7, 93);
        return;
    }
    const uint32_t first = le32(header + 16);  // read: the first register
    std::vector<Pair> pairs(count, Pair{0, 0});
    if (write)
        for (uint32_t i = 0; i < count; ++i) {
            pairs[i].reg = le32(payload + 16 + 8 * i);
            pairs[i].value = le32(payload + 20 + 8 * i);
        }
    uint16_t replyOpcode = opcode;
    if (bus <= 2) {
        if (!i2cAccess(bus, address, write, first, pairs)) return;
        replyOpcode = write ? 6 : 4;
    } else if (bus == 3) {
        if (!socAccess(write, first, pairs)) return;
        replyOpcode = write ? 6 : 4;
    } else {
        for (Pair &p : pairs) p = Pair{0, 0};
    }
    std::vector<uint8_t> reply((count + 2) * 8, 0);
    reply[0] = static_cast<uint8_t>(replyOpcode);
    reply[1] = static_cast<uint8_t>(replyOpcode >> 8);
    const uint32_t replyLength = count * 8 + 12;
    reply[2] = static_cast<uint8_t>(replyLength);
    reply[3] = static_cast<uint8_t>(replyLength >> 8);
    put32(reply.data() + 4, bus);
    put32(reply.data() + 8, address);
    put32(reply.data() + 12, count);
    for (uint32_t i = 0; i < count; ++i) {
        put32(reply.data() + 16 + 8 * i, pairs[i].reg);
        put32(reply.data() + 20 + 8 * i, pairs[i].value);
    }
    diagTraceBinary(7, 96, reply.data(), static_cast<uint32_t>(reply.size()));
}

}  // extern "C"
