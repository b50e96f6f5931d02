// Helpers shared by the decoder front and the fit step.
#ifndef MEDIATHUMB_STHMBC_INTERNAL_H
#define MEDIATHUMB_STHMBC_INTERNAL_H

#include <cstdint>

// Fit flags as the fit step reads them: 0x4000 stands for fit inside,
// top, left, with 0x4000 kept.
inline int32_t sthmbc_fit_flags(int32_t fit) { return (fit & 0x4000) ? 0x4904 : fit; }

#endif
