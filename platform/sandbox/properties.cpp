// System properties. With PLATFORM_ROOT set they live in the file
// "$PLATFORM_ROOT/properties" (key=value lines), read and rewritten in
// place under an advisory lock on that file, so daemons and tests in other
// processes share them. Without a root, an in-process store seeded once
// from "/properties".
#include <cutils/properties.h>
#include <platform/sandbox.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kMaxFileSize = 1 << 20;

std::mutex g_lock;  // the in-process store, and one writer of this process
bool g_loaded = false;
std::map<std::string, std::string> g_props;

bool valid(const std::string &key, const std::string &value)
{
    return !key.empty() && value.size() < PROPERTY_VALUE_MAX && key.find_first_of("=\n\r") == std::string::npos &&
           key[0] != '#' && value.find_first_of("\n\r") == std::string::npos;
}

bool rooted()
{
    const char *root = std::getenv("PLATFORM_ROOT");
    return root && *root;
}

std::vector<std::string> split_lines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos)
            nl = text.size();
        lines.push_back(text.substr(pos, nl - pos));
        pos = nl + 1;
    }
    return lines;
}

// Key and value of a property line; false for blanks, comments and lines
// without '='.
bool parse_line(std::string line, std::string *key, std::string *value)
{
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    const size_t eq = line.find('=');
    if (line.empty() || line[0] == '#' || eq == std::string::npos)
        return false;
    *key = line.substr(0, eq);
    *value = line.substr(eq + 1);
    return valid(*key, *value);
}

bool read_all(int fd, std::string *out)
{
    char buf[4096];
    off_t at = 0;
    for (;;) {
        const ssize_t n = pread(fd, buf, sizeof(buf), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (out->size() + size_t(n) > kMaxFileSize)
            return false;
        out->append(buf, size_t(n));
        at += n;
    }
}

// First match wins, as in the seeding of the in-process store.
bool file_get(const char *key, std::string *value)
{
    const int fd = sandbox_open("/properties", O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0)
        return false;
    std::string text;
    const bool ok = flock(fd, LOCK_SH) == 0 && read_all(fd, &text);
    close(fd);
    if (!ok)
        return false;
    std::string k, v;
    for (const std::string &line : split_lines(text))
        if (parse_line(line, &k, &v) && k == key) {
            *value = v;
            return true;
        }
    return false;
}

int file_set(const std::string &key, const std::string &value)
{
    const int fd = sandbox_open("/properties", O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    std::string text;
    int result = -1;
    if (flock(fd, LOCK_EX) == 0 && read_all(fd, &text)) {
        std::string out, k, v;
        bool replaced = false;
        for (const std::string &line : split_lines(text)) {
            if (!replaced && parse_line(line, &k, &v) && k == key) {
                out += key + "=" + value + "\n";
                replaced = true;
            } else {
                out += line + "\n";
            }
        }
        if (!replaced)
            out += key + "=" + value + "\n";
        if (pwrite(fd, out.data(), out.size(), 0) == ssize_t(out.size()) && ftruncate(fd, off_t(out.size())) == 0)
            result = 0;
    }
    close(fd);  // releases the lock
    return result;
}

void load_locked()
{
    if (g_loaded)
        return;
    g_loaded = true;
    FILE *f = sandbox_fopen("/properties", "r");
    if (!f)
        return;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0 && text.size() < kMaxFileSize)
        text.append(buf, n);
    std::fclose(f);
    std::string k, v;
    for (const std::string &line : split_lines(text))
        if (parse_line(line, &k, &v))
            g_props.emplace(k, v);
}

int copy_out(char *value, const char *text)
{
    size_t n = std::strlen(text);
    if (n >= PROPERTY_VALUE_MAX)
        n = PROPERTY_VALUE_MAX - 1;
    std::memcpy(value, text, n);
    value[n] = '\0';
    return int(n);
}

}  // namespace

extern "C" int property_get(const char *key, char *value, const char *default_value)
{
    if (!value)
        return 0;
    if (key) {
        std::string found;
        if (rooted()) {
            if (file_get(key, &found))
                return copy_out(value, found.c_str());
        } else {
            std::lock_guard<std::mutex> hold(g_lock);
            load_locked();
            auto it = g_props.find(key);
            if (it != g_props.end())
                return copy_out(value, it->second.c_str());
        }
    }
    return copy_out(value, default_value ? default_value : "");
}

extern "C" int property_set(const char *key, const char *value)
{
    if (!key)
        return -1;
    const std::string k(key), v(value ? value : "");
    if (!valid(k, v))
        return -1;
    std::lock_guard<std::mutex> hold(g_lock);
    if (rooted())
        return file_set(k, v);
    load_locked();
    g_props[k] = v;
    return 0;
}

namespace platform {

void property_store_reset()
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_props.clear();
    g_loaded = false;
}

}  // namespace platform
