#ifndef MEDIATHUMB_TOOL_PNG_OUT_H
#define MEDIATHUMB_TOOL_PNG_OUT_H

#include <cstdint>

// An 8-bit RGB PNG of width x height from rows `stride` bytes apart.
bool write_png_rgb(const char *path, const uint8_t *rgb, int width, int height, int stride);

#endif
