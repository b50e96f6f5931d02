// factorycmd's local handlers: each appends its text at offset n.
#include "factorycmd.h"
#include "handlers.h"

#include <cutils/properties.h>
#include <devinfo/factorycmd.h>
#include <platform/sandbox.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace factorycmd {

namespace dv = devinfo::factorycmd;

namespace {

constexpr char kCmeError[] = "\r\n+CME ERROR:NG";  // 15 bytes
constexpr const char *kRgcDir = "/nvd/imei";
constexpr const char *kRgcFile = "/nvd/imei/rgc_code.dat";
constexpr const char *kRgcTemp = "/nvd/imei/rgc_code.dat.tmp";
constexpr mode_t kRgcMode = 0664;  // data, never executable
constexpr size_t kRgcRecord = 100;

int append(char *buffer, int n, const void *text, size_t length)
{
    memcpy(buffer + n, text, length);
    return n + int(length);
}

int append(char *buffer, int n, const std::string &text)
{
    return append(buffer, n, text.data(), text.size());
}

// Up to size bytes of a file; the count, or -1 when it does not open.
int read_bytes(const char *path, void *out, size_t size)
{
    const int fd = sandbox_open(path, O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    size_t got = 0;
    while (got < size) {
        const ssize_t r = read(fd, static_cast<char *>(out) + got, size - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        got += size_t(r);
    }
    close(fd);
    return int(got);
}

std::string property(const char *key, const char *default_value)
{
    char value[PROPERTY_VALUE_MAX];
    property_get(key, value, "");
    return value[0] ? value : default_value;
}

bool letters_only(const std::string &text)
{
    for (char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    return !text.empty();
}

bool digits_only(const std::string &text)
{
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return !text.empty();
}

// Decrypts got bytes of an identity file into plain (32 bytes, zeroed);
// false when the key or vector is not there.
bool decrypt_identity(const uint8_t *cipher, int got, uint8_t *plain)
{
    return dv::identity_decrypt(cipher, plain, got, 0) == 1;
}

[[noreturn]] void restart_forever(const char *argument)
{
    for (;;) {
        sleep(2);
        log("Rebooting system....\n");
        sandbox_reboot(SANDBOX_REBOOT_RESTART2, argument);
        log("reboot failed: %d\n", errno);
    }
}

// The validation shared by the '=' commands with a leading "0" token.
bool leading_zero_tokens(int n, const std::vector<std::string> &tokens, size_t count)
{
    if (n >= 300) {
        log("size of response_buffer is larger than the length of szArg0\n");
        return false;
    }
    if (tokens.empty()) {
        log("strtok return null to the result\n");
        return false;
    }
    return tokens[0] == "0" && tokens.size() == count;
}

}  // namespace

std::string argument_word(const char *buffer, size_t capacity)
{
    std::string word;
    for (const char *p = buffer + 12; *p && !strchr(" \t\r\n\v\f", *p) && word.size() + 1 < capacity; ++p)
        word += *p;
    return word;
}

std::vector<std::string> split_tokens(const std::string &text)
{
    std::vector<std::string> tokens;
    size_t at = 0;
    while (at < text.size()) {
        const size_t comma = std::min(text.find(',', at), text.size());
        if (comma > at)
            tokens.push_back(text.substr(at, comma - at));
        at = comma + 1;
    }
    return tokens;
}

std::string GetParam(int index, const std::string &text)
{
    const std::vector<std::string> tokens = split_tokens(text.substr(0, 99));
    log("GetParam(%d) : %s", index, text.c_str());
    return index >= 0 && size_t(index) < tokens.size() ? tokens[size_t(index)] : std::string();
}

int run_intent(const std::vector<std::string> &args)
{
    std::vector<const char *> argv = {"am"};
    for (const std::string &a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    pid_t pid = -1;
    FILE *output = popen_argv(argv.data(), &pid);
    if (!output) {
        log("fork failed (%s)\n", strerror(errno));
        return -1;
    }
    log("child pid = %d.\n", int(pid));
    // A tool that has finished is not waited for any longer.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (done == 0) {
        kill(pid, SIGKILL);
        pclose_argv(output, pid);
    } else {
        fclose(output);
    }
    log("sending intent finished.\n");
    return 1;
}

int dr_process_forwarded(char *, int)
{
    return 0;
}

int dr_process_display_string(char *buffer, int n)
{
    const std::vector<std::string> tokens = split_tokens(argument_word(buffer, 300));
    bool ok = leading_zero_tokens(n, tokens, 4);
    if (ok) {
        std::vector<std::string> cut;
        for (const std::string &t : tokens)
            cut.push_back(t.substr(0, 29));
        ok = letters_only(cut[1]) && letters_only(cut[2]) && digits_only(cut[3]);
        if (!ok)
            log("Invalid string for AT+DISSTRNO");
        else
            ok = run_intent({"broadcast", "-a", "android.intent.action.DATA_ROUTER_DISPLAY", "-n",
                             kErrorNotifierComponent, "--es", "msg1", cut[1], "--es", "msg2", cut[2], "--es",
                             "index", cut[3]}) == 1;
    }
    if (ok)
        return append(buffer, n, "+DISSTRNO:0,OK\r\n", 16);
    return append(buffer, n, kCmeError, 15);
}

int dr_process_imsi(char *buffer, int n)
{
    std::string text = "\r\n+CIMI:";
    uint8_t cipher[32] = {}, plain[33] = {};
    const int got = read_bytes("/data/misc/radio/kmem", cipher, sizeof(cipher));
    if (got < 0)
        log("Error opening file %s\n", "/data/misc/radio/kmem");
    else if (got > 0 && decrypt_identity(cipher, got, plain))
        text.append(reinterpret_cast<const char *>(plain), strnlen(reinterpret_cast<const char *>(plain), 19));
    memset(plain, 0, sizeof(plain));
    return append(buffer, n, text);
}

int dr_process_SUD_downmode(char *buffer, int n)
{
    const std::vector<std::string> tokens = split_tokens(argument_word(buffer, 300));
    if (!leading_zero_tokens(n, tokens, 2))
        return append(buffer, n, kCmeError, 15);
    const std::string mode = tokens[1].substr(0, 9);
    // The mode becomes part of the boot loader's restart reason: letters
    // and digits only.
    const std::string &word = tokens[1];
    if (!std::all_of(word.begin(), word.end(), [](char c) { return isalnum(static_cast<unsigned char>(c)) != 0; })) {
        log("Invalid mode for AT+SUDDLMOD\n");
        return append(buffer, n, kCmeError, 15);
    }
    const std::string sud = "sud" + mode;
    bool written = false;
    // Any descriptor counts as opened, 0 included.
    const int fd = sandbox_open("/mnt/.lfs/sud.ini", O_WRONLY | O_CREAT | O_CLOEXEC, 0440);
    if (fd >= 0) {
        written = write(fd, mode.data(), 1) == 1;
        if (!written)
            log("sudDL write failed errno is %d \n", errno);
        close(fd);
    } else {
        log("sudDL fd2 open failed errno is %d \n", errno);
    }
    n = append(buffer, n, "+SUDDLMOD:0,OK\r\n\r\r\nOK\r\n", 23);
    write_dr_socket(buffer, size_t(n));
    restart_forever(written ? "download" : sud.c_str());
}

int dr_process_gmm(char *buffer, int n)
{
    return append(buffer, n, property("ro.product.model", "\r\nXX-XXXXX\r\n"));
}

int dr_process_cgmm(char *buffer, int n)
{
    return dr_process_gmm(buffer, n);
}

int dr_process_imei(char *buffer, int n)
{
    const char *path =
        property("gsm.current.phone-type", "1") == "2" ? "/data/misc/radio/dakl2" : "/data/misc/radio/ahrh";
    uint8_t cipher[32] = {}, plain[32] = {};
    const int got = read_bytes(path, cipher, sizeof(cipher));
    if (got <= 0 || !decrypt_identity(cipher, got, plain))
        return n;
    // As many bytes as were read, the value's zero padding included.
    n = append(buffer, n, plain, size_t(got));
    memset(plain, 0, sizeof(plain));
    return n;
}

int dr_process_software_version(char *buffer, int n)
{
    return dv::software_version(buffer, n);
}

int dr_process_serialno(char *buffer, int n)
{
    char serial[100] = {};
    read_bytes("/nvd/factory/serial_no", serial, 99);
    return append(buffer, n, serial, strlen(serial));
}

int dr_process_svc_information(char *buffer, int n)
{
    return dv::dr_process_svc_information_read(buffer, n);
}

int dr_process_wProtect(char *buffer, int n)
{
    char csd[51] = {};
    read_bytes("/sys/block/mmcblk0/device/csd", csd, 50);
    const int digit = (csd[28] >= '0' && csd[28] <= '9') ? csd[28] - '0' : 0;
    static const char *const kWords[] = {"NONE", "TEMP", "PERM", "PERM"};
    return append(buffer, n, std::string("\r\n+WPROTECT=1,") + kWords[digit & 3]);
}

int dr_process_battery(char *buffer, int n)
{
    return dv::dr_process_battery_level(buffer, n);
}

int dr_process_download_restart(char *, int)
{
    log("Wakeup devices...\n");
    const int fd = sandbox_open("/sys/power/state", O_RDWR | O_CLOEXEC, 0);
    if (fd >= 0) {
        log("Wakeup devices [%d]\n", int(write(fd, "on", 2)));
        close(fd);
    } else {
        log("Error opening file %s\n", "/sys/power/state");
    }
    restart_forever("download");
}

int dr_process_marker_check(char *, int)
{
    log("ATZ Request\n");
    if (dv::lumo_wifi_marker_present()) {
        log("LUMOWIFI is connected\n");
        return -1;
    }
    log("Error opening file %s\n", dv::kLumoWifiMarkerFile);
    return 0;
}

int dr_process_devconinfo(char *buffer, int n)
{
    return dv::devconinfo_reply(buffer, n);
}

int dr_process_size(char *buffer, int n)
{
    return dv::dr_process_size_check(buffer, n);
}

namespace {

// "ril.ferrid_status": a '_' and after it a number from 1 to 99.
bool ferrid_ready()
{
    const std::string status = property("ril.ferrid_status", "");
    const size_t bar = status.find('_');
    if (bar == std::string::npos)
        return false;
    const std::string number = status.substr(bar + 1);
    if (!digits_only(number) || number.size() > 2)
        return false;
    const int value = std::atoi(number.c_str());
    return value >= 1 && value <= 99;
}

bool modem_setting_done()
{
    const int fd = sandbox_open(
        "/data/data/com.quenfor.qnf.android.application.cvp/shared_prefs/cvp.preferences_name.xml",
        O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) {
        log("there's no preferences file\n");
        return false;
    }
    std::string text;
    char chunk[4096];
    ssize_t r;
    while (text.size() < (1u << 20) && (r = read(fd, chunk, sizeof(chunk))) > 0)
        text.append(chunk, size_t(r));
    close(fd);
    size_t at = 0;
    for (int line = 1; at < text.size(); ++line) {
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string current = text.substr(at, end - at);
        at = end + 1;
        if (line < 3)
            continue;
        if (current.rfind("</map>", 0) == 0)
            break;
        if (current.find("cvp.key.cvp_modem_setting_done") != std::string::npos &&
            current.find("true") != std::string::npos)
            return true;
    }
    return false;
}

}  // namespace

int dr_process_inittest(char *buffer, int n)
{
    log("AT+INITTEST\n");
    const std::vector<std::string> tokens = split_tokens(argument_word(buffer, 30));
    bool ok = false;
    if (n >= 30) {
        log("size of response_buffer is larger than the length of szArg0\n");
    } else if (tokens.empty()) {
        log("strtok return null to the result\n");
    } else if (tokens.size() == 3 && tokens[0] == "1") {
        if (tokens[1] != "0" || tokens[2] != "0")
            log("Invalid number for AT+INITTEST");
        else if (property("ro.factory.factory_binary", "").rfind("factory", 0) == 0)
            ok = ferrid_ready();
        else
            ok = modem_setting_done();
    }
    return append(buffer, n, ok ? "+INITTEST:1,OK\r\n" : "+INITTEST:1,NG\r\n", 16);
}

namespace {

// Replaces the sales-code record whole: a temporary file, flushed, renamed.
bool store_sales_code(const std::string &code)
{
    if (sandbox_mkdir(kRgcDir, 0775) != 0 && errno != EEXIST)
        return false;
    sandbox_chmod(kRgcDir, 0775);
    const int fd = sandbox_open(kRgcTemp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kRgcMode);
    if (fd < 0)
        return false;
    char record[kRgcRecord] = {};
    memcpy(record, code.data(), std::min(code.size(), kRgcRecord - 1));
    bool ok = write(fd, record, sizeof(record)) == ssize_t(sizeof(record)) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && sandbox_chmod(kRgcTemp, kRgcMode) == 0 && sandbox_rename(kRgcTemp, kRgcFile) == 0;
    if (!ok) {
        sandbox_unlink(kRgcTemp);
        return false;
    }
    const int dir = sandbox_open(kRgcDir, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

}  // namespace

int dr_process_sales_code(char *buffer, int n)
{
    const std::string word = argument_word(buffer, 100);
    switch (std::atoi(word.c_str())) {
    case 1: {
        char code[10] = {};
        read_bytes(kRgcFile, code, 9);
        log("read sales code : %s", code);
        // The text itself: the echo, the prefix, "1," and the code.
        return append(buffer, n, std::string("1,") + code);
    }
    case 2:
        if (store_sales_code(GetParam(1, word)))
            return append(buffer, n, "2,OK", 4);
        log("RGC Open Error : %s", strerror(errno));
        return append(buffer, n, "2,PRECONFIG FAIL", 16);
    default:
        return 0;
    }
}

int dr_process_header_info(char *buffer, int n)
{
    return dv::dr_process_headinfo(buffer, n, argument_word(buffer, 100).c_str());
}

}  // namespace factorycmd
