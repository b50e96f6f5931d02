// kavren's handler task: "/dev/ceh" messages, crash names and the final
// actions with the CP reload sequence.
#include "KavrenHandler.h"

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <cploader/cp_loader.h>
#include <cutils/properties.h>
#include <devsim/devsim.h>
#include <hardware_legacy/power.h>
#include <platform/sandbox.h>
#include <voss/voss.h>

namespace {

constexpr const char *kWakeLock = "ErrorHandler";
constexpr const char *kDspTable = "/system/etc/tel/dsp_lookup_table.txt";

int g_cp_asserts, g_ap_asserts, g_ap_crashes, g_ap_resets;

void flush_filesystems() { sync(); }

bool silent(int action) { return action == 0 || action == EE_RESET_COMM_SILENT; }

int ceh_int_request(unsigned long request, uint32_t value, const char *name)
{
    if (devsim_ioctl(kavrenCehFd(), request, &value) < 0) {
        kavren_log(VOSS_LOG_ERROR, "%s: error=%d\n", name, errno);
        return -1;
    }
    return 0;
}

struct CehCause {
    uint32_t first;
    const char *text;
    uint32_t last;
};

// The driver takes the cause from a 512-byte buffer.
void ceh_send_cause(const char *cause)
{
    static char buffer[512];
    snprintf(buffer, sizeof buffer, "%s", cause);
    CehCause arg = {0, buffer, 0};
    const devsim_pointer_field field = {offsetof(CehCause, text), sizeof buffer};
    devsim_ioctl_layout(KAVREN_CEH_CAUSE_IOCTL, sizeof arg, &field, 1);
    if (devsim_ioctl(kavrenCehFd(), KAVREN_CEH_CAUSE_IOCTL, &arg) < 0)
        kavren_log(VOSS_LOG_ERROR, "%s: error=%d\n", "KavrenSetCause", errno);
}

std::string property(const char *key, const char *fallback)
{
    char value[PROPERTY_VALUE_MAX];
    property_get(key, value, fallback);
    return value;
}

// The text of a fixed-size message field, NUL-terminated within it.
std::string field_text(const char *field, size_t capacity) { return std::string(field, strnlen(field, capacity)); }

void notify_crash(const std::string &cause)
{
    const std::string component = property("ro.kavren.crash_notifier", "com.android.crashnotifier/.CpCrashActivity");
    const char *argv[] = {"am",         "start", "-a", "android.intent.action.MAIN", "-n", component.c_str(),
                          "--es",       "title", "cpcrash", "--es", "message", cause.c_str(), nullptr};
    const int r = run_argv(argv);
    if (r != 0) {
        kavren_log(VOSS_LOG_ERROR, "Send intent error\n");
        kavren_log(VOSS_LOG_ERROR, "%s(): system(%s) error", "KavrenTask", "am start");
    }
}

void draw_panic(const std::string &text, size_t cap, int kind)
{
    const std::string t = text.substr(0, cap);
    kavren_draw_panic_text(t.c_str(), int(t.size()), kind);
}

unsigned parse_hex(const char *p, const char **end)
{
    unsigned v = 0;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && isxdigit((unsigned char)p[2]))
        p += 2;
    while (isxdigit((unsigned char)*p)) {
        const char c = *p++;
        v = v * 16 + unsigned(isdigit((unsigned char)c) ? c - '0' : (tolower(c) - 'a' + 10));
    }
    if (end)
        *end = p;
    return v;
}

std::string dsp_error_name(const char *cause)
{
    const char *eq = strchr(strstr(cause, "DSP_COM_ERR"), '=');
    if (!eq)
        return "DSP_COM_ERR_unknown";
    const unsigned number = parse_hex(eq + 1, nullptr);
    kavren_log(VOSS_LOG_DEBUG, "%s, str:%s, err_num:0x%x\n", "GetDSPErrorName", eq + 1, number);
    char name[150];
    snprintf(name, sizeof name, "DSP_COM_ERR_0x%x_unknown", number);
    FILE *f = sandbox_fopen(kDspTable, "re");
    if (!f) {
        kavren_log(VOSS_LOG_ERROR, "%s failed to open %s\n", "GetDSPErrorName", kDspTable);
        return name;
    }
    char line[150];
    while (fgets(line, sizeof line, f)) {
        const bool whole = strchr(line, '\n') != nullptr;
        const char *after = nullptr;
        const unsigned n = parse_hex(line, &after);
        kavren_log(VOSS_LOG_DEBUG, "%s, line:%s, err_num1:0x%x\n", "GetDSPErrorName", line, n);
        if (after != line && n == number) {
            const char *comma = strchr(line, ',');
            if (comma) {
                std::string value(comma + 1);
                while (!value.empty() && (value.back() == '\n' || value.back() == '\r'))
                    value.pop_back();
                snprintf(name, sizeof name, "DSP_COM_ERR_0x%x_%s", number, value.c_str());
            }
            break;
        }
        // The rest of an over-long line is not a line of its own.
        int c;
        while (!whole && (c = fgetc(f)) != EOF && c != '\n') {
        }
    }
    fclose(f);
    return name;
}

void log_time(const char *what)
{
    const time_t now = time(nullptr);
    struct tm tm;
    char text[64] = "";
    if (localtime_r(&now, &tm))
        asctime_r(&tm, text);
    kavren_log(VOSS_LOG_ERROR, "%s: Fail recovery start at %s", what, text);
}

void handle_wdt()
{
    kavren_log(VOSS_LOG_INFO, "KavrenTask: receiving KAVREN_WDT_INT_MSG\n");
    kavren_log(VOSS_LOG_INFO, acquire_wake_lock(PARTIAL_WAKE_LOCK, kWakeLock) == 0 ? "%s: acquire_wake_lock success\n"
                                                                                   : "%s: acquire_wake_lock fail\n",
               "KavrenTask");
    ++g_cp_asserts;
    const int action = eeFinalAction();
    std::string crash_name;
    bool wdt = false;
    if (!commImageTableInit()) {
        cplink_notify_cp_down();
    } else {
        char cause[512];
        wdt = KavrenGetCause(cause, sizeof cause) == 0;
        ceh_send_cause(cause);
        char head[600];
        if (silent(action))
            snprintf(head, sizeof head, "No.%d CP Assert, Cause:%s", g_cp_asserts, cause);
        else
            snprintf(head, sizeof head, "non silent CP Assert, Cause:%s", cause);
        const std::string panic = std::string(head) + ", CP Version: " + property("dev.cp.revision.id", "unknown") +
                                  ", BuildTime: " + property("dev.cp.build.time", "unknown");
        if (property("ro.sys.dbg_tier", "unknown") != "0x7a10") {
            kavren_log(VOSS_LOG_INFO, "KavrenTask: eeString: %s\n", cause);
            notify_crash(cause);
        }
        draw_panic(panic, 811, VOSS_PANIC_CP_ASSERT);
        cplink_notify_cp_down();
        RemAction(1, cause);
        if (!silent(action)) {
            crash_name = GetCrashName(cause);
            kavren_log(VOSS_LOG_INFO, "%s, crash_name:%s\n", "GetCrashName", crash_name.c_str());
            kavrenDumpListAdd("/NVM/diag.sdl");
            cp_dump_diag_ring("/NVM/diag.sdl");
            SaveComPostmortem();
            KavrenReadEELogStreams();
            flush_filesystems();
        }
    }
    if (!silent(action)) {
        if (gDumpHugeMemory || wdt) {
            KavrenDumpDdrRw(1);
            flush_filesystems();
        }
        ArchiveModemDumpRoot(crash_name.empty() ? GetCrashName("").c_str() : crash_name.c_str());
    }
    KavrenUnmapComm();
    KavrenFinalAction(action);
    kavren_log(VOSS_LOG_INFO, "%s: release_wake_lock\n", "KavrenTask");
    release_wake_lock(kWakeLock);
}

void handle_silent_reset(const KavrenMessage *m)
{
    kavren_log(VOSS_LOG_INFO, "KavrenTask: receiving KAVREN_CP_SILENT_RESET_MSG\n");
    cplink_notify_cp_down();
    ++g_ap_resets;
    const int action = eeFinalAction();
    const std::string cause = field_text(m->text1, sizeof m->text1);
    if (commImageTableInit()) {
        ceh_send_cause(cause.c_str());
        RemAction(512, cause.c_str());
        char panic[700];
        snprintf(panic, sizeof panic,
                 silent(action) ? "No.%d CP Reset on AP request, Cause:%s" : "No.%d non CP Reset on AP request, Cause:%s",
                 g_ap_resets, cause.c_str());
        draw_panic(panic, sizeof panic, VOSS_PANIC_CP_ASSERT);
    }
    if (!silent(action) && m->silentReset == 0 && gDumpHugeMemory) {
        KavrenDumpDdrRw(1);
        flush_filesystems();
        ArchiveModemDumpRoot("AP_force_crash");
    }
    KavrenUnmapComm();
    if (m->silentReset) {
        cplink_notify_cp_reset();
        KavrenFinalAction(EE_RESET_COMM_SILENT);
    } else {
        KavrenFinalAction(action == EE_RAMDUMP ? EE_STALL : action);
    }
}

void handle_ap(const KavrenMessage *m, bool crash)
{
    kavren_log(VOSS_LOG_INFO, crash ? "KavrenTask: receiving KAVREN_AP_CRASH_MSG\n"
                                    : "KavrenTask: receiving KAVREN_AP_ASSERT_MSG\n");
    const int count = crash ? ++g_ap_crashes : ++g_ap_asserts;
    const std::string text1 = field_text(m->text1, sizeof m->text1);
    const std::string name = field_text(m->text2, sizeof m->text2);
    RemAction(crash ? 256 : 8, crash ? name.c_str() : text1.c_str());
    char panic[600];
    if (crash)
        snprintf(panic, sizeof panic, "No.%d telephony process %s crash", count, name.c_str());
    else
        snprintf(panic, sizeof panic, "No.%d telephony process assert: %s", count, text1.c_str());
    draw_panic(panic, 571, VOSS_PANIC_PROCESS_CRASH);
    if (m->resetCp == 0) {
        KavrenStartService(name.c_str());
        return;
    }
    cplink_notify_cp_down();
    const int action = eeFinalAction();
    if (action == EE_RAMDUMP) {
        KavrenFinalAction(EE_STALL);
    } else if (silent(action)) {
        cplink_notify_cp_reset();
        KavrenFinalAction(action);
        KavrenStartService(name.c_str());
    } else {
        KavrenFinalAction(action);
    }
}

}  // namespace

std::string GetCrashName(const char *cause)
{
    std::string name;
    if (strstr(cause, "DSP_COM_ERR")) {
        name = dsp_error_name(cause);
    } else if (const char *mark = strstr(cause, "-+-")) {
        name = std::string("Assert_") + (mark + 3);
    } else {
        name = kavrenAssertFlag() ? "Assert_unknown" : "WDT";
    }
    if (name.size() > 149)
        name.resize(149);
    for (char &c : name)
        if (!isalnum((unsigned char)c) && c != '.')
            c = '_';
    return name;
}

void KavrenStartService(const char *name)
{
    if (!name || !*name || strncasecmp(name, "kavren", 6) == 0)
        return;
    const char *argv[] = {"start", name, nullptr};
    run_argv(argv);
}

int KavrenLoadCpImages(void)
{
    uint8_t *table = cp_load_table_init(-1, -1);
    int result = -1;
    if (table && cp_set_baseband_props(table) != -1 && cp_load_cp_image(table, 0) != -1 &&
        cp_load_msa_image(table) != -1 && cp_load_rf_image(table) != -1 && cp_send_load_info(table, 0) != -1) {
        // Without its RF calibration the CP cannot run: the reload fails.
        if (cp_load_rfs_data(table, 0) == -1)
            kavren_log(VOSS_LOG_ERROR, "%s: RF NV data not loaded\n", "KavrenLoadCpImages");
        else
            result = 0;
    }
    free(table);
    return result;
}

void KavrenFinalAction(int action)
{
    flush_filesystems();
    if (silent(action)) {
        kavren_log(VOSS_LOG_ERROR, "[ERROR Handler] ************  Silent Reset **************** .\r\n");
        log_time("KavrenFinalAction");
        sandbox_unlink("/tmp/atcmdsrv_ok");
        kavren_log(VOSS_LOG_INFO, "%s: _KavrenInsertComm2Reset\n", "KavrenInsertCommtoReset");
        uint32_t result = 1;
        if (kavrenCehCommand(CEH_INSERT_COMM_TO_RESET, "KavrenInsertCommtoReset", &result) != 0 || result != 0) {
            kavren_log(VOSS_LOG_ERROR, "[ERROR Handler] ************  Cannot reset CP now ******************* .\r\n");
            return;
        }
        if (KavrenLoadCpImages() != 0) {
            kavren_log(VOSS_LOG_ERROR,
                       "[ERROR Handler] ************  Failed to load CP images ******************* .\r\n");
            return;
        }
        kavrenCehCommand(CEH_CHANGE_RESET_STATE, "KavrenChangeResetState", nullptr);
        cplink_set_dual_sim_mode();
        kavrenCehCommand(CEH_RELEASE_COMM_FROM_RESET, "KavrenReleaseCommFromReset", nullptr);
        if (cplink_notify_cp_up() == -1)
            MemLogBegin("/data/memlog.bin");
        return;
    }
    switch (action) {
    case EE_STALL:
        kavren_log(VOSS_LOG_ERROR, "[ERROR Handler] ************  No Reset - STALL **************** .\r\n");
        break;
    case EE_RESET_GPIO:
        kavren_log(VOSS_LOG_ERROR, "[ERROR Handler] ************   GPIO Reset !!! **************** .\r\n");
        flush_filesystems();
        sandbox_reboot(SANDBOX_REBOOT_RESTART, nullptr);
        break;
    case EE_RAMDUMP:
        kavren_log(VOSS_LOG_ERROR, "[ERROR Handler] ************  RAMDUMP Emulate PANIC **************** .\r\n");
        KavrenRamDumpArchive();
        flush_filesystems();
        devsim_ioctl_layout(KAVREN_CEH_RAMDUMP_IOCTL, 0, nullptr, 0);
        if (devsim_ioctl(kavrenCehFd(), KAVREN_CEH_RAMDUMP_IOCTL, nullptr) < 0)
            kavren_log(VOSS_LOG_ERROR, "%s: error=%d\n", "KavrenRamdump", errno);
        break;
    default:
        kavren_log(VOSS_LOG_ERROR, "[ERROR Handler] ************  Other Reset - unknow id:%d  *************** .\r\n",
                   action);
        break;
    }
}

void KavrenHandleMessage(const KavrenMessage *m)
{
    std::lock_guard<std::mutex> hold(kavrenCommMutex());
    eeLoadConfiguration(nullptr);
    switch (m->msgId) {
    case KAVREN_WDT_INT_MSG:
        handle_wdt();
        break;
    case KAVREN_CP_SILENT_RESET_MSG:
        handle_silent_reset(m);
        break;
    case KAVREN_AP_ASSERT_MSG:
        handle_ap(m, false);
        break;
    case KAVREN_AP_CRASH_MSG:
        handle_ap(m, true);
        break;
    default:
        kavren_log(VOSS_LOG_ERROR, "%s: Invalid msg Id: %d\n", "KavrenTask", int(m->msgId));
        break;
    }
}

void KavrenTaskLoop(void)
{
    kavren_log(VOSS_LOG_INFO, "%s: Error Hander Task is running\n", "KavrenTask");
    for (;;) {
        KavrenMessage m;
        errno = 0;
        const ssize_t n = read(kavrenCehFd(), &m, sizeof m);
        const int error = errno;
        {
            std::lock_guard<std::mutex> hold(kavrenCommMutex());
            kavrenDumpListClear();
        }
        kavren_log(VOSS_LOG_INFO, "%s: KavrenSetEEConfigCPResetFlag\n", "KavrenTask");
        eeLoadConfiguration(nullptr);
        ceh_int_request(KAVREN_CEH_CP_RESET_FLAG_IOCTL, eeFinalAction() == EE_RESET_COMM_SILENT,
                        "KavrenSetEEConfigCPResetFlag");
        if (n > 0 && n != ssize_t(sizeof m)) {
            // One bad message must not end the handling of the next ones.
            kavren_log(VOSS_LOG_ERROR, "%s: malformed message of %d bytes skipped\n", "KavrenTask", int(n));
            continue;
        }
        if (n != ssize_t(sizeof m)) {
            kavren_log(VOSS_LOG_ERROR, "[%d]: %s\n", error, strerror(error));
            if (n < 0 && error == EINTR)
                continue;
            kavren_log(VOSS_LOG_ERROR, "%s:Exit Error Handler Task!\n", "KavrenTask");
            return;
        }
        KavrenHandleMessage(&m);
    }
}

void kavrenCounters(int counters[4])
{
    counters[0] = g_cp_asserts;
    counters[1] = g_ap_asserts;
    counters[2] = g_ap_crashes;
    counters[3] = g_ap_resets;
}

namespace {

void *task_main(void *)
{
    prctl(PR_SET_NAME, "KavrenTask", 0, 0, 0);
    KavrenTaskLoop();
    return nullptr;
}

}  // namespace

int KavrenInit(void)
{
    KavrenRemoveArchiveLeftovers();
    pthread_t rem;
    if (pthread_create(&rem, nullptr, KavrenRemInitTask, nullptr) != 0) {
        kavren_log(VOSS_LOG_ERROR, "%s: Error to creat REM init task\n", "KavrenInit");
        return -2;
    }
    pthread_detach(rem);
    if (kavrenOpenCeh() < 0) {
        kavren_log(VOSS_LOG_ERROR, "%s: open ceh driver error...\n", "KavrenInit");
        return -2;
    }
    eeStartupConfiguration();
    // The RO base is known before the task can meet its first message.
    kavren_log(VOSS_LOG_INFO, "%s: _KavrenInit\n", "KavrenInit");
    if (kavrenReadRoBase() != 0)
        return -1;
    pthread_t task;
    if (pthread_create(&task, nullptr, task_main, nullptr) != 0) {
        kavren_log(VOSS_LOG_ERROR, "%s: Error to creat the task\n", "KavrenInit");
        return -1;
    }
    pthread_detach(task);
    return 0;
}

