// LCP (RFC 1661), PAP (RFC 1334) and CHAP (RFC 1994) on PPP_HANDLER.
#include "ppp_internal.h"

#include <voss/voss.h>

#include <cstring>

namespace ppp {

namespace {

constexpr uint8_t kChallengeValue[5] = {'T', 'q', 'P', 'P', 'P'};
constexpr char kChapName[] = "Tolquin PPP";
constexpr size_t kChapNameField = 50;
constexpr char kChapSuccess[] = "Authentication Successful";
constexpr char kPapRefused[] = "Authentication failed";

uint8_t next_tx_id() { return pppControl->txId++; }

// Whether the PC's option is one we take, and its effect. A known type
// with the wrong length is not taken.
bool lcp_accept(const uint8_t *option, uint8_t type, uint8_t length)
{
    PppControl &c = *pppControl;
    switch (type) {
    case 1:
        if (length != 4)
            return false;
        c.peerMru = be16(option + 2);
        return true;
    case 2:
        if (length != 6)
            return false;
        c.peerAccm = be32(option + 2);
        return true;
    case 3: return length >= 4;
    case 5:
        if (length != 6)
            return false;
        c.peerMagic = be32(option + 2);
        return true;
    case 7: return length == 2;
    case 8:
        if (length != 2)
            return false;
        c.peerAcfc = 1;
        return true;
    default: return false;
    }
}

void lcp_configure_request(const uint8_t *packet, size_t length)
{
    PppControl &c = *pppControl;
    OptionWalk walk{packet + 4, packet + length};
    const uint8_t *option = nullptr;
    uint8_t type = 0, optionLength = 0;
    while (walk.next(option, type, optionLength)) {
        if (!lcp_accept(option, type, optionLength)) {
            ppp_send_packet(kProtoLcp, 4, c.rxId, option, optionLength);
            return;
        }
    }
    if (walk.bad) {
        kavren_log(VOSS_LOG_INFO, "%s: malformed option list, dropping\n", "lcpHandleIncomingFrame");
        return;
    }
    ppp_send_packet(kProtoLcp, 2, c.rxId, packet + 4, length - 4);
    lcpSendConfigReq();
}

// A Configure-Nak, option by option (RFC 1661 5.3): suggested values the
// phone can use are taken, the rest of its request stays. false: the link
// has to end.
bool lcp_configure_nak(const uint8_t *packet, size_t length)
{
    PppControl &c = *pppControl;
    OptionWalk walk{packet + 4, packet + length};
    const uint8_t *option = nullptr;
    uint8_t type = 0, optionLength = 0;
    while (walk.next(option, type, optionLength)) {
        switch (type) {
        case 1:  // MRU: a size the phone can receive, else the default
            if (optionLength == 4 && be16(option + 2) >= 128 && be16(option + 2) <= kMaxLocalMru)
                c.localMru = be16(option + 2);
            else
                c.optionMask &= ~(1u << 1);
            break;
        case 2:  // ACCM: the deframer takes any escaping
            if (optionLength == 6)
                c.localAccm = be32(option + 2);
            break;
        case 3: {  // authentication: CHAP with MD5 when asked or when PAP is refused
            const bool chapMd5 = optionLength == 5 && be16(option + 2) == PPP_PROTOCOL_CHAP && option[4] == 5;
            const bool pap = optionLength == 4 && be16(option + 2) == PPP_PROTOCOL_PAP;
            if (c.authProtocol == PPP_PROTOCOL_PAP && (chapMd5 || !pap)) {
                c.authProtocol = PPP_PROTOCOL_CHAP;
                c.optionMask |= 1u << 3;
            } else {
                kavren_log(VOSS_LOG_INFO, "%s: the PC refuses our authentication, terminating\n",
                           "lcpHandleIncomingFrame");
                return false;
            }
            break;
        }
        case 5:  // Magic-Number: the PC saw its own number
            if (optionLength == 6) {
                const uint32_t suggested = be32(option + 2);
                c.magicValue = suggested != c.peerMagic && suggested != 0 ? suggested : c.magicValue ^ 0x5A5AA5A5u;
                c.magicFromNak = 1;
            }
            break;
        case 7:
        case 8:  // no value to change: taken as a Reject
            c.optionMask &= ~(1u << type);
            break;
        default: break;  // an option the phone did not ask for
        }
    }
    if (walk.bad) {
        kavren_log(VOSS_LOG_INFO, "%s: malformed Nak, dropping\n", "lcpHandleIncomingFrame");
        return true;
    }
    if (++c.lcpNaks > kMaxLcpNaks) {
        kavren_log(VOSS_LOG_INFO, "%s: configuration does not converge, terminating\n", "lcpHandleIncomingFrame");
        return false;
    }
    lcpSendConfigReq();
    return true;
}

}  // namespace

void lcpSendConfigReq()
{
    PppControl &c = *pppControl;
    if (!c.magicFromNak)
        c.magicValue = c.peerMagic ^ kMagicXor;
    uint8_t data[32];
    uint8_t *o = data;
    const uint32_t m = c.optionMask;
    if (m & 1u << 1) {
        *o++ = 1, *o++ = 4;
        o = put16(o, c.localMru);
    }
    if (m & 1u << 2) {
        *o++ = 2, *o++ = 6;
        o = put32(o, c.localAccm);
    }
    if (m & 1u << 3) {
        if (c.authProtocol == PPP_PROTOCOL_PAP) {
            *o++ = 3, *o++ = 4;
            o = put16(o, PPP_PROTOCOL_PAP);
        } else if (c.authProtocol == PPP_PROTOCOL_CHAP) {
            *o++ = 3, *o++ = 5;
            o = put16(o, PPP_PROTOCOL_CHAP);
            *o++ = 5;  // MD5
        }
    }
    if (m & 1u << 5) {
        *o++ = 5, *o++ = 6;
        o = put32(o, c.magicValue);
    }
    if (m & 1u << 7)
        *o++ = 7, *o++ = 2;
    if (m & 1u << 8)
        *o++ = 8, *o++ = 2;
    ppp_send_packet(kProtoLcp, 1, next_tx_id(), data, size_t(o - data));
}

void lcpSendTerminateReq()
{
    timer_disarm(kTimerEchoTimeout);
    timer_disarm(kTimerEchoInterval);
    ppp_send_packet(kProtoLcp, 5, next_tx_id(), nullptr, 0);
}

void lcpSendEchoReq()
{
    PppControl &c = *pppControl;
    uint8_t data[4];
    put32(data, c.magicValue);
    ppp_send_packet(kProtoLcp, 9, next_tx_id(), data, 4);
    timer_arm(kTimerEchoTimeout, 3000);
}

void lcpHandleEchoReqTimeout()
{
    PppControl &c = *pppControl;
    if (c.echoFailures <= 9) {
        ++c.echoFailures;
        lcpSendEchoReq();
        return;
    }
    kavren_log(VOSS_LOG_INFO, "%s: %d echo requests failed on timeout,send terminate request\n",
               "lcpHandleEchoReqTimeout", int(c.echoFailures));
    PppTerminateLink_handler();
}

void lcpHandleEchoTimer()
{
    if (pppControl->stackReady)
        lcpSendEchoReq();
}

void lcpStartEchoTimer() { timer_arm(kTimerEchoInterval, 3000); }

void lcpHandleIncomingFrame(const uint8_t *packet, size_t length)
{
    PppControl &c = *pppControl;
    switch (packet[0]) {
    case 1: lcp_configure_request(packet, length); break;
    case 2:  // Configure-Ack
        c.optionMask |= 1u << 7;
        c.compressAddrCtl = (c.optionMask & 1u << 8) ? 1 : 0;
        c.optionMask |= 1u << 8;
        if (c.authProtocol == PPP_PROTOCOL_CHAP)
            chapSendChallenge();
        break;
    case 3:  // Configure-Nak
        if (!lcp_configure_nak(packet, length))
            PppTerminateLink_handler();
        break;
    case 4: {  // Configure-Reject
        OptionWalk walk{packet + 4, packet + length};
        const uint8_t *option = nullptr;
        uint8_t type = 0, optionLength = 0;
        uint32_t mask = c.optionMask;
        while (walk.next(option, type, optionLength))
            if (type < 32)
                mask &= ~(1u << type);
        if (walk.bad)
            break;
        c.optionMask = mask;
        lcpSendConfigReq();
        break;
    }
    case 5:  // Terminate-Request
        for (int i = 0; i < kTimerCount; ++i)
            timer_disarm(Timer(i));
        ppp_send_packet(kProtoLcp, 6, c.rxId, nullptr, 0, true);
        PppLinkDown();
        break;
    case 6:  // Terminate-Ack: only of our own request (RFC 1661 4.1)
        if (!c.terminating)
            break;
        timer_disarm(kTimerTerminate);
        timer_disarm(kTimerChap);
        PppLinkDown();
        break;
    case 9: {  // Echo-Request: the reply carries our own magic number
        if (length < 8)
            break;
        uint8_t data[kPacketSize];
        std::memcpy(data, packet + 4, length - 4);
        put32(data, c.magicValue);
        ppp_send_packet(kProtoLcp, 10, c.rxId, data, length - 4);
        break;
    }
    case 10:  // Echo-Reply
        timer_disarm(kTimerEchoTimeout);
        c.echoFailures = 0;
        timer_arm(kTimerEchoInterval, 3000);
        break;
    default: break;  // Code-Reject, Protocol-Reject, Discard-Request, other codes
    }
}

void papHandleIncomingFrame(const uint8_t *packet, size_t length)
{
    PppControl &c = *pppControl;
    if (packet[0] != 1)
        return;
    std::memset(&c.pap, 0, sizeof(c.pap));
    const uint8_t *p = packet + 4;
    const uint8_t *end = packet + length;
    if (p < end) {
        const size_t userLength = *p++;
        if (userLength > size_t(end - p)) {
            kavren_log(VOSS_LOG_INFO, "%s: Peer-ID past the packet, dropping\n", "papHandleIncomingFrame");
            return;
        }
        std::memcpy(c.pap.user, p, userLength);  // at most 255: fits with its NUL
        p += userLength;
        if (userLength != 0 && p < end) {
            const size_t passwordLength = *p++;
            if (passwordLength > size_t(end - p)) {
                std::memset(&c.pap, 0, sizeof(c.pap));
                kavren_log(VOSS_LOG_INFO, "%s: Password past the packet, dropping\n", "papHandleIncomingFrame");
                return;
            }
            std::memcpy(c.pap.password, p, passwordLength);
        }
    }
    const PppAuthRequest auth{PPP_PROTOCOL_PAP, c.pap.user};
    if (modem_ppp_authenticate(c.cid, &auth) == 1) {
        const uint8_t ack[2] = {0, 0};
        ppp_send_packet(kProtoPap, 2, c.rxId, ack, 2);
        return;
    }
    // The network refused the credentials (or never answered): the PC is
    // told so and the link ends (RFC 1334 2.2.1).
    kavren_log(VOSS_LOG_INFO, "%s: the CP refused the credentials\n", "papHandleIncomingFrame");
    uint8_t nak[1 + sizeof(kPapRefused) - 1];
    nak[0] = sizeof(kPapRefused) - 1;
    std::memcpy(nak + 1, kPapRefused, sizeof(kPapRefused) - 1);
    ppp_send_packet(kProtoPap, 3, c.rxId, nak, sizeof(nak));
    PppTerminateLink_handler();
}

void chapSendChallenge()
{
    uint8_t data[1 + sizeof(kChallengeValue) + kChapNameField] = {};
    data[0] = sizeof(kChallengeValue);
    std::memcpy(data + 1, kChallengeValue, sizeof(kChallengeValue));
    std::memcpy(data + 1 + sizeof(kChallengeValue), kChapName, sizeof(kChapName) - 1);
    ppp_send_packet(kProtoChap, 1, next_tx_id(), data, sizeof(data));
    timer_arm(kTimerChap, 6000);
}

void chapHandleChallengeTimeout()
{
    PppControl &c = *pppControl;
    if (++c.chapRetries > 9) {
        PppTerminateLink_handler();
        return;
    }
    chapSendChallenge();
}

void ChapHandleIncomingFrame(const uint8_t *packet, size_t length)
{
    PppControl &c = *pppControl;
    if (packet[0] != 2) {
        kavren_log(VOSS_LOG_ERROR, "%s: received ChapMessageS->Type = %d\n", "ChapHandleIncomingFrame", packet[0]);
        return;
    }
    const size_t valueLength = length > 4 ? packet[4] : 0;
    if (length < 5 || valueLength > length - 5) {
        kavren_log(VOSS_LOG_INFO, "%s: response value past the packet, dropping\n", "chapHandleAuthenticateResponse");
        return;  // the challenge goes again at its time-out
    }
    timer_disarm(kTimerChap);
    if (valueLength > 50) {
        kavren_log(VOSS_LOG_INFO, "[PPP] %s: responseValueLength greater than %d\n", "chapHandleAuthenticateResponse",
                   50);
        PppTerminateLink_handler();
        return;
    }
    ppp_send_packet(kProtoChap, 3, c.rxId, reinterpret_cast<const uint8_t *>(kChapSuccess), sizeof(kChapSuccess) - 1);
}

}  // namespace ppp
