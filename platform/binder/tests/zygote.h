// Test processes forked from a single-threaded helper started before the
// test program has threads, so children may start threads of their own
// anywhere (forking a threaded process and threading again fails under
// qemu-arm and is unsupported under ThreadSanitizer).
#ifndef BINDER_TEST_ZYGOTE_H
#define BINDER_TEST_ZYGOTE_H

#include <string>
#include <sys/types.h>

namespace bt {

// Call first, while the program has one thread.
void zygoteStart();
// Runs fn(arg) in a new process; returns its pid (not our child: stop it
// with kill). arg is at most 255 bytes.
pid_t zygoteSpawn(void (*fn)(const char *arg), const std::string &arg);
// Waits up to a minute for a process to write path (through a rename), then
// returns what it holds ("" on time-out).
std::string waitResult(const std::string &path);
void writeResult(const std::string &path, const std::string &text);

}  // namespace bt

#endif
