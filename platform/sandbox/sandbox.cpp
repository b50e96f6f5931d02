#include <platform/sandbox.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>

namespace platform {

std::string sandbox_path(const char *path)
{
    if (!path)
        return std::string();
    const char *root = std::getenv("PLATFORM_ROOT");
    if (!root || !*root || path[0] != '/')
        return path;
    std::string r(root);
    while (r.size() > 1 && r.back() == '/')
        r.pop_back();
    return r + path;
}

}  // namespace platform

extern "C" int sandbox_map_path(const char *path, char *out, size_t size)
{
    if (!path || !out)
        return -1;
    const std::string p = platform::sandbox_path(path);
    if (p.size() >= size)
        return -1;
    std::memcpy(out, p.c_str(), p.size() + 1);
    return int(p.size());
}

extern "C" int sandbox_open(const char *path, int flags, mode_t mode)
{
    if (!path)
        return -1;
    return open(platform::sandbox_path(path).c_str(), flags, mode);
}

extern "C" FILE *sandbox_fopen(const char *path, const char *mode)
{
    if (!path)
        return nullptr;
    return std::fopen(platform::sandbox_path(path).c_str(), mode);
}
