// IPCP (RFC 1332 with the DNS options of RFC 1877) and IPv6CP (RFC 5072):
// the addresses come from the CP, asked for at the first request.
#include "ppp_internal.h"

#include <voss/voss.h>

#include <cstring>

namespace ppp {

namespace {

struct RejectList {
    const uint8_t *option[kMaxRejects];
    uint8_t length[kMaxRejects];
    int count = 0;
    void add(const uint8_t *o, uint8_t l)
    {
        if (count < kMaxRejects) {
            option[count] = o;
            length[count++] = l;
        }
    }
};

void send_reject(uint16_t protocol, const RejectList &list)
{
    uint8_t data[kMaxRejects * 255];
    size_t n = 0;
    for (int i = 0; i < list.count; ++i) {
        std::memcpy(data + n, list.option[i], list.length[i]);
        n += list.length[i];
    }
    ppp_send_packet(protocol, 4, pppControl->rxId, data, n);
}

struct Params {
    IpcpXmitParams ip;
    uint8_t interfaceId[8];
    uint8_t valid;
};
Params snapshot()
{
    PppControl &c = *pppControl;
    std::lock_guard<std::mutex> hold(c.paramsLock);
    Params p{c.ipcpXmitParams, {}, c.ipParamsValid};
    std::memcpy(p.interfaceId, c.localInterfaceId, 8);
    return p;
}

void network_layer_start(const char *handler)
{
    PppControl &c = *pppControl;
    if (c.connectAttempted)
        return;
    c.connectAttempted = 1;
    if (!modem_ppp_connect(c.cid)) {
        kavren_log(VOSS_LOG_INFO, "%s: ppp connect fail\n", handler);
        c.networkTerminated = 1;
        PppTerminateLink_handler();
        return;
    }
    if (!modem_ppp_get_ip(c.cid)) {
        kavren_log(VOSS_LOG_ERROR, "%s: get ip error, cid: %d\n", handler, int(c.cid));
        PppTerminateLink_handler();
    }
}

bool all_zero(const uint8_t *id) { return std::memcmp(id, "\0\0\0\0\0\0\0\0", 8) == 0; }

}  // namespace

void IpcpUpdateIpParams(const IpParamsRecord *record)
{
    PppControl &c = *pppControl;
    {
        std::lock_guard<std::mutex> hold(c.paramsLock);
        c.ipcpXmitParams.IpAddress = record->ipv4Address;
        c.ipcpXmitParams.primaryDns = record->primaryDns;
        c.ipcpXmitParams.secondaryDns = record->secondaryDns;
        std::memcpy(c.localInterfaceId, record->interfaceId, 8);
        c.ipParamsValid = 1;
    }
    kavren_log(VOSS_LOG_INFO, "%s: ipAddress: %x\n", "IpcpUpdateIpParams", record->ipv4Address);
    kavren_log(VOSS_LOG_INFO, "%s: primarydns: %x\n", "IpcpUpdateIpParams", record->primaryDns);
    kavren_log(VOSS_LOG_INFO, "%s: secondarydns: %x\n", "IpcpUpdateIpParams", record->secondaryDns);
    const uint8_t *i = record->interfaceId;
    kavren_log(VOSS_LOG_INFO, "[%s] IPV6CP_XMIT_INTERFACE_ID: %02x%02x:%02x%02x:%02x%02x:%02x%02x\n",
               "IpcpUpdateIpParams", i[0], i[1], i[2], i[3], i[4], i[5], i[6], i[7]);
}

void ipcpSendConfigReq()
{
    PppControl &c = *pppControl;
    uint8_t data[6] = {3, 6};
    put32(data + 2, snapshot().ip.IpAddress);
    ppp_send_packet(kProtoIpcp, 1, c.txId++, data, sizeof(data));
}

void ipcpHandleConfigReq(const uint8_t *packet, size_t length)
{
    PppControl &c = *pppControl;
    const uint8_t code = packet[0];
    if (code == 2) {
        c.ipcpOpened = 1;
        c.phase = 4;
        c.dataIpv6 = 0;
        if (c.stackReady)
            lcpStartEchoTimer();
        return;
    }
    if (code != 1)
        return;
    const Params params = snapshot();
    if (params.valid && params.ip.IpAddress == 0) {
        // No IPv4 in this context: IPCP is refused whole, so the PC closes
        // it instead of asking again without end.
        kavren_log(VOSS_LOG_INFO, "%s: no IPv4 address for this context, Protocol-Reject\n", "ipcpHandleConfigReq");
        PppSendProtocolReject(kProtoIpcp, c.txId++, packet, length);
        return;
    }
    RejectList rejects;
    OptionWalk walk{packet + 4, packet + length};
    const uint8_t *option = nullptr;
    uint8_t type = 0, optionLength = 0;
    uint32_t requested = c.requestedIp;
    while (walk.next(option, type, optionLength)) {
        if ((type == 0x81 || type == 0x83) && optionLength == 6)
            ;
        else if (type == 3 && optionLength == 6)
            requested = be32(option + 2);
        else
            rejects.add(option, optionLength);
    }
    if (walk.bad) {
        kavren_log(VOSS_LOG_INFO, "%s: malformed option list, dropping\n", "ipcpHandleConfigReq");
        return;
    }
    c.requestedIp = requested;
    if (rejects.count > 0) {
        send_reject(kProtoIpcp, rejects);
        return;
    }
    if (params.ip.IpAddress == 0) {
        send_reject(kProtoIpcp, RejectList{});
        network_layer_start("ipcpHandleConfigReq");
        return;
    }
    if (c.requestedIp != 0) {
        ppp_send_packet(kProtoIpcp, 2, c.rxId, packet + 4, length - 4);
        ipcpSendConfigReq();
        return;
    }
    kavren_log(VOSS_LOG_INFO, "%s: ipRemoteAddress: %x, pppControl->ipcpXmitParams.IpAddress : %x\n",
               "ipcpHandleConfigReq", 0u, params.ip.IpAddress);
    uint8_t nak[18] = {3, 6};
    put32(nak + 2, params.ip.IpAddress);
    nak[6] = 0x81, nak[7] = 6;
    put32(nak + 8, params.ip.primaryDns);
    nak[12] = 0x83, nak[13] = 6;
    put32(nak + 14, params.ip.secondaryDns);
    ppp_send_packet(kProtoIpcp, 3, c.rxId, nak, sizeof(nak));
}

void ipv6cpHandleConfigReq(const uint8_t *packet, size_t length)
{
    PppControl &c = *pppControl;
    if (packet[0] != 1)
        return;
    const Params params = snapshot();
    if (params.valid && all_zero(params.interfaceId)) {
        // No IPv6 in this context (RFC 5072 never Naks a zero identifier):
        // IPv6CP is refused whole and the PC closes it.
        kavren_log(VOSS_LOG_INFO, "%s: no IPv6 address for this context, Protocol-Reject\n",
                   "ipv6cpHandleConfigReq");
        PppSendProtocolReject(kProtoIpv6cp, c.txId++, packet, length);
        return;
    }
    RejectList rejects;
    OptionWalk walk{packet + 4, packet + length};
    const uint8_t *option = nullptr;
    uint8_t type = 0, optionLength = 0;
    uint8_t peerId[8];
    std::memcpy(peerId, c.peerInterfaceId, 8);
    while (walk.next(option, type, optionLength)) {
        if (type == 1 && optionLength == 10)
            std::memcpy(peerId, option + 2, 8);
        else
            rejects.add(option, optionLength);
    }
    if (walk.bad) {
        kavren_log(VOSS_LOG_INFO, "%s: malformed option list, dropping\n", "ipv6cpHandleConfigReq");
        return;
    }
    std::memcpy(c.peerInterfaceId, peerId, 8);
    if (rejects.count > 0) {
        send_reject(kProtoIpv6cp, rejects);
        return;
    }
    if (!params.valid) {
        send_reject(kProtoIpv6cp, RejectList{});
        network_layer_start("ipv6cpHandleConfigReq");
        return;
    }
    if (std::memcmp(c.peerInterfaceId, params.interfaceId, 8) != 0) {
        uint8_t nak[10] = {1, 10};
        std::memcpy(nak + 2, params.interfaceId, 8);
        ppp_send_packet(kProtoIpv6cp, 3, c.rxId, nak, sizeof(nak));
        return;
    }
    ppp_send_packet(kProtoIpv6cp, 2, c.rxId, packet + 4, length - 4);
    c.phase = 4;
    c.ipv6cpOpened = 1;
    c.dataIpv6 = 1;
    if (c.stackReady)
        lcpStartEchoTimer();
}

}  // namespace ppp
