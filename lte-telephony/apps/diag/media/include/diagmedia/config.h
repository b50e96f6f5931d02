/* diag's configuration file "/data/tlqn_tel_diag.cfg". */
#ifndef DIAGMEDIA_CONFIG_H
#define DIAGMEDIA_CONFIG_H

#include <stdint.h>

#include <voss/voss.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    char diag_port[64];
    char diag_usb[64];
    char diag_usb_key[16];
    int32_t logcat_enable;
    uint32_t default_media;
    int32_t cache_size;  /* bytes */
    int32_t tlqn;
    int32_t max_log_num;
    int32_t folder_num;
    int32_t auto_inc;
    int32_t log_size;    /* bytes */
    char mount_path[64];
    char log_path[64];
    char folder_prefix[128];
    int32_t boot_enable;
    int32_t boot_max_log_num;
    int32_t boot_log_size; /* bytes */
    char boot_log_path[64];
    char diag_net_dev[16];
    char orla_ip[24];
    char diag_ip[24];
    char diag_netmask[24];
    int32_t port;
    int32_t kernelVersion;
} DiagConfig;

/* The process-wide record. */
__attribute__((visibility("default"))) extern DiagConfig diagConfig;

__attribute__((visibility("default"))) int diagLoadConfig(DiagConfig *config);
__attribute__((visibility("default"))) int diagBumpFolderNumber(void);
__attribute__((visibility("default"))) int cfgGetIntOrDefault(tlqnTelCfg_T *cfg, const char *key, int32_t *value,
                                                              int32_t def);
__attribute__((visibility("default"))) int cfgGetStringOrDefault(tlqnTelCfg_T *cfg, const char *key, char *buffer,
                                                                 const char *def, int size);
/* major * 65536 + minor * 256 + patch of a release text; 0x20600 when it
 * does not start with three numbers. */
__attribute__((visibility("default"))) int32_t diagKernelVersionOf(const char *release);

#ifdef __cplusplus
}
#endif

#endif
