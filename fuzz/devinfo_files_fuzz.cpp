// The device-information readers on any file bytes: the customer file, the
// df output (text and records), /proc/cpuinfo, the capacity text and an
// identity value file. The first byte picks the reader.
#include <devinfo/factorycmd.h>
#include <devinfo/pcsyncd.h>
#include <platform/log_capture.h>
#include <android/log.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fc = devinfo::factorycmd;
namespace pc = devinfo::pcsyncd;

namespace {

std::string g_root;

void put(const std::string &device_path, const uint8_t *data, size_t size)
{
    std::ofstream(g_root + device_path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(data), std::streamsize(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool once = [] {
        platform::log_set_stderr_priority(ANDROID_LOG_FATAL);
        char tmpl[] = "/tmp/devinfo_fuzz_XXXXXX";
        if (!mkdtemp(tmpl))
            abort();
        g_root = tmpl;
        setenv("PLATFORM_ROOT", tmpl, 1);
        atexit([] { std::filesystem::remove_all(g_root); });
        for (const char *dir : {"/system", "/system/cvp", "/proc", "/data", "/data/misc", "/data/misc/radio", "/sys",
                                "/sys/class", "/sys/class/power_supply", "/sys/class/power_supply/battery"})
            mkdir((g_root + dir).c_str(), 0755);
        static const uint8_t key[16] = {1, 2, 3};
        put("/data/misc/radio/mgzc", key, 16);
        put("/data/misc/radio/dakl", key, 16);
        return true;
    }();
    (void)once;
    if (size < 2)
        return 0;
    const uint8_t pick = data[0] % 6, arg = data[1];
    data += 2;
    size -= 2;
    switch (pick) {
    case 0: {
        put("/system/cvp/customer.xml", data, size);
        char a[200] = "", b[200] = "";
        fc::get_customer("<SalesCode>", "</SalesCode>", a, "/system/cvp/customer.xml");
        pc::get_customer("<Country>", "</Country>", b, "/system/cvp/customer.xml");
        if (strnlen(a, 200) > 199 || strnlen(b, 200) > 199)
            __builtin_trap();
        fc::init_Feature();
        break;
    }
    case 1: {
        FILE *f = fmemopen(const_cast<uint8_t *>(data), size ? size : 1, "r");
        char text[devinfo::kSizeCheckTextMax + 1];
        const size_t n = fc::size_check_text(f, text);
        fclose(f);
        if (n > devinfo::kSizeCheckTextMax || text[n] != 0)
            __builtin_trap();
        break;
    }
    case 2: {
        FILE *f = fmemopen(const_cast<uint8_t *>(data), size ? size : 1, "r");
        const size_t capacity = arg % 8;
        devinfo::SizeCheckRecord records[8];
        size_t lines = 0;
        const size_t n = pc::size_check_records(f, records, capacity, &lines);
        fclose(f);
        if (n > capacity)
            __builtin_trap();
        for (size_t i = 0; i < n; ++i)
            if (strnlen(records[i].name, sizeof(records[i].name)) >= sizeof(records[i].name))
                __builtin_trap();
        break;
    }
    case 3: {
        put("/proc/cpuinfo", data, size);
        char serial[300];
        pc::cpu_serial(serial, arg);
        if (strlen(serial) > arg)
            __builtin_trap();
        break;
    }
    case 4: {
        put("/sys/class/power_supply/battery/capacity", data, size);
        char buffer[64];
        if (fc::dr_process_battery_level(buffer, 3) != 31)
            __builtin_trap();
        int level = 0, mv = 0;
        pc::kvxSystemApiKWUGetBatterylevel(&level, &mv);
        break;
    }
    default: {
        put("/data/misc/radio/ahrh", data, size);
        char out[devinfo::kIdentityOutSize];
        const int n = (arg & 1 ? pc::identity_read : fc::identity_read)(out, 2);
        if (n < 0 || n > 32 || (n && strlen(out) != size_t(n)))
            __builtin_trap();
        break;
    }
    }
    return 0;
}
