/*
 * Serves file, directory-search and clock requests that arrive from the CP over /dev/cplink. One
 * thread reads messages and sorts them by procedure id; a request is decoded at fixed byte
 * offsets, run through the inherited file layer, and answered from a shared reply buffer with the
 * header written in front. A second thread repeats a handshake request until the reading thread
 * records the answer, and the two share stop and done flags guarded by one lock. Link-up restarts
 * that handshake, while link-down stops it and closes the CP's files.
 */
#include "NVMProxy.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include <devsim/devsim.h>
#include <platform/clock.h>
#include <platform/sandbox.h>
#include <voss/voss.h>

#include "NVMDiag.h"
#include "nvm_assert.h"

namespace {

const char kSource[] = "lte-telephony/apps/NVM_Proxy/source/NVMProxy";

// Assembles the value byte by byte, low byte first, so neither the alignment of p nor the host's
// byte order matters. Bytes 02 00 01 00 give 0x10002. The casts come before the shifts because a
// promoted signed int could overflow at a shift of 24.
uint32_t get32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void put32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A NUL-terminated text of field bytes at most; false when it has no end
// inside the field.
bool fieldText(const uint8_t *field, size_t size, std::string *out) {
    const void *end = memchr(field, 0, size);
    if (!end) return false;
    // The length leaves out the NUL, so a field that starts with NUL yields an empty text and
    // still returns true.
    out->assign(reinterpret_cast<const char *>(field), static_cast<const uint8_t *>(end) - field);
    return true;
}

// The op code is used directly as the table index, so the names must stay in op code order with
// slot 0 empty. A null result is how the request handler recognises an unknown op.
const char *opName(uint8_t op) {
    static const char *const names[] = {
        nullptr,
        "NVM_OP_CODE_FILE_OPEN",
        "NVM_OP_CODE_FILE_CLOSE",
        "NVM_OP_CODE_FILE_SEEK",
        "NVM_OP_CODE_FILE_FIND_FIRST",
        "NVM_OP_CODE_FILE_FIND_NEXT",
        "NVM_OP_CODE_FILE_WRITE",
        "NVM_OP_CODE_FILE_READ",
        "NVM_OP_CODE_FILE_REMOVE",
        "NVM_OP_CODE_RTC_READ",
    };
    return op >= 1 && op <= 9 ? names[op] : nullptr;
}

}  // namespace

NVMProxy::NVMProxy(const char *rootDir, bool apOnly, bool asyncClose) : NVMFileOps(rootDir, asyncClose) {
    // Cleared before Init, because Init may start the thread that builds replies in this buffer.
    memset(response_, 0, sizeof response_);
    Init(apOnly);
}

NVMProxy::~NVMProxy() {
    // Set before the shutdown so that the CP thread, once its read returns, finds the flag and
    // leaves its loop.
    stopping_ = true;
    // The CP thread restarts the handshake on a link-up: it ends first, so
    // only this thread touches the handshake thread from here on.
    if (cplinkFd_ >= 0) shutdown(cplinkFd_, SHUT_RDWR);
    if (cpThread_.joinable()) cpThread_.join();
    stopHandshake();
    // Closed last: both threads use this descriptor and have been joined by now.
    if (cplinkFd_ >= 0) devsim_close(cplinkFd_);
}

void NVMProxy::Init(bool apOnly) {
    const std::string audio = rootDirectory() + "/" + kAudioDefaultsName;
    struct stat st;
    // Defaults are written just when the file is reported absent; another stat error leaves things
    // as they are. This precedes the threads, so it is finished before a CP request can be
    // handled.
    if (sandbox_stat(audio.c_str(), &st) != 0 && errno == ENOENT) nvmWriteAudioDefaults(rootDirectory().c_str());
    if (apOnly) return;
    cplinkFd_ = cplink(NVM_CPLINK_PORT);
    kavren_log(VOSS_LOG_NOTICE, "nvmsrvsockfd=0x%x", static_cast<unsigned>(cplinkFd_));
    if (cplinkFd_ < 0) NVM_FATAL(kSource, "Init", 91);
    // The handshake starts before the CP thread: a link-up read at once
    // restarts it there, never beside this start.
    try {
        startHandshake();
    } catch (...) {
        NVM_FATAL(kSource, "Init", 97);
    }
    try {
        cpThread_ = std::thread([this] { shmTxRxThread(); });
    } catch (...) {
        NVM_FATAL(kSource, "Init", 94);
    }
}

int NVMProxy::cplink(int port) {
    int fd = -1;
    // Up to 11 tries with a 300 ms sleep after each failure, so giving up takes about 3.3 s.
    for (int attempt = 0; attempt < 11; ++attempt) {
        fd = devsim_open("/dev/cplink", O_RDWR | O_CLOEXEC);
        if (fd >= 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    if (fd < 0) return fd;
    // The port travels in the pointer argument as a plain number, not as an address. If the bind
    // fails, the descriptor is closed and the negative result returned, so the caller needs one
    // test for both failures.
    const int r = devsim_ioctl(fd, NVM_CPLINK_BIND, reinterpret_cast<void *>(static_cast<uintptr_t>(port)));
    if (r < 0) {
        devsim_close(fd);
        return r;
    }
    return fd;
}

// The caller must leave room for the header at the start of buffer and put the payload right
// behind it; header and payload then go out in one write. A failed or partial write is logged and
// not retried, and the caller isn't told.
void NVMProxy::NVMSendMsgToCP(uint32_t procId, uint8_t *buffer, uint32_t payloadLength) {
    put32(buffer, NVM_CPLINK_PORT);
    put32(buffer + 4, procId);
    put32(buffer + 8, payloadLength);
    const size_t total = sizeof(NvmCplinkHeader) + payloadLength;
    if (cplinkFd_ < 0 || write(cplinkFd_, buffer, total) != static_cast<ssize_t>(total))
        kavren_log(VOSS_LOG_ERROR, "msend error\n");
}

// The previous handshake thread must already be joined, since assigning to a joinable std::thread
// terminates the process. With no such thread running, the flags can be reset without the lock.
void NVMProxy::startHandshake() {
    stopHandshake_ = false;
    handshakeDone_ = false;
    handshakeThread_ = std::thread([this] { handshakeTask(); });
}

void NVMProxy::stopHandshake() {
    {
        std::lock_guard<std::mutex> hold(handshakeLock_);
        // Set under the lock so the task cannot test the flag, miss the notification and then
        // sleep. The lock is released before the join because the task needs it to finish.
        stopHandshake_ = true;
    }
    handshakeWake_.notify_all();
    if (handshakeThread_.joinable()) handshakeThread_.join();
}

void NVMProxy::handshakeTask() {
    pthread_setname_np(pthread_self(), "handshake task");
    kavren_log(VOSS_LOG_NOTICE, "start handshake");
    std::unique_lock<std::mutex> hold(handshakeLock_);
    while (!stopHandshake_) {
        if (handshakeDone_) {
            kavren_log(VOSS_LOG_NOTICE, "handshake done!\n");
            return;
        }
        uint8_t request[sizeof(NvmCplinkHeader)];
        // The lock is dropped while sending so a slow write does not keep the CP thread from
        // recording an answer. Flags changed meanwhile are seen by the wait condition below,
        // before any sleep.
        hold.unlock();
        NVMSendMsgToCP(NVM_PROC_HANDSHAKE_REQUEST, request, 0);
        hold.lock();
        // Every 2 s on the platform's monotonic clock until answered.
        const int64_t again = platform::monotonic_now_ns() + int64_t(2) * 1000000000;
        // An early wake-up without a flag change waits again for the same deadline, so it neither
        // sends a request early nor stretches the interval. A timeout leaves this loop and the
        // outer one sends again.
        while (!stopHandshake_ && !handshakeDone_ &&
               platform::clock_cond_wait_until(handshakeWake_.native_handle(), handshakeLock_.native_handle(),
                                               again) != ETIMEDOUT) {
        }
    }
}

void NVMProxy::shmTxRxThread() {
    pthread_setname_np(pthread_self(), "cp task");
    const int maxPriority = sched_get_priority_max(SCHED_FIFO);
    kavren_log(VOSS_LOG_DEBUG, "Current max priority for SCHED_FIFO is %d, min priority is %d\n", maxPriority,
               sched_get_priority_min(SCHED_FIFO));
    sched_param param{};
    int policy = 0;
    if (pthread_getschedparam(pthread_self(), &policy, &param) != 0) {
        kavren_log(VOSS_LOG_ERROR, "get schedule fail:%s\n", strerror(errno));
    } else {
        kavren_log(VOSS_LOG_DEBUG, "before current policy :%d, priority:%d", policy, param.sched_priority);
        // Priority 55 at most: a platform maximum of 99 gives 55, a maximum of 40 gives 40. If the
        // change is refused, the thread carries on with the scheduling it had.
        param.sched_priority = maxPriority < 55 ? maxPriority : 55;
        if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) != 0)
            kavren_log(VOSS_LOG_ERROR, "set schedule fail:%s\n", strerror(errno));
        if (pthread_getschedparam(pthread_self(), &policy, &param) == 0)
            kavren_log(VOSS_LOG_DEBUG, "after current policy :%d, priority:%d", policy, param.sched_priority);
    }
    uint8_t receive[NVM_RX_BUFFER_SIZE];
    while (!stopping_) {
        // Each successful read is treated as one whole message; nothing is joined across reads.
        const ssize_t n = read(cplinkFd_, receive, sizeof receive);
        if (n <= 0) {
            // Nothing, or a driver hiccup: ask again, without spinning.
            if (n < 0 && errno != EINTR && errno != EAGAIN)
                kavren_log(VOSS_LOG_ERROR, "cplink read error:%s", strerror(errno));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        handleMessage(receive, static_cast<size_t>(n));
    }
}

void NVMProxy::handleMessage(const uint8_t *message, size_t size) {
    if (size < sizeof(NvmCplinkHeader)) {
        kavren_log(VOSS_LOG_ERROR, "short message of %zu bytes dropped", size);
        return;
    }
    const uint32_t procId = get32(message + 4);
    const uint32_t length = get32(message + 8);
    // The size check above keeps this subtraction from wrapping. Comparing with the remainder also
    // avoids adding the header size to a length chosen by the sender.
    if (length > size - sizeof(NvmCplinkHeader)) {
        kavren_log(VOSS_LOG_ERROR, "message of %zu bytes claims %u payload bytes: dropped", size, length);
        return;
    }
    switch (procId) {
    case NVM_PROC_HANDSHAKE_RESPONSE:
        kavren_log(VOSS_LOG_NOTICE, "received handshake response!\n");
        {
            std::lock_guard<std::mutex> hold(handshakeLock_);
            handshakeDone_ = true;
        }
        handshakeWake_.notify_all();
        break;
    case NVM_PROC_REQUEST: {
        // The reply is built behind the header space, so the send can fill in the header without
        // moving data. Passing the CP as owner ties opened files to the FileCloseAll on link-down.
        const int n = HandleReqBufferAndResponse(NVM_OWNER_CP, message + sizeof(NvmCplinkHeader), length,
                                                 response_ + sizeof(NvmCplinkHeader));
        if (n > 0) NVMSendMsgToCP(NVM_PROC_RESPONSE, response_, static_cast<uint32_t>(n));
        memset(response_, 0, sizeof response_);
        break;
    }
    case CplinkLinkupProcId:
        kavren_log(VOSS_LOG_NOTICE, "received CplinkLinkupProcId!\n");
        // A repeated link-up is ignored. Otherwise the old handshake thread is joined first, as
        // startHandshake requires.
        if (linkUp_) break;
        stopHandshake();
        try {
            startHandshake();
        } catch (...) {
            NVM_FATAL(kSource, "shmTxRxThread", 216);
        }
        linkUp_ = true;
        break;
    case CplinkLinkdownProcId:
        kavren_log(VOSS_LOG_NOTICE, "received CplinkLinkdownProcId!\n");
        // A link-down with no link-up before it is ignored, so the handshake begun in Init keeps
        // running.
        if (!linkUp_) break;
        {
            std::lock_guard<std::mutex> hold(handshakeLock_);
            // The task is told to stop but not joined here; the next link-up or the destructor
            // does that.
            stopHandshake_ = true;
            handshakeDone_ = false;
        }
        handshakeWake_.notify_all();
        // Forgotten so that the next find-first does not close a handle number from before the
        // link went down.
        currentFind_ = -1;
        FileCloseAll(NVM_OWNER_CP);
        linkUp_ = false;
        break;
    default:
        kavren_log(VOSS_LOG_ERROR, "unknown procId %d", static_cast<int>(procId));
        break;
    }
}

// Returns the number of reply bytes; response must have room for 1020, the largest. The op goes at
// offset 0 and the status usually at 4, but at 8 for a read and 96 for the finds.
int NVMProxy::HandleReqBufferAndResponse(int owner, const uint8_t *request, uint32_t length, uint8_t *response) {
    // Fields past what the CP sent read as zero.
    uint8_t req[NVM_RX_BUFFER_SIZE + 1] = {};
    if (length > NVM_RX_BUFFER_SIZE) length = NVM_RX_BUFFER_SIZE;
    if (length) memcpy(req, request, length);
    const uint8_t op = req[0];
    const char *name = opName(op);
    if (!name) {
        kavren_log(VOSS_LOG_ERROR, "Unknown OP CODE=%d", op);
        memset(response, 0, 8);
        put32(response, op);
        put32(response + 4, NvmStatusError);
        return 8;
    }
    kavren_log(op == NVM_OP_CODE_RTC_READ ? VOSS_LOG_NOTICE : VOSS_LOG_DEBUG, "%s +", name);
    int size = 8;
    // Starts as an error, so a case that rejects its fields can skip the file call and still
    // answer correctly.
    uint32_t status = NvmStatusError;
    std::string text;
    switch (op) {
    case NVM_OP_CODE_FILE_OPEN: {
        std::string mode;
        int handle = -1;
        // The name fills bytes 4 to 69, at most 65 characters and a NUL. The mode runs to the end
        // of req, whose extra zero byte guarantees a terminator. On a bad name the reply carries
        // handle -1.
        if (fieldText(req + 4, 66, &text) && fieldText(req + 70, sizeof req - 70, &mode))
            status = is_tmpfile_required(owner, text.c_str(), mode.c_str(), &handle);
        put32(response + 8, static_cast<uint32_t>(handle));
        size = 12;
        break;
    }
    case NVM_OP_CODE_FILE_CLOSE:
        status = FileClose(owner, static_cast<int>(get32(req + 4)));
        break;
    case NVM_OP_CODE_FILE_SEEK:
        status = FileSeek(static_cast<int>(get32(req + 4)), static_cast<int32_t>(get32(req + 8)), get32(req + 12));
        break;
    case NVM_OP_CODE_FILE_FIND_FIRST:
    case NVM_OP_CODE_FILE_FIND_NEXT: {
        memset(response, 0, 100);
        NvmFileInfo info{};
        uint32_t attribute = 0;
        int handle = -1;
        if (op == NVM_OP_CODE_FILE_FIND_FIRST) {
            // One search from find-first is remembered, and a new one closes it. Find-next instead
            // uses the handle sent in the request at offset 88.
            if (currentFind_ != -1) FileFindClose(currentFind_);
            currentFind_ = -1;
            if (fieldText(req + 4, 84, &text)) status = FileFindFirst(owner, text.c_str(), &info, &attribute, &handle);
            currentFind_ = handle;
        } else {
            handle = static_cast<int>(get32(req + 88));
            status = FileFindNext(&info, &attribute, handle);
        }
        // Copies 84 of the 92 bytes: name, time, date, size and four zero bytes. They end at
        // offset 87, just before the handle.
        memcpy(response + 4, &info, 84);
        put32(response + 88, static_cast<uint32_t>(handle));
        put32(response + 96, status);
        put32(response, op);
        kavren_log(VOSS_LOG_DEBUG, "%s -\r\n", name);
        return 100;
    }
    case NVM_OP_CODE_FILE_WRITE: {
        const uint32_t count = get32(req + 8), itemSize = get32(req + 12);
        // Multiplied in 64 bits: 65536 items of 65536 bytes would wrap to 0 in 32 bits and pass
        // the limit.
        const uint64_t bytes = static_cast<uint64_t>(itemSize) * count;
        uint32_t written = 0;
        if (bytes > NVM_MAX_DATA) {
            // Data starts at offset 16, so 10 items of 4 bytes need a request of at least 56.
            // Testing for less than 16 first keeps length - 16 from wrapping.
            kavren_log(VOSS_LOG_ERROR, "dwCurrentPacketSize %llu EXCEED LIMIT of %d",
                       static_cast<unsigned long long>(bytes), NVM_MAX_DATA);
        } else if (length < 16 || bytes > length - 16) {
            kavren_log(VOSS_LOG_ERROR, "write of %llu bytes carries %u", static_cast<unsigned long long>(bytes),
                       length < 16 ? 0u : length - 16);
        } else {
            status = FileWrite(static_cast<int>(get32(req + 4)), req + 16, NVM_MAX_DATA, itemSize, count, &written);
        }
        put32(response + 8, written);
        size = 12;
        break;
    }
    case NVM_OP_CODE_FILE_READ: {
        // The reply is 1020 bytes however little was read, with the unused part zero. Data starts
        // at 16, which leaves 1004 bytes for it.
        memset(response, 0, 1020);
        const uint32_t itemSize = get32(req + 4), count = get32(req + 12);
        const uint64_t bytes = static_cast<uint64_t>(itemSize) * count;
        uint32_t items = 0;
        if (bytes > NVM_MAX_DATA) {
            kavren_log(VOSS_LOG_DEBUG, "dwCurrentPacketSize %llu EXCEED LIMIT of %d",
                       static_cast<unsigned long long>(bytes), NVM_MAX_DATA);
        } else {
            status = FileRead(static_cast<int>(get32(req + 8)), itemSize, count, &items, response + 16);
        }
        // Both counts are reported: 3 items of 4 bytes give 12 here and 3 at offset 12.
        put32(response + 4, items * itemSize);
        put32(response + 8, status);
        put32(response + 12, items);
        put32(response, op);
        kavren_log(VOSS_LOG_DEBUG, "%s -\r\n", name);
        return 1020;
    }
    case NVM_OP_CODE_FILE_REMOVE:
        if (fieldText(req + 4, sizeof req - 4, &text)) status = FileRemove(text.c_str());
        break;
    case NVM_OP_CODE_RTC_READ: {
        const time_t now = time(nullptr);
        struct tm tm;
        if (!localtime_r(&now, &tm)) NVM_FATAL(kSource, "HandleReqBufferAndResponse", 505);
        memset(response, 0, 16);
        put32(response + 4, NvmStatusOk);
        response[8] = static_cast<uint8_t>(tm.tm_sec);
        response[9] = static_cast<uint8_t>(tm.tm_min);
        response[10] = static_cast<uint8_t>(tm.tm_hour);
        response[11] = static_cast<uint8_t>(tm.tm_mday);
        // Month and year keep the struct tm form: January is 0 and years count from 1900. The year
        // 2024 is 124, sent as low byte 124 and high byte 0; byte 13 stays zero.
        response[12] = static_cast<uint8_t>(tm.tm_mon);
        response[14] = static_cast<uint8_t>(tm.tm_year);
        response[15] = static_cast<uint8_t>(tm.tm_year >> 8);
        put32(response, op);
        kavren_log(VOSS_LOG_DEBUG, "%s -\r\n", name);
        return 16;
    }
    }
    // Open, close, seek, write and remove end here with the common layout; the other ops have
    // already returned with their own.
    put32(response, op);
    put32(response + 4, status);
    kavren_log(VOSS_LOG_DEBUG, "%s -\r\n", name);
    return size;
}
