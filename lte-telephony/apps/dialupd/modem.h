// dialupd's modem side: the process-wide modem record, the two AT line
// buffers, the relay thread, the USB monitor and the CP reply parser.
#ifndef DIALUPD_MODEM_H
#define DIALUPD_MODEM_H

#include <dialupd/dialupd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <pthread.h>
#include <semaphore.h>
#include <string>

inline constexpr size_t kChannelBufferSize = 1024;
inline constexpr size_t kDataChunk = 3072;

inline constexpr unsigned long kPpprdSetCid = 0x40045802;
inline constexpr unsigned long kPpprdStart = 0x5804;
inline constexpr unsigned long kPpprdStop = 0x5805;
inline constexpr unsigned long kPpprdClearCid = 0x40045803;
inline constexpr unsigned long kCpLinkStatus = 0x6F27;
inline constexpr int kCpLinkUp = 4;

inline constexpr const char *kCpAtDevice = "/dev/mdmc_atdun0";
inline constexpr const char *kUsbTtyDevice = "/dev/ttyGS0";
inline constexpr const char *kPppDataDevice = "/dev/ppprd";
inline constexpr const char *kCidProperty = "sys.ppp.cid";

struct ChannelBuffer {
    int fd = -1;
    char buffer[kChannelBufferSize];  // zero beyond writePos
    size_t readPos = 0;
    size_t writePos = 0;
    size_t lineLength = 0;  // of the line read_line returned last
};

struct ModemControl {
    pthread_t routerThread{};
    PppStackOps ops{};
    sem_t routerExit;
    std::atomic<int> mode{ACM_CONTROL_MODE};
    std::atomic<uint8_t> modem_current_cid{0};
    int echo = 0;
    // Written by the parser on the relay thread, read by a transaction
    // after atResponse; both sides hold atLock.
    int atResult = 0;
    int ipValid = 0;
    uint32_t ipv4Address = 0, primaryDns = 0, secondaryDns = 0;
    uint8_t ipv6Address[16] = {};
    sem_t atResponse;
};

extern ModemControl modemControl;
extern std::mutex atLock;
// A transaction waits for its final reply: only then does one post atResponse.
extern std::atomic<int> atWaiting;
extern std::atomic<uint8_t> previousCid;
extern ChannelBuffer cpChannel, usbChannel;
extern bool modemRunning;
extern bool linkdownReported;

// Line buffers.
int read_channel(ChannelBuffer *channel);
const char *read_line(ChannelBuffer *channel, int commandMode);
void channel_reset(ChannelBuffer *channel, int fd);
// Empties the buffer; the descriptor stays (other threads write to it).
void channel_clear(ChannelBuffer *channel);

void at_dump_string(const char *label, const char *data, size_t length);
void at_dump_buffer(const char *label, const char *data, size_t length);

// Writes all of data (repeating on EINTR and short writes); the USB tty
// and the CP AT channel each have their own lock.
int modem_cp_write(const void *data, size_t length);

// Bring-up and the relay thread.
void modem_init();
void modem_deinit();
void *ppp_router(void *);
// The line the PC sent in control mode (trace, AT tests, relay or dial).
void modem_handle_command(const char *line, size_t length);

// CP replies in data mode.
void modem_parse_lines(const char *text, size_t length);
void modem_parse_single(const char *line, size_t length);
// Parser helpers: the IPv6 address of an address-and-mask text as
// "xxxx:xxxx:..." (empty when it has fewer than 16 numbers), and the DNS
// servers of a protocol-configuration-options text (caller holds atLock).
std::string split_addr_mask(const std::string &text);
void getDNS(const std::string &pcoHex);

// The USB monitor.
struct UeventFields {
    const char *subsystem = nullptr, *driver = nullptr, *action = nullptr, *usbState = nullptr;
    int subsystemLength = 0, driverLength = 0, actionLength = 0, usbStateLength = 0;
};
// The value of key among the NUL-separated strings after the header, or
// null; an empty string ends the scan.
const char *uevent_get_value(const char *message, int length, const char *key, int *valueLength);
void uevent_parse(const char *message, int length, UeventFields *fields);
enum class UsbEvent { None, PlatformConnect, PlatformDisconnect, GadgetConnect, GadgetDisconnect };
UsbEvent uevent_classify(const UeventFields &fields);
bool usb_gadget_acm_enabled();
bool usb_platform_acm_enabled();
int openNetlink();
void *modemUsbRxTask(void *socketFd);

#endif
