// Factory utility helpers over the sandbox and the property store.
#include <factoryutil.h>

#include <cutils/properties.h>
#include <platform/sandbox.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

bool property_is(const char *key, const char *fallback, const char *value)
{
    char text[PROPERTY_VALUE_MAX];
    property_get(key, text, fallback);
    return std::strcmp(text, value) == 0;
}

bool write_file(const char *path, const char *text, int flags)
{
    const int fd = sandbox_open(path, O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0664);
    if (fd < 0)
        return false;
    const size_t length = std::strlen(text);
    const bool ok = write(fd, text, length) == ssize_t(length);
    close(fd);
    return ok;
}

}  // namespace

extern "C" {

int CheckFileExistance(const char *path)
{
    return path && sandbox_access(path, F_OK) == 0;
}

int GetTextFromFile(const char *path, char *buffer, size_t max)
{
    if (!path || !buffer)
        return 0;
    const int fd = sandbox_open(path, O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    size_t got = 0;
    while (got < max) {
        const ssize_t n = read(fd, buffer + got, max - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += size_t(n);
    }
    close(fd);
    buffer[got] = '\0';
    return got > 0;
}

int GetText(const char *path, size_t max, char *buffer)
{
    if (!buffer || max == 0)
        return -1;
    buffer[0] = '\0';
    if (!GetTextFromFile(path, buffer, max - 1))
        return -1;
    return int(std::strlen(buffer));
}

int SetText(const char *path, const char *text)
{
    return path && text && write_file(path, text, O_TRUNC);
}

int FactoryMakeDirectory(const char *path, mode_t mode)
{
    if (!path || !*path)
        return -1;
    std::string partial;
    const std::string whole = path;
    for (size_t at = 1; at <= whole.size(); ++at) {
        if (at == whole.size() || whole[at] == '/') {
            partial = whole.substr(0, at);
            if (sandbox_mkdir(partial.c_str(), mode) != 0 && errno != EEXIST)
                return -1;
        }
    }
    return 0;
}

int InitTestNVFiles(void)
{
    return 0;
}

int IsShipBuild(void)
{
    return property_is("ro.product_ship", "true", "true");
}

int IsDsdsRil(void)
{
    return property_is("persist.radio.multisim.config", "", "dsds");
}

int IsSupportVntaLogicalUart(void)
{
    return property_is("ro.factory.vnta_uart", "0", "1");
}

int IsSupportOstaraLogicalUart(void)
{
    return property_is("ro.factory.ostara_uart", "0", "1");
}

int IsSupportSwitchPhysicalUart(void)
{
    return property_is("ro.factory.switch_uart", "0", "1");
}

int SendIntent(const char *command)
{
    if (!command)
        return -1;
    std::vector<std::string> words;
    std::string word;
    for (const char *p = command;; ++p) {
        if (*p == ' ' || *p == '\0') {
            if (!word.empty())
                words.push_back(word);
            word.clear();
            if (!*p)
                break;
        } else {
            word += *p;
        }
    }
    if (words.empty())
        return -1;
    std::vector<const char *> argv;
    for (const std::string &w : words)
        argv.push_back(w.c_str());
    argv.push_back(nullptr);
    return run_argv(argv.data());
}

void SetFerridStatus(int code)
{
    char text[32];
    if (code == 1001)
        std::snprintf(text, sizeof(text), "1000_01");
    else
        std::snprintf(text, sizeof(text), "%04d_00", code);
    property_set("ril.ferrid_status", text);
}

int WakeUnLock(const char *path, const char *name)
{
    return path && name && write_file(path, name, O_TRUNC) ? 0 : -1;
}

void DoDumpState(int reason)
{
    char line[32];
    std::snprintf(line, sizeof(line), "dumpstate %d\n", reason);
    write_file("/dumpstate.log", line, O_APPEND);
}

const char *FactoryStrncasestr(const char *buffer, size_t length, const char *needle, size_t needle_length)
{
    if (!buffer || !needle || needle_length == 0 || needle_length > length)
        return nullptr;
    for (size_t at = 0; at + needle_length <= length; ++at) {
        size_t i = 0;
        while (i < needle_length && std::tolower(static_cast<unsigned char>(buffer[at + i])) ==
                                        std::tolower(static_cast<unsigned char>(needle[i])))
            ++i;
        if (i == needle_length)
            return buffer + at;
    }
    return nullptr;
}

}  // extern "C"
