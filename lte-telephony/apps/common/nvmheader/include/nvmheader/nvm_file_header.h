/* The 264-byte header ahead of the records of an NVM data file: nvm's audio
 * calibration defaults and kavren's configuration file. Little-endian;
 * every text is NUL-terminated and zero-padded. */
#ifndef NVMHEADER_NVM_FILE_HEADER_H
#define NVMHEADER_NVM_FILE_HEADER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct __attribute__((packed)) NvmFileHeader {
    uint32_t StructSize;   /* size of one record */
    uint32_t NumofStructs; /* records that follow the header */
    char StructName[64];
    char Text72[32];
    char Text104[32];
    char Version[64];
    char Text200[32];
    char Text232[32]; /* "defaults" in nvm's audio file, empty in kavren's */
} NvmFileHeader;

#ifdef __cplusplus
static_assert(sizeof(NvmFileHeader) == 264, "NVM file header is 264 bytes");
static_assert(offsetof(NvmFileHeader, Version) == 136, "Version at 136");
static_assert(offsetof(NvmFileHeader, Text232) == 232, "last text at 232");
#endif

#ifdef __cplusplus
}
#endif

#endif
