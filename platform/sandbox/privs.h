// Inside the sandbox: the record of privilege calls.
#ifndef PLATFORM_SANDBOX_PRIVS_INTERNAL_H
#define PLATFORM_SANDBOX_PRIVS_INTERNAL_H

#include <string>

namespace platform {

// Appends line and a line feed to "$PLATFORM_ROOT/privs.log"; 0, or -1
// with errno when the log cannot be written.
int privs_record(const std::string &line);

}  // namespace platform

#endif
