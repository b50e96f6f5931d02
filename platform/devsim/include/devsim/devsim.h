/* Kernel device nodes on this machine. A node "/dev/x" (under the sandbox)
 * is one of:
 *  - a symlink to a pty slave: a tty whose master the test holds;
 *  - an AF_UNIX SOCK_SEQPACKET socket that a simulator serves: one message
 *    per read or write; termios calls on it succeed and do nothing.
 * Beside a node may lie:
 *  - "x.ctl", a SEQPACKET socket answering the node's ioctls; without it an
 *    ioctl is logged to "/ioctl.log" as "NODE 0xREQ ARGHEX [POINTEDHEX...]"
 *    (pointer fields shown as zero) and answered 0, except 0x6F27 (the CP
 *    status), answered with the number in "/dev/cp_status" (4 if absent);
 *  - "x.mem", a sparse file that mmap maps at offset = physical address
 *    (a window past its end is refused with ENXIO).
 *    A node with one is readable when its simulator sends a one-byte
 *    doorbell message, which devsim_doorbell_consume takes before the
 *    handler runs.
 *
 * An input node "/dev/input/x" (a FIFO the test writes native struct
 * input_event records into) answers the input queries (EVIOCGVERSION,
 * EVIOCGID, EVIOCGNAME, EVIOCGPHYS, EVIOCGUNIQ) in process from "x.info":
 * key=value lines "name", "phys", "uniq", "version" and "id" as
 * bus:vendor:product:version (numbers in C notation). Without "x.info"
 * every input query fails with ENOTTY; an absent key makes its query fail
 * with ENOENT.
 *
 * "/dev/alarm" (any file there) answers DEVSIM_ALARM_SET_RTC in process by
 * appending "set SECONDS" (the timespec's seconds) to "/dev/alarm.log".
 *
 * .ctl protocol, one connection per ioctl. Request: u32 request, u32 n,
 * then n bytes: the argument followed by each pointer field's bytes. Answer:
 * i32 result, i32 errno, then up to n bytes copied back in the same order. */
#ifndef DEVSIM_DEVSIM_H
#define DEVSIM_DEVSIM_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>
#include <termios.h>
#include <time.h>

#define DEVSIM_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

#define DEVSIM_CP_STATUS_IOCTL 0x6F27u
/* The alarm driver's ANDROID_ALARM_SET_RTC: _IOW('a', 5, struct timespec),
 * 0x40086105 on 32-bit ARM. */
#define DEVSIM_ALARM_SET_RTC ((unsigned long)(0x40000000u | ((unsigned)sizeof(struct timespec) << 16) | 0x6105u))

/* open(2) through the sandbox; a socket node is connected instead. */
DEVSIM_API int devsim_open(const char *path, int flags, ...);
DEVSIM_API int devsim_close(int fd);

/* A pointer inside an ioctl argument: length bytes it points to go along. */
typedef struct devsim_pointer_field {
    uint32_t offset;
    uint32_t length;
} devsim_pointer_field;

/* Declares the argument of request: arg_size bytes with the given pointer
 * fields (count up to 8). Without a declaration the size comes from the
 * request's size bits, and a request without them passes its argument as
 * a 32-bit value. */
DEVSIM_API int devsim_ioctl_layout(unsigned long request, uint32_t arg_size, const devsim_pointer_field *fields,
                                   int count);
/* On a node opened through devsim_open; any other descriptor goes to the
 * kernel. */
DEVSIM_API int devsim_ioctl(int fd, unsigned long request, void *arg);

/* A request of a network device driver made on a socket (its private
 * requests, SIOCDEVPRIVATE and up). Under a root it never reaches the
 * kernel: it is logged to "/ioctl.log" as "socket 0xREQ ARGHEX" (the size
 * from its declared layout) and answered 0. Without a root: ioctl(2). */
DEVSIM_API int devsim_socket_ioctl(int fd, unsigned long request, void *arg);

DEVSIM_API int devsim_tcgetattr(int fd, struct termios *t);
DEVSIM_API int devsim_tcsetattr(int fd, int action, const struct termios *t);
DEVSIM_API int devsim_tcflush(int fd, int queue);

/* mmap of a node's "x.mem" at offset = physical address. */
DEVSIM_API void *devsim_mmap(void *addr, size_t length, int prot, int flags, int fd, off_t physical);

/* read(2) of a driver whose buffer carries input too (an address in, the
 * value read back out). On a node with "x.ctl" it is one ioctl-like
 * exchange with request DEVSIM_READ_INOUT and the size bytes of buffer;
 * the answer's result is the byte count and its bytes the buffer's new
 * content. Any other descriptor: read(2). */
#define DEVSIM_READ_INOUT 0xDE5E0001u
DEVSIM_API ssize_t devsim_read_inout(int fd, void *buffer, size_t size);

/* 1 when a doorbell was pending on fd (a node with "x.mem") and is now
 * taken, else 0. */
DEVSIM_API int devsim_doorbell_consume(int fd);

/* The kernel-object uevent socket. With PLATFORM_ROOT set: an AF_UNIX
 * datagram socket bound in "/uevent/" (where devsim::testing's
 * broadcast_uevent sends); unset: the NETLINK_KOBJECT_UEVENT socket bound
 * with the process id and every multicast group. The receive buffer is set
 * to buffer_size (forced where allowed) when that is above 0. -1 on
 * failure. */
DEVSIM_API int devsim_uevent_socket(int buffer_size);

#ifdef __cplusplus
}
#endif

#endif
