/* diag's configuration file "/data/tlqn_tel_diag.cfg". */
#ifndef DIAGMEDIA_CONFIG_H
#define DIAGMEDIA_CONFIG_H

#include <stddef.h>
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

/* One key of a configuration file and where its value goes in a record. */
typedef struct {
    const char *key;     /* "Section/key" */
    size_t offset;       /* of the field in the record */
    int size;            /* text field size, NUL included; 0 for an int32 */
    const char *def;     /* default, as it stands in the file */
    const char *comment; /* added above a key the file lacked */
    int32_t scale;       /* the record holds value x scale (KiB, MiB to bytes) */
} DiagConfigKey;

/* A configuration file of the diag kind: diag's and cplogd's. */
typedef struct {
    const char *dataPath;   /* read first, and where the result is saved */
    const char *systemPath; /* read when dataPath cannot be opened */
    const char *createName; /* name of the empty configuration made else */
    const DiagConfigKey *keys;
    size_t keyCount;
    size_t kernelVersionOffset; /* of the int32 kernelVersion field */
} DiagConfigFile;

/* Reads file into record, in key order, adding every missing key with its
 * default and comment, and saves the result to dataPath. 0; -1 when no
 * configuration could be opened or created (record untouched); -2 when
 * the save failed (record filled). */
__attribute__((visibility("default"))) int diagReadConfigFile(const DiagConfigFile *file, void *record);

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
