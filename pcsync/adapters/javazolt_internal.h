// Test access to the bridge's reply readers.
#ifndef PCSYNC_JAVAZOLT_INTERNAL_H
#define PCSYNC_JAVAZOLT_INTERNAL_H

#include <pcsync/javazolt.h>

// Reads one reply for code from fd as the bridge would (the bridge's own
// connection is set aside meanwhile); returns 0 or -2. fd stays open.
int javazolt_read_reply_from(int fd, int code, JavazoltResult *result);

// Takes a handle from android_javazolt_connect as the bridge socket
// (-1 leaves the socket as it is).
int javazolt_adopt_socket(int fd);

#endif
