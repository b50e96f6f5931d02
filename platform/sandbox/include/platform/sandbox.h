/* Where the platform layer's absolute paths land on this machine. When
 * PLATFORM_ROOT is set, an absolute path "/dev/x" opened by the platform
 * layer is "$PLATFORM_ROOT/dev/x"; unset, paths are used as they are.
 * Relative paths are never mapped. The calls below are the system calls of
 * the same name with their path arguments mapped; a mapped path is never
 * cut: one that does not fit fails with ENAMETOOLONG. */
#ifndef PLATFORM_SANDBOX_H
#define PLATFORM_SANDBOX_H

#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>
#include <sys/un.h>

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

#define SANDBOX_API __attribute__((visibility("default")))
SANDBOX_API int sandbox_creat(const char *path, mode_t mode);
SANDBOX_API DIR *sandbox_opendir(const char *path);
SANDBOX_API int sandbox_stat(const char *path, struct stat *st);
SANDBOX_API int sandbox_lstat(const char *path, struct stat *st);
SANDBOX_API int sandbox_statfs(const char *path, struct statfs *st);
SANDBOX_API int sandbox_access(const char *path, int mode);
SANDBOX_API int sandbox_mkdir(const char *path, mode_t mode);
SANDBOX_API int sandbox_rmdir(const char *path);
SANDBOX_API int sandbox_unlink(const char *path);
SANDBOX_API int sandbox_remove(const char *path);
SANDBOX_API int sandbox_rename(const char *from, const char *to);
SANDBOX_API int sandbox_link(const char *from, const char *to);
/* An absolute target is mapped too, so the link resolves inside the root. */
SANDBOX_API int sandbox_symlink(const char *target, const char *path);
SANDBOX_API ssize_t sandbox_readlink(const char *path, char *buffer, size_t size);
SANDBOX_API int sandbox_chmod(const char *path, mode_t mode);
SANDBOX_API int sandbox_chown(const char *path, uid_t uid, gid_t gid);
SANDBOX_API int sandbox_truncate(const char *path, off_t length);
SANDBOX_API int sandbox_mkfifo(const char *path, mode_t mode);
SANDBOX_API int sandbox_inotify_add_watch(int fd, const char *path, uint32_t mask);

/* AF_UNIX addresses: a path name starting with '/' is mapped; abstract and
 * relative names and other families pass unchanged. An address whose
 * mapped path does not fit sun_path with its NUL fails (ENAMETOOLONG). */
SANDBOX_API int sandbox_unix_address(const char *path, struct sockaddr_un *addr, socklen_t *length);
SANDBOX_API int sandbox_bind(int fd, const struct sockaddr *addr, socklen_t length);
SANDBOX_API int sandbox_connect(int fd, const struct sockaddr *addr, socklen_t length);
SANDBOX_API ssize_t sandbox_sendto(int fd, const void *data, size_t size, int flags, const struct sockaddr *addr,
                                   socklen_t length);

/* Starts a program: appends argv as one tab-separated line to
 * "$PLATFORM_ROOT/exec.log" (tabs and line breaks inside arguments shown as
 * \t and \n), then runs "$PLATFORM_ROOT/bin/<last part of argv[0]>" with
 * argv when that exists, else does nothing. Unset root: runs argv[0] itself
 * (searched on PATH). Returns the exit status (0 for a program that is not
 * there under a root), 128 + signal for a killed one, -1 when it could not
 * be started. */
SANDBOX_API int run_argv(const char *const argv[]);

/* Starts a program as run_argv does, with its standard output on the
 * returned stream (close-on-exec in this process) and its pid in *pid.
 * Null when it cannot be started; under a root also when
 * "$PLATFORM_ROOT/bin/<name>" is not there. */
SANDBOX_API FILE *popen_argv(const char *const argv[], pid_t *pid);
/* Closes the stream and waits for the program: its status as run_argv
 * gives it. */
SANDBOX_API int pclose_argv(FILE *stream, pid_t pid);

/* Privilege calls: the system calls by default. With PLATFORM_PRIVS=record
 * in the environment each call instead appends one line to
 * "$PLATFORM_ROOT/privs.log" (under the same lock as exec.log) and returns
 * 0 without taking effect:
 *   "setuid UID"
 *   "prctl OPTION ARG2"                      (decimal)
 *   "capset VERSION PID EFFECTIVE PERMITTED INHERITABLE"
 *                                            (version and masks in hex 0x...,
 *                                            masks of two words as one 64-bit
 *                                            number for versions 2 and 3)
 *   "chown PATH UID GID"                     (sandbox_chown, path as given)
 * 1 when recording, else 0. */
SANDBOX_API int sandbox_privs_recording(void);
SANDBOX_API int sandbox_setuid(uid_t uid);
SANDBOX_API int sandbox_prctl(int option, unsigned long arg2, unsigned long arg3, unsigned long arg4,
                              unsigned long arg5);
/* capset(2): header and data as the kernel takes them (one data record for
 * version 0x19980330, two for the later versions). */
struct __user_cap_header_struct;
struct __user_cap_data_struct;
SANDBOX_API int sandbox_capset(struct __user_cap_header_struct *header, const struct __user_cap_data_struct *data);

/* The reboot call (reboot(2) commands: 0x01234567 restart, 0xA1B2C3D4
 * restart with argument, 0x4321FEDC power off). Under a root it never
 * reaches the kernel: it appends "restart ARG", "restart", "power-off" or
 * "cmd 0xHEX" to "$PLATFORM_ROOT/reboot.log" and ends the process with
 * status 0. Without a root: the system call; -1 with errno when it fails. */
#define SANDBOX_REBOOT_RESTART 0x01234567
#define SANDBOX_REBOOT_RESTART2 0xA1B2C3D4
#define SANDBOX_REBOOT_POWER_OFF 0x4321FEDC
SANDBOX_API int sandbox_reboot(unsigned int command, const char *argument);

#ifdef __cplusplus
}
#endif

#endif
