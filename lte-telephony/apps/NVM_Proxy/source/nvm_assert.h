// nvm's fatal checks: the text goes to the panic-text call, which ends nvm.
#ifndef NVM_PROXY_NVM_ASSERT_H
#define NVM_PROXY_NVM_ASSERT_H

#include <stdio.h>
#include <stdlib.h>

#include <voss/voss.h>

[[noreturn]] inline void nvmFatal(const char *file, const char *function, int line) {
    char text[256];
    const int n = snprintf(text, sizeof text, "ASSERT FAIL AT FILE %s FUNC %s LINE %d", file, function, line);
    kavren_draw_panic_text(text, n < 0 ? 0 : n, VOSS_PANIC_FATAL_CHECK);
    abort();
}

#define NVM_FATAL(file, function, line) nvmFatal(file, function, line)

#endif
