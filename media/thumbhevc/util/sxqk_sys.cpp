// Version text, temporary path and the wireless interface's MAC address.
#include <mediathumb/sxqk.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {
std::string &sysfs_root()
{
    static std::string root;
    return root;
}
} // namespace

extern "C" {

const char *sxqk_version(char *buf, size_t size)
{
    if (!buf || size == 0)
        return nullptr;
    std::snprintf(buf, size, "%s %s\n", __DATE__, __TIME__);
    return buf;
}

int sxqk_get_temp_path(char *dst, size_t size)
{
    if (!dst || size < 6)
        return -1;
    std::memcpy(dst, "/tmp/", 6);
    return 5;
}

void sxqk_set_sysfs_root(const char *root) { sysfs_root() = root ? root : ""; }

// Keeps the first four of the six address bytes, as the callers expect.
int sxqk_get_mac_addr(int index, uint8_t dst[4])
{
    if (!dst)
        return -1;
    std::memset(dst, 0, 4);
    char path[96];
    std::snprintf(path, sizeof(path), "/sys/class/net/wlan%d/address", index);
    std::string full = sysfs_root() + path;
    FILE *f = std::fopen(full.c_str(), "r");
    if (!f)
        return -1;
    unsigned v[6];
    int n = std::fscanf(f, "%02x:%02x:%02x:%02x:%02x:%02x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    std::fclose(f);
    if (n != 6)
        return -1;
    for (int i = 0; i < 4; i++)
        dst[i] = static_cast<uint8_t>(v[i]);
    return 0;
}

} // extern "C"
