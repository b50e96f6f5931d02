// CP memory through "/dev/ceh": the RO and RW windows, the postmortem
// descriptor table, the EE buffer, the region dumps and the EE log streams.
// Every address and size the CP hands over is checked against the mapped
// windows before anything is copied.
#include "KavrenHandler.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <devsim/devsim.h>
#include <diag/diag_al.h>
#include <platform/sandbox.h>
#include <voss/voss.h>

namespace {

constexpr uint32_t kRoSize = 512;
constexpr uint32_t kLoadTableAt = 4;  // the load table's byte 0 in the RO window
constexpr uint32_t kMaxRwSize = 256u << 20;
constexpr uint32_t kStreamValid = 0x50495045;
constexpr uint16_t kAssertMark = 0x57E2;
constexpr int kMaxEntries = 16;

struct Window {
    void *map = nullptr;
    size_t map_length = 0;
    uint8_t *base = nullptr;  // CP address `begin` here
    uint32_t begin = 0;
    uint32_t size = 0;
};

std::mutex g_comm_mutex;
int g_ceh = -1;
uint32_t g_ro_base = 0;
Window g_ro, g_rw;
bool g_table = false;
int g_assert = 0;
uint32_t g_entry = 0;  // CP address of the current descriptor entry
int g_entry_index = 0;
int g_open_polls = 2001, g_request_polls = 1200, g_start_polls = 20000, g_stall_polls = 20000;

std::string nvm_dir()
{
    const char *root = getenv("NVM_ROOT_DIR");
    std::string dir = root ? root : "";
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

void unmap(Window *w)
{
    if (w->map)
        munmap(w->map, w->map_length);
    *w = Window();
}

bool map_window(Window *w, uint32_t physical, uint32_t size, int prot, int flags)
{
    const long page = sysconf(_SC_PAGESIZE);
    const uint64_t offset = physical & ~uint64_t(page - 1);
    const uint64_t length = uint64_t(physical) - offset + size;
    void *p = devsim_mmap(nullptr, size_t(length), prot, flags, g_ceh, off_t(offset));
    if (p == MAP_FAILED) {
        kavren_log(VOSS_LOG_ERROR, "mmap failed (%d)\n", errno);
        return false;
    }
    w->map = p;
    w->map_length = size_t(length);
    // The word the address lies in.
    w->begin = physical & ~3u;
    w->base = static_cast<uint8_t *>(p) + (w->begin - offset);
    w->size = size + (physical - w->begin);
    return true;
}

uint32_t load32(const uint8_t *p)
{
    uint32_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

// Fields the CP changes while we read them.
uint32_t shared_load(const uint8_t *p)
{
    return __atomic_load_n(reinterpret_cast<const uint32_t *>(p), __ATOMIC_ACQUIRE);
}

void shared_store(uint8_t *p, uint32_t v) { __atomic_store_n(reinterpret_cast<uint32_t *>(p), v, __ATOMIC_RELEASE); }

void sleep_ms(int ms)
{
    struct timespec t = {0, long(ms) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

// ---- Diag reports -------------------------------------------------------------

struct Arg {
    uint32_t type;
    DiagTraceValue value;
};

Arg num(long v)
{
    Arg a{6, {}};
    a.value.value = uint32_t(v);
    return a;
}

Arg str(const char *s)
{
    Arg a{9, {}};
    a.value.pointer = s;
    return a;
}

void report(uint16_t module, uint16_t id, std::initializer_list<Arg> args = {})
{
    DiagTraceParam params[4];
    DiagTraceValue values[4];
    uint16_t n = 0;
    for (const Arg &a : args) {
        if (n == 4)
            break;
        params[n] = {a.type, 1};
        values[n++] = a.value;
    }
    DiagTraceDescriptor d = {module, id, n, params};
    if (diagTraceGate(&d) == 1)
        diagPrintfValues(diagTraceCurrent, values);
}

void report_binary(uint16_t module, uint16_t id, const void *data, uint32_t length)
{
    DiagTraceDescriptor d = {module, id, 0, nullptr};
    if (diagTraceGate(&d) == 1)
        diagSendBinaryReport(diagTraceCurrent, data, length);
}

// ---- Descriptor entries ---------------------------------------------------------

// Name of the entry at CP address (8 bytes, NUL-padded), or false.
bool entry_at(uint32_t address, char name[9], uint32_t *region, uint32_t *size)
{
    const uint8_t *e = KavrenCommAddress(address, 16);
    if (!e)
        return false;
    memcpy(name, e, 8);
    name[8] = 0;
    *region = load32(e + 8);
    *size = load32(e + 12);
    return true;
}

// The EE buffer's state: 1 with an assert record (text copied), else 0.
int examine_ee_buffer(uint32_t region, uint32_t size, char *assert_text, size_t capacity)
{
    const uint8_t *mark = region >= 4 ? KavrenCommAddress(region - 4, 2) : nullptr;
    uint16_t m = 0;
    if (mark)
        memcpy(&m, mark, 2);
    g_assert = m == kAssertMark;
    if (!g_assert || !assert_text)
        return g_assert;
    assert_text[0] = 0;
    // The text at byte 12, NUL-terminated inside the region.
    if (size > 12) {
        const uint8_t *text = KavrenCommAddress(region + 12, size - 12);
        if (text) {
            const size_t n = strnlen(reinterpret_cast<const char *>(text), size - 12);
            const size_t k = n < capacity - 1 ? n : capacity - 1;
            memcpy(assert_text, text, k);
            assert_text[k] = 0;
        }
    }
    return 1;
}

// ---- Streams ----------------------------------------------------------------------

enum {
    H_VALID = 0,
    H_STATE = 4,
    H_PUT = 8,
    H_READY = 12,
    H_BLOCK = 16,
    H_BLOCK_SIZE = 20,
    H_LAST_CLOSED = 24,
    H_NAME = 28,
    H_ACK = 36,
    H_NUM = 40,
    H_SIZE = 44,
};

void header_log(const uint8_t *h, int digit)
{
    char name[9];
    memcpy(name, h + H_NAME, 8);
    name[8] = 0;
    kavren_log(VOSS_LOG_ERROR, "EElogStreamHeader %d: p->AcStreamOpenedValid = %d, p->cmdState = %d, p->putIdx = %d\n",
               digit, int(shared_load(h + H_VALID)), int(shared_load(h + H_STATE)), int(shared_load(h + H_PUT)));
    kavren_log(VOSS_LOG_ERROR, "EElogStreamHeader %d: p->blockSize = %d, p->lastBlockClosed = %d, p->streamName = %s\n",
               digit, int(shared_load(h + H_BLOCK_SIZE)), int(shared_load(h + H_LAST_CLOSED)), name);
    kavren_log(VOSS_LOG_ERROR, "EElogStreamHeader %d: p->ackNo = %d, p->NumLogstreams = %d, p->bytesReady = %d\n",
               digit, int(shared_load(h + H_ACK)), int(shared_load(h + H_NUM)), int(shared_load(h + H_READY)));
}

void trace_state(const uint8_t *h, int step, bool expected, const char *name)
{
    const uint32_t state = shared_load(h + H_STATE);
    const uint32_t put = shared_load(h + H_PUT);
    if (expected) {
        if (state == 1)
            report(6, 3042, {str(name)});
        else if (state == 2)
            report(6, 3043, {str(name), num(put)});
        else if (state == 3)
            report(6, 3041, {str(name)});
        return;
    }
    static const uint16_t ids[] = {3045, 3046, 3033, 3034};
    report(6, state < 4 ? ids[state] : 3035, {num(step), num(put)});
}

bool write_all(int fd, const uint8_t *p, size_t n)
{
    while (n) {
        const ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

}  // namespace

// ---- Driver --------------------------------------------------------------------------

int kavrenOpenCeh(void)
{
    if (g_ceh < 0)
        g_ceh = devsim_open("/dev/ceh", O_RDWR | O_SYNC | O_CLOEXEC);
    return g_ceh;
}

void kavrenCloseCeh(void)
{
    KavrenUnmapComm();
    if (g_ceh >= 0)
        devsim_close(g_ceh);
    g_ceh = -1;
}

int kavrenCehFd(void) { return g_ceh; }

int kavrenCehCommand(uint32_t command, const char *name, uint32_t *result)
{
    static uint32_t ro_base;
    CehApiBlock block = {command, 0, 0};
    if (command == CEH_INIT) {
        const devsim_pointer_field field = {offsetof(CehApiBlock, parameter), 4};
        devsim_ioctl_layout(KAVREN_CEH_API_IOCTL, sizeof block, &field, 1);
        ro_base = 0;
        block.parameter = reinterpret_cast<unsigned long>(&ro_base);
    } else {
        devsim_ioctl_layout(KAVREN_CEH_API_IOCTL, sizeof block, nullptr, 0);
    }
    if (devsim_ioctl(g_ceh, KAVREN_CEH_API_IOCTL, &block) < 0) {
        kavren_log(VOSS_LOG_ERROR, "%s: error=%d\n", name, errno);
        return -1;
    }
    if (command == CEH_INIT)
        g_ro_base = ro_base;
    if (result)
        *result = block.result;
    return 0;
}

int kavrenReadRoBase(void) { return kavrenCehCommand(CEH_INIT, "KavrenInit", nullptr); }

void kavrenSetRoBase(uint32_t base) { g_ro_base = base; }

std::mutex &kavrenCommMutex(void) { return g_comm_mutex; }

// ---- Windows ---------------------------------------------------------------------------

int commImageTableInit(void)
{
    KavrenUnmapComm();
    if (!map_window(&g_ro, g_ro_base, kRoSize, PROT_READ, MAP_PRIVATE)) {
        kavren_log(VOSS_LOG_ERROR, "%s: CommRObaseAddr is NULL\n", "commImageTableInit");
        return 0;
    }
    kavren_log(VOSS_LOG_DEBUG, "%s: CommRObaseAddr Logic Addr: 0x%p\n", "commImageTableInit", g_ro.base);
    static const char kSign[16] = "LOAD_TABLE_SIGN";
    if (memcmp(g_ro.base + kLoadTableAt + 452, kSign, sizeof kSign) != 0) {
        kavren_log(VOSS_LOG_ERROR, "commImageTableInit: signature NOT Found\n");
        return 0;
    }
    kavren_log(VOSS_LOG_DEBUG, "commImageTableInit: signatureFound\n");
    const uint32_t rw_begin = load32(g_ro.base + kLoadTableAt + 476);
    const uint32_t rw_end = load32(g_ro.base + kLoadTableAt + 480);
    kavren_log(VOSS_LOG_DEBUG, "pLoadTable->imageBegin: 0x%x, pLoadTable->imageEnd: 0x%x\n",
               load32(g_ro.base + kLoadTableAt + 444), load32(g_ro.base + kLoadTableAt + 448));
    kavren_log(VOSS_LOG_DEBUG, "pLoadTable->ramRWbegin: 0x%x, pLoadTable->ramRWend: 0x%x\n", rw_begin, rw_end);
    kavren_log(VOSS_LOG_DEBUG, "pLoadTable->sharedFreeBegin: 0x%x, pLoadTable->sharedFreeEnd: 0x%x\n",
               load32(g_ro.base + kLoadTableAt + 468), load32(g_ro.base + kLoadTableAt + 472));
    kavren_log(VOSS_LOG_DEBUG, "%s: g_CommRWArea: 0x%x\n", "commImageTableInit", rw_begin);
    // The RW area must be a real range of sane size.
    if (rw_end < rw_begin || rw_end - rw_begin > kMaxRwSize - 4 || (rw_begin & 3) ||
        !map_window(&g_rw, rw_begin, rw_end - rw_begin + 4, PROT_READ | PROT_WRITE, MAP_SHARED)) {
        kavren_log(VOSS_LOG_ERROR, "%s: CommRWaddr is NULL\n", "commImageTableInit");
        return 0;
    }
    kavren_log(VOSS_LOG_DEBUG, "%s: CommRWaddr: 0x%x\n", "commImageTableInit", rw_begin);
    g_table = true;
    return 1;
}

void KavrenUnmapComm(void)
{
    unmap(&g_ro);
    unmap(&g_rw);
    g_table = false;
}

int kavrenLoadTableFound(void) { return g_table; }

uint32_t kavrenLoadTableWord(unsigned table_offset)
{
    if (!g_table || table_offset > kRoSize - kLoadTableAt - 4)
        return 0;
    return load32(g_ro.base + kLoadTableAt + table_offset);
}

uint8_t *KavrenCommAddress(uint32_t address, uint32_t size)
{
    for (Window *w : {&g_ro, &g_rw}) {
        if (!w->base || address < w->begin)
            continue;
        const uint64_t at = uint64_t(address) - w->begin;
        if (at + size <= w->size)
            return w->base + at;
    }
    return nullptr;
}

// ---- Descriptor table ---------------------------------------------------------------------

uint32_t getEntryNext(int first)
{
    if (!g_table)
        return 0;
    if (first) {
        const uint32_t ptr = kavrenLoadTableWord(444) + 12;
        const uint8_t *p = KavrenCommAddress(ptr, 4);
        kavren_log(VOSS_LOG_DEBUG, "%s: PUB_ADDR_OF_PTR2POSTMORTEM_DESC:0x%x\n", "getEntryNext", ptr);
        if (!p)
            return 0;
        g_entry = load32(p);
        g_entry_index = 0;
        kavren_log(VOSS_LOG_DEBUG, "%s: wellKnownAddr:0x%x\n", "getEntryNext", g_entry);
    } else {
        if (!g_entry || ++g_entry_index >= kMaxEntries)
            return g_entry = 0;
        g_entry += 16;
        kavren_log(VOSS_LOG_DEBUG, "%s: pCurrVir:0x%x\n", "getEntryNext", g_entry);
    }
    const uint8_t *e = KavrenCommAddress(g_entry, 16);
    if (!e || e[0] == 0)
        return g_entry = 0;
    kavren_log(VOSS_LOG_DEBUG, "%s: pCurrCP:0x%x\n", "getEntryNext", g_entry);
    return g_entry;
}

int kavrenAssertFlag(void) { return g_assert; }

int KavrenGetCause(char *text, size_t size)
{
    static const char kWdt[] = "COMM WDT expired (NOT caused by ASSERT)";
    for (uint32_t e = getEntryNext(1); e; e = getEntryNext(0)) {
        char name[9];
        uint32_t region, length;
        if (!entry_at(e, name, &region, &length) || strcmp(name, "EE_Hbuf") != 0)
            continue;
        char assert_text[512];
        if (examine_ee_buffer(region, length, assert_text, sizeof assert_text)) {
            snprintf(text, size, "COMM EE LOG: %s", assert_text);
            return 1;
        }
        break;
    }
    snprintf(text, size, "%s", kWdt);
    return 0;
}

void SaveComPostmortem(void)
{
    for (uint32_t e = getEntryNext(1); e; e = getEntryNext(0)) {
        char name[9];
        uint32_t region, length;
        kavren_log(VOSS_LOG_DEBUG, "%s: p: 0x%x\n", "SaveComPostmortem", e);
        if (!entry_at(e, name, &region, &length))
            break;
        if (strcmp(name, "EE_Hbuf") == 0) {
            char assert_text[512];
            if (examine_ee_buffer(region, length, assert_text, sizeof assert_text)) {
                report(13, 3030, {str(assert_text)});
                const uint32_t n = length < 764 ? length : 764;
                const uint8_t *buffer = KavrenCommAddress(region, n);
                if (buffer)
                    report_binary(13, 3028, buffer, n);
            } else {
                report(13, 3029);
            }
        }
        KavrenSaveComMemory(name, region, length);
    }
}

void KavrenSaveComMemory(const char *name, uint32_t address, uint32_t size)
{
    char short_name[8];
    snprintf(short_name, sizeof short_name, "%s", name);
    // A name from CP memory names a file: keep it to one plain component.
    for (char *c = short_name; *c; ++c)
        if (*c == '/' || (unsigned char)*c < 0x20)
            *c = '_';
    if (strcmp(short_name, ".") == 0 || strcmp(short_name, "..") == 0)
        short_name[0] = '_';
    const bool rw = strcmp(short_name, "DDR_RW") == 0;
    const std::string path = (rw ? std::string("/data") : nvm_dir()) + "/com_" + short_name + ".bin";
    kavrenDumpListAdd(path);
    sandbox_unlink(path.c_str());
    if (size == 0) {
        report(8, 3039, {str(path.c_str())});
        return;
    }
    const uint8_t *region = KavrenCommAddress(address, size);
    if (!region) {
        kavren_log(VOSS_LOG_ERROR, "%s: region 0x%x+0x%x outside CP memory\n", "KavrenSaveComMemory", address, size);
        return;
    }
    const int fd = sandbox_open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const bool ok = write_all(fd, region, size);
    close(fd);
    report(8, 3040, {str(path.c_str()), num(ok ? long(size) : 0)});
}

void KavrenDumpDdrRw(uint32_t request)
{
    if (!g_table)
        return;
    const uint32_t begin = kavrenLoadTableWord(476);
    const uint32_t full = kavrenLoadTableWord(480) - begin + 4;
    const uint32_t size = request >= 1025 && request <= full ? request : full;
    report(13, 3027, {num(size)});
    KavrenSaveComMemory("DDR_RW", begin, size);
}

void kavrenSetStreamPolls(int open_polls, int request_polls, int start_polls, int stall_polls)
{
    g_open_polls = open_polls;
    g_request_polls = request_polls;
    g_start_polls = start_polls;
    g_stall_polls = stall_polls;
}

int EELOG_shareReadFWrite(void)
{
    uint8_t *h = KavrenCommAddress(kavrenLoadTableWord(468), H_SIZE);
    if (!h)
        return 0;
    bool offered = false;
    for (int i = 0; i < g_open_polls && !offered; ++i) {
        offered = shared_load(h + H_VALID) == kStreamValid && h[H_NAME] != 0 && shared_load(h + H_STATE) == 0;
        if (!offered)
            sleep_ms(1);
    }
    if (!offered || h[H_NAME + 7] != 0)
        return 0;
    char name[8];
    memcpy(name, h + H_NAME, sizeof name);
    name[7] = 0;
    for (char *c = name; *c; ++c)
        if (*c == '/' || (unsigned char)*c < 0x20)
            *c = '_';
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
        name[0] = '_';
    const std::string path = nvm_dir() + "/com_" + name + ".bin";
    shared_store(h + H_ACK, 0);
    uint32_t streams = shared_load(h + H_NUM);
    if (streams > 10)
        streams = 10;
    if (streams == 0) {
        header_log(h, 1);
        return 0;
    }
    bool requested = false;
    for (int i = 0; i < g_request_polls && !requested; ++i) {
        const uint32_t s = shared_load(h + H_STATE);
        requested = s == 0 || s == 1;
        if (!requested)
            sleep_ms(1);
    }
    if (!requested) {
        header_log(h, 2);
        report(6, 3036, {str(path.c_str())});
        return 0;
    }
    sandbox_unlink(path.c_str());
    const int fd = sandbox_open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        shared_store(h + H_ACK, shared_load(h + H_PUT) + 0x7FFFFFFFu);
        return 0;
    }
    trace_state(h, 822, true, name);
    int result = 0;
    bool started = false;
    for (int i = 0; i < g_start_polls && !started; ++i) {
        started = shared_load(h + H_STATE) == 2;
        if (!started)
            sleep_ms(1);
    }
    if (!started) {
        header_log(h, 3);
        report(11, 3025, {str(name)});
    } else {
        trace_state(h, 838, true, name);
        uint32_t count = 0;
        int budget = g_stall_polls;
        result = int(streams);
        while (shared_load(h + H_STATE) == 2) {
            const uint32_t put = shared_load(h + H_PUT);
            if (put == count) {
                if (budget-- <= 0) {
                    header_log(h, 4);
                    report(11, 3026, {str(name)});
                    result = 0;
                    break;
                }
                sleep_ms(1);
                continue;
            }
            trace_state(h, 867, put - count <= 1, name);
            const uint32_t ready = shared_load(h + H_READY);
            const uint32_t block = shared_load(h + H_BLOCK);
            const uint8_t *data = KavrenCommAddress(block, ready);
            if (!data) {
                kavren_log(VOSS_LOG_ERROR, "%s: block 0x%x+%u outside CP memory\n", "EELOG_shareReadFWrite", block,
                           ready);
                result = 0;
                break;
            }
            const int written = write_all(fd, data, ready) ? int(ready) : -1;
            kavren_log(VOSS_LOG_NOTICE, "Stream: %s: bytes %d are written!\n", name, written);
            ++count;
            shared_store(h + H_ACK, count);
            budget = g_stall_polls;
        }
    }
    fsync(fd);
    close(fd);
    trace_state(h, 889, shared_load(h + H_STATE) == 3, name);
    kavren_log(VOSS_LOG_DEBUG, "EELOG_shareReadFWrite: END_CLOSE_FILE_AND_STREAM *p = %p, l_NumLogstreams = %d\n",
               static_cast<void *>(h), int(streams));
    kavrenDumpListAdd(path);
    shared_store(h + H_ACK, shared_load(h + H_PUT) + 0x7FFFFFFFu);
    return result;
}

void KavrenReadEELogStreams(void)
{
    if (!g_assert)
        return;
    int read = 0;
    int offered = EELOG_shareReadFWrite();
    ++read;
    while (read < offered) {
        offered = EELOG_shareReadFWrite();
        ++read;
    }
}

