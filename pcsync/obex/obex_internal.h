// Shared inside the OBEX layer.
#ifndef PCSYNC_OBEX_INTERNAL_H
#define PCSYNC_OBEX_INTERNAL_H

#include <stdint.h>

// The cap on a held PUT body ("persist.pcsync.put_body_max", default 16 MiB).
uint32_t obex_put_body_limit();
// Reads the settings above (at each new work space).
void obex_read_settings();

#endif
