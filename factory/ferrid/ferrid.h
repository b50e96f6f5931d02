// ferrid, the factory-UART distributor: slots, line assembly, routing, the
// RIL client and CP bypass, and the local command dispatcher.
#ifndef FACTORY_FERRID_FERRID_H
#define FACTORY_FERRID_FERRID_H

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>

#define FERRID_EXPORT __attribute__((visibility("default")))

extern "C" {
FERRID_EXPORT extern int gUartFd;
FERRID_EXPORT extern unsigned gPrintLogLevel;
FERRID_EXPORT int GetLogLevel(void);
FERRID_EXPORT void LogPrintUart(const char *format, ...) __attribute__((format(printf, 1, 2)));
}

namespace ferrid {

constexpr int kSlotCount = 10;
constexpr int kFerridId = 99;
constexpr int kRilId = 100;
constexpr size_t kLineMax = 8192;
constexpr size_t kPendingMax = 1024;
constexpr size_t kBypassCount = 183;
constexpr size_t kFactoryIndexCount = 176;
constexpr int kStatusStarted = 1000;
constexpr int kStatusBooted = 1001;

enum SlotId {
    kFactoryRecv = 0,
    kFactorySend = 1,
    kDiagApp = 2,
    kUart = 3,
    kRmcClient = 4,
    kToolApp = 5,
    kMultiClient = 6,
    kWakeUp = 7,
    kCal = 8,
    kOkrad = 9,
};

using MessageHandler = bool (*)(int id, char *data, int count);
using AcceptHandler = void (*)(int id);

struct FerridClientSlot {
    int listen_fd = -1;
    int fd = -1;
    const char *name = nullptr;
    MessageHandler on_message = nullptr;
    AcceptHandler on_accept = nullptr;
};

extern const char *const kBypassPrefixes[kBypassCount];
extern const char *const kFactoryIndex[kFactoryIndexCount];

// One lock over the slot table, the pending buffer and the reply flags:
// the main loop, the RIL thread and the workers all write them.
std::recursive_mutex &state_lock();

// Logging: Android log "AT_Distributor", radio log "FERRID", and the UART
// by gPrintLogLevel.
void logd(const char *format, ...) __attribute__((format(printf, 1, 2)));
void loge(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Slots (slots.cpp).
void ClearSlots();
const char *GetSlotName(int id);
int GetSocketClientFd(int id);
void InitSocketAcceptHandler(int id, int fd, AcceptHandler handler, const char *name);
void InitSocketMessageHandler(int id, int fd, MessageHandler handler, const char *name);
void SocketRemove(int id);
bool MakeLocalServer(const char *name, int id);
void HandleAcceptClient(int id);
int ConnectToUart();
bool DisconnectToUart();
int ConnectToOKRAD();
bool IsUartUsingAP();
int GetFerridStatus();
int OpenSerial(const char *path, const char *speed, const char *parity, const char *data_bits,
               const char *stop_bits, bool hardware_flow, bool software_flow);
void CloseSerial(int fd);
void SetUartPath(const char *path);
const char *GetUartPath();
// The UART descriptor, read and written across threads.
int UartFd();
// Echo on the UART (SetSerialParms with the fixed line settings).
bool SetEcho(int fd, bool on);
// Slot 4: up to 30 tries of a local connection to "FERRIDClient".
bool ConnectToRmc();
int SelectUartPath(int argc, char **argv);
// One pass of the select loop; -1 when nothing could be waited for.
int ListenOnce();
[[noreturn]] void ListenFD();
// Peers allowed on the local sockets ("ro.ferrid.allowed_uids").
bool PeerAllowed(int fd);
// Sends to a socket slot without blocking the loop: what the peer cannot
// take now waits in the slot's queue (at most kPeerQueueMax bytes) and
// goes out when it reads again; a peer whose queue would overflow is cut
// off (the loop then removes it). count, or -1 when it did not go.
constexpr size_t kPeerQueueMax = 64 * 1024;
ssize_t SendToSlot(int id, const char *bytes, size_t count);
// Bytes waiting for the slot's peer.
size_t SlotQueued(int id);

// Routing and line assembly (routing.cpp).
bool HandleMessageFromClients(int id, char *data, int count);
bool AccumulateUartData(int id, const char *data, int count);
void AppendUartData(const char *data, size_t count);
void CheckLine();
void ProcessLine();
bool WriteToUart(const char *bytes, size_t count);
bool SendToFactoryApp(char *text);
void AppendPendingMessage(const char *text);
void CheckBootMessages(const char *text);
void LogSendMessage(const char *from, const char *to, const char *bytes, int count);
// Sends the pending text to a newly accepted factory application.
void FlushPending(int fd);
// Test and fuzz hooks: the line buffer's length, the pending text, and a
// reset of all routing state.
size_t ReceivedLength();
const char *PendingText();
void ResetRouting();
bool IsParallelMode();
// After the next successful reply, release "diag_wakelock".
void SetReleaseWakeLock();

// UART hand-over to diag and to the CP (commandimplementation/handover.cpp).
extern const char kModechanReply[];  // 24 bytes
constexpr size_t kModechanReplyLength = 24;
char *uartSwitchToCP(const char *parameter);
// ferrid's ranges for the diag client: all 0x7FFFFFFF, no commands.
void UseDiagProgram();
using AtSwitchCallback = void (*)();
int SwitchToDiagFromATcmd(AtSwitchCallback callback);
void ResumeUartFromDiag();
bool SwitchUartPath(const char *text);
bool SendDiagCommand(const char *text);
// "AP", "CP" or null.
const char *SaveUartStatus(const char *text);
// Release texts of the logical-UART modules (slots 2 and 4).
bool HandleDiagRequest(const char *text);
// "UART_SWITCH" from the RIL.
void HandleUartSwitch();

// History record (commandimplementation/history.cpp).
void InitHistory();
void SetBootTime();
void SetResetTime();
void AddClientHistory(bool accept, int id, int fd);
void AddEchoHistory(bool on);
// text: a transfer text from its "[".
void AddCommandHistory(const char *text);
void DumpHistory();
// Test hooks: entries of the three histories (client, echo, command).
size_t HistorySize(int which);
void ResetHistory();

// Parallel mode (commandimplementation/parallel.cpp).
char *HandleParallel(const char *parameter);
// A RIL message in parallel mode: wakes the CP worker; false when the
// message must not be written to the UART.
bool ParallelRilMessage(const char *text);
void ResetParallel();
// Token n of a ";"-separated list (empty tokens skipped) into out.
bool GetParallelToken(int n, const char *list, char *out, size_t size);

// Start-up boot lines (commandimplementation/deviceinfo.cpp).
void SendFactoryBootInfo();

// RIL client and bypass (ril.cpp).
bool ConnectToRil(MessageHandler handler, int n);
bool IsRilConnected(int n);
int SendRilRawRequest(const uint8_t *bytes, size_t length, int n);
int SendBypassToCp(const char *text);
int FerridReadyRequest(int n);
int SendRfTestRequest(int attribute, int mode);
int SendBackupCheckRequest(int attribute, int mode);
int SendFactoryResetRequest();
int SendLifetimeRequest();
void HandleRilReset();
// First bypass prefix that begins the text, or -1.
int FindBypass(const char *text);
// The request bytes of a bypassed line (total n + 6).
size_t BuildBypassRequest(const char *text, uint8_t *out, size_t size);

// Dispatcher (commandimplementation/).
using RowHandler = char *(*)(const char *parameter);
struct FerridCommandRow {
    char name[32];
    RowHandler handler;
    const char *sales_codes;
    uint32_t flags;
};
constexpr size_t kCommandCount = 28;
extern const FerridCommandRow kCommandTable[kCommandCount];
bool IsShipProduct();
bool IsNotFactoryBinary();
// Whether the build lets the row run (its flags against the build facts).
bool RowAllowed(const FerridCommandRow &row);
// Position of the factory index that begins the text, or -1.
int FindFactoryIndex(const char *text);
char *DispatchLocalCommand(const char *text);

// Row handlers (commandimplementation/).
char *HandleHeadInfo(const char *parameter);
char *HandleSetTestNv(const char *parameter);
char *HandleGetTestNv(const char *parameter);
char *HandleSetFullTestNv(const char *parameter);
char *HandleGetFullTestNv(const char *parameter);
char *HandleGetFullHistNv(const char *parameter);
char *HandleLogErase(const char *parameter);
char *HandleSetFullFdata(const char *parameter);
char *HandleGetFullFdata(const char *parameter);
char *HandleSetFdata(const char *parameter);
char *HandleGetFdata(const char *parameter);
char *HandlePreconfig(const char *parameter);
char *HandleCblkftdf(const char *parameter);
char *HandleRtcTest(const char *parameter);
char *HandleFactoryReset(const char *parameter);
char *HandleFactoryLog(const char *parameter);
char *HandlePrintLog(const char *parameter);
char *HandleSysSleep(const char *parameter);
char *HandleRfTest(const char *parameter);
char *HandleBackupCheck(const char *parameter);
char *HandleLifetime(const char *parameter);
char *HandleEchoOff(const char *parameter);
char *HandleEchoOn(const char *parameter);
char *HandleCalibration(const char *parameter);
char *HandleFailDump(const char *parameter);
bool InitRTC();
char *GetRTC();
// The AT+RTCCTEST body of a moment (local time, an hour back in DST).
std::string FormatRtc(time_t now);
char *SetRtc(const char *parameter);
bool WriteToCalibrationChannel(const char *bytes, size_t count);
bool IsLatinCountry();

}  // namespace ferrid

#endif
