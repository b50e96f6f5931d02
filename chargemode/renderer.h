// The framebuffer renderer: back buffer, blits, blanking and PNG surfaces.
#ifndef CHARGEMODE_RENDERER_H
#define CHARGEMODE_RENDERER_H

#include "blitter.h"

int renderer_init();
void renderer_exit();
void renderer_copy();
void renderer_color(unsigned char red, unsigned char green, unsigned char blue, unsigned char alpha);
void renderer_fill(int left, int top, int right, int bottom);
void renderer_blit(const GGLSurface *surface, int sx, int sy, int w, int h, int dx, int dy);
void renderer_blit_blend(const GGLSurface *surface, int sx, int sy, int w, int h, int dx, int dy);
int surface_width(const GGLSurface *surface);
int surface_height(const GGLSurface *surface);
int screen_width();
int screen_height();
void renderer_blank(int on);
// 0 and the new surface (free() releases it), or -1 cannot open, -2 short,
// -3 not a PNG, -4/-5 reader not created, -6 PNG error, -7 unsupported
// format, -8 no memory.
int load_png_surface(const char *name, GGLSurface **surface);

// The back buffer (tests draw through the calls above and read it here).
const GGLSurface *renderer_back_buffer();
// The font surface and its character size.
const GGLSurface *renderer_font(int *char_width, int *char_height);
// The 16.16 value a colour byte is passed as.
GGLfixed renderer_color_fixed(unsigned char c);

#endif
