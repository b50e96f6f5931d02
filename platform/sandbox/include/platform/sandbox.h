/* Where the platform layer's absolute paths land on this machine. When
 * PLATFORM_ROOT is set, an absolute path "/dev/x" opened by the platform
 * layer is "$PLATFORM_ROOT/dev/x"; unset, paths are used as they are.
 * Relative paths are never mapped. */
#ifndef PLATFORM_SANDBOX_H
#define PLATFORM_SANDBOX_H

#include <stdio.h>
#include <sys/types.h>

#ifdef __cplusplus
#include <string>

namespace platform {

__attribute__((visibility("default"))) std::string sandbox_path(const char *path);

}  // namespace platform

extern "C" {
#endif

/* Writes the mapped path into out (capacity size); returns its length,
 * or -1 when it does not fit or path is null. */
__attribute__((visibility("default"))) int sandbox_map_path(const char *path, char *out, size_t size);
__attribute__((visibility("default"))) int sandbox_open(const char *path, int flags, mode_t mode);
__attribute__((visibility("default"))) FILE *sandbox_fopen(const char *path, const char *mode);

#ifdef __cplusplus
}
#endif

#endif
