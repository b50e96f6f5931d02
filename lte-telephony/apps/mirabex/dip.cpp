// DIP: a channel the CP reports that suffers from the phone's own clocks
// gets CPU and DDR frequency limits and a moved LCD MIPI clock.
#include "dip.h"

#include "atchannel.h"

#include <devsim/devsim.h>
#include <platform/sandbox.h>
#include <voss/voss.h>

#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

namespace mirabex {

namespace {

const char kDipFile[] = "DipChannelChange.txt";
const char kSystemDir[] = "/system/etc/tel";
const char kCpuList[] = "/sys/devices/system/cpu/cpu0/cpufreq/scaling_available_frequencies";
const char kDdrList[] = "/sys/class/devfreq/devfreq-ddr/available_frequencies";
const char kLcdClock[] = "/sys/devices/platform/soc.2/d4200000.axi/jux-disp/freq";
const char kDipDevice[] = "/dev/simple_dip";
constexpr int kMaxTableItems = 257;
constexpr unsigned kDipSet = 1;
constexpr unsigned kDipRelease = 0;

uint32_t g_cpuFreqs[8];
uint32_t g_ddrFreqs[8];
int g_defaultLcdClock = 0;
bool g_lcdClockRead = false;
bool bDeepChannel = false;

const char *skip_space(const char *p)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    return p;
}

// A decimal value, maybe quoted; p moves past it and its comma.
bool parse_value(const char **p, long *value)
{
    const char *s = skip_space(*p);
    const bool quoted = *s == '"';
    if (quoted)
        ++s;
    if (!(std::isdigit(static_cast<unsigned char>(*s)) || ((*s == '-' || *s == '+') && std::isdigit(static_cast<unsigned char>(s[1])))))
        return false;
    char *end;
    errno = 0;
    *value = std::strtol(s, &end, 10);
    if (errno == ERANGE)
        return false;
    s = end;
    if (quoted) {
        if (*s != '"')
            return false;
        ++s;
    }
    s = skip_space(s);
    if (*s == ',')
        ++s;
    else if (*s && *s != '\r' && *s != '\n')
        return false;
    *p = s;
    return true;
}

int get_cur_lcd_clock()
{
    FILE *f = sandbox_fopen(kLcdClock, "r");
    if (!f) {
        kavren_log(VOSS_LOG_ERROR, "%s: open file %s failed", "get_cur_lcd_clock", kLcdClock);
        return -1;
    }
    char line[128];
    int value = -1;
    while (std::fgets(line, sizeof line, f)) {
        char *end;
        const long v = std::strtol(line, &end, 10);
        if (end != line)
            value = v < 0 || v > 0x7FFFFFFF ? -1 : int(v);
    }
    std::fclose(f);
    return value;
}

// The table lookup: 0 found (bit map set), 1 not there, -1 an error.
int dip_option_and_freq_bit_map_query(const DipIndication &ind, uint32_t *bitMap)
{
    static const char kFunction[] = "dip_option_and_freq_bit_map_query";
    *bitMap = 0;
    if (ind.dipOption == 0)
        return 0;
    if (ind.dipOption > 3) {
        kavren_log(VOSS_LOG_ERROR, "%s: dip_option [%d] error\n", kFunction, int(ind.dipOption));
        return -1;
    }
    const char *root = getenv("NVM_ROOT_DIR");
    if (!root) {
        kavren_log(VOSS_LOG_ERROR, "%s: failed to find NVM_ROOT_DIR", kFunction);
        return -1;
    }
    char path[256];
    std::snprintf(path, sizeof path, "%s/%s", root, kDipFile);
    kavren_log(VOSS_LOG_DEBUG, "%s: path = %s", kFunction, path);
    FILE *f = sandbox_fopen(path, "r");
    if (!f) {
        kavren_log(VOSS_LOG_ERROR, "%s: failed to open %s", kFunction, path);
        return -1;
    }
    int result = 1;
    int items = 0;
    char line[128];
    while (std::fgets(line, sizeof line, f)) {
        // A line longer than the buffer: its rest is not a line of its own.
        if (!std::strchr(line, '\n')) {
            int c;
            while ((c = std::fgetc(f)) != EOF && c != '\n') {
            }
        }
        DipTableEntry entry;
        const DipTableLine kind = parse_dip_table_line(line, &entry);
        if (kind == kDipComment)
            continue;
        if (kind == kDipEnd) {
            kavren_log(VOSS_LOG_DEBUG, "%s: Reach the last item, skip\n", kFunction);
            break;
        }
        if (++items > kMaxTableItems) {
            kavren_log(VOSS_LOG_DEBUG, "%s: Reach max items, skip\n", kFunction);
            break;
        }
        if (kind == kDipNoBand) {
            kavren_log(VOSS_LOG_ERROR, "%s: error parsing band", kFunction);
            continue;
        }
        if (kind == kDipNoArfcn) {
            kavren_log(VOSS_LOG_ERROR, "%s: error parsing arfcn", kFunction);
            continue;
        }
        if (kind == kDipNoMode) {
            kavren_log(VOSS_LOG_ERROR, "%s: error parsing network mode", kFunction);
            continue;
        }
        if (entry.bitMapMissing)
            kavren_log(VOSS_LOG_ERROR, "%s: error parsing bit map", kFunction);
        if (entry.band == ind.band && entry.arfcn == ind.arfcn &&
            (entry.mode & 0xFF) == (ind.networkMode & 0xFF)) {
            kavren_log(VOSS_LOG_INFO, "%s: one dip channel found", kFunction);
            *bitMap = entry.bitMap;
            result = 0;
            break;
        }
    }
    std::fclose(f);
    if (result == 1)
        kavren_log(VOSS_LOG_INFO, "%s: no dip channel found", kFunction);
    return result;
}

bool dip_request(unsigned request, DipFreqRequest *argument)
{
    static const char kFunction[] = "handle_dip_internal";
    const int fd = devsim_open(kDipDevice, O_RDWR);
    if (fd < 0) {
        kavren_log(VOSS_LOG_ERROR, "%s: open file %s error, error %d(%s)\n", kFunction, kDipDevice, errno,
                   strerror(errno));
        return false;
    }
    if (argument) {
        const devsim_pointer_field field = {uint32_t(offsetof(DipFreqRequest, entries)),
                                            uint32_t(argument->count * sizeof(DipFreqEntry))};
        devsim_ioctl_layout(request, sizeof(DipFreqRequest), &field, 1);
    }
    const int rc = devsim_ioctl(fd, request, argument);
    const int error = errno;
    if (rc < 0)
        kavren_log(VOSS_LOG_ERROR, "%s: ioctl file %s error, error %d(%s)\n", kFunction, kDipDevice, error,
                   strerror(error));
    devsim_close(fd);
    return rc >= 0;
}

}  // namespace

bool parse_dip_indication(const char *line, DipIndication *out)
{
    const char *p = line ? std::strchr(line, ':') : nullptr;
    if (!p)
        return false;
    ++p;
    long *fields[] = {&out->band, &out->arfcn, &out->serviceType, &out->networkMode, &out->dipOption,
                      &out->screenState};
    for (long *field : fields)
        if (!parse_value(&p, field))
            return false;
    return true;
}

DipTableLine parse_dip_table_line(const char *line, DipTableEntry *out)
{
    const char *p = line;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    if (*p == '#')
        return kDipComment;
    if (strncasecmp(p, "0xff", 4) == 0)
        return kDipEnd;
    char *end;
    out->band = std::strtol(p, &end, 10);
    if (end == p)
        return kDipNoBand;
    p = std::strchr(end, ',');
    if (!p)
        return kDipNoArfcn;
    out->arfcn = std::strtol(p + 1, &end, 10);
    p = std::strchr(end, ',');
    if (!p)
        return kDipNoMode;
    out->mode = std::strtol(p + 1, &end, 10);
    const char *comma = std::strchr(end, ',');
    out->bitMapMissing = !comma;
    out->bitMap = uint32_t(std::strtoul(comma ? comma + 1 : end, nullptr, 16));
    return kDipData;
}

bool dip_bit_indices(uint32_t bits, int *maxIndex, int *minIndex)
{
    int bit = 7;
    while (bit >= 0 && !(bits & (1u << bit)))
        --bit;
    if (bit < 0)
        return false;
    *maxIndex = bit;
    while (bit > 0 && (bits & (1u << (bit - 1))))
        --bit;
    *minIndex = bit;
    return true;
}

int get_available_freq(const char *path, uint32_t *values, int count)
{
    static const char kFunction[] = "get_available_freq";
    if (!path || !values || count <= 0) {
        kavren_log(VOSS_LOG_ERROR, "%s: invalid parameter", kFunction);
        return -1;
    }
    FILE *f = sandbox_fopen(path, "r");
    if (!f) {
        kavren_log(VOSS_LOG_ERROR, "%s: open file %s failed", kFunction, path);
        return -1;
    }
    int n = 0;
    char line[1024];
    while (n < count && std::fgets(line, sizeof line, f)) {
        char *save = nullptr;
        for (char *token = strtok_r(line, " ", &save); token && n < count; token = strtok_r(nullptr, " ", &save))
            values[n++] = uint32_t(std::strtoul(token, nullptr, 10));
    }
    std::fclose(f);
    if (n == 0) {
        kavren_log(VOSS_LOG_ERROR, "%s: file name is %s, no available freq!!!!", kFunction, path);
        return 0;
    }
    if (values[n - 1] == 0 && n > 1)
        --n;  // the token after a trailing separator
    for (int i = n; i < count; ++i)
        values[i] = values[n - 1];
    return 0;
}

int get_freq(const char *path, uint32_t bitMap, int32_t *max, int32_t *min)
{
    static const char kFunction[] = "get_freq";
    if (!path || !max || !min || bitMap == 0) {
        kavren_log(VOSS_LOG_ERROR, "%s: invalid parameter", kFunction);
        return -1;
    }
    kavren_log(VOSS_LOG_DEBUG, "%s: freq_bit_map:0x%x\n", kFunction, bitMap);
    uint32_t *list = std::strcmp(path, kCpuList) == 0 ? g_cpuFreqs : g_ddrFreqs;
    if (list[0] == 0 && get_available_freq(path, list, 8) != 0) {
        kavren_log(VOSS_LOG_DEBUG, "%s: get available frequency error", kFunction);
        return -1;
    }
    int maxIndex, minIndex;
    if (!dip_bit_indices(bitMap, &maxIndex, &minIndex)) {
        kavren_log(VOSS_LOG_ERROR, "%s: invalid frequency bit map", kFunction);
        return -1;
    }
    kavren_log(VOSS_LOG_DEBUG, "%s: max:%d,min:%d", kFunction, maxIndex, minIndex);
    *max = int32_t(list[maxIndex]);
    *min = int32_t(list[minIndex]);
    return 0;
}

void postDipIndication(const char *line, const char *)
{
    char *copy = strdup(line);
    if (!copy)
        return;
    postCommand(getChannelQueue(0), [](void *argument) { handle_dip_internal(static_cast<char *>(argument)); },
                copy);
}

void handle_dip_internal(char *line)
{
    static const char kFunction[] = "handle_dip_internal";
    if (!g_lcdClockRead) {
        g_defaultLcdClock = get_cur_lcd_clock();
        kavren_log(VOSS_LOG_DEBUG, "%s: default_lcd_freq = %d\n", kFunction, g_defaultLcdClock);
        if (g_defaultLcdClock < 0)
            kavren_log(VOSS_LOG_ERROR, "%s: can't get current lcd clock\n", kFunction);
        else
            g_lcdClockRead = true;
    }
    kavren_log(VOSS_LOG_INFO, "%s received cmd:%s\n", kFunction, line);
    DipIndication ind;
    if (!parse_dip_indication(line, &ind)) {
        kavren_log(VOSS_LOG_ERROR, "%s: Error parameter in ind msg\n", kFunction);
        free(line);
        return;
    }
    free(line);
    kavren_log(VOSS_LOG_DEBUG, "%s: service_type = %d, networkMode = %d, bDeepChannel = %d, screenState = %d\n",
               kFunction, int(ind.serviceType), int(ind.networkMode), int(bDeepChannel), int(ind.screenState));
    const bool eligible = ind.serviceType == 0 || ind.networkMode == 1 || ind.networkMode == 3;
    if (!eligible && !bDeepChannel)
        return;
    uint32_t bitMap = 0;
    const int err = dip_option_and_freq_bit_map_query(ind, &bitMap);
    kavren_log(VOSS_LOG_DEBUG, "%s: dip option is %d\n", kFunction, int(ind.dipOption));
    kavren_log(VOSS_LOG_DEBUG, "%s: bDeepChannel is %d, err is %d\n", kFunction, int(bDeepChannel), err);
    if (err == -1) {
        kavren_log(VOSS_LOG_ERROR, "%s: Error parameter in ind msg\n", kFunction);
        return;
    }
    if (ind.dipOption != 1 && ind.dipOption != 2)
        return;
    if (err == 0 && eligible) {
        kavren_log(VOSS_LOG_INFO, "%s: maunal mode cpu_freq_bit map: 0x%8x, service type: %d\n", kFunction, bitMap,
                   int(ind.serviceType));
        DipFreqEntry entries[3] = {};
        int count = 0;
        int32_t max, min;
        const uint32_t cpuBits = bitMap & 0xFF;
        if (get_freq(kCpuList, cpuBits ? cpuBits : 0xFF, &max, &min) == 0) {
            entries[count++] = {0, max, min};
            kavren_log(VOSS_LOG_DEBUG, "%s: cpu freq max %d, min %d\n", kFunction, max, min);
        }
        const uint32_t ddrBits = (bitMap >> 8) & 0xFF;
        kavren_log(VOSS_LOG_DEBUG, "cpufreq_bit ddr index = 0x%8x\n", ddrBits);
        if (get_freq(kDdrList, ddrBits ? ddrBits : 0xFF, &max, &min) == 0) {
            entries[count++] = {1, max, min};
            kavren_log(VOSS_LOG_DEBUG, "%s: ddr freq max %d, min %d\n", kFunction, max, min);
        }
        if (ind.screenState == 0) {
            int step = 0;
            switch ((bitMap >> 16) & 0xF) {
            case 1: step = 9; break;
            case 2: step = 18; break;
            case 4: step = 27; break;
            case 8: step = 36; break;
            default: break;
            }
            const int clock = g_defaultLcdClock + step;
            kavren_log(VOSS_LOG_DEBUG, "Default clock %d switch next MIPI clock %d\n", g_defaultLcdClock, clock);
            entries[count++] = {2, clock, clock};
        }
        if (count > 0) {
            DipFreqRequest request;
            std::memset(&request, 0, sizeof request);
            request.count = count;
            request.entries = entries;
            if (dip_request(kDipSet, &request))
                bDeepChannel = true;
        }
    } else if (err == 1 && bDeepChannel) {
        kavren_log(VOSS_LOG_INFO, "%s: exit dip channel\n", kFunction);
        if (dip_request(kDipRelease, nullptr))
            bDeepChannel = false;
    }
}

void init_dip_config()
{
    static const char kFunction[] = "init_dip_config";
    const char *root = getenv("NVM_ROOT_DIR");
    if (!root) {
        kavren_log(VOSS_LOG_ERROR, "%s: failed to find NVM_ROOT_DIR\n", kFunction);
        return;
    }
    char nvmPath[256], systemPath[256];
    std::snprintf(nvmPath, sizeof nvmPath, "%s/%s", root, kDipFile);
    std::snprintf(systemPath, sizeof systemPath, "%s/%s", kSystemDir, kDipFile);
    if (sandbox_access(nvmPath, F_OK) == 0) {
        kavren_log(VOSS_LOG_DEBUG, "%s: dip local cfg file(%s) exsited\n", kFunction, nvmPath);
        return;
    }
    if (sandbox_access(systemPath, F_OK) != 0) {
        kavren_log(VOSS_LOG_DEBUG, "%s: cannot find dip cfg file", kFunction);
        return;
    }
    kavren_log(VOSS_LOG_DEBUG, "%s: copy dip local cfg from %s to %s\n", kFunction, systemPath, nvmPath);
    int rc = 0;
    const int in = sandbox_open(systemPath, O_RDONLY | O_CLOEXEC, 0);
    const int out = in < 0 ? -1 : sandbox_open(nvmPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in < 0 || out < 0) {
        rc = -1;
    } else {
        char buffer[4096];
        ssize_t n;
        while ((n = read(in, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
            if (n < 0)
                continue;
            for (ssize_t done = 0; done < n;) {
                const ssize_t w = write(out, buffer + done, size_t(n - done));
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0) {
                    rc = -1;
                    break;
                }
                done += w;
            }
            if (rc != 0)
                break;
        }
        if (n < 0)
            rc = -1;
    }
    const int error = errno;
    if (out >= 0 && close(out) != 0 && rc == 0)
        rc = -1;
    if (in >= 0)
        close(in);
    if (rc != 0)
        kavren_log(VOSS_LOG_ERROR, "%s, copy dip file from system path failed, rc:%d, error(%s)\n", kFunction, rc,
                   strerror(error));
    sync();
}

}  // namespace mirabex
