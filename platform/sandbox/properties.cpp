#include <cutils/properties.h>
#include <platform/sandbox.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

std::mutex g_lock;
bool g_loaded = false;
std::map<std::string, std::string> g_props;

bool valid(const std::string &key, const std::string &value)
{
    return !key.empty() && value.size() < PROPERTY_VALUE_MAX;
}

void load_locked()
{
    if (g_loaded)
        return;
    g_loaded = true;
    FILE *f = sandbox_fopen("/properties", "r");
    if (!f)
        return;
    std::string line;
    int c;
    for (;;) {
        c = std::fgetc(f);
        if (c != EOF && c != '\n') {
            line += char(c);
            continue;
        }
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t eq = line.find('=');
        if (!line.empty() && line[0] != '#' && eq != std::string::npos) {
            std::string key = line.substr(0, eq), value = line.substr(eq + 1);
            if (valid(key, value))
                g_props[key] = value;
        }
        line.clear();
        if (c == EOF)
            break;
    }
    std::fclose(f);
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
        std::lock_guard<std::mutex> hold(g_lock);
        load_locked();
        auto it = g_props.find(key);
        if (it != g_props.end())
            return copy_out(value, it->second.c_str());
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
