// dialupd's PPP stack: the process-wide link record, the message queue,
// the timers and the packet builders shared by the LCP, PAP, CHAP, IPCP
// and IPv6CP handlers. Every handler and builder runs on PPP_HANDLER; the
// relay thread only deframes, queues and writes the PC's IP packets.
#ifndef DIALUPD_PPP_INTERNAL_H
#define DIALUPD_PPP_INTERNAL_H

#include <dialupd/dialupd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace ppp {

inline constexpr size_t kPacketSize = 3072;
inline constexpr uint16_t kProtoLcp = 0xC021, kProtoPap = 0xC023, kProtoChap = 0xC223;
inline constexpr uint16_t kProtoIpcp = 0x8021, kProtoIpv6cp = 0x8057, kProtoCcp = 0x80FD;
inline constexpr uint8_t kProtoIpv4 = 0x21, kProtoIpv6 = 0x57;
inline constexpr uint16_t kFcsInit = 0xFFFF, kFcsGood = 0xF0B8;
inline constexpr uint32_t kMagicXor = 0x7EA5A57E;
inline constexpr int kMaxRejects = 10;
// The phone's MRU as it asks for it, and the largest a Nak may make it:
// a frame of it with address, control, protocol and FCS fits a packet.
inline constexpr uint16_t kLocalMru = 1600;
inline constexpr uint16_t kMaxLocalMru = kPacketSize - 6;
// Configure-Naks of one link before the phone gives the link up.
inline constexpr int kMaxLcpNaks = 10;

struct PppPacket {
    uint8_t *data = nullptr;
    size_t count = 0;
    size_t protocolOffset = 0;  // control frames: where the protocol field starts
};
PppPacket *PppAllocPacket();
void PppFreePacket(PppPacket *packet);

enum MessageType : uint8_t {
    kMsgControlFrame = 0,
    kMsgCpPacket = 1,
    kMsgStop = 2,
    kMsgTimer = 3,      // arg: timer, generation: which arming
    kMsgTerminate = 4,  // PppTerminateLink from another thread
    kMsgReset = 5,
    kMsgSetCid = 6,
    kMsgNetworkTerminated = 7,
    kMsgIpParams = 8,   // the CP's parameters were stored
};
struct PppMessage {
    PppPacket *packet = nullptr;
    uint8_t type = 0;
    uint8_t arg = 0;
    uint32_t generation = 0;
};

struct PppQueue;
// Packets (types 0 and 1) take at most slots places; the stack's own
// messages have as many again, so a flood never costs a timer or a stop.
PppQueue *ppp_create_msg_queue(int slots, size_t size);
int ppp_send_msg(PppQueue *queue, const PppMessage *message, size_t size);
int ppp_recv_msg(PppQueue *queue, PppMessage *out, size_t size, int timeout);
void ppp_destroy_msg_queue(PppQueue *queue);

enum Timer { kTimerTerminate = 0, kTimerEchoTimeout = 1, kTimerEchoInterval = 2, kTimerChap = 3, kTimerCount = 4 };
void timer_arm(Timer timer, unsigned milliseconds);
void timer_disarm(Timer timer);

struct IpcpXmitParams {
    uint32_t IpAddress = 0, primaryDns = 0, secondaryDns = 0;  // host order
};

struct PppControl {
    PppQueue *queue = nullptr;
    // Read by the relay thread, written by PPP_HANDLER.
    std::atomic<uint32_t> phase{0};
    std::atomic<uint8_t> cid{MODEM_NO_CID};
    std::atomic<uint16_t> peerMru{1500};
    std::atomic<uint16_t> localMru{kLocalMru};  // what the phone asks for (a Nak may change it)
    std::atomic<uint8_t> peerAcfc{0};
    std::atomic<uint32_t> cpDrops{0}, pcDrops{0};

    // PPP_HANDLER only.
    uint8_t connectAttempted = 0, networkTerminated = 0;
    uint32_t dataIpv6 = 0;
    uint8_t rxId = 0, txId = 0;
    uint32_t peerMagic = 0, magicValue = 0;
    uint8_t magicFromNak = 0;        // the PC's Nak chose magicValue
    uint32_t localAccm = 0;          // the ACCM the phone asks for
    uint8_t lcpNaks = 0;             // Configure-Naks of this link
    uint8_t terminating = 0;         // our Terminate-Request is out
    uint32_t peerAccm = 0xFFFFFFFF;  // what the PC asked us to escape in data frames
    uint32_t optionMask = 0;
    uint16_t authProtocol = PPP_PROTOCOL_PAP;
    uint8_t compressAddrCtl = 0, echoFailures = 0, chapRetries = 0;
    uint8_t ipcpOpened = 0, ipv6cpOpened = 0;
    uint32_t requestedIp = 0;
    uint8_t peerInterfaceId[8] = {};
    struct {
        char user[PPP_AUTH_FIELD];
        char password[PPP_AUTH_FIELD];
    } pap = {};
    uint8_t txPacket[kPacketSize + 8] = {};
    size_t txPacketLength = 0;
    uint8_t txFrame[2 * (kPacketSize + 8 + 2) + 2] = {};
    size_t txFrameLength = 0;

    // Written by updateIpParams on the relay thread: paramsLock.
    std::mutex paramsLock;
    IpcpXmitParams ipcpXmitParams;
    uint8_t localInterfaceId[8] = {};
    uint8_t ipParamsValid = 0;

    std::atomic<uint8_t> stackReady{0};
};
extern PppControl *pppControl;

// FCS-16 of RFC 1662 and the two framers. The frame buffer holds at least
// 2 * (length + 2) + 2 octets. Control frames escape every octet below
// 0x20; data frames those the PC's ACCM names, plus 0x7D and 0x7E.
uint16_t ppp_fcs16(uint16_t fcs, const uint8_t *data, size_t length);
size_t ppp_frame(const uint8_t *packet, size_t length, uint8_t *frame, uint32_t accm);
void PppFrameControlPacket();
void PppFrameDataPacket();

// Packet building: header (address and control unless compressAddrCtl or
// forced), protocol, code, identifier, length, data; framed and written.
void ppp_send_packet(uint16_t protocol, uint8_t code, uint8_t id, const uint8_t *data, size_t length,
                     bool forceAddrCtl = false);

void PppResetControl_handler();
void PppLinkDown();
void PppTerminateLink_handler();
// LCP Protocol-Reject of protocol, carrying the rejected packet.
void PppSendProtocolReject(uint16_t protocol, uint8_t id, const uint8_t *packet, size_t length);
// The inbound frame limit: the phone's own MRU (at least 1500, RFC 1661
// 6.1) with address, control, protocol and FCS.
size_t ppp_receive_limit();

// Handlers get the packet from its code octet on, already checked to hold
// at least 4 octets and trimmed to its Length.
void lcpHandleIncomingFrame(const uint8_t *packet, size_t length);
void lcpSendConfigReq();
void lcpSendTerminateReq();
void lcpSendEchoReq();
void lcpHandleEchoReqTimeout();
void lcpHandleEchoTimer();
void lcpStartEchoTimer();
void papHandleIncomingFrame(const uint8_t *packet, size_t length);
void chapSendChallenge();
void chapHandleChallengeTimeout();
void ChapHandleIncomingFrame(const uint8_t *packet, size_t length);
void ipcpHandleConfigReq(const uint8_t *packet, size_t length);
void ipv6cpHandleConfigReq(const uint8_t *packet, size_t length);
void ipcpSendConfigReq();
void IpcpUpdateIpParams(const IpParamsRecord *record);

inline uint16_t be16(const uint8_t *p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t be32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
inline uint8_t *put16(uint8_t *p, uint16_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
    return p + 2;
}
inline uint8_t *put32(uint8_t *p, uint32_t v)
{
    put16(p, uint16_t(v >> 16));
    return put16(p + 2, uint16_t(v));
}

// Walks a packet's options: true while one more well-formed option is
// there; a length below 2 or one running past the end sets bad.
struct OptionWalk {
    const uint8_t *p, *end;
    bool bad = false;
    bool next(const uint8_t *&option, uint8_t &type, uint8_t &length)
    {
        if (p >= end)
            return false;
        if (end - p < 2 || p[1] < 2 || p[1] > end - p) {
            bad = true;
            return false;
        }
        option = p;
        type = p[0];
        length = p[1];
        p += length;
        return true;
    }
};

// Without threads (the fuzz target): ppp_run_pending handles what the
// queue holds on the caller's thread; timers never expire.
void ppp_init_stack(bool threads);
void ppp_run_pending();

}  // namespace ppp

// The nine operations.
extern "C" {
void PppInitStack(void);
void PppDeinitStack(void);
void PppTerminateLink(void);
void PppResetControl(void);
void PppSetCid(uint8_t cid);
void PppMarkNetworkTerminated(void);
void PppMessageReq(const uint8_t *bytes, int count);
void PppRelayMessageFromComm(const uint8_t *bytes, int count);
void PppUpdateIpParams(const IpParamsRecord *params);
}

#endif
