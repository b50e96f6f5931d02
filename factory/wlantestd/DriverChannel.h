// The channel to the WLAN driver: manufacturing commands through its
// private "hostcmd" request on the network interface.
#ifndef WLANTESTD_DRIVERCHANNEL_H
#define WLANTESTD_DRIVERCHANNEL_H

#include <linux/wireless.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace wlantest {

static_assert(std::endian::native == std::endian::little, "records are little-endian in memory");

// Every manufacturing command record starts with this header.
struct MfgCommand {
    uint16_t code;      // host command code, always kHostCmdCode
    uint16_t size;      // record size in bytes
    uint16_t sequence;
    uint16_t result;    // the firmware's result in the answer
    uint32_t id;        // command id; the answer carries id + kAnswerBit
    uint32_t action;    // 1 set, 0 get
    uint32_t error;     // the firmware's error code in the answer
};
static_assert(sizeof(MfgCommand) == 20);

constexpr uint16_t kHostCmdCode = 0x0089;
constexpr uint32_t kAnswerBit = 0x8000;
constexpr uint32_t kActionSet = 1;
constexpr uint32_t kActionGet = 0;

enum MfgCommandId : uint32_t {
    kMfgWriteMacReg = 0x1001,
    kMfgDataRate = 0x1006,
    kMfgContTx = 0x1009,
    kMfgChannel = 0x100A,
    kMfgClearRx = 0x100F,
    kMfgReadRx = 0x1012,
    kMfgFrameTx = 0x1021,
    kMfgPower = 0x1033,
    kMfgBand = 0x1034,
    kMfgCalibration = 0x1087,
};

struct MfgRegister {
    MfgCommand hdr;
    uint32_t address;
    uint32_t value;
    uint32_t reserved;
};
struct MfgDataRate {
    MfgCommand hdr;
    uint32_t rate;  // the answer's value is kept
    uint32_t reserved;
};
struct MfgContTx {
    MfgCommand hdr;
    uint32_t enable;
    uint32_t carrier;  // 1 unmodulated carrier
    uint32_t reserved1[2];
    uint32_t mode;     // always 3
    uint32_t reserved2[2];
};
struct MfgChannel {
    MfgCommand hdr;
    uint32_t channel;
    uint32_t reserved[2];
};
struct MfgRxCounters {  // clear (set) and read (get)
    MfgCommand hdr;
    uint32_t total;
    uint32_t good;
    uint32_t bad;
    uint32_t reserved;
};
struct MfgFrameTx {
    MfgCommand hdr;
    uint32_t enable;
    uint32_t rate;  // rate code
    uint32_t pattern;
    uint32_t length;
    uint32_t shortPreamble;
    uint8_t bssid[6];
    uint16_t reserved46;
    uint32_t reserved48;
    uint32_t actSubCh;
    uint32_t shortGI;
    uint32_t advCoding;
    uint32_t txBfOn;
    uint32_t gfMode;
    uint32_t stbc;
    uint32_t dpdEnable;
    uint32_t powerId;  // written back from the answer
    uint32_t signalBw;
    uint32_t reserved88;
};
struct MfgPower {
    MfgCommand hdr;
    int32_t power;
    uint32_t rateG;
    uint32_t reserved[2];
    uint32_t trailingLength;
};
struct MfgBand {
    MfgCommand hdr;
    uint32_t band;
    uint32_t reserved;
};
struct MfgCalQuery {
    MfgCommand hdr;
    uint32_t loaded;  // non-zero when calibration data is loaded
    uint32_t reserved;
};
constexpr size_t kCalibrationMax = 1500;
constexpr size_t kCalibrationSkip = 6;
struct MfgCalLoad {
    MfgCommand hdr;
    uint32_t reserved;
    uint32_t length;
    uint8_t data[kCalibrationMax];
};
static_assert(sizeof(MfgRegister) == 32 && sizeof(MfgDataRate) == 28 && sizeof(MfgContTx) == 48);
static_assert(sizeof(MfgChannel) == 32 && sizeof(MfgRxCounters) == 36 && sizeof(MfgFrameTx) == 92);
static_assert(sizeof(MfgPower) == 40 && sizeof(MfgBand) == 28 && sizeof(MfgCalQuery) == 28);
static_assert(offsetof(MfgContTx, mode) == 36 && offsetof(MfgFrameTx, bssid) == 40);
static_assert(offsetof(MfgFrameTx, powerId) == 80 && offsetof(MfgPower, trailingLength) == 36);
static_assert(offsetof(MfgCalLoad, data) == 28);

constexpr unsigned kPrivTableMax = 128;
constexpr uint32_t kDevPrivate = 0x89F0;  // SIOCDEVPRIVATE

enum class HostcmdLookup { kFound, kNoTable, kInvalidDefinition, kMissing };
// The request number of "hostcmd" in a private-request table: its own at
// or above kDevPrivate, else that of the first unnamed entry with the same
// argument types. *invalidCmd gets the entry's number for kInvalidDefinition.
HostcmdLookup FindHostcmdRequest(const iw_priv_args *table, size_t count, uint32_t *request, uint32_t *invalidCmd);

// The check of an answer to command expectedId - kAnswerBit: 0, 1 for a
// wrong answer id, or the firmware's error word.
int MfgCheckAnswer(const MfgCommand &answer, uint32_t expectedId);

// Calibration text: every hexadecimal digit starts a byte, its high half;
// the next character is the low half (0 unless a hexadecimal digit). At
// most max bytes; returns how many.
size_t ParseCalibration(FILE *file, uint8_t *out, size_t max);

// The configuration, then WifiIf_OpenDevice.
int DutIf_InitConnection();
// Opens the socket and finds "hostcmd" on the interface of
// "/etc/rigdesk/SetUp.ini" (DutInitSet/ETH_PORT, default "wlan0"). 0 or -1.
int WifiIf_OpenDevice();
int WifiIf_CloseDevice();
const std::string &WifiIf_InterfaceName();
uint32_t WifiIf_HostcmdRequest();

// Sends a record zero-filled by the caller; the header is filled here.
// 0, the request's error (-1), 1 for a wrong answer id, or the firmware's
// error code.
int DutIf_SendMfgCommand(MfgCommand *record, uint16_t size, uint32_t id, uint32_t action);
template <typename Record>
int DutIf_Send(Record *record, uint32_t id, uint32_t action)
{
    return DutIf_SendMfgCommand(&record->hdr, uint16_t(sizeof(Record)), id, action);
}

int DutIf_WriteMACReg(uint32_t reg, uint32_t value);
// Loads the calibration file into the chip without its first
// kCalibrationSkip bytes: the command's result, or 1 when it is missing.
int DutIf_LoadCalFile(const char *path);

}  // namespace wlantest

#endif
