/* Host stand-in of the overlay framebuffer driver behind "/dev/graphics/fb1"
 * (and "/dev/fb1"). A node is present when its file exists under
 * PLATFORM_ROOT. Flips are logged (tag "fbdev") and each one hands out a
 * release fence: an eventfd signalled when the next flip is committed or
 * the overlay goes off. The sync-fence wait request works on those fences;
 * on any other descriptor it fails with ENOTTY, as the kernel's does.
 *
 * The primary framebuffer "/dev/graphics/fb0" is a plain file of
 * xres x yres x 4 bytes (grown to that on open) with its geometry in
 * "fb0.conf" beside it ("xres=N", "yres=N" lines); without a readable
 * geometry the open fails with ENODEV. It answers FBIOGET_VSCREENINFO and
 * FBIOPUT_VSCREENINFO (32 bits per pixel only), FBIOGET_FSCREENINFO (line
 * length xres x 4, memory the whole file), FBIOPAN_DISPLAY and FBIOBLANK,
 * whose level is written as "%d\n" to "fb0.blank" beside it. Mapping the
 * descriptor maps the file: each pixel is the bytes R, G, B, X. */
#ifndef FBDEV_FBDEV_H
#define FBDEV_FBDEV_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FBDEV_API __attribute__((visibility("default")))

#define VFB_IOC_SET_COLORKEYnALPHA 0x6D0D
#define VFB_IOC_FLIP_USR_BUFFER 0x6D08
#define VFB_IOC_FLIP_COMMIT 0x6D1B
#define VFB_IOC_SWITCH_VID_OVLY 0x6D0F
#define SYNC_IOC_WAIT 0x40043E00

/* The flip record the driver reads (96 bytes, little-endian). */
typedef struct {
    uint16_t srcWidth;
    uint16_t srcHeight;
    uint16_t dstWidth;
    uint16_t dstHeight;
    uint16_t zero0[3];
    uint16_t viewWidth;
    uint16_t zero1;
    uint16_t viewHeight;
    uint32_t pixelFormat;
    uint32_t pitch[3];
    uint32_t startAddr[3];
    uint8_t reserved[40];
    int32_t releaseFenceFd; /* written by the driver at each flip */
    int32_t acquireFenceFd; /* -1: none */
} OverlaySurface;

/* Colour key and alpha: key mode, alpha path, alpha value, then the
 * driver's own words. */
typedef struct {
    uint32_t mode;
    uint32_t alphapath;
    uint32_t config;
    uint32_t y_colorkey;
    uint32_t u_colorkey;
    uint32_t v_colorkey;
} VfbColorKeyAlpha;

FBDEV_API int fb_open(const char *path, int flags);
FBDEV_API int fb_ioctl(int fd, unsigned long request, void *arg);
FBDEV_API int fb_close(int fd);

#ifdef __cplusplus
}
#endif

#endif
