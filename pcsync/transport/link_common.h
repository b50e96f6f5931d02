// Shared by the stream links: the wake pipe of a receive thread and the
// chunked send with retries.
#ifndef PCSYNC_LINK_COMMON_H
#define PCSYNC_LINK_COMMON_H

#include <stdint.h>

// Log texts of one link's send.
struct LinkSendLogs {
    const char *total;       // "OBEX send totallen = %d"
    const char *closed;      // "send error. ... = -1"
    const char *failure;     // "ERROR:socket send cnt : %d"
    const char *give_up;     // "send error. ... = %d, data size = %d"
};

// Sends length bytes in chunks of at most chunk, 3 ms apart. A failed or
// empty send is retried after 10 ms; the 11th failure drops the rest.
// Returns 1 when everything went.
int link_send(int fd, const uint8_t *data, uint32_t length, uint32_t chunk, const LinkSendLogs &logs);

// A self-pipe that wakes a receive thread's poll.
struct LinkWaker {
    int fds[2] = {-1, -1};
    bool open();
    void wake();
    void drain();
    void close();
};

// One local stream socket path (mapped under the platform root) in addr.
int link_unix_address(const char *path, void *addr, unsigned *length);

// The Wi-Fi connection's phase: 0 AT text, 1 encrypted OBEX.
extern "C" void wifi_kvxSetObexPhase(int phase);

// Decrypts whole 16-byte blocks with the packet key, padding untouched.
bool wifi_decrypt_blocks(const uint8_t *input, uint8_t *output, uint32_t length);

#endif
