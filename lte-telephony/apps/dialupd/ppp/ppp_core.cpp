// The PPP stack's core: FCS and framers, the deframer on the relay thread,
// the queue, PPP_HANDLER, the four timers and the nine operations.
#include "ppp_internal.h"

#include <platform/clock.h>
#include <voss/voss.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <pthread.h>
#include <semaphore.h>
#include <thread>
#include <unistd.h>

namespace ppp {

PppControl *pppControl = nullptr;

namespace {

constexpr uint16_t make_fcs_entry(unsigned b)
{
    unsigned v = b;
    for (int i = 0; i < 8; ++i)
        v = (v & 1) ? (v >> 1) ^ 0x8408 : v >> 1;
    return uint16_t(v);
}
// t is the byte table; s[k] advance a byte followed by k zero octets,
// for four octets at a time.
struct FcsTable {
    uint16_t t[256];
    uint16_t s[4][256];
    constexpr FcsTable() : t(), s()
    {
        for (unsigned i = 0; i < 256; ++i)
            t[i] = s[0][i] = make_fcs_entry(i);
        for (int k = 1; k < 4; ++k)
            for (unsigned i = 0; i < 256; ++i)
                s[k][i] = uint16_t((s[k - 1][i] >> 8) ^ t[s[k - 1][i] & 0xFF]);
    }
};
constexpr FcsTable kFcs;

// Process-wide, outside pppControl: its own lifetime.
std::mutex g_lifeLock;  // the relay thread's calls against start and stop
bool g_running = false;
pthread_t g_handler;
bool g_handlerStarted = false;

// The deframer: the relay thread's alone.
struct RxState {
    PppPacket *packet = nullptr;  // the frame being assembled (partialFrame)
    uint8_t escape = 0;
    uint32_t flagState = 0;
    uint16_t fcs = kFcsInit;
    bool skipping = false;  // a frame was too long: up to the next flag
};
RxState g_rx;

// Timers: one thread keeps the four deadlines and posts each expiry to
// PPP_HANDLER, which ignores an expiry of an earlier arming. Deadlines are
// on the platform's monotonic clock (nanoseconds).
struct Timers {
    std::mutex lock;
    std::condition_variable wake;
    int64_t deadline[kTimerCount] = {};
    bool armed[kTimerCount] = {};
    uint32_t generation[kTimerCount] = {};
    bool stop = false;
    std::thread thread;
};
Timers *g_timers = nullptr;

void timer_loop(Timers *t)
{
    std::unique_lock<std::mutex> hold(t->lock);
    while (!t->stop) {
        int64_t next = INT64_MAX;
        const int64_t now = platform::monotonic_now_ns();
        for (int i = 0; i < kTimerCount; ++i) {
            if (!t->armed[i])
                continue;
            if (t->deadline[i] <= now) {
                PppMessage m;
                m.type = kMsgTimer;
                m.arg = uint8_t(i);
                m.generation = t->generation[i];
                if (ppp_send_msg(pppControl->queue, &m, sizeof(m)) == 1) {
                    t->armed[i] = false;
                    continue;
                }
                t->deadline[i] = now + 10000000;  // queue full: soon again
            }
            if (t->deadline[i] < next)
                next = t->deadline[i];
        }
        if (next == INT64_MAX)
            t->wake.wait(hold);
        else
            platform::clock_cond_wait_until(t->wake.native_handle(), t->lock.native_handle(), next);
    }
}

bool timer_current(int timer, uint32_t generation)
{
    std::lock_guard<std::mutex> hold(g_timers->lock);
    return g_timers->generation[timer] == generation;
}

void write_frame()
{
    if (modem_usb_write(pppControl->txFrame, pppControl->txFrameLength) != 0)
        kavren_log(VOSS_LOG_ERROR, "%s: write to the USB tty failed\n", "PppWriteFrame");
}

uint32_t ppp_random()
{
    // 48-bit linear congruential generator seeded with the current time.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    uint64_t x = (uint64_t(now.tv_sec) << 16 ^ uint64_t(now.tv_nsec)) & 0xFFFFFFFFFFFFull;
    x = (x * 0x5DEECE66Dull + 0xB) & 0xFFFFFFFFFFFFull;
    return uint32_t(x >> 16);
}

void handle_control_frame(PppPacket *packet)
{
    PppControl &c = *pppControl;
    const uint8_t *p = packet->data + packet->protocolOffset;
    const size_t available = packet->count - packet->protocolOffset;
    if (available < 2)
        return;
    const uint16_t protocol = be16(p);
    const uint8_t *body = p + 2;
    size_t length = available - 2;
    if (length < 4)
        return;
    const uint16_t declared = be16(body + 2);
    if (declared < 4 || declared > length) {
        kavren_log(VOSS_LOG_INFO, "%s: bad length %u of %zu, dropping\n", "pppHandler", declared, length);
        return;
    }
    length = declared;  // octets past Length are padding
    c.rxId = body[1];
    switch (protocol) {
    case kProtoLcp: lcpHandleIncomingFrame(body, length); break;
    case kProtoPap: papHandleIncomingFrame(body, length); break;
    case kProtoChap: ChapHandleIncomingFrame(body, length); break;
    case kProtoIpcp: ipcpHandleConfigReq(body, length); break;
    case kProtoIpv6cp: ipv6cpHandleConfigReq(body, length); break;
    case kProtoCcp: PppSendProtocolReject(kProtoCcp, 0, body, length); break;
    default: break;
    }
}

void handle_cp_packet(const PppPacket *packet)
{
    PppControl &c = *pppControl;
    if (c.phase != 4)
        return;
    uint8_t *t = c.txPacket;
    if (!c.compressAddrCtl) {
        *t++ = 0xFF;
        *t++ = 0x03;
    }
    *t++ = c.dataIpv6 ? kProtoIpv6 : kProtoIpv4;
    std::memcpy(t, packet->data, packet->count);
    c.txPacketLength = size_t(t - c.txPacket) + packet->count;
    PppFrameDataPacket();
    write_frame();
}

void handle_timer(int timer)
{
    switch (timer) {
    case kTimerTerminate: PppLinkDown(); break;
    case kTimerEchoTimeout: lcpHandleEchoReqTimeout(); break;
    case kTimerEchoInterval: lcpHandleEchoTimer(); break;
    case kTimerChap: chapHandleChallengeTimeout(); break;
    default: break;
    }
}

// One message; false for stop.
bool handle_message(PppMessage &m)
{
    PppControl &c = *pppControl;
    switch (m.type) {
    case kMsgStop: return false;
    case kMsgCpPacket: handle_cp_packet(m.packet); break;
    case kMsgControlFrame: handle_control_frame(m.packet); break;
    case kMsgTimer:
        if (m.arg < kTimerCount && timer_current(m.arg, m.generation))
            handle_timer(m.arg);
        break;
    case kMsgTerminate: PppTerminateLink_handler(); break;
    case kMsgReset: PppResetControl_handler(); break;
    case kMsgSetCid: c.cid = m.arg; break;
    case kMsgNetworkTerminated: c.networkTerminated = 1; break;
    case kMsgIpParams:
        if (c.ipcpOpened)
            ipcpSendConfigReq();
        break;
    default: break;
    }
    PppFreePacket(m.packet);
    m.packet = nullptr;
    return true;
}

void *pppHandler(void *)
{
    for (;;) {
        PppMessage m;
        if (ppp_recv_msg(pppControl->queue, &m, sizeof(m), -1) != 1) {
            kavren_log(VOSS_LOG_INFO, "%s: receive msg from queue error\n", "pppHandler");
            continue;
        }
        if (!handle_message(m))
            return nullptr;
    }
}

// Posts one of the stack's own messages from another thread.
void post(uint8_t type, uint8_t arg = 0)
{
    PppMessage m;
    m.type = type;
    m.arg = arg;
    if (ppp_send_msg(pppControl->queue, &m, sizeof(m)) != 1)
        kavren_log(VOSS_LOG_ERROR, "%s: queue full, message %u lost\n", "PppPost", type);
}

// A complete frame whose FCS passed (count without the FCS).
void deliver_frame(PppPacket *&packet)
{
    PppControl &c = *pppControl;
    const uint8_t *p = packet->data;
    size_t n = packet->count;
    size_t offset = 0;
    if (n >= 2 && p[0] == 0xFF && p[1] == 0x03)
        offset = 2;
    else if (!c.peerAcfc)
        return;
    if (n <= offset)
        return;
    const uint8_t first = p[offset];
    if (first & 1) {  // one-octet protocol (PFC): always a network-layer protocol
        if (first == kProtoIpv4 || first == kProtoIpv6) {
            if (c.phase == 4 && c.cid != MODEM_NO_CID)
                modem_ppprd_write(p + offset + 1, n - offset - 1);
        }
        return;
    }
    if (n < offset + 2)
        return;
    const uint16_t protocol = be16(p + offset);
    if (protocol & 0x8000) {
        packet->protocolOffset = offset;
        PppMessage m;
        m.type = kMsgControlFrame;
        m.packet = packet;
        if (ppp_send_msg(c.queue, &m, sizeof(m)) == 1)
            packet = nullptr;  // the handler owns it now
        return;
    }
    if ((protocol == kProtoIpv4 || protocol == kProtoIpv6) && c.phase == 4 && c.cid != MODEM_NO_CID)
        modem_ppprd_write(p + offset + 2, n - offset - 2);
}

}  // namespace

uint16_t ppp_fcs16(uint16_t fcs, const uint8_t *data, size_t length)
{
    size_t i = 0;
    for (; i + 4 <= length; i += 4)
        fcs = uint16_t(kFcs.s[3][(fcs ^ data[i]) & 0xFF] ^ kFcs.s[2][((fcs >> 8) ^ data[i + 1]) & 0xFF] ^
                       kFcs.s[1][data[i + 2]] ^ kFcs.s[0][data[i + 3]]);
    for (; i < length; ++i)
        fcs = uint16_t((fcs >> 8) ^ kFcs.t[(fcs ^ data[i]) & 0xFF]);
    return fcs;
}

size_t ppp_frame(const uint8_t *packet, size_t length, uint8_t *frame, uint32_t accm)
{
    uint8_t *o = frame;
    *o++ = 0x7E;
    uint16_t fcs = ppp_fcs16(kFcsInit, packet, length);
    auto put = [&](uint8_t b) {
        if (b == 0x7E || b == 0x7D || (b < 0x20 && (accm >> b & 1))) {
            *o++ = 0x7D;
            *o++ = b ^ 0x20;
        } else {
            *o++ = b;
        }
    };
    for (size_t i = 0; i < length; ++i)
        put(packet[i]);
    fcs = uint16_t(~fcs);
    put(uint8_t(fcs));
    put(uint8_t(fcs >> 8));
    *o++ = 0x7E;
    return size_t(o - frame);
}

void PppFrameControlPacket()
{
    PppControl &c = *pppControl;
    c.txFrameLength = ppp_frame(c.txPacket, c.txPacketLength, c.txFrame, 0xFFFFFFFF);
}

void PppFrameDataPacket()
{
    PppControl &c = *pppControl;
    c.txFrameLength = ppp_frame(c.txPacket, c.txPacketLength, c.txFrame, c.peerAccm);
}

PppPacket *PppAllocPacket()
{
    PppPacket *p = new (std::nothrow) PppPacket;
    if (!p)
        return nullptr;
    p->data = new (std::nothrow) uint8_t[kPacketSize];
    if (!p->data) {
        delete p;
        return nullptr;
    }
    return p;
}

void PppFreePacket(PppPacket *packet)
{
    if (!packet)
        return;
    delete[] packet->data;
    delete packet;
}

// The queue: a ring under a mutex and a counting semaphore of messages.
struct PppQueue {
    std::mutex lock;
    sem_t count;
    PppMessage *ring = nullptr;
    int capacity = 0, head = 0, used = 0;
    int packets = 0, packetSlots = 0;
};

PppQueue *ppp_create_msg_queue(int slots, size_t size)
{
    if (slots <= 0 || size != sizeof(PppMessage))
        return nullptr;
    PppQueue *q = new (std::nothrow) PppQueue;
    if (!q)
        return nullptr;
    q->capacity = 2 * slots;
    q->packetSlots = slots;
    q->ring = new (std::nothrow) PppMessage[size_t(q->capacity)];
    if (!q->ring || sem_init(&q->count, 0, 0) != 0) {
        delete[] q->ring;
        delete q;
        return nullptr;
    }
    return q;
}

int ppp_send_msg(PppQueue *queue, const PppMessage *message, size_t size)
{
    if (!queue || !message || size != sizeof(PppMessage)) {
        kavren_log(VOSS_LOG_ERROR, "%s: invalid input parameters\n", "ppp_send_msg");
        return 0;
    }
    const bool isPacket = message->type == kMsgControlFrame || message->type == kMsgCpPacket;
    {
        std::lock_guard<std::mutex> hold(queue->lock);
        if (queue->used == queue->capacity || (isPacket && queue->packets == queue->packetSlots))
            return 0;
        queue->ring[(queue->head + queue->used) % queue->capacity] = *message;
        ++queue->used;
        queue->packets += isPacket;
    }
    sem_post(&queue->count);
    return 1;
}

int ppp_recv_msg(PppQueue *queue, PppMessage *out, size_t size, int timeout)
{
    if (!queue || !out || size != sizeof(PppMessage) || (timeout != -1 && timeout != 0)) {
        kavren_log(VOSS_LOG_ERROR, "%s: invalid input parameters\n", "ppp_recv_msg");
        return 0;
    }
    if (timeout == 0) {
        if (sem_trywait(&queue->count) != 0)
            return 0;
    } else {
        while (sem_wait(&queue->count) != 0) {
        }
    }
    std::lock_guard<std::mutex> hold(queue->lock);
    *out = queue->ring[queue->head];
    queue->head = (queue->head + 1) % queue->capacity;
    --queue->used;
    queue->packets -= out->type == kMsgControlFrame || out->type == kMsgCpPacket;
    return 1;
}

void ppp_destroy_msg_queue(PppQueue *queue)
{
    if (!queue)
        return;
    PppMessage m;
    while (ppp_recv_msg(queue, &m, sizeof(m), 0) == 1)
        PppFreePacket(m.packet);
    sem_destroy(&queue->count);
    delete[] queue->ring;
    delete queue;
}

void timer_arm(Timer timer, unsigned milliseconds)
{
    Timers *t = g_timers;
    std::lock_guard<std::mutex> hold(t->lock);
    ++t->generation[timer];
    t->armed[timer] = true;
    t->deadline[timer] = platform::monotonic_now_ns() + int64_t(milliseconds) * 1000000;
    t->wake.notify_one();
}

void timer_disarm(Timer timer)
{
    Timers *t = g_timers;
    std::lock_guard<std::mutex> hold(t->lock);
    ++t->generation[timer];
    t->armed[timer] = false;
}

void ppp_send_packet(uint16_t protocol, uint8_t code, uint8_t id, const uint8_t *data, size_t length,
                     bool forceAddrCtl)
{
    PppControl &c = *pppControl;
    if (length > kPacketSize - 4)
        return;
    uint8_t *t = c.txPacket;
    // LCP never goes without address and control (RFC 1661, 6.6).
    if (!c.compressAddrCtl || forceAddrCtl || protocol == kProtoLcp) {
        *t++ = 0xFF;
        *t++ = 0x03;
    }
    t = put16(t, protocol);
    *t++ = code;
    *t++ = id;
    t = put16(t, uint16_t(length + 4));
    if (length)
        std::memcpy(t, data, length);
    c.txPacketLength = size_t(t - c.txPacket) + length;
    PppFrameControlPacket();
    write_frame();
}

void PppSendProtocolReject(uint16_t protocol, uint8_t id, const uint8_t *packet, size_t length)
{
    uint8_t data[kPacketSize];
    if (length + 2 > sizeof(data) - 8)
        return;
    put16(data, protocol);
    std::memcpy(data + 2, packet, length);
    ppp_send_packet(kProtoLcp, 8, id, data, length + 2, true);
}

size_t ppp_receive_limit()
{
    const size_t mru = std::max<size_t>(pppControl->localMru, 1500);
    return std::min(mru + 6, kPacketSize);
}

void PppResetControl_handler()
{
    PppControl &c = *pppControl;
    c.optionMask |= 1u << 1 | 1u << 2 | 1u << 3 | 1u << 5 | 1u << 7 | 1u << 8;
    c.authProtocol = PPP_PROTOCOL_PAP;
    c.peerMru = 1500;
    c.peerAccm = 0xFFFFFFFF;
    c.localMru = kLocalMru;
    c.localAccm = 0;
    c.magicValue = ppp_random();
    c.magicFromNak = 0;
    c.lcpNaks = 0;
    c.terminating = 0;
    c.compressAddrCtl = 0;
    c.txId = 0;
    c.ipcpOpened = c.ipv6cpOpened = 0;
    c.phase = 0;
    c.dataIpv6 = 0;
    c.connectAttempted = 0;
    c.networkTerminated = 0;
    c.echoFailures = 0;
    std::memset(c.peerInterfaceId, 0, sizeof(c.peerInterfaceId));
    {
        std::lock_guard<std::mutex> hold(c.paramsLock);
        c.ipcpXmitParams.IpAddress = 0;
        std::memset(c.localInterfaceId, 0, sizeof(c.localInterfaceId));
        c.ipParamsValid = 0;
    }
    c.cpDrops = 0;
    c.pcDrops = 0;
    c.cid = MODEM_NO_CID;
    for (int i = 0; i < kTimerCount; ++i)
        timer_disarm(Timer(i));
}

void PppLinkDown()
{
    PppControl &c = *pppControl;
    c.phase = 0;
    // The modem takes the PC's commands again before the context is
    // deactivated: the PC may speak AT before the CP answered.
    modem_ppp_link_ended();
    if (!c.networkTerminated)
        modem_ppp_terminate(c.cid);
    PppResetControl_handler();
}

void PppTerminateLink_handler()
{
    pppControl->terminating = 1;
    timer_arm(kTimerTerminate, 6000);
    lcpSendTerminateReq();
}

}  // namespace ppp

using namespace ppp;

namespace ppp {

void ppp_init_stack(bool threads)
{
    std::lock_guard<std::mutex> life(g_lifeLock);
    if (g_running)
        return;
    pppControl = new (std::nothrow) PppControl;
    if (!pppControl) {
        std::perror("PPP_MALLOC error");
        std::exit(1);
    }
    pppControl->queue = ppp_create_msg_queue(32, sizeof(PppMessage));
    if (!pppControl->queue) {
        kavren_log(VOSS_LOG_ERROR, "%s: create msg queue error\n", "PppInitStack");
        std::exit(1);
    }
    g_timers = new Timers;
    if (threads)
        g_timers->thread = std::thread(timer_loop, g_timers);
    g_rx = RxState{};
    g_rx.flagState = 0;
    PppResetControl_handler();  // the handler does not run yet
    if (threads) {
        const int r = pthread_create(&g_handler, nullptr, pppHandler, nullptr);
        if (r != 0) {
            errno = r;
            std::perror("pthread_create");
            ppp_destroy_msg_queue(pppControl->queue);
            std::exit(1);
        }
        g_handlerStarted = true;
    }
    pppControl->stackReady = 1;
    g_running = true;
    kavren_log(VOSS_LOG_INFO, "%s OK\n", "PppInitStack");
}

void ppp_run_pending()
{
    PppMessage m;
    while (ppp_recv_msg(pppControl->queue, &m, sizeof(m), 0) == 1)
        handle_message(m);
}

}  // namespace ppp

extern "C" void PppInitStack(void) { ppp_init_stack(true); }

extern "C" void PppDeinitStack(void)
{
    {
        std::lock_guard<std::mutex> life(g_lifeLock);
        if (!g_running)
            return;
        g_running = false;
    }
    // The relay's calls now return at once; PPP_HANDLER finishes what it
    // holds (an AT transaction ends by its own time-out) and stops.
    if (g_handlerStarted) {
        PppMessage stop;
        stop.type = kMsgStop;
        while (ppp_send_msg(pppControl->queue, &stop, sizeof(stop)) != 1)
            usleep(1000);
        pthread_join(g_handler, nullptr);
    }
    g_handlerStarted = false;
    {
        std::lock_guard<std::mutex> hold(g_timers->lock);
        g_timers->stop = true;
        g_timers->wake.notify_one();
    }
    if (g_timers->thread.joinable())
        g_timers->thread.join();
    std::lock_guard<std::mutex> life(g_lifeLock);
    delete g_timers;
    g_timers = nullptr;
    ppp_destroy_msg_queue(pppControl->queue);
    PppFreePacket(g_rx.packet);
    g_rx = RxState{};
    delete pppControl;
    pppControl = nullptr;
    kavren_log(VOSS_LOG_INFO, "%s OK\n", "PppDeinitStack");
}

extern "C" void PppTerminateLink(void)
{
    std::lock_guard<std::mutex> life(g_lifeLock);
    if (g_running)
        post(kMsgTerminate);
}

extern "C" void PppResetControl(void)
{
    std::lock_guard<std::mutex> life(g_lifeLock);
    if (!g_running)
        return;
    // The deframer is this thread's; the rest is PPP_HANDLER's, in order
    // with what it already holds.
    PppFreePacket(g_rx.packet);
    g_rx = RxState{};
    pppControl->phase = 0;
    post(kMsgReset);
}

extern "C" void PppSetCid(uint8_t cid)
{
    std::lock_guard<std::mutex> life(g_lifeLock);
    if (g_running)
        post(kMsgSetCid, cid);
}

extern "C" void PppMarkNetworkTerminated(void)
{
    std::lock_guard<std::mutex> life(g_lifeLock);
    if (g_running)
        post(kMsgNetworkTerminated);
}

extern "C" void PppUpdateIpParams(const IpParamsRecord *params)
{
    std::lock_guard<std::mutex> life(g_lifeLock);
    if (!g_running || !params)
        return;
    IpcpUpdateIpParams(params);
    post(kMsgIpParams);
}

extern "C" void PppRelayMessageFromComm(const uint8_t *bytes, int count)
{
    std::lock_guard<std::mutex> life(g_lifeLock);
    if (!g_running || !bytes || count <= 0 || pppControl->phase != 4)
        return;
    PppPacket *p = PppAllocPacket();
    if (!p) {
        kavren_log(VOSS_LOG_INFO, "%s: Dropped %d CP packets\n", "PppRelayMessageFromComm",
                   int(++pppControl->cpDrops));
        return;
    }
    p->count = std::min(size_t(count), kPacketSize);
    std::memcpy(p->data, bytes, p->count);
    PppMessage m;
    m.type = kMsgCpPacket;
    m.packet = p;
    if (ppp_send_msg(pppControl->queue, &m, sizeof(m)) != 1)
        PppFreePacket(p);
}

extern "C" void PppMessageReq(const uint8_t *bytes, int count)
{
    std::lock_guard<std::mutex> life(g_lifeLock);
    if (!g_running || !bytes || count <= 0)
        return;
    PppControl &c = *pppControl;
    RxState &rx = g_rx;
    const uint8_t *in = bytes;
    const uint8_t *const end = bytes + count;
    const size_t limit = ppp_receive_limit();

    while (in < end) {
        if (rx.skipping) {
            const void *flag = std::memchr(in, 0x7E, size_t(end - in));
            if (!flag)
                return;
            in = static_cast<const uint8_t *>(flag);
            rx.skipping = false;
        }
        if (!rx.packet) {
            rx.packet = PppAllocPacket();
            if (!rx.packet) {
                kavren_log(VOSS_LOG_INFO, "%s: Dropped %d AP packets\n", "PppMessageReq", int(++c.pcDrops));
                return;
            }
            rx.packet->count = 0;
            rx.fcs = kFcsInit;
            rx.escape = 0;
        }
        PppPacket *p = rx.packet;
        bool complete = false, tooLong = false;
        uint16_t fcs = rx.fcs;
        while (in < end) {
            const uint8_t b = *in++;
            if (b == 0x7E) {
                if (rx.flagState == 0) {
                    rx.flagState = 1;
                } else if (p->count > 0) {
                    complete = true;
                    break;
                }
                continue;
            }
            if (b == 0x7D) {
                rx.escape = 1;
                continue;
            }
            if (p->count >= limit) {
                tooLong = true;
                break;
            }
            if (rx.escape) {
                const uint8_t v = b ^ 0x20;
                rx.escape = 0;
                p->data[p->count++] = v;
                fcs = uint16_t((fcs >> 8) ^ kFcs.t[(fcs ^ v) & 0xFF]);
                continue;
            }
            // A run of plain octets, as far as the next flag or escape
            // and the room left.
            const uint8_t *run = in - 1;
            const uint8_t *stop = run + std::min(size_t(end - run), limit - p->count);
            const uint8_t *q = in;
            while (q < stop && *q != 0x7E && *q != 0x7D)
                ++q;
            const size_t n = size_t(q - run);
            std::memcpy(p->data + p->count, run, n);
            p->count += n;
            fcs = ppp_fcs16(fcs, run, n);
            in = q;
        }
        rx.fcs = fcs;
        if (tooLong) {
            kavren_log(VOSS_LOG_INFO, "%s: Message too long, dropping...,length=%d mru=%d\n", "PppMessageReq", 65535,
                       int(c.localMru));
            PppFreePacket(rx.packet);
            rx.packet = nullptr;
            rx.escape = 0;
            rx.flagState = 1;
            rx.skipping = true;
            continue;
        }
        if (!complete) {
            if (rx.flagState == 1)
                return;  // partialFrame: continued by the next call
            kavren_log(VOSS_LOG_INFO, "%s: Bad message, not a ppp frame, dropping message\n", "PppMessageReq");
            PppFreePacket(rx.packet);
            rx.packet = nullptr;
            return;
        }
        if (fcs != kFcsGood || p->count < 3) {
            kavren_log(VOSS_LOG_INFO, "%s: Wrong checksum, dropping message:%x\n", "PppMessageReq", unsigned(fcs));
        } else {
            p->count -= 2;
            deliver_frame(rx.packet);
        }
        if (rx.packet) {  // not queued: reused for the next frame
            rx.packet->count = 0;
            rx.fcs = kFcsInit;
        }
        rx.escape = 0;
        rx.flagState = 1;
    }
}

extern "C" void PppRegisterOps(PppStackOps *ops)
{
    *ops = PppStackOps{PppInitStack,    PppDeinitStack,          PppTerminateLink,
                       PppResetControl, PppSetCid,               PppMarkNetworkTerminated,
                       PppMessageReq,   PppRelayMessageFromComm, PppUpdateIpParams};
}
