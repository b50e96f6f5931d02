// The AT transactions the PPP stack runs on the CP's dial-up channel while
// the PC is in data mode, the parser of the CP's replies, and the
// bookkeeping of sys.ppp.cid.
#include "modem.h"

#include <cutils/properties.h>
#include <voss/voss.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <strings.h>

namespace {

bool starts_with(const char *line, size_t length, const char *prefix)
{
    const size_t n = std::strlen(prefix);
    return length >= n && strncasecmp(line, prefix, n) == 0;
}

void set_cid_property(const char *value)
{
    property_set(kCidProperty, value);
}

// sys.ppp.cid back to the context that was up before this dial, or none.
void restore_cid_property()
{
    const uint8_t previous = previousCid;
    if (previous != MODEM_NO_CID && previous != modemControl.modem_current_cid) {
        char text[8];
        std::snprintf(text, sizeof(text), "%u", unsigned(previous) + 1);
        set_cid_property(text);
    } else {
        set_cid_property("-1");
    }
}

void drain_responses()
{
    while (sem_trywait(&modemControl.atResponse) == 0) {
    }
}

// Sends command and waits for its final reply: atResult, or -1 on time-out.
int at_transaction(const char *name, const char *command, size_t length, int seconds, bool clearIp,
                   bool traceCommand)
{
    {
        std::lock_guard<std::mutex> hold(atLock);
        if (clearIp) {
            modemControl.ipv4Address = modemControl.primaryDns = modemControl.secondaryDns = 0;
            std::memset(modemControl.ipv6Address, 0, sizeof(modemControl.ipv6Address));
        }
        modemControl.atResult = 0;
    }
    if (traceCommand) {
        at_dump_string(name, command, length);
        at_dump_buffer(name, command, length);
    }
    // A reply that came after an earlier transaction gave up is not ours.
    drain_responses();
    atWaiting = 1;
    modem_cp_write(command, length);

    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += seconds;
    int r;
    while ((r = sem_clockwait(&modemControl.atResponse, CLOCK_MONOTONIC, &until)) != 0 && errno == EINTR) {
    }
    if (r != 0) {
        atWaiting = 0;
        drain_responses();
        kavren_log(VOSS_LOG_ERROR, "%s: sem wait for atcmd_response fail\n", name);
        return -1;
    }
    std::lock_guard<std::mutex> hold(atLock);
    return modemControl.atResult;
}

int format_command(char *out, size_t size, const char *format, unsigned value)
{
    const int n = std::snprintf(out, size, format, value);
    return n < 0 ? 0 : std::min(n, int(size) - 1);
}

// Credentials go unquoted into the CP's command: a text holding a field
// or command separator, a quote or a control character would change it.
bool credential_is_safe(const char *text, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F || c == ',' || c == '"' || c == ';')
            return false;
    }
    return true;
}

// Up to four numbers 0..255 of a dotted text; 0 when it is not one.
uint32_t parse_ipv4(const std::string &text)
{
    uint32_t address = 0;
    size_t at = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (at >= text.size() || text[at] != '.')
                return 0;
            ++at;
        }
        unsigned value = 0;
        size_t digits = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 4) {
            value = value * 10 + unsigned(text[at++] - '0');
            ++digits;
        }
        if (digits == 0 || value > 255)
            return 0;
        address = (address << 8) | value;
    }
    return address;
}

size_t count_dots(const std::string &text)
{
    size_t n = 0;
    for (char c : text)
        n += c == '.';
    return n;
}

}  // namespace

// The first 16 numbers of "a1.a2...a16.m1...m16" as the address text
// "a1a2:a3a4:..." in hexadecimal; empty when there are fewer.
std::string split_addr_mask(const std::string &text)
{
    std::string hex;
    size_t at = 0;
    for (int i = 0; i < 16; ++i) {
        unsigned value = 0;
        size_t digits = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 4) {
            value = value * 10 + unsigned(text[at++] - '0');
            ++digits;
        }
        if (digits == 0 || value > 255 || (i < 15 && (at >= text.size() || text[at] != '.')))
            return std::string();
        ++at;
        char pair[4];
        std::snprintf(pair, sizeof(pair), "%02x", value);
        hex += pair;
        if (i % 2 == 1 && i < 15)
            hex += ':';
    }
    return hex;
}

namespace {

// Fields of a parameter line after its prefix, counted from 1; a field
// that starts with a quote runs to the next quote.
struct FieldReader {
    const char *p, *end;
    int index = 0;
    bool done = false;
    bool next(std::string *field)
    {
        if (done)
            return false;
        ++index;
        const char *stop;
        if (p < end && *p == '"') {
            const char *q = static_cast<const char *>(std::memchr(p + 1, '"', size_t(end - p - 1)));
            stop = q ? q : end;
            field->assign(p + 1, size_t(stop - p - 1));
        } else {
            stop = p;
        }
        const char *comma = static_cast<const char *>(std::memchr(stop, ',', size_t(end - stop)));
        if (stop == p)
            field->assign(p, size_t((comma ? comma : end) - p));
        if (comma)
            p = comma + 1;
        else
            done = true;
        return true;
    }
};

bool field_is_current_cid(const std::string &field)
{
    size_t i = 0;
    while (i < field.size() && field[i] == ' ')
        ++i;
    unsigned value = 0;
    size_t digits = 0;
    for (; i < field.size() && field[i] >= '0' && field[i] <= '9' && digits < 4; ++i, ++digits)
        value = value * 10 + unsigned(field[i] - '0');
    return digits > 0 && i == field.size() && value == unsigned(modemControl.modem_current_cid) + 1;
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

// The DNS servers of the IPCP Configure-Nak inside protocol configuration
// options given as hexadecimal text (caller holds atLock).
void getDNS(const std::string &pcoHex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < pcoHex.size(); i += 2) {
        const int hi = hex_digit(pcoHex[i]), lo = hex_digit(pcoHex[i + 1]);
        if (hi < 0 || lo < 0)
            break;
        bytes += char(hi << 4 | lo);
    }
    const auto *b = reinterpret_cast<const uint8_t *>(bytes.data());
    const size_t n = bytes.size();
    std::string primary, secondary;
    for (size_t at = 0; at + 3 <= n;) {
        const unsigned protocol = unsigned(b[at]) << 8 | b[at + 1];
        const size_t length = b[at + 2];
        if (length == 0 || length > n - at - 3)
            break;
        const uint8_t *contents = b + at + 3;
        if (protocol == 0x8021 && contents[0] == 3) {
            for (size_t o = 4; o + 2 <= length;) {
                const uint8_t type = contents[o], optionLength = contents[o + 1];
                if (optionLength < 2 || optionLength > length - o)
                    break;
                if ((type == 0x81 || type == 0x83) && optionLength == 6) {
                    char text[16];
                    std::snprintf(text, sizeof(text), "%d.%d.%d.%d", contents[o + 2], contents[o + 3],
                                  contents[o + 4], contents[o + 5]);
                    (type == 0x81 ? primary : secondary) = text;
                }
                o += optionLength;
            }
        }
        at += 3 + length;
    }
    auto convert = [](const std::string &text) {
        return (text.empty() || text == "0.0.0.0") ? 0u : parse_ipv4(text);
    };
    modemControl.primaryDns = convert(primary);
    modemControl.secondaryDns = convert(secondary);
    modemControl.ipValid = 1;
}

namespace {

void parse_context_parameters(const char *fields, const char *end)
{
    FieldReader reader{fields, end};
    std::string field;
    std::lock_guard<std::mutex> hold(atLock);
    while (reader.next(&field)) {
        if (reader.index == 1) {
            if (!field_is_current_cid(field))
                return;
            continue;
        }
        if (field.empty())
            continue;
        if (reader.index == 4) {
            if (count_dots(field) > 7) {
                const std::string text = split_addr_mask(field);
                if (!text.empty())
                    inet_pton(AF_INET6, text.c_str(), modemControl.ipv6Address);
            } else {
                modemControl.ipv4Address = parse_ipv4(field);
            }
            modemControl.ipValid = 1;
        } else if ((reader.index == 6 || reader.index == 7) && count_dots(field) <= 7) {
            (reader.index == 6 ? modemControl.primaryDns : modemControl.secondaryDns) = parse_ipv4(field);
            modemControl.ipValid = 1;
        }
    }
}

void parse_context_definition(const char *fields, const char *end)
{
    FieldReader reader{fields, end};
    std::string field;
    std::lock_guard<std::mutex> hold(atLock);
    while (reader.next(&field)) {
        if (reader.index == 1) {
            if (!field_is_current_cid(field))
                return;
            modemControl.ipv4Address = 0;
            continue;
        }
        if (field.empty())
            continue;
        if (reader.index == 4)
            modemControl.ipv4Address = parse_ipv4(field);
        else if (reader.index == 7)
            getDNS(field);
    }
}

void final_reply(int result, bool handIpParams)
{
    IpParamsRecord record{};
    bool hand = false;
    {
        std::lock_guard<std::mutex> hold(atLock);
        modemControl.atResult = result;
        if (handIpParams && modemControl.ipValid) {
            record.ipv4Address = modemControl.ipv4Address;
            record.primaryDns = modemControl.primaryDns;
            record.secondaryDns = modemControl.secondaryDns;
            std::memcpy(record.interfaceId, modemControl.ipv6Address + 8, 8);
            modemControl.ipValid = 0;
            hand = true;
        }
    }
    if (hand && modemControl.ops.updateIpParams)
        modemControl.ops.updateIpParams(&record);
    if (atWaiting.exchange(0))
        sem_post(&modemControl.atResponse);
}

void link_down()
{
    set_cid_property("-1");
    if (modemControl.ops.markNetworkTerminated)
        modemControl.ops.markNetworkTerminated();
    if (modemControl.ops.terminate)
        modemControl.ops.terminate();
}

}  // namespace

void modem_parse_single(const char *line, size_t length)
{
    static const char kContextDefinition[] = "+CGDCONT: ";
    static const char kContextParameters[] = "+CGCONTRDP: ";
    if (starts_with(line, length, "NO CARRIER")) {
        kavren_log(VOSS_LOG_INFO, "%s: NETWORK is BROKEN, set sys.ppp.cid to -1!\n", "modem_parse_single");
        link_down();
    } else if (starts_with(line, length, "LINKDOWN")) {
        link_down();
    } else if (starts_with(line, length, "OK")) {
        final_reply(1, true);
    } else if (starts_with(line, length, "ERROR") || starts_with(line, length, "+CME ERROR")) {
        final_reply(0, false);
    } else if (starts_with(line, length, "CONNECT")) {
        final_reply(1, false);
    } else if (starts_with(line, length, kContextDefinition)) {
        parse_context_definition(line + sizeof(kContextDefinition) - 1, line + length);
    } else if (starts_with(line, length, kContextParameters)) {
        parse_context_parameters(line + sizeof(kContextParameters) - 1, line + length);
    }
}

void modem_parse_lines(const char *text, size_t length)
{
    size_t start = 0;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] != '\r' && text[i] != '\n')
            continue;
        if (i > start)
            modem_parse_single(text + start, i - start);
        start = i + 1;
    }
}

extern "C" int modem_ppp_terminate(uint8_t cid)
{
    if (cid == MODEM_NO_CID)
        return 0;
    char command[32];
    const int n = format_command(command, sizeof(command), "AT+CGACT=0,%d\r", unsigned(cid) + 1);
    const int result = at_transaction("modem_ppp_terminate", command, size_t(n), 20, false, true);
    if (result != 1)
        return 0;
    if (cid == previousCid) {
        kavren_log(VOSS_LOG_INFO, "%s: old connected data connection terminated, cid: %d\n", "modem_ppp_terminate",
                   int(cid));
        previousCid = MODEM_NO_CID;
    } else {
        restore_cid_property();
    }
    return result;
}

extern "C" int modem_ppp_connect(uint8_t cid)
{
    if (cid == MODEM_NO_CID)
        return 0;
    char command[32];
    const int n = format_command(command, sizeof(command), "AT+CGDATA=\"NULL\",%d\r", unsigned(cid) + 1);
    const int result = at_transaction("modem_ppp_connect", command, size_t(n), 60, false, true);
    if (result < 0)
        return 0;
    if (result == 0) {
        restore_cid_property();
        return 0;
    }
    const uint8_t previous = previousCid;
    if (previous != MODEM_NO_CID && previous != modemControl.modem_current_cid)
        modem_ppp_terminate(previous);
    return result;
}

extern "C" int modem_ppp_get_ip(uint8_t cid)
{
    if (cid == MODEM_NO_CID)
        return 0;
    char command[32];
    const int n = format_command(command, sizeof(command), "AT+CGCONTRDP=%d\r", unsigned(cid) + 1);
    return at_transaction("modem_ppp_get_ip", command, size_t(n), 10, true, true) == 1 ? 1 : 0;
}

extern "C" int modem_ppp_authenticate(uint8_t cid, const PppAuthRequest *auth)
{
    if (cid == MODEM_NO_CID || !auth)
        return 0;
    if (auth->protocol == PPP_PROTOCOL_CHAP) {
        kavren_log(VOSS_LOG_INFO, "%s: ppp authenticate protocol CHAP currently not supported\n",
                   "modem_ppp_authenticate");
        return 0;
    }
    if (auth->protocol != PPP_PROTOCOL_PAP || !auth->credentials)
        return 0;
    const char *user = auth->credentials;
    const char *password = auth->credentials + PPP_AUTH_FIELD;
    const size_t userLength = strnlen(user, PPP_AUTH_FIELD - 1);
    const size_t passwordLength = strnlen(password, PPP_AUTH_FIELD - 1);
    kavren_log(VOSS_LOG_INFO, "%s: cid %d, user name %zu bytes, password %zu bytes\n", "modem_ppp_authenticate",
               int(cid) + 1, userLength, passwordLength);
    if (!credential_is_safe(user, userLength) || !credential_is_safe(password, passwordLength)) {
        kavren_log(VOSS_LOG_ERROR, "%s: credentials hold a separator or control character, not sent\n",
                   "modem_ppp_authenticate");
        return 0;
    }
    char command[128];
    const int n = std::snprintf(command, sizeof(command), "AT*AUTHReq=%d,%d,%.*s,%.*s\r", int(cid) + 1, 1,
                                int(userLength), user, int(passwordLength), password);
    if (n < 0 || size_t(n) >= sizeof(command)) {
        // Cut, it would lose its terminator and run into the next command.
        kavren_log(VOSS_LOG_ERROR, "%s: credentials too long for the command, not sent\n", "modem_ppp_authenticate");
        return 0;
    }
    return at_transaction("modem_ppp_authenticate", command, size_t(n), 10, false, false) == 1 ? 1 : 0;
}
