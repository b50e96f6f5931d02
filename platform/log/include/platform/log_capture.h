/* Test access to what the log stand-in has written. Every line written
 * while a capture is active is kept in memory as "P/tag: text", with P
 * the priority letter (V, D, I, W, E, F). */
#ifndef PLATFORM_LOG_CAPTURE_H
#define PLATFORM_LOG_CAPTURE_H

#ifdef __cplusplus
#include <string>
#include <vector>

namespace platform {

__attribute__((visibility("default"))) void log_capture_begin();
__attribute__((visibility("default"))) std::vector<std::string> log_capture_end();
__attribute__((visibility("default"))) std::vector<std::string> log_capture_lines();
/* Lower bound of what reaches stderr (default ANDROID_LOG_VERBOSE);
 * the capture keeps every line regardless. */
__attribute__((visibility("default"))) void log_set_stderr_priority(int prio);

}  // namespace platform
#endif

#endif
