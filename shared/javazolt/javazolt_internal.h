// Test access to the bridge's reply readers.
#ifndef JAVAZOLT_JAVAZOLT_INTERNAL_H
#define JAVAZOLT_JAVAZOLT_INTERNAL_H

#include <javazolt/javazolt.h>

// Reads one reply for code from fd as the bridge would (the bridge's own
// connection is set aside meanwhile); returns 0 or -2. fd stays open.
int javazolt_read_reply_from(int fd, int code, JavazoltResult *result);

#endif
