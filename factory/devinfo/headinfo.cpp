// factorycmd's header information (AT+HEADINFO=) and the eMMC unique number.
#include "flavour.h"

#include <cutils/properties.h>
#include <platform/sandbox.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace devinfo::DEVINFO_NS {

namespace {

constexpr const char *kCidFile = "/sys/block/mmcblk0/device/cid";
constexpr const char *kNameFile = "/sys/block/mmcblk0/device/name";
constexpr const char *kRgcDir = "/nvd/imei";
constexpr const char *kRgcFile = "/nvd/imei/rgc_code.dat";
constexpr const char *kRgcTemp = "/nvd/imei/rgc_code.dat.tmp";
constexpr const char *kSalesCodeFile = "/system/cvp/sales_code.dat";
// A data file: read and written by the system group, never executable.
constexpr mode_t kRgcMode = 0664;

std::string model_name()
{
    char value[PROPERTY_VALUE_MAX];
    property("ro.product.model", value, "");
    std::string model = value;
    if (model.find("QUENFOR-") != std::string::npos)
        model.erase(0, 8);
    return model;
}

std::string apf_version()
{
    char value[PROPERTY_VALUE_MAX];
    property("ro.build.APF", value, "");
    return value;
}

// Up to size bytes of a file (not terminated); the count, -1 when it does
// not open.
int read_bytes(const char *path, char *out, size_t size)
{
    const int fd = sandbox_open(path, O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    size_t got = 0;
    while (got < size) {
        const ssize_t n = read(fd, out + got, size - got);
        if (n <= 0)
            break;
        got += size_t(n);
    }
    close(fd);
    return int(got);
}

// Stores the customer code so that a restart finds it whole or not at
// all: a temporary file, flushed, then renamed over the old one.
void store_customer_code(const char *code)
{
    if (sandbox_mkdir(kRgcDir, 0775) != 0 && errno != EEXIST) {
        log("mkdir error : %s", strerror(errno));
        return;
    }
    if (sandbox_chmod(kRgcDir, 0775) != 0)
        log("chmod error : %s", strerror(errno));
    const int fd = sandbox_open(kRgcTemp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kRgcMode);
    if (fd < 0) {
        log("RGC Open Error : %s", strerror(errno));
        return;
    }
    const size_t length = strnlen(code, 4);
    bool ok = write(fd, code, length) == ssize_t(length);
    if (ok && fsync(fd) != 0) {
        log("fsync failed: %d(%s)\n", errno, strerror(errno));
        ok = false;
    }
    ok = close(fd) == 0 && ok;
    if (ok && sandbox_chmod(kRgcTemp, kRgcMode) != 0)
        log("RGC chmod Error");
    if (!ok || sandbox_rename(kRgcTemp, kRgcFile) != 0) {
        log("RGC Open Error : %s", strerror(errno));
        sandbox_unlink(kRgcTemp);
        return;
    }
    const int dir = sandbox_open(kRgcDir, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
}

void put(uint8_t *record, size_t offset, const std::string &text, size_t size)
{
    memcpy(record + offset, text.data(), text.size() < size ? text.size() : size);
}

void mark(uint8_t *record, size_t offset)
{
    record[offset] = 0xAA;
    record[offset + 1] = 0x55;
}

}  // namespace

int get_memory_name(char *out)
{
    const int n = read_bytes(kNameFile, out, 6);
    out[n > 0 ? n : 0] = 0;
    return n < 0 ? -1 : 1;
}

int get_cid(char *out)
{
    const int n = read_bytes(kCidFile, out, 32);
    out[n > 0 ? n : 0] = 0;
    return n < 0 ? -1 : 1;
}

void get_hex_string_unique_number(char *out)
{
    if (sandbox_access(kCidFile, R_OK) != 0)
        return;
    char name[7] = {}, cid[33] = {};
    if (get_memory_name(name) < 0)
        log("%s() : get_memory_name fail (%d)", __func__, -1);
    get_cid(cid);
    const std::string id(cid, strnlen(cid, 2));
    char text[16] = {'c'};
    int first = -1;  // 1-based name position of the two characters
    if (id == "15")
        first = 1;
    else if (id == "02" || id == "45")
        first = 4;
    else if (id == "11" || id == "90")
        first = 2;
    else if (strcasecmp(id.c_str(), "FE") == 0)
        first = 5;
    else
        log("%s() : unsupported memory id %s", __func__, id.c_str());
    if (first > 0) {
        text[1] = name[first - 1];
        text[2] = name[first];
    }
    memcpy(text + 3, cid + 18, 12);  // CID characters 19 to 30
    for (char *p = text; *p; ++p)
        *p = char(toupper(static_cast<unsigned char>(*p)));
    const size_t length = strlen(text);
    memcpy(out, text, length);
    out[length] = 0;
}

void build_header_info_record(uint8_t record[kHeaderInfoRecordSize])
{
    memset(record, 0, kHeaderInfoRecordSize);
    static const uint8_t kMagic[] = {0x7F, 0xAA, 0xAF, 0x7E};
    memcpy(record, kMagic, sizeof(kMagic));
    put(record, 4, model_name(), 20);
    mark(record, 24);
    char code[3];
    const int got = read_bytes(kRgcFile, code, 3);
    if (got < 0)
        log("%s() : GetTextFromFile fail (%d)", __func__, got);
    else
        memcpy(record + 64, code, size_t(got));
    mark(record, 72);
    mark(record, 86);
    put(record, 110, apf_version(), 20);
    char cid[33] = {};
    if (get_cid(cid) < 0) {
        log("%s(): get_cid - fread fail (%d)", __func__, -1);
    } else {
        const char id[3] = {cid[0], cid[0] ? cid[1] : char(0), 0};
        record[130] = uint8_t(strtoul(id, nullptr, 16));
    }
    char name[7] = {};
    if (get_memory_name(name) < 0)
        log("%s() : get_memory_name fail (%d)", __func__, -1);
    put(record, 140, name, 6);
    char unique[20] = {};
    get_hex_string_unique_number(unique);
    put(record, 150, unique, 20);
    mark(record, 170);
    mark(record, 190);
    mark(record, 210);
}

int dr_process_headinfo(char *buffer, int n, const char *arguments)
{
    const char *comma = arguments ? strchr(arguments, ',') : nullptr;
    if (!comma)
        return 0;
    char *end = nullptr;
    errno = 0;
    const long mode = strtol(comma + 1, &end, 10);
    if (end == comma + 1 || errno || (*end && *end != ',' && *end != '\r' && *end != '\n'))
        return 0;
    static const char kPrefix[] = "+HEADINFO:1,";
    char *text = buffer + n;
    memcpy(text, kPrefix, 12);
    if (mode == 0) {
        uint8_t record[kHeaderInfoRecordSize];
        build_header_info_record(record);
        static const char kHex[] = "0123456789ABCDEF";
        for (size_t i = 0; i < kHeaderInfoRecordSize; ++i) {
            text[12 + 2 * i] = kHex[record[i] >> 4];
            text[13 + 2 * i] = kHex[record[i] & 15];
        }
        text[512] = 0;
        return n + 512;
    }
    if (mode != 1)
        return 0;
    std::string code;
    char raw[4] = {};
    if (read_bytes(kRgcFile, raw, 3) >= 0) {
        code = raw;
    } else if (read_bytes(kSalesCodeFile, raw, 3) >= 0) {
        code = raw;
        store_customer_code(raw);
    } else {
        code = "NG";
    }
    char unique[20] = {};
    get_hex_string_unique_number(unique);
    std::string show = "\r\nModel Name = " + model_name() + "\r\n" + "Country/customer = -\r\n" +
                       "Customer Code = " + code + "\r\n" + "Date = -\r\n" + "Charger = -\r\n" +
                       "S/W version = " + apf_version() + "\r\n" + "Unique Number = " + unique + "\r\n" +
                       "Memory Name = -\r\n" + "Qnf Code = -\r\n";
    if (show.size() > 499)
        show.resize(499);
    memcpy(text + 12, show.c_str(), show.size() + 1);
    return n + 12 + int(show.size());
}

}  // namespace devinfo::DEVINFO_NS
