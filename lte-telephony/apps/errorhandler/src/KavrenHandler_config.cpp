// kavren's EE configuration: the NVM file, the defaults by debug level and
// the diag commands 3024..3031.
#include "KavrenHandler.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <mutex>

#include <cutils/properties.h>
#include <diag/diag_al.h>
#include <nvmheader/nvm_file_header.h>
#include <platform/sandbox.h>
#include <voss/voss.h>

// Holds the settings record in memory, keeps it in step with the NVM file and serves the diag
// commands that change or report it. The globals here start from a set of defaults whose final
// action depends on a system property. Code in this file touches the record under one recursive
// lock, because the handler task and the diag thread both use it. A change made by a command lives
// in memory until a save writes it out, and the next load from the file replaces it.
EE_Configuration_t eeConfiguration;
// Stays 0 unless the -M option is given with the value "yes"; main sets it before KavrenInit, so
// it needs no lock there.
int gDumpHugeMemory = 0;

namespace {

// The task reloads the record before every message while diag commands
// change it on the diag receive thread.
std::recursive_mutex g_config_mutex;
using ConfigHold = std::lock_guard<std::recursive_mutex>;

constexpr const char *kConfigName = "KavrenHandlerConfig_Linux.nvm";
// The struct name and the version are both written into the file header and compared on reading.
// Changing either one makes files written earlier fail the check, and the defaults then take their
// place.
constexpr const char *kStructName = "EE_Configuration_t";
constexpr const char *kVersion = "2.0";
constexpr uint32_t kDefaultLogSize = 7640;

// The built-in record, filled during static initialisation. Only its final action changes later,
// in silentResetSwitching, so readers take the configuration lock.
EE_Configuration_t g_defaults = [] {
    EE_Configuration_t c;
    // Clearing first gives a fixed 0 to the members not set below, such as WarningHandlerOn and
    // delayOnStartup. The record is saved and reported as raw bytes, so an unset member would show
    // up there.
    memset(&c, 0, sizeof c);
    c.AssertHandlerOn = 1;
    c.ExcepHandlerOn = 1;
    c.extHandlersOn = 1;
    c.printRecentLogOnStartup = 1;
    c.finalAction = EE_RESET_COMM_SILENT;
    c.EELogFileSize = kDefaultLogSize;
    // These fill the first 10 of the 46 further bytes; the other 36 stay zero.
    const uint8_t further[] = {0x02, 0x02, 0x02, 0x00, 0x03, 0x01, 0xF4, 0x01, 0x14, 0x00};
    memcpy(c.further, further, sizeof further);
    return c;
}();

// A root of "/NVM" and one of "/NVM/" both give "/NVM/KavrenHandlerConfig_Linux.nvm". With the
// variable unset or empty the bare file name remains, which is relative to the working directory.
std::string config_path()
{
    const char *root = getenv("NVM_ROOT_DIR");
    std::string dir = root ? root : "";
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    return dir + kConfigName;
}

// Only prints: the caller carries on afterwards. The function name in the text is fixed, so this
// serves eeSaveConfiguration alone, and the numbers passed in are labels, not positions in this
// source.
void assert_fail(int line)
{
    fprintf(stderr, "ASSERT FAIL AT FILE %s FUNC %s LINE %d", "lte-telephony/apps/errorhandler/src/KavrenHandler_config",
            "eeSaveConfiguration", line);
}

// All or nothing: true only when size bytes arrived. End of file counts as failure, and the buffer
// may then be partly filled, so callers must not use it.
bool read_all(int fd, void *buffer, size_t size)
{
    uint8_t *p = static_cast<uint8_t *>(buffer);
    while (size) {
        const ssize_t r = read(fd, p, size);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r;
        size -= size_t(r);
    }
    return true;
}

// Continues after a partial write and retries when a signal interrupts; a false result can leave
// part of the data in the file.
bool write_all(int fd, const void *buffer, size_t size)
{
    const uint8_t *p = static_cast<const uint8_t *>(buffer);
    while (size) {
        const ssize_t w = write(fd, p, size);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        size -= size_t(w);
    }
    return true;
}

bool text_is(const char *field, size_t capacity, const char *want)
{
    // A field read from a file may have no terminator. strnlen then returns the capacity and the
    // field is refused before strcmp could run past its end.
    return strnlen(field, capacity) < capacity && strcmp(field, want) == 0;
}

// Returns the record size, 60, for a good header and 1, 2 or 3 for a bad one. Callers must compare
// with the size, as a nonzero result alone does not mean success. On success the descriptor stands
// at the first byte of the record.
int nvmReadHeader(int fd)
{
    NvmFileHeader h;
    int bad = 0;
    // This test comes first because after a short read the header's members are not all filled in.
    if (!read_all(fd, &h, sizeof h))
        bad = 1;
    else if (h.NumofStructs != 1)
        bad = 3;
    else if (!text_is(h.StructName, sizeof h.StructName, kStructName) || !text_is(h.Version, sizeof h.Version, kVersion))
        bad = 2;
    else if (h.StructSize != sizeof(EE_Configuration_t))
        bad = 3;
    if (bad) {
        kavren_log(VOSS_LOG_ERROR, "%s: an invalid nvm header.\n", "nvmReadHeader");
        return bad;
    }
    // The texts can be printed with %s here because the checks above have shown that both are
    // terminated.
    kavren_log(VOSS_LOG_DEBUG, "%s: count: %d, sName:%s header.StructName:%s\n", "nvmReadHeader", 1, kStructName,
               h.StructName);
    kavren_log(VOSS_LOG_DEBUG, "%s: header.NumofStructs:%d, header.Version:%s, header.StructSize:%d\n",
               "nvmReadHeader", int(h.NumofStructs), h.Version, int(h.StructSize));
    return int(h.StructSize);
}

bool eeWriteNvmHeader(int fd)
{
    NvmFileHeader h;
    // Clears the unused tails of the text fields, so that equal settings give equal header bytes
    // and no stack contents reach the file.
    memset(&h, 0, sizeof h);
    h.StructSize = sizeof(EE_Configuration_t);
    h.NumofStructs = 1;
    strcpy(h.StructName, kStructName);
    strcpy(h.Version, kVersion);
    if (lseek(fd, 0, SEEK_SET) != 0)
        return false;
    kavren_log(VOSS_LOG_DEBUG, "%s: header.StructSize: %d, header.Version: %s\n", "eeWriteNvmHeader",
               int(h.StructSize), h.Version);
    return write_all(fd, &h, sizeof h);
}

// Sends nothing unless the gate returns 1 for this module and id, so a caller cannot count on a
// report going out.
void send_binary(uint16_t module, uint16_t id, const void *data, uint32_t length)
{
    DiagTraceDescriptor d = {module, id, 0, nullptr};
    if (diagTraceGate(&d) == 1)
        diagSendBinaryReport(diagTraceCurrent, data, length);
}

}  // namespace

const char *kavrenConfigFileName(void) { return kConfigName; }

int eeFinalAction(void)
{
    ConfigHold hold(g_config_mutex);
    return eeConfiguration.finalAction;
}

void eeDefaults(EE_Configuration_t *out)
{
    ConfigHold hold(g_config_mutex);
    *out = g_defaults;
}

// Returns 1 with the file's record in the destination, null meaning the live record. On failure it
// returns 0, leaves a separate destination untouched and puts the defaults in the live record,
// whichever destination was given.
int eeLoadConfiguration(EE_Configuration_t *destination)
{
    ConfigHold hold(g_config_mutex);
    if (!destination)
        destination = &eeConfiguration;
    const int fd = sandbox_open(config_path().c_str(), O_RDONLY | O_CLOEXEC, 0);
    // The file is read into a local first, so a record cut short never ends up half copied into
    // the destination.
    EE_Configuration_t record;
    // The order matters: reading the header moves the descriptor on to the record, and the record
    // is read only if the header's size is exactly 60.
    const bool ok = fd >= 0 && nvmReadHeader(fd) == int(sizeof record) && read_all(fd, &record, sizeof record);
    if (fd >= 0)
        close(fd);
    if (!ok) {
        eeConfiguration = g_defaults;
        return 0;
    }
    *destination = record;
    return 1;
}

// Rewrites the whole file from the live record: a 264-byte header and 60 bytes of data, 324 in
// all. Failures are reported on stderr only.
void eeSaveConfiguration(void)
{
    ConfigHold hold(g_config_mutex);
    const int fd = sandbox_open(config_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        assert_fail(294);
        return;
    }
    if (!eeWriteNvmHeader(fd))
        assert_fail(300);
    if (!write_all(fd, &eeConfiguration, sizeof eeConfiguration))
        assert_fail(304);
    close(fd);
}

void eePrintConfiguration(void)
{
    ConfigHold hold(g_config_mutex);
    const EE_Configuration_t &c = eeConfiguration;
    kavren_log(VOSS_LOG_INFO, "*********%s: begin*********** \n", "eePrintConfiguration");
    kavren_log(VOSS_LOG_INFO, "eeConfiguration.AssertHandlerOn:%d\n", c.AssertHandlerOn);
    kavren_log(VOSS_LOG_INFO, "eeConfiguration.ExcepHandlerOn:%d\n", c.ExcepHandlerOn);
    kavren_log(VOSS_LOG_INFO, "eeConfiguration.WarningHandlerOn:%d\n", c.WarningHandlerOn);
    kavren_log(VOSS_LOG_INFO, "eeConfiguration.powerUpLogOn:%d\n", c.powerUpLogOn);
    kavren_log(VOSS_LOG_INFO, "eeConfiguration.extHandlersOn:%d\n", c.extHandlersOn);
    kavren_log(VOSS_LOG_INFO, "eeConfiguration.printRecentLogOnStartup:%d\n", c.printRecentLogOnStartup);
    kavren_log(VOSS_LOG_INFO, "eeConfiguration.finalAction:%d\n", c.finalAction);
    kavren_log(VOSS_LOG_INFO, "eeConfiguration.EELogFileSize:%d, defaultFileSize: %d\n", int(c.EELogFileSize),
               int(kDefaultLogSize));
    kavren_log(VOSS_LOG_INFO, "eeConfiguration.delayOnStartup:%d\n", c.delayOnStartup);
    kavren_log(VOSS_LOG_INFO, "*********%s: end ************ \n", "eePrintConfiguration");
    EE_Configuration_t copy = c;
    // The whole record goes out as module 10, id 3024, also when command 3025 or 3028 asked for
    // the printing.
    send_binary(10, 3024, &copy, sizeof copy);
}

void silentResetSwitching(void)
{
    ConfigHold hold(g_config_mutex);
    char tier[PROPERTY_VALUE_MAX];
    property_get("ro.sys.dbg_tier", tier, "0x7a10");
    kavren_log(VOSS_LOG_INFO, "%s(): ro.sys.dbg_tier = %s", "getDebugLevel", tier);
    // Only the first six characters count. "0x7a20" and "0x7a30" choose EE_STALL; "0x7a10", an
    // unset property and unknown values choose the silent reset.
    const bool silent = strncmp(tier, "0x7a10", 6) == 0 ||
                        (strncmp(tier, "0x7a20", 6) != 0 && strncmp(tier, "0x7a30", 6) != 0);
    if (silent) {
        g_defaults.finalAction = EE_RESET_COMM_SILENT;
        kavren_log(VOSS_LOG_INFO, "%s(): eeConfiguration.finalAction:EE_RESET_COMM_SILENT\n", "silentResetSwitching");
    } else {
        g_defaults.finalAction = EE_STALL;
        kavren_log(VOSS_LOG_INFO, "%s(): eeConfiguration.finalAction:EE_STALL", "silentResetSwitching");
    }
    // Replaces the live record and then the file, so settings made earlier by command or by
    // another writer are gone after this call.
    eeConfiguration = g_defaults;
    eeSaveConfiguration();
}

void eeStartupConfiguration(void)
{
    // The calls below take the same lock again, which works only because the mutex is recursive.
    // Holding it throughout keeps other threads from seeing the steps in between.
    ConfigHold hold(g_config_mutex);
    silentResetSwitching();
    EE_Configuration_t local;
    if (!eeLoadConfiguration(&local)) {
        // The failed load has already put the defaults in the live record, so this saves them. No
        // report is sent on this path.
        eeSaveConfiguration();
        return;
    }
    eeConfiguration = local;
    eePrintConfiguration();
}

// ---- Diag commands -----------------------------------------------------------

namespace {

// Assembles the word byte by byte, so the pointer needs no alignment: D2 04 00 00 gives 0x04D2,
// that is 1234.
uint32_t get32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

void cmd3024(const uint8_t *, uint32_t) { eeStartupConfiguration(); }
void cmd3025(const uint8_t *, uint32_t) { eePrintConfiguration(); }
void cmd3026(const uint8_t *, uint32_t) { eeLoadConfiguration(nullptr); }
void cmd3027(const uint8_t *, uint32_t) { eeSaveConfiguration(); }

// The payload overlays the start of the defaults, not of the live record. Three zero bytes switch
// off the first three flags and leave the final action at its default; bytes past 60 are ignored.
// Nothing is saved, so command 3027 must follow if the change is to outlast the next load.
void cmd3028(const uint8_t *payload, uint32_t length)
{
    ConfigHold hold(g_config_mutex);
    EE_Configuration_t c = g_defaults;
    if (payload && length)
        memcpy(&c, payload, length < sizeof c ? length : sizeof c);
    eeConfiguration = c;
    eePrintConfiguration();
}

// Commands that read CP memory run between messages only (the task maps and
// unmaps the windows while it handles one) and map the windows themselves.
template <class Action>
void with_cp_memory(const char *who, Action action)
{
    // Trying the lock instead of waiting keeps the diag thread from being held up for as long as a
    // message takes; the command is dropped with a log line.
    std::unique_lock<std::mutex> hold(kavrenCommMutex(), std::try_to_lock);
    if (!hold.owns_lock()) {
        kavren_log(VOSS_LOG_ERROR, "%s: a CP message is being handled, command ignored\n", who);
        return;
    }
    const bool mapped_here = !kavrenLoadTableFound();
    if (mapped_here)
        commImageTableInit();
    // Runs even when mapping failed, so each action has to cope with missing windows, as by a null
    // address or a missing load table. Windows that were already mapped on entry are left mapped.
    action();
    if (mapped_here)
        KavrenUnmapComm();
}

void cmd3029(const uint8_t *, uint32_t)
{
    with_cp_memory("SaveComPostmortem", [] { SaveComPostmortem(); });
}

// The payload's first word is the CP address of a {u32 address, u32 size}
// pair in CP memory.
void cmd3030(const uint8_t *payload, uint32_t length)
{
    // A payload too short to hold an address is ignored without an answer.
    if (!payload || length < 4)
        return;
    const uint32_t address = get32(payload);
    with_cp_memory("KavrenDumpBuf", [address] {
        const uint8_t *pair = KavrenCommAddress(address, 8);
        if (!pair) {
            kavren_log(VOSS_LOG_ERROR, "%s: buffer descriptor 0x%x outside CP memory\n", "KavrenDumpBuf", address);
            return;
        }
        uint8_t words[8];
        memcpy(words, pair, sizeof words);
        KavrenSaveComMemory("dumpBuf", get32(words), get32(words + 4));
    });
}

void report_text(uint16_t module, uint16_t id, const DiagTraceParam *params, uint16_t n, const DiagTraceValue *values)
{
    DiagTraceDescriptor d = {module, id, n, params};
    if (diagTraceGate(&d) == 1)
        diagPrintfValues(diagTraceCurrent, values);
}

void cmd3031(const uint8_t *, uint32_t)
{
    with_cp_memory("COMM image", [] {
        // With a table the answer is id 3031 and three of its words; without one it is id 3032 and
        // no values, so the asker can tell the cases apart.
        if (kavrenLoadTableFound()) {
            const DiagTraceParam params[3] = {{6, 1}, {6, 1}, {6, 1}};
            DiagTraceValue values[3];
            values[0].value = kavrenLoadTableWord(444);
            values[1].value = kavrenLoadTableWord(448);
            values[2].value = kavrenLoadTableWord(476);
            report_text(14, 3031, params, 3, values);
        } else {
            report_text(14, 3032, nullptr, 0, nullptr);
        }
    });
}

// The order must follow the command ids from 3024 to 3031: entry 0 serves 3024 and entry 7 serves
// 3031.
const DiagCommandHandler kTable[8] = {cmd3024, cmd3025, cmd3026, cmd3027, cmd3028, cmd3029, cmd3030, cmd3031};

}  // namespace

void kavrenRegisterDiag(void)
{
    // Static, so the pointer handed over still points to a live object after this function
    // returns.
    static const DiagProgram program = {3024, 3031, kTable, 3045, 3024, 2, 3, 4, 5};
    diagSetProgram(&program);
}
