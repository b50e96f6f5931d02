// The battery level table over the capacity text.
#include "flavour.h"

#include <cstring>

namespace devinfo::DEVINFO_NS {

namespace {
constexpr const char *kCapacityFile = "/sys/class/power_supply/battery/capacity";
}

bool battery_table(const char *text, size_t n, int *level, int *millivolts)
{
    if (!text || !level || !millivolts || n == 0)
        return false;
    const char c = text[0];
    int l = -1, mv = 0;
    if (n == 4) {
        l = 6, mv = 4210;
    } else if (n == 3) {
        if (c == '9')
            l = 6, mv = 4150;
        else if (c == '7' || c == '8')
            l = 5, mv = 4020;
        else if (c == '5' || c == '6')
            l = 4, mv = 3900;
        else if (c == '3' || c == '4')
            l = 3, mv = 3800;
        else if (c == '2')
            l = 2, mv = 3700;
        else if (c == '1')
            l = 1, mv = 3640;
    } else if (n == 2) {
        if (c > '4')
            l = 1, mv = 3640;
        else
            l = 0, mv = 3600;
    }
    if (l < 0)
        return false;
    *level = l;
    *millivolts = mv;
    return true;
}

#if !DEVINFO_PCSYNCD
int dr_process_battery_level(char *buffer, int length)
{
    static const char kTemplate[] = "\r\nBATGETLEVEL=3 VOLT=3800mV\r\n";
    char *text = buffer + length;
    memcpy(text, kTemplate, 28);
    char capacity[101];
    const int n = read_file(kCapacityFile, capacity, sizeof(capacity));
    int level = 0, mv = 0;
    if (n < 0)
        log("Error opening file %s\n", kCapacityFile);
    else if (battery_table(capacity, size_t(n), &level, &mv)) {
        text[14] = char('0' + level);
        for (int i = 0; i < 4; ++i, mv /= 10)
            text[24 - i] = char('0' + mv % 10);
    }
    return length + 28;
}
#else
int kvxSystemApiKWUGetBatterylevel(int *level, int *voltage)
{
    char capacity[101];
    const int n = read_file(kCapacityFile, capacity, sizeof(capacity));
    if (n < 0) {
        log("Error opening file %s\n", kCapacityFile);
        return 0;
    }
    int l = 0, mv = 0;
    if (battery_table(capacity, size_t(n), &l, &mv)) {
        if (level)
            *level = l;
        if (voltage)
            *voltage = mv;
    }
    return 1;
}
#endif

}  // namespace devinfo::DEVINFO_NS
