/* Wireless-extensions requests on a WLAN interface (SIOCGIWPRIV and the
 * driver's private requests), through one ioctl entry.
 *
 * Without PLATFORM_ROOT every request goes to the kernel. Under a root a
 * fake driver answers in process, for any interface name:
 *  - SIOCGIWPRIV: the private-request table of "$PLATFORM_ROOT/wext/privtab",
 *    one entry a line "REQUEST SET_ARGS GET_ARGS [NAME]" (numbers in C
 *    notation; '#' starts a comment line); without the file a table of one
 *    entry, 0x89F1 0x17FF 0x17FF "hostcmd". Too small a buffer gives E2BIG
 *    with the needed count, as from the kernel.
 *  - a request numbered at or above SIOCDEVPRIVATE (0x89F0) that the table
 *    lists (named or not): its iw_point points at a manufacturing command
 *    record (16-bit code, 16-bit size, ...; id at byte 8, error at byte 16).
 *    The record's size bytes are appended as one hex line to
 *    "$PLATFORM_ROOT/wext/cmds.log" and answered in place: id + 0x8000, error
 *    word 0, and what "$PLATFORM_ROOT/wext/script" says, read at every
 *    request, one directive a line:
 *        error 0xID VALUE    error word VALUE for command id ID
 *        badid 0xID          the answer keeps the request id
 *        rx TOTAL GOOD BAD   the receive counters (id 0x1012, +20/+24/+28)
 *        nocal               the calibration query (0x1087, action 0) gives
 *                            0 at +20; without it 1 (loaded)
 *    Other requests fail with EOPNOTSUPP, a record smaller than 20 bytes or
 *    larger than 4096 with EINVAL. */
#ifndef WEXT_WEXT_H
#define WEXT_WEXT_H

#define WEXT_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

WEXT_API int wext_ioctl(int fd, unsigned long request, void *arg);

#ifdef __cplusplus
}
#endif

#endif
