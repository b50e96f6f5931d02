#include "lpm_server.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <devsim/devsim.h>
#include <gpshal/gps_hal.h>
#include <peercred/peercred.h>
#include <platform/sandbox.h>

#include "cm3_device.h"

namespace {

constexpr int kModule = 28;
constexpr const char *kCplinkPort = "/dev/cplinkdev67";
constexpr const char *kHubIpc = "/dev/hubipc";
constexpr const char *kCplinkDump = "/data/system/gps/tlqngps/cplink.txt";
constexpr int kLinkErrorWaitSeconds = 10;

#define TRACE(...) gpsPeSysPrintf(kModule, GPS_LOG_TRACE, __VA_ARGS__)
#define ERROR(...) gpsPeSysPrintf(kModule, GPS_LOG_ERROR, __VA_ARGS__)
#define DEV_TRACE(...) gpsPeSysPrintf(25, GPS_LOG_TRACE, __VA_ARGS__)
#define DEV_ERROR(...) gpsPeSysPrintf(25, GPS_LOG_ERROR, __VA_ARGS__)

struct LpmClientEntry {
    uint32_t module_id;
    std::atomic<uint32_t> status;
    std::atomic<uint32_t> service;
    std::atomic<uint32_t> registered;
    char socket_name[128];
    char label[64];
};

LpmClientEntry g_clients[2];
int g_lpm_socket = -1;
std::atomic<int> g_cplink = -1;
uint32_t g_cm3_state = LPM_STATUS_NONE;
std::atomic<int> g_init_phase{2};
uint8_t g_request_buffer[LPM_RECEIVE_SIZE];
uint8_t g_cplink_buffer[LPM_RECEIVE_SIZE];
GpsMutex g_mutex;
GpsSem g_ack, g_cplink_started, g_link_error, g_resync_started;

int device_of(int index)
{
    return 1 - index;
}

void put16(uint8_t *p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

uint16_t get16(const uint8_t *p)
{
    return uint16_t(p[0] | p[1] << 8);
}

uint32_t get32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void lpmSetCm3State(uint32_t state)
{
    gpsMutexLock(&g_mutex, -1);
    g_cm3_state = state;
    gpsMutexUnlock(&g_mutex);
}

uint32_t lpmGetCm3State()
{
    gpsMutexLock(&g_mutex, -1);
    const uint32_t s = g_cm3_state;
    gpsMutexUnlock(&g_mutex);
    return s;
}

bool lpmAllModulesCleanedUp(int index)
{
    if (g_clients[0].registered && g_clients[1].registered)
        return g_clients[0].service == LPM_MSG_SERVICE_CLEANUP && g_clients[1].service == LPM_MSG_SERVICE_CLEANUP;
    return g_clients[index].registered && g_clients[index].service == LPM_MSG_SERVICE_CLEANUP;
}

void enter(const char *who, int index, int service)
{
    TRACE("Enter [%s], requsted by:%s, service_type=%d", who, g_clients[index].label, service);
}

int tlqnLpmSrvStatus(int index, uint32_t status)
{
    LpmClientEntry &e = g_clients[index];
    gpsMutexLock(&g_mutex, -1);
    TRACE("Enter [%s], report status to:%s, lpm_status=%d", __func__, e.label, int(status));
    if (!e.registered) {
        gpsMutexUnlock(&g_mutex);
        return -1;
    }
    e.status = status;
    uint8_t msg[LPM_MESSAGE_SIZE];
    put16(msg, uint16_t(status));
    put16(msg + 2, 0);
    put16(msg + 4, 3);
    put16(msg + 6, uint16_t(e.module_id));
    const int sent = gpsSocketUnixSendDrec(g_lpm_socket, msg, sizeof(msg), e.socket_name);
    if (e.service != LPM_MSG_SERVICE_CLEANUP)
        e.service = 0;
    e.status = status == LPM_STATUS_INIT_DONE ? uint32_t(LPM_STATUS_STOPPED) : status;
    if (sent < int(sizeof(msg)))
        ERROR("LPM send msg to [%s] fail, module_index = %d, dest_type=%d, lpm_status=%d\n", e.socket_name, index,
              int(e.module_id), int(status));
    TRACE("Exit [%s], module_index=%d, lpm_status=%d", __func__, index, int(status));
    gpsMutexUnlock(&g_mutex);
    return sent;
}

// Reports status to every entry whose service is service, entry 1 first.
void report_to_service(uint32_t service, uint32_t status)
{
    for (int i = 1; i >= 0; --i)
        if (g_clients[i].service == service)
            tlqnLpmSrvStatus(i, status);
}

bool any_in_service(uint32_t service)
{
    return g_clients[0].service == service || g_clients[1].service == service;
}

int tlqnLpmSrvCplkMsgSend(const uint8_t *data, int length)
{
    const int fd = g_cplink;
    const int r = fd >= 0 ? int(write(fd, data, size_t(length))) : -1;
    if (r < 0)
        ERROR("[%s]Port GPS_DIAG_PORT send packet %d error, len%d\n", "tlqnLpmSrvCplkMsgSend", r, 10);
    return r;
}

int tlqnLpmSrvM3Sleep(int index, int service)
{
    enter(__func__, index, service);
    auto *msg = static_cast<uint8_t *>(gpsMalloc(GPS_CPLK_MESSAGE_SIZE));
    int r = -1;
    if (msg) {
        cplk_sleep_request(device_of(index), msg);
        r = tlqnLpmSrvCplkMsgSend(msg, GPS_CPLK_MESSAGE_SIZE);
        gpsFree(msg);
    }
    if (r <= 0) {
        ERROR("LPM: send msg fail in %s", __func__);
        r = -1;
    }
    TRACE("Exit [%s]", __func__);
    return r;
}

int tlqnLpmSrvM3Wakeup(int index, int service)
{
    enter(__func__, index, service);
    if (g_clients[index].status == LPM_STATUS_STARTED) {
        TRACE("LPM: service for module = %d, service_type=%d ignore, lpmStatus = %d", int(g_clients[index].module_id),
              service, int(g_clients[index].status));
        return -1;
    }
    const int fd = devsim_open(kHubIpc, O_RDWR);
    if (fd < 0) {
        DEV_ERROR("GPSLPM: open device (%s) failed\n", kHubIpc);
        return -1;
    }
    uint32_t record[4] = {2, 0x55, 0x55, 0};
    const int r = devsim_ioctl(fd, HUBIPC_IOC_WAKEUP, record);
    if (r != 0)
        DEV_ERROR("GPSLPM: error num = %d\n", errno);
    else
        DEV_TRACE("GPSLPM: IPC triggers wakeup CM3 successfully\n");
    devsim_close(fd);
    TRACE("Exit [%s]", __func__);
    return r;
}

void lpmCplkOpen()
{
    int fd = devsim_open(kCplinkPort, O_RDWR);
    TRACE("open cplkId: %s\n", kCplinkPort);
    for (int tries = 0; fd <= 0 && tries < 7; ++tries) {
        if (fd == 0)
            fd = -1;  // never 0 here: descriptor 0 is the console
        ERROR("open cplkId: %s error\n", kCplinkPort);
        fd = devsim_open(kCplinkPort, O_RDWR);
        if (fd <= 0)
            gpsPeSysSleep(1000);
    }
    g_cplink = fd;
}

int cplink_ioctl(unsigned long request, const char *name)
{
    TRACE("LPM cplink ioctl %s", name);
    const int r = devsim_ioctl(g_cplink, request, nullptr);
    TRACE("LPM cplink ioctl %s done", name);
    return r;
}

int lpmCplkErrTo() { return cplink_ioctl(CPLINK_IOC_ERRTO, "CPLINK_IOC_ERRTO"); }
int lpmCplkRecovery() { return cplink_ioctl(CPLINK_IOC_RECOVERY, "CPLINK_IOC_RECOVERY"); }

void tlqnLpmSrvCplkThread()
{
    TRACE("Thread [%s] start!\n", __func__);
    gpsSemPost(&g_cplink_started);
    for (;;) {
        std::memset(g_cplink_buffer, 0, sizeof(g_cplink_buffer));
        const int n = int(read(g_cplink, g_cplink_buffer, sizeof(g_cplink_buffer)));
        if (n <= 0) {
            if (n < 0)
                ERROR("Port GPS_DIAG_PORT receive erro");
            ERROR("LPM get data error!! msgLen = %d\n", n);
            gpsPeSysSleep(100);  // a failing port must not spin
            continue;
        }
        tlqnLpmSrvCplkMsgProc(g_cplink_buffer, n);
    }
}

bool tlqnLpmSrvM3Init(int index, int service)
{
    enter(__func__, index, service);
    const int device = device_of(index);
    const int r = gpsDrvImageInit(device);
    if (g_cplink < 0) {
        lpmCplkOpen();
        gpsPeSysSpawnTask(tlqnLpmSrvCplkThread, 0, 0, 0);
        gpsSemWait(&g_cplink_started);
        gpsPeSysSleep(5);
    }
    if (r < 0) {
        // A core without its firmware is not released: the next init loads again.
        ERROR("LPM firmware load failed, CM3 not released, module_index=%d", index);
        return false;
    }
    gpsDrvChipRelease(device);
    lpmSetCm3State(LPM_STATUS_INIT_DONE);
    TRACE("Exit [%s], module_index=%d, service_type=%d", __func__, index, service);
    return true;
}

void serve_init(int index, int source)
{
    LpmClientEntry &e = g_clients[index];
    e.registered = 1;
    e.service = LPM_MSG_SERVICE_INIT;
    const uint32_t state = lpmGetCm3State();
    if (state == LPM_STATUS_NONE || state == LPM_STATUS_CLEANED_UP) {
        g_init_phase = 2;
        tlqnLpmSrvM3Init(index, LPM_MSG_SERVICE_INIT);
        if (gpsSemTimedWait(&g_ack, 2, 0) < 0)
            ERROR(state == LPM_STATUS_NONE ? "LPM Server wait LPM_MSG_SERVICE_INIT ack for [source=%d] time out!"
                                           : "LPM Server wait LPM_MSG_SERVICE_RE_INIT ack for [source=%d] time out!",
                  source);
        return;
    }
    tlqnLpmSrvStatus(index, LPM_STATUS_INIT_DONE);
}

void serve_start(int index, int source)
{
    g_clients[index].service = LPM_MSG_SERVICE_START;
    gpsDrvChipOpen(device_of(index));
    gpsPeSysSleep(30);
    TRACE("LPM:gpsDrvChipOpen() done");
    if (index == 1)
        gpsDrvSetAcqCons(0, 1);
    if (lpmGetCm3State() == LPM_STATUS_STARTED) {
        tlqnLpmSrvStatus(index, LPM_STATUS_STARTED);
        return;
    }
    for (int attempt = 1; attempt <= 3; ++attempt) {
        tlqnLpmSrvM3Wakeup(index, LPM_MSG_SERVICE_START);
        if (gpsSemTimedWait(&g_ack, 1, 200) == 0)
            return;
        ERROR("LPM Server wait LPM_MSG_SERVICE_START ack for [source=%d] time out, %d!", source, attempt);
    }
}

void serve_stop(int index, int source)
{
    LpmClientEntry &e = g_clients[index];
    e.service = LPM_MSG_SERVICE_STOP;
    if (lpmGetCm3State() == LPM_STATUS_STOPPED || e.status == LPM_STATUS_STOPPED) {
        TRACE("LPM module is already in stop mode, module_index = %d, service_type=%d", index, LPM_MSG_SERVICE_STOP);
        tlqnLpmSrvStatus(index, LPM_STATUS_STOPPED);
    } else {
        while (gpsSemTryWait(&g_ack) == 0) {
        }
        tlqnLpmSrvM3Sleep(index, LPM_MSG_SERVICE_STOP);
        if (gpsSemTimedWait(&g_ack, 1, 300) < 0) {
            ERROR("LPM Server wait LPM_MSG_SERVICE_STOP ack for [source=%d] time out!", source);
            return;
        }
    }
    if (index == 1)
        gpsDrvSetAcqCons(0, 0);
    gpsDrvChipClose(device_of(index));
    TRACE("LPM:gpsDrvChipClose() done");
}

int tlqnLpmSrvM3Cleanup(int index, int service)
{
    enter(__func__, index, service);
    LpmClientEntry &e = g_clients[index];
    if (lpmGetCm3State() != LPM_STATUS_CLEANED_UP) {
        if (e.status != LPM_STATUS_STOPPED)
            tlqnLpmSrvM3Sleep(index, service);
        e.service = LPM_MSG_SERVICE_CLEANUP;
        if (lpmAllModulesCleanedUp(index)) {
            gpsDrvChipPowerOff(device_of(index));
            lpmSetCm3State(LPM_STATUS_CLEANED_UP);
        }
    } else {
        e.service = LPM_MSG_SERVICE_CLEANUP;
    }
    TRACE("Exit [%s]", __func__);
    return -1;
}

void append_file(int out, const char *path)
{
    const int in = sandbox_open(path, O_RDONLY | O_CLOEXEC, 0);
    if (in < 0)
        return;
    char buf[4096];
    ssize_t n;
    while ((n = read(in, buf, sizeof(buf))) > 0)
        (void)!write(out, buf, size_t(n));
    close(in);
}

void dump_cplink_pointers()
{
    const int out = sandbox_open(kCplinkDump, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (out < 0) {
        ERROR("LPM cannot open %s: %s", kCplinkDump, std::strerror(errno));
        return;
    }
    static const char *const items[][2] = {
        {"ap_rptr", "/sys/kernel/debug/tel/shm/m3/key_section/ap_rptr"},
        {"cm3_wptr", "/sys/kernel/debug/tel/shm/m3/key_section/cp_wptr"},
        {"ap_wptr", "/sys/kernel/debug/tel/shm/m3/key_section/ap_wptr"},
        {"cm3_rptr", "/sys/kernel/debug/tel/shm/m3/key_section/cp_rptr"},
    };
    for (const auto &item : items) {
        (void)!write(out, item[0], std::strlen(item[0]));
        (void)!write(out, "\n", 1);
        append_file(out, item[1]);
    }
    append_file(out, "/proc/driver/cplink");
    close(out);
}

void tlqnLpmSrvM3RecSyncThread()
{
    TRACE("Thread [%s] start!\n", "LpmSrvM3RecSync");
    gpsSemPost(&g_resync_started);
    lpmCplkRecovery();
    TRACE("Thread [%s] exit!\n", "LpmSrvM3RecSync");
}

void serve_reset(int index)
{
    g_clients[index].service = LPM_MSG_SERVICE_RESET;
    const uint32_t before = lpmGetCm3State();
    if (before == LPM_STATUS_RESET_DONE)
        return;
    if (g_cplink < 0) {
        // Nothing to recover before the first init opened the port.
        ERROR("LPM reset before the cplink port was opened: ignored");
        return;
    }
    lpmSetCm3State(LPM_STATUS_RESET_DONE);
    dump_cplink_pointers();
    lpmCplkErrTo();
    if (gpsSemTimedWait(&g_link_error, kLinkErrorWaitSeconds, 0) < 0)
        ERROR("LPM no GPS_CPLK_RPT_ERR within %d s, resetting anyway", kLinkErrorWaitSeconds);
    g_init_phase = 0;
    enter("tlqnLpmSrvM3Reset", index, LPM_MSG_SERVICE_RESET);
    const int device = device_of(index);
    const int r = gpsDrvImageReset(device);
    gpsPeSysSpawnTask(tlqnLpmSrvM3RecSyncThread, 0, 0, 0);
    gpsSemWait(&g_resync_started);
    if (r < 0) {
        ERROR("LPM firmware reload failed, CM3 not released, module_index=%d", index);
        lpmSetCm3State(before);
        return;
    }
    gpsPeSysSleep(10);
    gpsDrvChipRelease(device);
}

void tlqnLpmSrvThread()
{
    TRACE("Thread [%s] start!\n", "LpmSrv");
    if (g_lpm_socket < 0) {
        gpsOalLog(kModule, GPS_LOG_ERROR, "LPM Cannot open socket appIntIfSocketId at loopback addr port\n");
        return;
    }
    const PeerPolicy system_policy{1000, nullptr, 0};
    const PeerPolicy gps_policy{1021, nullptr, 0};
    for (;;) {
        ucred cred;
        const int n = gpsSocketUnixDevRecv(g_lpm_socket, g_request_buffer, sizeof(g_request_buffer), &cred);
        TRACE("LPM rec message len=%d\n", n);
        if (n < 0) {
            gpsPeSysSleep(10);
            continue;
        }
        // Only root, system and gps may drive the CM3.
        if (!peercred_allowed(&cred, &system_policy) && !peercred_allowed(&cred, &gps_policy)) {
            ERROR("LPM drop message from uid %d", int(cred.uid));
            continue;
        }
        LpmRequest req;
        if (n >= 6)
            TRACE("LPM Server get message from: module=%d, type=%d\n", get16(g_request_buffer + 4),
                  get16(g_request_buffer));
        if (!lpm_parse_request(g_request_buffer, n, &req))
            continue;
        const int index = req.source - 1;
        switch (req.type) {
        case LPM_MSG_SERVICE_INIT:
            serve_init(index, req.source);
            break;
        case LPM_MSG_SERVICE_START:
            serve_start(index, req.source);
            break;
        case LPM_MSG_SERVICE_STOP:
            serve_stop(index, req.source);
            break;
        case LPM_MSG_SERVICE_CLEANUP:
            tlqnLpmSrvM3Cleanup(index, LPM_MSG_SERVICE_CLEANUP);
            tlqnLpmSrvStatus(index, LPM_STATUS_CLEANED_UP);
            break;
        case LPM_MSG_SERVICE_RESET:
            serve_reset(index);
            break;
        default:
            break;  // 5 to 9: no service
        }
    }
}

void on_ready()
{
    TRACE("LPM cplk receive msg: GPS_ME_STATE_READY");
    lpmSetCm3State(LPM_STATUS_INIT_DONE);
    if (g_init_phase == 2) {
        g_init_phase = 1;
        gpsPeSysSleep(10);
        tlqnLpmSrvM3Sleep(1, 0);
        return;
    }
    lpmSetCm3State(LPM_STATUS_STARTED);
    report_to_service(LPM_MSG_SERVICE_RESET, LPM_STATUS_RESET_DONE);
    gpsSemPost(&g_ack);
}

void on_sleep(const GpsCplkMessage &m)
{
    TRACE("LPM cplk receive msg: GPS_ME_STATE_SLEEP");
    const bool initialising = g_init_phase == 1;
    if (!(initialising ? any_in_service(LPM_MSG_SERVICE_INIT) : any_in_service(LPM_MSG_SERVICE_STOP))) {
        ERROR("%s:%d LPM cplk receive unexpected PM2 SLEEP msg: src=%d, des=%d!!!", "tlqnLpmSrvCplkMsgProc",
              initialising ? 319 : 328, m.src, m.des);
        return;
    }
    lpmSetCm3State(LPM_STATUS_STOPPED);
    uint32_t pm2 = 0;
    for (int i = 0; i < 10 && pm2 != 1; ++i) {
        gpsPeSysSleep(100);
        gpsDrvQueryPm2(m.src, &pm2);
    }
    if (pm2 == 1)
        TRACE("CM3 already enters PM2 sleep state.");
    else
        ERROR("CM3 fails to enter PM2 sleep state.");
    gpsDrvSetAcqCons(0, 0);
    gpsDrvChipClose(0);
    gpsDrvChipClose(1);
    if (initialising) {
        g_init_phase = 0;
        report_to_service(LPM_MSG_SERVICE_INIT, LPM_STATUS_INIT_DONE);
    } else {
        report_to_service(LPM_MSG_SERVICE_STOP, LPM_STATUS_STOPPED);
    }
    gpsSemPost(&g_ack);
}

}  // namespace

bool lpm_parse_request(const uint8_t *data, int length, LpmRequest *request)
{
    if (!data || length < 1)
        return false;
    uint8_t head[6] = {};
    std::memcpy(head, data, size_t(length < 6 ? length : 6));
    request->type = get16(head);
    request->source = get16(head + 4);
    if (request->source != 1 && request->source != 2)
        return false;
    return request->type >= 1 && request->type <= 10;
}

void cplk_parse_message(const uint8_t *b, GpsCplkMessage *m)
{
    m->proc_id = get32(b + 4);
    m->src = get16(b + 16);
    m->des = get16(b + 18);
    m->state = b[20];
}

void cplk_sleep_request(int device, uint8_t out[GPS_CPLK_MESSAGE_SIZE])
{
    std::memset(out, 0, GPS_CPLK_MESSAGE_SIZE);
    put32(out, 67);
    put32(out + 4, 0x101);
    put32(out + 8, 10);
    put16(out + 12, 3);
    put16(out + 14, 10);
    put16(out + 16, 8);
    put16(out + 18, uint16_t(device));
}

void tlqnLpmSrvCplkMsgProc(const uint8_t *buffer, int)
{
    GpsCplkMessage m;
    cplk_parse_message(buffer, &m);
    if (m.proc_id == GPS_CPLK_RPT_ERR) {
        TRACE("Lpm receive msg GPS_CPLK_RPT_ERR");
        gpsSemPost(&g_link_error);
        return;
    }
    if (m.proc_id == GPS_CPLK_RPT_REV) {
        TRACE("Lpm recieve GPS_CPLK_RPT_REV");
        return;
    }
    if (m.des != 8 || m.src > 1) {
        ERROR("LPM cplk receive unexpected msg: src=%d, des=%d!!!", m.src, m.des);
        return;
    }
    switch (m.state) {
    case GPS_ME_STATE_READY:
        on_ready();
        break;
    case GPS_ME_STATE_WAKEUP:
        TRACE("LPM cplk receive msg: GPS_ME_STATE_WAKEUP");
        if (!any_in_service(LPM_MSG_SERVICE_START)) {
            ERROR("LPM cplk receive unexpected WAKEUP msg: src=%d, des=%d!!!", m.src, m.des);
            break;
        }
        lpmSetCm3State(LPM_STATUS_STARTED);
        report_to_service(LPM_MSG_SERVICE_START, LPM_STATUS_STARTED);
        gpsSemPost(&g_ack);
        break;
    case GPS_ME_STATE_SLEEP:
        on_sleep(m);
        break;
    case GPS_ME_STATE_SLEEP_PM1:
        TRACE("LPM cplk receive msg: GPS_ME_STATE_SLEEP_PM1");
        if (!any_in_service(LPM_MSG_SERVICE_STOP)) {
            ERROR("LPM cplk receive unexpected PM1 SLEEP msg: src=%d, des=%d!!!", m.src, m.des);
            break;
        }
        tlqnLpmSrvStatus(1 - m.src, LPM_STATUS_STOPPED);
        gpsSemPost(&g_ack);
        break;
    default:
        break;
    }
}

void tlqnLpmSrvInit(void)
{
    if (gpsCfgGetChipType() != 3) {
        TRACE("Exit [%s]\n", __func__);
        return;
    }
    gpsDrvChipPowerOn(0);
    gpsDrvChipPowerOff(0);
    char name[GPS_CFG_NAME_MAX] = "";
    if (char *dir = gpsCfgGetUnixPath()) {
        std::snprintf(name, sizeof(name), "%.127s", dir);
        gpsFree(dir);
    }
    gpsCfgCreateDatabase();
    gpsCfgGetLpmServerName(name);
    TRACE("LPM get server name: [%s]\n", name);
    g_lpm_socket = gpsSocketDevOpenUnixSocket(-1, name);
    if (g_lpm_socket < 0) {
        ERROR("LPM open unix socket fail");
        return;
    }
    peercred_enable(g_lpm_socket);
    devsim_ioctl_layout(HUBIPC_IOC_WAKEUP, 16, nullptr, 0);
    sandbox_chmod(name, 0770);
    if (const group *g = getgrnam("system"))
        sandbox_chown(name, uid_t(-1), g->gr_gid);
    else
        sandbox_chown(name, uid_t(-1), 1000);
    gpsMutexInit(&g_mutex);
    gpsSemInit(&g_ack, 0);
    gpsSemInit(&g_cplink_started, 0);
    gpsSemInit(&g_link_error, 0);
    gpsSemInit(&g_resync_started, 0);
    for (int i = 0; i < 2; ++i) {
        LpmClientEntry &e = g_clients[i];
        e.module_id = uint32_t(i + 1);
        e.status = 0;
        e.service = 0;
        e.registered = 0;
    }
    gpsCfgGetLpmClientSensorName(g_clients[0].socket_name);
    std::snprintf(g_clients[0].label, sizeof(g_clients[0].label), "lpm_client_sensor");
    gpsCfgGetLpmClientGnssName(g_clients[1].socket_name);
    std::snprintf(g_clients[1].label, sizeof(g_clients[1].label), "lpm_client_gnss");
    gpsPeSysSpawnTask(tlqnLpmSrvThread, 0, 0, 0);
    TRACE("Exit [%s]\n", __func__);
}
