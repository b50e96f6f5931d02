// Reading diag's configuration file, adding every missing key with its
// default and comment.
#include <diagmedia/config.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <stddef.h>
#include <sys/utsname.h>

namespace {

const char kDataPath[] = "/data/tlqn_tel_diag.cfg";
const char kSystemPath[] = "/system/etc/tel/tlqn_tel_diag.cfg";

#define TEXT(k, f, d, c) {k, offsetof(DiagConfig, f), sizeof(DiagConfig::f), d, c, 1}
#define INT(k, f, d, c, s) {k, offsetof(DiagConfig, f), 0, d, c, s}

const DiagConfigKey kKeys[] = {
    TEXT("SystemSettings/diag_port", diag_port, "/dev/cplinkdev4", "device used for diag port"),
    TEXT("SystemSettings/diag_usb", diag_usb, "/dev/ttydiag0", "device used for diag usb tty"),
    TEXT("SystemSettings/diag_usb_key", diag_usb_key, "diag", "device used for diag usb key"),
    INT("SystemSettings/logcat_enable", logcat_enable, "0", "output logcat message", 1),
    INT("SystemSettings/default_media", default_media, "1", "Default Media: 0-off, 1-usb (default), 2-sd, 3-tcp", 1),
    INT("SystemSettings/cache_size", cache_size, "1024", "Write Cache Size in KBytes", 1024),
    INT("SystemSettings/tlqn", tlqn, "1", "Tolquin Platform Indicator tlqn = 1(default), 0", 1),
    INT("SDSettings/max_log_num", max_log_num, "30", "Maximum Log File Number", 1),
    INT("SDSettings/folder_num", folder_num, "0", "Current Folder Number", 1),
    INT("SDSettings/auto_inc", auto_inc, "0", "Auto Increment Folder Number on Startup", 1),
    INT("SDSettings/log_size", log_size, "10", "Log File Size in MBytes", 1048576),
    TEXT("SDSettings/mount_path", mount_path, "/mnt/shell/emulated", "SD mode mount point"),
    TEXT("SDSettings/log_path", log_path, "/sdcard", "SD mode directory"),
    TEXT("SDSettings/folder_prefix", folder_prefix, "Log", "Log folder name prefix"),
    INT("BootLogSettings/enable", boot_enable, "0", "Enable Boot log in SD mode", 1),
    INT("BootLogSettings/max_log_num", boot_max_log_num, "5", "Maximum Boot Log File Number", 1),
    INT("BootLogSettings/log_size", boot_log_size, "10", "Log File Size in MBytes", 1048576),
    TEXT("BootLogSettings/log_path", boot_log_path, "/data/orla", "Boot log directory"),
    TEXT("NetworkSettings/diag_net_dev", diag_net_dev, "rndis0", "net interface name"),
    TEXT("NetworkSettings/orla_ip", orla_ip, "192.168.1.100", "ORLA IP address"),
    TEXT("NetworkSettings/diag_ip", diag_ip, "192.168.1.101", "DIAG IP address"),
    TEXT("NetworkSettings/diag_netmask", diag_netmask, "255.255.255.0", "diag netmask"),
    INT("NetworkSettings/port", port, "12345", "Network port", 1),
};

const DiagConfigFile kDiagFile = {kDataPath, kSystemPath, "DIAG_CONFIG", kKeys, sizeof kKeys / sizeof kKeys[0],
                                  offsetof(DiagConfig, kernelVersion)};

}  // namespace

extern "C" {

DiagConfig diagConfig;

int cfgGetIntOrDefault(tlqnTelCfg_T *cfg, const char *key, int32_t *value, int32_t def) {
    int v = 0;
    if (tlqn_get_int_value(cfg, key, &v) >= 0) {
        *value = v;
        return 1;
    }
    tlqn_set_int_value(cfg, key, def);
    *value = def;
    return 0;
}

int cfgGetStringOrDefault(tlqnTelCfg_T *cfg, const char *key, char *buffer, const char *def, int size) {
    if (tlqn_get_char_array(cfg, key, buffer, size) >= 0) return 1;
    tlqn_set_char_array(cfg, key, def);
    snprintf(buffer, static_cast<size_t>(size), "%s", def);
    return 0;
}

int32_t diagKernelVersionOf(const char *release) {
    int major = 0, minor = 0, patch = 0;
    if (!release || sscanf(release, "%d.%d.%d", &major, &minor, &patch) != 3) return 0x20600;
    return major * 65536 + minor * 256 + patch;
}

int diagReadConfigFile(const DiagConfigFile *file, void *record) {
    tlqnTelCfg_T *cfg = tlqn_open_tel_cfg(file->dataPath, 1);
    if (!cfg) {
        kavren_log(VOSS_LOG_ERROR, "open %s error, will read the system file:%s\n", file->dataPath, strerror(errno));
        cfg = tlqn_open_tel_cfg(file->systemPath, 1);
    }
    if (!cfg) {
        kavren_log(VOSS_LOG_ERROR, "open %s error, will create the file:%s\n", file->systemPath, strerror(errno));
        cfg = tlqn_create_tel_cfg(file->createName, 1);
    }
    if (!cfg) {
        kavren_log(VOSS_LOG_ERROR, "create %s error\n", file->createName);
        return -1;
    }
    char *base = static_cast<char *>(record);
    struct utsname u;
    const int32_t kernelVersion = diagKernelVersionOf(uname(&u) == 0 ? u.release : nullptr);
    memcpy(base + file->kernelVersionOffset, &kernelVersion, sizeof kernelVersion);
    for (size_t i = 0; i < file->keyCount; ++i) {
        const DiagConfigKey &k = file->keys[i];
        int found;
        if (k.size) {
            found = cfgGetStringOrDefault(cfg, k.key, base + k.offset, k.def, k.size);
        } else {
            int32_t v = 0;
            found = cfgGetIntOrDefault(cfg, k.key, &v, static_cast<int32_t>(strtol(k.def, nullptr, 10)));
            // Bytes in the record; no wrap for a huge value in the file.
            int64_t scaled = static_cast<int64_t>(v) * (k.scale ? k.scale : 1);
            if (scaled > INT32_MAX) scaled = INT32_MAX;
            if (scaled < INT32_MIN) scaled = INT32_MIN;
            int32_t out = static_cast<int32_t>(scaled);
            memcpy(base + k.offset, &out, sizeof out);
        }
        if (!found) tlqn_add_comment(cfg, k.key, k.comment, k.def);
    }
    kavren_log(VOSS_LOG_INFO, "Save config file:%s\n", file->dataPath);
    if (tlqn_save_tel_cfg(file->dataPath, &cfg) < 0) return -2;  // the save released the handle
    return 0;
}

int diagLoadConfig(DiagConfig *config) {
    const int r = diagReadConfigFile(&kDiagFile, config);
    if (r == -2) kavren_log(VOSS_LOG_ERROR, "failed to save diag config");
    return r < 0 ? -1 : 0;
}

int diagBumpFolderNumber(void) {
    tlqnTelCfg_T *cfg = tlqn_open_tel_cfg(kDataPath, 1);
    if (!cfg) {
        kavren_log(VOSS_LOG_ERROR, "open %s error when changing log folder\n", kDataPath);
        return -1;
    }
    const int n = diagConfig.folder_num + 1;
    if (tlqn_set_int_value(cfg, "SDSettings/folder_num", n) < 0) {
        kavren_log(VOSS_LOG_ERROR, "failed to update folder number %d", n);
        tlqn_close_tel_cfg(&cfg);
        return -1;
    }
    if (tlqn_save_tel_cfg(kDataPath, &cfg) < 0) {
        kavren_log(VOSS_LOG_ERROR, "failed to save folder number %d", n);
        return -1;
    }
    diagConfig.folder_num = n;
    return 0;
}

}  // extern "C"
