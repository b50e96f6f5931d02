// smdbridge: the data-router client that bridges to the CP's AT port.
#ifndef SMDBRIDGE_SMDBRIDGE_H
#define SMDBRIDGE_SMDBRIDGE_H

#include <drpath/drpath.h>

#include <cstddef>
#include <cstdint>

namespace smdbridge {

struct SmdAtTableRow {
    char command[100];
    int32_t compare_length;
    int32_t path;
};

extern const SmdAtTableRow kSmdAtTable[];
extern const size_t kSmdAtTableSize;

constexpr const char *kAtPort = "/dev/mdmc_atprod0";
constexpr const char *kGovernor = "/sys/devices/system/cpu/cpu0/cpufreq/scaling_governor";
constexpr size_t kRouterBuffer = 65535;
constexpr size_t kPortRead = 65536;

// Error priority, tag "SMD", at any log level.
void log(const char *format, ...) __attribute__((format(printf, 1, 2)));
int read_log_level();

drpath::RouterConnection &router();
// One send on the router socket: 0, or -1 (reported).
int router_send(const void *data, size_t length);

// The CP AT port: open (51 attempts a second apart), write, reader thread.
int smd_init();
void set_open_attempts(int attempts, int delay_ms);  // test hook
// 1 when every byte was written, 0 on failure or without bytes.
int port_write(const char *buffer, size_t length);
// Starts the reader of the port opened by smd_init; false when it cannot.
bool start_port_reader(int fd);

// One unit from the router (buffer zero after it).
void handle_unit(char *buffer, size_t n);

// Radio-interface client and DUN events.
int dr_smd_ril_init();
int dr_smd_ril_deinit();

}  // namespace smdbridge

#endif
