// cplogd's configuration file, read by diag's reader over cplogd's keys.
#include "cplogd.h"

#include <diagmedia/config.h>

#include <stddef.h>

namespace {

const char kDataPath[] = "/data/tlqn_tel_iml.cfg";
const char kSystemPath[] = "/system/etc/tel/tlqn_tel_iml.cfg";

#define TEXT(k, f, d, c) {k, offsetof(ImlConfig, f), sizeof(ImlConfig::f), d, c, 1}
#define INT(k, f, d, c, s) {k, offsetof(ImlConfig, f), 0, d, c, s}

const DiagConfigKey kKeys[] = {
    TEXT("SystemSettings/diag_port", diag_port, "/dev/imldev0", "device used for diag port"),
    TEXT("SystemSettings/diag_uart", diag_uart, "/dev/ttyS1", "device used for diag uart tty"),
    TEXT("SystemSettings/diag_usb", diag_usb, "/dev/ttydiag0", "device used for diag usb tty"),
    TEXT("SystemSettings/diag_usb_key", diag_usb_key, "diag", "device used for diag usb key"),
    INT("SystemSettings/logcat_enable", logcat_enable, "0", "output logcat message", 1),
    INT("SystemSettings/default_media", default_media, "0", "Default Media: 0-off 1-sd 2-ddr", 1),
    INT("SystemSettings/cache_size", cache_size, "1024", "Write Cache Size in KBytes", 1024),
    INT("SystemSettings/tlqn", tlqn, "1", "Tolquin Platform Indicator tlqn = 1(default), 0", 1),
    INT("SDSettings/max_log_num", max_log_num, "5", "Maximum Log File Number", 1),
    INT("SDSettings/folder_num", folder_num, "0", "Current Folder Number", 1),
    INT("SDSettings/auto_inc", auto_inc, "0", "Auto Increment Folder Number on Startup", 1),
    INT("SDSettings/log_size", log_size, "50", "Log File Size in MBytes", 1048576),
    TEXT("SDSettings/mount_path", mount_path, "/mnt/shell/emulated", "SD mode mount point"),
    TEXT("SDSettings/log_path", log_path, "/sdcard", "SD mode directory"),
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

const DiagConfigFile kImlFile = {kDataPath, kSystemPath, "IML_CONFIG", kKeys, sizeof kKeys / sizeof kKeys[0],
                                 offsetof(ImlConfig, kernelVersion)};

}  // namespace

extern "C" {

ImlConfig imlConfig;

int imlLoadConfig(void) { return diagReadConfigFile(&kImlFile, &imlConfig) == -1 ? -1 : 0; }

int imlBumpFolderNumber(void) {
    tlqnTelCfg_T *cfg = tlqn_open_tel_cfg(kDataPath, 1);
    if (!cfg) {
        kavren_log(VOSS_LOG_ERROR, "open %s error when changing log folder\n", kDataPath);
        return -1;
    }
    // The record moves on even when the file does not take the number.
    ++imlConfig.folder_num;
    if (tlqn_set_int_value(cfg, "SDSettings/folder_num", imlConfig.folder_num) < 0)
        kavren_log(VOSS_LOG_ERROR, "failed to update folder number %d", imlConfig.folder_num);
    tlqn_save_tel_cfg(kDataPath, &cfg);
    return 0;
}

}  // extern "C"
