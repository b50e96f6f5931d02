#include "NVMDiag.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/rtc.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>

#include <devsim/devsim.h>
#include <diag/diag_al.h>
#include <nvmheader/nvm_file_header.h>
#include <platform/sandbox.h>
#include <voss/voss.h>
#include <wallclock/wallclock.h>

namespace {

std::atomic<NVMFileOps *> g_ops{nullptr};

// ---- Reports ---------------------------------------------------------------

struct Arg {
    uint32_t type;
    DiagTraceValue value;
};
Arg num(long long v) {
    Arg a{6, {}};
    a.value.value = static_cast<uint32_t>(v);
    return a;
}
Arg str(const char *s) {
    Arg a{9, {}};
    a.value.pointer = s;
    return a;
}

void trace(uint16_t id, std::initializer_list<Arg> args = {}, uint16_t module = NVM_DIAG_MODULE) {
    DiagTraceParam params[4];
    DiagTraceValue values[4];
    uint16_t n = 0;
    for (const Arg &a : args) {
        if (n == 4) break;
        params[n] = {a.type, 1};
        values[n++] = a.value;
    }
    DiagTraceDescriptor d = {module, id, n, params};
    if (diagTraceGate(&d) == 1) diagPrintfValues(diagTraceCurrent, values);
}

void binary(uint16_t id, const void *data, uint32_t length, uint16_t module = NVM_DIAG_MODULE) {
    DiagTraceDescriptor d = {module, id, 0, nullptr};
    if (diagTraceGate(&d) == 1) diagSendBinaryReport(diagTraceCurrent, data, length);
}

void ok() { trace(2018); }
void error() { trace(2017); }

// ---- Requests --------------------------------------------------------------

uint32_t get32(const uint8_t *p, uint32_t length, uint32_t at) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < 4; ++i)
        if (at + i < length) v |= static_cast<uint32_t>(p[at + i]) << (8 * i);
    return v;
}
uint16_t get16(const uint8_t *p, uint32_t length, uint32_t at) {
    return static_cast<uint16_t>(get32(p, length, at) & 0xFFFF);
}
// The text at offset, up to its NUL, the field's end or the payload's end.
std::string text(const uint8_t *p, uint32_t length, uint32_t at, uint32_t field = 256) {
    if (at >= length) return std::string();
    const uint32_t n = length - at < field ? length - at : field;
    const void *end = memchr(p + at, 0, n);
    return std::string(reinterpret_cast<const char *>(p + at),
                       end ? static_cast<const uint8_t *>(end) - (p + at) : n);
}

NVMFileOps *ops() { return g_ops.load(); }

// ---- Commands --------------------------------------------------------------

void version(const uint8_t *, uint32_t) { trace(2028); }

void clockRead(const uint8_t *, uint32_t) {
    const time_t now = time(nullptr);
    struct tm tm;
    if (!gmtime_r(&now, &tm)) return;
    const int year = tm.tm_year + 1900;
    const uint8_t report[8] = {static_cast<uint8_t>(tm.tm_sec), static_cast<uint8_t>(tm.tm_min),
                               static_cast<uint8_t>(tm.tm_hour), static_cast<uint8_t>(tm.tm_mday),
                               static_cast<uint8_t>(tm.tm_mon + 1), 0, static_cast<uint8_t>(year),
                               static_cast<uint8_t>(year >> 8)};
    binary(2023, report, sizeof report);
    char line[96];
    snprintf(line, sizeof line, "The RTC Value is: %d/%d/%d, %d:%d:%d", tm.tm_mday, tm.tm_mon + 1, year, tm.tm_hour,
             tm.tm_min, tm.tm_sec);
    trace(2025, {str(line)});
}

bool write_rtc(struct tm *tm) {
    const int fd = devsim_open("/dev/rtc0", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        kavren_log(VOSS_LOG_ERROR, "%s: Error to open /dev/rtc0\n", "write_rtc");
        return false;
    }
    char when[64];
    asctime_r(tm, when);
    kavren_log(VOSS_LOG_NOTICE, "%s:tm is: %s\n", "write_rtc", when);
    struct rtc_time rtc {};
    rtc.tm_sec = tm->tm_sec;
    rtc.tm_min = tm->tm_min;
    rtc.tm_hour = tm->tm_hour;
    rtc.tm_mday = tm->tm_mday;
    rtc.tm_mon = tm->tm_mon;
    rtc.tm_year = tm->tm_year;
    rtc.tm_wday = tm->tm_wday;
    rtc.tm_yday = tm->tm_yday;
    const int r = devsim_ioctl(fd, RTC_SET_TIME, &rtc);
    devsim_close(fd);
    if (r < 0) {
        kavren_log(VOSS_LOG_ERROR, "%s: Error to write rtc\n", "write_rtc");
        return false;
    }
    return true;
}

// The RTC read back as UTC into the system time.
bool systemTimeFromRtc() {
    const int fd = devsim_open("/dev/rtc0", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        kavren_log(VOSS_LOG_ERROR, "Could not access RTC");
        return false;
    }
    struct rtc_time rtc {};
    const int r = devsim_ioctl(fd, RTC_RD_TIME, &rtc);
    devsim_close(fd);
    if (r < 0) {
        kavren_log(VOSS_LOG_ERROR, "Could not read time from RTC");
        return false;
    }
    struct tm tm {};
    tm.tm_sec = rtc.tm_sec;
    tm.tm_min = rtc.tm_min;
    tm.tm_hour = rtc.tm_hour;
    tm.tm_mday = rtc.tm_mday;
    tm.tm_mon = rtc.tm_mon;
    tm.tm_year = rtc.tm_year;
    const time_t t = timegm(&tm);
    if (t < 0) {
        kavren_log(VOSS_LOG_ERROR, " read rtct error");
        return false;
    }
    tzset();
    struct timeval tv = {t, 0};
    struct timezone tz = {static_cast<int>(timezone / 60 - 60 * daylight), 0};
    if (wallclock_settimeofday(&tv, &tz) != 0) {
        kavren_log(VOSS_LOG_ERROR, "settimeofday() failed");
        return false;
    }
    return true;
}

void clockSet(const uint8_t *p, uint32_t n) {
    struct tm tm {};
    tm.tm_sec = get32(p, n, 0) & 0xFF;
    tm.tm_min = get32(p, n, 1) & 0xFF;
    tm.tm_hour = get32(p, n, 2) & 0xFF;
    tm.tm_mday = get32(p, n, 3) & 0xFF;
    tm.tm_mon = static_cast<int>(get32(p, n, 4) & 0xFF) - 1;
    tm.tm_year = get16(p, n, 6) - 1900;
    tm.tm_isdst = 0;
    const bool done = n >= 8 && mktime(&tm) != static_cast<time_t>(-1) && write_rtc(&tm) && systemTimeFromRtc();
    if (done)
        trace(2027);
    else
        trace(2026);
}

void largestCount(const uint8_t *, uint32_t) { trace(2022, {num(NVM_DIAG_MAX_READ)}); }

void testAssert(const uint8_t *, uint32_t) {
    char t[160];
    const int n = snprintf(t, sizeof t, "ASSERT FAIL AT FILE %s FUNC %s LINE %d",
                           "lte-telephony/apps/NVM_Proxy/source/NVMDiag", "KavrenHandlerTestAssert", 1028);
    kavren_draw_panic_text(t, n < 0 ? 0 : n, VOSS_PANIC_FATAL_CHECK);
}

void crashTest(const uint8_t *, uint32_t) { raise(SIGSEGV); }

void extendedMode(const uint8_t *, uint32_t) { trace(2030); }

void changeMode(const uint8_t *p, uint32_t n) {
    const std::string name = text(p, n, 0);
    const uint32_t mode = get32(p, n, 256) & 0xFFFF;
    if (ops()->FileChangeMode(name.c_str(), mode) == NvmStatusOk)
        trace(2032, {str(name.c_str())});
    else
        trace(2031, {str(name.c_str()), num(mode)});
}

void fileClose(const uint8_t *p, uint32_t n) {
    const uint32_t handle = get32(p, n, 0);
    if (ops()->FileClose(NVM_OWNER_DIAG, static_cast<int>(handle)) == NvmStatusOk)
        trace(2034, {num(handle)});
    else
        trace(2033, {num(handle)});
}

void fileOpen(const uint8_t *p, uint32_t n) {
    const std::string name = text(p, n, 0), mode = text(p, n, 256);
    int handle = -1;
    if (ops()->is_tmpfile_required(NVM_OWNER_DIAG, name.c_str(), mode.c_str(), &handle) != NvmStatusOk) {
        trace(2038, {str(name.c_str())});
        return;
    }
    kavren_log(VOSS_LOG_NOTICE, "%s reports %d, %s\n", "_Fopen", handle, name.c_str());
    uint8_t report[260] = {};
    for (int i = 0; i < 4; ++i) report[i] = static_cast<uint8_t>(static_cast<uint32_t>(handle) >> (8 * i));
    memcpy(report + 4, name.data(), name.size() < 255 ? name.size() : 255);
    binary(2039, report, sizeof report);
}

void formatFlash(const uint8_t *, uint32_t) { trace(2058); }

void fileRead(const uint8_t *p, uint32_t n) {
    static std::unique_ptr<uint8_t[]> report;
    enum { kReportSize = 6 + NVM_DIAG_MAX_READ };
    largestCount(p, n);
    const uint32_t handle = get32(p, n, 0);
    const uint16_t count = get16(p, n, 4);
    if (count > NVM_DIAG_MAX_READ) {
        trace(2040, {num(count), num(NVM_DIAG_MAX_READ)});
        return;
    }
    if (!report) report.reset(new (std::nothrow) uint8_t[kReportSize]);
    if (!report) {
        trace(2042);
        return;
    }
    memset(report.get(), 0, kReportSize);
    uint32_t items = 0;
    if (ops()->FileRead(static_cast<int>(handle), 1, count, &items, report.get() + 6) != NvmStatusOk) {
        trace(2041, {num(handle)});
        return;
    }
    const uint16_t status = items == count ? 0 : 34, shortRead = items == count ? 0 : 1;
    report[0] = static_cast<uint8_t>(status);
    report[2] = static_cast<uint8_t>(shortRead);
    report[4] = static_cast<uint8_t>(items);
    report[5] = static_cast<uint8_t>(items >> 8);
    binary(2043, report.get(), kReportSize);
}

void rootText(const uint8_t *, uint32_t) { trace(2044, {str(ops()->rootDirectory().c_str())}, 5); }

void fileSeek(const uint8_t *p, uint32_t n) {
    const uint32_t handle = get32(p, n, 0), offset = get32(p, n, 4), origin = get32(p, n, 8);
    if (ops()->FileSeek(static_cast<int>(handle), static_cast<int32_t>(offset), origin) == NvmStatusOk)
        trace(2060, {num(handle), num(offset), num(origin)});
    else
        trace(2059, {num(handle)});
}

void fileStatus(const uint8_t *p, uint32_t n) {
    const std::string name = text(p, n, 0);
    uint32_t attribute = 0;
    if (ops()->FileGetAttributes(name.c_str(), &attribute) == NvmStatusOk)
        trace(2048, {num(attribute)});
    else
        trace(2047);
}

void fileWrite(const uint8_t *p, uint32_t n) {
    const uint32_t handle = get32(p, n, 0);
    const uint16_t count = get16(p, n, 4);
    uint32_t written = 0;
    // The count must not run past what the PC sent.
    const bool fits = n >= 6 && count <= n - 6;
    if (fits && count &&
        ops()->FileWrite(static_cast<int>(handle), p + 6, n - 6, 1, count, &written) == NvmStatusOk &&
        written == count)
        trace(2050, {num(count)});
    else
        trace(2049, {num(handle)});
}

void makeDirectory(const uint8_t *p, uint32_t n) {
    const std::string name = text(p, n, 0);
    if (ops()->MakeDirectory(name.c_str(), get16(p, n, 256)) == NvmStatusOk)
        trace(2069, {str(name.c_str())});
    else
        trace(2068, {str(name.c_str())});
}

void availSpace(const uint8_t *, uint32_t) {
    uint32_t bytes = 0;
    if (ops()->GetAvailSpace(&bytes) != NvmStatusOk) return trace(2054);
    uint8_t report[4];
    for (int i = 0; i < 4; ++i) report[i] = static_cast<uint8_t>(bytes >> (8 * i));
    binary(2053, report, sizeof report);
}

void totalSpace(const uint8_t *, uint32_t) {
    uint64_t bytes = 0;
    if (ops()->GetTotalSpace(&bytes) != NvmStatusOk) return trace(2056);
    uint8_t report[8];
    for (int i = 0; i < 8; ++i) report[i] = static_cast<uint8_t>(bytes >> (8 * i));
    binary(2055, report, sizeof report);
}

void vfiTexts(const uint8_t *, uint32_t) {
    trace(2051);
    trace(2052);
}

void rootReport(const uint8_t *, uint32_t) {
    uint8_t report[61] = {1, '/'};
    binary(2061, report, sizeof report);
}

void fileList(const uint8_t *p, uint32_t n) {
    const std::string pattern = text(p, n, 0);
    NvmFileInfo info;
    uint32_t attribute = 0;
    int scan = -1;
    if (ops()->FileFindFirst(NVM_OWNER_DIAG, pattern.c_str(), &info, &attribute, &scan) != NvmStatusOk) {
        trace(2057, {str(pattern.c_str())});
        return;
    }
    uint8_t report[1028] = {};
    size_t used = 0;
    uint16_t entries = 0;
    for (;;) {
        char entry[160];
        int len = snprintf(entry, sizeof entry, "%s@%d@%d@%u@%u@", info.name, static_cast<int>(info.time),
                           static_cast<int>(info.date), info.size, attribute);
        if (len < 0) len = 0;
        if (used + static_cast<size_t>(len) > 1023 && entries > 0) {
            report[1024] = static_cast<uint8_t>(entries);
            report[1025] = static_cast<uint8_t>(entries >> 8);
            report[1026] = 0;
            binary(2037, report, sizeof report);
            memset(report, 0, sizeof report);
            used = 0;
            entries = 0;
        }
        memcpy(report + used, entry, static_cast<size_t>(len));
        used += static_cast<size_t>(len);
        ++entries;
        if (ops()->FileFindNext(&info, &attribute, scan) != NvmStatusOk) break;
    }
    report[1024] = static_cast<uint8_t>(entries);
    report[1025] = static_cast<uint8_t>(entries >> 8);
    report[1026] = 1;
    binary(2037, report, sizeof report);
    ops()->FileFindClose(scan);
}

void pathLimit(const uint8_t *, uint32_t) { trace(2067, {num(256)}); }

void nvmDirectory(const uint8_t *, uint32_t) {
    const char *root = getenv("NVM_ROOT_DIR");
    if (!root || strlen(root) >= 256) return trace(2036);
    uint8_t report[256] = {};
    memcpy(report, root, strlen(root));
    binary(2035, report, sizeof report);
}

void audioDefaults(const uint8_t *, uint32_t) { nvmWriteAudioDefaults(ops()->rootDirectory().c_str()); }

void reset(const uint8_t *, uint32_t) {
    trace(2080);
    sync();
    const char *const argv[] = {"/sbin/reboot", nullptr};
    if (run_argv(argv) != 0) trace(2079);
    std::this_thread::sleep_for(std::chrono::seconds(10000));
    trace(2081);
}

void fileRemove(const uint8_t *p, uint32_t n) {
    if (ops()->FileRemove(text(p, n, 0).c_str()) == NvmStatusOk)
        trace(2071);
    else
        trace(2070);
}

void fileRename(const uint8_t *p, uint32_t n) {
    const std::string from = text(p, n, 0), to = text(p, n, 256);
    if (ops()->FileRename(from.c_str(), to.c_str()) == NvmStatusOk)
        trace(2046, {str(to.c_str())});
    else
        trace(2045);
}

// ---- Battery calibration ---------------------------------------------------

struct Calibration {
    uint16_t input[3] = {};
    uint16_t measured[3] = {};
    uint32_t trim = 0;
    int16_t ibatOffset = 0;
};
Calibration g_calibration;

void say(const char *format, ...) __attribute__((format(printf, 1, 2)));
void say(const char *format, ...) {
    char line[256];
    va_list ap;
    va_start(ap, format);
    vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    kavren_log(VOSS_LOG_DEBUG, "%s", line);
    trace(2016, {str(line)});
}

std::string batteryPath(const char *name) { return std::string("/sys/class/power_supply/battery/device/") + name; }

bool batteryWrite(const char *name, const char *textValue) {
    FILE *f = sandbox_fopen(batteryPath(name).c_str(), "w");
    if (!f) return false;
    const bool done = fputs(textValue, f) >= 0;
    return fclose(f) == 0 && done;
}

// Up to max characters of the file; false when it cannot be opened.
bool batteryRead(const char *name, std::string *out, size_t max = 64) {
    FILE *f = sandbox_fopen(batteryPath(name).c_str(), "r");
    if (!f) return false;
    char buffer[65] = {};
    const size_t n = fread(buffer, 1, max < 64 ? max : 64, f);
    fclose(f);
    out->assign(buffer, n);
    return true;
}

bool batteryNumber(const char *name, long *value) {
    std::string t;
    if (!batteryRead(name, &t)) return false;
    *value = strtol(t.c_str(), nullptr, 10);
    return true;
}

void calibrationResult() {
    Calibration &c = g_calibration;
    const uint8_t d4 = static_cast<uint8_t>(c.trim), d5 = static_cast<uint8_t>(c.trim >> 8),
                  d7 = static_cast<uint8_t>(c.trim >> 16);
    const int16_t vbat = static_cast<int16_t>(c.input[1] - c.measured[1]);
    const int lowDiv = c.measured[1] - c.measured[0], highDiv = c.measured[2] - c.measured[1];
    const uint16_t low = static_cast<uint16_t>(lowDiv ? (c.input[1] - c.input[0]) * 1000 / lowDiv : 0);
    const uint16_t high = static_cast<uint16_t>(highDiv ? (c.input[2] - c.input[1]) * 1000 / highDiv : 0);
    say("battery calibration: input_vol0 = %d,input_vol1 = %d,input_vol2 = %d \n", c.input[0], c.input[1],
        c.input[2]);
    say("battery calibration: voltage0 = %d,voltage1 = %d,voltage2 = %d \n", c.measured[0], c.measured[1],
        c.measured[2]);
    say("battery calibration: d4=%x,d5=%x,d7=%x \n", d4, d5, d7);
    say("battery calibration: vbat_offset=%d,ibat_offset=%d \n", vbat, c.ibatOffset);
    say("battery calibration: slope_low=%d,slope_high=%d \n", low, high);
    const uint8_t report[12] = {d4,
                                d5,
                                d7,
                                0,
                                static_cast<uint8_t>(c.ibatOffset),
                                static_cast<uint8_t>(static_cast<uint16_t>(c.ibatOffset) >> 8),
                                static_cast<uint8_t>(vbat),
                                static_cast<uint8_t>(static_cast<uint16_t>(vbat) >> 8),
                                static_cast<uint8_t>(low),
                                static_cast<uint8_t>(low >> 8),
                                static_cast<uint8_t>(high),
                                static_cast<uint8_t>(high >> 8)};
    binary(2019, report, sizeof report);
}

void calibrationFile() {
    Calibration &c = g_calibration;
    const int16_t vbat = static_cast<int16_t>(c.input[1] - c.measured[1]);
    const int lowDiv = c.measured[1] - c.measured[0], highDiv = c.measured[2] - c.measured[1];
    const int low = static_cast<uint16_t>(lowDiv ? (c.input[1] - c.input[0]) * 1000 / lowDiv : 0);
    const int high = static_cast<uint16_t>(highDiv ? (c.input[2] - c.input[1]) * 1000 / highDiv : 0);
    FILE *f = sandbox_fopen(batteryPath("calibration").c_str(), "w");
    if (!f) {
        say("battery calibration: can't open calibration \n");
        return error();
    }
    const std::pair<const char *, int> lines[] = {
        {"d4value", static_cast<uint8_t>(c.trim)},       {"d5value", static_cast<uint8_t>(c.trim >> 8)},
        {"d7value", static_cast<uint8_t>(c.trim >> 16)}, {"ibat_offset", c.ibatOffset},
        {"vbat_offset", vbat},                           {"vbat_slope_low", low},
        {"vbat_slope_high", high}};
    for (const auto &l : lines) {
        char line[64];
        const int len = snprintf(line, sizeof line, "%s %d\n", l.first, l.second);
        const size_t wrote = fwrite(line, 1, static_cast<size_t>(len), f);
        fflush(f);
        line[len - 1] = 0;
        say("battery calibration: cmd %s ret %d\n", line, static_cast<int>(wrote));
    }
    fclose(f);
    ok();
}

void batteryCalibration(const uint8_t *p, uint32_t n) {
    Calibration &c = g_calibration;
    const int cmd = n > 0 ? p[0] : 0;
    const int value = static_cast<int16_t>(get16(p, n, 2));
    char number[16];
    snprintf(number, sizeof number, "%d\n", value);
    say("battery calibration: orla call battery_calibration function ,cmd = %d, data = %d \n", cmd, value);
    std::string t;
    long v = 0;
    switch (cmd) {
    case 0:
        say("battery calibration: calibration 0 0 \n");
        if (!batteryRead("trim_d4", &t)) {
            say("battery calibration: can't open d4 \n");
            return error();
        }
        fputs(t.c_str(), stdout);
        fflush(stdout);
        return ok();
    case 1:
    case 3: {
        const bool d4 = cmd == 1;
        say(d4 ? "battery calibration: calibration 1 xxx \n" : "battery calibration: calibration 3  xxx \n");
        if (!batteryWrite(d4 ? "trim_d4" : "trim_d5d7", number)) {
            say(d4 ? "battery calibration: can't open d4 \n" : "battery calibration: can't open d5d7 \n");
            return error();
        }
        say(d4 ? "battery calibration: 1 xxx, input value = %d \n" : "battery calibration: 3 xxx, input value = %d \n",
            value);
        return ok();
    }
    case 2:
        say("battery calibration: calibration 2  0 \n");
        if (!batteryRead("trim_d5d7", &t, 3)) {
            say("battery calibration: can't open d5d7 \n");
            return error();
        }
        say("battery calibration: 2 0, read trim value = %s\n", t.c_str());
        return ok();
    case 4:
        say("battery calibration: calibration 4  0 \n");
        if (!batteryNumber("trim_return", &v)) {
            say("battery calibration: can't open trim return \n");
            return error();
        }
        c.trim = static_cast<uint32_t>(v);
        say("battery calibration: 4 0, read trim value = %d \n", static_cast<int>(c.trim));
        return ok();
    case 5:
    case 7:
    case 9: {
        const int i = (cmd - 5) / 2;
        const int centre = 3200 + 500 * i;
        say("battery calibration: calibration %d  xxx \n", cmd);
        c.input[i] = static_cast<uint16_t>(value);
        if (!batteryWrite("trim_vol", number)) {
            say("battery calibration: can't open trim vol \n");
            return error();
        }
        say("battery calibration: %d xxx, input value = %d \n", cmd, value);
        return value >= centre - 5 && value <= centre + 5 ? ok() : error();
    }
    case 6:
    case 8:
    case 10: {
        const int i = (cmd - 6) / 2;
        say("battery calibration: calibration %d  0 \n", cmd);
        if (!batteryNumber("trim_vol", &v)) {
            say("battery calibration: can't open trim vol \n");
            return error();
        }
        c.measured[i] = static_cast<uint16_t>(v);
        say("battery calibration: input %d, voltage = %d \n", 3200 + 500 * i, c.measured[i]);
        return ok();
    }
    case 11:
        say("battery calibration: calibration 11  0 \n");
        if (!batteryNumber("trim_ibat_remain", &v)) {
            say("battery calibration: can't open trim return \n");
            return error();
        }
        c.ibatOffset = static_cast<int16_t>(v);
        say("battery calibration: ibat_offset = %d \n", c.ibatOffset);
        return ok();
    case 12:
        say("battery calibration: calibration 12  0 \n");
        return calibrationResult();
    case 13:
        say("battery calibration: calibration 13  0 \n");
        return calibrationFile();
    case 14:
    case 15: {
        const bool vbat = cmd == 14;
        say(vbat ? "battery calibration: calibration 14  0 \n" : "battery calibration: calibration 15  0 \n");
        if (!batteryNumber(vbat ? "calibration_vbat" : "calibration_ibat", &v)) {
            say(vbat ? "battery calibration: can't open calibration vbat \n"
                     : "battery calibration: can't open calibration ibat \n");
            return error();
        }
        char line[64];
        snprintf(line, sizeof line, vbat ? "DIAG: battery calibration_vbat: %d" : "DIAG: battery calibration_ibat: %d",
                 static_cast<int>(v));
        return trace(vbat ? 2021 : 2020, {str(line)});
    }
    default:
        return;
    }
}

const DiagCommandHandler kCommands[NVM_DIAG_LAST_COMMAND - NVM_DIAG_FIRST_COMMAND + 1] = {
    batteryCalibration,  // 2016
    version,             // 2017
    clockRead,           // 2018
    clockSet,            // 2019
    largestCount,        // 2020
    testAssert,          // 2021
    crashTest,           // 2022
    extendedMode,        // 2023
    changeMode,          // 2024
    fileClose,           // 2025
    fileOpen,            // 2026
    formatFlash,         // 2027
    fileRead,            // 2028
    rootText,            // 2029
    fileSeek,            // 2030
    fileStatus,          // 2031
    fileWrite,           // 2032
    makeDirectory,       // 2033
    availSpace,          // 2034
    totalSpace,          // 2035
    vfiTexts,            // 2036
    rootReport,          // 2037
    fileList,            // 2038
    pathLimit,           // 2039
    nvmDirectory,        // 2040
    audioDefaults,       // 2041
    reset,               // 2042
    makeDirectory,       // 2043
    fileRemove,          // 2044
    fileRename,          // 2045
};

const DiagProgram kProgram = {NVM_DIAG_FIRST_COMMAND, NVM_DIAG_LAST_COMMAND, kCommands, 2081, 2016, 2, 3, 4, 5};

const struct {
    uint32_t id;
    const char *name;
} kAudioProfiles[NVM_AUDIO_RECORD_COUNT] = {
    {80, "VOIP-Handset"},           {81, "VOIP-Handsfree"},        {82, "VOIP-Headset"},
    {83, "VOIP-Headphone"},         {85, "VOIP-BT_NB"},            {86, "VOIP-BT_NREC_OFF_NB"},
    {88, "VOIP-BT_WB"},             {89, "VOIP-BT_NREC_OFF_WB"},   {93, "VOIP-Handset-Dual-Mic"},
    {95, "VOIP-Handsfree-Dual-Mic"}, {160, "VT-Handset"},          {161, "VT-Handsfree"},
    {162, "VT-Headset"},            {163, "VT-Headphone"},         {165, "VT-BT_NB"},
    {166, "VT-BT_NREC_OFF_NB"},     {168, "VT-BT_WB"},             {169, "VT-BT_NREC_OFF_WB"},
    {173, "VT-Handset-Dual-Mic"},   {175, "VT-Handsfree-Dual-Mic"},
};

}  // namespace

void nvmDiagInit(NVMFileOps *fileOps) {
    g_ops.store(fileOps);
    diagSetProgram(&kProgram);
}

void nvmDiagCommand(uint32_t id, const uint8_t *payload, uint32_t length) {
    if (id < NVM_DIAG_FIRST_COMMAND || id > NVM_DIAG_LAST_COMMAND || !ops()) return;
    kCommands[id - NVM_DIAG_FIRST_COMMAND](payload, length);
}

int nvmWriteAudioDefaults(const char *rootDir) {
    NvmFileHeader header{};
    header.StructSize = NVM_AUDIO_RECORD_SIZE;
    header.NumofStructs = NVM_AUDIO_RECORD_COUNT;
    strcpy(header.StructName, "AudioNvm");
    strcpy(header.Version, "TolquinModem_0002");
    strcpy(header.Text232, "defaults");
    std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[NVM_AUDIO_RECORD_SIZE * NVM_AUDIO_RECORD_COUNT]());
    if (!data) return -1;
    for (uint32_t i = 0; i < NVM_AUDIO_RECORD_COUNT; ++i) {
        uint8_t *record = data.get() + i * NVM_AUDIO_RECORD_SIZE;
        for (int b = 0; b < 4; ++b) record[b] = static_cast<uint8_t>(kAudioProfiles[i].id >> (8 * b));
        strncpy(reinterpret_cast<char *>(record + 4), kAudioProfiles[i].name, 31);
    }
    const std::string path = std::string(rootDir) + "/" + kAudioDefaultsName;
    const int r = nvm_data_copy(path.c_str(), &header, sizeof header, data.get(),
                                NVM_AUDIO_RECORD_SIZE * NVM_AUDIO_RECORD_COUNT);
    if (r != 0) kavren_log(VOSS_LOG_ERROR, "failed to write %s", path.c_str());
    return r;
}
