// factorycmd: the data-router client answering factory AT commands.
#ifndef FACTORYCMD_FACTORYCMD_H
#define FACTORYCMD_FACTORYCMD_H

#include <drpath/drpath.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace factorycmd {

// A handler gets the buffer (the unit, then the row's reply prefix) and
// that length; it appends at offset n and returns the new length, 0 for
// the OK framing alone, or -1 for ERROR.
using Handler = int (*)(char *buffer, int n);

struct FactoryAtTableRow {
    char command[100];
    int32_t compare_length;
    char reply_prefix[100];
    Handler handler;
    int32_t path;
};

extern const FactoryAtTableRow kFactoryAtTable[];
extern const size_t kFactoryAtTableSize;

// The receive buffer: a unit of at most 4096 bytes and the longest reply
// any handler appends after it.
constexpr size_t kBufferSize = 8192;

// Log level 0 (nothing at all), 1 or 2, from the build's properties.
int read_log_level();
void set_log_level(int level);
int log_level();
void log(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The router connection of the process.
drpath::RouterConnection &router();
int write_dr_socket(const void *data, size_t length);

// One received unit of n bytes in buffer (kBufferSize bytes, zero after
// the unit).
void handle_unit(char *buffer, size_t n);
// The local dispatch of a path-2 row.
void dispatch_local(char *buffer, int n, int index);

// Handler helpers, visible for tests.
// The argument word after the 12-character keyword, up to the first white
// space, cut to capacity - 1 characters.
std::string argument_word(const char *buffer, size_t capacity);
// strtok-like split at ',' (empty tokens skipped).
std::vector<std::string> split_tokens(const std::string &text);
// GetParam: token index of text (cut to 99 characters), or "" when missing.
std::string GetParam(int index, const std::string &text);
// Starts the activity-manager tool with args (no shell), waits for it up to
// 2 seconds, then kills it: 1, or -1 when it cannot be started.
int run_intent(const std::vector<std::string> &args);

// Forwarding to the companion service application (path 0 rows).
void forward_to_companion(char *buffer, size_t n, const drpath::Match &match);
// The 256-byte DrsForwardMessage of a unit.
constexpr size_t kDrsForwardMessageSize = 256;
void build_forward_message(const char *unit, size_t n, const drpath::Match &match,
                           char message[kDrsForwardMessageSize]);
constexpr const char *kCompanionSocket = "/data/.consocket_stream";
constexpr const char *kAllowedUidsProperty = "factorycmd.allowed_uids";
constexpr const char *kAllowedUidsDefault = "0,1000";  // root, system
bool companion_peer_allowed(int fd);

// Configuration: the error notifier that receives the display broadcast.
constexpr const char *kErrorNotifierComponent = "com.quenfor.errornotifier/.DataRouterDisplayReceiver";

}  // namespace factorycmd

#endif
