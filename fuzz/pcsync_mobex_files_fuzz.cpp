// Path resolution, the two-path body split and the file, backup,
// security, calendar-sync and system request handlers on any bytes, in
// process, over a storage tree with links that lead out of it and a canary
// beside it that must stay untouched.
#include "javazolt_internal.h"
#include "pcsync_mobex_fuzz_common.h"

#include <pcsync/file_adapter.h>
#include <pcsync/kvx_buffer.h>
#include <pcsync/kvx_system.h>
#include <pcsync/kvx_task.h>
#include <pcsync/mobex.h>
#include <pcsync/mobex_files.h>
#include <pcsync/pim_adapter.h>
#include <platform/log_capture.h>
#include <platform/sandbox.h>
#include <android/log.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string g_root;

void put(const std::string &path, const char *text)
{
    FILE *f = std::fopen(path.c_str(), "w");
    if (!f)
        std::abort();
    std::fputs(text, f);
    std::fclose(f);
}

void make_tree()
{
    std::string s = g_root + "/storage";
    for (const std::string &d : {s, s + "/0", s + "/0/a", s + "/0/a/b", s + "/0/_QuenforBnR_", s + "/0/_QuenforBnR_/BR",
                                 s + "/extSdCard", s + "/extSdCard/DCIM", s + "/canary", g_root + "/proc"})
        mkdir(d.c_str(), 0777);
    put(s + "/0/a/f.txt", "file");
    put(s + "/canary/keep.txt", "canary");
    put(g_root + "/proc/mounts", "/dev/block/vold/179:33 /storage/extSdCard vfat rw 0 0\n");
    symlink((s + "/canary").c_str(), (s + "/0/out").c_str());
    symlink((s + "/0/a").c_str(), (s + "/0/in").c_str());
    symlink((s + "/canary/keep.txt").c_str(), (s + "/0/a/link.txt").c_str());
}

void check_canary()
{
    char text[16] = {};
    FILE *f = std::fopen((g_root + "/storage/canary/keep.txt").c_str(), "r");
    if (!f)
        __builtin_trap();
    size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    if (n != 6 || std::strcmp(text, "canary") != 0)
        __builtin_trap();
}

bool inside(const std::string &host, const std::string &root)
{
    char a[PATH_MAX], b[PATH_MAX];
    if (!realpath(root.c_str(), b))
        return true;  // nothing to compare against
    std::string h = host;
    // The longest existing prefix must lie inside the root.
    while (!realpath(h.c_str(), a)) {
        size_t slash = h.rfind('/');
        if (slash == std::string::npos || slash == 0)
            return false;
        h.resize(slash);
    }
    std::string real = a, r = b;
    return real == r || (real.size() > r.size() && real.compare(0, r.size(), r) == 0 && real[r.size()] == '/');
}

struct Path {
    uint8_t method;
    const char *path;
};

std::vector<Path> our_paths()
{
    static const char *kPrefixes[] = {"m-obex/fs/", "m-obex/profile/", "m-obex/system/", "m-obex/security/",
                                      "m-obex/media/", "m-obex/kwu/", "m-obex/calendar/sync/"};
    uint32_t n = 0;
    const MObexPathEntry *table = smldsMObexPathTable(&n);
    std::vector<Path> out;
    for (uint32_t i = 0; i < n; ++i) {
        const char *p = table[i].path;
        // The PIM areas under system/ (backup loads) are the PIM fuzzer's.
        if (std::strstr(p, "/backup/contacts") || std::strstr(p, "/backup/calendar") ||
            std::strstr(p, "/backup/todogroup"))
            continue;
        for (const char *prefix : kPrefixes)
            if (std::strncmp(p, prefix, std::strlen(prefix)) == 0) {
                out.push_back({table[i].method, p});
                break;
            }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static std::vector<Path> paths = [] {
        platform::log_set_stderr_priority(ANDROID_LOG_FATAL);
        int null_fd = open("/dev/null", O_WRONLY);
        if (null_fd >= 0)
            dup2(null_fd, STDOUT_FILENO);
        char tmpl[] = "/tmp/pcsync_files_fuzz_XXXXXX";
        if (!mkdtemp(tmpl))
            std::abort();
        g_root = tmpl;
        std::atexit([] {
            const char *argv[] = {"/bin/rm", "-rf", g_root.c_str(), nullptr};
            unsetenv("PLATFORM_ROOT");
            run_argv(argv);
        });
        setenv("PLATFORM_ROOT", tmpl, 1);
        setenv("EMULATED_STORAGE_SOURCE", "/storage", 1);
        make_tree();
        android_javazolt_set_read_timeout_ms(2000);
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0)
            std::abort();
        javazolt_adopt_socket(sv[0]);
        std::thread(companion, sv[1]).detach();
        smldsMObexFilesRegister(nullptr);
        calendarOpen = 1;
        return our_paths();
    }();
    if (size < 4 || size > 64 * 1024)
        return 0;
    static const char kStatuses[] = {'0', '0', '1', '2', '3', '4', '8', '9'};
    uint8_t mode = data[0] % 4;
    const uint8_t *rest = data + 1;
    size_t left = size - 1;
    if (mode == 0) {
        // Resolution: a refused path is fine; a resolved one lies inside its
        // area, whatever links the tree holds.
        std::string request(reinterpret_cast<const char *>(rest + 1), left - 1);
        request = request.substr(0, request.find('\0'));
        static const fs_adapter::Order kOrders[] = {fs_adapter::Order::kTarget, fs_adapter::Order::kSource,
                                                    fs_adapter::Order::kListing};
        fs_adapter::Resolved r;
        if (fs_adapter::resolve(request.c_str(), kOrders[rest[0] % 3], &r) == FS_OK) {
            // The roots as the adapter sees them (the user id comes from the
            // companion).
            char *text = r.area == fs_adapter::Area::kBackup     ? kvxGetBackupRoot()
                         : r.area == fs_adapter::Area::kInternal ? GetMassType_RootPath()
                                                                 : kvxGetExternalSdPath();
            std::string root = text ? text : "";
            kvxMemFree(text);
            if (r.path.size() >= FS_RESOLVED_MAX || !inside(r.host, platform::sandbox_path(root.c_str()))) {
                std::fprintf(stderr, "escape: %s -> %s (%s)\n", request.c_str(), r.host.c_str(), root.c_str());
                __builtin_trap();
            }
        }
        return 0;
    }
    if (mode == 1) {
        std::string body(reinterpret_cast<const char *>(rest), left), source, target;
        if (mobex_files::split_two_paths(body, &source, &target) &&
            (source.find(',') != std::string::npos || source.size() + target.size() >= body.size()))
            __builtin_trap();
        return 0;
    }
    // Handlers: path, companion status, name length, parameter length, phase.
    if (left < 4)
        return 0;
    const Path &p = paths[rest[0] % paths.size()];
    g_status = kStatuses[rest[1] % sizeof kStatuses];
    kvxSetLinkMode((rest[2] & 0x80) ? KVX_LINK_WIFI : KVX_LINK_USB);
    size_t nn = rest[2] & 0x3F, np = rest[3] % 32;
    int phase = (mode == 3) ? 2 : 3;
    rest += 4;
    left -= 4;
    if (nn > left)
        nn = left;
    std::string name(reinterpret_cast<const char *>(rest), nn);
    rest += nn;
    left -= nn;
    if (np > left)
        np = left;
    mobex_request(p.method, p.path, name, rest, np, rest + np, left - np, phase);
    if (phase == 2)
        mobex_request(p.method, p.path, name, rest, np, rest + np, left - np, 3);
    check_canary();
    static unsigned runs = 0;
    if (++runs % 500 == 0) {
        // Keep the tree small: start it afresh now and then.
        const char *argv[] = {"/bin/rm", "-rf", nullptr, nullptr};
        std::string s = g_root + "/storage/0";
        argv[2] = s.c_str();
        unsetenv("PLATFORM_ROOT");
        run_argv(argv);
        setenv("PLATFORM_ROOT", g_root.c_str(), 1);
        make_tree();
    }
    return 0;
}
