// Factory utility helpers over the sandbox and the property store.
#include <factoryutil.h>

#include <cutils/properties.h>
#include <platform/sandbox.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>
#include <new>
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

constexpr const char *kNvDir = "/nvd/factory";
constexpr const char *kTestNv = "/nvd/factory/testnv";
constexpr const char *kHistNv = "/nvd/factory/histnv";
constexpr const char *kFdata = "/nvd/factory/fdata";

void set_result(char *result, const char *text)
{
    if (result)
        std::snprintf(result, 9, "%s", text);
}

// The whole store file, padded with fill to size (cut to size).
std::string read_store(const char *path, size_t size, char fill)
{
    std::vector<char> buffer(size + 1, 0);
    std::string text;
    if (GetTextFromFile(path, buffer.data(), size))
        text = buffer.data();
    text.resize(size, fill);
    return text;
}

bool set_item(const char *path, size_t size, char fill, int index, const char *value, char *result)
{
    if (index < 0 || size_t(index) >= size || !value || !value[0] || value[0] < 0x21 || value[0] > 0x7E) {
        set_result(result, "NG");
        return false;
    }
    std::string text = read_store(path, size, fill);
    text[size_t(index)] = value[0];
    FactoryMakeDirectory(kNvDir, 0775);
    if (!write_file(path, text.c_str(), O_TRUNC)) {
        set_result(result, "NG");
        return false;
    }
    const char stored[2] = {value[0], 0};
    set_result(result, stored);
    return true;
}

bool get_item(const char *path, size_t size, char fill, int index, char *result)
{
    if (index < 0 || size_t(index) >= size) {
        set_result(result, "NG");
        return false;
    }
    const std::string text = read_store(path, size, fill);
    const char item[2] = {text[size_t(index)], 0};
    set_result(result, item);
    return true;
}

void add_history(int index, char value)
{
    char entry[16];
    std::snprintf(entry, sizeof(entry), "%04d:%c;", index, value);
    std::vector<char> buffer(FACTORY_HIST_NV_SIZE + 1, 0);
    std::string text;
    if (GetTextFromFile(kHistNv, buffer.data(), FACTORY_HIST_NV_SIZE))
        text = buffer.data();
    text += entry;
    while (text.size() > FACTORY_HIST_NV_SIZE) {
        const size_t end = text.find(';');
        text.erase(0, end == std::string::npos ? text.size() : end + 1);
    }
    write_file(kHistNv, text.c_str(), O_TRUNC);
}

}  // namespace

struct FactoryQueue {
    std::deque<std::string> entries;
};

extern "C" {

int SetTestNV(int index, const char *value, char *result)
{
    if (!set_item(kTestNv, FACTORY_TEST_NV_SIZE, 'N', index, value, result))
        return 0;
    add_history(index, value[0]);
    return 1;
}

int GetTestNV(int index, char *result)
{
    return get_item(kTestNv, FACTORY_TEST_NV_SIZE, 'N', index, result);
}

int SetFullTestNV(const char *text)
{
    if (!text || std::strlen(text) != FACTORY_TEST_NV_SIZE)
        return 0;
    FactoryMakeDirectory(kNvDir, 0775);
    return write_file(kTestNv, text, O_TRUNC);
}

int GetFullTestNV(char *result)
{
    if (!result)
        return 0;
    std::snprintf(result, FACTORY_TEST_NV_SIZE + 1, "%s", read_store(kTestNv, FACTORY_TEST_NV_SIZE, 'N').c_str());
    return 1;
}

int GetFullHistNv(char *result)
{
    if (!result)
        return 0;
    result[0] = '\0';
    GetTextFromFile(kHistNv, result, FACTORY_HIST_NV_SIZE);
    return 1;
}

int DelHistNv(char *result)
{
    const bool ok = !CheckFileExistance(kHistNv) || write_file(kHistNv, "", O_TRUNC);
    set_result(result, ok ? "OK" : "NG");
    return ok;
}

int SetFullFdata(const char *text)
{
    if (!text)
        return 0;
    std::string data = read_store(kFdata, FACTORY_FDATA_SIZE, '0');
    const size_t length = strnlen(text, FACTORY_FDATA_SIZE);
    data.replace(0, length, text, length);
    FactoryMakeDirectory(kNvDir, 0775);
    return write_file(kFdata, data.c_str(), O_TRUNC);
}

int GetFullFdata(char *result)
{
    if (!result)
        return 0;
    std::snprintf(result, FACTORY_FDATA_SIZE + 1, "%s", read_store(kFdata, FACTORY_FDATA_SIZE, '0').c_str());
    return 1;
}

int SetFdata(int index, const char *value, char *result)
{
    return set_item(kFdata, FACTORY_FDATA_SIZE, '0', index, value, result);
}

int GetFdata(int index, char *result)
{
    return get_item(kFdata, FACTORY_FDATA_SIZE, '0', index, result);
}

int IsMountedPartition(const char *path)
{
    if (!path)
        return 0;
    FILE *mounts = sandbox_fopen("/proc/mounts", "re");
    if (!mounts)
        return 0;
    char line[512];
    int found = 0;
    while (!found && std::fgets(line, sizeof(line), mounts)) {
        char device[256], point[256];
        if (std::sscanf(line, "%255s %255s", device, point) == 2 && std::strcmp(point, path) == 0)
            found = 1;
    }
    std::fclose(mounts);
    return found;
}

long GetFileSize(const char *path)
{
    struct stat st;
    if (!path || sandbox_stat(path, &st) != 0)
        return -1;
    return long(st.st_size);
}

int GetFileMode(const char *path)
{
    struct stat st;
    if (!path || sandbox_stat(path, &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

char *FactoryStrupr(char *text)
{
    for (char *p = text; p && *p; ++p)
        *p = char(std::toupper(static_cast<unsigned char>(*p)));
    return text;
}

int supportExpandedNV(void)
{
    return property_is("ro.factory.expanded_nv", "1", "1");
}

const char *getSystemTime(void)
{
    static thread_local char text[32];
    const time_t now = time(nullptr);
    struct tm local;
    if (!localtime_r(&now, &local) || !strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &local))
        text[0] = '\0';
    return text;
}

long getUpTime(void)
{
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return long(now.tv_sec);
}

FactoryQueue *NewQueue(void)
{
    return new (std::nothrow) FactoryQueue;
}

void DeleteQueue(FactoryQueue *queue)
{
    delete queue;
}

int QueuePush(FactoryQueue *queue, const char *text)
{
    if (!queue || !text)
        return 0;
    try {
        queue->entries.emplace_back(text);
    } catch (...) {
        return 0;
    }
    return 1;
}

void QueuePop(FactoryQueue *queue)
{
    if (queue && !queue->entries.empty())
        queue->entries.pop_front();
}

const char *QueueFront(const FactoryQueue *queue)
{
    return queue && !queue->entries.empty() ? queue->entries.front().c_str() : nullptr;
}

size_t QueueSize(const FactoryQueue *queue)
{
    return queue ? queue->entries.size() : 0;
}

int IsQueueEmpty(const FactoryQueue *queue)
{
    return !queue || queue->entries.empty();
}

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
    if (FactoryMakeDirectory(kNvDir, 0775) != 0)
        return -1;
    if (!CheckFileExistance(kTestNv) && !SetText(kTestNv, std::string(FACTORY_TEST_NV_SIZE, 'N').c_str()))
        return -1;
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
